# m1v_headers.tcl --
#
#	Lists every sequence, GOP and picture header of the MPEG-1 video of an
#	elementary or system stream (opened by what it holds, see
#	mpeg_input.tcl), one line each: the kind, the byte offset in the video
#	elementary stream, then the
#	fields as key=value words. Picture lines also give the bytes of the
#	header and of its slices. The stream is walked by start codes only:
#	no picture is decoded, except that the last one, which runs to the
#	end of the data, is parsed to see that it is whole.
#
#	Usage:
#	    kivsh examples/m1v_headers.tcl input
#	A stream cut short (inside a header or inside its last picture) is
#	listed up to the cut, then reported on stderr with exit status 1.
#
#	Sourced by another script it only defines the namespace m1v_headers;
#	m1v_headers::list_headers answers the lines as a Tcl list.

source [file join [file dirname [info script]] mpeg_input.tcl]

namespace eval m1v_headers {}

# m1v_headers::list_headers --
#	Answers one line per header of the file at path. Raises the command's
#	error (with its -errorcode) on a header or a last picture that is cut
#	off; linesVar, when given, names a variable of the caller that holds
#	the lines read before the cut.
proc m1v_headers::list_headers {path {linesVar ""}} {
    if {$linesVar ne ""} { upvar 1 $linesVar lines }
    set free {}
    set lines {}
    try {
        set in [mpeg_input::open $path free]
        set bs [dict get $in bs]
        set bp [dict get $in bp]
        set seq [mpeg_seq_hdr_new]
        set gop [mpeg_gop_hdr_new]
        set pic [mpeg_pic_hdr_new]
        lappend free [list mpeg_seq_hdr_free $seq] [list mpeg_gop_hdr_free $gop] \
            [list mpeg_pic_hdr_free $pic]
        while 1 {
            mpeg_input::fill $bs
            set at [mpeg_input::tell $bs]
            switch -- [mpeg_get_curr_start_code $bp] {
                seq-start-code {
                    mpeg_seq_hdr_parse $bp $seq
                    lappend lines [format "seq %d width=%d height=%d pic_rate=%s aspect_ratio=%s bit_rate=%s buffer_size=%d" \
                        $at [mpeg_seq_hdr_get_width $seq] [mpeg_seq_hdr_get_height $seq] \
                        [mpeg_seq_hdr_get_pic_rate $seq] [mpeg_seq_hdr_get_aspect_ratio $seq] \
                        [mpeg_seq_hdr_get_bit_rate $seq] [mpeg_seq_hdr_get_buffer_size $seq]]
                }
                gop-start-code {
                    mpeg_gop_hdr_parse $bp $gop
                    lappend lines [format "gop %d closed_gop=%d broken_link=%d" $at \
                        [mpeg_gop_hdr_get_closed_gop $gop] [mpeg_gop_hdr_get_broken_link $gop]]
                }
                pic-start-code {
                    set header [mpeg_pic_hdr_parse $bp $pic]
                    mpeg_input::fill $bs
                    set slices [mpeg_any_hdr_find $bp]
                    set last [expr {$slices < 0}]
                    if {$last} {
                        # The last picture runs to the end of the data.
                        set slices [expr {[mpeg_input::data_end $bs] - $at - $header}]
                    }
                    lappend lines [format "pic %d type=%s temporal_reference=%d header_bytes=%d slice_bytes=%d" \
                        $at [mpeg_pic_hdr_get_type $pic] [mpeg_pic_hdr_get_temporal_ref $pic] \
                        $header $slices]
                    if {$last} {
                        # Nothing follows it: only its parse tells whether it is whole.
                        bitparser_seek $bp [expr {$at - [mpeg_input::tell $bs] + [bitparser_tell $bp] + $header}]
                        ParsePicture $bp $seq $pic free
                    }
                    if {[mpeg_input::at_end $bs]} break
                }
                seq-end-code {
                    lappend lines "end $at"
                    break
                }
                default {
                    # The data end inside a start code: its prefix is there (maybe
                    # passed over by the header before), its value not.
                    set here [bitparser_tell $bp]
                    set left [bitstream_bytes_left $bs $here]
                    set from [expr {max(0, $here - 3)}]
                    if {$left < 4 && [string match *\x00\x00\x01 \
                            [bitstream_get_bytes $bs $from [expr {$here + $left - $from}]]]} {
                        return -code error -errorcode {KIV MPEG NOT_ENOUGH_DATA} \
                            "the stream ends inside a start code"
                    }
                    break
                }
            }
        }
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
    return $lines
}

# m1v_headers::ParsePicture --
#	Parses the picture whose header is in pic, at bp, into DCT-domain
#	planes of the sequence's size (made here; their free commands go to
#	the caller's freeVar). Raises the parse's error for a picture cut off.
proc m1v_headers::ParsePicture {bp seq pic freeVar} {
    upvar 1 $freeVar free
    set type [mpeg_pic_hdr_get_type $pic]
    if {$type ni {i p b}} return
    set mbw [expr {([mpeg_seq_hdr_get_width $seq] + 15) / 16}]
    set mbh [expr {([mpeg_seq_hdr_get_height $seq] + 15) / 16}]
    if {$mbw < 1 || $mbh < 1} return
    set planes [list [sc_new [expr {2 * $mbw}] [expr {2 * $mbh}]] [sc_new $mbw $mbh] [sc_new $mbw $mbh]]
    set vectors [list [vector_new $mbw $mbh] [vector_new $mbw $mbh]]
    foreach s $planes { lappend free [list sc_free $s] }
    foreach v $vectors { lappend free [list vector_free $v] }
    switch $type {
        i { mpeg_pic_i_parse $bp $seq $pic {*}$planes }
        p { mpeg_pic_p_parse $bp $seq $pic {*}$planes [lindex $vectors 0] }
        b { mpeg_pic_b_parse $bp $seq $pic {*}$planes {*}$vectors }
    }
}

if {[tool::invoked]} {
    tool::main m1v_headers "usage: kivsh m1v_headers.tcl input
Lists the sequence, GOP and picture headers of the MPEG-1 video of an elementary
or system stream (\"-\": stdin), with their offsets in the video stream." {} $argv {
        tool::operands $args 1 1
        # What was read before a cut is listed, then the cut reported.
        try {
            m1v_headers::list_headers [lindex $args 0] lines
        } finally {
            if {[llength $lines]} { puts [join $lines \n] }
        }
    }
}

# m1v_headers.tcl --
#
#	Lists every sequence, GOP and picture header of the MPEG-1 video of an
#	elementary or system stream (opened by what it holds, see
#	mpeg_input.tcl), one line each: the kind, the byte offset in the video
#	elementary stream, then the
#	fields as key=value words. Picture lines also give the bytes of the
#	header and of its slices. The stream is walked by start codes only:
#	no picture is decoded.
#
#	Usage:
#	    kivsh examples/m1v_headers.tcl input
#
#	Sourced by another script it only defines the namespace m1v_headers;
#	m1v_headers::list_headers answers the lines as a Tcl list.

source [file join [file dirname [info script]] mpeg_input.tcl]

namespace eval m1v_headers {}

# m1v_headers::list_headers --
#	Answers one line per header of the file at path. Raises the command's
#	error (with its -errorcode) on a header that is cut off.
proc m1v_headers::list_headers {path} {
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
                    if {$slices < 0} {
                        # The last picture runs to the end of the data.
                        set slices [expr {[mpeg_input::data_end $bs] - $at - $header}]
                    }
                    lappend lines [format "pic %d type=%s temporal_reference=%d header_bytes=%d slice_bytes=%d" \
                        $at [mpeg_pic_hdr_get_type $pic] [mpeg_pic_hdr_get_temporal_ref $pic] \
                        $header $slices]
                    if {[mpeg_input::at_end $bs]} break
                }
                seq-end-code {
                    lappend lines "end $at"
                    break
                }
                default break
            }
        }
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
    return $lines
}

if {[tool::invoked]} {
    tool::main m1v_headers "usage: kivsh m1v_headers.tcl input
Lists the sequence, GOP and picture headers of the MPEG-1 video of an elementary
or system stream (\"-\": stdin), with their offsets in the video stream." {} $argv {
        tool::operands $args 1 1
        puts [join [m1v_headers::list_headers [lindex $args 0]] \n]
    }
}

# m1v_headers.tcl --
#
#	Lists every sequence, GOP and picture header of an MPEG-1 video
#	elementary stream, one line each: the kind, the byte offset, then the
#	fields as key=value words. Picture lines also give the bytes of the
#	header and of its slices. The stream is walked by start codes only:
#	no picture is decoded.
#
#	Usage:
#	    kivsh examples/m1v_headers.tcl input.m1v
#
#	Sourced by another script it only defines the namespace m1v_headers;
#	m1v_headers::list_headers answers the lines as a Tcl list.

package require KivMpeg

namespace eval m1v_headers {}

# m1v_headers::list_headers --
#	Answers one line per header of the file at path. Raises the command's
#	error (with its -errorcode) on a header that is cut off.
proc m1v_headers::list_headers {path} {
    set bs [bitstream_mmap_read_new $path]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set seq [mpeg_seq_hdr_new]
    set gop [mpeg_gop_hdr_new]
    set pic [mpeg_pic_hdr_new]
    set lines {}
    try {
        if {[mpeg_seq_hdr_find $bp] < 0} { error "$path: no sequence header" }
        while 1 {
            set at [bitparser_tell $bp]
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
                    set slices [mpeg_any_hdr_find $bp]
                    if {$slices < 0} {
                        # The last picture runs to the end of the data.
                        set slices [expr {[bitstream_bytes_left $bs 0] - $at - $header}]
                    }
                    lappend lines [format "pic %d type=%s temporal_reference=%d header_bytes=%d slice_bytes=%d" \
                        $at [mpeg_pic_hdr_get_type $pic] [mpeg_pic_hdr_get_temporal_ref $pic] \
                        $header $slices]
                    if {[bitparser_tell $bp] >= [bitstream_bytes_left $bs 0]} break
                }
                seq-end-code {
                    lappend lines "end $at"
                    break
                }
                default break
            }
        }
    } finally {
        mpeg_seq_hdr_free $seq
        mpeg_gop_hdr_free $gop
        mpeg_pic_hdr_free $pic
        bitparser_free $bp
        bitstream_mmap_read_free $bs
    }
    return $lines
}

if {[info exists argv0] && [file tail $argv0] eq [file tail [info script]]} {
    if {[llength $argv] != 1} {
        puts stderr "usage: kivsh [info script] input.m1v"
        exit 2
    }
    if {[catch {m1v_headers::list_headers [lindex $argv 0]} lines]} {
        puts stderr $lines
        exit 1
    }
    puts [join $lines \n]
}

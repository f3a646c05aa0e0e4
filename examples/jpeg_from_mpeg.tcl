# jpeg_from_mpeg.tcl --
#
#	Turns an I-picture of the MPEG-1 video of an elementary or system stream
#	(opened by what it holds, see mpeg_input.tcl) into a baseline JPEG file
#	without forming pixels: the picture is decoded into DCT-domain planes
#	(dequantised coefficients; both formats keep the DC of a block as 8
#	times its mean sample and the same transform scale) and those planes go
#	straight to the 4:2:0 JPEG encoder with the example tables at the given
#	quality. With -optimize the Huffman tables are built from the picture's
#	own statistics (the same coefficients, a smaller file).
#
#	Usage:
#	    kivsh examples/jpeg_from_mpeg.tcl ?-quality Q? ?-index N? ?-optimize? input output.jpg
#	    kivsh examples/jpeg_from_mpeg.tcl input output.jpg ?quality? ?index?
#	quality 1..100 (default 85); index picks the index-th I-picture of the
#	stream, counting from 0 (default 0).

source [file join [file dirname [info script]] jpeg_common.tcl]
source [file join [file dirname [info script]] mpeg_decode.tcl]
namespace eval jpeg_from_mpeg {}

# jpeg_from_mpeg::run --
#	Writes the chosen I-picture of input as a JPEG file to output (with
#	optimised Huffman tables when optimize is true); answers {width height
#	bytes}.
proc jpeg_from_mpeg::run {input output {quality 85} {index 0} {optimize 0}} {
    set made {}
    try {
        set stream [mpeg_decode::open_sequence $input made]
        dict with stream {}
        set y [sc_new [expr {2 * $mbw}] [expr {2 * $mbh}]]
        set u [sc_new $mbw $mbh]
        set v [sc_new $mbw $mbh]
        lappend made [list sc_free $y] [list sc_free $u] [list sc_free $v]
        set seen 0
        while {1} {
            mpeg_input::fill $bs
            if {[mpeg_pic_hdr_find $bp] < 0} { tool::fail $input "no I-picture number $index" }
            mpeg_pic_hdr_parse $bp $pic
            if {[mpeg_pic_hdr_get_type $pic] eq "i" && [incr seen] > $index} break
            mpeg_pic_skip $bp
        }
        mpeg_pic_i_parse $bp $seq $pic $y $u $v

        set hdr [jpeg_common::encoding_header $width $height {{2 2} {1 1} {1 1}} $quality]
        lappend made [list jpeg_hdr_free $hdr]
        lassign [jpeg_common::scan_header $hdr {0 1 2}] shd table
        lappend made [list jpeg_scan_hdr_free $shd] [list jpeg_huff_table_free $table]
        set prepare {}
        if {$optimize} {
            # The 4:2:0 encoder quantises to the nearest level: the statistics are taken so.
            set prepare [list jpeg_common::optimize_tables $hdr $shd $table [list $y $u $v] nearest]
        }
        set scan [list $shd $table "[list jpeg_scan_encode_420 $hdr $shd $table $y $u $v] \$bp" $prepare]
        set bytes [jpeg_common::write_file $output $hdr [list $scan] \
                       [expr {$mbw * $mbh * 6 * 64 * 4 + 4096}]]
        return [list $width $height $bytes]
    } finally {
        foreach cmd [lreverse $made] { {*}$cmd }
    }
}

if {[tool::invoked]} {
    tool::main jpeg_from_mpeg "usage: kivsh jpeg_from_mpeg.tcl ?-quality Q? ?-index N? ?-optimize? input output.jpg ?quality? ?index?
Writes the index-th I-picture (default 0) of the MPEG-1 video of an elementary or
system stream as a baseline JPEG file of the given quality (1..100, default 85);
-optimize builds the Huffman tables from the picture's own statistics." \
        {-quality {Q 85} -index {N 0} -optimize {}} $argv {
        tool::operands $args 2 4
        lassign $args input output quality index
        set qualityName quality
        set indexName index
        if {$quality eq ""} { set quality [dict get $opts -quality]; set qualityName -quality }
        if {$index eq ""} { set index [dict get $opts -index]; set indexName -index }
        set quality [tool::integer $qualityName $quality 1 100]
        set index [tool::integer $indexName $index 0 2147483647]
        puts [jpeg_from_mpeg::run $input $output $quality $index [dict get $opts -optimize]]
    }
}

# jpeg_requantise.tcl --
#
#	Re-encodes a JPEG file (a progressive one as one baseline scan) at a coarser quality without a round
#	trip through pixels: the scans are decoded into DCT-domain images
#	(dequantised coefficients) and encoded again with the example tables
#	scaled to the new quality and the example Huffman tables. The frame
#	keeps its size, sampling, restart interval and scan layout. A 4:2:0 or
#	4:2:2 frame in one scan goes through the fixed-layout encoder, which
#	rounds to the nearest level; other layouts through the general encoder,
#	which truncates toward zero. With -optimize the Huffman tables are
#	built from each scan's own statistics: a smaller file with the same
#	coefficients.
#
#	Usage:
#	    kivsh examples/jpeg_requantise.tcl ?-optimize? input.jpg output.jpg quality
#	Either name may be "-" (stdin, stdout).

source [file join [file dirname [info script]] jpeg_common.tcl]
namespace eval jpeg_requantise {}

# jpeg_requantise::run --
#	Writes input re-encoded at quality (1..100) to output; answers the
#	size of the new file in bytes.
proc jpeg_requantise::run {input output quality {optimize 0}} {
    set d [jpeg_common::decode $input]
    jpeg_common::warn_truncated $input $d
    set made {}
    try {
        set parsed [dict get $d hdr]
        set n [jpeg_hdr_get_num_of_components $parsed]
        set sampling {}
        for {set c 0} {$c < $n} {incr c} {
            lappend sampling [list [jpeg_hdr_get_block_width $parsed $c] \
                                  [jpeg_hdr_get_block_height $parsed $c]]
        }
        set hdr [jpeg_common::encoding_header [jpeg_hdr_get_width $parsed] \
                     [jpeg_hdr_get_height $parsed] $sampling $quality \
                     [jpeg_hdr_get_restart_interval $parsed]]
        lappend made [list jpeg_hdr_free $hdr]
        set scans {}
        foreach scan [jpeg_common::coded_scans d] {
            lassign $scan parsedShd images
            set components {}
            for {set i 0} {$i < [llength $images]} {incr i} {
                lappend components [jpeg_scan_hdr_get_scan_id $parsedShd $i]
            }
            lassign [jpeg_common::scan_header $hdr $components] shd table
            lappend made [list jpeg_scan_hdr_free $shd] [list jpeg_huff_table_free $table]
            set encoder jpeg_scan_encode
            if {[llength $images] == 3 && [lrange $sampling 1 2] eq {{1 1} {1 1}}} {
                switch -- [lindex $sampling 0] {
                    {2 2} { set encoder jpeg_scan_encode_420 }
                    {2 1} { set encoder jpeg_scan_encode_422 }
                }
            }
            set prepare {}
            if {$optimize} {
                # Tables from this scan's own statistics, quantised as its encoder does.
                set rounding [expr {$encoder eq "jpeg_scan_encode" ? "truncate" : "nearest"}]
                set prepare [list jpeg_common::optimize_tables $hdr $shd $table $images $rounding]
            }
            lappend scans [list $shd $table "[list $encoder $hdr $shd $table {*}$images] \$bp" $prepare]
        }
        return [jpeg_common::write_file $output $hdr $scans \
                    [expr {[bitstream_bytes_left [dict get $d bs] 0] * 2 + 4096}]]
    } finally {
        foreach cmd [lreverse $made] { {*}$cmd }
        jpeg_common::free $d
    }
}

if {[tool::invoked]} {
    tool::main jpeg_requantise "usage: kivsh jpeg_requantise.tcl ?-optimize? input.jpg output.jpg quality
Re-encodes a baseline or progressive JPEG file at a coarser quality (1..100) without
decoding it to pixels (\"-\": stdin, stdout); -optimize builds the Huffman tables from
the file's own statistics." {-optimize {}} $argv {
        tool::operands $args 3 3
        lassign $args input output quality
        puts [jpeg_requantise::run $input $output [tool::integer quality $quality 1 100] \
                  [dict get $opts -optimize]]
    }
}

# jpeg_decode.tcl --
#
#	Decodes a baseline JPEG file to a binary PGM (greyscale) or PPM
#	(colour) file: the scans are decoded into DCT-domain images, each
#	component becomes pixels through the inverse DCT, chroma planes are
#	repeated up to the luma size and converted with the JFIF equations.
#
#	Usage:
#	    kivsh examples/jpeg_decode.tcl input.jpg output.pnm
#
#	Sourced by another script it only defines jpeg_decode::run.

source [file join [file dirname [info script]] jpeg_common.tcl]
namespace eval jpeg_decode {}

# jpeg_decode::run --
#	Decodes input and writes the picture to output. Answers {width height
#	components}.
proc jpeg_decode::run {input output} {
    set d [jpeg_common::decode $input]
    jpeg_common::warn_truncated jpeg_decode $input $d
    set made {}
    try {
        set hdr [dict get $d hdr]
        set width [jpeg_hdr_get_width $hdr]
        set height [jpeg_hdr_get_height $hdr]
        set n [jpeg_hdr_get_num_of_components $hdr]
        set maxW [jpeg_hdr_get_max_block_width $hdr]
        set maxH [jpeg_hdr_get_max_block_height $hdr]
        set subs {}
        set c 0
        foreach sc [dict get $d planes] {
            if {$sc eq ""} { error "$input: component $c has no scan" }
            set w [expr {8 * [sc_get_width $sc]}]
            set h [expr {8 * [sc_get_height $sc]}]
            set img [byte_new $w $h]
            lappend made $img
            sc_i_to_byte $sc $img
            set sx [expr {$maxW / [jpeg_hdr_get_block_width $hdr $c]}]
            set sy [expr {$maxH / [jpeg_hdr_get_block_height $hdr $c]}]
            lappend subs [list $sx $sy]
            incr c
        }
        if {$n == 2} { error "$input: two-component pictures are not written" }
        jpeg_common::write_bytes $output [jpeg_common::pnm_from_images $width $height $made $subs]
        return [list $width $height $n]
    } finally {
        foreach img $made { byte_free $img }
        jpeg_common::free $d
    }
}

if {[info exists argv0] && [file tail [info script]] eq [file tail $argv0]} {
    if {[llength $argv] != 2} {
        puts stderr "usage: kivsh jpeg_decode.tcl input.jpg output.pnm"
        exit 1
    }
    puts [jpeg_decode::run {*}$argv]
}

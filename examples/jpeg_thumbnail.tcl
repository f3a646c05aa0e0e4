# jpeg_thumbnail.tcl --
#
#	Makes a thumbnail at 1/8 of the size of a baseline JPEG picture from the
#	DC coefficients alone, without an inverse DCT: each 8x8 block becomes
#	one sample, its mean. The scans are decoded into DCT-domain images;
#	quantising with the coarsest table drops every AC term and leaves
#	round(dc / 8), the block's mean, which scaled back by 8 is a DC-only
#	block that comes out as 64 copies of that mean; one sample per block is
#	kept. Output is a PGM or PPM file of ceil(width / 8) x ceil(height / 8).
#
#	Usage:
#	    kivsh examples/jpeg_thumbnail.tcl ?-progress? input.jpg output.pnm

source [file join [file dirname [info script]] jpeg_common.tcl]
namespace eval jpeg_thumbnail {}

# jpeg_thumbnail::dc_plane --
#	A new byte image of one sample per block of sc: the block means.
proc jpeg_thumbnail::dc_plane {sc} {
    set w [sc_get_width $sc]
    set h [sc_get_height $sc]
    set scale [byte_new $w $h]
    byte_set $scale 255
    set dcOnly [sc_new $w $h]
    sc_quantize $sc $scale [lrepeat 64 255] $dcOnly
    sc_multiply $dcOnly 8 $dcOnly
    set full [byte_new [expr {8 * $w}] [expr {8 * $h}]]
    sc_i_to_byte $dcOnly $full
    set thumb [byte_new $w $h]
    set src [byte_clip $full 0 0 [expr {8 * $w}] 1]
    set dest [byte_clip $thumb 0 0 $w 1]
    for {set r 0} {$r < $h} {incr r} {
        byte_reclip $full 0 [expr {8 * $r}] [expr {8 * $w}] 1 $src
        byte_reclip $thumb 0 $r $w 1 $dest
        byte_copy_mux_1 $src 0 8 $dest 0 1
    }
    byte_free $src
    byte_free $dest
    byte_free $full
    sc_free $dcOnly
    byte_free $scale
    return $thumb
}

# jpeg_thumbnail::run --
#	Writes the thumbnail of input to output; answers its {width height}.
proc jpeg_thumbnail::run {input output} {
    set d [jpeg_common::decode $input]
    set free {}
    try {
        set hdr [dict get $d hdr]
        set width [expr {([jpeg_hdr_get_width $hdr] + 7) / 8}]
        set height [expr {([jpeg_hdr_get_height $hdr] + 7) / 8}]
        set planes {}
        set c 0
        foreach sc [dict get $d planes] {
            if {$sc eq ""} { tool::fail $input "component $c has no scan" }
            set img [dc_plane $sc]
            lappend free [list byte_free $img]
            lappend planes $img
            incr c
        }
        if {[llength $planes] == 2} { tool::fail $input "two-component pictures are not supported" }
        jpeg_common::write_pnm $output [jpeg_common::colour_planes $width $height $planes \
                                            [jpeg_common::subsampling $hdr] free]
        return [list $width $height]
    } finally {
        foreach cmd [lreverse $free] { {*}$cmd }
        jpeg_common::free $d
    }
}

if {[tool::invoked]} {
    tool::main jpeg_thumbnail "usage: kivsh jpeg_thumbnail.tcl ?-progress? input.jpg output.pnm
Writes a 1/8-size thumbnail of a baseline JPEG file, from the DC terms alone, as PGM or PPM." {} $argv {
        tool::operands $args 2 2
        jpeg_thumbnail::run {*}$args
    }
}

# jpeg_thumbnail.tcl --
#
#	Makes a thumbnail at 1/8 of the size of a JPEG picture from the DC
#	coefficients alone, without an inverse DCT: each 8x8 block becomes one
#	sample, its mean, round(dc / 8). A baseline file's scans are decoded for
#	their DC terms straight into those planes (jpeg_scan_dc_decode_planes:
#	AC codes are read past); a progressive file's DC scans go into
#	DCT-domain images (jpeg_scan_dc_parse, its AC scans skipped) and
#	sc_dc_to_byte makes the planes; the chroma planes are repeated and
#	converted as in the decoder. Output is a PGM or PPM file of
#	ceil(width / 8) x ceil(height / 8).
#
#	Usage:
#	    kivsh examples/jpeg_thumbnail.tcl ?-progress? input.jpg output.pnm

source [file join [file dirname [info script]] jpeg_common.tcl]
namespace eval jpeg_thumbnail {}

# jpeg_thumbnail::dc_plane --
#	A new byte image of one sample per block of sc: the block means, read
#	from the DC terms by sc_dc_to_byte.
proc jpeg_thumbnail::dc_plane {sc} {
    set thumb [byte_new [sc_get_width $sc] [sc_get_height $sc]]
    sc_dc_to_byte $sc $thumb
    return $thumb
}

# jpeg_thumbnail::run --
#	Writes the thumbnail of input to output; answers its {width height}.
proc jpeg_thumbnail::run {input output} {
    set d [jpeg_common::decode $input means]
    jpeg_common::warn_truncated $input $d
    set free {}
    try {
        set hdr [dict get $d hdr]
        set width [expr {([jpeg_hdr_get_width $hdr] + 7) / 8}]
        set height [expr {([jpeg_hdr_get_height $hdr] + 7) / 8}]
        set planes {}
        set samples [dict get $d samples]
        set c 0
        foreach sc [dict get $d planes] {
            if {[lindex $samples $c] ne ""} {
                # A baseline scan's block means, decoded straight into the plane.
                lappend planes [lindex $samples $c]
                incr c
                continue
            }
            if {$sc eq ""} { tool::fail $input "component $c has no scan" }
            set img [dc_plane $sc]
            lappend free [list byte_free $img]
            lappend planes $img
            incr c
        }
        if {[llength $planes] == 2} { tool::fail $input "two-component pictures are not supported" }
        tool::write_pnm $output [jpeg_common::colour_planes $width $height $planes \
                                            [jpeg_common::subsampling $hdr] free]
        return [list $width $height]
    } finally {
        foreach cmd [lreverse $free] { {*}$cmd }
        jpeg_common::free $d
    }
}

if {[tool::invoked]} {
    tool::main jpeg_thumbnail "usage: kivsh jpeg_thumbnail.tcl ?-progress? input.jpg output.pnm
Writes a 1/8-size thumbnail of a baseline or progressive JPEG file, from the DC terms alone,
as PGM or PPM." {} $argv {
        tool::operands $args 2 2
        jpeg_thumbnail::run {*}$args
    }
}

# jpeg_decode.tcl --
#
#	Decodes a baseline or progressive JPEG file to a binary PGM (greyscale)
#	or PPM (colour) file: a baseline file's scans are decoded straight into
#	sample planes (a progressive file's, and any with -idct reference, into
#	DCT-domain images), and jpeg_common::form_pixels makes the pixels, by default exactly as the
#	common JPEG library's accurate integer decode does (djpeg -dct int:
#	its inverse DCT, smooth chroma upsampling, its colour conversion); the
#	PNM package writes the file in one call.
#
#	Usage:
#	    kivsh examples/jpeg_decode.tcl ?-idct libjpeg|reference?
#	        ?-upsample smooth|replicate? ?-progress? input.jpg output.pnm
#	Either name may be "-" (stdin, stdout).
#
#	Sourced by another script it only defines jpeg_decode::run.

source [file join [file dirname [info script]] jpeg_common.tcl]
namespace eval jpeg_decode {}

# jpeg_decode::run --
#	Decodes input and writes the picture to output; options as
#	jpeg_common::form_pixels takes them. Answers {width height components}.
proc jpeg_decode::run {input output args} {
    # No coefficient is needed for the library's transform: a baseline file's scans go
    # straight to samples (a progressive one's through DCT-domain images).
    set idct libjpeg
    if {[dict exists $args -idct]} { set idct [dict get $args -idct] }
    set d [jpeg_common::decode $input [expr {$idct eq "libjpeg" ? "samples" : "jpeg_scan_parse"}]]
    jpeg_common::warn_truncated $input $d
    set free {}
    try {
        set hdr [dict get $d hdr]
        set n [jpeg_hdr_get_num_of_components $hdr]
        if {$n == 2} { tool::fail $input "two-component pictures are not supported" }
        tool::write_pnm $output [jpeg_common::form_pixels $d free {*}$args]
        return [list [jpeg_hdr_get_width $hdr] [jpeg_hdr_get_height $hdr] $n]
    } finally {
        foreach cmd [lreverse $free] { {*}$cmd }
        jpeg_common::free $d
    }
}

if {[tool::invoked]} {
    tool::main jpeg_decode "usage: kivsh jpeg_decode.tcl ?-idct libjpeg|reference? ?-upsample smooth|replicate? ?-progress? input.jpg output.pnm
Decodes a baseline or progressive JPEG file to a binary PGM or PPM file (\"-\": stdin,
stdout), by default as djpeg -dct int does; -upsample replicate repeats chroma samples
(djpeg -nosmooth), -idct reference uses the core's inverse DCT." {-idct {value libjpeg} -upsample {value smooth}} $argv {
        tool::operands $args 2 2
        jpeg_decode::run {*}$args -idct [dict get $opts -idct] -upsample [dict get $opts -upsample]
    }
}

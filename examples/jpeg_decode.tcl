# jpeg_decode.tcl --
#
#	Decodes a baseline or progressive JPEG file to a binary PGM (greyscale)
#	or PPM (colour) file: the scans are decoded into DCT-domain images, and
#	jpeg_common::picture forms the pixels (by default exactly as the common
#	JPEG library's accurate integer decode with smooth upsampling does).
#
#	Usage:
#	    kivsh examples/jpeg_decode.tcl ?-idct libjpeg|reference?
#	        ?-upsample smooth|replicate? input.jpg output.pnm
#
#	Sourced by another script it only defines jpeg_decode::run.

source [file join [file dirname [info script]] jpeg_common.tcl]
namespace eval jpeg_decode {}

# jpeg_decode::run --
#	Decodes input and writes the picture to output; options as
#	jpeg_common::picture takes them. Answers {width height components}.
proc jpeg_decode::run {input output args} {
    set d [jpeg_common::decode $input]
    jpeg_common::warn_truncated jpeg_decode $input $d
    try {
        set hdr [dict get $d hdr]
        jpeg_common::write_bytes $output [jpeg_common::picture $d {*}$args]
        return [list [jpeg_hdr_get_width $hdr] [jpeg_hdr_get_height $hdr] \
                    [jpeg_hdr_get_num_of_components $hdr]]
    } on error {msg opts} {
        return -options $opts "$input: $msg"
    } finally {
        jpeg_common::free $d
    }
}

if {[info exists argv0] && [file tail [info script]] eq [file tail $argv0]} {
    set usage "usage: kivsh jpeg_decode.tcl ?-idct libjpeg|reference? ?-upsample smooth|replicate? input.jpg output.pnm"
    if {[llength $argv] < 2 || [llength $argv] % 2 != 0} {
        puts stderr $usage
        exit 1
    }
    puts [jpeg_decode::run {*}[lrange $argv end-1 end] {*}[lrange $argv 0 end-2]]
}

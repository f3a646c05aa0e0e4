# ppm_planes.tcl --
#
#	Takes a binary PPM picture apart: writes its red, green and blue planes
#	as PGM files, a cropped window of the picture as PPM (cut through image
#	clips, no copy), a mask of the pixels whose chosen plane lies in a key
#	range as PBM, and the picture with everything outside the mask dimmed
#	as PPM.
#
#	Usage:
#	    kivsh examples/ppm_planes.tcl ?options? input.ppm outdir
#	Options:
#	    -crop {x y width height}   window to cut (default: the middle half)
#	    -key {plane low high}      plane red, green or blue, and the sample
#	                               range that makes the mask (default: green
#	                               128 255)
#	Files written into outdir, NAME being the input's name without extension:
#	    NAME.red.pgm NAME.green.pgm NAME.blue.pgm NAME.crop.ppm NAME.mask.pbm
#	    NAME.keyed.ppm
#
#	Sourced by another script (examples/demo.tcl) it only defines the
#	namespace ppm_planes; ppm_planes::run does the work.

source [file join [file dirname [info script]] tool.tcl]
package require KivPnm

namespace eval ppm_planes {
    variable planeNames {red green blue}
}

# ppm_planes::read_stream --
#	Answers a new bit stream holding the whole file at path (free it with
#	tool::free_stream).
proc ppm_planes::read_stream {path} {
    tool::read_stream $path
}

# ppm_planes::write_file --
#	Writes a PNM file as a whole output: the header hdr, then the body
#	that the script body encodes through the bit parser that it finds in
#	its variable out. bodyBytes is the body's size, used to size the
#	stream, which is written to the output in one call.
proc ppm_planes::write_file {path hdr bodyBytes body} {
    set bs [bitstream_new [expr {$bodyBytes + 64}]]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    try {
        pnm_hdr_encode $hdr $bp
        uplevel 1 [list set out $bp]
        uplevel 1 $body
        tool::write_stream $path $bs
    } finally {
        bitparser_free $bp
        bitstream_free $bs
    }
}

# ppm_planes::bytes_of --
#	Answers the samples of a byte image, row by row, as a byte array.
proc ppm_planes::bytes_of {img} {
    set copy [byte_new [byte_get_width $img] [byte_get_height $img]]
    byte_copy $img $copy
    set bs [byte_cast_to_bitstream $copy]
    try {
        return [bitstream_get_bytes $bs 0 -1]
    } finally {
        bitstream_free $bs
        byte_free $copy
    }
}

# ppm_planes::header --
#	Answers a new header of the given type name and size (maxval 255).
proc ppm_planes::header {type width height} {
    set hdr [pnm_hdr_new]
    pnm_hdr_set_type $hdr $type
    pnm_hdr_set_width $hdr $width
    pnm_hdr_set_height $hdr $height
    pnm_hdr_set_maxval $hdr 255
    return $hdr
}

# ppm_planes::run --
#	Does the whole job (see the head of the file). crop is {x y width
#	height} or empty for the middle half; key is {plane low high}. Answers a
#	list of the files written, each with a few words on what it holds.
proc ppm_planes::run {input outdir {crop {}} {key {green 128 255}}} {
    variable planeNames
    set name [expr {$input eq "-" ? "stdin" : [file rootname [file tail $input]]}]
    if {![file isdirectory $outdir] && [catch {file mkdir $outdir}]} {
        tool::fail $outdir "cannot make the folder"
    }
    set report {}
    set objects {}

    set bs [read_stream $input]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set hdr [pnm_hdr_new]
    try {
        pnm_hdr_parse $bp $hdr
        set type [pnm_hdr_get_type $hdr]
        set width [pnm_hdr_get_width $hdr]
        set height [pnm_hdr_get_height $hdr]
        set maxval [pnm_hdr_get_maxval $hdr]
        if {$type ne "ppm-bin"} {
            tool::fail $input "a binary PPM (P6) picture is needed, not $type"
        }
        if {$maxval > 255} {
            tool::fail $input "samples of two bytes (maxval $maxval) are not supported"
        }
        # Refuse a header that promises more than the file holds before
        # allocating anything of its size.
        set body [expr {3 * wide($width) * $height}]
        set left [bitstream_bytes_left $bs [bitparser_tell $bp]]
        if {$body > $left} {
            tool::fail $input "truncated file: the header announces $body body bytes but only $left follow"
        }

        # The three planes.
        set planes {}
        foreach p $planeNames {
            set img [byte_new $width $height]
            lappend planes $img
            lappend objects byte_free $img
        }
        ppm_parse $bp {*}$planes
        set planeHdr [header pgm-bin $width $height]
        lappend objects pnm_hdr_free $planeHdr
        foreach p $planeNames img $planes {
            set path [file join $outdir $name.$p.pgm]
            write_file $path $planeHdr [expr {$width * $height}] { pgm_encode $img $out }
            lappend report $path "$p plane, $width x $height"
        }

        # The crop: one clip per plane, encoded straight from the parent's memory.
        if {$crop eq ""} {
            set crop [list [expr {$width / 4}] [expr {$height / 4}] \
                          [expr {$width / 2}] [expr {$height / 2}]]
        }
        lassign $crop cx cy cw ch
        set clips {}
        foreach img $planes {
            set clip [byte_clip $img $cx $cy $cw $ch]
            lappend clips $clip
            lappend objects byte_free $clip
        }
        # A clip is cut to what lies inside the picture.
        set cw [byte_get_width [lindex $clips 0]]
        set ch [byte_get_height [lindex $clips 0]]
        set cropHdr [header ppm-bin $cw $ch]
        lappend objects pnm_hdr_free $cropHdr
        set path [file join $outdir $name.crop.ppm]
        write_file $path $cropHdr [expr {3 * $cw * $ch}] { ppm_encode {*}$clips $out }
        lappend report $path "window $cw x $ch at ($cx,$cy)"

        # The mask: pixels whose key plane lies in [low, high].
        lassign $key keyPlane low high
        set index [lsearch -exact $planeNames $keyPlane]
        if {$index < 0} { tool::fail -key "unknown plane \"$keyPlane\": use red, green or blue" }
        set mask [bit_new $width $height]
        lappend objects bit_free $mask
        bit_make_from_key [lindex $planes $index] $low $high $mask
        set maskHdr [header pbm-bin $width $height]
        lappend objects pnm_hdr_free $maskHdr
        # A new bit image is byte-aligned exactly when its width is a multiple of 8.
        set encode [expr {$width % 8 == 0 ? "pbm_encode_8" : "pbm_encode"}]
        set path [file join $outdir $name.mask.pbm]
        write_file $path $maskHdr [expr {($width + 7) / 8 * $height}] { $encode $mask $out }
        lappend report $path "$keyPlane in \[$low, $high\]"

        # The keyed picture: the masked pixels as they are, the rest at a third.
        set keyed {}
        foreach img $planes {
            set dim [byte_new $width $height]
            lappend objects byte_free $dim
            byte_multiply $img 0.33 $dim
            byte_copy_with_mask $img $mask $dim
            lappend keyed $dim
        }
        set path [file join $outdir $name.keyed.ppm]
        write_file $path $hdr [expr {3 * $width * $height}] { ppm_encode {*}$keyed $out }
        lappend report $path "outside the mask dimmed to a third"
    } finally {
        foreach {free obj} $objects { $free $obj }
        pnm_hdr_free $hdr
        bitparser_free $bp
        tool::free_stream $bs
    }
    return $report
}

if {[tool::invoked]} {
    tool::main ppm_planes "usage: kivsh ppm_planes.tcl ?-crop {x y width height}? ?-key {plane low high}? input.ppm outdir
Writes the red, green and blue planes of a binary PPM file as PGM, a window as
PPM, a mask of the pixels whose key plane lies in low..high as PBM and the
picture dimmed outside the mask as PPM into outdir." \
        {-crop {rect ""} -key {spec {green 128 255}}} $argv {
        tool::operands $args 2 2
        set crop [dict get $opts -crop]
        if {$crop ne "" && ([llength $crop] != 4 || ![string is list $crop] ||
                            [lsearch -not [lmap v $crop {string is integer -strict $v}] 1] >= 0)} {
            tool::fail -crop "needs four integers {x y width height}"
        }
        set key [dict get $opts -key]
        if {[llength $key] != 3} { tool::fail -key "needs {plane low high}" }
        foreach v [lrange $key 1 2] { tool::integer -key $v 0 255 }
        set report [ppm_planes::run {*}$args $crop $key]
        foreach {path what} $report { puts [format "  %-40s %s" $path $what] }
    }
}

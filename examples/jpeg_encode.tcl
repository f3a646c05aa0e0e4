# jpeg_encode.tcl --
#
#	Encodes a binary PPM (colour, as 4:2:0 YCbCr) or PGM (greyscale)
#	picture as a baseline JPEG file with the example tables scaled to a
#	quality (default 75) and the example Huffman tables.
#
#	Usage:
#	    kivsh examples/jpeg_encode.tcl ?-quality Q? input.pnm output.jpg
#	Either name may be "-" (stdin, stdout).
#
#	How: the samples are planes the size of whole MCUs (the picture in
#	their top-left corner, its last column and row repeated into the rest
#	so edge blocks carry no false detail). A PPM body is read by the PNM
#	package in strips of rows into small red, green and blue planes, which
#	the colour package converts to YCbCr 4:2:0 in place in the whole
#	planes (no picture-sized RGB planes to fill and read back); a PGM body
#	is read straight into its plane. The JPEG encoder takes the planes'
#	blocks through the forward DCT, quantises and codes them
#	(jpeg_scan_encode_planes: the bytes byte_to_sc and the ScImage encoders
#	would write, without the DCT-domain images).

source [file join [file dirname [info script]] jpeg_common.tcl]
namespace eval jpeg_encode {}

# jpeg_encode::pad --
#	Repeats the last column and row of the top-left width x height of img
#	into the rest of it: the part already repeated doubles at each copy,
#	so a few copies fill any margin.
proc jpeg_encode::pad {img width height} {
    set fullW [byte_get_width $img]
    set fullH [byte_get_height $img]
    for {set have 1} {$width - 1 + $have < $fullW} {incr have $n} {
        set n [expr {min($have, $fullW - ($width - 1 + $have))}]
        set src [byte_clip $img [expr {$width - 1}] 0 $n $height]
        set dest [byte_clip $img [expr {$width - 1 + $have}] 0 $n $height]
        byte_copy $src $dest
        byte_free $src
        byte_free $dest
    }
    for {set have 1} {$height - 1 + $have < $fullH} {incr have $n} {
        set n [expr {min($have, $fullH - ($height - 1 + $have))}]
        set src [byte_clip $img 0 [expr {$height - 1}] $fullW $n]
        set dest [byte_clip $img 0 [expr {$height - 1 + $have}] $fullW $n]
        byte_copy $src $dest
        byte_free $src
        byte_free $dest
    }
}

# jpeg_encode::read_yuv_420 --
#	Reads the PPM body of a width x height picture from the parser bp into
#	y (fullW x fullH) and u, v (half that each) as YCbCr 4:2:0, the picture
#	padded to the planes' size as pad does. The body goes through red,
#	green and blue planes of one strip of rows at a time; rgb_to_yuv_420
#	works on pairs of rows, so the strips give the bytes of one conversion
#	of whole padded planes.
proc jpeg_encode::read_yuv_420 {bp width height y u v} {
    set fullW [byte_get_width $y]
    set fullH [byte_get_height $y]
    # A multiple of 16 rows: every strip but the last is whole, and the last holds a
    # row of the picture (the margin is under 16 rows).
    set strip [expr {min($fullH, 64)}]
    set free {}
    try {
        set rgb {}
        foreach c {r g b} {
            set p [byte_new $fullW $strip]
            lappend free [list byte_free $p]
            lappend rgb $p
        }
        for {set top 0} {$top < $fullH} {incr top $strip} {
            set rows [expr {min($strip, $fullH - $top)}]
            set real [expr {min($rows, $height - $top)}]
            set windows {}
            set clips {}
            foreach p $rgb {
                lappend windows [byte_clip $p 0 0 $fullW $rows]
                lappend clips [byte_clip $p 0 0 $width $real]
            }
            ppm_parse $bp {*}$clips
            foreach w $windows { pad $w $width $real }
            set out [list [byte_clip $y 0 $top $fullW $rows] \
                         [byte_clip $u 0 [expr {$top / 2}] [expr {$fullW / 2}] [expr {$rows / 2}]] \
                         [byte_clip $v 0 [expr {$top / 2}] [expr {$fullW / 2}] [expr {$rows / 2}]]]
            rgb_to_yuv_420 {*}$windows {*}$out
            foreach img [concat $windows $clips $out] { byte_free $img }
        }
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# jpeg_encode::run --
#	Encodes input as a JPEG file at output; answers {width height bytes}.
proc jpeg_encode::run {input output {quality 75}} {
    set free {}
    try {
        set bs [tool::read_stream $input]
        lappend free [list tool::free_stream $bs]
        set bp [bitparser_new]
        lappend free [list bitparser_free $bp]
        bitparser_wrap $bp $bs
        set pnm [pnm_hdr_new]
        lappend free [list pnm_hdr_free $pnm]
        pnm_hdr_parse $bp $pnm
        set type [pnm_hdr_get_type $pnm]
        set width [pnm_hdr_get_width $pnm]
        set height [pnm_hdr_get_height $pnm]
        if {$type ni {ppm-bin pgm-bin}} { tool::fail $input "a binary PPM or PGM picture is needed, not $type" }
        if {[pnm_hdr_get_maxval $pnm] != 255} { tool::fail $input "only samples of maxval 255 are supported" }
        if {$width < 1 || $height < 1 || $width > 65535 || $height > 65535} {
            tool::fail $input "picture size ${width}x$height is not supported"
        }
        set colour [expr {$type eq "ppm-bin"}]
        set body [expr {($colour ? 3 : 1) * wide($width) * $height}]
        if {$body > [bitstream_bytes_left $bs [bitparser_tell $bp]]} {
            tool::fail $input "truncated file: the body is shorter than the header announces"
        }
        # Planes of whole MCUs: 16x16 samples for 4:2:0, 8x8 for grey.
        set unit [expr {$colour ? 16 : 8}]
        set fullW [expr {($width + $unit - 1) / $unit * $unit}]
        set fullH [expr {($height + $unit - 1) / $unit * $unit}]
        if {$colour} {
            set y [byte_new $fullW $fullH]
            set u [byte_new [expr {$fullW / 2}] [expr {$fullH / 2}]]
            set v [byte_new [expr {$fullW / 2}] [expr {$fullH / 2}]]
            lappend free [list byte_free $y] [list byte_free $u] [list byte_free $v]
            read_yuv_420 $bp $width $height $y $u $v
            set samples [list $y $u $v]
            set sampling {{2 2} {1 1} {1 1}}
        } else {
            set y [byte_new $fullW $fullH]
            set clip [byte_clip $y 0 0 $width $height]
            lappend free [list byte_free $y] [list byte_free $clip]
            pgm_parse $bp $clip
            pad $y $width $height
            set samples [list $y]
            set sampling {{1 1}}
        }
        set hdr [jpeg_common::encoding_header $width $height $sampling $quality]
        lappend free [list jpeg_hdr_free $hdr]
        set components [expr {$colour ? {0 1 2} : {0}}]
        lassign [jpeg_common::scan_header $hdr $components] shd table
        lappend free [list jpeg_scan_hdr_free $shd] [list jpeg_huff_table_free $table]
        # Straight from the planes: the bytes of byte_to_sc followed by jpeg_scan_encode_420
        # (rounding to nearest) or, for grey, jpeg_scan_encode (truncating).
        set rounding [expr {$colour ? "nearest" : "truncate"}]
        set scan [list $shd $table "[list jpeg_scan_encode_planes $hdr $shd $table $rounding {*}$samples] \$bp"]
        # Room for the worst case: every coefficient coded at its longest.
        set bytes [jpeg_common::write_file $output $hdr [list $scan] \
                       [expr {$fullW * $fullH * ($colour ? 3 : 2) + 4096}]]
        return [list $width $height $bytes]
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

if {[tool::invoked]} {
    tool::main jpeg_encode "usage: kivsh jpeg_encode.tcl ?-quality Q? input.pnm output.jpg
Encodes a binary PPM (4:2:0) or PGM picture as a baseline JPEG file at quality Q
(1..100, default 75; \"-\": stdin, stdout)." {-quality {Q 75}} $argv {
        tool::operands $args 2 2
        jpeg_encode::run {*}$args [tool::integer -quality [dict get $opts -quality] 1 100]
    }
}

# jpeg_transform.tcl --
#
#	Lossless transforms of a JPEG file in the DCT domain: flips, transpose,
#	transverse, rotations and crop. Blocks move and coefficients change
#	sign and place; no pixel is decoded, so the picture is exactly the
#	transformed original. A partial MCU on an edge that the transform moves
#	cannot stay exact and is trimmed (the result names the trimmed edges);
#	a crop starts on the MCU boundary at or before the requested corner.
#	Baseline and progressive files are read; the output is one baseline
#	scan with the file's own quantisation tables (transposed with the
#	picture where the axes change) and standard or optimised Huffman
#	tables.
#
#	Usage:
#	    kivsh examples/jpeg_transform.tcl ?-optimize? ?-progress? TRANSFORM input.jpg output.jpg
#	TRANSFORM is one of
#	    -flip horizontal|vertical   -rotate 90|180|270   -transpose
#	    -transverse                 -crop WxH+X+Y
#
#	Sourced by another script it only defines jpeg_transform::run.

source [file join [file dirname [info script]] jpeg_common.tcl]
namespace eval jpeg_transform {
    # Each transform: the core's name, whether it exchanges the axes, and the
    # source edges it moves (which a partial MCU there would spoil).
    variable rules {
        flip_horizontal {0 right}
        flip_vertical   {0 bottom}
        transpose       {1 {}}
        transverse      {1 {right bottom}}
        rotate_90       {1 bottom}
        rotate_180      {0 {right bottom}}
        rotate_270      {1 right}
    }
}

# jpeg_transform::padded --
#	A new image of frame component c of the size an interleaved scan of
#	the frame needs, holding src in its top-left part and zero blocks
#	elsewhere (a file of one-component scans has smaller images).
proc jpeg_transform::padded {hdr c src} {
    lassign [jpeg_hdr_get_frame_image_size $hdr $c] w h
    set dest [sc_new $w $h]
    set sw [expr {min($w, [sc_get_width $src])}]
    set sh [expr {min($h, [sc_get_height $src])}]
    # sc_transform's identity copies without limiting dc as sc_copy does.
    set from [sc_clip $src 0 0 $sw $sh]
    set clip [sc_clip $dest 0 0 $sw $sh]
    sc_transform $from identity $clip
    sc_free $clip
    sc_free $from
    for {set y 0} {$y < $h} {incr y} {
        for {set x [expr {$y < $sh ? $sw : 0}]} {$x < $w} {incr x} {
            sc_set_block $dest $x $y {1024 {} {1 0 0}}
        }
    }
    return $dest
}

# jpeg_transform::parse_crop --
#	{width height x y} of a crop geometry WxH+X+Y, or an error.
proc jpeg_transform::parse_crop {geometry} {
    if {![regexp {^(\d+)x(\d+)\+(\d+)\+(\d+)$} $geometry - w h x y] || $w == 0 || $h == 0} {
        tool::fail -crop "\"$geometry\" is not a geometry WxH+X+Y"
    }
    list [scan $w %d] [scan $h %d] [scan $x %d] [scan $y %d]
}

# jpeg_transform::run --
#	Writes the transform (a core transform name, or "crop" with a geometry)
#	of input to output. Answers {width height trimmed}: the new size and a
#	list of the source edges trimmed with the samples dropped, such as
#	{right 5}.
proc jpeg_transform::run {input output transform {geometry {}} {optimize 0}} {
    variable rules
    set d [jpeg_common::decode $input]
    jpeg_common::warn_truncated $input $d
    set made {}
    try {
        set parsed [dict get $d hdr]
        set n [jpeg_hdr_get_num_of_components $parsed]
        if {$n == 2} { tool::fail $input "two-component pictures are not supported" }
        set width [jpeg_hdr_get_width $parsed]
        set height [jpeg_hdr_get_height $parsed]
        set maxW [jpeg_hdr_get_max_block_width $parsed]
        set maxH [jpeg_hdr_get_max_block_height $parsed]
        # The MCU in samples (one block in a one-component frame).
        set mcuW [expr {$n == 1 ? 8 : 8 * $maxW}]
        set mcuH [expr {$n == 1 ? 8 : 8 * $maxH}]
        set trimmed {}
        if {$transform eq "crop"} {
            lassign [parse_crop $geometry] cw ch cx cy
            if {$cx + $cw > $width || $cy + $ch > $height} {
                tool::fail $input "crop $geometry lies outside the $width x $height picture"
            }
            set swaps 0
            set outW [expr {$cw + $cx % $mcuW}]
            set outH [expr {$ch + $cy % $mcuH}]
            set mx [expr {$cx / $mcuW}]
            set my [expr {$cy / $mcuH}]
        } else {
            if {![dict exists $rules $transform]} { error "unknown transform \"$transform\"" }
            lassign [dict get $rules $transform] swaps edges
            set srcW $width
            set srcH $height
            foreach edge $edges {
                if {$edge eq "right" && $width % $mcuW} {
                    set srcW [expr {$width / $mcuW * $mcuW}]
                    lappend trimmed right [expr {$width - $srcW}]
                }
                if {$edge eq "bottom" && $height % $mcuH} {
                    set srcH [expr {$height / $mcuH * $mcuH}]
                    lappend trimmed bottom [expr {$height - $srcH}]
                }
            }
            if {$srcW == 0 || $srcH == 0} {
                tool::fail $input "a picture of $width x $height has no whole MCU to keep on the edge that moves"
            }
            lassign [expr {$swaps ? [list $srcH $srcW] : [list $srcW $srcH]}] outW outH
        }
        # The new frame: size, sampling (exchanged with the axes), the file's tables.
        set hdr [jpeg_hdr_new]
        lappend made [list jpeg_hdr_free $hdr]
        jpeg_hdr_set_width $hdr $outW
        jpeg_hdr_set_height $hdr $outH
        jpeg_hdr_set_precision $hdr 8
        jpeg_hdr_set_num_of_components $hdr $n
        set hs {}; set vs {}; set qtIds {}
        for {set c 0} {$c < $n} {incr c} {
            set h [jpeg_hdr_get_block_width $parsed $c]
            set v [jpeg_hdr_get_block_height $parsed $c]
            lappend hs [expr {$swaps ? $v : $h}]
            lappend vs [expr {$swaps ? $h : $v}]
            lappend qtIds [jpeg_hdr_get_qt_id $parsed $c]
        }
        jpeg_hdr_set_block_widths $hdr $hs
        jpeg_hdr_set_block_heights $hdr $vs
        jpeg_hdr_set_qt_ids $hdr $qtIds
        jpeg_hdr_std_qt_init $hdr
        jpeg_hdr_std_ht_init $hdr
        set zigzag [jpeg_common::zigzag]
        foreach id [lsort -unique $qtIds] {
            set natural [jpeg_hdr_get_qt $parsed $id]
            if {$swaps} {
                set natural [lmap k [lsort -integer $zigzag] {
                    lindex $natural [expr {($k % 8) * 8 + $k / 8}]
                }]
            }
            set values [lmap k $zigzag { lindex $natural $k }]
            jpeg_hdr_set_qt $hdr $id [expr {[tcl::mathfunc::max {*}$values] > 255 ? 16 : 8}] $values
        }
        # Each component: padded to the interleaved size, cut to what is kept, transformed.
        set images {}
        set planes [dict get $d planes]
        for {set c 0} {$c < $n} {incr c} {
            set sc [lindex $planes $c]
            if {$sc eq ""} { tool::fail $input "component $c has no scan" }
            set src [padded $parsed $c $sc]
            lappend made [list sc_free $src]
            lassign [jpeg_hdr_get_frame_image_size $hdr $c] ow oh
            set h [jpeg_hdr_get_block_width $parsed $c]
            set v [jpeg_hdr_get_block_height $parsed $c]
            set out [sc_new $ow $oh]
            lappend made [list sc_free $out]
            if {$transform eq "crop"} {
                set clip [sc_clip $src [expr {$mx * ($n == 1 ? 1 : $h)}] \
                              [expr {$my * ($n == 1 ? 1 : $v)}] $ow $oh]
                sc_transform $clip identity $out
            } else {
                lassign [expr {$swaps ? [list $oh $ow] : [list $ow $oh]}] kw kh
                set clip [sc_clip $src 0 0 $kw $kh]
                sc_transform $clip $transform $out
            }
            sc_free $clip
            lappend images $out
        }
        set ids {}
        for {set c 0} {$c < $n} {incr c} { lappend ids $c }
        lassign [jpeg_common::scan_header $hdr $ids] shd table
        lappend made [list jpeg_scan_hdr_free $shd] [list jpeg_huff_table_free $table]
        if {$optimize} {
            jpeg_common::optimize_tables $hdr $shd $table $images truncate
        }
        jpeg_common::write_file $output $hdr \
            [list [list $shd $table "[list jpeg_scan_encode $hdr $shd $table {*}$images] \$bp"]] \
            [expr {[bitstream_bytes_left [dict get $d bs] 0] * 2 + 4096}]
        return [list $outW $outH $trimmed]
    } finally {
        foreach cmd [lreverse $made] { {*}$cmd }
        jpeg_common::free $d
    }
}

if {[tool::invoked]} {
    tool::main jpeg_transform "usage: kivsh jpeg_transform.tcl ?-optimize? TRANSFORM input.jpg output.jpg
TRANSFORM is one of -flip horizontal|vertical, -rotate 90|180|270, -transpose,
-transverse, -crop WxH+X+Y. Transforms a baseline or progressive JPEG file
losslessly in the DCT domain (\"-\": stdin, stdout); a partial MCU on an edge that
moves is trimmed, and the result names it. -optimize builds the Huffman tables
from the picture's own statistics." {-flip {value {}} -rotate {value {}} -transpose {}
        -transverse {} -crop {value {}} -optimize {}} $argv {
        tool::operands $args 2 2
        set chosen {}
        if {[dict get $opts -flip] ne ""} {
            if {[dict get $opts -flip] ni {horizontal vertical}} {
                tool::fail -flip "\"[dict get $opts -flip]\" is not horizontal or vertical"
            }
            lappend chosen flip_[dict get $opts -flip]
        }
        if {[dict get $opts -rotate] ne ""} {
            if {[dict get $opts -rotate] ni {90 180 270}} {
                tool::fail -rotate "\"[dict get $opts -rotate]\" is not 90, 180 or 270"
            }
            lappend chosen rotate_[dict get $opts -rotate]
        }
        foreach flag {transpose transverse} {
            if {[dict get $opts -$flag]} { lappend chosen $flag }
        }
        if {[dict get $opts -crop] ne ""} { lappend chosen crop }
        if {[llength $chosen] != 1} { tool::fail "" "give exactly one transform (see -h)" }
        lassign $args input output
        puts [jpeg_transform::run $input $output [lindex $chosen 0] [dict get $opts -crop] \
                  [dict get $opts -optimize]]
    }
}

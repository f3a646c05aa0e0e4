# jpeg_common.tcl --
#
#	What the JPEG example tools share: reading a file into a stream, the
#	whole-file decode into DCT-domain images (every scan, with the tables
#	met on the way), headers for encoding with the example tables scaled to
#	a quality, writing a whole file, and forming the pixels of decoded
#	planes (jpeg_common::form_pixels, the one place that turns component
#	planes into the grey or RGB planes a PNM file is written from).
#	Baseline and progressive files are read. Sourced by jpeg_decode.tcl,
#	jpeg_thumbnail.tcl, jpeg_requantise.tcl, jpeg_transform.tcl and
#	jpeg_from_mpeg.tcl.

source [file join [file dirname [info script]] tool.tcl]
package require KivJpeg
package require KivColor
package require KivPnm
package require KivByteGeom
namespace eval jpeg_common {}

# jpeg_common::scan_image_size --
#	The size in blocks {width height} that scan component i needs: the MCU
#	grid times the sampling factors for an interleaved scan, the
#	component's own block grid for a scan of one component.
proc jpeg_common::scan_image_size {hdr shd i} {
    set c [jpeg_scan_hdr_get_scan_id $shd $i]
    set h [jpeg_hdr_get_block_width $hdr $c]
    set v [jpeg_hdr_get_block_height $hdr $c]
    set maxW [jpeg_hdr_get_max_block_width $hdr]
    set maxH [jpeg_hdr_get_max_block_height $hdr]
    set width [jpeg_hdr_get_width $hdr]
    set height [jpeg_hdr_get_height $hdr]
    if {[jpeg_scan_hdr_get_num_of_components $shd] == 1} {
        return [list [expr {((($width * $h + $maxW - 1) / $maxW) + 7) / 8}] \
                     [expr {((($height * $v + $maxH - 1) / $maxH) + 7) / 8}]]
    }
    return [list [expr {($width + 8 * $maxW - 1) / (8 * $maxW) * $h}] \
                 [expr {($height + 8 * $maxH - 1) / (8 * $maxH) * $v}]]
}

# jpeg_common::decode --
#	Decodes every scan of the JPEG file at path into DCT-domain images.
#	Answers a dict: hdr (the frame header), bs (the file's stream), scans (a
#	list of {scanHdr images}, images in scan order), planes (for each frame
#	component the image that holds it after the last scan naming it),
#	truncated (empty, or why a progressive file ended early: its complete
#	scans are kept) and objects (what jpeg_common::free releases). A
#	progressive frame decodes into one image per component that every scan
#	adds to. parse is the scan decoder: jpeg_scan_parse, or
#	jpeg_scan_dc_parse for the DC terms alone (thumbnails; a progressive
#	file's AC scans are then skipped). Two more values decode a baseline
#	file's scans straight into byte images, without DCT-domain images:
#	"samples" (jpeg_scan_decode_planes: the samples of the accurate integer
#	inverse DCT) and "means" (jpeg_scan_dc_decode_planes: one sample per
#	block); the dict's samples list then holds them, one per frame
#	component, and planes empty entries. A progressive file is decoded
#	into DCT-domain images as with jpeg_scan_parse (samples) or
#	jpeg_scan_dc_parse (means), its samples list empty.
proc jpeg_common::decode {path {parse jpeg_scan_parse}} {
    set bs [tool::read_stream $path]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set hdr [jpeg_hdr_new]
    set d [dict create hdr $hdr bs $bs scans {} planes {} samples {} truncated {} \
               objects [list [list tool::free_stream $bs] [list bitparser_free $bp] [list jpeg_hdr_free $hdr]]]
    try {
        jpeg_hdr_parse $bp $hdr
        set n [jpeg_hdr_get_num_of_components $hdr]
        set planes [lrepeat $n {}]
        set progressive [jpeg_hdr_get_progressive $hdr]
        set samples {}
        set scale 0
        if {$parse in {samples means}} {
            if {$progressive} {
                set parse [dict get {samples jpeg_scan_parse means jpeg_scan_dc_parse} $parse]
            } else {
                set scale [dict get {samples 8 means 1} $parse]
                set parse [dict get {samples jpeg_scan_decode_planes means jpeg_scan_dc_decode_planes} $parse]
                set samples [lrepeat $n {}]
            }
        }
        set frameImages {}
        if {$progressive} {
            for {set c 0} {$c < $n} {incr c} {
                set sc [sc_new {*}[jpeg_hdr_get_frame_image_size $hdr $c]]
                dict lappend d objects [list sc_free $sc]
                lappend frameImages $sc
            }
        }
        while {1} {
            # The scans end at EOI; anything else must be tables and a scan header.
            # A progressive file that ends after a scan keeps the scans it has.
            set at [bitparser_tell $bp]
            set early [expr {$progressive && [dict get $d scans] ne ""}]
            if {[bitstream_bytes_left $bs $at] < 2} {
                if {$early} {
                    dict set d truncated "no end of image marker"
                    break
                }
                tool::fail $path "truncated file (no end of image marker)"
            }
            if {[bitstream_get_bytes $bs $at 2] eq "\xff\xd9"} break
            set shd [jpeg_scan_hdr_new]
            dict lappend d objects [list jpeg_scan_hdr_free $shd]
            if {[catch {jpeg_scan_hdr_parse $bp $hdr $shd} msg opts]} {
                if {$early && "NOT_ENOUGH_DATA" in [dict get $opts -errorcode]} {
                    dict set d truncated "the data ends inside a scan header"
                    break
                }
                return -options $opts $msg
            }
            set images {}
            for {set i 0} {$i < [jpeg_scan_hdr_get_num_of_components $shd]} {incr i} {
                set c [jpeg_scan_hdr_get_scan_id $shd $i]
                if {$progressive} {
                    set sc [lindex $frameImages $c]
                    # A component has coefficients once its first DC scan is decoded.
                    if {[lindex [jpeg_scan_hdr_get_progression $shd] 0] == 0} {
                        lset planes $c $sc
                    }
                } elseif {$scale} {
                    lassign [scan_image_size $hdr $shd $i] w h
                    set sc [byte_new [expr {$scale * $w}] [expr {$scale * $h}]]
                    dict lappend d objects [list byte_free $sc]
                    lset samples $c $sc
                } else {
                    set sc [sc_new {*}[scan_image_size $hdr $shd $i]]
                    dict lappend d objects [list sc_free $sc]
                    lset planes $c $sc
                }
                lappend images $sc
            }
            if {[catch {$parse $bp $hdr $shd {*}$images} msg opts]} {
                if {$progressive && "NOT_ENOUGH_DATA" in [dict get $opts -errorcode]} {
                    dict lappend d scans [list $shd $images]
                    dict set d truncated "the data ends inside a scan"
                    break
                }
                return -options $opts $msg
            }
            dict lappend d scans [list $shd $images]
        }
        dict set d planes $planes
        dict set d samples $samples
    } on error {msg opts} {
        free $d
        return -options $opts $msg
    }
    return $d
}

# jpeg_common::warn_truncated --
#	Prints on stderr, as "TOOL: FILE: ..." in one line, that a progressive
#	file ended early (when it did).
proc jpeg_common::warn_truncated {input d} {
    if {[dict get $d truncated] ne ""} {
        puts stderr "$tool::name: $input: the file ends early; the complete scans were decoded ([dict get $d truncated])"
    }
}

# jpeg_common::coded_scans --
#	The scans a re-encode writes, as {scanHdr images}, for the decode held
#	in the caller's variable dVar: those of the file for a baseline one; for
#	a progressive one a single scan of every component (the encoder writes
#	baseline scans), whose header joins the decode's objects.
proc jpeg_common::coded_scans {dVar} {
    upvar 1 $dVar d
    if {![jpeg_hdr_get_progressive [dict get $d hdr]]} {
        return [dict get $d scans]
    }
    set planes [dict get $d planes]
    set shd [jpeg_scan_hdr_new]
    dict lappend d objects [list jpeg_scan_hdr_free $shd]
    jpeg_scan_hdr_set_num_of_components $shd [llength $planes]
    set ids {}
    for {set c 0} {$c < [llength $planes]} {incr c} { lappend ids $c }
    jpeg_scan_hdr_set_scan_ids $shd $ids
    return [list [list $shd $planes]]
}

# jpeg_common::zigzag --
#	The natural (row-major) index of each zig-zag position 0..63.
proc jpeg_common::zigzag {} {
    return {0 1 8 16 9 2 3 10 17 24 32 25 18 11 4 5 12 19 26 33 40 48 41 34 27 20 13 6 7 14 21 28
        35 42 49 56 57 50 43 36 29 22 15 23 30 37 44 51 58 59 52 45 38 31 39 46 53 60 61 54 47 55
        62 63}
}

# jpeg_common::free --
#	Releases everything a decode made.
proc jpeg_common::free {d} {
    foreach cmd [lreverse [dict get $d objects]] { {*}$cmd }
}

# jpeg_common::quality_table --
#	The 64 values of example table id (0 luminance, 1 chrominance, zig-zag
#	order) scaled to a quality 1..100 the usual way (50 keeps the table;
#	100 gives all ones), each kept within 1..255.
proc jpeg_common::quality_table {id quality} {
    set quality [expr {max(1, min(100, $quality))}]
    set scale [expr {$quality < 50 ? 5000 / $quality : 200 - 2 * $quality}]
    set h [jpeg_hdr_new]
    jpeg_hdr_std_qt_init $h
    set base [jpeg_hdr_get_qt $h $id]
    jpeg_hdr_free $h
    lmap q $base { expr {max(1, min(255, ($q * $scale + 50) / 100))} }
}

# jpeg_common::encoding_header --
#	A new header for encoding a frame of the given size: sampling is a list
#	of {h v} per component; component 0 uses table 0 and Huffman pair 0,
#	the others table 1 and pair 1; the quantisers are the example tables at
#	the given quality.
proc jpeg_common::encoding_header {width height sampling quality {restart 0}} {
    set n [llength $sampling]
    set hdr [jpeg_hdr_new]
    jpeg_hdr_set_width $hdr $width
    jpeg_hdr_set_height $hdr $height
    jpeg_hdr_set_precision $hdr 8
    jpeg_hdr_set_num_of_components $hdr $n
    jpeg_hdr_set_block_widths $hdr [lmap s $sampling {lindex $s 0}]
    jpeg_hdr_set_block_heights $hdr [lmap s $sampling {lindex $s 1}]
    jpeg_hdr_set_qt_ids $hdr [lrange {0 1 1} 0 [expr {$n - 1}]]
    jpeg_hdr_set_restart_interval $hdr $restart
    jpeg_hdr_std_qt_init $hdr
    jpeg_hdr_std_ht_init $hdr
    jpeg_hdr_set_qt $hdr 0 8 [quality_table 0 $quality]
    jpeg_hdr_set_qt $hdr 1 8 [quality_table 1 $quality]
    return $hdr
}

# jpeg_common::scan_header --
#	A new scan header for the given frame components (indexes), with the
#	Huffman pair of each (0 for component 0, else 1), and its code words.
#	Answers {scanHdr huffTable}.
proc jpeg_common::scan_header {hdr components} {
    set shd [jpeg_scan_hdr_new]
    jpeg_scan_hdr_set_num_of_components $shd [llength $components]
    jpeg_scan_hdr_set_scan_ids $shd $components
    set ids [lmap c $components { expr {$c ? 1 : 0} }]
    jpeg_scan_hdr_set_dc_ids $shd $ids
    jpeg_scan_hdr_set_ac_ids $shd $ids
    set table [jpeg_huff_table_new [llength $components]]
    jpeg_huff_table_init $hdr $shd $table
    return [list $shd $table]
}

# jpeg_common::write_file --
#	Writes a whole baseline file to path: SOI, tables, frame header, then
#	for each element of scans, a list {scanHdr huffTable encodeScript
#	?prepareScript?}, the scan header and the scan, which encodeScript codes
#	(evaluated in the caller with the variable bp set to the output parser);
#	then EOI. When scans carry a prepareScript (evaluated in the caller
#	before the scan's header, to set its Huffman tables), the Huffman
#	tables are written before each scan rather than once. capacity bounds
#	the file size.
proc jpeg_common::write_file {path hdr scans capacity} {
    set bs [bitstream_new $capacity]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set perScan 0
    foreach scan $scans {
        if {[lindex $scan 3] ne ""} { set perScan 1 }
    }
    try {
        jpeg_start_code_encode $bp
        jpeg_hdr_qt_encode $hdr $bp
        jpeg_hdr_encode $hdr [baseline_flag $hdr] $bp
        if {!$perScan} { jpeg_hdr_ht_encode $hdr $bp }
        foreach scan $scans {
            lassign $scan shd table script prepare
            if {$perScan} {
                uplevel 1 $prepare
                jpeg_hdr_ht_encode $hdr $bp
            }
            jpeg_scan_hdr_encode $hdr $shd $bp
            uplevel 1 [list set bp $bp]
            uplevel 1 $script
        }
        jpeg_end_code_encode $bp
        tool::write_stream $path $bs
        return [bitparser_tell $bp]
    } finally {
        bitparser_free $bp
        bitstream_free $bs
    }
}

# jpeg_common::baseline_flag --
#	1 when the frame can be baseline (SOF0), 0 when a quantisation table
#	of its components holds values above 255 (16-bit tables need SOF1).
proc jpeg_common::baseline_flag {hdr} {
    for {set c 0} {$c < [jpeg_hdr_get_num_of_components $hdr]} {incr c} {
        if {[tcl::mathfunc::max {*}[jpeg_hdr_get_qt $hdr [jpeg_hdr_get_qt_id $hdr $c]]] > 255} {
            return 0
        }
    }
    return 1
}

# jpeg_common::optimize_tables --
#	Replaces the Huffman tables of a scan by the optimal ones for its
#	images (rounding as the scan's encoder quantises: truncate for
#	jpeg_scan_encode, nearest for the fixed-layout encoders) and prepares
#	the scan's code words again.
proc jpeg_common::optimize_tables {hdr shd table images {rounding truncate}} {
    jpeg_hdr_optimize_tables $hdr $shd $rounding {*}$images
    jpeg_huff_table_init $hdr $shd $table
}

# jpeg_common::subsampling --
#	For each frame component its subsampling {sx sy}: how many luma
#	samples one of its samples covers across and down.
proc jpeg_common::subsampling {hdr} {
    set maxW [jpeg_hdr_get_max_block_width $hdr]
    set maxH [jpeg_hdr_get_max_block_height $hdr]
    set subs {}
    for {set c 0} {$c < [jpeg_hdr_get_num_of_components $hdr]} {incr c} {
        lappend subs [list [expr {$maxW / [jpeg_hdr_get_block_width $hdr $c]}] \
                          [expr {$maxH / [jpeg_hdr_get_block_height $hdr $c]}]]
    }
    return $subs
}

# jpeg_common::form_pixels --
#	The pixels of a decode (see jpeg_common::decode), formed as the common
#	JPEG library forms them unless options say otherwise:
#	    -idct libjpeg|reference     the library's accurate integer inverse
#	                                DCT (default) or the core's reference one
#	    -upsample smooth|replicate  chroma upsampling: the library's
#	                                triangle filter where it uses one
#	                                (default), or repeated samples (its
#	                                -nosmooth output)
#	Colour is the library's fixed-point YCbCr to RGB (ycc_to_rgb), so the
#	default picture equals djpeg -dct int byte for byte. Answers {grey} or
#	{r g b}, byte images of exactly the picture's size. A decode straight
#	into samples (see jpeg_common::decode) already holds the library's
#	transform: -idct reference needs a decode into coefficients. This is
#	the one procedure that forms the decoder's pixels. Every image made is appended
#	as a free command to the caller's variable freeVar.
proc jpeg_common::form_pixels {d freeVar args} {
    upvar 1 $freeVar free
    set options [dict merge {-idct libjpeg -upsample smooth} $args]
    dict for {option value} $options {
        if {![dict exists {-idct 1 -upsample 1} $option]} { error "unknown option $option" }
        set allowed [dict get {-idct {libjpeg reference} -upsample {smooth replicate}} $option]
        if {$value ni $allowed} {
            tool::fail $option "\"$value\" is not one of [join $allowed {, }]"
        }
    }
    set toByte [dict get {libjpeg sc_i_to_byte_islow reference sc_i_to_byte} [dict get $options -idct]]
    set hdr [dict get $d hdr]
    set width [jpeg_hdr_get_width $hdr]
    set height [jpeg_hdr_get_height $hdr]
    set n [jpeg_hdr_get_num_of_components $hdr]
    if {$n != 1 && $n != 3} { error "pictures of $n components are not supported" }
    set maxW [jpeg_hdr_get_max_block_width $hdr]
    set maxH [jpeg_hdr_get_max_block_height $hdr]
    set planes {}
    set owned {}
    set samples [dict get $d samples]
    set c 0
    foreach sc [dict get $d planes] {
        set mine 1
        if {[lindex $samples $c] ne ""} {
            # Decoded straight to samples (jpeg_common::decode ... samples): the library's
            # transform, which the reference one cannot be formed from.
            if {[dict get $options -idct] ne "libjpeg"} {
                error "the decode holds samples of the library's transform, not coefficients"
            }
            set img [lindex $samples $c]
            set mine 0
        } else {
            if {$sc eq ""} { error "component $c has no scan" }
            set img [byte_new [expr {8 * [sc_get_width $sc]}] [expr {8 * [sc_get_height $sc]}]]
            lappend free [list byte_free $img]
            $toByte $sc $img
        }
        set h [jpeg_hdr_get_block_width $hdr $c]
        set v [jpeg_hdr_get_block_height $hdr $c]
        if {$maxW % $h || $maxH % $v} {
            error "component $c: sampling $h x $v does not divide $maxW x $maxH"
        }
        if {$h != $maxW || $v != $maxH} {
            # The component's own samples, then up to the picture's size.
            set full [byte_new $width $height]
            lappend free [list byte_free $full]
            ycc_upsample $img [expr {($width * $h + $maxW - 1) / $maxW}] \
                [expr {($height * $v + $maxH - 1) / $maxH}] \
                [expr {$maxW / $h}] [expr {$maxH / $v}] [dict get $options -upsample] $full
            set img $full
            set mine 1
        }
        set clip [byte_clip $img 0 0 $width $height]
        lappend free [list byte_free $clip]
        lappend planes $clip
        lappend owned $mine
        incr c
    }
    if {$n == 1} {
        return $planes
    }
    # The conversion reads each position before writing it, so a plane made here takes
    # the result in place (fresh memory is a good part of a large picture's time).
    set rgb {}
    foreach plane $planes mine $owned {
        if {$mine} {
            lappend rgb $plane
            continue
        }
        set img [byte_new $width $height]
        lappend free [list byte_free $img]
        lappend rgb $img
    }
    ycc_to_rgb {*}$planes {*}$rgb
    return $rgb
}

# jpeg_common::colour_planes --
#	Turns component planes into the planes a PNM file is written from:
#	answers {y} for one component, {r g b} for three (Y, Cb, Cr), each a
#	byte image of exactly width x height (a window on a larger image).
#	images are the component planes as samples (byte images, possibly
#	padded beyond the picture), subs each one's subsampling {sx sy}. The
#	chroma planes are repeated up to the luma grid and converted by the
#	colour package: in one step for the 4:4:4, 4:2:2, 4:2:0 and 4:1:1
#	layouts, else after widening each chroma plane with the geometry
#	package. Every image made is appended as a free command to the
#	caller's variable freeVar.
proc jpeg_common::colour_planes {width height images subs freeVar} {
    upvar 1 $freeVar free
    set n [llength $images]
    if {$n == 1} {
        set clip [byte_clip [lindex $images 0] 0 0 $width $height]
        lappend free [list byte_free $clip]
        return [list $clip]
    }
    if {$n != 3} { error "pictures of $n components are not supported" }
    lassign $images y cb cr
    set layouts {{1 1} 444 {2 1} 422 {2 2} 420 {4 1} 411}
    set layout ""
    if {[lindex $subs 0] eq {1 1} && [lindex $subs 1] eq [lindex $subs 2]
        && [dict exists $layouts [lindex $subs 1]]} {
        lassign [lindex $subs 1] sx sy
        # The whole groups the conversion fills must cover the picture.
        set cw [expr {min([byte_get_width $cb], [byte_get_width $cr])}]
        set ch [expr {min([byte_get_height $cb], [byte_get_height $cr])}]
        if {min([byte_get_width $y] / $sx, $cw) * $sx >= $width &&
            min([byte_get_height $y] / $sy, $ch) * $sy >= $height} {
            set layout [dict get $layouts [lindex $subs 1]]
        }
    }
    if {$layout eq ""} {
        # Any other layout: each plane widened to the full grid, then 4:4:4.
        if {[lindex $subs 0] ne {1 1}} { error "the luma plane is subsampled" }
        set full {}
        foreach img [list $cb $cr] sub [lrange $subs 1 2] {
            lappend full [Widen $img {*}$sub free]
        }
        lassign $full cb cr
        set layout 444
    }
    set rgb {}
    set w [byte_get_width $y]
    set h [byte_get_height $y]
    if {$layout eq "444"} {
        set w [expr {min($w, [byte_get_width $cb], [byte_get_width $cr])}]
        set h [expr {min($h, [byte_get_height $cb], [byte_get_height $cr])}]
    }
    foreach c {r g b} {
        set img [byte_new $w $h]
        lappend free [list byte_free $img]
        lappend rgb $img
    }
    yuv_to_rgb_$layout $y $cb $cr {*}$rgb
    set clips {}
    foreach img $rgb {
        set clip [byte_clip $img 0 0 $width $height]
        lappend free [list byte_free $clip]
        lappend clips $clip
    }
    if {[byte_get_width [lindex $clips 0]] < $width || [byte_get_height [lindex $clips 0]] < $height} {
        error "the chroma planes do not cover the picture"
    }
    return $clips
}

# jpeg_common::Widen --
#	A new byte image of img repeated sx times across and sy times down
#	(factors 1, 2 or 4), through the geometry package's expansions.
proc jpeg_common::Widen {img sx sy freeVar} {
    upvar 1 $freeVar free
    set steps [dict create {1 1} {} {2 1} {2x1} {1 2} {1x2} {2 2} {2x2} {4 1} {2x1 2x1} \
                   {1 4} {1x2 1x2} {4 4} {4x4} {4 2} {2x2 2x1} {2 4} {2x2 1x2}]
    if {![dict exists $steps [list $sx $sy]]} { error "chroma subsampling ${sx}x$sy is not supported" }
    foreach step [dict get $steps [list $sx $sy]] {
        lassign [split $step x] fx fy
        set out [byte_new [expr {$fx * [byte_get_width $img]}] [expr {$fy * [byte_get_height $img]}]]
        lappend free [list byte_free $out]
        byte_expand_$step $img $out
        set img $out
    }
    return $img
}


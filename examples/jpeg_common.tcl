# jpeg_common.tcl --
#
#	What the JPEG example tools share: reading a file into a stream, the
#	whole-file decode into DCT-domain images (every scan, with the tables
#	met on the way), headers for encoding with the example tables scaled to
#	a quality, writing a whole file, and turning planes into PGM/PPM bytes.
#	Sourced by jpeg_decode.tcl, jpeg_thumbnail.tcl, jpeg_requantise.tcl and
#	jpeg_from_mpeg.tcl.

package require KivJpeg
namespace eval jpeg_common {}

# jpeg_common::read_stream --
#	Answers a new stream holding the whole file at path.
proc jpeg_common::read_stream {path} {
    set size [file size $path]
    set bs [bitstream_new [expr {max($size, 1)}]]
    set ch [open $path rb]
    try {
        while {[bitstream_bytes_left $bs 0] < $size} {
            if {[bitstream_channel_read $bs $ch [bitstream_bytes_left $bs 0]] <= 0} break
        }
    } finally {
        close $ch
    }
    return $bs
}

# jpeg_common::write_stream --
#	Writes the data of a stream to the file at path.
proc jpeg_common::write_stream {bs path} {
    set ch [open $path wb]
    try {
        bitstream_channel_write $bs $ch 0
    } finally {
        close $ch
    }
}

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
#	Answers a dict: hdr (the frame header), scans (a list of {scanHdr
#	images}, images in scan order), planes (for each frame component the
#	image that holds it after the last scan naming it), truncated (empty, or
#	why a progressive file ended early: the complete scans are kept) and
#	objects (what jpeg_common::free releases). A progressive frame decodes
#	into one image per component that every scan adds to. parse is the
#	scan decoder: jpeg_scan_parse, or jpeg_scan_dc_parse for the DC terms
#	alone (thumbnails; a progressive file's AC scans are skipped).
proc jpeg_common::decode {path {parse jpeg_scan_parse}} {
    set bs [read_stream $path]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set hdr [jpeg_hdr_new]
    set d [dict create hdr $hdr scans {} planes {} truncated {} \
               objects [list [list bitstream_free $bs] [list bitparser_free $bp] [list jpeg_hdr_free $hdr]]]
    try {
        jpeg_hdr_parse $bp $hdr
        set bytes [stream_bytes $bs]
        set n [jpeg_hdr_get_num_of_components $hdr]
        set planes [lrepeat $n {}]
        set progressive [jpeg_hdr_get_progressive $hdr]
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
            set at [bitparser_tell $bp]
            if {[string range $bytes $at [expr {$at + 1}]] eq "\xff\xd9"} break
            set shd [jpeg_scan_hdr_new]
            dict lappend d objects [list jpeg_scan_hdr_free $shd]
            if {$progressive && [dict get $d scans] ne ""} {
                try {
                    jpeg_scan_hdr_parse $bp $hdr $shd
                } trap {KIV NOT_ENOUGH_DATA} {msg} {
                    dict set d truncated $msg
                    break
                }
            } else {
                jpeg_scan_hdr_parse $bp $hdr $shd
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
                } else {
                    set sc [sc_new {*}[scan_image_size $hdr $shd $i]]
                    dict lappend d objects [list sc_free $sc]
                    lset planes $c $sc
                }
                lappend images $sc
            }
            if {$progressive} {
                try {
                    $parse $bp $hdr $shd {*}$images
                } trap {KIV NOT_ENOUGH_DATA} {msg} {
                    dict lappend d scans [list $shd $images]
                    dict set d truncated $msg
                    break
                }
            } else {
                $parse $bp $hdr $shd {*}$images
            }
            dict lappend d scans [list $shd $images]
        }
        dict set d planes $planes
    } on error {msg opts} {
        free $d
        return -options $opts $msg
    }
    return $d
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

# jpeg_common::warn_truncated --
#	Prints on stderr that a progressive file ended early (when it did).
proc jpeg_common::warn_truncated {tool input d} {
    if {[dict get $d truncated] ne ""} {
        puts stderr "$tool: $input: the file ends early; the complete scans were decoded ([dict get $d truncated])"
    }
}

# jpeg_common::stream_bytes --
#	The data of a stream as a Tcl byte string.
proc jpeg_common::stream_bytes {bs} {
    set ch [file tempfile path]
    try {
        fconfigure $ch -translation binary
        bitstream_channel_write $bs $ch 0
        seek $ch 0
        return [read $ch]
    } finally {
        close $ch
        file delete $path
    }
}

# jpeg_common::free --
#	Releases everything a decode made.
proc jpeg_common::free {d} {
    foreach cmd [lreverse [dict get $d objects]] { {*}$cmd }
}

# jpeg_common::zigzag --
#	The natural (row-major) index of each zig-zag position 0..63.
proc jpeg_common::zigzag {} {
    return {0 1 8 16 9 2 3 10 17 24 32 25 18 11 4 5 12 19 26 33 40 48 41 34 27 20 13 6 7 14 21 28
        35 42 49 56 57 50 43 36 29 22 15 23 30 37 44 51 58 59 52 45 38 31 39 46 53 60 61 54 47 55
        62 63}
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
        write_stream $bs $path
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

# jpeg_common::picture --
#	The picture of a decode as a binary PGM (one component) or PPM (three),
#	formed as the common JPEG library forms it unless options say otherwise:
#	    -idct libjpeg|reference   the library's accurate integer inverse DCT
#	                              (default) or the core's reference one
#	    -upsample smooth|replicate  chroma upsampling: the library's
#	                              triangle filter where it uses one (default),
#	                              or repeated samples (its -nosmooth output)
#	Colour is converted with the library's fixed-point YCbCr to RGB.
proc jpeg_common::picture {d args} {
    set options [dict merge {-idct libjpeg -upsample smooth} $args]
    dict for {option value} $options {
        set allowed [dict get {-idct {libjpeg reference} -upsample {smooth replicate}} $option]
        if {$value ni $allowed} {
            error "bad value \"$value\" for $option: must be [join $allowed { or }]"
        }
    }
    set toByte [dict get {libjpeg sc_i_to_byte_islow reference sc_i_to_byte} [dict get $options -idct]]
    set hdr [dict get $d hdr]
    set width [jpeg_hdr_get_width $hdr]
    set height [jpeg_hdr_get_height $hdr]
    set n [jpeg_hdr_get_num_of_components $hdr]
    if {$n == 2} { error "two-component pictures are not written" }
    set maxW [jpeg_hdr_get_max_block_width $hdr]
    set maxH [jpeg_hdr_get_max_block_height $hdr]
    set made {}
    try {
        set planes {}
        set c 0
        foreach sc [dict get $d planes] {
            if {$sc eq ""} { error "component $c has no scan" }
            set img [byte_new [expr {8 * [sc_get_width $sc]}] [expr {8 * [sc_get_height $sc]}]]
            lappend made [list byte_free $img]
            $toByte $sc $img
            set h [jpeg_hdr_get_block_width $hdr $c]
            set v [jpeg_hdr_get_block_height $hdr $c]
            if {$maxW % $h || $maxH % $v} {
                error "component $c: sampling $h x $v does not divide $maxW x $maxH"
            }
            if {$h != $maxW || $v != $maxH} {
                # The component's own samples, then up to the picture's size.
                set full [byte_new $width $height]
                lappend made [list byte_free $full]
                ycc_upsample $img [expr {($width * $h + $maxW - 1) / $maxW}] \
                    [expr {($height * $v + $maxH - 1) / $maxH}] \
                    [expr {$maxW / $h}] [expr {$maxH / $v}] [dict get $options -upsample] $full
                set img $full
            }
            lappend planes $img
            incr c
        }
        if {$n == 1} {
            return "P5\n$width $height\n255\n[plane_bytes [lindex $planes 0] $width $height]"
        }
        set rgb {}
        foreach colour {r g b} {
            set img [byte_new $width $height]
            lappend made [list byte_free $img]
            lappend rgb $img
        }
        set clips {}
        foreach img $planes {
            set clip [byte_clip $img 0 0 $width $height]
            lappend made [list byte_free $clip]
            lappend clips $clip
        }
        ycc_to_rgb {*}$clips {*}$rgb
        set bs [bitstream_new [expr {max(1, 3 * $width * $height)}]]
        lappend made [list bitstream_free $bs]
        set bp [bitparser_new]
        lappend made [list bitparser_free $bp]
        bitparser_wrap $bp $bs
        ppm_encode {*}$rgb $bp
        return "P6\n$width $height\n255\n[stream_bytes $bs]"
    } finally {
        foreach cmd [lreverse $made] { {*}$cmd }
    }
}

# jpeg_common::plane_bytes --
#	The samples of a byte image cropped to width x height, row by row.
proc jpeg_common::plane_bytes {img width height} {
    set clip [byte_clip $img 0 0 $width $height]
    set copy [byte_new $width $height]
    byte_copy $clip $copy
    set bs [byte_cast_to_bitstream $copy]
    try {
        return [stream_bytes $bs]
    } finally {
        bitstream_free $bs
        byte_free $copy
        byte_free $clip
    }
}

# jpeg_common::pnm_from_images --
#	A binary PGM or PPM of width x height from the component images (Y, or
#	Y, Cb, Cr) and each one's subsampling {sx sy}. Three components in one
#	of the layouts 4:4:4, 4:2:2, 4:2:0 and 4:1:1 that cover the picture are
#	converted by the colour package's commands; any other picture goes
#	through pnm_bytes.
proc jpeg_common::pnm_from_images {width height images subs} {
    set layouts {{1 1} 444 {2 1} 422 {2 2} 420 {4 1} 411}
    lassign $images y cb cr
    if {[llength $images] == 3 && [lindex $subs 0] eq {1 1} && [lindex $subs 1] eq [lindex $subs 2]
        && [dict exists $layouts [lindex $subs 1]]} {
        lassign [lindex $subs 1] sx sy
        # The whole groups the conversion fills must cover the picture.
        set cw [expr {min([byte_get_width $cb], [byte_get_width $cr])}]
        set ch [expr {min([byte_get_height $cb], [byte_get_height $cr])}]
        if {min([byte_get_width $y] / $sx, $cw) * $sx >= $width &&
            min([byte_get_height $y] / $sy, $ch) * $sy >= $height} {
            return [rgb_ppm_bytes $width $height $y $cb $cr [dict get $layouts [lindex $subs 1]]]
        }
    }
    set planes {}
    foreach img $images sub $subs {
        set w [byte_get_width $img]
        lappend planes [list [plane_bytes $img $w [byte_get_height $img]] $w $sub]
    }
    return [pnm_bytes $width $height $planes]
}

# jpeg_common::rgb_ppm_bytes --
#	A binary PPM of the top-left width x height of Y, Cb and Cr images in
#	the chroma layout (444, 422, 420 or 411), converted with yuv_to_rgb_*.
proc jpeg_common::rgb_ppm_bytes {width height y cb cr layout} {
    set made {}
    try {
        set rgb {}
        set clips {}
        foreach c {r g b} {
            set img [byte_new [byte_get_width $y] [byte_get_height $y]]
            lappend made [list byte_free $img]
            lappend rgb $img
        }
        yuv_to_rgb_$layout $y $cb $cr {*}$rgb
        foreach img $rgb {
            set clip [byte_clip $img 0 0 $width $height]
            lappend made [list byte_free $clip]
            lappend clips $clip
        }
        set bs [bitstream_new [expr {max(1, 3 * $width * $height)}]]
        lappend made [list bitstream_free $bs]
        set bp [bitparser_new]
        lappend made [list bitparser_free $bp]
        bitparser_wrap $bp $bs
        ppm_encode {*}$clips $bp
        return "P6\n$width $height\n255\n[stream_bytes $bs]"
    } finally {
        foreach cmd [lreverse $made] { {*}$cmd }
    }
}

# jpeg_common::pnm_bytes --
#	A binary PGM (one plane) or PPM (Y, Cb, Cr planes: the chroma planes
#	are repeated to the luma size and converted to RGB with the JFIF
#	equations) of width x height from planes given as byte strings, each
#	with its own width in samples and its subsampling {sx sy}.
proc jpeg_common::pnm_bytes {width height planes} {
    if {[llength $planes] == 1} {
        lassign [lindex $planes 0] bytes stride
        set out ""
        for {set y 0} {$y < $height} {incr y} {
            append out [string range $bytes [expr {$y * $stride}] [expr {$y * $stride + $width - 1}]]
        }
        return "P5\n$width $height\n255\n$out"
    }
    lassign $planes yp cbp crp
    lassign $yp yBytes yStride
    lassign $cbp cbBytes cbStride cbSub
    lassign $crp crBytes crStride crSub
    binary scan $yBytes cu* Y
    binary scan $cbBytes cu* Cb
    binary scan $crBytes cu* Cr
    lassign $cbSub sx sy
    lassign $crSub tx ty
    set rgb {}
    for {set y 0} {$y < $height} {incr y} {
        set yRow [expr {$y * $yStride}]
        set cbRow [expr {($y / $sy) * $cbStride}]
        set crRow [expr {($y / $ty) * $crStride}]
        for {set x 0} {$x < $width} {incr x} {
            set l [lindex $Y [expr {$yRow + $x}]]
            set b [expr {[lindex $Cb [expr {$cbRow + $x / $sx}]] - 128}]
            set r [expr {[lindex $Cr [expr {$crRow + $x / $tx}]] - 128}]
            # Fixed point with 16 fraction bits, rounded.
            lappend rgb [expr {min(255, max(0, $l + ((91881 * $r + 32768) >> 16)))}] \
                [expr {min(255, max(0, $l + ((-22554 * $b - 46802 * $r + 32768) >> 16)))}] \
                [expr {min(255, max(0, $l + ((116130 * $b + 32768) >> 16)))}]
        }
    }
    return "P6\n$width $height\n255\n[binary format cu* $rgb]"
}

# jpeg_common::write_bytes --
#	Writes a byte string to the file at path.
proc jpeg_common::write_bytes {path bytes} {
    set ch [open $path wb]
    puts -nonewline $ch $bytes
    close $ch
}

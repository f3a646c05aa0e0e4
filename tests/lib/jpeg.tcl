# Helpers of the JPEG tests: streams from and to byte strings, marker
# segments, and a whole-file decode and encode on the package's commands.

# A stream holding exactly the given bytes.
proc jt_stream {bytes} {
    set bs [bitstream_new [string length $bytes]]
    if {[string length $bytes]} {
        set path [file join [::tcltest::temporaryDirectory] jt_stream[pid].bin]
        set f [open $path wb]
        puts -nonewline $f $bytes
        close $f
        set f [open $path rb]
        bitstream_channel_read $bs $f 0
        close $f
        file delete $path
    }
    return $bs
}

# The data bytes of a stream.
proc jt_stream_bytes {bs} {
    set path [file join [::tcltest::temporaryDirectory] jpeg_stream_out[pid].bin]
    set f [open $path wb]
    bitstream_channel_write $bs $f 0
    close $f
    set bytes [kiv_read_file $path]
    file delete $path
    return $bytes
}

# A parser on a stream.
proc jt_parser {bs} {
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    return $bp
}

# One marker segment: 0xFF, the marker, the length, the payload.
proc jt_segment {marker payload} {
    binary format ccSa* 0xFF $marker [expr {[string length $payload] + 2}] $payload
}

# The bytes as a list of hexadecimal pairs (for readable comparisons).
proc jt_hex {bytes} {
    binary scan $bytes H* h
    regexp -all -inline .. $h
}

# Decodes a whole file given as bytes: a dict with hdr, the list of scans
# (each {scanHdr images}), bytes (the data) and end (position of EOI).
# Objects are made with the package's commands; jt_free_decoded frees them.
proc jt_decode_bytes {bytes} {
    set bs [jt_stream $bytes]
    set bp [jt_parser $bs]
    set hdr [jpeg_hdr_new]
    set result [dict create hdr $hdr bs $bs bp $bp scans {} bytes $bytes]
    jpeg_hdr_parse $bp $hdr
    set maxW [jpeg_hdr_get_max_block_width $hdr]
    set maxH [jpeg_hdr_get_max_block_height $hdr]
    set width [jpeg_hdr_get_width $hdr]
    set height [jpeg_hdr_get_height $hdr]
    while {1} {
        set at [bitparser_tell $bp]
        if {[string range $bytes $at [expr {$at + 1}]] eq "\xff\xd9"} {
            dict set result end $at
            return $result
        }
        set shd [jpeg_scan_hdr_new]
        jpeg_scan_hdr_parse $bp $hdr $shd
        set n [jpeg_scan_hdr_get_num_of_components $shd]
        set images {}
        for {set i 0} {$i < $n} {incr i} {
            set c [jpeg_scan_hdr_get_scan_id $shd $i]
            set h [jpeg_hdr_get_block_width $hdr $c]
            set v [jpeg_hdr_get_block_height $hdr $c]
            if {$n == 1} {
                set w [expr {((($width * $h + $maxW - 1) / $maxW) + 7) / 8}]
                set ht [expr {((($height * $v + $maxH - 1) / $maxH) + 7) / 8}]
            } else {
                set w [expr {($width + 8 * $maxW - 1) / (8 * $maxW) * $h}]
                set ht [expr {($height + 8 * $maxH - 1) / (8 * $maxH) * $v}]
            }
            lappend images [sc_new $w $ht]
        }
        jpeg_scan_parse $bp $hdr $shd {*}$images
        dict lappend result scans [list $shd $images]
    }
}

proc jt_free_decoded {d} {
    foreach scan [dict get $d scans] {
        jpeg_scan_hdr_free [lindex $scan 0]
        foreach sc [lindex $scan 1] { sc_free $sc }
    }
    jpeg_hdr_free [dict get $d hdr]
    bitparser_free [dict get $d bp]
    bitstream_free [dict get $d bs]
}

# The samples of an ScImage through the inverse DCT, as a byte string
# (width * 8 by height * 8). The image is copied first: the transform
# sanitises its input in place.
proc jt_pixels {sc} {
    set w [sc_get_width $sc]
    set h [sc_get_height $sc]
    set copy [sc_new $w $h]
    sc_copy $sc $copy
    set img [byte_new [expr {$w * 8}] [expr {$h * 8}]]
    sc_i_to_byte $copy $img
    set bs [byte_cast_to_bitstream $img]
    set bytes [jt_stream_bytes $bs]
    bitstream_free $bs
    byte_free $img
    sc_free $copy
    return $bytes
}

# A header and scan header for encoding one interleaved scan of n
# components with the given sampling (a list of {h v} per component), the
# example tables (table 0 and Huffman pair 0 for the first component, 1 for
# the others) and a restart interval. Answers {hdr scanHdr huffTable}.
proc jt_encoding_headers {width height sampling {restart 0}} {
    set n [llength $sampling]
    set hdr [jpeg_hdr_new]
    jpeg_hdr_set_width $hdr $width
    jpeg_hdr_set_height $hdr $height
    jpeg_hdr_set_precision $hdr 8
    jpeg_hdr_set_num_of_components $hdr $n
    jpeg_hdr_set_block_widths $hdr [lmap s $sampling {lindex $s 0}]
    jpeg_hdr_set_block_heights $hdr [lmap s $sampling {lindex $s 1}]
    set ids [lrange {0 1 1} 0 [expr {$n - 1}]]
    jpeg_hdr_set_qt_ids $hdr $ids
    jpeg_hdr_set_restart_interval $hdr $restart
    jpeg_hdr_std_qt_init $hdr
    jpeg_hdr_std_ht_init $hdr
    set shd [jpeg_scan_hdr_new]
    jpeg_scan_hdr_set_num_of_components $shd $n
    jpeg_scan_hdr_set_scan_ids $shd [lrange {0 1 2} 0 [expr {$n - 1}]]
    jpeg_scan_hdr_set_dc_ids $shd $ids
    jpeg_scan_hdr_set_ac_ids $shd $ids
    set table [jpeg_huff_table_new $n]
    jpeg_huff_table_init $hdr $shd $table
    return [list $hdr $shd $table]
}

# Writes a whole file: SOI, tables, frame, scan header, the scan coded by
# the script `scan` (run with the variable bp set to the parser), EOI.
# Answers the bytes.
proc jt_write_file {hdr shd scan} {
    set bs [bitstream_new 1000000]
    set bp [jt_parser $bs]
    jpeg_start_code_encode $bp
    jpeg_hdr_qt_encode $hdr $bp
    jpeg_hdr_encode $hdr 1 $bp
    jpeg_hdr_ht_encode $hdr $bp
    jpeg_scan_hdr_encode $hdr $shd $bp
    uplevel 1 [list set bp $bp]
    uplevel 1 $scan
    jpeg_end_code_encode $bp
    set bytes [jt_stream_bytes $bs]
    bitparser_free $bp
    bitstream_free $bs
    return $bytes
}

proc jt_free_headers {objects} {
    lassign $objects hdr shd table
    jpeg_hdr_free $hdr
    jpeg_scan_hdr_free $shd
    jpeg_huff_table_free $table
}

# Runs a peer tool on bytes written to a temporary file; answers its exit
# status and standard error.
proc jt_peer {bytes args} {
    set path [file join [::tcltest::temporaryDirectory] jt_peer[pid].jpg]
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    set status [catch {exec {*}[string map [list @ $path] $args] 2>@1} out]
    file delete $path
    return [list $status $out]
}

# Helpers of the JPEG tests: streams from and to byte strings, marker
# segments, and a whole-file decode and encode on the package's commands.

# A stream holding exactly the given bytes.
proc jt_stream {bytes} {
    set bs [bitstream_new [string length $bytes]]
    if {[string length $bytes]} {
        set path [file join [::tcltest::temporaryDirectory] jt_stream.bin]
        set f [open $path wb]
        puts -nonewline $f $bytes
        close $f
        set f [open $path rb]
        bitstream_channel_read $bs $f 0
        close $f
    }
    return $bs
}

# The data bytes of a stream.
proc jt_stream_bytes {bs} {
    set path [file join [::tcltest::temporaryDirectory] jpeg_stream_out.bin]
    set f [open $path wb]
    bitstream_channel_write $bs $f 0
    close $f
    return [kiv_read_file $path]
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

# Helpers of the MPEG video header tests: streams made from byte strings,
# their bytes read back, a walk over every header of a file, and an
# independent start-code scan.
package require KivMpeg

set ::mpegTmp [file join [::tcltest::temporaryDirectory] mpeghdr-[pid].bin]

# A stream holding bytes, with room spare bytes of capacity after them, and
# a parser wrapped on it: {stream parser}.
proc mpeg_stream {bytes {room 0}} {
    set f [open $::mpegTmp wb]
    puts -nonewline $f $bytes
    close $f
    set bs [bitstream_new [expr {[string length $bytes] + $room}]]
    set f [open $::mpegTmp rb]
    bitstream_channel_read_segment $bs $f 0 [string length $bytes]
    close $f
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    return [list $bs $bp]
}

# An empty stream of size bytes and a writer on it: {stream parser}.
proc mpeg_writer {size} {
    set bs [bitstream_new $size]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    return [list $bs $bp]
}

# The data bytes of a stream.
proc mpeg_bytes {bs} {
    set f [open $::mpegTmp wb]
    bitstream_channel_write $bs $f 0
    close $f
    return [kiv_read_file $::mpegTmp]
}

proc mpeg_free {args} {
    foreach pair $args {
        lassign $pair bs bp
        bitparser_free $bp
        bitstream_free $bs
    }
}

# Offsets of every start code of a byte string, found by regexp (codes need
# all four bytes; the search restarts after each code, as the scanner does).
proc mpeg_scan_codes {bytes} {
    set out {}
    set n [string length $bytes]
    set i 0
    while {[set j [string first "\x00\x00\x01" $bytes $i]] >= 0 && $j + 4 <= $n} {
        binary scan [string index $bytes [expr {$j + 3}]] cu code
        lappend out $j [expr {0x100 | $code}]
        set i [expr {$j + 4}]
    }
    return $out
}

# The headers.tsv reference of a corpus stream: a list of {kind offset fields-dict}.
proc mpeg_reference {tsv} {
    set out {}
    foreach line [split [string trim [kiv_read_file $tsv]] \n] {
        set cols [split $line \t]
        set d {}
        foreach kv [split [join [lrange $cols 2 end] " "] " "] {
            if {$kv eq ""} continue
            set k [string range $kv 0 [expr {[string first = $kv] - 1}]]
            dict set d $k [string range $kv [expr {[string first = $kv] + 1}] end]
        }
        lappend out [list [lindex $cols 0] [lindex $cols 1] $d]
    }
    return $out
}

# Walks every header of a parsed stream with Parse and answers a list of
# {kind offset fields-dict advanced} in the field names of headers.tsv;
# slices are passed over with the picture Skip's scan (start codes only).
proc mpeg_walk {bp} {
    set seq [mpeg_seq_hdr_new]
    set gop [mpeg_gop_hdr_new]
    set pic [mpeg_pic_hdr_new]
    set out {}
    while 1 {
        set at [bitparser_tell $bp]
        switch -- [mpeg_get_curr_start_code $bp] {
            seq-start-code {
                set n [mpeg_seq_hdr_parse $bp $seq]
                set d [dict create width [mpeg_seq_hdr_get_width $seq] \
                    height [mpeg_seq_hdr_get_height $seq] \
                    pic_rate [mpeg_seq_hdr_get_pic_rate $seq] \
                    aspect_ratio [mpeg_seq_hdr_get_aspect_ratio $seq] \
                    bit_rate [mpeg_seq_hdr_get_bit_rate $seq] \
                    buffer_size [mpeg_seq_hdr_get_buffer_size $seq] \
                    intra_matrix [mpeg_seq_hdr_get_iqt $seq] \
                    non_intra_matrix [mpeg_seq_hdr_get_niqt $seq]]
                lappend out [list seq $at $d $n]
            }
            gop-start-code {
                set n [mpeg_gop_hdr_parse $bp $gop]
                lappend out [list gop $at [dict create closed_gop [mpeg_gop_hdr_get_closed_gop $gop] \
                    broken_link [mpeg_gop_hdr_get_broken_link $gop]] $n]
            }
            pic-start-code {
                set n [mpeg_pic_hdr_parse $bp $pic]
                lappend out [list pic $at [dict create type [mpeg_pic_hdr_get_type $pic] \
                    temporal_reference [mpeg_pic_hdr_get_temporal_ref $pic]] $n]
                # Pass over the slices to the next header.
                if {[mpeg_any_hdr_find $bp] < 0} break
            }
            seq-end-code { lappend out [list end $at {} 4]; break }
            default { break }
        }
    }
    mpeg_seq_hdr_free $seq
    mpeg_gop_hdr_free $gop
    mpeg_pic_hdr_free $pic
    return $out
}

# Helpers of the MPEG picture-decoding tests: whole-stream decodes through
# the decoder tool into byte strings, comparisons with yuv references that
# tell where a picture first differs, streams made from bit strings, and
# the peer's decode.
package require KivMpeg
source [file join $::kivRoot examples mpeg_decode.tcl]

set ::mpegpicTmp [file join [::tcltest::temporaryDirectory] mpegpic-[pid]]

# The bytes of one picture as the decoder tool writes them (cropped planes).
proc mpegpic_picture_bytes {y u v width height} {
    set ch [file tempfile tmp]
    fconfigure $ch -translation binary
    set cw [expr {($width + 1) / 2}]
    set chh [expr {($height + 1) / 2}]
    mpeg_decode::write_plane $ch $y $width $height
    mpeg_decode::write_plane $ch $u $cw $chh
    mpeg_decode::write_plane $ch $v $cw $chh
    seek $ch 0
    set data [read $ch]
    close $ch
    file delete $tmp
    return $data
}

# Decodes a whole file: {pictures errorcode message}, pictures being the
# display-order pictures written before the decode ended, errorcode empty
# when it ended without an error.
proc mpegpic_decode {path} {
    set ::mpegpicPictures {}
    set code [catch {
        mpeg_decode::decode $path {
            lappend ::mpegpicPictures [mpegpic_picture_bytes $y $u $v $width $height]
        }
    } msg opts]
    set ec [expr {$code ? [dict get $opts -errorcode] : ""}]
    return [list $::mpegpicPictures $ec $msg]
}

# The pictures of a raw yuv420p file of the given size.
proc mpegpic_split_yuv {data width height} {
    set size [expr {$width * $height + 2 * (($width + 1) / 2) * (($height + 1) / 2)}]
    set out {}
    for {set at 0} {$at + $size <= [string length $data]} {incr at $size} {
        lappend out [string range $data $at [expr {$at + $size - 1}]]
    }
    return $out
}

# Empty when two pictures are identical, else a description: PSNR over the
# picture and the plane, row and column of the first differing sample.
proc mpegpic_difference {ours ref width height} {
    if {$ours eq $ref} { return "" }
    if {[string length $ours] != [string length $ref]} {
        return "sizes [string length $ours] and [string length $ref]"
    }
    binary scan $ours cu* a
    binary scan $ref cu* b
    set sum 0
    set first -1
    set i 0
    foreach p $a q $b {
        if {$p != $q} {
            set d [expr {$p - $q}]
            incr sum [expr {$d * $d}]
            if {$first < 0} { set first $i }
        }
        incr i
    }
    set psnr [expr {10 * log10(255.0 * 255 * [llength $a] / $sum)}]
    set ysize [expr {$width * $height}]
    set cw [expr {($width + 1) / 2}]
    set csize [expr {$cw * (($height + 1) / 2)}]
    if {$first < $ysize} {
        set where "Y row [expr {$first / $width}] column [expr {$first % $width}]"
    } else {
        set k [expr {$first - $ysize}]
        set plane [expr {$k < $csize ? "Cb" : "Cr"}]
        set k [expr {$k % $csize}]
        set where "$plane row [expr {$k / $cw}] column [expr {$k % $cw}]"
    }
    return [format "PSNR %.2f dB, first difference at %s" $psnr $where]
}

# The largest absolute sample difference of two pictures of equal size.
proc mpegpic_max_difference {ours ref} {
    binary scan $ours cu* a
    binary scan $ref cu* b
    set m 0
    foreach p $a q $b {
        set d [expr {abs($p - $q)}]
        if {$d > $m} { set m $d }
    }
    return $m
}

# Picture width and height from the first sequence header of a file.
proc mpegpic_size {path} {
    lassign [mpeg_stream_of [kiv_read_file $path]] bs bp
    set seq [mpeg_seq_hdr_new]
    mpeg_seq_hdr_find $bp
    mpeg_seq_hdr_parse $bp $seq
    set size [list [mpeg_seq_hdr_get_width $seq] [mpeg_seq_hdr_get_height $seq]]
    mpeg_seq_hdr_free $seq
    bitparser_free $bp
    bitstream_free $bs
    return $size
}

# A stream holding bytes exactly (capacity = length) and a parser on it.
proc mpeg_stream_of {bytes} {
    set path $::mpegpicTmp.in
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    set n [string length $bytes]
    set bs [bitstream_new [expr {max($n, 1)}]]
    set f [open $path rb]
    if {$n} { bitstream_channel_read_segment $bs $f 0 $n }
    close $f
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    return [list $bs $bp]
}

# Writes bytes to a temporary file and answers its path.
proc mpegpic_file {bytes {suffix .m1v}} {
    set path $::mpegpicTmp$suffix
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    return $path
}

# The peer's decode of a file: every picture in display order.
proc mpegpic_peer_decode {path} {
    set out $::mpegpicTmp.peer.yuv
    exec ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -idct int -i $path \
        -fps_mode passthrough -f rawvideo -pix_fmt yuv420p $out
    return [kiv_read_file $out]
}

# The samples of a byte image as a byte string.
proc mpegpic_plane_bytes {img} {
    set ch [file tempfile tmp]
    fconfigure $ch -translation binary
    mpeg_decode::write_plane $ch $img [byte_get_width $img] [byte_get_height $img]
    seek $ch 0
    set data [read $ch]
    close $ch
    file delete $tmp
    return $data
}

# mp2_edit.tcl --
#
#	Edits a Layer II file in the coded domain, frame by frame, with no
#	PCM round trip: a gain change in 2 dB steps by moving every scale
#	factor index (one index is 2^(1/3), 2.007 dB), a channel swap, or a
#	fold to one channel (keeping the left or the right channel). Frames
#	are written back with the frame writer and keep their length, so the
#	bit rate and timing are those of the input.
#
#	Usage:
#	    kivsh examples/mp2_edit.tcl ?-gain DB? ?-swap? ?-mono left|right? ?-quiet? input.mp2 output.mp2
#	Options:
#	    -gain DB        gain in dB, a multiple of 2 (positive louder); indexes
#	                    are clamped to the table, which is reported
#	    -swap           exchange the left and right channels
#	    -mono CHANNEL   write single-channel frames of the left or right channel
#	    -quiet          no progress line (it is shown only when stderr is a terminal)
#
#	Frames whose check word would no longer match (after -swap or -mono)
#	are written without one and padded by its two bytes.

source [file join [file dirname [info script]] mpa_lib.tcl]

namespace eval mp2_edit {
    variable usage "usage: mp2_edit.tcl ?-gain DB? ?-swap? ?-mono left|right? ?-quiet? input.mp2 output.mp2\n\
  Changes gain (2 dB steps), swaps channels or folds to one channel, in the coded domain."
}

# mp2_edit::header_record --
#	A header record parsed from the four header bytes word (an integer),
#	cached by word in the array headers.
proc mp2_edit::header_record {word} {
    variable headers
    if {[info exists headers($word)]} { return $headers($word) }
    set bs [bytes_stream [binary format I $word]\0\0]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set h [mpeg_audio_hdr_new]
    mpeg_audio_hdr_parse $bp $h
    bitparser_free $bp
    bitstream_free $bs
    set headers($word) $h
    return $h
}

# mp2_edit::bytes_stream --
#	A new BitStream holding the bytes of a Tcl byte string.
proc mp2_edit::bytes_stream {data} {
    set bs [bitstream_new [string length $data]]
    set f [file tempfile tmp]
    fconfigure $f -translation binary
    puts -nonewline $f $data
    flush $f
    seek $f 0
    bitstream_channel_read_segment $bs $f 0 [string length $data]
    close $f
    file delete $tmp
    return $bs
}

proc mp2_edit::run {argv} {
    variable usage
    set gain 0; set swap 0; set mono ""; set quiet 0
    set files {}
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set a [lindex $argv $i]
        switch -- $a {
            -h - --help { puts $usage; return 0 }
            -gain {
                set gain [lindex $argv [incr i]]
                if {![string is integer -strict $gain] || $gain % 2} {
                    return [mpa::fail mp2_edit "" "-gain needs a whole number of 2 dB steps"]
                }
            }
            -swap { set swap 1 }
            -mono {
                set mono [lindex $argv [incr i]]
                if {$mono ni {left right}} { return [mpa::fail mp2_edit "" "-mono needs left or right"] }
            }
            -quiet { set quiet 1 }
            default {
                if {[string match -?* $a]} { return [mpa::fail mp2_edit "" "unknown option $a"] }
                lappend files $a
            }
        }
    }
    if {[llength $files] != 2} { puts stderr $usage; return 1 }
    lassign $files input output
    if {![file isfile $input] || ![file readable $input]} { return [mpa::fail mp2_edit $input "cannot read the file"] }
    set f [open $input rb]
    set bytes [read $f]
    close $f
    if {[catch {bitstream_mmap_read_new $input} bs]} { return [mpa::fail mp2_edit $input "cannot map the file (empty?)"] }
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set size [string length $bytes]
    set obs [bitstream_new [expr {$size + 4096}]]
    set obp [bitparser_new]
    bitparser_wrap $obp $obs
    set zeros [bytes_stream [string repeat \0 2048]]
    set hdr [mpeg_audio_hdr_new]
    set l [mpeg_audio_l2_new]
    set r [mpeg_audio_l2_new]
    set status 0
    set clamped 0
    set frames 0
    set showProgress [expr {!$quiet && [mpa::is_tty]}]
    try {
        set steps [expr {-$gain / 2}]
        set next [mpeg_audio_hdr_find $bp]
        if {$next < 0} { return [mpa::fail mp2_edit $input "no MPEG audio frame header found"] }
        while {$next >= 0} {
            set start [bitparser_tell $bp]
            if {[catch {mpeg_audio_hdr_parse $bp $hdr} msg]} {
                set status [mpa::fail mp2_edit $input "frame [expr {$frames + 1}]: $msg"]
                break
            }
            if {[mpeg_audio_hdr_get_layer $hdr] != 2} {
                set status [mpa::fail mp2_edit $input "frame [expr {$frames + 1}] is not Layer II"]
                break
            }
            set stereo [expr {[mpeg_audio_hdr_get_mode $hdr] ne "single channel"}]
            if {[catch {
                if {$stereo} { mpeg_audio_l2_stereo_parse $bp $hdr $l $r } else { mpeg_audio_l2_mono_parse $bp $hdr $l }
            } msg]} {
                set status [mpa::fail mp2_edit $input "frame [expr {$frames + 1}]: $msg"]
                break
            }
            set origDataEnd [bitparser_tell $bp]
            set next [mpeg_audio_hdr_find $bp]
            set end [expr {$next < 0 ? $size : [bitparser_tell $bp]}]
            # The new header: single channel, or without its check word when the data change under it.
            binary scan [string range $bytes $start [expr {$start + 3}]] Iu word
            set crc [expr {!($word & 0x10000)}]
            set out $word
            if {$mono ne "" && $stereo} { set out [expr {($out & ~0xF0) | 0xC0}] }
            if {$crc && ($swap || ($mono ne "" && $stereo))} { set out [expr {$out | 0x10000}] }
            set ohdr [header_record $out]
            set outStart [bitparser_tell $obp]
            if {$out == $word && $crc} {
                # Same header and check word: copy them (the record from the cache has no crc).
                bitstream_dump $bs $start $obs [bitparser_tell $obp] 6
                bitparser_seek $obp [expr {[bitparser_tell $obp] + 6}]
            } else {
                mpeg_audio_hdr_encode $ohdr $obp
            }
            if {$steps} {
                incr clamped [mpeg_audio_l2_shift_scale_factors $l $steps]
                if {$stereo} { incr clamped [mpeg_audio_l2_shift_scale_factors $r $steps] }
            }
            if {!$stereo} {
                mpeg_audio_l2_mono_encode $l $ohdr $obp
            } elseif {$mono eq "left"} {
                mpeg_audio_l2_mono_encode $l $ohdr $obp
            } elseif {$mono eq "right"} {
                mpeg_audio_l2_mono_encode $r $ohdr $obp
            } elseif {$swap} {
                mpeg_audio_l2_stereo_encode $r $l $ohdr $obp
            } else {
                mpeg_audio_l2_stereo_encode $l $r $ohdr $obp
            }
            # The frame keeps its length: its ancillary bytes copied when the
            # audio data kept their size, zero bytes otherwise.
            set dataEnd [bitparser_tell $obp]
            set frameEnd [expr {$outStart + $end - $start}]
            if {$dataEnd - $outStart == $origDataEnd - $start} {
                bitstream_dump $bs $origDataEnd $obs $dataEnd [expr {$end - $origDataEnd}]
            } else {
                bitstream_dump $zeros 0 $obs $dataEnd [expr {$frameEnd - $dataEnd}]
            }
            bitparser_seek $obp $frameEnd
            incr frames
            if {$showProgress && $frames % 64 == 0} {
                puts -nonewline stderr [format "\rmp2_edit: %3d%%" [expr {100 * $end / max($size, 1)}]]
            }
        }
        if {$showProgress} { puts -nonewline stderr "\n" }
        if {[catch {open $output wb} of]} { return [mpa::fail mp2_edit $output "cannot open for writing"] }
        fconfigure $of -translation binary
        set n [bitparser_tell $obp]
        bitstream_channel_write_segment $obs $of 0 $n
        close $of
        if {$clamped} { puts stderr "mp2_edit: $input: $clamped scale factors clamped at the table's end" }
    } finally {
        foreach h [array names mp2_edit::headers] { mpeg_audio_hdr_free $mp2_edit::headers($h) }
        array unset mp2_edit::headers
        mpeg_audio_l2_free $l; mpeg_audio_l2_free $r; mpeg_audio_hdr_free $hdr
        bitparser_free $obp; bitstream_free $obs; bitstream_free $zeros
        bitparser_free $bp; bitstream_mmap_read_free $bs
    }
    return $status
}

if {[info exists argv0] && [file normalize $argv0] eq [file normalize [info script]]} {
    exit [mp2_edit::run $argv]
}

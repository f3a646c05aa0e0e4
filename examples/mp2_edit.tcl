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
#	("-" is standard input or output)
#	Options:
#	    -gain DB        gain in dB, a multiple of 2 (positive louder); indexes
#	                    are clamped to the table, which is reported
#	    -swap           exchange the left and right channels
#	    -mono CHANNEL   write single-channel frames of the left or right channel
#	    -quiet          no progress line (it is shown only when stderr is a terminal)
#
#	Frames whose check word would no longer match (after -swap or -mono)
#	are written without one and padded by its two bytes.

source [file join [file dirname [info script]] tool.tcl]
source [file join [file dirname [info script]] mpa_lib.tcl]

namespace eval mp2_edit {
    variable headers
}

# mp2_edit::header_record --
#	A header record parsed from the four header bytes word (an integer),
#	cached by word in the array headers (freed by run).
proc mp2_edit::header_record {word} {
    variable headers
    if {[info exists headers($word)]} { return $headers($word) }
    set bs [bitstream_new 8]
    bitstream_put_bytes $bs 0 [binary format Iu $word]\0\0
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set h [mpeg_audio_hdr_new]
    mpeg_audio_hdr_parse $bp $h
    bitparser_free $bp
    bitstream_free $bs
    set headers($word) $h
    return $h
}

# mp2_edit::run --
#	The tool: opts holds -gain -swap -mono -quiet.
proc mp2_edit::run {opts input output} {
    variable headers
    set gain [tool::integer -gain [dict get $opts -gain] -400 400]
    if {$gain % 2} { tool::fail -gain "needs a whole number of 2 dB steps" }
    set swap [dict get $opts -swap]
    set mono [dict get $opts -mono]
    if {$mono ni {"" left right}} { tool::fail -mono "needs left or right" }
    if {[dict get $opts -quiet]} { set tool::showProgress 0 }
    set bs [tool::read_stream $input]
    set size [bitstream_bytes_left $bs 0]
    set bp [bitparser_new]
    set obs [bitstream_new [expr {$size + 4096}]]
    set obp [bitparser_new]
    set hdr [mpeg_audio_hdr_new]
    set l [mpeg_audio_l2_new]
    set r [mpeg_audio_l2_new]
    set clamped 0
    set frames 0
    try {
        bitparser_wrap $bp $bs
        bitparser_wrap $obp $obs
        set steps [expr {-$gain / 2}]
        set next [mpeg_audio_hdr_find $bp]
        if {$next < 0} { tool::fail $input "no MPEG audio frame header found" }
        set tool::current $input
        while {$next >= 0} {
            set start [bitparser_tell $bp]
            set frame "frame [expr {$frames + 1}]"
            if {[catch {mpeg_audio_hdr_parse $bp $hdr} msg]} { tool::fail $input "$frame: [regsub {^\S+: } $msg {}]" }
            if {[mpeg_audio_hdr_get_layer $hdr] != 2} { tool::fail $input "$frame is not Layer II" }
            set stereo [expr {[mpeg_audio_hdr_get_mode $hdr] ne "single channel"}]
            if {[catch {
                if {$stereo} { mpeg_audio_l2_stereo_parse $bp $hdr $l $r } else { mpeg_audio_l2_mono_parse $bp $hdr $l }
            } msg]} {
                tool::fail $input "$frame: [regsub {^\S+: } $msg {}]"
            }
            set origDataEnd [bitparser_tell $bp]
            set next [mpeg_audio_hdr_find $bp]
            set end [expr {$next < 0 ? $size : [bitparser_tell $bp]}]
            # The new header: single channel, or without its check word when the data change under it.
            binary scan [bitstream_get_bytes $bs $start 4] Iu word
            set crc [expr {!($word & 0x10000)}]
            set out $word
            if {$mono ne "" && $stereo} { set out [expr {($out & ~0xF0) | 0xC0}] }
            if {$crc && ($swap || ($mono ne "" && $stereo))} { set out [expr {$out | 0x10000}] }
            set ohdr [header_record $out]
            set outStart [bitparser_tell $obp]
            if {$out == $word && $crc} {
                # Same header and check word (the CRC does not cover scale factors): copied.
                bitstream_dump $bs $start $obs $outStart 6
                bitparser_seek $obp [expr {$outStart + 6}]
            } else {
                mpeg_audio_hdr_encode $ohdr $obp
            }
            if {$steps} {
                incr clamped [mpeg_audio_l2_shift_scale_factors $l $steps]
                if {$stereo} { incr clamped [mpeg_audio_l2_shift_scale_factors $r $steps] }
            }
            if {!$stereo || $mono eq "left"} {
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
                bitstream_put_bytes $obs $dataEnd [string repeat \0 [expr {$frameEnd - $dataEnd}]]
            }
            bitparser_seek $obp $frameEnd
            incr frames
            if {$frames % 64 == 0} { tool::progress "mp2_edit: %3d%%" [expr {100 * $end / max($size, 1)}] }
        }
        tool::write_stream $output $obs
        if {$clamped} { puts stderr "mp2_edit: $input: $clamped scale factors clamped at the table's end" }
    } finally {
        foreach h [array names headers] { mpeg_audio_hdr_free $headers($h) }
        array unset headers
        mpeg_audio_l2_free $l
        mpeg_audio_l2_free $r
        mpeg_audio_hdr_free $hdr
        bitparser_free $obp
        bitstream_free $obs
        bitparser_free $bp
        tool::free_stream $bs
    }
}

if {[tool::invoked]} {
    tool::main mp2_edit "usage: mp2_edit.tcl ?-gain DB? ?-swap? ?-mono left|right? ?-quiet? ?-progress? input.mp2 output.mp2
  Changes gain (2 dB steps), swaps channels or folds to one channel, in the coded domain." \
        {-gain {value 0} -swap {} -mono {value {}} -quiet {}} $argv {
        tool::operands $args 2 2
        mp2_edit::run $opts {*}$args
    }
}

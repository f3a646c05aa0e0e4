# mpa_decode.tcl --
#
#	Decodes an MPEG-1 audio file (Layer I .mp1, II .mp2 or III .mp3), or
#	the first audio stream of a system stream, to a WAV file, or to raw
#	16-bit little-endian PCM.
#
#	Usage:
#	    kivsh examples/mpa_decode.tcl ?-raw? ?-quiet? input output
#	Options:
#	    -raw       write raw interleaved s16le samples instead of WAV
#	    -quiet     no progress line (shown only when stderr is a terminal, or with -progress)
#	input "-" reads standard input, output "-" writes standard output.
#
#	A truncated or damaged input gives the frames before the damage (the
#	output is kept) and then a one-line error with exit status 1.

source [file join [file dirname [info script]] mpeg_sound.tcl]

namespace eval mpa_decode {}

# mpa_decode::run --
#	Decodes input to output; opts holds -raw and -quiet.
proc mpa_decode::run {opts input output} {
    set free {}
    try {
        # Read through a window (a system stream's first audio stream
        # demultiplexed), so memory stays bounded.
        lassign [mpeg_sound::input $input free] bs bp skip
        set hdr [mpeg_audio_hdr_new]
        try {
            if {[catch {mpa::first_header $bs $bp $hdr} info]} { tool::fail $input $info }
        } finally {
            mpeg_audio_hdr_free $hdr
        }
        set rate [dict get $info rate]
        set channels [dict get $info channels]
        set raw [dict get $opts -raw]
        if {[dict get $opts -quiet]} { set tool::showProgress 0 }
        set out [tool::output $output]
        if {!$raw} { mpa::wav_write_header $out $rate $channels 0 }
        set size [expr {$input ne "-" && [file isfile $input] ? [file size $input] : 0}]
        set bytes 0
        set failed [catch {
            mpa::decode $bs $bp {
                bitstream_channel_write_segment $pcmStream $out 0 $pcmBytes
                incr bytes $pcmBytes
            } [list mpa_decode::progress $size] $skip [list mpeg_input::fill $bs]
        } msg options]
        if {!$raw && $out ne "stdout"} {
            seek $out 0
            mpa::wav_write_header $out $rate $channels $bytes
        }
        # The frames before any damage are kept.
        tool::commit $out
        if {$failed} {
            set tool::current $input
            return -options $options $msg
        }
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# mpa_decode::progress --
#	The progress line: the share of the input read.
proc mpa_decode::progress {size at} {
    if {$size} {
        tool::progress "mpa_decode: %3d%%" [expr {min(100, 100 * [mpeg_input::input_read] / $size)}]
    }
}

if {[tool::invoked]} {
    tool::main mpa_decode "usage: mpa_decode.tcl ?-raw? ?-quiet? ?-progress? input output
  Decodes MPEG-1 audio Layer I, II or III to WAV (or raw s16le with -raw); \"-\" is stdin/stdout." \
        {-raw {} -quiet {}} $argv {
        tool::operands $args 2 2
        mpa_decode::run $opts {*}$args
    }
}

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
        set info [mpa::input_format $input $bs $bp]
        if {[dict get $opts -quiet]} { set tool::showProgress 0 }
        mpa::decode_to mpa_decode $input $bs $bp $skip $info [tool::output $output] [dict get $opts -raw]
    } finally {
        foreach f [lreverse $free] { {*}$f }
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

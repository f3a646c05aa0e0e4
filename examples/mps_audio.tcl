# mps_audio.tcl --
#
#	The audio of an MPEG-1 program (system) stream: lists its elementary
#	streams, or demultiplexes one audio stream block by block through the
#	table of contents and filter (mpeg_input.tcl, as the MPEG tools'
#	video) and decodes it to a WAV file, raw PCM, or the wave output
#	device.
#
#	Usage:
#	    kivsh examples/mps_audio.tcl ?options? input.mpg ?output?
#	Options:
#	    -list        print the streams (id, kind, payload bytes) and stop
#	    -stream N    the audio stream to decode (0..31; default: the first)
#	    -raw         write raw interleaved s16le samples instead of WAV
#	    -play        play through the wave output device instead of writing
#	    -quiet       no progress line (shown only when stderr is a terminal, or with -progress)
#	output "-" writes to standard output.

source [file join [file dirname [info script]] mpeg_sound.tcl]

namespace eval mps_audio {}

# mps_audio::streams --
#	Indexes the program stream in bs (the whole file) and answers the
#	{id kind bytes} of every elementary stream in it.
proc mps_audio::streams {bs} {
    set bp [bitparser_new]
    set toc [mpeg_sys_toc_new]
    set size [bitstream_bytes_left $bs 0]
    try {
        bitparser_wrap $bp $bs
        mpeg_sys_toc_add $bp $toc 0
        set list {}
        foreach i [mpeg_sys_toc_list_filters $toc] {
            set f [mpeg_sys_toc_get_filter $toc $i]
            set out [bitstream_new $size]
            set n [bitstream_dump_using_filter $bs 0 $out 0 0 $f]
            bitstream_free $out
            bitstream_filter_free $f
            lappend list [list $i [expr {$i < 32 ? "audio" : "video"}] $n]
        }
        return $list
    } finally {
        mpeg_sys_toc_free $toc
        bitparser_free $bp
    }
}

# mps_audio::run --
#	The tool: opts holds -list -stream -raw -play -quiet; operands are the
#	input and (unless -list or -play) the output.
proc mps_audio::run {opts input {output ""}} {
    if {[dict get $opts -quiet]} { set tool::showProgress 0 }
    set stream [dict get $opts -stream]
    if {$stream ne ""} { set stream [tool::integer -stream $stream 0 31] }
    if {[dict get $opts -list]} {
        set file [tool::read_stream $input]
        try {
            if {[catch {streams $file} streams]} { tool::fail $input $streams }
            if {![llength $streams]} { tool::fail $input "no elementary stream found" }
            foreach s $streams { puts [format "%2d %s %d bytes" {*}$s] }
            return
        } finally {
            tool::free_stream $file
        }
    }
    # The audio stream is demultiplexed block by block as the MPEG tools'
    # video is (mpeg_input.tcl): memory stays bounded, pipes work.
    set free {}
    set wh ""
    try {
        lassign [mpeg_sound::input $input free [expr {$stream eq "" ? "audio" : $stream}]] es bp skip
        set info [mpa::input_format $input $es $bp]
        if {[dict get $opts -play]} {
            set wh [mpa::wave_hdr [dict get $info rate] [dict get $info channels]]
            if {[catch {wave_out_open $wh} msg]} { tool::fail $input [regsub {^\S+: } $msg {}] }
            mpa::decode_to mps_audio $input $es $bp $skip $info "" 0 {mpa::play_batch $pcmAudio $pcmBytes}
        } else {
            mpa::decode_to mps_audio $input $es $bp $skip $info [tool::output $output] [dict get $opts -raw]
        }
    } finally {
        if {$wh ne ""} {
            catch {wave_out_close}
            wave_hdr_free $wh
        }
        foreach f [lreverse $free] { {*}$f }
    }
}

if {[tool::invoked]} {
    tool::main mps_audio "usage: mps_audio.tcl ?-list? ?-stream N? ?-raw? ?-play? ?-quiet? ?-progress? input.mpg ?output?
  Decodes the audio of an MPEG-1 program stream to WAV (or raw s16le, or the wave device)." \
        {-list {} -stream {value {}} -raw {} -play {} -quiet {}} $argv {
        set want [expr {[dict get $opts -list] || [dict get $opts -play] ? 1 : 2}]
        tool::operands $args $want $want
        mps_audio::run $opts {*}$args
    }
}

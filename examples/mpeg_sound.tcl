# mpeg_sound.tcl --
#
#	The sound of an MPEG input as a source of 16-bit PCM buffers, for the
#	tools that play or convert it (the player, mpeg_to_avi): the first
#	audio stream of a system (program) stream, demultiplexed block by
#	block as the video is (mpeg_input.tcl), or an MPEG audio file (Layer
#	I, II or III; an ID3v2 tag and a Layer III Info frame are passed
#	over), decoded by the MPEG audio tools' mpa::decode (mpa_lib.tcl).
#
#	A source is a coroutine: mpeg_sound::open answers its command and the
#	format {rate channels 16}; each call of the command answers a new
#	AudioBuffer of interleaved samples (the caller frees it), or nothing
#	at the end. Memory stays bounded whatever the input's length.

source [file join [file dirname [info script]] mpeg_input.tcl]
source [file join [file dirname [info script]] mpa_lib.tcl]

namespace eval mpeg_sound {
    variable sources 0
}

# mpeg_sound::open --
#	A new sound source on the input at path: answers {command format}, or
#	nothing when the input holds no audio stream (a system stream without
#	one, a video elementary stream). Other faults of the input are user
#	errors (tool::fail).
proc mpeg_sound::open {path} {
    variable sources
    set command ::mpeg_sound::source[incr sources]
    set format [coroutine $command ::mpeg_sound::Source $path]
    if {$format eq ""} { return "" }
    list $command $format
}

# mpeg_sound::input --
#	Opens the audio of the input at path ("-": stdin) through mpeg_input's
#	audio choice (want: "audio", or a system stream's audio stream number)
#	and puts the parser on its first frame: an audio file's ID3v2 tag is
#	passed over. Appends the free commands to the caller's freeVar.
#	Answers {bs bp skip}: the window, its parser, and the frames at the
#	start that hold a tag instead of audio (for mpa::decode). Before each
#	frame the decoder runs mpeg_input::fill $bs.
proc mpeg_sound::input {path freeVar {want audio}} {
    upvar 1 $freeVar free
    set in [mpeg_input::open $path free $want]
    set bs [dict get $in bs]
    set bp [dict get $in bp]
    set skip 0
    if {[dict get $in kind] eq "es"} {
        # Judged on the window's bytes, so a pipe is read as a file is.
        set skip [SkipTag $path $bs $bp]
    }
    list $bs $bp $skip
}

# mpeg_sound::SkipTag --
#	Puts the parser on the window bs past an ID3v2 tag at its start
#	(however long: the window is topped up as the tag is passed) and
#	answers 1 when the first frame there holds an Info/Xing tag instead
#	of audio, else 0.
proc mpeg_sound::SkipTag {path bs bp} {
    set left [mpa::id3_size [bitstream_get_bytes $bs 0 [expr {min(10, [bitstream_bytes_left $bs 0])}]]]
    while {$left > 0} {
        mpeg_input::fill $bs
        set at [bitparser_tell $bp]
        set step [expr {min($left, [bitstream_bytes_left $bs $at])}]
        if {$step == 0} { tool::fail $path "no MPEG audio frame header found" }
        bitparser_seek $bp [expr {$at + $step}]
        incr left -$step
    }
    mpeg_input::fill $bs
    set at [bitparser_tell $bp]
    if {[bitstream_bytes_left $bs $at] == 0} { tool::fail $path "no MPEG audio frame header found" }
    mpa::tag_frame [bitstream_get_bytes $bs $at [expr {min(65536, [bitstream_bytes_left $bs $at])}]]
}

# mpeg_sound::Source --
#	Coroutine body of a sound source (see the head of the file): yields
#	the format (empty when there is no audio), then one buffer per batch
#	of frames the decoder hands over.
proc mpeg_sound::Source {path} {
    set free {}
    try {
        if {[catch {input $path free} in opts]} {
            if {[string match "*holds no audio*" $in]} { return "" }
            return -options $opts $in
        }
        lassign $in bs bp skip
        set info [mpa::input_format $path $bs $bp]
        set channels [dict get $info channels]
        yield [list [dict get $info rate] $channels 16]
        set status [catch {
            mpa::decode $bs $bp {
                set count [expr {$pcmBytes / 2}]
                set clip [audio_16_clip $pcmAudio 0 $count]
                set copy [audio_16_new $count]
                audio_16_copy $clip $copy
                audio_free $clip
                yield $copy
            } {} $skip [list mpeg_input::fill $bs]
        } message opts]
        if {$status == 1} {
            # The decoder names the frame: the message says where.
            tool::fail $path "audio [tool::Reason $message [dict get $opts -errorcode]]"
        }
        return ""
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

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

# mpeg_sound::Source --
#	Coroutine body of a sound source (see the head of the file): yields
#	the format (empty when there is no audio), then one buffer per batch
#	of frames the decoder hands over.
proc mpeg_sound::Source {path} {
    set free {}
    try {
        if {[catch {mpeg_input::open $path free audio} in opts]} {
            if {[string match "*holds no audio*" $in]} { return "" }
            return -options $opts $in
        }
        set bs [dict get $in bs]
        set bp [dict get $in bp]
        set skip 0
        if {[dict get $in kind] eq "es" && $path ne "-"} {
            # An audio file: where its first frame stands.
            lassign [mpa::audio_start $path] offset skip
            if {$offset >= [bitstream_bytes_left $bs 0]} { tool::fail $path "no MPEG audio frame header found" }
            bitparser_seek $bp $offset
        }
        set hdr [mpeg_audio_hdr_new]
        lappend free [list mpeg_audio_hdr_free $hdr]
        if {[catch {mpa::first_header $bs $bp $hdr} info]} { tool::fail $path $info }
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

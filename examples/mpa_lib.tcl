# mpa_lib.tcl --
#
#	Shared procedures of the MPEG audio tools: walking the frames of an
#	audio elementary stream held in a BitStream, decoding Layer I and II
#	frames to 16-bit PCM, and writing WAV files.
#
#	mpa::decode walks a stream and hands each frame's PCM to a script;
#	mpa::wav_write_header writes a WAV header; mpa::decode_to decodes to a
#	WAV file or raw PCM.

namespace eval mpa {
    # Samples per channel of a frame, by layer.
    variable frameSamples {1 384 2 1152 3 1152}
}

# mpa::first_header --
#	Finds and parses the first frame header at bp into hdr without moving
#	the cursor. Answers a dict: layer, channels (1 or 2), rate (Hz).
#	Errors when there is none.
proc mpa::first_header {bs bp hdr} {
    set at [bitparser_tell $bp]
    if {[mpeg_audio_hdr_find $bp] < 0} { error "no MPEG audio frame header found" }
    set start [bitparser_tell $bp]
    mpeg_audio_hdr_parse $bp $hdr
    bitparser_seek $bp $start
    set layer [mpeg_audio_hdr_get_layer $hdr]
    if {$layer < 1 || $layer > 3} { error "reserved layer code in the first frame header" }
    set mode [mpeg_audio_hdr_get_mode $hdr]
    set rate [expr {round([mpeg_audio_hdr_get_sampling_rate $hdr] * 1000)}]
    if {$rate <= 0} { error "reserved sampling frequency" }
    dict create layer $layer channels [expr {$mode eq "single channel" ? 1 : 2}] rate $rate
}

# mpa::decode --
#	Decodes every Layer I or II frame of the stream in bs from bp's cursor
#	(the first frame decides layer and channels; a frame of another
#	layer or channel count ends the walk with an error). For each batch
#	of frames evaluates script in the caller's frame with the variables
#	pcmStream (a BitStream whose first pcmBytes bytes are the batch's
#	samples, interleaved when stereo), pcmAudio (the same samples as a
#	16-bit AudioBuffer) and pcmBytes set. skipFrames frames at the start
#	(an Info tag) are read but not output. progress, when
#	not empty, is a command prefix called with the bytes parsed so far.
#	fill, when not empty, is a command prefix called before each frame
#	header is looked for: a stream that is a window on a longer input
#	(mpeg_input.tcl) brings in the next frames there.
#	Answers the dict of mpa::first_header plus frames (frames decoded).
#	Every object made is freed, also on errors; an error inside the
#	stream (a frame cut short, a forbidden header) is raised after the
#	frames before it have been handed over.
proc mpa::decode {bs bp script {progress {}} {skipFrames 0} {fill {}}} {
    variable frameSamples
    set free {}
    try {
        set hdr [mpeg_audio_hdr_new]
        lappend free [list mpeg_audio_hdr_free $hdr]
        set info [first_header $bs $bp $hdr]
        dict with info {}
        set n [dict get $frameSamples $layer]
        set l [mpeg_audio_l${layer}_new]
        set r [mpeg_audio_l${layer}_new]
        lappend free [list mpeg_audio_l${layer}_free $l] [list mpeg_audio_l${layer}_free $r]
        if {$layer == 3} {
            # The bit reservoir: a second stream that carries main data across frames.
            set auxStream [bitstream_new 4096]
            set aux [bitparser_new]
            bitparser_wrap $aux $auxStream
            set gra [mpeg_audio_gra_data_new]
            lappend free [list bitstream_free $auxStream] [list bitparser_free $aux] \
                [list mpeg_audio_gra_data_free $gra]
        }
        set synL [mpeg_audio_syn_data_new]
        set synR [mpeg_audio_syn_data_new]
        lappend free [list mpeg_audio_syn_data_free $synL] [list mpeg_audio_syn_data_free $synR]
        # A batch of frames goes out in one write.
        set batch 32
        set total [expr {$n * $channels}]
        set big [audio_16_new [expr {$total * $batch}]]
        lappend free [list audio_free $big]
        set bigStream [audio_16_cast_to_bitstream $big]
        lappend free [list bitstream_free $bigStream]
        set left [audio_16_new $n]
        set right [audio_16_new $n]
        set window [audio_16_clip $big 0 $total]
        lappend free [list audio_free $left] [list audio_free $right] [list audio_free $window]
        set parse [expr {$channels == 1 ? "mpeg_audio_l${layer}_mono_parse" : "mpeg_audio_l${layer}_stereo_parse"}]
        set toAudio mpeg_audio_l${layer}_to_audio
        set wantMode [expr {$channels == 1}]
        set frames 0
        set inBatch 0
        upvar 1 pcmStream pcmStreamVar pcmBytes pcmBytesVar pcmAudio pcmAudioVar
        set pcmAudioVar $big
        while 1 {
            if {$fill ne ""} { {*}$fill }
            if {[mpeg_audio_hdr_find $bp] < 0} break
            if {[catch {mpeg_audio_hdr_parse $bp $hdr} msg opts]} {
                # A header cut off at the end, or a false sync word that is no header.
                set partial 1
            } else {
                set partial 0
            }
            if {$partial} {
                if {$inBatch > 0} {
                    set pcmStreamVar $bigStream
                    set pcmBytesVar [expr {2 * $inBatch * $total}]
                    uplevel 1 $script
                }
                return -options $opts "frame [expr {$frames + 1}]: [regsub {^\S+: } $msg {}]"
            }
            if {[mpeg_audio_hdr_get_layer $hdr] != $layer ||
                ([mpeg_audio_hdr_get_mode $hdr] eq "single channel") != $wantMode} {
                error "frame [expr {$frames + 1}] changes layer or channel count"
            }
            if {$skipFrames > 0} {
                # A metadata frame (an Info tag) carries no audio: read over, not output.
                incr skipFrames -1
                mpeg_audio_l3_parse $bp $aux $hdr $l
                continue
            }
            if {[catch {
                if {$layer == 3} {
                    mpeg_audio_l3_parse $bp $aux $hdr $l
                    if {$channels == 1} {
                        audio_16_reclip $big [expr {$inBatch * $total}] $n $window
                        mpeg_audio_l3_mono_to_audio $hdr $l $synL $gra $window
                    } else {
                        mpeg_audio_l3_stereo_to_audio $hdr $l $synL $synR $gra $left $right
                        audio_16_reclip $big [expr {$inBatch * $total}] $total $window
                        audio_16_merge $left $right $window
                    }
                } elseif {$channels == 1} {
                    $parse $bp $hdr $l
                    audio_16_reclip $big [expr {$inBatch * $total}] $n $window
                    $toAudio $hdr $l $synL $window
                } else {
                    $parse $bp $hdr $l $r
                    $toAudio $hdr $l $synL $left
                    $toAudio $hdr $r $synR $right
                    audio_16_reclip $big [expr {$inBatch * $total}] $total $window
                    audio_16_merge $left $right $window
                }
            } msg opts]} {
                if {$inBatch > 0} {
                    set pcmStreamVar $bigStream
                    set pcmBytesVar [expr {2 * $inBatch * $total}]
                    uplevel 1 $script
                }
                return -options $opts "frame [expr {$frames + 1}]: [regsub {^[a-z_0-9]+: } $msg {}]"
            }
            incr frames
            if {[incr inBatch] == $batch} {
                set pcmStreamVar $bigStream
                set pcmBytesVar [expr {2 * $inBatch * $total}]
                uplevel 1 $script
                set inBatch 0
                if {$progress ne ""} { {*}$progress [bitparser_tell $bp] }
            }
        }
        if {$inBatch > 0} {
            set pcmStreamVar $bigStream
            set pcmBytesVar [expr {2 * $inBatch * $total}]
            uplevel 1 $script
        }
        dict set info frames $frames
        return $info
    } finally {
        foreach f [lreverse $free] { catch $f }
    }
}

# mpa::audio_start --
#	Where the audio of an MPEG audio file begins: passes over an ID3v2 tag
#	and recognises a first Layer III frame that holds an Info/Xing tag
#	instead of audio. Answers {byteOffset framesToSkip}.
proc mpa::audio_start {path} {
    set f [open $path rb]
    try {
        set offset [id3_size [read $f 10]]
        seek $f $offset
        list $offset [tag_frame [read $f 65536]]
    } finally {
        close $f
    }
}

# mpa::id3_size --
#	The bytes of the ID3v2 tag that head (the first bytes of an audio
#	file, at least 10 of them) starts with; 0 when it has none.
proc mpa::id3_size {head} {
    if {[string range $head 0 2] ne "ID3" || [string length $head] < 10} { return 0 }
    binary scan [string range $head 6 9] cu4 z
    set size 0
    foreach b $z { set size [expr {($size << 7) | ($b & 0x7F)}] }
    # A footer flag adds 10 bytes after the tag.
    binary scan [string index $head 5] cu flags
    expr {10 + $size + (($flags & 0x10) ? 10 : 0)}
}

# mpa::tag_frame --
#	1 when the first frame in head (bytes from where the audio starts) is
#	a Layer III frame holding an Info/Xing tag instead of audio, else 0.
proc mpa::tag_frame {head} {
    set at [string first \xFF $head]
    if {$at < 0 || $at + 4 > [string length $head]} { return 0 }
    binary scan [string range $head $at [expr {$at + 3}]] cu4 b
    lassign $b b0 b1 b2 b3
    if {($b1 & 0xE6) != 0xE2} { return 0 }
    # Layer III: the tag sits after the side information.
    set side [expr {(($b3 >> 6) == 3) ? 17 : 32}]
    set crc [expr {($b1 & 1) ? 0 : 2}]
    set tag [string range $head [expr {$at + 4 + $crc + $side}] [expr {$at + 7 + $crc + $side}]]
    expr {$tag in {Xing Info}}
}

# mpa::wave_hdr --
#	A new WAV header record (the caller frees it with wave_hdr_free) for
#	16-bit PCM of the rate and channels, with data length dataLen.
proc mpa::wave_hdr {rate channels {dataLen 0}} {
    set h [wave_hdr_new]
    wave_hdr_set_format $h 1
    wave_hdr_set_num_of_chan $h $channels
    wave_hdr_set_samples_per_sec $h $rate
    wave_hdr_set_bytes_per_sec $h [expr {$rate * $channels * 2}]
    wave_hdr_set_block_align $h [expr {$channels * 2}]
    wave_hdr_set_bits_per_sample $h 16
    wave_hdr_set_data_len $h $dataLen
    return $h
}

# mpa::play_batch --
#	Plays the first bytes bytes of the AudioBuffer audio on the open wave
#	output device and waits until the device has finished with it (the
#	buffer is reused for the next batch).
proc mpa::play_batch {audio bytes} {
    wave_audio_prep_play $audio
    wave_audio_play $bytes
    while {![wave_out_done]} { after 2 }
}

# mpa::wav_write_header --
#	Writes a 16-bit PCM WAV header for the rate, channels and data length
#	to the channel chan (binary) at its current position, through the WAV
#	package.
proc mpa::wav_write_header {chan rate channels dataLen} {
    set h [wave_hdr $rate $channels $dataLen]
    set bs [bitstream_new 256]
    set bp [bitparser_new]
    try {
        bitparser_wrap $bp $bs
        set n [wave_hdr_encode $h $bp]
        bitstream_channel_write_segment $bs $chan 0 $n
    } finally {
        bitparser_free $bp
        bitstream_free $bs
        wave_hdr_free $h
    }
}

# ---- The decoding tools' shared run ------------------------------------------------
# These use the tool layer (tool.tcl) and the windowed input (mpeg_input.tcl)
# that the decoding tools load.

# mpa::input_format --
#	The first frame header's dict (mpa::first_header) of the stream in bs
#	at bp; no header fails the tool on input.
proc mpa::input_format {input bs bp} {
    set hdr [mpeg_audio_hdr_new]
    try {
        if {[catch {first_header $bs $bp $hdr} info]} { tool::fail $input $info }
    } finally {
        mpeg_audio_hdr_free $hdr
    }
    return $info
}

# mpa::decode_to --
#	Decodes the stream in bs from bp's cursor (a window on input that
#	mpeg_input::fill tops up; skip frames not output) to the channel out:
#	a WAV file of the rate and channels of info, or raw PCM when raw is
#	true; its header's length is set at the end on a channel that seeks.
#	When out is empty, script is evaluated for each batch instead (the
#	variables of mpa::decode). tool names the progress line. The frames
#	before any damage are kept (out is committed), then the stream's
#	error is raised with input as the tool's current file.
proc mpa::decode_to {tool input bs bp skip info out raw {script {}}} {
    set rate [dict get $info rate]
    set channels [dict get $info channels]
    if {$out ne ""} {
        if {!$raw} { wav_write_header $out $rate $channels 0 }
        set script {bitstream_channel_write_segment $pcmStream $out 0 $pcmBytes}
    }
    set size [expr {$input ne "-" && [file isfile $input] ? [file size $input] : 0}]
    set bytes 0
    set failed [catch {
        decode $bs $bp "$script; incr bytes \$pcmBytes" [list mpa::progress $tool $size] $skip \
            [list mpeg_input::fill $bs]
    } msg options]
    if {$out ne ""} {
        if {!$raw && $out ne "stdout"} {
            seek $out 0
            wav_write_header $out $rate $channels $bytes
        }
        tool::commit $out
    }
    if {$failed} {
        set tool::current $input
        return -options $options $msg
    }
}

# mpa::progress --
#	The progress line of the tool: the share of the input read (the audio
#	parser's position is one in a window).
proc mpa::progress {tool size at} {
    if {$size} {
        tool::progress "$tool: %3d%%" [expr {min(100, 100 * [mpeg_input::input_read] / $size)}]
    }
}

# mpeg_to_avi.tcl --
#
#	Converts MPEG-1 video into an AVI file of Motion JPEG frames: every
#	picture in display order, at the stream's exact picture rate (29.97
#	frames per second is 30000/1001, not 30, so sound and pictures stay
#	together). The input is a video elementary stream or a
#	system (program) stream ("-": stdin), opened by what it holds as by
#	every MPEG tool here (mpeg_input.tcl): a program stream gives the same
#	frames as the video stream extracted from it, MPEG-2 is refused.
#
#	The sound of a system stream (its first audio stream, decoded by
#	mpeg_sound.tcl) goes into the AVI's audio stream as 16-bit PCM,
#	interleaved with the frames; not for stdin, which cannot be read
#	twice, nor with -nosound.
#
#	Usage:
#	    kivsh examples/mpeg_to_avi.tcl ?-quality 1..100? ?-nosound? input output.avi
#	The command-line conventions are tool.tcl's: -h, one-line errors,
#	progress on a terminal (or with -progress), status 0 only when the
#	whole file was written. The file is written under a temporary name
#	beside the output and renamed at the end, so a failed run leaves no
#	partial file.
#
#	Colour: MPEG pictures are studio-range YCbCr; mpeg_decode::rgb_planes
#	stretches them to full range and converts them to the RGB planes the
#	AVI writer takes.

source [file join [file dirname [info script]] avi_common.tcl]
source [file join [file dirname [info script]] mpeg_decode.tcl]
source [file join [file dirname [info script]] mpeg_sound.tcl]
namespace eval mpeg_to_avi {}

# mpeg_to_avi::frame_rate --
#	The picture rate of the sequence header seq as {rate scale}: rate /
#	scale frames per second exactly (the NTSC rates are multiples of
#	1000/1001); a reserved rate code gives 1 frame per second.
proc mpeg_to_avi::frame_rate {seq} {
    set picRate [mpeg_seq_hdr_get_pic_rate $seq]
    set ntsc {23.976 {24000 1001} 29.97 {30000 1001} 59.94 {60000 1001}}
    if {[dict exists $ntsc $picRate]} { return [dict get $ntsc $picRate] }
    list [expr {max(1, round($picRate))}] 1
}

# mpeg_to_avi::Create --
#	The AVI file being written under the temporary name temp, with its
#	video stream for pictures of the size and sequence header seq, and an
#	audio stream of the format {rate channels bits} unless it is empty:
#	answers {file {rate scale} videoStream ?audioStream?}, the frame rate
#	being rate / scale frames per second.
proc mpeg_to_avi::Create {temp width height seq quality format} {
    set fps [frame_rate $seq]
    set a [avi_file_create $temp]
    set video [avi_video_stream_create $a MJPG $width $height [lindex $fps 0] 1 [expr {$quality * 100}] 0]
    set streams [list $video]
    avi_video_stream_set_rate $video {*}$fps
    if {$format ne ""} {
        lassign $format rate channels bits
        lappend streams [avi_audio_stream_create $a $channels $bits $rate]
    }
    list $a $fps {*}$streams
}

# mpeg_to_avi::Audio --
#	Writes the sound's buffers to the AVI audio stream au until at least
#	until sample frames are in it (-1: all that is left). The sound is
#	{command format} of mpeg_sound.tcl; the variable writtenVar counts the
#	sample frames written. Answers 0 once the sound has ended.
proc mpeg_to_avi::Audio {sound au writtenVar until} {
    upvar 1 $writtenVar written
    set channels [lindex $sound 1 1]
    while {$until < 0 || $written < $until} {
        set buffer [[lindex $sound 0]]
        if {$buffer eq ""} { return 0 }
        set frames [expr {[audio_get_num_of_samples $buffer] / $channels}]
        # The stream counts sample frames: a clip of that length over the buffer.
        set clip [audio_16_clip $buffer 0 $frames]
        try {
            avi_audio_frame_write $au $clip
        } finally {
            audio_free $clip
            audio_free $buffer
        }
        incr written $frames
    }
    return 1
}

# mpeg_to_avi::run --
#	The tool: answers {frames sampleFrames} written. With sound 1 the
#	first audio stream of a system stream (read a second time, so not from
#	stdin) goes into the AVI as 16-bit PCM, interleaved with the frames.
proc mpeg_to_avi::run {input output quality {sound 1}} {
    tool::input $input
    set temp [tool::temporary $output]
    # The file and its streams are made at the first picture, when the
    # size and rate are known: nothing is created for an input refused.
    set a ""
    set streams {}
    set ok 0
    set audio ""
    set samples 0
    try {
        set soundLeft 0
        set n [mpeg_decode::decode $input {
            if {$a eq ""} {
                # The video is good so far: now its sound.
                if {$sound && $input ne "-"} { set audio [mpeg_sound::open $input] }
                set soundLeft [expr {$audio ne ""}]
                set streams [lassign [Create $temp $width $height $seq $quality [lindex $audio 1]] a fps]
                lassign $streams stream au
                set rate [lindex $audio 1 0]
                lassign $fps frameRate frameScale
            }
            set planes {}
            try {
                avi_video_frame_write $stream {*}[mpeg_decode::rgb_planes $y $u $v $width $height planes]
            } finally {
                foreach f [lreverse $planes] { {*}$f }
            }
            # The sound up to the end of this frame follows it.
            if {$soundLeft && ![Audio $audio $au samples [expr {($number + 1) * $rate * $frameScale / $frameRate}]]} {
                set soundLeft 0
            }
        } [mpeg_decode::progress_line $input frames]]
        if {$soundLeft} { Audio $audio $au samples -1 }
        foreach s $streams { avi_stream_close $s }
        set streams {}
        avi_file_close $a
        tool::place $temp $output
        set ok 1
    } finally {
        if {[lindex $audio 0] ne "" && [llength [info commands [lindex $audio 0]]]} {
            rename [lindex $audio 0] ""
        }
        if {!$ok} {
            foreach s $streams { catch {avi_stream_close $s} }
            if {$a ne ""} { catch {avi_file_close $a} }
            file delete -- $temp
            tool::forget $temp
        }
    }
    list $n $samples
}

if {[tool::invoked]} {
    tool::main mpeg_to_avi "usage: kivsh examples/mpeg_to_avi.tcl ?-quality 1..100? ?-nosound? ?-progress? input output.avi
Converts the MPEG-1 video of an elementary or system stream (\"-\": stdin) into a Motion JPEG
AVI file (quality default 85), with the system stream's first audio stream as 16-bit PCM
(not from stdin; -nosound: video only)." \
        {-quality {value 85} -nosound {}} $argv {
        tool::operands $args 2 2
        set quality [tool::integer -quality [dict get $opts -quality] 1 100]
        lassign [mpeg_to_avi::run {*}$args $quality [expr {![dict get $opts -nosound]}]] frames samples
        puts [expr {$samples ? "$frames frames, $samples sample frames" : "$frames frames"}]
    }
}

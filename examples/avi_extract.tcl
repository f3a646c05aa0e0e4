# avi_extract.tcl --
#
#	Extracts an AVI file: every frame of its first video stream as a PPM
#	file, and its first audio stream (PCM) as a WAV file.
#
#	Usage:
#	    kivsh examples/avi_extract.tcl input.avi outdir
#	Writes outdir/NAME.NNNNN.ppm (frames from 0) and outdir/NAME.wav.
#	The command-line conventions are tool.tcl's: -h, one-line errors,
#	progress on a terminal (or with -progress), status 0 only when every
#	file was completed.

source [file join [file dirname [info script]] tool.tcl]
source [file join [file dirname [info script]] avi_common.tcl]
namespace eval avi_extract {}

# avi_extract::frames --
#	Writes every frame of video stream s as PPM files; answers the count.
proc avi_extract::frames {s outdir name} {
    set w [avi_stream_get_width $s]
    set h [avi_stream_get_height $s]
    set n [avi_stream_get_length $s]
    set made {}
    try {
        foreach c {r g b} {
            set $c [byte_new $w $h]
            lappend made [list byte_free [set $c]]
        }
        set hdr [pnm_hdr_new]
        lappend made [list pnm_hdr_free $hdr]
        pnm_hdr_set_type $hdr ppm-bin
        pnm_hdr_set_width $hdr $w
        pnm_hdr_set_height $hdr $h
        pnm_hdr_set_maxval $hdr 255
        set bs [bitstream_new [expr {3 * $w * $h + 64}]]
        set bp [bitparser_new]
        lappend made [list bitstream_free $bs] [list bitparser_free $bp]
        avi_stream_start_decode $s
        lappend made [list avi_stream_stop_decode $s]
        for {set i 0} {$i < $n} {incr i} {
            avi_video_frame_read $s $r $g $b
            bitparser_wrap $bp $bs
            pnm_hdr_encode $hdr $bp
            ppm_encode $r $g $b $bp
            tool::write_stream [file join $outdir [format %s.%05d.ppm $name $i]] $bs
            tool::progress "%6d / %d frames" [expr {$i + 1}] $n
        }
    } finally {
        foreach cmd [lreverse $made] { {*}$cmd }
    }
    return $n
}

# avi_extract::audio --
#	Writes audio stream s (PCM, 8 or 16 bits) as a WAV file; answers the sample frames.
proc avi_extract::audio {s path} {
    set f [avi_stream_get_audio_format $s]
    set channels [dict get $f -channels]
    set bits [dict get $f -bits]
    if {[dict get $f -format] != 1 || $bits ni {8 16}} {
        error "audio stream is not 8- or 16-bit PCM"
    }
    set align [expr {$channels * $bits / 8}]
    set frames [avi_stream_get_length $s]
    set hdr [wave_hdr_new]
    wave_hdr_set_num_of_chan $hdr $channels
    wave_hdr_set_samples_per_sec $hdr [dict get $f -rate]
    wave_hdr_set_bytes_per_sec $hdr [expr {[dict get $f -rate] * $align}]
    wave_hdr_set_block_align $hdr $align
    wave_hdr_set_bits_per_sample $hdr $bits
    wave_hdr_set_data_len $hdr [expr {$frames * $align}]
    set chunk 65536
    set buf [expr {$bits == 8 ? [audio_8_new [expr {$chunk * $channels}]]
                               : [audio_16_new [expr {$chunk * $channels}]]}]
    set head [bitstream_new 64]
    set bp [bitparser_new]
    set ch [tool::output $path]
    try {
        bitparser_wrap $bp $head
        wave_hdr_encode $hdr $bp
        bitstream_channel_write $head $ch 0
        set done 0
        while {[set got [avi_audio_frame_read $s $buf]] > 0} {
            set count [expr {$got * $channels}]
            set clip [expr {$bits == 8 ? [audio_8_clip $buf 0 $count] : [audio_16_clip $buf 0 $count]}]
            set bs [expr {$bits == 8 ? [audio_8_cast_to_bitstream $clip]
                                     : [audio_16_cast_to_bitstream $clip]}]
            bitstream_channel_write $bs $ch 0
            bitstream_free $bs
            audio_free $clip
            incr done $got
        }
        if {$done != $frames} {
            tool::fail $path "the audio stream ends after $done of $frames sample frames"
        }
        tool::commit $ch
    } finally {
        bitparser_free $bp
        bitstream_free $head
        audio_free $buf
        wave_hdr_free $hdr
    }
    return $frames
}

# avi_extract::run --
#	The tool: answers {frames sampleFrames}.
proc avi_extract::run {input outdir} {
    tool::input $input
    set name [file rootname [file tail $input]]
    file mkdir $outdir
    set a [avi_file_open $input]
    set streams {}
    try {
        set video ""
        set audio ""
        for {set i 0} {$i < [avi_file_get_num_streams $a]} {incr i} {
            if {[catch {avi_stream_open $a $i} s]} continue
            lappend streams $s
            set type [avi_stream_get_type $s]
            if {$type eq "video" && $video eq ""} { set video $s }
            if {$type eq "audio" && $audio eq ""} { set audio $s }
        }
        if {$video eq "" && $audio eq ""} { tool::fail $input "no video or audio stream can be read" }
        set frames 0
        set samples 0
        if {$video ne ""} { set frames [frames $video $outdir $name] }
        if {$audio ne ""} { set samples [audio $audio [file join $outdir $name.wav]] }
    } finally {
        foreach s $streams { avi_stream_close $s }
        avi_file_close $a
    }
    return [list $frames $samples]
}

if {[tool::invoked]} {
    tool::main avi_extract "usage: kivsh examples/avi_extract.tcl ?-progress? input.avi outdir
Writes outdir/NAME.NNNNN.ppm for every video frame and outdir/NAME.wav for the audio." {} $argv {
        tool::operands $args 2 2
        lassign [avi_extract::run {*}$args] frames samples
        puts "$frames frames, $samples sample frames"
    }
}

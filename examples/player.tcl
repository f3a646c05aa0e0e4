# player.tcl --
#
#	Shows a media file in a Tk window: MPEG-1 video (an elementary stream
#	or a system stream, opened by what it holds and demultiplexed block by
#	block as every MPEG tool here does, see mpeg_input.tcl; MPEG-2 is
#	refused) at the stream's picture rate, GIF animations with their
#	delays, JPEG and PNM pictures; WAV files, MPEG audio files (Layer I,
#	II, III) and the sound of system streams go to the wave output device.
#
#	Usage:
#	    kivsh examples/player.tcl ?options? FILE
#	Options:
#	    -frames N        stop after N pictures have been shown (exit 0)
#	    -fps RATE        show pictures at RATE per second instead of the file's rate
#	    -stats           print "pictures N seconds S rate R dropped D" on stdout at the end
#	                     (D: pictures passed over to keep up with the sound)
#	    -snapshot FILE   write the last picture shown to FILE (PNG) at the end
#	    -nosound         do not open the wave output device
#	    -h, --help       this text
#	Keys: space pause and resume, s or Right one picture on while paused,
#	q or Escape quit.
#
#	The window shows the picture and a counter line under it. A still
#	picture stays up until the window is closed (or -frames is reached).
#
#	How it is built: every kind of file is a source, a coroutine that
#	answers a description of the file first and then one picture per
#	resumption (three planes or one grey plane, and the time it stays up),
#	or nothing at the end. The clock loop shows each picture when it is
#	due; sound goes through a small sink that keeps one buffer queued on
#	the device. While a system stream's sound plays, its pictures are due
#	by the sound's clock (held while early, dropped when a picture or more
#	late), so the two stay together; otherwise by the wall clock. A GIF
#	animation plays again as its loop count (NETSCAPE2.0) says. Sound for MPEG system streams and MPEG audio files comes
#	from mpeg_sound.tcl (player::audio_source), a source like the WAV
#	one; sound that does not decode leaves the video playing alone.

namespace eval player {
    variable tool player
    variable usage {usage: player.tcl ?-frames N? ?-fps RATE? ?-stats? ?-snapshot FILE? ?-nosound? FILE
Shows MPEG-1 video (.m1v elementary or .mpg system streams, with their sound), GIF
(animated), JPEG and PNM pictures in a Tk window, and plays WAV and MPEG audio files
(.mp1, .mp2, .mp3) on the wave output device.
Keys: space pause/resume, s or Right step while paused, q or Escape quit.}
}

# ---- Packages --------------------------------------------------------------------------

# kivsh has the packages; a plain tclsh or wish finds them through the
# build's library folder. The MPEG decoding, video and sound, is the MPEG
# tools' own.
apply {{dir} {
    set lib [file normalize [file join $dir .. build lib]]
    if {[file isdirectory $lib] && $lib ni $::auto_path} { lappend ::auto_path $lib }
    source [file join $dir mpeg_decode.tcl]
    source [file join $dir mpeg_sound.tcl]
    source [file join $dir jpeg_common.tcl]
}} [file dirname [file normalize [info script]]]

# player::require --
#	Loads Tk and the packages the player uses.
proc player::require {} {
    foreach p {KivBasic KivPnm KivMpeg KivJpeg KivGif KivImap KivColor KivWave} {
        package require $p
    }
    package require Tk
    package require KivDisplay
}

# ---- Small helpers ---------------------------------------------------------------------

# player::fail --
#	Raises a user error: the message is shown as "player: FILE: message".
proc player::fail {message} {
    return -code error -errorcode {PLAYER USER} $message
}

# player::read_head --
#	The first n bytes of the file at path.
proc player::read_head {path n} {
    set f [open $path rb]
    try { return [read $f $n] } finally { close $f }
}

# player::kind --
#	What the file at path holds, by its first bytes: m1v, mpg, jpeg, gif,
#	pnm or wav.
proc player::kind {path} {
    set head [read_head $path 12]
    binary scan $head H8 magic
    switch -glob -- $magic {
        000001b3 { return m1v }
        000001ba { return mpg }
        ffd8* { return jpeg }
    }
    if {[string match GIF8* $head]} { return gif }
    if {[regexp {^P[1-6]} $head]} { return pnm }
    if {[string match RIFF????WAVE $head]} { return wav }
    # MPEG audio: an ID3v2 tag, or a frame's sync word with a layer.
    binary scan $head cu2 b
    if {[string match ID3* $head] ||
        ([llength $b] == 2 && [lindex $b 0] == 0xFF && ([lindex $b 1] & 0xE0) == 0xE0 &&
         ([lindex $b 1] & 0x06) != 0)} {
        return mpa
    }
    fail "not a file the player knows (MPEG-1 video or system stream, MPEG audio, JPEG, GIF, PNM or WAV)"
}

# player::parser --
#	A new parser at the first byte of bs.
proc player::parser {bs} {
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    return $bp
}

# ---- MPEG-1 video ----------------------------------------------------------------------

# player::mpeg_source --
#	Coroutine body of an MPEG-1 video source on the file at path (a video
#	elementary stream or a system stream, opened by what it holds through
#	mpeg_input.tcl and decoded by mpeg_decode.tcl). Yields the
#	description before the first picture, then each picture in display
#	order.
proc player::mpeg_source {path} {
    set rate ""
    mpeg_decode::decode $path {
        if {$rate eq ""} {
            set rate [mpeg_seq_hdr_get_pic_rate $seq]
            if {!($rate > 0)} { set rate 25.0 }
            set delay [expr {1000.0 / $rate}]
            yield [dict create kind mpeg width $width height $height rate $rate]
        }
        set pictureFree {}
        try {
            set shown [mpeg_decode::rgb_planes $y $u $v $width $height pictureFree]
            yield [dict create planes $shown delay $delay number [expr {$number + 1}]]
        } finally {
            foreach f [lreverse $pictureFree] { {*}$f }
        }
    }
    return ""
}

# ---- GIF -------------------------------------------------------------------------------

# player::gif_table --
#	Reads a colour table of size entries into three new image maps.
proc player::gif_table {bp size} {
    set maps [list [imagemap_new] [imagemap_new] [imagemap_new]]
    gif_ct_parse $bp $size {*}$maps
    return $maps
}

# player::gif_paste --
#	Copies the frame planes into the screen planes at (x, y), passing over
#	pixels whose index is the transparent one (transparent -1: none).
proc player::gif_paste {index frame screen x y transparent} {
    set w [byte_get_width $index]
    set h [byte_get_height $index]
    set targets [lmap p $screen { byte_clip $p $x $y $w $h }]
    try {
        if {$transparent < 0} {
            foreach src $frame dst $targets { byte_copy $src $dst }
            return
        }
        set mask [bit_new $w $h]
        try {
            foreach {low high} [list 0 [expr {$transparent - 1}] [expr {$transparent + 1}] 255] {
                if {$low > $high} continue
                bit_make_from_key $index $low $high $mask
                foreach src $frame dst $targets { byte_copy_with_mask $src $mask $dst }
            }
        } finally {
            bit_free $mask
        }
    } finally {
        foreach t $targets { byte_free $t }
    }
}

# player::gif_source --
#	Coroutine body of a GIF source: the images composed on the logical
#	screen with their disposal methods, each shown for its delay (a delay
#	of 0, which animations use to mean "as fast as you like", is 1/10 s).
proc player::gif_source {path} {
    set free {}
    try {
        set bs [tool::read_stream $path]
        lappend free [list tool::free_stream $bs]
        set bp [parser $bs]
        lappend free [list bitparser_free $bp]
        set seq [gif_seq_hdr_new]
        lappend free [list gif_seq_hdr_free $seq]
        gif_seq_hdr_parse $bp $seq
        set width [gif_seq_hdr_get_width $seq]
        set height [gif_seq_hdr_get_height $seq]
        if {$width < 1 || $height < 1} { fail "screen size ${width}x$height" }
        set size [expr {[gif_seq_hdr_get_ct_flag $seq] ? [gif_seq_hdr_get_ct_size $seq] : 0}]
        set global [gif_table $bp $size]
        foreach m $global { lappend free [list imagemap_free $m] }
        # The screen starts in the background colour.
        set background [gif_seq_hdr_get_background_color $seq]
        set backgroundRgb [lmap m $global {
            expr {$size ? [lindex [imagemap_get_values $m] $background] : 0}
        }]
        set screen [lmap v $backgroundRgb { set p [byte_new $width $height]; byte_set $p $v; set p }]
        foreach p $screen { lappend free [list byte_free $p] }
        # The looping extension sits among the blocks before the first image.
        set blocks [bitparser_tell $bp]
        set loops [gif_loop_count [bitstream_get_bytes $bs $blocks \
                                       [expr {min(65536, [bitstream_bytes_left $bs $blocks])}]]]

        yield [dict create kind gif width $width height $height rate 0]

        set count 0
        set plays 0
        set shownInPlay 0
        while 1 {
            if {[gif_img_find $bp] != 0} {
                # The end of one play: again from the first image on a fresh
                # screen while the loop count asks for it (a still picture
                # is not played again).
                incr plays
                if {$shownInPlay < 2 || ![gif_replay $loops $plays]} break
                bitparser_seek $bp $blocks
                foreach p $screen v $backgroundRgb { byte_set $p $v }
                set shownInPlay 0
                continue
            }
            set img [gif_img_hdr_new]
            set frameFree [list [list gif_img_hdr_free $img]]
            try {
                gif_img_hdr_parse $bp $img
                set maps $global
                if {[gif_img_hdr_get_ct_flag $img]} {
                    set maps [gif_table $bp [gif_img_hdr_get_ct_size $img]]
                    foreach m $maps { lappend frameFree [list imagemap_free $m] }
                }
                set w [gif_img_hdr_get_width $img]
                set h [gif_img_hdr_get_height $img]
                set x [gif_img_hdr_get_left_position $img]
                set y [gif_img_hdr_get_top_position $img]
                if {$w < 1 || $h < 1 || $w * $h > (1 << 24)} { fail "image size ${w}x$h" }
                set index [byte_new $w $h]
                lappend frameFree [list byte_free $index]
                if {[gif_img_hdr_get_interlaced $img]} {
                    gif_img_interlaced_parse $bp $seq $img $index
                } else {
                    gif_img_non_interlaced_parse $bp $seq $img $index
                }
                # Only the part of the image on the screen is shown.
                set w [expr {min($w, $width - $x)}]
                set h [expr {min($h, $height - $y)}]
                if {$w < 1 || $h < 1} continue
                set index [byte_clip $index 0 0 $w $h]
                lappend frameFree [list byte_free $index]
                set planes [lmap m $maps { set p [byte_new $w $h]; imagemap_apply $m $index $p; set p }]
                foreach p $planes { lappend frameFree [list byte_free $p] }
                set disposal 0
                set transparent -1
                set delay 100
                if {[gif_img_hdr_get_graphic_control_flag $img]} {
                    set disposal [gif_img_hdr_get_disposal_method $img]
                    if {[gif_img_hdr_get_transparent_color_flag $img]} {
                        set transparent [gif_img_hdr_get_transparent_color_index $img]
                    }
                    set hundredths [gif_img_hdr_get_delay_time $img]
                    set delay [expr {$hundredths > 0 ? 10 * $hundredths : 100}]
                }
                # Restore-to-previous keeps what the image covers.
                set saved {}
                if {$disposal == 3} {
                    foreach p $screen {
                        set c [byte_clip $p $x $y $w $h]
                        set copy [byte_new $w $h]
                        byte_copy $c $copy
                        byte_free $c
                        lappend saved $copy
                        lappend frameFree [list byte_free $copy]
                    }
                }
                gif_paste $index $planes $screen $x $y $transparent
                incr shownInPlay
                yield [dict create planes $screen delay $delay number [incr count]]
                switch $disposal {
                    2 {
                        foreach p $screen v $backgroundRgb {
                            set c [byte_clip $p $x $y $w $h]
                            byte_set $c $v
                            byte_free $c
                        }
                    }
                    3 {
                        foreach p $screen copy $saved {
                            set c [byte_clip $p $x $y $w $h]
                            byte_copy $copy $c
                            byte_free $c
                        }
                    }
                }
            } finally {
                foreach f [lreverse $frameFree] { {*}$f }
            }
        }
        return ""
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# player::gif_loop_count --
#	The loop count of a GIF's looping application extension (NETSCAPE2.0
#	or ANIMEXTS1.0) among the blocks at the start of bytes (the data after
#	the screen's colour table, up to the first image): 0 to loop forever,
#	N to play N times more after the first, -1 without the extension.
proc player::gif_loop_count {bytes} {
    set at 0
    set end [string length $bytes]
    # Extensions until the first image (0x2C), the trailer or the end.
    while {$at + 2 <= $end && [string index $bytes $at] eq "\x21"} {
        binary scan [string index $bytes [expr {$at + 1}]] cu label
        incr at 2
        set first 1
        set app ""
        while {$at < $end} {
            binary scan [string index $bytes $at] cu n
            incr at
            if {$n == 0} break
            set block [string range $bytes $at [expr {$at + $n - 1}]]
            incr at $n
            if {$label == 0xFF && $first} {
                set app $block
            } elseif {$app in {NETSCAPE2.0 ANIMEXTS1.0} && [string length $block] == 3 &&
                      [string index $block 0] eq "\x01"} {
                binary scan [string range $block 1 2] su count
                return $count
            }
            set first 0
        }
    }
    return -1
}

# player::gif_replay --
#	Whether an animation whose loop count is loops (gif_loop_count) plays
#	again after plays whole plays: forever for 0, loops more times after
#	the first for a count, never without the extension.
proc player::gif_replay {loops plays} {
    expr {$loops == 0 || ($loops > 0 && $plays <= $loops)}
}

# ---- JPEG ------------------------------------------------------------------------------

# player::jpeg_source --
#	Coroutine body of a JPEG source: the file decoded by the JPEG tools'
#	decode (jpeg_common.tcl, baseline or progressive) into DCT-domain
#	images, then the components through the inverse DCT and the colour
#	conversion that fits their sampling. One picture.
proc player::jpeg_source {path} {
    set free {}
    try {
        # The frame header is checked before any image is made for it.
        set bs [tool::read_stream $path]
        set bp [parser $bs]
        set hdr [jpeg_hdr_new]
        try {
            jpeg_hdr_parse $bp $hdr
            set width [jpeg_hdr_get_width $hdr]
            set height [jpeg_hdr_get_height $hdr]
            set count [jpeg_hdr_get_num_of_components $hdr]
        } finally {
            jpeg_hdr_free $hdr
            bitparser_free $bp
            tool::free_stream $bs
        }
        if {$width < 1 || $height < 1 || $width * $height > (1 << 26)} {
            fail "picture size ${width}x$height"
        }
        if {$count != 1 && $count != 3} { fail "$count colour components" }
        set d [jpeg_common::decode $path]
        lappend free [list jpeg_common::free $d]
        set hdr [dict get $d hdr]
        if {"" in [dict get $d planes]} { fail "a colour component has no scan" }
        set pixels [lmap sc [dict get $d planes] {
            set p [byte_new [expr {8 * [sc_get_width $sc]}] [expr {8 * [sc_get_height $sc]}]]
            lappend free [list byte_free $p]
            sc_i_to_byte $sc $p
            set p
        }]
        set maxW [jpeg_hdr_get_max_block_width $hdr]
        set maxH [jpeg_hdr_get_max_block_height $hdr]
        set sampling {}
        set subs {}
        for {set c 0} {$c < $count} {incr c} {
            set h [jpeg_hdr_get_block_width $hdr $c]
            set v [jpeg_hdr_get_block_height $hdr $c]
            lappend sampling [list $h $v]
            lappend subs [list [expr {$maxW / $h}] [expr {$maxH / $v}]]
            if {$maxW % $h || $maxH % $v} { set subs "" }
        }
        yield [dict create kind jpeg width $width height $height rate 0]
        if {$subs eq ""} { fail "colour sampling [join $sampling ,] is not shown" }
        set shown [jpeg_common::colour_planes $width $height $pixels $subs free]
        if {$count == 1} {
            yield [dict create grey [lindex $shown 0] delay 0 number 1]
        } else {
            yield [dict create planes $shown delay 0 number 1]
        }
        return ""
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# ---- PNM -------------------------------------------------------------------------------

# player::pnm_source --
#	Coroutine body of a PNM source (binary PBM, PGM and PPM with maxval
#	255 or less). One picture.
proc player::pnm_source {path} {
    set free {}
    try {
        set bs [tool::read_stream $path]
        lappend free [list tool::free_stream $bs]
        set bp [parser $bs]
        lappend free [list bitparser_free $bp]
        set hdr [pnm_hdr_new]
        lappend free [list pnm_hdr_free $hdr]
        pnm_hdr_parse $bp $hdr
        set type [pnm_hdr_get_type $hdr]
        set width [pnm_hdr_get_width $hdr]
        set height [pnm_hdr_get_height $hdr]
        if {$width < 1 || $height < 1 || $width * $height > (1 << 26)} {
            fail "picture size ${width}x$height"
        }
        if {$type in {pgm-bin ppm-bin} && [pnm_hdr_get_maxval $hdr] > 255} {
            fail "samples of more than 8 bits"
        }
        switch -- $type {
            ppm-bin {
                set planes [lmap i {0 1 2} { set p [byte_new $width $height]; lappend free [list byte_free $p]; set p }]
                if {[ppm_parse $bp {*}$planes] < 3 * $width * $height} { fail "the picture is cut short" }
                set frame [dict create planes $planes]
            }
            pgm-bin {
                set grey [byte_new $width $height]
                lappend free [list byte_free $grey]
                if {[pgm_parse $bp $grey] < $width * $height} { fail "the picture is cut short" }
                set frame [dict create grey $grey]
            }
            pbm-bin {
                set bits [bit_new $width $height]
                lappend free [list bit_free $bits]
                set n [expr {[bit_is_aligned $bits] ? [pbm_parse_8 $bp $bits] : [pbm_parse $bp $bits]}]
                if {$n < ($width + 7) / 8 * $height} { fail "the picture is cut short" }
                # A set bit is black.
                set grey [byte_new $width $height]
                lappend free [list byte_free $grey]
                byte_set $grey 255
                byte_set_with_mask $grey $bits 0
                set frame [dict create grey $grey]
            }
            default { fail "plain (text) PNM files are not shown; convert to binary first" }
        }
        yield [dict create kind pnm width $width height $height rate 0]
        yield [dict merge $frame [dict create delay 0 number 1]]
        return ""
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# ---- Sound -----------------------------------------------------------------------------

# The sink keeps one buffer queued on the wave output device. A sound
# source is a coroutine that yields {rate channels bits} first and then one
# AudioBuffer at a time (its own: the sink frees it once it has played),
# or nothing at the end.
namespace eval player::sound {
    variable source ""
    variable playing ""
    variable header ""
    variable bytesPerSample 2
    variable done 1
    # The sound's timeline, for the pictures that follow it: sample frames
    # a second and per sample frame, frames handed to the device, and the
    # wall-clock time (ms) at which they will all have played.
    variable rate 0
    variable channels 1
    variable queuedFrames 0
    variable timelineEnd 0
}

# player::sound::start --
#	Opens the device for the format the source yielded first ({rate
#	channels bits}) and starts feeding it.
#	Answers 1, or 0 when the device refused (the player then goes on
#	without sound and says so on stderr).
proc player::sound::start {sourceCmd format} {
    variable source $sourceCmd
    variable header
    variable bytesPerSample
    variable done 0
    variable rate
    variable channels
    variable queuedFrames 0
    variable timelineEnd 0
    lassign $format rate channels bits
    set header [wave_hdr_new]
    set align [expr {$channels * $bits / 8}]
    wave_hdr_set_num_of_chan $header $channels
    wave_hdr_set_samples_per_sec $header $rate
    wave_hdr_set_bits_per_sample $header $bits
    wave_hdr_set_block_align $header $align
    wave_hdr_set_bytes_per_sec $header [expr {$align * $rate}]
    set bytesPerSample [expr {$bits / 8}]
    if {[catch {wave_out_open $header} msg]} {
        puts stderr "$::player::tool: no sound: $msg"
        stop
        return 0
    }
    pump
    return 1
}

# player::sound::pump --
#	Queues the next buffer when the device has played the last one.
#	Answers 1 while there is sound to come.
proc player::sound::pump {} {
    variable source
    variable playing
    variable bytesPerSample
    variable channels
    variable done
    if {$done} { return 0 }
    # Before the first buffer the device has no "done" to report.
    if {$playing ne "" && ![wave_out_done]} { return 1 }
    if {$playing ne ""} {
        audio_free $playing
        set playing ""
    }
    # Sound that stops decoding ends there; the pictures go on.
    if {[catch {$source} next]} {
        puts stderr "$::player::tool: $::player::file: sound ends: $next"
        set next ""
    }
    if {$next eq ""} {
        set done 1
        return 0
    }
    set playing $next
    wave_audio_prep_play $playing
    wave_audio_play [expr {[audio_get_num_of_samples $playing] * $bytesPerSample}]
    Queued [expr {[audio_get_num_of_samples $playing] / $channels}] [expr {[clock microseconds] / 1000.0}]
    return 1
}

# player::sound::Queued --
#	Puts frames sample frames handed to the device at time now (ms) on
#	the timeline: they play after what is queued already, or from now
#	when the device has run dry.
proc player::sound::Queued {frames now} {
    variable rate
    variable queuedFrames
    variable timelineEnd
    set timelineEnd [expr {max($now, $timelineEnd) + 1000.0 * $frames / $rate}]
    incr queuedFrames $frames
}

# player::sound::position --
#	The sound's clock at time now (ms, default the present): the ms of
#	sound played so far, or -1 when no sound has been queued. A device
#	that takes buffers faster than it plays them (one that reports them
#	done at once) is followed at the sound's own rate, never ahead of it.
proc player::sound::position {{now ""}} {
    variable rate
    variable queuedFrames
    variable timelineEnd
    if {$queuedFrames == 0 || $rate <= 0} { return -1 }
    if {$now eq ""} { set now [expr {[clock microseconds] / 1000.0}] }
    expr {1000.0 * $queuedFrames / $rate - max(0.0, $timelineEnd - $now)}
}

# player::sound::running --
#	True while sound is still to play at time now (ms): more to come from
#	the source, or queued sound not yet played out.
proc player::sound::running {now} {
    variable done
    variable queuedFrames
    variable timelineEnd
    expr {$queuedFrames > 0 && (!$done || $now < $timelineEnd)}
}

# player::sound::stop --
#	Closes the device (once the last buffer has played out) and frees the source.
proc player::sound::stop {} {
    variable source
    variable playing
    variable header
    variable done 1
    if {$header ne ""} {
        if {$playing ne ""} {
            while {![wave_out_done]} { after 5 }
        }
        catch {wave_out_close}
        wave_hdr_free $header
        set header ""
    }
    if {$playing ne ""} { audio_free $playing; set playing "" }
    if {$source ne "" && [llength [info commands $source]]} { rename $source "" }
    set source ""
}

# player::wav_sound --
#	Coroutine body of a sound source on a WAV file: buffers of about a
#	fifth of a second, clips of the file's samples copied out.
proc player::wav_sound {path} {
    set bs [tool::read_stream $path]
    set bp [parser $bs]
    set hdr [wave_hdr_new]
    try {
        wave_hdr_parse $bp $hdr
        set bits [wave_hdr_get_bits_per_sample $hdr]
        set channels [wave_hdr_get_num_of_chan $hdr]
        set rate [wave_hdr_get_samples_per_sec $hdr]
        if {[wave_hdr_get_format $hdr] != 1 || $bits ni {8 16}} {
            fail "only 8- and 16-bit PCM sound is played"
        }
        set start [bitparser_tell $bp]
        set bytes [expr {min([wave_hdr_get_data_len $hdr], [file size $path] - $start)}]
        set size [expr {$bits / 8}]
        # The cast counts its offset in samples.
        if {$start % $size} { fail "the samples do not start on a sample boundary" }
        set all [bitstream_cast_to_audio_$bits $bs [expr {$start / $size}] [expr {$bytes / $size}]]
        yield [list $rate $channels $bits]
        set step [expr {max(1, $rate / 5) * $channels}]
        set total [audio_get_num_of_samples $all]
        for {set at 0} {$at < $total} {incr at $step} {
            set n [expr {min($step, $total - $at)}]
            set clip [audio_${bits}_clip $all $at $n]
            set copy [audio_${bits}_new $n]
            audio_${bits}_copy $clip $copy
            audio_free $clip
            yield $copy
        }
        audio_free $all
        return ""
    } finally {
        wave_hdr_free $hdr
        bitparser_free $bp
        tool::free_stream $bs
    }
}

# player::audio_source --
#	The sound of an MPEG system stream at path: {command format} of a
#	sound source on its first audio stream (mpeg_sound.tcl), or empty when
#	it has none or its sound cannot be decoded (the video then plays
#	alone; the reason goes to stderr).
proc player::audio_source {path} {
    if {[catch {mpeg_sound::open $path} sound]} {
        puts stderr "$::player::tool: no sound: $sound"
        return ""
    }
    return $sound
}

# ---- The window and the clock loop -----------------------------------------------------

namespace eval player {
    variable state [dict create]
}

# player::load --
#	Opens the file at path for showing: answers the description of its
#	source (kind width height rate), with the source made and the sound
#	started when there is sound and sound is wanted.
proc player::load {path {withSound 1}} {
    variable state
    set kind [kind $path]
    set state [dict create path $path kind $kind source ::player::src shown 0 paused 0 \
                   due 0 start 0 sound 0 finished 0 last "" played 0 dropped 0]
    catch {rename ::player::src ""}
    set sound ""
    switch -- $kind {
        m1v - mpg {
            # The video first: a file it refuses (MPEG-2) is not played at all.
            set info [coroutine ::player::src ::player::mpeg_source $path]
            if {$kind eq "mpg" && $withSound} { set sound [audio_source $path] }
        }
        gif { set info [coroutine ::player::src ::player::gif_source $path] }
        jpeg { set info [coroutine ::player::src ::player::jpeg_source $path] }
        pnm { set info [coroutine ::player::src ::player::pnm_source $path] }
        wav {
            if {$withSound} {
                set format [coroutine ::player::sound::wav ::player::wav_sound $path]
                set sound [list ::player::sound::wav $format]
            }
            set info [coroutine ::player::src ::player::silent_source $kind]
        }
        mpa {
            # The file is decoded as far as its first frame even without sound.
            set sound [mpeg_sound::open $path]
            if {$sound eq ""} { fail "no MPEG audio in the file" }
            if {!$withSound} {
                rename [lindex $sound 0] ""
                set sound ""
            }
            set info [coroutine ::player::src ::player::silent_source $kind]
        }
    }
    if {$sound ne ""} { dict set state sound [sound::start {*}$sound] }
    dict set state info $info
    return $info
}

# player::silent_source --
#	The picture side of a sound file: one grey picture holding the sound's
#	length in the counter line.
proc player::silent_source {kind} {
    set grey [byte_new 320 40]
    try {
        byte_set $grey 32
        yield [dict create kind $kind width 320 height 40 rate 0]
        yield [dict create grey $grey delay 0 number 1]
        return ""
    } finally {
        byte_free $grey
    }
}

# player::window --
#	Builds the window: the picture, the counter line, the key bindings.
proc player::window {info} {
    variable state
    wm title . "[file tail [dict get $state path]] - player"
    image create photo ::player::picture -width [dict get $info width] -height [dict get $info height]
    label .picture -image ::player::picture -borderwidth 0 -background black
    label .counter -anchor w -font TkFixedFont -text ""
    pack .picture -side top
    pack .counter -side top -fill x
    bind . <KeyPress-space> { player::command pause }
    bind . <KeyPress-s> { player::command step }
    bind . <KeyPress-Right> { player::command step }
    bind . <KeyPress-q> { player::command quit }
    bind . <KeyPress-Escape> { player::command quit }
    wm protocol . WM_DELETE_WINDOW { player::command quit }
    focus -force .
}

# player::show --
#	Puts the next picture of the source into the photo (or, with display
#	0, passes over it: a picture dropped to catch up with the sound).
#	Answers 0 at the end of the source, else 1.
proc player::show {{display 1}} {
    variable state
    set frame [::player::src]
    if {$frame eq ""} {
        dict set state finished 1
        return 0
    }
    dict incr state played
    dict set state delay [dict get $frame delay]
    if {!$display} {
        dict incr state dropped
        return 1
    }
    dict set state dropped 0
    if {[dict exists $frame planes]} {
        rgb_to_photo {*}[dict get $frame planes] ::player::picture
    } else {
        byte_to_photo [dict get $frame grey] ::player::picture
    }
    dict incr state shown
    dict set state last [clock microseconds]
    label_update
    return 1
}

# player::label_update --
#	The counter line: picture count, kind and rate, and the pause mark.
proc player::label_update {} {
    variable state
    set info [dict get $state info]
    set text [format "picture %5d  %s" [dict get $state shown] [dict get $info kind]]
    if {[dict get $info rate] > 0} { append text [format "  %.3g/s" [dict get $info rate]] }
    if {[dict get $state paused]} { append text "  paused" }
    if {[dict get $state finished]} { append text "  end" }
    .counter configure -text $text
}

# player::command --
#	The keys' actions: pause (toggles), step (one picture on, pausing
#	first), quit.
proc player::command {what} {
    variable state
    switch -- $what {
        pause {
            dict set state paused [expr {![dict get $state paused]}]
            if {![dict get $state paused]} {
                # Resume: the next picture is due one delay from now.
                dict set state due [expr {[clock microseconds] / 1000.0}]
                tick
            }
        }
        step {
            dict set state paused 1
            if {![dict get $state finished] && [catch {show} message failOpts]} {
                set ::player::failure [list $message [dict get $failOpts -errorcode]]
                finish
                return
            }
        }
        quit { finish }
    }
    label_update
}

# player::sync_action --
#	What to do with the next picture of a video that follows its sound:
#	video is the picture's time and audio the sound's clock (ms from the
#	start of both), frame the time between pictures, dropped the pictures
#	passed over in a row just before. Answers "show" (it is due), "wait
#	MS" (it is early: hold the picture on screen that long), or "drop"
#	(the sound is a whole picture or more ahead: pass over it; at most
#	maxDrops in a row, so the picture still moves when decoding cannot
#	keep up).
proc player::sync_action {video audio frame dropped {maxDrops 5}} {
    if {$audio < $video} { return [list wait [expr {$video - $audio}]] }
    if {$audio >= $video + $frame && $dropped < $maxDrops} { return drop }
    return show
}

# player::follow_sound --
#	For a system stream whose sound plays, at time now (ms): decides the
#	next picture by the sound's clock (sync_action) instead of the wall
#	clock, passing over pictures the sound has left behind, and sets the
#	due time of the next one. Answers 0 when the sound no longer leads
#	(it has ended: the wall clock takes over from here), else 1.
proc player::follow_sound {now} {
    variable state
    set rate [dict get $state info rate]
    if {$rate <= 0 || ![sound::running $now]} { return 0 }
    set frame [expr {1000.0 / $rate}]
    while {![dict get $state finished]} {
        set audio [sound::position $now]
        set action [sync_action [expr {[dict get $state played] * $frame}] $audio $frame \
                        [dict get $state dropped]]
        switch -- [lindex $action 0] {
            wait {
                dict set state due [expr {$now + [lindex $action 1]}]
                return 1
            }
            show {
                # Due now; the wall clock's step after it is the picture rate.
                dict set state due $now
                return 1
            }
            drop { show 0 }
        }
    }
    return 1
}

# player::tick --
#	The clock loop: shows the picture that is due, keeps the sound fed,
#	and comes back when the next one is due (or soon, while sound plays).
#	The pictures of a system stream follow its sound's clock while the
#	sound plays (player::follow_sound), else the wall clock.
proc player::tick {} {
    variable state
    variable options
    after cancel ::player::tick
    if {[dict get $state paused]} return
    set soundOn [expr {[dict get $state sound] && [sound::pump]}]
    set now [expr {[clock microseconds] / 1000.0}]
    if {[dict get $state sound] && [dict get $state kind] eq "mpg" && [dict get $options fps] == 0 &&
        ![dict get $state finished]} {
        # A picture that does not decode (while being passed over) ends the run.
        if {[catch {follow_sound $now} following failOpts]} {
            set ::player::failure [list $following [dict get $failOpts -errorcode]]
            finish
            return
        }
        if {$following} { set soundOn 1 }
    }
    if {![dict get $state finished] && $now >= [dict get $state due]} {
        # A picture that does not decode ends the run with its message.
        if {[catch {show} shown failOpts]} {
            set ::player::failure [list $shown [dict get $failOpts -errorcode]]
            finish
            return
        }
        if {$shown} {
            set delay [dict get $state delay]
            if {[dict get $options fps] > 0 && $delay > 0} {
                set delay [expr {1000.0 / [dict get $options fps]}]
            }
            # Due times advance by the delay, so the rate holds on average;
            # a player that fell far behind starts counting afresh.
            set due [expr {[dict get $state due] + $delay}]
            if {$due < $now - 5 * $delay} { set due [expr {$now + $delay}] }
            dict set state due $due
            if {$delay <= 0} { dict set state finished 1 }
        }
        if {[dict get $options frames] > 0 && [dict get $state shown] >= [dict get $options frames]} {
            finish
            return
        }
    }
    if {[dict get $state finished] && [dict get $state shown] == 0} {
        set ::player::failure [list "the file holds no picture" {PLAYER USER}]
        finish
        return
    }
    if {[dict get $state finished] && !$soundOn} {
        label_update
        # A still picture (or the end) stays up until the window is closed;
        # with -frames, and for a sound file, the run ends here.
        if {[dict get $options frames] > 0 || [dict get $state kind] in {wav mpa}} { finish }
        return
    }
    set wait [expr {[dict get $state finished] ? 20 : int([dict get $state due] - $now)}]
    after [expr {max(1, min($wait, $soundOn ? 20 : $wait))}] ::player::tick
}

# player::finish --
#	Ends the run: stops the sound, writes the snapshot and the statistics
#	if asked, and leaves the event loop.
proc player::finish {} {
    variable state
    variable options
    after cancel ::player::tick
    sound::stop
    set seconds [expr {([dict get $state last] - [dict get $state start]) / 1e6}]
    if {[dict get $options snapshot] ne "" && [dict get $state shown] > 0} {
        ::player::picture write [dict get $options snapshot] -format png
    }
    if {[dict get $options stats]} {
        puts [format "pictures %d seconds %.3f rate %g dropped %d" [dict get $state shown] \
                  [expr {max($seconds, 0)}] [dict get $state info rate] \
                  [expr {[dict get $state played] - [dict get $state shown]}]]
        flush stdout
    }
    catch {rename ::player::src ""}
    set ::player::ended 1
}

# player::run --
#	The command line (see the head of the file).
proc player::run {argv} {
    variable options [dict create frames 0 fps 0 stats 0 snapshot "" sound 1]
    variable usage
    set path ""
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set a [lindex $argv $i]
        switch -- $a {
            -h - --help { puts $usage; return 0 }
            -frames - -fps - -snapshot {
                if {$i + 1 >= [llength $argv]} { fail "option $a needs a value" }
                set v [lindex $argv [incr i]]
                if {$a eq "-frames" && (![string is integer -strict $v] || $v < 1)} {
                    fail "-frames wants a count of 1 or more, not \"$v\""
                }
                if {$a eq "-fps" && (![string is double -strict $v] || !($v > 0))} {
                    fail "-fps wants a positive rate, not \"$v\""
                }
                dict set options [string range $a 1 end] $v
            }
            -stats { dict set options stats 1 }
            -nosound { dict set options sound 0 }
            default {
                if {[string match -* $a] || $path ne ""} { fail "unknown argument \"$a\" (-h for help)" }
                set path $a
            }
        }
    }
    if {$path eq ""} { fail "no file given (-h for help)" }
    set ::player::file $path
    if {![file isfile $path] || ![file readable $path]} { fail "cannot read the file" }
    require
    set info [load $path [dict get $options sound]]
    window $info
    variable state
    dict set state start [clock microseconds]
    dict set state due [expr {[clock microseconds] / 1000.0}]
    unset -nocomplain ::player::ended ::player::failure
    tick
    if {![info exists ::player::ended]} { vwait ::player::ended }
    if {[info exists ::player::failure]} {
        lassign $::player::failure message errorCode
        return -code error -errorcode $errorCode $message
    }
    return 0
}

# player::main --
#	Runs the tool: exit 0, or one line "player: FILE: what went wrong" on
#	stderr and exit 1.
proc player::main {argv} {
    set ::player::file ""
    if {[catch {run $argv} result opts]} {
        report $result [dict get $opts -errorcode]
        exit 1
    }
    exit 0
}

# player::report --
#	Prints the one line of a failed run on stderr: "TOOL: FILE: message".
#	The MPEG tools' errors (tool.tcl's) name the file already; a toolkit
#	command's error is put in the user's words.
proc player::report {message errorCode} {
    if {[lrange $errorCode 0 1] eq {TOOL USER}} {
        puts stderr "$::player::tool: $message"
        return
    }
    if {[lrange $errorCode 0 1] ne {PLAYER USER}} { set message [tool::Reason $message $errorCode] }
    set message [lindex [split $message \n] 0]
    if {$::player::file ne ""} {
        puts stderr "$::player::tool: $::player::file: $message"
    } else {
        puts stderr "$::player::tool: $message"
    }
}

if {[info exists argv0] && [file normalize [info script]] eq [file normalize $argv0]} {
    player::main $argv
}

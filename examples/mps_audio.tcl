# mps_audio.tcl --
#
#	The audio of an MPEG-1 program (system) stream: lists its elementary
#	streams, gathers one audio stream through the table of contents'
#	filter and decodes it to a WAV file, raw PCM, or the wave output
#	device.
#
#	Usage:
#	    kivsh examples/mps_audio.tcl ?options? input.mpg ?output?
#	Options:
#	    -list        print the streams (id, kind, packets' bytes) and stop
#	    -stream N    the audio stream to decode (0..31; default: the first)
#	    -raw         write raw interleaved s16le samples instead of WAV
#	    -play        play through the wave output device instead of writing
#	    -quiet       no progress line (it is shown only when stderr is a terminal)
#	output "-" writes to standard output.

source [file join [file dirname [info script]] mpa_lib.tcl]

namespace eval mps_audio {
    variable usage "usage: mps_audio.tcl ?-list? ?-stream N? ?-raw? ?-play? ?-quiet? input.mpg ?output?\n\
  Decodes the audio of an MPEG-1 program stream to WAV (or raw s16le, or the wave device)."
}

# mps_audio::gather --
#	Indexes the program stream in the file at path and gathers the
#	elementary stream of id (or, when id is empty, answers the list of
#	{id kind bytes} of every stream). Answers a new BitStream holding the
#	stream's bytes; the caller frees it.
proc mps_audio::gather {path {id ""} {listVar ""}} {
    set bs [bitstream_mmap_read_new $path]
    set bp [bitparser_new]
    set toc [mpeg_sys_toc_new]
    try {
        bitparser_wrap $bp $bs
        mpeg_sys_toc_add $bp $toc 0
        set ids [mpeg_sys_toc_list_filters $toc]
        if {$listVar ne ""} {
            upvar 1 $listVar list
            set list {}
            foreach i $ids {
                set f [mpeg_sys_toc_get_filter $toc $i]
                set out [bitstream_new [file size $path]]
                set n [bitstream_dump_using_filter $bs 0 $out 0 0 $f]
                bitstream_free $out
                bitstream_filter_free $f
                lappend list [list $i [expr {$i < 32 ? "audio" : "video"}] $n]
            }
            return ""
        }
        if {$id eq ""} {
            foreach i $ids { if {$i < 32} { set id $i; break } }
            if {$id eq ""} { error "no audio stream" }
        } elseif {$id ni $ids} {
            error "no audio stream $id"
        }
        set f [mpeg_sys_toc_get_filter $toc $id]
        set out [bitstream_new [file size $path]]
        try {
            bitstream_dump_using_filter $bs 0 $out 0 0 $f
        } finally {
            bitstream_filter_free $f
        }
        return $out
    } finally {
        mpeg_sys_toc_free $toc
        bitparser_free $bp
        bitstream_mmap_read_free $bs
    }
}

proc mps_audio::run {argv} {
    variable usage
    set opts [dict create list 0 stream "" raw 0 play 0 quiet 0]
    set files {}
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set a [lindex $argv $i]
        switch -- $a {
            -h - --help { puts $usage; return 0 }
            -list - -raw - -play - -quiet { dict set opts [string range $a 1 end] 1 }
            -stream {
                set v [lindex $argv [incr i]]
                if {![string is integer -strict $v] || $v < 0 || $v > 31} {
                    return [mpa::fail mps_audio "" "-stream needs an audio stream number 0..31"]
                }
                dict set opts stream $v
            }
            default {
                if {[string match -?* $a]} { return [mpa::fail mps_audio "" "unknown option $a"] }
                lappend files $a
            }
        }
    }
    dict with opts {}
    set want [expr {$list || $play ? 1 : 2}]
    if {[llength $files] != $want} { puts stderr $usage; return 1 }
    lassign $files input output
    if {![file isfile $input] || ![file readable $input]} { return [mpa::fail mps_audio $input "cannot read the file"] }
    if {$list} {
        if {[catch {gather $input "" streams} msg]} { return [mpa::fail mps_audio $input $msg] }
        if {![llength $streams]} { return [mpa::fail mps_audio $input "no elementary stream found"] }
        foreach s $streams { puts [format "%2d %s %d bytes" {*}$s] }
        return 0
    }
    if {[catch {gather $input $stream} es]} { return [mpa::fail mps_audio $input $es] }
    set bp [bitparser_new]
    bitparser_wrap $bp $es
    set out ""
    set status 0
    set progress {}
    try {
        set hdr [mpeg_audio_hdr_new]
        if {[catch {mpa::first_header $es $bp $hdr} info]} {
            mpeg_audio_hdr_free $hdr
            return [mpa::fail mps_audio $input $info]
        }
        mpeg_audio_hdr_free $hdr
        set rate [dict get $info rate]
        set channels [dict get $info channels]
        if {$play} {
            set wh [mpa::wave_hdr $rate $channels]
            if {[catch {wave_out_open $wh} msg]} {
                wave_hdr_free $wh
                return [mpa::fail mps_audio $input $msg]
            }
            set script {mpa::play_batch $pcmAudio $pcmBytes}
        } else {
            if {$output eq "-"} {
                set out stdout
            } elseif {[catch {open $output wb} out]} {
                set out ""
                return [mpa::fail mps_audio $output "cannot open for writing"]
            }
            fconfigure $out -translation binary
            if {!$raw} { mpa::wav_write_header $out $rate $channels 0 }
            set script {bitstream_channel_write_segment $pcmStream $out 0 $pcmBytes}
        }
        if {!$quiet && [mpa::is_tty]} {
            set progress [list mps_audio::progress [bitstream_bytes_left $es 0]]
        }
        set bytes 0
        if {[catch {
            mpa::decode $es $bp "$script; incr bytes \$pcmBytes" $progress
        } msg]} {
            set status [mpa::fail mps_audio $input $msg]
        }
        if {$progress ne ""} { puts -nonewline stderr "\n" }
        if {$play} {
            catch {wave_out_close}
            wave_hdr_free $wh
        } elseif {!$raw && $out ne "stdout"} {
            seek $out 0
            mpa::wav_write_header $out $rate $channels $bytes
        }
    } finally {
        if {$out ne "" && $out ne "stdout"} { close $out }
        bitparser_free $bp
        bitstream_free $es
    }
    return $status
}

proc mps_audio::progress {size at} {
    puts -nonewline stderr [format "\rmps_audio: %3d%%" [expr {100 * $at / max($size, 1)}]]
}

if {[info exists argv0] && [file normalize $argv0] eq [file normalize [info script]]} {
    exit [mps_audio::run $argv]
}

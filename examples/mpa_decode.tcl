# mpa_decode.tcl --
#
#	Decodes an MPEG-1 audio file (Layer I .mp1, II .mp2 or III .mp3) to a
#	WAV file, or to raw 16-bit little-endian PCM.
#
#	Usage:
#	    kivsh examples/mpa_decode.tcl ?-raw? ?-quiet? input output
#	Options:
#	    -raw      write raw interleaved s16le samples instead of WAV
#	    -quiet    no progress line (it is shown only when stderr is a terminal)
#	output "-" writes to standard output.

source [file join [file dirname [info script]] mpa_lib.tcl]

namespace eval mpa_decode {
    variable usage "usage: mpa_decode.tcl ?-raw? ?-quiet? input output\n\
  Decodes MPEG-1 audio Layer I, II or III to WAV (or raw s16le with -raw)."
}

proc mpa_decode::run {argv} {
    variable usage
    set raw 0
    set quiet 0
    set files {}
    foreach a $argv {
        switch -- $a {
            -h - --help { puts $usage; return 0 }
            -raw { set raw 1 }
            -quiet { set quiet 1 }
            default {
                if {[string match -?* $a]} { return [fail "" "unknown option $a"] }
                lappend files $a
            }
        }
    }
    if {[llength $files] != 2} { puts stderr $usage; return 1 }
    lassign $files input output
    if {![file readable $input] || ![file isfile $input]} { return [fail $input "cannot read the file"] }
    if {[catch {bitstream_mmap_read_new $input} bs]} { return [fail $input "cannot map the file (empty?)"] }
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    lassign [mpa::audio_start $input] startOffset skipFrames
    bitparser_seek $bp $startOffset
    set out ""
    set status 0
    try {
        if {[catch {
            set hdr [mpeg_audio_hdr_new]
            try { set info [mpa::first_header $bs $bp $hdr] } finally { mpeg_audio_hdr_free $hdr }
        } msg]} { return [fail $input $msg] }
        if {$output eq "-"} {
            set out stdout
        } elseif {[catch {open $output wb} out]} {
            set out ""
            return [fail $output "cannot open for writing"]
        }
        fconfigure $out -translation binary
        if {!$raw} { mpa::wav_write_header $out [dict get $info rate] [dict get $info channels] 0 }
        set progress {}
        if {!$quiet && [mpa::is_tty]} { set progress [list mpa_decode::progress [file size $input]] }
        set bytes 0
        if {[catch {
            mpa::decode $bs $bp {
                bitstream_channel_write_segment $pcmStream $out 0 $pcmBytes
                incr bytes $pcmBytes
            } $progress $skipFrames
        } msg]} {
            set status [fail $input $msg]
        }
        if {$progress ne ""} { puts -nonewline stderr "\n" }
        if {!$raw && $out ne "stdout"} {
            seek $out 0
            mpa::wav_write_header $out [dict get $info rate] [dict get $info channels] $bytes
        }
    } finally {
        if {$out ne "" && $out ne "stdout"} { close $out }
        bitparser_free $bp
        bitstream_mmap_read_free $bs
    }
    return $status
}

proc mpa_decode::progress {size at} {
    puts -nonewline stderr [format "\rmpa_decode: %3d%%" [expr {100 * $at / max($size, 1)}]]
}

proc mpa_decode::fail {file what} { mpa::fail mpa_decode $file $what }

if {[info exists argv0] && [file normalize $argv0] eq [file normalize [info script]]} {
    exit [mpa_decode::run $argv]
}

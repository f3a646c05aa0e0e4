# Helpers of the MPEG audio decoding tests: decoding a file through the
# example library, the float decodes of the peers, and the accuracy measure.
source [file join $::kivRoot tests lib mpeghdr.tcl]
source [file join $::kivRoot examples mpa_lib.tcl]

set ::l12Tmp [file join [::tcltest::temporaryDirectory] mpa-[pid]]
file mkdir $::l12Tmp


# A stream over the bytes of a file: {stream parser}.
proc l12_open {path} {
    set bs [bitstream_mmap_read_new $path]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    list $bs $bp
}

proc l12_close {pair} {
    lassign $pair bs bp
    bitparser_free $bp
    bitstream_mmap_read_free $bs
}

# Our decode of a Layer I/II file as a list of 16-bit samples (interleaved).
# With errVar, the walk's error message is stored there instead of raised.
proc l12_decode {path {errVar ""}} {
    set pair [l12_open $path]
    set out [file join $::l12Tmp pcm.raw]
    set f [open $out wb]
    lassign [mpa::audio_start $path] offset skip
    bitparser_seek [lindex $pair 1] $offset
    try {
        set code [catch {mpa::decode {*}$pair {
            bitstream_channel_write_segment $pcmStream $f 0 $pcmBytes
        } {} $skip} msg]
    } finally {
        close $f
        l12_close $pair
    }
    if {$errVar ne ""} {
        upvar 1 $errVar err
        set err [expr {$code ? $msg : ""}]
    } elseif {$code} {
        error $msg
    }
    binary scan [kiv_read_file $out] s* samples
    return $samples
}

# The float decode of a peer, samples scaled to 16-bit units (interleaved).
proc l12_peer {tool path} {
    if {$tool eq "mpg123"} {
        set cmd [list mpg123 -q --no-gapless -e f32 -s $path]
    } else {
        set codec [dict get {.mp1 mp1float .mp2 mp2float .mp3 mp3float} [file extension $path]]
        # skip_manual: the encoder delay is not cut (mpg123 and we keep it too).
        set cmd [list ffmpeg -v error -flags2 +skip_manual -c:a $codec -i $path -f f32le -]
    }
    set f [open |[concat $cmd [list 2>@1]] rb]
    set data [read $f]
    close $f
    binary scan $data r* values
    return $values
}

# RMS and maximum difference (in LSB) of our samples against a float
# reference, the reference clamped to the 16-bit range, and the rounding
# floor: the RMS that rounding the reference itself gives. The peer may
# lag by whole frames (ffmpeg's demuxer drops a first frame it cannot
# place); the best of lags 0, 1152 and 2304 samples is taken.
proc l12_measure {ours ref} {
    set best {}
    foreach lag {0 1152 2304} {
        set sum 0.0; set max 0.0; set floor 0.0; set n 0
        foreach a [lrange $ours $lag end] r $ref {
            if {$a eq "" || $r eq ""} break
            set r [expr {$r * 32768.0}]
            if {$r > 32767.0} { set r 32767.0 } elseif {$r < -32768.0} { set r -32768.0 }
            set e [expr {abs($a - $r)}]
            set sum [expr {$sum + $e * $e}]
            if {$e > $max} { set max $e }
            set q [expr {round($r) - $r}]
            set floor [expr {$floor + $q * $q}]
            incr n
        }
        if {$n == 0} continue
        set rms [expr {sqrt($sum / $n)}]
        if {$best eq "" || $rms < [lindex $best 0]} {
            set best [list $rms $max [expr {sqrt($floor / $n)}] $n $lag]
        }
    }
    return $best
}

# Writes bytes to a file of the temporary folder; answers its path.
proc l12_file {name bytes} {
    set path [file join $::l12Tmp $name]
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    return $path
}


# Our 16-bit PCM against the peers' float decodes of the same MPEG audio:
# the peer decode, the accuracy measure, and the check the tools that carry
# MPEG sound (the player, mpeg_to_avi) must pass: they hand on the
# decoder's samples, whose accuracy bound against mpg123's float decode is
# an RMS of 0.3 LSB and a largest difference of 2 LSB.

# The float decode of a peer (mpg123 or ffmpeg's float decoders), interleaved samples
# of full scale 1.0; the encoder delay is kept, as we keep it.
proc pcm_peer {tool path} {
    if {$tool eq "mpg123"} {
        set cmd [list mpg123 -q --no-gapless -e f32 -s $path]
    } else {
        set codec [dict get {.mp1 mp1float .mp2 mp2float .mp3 mp3float} [file extension $path]]
        # skip_manual: the encoder delay is not cut (mpg123 and we keep it too).
        set cmd [list ffmpeg -nostdin -v error -flags2 +skip_manual -c:a $codec -i $path -f f32le -]
    }
    set f [open |[concat $cmd [list 2>@stderr]] rb]
    set data [read $f]
    close $f
    binary scan $data r* values
    return $values
}

# {rms max floor n lag}: RMS and maximum difference (in LSB) of our 16-bit
# samples against a float reference (pcm_peer), the reference clamped to
# the 16-bit range, the rounding floor (the RMS that rounding the
# reference itself gives), the samples compared and the lag taken. The peer may
# lag by whole frames (ffmpeg's demuxer drops a first frame it cannot
# place); the best of lags 0, 1152 and 2304 samples is taken.
proc pcm_measure {ours ref} {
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

# Empty when the little-endian 16-bit samples (bytes) are within the bound
# of mpg123's float decode of path and as many, else a description.
proc pcm_check {bytes path} {
    binary scan $bytes s* ours
    set ref [pcm_peer mpg123 $path]
    lassign [pcm_measure $ours $ref] rms max floor n lag
    if {[llength $ours] == [llength $ref] && [llength $ours] > 0 && $lag == 0 && $rms <= 0.3 && $max <= 2} {
        return ""
    }
    return [list [file tail $path] [llength $ours] [llength $ref] [format %.3f $rms] $max]
}

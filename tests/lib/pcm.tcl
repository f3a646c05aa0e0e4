# Our 16-bit PCM against mpg123's float decode of the same MPEG audio: the
# tools that carry MPEG sound (the player, mpeg_to_avi) must hand on the
# decoder's samples, whose accuracy bound against a float decode is an RMS
# of 0.3 LSB and a largest difference of 2 LSB.

# The float decode of an MPEG audio file by mpg123, in 16-bit units
# (interleaved; the encoder delay kept, as we keep it).
proc pcm_mpg123 {path} {
    set f [open |[list mpg123 -q --no-gapless -e f32 -s $path 2>@1] rb]
    set data [read $f]
    close $f
    binary scan $data r* values
    return $values
}

# {ourCount peerCount rms max} of little-endian 16-bit samples (bytes)
# against the peer's float decode of path, the reference clamped to the
# 16-bit range.
proc pcm_against_mpg123 {bytes path} {
    binary scan $bytes s* ours
    set ref [pcm_mpg123 $path]
    set sum 0.0
    set max 0.0
    foreach a $ours r $ref {
        if {$a eq "" || $r eq ""} break
        set r [expr {max(-32768.0, min(32767.0, $r * 32768.0))}]
        set e [expr {abs($a - $r)}]
        set sum [expr {$sum + $e * $e}]
        if {$e > $max} { set max $e }
    }
    set n [expr {max(1, min([llength $ours], [llength $ref]))}]
    list [llength $ours] [llength $ref] [expr {sqrt($sum / $n)}] $max
}

# Empty when the samples are within the bound and as many as the peer's,
# else a description.
proc pcm_check {bytes path} {
    lassign [pcm_against_mpg123 $bytes $path] count peerCount rms max
    if {$count == $peerCount && $count > 0 && $rms <= 0.3 && $max <= 2} { return "" }
    return [list [file tail $path] $count $peerCount [format %.3f $rms] $max]
}

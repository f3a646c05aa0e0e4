# mpeg_decode.tcl -- benchmark body: decodes an MPEG-1 stream with the
# decoder tool's walk, to planes in memory or written as raw YUV 4:2:0, or,
# with "profile", decodes once more timing each stage's commands.
#	kivsh bench/mpeg_decode.tcl FILE          prints "seconds S pictures N"
#	kivsh bench/mpeg_decode.tcl FILE yuv OUT  the same, every picture written to OUT
#	kivsh bench/mpeg_decode.tcl FILE profile  prints the seconds per stage
source [file join [file dirname [info script]] .. examples mpeg_decode.tcl]
lassign $argv path mode out

# Writes the top-left w x h samples of a byte image to a binary channel.
proc write_plane {ch img w h} {
    set clip [byte_clip $img 0 0 $w $h]
    set copy [byte_new $w $h]
    byte_copy $clip $copy
    set bs [byte_cast_to_bitstream $copy]
    bitstream_channel_write $bs $ch 0
    bitstream_free $bs
    byte_free $copy
    byte_free $clip
}

if {$mode eq "yuv"} {
    set ch [open $out wb]
    set t0 [clock microseconds]
    set n [mpeg_decode::decode $path {
        set cw [expr {($width + 1) / 2}]
        set chh [expr {($height + 1) / 2}]
        write_plane $ch $y $width $height
        write_plane $ch $u $cw $chh
        write_plane $ch $v $cw $chh
    }]
    close $ch
    puts [format "seconds %.4f pictures %d" [expr {([clock microseconds] - $t0) / 1e6}] $n]
    exit 0
}
if {$mode ne "profile"} {
    set t0 [clock microseconds]
    set n [mpeg_decode::decode $path {}]
    puts [format "seconds %.4f pictures %d" [expr {([clock microseconds] - $t0) / 1e6}] $n]
    exit 0
}
# Profile: the same walk with every stage command wrapped in a timer.
array set spent {parse 0 idct 0 motion 0}
foreach {cmd stage} {
    mpeg_pic_i_parse parse mpeg_pic_p_parse parse mpeg_pic_b_parse parse
    sc_i_to_byte idct sc_p_to_y motion sc_p_to_uv motion sc_b_to_y motion sc_b_to_uv motion
} {
    rename $cmd ::timed_$cmd
    proc ::$cmd {args} [string map [list CMD $cmd STAGE $stage] {
        set t [clock microseconds]
        ::timed_CMD {*}$args
        incr ::spent(STAGE) [expr {[clock microseconds] - $t}]
    }]
}
set t0 [clock microseconds]
set n [mpeg_decode::decode $path {}]
set total [expr {[clock microseconds] - $t0}]
set other [expr {$total - $spent(parse) - $spent(idct) - $spent(motion)}]
puts [format "stages of %d pictures: parse %.3fs, intra inverse DCT %.3fs, motion compensation with residual transforms %.3fs, script and rest %.3fs (total %.3fs)" \
    $n [expr {$spent(parse) / 1e6}] [expr {$spent(idct) / 1e6}] [expr {$spent(motion) / 1e6}] \
    [expr {$other / 1e6}] [expr {$total / 1e6}]]

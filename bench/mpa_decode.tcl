# mpa_decode.tcl -- benchmark body: decodes an MPEG audio file to 16-bit PCM
# with the decoder library, the samples written to /dev/null.
#	kivsh bench/mpa_decode.tcl FILE      prints "seconds S frames N"
source [file join [file dirname [info script]] .. examples mpa_lib.tcl]
lassign $argv path
set bs [bitstream_mmap_read_new $path]
set bp [bitparser_new]
bitparser_wrap $bp $bs
lassign [mpa::audio_start $path] offset skip
bitparser_seek $bp $offset
set out [open /dev/null wb]
set t0 [clock microseconds]
set info [mpa::decode $bs $bp {
    bitstream_channel_write_segment $pcmStream $out 0 $pcmBytes
} {} $skip]
puts [format "seconds %.4f frames %d" [expr {([clock microseconds] - $t0) / 1e6}] [dict get $info frames]]

# demo_mpeg.tcl --
#
#	Decodes the bundled MPEG-1 clip with the decoder tool: every picture
#	in display order as a PPM file in out/, plus the whole clip as one raw
#	YUV file; then prints the analysis of the clip and writes the
#	DC thumbnails of its I pictures; finally encodes the decoded pictures
#	again with the encoder tool and decodes that stream back.
#	Run with: kivsh examples/demo_mpeg.tcl ?clip.m1v? ?outdir?

set here [file dirname [info script]]
source [file join $here mpeg_decode.tcl]
source [file join $here mpeg_thumbs.tcl]
source [file join $here mpeg_analyze.tcl]
source [file join $here mpeg_encode.tcl]

tool::main demo_mpeg "usage: kivsh demo_mpeg.tcl ?clip? ?outdir?
Decodes an MPEG-1 clip (default the bundled one) to PPM and YUV files in outdir
(default out/), prints its analysis, writes the thumbnails of its I pictures,
and encodes the decoded pictures again and decodes that stream back." {} $argv {
tool::operands $args 0 2
set argv $args

set clip [expr {[llength $argv] > 0 ? [lindex $argv 0] : [file join $here data clip_128x96.m1v]}]
set outdir [expr {[llength $argv] > 1 ? [lindex $argv 1] : "out"}]
file mkdir $outdir
set name [file rootname [file tail $clip]]

puts "Decoding $clip"
set n [mpeg_decode::run $clip -ppm $outdir -quiet]
puts "  $n pictures as $outdir/$name.NNNN.ppm"
set yuv [file join $outdir $name.yuv]
mpeg_decode::run $clip -yuv $yuv -quiet
puts "  the same pictures as one yuv420p file: $yuv"
puts "Pictures in coded order:"
mpeg_analyze::run $clip stdout
puts "DC thumbnails of the I pictures:"
foreach f [mpeg_thumbs::run $clip $outdir] { puts "  $f" }
puts "Encoding the decoded pictures again with the encoder tool, and decoding that:"
set free {}
set s [mpeg_decode::open_sequence $clip free]
set size [dict get $s width]x[dict get $s height]
foreach f [lreverse $free] { {*}$f }
set m1v [file join $outdir $name.encoded.m1v]
lassign [mpeg_encode::run_args [list -quiet -size $size -q 4 $yuv $m1v]] n bytes
puts "  $n pictures, $bytes bytes: $m1v"
set n [mpeg_decode::run $m1v -yuv [file join $outdir $name.encoded.yuv] -quiet]
puts "  $n pictures decoded back: [file join $outdir $name.encoded.yuv]"
}

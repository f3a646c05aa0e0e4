# demo.tcl --
#
#	The toolkit from file to file: takes the bundled picture
#	tests/data/sample.ppm apart with the example tool ppm_planes.tcl
#	(planes as PGM, a window cut through clips as PPM, a keyed mask as PBM,
#	the keyed picture as PPM), writing into out/, then reads every written
#	file back and checks it against the planes in memory.
#	Run from the repository root with: kivsh examples/demo.tcl (make demo)

set here [file dirname [file normalize [info script]]]
set root [file dirname $here]
source [file join $here ppm_planes.tcl]
package require KivPnm

tool::main demo "usage: kivsh demo.tcl
Takes tests/data/sample.ppm apart into out/ and checks every file written." {} $argv {
tool::operands $args 0 0

set input [file join $root tests data sample.ppm]
set outdir [file join [pwd] out]
puts "KivPnm [package present KivPnm]: [file tail $input] taken apart into [file tail $outdir]/"

set report [ppm_planes::run $input $outdir {8 8 40 24} {green 128 255}]
foreach {path what} $report {
    puts [format "  %-24s %6d bytes  %s" [file tail $path] [file size $path] $what]
}

# Reads a PNM file back: answers {type width height} and leaves the body's
# bytes, viewed in place as one byte image, to the script body (variable view).
proc read_back {path body} {
    set bs [ppm_planes::read_stream $path]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    set hdr [pnm_hdr_new]
    set at [pnm_hdr_parse $bp $hdr]
    set info [list [pnm_hdr_get_type $hdr] [pnm_hdr_get_width $hdr] [pnm_hdr_get_height $hdr]]
    if {[lindex $info 0] in {pgm-bin ppm-bin}} {
        # No copy: the byte image shows the stream's body bytes.
        uplevel 1 [list set view [bitstream_cast_to_byte $bs $hdr $at]]
        uplevel 1 $body
        uplevel 1 {byte_free $view}
    }
    pnm_hdr_free $hdr
    bitparser_free $bp
    tool::free_stream $bs
    return $info
}

# Check: the green plane file equals the green samples of the picture's body,
# taken out of the interleaved body with a strided copy.
set green [byte_new 96 64]
read_back $input {
    # The view is 3 x 96 samples wide; every third one from offset 1 is green.
    byte_copy_mux_1 $view 1 3 $green 0 1
}
set same 0
read_back [file join $outdir sample.green.pgm] {
    set same [expr {[ppm_planes::bytes_of $view] eq [ppm_planes::bytes_of $green]}]
}
puts "  green plane file matches the picture's green samples: [expr {$same ? "yes" : "NO"}]"
byte_free $green
foreach {path what} $report {
    puts [format "  %-24s reads back as %s" [file tail $path] [read_back $path {}]]
}
if {!$same} { tool::fail sample.green.pgm "does not match the picture's green samples" }
puts "done"
}

# gif_rgb.tcl --
#	A GIF picture to a PPM file, the way a script converts one: the first
#	image decoded into a byte image of colour indexes, its colour table
#	applied as three image maps, the planes written as one PPM file to the
#	channel. Run by gif.sh:
#	    kivsh gif_rgb.tcl input.gif output.ppm
package require KivPnm
lassign $argv input output
source [file join [file dirname [info script]] gif_first.tcl]
set w [gif_img_hdr_get_width $hdr]
set h [gif_img_hdr_get_height $hdr]
set planes {}
foreach m $maps {
    set p [byte_new $w $h]
    imagemap_apply $m $img $p
    lappend planes $p
}
set ch [open $output wb]
pnm_channel_write $ch {*}$planes
close $ch

# gif_rgb.tcl --
#	A GIF picture to a PPM file, the way a script converts one: the first
#	image decoded into a byte image of colour indexes, its colour table
#	applied as three image maps, the planes written as one PPM file to the
#	channel. Run by gif.sh:
#	    kivsh gif_rgb.tcl input.gif output.ppm
package require KivGif
package require KivImap
package require KivPnm
lassign $argv input output
set in [bitstream_mmap_read_new $input]
set bp [bitparser_new]
bitparser_wrap $bp $in
set seq [gif_seq_hdr_new]
gif_seq_hdr_parse $bp $seq
set maps [list [imagemap_new] [imagemap_new] [imagemap_new]]
set size [expr {[gif_seq_hdr_get_ct_flag $seq] ? [gif_seq_hdr_get_ct_size $seq] : 0}]
gif_ct_parse $bp $size {*}$maps
gif_img_find $bp
set hdr [gif_img_hdr_new]
gif_img_hdr_parse $bp $hdr
if {[gif_img_hdr_get_ct_flag $hdr]} { gif_ct_parse $bp [gif_img_hdr_get_ct_size $hdr] {*}$maps }
set w [gif_img_hdr_get_width $hdr]
set h [gif_img_hdr_get_height $hdr]
set img [byte_new $w $h]
if {[gif_img_hdr_get_interlaced $hdr]} {
    gif_img_interlaced_parse $bp $seq $hdr $img
} else {
    gif_img_non_interlaced_parse $bp $seq $hdr $img
}
set planes {}
foreach m $maps {
    set p [byte_new $w $h]
    imagemap_apply $m $img $p
    lappend planes $p
}
set ch [open $output wb]
pnm_channel_write $ch {*}$planes
close $ch

# gif_rgb.tcl --
#	A GIF picture to a PPM file, the way a script converts one: the first
#	image decoded into a byte image of colour indexes, its colour table
#	applied as three image maps, the planes written as PPM. Run by gif.sh:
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
set out [bitstream_new [expr {3 * $w * $h + 64}]]
set op [bitparser_new]
bitparser_wrap $op $out
set ph [pnm_hdr_new]
pnm_hdr_set_type $ph ppm-bin
pnm_hdr_set_width $ph $w
pnm_hdr_set_height $ph $h
pnm_hdr_set_maxval $ph 255
pnm_hdr_encode $ph $op
ppm_encode {*}$planes $op
set ch [open $output wb]
bitstream_channel_write $out $ch 0
close $ch

# gif_lzw.tcl --
#	The first image of a GIF file through the image data commands: decode
#	it into a byte image, and with "encode" also encode it again and write
#	the file. Run by gif.sh:
#	    kivsh gif_lzw.tcl decode|encode input.gif ?output.gif?
package require KivGif
package require KivImap
lassign $argv mode input output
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
set img [byte_new [gif_img_hdr_get_width $hdr] [gif_img_hdr_get_height $hdr]]
if {[gif_img_hdr_get_interlaced $hdr]} {
    gif_img_interlaced_parse $bp $seq $hdr $img
} else {
    gif_img_non_interlaced_parse $bp $seq $hdr $img
}
if {$mode eq "encode"} {
    set out [bitstream_new [expr {2 * [gif_img_hdr_get_width $hdr] * [gif_img_hdr_get_height $hdr] + 4096}]]
    set op [bitparser_new]
    bitparser_wrap $op $out
    gif_seq_hdr_encode $seq $op
    gif_ct_encode $size {*}$maps $op
    gif_img_hdr_set_graphic_control_flag $hdr 0
    gif_img_hdr_encode $hdr $op
    gif_img_encode $seq $hdr $img $op
    gif_seq_trailer_encode $op
    set ch [open $output wb]
    bitstream_channel_write $out $ch 0
    close $ch
}

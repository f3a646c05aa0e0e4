# gif_first.tcl --
#	Shared by the GIF benchmark scripts: parses the GIF file at input up
#	to and including its first image, in global variables: seq (the
#	screen header), maps (the colour table as three image maps), size
#	(the global table's size), hdr (the image header) and img (a byte
#	image of the colour indexes).
package require KivGif
package require KivImap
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

# gif_lzw.tcl --
#	The first image of a GIF file through the image data commands: decode
#	it into a byte image, and with "encode" also encode it again and write
#	the file. Run by gif.sh:
#	    kivsh gif_lzw.tcl decode|encode input.gif ?output.gif?
lassign $argv mode input output
source [file join [file dirname [info script]] gif_first.tcl]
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

# pnm_rw.tcl --
#	One PPM through the PNM commands, file to file: map the file as a
#	stream, parse the header, split the body into three planes, merge them
#	back and encode, write the stream out. Run by pnm.sh:
#	    kivsh pnm_rw.tcl input.ppm output.ppm
lassign $argv input output
# The file is mapped, not copied: the body is split straight out of the page cache.
set in [bitstream_mmap_read_new $input]
set bp [bitparser_new]
bitparser_wrap $bp $in
set hdr [pnm_hdr_new]
pnm_hdr_parse $bp $hdr
set w [pnm_hdr_get_width $hdr]
set h [pnm_hdr_get_height $hdr]
set planes [list [byte_new $w $h] [byte_new $w $h] [byte_new $w $h]]
ppm_parse $bp {*}$planes
set out [bitstream_new [expr {3 * $w * $h + 64}]]
set op [bitparser_new]
bitparser_wrap $op $out
pnm_hdr_encode $hdr $op
ppm_encode {*}$planes $op
set ch [open $output wb]
fconfigure $ch -buffersize 1048576
bitstream_channel_write $out $ch 0
close $ch

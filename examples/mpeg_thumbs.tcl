# mpeg_thumbs.tcl --
#
#	Writes every I picture of the MPEG-1 video of an elementary or system
#	stream (opened by what it holds, see mpeg_input.tcl) at 1/8 of its size,
#	from the DC coefficients alone: each 8x8 block of the picture becomes
#	one sample, its mean, read straight from the DCT domain. No inverse
#	DCT runs and P and B pictures are passed over without decoding, so
#	this is much faster than decoding.
#
#	Usage:
#	    kivsh examples/mpeg_thumbs.tcl ?-progress? input ?outdir?
#	Writes outdir/NAME.thumbNNNN.ppm (default outdir: out/) and prints one
#	line per thumbnail.
#
#	How: the parse gives each block's dequantised DC (8 times the block's
#	mean); sc_dc_to_byte turns each block into that mean, rounded, and
#	the picture's planes are converted to RGB as the decoder's are.

source [file join [file dirname [info script]] mpeg_decode.tcl]

namespace eval mpeg_thumbs {}

# mpeg_thumbs::dc_plane --
#	Fills thumb (one sample per block of sc) with the block means of sc.
proc mpeg_thumbs::dc_plane {sc thumb} {
    sc_dc_to_byte $sc $thumb
}

# mpeg_thumbs::run --
#	Writes the thumbnails; answers the list of files written.
proc mpeg_thumbs::run {input {outdir out}} {
    if {![file isdirectory $outdir] && [catch {file mkdir $outdir}]} {
        tool::fail $outdir "cannot make the folder"
    }
    set name [expr {$input eq "-" ? "stdin" : [file rootname [file tail $input]]}]
    set free {}
    set written {}
    try {
        set stream [mpeg_decode::open_sequence $input free]
        dict with stream {}
        # Per plane: DCT-domain image and thumbnail.
        set planes {}
        foreach {bw bh} [list [expr {2 * $mbw}] [expr {2 * $mbh}] $mbw $mbh $mbw $mbh] {
            set sc [sc_new $bw $bh]
            set thumb [byte_new $bw $bh]
            lappend free [list sc_free $sc] [list byte_free $thumb]
            lappend planes [list $sc $thumb]
        }
        set tw [expr {($width + 7) / 8}]
        set th [expr {($height + 7) / 8}]
        set index 0
        while 1 {
            mpeg_input::fill $bs
            if {[mpeg_pic_hdr_find $bp] < 0} break
            mpeg_pic_hdr_parse $bp $pic
            if {[mpeg_pic_hdr_get_type $pic] ne "i"} {
                mpeg_pic_skip $bp
                continue
            }
            mpeg_pic_i_parse $bp $seq $pic {*}[lmap p $planes {lindex $p 0}]
            foreach p $planes { dc_plane {*}$p }
            set path [file join $outdir [format %s.thumb%04d.ppm $name $index]]
            mpeg_decode::write_ppm $path {*}[lmap p $planes {lindex $p 1}] $tw $th
            lappend written $path
            incr index
            tool::progress "%6d thumbnails" $index
        }
        if {!$index} { tool::fail $input "no I picture" }
        return $written
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

if {[tool::invoked]} {
    tool::main mpeg_thumbs "usage: kivsh mpeg_thumbs.tcl ?-progress? input ?outdir?
Writes a 1/8-size PPM thumbnail of every I picture of the MPEG-1 video of an
elementary or system stream (\"-\": stdin) into outdir (default out/)." {} $argv {
        tool::operands $args 1 2
        foreach f [mpeg_thumbs::run {*}$args] { puts $f }
    }
}

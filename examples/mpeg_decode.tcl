# mpeg_decode.tcl --
#
#	Decodes the MPEG-1 video of a video elementary stream or of a system
#	(program) stream: every picture, in display order, as one raw YUV 4:2:0
#	file (planar Y, Cb, Cr per picture, cropped to the picture size) or as
#	numbered PPM files. The input is opened by what it holds (see
#	mpeg_input.tcl); MPEG-2 and other files are refused.
#
#	Usage:
#	    kivsh examples/mpeg_decode.tcl ?options? input
#	Options:
#	    -yuv file       write all pictures into one raw yuv420p file ("-": stdout)
#	    -ppm dir        write dir/NAME.NNNN.ppm per picture (default: out/)
#	    -progress       a progress line on stderr even when it is no terminal
#	    -quiet          no progress line, even on a terminal
#	Prints "N pictures" when done (unless the pictures go to stdout).
#
#	Sourced by another script it only defines the namespace mpeg_decode;
#	mpeg_decode::decode walks a stream and hands every picture to a
#	script, mpeg_decode::run is the command-line tool.
#
#	How the walk goes: the sequence header gives the size and matrices;
#	each picture header is followed by its parse into three DCT-domain
#	planes (and vector images for P and B pictures), then the pixels are
#	formed: intra blocks by the inverse DCT alone, predicted pictures by
#	motion compensation against the two reference pictures. I and P
#	pictures are references and come out one reference later, B pictures
#	come out at once: that turns coded order into display order.

source [file join [file dirname [info script]] mpeg_input.tcl]
package require KivColor
package require KivImap
package require KivPnm

namespace eval mpeg_decode {}

# mpeg_decode::open_sequence --
#	Opens the input (see mpeg_input::open), puts a parser on its video and
#	reads its sequence header. Appends the free command of every object
#	made to the caller's variable freeVar (the caller frees them, also on
#	errors). Answers a dict: bs bp seq pic (an empty picture header),
#	width height, and mbw mbh (the size in macroblocks). Before each find
#	or parse the caller runs mpeg_input::fill $bs.
proc mpeg_decode::open_sequence {input freeVar} {
    upvar 1 $freeVar free
    set in [mpeg_input::open $input free]
    set bs [dict get $in bs]
    set bp [dict get $in bp]
    set seq [mpeg_seq_hdr_new]
    set pic [mpeg_pic_hdr_new]
    lappend free [list mpeg_seq_hdr_free $seq] [list mpeg_pic_hdr_free $pic]
    mpeg_seq_hdr_parse $bp $seq
    set width [mpeg_seq_hdr_get_width $seq]
    set height [mpeg_seq_hdr_get_height $seq]
    if {$width < 1 || $height < 1} { tool::fail $input "picture size ${width}x$height" }
    dict create bs $bs bp $bp seq $seq pic $pic width $width height $height \
        mbw [expr {($width + 15) / 16}] mbh [expr {($height + 15) / 16}]
}

# mpeg_decode::decode --
#	Decodes the video of the input at path and evaluates script (in the
#	caller's frame) once per picture with the variables y, u, v (byte
#	images of the macroblock-padded planes), width, height, type (i, p or
#	b), seq (the sequence header) and number set. order is "display" (the
#	pictures in display order, number counting them from 0) or "coded"
#	(each picture as soon as it is formed, number its place in the coded
#	order from 0, skipped pictures counted; forward and backward are then
#	its vector images). progress is a command prefix called with the
#	number of pictures decoded and the input bytes read so far, or empty.
#	The script may yield (a coroutine's source of pictures): the objects
#	stay valid until it returns. Answers the number of pictures. Every
#	object made is freed, also on errors.
proc mpeg_decode::decode {path script {progress {}} {order display}} {
    set free {}
    try {
        set stream [open_sequence $path free]
        dict with stream {}
        set gop [mpeg_gop_hdr_new]
        lappend free [list mpeg_gop_hdr_free $gop]
        # Three DCT-domain planes, two vector images and three pictures:
        # two references and the one being made.
        set sc [list [sc_new [expr {2 * $mbw}] [expr {2 * $mbh}]] [sc_new $mbw $mbh] [sc_new $mbw $mbh]]
        set fmv [vector_new $mbw $mbh]
        set bmv [vector_new $mbw $mbh]
        foreach s $sc { lappend free [list sc_free $s] }
        lappend free [list vector_free $fmv] [list vector_free $bmv]
        set frames {}
        for {set i 0} {$i < 3} {incr i} {
            set f [list [byte_new [expr {16 * $mbw}] [expr {16 * $mbh}]] \
                       [byte_new [expr {8 * $mbw}] [expr {8 * $mbh}]] \
                       [byte_new [expr {8 * $mbw}] [expr {8 * $mbh}]]]
            foreach b $f { lappend free [list byte_free $b] }
            lappend frames $f
        }
        set count 0
        set coded -1
        set past ""
        set future ""
        set futureType ""
        while 1 {
            mpeg_input::fill $bs
            if {[mpeg_any_hdr_find $bp] < 0} break
            switch -- [mpeg_get_curr_start_code $bp] {
                seq-start-code {
                    if {[mpeg_seq_hdr_has_extension $bp]} {
                        tool::fail $path "MPEG-2 video is not supported"
                    }
                    mpeg_seq_hdr_parse $bp $seq
                    if {[mpeg_seq_hdr_get_width $seq] != $width ||
                        [mpeg_seq_hdr_get_height $seq] != $height} {
                        tool::fail $path "the picture size changes within the stream"
                    }
                }
                gop-start-code {
                    mpeg_gop_hdr_parse $bp $gop
                }
                pic-start-code {
                    mpeg_pic_hdr_parse $bp $pic
                    set type [mpeg_pic_hdr_get_type $pic]
                    incr coded
                    if {$type ni {i p b} || ($type ne "i" && $future eq "") ||
                        ($type eq "b" && $past eq "")} {
                        # D pictures, and predicted pictures without their
                        # references (a stream cut before its first I
                        # picture): nothing to show.
                        mpeg_pic_skip $bp
                        continue
                    }
                    # The picture is made in the frame that is no reference.
                    foreach f $frames {
                        if {$f ne $past && $f ne $future} { set out $f; break }
                    }
                    form_picture $type $bp $seq $pic $sc $fmv $bmv $out $past $future
                    if {$order eq "coded"} {
                        incr count
                        Show $out $width $height $type $seq $coded $script [list $fmv $bmv]
                        set show ""
                    } elseif {$type eq "b"} {
                        set show $out
                        set showType b
                    } else {
                        # A reference comes out when the next one is formed.
                        set show $future
                        set showType $futureType
                    }
                    if {$type ne "b"} {
                        set past $future
                        set future $out
                        set futureType $type
                    }
                    if {$show ne ""} {
                        Show $show $width $height $showType $seq $count $script
                        incr count
                    }
                    if {$progress ne ""} {
                        {*}$progress $count [mpeg_input::input_read]
                    }
                }
                default {
                    # A sequence end code: the stream may go on with a new sequence.
                    bitparser_seek $bp [expr {[bitparser_tell $bp] + 4}]
                }
            }
        }
        # The last reference picture is still to be shown.
        if {$future ne "" && $order ne "coded"} {
            Show $future $width $height $futureType $seq $count $script
            incr count
            if {$progress ne ""} {
                {*}$progress $count [mpeg_input::input_read]
            }
        }
        if {$count == 0} { tool::fail $path "no picture could be decoded" }
        return $count
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# mpeg_decode::form_picture --
#	Parses the picture of the given type (i, p or b) at bp, whose header
#	is in pic, into the DCT-domain planes sc {y u v} and forms its pixels
#	in the frame out {y u v}: intra blocks by the inverse DCT alone, P
#	pictures predicted from future (the latest reference picture), B
#	pictures from past and future, with the vector images fmv and bmv.
proc mpeg_decode::form_picture {type bp seq pic sc fmv bmv out past future} {
    lassign $sc sy su sv
    lassign $out oy ou ov
    switch $type {
        i {
            mpeg_pic_i_parse $bp $seq $pic $sy $su $sv
            sc_i_to_byte $sy $oy
            sc_i_to_byte $su $ou
            sc_i_to_byte $sv $ov
        }
        p {
            mpeg_pic_p_parse $bp $seq $pic $sy $su $sv $fmv
            lassign $future ry ru rv
            sc_p_to_y $sy $fmv $ry $oy
            sc_p_to_uv $su $fmv $ru $ou
            sc_p_to_uv $sv $fmv $rv $ov
        }
        b {
            mpeg_pic_b_parse $bp $seq $pic $sy $su $sv $fmv $bmv
            lassign $past py pu pv
            lassign $future ry ru rv
            sc_b_to_y $sy $fmv $bmv $py $ry $oy
            sc_b_to_uv $su $fmv $bmv $pu $ru $ou
            sc_b_to_uv $sv $fmv $bmv $pv $rv $ov
        }
    }
}

# mpeg_decode::Show --
#	Evaluates the caller's picture script two frames up with the picture's
#	variables set (and forward and backward when vectors are given).
proc mpeg_decode::Show {frame width height type seq number script {vectors {}}} {
    upvar 2 y y u u v v width w height h type t seq s number n
    lassign $frame y u v
    set w $width
    set h $height
    set t $type
    set s $seq
    set n $number
    if {[llength $vectors]} {
        upvar 2 forward forward backward backward
        lassign $vectors forward backward
    }
    uplevel 2 $script
}

# mpeg_decode::write_plane --
#	Writes the top-left width x height samples of a byte image to a binary
#	channel, row by row, in one call (no copy of the samples). path names
#	the output in the message of a write that fails.
proc mpeg_decode::write_plane {ch img width height {path ""}} {
    set bs [byte_cast_to_bitstream $img]
    try {
        set stride [expr {[byte_get_width $img] == 0 ? 0 : [bitstream_bytes_left $bs 0] / [byte_get_height $img]}]
        set n [bitstream_channel_write_segments $bs $ch 0 $width $stride $height]
        if {$n != $width * $height} {
            if {$path ne ""} { tool::write_failed $ch $path }
            error "error writing channel $ch"
        }
    } finally {
        bitstream_free $bs
    }
}

# mpeg_decode::write_frame --
#	Writes the picture {y u v} cropped to width x height as raw YUV 4:2:0
#	(Y, then Cb and Cr of half the size rounded up) to a binary channel;
#	path as for write_plane.
proc mpeg_decode::write_frame {ch frame width height {path ""}} {
    lassign $frame y u v
    set cw [expr {($width + 1) / 2}]
    set chh [expr {($height + 1) / 2}]
    write_plane $ch $y $width $height $path
    write_plane $ch $u $cw $chh $path
    write_plane $ch $v $cw $chh $path
}

# mpeg_decode::rgb_planes --
#	Three new byte images (appended as free commands to the caller's
#	freeVar) of the picture's RGB samples: the studio-range Y, Cb and Cr
#	planes are stretched to full range by image maps and converted, the
#	chroma repeated over 2x2 samples, by the colour package. Answers
#	{r g b}, windows of exactly width x height.
proc mpeg_decode::rgb_planes {y u v width height freeVar} {
    upvar 1 $freeVar free
    variable maps
    if {![info exists maps]} {
        # Y 16..235 and C 16..240 (centred on 128) to 0..255, rounded.
        set lumaMap [imagemap_new]
        set chromaMap [imagemap_new]
        imagemap_init $lumaMap [lmap i [Range] { expr {max(0, min(255, int(floor(($i - 16) * 255.0 / 219 + 0.5))))} }]
        imagemap_init $chromaMap [lmap i [Range] { expr {max(0, min(255, int(floor(($i - 128) * 255.0 / 224 + 128.5))))} }]
        set maps [list $lumaMap $chromaMap $chromaMap]
    }
    set full {}
    foreach img [list $y $u $v] map $maps {
        set f [byte_new [byte_get_width $img] [byte_get_height $img]]
        lappend free [list byte_free $f]
        imagemap_apply $map $img $f
        lappend full $f
    }
    set rgb {}
    foreach c {r g b} {
        set img [byte_new [byte_get_width $y] [byte_get_height $y]]
        set clip [byte_clip $img 0 0 $width $height]
        lappend free [list byte_free $img] [list byte_free $clip]
        lappend planes $img
        lappend rgb $clip
    }
    yuv_to_rgb_420 {*}$full {*}$planes
    return $rgb
}

# mpeg_decode::Range --
#	The integers 0..255.
proc mpeg_decode::Range {} {
    set out {}
    for {set i 0} {$i < 256} {incr i} { lappend out $i }
    return $out
}

# mpeg_decode::write_ppm --
#	Writes the picture as a whole binary PPM output at path (BT.601 studio
#	range to RGB, see rgb_planes).
proc mpeg_decode::write_ppm {path y u v width height} {
    set free {}
    try {
        tool::write_pnm $path [rgb_planes $y $u $v $width $height free]
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# mpeg_decode::progress_line --
#	A progress command for decode: the pictures done (counted as unit)
#	and, for a file, the share of it read so far.
proc mpeg_decode::progress_line {input unit} {
    set total [expr {$input ne "-" && [file isfile $input] ? [file size $input] : 0}]
    list apply {{total unit count bytes} {
        if {$total} {
            tool::progress "%6d %s  %3d%%" $count $unit [expr {min(100, 100 * $bytes / $total)}]
        } else {
            tool::progress "%6d %s" $count $unit
        }
    }} $total $unit
}

# The options of the command line, for tool::main: name -> {value default} or {} (a flag).
set mpeg_decode::spec {-yuv {file ""} -ppm {dir out} -quiet {}}

# mpeg_decode::run --
#	The tool for a script: input, then the options of the command line
#	as words (-yuv file, -ppm dir, -quiet). Answers the number of
#	pictures written.
proc mpeg_decode::run {input args} {
    variable spec
    lassign [tool::ParseArgs "" $spec $args] opts operands
    if {[llength $operands]} { tool::fail [lindex $operands 0] "unknown option (see -h)" }
    run_options $input $opts
}

# mpeg_decode::run_options --
#	The command-line tool (see the head of the file) on input with the
#	options as tool::main makes them (missing ones take their defaults).
#	Answers the number of pictures written.
proc mpeg_decode::run_options {input opts} {
    variable spec
    set opts [tool::defaults $spec $opts]
    set yuv [dict get $opts -yuv]
    set ppmdir [dict get $opts -ppm]
    set quiet [dict get $opts -quiet]
    set name [file rootname [file tail $input]]
    if {$input eq "-"} { set name stdin }
    set progress [expr {$quiet ? "" : [progress_line $input pictures]}]
    if {$yuv ne ""} {
        set ch [tool::output $yuv]
        set n [decode $input {
            write_frame $ch [list $y $u $v] $width $height $yuv
        } $progress]
        tool::commit $ch
    } else {
        if {![file isdirectory $ppmdir] && [catch {file mkdir $ppmdir} msg]} {
            tool::fail $ppmdir "cannot make the folder"
        }
        set index 0
        set n [decode $input {
            write_ppm [file join $ppmdir [format %s.%04d.ppm $name $index]] $y $u $v $width $height
            incr index
        } $progress]
    }
    return $n
}

if {[tool::invoked]} {
    tool::main mpeg_decode "usage: kivsh mpeg_decode.tcl ?-yuv file | -ppm dir? ?-quiet? ?-progress? input
Decodes the MPEG-1 video of an elementary or system stream (\"-\": stdin) to raw
yuv420p (-yuv, \"-\": stdout) or to one PPM file per picture (-ppm, default out/)." \
        $mpeg_decode::spec $argv {
        tool::operands $args 1 1
        set n [mpeg_decode::run_options [lindex $args 0] $opts]
        if {[dict get $opts -yuv] ne "-"} { puts "$n pictures" }
    }
}

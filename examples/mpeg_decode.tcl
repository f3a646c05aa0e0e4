# mpeg_decode.tcl --
#
#	Decodes an MPEG-1 video elementary stream: every picture, in display
#	order, as one raw YUV 4:2:0 file (planar Y, Cb, Cr per picture, cropped
#	to the picture size) or as numbered PPM files.
#
#	Usage:
#	    kivsh examples/mpeg_decode.tcl input.m1v ?options?
#	Options:
#	    -yuv file       write all pictures into one raw yuv420p file
#	    -ppm dir        write dir/NAME.NNNN.ppm per picture (default: out/)
#	    -quiet          no progress line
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

namespace eval mpeg_decode {}

# mpeg_decode::open_sequence --
#	Maps the file at input, puts a parser on it and reads its sequence
#	header. Appends the free command of every object made to the caller's
#	variable freeVar (the caller frees them, also on errors). Answers a
#	dict: bs bp seq pic (an empty picture header), width height, and mbw
#	mbh (the size in macroblocks).
proc mpeg_decode::open_sequence {input freeVar} {
    upvar 1 $freeVar free
    set bs [bitstream_mmap_read_new $input]
    lappend free [list bitstream_mmap_read_free $bs]
    set bp [bitparser_new]
    lappend free [list bitparser_free $bp]
    bitparser_wrap $bp $bs
    set seq [mpeg_seq_hdr_new]
    set pic [mpeg_pic_hdr_new]
    lappend free [list mpeg_seq_hdr_free $seq] [list mpeg_pic_hdr_free $pic]
    if {[mpeg_seq_hdr_find $bp] < 0} { error "$input: no sequence header" }
    mpeg_seq_hdr_parse $bp $seq
    set width [mpeg_seq_hdr_get_width $seq]
    set height [mpeg_seq_hdr_get_height $seq]
    if {$width < 1 || $height < 1} { error "$input: picture size ${width}x$height" }
    dict create bs $bs bp $bp seq $seq pic $pic width $width height $height \
        mbw [expr {($width + 15) / 16}] mbh [expr {($height + 15) / 16}]
}

# mpeg_decode::decode --
#	Decodes the stream in the file at path and evaluates script (in the
#	caller's frame) once per picture in display order with the variables
#	y, u, v (byte images of the macroblock-padded planes), width, height
#	and type (i, p or b) set. progress is a command prefix called with the
#	number of pictures decoded and the bytes parsed so far, or empty.
#	Answers the number of pictures. Every object made is freed, also on
#	errors.
proc mpeg_decode::decode {path script {progress {}}} {
    set free {}
    try {
        set bs [bitstream_mmap_read_new $path]
        lappend free [list bitstream_mmap_read_free $bs]
        set bp [bitparser_new]
        lappend free [list bitparser_free $bp]
        bitparser_wrap $bp $bs
        set seq [mpeg_seq_hdr_new]
        set gop [mpeg_gop_hdr_new]
        set pic [mpeg_pic_hdr_new]
        lappend free [list mpeg_seq_hdr_free $seq] [list mpeg_gop_hdr_free $gop] \
            [list mpeg_pic_hdr_free $pic]
        if {[mpeg_seq_hdr_find $bp] < 0} {
            error "$path: no sequence header"
        }
        set count 0
        set frames {}
        set past ""
        set future ""
        while {[mpeg_any_hdr_find $bp] >= 0} {
            switch -- [mpeg_get_curr_start_code $bp] {
                seq-start-code {
                    mpeg_seq_hdr_parse $bp $seq
                    if {![llength $frames]} {
                        set width [mpeg_seq_hdr_get_width $seq]
                        set height [mpeg_seq_hdr_get_height $seq]
                        if {$width < 1 || $height < 1} {
                            error "$path: picture size ${width}x$height"
                        }
                        set mbw [expr {($width + 15) / 16}]
                        set mbh [expr {($height + 15) / 16}]
                        # Three DCT-domain planes, two vector images and three
                        # pictures: two references and the one being made.
                        set sc [list [sc_new [expr {2 * $mbw}] [expr {2 * $mbh}]] \
                                    [sc_new $mbw $mbh] [sc_new $mbw $mbh]]
                        set fmv [vector_new $mbw $mbh]
                        set bmv [vector_new $mbw $mbh]
                        foreach s $sc { lappend free [list sc_free $s] }
                        lappend free [list vector_free $fmv] [list vector_free $bmv]
                        for {set i 0} {$i < 3} {incr i} {
                            set f [list [byte_new [expr {16 * $mbw}] [expr {16 * $mbh}]] \
                                       [byte_new [expr {8 * $mbw}] [expr {8 * $mbh}]] \
                                       [byte_new [expr {8 * $mbw}] [expr {8 * $mbh}]]]
                            foreach b $f { lappend free [list byte_free $b] }
                            lappend frames $f
                        }
                    }
                }
                gop-start-code {
                    mpeg_gop_hdr_parse $bp $gop
                }
                pic-start-code {
                    mpeg_pic_hdr_parse $bp $pic
                    set type [mpeg_pic_hdr_get_type $pic]
                    if {$type ni {i p b} || ![llength $frames]} {
                        mpeg_pic_skip $bp
                        continue
                    }
                    if {$type ne "i" && $future eq ""} {
                        # A predicted picture without its reference (a stream
                        # cut before its first I picture): nothing to show.
                        mpeg_pic_skip $bp
                        continue
                    }
                    if {$type eq "b" && $past eq ""} {
                        mpeg_pic_skip $bp
                        continue
                    }
                    # The picture is made in the frame that is no reference.
                    foreach f $frames {
                        if {$f ne $past && $f ne $future} { set out $f; break }
                    }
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
                    if {$type eq "b"} {
                        set show $out
                    } else {
                        set show $future
                        set past $future
                        set future $out
                    }
                    if {$show ne ""} {
                        incr count
                        Show $show $width $height $type $script
                    }
                    if {$progress ne ""} {
                        {*}$progress $count [bitparser_tell $bp]
                    }
                }
                seq-end-code {
                    break
                }
                default {
                    # A start code the walk does not use: step over it.
                    bitparser_seek $bp [expr {[bitparser_tell $bp] + 4}]
                }
            }
        }
        # The last reference picture is still to be shown.
        if {$future ne ""} {
            incr count
            Show $future $width $height [expr {$count == 1 ? "i" : "p"}] $script
        }
        return $count
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# mpeg_decode::Show --
#	Evaluates the caller's picture script two frames up with the picture's
#	variables set.
proc mpeg_decode::Show {frame width height type script} {
    upvar 2 y y u u v v width w height h type t
    lassign $frame y u v
    set w $width
    set h $height
    set t $type
    uplevel 2 $script
}

# mpeg_decode::write_plane --
#	Writes the top-left width x height samples of a byte image to a binary
#	channel, row by row.
proc mpeg_decode::write_plane {ch img width height} {
    set clip [byte_clip $img 0 0 $width $height]
    set copy [byte_new $width $height]
    try {
        byte_copy $clip $copy
        set bs [byte_cast_to_bitstream $copy]
        try {
            bitstream_channel_write $bs $ch 0
        } finally {
            bitstream_free $bs
        }
    } finally {
        byte_free $copy
        byte_free $clip
    }
}

# mpeg_decode::write_ppm --
#	Writes the picture as a binary PPM file: BT.601 studio-range YCbCr to
#	RGB with the chrominance repeated over 2x2 samples, rounded to nearest.
proc mpeg_decode::write_ppm {path y u v width height} {
    set cw [expr {($width + 1) / 2}]
    set rows {}
    foreach img [list $y $u $v] w [list $width $cw $cw] h [list $height [expr {($height + 1) / 2}] {}] {
        if {$h eq ""} { set h [expr {($height + 1) / 2}] }
        set ch [file tempfile tmp]
        fconfigure $ch -translation binary
        write_plane $ch $img $w $h
        seek $ch 0
        binary scan [read $ch] cu* samples
        close $ch
        file delete $tmp
        lappend rows $samples
    }
    lassign $rows ys us vs
    set rgb {}
    for {set r 0} {$r < $height} {incr r} {
        set crow [expr {($r / 2) * $cw}]
        for {set c 0} {$c < $width} {incr c} {
            set l [expr {1.164 * ([lindex $ys [expr {$r * $width + $c}]] - 16)}]
            set i [expr {$crow + $c / 2}]
            set cb [expr {[lindex $us $i] - 128}]
            set cr [expr {[lindex $vs $i] - 128}]
            foreach x [list [expr {$l + 1.596 * $cr}] [expr {$l - 0.392 * $cb - 0.813 * $cr}] \
                           [expr {$l + 2.017 * $cb}]] {
                lappend rgb [expr {$x < 0 ? 0 : $x > 255 ? 255 : round($x)}]
            }
        }
    }
    set ch [open $path wb]
    puts -nonewline $ch "P6\n$width $height\n255\n"
    puts -nonewline $ch [binary format cu* $rgb]
    close $ch
}

# mpeg_decode::run --
#	The command-line tool (see the head of the file). Answers the number
#	of pictures written.
proc mpeg_decode::run {input args} {
    set yuv ""
    set ppmdir out
    set quiet 0
    for {set i 0} {$i < [llength $args]} {incr i} {
        switch -- [lindex $args $i] {
            -yuv { set yuv [lindex $args [incr i]] }
            -ppm { set ppmdir [lindex $args [incr i]] }
            -quiet { set quiet 1 }
            default { error "unknown option [lindex $args $i]" }
        }
    }
    set name [file rootname [file tail $input]]
    set total [file size $input]
    set progress {}
    if {!$quiet} {
        set progress [list apply {{total count bytes} {
            puts -nonewline stderr [format "\r%6d pictures  %3d%%" $count \
                [expr {$total ? 100 * $bytes / $total : 100}]]
            flush stderr
        }} $total]
    }
    if {$yuv ne ""} {
        set ch [open $yuv wb]
        try {
            set n [decode $input {
                write_plane $ch $y $width $height
                write_plane $ch $u [expr {($width + 1) / 2}] [expr {($height + 1) / 2}]
                write_plane $ch $v [expr {($width + 1) / 2}] [expr {($height + 1) / 2}]
            } $progress]
        } finally {
            close $ch
        }
    } else {
        file mkdir $ppmdir
        set index 0
        set n [decode $input {
            write_ppm [file join $ppmdir [format %s.%04d.ppm $name $index]] $y $u $v $width $height
            incr index
        } $progress]
    }
    if {!$quiet} { puts stderr "" }
    return $n
}

if {[info exists argv0] && [file normalize [info script]] eq [file normalize $argv0]} {
    if {[llength $argv] < 1} {
        puts stderr "usage: kivsh mpeg_decode.tcl input.m1v ?-yuv file | -ppm dir? ?-quiet?"
        exit 2
    }
    if {[catch {mpeg_decode::run {*}$argv} n]} {
        puts stderr $n
        exit 1
    }
    puts "$n pictures"
}

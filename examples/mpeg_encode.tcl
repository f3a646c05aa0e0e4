# mpeg_encode.tcl --
#
#	Encodes raw pictures into an MPEG-1 video elementary stream (.m1v).
#
#	Usage:
#	    kivsh examples/mpeg_encode.tcl ?options? input output.m1v ("-": stdout)
#	Input:
#	    a raw YUV 4:2:0 file (planar Y, Cb, Cr per picture; -size needed;
#	    "-" reads stdin),
#	    or a numbered PPM sequence given as a printf pattern such as
#	    frames/%04d.ppm (numbering from -start, default the first of 0 or 1
#	    that exists).
#	Options:
#	    -size WxH        picture size of a raw input
#	    -rate R          pictures per second: 23.976 24 25 29.97 30 50 59.94 60
#	                     (default 25)
#	    -gop N           pictures from one I picture to the next (default 12)
#	    -bframes N       B pictures between reference pictures (default 2)
#	    -q N             quantiser scale 1..31 (default 4)
#	    -slice N         macroblocks per slice (default one row)
#	    -range N         motion search range in samples, 1..512 (default 16)
#	    -frames N        encode at most N pictures
#	    -iqt FILE        intra matrix: 64 integers 1..255, natural order
#	    -niqt FILE       non-intra matrix, likewise
#	    -recon FILE      also write the reconstructed pictures (raw YUV 4:2:0)
#	    -end-code        end the stream with a sequence end code (some strict
#	                     decoders count the four bytes after the last picture
#	                     as an error, so it is left out by default)
#	    -progress        progress line on stderr even when it is not a terminal
#	    -quiet           no progress line
#	    -h, --help       this text
#
#	How it works: every picture is padded to whole macroblocks (edges
#	repeated), transformed and quantised with the core's operations
#	against the motion search's prediction, and entropy-coded into slices.
#	The reference pictures are then rebuilt by parsing the picture just
#	written and reconstructing it as a decoder does, so the encoder
#	predicts from exactly the pictures every decoder sees and nothing
#	drifts. B pictures wait for the reference picture after them; the
#	stream's GOPs are open (their leading B pictures refer to the previous
#	GOP) except the first.
#
#	Sourced by another script it only defines the namespace mpeg_encode
#	(mpeg_encode::run is the tool; the transcoder reuses its procedures).

package require KivMpeg
package require KivPnm
package require KivColor
if {![llength [info commands ::tool::main]]} {
    source [file join [file dirname [file normalize [info script]]] tool.tcl]
}
if {![llength [info commands ::mpeg_decode::form_picture]]} {
    source [file join [file dirname [file normalize [info script]]] mpeg_decode.tcl]
}

namespace eval mpeg_encode {
    variable script [file normalize [info script]]
    variable rates {23.976 24 25 29.97 30 50 59.94 60}
}

# mpeg_encode::usage --
#	The help text: the head comment of this file.
proc mpeg_encode::usage {} {
    variable script
    tool::head_usage $script
}

# mpeg_encode::read_matrix --
#	The 64 integers of a matrix file (natural order), checked.
proc mpeg_encode::read_matrix {path} {
    if {[catch {open $path r} ch]} { tool::fail $path "cannot open: $ch" }
    set values [regexp -all -inline {\S+} [read $ch]]
    close $ch
    if {[llength $values] != 64} { tool::fail $path "expected 64 integers, found [llength $values]" }
    foreach v $values {
        if {![string is integer -strict $v] || $v < 1 || $v > 255} {
            tool::fail $path "matrix entry \"$v\" is not an integer 1..255"
        }
    }
    return $values
}

# mpeg_encode::rows8 --
#	A 64-entry list as 8 rows of 8, the form the header setters take.
proc mpeg_encode::rows8 {values} {
    set rows {}
    for {set r 0} {$r < 64} {incr r 8} { lappend rows [lrange $values $r [expr {$r + 7}]] }
    return $rows
}

# mpeg_encode::f_code --
#	The smallest f-code whose half-sample search range covers range samples.
proc mpeg_encode::f_code {range} {
    for {set code 1} {$code < 7 && 4 * (1 << ($code - 1)) < $range} {incr code} {}
    return $code
}

# ---- Pictures and planes ---------------------------------------------------------

# mpeg_encode::new_frame --
#	Three byte images of the padded picture (Y, Cb, Cr); their free commands
#	are appended to the caller's list variable freeVar.
proc mpeg_encode::new_frame {mbw mbh freeVar} {
    upvar 1 $freeVar free
    set f [list [byte_new [expr {16 * $mbw}] [expr {16 * $mbh}]] \
               [byte_new [expr {8 * $mbw}] [expr {8 * $mbh}]] \
               [byte_new [expr {8 * $mbw}] [expr {8 * $mbh}]]]
    foreach b $f { lappend free [list byte_free $b] }
    return $f
}

# mpeg_encode::pad --
#	Repeats the last column and row of the top-left width x height samples
#	of img over the rest of it.
proc mpeg_encode::pad {img width height} {
    set pw [byte_get_width $img]
    set ph [byte_get_height $img]
    if {$width < $pw} {
        set src [byte_clip $img [expr {$width - 1}] 0 1 $height]
        for {set x $width} {$x < $pw} {incr x} {
            set dst [byte_clip $img $x 0 1 $height]
            byte_copy $src $dst
            byte_free $dst
        }
        byte_free $src
    }
    if {$height < $ph} {
        set src [byte_clip $img 0 [expr {$height - 1}] $pw 1]
        for {set y $height} {$y < $ph} {incr y} {
            set dst [byte_clip $img 0 $y $pw 1]
            byte_copy $src $dst
            byte_free $dst
        }
        byte_free $src
    }
}

# ---- Input -------------------------------------------------------------------------

# mpeg_encode::open_input --
#	Opens the input; answers a dict: kind (yuv or ppm), width, height,
#	count (pictures available) and what reading needs. Objects made are
#	appended to freeVar.
proc mpeg_encode::open_input {input size start freeVar} {
    upvar 1 $freeVar free
    if {[string match *%* $input]} {
        if {$start eq ""} {
            set start [expr {[file exists [format $input 0]] ? 0 : 1}]
        }
        set first [format $input $start]
        if {![file exists $first]} { tool::fail $input "no picture $first" }
        lassign [ppm_size $first] width height
        set count 0
        while {[file exists [format $input [expr {$start + $count}]]]} { incr count }
        set in [dict create kind ppm pattern $input start $start width $width \
                    height $height count $count]
        set rgb [list [byte_new $width $height] [byte_new $width $height] \
                     [byte_new $width $height]]
        foreach b $rgb { lappend free [list byte_free $b] }
        dict set in rgb $rgb
        return $in
    }
    if {$size eq ""} { tool::fail $input "a raw input needs -size WxH" }
    if {![regexp {^(\d+)x(\d+)$} $size -> width height] || $width < 1 || $height < 1} {
        tool::fail $input "bad picture size \"$size\""
    }
    set ch [tool::open_input $input]
    if {$ch ne "stdin"} { lappend free [list close $ch] }
    set cw [expr {($width + 1) / 2}]
    set chh [expr {($height + 1) / 2}]
    set frameBytes [expr {$width * $height + 2 * $cw * $chh}]
    # A pipe's length is known only at its end (-1: read until then).
    set count -1
    if {$input ne "-" && [file isfile $input]} {
        set count [expr {[file size $input] / $frameBytes}]
        if {$count < 1} { tool::fail $input "shorter than one ${width}x$height picture" }
    }
    # One stream holds a picture; three casts show its planes as byte images.
    set bs [bitstream_new $frameBytes]
    lappend free [list bitstream_free $bs]
    set planes {}
    foreach w [list $width $cw $cw] h [list $height $chh $chh] \
        offset [list 0 [expr {$width * $height}] [expr {$width * $height + $cw * $chh}]] {
        set hdr [pnm_hdr_new]
        pnm_hdr_set_type $hdr pgm-bin
        pnm_hdr_set_width $hdr $w
        pnm_hdr_set_height $hdr $h
        set img [bitstream_cast_to_byte $bs $hdr $offset]
        pnm_hdr_free $hdr
        lappend free [list byte_free $img]
        lappend planes $img
    }
    dict create kind yuv path [expr {$input eq "-" ? "<stdin>" : $input}] ch $ch bs $bs planes $planes width $width height $height \
        count $count frameBytes $frameBytes
}

# mpeg_encode::ppm_open --
#	A binary PPM file read and its header parsed: {stream parser header},
#	the parser at the samples; freed by ppm_close.
proc mpeg_encode::ppm_open {path} {
    set bs [tool::read_stream $path]
    set ppm [list $bs [bitparser_new] [pnm_hdr_new]]
    lassign $ppm - bp hdr
    bitparser_wrap $bp $bs
    if {[catch {pnm_hdr_parse $bp $hdr}] || [pnm_hdr_get_type $hdr] ne "ppm-bin"} {
        ppm_close $ppm
        tool::fail $path "not a binary PPM file"
    }
    return $ppm
}

proc mpeg_encode::ppm_close {ppm} {
    lassign $ppm bs bp hdr
    pnm_hdr_free $hdr
    bitparser_free $bp
    tool::free_stream $bs
}

# mpeg_encode::ppm_size --
#	The width and height of a binary PPM file.
proc mpeg_encode::ppm_size {path} {
    set ppm [ppm_open $path]
    set hdr [lindex $ppm 2]
    try {
        return [list [pnm_hdr_get_width $hdr] [pnm_hdr_get_height $hdr]]
    } finally {
        ppm_close $ppm
    }
}

# mpeg_encode::read_picture --
#	Reads picture number index of the input (pictures are read in order)
#	into the padded frame. Answers 1, or 0 when the input has no more.
proc mpeg_encode::read_picture {in index frame} {
    set count [dict get $in count]
    if {$count >= 0 && $index >= $count} { return 0 }
    set width [dict get $in width]
    set height [dict get $in height]
    set cw [expr {($width + 1) / 2}]
    set chh [expr {($height + 1) / 2}]
    lassign $frame y u v
    if {[dict get $in kind] eq "yuv"} {
        set ch [dict get $in ch]
        set bs [dict get $in bs]
        bitstream_shift $bs [bitstream_bytes_left $bs 0]
        while {[set have [bitstream_bytes_left $bs 0]] < [dict get $in frameBytes]} {
            if {[bitstream_channel_read $bs $ch $have] <= 0 && [eof $ch]} {
                if {$have == 0} { return 0 }
                tool::fail [dict get $in path] "picture $index is cut short"
            }
        }
        foreach plane [dict get $in planes] img [list $y $u $v] \
            w [list $width $cw $cw] h [list $height $chh $chh] {
            set dst [byte_clip $img 0 0 $w $h]
            byte_copy $plane $dst
            byte_free $dst
        }
    } else {
        set path [format [dict get $in pattern] [expr {[dict get $in start] + $index}]]
        set ppm [ppm_open $path]
        lassign $ppm - bp hdr
        try {
            if {[pnm_hdr_get_width $hdr] != $width || [pnm_hdr_get_height $hdr] != $height} {
                tool::fail $path "size differs from the first picture (${width}x$height)"
            }
            lassign [dict get $in rgb] r g b
            ppm_parse $bp $r $g $b
        } finally {
            ppm_close $ppm
        }
        set yc [byte_clip $y 0 0 $width $height]
        set uc [byte_clip $u 0 0 [expr {$width / 2}] [expr {$height / 2}]]
        set vc [byte_clip $v 0 0 [expr {$width / 2}] [expr {$height / 2}]]
        rgb_to_yuv_420 $r $g $b $yc $uc $vc
        byte_free $yc
        byte_free $uc
        byte_free $vc
        # An odd size leaves the last chrominance column or row to repeat.
        set cw [expr {$width / 2}]
        set chh [expr {$height / 2}]
        if {$cw < 1 || $chh < 1} { tool::fail $path "too small for 4:2:0" }
    }
    pad $y $width $height
    pad $u $cw $chh
    pad $v $cw $chh
    return 1
}

# ---- The coder ---------------------------------------------------------------------

# mpeg_encode::coder_new --
#	Makes the objects of an encode of mbw x mbh macroblocks. Answers a dict
#	of them; free commands go to freeVar. opts holds q, slice, fcode, iqt,
#	niqt (64-entry lists or empty for the defaults), width, height, rate.
proc mpeg_encode::coder_new {opts freeVar} {
    upvar 1 $freeVar free
    set width [dict get $opts width]
    set height [dict get $opts height]
    set mbw [expr {($width + 15) / 16}]
    set mbh [expr {($height + 15) / 16}]
    set c [dict create mbw $mbw mbh $mbh width $width height $height]
    foreach {key cmd} {seq mpeg_seq_hdr seqd mpeg_seq_hdr gop mpeg_gop_hdr pic mpeg_pic_hdr} {
        set h [${cmd}_new]
        lappend free [list ${cmd}_free $h]
        dict set c $key $h
    }
    set seq [dict get $c seq]
    mpeg_seq_hdr_set $seq $width $height
    mpeg_seq_hdr_set_pic_rate $seq [dict get $opts rate]
    mpeg_seq_hdr_set_bit_rate $seq -1
    mpeg_seq_hdr_set_buffer_size $seq [expr {1023 * 2048}]
    set iqt mpeg-intra
    set niqt mpeg-non-intra
    if {[dict get $opts iqt] ne ""} {
        mpeg_seq_hdr_set_iqt $seq [rows8 [dict get $opts iqt]]
        set iqt [dict get $opts iqt]
    }
    if {[dict get $opts niqt] ne ""} {
        mpeg_seq_hdr_set_niqt $seq [rows8 [dict get $opts niqt]]
        set niqt [dict get $opts niqt]
    }
    dict set c iqt $iqt
    dict set c niqt $niqt
    set qs [byte_new $mbw $mbh]
    byte_set $qs [dict get $opts q]
    lappend free [list byte_free $qs]
    dict set c qs $qs
    set slice [dict get $opts slice]
    dict set c slices [expr {$slice eq "" ? $mbw : $slice}]
    dict set c fcode [dict get $opts fcode]
    # Planes to encode from, planes to decode into, vector images of both.
    foreach key {sc dsc} {
        set planes [list [sc_new [expr {2 * $mbw}] [expr {2 * $mbh}]] [sc_new $mbw $mbh] \
                        [sc_new $mbw $mbh]]
        foreach s $planes { lappend free [list sc_free $s] }
        dict set c $key $planes
    }
    foreach key {fmv bmv dfmv dbmv} {
        set mv [vector_new $mbw $mbh]
        lappend free [list vector_free $mv]
        dict set c $key $mv
    }
    # The output stream holds one picture (with its headers) at a time; the
    # worst case is a few times the raw picture at quantiser 1.
    set room [expr {6 * 384 * $mbw * $mbh + 4096}]
    set bs [bitstream_new $room]
    set wp [bitparser_new]
    set rp [bitparser_new]
    lappend free [list bitparser_free $rp] [list bitparser_free $wp] [list bitstream_free $bs]
    bitparser_wrap $wp $bs
    bitparser_wrap $rp $bs
    dict set c bs $bs
    dict set c wp $wp
    dict set c rp $rp
    dict set c seqParsed 0
    return $c
}

# mpeg_encode::begin_picture --
#	Starts a picture in the output stream: the sequence and GOP headers when
#	gop is a list {closed first}, then the picture header.
proc mpeg_encode::begin_picture {cVar type tref gop {rate 25}} {
    upvar 1 $cVar c
    set wp [dict get $c wp]
    bitstream_shift [dict get $c bs] [bitstream_bytes_left [dict get $c bs] 0]
    bitparser_seek $wp 0
    if {$gop ne ""} {
        lassign $gop closed first
        mpeg_seq_hdr_encode [dict get $c seq] $wp
        set g [dict get $c gop]
        set r [expr {round($rate)}]
        set seconds [expr {$first / $r}]
        mpeg_gop_hdr_set $g 0 [expr {$seconds / 3600}] [expr {$seconds / 60 % 60}] \
            [expr {$seconds % 60}] [expr {$first % $r}] $closed 0
        mpeg_gop_hdr_encode $g $wp
    }
    set pic [dict get $c pic]
    mpeg_pic_hdr_set_type $pic $type-frame
    mpeg_pic_hdr_set_temporal_ref $pic $tref
    mpeg_pic_hdr_set_vbv_delay $pic 65535
    mpeg_pic_hdr_set_full_pel_forward $pic 0
    mpeg_pic_hdr_set_full_pel_backward $pic 0
    mpeg_pic_hdr_set_forward_f_code $pic [dict get $c fcode]
    mpeg_pic_hdr_set_backward_f_code $pic [dict get $c fcode]
    mpeg_pic_hdr_encode $pic $wp
    dict set c sliceAt [bitparser_tell $wp]
}

# mpeg_encode::rebuild --
#	Parses the picture just written and reconstructs it into the frame out
#	as a decoder does (past and future are the reference frames).
proc mpeg_encode::rebuild {cVar type out past future} {
    upvar 1 $cVar c
    set rp [dict get $c rp]
    if {![dict get $c seqParsed]} {
        # The decoder's view of the sequence header: parsed from the stream.
        bitparser_seek $rp 0
        mpeg_seq_hdr_parse $rp [dict get $c seqd]
        dict set c seqParsed 1
    }
    bitparser_seek $rp [dict get $c sliceAt]
    # A P picture is predicted from the one reference frame, past.
    if {$type eq "p"} { set future $past }
    mpeg_decode::form_picture $type $rp [dict get $c seqd] [dict get $c pic] \
        [dict get $c dsc] [dict get $c dfmv] [dict get $c dbmv] $out $past $future
}

# mpeg_encode::code_picture --
#	Transforms, quantises and entropy-codes the source frame src as a
#	picture of type i, p or b against the reconstructed references past
#	and future (with their intermediates pastInter and futureInter). With
#	search 0 the vector images are taken as they are (the transcoder's
#	use).
proc mpeg_encode::code_picture {cVar type src past future pastInter futureInter {search 1}} {
    upvar 1 $cVar c
    lassign $src y u v
    lassign [dict get $c sc] sy su sv
    set qs [dict get $c qs]
    set iqt [dict get $c iqt]
    set niqt [dict get $c niqt]
    set pic [dict get $c pic]
    set wp [dict get $c wp]
    set fmv [dict get $c fmv]
    set bmv [dict get $c bmv]
    set slices [dict get $c slices]
    switch $type {
        i {
            byte_to_sc_i $y $qs $iqt $sy
            byte_to_sc_i $u $qs $iqt $su
            byte_to_sc_i $v $qs $iqt $sv
            mpeg_pic_i_encode $pic $sy $su $sv $qs $slices $wp
        }
        p {
            lassign $past py pu pv
            if {$search} { byte_p_motion_vec_search $pic $y $py $pastInter $fmv }
            byte_y_to_sc_p $y $py $fmv $qs $iqt $niqt $sy
            byte_uv_to_sc_p $u $pu $fmv $qs $iqt $niqt $su
            byte_uv_to_sc_p $v $pv $fmv $qs $iqt $niqt $sv
            mpeg_pic_p_encode $pic $sy $su $sv $fmv $slices $qs $wp
        }
        b {
            lassign $past py pu pv
            lassign $future fy fu fv
            if {$search} {
                byte_b_motion_vec_search $pic $y $py $fy $pastInter $futureInter $slices $fmv $bmv
            }
            byte_y_to_sc_b $y $py $fy $fmv $bmv $qs $iqt $niqt $sy
            byte_uv_to_sc_b $u $pu $fu $fmv $bmv $qs $iqt $niqt $su
            byte_uv_to_sc_b $v $pv $fv $fmv $bmv $qs $iqt $niqt $sv
            mpeg_pic_b_encode $pic $sy $su $sv $fmv $bmv $slices $qs $wp
        }
    }
}

# mpeg_encode::flush --
#	Writes the output stream's bytes to the channel; answers their count.
proc mpeg_encode::flush {cVar ch} {
    upvar 1 $cVar c
    bitstream_channel_write [dict get $c bs] $ch 0
}

# mpeg_encode::finish --
#	Ends the sequence in the channel.
proc mpeg_encode::finish {cVar ch} {
    upvar 1 $cVar c
    set wp [dict get $c wp]
    bitstream_shift [dict get $c bs] [bitstream_bytes_left [dict get $c bs] 0]
    bitparser_seek $wp 0
    mpeg_seq_end_code_encode $wp
    flush c $ch
}

# mpeg_encode::new_inter --
#	Three intermediate images of a frame's luminance size.
proc mpeg_encode::new_inter {mbw mbh freeVar} {
    upvar 1 $freeVar free
    set l {}
    for {set i 0} {$i < 3} {incr i} {
        set b [byte_new [expr {16 * $mbw}] [expr {16 * $mbh}]]
        lappend free [list byte_free $b]
        lappend l $b
    }
    return $l
}

# mpeg_encode::encode --
#	Encodes the pictures of the opened input to the channel out. Answers
#	the number of pictures written. progress is a command prefix called
#	with (pictures done, total, bytes so far), or empty.
proc mpeg_encode::encode {in out opts {recon ""} {progress ""}} {
    set free {}
    try {
        set width [dict get $in width]
        set height [dict get $in height]
        set total [dict get $in count]
        set limit -1
        if {[dict get $opts frames] ne ""} {
            set limit [dict get $opts frames]
            if {$total < 0 || $limit < $total} { set total $limit }
        }
        dict set opts width $width
        dict set opts height $height
        set c [coder_new $opts free]
        set mbw [dict get $c mbw]
        set mbh [dict get $c mbh]
        set gopLength [dict get $opts gop]
        set bframes [dict get $opts bframes]
        set rate [dict get $opts rate]
        # Source frames: the B pictures waiting for their reference, the
        # picture being coded and the next one (read ahead: a picture is the
        # last one when no other follows, and the last one is a reference).
        set spare {}
        for {set i 0} {$i < $bframes + 2} {incr i} { lappend spare [new_frame $mbw $mbh free] }
        # Reconstructed frames: two references and one B picture; each
        # reference has its intermediates.
        set refs [list [new_frame $mbw $mbh free] [new_frame $mbw $mbh free]]
        set inters [list [new_inter $mbw $mbh free] [new_inter $mbw $mbh free]]
        set bout [new_frame $mbw $mbh free]
        set past ""
        set pastInter ""
        set future ""
        set futureInter ""
        set waiting {}
        set bytes 0
        set gopFirst 0
        set lastAnchor -1
        set done 0
        set spare [lassign $spare frame]
        if {![read_picture $in 0 $frame]} { tool::fail [dict get $in path] "no pictures" }
        for {set i 0} {$frame ne ""} {incr i} {
            set next ""
            if {$limit < 0 || $i + 1 < $limit} {
                set spare [lassign $spare next]
                if {![read_picture $in [expr {$i + 1}] $next]} {
                    lappend spare $next
                    set next ""
                }
            }
            set inGop [expr {$i % $gopLength}]
            set anchor [expr {$inGop % ($bframes + 1) == 0 || $next eq ""}]
            if {!$anchor} {
                lappend waiting [list $i $frame]
                set frame $next
                continue
            }
            set type [expr {$inGop == 0 ? "i" : "p"}]
            set gop ""
            if {$type eq "i"} {
                set gopFirst [expr {$lastAnchor + 1}]
                set gop [list [expr {$gopFirst == $i}] $gopFirst]
            }
            # The new reference goes into the frame that is not the past one.
            set slot [expr {$future eq [lindex $refs 0] ? 1 : 0}]
            set rec [lindex $refs $slot]
            set recInter [lindex $inters $slot]
            begin_picture c $type [expr {($i - $gopFirst) & 1023}] $gop $rate
            code_picture c $type $frame $future "" $futureInter ""
            incr bytes [flush c $out]
            rebuild c $type $rec $future ""
            byte_compute_intermediates [lindex $rec 0] $recInter
            set past $future
            set pastInter $futureInter
            set future $rec
            set futureInter $recInter
            # The previous reference is shown before the B pictures after it.
            if {$recon ne "" && $past ne ""} { mpeg_decode::write_frame $recon $past $width $height }
            foreach w $waiting {
                lassign $w bi bframe
                begin_picture c b [expr {($bi - $gopFirst) & 1023}] "" $rate
                code_picture c b $bframe $past $future $pastInter $futureInter
                incr bytes [flush c $out]
                if {$recon ne ""} {
                    rebuild c b $bout $past $future
                    mpeg_decode::write_frame $recon $bout $width $height
                }
                lappend spare $bframe
                incr done
                if {$progress ne ""} { {*}$progress $done $total $bytes }
            }
            set waiting {}
            set lastAnchor $i
            lappend spare $frame
            set frame $next
            incr done
            if {$progress ne ""} { {*}$progress $done $total $bytes }
        }
        if {$recon ne "" && $future ne ""} { mpeg_decode::write_frame $recon $future $width $height }
        if {[dict get $opts endcode]} { incr bytes [finish c $out] }
        return [list $done $bytes]
    } finally {
        foreach f [lreverse $free] { catch {{*}$f} }
    }
}

# The options of the command line, for tool::main: name -> {value default} or {} (a flag).
set mpeg_encode::spec {
    -size {value ""} -rate {value 25} -gop {value 12} -bframes {value 2} -q {value 4}
    -slice {value ""} -range {value 16} -frames {value ""} -start {value ""}
    -iqt {value ""} -niqt {value ""} -recon {value ""} -end-code {} -quiet {}
}

# mpeg_encode::check_options --
#	The options of tool::main (keys with their dash) checked, as the dict
#	the encoder takes (keys without it, plus fcode and the matrices read).
proc mpeg_encode::check_options {opts} {
    variable rates
    set o {}
    dict for {key value} $opts { dict set o [string range $key 1 end] $value }
    foreach {key low high} {gop 1 1000000 bframes 0 16 q 1 31 range 1 512 frames 1 100000000
        start 0 100000000} {
        set v [dict get $o $key]
        if {$v ne ""} { dict set o $key [tool::integer -$key $v $low $high] }
    }
    # Slice lengths: one, or a list used in turn.
    set slice [dict get $o slice]
    if {$slice ne ""} {
        if {[catch {llength $slice} n] || $n < 1} {
            tool::fail -slice "\"$slice\" is not a list of lengths"
        }
        foreach v $slice { tool::integer -slice $v 1 1000000 }
    }
    if {[dict get $o rate] ni $rates} {
        tool::fail -rate "\"[dict get $o rate]\" is not one of $rates"
    }
    dict set o fcode [f_code [dict get $o range]]
    dict set o endcode [dict get $o end-code]
    foreach key {iqt niqt} {
        if {[dict get $o $key] ne ""} { dict set o $key [read_matrix [dict get $o $key]] }
    }
    return $o
}

# mpeg_encode::run --
#	Encodes input to output with the options of the command line (a dict
#	as tool::main makes it; missing options take their defaults). Answers
#	{pictures bytes}.
proc mpeg_encode::run {opts input output} {
    variable spec
    set o [check_options [tool::defaults $spec $opts]]
    if {[dict get $o quiet]} { set tool::showProgress 0 }
    set free {}
    try {
        if {![string match *%* $input] && $input ne "-"} { tool::input $input }
        set in [open_input $input [dict get $o size] [dict get $o start] free]
        set width [dict get $in width]
        set height [dict get $in height]
        if {$width > 4095 || $height > 2800} {
            tool::fail $input "pictures of ${width}x$height cannot be coded (at most 4095x2800)"
        }
        set out [tool::output $output]
        set recon ""
        if {[dict get $o recon] ne ""} { set recon [tool::output [dict get $o recon]] }
        set progress [list apply {{count total bytes} {
            if {$total >= 0} {
                tool::progress "%6d/%d pictures  %8d kB" $count $total [expr {$bytes / 1024}]
            } else {
                tool::progress "%6d pictures  %8d kB" $count [expr {$bytes / 1024}]
            }
        }}]
        set result [encode $in $out $o $recon $progress]
        tool::commit $out
        if {$recon ne ""} { tool::commit $recon }
        return $result
    } finally {
        foreach f [lreverse $free] { catch {{*}$f} }
    }
}

# mpeg_encode::run_args --
#	run with the words of a command line (for scripts and tests).
proc mpeg_encode::run_args {argv} {
    variable spec
    lassign [tool::ParseArgs [usage] $spec $argv] opts operands
    tool::operands $operands 2 2
    run $opts {*}$operands
}

if {[tool::invoked]} {
    tool::main mpeg_encode [mpeg_encode::usage] $mpeg_encode::spec $argv {
        tool::operands $args 2 2
        mpeg_encode::run $opts {*}$args
    }
}

# mpeg_requant.tcl --
#
#	Requantises an MPEG-1 video elementary stream: the same pictures, in
#	the same order and with the same headers, coded again at a coarser
#	quantiser scale, so the stream gets smaller.
#
#	Usage:
#	    kivsh examples/mpeg_requant.tcl ?options? input output.m1v
#	The input is a video elementary stream or a system stream (its first
#	video stream is taken); "-" reads stdin, and writes stdout as output.
#	Options:
#	    -q N          the new quantiser scale 1..31 (default 8)
#	    -slice N      macroblocks per slice (default one row)
#	    -progress     progress line on stderr even when it is not a terminal
#	    -quiet        no progress line
#	    -h, --help    this text
#
#	How it works: I pictures are requantised in the DCT domain: their
#	parsed coefficients are quantised again with the new scale and the
#	stream's intra matrix, without a trip through pixels. P and B pictures
#	are decoded (against the input's own reference pictures) and coded
#	again with the vectors and macroblock modes the input carries, against
#	the output's reference pictures, so no vector search is run and
#	nothing drifts: every reference is rebuilt from the output as a
#	decoder rebuilds it.

source [file join [file dirname [file normalize [info script]]] mpeg_encode.tcl]
source [file join [file dirname [file normalize [info script]]] mpeg_input.tcl]

namespace eval mpeg_requant {
    variable script [file normalize [info script]]
    variable spec {-q {value 8} -slice {value ""} -quiet {}}
}

# mpeg_requant::usage --
#	The help text: the head comment of this file.
proc mpeg_requant::usage {} {
    variable script
    tool::head_usage $script
}

# mpeg_requant::run --
#	Requantises input into output. opts as tool::main makes them (missing
#	ones take their defaults). Answers {pictures bytes}.
proc mpeg_requant::run {opts input output} {
    variable spec
    set opts [tool::defaults $spec $opts]
    set q [tool::integer -q [dict get $opts -q] 1 31]
    set slice [dict get $opts -slice]
    if {$slice ne ""} { set slice [tool::integer -slice $slice 1 1000000] }
    if {[dict get $opts -quiet]} { set tool::showProgress 0 }
    set free {}
    try {
        # The input by its content: a video elementary stream, or the video of a
        # system stream; a window of it is read as the walk goes (pipes work).
        set in [mpeg_input::open $input free]
        set bs [dict get $in bs]
        set bp [dict get $in bp]
        set seqIn [mpeg_seq_hdr_new]
        set gop [mpeg_gop_hdr_new]
        set pic [mpeg_pic_hdr_new]
        lappend free [list mpeg_seq_hdr_free $seqIn] [list mpeg_gop_hdr_free $gop] \
            [list mpeg_pic_hdr_free $pic]
        if {[catch {mpeg_seq_hdr_parse $bp $seqIn}]} { tool::fail $input "bad sequence header" }
        set width [mpeg_seq_hdr_get_width $seqIn]
        set height [mpeg_seq_hdr_get_height $seqIn]
        if {$width < 1 || $height < 1} { tool::fail $input "picture size ${width}x$height" }
        set rate [mpeg_seq_hdr_get_pic_rate $seqIn]
        if {$rate == 0} { set rate 25 }
        # The output's coder: same size, rate and matrices, the new scale.
        set c [mpeg_encode::coder_new [dict create width $width height $height q $q \
                   slice $slice fcode 1 rate $rate iqt [mpeg_seq_hdr_get_iqt $seqIn] \
                   niqt [mpeg_seq_hdr_get_niqt $seqIn]] free]
        dict set c pic $pic
        set mbw [dict get $c mbw]
        set mbh [dict get $c mbh]
        # The input's own decode: planes, vectors, three frames.
        set osc [list [sc_new [expr {2 * $mbw}] [expr {2 * $mbh}]] [sc_new $mbw $mbh] \
                     [sc_new $mbw $mbh]]
        foreach s $osc { lappend free [list sc_free $s] }
        lassign $osc oy ou ov
        set fmvIn [vector_new $mbw $mbh]
        set bmvIn [vector_new $mbw $mbh]
        lappend free [list vector_free $fmvIn] [list vector_free $bmvIn]
        set oframes {}
        set nframes {}
        for {set i 0} {$i < 3} {incr i} {
            lappend oframes [mpeg_encode::new_frame $mbw $mbh free]
            lappend nframes [mpeg_encode::new_frame $mbw $mbh free]
        }
        set opast ""
        set ofuture ""
        set npast ""
        set nfuture ""
        set out [tool::output $output]
        set pendingSeq 1
        set pendingGop 0
        set count 0
        set bytes 0
        set wp [dict get $c wp]
        set obs [dict get $c bs]
        set slices [dict get $c slices]
        set qs [dict get $c qs]
        lassign [dict get $c sc] sy su sv
        while {1} {
            mpeg_input::fill $bs
            if {[mpeg_any_hdr_find $bp] < 0} break
            mpeg_input::fill $bs
            switch -- [mpeg_get_curr_start_code $bp] {
                seq-start-code {
                    if {[catch {mpeg_seq_hdr_parse $bp $seqIn}]} { tool::fail $input "bad sequence header" }
                    if {[mpeg_seq_hdr_get_width $seqIn] != $width ||
                        [mpeg_seq_hdr_get_height $seqIn] != $height} {
                        tool::fail $input "the picture size changes inside the stream"
                    }
                    set pendingSeq 1
                    continue
                }
                gop-start-code {
                    mpeg_gop_hdr_parse $bp $gop
                    set pendingGop 1
                    continue
                }
                pic-start-code {}
                seq-end-code { break }
                default {
                    bitparser_seek $bp [expr {[bitparser_tell $bp] + 4}]
                    continue
                }
            }
            mpeg_pic_hdr_parse $bp $pic
            set type [mpeg_pic_hdr_get_type $pic]
            if {$type ni {i p b} || ($type ne "i" && $ofuture eq "") ||
                ($type eq "b" && $opast eq "")} {
                # Nothing to predict from (or not a picture we code): passed over.
                mpeg_pic_skip $bp
                continue
            }
            # The headers of the output picture.
            bitstream_shift $obs [bitstream_bytes_left $obs 0]
            bitparser_seek $wp 0
            if {$pendingSeq} { mpeg_seq_hdr_encode [dict get $c seq] $wp }
            if {$pendingGop || $pendingSeq} { mpeg_gop_hdr_encode $gop $wp }
            set pendingSeq 0
            set pendingGop 0
            mpeg_pic_hdr_set_vbv_delay $pic 65535
            mpeg_pic_hdr_encode $pic $wp
            dict set c sliceAt [bitparser_tell $wp]
            # The input picture, decoded; the output picture coded from it.
            foreach f $oframes {
                if {$f ne $opast && $f ne $ofuture} { set oout $f; break }
            }
            foreach f $nframes {
                if {$f ne $npast && $f ne $nfuture} { set nout $f; break }
            }
            lassign $oout py pu pv
            switch $type {
                i {
                    if {[catch {mpeg_pic_i_parse $bp $seqIn $pic $oy $ou $ov} msg]} {
                        tool::fail $input "picture [expr {$count + 1}]: [tool::Reason $msg {}]"
                    }
                    sc_i_to_byte $oy $py
                    sc_i_to_byte $ou $pu
                    sc_i_to_byte $ov $pv
                    # In the DCT domain: the parsed coefficients quantised again.
                    foreach from $osc to [list $sy $su $sv] {
                        sc_copy $from $to
                        sc_quantize $to $qs [dict get $c iqt] $to
                    }
                    mpeg_pic_i_encode $pic $sy $su $sv $qs $slices $wp
                }
                p {
                    if {[catch {mpeg_pic_p_parse $bp $seqIn $pic $oy $ou $ov $fmvIn} msg]} {
                        tool::fail $input "picture [expr {$count + 1}]: [tool::Reason $msg {}]"
                    }
                    lassign $ofuture ry ru rv
                    sc_p_to_y $oy $fmvIn $ry $py
                    sc_p_to_uv $ou $fmvIn $ru $pu
                    sc_p_to_uv $ov $fmvIn $rv $pv
                    mpeg_pic_encode_modes $oy $fmvIn
                    vector_copy $fmvIn [dict get $c fmv]
                    mpeg_encode::code_picture c p $oout $nfuture "" "" "" 0
                }
                b {
                    if {[catch {mpeg_pic_b_parse $bp $seqIn $pic $oy $ou $ov $fmvIn $bmvIn} msg]} {
                        tool::fail $input "picture [expr {$count + 1}]: [tool::Reason $msg {}]"
                    }
                    lassign $opast ay au av
                    lassign $ofuture ry ru rv
                    sc_b_to_y $oy $fmvIn $bmvIn $ay $ry $py
                    sc_b_to_uv $ou $fmvIn $bmvIn $au $ru $pu
                    sc_b_to_uv $ov $fmvIn $bmvIn $av $rv $pv
                    mpeg_pic_encode_modes $oy $fmvIn $bmvIn
                    vector_copy $fmvIn [dict get $c fmv]
                    vector_copy $bmvIn [dict get $c bmv]
                    mpeg_encode::code_picture c b $oout $npast $nfuture "" "" 0
                }
            }
            incr bytes [mpeg_encode::flush c $out]
            if {$type ne "b"} {
                mpeg_encode::rebuild c $type $nout $nfuture ""
                set opast $ofuture
                set ofuture $oout
                set npast $nfuture
                set nfuture $nout
            }
            incr count
            tool::progress "%6d pictures  %8d kB in  %8d kB out" $count \
                [expr {[mpeg_input::input_read] / 1024}] [expr {$bytes / 1024}]
        }
        if {$count == 0} { tool::fail $input "no picture to code" }
        tool::commit $out
        return [list $count $bytes]
    } finally {
        foreach f [lreverse $free] { catch {{*}$f} }
    }
}

if {[tool::invoked]} {
    tool::main mpeg_requant [mpeg_requant::usage] $mpeg_requant::spec $argv {
        tool::operands $args 2 2
        mpeg_requant::run $opts {*}$args
    }
}

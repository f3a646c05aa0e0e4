# mpeg_seek.tcl --
#
#	Fetches one picture of an MPEG-1 video elementary stream, picture N in
#	display order (counting from 0), without decoding the whole stream:
#	only the pictures N depends on are decoded, found through a video
#	index of the stream. The result is exactly picture N of a full decode
#	(examples/mpeg_decode.tcl), B pictures of open GOPs included (their
#	past reference lies in the GOP before). A system (program) stream's
#	video is demultiplexed whole into memory first (mpeg_input.tcl), so
#	it gives the pictures of its extracted video stream; MPEG-2 is refused
#	as by every MPEG tool.
#
#	Usage:
#	    kivsh examples/mpeg_seek.tcl ?-progress? input N output.yuv
#	Writes picture N as raw YUV 4:2:0 (planar Y, Cb, Cr, cropped to the
#	picture size, like ffmpeg's -f rawvideo -pix_fmt yuv420p; "-" is
#	stdout) and prints one line: the picture's type and how many pictures
#	were decoded for it. The command line follows tool.tcl: -h prints the
#	usage, a failure prints one line "mpeg_seek: FILE: what went wrong" and
#	exits 1, a progress line goes to stderr when it is a terminal (or with
#	-progress).
#
#	How. A walk over the headers (no picture data is decoded) numbers the
#	pictures in display order the way a decoder shows them: a B picture at
#	once, an I or P picture when the next reference arrives. Each shown
#	picture becomes an entry of an MpegVideoIndex in display order: byte
#	offset, length, type, and the relative display positions of its past
#	reference (the one it is predicted from) and of the next reference.
#	mpeg_video_index_findrefs gives the chain of past references back to
#	an I picture; decoding that chain forward from the I picture rebuilds
#	the references N needs. A B picture also needs its next reference: a P
#	picture predicted from N's past reference, or an I picture.
#
#	Sourced by another script it only defines the namespace mpeg_seek:
#	mpeg_seek::open_stream maps and indexes a file, mpeg_seek::picture
#	decodes one picture, mpeg_seek::close_stream frees everything, and
#	mpeg_seek::run is the command-line tool's job.

source [file join [file dirname [info script]] mpeg_decode.tcl]

namespace eval mpeg_seek {
    variable usage "usage: kivsh mpeg_seek.tcl ?-progress? input.m1v N output.yuv
Writes picture N (display order, from 0) of an MPEG-1 video stream as raw
YUV 4:2:0 (output - is stdout), decoding only the pictures it depends on.
The input is an MPEG-1 video elementary stream or a system stream (its video is
demultiplexed whole, as the other MPEG tools read it)."
}

# mpeg_seek::open_stream --
#	Maps the file at path and indexes it. Answers a stream dict (pass it
#	to the other procedures; close_stream frees it): the parser and
#	headers, width, height, count (pictures in display order), vidx, seqs
#	(per display position the offset of the sequence header in force) and
#	the work images. Errors for a file without a sequence header.
proc mpeg_seek::open_stream {path} {
    set s [dict create free {}]
    try {
        if {[IsSystemStream $path]} {
            # The index holds positions in a video elementary stream: the
            # program stream's video is demultiplexed whole (mpeg_input.tcl),
            # as every MPEG tool reads it.
            set bs [mpeg_input::read_all $path]
            dict lappend s free [list bitstream_free $bs]
        } else {
            set bs [bitstream_mmap_read_new $path]
            dict lappend s free [list bitstream_mmap_read_free $bs]
        }
        set bp [bitparser_new]
        dict lappend s free [list bitparser_free $bp]
        bitparser_wrap $bp $bs
        set seq [mpeg_seq_hdr_new]
        set pic [mpeg_pic_hdr_new]
        dict lappend s free [list mpeg_seq_hdr_free $seq] [list mpeg_pic_hdr_free $pic]
        if {[mpeg_seq_hdr_find $bp] < 0} { error "no sequence header" }
        if {[mpeg_seq_hdr_has_extension $bp]} { error "MPEG-2 video is not supported" }
        set first [bitparser_tell $bp]
        mpeg_seq_hdr_parse $bp $seq
        set width [mpeg_seq_hdr_get_width $seq]
        set height [mpeg_seq_hdr_get_height $seq]
        if {$width < 1 || $height < 1} { error "picture size ${width}x$height" }
        set mbw [expr {($width + 15) / 16}]
        set mbh [expr {($height + 15) / 16}]
        dict set s bp $bp
        dict set s seq $seq
        dict set s pic $pic
        dict set s width $width
        dict set s height $height
        bitparser_seek $bp $first
        lassign [Walk $bp $pic] pictures
        set count [llength $pictures]
        dict set s count $count
        set vidx [mpeg_video_index_new [expr {max($count, 1)}]]
        dict lappend s free [list mpeg_video_index_free $vidx]
        dict set s vidx $vidx
        set seqs {}
        for {set n 0} {$n < $count} {incr n} {
            lassign [lindex $pictures $n] offset length type seqAt past next
            set pastOffset [expr {$past eq "" ? 0 : $past - $n}]
            set nextOffset [expr {$next eq "" ? 0 : $next - $n}]
            if {$pastOffset < -128 || $nextOffset > 127} {
                error "picture $n is too far from its references for the video index"
            }
            mpeg_video_index_table_add $vidx $n $offset $type $length $pastOffset $nextOffset
            lappend seqs $seqAt
        }
        dict set s seqs $seqs
        # Entries by offset: the copies findrefs makes are matched back with it.
        set positions [dict create]
        for {set n 0} {$n < $count} {incr n} {
            dict set positions [lindex $pictures $n 0] $n
        }
        dict set s positions $positions
        # Planes in the DCT domain, vector images, and three pictures.
        set sc [list [sc_new [expr {2 * $mbw}] [expr {2 * $mbh}]] [sc_new $mbw $mbh] \
                    [sc_new $mbw $mbh]]
        foreach p $sc { dict lappend s free [list sc_free $p] }
        set fmv [vector_new $mbw $mbh]
        set bmv [vector_new $mbw $mbh]
        dict lappend s free [list vector_free $fmv] [list vector_free $bmv]
        set frames {}
        for {set i 0} {$i < 3} {incr i} {
            set f [list [byte_new [expr {16 * $mbw}] [expr {16 * $mbh}]] \
                       [byte_new [expr {8 * $mbw}] [expr {8 * $mbh}]] \
                       [byte_new [expr {8 * $mbw}] [expr {8 * $mbh}]]]
            foreach b $f { dict lappend s free [list byte_free $b] }
            lappend frames $f
        }
        dict set s sc $sc
        dict set s fmv $fmv
        dict set s bmv $bmv
        dict set s frames $frames
        return $s
    } on error {msg opts} {
        close_stream $s
        return -options $opts $msg
    }
}

# mpeg_seek::IsSystemStream --
#	True when the file at path starts with a pack start code.
proc mpeg_seek::IsSystemStream {path} {
    set f [open $path rb]
    try { return [expr {[read $f 4] eq "\x00\x00\x01\xba"}] } finally { close $f }
}

# mpeg_seek::close_stream --
#	Frees every object of a stream dict.
proc mpeg_seek::close_stream {s} {
    foreach f [lreverse [dict get $s free]] { {*}$f }
}

# mpeg_seek::Walk --
#	The header walk from the cursor (on the first sequence header). Answers
#	a one-element list: the shown pictures in display order, each {offset
#	length type seqOffset pastPosition nextPosition} (positions in display
#	order, empty when there is none). The rules are the decoder's: a
#	picture that is not I, P or B is passed over, and so are a P or B
#	picture without its references.
proc mpeg_seek::Walk {bp pic} {
    set coded {}      ;# per kept coded picture: offset length type seqOffset
    set display {}    ;# per display position: the coded index
    set refOf {}      ;# per coded index: {past future} coded indexes, empty for none
    set past ""
    set future ""
    set seqAt -1
    while {[mpeg_any_hdr_find $bp] >= 0} {
        set at [bitparser_tell $bp]
        switch -- [mpeg_get_curr_start_code $bp] {
            seq-start-code {
                set seqAt $at
                bitparser_seek $bp [expr {$at + 4}]
            }
            pic-start-code {
                mpeg_pic_hdr_parse $bp $pic
                set type [mpeg_pic_hdr_get_type $pic]
                mpeg_pic_skip $bp
                set length [expr {[bitparser_tell $bp] - $at}]
                if {$type ni {i p b}} continue
                if {($type ne "i" && $future eq "") || ($type eq "b" && $past eq "")} continue
                set k [llength $coded]
                lappend coded [list $at $length $type $seqAt]
                if {$type eq "b"} {
                    lappend refOf [list $past $future]
                    lappend display $k
                } else {
                    lappend refOf [list [expr {$type eq "p" ? $future : ""}] ""]
                    if {$future ne ""} { lappend display $future }
                    set past $future
                    set future $k
                }
            }
            seq-end-code { break }
            default { bitparser_seek $bp [expr {$at + 4}] }
        }
    }
    if {$future ne ""} { lappend display $future }
    # Display positions of the coded pictures, then the entries.
    set position [lrepeat [llength $coded] ""]
    set n 0
    foreach k $display {
        lset position $k $n
        incr n
    }
    set out {}
    foreach k $display {
        lassign [lindex $coded $k] at length type seqAt
        lassign [lindex $refOf $k] p f
        set pastPos [expr {$p eq "" ? "" : [lindex $position $p]}]
        if {$type eq "b"} {
            set nextPos [lindex $position $f]
        } else {
            # The next reference in coded order is the next one shown.
            set nextPos ""
            for {set j [expr {$k + 1}]} {$j < [llength $coded]} {incr j} {
                if {[lindex $coded $j 2] ne "b"} {
                    set nextPos [lindex $position $j]
                    break
                }
            }
        }
        lappend out [list $at $length $type $seqAt $pastPos $nextPos]
    }
    return [list $out]
}

# mpeg_seek::plan --
#	The display positions to decode for picture n, in decoding order: the
#	chain of past references from an I picture (through the index), for a
#	B picture its next reference, then n itself.
proc mpeg_seek::plan {s n} {
    set vidx [dict get $s vidx]
    set depth [mpeg_video_index_numrefs $vidx $n]
    set chain {}
    if {$depth > 0} {
        set refs [mpeg_video_index_new $depth]
        try {
            mpeg_video_index_findrefs $vidx $refs $n
            # findrefs copies the entries; their offsets say which pictures they are.
            set positions [dict get $s positions]
            for {set i 0} {$i < $depth} {incr i} {
                lappend chain [dict get $positions [mpeg_video_index_get_offset $refs $i]]
            }
        } finally {
            mpeg_video_index_free $refs
        }
    }
    set order [lreverse $chain]
    if {[Type $vidx $n] eq "b"} {
        # The next reference: a P picture predicted from n's past reference
        # (the last of the chain), or an I picture.
        lappend order [expr {$n + [mpeg_video_index_get_next $vidx $n]}]
    }
    lappend order $n
}

# The type letter of entry n of an index.
proc mpeg_seek::Type {vidx n} {
    string map {\x01 i \x02 p \x03 b} [mpeg_video_index_get_type $vidx $n]
}

# mpeg_seek::picture --
#	Decodes picture n (display order) of an open stream and answers
#	{type decoded frame}: its type, the number of pictures decoded, and the
#	picture's three byte planes (padded to whole macroblocks; they belong
#	to the stream and are reused by the next call). progress is a
#	command prefix called with the pictures decoded so far and the total
#	to decode, or empty.
proc mpeg_seek::picture {s n {progress {}}} {
    set count [dict get $s count]
    if {$n < 0 || $n >= $count} { error "no picture $n: the stream has $count pictures" }
    set bp [dict get $s bp]
    set seq [dict get $s seq]
    set pic [dict get $s pic]
    set vidx [dict get $s vidx]
    set fmv [dict get $s fmv]
    set bmv [dict get $s bmv]
    # The header record may hold another sequence header's matrices: parse first.
    set seqAt -1
    set frames [dict get $s frames]
    set past ""
    set future ""
    set order [plan $s $n]
    set done 0
    foreach k $order {
        # The sequence header in force: its matrices may change along the stream.
        set want [lindex [dict get $s seqs] $k]
        if {$want != $seqAt} {
            bitparser_seek $bp $want
            mpeg_seq_hdr_parse $bp $seq
            set seqAt $want
        }
        bitparser_seek $bp [mpeg_video_index_get_offset $vidx $k]
        mpeg_pic_hdr_parse $bp $pic
        set type [mpeg_pic_hdr_get_type $pic]
        foreach f $frames {
            if {$f ne $past && $f ne $future} { set out $f; break }
        }
        mpeg_decode::form_picture $type $bp $seq $pic [dict get $s sc] $fmv $bmv $out $past $future
        if {$type ne "b"} {
            set past $future
            set future $out
        }
        incr done
        if {$progress ne ""} { {*}$progress $done [llength $order] }
    }
    return [list [Type $vidx $n] $done $out]
}

# mpeg_seek::run --
#	Writes picture n of the stream at input to output (a path, or "-" for
#	stdout) and answers the line the tool prints. User errors are raised
#	with tool::fail.
proc mpeg_seek::run {input n output} {
    tool::input $input
    if {$input eq "-"} { tool::fail "<stdin>" "a seek needs a file, not a pipe" }
    set n [tool::integer N $n 0 2147483647]
    if {[catch {open_stream $input} s opts]} {
        # The input layer's refusals name the file already.
        if {[lrange [dict get $opts -errorcode] 0 1] eq {TOOL USER}} { return -options $opts $s }
        tool::fail $input $s
    }
    try {
        if {$n >= [dict get $s count]} {
            tool::fail $input "no picture $n: the stream has [dict get $s count] pictures"
        }
        lassign [picture $s $n [list apply {{done total} {
            tool::progress "decoding %d of %d pictures" $done $total
        }}]] type decoded frame
        set ch [tool::output $output]
        mpeg_decode::write_frame $ch $frame [dict get $s width] [dict get $s height]
        tool::commit $ch
        return "picture $n ($type) of [dict get $s count]: decoded $decoded pictures"
    } finally {
        close_stream $s
    }
}

if {[tool::invoked]} {
    tool::main mpeg_seek $mpeg_seek::usage {} $argv {
        tool::operands $args 3 3
        set line [mpeg_seek::run {*}$args]
        # The line goes to stderr when the picture itself goes to stdout.
        puts [expr {[lindex $args 2] eq "-" ? "stderr" : "stdout"}] $line
    }
}

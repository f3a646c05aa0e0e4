# mpeg_input.tcl --
#
#	Opens an MPEG input by what it holds, not by its name, for the MPEG
#	tools: a video elementary stream is read as it is; a system (program)
#	stream, which starts with a pack start code, is demultiplexed through
#	the system layer's table of contents and filter, one block at a time;
#	an MPEG-2 stream (its sequence header followed by a sequence extension)
#	or anything else is refused with one line.
#
#	Either way the tool sees one video elementary stream through a stream
#	of fixed capacity (a window) and a parser on it. Before each header or
#	picture the tool calls mpeg_input::fill, which shifts the parsed bytes
#	out and pulls more input in, so that a whole picture is always there
#	and memory stays bounded whatever the file's size. Positions are told
#	by mpeg_input::tell: offsets in the elementary stream, the same for a
#	program stream as for the video stream extracted from it. Inputs may
#	be pipes ("-" is stdin): nothing seeks.

source [file join [file dirname [info script]] tool.tcl]
package require KivMpeg

namespace eval mpeg_input {
    # Capacity of the window, bytes kept ahead of the parser (more than any
    # MPEG-1 picture, whose buffer is at most 2 MiB), and the program
    # stream bytes demultiplexed in one step (more than a packet).
    variable windowSize 8388608
    variable ahead 3145728
    variable blockSize 1048576
    variable state
    # Bytes read from inputs so far (for progress lines).
    variable inputBytes 0
}

# mpeg_input::open --
#	Opens the input at path ("-": stdin) and reads up to its first
#	sequence header. Appends the free command of everything made to the
#	caller's variable freeVar. Answers a dict: bs and bp (the window and a
#	parser standing on the sequence header), kind (es or ps), path.
#	Refuses, as a user error, a file that is neither an MPEG-1 video nor an
#	MPEG-1 system stream, a program stream without a video stream, and
#	MPEG-2 video. With want "audio" the window holds the first audio
#	stream of a system stream instead (the parser at its start), with want
#	a number 0..31 that audio stream, or the input as it is when it is no
#	system stream (an audio elementary stream: the caller's decoder judges
#	it).
proc mpeg_input::open {path freeVar {want video}} {
    upvar 1 $freeVar free
    variable windowSize
    variable blockSize
    variable state
    set ch [tool::open_input $path]
    lappend free [list mpeg_input::Close $ch]
    set bs [bitstream_new $windowSize]
    set bp [bitparser_new]
    lappend free [list bitstream_free $bs] [list bitparser_free $bp] [list array unset mpeg_input::state $bs]
    bitparser_wrap $bp $bs
    set st [dict create path $path ch $ch bp $bp base 0 eof 0 kind es want $want]
    # The first bytes tell what the input is: a start code, and after a
    # pack start code the marker bits of MPEG-1 ('0010') or MPEG-2 ('01').
    set n 0
    while {$n < 5} {
        set got [bitstream_channel_read_segment $bs $ch $n [expr {5 - $n}]]
        if {$got <= 0} break
        incr n $got
    }
    if {$n == 0} { tool::fail $path "empty file" }
    variable inputBytes
    incr inputBytes $n
    set code [mpeg_get_curr_start_code $bp]
    if {$code eq "pack-start-code" && $n == 5} {
        binary scan [bitstream_get_bytes $bs 4 1] cu marker
        if {($marker & 0xC0) == 0x40} {
            # The system layer here is MPEG-1's: an MPEG-2 program stream
            # (a VOB) holds MPEG-2 video and packets it does not parse.
            tool::fail $path [expr {$want eq "video" ? "MPEG-2 video is not supported"
                                    : "MPEG-2 program streams are not supported"}]
        }
    }
    if {$code eq "pack-start-code"} {
        set ps [bitstream_new [expr {$blockSize + 65536}]]
        set pp [bitparser_new]
        lappend free [list bitstream_free $ps] [list bitparser_free $pp]
        bitparser_wrap $pp $ps
        bitstream_dump $bs 0 $ps 0 $n
        bitstream_shift $bs $n
        dict set st kind ps
        dict set st ps $ps
        dict set st pp $pp
        dict set st stream ""
    } elseif {$code ne "seq-start-code" && $want eq "video"} {
        tool::fail $path "not an MPEG-1 video or system stream"
    } elseif {$code eq "seq-start-code" && $want ne "video"} {
        tool::fail $path "a video elementary stream holds no audio"
    }
    set state($bs) $st
    fill $bs
    if {$code eq "pack-start-code" && [dict get $state($bs) stream] eq ""} {
        if {[string is integer -strict $want]} { tool::fail $path "no audio stream $want" }
        tool::fail $path "the system stream holds no $want stream"
    }
    if {$want ne "video"} {
        return [dict create bs $bs bp $bp kind [dict get $state($bs) kind] path $path]
    }
    if {[mpeg_seq_hdr_find $bp] < 0} { tool::fail $path "no sequence header" }
    fill $bs
    if {[mpeg_seq_hdr_has_extension $bp]} { tool::fail $path "MPEG-2 video is not supported" }
    dict create bs $bs bp $bp kind [dict get $state($bs) kind] path $path
}

# mpeg_input::read_all --
#	A new stream (the caller frees it with bitstream_free) holding the
#	whole elementary stream chosen by want (see mpeg_input::open) of the
#	input at path, from its first sequence header (video) on: for a tool
#	that needs random access, a program stream demultiplexed whole.
#	Refusals as mpeg_input::open's.
proc mpeg_input::read_all {path {want video}} {
    set free {}
    set out ""
    try {
        set in [open $path free $want]
        set bs [dict get $in bs]
        set bp [dict get $in bp]
        set size 1048576
        set out [bitstream_new $size]
        set have 0
        while 1 {
            fill $bs
            set at [bitparser_tell $bp]
            set n [bitstream_bytes_left $bs $at]
            if {$n == 0} break
            if {$have + $n > $size} {
                # Streams count their bytes in 32 bits.
                if {$have + $n > 0x7fffffff} { tool::fail $path "streams of 2 GiB or more are not supported" }
                set size [expr {min(0x7fffffff, max(2 * $size, $have + $n))}]
                bitstream_resize $out $size
            }
            bitstream_dump $bs $at $out $have $n
            incr have $n
            bitparser_seek $bp [expr {$at + $n}]
        }
        set result $out
        set out ""
        return $result
    } finally {
        if {$out ne ""} { bitstream_free $out }
        foreach f [lreverse $free] { {*}$f }
    }
}

# mpeg_input::Close --
#	Closes the input channel (stdin stays open).
proc mpeg_input::Close {ch} {
    if {$ch ne "stdin"} { close $ch }
}

# mpeg_input::ReadFull --
#	Reads from ch into bs at offset until at least want bytes are there
#	or the input ends (a pipe answers a read with what it has). Answers
#	the bytes read.
proc mpeg_input::ReadFull {bs ch offset want} {
    set got 0
    while {$got < $want} {
        set n [bitstream_channel_read $bs $ch [expr {$offset + $got}]]
        if {$n < 0} { tool::fail $tool::current "read error" }
        if {$n == 0} break
        incr got $n
    }
    variable inputBytes
    incr inputBytes $got
    return $got
}

# mpeg_input::input_read --
#	The bytes read from the input files so far: ahead of the parser by
#	what the window holds.
proc mpeg_input::input_read {} {
    variable inputBytes
    return $inputBytes
}

# mpeg_input::tell --
#	The parser's position in the elementary stream.
proc mpeg_input::tell {bs} {
    variable state
    expr {[dict get $state($bs) base] + [bitparser_tell [dict get $state($bs) bp]]}
}

# mpeg_input::at_end --
#	True when the parser has consumed the whole elementary stream.
proc mpeg_input::at_end {bs} {
    variable state
    set bp [dict get $state($bs) bp]
    expr {[dict get $state($bs) eof] && [bitstream_bytes_left $bs [bitparser_tell $bp]] == 0}
}

# mpeg_input::fill --
#	Makes sure at least the window's ahead bytes follow the parser (or the
#	rest of the input): drops the bytes before the parser (the parser then
#	stands at 0) and reads or demultiplexes more behind what is left.
proc mpeg_input::fill {bs} {
    variable state
    variable ahead
    variable windowSize
    variable blockSize
    set st $state($bs)
    set bp [dict get $st bp]
    set at [bitparser_tell $bp]
    if {[dict get $st eof] || [bitstream_bytes_left $bs $at] >= $ahead} return
    if {$at > 0} {
        bitstream_shift $bs $at
        bitparser_seek $bp 0
        dict incr st base $at
    }
    set ch [dict get $st ch]
    while {![dict get $st eof] && [bitstream_bytes_left $bs 0] < $ahead} {
        set have [bitstream_bytes_left $bs 0]
        if {[dict get $st kind] eq "es"} {
            set n [ReadFull $bs $ch $have [expr {$windowSize - $have}]]
            if {$n == 0 || [eof $ch]} { dict set st eof 1 }
        } else {
            set st [Demultiplex $bs $st $blockSize]
        }
    }
    set state($bs) $st
}

# mpeg_input::Demultiplex --
#	Appends the payload of the next block of a program stream to the
#	window: the block is indexed by a fresh table of contents, the chosen
#	stream's filter gathers its payload out of the block, and the bytes of
#	a packet cut by the block's end are kept for the next block. Answers
#	the updated state.
proc mpeg_input::Demultiplex {bs st blockSize} {
    set ps [dict get $st ps]
    set pp [dict get $st pp]
    set ch [dict get $st ch]
    set kept [bitstream_bytes_left $ps 0]
    set n [ReadFull $ps $ch $kept [expr {$blockSize + 65536 - $kept}]]
    set last [expr {$n == 0}]
    set toc [mpeg_sys_toc_new]
    try {
        bitparser_seek $pp 0
        # Offsets count from the block's start, so files beyond 2 GiB are no limit.
        mpeg_sys_toc_add $pp $toc 0
        if {[dict get $st stream] eq ""} {
            # The first stream of the kind wanted that is met is the one
            # taken (or the one asked for by number): audio streams have the
            # ids 0..31, video ones 32 and up.
            set want [dict get $st want]
            foreach id [mpeg_sys_toc_list_filters $toc] {
                if {[string is integer -strict $want] ? $id == $want : ($id >= 32) == ($want eq "video")} {
                    dict set st stream $id
                    break
                }
            }
        }
        set id [dict get $st stream]
        if {$id ne "" && $id in [mpeg_sys_toc_list_filters $toc]} {
            set filter [mpeg_sys_toc_get_filter $toc $id]
            try {
                bitstream_dump_using_filter $ps 0 $bs \
                    [bitstream_bytes_left $bs 0] 0 $filter
            } finally {
                bitstream_filter_free $filter
            }
        }
    } finally {
        mpeg_sys_toc_free $toc
    }
    set used [bitparser_tell $pp]
    if {$last} {
        # The input ended: a packet still cut there is lost.
        dict set st eof 1
    }
    if {!$last && $used == 0 && $n + $kept >= $blockSize + 65536} {
        tool::fail [dict get $st path] "corrupt system stream (a packet longer than 64 KiB)"
    }
    bitstream_shift $ps $used
    return $st
}

# mpeg_input::data_end --
#	The elementary-stream offset just past the data read so far (the end
#	of the stream once mpeg_input::fill has reached the end of the input).
proc mpeg_input::data_end {bs} {
    variable state
    expr {[dict get $state($bs) base] + [bitstream_bytes_left $bs 0]}
}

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
#	MPEG-2 video.
proc mpeg_input::open {path freeVar} {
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
    set st [dict create path $path ch $ch bp $bp base 0 eof 0 kind es]
    # The first bytes tell what the input is.
    set n 0
    while {$n < 4} {
        set got [bitstream_channel_read_segment $bs $ch $n [expr {4 - $n}]]
        if {$got <= 0} break
        incr n $got
    }
    if {$n == 0} { tool::fail $path "empty file" }
    variable inputBytes
    incr inputBytes $n
    set code [mpeg_get_curr_start_code $bp]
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
        dict set st video ""
    } elseif {$code ne "seq-start-code"} {
        tool::fail $path "not an MPEG-1 video or system stream"
    }
    set state($bs) $st
    fill $bs
    if {$code eq "pack-start-code" && [dict get $state($bs) video] eq ""} {
        tool::fail $path "the system stream holds no video stream"
    }
    if {[mpeg_seq_hdr_find $bp] < 0} { tool::fail $path "no sequence header" }
    fill $bs
    if {[mpeg_seq_hdr_has_extension $bp]} { tool::fail $path "MPEG-2 video is not supported" }
    dict create bs $bs bp $bp kind [dict get $state($bs) kind] path $path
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
#	Appends the video payload of the next block of a program stream to the
#	window: the block is indexed by a fresh table of contents, the video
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
        if {[dict get $st video] eq ""} {
            # The first video stream met is the one decoded.
            foreach id [mpeg_sys_toc_list_filters $toc] {
                if {$id >= 32} { dict set st video $id; break }
            }
        }
        set id [dict get $st video]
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

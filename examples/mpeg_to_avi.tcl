# mpeg_to_avi.tcl --
#
#	Converts MPEG-1 video into an AVI file of Motion JPEG frames: every
#	picture in display order, at the stream's picture rate rounded to
#	whole frames per second. The input is a video elementary stream or a
#	system (program) stream ("-": stdin), opened by what it holds as by
#	every MPEG tool here (mpeg_input.tcl): a program stream gives the same
#	frames as the video stream extracted from it, MPEG-2 is refused.
#
#	Usage:
#	    kivsh examples/mpeg_to_avi.tcl ?-quality 1..100? input output.avi
#	The command-line conventions are tool.tcl's: -h, one-line errors,
#	progress on a terminal (or with -progress), status 0 only when the
#	whole file was written. The file is written under a temporary name
#	beside the output and renamed at the end, so a failed run leaves no
#	partial file.
#
#	Colour: MPEG pictures are studio-range YCbCr; mpeg_decode::rgb_planes
#	stretches them to full range and converts them to the RGB planes the
#	AVI writer takes.

source [file join [file dirname [info script]] avi_common.tcl]
source [file join [file dirname [info script]] mpeg_decode.tcl]
namespace eval mpeg_to_avi {}

# mpeg_to_avi::Create --
#	The AVI file being written under the temporary name temp, with its
#	video stream for pictures of the size and sequence header seq: answers
#	{file videoStream}.
proc mpeg_to_avi::Create {temp width height seq quality} {
    set fps [expr {max(1, round([mpeg_seq_hdr_get_pic_rate $seq]))}]
    set a [avi_file_create $temp]
    list $a [avi_video_stream_create $a MJPG $width $height $fps 1 [expr {$quality * 100}] 0]
}

# mpeg_to_avi::run --
#	The tool: answers the number of frames written.
proc mpeg_to_avi::run {input output quality} {
    tool::input $input
    set dir [file dirname $output]
    if {[file isdirectory $output]} { tool::fail $output "is a directory" }
    if {![file isdirectory $dir]} { tool::fail $output "no such folder [list $dir]" }
    set temp [file join $dir .[file tail $output].[pid].part]
    set total [expr {$input ne "-" && [file isfile $input] ? [file size $input] : 0}]
    set progress [list apply {{total count bytes} {
        if {$total} {
            tool::progress "%6d frames  %3d%%" $count [expr {min(100, 100 * $bytes / $total)}]
        } else {
            tool::progress "%6d frames" $count
        }
    }} $total]
    # The file and its streams are made at the first picture, when the
    # size and rate are known: nothing is created for an input refused.
    set a ""
    set streams {}
    set ok 0
    try {
        set n [mpeg_decode::decode $input {
            if {$a eq ""} {
                lassign [Create $temp $width $height $seq $quality] a stream
                lappend streams $stream
            }
            set planes {}
            try {
                avi_video_frame_write $stream {*}[mpeg_decode::rgb_planes $y $u $v $width $height planes]
            } finally {
                foreach f [lreverse $planes] { {*}$f }
            }
        } $progress]
        foreach s $streams { avi_stream_close $s }
        set streams {}
        avi_file_close $a
        if {[catch {file rename -force -- $temp $output} msg]} {
            tool::fail $output "cannot be replaced: [tool::OpenReason $msg]"
        }
        set ok 1
    } finally {
        if {!$ok} {
            foreach s $streams { catch {avi_stream_close $s} }
            if {$a ne ""} { catch {avi_file_close $a} }
            file delete -- $temp
        }
    }
    return $n
}

if {[tool::invoked]} {
    tool::main mpeg_to_avi "usage: kivsh examples/mpeg_to_avi.tcl ?-quality 1..100? ?-progress? input output.avi
Converts the MPEG-1 video of an elementary or system stream (\"-\": stdin) into a Motion JPEG
AVI file (quality default 85)." \
        {-quality {value 85}} $argv {
        tool::operands $args 2 2
        set quality [tool::integer -quality [dict get $opts -quality] 1 100]
        puts "[mpeg_to_avi::run {*}$args $quality] frames"
    }
}

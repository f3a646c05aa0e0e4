# mpeg_to_avi.tcl --
#
#	Converts an MPEG-1 video elementary stream into an AVI file of Motion
#	JPEG frames: every picture in display order, at the stream's picture
#	rate rounded to whole frames per second.
#
#	Usage:
#	    kivsh examples/mpeg_to_avi.tcl input.m1v output.avi ?-quality 1..100?
#	The command-line conventions are tool.tcl's: -h, one-line errors,
#	progress on a terminal (or with -progress), status 0 only when the
#	whole file was written. The file is written under a temporary name
#	beside the output and renamed at the end, so a failed run leaves no
#	partial file. Audio is not converted.
#
#	Colour: MPEG pictures are studio-range YCbCr (Y 16..235, chroma
#	16..240); image maps stretch them to full range, and the colour
#	package turns them into the RGB planes the AVI writer takes.

source [file join [file dirname [info script]] tool.tcl]
source [file join [file dirname [info script]] avi_common.tcl]
source [file join [file dirname [info script]] mpeg_decode.tcl]
namespace eval mpeg_to_avi {}

# mpeg_to_avi::range_map --
#	A new image map from studio range (lo..hi around mid) to full range.
proc mpeg_to_avi::range_map {lo hi full} {
    set values {}
    for {set i 0} {$i < 256} {incr i} {
        if {$full} {
            set v [expr {round(($i - $lo) * 255.0 / ($hi - $lo))}]
        } else {
            set v [expr {round(($i - 128) * 255.0 / ($hi - $lo) + 128)}]
        }
        lappend values [expr {max(0, min(255, $v))}]
    }
    set map [imagemap_new]
    imagemap_init $map $values
    return $map
}

# mpeg_to_avi::run --
#	The tool: answers the number of frames written.
proc mpeg_to_avi::run {input output quality} {
    tool::input $input
    set free {}
    if {[catch {mpeg_decode::open_sequence $input free} seq opts]} {
        foreach cmd [lreverse $free] { {*}$cmd }
        # The decoder's own messages name the file already.
        if {[string first "$input: " $seq] == 0} {
            tool::fail $input [string range $seq [string length "$input: "] end]
        }
        return -options $opts $seq
    }
    set width [dict get $seq width]
    set height [dict get $seq height]
    set fps [expr {max(1, round([mpeg_seq_hdr_get_pic_rate [dict get $seq seq]]))}]
    foreach cmd [lreverse $free] { {*}$cmd }
    set made {}
    set dir [file dirname $output]
    if {![file isdirectory $dir]} { tool::fail $output "no such folder [list $dir]" }
    set temp [file join $dir .[file tail $output].[pid].part]
    set a [avi_file_create $temp]
    set ok 0
    try {
        set stream [avi_video_stream_create $a MJPG $width $height $fps 1 [expr {$quality * 100}] 0]
        lappend made [list avi_stream_close $stream]
        set lumaMap [range_map 16 235 1]
        set chromaMap [range_map 16 240 0]
        lappend made [list imagemap_free $lumaMap] [list imagemap_free $chromaMap]
        set pw [expr {($width + 15) / 16 * 16}]
        set ph [expr {($height + 15) / 16 * 16}]
        foreach c {yf uf vf} w [list $pw [expr {$pw / 2}] [expr {$pw / 2}]] \
                h [list $ph [expr {$ph / 2}] [expr {$ph / 2}]] {
            set $c [byte_new $w $h]
            lappend made [list byte_free [set $c]]
        }
        foreach c {r g b} {
            set $c [byte_new $pw $ph]
            set ${c}clip [byte_clip [set $c] 0 0 $width $height]
            lappend made [list byte_free [set $c]] [list byte_free [set ${c}clip]]
        }
        set total [file size $input]
        set progress [list apply {{total count bytes} {
            tool::progress "%6d frames  %3d%%" $count [expr {$total ? 100 * $bytes / $total : 100}]
        }} $total]
        set n [mpeg_decode::decode $input {
            imagemap_apply $lumaMap $y $yf
            imagemap_apply $chromaMap $u $uf
            imagemap_apply $chromaMap $v $vf
            yuv_to_rgb_420 $yf $uf $vf $r $g $b
            avi_video_frame_write $stream $rclip $gclip $bclip
        } $progress]
        foreach cmd [lreverse $made] { {*}$cmd }
        set made {}
        avi_file_close $a
        file rename -force -- $temp $output
        set ok 1
    } finally {
        if {!$ok} {
            foreach cmd [lreverse $made] { catch {{*}$cmd} }
            catch {avi_file_close $a}
            file delete -- $temp
        }
    }
    return $n
}

if {[tool::invoked]} {
    tool::main mpeg_to_avi "usage: kivsh examples/mpeg_to_avi.tcl ?-quality 1..100? ?-progress? input.m1v output.avi
Converts an MPEG-1 video elementary stream into a Motion JPEG AVI file (quality default 85)." \
        {-quality {value 85}} $argv {
        tool::operands $args 2 2
        set quality [tool::integer -quality [dict get $opts -quality] 1 100]
        puts "[mpeg_to_avi::run {*}$args $quality] frames"
    }
}

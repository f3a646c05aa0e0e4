# mpeg_to_avi.tcl --
#
#	Converts an MPEG-1 video elementary stream into an AVI file of Motion
#	JPEG frames: every picture in display order, at the stream's picture
#	rate rounded to whole frames per second.
#
#	Usage:
#	    kivsh examples/mpeg_to_avi.tcl input.m1v output.avi ?-quality 1..100?
#	A progress line goes to stderr when it is a terminal. Exit status 0
#	only when the whole file was written (a failed conversion removes
#	the partial output); on an error one line "mpeg_to_avi: FILE: what
#	went wrong" and status 1. Audio is not converted.
#
#	Colour: MPEG pictures are studio-range YCbCr (Y 16..235, chroma
#	16..240); image maps stretch them to full range, and the colour
#	package turns them into the RGB planes the AVI writer takes.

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
    avi_common::load_package
    set free {}
    set seq [mpeg_decode::open_sequence $input free]
    set width [dict get $seq width]
    set height [dict get $seq height]
    set fps [expr {max(1, round([mpeg_seq_hdr_get_pic_rate [dict get $seq seq]]))}]
    foreach cmd [lreverse $free] { {*}$cmd }
    set made {}
    set a [avi_file_create $output]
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
        set progress {}
        if {[avi_common::is_terminal stderr]} {
            set progress [list apply {{total count bytes} {
                puts -nonewline stderr [format "\r%6d frames  %3d%%" $count \
                    [expr {$total ? 100 * $bytes / $total : 100}]]
                flush stderr
            }} $total]
        }
        set n [mpeg_decode::decode $input {
            imagemap_apply $lumaMap $y $yf
            imagemap_apply $chromaMap $u $uf
            imagemap_apply $chromaMap $v $vf
            yuv_to_rgb_420 $yf $uf $vf $r $g $b
            avi_video_frame_write $stream $rclip $gclip $bclip
        } $progress]
        if {$progress ne ""} { puts stderr "" }
        foreach cmd [lreverse $made] { {*}$cmd }
        set made {}
        avi_file_close $a
        set ok 1
    } finally {
        if {!$ok} {
            foreach cmd [lreverse $made] { catch {{*}$cmd} }
            catch {avi_file_close $a}
            file delete $output
        }
    }
    return $n
}

if {[info exists argv0] && [file normalize [info script]] eq [file normalize $argv0]} {
    set usage "usage: kivsh examples/mpeg_to_avi.tcl input.m1v output.avi ?-quality 1..100?"
    if {[lindex $argv 0] in {-h --help}} {
        puts $usage
        puts "Converts an MPEG-1 video elementary stream into a Motion JPEG AVI file."
        exit 0
    }
    set quality 85
    if {[llength $argv] == 4 && [lindex $argv 2] eq "-quality"} {
        set quality [lindex $argv 3]
        if {![string is integer -strict $quality] || $quality < 1 || $quality > 100} {
            puts stderr "mpeg_to_avi: $quality: the quality must be an integer from 1 to 100"
            exit 1
        }
    } elseif {[llength $argv] != 2} {
        puts stderr $usage
        exit 1
    }
    lassign $argv input output
    if {[catch {mpeg_to_avi::run $input $output $quality} n]} {
        avi_common::fail mpeg_to_avi $input $n
    }
    puts "$n frames"
    exit 0
}

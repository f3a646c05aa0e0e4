# gif_decode.tcl --
#
#	Decodes a GIF file (87a or 89a, still or animated) to binary PPM: every
#	frame into a folder with its delay, or one frame to a file. A frame is
#	the logical screen as the animation shows it: each image is drawn over
#	what the previous frames left (its transparent pixels keep what is
#	below), then disposed of as its graphic control extension says
#	(restore to the background colour, or to what was there before). With
#	-raw a frame is the image alone, its own rectangle through its colour
#	table, as a plain decoder gives it.
#
#	Usage:
#	    kivsh examples/gif_decode.tcl ?-raw? input.gif outdir
#	        writes outdir/NAME.NNNN.ppm per frame and prints one line per
#	        frame: the file, delay=CENTISECONDS, and the image's rectangle
#	    kivsh examples/gif_decode.tcl ?-raw? -frame N input.gif output.ppm
#	        writes frame N (from 0) alone ("-": stdout)
#
#	How: the sequence header and global colour table are read; per image
#	the header (with its graphic control fields), the local table if any
#	and the LZW data into a byte image of colour indexes; the three image
#	maps of the table in effect turn the indexes into red, green and blue
#	planes (imagemap_apply); a mask of the opaque indexes (bit_make_from_key)
#	copies them onto the screen planes (byte_copy_with_mask); the PNM
#	package writes the planes.

source [file join [file dirname [info script]] tool.tcl]
package require KivGif
package require KivImap
package require KivPnm

namespace eval gif_decode {
    # The largest screen or image taken, in pixels (a 16-bit size allows 4G).
    variable maxPixels [expr {1 << 28}]
}

# gif_decode::Planes --
#	Three new byte images of width x height, appended as free commands to
#	the caller's freeVar.
proc gif_decode::Planes {width height freeVar} {
    upvar 1 $freeVar free
    set planes {}
    foreach c {r g b} {
        set img [byte_new $width $height]
        lappend free [list byte_free $img]
        lappend planes $img
    }
    return $planes
}

# gif_decode::Clips --
#	Windows at (x, y) of size w x h on each of the planes; appended as free
#	commands to the caller's freeVar. A window is cut to its plane.
proc gif_decode::Clips {planes x y w h freeVar} {
    upvar 1 $freeVar free
    lmap p $planes {
        set clip [byte_clip $p $x $y $w $h]
        lappend free [list byte_free $clip]
        set clip
    }
}

# gif_decode::decode --
#	Decodes the GIF at path and evaluates script in the caller's frame for
#	every frame with the variables planes ({r g b}), index, delay
#	(hundredths of a second) and rect ({left top width height} of the
#	image) set. raw: frames are the images alone. last: stop after frame
#	last (-1: all). Answers the number of frames.
proc gif_decode::decode {path raw last script} {
    variable maxPixels
    set free {}
    try {
        set bs [tool::read_stream $path]
        lappend free [list tool::free_stream $bs]
        set bp [bitparser_new]
        lappend free [list bitparser_free $bp]
        bitparser_wrap $bp $bs
        set seq [gif_seq_hdr_new]
        lappend free [list gif_seq_hdr_free $seq]
        gif_seq_hdr_parse $bp $seq
        set width [gif_seq_hdr_get_width $seq]
        set height [gif_seq_hdr_get_height $seq]
        if {$width < 1 || $height < 1 || $width * $height > $maxPixels} {
            tool::fail $path "screen size ${width}x$height is not supported"
        }
        set global {}
        foreach c {r g b} {
            set map [imagemap_new]
            lappend free [list imagemap_free $map]
            lappend global $map
        }
        set local {}
        foreach c {r g b} {
            set map [imagemap_new]
            lappend free [list imagemap_free $map]
            lappend local $map
        }
        set background {0 0 0}
        if {[gif_seq_hdr_get_ct_flag $seq]} {
            gif_ct_parse $bp [gif_seq_hdr_get_ct_size $seq] {*}$global
            set bg [gif_seq_hdr_get_background_color $seq]
            set background [lmap m $global { lindex [imagemap_get_values $m] $bg }]
        }
        # The screen, and a copy for images disposed of by restoring it.
        set screen [Planes $width $height free]
        set saved [Planes $width $height free]
        foreach p $screen v $background { byte_set $p $v }
        set index 0
        while {$last < 0 || $index <= $last} {
            if {[gif_img_find $bp] != 0} break
            set frameFree {}
            try {
                set img [gif_img_hdr_new]
                lappend frameFree [list gif_img_hdr_free $img]
                gif_img_hdr_parse $bp $img
                set maps $global
                if {[gif_img_hdr_get_ct_flag $img]} {
                    gif_ct_parse $bp [gif_img_hdr_get_ct_size $img] {*}$local
                    set maps $local
                } elseif {![gif_seq_hdr_get_ct_flag $seq]} {
                    tool::fail $path "image $index has no colour table"
                }
                set w [gif_img_hdr_get_width $img]
                set h [gif_img_hdr_get_height $img]
                set x [gif_img_hdr_get_left_position $img]
                set y [gif_img_hdr_get_top_position $img]
                if {$w < 1 || $h < 1 || $w * $h > $maxPixels} {
                    tool::fail $path "image $index has the size ${w}x$h"
                }
                set indexes [byte_new $w $h]
                lappend frameFree [list byte_free $indexes]
                if {[gif_img_hdr_get_interlaced $img]} {
                    gif_img_interlaced_parse $bp $seq $img $indexes
                } else {
                    gif_img_non_interlaced_parse $bp $seq $img $indexes
                }
                set pixels [Planes $w $h frameFree]
                foreach m $maps p $pixels { imagemap_apply $m $indexes $p }
                set delay [expr {[gif_img_hdr_get_graphic_control_flag $img] ? [gif_img_hdr_get_delay_time $img] : 0}]
                set rect [list $x $y $w $h]
                if {$raw} {
                    set planes $pixels
                    Show $script $planes $index $delay $rect
                } else {
                    set disposal [expr {[gif_img_hdr_get_graphic_control_flag $img] ? [gif_img_hdr_get_disposal_method $img] : 0}]
                    # The part of the image on the screen.
                    set area [Clips $screen $x $y $w $h frameFree]
                    set cw [byte_get_width [lindex $area 0]]
                    set ch [byte_get_height [lindex $area 0]]
                    if {$cw > 0 && $ch > 0} {
                        if {$disposal == 3} {
                            foreach a $area s [Clips $saved $x $y $cw $ch frameFree] { byte_copy $a $s }
                        }
                        set shown [Clips $pixels 0 0 $cw $ch frameFree]
                        if {[gif_img_hdr_get_transparent_color_flag $img]} {
                            set opaque [OpaqueMask $indexes $cw $ch \
                                            [gif_img_hdr_get_transparent_color_index $img] frameFree]
                            foreach s $shown a $area { byte_copy_with_mask $s $opaque $a }
                        } else {
                            foreach s $shown a $area { byte_copy $s $a }
                        }
                    }
                    Show $script $screen $index $delay $rect
                    if {$cw > 0 && $ch > 0} {
                        switch -- $disposal {
                            2 { foreach a $area v $background { byte_set $a $v } }
                            3 { foreach a $area s [Clips $saved $x $y $cw $ch frameFree] { byte_copy $s $a } }
                        }
                    }
                }
            } finally {
                foreach f [lreverse $frameFree] { {*}$f }
            }
            incr index
        }
        if {$index == 0} { tool::fail $path "no image" }
        return $index
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

# gif_decode::OpaqueMask --
#	A new bit image (appended to the caller's freeVar) of the top-left
#	w x h indexes that are not the transparent index t.
proc gif_decode::OpaqueMask {indexes w h t freeVar} {
    upvar 1 $freeVar free
    set src [byte_clip $indexes 0 0 $w $h]
    set mask [bit_new $w $h]
    set other [bit_new $w $h]
    lappend free [list byte_free $src] [list bit_free $mask] [list bit_free $other]
    # Indexes below t, then above t, united.
    if {$t > 0} { bit_make_from_key $src 0 [expr {$t - 1}] $mask }
    if {$t < 255} {
        bit_make_from_key $src [expr {$t + 1}] 255 $other
        # New bit images are byte-aligned exactly when their width is a multiple of 8.
        bit_union[expr {$w % 8 == 0 ? "_8" : ""}] $mask $other $mask
    }
    return $mask
}

# gif_decode::Show --
#	Evaluates the frame script two levels up with its variables set.
proc gif_decode::Show {script planes index delay rect} {
    upvar 2 planes p index i delay d rect r
    lassign [list $planes $index $delay $rect] p i d r
    uplevel 2 $script
}

# gif_decode::write_ppm --
#	Writes planes {r g b} as a whole PPM output at path.
proc gif_decode::write_ppm {path planes} {
    tool::write_pnm $path $planes
}

if {[tool::invoked]} {
    tool::main gif_decode "usage: kivsh gif_decode.tcl ?-raw? ?-frame N? input.gif output
Decodes every frame of a GIF file into the folder output as NAME.NNNN.ppm, one
line per frame (file, delay in 1/100 s, the image's rectangle); with -frame N
only frame N (from 0) to the file output (\"-\": stdout). -raw: each image alone
instead of the screen as the animation shows it." {-raw {} -frame {N ""}} $argv {
        tool::operands $args 2 2
        lassign $args input output
        set raw [dict get $opts -raw]
        if {[dict get $opts -frame] ne ""} {
            set want [tool::integer -frame [dict get $opts -frame] 0 2147483647]
            set found 0
            gif_decode::decode $input $raw $want {
                if {$index == $want} {
                    gif_decode::write_ppm $output $planes
                    set found 1
                }
            }
            if {!$found} { tool::fail $input "there is no frame $want" }
        } else {
            if {![file isdirectory $output] && [catch {file mkdir $output}]} {
                tool::fail $output "cannot make the folder"
            }
            set name [expr {$input eq "-" ? "stdin" : [file rootname [file tail $input]]}]
            gif_decode::decode $input $raw -1 {
                set path [file join $output [format %s.%04d.ppm $name $index]]
                gif_decode::write_ppm $path $planes
                puts [format "%s delay=%d rect=%s" $path $delay [join $rect ,]]
                tool::progress "%6d frames" [expr {$index + 1}]
            }
        }
    }
}

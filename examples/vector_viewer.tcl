# vector_viewer.tcl --
#
#	Shows one picture of an MPEG-1 video stream with its motion vectors
#	drawn over it: for every macroblock with a vector a line from the
#	macroblock's centre to where its prediction comes from, forward
#	vectors in red, backward ones in cyan.
#
#	Usage:
#	    kivsh examples/vector_viewer.tcl ?options? FILE
#	FILE is an MPEG-1 video elementary stream or a system stream.
#	Options:
#	    -picture N     picture N in coded order, counting from 0 (default:
#	                   the first P or B picture)
#	    -zoom Z        draw Z times the picture's size, 1 to 8 (default 2)
#	    -write FILE    write the drawing as a PNG file
#	    -exit          end once the picture is drawn (with -write: headless use)
#	    -h, --help     this text
#	Keys: n or Right the next picture, q or Escape quit.
#
#	The input is opened and decoded as by every MPEG tool here
#	(mpeg_input.tcl, mpeg_decode.tcl, which the player sources), in coded
#	order; the vectors are the decoder's vector images read with
#	mpeg_pic_vectors.

source [file join [file dirname [info script]] player.tcl]

namespace eval vector_viewer {
    variable tool vector_viewer
    variable usage {usage: vector_viewer.tcl ?-picture N? ?-zoom Z? ?-write FILE.png? ?-exit? FILE
Shows a picture of an MPEG-1 video (.m1v) or system (.mpg) stream with its motion vectors:
forward vectors red, backward vectors cyan. Keys: n or Right next picture, q quit.}
}

# vector_viewer::walk --
#	Coroutine body: decodes the video of the file at path (an elementary
#	or a system stream, see mpeg_input.tcl) and yields its size, then
#	every picture in coded order as a dict: number, type, rgb (three
#	planes of the picture size) and vectors (a list of {direction row
#	column down right} in half samples).
proc vector_viewer::walk {path} {
    set described 0
    mpeg_decode::decode $path {
        if {!$described} {
            set described 1
            yield [dict create width $width height $height]
        }
        set vectors {}
        if {$type ne "i"} {
            set fields [list forward $forward]
            if {$type eq "b"} { lappend fields backward $backward }
            foreach {direction mv} $fields {
                foreach vec [mpeg_pic_vectors $mv] {
                    lassign $vec row column exists down right
                    if {$exists} { lappend vectors [list $direction $row $column $down $right] }
                }
            }
        }
        set pictureFree {}
        try {
            set rgb [mpeg_decode::rgb_planes $y $u $v $width $height pictureFree]
            yield [dict create number $number type $type rgb $rgb vectors $vectors]
        } finally {
            foreach f [lreverse $pictureFree] { {*}$f }
        }
    } {} coded
    return ""
}

# vector_viewer::line --
#	Draws a line of one colour into a photo (Bresenham), clipped to the photo.
proc vector_viewer::line {photo color x0 y0 x1 y1} {
    set w [image width $photo]
    set h [image height $photo]
    set dx [expr {abs($x1 - $x0)}]
    set dy [expr {-abs($y1 - $y0)}]
    set sx [expr {$x0 < $x1 ? 1 : -1}]
    set sy [expr {$y0 < $y1 ? 1 : -1}]
    set err [expr {$dx + $dy}]
    while {1} {
        if {$x0 >= 0 && $y0 >= 0 && $x0 < $w && $y0 < $h} {
            $photo put $color -to $x0 $y0 [expr {$x0 + 1}] [expr {$y0 + 1}]
        }
        if {$x0 == $x1 && $y0 == $y1} break
        set e2 [expr {2 * $err}]
        if {$e2 >= $dy} { incr err $dy; incr x0 $sx }
        if {$e2 <= $dx} { incr err $dx; incr y0 $sy }
    }
}

# vector_viewer::draw --
#	Puts a picture into the photo ::vector_viewer::view at the zoom and
#	draws its vectors over it. Answers the number of vectors drawn.
proc vector_viewer::draw {picture zoom} {
    image create photo ::vector_viewer::source
    try {
        rgb_to_photo {*}[dict get $picture rgb] ::vector_viewer::source
        ::vector_viewer::view blank
        ::vector_viewer::view copy ::vector_viewer::source -zoom $zoom
    } finally {
        image delete ::vector_viewer::source
    }
    set colors {forward #ff3030 backward #30e0ff}
    foreach v [dict get $picture vectors] {
        lassign $v direction row column down right
        # Centre of the macroblock, and the vector in whole samples.
        set x0 [expr {($column * 16 + 8) * $zoom}]
        set y0 [expr {($row * 16 + 8) * $zoom}]
        set x1 [expr {$x0 + round($right * $zoom / 2.0)}]
        set y1 [expr {$y0 + round($down * $zoom / 2.0)}]
        line ::vector_viewer::view [dict get $colors $direction] $x0 $y0 $x1 $y1
        ::vector_viewer::view put #ffff00 -to [expr {max($x0 - 1, 0)}] [expr {max($y0 - 1, 0)}] \
            [expr {$x0 + 1}] [expr {$y0 + 1}]
    }
    llength [dict get $picture vectors]
}

# vector_viewer::next --
#	Draws the next picture that is wanted (the numbered one, or the first
#	P or B picture, or after a key simply the next one). Answers 0 at the
#	end of the stream.
proc vector_viewer::next {} {
    variable options
    while {1} {
        set picture [::vector_viewer::src]
        if {$picture eq ""} {
            .info configure -text "end of the stream"
            return 0
        }
        set want [dict get $options picture]
        if {$want eq "first"} {
            if {[dict get $picture type] eq "i"} continue
        } elseif {$want ne "any" && [dict get $picture number] < $want} {
            continue
        }
        dict set options picture any
        set n [draw $picture [dict get $options zoom]]
        .info configure -text [format "picture %d (%s)  %d vectors  red forward, cyan backward" \
                                   [dict get $picture number] [string toupper [dict get $picture type]] $n]
        return 1
    }
}

# vector_viewer::run --
#	The command line (see the head of the file).
proc vector_viewer::run {argv} {
    variable options [dict create picture first zoom 2 write "" exit 0]
    variable usage
    set path ""
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set a [lindex $argv $i]
        switch -- $a {
            -h - --help { puts $usage; return 0 }
            -picture - -zoom - -write {
                if {$i + 1 >= [llength $argv]} { player::fail "option $a needs a value" }
                set v [lindex $argv [incr i]]
                if {$a eq "-picture" && (![string is integer -strict $v] || $v < 0)} {
                    player::fail "-picture wants a picture number of 0 or more, not \"$v\""
                }
                if {$a eq "-zoom" && (![string is integer -strict $v] || $v < 1 || $v > 8)} {
                    player::fail "-zoom wants a whole number from 1 to 8, not \"$v\""
                }
                dict set options [string range $a 1 end] $v
            }
            -exit { dict set options exit 1 }
            default {
                if {[string match -* $a] || $path ne ""} {
                    player::fail "unknown argument \"$a\" (-h for help)"
                }
                set path $a
            }
        }
    }
    if {$path eq ""} { player::fail "no file given (-h for help)" }
    set ::player::file $path
    if {![file isfile $path] || ![file readable $path]} { player::fail "cannot read the file" }
    player::require
    set info [coroutine ::vector_viewer::src ::vector_viewer::walk $path]
    set zoom [dict get $options zoom]
    wm title . "[file tail $path] - motion vectors"
    image create photo ::vector_viewer::view -width [expr {$zoom * [dict get $info width]}] \
        -height [expr {$zoom * [dict get $info height]}]
    label .picture -image ::vector_viewer::view -borderwidth 0
    label .info -anchor w -font TkFixedFont
    pack .picture .info -side top -fill x
    bind . <KeyPress-n> { vector_viewer::next }
    bind . <KeyPress-Right> { vector_viewer::next }
    bind . <KeyPress-q> { set ::vector_viewer::ended 1 }
    bind . <KeyPress-Escape> { set ::vector_viewer::ended 1 }
    wm protocol . WM_DELETE_WINDOW { set ::vector_viewer::ended 1 }
    focus -force .
    if {![next]} { player::fail "the stream has no such picture" }
    update
    if {[dict get $options write] ne ""} {
        ::vector_viewer::view write [dict get $options write] -format png
    }
    if {![dict get $options exit]} { vwait ::vector_viewer::ended }
    catch {rename ::vector_viewer::src ""}
    return 0
}

if {[info exists argv0] && [file normalize [info script]] eq [file normalize $argv0]} {
    set ::player::tool $vector_viewer::tool
    set ::player::file ""
    if {[catch {vector_viewer::run $argv} result opts]} {
        player::report $result [dict get $opts -errorcode]
        exit 1
    }
    exit 0
}

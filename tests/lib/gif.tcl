# Helpers of the GIF tests: streams from byte strings (shared with the JPEG
# tests), a walk over a whole file with the header commands, and the same
# listing read from the corpus's block files and from giftext.

source [file join $::kivRoot tests lib jpeg.tcl]

# Passes the image data at the parser (minimum code size byte and
# sub-blocks) in Tcl, so that the walk does not depend on the LZW commands.
proc gt_skip_data {bp bytes} {
    set p [expr {[bitparser_tell $bp] + 1}]
    while {1} {
        if {$p >= [string length $bytes]} { error "image data runs past the end" }
        binary scan [string index $bytes $p] cu n
        incr p
        if {$n == 0} break
        incr p $n
    }
    bitparser_seek $bp $p
}

# The first size entries of three maps as bytes r g b r g b ...
proc gt_table {maps size} {
    set table {}
    foreach r [imagemap_get_values [lindex $maps 0]] g [imagemap_get_values [lindex $maps 1]] \
            b [imagemap_get_values [lindex $maps 2]] {
        if {[incr size -1] < 0} break
        append table [binary format ccc $r $g $b]
    }
    return $table
}

# Walks a GIF file given as bytes: a list of rows {kind offset fieldDict}
# for the screen, each graphic control extension, each image and the
# trailer, with the key names of the corpus's block files; an image row has
# a fourth element, the colour table in effect as bytes. Objects are freed.
proc gt_walk {bytes} {
    set bs [jt_stream $bytes]
    set bp [jt_parser $bs]
    set seq [gif_seq_hdr_new]
    set maps [list [imagemap_new] [imagemap_new] [imagemap_new]]
    set rows {}
    try {
        gif_seq_hdr_parse $bp $seq
        set flag [gif_seq_hdr_get_ct_flag $seq]
        set size [expr {$flag ? [gif_seq_hdr_get_ct_size $seq] : 0}]
        lappend rows [list screen 0 [dict create version [gif_seq_hdr_get_version $seq] \
            width [gif_seq_hdr_get_width $seq] height [gif_seq_hdr_get_height $seq] \
            gct_flag $flag color_resolution [gif_seq_hdr_get_resolution $seq] \
            sort [expr {$flag ? [gif_seq_hdr_get_ct_sorted $seq] : 0}] gct_size $size \
            background [gif_seq_hdr_get_background_color $seq] \
            aspect [gif_seq_hdr_get_aspect_ratio $seq]]]
        gif_ct_parse $bp $size {*}$maps
        set global [gt_table $maps $size]
        while {[gif_img_find $bp] == 0} {
            set at [bitparser_tell $bp]
            set img [gif_img_hdr_new]
            try {
                gif_img_hdr_parse $bp $img
                if {[gif_img_hdr_get_graphic_control_flag $img]} {
                    if {[string index $bytes $at] eq "\xf9"} { incr at -1 }
                    lappend rows [list gce $at [dict create \
                        disposal [gif_img_hdr_get_disposal_method $img] \
                        user_input [gif_img_hdr_get_user_input_flag $img] \
                        transparent_flag [gif_img_hdr_get_transparent_color_flag $img] \
                        delay [gif_img_hdr_get_delay_time $img] \
                        transparent_index [gif_img_hdr_get_transparent_color_index $img]]]
                }
                set flag [gif_img_hdr_get_ct_flag $img]
                set size [expr {$flag ? [gif_img_hdr_get_ct_size $img] : 0}]
                lappend rows [list image [expr {[bitparser_tell $bp] - 10}] [dict create \
                    left [gif_img_hdr_get_left_position $img] \
                    top [gif_img_hdr_get_top_position $img] \
                    width [gif_img_hdr_get_width $img] height [gif_img_hdr_get_height $img] \
                    lct_flag $flag interlaced [gif_img_hdr_get_interlaced $img] \
                    lct_size $size]]
                gif_ct_parse $bp $size {*}$maps
                lset rows end 3 [expr {$flag ? [gt_table $maps $size] : $global}]
            } finally {
                gif_img_hdr_free $img
            }
            gt_skip_data $bp $bytes
        }
        set at [bitparser_tell $bp]
        if {[string index $bytes $at] eq ";"} { lappend rows [list trailer $at {}] }
        return $rows
    } finally {
        foreach m $maps { imagemap_free $m }
        gif_seq_hdr_free $seq
        bitparser_free $bp
        bitstream_free $bs
    }
}

# The rows of a corpus block file in the form of gt_walk, keeping only the
# kinds and keys the walk reports.
proc gt_blocks {path} {
    set keys {screen {version width height gct_flag color_resolution sort gct_size background aspect}
              gce {disposal user_input transparent_flag delay transparent_index}
              image {left top width height lct_flag interlaced lct_size} trailer {}}
    set rows {}
    foreach line [split [string trim [kiv_read_file $path]] \n] {
        set cols [split $line \t]
        set kind [lindex $cols 0]
        if {![dict exists $keys $kind]} continue
        set all {}
        foreach kv [split [lindex $cols 2] " "] {
            if {[regexp {^([a-z_]+)=(.*)$} $kv -> k v]} { dict set all $k $v }
        }
        set fields {}
        foreach k [dict get $keys $kind] { dict set fields $k [dict get $all $k] }
        lappend rows [list $kind [lindex $cols 1] $fields]
    }
    return $rows
}

# The screen and image fields giftext reports, as a flat list; gt_walk_text
# gives the same list from a walk. Of several graphic control extensions
# before one image, the last is the one in effect: only it is listed.
proc gt_giftext {path} {
    set out {}
    set pendingGce -1
    foreach line [split [exec giftext $path] \n] {
        if {[regexp {^Image #} $line]} { set pendingGce -1 }
        if {[regexp {Disposal Mode:} $line]} {
            if {$pendingGce >= 0} { set out [lrange $out 0 [expr {$pendingGce - 1}]] }
            set pendingGce [llength $out]
        }
        if {[regexp {Screen Size - Width = (\d+), Height = (\d+)} $line -> w h]} {
            lappend out screen $w $h
        } elseif {[regexp {ColorResolution = (\d+), BitsPerPixel = (\d+), BackGround = (\d+), Aspect = (\d+)} $line -> r b bg a]} {
            lappend out $r $b $bg $a
        } elseif {[regexp {Image Size - Left = (\d+), Top = (\d+), Width = (\d+), Height = (\d+)} $line -> l t w h]} {
            lappend out image $l $t $w $h
        } elseif {[regexp {Image is (Non )?Interlaced} $line -> non]} {
            lappend out [expr {$non eq ""}]
        } elseif {[regexp {Image Has Color Map} $line]} {
            lappend out lct
        } elseif {[regexp {Disposal Mode: (\d+)} $line -> d]} {
            lappend out gce $d
        } elseif {[regexp {User Input Flag: (\d+)} $line -> u]} {
            lappend out $u
        } elseif {[regexp {Transparency on: (yes|no)} $line -> t]} {
            lappend out [expr {$t eq "yes"}]
        } elseif {[regexp {DelayTime: (\d+)} $line -> d]} {
            lappend out $d
        }
    }
    return $out
}

proc gt_walk_text {rows} {
    set out {}
    foreach row $rows {
        lassign $row kind at f
        switch $kind {
            screen {
                lappend out screen [dict get $f width] [dict get $f height] \
                    [dict get $f color_resolution] \
                    [expr {[dict get $f gct_size] ? int(log([dict get $f gct_size]) / log(2) + 0.5) : 0}] \
                    [dict get $f background] [dict get $f aspect]
            }
            gce {
                lappend out gce [dict get $f disposal] [dict get $f user_input] \
                    [dict get $f transparent_flag] [dict get $f delay]
            }
            image {
                lappend out image {*}[dict values [dict filter $f key left top width height]] \
                    [dict get $f interlaced]
                if {[dict get $f lct_flag]} { lappend out lct }
            }
        }
    }
    return $out
}

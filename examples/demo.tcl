# demo.tcl --
#
#	A first tour of the image buffers: build two planes, take windows onto
#	them, copy, add and multiply through the windows, pad a picture to whole
#	macroblocks by edge replication, and print what was done at each step.
#	Run with: kivsh examples/demo.tcl

proc show {label img} {
    puts [format "  %-28s %-14s %4d x %-4d at (%d,%d)%s" $label $img \
        [byte_get_width $img] [byte_get_height $img] [byte_get_x $img] [byte_get_y $img] \
        [expr {[byte_get_virtual $img] ? "  (window)" : ""}]]
}

puts "KivBasic [package present KivBasic]: image buffers"

# A 352x240 grey picture and a second plane to mix into it.
set picture [byte_new 352 240]
set overlay [byte_new 352 240]
byte_set $picture 100
byte_set $overlay 60
show "picture" $picture
show "overlay" $overlay

# A window on the centre of the picture; windows share their parent's memory.
set centre [byte_clip $picture 96 56 160 128]
show "centre window" $centre

# Brighten the centre: add the overlay into it (saturating at 255), then
# scale it by 1.5 (100 + 60 = 160, times 1.5 = 240).
byte_add $centre $overlay $centre
byte_multiply $centre 1.5 $centre
puts "  added overlay into the window, then multiplied it by 1.5"

# Copy the window into a fresh image of its own.
set copy [byte_new 160 128]
byte_copy $centre $copy
show "copy of the window" $copy

# Move the window without allocating, and copy again.
byte_reclip $picture 0 0 16 16 $centre
show "window moved to the corner" $centre

# Pad a picture whose size is not a macroblock multiple: 340x230 of content
# inside a 352x240 frame, borders filled from the content's edges.
set frame [byte_new 352 240]
set content [byte_clip $frame 6 5 340 230]
byte_copy $picture $content
byte_extend $frame 12 10
show "frame padded to 352x240" $frame

# Interleaved access: pack three planes into one RGB row buffer and back.
set rgb [byte_new [expr {3 * 352}] 240]
foreach plane [list $picture $overlay $copy] offset {0 1 2} {
    byte_copy_mux_1 $plane 0 1 $rgb $offset 3
}
set green [byte_new 352 240]
byte_copy_mux_1 $rgb 1 3 $green 0 1
show "packed RGB rows" $rgb
show "green plane taken back out" $green

foreach img [list $content $frame $centre $copy $rgb $green $overlay $picture] { byte_free $img }
puts "freed every image; done"

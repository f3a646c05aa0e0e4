# Helpers of the MPEG encoding tests: sources made by the peer, encodes with
# the encoder tool, and the checks every encoded stream must pass: the
# peer decodes it without any complaint, with the right number of
# pictures, into exactly the pictures of our own decode and of the
# encoder's reconstruction.
source [file join $::kivRoot tests lib mpegpic.tcl]
source [file join $::kivRoot examples mpeg_encode.tcl]

set ::mpegencTmp [file join [::tcltest::temporaryDirectory] mpegenc-[pid]]
file mkdir $::mpegencTmp

proc mpegenc_path {name} { file join $::mpegencTmp $name }

# A raw yuv420p source of count pictures from a peer test source (lavfi
# graph), made once per name.
proc mpegenc_source {name graph width height count} {
    set path [mpegenc_path $name.yuv]
    if {![file exists $path]} {
        exec ffmpeg -v error -y -f lavfi -i "$graph=size=${width}x$height:rate=25" \
            -frames:v $count -pix_fmt yuv420p -f rawvideo $path
    }
    return $path
}

# A numbered PPM sequence of the same kind; answers the printf pattern.
proc mpegenc_ppm_source {name graph width height count} {
    set pattern [mpegenc_path $name.%03d.ppm]
    if {![file exists [format $pattern 1]]} {
        # The peer's sources have even sizes: make one larger and crop it.
        set w2 [expr {($width + 1) / 2 * 2}]
        set h2 [expr {($height + 1) / 2 * 2}]
        exec ffmpeg -v error -y -f lavfi -i "$graph=size=${w2}x$h2:rate=25" \
            -vf format=rgb24,crop=$width:$height:0:0:exact=1 -frames:v $count -start_number 1 $pattern
    }
    return $pattern
}

# The peer's strict check: {exit-ok stderr pictures}.
proc mpegenc_peer_check {path} {
    set ok [expr {![catch {exec ffmpeg -v error -err_detect +bitstream+buffer+explode \
                               -threads 1 -i $path -f null - 2>@1} out]}]
    set pictures [exec ffprobe -v error -threads 1 -count_frames -select_streams v:0 -show_entries \
                      stream=nb_read_frames -of csv=p=0 $path]
    return [list $ok [string trim $out] [string trim $pictures]]
}

# The peer's decode with the integer inverse DCT, as bytes.
proc mpegenc_peer_decode {path} {
    set out $path.peer.yuv
    exec ffmpeg -v error -y -threads 1 -idct int -i $path -fps_mode passthrough \
        -f rawvideo -pix_fmt yuv420p $out
    return [kiv_read_file $out]
}

# Our decode of a whole file as bytes (cropped planes, display order).
proc mpegenc_our_decode {path} {
    lassign [mpegpic_decode $path] pictures ec msg
    if {$ec ne ""} { error "our decode failed: $msg" }
    return [join $pictures ""]
}

# PSNR (all planes) of a decoded yuv file against the source, from the peer.
proc mpegenc_psnr {source decoded width height} {
    set log [exec ffmpeg -v info -s ${width}x$height -f rawvideo -pix_fmt yuv420p -i $source \
                 -s ${width}x$height -f rawvideo -pix_fmt yuv420p -i $decoded \
                 -lavfi psnr -f null - 2>@1]
    if {![regexp {average:([0-9.]+|inf)} $log -> psnr]} { error "no PSNR in: $log" }
    return [expr {$psnr eq "inf" ? 99.0 : $psnr}]
}

# The peer encoder's stream size for the same source and settings.
proc mpegenc_peer_bytes {source width height q gop bframes} {
    set out [file rootname $source].ffenc-q$q-g$gop-b$bframes.m1v
    exec ffmpeg -v error -y -threads 1 -s ${width}x$height -f rawvideo -pix_fmt yuv420p \
        -i $source -threads 1 -c:v mpeg1video -qscale:v $q -g $gop -bf $bframes $out
    return [file size $out]
}

# Encodes with the tool and runs every check. Answers a dict: pictures,
# bytes, and a list of faults (empty when all is well).
proc mpegenc_round_trip {name input width height options} {
    set out [mpegenc_path $name.m1v]
    set recon [mpegenc_path $name.recon.yuv]
    lassign [mpeg_encode::run_args [list {*}$options -quiet -recon $recon $input $out]] n bytes
    set faults {}
    lassign [mpegenc_peer_check $out] ok stderr pictures
    if {!$ok || $stderr ne ""} { lappend faults "peer check: $stderr" }
    if {$pictures != $n} { lappend faults "peer counts $pictures pictures, we wrote $n" }
    set peer [mpegenc_peer_decode $out]
    set ours [mpegenc_our_decode $out]
    set rec [kiv_read_file $recon]
    if {$peer ne $ours} {
        lappend faults "our decode differs from the peer's:\
            [mpegpic_difference $ours $peer $width $height]"
    }
    if {$peer ne $rec} {
        lappend faults "reconstruction differs from the peer's decode:\
            [mpegpic_difference $rec $peer $width $height]"
    }
    set size [expr {$width * $height + 2 * (($width + 1) / 2) * (($height + 1) / 2)}]
    if {[string length $peer] != $n * $size} {
        lappend faults "peer decoded [string length $peer] bytes for $n pictures"
    }
    dict create pictures $n bytes [file size $out] faults $faults out $out recon $recon
}

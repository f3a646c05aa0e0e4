# Helpers of the PNM tests: moving bytes between Tcl strings and streams or
# images, decoding and encoding whole files, and running netpbm.

testConstraint peer_pnm [expr {[auto_execok pamtopnm] ne "" && [auto_execok pamcut] ne ""}]

# A stream of exactly [string length $data] bytes holding data (at least a
# one-byte buffer, so an empty string gives an empty stream with a buffer).
proc pnm_stream {data} {
    set n [string length $data]
    set bs [bitstream_new [expr {max($n, 1)}]]
    if {$n > 0} {
        set ch [file tempfile path]
        fconfigure $ch -translation binary
        puts -nonewline $ch $data
        flush $ch
        seek $ch 0
        bitstream_channel_read $bs $ch 0
        close $ch
        file delete $path
    }
    return $bs
}

# The data bytes of a stream from offset on.
proc pnm_stream_bytes {bs {offset 0}} {
    set ch [file tempfile path]
    fconfigure $ch -translation binary
    bitstream_channel_write $bs $ch $offset
    flush $ch
    seek $ch 0
    set data [read $ch]
    close $ch
    file delete $path
    return $data
}

# A parser wrapped on bs.
proc pnm_parser {bs} {
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    return $bp
}

# The samples of a byte image, row by row (a window is copied out first).
proc pnm_byte_bytes {img} {
    set copy [byte_new [byte_get_width $img] [byte_get_height $img]]
    byte_copy $img $copy
    set bs [byte_cast_to_bitstream $copy]
    set data [pnm_stream_bytes $bs]
    bitstream_free $bs
    byte_free $copy
    return $data
}

# The bytes of an owning bit image (its rows as stored).
proc pnm_bit_bytes {img} {
    set bs [bit_cast_to_bitstream $img]
    set data [pnm_stream_bytes $bs]
    bitstream_free $bs
    return $data
}

# The images a header calls for: three planes for type 6, one plane for 5,
# a bit image for 4.
proc pnm_images_for {hdr} {
    set w [pnm_hdr_get_width $hdr]
    set h [pnm_hdr_get_height $hdr]
    switch -- [pnm_hdr_get_type $hdr] {
        ppm-bin { return [list [byte_new $w $h] [byte_new $w $h] [byte_new $w $h]] }
        pgm-bin { return [list [byte_new $w $h]] }
        pbm-bin { return [list [bit_new $w $h]] }
    }
    error "no binary body for [pnm_hdr_get_type $hdr]"
}

# Moves a body between parser bp and images, in the direction dir (parse or
# encode), with the command the header type and bit alignment call for.
# Answers the byte count.
proc pnm_body {dir type bp images} {
    switch -- $type {
        ppm-bin {
            if {$dir eq "parse"} { return [ppm_parse $bp {*}$images] }
            return [ppm_encode {*}$images $bp]
        }
        pgm-bin {
            if {$dir eq "parse"} { return [pgm_parse $bp {*}$images] }
            return [pgm_encode {*}$images $bp]
        }
        pbm-bin {
            set suffix [expr {[bit_is_aligned [lindex $images 0]] ? "_8" : ""}]
            if {$dir eq "parse"} { return [pbm_parse$suffix $bp [lindex $images 0]] }
            return [pbm_encode$suffix [lindex $images 0] $bp]
        }
    }
}

# Decodes a whole binary PNM file given as bytes: a list {hdr images}.
proc pnm_decode {data} {
    set bs [pnm_stream $data]
    set bp [pnm_parser $bs]
    set hdr [pnm_hdr_new]
    try {
        pnm_hdr_parse $bp $hdr
        set images [pnm_images_for $hdr]
        pnm_body parse [pnm_hdr_get_type $hdr] $bp $images
    } finally {
        bitparser_free $bp
        bitstream_free $bs
    }
    return [list $hdr $images]
}

# Encodes a header and its images into the bytes of a file.
proc pnm_encode {hdr images {room 0}} {
    if {$room == 0} {
        set room [expr {64 + 3 * [pnm_hdr_get_width $hdr] * [pnm_hdr_get_height $hdr]}]
    }
    set bs [bitstream_new $room]
    set bp [pnm_parser $bs]
    pnm_hdr_encode $hdr $bp
    pnm_body encode [pnm_hdr_get_type $hdr] $bp $images
    set data [pnm_stream_bytes $bs]
    bitparser_free $bp
    bitstream_free $bs
    return $data
}

# Frees a header and its images.
proc pnm_free {hdr images} {
    foreach img $images {
        if {[string match kivBit___* $img]} { bit_free $img } else { byte_free $img }
    }
    pnm_hdr_free $hdr
}

# The binary output of a peer command (a list of words, no shell).
proc pnm_run {args} {
    set pipe [open |$args rb]
    set out [read $pipe]
    close $pipe
    return $out
}

# Writes bytes to a new temporary file; answers its path (the caller deletes it).
proc pnm_temp_file {data} {
    set ch [file tempfile path]
    fconfigure $ch -translation binary
    puts -nonewline $ch $data
    close $ch
    return $path
}

# netpbm's canonical form of a PNM file (its header layout, zero padding bits).
proc pnm_canonical {data} {
    set path [pnm_temp_file $data]
    set out [pnm_run pamtopnm $path]
    file delete $path
    return $out
}

# The corpus's PNM files whose MANIFEST.tsv row has the given expect value
# (decode, header-only, robust), as absolute paths; empty without a corpus.
proc pnm_manifest {expect} {
    set root [kiv_corpus]
    if {$root eq "" || ![file exists [file join $root MANIFEST.tsv]]} { return {} }
    set files {}
    foreach line [lrange [split [kiv_read_file [file join $root MANIFEST.tsv]] \n] 1 end] {
        lassign [split $line \t] file format - want
        if {$format eq "pnm" && $want eq $expect} { lappend files [file join $root $file] }
    }
    return $files
}

# What netpbm's pamfile says of a PNM file: {type width height maxval} with
# our type names.
proc pnm_pamfile {path} {
    lassign [lrange [exec pamfile -machine $path] end-6 end] format form width height - maxval
    set type [string tolower $format]-[dict get {PLAIN text RAW bin} $form]
    return [list $type $width $height $maxval]
}

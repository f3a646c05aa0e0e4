# Helpers of the MPEG audio decoding tests: decoding a file through the
# example library, the float decodes of the peers, and the accuracy measure.
source [file join $::kivRoot tests lib mpeghdr.tcl]
source [file join $::kivRoot examples mpa_lib.tcl]
source [file join $::kivRoot tests lib pcm.tcl]

set ::l12Tmp [file join [::tcltest::temporaryDirectory] mpa-[pid]]
file mkdir $::l12Tmp


# A stream over the bytes of a file: {stream parser}.
proc l12_open {path} {
    set bs [bitstream_mmap_read_new $path]
    set bp [bitparser_new]
    bitparser_wrap $bp $bs
    list $bs $bp
}

proc l12_close {pair} {
    lassign $pair bs bp
    bitparser_free $bp
    bitstream_mmap_read_free $bs
}

# Our decode of a Layer I/II file as a list of 16-bit samples (interleaved).
# With errVar, the walk's error message is stored there instead of raised.
proc l12_decode {path {errVar ""}} {
    set pair [l12_open $path]
    set out [file join $::l12Tmp pcm.raw]
    set f [open $out wb]
    lassign [mpa::audio_start $path] offset skip
    bitparser_seek [lindex $pair 1] $offset
    try {
        set code [catch {mpa::decode {*}$pair {
            bitstream_channel_write_segment $pcmStream $f 0 $pcmBytes
        } {} $skip} msg]
    } finally {
        close $f
        l12_close $pair
    }
    if {$errVar ne ""} {
        upvar 1 $errVar err
        set err [expr {$code ? $msg : ""}]
    } elseif {$code} {
        error $msg
    }
    binary scan [kiv_read_file $out] s* samples
    return $samples
}

# Writes bytes to a file of the temporary folder; answers its path.
proc l12_file {name bytes} {
    set path [file join $::l12Tmp $name]
    set f [open $path wb]
    puts -nonewline $f $bytes
    close $f
    return $path
}


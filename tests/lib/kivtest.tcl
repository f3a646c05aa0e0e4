# Helpers shared by the tcltest files; sourced by tcltest_runner.tcl before
# each test file, with ::kivRoot set to the repository root.
namespace import ::tcltest::*

# The corpus of peer-made media: $KIV_CORPUS, else ../shared/corpus beside the
# repository. Empty when absent; tests that need it use the constraint corpus.
proc kiv_corpus {} {
    if {[info exists ::env(KIV_CORPUS)] && [file isdirectory $::env(KIV_CORPUS)]} {
        return [file normalize $::env(KIV_CORPUS)]
    }
    set d [file normalize [file join $::kivRoot .. shared corpus]]
    if {[file isdirectory $d]} { return $d }
    return ""
}
testConstraint corpus [expr {[kiv_corpus] ne ""}]

# Peer tools, each a constraint of its own name (peer_ffmpeg, peer_pamcut ...).
foreach tool {ffmpeg ffprobe djpeg cjpeg pamcut pgmramp ppmpat pbmmake pamtopnm giftext sox mpg123 cmp dd} {
    testConstraint peer_$tool [expr {[auto_execok $tool] ne ""}]
}

# Small fixtures kept in the repository.
proc kiv_data {args} { file join $::kivRoot tests data {*}$args }

# Reads a whole file as bytes.
proc kiv_read_file {path} {
    set f [open $path rb]
    set d [read $f]
    close $f
    return $d
}

# The error message and -errorcode of a script, as a two-element list; an
# empty code when the script succeeded.
proc kiv_catch {script} {
    if {[catch {uplevel 1 $script} msg opts]} {
        return [list $msg [dict get $opts -errorcode]]
    }
    return [list $msg ""]
}

# The corpus's MPEG-1 video streams, sorted: mpv/ and mpv-wide/ (the streams
# whose vectors go beyond 8 bits), so every corpus-wide test covers both.
proc kiv_corpus_m1v {} {
    set corpus [kiv_corpus]
    if {$corpus eq ""} { return {} }
    set files {}
    foreach dir {mpv mpv-wide} {
        lappend files {*}[glob -nocomplain -directory [file join $corpus $dir] *.m1v]
    }
    return [lsort $files]
}

# mpa_accuracy.tcl -- the accuracy of the MPEG audio decoder against the float
# decoders of mpg123 and ffmpeg on the repository's fixtures and the corpus:
# per file and peer the RMS and largest difference in LSB and the peer's own
# rounding floor, then the worst of each. KIV_SCALAR=1 measures the plain
# reference paths. Usage: kivsh bench/mpa_accuracy.tcl [KIV_CORPUS]
package require tcltest
set ::kivRoot [file normalize [file join [file dirname [info script]] ..]]
if {[llength $argv]} { set ::env(KIV_CORPUS) [lindex $argv 0] }
::tcltest::configure -tmpdir [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
source [file join $::kivRoot tests lib kivtest.tcl]
source [file join $::kivRoot tests lib mpa.tcl]
set files [lsort [glob -nocomplain [kiv_data mpa l12_*.mp2] [kiv_data mpa l3_*.mp3]]]
if {[kiv_corpus] ne ""} {
    lappend files {*}[lsort [glob -nocomplain -directory [file join [kiv_corpus] mpa] *.mp1 *.mp2 *.mp3]]
}
set worst [dict create]
foreach path $files {
    if {[catch {l12_decode $path} ours]} { puts "[file tail $path]: $ours"; continue }
    foreach peer {mpg123 ffmpeg} {
        if {[auto_execok $peer] eq ""} continue
        # ffmpeg misdecodes a stream whose mode changes between joint and plain stereo.
        if {$peer eq "ffmpeg" && [file tail $path] eq "a_l2_tl_joint_48k_128_crc.mp2"} continue
        lassign [l12_measure $ours [l12_peer $peer $path]] rms max floor n
        if {$rms eq ""} continue
        set gate [expr {max(0.295, $floor + 0.002)}]
        puts [format "%-40s %-6s rms %.4f max %.3f floor %.4f gate %.4f %s" [file tail $path] $peer \
            $rms $max $floor $gate [expr {$rms <= $gate && $max <= 2.0 ? "ok" : "FAIL"}]]
        foreach {key v} [list rms$peer $rms max$peer $max margin$peer [expr {$gate - $rms}]] {
            if {![dict exists $worst $key] ||
                ([string match margin* $key] ? $v < [dict get $worst $key] : $v > [dict get $worst $key])} {
                dict set worst $key $v
            }
        }
    }
}
dict for {k v} $worst { puts [format "worst %-14s %.4f" $k $v] }
file delete -force $::l12Tmp

# Runs one tcltest file and exits non-zero when any of its cases failed or
# the file itself raised an error. Used by CTest: kivsh tcltest_runner.tcl FILE.
# tcltest reads ::argv as its own options: keep the file name away from it.
set file [lindex $argv 0]
set argv [lrange $argv 1 end]
set argc [llength $argv]
package require tcltest 2.5
set ::kivFailed 0
set ::kivTotal 0
proc ::tcltest::cleanupTestsHook {} {
    variable numTests
    incr ::kivFailed $numTests(Failed)
    incr ::kivTotal $numTests(Total)
}
set ::kivRoot [file dirname [file dirname [file normalize [info script]]]]
source [file join $::kivRoot tests lib kivtest.tcl]
::tcltest::configure -verbose {body error} -testdir [file dirname [file normalize $file]]
if {[catch {uplevel #0 [list source $file]} msg opts]} {
    puts stderr "error in $file: $msg\n[dict get $opts -errorinfo]"
    exit 2
}
if {$::kivTotal == 0} {
    puts stderr "$file ran no test"
    exit 3
}
exit [expr {$::kivFailed > 0 ? 1 : 0}]

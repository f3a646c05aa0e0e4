# A private X server for the tests that need Tk: kiv_xvfb starts Xvfb on a
# free display, points DISPLAY at it (child processes inherit it) and loads
# Tk into this interpreter, whose connection keeps the server alive; the
# server ends by itself when its last client goes (-terminate), so nothing
# is left running however the test file ends. Answers 1 when Tk is ready,
# else 0 (no Xvfb and no display), and sets the constraint tk accordingly.
proc kiv_xvfb {} {
    if {[info exists ::kivXvfbReady]} { return $::kivXvfbReady }
    set ::kivXvfbReady 0
    if {[auto_execok Xvfb] ne ""} {
        set ch [open |[list Xvfb -displayfd 1 -nolisten tcp -terminate \
                           -screen 0 1280x1024x24 2>@ stderr] r]
        set number [gets $ch]
        if {[string is integer -strict $number]} {
            set ::env(DISPLAY) :$number
            set ::kivXvfbChannel $ch
        }
    }
    if {[info exists ::env(DISPLAY)] && ![catch {package require Tk}]} {
        wm withdraw .
        set ::kivXvfbReady 1
        # tcltest's cleanupTests exits at once (status 0) when Tk is loaded,
        # unless the run counts as interactive: keep it from doing so, so
        # that the runner reports the failures with its exit status.
        testConstraint interactive 1
    }
    testConstraint tk $::kivXvfbReady
    return $::kivXvfbReady
}

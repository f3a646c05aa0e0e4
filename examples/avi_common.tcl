# avi_common.tcl --
#
#	Loads the AVI package for the AVI example tools (the shell does not
#	load it): package require KivAvi, else the library in the lib folder
#	beside the shell's bin folder. Sourced by avi_extract.tcl and
#	mpeg_to_avi.tcl.

if {[catch {package require KivAvi}]} {
    load [file join [file dirname [file dirname [info nameofexecutable]]] lib libtclKivAvi.so] \
        Tclkivavi
}

# avi_common.tcl --
#
#	What the AVI example tools share: loading the AVI package (the shell
#	does not load it), the command-line conventions (one-line errors
#	"TOOL: FILE: what went wrong", a progress line only on a terminal), and
#	writing a stream's data to a file. Sourced by avi_extract.tcl and
#	mpeg_to_avi.tcl.

namespace eval avi_common {}

# avi_common::load_package --
#	package require KivAvi, else the library beside the shell's lib folder.
proc avi_common::load_package {} {
    if {[catch {package require KivAvi}]} {
        set lib [file join [file dirname [file dirname [info nameofexecutable]]] lib libtclKivAvi.so]
        load $lib Tclkivavi
    }
}

# avi_common::is_terminal --
#	True when the channel is a terminal (terminals are serial channels to Tcl).
proc avi_common::is_terminal {ch} {
    expr {![catch {fconfigure $ch -mode}]}
}

# avi_common::fail --
#	Ends the tool with the one-line error message and exit code 1. A
#	command's own "cmd: " prefix is dropped from msg.
proc avi_common::fail {tool file msg} {
    regsub {^[a-z0-9_]+: } $msg {} msg
    puts stderr "$tool: $file: $msg"
    exit 1
}

# avi_common::write_stream --
#	Writes the data of a stream to the file at path.
proc avi_common::write_stream {bs path} {
    set ch [open $path wb]
    try {
        bitstream_channel_write $bs $ch 0
    } finally {
        close $ch
    }
}

# tool.tcl --
#
#	What every command-line tool in this folder shares, so that each tool
#	holds only its own job and all of them behave alike:
#
#	- tool::main NAME USAGE SPEC ARGV BODY parses the command line (options
#	  from SPEC, -h/--help prints USAGE on stdout and exits 0), runs BODY
#	  and turns every failure into one line "NAME: FILE: what went wrong"
#	  on stderr and exit status 1, never a stack trace. Exit 0 only when
#	  BODY finished and every output was completed.
#	- tool::fail FILE MESSAGE raises such a user error from a tool.
#	- Inputs: tool::input PATH checks a path and makes it the file named by
#	  errors; tool::read_stream gives a whole file (or stdin, "-") as a
#	  stream, tool::open_input a binary channel.
#	- Outputs: tool::output PATH opens a channel on a temporary name beside
#	  PATH ("-" is stdout); tool::commit closes it and renames it onto PATH,
#	  so a failed or interrupted run never leaves a partial file under the
#	  output's name and never replaces an existing file with a partial one.
#	  tool::write_stream writes a whole stream to an output in one call;
#	  tool::temporary names and registers a temporary file written by other
#	  means. On SIGINT or SIGTERM kivsh calls kivsh::signalled, which
#	  removes every temporary still registered before the process ends.
#	- tool::progress prints a progress line on stderr only when stderr is a
#	  terminal or -progress was given, so pipes stay clean.
#
#	A tool file sources this one, defines its namespace with a run
#	procedure (usable by other scripts), and ends with
#
#	    if {[tool::invoked]} {
#	        tool::main NAME "usage text" {-opt {value default} -flag {}} $argv {
#	            ...uses $opts (a dict of options) and $args (the operands)...
#	        }
#	    }

namespace eval tool {
    variable name kivsh
    variable current ""
    variable outputs {}
    variable temporaries {}
    variable showProgress 0
    variable progressShown 0
}

# tool::invoked --
#	True when the calling script is the one kivsh was started with (not
#	sourced by another script or a test).
proc tool::invoked {} {
    set script [uplevel 1 {info script}]
    expr {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize $script]}
}

# tool::fail --
#	Raises a user error about file (empty: about the command line). The
#	message is one line; tool::main prints it after the tool's name.
proc tool::fail {file message} {
    set text [expr {$file eq "" ? $message : "$file: $message"}]
    return -code error -errorcode [list TOOL USER] $text
}

# tool::input --
#	Makes path the file that errors name and checks that it can be read
#	("-" is stdin). Answers path.
proc tool::input {path} {
    variable current
    set current $path
    if {$path eq "-"} { set current "<stdin>"; return $path }
    if {![file exists $path]} { fail $path "no such file" }
    if {[file isdirectory $path]} { fail $path "is a directory" }
    if {![file readable $path]} { fail $path "permission denied" }
    return $path
}

# tool::open_input --
#	A binary, blocking channel on the input at path ("-": stdin) with a
#	large buffer. The caller closes it (closing stdin does no harm).
proc tool::open_input {path} {
    input $path
    if {$path eq "-"} {
        set ch stdin
    } elseif {[catch {open $path rb} ch]} {
        fail $path [OpenReason $ch]
    }
    fconfigure $ch -translation binary -buffersize 1048576
    return $ch
}

# tool::read_stream --
#	A new stream holding the whole input at path ("-": stdin). A regular
#	file is mapped (free it with tool::free_stream); stdin is read into an
#	owned stream that grows as needed. An empty input is refused.
proc tool::read_stream {path} {
    input $path
    if {$path ne "-" && [file isfile $path]} {
        if {[file size $path] == 0} { fail $path "empty file" }
        # Streams count their bytes in 32 bits.
        if {[file size $path] > 0x7fffffff} { fail $path "files of 2 GiB or more are not supported" }
        if {[catch {bitstream_mmap_read_new $path} bs]} { fail $path "cannot be read" }
        return $bs
    }
    set ch [open_input $path]
    set size 1048576
    set bs [bitstream_new $size]
    set have 0
    try {
        while 1 {
            set n [bitstream_channel_read $bs $ch $have]
            if {$n < 0} { fail $path "read error" }
            if {$n == 0 && [eof $ch]} break
            incr have $n
            if {$have == $size} {
                if {$size == 0x7fffffff} { fail $path "inputs of 2 GiB or more are not supported" }
                set size [expr {min(2 * $size, 0x7fffffff)}]
                bitstream_resize $bs $size
            }
        }
    } on error {msg opts} {
        bitstream_free $bs
        return -options $opts $msg
    } finally {
        if {$ch ne "stdin"} { close $ch }
    }
    if {$have == 0} {
        bitstream_free $bs
        fail $path "empty file"
    }
    return $bs
}

# tool::free_stream --
#	Releases a stream made by tool::read_stream.
proc tool::free_stream {bs} {
    if {[catch {bitstream_mmap_read_free $bs}]} { bitstream_free $bs }
}

# tool::OpenReason --
#	The reason of a failed open, without Tcl's quoting of the name.
proc tool::OpenReason {message} {
    if {[regexp {: ([^:]+)$} $message -> reason]} { return [string tolower $reason] }
    return $message
}

# tool::Target --
#	The file a path names once its symbolic links are followed (at most 32
#	of them); the path itself when it is no link. The target need not exist.
proc tool::Target {path} {
    for {set hops 0} {$hops < 32} {incr hops} {
        if {[catch {file type $path} type] || $type ne "link"} break
        set path [file join [file dirname $path] [file readlink $path]]
    }
    return $path
}

# tool::Special --
#	Whether target exists and is neither a plain file nor a folder: a
#	device, a pipe or a socket (/dev/null, a FIFO, /dev/stdout's terminal),
#	which an output must be written into in place: a rename onto it would
#	replace it with a plain file.
proc tool::Special {target} {
    expr {[catch {file type $target} type] == 0 && $type ni {file directory link}}
}

# tool::output --
#	A binary channel for the output at path: "-" is stdout; a device or a
#	pipe is written in place; a file (a link's target for a link) is
#	written under a temporary name in the same folder (so the rename is
#	atomic) and becomes the file only through tool::commit. Errors of the
#	toolkit's commands still name the input (tool::current): a write that
#	fails is reported by the tool with the output's name.
proc tool::output {path} {
    variable outputs
    if {$path eq "-"} {
        fconfigure stdout -translation binary -buffersize 1048576
        return stdout
    }
    set target [Target $path]
    if {[file isdirectory $target]} { fail $path "is a directory" }
    if {[Special $target]} {
        if {[catch {open $target {WRONLY BINARY}} ch]} { fail $path [OpenReason $ch] }
        fconfigure $ch -translation binary -buffersize 1048576
        dict set outputs $ch [list {} $path $target]
        return $ch
    }
    set dir [file dirname $target]
    if {![file isdirectory $dir]} { fail $path "no such folder [list $dir]" }
    set temp [file join $dir .[file tail $target].[pid].part]
    if {[catch {open $temp {WRONLY CREAT TRUNC BINARY}} ch]} {
        fail $path [OpenReason $ch]
    }
    fconfigure $ch -translation binary -buffersize 1048576
    dict set outputs $ch [list $temp $path $target]
    return $ch
}

# tool::temporary --
#	The temporary name for an output written by other means than
#	tool::output (a file a package writes itself): beside the file (a
#	link's target), or in the system's temporary folder when the output is
#	a device or a pipe; tool::place puts it in place. It is removed when
#	the run fails or is interrupted, unless tool::forget was told that it
#	became the output. Checks path as tool::output does.
proc tool::temporary {path} {
    variable temporaries
    set target [Target $path]
    if {[file isdirectory $target]} { fail $path "is a directory" }
    if {[Special $target]} {
        set dir [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
    } else {
        set dir [file dirname $target]
    }
    if {![file isdirectory $dir]} { fail $path "no such folder [list $dir]" }
    set temp [file join $dir .[file tail $target].[pid].part]
    lappend temporaries $temp
    return $temp
}

# tool::place --
#	Makes the finished temporary file temp (from tool::temporary) the
#	output at path: renamed onto the file (a link's target), or copied
#	into a device or a pipe and removed. Forgets temp.
proc tool::place {temp path} {
    set target [Target $path]
    if {[Special $target]} {
        set failed [catch {
            set in [open $temp rb]
            try {
                set out [open $target {WRONLY BINARY}]
                try { fcopy $in $out } finally { close $out }
            } finally { close $in }
        } msg]
        file delete -- $temp
        forget $temp
        if {$failed} { fail $path "write failed: [OpenReason $msg]" }
        return
    }
    if {[catch {file rename -force -- $temp $target} msg]} {
        file delete -- $temp
        forget $temp
        fail $path "cannot be replaced: [OpenReason $msg]"
    }
    forget $temp
}

# tool::forget --
#	Stops tracking the temporary file temp (renamed onto its output, or
#	removed by the caller).
proc tool::forget {temp} {
    variable temporaries
    set temporaries [lsearch -all -inline -not -exact $temporaries $temp]
}

# tool::commit --
#	Completes an output opened by tool::output: flushes and closes it (a
#	full disk shows here) and renames the temporary file onto its path.
proc tool::commit {ch} {
    variable outputs
    if {$ch eq "stdout"} {
        if {[catch {flush stdout} msg]} { fail "<stdout>" [OpenReason $msg] }
        return
    }
    lassign [dict get $outputs $ch] temp path target
    if {[catch {close $ch} msg]} {
        dict unset outputs $ch
        if {$temp ne ""} { file delete -- $temp }
        fail $path "write failed: [OpenReason $msg]"
    }
    # Still listed until renamed: an interruption before the rename removes it.
    if {$temp eq ""} { dict unset outputs $ch; return }
    set failed [catch {file rename -force -- $temp $target} msg]
    dict unset outputs $ch
    if {$failed} {
        file delete -- $temp
        fail $path "cannot be replaced: [OpenReason $msg]"
    }
}

# tool::abort --
#	Closes every output still open and removes its temporary file.
proc tool::abort {} {
    variable outputs
    variable temporaries
    dict for {ch names} $outputs {
        catch {close $ch}
        if {[lindex $names 0] ne ""} { catch {file delete -- [lindex $names 0]} }
    }
    set outputs {}
    foreach temp $temporaries { catch {file delete -- $temp} }
    set temporaries {}
}

# kivsh::signalled --
#	Called by kivsh on SIGINT or SIGTERM (name), before the process ends
#	by the signal: no partial output is left behind.
namespace eval kivsh {}
proc kivsh::signalled {name} {
    tool::abort
}

# tool::write_stream --
#	Writes the data of a stream (from offset on) as the whole output at
#	path, in one write, and completes it.
proc tool::write_stream {path bs {offset 0}} {
    set ch [output $path]
    set want [bitstream_bytes_left $bs $offset]
    set n [bitstream_channel_write $bs $ch $offset]
    if {$n != $want} { write_failed $ch $path }
    commit $ch
}

# tool::write_failed --
#	Reports a write to the output channel ch (at path) that did not go
#	through, with the system's reason where closing the channel gives one;
#	the temporary file goes when the tool ends.
proc tool::write_failed {ch path} {
    set reason ""
    if {$ch ne "stdout" && [catch {flush $ch} msg]} { set reason ": [OpenReason $msg]" }
    fail [expr {$path eq "-" ? "<stdout>" : $path}] "write failed$reason"
}

# tool::write_pnm --
#	Writes planes ({grey} or {r g b}, byte images of one size) as a whole
#	binary PGM or PPM output at path in one call (pnm_channel_write of the
#	PNM package, which the caller has loaded).
proc tool::write_pnm {path planes} {
    set ch [output $path]
    if {[catch {pnm_channel_write $ch {*}$planes} msg]} {
        regsub {^.*: } $msg {} reason
        fail $path "write failed: $reason"
    }
    commit $ch
}

# tool::progress --
#	Shows a progress line (format and its arguments) on stderr, rewriting
#	the previous one, when progress is on.
proc tool::progress {format args} {
    variable showProgress
    variable progressShown
    if {!$showProgress} return
    puts -nonewline stderr "\r[format $format {*}$args]"
    flush stderr
    set progressShown 1
}

# tool::EndProgress --
#	Ends a progress line with a newline, when one was shown.
proc tool::EndProgress {} {
    variable progressShown
    if {$progressShown} {
        puts stderr ""
        set progressShown 0
    }
}

# tool::IsTerminal --
#	True when the channel is a terminal (only terminals have a -mode).
proc tool::IsTerminal {ch} {
    expr {![catch {fconfigure $ch -mode}]}
}

# tool::defaults --
#	opts (a dict of options, as tool::main makes it) with every option of
#	spec (see ParseArgs) that it lacks set to its default (flags 0): for
#	a tool's run procedure called by a script with only some options.
proc tool::defaults {spec {opts {}}} {
    dict for {option form} $spec {
        if {![dict exists $opts $option]} {
            dict set opts $option [expr {[llength $form] ? [lindex $form 1] : 0}]
        }
    }
    return $opts
}

# tool::head_usage --
#	A tool's help text kept as the head comment of its script at path:
#	the comment's lines from the third on (after the file's name and a
#	blank line), each without its first two characters (the "#" and the
#	tab).
proc tool::head_usage {path} {
    set ch [open $path r]
    try {
        set text {}
        foreach line [split [read $ch] \n] {
            if {![string match #* $line]} break
            lappend text [string range $line 2 end]
        }
    } finally {
        close $ch
    }
    join [lrange $text 2 end] \n
}

# tool::ParseArgs --
#	Splits argv by spec, a dict of option name -> {} (a flag) or {value
#	default} (an option with a value). Answers {opts operands}; opts maps
#	every option of spec to its value (flags 0 or 1). "--" ends the
#	options; "-" alone is an operand.
proc tool::ParseArgs {usage spec argv} {
    set opts [defaults $spec]
    set operands {}
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set word [lindex $argv $i]
        if {$word eq "--"} {
            lappend operands {*}[lrange $argv [incr i] end]
            break
        }
        if {$word in {-h --help}} {
            puts $usage
            exit 0
        }
        if {[string index $word 0] ne "-" || $word eq "-"} {
            lappend operands $word
            continue
        }
        if {![dict exists $spec $word]} {
            fail $word "unknown option (see -h)"
        }
        if {[llength [dict get $spec $word]]} {
            if {$i + 1 >= [llength $argv]} { fail $word "needs a value (see -h)" }
            dict set opts $word [lindex $argv [incr i]]
        } else {
            dict set opts $word 1
        }
    }
    list $opts $operands
}

# tool::operands --
#	Checks the number of operands: at least min, at most max (-1: any).
proc tool::operands {operands min max} {
    set n [llength $operands]
    if {$n < $min || ($max >= 0 && $n > $max)} {
        fail "" "wrong number of arguments (see -h)"
    }
}

# tool::integer --
#	Checks that the value of option (or operand) name is an integer in
#	min..max and answers it.
proc tool::integer {name value min max} {
    if {![string is integer -strict $value] || $value < $min || $value > $max} {
        fail $name "\"$value\" is not an integer from $min to $max"
    }
    return [expr {$value}]
}

# tool::Reason --
#	One line saying what went wrong, from a toolkit command's error: a
#	truncated input is named as such; otherwise the message's first line,
#	without the failing command's name and handle names.
proc tool::Reason {message code} {
    if {"NOT_ENOUGH_DATA" in $code || "TRUNCATED" in $code} {
        return "truncated or corrupt data (the data ends too early)"
    }
    set line [lindex [split [string trim $message] \n] 0]
    regsub {^[a-z_0-9]+ ?: ?} $line {} line
    regsub -all { ?(with|on|in|of) kiv[A-Za-z_]+[0-9]+} $line {} line
    regsub -all {kiv[A-Za-z_]+[0-9]+ ?} $line {} line
    set line [string trim $line]
    if {"CORRUPT" in $code} {
        # Coded data that does not decode: a cut file looks the same.
        return "corrupt or truncated data ([string tolower [string trimright $line .]])"
    }
    return $line
}

# tool::main --
#	Runs a tool: name for messages, usage for -h, spec for the options
#	(see ParseArgs; -progress is always there), argv the words. body is
#	evaluated at global level with the variables opts and args set; what it
#	answers is not printed. Exits 0 when body finished, 1 after printing
#	one line for any failure.
proc tool::main {toolName usage spec argv body} {
    variable name $toolName
    variable current
    variable showProgress
    dict set spec -progress {}
    set code [catch {
        lassign [ParseArgs $usage $spec $argv] opts operands
        set showProgress [expr {[dict get $opts -progress] || [IsTerminal stderr]}]
        uplevel #0 [list set opts $opts]
        uplevel #0 [list set args $operands]
        uplevel #0 $body
    } result options]
    EndProgress
    if {$code == 1} {
        abort
        set errorCode [dict get $options -errorcode]
        if {[lrange $errorCode 0 1] eq {TOOL USER}} {
            puts stderr "$name: $result"
        } else {
            set file [expr {$current eq "" ? "" : "$current: "}]
            puts stderr "$name: $file[Reason $result $errorCode]"
        }
        exit 1
    }
    if {[catch {flush stdout} msg]} {
        puts stderr "$name: <stdout>: [OpenReason $msg]"
        exit 1
    }
    exit 0
}

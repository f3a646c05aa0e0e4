# mpeg_analyze.tcl --
#
#	Prints one line per picture of the MPEG-1 video of an elementary or
#	system stream (opened by what it holds, see mpeg_input.tcl), in coded
#	order: its number, type, temporal reference, size in bytes (picture
#	header and slices) and the shares of skipped, intra and predicted
#	macroblocks; optionally the motion vectors of one picture.
#
#	Usage:
#	    kivsh examples/mpeg_analyze.tcl ?-vectors N? input
#	-vectors N also prints, after picture N (counting from 0 in coded
#	order), one line per macroblock with a vector: "mv ROW COLUMN
#	forward|backward DOWN RIGHT" in half samples.
#
#	Only the DCT-domain parse runs: no pixels are formed.

source [file join [file dirname [info script]] mpeg_decode.tcl]

namespace eval mpeg_analyze {}

# mpeg_analyze::run --
#	Writes the report to the channel out; answers the number of pictures.
proc mpeg_analyze::run {input {out stdout} args} {
    set dump -1
    foreach {option value} $args {
        switch -- $option {
            -vectors { set dump $value }
            default { tool::fail $option "unknown option (see -h)" }
        }
    }
    set free {}
    try {
        set stream [mpeg_decode::open_sequence $input free]
        dict with stream {}
        set sc [list [sc_new [expr {2 * $mbw}] [expr {2 * $mbh}]] [sc_new $mbw $mbh] \
                    [sc_new $mbw $mbh]]
        set fmv [vector_new $mbw $mbh]
        set bmv [vector_new $mbw $mbh]
        foreach s $sc { lappend free [list sc_free $s] }
        lappend free [list vector_free $fmv] [list vector_free $bmv]
        set total [expr {$mbw * $mbh}]
        puts $out [format "%-5s %-4s %4s %8s %8s %8s %8s" # type tref bytes skipped intra predicted]
        set n 0
        while 1 {
            mpeg_input::fill $bs
            if {[mpeg_pic_hdr_find $bp] < 0} break
            set start [mpeg_input::tell $bs]
            mpeg_pic_hdr_parse $bp $pic
            set type [mpeg_pic_hdr_get_type $pic]
            set counts [list 0 $total 0]
            switch $type {
                i { mpeg_pic_i_parse $bp $seq $pic {*}$sc }
                p {
                    mpeg_pic_p_parse $bp $seq $pic {*}$sc $fmv
                    set counts [mpeg_pic_mb_counts [lindex $sc 0]]
                }
                b {
                    mpeg_pic_b_parse $bp $seq $pic {*}$sc $fmv $bmv
                    set counts [mpeg_pic_mb_counts [lindex $sc 0]]
                }
                default { mpeg_pic_skip $bp }
            }
            # The picture runs to the next header (or the end of the data).
            set end [mpeg_input::tell $bs]
            mpeg_input::fill $bs
            if {[mpeg_any_hdr_find $bp] >= 0} { set end [mpeg_input::tell $bs] }
            lassign $counts s i p
            puts $out [format "%-5d %-4s %4d %8d %7.1f%% %7.1f%% %7.1f%%" $n $type \
                [mpeg_pic_hdr_get_temporal_ref $pic] [expr {$end - $start}] \
                [expr {100.0 * $s / $total}] [expr {100.0 * $i / $total}] \
                [expr {100.0 * $p / $total}]]
            if {$n == $dump && $type in {p b}} {
                foreach {direction mv} [list forward $fmv backward $bmv] {
                    if {$type eq "p" && $direction eq "backward"} continue
                    foreach e [mpeg_pic_vectors $mv] {
                        lassign $e row col exists down right
                        if {$exists} { puts $out "mv $row $col $direction $down $right" }
                    }
                }
            }
            incr n
        }
        return $n
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

if {[tool::invoked]} {
    tool::main mpeg_analyze "usage: kivsh mpeg_analyze.tcl ?-vectors N? input
Prints one line per picture (coded order) of the MPEG-1 video of an elementary
or system stream (\"-\": stdin); -vectors N also lists picture N's vectors." \
        {-vectors {N -1}} $argv {
        tool::operands $args 1 1
        set n [tool::integer -vectors [dict get $opts -vectors] -1 2147483647]
        if {![mpeg_analyze::run [lindex $args 0] stdout -vectors $n]} {
            tool::fail [lindex $args 0] "no picture"
        }
    }
}

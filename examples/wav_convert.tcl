# wav_convert.tcl --
#
#	Lists the header of a WAV file and converts its samples to 16-bit
#	linear PCM: 8-bit PCM (unsigned) is centred and widened, G.711 µ-law
#	and A-law are expanded by the audio maps of the toolkit, 16-bit PCM is
#	copied. Raw µ-law or A-law files (no header, as telephony tools write
#	them) are read with -raw.
#
#	Usage:
#	    kivsh examples/wav_convert.tcl input.wav
#	        prints the header: format, channels, rate, bits, frames, seconds
#	    kivsh examples/wav_convert.tcl ?-raw ulaw|alaw? ?-rate N? ?-channels N? input output.wav
#	        writes a 16-bit PCM WAV file ("-": stdin, stdout)
#
#	How: wave_hdr_parse reads the header (chunks it does not know before
#	the data chunk are stepped over by their sizes); the data chunk is cast
#	to an 8-bit audio buffer in place, an 8-to-16 audio map turns it into a
#	16-bit buffer, and the new header (wave_hdr_encode) and the buffer's
#	bytes are written out.

source [file join [file dirname [info script]] tool.tcl]
package require KivWave
package require KivAmap

namespace eval wav_convert {
    variable formatNames {1 pcm 6 alaw 7 ulaw}
}

# wav_convert::read --
#	Reads the input at path. raw is "" for a WAV file, else ulaw or alaw
#	(with rate and channels). Answers a dict: bs (the file's stream; free
#	it with tool::free_stream), format (pcm, alaw, ulaw or the tag), rate,
#	channels, bits, offset and length (the data's bytes in bs).
proc wav_convert::read {path raw rate channels} {
    variable formatNames
    set bs [tool::read_stream $path]
    set info [dict create bs $bs]
    try {
        if {$raw ne ""} {
            return [dict merge $info [dict create format $raw rate $rate channels $channels \
                bits 8 offset 0 length [bitstream_bytes_left $bs 0]]]
        }
        set bp [bitparser_new]
        set hdr [wave_hdr_new]
        try {
            bitparser_wrap $bp $bs
            wave_hdr_set_data_len $hdr -1
            wave_hdr_parse $bp $hdr
            set length [wave_hdr_get_data_len $hdr]
            set offset [bitparser_tell $bp]
            if {$length == -1} {
                # The parse stopped after a chunk it does not know: step over
                # chunks by their sizes (padded to even) to the data chunk.
                lassign [FindData $bs [expr {$offset - 4}] $path] offset length
            }
            set tag [wave_hdr_get_format $hdr]
            set bits [wave_hdr_get_bits_per_sample $hdr]
            if {$tag == 0xFFFE && [bitstream_bytes_left $bs 0] >= 46} {
                # The extensible form: the header reader keeps no bits for it;
                # the fmt chunk (at 20) holds them at 14 and the sub-format's
                # tag at 24.
                binary scan [bitstream_get_bytes $bs 34 2] su bits
                binary scan [bitstream_get_bytes $bs 44 2] su tag
            }
            dict set info format [expr {[dict exists $formatNames $tag] ? [dict get $formatNames $tag] : $tag}]
            dict set info rate [wave_hdr_get_samples_per_sec $hdr]
            dict set info channels [wave_hdr_get_num_of_chan $hdr]
            dict set info bits $bits
        } finally {
            wave_hdr_free $hdr
            bitparser_free $bp
        }
        set left [bitstream_bytes_left $bs $offset]
        if {$length < 0 || $length > $left} {
            tool::fail $path "truncated file: the data chunk announces $length bytes but $left follow"
        }
        return [dict merge $info [dict create offset $offset length $length]]
    } on error {msg opts} {
        tool::free_stream $bs
        return -options $opts $msg
    }
}

# wav_convert::FindData --
#	From the chunk identifier at offset on, the {offset length} of the
#	data chunk's samples.
proc wav_convert::FindData {bs offset path} {
    while 1 {
        if {[bitstream_bytes_left $bs $offset] < 8} { tool::fail $path "truncated file: no data chunk" }
        binary scan [bitstream_get_bytes $bs $offset 8] a4iu id size
        incr offset 8
        if {$id eq "data"} { return [list $offset $size] }
        incr offset [expr {$size + ($size & 1)}]
    }
}

# wav_convert::header_line --
#	One line describing the input (see read).
proc wav_convert::header_line {info} {
    dict with info {}
    set frameBytes [expr {max(1, $channels * (($bits + 7) / 8))}]
    set frames [expr {$length / $frameBytes}]
    format "format=%s channels=%d rate=%d bits=%d frames=%d seconds=%.3f data_bytes=%d" \
        $format $channels $rate $bits $frames [expr {$rate ? double($frames) / $rate : 0}] $length
}

# wav_convert::convert --
#	Writes the samples of info (see read) as a 16-bit PCM WAV output at
#	path. Answers the number of sample frames.
proc wav_convert::convert {info path} {
    dict with info {}
    if {$channels < 1 || $rate < 1} { tool::fail $tool::current "$channels channels at $rate Hz" }
    set free {}
    try {
        switch -- $format/$bits {
            pcm/16 {
                set samples [expr {$length / 2}]
                set data [list $bs $offset [expr {2 * $samples}]]
            }
            pcm/8 - ulaw/8 - alaw/8 {
                set samples $length
                set map [audiomap_8to16_new]
                lappend free [list audiomap_free $map]
                switch $format {
                    ulaw { audiomap_8to16_init_ulaw_to_linear $map }
                    alaw { audiomap_8to16_init_alaw_to_linear $map }
                    pcm {
                        # Unsigned bytes centred on 128, widened by 256.
                        set values {}
                        for {set s 0} {$s < 256} {incr s} { lappend values [expr {($s - 128) << 8}] }
                        audiomap_8to16_init_custom $values $map
                    }
                }
                set wide [audio_16_new [expr {max(1, $samples)}]]
                lappend free [list audio_free $wide]
                if {$samples > 0} {
                    set narrow [bitstream_cast_to_audio_8 $bs $offset $samples]
                    lappend free [list audio_free $narrow]
                    audiomap_8to16_apply $map $narrow $wide
                }
                set out [audio_16_cast_to_bitstream $wide]
                lappend free [list bitstream_free $out]
                set data [list $out 0 [expr {2 * $samples}]]
            }
            default {
                tool::fail $tool::current "$bits-bit $format samples are not supported"
            }
        }
        set samples [expr {$samples / $channels * $channels}]
        set hdr [wave_hdr_new]
        lappend free [list wave_hdr_free $hdr]
        wave_hdr_set_format $hdr 1
        wave_hdr_set_num_of_chan $hdr $channels
        wave_hdr_set_samples_per_sec $hdr $rate
        wave_hdr_set_bits_per_sample $hdr 16
        wave_hdr_set_block_align $hdr [expr {2 * $channels}]
        wave_hdr_set_bytes_per_sec $hdr [expr {2 * $channels * $rate}]
        wave_hdr_set_data_len $hdr [expr {2 * $samples}]
        set head [bitstream_new 64]
        set hp [bitparser_new]
        lappend free [list bitstream_free $head] [list bitparser_free $hp]
        bitparser_wrap $hp $head
        wave_hdr_encode $hdr $hp
        set ch [tool::output $path]
        lassign $data stream from -
        if {[bitstream_channel_write $head $ch 0] != 44 ||
            [bitstream_channel_write_segment $stream $ch $from [expr {2 * $samples}]] != 2 * $samples} {
            tool::write_failed $ch $path
        }
        tool::commit $ch
        return [expr {$samples / $channels}]
    } finally {
        foreach f [lreverse $free] { {*}$f }
    }
}

if {[tool::invoked]} {
    tool::main wav_convert "usage: kivsh wav_convert.tcl ?-raw ulaw|alaw? ?-rate N? ?-channels N? input ?output.wav?
Prints the header of a WAV file, or with an output converts its samples (8-bit
PCM, 16-bit PCM, mu-law, A-law; -raw: a headerless mu-law or A-law file) to a
16-bit PCM WAV file (\"-\": stdin, stdout)." \
        {-raw {law ""} -rate {N 8000} -channels {N 1}} $argv {
        tool::operands $args 1 2
        lassign $args input output
        set raw [dict get $opts -raw]
        if {$raw ni {"" ulaw alaw}} { tool::fail -raw "must be ulaw or alaw" }
        set rate [tool::integer -rate [dict get $opts -rate] 1 1000000]
        set channels [tool::integer -channels [dict get $opts -channels] 1 64]
        set info [wav_convert::read $input $raw $rate $channels]
        try {
            if {$output eq ""} {
                puts [wav_convert::header_line $info]
            } else {
                wav_convert::convert $info $output
            }
        } finally {
            tool::free_stream [dict get $info bs]
        }
    }
}

#!/usr/bin/env python3
"""Writes the small WAV fixtures of the WAV header tests into this folder.

The hand-made ones cover header layouts the peer-made corpus files do
not: chunk orders, odd chunk sizes (padded to even as RIFF stores them),
fmt sizes, chunks before "fmt ", no "data" chunk. The peer ones are short
files as ffmpeg (5.1) and sox (14.4) write them: a LIST chunk after "fmt ",
the extensible format for 24-bit and multichannel audio, fact chunks.
Run from anywhere; the hand-made output is deterministic.
"""
import os
import shutil
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(ident, body):
    pad = b'\0' if len(body) % 2 else b''
    return ident + struct.pack('<I', len(body)) + body + pad


def fmt(tag=1, chans=1, rate=8000, bits=8, tail=b''):
    align = chans * bits // 8
    return struct.pack('<HHIIHH', tag, chans, rate, rate * align, align, bits) + tail


def riff(*chunks):
    body = b'WAVE' + b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body)) + body


SAMPLES = bytes([128, 200, 56, 128])

FIXTURES = {
    # fmt chunk of 18 bytes: a PCM header with a zero extension size.
    'pcm_fmt18.wav': riff(chunk(b'fmt ', fmt(tail=b'\0\0')), chunk(b'data', SAMPLES)),
    # format tag 2 with a 20-byte fmt chunk: bits field and extension are passed over.
    'tag2_fmt20.wav': riff(chunk(b'fmt ', fmt(tag=2, bits=4, tail=b'\x02\0\xf4\x01')),
                           chunk(b'data', SAMPLES)),
    # fact then cue before data, both skipped.
    'fact_cue.wav': riff(chunk(b'fmt ', fmt()), chunk(b'fact', b'\4\0\0\0'),
                         chunk(b'cue ', b'\0\0\0\0'), chunk(b'data', SAMPLES)),
    # cue before fact: the optional chunks are looked for in one order only.
    'cue_fact.wav': riff(chunk(b'fmt ', fmt()), chunk(b'cue ', b'\0\0\0\0'),
                         chunk(b'fact', b'\4\0\0\0'), chunk(b'data', SAMPLES)),
    # an odd-sized fact chunk with its pad byte: data follows after 3 + 1 bytes.
    'fact_odd.wav': riff(chunk(b'fmt ', fmt()), chunk(b'fact', b'abc'), chunk(b'data', SAMPLES)),
    # broadcast and padding chunks of odd sizes before fmt, an odd LIST after it.
    'junk_bext_list.wav': riff(chunk(b'JUNK', bytes(27)), chunk(b'bext', b'descr'),
                               chunk(b'fmt ', fmt(chans=2, bits=16)),
                               chunk(b'LIST', b'INFOISFT\3\0\0\0ab\0'),
                               chunk(b'data', SAMPLES)),
    # the extensible format: 32-bit float stereo, sub-format tag 3 in the GUID.
    'extensible_f32.wav': riff(chunk(b'fmt ', fmt(tag=0xFFFE, chans=2, bits=32, tail=(
        struct.pack('<HHI', 22, 32, 3) + b'\3\0\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71'))),
        chunk(b'fact', b'\1\0\0\0'), chunk(b'data', SAMPLES * 2)),
    # no data chunk at all: a header that has not all arrived.
    'no_data.wav': riff(chunk(b'fmt ', fmt()), chunk(b'LIST', b'INFO')),
    # data before fmt.
    'data_first.wav': riff(chunk(b'data', SAMPLES), chunk(b'fmt ', fmt())),
    # a fmt chunk that claims fewer bytes than its fields.
    'fmt_short.wav': riff(chunk(b'fmt ', fmt())[:4] + struct.pack('<I', 14) + fmt(),
                          chunk(b'data', SAMPLES)),
}

for name, data in FIXTURES.items():
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)

# Peer-made files: (name, generator command). A tenth of a second of a tone at 8 kHz
# (six channels: 20 ms) keeps each small.
TONE = ['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=8000:duration=0.1']
TONE6 = ['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=8000:duration=0.02']
PEER = [
    ('ffmpeg_s16_mono.wav', ['ffmpeg'] + TONE + ['-c:a', 'pcm_s16le']),
    ('ffmpeg_s24_stereo.wav', ['ffmpeg'] + TONE + ['-ac', '2', '-c:a', 'pcm_s24le']),
    ('ffmpeg_f32_stereo.wav', ['ffmpeg'] + TONE + ['-ac', '2', '-c:a', 'pcm_f32le']),
    ('ffmpeg_s16_6ch.wav', ['ffmpeg'] + TONE6 + ['-ac', '6', '-c:a', 'pcm_s16le']),
    ('ffmpeg_s24_6ch.wav', ['ffmpeg'] + TONE6 + ['-ac', '6', '-c:a', 'pcm_s24le']),
    ('sox_u8_mono.wav', ['sox', '-n', '-r', '8000', '-c', '1', '-e', 'unsigned', '-b', '8']),
    ('sox_s16_stereo.wav', ['sox', '-n', '-r', '8000', '-c', '2', '-b', '16']),
    ('sox_s24_stereo.wav', ['sox', '-n', '-r', '8000', '-c', '2', '-b', '24']),
    ('sox_mulaw_mono.wav', ['sox', '-n', '-r', '8000', '-c', '1', '-e', 'mu-law']),
    ('sox_alaw_mono.wav', ['sox', '-n', '-r', '8000', '-c', '1', '-e', 'a-law']),
]

for name, cmd in PEER:
    out = os.path.join(HERE, name)
    if cmd[0] == 'ffmpeg':
        cmd = ['ffmpeg', '-v', 'error', '-y', '-bitexact'] + cmd[1:] + [out]
    else:
        cmd = cmd + [out, 'synth', '0.1', 'sine', '440']
    if shutil.which(cmd[0]):
        subprocess.run(cmd, check=True)

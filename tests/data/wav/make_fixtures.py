#!/usr/bin/env python3
"""Writes the small WAV fixtures of the WAV header tests into this folder.

Each covers a header layout the peer-made corpus files do not: chunk
orders, fmt sizes and a format tag without a bits field. Run from anywhere;
the output is deterministic.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(ident, body):
    return ident + struct.pack('<I', len(body)) + body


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
    # an odd-sized fact chunk is not padded: data follows right after its 3 bytes.
    'fact_odd.wav': riff(chunk(b'fmt ', fmt()), chunk(b'fact', b'abc'), chunk(b'data', SAMPLES)),
    # a fmt chunk that claims fewer bytes than its fields.
    'fmt_short.wav': riff(chunk(b'fmt ', fmt())[:4] + struct.pack('<I', 14) + fmt(),
                          chunk(b'data', SAMPLES)),
}

for name, data in FIXTURES.items():
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)

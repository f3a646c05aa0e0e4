/*
 * mpeg_audio_hdr.cpp --
 *
 *	The MPEG audio frame header: rate tables, Find, Skip, Dump, Parse and
 *	Encode. Every operation measures the bytes it needs against the data
 *	(or, writing, the buffer) before it touches anything, so a cut-off
 *	header is refused without reading past the data.
 */
#include <cstdlib>

#include "kiv/mpegaudio.h"
#include "mpeg_hdr.h"

using kiv::mpeg::DataLeft;
using kiv::mpeg::RoomLeft;

namespace {

/* kbit/s by [bitRateIndex][id][layer - 1]; id 0 columns are the half-rate table. */
constexpr float kBitRate[16][2][3] = {
    {{0, 0, 0}, {0, 0, 0}},
    {{32, 8, 8}, {32, 32, 32}},
    {{48, 16, 16}, {64, 48, 40}},
    {{56, 24, 24}, {96, 56, 48}},
    {{64, 32, 32}, {128, 64, 56}},
    {{80, 40, 40}, {160, 80, 64}},
    {{96, 48, 48}, {192, 96, 80}},
    {{112, 56, 56}, {224, 112, 96}},
    {{128, 64, 64}, {256, 128, 112}},
    {{144, 80, 80}, {288, 160, 128}},
    {{160, 96, 96}, {320, 192, 160}},
    {{176, 112, 112}, {352, 224, 192}},
    {{192, 128, 128}, {384, 256, 224}},
    {{224, 144, 144}, {416, 320, 256}},
    {{256, 160, 160}, {448, 384, 320}},
    {{-1, -1, -1}, {-1, -1, -1}},
};

/* kHz by [samplingFreqIndex][id]. */
constexpr float kSamplingRate[4][2] = {{22.05f, 44.1f}, {24, 48}, {16, 32}, {-1, -1}};

/* Whether a header word starts with the twelve sync bits. */
inline bool HasSync(uint32_t word) { return (word & 0xFFF00000u) == 0xFFF00000u; }

/* The big-endian word of the four bytes at p. */
inline uint32_t WordAt(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

/* Header size a word announces: 6 when a check word follows. */
inline int SizeOf(uint32_t word) { return (word & 0x10000u) ? 4 : 6; }

/*
 * Tests the header under a reader's cursor (whole cached bytes are given
 * back first). Answers the header size with *word set; MPEG_NO_START_CODE
 * with the cursor moved past the four tested bytes; MPEG_END_OF_DATA with
 * nothing moved when the data end inside the four bytes or, after a good
 * sync word, inside the check word.
 */
int TestSync(BitParser *bp, uint32_t *word) {
    Bp_ByteAlign(bp);
    bp->currentBits = 0;
    if (DataLeft(bp) < 4)
        return MPEG_END_OF_DATA;
    uint32_t w = WordAt(bp->offsetPtr);
    if (!HasSync(w)) {
        bp->offsetPtr += 4;
        return MPEG_NO_START_CODE;
    }
    int size = SizeOf(w);
    if (DataLeft(bp) < size)
        return MPEG_END_OF_DATA;
    *word = w;
    return size;
}

/* Brings a writer to a byte boundary (pending bits padded with zeros). */
void AlignWriter(BitParser *bp) {
    if (bp->bitCount > 0)
        Bp_OutByteAlign(bp);
}

/* Stores n bytes at a writer's cursor (room checked by the caller); the end of data follows. */
void PutBytes(BitParser *bp, const uint8_t *bytes, int n) {
    for (int i = 0; i < n; i++)
        bp->offsetPtr[i] = bytes[i];
    bp->offsetPtr += n;
    bp->bs->endDataPtr = bp->offsetPtr;
}

} // namespace

float MpegAudioBitRate(int bitRateIndex, int id, int layer) {
    if (bitRateIndex < 0 || bitRateIndex > 15 || layer < 1 || layer > 3)
        return -1.0f;
    return kBitRate[bitRateIndex][id ? 1 : 0][layer - 1];
}

float MpegAudioSamplingRate(int samplingFreqIndex, int id) {
    if (samplingFreqIndex < 0 || samplingFreqIndex > 3)
        return -1.0f;
    return kSamplingRate[samplingFreqIndex][id ? 1 : 0];
}

MpegAudioHdr *MpegAudioHdrNew(void) {
    return static_cast<MpegAudioHdr *>(std::calloc(1, sizeof(MpegAudioHdr)));
}

void MpegAudioHdrFree(MpegAudioHdr *hdr) { std::free(hdr); }

/*
 * Scans byte by byte for 0xFF followed by a byte with high nibble 0xF;
 * the second byte must lie inside the data, so a lone 0xFF at the end is
 * no sync word.
 */
int MpegAudioHdrFind(BitParser *bp) {
    Bp_ByteAlign(bp);
    bp->currentBits = 0;
    const uint8_t *start = bp->offsetPtr;
    const uint8_t *end = bp->bs->endDataPtr;
    if (start >= end)
        return MPEG_END_OF_DATA;
    for (const uint8_t *p = start; end - p >= 2; p++) {
        if (p[0] == 0xFF && (p[1] & 0xF0) == 0xF0) {
            bp->offsetPtr = const_cast<uint8_t *>(p);
            return static_cast<int>(p - start);
        }
    }
    bp->offsetPtr = const_cast<uint8_t *>(end);
    return MPEG_END_OF_DATA;
}

int MpegAudioHdrSkip(BitParser *bp) {
    uint32_t word;
    int size = TestSync(bp, &word);
    if (size > 0)
        bp->offsetPtr += size;
    return size;
}

int MpegAudioHdrDump(BitParser *in, BitParser *out) {
    uint32_t word;
    int size = TestSync(in, &word);
    if (size < 0)
        return size;
    AlignWriter(out);
    if (RoomLeft(out) < size)
        return MPEG_NO_ROOM;
    PutBytes(out, in->offsetPtr, size);
    in->offsetPtr += size;
    return size;
}

int MpegAudioHdrParse(BitParser *bp, MpegAudioHdr *hdr) {
    uint32_t w;
    int size = TestSync(bp, &w);
    if (size < 0)
        return size;
    hdr->id = static_cast<int8_t>(w >> 19 & 1);
    switch (w >> 17 & 3) {
    case 3: hdr->layer = 1; break;
    case 2: hdr->layer = 2; break;
    case 1: hdr->layer = 3; break;
    default: break; /* reserved: the layer stays as it was */
    }
    hdr->protectionBit = static_cast<uint8_t>(w >> 16 & 1);
    hdr->bitRateIndex = static_cast<int8_t>(w >> 12 & 15);
    hdr->samplingFreqIndex = static_cast<int8_t>(w >> 10 & 3);
    hdr->paddingBit = static_cast<uint8_t>(w >> 9 & 1);
    hdr->privateBit = static_cast<uint8_t>(w >> 8 & 1);
    hdr->mode = static_cast<uint8_t>(w >> 6 & 3);
    hdr->modeExtension = static_cast<uint8_t>(w >> 4 & 3);
    hdr->copyright = static_cast<uint8_t>(w >> 3 & 1);
    hdr->original = static_cast<uint8_t>(w >> 2 & 1);
    hdr->emphasis = static_cast<uint8_t>(w & 3);
    hdr->bitRate = MpegAudioBitRate(hdr->bitRateIndex, hdr->id, hdr->layer);
    hdr->samplingRate = MpegAudioSamplingRate(hdr->samplingFreqIndex, hdr->id);
    if (size == 6)
        hdr->crc = static_cast<uint16_t>(bp->offsetPtr[4] << 8 | bp->offsetPtr[5]);
    bp->offsetPtr += size;
    return size;
}

int MpegAudioHdrEncode(MpegAudioHdr *hdr, BitParser *bp) {
    uint32_t w = 0xFFF00000u;
    if (hdr->id)
        w |= 1u << 19;
    if (hdr->layer >= 1 && hdr->layer <= 3)
        w |= uint32_t(4 - hdr->layer) << 17;
    if (hdr->protectionBit)
        w |= 1u << 16;
    w |= uint32_t(hdr->bitRateIndex & 15) << 12 | uint32_t(hdr->samplingFreqIndex & 3) << 10 |
         uint32_t(hdr->paddingBit & 1) << 9 | uint32_t(hdr->privateBit & 1) << 8 |
         uint32_t(hdr->mode & 3) << 6 | uint32_t(hdr->modeExtension & 3) << 4 |
         uint32_t(hdr->copyright & 1) << 3 | uint32_t(hdr->original & 1) << 2 |
         uint32_t(hdr->emphasis & 3);
    int size = SizeOf(w);
    AlignWriter(bp);
    if (RoomLeft(bp) < size)
        return MPEG_NO_ROOM;
    const uint8_t b[6] = {uint8_t(w >> 24), uint8_t(w >> 16),       uint8_t(w >> 8),
                          uint8_t(w),       uint8_t(hdr->crc >> 8), uint8_t(hdr->crc)};
    PutBytes(bp, b, size);
    return size;
}

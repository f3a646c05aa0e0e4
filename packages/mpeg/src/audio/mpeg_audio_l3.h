/*
 * mpeg_audio_l3.h --
 *
 *	What the Layer III stages share: the scale-factor band tables, the
 *	bounded bit reader over the reservoir's bytes, the Huffman decoders and
 *	the per-granule parse steps.
 */
#ifndef KIV_MPEG_AUDIO_L3_H
#define KIV_MPEG_AUDIO_L3_H

#include <cstdint>

#include "kiv/mpegaudio.h"

namespace kiv::mpegaudio {

/* Band boundaries by samplingFreqIndex (0 44.1, 1 48, 2 32 kHz). */
extern const int16_t kLongBands[3][23];
extern const int16_t kShortBands[3][14];

/*
 * A bit reader over [data, data + size): reads past the end give zero
 * bits; the position is a bit count that may pass the end (never wraps).
 */
struct MainBits {
    const uint8_t *data;
    int64_t size; /* bytes */
    int64_t pos;  /* bits */

    /* The next 64 bits MSB first, of which the first 57 are valid. */
    inline uint64_t peek64() const {
        int64_t byte = pos >> 3;
        uint64_t w;
        if (byte >= 0 && byte + 8 <= size) {
            uint64_t raw;
            __builtin_memcpy(&raw, data + byte, 8);
            w = __builtin_bswap64(raw);
        } else {
            w = 0;
            for (int i = 0; i < 8; i++) {
                int64_t b = byte + i;
                w = (w << 8) | ((b >= 0 && b < size) ? data[b] : 0u);
            }
        }
        return w << (pos & 7);
    }
    /* The next 32 bits, MSB first, without consuming them. */
    inline uint32_t peek32() const { return static_cast<uint32_t>(peek64() >> 32); }
    /* n bits (0..24), consumed. */
    inline uint32_t get(int n) {
        if (n <= 0)
            return 0;
        uint32_t v = peek32() >> (32 - n);
        pos += n;
        return v;
    }
    inline uint32_t bit() { return get(1); }
};

/* One Huffman word of table t (0..33) at the reader: x, y (pair tables) or v, w, x, y. */
struct HuffValues {
    int v, w, x, y;
};
/* The plain decoder: one bit per step down the code tree. Answers 0 table 0, 2 no tree, else 1. */
KIV_API int HuffDecodeTree(MainBits &bits, int table, HuffValues &out);
/* The table-driven decoder: identical results. */
KIV_API int HuffDecodeFast(MainBits &bits, int table, HuffValues &out);

/* Granule parse steps on the reservoir reader; ReadScaleFactors answers the bits it read. */
int L3ReadScaleFactors(MainBits &bits, MpegAudioL3 *data, int gr, int ch);
void L3ReadHuffman(MainBits &bits, const MpegAudioHdr *hdr, MpegAudioL3 *data, int gr, int ch,
                   int huffmanBits, bool fast);

} // namespace kiv::mpegaudio

#endif

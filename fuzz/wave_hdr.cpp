/*
 * wave_hdr.cpp --
 *
 *	Fuzz target of the WAV header reader and writer. The input is the file:
 *	it is parsed from an allocation of exactly its size, so ASan sees any
 *	read past it. A parse must answer a count no larger than the input,
 *	0, or "truncated" with the cursor back at 0; a successful header must
 *	encode into exactly 44 bytes and parse back to the same fields. Then the
 *	data length is cast to 16-bit samples only when the range lies inside
 *	the buffer, and the samples are split, resampled and summed.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "kiv/audio.h"
#include "kiv/wave.h"

namespace {

using fuzz::Check;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20))
        return 0;
    BitStream *bs = BitStreamNew(static_cast<int>(size));
    if (size)
        std::memcpy(bs->buffer, data, size);
    bs->endDataPtr = bs->buffer + size;
    BitParser *bp = BitParserNew();
    BitParserWrap(bp, bs);
    WaveHdr *h = WaveHdrNew();
    int n = WaveHdrParse(bp, h);
    Check(n <= static_cast<int>(size));
    if (n == KIV_WAVE_TRUNCATED)
        Check(BitParserTell(bp) == 0);
    if (n > 0) {
        BitStream *out = BitStreamNew(44);
        BitParser *wp = BitParserNew();
        BitParserWrap(wp, out);
        Check(WaveHdrEncode(h, wp) == 44);
        WaveHdr *back = WaveHdrNew();
        BitParserWrap(wp, out);
        Check(WaveHdrParse(wp, back) == 44);
        Check(back->numOfChan == (h->numOfChan & 0xFFFF) && back->dataLen == h->dataLen &&
              back->bitsPerSample == (h->bitsPerSample & 0xFFFF));
        WaveHdrFree(back);
        BitParserFree(wp);
        BitStreamFree(out);

        int64_t samples = h->dataLen / 2;
        if (n % 2 == 0 && samples >= 0 && n / 2 + samples <= static_cast<int64_t>(size) / 2) {
            AudioBuffer *a = BitStreamCastToAudio16(bs, n / 2, static_cast<int>(samples));
            Check(a != nullptr);
            AudioBuffer *l = Audio16New(a->length / 2 + 1), *r = Audio16New(3);
            Audio16Split(a, l, r);
            Audio16ResampleLinear(a, a->length, a->length / 3 + 1, l);
            Audio16ResampleDecimate(a, a->length * 2, a->length, l);
            int32_t *sums = nullptr;
            Audio16ChunkAbsSum(a, 7, &sums);
            std::free(sums);
            AudioFree(l);
            AudioFree(r);
            AudioFree(a);
        }
    }
    WaveHdrFree(h);
    BitParserFree(bp);
    BitStreamFree(bs);
    return 0;
}

/*
 * audio.cpp --
 *
 *	AudioBuffer primitives: owners, clips and casts, filling and strided
 *	copies, stereo split and merge, resampling and level measures. Every
 *	operation is cut to the samples its records really have (audio.h,
 *	Bounds); the inner loops are in audio_kernels.h.
 */
#include "kiv/audio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio_kernels.h"

using namespace kiv::audio;

namespace {

/* Bytes reachable from firstSample: to the end of the block, or length * width without one. */
int64_t ReachableBytes(const AudioBuffer *a, int width) {
    // An empty record or a null sample pointer is settled here, before any pointer arithmetic.
    if (!a->firstSample || a->length <= 0)
        return 0;
    if (!a->block)
        return static_cast<int64_t>(a->length) * width;
    // The addresses are compared as integers because ordering raw pointers that may lie in
    // different allocations isn't defined in C++. A position exactly at the end passes the check
    // and yields 0 bytes.
    uintptr_t begin = reinterpret_cast<uintptr_t>(a->block->data);
    uintptr_t end = begin + a->block->size;
    uintptr_t at = reinterpret_cast<uintptr_t>(a->firstSample);
    if (at < begin || at > end)
        return 0;
    return static_cast<int64_t>(end - at);
}

// The usable sample count, which the operations below take instead of the raw length field. It is
// the smaller of the recorded length and the whole samples that fit in the reachable bytes: with W
// = 2, a length of 5 and 7 reachable bytes, the result is 3. A null record counts as empty.
template <int W> int32_t Samples(const AudioBuffer *a) {
    if (!a || a->length <= 0)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(a->length, ReachableBytes(a, W) / W));
}

/* Number of k >= 0 with offset + k * stride < length (offset >= 0, stride >= 1). */
int64_t StridedCount(int64_t length, int64_t offset, int64_t stride) {
    // Without this exit an offset well past the end would make the numerator below negative, and
    // so the count.
    if (offset >= length)
        return 0;
    // Division rounded up: length 10, offset 1 and stride 4 give (9 + 3) / 4 = 3, for the
    // positions 1, 5 and 9.
    return (length - offset + stride - 1) / stride;
}

// Creates an owner: the record comes from calloc, so start and isVirtual are 0, and the samples
// live in a block of n * W bytes. AudioFree undoes both allocations. A negative count or a failed
// allocation gives null with nothing left behind.
template <int W> AudioBuffer *New(int n) {
    if (n < 0)
        return nullptr;
    AudioBuffer *a = static_cast<AudioBuffer *>(std::calloc(1, sizeof(AudioBuffer)));
    if (!a)
        return nullptr;
    a->block = KivBlockNew(static_cast<size_t>(n) * W, 0);
    if (!a->block) {
        std::free(a);
        return nullptr;
    }
    a->length = n;
    a->firstSample = a->buffer = a->block->data;
    return a;
}

/* Writes the window of n samples from offset (cut to the parent) into clip. */
template <int W> bool ClipInto(const AudioBuffer *parent, int offset, int n, AudioBuffer *clip) {
    // Refusing before anything is touched leaves an existing clip unchanged on failure.
    if (offset < 0 || n < 0)
        return false;
    int32_t have = Samples<W>(parent);
    // Offset and count are cut in turn, so count can't go negative. With 10 samples in the parent,
    // offset 8 and n 5 give a window of 2, while offset 12 moves to 10 and gives an empty one.
    int32_t at = std::min<int32_t>(offset, have);
    int32_t count = std::min<int32_t>(n, have - at);
    // The new block is retained before the old one is dropped further down. When clip already
    // views the same block, dropping first could release the memory that is about to be reused.
    KivBlock *block = KivBlockRetain(parent->block);
    uint8_t *first =
        parent->firstSample ? parent->firstSample + static_cast<ptrdiff_t>(at) * W : nullptr;
    // Start is added to the parent's own, so nested clips accumulate: offset 20 in a clip starting
    // at 100 gives 120. It uses the requested offset, not the cut one, and is summed in 64 bits so
    // that it can be clamped instead of overflowing.
    int64_t start = static_cast<int64_t>(parent->start) + offset;
    KivBlockDrop(clip->block);
    clip->start = static_cast<int32_t>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
    clip->length = count;
    clip->firstSample = first;
    clip->buffer = parent->buffer;
    clip->isVirtual = 1;
    clip->block = block;
    return true;
}

template <int W> AudioBuffer *Clip(AudioBuffer *parent, int offset, int n) {
    // ClipInto fails only on these same conditions, so its answer can be ignored below once they
    // are excluded here.
    if (offset < 0 || n < 0)
        return nullptr;
    AudioBuffer *clip = static_cast<AudioBuffer *>(std::calloc(1, sizeof(AudioBuffer)));
    if (!clip)
        return nullptr;
    ClipInto<W>(parent, offset, n, clip);
    return clip;
}

template <int W> int Reclip(AudioBuffer *parent, int offset, int n, AudioBuffer *clip) {
    // Only a view may be pointed elsewhere; a record that owns its samples is refused with -1 and
    // keeps them.
    if (!clip->isVirtual)
        return -1;
    return ClipInto<W>(parent, offset, n, clip) ? 0 : -1;
}

template <int W> AudioBuffer *CastFromStream(BitStream *bs, int offset, int n) {
    // Offset and n count samples of W bytes, not bytes, and are widened to 64 bits before scaling
    // so that the product can't overflow ahead of the range check.
    if (offset < 0 || n < 0 ||
        !KivRangeInside(static_cast<int64_t>(offset) * W, static_cast<int64_t>(n) * W, bs->size))
        return nullptr;
    if (n > 0 && !bs->buffer)
        return nullptr;
    AudioBuffer *a = static_cast<AudioBuffer *>(std::calloc(1, sizeof(AudioBuffer)));
    if (!a)
        return nullptr;
    a->start = offset;
    a->length = n;
    a->buffer = bs->buffer;
    a->firstSample = bs->buffer ? bs->buffer + static_cast<ptrdiff_t>(offset) * W : nullptr;
    a->isVirtual = 1;
    // The view holds its own reference to the stream's block, which AudioFree later drops.
    a->block = KivBlockRetain(bs->block);
    return a;
}

template <int W> BitStream *CastToStream(AudioBuffer *a) {
    int64_t bytes = static_cast<int64_t>(Samples<W>(a)) * W;
    // The stream's size is an int, so a buffer with more than INT32_MAX usable bytes is refused
    // rather than truncated. For 16-bit audio that starts at 1073741824 samples.
    if (bytes > INT32_MAX)
        return nullptr;
    int size = static_cast<int>(bytes);
    return KivBitStreamNewView(size ? a->firstSample : nullptr, size, size, a->block);
}

template <int W> void SetSome(AudioBuffer *a, int value, int offset, int stride) {
    if (offset < 0 || stride < 1)
        return;
    int64_t n = StridedCount(Samples<W>(a), offset, stride);
    for (int64_t k = 0; k < n; k++)
        Put<W>(a->firstSample, offset + k * stride, value);
}

template <int W> void Copy(AudioBuffer *src, AudioBuffer *dest) {
    int64_t n = std::min(Samples<W>(src), Samples<W>(dest));
    // Two clips may overlap in one block, hence memmove. The test on n also keeps null sample
    // pointers of empty buffers out of the call.
    if (n > 0)
        std::memmove(dest->firstSample, src->firstSample, static_cast<size_t>(n) * W);
}

template <int W>
void CopySome(AudioBuffer *src, AudioBuffer *dest, int srcOffset, int srcStride, int destOffset,
              int destStride) {
    if (srcOffset < 0 || destOffset < 0 || srcStride < 1 || destStride < 1)
        return;
    // The shorter of the two strided walks decides. A source of 10 samples with offset 0 and
    // stride 2 offers 5, a destination of 4 with offset 1 and stride 1 takes 3, so 3 are copied.
    int64_t n = std::min(StridedCount(Samples<W>(src), srcOffset, srcStride),
                         StridedCount(Samples<W>(dest), destOffset, destStride));
    for (int64_t k = 0; k < n; k++)
        Move<W>(dest->firstSample, destOffset + k * destStride, src->firstSample,
                srcOffset + k * srcStride);
}

template <int W> void Split(AudioBuffer *stereo, AudioBuffer *left, AudioBuffer *right) {
    // A stereo buffer's length counts the samples of both channels, so halving gives the pairs. An
    // odd last sample is left out: 9 samples make 4 pairs.
    int64_t n = std::min({Samples<W>(stereo) / 2, Samples<W>(left), Samples<W>(right)});
    if (n > 0)
        fast::Split<W>(stereo->firstSample, left->firstSample, right->firstSample, n);
}

template <int W> void Merge(AudioBuffer *left, AudioBuffer *right, AudioBuffer *stereo) {
    int64_t n = std::min({Samples<W>(left), Samples<W>(right), Samples<W>(stereo) / 2});
    if (n > 0)
        fast::Merge<W>(left->firstSample, right->firstSample, stereo->firstSample, n);
}

template <int W> void Resample(AudioBuffer *in, AudioBuffer *out, int step) {
    int64_t n = std::min<int64_t>(Samples<W>(in) / step, Samples<W>(out));
    if (n > 0)
        fast::Pick<W>(in->firstSample, out->firstSample, n, step);
    // The output's length becomes the number of samples written, 0 included. Samples reads that
    // field, so a later call on the same record sees the shortened length as its capacity.
    out->length = static_cast<int32_t>(n);
}

/* The samples a resample writes: -1 for a negative count, 0 when in or out is empty. */
template <int W>
int ResampleCount(AudioBuffer *in, int inSamples, int outSamples, AudioBuffer *out) {
    if (inSamples < 0 || outSamples < 0)
        return -1;
    // Only the output's real size limits the count here; inSamples serves the callers purely as a
    // ratio. A zero outSamples ends as 0, which stops the callers before they divide by it.
    int n = std::min(outSamples, Samples<W>(out));
    return Samples<W>(in) <= 0 || n <= 0 ? 0 : n;
}

template <int W>
int ResampleLinear(AudioBuffer *in, int inSamples, int outSamples, AudioBuffer *out) {
    int n = ResampleCount<W>(in, inSamples, outSamples, out);
    if (n <= 0)
        return n;
    // The step comes from the requested counts even when a small output cuts n, so the pitch stays
    // the same and only the tail is missing.
    const float step = static_cast<float>(inSamples) / static_cast<float>(outSamples);
    const int64_t last = Samples<W>(in) - 1;
    float p = 0.0f;
    for (int i = 0; i < n; i++) {
        float floorP = std::floor(p);
        float t = p - floorP;
        // Both neighbours are held to the last real sample. Going from 2 samples to 8, the step is
        // 0.25 and i = 6 gives p = 1.5, so f = 1 and g would be 2, outside the input.
        int64_t f = std::min<int64_t>(static_cast<int64_t>(floorP), last);
        int64_t g = std::min<int64_t>(f + 1, last);
        float a = static_cast<float>(Get<W>(in->firstSample, f));
        float b = static_cast<float>(Get<W>(in->firstSample, g));
        // Weights the two neighbours by distance, then truncates toward zero: samples 10 and 20 at
        // t = 0.5 give 15.
        Put<W>(out->firstSample, i, static_cast<int>(a * (1.0f - t) + t * b));
        p += step;
    }
    return n;
}

template <int W>
int ResampleDecimate(AudioBuffer *in, int inSamples, int outSamples, AudioBuffer *out) {
    int n = ResampleCount<W>(in, inSamples, outSamples, out);
    if (n <= 0)
        return n;
    // The division is done in float and only then widened, so the step carries float rounding
    // although the position is kept in double.
    const double step = static_cast<float>(inSamples) / static_cast<float>(outSamples);
    const int64_t last = Samples<W>(in) - 1;
    double p = 0.0;
    for (int i = 0; i < n; i++) {
        // Picks the nearest sample without blending, halves going up. From 8 samples to 3,
        // positions 0, 2.67 and 5.33 select 0, 3 and 5. The limit is needed because rounding up
        // can pass the end.
        int64_t at = std::min<int64_t>(static_cast<int64_t>(p + 0.5), last);
        Move<W>(out->firstSample, i, in->firstSample, at);
        p += step;
    }
    return n;
}

template <int W> int ChunkAbsSum(AudioBuffer *a, int chunkSize, int32_t **sums) {
    *sums = nullptr;
    if (chunkSize < 1)
        return 0;
    // Only full chunks are summed: 10 samples in chunks of 4 give 2 sums and the last 2 samples
    // are ignored. On success the caller receives a malloc'ed array to free; a result of 0 always
    // comes with a null array.
    int n = Samples<W>(a) / chunkSize;
    if (n == 0)
        return 0;
    int32_t *out = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
    if (!out)
        return 0;
    for (int i = 0; i < n; i++) {
        int64_t s =
            fast::AbsSum<W>(a->firstSample + static_cast<int64_t>(i) * chunkSize * W, chunkSize);
        // Sums are saturated to fit the 32-bit result: 65536 samples of magnitude 32768 add up to
        // 2147483648, one above the limit.
        out[i] = static_cast<int32_t>(std::min<int64_t>(s, INT32_MAX));
    }
    *sums = out;
    return n;
}

} // namespace

/* ---- Exported primitives ------------------------------------------------------------ */

int32_t KivAudioSamples8(const AudioBuffer *a) { return Samples<1>(a); }
int32_t KivAudioSamples16(const AudioBuffer *a) { return Samples<2>(a); }

AudioBuffer *Audio8New(int n) { return New<1>(n); }
AudioBuffer *Audio16New(int n) { return New<2>(n); }

void AudioFree(AudioBuffer *audio) {
    if (!audio)
        return;
    // Gives up this record's reference only; clips and casts made from it hold their own.
    KivBlockDrop(audio->block);
    std::free(audio);
}

AudioBuffer *Audio8Clip(AudioBuffer *a, int offset, int n) { return Clip<1>(a, offset, n); }
AudioBuffer *Audio16Clip(AudioBuffer *a, int offset, int n) { return Clip<2>(a, offset, n); }
int Audio8Reclip(AudioBuffer *a, int offset, int n, AudioBuffer *clip) {
    return Reclip<1>(a, offset, n, clip);
}
int Audio16Reclip(AudioBuffer *a, int offset, int n, AudioBuffer *clip) {
    return Reclip<2>(a, offset, n, clip);
}

AudioBuffer *BitStreamCastToAudio8(BitStream *bs, int offset, int n) {
    return CastFromStream<1>(bs, offset, n);
}
AudioBuffer *BitStreamCastToAudio16(BitStream *bs, int offset, int n) {
    return CastFromStream<2>(bs, offset, n);
}
BitStream *Audio8CastToBitStream(AudioBuffer *a) { return CastToStream<1>(a); }
BitStream *Audio16CastToBitStream(AudioBuffer *a) { return CastToStream<2>(a); }

void Audio8Set(AudioBuffer *a, int value) {
    int32_t n = Samples<1>(a);
    // Only the low byte of value is stored, so 300 fills with 44 and -1 with 255.
    if (n > 0)
        std::memset(a->firstSample, static_cast<uint8_t>(value), static_cast<size_t>(n));
}
void Audio8SetSome(AudioBuffer *a, int v, int offset, int stride) {
    SetSome<1>(a, v, offset, stride);
}
void Audio16SetSome(AudioBuffer *a, int v, int offset, int stride) {
    SetSome<2>(a, v, offset, stride);
}

void Audio8Copy(AudioBuffer *src, AudioBuffer *dest) { Copy<1>(src, dest); }
void Audio16Copy(AudioBuffer *src, AudioBuffer *dest) { Copy<2>(src, dest); }
void Audio8CopySome(AudioBuffer *s, AudioBuffer *d, int so, int ss, int dof, int ds) {
    CopySome<1>(s, d, so, ss, dof, ds);
}
void Audio16CopySome(AudioBuffer *s, AudioBuffer *d, int so, int ss, int dof, int ds) {
    CopySome<2>(s, d, so, ss, dof, ds);
}

void Audio8Split(AudioBuffer *s, AudioBuffer *l, AudioBuffer *r) { Split<1>(s, l, r); }
void Audio16Split(AudioBuffer *s, AudioBuffer *l, AudioBuffer *r) { Split<2>(s, l, r); }
void Audio8Merge(AudioBuffer *l, AudioBuffer *r, AudioBuffer *s) { Merge<1>(l, r, s); }
void Audio16Merge(AudioBuffer *l, AudioBuffer *r, AudioBuffer *s) { Merge<2>(l, r, s); }

void Audio8ResampleHalf(AudioBuffer *in, AudioBuffer *out) { Resample<1>(in, out, 2); }
void Audio16ResampleHalf(AudioBuffer *in, AudioBuffer *out) { Resample<2>(in, out, 2); }
void Audio8ResampleQuarter(AudioBuffer *in, AudioBuffer *out) { Resample<1>(in, out, 4); }
void Audio16ResampleQuarter(AudioBuffer *in, AudioBuffer *out) { Resample<2>(in, out, 4); }

int Audio8ResampleLinear(AudioBuffer *in, int is, int os, AudioBuffer *out) {
    return ResampleLinear<1>(in, is, os, out);
}
int Audio16ResampleLinear(AudioBuffer *in, int is, int os, AudioBuffer *out) {
    return ResampleLinear<2>(in, is, os, out);
}
int Audio8ResampleDecimate(AudioBuffer *in, int is, int os, AudioBuffer *out) {
    return ResampleDecimate<1>(in, is, os, out);
}
int Audio16ResampleDecimate(AudioBuffer *in, int is, int os, AudioBuffer *out) {
    return ResampleDecimate<2>(in, is, os, out);
}

// An empty buffer still reaches the kernel, with a count of 0 and possibly a null pointer, so the
// kernel must not read before checking the count.
int Audio8MaxAbs(AudioBuffer *a) { return fast::MaxAbs<1>(a->firstSample, Samples<1>(a)); }
int Audio16MaxAbs(AudioBuffer *a) { return fast::MaxAbs<2>(a->firstSample, Samples<2>(a)); }

int Audio8ChunkAbsSum(AudioBuffer *a, int chunkSize, int32_t **sums) {
    return ChunkAbsSum<1>(a, chunkSize, sums);
}
int Audio16ChunkAbsSum(AudioBuffer *a, int chunkSize, int32_t **sums) {
    return ChunkAbsSum<2>(a, chunkSize, sums);
}

/* Exact chunk sums for the commands (64-bit, never saturated). */
int KivAudioChunkAbsSums64(const AudioBuffer *a, int width, int chunkSize, int64_t *out,
                           int maxChunks) {
    if (chunkSize < 1)
        return 0;
    int32_t have = width == 1 ? Samples<1>(a) : Samples<2>(a);
    // The caller supplies out with room for maxChunks entries, and a trailing partial chunk is
    // left out. Width must be 1 or 2: other values would select the 16-bit sum yet still scale the
    // chunk address.
    int n = std::min(have / chunkSize, maxChunks);
    for (int i = 0; i < n; i++) {
        const uint8_t *p = a->firstSample + static_cast<int64_t>(i) * chunkSize * width;
        out[i] = width == 1 ? fast::AbsSum<1>(p, chunkSize) : fast::AbsSum<2>(p, chunkSize);
    }
    return n;
}

/*
 * bitimage.cpp --
 *
 *	Bit-image kernels on a 6000 x 4000 mask: the general copy between
 *	windows at different bit positions and at the same position, keying a
 *	byte image into a mask, and the masked byte copy under a busy mask.
 *	There is no outside tool doing exactly these, so each is compared with
 *	the memory-bound floor of the same job: memcpy of the bytes involved.
 *	Prints the median of 9 alternating runs and ours / floor.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "kiv/bitimage.h"

namespace {

double Millis(const std::function<void()> &fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

/* Median times of ours and the floor, run alternately. */
void Compare(const char *name, const std::function<void()> &ours,
             const std::function<void()> &floor) {
    std::vector<double> a, b;
    for (int i = 0; i < 9; i++) {
        a.push_back(Millis(ours));
        b.push_back(Millis(floor));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("%-32s ours %8.2f ms  memcpy floor %8.2f ms  ratio %.2f\n", name, a[4], b[4],
                a[4] / b[4]);
}

} // namespace

int main() {
    const int W = 6000, H = 4000;
    BitImage *a = BitNew(W + 8, H), *b = BitNew(W + 8, H);
    size_t maskBytes = static_cast<size_t>(a->parentWidth) * H;
    for (size_t i = 0; i < maskBytes; i++)
        a->firstByte[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    BitImage *from = BitClip(a, 3, 0, W, H), *shifted = BitClip(b, 5, 0, W, H),
             *same = BitClip(b, 3, 0, W, H);
    ByteImage *samples = ByteNew(W, H), *out = ByteNew(W, H);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; i++)
        samples->firstByte[i] = static_cast<unsigned char>(i * 7);
    std::vector<unsigned char> scratch(static_cast<size_t>(W) * H);

    auto maskFloor = [&] { std::memcpy(b->firstByte, a->firstByte, maskBytes); };
    auto sampleFloor = [&] { std::memcpy(scratch.data(), samples->firstByte, scratch.size()); };
    Compare(
        "bit_copy, shifted by 2 bits", [&] { BitCopy(from, shifted); }, maskFloor);
    Compare(
        "bit_copy, same bit position", [&] { BitCopy(from, same); }, maskFloor);
    Compare(
        "bit_make_from_key", [&] { BitMakeFromKey(samples, 100, 200, shifted); }, sampleFloor);
    Compare(
        "byte_copy_with_mask, busy mask", [&] { ByteCopyWithMask(samples, from, out); },
        sampleFloor);
    BitFree(from);
    BitFree(shifted);
    BitFree(same);
    BitFree(a);
    BitFree(b);
    ByteFree(samples);
    ByteFree(out);
    return 0;
}

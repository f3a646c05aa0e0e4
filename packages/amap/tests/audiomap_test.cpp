/*
 * audiomap_test.cpp --
 *
 *	The audio map functions called from C: every one refuses maps of
 *	another kind without touching them, bad custom values leave a map
 *	unchanged, and strided application never leaves its buffers, also for
 *	strides near the integer limit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "kiv/audiomap.h"

namespace {

// Lets unique_ptr release a map through AudioMapFree, so maps are freed even when a failed ASSERT
// leaves the test early.
struct MapDeleter {
    void operator()(AudioMap *m) const { AudioMapFree(m); }
};
using MapPtr = std::unique_ptr<AudioMap, MapDeleter>;

TEST(AudioMap, FunctionsRefuseMapsOfAnotherKind) {
    MapPtr m8(AudioMap8To8New()), m816(AudioMap8To16New()), m168(AudioMap16To8New()),
        m16(AudioMap16To16New());
    ASSERT_TRUE(m8 && m816 && m168 && m16);
    // A sentinel: the refused GetValue calls below receive &v and must not write to it.
    int v = 7;
    struct Case {
        const char *what;
        int rc;
    } cases[] = {
        {"copy", AudioMap8To8Copy(m16.get(), m8.get())},
        {"copy dest", AudioMap16To16Copy(m16.get(), m8.get())},
        {"get", AudioMap16To16GetValue(m8.get(), 0, &v)},
        {"set", AudioMap16To16SetValue(m8.get(), 0, 1)},
        {"identity", AudioMap16To16InitIdentity(m8.get())},
        {"ulaw", AudioMap8To16InitULawToLinear(m168.get())},
        {"alaw", AudioMap16To8InitLinearToALaw(m816.get())},
        {"volume", AudioMap16To16InitVolume(m8.get(), 100)},
        {"volume 0", AudioMap16To16InitVolume(m16.get(), 0)},
        {"volume big", AudioMap16To16InitVolume(m16.get(), 32768)},
        {"compose 1", AudioMap8To88To16Compose(m816.get(), m816.get(), m816.get())},
        {"compose out", AudioMap16To88To8Compose(m168.get(), m8.get(), m8.get())},
        {"index low", AudioMap16To16GetValue(m16.get(), -32769, &v)},
        {"index high", AudioMap8To8SetValue(m8.get(), 256, 1)},
        {"null", AudioMap8To8Apply(nullptr, nullptr, nullptr)},
    };
    // All calls already ran while the array was initialised; EXPECT rather than ASSERT lets one
    // run report every call that was not refused.
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, -1) << c.what;
    EXPECT_EQ(v, 7);
    /* The 8-bit map is still all zero. */
    for (int s = 0; s < 256; s++) {
        ASSERT_EQ(AudioMap8To8GetValue(m8.get(), s, &v), 0);
        EXPECT_EQ(v, 0);
    }
}

TEST(AudioMap, InitCustomWithABadValueChangesNothing) {
    MapPtr m(AudioMap8To16New());
    // Gives the map known contents first, so that a partial overwrite by the refused calls can be
    // seen.
    ASSERT_EQ(AudioMap8To16InitULawToLinear(m.get()), 0);
    std::vector<int> values(256, 5);
    // The first two values lie just outside the signed 16-bit range, -32768 to 32767.
    for (int bad : {-32769, 32768, INT_MAX}) {
        values[100] = bad;
        EXPECT_EQ(AudioMap8To16InitCustom(m.get(), values.data()), -1);
    }
    int v;
    // Entry 0 comes before the bad index 100: a fill that stored values while still checking them
    // would have left 5 here.
    AudioMap8To16GetValue(m.get(), 0, &v);
    EXPECT_EQ(v, -32124);
}

TEST(AudioMap, ApplySomeStaysInsideBothBuffers) {
    MapPtr m(AudioMap8To8New());
    AudioMap8To8InitComplement(m.get());
    AudioBuffer *src = Audio8New(8), *dest = Audio8New(8);
    ASSERT_TRUE(src && dest);
    struct Case {
        // Source offset and stride, destination offset and stride, expected result. Offsets past
        // the 8 samples still answer 0, while a negative offset or a zero stride answers -1. In
        // the second case the next destination position, 7 + INT_MAX, does not fit an int.
        int so, ss, dOff, ds, rc;
    } cases[] = {{0, INT_MAX, 0, INT_MAX, 0}, {7, 1, 7, INT_MAX, 0}, {INT_MAX, 1, 0, 1, 0},
                 {0, 1, INT_MAX, 1, 0},       {-1, 1, 0, 1, -1},     {0, 0, 0, 1, -1}};
    for (const Case &c : cases) {
        // Audio8New leaves samples uninitialised, and resetting both buffers gives each case the
        // same start.
        Audio8Set(src, 10);
        Audio8Set(dest, 1);
        EXPECT_EQ(AudioMap8To8ApplySome(m.get(), src, c.so, c.ss, c.dOff, c.ds, dest), c.rc);
    }
    // These are plain pointers without a deleter; the loop uses only EXPECT, so a failed case
    // still reaches the frees.
    AudioFree(src);
    AudioFree(dest);
}

} // namespace

/*
 * cpu_test.cpp --
 *
 *	The instruction-set switch: how KIV_SIMD and KIV_SCALAR cap the
 *	processor's level, and that the level of this process follows the
 *	environment it was started with (CTest runs this binary again under
 *	KIV_SIMD=sse2 and sse4.1).
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kiv/cpu.h"
#include "kiv/dct.h"

namespace {

using kiv::Simd;

TEST(Simd, CapTable) {
    struct Case {
        Simd cpu;
        const char *simd, *scalar;
        Simd want;
        bool unknown;
    } cases[] = {
        {Simd::Avx2, nullptr, nullptr, Simd::Avx2, false},
        {Simd::Avx2, "", "", Simd::Avx2, false},
        {Simd::Avx2, "scalar", nullptr, Simd::Scalar, false},
        {Simd::Avx2, "sse2", nullptr, Simd::Sse2, false},
        {Simd::Avx2, "SSE4.1", nullptr, Simd::Sse41, false},
        {Simd::Avx2, "sse41", nullptr, Simd::Sse41, false},
        {Simd::Avx2, "avx2", nullptr, Simd::Avx2, false},
        {Simd::Avx512, "avx2", nullptr, Simd::Avx2, false},
        {Simd::Avx512, "Avx512", nullptr, Simd::Avx512, false},
        {Simd::Avx512, nullptr, nullptr, Simd::Avx512, false},
        /* A cap above the processor changes nothing. */
        {Simd::Sse2, "avx2", nullptr, Simd::Sse2, false},
        {Simd::Avx2, "avx512", nullptr, Simd::Avx2, false},
        {Simd::Sse41, "sse4.1", nullptr, Simd::Sse41, false},
        /* KIV_SCALAR=1 wins over any KIV_SIMD; "0" and "" leave it alone. */
        {Simd::Avx2, "avx2", "1", Simd::Scalar, false},
        {Simd::Avx2, nullptr, "yes", Simd::Scalar, false},
        {Simd::Avx2, "sse2", "0", Simd::Sse2, false},
        /* Unknown names are ignored (and reported). */
        {Simd::Avx2, "sse4", nullptr, Simd::Avx2, true},
        {Simd::Sse41, "avx10", nullptr, Simd::Sse41, true},
    };
    for (const Case &c : cases) {
        bool unknown = !c.unknown;
        EXPECT_EQ(kiv::SimdCap(c.cpu, c.simd, c.scalar, &unknown), c.want)
            << (c.simd ? c.simd : "(unset)") << " / " << (c.scalar ? c.scalar : "(unset)");
        EXPECT_EQ(unknown, c.unknown) << (c.simd ? c.simd : "(unset)");
    }
}

TEST(Simd, NamesRoundTrip) {
    for (Simd s : {Simd::Scalar, Simd::Sse2, Simd::Sse41, Simd::Avx2, Simd::Avx512}) {
        Simd back = Simd::Avx2;
        ASSERT_TRUE(kiv::SimdParse(kiv::SimdName(s), &back));
        EXPECT_EQ(back, s);
    }
    Simd keep = Simd::Sse2;
    EXPECT_FALSE(kiv::SimdParse("mmx", &keep));
    EXPECT_FALSE(kiv::SimdParse(nullptr, &keep));
    EXPECT_EQ(keep, Simd::Sse2);
}

/* The process level is the rule applied to this process's environment. */
TEST(Simd, ProcessLevelFollowsEnvironment) {
    bool unknown;
    Simd want = kiv::SimdCap(kiv::CpuSimd(), std::getenv("KIV_SIMD"), std::getenv("KIV_SCALAR"),
                             &unknown);
    EXPECT_EQ(kiv::SimdLevel(), want);
    EXPECT_FALSE(unknown) << "KIV_SIMD=" << std::getenv("KIV_SIMD");
#if defined(__x86_64__)
    EXPECT_GE(static_cast<int>(kiv::CpuSimd()), static_cast<int>(Simd::Sse2));
#endif
    /* The scalar level is the one switch the reference paths follow. */
    EXPECT_EQ(kiv::ScalarForced(), kiv::SimdLevel() == Simd::Scalar);
    EXPECT_EQ(kiv::SimdAllows(Simd::Sse2), kiv::SimdLevel() != Simd::Scalar);
    EXPECT_TRUE(kiv::SimdAllows(Simd::Scalar));
}

} // namespace

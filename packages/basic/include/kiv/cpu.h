/*
 * cpu.h --
 *
 *	The instruction-set level the toolkit's fast kernels may use. Every
 *	kernel with vector versions picks one once, when its library loads,
 *	by asking SimdAllows for the level the version needs; SimdLevel is
 *	the processor's own level capped by the environment:
 *
 *	    KIV_SIMD=scalar|sse2|sse4.1|avx2|avx512   use at most that level
 *	    KIV_SCALAR=1                       the same as KIV_SIMD=scalar
 *
 *	At the scalar level the plain reference versions run everywhere (what
 *	ScalarForced reports). A cap above what the processor has changes
 *	nothing; an unknown KIV_SIMD value is ignored with one warning on
 *	stderr. Every level gives identical results, only the speed differs.
 *
 *	The levels name what a kernel may rely on: Sse2 is the x86-64 base,
 *	Sse41 also has SSSE3 and SSE4.1, Avx2 also has AVX2, FMA, BMI1 and
 *	BMI2, Avx512
 *	also has AVX-512 F, BW, VL and VBMI.
 */
#ifndef KIV_CPU_H
#define KIV_CPU_H

#include "kiv/export.h"

namespace kiv {

enum class Simd : int { Scalar = 0, Sse2 = 1, Sse41 = 2, Avx2 = 3, Avx512 = 4 };

/* The highest level the processor (and the system) supports. */
KIV_API Simd CpuSimd();

/* The level the process uses: CpuSimd capped by KIV_SIMD / KIV_SCALAR, read once. */
KIV_API Simd SimdLevel();

/* True when kernels needing level `need` may run. */
inline bool SimdAllows(Simd need) { return static_cast<int>(SimdLevel()) >= static_cast<int>(need); }

/* The KIV_SIMD name of a level: "scalar", "sse2", "sse4.1", "avx2" or "avx512". */
KIV_API const char *SimdName(Simd level);

/*
 * Parses a KIV_SIMD value (case-insensitive; "sse41" is also accepted) into
 * *level. Returns false, leaving *level alone, for anything else.
 */
KIV_API bool SimdParse(const char *name, Simd *level);

/*
 * The level for the given environment values (either may be null): the
 * rule SimdLevel applies to the real environment, exposed for tests.
 * *unknown is set when kivSimd is non-empty but not a level name.
 */
KIV_API Simd SimdCap(Simd cpu, const char *kivSimd, const char *kivScalar, bool *unknown);

} // namespace kiv

#endif /* KIV_CPU_H */

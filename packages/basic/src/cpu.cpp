/*
 * cpu.cpp --
 *
 *	The instruction-set level of the process (see kiv/cpu.h). Computed on
 *	first use, which is usually a kernel dispatcher running while some
 *	library loads, so it must not depend on any other static object.
 */
#include "kiv/cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kiv {

// Reduces the processor's features to one ordered level, which two environment variables can
// lower. SimdLevel hands CpuSimd's answer and the raw KIV_SIMD and KIV_SCALAR strings to SimdCap,
// which reads names through SimdParse. Both levels sit in function-local statics, so changing the
// variables after the first call has no effect.
Simd CpuSimd() {
    static const Simd level = [] {
#if defined(__x86_64__)
        // Fills the feature data read below, as this may run before the runtime's own constructor
        // has.
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                          __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                          __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
        // A level needs its whole set: with avx512f but no avx512vbmi the answer is Avx2.
        if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
            return Simd::Avx512;
        if (avx2)
            return Simd::Avx2;
        if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3"))
            return Simd::Sse41;
        return Simd::Sse2;
#else
        return Simd::Scalar;
#endif
    }();
    return level;
}

const char *SimdName(Simd level) {
    switch (level) {
    case Simd::Scalar: return "scalar";
    case Simd::Sse2: return "sse2";
    case Simd::Sse41: return "sse4.1";
    case Simd::Avx2: return "avx2";
    case Simd::Avx512: return "avx512";
    }
    return "scalar";
}

// Ignores case; a null or unknown name leaves *level as it was.
bool SimdParse(const char *name, Simd *level) {
    static const struct {
        const char *name;
        Simd level;
    } names[] = {{"scalar", Simd::Scalar}, {"sse2", Simd::Sse2},  {"sse4.1", Simd::Sse41},
                 {"sse41", Simd::Sse41},   {"avx2", Simd::Avx2},
                 {"avx512", Simd::Avx512}};
    if (!name)
        return false;
    for (const auto &n : names)
        if (strcasecmp(name, n.name) == 0) {
            *level = n.level;
            return true;
        }
    return false;
}

Simd SimdCap(Simd cpu, const char *kivSimd, const char *kivScalar, bool *unknown) {
    *unknown = false;
    // Takes precedence over KIV_SIMD: any non-empty text except exactly "0" forces scalar, even
    // "false", and a bad KIV_SIMD then goes unreported.
    if (kivScalar && *kivScalar && std::strcmp(kivScalar, "0") != 0)
        return Simd::Scalar;
    Simd cap = cpu;
    if (kivSimd && *kivSimd && !SimdParse(kivSimd, &cap)) {
        *unknown = true;
        cap = cpu;
    }
    // Relies on the enumerators ascending. A request can only lower the level: on an Avx2
    // processor "avx512" gives Avx2 and "sse2" gives Sse2.
    return static_cast<int>(cap) < static_cast<int>(cpu) ? cap : cpu;
}

Simd SimdLevel() {
    static const Simd level = [] {
        const char *simd = std::getenv("KIV_SIMD");
        bool unknown;
        Simd l = SimdCap(CpuSimd(), simd, std::getenv("KIV_SCALAR"), &unknown);
        // Set only for a non-empty name, so simd is not null here; the static initialiser prints
        // this at most once.
        if (unknown)
            std::fprintf(stderr,
                         "kiv: KIV_SIMD=%s is not one of scalar, sse2, sse4.1, avx2, avx512; ignored\n",
                         simd);
        return l;
    }();
    return level;
}

} // namespace kiv

// Small timing helpers shared by the benchmarks: medians of repeated runs, and
// the named times of a peer script.
#ifndef KIV_BENCH_H
#define KIV_BENCH_H

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace bench {

// Keeps this process, and the peer processes it starts (they inherit it), on
// the CPU it runs on now: both sides of a comparison then meet the same
// core, caches and neighbours, instead of the scheduler's placement of each
// (which moved our single-threaded times by up to a half between runs on a
// shared machine). KIV_BENCH_CPU=N picks the CPU; "any" leaves placement
// alone. Answers the CPU, or -1.
inline int PinToOneCpu() {
#if defined(__linux__)
    const char *env = getenv("KIV_BENCH_CPU");
    if (env && std::string(env) == "any")
        return -1;
    int cpu = env ? atoi(env) : sched_getcpu();
    if (cpu < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
#else
    return -1;
#endif
}

// Median wall time in seconds of `runs` calls of fn.
template <class Fn> double Median(int runs, Fn fn) {
    std::vector<double> t;
    for (int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        fn();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Fastest of `runs` calls of fn: the least disturbed run on a busy machine.
template <class Fn> double Best(int runs, Fn fn) {
    double best = 1e300;
    for (int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Times by operation name, in milliseconds.
using Times = std::map<std::string, double>;

// What an OpenCV peer script starts with: its modules (it exits quietly without
// them), one thread, and best(fn), the fastest of `runs` calls in milliseconds.
constexpr const char *kOpenCvPrelude = R"PY(
import time, sys, math
try:
    import numpy as np, cv2
except ImportError:
    sys.exit(0)
cv2.setNumThreads(1)
def best(fn):
    t = 1e300
    for _ in range(runs):
        s = time.perf_counter(); fn(); t = min(t, time.perf_counter() - s)
    return t * 1e3
)PY";

// Runs kOpenCvPrelude (best of runs calls) and then script with the system
// interpreter, which has OpenCV, from a file at path, and reads the "name
// milliseconds" lines it prints; empty when it cannot run or prints nothing.
inline Times OpenCvTimes(const char *script, const std::string &path, int runs) {
    Times t;
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return t;
    std::fprintf(f, "runs = %d\n%s%s", runs, kOpenCvPrelude, script);
    std::fclose(f);
    FILE *p = popen(("/usr/bin/python3 " + path + " 2>/dev/null").c_str(), "r");
    if (!p)
        return t;
    char name[64];
    double ms;
    while (std::fscanf(p, "%63s %lf", name, &ms) == 2)
        t[name] = ms;
    pclose(p);
    return t;
}

// Keeps in best the smaller time of each operation of round.
inline void KeepBest(Times &best, const Times &round) {
    for (auto &[k, v] : round)
        if (!best.count(k) || v < best[k])
            best[k] = v;
}

} // namespace bench

#endif

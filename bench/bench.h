// Small timing helpers shared by the benchmarks: medians of repeated runs.
#ifndef KIV_BENCH_H
#define KIV_BENCH_H

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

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

} // namespace bench

#endif

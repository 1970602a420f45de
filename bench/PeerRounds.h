// Timing of interleaved rounds next to a peer: each round runs both, the
// medians of the two series are compared.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace BenchRounds {

inline double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

/** Counters median_ms, <peer>_median_ms and <peer>_ratio (ours over the peer's). */
inline void Report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer,
                   const std::string& peerName) {
    const double oursMedian = Median(ours), peerMedian = Median(peer);
    state.counters["median_ms"] = 1e3 * oursMedian;
    state.counters[peerName + "_median_ms"] = 1e3 * peerMedian;
    state.counters[peerName + "_ratio"] = peerMedian > 0 ? oursMedian / peerMedian : 0.0;
}

} // namespace BenchRounds

// Timing of interleaved rounds next to a peer: each round runs both, the
// medians of the two series are compared. Inputs written to disk for both.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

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

/** A generated input on disk (in TMPDIR or /tmp), removed with the object. */
struct DiskFile {
    std::string path;
    size_t bytes = 0;

    DiskFile() = default;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    ~DiskFile() {
        if (!path.empty()) std::remove(path.c_str());
    }

    /** Writes data to a file of the process named `name`; exits on failure. */
    void Write(const std::string& name, const std::string& data) {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/vorlix_bench_" + std::to_string(::getpid()) + "_" + name;
        FILE* out = std::fopen(path.c_str(), "wb");
        const bool ok = out && std::fwrite(data.data(), 1, data.size(), out) == data.size();
        if (out) std::fclose(out);
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        bytes = data.size();
    }
};

} // namespace BenchRounds

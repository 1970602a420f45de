// Spatial sort throughput: building the sort (fill and finalise) and one
// identical-position query per vertex, as vertex joining does, on random
// positions in which most points occur several times.
#include "common/SpatialSort.h"

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

namespace {

// n positions drawn from n/4 distinct random points (each used about four
// times, like the corners of a verbose mesh) plus fresh points, in random order.
const std::vector<vxVector3D>& Positions(size_t n) {
    static std::map<size_t, std::vector<vxVector3D>> cache;
    std::vector<vxVector3D>& pts = cache[n];
    if (pts.empty()) {
        std::mt19937 rng(static_cast<unsigned int>(n));
        std::uniform_real_distribution<float> coord(-100.f, 100.f);
        std::vector<vxVector3D> distinct(n / 4);
        for (vxVector3D& p : distinct) p = vxVector3D(coord(rng), coord(rng), coord(rng));
        pts.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (i % 8 == 0) pts.emplace_back(coord(rng), coord(rng), coord(rng));
            else pts.push_back(distinct[rng() % distinct.size()]);
        }
    }
    return pts;
}

void BM_FillFinalize(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<vxVector3D>& pts = Positions(n);
    Vorlix::SpatialSort sort;
    for (auto _ : state) {
        sort.Fill(pts.data(), static_cast<unsigned int>(n), sizeof(vxVector3D), true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    state.SetComplexityN(static_cast<int64_t>(n));
}

void BM_FindIdenticalPositions(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<vxVector3D>& pts = Positions(n);
    const Vorlix::SpatialSort sort(pts.data(), static_cast<unsigned int>(n), sizeof(vxVector3D));
    std::vector<unsigned int> found;
    found.reserve(16);
    size_t total = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            sort.FindIdenticalPositions(pts[i], found);
            total += found.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    state.SetComplexityN(static_cast<int64_t>(n));
    state.counters["found/query"] = static_cast<double>(total) / (static_cast<double>(state.iterations()) * n);
}

} // namespace

BENCHMARK(BM_FillFinalize)->Arg(1000000)->Arg(4000000)->Arg(10000000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
BENCHMARK(BM_FindIdenticalPositions)->Arg(1000000)->Arg(4000000)->Arg(10000000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

BENCHMARK_MAIN();

// Polygon triangulation with holes: corners per second for a wavy outline of
// 10^3 to 10^6 corners with noise of about one corner spacing, alone and with a
// grid of square holes.
#include "common/PolygonTriangulator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace Vorlix;

// The corner angle grows steadily and the radius stays positive at the sizes used here, so the
// ring runs counter-clockwise without crossing itself, however rough the noise. The fixed seed
// repeats the same ring for the same n.
std::vector<TriangulatorPoint> Star(size_t n) {
    std::mt19937 rng(1);
    const double step = 2 * M_PI / static_cast<double>(n);
    std::uniform_real_distribution<double> u(-step, step);
    std::vector<TriangulatorPoint> ring(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = step * static_cast<double>(i);
        // With n = 1000 the step is about 0.0063, so the radius stays between roughly 0.894 and
        // 1.106.
        const double r = 1 + 0.1 * std::sin(7 * a) + u(rng);
        ring[i] = {r * std::cos(a), r * std::sin(a)};
    }
    return ring;
}

void BM_Star(benchmark::State& state) {
    const auto ring = Star(static_cast<size_t>(state.range(0)));
    PolygonTriangulator t;
    std::vector<uint32_t> out;
    for (auto _ : state) {
        t.Clear();
        t.AddRing(ring);
        out.clear();
        benchmark::DoNotOptimize(t.Triangulate(out));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Star)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StarWithHoles(benchmark::State& state) {
    const size_t side = static_cast<size_t>(state.range(0));
    // The outline gets as many corners as all the holes together: side 10 gives 400 + 400 = 800
    // items per iteration.
    const auto ring = Star(4 * side * side);
    std::vector<std::vector<TriangulatorPoint>> holes;
    const double cell = 1.0 / static_cast<double>(side);
    for (size_t i = 0; i < side; ++i) {
        for (size_t j = 0; j < side; ++j) {
            const double x = -0.5 + cell * static_cast<double>(i), y = -0.5 + cell * static_cast<double>(j);
            // Holes fill half a cell each way, so neighbours never touch. With side 10 they span
            // -0.5 to 0.45, at most about 0.71 from the origin and so inside the outline. Their
            // corners run clockwise, against the outline.
            const double s = cell * 0.5;
            holes.push_back({{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}});
        }
    }
    PolygonTriangulator t;
    std::vector<uint32_t> out;
    for (auto _ : state) {
        t.Clear();
        t.AddRing(ring);
        for (const auto& h : holes) t.AddRing(h);
        out.clear();
        benchmark::DoNotOptimize(t.Triangulate(out));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(8 * side * side));
}
BENCHMARK(BM_StarWithHoles)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Material property lookups by key, semantic and index through the C getter,
// on a material as a reader leaves it: colours and factors, then textures
// with their parameters. Present looks up every key of the list in turn,
// Absent keys the list does not hold, Adding fills a material through
// AddProperty; each by a caller (second argument 0) and inside the library's
// own readers and steps (1), where long lists are searched through a table.
#include <vorlix/material.h>

#include "core/MaterialIndex.h"
#include "support/MaterialKeys.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using VorlixTest::MaterialKey;

void Fill(vxMaterial& mat, const std::vector<MaterialKey>& keys) {
    const float value = 0.5f;
    for (const MaterialKey& k : keys) mat.AddProperty(&value, 1, k.key.c_str(), k.semantic, k.index);
}

std::vector<MaterialKey> Keys(const benchmark::State& state) {
    return VorlixTest::ReaderMaterialKeys(static_cast<unsigned int>(state.range(0)));
}

void Present(benchmark::State& state) {
    const Vorlix::MaterialIndexScope where(state.range(1) != 0);
    const std::vector<MaterialKey> keys = Keys(state);
    vxMaterial mat;
    Fill(mat, keys);
    size_t next = 0;
    float out = 0.f;
    for (auto _ : state) {
        const MaterialKey& k = keys[next];
        next = next + 1 == keys.size() ? 0 : next + 1;
        benchmark::DoNotOptimize(vxGetMaterialFloatArray(&mat, k.key.c_str(), k.semantic, k.index, &out, nullptr));
    }
}

void Absent(benchmark::State& state) {
    const Vorlix::MaterialIndexScope where(state.range(1) != 0);
    vxMaterial mat;
    Fill(mat, Keys(state));
    float out = 0.f;
    unsigned int index = 0;
    for (auto _ : state) {
        index = index == 7 ? 0 : index + 1;
        benchmark::DoNotOptimize(vxGetMaterialFloatArray(&mat, "$tex.mapaxis", 1, index, &out, nullptr));
    }
}

void Adding(benchmark::State& state) {
    const Vorlix::MaterialIndexScope where(state.range(1) != 0);
    const std::vector<MaterialKey> keys = Keys(state);
    for (auto _ : state) {
        vxMaterial mat;
        Fill(mat, keys);
        benchmark::DoNotOptimize(mat.mNumProperties);
    }
}

} // namespace

BENCHMARK(Present)->ArgsProduct({{12, 40, 400}, {0, 1}});
BENCHMARK(Absent)->ArgsProduct({{12, 40, 400}, {0, 1}});
BENCHMARK(Adding)->ArgsProduct({{40, 20000}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

// .blend import of a generated grid mesh of 10^5 and 10^6 quad polygons with
// loop UVs: bytes per second of the whole import, and the peak resident size.
#include "support/BlendSceneWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <string>

namespace {

using VorlixTest::BlendSceneWriter;

// Builds a .blend file in memory with one object whose mesh has side * side quads. Blocks refer to
// each other by address, so each address given to Ptr() has to come back as the address of a
// block.
std::string GridFile(int side) {
    BlendSceneWriter w;
    w.SceneWithBases(0x1000, {{0x1100, 0x2000}});
    w.Block("Object", 0x2000, {w.MakeObject("OBGrid", 1, 0x3000)});
    const int verts = (side + 1) * (side + 1), polys = side * side;
    auto mesh = w.Make("Mesh");
    mesh.Nested("id", w.Id("MEGrid"));
    mesh.Set<int32_t>("totvert", verts).Set<int32_t>("totloop", 4 * polys).Set<int32_t>("totpoly", polys);
    mesh.Ptr("*mvert", 0x10000000).Ptr("*mloop", 0x20000000).Ptr("*mpoly", 0x30000000).Ptr("*mloopuv", 0x40000000);
    w.Block("Mesh", 0x3000, {mesh}, "ME");

    std::string v, l, p, uv;
    // One record serves as a template: its field is overwritten and its bytes are appended for
    // every vertex. The loops below do the same for their records.
    auto vert = w.Make("MVert");
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            vert.Set<float>("co", {float(x), float(y), 0.f});
            v += vert.bytes;
        }
    }
    auto loop = w.Make("MLoop");
    auto poly = w.Make("MPoly");
    auto luv = w.Make("MLoopUV");
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = y * (side + 1) + x;
            // The corners go around the cell: with side = 2 the first quad is 0, 1, 4, 3.
            for (int c : {a, a + 1, a + side + 2, a + side + 1}) {
                loop.Set<int32_t>("v", c);
                l += loop.bytes;
                // Gets the column and row back from the vertex index: with side = 2, vertex 4
                // gives (1, 1).
                luv.Set<float>("uv", {float(c % (side + 1)), float(c / (side + 1))});
                uv += luv.bytes;
            }
            // Quads take four loops each in writing order, so polygon n starts at loop 4 * n.
            poly.Set<int32_t>("loopstart", 4 * (y * side + x)).Set<int32_t>("totloop", 4);
            p += poly.bytes;
        }
    }
    w.AddBlock("DATA", 0x10000000, w.Sdna("MVert"), verts, v);
    w.AddBlock("DATA", 0x20000000, w.Sdna("MLoop"), 4 * polys, l);
    w.AddBlock("DATA", 0x30000000, w.Sdna("MPoly"), polys, p);
    w.AddBlock("DATA", 0x40000000, w.Sdna("MLoopUV"), 4 * polys, uv);
    return w.Build();
}

void BM_BlendImport(benchmark::State& state) {
    const std::string file = GridFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Vorlix::Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "blend");
        if (!scene) state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
    state.counters["polygons"] = double(state.range(0)) * double(state.range(0));
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. It is the peak of the whole process so far, so it includes
    // the generated file and any earlier, larger run.
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BlendImport)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();

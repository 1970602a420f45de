// Collada import time and memory through ReadFile (no post-processing) on
// generated documents of the shapes exporters write:
//  - Polygons: one <polygons> of N three-corner <p> elements over a rippled
//    grid (positions and normals, one index each), N = 10^3 .. 10^5;
//  - TriFans: one <trifans> of N four-corner <p> fans, one per grid cell,
//    with positions, normals and texture coordinates on their own offsets;
//  - Triangles: one large <triangles> over a grid of side^2 quads with
//    positions, normals and texture coordinates on three offsets;
//  - Skinned: the grid as a <polylist> of quads under a skin controller whose
//    joints are a chain of 60 nodes, each position weighted to the two bones
//    nearest to it, in two materials.
//
// Counters: bytes_per_second is file bytes per second of wall time; file_MB
// the file's size; from one extra, untimed import: peak_MB how far it raised
// the resident set (kernel high-water mark), scene_MB what stays resident
// while the scene is kept, transient_x what the import held beyond the scene
// per byte of file.
//
// Only the public interface is used, so the same source measures any
// revision of the library.
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include "ColladaDocuments.h"
#include "ResidentMemory.h"

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using ColladaBench::GenerateFile;
using ColladaBench::Shape;

// Generated documents on disk, removed at exit.
struct DiskFiles {
    std::map<std::pair<Shape, int>, std::pair<std::string, size_t>> files;
    ~DiskFiles() {
        for (const auto& entry : files) std::remove(entry.second.first.c_str());
    }
    const std::pair<std::string, size_t>& Get(Shape shape, int size) {
        auto& file = files[{shape, size}];
        if (file.first.empty()) {
            file.first = (std::filesystem::temp_directory_path() /
                          ("vorlix_bench_collada_" + std::to_string(::getpid()) + "_" +
                           std::to_string(static_cast<int>(shape)) + "_" + std::to_string(size) + ".dae"))
                             .string();
            const std::string text = GenerateFile(shape, size);
            std::ofstream(file.first, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
            file.second = text.size();
        }
        return file;
    }
};

DiskFiles& Files() {
    static DiskFiles files;
    return files;
}

using VorlixBench::StatusKb;

// One import: how far it raised the resident set, and what stays while the scene is kept.
void MeasureMemory(benchmark::State& state, const std::string& path, size_t bytes) {
    malloc_trim(0); // memory freed by earlier runs no longer counts as resident
    VorlixBench::ResetPeak();
    const long before = StatusKb("VmRSS:");
    long kept = 0;
    {
        Vorlix::Importer importer;
        importer.ReadFile(path, 0);
        malloc_trim(0);
        kept = StatusKb("VmRSS:");
    }
    const long peak = StatusKb("VmHWM:");
    state.counters["peak_MB"] = static_cast<double>(peak - before) / 1024.0;
    state.counters["scene_MB"] = static_cast<double>(kept - before) / 1024.0;
    state.counters["transient_x"] = static_cast<double>(peak - kept) * 1024.0 / static_cast<double>(bytes);
}

void Run(benchmark::State& state, Shape shape) {
    const auto& file = Files().Get(shape, static_cast<int>(state.range(0)));
    unsigned faces = 0;
    for (auto _ : state) {
        Vorlix::Importer importer;
        const vxScene* scene = importer.ReadFile(file.first, 0);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        faces = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) faces += scene->mMeshes[m]->mNumFaces;
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.second));
    state.counters["faces"] = faces;
    state.counters["file_MB"] = static_cast<double>(file.second) / (1024.0 * 1024.0);
    MeasureMemory(state, file.first, file.second);
}

void BM_ColladaPolygons(benchmark::State& state) {
    Run(state, Shape::Polygons);
}
void BM_ColladaTriFans(benchmark::State& state) {
    Run(state, Shape::TriFans);
}
void BM_ColladaTriangles(benchmark::State& state) {
    Run(state, Shape::Triangles);
}
void BM_ColladaSkinned(benchmark::State& state) {
    Run(state, Shape::Skinned);
}

// Many <p>: 10^3 to 10^5 elements (60,000 three-corner <p> with their grid make 4.6 MB).
BENCHMARK(BM_ColladaPolygons)->Arg(1000)->Arg(10000)->Arg(60000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaTriFans)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// 100^2 cells make about 1.3 MB, 300^2 about 12 MB.
BENCHMARK(BM_ColladaTriangles)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSkinned)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

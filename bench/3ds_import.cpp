// 3DS import of generated files of about 0.2, 0.7 and 3 MB: several objects,
// each a grid mesh with texture coordinates, smoothing groups in bands and
// faces of a few materials; at 0.7 MB also as many small objects. The whole import (flags 0: the reader's smoothing
// group normals and node graph included) runs next to lib3ds (when
// installed), whose load is followed by its normals of every mesh for the
// same work, in interleaved rounds; lib3ds_ratio is the median of our rounds
// over the median of the peer's.
#include "formats/3ds/Discreet3DSImporter.h"

#include "support/BinaryWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include "PeerRounds.h"

#ifdef VORLIX_BENCH_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Chunks whose sizes are written when they are closed.
struct Chunks {
    std::string data;
    std::vector<size_t> open;

    Chunks& Begin(uint16_t id) {
        VorlixTest::PutU16(data, id);
        open.push_back(data.size());
        VorlixTest::PutU32(data, 0);
        return *this;
    }
    Chunks& End() {
        const size_t at = open.back();
        open.pop_back();
        VorlixTest::SetU32(data, at, static_cast<uint32_t>(data.size() - at + 2));
        return *this;
    }
    Chunks& U2(uint16_t v) {
        VorlixTest::PutU16(data, v);
        return *this;
    }
    Chunks& U4(uint32_t v) {
        VorlixTest::PutU32(data, v);
        return *this;
    }
    Chunks& F4(float v) {
        VorlixTest::PutF32(data, v);
        return *this;
    }
    Chunks& Str(const std::string& s) {
        data += s;
        data.push_back('\0');
        return *this;
    }
};

constexpr unsigned int kMaterials = 4;
constexpr unsigned int kBandRows = 8;

std::string MaterialName(unsigned int m) {
    return "material_" + std::to_string(m);
}

// `objects` grid meshes of cells x cells quads.
std::string Generate(unsigned int objects, unsigned int cells) {
    Chunks w;
    w.Begin(0x4D4D);
    w.Begin(0x0002).U4(3).End();
    w.Begin(0x3D3D);
    w.Begin(0x3D3E).U4(3).End();
    for (unsigned int m = 0; m < kMaterials; ++m) {
        w.Begin(0xAFFF);
        w.Begin(0xA000).Str(MaterialName(m)).End();
        w.Begin(0xA020).Begin(0x0010).F4(0.2f * m).F4(0.5f).F4(1.f - 0.2f * m).End().End();
        w.Begin(0xA030).Begin(0x0010).F4(0.3f).F4(0.3f).F4(0.3f).End().End();
        w.End();
    }
    const unsigned int side = cells + 1;
    for (unsigned int o = 0; o < objects; ++o) {
        w.Begin(0x4000).Str("object_" + std::to_string(o));
        w.Begin(0x4100);
        w.Begin(0x4110).U2(static_cast<uint16_t>(side * side));
        for (unsigned int j = 0; j < side; ++j) {
            for (unsigned int i = 0; i < side; ++i) {
                const float x = 0.1f * i + 20.f * o, y = 0.1f * j;
                w.F4(x).F4(y).F4(std::sin(0.3f * x) * std::cos(0.2f * y));
            }
        }
        w.End();
        w.Begin(0x4140).U2(static_cast<uint16_t>(side * side));
        for (unsigned int j = 0; j < side; ++j) {
            for (unsigned int i = 0; i < side; ++i) w.F4(float(i) / cells).F4(float(j) / cells);
        }
        w.End();
        w.Begin(0x4160);
        for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f}) w.F4(f);
        w.End();
        const unsigned int numFaces = 2 * cells * cells;
        w.Begin(0x4120).U2(static_cast<uint16_t>(numFaces));
        for (unsigned int j = 0; j < cells; ++j) {
            for (unsigned int i = 0; i < cells; ++i) {
                const uint16_t a = static_cast<uint16_t>(j * side + i), b = a + 1;
                const uint16_t c = static_cast<uint16_t>(a + side), d = c + 1;
                w.U2(a).U2(b).U2(d).U2(7);
                w.U2(a).U2(d).U2(c).U2(7);
            }
        }
        for (unsigned int m = 0; m < kMaterials; ++m) {
            std::vector<uint16_t> faces;
            for (unsigned int f = 0; f < numFaces; ++f) {
                if ((f / (2 * cells) / kBandRows + o) % kMaterials == m) faces.push_back(static_cast<uint16_t>(f));
            }
            w.Begin(0x4130).Str(MaterialName(m)).U2(static_cast<uint16_t>(faces.size()));
            for (uint16_t f : faces) w.U2(f);
            w.End();
        }
        w.Begin(0x4150);
        for (unsigned int f = 0; f < numFaces; ++f) w.U4(1u << (f / (2 * cells) / kBandRows % 32));
        w.End();
        w.End(); // face list
        w.End(); // mesh
        w.End(); // object
    }
    w.End(); // editor
    w.End(); // main
    return w.data;
}

using BenchRounds::DiskFile;

// The generated file on disk, written once per size.
const DiskFile& OnDisk(unsigned int objects, unsigned int cells) {
    static std::map<std::pair<unsigned int, unsigned int>, DiskFile> files;
    DiskFile& file = files[{objects, cells}];
    if (file.path.empty()) {
        file.Write(std::to_string(objects) + "x" + std::to_string(cells) + ".3ds", Generate(objects, cells));
    }
    return file;
}

void Report(benchmark::State& state, const DiskFile& file) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.counters["file_MB"] = static_cast<double>(file.bytes) / 1e6;
}

// The import alone.
void BM_3dsImport(benchmark::State& state) {
    const DiskFile& file = OnDisk(static_cast<unsigned int>(state.range(0)), static_cast<unsigned int>(state.range(1)));
    Vorlix::Importer importer;
    for (auto _ : state) {
        const vxScene* scene = importer.ReadFile(file.path, 0);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes);
        state.PauseTiming();
        importer.FreeScene();
        state.ResumeTiming();
    }
    Report(state, file);
}

#ifdef VORLIX_BENCH_LIB3DS
// The import and the peer's load with normals, in turn every round; the
// benchmark's time is ours.
void BM_3dsImportVsLib3ds(benchmark::State& state) {
    const DiskFile& file = OnDisk(static_cast<unsigned int>(state.range(0)), static_cast<unsigned int>(state.range(1)));
    Vorlix::Importer importer;
    std::vector<double> ours, peer;
    std::vector<float> normals; // three Lib3dsVector per face
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Lib3dsFile* loaded = lib3ds_file_load(file.path.c_str());
        if (!loaded) {
            state.SkipWithError("lib3ds failed");
            return;
        }
        for (Lib3dsMesh* mesh = loaded->meshes; mesh; mesh = mesh->next) {
            normals.resize(9 * size_t(mesh->faces));
            lib3ds_mesh_calculate_normals(mesh, reinterpret_cast<Lib3dsVector*>(normals.data()));
        }
        lib3ds_file_free(loaded);
        peer.push_back(BenchRounds::Seconds(start));

        start = std::chrono::steady_clock::now();
        const vxScene* scene = importer.ReadFile(file.path, 0);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes);
        importer.FreeScene();
        const double ourTime = BenchRounds::Seconds(start);
        ours.push_back(ourTime);
        state.SetIterationTime(ourTime);
    }
    Report(state, file);
    BenchRounds::Report(state, ours, peer, "lib3ds");
}
#endif

} // namespace

// {objects, cells}: about 0.2, 0.7 (few large or many small objects) and 3 MB.
BENCHMARK(BM_3dsImport)->Args({4, 32})->Args({4, 60})->Args({64, 15})->Args({8, 88})->Unit(benchmark::kMillisecond);
#ifdef VORLIX_BENCH_LIB3DS
BENCHMARK(BM_3dsImportVsLib3ds)
    ->Args({4, 32})
    ->Args({4, 60})
    ->Args({64, 15})
    ->Args({8, 88})
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();

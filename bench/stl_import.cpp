// STL import throughput and peak memory: generated binary files of 10^6 and
// 10^7 triangles and a text file of 10^6 facets, read from the page cache.
//
// bytes_per_second is file bytes per second of import. peak_MB is the growth
// of the process's peak resident size during the benchmark over its resident
// size before it (Linux: the peak is reset through /proc/self/clear_refs);
// file_MB is the size of the file read. BM_SceneMemoryFloor_10M allocates only
// the arrays of the 10^7-triangle scene, the floor under its import.
#include "formats/stl/STLImporter.h"

#include <vorlix/Importer.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "core/DefaultIOSystem.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

using namespace Vorlix;

std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vorlix_bench_" + std::to_string(::getpid()) + "_" + name;
}

// Files are written once per process and removed at its end.
struct GeneratedFile {
    std::string path;
    size_t bytes = 0;
    ~GeneratedFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
};

void PutU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void PutFloat(unsigned char* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(p, bits);
}

// A strip of triangles over a wavy surface, written in blocks.
void WriteBinary(GeneratedFile& file, uint32_t triangles) {
    file.path = TempPath("binary_" + std::to_string(triangles) + ".stl");
    FILE* out = std::fopen(file.path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", file.path.c_str());
        std::exit(1);
    }
    unsigned char header[84] = {};
    std::memcpy(header, "binary STL written by the benchmark", 35);
    PutU32(header + 80, triangles);
    std::fwrite(header, 1, sizeof header, out);

    std::mt19937 rng(triangles);
    std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
    std::vector<unsigned char> block(50 * 65536);
    uint32_t written = 0;
    while (written < triangles) {
        const uint32_t count = std::min<uint32_t>(65536, triangles - written);
        for (uint32_t i = 0; i < count; ++i) {
            unsigned char* f = block.data() + 50 * i;
            const float x = static_cast<float>((written + i) % 4096);
            const float y = static_cast<float>((written + i) / 4096);
            const float v[12] = {0.f, 0.f, 1.f,
                                 x, y, jitter(rng),
                                 x + 1.f, y, jitter(rng),
                                 x, y + 1.f, jitter(rng)};
            for (int k = 0; k < 12; ++k) PutFloat(f + 4 * k, v[k]);
            f[48] = 0;
            f[49] = 0;
        }
        std::fwrite(block.data(), 50, count, out);
        written += count;
    }
    std::fclose(out);
    file.bytes = 84 + size_t(50) * triangles;
}

void WriteAscii(GeneratedFile& file, uint32_t facets) {
    file.path = TempPath("ascii_" + std::to_string(facets) + ".stl");
    std::ofstream out(file.path, std::ios::binary);
    std::mt19937 rng(facets);
    std::uniform_real_distribution<float> coord(-100.f, 100.f);
    out << "solid benchmark\n";
    std::string text;
    char line[128];
    for (uint32_t i = 0; i < facets; ++i) {
        text += "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n    outer loop\n";
        for (int k = 0; k < 3; ++k) {
            std::snprintf(line, sizeof line, "      vertex %e %e %e\n", coord(rng), coord(rng), coord(rng));
            text += line;
        }
        text += "    endloop\n  endfacet\n";
        if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text << "endsolid benchmark\n";
    file.bytes = static_cast<size_t>(out.tellp());
}

const GeneratedFile& Binary(uint32_t triangles) {
    static GeneratedFile small, large;
    GeneratedFile& file = triangles == 1000000u ? small : large;
    if (file.path.empty()) WriteBinary(file, triangles);
    return file;
}

const GeneratedFile& Ascii() {
    static GeneratedFile file;
    if (file.path.empty()) WriteAscii(file, 1000000u);
    return file;
}

// Resident sizes of this process in bytes, from /proc/self/status.
size_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::strtoull(line.c_str() + length + 1, nullptr, 10) * 1024;
    }
    return 0;
}

void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Runs the import loop; the scene is freed outside the timed part.
template <typename ImportOnce>
void RunImport(benchmark::State& state, const GeneratedFile& file, ImportOnce importOnce) {
    // Hand the heap that earlier benchmarks left back to the system first, so
    // the resident size before is what this one starts from.
    ::malloc_trim(0);
    ResetPeak();
    const size_t before = StatusBytes("VmRSS:");
    for (auto _ : state) {
        if (!importOnce(state)) {
            state.SkipWithError("import failed");
            return;
        }
    }
    const size_t peak = StatusBytes("VmHWM:");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.counters["file_MB"] = static_cast<double>(file.bytes) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak > before ? peak - before : 0) / 1e6;
}

// Through the Importer, as callers read files (no post-processing).
void ImportThroughImporter(benchmark::State& state, const GeneratedFile& file) {
    Importer importer;
    importer.RegisterLoader(new STLImporter());
    RunImport(state, file, [&](benchmark::State& s) {
        const vxScene* scene = importer.ReadFile(file.path, 0);
        benchmark::DoNotOptimize(scene);
        s.PauseTiming();
        const bool ok = scene != nullptr;
        importer.FreeScene();
        s.ResumeTiming();
        return ok;
    });
}

// The reader alone, without the importer's scene preprocessing.
void ImportReaderOnly(benchmark::State& state, const GeneratedFile& file) {
    Importer importer;
    STLImporter reader;
    DefaultIOSystem io;
    RunImport(state, file, [&](benchmark::State& s) {
        vxScene* scene = reader.ReadFile(&importer, file.path, &io);
        benchmark::DoNotOptimize(scene);
        s.PauseTiming();
        const bool ok = scene != nullptr;
        delete scene;
        s.ResumeTiming();
        return ok;
    });
}

// The floor under the binary import: allocating the arrays a scene of 10^7
// triangles needs (positions, normals, faces and their index arrays), with
// no file read. Fresh memory is what the import mostly spends its time on.
void BM_SceneMemoryFloor_10M(benchmark::State& state) {
    const GeneratedFile& file = Binary(10000000u);
    constexpr unsigned int kFaces = 10000000u;
    RunImport(state, file, [&](benchmark::State& s) {
        std::unique_ptr<vxMesh> mesh(new vxMesh());
        mesh->mNumVertices = 3 * kFaces;
        mesh->mVertices = new vxVector3D[3 * kFaces];
        mesh->mNormals = new vxVector3D[3 * kFaces];
        mesh->mNumFaces = kFaces;
        mesh->mFaces = new vxFace[kFaces];
        for (unsigned int i = 0; i < kFaces; ++i) {
            mesh->mFaces[i].mIndices = new unsigned int[3]{3 * i, 3 * i + 1, 3 * i + 2};
            mesh->mFaces[i].mNumIndices = 3;
        }
        benchmark::DoNotOptimize(mesh.get());
        s.PauseTiming();
        mesh.reset();
        s.ResumeTiming();
        return true;
    });
}

void BM_BinarySTL_1M(benchmark::State& state) {
    ImportThroughImporter(state, Binary(1000000u));
}
void BM_BinarySTL_10M(benchmark::State& state) {
    ImportThroughImporter(state, Binary(10000000u));
}
void BM_BinarySTL_ReaderOnly_10M(benchmark::State& state) {
    ImportReaderOnly(state, Binary(10000000u));
}
void BM_AsciiSTL_1M(benchmark::State& state) {
    ImportThroughImporter(state, Ascii());
}

BENCHMARK(BM_BinarySTL_1M)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BinarySTL_10M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BinarySTL_ReaderOnly_10M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SceneMemoryFloor_10M)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AsciiSTL_1M)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

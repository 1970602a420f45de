// PLY import throughput and memory: generated grid meshes of 10^6 and 10^7
// triangles in binary little-endian, and 10^6 triangles in ASCII, read from
// memory through the importer. The document parser alone is measured too,
// and binary files of 10^6, 3*10^6 and 10^7 triangles are read from disk next
// to a plain reader (fread and copy into the same scene layout).
//
// Counters: bytes_per_second is file bytes per second of wall time;
// peak_MB is the most heap that one import had in use at once, the scene
// included (measured in one extra, untimed run), peak_per_file_byte the same
// divided by the file size. In the comparison, plain_ratio is the median of
// our rounds over the median of the plain reader's rounds, run interleaved.
#include "formats/ply/PLYImporter.h"
#include "formats/ply/PlyParser.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include "PeerRounds.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Heap accounting through the global allocation functions.

namespace {
// Counting is switched on only for the one import whose memory is measured,
// so that the timed runs pay nothing for it.
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gHeapInUse{0};
std::atomic<int64_t> gHeapPeak{0};

void* CountedAlloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (gCounting.load(std::memory_order_relaxed)) {
        const int64_t size = static_cast<int64_t>(malloc_usable_size(p));
        const int64_t now = gHeapInUse.fetch_add(size) + size;
        int64_t peak = gHeapPeak.load();
        while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}

void CountedFree(void* p) noexcept {
    if (!p) return;
    if (gCounting.load(std::memory_order_relaxed)) {
        gHeapInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
    }
    std::free(p);
}

// Runs f once with counting on; returns the most heap it had in use at once.
template <typename F>
size_t MeasurePeak(F&& f) {
    gHeapInUse.store(0);
    gHeapPeak.store(0);
    gCounting.store(true);
    f();
    gCounting.store(false);
    return static_cast<size_t>(gHeapPeak.load());
}
} // namespace

void* operator new(size_t n) { return CountedAlloc(n); }
void* operator new[](size_t n) { return CountedAlloc(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return CountedAlloc(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

// ---------------------------------------------------------------------------
// Generated inputs: a grid of (n+1)^2 vertices with two triangles per cell.

enum class Kind { BinaryLittle, Ascii };

unsigned int GridSide(size_t triangles) {
    return static_cast<unsigned int>(std::ceil(std::sqrt(static_cast<double>(triangles) / 2.0)));
}

template <typename T>
void Put(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

std::string Generate(size_t triangles, Kind kind) {
    const unsigned int side = GridSide(triangles);
    const size_t numVertices = static_cast<size_t>(side + 1) * (side + 1);
    const size_t numFaces = static_cast<size_t>(side) * side * 2;

    std::string out = "ply\nformat ";
    out += kind == Kind::Ascii ? "ascii" : "binary_little_endian";
    out += " 1.0\ncomment generated grid\nelement vertex " + std::to_string(numVertices) +
           "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(numFaces) +
           "\nproperty list uchar int vertex_indices\nend_header\n";
    out.reserve(out.size() + (kind == Kind::Ascii ? numVertices * 30 + numFaces * 24 : numVertices * 12 + numFaces * 13));

    char line[96];
    for (unsigned int y = 0; y <= side; ++y) {
        for (unsigned int x = 0; x <= side; ++x) {
            const float fx = static_cast<float>(x) * 0.01f;
            const float fy = static_cast<float>(y) * 0.01f;
            const float fz = std::sin(fx) * std::cos(fy);
            if (kind == Kind::Ascii) {
                const int n = std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", fx, fy, fz);
                out.append(line, static_cast<size_t>(n));
            } else {
                Put(out, fx);
                Put(out, fy);
                Put(out, fz);
            }
        }
    }
    for (unsigned int y = 0; y < side; ++y) {
        for (unsigned int x = 0; x < side; ++x) {
            const int32_t a = static_cast<int32_t>(y * (side + 1) + x);
            const int32_t b = a + 1;
            const int32_t c = a + static_cast<int32_t>(side) + 1;
            const int32_t d = c + 1;
            const int32_t tris[2][3] = {{a, b, d}, {a, d, c}};
            for (const auto& t : tris) {
                if (kind == Kind::Ascii) {
                    const int n = std::snprintf(line, sizeof line, "3 %d %d %d\n", t[0], t[1], t[2]);
                    out.append(line, static_cast<size_t>(n));
                } else {
                    Put(out, static_cast<uint8_t>(3));
                    Put(out, t[0]);
                    Put(out, t[1]);
                    Put(out, t[2]);
                }
            }
        }
    }
    return out;
}

const std::string& Input(size_t triangles, Kind kind) {
    static std::map<std::pair<size_t, int>, std::string> cache;
    std::string& s = cache[{triangles, static_cast<int>(kind)}];
    if (s.empty()) s = Generate(triangles, kind);
    return s;
}

void ReportMemory(benchmark::State& state, size_t peakAbove, size_t fileSize) {
    state.counters["peak_MB"] = static_cast<double>(peakAbove) / (1024.0 * 1024.0);
    state.counters["peak_per_file_byte"] = static_cast<double>(peakAbove) / static_cast<double>(fileSize);
    state.counters["file_MB"] = static_cast<double>(fileSize) / (1024.0 * 1024.0);
}

// The whole import: reader, scene building and the importer's preprocessing.
void BM_PlyImport(benchmark::State& state, Kind kind) {
    const std::string& data = Input(static_cast<size_t>(state.range(0)), kind);
    Vorlix::Importer importer;
    importer.RegisterLoader(new Vorlix::PLYImporter());
    for (auto _ : state) {
        const vxScene* scene = importer.ReadFileFromMemory(data.data(), data.size(), 0, "ply");
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes[0]->mVertices);
        state.PauseTiming();
        importer.FreeScene();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    const size_t peak = MeasurePeak([&] { importer.ReadFileFromMemory(data.data(), data.size(), 0, "ply"); });
    importer.FreeScene();
    ReportMemory(state, peak, data.size());
}

// The document parser alone, over a buffer as the reader prepares it.
void BM_PlyDocument(benchmark::State& state, Kind kind) {
    const std::string& data = Input(static_cast<size_t>(state.range(0)), kind);
    const char* text = data.c_str();
    const char* end = text + data.size();
    const char* header = std::strchr(text, '\n') + 1;
    header = std::strchr(header, '\n') + 1; // after the format line
    auto parse = [&] {
        Vorlix::PLY::DOM dom;
        const bool ok = kind == Kind::Ascii ? Vorlix::PLY::DOM::ParseInstance(header, end, &dom)
                                            : Vorlix::PLY::DOM::ParseInstanceBinary(header, end, &dom, false);
        benchmark::DoNotOptimize(dom.mElementData.data());
        return ok;
    };
    for (auto _ : state) {
        if (!parse()) {
            state.SkipWithError("document parse failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    ReportMemory(state, MeasurePeak(parse), data.size());
}

// ---------------------------------------------------------------------------
// Next to a plain reader, from disk.

using BenchRounds::DiskFile;

// The generated binary file on disk, written once per size.
const DiskFile& OnDisk(size_t triangles) {
    static std::map<size_t, DiskFile> files;
    DiskFile& file = files[triangles];
    if (file.path.empty()) file.Write(std::to_string(triangles) + ".ply", Input(triangles, Kind::BinaryLittle));
    return file;
}

size_t HeaderCount(const char* header, const char* element) {
    const char* at = std::strstr(header, element);
    return at ? std::strtoul(at + std::strlen(element), nullptr, 10) : 0;
}

// The plain reader of the generated layout (float x y z; uchar count and int
// indices): fread the file, copy one vertex per corner and one index array
// per face into a mesh, as the importer's scene holds them.
vxScene* PlainRead(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return nullptr;
    std::fseek(in, 0, SEEK_END);
    const size_t size = static_cast<size_t>(std::ftell(in));
    std::fseek(in, 0, SEEK_SET);
    std::unique_ptr<char[]> data(new char[size + 1]);
    const size_t read = std::fread(data.get(), 1, size, in);
    std::fclose(in);
    if (read != size) return nullptr;
    data[size] = '\0';
    const char* body = std::strstr(data.get(), "end_header\n");
    if (!body) return nullptr;
    body += 11;
    const size_t numVertices = HeaderCount(data.get(), "element vertex ");
    const size_t numFaces = HeaderCount(data.get(), "element face ");
    if (numVertices * 12 + numFaces * 13 > size - static_cast<size_t>(body - data.get())) return nullptr;
    const char* positions = body;
    const char* faces = body + numVertices * 12;

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mNumFaces = static_cast<unsigned int>(numFaces);
    mesh->mFaces = new vxFace[numFaces];
    mesh->mNumVertices = static_cast<unsigned int>(numFaces * 3);
    mesh->mVertices = new vxVector3D[numFaces * 3];
    unsigned int v = 0;
    for (size_t f = 0; f < numFaces; ++f, faces += 13) {
        int32_t idx[3];
        std::memcpy(idx, faces + 1, 12);
        vxFace& face = mesh->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        for (int k = 0; k < 3; ++k, ++v) {
            if (faces[0] != 3 || static_cast<uint32_t>(idx[k]) >= numVertices) return nullptr;
            std::memcpy(&mesh->mVertices[v], positions + 12 * static_cast<size_t>(idx[k]), 12);
            face.mIndices[k] = v;
        }
    }
    vxScene* scene = new vxScene();
    scene->mRootNode = new vxNode();
    scene->mNumMeshes = 1;
    scene->mMeshes = new vxMesh*[1]{mesh.release()};
    return scene;
}

using BenchRounds::Seconds;

// The plain reader and the importer in turn every round; the benchmark's
// time is the importer's.
void BM_PlyBinaryVsPlain(benchmark::State& state) {
    const size_t triangles = static_cast<size_t>(state.range(0));
    const DiskFile& file = OnDisk(triangles);
    Vorlix::Importer importer;
    importer.RegisterLoader(new Vorlix::PLYImporter());
    std::vector<double> ours, plain;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<vxScene> reference(PlainRead(file.path));
        plain.push_back(Seconds(start));
        if (!reference) {
            state.SkipWithError("plain reader failed");
            return;
        }
        benchmark::DoNotOptimize(reference->mMeshes[0]->mVertices);
        reference.reset();

        start = std::chrono::steady_clock::now();
        const vxScene* scene = importer.ReadFile(file.path, 0);
        const double ourTime = Seconds(start);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        benchmark::DoNotOptimize(scene->mMeshes[0]->mVertices);
        importer.FreeScene();
        ours.push_back(ourTime);
        state.SetIterationTime(ourTime);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
    state.counters["file_MB"] = static_cast<double>(file.bytes) / (1024.0 * 1024.0);
    BenchRounds::Report(state, ours, plain, "plain");
    state.counters["ns_per_triangle"] = 1e9 * BenchRounds::Median(ours) / static_cast<double>(triangles);
    state.counters["plain_ns_per_triangle"] = 1e9 * BenchRounds::Median(plain) / static_cast<double>(triangles);
}

BENCHMARK_CAPTURE(BM_PlyImport, binary_le, Kind::BinaryLittle)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlyImport, ascii, Kind::Ascii)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlyDocument, binary_le, Kind::BinaryLittle)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlyBinaryVsPlain)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Arg(10000000)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlyDocument, ascii, Kind::Ascii)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

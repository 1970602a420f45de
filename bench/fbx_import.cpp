// Binary FBX import throughput and memory: a generated grid of quads with
// 10^5 and 10^6 polygons, its arrays stored raw or zlib-compressed, read
// from memory through the importer.
//
// Counters: bytes_per_second is file bytes per second of wall time; peak_MB
// is how far one import (in an extra, untimed run) raised the resident set
// above where it started, read from the kernel's high-water mark.
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include "ResidentMemory.h"

#include <malloc.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void Put32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}
void Put64(std::string& out, uint64_t v) {
    for (int k = 0; k < 8; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
}
void Patch32(std::string& out, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xff);
}

// One record: name, properties (already encoded), nested records.
struct Record {
    std::string name;
    std::vector<std::string> props;
    std::vector<Record> children;
    bool scope;
};

std::string Int(int32_t v) {
    std::string p(1, 'I');
    Put32(p, static_cast<uint32_t>(v));
    return p;
}
std::string Long(int64_t v) {
    std::string p(1, 'L');
    Put64(p, static_cast<uint64_t>(v));
    return p;
}
std::string Str(const std::string& s) {
    std::string p(1, 'S');
    Put32(p, static_cast<uint32_t>(s.size()));
    return p + s;
}
std::string Array(char code, const std::string& raw, uint32_t count, bool compress) {
    std::string p(1, code);
    Put32(p, count);
    if (!compress) {
        Put32(p, 0);
        Put32(p, static_cast<uint32_t>(raw.size()));
        return p + raw;
    }
    std::vector<Bytef> packed(compressBound(raw.size()));
    uLongf size = packed.size();
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    Put32(p, 1);
    Put32(p, static_cast<uint32_t>(size));
    return p + std::string(reinterpret_cast<const char*>(packed.data()), size);
}

void Write(std::string& out, const Record& r) {
    const size_t start = out.size();
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(r.props.size()));
    Put32(out, 0);
    out += static_cast<char>(r.name.size());
    out += r.name;
    const size_t props = out.size();
    for (const std::string& p : r.props) out += p;
    Patch32(out, start + 8, static_cast<uint32_t>(out.size() - props));
    if (r.scope) {
        for (const Record& c : r.children) Write(out, c);
        out.append(13, '\0');
    }
    Patch32(out, start, static_cast<uint32_t>(out.size()));
}

// A grid of side x side quads as one mesh on one model.
std::string GridFile(unsigned side, bool compress) {
    std::string vertices;
    for (unsigned y = 0; y <= side; ++y) {
        for (unsigned x = 0; x <= side; ++x) {
            const double v[3] = {static_cast<double>(x), static_cast<double>(y), 0.0};
            for (double d : v) {
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                Put64(vertices, bits);
            }
        }
    }
    std::string indices;
    const unsigned row = side + 1;
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            const unsigned a = y * row + x;
            Put32(indices, a);
            Put32(indices, a + 1);
            Put32(indices, a + 1 + row);
            Put32(indices, static_cast<uint32_t>(-static_cast<int32_t>(a + row) - 1));
        }
    }
    const uint32_t numVertices = (side + 1) * (side + 1);
    const Record header{"FBXHeaderExtension", {}, {{"FBXVersion", {Int(7300)}, {}, false}}, true};
    const Record geometry{"Geometry",
                          {Long(5), Str(std::string("Grid\0\x01Geometry", 14)), Str("Mesh")},
                          {{"Vertices", {Array('d', vertices, numVertices * 3, compress)}, {}, false},
                           {"PolygonVertexIndex", {Array('i', indices, side * side * 4, compress)}, {}, false}},
                          true};
    const Record model{"Model", {Long(1), Str(std::string("Grid\0\x01Model", 11)), Str("Mesh")}, {}, true};
    const Record objects{"Objects", {}, {geometry, model}, true};
    const Record connections{"Connections",
                             {},
                             {{"C", {Str("OO"), Long(1), Long(0)}, {}, false}, {"C", {Str("OO"), Long(5), Long(1)}, {}, false}},
                             true};
    std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
    Put32(out, 7400);
    for (const Record* r : {&header, &objects, &connections}) Write(out, *r);
    out.append(13, '\0');
    return out;
}

const std::string& CachedGrid(unsigned side, bool compress) {
    static std::map<std::pair<unsigned, bool>, std::string> cache;
    std::string& file = cache[{side, compress}];
    if (file.empty()) file = GridFile(side, compress);
    return file;
}

using VorlixBench::StatusKb;

double PeakMegabytes(const std::string& file) {
    malloc_trim(0); // memory freed by earlier runs no longer counts as resident
    VorlixBench::ResetPeak();
    const long before = StatusKb("VmRSS:");
    {
        Vorlix::Importer importer;
        importer.ReadFileFromMemory(file.data(), file.size(), 0, "fbx");
    }
    return static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0;
}

void BM_FbxBinaryImport(benchmark::State& state) {
    const unsigned side = static_cast<unsigned>(state.range(0));
    const bool compress = state.range(1) != 0;
    const std::string& file = CachedGrid(side, compress);
    for (auto _ : state) {
        Vorlix::Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "fbx");
        if (!scene || scene->mNumMeshes != 1) state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    state.counters["polygons"] = static_cast<double>(side) * side;
    state.counters["peak_MB"] = PeakMegabytes(file);
}

// 316^2 ~ 10^5 and 1000^2 = 10^6 quads, raw and compressed arrays.
BENCHMARK(BM_FbxBinaryImport)->Args({316, 0})->Args({316, 1})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// OBJ import throughput on a generated file of about 100 MB (several objects,
// materials, normals, texture coordinates, quads and triangles), written to a
// temporary folder before the first run. Reports MB/s and the peak resident
// memory of one import next to the size of the scene's own arrays, and the
// memory the import needed above the final scene: transient_MB is the peak
// resident size less the resident size with the scene built (the heap
// trimmed), transient_per_scene that over the scene's resident size.
//
// Files of the same layout of about 3, 6 and 9 MB are imported with
// triangulation and vertex joining next to tinyobjloader (when installed),
// which triangulates but does not join, in interleaved rounds; peer_ratio is
// the median of our rounds over the median of the peer's.
#include "formats/obj/ObjFileImporter.h"

#include "../test/formats/obj/ObjGenerator.h"
#include "core/DefaultIOSystem.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <vorlix/postprocess.h>

#include <benchmark/benchmark.h>

#include "PeerRounds.h"

#ifdef VORLIX_BENCH_TINYOBJ
#include <tiny_obj_loader.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

struct GeneratedFile {
    std::filesystem::path dir;
    std::string path;
    ObjGen::Stats stats;

    // Eight objects of cells x cells grid cells each.
    explicit GeneratedFile(unsigned int cells = 270) {
        dir = std::filesystem::temp_directory_path() /
              ("vorlix-bench-obj-" + std::to_string(::getpid()) + "-" + std::to_string(cells));
        std::filesystem::create_directories(dir);
        ObjGen::Options options;
        options.objects = 8;
        options.cellsX = cells;
        options.cellsY = cells;
        options.materials = 5;
        options.bandRows = 30;
        {
            std::ofstream mtl(dir / "big.mtl", std::ios::binary);
            mtl << ObjGen::MaterialLibrary(options.materials);
        }
        path = (dir / "big.obj").string();
        std::ofstream out(path, std::ios::binary);
        stats = ObjGen::Generate(options, "big.mtl",
                                 [&](const std::string& piece) { out.write(piece.data(), piece.size()); });
    }
    ~GeneratedFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const GeneratedFile& File() {
    static GeneratedFile file;
    return file;
}

// Resident-set high-water mark of the process in bytes (VmHWM).
size_t PeakRss() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    size_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtoul(line + 6, nullptr, 10);
    }
    std::fclose(f);
    return kb * 1024;
}

size_t CurrentRss() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long pages = 0, resident = 0;
    if (std::fscanf(f, "%lu %lu", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Sets the high-water mark back to the current resident size.
bool ResetPeakRss() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Bytes of the arrays the scene's meshes own.
size_t SceneArrayBytes(const vxScene& scene) {
    size_t bytes = 0;
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
        const vxMesh& mesh = *scene.mMeshes[m];
        size_t perVertex = sizeof(vxVector3D);
        if (mesh.mNormals) perVertex += sizeof(vxVector3D);
        for (unsigned int t = 0; t < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++t) {
            if (mesh.mTextureCoords[t]) perVertex += sizeof(vxVector3D);
        }
        bytes += perVertex * mesh.mNumVertices + sizeof(vxFace) * mesh.mNumFaces;
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) bytes += sizeof(unsigned int) * mesh.mFaces[f].mNumIndices;
    }
    return bytes;
}

void BM_ObjImport(benchmark::State& state) {
    const GeneratedFile& file = File();
    Vorlix::DefaultIOSystem io;
    Vorlix::Importer importer;
    Vorlix::ObjFileImporter reader;

    double peakMB = 0, baseMB = 0, sceneMB = 0, sceneRssMB = 0;
    size_t faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
#if defined(__GLIBC__)
        malloc_trim(0); // hand back what the previous scene left in the heap
#endif
        const size_t base = CurrentRss();
        const bool reset = ResetPeakRss();
        state.ResumeTiming();

        std::unique_ptr<vxScene> scene(reader.ReadFile(&importer, file.path, &io));

        state.PauseTiming();
        if (!scene) {
            state.SkipWithError(reader.GetErrorString().c_str());
            break;
        }
        if (reset) {
            peakMB = static_cast<double>(PeakRss()) / 1e6;
            baseMB = static_cast<double>(base) / 1e6;
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
            sceneRssMB = static_cast<double>(CurrentRss()) / 1e6 - baseMB;
        }
        sceneMB = static_cast<double>(SceneArrayBytes(*scene)) / 1e6;
        faces = 0;
        for (unsigned int m = 0; m < scene->mNumMeshes; ++m) faces += scene->mMeshes[m]->mNumFaces;
        scene.reset();
        state.ResumeTiming();
    }

    const double fileMB = static_cast<double>(file.stats.bytes) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.stats.bytes));
    state.counters["file_MB"] = fileMB;
    state.counters["MB_per_s"] =
        benchmark::Counter(fileMB * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["scene_MB"] = sceneMB;
    state.counters["peak_rss_MB"] = peakMB;
    state.counters["import_rss_MB"] = peakMB - baseMB;
    if (sceneMB > 0) state.counters["rss_per_scene"] = (peakMB - baseMB) / sceneMB;
    state.counters["scene_rss_MB"] = sceneRssMB;
    state.counters["transient_MB"] = peakMB - baseMB - sceneRssMB;
    if (sceneRssMB > 0) state.counters["transient_per_scene"] = (peakMB - baseMB - sceneRssMB) / sceneRssMB;
}

#ifdef VORLIX_BENCH_TINYOBJ
const GeneratedFile& FileOfCells(unsigned int cells) {
    static std::map<unsigned int, std::unique_ptr<GeneratedFile>> files;
    std::unique_ptr<GeneratedFile>& file = files[cells];
    if (!file) file.reset(new GeneratedFile(cells));
    return *file;
}

using BenchRounds::Seconds;

// The whole import with triangulation and vertex joining, and the peer's
// triangulating load of the same file, in turn every round; the benchmark's
// time is ours.
void BM_ObjImportVsTinyObj(benchmark::State& state) {
    const GeneratedFile& file = FileOfCells(static_cast<unsigned int>(state.range(0)));
    const std::string baseDir = file.dir.string() + "/";
    Vorlix::Importer importer;
    std::vector<double> ours, peer;
    size_t ourVertices = 0, peerCorners = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            tinyobj::attrib_t attrib;
            std::vector<tinyobj::shape_t> shapes;
            std::vector<tinyobj::material_t> materials;
            std::string warn, err;
            if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, file.path.c_str(), baseDir.c_str(),
                                  true)) {
                state.SkipWithError(err.c_str());
                return;
            }
            peerCorners = 0;
            for (const tinyobj::shape_t& shape : shapes) peerCorners += shape.mesh.indices.size();
            benchmark::DoNotOptimize(attrib.vertices.data());
        }
        peer.push_back(Seconds(start));

        start = std::chrono::steady_clock::now();
        const vxScene* scene =
            importer.ReadFile(file.path, vxProcess_Triangulate | vxProcess_JoinVertices);
        const double ourTime = Seconds(start);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        ourVertices = 0;
        for (unsigned int m = 0; m < scene->mNumMeshes; ++m) ourVertices += scene->mMeshes[m]->mNumVertices;
        importer.FreeScene();
        ours.push_back(ourTime);
        state.SetIterationTime(ourTime);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.stats.bytes));
    state.counters["file_MB"] = static_cast<double>(file.stats.bytes) / 1e6;
    BenchRounds::Report(state, ours, peer, "peer");
    state.counters["vertices"] = static_cast<double>(ourVertices);
    state.counters["peer_corners"] = static_cast<double>(peerCorners);
}
#endif

} // namespace

BENCHMARK(BM_ObjImport)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
#ifdef VORLIX_BENCH_TINYOBJ
// About 3, 6 and 9 MB of text.
BENCHMARK(BM_ObjImportVsTinyObj)
    ->Arg(46)
    ->Arg(68)
    ->Arg(83)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();

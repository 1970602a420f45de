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
//    nearest to it, in two materials;
//  - Animated: the skinned grid with a diffuse and a specular texture on each
//    material (images through surfaces and samplers) and a sampled matrix
//    animation of every bone, 60 keys each;
//  - SkinById, SkinBySid: the skinned grid whose joints are named by the
//    nodes' ids (an IDREF_array), or by sids no node name repeats;
//  - Tube: a long tube of 16 points a ring as one <triangles>, each position
//    weighted to up to four of 60 bones along it;
//  - InstancedSkin: the skinned grid's controller in a library node that 8
//    nodes of the scene instance;
//  - rigs as DCC exporters write them (ColladaRigs.h): a biped of 65 joints
//    with long names, a skinned tube over it of RINGS rings, every joint
//    animated, <extra> blocks and attribute noise: MatrixRig (matrix steps
//    and keys, seven digits, two materials), StepRig (translate/rotate/scale
//    steps, Bezier channels with tangents, triangles), IdRig (joints by id,
//    six decimals, one element a line), InstancedRig (the skinned node in a
//    library node instanced four times), LongTube (sixteen digits),
//    PolygonRig (a <polygons> of one <p> a quad, up to eight influences),
//    SharedRig (two skinned tubes whose instances share the skeleton).
//
// The skinned shapes and the documents of many <p> also run next to the
// OpenCOLLADA loader (when installed) in interleaved rounds; opencollada_ratio
// is the median of our rounds over the median of the peer's. Its writer keeps the meshes, skins,
// controllers, node trees and animation curves the loader hands over;
// channels counts our animated nodes, peer_curves the peer's curves.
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
#include "ColladaRigs.h"
#include "PeerRounds.h"
#include "ResidentMemory.h"

#ifdef VORLIX_BENCH_OPENCOLLADA
#include "OpenColladaPeer.h"
#endif

#include <malloc.h>

#include <chrono>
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

// Generated documents on disk, by name, removed at exit.
struct DiskFiles {
    std::map<std::string, std::pair<std::string, size_t>> files;
    ~DiskFiles() {
        for (const auto& entry : files) std::remove(entry.second.first.c_str());
    }
    template <typename Make>
    const std::pair<std::string, size_t>& Get(const std::string& name, Make make) {
        auto& file = files[name];
        if (file.first.empty()) {
            file.first = (std::filesystem::temp_directory_path() /
                          ("vorlix_bench_collada_" + std::to_string(::getpid()) + "_" + name + ".dae"))
                             .string();
            const std::string text = make();
            std::ofstream(file.first, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
            file.second = text.size();
        }
        return file;
    }
    const std::pair<std::string, size_t>& Get(Shape shape, int size) {
        return Get(std::to_string(static_cast<int>(shape)) + "_" + std::to_string(size),
                   [&] { return GenerateFile(shape, size); });
    }
    const std::pair<std::string, size_t>& Get(const ColladaRigs::Style& style, int rings) {
        return Get(std::string(style.name) + "_" + std::to_string(rings),
                   [&] { return ColladaRigs::Generate(style, rings); });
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

// One import and its scene's end: its faces and animated nodes; false, with
// the benchmark's error set, when it fails.
bool Import(benchmark::State& state, const std::string& path, unsigned& faces, unsigned* channels = nullptr) {
    Vorlix::Importer importer;
    const vxScene* scene = importer.ReadFile(path, 0);
    if (!scene) {
        state.SkipWithError(importer.GetErrorString());
        return false;
    }
    faces = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) faces += scene->mMeshes[m]->mNumFaces;
    if (channels) {
        *channels = 0;
        for (unsigned a = 0; a < scene->mNumAnimations; ++a) *channels += scene->mAnimations[a]->mNumChannels;
    }
    benchmark::DoNotOptimize(scene);
    return true;
}

template <typename Kind>
void Run(benchmark::State& state, const Kind& kind) {
    const auto& file = Files().Get(kind, static_cast<int>(state.range(0)));
    unsigned faces = 0;
    for (auto _ : state) {
        if (!Import(state, file.first, faces)) return;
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
void BM_ColladaAnimated(benchmark::State& state) {
    Run(state, Shape::Animated);
}
void BM_ColladaSkinById(benchmark::State& state) {
    Run(state, Shape::SkinById);
}
void BM_ColladaSkinBySid(benchmark::State& state) {
    Run(state, Shape::SkinBySid);
}
void BM_ColladaTube(benchmark::State& state) {
    Run(state, Shape::Tube);
}
void BM_ColladaInstancedSkin(benchmark::State& state) {
    Run(state, Shape::InstancedSkin);
}
void BM_ColladaMatrixRig(benchmark::State& state) {
    Run(state, ColladaRigs::MatrixRig());
}
void BM_ColladaStepRig(benchmark::State& state) {
    Run(state, ColladaRigs::StepRig());
}
void BM_ColladaIdRig(benchmark::State& state) {
    Run(state, ColladaRigs::IdRig());
}
void BM_ColladaInstancedRig(benchmark::State& state) {
    Run(state, ColladaRigs::InstancedRig());
}
void BM_ColladaLongTube(benchmark::State& state) {
    Run(state, ColladaRigs::LongTube());
}
void BM_ColladaPolygonRig(benchmark::State& state) {
    Run(state, ColladaRigs::PolygonRig());
}
void BM_ColladaSharedRig(benchmark::State& state) {
    Run(state, ColladaRigs::SharedRig());
}

#ifdef VORLIX_BENCH_OPENCOLLADA
// Our import and the peer's load of the same file, in turn every round; the
// benchmark's time is ours.
template <typename Kind>
void VsOpenCollada(benchmark::State& state, const Kind& kind) {
    const auto& file = Files().Get(kind, static_cast<int>(state.range(0)));
    std::vector<double> ours, peer;
    unsigned faces = 0, channels = 0;
    size_t peerFaces = 0, peerCurves = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            ColladaPeer::Writer writer;
            if (!ColladaPeer::Load(file.first, writer)) {
                state.SkipWithError("OpenCOLLADA failed");
                return;
            }
            peerFaces = writer.Faces();
            peerCurves = writer.animations.size();
            benchmark::DoNotOptimize(writer.meshes.data());
        }
        peer.push_back(BenchRounds::Seconds(start));

        start = std::chrono::steady_clock::now();
        if (!Import(state, file.first, faces, &channels)) return;
        const double ourTime = BenchRounds::Seconds(start);
        ours.push_back(ourTime);
        state.SetIterationTime(ourTime);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.second));
    state.counters["file_MB"] = static_cast<double>(file.second) / (1024.0 * 1024.0);
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["peer_faces"] = static_cast<double>(peerFaces);
    state.counters["channels"] = static_cast<double>(channels);
    state.counters["peer_curves"] = static_cast<double>(peerCurves);
    BenchRounds::Report(state, ours, peer, "opencollada");
}

void BM_ColladaPolygonsVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, Shape::Polygons);
}
void BM_ColladaTriFansVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, Shape::TriFans);
}
void BM_ColladaSkinnedVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, Shape::Skinned);
}
void BM_ColladaSkinByIdVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, Shape::SkinById);
}
void BM_ColladaSkinBySidVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, Shape::SkinBySid);
}
void BM_ColladaTubeVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, Shape::Tube);
}
void BM_ColladaInstancedSkinVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, Shape::InstancedSkin);
}
void BM_ColladaMatrixRigVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, ColladaRigs::MatrixRig());
}
void BM_ColladaStepRigVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, ColladaRigs::StepRig());
}
void BM_ColladaIdRigVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, ColladaRigs::IdRig());
}
void BM_ColladaInstancedRigVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, ColladaRigs::InstancedRig());
}
void BM_ColladaLongTubeVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, ColladaRigs::LongTube());
}
void BM_ColladaPolygonRigVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, ColladaRigs::PolygonRig());
}
void BM_ColladaSharedRigVsOpenCollada(benchmark::State& state) {
    VsOpenCollada(state, ColladaRigs::SharedRig());
}
#endif

// Many <p>: 10^3 to 10^5 elements (60,000 three-corner <p> with their grid make 4.6 MB).
BENCHMARK(BM_ColladaPolygons)->Arg(1000)->Arg(10000)->Arg(60000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaTriFans)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// 100^2 cells make about 1.3 MB, 300^2 about 12 MB.
BENCHMARK(BM_ColladaTriangles)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSkinned)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
// 50^2 cells with their animation make about 0.9 MB, 100^2 about 1.9 MB.
BENCHMARK(BM_ColladaAnimated)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
// Skinned documents of 3-8 ms: grids of SIDE^2 cells, a tube of RINGS rings.
BENCHMARK(BM_ColladaSkinById)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSkinBySid)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaTube)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaInstancedSkin)->Arg(100)->Unit(benchmark::kMillisecond);
// Rigs as exporters write them, 3-8 ms: tubes of RINGS rings.
BENCHMARK(BM_ColladaMatrixRig)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaStepRig)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaIdRig)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaInstancedRig)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaLongTube)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaPolygonRig)->Arg(240)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSharedRig)->Arg(150)->Unit(benchmark::kMillisecond);
#ifdef VORLIX_BENCH_OPENCOLLADA
BENCHMARK(BM_ColladaPolygonsVsOpenCollada)->Arg(20000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaTriFansVsOpenCollada)->Arg(10000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSkinnedVsOpenCollada)->Arg(100)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSkinByIdVsOpenCollada)->Arg(100)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSkinBySidVsOpenCollada)->Arg(100)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaTubeVsOpenCollada)->Arg(500)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaInstancedSkinVsOpenCollada)
    ->Arg(100)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaMatrixRigVsOpenCollada)->Arg(300)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaStepRigVsOpenCollada)->Arg(120)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaIdRigVsOpenCollada)->Arg(300)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaInstancedRigVsOpenCollada)->Arg(300)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaLongTubeVsOpenCollada)->Arg(250)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaPolygonRigVsOpenCollada)->Arg(240)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColladaSharedRigVsOpenCollada)->Arg(150)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();

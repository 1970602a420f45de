// Vertex joining on generated verbose meshes: a triangulated grid with one
// vertex per face corner (in face order and shuffled), and the worst cases of
// one point shared by every vertex, alike or all different. The step alone,
// the whole post-processing run a user asks for with the join flag
// (Importer::ApplyPostProcessing), and an OBJ triangle soup read through
// Importer::ReadFile with and without the flag.
#include "postprocess/JoinVerticesProcess.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/SharedPostProcessInfo.h"
#include "core/ImporterState.h"
#include "postprocess/ComputeSpatialSortProcess.h"

#include "PeerRounds.h"

#include <benchmark/benchmark.h>

#ifdef VORLIX_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using BenchRounds::Seconds;

enum class Kind { Grid, ShuffledGrid, OnePoint, OnePointAllDifferent };

/** Corner data of a verbose triangle mesh: positions, normals, uvs. */
struct Source {
    std::vector<vxVector3D> positions, normals, uvs;
};

// A grid of about n / 6 quads, two triangles each, every corner its own
// vertex; the normal bends with the position, as on a curved surface.
Source MakeGrid(size_t n, bool shuffled) {
    const size_t quads = std::max<size_t>(1, n / 6);
    const size_t w = static_cast<size_t>(std::sqrt(double(quads)));
    const size_t h = (quads + w - 1) / w;
    std::vector<size_t> order(w * h);
    for (size_t q = 0; q < order.size(); ++q) order[q] = q;
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    Source s;
    auto corner = [&](size_t x, size_t y) {
        const float fx = float(x) / float(w), fy = float(y) / float(h);
        s.positions.emplace_back(fx * 10.f, fy * 10.f, std::sin(fx * 6.f) * std::cos(fy * 6.f));
        vxVector3D nrm(std::cos(fx * 6.f), std::sin(fy * 6.f), 1.f);
        s.normals.push_back(nrm.Normalize());
        s.uvs.emplace_back(fx, fy, 0.f);
    };
    for (size_t q : order) {
        if (s.positions.size() + 6 > n) break;
        const size_t x = q % w, y = q / w;
        corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
        corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
    }
    return s;
}

Source MakeOnePoint(size_t n, bool allDifferent) {
    Source s;
    n -= n % 3;
    s.positions.assign(n, vxVector3D(1.f, 2.f, 3.f));
    s.uvs.assign(n, vxVector3D(0.5f, 0.5f, 0.f));
    s.normals.resize(n, vxVector3D(0.f, 0.f, 1.f));
    if (allDifferent) {
        for (size_t v = 0; v < n; ++v) s.normals[v] = vxVector3D(float(v) * 1e-3f, 0.f, 1.f);
    }
    return s;
}

const Source& GetSource(Kind kind, size_t n) {
    static std::map<std::pair<int, size_t>, Source> cache;
    Source& s = cache[{int(kind), n}];
    if (s.positions.empty()) {
        switch (kind) {
        case Kind::Grid: s = MakeGrid(n, false); break;
        case Kind::ShuffledGrid: s = MakeGrid(n, true); break;
        case Kind::OnePoint: s = MakeOnePoint(n, false); break;
        case Kind::OnePointAllDifferent: s = MakeOnePoint(n, true); break;
        }
    }
    return s;
}

std::unique_ptr<vxMesh> MakeMesh(const Source& s) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    const unsigned int n = static_cast<unsigned int>(s.positions.size());
    mesh->mNumVertices = n;
    mesh->mVertices = new vxVector3D[n];
    mesh->mNormals = new vxVector3D[n];
    mesh->mTextureCoords[0] = new vxVector3D[n];
    mesh->mNumUVComponents[0] = 2;
    std::copy(s.positions.begin(), s.positions.end(), mesh->mVertices);
    std::copy(s.normals.begin(), s.normals.end(), mesh->mNormals);
    std::copy(s.uvs.begin(), s.uvs.end(), mesh->mTextureCoords[0]);
    mesh->mNumFaces = n / 3;
    mesh->mFaces = new vxFace[n / 3];
    for (unsigned int f = 0; f < n / 3; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices = new unsigned int[3]{3 * f, 3 * f + 1, 3 * f + 2};
    }
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    return mesh;
}

// Times the step on a fresh copy of the mesh per iteration. With a cache the
// sort is built beforehand (as the pipeline's cache step does) and not timed.
void Run(benchmark::State& state, Kind kind, bool cachedSort) {
    const size_t n = static_cast<size_t>(state.range(0));
    const Source& source = GetSource(kind, n);
    const size_t vertices = source.positions.size();
    unsigned int out = 0;
    std::unique_ptr<vxScene> scene;
    std::unique_ptr<SharedPostProcessInfo> store;
    for (auto _ : state) {
        state.PauseTiming();
        // Freeing the previous scene and making the next one are not timed.
        store.reset(new SharedPostProcessInfo());
        scene.reset(new vxScene());
        scene->mNumMeshes = 1;
        scene->mMeshes = new vxMesh*[1];
        scene->mMeshes[0] = MakeMesh(source).release();
        JoinVerticesProcess step;
        if (cachedSort) {
            ComputeSpatialSortProcess compute;
            compute.SetSharedData(store.get());
            compute.Execute(scene.get());
            step.SetSharedData(store.get());
        }
        state.ResumeTiming();

        out = step.ProcessMesh(scene->mMeshes[0], 0);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(vertices));
    state.SetComplexityN(static_cast<int64_t>(vertices));
    state.counters["out"] = double(out);
    // Timed (CPU) time per vertex.
    state.counters["per_vertex"] = benchmark::Counter(
        double(vertices), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_JoinGrid(benchmark::State& state) { Run(state, Kind::Grid, false); }
void BM_JoinGridCachedSort(benchmark::State& state) { Run(state, Kind::Grid, true); }
void BM_JoinShuffledGrid(benchmark::State& state) { Run(state, Kind::ShuffledGrid, false); }
void BM_JoinOnePoint(benchmark::State& state) { Run(state, Kind::OnePoint, false); }
void BM_JoinOnePointAllDifferent(benchmark::State& state) { Run(state, Kind::OnePointAllDifferent, false); }

double Fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// With --benchmark_repetitions, "_min" gives the run least disturbed by
// other work on the machine.
#define JOIN_SIZES                                                                                          \
    Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN) \
        ->ComputeStatistics("min", Fastest)

BENCHMARK(BM_JoinGrid)->JOIN_SIZES;
BENCHMARK(BM_JoinGridCachedSort)->JOIN_SIZES;
BENCHMARK(BM_JoinShuffledGrid)->JOIN_SIZES;
BENCHMARK(BM_JoinOnePoint)->JOIN_SIZES;
BENCHMARK(BM_JoinOnePointAllDifferent)->JOIN_SIZES;

/** Replaces the importer's scene by one holding a mesh of the source, as a
 *  reader would leave it for the post-processing run. */
void GiveScene(Importer& importer, const Source& source) {
    importer.FreeScene();
    vxScene* scene = new vxScene();
    scene->mNumMeshes = 1;
    scene->mMeshes = new vxMesh*[1];
    scene->mMeshes[0] = MakeMesh(source).release();
    importer.Pimpl()->mScene = scene;
}

// The whole post-processing run of the join flag on the importer's scene:
// every step the flag makes active, as ReadFile runs them after a reader.
void BM_JoinApplyPostProcessing(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const Source& source = GetSource(Kind::ShuffledGrid, n);
    Importer importer;
    unsigned int out = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GiveScene(importer, source);
        state.ResumeTiming();

        const vxScene* done = importer.ApplyPostProcessing(vxProcess_JoinVertices);
        if (!done) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        out = done->mMeshes[0]->mNumVertices;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.positions.size()));
    state.counters["out"] = double(out);
}
BENCHMARK(BM_JoinApplyPostProcessing)->JOIN_SIZES;


#ifdef VORLIX_BENCH_MESHOPT
/** The peer's work for the same result: a remap table of the interleaved
 *  corner vertices, then the new vertex buffer and index buffer. */
struct PeerVertex {
    vxVector3D position, normal, uv;
};

std::vector<PeerVertex> Interleave(const Source& source) {
    std::vector<PeerVertex> out(source.positions.size());
    for (size_t v = 0; v < out.size(); ++v) out[v] = PeerVertex{source.positions[v], source.normals[v], source.uvs[v]};
    return out;
}


// Both joins on the same soup in every iteration, the step timed as the
// benchmark's time; "peer_ratio" is the step's total time over the peer's.
void BM_JoinGridVsPeer(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const Source& source = GetSource(Kind::ShuffledGrid, n);
    const size_t vertices = source.positions.size();
    const std::vector<PeerVertex> interleaved = Interleave(source);
    std::vector<unsigned int> remap(vertices), indices(vertices), peerIndices(vertices);
    std::vector<PeerVertex> peerVertices(vertices);
    double ours = 0, peer = 0;
    size_t peerOut = 0;
    unsigned int out = 0;
    for (auto _ : state) {
        std::unique_ptr<vxMesh> mesh = MakeMesh(source);
        for (size_t i = 0; i < vertices; ++i) indices[i] = static_cast<unsigned int>(i);

        auto start = std::chrono::steady_clock::now();
        const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, vertices, interleaved.data(),
                                                          vertices, sizeof(PeerVertex));
        meshopt_remapVertexBuffer(peerVertices.data(), interleaved.data(), vertices, sizeof(PeerVertex),
                                  remap.data());
        meshopt_remapIndexBuffer(peerIndices.data(), indices.data(), vertices, remap.data());
        const double peerTime = Seconds(start);
        benchmark::DoNotOptimize(peerIndices.data());
        peerOut = unique;

        start = std::chrono::steady_clock::now();
        JoinVerticesProcess step;
        out = step.ProcessMesh(mesh.get(), 0);
        const double ourTime = Seconds(start);
        benchmark::DoNotOptimize(out);

        ours += ourTime;
        peer += peerTime;
        state.SetIterationTime(ourTime);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(vertices));
    state.counters["out"] = double(out);
    state.counters["peer_out"] = double(peerOut);
    state.counters["peer_ratio"] = peer > 0 ? ours / peer : 0.0;
    state.counters["peer_per_vertex_ns"] = 1e9 * peer / double(state.iterations()) / double(vertices);
}
BENCHMARK(BM_JoinGridVsPeer)
    ->Arg(300000)->Arg(3000000)->Arg(30000000)->UseManualTime()->Unit(benchmark::kMillisecond);

/** The peer's join of a vertex array (the buffers kept between calls):
 *  remap table, vertex buffer and index buffer. */
template <class V>
struct PeerJoin {
    std::vector<unsigned int> remap, indices, outIndices;
    std::vector<V> outVertices;
    size_t unique = 0;

    double Run(const std::vector<V>& vertices) {
        const size_t n = vertices.size();
        if (indices.size() != n) {
            indices.resize(n);
            for (size_t i = 0; i < n; ++i) indices[i] = static_cast<unsigned int>(i);
            remap.resize(n);
            outIndices.resize(n);
            outVertices.resize(n);
        }
        const auto start = std::chrono::steady_clock::now();
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, n, vertices.data(), n, sizeof(V));
        meshopt_remapVertexBuffer(outVertices.data(), vertices.data(), n, sizeof(V), remap.data());
        meshopt_remapIndexBuffer(outIndices.data(), indices.data(), n, remap.data());
        const double t = Seconds(start);
        benchmark::DoNotOptimize(outIndices.data());
        return t;
    }
};

// The post-processing run of the join flag on the importer's scene next to
// the peer's join of the same vertices, in turn every round; the
// benchmark's time is ours, meshopt_ratio the median of ours over the peer's.
void BM_JoinApplyPostProcessingVsPeer(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const Source& source = GetSource(Kind::ShuffledGrid, n);
    const std::vector<PeerVertex> interleaved = Interleave(source);
    Importer importer;
    PeerJoin<PeerVertex> peer;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        GiveScene(importer, source);
        theirs.push_back(peer.Run(interleaved));
        const auto start = std::chrono::steady_clock::now();
        const vxScene* done = importer.ApplyPostProcessing(vxProcess_JoinVertices);
        const double t = Seconds(start);
        if (!done) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        ours.push_back(t);
        state.SetIterationTime(t);
    }
    BenchRounds::Report(state, ours, theirs, "meshopt");
    state.counters["peer_out"] = double(peer.unique);
}
BENCHMARK(BM_JoinApplyPostProcessingVsPeer)
    ->Arg(300000)->Arg(3000000)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif

// About `triangles` triangles of a height-field grid as a soup: every
// corner its own "v" line, in face order, as soup exporters write them.
std::string ObjSoup(size_t triangles) {
    const size_t quads = std::max<size_t>(1, triangles / 2);
    const size_t w = static_cast<size_t>(std::sqrt(double(quads)));
    const size_t h = (quads + w - 1) / w;
    std::string vertices, faces;
    vertices.reserve(triangles * 3 * 32);
    faces.reserve(triangles * 24);
    char line[96];
    size_t next = 1;
    auto corner = [&](size_t x, size_t y) {
        const double fx = double(x) / double(w), fy = double(y) / double(h);
        const int len = std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", fx * 10.0, fy * 10.0,
                                      std::sin(fx * 6.0) * std::cos(fy * 6.0));
        vertices.append(line, static_cast<size_t>(len));
    };
    auto face = [&]() {
        const int len = std::snprintf(line, sizeof line, "f %zu %zu %zu\n", next, next + 1, next + 2);
        faces.append(line, static_cast<size_t>(len));
        next += 3;
    };
    for (size_t q = 0; q < w * h && 2 * q < triangles; ++q) {
        const size_t x = q % w, y = q / w;
        corner(x, y), corner(x + 1, y), corner(x + 1, y + 1), face();
        corner(x, y), corner(x + 1, y + 1), corner(x, y + 1), face();
    }
    return vertices + faces;
}

// An OBJ soup read through Importer::ReadFile without flags, with the join
// flag, and without flags followed by ApplyPostProcessing of the join flag,
// every round; the benchmark's time is ReadFile with the flag. Where the
// peer is installed it joins the positions the reader gives in each round:
// apply_ratio is the median post-processing run over the peer's median,
// importer_ratio the median over the rounds of ReadFile with the flag less
// ReadFile without it, over the peer's median.
void BM_JoinObjSoup(benchmark::State& state) {
    const size_t triangles = static_cast<size_t>(state.range(0));
    static std::map<size_t, BenchRounds::DiskFile> files;
    BenchRounds::DiskFile& file = files[triangles];
    if (file.path.empty()) file.Write("soup" + std::to_string(triangles) + ".obj", ObjSoup(triangles));

    Importer importer;
    std::vector<vxVector3D> positions;
    std::vector<double> read, readJoin, added, apply;
#ifdef VORLIX_BENCH_MESHOPT
    PeerJoin<vxVector3D> peer;
    std::vector<double> theirs;
#endif
    unsigned int out = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const vxScene* scene = importer.ReadFile(file.path, 0);
        read.push_back(Seconds(start));
        if (!scene || scene->mNumMeshes != 1) {
            state.SkipWithError(scene ? "expected one mesh" : importer.GetErrorString());
            return;
        }
        const vxMesh* mesh = scene->mMeshes[0];
        positions.assign(mesh->mVertices, mesh->mVertices + mesh->mNumVertices);
        start = std::chrono::steady_clock::now();
        scene = importer.ApplyPostProcessing(vxProcess_JoinVertices);
        apply.push_back(Seconds(start));
        importer.FreeScene();
#ifdef VORLIX_BENCH_MESHOPT
        theirs.push_back(peer.Run(positions));
#endif

        start = std::chrono::steady_clock::now();
        scene = importer.ReadFile(file.path, vxProcess_JoinVertices);
        const double t = Seconds(start);
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        out = scene->mMeshes[0]->mNumVertices;
        importer.FreeScene();
        readJoin.push_back(t);
        added.push_back(t - read.back());
        state.SetIterationTime(t);
    }
    using BenchRounds::Median;
    state.counters["file_MB"] = double(file.bytes) / 1e6;
    state.counters["vertices"] = double(positions.size());
    state.counters["out"] = double(out);
    state.counters["read_ms"] = 1e3 * Median(read);
    state.counters["read_join_ms"] = 1e3 * Median(readJoin);
    state.counters["apply_ms"] = 1e3 * Median(apply);
#ifdef VORLIX_BENCH_MESHOPT
    const double peerMedian = Median(theirs);
    state.counters["peer_out"] = double(peer.unique);
    state.counters["meshopt_ms"] = 1e3 * peerMedian;
    state.counters["apply_ratio"] = peerMedian > 0 ? Median(apply) / peerMedian : 0.0;
    state.counters["importer_ratio"] = peerMedian > 0 ? Median(added) / peerMedian : 0.0;
#endif
}
BENCHMARK(BM_JoinObjSoup)->Arg(1000000)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Vertex joining on generated verbose meshes: a triangulated grid with one
// vertex per face corner (in face order and shuffled), and the worst cases of
// one point shared by every vertex, alike or all different.
#include "postprocess/JoinVerticesProcess.h"

#include <vorlix/scene.h>

#include "common/SharedPostProcessInfo.h"
#include "postprocess/ComputeSpatialSortProcess.h"

#include <benchmark/benchmark.h>

#ifdef VORLIX_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Vorlix;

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


#ifdef VORLIX_BENCH_MESHOPT
/** The peer's work for the same result: a remap table of the interleaved
 *  corner vertices, then the new vertex buffer and index buffer. */
struct PeerVertex {
    vxVector3D position, normal, uv;
};

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Both joins on the same soup in every iteration, the step timed as the
// benchmark's time; "peer_ratio" is the step's total time over the peer's.
void BM_JoinGridVsPeer(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const Source& source = GetSource(Kind::ShuffledGrid, n);
    const size_t vertices = source.positions.size();
    std::vector<PeerVertex> interleaved(vertices);
    for (size_t v = 0; v < vertices; ++v)
        interleaved[v] = PeerVertex{source.positions[v], source.normals[v], source.uvs[v]};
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
#endif

} // namespace

BENCHMARK_MAIN();

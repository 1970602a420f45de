// Smooth vertex normals on verbose UV spheres of about 1e5, 1e6 and 4e6
// vertices: the whole step (face normals, building its neighbour search, one
// search per vertex group), in the default averaging mode and in angle mode.
#include "postprocess/GenVertexNormalsProcess.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/mesh.h>

#include <benchmark/benchmark.h>

#ifdef VORLIX_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// A verbose UV sphere with about n vertices (6 per quad of the grid).
std::unique_ptr<vxMesh> MakeSphere(size_t n) {
    // Six vertices per quad and half as many rings as segments give 6 * (segments / 2) * segments
    // = 3 * segments^2 vertices, hence the square root of n / 3. Rounding down lands slightly
    // below n: 100000 gives 182 segments, 91 rings and 99372 vertices.
    const unsigned int segments = static_cast<unsigned int>(std::sqrt(n / 3.0));
    const unsigned int rings = segments / 2;
    const float pi = 3.14159265f;
    std::vector<vxVector3D> grid;
    grid.reserve(size_t(rings + 1) * (segments + 1));
    for (unsigned int r = 0; r <= rings; ++r) {
        const float theta = pi * r / rings;
        for (unsigned int s = 0; s <= segments; ++s) {
            // The modulo gives the last column the angle of the first, exactly 0, so both sides of
            // the seam get bit-identical positions. Computing the sine of 2 * pi would leave a
            // rounding difference, and an exact position match would split the seam.
            const float phi = 2.f * pi * (s % segments) / segments;
            grid.emplace_back(10.f * std::sin(theta) * std::cos(phi), 10.f * std::sin(theta) * std::sin(phi),
                              10.f * std::cos(theta));
        }
    }

    std::unique_ptr<vxMesh> mesh(new vxMesh());
    const unsigned int numFaces = 2 * rings * segments;
    mesh->mNumVertices = 3 * numFaces;
    mesh->mNumFaces = numFaces;
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    mesh->mFaces = new vxFace[numFaces];
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    unsigned int f = 0, v = 0;
    // Every corner gets a new vertex, so indices simply run 0, 1, 2, ... and no two faces share
    // one. Neighbouring faces are related only by equal positions, which is what the normal
    // generation has to find.
    auto add = [&](unsigned int a, unsigned int b, unsigned int c) {
        vxFace& face = mesh->mFaces[f++];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        for (unsigned int k = 0; k < 3; ++k) {
            face.mIndices[k] = v;
            mesh->mVertices[v++] = grid[k == 0 ? a : (k == 1 ? b : c)];
        }
    };
    // Rows are one longer than the segment count because the grid stores the seam column twice.
    const unsigned int row = segments + 1;
    for (unsigned int r = 0; r < rings; ++r) {
        for (unsigned int s = 0; s < segments; ++s) {
            // With 182 segments the first quad is a = 0, b = 1, c = 183, d = 184. Both triangles
            // wind so that their normals point outward. In the first ring a and b coincide at the
            // pole, so the first triangle there has no area.
            const unsigned int a = r * row + s, b = a + 1, c = a + row, d = c + 1;
            add(a, c, b);
            add(b, c, d);
        }
    }
    return mesh;
}

// Builds each sphere once per requested size and keeps it until the process ends. The mesh is
// shared and mutable: benchmarks using the same size see the normals an earlier one left behind.
vxMesh& Sphere(size_t n) {
    static std::map<size_t, std::unique_ptr<vxMesh>> cache;
    std::unique_ptr<vxMesh>& mesh = cache[n];
    if (!mesh) mesh = MakeSphere(n);
    return *mesh;
}

void Run(benchmark::State& state, float degrees) {
    vxMesh& mesh = Sphere(static_cast<size_t>(state.range(0)));
    Vorlix::GenVertexNormalsProcess step;
    Vorlix::Importer importer;
    // The step takes its angle limit from the importer's properties, so this must precede
    // SetupProperties.
    importer.SetPropertyFloat(VX_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, degrees);
    step.SetupProperties(&importer);
    for (auto _ : state) {
        state.PauseTiming();
        // Drops the normals of the previous iteration, or of another benchmark on the same cached
        // sphere, so that each pass starts without any. The pause keeps this release out of the
        // measurement.
        delete[] mesh.mNormals;
        mesh.mNormals = nullptr;
        state.ResumeTiming();
        benchmark::DoNotOptimize(step.GenMeshVertexNormals(&mesh, 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mesh.mNumVertices);
    state.counters["vertices"] = mesh.mNumVertices;
    // time divided by (vertices / 1e9): nanoseconds per vertex
    state.counters["ns_per_vertex"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * mesh.mNumVertices * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_VertexNormalsAveraging(benchmark::State& state) {
    Run(state, 175.f);
}

void BM_VertexNormalsAngle60(benchmark::State& state) {
    Run(state, 60.f);
}

#ifdef VORLIX_BENCH_MESHOPT
double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The reference: the peer's remap of coincident positions, face normals
// accumulated per remapped vertex, normalised and written back per corner.
void Reference(const vxMesh& mesh, std::vector<unsigned int>& remap, std::vector<vxVector3D>& sums,
               vxVector3D* out) {
    const size_t n = mesh.mNumVertices;
    // Without an index buffer, each vertex is its own index. Vertices with byte-identical
    // positions receive the same number, from 0 to unique - 1.
    const size_t unique = meshopt_generateVertexRemap(remap.data(), nullptr, n, mesh.mVertices, n, sizeof(vxVector3D));
    // Clears the sums of the previous call while reusing their storage.
    sums.assign(unique, vxVector3D());
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const unsigned int* idx = mesh.mFaces[f].mIndices;
        const vxVector3D &a = mesh.mVertices[idx[0]], &b = mesh.mVertices[idx[1]], &c = mesh.mVertices[idx[2]];
        // Left unnormalised, the cross product is twice the triangle's area long, so larger faces
        // weigh more in the sum.
        const vxVector3D normal = (b - a) ^ (c - a);
        for (unsigned int k = 0; k < 3; ++k) sums[remap[idx[k]]] += normal;
    }
    for (size_t v = 0; v < n; ++v) {
        const vxVector3D& s = sums[remap[v]];
        const float length = s.Length();
        // A zero sum stays zero instead of being divided into NaNs.
        out[v] = length > 0.f ? s / length : s;
    }
}

// Soups of 1e5, 1e6 and 1e7 triangles, both in every iteration; the step's
// time is the benchmark's time and "peer_ratio" its total over the
// reference's.
void BM_VertexNormalsVsReference(benchmark::State& state) {
    vxMesh& mesh = Sphere(static_cast<size_t>(state.range(0)));
    // SetupProperties is not called here, so the step runs with the settings from its constructor.
    Vorlix::GenVertexNormalsProcess step;
    // Allocated before the loop, so the reference's time excludes these two buffers.
    std::vector<unsigned int> remap(mesh.mNumVertices);
    std::vector<vxVector3D> sums, reference(mesh.mNumVertices);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        delete[] mesh.mNormals;
        mesh.mNormals = nullptr;
        auto start = std::chrono::steady_clock::now();
        Reference(mesh, remap, sums, reference.data());
        const double peerTime = Seconds(start);
        benchmark::DoNotOptimize(reference.data());

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(step.GenMeshVertexNormals(&mesh, 0));
        const double ourTime = Seconds(start);
        ours += ourTime;
        peer += peerTime;
        // Only the step's time is reported; the reference pass and the release of old normals stay
        // out. This relies on UseManualTime at registration.
        state.SetIterationTime(ourTime);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * mesh.mNumVertices);
    state.counters["vertices"] = mesh.mNumVertices;
    // Below 1 the step was faster than the reference: 0.3 s against 0.2 s gives 1.5.
    state.counters["peer_ratio"] = peer > 0 ? ours / peer : 0.0;
    state.counters["peer_ns_per_vertex"] = 1e9 * peer / double(state.iterations()) / double(mesh.mNumVertices);
}
#endif

} // namespace

BENCHMARK(BM_VertexNormalsAveraging)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexNormalsAngle60)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond);

#ifdef VORLIX_BENCH_MESHOPT
// Arguments count vertices, three per triangle, so 300000 requests about 1e5 triangles.
BENCHMARK(BM_VertexNormalsVsReference)
    ->Arg(300000)->Arg(3000000)->Arg(30000000)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();

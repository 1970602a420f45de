// Smooth vertex normals on verbose UV spheres of about 1e5, 1e6 and 4e6
// vertices: the whole step (face normals, building its neighbour search, one
// search per vertex group), in the default averaging mode and in angle mode.
#include "postprocess/GenVertexNormalsProcess.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/mesh.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

// A verbose UV sphere with about n vertices (6 per quad of the grid).
std::unique_ptr<vxMesh> MakeSphere(size_t n) {
    const unsigned int segments = static_cast<unsigned int>(std::sqrt(n / 3.0));
    const unsigned int rings = segments / 2;
    const float pi = 3.14159265f;
    std::vector<vxVector3D> grid;
    grid.reserve(size_t(rings + 1) * (segments + 1));
    for (unsigned int r = 0; r <= rings; ++r) {
        const float theta = pi * r / rings;
        for (unsigned int s = 0; s <= segments; ++s) {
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
    auto add = [&](unsigned int a, unsigned int b, unsigned int c) {
        vxFace& face = mesh->mFaces[f++];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        for (unsigned int k = 0; k < 3; ++k) {
            face.mIndices[k] = v;
            mesh->mVertices[v++] = grid[k == 0 ? a : (k == 1 ? b : c)];
        }
    };
    const unsigned int row = segments + 1;
    for (unsigned int r = 0; r < rings; ++r) {
        for (unsigned int s = 0; s < segments; ++s) {
            const unsigned int a = r * row + s, b = a + 1, c = a + row, d = c + 1;
            add(a, c, b);
            add(b, c, d);
        }
    }
    return mesh;
}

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
    importer.SetPropertyFloat(VX_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, degrees);
    step.SetupProperties(&importer);
    for (auto _ : state) {
        state.PauseTiming();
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

} // namespace

BENCHMARK(BM_VertexNormalsAveraging)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexNormalsAngle60)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

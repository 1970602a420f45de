// Triangulation throughput: a million quads over a shared vertex grid, and a
// million faces mixing triangles, quads and small convex and concave polygons.
// Two floors put the numbers in scale: the allocations that any triangulation
// into owned index arrays must make (one array per added triangle and the new
// face array), and one plain pass reading the input and writing the output.
#include "postprocess/TriangulateProcess.h"

#include <vorlix/mesh.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Vorlix;

constexpr unsigned int kGrid = 1000; // kGrid^2 quads

/** A grid of (kGrid + 1)^2 vertices, slightly jittered in z. */
void FillGridVertices(vxMesh* mesh) {
    const unsigned int side = kGrid + 1;
    mesh->mNumVertices = side * side;
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    for (unsigned int y = 0; y < side; ++y) {
        for (unsigned int x = 0; x < side; ++x) {
            mesh->mVertices[y * side + x] = vxVector3D(float(x), float(y), 0.01f * float((x * 7 + y * 13) % 5));
        }
    }
}

std::unique_ptr<vxMesh> MakeQuadMesh() {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    FillGridVertices(mesh.get());
    const unsigned int side = kGrid + 1;
    mesh->mNumFaces = kGrid * kGrid;
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    for (unsigned int y = 0; y < kGrid; ++y) {
        for (unsigned int x = 0; x < kGrid; ++x) {
            vxFace& f = mesh->mFaces[y * kGrid + x];
            const unsigned int v = y * side + x;
            f.mNumIndices = 4;
            f.mIndices = new unsigned int[4]{v, v + 1, v + 1 + side, v + side};
        }
    }
    mesh->mPrimitiveTypes = vxPrimitiveType_POLYGON;
    return mesh;
}

/** 10^6 faces, each over vertices of its own: 25% triangles, 55% quads (one
 *  in five concave), 12% pentagons, 5% hexagons, 3% concave octagons. */
std::unique_ptr<vxMesh> MakeMixedMesh() {
    const unsigned int numFaces = kGrid * kGrid;
    std::mt19937 rng(42);
    std::vector<unsigned int> sizes(numFaces);
    size_t corners = 0;
    for (unsigned int& n : sizes) {
        const unsigned int r = rng() % 100;
        n = r < 25 ? 3 : r < 80 ? 4 : r < 92 ? 5 : r < 97 ? 6 : 8;
        corners += n;
    }
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumVertices = static_cast<unsigned int>(corners);
    mesh->mVertices = new vxVector3D[corners];
    mesh->mNumFaces = numFaces;
    mesh->mFaces = new vxFace[numFaces];
    unsigned int next = 0;
    for (unsigned int f = 0; f < numFaces; ++f) {
        const unsigned int n = sizes[f];
        const float cx = float(f % 1000) * 3.f, cy = float(f / 1000) * 3.f;
        const bool concave = (n == 4 && f % 5 == 0) || n == 8;
        vxFace& face = mesh->mFaces[f];
        face.mNumIndices = n;
        face.mIndices = new unsigned int[n];
        for (unsigned int k = 0; k < n; ++k) {
            const float a = 6.2831853f * float(k) / float(n);
            const float r = (concave && (k & 1)) ? 0.35f : 1.f;
            mesh->mVertices[next] = vxVector3D(cx + r * std::cos(a), cy + r * std::sin(a), 0.f);
            face.mIndices[k] = next++;
        }
    }
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON;
    return mesh;
}

template <std::unique_ptr<vxMesh> (*Make)()>
void BM_Triangulate(benchmark::State& state) {
    TriangulateProcess step;
    size_t outFaces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<vxMesh> mesh = Make();
        state.ResumeTiming();
        step.TriangulateMesh(mesh.get());
        benchmark::DoNotOptimize(mesh->mFaces);
        state.PauseTiming();
        outFaces = mesh->mNumFaces;
        mesh.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGrid * kGrid);
    state.counters["triangles"] = double(outFaces);
}

/** Allocation floor for the quad mesh: the new face array and one three-index
 *  array per quad, pointers moved over, the old face array freed. */
void BM_QuadAllocationFloor(benchmark::State& state) {
    const unsigned int numFaces = kGrid * kGrid;
    for (auto _ : state) {
        state.PauseTiming();
        vxFace* in = new vxFace[numFaces];
        for (unsigned int f = 0; f < numFaces; ++f) {
            in[f].mNumIndices = 4;
            in[f].mIndices = new unsigned int[4]{f, f + 1, f + 2, f + 3};
        }
        state.ResumeTiming();
        vxFace* out = new vxFace[2 * size_t(numFaces)];
        for (unsigned int f = 0; f < numFaces; ++f) {
            unsigned int* idx = in[f].mIndices;
            out[2 * f].mNumIndices = 3;
            out[2 * f].mIndices = idx;
            in[f].mIndices = nullptr;
            out[2 * f + 1].mNumIndices = 3;
            out[2 * f + 1].mIndices = new unsigned int[3]{idx[0], idx[2], idx[3]};
        }
        delete[] in;
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        delete[] out;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * numFaces);
}

/** Memory floor for the quad mesh: read every quad's indices and corner
 *  positions and write six indices per quad into flat arrays. */
void BM_QuadMemoryFloor(benchmark::State& state) {
    std::unique_ptr<vxMesh> mesh = MakeQuadMesh();
    const unsigned int numFaces = mesh->mNumFaces;
    std::vector<unsigned int> flatIn(4 * size_t(numFaces));
    for (unsigned int f = 0; f < numFaces; ++f) std::memcpy(&flatIn[4 * size_t(f)], mesh->mFaces[f].mIndices, 16);
    std::vector<unsigned int> flatOut(6 * size_t(numFaces));
    const vxVector3D* v = mesh->mVertices;
    for (auto _ : state) {
        unsigned int* o = flatOut.data();
        const unsigned int* q = flatIn.data();
        for (unsigned int f = 0; f < numFaces; ++f, q += 4, o += 6) {
            // The corner positions are read as a quad split would read them.
            const bool keep = v[q[0]].z + v[q[1]].z <= v[q[2]].z + v[q[3]].z;
            o[0] = q[0];
            o[1] = q[1];
            o[2] = q[2];
            o[3] = keep ? q[0] : q[1];
            o[4] = q[2];
            o[5] = q[3];
        }
        benchmark::DoNotOptimize(flatOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * numFaces);
}

BENCHMARK_TEMPLATE(BM_Triangulate, MakeQuadMesh)->Name("BM_TriangulateQuads")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Triangulate, MakeMixedMesh)->Name("BM_TriangulateMixed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadAllocationFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadMemoryFloor)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

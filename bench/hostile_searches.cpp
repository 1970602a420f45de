// Files shaped to make lookups and position searches expensive, each near
// 1 MB, imported from memory with the steps they aim at:
//  - Markers: a motion-capture file of 75,000 markers under one node (the
//    preprocessor looks up the node of every channel); MarkersJoined the
//    same with its marker mesh joined, where most bones lose their weights;
//  - Bones: an MD5 animation of 58,000 joints under one root (2 MB; the
//    same lookups);
//  - TextureBlocks: an LWO2 surface of 12,000 image blocks (a material of
//    many properties, each added by key);
//  - SortPlane: a binary STL of 60,000 distinct points in the plane that the
//    spatial sort projects to one spot, with one tiny coordinate that sends
//    vertex joining to its general search;
//  - FarCorners: a binary STL of 60,000 distinct points on a line, two
//    corners far off it and one tiny coordinate, joined;
//  - OnePoint: an OBJ of 105,000 corners at one point, smoothed and given
//    tangents;
//  - ShortNormals: an OBJ of 50,000 copies of a triangle whose corners'
//    normals are too short to join, given tangents unjoined;
//  - NormalsApart: the same with 6,000 unit normals far apart;
//  - FarLine: an OBJ of 28,000 points on a line and two far corners, whose
//    position epsilon takes in a fifth of the line, smoothed and given
//    tangents;
//  - FanPolygons: an OBJ of 64 polygons of 2,896 corners, a collinear run
//    and an apex, triangulated;
//  - FarPoint: an LWO2 object of 35,000 points, one at infinity, and a
//    triangle over each three, each in a smoothing group of its own;
//  - MarkersDeboned: a motion-capture file of 20,000 markers whose marker
//    mesh is split into a mesh per bone;
//  - SharedMesh: a Collada document of 3,000 nodes that each instance one
//    mesh of 12,000 triangles, pre-transformed (the import fails, past the
//    copies the step may make);
//  - BonesPerFace: an MD5 mesh of 36,000 triangles over vertices of eight
//    random joints of 5,000, split by bone count (fails likewise);
//  - CubeCorners: an OBJ of 160 faces of 3,000 corners over the eight corners
//    of a cube, triangulated;
//  - Instances: an OBJ of 34,000 objects of one triangle at as many places,
//    given the usual steps and searched for instances;
//  - ProjectedTextures: an NFF scene of 36,000 spheres of a material each,
//    with a projected texture, given the usual steps and UV coordinates;
//  - MaterialPerMesh: a Quick3D file of 18,000 textured meshes of a material
//    each, given the usual steps and UV transforms;
//  - CylinderBlocks: an LWO2 surface of 4,000 cylindrically projected image
//    blocks (a texture and a transform each), given the usual steps, UV
//    coordinates and UV transforms. (The usual steps: triangulation, vertex
//    joining, smooth normals, tangents, validation.)
//
// Counters: file_KB the file's size; from one extra, untimed import: peak_MB
// how far it raised the resident set, bound_MB the most an import of that
// size may take (256 MB and 64 times the file).
#include "support/HostileFiles.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include "ResidentMemory.h"

#include <malloc.h>

#include <cmath>

#include <string>

namespace {

using VorlixBench::StatusKb;

struct Shape {
    std::string file;
    const char* hint;
    unsigned int steps;
    bool fails = false; // the import is refused, by design
};

const Shape& Markers() {
    static const Shape s{VorlixTest::CsmWithMarkers(75000), "csm", 0};
    return s;
}
const Shape& MarkersJoined() {
    static const Shape s{VorlixTest::CsmWithMarkers(75000), "csm", vxProcess_JoinVertices};
    return s;
}
const Shape& Bones() {
    static const Shape s{VorlixTest::Md5AnimWithBonesUnderOneRoot(58000), "md5anim", 0};
    return s;
}
const Shape& TextureBlocks() {
    static const Shape s{VorlixTest::LwoWithTextureBlocks(12000), "lwo", 0};
    return s;
}
const Shape& SortPlane() {
    static const Shape s{VorlixTest::StlOfPointsInTheSortPlane(20000), "stl", vxProcess_JoinVertices};
    return s;
}
const Shape& FarCorners() {
    static const Shape s{VorlixTest::StlOfPointsOnALineWithFarCorners(20000), "stl", vxProcess_JoinVertices};
    return s;
}
const Shape& OnePoint() {
    static const Shape s{VorlixTest::ObjWithCornersAtOnePoint(35000), "obj",
                         vxProcess_Triangulate | vxProcess_JoinVertices | vxProcess_GenSmoothNormals |
                             vxProcess_CalcTangents};
    return s;
}

const Shape& ShortNormals() {
    static const Shape s{VorlixTest::ObjWithFramesAtOnePoint(50000, 1, 0.1f), "obj",
                         vxProcess_Triangulate | vxProcess_CalcTangents};
    return s;
}
const Shape& NormalsApart() {
    static const Shape s{VorlixTest::ObjWithFramesAtOnePoint(28000, 6000, 1.f), "obj",
                         vxProcess_Triangulate | vxProcess_CalcTangents};
    return s;
}
const Shape& FarLine() {
    static const Shape s{VorlixTest::ObjOfPointsOnALineWithFarCorners(28000, 12000), "obj",
                         vxProcess_Triangulate | vxProcess_GenSmoothNormals | vxProcess_CalcTangents};
    return s;
}

const Shape& FanPolygons() {
    static const Shape s{VorlixTest::ObjWithFanPolygons(64, 2896), "obj", vxProcess_Triangulate};
    return s;
}

const Shape& FarPoint() {
    static const Shape s{VorlixTest::LwoWithFarPointAndFaceGroups(35000, HUGE_VALF, 1.f), "lwo", 0};
    return s;
}

const Shape& MarkersDeboned() {
    static const Shape s{VorlixTest::CsmWithMarkers(20000), "csm", vxProcess_Debone};
    return s;
}

const Shape& SharedMesh() {
    static const Shape s{VorlixTest::DaeWithNodesSharingOneMesh(12000, 3000), "dae", vxProcess_PreTransformVertices,
                         true};
    return s;
}

const Shape& BonesPerFace() {
    static const Shape s{VorlixTest::Md5MeshWithFacesOverManyJoints(5000, 300, 8, 36000), "md5mesh",
                         vxProcess_SplitByBoneCount, true};
    return s;
}

const Shape& CubeCorners() {
    static const Shape s{VorlixTest::ObjWithPolygonsOverCubeCorners(1, 160, 3000), "obj", vxProcess_Triangulate};
    return s;
}

const unsigned int kUsualSteps = vxProcess_Triangulate | vxProcess_JoinVertices | vxProcess_GenSmoothNormals |
                                 vxProcess_CalcTangents | vxProcess_ValidateDataStructure;

const Shape& Instances() {
    static const Shape s{VorlixTest::ObjWithOneTriangleAtManyPlaces(34000), "obj",
                         kUsualSteps | vxProcess_FindInstances};
    return s;
}

const Shape& ProjectedTextures() {
    static const Shape s{VorlixTest::NffWithTexturedSpheres(36000), "nff", kUsualSteps | vxProcess_ComputeUVMapping};
    return s;
}

const Shape& MaterialPerMesh() {
    static const Shape s{VorlixTest::Q3dWithMaterialPerFace(18000), "q3o", kUsualSteps | vxProcess_TextureTransform};
    return s;
}

const Shape& CylinderBlocks() {
    static const Shape s{VorlixTest::LwoWithTextureBlocks(4000, 1), "lwo",
                         kUsualSteps | vxProcess_ComputeUVMapping | vxProcess_TextureTransform};
    return s;
}

void Run(benchmark::State& state, const Shape& shape) {
    for (auto _ : state) {
        Vorlix::Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(shape.file.data(), shape.file.size(), shape.steps, shape.hint);
        if (!scene != shape.fails) state.SkipWithError(scene ? "imported" : importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    malloc_trim(0);
    VorlixBench::ResetPeak();
    const long before = StatusKb("VmRSS:");
    {
        Vorlix::Importer importer;
        importer.ReadFileFromMemory(shape.file.data(), shape.file.size(), shape.steps, shape.hint);
    }
    const long peak = StatusKb("VmHWM:");
    state.counters["file_KB"] = static_cast<double>(shape.file.size()) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(peak - before) / 1024.0;
    state.counters["bound_MB"] = 256.0 + 64.0 * static_cast<double>(shape.file.size()) / (1024.0 * 1024.0);
}

void BM_Markers(benchmark::State& state) {
    Run(state, Markers());
}
void BM_MarkersJoined(benchmark::State& state) {
    Run(state, MarkersJoined());
}
void BM_Bones(benchmark::State& state) {
    Run(state, Bones());
}
void BM_TextureBlocks(benchmark::State& state) {
    Run(state, TextureBlocks());
}
void BM_SortPlane(benchmark::State& state) {
    Run(state, SortPlane());
}
void BM_FarCorners(benchmark::State& state) {
    Run(state, FarCorners());
}
void BM_OnePoint(benchmark::State& state) {
    Run(state, OnePoint());
}
void BM_ShortNormals(benchmark::State& state) {
    Run(state, ShortNormals());
}
void BM_NormalsApart(benchmark::State& state) {
    Run(state, NormalsApart());
}
void BM_FarLine(benchmark::State& state) {
    Run(state, FarLine());
}
void BM_FanPolygons(benchmark::State& state) {
    Run(state, FanPolygons());
}
void BM_FarPoint(benchmark::State& state) {
    Run(state, FarPoint());
}
void BM_MarkersDeboned(benchmark::State& state) {
    Run(state, MarkersDeboned());
}
void BM_SharedMesh(benchmark::State& state) {
    Run(state, SharedMesh());
}
void BM_BonesPerFace(benchmark::State& state) {
    Run(state, BonesPerFace());
}
void BM_CubeCorners(benchmark::State& state) {
    Run(state, CubeCorners());
}
void BM_Instances(benchmark::State& state) {
    Run(state, Instances());
}
void BM_ProjectedTextures(benchmark::State& state) {
    Run(state, ProjectedTextures());
}
void BM_MaterialPerMesh(benchmark::State& state) {
    Run(state, MaterialPerMesh());
}
void BM_CylinderBlocks(benchmark::State& state) {
    Run(state, CylinderBlocks());
}

BENCHMARK(BM_Markers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersJoined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bones)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPlane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnePoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortNormals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalsApart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FarPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersDeboned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BonesPerFace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubeCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instances)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectedTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaterialPerMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CylinderBlocks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

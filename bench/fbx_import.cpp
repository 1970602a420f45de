// FBX import throughput and memory on generated files of the shapes exporters
// write, read from memory through the importer without post-processing:
//  - binary, arrays zlib-compressed (and raw, for comparison): one mesh of
//    quads over a rippled grid, normals per polygon vertex (with their W),
//    indexed UVs, edges and one material;
//  - text, the same mesh: long arrays of numbers with 15 significant digits;
//  - binary, compressed, skinned: the grid bent by a chain of bones, every
//    bone a cluster of the skin (each control point weighted to the two
//    nearest bones), a bind pose, and three materials in bands of polygons.
//
// Counters: bytes_per_second is file bytes per second of wall time; file_MB
// the file's size; from one extra, untimed import: peak_MB how far it raised
// the resident set (kernel high-water mark), scene_MB what stays resident
// while the scene is kept, transient_x what the import held beyond the scene
// per byte of file.
#include "formats/fbx/FbxTestScene.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include "ResidentMemory.h"

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using FbxTest::Link;
using FbxTest::Node;
using FbxTest::Obj;
using FbxTest::P;
using FbxTest::Props;
using FbxTest::Value;

Node Vec3(const std::string& name, const std::string& type, double x, double y, double z) {
    return P(name, type, {Value::D(x), Value::D(y), Value::D(z)});
}

// The templates and settings an exporter writes ahead of the objects.
std::vector<Node> Definitions(int models, int materials, bool skinned) {
    Node node = Props({P("QuaternionInterpolate", "enum", {Value::I(0)}),
                       Vec3("RotationOffset", "Vector3D", 0, 0, 0), Vec3("RotationPivot", "Vector3D", 0, 0, 0),
                       Vec3("ScalingOffset", "Vector3D", 0, 0, 0), Vec3("ScalingPivot", "Vector3D", 0, 0, 0),
                       P("TranslationActive", "bool", {Value::I(0)}), P("RotationOrder", "enum", {Value::I(0)}),
                       P("RotationSpaceForLimitOnly", "bool", {Value::I(0)}), P("InheritType", "enum", {Value::I(0)}),
                       Vec3("PreRotation", "Vector3D", 0, 0, 0), Vec3("PostRotation", "Vector3D", 0, 0, 0),
                       P("RotationActive", "bool", {Value::I(0)}), Vec3("GeometricTranslation", "Vector3D", 0, 0, 0),
                       Vec3("GeometricRotation", "Vector3D", 0, 0, 0), Vec3("GeometricScaling", "Vector3D", 1, 1, 1),
                       P("Show", "bool", {Value::I(1)}), P("Visibility", "Visibility", {Value::D(1)}),
                       Vec3("Lcl Translation", "Lcl Translation", 0, 0, 0), Vec3("Lcl Rotation", "Lcl Rotation", 0, 0, 0),
                       Vec3("Lcl Scaling", "Lcl Scaling", 1, 1, 1), P("DefaultAttributeIndex", "int", {Value::I(-1)})});
    Node phong = Props({P("ShadingModel", "KString", {Value::S("Phong")}), Vec3("DiffuseColor", "Color", 0.8, 0.8, 0.8),
                        P("DiffuseFactor", "Number", {Value::D(1)}), Vec3("AmbientColor", "Color", 0.2, 0.2, 0.2),
                        Vec3("SpecularColor", "Color", 0.2, 0.2, 0.2), P("SpecularFactor", "Number", {Value::D(1)}),
                        P("Shininess", "Number", {Value::D(20)}), P("TransparencyFactor", "Number", {Value::D(0)})});
    auto type = [](const std::string& name, int count, std::vector<Node> templates) {
        std::vector<Node> children = {Node("Count", {Value::I(count)})};
        children.insert(children.end(), templates.begin(), templates.end());
        return Node("ObjectType", {Value::S(name)}, children);
    };
    std::vector<Node> types = {
        Node("Version", {Value::I(100)}),
        type("Model", models, {Node("PropertyTemplate", {Value::S("FbxNode")}, {node})}),
        type("Geometry", 1, {}),
        type("Material", materials, {Node("PropertyTemplate", {Value::S("FbxSurfacePhong")}, {phong})})};
    if (skinned) {
        types.push_back(type("NodeAttribute", models - 1, {}));
        types.push_back(type("Deformer", models, {}));
        types.push_back(type("Pose", 1, {}));
    }
    return types;
}

std::vector<Node> GlobalSettings() {
    return {P("UpAxis", "int", {Value::I(1)}),           P("UpAxisSign", "int", {Value::I(1)}),
            P("FrontAxis", "int", {Value::I(2)}),        P("FrontAxisSign", "int", {Value::I(1)}),
            P("CoordAxis", "int", {Value::I(0)}),        P("CoordAxisSign", "int", {Value::I(1)}),
            P("UnitScaleFactor", "double", {Value::D(1)}), P("TimeMode", "enum", {Value::I(11)})};
}

Node ModelNode(int64_t id, const std::string& name, const std::string& type, double tx) {
    return Obj("Model", id, name, type,
               {Node("Version", {Value::I(232)}),
                Props({P("RotationActive", "bool", {Value::I(1)}), P("InheritType", "enum", {Value::I(1)}),
                       Vec3("ScalingMax", "Vector3D", 0, 0, 0), P("DefaultAttributeIndex", "int", {Value::I(0)}),
                       Vec3("Lcl Translation", "Lcl Translation", tx, 0, 0)}),
                Node("Shading", {Value::I(1)}), Node("Culling", {Value::S("CullingOff")})});
}

Node MaterialNode(int64_t id, int k) {
    return Obj("Material", id, "mat" + std::to_string(k), "",
               {Node("Version", {Value::I(102)}), Node("ShadingModel", {Value::S("phong")}),
                Node("MultiLayer", {Value::I(0)}),
                Props({Vec3("DiffuseColor", "Color", 0.2 * k, 0.5, 0.7), Vec3("Diffuse", "Vector3D", 0.2 * k, 0.5, 0.7),
                       P("Opacity", "double", {Value::D(1)})})});
}

Node Channel(const std::string& key, const std::string& name, const std::string& mapping, const std::string& reference,
             std::vector<Node> arrays) {
    std::vector<Node> children = {Node("Version", {Value::I(102)}), Node("Name", {Value::S(name)}),
                                  Node("MappingInformationType", {Value::S(mapping)}),
                                  Node("ReferenceInformationType", {Value::S(reference)})};
    children.insert(children.end(), arrays.begin(), arrays.end());
    return Node(key, {Value::I(0)}, children);
}

// A grid of side x side quads over a rippled surface, with the channels
// exporters write; `materials` bands of polygons by row.
Node GridGeometry(int64_t id, int side, int materials, bool compress) {
    const int row = side + 1;
    auto height = [](double x, double y) { return 0.4 * std::sin(0.37 * x) * std::cos(0.23 * y) + 1e-3 * std::sin(7.1 * x * y); };
    std::vector<double> points, uv;
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            points.insert(points.end(), {0.1 * x, 0.1 * y, height(x, y)});
            uv.insert(uv.end(), {double(x) / side, double(y) / side});
        }
    }
    std::vector<int64_t> polygons, edges, uvIndex, mats;
    std::vector<double> normals, normalsW;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = y * row + x;
            const int corners[4] = {a, a + 1, a + 1 + row, a + row};
            for (int k = 0; k < 4; ++k) {
                const int c = corners[k];
                polygons.push_back(k == 3 ? -c - 1 : c);
                uvIndex.push_back(c);
                const double cx = c % row, cy = c / row;
                const double dx = height(cx + 0.5, cy) - height(cx - 0.5, cy), dy = height(cx, cy + 0.5) - height(cx, cy - 0.5);
                const double len = std::sqrt(dx * dx + dy * dy + 0.01);
                normals.insert(normals.end(), {-dx / len, -dy / len, 0.1 / len});
                normalsW.push_back(1);
            }
            edges.push_back(static_cast<int64_t>(polygons.size()) - 4);
            edges.push_back(static_cast<int64_t>(polygons.size()) - 1);
            mats.push_back(materials > 1 ? (y * materials) / side : 0);
        }
    }
    std::vector<Node> children = {
        Node("Vertices", {Value::Doubles(points, compress)}),
        Node("PolygonVertexIndex", {Value::Ints(polygons, compress)}),
        Node("Edges", {Value::Ints(edges, compress)}),
        Node("GeometryVersion", {Value::I(124)}),
        Channel("LayerElementNormal", "", "ByPolygonVertex", "Direct",
                {Node("Normals", {Value::Doubles(normals, compress)}), Node("NormalsW", {Value::Doubles(normalsW, compress)})}),
        Channel("LayerElementUV", "map1", "ByPolygonVertex", "IndexToDirect",
                {Node("UV", {Value::Doubles(uv, compress)}), Node("UVIndex", {Value::Ints(uvIndex, compress)})}),
        materials > 1 ? Channel("LayerElementMaterial", "", "ByPolygon", "IndexToDirect",
                                {Node("Materials", {Value::Ints(mats, compress)})})
                      : Channel("LayerElementMaterial", "", "AllSame", "IndexToDirect",
                                {Node("Materials", {Value::Ints({0}, compress)})}),
        Node("Layer", {Value::I(0)},
             {Node("Version", {Value::I(100)}), FbxTest::LayerRef("LayerElementNormal", 0),
              FbxTest::LayerRef("LayerElementMaterial", 0), FbxTest::LayerRef("LayerElementUV", 0)})};
    return Obj("Geometry", id, "Grid", "Mesh", children);
}

std::vector<double> Translation(double x) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
}

// Bones along x with their attributes, clusters and pose entries; each
// control point is weighted to the two bones nearest to it.
void AddSkin(FbxTest::SceneSpec& s, int side, int bones, int64_t geometry, std::vector<Node>& poseNodes) {
    const int64_t skin = 900;
    s.objects.push_back(Obj("Deformer", skin, "Skin", "Skin",
                            {Node("Version", {Value::I(101)}), Node("Link_DeformAcuracy", {Value::D(50)})}));
    s.connections.push_back(Link(skin, geometry));
    const int row = side + 1;
    const double length = 0.1 * side;
    std::vector<std::vector<int64_t>> indexes(bones);
    std::vector<std::vector<double>> weights(bones);
    for (int p = 0; p < row * row; ++p) {
        const double at = (0.1 * (p % row)) / length * (bones - 1);
        const int b = std::min(bones - 2, static_cast<int>(at));
        const double t = std::min(1.0, at - b);
        indexes[b].push_back(p);
        weights[b].push_back(1 - t);
        indexes[b + 1].push_back(p);
        weights[b + 1].push_back(t);
    }
    for (int b = 0; b < bones; ++b) {
        const int64_t bone = 1000 + 3 * b, attribute = bone + 1, cluster = bone + 2;
        const double x = length * b / (bones - 1);
        s.objects.push_back(ModelNode(bone, "bone" + std::to_string(b), "LimbNode", b ? length / (bones - 1) : 0));
        s.objects.push_back(Obj("NodeAttribute", attribute, "bone" + std::to_string(b), "LimbNode",
                                {Props({P("Size", "double", {Value::D(10)})}), Node("TypeFlags", {Value::S("Skeleton")})}));
        s.objects.push_back(Obj("Deformer", cluster, "", "Cluster",
                                {Node("Version", {Value::I(100)}), Node("UserData", {Value::S(""), Value::S("")}),
                                 Node("Indexes", {Value::Ints(indexes[b], true)}),
                                 Node("Weights", {Value::Doubles(weights[b], true)}),
                                 Node("Transform", {Value::Doubles(Translation(-x), true)}),
                                 Node("TransformLink", {Value::Doubles(Translation(x), true)})}));
        s.connections.push_back(Link(bone, b ? bone - 3 : 0));
        s.connections.push_back(Link(attribute, bone));
        s.connections.push_back(Link(cluster, skin));
        s.connections.push_back(Link(bone, cluster));
        poseNodes.push_back(Node("PoseNode", {}, {Node("Node", {Value::L(bone)}), Node("Matrix", {Value::Doubles(Translation(x))})}));
    }
}

enum class Shape { Binary, BinaryRaw, Text, Skinned };

std::string GenerateFile(Shape shape, int side) {
    const bool skinned = shape == Shape::Skinned;
    const int materials = skinned ? 3 : 1;
    const int bones = skinned ? 120 : 0;
    FbxTest::SceneSpec s;
    s.version = 7400;
    s.globals = GlobalSettings();
    s.definitions = Definitions(1 + bones, materials, skinned);
    const int64_t mesh = 10, geometry = 20;
    s.objects.push_back(ModelNode(mesh, "Grid", "Mesh", 0));
    s.objects.push_back(GridGeometry(geometry, side, materials, shape != Shape::BinaryRaw && shape != Shape::Text));
    s.connections.push_back(Link(mesh, 0));
    s.connections.push_back(Link(geometry, mesh));
    for (int k = 0; k < materials; ++k) {
        s.objects.push_back(MaterialNode(30 + k, k));
        s.connections.push_back(Link(30 + k, mesh));
    }
    if (skinned) {
        std::vector<Node> poseNodes = {
            Node("PoseNode", {}, {Node("Node", {Value::L(mesh)}), Node("Matrix", {Value::Doubles(Translation(0))})})};
        AddSkin(s, side, bones, geometry, poseNodes);
        std::vector<Node> pose = {Node("Type", {Value::S("BindPose")}), Node("Version", {Value::I(100)}),
                                  Node("NbPoseNodes", {Value::I(static_cast<int32_t>(poseNodes.size()))})};
        pose.insert(pose.end(), poseNodes.begin(), poseNodes.end());
        s.objects.push_back(Obj("Pose", 800, "BIND_POSES", "BindPose", pose));
    }
    if (shape == Shape::Text) {
        FbxTest::TextLayout layout;
        layout.digits = 15;
        return FbxTest::WriteText(FbxTest::SceneNodes(s), layout);
    }
    return FbxTest::WriteBinary(FbxTest::SceneNodes(s));
}

const std::string& File(Shape shape, int side) {
    static std::map<std::pair<Shape, int>, std::string> cache;
    std::string& file = cache[{shape, side}];
    if (file.empty()) file = GenerateFile(shape, side);
    return file;
}

using VorlixBench::StatusKb;

// One import: how far it raised the resident set, and what stays while the scene is kept.
void MeasureMemory(benchmark::State& state, const std::string& file) {
    malloc_trim(0); // memory freed by earlier runs no longer counts as resident
    VorlixBench::ResetPeak();
    const long before = StatusKb("VmRSS:");
    long kept = 0;
    {
        Vorlix::Importer importer;
        importer.ReadFileFromMemory(file.data(), file.size(), 0, "fbx");
        malloc_trim(0);
        kept = StatusKb("VmRSS:");
    }
    const long peak = StatusKb("VmHWM:");
    state.counters["peak_MB"] = static_cast<double>(peak - before) / 1024.0;
    state.counters["scene_MB"] = static_cast<double>(kept - before) / 1024.0;
    state.counters["transient_x"] = static_cast<double>(peak - kept) * 1024.0 / static_cast<double>(file.size());
}

void Run(benchmark::State& state, Shape shape) {
    const int side = static_cast<int>(state.range(0));
    const std::string& file = File(shape, side);
    const unsigned meshes = shape == Shape::Skinned ? 3 : 1;
    for (auto _ : state) {
        Vorlix::Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "fbx");
        if (!scene || scene->mNumMeshes != meshes) state.SkipWithError(importer.GetErrorString());
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    state.counters["polygons"] = static_cast<double>(side) * side;
    state.counters["file_MB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
    MeasureMemory(state, file);
}

void BM_FbxBinaryCompressed(benchmark::State& state) {
    Run(state, Shape::Binary);
}
void BM_FbxBinaryRaw(benchmark::State& state) {
    Run(state, Shape::BinaryRaw);
}
void BM_FbxText(benchmark::State& state) {
    Run(state, Shape::Text);
}
void BM_FbxSkinned(benchmark::State& state) {
    Run(state, Shape::Skinned);
}

// 100^2 quads make files of about 1 MB (the size of real assets), 500^2 and
// 300^2 tens of MB; the skinned grid has 120 bones.
BENCHMARK(BM_FbxBinaryCompressed)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxBinaryRaw)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxText)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxSkinned)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

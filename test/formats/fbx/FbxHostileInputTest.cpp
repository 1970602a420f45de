// Binary files whose compressed arrays and skins claim far more than their
// bytes hold: the import ends in an error or a smaller scene, and what it
// allocates stays a small multiple of the file.
#include "FbxTestImport.h"

#include "support/FailAllocation.h"
#include "support/MemoryAllowance.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace FbxTest;

namespace {

constexpr size_t kMB = size_t(1) << 20;

// An import that keeps no fuzzing seed: the large files here would take the
// fuzzer seconds each run.
struct Unseeded {
    Unseeded(const std::string& data, unsigned int flags, int allowanceMB = -1) {
        if (allowanceMB >= 0) importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, allowanceMB);
        scene = importer.ReadFileFromMemory(data.data(), data.size(), flags, "fbx");
        error = importer.GetErrorString();
    }
    Vorlix::Importer importer;
    const vxScene* scene = nullptr;
    std::string error;
};

// Bytes no compressor can shrink.
std::string Noise(size_t n) {
    std::string out(n, '\0');
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return out;
}

std::string Zeros(size_t n) {
    return std::string(n, '\0');
}

// A model with a geometry whose Vertices and PolygonVertexIndex properties are given as stored.
std::string MeshFile(const std::string& vertices, const std::string& polygons) {
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "M", "Mesh"),
                    Obj("Geometry", 5, "G", "Mesh",
                        {Node("Vertices", {Value::Bytes(vertices)}), Node("PolygonVertexIndex", {Value::Bytes(polygons)}),
                         Node("GeometryVersion", {Value::I(124)})})};
    spec.connections = {Link(1, 0), Link(5, 1)};
    return SceneFile(spec, true);
}

// The model whose geometry fails is left out with the reason logged, or the import fails.
template <typename Result>
void ExpectRefused(const Result& imp, VorlixTest::ScopedTestLogger& logger, const std::string& reason) {
    if (imp.scene) {
        EXPECT_EQ(imp.scene->mNumMeshes, 0u);
        EXPECT_TRUE(logger.record().contains(reason)) << reason << "\n" << testing::PrintToString(logger.record().lines);
    } else {
        EXPECT_NE(imp.error.find(reason), std::string::npos) << imp.error;
    }
}

std::string RawDoubles(std::initializer_list<double> values) {
    std::string out;
    for (double v : values) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        Put64(out, bits);
    }
    return out;
}

std::string RawInts(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) Put32(out, static_cast<uint32_t>(v));
    return out;
}

// A compressed array that claims as many elements as its stored bytes could
// inflate to, but whose stream holds only its own size in noise, fails before
// its claim takes memory: a doubles array (converted to floats) and an int
// array (inflated in place).
TEST(FbxHostileInput, CompressedArrayClaimsCostNothingUntilTheStreamDelivers) {
    const std::string stored = Deflate(Noise(256 * 1024));
    const uint32_t doubles = static_cast<uint32_t>(stored.size() * 1000 / 8 / 3 * 3);
    const uint32_t ints = static_cast<uint32_t>(stored.size() * 1000 / 4);
    const std::string quadVertices = ArrayBytes('d', 12, 0, RawDoubles({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    const std::string quad = ArrayBytes('i', 4, 0, RawInts({0, 1, 2, -4}));
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"vertices", MeshFile(ArrayBytes('d', doubles, 1, stored), quad)},
        {"polygon vertex indices", MeshFile(quadVertices, ArrayBytes('i', ints, 1, stored))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger logger;
        VorlixTest::MemoryMeter meter;
        const Import imp(c.file);
        ExpectRefused(imp, logger, "compressed data section holds fewer bytes than its element count needs");
        EXPECT_LT(meter.Peak(), 32 * kMB);
    }
}

// Arrays of one repeated value compress far beyond what a claim is trusted
// with: they are counted through, then read like any other.
TEST(FbxHostileInput, ArraysOfOneValueStillRead) {
    const size_t points = 300000;
    std::string vertices;
    for (size_t i = 0; i < points; ++i) vertices += RawDoubles({0.5, -2, 8});
    std::string polygons = RawInts({0, 1});
    for (size_t i = 2; i + 1 < points; ++i) polygons += RawInts({2});
    polygons += RawInts({-3});
    const std::string file = MeshFile(ArrayBytes('d', static_cast<uint32_t>(points * 3), 1, Deflate(vertices)),
                                      ArrayBytes('i', static_cast<uint32_t>(points), 1, Deflate(polygons)));
    const Unseeded imp(file, 0);
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 1u);
    const vxMesh& mesh = *imp.scene->mMeshes[0];
    // The one polygon, of more corners than a face holds and without area, comes out as
    // a fan of triangles with vertices of their own.
    ASSERT_EQ(mesh.mNumFaces, points - 2);
    ASSERT_EQ(mesh.mNumVertices, 3 * (points - 2));
    for (unsigned i = 0; i < mesh.mNumVertices; i += 9973) {
        EXPECT_EQ(mesh.mVertices[i], vxVector3D(0.5f, -2.0f, 8.0f)) << i;
    }
}

// A small file whose arrays inflate (for real, zeros) to more than the
// allowance of the import: refused before the output is taken, with the
// allowance's message.
TEST(FbxHostileInput, ArraysInflatingFarBeyondTheFileAreRefused) {
    const uint32_t doubles = 12 * 1024 * 1024;
    const std::string file = MeshFile(ArrayBytes('d', doubles, 1, Deflate(Zeros(size_t(doubles) * 8))),
                                      ArrayBytes('i', 4, 0, RawInts({0, 1, 2, -4})));
    ASSERT_LT(file.size(), 1 * kMB);
    VorlixTest::MemoryMeter meter;
    const Unseeded imp(file, vxProcess_ValidateDataStructure, 32);
    EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, "FBX-Parser Compressed data arrays",
                                                  VorlixTest::SetAllowance(32)));
    EXPECT_LT(meter.Peak(), 32 * kMB);
}

// A skin on one control point that every corner of one long polygon uses.
struct SkinShape {
    int corners;  // of the polygon, all on control point 0
    int namings;  // of control point 0 in each cluster
    int clusters; // each with its own bone
};

std::string SkinFile(const SkinShape& shape) {
    std::vector<int64_t> polygon(static_cast<size_t>(shape.corners), 0);
    polygon.back() = -1;
    MeshSpec m;
    m.points = {0, 0, 0};
    m.polygons = polygon;
    m.compress = true;
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "M", "Mesh"), MeshNode(5, "G", m), Obj("Deformer", 30, "Skin", "Skin")};
    spec.connections = {Link(1, 0), Link(5, 1), Link(30, 5)};
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < shape.clusters; ++k) {
        const int64_t cluster = 1000 + k;
        const int64_t bone = 100000 + k;
        spec.objects.push_back(Obj(
            "Deformer", cluster, "C" + std::to_string(k), "Cluster",
            {Node("Indexes", {Value::Ints(std::vector<int64_t>(static_cast<size_t>(shape.namings), 0), true)}),
             Node("Weights", {Value::Doubles(std::vector<double>(static_cast<size_t>(shape.namings), 1.0 / shape.namings),
                                             true)}),
             Node("Transform", {Value::Doubles(identity)}), Node("TransformLink", {Value::Doubles(identity)})}));
        spec.objects.push_back(Obj("Model", bone, "B" + std::to_string(k), "LimbNode"));
        spec.connections.insert(spec.connections.end(), {Link(cluster, 30), Link(bone, cluster), Link(bone, 0)});
    }
    return SceneFile(spec, true);
}

// A cluster that names one control point again and again gives its bone one
// weight per vertex, the namings' weights added: 65,537 namings of a point
// that 65,537 corners use once made the count wrap 32 bits and the weights
// run past their array, 3,000 of 3,000 corners made nine million weights.
TEST(FbxHostileInput, RepeatedControlPointsOfAClusterMerge) {
    for (const SkinShape shape : {SkinShape{65537, 65537, 1}, SkinShape{3000, 3000, 1}}) {
        SCOPED_TRACE(shape.corners);
        const std::string file = SkinFile(shape);
        ASSERT_LT(file.size(), 16 * 1024u);
        VorlixTest::MemoryMeter meter;
        const Import imp(file, {}, 0);
        ASSERT_NE(imp.scene, nullptr) << imp.error;
        ASSERT_EQ(imp.scene->mNumMeshes, 1u);
        const vxMesh& mesh = *imp.scene->mMeshes[0];
        ASSERT_EQ(mesh.mNumBones, 1u);
        const vxBone& bone = *mesh.mBones[0];
        // A polygon of more corners than a face holds comes out as triangles with
        // vertices of their own, each weighing what its corner did.
        ASSERT_GE(mesh.mNumVertices, static_cast<unsigned>(shape.corners));
        ASSERT_EQ(bone.mNumWeights, mesh.mNumVertices);
        for (unsigned i = 0; i < static_cast<unsigned>(shape.corners); i += 997) {
            EXPECT_EQ(bone.mWeights[i].mVertexId, i);
        }
        std::vector<unsigned char> weighed(mesh.mNumVertices, 0);
        for (unsigned i = 0; i < bone.mNumWeights; ++i) {
            const vxVertexWeight& w = bone.mWeights[i];
            ASSERT_LT(w.mVertexId, mesh.mNumVertices) << i;
            ASSERT_FALSE(weighed[w.mVertexId]) << i;
            weighed[w.mVertexId] = 1;
            ASSERT_NEAR(w.mWeight, 1.0f, 1e-3f) << i;
        }
        EXPECT_LT(meter.Peak(), 128 * kMB);
    }
}

// Many clusters on a point that many corners share: the weights they would
// make together pass the allowance, and the import fails with its message
// (no model is left out for it), under a lowered allowance and under the
// default one of the file.
TEST(FbxHostileInput, SkinWeightsAreBoundedByTheFileSize) {
    const struct {
        int clusters;
        int allowanceMB; // -1: the default
    } cases[] = {{64, 32}, {512, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowanceMB);
        const std::string file = SkinFile(SkinShape{65537, 1, c.clusters});
        ASSERT_LT(file.size(), 1 * kMB);
        VorlixTest::MemoryMeter meter;
        const Unseeded imp(file, 0, c.allowanceMB);
        EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error,
                                                      "FBX-Converter the skin clusters of Geometry::G: Bones and "
                                                      "vertex weights",
                                                      c.allowanceMB < 0 ? VorlixTest::DefaultAllowance(file.size())
                                                                        : VorlixTest::SetAllowance(c.allowanceMB)));
        const size_t allowance = c.allowanceMB < 0 ? 256 * kMB + 64 * file.size() : size_t(c.allowanceMB) * kMB;
        EXPECT_LT(meter.Peak(), allowance);
    }
}

} // namespace

// Tangent and bitangent calculation.
#include "postprocess/CalcTangentsProcess.h"
#include "postprocess/GenVertexNormalsProcess.h"

#include "common/MeshPositionSearch.h"
#include "common/ProcessHelper.h"
#include "common/SharedPostProcessInfo.h"
#include "postprocess/ComputeSpatialSortProcess.h"
#include "postprocess/StepHelpers.h"

#include "support/HostileFiles.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ScopedTestLogger;

namespace {

using VorlixTest::Bits;
using VorlixTest::ExpectVec;
using VorlixTest::IsMarker;
using VorlixTest::IsUnit;
using VorlixTest::PrimitiveTypesOf;
using VorlixTest::SceneOf;
using VorlixTest::SetFaces;

// One vertex of a triangle list.
struct V {
    vxVector3D p;
    vxVector3D n;
    float u, v;
};

// A verbose mesh: vertices three by three form triangles; a trailing vertex
// of a count not divisible by three becomes a point. Without normals when
// withNormals is false.
vxMesh* MakeTriangles(const std::vector<V>& vertices, bool withNormals = true) {
    vxMesh* mesh = new vxMesh();
    const unsigned int n = static_cast<unsigned int>(vertices.size());
    mesh->mNumVertices = n;
    mesh->mVertices = new vxVector3D[n];
    if (withNormals) mesh->mNormals = new vxVector3D[n];
    mesh->mTextureCoords[0] = new vxVector3D[n];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned int i = 0; i < n; ++i) {
        mesh->mVertices[i] = vertices[i].p;
        if (withNormals) mesh->mNormals[i] = vertices[i].n;
        mesh->mTextureCoords[0][i] = vxVector3D(vertices[i].u, vertices[i].v, 0.f);
    }
    VorlixTest::FaceList faces = VorlixTest::SeparateFaces(n / 3);
    for (unsigned int v = n / 3 * 3; v < n; ++v) faces.push_back({v});
    SetFaces(mesh, faces);
    mesh->mPrimitiveTypes = PrimitiveTypesOf(faces);
    return mesh;
}

const vxVector3D kUp(0, 0, 1);

// The unit triangle in z = 0 with the given texture coordinates.
vxMesh* UnitTriangle(float u0, float v0, float u1, float v1, float u2, float v2) {
    return MakeTriangles({{{0, 0, 0}, kUp, u0, v0}, {{1, 0, 0}, kUp, u1, v1}, {{0, 1, 0}, kUp, u2, v2}});
}

// A wavy height field of n x n quads, verbose, with texture coordinates
// following x and y and no normals yet.
vxMesh* WavyField(unsigned int n) {
    std::vector<V> vertices;
    auto corner = [n](unsigned int x, unsigned int y) {
        const float fx = float(x) / n, fy = float(y) / n;
        return V{{fx, fy, 0.1f * std::sin(6.f * fx) * std::cos(5.f * fy)}, {}, fx, fy};
    };
    for (unsigned int y = 0; y < n; ++y) {
        for (unsigned int x = 0; x < n; ++x) {
            const V a = corner(x, y), b = corner(x + 1, y), c = corner(x, y + 1), d = corner(x + 1, y + 1);
            for (const V& v : {a, b, d, a, d, c}) vertices.push_back(v);
        }
    }
    return MakeTriangles(vertices, false);
}

void RunTangents(vxScene* scene, float degrees = std::numeric_limits<float>::quiet_NaN(), int channel = 0,
                 SharedPostProcessInfo* store = nullptr) {
    CalcTangentsProcess step;
    Importer importer;
    if (!std::isnan(degrees)) importer.SetPropertyFloat(VX_CONFIG_PP_CT_MAX_SMOOTHING_ANGLE, degrees);
    importer.SetPropertyInteger(VX_CONFIG_PP_CT_TEXTURE_CHANNEL_INDEX, channel);
    step.SetupProperties(&importer);
    step.SetSharedData(store);
    step.Execute(scene);
}

// ---------------------------------------------------------------------------

TEST(CalcTangents, Properties) {
    CalcTangentsProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_CalcTangents));
    EXPECT_FALSE(step.IsActive(vxProcess_GenSmoothNormals));
    EXPECT_EQ(Bits(step.GetMaxSmoothingAngle()), 0x3F490FDBu);
    EXPECT_EQ(step.GetSourceUVChannel(), 0u);

    struct Case {
        float degrees;
        float radians;
    };
    const Case cases[] = {{90.f, 0.7853982f}, {45.f, 0.7853982f}, {-3.f, 0.f}, {30.f, 30.f * 0.017453292f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.7853982f}};
    for (const Case& c : cases) {
        Importer importer;
        importer.SetPropertyFloat(VX_CONFIG_PP_CT_MAX_SMOOTHING_ANGLE, c.degrees);
        importer.SetPropertyInteger(VX_CONFIG_PP_CT_TEXTURE_CHANNEL_INDEX, 3);
        step.SetupProperties(&importer);
        EXPECT_EQ(Bits(step.GetMaxSmoothingAngle()), Bits(c.radians)) << c.degrees;
        EXPECT_EQ(step.GetSourceUVChannel(), 3u);
    }
}

TEST(CalcTangents, SingleTriangleFrames) {
    struct Case {
        const char* name;
        float uv[6];
        vxVector3D tangent, bitangent;
    };
    const Case cases[] = {
        {"plain", {0, 0, 1, 0, 0, 1}, {1, 0, 0}, {0, -1, 0}},
        {"u mirrored", {0, 0, -1, 0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
        {"all equal", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 1, 0}, {-1, 0, 0}},
        // no tangent direction: it is rebuilt from the bitangent
        {"u only along one edge", {0, 0, 1, 0, 0, 0}, {-1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = SceneOf({UnitTriangle(c.uv[0], c.uv[1], c.uv[2], c.uv[3], c.uv[4], c.uv[5])});
        RunTangents(scene.get());
        const vxMesh& mesh = *scene->mMeshes[0];
        ASSERT_TRUE(mesh.HasTangentsAndBitangents());
        for (unsigned int i = 0; i < 3; ++i) {
            ExpectVec(mesh.mTangents[i], c.tangent.x, c.tangent.y, c.tangent.z);
            ExpectVec(mesh.mBitangents[i], c.bitangent.x, c.bitangent.y, c.bitangent.z);
        }
    }
}

TEST(CalcTangents, MeshesThatCannotGetTangents) {
    ScopedTestLogger log;
    // texture channel 1 missing, no normals, lines only, tangents present
    vxMesh* noNormals = UnitTriangle(0, 0, 1, 0, 0, 1);
    delete[] noNormals->mNormals;
    noNormals->mNormals = nullptr;
    vxMesh* lines = UnitTriangle(0, 0, 1, 0, 0, 1);
    lines->mPrimitiveTypes = vxPrimitiveType_LINE;
    vxMesh* done = UnitTriangle(0, 0, 1, 0, 0, 1);
    done->mTangents = new vxVector3D[3];
    done->mBitangents = new vxVector3D[3];
    vxVector3D* keptTangents = done->mTangents;
    auto scene = SceneOf({UnitTriangle(0, 0, 1, 0, 0, 1), noNormals, lines, done});

    RunTangents(scene.get(), std::numeric_limits<float>::quiet_NaN(), 1);
    for (unsigned int m = 0; m < 3; ++m) EXPECT_EQ(scene->mMeshes[m]->mTangents, nullptr) << m;
    EXPECT_EQ(done->mTangents, keptTangents);
    EXPECT_TRUE(log.record().contains("CalcTangentsProcess begin"));
    EXPECT_TRUE(log.record().contains("Failed to compute tangents; need UV data in channel1"));
    EXPECT_TRUE(log.record().contains("Failed to compute tangents; need normals"));
    EXPECT_TRUE(log.record().contains("Tangents are undefined for line and point meshes"));
    EXPECT_TRUE(log.record().contains("CalcTangentsProcess finished"));
    EXPECT_FALSE(log.record().contains("Tangents have been calculated"));

    // channels past the last set, also from a negative property
    for (int channel : {8, -1}) {
        log.record().clear();
        auto other = SceneOf({UnitTriangle(0, 0, 1, 0, 0, 1)});
        RunTangents(other.get(), std::numeric_limits<float>::quiet_NaN(), channel);
        EXPECT_EQ(other->mMeshes[0]->mTangents, nullptr);
        EXPECT_TRUE(log.record().contains("need UV data in channel" + std::to_string(unsigned(channel))));
    }

    log.record().clear();
    auto good = SceneOf({UnitTriangle(0, 0, 1, 0, 0, 1)});
    RunTangents(good.get());
    EXPECT_TRUE(log.record().contains("CalcTangentsProcess finished. Tangents have been calculated"));
}

// Two triangles in z = 0 that meet at the origin; the second one's texture
// is turned by the given angle, its normals tilted about the x axis.
vxMesh* MeetingTriangles(float textureDegrees, float tiltDegrees) {
    const float a = textureDegrees * 3.14159265f / 180.f, t = tiltDegrees * 3.14159265f / 180.f;
    const vxVector3D tilted(0, std::sin(t), std::cos(t));
    auto uv = [a](float x, float y, float& u, float& v) {
        u = x * std::cos(a) + y * std::sin(a);
        v = -x * std::sin(a) + y * std::cos(a);
    };
    std::vector<V> vertices = {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 1, 0}, {{0, 1, 0}, kUp, 0, 1}};
    const vxVector3D second[3] = {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const vxVector3D& p : second) {
        V v{p, tilted, 0, 0};
        uv(p.x, p.y, v.u, v.v);
        vertices.push_back(v);
    }
    return MakeTriangles(vertices);
}

TEST(CalcTangents, SmoothingAtASharedPosition) {
    struct Case {
        const char* name;
        float textureDegrees, tiltDegrees, maxDegrees;
        bool smoothed;
    };
    const Case cases[] = {
        {"30 degrees apart", 30.f, 0.f, 45.f, true},
        {"60 degrees apart", 60.f, 0.f, 45.f, false},
        {"30 degrees apart, limit 20", 30.f, 0.f, 20.f, false},
        {"normals 0.5 degrees apart", 0.f, 0.5f, 45.f, true},
        {"normals 1 degree apart", 0.f, 1.f, 45.f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = SceneOf({MeetingTriangles(c.textureDegrees, c.tiltDegrees)});
        RunTangents(scene.get(), c.maxDegrees);
        const vxMesh& mesh = *scene->mMeshes[0];
        for (unsigned int i = 0; i < 6; ++i) {
            EXPECT_TRUE(IsUnit(mesh.mTangents[i])) << i;
            EXPECT_TRUE(IsUnit(mesh.mBitangents[i])) << i;
        }
        // vertices 0 and 3 are the two corners at the origin
        const bool same = (mesh.mTangents[0] - mesh.mTangents[3]).Length() < 1e-6f &&
                          (mesh.mBitangents[0] - mesh.mBitangents[3]).Length() < 1e-6f;
        EXPECT_EQ(same, c.smoothed);
        // corners elsewhere keep their own face's frame
        ExpectVec(mesh.mTangents[1], 1, 0, 0);
        ExpectVec(mesh.mBitangents[1], 0, -1, 0);
    }
    // 30 degrees apart: the group's first vertex counts twice
    auto scene = SceneOf({MeetingTriangles(30.f, 0.f)});
    RunTangents(scene.get());
    const float a = 30.f * 3.14159265f / 180.f;
    const vxVector3D blend = (vxVector3D(2, 0, 0) + vxVector3D(std::cos(a), std::sin(a), 0)).Normalize();
    ExpectVec(scene->mMeshes[0]->mTangents[0], blend.x, blend.y, 0);
    ExpectVec(scene->mMeshes[0]->mTangents[3], blend.x, blend.y, 0);
}

TEST(CalcTangents, UndefinedFramesStayApart) {
    // A triangle collapsed onto the origin has no frame at all; a point there
    // has none either. Neither may spoil the proper triangle's frame.
    std::vector<V> vertices = {{{0, 0, 0}, kUp, 0, 0}, {{1, 0, 0}, kUp, 1, 0}, {{0, 1, 0}, kUp, 0, 1},
                               {{0, 0, 0}, kUp, 0, 0}, {{0, 0, 0}, kUp, 1, 0}, {{0, 0, 0}, kUp, 0, 1},
                               {{0, 0, 0}, kUp, 0, 0}};
    auto scene = SceneOf({MakeTriangles(vertices)});
    RunTangents(scene.get());
    const vxMesh& mesh = *scene->mMeshes[0];
    ExpectVec(mesh.mTangents[0], 1, 0, 0);
    ExpectVec(mesh.mBitangents[0], 0, -1, 0);
    for (unsigned int i = 3; i < 7; ++i) {
        EXPECT_TRUE(IsMarker(mesh.mTangents[i])) << i;
        EXPECT_TRUE(IsMarker(mesh.mBitangents[i])) << i;
    }
}

TEST(CalcTangents, BadFaceIndicesAreSkipped) {
    vxMesh* mesh = UnitTriangle(0, 0, 1, 0, 0, 1);
    mesh->mFaces[0].mIndices[2] = 3;
    auto scene = SceneOf({mesh, UnitTriangle(0, 0, 1, 0, 0, 1)});
    RunTangents(scene.get());
    ASSERT_TRUE(mesh->HasTangentsAndBitangents());
    for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(IsMarker(mesh->mTangents[i])) << i;
    ExpectVec(scene->mMeshes[1]->mTangents[0], 1, 0, 0);
}

TEST(CalcTangents, CurvedSurfaceWithAndWithoutCache) {
    auto make = [] {
        auto scene = SceneOf({WavyField(12)});
        GenVertexNormalsProcess().Execute(scene.get());
        return scene;
    };
    auto plain = make();
    RunTangents(plain.get());

    auto cached = make();
    SharedPostProcessInfo store;
    ComputeSpatialSortProcess compute;
    compute.SetSharedData(&store);
    compute.Execute(cached.get());
    RunTangents(cached.get(), std::numeric_limits<float>::quiet_NaN(), 0, &store);

    const vxMesh& a = *plain->mMeshes[0];
    const vxMesh& b = *cached->mMeshes[0];
    EXPECT_EQ(std::memcmp(a.mTangents, b.mTangents, sizeof(vxVector3D) * a.mNumVertices), 0);
    EXPECT_EQ(std::memcmp(a.mBitangents, b.mBitangents, sizeof(vxVector3D) * a.mNumVertices), 0);
    for (unsigned int i = 0; i < a.mNumVertices; ++i) {
        ASSERT_TRUE(IsUnit(a.mTangents[i]) && IsUnit(a.mBitangents[i])) << i;
        EXPECT_NEAR(a.mTangents[i] * a.mNormals[i], 0.f, 1e-3f) << i;
        EXPECT_NEAR(a.mBitangents[i] * a.mNormals[i], 0.f, 1e-3f) << i;
        // u follows x, and the bitangent points the way v falls
        EXPECT_GT(a.mTangents[i].x, 0.5f) << i;
        EXPECT_LT(a.mBitangents[i].y, -0.5f) << i;
    }
}

// The frames the step starts from, smoothed plainly: per vertex, one search
// for the vertices near it and one test of each. Slow but obvious.
void ReferenceTangents(const vxMesh& mesh, float maxDegrees, std::vector<vxVector3D>& t, std::vector<vxVector3D>& b) {
    const unsigned int n = mesh.mNumVertices;
    const vxVector3D* nrm = mesh.mNormals;
    t.assign(n, vxVector3D());
    b.assign(n, vxVector3D());
    std::vector<bool> done(n, false);
    CalcTangentsProcess::CornerFrames(&mesh, 0, t.data(), b.data(), done);
    const MeshPositionSearch search(&mesh, ComputePositionEpsilon(&mesh));
    // The angle as the step reads it: degrees times 0.017453292, at most 45 degrees.
    const float cosLimit = std::cos(maxDegrees >= 45.f ? 0.7853982f : maxDegrees * 0.017453292f);
    std::vector<unsigned int> found, group;
    for (unsigned int a = 0; a < n; ++a) {
        if (done[a]) continue;
        search.Find(a, found);
        group.assign(1, a);
        const vxVector3D na = nrm[a], ta = t[a], ba = b[a];
        for (const unsigned int f : found) {
            if (done[f] || !(nrm[f] * na >= 0.9999f) || !(t[f] * ta >= cosLimit) || !(b[f] * ba >= cosLimit)) continue;
            group.push_back(f);
            done[f] = true;
        }
        vxVector3D tSum, bSum;
        for (const unsigned int g : group) {
            tSum += t[g];
            bSum += b[g];
        }
        for (const unsigned int g : group) {
            t[g] = NormalizeOrUndefined(tSum);
            b[g] = NormalizeOrUndefined(bSum);
        }
    }
}


TEST(CalcTangents, SharedPositionsSmoothAsAPlainSearchDoes) {
    // Triangles with corners on a few points, so that many vertices share a
    // position: normals from a small set (unit, short, long, undefined),
    // texture coordinates that make some frames agree, some differ and some
    // undefined (collapsed triangles). Every bit as the plain smoothing.
    std::mt19937 rng(3);
    const vxVector3D points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}, {0, 0, 0}, {2, 0, 1}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const vxVector3D normals[] = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0, 0, 0.5f}, {0, 0, 2}, {nan, nan, nan}, {0, 0, 1}};
    for (const float degrees : {45.f, 10.f, 30.f}) {
        SCOPED_TRACE(degrees);
        std::vector<V> vertices;
        for (unsigned int v = 0; v < 3000; ++v) {
            vertices.push_back(V{points[rng() % 6], normals[rng() % 6], float(rng() % 3), float(rng() % 2)});
        }
        auto scene = SceneOf({MakeTriangles(vertices)});
        const vxMesh& mesh = *scene->mMeshes[0];
        std::vector<vxVector3D> t, b;
        ReferenceTangents(mesh, degrees, t, b);
        RunTangents(scene.get(), degrees);
        ASSERT_EQ(0, std::memcmp(t.data(), mesh.mTangents, t.size() * sizeof(vxVector3D)));
        ASSERT_EQ(0, std::memcmp(b.data(), mesh.mBitangents, b.size() * sizeof(vxVector3D)));
    }
}

TEST(CalcTangents, CrowdsOfFramesThatNeverJoin) {
    // Thousands of copies of one triangle at three points: with normals
    // shorter than 1 no frame joins another, with 2,000 unit normals only
    // copies join; either way every corner keeps its own triangle's frame,
    // found without comparing each corner with the whole crowd.
    struct Case {
        const char* name;
        size_t normals;
        float length;
    };
    const Case cases[] = {{"short normals", 1, 0.1f}, {"short normals apart", 2000, 0.5f}, {"unit normals apart", 2000, 1.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = VorlixTest::ObjWithFramesAtOnePoint(4000, c.normals, c.length);
        Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(file.data(), file.size(),
                                                           vxProcess_CalcTangents | vxProcess_ValidateDataStructure, "obj");
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        const vxMesh& mesh = *scene->mMeshes[0];
        ASSERT_EQ(mesh.mNumVertices, 12000u);
        ASSERT_TRUE(mesh.HasTangentsAndBitangents());
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
            // the frame of the triangle: u along x, v along y
            const vxVector3D& n = mesh.mNormals[i];
            vxVector3D t = vxVector3D(1, 0, 0) - n * n.x, b = vxVector3D(0, -1, 0) - n * -n.y;
            t.Normalize();
            b.Normalize();
            ASSERT_LT((mesh.mTangents[i] - t).Length(), 1e-5f) << i;
            ASSERT_LT((mesh.mBitangents[i] - b).Length(), 1e-5f) << i;
        }
    }
}

TEST(CalcTangents, ManyCollapsedCornersAtOnePoint) {
    // 60,000 corners of collapsed triangles at one point, one triangle
    // reaching out: no corner at the point gets a frame from the others.
    std::vector<V> vertices(60000, V{{0, 0, 0}, kUp, 0, 0});
    vertices.push_back(V{{0, 0, 0}, kUp, 0, 0});
    vertices.push_back(V{{1, 0, 0}, kUp, 1, 0});
    vertices.push_back(V{{0, 1, 0}, kUp, 0, 1});
    auto scene = SceneOf({MakeTriangles(vertices)});
    RunTangents(scene.get());
    const vxMesh& mesh = *scene->mMeshes[0];
    for (unsigned int i = 0; i < 60000; ++i) ASSERT_TRUE(IsMarker(mesh.mTangents[i])) << i;
    ExpectVec(mesh.mTangents[60000], 1, 0, 0);
    ExpectVec(mesh.mBitangents[60000], 0, -1, 0);
}

} // namespace

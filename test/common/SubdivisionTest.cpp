// Catmull-Clark refinement: positions of new points, joining by position,
// pass-through of point and line meshes, ownership, attributes and bad input.
#include "common/Subdivision.h"

#include "common/GeometryBudget.h"
#include "common/MemoryAccount.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/mesh.h>

#include "support/FailAllocation.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace VorlixTest;

namespace {

typedef std::vector<vxVector3D> Positions;
typedef std::unique_ptr<vxMesh> MeshPtr;

vxMesh* MakeMesh(const Positions& positions, const FaceList& faces, unsigned int material = 0) {
    vxMesh* mesh = new vxMesh();
    mesh->mNumVertices = static_cast<unsigned int>(positions.size());
    if (!positions.empty()) {
        mesh->mVertices = new vxVector3D[positions.size()];
        std::copy(positions.begin(), positions.end(), mesh->mVertices);
    }
    SetFaces(mesh, faces);
    mesh->mPrimitiveTypes = PrimitiveTypesOf(faces);
    mesh->mMaterialIndex = material;
    return mesh;
}

vxMesh* UnitQuad(float dx = 0.f) {
    return MakeMesh({{dx, 0, 0}, {dx + 1, 0, 0}, {dx + 1, 1, 0}, {dx, 1, 0}}, {{0, 1, 2, 3}});
}

// A closed cube from -1 to 1 of six quads that share no vertices.
vxMesh* Cube(const vxVector3D& shift = vxVector3D()) {
    const float q[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}};
    Positions p;
    for (auto& face : q) {
        for (auto& c : face) p.push_back(vxVector3D(c[0], c[1], c[2]) + shift);
    }
    return MakeMesh(p, SeparateFaces(6, 4));
}

// A flat grid of n x n quads over (n + 1)^2 shared vertices.
Positions GridPositions(unsigned int n) {
    Positions p;
    for (unsigned int j = 0; j <= n; ++j) {
        for (unsigned int i = 0; i <= n; ++i) p.push_back(vxVector3D(float(i), 0.1f * float((i * j) % 3), float(j)));
    }
    return p;
}

FaceList GridQuads(unsigned int n) {
    FaceList faces;
    for (unsigned int j = 0; j < n; ++j) {
        for (unsigned int i = 0; i < n; ++i) {
            const unsigned int a = j * (n + 1) + i;
            faces.push_back({a, a + 1, a + n + 2, a + n + 1});
        }
    }
    return faces;
}

// Unit quads apart from each other, four vertices each.
Positions SeparateQuadPositions(unsigned int count) {
    Positions p;
    for (unsigned int q = 0; q < count; ++q) {
        const float x = 2.f * float(q);
        for (const vxVector3D& c : {vxVector3D(x, 0, 0), vxVector3D(x + 1, 0, 0), vxVector3D(x + 1, 1, 0),
                                    vxVector3D(x, 1, 0)}) {
            p.push_back(c);
        }
    }
    return p;
}

std::unique_ptr<Subdivider> MakeSubdivider() {
    return std::unique_ptr<Subdivider>(Subdivider::Create(Subdivider::Algorithm_CatmullClark));
}

// Refines one mesh without discarding it.
MeshPtr Refine(const vxMesh* mesh, unsigned int levels = 1) {
    vxMesh* in[1] = {const_cast<vxMesh*>(mesh)};
    vxMesh* out[1] = {nullptr};
    MakeSubdivider()->Subdivide(in, 1, out, levels, false);
    return MeshPtr(out[0]);
}

bool AllFinite(const vxMesh& mesh) {
    for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
        const vxVector3D& v = mesh.mVertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    }
    return true;
}

void ExpectQuadLayout(const vxMesh& mesh) {
    EXPECT_EQ(mesh.mPrimitiveTypes, static_cast<unsigned int>(vxPrimitiveType_POLYGON));
    ASSERT_EQ(mesh.mNumVertices, 4 * mesh.mNumFaces);
    for (unsigned int c = 0; c < mesh.mNumFaces; ++c) {
        EXPECT_EQ(FaceIndices(mesh.mFaces[c]), (IndexList{4 * c, 4 * c + 2, 4 * c + 3, 4 * c + 1})) << c;
    }
}

} // namespace

TEST(SubdividerTest, CreateKnowsOnlyCatmullClark) {
    EXPECT_NE(MakeSubdivider(), nullptr);
    EXPECT_EQ(Subdivider::Create(static_cast<Subdivider::Algorithm>(2)), nullptr);
    EXPECT_EQ(Subdivider::Create(static_cast<Subdivider::Algorithm>(0)), nullptr);
}

TEST(SubdividerTest, SingleQuadGetsFacePointEdgePointsAndFixedCorners) {
    ScopedTestLogger log;
    MeshPtr quad(UnitQuad());
    MeshPtr out = Refine(quad.get());

    ASSERT_EQ(out->mNumFaces, 4u);
    ExpectQuadLayout(*out);
    const float sixth = 1.f / 6.f;
    ExpectVec(out->mVertices[0], 0.5f, 0.5f, 0);       // face point
    ExpectVec(out->mVertices[1], 0.5f, sixth, 0);      // edge point of the side after corner 0
    ExpectVec(out->mVertices[2], sixth, 0.5f, 0);      // edge point of the side before corner 0
    ExpectVec(out->mVertices[3], 0, 0, 0);             // a corner of one face stays
    ExpectVec(out->mVertices[4 + 1], 1 - sixth, 0.5f, 0);
    ExpectVec(out->mVertices[4 + 3], 1, 0, 0);
    ExpectVec(out->mVertices[8 + 3], 1, 1, 0);
    ExpectVec(out->mVertices[12 + 3], 0, 1, 0);
    EXPECT_TRUE(log.record().contains("Catmull-Clark Subdivider: got 4 bad edges touching only one face (totally 4 edges). "));
    EXPECT_EQ(out->mNormals, nullptr);
    EXPECT_EQ(out->mTextureCoords[0], nullptr);
    EXPECT_EQ(out->mNumBones, 0u);
}

TEST(SubdividerTest, ClosedCubeOfUnsharedQuadsIsJoinedByPosition) {
    ScopedTestLogger log;
    MeshPtr cube(Cube());
    MeshPtr out = Refine(cube.get());

    ASSERT_EQ(out->mNumFaces, 24u);
    ExpectQuadLayout(*out);
    EXPECT_FALSE(log.record().contains("bad edges"));
    const float v = 5.f / 9.f;
    unsigned int atCorner = 0;
    for (unsigned int c = 0; c < 24; ++c) {
        const vxVector3D& p = out->mVertices[4 * c + 3];
        EXPECT_NEAR(std::fabs(p.x), v, 1e-5f);
        EXPECT_NEAR(std::fabs(p.y), v, 1e-5f);
        EXPECT_NEAR(std::fabs(p.z), v, 1e-5f);
        if (p.x > 0 && p.y > 0 && p.z > 0) ++atCorner;
        // Interior edge points: (two ends + two face points) / 4, at distance 0.75 from two axes' planes.
        const vxVector3D& e = out->mVertices[4 * c + 1];
        const float m = std::max(std::fabs(e.x), std::max(std::fabs(e.y), std::fabs(e.z)));
        EXPECT_NEAR(m, 0.75f, 1e-5f);
    }
    EXPECT_EQ(atCorner, 3u);
}

TEST(SubdividerTest, MeshesTouchingAlongAnEdgeShareIt) {
    ScopedTestLogger log;
    MeshPtr a(UnitQuad()), b(UnitQuad(1));
    vxMesh* in[2] = {a.get(), b.get()};
    vxMesh* out[2] = {nullptr, nullptr};
    MakeSubdivider()->Subdivide(in, 2, out, 1, false);
    MeshPtr outA(out[0]), outB(out[1]);

    EXPECT_TRUE(log.record().contains("got 6 bad edges touching only one face (totally 7 edges). "));
    ExpectVec(outA->mVertices[4 * 1 + 1], 1, 0.5f, 0); // side (1,0,0)-(1,1,0) seen from a
    ExpectVec(outB->mVertices[4 * 0 + 2], 1, 0.5f, 0); // and from b
    ExpectVec(outA->mVertices[4 * 1 + 3], 1, 0, 0);    // a corner of two faces stays
}

// An edge of three faces must stay an affine blend of its points: moving
// the input moves every output point by the same amount.
TEST(SubdividerTest, NonManifoldEdgeIsTranslationInvariant) {
    const FaceList fins = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
    auto make = [&](const vxVector3D& s) {
        return MeshPtr(MakeMesh({vxVector3D(0, 0, 0) + s, vxVector3D(0, 0, 1) + s, vxVector3D(1, 0, 1) + s,
                                 vxVector3D(1, 0, 0) + s, vxVector3D(0, 0, 0) + s, vxVector3D(0, 0, 1) + s,
                                 vxVector3D(0, 1, 1) + s, vxVector3D(0, 1, 0) + s, vxVector3D(0, 0, 0) + s,
                                 vxVector3D(0, 0, 1) + s, vxVector3D(-1, 0, 1) + s, vxVector3D(-1, 0, 0) + s},
                                fins));
    };
    const vxVector3D shift(100, 50, -20);
    MeshPtr here = make(vxVector3D()), there = make(shift);
    MeshPtr a = Refine(here.get()), b = Refine(there.get());

    ASSERT_EQ(a->mNumVertices, 48u);
    ASSERT_EQ(b->mNumVertices, 48u);
    for (unsigned int i = 0; i < a->mNumVertices; ++i) {
        ExpectNear(b->mVertices[i] - shift, a->mVertices[i], 1e-4f, "vertex " + std::to_string(i));
    }
    // The shared side: (both ends + all three face points) / 5.
    ExpectVec(a->mVertices[1], 0, 0.1f, 0.5f);
}

TEST(SubdividerTest, PointAndLineMeshesArePassedThrough) {
    const Positions two = {{0, 0, 0}, {1, 0, 0}};

    {   // Discard: the line mesh itself moves to the output.
        ScopedTestLogger log;
        vxMesh* lines = MakeMesh(two, {{0, 1}});
        MeshPtr quad(UnitQuad());
        vxMesh* in[2] = {lines, quad.release()};
        vxMesh* out[2] = {nullptr, nullptr};
        MakeSubdivider()->Subdivide(in, 2, out, 1, true);
        MeshPtr keep0(out[0]), keep1(out[1]);
        EXPECT_EQ(out[0], lines);
        EXPECT_EQ(in[0], nullptr);
        EXPECT_NE(in[1], nullptr); // consumed and deleted, entry left
        EXPECT_EQ(out[1]->mNumFaces, 4u);
        EXPECT_TRUE(log.record().contains("Catmull-Clark Subdivider: Skipping pure line/point mesh"));
    }
    {   // Only points and lines, no discard: copies and the warning.
        ScopedTestLogger log;
        MeshPtr points(MakeMesh(two, {{0}, {1}})), mixed(MakeMesh(two, {{0}, {0, 1}}));
        vxMesh* in[2] = {points.get(), mixed.get()};
        vxMesh* out[2] = {nullptr, nullptr};
        MakeSubdivider()->Subdivide(in, 2, out, 3, false);
        MeshPtr copy0(out[0]), copy1(out[1]);
        EXPECT_EQ(in[0], points.get());
        ASSERT_NE(out[0], nullptr);
        EXPECT_NE(out[0], points.get());
        EXPECT_EQ(out[1]->mNumFaces, 2u);
        EXPECT_EQ(out[1]->mPrimitiveTypes, mixed->mPrimitiveTypes);
        EXPECT_TRUE(log.record().contains("Catmull-Clark Subdivider: Pure point/line scene, I can't do anything"));
    }
}

TEST(SubdividerTest, ZeroLevelsCopiesOrMoves) {
    MeshPtr quad(UnitQuad());
    vxMesh* in[1] = {quad.get()};
    vxMesh* out[1] = {nullptr};
    MakeSubdivider()->Subdivide(in, 1, out, 0, false);
    MeshPtr copy(out[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), quad.get());
    EXPECT_EQ(AllFaces(*copy), AllFaces(*quad));
    ExpectVec(copy->mVertices[2], 1, 1, 0);

    MakeSubdivider()->Subdivide(in, 1, out, 0, true);
    EXPECT_EQ(out[0], quad.get());
    EXPECT_EQ(in[0], nullptr);
}

TEST(SubdividerTest, TwoLevelsAndDiscardIntoTheInputArray) {
    vxMesh* meshes[2] = {UnitQuad(), MakeMesh({}, {}, 7)};
    MakeSubdivider()->Subdivide(meshes, 2, meshes, 2, true);
    MeshPtr quad(meshes[0]), empty(meshes[1]);

    ASSERT_EQ(quad->mNumFaces, 16u);
    ExpectQuadLayout(*quad);
    EXPECT_TRUE(AllFinite(*quad));
    // A mesh without faces stays empty and keeps its material.
    EXPECT_EQ(empty->mNumFaces, 0u);
    EXPECT_EQ(empty->mNumVertices, 0u);
    EXPECT_EQ(empty->mFaces, nullptr);
    EXPECT_EQ(empty->mMaterialIndex, 7u);
}

TEST(SubdividerTest, SingleMeshFormLeavesCallerPointer) {
    MeshPtr quad(UnitQuad());
    vxMesh* mine = quad.get();
    vxMesh* out = nullptr;
    MakeSubdivider()->Subdivide(mine, out, 1, false);
    MeshPtr result(out);
    EXPECT_EQ(mine, quad.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->mNumFaces, 4u);
}

TEST(SubdividerTest, EmptyMeshesEndAtOnceForAnyLevelCount) {
    MeshPtr empty(MakeMesh({}, {}));
    MeshPtr out = Refine(empty.get(), UINT_MAX);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->mNumFaces, 0u);
}

TEST(SubdividerTest, AttributesFollowThePositions) {
    MeshPtr quad(UnitQuad());
    vxMesh* m = quad.get();
    m->mNormals = new vxVector3D[4]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};
    m->mTextureCoords[0] = new vxVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m->mNumUVComponents[0] = 2;
    m->mTextureCoords[1] = new vxVector3D[4]{{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}};
    m->mNumUVComponents[1] = 3;
    m->mTextureCoords[3] = new vxVector3D[4]; // after a gap: not carried
    m->mNumUVComponents[3] = 2;
    m->mColors[0] = new vxColor4D[4]{{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};

    MeshPtr out = Refine(m);

    ASSERT_NE(out->mNormals, nullptr);
    ASSERT_NE(out->mTextureCoords[0], nullptr);
    ASSERT_NE(out->mTextureCoords[1], nullptr);
    EXPECT_EQ(out->mTextureCoords[2], nullptr);
    EXPECT_EQ(out->mTextureCoords[3], nullptr);
    EXPECT_EQ(out->mNumUVComponents[0], 2u);
    EXPECT_EQ(out->mNumUVComponents[1], 3u);
    ASSERT_NE(out->mColors[0], nullptr);
    EXPECT_EQ(out->mColors[1], nullptr);
    EXPECT_EQ(out->mTangents, nullptr);

    ExpectVec(out->mTextureCoords[0][0], 0.5f, 0.5f, 0);
    ExpectVec(out->mTextureCoords[1][0], 0, 0, 2.5f);
    ExpectVec(out->mTextureCoords[0][1], 0.5f, 1.f / 6.f, 0);
    EXPECT_NEAR(out->mColors[0][0].r, 0.5f, 1e-6f);
    ExpectVec(out->mNormals[0], 0.25f, 0.25f, 0.5f); // blended, not renormalised
    ExpectVec(out->mNormals[3], 1, 0, 0);
}

// Faces that name missing vertices are left out; point, line and empty faces
// inside a polygon mesh give finite output.
TEST(SubdividerTest, BadAndDegenerateFacesAreSafe) {
    ScopedTestLogger log;
    MeshPtr mesh(MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}},
                          {{0, 1, 2, 3}, {0, 1, 99}, {4}, {3, 4}, {}, {0, 0, 0}}));
    mesh->mFaces[4].mNumIndices = 3; // counts indices it does not have
    MeshPtr out = Refine(mesh.get());

    // 4 (quad) + 1 (point) + 2 (line) + 3 (degenerate triangle).
    ASSERT_EQ(out->mNumFaces, 10u);
    ExpectQuadLayout(*out);
    EXPECT_TRUE(AllFinite(*out));
    EXPECT_TRUE(log.record().contains("skipping 2 faces"));

    // Without positions every face is unusable.
    MeshPtr blind(MakeMesh({}, {{0, 1, 2}}));
    blind->mNumVertices = 3;
    MeshPtr none = Refine(blind.get());
    EXPECT_EQ(none->mNumFaces, 0u);
    EXPECT_EQ(none->mVertices, nullptr);

    // Null entries stay null.
    vxMesh* in[1] = {nullptr};
    vxMesh* outs[1] = {reinterpret_cast<vxMesh*>(1)};
    MakeSubdivider()->Subdivide(in, 1, outs, 1, true);
    EXPECT_EQ(outs[0], nullptr);
}

// Joined positions carry one vertex point, used by every corner at it.
TEST(SubdividerTest, SharedIndicesAndDuplicatedPositionsAgree) {
    MeshPtr shared(MakeMesh({{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                             {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
                            {{1, 2, 6, 5}, {0, 4, 7, 3}, {3, 7, 6, 2}, {0, 1, 5, 4}, {4, 5, 6, 7}, {0, 3, 2, 1}}));
    MeshPtr unshared(Cube());
    MeshPtr a = Refine(shared.get()), b = Refine(unshared.get());
    ASSERT_EQ(a->mNumVertices, b->mNumVertices);
    for (unsigned int i = 0; i < a->mNumVertices; ++i) ExpectNear(a->mVertices[i], b->mVertices[i], 1e-5f);
}

// The bounds every reader's subdivision shares: the result's corners are booked
// first, and a booking past the budget fails before any work.
TEST(SubdivideWithinBudgetTest, BudgetIsChargedForTheLastLevelOrThrowsFirst) {
    // 2048 corners: the allowance of an empty file at one corner per byte.
    struct Case {
        unsigned int levels;
        bool fits;
    } const cases[] = {{1, true}, {4, true}, {5, false}, {6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        GeometryBudget budget(0, 1);
        MeshPtr quad(UnitQuad());
        vxMesh* in[1] = {quad.get()};
        vxMesh* out[1] = {nullptr};
        if (!c.fits) {
            try {
                SubdivideWithinBudget(in, 1, out, c.levels, true, &budget, "TEST: ");
                ADD_FAILURE() << "no error";
            } catch (const DeadlyImportError& e) {
                EXPECT_EQ(std::string(e.what()).rfind("TEST: The file would generate more than 2048 corners", 0), 0u)
                    << e.what();
            }
            // Nothing refined, nothing taken, the arrays untouched.
            EXPECT_EQ(in[0], quad.get());
            EXPECT_EQ(out[0], nullptr);
            EXPECT_EQ(budget.Used(), 0u);
            continue;
        }
        SubdivideWithinBudget(in, 1, out, c.levels, false, &budget, "TEST: ");
        MeshPtr refined(out[0]);
        ASSERT_NE(refined, nullptr);
        EXPECT_EQ(budget.Used(), refined->mNumVertices);
        EXPECT_EQ(budget.Used(), 4u << (2 * c.levels));
    }
}

TEST(SubdivideWithinBudgetTest, PointAndLineMeshesAreNotCharged) {
    GeometryBudget budget(0, 1);
    vxMesh* in[2] = {MakeMesh({{0, 0, 0}, {1, 0, 0}}, FaceList(4000, IndexList{0, 1})), UnitQuad()};
    vxMesh* out[2] = {nullptr, nullptr};
    EXPECT_EQ(0u, SubdivisionCost(in, 1).At(3).corners);
    SubdivideWithinBudget(in, 2, out, 2, true, &budget, "TEST: ");
    MeshPtr lines(out[0]), quad(out[1]);
    EXPECT_EQ(lines->mNumFaces, 4000u);
    EXPECT_EQ(quad->mNumFaces, 16u);
    EXPECT_EQ(budget.Used(), 64u);
}

// No level is chosen past what a mesh can hold, whatever the budget allows.
TEST(SubdivideWithinBudgetTest, LevelsBeyondTheVertexLimitOfAMeshAreNotChosen) {
    // One polygon of 2^20 corners: five levels make 2^30 vertices, six would make 2^32.
    const unsigned int corners = 1u << 20;
    MeshPtr big(MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {}));
    big->mNumFaces = 1;
    big->mFaces = new vxFace[1];
    big->mFaces[0].mNumIndices = corners;
    big->mFaces[0].mIndices = new unsigned int[corners];
    for (unsigned int i = 0; i < corners; ++i) big->mFaces[0].mIndices[i] = i % 3;
    big->mPrimitiveTypes = vxPrimitiveType_POLYGON;

    const vxMesh* in[1] = {big.get()};
    const SubdivisionCost cost(in, 1);
    EXPECT_EQ(5u, cost.MaxLevels());
    EXPECT_EQ(uint64_t(1) << 30, cost.At(5).corners);
    EXPECT_EQ(cost.At(5).corners, cost.At(9).corners);
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 0);
    MemoryAccount account(&importer);
    const MemoryAccount::Scope scope(account);
    GeometryBudget unlimited(0, UINT64_MAX);
    EXPECT_EQ(5u, AffordableSubdivision(in, 1, 9, unlimited));
    EXPECT_FALSE(unlimited.Lowered());
}

// The cost of a level bounds what refining takes: the corners it makes, and the bytes held at
// once besides the input and the result, for closed, open, separate and textured meshes.
TEST(SubdivisionCostTest, BoundsWhatRefiningTakes) {
    vxMesh* textured = MakeMesh(GridPositions(24), GridQuads(24));
    textured->mTextureCoords[0] = new vxVector3D[textured->mNumVertices]();
    textured->mNumUVComponents[0] = 2;
    textured->mNormals = new vxVector3D[textured->mNumVertices]();
    const struct {
        const char* what;
        vxMesh* mesh;
    } cases[] = {
        {"closed cube", Cube()},
        {"grid", MakeMesh(GridPositions(24), GridQuads(24))},
        {"separate quads", MakeMesh(SeparateQuadPositions(400), SeparateFaces(400, 4))},
        {"textured grid with normals", textured},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeshPtr owner(c.mesh);
        for (unsigned int levels = 1; levels <= 3; ++levels) {
            SCOPED_TRACE(levels);
            const vxMesh* in[1] = {c.mesh};
            const GeometryCost cost = SubdivisionCost(in, 1).At(levels);
            vxMesh* out = nullptr;
            VorlixTest::MemoryMeter meter;
            MakeSubdivider()->Subdivide(c.mesh, out, levels, false);
            MeshPtr refined(out);
            ASSERT_NE(refined, nullptr);
            EXPECT_EQ(cost.corners, refined->mNumVertices);
            EXPECT_LE(meter.Peak(), cost.workBytes + cost.corners * GeometryBudget::kBytesPerCorner);
            // Not far above it either: the estimate follows the data.
            EXPECT_GT(4 * meter.Peak(), cost.workBytes);
        }
    }
}

// The level chosen is the finest whose refinement fits the allowance, which bounds the
// most the refinement holds; the working bytes are given back once it is done.
TEST(SubdivisionCostTest, TheChosenLevelFitsTheAllowance) {
    MeshPtr grid(MakeMesh(GridPositions(40), GridQuads(40)));
    const vxMesh* in[1] = {grid.get()};
    const SubdivisionCost cost(in, 1);
    for (int mb : {8, 32, 128}) {
        SCOPED_TRACE(mb);
        Importer importer;
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, mb);
        MemoryAccount account(&importer);
        const MemoryAccount::Scope scope(account);
        GeometryBudget budget(0, UINT64_MAX);
        const unsigned int level = AffordableSubdivision(in, 1, 8, budget);
        EXPECT_TRUE(budget.Lowered());
        EXPECT_GT(level, 0u);
        EXPECT_TRUE(budget.Affords(cost.At(level)));
        EXPECT_FALSE(budget.Affords(cost.At(level + 1)));

        vxMesh* work[1] = {grid.get()};
        vxMesh* out[1] = {nullptr};
        VorlixTest::MemoryMeter meter;
        SubdivideWithinBudget(work, 1, out, level, false, &budget, "TEST: ");
        MeshPtr refined(out[0]);
        EXPECT_LE(meter.Peak(), uint64_t(mb) << 20);
        EXPECT_EQ(budget.Used() * GeometryBudget::kBytesPerCorner, account.Used());
    }
}

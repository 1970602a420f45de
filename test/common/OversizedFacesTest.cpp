// The split of faces of more corners than a face may hold, which every import makes
// after its reader: triangles in the face's place over its own vertices, verbose meshes
// kept verbose, fans for faces without area, and what is left when it cannot be done.
#include "common/OversizedFaces.h"

#include <vorlix/Exporter.h>

#include "support/FailAllocation.h"
#include "support/LargePolygons.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::FaceList;
using VorlixTest::IndexList;
using VorlixTest::LargePolygon;

namespace {

// Above the 32767 corners that the expected warnings name, so one outline of this size is always
// split. Cut into triangles it gives kCorners - 2 = 39998 of them, the number behind most face
// counts below.
const unsigned int kCorners = 40000;

// A verbose mesh: a triangle, the polygon, a quad, in that order, every vertex used by one
// corner; each vertex has its number as normal x and as texture u, so copies can be traced.
vxMesh* TriangleLargePolygonQuad(const LargePolygon& polygon) {
    std::vector<vxVector3D> positions = {vxVector3D(0, 0, 5), vxVector3D(1, 0, 5), vxVector3D(0, 1, 5)};
    positions.insert(positions.end(), polygon.corners.begin(), polygon.corners.end());
    // Makes (0,0), (1,0), (0,1), (1,1) in that order, which is why the face below lists its
    // corners as q, q + 1, q + 3, q + 2 to walk round the square instead of crossing it.
    for (int k = 0; k < 4; ++k) positions.emplace_back(float(k & 1), float(k >> 1), -5.f);
    IndexList large(polygon.corners.size());
    // The first three vertices belong to the triangle, so the polygon's corner i is vertex 3 + i.
    for (unsigned int i = 0; i < large.size(); ++i) large[i] = 3 + i;
    const unsigned int q = 3 + static_cast<unsigned int>(large.size());
    vxMesh* mesh = VorlixTest::MeshOf(positions, {{0, 1, 2}, large, {q, q + 1, q + 3, q + 2}});
    mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        // A float holds whole numbers exactly far beyond the 40007 vertices made here, so the
        // number read back later is the one written.
        mesh->mNormals[v] = vxVector3D(float(v), 0, 1);
        mesh->mTextureCoords[0][v] = vxVector3D(float(v), 0, 0);
    }
    return mesh;
}

// Every vertex of the mesh is a vertex of the original mesh or a copy of one, with all of
// its streams: position, normal and texture coordinate of the same source.
void ExpectCopiesOfTheirSources(const vxMesh& mesh, const std::vector<vxVector3D>& originalPositions) {
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        // The normal's x names the source vertex. It must be below the original count before it is
        // used as an index, hence the ASSERT ahead of the lookup; a failed ASSERT leaves this
        // helper but not the test that called it.
        const unsigned int source = static_cast<unsigned int>(mesh.mNormals[v].x);
        ASSERT_LT(source, originalPositions.size()) << v;
        ASSERT_EQ(float(source), mesh.mTextureCoords[0][v].x) << v;
        ASSERT_TRUE(originalPositions[source] == mesh.mVertices[v]) << v;
    }
}

std::vector<vxVector3D> Positions(const vxMesh& mesh) {
    return std::vector<vxVector3D>(mesh.mVertices, mesh.mVertices + mesh.mNumVertices);
}

// A polygon outline of `count` corners at `at(i)`, as a mesh's face; `faces` follow it.
vxMesh* PolygonMesh(unsigned int count, const std::function<vxVector3D(unsigned int)>& at, FaceList faces = {}) {
    std::vector<vxVector3D> positions;
    for (unsigned int i = 0; i < count; ++i) positions.push_back(at(i));
    // The polygon goes in front, so it is face 0 whatever else the caller adds, and the callers'
    // own faces can use its vertices 0 to count - 1.
    faces.insert(faces.begin(), VorlixTest::Sequence(count));
    return VorlixTest::MeshOf(positions, faces);
}

TEST(OversizedFaces, LargeFacesBecomeTrianglesInTheirPlace) {
    for (const LargePolygon& polygon : {VorlixTest::CirclePolygon(kCorners), VorlixTest::StarPolygon(kCorners)}) {
        SCOPED_TRACE(polygon.name);
        VorlixTest::ScopedTestLogger log;
        std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({TriangleLargePolygonQuad(polygon)});
        const vxMesh& mesh = *scene->mMeshes[0];
        // Taken before the call, because the split replaces the vertex array and the copies have
        // to be compared with the original positions.
        const std::vector<vxVector3D> before = Positions(mesh);

        EXPECT_EQ(1u, SplitOversizedFaces(scene.get()));
        // The triangle, 39998 triangles for the polygon and the quad: 1 + 39998 + 1 = 40000. This
        // is an ASSERT because the last face is read through this count.
        ASSERT_EQ(kCorners, mesh.mNumFaces);
        EXPECT_EQ(IndexList({0, 1, 2}), VorlixTest::FaceIndices(mesh.mFaces[0]));
        const unsigned int q = 3 + kCorners;
        // The quad moves from face 2 to the last place but keeps its vertex numbers, so new
        // vertices must be added after the old ones.
        EXPECT_EQ(IndexList({q, q + 1, q + 3, q + 2}), VorlixTest::FaceIndices(mesh.mFaces[kCorners - 1]));
        VorlixTest::ExpectTrianglesCover(mesh, 1, polygon);
        // The polygon bit stays because of the quad, which has more than three corners and is
        // within the limit.
        EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON), mesh.mPrimitiveTypes);
        EXPECT_TRUE(IsVerboseFormat(&mesh));
        // In a verbose mesh each of the 39998 triangles needs three vertices of its own, 119994 in
        // all. The polygon brought 40000 of them, so 79994 = 2 * (40000 - 3) copies are added.
        EXPECT_EQ(before.size() + 2 * (kCorners - 3), mesh.mNumVertices);
        ExpectCopiesOfTheirSources(mesh, before);
        EXPECT_EQ("", VorlixTest::ValidationError(scene.get()));
        // A full split loses nothing, so neither the incomplete flag nor the one for shared
        // vertices may appear.
        EXPECT_EQ(0u, scene->mFlags);
        EXPECT_EQ(1u, log.record().count("Warn,  T0: 1 faces of more than 32767 corners are split into triangles"));
    }
}

// Masks follow the faces: a polygon left keeps its type, one that is not drops it, a mask the
// reader left unset stays unset.
TEST(OversizedFaces, PrimitiveTypesFollowTheFaces) {
    const LargePolygon circle = VorlixTest::CirclePolygon(kCorners);
    const struct {
        const char* what;
        bool quadAfter;
        unsigned int mask;
        unsigned int expected;
    } cases[] = {
        {"quad left", true, vxPrimitiveType_POLYGON, vxPrimitiveType_POLYGON | vxPrimitiveType_TRIANGLE},
        {"only the large face", false, vxPrimitiveType_POLYGON, vxPrimitiveType_TRIANGLE},
        {"points and the large face", false, vxPrimitiveType_POINT | vxPrimitiveType_POLYGON,
         vxPrimitiveType_POINT | vxPrimitiveType_TRIANGLE},
        {"unset", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<vxVector3D> positions = circle.corners;
        // One vertex beyond the outline, number kCorners. It is the first corner of the quad or,
        // without a quad, the face of a single point.
        positions.emplace_back(0.f, 0.f, 1.f);
        FaceList faces = {VorlixTest::Sequence(kCorners)};
        if (c.quadAfter) {
            for (int k = 0; k < 3; ++k) positions.emplace_back(float(k), 1.f, 1.f);
            faces.push_back({kCorners, kCorners + 1, kCorners + 2, kCorners + 3});
        } else {
            faces.push_back({kCorners});
        }
        std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({VorlixTest::MeshOf(positions, faces)});
        // The mask is set by hand to what a reader might have left, so it need not agree with the
        // faces: the second case has a point face but no point bit, and the split is not expected
        // to add one.
        scene->mMeshes[0]->mPrimitiveTypes = c.mask;
        SplitOversizedFaces(scene.get());
        EXPECT_EQ(c.expected, scene->mMeshes[0]->mPrimitiveTypes);
        // 39998 triangles and the one small face that follows them.
        EXPECT_EQ(kCorners - 1, scene->mMeshes[0]->mNumFaces);
    }
}

// Where the vertices are shared already, the triangles share the face's own.
TEST(OversizedFaces, SharedVerticesStayShared) {
    const LargePolygon star = VorlixTest::StarPolygon(kCorners);
    std::vector<vxVector3D> positions = star.corners;
    // The small triangle uses corners 0 to 2 of the outline again, so these vertices have two
    // users and the mesh is not verbose, as the flag set below says.
    FaceList faces = {VorlixTest::Sequence(kCorners), {0, 1, 2}};
    std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({VorlixTest::MeshOf(positions, faces)});
    scene->mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
    SplitOversizedFaces(scene.get());
    const vxMesh& mesh = *scene->mMeshes[0];
    // No copies here, unlike in the verbose mesh: the triangles index the 40000 vertices that were
    // there.
    EXPECT_EQ(kCorners, mesh.mNumVertices);
    VorlixTest::ExpectTrianglesCover(mesh, 0, star);
    // The polygon's triangles take the places 0 to 39997, which puts the old second face at 39998.
    EXPECT_EQ(IndexList({0, 1, 2}), VorlixTest::FaceIndices(mesh.mFaces[kCorners - 2]));
    EXPECT_EQ("", VorlixTest::ValidationError(scene.get()));
}

// A face the plane cannot be found for, or the cut fails on, becomes a fan over its corners
// (here over the vertices it shares with a triangle).
TEST(OversizedFaces, FacesWithoutAreaBecomeFans) {
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::function<vxVector3D(unsigned int)> at;
    } cases[] = {
        {"on a line", [](unsigned int i) { return vxVector3D(float(i), 2.f * float(i), 0.f); }},
        {"all in one place", [](unsigned int) { return vxVector3D(1.f, 2.f, 3.f); }},
        {"back and forth", [](unsigned int i) { return vxVector3D(float(i & 1), 0.f, 0.f); }},
        {"a corner not a number",
         [nan](unsigned int i) { return i == 7 ? vxVector3D(nan, 0.f, 0.f) : vxVector3D(std::cos(float(i)), std::sin(float(i)), 0.f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({PolygonMesh(kCorners, c.at, {{0, 1, 2}})});
        // A fan counts as a split in the returned number, just as a proper cut does.
        EXPECT_EQ(1u, SplitOversizedFaces(scene.get()));
        const vxMesh& mesh = *scene->mMeshes[0];
        ASSERT_EQ(kCorners - 1, mesh.mNumFaces);
        // Stops before the last face, which is the small triangle added behind the polygon. The
        // fan runs from {0, 1, 2} to {0, 39998, 39999}, always around the polygon's first corner.
        for (unsigned int t = 0; t + 1 < mesh.mNumFaces; ++t) {
            ASSERT_EQ(IndexList({0, t + 1, t + 2}), VorlixTest::FaceIndices(mesh.mFaces[t])) << t;
        }
        // The small triangle uses three of the outline's vertices too, so the mesh is not verbose
        // and the fan gets no copies.
        EXPECT_EQ(kCorners, mesh.mNumVertices);
    }
}

// A large face whose indices address no vertex is dropped, and the scene is incomplete; the
// rest of the mesh stays.
TEST(OversizedFaces, FacesThatAddressNoVertexAreDropped) {
    const LargePolygon circle = VorlixTest::CirclePolygon(kCorners);
    const struct {
        const char* what;
        bool dropPositions;
    } cases[] = {{"index out of range", false}, {"no positions", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger log;
        IndexList large = VorlixTest::Sequence(kCorners);
        // The mesh has kCorners + 3 vertices, so this index is the first one out of range. A
        // single bad corner among 40000 is enough to lose the whole face.
        if (!c.dropPositions) large[123] = kCorners + 3;
        std::vector<vxVector3D> positions = circle.corners;
        for (int k = 0; k < 3; ++k) positions.emplace_back(float(k), 1.f, 1.f);
        std::unique_ptr<vxScene> scene =
            VorlixTest::SceneWithRoot({VorlixTest::MeshOf(positions, {large, {kCorners, kCorners + 1, kCorners + 2}})});
        vxMesh& mesh = *scene->mMeshes[0];
        if (c.dropPositions) {
            // Set to null after the delete so that nothing reads or frees the old array again. The
            // vertex count stays as it was, so the split cannot go by the count alone.
            delete[] mesh.mVertices;
            mesh.mVertices = nullptr;
        }
        // The result counts faces that were split, and a dropped face is not one of them.
        EXPECT_EQ(0u, SplitOversizedFaces(scene.get()));
        ASSERT_EQ(1u, mesh.mNumFaces);
        EXPECT_EQ(IndexList({kCorners, kCorners + 1, kCorners + 2}), VorlixTest::FaceIndices(mesh.mFaces[0]));
        // With the large face gone no polygon is left, so its bit goes as well.
        EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), mesh.mPrimitiveTypes);
        EXPECT_EQ(unsigned(VX_SCENE_FLAGS_INCOMPLETE), scene->mFlags);
        EXPECT_TRUE(log.record().contains(
            "1 faces of more than 32767 corners address no vertex and are dropped, setting VX_SCENE_FLAGS_INCOMPLETE"));
        // The warning about splitting must not appear when faces were only dropped.
        EXPECT_FALSE(log.record().contains("split"));
    }
}

TEST(OversizedFaces, OneWarningForTheWholeScene) {
    VorlixTest::ScopedTestLogger log;
    const LargePolygon circle = VorlixTest::CirclePolygon(kCorners);
    // The last mesh holds this outline as two faces over the same vertices, so one mesh can have
    // several large faces and the scene several such meshes.
    IndexList twice = VorlixTest::Sequence(kCorners);
    std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot(
        {VorlixTest::MeshOf(circle.corners, {twice}), VorlixTest::TriangleMesh(),
         VorlixTest::MeshOf(circle.corners, {twice, twice})});
    // One large face in the first mesh and two in the third; the plain triangle mesh between them
    // adds none.
    EXPECT_EQ(3u, SplitOversizedFaces(scene.get()));
    EXPECT_EQ(kCorners - 2, scene->mMeshes[0]->mNumFaces);
    EXPECT_EQ(1u, scene->mMeshes[1]->mNumFaces);
    // Both faces are cut in full, 2 * 39998 = 79996 triangles, with no face left over from either.
    EXPECT_EQ(2 * (kCorners - 2), scene->mMeshes[2]->mNumFaces);
    EXPECT_EQ(1u, log.record().count("faces of more than"));
    EXPECT_TRUE(log.record().contains("Warn,  T0: 3 faces of more than 32767 corners are split into triangles"));
}

// Faces up to the limit are only looked at: nothing is allocated, nothing logged.
TEST(OversizedFaces, ScenesWithinTheLimitAreLeftAlone) {
    VorlixTest::ScopedTestLogger log;
    // Exactly at the limit, the largest face that must be left as it is.
    const LargePolygon largest = VorlixTest::CirclePolygon(VX_MAX_FACE_INDICES);
    std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot(
        {VorlixTest::MeshOf(largest.corners, {VorlixTest::Sequence(VX_MAX_FACE_INDICES)}), VorlixTest::TriangleMesh()});
    // Kept so the address can be compared afterwards: an equal pointer shows that the array was
    // not rebuilt, which equal contents alone would not.
    const vxFace* faces = scene->mMeshes[0]->mFaces;
    {
        // With a count of 0 the first allocation would fail, so Fired() staying false shows that
        // none was tried. The block ends the failing before the checks that follow.
        VorlixTest::FailAllocation fail(0);
        EXPECT_EQ(0u, SplitOversizedFaces(scene.get()));
        EXPECT_FALSE(fail.Fired());
    }
    EXPECT_EQ(faces, scene->mMeshes[0]->mFaces);
    EXPECT_EQ(1u, scene->mMeshes[0]->mNumFaces);
    EXPECT_EQ(unsigned(VX_MAX_FACE_INDICES), scene->mMeshes[0]->mFaces[0].mNumIndices);
    EXPECT_TRUE(log.record().lines.empty());
}

// A failed allocation anywhere leaves the mesh as it was: faces, vertices and streams.
TEST(OversizedFaces, FailedAllocationLeavesTheMeshWhole) {
    const LargePolygon circle = VorlixTest::CirclePolygon(kCorners);
    long total = 0;
    {
        // Built before the counting starts, so the total covers the split and not the making of
        // the scene.
        std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({TriangleLargePolygonQuad(circle)});
        VorlixTest::FailAllocation counting(LONG_MAX);
        SplitOversizedFaces(scene.get());
        // The counter runs down from LONG_MAX and never reaches zero, so the difference is the
        // number of allocations made. It has to be read while the counting object is alive.
        total = LONG_MAX - VorlixTest::AllocationsLeft().load();
    }
    // Cutting the polygon takes more than one allocation per corner. A much smaller total would
    // make total - n negative or let the groups below overlap.
    ASSERT_GT(total, long(kCorners));
    // Tries the first ten allocations, the last nine and three at the quarters, 22 runs in all;
    // trying each one would take more than 40000 runs.
    std::vector<long> failing;
    for (long n = 0; n < 10; ++n) failing.push_back(n);
    for (long n = 1; n < 10; ++n) failing.push_back(total - n);
    for (long n = 1; n < 4; ++n) failing.push_back(total * n / 4);
    for (long n : failing) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({TriangleLargePolygonQuad(circle)});
        const vxMesh& mesh = *scene->mMeshes[0];
        const std::vector<vxVector3D> before = Positions(mesh);
        {
            // Lets n allocations through and fails the next, so total - 1 is the last one the
            // split makes.
            VorlixTest::FailAllocation fail(n);
            EXPECT_THROW(SplitOversizedFaces(scene.get()), std::bad_alloc);
        }
        ASSERT_EQ(3u, mesh.mNumFaces);
        EXPECT_EQ(kCorners, mesh.mFaces[1].mNumIndices);
        // Corner 39999 of the polygon is still vertex 3 + 39999 = 40002, so the index list is
        // whole to its end.
        EXPECT_EQ(kCorners + 2, mesh.mFaces[1].mIndices[kCorners - 1]);
        ASSERT_EQ(before.size(), mesh.mNumVertices);
        ExpectCopiesOfTheirSources(mesh, before);
        EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON), mesh.mPrimitiveTypes);
    }
}

// Outlines that make the ear search slow (corners on few places, crossing themselves
// everywhere) are split in linear time.
TEST(OversizedFaces, HostileOutlinesAreSplitQuickly) {
    // A fixed seed, so each run on a given library gets the same points.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<vxVector3D> random;
    for (unsigned int i = 0; i < kCorners; ++i) random.emplace_back(u(rng), u(rng), 0.f);
    // The first case swaps between two points 40000 times, and its extra corner gives the outline
    // an area, so it is not simply a line. In the second, i = 0, 1, 2, 3 gives (0,0), (1,0),
    // (1,1), (0,1): the outline goes round one square 10000 times.
    const struct {
        const char* what;
        unsigned int count;
        std::function<vxVector3D(unsigned int)> at;
    } cases[] = {
        {"two places in turn, then a third", kCorners + 1,
         [](unsigned int i) { return i == kCorners ? vxVector3D(0.5f, 1.f, 0.f) : vxVector3D(float(i & 1), 0.f, 0.f); }},
        {"four places in turn", kCorners,
         [](unsigned int i) { return vxVector3D(float((i ^ (i >> 1)) & 1), float((i >> 1) & 1), 0.f); }},
        {"random points", kCorners, [&random](unsigned int i) { return random[i]; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({PolygonMesh(c.count, c.at)});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(1u, SplitOversizedFaces(scene.get()));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0);
        // The count holds however the outline crosses itself: n corners give n - 2 triangles, here
        // 39999 for the case with the extra corner.
        EXPECT_EQ(c.count - 2, scene->mMeshes[0]->mNumFaces);
        EXPECT_EQ("", VorlixTest::ValidationError(scene.get()));
    }
}

} // namespace

// Degenerate primitives: faces using one position more than once are reduced
// or removed, and the primitive mask is recomputed.
#include "postprocess/FindDegeneratesProcess.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AllFaces;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetFaces;
using VorlixTest::SetPositions;

// One face as its vertex indices in corner order. Tests compare these lists element by element, so
// the order of the surviving corners counts as well as which ones survive.
typedef std::vector<unsigned int> Indices;

// The caller owns the result. Tests that put it into a scene call release(), so that the
// unique_ptr does not delete a mesh the scene holds. Indices are not matched against the positions
// here, which lets a test pass faces that point past the last vertex.
std::unique_ptr<vxMesh> MakeMesh(const std::vector<vxVector3D>& positions, const std::vector<Indices>& faces) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    SetPositions(mesh.get(), positions);
    SetFaces(mesh.get(), faces);
    mesh->mPrimitiveTypes = 0xF; // stale on purpose: the step recomputes it
    return mesh;
}

// A to D are the corners of a unit square and E lies outside its left edge, so A, B, C, D, E in
// that order is a proper pentagon. All five differ, which means two corners coincide just where a
// test repeats a letter or an index.
const vxVector3D A(0, 0, 0), B(1, 0, 0), C(1, 1, 0), D(0, 1, 0), E(-1, 0.5f, 0);

TEST(FindDegeneratesProcess, ActiveForItsFlagAndReadsTheRemovalOption) {
    FindDegeneratesProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_FindDegenerates));
    // Sets all bits but the step's own, so no other flag may switch it on.
    EXPECT_FALSE(step.IsActive(~unsigned(vxProcess_FindDegenerates)));
    EXPECT_FALSE(step.GetRemoval());

    Importer importer;
    step.SetupProperties(&importer);
    // With the property unset, reading the configuration leaves removal off.
    EXPECT_FALSE(step.GetRemoval());
    importer.SetPropertyInteger(VX_CONFIG_PP_FD_REMOVE, 1);
    step.SetupProperties(&importer);
    EXPECT_TRUE(step.GetRemoval());
    // Setting the property back to 0 on the same importer and step shows that SetupProperties
    // overwrites the earlier answer and does not merely switch removal on.
    importer.SetPropertyInteger(VX_CONFIG_PP_FD_REMOVE, 0);
    step.SetupProperties(&importer);
    EXPECT_FALSE(step.GetRemoval());
}

// Runs the step on meshes of a single face with removal off. Of two equal corners the later one
// goes and the rest keep their order and their old vertex indices: the quad A, B, A, D loses
// corner 2 and becomes 0, 1, 3.
TEST(FindDegeneratesProcess, DegenerateFacesAreReducedToWhatTheyAre) {
    // The mask follows from the corners left in expected: one gives a point, two a line, three a
    // triangle, four or more a polygon.
    struct Case {
        const char* name;
        std::vector<vxVector3D> positions;
        Indices face;
        Indices expected;
        unsigned int mask;
    };
    // Up to four corners, equal corners are found wherever they stand, as with 0 and 2 of the
    // quad. From five corners on, just neighbours in the list count: the pentagons with 0 = 2 and
    // with 4 = 0 stay whole, while the one with 1 = 2 loses corner 2.
    const Case cases[] = {
        {"triangle, corners 0 and 2 equal", {A, B, A}, {0, 1, 2}, {0, 1}, vxPrimitiveType_LINE},
        {"triangle, all corners equal", {A, A, A}, {0, 1, 2}, {0}, vxPrimitiveType_POINT},
        {"triangle, one index twice", {A, B}, {0, 1, 1}, {0, 1}, vxPrimitiveType_LINE},
        {"line, both ends equal", {C, C}, {0, 1}, {0}, vxPrimitiveType_POINT},
        {"quad, corners 0 and 2 equal", {A, B, A, D}, {0, 1, 2, 3}, {0, 1, 3}, vxPrimitiveType_TRIANGLE},
        {"quad, corners 1 and 3 equal", {A, B, C, B}, {0, 1, 2, 3}, {0, 1, 2}, vxPrimitiveType_TRIANGLE},
        {"pentagon, non-neighbours 0 and 2 equal", {A, B, A, D, E}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4},
         vxPrimitiveType_POLYGON},
        {"pentagon, last and first equal", {A, B, C, D, A}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4},
         vxPrimitiveType_POLYGON},
        {"pentagon, neighbours 1 and 2 equal", {A, B, B, D, E}, {0, 1, 2, 3, 4}, {0, 1, 3, 4},
         vxPrimitiveType_POLYGON},
        // Once a quad, later corners are compared with all after them ...
        {"pentagon, 1 = 2 and 3 = 4", {A, B, B, D, D}, {0, 1, 2, 3, 4}, {0, 1, 3}, vxPrimitiveType_TRIANGLE},
        // ... but pairs with corners 0 and 1 are not compared again.
        {"pentagon, 1 = 2 and 0 = 4", {A, B, B, D, A}, {0, 1, 2, 3, 4}, {0, 1, 3, 4}, vxPrimitiveType_POLYGON},
        // Corner 1 is not compared with the corner that moves up next to it.
        {"hexagon, run of three equal", {A, B, B, B, D, E}, {0, 1, 2, 3, 4, 5}, {0, 1, 3, 4, 5},
         vxPrimitiveType_POLYGON},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so that a warning from an earlier case cannot satisfy the
        // check of a later one.
        ScopedTestLogger log;
        std::unique_ptr<vxMesh> mesh = MakeMesh(c.positions, {c.face});
        FindDegeneratesProcess step;
        step.ExecuteOnMesh(mesh.get());
        EXPECT_EQ(std::vector<Indices>{c.expected}, AllFaces(*mesh));
        EXPECT_EQ(c.mask, mesh->mPrimitiveTypes);
        // The warning has to appear exactly when the face changed; the two pentagons that stay
        // whole must not cause one.
        EXPECT_EQ(c.expected != c.face, log.record().contains("Found 1 degenerated primitives"));
        // Dropping a corner leaves its vertex in the mesh, even if no face uses it any more.
        EXPECT_EQ(c.positions.size(), mesh->mNumVertices);
    }
}

TEST(FindDegeneratesProcess, CleanMeshGetsItsMaskAndNoWarning) {
    ScopedTestLogger log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two corners at one NaN position never match.
    std::unique_ptr<vxMesh> mesh = MakeMesh({A, B, C, D, vxVector3D(nan, 0, 0), vxVector3D(nan, 0, 0)},
                                            {{0, 1, 2}, {0, 1, 2, 3}, {4, 5}, {2}, {}});
    // Removal is off by default, yet the empty face would have to survive anyway for the
    // comparison of the faces below to hold.
    FindDegeneratesProcess step;
    step.ExecuteOnMesh(mesh.get());
    // The faces of three, four, two and one corners supply one bit each. The empty face stays in
    // the list and adds nothing further.
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON | vxPrimitiveType_LINE |
                       vxPrimitiveType_POINT),
              mesh->mPrimitiveTypes);
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {0, 1, 2, 3}, {4, 5}, {2}, {}}), AllFaces(*mesh));
    EXPECT_FALSE(log.record().contains("degenerated primitives"));
}

TEST(FindDegeneratesProcess, WarningCountsFacesNotCorners) {
    ScopedTestLogger log;
    // Four corners are dropped in all, two from the first face and one each from the third and
    // fourth, but three faces are affected, so the message must say 3 and not 4.
    std::unique_ptr<vxMesh> mesh = MakeMesh({A, B, C}, {{0, 0, 0}, {0, 1, 2}, {1, 1, 2}, {2, 2}});
    FindDegeneratesProcess step;
    vxScene scene;
    scene.mNumMeshes = 1;
    scene.mMeshes = new vxMesh*[1]{mesh.release()};
    scene.mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT; // joined scenes are fine here
    // Uses Execute instead of ExecuteOnMesh because the scene's flags and the messages around the
    // whole run are checked too.
    step.Execute(&scene);
    EXPECT_EQ(unsigned(VX_SCENE_FLAGS_NON_VERBOSE_FORMAT), scene.mFlags);
    EXPECT_TRUE(log.record().contains("FindDegeneratesProcess begin"));
    EXPECT_TRUE(log.record().contains("Found 3 degenerated primitives"));
    EXPECT_TRUE(log.record().contains("FindDegeneratesProcess finished"));
    EXPECT_EQ((std::vector<Indices>{{0}, {0, 1, 2}, {1, 2}, {2}}), AllFaces(*scene.mMeshes[0]));
}

TEST(FindDegeneratesProcess, RemovalDeletesDegenerateFacesInOrder) {
    ScopedTestLogger log;
    // The first face is degenerate by position (vertices 0 and 4 are both A), the third by a
    // repeated index. The last is a quad whose ends coincide: without removal it would shrink to a
    // usable triangle, but here it is deleted whole.
    std::unique_ptr<vxMesh> mesh = MakeMesh({A, B, C, D, A}, {{0, 1, 4}, {0, 1, 2}, {1, 1}, {0, 2, 3}, {0, 1, 2, 4}});
    FindDegeneratesProcess step;
    step.SetRemoval(true);
    step.ExecuteOnMesh(mesh.get());
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {0, 2, 3}}), AllFaces(*mesh));
    // The deleted line and quad must leave no trace in the mask, which is built from the two
    // surviving triangles.
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);
    EXPECT_TRUE(log.record().contains("Found 3 degenerated primitives"));
}

TEST(FindDegeneratesProcess, RemovalThatEmptiesAMeshDropsThatMeshOnly) {
    ScopedTestLogger log;
    // Two good meshes around one whose faces are all degenerate; nodes list
    // the empty one among others.
    std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({MakeMesh({A, B, C}, {{0, 1, 2}}).release(),
                                                                MakeMesh({A, B, A}, {{0, 1, 2}, {0, 2}}).release(),
                                                                MakeMesh({A, C, D}, {{0, 1, 2}}).release()});
    // Kept from before the run, because the list closes up: the mesh from slot 2 is expected in
    // slot 1.
    vxMesh* first = scene->mMeshes[0];
    vxMesh* last = scene->mMeshes[2];
    vxNode* child = VorlixTest::AddChild(scene->mRootNode, "child", {1, 2, 1});
    vxNode* onlyEmpty = VorlixTest::AddChild(scene->mRootNode, "only empty", {1});
    FindDegeneratesProcess step;
    step.SetRemoval(true);
    step.Execute(scene.get());

    ASSERT_EQ(2u, scene->mNumMeshes);
    EXPECT_EQ(first, scene->mMeshes[0]);
    EXPECT_EQ(last, scene->mMeshes[1]);
    EXPECT_EQ((Indices{0, 1}), VorlixTest::MeshRefs(scene->mRootNode));
    // The child listed 1, 2, 1. Both references to the dropped mesh vanish and mesh 2 is
    // renumbered to 1.
    EXPECT_EQ((Indices{1}), VorlixTest::MeshRefs(child));
    // A node left without references holds a null array, not an array of length zero.
    EXPECT_EQ(nullptr, onlyEmpty->mMeshes);
    EXPECT_TRUE(log.record().contains("mesh 1 is empty after removal of degenerated primitives and is dropped"));
    // One remaining mesh is enough to keep the scene complete; the flag is expected in the next
    // test, where none remains.
    EXPECT_FALSE(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    VorlixTest::ExpectValid(scene.get());
}

TEST(FindDegeneratesProcess, RemovalThatEmptiesEveryMeshKeepsTheNodes) {
    ScopedTestLogger log;
    std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({MakeMesh({A, B, A}, {{0, 1, 2}}).release()});
    VorlixTest::AddChild(scene->mRootNode, "child", {0});
    FindDegeneratesProcess step;
    step.SetRemoval(true);
    step.Execute(scene.get());
    EXPECT_EQ(0u, scene->mNumMeshes);
    EXPECT_EQ(nullptr, scene->mMeshes);
    EXPECT_EQ(nullptr, scene->mRootNode->mMeshes);
    // Has to be an ASSERT, since the next line reads the first child.
    ASSERT_EQ(1u, scene->mRootNode->mNumChildren);
    EXPECT_EQ(0u, scene->mRootNode->mChildren[0]->mNumMeshes);
    EXPECT_TRUE(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_TRUE(log.record().contains("FindDegeneratesProcess: no meshes remain, the scene is kept without them"));
    VorlixTest::ExpectValid(scene.get());

    // Without a node nothing is left: the run fails.
    std::unique_ptr<vxScene> bare = VorlixTest::SceneOf({MakeMesh({A, B, A}, {{0, 1, 2}}).release()});
    // The step still has removal switched on from above. Its answer now depends on the root node:
    // with one the scene is kept and flagged, without one the step throws.
    try {
        step.Execute(bare.get());
        FAIL() << "no exception";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ("Mesh is empty after removal of degenerated primitives ... WTF!?", e.what());
    }
    // Even when the step throws, the mesh count and the array agree, so the scene can still be
    // destroyed normally.
    EXPECT_EQ(0u, bare->mNumMeshes);
    EXPECT_EQ(nullptr, bare->mMeshes);
}

TEST(FindDegeneratesProcess, FacesAddressingNoVertexAreNotExamined) {
    ScopedTestLogger log;
    // With three vertices the indices 9 and 5 are out of range. Such a face is skipped as a whole:
    // 0, 1, 9 keeps both corners at A, and 5, 5 keeps its repeated index. The middle face is A, A,
    // B and loses corner 1.
    std::unique_ptr<vxMesh> mesh = MakeMesh({A, A, B}, {{0, 1, 9}, {0, 1, 2}, {5, 5}});
    FindDegeneratesProcess step;
    step.ExecuteOnMesh(mesh.get());
    EXPECT_EQ((std::vector<Indices>{{0, 1, 9}, {0, 2}, {5, 5}}), AllFaces(*mesh));
    // Faces that were not examined still count for the mask: the triangle bit can come from 0, 1,
    // 9 alone, as the middle face has become a line.
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_LINE), mesh->mPrimitiveTypes);
    EXPECT_TRUE(log.record().contains("Found 1 degenerated primitives"));
    EXPECT_TRUE(log.record().contains("2 faces with vertex indices out of range were not examined"));

    // Without any vertices even index 0 is out of range, so the repeated index is left alone.
    std::unique_ptr<vxMesh> bare = MakeMesh({}, {{0, 0, 0}});
    step.ExecuteOnMesh(bare.get());
    EXPECT_EQ((std::vector<Indices>{{0, 0, 0}}), AllFaces(*bare));
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), bare->mPrimitiveTypes);
}

} // namespace

// Stand-in skeleton meshes: solids, bones, installation and deep trees.
#include "common/SkeletonMeshBuilder.h"

#include "common/MemoryAccount.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace VorlixTest;

namespace {

// The scene has a root but no meshes or materials, which is what the builder needs to act at all:
// a scene with meshes or without a root is left alone.
std::unique_ptr<vxScene> SceneWithRootNode(const char* name = "root") {
    std::unique_ptr<vxScene> scene(new vxScene());
    scene->mRootNode = new vxNode(std::string(name));
    return scene;
}

// Averages a run of vertices; count must not be 0. For a knob's 24 vertices the result is its
// centre, as each of the octahedron's six corners occurs four times.
vxVector3D Centroid(const vxMesh& mesh, unsigned int first, unsigned int count) {
    vxVector3D sum;
    for (unsigned int i = first; i < first + count; ++i) sum += mesh.mVertices[i];
    return sum / static_cast<float>(count);
}

const vxMesh& OnlyMesh(const vxScene& scene) {
    // EXPECT_ and not ASSERT_, since gtest's fatal checks need a function that returns void.
    EXPECT_EQ(scene.mNumMeshes, 1u);
    return *scene.mMeshes[0];
}

} // namespace

// The root has a child and gets a pyramid of 4 triangles; the leaf gets a knob of 8. No vertices
// are shared between triangles, so that makes 12 + 24 = 36 vertices and 12 faces.
TEST(SkeletonMeshBuilderTest, RootWithOneLeafGetsPyramidAndKnob) {
    auto scene = SceneWithRootNode();
    vxNode* leaf = AddChild(scene->mRootNode, "leaf");
    leaf->mTransformation = Translation(5, 0, 0);

    // The constructor does all the work; the object is not used afterwards, here and in the other
    // tests.
    SkeletonMeshBuilder builder(scene.get());

    const vxMesh& mesh = OnlyMesh(*scene);
    ASSERT_EQ(mesh.mNumVertices, 36u);
    ASSERT_EQ(mesh.mNumFaces, 12u);
    ASSERT_EQ(mesh.mNumBones, 2u);
    ASSERT_NE(mesh.mNormals, nullptr);
    EXPECT_EQ(mesh.mMaterialIndex, 0u);
    EXPECT_EQ(mesh.mPrimitiveTypes, 0u);
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        // Indices simply count upwards, so face 2 is {6, 7, 8}.
        EXPECT_EQ(FaceIndices(mesh.mFaces[f]), (IndexList{3 * f, 3 * f + 1, 3 * f + 2}));
    }

    // The root's pyramid towards (5, 0, 0): front (0, 0, 1), side (0, 1, 0).
    const std::vector<vxVector3D> pyramid = {
        {0, 0, -0.5f}, {5, 0, 0}, {0, -0.5f, 0}, {0, -0.5f, 0}, {5, 0, 0}, {0, 0, 0.5f},
        {0, 0, 0.5f},  {5, 0, 0}, {0, 0.5f, 0},  {0, 0.5f, 0},  {5, 0, 0}, {0, 0, -0.5f}};
    // Every three entries form one triangle with the tip (5, 0, 0) in the middle. The base corners
    // lie 0.5 from the joint, a tenth of the bone length 5.
    for (unsigned int i = 0; i < 12; ++i) ExpectNear(mesh.mVertices[i], pyramid[i], 1e-5f, "vertex " + std::to_string(i));

    // The leaf's knob of size 0.9 around the leaf's position.
    ExpectNear(mesh.mVertices[12], vxVector3D(5 - 0.9f, 0, 0), 1e-5f);
    // 0.9 is 0.18 times the leaf's distance of 5 from its parent.
    ExpectNear(mesh.mVertices[13], vxVector3D(5, 0.9f, 0), 1e-5f);
    ExpectNear(mesh.mVertices[14], vxVector3D(5, 0, -0.9f), 1e-5f);
    ExpectNear(Centroid(mesh, 12, 24), vxVector3D(5, 0, 0), 1e-5f);

    // First face normal: (C - A) x (B - A), not normalised.
    const vxVector3D n = (mesh.mVertices[2] - mesh.mVertices[0]) ^ (mesh.mVertices[1] - mesh.mVertices[0]);
    // All three corners carry the face's normal. With A = (0, 0, -0.5), B = (5, 0, 0) and C = (0,
    // -0.5, 0) it is (-0.25, 2.5, 2.5).
    for (unsigned int i = 0; i < 3; ++i) ExpectNear(mesh.mNormals[i], n, 1e-5f);

    const vxBone& root = *mesh.mBones[0];
    const vxBone& bone = *mesh.mBones[1];
    EXPECT_STREQ(root.mName.data, "root");
    EXPECT_STREQ(bone.mName.data, "leaf");
    EXPECT_TRUE(root.mOffsetMatrix.Equal(vxMatrix4x4()));
    // The leaf sits at x = 5, so the matrix that brings its vertices back to bone space moves them
    // by -5.
    EXPECT_TRUE(bone.mOffsetMatrix.Equal(Translation(-5, 0, 0)));
    ASSERT_EQ(root.mNumWeights, 12u);
    ASSERT_EQ(bone.mNumWeights, 24u);
    // The bones split the vertices without overlap: the root owns 0 to 11 and the leaf 12 to 35,
    // each with full weight.
    for (unsigned int w = 0; w < 12; ++w) {
        EXPECT_EQ(root.mWeights[w].mVertexId, w);
        EXPECT_EQ(root.mWeights[w].mWeight, 1.0f);
    }
    for (unsigned int w = 0; w < 24; ++w) {
        EXPECT_EQ(bone.mWeights[w].mVertexId, 12 + w);
        EXPECT_EQ(bone.mWeights[w].mWeight, 1.0f);
    }

    // Installation: one material, the root lists mesh 0.
    EXPECT_EQ(MeshRefs(scene->mRootNode), IndexList{0});
    EXPECT_TRUE(MeshRefs(leaf).empty());
    ASSERT_EQ(scene->mNumMaterials, 1u);
    vxString name;
    ASSERT_EQ(scene->mMaterials[0]->Get(VX_MATKEY_NAME, name), vxReturn_SUCCESS);
    EXPECT_STREQ(name.data, "SkeletonMaterial");
    int twoSided = 0;
    ASSERT_EQ(scene->mMaterials[0]->Get(VX_MATKEY_TWOSIDED, twoSided), vxReturn_SUCCESS);
    EXPECT_EQ(twoSided, 1);
}

TEST(SkeletonMeshBuilderTest, NearbyChildGetsNoPyramidAndZeroKnobHasFallbackNormals) {
    auto scene = SceneWithRootNode();
    AddChild(scene->mRootNode, "close")->mTransformation = Translation(0.00005f, 0, 0);

    SkeletonMeshBuilder builder(scene.get());

    const vxMesh& mesh = OnlyMesh(*scene);
    // The child is too close for a pyramid, and the root, having a child, gets no knob. With no
    // vertices of its own the root has no bone either, so "close" is bone 0.
    ASSERT_EQ(mesh.mNumBones, 1u);
    EXPECT_STREQ(mesh.mBones[0]->mName.data, "close");
    ASSERT_EQ(mesh.mNumVertices, 24u);
    for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
        // The knob is so small that its faces yield no usable normal; a fixed (1, 0, 0) takes the
        // place of a division that could give NaN.
        EXPECT_EQ(mesh.mNormals[i], vxVector3D(1, 0, 0)) << i;
        EXPECT_FALSE(std::isnan(mesh.mVertices[i].x)) << i;
    }
}

TEST(SkeletonMeshBuilderTest, KnobsOnlyGivesEveryNodeAKnob) {
    auto scene = SceneWithRootNode();
    vxNode* a = AddChild(scene->mRootNode, "a");
    a->mTransformation = Translation(0, 2, 0);
    AddChild(a, "b")->mTransformation = Translation(0, 0, 3);

    SkeletonMeshBuilder builder(scene.get(), nullptr, true);

    const vxMesh& mesh = OnlyMesh(*scene);
    // Three nodes with 24 vertices each, parents first: the root has 0 to 23, "a" 24 to 47 and "b"
    // 48 to 71.
    ASSERT_EQ(mesh.mNumVertices, 72u);
    ASSERT_EQ(mesh.mNumBones, 3u);
    ExpectNear(Centroid(mesh, 24, 24), vxVector3D(0, 2, 0), 1e-5f);
    // The knob's size follows the distance to the parent: 0.18 * 2 = 0.36.
    ExpectNear(mesh.mVertices[24], vxVector3D(-0.36f, 2, 0), 1e-5f);
    ExpectNear(Centroid(mesh, 48, 24), vxVector3D(0, 2, 3), 1e-5f);
}

// Two joints of one name (a damaged file): the later joint and its bone are
// numbered together, past a name another node has, so that every bone still
// names the one node it was made from and the mesh passes the validator.
TEST(SkeletonMeshBuilderTest, NodesOfOneNameAreNumberedWithTheirBones) {
    auto scene = SceneWithRootNode();
    vxNode* a = AddChild(scene->mRootNode, "joint");
    a->mTransformation = Translation(0, 2, 0);
    vxNode* b = AddChild(scene->mRootNode, "joint");
    b->mTransformation = Translation(0, 0, 3);
    AddChild(scene->mRootNode, "joint_1")->mTransformation = Translation(4, 0, 0);

    SkeletonMeshBuilder builder(scene.get(), nullptr, true);

    const vxMesh& mesh = OnlyMesh(*scene);
    ASSERT_EQ(mesh.mNumBones, 4u);
    EXPECT_STREQ("joint", a->mName.data);
    // "joint_1" is already taken by a node added later, so the numbering has to know the names of
    // the whole tree before it picks one.
    EXPECT_STREQ("joint_2", b->mName.data);
    const char* const bones[] = {"root", "joint", "joint_2", "joint_1"};
    for (unsigned int i = 0; i < 4; ++i) {
        const vxBone& bone = *mesh.mBones[i];
        EXPECT_STREQ(bones[i], bone.mName.data) << i;
        EXPECT_EQ(24u, bone.mNumWeights) << i;
        // Finding a node by name gives a single match, so with a repeated name the offset check
        // below would meet the wrong node.
        const vxNode* node = scene->mRootNode->FindNode(bone.mName);
        ASSERT_NE(nullptr, node) << i;
        // The bone's offset undoes its node's placement.
        const vxMatrix4x4 placed = node->mTransformation * bone.mOffsetMatrix;
        ExpectNear(vxVector3D(placed.a4, placed.b4, placed.c4), vxVector3D(), 1e-5f);
    }
    ExpectValid(scene.get());
}

TEST(SkeletonMeshBuilderTest, SceneWithMeshesOrWithoutRootIsUnchanged) {
    auto withMesh = SceneWithRoot({new vxMesh()});
    AddChild(withMesh->mRootNode, "child");
    vxMesh* before = withMesh->mMeshes[0];
    SkeletonMeshBuilder a(withMesh.get());
    EXPECT_EQ(withMesh->mNumMeshes, 1u);
    EXPECT_EQ(withMesh->mMeshes[0], before);
    EXPECT_EQ(withMesh->mNumMaterials, 0u);

    std::unique_ptr<vxScene> noRoot(new vxScene());
    SkeletonMeshBuilder b(noRoot.get());
    EXPECT_EQ(noRoot->mNumMeshes, 0u);
    EXPECT_EQ(noRoot->mMaterials, nullptr);

    // There is nothing to check afterwards; the constructor just has to return on a null scene.
    SkeletonMeshBuilder c(nullptr);
}

TEST(SkeletonMeshBuilderTest, StartNodeListAndOldMaterialsAreReplaced) {
    auto scene = SceneWithRootNode();
    vxNode* start = AddChild(scene->mRootNode, "start");
    start->mTransformation = Translation(1, 0, 0);
    AddChild(start, "tip")->mTransformation = Translation(0, 1, 0);
    AddChild(scene->mRootNode, "other")->mTransformation = Translation(0, 0, 7);
    // These indices refer to no mesh in the scene. They must give way to the single reference {0}
    // and not be added to.
    SetMeshRefs(start, {4, 5, 6});
    SetMaterials(*scene, {new vxMaterial(), new vxMaterial()});

    SkeletonMeshBuilder builder(scene.get(), start);

    EXPECT_EQ(MeshRefs(start), IndexList{0});
    EXPECT_TRUE(MeshRefs(scene->mRootNode).empty());
    EXPECT_EQ(scene->mNumMaterials, 1u);
    const vxMesh& mesh = OnlyMesh(*scene);
    ASSERT_EQ(mesh.mNumBones, 2u); // "other" lies outside the subtree
    EXPECT_STREQ(mesh.mBones[0]->mName.data, "start");
    EXPECT_STREQ(mesh.mBones[1]->mName.data, "tip");
    // Bones are placed by their global transformations, ancestors above the start included.
    EXPECT_TRUE(mesh.mBones[1]->mOffsetMatrix.Equal(Translation(-1, -1, 0)));
    // Vertex 1 is the tip of the pyramid from "start" to "tip": (1, 0, 0) plus (0, 1, 0).
    ExpectNear(mesh.mVertices[1], vxVector3D(1, 1, 0), 1e-5f);
}

// The bone offset is the inverse of the node's global transformation
// (parent x child) and the vertices sit at the bone in mesh space, also
// when a rotation above makes the order of the product matter.
TEST(SkeletonMeshBuilderTest, RotatedParentPlacesChildSolidsAtGlobalPosition) {
    auto scene = SceneWithRootNode();
    vxMatrix4x4 rotation; // 90 degrees about z: x -> y
    rotation.a1 = 0;
    rotation.a2 = -1;
    rotation.b1 = 1;
    rotation.b2 = 0;
    rotation.a4 = 2; // and moved along x
    scene->mRootNode->mTransformation = rotation;
    vxNode* leaf = AddChild(scene->mRootNode, "leaf");
    leaf->mTransformation = Translation(5, 0, 0);

    SkeletonMeshBuilder builder(scene.get());

    const vxMesh& mesh = OnlyMesh(*scene);
    ASSERT_EQ(mesh.mNumVertices, 36u);
    const vxMatrix4x4 leafGlobal = rotation * leaf->mTransformation;
    // The leaf's (5, 0, 0) is turned to (0, 5, 0) and then moved by 2 along x. Multiplying in the
    // other order would give (7, 0, 0).
    ExpectNear(mesh.mVertices[1], vxVector3D(2, 5, 0), 1e-5f); // pyramid tip at the leaf
    ExpectNear(Centroid(mesh, 12, 24), vxVector3D(2, 5, 0), 1e-5f);
    // Offset times global must be the identity; the tolerance allows for rounding in the inverse.
    EXPECT_TRUE((mesh.mBones[1]->mOffsetMatrix * leafGlobal).Equal(vxMatrix4x4(), 1e-5f));
    EXPECT_TRUE((mesh.mBones[0]->mOffsetMatrix * rotation).Equal(vxMatrix4x4(), 1e-5f));
    // Back in bone space the knob is the plain octahedron of size 0.9.
    ExpectNear(mesh.mBones[1]->mOffsetMatrix * mesh.mVertices[12], vxVector3D(-0.9f, 0, 0), 1e-5f);
}

TEST(SkeletonMeshBuilderTest, NullChildrenAreSkipped) {
    auto scene = SceneWithRootNode();
    vxNode* root = scene->mRootNode;
    // Two null slots come before the real child, which AddChild appends as the third, so the
    // builder has to step over them to reach it.
    root->mChildren = new vxNode*[2]{nullptr, nullptr};
    root->mNumChildren = 2;
    AddChild(root, "real")->mTransformation = Translation(0, 3, 0);

    SkeletonMeshBuilder builder(scene.get());
    // One pyramid towards the real child, none for the null slots, and the child's knob.
    EXPECT_EQ(OnlyMesh(*scene).mNumVertices, 12u + 24u);

    // A node whose children are all null is a leaf.
    auto lonely = SceneWithRootNode();
    lonely->mRootNode->mChildren = new vxNode*[1]{nullptr};
    lonely->mRootNode->mNumChildren = 1;
    SkeletonMeshBuilder other(lonely.get());
    EXPECT_EQ(OnlyMesh(*lonely).mNumVertices, 24u);
}

TEST(SkeletonMeshBuilderTest, DeepChainNeedsNoRecursion) {
    const unsigned int depth = 50000;
    auto scene = SceneWithRootNode();
    vxNode* node = scene->mRootNode;
    // Starts at 1 because the root already counts as a level, so depth is the number of nodes. All
    // children share one name, which makes the renaming cope with a large tree too.
    for (unsigned int i = 1; i < depth; ++i) {
        node = AddChild(node, "n");
        node->mTransformation = Translation(0, 1, 0);
    }

    SkeletonMeshBuilder builder(scene.get());

    const vxMesh& mesh = OnlyMesh(*scene);
    // Each node but the last has one child and one pyramid; the last has a knob: 12 * 49999 + 24 =
    // 600012.
    EXPECT_EQ(mesh.mNumVertices, 12u * (depth - 1) + 24u);
    ASSERT_EQ(mesh.mNumBones, depth);
    const float top = static_cast<float>(depth - 1);
    EXPECT_TRUE(mesh.mBones[depth - 1]->mOffsetMatrix.Equal(Translation(0, -top, 0)));
    // The looser tolerance is needed at this height: near 50000 neighbouring floats are about
    // 0.004 apart.
    ExpectNear(Centroid(mesh, mesh.mNumVertices - 24, 24), vxVector3D(0, top, 0), 1e-2f);
}

// A small document can hold a wide tree of instanced nodes; the mesh of its knobs is booked as
// it is made, so past the allowance the scene is left as it was, marked incomplete, and says so.
TEST(SkeletonMeshBuilderTest, MeshPastTheMemoryAllowanceIsLeftOutAndSaid) {
    // The same scene is built under a limit of 1 MB and then without one, so the second pass
    // proves that only the limit kept the mesh out.
    for (const int limitMB : {1, 0}) {
        auto scene = SceneWithRootNode();
        // 5000 pyramids and 5000 knobs make 180000 vertices; positions and normals alone take over
        // 4 MB.
        for (int i = 0; i < 5000; ++i) AddChild(scene->mRootNode, "leaf")->mTransformation = Translation(1, 0, 0);

        ScopedTestLogger log;
        Importer importer;
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, limitMB);
        MemoryAccount account(&importer);
        // The builder is not handed the account, so the scope must be alive while it runs for the
        // mesh to be booked there.
        const MemoryAccount::Scope scope(account);
        { SkeletonMeshBuilder builder(scene.get()); }
        const size_t said = log.record().count(
            "Warn,  T0: The stand-in mesh of the skeleton would take the import past its memory allowance of 1 MB "
            "(IMPORT_MEMORY_LIMIT_MB = 1); raise it with the importer property IMPORT_MEMORY_LIMIT_MB (0: no limit); "
            "the scene is left without it");
        if (limitMB == 0) {
            // The root and its 5000 leaves.
            EXPECT_EQ(OnlyMesh(*scene).mNumBones, 5001u);
            EXPECT_EQ(said, 0u);
            continue;
        }
        // Said once, not per node; on failure the last log line is printed to help.
        EXPECT_EQ(said, 1u) << (log.lines().empty() ? std::string() : log.lines().back());
        // Nothing may be half installed: no mesh, no reference on the root, and the bytes booked
        // so far given back to the account.
        EXPECT_EQ(scene->mNumMeshes, 0u);
        EXPECT_EQ(scene->mRootNode->mNumMeshes, 0u);
        EXPECT_TRUE(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        EXPECT_EQ(account.Used(), 0u);
    }
}

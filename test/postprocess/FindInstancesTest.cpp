// Finding meshes that repeat earlier meshes and sharing the earlier one.
#include "postprocess/FindInstancesProcess.h"

#include "common/ProcessHelper.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ExpectValid;
using VorlixTest::ScopedTestLogger;

typedef std::vector<std::vector<unsigned int>> FaceList;

vxMesh* makeMesh(const std::vector<vxVector3D>& positions, const FaceList& faces, unsigned int material = 0) {
    vxMesh* mesh = VorlixTest::MeshOf(positions, faces);
    mesh->mMaterialIndex = material;
    return mesh;
}

// Two separate unit triangles, six verbose vertices.
const std::vector<vxVector3D> kTwoTriangles = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0),
                                               vxVector3D(0, 0, 1), vxVector3D(1, 0, 1), vxVector3D(0, 1, 1)};
const FaceList kTwoFaces = {{0, 1, 2}, {3, 4, 5}};

vxMesh* twoTriangles(unsigned int material = 0) { return makeMesh(kTwoTriangles, kTwoFaces, material); }

// The scene owns the meshes; the root lists every mesh, and each mesh also
// has a child node of its own.
struct TestScene {
    vxScene scene;
    explicit TestScene(const std::vector<vxMesh*>& meshes) {
        VorlixTest::SetUpScene(scene, meshes, {new vxMaterial(), new vxMaterial()});
        for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
            VorlixTest::AddChild(scene.mRootNode, ("child" + std::to_string(i)).c_str(), {i});
        }
    }
    std::vector<unsigned int> nodeMeshes(const vxNode* node) const { return VorlixTest::MeshRefs(node); }
    std::vector<unsigned int> childMeshes() const {
        std::vector<unsigned int> out;
        for (unsigned int i = 0; i < scene.mRootNode->mNumChildren; ++i) {
            const vxNode* c = scene.mRootNode->mChildren[i];
            for (unsigned int k = 0; k < c->mNumMeshes; ++k) out.push_back(c->mMeshes[k]);
        }
        return out;
    }
};

unsigned int run(TestScene& t, bool speed = false) {
    FindInstancesProcess step;
    step.SetSpeedFlag(speed);
    step.Execute(&t.scene);
    return t.scene.mNumMeshes;
}

void addBone(vxMesh* mesh, const char* name, float weight) {
    VorlixTest::AddBone(mesh, name, {{0, weight}, {3, 1.f}});
}

TEST(FindInstancesTest, ActivationAndConfiguration) {
    FindInstancesProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_FindInstances));
    EXPECT_FALSE(step.IsActive(vxProcess_FindInstances | vxProcess_PreTransformVertices));
    EXPECT_FALSE(step.IsActive(vxProcess_OptimizeGraph));
    EXPECT_FALSE(step.GetSpeedFlag());
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_FAVOUR_SPEED, 1);
    step.SetupProperties(&importer);
    EXPECT_TRUE(step.GetSpeedFlag());
}

TEST(FindInstancesTest, CopyWithinEpsilonIsShared) {
    ScopedTestLogger log;
    vxMesh* copy = twoTriangles();
    const float eps = ComputePositionEpsilon(copy);
    copy->mVertices[4].x += 0.3f * eps;
    TestScene t({twoTriangles(1), twoTriangles(), copy});
    EXPECT_EQ(run(t), 2u);
    EXPECT_EQ(t.nodeMeshes(t.scene.mRootNode), (std::vector<unsigned int>{0, 1}));
    EXPECT_EQ(t.childMeshes(), (std::vector<unsigned int>{0, 1, 1}));
    EXPECT_TRUE(log.record().contains("FindInstancesProcess finished. Found 1 instances"));
    ExpectValid(&t.scene);

    // A position off by more than the epsilon is another mesh.
    ScopedTestLogger log2;
    vxMesh* moved = twoTriangles();
    moved->mVertices[4].x += 2.f * eps;
    TestScene apart({twoTriangles(), moved});
    EXPECT_EQ(run(apart), 2u);
    EXPECT_TRUE(log2.record().contains("FindInstancesProcess finished. No instanced meshes found"));
}

TEST(FindInstancesTest, ThreeEqualMeshesShareTheFirst) {
    ScopedTestLogger log;
    TestScene t({twoTriangles(), twoTriangles(), twoTriangles()});
    EXPECT_EQ(run(t), 1u);
    // The root listed all three: it now names the kept mesh once.
    EXPECT_EQ(t.nodeMeshes(t.scene.mRootNode), (std::vector<unsigned int>{0}));
    EXPECT_EQ(t.childMeshes(), (std::vector<unsigned int>{0, 0, 0}));
    EXPECT_TRUE(log.record().contains("Found 2 instances"));
    ExpectValid(&t.scene);
}

TEST(FindInstancesTest, WhatKeepsMeshesApart) {
    struct Case {
        const char* what;
        void (*change)(vxMesh* second);
        bool joined;
        bool joinedWithSpeed;
    };
    const std::vector<Case> cases = {
        {"material", [](vxMesh* m) { m->mMaterialIndex = 1; }, false, false},
        {"face order",
         [](vxMesh* m) {
             std::swap(m->mFaces[0].mIndices, m->mFaces[1].mIndices);
         },
         false, true},
        {"index order within a face",
         [](vxMesh* m) {
             std::swap(m->mFaces[0].mIndices[0], m->mFaces[0].mIndices[2]);
         },
         true, true},
        {"normals present", [](vxMesh* m) { m->mNormals = new vxVector3D[6]; }, false, false},
        {"texture coordinate 0.03 off",
         [](vxMesh* m) { m->mTextureCoords[0][2].y += 0.03f; }, true, true},
        {"texture coordinate 0.04 off",
         [](vxMesh* m) { m->mTextureCoords[0][2].y += 0.04f; }, false, false},
        {"texture component count",
         [](vxMesh* m) { m->mNumUVComponents[0] = 1; }, false, false},
        {"colour 0.04 off", [](vxMesh* m) { m->mColors[0][1].a -= 0.04f; }, false, false},
        {"morph target",
         [](vxMesh* m) {
             m->mNumAnimMeshes = 1;
             m->mAnimMeshes = new vxAnimMesh*[1]{new vxAnimMesh()};
         },
         false, false},
    };
    for (const Case& c : cases) {
        for (bool speed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (speed ? " (speed)" : ""));
            ScopedTestLogger log;
            vxMesh* a = twoTriangles();
            vxMesh* b = twoTriangles();
            for (vxMesh* m : {a, b}) {
                m->mTextureCoords[0] = new vxVector3D[6];
                m->mNumUVComponents[0] = 2;
                m->mColors[0] = new vxColor4D[6];
                for (unsigned int k = 0; k < 6; ++k) m->mColors[0][k] = vxColor4D(0.5f, 0.5f, 0.5f, 1.f);
            }
            c.change(b);
            TestScene t({a, b});
            const bool expected = speed ? c.joinedWithSpeed : c.joined;
            EXPECT_EQ(run(t, speed), expected ? 1u : 2u);
        }
    }
}

TEST(FindInstancesTest, FacesWithOtherCornersStayApart) {
    // In both meshes every vertex's last face is the same (0, 0, 1, 1, 1),
    // yet the first triangles differ.
    for (bool speed : {false, true}) {
        SCOPED_TRACE(speed ? "speed" : "exact");
        TestScene t({makeMesh(kTwoTriangles, {{0, 1, 2}, {2, 3, 4}}), makeMesh(kTwoTriangles, {{0, 1, 3}, {2, 3, 4}})});
        EXPECT_EQ(run(t, speed), speed ? 1u : 2u);
    }
}

TEST(FindInstancesTest, Bones) {
    struct Case {
        const char* what;
        const char* secondName;
        float secondWeight;
        bool offsetDiffers;
        bool joined;
        bool joinedWithSpeed;
    };
    const std::vector<Case> cases = {
        {"equal within 0.01", "hip", 0.505f, false, true, true},
        {"weight 0.02 off", "hip", 0.52f, false, false, true},
        {"offset matrix element", "hip", 0.5f, true, false, true},
        {"another node", "other_hip", 0.5f, false, false, true},
    };
    for (const Case& c : cases) {
        for (bool speed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (speed ? " (speed)" : ""));
            vxMesh* a = twoTriangles();
            vxMesh* b = twoTriangles();
            addBone(a, "hip", 0.5f);
            addBone(b, c.secondName, c.secondWeight);
            if (c.offsetDiffers) b->mBones[0]->mOffsetMatrix.c4 = 2.f;
            TestScene t({a, b});
            const bool expected = speed ? c.joinedWithSpeed : c.joined;
            EXPECT_EQ(run(t, speed), expected ? 1u : 2u);
        }
    }
}

TEST(FindInstancesTest, CompareBonesOfMeshesWithoutBones) {
    std::unique_ptr<vxMesh> a(twoTriangles()), b(twoTriangles());
    EXPECT_TRUE(CompareBones(a.get(), b.get()));
    addBone(a.get(), "hip", 0.5f);
    EXPECT_FALSE(CompareBones(a.get(), b.get()));
    EXPECT_TRUE(CompareBones(b.get(), a.get()));
}

TEST(FindInstancesTest, CompareArraysUsesSquaredDistances) {
    const vxVector3D a[2] = {vxVector3D(0, 0, 0), vxVector3D(1, 1, 1)};
    const vxVector3D b[2] = {vxVector3D(0.03f, 0, 0), vxVector3D(1, 1, 1)};
    EXPECT_TRUE(CompareArrays(a, b, 2, 0.001f));
    EXPECT_FALSE(CompareArrays(a, b, 2, 0.0009f));
    EXPECT_TRUE(CompareArrays(a, b, 0, 0.f));
}

TEST(FindInstancesTest, SceneWithoutMeshes) {
    ScopedTestLogger log;
    vxScene scene;
    FindInstancesProcess step;
    step.Execute(&scene);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.record().contains("FindInstancesProcess begin"));
}

TEST(FindInstancesTest, FaultyIndicesAreNotFollowed) {
    ScopedTestLogger log;
    // Face indices past the vertices, a node index past the meshes.
    vxMesh* a = makeMesh(kTwoTriangles, {{0, 1, 200}, {3, 4, 5}});
    vxMesh* b = makeMesh(kTwoTriangles, {{0, 1, 200}, {3, 4, 5}});
    TestScene t({a, b, twoTriangles()});
    t.scene.mRootNode->mMeshes[2] = 77;
    EXPECT_EQ(run(t), 2u);
    EXPECT_EQ(t.nodeMeshes(t.scene.mRootNode), (std::vector<unsigned int>{0, 77}));
    EXPECT_EQ(t.childMeshes(), (std::vector<unsigned int>{0, 0, 1}));
}

TEST(FindInstancesTest, ManyMeshesWithFewShapes) {
    ScopedTestLogger log;
    // 600 meshes of three shapes, interleaved: only the first of each stays.
    std::vector<vxMesh*> meshes;
    for (unsigned int i = 0; i < 600; ++i) {
        vxMesh* m = twoTriangles();
        m->mVertices[0].z = static_cast<float>(i % 3);
        meshes.push_back(m);
    }
    TestScene t(meshes);
    EXPECT_EQ(run(t), 3u);
    const std::vector<unsigned int> children = t.childMeshes();
    for (unsigned int i = 0; i < 600; ++i) ASSERT_EQ(children[i], i % 3);
    EXPECT_EQ(t.nodeMeshes(t.scene.mRootNode), (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_TRUE(log.record().contains("Found 597 instances"));
    ExpectValid(&t.scene);
}

} // namespace

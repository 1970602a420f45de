// Verbose format: one vertex per face corner, attributes and bone weights
// following their vertices, and the scene flag cleared.
#include "postprocess/MakeVerboseFormatProcess.h"

#include <vorlix/scene.h>

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AllFaces;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetFaces;
using VorlixTest::SetMeshes;
using VorlixTest::WeightsOf;

typedef std::vector<unsigned int> Indices;

// Vertex v sits at (v, 10 + v, 20 + v), so a position read after the step shows which old vertex
// it came from. The caller takes ownership of the returned mesh, through a scene or a unique_ptr.
vxMesh* NewMesh(unsigned int numVertices, const std::vector<Indices>& faces) {
    vxMesh* mesh = new vxMesh();
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    for (unsigned int v = 0; v < numVertices; ++v) mesh->mVertices[v] = vxVector3D(float(v), 10.f + v, 20.f + v);
    SetFaces(mesh, faces);
    return mesh;
}

// An unnamed bone.
vxBone* AddBone(vxMesh* mesh, const VorlixTest::WeightList& weights) {
    // The tests hold on to the returned pointer and read it after the step has run, so they rely
    // on the step rewriting the bone in place instead of replacing it.
    return VorlixTest::AddBone(mesh, "", weights);
}

struct SceneWith {
    vxScene scene;
    explicit SceneWith(std::vector<vxMesh*> meshes) {
        SetMeshes(scene, meshes);
        // The extra bit 0x1 shows that the step clears its own flag and leaves the others alone.
        scene.mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT | 0x1;
    }
};

TEST(MakeVerboseFormatProcess, NeverActive) {
    MakeVerboseFormatProcess step;
    EXPECT_FALSE(step.IsActive(0));
    // Even with all flag bits set the step stays off, so it runs only when called directly, as the
    // tests below do.
    EXPECT_FALSE(step.IsActive(0xffffffffu));
}

TEST(MakeVerboseFormatProcess, SharedVerticesAreCopiedWithAllTheirAttributes) {
    ScopedTestLogger log;
    // The two triangles share vertices 1 and 2, so six corners draw on four vertices and two
    // copies have to be made.
    vxMesh* mesh = NewMesh(4, {{0, 1, 2}, {2, 1, 3}});
    mesh->mNormals = new vxVector3D[4];
    mesh->mTangents = new vxVector3D[4];
    mesh->mBitangents = new vxVector3D[4];
    mesh->mTextureCoords[0] = new vxVector3D[4];
    mesh->mTextureCoords[1] = new vxVector3D[4];
    mesh->mNumUVComponents[0] = 2;
    mesh->mNumUVComponents[1] = 3;
    mesh->mColors[0] = new vxColor4D[4];
    // Each stream gets its own pattern of values, so a stream copied from the wrong source or with
    // the wrong index shows up in the comparison.
    for (unsigned int v = 0; v < 4; ++v) {
        mesh->mNormals[v] = vxVector3D(1.f + v, 0, 0);
        mesh->mTangents[v] = vxVector3D(0, 2.f + v, 0);
        mesh->mBitangents[v] = vxVector3D(0, 0, 3.f + v);
        mesh->mTextureCoords[0][v] = vxVector3D(0.1f * v, 0.2f * v, 0);
        mesh->mTextureCoords[1][v] = vxVector3D(0.3f * v, 0.4f * v, 0.5f * v);
        mesh->mColors[0][v] = vxColor4D(0.25f * v, 0, 1, 1);
    }
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = 3;
    vxBone* bone = AddBone(mesh, {{1, 0.5f}});
    // Vertex 3 is listed before vertex 2 to show that the result follows the new vertex order, not
    // the order of this list.
    vxBone* other = AddBone(mesh, {{3, 0.25f}, {2, 0.75f}});
    SceneWith s({mesh});

    MakeVerboseFormatProcess step;
    step.Execute(&s.scene);

    EXPECT_EQ(0u, s.scene.mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT);
    EXPECT_EQ(0x1u, s.scene.mFlags);
    ASSERT_EQ(6u, mesh->mNumVertices);
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {3, 4, 5}}), AllFaces(*mesh));
    // Entry v is the old vertex behind new vertex v, read off the faces corner by corner: 0, 1, 2
    // and then 2, 1, 3.
    const unsigned int old[6] = {0, 1, 2, 2, 1, 3};
    for (unsigned int v = 0; v < 6; ++v) {
        SCOPED_TRACE(v);
        const float o = float(old[v]);
        EXPECT_EQ(vxVector3D(o, 10.f + o, 20.f + o), mesh->mVertices[v]);
        EXPECT_EQ(vxVector3D(1.f + o, 0, 0), mesh->mNormals[v]);
        EXPECT_EQ(vxVector3D(0, 2.f + o, 0), mesh->mTangents[v]);
        EXPECT_EQ(vxVector3D(0, 0, 3.f + o), mesh->mBitangents[v]);
        EXPECT_EQ(vxVector3D(0.1f * o, 0.2f * o, 0), mesh->mTextureCoords[0][v]);
        EXPECT_EQ(vxVector3D(0.3f * o, 0.4f * o, 0.5f * o), mesh->mTextureCoords[1][v]);
        EXPECT_EQ(vxColor4D(0.25f * o, 0, 1, 1), mesh->mColors[0][v]);
    }
    // Old vertex 1 is used by corners 1 and 4, and each copy gets the full 0.5; the weight is not
    // shared out between them.
    EXPECT_EQ((std::vector<std::pair<unsigned int, float>>{{1, 0.5f}, {4, 0.5f}}), WeightsOf(*bone));
    // Old vertex 2 became 2 and 3, and old vertex 3 became 5.
    EXPECT_EQ((std::vector<std::pair<unsigned int, float>>{{2, 0.75f}, {3, 0.75f}, {5, 0.25f}}), WeightsOf(*other));
    EXPECT_EQ(2u, mesh->mNumUVComponents[0]);
    EXPECT_EQ(3u, mesh->mNumUVComponents[1]);
    EXPECT_EQ(nullptr, mesh->mTextureCoords[2]);
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);
    EXPECT_EQ(3u, mesh->mMaterialIndex);
    EXPECT_TRUE(log.record().contains("MakeVerboseFormatProcess begin"));
    EXPECT_TRUE(log.record().contains("MakeVerboseFormatProcess finished. There was much work to do ..."));
}

TEST(MakeVerboseFormatProcess, VerboseMeshIsRenumberedIntoFaceOrder) {
    ScopedTestLogger log;
    // Six corners use six different vertices, so there is nothing to copy, but the first face uses
    // the last three vertices.
    vxMesh* mesh = NewMesh(6, {{3, 4, 5}, {0, 1, 2}});
    vxBone* bone = AddBone(mesh, {{0, 1.f}, {5, 0.5f}});
    SceneWith s({mesh});
    MakeVerboseFormatProcess step;
    // The result is false because the vertex count stays at 6. It does not mean the mesh is
    // untouched: vertices, faces and weights are still reordered.
    EXPECT_FALSE(step.MakeVerboseFormat(mesh));
    EXPECT_EQ(6u, mesh->mNumVertices);
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {3, 4, 5}}), AllFaces(*mesh));
    EXPECT_EQ(vxVector3D(3, 13, 23), mesh->mVertices[0]);
    EXPECT_EQ(vxVector3D(0, 10, 20), mesh->mVertices[3]);
    // Old vertex 5 is the third corner and becomes 2, while old vertex 0 is the fourth and becomes
    // 3, so the two weights swap places.
    EXPECT_EQ((std::vector<std::pair<unsigned int, float>>{{2, 0.5f}, {3, 1.f}}), WeightsOf(*bone));

    // Run again through Execute: nothing changes in count, the flag goes anyway.
    step.Execute(&s.scene);
    EXPECT_EQ(0u, s.scene.mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT);
    EXPECT_TRUE(log.record().contains("MakeVerboseFormatProcess. There was nothing to do."));
    EXPECT_FALSE(log.record().contains("There was much work to do"));

    vxScene empty;
    empty.mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
    // A scene without meshes loses the flag too, since clearing it does not depend on any mesh
    // being processed.
    step.Execute(&empty);
    EXPECT_EQ(0u, empty.mFlags);
}

TEST(MakeVerboseFormatProcess, LinesPointsAndUnusedVertices) {
    // Lines and a point over five vertices; vertex 4 is used by no face.
    vxMesh* raw = NewMesh(5, {{0, 1}, {1, 2}, {2, 3}, {3}});
    std::unique_ptr<vxMesh> mesh(raw);
    // No corner uses vertex 4, so this weight has no new vertex to go to.
    vxBone* onUnused = AddBone(raw, {{4, 1.f}});
    vxBone* onShared = AddBone(raw, {{1, 0.2f}, {4, 0.3f}});
    MakeVerboseFormatProcess step;
    EXPECT_TRUE(step.MakeVerboseFormat(raw));
    // The corners add up to 2 + 2 + 2 + 1 = 7. The new count comes from the corners alone, which
    // is why vertex 4 disappears.
    EXPECT_EQ(7u, raw->mNumVertices);
    EXPECT_EQ((std::vector<Indices>{{0, 1}, {2, 3}, {4, 5}, {6}}), AllFaces(*raw));
    EXPECT_EQ(0u, onUnused->mNumWeights);
    EXPECT_EQ(nullptr, onUnused->mWeights);
    // Vertex 1 ends the first line and starts the second, so its weight lands on new vertices 1
    // and 2; the weight on vertex 4 is dropped.
    EXPECT_EQ((std::vector<std::pair<unsigned int, float>>{{1, 0.2f}, {2, 0.2f}}), WeightsOf(*onShared));
    // A bone that has lost all its weights stays in the mesh, so bone indices remain valid.
    ASSERT_EQ(2u, raw->mNumBones);
}

TEST(MakeVerboseFormatProcess, MeshWithoutFacesLosesItsVerticesButKeepsNormals) {
    std::unique_ptr<vxMesh> mesh(NewMesh(3, {}));
    mesh->mNormals = new vxVector3D[3];
    mesh->mTangents = new vxVector3D[3];
    mesh->mBitangents = new vxVector3D[3];
    const vxVector3D* normals = mesh->mNormals;
    MakeVerboseFormatProcess step;
    // Going from three vertices to none counts as a change, so the result is true.
    EXPECT_TRUE(step.MakeVerboseFormat(mesh.get()));
    EXPECT_EQ(0u, mesh->mNumVertices);
    // The same pointer means the old normals were neither freed nor replaced. The array still has
    // three entries, so its presence says nothing about the vertex count.
    EXPECT_EQ(normals, mesh->mNormals);
    EXPECT_NE(nullptr, mesh->mTangents);
    EXPECT_NE(nullptr, mesh->mBitangents);
}

TEST(MakeVerboseFormatProcess, EveryStreamIsRebuiltToTheNewSize) {
    // A texture set after a gap, a colour set after a gap and tangents
    // without bitangents: each must cover every new vertex.
    std::unique_ptr<vxMesh> mesh(NewMesh(3, {{0, 1, 2}, {2, 1, 0}, {0, 0, 0}}));
    // Sets 0 and 1 stay empty. A loop that stopped at the first empty set would leave this array
    // with three entries for nine vertices.
    mesh->mTextureCoords[2] = new vxVector3D[3];
    mesh->mColors[5] = new vxColor4D[3];
    mesh->mTangents = new vxVector3D[3];
    for (unsigned int v = 0; v < 3; ++v) {
        mesh->mTextureCoords[2][v] = vxVector3D(float(v), 0, 0);
        mesh->mColors[5][v] = vxColor4D(float(v), 0, 0, 0);
        mesh->mTangents[v] = vxVector3D(0, float(v), 0);
    }
    MakeVerboseFormatProcess step;
    EXPECT_TRUE(step.MakeVerboseFormat(mesh.get()));
    ASSERT_EQ(9u, mesh->mNumVertices);
    // The second face runs backwards and the third uses vertex 0 for all its corners; even such a
    // face gets three vertices of its own.
    const unsigned int old[9] = {0, 1, 2, 2, 1, 0, 0, 0, 0};
    for (unsigned int v = 0; v < 9; ++v) {
        EXPECT_EQ(vxVector3D(float(old[v]), 0, 0), mesh->mTextureCoords[2][v]);
        EXPECT_EQ(vxColor4D(float(old[v]), 0, 0, 0), mesh->mColors[5][v]);
        EXPECT_EQ(vxVector3D(0, float(old[v]), 0), mesh->mTangents[v]);
    }
    EXPECT_EQ(nullptr, mesh->mBitangents);
}

TEST(MakeVerboseFormatProcess, CornersAddressingNoVertexGetZeroedVertices) {
    ScopedTestLogger log;
    std::unique_ptr<vxMesh> mesh(NewMesh(3, {{0, 7, 2}, {2, 1, 0xffffffffu}}));
    mesh->mNormals = new vxVector3D[3];
    // The normals are all nonzero, so a zero normal afterwards can only come from the step.
    for (unsigned int v = 0; v < 3; ++v) mesh->mNormals[v] = vxVector3D(1, 1, 1);
    // Two weights name the same missing ids as the faces do. They must be dropped, although a
    // plain comparison of ids would match them to corners 1 and 5.
    vxBone* bone = AddBone(mesh.get(), {{7, 1.f}, {2, 0.5f}, {0xffffffffu, 0.1f}});
    MakeVerboseFormatProcess step;
    EXPECT_TRUE(step.MakeVerboseFormat(mesh.get()));
    ASSERT_EQ(6u, mesh->mNumVertices);
    // New vertex 1 stands for the corner with id 7. The corner is kept with zeroed data, so the
    // face still has three corners.
    EXPECT_EQ(vxVector3D(0, 0, 0), mesh->mVertices[1]);
    EXPECT_EQ(vxVector3D(0, 0, 0), mesh->mNormals[5]);
    EXPECT_EQ(vxVector3D(2, 12, 22), mesh->mVertices[2]);
    // Old vertex 2 is the third corner of the first face and the first corner of the second, hence
    // new vertices 2 and 3.
    EXPECT_EQ((std::vector<std::pair<unsigned int, float>>{{2, 0.5f}, {3, 0.5f}}), WeightsOf(*bone));
    EXPECT_TRUE(log.record().contains("2 face corners address no vertex"));
}

TEST(MakeVerboseFormatProcess, BoneWeightsMatchTheCornerByCornerScan) {
    // Many bones with several weights per vertex, some repeated: the result
    // must be what scanning every weight of every bone for every corner gives.
    std::mt19937 rng(7);
    const unsigned int numVertices = 40;
    std::vector<Indices> faces;
    for (unsigned int f = 0; f < 60; ++f) {
        Indices face;
        // Faces get one to four corners, and a vertex may occur more than once within a face.
        const unsigned int n = 1 + rng() % 4;
        for (unsigned int k = 0; k < n; ++k) face.push_back(rng() % numVertices);
        faces.push_back(face);
    }
    std::unique_ptr<vxMesh> mesh(NewMesh(numVertices, faces));
    std::vector<std::vector<std::pair<unsigned int, float>>> boneWeights(6);
    for (auto& weights : boneWeights) {
        // The count can be 0, so a bone may start out without weights.
        const unsigned int count = rng() % 30;
        // The order in which the two rng() calls are evaluated is up to the compiler, so the data
        // may differ between builds. The test still holds, because the expected result is computed
        // from the same lists.
        for (unsigned int w = 0; w < count; ++w) weights.emplace_back(rng() % numVertices, float(rng() % 100) / 100.f);
        AddBone(mesh.get(), weights);
    }

    // The expected lists come from boneWeights, the test's own copy, since the step rewrites the
    // weights stored in the mesh.
    std::vector<std::vector<std::pair<unsigned int, float>>> expected(boneWeights.size());
    unsigned int next = 0;
    for (const Indices& face : faces) {
        for (unsigned int c : face) {
            // The new vertex number is the running corner count. If a bone lists one vertex twice,
            // both entries are kept for each corner using it, in the bone's own order, and weights
            // of 0 are kept as well.
            for (size_t b = 0; b < boneWeights.size(); ++b)
                for (const auto& w : boneWeights[b])
                    if (w.first == c) expected[b].emplace_back(next, w.second);
            ++next;
        }
    }

    MakeVerboseFormatProcess step;
    step.MakeVerboseFormat(mesh.get());
    EXPECT_EQ(next, mesh->mNumVertices);
    for (size_t b = 0; b < boneWeights.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(expected[b], WeightsOf(*mesh->mBones[b]));
        if (expected[b].empty()) {
            // A bone left without weights must have a null array, not an allocated empty one.
            EXPECT_EQ(nullptr, mesh->mBones[b]->mWeights);
        }
    }
}

} // namespace

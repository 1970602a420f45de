// Splitting meshes that use more bones than a limit.
#include "postprocess/SplitByBoneCountProcess.h"

#include "support/HostileFiles.h"
#include "support/MemoryAllowance.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AddBone;
using VorlixTest::ExpectValid;
using VorlixTest::MeshRefs;
using VorlixTest::PrimitiveTypesOf;
using VorlixTest::SceneWithRoot;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetFaces;
using VorlixTest::SetMeshRefs;
using VorlixTest::VertexTags;

typedef std::vector<std::vector<unsigned int>> Faces;

struct BoneSpec {
    const char* name;
    std::vector<std::pair<unsigned int, float>> weights; // (vertex, weight)
};

// Vertex v sits at (v, 0, 0); colour set 1 only, to see that sets are
// copied where they are.
vxMesh* MakeSkinnedMesh(const char* name, unsigned int numVertices, const Faces& faces,
                        const std::vector<BoneSpec>& bones) {
    vxMesh* mesh = new vxMesh();
    mesh->mName.Set(name);
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    for (unsigned int v = 0; v < numVertices; ++v) mesh->mVertices[v] = vxVector3D(float(v), 0.f, 0.f);
    SetFaces(mesh, faces);
    mesh->mPrimitiveTypes = PrimitiveTypesOf(faces);
    for (size_t b = 0; b < bones.size(); ++b) {
        AddBone(mesh, bones[b].name, bones[b].weights)->mOffsetMatrix.b4 = float(b);
    }
    return mesh;
}

// count bones, bone i weighing vertex i % numVertices fully.
std::vector<BoneSpec> ManyBones(unsigned int count, unsigned int numVertices, std::vector<std::string>& names) {
    names.clear();
    for (unsigned int b = 0; b < count; ++b) names.push_back("b" + std::to_string(b));
    std::vector<BoneSpec> bones;
    for (unsigned int b = 0; b < count; ++b) bones.push_back({names[b].c_str(), {{b % numVertices, 1.f}}});
    return bones;
}

std::unique_ptr<vxScene> MakeScene(const std::vector<vxMesh*>& meshes, const std::vector<unsigned int>& rootRefs) {
    std::unique_ptr<vxScene> scene = SceneWithRoot(meshes);
    SetMeshRefs(scene->mRootNode, rootRefs);
    return scene;
}

std::vector<std::string> BoneNames(const vxMesh* mesh) {
    std::vector<std::string> out;
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) out.push_back(mesh->mBones[b]->mName.data);
    return out;
}


// Three triangles over vertices 0-2, 3-5, 6-8.
const Faces kThreeTriangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};

TEST(SplitByBoneCountTest, DefaultLimitIsSixtyBones) {
    for (unsigned int bones : {60u, 61u}) {
        SCOPED_TRACE(std::to_string(bones) + " bones");
        ScopedTestLogger log;
        std::vector<std::string> names;
        // Every bone weighs its own vertex of one of the 61 triangles.
        const Faces faces = VorlixTest::SeparateFaces(61);
        std::vector<BoneSpec> specs = ManyBones(bones, 183, names);
        for (unsigned int b = 0; b < bones; ++b) specs[b].weights[0].first = 3 * b;
        auto scene = MakeScene({MakeSkinnedMesh("body", 183, faces, specs)}, {0});

        SplitByBoneCountProcess step;
        step.Execute(scene.get());
        if (bones == 60) {
            EXPECT_EQ(scene->mNumMeshes, 1u);
            EXPECT_TRUE(log.record().contains("SplitByBoneCountProcess begin"));
            EXPECT_TRUE(log.record().contains(
                "SplitByBoneCountProcess early-out: no meshes with more than 60 bones."));
            EXPECT_EQ(log.lines().size(), 2u);
        } else {
            ASSERT_EQ(scene->mNumMeshes, 2u);
            EXPECT_EQ(scene->mMeshes[0]->mNumBones, 60u);
            EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 60u);
            EXPECT_EQ(BoneNames(scene->mMeshes[1]), (std::vector<std::string>{"b60"}));
            EXPECT_TRUE(log.record().contains("SplitByBoneCountProcess end: split 1 meshes into 2 submeshes."));
        }
        ExpectValid(scene.get());
    }
}

TEST(SplitByBoneCountTest, SubMeshesTakeConsecutiveFacesWithinTheLimit) {
    struct Case {
        const char* title;
        std::vector<BoneSpec> bones;
        std::vector<std::vector<std::string>> subBones;
        std::vector<unsigned int> subFaces;
    };
    // Face i uses vertices 3i to 3i + 2.
    const Case cases[] = {
        // {A}, {A, B}, {C}: the third face would make three bones.
        {"A AB C", {{"A", {{0, 1.f}, {3, 0.5f}}}, {"B", {{4, 1.f}, {3, 0.5f}}}, {"C", {{8, 1.f}}}},
         {{"A", "B"}, {"C"}}, {2, 1}},
        // {A, B}, {C}, {A}: the third face would fit the first sub-mesh but
        // comes after one that did not; bones listed in source order.
        {"AB C A", {{"A", {{0, 1.f}, {6, 1.f}}}, {"B", {{1, 1.f}}}, {"C", {{5, 1.f}}}},
         {{"A", "B"}, {"A", "C"}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto scene = MakeScene({MakeSkinnedMesh("arm", 9, kThreeTriangles, c.bones)}, {0});
        SplitByBoneCountProcess step;
        step.mBoneLimit = 2;
        step.Execute(scene.get());

        ASSERT_EQ(scene->mNumMeshes, c.subBones.size());
        for (unsigned int s = 0; s < scene->mNumMeshes; ++s) {
            const vxMesh* sub = scene->mMeshes[s];
            EXPECT_EQ(std::string(sub->mName.data), "arm_sub" + std::to_string(s));
            EXPECT_EQ(BoneNames(sub), c.subBones[s]);
            EXPECT_EQ(sub->mNumFaces, c.subFaces[s]);
            EXPECT_EQ(sub->mNumVertices, 3 * sub->mNumFaces);
        }
        ExpectValid(scene.get());
    }
}

TEST(SplitByBoneCountTest, SubMeshVerticesKeepTheirWeightsAndStreams) {
    // A quad and a triangle sharing vertices 1 and 2: every corner becomes a
    // vertex of its own. Bone A weighs the shared vertex 2 for both faces.
    vxMesh* mesh = MakeSkinnedMesh("", 5, {{0, 1, 2, 3}, {1, 4, 2}},
                                   {{"A", {{2, 0.5f}, {0, 1.f}}}, {"B", {{2, 0.5f}}}, {"C", {{4, 1.f}}}});
    mesh->mColors[1] = new vxColor4D[5];
    for (unsigned int v = 0; v < 5; ++v) mesh->mColors[1][v] = vxColor4D(float(v), 0.f, 0.f, 1.f);
    mesh->mNumUVComponents[3] = 2; // stays as it is, set or not
    auto scene = MakeScene({mesh}, {0});

    SplitByBoneCountProcess step;
    step.mBoneLimit = 3;
    std::vector<vxMesh*> subs;
    // Not split: within the limit.
    step.SplitMesh(mesh, subs);
    EXPECT_TRUE(subs.empty());

    step.mBoneLimit = 2;
    step.SplitMesh(mesh, subs);
    ASSERT_EQ(subs.size(), 2u);
    std::vector<std::unique_ptr<vxMesh>> owned(subs.begin(), subs.end());

    const vxMesh* quad = subs[0];
    EXPECT_EQ(quad->mName.length, 0u);
    EXPECT_EQ(quad->mPrimitiveTypes, mesh->mPrimitiveTypes);
    EXPECT_EQ(VertexTags(*quad), (std::vector<unsigned int>{0, 1, 2, 3}));
    EXPECT_EQ(quad->mColors[0], nullptr);
    ASSERT_NE(quad->mColors[1], nullptr);
    EXPECT_EQ(quad->mColors[1][3].r, 3.f);
    EXPECT_EQ(quad->mNumUVComponents[3], 2u);
    ASSERT_EQ(BoneNames(quad), (std::vector<std::string>{"A", "B"}));
    // A's weights ascend by new vertex: vertex 0 (from 0), vertex 2 (from 2).
    ASSERT_EQ(quad->mBones[0]->mNumWeights, 2u);
    EXPECT_EQ(quad->mBones[0]->mWeights[0].mVertexId, 0u);
    EXPECT_EQ(quad->mBones[0]->mWeights[0].mWeight, 1.f);
    EXPECT_EQ(quad->mBones[0]->mWeights[1].mVertexId, 2u);
    EXPECT_EQ(quad->mBones[0]->mWeights[1].mWeight, 0.5f);
    EXPECT_EQ(quad->mBones[1]->mOffsetMatrix.b4, 1.f);

    const vxMesh* tri = subs[1];
    EXPECT_EQ(VertexTags(*tri), (std::vector<unsigned int>{1, 4, 2}));
    EXPECT_EQ(quad->mNumVertices + tri->mNumVertices, 7u);
    // The triangle needs A, B and C: more than the limit, so it is alone.
    EXPECT_EQ(BoneNames(tri), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(tri->mBones[2]->mNumWeights, 1u);
    EXPECT_EQ(tri->mBones[2]->mWeights[0].mVertexId, 1u);
}

TEST(SplitByBoneCountTest, NodesListTheSubMeshesInPlaceOfTheSplitMesh) {
    ScopedTestLogger log;
    vxMesh* split = MakeSkinnedMesh("a", 6, {{0, 1, 2}, {3, 4, 5}}, {{"A", {{0, 1.f}}}, {"B", {{3, 1.f}}}});
    vxMesh* kept = MakeSkinnedMesh("b", 3, {{0, 1, 2}}, {{"A", {{0, 1.f}}}});
    auto scene = MakeScene({split, kept}, {0, 1});
    vxNode* child = new vxNode("child");
    child->mParent = scene->mRootNode;
    child->mNumMeshes = 1;
    child->mMeshes = new unsigned int[1]{1};
    scene->mRootNode->mNumChildren = 1;
    scene->mRootNode->mChildren = new vxNode*[1]{child};

    SplitByBoneCountProcess step;
    step.mBoneLimit = 1;
    step.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 3u);
    EXPECT_EQ(scene->mMeshes[2], kept);
    EXPECT_EQ(MeshRefs(scene->mRootNode), (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_EQ(MeshRefs(child), (std::vector<unsigned int>{2}));
    EXPECT_EQ(step.mNewMeshIndices, (std::vector<std::vector<unsigned int>>{{0, 1}, {2}}));
    EXPECT_TRUE(log.record().contains("SplitByBoneCountProcess end: split 2 meshes into 3 submeshes."));
    ExpectValid(scene.get());
}

TEST(SplitByBoneCountTest, NegativeLimitDisablesAndZeroLimitStillEnds) {
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_PP_SBBC_MAX_BONES, -1);
    SplitByBoneCountProcess step;
    EXPECT_EQ(step.mBoneLimit, 60u);
    step.SetupProperties(&importer);
    std::vector<std::string> names;
    auto scene = MakeScene({MakeSkinnedMesh("m", 9, kThreeTriangles, ManyBones(100, 9, names))}, {0});
    step.Execute(scene.get());
    EXPECT_EQ(scene->mNumMeshes, 1u);

    // Limit 0: every skinned face gets a sub-mesh of its own; the unskinned
    // faces around it are gathered as usual.
    ScopedTestLogger log;
    importer.SetPropertyInteger(VX_CONFIG_PP_SBBC_MAX_BONES, 0);
    step.SetupProperties(&importer);
    EXPECT_EQ(step.mBoneLimit, 0u);
    auto skinned = MakeScene(
        {MakeSkinnedMesh("m", 12, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}, {{"A", {{4, 1.f}}}})}, {0});
    step.Execute(skinned.get());
    ASSERT_EQ(skinned->mNumMeshes, 3u);
    EXPECT_EQ(skinned->mMeshes[0]->mNumFaces, 1u);
    EXPECT_EQ(skinned->mMeshes[0]->mNumBones, 0u);
    EXPECT_EQ(BoneNames(skinned->mMeshes[1]), (std::vector<std::string>{"A"}));
    EXPECT_EQ(skinned->mMeshes[2]->mNumFaces, 2u);
    EXPECT_TRUE(log.record().contains("are each kept in a sub-mesh of their own"));
    ExpectValid(skinned.get());
}

TEST(SplitByBoneCountTest, InconsistentMeshesAreNotSplit) {
    std::vector<std::string> names;
    vxMesh* mesh = MakeSkinnedMesh("m", 9, kThreeTriangles, ManyBones(3, 9, names));
    mesh->mFaces[2].mIndices[0] = 9;
    auto scene = MakeScene({mesh}, {0});
    SplitByBoneCountProcess step;
    step.mBoneLimit = 1;
    step.Execute(scene.get());
    ASSERT_EQ(scene->mNumMeshes, 1u);
    EXPECT_EQ(scene->mMeshes[0], mesh);
}

} // namespace

TEST(SplitByBoneCountTest, SubMeshesOfFacesOverManyBonesAreBounded) {
    // Vertices of eight random joints of 5,000, and triangles over random
    // vertices: each sub-mesh holds a few faces and nearly sixty bones, each
    // a kilobyte with its name. A few faces split; 2,000 take more than an
    // allowance of 16 MB lets the step copy, and the import fails instead,
    // while a larger allowance splits them.
    const struct {
        size_t triangles;
        int allowanceMB; // -1: the default
    } cases[] = {{40, -1}, {2000, 16}, {2000, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.triangles) + " triangles, " + std::to_string(c.allowanceMB) + " MB");
        const std::string file =
            VorlixTest::Md5MeshWithFacesOverManyJoints(5000, std::min<size_t>(300, c.triangles), 8, c.triangles);
        Importer importer;
        if (c.allowanceMB >= 0) importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.allowanceMB);
        const vxScene* scene = importer.ReadFileFromMemory(
            file.data(), file.size(), vxProcess_SplitByBoneCount | vxProcess_ValidateDataStructure, "md5mesh");
        if (c.allowanceMB == 16) {
            EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(scene, importer.GetErrorString(),
                                                          "SplitByBoneCountProcess: The sub-meshes of the meshes "
                                                          "split by bone count",
                                                          VorlixTest::SetAllowance(16)));
            continue;
        }
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_GT(scene->mNumMeshes, 2u);
        unsigned int faces = 0;
        for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
            EXPECT_LE(scene->mMeshes[m]->mNumBones, SplitByBoneCountProcess::kDefaultBoneLimit);
            faces += scene->mMeshes[m]->mNumFaces;
        }
        EXPECT_EQ(faces, c.triangles);
    }
}

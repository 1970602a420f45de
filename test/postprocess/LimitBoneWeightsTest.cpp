// Limiting the number of bone influences per vertex.
#include "postprocess/LimitBoneWeightsProcess.h"

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ScopedTestLogger;
using VorlixTest::WeightsOf;

typedef std::vector<std::pair<unsigned int, float>> Weights; // (vertex, weight)

// A mesh of numVertices vertices with one bone per entry of bones.
std::unique_ptr<vxMesh> makeSkinnedMesh(unsigned int numVertices, const std::vector<Weights>& bones) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    for (size_t b = 0; b < bones.size(); ++b) {
        // The bone's name carries its index in the input, so a test can tell which bones are left
        // after the step.
        VorlixTest::AddBone(mesh.get(), ("bone" + std::to_string(b)).c_str(), bones[b]);
    }
    return mesh;
}

std::string nameOf(const vxBone* bone) {
    return bone->mName.data;
}

TEST(LimitBoneWeightsTest, KeepsTheStrongestAndRescales) {
    ScopedTestLogger log;
    // One vertex with five influences; bone 4 ties with bone 3 but comes later.
    auto mesh = makeSkinnedMesh(1, {{{0, 0.4f}}, {{0, 0.2f}}, {{0, 0.2f}}, {{0, 0.1f}}, {{0, 0.1f}}});
    vxScene scene;
    scene.mNumMeshes = 1;
    // release() is needed because the scene's array holds the mesh from here on; the unique_ptr
    // must not delete it as well.
    scene.mMeshes = new vxMesh*[1]{mesh.release()};

    LimitBoneWeightsProcess step;
    step.Execute(&scene);

    const vxMesh* m = scene.mMeshes[0];
    ASSERT_EQ(m->mNumBones, 4u);
    // The kept weights of the vertex add up to 0.4 + 0.2 + 0.2 + 0.1 = 0.9, and dividing each by
    // that sum brings the total back to 1.
    const float expected[4] = {0.4f / 0.9f, 0.2f / 0.9f, 0.2f / 0.9f, 0.1f / 0.9f};
    for (unsigned int b = 0; b < 4; ++b) {
        EXPECT_EQ(nameOf(m->mBones[b]), "bone" + std::to_string(b));
        ASSERT_EQ(m->mBones[b]->mNumWeights, 1u);
        EXPECT_NEAR(m->mBones[b]->mWeights[0].mWeight, expected[b], 1e-6f);
    }
    EXPECT_TRUE(log.record().contains("LimitBoneWeightsProcess begin"));
    // The limit is left at its default of 4, so one of the five weights goes. It was the only
    // weight of bone 4, so that bone goes too.
    EXPECT_TRUE(log.record().contains("Removed 1 weights. Input bones: 5. Output bones: 4"));
    EXPECT_TRUE(log.record().contains("LimitBoneWeightsProcess end"));
}

TEST(LimitBoneWeightsTest, LimitCases) {
    struct Case {
        const char* name;
        unsigned int max;
        std::vector<Weights> in;
        std::vector<Weights> out; // bones left, in order
    };
    // With equal weights the first two bones win, and 0.25 / 0.5 gives 0.5. In the second case the
    // sum is 0.6 and stays so, because nothing was removed. In the third, vertex 0 keeps 0.9,
    // rescaled to 1, bone 1 ends up empty and is dropped, and the remaining list is sorted by
    // vertex. In the last, vertex 0 keeps 0.6 from the second bone, which becomes the only one
    // left, while the lone 0.2 on vertex 1 is not touched.
    const std::vector<Case> cases = {
        {"equal weights keep bone order", 2,
         {{{0, 0.25f}}, {{0, 0.25f}}, {{0, 0.25f}}, {{0, 0.25f}}},
         {{{0, 0.5f}}, {{0, 0.5f}}}},
        {"within the limit stays unscaled", 4,
         {{{0, 0.1f}}, {{0, 0.2f}}, {{0, 0.3f}}},
         {{{0, 0.1f}}, {{0, 0.2f}}, {{0, 0.3f}}}},
        {"a changed mesh orders every bone by vertex", 1,
         {{{2, 1.f}, {0, 0.9f}, {1, 1.f}}, {{0, 0.1f}}},
         {{{0, 1.f}, {1, 1.f}, {2, 1.f}}}},
        {"zero sums are not divided", 2,
         {{{0, 0.f}}, {{0, 0.f}}, {{0, 0.f}}},
         {{{0, 0.f}}, {{0, 0.f}}}},
        {"only the over-full vertex is rescaled", 1,
         {{{0, 0.3f}}, {{0, 0.6f}, {1, 0.2f}}},
         {{{0, 1.f}, {1, 0.2f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three vertices are enough for each case, since the highest vertex id in the table is 2.
        auto mesh = makeSkinnedMesh(3, c.in);
        LimitBoneWeightsProcess step;
        step.mMaxWeights = c.max;
        step.ProcessMesh(mesh.get());
        ASSERT_EQ(mesh->mNumBones, c.out.size());
        for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
            const Weights got = WeightsOf(*mesh->mBones[b]);
            ASSERT_EQ(got.size(), c.out[b].size()) << "bone " << b;
            for (size_t w = 0; w < got.size(); ++w) {
                EXPECT_EQ(got[w].first, c.out[b][w].first);
                // Dividing by a kept sum of 0 would give NaN. The comparison below would fail on
                // it too, but this check names the cause.
                EXPECT_FALSE(std::isnan(got[w].second));
                EXPECT_NEAR(got[w].second, c.out[b][w].second, 1e-6f);
            }
        }
    }
}

TEST(LimitBoneWeightsTest, UnchangedMeshLogsNothingAndKeepsOrder) {
    ScopedTestLogger log;
    // Vertex 2 has two influences, below the default limit of 4, so the mesh must be left as it
    // is. The weights are listed out of vertex order on purpose: a rebuilt bone would come back as
    // 0, 1, 2.
    auto mesh = makeSkinnedMesh(3, {{{2, 0.5f}, {0, 1.f}, {1, 1.f}}, {{2, 0.5f}}});
    LimitBoneWeightsProcess step;
    step.ProcessMesh(mesh.get());
    EXPECT_EQ(WeightsOf(*mesh->mBones[0]), (Weights{{2, 0.5f}, {0, 1.f}, {1, 1.f}}));
    EXPECT_EQ(mesh->mNumBones, 2u);
    EXPECT_FALSE(log.record().contains("Removed"));
}

TEST(LimitBoneWeightsTest, MaximumZeroFromTheImporterRemovesEveryBone) {
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_PP_LBW_MAX_WEIGHTS, 0);
    LimitBoneWeightsProcess step;
    EXPECT_EQ(step.mMaxWeights, 4u);
    // A configured 0 is taken as it is, neither raised to 1 nor replaced by the default of 4.
    step.SetupProperties(&importer);
    EXPECT_EQ(step.mMaxWeights, 0u);

    auto mesh = makeSkinnedMesh(2, {{{0, 1.f}}, {{1, 0.5f}, {0, 0.5f}}});
    step.ProcessMesh(mesh.get());
    EXPECT_EQ(mesh->mNumBones, 0u);
    // The bone array itself outlives its last bone, so mNumBones, not a null pointer, tells that
    // the mesh has no bones.
    EXPECT_NE(mesh->mBones, nullptr);
}

TEST(LimitBoneWeightsTest, WeightsOfMissingVerticesAreNeverFollowed) {
    ScopedTestLogger log;
    // Vertex 0 is over-full; the ids 7 and 4000000000 do not exist.
    auto mesh = makeSkinnedMesh(2, {{{0, 0.5f}, {7, 1.f}}, {{0, 0.3f}, {4000000000u, 1.f}}, {{0, 0.2f}}});
    LimitBoneWeightsProcess step;
    // Vertex 0 has 0.5, 0.3 and 0.2, so a limit of 2 drops the last one and bone 2 with it. That
    // change rebuilds the mesh, which also discards the two weights with missing vertices, hence
    // the three removals in the log.
    step.mMaxWeights = 2;
    step.ProcessMesh(mesh.get());
    ASSERT_EQ(mesh->mNumBones, 2u);
    ASSERT_EQ(mesh->mBones[0]->mNumWeights, 1u);
    EXPECT_EQ(mesh->mBones[0]->mWeights[0].mVertexId, 0u);
    ASSERT_EQ(mesh->mBones[1]->mNumWeights, 1u);
    EXPECT_EQ(mesh->mBones[1]->mWeights[0].mVertexId, 0u);
    EXPECT_TRUE(log.record().contains("Removed 3 weights. Input bones: 3. Output bones: 2"));

    // A mesh where nothing is over-full keeps its weights, bad ids included.
    auto untouched = makeSkinnedMesh(1, {{{0, 1.f}, {9, 1.f}}});
    // The limit is still 2 and vertex 0 has a single weight, so no rebuild takes place and the
    // weight for vertex 9 stays.
    step.ProcessMesh(untouched.get());
    EXPECT_EQ(untouched->mBones[0]->mNumWeights, 2u);
}

TEST(LimitBoneWeightsTest, OddBoneArrays) {
    // A null bone, a bone without a weight array, a mesh without bones.
    auto mesh = makeSkinnedMesh(1, {{{0, 0.5f}}, {{0, 0.5f}}, {}});
    delete mesh->mBones[1];
    // The slot is cleared after the delete so that the mesh holds no dangling pointer, while
    // mNumBones still counts three entries.
    mesh->mBones[1] = nullptr;
    delete[] mesh->mBones[2]->mWeights;
    mesh->mBones[2]->mWeights = nullptr;
    // The count claims three weights although the array is null, so a loop that trusts the count
    // alone would read through a null pointer.
    mesh->mBones[2]->mNumWeights = 3;
    LimitBoneWeightsProcess step;
    // With a limit of 0 the one influence on vertex 0 is already too many, so the bones are
    // rebuilt and the null and arrayless entries have to vanish as well.
    step.mMaxWeights = 0;
    step.ProcessMesh(mesh.get());
    EXPECT_EQ(mesh->mNumBones, 0u);

    vxMesh bare;
    bare.mNumVertices = 3;
    step.ProcessMesh(&bare);
    // The null mesh here and the scene without meshes below have no result to check; the test
    // passes if the calls return.
    step.ProcessMesh(nullptr);
    EXPECT_EQ(bare.mBones, nullptr);

    vxScene empty;
    step.Execute(&empty);
}

TEST(LimitBoneWeightsTest, IsActive) {
    LimitBoneWeightsProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_LimitBoneWeights));
    // Other flags set next to the step's own bit must not switch it off.
    EXPECT_TRUE(step.IsActive(vxProcess_LimitBoneWeights | vxProcess_Triangulate));
    EXPECT_FALSE(step.IsActive(vxProcess_Triangulate));
}

} // namespace

// Bones from per-vertex weights: one bone per id, ascending, weights kept in order,
// booked first with the skin budget of the import.
#include "common/BonesFromWeights.h"

#include "common/InputLimits.h"
#include "common/SkinBudget.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;

TEST(BonesFromWeights, OneBonePerIdInAscendingOrder) {
    struct Case {
        const char* what;
        std::vector<VertexBoneWeight> weights;
        std::vector<uint32_t> ids;                       // of the bones, in order
        std::vector<std::vector<unsigned int>> vertices; // per bone, in order
    } cases[] = {
        {"none", {}, {}, {}},
        {"one id", {{4, 0, 1.f}, {4, 2, 0.5f}}, {4}, {{0, 2}}},
        {"ids out of order keep each id's weight order",
         {{7, 3, 0.2f}, {2, 1, 0.4f}, {7, 0, 0.8f}, {2, 5, 0.6f}, {5, 9, 1.f}},
         {2, 5, 7},
         {{1, 5}, {9}, {3, 0}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        vxMesh mesh;
        std::vector<uint32_t> ids;
        SkinBudget budget(0);
        EXPECT_TRUE(BuildBonesFromWeights(&mesh, c.weights, budget, [&](uint32_t id, vxBone& bone) {
            ids.push_back(id);
            bone.mName.Set("bone" + std::to_string(id));
        }));
        EXPECT_EQ(c.ids, ids);
        ASSERT_EQ(c.ids.size(), mesh.mNumBones);
        if (c.ids.empty()) {
            EXPECT_EQ(nullptr, mesh.mBones);
        }
        for (unsigned int b = 0; b < mesh.mNumBones; ++b) {
            const vxBone& bone = *mesh.mBones[b];
            EXPECT_EQ("bone" + std::to_string(c.ids[b]), std::string(bone.mName.data));
            ASSERT_EQ(c.vertices[b].size(), bone.mNumWeights);
            for (unsigned int w = 0; w < bone.mNumWeights; ++w) {
                EXPECT_EQ(c.vertices[b][w], bone.mWeights[w].mVertexId);
            }
        }
    }
    // The weights travel with their vertex.
    vxMesh mesh;
    std::vector<VertexBoneWeight> weights = {{1, 3, 0.25f}, {0, 3, 0.75f}};
    SkinBudget budget(0);
    BuildBonesFromWeights(&mesh, weights, budget, [](uint32_t, vxBone&) {});
    ASSERT_EQ(2u, mesh.mNumBones);
    EXPECT_FLOAT_EQ(0.75f, mesh.mBones[0]->mWeights[0].mWeight);
    EXPECT_FLOAT_EQ(0.25f, mesh.mBones[1]->mWeights[0].mWeight);
}

// Bones and weights are booked in the memory account; a booking that does not fit books nothing.
TEST(SkinBudget, BooksInTheAccountAndARefusalBooksNothing) {
    const uint64_t perBone = sizeof(vxBone);
    for (const uint64_t fileBytes : {uint64_t(0), uint64_t(1) << 20}) {
        SCOPED_TRACE(fileBytes);
        SkinBudget budget(fileBytes);
        const uint64_t room = MemoryAccount::kDefaultAllowance + fileBytes * MemoryAccount::kDefaultBytesPerInputByte;
        EXPECT_FALSE(budget.TakeBones(room / perBone + 1));
        EXPECT_TRUE(budget.TakeBones(room / perBone));
        EXPECT_FALSE(budget.TakeBones(1));
        EXPECT_TRUE(budget.TakeWeights(room % perBone / SkinBudget::kWeightBytes));
        EXPECT_FALSE(budget.TakeWeights(1));
        EXPECT_NE(std::string::npos, budget.Message().find("Bones and vertex weights would take the import past its "
                                                           "memory allowance"));
    }
    SkinBudget large(uint64_t(1) << 40);
    EXPECT_FALSE(large.TakeWeights(std::numeric_limits<uint64_t>::max(), 2)); // no wrap-around in the product
}

// A mesh the budget refuses gets no bone at all.
TEST(BonesFromWeights, RefusedBonesAreNotMade) {
    SkinBudget budget(0);
    ASSERT_TRUE(budget.TakeBones(MemoryAccount::kDefaultAllowance / sizeof(vxBone)));
    vxMesh mesh;
    std::vector<VertexBoneWeight> weights = {{0, 0, 1.f}};
    bool called = false;
    EXPECT_FALSE(BuildBonesFromWeights(&mesh, weights, budget, [&](uint32_t, vxBone&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(0u, mesh.mNumBones);
    EXPECT_EQ(nullptr, mesh.mBones);
}

} // namespace

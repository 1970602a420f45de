// Hostile BVH files: floods of tiny joints and end sites end within the import's
// memory allowance, with what fits kept.
#include "formats/bvh/BVHTestUtil.h"

#include "common/ObjectBudget.h"

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <vorlix/anim.h>

#include <gtest/gtest.h>

#include <string>

VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using namespace BVHTest;

namespace {

// Every empty joint (a dozen bytes) would make a node, an animation channel and a bone of the
// skeleton mesh, every end site a node and a bone: some kilobytes each. Those past the allowance
// are left out with one warning and the scene is marked incomplete; what is kept stays within
// it, the motion values of a joint left out are read and dropped, and the import holds no more
// than its allowance.
TEST(BVHHostile, JointsAndEndSitesPastTheObjectBudgetAreLeftOut) {
    const struct {
        const char* what;
        const char* element;
        bool joints;
        // Joints without channels leave no values to read in frames.
        unsigned int frames;
    } cases[] = {
        {"joints", "JOINT j {\n\t}", true, 0},
        {"end sites", "End Site {\n\t}", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = VorlixTest::BvhWithElements(c.element, 3000, c.frames);
        const int allowanceMB = 4;
        const uint64_t limit = allowanceMB * VorlixTest::kAllowanceMB;
        VorlixTest::ScopedTestLogger log(Logger::NORMAL_LOGGING);
        VorlixTest::MemoryMeter meter;
        const VorlixTest::MemoryImport<BVHImporter> imp(file, "bvh", vxProcess_ValidateDataStructure,
                                                        VorlixTest::AllowanceKeys(allowanceMB));
        ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                     "the joints and end sites past it are left out",
                                                     VorlixTest::SetAllowance(allowanceMB)));
        EXPECT_LT(meter.Peak(), limit);

        const vxScene& scene = *imp.scene;
        const uint64_t nodes = VorlixTest::CountNodes(scene.mRootNode);
        ASSERT_EQ(1u, scene.mNumAnimations);
        const vxAnimation& anim = *scene.mAnimations[0];
        // Every node kept booked a bone of the skeleton mesh; the nodes fill the allowance, so
        // the mesh is left out, and said once.
        EXPECT_EQ(0u, scene.mNumMeshes);
        EXPECT_EQ(1u, log.record().count("The stand-in mesh of the skeleton would take the import past"));
        const uint64_t bytes = nodes * ObjectBudget::BytesOf(ObjectBudget::Node) +
                               anim.mNumChannels * ObjectBudget::BytesOf(ObjectBudget::Channel) +
                               nodes * ObjectBudget::BytesOf(ObjectBudget::Bone);
        EXPECT_LE(bytes, limit);
        EXPECT_GT(nodes, 200u);
        {
            // The objects of a joint are booked together: the account holds those made.
            const VorlixTest::WatchedAccount account(allowanceMB);
            const Import watched(file);
            ASSERT_NE(nullptr, watched.scene) << watched.error;
            EXPECT_EQ(nodes, VorlixTest::CountNodes(watched.scene->mRootNode));
            EXPECT_EQ(ObjectBudget::kRecordFactor * bytes, account->Used());
        }

        // The root keeps its first children in order; the joint after the flood is left out.
        EXPECT_EQ(nodes - 1, scene.mRootNode->mNumChildren);
        EXPECT_STREQ("Chest", scene.mRootNode->mChildren[0]->mName.C_Str());
        EXPECT_EQ(nullptr, scene.mRootNode->FindNode("Late"));
        ASSERT_EQ(c.joints ? nodes : 2u, anim.mNumChannels);

        // The root and the chest read the values of a file without the flood.
        const Import plain(VorlixTest::BvhWithElements(c.element, 0, c.frames));
        ASSERT_NE(nullptr, plain.scene) << plain.error;
        for (unsigned int i = 0; i < 2; ++i) {
            const vxNodeAnim& got = *anim.mChannels[i];
            const vxNodeAnim& want = *plain.anim()->mChannels[i];
            ASSERT_EQ(want.mNumRotationKeys, got.mNumRotationKeys);
            for (unsigned int k = 0; k < got.mNumRotationKeys; ++k) {
                const vxQuaternion& q = want.mRotationKeys[k].mValue;
                EXPECT_TRUE(SameRotation(got.mRotationKeys[k].mValue, q.w, q.x, q.y, q.z)) << i << " " << k;
            }
        }
    }
}

} // namespace

// Hostile LightWave scenes: floods of tiny items end within the import's object
// budget, which the file's size pays for.
#include "common/ObjectBudget.h"
#include "common/ProcessHelper.h"

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/ImportHelpers.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <string>

VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;

namespace {

bool HasNodeNamed(const vxNode* root, const std::string& prefix) {
    bool found = false;
    ForEachNode(root, [&](const vxNode* n) {
        if (std::string(n->mName.C_Str()).rfind(prefix, 0) == 0) found = true;
    });
    return found;
}

// Every item line (a dozen bytes) would make a node or two, a light or camera and the reader's
// record of it: some kilobytes. The items past the object budget are left out with one warning
// and the scene is marked incomplete; those kept are the first ones and stay within the budget,
// and the import holds no more than twice its limit.
TEST(LWSHostile, ItemsPastTheObjectBudgetAreLeftOut) {
    const struct {
        const char* what;
        const char* item;
    } cases[] = {
        {"lights", "AddLight"},
        {"cameras", "AddCamera"},
        {"null objects", "AddNullObject Null"},
    };
    const size_t count = 20000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = VorlixTest::LwsWithItems(c.item, count);
        const uint64_t limit = ObjectBudget(file.size()).Limit();
        VorlixTest::ScopedTestLogger log(Logger::NORMAL_LOGGING);
        VorlixTest::MemoryMeter meter;
        const VorlixTest::FileSetImport imp({{"s.lws", file}}, "s.lws");
        ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                     "the items past it are left out"));
        EXPECT_LT(meter.Peak(), 2 * limit);

        const vxScene& scene = *imp.scene;
        const uint64_t nodes = VorlixTest::CountNodes(scene.mRootNode);
        EXPECT_LE(nodes * ObjectBudget::BytesOf(ObjectBudget::Node) +
                      uint64_t(scene.mNumLights) * ObjectBudget::BytesOf(ObjectBudget::Light) +
                      uint64_t(scene.mNumCameras) * ObjectBudget::BytesOf(ObjectBudget::Camera),
                  limit);
        // The root, and "First" with its pivot; the items kept are below the root in order.
        const unsigned int kept = scene.mRootNode->mNumChildren - 1;
        EXPECT_GT(kept, 1000u);
        EXPECT_LT(kept, count);
        EXPECT_TRUE(HasNodeNamed(scene.mRootNode, "First"));
        EXPECT_FALSE(HasNodeNamed(scene.mRootNode, "Last"));
        EXPECT_EQ(c.item == std::string("AddLight") ? kept : 0u, scene.mNumLights);
        EXPECT_EQ(c.item == std::string("AddCamera") ? kept : 0u, scene.mNumCameras);
    }
}

} // namespace

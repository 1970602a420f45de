// Hostile Collada documents: a flood of tiny elements ends within the import's
// object budget, with what fits kept.
#include "formats/collada/ColladaTestDocs.h"

#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorlix;
using namespace ColladaTest;

namespace {

// Every empty <node/> (7 bytes) would become a scene node of more than a kilobyte. The nodes past
// the budget are left out, with one warning, and the scene is marked incomplete.
TEST(ColladaHostile, EmptyNodesPastTheObjectBudgetAreLeftOut) {
    std::string nodes;
    for (int i = 0; i < 40000; ++i) nodes += "<node/>";
    const std::string doc = Doc(VisualScene(nodes));
    VorlixTest::ScopedTestLogger log;
    const Import imp(doc);
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(), "the nodes past it are left out"));

    const ObjectBudget budget(doc.size());
    const uint64_t nodeBytes = VorlixTest::CountNodes(imp.scene->mRootNode) * ObjectBudget::BytesOf(ObjectBudget::Node);
    EXPECT_LE(nodeBytes, budget.Limit());
    EXPECT_GT(nodeBytes, budget.Limit() - 2 * ObjectBudget::BytesOf(ObjectBudget::Node)); // all that fits is kept
}

} // namespace

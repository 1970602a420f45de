// Hostile X files: a flood of tiny frames ends within the import's object
// budget, which the file's own size pays for, compressed or not.
#include "XFileTestUtil.h"

#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorlix;
using namespace XTest;

namespace {

// Every empty frame (7 bytes of text; compressed, a few bits) would become a scene node of more
// than a kilobyte. Frames past the budget are left out with one warning, the scene is marked
// incomplete, and the nodes kept stay within the budget of the file as stored.
TEST(XFileHostile, EmptyFramesPastTheObjectBudgetAreLeftOut) {
    std::string frames;
    for (int i = 0; i < 40000; ++i) frames += "Frame{}";
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"text", Text(frames)},
        {"compressed text", Compressed("tzip", frames)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger log;
        const Import imp(c.file);
        ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                     "the frames past it are left out"));

        const ObjectBudget budget(c.file.size());
        const uint64_t node = ObjectBudget::BytesOf(ObjectBudget::Node);
        // The frames kept and the root that holds them.
        const uint64_t nodes = VorlixTest::CountNodes(imp.scene->mRootNode);
        EXPECT_LE((nodes - 1) * node, budget.Limit());
        EXPECT_GT((nodes - 1) * node, budget.Limit() - node);
    }
}

} // namespace

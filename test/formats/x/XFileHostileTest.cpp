// Hostile X files: a flood of tiny frames ends within the import's memory
// allowance, compressed or not.
#include "XFileTestUtil.h"

#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorlix;
using namespace XTest;

namespace {

// Every empty frame (7 bytes of text; compressed, a few bits) becomes a scene node of more than
// a kilobyte. Under the default allowance the 40000 of them fit; past an allowance the caller
// lowers, the frames past it are left out with one warning naming it, the scene is marked
// incomplete, and the nodes kept stay within the allowance, of which they take nearly all.
TEST(XFileHostile, EmptyFramesPastTheObjectBudgetAreLeftOut) {
    const int count = 40000;
    std::string frames;
    for (int i = 0; i < count; ++i) frames += "Frame{}";
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"text", Text(frames)},
        {"compressed text", Compressed("tzip", frames)},
    };
    const int mb = 16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Import whole(c.file);
        ASSERT_NE(nullptr, whole.scene) << whole.error;
        EXPECT_EQ(uint64_t(count) + 1, VorlixTest::CountNodes(whole.scene->mRootNode));

        VorlixTest::ScopedTestLogger log;
        const VorlixTest::MemoryImport<XFileImporter> imp(c.file, "x", vxProcess_ValidateDataStructure,
                                                          VorlixTest::AllowanceKeys(mb));
        ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                     "the frames past it are left out", VorlixTest::SetAllowance(mb)));

        const uint64_t limit = mb * VorlixTest::kAllowanceMB;
        const uint64_t node = ObjectBudget::kRecordFactor * ObjectBudget::BytesOf(ObjectBudget::Node);
        // The frames kept and the root that holds them; the rest of the allowance holds at most
        // the unpacked text.
        const uint64_t nodes = VorlixTest::CountNodes(imp.scene->mRootNode);
        EXPECT_LE((nodes - 1) * node, limit);
        EXPECT_GT((nodes - 1) * node, limit - node - frames.size());
    }
}

} // namespace

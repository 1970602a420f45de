// Hostile LightWave objects: a flood of tiny surfaces ends within the import's
// object budget, which the file's size pays for.
#include "formats/lwo/LWOTestHelpers.h"

#include "common/ObjectBudget.h"

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>

VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using LwoTest::ImportLWO;
using VorlixTest::MaterialName;

namespace {

// Every surface of a name and nothing else (a dozen bytes) would make a material of some
// kilobytes. Past the object budget the surfaces that meshes use share one default material,
// the last, with one warning; the others make none. The materials kept are the first ones and
// stay within the budget, and the import holds no more than twice its limit.
TEST(LWOHostile, SurfacesPastTheObjectBudgetShareADefaultMaterial) {
    const int count = 8000;
    const std::string file = VorlixTest::LwoWithSurfaces(count);
    const uint64_t limit = ObjectBudget(file.size()).Limit();

    VorlixTest::ScopedTestLogger log(Logger::NORMAL_LOGGING);
    VorlixTest::MemoryMeter meter;
    const ImportLWO imp(file);
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "the meshes of further surfaces share a default material"));
    EXPECT_LT(meter.Peak(), 2 * limit);

    const vxScene& scene = *imp.scene;
    ASSERT_GT(scene.mNumMaterials, 1000u);
    ASSERT_LT(scene.mNumMaterials, unsigned(count));
    uint64_t bytes = 0;
    for (unsigned int i = 0; i + 1 < scene.mNumMaterials; ++i) {
        EXPECT_EQ(i ? "S" + std::to_string(i - 1) : "First", MaterialName(scene.mMaterials[i]));
        bytes += ObjectBudget::BytesOf(*scene.mMaterials[i]);
    }
    EXPECT_LE(bytes, limit);
    const unsigned int fallback = scene.mNumMaterials - 1;
    EXPECT_EQ("LWODefaultSurface", MaterialName(scene.mMaterials[fallback]));

    // Both triangles keep their meshes.
    ASSERT_EQ(2u, scene.mNumMeshes);
    EXPECT_EQ(0u, scene.mMeshes[0]->mMaterialIndex);
    EXPECT_EQ(fallback, scene.mMeshes[1]->mMaterialIndex);
}

} // namespace

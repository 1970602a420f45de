// Hostile LightWave objects: a flood of tiny surfaces and vertex maps without
// values end within the import's memory allowance.
#include "formats/lwo/LWOTestHelpers.h"

#include "common/ObjectBudget.h"

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>

VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using LwoTest::ImportLWO;
using VorlixTest::MaterialName;

namespace {

// Every surface of a name and nothing else (a dozen bytes) makes a material of some kilobytes.
// Under the default allowance the 8000 of them stay within it; past an allowance the caller
// lowers, the surfaces that meshes use share one default material, the last, with one warning
// naming the allowance; the others make none. The materials kept are the first ones and stay
// within the allowance, and so does the import.
TEST(LWOHostile, SurfacesPastTheObjectBudgetShareADefaultMaterial) {
    const int count = 8000;
    const std::string file = VorlixTest::LwoWithSurfaces(count);
    {
        VorlixTest::MemoryMeter meter;
        const ImportLWO whole(file);
        ASSERT_NE(nullptr, whole.scene) << whole.error;
        EXPECT_EQ(unsigned(count + 2), whole.scene->mNumMaterials);
        EXPECT_FALSE(whole.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        EXPECT_LT(meter.Peak(), MemoryAccount::kDefaultAllowance);
    }

    const int mb = 16;
    const uint64_t limit = mb * VorlixTest::kAllowanceMB;
    VorlixTest::ScopedTestLogger log(Logger::NORMAL_LOGGING);
    VorlixTest::MemoryMeter meter;
    const VorlixTest::MemoryImport<LWOImporter> imp(file, "lwo", vxProcess_ValidateDataStructure,
                                                    VorlixTest::AllowanceKeys(mb));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "the meshes of further surfaces share a default material",
                                                 VorlixTest::SetAllowance(mb)));
    EXPECT_LT(meter.Peak(), limit);

    const vxScene& scene = *imp.scene;
    ASSERT_GT(scene.mNumMaterials, 100u);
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

// An object of 5000 points with `maps` colour maps that hold `values` values each.
std::string ColourMaps(int maps, int values) {
    using namespace VorlixTest::Iff;
    std::vector<vxVector3D> points;
    for (int i = 0; i < 5000; ++i) points.emplace_back(float(i % 71), float(i / 71), 0.f);
    std::string c = Tags({"S"}) + Layer(0, "L") + Points(points) + Polygons({{0, 1, 72}}) +
                    PolygonTags("SURF", {{0, 0}}) + Surface("S", "");
    std::vector<std::pair<uint32_t, std::vector<float>>> entries;
    for (int v = 0; v < values; ++v) entries.push_back({uint32_t(v), {1.f, 0.5f, 0.25f, 1.f}});
    for (int m = 0; m < maps; ++m) c += VertexMap("RGBA", 4, "C" + std::to_string(m), entries);
    return Form("LWO2", c);
}

// A vertex map takes room for every point once a value arrives, and books it: thousands of
// maps without a value cost nothing (once they took four floats a point each, hundreds of MB
// from 126 kB), while as many maps of one value each are refused with the allowance's message.
TEST(LWOHostile, VertexMapsTakeRoomOnlyForValuesThatArrive) {
    const int mb = 16;
    const struct {
        const char* what;
        int maps, values;
        bool refused;
    } cases[] = {
        {"2000 maps without values", 2000, 0, false},
        {"a map of every point", 1, 5000, false},
        {"2000 maps of one value", 2000, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = ColourMaps(c.maps, c.values);
        VorlixTest::MemoryMeter meter;
        {
            const VorlixTest::MemoryImport<LWOImporter> imp(file, "lwo", vxProcess_ValidateDataStructure,
                                                            VorlixTest::AllowanceKeys(mb));
            if (c.refused) {
                EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, "Vertex maps",
                                                              VorlixTest::SetAllowance(mb)));
            } else {
                ASSERT_NE(nullptr, imp.scene) << imp.error;
                ASSERT_EQ(1u, imp.scene->mNumMeshes);
                // Only a map with values at the triangle's corners becomes a colour set.
                EXPECT_EQ(c.values > 0, imp.scene->mMeshes[0]->mColors[0] != nullptr);
            }
        }
        EXPECT_LT(meter.Peak(), mb * VorlixTest::kAllowanceMB);
    }
}

} // namespace

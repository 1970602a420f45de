// What NFF files may make an import hold: the tessellation the reader chooses follows the
// memory allowance (and a caller's rate of generated corners), and floods of shapes and
// surfaces are cut where their meshes, materials and nodes would pass the allowance.
#include "formats/nff/NFFTestUtil.h"

#include "common/GeometryBudget.h"
#include "common/MemoryAccount.h"
#include "support/FailAllocation.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <vorlix/config.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using namespace NFFTest;

namespace {

typedef VorlixTest::MemoryImport<NFFImporter> Import;

constexpr uint64_t kMB = uint64_t(1) << 20;
constexpr const char* kLowered = "NFF: Spheres and cones are tessellated at level ";

// Faces of a sphere of a tessellation level.
unsigned int SphereFaces(unsigned int level) {
    return 20u << (2 * level);
}

// Every mesh of the scene a sphere of the level.
::testing::AssertionResult AllSpheresAt(const vxScene* scene, unsigned int spheres, unsigned int level) {
    if (!scene) return ::testing::AssertionFailure() << "no scene";
    if (scene->mNumMeshes != spheres) return ::testing::AssertionFailure() << scene->mNumMeshes << " meshes";
    for (unsigned int i = 0; i < spheres; ++i) {
        if (scene->mMeshes[i]->mNumFaces != SphereFaces(level)) {
            return ::testing::AssertionFailure() << "sphere " << i << " has " << scene->mMeshes[i]->mNumFaces
                                                 << " faces, not " << SphereFaces(level);
        }
    }
    return ::testing::AssertionSuccess();
}

// The reader's warning of a lowered level, for failure messages.
std::string LoweredWarning(const VorlixTest::LogRecord& log) {
    for (const std::string& line : log.lines) {
        if (line.find(kLowered) != std::string::npos) return line;
    }
    return "(none)";
}

std::string Spheres(unsigned int count, const char* tess = nullptr) {
    std::string text = tess ? std::string("tess ") + tess + "\n" : std::string();
    for (unsigned int i = 0; i < count; ++i) text += "s\n";
    return text;
}

// The classic sphereflake: a sphere carrying nine of a third its radius on its surface, six
// around its equator and three above, and each of those again, depth times; with the
// viewpoint, lights, surfaces and ground polygon of the classic scene file.
void AddFlake(std::string& text, double x, double y, double z, double r, int depth) {
    char line[96];
    std::snprintf(line, sizeof line, "s %.6f %.6f %.6f %.6f\n", x, y, z, r);
    text += line;
    if (depth == 0) return;
    const double child = r / 3., distance = r + child;
    for (int i = 0; i < 9; ++i) {
        const bool above = i >= 6;
        const double azimuth = (above ? i * 2. + 1. : i) * 3.14159265358979 / 3.;
        const double elevation = above ? 0.9553 : 0.;
        AddFlake(text, x + distance * std::cos(elevation) * std::cos(azimuth),
                 y + distance * std::cos(elevation) * std::sin(azimuth), z + distance * std::sin(elevation), child,
                 depth - 1);
    }
}

std::string Sphereflake(int depth) {
    std::string text = "v\nfrom 2.1 1.3 1.7\nat 0 0 0\nup 0 0 1\nangle 45\nhither 1\nresolution 512 512\n"
                       "b 0.078 0.361 0.753\nl 4 3 2\nl 1 -4 4\nl -3 1 5\n"
                       "f 1 0.9 0.7 0.5 0.5 0 0 1\np 4\n12 12 -0.5\n-12 12 -0.5\n-12 -12 -0.5\n12 -12 -0.5\n"
                       "f 1 0.75 0.33 0.8 0 100000 0 1\n";
    AddFlake(text, 0., 0., 0., 0.5, depth);
    return text;
}

// The classic scene of 820 spheres (32 kB) asks for 12.6 million corners at the default
// tessellation; under the default allowance every sphere is kept, one level lower, and the
// import stays within the allowance.
TEST(NFFMemoryTest, SphereflakeImportsWholeUnderTheDefaultAllowance) {
    const std::string file = Sphereflake(3);
    ASSERT_NEAR(32000., double(file.size()), 2000.);
    MemoryAccount account;
    account.AddInput(file.size());

    VorlixTest::ScopedTestLogger log;
    VorlixTest::MemoryMeter meter;
    const Import imp(file, "nff", 0);
    ASSERT_TRUE(imp.scene) << imp.error;
    EXPECT_LE(meter.Peak(), account.Limit());
    EXPECT_FALSE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    // The ground polygon, then the spheres.
    ASSERT_EQ(821u, imp.scene->mNumMeshes);
    for (unsigned int i = 1; i < imp.scene->mNumMeshes; ++i) {
        ASSERT_EQ(SphereFaces(3), imp.scene->mMeshes[i]->mNumFaces) << i;
    }
    EXPECT_EQ(1u, log.record().count(kLowered));
    EXPECT_TRUE(log.record().contains(std::string(kLowered) + "3 instead of 4 to fit the import's memory allowance of " +
                                      std::to_string((account.Limit() + kMB / 2) / kMB) + " MB"));
}

// The level the file asks for is the finest; a lower allowance lowers it, every sphere kept,
// with one warning that names the level and the property. Without a limit it stays.
TEST(NFFMemoryTest, TessellationFollowsTheAllowance) {
    const std::string file = Spheres(20, "5"); // 1.2 million corners
    const struct {
        int limitMB; // -2: not set
        unsigned int level;
    } cases[] = {{-2, 5}, {0, 5}, {48, 4}, {12, 3}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limitMB);
        VorlixTest::IntegerKeys keys;
        if (c.limitMB != -2) keys[VX_CONFIG_IMPORT_MEMORY_LIMIT_MB] = c.limitMB;
        VorlixTest::ScopedTestLogger log;
        VorlixTest::MemoryMeter meter;
        const Import imp(file, "nff", 0, keys);
        EXPECT_TRUE(AllSpheresAt(imp.scene, 20, c.level)) << imp.error;
        if (c.limitMB > 0) {
            EXPECT_LE(meter.Peak(), uint64_t(c.limitMB) * kMB);
        }
        if (c.level == 5) {
            EXPECT_FALSE(log.record().contains(kLowered));
            continue;
        }
        EXPECT_EQ(1u, log.record().count(kLowered));
        EXPECT_TRUE(log.record().contains(std::string(kLowered) + std::to_string(c.level) +
                                          " instead of 5 to fit the import's memory allowance of " +
                                          std::to_string(c.limitMB) + " MB (IMPORT_MEMORY_LIMIT_MB = " +
                                          std::to_string(c.limitMB) + "); raise it with the importer property "
                                          "IMPORT_MEMORY_LIMIT_MB (0: no limit)"));
    }
}

// Shapes of several levels share one cap: those below it keep theirs, cones keep a surface.
TEST(NFFMemoryTest, OneCapForShapesOfEveryLevel) {
    const std::string file = "tess 1\ns\nc\n0 0 0 1\n0 1 0 1\ntess 6\ns\nc\n0 0 0 1\n0 1 0 1\ntess 3\ns\n";
    const struct {
        int limitMB;
        unsigned int sphere1, cone1, sphere6, cone6, sphere3;
    } cases[] = {
        {0, 1, 1, 6, 6, 3},
        {2, 1, 1, 4, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limitMB);
        const Import imp(file, "nff", 0, {{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.limitMB}});
        ASSERT_TRUE(imp.scene) << imp.error;
        ASSERT_EQ(5u, imp.scene->mNumMeshes);
        EXPECT_EQ(SphereFaces(c.sphere1), imp.mesh(0)->mNumFaces);
        EXPECT_EQ(4u << (2 * c.cone1), imp.mesh(1)->mNumFaces);
        EXPECT_EQ(SphereFaces(c.sphere6), imp.mesh(2)->mNumFaces);
        EXPECT_EQ(4u << (2 * c.cone6), imp.mesh(3)->mNumFaces);
        EXPECT_EQ(SphereFaces(c.sphere3), imp.mesh(4)->mNumFaces);
    }
    // Below level 1 a cone would vanish.
    const Import tiny("tess 7\nc\n0 0 0 1\n0 1 0 1\n" + Spheres(40), "nff", 0, {{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 1}});
    ASSERT_TRUE(tiny.scene) << tiny.error;
    ASSERT_EQ(41u, tiny.scene->mNumMeshes);
    EXPECT_EQ(16u, tiny.mesh(0)->mNumFaces);
}

// A caller's rate of generated corners lowers the level the same way; the warning names it.
// Rate 0 forbids generated geometry: no level is low enough.
TEST(NFFImporterTest, GeneratedGeometryIsBoundedByTheFileSize) {
    std::string spheres; // shapes as real files write them: 150 default spheres, 6 kB
    for (int i = 0; i < 150; ++i) spheres += "s " + std::to_string(i * 0.272166) + " 0.272166 0.544331 0.0833333\n";
    const std::string tiny = Spheres(64, "7"); // 135 bytes asking for 63 million corners
    ASSERT_EQ(135u, tiny.size());
    const std::string six = Spheres(9, "6"); // 25 bytes, 9 spheres of 245760 corners

    const struct {
        const char* what;
        const std::string& text;
        int rate; // -2: property not set
        unsigned int spheres, level, wanted; // level 99: refused
    } cases[] = {
        {"tiny file, default rate", tiny, -2, 64, 4, 7},
        {"real spheres, default rate", spheres, -2, 150, 4, 4},
        {"real spheres, no generated geometry", spheres, 0, 150, 99, 4},
        {"real spheres, low rate", spheres, 64, 150, 2, 4},
        {"fine spheres, default rate", six, -2, 9, 5, 6},
        {"fine spheres, higher rate", six, 8192, 9, 6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::IntegerKeys keys;
        if (c.rate != -2) keys[VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE] = c.rate;
        VorlixTest::ScopedTestLogger log;
        const Import imp(c.text, "nff", 0, keys);
        if (c.level == 99) {
            EXPECT_FALSE(imp.scene);
            EXPECT_NE(std::string::npos, imp.error.find("NFF: The file would generate more than 0 corners, the limit "
                                                        "IMPORT_MAX_GENERATED_CORNERS_PER_BYTE sets"))
                << imp.error;
            continue;
        }
        EXPECT_TRUE(AllSpheresAt(imp.scene, c.spheres, c.level)) << imp.error;
        if (c.level == c.wanted) {
            EXPECT_FALSE(log.record().contains(kLowered)) << LoweredWarning(log.record());
            continue;
        }
        const uint64_t rate = c.rate == -2 ? GeometryBudget::kDefaultCornersPerByte : uint64_t(c.rate);
        EXPECT_EQ(1u, log.record().count(kLowered));
        EXPECT_TRUE(log.record().contains(
            std::string(kLowered) + std::to_string(c.level) + " instead of " + std::to_string(c.wanted) + " to fit " +
            std::to_string(rate * (c.text.size() + GeometryBudget::kAllowanceBytes)) +
            " corners, the limit IMPORT_MAX_GENERATED_CORNERS_PER_BYTE sets for " + std::to_string(c.text.size()) +
            " bytes of input"))
            << LoweredWarning(log.record());
    }
}

// 140 spheres asking for 983040 corners each: whatever the rate, every sphere is kept at the
// level the rate or the memory allowance leaves, and the import stays within the allowance.
TEST(NFFImporterTest, GeneratedGeometryIsBounded) {
    const std::string text = Spheres(140, "7");
    MemoryAccount account;
    account.AddInput(text.size());
    for (int rate : {-2, 8192}) {
        SCOPED_TRACE(rate);
        VorlixTest::IntegerKeys keys;
        if (rate != -2) keys[VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE] = rate;
        VorlixTest::ScopedTestLogger log;
        VorlixTest::MemoryMeter meter;
        const Import imp(text, "nff", 0, keys);
        EXPECT_TRUE(AllSpheresAt(imp.scene, 140, 4)) << imp.error;
        EXPECT_LE(meter.Peak(), account.Limit());
        EXPECT_EQ(1u, log.record().count(kLowered));
        const std::string rateLimit = std::to_string(1024 * (text.size() + 2048)) + " corners, the limit";
        EXPECT_TRUE(log.record().contains("4 instead of 7 to fit " +
                                          (rate == -2 ? rateLimit : std::string("the import's memory allowance"))))
            << LoweredWarning(log.record());
    }
}

// Every shape and surface makes a mesh with a material, shapes and Sense8 objects a node as
// well. Past the allowance the rest is left out: the scene is marked incomplete, with one
// warning; a higher allowance keeps them all.
TEST(NFFMemoryTest, FloodsOfShapesAndSurfacesAreCutAtTheAllowance) {
    std::string tets, polygons, objects = "nff\nversion 3.0\n";
    for (int i = 0; i < 2000; ++i) {
        tets += "tet\n";
        polygons += "f " + std::to_string(i / 2000.) + " 1 1 1 0 0 0 1\np 3\n0 0 0\n1 0 0\n0 1 0\n";
        objects += "o" + std::to_string(i) + "\n3\n0 0 0\n1 0 0\n0 1 0\n1\n3 0 1 2 0x00ff00\n";
    }
    const struct {
        const char* what;
        const std::string& text;
    } cases[] = {{"tetrahedra", tets}, {"polygons of distinct surfaces", polygons}, {"Sense8 objects", objects}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            VorlixTest::ScopedTestLogger log;
            const Import imp(c.text, "nff", 0, {{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 2}});
            ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(
                imp.scene, imp.error, log.record(),
                "NFF: Nodes, meshes and materials would take the import past its memory allowance of 2 MB "
                "(IMPORT_MEMORY_LIMIT_MB = 2); raise it with the importer property IMPORT_MEMORY_LIMIT_MB (0: no "
                "limit); the shapes and polygons of further surfaces are left out"));
            EXPECT_GT(imp.scene->mNumMeshes, 20u);
            EXPECT_LT(imp.scene->mNumMeshes, 2000u);
            EXPECT_LE(VorlixTest::SceneObjectBytes(*imp.scene), 2 * kMB);
        }
        const Import whole(c.text, "nff", 0, {{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 128}});
        ASSERT_TRUE(whole.scene) << whole.error;
        EXPECT_EQ(2000u, whole.scene->mNumMeshes);
        EXPECT_FALSE(whole.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    }
}

// 250,000 tetrahedra in 1 MB would make 2.7 GB of meshes, materials and nodes; the default
// allowance keeps what fits.
TEST(NFFMemoryTest, TetrahedronFloodStaysWithinTheDefaultAllowance) {
    std::string file;
    for (int i = 0; i < 250000; ++i) file += "tet\n";
    MemoryAccount account;
    account.AddInput(file.size());
    VorlixTest::ScopedTestLogger log;
    VorlixTest::MemoryMeter meter;
    const Import imp(file, "nff", 0);
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "the shapes and polygons of further surfaces are left out"));
    EXPECT_LE(meter.Peak(), account.Limit());
    EXPECT_GT(imp.scene->mNumMeshes, 5000u);
    // Tetrahedra have no tessellation to lower.
    EXPECT_FALSE(log.record().contains(kLowered));
}

} // namespace

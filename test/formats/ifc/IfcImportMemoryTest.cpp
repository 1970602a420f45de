// IFC imports within the import's memory allowance: the geometry the reader
// generates (swept disks along long curves, the meshes of many products) and the
// nodes of the spatial structure are booked before they are made; past the
// allowance the import fails, or leaves the products out, with its message.
#include "IfcImportFixture.h"

#include "support/FailAllocation.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Vorlix;
using IfcTest::BuildingAndStorey;
using IfcTest::Project;
using IfcTest::Site;
using IfcTest::StepFile;

constexpr size_t kMB = size_t(1) << 20;
constexpr int kPolylinePoints = 200;

// A storey holding `bars` reinforcing bars, each a swept disk of its own along one composite
// curve, which runs `reuses` times along one polyline of kPolylinePoints points (a bent bar).
std::string Rebars(int bars, int reuses) {
    std::string text = Project() + Site() + BuildingAndStorey(), points, segments, related;
    for (int i = 0; i < kPolylinePoints; ++i) {
        const std::string id = std::to_string(1000 + i);
        text += "#" + id + "=IFCCARTESIANPOINT((" + std::to_string(0.05 * i) + "," + std::to_string(0.01 * (i % 7)) +
                ",0.));\n";
        points += (i ? ",#" : "#") + id;
    }
    for (int k = 0; k < reuses; ++k) segments += k ? ",#606" : "#606";
    text += "#607=IFCPOLYLINE((" + points + "));\n"
            "#606=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#607);\n"
            "#605=IFCCOMPOSITECURVE((" + segments + "),.F.);\n"
            "#601=IFCLOCALPLACEMENT(#35,#11);\n";
    const std::string end = std::to_string(reuses * (kPolylinePoints - 1)) + ".";
    for (int b = 0; b < bars; ++b) {
        const std::string bar = std::to_string(2000 + 4 * b), shape = std::to_string(2001 + 4 * b),
                          body = std::to_string(2002 + 4 * b), disk = std::to_string(2003 + 4 * b);
        text += "#" + bar + "=IFCREINFORCINGBAR('0bar" + bar + "',#2,'Bar',$,$,#601,#" + shape +
                ",$,'B500B',0.012,0.000113,$,.MAIN.,.TEXTURED.);\n"
                "#" + shape + "=IFCPRODUCTDEFINITIONSHAPE($,$,(#" + body + "));\n"
                "#" + body + "=IFCSHAPEREPRESENTATION(#10,'Body','AdvancedSweptSolid',(#" + disk + "));\n"
                "#" + disk + "=IFCSWEPTDISKSOLID(#605,0.006,$,0.," + end + ");\n";
        related += (b ? ",#" : "#") + bar;
    }
    text += "#44=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(" + related + "),#34);\n";
    return StepFile(text);
}

// A swept disk makes a ring of sixteen points and sixteen quads for every sample of its curve,
// and the mesh of every product stays: both are booked before they are made. A bar of a few
// bends imports under a small allowance; a curve that runs along its polyline hundreds of times
// (a few kB that once made hundreds of MB), or many bars, are refused with its message, and the
// import stays within it.
TEST(IfcImportMemory, SweptDisksAndTheirMeshesAreBookedBeforeTheyAreMade) {
    const int mb = 16;
    const struct {
        const char* what;
        int bars, reuses;
        const char* exceeds; // null: imports
    } cases[] = {
        {"a bar along its polyline twice", 1, 2, nullptr},
        {"a bar along its polyline 300 times", 1, 300, "The rings and faces of a swept disk"},
        {"300 bars along it once", 300, 1, "Meshes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Rebars(c.bars, c.reuses);
        ASSERT_LT(file.size(), 128 * 1024u);
        VorlixTest::MemoryMeter meter;
        {
            const VorlixTest::MemoryImport<IFCImporter> imp(file, "ifc", vxProcess_ValidateDataStructure,
                                                            VorlixTest::AllowanceKeys(mb));
            if (!c.exceeds) {
                ASSERT_NE(nullptr, imp.scene) << imp.error;
                ASSERT_EQ(1u, imp.scene->mNumMeshes);
                EXPECT_EQ(16u * (2 * (kPolylinePoints - 1) - 1), imp.scene->mMeshes[0]->mNumFaces);
            } else {
                EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, c.exceeds,
                                                              VorlixTest::SetAllowance(mb)));
            }
        }
        EXPECT_LT(meter.Peak(), mb * kMB);
    }
}

// Each product makes a node of about a kilobyte. Past the allowance the products are left out,
// the scene is marked incomplete, and one warning names the allowance.
TEST(IfcImportMemory, ProductsPastTheAllowanceAreLeftOut) {
    std::string text = Project() + Site() + BuildingAndStorey(), related;
    const int walls = 1000;
    for (int i = 0; i < walls; ++i) {
        const std::string id = std::to_string(1000 + i);
        text += "#" + id + "=IFCWALL('0w" + id + "',#2,'Wall',$,$,$,$,$);\n";
        related += (i ? ",#" : "#") + id;
    }
    text += "#44=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(" + related + "),#34);\n";
    const std::string file = StepFile(text);

    const IfcTest::Import whole(file, 0);
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    const vxNode* storey = IfcTest::FindNode(whole.scene->mRootNode, "IfcBuildingStorey_Ground_0storey");
    ASSERT_NE(nullptr, storey);
    EXPECT_EQ(unsigned(walls), storey->mNumChildren);

    VorlixTest::ScopedTestLogger log;
    const VorlixTest::MemoryImport<IFCImporter> cut(file, "ifc", 0, VorlixTest::AllowanceKeys(1));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(cut.scene, cut.error, log.record(), "the products past it are left out",
                                                 VorlixTest::SetAllowance(1)));
    const vxNode* kept = IfcTest::FindNode(cut.scene->mRootNode, "IfcBuildingStorey_Ground_0storey");
    ASSERT_NE(nullptr, kept);
    EXPECT_GT(kept->mNumChildren, 0u);
    EXPECT_LT(kept->mNumChildren, unsigned(walls));
}

} // namespace

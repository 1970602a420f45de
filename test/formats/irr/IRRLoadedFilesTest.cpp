// Irrlicht scenes whose nodes name one mesh file many times: every node after the first gets a
// copy of the file's node tree (and of its animations, for an animated mesh), booked in the
// import's memory allowance before one is made.
#include "formats/irr/IrrTestFiles.h"

#include <vorlix/config.h>
#include <vorlix/scene.h>

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/ImportHelpers.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace IrrTest;

namespace {

std::string NodesNaming(const char* type, const std::string& file, size_t count) {
    std::string nodes;
    for (size_t i = 0; i < count; ++i) {
        nodes += SceneNode(type, Prop("string", "Name", "n" + std::to_string(i)) + Prop("string", "Mesh", file));
    }
    return SceneFile(nodes);
}

// Past a lowered allowance the import fails with the message and holds no more than the
// allowance; a raised one imports the same files with a copy under every node.
TEST(IRRLoadedFiles, CopiesOfAFileNamedByManyNodesAreBooked) {
    const struct {
        const char* what;
        const char* type;
        std::string name, file;
        size_t nodes;
        uint64_t nodesPerCopy;  // the tree of the file, with the scene node it hangs under
        unsigned int animations;
    } kinds[] = {
        {"mesh nodes naming an object of 100 objects", "mesh", "m.obj", VorlixTest::ObjWithObjects(100), 100, 102, 0},
        {"animated mesh nodes naming a motion of 3000 frames", "animatedMesh", "m.bvh",
         VorlixTest::BvhWithElements("", 0, 3000), 20, 4, 20},
    };
    const struct {
        int mb;
        bool fits;
    } allowances[] = {{4, false}, {64, true}};
    for (const auto& k : kinds) {
        for (const auto& a : allowances) {
            SCOPED_TRACE(std::string(k.what) + " within " + std::to_string(a.mb) + " MB");
            const std::map<std::string, std::string> files = {{"s.irr", NodesNaming(k.type, k.name, k.nodes)},
                                                              {k.name, k.file}};
            VorlixTest::MemoryMeter meter;
            const VorlixTest::FileSetImport imp(files, "s.irr", VorlixTest::AllowanceKeys(a.mb));
            if (!a.fits) {
                EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error,
                                                              "Copies of scenes attached more than once",
                                                              VorlixTest::SetAllowance(a.mb)));
                EXPECT_LE(meter.Peak(), uint64_t(a.mb) << 20);
                continue;
            }
            ASSERT_NE(nullptr, imp.scene) << imp.error;
            EXPECT_EQ(k.nodes, imp.scene->mRootNode->mNumChildren);
            EXPECT_EQ(1 + k.nodes * k.nodesPerCopy, VorlixTest::CountNodes(imp.scene->mRootNode));
            EXPECT_EQ(k.animations, imp.scene->mNumAnimations);
        }
    }
}

// A mesh file that the allowance cuts (its materials past it left out, the file marked
// incomplete) marks the scene that names it incomplete too.
TEST(IRRLoadedFiles, AFileCutByTheAllowanceMarksTheScene) {
    std::string mtl;
    for (int i = 0; i < 3000; ++i) mtl += "newmtl m" + std::to_string(i) + "\nmap_Kd a\nmap_Ks a\nmap_Ka a\n";
    const std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m0\nf 1 2 3\n";
    VorlixTest::ScopedTestLogger log(Vorlix::Logger::NORMAL_LOGGING);
    const VorlixTest::FileSetImport imp({{"s.irr", NodesNaming("mesh", "m.obj", 1)}, {"m.obj", obj}, {"m.mtl", mtl}}, "s.irr",
                                        VorlixTest::AllowanceKeys(2));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "the materials and textures past it are left out",
                                                 VorlixTest::SetAllowance(2)));
    EXPECT_GT(imp.scene->mNumMaterials, 10u);
}

} // namespace

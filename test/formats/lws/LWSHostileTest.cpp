// Hostile LightWave scenes: floods of tiny items end within the import's object
// budget, which the file's size pays for.
#include "common/InputLimits.h"
#include "common/MemoryAccount.h"
#include "common/ObjectBudget.h"
#include "common/ProcessHelper.h"

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/ImportHelpers.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <vorlix/config.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;

namespace {

// What a refused copy of a loaded file says would pass the allowance.
const char* const kCopies = "Copies of scenes attached more than once";

bool HasNodeNamed(const vxNode* root, const std::string& prefix) {
    bool found = false;
    ForEachNode(root, [&](const vxNode* n) {
        if (std::string(n->mName.C_Str()).rfind(prefix, 0) == 0) found = true;
    });
    return found;
}

// Every item line (a dozen bytes) would make a node or two, a light or camera and the reader's
// record of it: some kilobytes. The items past the memory allowance (the default one, or one set
// lower) are left out with one warning that names it, and the scene is marked incomplete; those
// kept are the first ones and stay within the allowance, and so does the import.
TEST(LWSHostile, ItemsPastTheObjectBudgetAreLeftOut) {
    const struct {
        const char* what;
        const char* item;
    } kinds[] = {
        {"lights", "AddLight"},
        {"cameras", "AddCamera"},
        {"null objects", "AddNullObject Null"},
    };
    const struct {
        int mb;  // -1: the default allowance
        size_t count;
        unsigned int least;  // items kept at least
    } allowances[] = {{-1, 40000, 10000}, {8, 20000, 200}};
    for (const auto& k : kinds) {
        for (const auto& a : allowances) {
            SCOPED_TRACE(std::string(k.what) + " within " + std::to_string(a.mb) + " MB");
            const std::string file = VorlixTest::LwsWithItems(k.item, a.count);
            const uint64_t limit = a.mb < 0 ? ObjectBudget(file.size()).Limit() : uint64_t(a.mb) << 20;
            VorlixTest::ScopedTestLogger log(Logger::NORMAL_LOGGING);
            VorlixTest::MemoryMeter meter;
            const VorlixTest::FileSetImport imp({{"s.lws", file}}, "s.lws",
                                                VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, a.mb}}));
            const std::string allowance =
                a.mb < 0 ? VorlixTest::DefaultAllowance(file.size()) : VorlixTest::SetAllowance(a.mb);
            ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                         "the items past it are left out", allowance));
            EXPECT_LE(meter.Peak(), limit);

            const vxScene& scene = *imp.scene;
            const uint64_t nodes = VorlixTest::CountNodes(scene.mRootNode);
            EXPECT_LE(nodes * ObjectBudget::BytesOf(ObjectBudget::Node) +
                          uint64_t(scene.mNumLights) * ObjectBudget::BytesOf(ObjectBudget::Light) +
                          uint64_t(scene.mNumCameras) * ObjectBudget::BytesOf(ObjectBudget::Camera),
                      limit);
            // The root, and "First" with its pivot; the items kept are below the root in order.
            const unsigned int kept = scene.mRootNode->mNumChildren - 1;
            EXPECT_GT(kept, a.least);
            EXPECT_LT(kept, a.count);
            EXPECT_TRUE(HasNodeNamed(scene.mRootNode, "First"));
            EXPECT_FALSE(HasNodeNamed(scene.mRootNode, "Last"));
            EXPECT_EQ(k.item == std::string("AddLight") ? kept : 0u, scene.mNumLights);
            EXPECT_EQ(k.item == std::string("AddCamera") ? kept : 0u, scene.mNumCameras);
        }
    }
}

// A scene that loads one object file of many objects many times: every item after the first
// gets a copy of the object's node tree. The copies are booked in the import's allowance before
// one is made: past it the import fails with the message and holds no more than the allowance;
// a raised allowance imports the same files with every copy.
TEST(LWSHostile, CopiesOfAFileLoadedManyTimesAreBooked) {
    const size_t objects = 100, items = 100;
    const std::map<std::string, std::string> files = {{"s.lws", VorlixTest::LwsLoadingOneFile("m.obj", items)},
                                                       {"m.obj", VorlixTest::ObjWithObjects(objects)}};
    const struct {
        int mb;
        bool fits;
    } cases[] = {{6, false}, {64, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mb);
        VorlixTest::MemoryMeter meter;
        const VorlixTest::FileSetImport imp(files, "s.lws", VorlixTest::AllowanceKeys(c.mb));
        if (!c.fits) {
            EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, kCopies, VorlixTest::SetAllowance(c.mb)));
            EXPECT_LE(meter.Peak(), uint64_t(c.mb) << 20);
            continue;
        }
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_FALSE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        // The items share the object's meshes; each has its own tree: item, pivot, the object's root
        // and nodes.
        EXPECT_EQ(objects, imp.scene->mNumMeshes);
        EXPECT_EQ(items, imp.scene->mRootNode->mNumChildren);
        EXPECT_EQ(1 + items * (3 + objects), VorlixTest::CountNodes(imp.scene->mRootNode));
    }
}

// Scenes that load a scene 300 times that loads one 300 times that loads an object 300 times:
// the copies of every level draw from the one allowance of the import, so the level whose
// copies would pass it refuses them before it makes one, and the file that named it fails
// with that message, at once and within the allowance.
TEST(LWSHostile, ChainsOfScenesMultiplyIntoOneAllowance) {
    const std::map<std::string, std::string> files = {{"a.lws", VorlixTest::LwsLoadingOneFile("b.lws", 300)},
                                                       {"b.lws", VorlixTest::LwsLoadingOneFile("c.lws", 300)},
                                                       {"c.lws", VorlixTest::LwsLoadingOneFile("m.obj", 300)},
                                                       {"m.obj", VorlixTest::ObjWithObjects(10)}};
    uint64_t read = 0;
    for (const auto& f : files) read += f.second.size();
    VorlixTest::MemoryMeter meter;
    const VorlixTest::FileSetImport imp(files, "a.lws");
    EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, kCopies, VorlixTest::DefaultAllowance(read)));
    EXPECT_LE(meter.Peak(), ObjectBudget(read).Limit());
}

// An object file that the allowance cuts (its materials past it left out, the object marked
// incomplete) marks the scene that loads it incomplete too.
TEST(LWSHostile, AFileCutByTheAllowanceMarksTheSceneThatLoadsIt) {
    std::string mtl;
    for (int i = 0; i < 3000; ++i) mtl += "newmtl m" + std::to_string(i) + "\nmap_Kd a\nmap_Ks a\nmap_Ka a\n";
    const std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m0\nf 1 2 3\n";
    VorlixTest::ScopedTestLogger log(Logger::NORMAL_LOGGING);
    const VorlixTest::FileSetImport imp({{"s.lws", VorlixTest::LwsLoadingOneFile("m.obj", 1)}, {"m.obj", obj}, {"m.mtl", mtl}}, "s.lws",
                                        VorlixTest::AllowanceKeys(2));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "the materials and textures past it are left out",
                                                 VorlixTest::SetAllowance(2)));
    EXPECT_GT(imp.scene->mNumMaterials, 10u);
}

// A scene that loads more files than the nested imports may number loads the first ones and
// marks the scene incomplete.
TEST(LWSHostile, FilesPastTheNumberOfNestedImportsMarkTheScene) {
    std::map<std::string, std::string> files;
    std::string scene = "LWSC\n3\n";
    for (size_t i = 0; i <= Limits::kMaxNestedImportFiles; ++i) {
        const std::string name = "m" + std::to_string(i) + ".obj";
        scene += "LoadObject " + name + "\n";
        files[name] = VorlixTest::ObjWithObjects(1);
    }
    files["s.lws"] = scene;
    const VorlixTest::FileSetImport imp(files, "s.lws", {}, 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_EQ(Limits::kMaxNestedImportFiles, imp.scene->mNumMeshes);
}

// Fails the n-th allocation after the file `trigger` is opened.
class FailingAfterOpen : public VorlixTest::MapIOSystem {
public:
    FailingAfterOpen(std::string trigger, long n) : mTrigger(std::move(trigger)), mN(n) {}
    Vorlix::IOStream* Open(const char* path, const char* mode = "rb") override {
        Vorlix::IOStream* stream = MapIOSystem::Open(path, mode);
        if (stream && mTrigger == path) VorlixTest::AllocationsLeft() = mN;
        return stream;
    }

private:
    std::string mTrigger;
    long mN;
};

// An allocation that fails within the import of a file the scene loads, or after it, ends the
// whole import with the out-of-memory text and no scene: no object goes missing silently.
// (Material properties are added by a call that reports a failure instead of throwing it.)
TEST(LWSHostile, AFailedAllocationInALoadedFileEndsTheImport) {
    const std::map<std::string, std::string> files = {{"s.lws", VorlixTest::LwsLoadingOneFile("m.obj", 2)},
                                                      {"m.obj", VorlixTest::ObjWithObjects(2)}};
    uint64_t nodes = 0;
    {
        const VorlixTest::FileSetImport clean(files, "s.lws");
        ASSERT_NE(nullptr, clean.scene) << clean.error;
        nodes = VorlixTest::CountNodes(clean.scene->mRootNode);
    }
    bool succeeded = false;
    long failures = 0;
    for (long n = 0; !succeeded && n < 100000; ++n) {
        SCOPED_TRACE(n);
        const VorlixTest::FileSetImport imp(new FailingAfterOpen("m.obj", n), files, "s.lws");
        const bool fired = VorlixTest::AllocationsLeft() < 0;
        VorlixTest::AllocationsLeft() = -1;
        if (imp.scene) {
            // A failure the code recovers from (a name left uncounted) changes nothing here.
            EXPECT_EQ(nodes, VorlixTest::CountNodes(imp.scene->mRootNode));
            succeeded = !fired;
        } else {
            ++failures;
            EXPECT_EQ(kOutOfMemoryText, imp.error);
        }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 10);
}

} // namespace

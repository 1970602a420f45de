// Joining equal materials and deleting unused ones.
#include "postprocess/RemoveRedundantMatsProcess.h"

#include "common/MaterialHash.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ExpectValid;
using VorlixTest::ScopedTestLogger;

// Runs the step that joins equal materials and deletes unused ones on small scenes built in
// memory. Scenes come from build, which turns a list of greys and a list of mesh material indices
// into materials and triangle meshes. After Execute, names and meshMaterials read the scene back,
// so a test sees both which materials survived and where the meshes now point. Log text is checked
// through a ScopedTestLogger, which has to exist before Execute runs. An exclusion list likewise
// has to be set on the step before Execute.
vxMesh* triangleUsing(unsigned int material) {
    vxMesh* mesh = VorlixTest::TriangleMesh();
    mesh->mMaterialIndex = material;
    return mesh;
}

// A material with a name (none when empty) and one grey diffuse colour.
vxMaterial* material(const std::string& name, float grey) {
    vxMaterial* mat = new vxMaterial();
    if (!name.empty()) {
        const vxString s(name);
        mat->AddProperty(&s, VX_MATKEY_NAME);
    }
    const float c[3] = {grey, grey, grey};
    mat->AddProperty(c, 3, VX_MATKEY_COLOR_DIFFUSE);
    return mat;
}

// Materials named m0, m1, ... with the given greys; one mesh per entry of
// meshMaterials, all listed by the root node.
void build(vxScene& scene, const std::vector<float>& greys, const std::vector<unsigned int>& meshMaterials,
           const std::vector<std::string>& names = {}) {
    std::vector<vxMaterial*> materials;
    for (size_t i = 0; i < greys.size(); ++i) {
        // The names list may be shorter than greys; positions past its end fall back to "m" plus
        // the index. Three greys with names {"a"} would give a, m1, m2.
        materials.push_back(material(i < names.size() ? names[i] : "m" + std::to_string(i), greys[i]));
    }
    std::vector<vxMesh*> meshes;
    // The indices are not checked against the number of greys, which is what lets
    // OutOfRangeMaterialIndexIsLeftAlone ask for material 9 in a scene of two.
    for (unsigned int m : meshMaterials) meshes.push_back(triangleUsing(m));
    VorlixTest::SetUpScene(scene, meshes, materials);
    if (meshes.empty()) scene.mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
}

std::string nameOf(const vxMaterial* mat) {
    vxString name;
    return mat->Get(VX_MATKEY_NAME, name) == vxReturn_SUCCESS ? std::string(name.data) : std::string("<none>");
}

// Keeps array order, so a comparison checks the new position of a material as well as its name.
std::vector<std::string> names(const vxScene& scene) {
    std::vector<std::string> out;
    for (unsigned int i = 0; i < scene.mNumMaterials; ++i) out.push_back(nameOf(scene.mMaterials[i]));
    return out;
}

std::vector<unsigned int> meshMaterials(const vxScene& scene) {
    std::vector<unsigned int> out;
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) out.push_back(scene.mMeshes[i]->mMaterialIndex);
    return out;
}

// True only if the property exists and holds 1; a missing property and a different value both give
// false.
bool hasMarker(const vxMaterial* mat) {
    int value = 0;
    return mat->Get("~RRM.UniqueMaterial", 0, 0, value) == vxReturn_SUCCESS && value == 1;
}


TEST(RemoveRedundantMatsTest, ActivationAndConfiguration) {
    RemoveRedundantMatsProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_RemoveRedundantMats));
    EXPECT_FALSE(step.IsActive(vxProcess_RemoveVC));
    EXPECT_TRUE(step.GetFixedMaterialsString().empty());
    Importer importer;
    importer.SetPropertyString(VX_CONFIG_PP_RRM_EXCLUDE_LIST, "a 'b c'");
    step.SetupProperties(&importer);
    // The getter returns the configured text unchanged, with its quotes, and not a list of
    // separate names.
    EXPECT_EQ(step.GetFixedMaterialsString(), "a 'b c'");
}

TEST(RemoveRedundantMatsTest, SceneWithoutMaterials) {
    ScopedTestLogger log;
    vxScene scene;
    build(scene, {}, {0});
    RemoveRedundantMatsProcess step;
    step.Execute(&scene);
    // One begin line and one finish line are expected and nothing else. The blank after "finished"
    // below sets this message apart from "finished." followed by removal counts.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.record().contains("RemoveRedundantMatsProcess begin"));
    EXPECT_TRUE(log.record().contains("RemoveRedundantMatsProcess finished "));
}

// Each row gives greys and mesh indices before the run, and names and indices after it. In the
// rows that join, the number in the new name is the highest old index of the group: three equal
// materials give JoinedMaterial_#2.
TEST(RemoveRedundantMatsTest, JoinsAndDeletes) {
    struct Case {
        const char* what;
        std::vector<float> greys;
        std::vector<unsigned int> meshes;
        std::vector<std::string> namesAfter;
        std::vector<unsigned int> meshesAfter;
        const char* message;
    };
    // In "two pairs", materials 0 and 2 end up at index 0 and materials 1 and 3 at index 1, so
    // mesh indices 0, 1, 2, 3 become 0, 1, 0, 1. In "unused copy", material 1 equals material 0
    // but no mesh uses it: it counts as unused, not redundant, and m0 keeps its own name. Where
    // material 1 goes, m2 moves down to index 1 and its mesh follows.
    const std::vector<Case> cases = {
        {"two equal", {0.5f, 0.5f}, {0, 1}, {"JoinedMaterial_#1"}, {0, 0},
         "RemoveRedundantMatsProcess finished. Removed 1 redundant and 0 unused materials."},
        {"three equal", {0.5f, 0.5f, 0.5f}, {2, 1, 0}, {"JoinedMaterial_#2"}, {0, 0, 0},
         "Removed 2 redundant and 0 unused materials."},
        {"unused in the middle", {0.1f, 0.2f, 0.3f}, {0, 2}, {"m0", "m2"}, {0, 1},
         "Removed 0 redundant and 1 unused materials."},
        {"two pairs", {0.1f, 0.2f, 0.1f, 0.2f}, {0, 1, 2, 3}, {"JoinedMaterial_#2", "JoinedMaterial_#3"},
         {0, 1, 0, 1}, "Removed 2 redundant and 0 unused materials."},
        {"unused copy", {0.4f, 0.4f, 0.7f}, {0, 2}, {"m0", "m2"}, {0, 1},
         "Removed 0 redundant and 1 unused materials."},
        {"all different", {0.1f, 0.2f}, {1, 0}, {"m0", "m1"}, {1, 0}, "RemoveRedundantMatsProcess finished "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Logger, scene and step are new for each row, so a message from an earlier row cannot
        // satisfy the check of a later one.
        ScopedTestLogger log;
        vxScene scene;
        build(scene, c.greys, c.meshes);
        RemoveRedundantMatsProcess step;
        step.Execute(&scene);
        EXPECT_EQ(names(scene), c.namesAfter);
        EXPECT_EQ(meshMaterials(scene), c.meshesAfter);
        EXPECT_TRUE(log.record().contains(c.message));
        ExpectValid(&scene);
    }
}

TEST(RemoveRedundantMatsTest, ExclusionList) {
    ScopedTestLogger log;
    vxScene scene;
    // 0 and 1 equal, 1 listed; 2 listed and unused; 3 and 4 equal and both
    // listed, 4 quoted with a blank; 5 unnamed, unused.
    build(scene, {0.5f, 0.5f, 0.9f, 0.3f, 0.3f, 0.8f}, {0, 1, 3, 4},
          {"plain", "keep", "spare", "twin", "my twin", ""});
    RemoveRedundantMatsProcess step;
    // Names are separated by a blank or a tab, and quotes hold 'my twin' together as one name. The
    // empty quoted entry does not protect the unnamed material 5, which is still deleted.
    step.SetFixedMaterialsString("keep spare\ttwin 'my twin' ''");
    step.Execute(&scene);

    // Materials 0 and 1 have the same colour but stay apart because only 1 is listed. The twins
    // are both listed and do join, at index 3, so mesh indices 0, 1, 3, 4 become 0, 1, 3, 3.
    EXPECT_EQ(names(scene), (std::vector<std::string>{"plain", "keep", "spare", "JoinedMaterial_#4"}));
    EXPECT_EQ(meshMaterials(scene), (std::vector<unsigned int>{0, 1, 3, 3}));
    // The marker is a property on the listed materials, so "keep" carries something that "plain"
    // lacks. The joined twin still has it.
    EXPECT_FALSE(hasMarker(scene.mMaterials[0]));
    EXPECT_TRUE(hasMarker(scene.mMaterials[1]));
    EXPECT_TRUE(hasMarker(scene.mMaterials[2]));
    EXPECT_TRUE(hasMarker(scene.mMaterials[3]));
    EXPECT_TRUE(log.record().contains("Found positive match in exclusion list: 'my twin'"));
    // The redundant one is a twin and the unused one is material 5; "spare" is unused too but is
    // kept by the list.
    EXPECT_TRUE(log.record().contains("Removed 1 redundant and 1 unused materials."));
    ExpectValid(&scene);
}

// No mesh uses either material, so only the list can keep one. The name after the open quote is
// not taken as an entry, and "second" is deleted.
TEST(RemoveRedundantMatsTest, UnclosedQuoteKeepsTheNamesBeforeIt) {
    ScopedTestLogger log;
    vxScene scene;
    build(scene, {0.1f, 0.2f}, {}, {"first", "second"});
    RemoveRedundantMatsProcess step;
    step.SetFixedMaterialsString("first 'second");
    step.Execute(&scene);
    EXPECT_EQ(names(scene), (std::vector<std::string>{"first"}));
}

TEST(RemoveRedundantMatsTest, NoMeshesLeavesNoMaterialArray) {
    ScopedTestLogger log;
    vxScene scene;
    build(scene, {0.1f, 0.2f}, {});
    RemoveRedundantMatsProcess step;
    step.Execute(&scene);
    EXPECT_EQ(scene.mNumMaterials, 0u);
    // When nothing is left the array pointer itself must be null, not merely the count zero.
    EXPECT_EQ(scene.mMaterials, nullptr);
    EXPECT_TRUE(log.record().contains("Removed 0 redundant and 2 unused materials."));
    ExpectValid(&scene);
}

TEST(RemoveRedundantMatsTest, EqualHashesOfDifferentMaterialsAreNotJoined) {
    // Search a pair of different diffuse colours whose material hashes collide.
    vxMaterial probe;
    const float zero[3] = {0.f, 0.f, 0.f};
    probe.AddProperty(zero, 3, VX_MATKEY_COLOR_DIFFUSE);
    std::unordered_map<uint32_t, unsigned int> seen;
    // Reserving buckets up front avoids repeated rehashing while the map grows.
    seen.reserve(1u << 19);
    unsigned int first = 0, second = 0;
    bool found = false;
    // Hashes are held in 32 bits and about 4.2 million colours may be tried. That makes some 2^43
    // pairs against 2^32 hash values, so an evenly spread hash collides long before the limit.
    for (unsigned int k = 0; k < (4u << 20) && !found; ++k) {
        // The largest k is below 2^24, so each one converts to a float exactly and two different k
        // always mean two different colours.
        const float red = static_cast<float>(k);
        // Overwrites the first float of the stored colour in place. This relies on the diffuse
        // colour being the probe's only property, at index 0, with raw floats as its data.
        std::memcpy(probe.mProperties[0]->mData, &red, sizeof red);
        // On a hash already seen, emplace inserts nothing and returns the existing entry, whose
        // value is the earlier k.
        auto r = seen.emplace(ComputeMaterialHash(&probe, false), k);
        if (!r.second) {
            first = r.first->second;
            second = k;
            found = true;
        }
    }
    ASSERT_TRUE(found);

    ScopedTestLogger log;
    vxScene scene;
    build(scene, {0.f, 0.f}, {0, 1});
    for (unsigned int i = 0; i < 2; ++i) {
        const float c[3] = {static_cast<float>(i ? second : first), 0.f, 0.f};
        scene.mMaterials[i]->AddProperty(c, 3, VX_MATKEY_COLOR_DIFFUSE);
    }
    // Guards the premise of the test: if these hashes differed, the materials would stay apart for
    // the wrong reason. The materials are named m0 and m1 here while the probe had no name.
    ASSERT_EQ(ComputeMaterialHash(scene.mMaterials[0]), ComputeMaterialHash(scene.mMaterials[1]));
    RemoveRedundantMatsProcess step;
    step.Execute(&scene);
    // Both must survive, so a matching hash alone is not enough for joining.
    EXPECT_EQ(scene.mNumMaterials, 2u);
    EXPECT_EQ(meshMaterials(scene), (std::vector<unsigned int>{0, 1}));
}

TEST(RemoveRedundantMatsTest, OutOfRangeMaterialIndexIsLeftAlone) {
    ScopedTestLogger log;
    vxScene scene;
    build(scene, {0.5f, 0.5f}, {0, 9, 1});
    RemoveRedundantMatsProcess step;
    step.Execute(&scene);
    EXPECT_EQ(scene.mNumMaterials, 1u);
    // Index 9 passes through unchanged while its neighbours are remapped to the joined material.
    // The result still points past the material array, so there is no ExpectValid call here.
    EXPECT_EQ(meshMaterials(scene), (std::vector<unsigned int>{0, 9, 0}));
}

} // namespace

// Quake III player models: lower, upper and head files joined at their tags.
#include "formats/md3/MD3Importer.h"

#include "MD3TestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace MD3Test;
using VorlixTest::ScopedTestLogger;

namespace {

// Imports a small lower, upper and head model from in-memory files and checks that naming any one
// part yields the joined player, that the named file is read alone when joining is off or cannot
// be completed, and that a broken named file fails the import. The tests start from the map of
// PlayerFiles(), change an entry or a property where needed, and import through FileImport.
// ExpectPlayerTree holds the joined shape for the success cases, using Child for one level of the
// tree and CountNodes for a whole subtree. A ScopedTestLogger has to exist before the import whose
// messages it records.
unsigned int CountNodes(const vxNode* node, const char* name) {
    unsigned int n = std::strcmp(node->mName.data, name) == 0 ? 1u : 0u;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) n += CountNodes(node->mChildren[i], name);
    return n;
}

// Looks at direct children only, so a chain of calls pins the exact parent of each node. FindNode
// would accept the same node at any depth. The first match wins, and nullptr means no child has
// the name.
const vxNode* Child(const vxNode* node, const char* name) {
    for (unsigned int i = 0; i < node->mNumChildren; ++i)
        if (std::strcmp(node->mChildren[i]->mName.data, name) == 0) return node->mChildren[i];
    return nullptr;
}

// The ASSERT lines guard the pointer used next, but a failure there leaves only this helper, and
// the calling test goes on.
void ExpectPlayerTree(const vxScene* scene) {
    const vxNode* root = scene->mRootNode;
    EXPECT_STREQ("<MD3_Player>", root->mName.data);
    // Row by row, the matrix sends z to y and y to -z, so the torso offset (0, 0, 10) ends up at
    // (0, 10, 0) below the root.
    const vxMatrix4x4 axis(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
    EXPECT_TRUE(root->mTransformation.Equal(axis));
    EXPECT_EQ(0u, root->mNumMeshes);

    const vxNode* lower = Child(root, "lower");
    ASSERT_NE(nullptr, lower);
    // A part hangs below its tag without a transformation of its own. The tag node carries the
    // offset and the root carries the axis change.
    EXPECT_TRUE(lower->mTransformation.IsIdentity());
    EXPECT_EQ(1u, lower->mNumMeshes);
    const vxNode* torso = Child(lower, "tag_torso");
    ASSERT_NE(nullptr, torso);
    // PlayerFiles() puts tag_torso at z = 10 in the lower part and at 0 in the upper part, so 10
    // shows that the lower part's tag is the one kept.
    EXPECT_FLOAT_EQ(10.f, torso->mTransformation.c4);
    const vxNode* upper = Child(torso, "upper");
    ASSERT_NE(nullptr, upper);
    EXPECT_TRUE(upper->mTransformation.IsIdentity());
    EXPECT_NE(nullptr, Child(upper, "tag_weapon"));
    const vxNode* headTag = Child(upper, "tag_head");
    ASSERT_NE(nullptr, headTag);
    const vxNode* head = Child(headTag, "head");
    ASSERT_NE(nullptr, head);
    // The head file has its own tag_head, which must not come back as a child of the head it
    // positions.
    EXPECT_EQ(0u, head->mNumChildren);
    EXPECT_EQ(1u, head->mNumMeshes);

    // Two files each define tag_torso, and two define tag_head. One node of each name proves that
    // the duplicate from the attached part is gone from the whole tree, not just from the place
    // checked above.
    EXPECT_EQ(1u, CountNodes(root, "tag_torso"));
    EXPECT_EQ(1u, CountNodes(root, "tag_head"));
    // One triangle mesh and one material come from each of the three parts.
    EXPECT_EQ(3u, scene->mNumMeshes);
    EXPECT_EQ(3u, scene->mNumMaterials);
}

// ---------------------------------------------------------------------------
// Joining

TEST(MD3Multipart, AnyOfTheThreePartsGivesTheWholePlayer) {
    for (const char* part : {"lower", "upper", "head"}) {
        SCOPED_TRACE(part);
        ScopedTestLogger log;
        FileImport imp(PlayerFiles(), kPlayerFolder + part + ".md3");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("Multi part MD3 player model: lower, upper and head parts are joined"));
        ExpectPlayerTree(imp.scene);
    }
}

TEST(MD3Multipart, SuffixOfTheFileSelectsThePartFiles) {
    std::map<std::string, std::string> files = PlayerFiles("_blue");
    // This file would spoil the join if the suffix were dropped when the names of the other parts
    // are built.
    files[kPlayerFolder + "lower.md3"] = "broken";
    FileImport imp(files, kPlayerFolder + "upper_blue.md3");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ExpectPlayerTree(imp.scene);
    // Importing upper_blue.md3 must lead to both siblings with the same suffix.
    EXPECT_TRUE(imp.opened(kPlayerFolder + "lower_blue.md3"));
    EXPECT_TRUE(imp.opened(kPlayerFolder + "head_blue.md3"));
    EXPECT_FALSE(imp.opened(kPlayerFolder + "lower.md3"));
}

TEST(MD3Multipart, PartsIgnoreTheCallersSettings) {
    // Frame 1 does not exist in the parts, and no part has a "red" skin.
    FileImport imp(PlayerFiles(), kPlayerFolder + "head.md3", [](Importer& importer) {
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_MD3_KEYFRAME, 1);
        importer.SetPropertyString(VX_CONFIG_IMPORT_MD3_SKIN_NAME, "red");
    });
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ExpectPlayerTree(imp.scene);
}

TEST(MD3Multipart, FavourSpeedPrefixesEveryName) {
    FileImport unique(PlayerFiles(), kPlayerFolder + "head.md3");
    ASSERT_NE(nullptr, unique.scene) << unique.error;
    // This import with default settings is the control: it shows that the plain name is there to
    // be found, so the null result below comes from the property alone.
    EXPECT_NE(nullptr, unique.scene->mRootNode->FindNode("tag_weapon"));

    FileImport fast(PlayerFiles(), kPlayerFolder + "head.md3",
                    [](Importer& importer) { importer.SetPropertyInteger(VX_CONFIG_FAVOUR_SPEED, 1); });
    ASSERT_NE(nullptr, fast.scene) << fast.error;
    // tag_weapon occurs in one part only, so a scheme that renamed just the clashing names would
    // still let this exact lookup succeed.
    EXPECT_EQ(nullptr, fast.scene->mRootNode->FindNode("tag_weapon"));
    EXPECT_EQ(3u, fast.scene->mNumMeshes);
}

// ---------------------------------------------------------------------------
// Reading the file alone

TEST(MD3Multipart, OtherNamesAndTheSwitchReadTheFileAlone) {
    struct Case {
        const char* what;
        std::string file;
        int handleMultipart;
    };
    // The second name starts with "lower" but goes straight on with another letter, unlike
    // "lower.md3" or "lower_blue.md3". The third is a true part name, so only the property
    // prevents the join.
    const Case cases[] = {
        {"not a part name", "torso.md3", 1},
        {"a part name without the dot", "lowerx.md3", 1},
        {"multi-part handling off", "head.md3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        std::map<std::string, std::string> files = PlayerFiles();
        // The complete player stays in the map, except that the third case replaces its head.
        // Joining would therefore have files to work with, and reading one mesh is not just the
        // result of absent parts.
        files[kPlayerFolder + c.file] = Part("alone", {MakeTag("tag_head")});
        FileImport imp(files, kPlayerFolder + c.file, [&c](Importer& importer) {
            importer.SetPropertyInteger(VX_CONFIG_IMPORT_MD3_HANDLE_MULTIPART, c.handleMultipart);
        });
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_STREQ("<MD3Root>", imp.scene->mRootNode->mName.data);
        EXPECT_EQ(1u, imp.scene->mNumMeshes);
        EXPECT_FALSE(log.record().contains("Multi part MD3"));
        // The lower part exists in the map, so this shows that the join was not even attempted.
        EXPECT_FALSE(imp.opened(kPlayerFolder + "lower.md3"));
    }
}

// The head is the file asked for and stays intact in both cases. A sibling that fails to load
// costs only the join, and the root name shows that the head was then read by itself.
TEST(MD3Multipart, MissingPartReadsTheFileAlone) {
    struct Case {
        const char* missing;
        const char* message;
    };
    const Case cases[] = {
        {"lower", "M3D: Failed to read multi part model, lower.md3 fails to load"},
        {"upper", "M3D: Failed to read multi part model, upper.md3 fails to load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        ScopedTestLogger log;
        std::map<std::string, std::string> files = PlayerFiles();
        files.erase(kPlayerFolder + c.missing + ".md3");
        FileImport imp(files, kPlayerFolder + "head.md3");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_STREQ("<MD3Root>", imp.scene->mRootNode->mName.data);
        EXPECT_TRUE(log.record().contains(c.message));
    }
}

TEST(MD3Multipart, MissingTagReadsTheFileAlone) {
    struct Case {
        const char* part;
        std::string data;
        const char* message;
    };
    // The second case keeps the lower part whole and leaves tag_torso in the upper part, so the
    // first joint is complete and the failure can only come from the missing tag_head.
    const Case cases[] = {
        {"lower", Part("l_legs", {MakeTag("tag_other")}),
         "M3D: Failed to find attachment tag for multi part model: tag_torso expected"},
        {"upper", Part("u_torso", {MakeTag("tag_torso")}),
         "M3D: Failed to find attachment tag for multi part model: tag_head expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        ScopedTestLogger log;
        std::map<std::string, std::string> files = PlayerFiles();
        files[kPlayerFolder + c.part + ".md3"] = c.data;
        // Importing the part whose tag is missing: a missing tag is never fatal.
        FileImport imp(files, kPlayerFolder + c.part + ".md3");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_STREQ("<MD3Root>", imp.scene->mRootNode->mName.data);
        EXPECT_TRUE(log.record().contains(c.message));
    }
}

// The fallback to a single file covers the other parts only. When the named file itself cannot be
// read there is nothing to fall back to, so the scene is null and the error says why.
TEST(MD3Multipart, BrokenHostFileIsFatal) {
    for (const char* part : {"lower", "upper", "head"}) {
        SCOPED_TRACE(part);
        std::map<std::string, std::string> files = PlayerFiles();
        const std::string file = kPlayerFolder + part + ".md3";
        // The text has the right magic but is 21 bytes long, far less than the 108 bytes
        // Model::bytes() writes before the first frame record.
        files[file] = "IDP3 but nothing more";
        FileImport imp(files, file);
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_NE(std::string::npos, imp.error.find("MD3: failure to read multipart host file")) << imp.error;
    }
}

} // namespace

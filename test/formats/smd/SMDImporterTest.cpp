// SMD and VTA files: parsing, one mesh per texture name, vertex animation
// blocks, skeleton-only files and malformed input.
#include "formats/smd/SMDImporter.h"
#include "formats/smd/SMDTestFiles.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace SMDTest;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

/** An import of one text as "m.<ext>", validated, with optional keyframe keys (-2: unset). */
struct Import : VorlixTest::FileSetImport {
    // The one name serves both as the entry in the file set and as the file to import, so the two
    // must stay equal. The extension lets the same kind of text be read as "smd" or "vta".
    explicit Import(const std::string& text, const char* ext = "smd", int smdKey = -2, int globalKey = -2)
        : FileSetImport({{std::string("m.") + ext, text}}, std::string("m.") + ext, Keys(smdKey, globalKey)) {}

    // Static because it runs while the base is still being constructed. The mark for unset is -2,
    // since -1 is a real value of the reader's key that a test below passes in.
    static std::map<std::string, int> Keys(int smdKey, int globalKey) {
        std::map<std::string, int> keys;
        if (smdKey != -2) keys[VX_CONFIG_IMPORT_SMD_KEYFRAME] = smdKey;
        if (globalKey != -2) keys[VX_CONFIG_IMPORT_GLOBAL_KEYFRAME] = globalKey;
        return keys;
    }
};

TEST(SMDImporter, DescriptionAndRecognition) {
    SMDImporter reader;
    EXPECT_STREQ("Valve SMD Importer", reader.GetInfo()->mName);
    EXPECT_STREQ("smd vta", reader.GetInfo()->mFileExtensions);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportTextFlavour), reader.GetInfo()->mFlags);
    EXPECT_TRUE(reader.CanRead("a/b.SMD", nullptr, false));
    EXPECT_TRUE(reader.CanRead("b.vta", nullptr, true));
    // The extension is compared as a whole, so "smdx" does not match, and a name without a point
    // has none.
    EXPECT_FALSE(reader.CanRead("b.smdx", nullptr, true));
    EXPECT_FALSE(reader.CanRead("smd", nullptr, true));
}

TEST(SMDImporter, OneMeshPerTextureNameIgnoringCase) {
    for (const char* lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
        // Both rounds use the same text and differ only in their line ends, so every expectation
        // below has to hold for each.
        std::string text = ReferenceFile();
        if (lineEnd[0] == '\r') {
            std::string crlf;
            for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            text = crlf;
        }
        Import imp(text);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        const vxNode* root = imp.scene->mRootNode;
        EXPECT_STREQ("<SMD_root>", root->mName.data);
        EXPECT_EQ(0u, root->mNumChildren);
        ASSERT_EQ(2u, root->mNumMeshes);
        ASSERT_EQ(2u, imp.scene->mNumMeshes);
        ASSERT_EQ(2u, imp.scene->mNumMaterials);

        // Skin.BMP and skin.bmp share mesh 0, which keeps the name met first.
        const vxMesh* skin = imp.scene->mMeshes[0];
        // The triangles at x = 0 and x = 20 meet here, though the metal one stands between them in
        // the file. Vertices are not shared, so there are 2 * 3 = 6.
        ASSERT_EQ(2u, skin->mNumFaces);
        ASSERT_EQ(6u, skin->mNumVertices);
        EXPECT_EQ(0u, skin->mMaterialIndex);
        EXPECT_EQ(2u, skin->mNumUVComponents[0]);
        EXPECT_EQ(3u, skin->mFaces[1].mNumIndices);
        EXPECT_EQ(3u, skin->mFaces[1].mIndices[0]);
        ExpectVector(skin->mVertices[0], 0, 2, 3);
        // Triangle adds the corner number to x, so vertex 5, the last corner of the second
        // triangle, lies at 20 + 2 = 22.
        ExpectVector(skin->mVertices[5], 22, 2, 3);
        ExpectVector(skin->mNormals[4], 0, 0, 1);
        ExpectVector(skin->mTextureCoords[0][2], 0.25f, 0.75f, 0);
        // The file has two bones and full links on each vertex line, yet neither bones, child
        // nodes nor animations reach the scene.
        EXPECT_EQ(0u, skin->mNumBones);

        ExpectVector(imp.scene->mMeshes[1]->mVertices[0], 10, 2, 3);
        EXPECT_EQ(1u, imp.scene->mMeshes[1]->mMaterialIndex);
        EXPECT_EQ("Texture_0", MaterialName(imp.scene->mMaterials[0]));
        // The path keeps the spelling met first, while the material name is made from the index.
        EXPECT_EQ("Skin.BMP", MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        EXPECT_EQ("Texture_1", MaterialName(imp.scene->mMaterials[1]));
        EXPECT_EQ("metal.bmp", MaterialString(imp.scene->mMaterials[1], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        EXPECT_EQ(0u, imp.scene->mNumAnimations);
    }
}

/** A vertex animation section with two time blocks; block 0 has `lines` vertex lines. */
std::string VtaFile(int lines, int firstTime = 0) {
    std::string s = std::string("version 1\n") + kNodes + "skeleton\ntime 0\n0 0 0 0 0 0 0\nend\nvertexanimation\n";
    s += "time " + std::to_string(firstTime) + "\n";
    // Line i lies at (i, i, 0), so a position in the mesh tells which line it came from.
    for (int i = 0; i < lines; ++i) s += "0 " + std::to_string(i) + " " + std::to_string(i) + " 0 0 0 1\n";
    s += "time " + std::to_string(firstTime + 1) + "\n";
    // The second block holds a full triangle far away at 100. Were it read as well, the face
    // counts in the tests would be one too high.
    for (int i = 0; i < 3; ++i) s += "0 100 100 100 0 0 1\n";
    return s + "end\n";
}

TEST(SMDImporter, VertexAnimationGroupsThreeLinesIntoAFace) {
    // Seven lines give two faces: the face begun by the seventh is dropped.
    for (int lines : {6, 7}) {
        SCOPED_TRACE(lines);
        Import imp(VtaFile(lines), "vta");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        const vxMesh* mesh = imp.scene->mMeshes[0];
        // Six lines give 6 / 3 = 2 faces and seven give the same. A third face would mean that the
        // seventh line or the second block got in.
        ASSERT_EQ(2u, mesh->mNumFaces);
        EXPECT_EQ(nullptr, mesh->mTextureCoords[0]);
        // Lines 0, 1, 2 of a group fill corners 1, 2, 0.
        ExpectVector(mesh->mVertices[0], 2, 2, 0);
        ExpectVector(mesh->mVertices[1], 0, 0, 0);
        ExpectVector(mesh->mVertices[2], 1, 1, 0);
        ExpectVector(mesh->mVertices[3], 5, 5, 0);
        // The mesh still gets a numbered material, but vertex animation lines name no texture, so
        // no texture entry is stored.
        EXPECT_EQ("Texture_0", MaterialName(imp.scene->mMaterials[0]));
        EXPECT_FALSE(VorlixTest::HasProperty(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    }
}

TEST(SMDImporter, KeyframeChoosesTheTimeBlock) {
    struct Case {
        int smdKey, globalKey, firstTime;
        bool faces;
    };
    const Case cases[] = {
        {-2, -2, 0, true},  // both keys unset: frame 0
        {2, -2, 2, true},   // the reader's own key
        {2, -2, 0, false},  // the first block is not the wanted one: no faces
        {-1, 3, 3, true},   // -1 falls back to the global key
        {1, 3, 1, true},    // the reader's key wins over the global one
    };
    for (const Case& c : cases) {
        // Folds the three numbers into one that differs for each case: {2, -2, 0} gives 200 - 20 +
        // 0 = 180.
        SCOPED_TRACE(c.smdKey * 100 + c.globalKey * 10 + c.firstTime);
        // The file has blocks at firstTime and firstTime + 1, with three lines, and so one face,
        // in each.
        Import imp(VtaFile(3, c.firstTime), "vta", c.smdKey, c.globalKey);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        if (c.faces) {
            ASSERT_EQ(1u, imp.scene->mNumMeshes);
            EXPECT_EQ(1u, imp.scene->mMeshes[0]->mNumFaces);
            EXPECT_EQ(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        } else {
            // The scene exists even without faces because the file declares bones; it is only
            // marked incomplete. With no bones either, the reader refuses the file, as
            // RefusedFiles shows.
            EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        }
    }
}

TEST(SMDImporter, TrianglesAndVertexAnimationShareTextureZero) {
    // The vertex animation lines carry no texture name and go to index 0, which a.bmp already
    // holds: mesh 0 ends with 1 + 1 = 2 faces and mesh 1 keeps its one.
    const std::string text = std::string("version 1\n") + kNodes + "triangles\n" + Triangle("a.bmp", 0) +
                             Triangle("b.bmp", 5) + "end\nvertexanimation\ntime 0\n0 7 0 0 0 0 1\n"
                             "1 8 0 0 0 0 1\n2 9 0 0 0 0 1\nend\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_EQ(2u, imp.scene->mMeshes[0]->mNumFaces);
    EXPECT_EQ(1u, imp.scene->mMeshes[1]->mNumFaces);
    // The triangle lines do have coordinates, but the animated face has none, and then both meshes
    // go without them.
    for (unsigned int i = 0; i < 2; ++i) EXPECT_EQ(nullptr, imp.scene->mMeshes[i]->mTextureCoords[0]);
}

TEST(SMDImporter, BonesWithoutTrianglesGiveASkeletonKnob) {
    Import imp(std::string("version 1\n") + kNodes + kSkeleton);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_STREQ("<SMD_root>", imp.scene->mRootNode->mName.data);
    EXPECT_EQ(0u, imp.scene->mRootNode->mNumChildren);
    // The mesh and its material are made up for the bones, since the text has no triangles
    // section.
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ("SkeletonMaterial", MaterialName(imp.scene->mMaterials[0]));
}

TEST(SMDImporter, RefusedFiles) {
    // Shared by the cases in which the text can be read but yields nothing to show.
    const char* kNothing = "SMD: No triangles and no bones have been found in the file. This file seems to be invalid.";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", "File is empty"},
        {"no sections", "version 1\nsomething else\n", kNothing},
        // Everything after a bare version line is ignored.
        {"bare version line", std::string("version\n") + kNodes + "triangles\n" + Triangle("a", 0) + "end\n", kNothing},
        {"letters for a coordinate", "triangles\na.bmp\n0 1 2 x3 0 0 1 0 0\n", "cannot be converted into a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Import imp(c.text);
        EXPECT_EQ(nullptr, imp.scene);
        // Looks for a part of the message, so text around it may change without breaking the case.
        EXPECT_NE(std::string::npos, imp.error.find(c.error)) << imp.error;
    }
    // Only its importer is needed, as an argument for ReadFile below; its own import of an empty
    // text fails and is not looked at.
    Import missing("", "smd");
    VorlixTest::MapIOSystem io;
    SMDImporter reader;
    // The reader is called directly with a file system that has no entries, so the open fails and
    // the whole message can be compared, not just a part.
    EXPECT_EQ(nullptr, reader.ReadFile(&missing.importer, "gone.smd", &io));
    EXPECT_EQ("Failed to open SMD/VTA file gone.smd.", std::string(reader.GetErrorString()));
}

TEST(SMDImporter, NodeLinesAndSectionEnds) {
    struct Case {
        const char* what;
        std::string nodes;
        std::vector<std::string> messages;
        // False when the file leaves a gap in the bone list: indices 0, 1 and 3 make the list four
        // long, and bone 2 is never described.
        bool initialised;
    };
    const Case cases[] = {
        {"End in capitals closes the section", "nodes\n0 \"a\" -1\nEnd\n", {}, true},
        {"an indented end is a node line for bone 0", "nodes\n0 \"a\" -1\n  end\nend\n",
         {"Bone name is expcted to be enclosed in double quotation marks. ",
          "Unexpected EOF/EOL while parsing bone parent index. Assuming -1"},
         true},
        {"a higher index grows the list", "nodes\n0 \"a\" -1\n1 \"b\" 0\n3 \"arm\" 1\nend\n", {}, false},
        {"a blank in a quoted name", "nodes\n0 \"left arm\" -1\nend\n", {}, true},
        {"index alone on its line", "nodes\n0 \"a\" -1\n1\nend\n", {"Unexpected EOF/EOL while parsing bone index"}, true},
        {"version 2", "version 2\nnodes\n0 \"a\" -1\nend\n",
         {"SMD.version is not 1. This file format is not known. Continuing happily ..."}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger logger;
        // One triangle on bone 0 follows each node section, so every case gives a scene and the
        // faults in the nodes show only in the log.
        Import imp(c.nodes + "triangles\n" + Triangle("t", 0) + "end\n");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        for (const std::string& m : c.messages) EXPECT_TRUE(logger.record().contains(m)) << m;
        // Checked both ways: the warning has to appear for a gap and must be absent otherwise.
        EXPECT_EQ(!c.initialised, logger.record().contains("SMD: Not all bones have been initialized"));
    }
}

TEST(SMDImporter, VertexLineMessagesQuoteTheirLines) {
    ScopedTestLogger logger;
    std::string text = "triangles\ntex\n";
    // Eight values: the parent, three for the position, three for the normal and u. Only v is
    // missing.
    for (int i = 0; i < 3; ++i) text += "0 1 2 3 0 0 1 0.5\n";
    text += "end\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    for (const char* line : {"SMD: Line 4: ", "SMD: Line 5: ", "SMD: Line 6: "}) {
        EXPECT_TRUE(logger.record().contains(std::string(line) + "Unexpected EOF/EOL while parsing vertex.uv.y")) << line;
    }
    // The value read before the gap stays.
    ExpectVector(imp.scene->mMeshes[0]->mTextureCoords[0][0], 0.5f, 0, 0);
}

TEST(SMDImporter, BoneLinksAreCheckedOnly) {
    struct Case {
        const char* what;
        // Holds the number of links and then pairs of bone and weight, so " 1 7 1.0" is one link
        // to bone 7 with full weight.
        std::string vertexTail;  // after "parent pos nor uv"
        int parent;
        const char* message;
    };
    const char* kLinkOverflow = "[SMD/VTA] Bone index overflow. The bone index will be ignored";
    const char* kParentOverflow = "[SMD/VTA] Bone index overflow. The index of the vertex parent bone is invalid";
    // The nodes section declares bones 0 and 1, so 5 and 7 are both out of range. The parent is
    // tested with link weights of only 0.5, because it matters just when the links do not add up
    // to the full weight.
    const Case cases[] = {
        {"link to the vertex' own parent", " 1 0 1.0", 0, kLinkOverflow},
        {"link past the bones", " 1 7 1.0", 0, kLinkOverflow},
        {"parent past the bones, weights short", " 1 1 0.5", 5, kParentOverflow},
        // More links declared than written: the rest stay (0, 0).
        {"three links, one written", " 3 1 0.5", 5, kParentOverflow},
        // A huge count is cut to the line, not allocated.
        {"huge link count", " 4000000000 1 1.0", 0, "The number of bone links exceeds the line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger logger;
        std::string text = std::string(kNodes) + "triangles\nt\n";
        for (int i = 0; i < 3; ++i) text += std::to_string(c.parent) + " 0 0 0 0 0 1 0 0" + c.vertexTail + "\n";
        Import imp(text + "end\n");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(logger.record().contains(c.message));
        // The links are read and reported on but never become bones of the mesh, not even the
        // valid ones.
        EXPECT_EQ(0u, imp.scene->mMeshes[0]->mNumBones);
    }
    // Without a nodes section every parent other than -1 is invalid once the links fall short.
    ScopedTestLogger logger;
    // The lines have no links at all, so the parent is looked at: -1 passes, and the two lines
    // with parent 0 bring the message because no bone exists.
    Import imp("triangles\nt\n-1 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\nend\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(logger.record().contains(kParentOverflow));
}

TEST(SMDImporter, SkeletonLinesOutOfRangeAndShort) {
    ScopedTestLogger logger;
    // Bone 9 lies past the two declared ones, and "1 1 2" stops after x and y of bone 1. Neither
    // ends the import; both are only logged.
    Import imp(std::string(kNodes) + "skeleton\ntime 0\n9 0 0 0 0 0 0\n1 1 2\nend\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(logger.record().contains("Bone index in skeleton section is out of range"));
    EXPECT_TRUE(logger.record().contains("Unexpected EOF/EOL while parsing bone.pos.z"));
}

TEST(SMDImporter, HugeNodeIndexIsRefusedWithoutAllocating) {
    ScopedTestLogger logger;
    // The index still fits into 32 bits, so reading the number succeeds and the range check has to
    // stop it; a list grown to that index would need four thousand million entries. The triangle
    // keeps the file loadable without the bone.
    Import imp("nodes\n4000000000 \"a\" -1\nend\ntriangles\nt\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n"
               "0 0 0 0 0 0 1 0 0\nend\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(logger.record().contains("Bone index in nodes section is out of range"));
}

// A node index must be below the number of lines of the file; LF, CR LF and a
// lone CR each end a line.
TEST(SMDImporter, NodeIndexIsBoundByTheLineCount) {
    for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
        // Only CR LF has a second character, which tells it from a lone CR.
        SCOPED_TRACE(lineEnd[0] == '\n' ? "LF" : lineEnd[1] ? "CR LF" : "CR");
        const std::string e = lineEnd;
        const std::string vertex = "0 0 0 0 0 0 1 0 0" + e;
        // Nine line ends: ten lines, the last one empty.
        const auto file = [&](const char* index) {
            return "nodes" + e + index + " \"a\" -1" + e + "end" + e + "triangles" + e + "t" + e + vertex + vertex +
                   vertex + "end" + e;
        };
        // With ten lines, 9 is the highest index allowed and 10 the first one refused, so a limit
        // that is off by one fails here for each kind of line end.
        for (const char* index : {"9", "10"}) {
            SCOPED_TRACE(index);
            ScopedTestLogger logger;
            Import imp(file(index));
            // Only "10" has a second character, so the message is expected for it and must be
            // absent for "9".
            EXPECT_EQ(index[1] != '\0', logger.record().contains("Bone index in nodes section is out of range"));
        }
    }
}

// No prefix and no flipped byte of a reference file crashes or yields an invalid scene.
TEST(SMDImporter, EveryPrefixAndFlippedByteEndsCleanly) {
    // The reference text has nodes, skeleton and triangles sections but no vertex animation, so
    // that part of the reader is not covered by this test.
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(ReferenceFile());
}

} // namespace

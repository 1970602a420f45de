// RAW reader: triangle lines, colours, textures, groups and malformed files.
#include "formats/raw/RAWImporter.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

// Runs the RAW reader on short texts held in memory and compares the resulting scene, log or error
// text with fixed expectations. Each Import is built from one text; the test then asserts that the
// scene exists before it reads meshes, nodes or materials, because the two material helpers go
// through the scene pointer unchecked. Well-formed lines come first, then grouping and naming, and
// last the input that is skipped or refused.
struct Import : VorlixTest::MemoryImport<RAWImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "raw", flags) {}

    // EXPECT is used because ASSERT cannot return from a function with a result. After a failed
    // lookup the caller still gets a colour, and the test goes on.
    vxColor4D diffuse(unsigned int material) const {
        vxColor4D c;
        EXPECT_EQ(vxReturn_SUCCESS, vxGetMaterialColor(scene->mMaterials[material], VX_MATKEY_COLOR_DIFFUSE, &c));
        return c;
    }
    // The diffuse texture of a material, or "<none>".
    std::string texture(unsigned int material) const {
        return VorlixTest::MaterialString(scene->mMaterials[material], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    }
};

// Has no line end, so that a test can add a texture name, blanks or its own line end.
const char kTriangle[] = "0 0 0 1 0 0 0 1 0";

// ---------------------------------------------------------------------------

TEST(RAWImporter, NineNumberLinesGiveOneDefaultMesh) {
    // The second line mixes leading blanks, signs, an exponent and a decimal comma. "4,5" has to
    // be the single number 4.5: as two numbers it would make ten on the line, a count for which
    // lines are skipped.
    Import imp("0 0 0 1 0 0 0 1 0\n  -1.5 +2 3e1 4,5 5 6 7 8 9\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("<default>", imp.scene->mRootNode->mName.data);
    // With a single group the meshes hang on the root itself; children appear only for several
    // groups.
    EXPECT_EQ(0u, imp.scene->mRootNode->mNumChildren);
    ASSERT_EQ(1u, imp.scene->mRootNode->mNumMeshes);
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    ASSERT_EQ(1u, imp.scene->mNumMaterials);

    const vxMesh* mesh = imp.scene->mMeshes[0];
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);
    ASSERT_EQ(6u, mesh->mNumVertices);
    ASSERT_EQ(2u, mesh->mNumFaces);
    // Vertices are not shared between lines: two lines give 2 * 3 = 6 vertices, and the second
    // face starts at index 3.
    EXPECT_EQ(3u, mesh->mFaces[1].mIndices[0]);
    EXPECT_EQ(5u, mesh->mFaces[1].mIndices[2]);
    ExpectVector(mesh->mVertices[3], -1.5f, 2.f, 30.f);
    ExpectVector(mesh->mVertices[4], 4.5f, 5.f, 6.f);
    EXPECT_EQ(nullptr, mesh->mColors[0]);
    EXPECT_EQ(nullptr, mesh->mNormals);
    EXPECT_EQ(nullptr, mesh->mTextureCoords[0]);

    // Grey is the colour of a mesh with neither texture nor vertex colours; the tests below expect
    // white when either is present.
    ExpectColor(imp.diffuse(0), 0.6f, 0.6f, 0.6f, 1.f);
    EXPECT_EQ("<none>", imp.texture(0));
}

// Numbers as printf and other writers put them: a leading or trailing point.
TEST(RAWImporter, NumbersWithoutDigitsBeforeOrAfterThePoint) {
    Import imp(".5 0. 0 1. 0 0 0 1 -.25\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The default name shows that the line was read as numbers and not as the name of a group.
    EXPECT_STREQ("<default>", imp.scene->mRootNode->mName.data);
    ASSERT_EQ(3u, imp.mesh()->mNumVertices);
    ExpectVector(imp.mesh()->mVertices[0], 0.5f, 0.f, 0.f);
    ExpectVector(imp.mesh()->mVertices[1], 1.f, 0.f, 0.f);
    ExpectVector(imp.mesh()->mVertices[2], 0.f, 1.f, -0.25f);
}

// Texture names select meshes as whole words; trailing blanks and text do not matter.
TEST(RAWImporter, TextureNamesMakeMeshes) {
    // Lines one and three name the same texture, so their triangles meet in mesh 0 with 6
    // vertices, while stone.png gets mesh 1 with 3. The third line also puts a tab before the name
    // and words after it.
    const std::string text = std::string(kTriangle) + " wood.png\n" + kTriangle + " stone.png   \n" + kTriangle +
                             "\twood.png more words\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_EQ(6u, imp.scene->mMeshes[0]->mNumVertices);
    EXPECT_EQ(3u, imp.scene->mMeshes[1]->mNumVertices);
    EXPECT_EQ("wood.png", imp.texture(0));
    EXPECT_EQ("stone.png", imp.texture(1));
    ExpectColor(imp.diffuse(0), 1.f, 1.f, 1.f, 1.f);
    // Materials follow the order in which the texture names are first met, one for each mesh.
    EXPECT_EQ(1u, imp.scene->mMeshes[1]->mMaterialIndex);
    ASSERT_EQ(2u, imp.scene->mRootNode->mNumMeshes);

    // The texture is stored before the colour.
    const vxMaterial* material = imp.scene->mMaterials[0];
    ASSERT_EQ(2u, material->mNumProperties);
    EXPECT_STREQ("$tex.file", material->mProperties[0]->mKey.data);
    EXPECT_STREQ("$clr.diffuse", material->mProperties[1]->mKey.data);
}

TEST(RAWImporter, TwelveNumberLinesCarryColours) {
    // With twelve numbers the first three are the colour and the other nine the corners: 0.5 0.25
    // 1 is the colour and 0 0 0 the first corner. A texture name after them has no effect, so both
    // lines land in one mesh.
    Import imp("0.5 0.25 1 0 0 0 1 0 0 0 1 0 ignored.png\n1 0 0 0 0 0 1 0 0 0 1 0\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* mesh = imp.scene->mMeshes[0];
    ASSERT_EQ(6u, mesh->mNumVertices);
    ASSERT_NE(nullptr, mesh->mColors[0]);
    // The one colour of a line is repeated on its three corners, with alpha 1.
    for (int k = 0; k < 3; ++k) ExpectColor(mesh->mColors[0][k], 0.5f, 0.25f, 1.f, 1.f);
    for (int k = 3; k < 6; ++k) ExpectColor(mesh->mColors[0][k], 1.f, 0.f, 0.f, 1.f);
    ExpectVector(mesh->mVertices[1], 1.f, 0.f, 0.f);
    ExpectColor(imp.diffuse(0), 1.f, 1.f, 1.f, 1.f);
    EXPECT_EQ("<none>", imp.texture(0));
}

// Groups become children of "<RawRoot>"; the default group comes first and
// a repeated group name adds to the group it names.
TEST(RAWImporter, GroupsBecomeNodes) {
    // A group name ends at the first blank, so "wheels and more" and the later "wheels" are one
    // group. The last group has no triangles and must leave no node.
    const std::string text = std::string(kTriangle) + "\n" + "wheels and more\n" + kTriangle + " tyre.png\n" +
                             "body\n" + kTriangle + "\n" + "wheels\n" + kTriangle + "\n" + "empty\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<RawRoot>", root->mName.data);
    EXPECT_EQ(0u, root->mNumMeshes);
    ASSERT_EQ(3u, root->mNumChildren);
    const char* names[] = {"<default>", "wheels", "body"};
    const unsigned int meshCounts[] = {1, 2, 1};
    unsigned int next = 0;
    for (unsigned int i = 0; i < 3; ++i) {
        const vxNode* child = root->mChildren[i];
        EXPECT_STREQ(names[i], child->mName.data);
        EXPECT_EQ(root, child->mParent);
        ASSERT_EQ(meshCounts[i], child->mNumMeshes);
        // Meshes are numbered group by group, not in file order: the default group has 0, wheels 1
        // and 2, body 3, although the second wheels triangle comes last in the file.
        for (unsigned int m = 0; m < child->mNumMeshes; ++m) EXPECT_EQ(next++, child->mMeshes[m]);
    }
    ASSERT_EQ(4u, imp.scene->mNumMeshes);
    EXPECT_EQ("tyre.png", imp.texture(1));
    // Within one group the texture still separates meshes: the plain wheels triangle does not join
    // the one with tyre.png.
    EXPECT_EQ("<none>", imp.texture(2));
}

TEST(RAWImporter, OneNamedGroupNamesTheRoot) {
    // The default group gets no triangles here and drops out, which leaves one group to name the
    // root.
    Import imp(std::string("chassis\n") + kTriangle + "\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("chassis", imp.scene->mRootNode->mName.data);
    EXPECT_EQ(0u, imp.scene->mRootNode->mNumChildren);
}

// Names too long for a node or a texture path keep the defaults.
TEST(RAWImporter, OverlongNames) {
    const std::string longName(1500, 'n');
    Import imp(longName + "\n" + kTriangle + " " + longName + "\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("<RawRoot>", imp.scene->mRootNode->mName.data);
    EXPECT_EQ("", imp.texture(0));
}

// A line is one line however long it is.
TEST(RAWImporter, LongLineStaysOneLine) {
    // Two gaps of 3000 blanks put the last corner and the texture name far into the line, so a
    // reader that cuts lines at a fixed length would lose them.
    const std::string gap(3000, ' ');
    Import imp("0 0 0" + gap + "1 0 0" + gap + "0 1 0 far.png\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    ExpectVector(imp.scene->mMeshes[0]->mVertices[2], 0.f, 1.f, 0.f);
    EXPECT_EQ("far.png", imp.texture(0));
}

TEST(RAWImporter, WrongNumberCountIsSkipped) {
    // Has to exist before the import, or the messages logged while reading would not be recorded.
    ScopedTestLogger log;
    // The first line has ten numbers and the second three; only the third counts, so three
    // vertices remain. It also ends in CR LF.
    Import imp(std::string("0 0 0 1 0 0 0 1 0 1\n1 2 3\n") + kTriangle + "\r\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_EQ(3u, imp.scene->mMeshes[0]->mNumVertices);
    EXPECT_TRUE(log.record().contains("A line may have either 9 or 12 floats and an optional texture"));
}

TEST(RAWImporter, MalformedFilesEndInErrorText) {
    std::string garbage;
    // A fixed pattern instead of random bytes, so a failure can be repeated. It starts 5, 102,
    // 199, 40, and since 97 is odd the 300 steps pass through all 256 byte values.
    for (int i = 0; i < 300; ++i) garbage.push_back(static_cast<char>((i * 97 + 5) & 0xff));
    const std::string noMeshes = "RAW: No meshes loaded. The file seems to be corrupt or empty.";
    // Bad lines alone are skipped, so such a file fails only at the end for want of meshes,
    // whereas a lone sign or an overflowing number stops the import with an error of its own.
    // "1.x" looks like a number and does not pass as a texture name.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"only groups", "first\nsecond\n", noMeshes},
        {"only bad lines", "1 2 3 4\n1 2 3 4 5 6 7 8 9 10 11\n", noMeshes},
        {"lone sign", "0 0 0 1 0 0 0 1 -\n", "cannot be converted into a value"},
        {"texture like a number", "0 0 0 1 0 0 0 1 0 1.x\n", noMeshes},
        {"number overflow", "99999999999999999999999 0 0 1 0 0 0 1 0\n", "resulted in overflow"},
        {"garbage", garbage, ""},
        {"too small", "1 2", "File is too small"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(RAWImporter, FileThatDoesNotOpen) {
    EXPECT_EQ("Failed to open RAW file /nonexistent/dir/missing.raw.", VorlixTest::MissingFileError<RAWImporter>("/nonexistent/dir/missing.raw"));
}

TEST(RAWImporter, CanReadAndDescription) {
    RAWImporter reader;
    // The null argument shows that the answer comes from the file name alone. Case does not
    // matter, but a bare "raw" without a point is no extension.
    EXPECT_TRUE(reader.CanRead("scene.raw", nullptr, false));
    EXPECT_TRUE(reader.CanRead("scene.RAW", nullptr, true));
    EXPECT_FALSE(reader.CanRead("scene.stl", nullptr, true));
    EXPECT_FALSE(reader.CanRead("raw", nullptr, true));

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Raw Importer", desc->mName);
    EXPECT_EQ(1u, desc->mFlags);
    EXPECT_STREQ("raw", desc->mFileExtensions);
}

} // namespace

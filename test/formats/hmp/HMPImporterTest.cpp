// HMP terrain reader: the quad grid of HMP5 and HMP7, skins and texture
// coordinates, the terrain flag, recognition and malformed files.
#include "formats/hmp/HMPImporter.h"

#include "HMPTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace HMPTest;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

// Runs HMPImporter on bytes in memory with hmp as the format hint. The single-argument constructor
// lets the shared corruption helpers create it from nothing but file data.
struct Import : VorlixTest::MemoryImport<HMPImporter> {
    explicit Import(const std::string& data) : MemoryImport(data, "hmp") {}
};

// Three columns and two rows of heights enclose two cells. Each cell becomes one quad with four
// vertices of its own, so the six grid points yield eight vertices.
TEST(HMPImporter, GridOfQuads) {
    Import imp(Terrain::Grid3x2().bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_TERRAIN);
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("terrain_root", root->mName.data);
    EXPECT_TRUE(root->mTransformation.IsIdentity());
    ASSERT_EQ(1u, root->mNumMeshes);

    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumFaces);
    ASSERT_EQ(8u, mesh->mNumVertices);
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_POLYGON), mesh->mPrimitiveTypes);
    for (unsigned int k = 0; k < 2; ++k) {
        ASSERT_EQ(4u, mesh->mFaces[k].mNumIndices);
        // Vertices are not shared between quads, so face 1 simply uses 4 to 7.
        for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(4 * k + i, mesh->mFaces[k].mIndices[i]);
    }
    // Cell (0, 0): corners (0, 0), (1, 0), (1, 1), (0, 1) as (row, column); heights
    // from -0.5 to 0.5 of 8 times the x spacing.
    ExpectVector(mesh->mVertices[0], 0.f, 0.f, -8.f);
    // Corner 1 is row 1, column 0: x is column * 2 and y is row * 3. Its height 0 maps to (0 -
    // 0.5) * 16 = -8.
    ExpectVector(mesh->mVertices[1], 0.f, 3.f, -8.f);
    ExpectVector(mesh->mVertices[2], 2.f, 3.f, -8.f);
    ExpectVector(mesh->mVertices[3], 2.f, 0.f, 8.f);
    // The last corner of the second cell is row 0, column 2. Its height 32768 lies just above the
    // middle of the range and gives about 0.00012, not exactly 0.
    ExpectVector(mesh->mVertices[7], 4.f, 0.f, (32768.f / 65535.f - 0.5f) * 16.f);
    // HMP7 normals: (x / 128, y / 128, 1) normalised.
    ExpectVector(mesh->mNormals[0], 0.f, 0.f, 1.f);
    // Vertex 1 comes from grid entry 3, the first of the second row, which stores 5 and 0 as its
    // normal bytes.
    ExpectVector(mesh->mNormals[1], 5.f / 128.f / std::sqrt(1.f + 25.f / 16384.f), 0.f, 1.f / std::sqrt(1.f + 25.f / 16384.f));

    // No skins: no coordinates and the default material.
    EXPECT_EQ(nullptr, mesh->mTextureCoords[0]);
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ("DefaultMaterial", MaterialName(imp.scene->mMaterials[0]));
    EXPECT_FLOAT_EQ(0.6f, MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE).r);
}

// The grid is the same as for HMP7 and only the magic differs: the first normal byte is now an
// index into a table, not an x component. Vertex 1 again takes grid entry 3, hence index 5.
TEST(HMPImporter, HMP5NormalsComeFromTheTable) {
    Import imp(Terrain::Grid3x2("HMP5").bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ExpectVector(imp.mesh()->mNormals[1], 0.f, 0.f, 1.f);                // index 5
    ExpectVector(imp.mesh()->mNormals[0], -0.525731f, 0.f, 0.850651f);  // index 0
}

TEST(HMPImporter, VerticesPerRowIsTruncated) {
    Terrain t = Terrain::Grid3x2();
    // The three added entries are zero and leave the first two rows as they were.
    t.grid.resize(9);
    t.verticesPerRow = 3.9f;
    Import imp(t.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // 9 / 3.9 = 2.3 rows of 3 columns.
    EXPECT_EQ(2u, imp.mesh()->mNumFaces);
}

// Of the two skins only the first reaches the scene, but the second has to be stepped over
// correctly, since the heights follow it.
TEST(HMPImporter, SkinsGiveTheMaterialAndCoordinates) {
    struct Case {
        const char* what;
        std::string skins;
    };
    // The first skin's head may be preceded by a zero word and 8 unread bytes.
    const Case cases[] = {
        {"plain head", TwoSkins()},
        {"zero word first", std::string(12, '\0') + TwoSkins()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terrain t = Terrain::Grid3x2();
        t.numSkins = 2;
        t.skins = c.skins;
        Import imp(t.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMaterials);
        ASSERT_EQ(1u, imp.scene->mNumTextures);
        // A name of * and a number refers to a texture embedded in the scene, here index 0.
        EXPECT_EQ("*0", MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        const vxMesh* mesh = imp.mesh();
        ASSERT_NE(nullptr, mesh->mTextureCoords[0]);
        EXPECT_EQ(2u, mesh->mNumUVComponents[0]);
        // 0 at the first and 1 at the last row and column.
        ExpectVector(mesh->mTextureCoords[0][0], 0.f, 0.f, 0.f);
        // Vertex 2 is row 1, column 1: u = 1 / 2 and v = 1 / 1. Vertex 7 is row 0, column 2, which
        // gives u = 2 / 2 and v = 0.
        ExpectVector(mesh->mTextureCoords[0][2], 0.5f, 1.f, 0.f);
        ExpectVector(mesh->mTextureCoords[0][7], 1.f, 0.f, 0.f);
    }
}

TEST(HMPImporter, PaletteKeyAppliesToTerrainSkins) {
    Terrain t = Terrain::Grid3x2();
    t.numSkins = 1;
    // The two texels are palette indices 0 and 1. The length is passed explicitly because the
    // first byte is a NUL.
    t.skins = Skin(0x10, 2, 1, std::string("\x00\x01", 2) + std::string(68, '\0'));
    std::string palette(768, '\0');
    // Palette entries are three bytes long, so byte 3 is the first byte of entry 1. The second
    // texel must show this 7, which proves that the configured palette was used.
    palette[3] = 7;
    const VorlixTest::ReaderResult r =
        VorlixTest::ReadWith<HMPImporter>(t.bytes(), {{"pal.lmp", palette}}, "land.hmp", [](Importer& importer) {
            // Set in the callback because the property must be in place before the file is read.
            importer.SetPropertyString(VX_CONFIG_IMPORT_MDL_COLORMAP, "pal.lmp");
        });
    ASSERT_NE(nullptr, r.scene) << r.error;
    ASSERT_EQ(1u, r.scene->mNumTextures);
    EXPECT_EQ((vxTexel{0, 0, 7, 255}), r.scene->mTextures[0]->pcData[1]);
}

// The last argument of CanRead asks for a look at the contents. The extension hmp is enough on its
// own, another extension needs that flag, and a name without any extension has its magic checked
// even when the flag is off.
TEST(HMPImporter, RecognisesByExtensionOrMagic) {
    VorlixTest::MapIOSystem io;
    io.files["a.hmp"] = "anything";
    io.files["b.bin"] = "HMP4 and more";
    io.files["c"] = "HMP5";
    io.files["d.bin"] = "MDL7";
    HMPImporter reader;
    EXPECT_TRUE(reader.CanRead("a.hmp", &io, false));
    EXPECT_FALSE(reader.CanRead("b.bin", &io, false));
    // HMP4 is recognised by its magic although reading it is refused later, so the user gets a
    // message about the version.
    EXPECT_TRUE(reader.CanRead("b.bin", &io, true));
    EXPECT_TRUE(reader.CanRead("c", &io, false));
    EXPECT_FALSE(reader.CanRead("d.bin", &io, true));
    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("3D GameStudio Heightmap (HMP) Importer", desc->mName);
    EXPECT_STREQ("hmp", desc->mFileExtensions);
    EXPECT_EQ(0u, desc->mMaxMajor);
    EXPECT_EQ("Failed to open HMP file x.hmp.", VorlixTest::MissingFileError<HMPImporter>("x.hmp"));
}

TEST(HMPImporter, BrokenFilesAreRefused) {
    const std::string good = Terrain::Grid3x2().bytes();
    const std::string size = "Invalid MDL file. The file is too small or contains invalid data.";
    const std::string triangles = "Number of triangles in either x or y direction is zero";
    using VorlixTest::PatchedU32;
    // Applies one change to a fresh valid terrain, so that a case is wrong in a single respect.
    // The parameter is a plain function pointer, which means the lambdas passed in cannot capture.
    auto with = [](void (*change)(Terrain&)) {
        Terrain t = Terrain::Grid3x2();
        change(t);
        return t.bytes();
    };
    // The expected text may be just part of the message. The first cases pin the order of checks:
    // 50 bytes pass the first limit and fail the second, while the HMP4 file of 64 bytes is
    // refused for its version and not its size. The grid has 6 vertices, so 7 a row leaves 0 rows
    // and 6 a row leaves 1.
    std::vector<VorlixTest::BrokenFile> cases = {
        {"49 bytes", good.substr(0, 49), "HMP File is too small."},
        {"50 bytes", good.substr(0, 50), "HMP file is too small (header size is 120 bytes, this file is smaller)"},
        {"119 bytes", good.substr(0, 119), "HMP file is too small (header size is 120 bytes"},
        {"HMP4", "HMP4" + good.substr(4, 60), "HMP4 is currently not supported"},
        {"zero x spacing", with([](Terrain& t) { t.spacingX = 0.f; }),
         "Size of triangles in either  x or y direction is zero"},
        {"zero y spacing", with([](Terrain& t) { t.spacingY = 0.f; }),
         "Size of triangles in either  x or y direction is zero"},
        {"less than one vertex a row", with([](Terrain& t) { t.verticesPerRow = 0.5f; }), triangles},
        {"NaN vertices a row", with([](Terrain& t) { t.verticesPerRow = std::numeric_limits<float>::quiet_NaN(); }),
         triangles},
        {"huge vertices a row", with([](Terrain& t) { t.verticesPerRow = 1e30f; }), triangles},
        {"fewer vertices than a row", with([](Terrain& t) { t.verticesPerRow = 7.f; }), triangles},
        // A single row or column holds no quad, and its texture step divides by zero.
        {"one column", with([](Terrain& t) { t.verticesPerRow = 1.f; }), triangles},
        {"one row", with([](Terrain& t) { t.verticesPerRow = 6.f; }), triangles},
        {"no frames", with([](Terrain& t) { t.numFrames = 0; }), "There are no frames. At least one should be there"},
        {"skin head of zeros", with([](Terrain& t) {
             t.numSkins = 1;
             t.skins = std::string(24, '\0');
         }),
         "Unable to read HMP7 skin chunk"},
        {"skin kind 9", with([](Terrain& t) {
             t.numSkins = 1;
             t.skins = Skin(9, 1, 1, "abcd");
         }),
         "Skins of type 9"},
    };
    Terrain skinned = Terrain::Grid3x2();
    skinned.numSkins = 2;
    skinned.skins = TwoSkins();
    const std::string skinnedData = skinned.bytes();
    // The upper two values are negative as signed 32-bit numbers and count as no rows. The others
    // are positive but far too large; 0x40000000 entries of 4 bytes make 2^32, which a 32-bit
    // product would wrap to 0.
    for (uint32_t v : {0x7fffffffu, 0x40000000u, 0xffffffffu, 0x80000000u}) {
        cases.push_back({"vertex count", PatchedU32(good, kNumVertices, v), v >= 0x80000000u ? triangles : size});
        cases.push_back({"skin count", PatchedU32(skinnedData, kNumSkins, v), size});
    }
    // Width and height of both skins. The first takes 12 bytes of head and 8 of texels, so the
    // second starts at 20 with its width at 24 and height at 28. 65536 texels of 4 bytes exceed
    // the file, also for the skin that is only skipped.
    for (size_t field : {4u, 8u, 24u, 28u}) {
        cases.push_back({"skin size", PatchedU32(skinnedData, kHeaderSize + field, 0x10000u), size});
    }
    // Offset 20 is the type of the second skin; with type 6 the word after it is taken as a byte
    // length.
    cases.push_back({"DDS length", PatchedU32(PatchedU32(skinnedData, kHeaderSize + 20, 6), kHeaderSize + 24, 0x7fffffffu),
                     size});
    // An external name that runs to the end of the file.
    Terrain named = Terrain::Grid3x2();
    named.numSkins = 1;
    named.skins = Skin(7, 0, 1, std::string(200, 'n'));
    // Cut 50 characters into the name, so no NUL follows before the end. At 146 bytes the file
    // still passes the header size check and fails in the skin.
    cases.push_back({"unterminated name", named.bytes().substr(0, kHeaderSize + 12 + 50), size});
    VorlixTest::ExpectAllRefused<Import>(cases);

    // Read under a file name because the message quotes both the name and the four magic bytes.
    const VorlixTest::ReaderResult unknown = VorlixTest::ReadWith<HMPImporter>("ABCD" + good.substr(4), {}, "t.hmp");
    EXPECT_EQ(nullptr, unknown.scene);
    EXPECT_EQ("Unknown HMP subformat t.hmp. Magic word (ABCD) is not known", unknown.error);
}

// HMP7 without skins and HMP5 with two of them, so that damage reaches both normal encodings as
// well as the skin data.
TEST(HMPImporter, EveryPrefixAndFlippedByteIsHandled) {
    Terrain skinned = Terrain::Grid3x2("HMP5");
    skinned.numSkins = 2;
    skinned.skins = TwoSkins();
    for (const std::string& data : {Terrain::Grid3x2().bytes(), skinned.bytes()}) {
        VorlixTest::ExpectCorruptionsEndCleanly<Import>(data);
    }
}

} // namespace

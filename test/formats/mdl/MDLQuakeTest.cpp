// MDL reader frame, Quake 1 / MDL2 and MDL3 to MDL5: geometry of the first
// frame, texture coordinates, skins and palettes, recognition and malformed files.
#include "formats/mdl/MDLImporter.h"

#include "MDLImport.h"
#include "MDLTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Vorlix;
using namespace MDLTest;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

// The second row picks z and the third picks negated y, so the first vertex of Quake1::Triangle(),
// (2, 2, 4) in mesh space, would land at (2, 4, -2). The readers leave vertices in file axes and
// put the turn on the root node alone, which is why the position checks below use unrotated
// values.
const vxMatrix4x4 kAxis(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);

// ---------------------------------------------------------------------------
// Quake 1 and MDL2

TEST(MDLQuake1, ReadsTheFirstFrame) {
    // All three magic words go through the same checks because the Quake 1 layout is shared. Only
    // the log output differs between them, which WarningsOnlyForQuake1 covers.
    for (const char* magic : {"IDPO", "OPDI", "MDL2"}) {
        SCOPED_TRACE(magic);
        Quake1 m = Quake1::Triangle();
        m.magic = magic;
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* mesh = imp.mesh();
        // A mesh gets its own vertex for each triangle corner, so vertex i is corner i of the
        // single triangle.
        ASSERT_EQ(3u, mesh->mNumVertices);
        ASSERT_EQ(1u, mesh->mNumFaces);
        // Scale times the packed value plus translation, per axis.
        ExpectVector(mesh->mVertices[0], 2.f, 2.f, 4.f);
        // Packed (4, 0, 0) with scale 2 on x and translation 1 on z: 4 * 2 = 8 and 0 + 1 = 1.
        ExpectVector(mesh->mVertices[1], 8.f, 0.f, 1.f);
        ExpectVector(mesh->mNormals[0], 0.f, 0.f, 1.f);
        // Half-texel centres; the front face takes no seam shift.
        ExpectVector(mesh->mTextureCoords[0][0], 0.0625f, 0.875f, 0.f);
        // Texel (3, 1) on the 8 x 4 skin: (3 + 0.5) / 8 = 0.4375, and v is flipped, 1 - (1 + 0.5)
        // / 4 = 0.625. This coordinate has its on-seam flag set, so it also proves that the flag
        // alone moves nothing.
        ExpectVector(mesh->mTextureCoords[0][1], 0.4375f, 0.625f, 0.f);
        // The corners keep their file order as vertices 0, 1, 2, but the face lists them
        // backwards. Changing one of the two orders without the other turns the winding round.
        EXPECT_EQ(2u, mesh->mFaces[0].mIndices[0]);
        EXPECT_EQ(1u, mesh->mFaces[0].mIndices[1]);
        EXPECT_EQ(0u, mesh->mFaces[0].mIndices[2]);
        // z up in the file: (x, y, z) is placed at (x, z, -y).
        EXPECT_TRUE(imp.scene->mRootNode->mTransformation.Equal(kAxis));
        // No skin: black, with an opaque ambient colour.
        ExpectColor(MaterialColor(imp.material(), VX_MATKEY_COLOR_DIFFUSE), 0.f, 0.f, 0.f, 0.f);
        // Without a skin the diffuse alpha stays 0 while ambient alpha is 1. With a skin the
        // diffuse alpha comes from the texels, see TexelFormatsOfSingleColourSkins.
        ExpectColor(MaterialColor(imp.material(), VX_MATKEY_COLOR_AMBIENT), 0.f, 0.f, 0.f, 1.f);
        EXPECT_EQ(0u, imp.scene->mNumTextures);
    }
}

TEST(MDLQuake1, BackFacesOnTheSeamTakeTheBackHalfOfTheSkin) {
    Quake1 m = Quake1::Triangle();
    // Clears the faces-front flag. The shift of half the skin width needs both a back face and an
    // on-seam coordinate, and only coordinate 1 of the triangle is on the seam.
    m.triangles[0][0] = 0;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FLOAT_EQ(0.0625f, imp.mesh()->mTextureCoords[0][0].x);  // not on the seam
    EXPECT_FLOAT_EQ(0.9375f, imp.mesh()->mTextureCoords[0][1].x);  // (3 + 4 + 0.5) / 8
}

TEST(MDLQuake1, FirstFrameGroupReadsItsFirstFrame) {
    Quake1 m = Quake1::Triangle();
    // A group puts its count, bounds and one time per frame ahead of the frames. The eight zero
    // bytes are the group's bounds, two packed vertices of four bytes each.
    std::string head;
    PutI32(head, 1);           // a group
    PutU32(head, 2);           // of two frames
    head += std::string(8, '\0');
    PutF32(head, 0.1f);
    PutF32(head, 0.2f);
    // The frame inside the group has its own bounds and name, but no type word of its own, hence
    // 24 bytes and not the 28 of a single frame.
    head += std::string(24, '\0');
    m.frameHead = head;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The same position as in a file with a single frame, so the vertices were read from behind
    // the group's times. Stopping short of them would decode head bytes as packed positions.
    ExpectVector(imp.mesh()->mVertices[0], 2.f, 2.f, 4.f);
}

TEST(MDLQuake1, IndexPastTheVerticesTakesTheLastOne) {
    Quake1 m = Quake1::Triangle();
    // Index 3 is just past the three vertices and -1 is negative. Both are expected to end at
    // vertex 2, whose packed (0, 5, 0) becomes (0, 5, 1).
    m.triangles[0] = {1, 0, 3, -1};
    ScopedTestLogger log;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // A bad index is repaired with a warning and does not refuse the file, in contrast to the bad
    // counts in BrokenFilesAreRefused.
    EXPECT_TRUE(log.record().contains("MDL: Index overflow in Q1-MDL vertex list."));
    ExpectVector(imp.mesh()->mVertices[1], 0.f, 5.f, 1.f);
    ExpectVector(imp.mesh()->mVertices[2], 0.f, 5.f, 1.f);
}

TEST(MDLQuake1, WarningsOnlyForQuake1) {
    Quake1 m = Quake1::Triangle();
    // Quake1 writes version 6 by default, so 7 is enough to trigger the warning, yet the import
    // still has to succeed.
    m.version = 7;
    {
        ScopedTestLogger log;
        Import imp(m.bytes());
        EXPECT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("Quake 1 MDL model has an unknown version"));
    }
    // The version stays 7, so only the magic word can make the warning disappear. The first logger
    // has ended with its block, which keeps its messages out of this record.
    m.magic = "MDL2";
    ScopedTestLogger log;
    Import imp(m.bytes());
    EXPECT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FALSE(log.record().contains("Quake 1 MDL model"));
}

TEST(MDLQuake1, KeyframeSettingDoesNotApply) {
    Quake1 m = Quake1::Triangle();
    // The file holds one frame, so key frame 3 would be out of range if the setting were applied
    // here.
    Import imp(m.bytes(), {{VX_CONFIG_IMPORT_MDL_KEYFRAME, 3}});
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ExpectVector(imp.mesh()->mVertices[0], 2.f, 2.f, 4.f);
}

TEST(MDLQuake1, SingleColourSkinBecomesTheMaterialColour) {
    Quake1 m = Quake1::Triangle();
    m.numSkins = 1;
    // Both alternating indices are 254, white in the built-in palette (see
    // BuiltInTableHoldsTheFixedEntries), so all 32 texels share one colour and the reader can drop
    // the image.
    m.skins = PaletteSkin(254, 254);
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(0u, imp.scene->mNumTextures);
    ExpectColor(MaterialColor(imp.material(), VX_MATKEY_COLOR_DIFFUSE), 1.f, 1.f, 1.f, 1.f);
    ExpectColor(MaterialColor(imp.material(), VX_MATKEY_COLOR_SPECULAR), 1.f, 1.f, 1.f, 1.f);
    // Ambient is 0.05 times the skin colour, with alpha kept at 1.
    ExpectColor(MaterialColor(imp.material(), VX_MATKEY_COLOR_AMBIENT), 0.05f, 0.05f, 0.05f, 1.f);
    EXPECT_EQ("<none>", MaterialString(imp.material(), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
}

TEST(MDLQuake1, OtherSkinsAreEmbeddedAndOnlyTheFirstOne) {
    struct Case {
        const char* what;
        std::string skins;
        int32_t count;
    };
    // A skin group is a type word of 1, an image count and one time per image, followed by the
    // images. It has a single type word, so substr(4) cuts off the one that PaletteSkin() puts
    // before its texels.
    std::string group;
    PutI32(group, 1);
    PutU32(group, 2);
    PutF32(group, 0.1f);
    PutF32(group, 0.2f);
    group += PaletteSkin(0, 254).substr(4);
    // Each row starts with the same image of black and white texels, so one set of checks serves
    // all three, and a later skin taking its place would show in the texels.
    const Case cases[] = {
        {"one skin", PaletteSkin(0, 254), 1},
        {"two skins", PaletteSkin(0, 254) + PaletteSkin(16, 32), 2},
        {"skin group", group + PaletteSkin(1, 1), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quake1 m = Quake1::Triangle();
        m.numSkins = c.count;
        m.skins = c.skins;
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // One texture, however many skins the header counts.
        ASSERT_EQ(1u, imp.scene->mNumTextures);
        const vxTexture* t = imp.scene->mTextures[0];
        ASSERT_EQ(8u, t->mWidth);
        ASSERT_EQ(4u, t->mHeight);
        EXPECT_EQ((vxTexel{0, 0, 0, 255}), t->pcData[0]);
        EXPECT_EQ((vxTexel{255, 255, 255, 255}), t->pcData[1]);
        // "*0" refers to the first embedded texture of the scene. The diffuse colour is white in
        // this case, so it does not tint the image.
        EXPECT_EQ("*0", MaterialString(imp.material(), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        ExpectColor(MaterialColor(imp.material(), VX_MATKEY_COLOR_DIFFUSE), 1.f, 1.f, 1.f, 1.f);
    }
}

TEST(MDLQuake1, PaletteFileNextToTheModelDecodesTheSkin) {
    Quake1 m = Quake1::Triangle();
    m.numSkins = 1;
    // Alternates entries 0 and 2: texel 0 shows whether the palette file was used, and texel 1
    // tells the built-in palette from a black one.
    m.skins = PaletteSkin(0, 2);
    // A palette is 256 entries of three bytes, 768 in all. Entries other than the first stay black
    // here.
    std::string palette(768, '\0');
    palette[0] = 10;
    palette[1] = 20;
    palette[2] = 30;
    struct Case {
        const char* what;
        std::map<std::string, std::string> side;
        const char* key;
        vxTexel first;
    };
    // The file bytes 10, 20, 30 are expected as texel {30, 20, 10, 255}, since a texel lists blue
    // before red. Bytes after the first 768 are ignored, whereas a file one byte short is not used
    // at all and the built-in palette takes over.
    const Case cases[] = {
        {"default name", {{"colormap.lmp", palette + "more"}}, nullptr, {30, 20, 10, 255}},
        {"named by the key", {{"other.lmp", palette}}, "other.lmp", {30, 20, 10, 255}},
        {"too short", {{"colormap.lmp", palette.substr(0, 767)}}, nullptr, {0, 0, 0, 255}},
        {"missing", {}, nullptr, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VorlixTest::ReaderResult imp =
            VorlixTest::ReadWith<MDLImporter>(m.bytes(), c.side, "model.mdl", [&c](Importer& importer) {
                // A null key leaves the property unset, so the reader has to look for colormap.lmp
                // by itself.
                if (c.key) importer.SetPropertyString(VX_CONFIG_IMPORT_MDL_COLORMAP, c.key);
            });
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumTextures);
        // Built-in entry 0 is black, while the file's entry 0 has red 10. The red value therefore
        // also tells the fallback cases apart in the next check.
        EXPECT_EQ(c.first, imp.scene->mTextures[0]->pcData[0]);
        // Entry 2 of the built-in grey ramp.
        if (c.first.r == 0) {
            EXPECT_EQ((vxTexel{31, 31, 31, 255}), imp.scene->mTextures[0]->pcData[1]);
        }
    }
}

TEST(MDLPalette, BuiltInTableHoldsTheFixedEntries) {
    // The table is read as red, green, blue triples, so entry n starts at byte 3 * n.
    const uint8_t* p = MDL::DefaultPalette();
    struct Entry {
        unsigned int index;
        uint8_t r, g, b;
    };
    // A sample of the 256 entries, not the whole table. Entries 0 and 254 matter to other tests as
    // well: the skin tests count on them being black and white.
    const Entry entries[] = {{0, 0, 0, 0},         {1, 15, 15, 15},     {15, 235, 235, 235}, {16, 15, 11, 7},
                             {32, 11, 11, 15},     {48, 0, 0, 0},       {64, 7, 0, 0},       {128, 171, 139, 163},
                             {192, 255, 243, 27},  {208, 0, 0, 255},    {224, 43, 0, 0},     {240, 167, 123, 59},
                             {251, 255, 0, 0},     {252, 255, 243, 147}, {253, 255, 247, 199}, {254, 255, 255, 255},
                             {255, 159, 91, 83}};
    for (const Entry& e : entries) {
        EXPECT_EQ(e.r, p[3 * e.index]) << e.index;
        EXPECT_EQ(e.g, p[3 * e.index + 1]) << e.index;
        EXPECT_EQ(e.b, p[3 * e.index + 2]) << e.index;
    }
}

// ---------------------------------------------------------------------------
// MDL3, MDL4 and MDL5

TEST(MDLGameStudio, FrameLayoutDependsOnTypeAndFormat) {
    // x is the value that tells the layouts apart: 200 fits in a byte, while 300 does not and
    // would come back as 44 from a byte-wide vertex.
    struct Case {
        const char* magic;
        int32_t frameType;
        uint16_t x;
    };
    // 16-bit vertices only for a non-zero frame type in MDL4 and MDL5.
    const Case cases[] = {{"MDL3", 1, 200}, {"MDL4", 0, 200}, {"MDL4", 1, 300}, {"MDL5", 1, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " type " + std::to_string(c.frameType));
        GameStudio m = GameStudio::Triangle(c.magic);
        m.frameType = c.frameType;
        m.vertices[1].x = c.x;
        // With y scaled by 0.5 and x moved by 1, the packed (1, 2, 3) becomes (2, 1, 3). Each axis
        // has to use its own scale and translation for that.
        m.scale[1] = 0.5f;
        m.translate[0] = 1.f;
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ExpectVector(imp.mesh()->mVertices[0], 2.f, 1.f, 3.f);
        // 200 gives 201 and 300 gives 301. The MDL3 row has a non-zero frame type as well, yet
        // still expects byte-wide vertices.
        EXPECT_FLOAT_EQ(static_cast<float>(c.x) + 1.f, imp.mesh()->mVertices[1].x);
        EXPECT_EQ(2u, imp.mesh()->mFaces[0].mIndices[0]);
        EXPECT_TRUE(imp.scene->mRootNode->mTransformation.Equal(kAxis));
    }
}

TEST(MDLGameStudio, TextureCoordinates) {
    // MDL3 and MDL4: half-texel centres over the header's skin size.
    GameStudio m4 = GameStudio::Triangle("MDL4");
    // Texel (0, 0) on the 64 x 64 skin: u is 0.5 / 64 and v is 1 - 0.5 / 64.
    Import four(m4.bytes());
    ASSERT_NE(nullptr, four.scene) << four.error;
    ExpectVector(four.mesh()->mTextureCoords[0][0], 0.0078125f, 0.9921875f, 0.f);

    // MDL5: texel units over the size of the first embedded texture, no half-texel.
    GameStudio m5 = GameStudio::Triangle("MDL5");
    // This model has no skins, so there is no texture size to divide by and texel (32, 16) comes
    // through unchanged, without a flip of v.
    Import raw(m5.bytes());
    ASSERT_NE(nullptr, raw.scene) << raw.error;
    ExpectVector(raw.mesh()->mTextureCoords[0][1], 32.f, 16.f, 0.f);

    // The first byte of each texel follows the loop counter, so the image is not a single colour
    // and stays a texture.
    std::string texels;
    for (int i = 0; i < 64 * 32; ++i) {
        for (uint8_t b : {uint8_t(i), uint8_t(2), uint8_t(3), uint8_t(255)}) PutU8(texels, b);
    }
    m5.numSkins = 1;
    m5.skins = Skin5(5, 64, 32, texels);
    Import textured(m5.bytes());
    ASSERT_NE(nullptr, textured.scene) << textured.error;
    // 32 / 64 and 16 / 32. The height must come from the skin record, because the header still
    // says 64 and would not turn 16 into 0.5.
    ExpectVector(textured.mesh()->mTextureCoords[0][1], 0.5f, 0.5f, 0.f);

    // A single-colour skin leaves no texture, so the coordinates stay in texels.
    m5.skins = Skin5(5, 2, 2, std::string(16, '\x40'));
    Import single(m5.bytes());
    ASSERT_NE(nullptr, single.scene) << single.error;
    EXPECT_EQ(0u, single.scene->mNumTextures);
    ExpectVector(single.mesh()->mTextureCoords[0][1], 32.f, 16.f, 0.f);

    // No coordinates: no set.
    GameStudio none = GameStudio::Triangle("MDL4");
    // The triangles still hold coordinate indices 0, 1 and 2. With an empty list there is no last
    // entry to fall back on, so the reader must skip them altogether, without an overflow warning.
    none.texCoords.clear();
    ScopedTestLogger log;
    Import bare(none.bytes());
    ASSERT_NE(nullptr, bare.scene) << bare.error;
    EXPECT_EQ(nullptr, bare.mesh()->mTextureCoords[0]);
    EXPECT_FALSE(log.record().contains("Index overflow"));
}

TEST(MDLGameStudio, EmbeddedDDSGivesTheSizeOfTheCoordinates) {
    // Just the first 32 bytes of a DDS file. In that format the height is at byte 12 and the width
    // at byte 16, height first, and swapping the two would give 1 and 0.25 for the ratios below.
    std::string dds = "DDS ";
    PutU32(dds, 124);
    PutU32(dds, 0);
    PutU32(dds, 32);  // height
    PutU32(dds, 64);  // width
    dds += std::string(12, '\0');
    GameStudio m = GameStudio::Triangle("MDL5");
    m.numSkins = 1;
    // For type 6 the width field of the skin record holds the length of the data in bytes, not a
    // size in texels.
    m.skins = Skin5(6, static_cast<uint32_t>(dds.size()), 1, dds);
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumTextures);
    // The texture reports height 0 and a format hint, so it cannot supply the divisor. The size
    // has to come from the DDS header itself: 32 / 64 and 16 / 32.
    EXPECT_EQ(0u, imp.scene->mTextures[0]->mHeight);
    EXPECT_STREQ("dds", imp.scene->mTextures[0]->achFormatHint);
    ExpectVector(imp.mesh()->mTextureCoords[0][1], 0.5f, 0.5f, 0.f);

    // Too short to hold the size: the coordinates stay in texels, with a warning.
    m.skins = Skin5(6, 8, 1, dds.substr(0, 8));
    // Eight bytes hold only the magic word and the header length and end before the height at byte
    // 12. The import succeeds all the same.
    ScopedTestLogger log;
    Import tiny(m.bytes());
    ASSERT_NE(nullptr, tiny.scene) << tiny.error;
    EXPECT_TRUE(log.record().contains("Either the width or the height of the embedded DDS texture is zero"));
    ExpectVector(tiny.mesh()->mTextureCoords[0][1], 32.f, 16.f, 0.f);
}

TEST(MDLGameStudio, TexelFormatsOfSingleColourSkins) {
    struct Case {
        const char* what;
        const char* magic;
        int32_t width, height;
        std::string skin;
        vxColor4D color;
    };
    // Four texels with every bit set. Shifted up to eight bits, the 5-bit channels give 31 * 8 =
    // 248 and the 6-bit one 63 * 4 = 252.
    std::string rgb565;
    for (int i = 0; i < 4; ++i) PutU16(rgb565, 0xffff);
    // Texels are little-endian words. Bytes 21 43 form 0x4321, whose nibbles from the lowest up
    // are alpha 1, red 2, green 3 and blue 4, each times 16. The 24- and 32-bit formats store blue
    // first. The mip case is an 8 x 8 image of 128 bytes plus levels of 16, 4 and 1 texels, all
    // black.
    const Case cases[] = {
        // The low bits are not refilled: 31 gives 248, 63 gives 252.
        {"RGB565", "MDL4", 2, 2, Skin(2, rgb565), {248 / 255.f, 252 / 255.f, 248 / 255.f, 1.f}},
        {"ARGB4444", "MDL4", 1, 1, Skin(3, "\x21\x43"), {32 / 255.f, 48 / 255.f, 64 / 255.f, 16 / 255.f}},
        {"RGB888", "MDL5", 1, 1, Skin5(4, 1, 1, "\x10\x20\x30"), {0x30 / 255.f, 0x20 / 255.f, 0x10 / 255.f, 1.f}},
        {"ARGB8888", "MDL5", 1, 1, Skin5(5, 1, 1, std::string("\x10\x20\x30\x40", 4)),
         {0x30 / 255.f, 0x20 / 255.f, 0x10 / 255.f, 0x40 / 255.f}},
        {"RGB565 with mip levels", "MDL5", 1, 1, Skin5(10, 8, 8, std::string(128 + 2 * (1 + 4 + 16), '\0')),
         {0.f, 0.f, 0.f, 1.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameStudio m = GameStudio::Triangle(c.magic);
        // MDL4 skins carry no size of their own, so the header has to give it. The MDL5 rows
        // repeat it in Skin5().
        m.skinWidth = c.width;
        m.skinHeight = c.height;
        m.numSkins = 1;
        m.skins = c.skin;
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mNumTextures);
        const vxColor4D& e = c.color;
        ExpectColor(MaterialColor(imp.material(), VX_MATKEY_COLOR_DIFFUSE), e.r, e.g, e.b, e.a);
        // Only the colour channels are scaled by 0.05. Ambient alpha is 1 even where the texel's
        // own alpha is lower, as in the 4444 case with 16 / 255.
        ExpectColor(MaterialColor(imp.material(), VX_MATKEY_COLOR_AMBIENT), 0.05f * e.r, 0.05f * e.g, 0.05f * e.b, 1.f);
    }
}

TEST(MDLGameStudio, IndicesPastTheirListsTakeTheLastEntry) {
    GameStudio m = GameStudio::Triangle("MDL4");
    // The first three numbers index vertices, the last three coordinates. Vertex 3 and coordinates
    // 3 and 0xffff all lie past lists of three and are expected to end at entry 2.
    m.triangles[0] = {0, 3, 1, 0, 3, 0xffff};
    ScopedTestLogger log;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("Index overflow in MDLn vertex list"));
    EXPECT_TRUE(log.record().contains("Index overflow in MDLn UV coord list"));
    ExpectVector(imp.mesh()->mVertices[1], 0.f, 5.f, 0.f);
    // Coordinate 2 is texel (63, 63), so u is 63.5 / 64 and v is one minus that.
    ExpectVector(imp.mesh()->mTextureCoords[0][2], 63.5f / 64.f, 1.f - 63.5f / 64.f, 0.f);
}

// ---------------------------------------------------------------------------
// Recognition and malformed files

TEST(MDLImporter, RecognisesItsMagicWords) {
    // The extension and the magic word are tested against each other: b.mdl has the right
    // extension but a foreign magic word, and c.bin the reverse.
    VorlixTest::MapIOSystem io;
    io.files["a.mdl"] = Quake1::Triangle().bytes();
    io.files["b.mdl"] = "IDP2 is no MDL";
    io.files["c.bin"] = GameStudio::Triangle("MDL5").bytes();
    io.files["d"] = "IDST";
    MDLImporter reader;
    EXPECT_TRUE(reader.CanRead("a.mdl", &io, false));
    EXPECT_FALSE(reader.CanRead("b.mdl", &io, false));
    EXPECT_FALSE(reader.CanRead("c.bin", &io, false));
    // With the last argument set, the content decides and the extension no longer matters. A name
    // without an extension, like "d", is judged by its content even when the argument is false.
    EXPECT_TRUE(reader.CanRead("c.bin", &io, true));
    EXPECT_TRUE(reader.CanRead("d", &io, false));

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Quake Mesh / 3D GameStudio Mesh Importer", desc->mName);
    EXPECT_STREQ("mdl", desc->mFileExtensions);
    EXPECT_EQ(0u, desc->mMinMajor);
    EXPECT_EQ(7u, desc->mMaxMajor);
    EXPECT_EQ("Failed to open MDL file missing.mdl.", VorlixTest::MissingFileError<MDLImporter>("missing.mdl"));
}

// The start of a studio model header: magic, version, a 64-byte name and the
// file length, padded to the 244 bytes of a Half-Life header.
std::string StudioHeader(const char* magic, int32_t version) {
    std::string out = magic;
    VorlixTest::PutI32(out, version);
    VorlixTest::PutName(out, "models/barney.mdl", 64);
    // The stored length agrees with the real size of 244 bytes, which is also above the minimum
    // size that BrokenFilesAreRefused probes, so the magic word and version decide the error.
    VorlixTest::PutI32(out, 244);
    out.resize(244, '\0');
    return out;
}

TEST(MDLImporter, StudioModelsNameTheirKind) {
    // The version picks the message for IDST: 10 is Half-Life 1, 44 and 48 are the Source engine,
    // and 6 gets the general text that names the number.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"Half-Life 1", StudioHeader("IDST", 10), "Half-Life 1 MDLs (IDST, version 10) are not implemented"},
        {"Half-Life sequences", StudioHeader("IDSQ", 10), "Half-Life MDL sequence files (IDSQ, version 10)"},
        {"Source engine", StudioHeader("IDST", 48), "Half-Life 2 (Source engine) MDLs (IDST, version 48)"},
        {"Source engine, first version", StudioHeader("IDST", 44), "(Source engine) MDLs (IDST, version 44)"},
        {"other version", StudioHeader("IDST", 6), "Studio MDLs (IDST) of version 6 are not implemented"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(MDLImporter, BrokenFilesAreRefused) {
    const std::string good = Quake1::Triangle().bytes();
    const std::string size = "Invalid MDL file. The file is too small or contains invalid data.";
    using VorlixTest::PatchedU32;
    // All three counts are zero, and the expected message names the frames, so the frame count has
    // to be checked before the other two.
    std::string zero = PatchedU32(PatchedU32(PatchedU32(good, kNumFrames, 0), kNumVertices, 0), kNumTriangles, 0);

    // The MDL4 row expects the "[Quake 1 MDL]" prefix too, because the older formats share one
    // header check.
    std::vector<VorlixTest::BrokenFile> cases = {
        {"83 bytes", good.substr(0, 83), "MDL File is too small."},
        {"all counts zero", zero, "[Quake 1 MDL] There are no frames in the file"},
        {"no vertices", PatchedU32(good, kNumVertices, 0), "[Quake 1 MDL] There are no vertices in the file"},
        {"no triangles", PatchedU32(good, kNumTriangles, 0), "[Quake 1 MDL] There are no triangles in the file"},
        {"MDL4 without triangles", PatchedU32(GameStudio::Triangle("MDL4").bytes(), kNumTriangles, 0),
         "[Quake 1 MDL] There are no triangles in the file"},
    };
    // Signed counts: negative and huge values meet the bounds check.
    for (size_t field : {kNumVertices, kNumTriangles, kNumSkins}) {
        // The first two values are negative as signed numbers. The others make a 32-bit product
        // wrap: 0x15555556 coordinates of 12 bytes come to 2^32 + 8, which would look like 8, and
        // 0x40000000 vertices of 4 bytes would look like 0.
        for (uint32_t v : {0xffffffffu, 0x80000000u, 0x15555556u, 0x40000000u}) {
            cases.push_back({"count", PatchedU32(good, field, v), size});
        }
    }
    for (const char* magic : {"MDL3", "MDL4", "MDL5"}) {
        const std::string gs = GameStudio::Triangle(magic).bytes();
        for (size_t field : {kNumVertices, kNumTriangles, kNumSkins, kNumTexCoords}) {
            // Coordinates and byte-wide vertices take four bytes here, so 0x40000000 of them would
            // again wrap to 0 in 32 bits.
            for (uint32_t v : {0xffffffffu, 0x80000000u, 0x40000000u}) {
                cases.push_back({"MDL3-5 count", PatchedU32(gs, field, v), size});
            }
        }
    }
    // Skin sizes: the image must lie inside the file, whatever the product of width and height.
    Quake1 skinned = Quake1::Triangle();
    skinned.numSkins = 1;
    skinned.skins = PaletteSkin(0, 1);
    const std::string skinnedData = skinned.bytes();
    // 0x10000 texels by 4 rows is 262144 bytes, far more than the file holds. 0x80000000 times 4
    // or 8 would wrap to 0 in 32 bits and seem to fit.
    for (uint32_t w : {0x10000u, 0xffffffffu, 0x80000000u}) {
        cases.push_back({"skin width", PatchedU32(skinnedData, kSkinWidth, w), size});
        cases.push_back({"skin height", PatchedU32(skinnedData, kSkinHeight, w), size});
    }
    // Skin group with more times than the file holds.
    cases.push_back({"skin group", PatchedU32(PatchedU32(skinnedData, kHeaderSize, 1), kHeaderSize + 4, 0x7fffffffu), size});
    // Skin types whose data cannot be measured.
    for (uint32_t type : {1u, 4u, 7u, 0xffffffffu}) {
        // The first skin's type word sits directly behind the header. Type 1 means a skin group in
        // this format, so that entry of the list is tried as 7.
        cases.push_back({"skin type", PatchedU32(skinnedData, kHeaderSize, type == 1 ? 7u : type), "Skins of type"});
    }
    GameStudio five = GameStudio::Triangle("MDL5");
    five.numSkins = 1;
    // A valid record of one 4-byte texel, so each case below breaks only the field it patches.
    five.skins = Skin5(5, 1, 1, "abcd");
    const std::string fiveData = five.bytes();
    for (uint32_t type : {7u, 8u, 9u, 14u}) {
        cases.push_back({"MDL5 skin type", PatchedU32(fiveData, kHeaderSize, type), "Skins of type"});
    }
    // kHeaderSize + 4 is the width of the first skin. Once the type is patched to 6, the same
    // field is the byte length of the DDS data.
    for (uint32_t v : {0x10000u, 0xffffffffu}) {
        cases.push_back({"MDL5 skin width", PatchedU32(fiveData, kHeaderSize + 4, v), size});
        cases.push_back({"MDL5 DDS length", PatchedU32(PatchedU32(fiveData, kHeaderSize, 6), kHeaderSize + 4, v), size});
    }
    // A frame group whose frame count is out of the file, or zero.
    Quake1 grouped = Quake1::Triangle();
    // Only a type and a count are written. At four bytes per time, 0x40000000 times would wrap to
    // 0 in 32 bits and let the read go on.
    std::string head;
    PutI32(head, 1);
    PutU32(head, 0x40000000u);
    grouped.frameHead = head;
    cases.push_back({"frame group count", grouped.bytes(), size});
    VorlixTest::ExpectAllRefused<Import>(cases);

    // Not claimed through the importer, but the reader names what it found.
    const VorlixTest::ReaderResult unknown = VorlixTest::ReadWith<MDLImporter>("ABCD" + good.substr(4), {}, "m.mdl");
    EXPECT_EQ(nullptr, unknown.scene);
    // The message quotes the file name and the four magic bytes as found, so the name passed to
    // ReadWith has to match.
    EXPECT_EQ("Unknown MDL subformat m.mdl. Magic word (ABCD) is not known", unknown.error);
}

TEST(MDLImporter, SizeErrorNamesTheReadAndTheFileSize) {
    const std::string good = Quake1::Triangle().bytes();
    // The frames come last: cutting the file short makes the frame read pass its end.
    const std::string cut = good.substr(0, good.size() - 4);
    // The whole file is 176 bytes: 84 of header, 36 of coordinates, 16 for the triangle, 28 of
    // frame head and 12 of vertices. The error must therefore speak of a 172-byte file.
    Import imp(cut);
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find(" of a " + std::to_string(cut.size()) + "-byte file]")) << imp.error;
    EXPECT_NE(std::string::npos, imp.error.find("[read up to byte ")) << imp.error;
}

TEST(MDLImporter, EveryPrefixAndFlippedByteIsHandled) {
    // The three files together take different paths: palette skins in Quake 1, embedded texels in
    // MDL5 and 16-bit vertices in MDL4.
    Quake1 q = Quake1::Triangle();
    q.numSkins = 2;
    q.skins = PaletteSkin(0, 254) + PaletteSkin(3, 3);
    GameStudio g = GameStudio::Triangle("MDL5");
    g.numSkins = 1;
    std::string texels;
    // The texels 0, 1000, 2000 and 3000 differ, so the skin becomes a texture and is not reduced
    // to a material colour.
    for (int i = 0; i < 4; ++i) PutU16(texels, static_cast<uint16_t>(i * 1000));
    g.skins = Skin5(2, 2, 2, texels);
    GameStudio g4 = GameStudio::Triangle("MDL4");
    g4.frameType = 1;
    for (const std::string& data : {q.bytes(), g.bytes(), g4.bytes()}) {
        VorlixTest::ExpectCorruptionsEndCleanly<Import>(data);
    }
}

} // namespace

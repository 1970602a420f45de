// The material-library reader: what each MTL statement does to the model.
#include "formats/obj/ObjFileMtlImporter.h"
#include "formats/obj/ObjTestUtil.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix;
using ObjFile::Material;

namespace {

// A fresh model as the OBJ parser starts it, with a library read into it.
class ObjMtlReader : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the parser must stand before the reference
    // taken from its model. Parsing empty text still leaves "DefaultMaterial" in the library at
    // index 0, which is why later counts include it.
    std::unique_ptr<ObjFileParser> parser = ObjTest::Parse("");
    ObjFile::Model& model = *parser->GetModel();

    // The importer's constructor does all the reading, so the object is never used afterwards. The
    // text is copied with a closing zero byte. Calls in one test add up: they share the model, its
    // materials and its current material.
    void read(const std::string& text) {
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        ObjFileMtlImporter reader(buffer, "test.mtl", &model);
    }
    // Throws instead of asserting, because GoogleTest's ASSERT macros need a function that returns
    // void. The exception then fails the test with the missing name.
    const Material& material(const std::string& name) {
        const auto it = model.mMaterialMap.find(name);
        if (it == model.mMaterialMap.end()) throw std::runtime_error("no material " + name);
        return *it->second;
    }
};

// Takes the stored length rather than stopping at a zero byte, so a wrong length shows up in the
// comparison.
std::string Str(const vxString& s) {
    return std::string(s.data, s.length);
}

} // namespace

TEST_F(ObjMtlReader, NewMaterialWithColoursAndFactors) {
    read("# a library\nnewmtl red\nKa 0.1 0.2 0.3\nKd 1 0 0\nKs 0.5 0.5 0.5\nKe 0 0.25 0\n"
         "Ns 10\nNi 1.5\nd 0.5\nillum 2\n");
    ASSERT_EQ((std::vector<std::string>{"DefaultMaterial", "red"}), model.mMaterialLib);
    const Material& m = material("red");
    EXPECT_EQ(1u, m.mIndex);
    EXPECT_EQ("red", Str(m.mMaterialName));
    EXPECT_EQ(vxColor3D(0.1f, 0.2f, 0.3f), m.mAmbient);
    EXPECT_EQ(vxColor3D(1, 0, 0), m.mDiffuse);
    EXPECT_EQ(vxColor3D(0.5f, 0.5f, 0.5f), m.mSpecular);
    EXPECT_EQ(vxColor3D(0, 0.25f, 0), m.mEmissive);
    EXPECT_EQ(10.f, m.mShininess);
    EXPECT_EQ(1.5f, m.mIor);
    EXPECT_EQ(0.5f, m.mAlpha);
    EXPECT_EQ(2, m.mIlluminationModel);
    // A library leaves its last material selected, and statements or faces that follow rely on
    // this.
    EXPECT_EQ(&m, model.mCurrentMaterial);
}

TEST_F(ObjMtlReader, SingleColourValueStandsForAllChannels) {
    // One number fills all three channels. The blank and CR after 0.25 must not count as the start
    // of a second value, which would make the line an incomplete colour.
    read("newmtl grey\nKd 0.5\nKa 0.25 \r\nKs 0.1 0.2 0.3\n");
    const Material& m = material("grey");
    EXPECT_EQ(vxColor3D(0.5f, 0.5f, 0.5f), m.mDiffuse);
    EXPECT_EQ(vxColor3D(0.25f, 0.25f, 0.25f), m.mAmbient);
    EXPECT_EQ(vxColor3D(0.1f, 0.2f, 0.3f), m.mSpecular);
}

TEST_F(ObjMtlReader, LowerCaseColourAndTextureKeywords) {
    read("newmtl low\nkd 0.5 0.25 1\nka 0.1 0.2 0.3\nks 1 1 1\nke 0 0 1\nmap_kd wood.png\n");
    const Material& m = material("low");
    EXPECT_EQ(vxColor3D(0.5f, 0.25f, 1.f), m.mDiffuse);
    EXPECT_EQ(vxColor3D(0.1f, 0.2f, 0.3f), m.mAmbient);
    EXPECT_EQ(vxColor3D(1, 1, 1), m.mSpecular);
    EXPECT_EQ(vxColor3D(0, 0, 1), m.mEmissive);
    EXPECT_EQ("wood.png", Str(m.mTexture));
}

TEST_F(ObjMtlReader, DefaultsOfANewMaterial) {
    // With nothing but a name, the values below are those the material starts with: diffuse is 0.6
    // grey rather than black, and the illumination model is 1 rather than 0.
    read("newmtl plain\n");
    const Material& m = material("plain");
    EXPECT_EQ(vxColor3D(0, 0, 0), m.mAmbient);
    EXPECT_EQ(vxColor3D(0.6f, 0.6f, 0.6f), m.mDiffuse);
    EXPECT_EQ(vxColor3D(0, 0, 0), m.mSpecular);
    EXPECT_EQ(vxColor3D(0, 0, 0), m.mEmissive);
    EXPECT_EQ(1.f, m.mAlpha);
    EXPECT_EQ(0.f, m.mShininess);
    EXPECT_EQ(1, m.mIlluminationModel);
    EXPECT_EQ(1.f, m.mIor);
    EXPECT_EQ(0u, m.mTexture.length);
    for (bool clamp : m.mClamp) EXPECT_FALSE(clamp);
}

TEST_F(ObjMtlReader, MaterialNames) {
    // A nameless newmtl selects the default material, so the 0.1 colour lands there. The second
    // "newmtl red" selects the existing entry instead of adding one, and "two words" is cut at the
    // blank.
    read("newmtl\nKd 0.1 0.1 0.1\nnewmtl red\nKd 1 0 0\nnewmtl blue\nnewmtl red\nNs 5\n"
         "newmtl\tgreen\nKd 0 1 0\nnewmtl two words\n");
    EXPECT_EQ((std::vector<std::string>{"DefaultMaterial", "red", "blue", "green", "two"}), model.mMaterialLib);
    EXPECT_EQ(vxColor3D(0.1f, 0.1f, 0.1f), material("DefaultMaterial").mDiffuse);
    EXPECT_EQ(vxColor3D(1, 0, 0), material("red").mDiffuse);
    EXPECT_EQ(5.f, material("red").mShininess); // the second block changed the same material
    EXPECT_EQ(vxColor3D(0, 1, 0), material("green").mDiffuse);
}

TEST_F(ObjMtlReader, StatementsBeforeTheFirstMaterial) {
    // No material is selected yet when this Kd is read, so it is dropped and the default material
    // keeps its 0.6 grey.
    read("Kd 1 1 1\nnewmtl a\n");
    EXPECT_EQ(vxColor3D(0.6f, 0.6f, 0.6f), material("DefaultMaterial").mDiffuse);

    // A library read after a material use changes that material.
    model.mCurrentMaterial = &const_cast<Material&>(material("a"));
    // Statements act on the material selected at that moment: Kd still changes "a", and only then
    // does newmtl move on to "b".
    read("Kd 0 0 1\nnewmtl b\n");
    EXPECT_EQ(vxColor3D(0, 0, 1), material("a").mDiffuse);
    EXPECT_EQ(&material("b"), model.mCurrentMaterial);
}

TEST_F(ObjMtlReader, IgnoredStatements) {
    // Keywords must match as whole words. Were "decal" taken for "d", its file name would be read
    // as a number and throw, as "d x" does in BadNumbersThrow. Tr leaves alpha at 1. A bad illum
    // value gives 0 and does not throw.
    read("newmtl m\nkd 1 0 0\nKx 1\nNx 2\nTr 0.5\nTf 1 1 1\n  Kd 0.2 0.2 0.2\ndecal decal.png\n"
         "illumination x\nnorm n.png\nillum x\n");
    const Material& m = material("m");
    EXPECT_EQ(vxColor3D(0.2f, 0.2f, 0.2f), m.mDiffuse); // indented is read, lower case is not
    EXPECT_EQ(1.f, m.mAlpha);
    EXPECT_EQ(0, m.mIlluminationModel); // "illum x"

    // The material from the first read is still selected. An illum without a value must stop at
    // its line end, or it would swallow the Kd line after it.
    read("illum\nKd 0.5 0.5 0.5\nNs\t3\n");
    EXPECT_EQ(vxColor3D(0.5f, 0.5f, 0.5f), m.mDiffuse);
    EXPECT_EQ(3.f, m.mShininess);
    EXPECT_EQ(2u, model.mMaterialLib.size());
}

// Numbers with a bare trailing point, as several exporters write them.
TEST_F(ObjMtlReader, NumbersWithTrailingPoint) {
    // In "1.e0" the exponent follows the point directly, with no digit between them.
    read("newmtl p\nKs 0. 0 0\nKd 1. 0.5 1.\nNs 96.\nd 1.\nNi 1.e0\n");
    const Material& m = material("p");
    EXPECT_EQ(vxColor3D(0, 0, 0), m.mSpecular);
    EXPECT_EQ(vxColor3D(1, 0.5f, 1), m.mDiffuse);
    EXPECT_EQ(96.f, m.mShininess);
    EXPECT_EQ(1.f, m.mAlpha);
    EXPECT_EQ(1.f, m.mIor);
}

TEST_F(ObjMtlReader, BadNumbersThrow) {
    // Each text opens with newmtl so that the number has a material to apply to. A colour takes
    // one value or three, so the two in "Kd 1 0" are an error, not a grey.
    for (const char* text : {"newmtl m\nKd 1 0\n", "newmtl m\nNs\n", "newmtl m\nd x\n", "newmtl m\nKa 1 1 q\n"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(read(text), std::exception);
    }
}

TEST_F(ObjMtlReader, TextureStatements) {
    read("newmtl m\nmap_Kd -clamp on tex.png\nmap_Ka amb.png\nmap_KS spec.png\nmap_d alpha.png\n"
         "map_emissive e.png\nbump b.png\nmap_Kn n.png\ndisp d.png\nmap_Ns s.png\n");
    const Material& m = material("m");
    EXPECT_EQ("tex.png", Str(m.mTexture));
    EXPECT_TRUE(m.mClamp[Material::TextureDiffuse]);
    EXPECT_EQ("amb.png", Str(m.mTextureAmbient));
    EXPECT_EQ("spec.png", Str(m.mTextureSpecular));
    EXPECT_EQ("alpha.png", Str(m.mTextureOpacity));
    EXPECT_EQ("e.png", Str(m.mTextureEmissive));
    EXPECT_EQ("b.png", Str(m.mTextureBump));
    EXPECT_EQ("n.png", Str(m.mTextureNormal));
    EXPECT_EQ("d.png", Str(m.mTextureDisp));
    EXPECT_EQ("s.png", Str(m.mTextureSpecularity));
    // Starts at 1 to skip the diffuse slot, the only one given -clamp; the option must not spread
    // to the statements after it.
    for (int i = 1; i < Material::TextureCount; ++i) EXPECT_FALSE(m.mClamp[i]) << i;

    // map_bump fills the same slot as bump, so "bb.png" replaces "b.png". The option value is
    // accepted in upper case too.
    read("map_bump -clamp ON bb.png\nmap_Kd plain.png\n");
    EXPECT_EQ("bb.png", Str(m.mTextureBump));
    EXPECT_TRUE(m.mClamp[Material::TextureBump]);
    EXPECT_EQ("plain.png", Str(m.mTexture));
    EXPECT_FALSE(m.mClamp[Material::TextureDiffuse]); // a statement without the option resets it
}

TEST_F(ObjMtlReader, TextureOptionsAndNames) {
    struct Case {
        const char* line;
        const char* name;
    };
    // The number options take one to three values, so the reader must tell a value from a name: in
    // "-t 1 2 3.png" the name starts with a digit and is still a name. An unknown option is
    // skipped alone, without an argument.
    const std::vector<Case> cases = {
        {"map_Kd -o 1 2 3 -s 1 1 1 my tex.png", "my tex.png"},
        {"map_Kd -o 0.5 tex.png", "tex.png"},
        {"map_Kd -s 1 -2 tex.png", "tex.png"},
        {"map_Kd -t 1 2 3.png", "3.png"},
        {"map_Kd -mm 0 1 -bm 0.5 -blendu on -blendv off -boost 2 -texres 512 -imfchan r -type sphere t.png",
         "t.png"},
        {"map_Kd -unknown t.png", "t.png"},
        {"map_Kd textures\\wood.png  \r", "textures\\wood.png"},
        {"map_Kd -clamp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // All cases reuse material "m", so each name replaces the one before. The last case
        // therefore also shows that a statement without a name clears "textures\\wood.png".
        read(std::string("newmtl m\n") + c.line + "\n");
        EXPECT_EQ(c.name, Str(material("m").mTexture));
    }
}

TEST_F(ObjMtlReader, UnknownTextureTypes) {
    for (const char* line : {"map_Ke e.png", "map_refl r.png", "blend x"}) {
        SCOPED_TRACE(line);
        VorlixTest::ScopedTestLogger logger; // fresh: the logger drops repeated lines
        read(std::string("newmtl m\n") + line + "\n");
        EXPECT_TRUE(logger.record().contains("OBJ: MTL: Encountered unknown texture type"));
    }
    const Material& m = material("m");
    // None of the unknown types may fall through to a known slot. map_Ke is one of them; the
    // emissive texture is set by map_emissive.
    for (const vxString* texture : {&m.mTexture, &m.mTextureEmissive, &m.mTextureBump, &m.mTextureSpecular}) {
        EXPECT_EQ(0u, texture->length);
    }
}

TEST_F(ObjMtlReader, OverlongNamesAreNotStored) {
    // Longer than a vxString takes here. An overlong texture name leaves the earlier "keep.png" in
    // place, while an overlong material still gets its entry under the full name, with only
    // mMaterialName left empty.
    const std::string longName(1500, 'x');
    read("newmtl m\nmap_Kd keep.png\nmap_Kd " + longName + "\nnewmtl " + longName + "\n");
    EXPECT_EQ("keep.png", Str(material("m").mTexture));
    EXPECT_EQ(0u, material(longName).mMaterialName.length);
    EXPECT_EQ(3u, model.mMaterialLib.size());
}

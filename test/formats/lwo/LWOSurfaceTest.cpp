// LightWave surfaces as materials: LWO2 surface sub-chunks, texture and shader
// blocks, clips, and the LWOB surfaces with their legacy textures and polygons.
#include "LWOTestHelpers.h"


#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/LargePolygons.h"
#include "support/LWOWriter.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace VorlixTest::Iff;
using LwoTest::ImportLWO;
using LwoTest::SquareChunks;
using VorlixTest::BrokenFile;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

// Wraps one 16-bit value as a sub-chunk. LWO2 uses this for switches such as SIDE, LWOB for most
// of its surface values.
std::string U2Sub(const std::string& id, uint16_t v) {
    std::string d;
    U2(d, v);
    return SubChunk(id, d);
}

/** The one material of a square whose surface has the given sub-chunks (and chunks before the surface). */
struct SurfaceImport {
    // The extra chunks come first in the file, so clips are already there when the surface refers
    // to them. The smoothing value is the surface's smoothing angle, and 0 makes it flat.
    explicit SurfaceImport(const std::string& sub, float smoothing = 1.f, const std::string& before = "")
        : imp(Form("LWO2", before + SquareChunks(sub, smoothing))) {
        // The material is taken through the mesh and not by position, since a file may hold more
        // than one. It stays null after a failed import, so each test asserts on it before reading
        // properties.
        if (imp.scene) mat = imp.scene->mMaterials[imp.scene->mMeshes[0]->mMaterialIndex];
    }
    // mat points into the scene of this import, so it may be used only while the SurfaceImport
    // lives.
    ImportLWO imp;
    const vxMaterial* mat = nullptr;
};

TEST(LWOSurface, DefaultsAndShading) {
    // An empty surface with a smoothing angle of 0 shows the values that are written when the file
    // says nothing.
    SurfaceImport flat("", 0.f);
    ASSERT_NE(nullptr, flat.mat) << flat.imp.error;
    EXPECT_EQ("S", MaterialName(flat.mat));
    EXPECT_EQ(0, MaterialInt(flat.mat, VX_MATKEY_TWOSIDED));
    EXPECT_FLOAT_EQ(1.f, MaterialFloat(flat.mat, VX_MATKEY_REFRACTI));
    EXPECT_FLOAT_EQ(1.f, MaterialFloat(flat.mat, VX_MATKEY_BUMPSCALING));
    EXPECT_FLOAT_EQ(1.f, MaterialFloat(flat.mat, VX_MATKEY_OPACITY));
    EXPECT_EQ(0, MaterialInt(flat.mat, VX_MATKEY_BLEND_FUNC));
    EXPECT_EQ(int(vxShadingMode_Flat), MaterialInt(flat.mat, VX_MATKEY_SHADING_MODEL));
    // Shininess is left out altogether, not written as 0, when there is no specular part.
    EXPECT_FALSE(VorlixTest::HasProperty(flat.mat, VX_MATKEY_SHININESS));
    const vxColor4D d = MaterialColor(flat.mat, VX_MATKEY_COLOR_DIFFUSE);
    EXPECT_FLOAT_EQ(0.78431f, d.r);
    const vxColor4D spec = MaterialColor(flat.mat, VX_MATKEY_COLOR_SPECULAR);
    // Without a highlight tint the specular colour is white and takes nothing from the base
    // colour; ScalarSubChunks shows the other end with a tint of 1.
    EXPECT_FLOAT_EQ(1.f, spec.g);

    // The strings contain zero bytes, so each is built with an explicit length: "\x80\0" is an
    // ordinal with its terminator, and the shader names end in one zero or two, which keeps their
    // length even. GLOS alone gives no highlight, so the first row expects no shininess. The rows
    // with SPEC bring no GLOS, so their 36 comes from the default gloss.
    const struct {
        const char* what;
        std::string sub;
        int shading;
        float shininess;  // -12345: none
    } cases[] = {
        {"no specular", FloatSub("GLOS", {0.4f}), vxShadingMode_Gouraud, -12345.f},
        {"specular and gloss", FloatSub("SPEC", {0.5f}), vxShadingMode_Phong, 36.f},
        {"cel shader", FloatSub("SPEC", {0.5f}) + SubChunk("BLOK", SubChunk("SHDR", std::string("\x80\0", 2) +
                                                                       SubChunk("FUNC", std::string("LW_SuperCelShader\0", 18)))),
         vxShadingMode_Toon, 36.f},
        {"fresnel after unknown", SubChunk("BLOK", SubChunk("SHDR", std::string("\x80\0", 2) + SubChunk("FUNC", std::string("Other\0", 6)))) +
                                      SubChunk("BLOK", SubChunk("SHDR", std::string("\x81\0", 2) + SubChunk("FUNC", std::string("LW_FastFresnel\0\0", 16)))),
         vxShadingMode_Fresnel, -12345.f},
    };
    // In the last row the first block names an unknown shader. It must be passed over so that the
    // second block can still set the shading.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceImport s(c.sub);
        ASSERT_NE(nullptr, s.mat) << s.imp.error;
        EXPECT_EQ(c.shading, MaterialInt(s.mat, VX_MATKEY_SHADING_MODEL));
        // MaterialFloat is expected to answer -12345 when the property is missing, which lets one
        // comparison cover both kinds of row.
        EXPECT_FLOAT_EQ(c.shininess, MaterialFloat(s.mat, VX_MATKEY_SHININESS));
    }
    // A smoothing angle of 0 makes any surface flat, a cel shader too.
    SurfaceImport cel(SubChunk("BLOK", SubChunk("SHDR", std::string("\x80\0", 2) +
                                                            SubChunk("FUNC", std::string("AH_CelShader\0\0", 14)))),
                      0.f);
    ASSERT_NE(nullptr, cel.mat) << cel.imp.error;
    EXPECT_EQ(int(vxShadingMode_Flat), MaterialInt(cel.mat, VX_MATKEY_SHADING_MODEL));
}

TEST(LWOSurface, ScalarSubChunks) {
    // The values are chosen so that each expected number shows how it was made. LUMI gets four
    // bytes of 0x40, which as a float are about 3.0, so reading it would give a clearly non-zero
    // emission.
    SurfaceImport s(ColorSub(0.5f, 0.25f, 1.f) + FloatSub("DIFF", {0.5f}) + FloatSub("CLRH", {1.f}) +
                    FloatSub("TRAN", {0.25f}) + FloatSub("RIND", {1.5f}) + FloatSub("BUMP", {2.f}) +
                    U2Sub("SIDE", 3) + U2Sub("LINE", 1) + U2Sub("LINE", 0) + FloatSub("SMAN", {-0.5f}) +
                    SubChunk("LUMI", std::string(4, '\x40')));
    ASSERT_NE(nullptr, s.mat) << s.imp.error;
    EXPECT_EQ(1, MaterialInt(s.mat, VX_MATKEY_TWOSIDED));
    EXPECT_FLOAT_EQ(1.5f, MaterialFloat(s.mat, VX_MATKEY_REFRACTI));
    EXPECT_FLOAT_EQ(2.f, MaterialFloat(s.mat, VX_MATKEY_BUMPSCALING));
    // Opacity is one minus the transparency: 1 - 0.25.
    EXPECT_FLOAT_EQ(0.75f, MaterialFloat(s.mat, VX_MATKEY_OPACITY));
    const vxColor4D d = MaterialColor(s.mat, VX_MATKEY_COLOR_DIFFUSE);
    // The diffuse colour is the base colour times DIFF: 0.5 * 0.5 = 0.25 for red and 0.25 * 0.5 =
    // 0.125 for green. The specular colour below keeps the green of 0.25, so DIFF does not scale
    // it.
    EXPECT_FLOAT_EQ(0.25f, d.r);
    EXPECT_FLOAT_EQ(0.125f, d.g);
    // Highlight tint 1: the specular colour is the base colour.
    EXPECT_FLOAT_EQ(0.25f, MaterialColor(s.mat, VX_MATKEY_COLOR_SPECULAR).g);
    // LUMI is not read in LWO2 files.
    EXPECT_FLOAT_EQ(0.f, MaterialColor(s.mat, VX_MATKEY_COLOR_EMISSIVE).r);
    // The negative angle counts as its size: the surface is smoothed.
    EXPECT_EQ(int(vxShadingMode_Gouraud), MaterialInt(s.mat, VX_MATKEY_SHADING_MODEL));

    // SIDE 1 means the front only, while the 3 used above means both sides. ADTR lowers the
    // opacity as TRAN does, but also changes the blend function from its default of 0.
    SurfaceImport one(U2Sub("SIDE", 1) + FloatSub("ADTR", {0.5f}));
    ASSERT_NE(nullptr, one.mat) << one.imp.error;
    EXPECT_EQ(0, MaterialInt(one.mat, VX_MATKEY_TWOSIDED));
    EXPECT_FLOAT_EQ(0.5f, MaterialFloat(one.mat, VX_MATKEY_OPACITY));
    EXPECT_EQ(1, MaterialInt(one.mat, VX_MATKEY_BLEND_FUNC));
}

TEST(LWOSurface, SourceSurfaceGivesItsValues) {
    ScopedTestLogger log;
    std::string c = Tags({"B", "C"}) + Layer(0, "L");
    c += Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)});
    // The same triangle twice, once turned around, so that the surfaces B and C each have a
    // polygon.
    c += Polygons({{0, 1, 2}, {0, 2, 1}});
    c += PolygonTags("SURF", {{0, 0}, {1, 1}});
    c += Surface("A", ColorSub(1, 0, 0) + FloatSub("RIND", {2.f}));
    // The third argument names the source surface. B starts with A's values and then applies its
    // own sub-chunks, so it keeps the red but replaces the refraction index 2 with 3.
    c += Surface("B", FloatSub("RIND", {3.f}), "A");
    // A source that does not exist brings a warning only; C keeps the defaults, as its refraction
    // index of 1 shows.
    c += Surface("C", "", "Missing");
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // A is a material too, although no polygon uses it. The materials stand in file order, so B is
    // at 1 and C at 2.
    ASSERT_EQ(3u, imp.scene->mNumMaterials);
    const vxMaterial* b = imp.scene->mMaterials[1];
    EXPECT_EQ("B", MaterialName(b));
    EXPECT_FLOAT_EQ(1.f, MaterialColor(b, VX_MATKEY_COLOR_DIFFUSE).r);
    EXPECT_FLOAT_EQ(0.f, MaterialColor(b, VX_MATKEY_COLOR_DIFFUSE).g);
    EXPECT_FLOAT_EQ(3.f, MaterialFloat(b, VX_MATKEY_REFRACTI));
    EXPECT_FLOAT_EQ(1.f, MaterialFloat(imp.scene->mMaterials[2], VX_MATKEY_REFRACTI));
    EXPECT_TRUE(log.record().contains("LWO2: Unable to find source surface: Missing"));
}

// A polygon's tag names the first surface of its name, letters compared regardless of case; a tag
// no surface has gives the default surface.
TEST(LWOSurface, TagsNameTheFirstSurfaceOfTheirNameIgnoringCase) {
    // The second row has an exact match later in the file, yet the first name that matches without
    // regard to case wins. The fourth and fifth rows make sure that whole names are compared: Skin
    // must match neither Skin_2 nor Skins.
    const struct {
        const char* tag;
        std::vector<std::string> surfaces;
        const char* expected;
    } cases[] = {
        {"sKIN", {"Skin"}, "Skin"},
        {"SKIN", {"skin", "SKIN"}, "skin"},
        {"Skin", {"Other", "SKIN", "Skin"}, "SKIN"},
        {"Skin_2", {"Skin", "skin_2"}, "skin_2"},
        {"Skin", {"Skin_2", "Skins"}, "LWODefaultSurface"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // No PTAG chunk is written. A polygon without a tag of its own uses tag 0, which is the
        // one name in the list.
        std::string chunks = Tags({c.tag}) + Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)}) +
                             Polygons({{0, 1, 2}});
        // The surfaces come after the polygons, so names can be matched only once the whole file
        // has been read.
        for (const std::string& name : c.surfaces) chunks += Surface(name, "");
        ImportLWO imp(Form("LWO2", chunks));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        // Unused surfaces are materials as well, so the mesh's own index has to be followed.
        EXPECT_EQ(c.expected, MaterialName(imp.scene->mMaterials[imp.scene->mMeshes[0]->mMaterialIndex]));
    }
}

// The last argument is the projection, where 0 is planar and 1 cylindrical. A projected block
// needs no UV map, so "none" is just a filler for the map name.
std::string PlanarBlock(const std::string& ordinal, const std::string& channel, uint16_t clip) {
    return ImageBlock(ordinal, channel, clip, "none", 0);
}

// Surfaces copying a surface of many texture blocks would each make a material of them all. Under
// the default allowance every copy is read and the materials past the allowance share a default
// one; past an allowance the caller lowers, the copies are cut while the file is read: the
// surfaces past it keep their source's values without its blocks, said once, and the scene is
// marked incomplete.
TEST(LWOSurface, CopiedTextureBlocksAreBoundedPerObject) {
    std::string blocks;
    // 200 blocks copied by 1500 surfaces would make 300,000 texture layers out of a file that
    // spells out only 200.
    for (int i = 0; i < 200; ++i) blocks += PlanarBlock("\x80", "COLR", 1);
    std::string c = Tags({"S"}) + Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)}) +
                    Polygons({{0, 1, 2}}) + StillClip(1, "a.png");
    c += Surface("Base", ColorSub(1, 0, 0) + blocks);
    for (int i = 0; i < 1500; ++i) c += Surface("C" + std::to_string(i), "", "Base");
    // S is the surface of the only polygon and stands behind all the copies.
    c += Surface("S", "");
    const std::string file = Form("LWO2", c);
    {
        // The inner scope ends this logger before the second part starts its own, so each record
        // holds the messages of one import.
        ScopedTestLogger log;
        ImportLWO imp(file);
        ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                     "the meshes of further surfaces share a default material",
                                                     VorlixTest::DefaultAllowance(file.size())));
        EXPECT_FALSE(log.record().contains("copied from source surfaces"));
        // Material 0 is Base and material 1 its first copy, C0. Under the default allowance that
        // copy still has all 200 layers and Base's red.
        EXPECT_EQ(200u, imp.scene->mMaterials[1]->GetTextureCount(vxTextureType_Diffuse));
        EXPECT_FLOAT_EQ(1.f, MaterialColor(imp.scene->mMaterials[1], VX_MATKEY_COLOR_DIFFUSE).r);
    }
    ScopedTestLogger log;
    // This import goes through MemoryImport because it has to hand importer settings to the
    // reader, here an allowance lowered to 1.
    const VorlixTest::MemoryImport<LWOImporter> imp(file, "lwo", vxProcess_ValidateDataStructure,
                                                    VorlixTest::AllowanceKeys(1));
    ASSERT_TRUE(VorlixTest::CutAtTheAllowance(imp.scene, imp.error, log.record(),
                                              "Texture and shader blocks copied from source surfaces",
                                              VorlixTest::SetAllowance(1),
                                              "surfaces past it take their source's values without its blocks"));
}

// Texture layers by ordinal, their clips, and the keys written for them.
TEST(LWOSurface, TextureBlocksAndClips) {
    std::string clips = StillClip(1, "one.png") + StillClip(2, "two.png") + StillClip(3, "three.png");
    // Layers are sorted by ordinal, and layers with the same ordinal keep their file order. The
    // two blocks with \x80, clips 1 and 3, therefore come before the one with \x81, clip 2.
    SurfaceImport s(PlanarBlock("\x80", "COLR", 1) + PlanarBlock("\x81", "COLR", 2) + PlanarBlock("\x80", "COLR", 3),
                    1.f, clips);
    ASSERT_NE(nullptr, s.mat) << s.imp.error;
    EXPECT_EQ("one.png", MaterialString(s.mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("three.png", MaterialString(s.mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 1)));
    EXPECT_EQ("two.png", MaterialString(s.mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 2)));
    EXPECT_EQ(int(vxTextureMapping_Plane), MaterialInt(s.mat, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(int(vxTextureOp_Add), MaterialInt(s.mat, VX_MATKEY_TEXOP(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(0, MaterialInt(s.mat, VX_MATKEY_TEXFLAGS(vxTextureType_Diffuse, 0)));
    // The blocks have no usual wrap settings of their own to change here, so the plain repeat mode
    // is expected.
    EXPECT_EQ(int(vxTextureMapMode_Wrap), MaterialInt(s.mat, VX_MATKEY_MAPPINGMODE_U(vxTextureType_Diffuse, 0)));

    // A clip number that matches nothing, a clip kind that is not supported, a reference.
    std::string nega;
    // A CLIP body starts with its clip number. The kind is taken from the sub-chunk behind it, and
    // NEGA is not a kind that gives a picture.
    U4(nega, 5);
    nega += U2Sub("NEGA", 1) + U2Sub("STIL", 0);
    std::string xref;
    U4(xref, 6);
    std::string xrefData;
    // The reference points at 9, far past the six clips of this file.
    U4(xrefData, 9);
    xref += SubChunk("XREF", xrefData);
    std::string iseq;
    U4(iseq, 7);
    std::string seq;
    // The fields of an image sequence in file order: the number of digits is 3, the first picture
    // has the number 7, and the name is put together from "img" and ".png".
    U1(seq, 3);
    U1(seq, 0);
    I2(seq, 0);
    U4(seq, 0);
    I2(seq, 7);
    U4(seq, 0);
    S0(seq, "img");
    S0(seq, ".png");
    iseq += SubChunk("ISEQ", seq);
    ScopedTestLogger log;
    // The blocks ask for a clip number that does not exist, the NEGA clip, the reference and the
    // sequence. Rising ordinals keep them in this order.
    SurfaceImport t(PlanarBlock("\x80", "SPEC", 42) + PlanarBlock("\x81", "SPEC", 5) + PlanarBlock("\x82", "SPEC", 6) +
                        PlanarBlock("\x83", "SPEC", 7),
                    1.f, clips + Chunk("CLIP", nega) + Chunk("CLIP", xref) + Chunk("CLIP", iseq));
    ASSERT_NE(nullptr, t.mat) << t.imp.error;
    // A number without a clip leaves a placeholder name, and the layer still takes index 0. The
    // flags belong to a clip, so none are written for it.
    EXPECT_EQ("$texture.png", MaterialString(t.mat, VX_MATKEY_TEXTURE(vxTextureType_Specular, 0)));
    EXPECT_FALSE(VorlixTest::HasProperty(t.mat, VX_MATKEY_TEXFLAGS(vxTextureType_Specular, 0)));
    // The NEGA layer is dropped without using up an index, so the reference follows at 1. Pointing
    // out of range, it falls back to the first clip.
    EXPECT_EQ("one.png", MaterialString(t.mat, VX_MATKEY_TEXTURE(vxTextureType_Specular, 1)));
    // The number 7 is padded with blanks, not zeros, to the three digits asked for.
    EXPECT_EQ("img  7.png", MaterialString(t.mat, VX_MATKEY_TEXTURE(vxTextureType_Specular, 2)));
    // Four blocks gave three textures, so there is nothing at index 3.
    EXPECT_EQ("<none>", MaterialString(t.mat, VX_MATKEY_TEXTURE(vxTextureType_Specular, 3)));
    EXPECT_TRUE(log.record().contains("LWO2: Clip index is out of bounds"));
    EXPECT_TRUE(log.record().contains("LWO2: Clip type is not supported"));
    EXPECT_TRUE(log.record().contains("LWO2: Clip referrer index is out of range"));
}

// A projected texture whose clip cannot be used leaves no property at the
// index it would have had.
TEST(LWOSurface, AnUnusableClipLeavesNoPropertiesBehind) {
    std::string self;
    // This clip has the number 2, which is what texture blocks ask for. A reference counts places
    // in the file from 0 instead, so the target of 1 below is this same clip.
    U4(self, 2);
    std::string target;
    U4(target, 1); // the clip at place 1 in the file: this one, a reference to a reference
    self += SubChunk("XREF", target);
    ScopedTestLogger log;
    SurfaceImport t(PlanarBlock("\x80", "SPEC", 1) + PlanarBlock("\x81", "SPEC", 2), 1.f,
                    StillClip(1, "one.png") + Chunk("CLIP", self));
    ASSERT_NE(nullptr, t.mat) << t.imp.error;
    EXPECT_EQ(1u, t.mat->GetTextureCount(vxTextureType_Specular));
    EXPECT_EQ("one.png", MaterialString(t.mat, VX_MATKEY_TEXTURE(vxTextureType_Specular, 0)));
    // The axis is written for projected layers, so it would be the leftover of the second layer
    // had its properties been added before the clip was found unusable.
    EXPECT_FALSE(VorlixTest::HasProperty(t.mat, VX_MATKEY_TEXMAP_AXIS(vxTextureType_Specular, 1)));
    EXPECT_TRUE(log.record().contains("LWO2: Clip type is not supported"));
}

TEST(LWOSurface, TextureListsAndMappings) {
    const std::string clip = StillClip(1, "C:\\tex.png");
    ScopedTestLogger log;
    // A procedural colour layer is not usable, so the diffuse list is written instead.
    std::string proc = SubChunk("BLOK", SubChunk("PROC", std::string("\x80\0", 2) + SubChunk("CHAN", "COLR")));
    // Projection 1 is the cylinder. The block is on the DIFF channel, which is the second choice
    // for the diffuse textures behind COLR.
    std::string cylinder = ImageBlock("\x80", "DIFF", 1, "none", 1);
    // The six-byte BLOK header is cut off so that WRAP, WRPW and AXIS can be added to the same
    // block before it is wrapped again.
    std::string body = cylinder.substr(6);
    std::string wrap;
    // The two words are the wrap modes for width and height. The 2 gives mirroring along u; the 0
    // is RESET, which has no counterpart and becomes clamping along v with a warning.
    U2(wrap, 2);
    U2(wrap, 0);
    body += SubChunk("WRAP", wrap) + FloatSub("WRPW", {3.f}) + U2Sub("AXIS", 1);
    cylinder = SubChunk("BLOK", body);
    // Neither a header without a CHAN nor the LUMI channel used below leads to a texture list, so
    // both are reported as unknown types and the import goes on.
    std::string noChannel = SubChunk("BLOK", SubChunk("IMAP", std::string("\x80\0", 2)));
    std::string luminosity = ImageBlock("\x80", "LUMI", 1, "none", 0);
    SurfaceImport s(proc + cylinder + noChannel + luminosity + SubChunk("BLOK", SubChunk("XXXX", "")), 1.f, clip);
    ASSERT_NE(nullptr, s.mat) << s.imp.error;
    EXPECT_EQ("C:\\tex.png", MaterialString(s.mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(int(vxTextureMapping_Cylinder), MaterialInt(s.mat, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(int(vxTextureMapMode_Mirror), MaterialInt(s.mat, VX_MATKEY_MAPPINGMODE_U(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(int(vxTextureMapMode_Clamp), MaterialInt(s.mat, VX_MATKEY_MAPPINGMODE_V(vxTextureType_Diffuse, 0)));
    vxUVTransform trafo;
    // The size is passed by pointer, first as the room in floats, so it is set anew before the
    // second call.
    unsigned int size = sizeof(trafo) / sizeof(float);
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(s.mat, VX_MATKEY_UVTRANSFORM(vxTextureType_Diffuse, 0),
                                                        reinterpret_cast<float*>(&trafo), &size));
    // WRPW says how often the picture repeats around the cylinder and becomes the scaling along u.
    EXPECT_FLOAT_EQ(3.f, trafo.mScaling.x);
    vxVector3D axis;
    size = 3;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialFloatArray(s.mat, VX_MATKEY_TEXMAP_AXIS(vxTextureType_Diffuse, 0),
                                                        &axis.x, &size));
    // AXIS 1 is the y axis, so the vector is (0, 1, 0).
    EXPECT_FLOAT_EQ(1.f, axis.y);
    const auto& r = log.record();
    EXPECT_TRUE(r.contains("LWO2: Found procedural texture, this is not supported"));
    // (the second of two equal lines in a row is logged as a repetition)
    EXPECT_TRUE(r.contains("LWO2: Encountered unknown texture type"));
    EXPECT_TRUE(r.contains("LWO2: Found an unsupported surface BLOK"));
    EXPECT_TRUE(r.contains("LWO2: Unsupported texture map mode: RESET"));

    // A UV layer whose map no mesh set uses counts as handled: no diffuse list, no keys.
    SurfaceImport uv(ImageBlock("\x80", "COLR", 1, "nowhere") + cylinder, 1.f, clip);
    ASSERT_NE(nullptr, uv.mat) << uv.imp.error;
    // The UV layer on COLR is what keeps the usable cylinder on DIFF from being written.
    EXPECT_FALSE(VorlixTest::HasProperty(uv.mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // A disabled colour layer does not count.
    SurfaceImport off(ImageBlock("\x80", "COLR", 1, "none", 0, false) + cylinder, 1.f, clip);
    ASSERT_NE(nullptr, off.mat) << off.imp.error;
    EXPECT_EQ(int(vxTextureMapping_Cylinder), MaterialInt(off.mat, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
}

TEST(LWOSurface, TexturePathsGainASeparatorBehindTheirFolder) {
    // A colon followed directly by a name gets a slash behind it. Paths that already have a
    // separator there, of either kind, and paths without a colon stay as they are.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"Images:wood.tga", "Images:/wood.tga"},
        {"C:\\tex.png", "C:\\tex.png"},
        {"C:/tex.png", "C:/tex.png"},
        {"plain.png", "plain.png"},
    };
    for (const auto& c : cases) {
        // Two layers use the same clip, so the path is handled twice. The second check makes sure
        // that the slash is not added once more.
        SurfaceImport s(PlanarBlock("\x80", "COLR", 1) + PlanarBlock("\x81", "COLR", 1), 1.f, StillClip(1, c.path));
        ASSERT_NE(nullptr, s.mat) << s.imp.error;
        EXPECT_EQ(c.expected, MaterialString(s.mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        EXPECT_EQ(c.expected, MaterialString(s.mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 1)));
    }
}

// ExpectAllRefused reads scene and error from the object it builds. They are copied out of the
// inner import here, because each case gives just the sub-chunks and not a whole file.
struct ImportSurface {
    explicit ImportSurface(const std::string& sub) : imp(Form("LWO2", SquareChunks(sub))) {
        scene = imp.scene;
        error = imp.error;
    }
    ImportLWO imp;
    const vxScene* scene;
    std::string error;
};

TEST(LWOSurface, MalformedSurfacesAreRefused) {
    std::string pastSurface = FloatSub("DIFF", {1.f});
    // Byte 5 is the lower length byte of the sub-chunk header, so DIFF claims 40 bytes.
    pastSurface[5] = 40;
    std::string headerPastBlock = SubChunk("BLOK", SubChunk("IMAP", std::string("\x80\0", 2)));
    // The BLOK header takes bytes 0 to 5 and the IMAP header 6 to 11, so byte 11 is the lower
    // length byte of IMAP.
    headerPastBlock[11] = 30;
    std::string imapPastBlock = ImageBlock("\x80", "COLR", 1, "uv");
    // The map name "uv" with its padding takes the last four bytes, which puts the lower length
    // byte fifth from the end.
    imapPastBlock[imapPastBlock.size() - 5] = 20;  // length of the VMAP sub-chunk
    std::string texHeaderPast = SubChunk("BLOK", SubChunk("IMAP", std::string("\x80\0", 2) + SubChunk("CHAN", "COLR")));
    // The four letters of COLR are the body of CHAN, so its lower length byte is again fifth from
    // the end.
    texHeaderPast[texHeaderPast.size() - 5] = 9;  // CHAN claims more than the header holds
    std::string shaderPast = SubChunk("BLOK", SubChunk("SHDR", std::string("\x80\0", 2) + SubChunk("FUNC", "ab")));
    // FUNC has a body of two bytes here, so its lower length byte is third from the end.
    shaderPast[shaderPast.size() - 3] = 9;
    // The first and the last four rows have lengths that reach past the chunk around them; the
    // rows between have bodies shorter than their fixed part, such as a COLR of two floats where
    // three are needed.
    const std::vector<BrokenFile> cases = {
        {"sub-chunk past the surface", pastSurface, "LWO2: Invalid surface chunk length"},
        {"short COLR", FloatSub("COLR", {1.f, 1.f}), "LWO: COLR chunk is too small"},
        {"short DIFF", SubChunk("DIFF", "ab"), "LWO: DIFF chunk is too small"},
        {"short SIDE", SubChunk("SIDE", "a"), "LWO: SIDE chunk is too small"},
        {"short VCOL", SubChunk("VCOL", "abcdefgh"), "LWO: VCOL chunk is too small"},
        {"short BLOK", SubChunk("BLOK", "abc"), "LWO: BLOK chunk is too small"},
        {"block header past the block", headerPastBlock, "LWO2: Invalid surface BLOK header length"},
        {"image map past the block", imapPastBlock, "LWO2: Invalid SURF.BLOCK chunk length"},
        {"texture header sub-chunk", texHeaderPast, "LWO2: Invalid texture header chunk length"},
        {"shader sub-chunk", shaderPast, "LWO2: Invalid shader header chunk length"},
    };
    VorlixTest::ExpectAllRefused<ImportSurface>(cases);
}

// ------------------------------------------------------------------------------------------
// LWOB

std::string LwobSurface(const std::string& name, const std::string& sub) {
    // An LWOB surface starts with its own name and has no source name behind it, unlike the LWO2
    // surfaces made by Surface.
    std::string d;
    S0(d, name);
    return Chunk("SURF", d + sub);
}

std::string LwobPoints() {
    // The corners of a unit square, so valid indices are 0 to 3.
    return Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 1, 0), vxVector3D(1, 0, 0)});
}

// Appends one polygon record to pols: corner count, corners and a signed surface number. Surface
// numbers count from 1, and a negative one says that a count of detail polygons follows, which the
// caller has to add.
std::string LwobTriangle(std::string& pols, int16_t surface, uint16_t a = 0, uint16_t b = 1, uint16_t c = 2) {
    U2(pols, 3);
    U2(pols, a);
    U2(pols, b);
    U2(pols, c);
    I2(pols, surface);
    return pols;
}

TEST(LWOBFile, DetailPolygonsAndSurfaceNumbers) {
    ScopedTestLogger log;
    std::string pols;
    // The number -2 stands for surface 2, which is B, with the sign announcing details.
    LwobTriangle(pols, -2);  // one detail polygon follows
    U2(pols, 1);
    // The detail polygon has the same record form and a surface of its own, here A. The record
    // after it is an ordinary one again, and its surface 0 is not valid.
    LwobTriangle(pols, 1, 0, 2, 3);
    LwobTriangle(pols, 0, 1, 2, 3);
    std::string srfs;
    S0(srfs, "A");
    S0(srfs, "B");
    // POLS comes before SRFS, so surface numbers can be matched to names only after all chunks are
    // read.
    const std::string c = LwobPoints() + Chunk("POLS", pols) + Chunk("SRFS", srfs) + LwobSurface("A", "") +
                          LwobSurface("B", "");
    ImportLWO imp(Form("LWOB", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* s = imp.scene;
    // One mesh each for A, B and the default surface, which takes the polygon with number 0.
    ASSERT_EQ(3u, s->mNumMeshes);
    ASSERT_EQ(3u, s->mNumMaterials);
    EXPECT_EQ("LWODefaultSurface", MaterialName(s->mMaterials[2]));
    EXPECT_FLOAT_EQ(0.6f, MaterialColor(s->mMaterials[2], VX_MATKEY_COLOR_DIFFUSE).r);
    // Mesh of surface A holds the detail polygon, B the parent.
    const vxMesh* a = LwoTest::MeshOfMaterial(s, "A");
    const vxMesh* b = LwoTest::MeshOfMaterial(s, "B");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // A holds points 0, 2 and 3 of the detail polygon, B holds 0, 1 and 2 of its parent. The
    // checked corners differ between the two, so a mix-up would show.
    VorlixTest::ExpectVector(a->mVertices[1], 1, 1, 0);
    VorlixTest::ExpectVector(a->mVertices[2], 1, 0, 0);
    VorlixTest::ExpectVector(b->mVertices[2], 1, 1, 0);
    VorlixTest::ExpectVector(b->mVertices[1], 0, 1, 0);
    EXPECT_TRUE(log.record().contains("LWO: Invalid face surface index"));

    // A second PNTS or POLS chunk is ignored.
    ImportLWO twice(Form("LWOB", c + LwobPoints() + Chunk("POLS", pols)));
    ASSERT_NE(nullptr, twice.scene) << twice.error;
    EXPECT_EQ(3u, twice.scene->mNumMeshes);
}

TEST(LWOBFile, BrokenPolygonRecordsEndTheList) {
    ScopedTestLogger log;
    std::string pols;
    LwobTriangle(pols, 1);
    // Point 9 does not exist. The corner is dropped and the polygon stays with the other two.
    LwobTriangle(pols, 1, 0, 9, 2);  // index past the points
    U2(pols, 0);                     // no corners
    I2(pols, 1);
    // The record claims five corners, but the chunk ends after one.
    U2(pols, 5);                     // cut record
    U2(pols, 0);
    std::string deep;
    for (int i = 0; i < 3000; ++i) {  // detail polygons nested deeper than a stack could recurse
        // Each record has surface -1 and a detail count of 1, so each polygon is the detail of the
        // one before it. The last one announces a detail that never comes.
        U2(deep, 3);
        U2(deep, 0);
        U2(deep, 1);
        U2(deep, 2);
        I2(deep, -1);
        U2(deep, 1);
    }
    std::string srfs;
    S0(srfs, "A");
    ImportLWO imp(Form("LWOB", LwobPoints() + Chunk("POLS", pols) + Chunk("SRFS", srfs)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The first two records make faces. The one without corners and the cut one add nothing, and
    // neither fails the import.
    EXPECT_EQ(2u, imp.scene->mMeshes[0]->mNumFaces);
    EXPECT_EQ(2u, imp.scene->mMeshes[0]->mFaces[1].mNumIndices);
    EXPECT_TRUE(log.record().contains("LWOB: face index is out of range"));
    EXPECT_TRUE(log.record().contains("LWOB: Face has 0 indices"));

    ImportLWO nested(Form("LWOB", LwobPoints() + Chunk("POLS", deep) + Chunk("SRFS", srfs)));
    ASSERT_NE(nullptr, nested.scene) << nested.error;
    // Each level of nesting gives one face, so none may be lost at a depth limit.
    EXPECT_EQ(3000u, nested.scene->mMeshes[0]->mNumFaces);
}

// LWOB counts a polygon's corners in 16 bits: one polygon may have up to 65535.
TEST(LWOBFile, PolygonsOfMoreCornersThanAFaceHoldsBecomeTriangles) {
    for (const VorlixTest::LargePolygon& polygon :
         {VorlixTest::CirclePolygon(40000), VorlixTest::StarPolygon(40000)}) {
        SCOPED_TRACE(polygon.name);
        std::string pols, srfs;
        // 40000 is above 32767, so the count and the indices have to be read as unsigned 16-bit
        // numbers.
        U2(pols, static_cast<uint16_t>(polygon.corners.size()));
        for (size_t i = 0; i < polygon.corners.size(); ++i) U2(pols, static_cast<uint16_t>(i));
        I2(pols, 1);
        S0(srfs, "Default");
        const std::string file = Form("LWOB", Points(polygon.corners) + Chunk("SRFS", srfs) + Chunk("POLS", pols) +
                                                  LwobSurface("Default", ""));
        VorlixTest::ExpectLargePolygonImported<LWOImporter>(file, "lwo", polygon);
    }
}

TEST(LWOBFile, SurfacesWithLegacyTextures) {
    ScopedTestLogger log;
    // The TFLG at the end of this list comes before any texture has been opened, so it has nothing
    // to apply to and brings the "Unexpected" warning.
    std::string sub = SubChunk("COLR", std::string("\xff\x80\x00\x00", 4)) + U2Sub("DIFF", 255) +
                      U2Sub("SPEC", 128) + U2Sub("GLOS", 40) + U2Sub("LUMI", 255) + U2Sub("FLAG", 0x0104) +
                      U2Sub("TFLG", 2);
    std::string type;
    S0(type, "Planar Image Map");
    // CTEX opens a colour texture, and the sub-chunks behind it belong to that texture until the
    // next one opens. The flag word 0x12 includes the negate bit, which is reported and otherwise
    // ignored.
    sub += SubChunk("CTEX", type) + U2Sub("TFLG", 0x12);
    std::string img;
    S0(img, "Images:wood(sequence)");
    // TVAL is a single byte, the strength of the texture: 128 of 255, about 0.5.
    sub += SubChunk("TIMG", img) + SubChunk("TVAL", "\x80");
    std::string noise;
    S0(noise, "Fractal Noise");
    // A texture kind the reader does not know is reported and left out, while the surface around
    // it stays.
    sub += SubChunk("BTEX", noise);
    std::string cubic;
    S0(cubic, "Cubic Image Map");
    // This texture is of a known kind but has no TIMG behind it, so there is no file name to use.
    sub += SubChunk("STEX", cubic);
    std::string lwob = LwobPoints();
    std::string pols;
    LwobTriangle(pols, 1);
    std::string srfs;
    S0(srfs, "A");
    lwob += Chunk("POLS", pols) + Chunk("SRFS", srfs) + LwobSurface("A", sub);
    ImportLWO imp(Form("LWOB", lwob));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMaterial* m = imp.scene->mMaterials[0];
    // In the flag word 0x0104 the bit 0x100 makes the surface two-sided and 0x4 makes it smooth,
    // which together with SPEC leads to Phong shading below.
    EXPECT_EQ(1, MaterialInt(m, VX_MATKEY_TWOSIDED));
    EXPECT_FLOAT_EQ(20.f, MaterialFloat(m, VX_MATKEY_SHININESS));
    EXPECT_EQ(int(vxShadingMode_Phong), MaterialInt(m, VX_MATKEY_SHADING_MODEL));
    // The full luminosity of 255 is written as 0.8 and not as 1.
    EXPECT_FLOAT_EQ(0.8f, MaterialColor(m, VX_MATKEY_COLOR_EMISSIVE).r);
    EXPECT_FLOAT_EQ(1.f, MaterialColor(m, VX_MATKEY_COLOR_DIFFUSE).r);
    // Two changes meet in this name: a slash goes in behind the colon, and "(sequence)" is
    // replaced by the number 000 of the first picture.
    EXPECT_EQ("Images:/wood000", MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(int(vxTextureMapping_Plane), MaterialInt(m, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
    EXPECT_NEAR(128.f / 255.f, MaterialFloat(m, VX_MATKEY_TEXBLEND(vxTextureType_Diffuse, 0)), 1e-6f);
    const auto& r = log.record();
    EXPECT_TRUE(r.contains("LWOB: Unexpected TFLG chunk"));
    EXPECT_TRUE(r.contains("LWOB: Ignoring 'negate' flag on texture"));
    EXPECT_TRUE(r.contains("LWOB: Unsupported legacy texture: Fractal Noise"));
    EXPECT_TRUE(r.contains("LWOB: Empty file name"));
}

TEST(LWOBFile, SurfaceSubChunkPastTheSurfaceIsCut) {
    ScopedTestLogger log;
    std::string sub = U2Sub("DIFF", 255) + SubChunk("COLR", std::string("\x00\xff\x00", 3));
    // COLR has a body of three bytes, so its lower length byte is fourth from the end.
    sub[sub.size() - 4] = 50;  // COLR claims 50 bytes
    std::string pols;
    LwobTriangle(pols, 1);
    std::string srfs;
    S0(srfs, "A");
    ImportLWO imp(Form("LWOB", LwobPoints() + Chunk("POLS", pols) + Chunk("SRFS", srfs) + LwobSurface("A", sub)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The claimed 50 bytes are cut to the three that are left, 00 ff 00, which are enough for a
    // colour. Green is 255/255 times a DIFF of 1. The LWO2 reader refuses a file with such a
    // length instead.
    EXPECT_FLOAT_EQ(1.f, MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE).g);
    EXPECT_TRUE(log.record().contains("LWOB: Invalid surface chunk length. Trying to continue."));

    // This FLAG fits inside the surface but is a byte short of its 16-bit value. Unlike a length
    // that is too long, that fails the import in LWOB as well.
    ImportLWO shortFlag(Form("LWOB", LwobPoints() + Chunk("POLS", pols) + Chunk("SRFS", srfs) +
                                         LwobSurface("A", SubChunk("FLAG", "a"))));
    EXPECT_EQ(nullptr, shortFlag.scene);
    EXPECT_NE(std::string::npos, shortFlag.error.find("LWO: FLAG chunk is too small")) << shortFlag.error;
}

} // namespace

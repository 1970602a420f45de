// Quake III skin files and shader scripts, and the materials made of shaders.
#include "formats/md3/Q3Shader.h"

#include <vorlix/material.h>

#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Vorlix;
using namespace Vorlix::Q3Shader;
using VorlixTest::ScopedTestLogger;

namespace {

// Loads the text through an in-memory file system under the fixed name a.skin, so a case needs no
// file on disk. The EXPECT records a failed load without stopping the test, and the skin then
// comes back as LoadSkin left it.
SkinData Skin(const std::string& text) {
    VorlixTest::MapIOSystem io;
    io.files["a.skin"] = text;
    SkinData skin;
    EXPECT_TRUE(LoadSkin(skin, "a.skin", &io));
    return skin;
}

// The script counterpart of Skin. The fixed name a.shader is part of the load message that
// ReadsBlocksStagesAndCullMode looks for in the log, so the two must change together.
ShaderData Shader(const std::string& text) {
    VorlixTest::MapIOSystem io;
    io.files["a.shader"] = text;
    ShaderData shader;
    EXPECT_TRUE(LoadShader(shader, "a.shader", &io));
    return shader;
}

// Flattens the entries, in file order, into pairs that compare with ==, so one check covers count,
// order and both names. It also expects every entry to be unresolved, since loading a skin alone
// must not set that flag.
std::vector<std::pair<std::string, std::string>> Pairs(const SkinData& skin) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const SkinData::TextureEntry& e : skin.textures) {
        EXPECT_FALSE(e.resolved);
        out.emplace_back(e.surfaceName, e.textureName);
    }
    return out;
}

using PairList = std::vector<std::pair<std::string, std::string>>;

// A stage given inside a block of its own.
ShaderMapBlock OneStage(const std::string& stageBody) {
    // The newline after the stage body is needed: for a body such as "// map x.tga" the comment
    // would otherwise run on over the closing brace.
    const ShaderData data = Shader("name\n{\n{\n" + stageBody + "\n}\n}\n");
    EXPECT_EQ(1u, data.blocks.size());
    // The EXPECT above does not stop the function, so this test keeps maps[0] from being read out
    // of an empty vector. An ASSERT cannot be used here, because it returns without a value.
    if (data.blocks.size() != 1 || data.blocks[0].maps.size() != 1) {
        ADD_FAILURE() << "expected one stage";
        // A default stage lets the caller finish its own checks; the test has already failed by
        // then.
        return ShaderMapBlock();
    }
    return data.blocks[0].maps[0];
}

// ---------------------------------------------------------------------------
// Skin files

TEST(Q3Skin, PairsSurfacesWithTexturesAndSkipsTags) {
    struct Case {
        const char* what;
        const char* text;
        PairList expected;
    };
    // A pair is a surface, a comma and a texture, and a line end counts as a blank between them.
    // "tag_torso," gives no pair although it has a comma, while "tagx," does, so the underscore is
    // what marks a tag. A surface with nothing after its comma is kept with an empty texture.
    const Case cases[] = {
        {"tag line and one pair", "tag_torso,\nh_head,models/players/a/h.tga\n",
         {{"h_head", "models/players/a/h.tga"}}},
        {"texture on the next line", "body,\nskin.tga arm,arm.tga\n", {{"body", "skin.tga"}, {"arm", "arm.tga"}}},
        {"short tag-like tokens", "t ta tag tag_x body,b.tga", {{"body", "b.tga"}}},
        {"tokens that only start like a tag", "tab,x.tga\r\ntagx,y.tga\r\n", {{"tab", "x.tga"}, {"tagx", "y.tga"}}},
        {"surface at the end", "body,", {{"body", ""}}},
        {"blanks and tabs", "  body ,\t skin.tga  \n\n", {{"body", "skin.tga"}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, Pairs(Skin(c.text)));
    }
}

TEST(Q3Skin, MissingFileGivesFalse) {
    VorlixTest::MapIOSystem io;
    SkinData skin;
    EXPECT_FALSE(LoadSkin(skin, "none.skin", &io));
    // A failed load must also leave the caller's list without entries.
    EXPECT_TRUE(skin.textures.empty());
}

// ---------------------------------------------------------------------------
// Shader scripts

TEST(Q3Shader, ReadsBlocksStagesAndCullMode) {
    // The logger has to be in place before Shader runs, because the load message is written during
    // the call.
    ScopedTestLogger log;
    // The first block sets a cull mode and two blend functions, the second sets neither, so the
    // second shows both the defaults and that nothing carries over from the block before. CLAMPMAP
    // in capitals shows that the keyword's case does not matter and that it names a texture as map
    // does.
    const ShaderData data = Shader(
        "models/a/skin\n"
        "{\n"
        "  cull none\n"
        "  {\n"
        "    map a.tga\n"
        "    blendfunc add\n"
        "  }\n"
        "  {\n"
        "    map $lightmap\n"
        "    blendfunc filter\n"
        "  }\n"
        "}\n"
        "second\n"
        "{\n"
        "  {\n"
        "    CLAMPMAP b.tga\n"
        "  }\n"
        "}\n");
    EXPECT_TRUE(log.record().contains("Q3Shader: Loading Quake3 shader file a.shader"));
    ASSERT_EQ(2u, data.blocks.size());
    const ShaderDataBlock& first = data.blocks[0];
    EXPECT_EQ("models/a/skin", first.name);
    EXPECT_EQ(CullMode_None, first.cull);
    ASSERT_EQ(2u, first.maps.size());
    EXPECT_EQ("a.tga", first.maps[0].name);
    // The short form "add" stands for the factor pair One, One, and "filter" below for DstColor,
    // Zero.
    EXPECT_EQ(BlendFunc_One, first.maps[0].blend_src);
    EXPECT_EQ(BlendFunc_One, first.maps[0].blend_dest);
    EXPECT_EQ("$lightmap", first.maps[1].name);
    EXPECT_EQ(BlendFunc_DstColor, first.maps[1].blend_src);
    EXPECT_EQ(BlendFunc_Zero, first.maps[1].blend_dest);
    EXPECT_EQ(AlphaTest_None, first.maps[1].alpha_test);

    const ShaderDataBlock& second = data.blocks[1];
    EXPECT_EQ("second", second.name);
    // Front is the default of a block without a cull line; None here would mean the first block's
    // mode had leaked.
    EXPECT_EQ(CullMode_Front, second.cull);
    ASSERT_EQ(1u, second.maps.size());
    EXPECT_EQ("b.tga", second.maps[0].name);
    EXPECT_EQ(BlendFunc_None, second.maps[0].blend_src);
}

TEST(Q3Shader, CullModes) {
    struct Case {
        const char* text;
        CullMode expected;
        bool error;
    };
    // "BACKsided" passes as back, so case is ignored and letters after the mode word do no harm.
    // An unknown or missing mode leaves the default Front and is logged; the log is what tells it
    // from a real "front".
    const Case cases[] = {
        {"back", CullMode_Back, false},       {"BACKsided", CullMode_Back, false},
        {"front", CullMode_Front, false},     {"none", CullMode_None, false},
        {"Disable", CullMode_None, false},    {"twosided", CullMode_Front, true},
        {"", CullMode_Front, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedTestLogger log;
        // The space and tab after the keyword must be skipped. With the empty text the line ends
        // there, and the closing brace on the next line must still close the block.
        const ShaderData data = Shader(std::string("s\n{\n\tCULL \t") + c.text + "\n}\n");
        ASSERT_EQ(1u, data.blocks.size());
        EXPECT_EQ(c.expected, data.blocks[0].cull);
        // Comparing with the flag checks both directions: an unknown mode logs the error, and a
        // known one must not.
        EXPECT_EQ(c.error, log.record().contains("Q3Shader: Unrecognized cull mode"));
    }
}

TEST(Q3Shader, BlendFunctions) {
    struct Case {
        const char* line;
        BlendFunc src, dest;
        size_t errors;
    };
    // Factors are read one by one, so an unknown one costs one error and leaves its own side at
    // None. The last row keeps Zero as the destination although its source is not recognized. The
    // keyword may be in any case, but the GL_ names must be in capitals: the lower-case row gives
    // two errors.
    const Case cases[] = {
        {"blendfunc add", BlendFunc_One, BlendFunc_One, 0},
        {"blendfunc filter", BlendFunc_DstColor, BlendFunc_Zero, 0},
        {"blendfunc blend", BlendFunc_SrcAlpha, BlendFunc_OneMinusSrcAlpha, 0},
        {"BlendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA", BlendFunc_SrcAlpha, BlendFunc_OneMinusSrcAlpha, 0},
        {"blendfunc GL_ONE GL_ZERO", BlendFunc_One, BlendFunc_Zero, 0},
        {"blendfunc GL_ONE_MINUS_DST_COLOR GL_ONE", BlendFunc_OneMinusDstColor, BlendFunc_One, 0},
        {"blendfunc gl_src_alpha gl_one_minus_src_alpha", BlendFunc_None, BlendFunc_None, 2},
        {"blendfunc GL_DST_COLOR GL_ZERO", BlendFunc_None, BlendFunc_Zero, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new logger for each case keeps errors of earlier rows out of the count.
        ScopedTestLogger log;
        const ShaderMapBlock map = OneStage(c.line);
        EXPECT_EQ(c.src, map.blend_src);
        EXPECT_EQ(c.dest, map.blend_dest);
        size_t errors = 0;
        for (const std::string& line : log.lines())
            if (line.find("Q3Shader: Unknown blend function: ") != std::string::npos) ++errors;
        EXPECT_EQ(c.errors, errors);
    }
}

TEST(Q3Shader, AlphaFunctions) {
    // The keyword matches in any case, its value does not: "ge128" leaves the test at None, as
    // does a missing value.
    const std::pair<const char*, AlphaTest> cases[] = {
        {"alphafunc GT0", AlphaTest_GT0},     {"alphaFunc LT128", AlphaTest_LT128},
        {"alphafunc GE128", AlphaTest_GE128}, {"alphafunc ge128", AlphaTest_None},
        {"alphafunc", AlphaTest_None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, OneStage(c.first).alpha_test);
    }
}

TEST(Q3Shader, CommentsAndUnknownLinesSetNothing) {
    EXPECT_EQ("", OneStage("// map x.tga").name);
    EXPECT_EQ("a.tga", OneStage("map a.tga // the texture").name);
    // A keyword must match as a whole word: "mapx" is an unknown line and not a map with something
    // after it.
    EXPECT_EQ("", OneStage("mapx a.tga").name);
    EXPECT_EQ("b.tga", OneStage("rgbGen identity\nmap b.tga\ntcMod scale 2 2").name);
    // The map name may stand on the next line.
    EXPECT_EQ("c.tga", OneStage("map\n  c.tga").name);
}

TEST(Q3Shader, OpeningBraceWithoutBlockNameEndsReading) {
    ScopedTestLogger log;
    // Shader expects LoadShader to return true, so a stray brace is a logged end of reading and
    // not a failed load.
    EXPECT_TRUE(Shader("{\n map a.tga\n}\n").blocks.empty());
    EXPECT_TRUE(log.record().contains("Q3Shader: Unexpected shader section token '{'"));

    // Blocks read before the stray brace stay.
    const ShaderData data = Shader("first\n{\n}\n{\n}\nsecond\n{\n}\n");
    ASSERT_EQ(1u, data.blocks.size());
    EXPECT_EQ("first", data.blocks[0].name);
}

TEST(Q3Shader, TextEndingInsideABlockKeepsWhatWasRead) {
    // Neither brace is closed, yet the stage and its block must be in the result with the values
    // read so far.
    const ShaderData inStage = Shader("s\n{\n cull back\n {\n  map a.tga\n");
    ASSERT_EQ(1u, inStage.blocks.size());
    EXPECT_EQ(CullMode_Back, inStage.blocks[0].cull);
    ASSERT_EQ(1u, inStage.blocks[0].maps.size());
    EXPECT_EQ("a.tga", inStage.blocks[0].maps[0].name);

    // A name alone already makes a block, even with no brace after it.
    const ShaderData onlyName = Shader("lonely");
    ASSERT_EQ(1u, onlyName.blocks.size());
    EXPECT_TRUE(onlyName.blocks[0].maps.empty());
}

TEST(Q3Shader, MissingFileGivesFalse) {
    VorlixTest::MapIOSystem io;
    ShaderData shader;
    EXPECT_FALSE(LoadShader(shader, "none.shader", &io));
}

// ---------------------------------------------------------------------------
// Conversion to material properties

TEST(Q3Shader, AddAndFilterStagesGiveDiffuseAndLightmap) {
    const ShaderData data = Shader(
        "s\n{\ncull none\n{\nmap a.tga\nblendfunc add\n}\n{\nmap $lightmap\nblendfunc filter\n}\n}\n");
    ASSERT_EQ(1u, data.blocks.size());
    vxMaterial mat;
    ConvertShaderToMaterial(&mat, data.blocks[0]);
    // "cull none" becomes the two-sided property.
    EXPECT_EQ(1, VorlixTest::MaterialInt(&mat, VX_MATKEY_TWOSIDED));
    EXPECT_EQ(vxBlendMode_Additive, VorlixTest::MaterialInt(&mat, VX_MATKEY_BLEND_FUNC));
    EXPECT_EQ("a.tga", VorlixTest::MaterialString(&mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // Neither stage has an alpha test, so both textures are flagged to ignore their alpha.
    EXPECT_EQ(vxTextureFlags_IgnoreAlpha, VorlixTest::MaterialInt(&mat, VX_MATKEY_TEXFLAGS(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("$lightmap", VorlixTest::MaterialString(&mat, VX_MATKEY_TEXTURE(vxTextureType_Lightmap, 0)));
    EXPECT_EQ(vxTextureFlags_IgnoreAlpha,
              VorlixTest::MaterialInt(&mat, VX_MATKEY_TEXFLAGS(vxTextureType_Lightmap, 0)));
    // One additive stage is taken as the diffuse texture; the emissive colour appears with a
    // second one, as the next test shows.
    EXPECT_FALSE(VorlixTest::HasProperty(&mat, VX_MATKEY_COLOR_EMISSIVE));
}

TEST(Q3Shader, LaterAddStagesAreEmissive) {
    // Built by hand, so the parser plays no part. The cull mode stays at its default, which must
    // write no two-sided property at all.
    ShaderDataBlock block;
    ShaderMapBlock add;
    add.blend_src = add.blend_dest = BlendFunc_One;
    add.name = "first.tga";
    block.maps.push_back(add);
    // push_back copied the first stage, so the variable can be reused: the second stage keeps One,
    // One and differs in name and alpha test.
    add.name = "glow.tga";
    add.alpha_test = AlphaTest_GT0;
    block.maps.push_back(add);

    vxMaterial mat;
    ConvertShaderToMaterial(&mat, block);
    EXPECT_FALSE(VorlixTest::HasProperty(&mat, VX_MATKEY_TWOSIDED));
    EXPECT_EQ(vxBlendMode_Additive, VorlixTest::MaterialInt(&mat, VX_MATKEY_BLEND_FUNC));
    EXPECT_EQ("first.tga", VorlixTest::MaterialString(&mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("glow.tga", VorlixTest::MaterialString(&mat, VX_MATKEY_TEXTURE(vxTextureType_Emissive, 0)));
    // The alpha test of the second stage turns into the use-alpha flag of its own texture, at
    // emissive index 0.
    EXPECT_EQ(vxTextureFlags_UseAlpha, VorlixTest::MaterialInt(&mat, VX_MATKEY_TEXFLAGS(vxTextureType_Emissive, 0)));
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(&mat, VX_MATKEY_COLOR_EMISSIVE), 1.f, 1.f, 1.f, 1.f);
}

TEST(Q3Shader, TheLastDiffuseStageDecidesTheBlendMode) {
    ShaderDataBlock block;
    ShaderMapBlock stage;
    stage.blend_src = stage.blend_dest = BlendFunc_One;
    stage.name = "a.tga";
    block.maps.push_back(stage);
    // The reset drops One, One; with it b.tga would be a second additive stage and land in the
    // emissive slot.
    stage = ShaderMapBlock();
    stage.name = "b.tga";
    stage.alpha_test = AlphaTest_GE128;
    block.maps.push_back(stage);

    vxMaterial mat;
    ConvertShaderToMaterial(&mat, block);
    // The first stage alone would give Additive. The second diffuse stage overwrites the mode,
    // while both textures stay, at index 0 and 1.
    EXPECT_EQ(vxBlendMode_Default, VorlixTest::MaterialInt(&mat, VX_MATKEY_BLEND_FUNC));
    EXPECT_EQ("a.tga", VorlixTest::MaterialString(&mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("b.tga", VorlixTest::MaterialString(&mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 1)));
    EXPECT_EQ(vxTextureFlags_UseAlpha, VorlixTest::MaterialInt(&mat, VX_MATKEY_TEXFLAGS(vxTextureType_Diffuse, 1)));
}

} // namespace

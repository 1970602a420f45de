// MD3 materials from skin files and shader scripts found beside the model.
#include "formats/md3/MD3Importer.h"

#include "MD3TestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"


#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace MD3Test;
using VorlixTest::ScopedTestLogger;

namespace {

// Checks how the material and winding of an MD3 surface follow from its own shader record, a skin
// file beside the model and a shader script. Each test puts a one-triangle model and small text
// files in memory, imports them through FileImport, and reads the result back with DiffuseTexture
// and Indices. A skin entry replaces the texture name of a surface first, and the resulting name
// is then the key for a block in the script. The last test gives many surfaces a long shader and
// checks where a lowered memory allowance cuts the copying.
const std::string kFolder = "models/players/test/";
// Built from kFolder, so it has to stay below it: constants in one source file are initialised in
// the order they are written.
const std::string kModel = kFolder + "model.md3";
// Where a model in models/players/test/ looks for its shader script by default.
const std::string kScripts = kFolder + "..\\..\\..\\scripts\\";

// Copies the indices into a vector so that a whole face can be compared, and printed on failure,
// in one expectation.
std::vector<unsigned int> Indices(const vxFace& face) {
    return std::vector<unsigned int>(face.mIndices, face.mIndices + face.mNumIndices);
}

// Reads only the first diffuse texture, so later stages of a shader don't show here. The scene
// must be non-null and the material index in range, which callers ensure by asserting on the scene
// first.
std::string DiffuseTexture(const vxScene* scene, unsigned int material = 0) {
    return VorlixTest::MaterialString(scene->mMaterials[material], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
}

// The default record is the block name of kAddShader plus ".tga", so a model made without an
// argument matches that shader once the extension is dropped.
std::string ModelData(const std::string& shaderRecord = "models/players/test/skin.tga") {
    return Model::Single(Surface::Triangle("body", shaderRecord)).bytes();
}

// Each setting leaves a trace the tests can read: "cull none" gives a two-sided material and
// unchanged winding, and "blendfunc add" gives additive blending, which a surface without a
// matching block doesn't have.
const char* const kAddShader =
    "models/players/test/skin\n"
    "{\n"
    "  cull none\n"
    "  {\n"
    "    map models/players/test/skin.tga\n"
    "    blendfunc add\n"
    "  }\n"
    "}\n";

// ---------------------------------------------------------------------------
// Skin files

TEST(MD3Skin, SkinFileNamesTheTextureOfASurface) {
    // Created ahead of the import, because the messages checked below are written while the import
    // runs.
    ScopedTestLogger log;
    FileImport imp({{kModel, ModelData()},
                    {kFolder + "model_default.skin",
                     "tag_torso,\nbody,models/players/test/red.tga\nnothing,x.tga\n"}},
                   kModel);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(imp.opened(kFolder + "model_default.skin"));
    // The folder in the skin entry is the model's own, so it is stripped and only the file name
    // remains.
    EXPECT_EQ("red.tga", DiffuseTexture(imp.scene));
    EXPECT_EQ("MD3_[default][body]", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
    EXPECT_TRUE(log.record().contains("MD3: Assigning skin texture models/players/test/red.tga to surface body"));
    // The entry "nothing,x.tga" names no surface of the model. It is reported, but does no harm to
    // the entry for body.
    EXPECT_TRUE(log.record().contains("MD3: Failed to match skin nothing to surface x.tga"));
    EXPECT_FALSE(log.record().contains("Failed to match skin body"));
}

TEST(MD3Skin, SkinNameSelectsTheSkinFile) {
    // upper_red.md3 with skin name "blue" reads upper_blue.skin.
    const std::string model = kFolder + "upper_red.md3";
    // Both skin files hold an entry for body, so the texture name tells which of them was read.
    FileImport imp({{model, ModelData()},
                    {kFolder + "upper_default.skin", "body,wrong.tga"},
                    {kFolder + "upper_blue.skin", "body,blue.tga"}},
                   model, [](Importer& importer) {
                       // "upper_red.md3" counts as a player part with a suffix. Switching the
                       // joining off keeps this test to the skin lookup of a single file.
                       importer.SetPropertyInteger(VX_CONFIG_IMPORT_MD3_HANDLE_MULTIPART, 0);
                       importer.SetPropertyString(VX_CONFIG_IMPORT_MD3_SKIN_NAME, "blue");
                   });
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("blue.tga", DiffuseTexture(imp.scene));
    EXPECT_EQ("MD3_[blue][body]", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
}

// The model is stored as "Model.MD3" and the skin as "model_default.skin", so the texture is found
// only if the name is lower-cased before the skin name is built.
TEST(MD3Skin, FileNameIsLowerCasedForTheSkinFile) {
    const std::string model = kFolder + "Model.MD3";
    FileImport imp({{model, ModelData()}, {kFolder + "model_default.skin", "body,lower.tga"}}, model);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("lower.tga", DiffuseTexture(imp.scene));
}

// ---------------------------------------------------------------------------
// Shader scripts

TEST(MD3Shader, ScriptInTheGamesScriptsFolderGivesTheMaterial) {
    ScopedTestLogger log;
    // The script is called "test.shader" after the last folder of the model's path,
    // models/players/test/, not after the model file.
    FileImport imp({{kModel, ModelData()}, {kScripts + "test.shader", kAddShader}}, kModel);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("Found shader record for skin"));
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_EQ("MD3_[default][body]", VorlixTest::MaterialName(mat));
    EXPECT_EQ(1, VorlixTest::MaterialInt(mat, VX_MATKEY_TWOSIDED));
    EXPECT_EQ(vxBlendMode_Additive, VorlixTest::MaterialInt(mat, VX_MATKEY_BLEND_FUNC));
    EXPECT_EQ("skin.tga", DiffuseTexture(imp.scene));
    // Cull mode none keeps the file's winding.
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}), Indices(imp.scene->mMeshes[0]->mFaces[0]));
}

// No "test.shader" exists here, so the importer has to go on to the name made of the full model
// file name, extension included, plus ".shader".
TEST(MD3Shader, ScriptNamedAfterTheModelFileIsTheFallback) {
    FileImport imp({{kModel, ModelData()}, {kScripts + "model.md3.shader", kAddShader}}, kModel);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(vxBlendMode_Additive, VorlixTest::MaterialInt(imp.scene->mMaterials[0], VX_MATKEY_BLEND_FUNC));
}

TEST(MD3Shader, ShaderSourceNamesAFolderOrAFile) {
    struct Case {
        const char* what;
        std::string source;
        std::string file;
    };
    // A source ending in a slash is taken as a folder, in which the same two script names are
    // tried as in the default place. Otherwise the source is the script itself, whatever its
    // extension.
    const Case cases[] = {
        {"folder, script of the model's folder", "shaders/", "shaders/test.shader"},
        {"folder, script of the model file", "shaders/", "shaders/model.md3.shader"},
        {"file", "any/where.txt", "any/where.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script in the default place holds only a block called "other". Reading it instead of
        // the configured source would give no additive blending, so the check below can't pass by
        // accident.
        FileImport imp({{kModel, ModelData()}, {c.file, kAddShader}, {kScripts + "test.shader", "other\n{\n}\n"}},
                       kModel, [&c](Importer& importer) {
                           importer.SetPropertyString(VX_CONFIG_IMPORT_MD3_SHADER_SRC, c.source);
                       });
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(vxBlendMode_Additive, VorlixTest::MaterialInt(imp.scene->mMaterials[0], VX_MATKEY_BLEND_FUNC));
    }
}

// The surface is written as the triangle 0, 1, 2. "back" and "none" keep that order, while "front"
// and a cull line without a value swap the last two indices, giving 0, 2, 1.
TEST(MD3Shader, CullModeDecidesTheWinding) {
    struct Case {
        const char* cull;
        std::vector<unsigned int> face;
    };
    const Case cases[] = {
        {"back", {0, 1, 2}},
        {"none", {0, 1, 2}},
        {"front", {0, 2, 1}},
        {"", {0, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cull);
        // With an empty value the script has "cull " followed directly by the line break, and the
        // stage after it must still be read. The texture check below covers that.
        const std::string script = std::string("models/players/test/skin\n{\ncull ") + c.cull + "\n{\nmap x.tga\n}\n}\n";
        FileImport imp({{kModel, ModelData()}, {kScripts + "test.shader", script}}, kModel);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(c.face, Indices(imp.scene->mMeshes[0]->mFaces[0]));
        EXPECT_EQ("x.tga", DiffuseTexture(imp.scene));
    }
}

TEST(MD3Shader, BlockNameIsMatchedIgnoringCaseAndExtension) {
    // The wanted block comes second and in mixed case, so the search has to get past a block that
    // doesn't match as well as ignore case.
    const std::string script = "other\n{\n}\nMODELS/players/TEST/Skin\n{\n{\nmap picked.tga\n}\n}\n";
    FileImport imp({{kModel, ModelData("textures/skin.jpg")}, {kScripts + "test.shader", script}}, kModel);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The shader record keeps its folder (not the model's), and so does the key:
    // "textures/skin" matches no block.
    EXPECT_EQ("textures/skin.jpg", DiffuseTexture(imp.scene));

    // This record lies in the model's folder and differs from the block name only in case and
    // extension, so here the same script does supply the texture.
    FileImport same({{kModel, ModelData("models/players/test/SKIN.tga")}, {kScripts + "test.shader", script}}, kModel);
    ASSERT_NE(nullptr, same.scene) << same.error;
    EXPECT_EQ("picked.tga", DiffuseTexture(same.scene));
}

TEST(MD3Shader, UnmatchedSurfaceKeepsItsOwnTexture) {
    ScopedTestLogger log;
    FileImport imp({{kModel, ModelData("models/players/test/other.tga")}, {kScripts + "test.shader", kAddShader}},
                   kModel);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The message names the surface's texture without its folder and extension.
    EXPECT_TRUE(log.record().contains("Unable to find shader record for other"));
    EXPECT_EQ("other.tga", DiffuseTexture(imp.scene));
    EXPECT_EQ(vxTextureFlags_IgnoreAlpha,
              VorlixTest::MaterialInt(imp.scene->mMaterials[0], VX_MATKEY_TEXFLAGS(vxTextureType_Diffuse, 0)));
    // The script was found and does contain a blend function, but nothing of a block that doesn't
    // match may reach this material.
    EXPECT_FALSE(VorlixTest::HasProperty(imp.scene->mMaterials[0], VX_MATKEY_BLEND_FUNC));
    // Without a shader the winding is swapped, as it is for front culling.
    EXPECT_EQ((std::vector<unsigned int>{0, 2, 1}), Indices(imp.scene->mMeshes[0]->mFaces[0]));
}

// The record in the model, other.tga, matches no block, while the texture named by the skin does.
// A two-sided material therefore proves that the skin is applied before the shader is looked up.
TEST(MD3Shader, SkinTextureIsLookedUpInTheShaders) {
    FileImport imp({{kModel, ModelData("models/players/test/other.tga")},
                    {kFolder + "model_default.skin", "body,models/players/test/skin.tga"},
                    {kScripts + "test.shader", kAddShader}},
                   kModel);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1, VorlixTest::MaterialInt(imp.scene->mMaterials[0], VX_MATKEY_TWOSIDED));
}

// A surface named twice in the skin file, and a shader block whose name comes twice, ignoring case:
// the first of each is the one taken.
TEST(MD3Shader, FirstSkinEntryAndFirstBlockOfANameAreTaken) {
    ScopedTestLogger log;
    FileImport skin({{kModel, ModelData()}, {kFolder + "model_default.skin", "body,first.tga\nbody,second.tga\n"}},
                    kModel);
    ASSERT_NE(nullptr, skin.scene) << skin.error;
    EXPECT_EQ("first.tga", DiffuseTexture(skin.scene));
    // The second entry for body is left over once the first is taken, so it is reported like an
    // entry for an unknown surface.
    EXPECT_TRUE(log.record().contains("Failed to match skin body to surface second.tga"));

    // The two block names differ only in case, so they count as the same name and the order in the
    // script decides.
    const std::string script = "models/players/test/SKIN\n{\n{\nmap first.tga\n}\n}\n"
                               "models/players/test/skin\n{\n{\nmap second.tga\n}\n}\n";
    FileImport shader({{kModel, ModelData()}, {kScripts + "test.shader", script}}, kModel);
    ASSERT_NE(nullptr, shader.scene) << shader.error;
    EXPECT_EQ("first.tga", DiffuseTexture(shader.scene));
}

// Each stage of a shader becomes textures of the material of every surface naming it. Under the
// default allowance 20 surfaces keep the 300 stages each; past an allowance the caller lowers, the
// surfaces past it keep only the shader's culling, with one warning naming it, and the scene is
// marked incomplete.
TEST(MD3Shader, CopiedStagesAreBoundedPerModel) {
    // Culling is set outside the stages, so it can still be checked on surfaces whose stages are
    // left out.
    std::string script = "models/players/test/skin\n{\ncull none\n";
    for (int i = 0; i < 300; ++i) script += "{\nmap stage.tga\n}\n";
    script += "}\n";
    Model model;
    for (int i = 0; i < 20; ++i) {
        // All 20 surfaces name the same shader, yet each has its own material with its own copy of
        // the stages: 20 times 300 makes 6000 textures from one short script.
        model.surfaces.push_back(Surface::Triangle("s" + std::to_string(i), "models/players/test/skin.tga"));
    }
    const std::map<std::string, std::string> files = {{kModel, model.bytes()}, {kScripts + "test.shader", script}};
    {
        // The inner scope frees this full scene before the import with the lowered allowance
        // starts.
        FileImport whole(files, kModel);
        ASSERT_NE(nullptr, whole.scene) << whole.error;
        ASSERT_EQ(20u, whole.scene->mNumMaterials);
        for (unsigned int m = 0; m < 20; ++m) {
            EXPECT_EQ(300u, whole.scene->mMaterials[m]->GetTextureCount(vxTextureType_Diffuse)) << m;
        }
        // Completes the control run: the same files under the default allowance lose nothing and
        // leave the flag unset.
        EXPECT_FALSE(whole.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    }
    const int mb = 8;
    ScopedTestLogger log;
    // Same files as before, so the lowered allowance is the only difference between the two
    // imports.
    FileImport imp(files, kModel, VorlixTest::AllowanceSetup(mb));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "the materials of further surfaces leave out the stages of their shaders",
                                                 VorlixTest::SetAllowance(mb)));
    // Surfaces past the cut still get a material, so the count stays at 20.
    ASSERT_EQ(20u, imp.scene->mNumMaterials);
    // The first surfaces keep their stages, all of them, and stay within the allowance.
    unsigned int copied = 0;
    while (copied < 20 && imp.scene->mMaterials[copied]->GetTextureCount(vxTextureType_Diffuse)) ++copied;
    // Together these two bounds make sure the cut falls inside the model. With 0 or 20 copied, the
    // loop below would test only one side of it.
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, 20u);
    uint64_t bytes = 0;
    for (unsigned int m = 0; m < imp.scene->mNumMaterials; ++m) {
        SCOPED_TRACE(m);
        const vxMaterial* mat = imp.scene->mMaterials[m];
        // The cut falls between surfaces, never within one. If 5 were copied, materials 0 to 4
        // would have 300 textures each and 5 to 19 none, with no later surface picking up stages
        // again.
        EXPECT_EQ(m < copied ? 300u : 0u, mat->GetTextureCount(vxTextureType_Diffuse));
        EXPECT_EQ(1, VorlixTest::MaterialInt(mat, VX_MATKEY_TWOSIDED));
        // Adds up every material, including those without stages, because they take memory from
        // the same allowance.
        bytes += ObjectBudget::BytesOf(*mat);
    }
    EXPECT_LE(bytes, mb * VorlixTest::kAllowanceMB);
}

} // namespace

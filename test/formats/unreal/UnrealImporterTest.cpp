// Unreal "3d" models: the data, animation and script triple, surface types,
// packed vertices, frame choice and malformed files.
#include "formats/unreal/UnrealImporter.h"
#include "formats/unreal/UnrealTestFiles.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/ObjectBudget.h"

#include "support/BinaryWriter.h"
#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Feeds sets of in-memory files to the Unreal model importer and checks the scenes, log messages
// and error texts that come back. Apart from the recognition and unpacking tests, each test starts
// from Model(), a valid data, animation and script triple, and adds, replaces or drops entries
// before passing the map and one file name to Import. A refused model leaves Import with a null
// scene and an error text, so tests that expect success assert the scene before they look into it.
// Expected numbers follow from the builders: Frames() moves vertex 0 by 10 along x per frame, and
// Triangles() fixes the order of the groups. A test that reads the log creates its logger before
// the import, because the messages are recorded while the import runs.
VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using namespace UnrealTest;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::PutU16;
using VorlixTest::PutU32;
using VorlixTest::PutU8;
using VorlixTest::PutValue;
using VorlixTest::ScopedTestLogger;

namespace {

using Import = VorlixTest::FileSetImport;

TEST(UnrealImporter, DescriptionAndRecognition) {
    UnrealImporter reader;
    EXPECT_STREQ("Unreal Mesh Importer", reader.GetInfo()->mName);
    EXPECT_STREQ("3d uc", reader.GetInfo()->mFileExtensions);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportTextFlavour), reader.GetInfo()->mFlags);
    // With no file system passed in, only the name can decide. The upper-case extensions show that
    // case does not matter, and "3ds" that a shared beginning with "3d" is not enough.
    EXPECT_TRUE(reader.CanRead("x_d.3D", nullptr, false));
    EXPECT_TRUE(reader.CanRead("x.UC", nullptr, true));
    EXPECT_FALSE(reader.CanRead("x.3ds", nullptr, true));
}

TEST(UnrealImporter, TripleImportsWithScriptTexturesAndScale) {
    // Any of the three files names the same model.
    for (const char* name : {"models/m_d.3d", "models/m_a.3d", "models/m.uc"}) {
        SCOPED_TRACE(name);
        Import imp(Model(), name);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* root = imp.scene->mRootNode;
        EXPECT_STREQ("<UnrealRoot>", root->mName.data);
        EXPECT_FLOAT_EQ(0.1f, root->mTransformation.a1);
        EXPECT_FLOAT_EQ(0.1f, root->mTransformation.b2);
        // The script's SCALE line (X=0.1 Y=0.1 Z=0.2) ends up on the diagonal of the root matrix;
        // the vertices checked below stay unscaled.
        EXPECT_FLOAT_EQ(0.2f, root->mTransformation.c3);
        EXPECT_FLOAT_EQ(1.f, root->mTransformation.d4);
        EXPECT_FLOAT_EQ(0.f, root->mTransformation.a4);

        // Default flag handling: every type is 0, so groups follow the texture number alone.
        ASSERT_EQ(3u, imp.scene->mNumMeshes);
        ASSERT_EQ(3u, root->mNumMeshes);
        const vxMesh* mesh = imp.scene->mMeshes[0];
        ASSERT_EQ(2u, mesh->mNumFaces);
        // Corners are not shared between faces: two triangles give six vertices, although the
        // model has only four.
        ASSERT_EQ(6u, mesh->mNumVertices);
        // Winding reversed, z negated.
        EXPECT_EQ(2u, mesh->mFaces[0].mIndices[0]);
        EXPECT_EQ(0u, mesh->mFaces[0].mIndices[2]);
        ExpectVector(mesh->mVertices[0], 0, 0, 0);
        ExpectVector(mesh->mVertices[1], 1, 2, -3);
        ExpectVector(mesh->mVertices[2], 0, 5, 7);
        // Third corner of the second face, which is model vertex 3, packed as (-1024, 1023, -512).
        // These are the lowest or highest values of their bit fields, and z changes sign on
        // import.
        ExpectVector(mesh->mVertices[5], -1024, 1023, 512);
        // Texture bytes are divided by 255 and v is flipped: (0, 0) becomes (0, 1), (255, 255)
        // becomes (1, 0) and (51, 102) becomes (0.2, 0.6).
        ExpectVector(mesh->mTextureCoords[0][0], 0, 1, 0);
        ExpectVector(mesh->mTextureCoords[0][1], 1, 0, 0);
        ExpectVector(mesh->mTextureCoords[0][2], 51.f / 255.f, 1.f - 102.f / 255.f, 0);

        const vxMaterial* m0 = imp.scene->mMaterials[0];
        EXPECT_EQ("mat0_tx2_os_opaq_", MaterialName(m0));
        // The assignment for number 2 is written "#EXEC meshmap settexture", so this also checks
        // that keywords match in either case. The name Skin is replaced by the FILE of its import
        // line.
        EXPECT_EQ("Textures\\skin.pcx", MaterialString(m0, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        EXPECT_FALSE(VorlixTest::HasProperty(m0, VX_MATKEY_TWOSIDED));
        VorlixTest::ExpectColor(VorlixTest::MaterialColor(m0, VX_MATKEY_COLOR_DIFFUSE), 1, 1, 1, 1);
        // Named before its import line: the bare name stays.
        EXPECT_EQ("Later", MaterialString(imp.scene->mMaterials[1], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        EXPECT_EQ("mat1_tx0_os_opaq_", MaterialName(imp.scene->mMaterials[1]));
        // Mesh 2 uses texture number 5, which no script line assigns.
        EXPECT_EQ("<none>", MaterialString(imp.scene->mMaterials[2], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    }
}

TEST(UnrealImporter, BaseNameIsCutWithinTheFileName) {
    // A folder whose name holds '_', as game folders often do.
    std::map<std::string, std::string> files;
    // Every key moves along with its folder, so the two companion files can be found only if the
    // base name keeps "game_dir" whole.
    for (const auto& file : Model()) files["game_dir/" + file.first] = file.second;
    for (const char* name : {"game_dir/models/m_d.3d", "game_dir/models/m_a.3d", "game_dir/models/m.uc"}) {
        SCOPED_TRACE(name);
        Import imp(files, name);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(3u, imp.scene->mNumMeshes);
        // The scale comes from the script, so this value shows that the .uc file was found under
        // the folder too and not just the two binary files.
        EXPECT_FLOAT_EQ(0.2f, imp.scene->mRootNode->mTransformation.c3);
    }
    // An underscore in the folder alone is no naming scheme of ours: the path is
    // not cut there (to look for "my_d.3d").
    files["my_models/m.3d"] = "x";
    Import imp(files, "my_models/m.3d");
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("UNREAL: Unexpected naming scheme")) << imp.error;
}

TEST(UnrealImporter, SurfaceTypesWhenFlagsAreKept) {
    std::vector<Tri> tris = Triangles();
    // Type 3 is grouped like type 1. With texture 2 this triangle lands in the group of triangles
    // 0 and 2, which makes the three faces expected of mesh 0.
    tris.push_back({{0, 1, 2}, 3, {{0, 0}, {0, 0}, {0, 0}}, 2});  // joins the two-sided group
    // Type 4 with the unused texture number 9 opens a fourth group, checked below as two-sided and
    // opaque.
    tris.push_back({{0, 1, 2}, 4, {{0, 0}, {0, 0}, {0, 0}}, 9});
    std::map<std::string, std::string> files = Model();
    files["models/m_d.3d"] = DataFile(4, tris);
    // Setting the option to 0 keeps the types from the file; without it they are all treated as 0,
    // as in the triple test.
    Import imp(files, "models/m_d.3d", {{VX_CONFIG_UNREAL_HANDLE_FLAGS, 0}});
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(4u, imp.scene->mNumMeshes);
    EXPECT_EQ(3u, imp.scene->mMeshes[0]->mNumFaces);
    const vxMaterial* const* m = imp.scene->mMaterials;
    EXPECT_EQ("mat0_tx2_ts_opaq_", MaterialName(m[0]));
    EXPECT_EQ(1, VorlixTest::MaterialInt(m[0], VX_MATKEY_TWOSIDED));
    EXPECT_EQ("mat1_tx0_os_tran_", MaterialName(m[1]));
    EXPECT_FLOAT_EQ(0.9f, VorlixTest::MaterialFloat(m[1], VX_MATKEY_OPACITY));
    // This is the triangle of type 8. Its material gets a fixed name in place of the numbered
    // pattern, and a black diffuse colour.
    EXPECT_EQ("$WeaponTag$", MaterialName(m[2]));
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(m[2], VX_MATKEY_COLOR_DIFFUSE), 0, 0, 0, 1);
    EXPECT_EQ("mat3_tx9_ts_opaq_", MaterialName(m[3]));
}

// A triangle of its own surface type and texture number (16 bytes) would make a mesh and a
// material of some kilobytes. Past the allowance the triangles of further pairs join the last
// mesh made, with one warning, and the scene is marked incomplete: every triangle is kept, the
// meshes and materials made stay within the allowance, and the import holds no more than it.
TEST(UnrealImporter, SurfaceGroupsPastTheObjectBudgetJoinTheLastMesh) {
    const uint32_t count = 3000;
    const int allowanceMB = 4;
    std::vector<Tri> tris;
    for (uint32_t i = 0; i < count; ++i) {
        // Type and texture number together spell out i, so no two triangles have the same pair: i
        // = 700 gives type 2 and texture 188. The highest type is 2999 >> 8 = 11, well within
        // int8_t.
        tris.push_back({{0, 1, 2}, static_cast<int8_t>(i >> 8), {{0, 0}, {0, 0}, {0, 0}}, static_cast<uint8_t>(i)});
    }
    std::map<std::string, std::string> files = Model();
    files["models/m_d.3d"] = DataFile(4, tris);
    const uint64_t limit = allowanceMB * VorlixTest::kAllowanceMB;

    ScopedTestLogger log(Logger::NORMAL_LOGGING);
    // The meter has to exist before the import starts, and its peak is read before the second
    // import below adds memory of its own.
    VorlixTest::MemoryMeter meter;
    const Import imp(files, "models/m_d.3d",
                     {{VX_CONFIG_UNREAL_HANDLE_FLAGS, 0}, {VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, allowanceMB}});
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "the triangles of further surface types and textures join the "
                                                 "last mesh",
                                                 VorlixTest::SetAllowance(allowanceMB)));
    EXPECT_LT(meter.Peak(), limit);

    const vxScene& scene = *imp.scene;
    EXPECT_LE(VorlixTest::SceneObjectBytes(scene), limit);
    const unsigned int meshes = scene.mNumMeshes;
    // More than 256 meshes means that the last one, which collects the surplus, lies outside the
    // range checked one by one below.
    ASSERT_GT(meshes, 256u);
    ASSERT_LT(meshes, count);
    ASSERT_EQ(meshes, scene.mNumMaterials);
    ASSERT_EQ(meshes, scene.mRootNode->mNumMeshes);
    // The first groups keep their triangle and their material; the last one made takes the
    // triangles of the pairs after it, most of the file.
    for (unsigned int i = 0; i < 256; ++i) {
        EXPECT_EQ(1u, scene.mMeshes[i]->mNumFaces) << i;
        EXPECT_EQ("mat" + std::to_string(i) + "_tx" + std::to_string(i) + "_os_opaq_",
                  MaterialName(scene.mMaterials[i]));
    }
    uint32_t faces = 0;
    for (unsigned int i = 0; i < meshes; ++i) faces += scene.mMeshes[i]->mNumFaces;
    // The sum over all meshes proves that joining groups loses no triangle and counts none twice.
    EXPECT_EQ(count, faces);
    EXPECT_GT(scene.mMeshes[meshes - 1]->mNumFaces, count / 2);

    // A group's mesh and material are booked together: the account holds the root and the
    // groups made.
    const VorlixTest::WatchedAccount account(allowanceMB);
    // No memory limit is passed as a key this time. The same mesh count as before shows that the
    // allowance set with the account governs this import.
    const Import watched(files, "models/m_d.3d", {{VX_CONFIG_UNREAL_HANDLE_FLAGS, 0}});
    ASSERT_NE(nullptr, watched.scene) << watched.error;
    EXPECT_EQ(meshes, watched.scene->mNumMeshes);
    // The first scene can stand in for the watched one here, as both come from the same files
    // under the same allowance.
    EXPECT_EQ(ObjectBudget::kRecordFactor * VorlixTest::SceneObjectBytes(scene), account->Used());
}

TEST(UnrealImporter, PackedVertices) {
    struct Case {
        uint32_t word;
        int x, y, z;
    };
    // The words probe the sign bits: 1023 fills the ten value bits of x, 1024 sets only bit 10 and
    // so gives -1024, and bit 31 alone is the sign of the ten-bit z, -512. All bits set give -1 in
    // each field.
    const Case cases[] = {{0xffffffffu, -1, -1, -1}, {1023u, 1023, 0, 0}, {1024u, -1024, 0, 0},
                          {0x80000000u, 0, 0, -512}, {Pack(-3, 700, 200), -3, 700, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        int32_t x, y, z;
        // Unpacking alone leaves z as stored; the change of sign seen in imported meshes is not
        // part of this function.
        Unreal::DecompressVertex(c.word, x, y, z);
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(c.z, z);
    }
}

TEST(UnrealImporter, KeyframeChoice) {
    struct Case {
        std::map<std::string, int> keys;
        float x;  // of vertex 0, or NaN for a refused frame
    };
    // Marks a refused frame in the table. It cannot clash with a real result, since vertex 0 has x
    // = 10 f, here 0 to 30.
    const float kRefused = -1.f;
    // In order: no key takes frame 0, the global key applies alone, -1 in the importer's own key
    // falls back to the global one, any other value there wins over it, and frame 4 is one past
    // the last of four frames.
    const Case cases[] = {
        {{}, 0.f},
        {{{VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 3}}, 30.f},
        {{{VX_CONFIG_IMPORT_UNREAL_KEYFRAME, -1}, {VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 2}}, 20.f},
        {{{VX_CONFIG_IMPORT_UNREAL_KEYFRAME, 1}, {VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 2}}, 10.f},
        {{{VX_CONFIG_IMPORT_UNREAL_KEYFRAME, 4}}, kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Import imp(Model(4), "models/m.uc", c.keys);
        if (c.x == kRefused) {
            EXPECT_EQ(nullptr, imp.scene);
            EXPECT_NE(std::string::npos, imp.error.find("UNREAL: The requested frame does not exist")) << imp.error;
            continue;
        }
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_FLOAT_EQ(c.x, imp.scene->mMeshes[0]->mVertices[0].x);
    }
}

TEST(UnrealImporter, FrameOffsetIsComputedIn64Bits) {
    // A negative frame count admits every frame; 0x10000000 x 4 vertices x 4
    // bytes wraps to 0 in 32 bits and must not read frame 0.
    std::map<std::string, std::string> files = Model();
    // The header claims 0xffff frames while only two follow, so the check against the frame count
    // lets the request through and the check against the file's length has to stop it.
    files["models/m_a.3d"] = AnimFile(Frames(2), 0xffff);
    Import imp(files, "models/m_d.3d", {{VX_CONFIG_IMPORT_UNREAL_KEYFRAME, 0x10000000}});
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("beyond the end of the aniv file")) << imp.error;

    // Frame 1 of the same file loads, which shows that the odd frame count itself is no reason for
    // refusal.
    Import second(files, "models/m_d.3d", {{VX_CONFIG_IMPORT_UNREAL_KEYFRAME, 1}});
    ASSERT_NE(nullptr, second.scene) << second.error;
    EXPECT_FLOAT_EQ(10.f, second.scene->mMeshes[0]->mVertices[0].x);
}

TEST(UnrealImporter, VertexIndexOutOfRangeBecomesZero) {
    ScopedTestLogger logger;
    std::map<std::string, std::string> files = Model();
    // With four vertices, index 4 is the first invalid one. The triangle stays, its second corner
    // moves to vertex 0, and the valid index 3 next to it is left alone.
    files["models/m_d.3d"] = DataFile(4, {{{0, 4, 3}, 0, {{0, 0}, {0, 0}, {0, 0}}, 0}});
    Import imp(files, "models/m_d.3d");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(logger.record().contains("UNREAL: vertex index out of range"));
    ExpectVector(imp.scene->mMeshes[0]->mVertices[1], 0, 0, 0);
    ExpectVector(imp.scene->mMeshes[0]->mVertices[2], -1024, 1023, 512);
}

TEST(UnrealImporter, ScriptDirectives) {
    struct Case {
        const char* what;
        std::string script;
        std::string texture;  // of material 0 (texture number 2)
        float scaleZ;
    };
    // Each assignment that is meant to count uses NUM=2, because material 0 belongs to the first
    // triangle's texture number. The name given there is looked up among the imports: the first
    // exact match supplies its file, and without a match the name itself is kept.
    const Case cases[] = {
        {"FILE= ends the line", "#exec TEXTURE IMPORT NAME=Skin FILE=a.pcx\n#exec MESHMAP SETTEXTURE NUM=2 TEXTURE=Skin\n",
         "a.pcx", 1.f},
        {"Z= ends the scale line", "#exec MESHMAP SCALE X=2 Z=3\n#exec MESHMAP SETTEXTURE NUM=2 TEXTURE=t\n", "t", 3.f},
        {"directive in the middle of a line", "// see #exec MESHMAP SETTEXTURE NUM=2 TEXTURE=mid\n", "mid", 1.f},
        {"line break after #exec", "#exec\n  MESHMAP  SETTEXTURE NUM=2 TEXTURE=x\n", "x", 1.f},
        {"sub-keyword ends the line", "#exec MESHMAP SETTEXTURE\nNUM=2 TEXTURE=no\n", "<none>", 1.f},
        {"import without a file is dropped",
         "#exec TEXTURE IMPORT NAME=Skin\n#exec MESHMAP SETTEXTURE NUM=2 TEXTURE=Skin\n", "Skin", 1.f},
        {"assignment without a texture", "#exec MESHMAP SETTEXTURE NUM=2\n", "", 1.f},
        {"#execute is no directive", "#execute MESHMAP SETTEXTURE NUM=2 TEXTURE=no\n", "<none>", 1.f},
        {"name case counts", "#exec TEXTURE IMPORT NAME=skin FILE=s.pcx\n#exec MESHMAP SETTEXTURE NUM=2 TEXTURE=Skin\n",
         "Skin", 1.f},
        {"first import of a name counts",
         "#exec TEXTURE IMPORT NAME=Skin FILE=first.pcx\n#exec TEXTURE IMPORT NAME=Skin FILE=second.pcx\n"
         "#exec MESHMAP SETTEXTURE NUM=2 TEXTURE=Skin\n",
         "first.pcx", 1.f},
        {"first assignment of a number counts",
         "#exec MESHMAP SETTEXTURE NUM=1 TEXTURE=one\n#exec MESHMAP SETTEXTURE NUM=2 TEXTURE=first\n"
         "#exec MESHMAP SETTEXTURE NUM=2 TEXTURE=second\n",
         "first", 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> files = Model();
        // The whole standard script is replaced, so its scale and textures cannot leak into a
        // case. Each script ends in a line break, which keeps this comment line apart from the
        // last directive.
        files["models/m.uc"] = c.script + "// padding to eight bytes\n";
        Import imp(files, "models/m.uc");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(c.texture, MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        EXPECT_FLOAT_EQ(c.scaleZ, imp.scene->mRootNode->mTransformation.c3);
    }
}

TEST(UnrealImporter, MissingScriptGivesNoTexturesAndUnitScale) {
    ScopedTestLogger logger;
    std::map<std::string, std::string> files = Model();
    files.erase("models/m.uc");
    // The script is the only optional part of the triple; RefusedModels shows that a missing data
    // or animation file ends the import.
    Import imp(files, "models/m_d.3d");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(logger.record().contains("Unable to open .uc file"));
    EXPECT_FLOAT_EQ(1.f, imp.scene->mRootNode->mTransformation.a1);
    EXPECT_EQ("<none>", MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
}

TEST(UnrealImporter, RefusedModels) {
    struct Case {
        const char* what;
        std::string name;
        std::map<std::string, std::string> changes;  // an empty value removes the file
        std::string error;
    };
    const std::string noFile;
    // The cut lengths follow from the layouts. A data file has a 48-byte header and 16 bytes per
    // triangle, so 70 bytes end inside the second triangle and 20 inside the header. An animation
    // file has 4 bytes of header and 16 per frame of four vertices, so 15 bytes end inside the
    // first frame, and a frame size of 12 does not fit.
    const Case cases[] = {
        {"no underscore", "models/m.3d", {{"models/m.3d", "x"}}, "UNREAL: Unexpected naming scheme"},
        {"missing data file", "models/m.uc", {{"models/m_d.3d", noFile}}, "UNREAL: Unable to open _d file"},
        {"missing animation file", "models/m.uc", {{"models/m_a.3d", noFile}}, "UNREAL: Unable to open _a file"},
        {"two vertices", "models/m.uc", {{"models/m_d.3d", DataFile(2, Triangles())}},
         "UNREAL: Invalid number of vertices/triangles"},
        {"no triangles", "models/m.uc", {{"models/m_d.3d", DataFile(4, {})}},
         "UNREAL: Invalid number of vertices/triangles"},
        {"short data file", "models/m.uc", {{"models/m_d.3d", DataFile(4, Triangles()).substr(0, 70)}},
         "End of file or stream limit was reached"},
        {"short header", "models/m.uc", {{"models/m_d.3d", DataFile(4, Triangles()).substr(0, 20)}},
         "End of file or read limit was reached"},
        {"frame size", "models/m.uc", {{"models/m_a.3d", AnimFile(Frames(1), 1, 12)}},
         "UNREAL: Unexpected aniv file length"},
        {"no frames", "models/m.uc", {{"models/m_a.3d", AnimFile(Frames(1), 0)}},
         "UNREAL: The requested frame does not exist"},
        {"short frame", "models/m.uc", {{"models/m_a.3d", AnimFile(Frames(1)).substr(0, 15)}}, "aniv file"},
        {"tiny script", "models/m.uc", {{"models/m.uc", "#exec"}}, "File is too small"},
        {"bad scale", "models/m.uc", {{"models/m.uc", "#exec MESHMAP SCALE X=abc\n"}}, "cannot be converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh valid model, so a refusal can only come from the changes
        // listed for it.
        std::map<std::string, std::string> files = Model();
        for (const auto& change : c.changes) {
            if (change.second.empty()) {
                files.erase(change.first);
            } else {
                files[change.first] = change.second;
            }
        }
        Import imp(files, c.name);
        EXPECT_EQ(nullptr, imp.scene);
        // The table holds only a part of each message, so a substring search is used instead of an
        // exact comparison.
        EXPECT_NE(std::string::npos, imp.error.find(c.error)) << imp.error;
    }
}

// No prefix and no flipped byte of either binary file crashes or yields an invalid scene.
TEST(UnrealImporter, EveryPrefixAndFlippedByteEndsCleanly) {
    for (const char* which : {"models/m_d.3d", "models/m_a.3d"}) {
        SCOPED_TRACE(which);
        // This has to be a copy: at() returns a reference into the temporary map, which is gone at
        // the end of the statement.
        const std::string full = Model().at(which);
        VorlixTest::ExpectCorruptionsEndCleanly(full, VorlixTest::Corruptions::Binary(), [&](const std::string& data) {
            std::map<std::string, std::string> files = Model();
            files[which] = data;
            // Only the file under test is damaged and the other two stay valid. Both rounds enter
            // through the script's name, so the damaged file is reached as a companion file.
            return Import(files, "models/m.uc");
        });
    }
}

} // namespace

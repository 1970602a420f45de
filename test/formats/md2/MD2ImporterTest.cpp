// MD2 reader: geometry of the chosen frame, materials, keyframe choice,
// the normal table, recognition and malformed files.
#include "formats/md2/MD2Importer.h"

#include "MD2TestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Vorlix;
using namespace MD2Test;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

// Reads an MD2 image held in memory with MD2Importer and keeps the scene, or a null scene and the
// error text. Tests check scene before reading from it and stream error, so a failed import says
// why the reader refused the data.
struct Import : VorlixTest::MemoryImport<MD2Importer> {
    // Keys come before flags here, the other way round from MemoryImport, so a test can choose a
    // keyframe without naming flags. Imports also run the validation step unless a test passes
    // flags of its own.
    explicit Import(const std::string& data, const VorlixTest::IntegerKeys& keys = {},
                    unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "md2", flags, keys) {}
};

// Copies the indices into a vector whose length is mNumIndices, so a face with the wrong number of
// corners fails the comparison as well as one with wrong values.
std::vector<unsigned int> Indices(const vxFace& face) {
    return std::vector<unsigned int>(face.mIndices, face.mIndices + face.mNumIndices);
}

// ---------------------------------------------------------------------------
// Geometry and materials

TEST(MD2Importer, ReadsTheTriangleOfTheFrame) {
    // The frame of Triangle1 has scale 1 and translation 0, so the expected positions are simply
    // the stored bytes with two axes exchanged.
    Import imp(Model::Triangle1().bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    // The frame is read as still geometry: the mesh hangs on the root itself, which stays unnamed
    // and untransformed, and no child node or animation is made.
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_EQ(0u, root->mName.length);
    EXPECT_TRUE(root->mTransformation.IsIdentity());
    EXPECT_EQ(0u, root->mNumChildren);
    ASSERT_EQ(1u, root->mNumMeshes);
    EXPECT_EQ(0u, root->mMeshes[0]);
    EXPECT_EQ(0u, imp.scene->mNumAnimations);

    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* m = imp.mesh();
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_TRIANGLE), m->mPrimitiveTypes);
    ASSERT_EQ(1u, m->mNumFaces);
    ASSERT_EQ(3u, m->mNumVertices);
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}), Indices(m->mFaces[0]));

    // y and z exchanged.
    ExpectVector(m->mVertices[0], 1.f, 3.f, 2.f);
    ExpectVector(m->mVertices[1], 10.f, 0.f, 0.f);
    ExpectVector(m->mVertices[2], 0.f, 30.f, 20.f);
    // Normals go through the same exchange of axes as positions. Vertex 0 stores index 5, whose
    // table entry is (0, 0, 1), and comes out as (0, 1, 0). The other two vertices store 0 and
    // 161, the first and last entries of the table.
    ExpectVector(m->mNormals[0], 0.f, 1.f, 0.f);
    ExpectVector(m->mNormals[1], -0.525731f, 0.850651f, 0.f);
    ExpectVector(m->mNormals[2], -0.688191f, -0.425325f, -0.587785f);

    ASSERT_NE(nullptr, m->mTextureCoords[0]);
    EXPECT_EQ(2u, m->mNumUVComponents[0]);
    EXPECT_EQ(nullptr, m->mTextureCoords[1]);
    // Coordinates are divided by the skin size of 64 by 32, and the second one is turned over. The
    // stored pair (32, 16) gives u = 32 / 64 = 0.5 and v = 1 - 16 / 32 = 0.5, and (64, 32) gives
    // (1, 0).
    ExpectVector(m->mTextureCoords[0][0], 0.f, 1.f, 0.f);
    ExpectVector(m->mTextureCoords[0][1], 0.5f, 0.5f, 0.f);
    ExpectVector(m->mTextureCoords[0][2], 1.f, 0.f, 0.f);

    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_EQ(0u, m->mMaterialIndex);
    EXPECT_EQ(vxShadingMode_Gouraud, VorlixTest::MaterialInt(mat, VX_MATKEY_SHADING_MODEL));
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), 1.f, 1.f, 1.f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR), 1.f, 1.f, 1.f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_AMBIENT), 0.05f, 0.05f, 0.05f, 1.f);
    EXPECT_EQ("models/skin.pcx", VorlixTest::MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // A material made from a skin carries no name. The default material does have one, which is
    // how the tests below tell the two apart.
    EXPECT_FALSE(VorlixTest::HasProperty(mat, VX_MATKEY_NAME));
}

// Each axis gets its own scale and translation, so a reader that mixed up two axes or left one out
// would give a different position.
TEST(MD2Importer, ScaleAndTranslationOfTheFrameApplyPerAxis) {
    Model model = Model::Triangle1();
    model.frames[0].scale[0] = 2.f;
    model.frames[0].scale[1] = 0.5f;
    model.frames[0].scale[2] = 0.25f;
    model.frames[0].translate[0] = 1.f;
    model.frames[0].translate[1] = -1.f;
    model.frames[0].translate[2] = 4.f;
    // The byte 255 also shows that coordinates are read as unsigned. As a signed byte it would be
    // -1, and x would become -1 * 2 + 1 = -1 instead of 511.
    model.frames[0].vertices[0] = {255, 4, 8, 5};
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // (255 * 2 + 1, 4 * 0.5 - 1, 8 * 0.25 + 4), then y and z exchanged.
    ExpectVector(imp.mesh()->mVertices[0], 511.f, 6.f, 1.f);
}

// The second triangle uses the same three stored vertices in reverse order. Nothing is shared in
// the mesh: triangle t owns vertices 3t to 3t + 2, so two triangles give six vertices and face 1
// is {3, 4, 5}.
TEST(MD2Importer, EveryCornerIsItsOwnVertex) {
    Model model = Model::Triangle1();
    model.triangles.push_back({{2, 1, 0}, {2, 1, 0}});
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.mesh();
    ASSERT_EQ(2u, m->mNumFaces);
    ASSERT_EQ(6u, m->mNumVertices);
    EXPECT_EQ((std::vector<unsigned int>{3, 4, 5}), Indices(m->mFaces[1]));
    // Mesh vertex 3 is the first corner of the second triangle and so a copy of stored vertex 2.
    // Vertex 5 is its last corner, a copy of stored vertex 0.
    ExpectVector(m->mVertices[3], 0.f, 30.f, 20.f);
    ExpectVector(m->mVertices[5], 1.f, 3.f, 2.f);
    ExpectVector(m->mTextureCoords[0][3], 1.f, 0.f, 0.f);
}

// The triangle still carries texture indices 0 to 2 and the model still names a skin. With an
// empty coordinate block the reader must follow none of these indices, and it takes the default
// material in place of the skin.
TEST(MD2Importer, NoTextureCoordinatesGiveTheDefaultMaterial) {
    Model model = Model::Triangle1();
    model.uvs.clear();
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(nullptr, imp.mesh()->mTextureCoords[0]);
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_EQ("DefaultMaterial", VorlixTest::MaterialName(mat));
    EXPECT_EQ("$texture_dummy.bmp", VorlixTest::MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), 0.6f, 0.6f, 0.6f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR), 0.6f, 0.6f, 0.6f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_AMBIENT), 0.05f, 0.05f, 0.05f, 1.f);
}

// The choice of material and the reading of coordinates are separate: without a skin the
// coordinates are still converted, and just the material falls back to the default.
TEST(MD2Importer, NoSkinsGiveTheDefaultMaterialButKeepTheCoordinates) {
    Model model = Model::Triangle1();
    model.skins.clear();
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_NE(nullptr, imp.mesh()->mTextureCoords[0]);
    EXPECT_EQ("DefaultMaterial", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
}

// The first skin alone decides the texture. Its empty name is not replaced by the second skin, and
// the material keeps the white colours of a skinned model instead of becoming the default one.
TEST(MD2Importer, EmptyFirstSkinNameGivesNoTexture) {
    ScopedTestLogger log;
    Model model = Model::Triangle1();
    model.skins = {"", "second.pcx"};
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_FALSE(VorlixTest::HasProperty(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), 1.f, 1.f, 1.f, 1.f);
    EXPECT_EQ(1u, log.record().count("MD2: Texture file name has zero length. It will be skipped."));
}

// A name of 64 characters leaves no room for a terminating zero in its 64-byte field, so the
// reader has to stop at the end of the field and not search for a zero.
TEST(MD2Importer, SkinNameFillingItsWholeFieldIsKept) {
    Model model = Model::Triangle1();
    model.skins = {std::string(64, 'a')};
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(std::string(64, 'a'),
              VorlixTest::MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
}

// A zero size would make the division undefined, so the reader logs it and divides by 1. The
// corner (32, 16) then gives u = 32 / 1 = 32 when the width is 0, and v = 1 - 16 / 1 = -15 when
// the height is 0. The other axis keeps its normal value of 0.5.
TEST(MD2Importer, ZeroSkinSizeLogsAnErrorAndDividesByOne) {
    struct Case {
        uint32_t width, height;
        const char* message;
        float u, v;  // of the corner with (s, t) = (32, 16)
    };
    const Case cases[] = {
        {0, 32, "MD2: No valid skin width given", 32.f, 0.5f},
        {64, 0, "MD2: No valid skin height given", 0.5f, -15.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new recorder for each case keeps the message of one case out of the count of the next.
        ScopedTestLogger log;
        Model model = Model::Triangle1();
        model.skinWidth = c.width;
        model.skinHeight = c.height;
        Import imp(model.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ExpectVector(imp.mesh()->mTextureCoords[0][1], c.u, c.v, 0.f);
        EXPECT_EQ(1u, log.record().count(c.message));
    }
}

// Bad indices in a triangle do not end the import. They are replaced by the last valid entry and
// reported once for each bad corner.
TEST(MD2Importer, OutOfRangeIndicesTakeTheLastEntry) {
    ScopedTestLogger log;
    Model model = Model::Triangle1();
    // The model has three vertices and three coordinate pairs, so 3 is the smallest invalid index
    // and 65535 the largest a 16-bit field can hold. Corners 0 and 2 are bad in both lists, which
    // gives the two messages of each kind, while corner 1 stays on entry 0.
    model.triangles = {{{3, 0, 65535}, {9, 0, 3}}};
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.mesh();
    ASSERT_EQ(3u, m->mNumVertices);
    ExpectVector(m->mVertices[0], 0.f, 30.f, 20.f);
    ExpectVector(m->mVertices[1], 1.f, 3.f, 2.f);
    ExpectVector(m->mVertices[2], 0.f, 30.f, 20.f);
    ExpectVector(m->mTextureCoords[0][0], 1.f, 0.f, 0.f);
    ExpectVector(m->mTextureCoords[0][2], 1.f, 0.f, 0.f);
    EXPECT_EQ(2u, log.record().count("MD2: Vertex index is outside the allowed range"));
    EXPECT_EQ(2u, log.record().count("MD2: UV index is outside the allowed range"));
}

// Index 200 lies past the last table entry, 161, and is replaced by it. The expected normal is
// that entry with y and z exchanged, the same as for vertex 2 of the untouched model.
TEST(MD2Importer, NormalIndexPastTheTableGivesTheLastEntry) {
    ScopedTestLogger log;
    Model model = Model::Triangle1();
    model.frames[0].vertices[0].normal = 200;
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ExpectVector(imp.mesh()->mNormals[0], -0.688191f, -0.425325f, -0.587785f);
    EXPECT_EQ(1u, log.record().count("Index overflow in Quake II normal vector list"));
}

TEST(MD2Importer, ZeroTrianglesGiveAnIncompleteSceneWithoutMeshes) {
    Model model = Model::Triangle1();
    model.triangles.clear();
    // The empty mesh the format gives here is dropped; the material stays.
    for (unsigned int flags : {0u, unsigned(vxProcess_ValidateDataStructure)}) {
        // Runs without and with the validation step, because the scene must be marked incomplete
        // in both cases. The validator called at the end of the loop must also accept the result
        // when the import did not run it.
        SCOPED_TRACE(flags);
        Import imp(model.bytes(), {}, flags);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mNumMeshes);
        EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        EXPECT_EQ(1u, imp.scene->mNumMaterials);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    }
}

// The version is checked but does not decide: the rest of the file is still read by the layout of
// version 8.
TEST(MD2Importer, OtherVersionsAreReadAfterAWarning) {
    ScopedTestLogger log;
    Model model = Model::Triangle1();
    model.version = 7;
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, log.record().count("MD2: Unsupported md2 file version. Continuing happily ..."));
}

// Just the four magic bytes are reversed. All numbers in the file keep their usual byte order, and
// the import still has to succeed.
TEST(MD2Importer, ByteReversedMagicIsAccepted) {
    Model model = Model::Triangle1();
    model.magic = "2PDI";
    Import imp(model.bytes());
    EXPECT_NE(nullptr, imp.scene) << imp.error;
}

// With 33 skins the writer moves every later block back by 32 * 64 bytes, so the file stays
// consistent and the skin count alone causes the message.
TEST(MD2Importer, CountsPastTheEngineLimitsOnlyWarn) {
    ScopedTestLogger log;
    Model model = Model::Triangle1();
    model.skins.resize(33, "skin.pcx");
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, log.record().count("The model contains more skins than Quake 2 supports"));
}

// ---------------------------------------------------------------------------
// Keyframe choice

TEST(MD2Importer, KeyframeComesFromItsOwnKeyThenTheGlobalOne) {
    // The four frames start at x = 0, 100, 200 and 300, so the x of the first corner tells which
    // frame was read.
    const std::string data = TenVertexFrames(4).bytes();
    struct Case {
        const char* what;
        VorlixTest::IntegerKeys keys;
        float expectedX;
    };
    // A key of -1 counts as not set, so the last case falls through to the global key and reads
    // frame 1. When both keys are set, as in the second case, the MD2 key wins and x is 300, not
    // 100.
    const Case cases[] = {
        {"defaults", {}, 0.f},
        {"own key wins", {{VX_CONFIG_IMPORT_MD2_KEYFRAME, 3}, {VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 1}}, 300.f},
        {"global key", {{VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 2}}, 200.f},
        {"own key -1", {{VX_CONFIG_IMPORT_MD2_KEYFRAME, -1}, {VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 1}}, 100.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Import imp(data, c.keys);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // Corners use vertices 0, 5 and 9 of the frame.
        ExpectVector(imp.mesh()->mVertices[0], c.expectedX, 0.f, 0.f);
        ExpectVector(imp.mesh()->mVertices[1], c.expectedX + 5.f, 0.f, 0.f);
        ExpectVector(imp.mesh()->mVertices[2], c.expectedX + 9.f, 0.f, 0.f);
    }
}

// Frame 4 is the first one past the end of a file with frames 0 to 3. The value -2 shows that -1
// alone stands for an unset key: other negative numbers are requests for a frame and are refused.
TEST(MD2Importer, KeyframeNotInTheFileIsRefused) {
    const std::string data = TenVertexFrames(4).bytes();
    for (int frame : {4, -2, 0x7fffffff}) {
        SCOPED_TRACE(frame);
        Import imp(data, {{VX_CONFIG_IMPORT_MD2_KEYFRAME, frame}});
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_NE(std::string::npos, imp.error.find("The requested frame is not existing the file")) << imp.error;
    }
}

TEST(MD2Importer, ChosenFrameOutsideTheFileIsRefused) {
    // A frame size that places frame 1 far beyond the end of the file.
    std::string data = TenVertexFrames(2).bytes();
    // Frame 1 starts at the frame offset plus the frame size. Here frames begin at byte 148 and
    // the file has 312 bytes, so with 85 the frame starts at 233 and its 80 bytes end at 313, one
    // byte too far. With 0xffffffff a 32-bit sum would wrap to 147 and seem to lie inside the
    // file.
    for (uint32_t frameSize : {0xffffffffu, 0x80000000u, 85u}) {
        SCOPED_TRACE(frameSize);
        SetU32(data, kFrameSize, frameSize);
        Import imp(data, {{VX_CONFIG_IMPORT_MD2_KEYFRAME, 1}});
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_NE(std::string::npos, imp.error.find("Invalid md2 file: the requested frame lies outside the file"))
            << imp.error;
    }
    // Frame 0 is at the start of the block whatever the frame size says.
    SetU32(data, kFrameSize, 0xffffffffu);
    // No key is given, so frame 0 is read. Its position is the frame offset plus zero times the
    // frame size, which is why the same huge value does no harm here.
    Import first(data);
    EXPECT_NE(nullptr, first.scene) << first.error;
}

// ---------------------------------------------------------------------------
// The normal table

TEST(MD2Normals, LookupGivesTheTableEntry) {
    vxVector3D n;
    // LookupNormalIndex gives the entry as it stands in the table. The exchange of y and z seen in
    // the importer tests is applied later, so these expected values have y and z the other way
    // round from those.
    MD2::LookupNormalIndex(0, n);
    ExpectVector(n, -0.525731f, 0.f, 0.850651f);
    MD2::LookupNormalIndex(5, n);
    ExpectVector(n, 0.f, 0.f, 1.f);
    MD2::LookupNormalIndex(161, n);
    ExpectVector(n, -0.688191f, -0.587785f, -0.425325f);
    // The table has 162 entries, so 162 is the first index past its end and 255 the largest a byte
    // can hold. Both give entry 161 and log a message.
    for (uint8_t index : {uint8_t(162), uint8_t(255)}) {
        ScopedTestLogger log;
        MD2::LookupNormalIndex(index, n);
        ExpectVector(n, -0.688191f, -0.587785f, -0.425325f);
        EXPECT_TRUE(log.record().contains("Index overflow in Quake II normal vector list"));
    }
}

// Checks the table without a second copy of its numbers. Each entry must have length 1, no two may
// be equal, and mirroring an entry in x, y or z must give another entry of the table.
TEST(MD2Normals, TableHoldsDistinctUnitVectorsSymmetricInEveryAxis) {
    // Rounded to 1e-5, as a key for the set.
    auto key = [](float x, float y, float z) {
        // Exact floats would not do as keys, since mirrored entries may differ in the last digit.
        // Rounding to integers also makes -0 and 0 the same key, which matters for entries with a
        // zero component, as their mirror image is the entry itself.
        return std::make_tuple(std::lround(x * 1e5f), std::lround(y * 1e5f), std::lround(z * 1e5f));
    };
    std::set<std::tuple<long, long, long>> entries;
    for (const vxVector3D& n : MD2::g_avNormals) {
        EXPECT_NEAR(1.f, n.Length(), 1e-5f) << n.x << " " << n.y << " " << n.z;
        entries.insert(key(n.x, n.y, n.z));
    }
    EXPECT_EQ(162u, entries.size());
    // A typo in one entry breaks the symmetry of the point set.
    for (const vxVector3D& n : MD2::g_avNormals) {
        EXPECT_EQ(1u, entries.count(key(-n.x, n.y, n.z))) << n.x << " " << n.y << " " << n.z;
        EXPECT_EQ(1u, entries.count(key(n.x, -n.y, n.z))) << n.x << " " << n.y << " " << n.z;
        EXPECT_EQ(1u, entries.count(key(n.x, n.y, -n.z))) << n.x << " " << n.y << " " << n.z;
    }
}

// ---------------------------------------------------------------------------
// Recognition and description

TEST(MD2Importer, RecognisesByExtensionOrMagic) {
    // The contents disagree with the extensions: model.md2 holds no magic word, and the .bin files
    // hold one without a matching extension. Each check therefore shows which of the two the
    // reader went by.
    VorlixTest::MapIOSystem io;
    io.files["model.md2"] = "nothing";
    io.files["model.bin"] = "IDP2 and more";
    io.files["reversed.bin"] = "2PDI and more";
    io.files["model"] = "IDP2 and more";
    io.files["other.bin"] = "IDP3 and more";
    MD2Importer reader;
    EXPECT_TRUE(reader.CanRead("model.md2", &io, false));
    EXPECT_TRUE(reader.CanRead("MODEL.MD2", &io, false));
    // The last argument asks for the contents to be examined. Without it an unknown extension is
    // enough for a refusal, yet a name with no extension at all, as below, is examined even so.
    EXPECT_FALSE(reader.CanRead("model.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("model.bin", &io, true));
    EXPECT_TRUE(reader.CanRead("reversed.bin", &io, true));
    EXPECT_TRUE(reader.CanRead("model", &io, false));
    EXPECT_FALSE(reader.CanRead("other.bin", &io, true));
    // A file that cannot be opened must give a plain false from the check of its contents.
    EXPECT_FALSE(reader.CanRead("missing.bin", &io, true));
}

TEST(MD2Importer, Description) {
    MD2Importer reader;
    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Quake II Mesh Importer", desc->mName);
    EXPECT_STREQ("md2", desc->mFileExtensions);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
}

// ---------------------------------------------------------------------------
// Malformed files

TEST(MD2Importer, MissingFileIsReported) {
    // The whole text is compared, so changing the wording in the reader means changing it here
    // too.
    EXPECT_EQ("Failed to open MD2 file nothere.md2", VorlixTest::MissingFileError<MD2Importer>("nothere.md2"));
}

// Fixes two different limits. The end offset may be equal to the file size, but a block of texture
// coordinates has to end at least one byte before it. In this file of 212 bytes, 12 bytes of
// coordinates at offset 200 are refused and at offset 199 accepted.
TEST(MD2Importer, BlockEndingAtTheEndOfTheFileIsRefusedButTheEndOffsetMayEqualIt) {
    Model model = Model::Triangle1();
    std::string data = model.bytes();
    ASSERT_EQ(data.size(), GetU32(data, kOffsetEnd));
    EXPECT_NE(nullptr, Import(data).scene);

    // The texture coordinates moved so that they end exactly at the end.
    SetU32(data, kOffsetTexCoords, static_cast<uint32_t>(data.size() - 4 * model.uvs.size()));
    Import atEnd(data);
    EXPECT_EQ(nullptr, atEnd.scene);
    EXPECT_NE(std::string::npos, atEnd.error.find("Invalid MD2 header: some offsets are outside the file"));
    // At offset 199 the coordinates overlap the last frame and the padding. That is allowed: the
    // blocks are checked against the file and not against each other.
    SetU32(data, kOffsetTexCoords, static_cast<uint32_t>(data.size() - 4 * model.uvs.size() - 1));
    EXPECT_NE(nullptr, Import(data).scene);
}

TEST(MD2Importer, BrokenFilesAreRefused) {
    const Model model = Model::Triangle1();
    const std::string good = model.bytes();
    const std::string outside = "Invalid MD2 header: some offsets are outside the file";

    // Every cut of the file is refused.
    VorlixTest::ExpectCorruptionsEndCleanly(
        good, VorlixTest::Corruptions::Binary().NoBytes(), VorlixTest::ReadAs<Import>,
        [](const Import& imp, const VorlixTest::Corruption&) { EXPECT_EQ(nullptr, imp.scene); });

    std::vector<VorlixTest::BrokenFile> cases;
    // The header takes 68 bytes, so 67 is the longest file that cannot hold it.
    cases.push_back({"67 bytes", good.substr(0, 67), "MD2 File is too small"});
    cases.push_back({"other magic", "IDP3" + good.substr(4),
                     "Invalid MD2 magic word: should be IDP2, the magic word found is IDP3"});
    // The explicit length 4 keeps the two zero bytes, which a plain literal would lose and so
    // shift the whole file. The message shows the magic word up to its first zero.
    cases.push_back({"magic with NUL", std::string("ID\0\0", 4) + good.substr(4),
                     "Invalid MD2 magic word: should be IDP2, the magic word found is ID"});
    cases.push_back({"garbage", std::string(200, '\xab'), "Invalid MD2 magic word"});
    cases.push_back({"no frames", PatchedU32(good, kNumFrames, 0), "Invalid md2 file: NUM_FRAMES is 0"});
    cases.push_back({"end past the file", PatchedU32(good, kOffsetEnd, static_cast<uint32_t>(good.size() + 1)),
                     "Invalid md2 file: File is too small"});
    cases.push_back({"end offset huge", PatchedU32(good, kOffsetEnd, 0xffffffffu), "Invalid md2 file: File is too small"});
    for (size_t field : {kNumSkins, kNumTexCoords, kNumTriangles, kNumFrames, kOffsetSkins, kOffsetTexCoords,
                         kOffsetTriangles, kOffsetFrames}) {
        // The last two values are chosen so that a 32-bit product with an entry size wraps to
        // something small: 0x40000000 * 4 becomes 0, and 0x15555556 * 12 becomes 8. A check that
        // multiplies before widening would take these counts for harmless ones.
        for (uint32_t value : {0xffffffffu, 0x40000000u, 0x15555556u}) {
            cases.push_back({"count or offset out of the file", PatchedU32(good, field, value), outside});
        }
    }
    // Out-of-range indices are replaced by the last vertex, and with zero vertices there is no
    // last one, so triangles without vertices have to end the import.
    cases.push_back({"triangles without vertices", PatchedU32(good, kNumVertices, 0),
                     "Invalid md2 file: triangles are given but NUM_VERTICES is 0"});
    // The frame starts at byte 156 and has a 40-byte head. Five vertices need 40 + 20 = 60 bytes
    // and end at 216, past the 212 bytes of the file, while four would end exactly at 212.
    for (uint32_t value : {5u, 0x40000000u, 0xffffffffu}) {
        cases.push_back({"more vertices than the frame holds", PatchedU32(good, kNumVertices, value),
                         "Invalid md2 file: the requested frame lies outside the file"});
    }
    VorlixTest::ExpectAllRefused<Import>(cases);
}

// A changed byte may leave a readable file, for example when it falls into a coordinate, so no
// result is demanded, just a clean end. The second model adds frames and a frame size that matter
// less in the first.
TEST(MD2Importer, FlippedBytesAreHandled) {
    const VorlixTest::Corruptions flips = VorlixTest::Corruptions::Binary().NoPrefixes();
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(TenVertexFrames(2).bytes(), flips);
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(Model::Triangle1().bytes(), flips);
}

} // namespace

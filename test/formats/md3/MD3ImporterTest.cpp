// MD3 reader: surfaces, vertices, tags, keyframe choice, path conversion,
// recognition and malformed files.
#include "formats/md3/MD3Importer.h"

#include "MD3TestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace MD3Test;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

// The length of the result is mNumIndices, so a comparison also catches a face with too many or
// too few corners.
std::vector<unsigned int> Indices(const vxFace& face) {
    return std::vector<unsigned int>(face.mIndices, face.mIndices + face.mNumIndices);
}

// Compares all sixteen elements and prints the row and column of each one that differs, instead of
// stopping at the first.
void ExpectMatrix(const vxMatrix4x4& expected, const vxMatrix4x4& actual) {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(expected[r][c], actual[r][c]) << r << "," << c;
    }
}

// Written row by row: it takes (x, y, z) to (x, z, -y), so (1, 2, 3) becomes (1, 3, -2). The
// reader puts this turn on the root node, and tags, being children of the root, are turned along
// with the mesh.
const vxMatrix4x4 kAxisRotation(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);

// ---------------------------------------------------------------------------
// Surfaces and tags

TEST(MD3Importer, ReadsSurfaceAndTag) {
    // The texture path lies below "models", which matters for the shortened name expected further
    // down.
    Model model = Model::Single(Surface::Triangle("body", "models/players/test/skin.tga"));
    Tag tag;
    tag.name = "tag_weapon";
    tag.origin[0] = 1.f;
    tag.origin[1] = 2.f;
    tag.origin[2] = 3.f;
    model.tags = {{tag}};
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* m = imp.mesh();
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_TRIANGLE), m->mPrimitiveTypes);
    ASSERT_EQ(1u, m->mNumFaces);
    ASSERT_EQ(3u, m->mNumVertices);
    // No shader block: the winding is reversed.
    EXPECT_EQ((std::vector<unsigned int>{0, 2, 1}), Indices(m->mFaces[0]));

    ExpectVector(m->mVertices[0], 1.f, -2.f, 0.5f);
    ExpectVector(m->mVertices[1], 0.f, 1.f, 0.f);
    ExpectVector(m->mVertices[2], 0.f, 0.f, 1.f);
    ExpectVector(m->mNormals[0], 0.f, 0.f, 1.f);
    // Normals are stored as two angles of one byte each and are not exact. An angle that is off by
    // e moves a component near 0 by about e but one near 1 by only e * e / 2, hence the wider
    // tolerance for some of the zeros.
    EXPECT_NEAR(1.f, m->mNormals[1].x, 1e-5f);
    EXPECT_NEAR(0.f, m->mNormals[1].y, 1e-5f);
    EXPECT_NEAR(0.f, m->mNormals[1].z, 1e-3f);
    EXPECT_NEAR(0.f, m->mNormals[2].x, 1e-3f);
    EXPECT_NEAR(1.f, m->mNormals[2].y, 1e-5f);
    EXPECT_NEAR(0.f, m->mNormals[2].z, 1e-3f);
    ASSERT_NE(nullptr, m->mTextureCoords[0]);
    EXPECT_EQ(2u, m->mNumUVComponents[0]);
    ExpectVector(m->mTextureCoords[0][0], 0.25f, 0.75f, 0.f);
    ExpectVector(m->mTextureCoords[0][1], 1.f, 1.f, 0.f);
    ExpectVector(m->mTextureCoords[0][2], 0.f, 0.f, 0.f);

    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_EQ(0u, m->mMaterialIndex);
    // The second bracket holds the surface name, so materials can be told apart by the surface
    // they came from.
    EXPECT_EQ("MD3_[default][body]", VorlixTest::MaterialName(mat));
    EXPECT_EQ(vxShadingMode_Gouraud, VorlixTest::MaterialInt(mat, VX_MATKEY_SHADING_MODEL));
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_AMBIENT), 0.05f, 0.05f, 0.05f, 1.f);
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), 1.f, 1.f, 1.f, 1.f);
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR), 1.f, 1.f, 1.f, 1.f);
    // The shader name lies in the model's own folder, so only its file name is kept.
    EXPECT_EQ("skin.tga", VorlixTest::MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(vxTextureFlags_IgnoreAlpha, VorlixTest::MaterialInt(mat, VX_MATKEY_TEXFLAGS(vxTextureType_Diffuse, 0)));

    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<MD3Root>", root->mName.data);
    ExpectMatrix(kAxisRotation, root->mTransformation);
    ASSERT_EQ(1u, root->mNumMeshes);
    EXPECT_EQ(0u, root->mMeshes[0]);
    ASSERT_EQ(1u, root->mNumChildren);
    const vxNode* child = root->mChildren[0];
    // A tag becomes an empty child node of the root that carries a name and a transformation but
    // no mesh.
    EXPECT_STREQ("tag_weapon", child->mName.data);
    EXPECT_EQ(root, child->mParent);
    EXPECT_EQ(0u, child->mNumMeshes);
    // The origin belongs in the fourth column, the translation, so just a4, b4 and c4 are changed
    // from the default matrix.
    vxMatrix4x4 expected;
    expected.a4 = 1.f;
    expected.b4 = 2.f;
    expected.c4 = 3.f;
    ExpectMatrix(expected, child->mTransformation);
}

TEST(MD3Importer, TagAxesAreTheColumnsOfItsRotation) {
    Model model = Model::Single(Surface::Triangle("body"));
    Tag tag;
    tag.name = "tag_turned";
    // The axes are (0, 1, 0), (-1, 0, 0) and (0, 0, 1), a quarter turn about z. This matrix
    // differs from its transpose, so writing the axes into rows instead of columns would make the
    // test fail, which an identity rotation could not show.
    const float axes[9] = {0.f, 1.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 1.f};
    std::copy(axes, axes + 9, tag.axes);
    model.tags = {{tag}};
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMatrix4x4 expected(0.f, -1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f);
    ExpectMatrix(expected, imp.scene->mRootNode->mChildren[0]->mTransformation);
}

// Of four surfaces, a has no triangles and x is empty, so b and c remain. Materials keep the order
// of the file, but meshes come out in reverse. A mesh index is therefore no guide to the surface
// or the material, and users must follow mMaterialIndex.
TEST(MD3Importer, SurfacesWithoutGeometryAreDroppedAndMeshesTakeSlotsFromTheTop) {
    Surface noTriangles = Surface::Triangle("a");
    noTriangles.triangles.clear();
    Model model;
    model.surfaces = {noTriangles, Surface::Triangle("b"), Surface::Empty("x"), Surface::Triangle("c")};
    Import imp(model.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ("MD3_[default][b]", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
    EXPECT_EQ("MD3_[default][c]", VorlixTest::MaterialName(imp.scene->mMaterials[1]));
    // c is mesh 0 with material 1, b mesh 1 with material 0.
    EXPECT_EQ(1u, imp.mesh(0)->mMaterialIndex);
    EXPECT_EQ(0u, imp.mesh(1)->mMaterialIndex);
    ASSERT_EQ(2u, imp.scene->mRootNode->mNumMeshes);
    EXPECT_EQ(0u, imp.scene->mRootNode->mMeshes[0]);
    EXPECT_EQ(1u, imp.scene->mRootNode->mMeshes[1]);
}

// Dropping empty surfaces is fine while one usable surface is left. With none, the import has to
// fail instead of giving a scene without meshes.
TEST(MD3Importer, OnlyEmptySurfacesAreRefused) {
    Model model;
    model.surfaces = {Surface::Empty("a"), Surface::Empty("b")};
    Import imp(model.bytes());
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("MD3: File contains no valid mesh")) << imp.error;
}

// An empty shader name still gives the material a texture, under a default name, and the
// replacement is logged.
TEST(MD3Importer, EmptyTextureNameUsesTheDummyTexture) {
    ScopedTestLogger log;
    Import imp(Model::Single(Surface::Triangle("body")).bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("dummy_texture.bmp",
              VorlixTest::MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_TRUE(log.record().contains("Texture file name has zero length. Using default name"));
}

TEST(MD3Importer, NewerVersionIsReadAfterAWarning) {
    ScopedTestLogger log;
    Model model = Model::Single(Surface::Triangle("body"));
    model.version = 16;
    const std::string data = model.bytes();
    // The end offset equals the file size here, so the successful import also shows that equality
    // is allowed. One byte more is refused in BrokenFilesAreRefused.
    ASSERT_EQ(data.size(), GetU32(data, kOffsetEnd));
    Import imp(data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, log.record().count("Unsupported MD3 file version. Continuing happily ..."));
}

// The order of the magic bytes alone is changed, while the numbers behind them keep theirs, and
// the surface must still be read.
TEST(MD3Importer, ByteReversedMagicIsAccepted) {
    Model model = Model::Single(Surface::Triangle("body"));
    model.magic = "3PDI";
    Import imp(model.bytes());
    EXPECT_NE(nullptr, imp.scene) << imp.error;
}

// ---------------------------------------------------------------------------
// Keyframe choice

TEST(MD3Importer, KeyframeSelectsVerticesAndTags) {
    // The two frames differ both in the first vertex (x = 1 or 2) and in the tag (x = 0 or 7).
    // Checking both shows that vertices and tags are taken from the same frame.
    const std::string data = TwoFrames().bytes();
    struct Case {
        const char* what;
        int own, global;
        float x0, tagX;
    };
    // An own key of -1 leaves the choice to the global one. An own key of 0 is a real choice and
    // beats the global 1, so 0 must not be treated as unset.
    const Case cases[] = {
        {"defaults", -1, 0, 1.f, 0.f},
        {"own key", 1, 0, 2.f, 7.f},
        {"global key", -1, 1, 2.f, 7.f},
        {"own key wins", 0, 1, 1.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The function receives the importer so that it can set both properties for the import.
        // Setting them in each case makes the fallback value -1 explicit.
        Import imp(data, [&c](Importer& importer) {
            importer.SetPropertyInteger(VX_CONFIG_IMPORT_MD3_KEYFRAME, c.own);
            importer.SetPropertyInteger(VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, c.global);
        });
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_FLOAT_EQ(c.x0, imp.mesh()->mVertices[0].x);
        EXPECT_FLOAT_EQ(c.tagX, imp.scene->mRootNode->mChildren[0]->mTransformation.a4);
    }
}

TEST(MD3Importer, KeyframeNotInTheFileIsRefused) {
    const std::string data = TwoFrames().bytes();
    // Frame 2 is the first past frames 0 and 1. The value -2 is not the marker for an unset key,
    // so it is refused and not passed on to the global key.
    for (int frame : {2, -2}) {
        SCOPED_TRACE(frame);
        Import imp(data, [frame](Importer& importer) { importer.SetPropertyInteger(VX_CONFIG_IMPORT_MD3_KEYFRAME, frame); });
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_NE(std::string::npos, imp.error.find("The requested frame is not existing the file")) << imp.error;
    }
}

// ---------------------------------------------------------------------------
// Path conversion

TEST(MD3Importer, ConvertPathKeepsOnlyTheFileNameOfTexturesInTheModelsFolder) {
    // The texture path as a surface names it, the path of the model file, and what must be left of
    // the first.
    struct Case {
        const char* texture;
        const char* model;
        const char* expected;
    };
    // Upper and lower case and the two kinds of slash make no difference to the comparison. If the
    // folders do not match, the texture path is kept whole, as with textures/base/wall.tga for a
    // model below models/mapobjects. A texture with no folder is returned unchanged, even when the
    // model path is empty.
    const Case cases[] = {
        {"models/players/sarge/skin.tga", "models/players/sarge/lower.md3", "skin.tga"},
        {"MODELS\\players\\sarge\\skin.tga", "models/players/sarge/lower.md3", "skin.tga"},
        // Below "models" only that first folder is compared.
        {"models/players/other/skin.tga", "models/players/sarge/lower.md3", "skin.tga"},
        {"models/a/skin.tga", "", "skin.tga"},
        {"textures/base/wall.tga", "models/mapobjects/box.md3", "textures/base/wall.tga"},
        {"Maps/base/wall.tga", "maps/base/box.md3", "wall.tga"},
        {"maps/base/wall.tga", "maps/basement/box.md3", "wall.tga"},
        {"skin.tga", "models/players/sarge/lower.md3", "skin.tga"},
        {"skin.tga", "", "skin.tga"},
        // A separator at the very start: nothing to compare.
        {"/skin.tga", "models/x.md3", "skin.tga"},
        {"textures/wall.tga", "box.md3", "textures/wall.tga"},
        {"a/wall.tga", "a/box.md3", "wall.tga"},
    };
    // ConvertPath needs no loaded file, so one reader serves all cases.
    MD3Importer reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.texture) + " / " + c.model);
        std::string out;
        reader.ConvertPath(c.texture, c.model, out);
        EXPECT_EQ(c.expected, out);
    }
}

// ---------------------------------------------------------------------------
// Recognition and description

TEST(MD3Importer, RecognisesByExtensionOrMagic) {
    // Contents and extensions are set against each other: model.md3 has no magic word, and
    // model.bin and reversed.bin have one under a foreign extension.
    VorlixTest::MapIOSystem io;
    io.files["model.md3"] = "nothing";
    io.files["model.bin"] = "IDP3 and more";
    io.files["reversed.bin"] = "3PDI and more";
    io.files["model"] = "IDP3 and more";
    io.files["other.bin"] = "IDP2 and more";
    MD3Importer reader;
    EXPECT_TRUE(reader.CanRead("model.md3", &io, false));
    EXPECT_TRUE(reader.CanRead("Model.MD3", &io, false));
    EXPECT_FALSE(reader.CanRead("model.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("model.bin", &io, true));
    EXPECT_TRUE(reader.CanRead("reversed.bin", &io, true));
    // A name without an extension gives nothing to go by, so the contents are examined although
    // the last argument is false.
    EXPECT_TRUE(reader.CanRead("model", &io, false));
    // IDP2 is the magic word of the MD2 reader, and one different digit has to be enough for a
    // refusal.
    EXPECT_FALSE(reader.CanRead("other.bin", &io, true));
}

TEST(MD3Importer, Description) {
    MD3Importer reader;
    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Quake III Mesh Importer", desc->mName);
    EXPECT_STREQ("md3", desc->mFileExtensions);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
}

// ---------------------------------------------------------------------------
// Malformed files

TEST(MD3Importer, MissingFileIsReported) {
    // The full text is compared, including the final stop that the message of the MD2 reader does
    // not have.
    EXPECT_EQ("Failed to open MD3 file nothere.md3.", VorlixTest::MissingFileError<MD3Importer>("nothere.md3"));
}

// A surface of many triangles over three vertices.
Surface ManyTriangles(unsigned int n) {
    // The triangles all use the same three vertices, so the triangle block grows with n while the
    // rest of the surface keeps its size.
    Surface s = Surface::Triangle("many");
    s.triangles.assign(n, {0, 1, 2});
    return s;
}

TEST(MD3Importer, BrokenFilesAreRefused) {
    Model model = Model::Single(Surface::Triangle("body", "skin.tga"));
    Tag tag;
    tag.name = "tag_head";
    model.tags = {{tag}};
    const std::string good = model.bytes();
    // surfaceStarts is read after bytes() has laid out the file. Adding a kSurf offset to this
    // start gives the position of a field in the whole file, as PatchedU32 needs it.
    const size_t surf = model.surfaceStarts[0];
    const uint32_t size = static_cast<uint32_t>(good.size());
    const std::string outside = "Invalid MD3 header: some offsets are outside the file";
    const std::string surfaceOutside = "Invalid MD3 surface header: some offsets are outside the file";

    // Every cut of the file is refused.
    VorlixTest::ExpectCorruptionsEndCleanly(
        good, VorlixTest::Corruptions::Binary().NoBytes(), VorlixTest::ReadAs<Import>,
        [](const Import& imp, const VorlixTest::Corruption&) { EXPECT_EQ(nullptr, imp.scene); });

    std::vector<VorlixTest::BrokenFile> cases;
    // The header takes 108 bytes, so this is the longest file too short to hold it.
    cases.push_back({"107 bytes", good.substr(0, 107), "MD3 File is too small."});
    cases.push_back({"other magic", "IDP2" + good.substr(4), "Invalid MD3 file: Magic bytes not found"});
    cases.push_back({"garbage", std::string(300, '\x7f'), "Invalid MD3 file: Magic bytes not found"});
    cases.push_back({"no surfaces", PatchedU32(good, kNumSurfaces, 0), "Invalid md3 file: NUM_SURFACES is 0"});
    // With zero frames even the default frame 0 is not in the file, so this is caught by the check
    // of the requested frame.
    cases.push_back({"no frames", PatchedU32(good, kNumFrames, 0), "The requested frame is not existing the file"});
    // An offset equal to the file size leaves no byte for the block and is refused, unlike an end
    // offset of that value.
    cases.push_back({"frames at the end", PatchedU32(good, kOffsetFrames, size), outside});
    cases.push_back({"surfaces at the end", PatchedU32(good, kOffsetSurfaces, size), outside});
    cases.push_back({"end past the file", PatchedU32(good, kOffsetEnd, size + 1), outside});
    cases.push_back({"end huge", PatchedU32(good, kOffsetEnd, 0xffffffffu), outside});

    // Counts the file cannot hold.
    for (uint32_t n : {3u, 0x10000u, 0xffffffffu}) {
        cases.push_back({"surface count", PatchedU32(good, kNumSurfaces, n), "more surfaces than the file can hold"});
    }
    // A tag takes 112 bytes. The product 0x02492493 * 112 is 2^32 + 80, which 32 bits would cut to
    // 80 and so make the count look possible.
    for (uint32_t n : {4u, 0x02492493u, 0xffffffffu}) {
        cases.push_back({"tag count", PatchedU32(good, kNumTags, n), "the tags of the requested frame are outside"});
    }
    cases.push_back({"tags past the file", PatchedU32(good, kOffsetTags, size), "the tags of the requested frame"});
    cases.push_back({"tags offset huge", PatchedU32(good, kOffsetTags, 0xffffffffu), "the tags of the requested frame"});
    // Fifty bytes are left at this offset, too few for even one header of 108 bytes.
    cases.push_back({"surface header past the end", PatchedU32(good, kOffsetSurfaces, size - 50),
                     "more surfaces than the file can hold"});
    for (size_t field : {kSurfNumTriangles, kSurfNumShaders, kSurfNumVertices, kSurfOffsetTriangles,
                         kSurfOffsetShaders, kSurfOffsetTexCoords, kSurfOffsetVertices}) {
        // Texture coordinates and vertices take 8 bytes each, so 0x20000001 * 8 would wrap to 8 in
        // 32 bits, and 0x15555556 * 12 does the same for triangles. The sizes must be worked out
        // in a wider type before they are compared with the file.
        for (uint32_t value : {0x40000000u, 0xffffffffu, 0x15555556u, 0x20000001u}) {
            cases.push_back({"surface count or offset", PatchedU32(good, surf + field, value), surfaceOutside});
        }
    }
    // The triangles follow the surface header of 108 bytes and one shader of 68, and adding 4
    // reaches the second index of the first triangle. With three vertices the valid indices are 0
    // to 2. Unlike the MD2 reader, this one refuses a bad index instead of replacing it.
    cases.push_back({"vertex index equal to the count", PatchedU32(good, surf + 108 + 68 + 4, 3),
                     "Invalid MD3 file: a triangle of surface body refers to a vertex that does not exist"});
    cases.push_back({"vertex index huge", PatchedU32(good, surf + 108 + 68 + 8, 0xffffffffu),
                     "refers to a vertex that does not exist"});

    // The walk over several surfaces.
    Model two;
    two.surfaces = {Surface::Triangle("a"), Surface::Triangle("b")};
    const std::string twoData = two.bytes();
    // The end offset of the first surface is what leads to the second one, so changing it sends
    // the walk somewhere else.
    const size_t second = two.surfaceStarts[0] + kSurfOffsetEnd;
    // As a 32-bit value, -100000 is a huge positive number, but added to a position with
    // wrap-around it points before the start of the file. The case after it goes past the end
    // instead.
    cases.push_back({"next surface before the file", PatchedU32(twoData, second, static_cast<uint32_t>(-100000)),
                     "Invalid MD3 surface header: the surface is outside the file"});
    cases.push_back({"next surface past the file", PatchedU32(twoData, second, 0x7fffffffu),
                     "Invalid MD3 surface header: the surface is outside the file"});

    // One large surface visited over and over.
    Model repeated = Model::Single(ManyTriangles(100));
    std::string repeatedData = repeated.bytes();
    const size_t rs = repeated.surfaceStarts[0];
    // With an end offset of 0 the next surface starts where this one does, so each step reads the
    // same 100 triangles again.
    SetU32(repeatedData, rs + kSurfOffsetEnd, 0);
    // This is the largest count that still passes the check of 108 bytes for each surface. The
    // header and 100 triangles alone are 1308 bytes, so there are at least 12 visits and 1200
    // triangles, which would need 14400 bytes. Without a limit on the total, the output could grow
    // far faster than the file.
    SetU32(repeatedData, kNumSurfaces, static_cast<uint32_t>((repeatedData.size() - rs) / 108));
    cases.push_back({"surfaces sharing their data", repeatedData,
                     "Invalid MD3 file: the surfaces hold more triangles than the file"});

    // The third entry of a case may be just part of the error, as in the cases for tags and vertex
    // indices, which leave out the beginning of the message.
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(MD3Importer, VerticesOfTheChosenFrameOutsideTheFileAreRefused) {
    // The header names two frames, the surface stores one.
    Model model = Model::Single(Surface::Triangle("body"));
    model.numFrames = 2;
    // Frame 1 passes the check against the header, which names two frames. The lack of vertices
    // shows up when the frame is looked up in the surface, so that needs a check of its own.
    Import imp(model.bytes(), [](Importer& importer) { importer.SetPropertyInteger(VX_CONFIG_IMPORT_MD3_KEYFRAME, 1); });
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos,
              imp.error.find("Invalid MD3 surface header: the vertices of the requested frame of body are outside"))
        << imp.error;
    // Without a key frame 0 is read, and the surface does store that one. The disagreement about
    // the frame count is therefore no reason to refuse the file.
    Import first(model.bytes());
    EXPECT_NE(nullptr, first.scene) << first.error;
}

// Two surfaces and a tag bring the walk from surface to surface and the tag block under the
// changed bytes. Some changes leave a valid file, so the test asks for a clean end and not for a
// refusal.
TEST(MD3Importer, FlippedBytesAreHandled) {
    Model model;
    model.surfaces = {Surface::Triangle("a", "skin.tga"), Surface::Triangle("b")};
    Tag tag;
    tag.name = "tag_head";
    model.tags = {{tag}};
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(model.bytes(), VorlixTest::Corruptions::Binary().NoPrefixes());
}

} // namespace

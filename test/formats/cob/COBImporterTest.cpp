// COB reader: recognition, the header, both chunk flavours and the scene
// they build, and malformed files.
#include "COBTestWriter.h"

#include "formats/cob/COBImporter.h"

#include "common/ObjectBudget.h"

#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vorlix;
using COBTest::CubeScene;
using COBTest::File;
using COBTest::ToBinary;
using COBTest::ToText;
using VorlixTest::BrokenFile;
using VorlixTest::ExpectAllRefused;
using VorlixTest::MapIOSystem;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
using VorlixTest::ScopedTestLogger;

namespace {

// Builds small COB files in memory, imports them and checks the scenes or errors. A test fills a
// COBTest::File with nodes, materials and raw chunks, whose sequence its order string gives, and
// ToText or ToBinary turns it into the bytes that Import reads. Several tests run one File through
// both flavours and expect the same result. Import validates the scene by default; tests that pass
// 0 as flags skip this, and two of them call the validator themselves afterwards. The later tests
// cover the object budget, refused files and files damaged at any position.
struct Import : VorlixTest::MemoryImport<COBImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "cob", flags) {}
};

// Takes the stored length rather than looking for a terminator, so the comparison covers exactly
// the bytes the scene string claims to have.
std::string Name(const vxString& s) {
    return std::string(s.data, s.length);
}

// Lists direct children in array order, so comparing the result checks their number, names and
// sequence at once. A node without children gives an empty list.
std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) names.push_back(Name(node->mChildren[i]->mName));
    return names;
}

TEST(COBImporter, RecognitionAndDescription) {
    COBImporter reader;
    // Without an IO system there is no content to look at, so these three calls are decided by the
    // name: the extension counts in either case, and a name without one is refused.
    EXPECT_TRUE(reader.CanRead("a.cob", nullptr, false));
    EXPECT_TRUE(reader.CanRead("B.SCN", nullptr, false));
    EXPECT_FALSE(reader.CanRead("noext", nullptr, false));
    MapIOSystem io;
    // The word stands behind other bytes and in capitals, and in small letters in the next file:
    // the search depends neither on its place at the start nor on its case.
    io.files["noext"] = "xx CALIGARI V00.01ALH";
    io.files["other.txt"] = "caligari";
    io.files["plain"] = "nothing to see";
    // A name without extension has its content searched even though the last argument is false. A
    // foreign extension, as in the next two lines, is searched when that argument is true.
    EXPECT_TRUE(reader.CanRead("noext", &io, false));
    EXPECT_FALSE(reader.CanRead("other.txt", &io, false));
    EXPECT_TRUE(reader.CanRead("other.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("plain", &io, true));

    const vxImporterDesc* info = reader.GetInfo();
    EXPECT_STREQ("TrueSpace Object Importer", info->mName);
    EXPECT_STREQ("little-endian files only", info->mComments);
    EXPECT_EQ(3u, info->mFlags);
    EXPECT_STREQ("cob scn", info->mFileExtensions);
}

// The scene both flavours of CubeScene give.
void ExpectCubeScene(const Import& imp) {
    // Fatal assertions return from the function they stand in, so this helper has to return void.
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    // The scene's root is a nameless node above the file's own parentless nodes, which become its
    // children.
    EXPECT_EQ(0u, root->mName.length);
    ASSERT_EQ((std::vector<std::string>{"grp_0", "cam_0"}), ChildNames(root));
    const vxNode* grp = root->mChildren[0];
    EXPECT_FLOAT_EQ(5.f, grp->mTransformation.c4);
    ASSERT_EQ((std::vector<std::string>{"cube_1", "lamp_0"}), ChildNames(grp));
    const vxNode* cube = grp->mChildren[0];
    EXPECT_FLOAT_EQ(2.f, cube->mTransformation.a4);
    EXPECT_EQ(grp, cube->mParent);

    // One mesh per material number, material 0 first; the node lists them newest first.
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    // The file has one cube, yet its node refers to two meshes, because a mesh can have just one
    // material.
    ASSERT_EQ(2u, cube->mNumMeshes);
    EXPECT_EQ(1u, cube->mMeshes[0]);
    EXPECT_EQ(0u, cube->mMeshes[1]);
    for (unsigned int i = 0; i < 2; ++i) {
        const vxMesh* m = imp.mesh(i);
        EXPECT_EQ(i, m->mMaterialIndex);
        // The cube's six faces split evenly, three for each material number.
        ASSERT_EQ(3u, m->mNumFaces);
        // Corners are not shared between faces: 3 faces of 4 corners give 12 vertices, although
        // the cube has 8 positions.
        ASSERT_EQ(12u, m->mNumVertices);
        ASSERT_TRUE(m->HasTextureCoords(0));
        for (unsigned int f = 0; f < 3; ++f) {
            ASSERT_EQ(4u, m->mFaces[f].mNumIndices);
            // Unshared corners make the indices run on through the mesh: the third face (f = 2)
            // has 8, 9, 10 and 11.
            for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(4 * f + k, m->mFaces[f].mIndices[k]);
        }
    }
    // Face 0 of the cube: corners 0, 3, 2, 1 with texture corners 0 to 3.
    VorlixTest::ExpectVector(imp.mesh(0)->mVertices[1], 0, 1, 0);
    // Corner 2 of the face uses texture corner 2, so position and coordinate are looked up through
    // separate indices but land at the same vertex.
    VorlixTest::ExpectVector(imp.mesh(0)->mTextureCoords[0][2], 1, 1, 0);
    // Face 3, the first of material 1: corners 1, 2, 6, 5.
    VorlixTest::ExpectVector(imp.mesh(1)->mVertices[2], 1, 1, 1);

    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    const vxMaterial* red = imp.scene->mMaterials[0];
    // The name is put together from the material's place in the scene, counted from 1, and its
    // number in the file: number 0 comes first here, and number 1 gives #mat_2_1 below.
    EXPECT_EQ("#mat_1_0", MaterialName(red));
    EXPECT_EQ(int(vxShadingMode_Phong), MaterialInt(red, VX_MATKEY_SHADING_MODEL));
    EXPECT_FLOAT_EQ(20.f, MaterialFloat(red, VX_MATKEY_SHININESS));
    EXPECT_FLOAT_EQ(1.5f, MaterialFloat(red, VX_MATKEY_REFRACTI));
    EXPECT_FLOAT_EQ(0.5f, MaterialColor(red, VX_MATKEY_COLOR_SPECULAR).r);
    EXPECT_FLOAT_EQ(0.25f, MaterialColor(red, VX_MATKEY_COLOR_AMBIENT).r);
    const vxMaterial* blue = imp.scene->mMaterials[1];
    EXPECT_EQ("#mat_2_1", MaterialName(blue));
    EXPECT_EQ(int(vxShadingMode_Gouraud), MaterialInt(blue, VX_MATKEY_SHADING_MODEL));
    // The property must be absent, not zero: the Gouraud material gets no shininess, while the
    // Phong one above has 20.
    EXPECT_FALSE(VorlixTest::HasProperty(blue, VX_MATKEY_SHININESS));
    EXPECT_FLOAT_EQ(1.f, MaterialColor(blue, VX_MATKEY_COLOR_DIFFUSE).b);

    ASSERT_EQ(1u, imp.scene->mNumLights);
    EXPECT_EQ("lamp_0", Name(imp.scene->mLights[0]->mName));
    EXPECT_EQ(vxLightSource_SPOT, imp.scene->mLights[0]->mType);
    ASSERT_EQ(1u, imp.scene->mNumCameras);
    const vxCamera* cam = imp.scene->mCameras[0];
    EXPECT_EQ("cam_0", Name(cam->mName));
    // A quarter of pi is 45 degrees; the scene's field of view is in radians.
    EXPECT_FLOAT_EQ(0.25f * VX_MATH_PI_F, cam->mHorizontalFOV);
    EXPECT_FLOAT_EQ(1000.f, cam->mClipPlaneFar);
}

TEST(COBImporter, TextAndBinaryCubeGiveTheSameScene) {
    const File f = CubeScene();
    {
        SCOPED_TRACE("text");
        // Both flavours are written from the same File, so a difference between the scenes comes
        // from the writing or reading and not from the input.
        Import text(ToText(f));
        ExpectCubeScene(text);
        // Only text lights carry their colour and angles (degrees in the file).
        const vxLight* l = text.scene->mLights[0];
        // The factor is pi / 180: 45 degrees become about 0.785 and 30 degrees about 0.524
        // radians.
        EXPECT_FLOAT_EQ(45 * 0.017453292f, l->mAngleOuterCone);
        EXPECT_FLOAT_EQ(30 * 0.017453292f, l->mAngleInnerCone);
        EXPECT_FLOAT_EQ(1.f, l->mColorAmbient.g);
    }
    {
        SCOPED_TRACE("binary");
        Import binary(ToBinary(f));
        ExpectCubeScene(binary);
        // The binary light keeps a zero angle although the File it was written from is the one
        // that gave 45 degrees as text.
        EXPECT_FLOAT_EQ(0.f, binary.scene->mLights[0]->mAngleOuterCone);
    }
}

TEST(COBImporter, TextLightKindsAndAngles) {
    struct Case {
        const char* kind;
        vxLightSourceType type;
        // True where the kind is unknown to the reader: such a light still imports, as a spot, and
        // a warning names the kind.
        bool warns;
    } cases[] = {
        {"Spot", vxLightSource_SPOT, false},
        {"Local", vxLightSource_DIRECTIONAL, false},
        {"Infinite", vxLightSource_DIRECTIONAL, false},
        {"Neon", vxLightSource_SPOT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        File f;
        f.nodes.push_back(COBTest::Plain("Lght", 1, 0, "l"));
        f.nodes.back().lightKind = c.kind;
        f.nodes.back().cone = 90;
        // One letter per chunk to write, here a single node. Longer strings further down mix n for
        // nodes, m for materials and r for raw chunks, each letter taking the next of its list.
        f.order = "n";
        ScopedTestLogger scoped;
        Import imp(ToText(f), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(c.type, imp.scene->mLights[0]->mType);
        EXPECT_FLOAT_EQ(90 * 0.017453292f, imp.scene->mLights[0]->mAngleOuterCone);
        // Comparing with the flag checks both ways: the three known kinds must not log this text,
        // and Neon must. The 1 in it is the node's id.
        EXPECT_EQ(c.warns, scoped.record().contains("COB: Unknown kind of light source in `Lght` chunk 1 : Neon"));
    }
}

TEST(COBImporter, InnerConeWiderThanOuterIsNarrowed) {
    File f;
    f.nodes.push_back(COBTest::Plain("Lght", 1, 0, "l"));
    f.nodes.back().lightKind = "Spot";
    f.nodes.back().cone = 30;
    // Twice the outer cone of 30 degrees, so the inner angle has to be brought down to 30.
    f.nodes.back().inner = 60;
    f.order = "n";
    ScopedTestLogger scoped;
    Import imp(ToText(f), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FLOAT_EQ(30 * 0.017453292f, imp.scene->mLights[0]->mAngleOuterCone);
    // Exact equality on purpose: a narrowed inner angle must not exceed the outer one even by
    // rounding.
    EXPECT_EQ(imp.scene->mLights[0]->mAngleOuterCone, imp.scene->mLights[0]->mAngleInnerCone);
    // The import ran without validation, so the validator is called here on the finished scene.
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    EXPECT_TRUE(scoped.record().contains("is wider than its outer cone; it is narrowed to the outer one"));
}

TEST(COBImporter, BinaryTexturesHolesAndChunkVersions) {
    File f = CubeScene();
    f.materials[1].color.path = "wood.png";
    // Shows up as element 2 of the UV transform, behind the two offsets.
    f.materials[1].color.scaleU = 2;
    // A hole after the last face of material 1 joins it, corners reversed.
    COBTest::Face hole;
    hole.hole = true;
    // A corner is a position index followed by a texture index, so the hole runs over positions 0
    // and 1.
    hole.corners = {{0, 0}, {1, 1}};
    // The hole has to come last in the list, because it joins the face before it, which is the
    // last one of material 1.
    f.nodes[1].faces.push_back(hole);
    Import imp(ToBinary(f), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMaterial* blue = imp.scene->mMaterials[1];
    EXPECT_EQ("wood.png", VorlixTest::MaterialString(blue, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    float trafo[5] = {};
    // Passed in as the room in trafo, five floats.
    unsigned int count = 5;
    ASSERT_EQ(vxReturn_SUCCESS,
              vxGetMaterialFloatArray(blue, VX_MATKEY_UVTRANSFORM(vxTextureType_Diffuse, 0), trafo, &count));
    EXPECT_FLOAT_EQ(2.f, trafo[2]);
    // Material 0 has no path in the File and must come out without a texture property, not with an
    // empty one.
    EXPECT_FALSE(VorlixTest::HasProperty(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    const vxMesh* m = imp.mesh(1);
    // Four corners of the face plus two of the hole. Reversed, the hole's position 1 lands at
    // index 4 and its position 0 at index 5, as the two checks below expect.
    ASSERT_EQ(6u, m->mFaces[2].mNumIndices);
    VorlixTest::ExpectVector(m->mVertices[m->mFaces[2].mIndices[4]], 1, 0, 0);
    VorlixTest::ExpectVector(m->mVertices[m->mFaces[2].mIndices[5]], 0, 0, 0);
}

TEST(COBImporter, UnsupportedChunksAreSkippedBySize) {
    ScopedTestLogger log;
    const File cube = CubeScene();
    // Text: a channel chunk of a version too new, with its size of data.
    File text = cube;
    COBTest::RawChunk chan;
    chan.tag = "Chan";
    chan.minor = 9;
    // The data begins like a valid chunk header. A reader that looked for the next header instead
    // of skipping by size would take it for a mesh with id 99, and the scene would differ.
    chan.data = "PolH V0.08 Id 99 Parent 0 Size 1\nnot a chunk\n";
    text.raws.push_back(chan);
    // Puts the raw chunk before all others, so the whole scene depends on the reader landing right
    // behind it.
    text.order = "r" + text.order;
    Import t(ToText(text));
    ExpectCubeScene(t);
    EXPECT_TRUE(log.record().contains("Encountered unsupported chunk: Chan [version: 9, size: " +
                                      std::to_string(chan.data.size()) + "]"));

    // Binary: a tag the reader does not know, and a layer.
    File binary = cube;
    COBTest::RawChunk unknown;
    unknown.tag = "Xtra";
    // The 13 bytes return as the size in the warning, and the import must go on exactly behind
    // them.
    unknown.data = std::string(13, 'x');
    COBTest::RawChunk layer;
    layer.tag = "OLay";
    layer.data = "layer data";
    binary.raws = {unknown, layer};
    // The unknown chunk follows the first node and the layer follows both materials, so chunks
    // that count stand on either side of each.
    binary.order = "nrnmmrnn";
    Import b(ToBinary(binary));
    ExpectCubeScene(b);
    EXPECT_TRUE(log.record().contains("Encountered unsupported chunk: Xtra [version: 1, size: 13]"));
    // A layer is skipped as well, but without a warning.
    EXPECT_FALSE(log.record().contains("OLay"));
}

TEST(COBImporter, RepeatedAndSelfReferringIdsConvertEachNodeOnce) {
    // Two groups share id 1; the mesh below them is attached once, to the first.
    File f;
    f.nodes.push_back(COBTest::Plain("Grou", 1, 0, "a"));
    f.nodes.push_back(COBTest::Plain("Grou", 1, 0, "b"));
    f.nodes.push_back(COBTest::Cube(2, 1, "cube"));
    // The node names itself as its parent, so no path from the root leads to it, and it is left
    // out of the scene.
    f.nodes.push_back(COBTest::Plain("Grou", 7, 7, "self"));
    f.nodes.push_back(COBTest::Plain("Lght", 8, 1, "lamp"));
    f.order = "nnnnn";
    for (const std::string& data : {ToText(f), ToBinary(f)}) {
        Import imp(data, 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* root = imp.scene->mRootNode;
        // Nodes whose parent is 0 hang below the root, and both groups stay although their ids are
        // equal. Scene names add an underscore and a number to the names given above.
        ASSERT_EQ((std::vector<std::string>{"a_0", "b_0"}), ChildNames(root));
        EXPECT_EQ((std::vector<std::string>{"cube_1", "lamp_0"}), ChildNames(root->mChildren[0]));
        EXPECT_EQ(0u, root->mChildren[1]->mNumChildren);
        EXPECT_EQ(nullptr, root->FindNode("self_0"));
        // One conversion of the cube gives two meshes; attaching it to both groups would give
        // four.
        EXPECT_EQ(2u, imp.scene->mNumMeshes);
        EXPECT_EQ(1u, imp.scene->mNumLights);
    }
}

TEST(COBImporter, LightsAndCamerasLeftOutOfTheTreeLeaveNoEmptyArrays) {
    // A light and a camera below themselves are left out: the scene has none, and no empty arrays.
    File f;
    // Remains reachable from the root, unlike the light and the camera that follow, whose parent
    // ids are their own.
    f.nodes.push_back(COBTest::Cube(2, 0, "cube"));
    f.nodes.push_back(COBTest::Plain("Lght", 8, 8, "lamp"));
    f.nodes.push_back(COBTest::Plain("Came", 9, 9, "cam"));
    f.order = "nnn";
    for (const std::string& data : {ToText(f), ToBinary(f)}) {
        Import imp(data, 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mNumLights);
        // A count of zero must go with a null array, here and for the cameras.
        EXPECT_EQ(nullptr, imp.scene->mLights);
        EXPECT_EQ(0u, imp.scene->mNumCameras);
        EXPECT_EQ(nullptr, imp.scene->mCameras);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    }
}

TEST(COBImporter, LongParentChain) {
    File f;
    const unsigned int depth = 5000;
    for (unsigned int i = 1; i <= depth; ++i) {
        // Node i hangs below node i - 1. The first has parent 0, which puts it directly under the
        // root.
        f.nodes.push_back(COBTest::Plain("Grou", i, i - 1, "g"));
        f.order += 'n';
    }
    f.nodes.push_back(COBTest::Cube(depth + 1, depth, "leaf"));
    f.order += 'n';
    Import imp(ToBinary(f), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* n = imp.scene->mRootNode;
    // Takes 5001 steps: 5000 through the groups and a last one to the cube, whose two meshes are
    // checked after the loop.
    for (unsigned int i = 0; i <= depth; ++i) {
        ASSERT_EQ(1u, n->mNumChildren) << i;
        n = n->mChildren[0];
    }
    EXPECT_EQ(2u, n->mNumMeshes);
}

TEST(COBImporter, MeshesWithoutTextureCoordinatesOrMaterials) {
    // An untextured mesh: no texture vertices, every corner's uv index 0.
    File f;
    f.nodes.push_back(COBTest::Cube(1, 0, "bare"));
    // Removes the texture vertices but not the corners' texture indices, which are set to 0 below.
    // Index 0 must then be accepted although the list it points into is empty.
    f.nodes.back().uvs.clear();
    for (COBTest::Face& face : f.nodes.back().faces) {
        for (COBTest::Corner& c : face.corners) c.uv = 0;
    }
    f.nodes.push_back(COBTest::Cube(2, 0, "nomat"));
    // No m in the order, so the file holds no material at all.
    f.order = "nn";
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        ScopedTestLogger log;
        Import imp(binary ? ToBinary(f) : ToText(f));
        ASSERT_NE(nullptr, imp.scene) << imp.error;

        // The bare mesh keeps its geometry, one mesh per material number, without coordinates.
        const vxNode* bare = imp.scene->mRootNode->mChildren[0];
        ASSERT_EQ(2u, bare->mNumMeshes);
        // Two meshes for each cube: 0 and 1 belong to the bare one, 2 and 3 to the one that kept
        // its texture coordinates.
        ASSERT_EQ(4u, imp.scene->mNumMeshes);
        for (unsigned int i = 0; i < 2; ++i) {
            const vxMesh* m = imp.mesh(i);
            EXPECT_EQ(3u, m->mNumFaces);
            EXPECT_EQ(12u, m->mNumVertices);
            EXPECT_FALSE(m->HasTextureCoords(0));
        }
        // Face 0 of the cube: corners 0, 3, 2, 1.
        VorlixTest::ExpectVector(imp.mesh(0)->mVertices[1], 0, 1, 0);
        EXPECT_TRUE(imp.mesh(2)->HasTextureCoords(0));

        // Neither cube has materials: each mesh gets a default one.
        ASSERT_EQ(4u, imp.scene->mNumMaterials);
        const vxMaterial* m = imp.scene->mMaterials[0];
        // The second number is 4294967295, the largest 32-bit unsigned value, in place of a
        // material number from the file.
        EXPECT_EQ("#mat_1_4294967295", MaterialName(m));
        EXPECT_EQ(int(vxShadingMode_Gouraud), MaterialInt(m, VX_MATKEY_SHADING_MODEL));
        EXPECT_FLOAT_EQ(0.f, MaterialColor(m, VX_MATKEY_COLOR_DIFFUSE).r);
        EXPECT_EQ("#mat_3_4294967295", MaterialName(imp.scene->mMaterials[2]));
    }
}

// A mesh of one-corner faces, each with a material number of its own.
File MaterialPerFace(uint32_t faces) {
    File f;
    f.nodes.push_back(COBTest::Plain("PolH", 1, 0, "poly"));
    COBTest::Node& node = f.nodes.back();
    // One position and one texture vertex serve all faces, so the file grows by little more than
    // the faces themselves.
    node.positions = {0, 0, 0};
    node.uvs = {0, 0};
    for (uint32_t i = 0; i < faces; ++i) {
        COBTest::Face face;
        face.material = i;
        face.corners = {{0, 0}};
        node.faces.push_back(face);
    }
    f.order = "n";
    return f;
}

// Every one-corner face with a material number of its own would make a mesh and a material of
// ten kilobytes. The material numbers past the allowance share one last mesh on a default
// material, with one warning; no face is lost, and the scene is marked incomplete.
TEST(COBImporter, MaterialNumbersPastTheObjectBudgetShareADefaultMaterial) {
    // At about ten kilobytes for a mesh and its material, 1000 numbers need some 10 MB, well above
    // the 4 MB allowed below.
    const uint32_t faces = 1000;
    const int allowanceMB = 4;
    const File f = MaterialPerFace(faces);
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string file = binary ? ToBinary(f) : ToText(f);
        ScopedTestLogger log;
        // Uses MemoryImport directly, because the Import above takes no configuration keys and the
        // allowance has to be passed as one.
        const VorlixTest::MemoryImport<COBImporter> imp(file, "cob", vxProcess_ValidateDataStructure,
                                                        VorlixTest::AllowanceKeys(allowanceMB));
        ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                     "numbers of a mesh share a default material",
                                                     VorlixTest::SetAllowance(allowanceMB)));

        const vxScene& scene = *imp.scene;
        // The lower bound shows that the allowance was really used, the upper one that it ran out
        // before the last number.
        ASSERT_GT(scene.mNumMeshes, 100u);
        ASSERT_LT(scene.mNumMeshes, faces);
        uint64_t kept = 0, bytes = 0;
        for (unsigned int i = 0; i < scene.mNumMeshes; ++i) kept += scene.mMeshes[i]->mNumFaces;
        // Leaves out the last material, the default one that the remaining faces share. Writing i
        // + 1 on the left avoids subtracting from an unsigned count.
        for (unsigned int i = 0; i + 1 < scene.mNumMaterials; ++i) {
            bytes += ObjectBudget::BytesOf(ObjectBudget::Mesh) + ObjectBudget::BytesOf(*scene.mMaterials[i]);
        }
        EXPECT_EQ(faces, kept);
        EXPECT_LE(bytes, allowanceMB * VorlixTest::kAllowanceMB);
        const vxMesh* last = scene.mMeshes[scene.mNumMeshes - 1];
        // The meshes before the last hold one face each. With 300 meshes, for example, 299 faces
        // have their own and the last mesh holds the other 701.
        EXPECT_EQ(faces - (scene.mNumMeshes - 1), last->mNumFaces);
        EXPECT_EQ("#mat_" + std::to_string(scene.mNumMeshes) + "_4294967295",
                  MaterialName(scene.mMaterials[last->mMaterialIndex]));
    }

    // Within the default allowance every number keeps its mesh and material.
    const Import whole(ToBinary(f));
    // The same file under the default allowance is the counterpart: 1000 meshes and no incomplete
    // flag.
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    EXPECT_EQ(faces, whole.scene->mNumMeshes);
    EXPECT_EQ(0u, whole.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

// A material number's mesh and material are booked together: where the mesh would fit and its
// material not, neither is booked, and the account holds just the meshes and materials made.
TEST(COBImporter, MeshesOfMaterialNumbersPastTheAllowanceAreNotBooked) {
    // What one material number costs in the account: a mesh, a material and the material's
    // property records, times the record factor.
    const uint64_t each = ObjectBudget::kRecordFactor *
                          (ObjectBudget::BytesOf(ObjectBudget::Mesh) + ObjectBudget::BytesOf(ObjectBudget::Material) +
                           ObjectBudget::BytesOf(ObjectBudget::Property, 8));
    const std::string file = ToBinary(MaterialPerFace(400));
    // Allowances of 1 to 4 MB leave rooms of all sizes after the last number that fits.
    for (const int allowanceMB : {1, 2, 3, 4}) {
        SCOPED_TRACE(allowanceMB);
        // Has to exist before the import, which gets no allowance of its own, and has to outlive
        // it for the sum to be read.
        const VorlixTest::WatchedAccount account(allowanceMB);
        const Import imp(file);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        // The last mesh holds the faces of the numbers that did not fit, on a default material.
        const uint64_t made = imp.scene->mNumMeshes - 1;
        // The sum must match to the byte. A mesh booked without its material would leave a
        // remainder smaller than one full booking.
        EXPECT_EQ(made * each, account->Used());
    }
}

TEST(COBImporter, RefusedFiles) {
    const std::string cubeText = ToText(CubeScene());
    const std::string cubeBinary = ToBinary(CubeScene());
    // A file with one material and no node: well formed, but with nothing to build a scene from.
    std::string noNodes = ToBinary(File{{}, {CubeScene().materials[0]}, {}, "m", true});

    // Binary files with one field replaced.
    auto patched = [&cubeBinary](const std::string& find, const std::string& with) {
        std::string s = cubeBinary;
        const size_t at = s.find(find);
        EXPECT_NE(std::string::npos, at) << find;
        // Overwrites as many bytes as it inserts, so sizes and positions in the rest of the file
        // stay true.
        return s.replace(at, with.size(), with);
    };
    auto i32 = [](int32_t v) { return COBTest::Bytes().put(v).data; };
    auto i16 = [](int16_t v) { return COBTest::Bytes().put(v).data; };
    // Strings in the binary flavour are a two-byte length and the characters, so this pattern is 6
    // bytes long.
    const std::string cubeName = i16(4) + "cube";
    // The position count follows the name, 48 bytes and 12 floats.
    std::string hugeCount = cubeBinary;
    // Skips the 6 bytes of the name, then 48 bytes, then 12 floats of 4 bytes: the count starts
    // 102 bytes behind the start of the name. The new value is 268435456, as the error text
    // repeats.
    hugeCount.replace(hugeCount.find(cubeName) + 6 + 48 + 48, 4, i32(0x10000000));
    std::string negativeCount = cubeBinary;
    negativeCount.replace(negativeCount.find(cubeName) + 6 + 48 + 48, 4, i32(-1));
    File holeFirst;
    holeFirst.nodes.push_back(COBTest::Cube(1, 0, "h"));
    // A hole joins the face before it, and the first entry has none.
    holeFirst.nodes.back().faces[0].hole = true;
    holeFirst.order = "n";
    File badIndex;
    badIndex.nodes.push_back(COBTest::Cube(1, 0, "i"));
    // The cube has 8 positions, so 8 is the first index out of range.
    badIndex.nodes.back().faces[4].corners[1].pos = 8;
    File badUV = badIndex;
    // Replaces the whole corner: position 1 is valid again, and texture index 4 is one past the
    // last, 3.
    badUV.nodes.back().faces[4].corners[1] = {1, 4};
    badIndex.order = badUV.order = "n";
    std::string noEnd = cubeBinary.substr(0, cubeBinary.size() - 20);
    std::string unknownSize = cubeText;
    // Raises the version to one the reader does not support and takes away the size. Such a chunk
    // is normally skipped by its size; here -1, read as 4294967295, gives no distance to skip, so
    // the file is refused.
    unknownSize.replace(unknownSize.find("Grou V0.01 Id 1 Parent 0 Size 00000200"), 38, "Grou V0.09 Id 1 Parent 0 Size -1");

    // The lower-case magic is padded from 18 to the full 32 bytes of a header, so that it fails on
    // the word and not on the length, as the 31-byte entry does. The entries built by a lambda
    // change a copy, which leaves the cube files intact for the others.
    ExpectAllRefused<Import>({
        {"31 bytes", COBTest::Header('A').substr(0, 31), "End of file or read limit was reached"},
        {"lower-case magic", "caligari V00.01ALH" + std::string(14, ' '),
         "COB: Could not found magic id: `Caligari`"},
        {"big-endian", COBTest::Header('A', 'B') + "x\n", "COB: File is big-endian, which is not supported"},
        {"no nodes", noNodes, "COB: No nodes loaded"},
        {"binary without END", noEnd, "End of file or stream limit was reached"},
        {"chunk larger than the file", [&] {
             // The size field lies 16 bytes behind the start of the tag: tag 4, two version
             // numbers of 2, id 4, parent 4.
             std::string s = cubeBinary;
             return s.replace(s.find("PolH") + 16, 4, i32(0x7fffff00));
         }(),
         "End of file or read limit was reached"},
        {"huge position count", hugeCount, "COB: Position count 268435456 does not fit into the file"},
        {"negative position count", negativeCount, "COB: Position count -1"},
        {"negative string length", patched(cubeName, i16(-4)), "COB: Negative string length"},
        {"hole first", ToBinary(holeFirst), "COB: A hole is the first entity in the `PolH` chunk with id 1"},
        {"position index", ToText(badIndex), "COB: Position index out of range"},
        {"uv index", ToBinary(badUV), "COB: UV index out of range"},
        {"seven header tokens", COBTest::Header('A') + "Grou V0.01 Id 1 Parent 0 Size\nName g\n", "Token count out of range"},
        {"refused chunk of unknown size", unknownSize,
         "COB: Encountered unsupported chunk: Grou [version: 9, size: 4294967295]"},
        {"corner line short", [&] {
             // Takes away the last of four corners while the face still announces four, so the
             // line ends too early.
             std::string s = cubeText;
             return s.replace(s.find("<0,0> <3,1> <2,2> <1,3>"), 23, "<0,0> <3,1> <2,2>");
         }(),
         "COB: Expected EOL token in Face entry"},
        {"text face count beyond the file", [&] {
             std::string s = cubeText;
             // The count is refused by comparison with the bytes that remain, before 900000
             // vertices are read.
             return s.replace(s.find("World Vertices 8"), 16, "World Vertices 900000");
         }(),
         "COB: `World Vertices` count 900000 exceeds the remaining data"},
    });
}

// Every prefix and a byte flipped at every position: an error text or a scene, never more.
// Every prefix, and each byte flipped by one of four masks in turn.
void ExpectRobust(const std::string& data) {
    // The masks flip all bits, the top bit, the lowest bit, and all but the top one. The lowest
    // turns the digit 0 into 1 and so keeps a text well formed with another value, while the top
    // bit makes it a non-ASCII byte.
    VorlixTest::ExpectCorruptionsEndCleanly(data, VorlixTest::Corruptions().Masks({0xff, 0x80, 0x01, 0x7f}, true),
                                            [](const std::string& bytes) { return Import(bytes, 0); });
}

TEST(COBImporter, EveryPrefixAndFlippedByteEndsCleanly) {
    File f = CubeScene();
    // Gives a material a texture, which CubeScene leaves out, so that cuts and flips hit the
    // texture fields too.
    f.materials[0].color.path = "t.png";
    {
        SCOPED_TRACE("text");
        ExpectRobust(ToText(f));
    }
    {
        SCOPED_TRACE("binary");
        ExpectRobust(ToBinary(f));
    }
}

} // namespace

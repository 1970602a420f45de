// 3DS reader: recognition, the chunk walk, meshes, lights, cameras, the flat
// node graph and malformed files.
#include "3DSTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::BrokenFile;
using VorlixTest::ChunkWriter;
using VorlixTest::ExpectAllRefused;
using VorlixTest::ExpectVector;
using VorlixTest::Import3DS;
using VorlixTest::kQuad;
using VorlixTest::kQuadFaces;
using VorlixTest::MapIOSystem;
using VorlixTest::MaterialName;
using VorlixTest::NodeName;
using VorlixTest::RichFile;
using VorlixTest::ScopedTestLogger;

namespace {

// Radians per degree. The files hold angles in degrees and the scene holds radians, so 30 in a
// file is compared as 30 * kDeg, about 0.5236.
const float kDeg = 0.017453292f;

// Holds neither materials nor keyframer data, so importing it takes both fallbacks: the generated
// material and the flat node graph. The chunks are left open for Finish().
std::string QuadFile() {
    ChunkWriter w;
    w.BeginEditor();
    w.SimpleObject("Quad", kQuad, kQuadFaces);
    return w.Finish();
}

// The first three calls pass no IO system, so the answer can come from the file name alone. The
// extension counts in either letter case.
TEST(Discreet3DSImporter, Recognition) {
    Discreet3DSImporter reader;
    EXPECT_TRUE(reader.CanRead("a.3ds", nullptr, false));
    EXPECT_TRUE(reader.CanRead("A.PRJ", nullptr, false));
    EXPECT_FALSE(reader.CanRead("a.obj", nullptr, false));

    MapIOSystem io;
    // The length 6 must be passed: built from the bare literal, the string would end at the first
    // zero byte. The bytes are a chunk header in little-endian order, the id 0x4D4D and then the
    // size 0x10.
    io.files["main"] = std::string("\x4d\x4d\x10\0\0\0", 6);
    io.files["prj"] = std::string("\x3d\xc2\x10\0\0\0", 6);
    // The two id bytes of "prj" in the opposite order. This spelling is expected to be recognised
    // too.
    io.files["swapped"] = std::string("\xc2\x3d\x10\0\0\0", 6);
    io.files["other.bin"] = std::string("\x4d\x4d\x10\0\0\0", 6);
    io.files["text"] = "solid x";
    // A name without an extension decides nothing, so the leading bytes are looked at even though
    // the last argument is false.
    EXPECT_TRUE(reader.CanRead("main", &io, false));
    EXPECT_TRUE(reader.CanRead("prj", &io, false));
    EXPECT_TRUE(reader.CanRead("swapped", &io, false));
    // With a foreign extension the content counts only when the last argument asks for it. The
    // same bytes are refused here and accepted on the next line.
    EXPECT_FALSE(reader.CanRead("other.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("other.bin", &io, true));
    EXPECT_FALSE(reader.CanRead("text", &io, true));

    const vxImporterDesc* info = reader.GetInfo();
    EXPECT_STREQ("Discreet 3DS Importer", info->mName);
    EXPECT_STREQ("Limited animation support", info->mComments);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportBinaryFlavour), info->mFlags);
    EXPECT_STREQ("3ds prj", info->mFileExtensions);

    EXPECT_EQ("StreamReader: Unable to open file", VorlixTest::MissingFileError<Discreet3DSImporter>("none.3ds"));
}

TEST(Discreet3DSImporter, MeshWithFlatGraphAndGeneratedMaterial) {
    ScopedTestLogger log;
    Import3DS imp(QuadFile());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* s = imp.scene;

    ASSERT_EQ(1u, s->mNumMeshes);
    const vxMesh* mesh = s->mMeshes[0];
    // The mesh is named after the number of its object in the file, not after "Quad".
    EXPECT_EQ("0", std::string(mesh->mName.data));
    EXPECT_EQ(2u, mesh->mNumFaces);
    // The four positions in the file become six vertices: each face gets three of its own, so
    // corners at one position can carry different normals.
    EXPECT_EQ(6u, mesh->mNumVertices);
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);
    EXPECT_FALSE(mesh->HasTextureCoords(0));
    // Face 1 is (1, 3, 2).
    ExpectVector(mesh->mVertices[mesh->mFaces[1].mIndices[1]], 1, 1, 0);
    // The file stores no normals. Both faces lie in the xy plane, so the computed ones point along
    // +z.
    for (unsigned int i = 0; i < 6; ++i) ExpectVector(mesh->mNormals[i], 0, 0, 1);

    ASSERT_EQ(1u, s->mNumMaterials);
    EXPECT_EQ("%%%DEFAULT", MaterialName(s->mMaterials[0]));
    vxColor4D diffuse = VorlixTest::MaterialColor(s->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE);
    EXPECT_FLOAT_EQ(0.3f, diffuse.r);
    EXPECT_TRUE(log.record().contains("3DS: Generating default material"));

    const vxNode* root = s->mRootNode;
    EXPECT_EQ("<3DSDummyRoot>", NodeName(root));
    ASSERT_EQ(1u, root->mNumChildren);
    EXPECT_EQ("3DSMesh_0", NodeName(root->mChildren[0]));
    ASSERT_EQ(1u, root->mChildren[0]->mNumMeshes);
    EXPECT_TRUE(log.record().contains("No hierarchy information has been found in the file."));
    // Z up to Y up.
    const vxMatrix4x4 expected(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    // The rows map (x, y, z) to (x, z, -y): the file's up vector (0, 0, 1) becomes (0, 1, 0).
    EXPECT_TRUE(root->mTransformation.Equal(expected));
    EXPECT_EQ(0u, s->mNumAnimations);
}

// A repeated list chunk adds to the earlier one instead of replacing it. The faces index the
// joined list, so the first entry of the second chunk has index 2.
TEST(Discreet3DSImporter, AppendedListsTexCoordsAndVersion) {
    ScopedTestLogger log;
    ChunkWriter w;
    // The main and editor chunks are opened by hand because the version chunk has to go between
    // their headers.
    w.Begin(0x4D4D);
    w.Begin(0x0002).I2(3).End();
    w.Begin(0x3D3D);
    w.Begin(0x4000).Str("Obj").Begin(0x4100);
    w.Vertices({kQuad[0], kQuad[1]});
    w.Vertices({kQuad[2], kQuad[3]});
    w.TexCoords({{0, 0}, {1, 0}});
    w.TexCoords({{0, 1}, {1, 1}});
    // BeginFaces leaves its chunk open so that smoothing and material chunks can go inside. With
    // none to add, it is closed here before the next list.
    w.BeginFaces({kQuadFaces[0]}).End();
    w.BeginFaces({kQuadFaces[1]}).End();
    Import3DS imp(w.Finish());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    EXPECT_EQ(2u, mesh->mNumFaces);
    ASSERT_TRUE(mesh->HasTextureCoords(0));
    // Face 1 is (1, 3, 2), so its corner 1 uses index 3, the last entry of the second chunk. If
    // the lists replaced each other, that index would be out of range. The lookup goes through the
    // face because vertices are stored per corner.
    const unsigned int v = mesh->mFaces[1].mIndices[1];
    ExpectVector(mesh->mVertices[v], 1, 1, 0);
    ExpectVector(mesh->mTextureCoords[0][v], 1, 1, 0);
    EXPECT_TRUE(log.record().contains("3DS: file format version: 3"));
}

TEST(Discreet3DSImporter, SmoothingGroupsSplitOrJoinNormals) {
    // Two faces folded along the x axis: +z and +y.
    const std::vector<vxVector3D> v = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0),
                                       vxVector3D(0, 0, 1)};
    // Face 0 is in group 1. With 1 for face 1 as well, the two are smoothed together; with 2 they
    // have no group bit in common and the edge stays hard.
    for (uint32_t second : {1u, 2u}) {
        SCOPED_TRACE(second);
        ChunkWriter w;
        w.BeginEditor();
        w.Begin(0x4000).Str("Fold").Begin(0x4100);
        w.Vertices(v);
        w.BeginFaces({{0, 1, 2}, {1, 0, 3}});
        // A third value for a face that does not exist is ignored.
        w.Smoothing({1, second, 7});
        Import3DS imp(w.Finish());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* mesh = imp.mesh();
        // This corner is at the origin, which both faces touch. Joined, its normal is (0, 1, 1)
        // scaled to length one, about (0, 0.7071, 0.7071); split, it stays face 0's own +z.
        const vxVector3D n = mesh->mNormals[mesh->mFaces[0].mIndices[0]];
        if (second == 1) {
            ExpectVector(n, 0, std::sqrt(0.5f), std::sqrt(0.5f));
        } else {
            ExpectVector(n, 0, 0, 1);
        }
    }
}

TEST(Discreet3DSImporter, ZeroAreaFacesGetZeroNormals) {
    // Face 0 is a proper triangle (+z). Face 1 has no area and shares no
    // position: nothing gives it a direction. Face 2 has no area either but
    // sits on face 0's corners 0 and 1 in the same group, so those take
    // face 0's normal. Face 3 repeats one position.
    const std::vector<vxVector3D> v = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0),
                                       vxVector3D(5, 5, 5), vxVector3D(6, 5, 5), vxVector3D(7, 5, 5),
                                       vxVector3D(2, 0, 0), vxVector3D(9, 9, 9)};
    ChunkWriter w;
    w.BeginEditor();
    w.Begin(0x4000).Str("Flat").Begin(0x4100);
    w.Vertices(v);
    // The points of face 1 lie on one line, as do those of face 2, (0, 0, 0), (1, 0, 0) and (2, 0,
    // 0). The cross product of their edges is therefore zero.
    w.BeginFaces({{0, 1, 2}, {3, 4, 5}, {0, 1, 6}, {7, 7, 7}});
    w.Smoothing({1, 1, 1, 2});
    Import3DS imp(w.Finish());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(4u, mesh->mNumFaces);
    ASSERT_TRUE(mesh->HasNormals());
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        const vxVector3D& n = mesh->mNormals[i];
        // Dividing a zero vector by its length would give NaN. This is checked for all vertices
        // before the exact values are compared.
        ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << i;
    }
    // Looks up a normal by face and corner, so the checks below don't depend on how the output
    // vertices are ordered.
    auto normal = [&](unsigned int face, unsigned int corner) {
        return mesh->mNormals[mesh->mFaces[face].mIndices[corner]];
    };
    for (unsigned int c = 0; c < 3; ++c) {
        // Sharing two corners with the flat face 2 doesn't disturb face 0: a face without area
        // adds nothing to the sum.
        ExpectVector(normal(0, c), 0, 0, 1);
        ExpectVector(normal(1, c), 0, 0, 0);
        ExpectVector(normal(3, c), 0, 0, 0);
    }
    ExpectVector(normal(2, 0), 0, 0, 1);
    ExpectVector(normal(2, 1), 0, 0, 1);
    // Corner 2 of face 2 is at (2, 0, 0), where no other face has a corner, so there is nothing to
    // borrow a direction from.
    ExpectVector(normal(2, 2), 0, 0, 0);
}

// A mesh of three faces with the groups given, after materials A, B, C.
std::string GroupedFile(const std::vector<std::pair<std::string, std::vector<uint16_t>>>& groups,
                        const std::vector<std::string>& materials = {"A", "B", "C"}) {
    ChunkWriter w;
    w.BeginEditor();
    // The order of the names fixes the material indices that the tests compare: A is 0, B is 1 and
    // C is 2. No diffuse colour is written, so the materials keep the reader's default for it.
    for (const std::string& name : materials) {
        w.Begin(0xAFFF).Begin(0xA000).Str(name).End().End();
    }
    w.Begin(0x4000).Str("Obj").Begin(0x4100);
    w.Vertices(kQuad);
    // The face chunk stays open here because the material groups have to be written inside it.
    w.BeginFaces({{0, 1, 2}, {1, 3, 2}, {0, 1, 3}});
    for (const auto& g : groups) w.FaceMaterial(g.first, g.second);
    return w.Finish();
}

TEST(Discreet3DSImporter, FacesAreSplitByMaterial) {
    // The group "a" has to find material "A", so names are matched without regard to case. C is
    // listed first on purpose: the meshes come out in material order, not in group order.
    Import3DS imp(GroupedFile({{"C", {0, 2}}, {"a", {1}}}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* s = imp.scene;
    // One mesh for A and one for C. B has no faces and gets no mesh.
    ASSERT_EQ(2u, s->mNumMeshes);
    EXPECT_EQ(3u, s->mNumMaterials); // no default needed
    EXPECT_EQ(0u, s->mMeshes[0]->mMaterialIndex);
    EXPECT_EQ(1u, s->mMeshes[0]->mNumFaces);
    EXPECT_EQ(2u, s->mMeshes[1]->mMaterialIndex);
    EXPECT_EQ(2u, s->mMeshes[1]->mNumFaces);
    // Both meshes come from object 0 and carry its number as their name. Their nodes are numbered
    // by mesh instead, hence "3DSMesh_1" below.
    EXPECT_EQ("0", std::string(s->mMeshes[1]->mName.data));
    // File order within the group: face 0 (0, 1, 2) before face 2 (0, 1, 3).
    ExpectVector(s->mMeshes[1]->mVertices[2], 0, 1, 0);
    // Vertex 5 is the last corner of the mesh's second face: index 3 of the quad, at (1, 1, 0).
    ExpectVector(s->mMeshes[1]->mVertices[5], 1, 1, 0);
    ASSERT_EQ(2u, s->mRootNode->mNumChildren);
    EXPECT_EQ("3DSMesh_1", NodeName(s->mRootNode->mChildren[1]));
}

// Groups apply in file order and a later one takes faces over even if its material is unknown. A
// gets faces 0, 1 and 2, "Nope" takes 1 away, and B takes 2. Index 9 is reported and dropped, as
// there are only three faces.
TEST(Discreet3DSImporter, FaceMaterialGroupProblems) {
    ScopedTestLogger log;
    // An unknown name and a face index beyond the faces; a later group overrides.
    Import3DS imp(GroupedFile({{"A", {0, 1, 2}}, {"Nope", {1}}, {"B", {2, 9}}}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("3DS: Unknown material: Nope"));
    EXPECT_TRUE(log.record().contains("3DS: Invalid face index in face material list"));
    const vxScene* s = imp.scene;
    // Face 1 goes to the generated default material, index 3.
    ASSERT_EQ(4u, s->mNumMaterials);
    EXPECT_EQ("%%%DEFAULT", MaterialName(s->mMaterials[3]));
    // One face each for A, B and the default, with the default's mesh last because its material
    // was appended.
    ASSERT_EQ(3u, s->mNumMeshes);
    EXPECT_EQ(0u, s->mMeshes[0]->mMaterialIndex);
    EXPECT_EQ(1u, s->mMeshes[1]->mMaterialIndex);
    EXPECT_EQ(3u, s->mMeshes[2]->mMaterialIndex);
}

TEST(Discreet3DSImporter, DefaultMaterialReuse) {
    // The field materials is the count after the import, including a generated one. The field used
    // is the material index the mesh must end up with.
    struct Case {
        const char* what;
        std::vector<std::string> names;
        unsigned int materials;
        unsigned int used;
    };
    const Case cases[] = {
        {"grey Default is reused", {"Wood", "Default"}, 2, 1},
        {"last qualifying wins", {"default1", "Wood", "DEFAULT2"}, 3, 2},
        {"no default", {"Wood"}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no groups in the file, all faces lack a material and need a default.
        Import3DS imp(GroupedFile({}, c.names));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(c.materials, imp.scene->mNumMaterials);
        // For "last qualifying wins", both "default1" at 0 and "DEFAULT2" at 2 qualify and 2 is
        // taken. For "no default", the generated material is appended after "Wood" and gets index
        // 1.
        EXPECT_EQ(c.used, imp.mesh()->mMaterialIndex);
    }

    // A red "MyDefault" does not qualify.
    ChunkWriter w;
    w.BeginEditor();
    // The name contains "default", but the diffuse colour (1, 0, 0) has unequal channels and is
    // not grey. Both conditions must hold for reuse, so a second material is generated.
    w.Begin(0xAFFF).Begin(0xA000).Str("MyDefault").End().ColorF(0xA020, 1, 0, 0).End();
    w.SimpleObject("Quad", kQuad, kQuadFaces);
    Import3DS imp(w.Finish());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ("%%%DEFAULT", MaterialName(imp.scene->mMaterials[1]));
}

TEST(Discreet3DSImporter, FaceIndicesBeyondThePositionsAreClamped) {
    ScopedTestLogger log;
    ChunkWriter w;
    w.BeginEditor();
    w.Begin(0x4000).Str("Obj").Begin(0x4100);
    w.Vertices({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0), vxVector3D(0, 0, 1),
                vxVector3D(5, 5, 5)});
    // Only three texture coordinates for five positions. One index serves both lists, so it has to
    // fit the shorter one as well.
    w.TexCoords({{0, 0}, {1, 0}, {0.5f, 0.5f}});
    // Index 7 is beyond both lists. Index 3 is a valid position but is beyond the texture
    // coordinates.
    w.BeginFaces({{0, 1, 7}, {0, 1, 3}});
    Import3DS imp(w.Finish());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("3DS: Vertex index overflow)"));
    EXPECT_TRUE(log.record().contains("3DS: Texture coordinate index overflow)"));
    // 7 becomes 4, then 2 for the three texture coordinates.
    const vxMesh* mesh = imp.mesh();
    // The second clamp moves the position too: the corner ends at position 2, (0, 1, 0), and not
    // at position 4, (5, 5, 5).
    ExpectVector(mesh->mVertices[2], 0, 1, 0);
    ExpectVector(mesh->mTextureCoords[0][2], 0.5f, 0.5f, 0);
}

TEST(Discreet3DSImporter, FilesWithoutFaces) {
    ChunkWriter lightsOnly;
    lightsOnly.BeginEditor();
    lightsOnly.Begin(0x4000).Str("Lamp").Begin(0x4600).Floats({0, 0, 0}).End().End();
    lightsOnly.Begin(0x4000).Str("Cam").Begin(0x4700).Floats({0, 0, 0, 0, 1, 0, 0, 45}).End().End();

    // The face has indices but there are no positions to clamp them to, so the object must count
    // as having no faces.
    ChunkWriter noPositions;
    noPositions.BeginEditor();
    noPositions.Begin(0x4000).Str("Obj").Begin(0x4100);
    noPositions.BeginFaces({{0, 1, 2}});

    // One well-formed chunk of an unknown id whose size, 16, covers the whole file. It gets past
    // the length check that refuses 15 bytes and fails only because nothing was loaded.
    std::string sixteen("\x34\x12\x10\0\0\0", 6);
    sixteen.append(10, '\0');

    ExpectAllRefused<Import3DS>({
        {"lights and cameras only", lightsOnly.Finish(), "No faces loaded. The mesh is empty"},
        {"faces but no positions", noPositions.Finish(), "No faces loaded. The mesh is empty"},
        {"16 bytes without main chunk", sixteen, "No faces loaded. The mesh is empty"},
        {"15 bytes", std::string(15, '\0'), "3DS file is either empty or corrupt: "},
    });
}

// A negative falloff makes the outer cone narrower than the hotspot.
TEST(Discreet3DSImporter, SpotWhoseInnerConeIsWiderIsNarrowed) {
    ScopedTestLogger log;
    ChunkWriter w;
    w.BeginEditor();
    w.SimpleObject("Quad", kQuad, kQuadFaces);
    w.Begin(0x4000).Str("Spot").Begin(0x4600).Floats({1, 2, 3});
    // The floats are the target, the hotspot and the falloff. The outer cone is their sum, 30 - 20
    // = 10 degrees, so the inner cone of 30 has to come down to 10.
    w.Begin(0x4610).Floats({1, 2, 13, 30, -20}).End();
    w.End().End();
    // Flags of 0 keep post-processing out of the import, so the check below sees the scene as the
    // reader made it.
    Import3DS imp(w.Finish(), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumLights);
    EXPECT_FLOAT_EQ(10 * kDeg, imp.scene->mLights[0]->mAngleOuterCone);
    // Compared exactly, since the inner angle must be the outer one and not merely close to it.
    EXPECT_EQ(imp.scene->mLights[0]->mAngleOuterCone, imp.scene->mLights[0]->mAngleInnerCone);
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    EXPECT_EQ(1u, log.record().count("3DS: The inner cone of a spot light is wider than its outer cone; "
                                     "it is narrowed to the outer one"));
}

TEST(Discreet3DSImporter, LightsAndCameras) {
    ScopedTestLogger log;
    ChunkWriter w;
    w.BeginEditor();
    // The ambient colour belongs to the editor chunk and not to a light, yet it is expected in the
    // ambient colour of the spot below.
    w.Begin(0x2100).Begin(0x0010).Floats({0.1f, 0.2f, 0.3f}).End().End();
    w.SimpleObject("Quad", kQuad, kQuadFaces);
    w.Begin(0x4000).Str("Spot").Begin(0x4600).Floats({1, 2, 3});
    // The target minus the position (1, 2, 3) is (0, 0, 10), which gives the direction (0, 0, 1).
    // The inner cone is 30 degrees and the outer one 30 + 10 = 40.
    w.Begin(0x4610).Floats({1, 2, 13, 30, 10}).End();
    w.Begin(0x0010).Floats({0.5f, 1, 1}).End();
    // A multiplier for the light's colour: (0.5, 1, 1) times 2 gives (1, 2, 2) for diffuse and
    // specular alike. Values above 1 are not clamped.
    w.Begin(0x465B).F4(2).End();
    w.Begin(0x4625).F4(0.25f).End();
    w.End().End();
    // No spot chunk and no colour, so this stays a white point light.
    w.Begin(0x4000).Str("Bulb").Begin(0x4600).Floats({0, 0, 0}).End().End();
    // Target equals position; roll 0; field of view 0; ranges.
    w.Begin(0x4000).Str("CamA").Begin(0x4700).Floats({1, 1, 1, 1, 1, 1, 0, 0});
    w.Begin(0x4720).Floats({2, 500}).End();
    w.End().End();
    // Looking along +z, rolled by 90 degrees, 60 degrees wide.
    w.Begin(0x4000).Str("CamB").Begin(0x4700).Floats({0, 0, 0, 0, 0, 10, 90, 60}).End().End();
    Import3DS imp(w.Finish());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* s = imp.scene;

    ASSERT_EQ(2u, s->mNumLights);
    const vxLight* spot = s->mLights[0];
    EXPECT_EQ("Spot", std::string(spot->mName.data));
    EXPECT_EQ(vxLightSource_SPOT, spot->mType);
    ExpectVector(spot->mPosition, 1, 2, 3);
    ExpectVector(spot->mDirection, 0, 0, 1);
    EXPECT_FLOAT_EQ(30 * kDeg, spot->mAngleInnerCone);
    EXPECT_FLOAT_EQ(40 * kDeg, spot->mAngleOuterCone);
    EXPECT_FLOAT_EQ(1.f, spot->mColorDiffuse.r);
    EXPECT_FLOAT_EQ(2.f, spot->mColorDiffuse.g);
    EXPECT_FLOAT_EQ(2.f, spot->mColorSpecular.b);
    EXPECT_FLOAT_EQ(0.2f, spot->mColorAmbient.g);
    EXPECT_FLOAT_EQ(0.25f, spot->mAttenuationLinear);
    const vxLight* bulb = s->mLights[1];
    EXPECT_EQ(vxLightSource_POINT, bulb->mType);
    EXPECT_FLOAT_EQ(1.f, bulb->mColorDiffuse.g);

    ASSERT_EQ(2u, s->mNumCameras);
    const vxCamera* a = s->mCameras[0];
    EXPECT_TRUE(log.record().contains("3DS: Unable to read proper camera look-at vector"));
    ExpectVector(a->mLookAt, 0, 1, 0);
    ExpectVector(a->mUp, 0, 1, 0);
    // A field of view of 0 is replaced by 45 degrees, which is 0.7853982 radians.
    EXPECT_FLOAT_EQ(0.7853982f, a->mHorizontalFOV);
    EXPECT_FLOAT_EQ(2.f, a->mClipPlaneNear);
    EXPECT_FLOAT_EQ(500.f, a->mClipPlaneFar);
    const vxCamera* b = s->mCameras[1];
    ExpectVector(b->mLookAt, 0, 0, 1);
    // A tolerance is needed because the sine and cosine of 90 degrees are not exact in floating
    // point.
    EXPECT_NEAR(-1.f, b->mUp.x, 1e-6f);
    EXPECT_NEAR(0.f, b->mUp.y, 1e-6f);
    EXPECT_FLOAT_EQ(60 * kDeg, b->mHorizontalFOV);

    // Flat graph: meshes, then cameras, then lights.
    const vxNode* root = s->mRootNode;
    // One mesh, two cameras and two lights. The file has the lights first, so the order of the
    // children comes from the reader.
    ASSERT_EQ(5u, root->mNumChildren);
    EXPECT_EQ("CamA", NodeName(root->mChildren[1]));
    EXPECT_EQ("CamB", NodeName(root->mChildren[2]));
    EXPECT_EQ("Spot", NodeName(root->mChildren[3]));
    EXPECT_EQ(0u, root->mChildren[3]->mNumMeshes);
}

// Damaged files read with no flags still give scenes that pass the validator.
TEST(Discreet3DSImporter, DamagedLightsAndCamerasGiveValidScenes) {
    {
        // The keyframer names the mesh only: the light and the camera get nodes under the root.
        ScopedTestLogger log;
        ChunkWriter w;
        w.BeginEditor();
        w.SimpleObject("Quad", kQuad, kQuadFaces);
        w.Begin(0x4000).Str("Lamp").Begin(0x4600).Floats({0, 0, 5}).End().End();
        w.Begin(0x4000).Str("Cam").Begin(0x4700).Floats({0, -5, 0, 0, 0, 0, 0, 45}).End().End();
        // The keyframer chunk is a sibling of the editor chunk, so the editor must be closed
        // before 0xB000 begins.
        w.End(); // editor
        w.Begin(0xB000).Begin(0xB002);
        VorlixTest::NodeHeader(w, "Quad", -1);
        w.End().End();
        Import3DS imp(w.Finish(), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* root = imp.scene->mRootNode;
        // Nodes from the hierarchy come first. The missing ones follow, cameras before lights,
        // although the lamp precedes the camera in the file.
        ASSERT_EQ(3u, root->mNumChildren);
        EXPECT_EQ("Quad", NodeName(root->mChildren[0]));
        EXPECT_EQ("Cam", NodeName(root->mChildren[1]));
        EXPECT_EQ("Lamp", NodeName(root->mChildren[2]));
        EXPECT_EQ(root, root->mChildren[2]->mParent);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
        EXPECT_TRUE(log.record().contains("2 cameras or lights have no node in the hierarchy"));
    }
    {
        // Ranges whose far plane is not beyond the near one leave the defaults.
        ScopedTestLogger log;
        ChunkWriter w;
        w.BeginEditor();
        w.SimpleObject("Quad", kQuad, kQuadFaces);
        w.Begin(0x4000).Str("Cam").Begin(0x4700).Floats({0, -5, 0, 0, 0, 0, 0, 45});
        // Equal planes are the boundary case: a far plane of 100 is not beyond a near plane of
        // 100, so both values are dropped.
        w.Begin(0x4720).Floats({100, 100}).End();
        w.End().End();
        Import3DS imp(w.Finish(), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumCameras);
        EXPECT_FLOAT_EQ(0.1f, imp.scene->mCameras[0]->mClipPlaneNear);
        EXPECT_FLOAT_EQ(1000.f, imp.scene->mCameras[0]->mClipPlaneFar);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
        EXPECT_TRUE(log.record().contains("Camera ranges whose far plane is not beyond the near one are ignored"));
    }
}

// Cameras and lights whose names repeat each other's, a mesh node's or a
// hierarchy node's, read with no flags: each camera and each light binds to
// exactly one node and the scene passes the validator.
TEST(Discreet3DSImporter, ObjectsOfRepeatedNamesGetNodesOfTheirOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> cameras, lights, hierarchy;
    };
    const Case cases[] = {
        {"camera and light of one name, no hierarchy", {"X"}, {"X"}, {}},
        {"two cameras of one name, no hierarchy", {"X", "X"}, {}, {}},
        {"a camera named like a mesh node", {"3DSMesh_0"}, {}, {}},
        {"two cameras of one name, not in the hierarchy", {"X", "X"}, {"X"}, {"Quad"}},
        {"two cameras of one name, one node of it", {"X", "X"}, {}, {"Quad", "X"}},
        {"one camera, two nodes of its name", {"X"}, {"X"}, {"Quad", "X", "X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkWriter w;
        w.BeginEditor();
        w.SimpleObject("Quad", kQuad, kQuadFaces);
        for (const std::string& name : c.cameras) {
            w.Begin(0x4000).Str(name).Begin(0x4700).Floats({0, -5, 0, 0, 0, 0, 0, 45}).End().End();
        }
        for (const std::string& name : c.lights) {
            w.Begin(0x4000).Str(name).Begin(0x4600).Floats({0, 0, 5}).End().End();
        }
        w.End(); // editor
        // An empty list writes no keyframer chunk at all, which selects the flat graph. A chunk
        // without nodes would be a different case.
        if (!c.hierarchy.empty()) {
            w.Begin(0xB000);
            for (const std::string& name : c.hierarchy) {
                // Names other than "Quad" go under 0xB003, and the parent -1 puts the nodes at the
                // top level. Repeated names in the list give separate nodes.
                w.Begin(name == "Quad" ? 0xB002 : 0xB003);
                VorlixTest::NodeHeader(w, name, -1);
                w.End();
            }
            w.End();
        }
        Import3DS imp(w.Finish(), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // Clashes must be settled without dropping an object, so the counts have to match what was
        // written.
        EXPECT_EQ(c.cameras.size(), imp.scene->mNumCameras);
        EXPECT_EQ(c.lights.size(), imp.scene->mNumLights);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    }
}

TEST(Discreet3DSImporter, ProjectFileSkipsLightAndCameraContent) {
    ChunkWriter w;
    // The main chunk id marks a project file. The light and camera content below would change
    // type, colour and clip planes in an ordinary file; here the objects are created but keep
    // their defaults.
    w.BeginEditor(0xC23D);
    w.SimpleObject("Quad", kQuad, kQuadFaces);
    w.Begin(0x4000).Str("Spot").Begin(0x4600).Floats({1, 2, 3});
    w.Begin(0x4610).Floats({1, 2, 13, 30, 10}).End();
    w.Begin(0x0010).Floats({0.5f, 0.5f, 0.5f}).End();
    w.End().End();
    w.Begin(0x4000).Str("Cam").Begin(0x4700).Floats({0, 0, 0, 0, 1, 0, 0, 45});
    w.Begin(0x4720).Floats({2, 500}).End();
    w.End().End();
    Import3DS imp(w.Finish());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(vxLightSource_POINT, imp.scene->mLights[0]->mType);
    EXPECT_FLOAT_EQ(1.f, imp.scene->mLights[0]->mColorDiffuse.r);
    EXPECT_FLOAT_EQ(0.1f, imp.scene->mCameras[0]->mClipPlaneNear);
    EXPECT_FLOAT_EQ(1000.f, imp.scene->mCameras[0]->mClipPlaneFar);
}

TEST(Discreet3DSImporter, MasterScaleScalesTheRoot) {
    for (float scale : {2.f, 0.f}) {
        SCOPED_TRACE(scale);
        ChunkWriter w;
        w.BeginEditor();
        w.Begin(0x0100).F4(scale).End();
        w.SimpleObject("Quad", kQuad, kQuadFaces);
        Import3DS imp(w.Finish());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // The root is scaled by the reciprocal: a master scale of 2 gives 0.5. Zero has no
        // reciprocal and counts as 1.
        const float s = scale == 0.f ? 1.f : 0.5f;
        const vxMatrix4x4 expected(s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1);
        EXPECT_TRUE(imp.scene->mRootNode->mTransformation.Equal(expected));
    }
}

TEST(Discreet3DSImporter, ChunkLayout) {
    {
        SCOPED_TRACE("empty chunk skipped, unknown chunk skipped, trailing bytes ignored");
        ChunkWriter w;
        w.BeginEditor();
        w.Leaf(0x1234);
        w.Leaf(0x7777, std::string(9, 'x'));
        w.SimpleObject("Quad", kQuad, kQuadFaces);
        std::string data = w.Finish();
        // Five bytes are fewer than the six of a chunk header, so they can't be taken for another
        // chunk after the main one.
        data.append(5, '\x01');
        Import3DS imp(data);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(2u, imp.mesh()->mNumFaces);
    }
    {
        SCOPED_TRACE("sub-chunk reaching beyond its parent");
        ScopedTestLogger log;
        ChunkWriter w;
        w.BeginEditor();
        w.Begin(0x4000).Str("Obj");
        w.Begin(0x4100);
        w.Vertices(kQuad);
        // The mesh claims the 20-byte chunk that follows the object as well.
        const size_t meshSize = 6 + 2 + 4 * 12 + 6;
        // The size written is 62 + 20 = 82, while the enclosing chunks are closed with their true
        // sizes. Only the mesh reaches beyond its parent.
        w.EndWithSize(static_cast<uint32_t>(meshSize + 20));
        w.End().End().End();
        w.Leaf(0x7777, std::string(14, 'y'));
        Import3DS imp(w.Finish());
        EXPECT_EQ(nullptr, imp.scene);
        // The mesh begins at offset 22, after two headers of 6 bytes and an object header with its
        // name (10), and claims to end at 22 + 82 = 104, the end of the file. The overflow itself
        // is only logged; the import fails when the next chunk id, 2 bytes, is read there.
        EXPECT_EQ("End of file or stream limit was reached at offset 104: 2 bytes asked, 0 left", imp.error);
        EXPECT_TRUE(log.record().contains("3DS: Chunk overflow"));
    }
}

// Shows that the undamaged file loads, which gives the two tests below their meaning. The root
// name differs from the "<3DSDummyRoot>" of the flat graph.
TEST(Discreet3DSImporter, RichFileImports) {
    Import3DS imp(RichFile());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, imp.scene->mNumAnimations);
    EXPECT_EQ("<3DSRoot>", NodeName(imp.scene->mRootNode));
}

// Cutting the file must lead to an error and not to a partial scene, so the callback requires a
// null scene.
TEST(Discreet3DSImporter, EveryTruncationFailsCleanly) {
    VorlixTest::ExpectCorruptionsEndCleanly(
        RichFile(), VorlixTest::Corruptions::Binary().Prefixes(1, 1).NoBytes(), VorlixTest::ReadAs<Import3DS>,
        [](const Import3DS& imp, const VorlixTest::Corruption&) { EXPECT_EQ(nullptr, imp.scene); });
}

// No callback checks the result, unlike in the truncation test: a file with one changed byte may
// still be a valid one and import.
TEST(Discreet3DSImporter, CorruptedBytesNeverCrash) {
    // Every byte set to values that make sizes, counts and indices absurd.
    VorlixTest::ExpectCorruptionsEndCleanly(RichFile(),
                                            VorlixTest::Corruptions().NoPrefixes().SetTo({0x00, 0x7f, 0xff}),
                                            [](const std::string& data) { return Import3DS(data, 0); });
}

TEST(Discreet3DSImporter, MalformedFilesAreRefused) {
    // Wraps the content written by body in an open object and mesh, so that each case shows only
    // its damaged part.
    auto meshFile = [](const std::function<void(ChunkWriter&)>& body) {
        ChunkWriter w;
        w.BeginEditor();
        w.Begin(0x4000).Str("Obj").Begin(0x4100);
        body(w);
        return w.Finish();
    };
    // Only the start of the message. The offset and byte counts that follow it differ from case to
    // case.
    const char* eof = "End of file or stream limit was reached";

    ChunkWriter tiny;
    tiny.BeginEditor();
    // A chunk's size includes its 6-byte header, so 3 is impossible. Subtracting the header from
    // it without a check would wrap to a huge unsigned length.
    tiny.Begin(0x4000).Str("Obj").EndWithSize(3);
    std::string tinyData = tiny.Finish();
    tinyData.append(20, '\0');

    ChunkWriter huge;
    // Close to the 32-bit limit: adding an offset of 16 or more in 32 bits would wrap to a small
    // value and hide the overrun.
    huge.Begin(0x4D4D).EndWithSize(0xfffffff0u);
    std::string hugeData = huge.Finish();
    // Brings the file to 26 bytes, above the minimum length, so that the chunk size is what gets
    // it refused.
    hugeData.append(20, '\0');

    ChunkWriter noNul;
    noNul.BeginEditor();
    // Raw writes the three letters without a terminating zero, so reading the name runs into the
    // end of the data.
    noNul.Begin(0x4000).Raw("Obj", 3);

    ExpectAllRefused<Import3DS>({
        {"vertex count beyond the data",
         meshFile([](ChunkWriter& w) { w.Begin(0x4110).U2(65535).Floats({0, 0, 0}).End(); }), eof},
        {"face count beyond the data",
         meshFile([](ChunkWriter& w) {
             w.Vertices(kQuad);
             // Announces 1000 faces but holds one, three indices and a flags word. The positions
             // are written first so that the count is the only thing wrong.
             w.Begin(0x4120).U2(1000).U2(0).U2(1).U2(2).U2(0).End();
         }),
         eof},
        {"texture coordinate count beyond the data",
         meshFile([](ChunkWriter& w) { w.Begin(0x4140).U2(300).Floats({0, 0}).End(); }), eof},
        {"face material count beyond the data",
         meshFile([](ChunkWriter& w) {
             w.Vertices(kQuad);
             w.BeginFaces(kQuadFaces);
             w.Begin(0x4130).Str("X").U2(500).U2(0).End();
             // Closes the face chunk that BeginFaces left open around the material group.
             w.End();
         }),
         eof},
        {"matrix cut short", meshFile([](ChunkWriter& w) { w.Begin(0x4160).Floats({1, 0, 0}).End(); }), eof},
        {"string without end", noNul.Finish(), eof},
        {"chunk size below the header", tinyData, "Chunk is too large"},
        {"chunk larger than the file", hugeData, "Chunk is too large"},
    });
}

} // namespace

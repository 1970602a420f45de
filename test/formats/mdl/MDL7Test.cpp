// MDL7: groups and their node tree, faces and record sizes, skins and
// materials, bones, keyframes and animation, malformed files.
#include "formats/mdl/MDLImporter.h"

#include "MDLImport.h"
#include "MDLTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/ObjectBudget.h"

#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Vorlix;
using namespace MDLTest;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

// Read row by row, the matrix takes (x, y, z) to (x, z, -y).
const vxMatrix4x4 kAxis(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);

// The base model for most tests: one triangle, no skins, no bones and no frames. A test changes
// its record sizes and lists first and calls bytes() last, since the buffer is built from the
// fields as they stand then.
Model7 OneGroup(const std::string& name = "group") {
    Model7 m;
    m.groups = {Group7::Triangle(name)};
    return m;
}

// The zero byte ends the name inside the skin data, so whatever a test appends next, such as a
// material block, starts right after it. It is built as a one-character string because appending
// the literal "\0" would add nothing.
std::string External(const std::string& name) {
    return name + std::string(1, '\0');
}

// Looks at direct children only and returns the first of that name, or nullptr. Callers assert the
// result before following it to a grandchild.
const vxNode* Child(const vxNode* node, const char* name) {
    for (unsigned int i = 0; i < node->mNumChildren; ++i)
        if (std::strcmp(node->mChildren[i]->mName.data, name) == 0) return node->mChildren[i];
    return nullptr;
}

// ---------------------------------------------------------------------------
// Groups, faces and record sizes

TEST(MDL7, OneGroupWithoutBonesIsTheRoot) {
    Import imp(OneGroup().bytes());
    // A fatal assertion, because the lines after it dereference the scene.
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("group", root->mName.data);
    EXPECT_EQ(nullptr, root->mParent);
    EXPECT_EQ(0u, root->mNumChildren);
    ASSERT_EQ(1u, root->mNumMeshes);
    // With a single group and no bones there is no separate root above the group, so the group's
    // own node has to carry the axis change.
    EXPECT_TRUE(root->mTransformation.Equal(kAxis));

    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(3u, mesh->mNumVertices);
    // The corners in reverse order: output vertex 0 is the file's third corner.
    ExpectVector(mesh->mVertices[0], 7.f, 8.f, 9.f);
    // Output vertex 2 is the file's first corner. Normals and texture coordinates are reordered
    // with the positions, so index 2 of the normals belongs to this corner too.
    ExpectVector(mesh->mVertices[2], 1.f, 2.f, 3.f);
    ExpectVector(mesh->mNormals[2], 0.f, 0.f, 1.f);
    ExpectVector(mesh->mNormals[0], -0.688191f, -0.587785f, -0.425325f);
    ExpectVector(mesh->mTextureCoords[0][0], 1.f, 0.f, 0.f);
    ExpectVector(mesh->mTextureCoords[0][1], 0.5f, 0.75f, 0.f);
    EXPECT_EQ(nullptr, mesh->mTextureCoords[1]);
    // No skins: the default material.
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    // A mesh needs a material index that exists, so a file without skins still gets one material.
    EXPECT_EQ("DefaultMaterial", MaterialName(imp.material(0)));
    EXPECT_FLOAT_EQ(0.6f, MaterialColor(imp.material(0), VX_MATKEY_COLOR_DIFFUSE).r);
}

TEST(MDL7, GroupsBecomeNodesUnderTheMeshRoot) {
    Model7 m;
    // An empty name makes the importer choose one. Clearing the triangles leaves a group with
    // vertices but no faces, which is enough for it to be skipped.
    Group7 empty = Group7::Triangle("");
    empty.triangles.clear();
    // In file order: unnamed, empty, unnamed, and a name that fills all 16 bytes and so has no
    // terminator.
    m.groups = {Group7::Triangle(""), empty, Group7::Triangle(""), Group7::Triangle(std::string(16, 'g'))};
    ScopedTestLogger log;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("[3DGS MDL7] Mesh group consists of 0 vertices or faces. It will be skipped."));
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<mesh_root>", root->mName.data);
    ASSERT_EQ(3u, root->mNumChildren);
    EXPECT_STREQ("Group_0", root->mChildren[0]->mName.data);
    // The number counts the groups kept, not their place in the file: the second unnamed group is
    // at file index 2, but the skipped one before it takes no number, so it becomes Group_1.
    EXPECT_STREQ("Group_1", root->mChildren[1]->mName.data);
    // A group name keeps at most 15 characters; the sixteenth 'g' is dropped.
    EXPECT_EQ(std::string(15, 'g'), root->mChildren[2]->mName.data);
    for (unsigned int i = 0; i < 3; ++i) {
        ASSERT_EQ(1u, root->mChildren[i]->mNumMeshes);
        // Meshes are numbered without a gap for the skipped group, so child i refers to mesh i.
        EXPECT_EQ(i, root->mChildren[i]->mMeshes[0]);
    }
    EXPECT_EQ(3u, imp.scene->mNumMeshes);
}

// The size of the vertex record alone decides where the normal comes from. The model is the same
// each time; only the record size it is written with differs.
TEST(MDL7, VertexRecordSizeSelectsTheNormal) {
    struct Case {
        uint16_t size;
        vxVector3D normal;  // of output vertex 1 (the second corner)
    };
    // With 12 bytes there is room for the position only, and the normal comes out as zero. With 16
    // bytes it is looked up through the normal index, and with 26 bytes the vector stored in the
    // record is used.
    const Case cases[] = {{12, {0.f, 0.f, 0.f}}, {16, {-0.525731f, 0.f, 0.850651f}}, {26, {1.f, 0.f, 0.f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Model7 m = OneGroup();
        m.vertexSize = c.size;
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ExpectVector(imp.mesh()->mNormals[1], c.normal.x, c.normal.y, c.normal.z);
        // The position must not depend on the record size. The second of three corners is checked,
        // so a wrong stride between records would show as well.
        ExpectVector(imp.mesh()->mVertices[1], 4.f, 5.f, 6.f);
    }
}

// A mesh has one material, so the faces of one group are sorted into one mesh per material in use.
TEST(MDL7, FacesAreSplitByTheirSkin) {
    Model7 m = OneGroup();
    Group7& g = m.groups[0];
    // Type 0x17 is type 7, an external file name, plus the bit 0x10 that says a material block
    // follows the name. The second skin has the name only.
    g.skins = {Skin7(0x17, 0, 1, "first", External("a.tga") + MaterialBlock7({1, 1, 1}, {0, 0, 0}, 1, {1, 1, 1}, {0, 0, 0}, 0)),
               Skin7(7, 0, 1, "second", External("b.tga"))};
    Triangle7 t = g.triangles[0];
    g.triangles.clear();
    // The first two faces name existing skins in reverse order, the third has the value for no
    // skin, and the last is past the two skins.
    for (uint32_t skin : {1u, 0u, 0xffffffffu, 5u}) {
        t.skin1 = skin;
        g.triangles.push_back(t);
    }
    ScopedTestLogger log;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    // Meshes follow the order of the materials, not of the faces: skin 1 is named first, yet mesh
    // 0 has material 0. Mesh 1 collects the other three faces, from 1, 0xffffffff and 5.
    EXPECT_EQ(0u, imp.mesh(0)->mMaterialIndex);
    EXPECT_EQ(1u, imp.mesh(0)->mNumFaces);
    // No skin and a skin past the list both take the last material; only the latter warns.
    EXPECT_EQ(1u, imp.mesh(1)->mMaterialIndex);
    EXPECT_EQ(3u, imp.mesh(1)->mNumFaces);
    EXPECT_TRUE(log.record().contains("Index overflow in MDL7 material list [#0]"));
    EXPECT_EQ("first", MaterialName(imp.material(0)));
    EXPECT_EQ("a.tga", MaterialString(imp.material(0), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("b.tga", MaterialString(imp.material(1), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    // 12-byte triangles carry no skin index: every face takes material 0.
    m.triangleSize = 12;
    // The skins are still in the file and the skin indices still in the model, but the smaller
    // record cuts them off, so the four faces end up in one mesh.
    Import small(m.bytes());
    ASSERT_NE(nullptr, small.scene) << small.error;
    ASSERT_EQ(1u, small.scene->mNumMeshes);
    EXPECT_EQ(0u, small.mesh()->mMaterialIndex);
    EXPECT_EQ(4u, small.mesh()->mNumFaces);
}

TEST(MDL7, TwoSkinsOnOneFaceGetAJoinedMaterial) {
    Model7 m = OneGroup();
    // The 26-byte record has room for a second set of texture coordinates and a second skin index.
    m.triangleSize = 26;
    Group7& g = m.groups[0];
    g.skins = {Skin7(7, 0, 1, "a", External("a.tga")), Skin7(7, 0, 1, "b", External("b.tga"))};
    Triangle7 t = g.triangles[0];
    // All three corners use coordinate 2 in the second set, so the check of that set below does
    // not depend on the order of the corners.
    t.uv2[0] = 2;
    t.uv2[1] = 2;
    t.uv2[2] = 2;
    t.skin1 = 0;
    t.skin2 = 1;
    // A face that names skin 1 twice counts as having one skin: it keeps material 1 and adds no
    // joined material.
    Triangle7 same = g.triangles[0];
    same.skin1 = 1;
    same.skin2 = 1;
    // Two faces with the same pair, separated by another face, must share one joined material
    // rather than get one each.
    g.triangles = {t, same, t};
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Two skins plus one joined material. No face uses skin 0 alone, so there are three materials
    // but only two meshes.
    ASSERT_EQ(3u, imp.scene->mNumMaterials);
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    const vxMesh* single = imp.mesh(0);
    const vxMesh* joined = imp.mesh(1);
    EXPECT_EQ(1u, single->mMaterialIndex);
    EXPECT_EQ(1u, single->mNumFaces);
    EXPECT_EQ(2u, joined->mMaterialIndex);
    EXPECT_EQ(2u, joined->mNumFaces);
    ASSERT_NE(nullptr, joined->mTextureCoords[1]);
    ExpectVector(joined->mTextureCoords[1][0], 1.f, 0.f, 0.f);
    const vxMaterial* mat = imp.material(2);
    EXPECT_EQ("a.tga", MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("b.tga", MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 1)));
    // Each texture of the joined material names the coordinate set it reads: the first skin's
    // texture set 0, the second skin's set 1.
    EXPECT_EQ(0, MaterialInt(mat, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(1, MaterialInt(mat, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 1)));
}

// A first skin whose texture is not used: the second skin's texture is the
// joined material's first, read through the second set of coordinates.
TEST(MDL7, JoinedMaterialWithoutTheFirstTextureStartsWithTheSecond) {
    Model7 m = OneGroup();
    m.triangleSize = 26;
    Group7& g = m.groups[0];
    // A name of VX_MAXLEN characters is too long to be used as a texture path, which leaves the
    // first material without a texture while its skin still exists and can be paired.
    g.skins = {Skin7(7, 0, 1, "a", External(std::string(VX_MAXLEN, 'a'))), Skin7(7, 0, 1, "b", External("b.tga"))};
    Triangle7 t = g.triangles[0];
    t.skin1 = 0;
    t.skin2 = 1;
    g.triangles = {t};
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Texture indices of a material have to start at 0 without gaps. Had the second texture kept
    // index 1 with nothing at 0, the scene would not validate.
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    const vxMaterial* mat = imp.material(imp.mesh(0)->mMaterialIndex);
    EXPECT_EQ("b.tga", MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // The texture moves to index 0 but still reads coordinate set 1, since the second skin's
    // coordinates are stored there.
    EXPECT_EQ(1, MaterialInt(mat, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(1u, vxGetMaterialTextureCount(mat, vxTextureType_Diffuse));
}

// Each 26-byte face naming a new pair of skins would copy the first skin's properties into a new
// material and mesh. Pairs past the allowance are not made: their faces keep the first skin,
// with one warning, and the scene is marked incomplete.
TEST(MDL7, SkinPairsPastTheObjectBudgetKeepTheirFirstSkin) {
    const uint32_t skins = 150;
    const uint32_t faces = 8000;
    const int allowanceMB = 8;
    Model7 m = OneGroup();
    m.triangleSize = 26;
    Group7& g = m.groups[0];
    for (uint32_t s = 0; s < skins; ++s) {
        const std::string name = "s" + std::to_string(s);
        // Type 7 | 16 equals 0x17, a file name followed by a material block. The block gives each
        // first skin more properties, which makes each joined copy larger.
        g.skins.push_back(Skin7(7 | 16, 0, 1, name, External(name + ".tga") +
                                                         MaterialBlock7({1, 1, 1}, {0, 0, 0}, 1, {0, 0, 0}, {0, 0, 0}, 2)));
    }
    const Triangle7 base = g.triangles[0];
    g.triangles.clear();
    for (uint32_t f = 0; f < faces; ++f) {
        Triangle7 t = base;
        t.skin1 = f % skins;
        // No two faces share a pair and no face pairs a skin with itself. The offset 1 + f / skins
        // runs from 1 to 54, below 150: face 0 names skins 0 and 1, face 150 names 0 and 2, and
        // face 7999 names 49 and 103.
        t.skin2 = (t.skin1 + 1 + f / skins) % skins;
        g.triangles.push_back(t);
    }
    const std::string file = m.bytes();
    ScopedTestLogger log;
    Import imp(file, VorlixTest::AllowanceKeys(allowanceMB));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "faces of further skin pairs keep only their first skin",
                                                 VorlixTest::SetAllowance(allowanceMB)));

    // Every face is kept; the pair materials and their meshes stay within the allowance.
    uint64_t kept = 0, pairBytes = 0;
    for (unsigned int i = 0; i < imp.scene->mNumMeshes; ++i) {
        const vxMesh* mesh = imp.scene->mMeshes[i];
        kept += mesh->mNumFaces;
        // The file's own skins take materials 0 to 149, so an index of 150 or more is a joined
        // material. Each has its own mesh here because no pair repeats, so mesh and material can
        // be added up together.
        if (mesh->mMaterialIndex >= skins) {
            pairBytes += ObjectBudget::BytesOf(ObjectBudget::Mesh) +
                         ObjectBudget::BytesOf(*imp.scene->mMaterials[mesh->mMaterialIndex]);
        }
    }
    // Faces beyond the cut are counted too: they lie in the meshes of their first skins.
    EXPECT_EQ(faces, kept);
    // Bounds on both sides: over 100 pairs were made before the cut, so the allowance was really
    // used, and fewer materials than faces exist, so the cut did take place.
    EXPECT_GT(imp.scene->mNumMaterials, skins + 100);
    EXPECT_LT(imp.scene->mNumMaterials, faces);
    EXPECT_LE(pairBytes, allowanceMB * VorlixTest::kAllowanceMB);

    // A pair's mesh and material are booked together: a mesh whose material does not fit is
    // not booked, so the account holds the pairs made.
    const VorlixTest::WatchedAccount account(allowanceMB);
    // The second import gets no keys; its allowance comes from the watched account, which has to
    // stay alive until its use is read below.
    const Import watched(file);
    ASSERT_NE(nullptr, watched.scene) << watched.error;
    EXPECT_EQ(imp.scene->mNumMaterials, watched.scene->mNumMaterials);
    EXPECT_EQ(ObjectBudget::kRecordFactor * pairBytes, account->Used());
}

// ---------------------------------------------------------------------------
// Skins

TEST(MDL7Skins, KindsOfSkin) {
    std::string rgb565;
    // Two texels, white and black, for a 2 x 1 skin. The colours must differ, or the skin would be
    // reduced to a plain colour like the next one.
    PutU16(rgb565, 0xffff);
    PutU16(rgb565, 0x0000);
    std::string white;
    for (int i = 0; i < 4; ++i) PutU8(white, 255);
    // The four letters and 28 filler bytes make 32 bytes. The content is not decoded, so it need
    // not be a valid image.
    std::string dds = "DDS " + std::string(28, '\x01');
    std::string extra;
    // The extra block is a length followed by that many bytes, here 4 + 3. The skin after it is
    // read correctly only if all seven are skipped.
    PutI32(extra, 3);
    extra += "xyz";
    // Distinct values for the colours, opacity and shininess, so that a mixed-up field shows in
    // the checks below.
    const std::string block = MaterialBlock7({0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.5f, {1, 1, 1}, {0.1f, 0.2f, 0.3f}, 8.f);

    Model7 m = OneGroup();
    Group7& g = m.groups[0];
    g.skins = {
        Skin7(2, 2, 1, "many colours", rgb565),                       // 0: embedded as *0
        Skin7(0x15, 1, 1, "one colour", white + block),               // 1: colours of the block times white
        Skin7(0x10, 0, 0, "block only", block),                       // 2: no texture
        Skin7(0, 0, 0, "placeholder"),                                // 3: the 8 x 8 placeholder, *1
        Skin7(6, static_cast<uint32_t>(dds.size()), 1, "dds", dds),  // 4: embedded DDS, *2
        Skin7(0x27, 0, 1, "with extra", External("e.tga") + extra),  // 5: external file, extra block skipped
        Skin7(0x17, 0, 1, std::string(16, 'n'), External("f.tga") + block),  // 6: unmultiplied block
    };
    ScopedTestLogger log;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(7u, imp.scene->mNumMaterials);
    // Skins 0, 3 and 4 embed a texture. Skin 1 turns into a colour, skin 2 has no texture, and
    // skins 5 and 6 name files. The numbers *0 to *2 count textures, not skins.
    ASSERT_EQ(3u, imp.scene->mNumTextures);

    EXPECT_EQ("*0", MaterialString(imp.material(0), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // The 5-bit channels become 31 * 8 = 248 and the 6-bit one 63 * 4 = 252. The low bits stay
    // zero, so full white does not reach 255.
    EXPECT_EQ((vxTexel{248, 252, 248, 255}), imp.scene->mTextures[0]->pcData[0]);
    EXPECT_EQ((vxTexel{0, 0, 0, 255}), imp.scene->mTextures[0]->pcData[1]);

    const vxMaterial* one = imp.material(1);
    EXPECT_EQ("<none>", MaterialString(one, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // The single white texel is a factor of 1 on the block's colour: 0.5 * 1 = 0.5. No texture is
    // left over for it.
    EXPECT_FLOAT_EQ(0.5f, MaterialColor(one, VX_MATKEY_COLOR_DIFFUSE).r);
    EXPECT_FLOAT_EQ(0.1f, MaterialColor(one, VX_MATKEY_COLOR_EMISSIVE).r);
    EXPECT_FLOAT_EQ(0.5f, MaterialFloat(one, VX_MATKEY_OPACITY));
    EXPECT_FLOAT_EQ(8.f, MaterialFloat(one, VX_MATKEY_SHININESS));
    EXPECT_EQ(static_cast<int>(vxShadingMode_Phong), MaterialInt(one, VX_MATKEY_SHADING_MODEL));

    const vxMaterial* blockOnly = imp.material(2);
    EXPECT_FLOAT_EQ(0.2f, MaterialColor(blockOnly, VX_MATKEY_COLOR_AMBIENT).g);
    EXPECT_EQ("<none>", MaterialString(blockOnly, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    EXPECT_TRUE(log.record().contains("Found embedded texture, but its width an height are both 0. Is this a joke?"));
    EXPECT_EQ("*1", MaterialString(imp.material(3), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    const vxTexture* placeholder = imp.scene->mTextures[1];
    // The width is needed to read the checks below: texel 8 is the first of the second row. Texel
    // 0 is black, and its right and lower neighbours are white, as in a chequered pattern.
    ASSERT_EQ(8u, placeholder->mWidth);
    EXPECT_EQ((vxTexel{0, 0, 0, 255}), placeholder->pcData[0]);
    EXPECT_EQ((vxTexel{255, 255, 255, 255}), placeholder->pcData[1]);
    EXPECT_EQ((vxTexel{255, 255, 255, 255}), placeholder->pcData[8]);

    EXPECT_EQ("*2", MaterialString(imp.material(4), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // A height of 0 marks a texture kept in its file format, whose width is then its length in
    // bytes, here 32.
    EXPECT_EQ(0u, imp.scene->mTextures[2]->mHeight);
    EXPECT_EQ(dds.size(), imp.scene->mTextures[2]->mWidth);
    EXPECT_EQ(0, std::memcmp(dds.data(), imp.scene->mTextures[2]->pcData, dds.size()));

    EXPECT_EQ("e.tga", MaterialString(imp.material(5), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    const vxMaterial* external = imp.material(6);
    EXPECT_EQ("f.tga", MaterialString(external, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_FLOAT_EQ(0.5f, MaterialColor(external, VX_MATKEY_COLOR_DIFFUSE).r);
    // A skin name may fill all 16 bytes and is kept whole, unlike a group name, which is cut to 15
    // characters.
    EXPECT_EQ(std::string(16, 'n'), MaterialName(external));
}

// A skin of a few bytes, without texels, embeds an 8 x 8 placeholder: every one is kept and
// booked, so that past a lowered allowance the import is refused with its message.
TEST(MDL7Skins, EveryEmbeddedTextureIsKeptAndBooked) {
    Model7 m = OneGroup();
    Group7& g = m.groups[0];
    // Each skin has zero width and height and no data, yet yields 8 x 8 = 64 texels, so 5000 of
    // them make 320,000 texels from a small file.
    for (int s = 0; s < 5000; ++s) g.skins.push_back(Skin7(0, 0, 0, "p" + std::to_string(s)));
    const std::string file = m.bytes();
    const Import whole(file);
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    EXPECT_EQ(5000u, whole.scene->mNumTextures);
    // Equal placeholders are not shared: the last material refers to the last texture.
    EXPECT_EQ("*4999", MaterialString(whole.material(4999), VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    // The same file with an allowance of 1 MB, which the 5000 placeholders exceed. Unlike the skin
    // pairs, which are cut with a warning, this ends the import.
    const Import lowered(file, VorlixTest::AllowanceKeys(1));
    EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(lowered.scene, lowered.error, "Embedded textures",
                                                  VorlixTest::SetAllowance(1)));
}

TEST(MDL7Skins, ReferencesAreResolvedAndRemoved) {
    Model7 m = OneGroup();
    Group7& g = m.groups[0];
    // For type 1 the width field holds the index of the skin referred to, so both references point
    // to skin 0.
    g.skins = {Skin7(7, 0, 1, "a", External("a.tga")), Skin7(1, 0, 1, "ref"), Skin7(1, 0, 1, "ref2"),
               Skin7(7, 0, 1, "d", External("d.tga"))};
    Triangle7 t = g.triangles[0];
    g.triangles.clear();
    // One face for each of the two references and one for the skin after them, whose index has to
    // shift once they are gone.
    for (uint32_t skin : {1u, 2u, 3u}) {
        t.skin1 = skin;
        g.triangles.push_back(t);
    }
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ("a", MaterialName(imp.material(0)));
    // Skin 3 becomes material 1, because the references at 1 and 2 are removed.
    EXPECT_EQ("d", MaterialName(imp.material(1)));
    // Faces are split by the skin they name, and meshes are not merged afterwards, so two meshes
    // share material 0.
    ASSERT_EQ(3u, imp.scene->mNumMeshes);
    EXPECT_EQ(0u, imp.mesh(0)->mMaterialIndex);
    EXPECT_EQ(0u, imp.mesh(1)->mMaterialIndex);
    EXPECT_EQ(1u, imp.mesh(2)->mMaterialIndex);

    // A reference to itself or past the list is dropped with a warning; the material stays.
    g.skins[1] = Skin7(1, 1, 1, "self");
    g.skins[2] = Skin7(1, 9, 1, "past");
    ScopedTestLogger log;
    Import bad(m.bytes());
    ASSERT_NE(nullptr, bad.scene) << bad.error;
    EXPECT_EQ(4u, bad.scene->mNumMaterials);
    EXPECT_TRUE(log.record().contains("refers to itself or to a skin that does not exist"));
}

// ---------------------------------------------------------------------------
// Bones, keyframes and animation

BoneTransform7 Transform(uint16_t bone, float x, float y, float z) {
    BoneTransform7 t = {{x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0}, bone};
    return t;
}

Model7 BonedModel() {
    Model7 m = OneGroup();
    // A parent of 0xffff means none. The child's parent is bone 0, and its position is relative to
    // it.
    m.bones = {{0xffff, {1.f, 2.f, 3.f}, "root"}, {0, {0.f, 1.f, 0.f}, "child"}};
    Group7& g = m.groups[0];
    g.vertices[0].bone = 0;
    g.vertices[1].bone = 1;
    // 0xffff is past the two bones, so this vertex exercises the index overflow.
    g.vertices[2].bone = 0xffff;
    Frame7 f0, f1;
    f0.transforms = {Transform(0, 1, 1, 1)};
    // Frame 1 mirrors bone 0 in x and also names bone 7, which does not exist. Bone 1 is in
    // neither frame.
    f1.transforms = {Transform(0, -1, 1, 1), Transform(7, 1, 1, 1)};
    g.frames = {f0, f1};
    return m;
}

TEST(MDL7Bones, SkeletonWeightsAndAnimation) {
    ScopedTestLogger log;
    Import imp(BonedModel().bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<mesh_root>", root->mName.data);
    // The group and the skeleton are siblings, so a root above both is needed even though there is
    // just one group.
    ASSERT_EQ(2u, root->mNumChildren);
    EXPECT_STREQ("group", root->mChildren[0]->mName.data);
    const vxNode* skeleton = root->mChildren[1];
    EXPECT_STREQ("<skeleton_root>", skeleton->mName.data);
    const vxNode* rootBone = Child(skeleton, "root");
    ASSERT_NE(nullptr, rootBone);
    ASSERT_NE(nullptr, Child(rootBone, "child"));
    EXPECT_EQ(rootBone, Child(rootBone, "child")->mParent);

    // Vertices bind to their bone with weight 1; a bone index past the list takes the last bone.
    EXPECT_TRUE(log.record().contains("Bone index overflow. The bone index of a vertex exceeds the allowed range."));
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumBones);
    const vxBone* b0 = mesh->mBones[0];
    const vxBone* b1 = mesh->mBones[1];
    EXPECT_STREQ("root", b0->mName.data);
    ASSERT_EQ(1u, b0->mNumWeights);
    // Vertex 0 of the file is output vertex 2, as the corners are reversed. The weight has to
    // follow the new number.
    EXPECT_EQ(2u, b0->mWeights[0].mVertexId);
    EXPECT_FLOAT_EQ(1.f, b0->mWeights[0].mWeight);
    // File vertex 1 names bone 1, and file vertex 2 has its 0xffff replaced by the last index,
    // also 1.
    EXPECT_EQ(2u, b1->mNumWeights);
    // Offsets: minus the position, from the parent's negated position.
    EXPECT_FLOAT_EQ(-1.f, b0->mOffsetMatrix.a4);
    EXPECT_FLOAT_EQ(-2.f, b0->mOffsetMatrix.b4);
    EXPECT_FLOAT_EQ(-3.f, b0->mOffsetMatrix.c4);
    EXPECT_FLOAT_EQ(-1.f, b1->mOffsetMatrix.a4);
    // The child's offset adds up along the chain: -2 from the parent and -1 of its own. In x and z
    // its own position is 0, so the parent's -1 and -3 remain.
    EXPECT_FLOAT_EQ(-3.f, b1->mOffsetMatrix.b4);
    EXPECT_FLOAT_EQ(-3.f, b1->mOffsetMatrix.c4);

    EXPECT_TRUE(log.record().contains("Index overflow in frame area. Unable to parse this bone transformation"));
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    // The frame number serves as the time, so two frames run from 0 to 1.
    EXPECT_DOUBLE_EQ(1.0, anim->mDuration);
    // Only bones with keys get a channel: bone 1 has none, and the transformation for bone 7 was
    // dropped.
    ASSERT_EQ(1u, anim->mNumChannels);
    const vxNodeAnim* channel = anim->mChannels[0];
    EXPECT_STREQ("root", channel->mNodeName.data);
    ASSERT_EQ(2u, channel->mNumRotationKeys);
    ExpectVector(channel->mScalingKeys[0].mValue, 1.f, 1.f, 1.f);
    // Scaling by (-1, 1, 1) equals scaling by (-1, -1, -1) after a half turn about x. This is why
    // a mirror in one axis shows below as three negative factors, while key 0, the identity, has w
    // = 1.
    EXPECT_FLOAT_EQ(1.f, channel->mRotationKeys[0].mValue.w);
    ExpectVector(channel->mPositionKeys[1].mValue, 0.f, 0.f, 0.f);
    // A mirroring transformation: negative scaling.
    ExpectVector(channel->mScalingKeys[1].mValue, -1.f, -1.f, -1.f);
    EXPECT_DOUBLE_EQ(1.0, channel->mScalingKeys[1].mTime);
}

// Bones of one name: the later ones are numbered (past a name another bone
// has), so that each node, mesh bone and channel names one bone.
TEST(MDL7Bones, BonesOfOneNameAreNumbered) {
    Model7 m = BonedModel();
    // The second "root" would become "root_1", but the third bone already has that name, so the
    // number goes on to 2.
    m.bones = {{0xffff, {1.f, 2.f, 3.f}, "root"}, {0, {0.f, 1.f, 0.f}, "root"}, {0xffff, {0.f, 0.f, 1.f}, "root_1"}};
    // Each of the three vertices now has a bone of its own, so that all three bones appear in the
    // mesh.
    m.groups[0].vertices[2].bone = 2;
    // The second bone needs a key to get a channel, where its new name can be compared with that
    // of its node.
    m.groups[0].frames[1].transforms = {Transform(0, -1, 1, 1), Transform(1, 1, 1, 1)};
    ScopedTestLogger log;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    const vxNode* skeleton = imp.scene->mRootNode->mChildren[1];
    const vxNode* rootBone = Child(skeleton, "root");
    ASSERT_NE(nullptr, rootBone);
    EXPECT_NE(nullptr, Child(rootBone, "root_2"));
    EXPECT_NE(nullptr, Child(skeleton, "root_1"));
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(3u, mesh->mNumBones);
    const char* const bones[] = {"root", "root_2", "root_1"};
    for (unsigned int i = 0; i < 3; ++i) EXPECT_STREQ(bones[i], mesh->mBones[i]->mName.data) << i;
    // -2 from the parent and -1 of its own: the renamed bone still hangs below bone 0.
    EXPECT_FLOAT_EQ(-3.f, mesh->mBones[1]->mOffsetMatrix.b4);
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    ASSERT_EQ(2u, imp.scene->mAnimations[0]->mNumChannels);
    EXPECT_STREQ("root", imp.scene->mAnimations[0]->mChannels[0]->mNodeName.data);
    EXPECT_STREQ("root_2", imp.scene->mAnimations[0]->mChannels[1]->mNodeName.data);
    // Only the renamed bone counts, not "root_1", which keeps its name.
    EXPECT_TRUE(log.record().contains("Bones whose name an earlier bone has are numbered: 1"));
}

TEST(MDL7Bones, RecordSizesAndKeysThatGiveNoAnimation) {
    {
        Model7 m = BonedModel();
        // The 16-byte record carries no name, so one is made from the bone's index.
        m.boneSize = 16;
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_STREQ("UnnamedBone_0", imp.mesh()->mBones[0]->mName.data);
    }
    {
        Model7 m = BonedModel();
        m.boneSize = 20;
        ScopedTestLogger log;
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("Unknown size of bone data structure"));
        // An unknown record size drops the skeleton but not the file: the mesh has no bones, no
        // animation is made, and the group is the root again.
        EXPECT_EQ(0u, imp.mesh()->mNumBones);
        EXPECT_EQ(0u, imp.scene->mNumAnimations);
        EXPECT_STREQ("group", imp.scene->mRootNode->mName.data);
    }
    {
        Model7 m = BonedModel();
        // One frame is left, and a single key per bone makes no animation.
        m.groups[0].frames.pop_back();
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mNumAnimations);
    }
    {
        Model7 m = BonedModel();
        // The second group repeats the keys of the first for the same bone. They are ignored, so
        // bone 0 keeps its single channel.
        m.groups.push_back(m.groups[0]);
        ScopedTestLogger log;
        Import imp(m.bytes());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("Ignoring animation keyframes in groups != 0"));
        EXPECT_EQ(1u, imp.scene->mAnimations[0]->mNumChannels);
    }
}

TEST(MDL7Frames, KeyframeReplacesTheVerticesItNames) {
    Model7 m = OneGroup();
    Group7& g = m.groups[0];
    g.frames.resize(3);
    // The first entry replaces vertex 0 and gives it normal index 11. The second names vertex 3,
    // past the three vertices, and must only warn.
    g.frames[2].vertices = {{{10.f, 20.f, 30.f}, 0, 11, {0, 0, 0}}, {{1.f, 1.f, 1.f}, 3, 0, {0, 0, 0}}};
    struct Case {
        int frame;
        vxVector3D position;  // of output vertex 2 (vertex 0 of the file)
        bool warns;
    };
    // Frame 2 applies both entries. Frame 5 is past the three frames and frame 0 has no vertices,
    // so both keep the group's positions, and without a look at frame 2 there is no warning.
    const Case cases[] = {{2, {10.f, 20.f, 30.f}, true}, {5, {1.f, 2.f, 3.f}, false}, {0, {1.f, 2.f, 3.f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        ScopedTestLogger log;
        Import imp(m.bytes(), {{VX_CONFIG_IMPORT_MDL_KEYFRAME, c.frame}});
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ExpectVector(imp.mesh()->mVertices[2], c.position.x, c.position.y, c.position.z);
        EXPECT_EQ(c.warns, log.record().contains("Invalid vertex index in frame vertex section"));
    }
    // With the MDL setting absent, the global keyframe setting is used.
    Import global(m.bytes(), {{VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 2}});
    ASSERT_NE(nullptr, global.scene) << global.error;
    ExpectVector(global.mesh()->mVertices[2], 10.f, 20.f, 30.f);
    // The frame vertex's own normal index.
    ExpectVector(global.mesh()->mNormals[2], 0.525731f, 0.f, 0.850651f);
}

TEST(MDL7Frames, FrameAreaOverflowStopsTheGroups) {
    Model7 m;
    Group7 first = Group7::Triangle("first");
    first.frames.resize(1);
    m.groups = {first, Group7::Triangle("second")};
    // Header, group record, three coordinates of 8 bytes, one triangle and three vertices make 180
    // bytes. The data ends at 190, 10 bytes into the 24-byte frame record, so the group's geometry
    // is complete and only its frame is cut.
    m.dataSize = 48 + 44 + 24 + 16 + 16 * 3 + 10;  // ends inside the first group's frame
    ScopedTestLogger log;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("Index overflow in frame area. Ignoring all frames and all further mesh groups"));
    EXPECT_EQ(1u, imp.scene->mNumMeshes);
    // The second group is never reached, so the first is alone and becomes the root.
    EXPECT_STREQ("first", imp.scene->mRootNode->mName.data);
}

// ---------------------------------------------------------------------------
// Malformed files

TEST(MDL7, BrokenFilesAreRefused) {
    const std::string size = "Invalid MDL file. The file is too small or contains invalid data.";
    std::vector<VorlixTest::BrokenFile> cases;
    // Starts each case from a fresh boned model, so that it has just the defects its change makes.
    // The changes capture nothing, which lets them pass as plain function pointers.
    auto with = [](void (*change)(Model7&)) {
        Model7 m = BonedModel();
        change(m);
        return m.bytes();
    };
    // Two defects at once: the message shows that the colour size is checked before the missing
    // groups.
    cases.push_back({"colour size first", with([](Model7& m) { m.colorSize = 12; m.groups.clear(); }),
                     "[3DGS MDL7] sizeof(MDL::ColorValue_MDL7) != pcHeader->colorvalue_stc_size"});
    cases.push_back({"coordinate size", with([](Model7& m) { m.texCoordSize = 12; }),
                     "[3DGS MDL7] sizeof(MDL::TexCoord_MDL7) != pcHeader->skinpoint_stc_size"});
    cases.push_back({"skin size", with([](Model7& m) { m.skinSize = 24; }),
                     "sizeof(MDL::Skin_MDL7) != pcHeader->skin_stc_size"});
    cases.push_back({"no groups", with([](Model7& m) { m.groups.clear(); }), "[3DGS MDL7] No frames found"});
    cases.push_back({"triangle size", with([](Model7& m) { m.triangleSize = 4; }), "triangle record size"});
    cases.push_back({"vertex size", with([](Model7& m) { m.vertexSize = 8; }), "vertex record size"});
    cases.push_back({"frame size", with([](Model7& m) { m.frameSize = 16; }), "frame record size"});
    cases.push_back({"transform size", with([](Model7& m) { m.boneTransformSize = 40; }),
                     "bone transformation record size"});
    cases.push_back({"frame vertex size", with([](Model7& m) {
                         m.frameVertexSize = 12;
                         // The model's frames hold only bone transformations, so a vertex is added
                         // for the record size to matter.
                         m.groups[0].frames[0].vertices = {{{0, 0, 0}, 0, 0, {0, 0, 0}}};
                     }),
                     "frame vertex record size"});
    cases.push_back({"skin kind 8", with([](Model7& m) { m.groups[0].skins = {Skin7(8, 1, 1, "x", "abcd")}; }),
                     "Skins of type 8"});
    // Everything after the skin is removed. Otherwise the search for the end of the name could
    // stop at a zero byte of the later data instead of at the end of the file.
    cases.push_back({"external name without end", with([](Model7& m) {
                         m.groups[0].skins = {Skin7(7, 0, 1, "x", "")};
                         m.groups[0].triangles.clear();
                         m.groups[0].vertices.clear();
                         m.groups[0].frames.clear();
                         m.groups[0].texCoords.clear();
                     }),
                     size});

    // Counts and sizes of the header and a group record that the file cannot back.
    const std::string good = BonedModel().bytes();
    // The first group record follows the 48-byte header and two bones of 36 bytes, at offset 120.
    const size_t group = 48 + 2 * 36;
    using VorlixTest::PatchedU32;
    // 0x10000000 records of 16 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic; 0xffffffff
    // is the largest count. A size check has to refuse both.
    for (uint32_t v : {0x10000000u, 0xffffffffu}) {
        cases.push_back({"bones", PatchedU32(good, k7NumBones, v), size});
        cases.push_back({"groups", PatchedU32(good, k7NumGroups, v), size});
        // Four counts of the group record; the one at 36 is its number of vertices.
        for (size_t field : {24u, 28u, 32u, 36u}) {
            cases.push_back({"group count", PatchedU32(good, group + field, v), size});
        }
    }
    {
        // 65536 * 65536 texels are 2^32, which is also 0 in 32 bits.
        cases.push_back({"skin width", with([](Model7& m) { m.groups[0].skins = {Skin7(2, 0x10000, 0x10000, "big")}; }),
                         size});
        // The width field is the length of the DDS data, and none of it is in the file.
        cases.push_back({"DDS length", with([](Model7& m) { m.groups[0].skins = {Skin7(6, 0x7fffffff, 1, "big")}; }),
                         size});
        cases.push_back({"extra block length", with([](Model7& m) {
                             std::string extra;
                             // As a signed number this length is -16, and added to a 32-bit offset
                             // it would wrap around, so it must not move the reader backwards.
                             PutU32(extra, 0xfffffff0u);
                             m.groups[0].skins = {Skin7(0x27, 0, 1, "x", External("e.tga") + extra)};
                         }),
                         size});
    }
    // Frames whose counts the file cannot back (within the data size).
    Model7 frames = BonedModel();
    // The largest data size leaves the file's real end as the only limit. With a smaller one, an
    // overrun in the frames would just stop the groups with a warning instead of refusing the
    // file.
    frames.dataSize = 0xffffffff;
    std::string frameData = frames.bytes();
    // Counted from the end of the file, where the frames lie: frame 0 is 24 + 68 bytes with one
    // transformation, and frame 1 is 24 + 2 * 68 with two, so frame 0 starts 252 bytes before the
    // end. Its vertex count is at 16 and its transformation count at 20.
    const size_t frame0 = frameData.size() - (24 + 68) - (24 + 2 * 68);
    cases.push_back({"frame vertices", PatchedU32(frameData, frame0 + 16, 0x01000000u), size});
    cases.push_back({"frame transforms", PatchedU32(frameData, frame0 + 20, 0x01000000u), size});
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(MDL7, SkippedGroupWithHugeVertexCountAllocatesNothing) {
    // No triangles, so the group is skipped; its vertex count is never backed by the file.
    Model7 m = OneGroup();
    // With records of 0 bytes any number of vertices takes no space in the file, so a comparison
    // with the file size cannot refuse the count.
    m.vertexSize = 0;
    Group7& g = m.groups[0];
    g.triangles.clear();
    g.vertices.clear();
    g.frames.resize(1);
    // A frame vertex gives the frame code something to apply to a group that has no vertices
    // loaded.
    g.frames[0].vertices = {{{1.f, 2.f, 3.f}, 0, 0, {0, 0, 0}}};
    std::string data = m.bytes();
    // There are no bones, so the group record starts at 48 and its vertex count lies at 84.
    VorlixTest::SetU32(data, 48 + 36, 0xfffffff0u);
    Import imp(data);
    EXPECT_EQ(nullptr, imp.scene);
    // The import fails because the only group was skipped, and not for a failed allocation or a
    // size error.
    EXPECT_NE(std::string::npos, imp.error.find("no mesh group with geometry")) << imp.error;
}

TEST(MDL7, EveryPrefixAndFlippedByteIsHandled) {
    // Two files share the work: this one covers bones, weights and keyframes, and the other the
    // large records, the kinds of skin, a joined material and frame vertices.
    Model7 boned = BonedModel();
    Model7 skinned = OneGroup();
    skinned.triangleSize = 26;
    skinned.vertexSize = 26;
    std::string rgb565;
    PutU16(rgb565, 0xffff);
    PutU16(rgb565, 0x0000);
    // An embedded texture with a material block, a reference to it, and an external file whose
    // extra block has length 0, given by the four zero bytes.
    skinned.groups[0].skins = {Skin7(0x12, 2, 1, "a", rgb565 + MaterialBlock7({1, 1, 1}, {0, 0, 0}, 1, {1, 1, 1}, {0, 0, 0}, 2)),
                               Skin7(1, 0, 1, "ref"), Skin7(0x27, 0, 1, "e", External("e.tga") + std::string(4, '\0'))};
    // The second skin index makes the face ask for a joined material, so damaged bytes reach that
    // code too.
    skinned.groups[0].triangles[0].skin2 = 2;
    skinned.groups[0].frames.resize(1);
    skinned.groups[0].frames[0].vertices = {{{1.f, 2.f, 3.f}, 1, 0, {0, 0, 1}}};
    for (const std::string& data : {boned.bytes(), skinned.bytes()}) {
        VorlixTest::ExpectCorruptionsEndCleanly<Import>(data);
    }
}

} // namespace

// Removing whole kinds of scene data by a component mask.
#include "postprocess/RemoveVCProcess.h"

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ExpectValid;
using VorlixTest::ScopedTestLogger;
using VorlixTest::TriangleMesh;

// Checks the step that strips whole kinds of data from a scene according to a bit mask. The mask
// reaches the step either from an Importer through SetupProperties or directly through
// SetDeleteFlags, and has to be in place before Execute or ProcessMesh runs. Scene-wide effects
// such as emptied arrays, replaced materials and the incomplete flag are tested with Execute on a
// TestScene. Effects on vertex streams are tested with ProcessMesh on a single mesh without a
// scene. Texture and colour sets carry their starting number as a tag, so a set can be recognised
// after it has moved to another slot.
vxMaterial* namedMaterial(const std::string& name) {
    vxMaterial* mat = new vxMaterial();
    const vxString s(name);
    mat->AddProperty(&s, VX_MATKEY_NAME);
    const float red[3] = {1.f, 0.f, 0.f};
    mat->AddProperty(red, 3, VX_MATKEY_COLOR_DIFFUSE);
    return mat;
}

// A scene whose root lists every mesh, with the given number of materials.
struct TestScene {
    // Held by value, so pointers obtained through mesh() are good only while the TestScene lives.
    vxScene scene;
    TestScene(unsigned int numMeshes, unsigned int numMaterials) {
        std::vector<vxMesh*> meshes;
        for (unsigned int i = 0; i < numMeshes; ++i) {
            meshes.push_back(TriangleMesh());
            // Materials are dealt out in turn: three meshes over two materials get 0, 1, 0. The
            // check for zero avoids a division by zero, and the meshes then carry index 0 although
            // no material exists.
            meshes.back()->mMaterialIndex = numMaterials ? i % numMaterials : 0;
        }
        std::vector<vxMaterial*> materials;
        for (unsigned int i = 0; i < numMaterials; ++i) materials.push_back(namedMaterial("m" + std::to_string(i)));
        VorlixTest::SetUpScene(scene, meshes, materials);
    }
    // Reads the array at the time of the call, so it must not be used once the meshes have been
    // removed and mMeshes is null.
    vxMesh* mesh(unsigned int i) { return scene.mMeshes[i]; }
};


// Texture set tagged with its starting number in the x of every coordinate.
vxVector3D* uvSet(unsigned int tag) {
    // Three entries, one per corner of the triangle the set is attached to. The array comes from
    // new[] and is handed over with the pointer.
    vxVector3D* set = new vxVector3D[3];
    for (unsigned int k = 0; k < 3; ++k) set[k] = vxVector3D(static_cast<float>(tag), 0.f, 0.f);
    return set;
}

// The colour counterpart of uvSet, with the tag in the red channel.
vxColor4D* colourSet(unsigned int tag) {
    vxColor4D* set = new vxColor4D[3];
    for (unsigned int k = 0; k < 3; ++k) set[k] = vxColor4D(static_cast<float>(tag), 0.f, 0.f, 1.f);
    return set;
}

// The tags of the filled texture slots, with -1 for an empty slot.
std::vector<int> uvTags(const vxMesh* mesh) {
    std::vector<int> tags;
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) {
        // The first vertex is enough, since uvSet writes the same tag to all three. Tags are small
        // whole numbers, so the cast back from float loses nothing.
        tags.push_back(mesh->mTextureCoords[s] ? static_cast<int>(mesh->mTextureCoords[s][0].x) : -1);
    }
    return tags;
}

// Works like uvTags, reading the tag from red; the result has one entry per colour slot, filled or
// not.
std::vector<int> colourTags(const vxMesh* mesh) {
    std::vector<int> tags;
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) {
        tags.push_back(mesh->mColors[s] ? static_cast<int>(mesh->mColors[s][0].r) : -1);
    }
    return tags;
}

TEST(RemoveVCTest, ActiveOnlyForItsFlag) {
    RemoveVCProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_RemoveVC));
    // Sets every bit except the step's own, so a reaction to any foreign flag would show.
    EXPECT_FALSE(step.IsActive(~static_cast<unsigned int>(vxProcess_RemoveVC)));
    EXPECT_EQ(step.GetDeleteFlags(), 0u);
}

TEST(RemoveVCTest, ZeroMaskWarnsAndRemovesNothing) {
    ScopedTestLogger log;
    Importer importer;
    RemoveVCProcess step;
    step.SetupProperties(&importer);
    // The warning is already there after SetupProperties, before any scene has been processed. The
    // importer was never given the property, so its absence counts as zero.
    EXPECT_TRUE(log.record().contains("RemoveVCProcess: VX_CONFIG_PP_RVC_FLAGS is zero."));

    TestScene t(2, 1);
    // Gives the mesh a stream that could be removed, so that its survival under a zero mask means
    // something.
    t.mesh(0)->mNormals = new vxVector3D[3];
    step.Execute(&t.scene);
    EXPECT_EQ(t.scene.mNumMeshes, 2u);
    EXPECT_EQ(t.scene.mNumMaterials, 1u);
    EXPECT_NE(t.mesh(0)->mNormals, nullptr);
    // The scene has meshes and a material, so the incomplete flag must stay clear. The bare scene
    // below has a mesh but no material and gets the flag under the same zero mask.
    EXPECT_EQ(t.scene.mFlags & VX_SCENE_FLAGS_INCOMPLETE, 0u);
    EXPECT_TRUE(log.record().contains("RemoveVCProcess finished. Nothing to be done ..."));

    // No materials: the scene is marked incomplete whatever the mask.
    TestScene bare(1, 0);
    step.Execute(&bare.scene);
    EXPECT_NE(bare.scene.mFlags & VX_SCENE_FLAGS_INCOMPLETE, 0u);
    EXPECT_TRUE(log.record().contains("Setting VX_SCENE_FLAGS_INCOMPLETE flag"));
}

TEST(RemoveVCTest, MaskIsReadFromTheImporter) {
    ScopedTestLogger log;
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_PP_RVC_FLAGS, vxComponent_NORMALS | vxComponent_TEXCOORDSn(7));
    RemoveVCProcess step;
    step.SetupProperties(&importer);
    // Texture set n uses bit 25 + n, and for set 7 that makes 32, which wraps round to bit 0. The
    // expected value is therefore the normals bit together with 0x1.
    EXPECT_EQ(step.GetDeleteFlags(), static_cast<unsigned int>(vxComponent_NORMALS) | 0x1u);
    EXPECT_FALSE(log.record().contains("is zero"));
}

TEST(RemoveVCTest, SceneArraysAreEmptiedAndCountAsChange) {
    ScopedTestLogger log;
    TestScene t(1, 1);
    t.scene.mNumAnimations = 1;
    // Count and array are set as a pair here and for the other kinds, because the count says how
    // many entries of the array may be read.
    t.scene.mAnimations = new vxAnimation*[1]{new vxAnimation()};
    t.scene.mNumTextures = 1;
    t.scene.mTextures = new vxTexture*[1]{new vxTexture()};
    t.scene.mTextures[0]->mWidth = 4;
    t.scene.mTextures[0]->pcData = new vxTexel[4];
    t.scene.mNumLights = 1;
    t.scene.mLights = new vxLight*[1]{new vxLight()};
    t.scene.mNumCameras = 2;
    // Two cameras, so that removal has to deal with more than the first entry of an array.
    t.scene.mCameras = new vxCamera*[2]{new vxCamera(), new vxCamera()};

    RemoveVCProcess step;
    step.SetDeleteFlags(vxComponent_ANIMATIONS | vxComponent_TEXTURES | vxComponent_LIGHTS | vxComponent_CAMERAS);
    step.Execute(&t.scene);
    // For each kind both the count and the pointer are checked: a zero count with a stale pointer,
    // or the reverse, would leave the scene inconsistent.
    EXPECT_EQ(t.scene.mNumAnimations, 0u);
    EXPECT_EQ(t.scene.mAnimations, nullptr);
    EXPECT_EQ(t.scene.mNumTextures, 0u);
    EXPECT_EQ(t.scene.mTextures, nullptr);
    EXPECT_EQ(t.scene.mNumLights, 0u);
    EXPECT_EQ(t.scene.mLights, nullptr);
    EXPECT_EQ(t.scene.mNumCameras, 0u);
    EXPECT_EQ(t.scene.mCameras, nullptr);
    // The mask does not name meshes, so the mesh has to survive the removal of everything around
    // it.
    EXPECT_EQ(t.scene.mNumMeshes, 1u);
    ExpectValid(&t.scene);

    // Asking for a kind the scene does not have still counts as a change.
    log.record().clear();
    TestScene empty(1, 1);
    step.SetDeleteFlags(vxComponent_ANIMATIONS);
    step.Execute(&empty.scene);
    // The first run had removed data as well; since the log was cleared in between, this text can
    // only come from the second run.
    EXPECT_TRUE(log.record().contains("RemoveVCProcess finished. Data structure cleanup has been done."));
}

TEST(RemoveVCTest, MaterialsAreReplacedByOneNeutralMaterial) {
    ScopedTestLogger log;
    // Three meshes with indices 0, 1 and 2, so two of them would point past the single material
    // that is left if they were not reset.
    TestScene t(3, 3);
    RemoveVCProcess step;
    step.SetDeleteFlags(vxComponent_MATERIALS);
    step.Execute(&t.scene);

    ASSERT_EQ(t.scene.mNumMaterials, 1u);
    const vxMaterial* mat = t.scene.mMaterials[0];
    // The count must be checked before the three properties are indexed. The order is part of the
    // expectation too: diffuse, ambient, then name.
    ASSERT_EQ(mat->mNumProperties, 3u);
    EXPECT_STREQ(mat->mProperties[0]->mKey.data, "$clr.diffuse");
    EXPECT_STREQ(mat->mProperties[1]->mKey.data, "$clr.ambient");
    EXPECT_STREQ(mat->mProperties[2]->mKey.data, "?mat.name");
    vxString name;
    ASSERT_EQ(mat->Get(VX_MATKEY_NAME, name), vxReturn_SUCCESS);
    EXPECT_STREQ(name.data, "Dummy_MaterialsRemoved");
    vxColor4D diffuse, ambient;
    ASSERT_EQ(mat->Get(VX_MATKEY_COLOR_DIFFUSE, diffuse), vxReturn_SUCCESS);
    ASSERT_EQ(mat->Get(VX_MATKEY_COLOR_AMBIENT, ambient), vxReturn_SUCCESS);
    EXPECT_FLOAT_EQ(diffuse.g, 0.6f);
    EXPECT_FLOAT_EQ(ambient.b, 0.05f);
    // Twelve bytes are three floats of four bytes, so the colour is stored without alpha even
    // though it is read above into a four-channel colour.
    EXPECT_EQ(mat->mProperties[0]->mDataLength, 12u);
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(t.mesh(i)->mMaterialIndex, 0u);
    // The neutral material counts as a material, so the scene is not marked incomplete.
    EXPECT_EQ(t.scene.mFlags & VX_SCENE_FLAGS_INCOMPLETE, 0u);
    ExpectValid(&t.scene);

    // Without materials nothing is added, and the scene is incomplete.
    TestScene bare(1, 0);
    // An index that is out of range from the start; it is reset to 0 even though no material
    // exists.
    bare.mesh(0)->mMaterialIndex = 5;
    step.Execute(&bare.scene);
    EXPECT_EQ(bare.scene.mNumMaterials, 0u);
    EXPECT_EQ(bare.mesh(0)->mMaterialIndex, 0u);
    EXPECT_NE(bare.scene.mFlags & VX_SCENE_FLAGS_INCOMPLETE, 0u);
}

TEST(RemoveVCTest, RemovingMeshesEmptiesTheNodes) {
    ScopedTestLogger log;
    TestScene t(2, 1);
    vxNode* child = new vxNode("child");
    // The link has to be made in both directions, with the parent pointer here and the child array
    // of the root below.
    child->mParent = t.scene.mRootNode;
    child->mNumMeshes = 1;
    // The child refers to mesh 1, so clearing the root's list alone would leave an index to a mesh
    // that no longer exists.
    child->mMeshes = new unsigned int[1]{1};
    t.scene.mRootNode->mNumChildren = 1;
    t.scene.mRootNode->mChildren = new vxNode*[1]{child};
    // Set beforehand so the test can see it go: with the meshes removed, the flag about their
    // vertex format must be cleared.
    t.scene.mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;

    RemoveVCProcess step;
    // Normals are requested along with the meshes that would carry them; the combination must
    // still end with no meshes at all.
    step.SetDeleteFlags(vxComponent_MESHES | vxComponent_NORMALS);
    step.Execute(&t.scene);
    EXPECT_EQ(t.scene.mNumMeshes, 0u);
    EXPECT_EQ(t.scene.mMeshes, nullptr);
    EXPECT_EQ(t.scene.mRootNode->mNumMeshes, 0u);
    EXPECT_EQ(child->mNumMeshes, 0u);
    EXPECT_EQ(child->mMeshes, nullptr);
    EXPECT_NE(t.scene.mFlags & VX_SCENE_FLAGS_INCOMPLETE, 0u);
    EXPECT_EQ(t.scene.mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT, 0u);
    EXPECT_TRUE(log.record().contains("Setting VX_SCENE_FLAGS_INCOMPLETE flag"));
    ExpectValid(&t.scene);
}

TEST(RemoveVCTest, TextureAndColourSetsMoveDown) {
    struct Case {
        const char* what;
        unsigned int numUV;
        // Needs an entry for each of the numUV sets, holes included, because the loop below
        // indexes it by set number.
        std::vector<unsigned int> uvComponents; // per starting set
        // May be shorter than numUV or empty; sets past its end count as filled.
        std::vector<bool> uvHoles;              // starting sets left empty
        unsigned int numColours;
        unsigned int mask;
        std::vector<int> uvAfter;
        std::vector<unsigned int> componentsAfter;
        std::vector<int> coloursAfter;
    };
    // Mask bits name the starting numbers, not the slots reached while sets move down: removing
    // sets 0 and 1 of three leaves set 2 in slot 0, along with its component count 3. Colour set n
    // uses bit 20 + n and texture set n bit 25 + n, so bit 25 means colour set 5 and texture set 0
    // at once. That row starts with six colour sets and one texture set, and ends with colours 0
    // to 4 and no texture set.
    const std::vector<Case> cases = {
        {"middle texture set", 3, {2, 3, 2}, {}, 0, vxComponent_TEXCOORDSn(1),
         {0, 2, -1, -1, -1, -1, -1, -1}, {2, 2, 0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"first two texture sets", 3, {2, 2, 3}, {}, 0, vxComponent_TEXCOORDSn(0) | vxComponent_TEXCOORDSn(1),
         {2, -1, -1, -1, -1, -1, -1, -1}, {3, 0, 0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"bit 0 is texture set 7", 8, {2, 2, 2, 2, 2, 2, 2, 2}, {}, 0, 0x1u,
         {0, 1, 2, 3, 4, 5, 6, -1}, {2, 2, 2, 2, 2, 2, 2, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"all texture sets stop at a hole", 3, {2, 2, 2}, {false, true, false}, 0, vxComponent_TEXCOORDS,
         {-1, -1, 2, -1, -1, -1, -1, -1}, {0, 0, 2, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"first colour set", 0, {}, {}, 3, vxComponent_COLORSn(0),
         {-1, -1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, -1, -1, -1, -1, -1, -1}},
        {"bit 25 is colour set 5 and texture set 0", 1, {2}, {}, 6, 1u << 25,
         {-1, -1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, -1, -1, -1}},
        {"all colour sets", 0, {}, {}, 4, vxComponent_COLORS,
         {-1, -1, -1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mesh belongs to no scene, so the unique_ptr has to free it, together with the sets
        // attached below.
        std::unique_ptr<vxMesh> mesh(TriangleMesh());
        for (unsigned int s = 0; s < c.numUV; ++s) {
            // The size check comes first, so an empty list of holes is never indexed.
            if (s < c.uvHoles.size() && c.uvHoles[s]) continue;
            mesh->mTextureCoords[s] = uvSet(s);
            mesh->mNumUVComponents[s] = c.uvComponents[s];
        }
        for (unsigned int s = 0; s < c.numColours; ++s) mesh->mColors[s] = colourSet(s);

        RemoveVCProcess step;
        step.SetDeleteFlags(c.mask);
        // Every row removes at least one set, so true is expected throughout.
        EXPECT_TRUE(step.ProcessMesh(mesh.get()));
        EXPECT_EQ(uvTags(mesh.get()), c.uvAfter);
        // Component counts have to move with their sets. The 8 matches the eight entries of the
        // expected lists and covers the emptied slots, which must read 0.
        EXPECT_EQ(std::vector<unsigned int>(mesh->mNumUVComponents, mesh->mNumUVComponents + 8), c.componentsAfter);
        EXPECT_EQ(colourTags(mesh.get()), c.coloursAfter);
    }
}

TEST(RemoveVCTest, PerMeshStreams) {
    RemoveVCProcess step;
    // One mask serves both the full and the odd mesh below; only their contents differ.
    step.SetDeleteFlags(vxComponent_NORMALS | vxComponent_TANGENTS_AND_BITANGENTS | vxComponent_BONEWEIGHTS);

    std::unique_ptr<vxMesh> full(TriangleMesh());
    full->mNormals = new vxVector3D[3];
    full->mTangents = new vxVector3D[3];
    full->mBitangents = new vxVector3D[3];
    full->mNumBones = 2;
    full->mBones = new vxBone*[2]{new vxBone(), new vxBone()};
    // Only the first bone gets weights; the second stays without, so bones of both sorts have to
    // be removed.
    full->mBones[0]->mNumWeights = 1;
    full->mBones[0]->mWeights = new vxVertexWeight[1]{vxVertexWeight(0, 1.f)};
    EXPECT_TRUE(step.ProcessMesh(full.get()));
    EXPECT_EQ(full->mNormals, nullptr);
    EXPECT_EQ(full->mTangents, nullptr);
    EXPECT_EQ(full->mBitangents, nullptr);
    EXPECT_EQ(full->mBones, nullptr);
    EXPECT_EQ(full->mNumBones, 0u);

    // Bitangents without tangents are not touched; nothing removed gives false.
    std::unique_ptr<vxMesh> odd(TriangleMesh());
    odd->mBitangents = new vxVector3D[3];
    // The mask does ask for tangents and bitangents, but the pair is removed on the strength of
    // the tangents, which this mesh lacks.
    EXPECT_FALSE(step.ProcessMesh(odd.get()));
    EXPECT_NE(odd->mBitangents, nullptr);

    // Resetting the material index alone is no removal.
    RemoveVCProcess materials;
    materials.SetDeleteFlags(vxComponent_MATERIALS);
    std::unique_ptr<vxMesh> plain(TriangleMesh());
    plain->mMaterialIndex = 4;
    // A false result does not mean the mesh is unchanged: the index goes from 4 to 0 all the same.
    EXPECT_FALSE(materials.ProcessMesh(plain.get()));
    EXPECT_EQ(plain->mMaterialIndex, 0u);
}

} // namespace

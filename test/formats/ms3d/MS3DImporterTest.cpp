// Milkshape 3D reader: records, materials, meshes, bones, the joint tree, the
// animation, the optional trailer, recognition and malformed files.
#include "formats/ms3d/MS3DImporter.h"

#include "MS3DTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/anim.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace MS3DTest;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;
using VorlixTest::Translation;

namespace {

// Builds small Milkshape models in memory, feeds their bytes to the importer and checks the scene
// or error that comes back. A test edits a Model, and the constructors here turn it into file
// bytes and import them under the "ms3d" extension; the result is read through scene, error and
// mesh(). The default Model already holds one triangle of three vertices in one group, so tests
// state only what differs. Malformed cases either spoil the model before writing or patch and cut
// the written bytes. Tests that pass flags 0 skip the validation step, and some of them then call
// ValidationError themselves.
struct Import : VorlixTest::MemoryImport<MS3DImporter> {
    // Takes finished file bytes, which lets a test import data that no Model can describe, such as
    // a file cut short or one with a patched count.
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "ms3d", flags) {}
    // Serialises the model first and delegates to the constructor above, so both forms go through
    // the same import.
    explicit Import(const Model& model, unsigned int flags = vxProcess_ValidateDataStructure)
        : Import(Write(model), flags) {}
};

// Returns null after recording a failure when the index is out of range. EXPECT is used because a
// fatal ASSERT can only stand in a function returning void.
const vxNode* Child(const vxNode* node, unsigned int i) {
    EXPECT_LT(i, node->mNumChildren);
    return i < node->mNumChildren ? node->mChildren[i] : nullptr;
}

// A linear search by name that gives the first match, or null when no bone has the name; callers
// assert on the result before using it.
const vxBone* FindBone(const vxMesh* mesh, const std::string& name) {
    for (unsigned int i = 0; i < mesh->mNumBones; ++i) {
        if (name == mesh->mBones[i]->mName.data) return mesh->mBones[i];
    }
    return nullptr;
}

// Compares element by element with a tolerance, because the matrices come from sines, cosines and
// inverses that round differently. The streamed row and column identify the element that failed.
void ExpectMatrix(const vxMatrix4x4& expected, const vxMatrix4x4& actual, float eps = 1e-5f) {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) EXPECT_NEAR(expected[r][c], actual[r][c], eps) << r << "," << c;
    }
}

// One triangle of three vertices bound to the given bones, and the joints.
Model Skinned(std::vector<Joint> joints, int8_t bone0, int8_t bone1 = -1, int8_t bone2 = -1) {
    // Starts from the default model, whose three vertices are the corners of its only triangle. A
    // bone of -1 means that the vertex follows no joint, which is why the second and third default
    // to it.
    Model m;
    m.vertices[0].bone = bone0;
    m.vertices[1].bone = bone1;
    m.vertices[2].bone = bone2;
    m.joints = std::move(joints);
    return m;
}

// An empty parent makes the joint a top one, placed directly below the joint root node. Rotation
// and keys keep the defaults of Joint, so a test that needs them sets them afterwards.
Joint J(const std::string& name, const std::string& parent, std::array<float, 3> position = {{0.f, 0.f, 0.f}}) {
    Joint j;
    j.name = name;
    j.parent = parent;
    j.position = position;
    return j;
}

// ---------------------------------------------------------------------------
// Meshes and materials

TEST(MS3DImporter, GroupsBecomeMeshesWithUnsharedVertices) {
    Model m;
    // This fourth vertex has index 3 and is used by the second triangle only, so its position
    // tells the two triangles apart in the result.
    m.vertices.push_back(Vertex{{{5.f, 6.f, 7.f}}});
    Triangle second;
    second.indices = {{3, 2, 1}};
    second.normals = {{{{1.f, 0.f, 0.f}}, {{0.f, 1.f, 0.f}}, {{0.f, 0.f, -1.f}}}};
    second.s = {{0.25f, 0.5f, 0.75f}};
    second.t = {{0.1f, 0.2f, 0.3f}};
    m.triangles.push_back(second);
    // The triangles are listed in reverse, which shows that faces follow the order of the group's
    // list and not the order of the triangle records.
    m.groups[0].triangles = {1, 0};
    Group other;
    other.name = "other";
    other.triangles = {1};
    // Triangle 1 now belongs to both groups, so each of the two meshes must receive its own copy
    // of its corners.
    m.groups.push_back(other);

    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<MS3DRoot>", root->mName.data);
    ASSERT_EQ(2u, root->mNumMeshes);
    EXPECT_EQ(0u, root->mMeshes[0]);
    EXPECT_EQ(1u, root->mMeshes[1]);
    EXPECT_EQ(0u, root->mNumChildren);
    EXPECT_EQ(0u, imp.scene->mNumAnimations);

    const vxMesh* mesh = imp.mesh(0);
    ASSERT_EQ(2u, mesh->mNumFaces);
    ASSERT_EQ(6u, mesh->mNumVertices);
    EXPECT_EQ(vxPrimitiveType_TRIANGLE, mesh->mPrimitiveTypes);
    for (unsigned int f = 0; f < 2; ++f) {
        ASSERT_EQ(3u, mesh->mFaces[f].mNumIndices);
        // Each corner has a vertex of its own: face 0 uses 0, 1, 2 and face 1 uses 3, 4, 5, even
        // though both triangles refer to file vertices 1 and 2.
        for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(3 * f + i, mesh->mFaces[f].mIndices[i]);
    }
    // Face 0 is triangle 1 (vertices 3, 2, 1).
    ExpectVector(mesh->mVertices[0], 5.f, 6.f, 7.f);
    ExpectVector(mesh->mVertices[1], 0.f, 1.f, 0.f);
    ExpectVector(mesh->mVertices[2], 1.f, 0.f, 0.f);
    // Vertex 3 is the first corner of face 1, which is triangle 0, and so has the position of file
    // vertex 0.
    ExpectVector(mesh->mVertices[3], 0.f, 0.f, 0.f);
    ExpectVector(mesh->mNormals[0], 1.f, 0.f, 0.f);
    ExpectVector(mesh->mNormals[2], 0.f, 0.f, -1.f);
    ExpectVector(mesh->mNormals[4], 0.f, 0.f, 1.f);
    ASSERT_NE(nullptr, mesh->mTextureCoords[0]);
    EXPECT_EQ(2u, mesh->mNumUVComponents[0]);
    // The vertical texture coordinate is flipped on reading: the stored 0.1 becomes 1 - 0.1 = 0.9,
    // and 0.3 at the third corner becomes 0.7.
    ExpectVector(mesh->mTextureCoords[0][0], 0.25f, 0.9f, 0.f);
    ExpectVector(mesh->mTextureCoords[0][2], 0.75f, 0.7f, 0.f);
    ExpectVector(mesh->mTextureCoords[0][4], 1.f, 1.f, 0.f);
    EXPECT_EQ(0u, mesh->mNumBones);

    ASSERT_EQ(3u, imp.mesh(1)->mNumVertices);
    ExpectVector(imp.mesh(1)->mVertices[0], 5.f, 6.f, 7.f);

    // No material record: the preprocessor's default material serves every mesh.
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ("DefaultMaterial", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
    EXPECT_EQ(0u, mesh->mMaterialIndex);
}

TEST(MS3DImporter, MaterialPropertiesInOrder) {
    Model m;
    Material shiny;
    shiny.name = "shiny";
    shiny.shininess = 12.f;
    shiny.transparency = 0.5f;
    shiny.texture = "tex/diffuse.png";
    shiny.alphamap = "alpha.tga";
    Material plain;
    plain.name = "";
    // The material under test is put second, so that the index 1 expected on the mesh cannot be
    // mistaken for a default of 0.
    m.materials = {plain, shiny};
    m.groups[0].material = 1;

    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ(1u, imp.mesh()->mMaterialIndex);

    const vxMaterial* mat = imp.scene->mMaterials[1];
    const std::vector<std::string> keys = {"$tex.file", "$tex.file", "?mat.name", "$clr.ambient", "$clr.diffuse",
                                           "$clr.specular", "$clr.emissive", "$mat.shininess", "$mat.opacity",
                                           "$mat.shadingm"};
    // The count is asserted before the loop because the loop indexes mProperties by the length of
    // the expected list.
    ASSERT_EQ(keys.size(), mat->mNumProperties);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], mat->mProperties[i]->mKey.data) << i;
    // The first two properties share the key "$tex.file", so only the semantic shows that the
    // opacity map comes before the diffuse texture.
    EXPECT_EQ(unsigned(vxTextureType_Opacity), mat->mProperties[0]->mSemantic);
    EXPECT_EQ(unsigned(vxTextureType_Diffuse), mat->mProperties[1]->mSemantic);

    EXPECT_EQ("alpha.tga", VorlixTest::MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Opacity, 0)));
    EXPECT_EQ("tex/diffuse.png", VorlixTest::MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("shiny", VorlixTest::MaterialName(mat));
    // The colours keep an alpha of 1 although the transparency is 0.5; that value arrives in the
    // separate opacity property checked below.
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_AMBIENT), 0.1f, 0.1f, 0.1f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), 0.8f, 0.7f, 0.6f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR), 0.2f, 0.3f, 0.4f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_EMISSIVE), 0.f, 0.f, 0.f, 1.f);
    EXPECT_FLOAT_EQ(12.f, VorlixTest::MaterialFloat(mat, VX_MATKEY_SHININESS));
    EXPECT_FLOAT_EQ(0.5f, VorlixTest::MaterialFloat(mat, VX_MATKEY_OPACITY));
    EXPECT_EQ(vxShadingMode_Phong, VorlixTest::MaterialInt(mat, VX_MATKEY_SHADING_MODEL));

    // Empty name and file fields add no property; no shininess means Gouraud.
    const vxMaterial* first = imp.scene->mMaterials[0];
    // Of the ten properties above, the two textures and the name are missing here, which leaves
    // four colours, shininess, opacity and shading model.
    EXPECT_EQ(7u, first->mNumProperties);
    EXPECT_FALSE(VorlixTest::HasProperty(first, VX_MATKEY_NAME));
    EXPECT_EQ(vxShadingMode_Gouraud, VorlixTest::MaterialInt(first, VX_MATKEY_SHADING_MODEL));
}

TEST(MS3DImporter, GroupWithoutMaterialGetsDefaultMaterialWhenOthersExist) {
    ScopedTestLogger log;
    Model m;
    m.materials = {Material()};
    // A material of -1 means that the group has none. The second group uses the one record, so the
    // file has a material while one group still lacks it.
    m.groups[0].material = -1;
    Group second;
    second.material = 0;
    m.groups.push_back(second);

    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    const vxMaterial* def = imp.scene->mMaterials[1];
    EXPECT_EQ("<MS3D_DefaultMat>", VorlixTest::MaterialName(def));
    ExpectColor(VorlixTest::MaterialColor(def, VX_MATKEY_COLOR_DIFFUSE), 0.6f, 0.6f, 0.6f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(def, VX_MATKEY_COLOR_AMBIENT), 0.f, 0.f, 0.f, 0.f);
    EXPECT_FLOAT_EQ(1.f, VorlixTest::MaterialFloat(def, VX_MATKEY_OPACITY));
    EXPECT_FLOAT_EQ(0.f, VorlixTest::MaterialFloat(def, VX_MATKEY_SHININESS));
    EXPECT_FALSE(VorlixTest::HasProperty(def, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // The added material is appended after the file's own, so with one record it gets index 1 and
    // the index 0 used by the other group stays correct.
    EXPECT_EQ(1u, imp.mesh(0)->mMaterialIndex);
    EXPECT_EQ(0u, imp.mesh(1)->mMaterialIndex);
    EXPECT_TRUE(log.record().contains("MS3D: Found group with no material assigned, spawning default material"));

    // Without any material record the reader adds none and says nothing.
    log.record().clear();
    Model bare;
    Import noMaterials(bare);
    ASSERT_NE(nullptr, noMaterials.scene) << noMaterials.error;
    EXPECT_FALSE(log.record().contains("spawning default material"));
    EXPECT_EQ("DefaultMaterial", VorlixTest::MaterialName(noMaterials.scene->mMaterials[0]));
}

TEST(MS3DImporter, NameFieldsUseTheirFullWidth) {
    // Names that fill the whole field leave no room for a terminating zero, so the reader has to
    // stop at the field width: 32 characters for names and 128 for the texture. Reading past it
    // would append bytes of the next field.
    const std::string name32(32, 'g');
    const std::string texture128(128, 't');
    Model m;
    m.groups[0].material = 0;
    Material mat;
    mat.name = std::string(32, 'm');
    mat.texture = texture128;
    m.materials = {mat};
    m.joints = {J(name32, "")};
    m.vertices[0].bone = 0;

    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(std::string(32, 'm'), VorlixTest::MaterialName(imp.scene->mMaterials[0]));
    EXPECT_EQ(texture128,
              VorlixTest::MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    ASSERT_EQ(1u, imp.mesh()->mNumBones);
    EXPECT_EQ(name32, imp.mesh()->mBones[0]->mName.data);
    // The first child of the scene root is the joint root, and the first child of that is the
    // joint itself.
    EXPECT_EQ(name32, Child(Child(imp.scene->mRootNode, 0), 0)->mName.data);
}

TEST(MS3DImporter, GroupWithoutTrianglesIsDropped) {
    Model m;
    Group empty;
    empty.triangles.clear();
    // The empty group goes in front, so dropping it shifts the numbering: the second group must
    // become mesh 0, and the node's mesh list has to agree with that.
    m.groups.insert(m.groups.begin(), empty);
    Import imp(m, 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_NE(0u, imp.mesh(0)->mNumFaces);
    // The import ran without the validation step, so the scene is validated here; a node that
    // still referred to the dropped mesh would show up as an error.
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
}

// ---------------------------------------------------------------------------
// Bones and vertex weights

TEST(MS3DImporter, VertexBoneGivesFullWeightPerCorner) {
    // Vertices 0 and 1 follow joint 2, named "c", and vertex 2 follows none. Joints "a" and "b"
    // have no vertices and therefore must not become bones of the mesh.
    Model m = Skinned({J("a", ""), J("b", "a"), J("c", "b")}, 2, 2);
    m.triangles.push_back(m.triangles[0]);
    m.groups[0].triangles = {0, 1};

    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(1u, mesh->mNumBones);
    const vxBone* bone = mesh->mBones[0];
    EXPECT_STREQ("c", bone->mName.data);
    ASSERT_EQ(4u, bone->mNumWeights);
    // The triangle is used twice, giving mesh vertices 0 to 5. Vertices 2 and 5 are copies of the
    // unbound file vertex 2, so weights remain for 0, 1, 3 and 4.
    const unsigned int ids[] = {0, 1, 3, 4};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(ids[i], bone->mWeights[i].mVertexId);
        EXPECT_FLOAT_EQ(1.f, bone->mWeights[i].mWeight);
    }
}

TEST(MS3DImporter, BonesAreOrderedByJointIndex) {
    std::vector<Joint> joints;
    for (int i = 0; i < 6; ++i) joints.push_back(J("j" + std::to_string(i), ""));
    // Vertex 0 names joint 5 before vertex 1 names joint 1. Ordering by first use would put "j5"
    // first, while ordering by joint index puts "j1" first.
    Import imp(Skinned(joints, 5, 1, 5));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumBones);
    EXPECT_STREQ("j1", mesh->mBones[0]->mName.data);
    EXPECT_STREQ("j5", mesh->mBones[1]->mName.data);
    ASSERT_EQ(2u, mesh->mBones[1]->mNumWeights);
    // Within a bone the weights follow the mesh vertex order, here 0 and then 2.
    EXPECT_EQ(0u, mesh->mBones[1]->mWeights[0].mVertexId);
    EXPECT_EQ(2u, mesh->mBones[1]->mWeights[1].mVertexId);
}

// Two joints of one name: the later joint is numbered (past a name another
// joint has) with its node, bone and channel, so that each bone and channel
// still names the one node of its joint.
TEST(MS3DImporter, JointsOfOneNameAreNumberedWithTheirNodesBonesAndChannels) {
    Model m = Skinned({J("a", ""), J("b", "a", {{1.f, 0.f, 0.f}}), J("b", "a", {{0.f, 2.f, 0.f}}), J("b_1", "a")}, 1, 2,
                      2);
    // Only the second "b" gets a key, so the single channel must carry the new name of that joint.
    m.joints[2].positionKeys = {Key{1.f, {{0.f, 0.f, 5.f}}}};
    Import imp(m, 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumBones);
    EXPECT_STREQ("b", mesh->mBones[0]->mName.data);
    // "b_1" is already the name of joint 3, so the numbering moves on to "b_2".
    EXPECT_STREQ("b_2", mesh->mBones[1]->mName.data);
    EXPECT_EQ(1u, mesh->mBones[0]->mNumWeights);
    EXPECT_EQ(2u, mesh->mBones[1]->mNumWeights);
    // Each bone's offset undoes the placement of its own joint.
    const float x[] = {-1.f, 0.f}, y[] = {0.f, -2.f};
    for (unsigned int i = 0; i < 2; ++i) {
        // The node is looked up by the bone's name, so this fails if the renaming reaches the bone
        // but not the node, or if both bones lead to the same node.
        const vxNode* node = imp.scene->mRootNode->FindNode(mesh->mBones[i]->mName);
        ASSERT_NE(nullptr, node) << i;
        // The arrays hold the expected offsets, so a node's placement is their negation. Parent
        // "a" sits at the origin, which makes the local placement of each "b" its absolute one
        // too.
        EXPECT_FLOAT_EQ(-x[i], node->mTransformation.a4) << i;
        EXPECT_FLOAT_EQ(-y[i], node->mTransformation.b4) << i;
        EXPECT_FLOAT_EQ(x[i], mesh->mBones[i]->mOffsetMatrix.a4) << i;
        EXPECT_FLOAT_EQ(y[i], mesh->mBones[i]->mOffsetMatrix.b4) << i;
    }
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    ASSERT_EQ(1u, imp.scene->mAnimations[0]->mNumChannels);
    EXPECT_STREQ("b_2", imp.scene->mAnimations[0]->mChannels[0]->mNodeName.data);
}

TEST(MS3DImporter, VertexExtraDataSetsFurtherBonesAndWeights) {
    // The weights list what vertex 0 must receive. Bones that it does not mention are not checked,
    // apart from "j3", which is checked for vertex 2.
    struct Case {
        const char* what;
        uint32_t subversion;
        Extra extra;
        std::vector<std::pair<std::string, float>> weights;  // bones of vertex 0 in bone order
    };
    // The first weight byte belongs to the vertex's own bone and the next two to the first two
    // extra bones, each divided by 255. The third extra bone gets the remainder. In the last case
    // 200 + 100 exceeds 255, so that remainder is 1 - 300/255, about -0.18, and it is kept as it
    // is. In the second case the third extra id is -1, so the remainder of 63/255 goes to no bone,
    // while "j2" still gets its entry of weight 0.
    const Case cases[] = {
        {"only the first", 2, {{{-1, -1, -1}}, {{255, 0, 0}}}, {{"j0", 1.f}}},
        {"fractions", 3, {{{1, 2, -1}}, {{128, 64, 0}}}, {{"j0", 128 / 255.f}, {"j1", 64 / 255.f}, {"j2", 0.f}}},
        {"fourth slot negative", 2, {{{1, 2, 3}}, {{200, 100, 0}}},
         {{"j0", 200 / 255.f}, {"j1", 100 / 255.f}, {"j2", 0.f}, {"j3", 1.f - 200 / 255.f - 100 / 255.f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Joint> joints;
        for (int i = 0; i < 4; ++i) joints.push_back(J("j" + std::to_string(i), ""));
        Model m = Skinned(joints, 0);
        // Vertex 2 follows the padding of vertices 0 and 1: its data shows the
        // padding was skipped by the right amount.
        Extra last;
        // Vertex 2 has full weight on its own bone, joint 3. If the reader took a wrong step over
        // the earlier entries, it would pick up other bytes here.
        last.weights = {{255, 0, 0}};
        m.vertices[2].bone = 3;
        m.trailer = Trailer({}, {}, {}, nullptr, VertexExtra(c.subversion, {c.extra, Extra(), last}));

        Import imp(m, 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* mesh = imp.mesh();
        for (const auto& w : c.weights) {
            const vxBone* bone = FindBone(mesh, w.first);
            ASSERT_NE(nullptr, bone) << w.first;
            ASSERT_LE(1u, bone->mNumWeights);
            // Weights are in vertex order, so the entry of vertex 0 comes first in each bone that
            // it uses.
            EXPECT_EQ(0u, bone->mWeights[0].mVertexId) << w.first;
            EXPECT_NEAR(w.second, bone->mWeights[0].mWeight, 1e-6f) << w.first;
        }
        const vxBone* j3 = FindBone(mesh, "j3");
        ASSERT_NE(nullptr, j3);
        // In the last case "j3" also carries a weight of vertex 0, so the one of vertex 2 is
        // looked for at the end of the list.
        EXPECT_EQ(2u, j3->mWeights[j3->mNumWeights - 1].mVertexId);
        EXPECT_FLOAT_EQ(1.f, j3->mWeights[j3->mNumWeights - 1].mWeight);
    }
}

TEST(MS3DImporter, UnknownVertexExtraSubversionIsIgnored) {
    Model m = Skinned({J("j0", ""), J("j1", "")}, 0);
    // If this data were applied, vertex 0 would be weighted 10/255 on "j0" and would also bring in
    // "j1". One bone of weight 1 shows that only the vertex's own bone counted.
    m.trailer = Trailer({}, {}, {}, nullptr, VertexExtra(4, {Extra{{{1, 1, 1}}, {{10, 10, 10}}}}));
    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.mesh()->mNumBones);
    EXPECT_FLOAT_EQ(1.f, imp.mesh()->mBones[0]->mWeights[0].mWeight);
}

// Groups that all name one triangle whose vertices twelve joints weigh: every group's mesh gets
// the twelve bones of its own, so a few bytes per group would multiply them without end. The
// bones and weights of an import are bounded by its allowance.
Model SharedWeightGroups(size_t groups) {
    std::vector<Joint> joints;
    for (int i = 0; i < 12; ++i) joints.push_back(J("j" + std::to_string(i), ""));
    // The vertices' own bones are 0, 4 and 8, which leaves the three joints after each of them for
    // the extra data.
    Model m = Skinned(joints, 0, 4, 8);
    std::vector<Extra> extra(3);
    for (int8_t v = 0; v < 3; ++v) {
        // Vertex 1, for example, adds joints 5, 6 and 7 to its own joint 4, so the three vertices
        // together cover all twelve joints. The first three slots get 60/255 each and the last
        // gets the remaining 75/255, so no weight is zero.
        extra[v] = Extra{{{int8_t(4 * v + 1), int8_t(4 * v + 2), int8_t(4 * v + 3)}}, {{60, 60, 60}}};
    }
    m.trailer = Trailer({}, {}, {}, nullptr, VertexExtra(2, extra));
    // Every group is a copy of the default one, which names triangle 0, so the mesh count grows
    // without further vertices, triangles or joints in the file.
    m.groups.assign(groups, Group());
    return m;
}

TEST(MS3DImporter, BonesOfGroupsSharingWeightedVerticesAreBoundedByTheFile) {
    Import few(SharedWeightGroups(100));
    ASSERT_NE(nullptr, few.scene) << few.error;
    ASSERT_EQ(100u, few.scene->mNumMeshes);
    for (unsigned int g = 0; g < few.scene->mNumMeshes; ++g) ASSERT_EQ(12u, few.mesh(g)->mNumBones);

    // 400 meshes of twelve bones of a kilobyte pass an allowance of 4 MB.
    EXPECT_TRUE(VorlixTest::RefusedOnlyBelowTheDefault<MS3DImporter>(Write(SharedWeightGroups(400)), "ms3d", 4,
                                                            "MS3D: Bones and vertex weights"));
}

// ---------------------------------------------------------------------------
// Joint hierarchy and offsets

TEST(MS3DImporter, JointsFormTreeBelowJointRoot) {
    Model m = Skinned({J("A", "", {{1.f, 2.f, 3.f}}), J("B", "A", {{0.f, 1.f, 0.f}}), J("C", "A"),
                       J("orphan", "nobody"), J("X", "Y"), J("Y", "X")},
                      1, 0);
    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    ASSERT_EQ(1u, root->mNumChildren);
    const vxNode* jointRoot = root->mChildren[0];
    EXPECT_STREQ("<MS3DJointRoot>", jointRoot->mName.data);
    EXPECT_EQ(root, jointRoot->mParent);
    EXPECT_TRUE(jointRoot->mTransformation.IsIdentity());
    // Only "A" has an empty parent. "orphan" names a joint that does not exist, and "X" and "Y"
    // name each other, so none of the three can be reached from the joint root and they get no
    // node.
    ASSERT_EQ(1u, jointRoot->mNumChildren);
    const vxNode* a = jointRoot->mChildren[0];
    EXPECT_STREQ("A", a->mName.data);
    EXPECT_EQ(jointRoot, a->mParent);
    ExpectMatrix(Translation(1.f, 2.f, 3.f), a->mTransformation);
    ASSERT_EQ(2u, a->mNumChildren);
    EXPECT_STREQ("B", a->mChildren[0]->mName.data);
    EXPECT_STREQ("C", a->mChildren[1]->mName.data);
    EXPECT_EQ(a, a->mChildren[0]->mParent);
    EXPECT_EQ(0u, a->mChildren[0]->mNumChildren);

    // Offsets: the inverse of the absolute rest transformation.
    const vxBone* boneB = FindBone(imp.mesh(), "B");
    const vxBone* boneA = FindBone(imp.mesh(), "A");
    ASSERT_NE(nullptr, boneA);
    ASSERT_NE(nullptr, boneB);
    ExpectMatrix(Translation(-1.f, -2.f, -3.f), boneA->mOffsetMatrix);
    // B lies at (0, 1, 0) relative to A at (1, 2, 3), so its absolute place is (1, 3, 3) and the
    // offset is the negation of that.
    ExpectMatrix(Translation(-1.f, -3.f, -3.f), boneB->mOffsetMatrix);
}

TEST(MS3DImporter, RestRotationAppliesXThenYThenZ) {
    Joint j = J("r", "", {{4.f, 5.f, 6.f}});
    // Three different angles that are not zero make each order of the rotations give a different
    // matrix, so a wrong order cannot pass.
    j.rotation = {{0.3f, -0.7f, 1.1f}};
    Import imp(Skinned({j}, 0));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* node = Child(Child(imp.scene->mRootNode, 0), 0);

    vxMatrix3x3 rx, ry, rz;
    const float x = 0.3f, y = -0.7f, z = 1.1f;
    rx = vxMatrix3x3(1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x));
    ry = vxMatrix3x3(std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y));
    rz = vxMatrix3x3(std::cos(z), -std::sin(z), 0, std::sin(z), std::cos(z), 0, 0, 0, 1);
    // Vectors are columns here, so the rightmost factor acts first: x, then y, then z.
    vxMatrix4x4 expected(rz * ry * rx);
    // a4, b4 and c4 form the last column, which holds the translation.
    expected.a4 = 4.f;
    expected.b4 = 5.f;
    expected.c4 = 6.f;
    ExpectMatrix(expected, node->mTransformation);

    vxMatrix4x4 inverse = expected;
    inverse.Inverse();
    ExpectMatrix(inverse, imp.mesh()->mBones[0]->mOffsetMatrix);
}

TEST(MS3DImporter, RepeatedJointNamesAttachEachJointOnce) {
    // Three joints named "A": the second attaches below the first; the later
    // two are numbered, so that the bone of the first carries its own offset.
    Model m = Skinned({J("A", "", {{1.f, 0.f, 0.f}}), J("A", "A", {{0.f, 2.f, 0.f}}), J("A", "")}, 0);
    Import imp(m, 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* jointRoot = Child(imp.scene->mRootNode, 0);
    // The first and third joints have no parent and sit here; the second sits below the first.
    ASSERT_EQ(2u, jointRoot->mNumChildren);
    const vxNode* first = jointRoot->mChildren[0];
    ASSERT_EQ(1u, first->mNumChildren);
    // The second joint is called "A" and its parent is also "A". It must not be taken as its own
    // parent or attached a second time, so it has no children.
    EXPECT_EQ(0u, first->mChildren[0]->mNumChildren);
    EXPECT_EQ(0u, jointRoot->mChildren[1]->mNumChildren);
    EXPECT_STREQ("A", first->mName.data);
    EXPECT_STREQ("A_1", first->mChildren[0]->mName.data);
    EXPECT_STREQ("A_2", jointRoot->mChildren[1]->mName.data);
    EXPECT_STREQ("A", imp.mesh()->mBones[0]->mName.data);
    ExpectMatrix(Translation(-1.f, 0.f, 0.f), imp.mesh()->mBones[0]->mOffsetMatrix);
}

TEST(MS3DImporter, JointChainDepthIsLimited) {
    // Builds a single chain in which every joint names the one before it as parent; joint 0 has an
    // empty parent and starts the chain.
    auto chain = [](unsigned int n) {
        std::vector<Joint> joints;
        for (unsigned int i = 0; i < n; ++i) joints.push_back(J("j" + std::to_string(i), i ? "j" + std::to_string(i - 1) : ""));
        return Skinned(joints, 0);
    };
    // The limit itself is still accepted, and one more joint is refused with an error.
    Import deep(chain(MS3DImporter::kMaxJointDepth));
    ASSERT_NE(nullptr, deep.scene) << deep.error;

    Import tooDeep(chain(MS3DImporter::kMaxJointDepth + 1));
    EXPECT_EQ(nullptr, tooDeep.scene);
    EXPECT_NE(std::string::npos, tooDeep.error.find("nested too deeply")) << tooDeep.error;
}

// ---------------------------------------------------------------------------
// Animation

TEST(MS3DImporter, KeysBecomeChannelsOfOneAnimation) {
    Joint a = J("A", "", {{1.f, 2.f, 3.f}});
    a.rotation = {{0.f, 0.f, 0.5f}};
    // Key times are in seconds, and the key values are relative to the joint's rest pose.
    a.rotationKeys = {{0.f, {{0.f, 0.f, 0.f}}}, {0.5f, {{0.f, 0.f, 0.25f}}}};
    a.positionKeys = {{0.5f, {{0.f, 0.f, 0.f}}}, {1.f, {{1.f, 1.f, 1.f}}}};
    Joint still = J("still", "A");
    Joint orphan = J("orphan", "missing");
    orphan.positionKeys = {{0.25f, {{1.f, 0.f, 0.f}}}};
    Model m = Skinned({a, still, orphan}, 0);
    // Times in the scene are in ticks at this rate, so 0.5 seconds becomes tick 12 and 0.25
    // seconds becomes tick 6.
    m.fps = 24.f;

    // The reader's own result, before the preprocessor completes the channels.
    const VorlixTest::ReaderResult read = VorlixTest::ReadWith<MS3DImporter>(Write(m), {}, "anim.ms3d");
    ASSERT_NE(nullptr, read.scene) << read.error;
    ASSERT_EQ(1u, read.scene->mNumAnimations);
    const vxAnimation* anim = read.scene->mAnimations[0];
    EXPECT_STREQ("<MS3DMasterAnim>", anim->mName.data);
    EXPECT_DOUBLE_EQ(24.0, anim->mTicksPerSecond);
    // The reader leaves the duration at -1; the full import at the end of the test shows it filled
    // in.
    EXPECT_DOUBLE_EQ(-1.0, anim->mDuration);
    // Three joints give two channels, because "still" has no keys.
    ASSERT_EQ(2u, anim->mNumChannels);

    const vxNodeAnim* ca = anim->mChannels[0];
    EXPECT_STREQ("A", ca->mNodeName.data);
    ASSERT_EQ(2u, ca->mNumRotationKeys);
    EXPECT_DOUBLE_EQ(0.0, ca->mRotationKeys[0].mTime);
    EXPECT_DOUBLE_EQ(12.0, ca->mRotationKeys[1].mTime);
    // Angles relative to the rest rotation: zero keeps it, 0.25 about z adds to it.
    const vxQuaternion& rest = ca->mRotationKeys[0].mValue;
    // A quaternion holds half the angle, so the rest rotation of 0.5 about z gives the cosine and
    // sine of 0.25.
    EXPECT_NEAR(std::cos(0.25f), rest.w, 1e-6f);
    EXPECT_NEAR(std::sin(0.25f), rest.z, 1e-6f);
    const vxQuaternion& turned = ca->mRotationKeys[1].mValue;
    // The rest angle 0.5 plus the key's 0.25 is 0.75, and half of that is 0.375.
    EXPECT_NEAR(std::cos(0.375f), turned.w, 1e-6f);
    EXPECT_NEAR(std::sin(0.375f), turned.z, 1e-6f);
    ASSERT_EQ(2u, ca->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(12.0, ca->mPositionKeys[0].mTime);
    // Position keys are added to the rest position: (1, 2, 3) plus zero stays the same, and plus
    // (1, 1, 1) gives (2, 3, 4).
    ExpectVector(ca->mPositionKeys[0].mValue, 1.f, 2.f, 3.f);
    ExpectVector(ca->mPositionKeys[1].mValue, 2.f, 3.f, 4.f);
    EXPECT_EQ(0u, ca->mNumScalingKeys);
    EXPECT_EQ(nullptr, ca->mScalingKeys);

    // A joint outside the tree still has its channel; it has no rotation keys.
    const vxNodeAnim* co = anim->mChannels[1];
    EXPECT_STREQ("orphan", co->mNodeName.data);
    EXPECT_EQ(0u, co->mNumRotationKeys);
    EXPECT_EQ(nullptr, co->mRotationKeys);
    ASSERT_EQ(1u, co->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(6.0, co->mPositionKeys[0].mTime);

    // Through the importer: valid, with the duration taken from the keys.
    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The last key is at 1 second, which is tick 24 at 24 frames per second.
    EXPECT_DOUBLE_EQ(24.0, imp.scene->mAnimations[0]->mDuration);
}

// A skeleton without keys has no animation: an animation without channels is
// not a valid scene.
TEST(MS3DImporter, JointsWithoutKeysGiveNoAnimation) {
    Import imp(Skinned({J("A", "")}, 0));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(0u, imp.scene->mNumAnimations);
    EXPECT_EQ(nullptr, imp.scene->mAnimations);
    // The joint root is still created, since the bone needs the node of its joint.
    EXPECT_EQ(1u, imp.scene->mRootNode->mNumChildren);
}

// ---------------------------------------------------------------------------
// Trailer

TEST(MS3DImporter, CommentsAreReadAndSkipped) {
    ScopedTestLogger log;
    const std::string modelComment = "made by hand";
    Model m = Skinned({J("j0", ""), J("j1", "")}, 0);
    // The model has one group, so a group comment for index 7 refers to nothing. It is logged and
    // skipped, and the import goes on.
    m.trailer = Trailer({{0, "group note"}, {7, "bad index"}}, {}, {{1, "joint note"}}, &modelComment,
                        VertexExtra(2, {Extra{{{-1, -1, 1}}, {{51, 0, 0}}}, Extra(), Extra()}));
    Import imp(m);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("MS3D: Invalid index in comment section"));
    EXPECT_TRUE(log.record().contains("MS3D: Model comment: made by hand"));
    // The vertex extra data after the comments was read.
    const vxBone* j1 = FindBone(imp.mesh(), "j1");
    ASSERT_NE(nullptr, j1);
    // "j1" is in the last slot, which gets what the first weight leaves over: 1 - 51/255 = 0.8.
    EXPECT_NEAR(0.8f, j1->mWeights[0].mWeight, 1e-6f);
}

TEST(MS3DImporter, ShortTrailersAreNotRead) {
    Model m = Skinned({J("j0", ""), J("j1", "")}, 0);
    // Four bytes after the joints: not a trailer, even a valid-looking one.
    m.trailer = std::string("\x01\x00\x00\x00", 4);
    Import four(m);
    ASSERT_NE(nullptr, four.scene) << four.error;

    // Exactly four bytes after the model comment: no vertex extra data.
    m.trailer = Trailer({}, {}, {}, nullptr, std::string("\x02\x00\x00\x00", 4));
    Import extraVersionOnly(m);
    ASSERT_NE(nullptr, extraVersionOnly.scene) << extraVersionOnly.error;

    // A trailer of another sub-version ends the reading.
    m.trailer = std::string("\x02\x00\x00\x00garbage", 11);
    Import other(m);
    ASSERT_NE(nullptr, other.scene) << other.error;
}

// ---------------------------------------------------------------------------
// Recognition

TEST(MS3DImporter, CanRead) {
    const std::string file = Write(Model());
    VorlixTest::MapIOSystem io;
    io.files["model.bin"] = file;
    io.files["noext"] = file;
    // The signature is in lower case and not at the start of the file, and it must still be found.
    io.files["lower.bin"] = "xx ms3d000000";
    io.files["other.bin"] = "nothing here";
    MS3DImporter reader;
    // With no file system to look into, the extension alone decides, and its case does not matter.
    EXPECT_TRUE(reader.CanRead("a.ms3d", nullptr, false));
    EXPECT_TRUE(reader.CanRead("A.MS3D", nullptr, false));
    // The extension is unknown and no signature check is asked for, so the matching content is not
    // considered; the next line asks for the check and the answer changes.
    EXPECT_FALSE(reader.CanRead("model.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("model.bin", &io, true));
    EXPECT_TRUE(reader.CanRead("lower.bin", &io, true));
    EXPECT_FALSE(reader.CanRead("other.bin", &io, true));
    // A name without an extension gives nothing to judge by, so the content is examined even
    // though the flag is false.
    EXPECT_TRUE(reader.CanRead("noext", &io, false));
    // The check is asked for, but there is no file system to read the content with; the reader
    // then accepts the file.
    EXPECT_TRUE(reader.CanRead("other.bin", nullptr, true));

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Milkshape 3D Importer", desc->mName);
    EXPECT_STREQ("ms3d", desc->mFileExtensions);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
}

// ---------------------------------------------------------------------------
// Malformed files

std::string WithKeyCount(int16_t count) {
    Model m = Skinned({J("j0", "")}, 0);
    std::string data = Write(m);
    // The joint's rotation key count is in the last four bytes (no keys, no trailer).
    VorlixTest::SetValue(data, data.size() - 4, count);
    return data;
}

TEST(MS3DImporter, MalformedFilesAreRefused) {
    using VorlixTest::BrokenFile;
    std::vector<BrokenFile> cases;
    // The model is written to bytes at once, so a case may go on changing the same Model for the
    // next one without affecting those already added.
    auto add = [&cases](const char* what, const Model& m, const std::string& error) {
        cases.push_back({what, Write(m), error});
    };

    {
        Model m;
        // Both the magic and the version are wrong here, and the magic has to be the one reported.
        // The second case repairs the magic and leaves version 3 in place.
        m.magic = "MS3D000001";
        m.version = 3;
        add("wrong magic before wrong version", m, "Not a MS3D file, magic string MS3D000000 not found: ");
        m.magic = "MS3D000000";
        add("version 3", m, "MS3D: Unsupported file format version, 4 was expected");
    }
    // The header is 14 bytes: ten characters of magic and a four-byte version. The cut comes right
    // after it, where the vertex count would follow.
    cases.push_back({"header only", Write(Model()).substr(0, 14), "End of file or stream limit was reached"});
    cases.push_back({"garbage", std::string(64, '\x5a'), "Not a MS3D file"});
    {
        Model m;
        m.groups.clear();
        add("no groups", m, "MS3D: Didn't get any group records, file is malformed");
        m = Model();
        // Three vertices allow indices 0 to 2, so 3 is the first one that must be refused.
        m.triangles[0].indices[1] = 3;
        add("vertex index equal to count", m, "MS3D: Encountered invalid vertex index, file is malformed");
        // The field is unsigned in the file, so -32768 has the same bits as 32768. An
        // implementation that read it as signed would see a negative index, which a check against
        // the count alone would let through.
        m.triangles[0].indices[1] = static_cast<int16_t>(-32768);
        add("vertex index 32768", m, "MS3D: Encountered invalid vertex index, file is malformed");
        m = Model();
        m.groups[0].triangles = {1};
        add("triangle index equal to count", m, "MS3D: Encountered invalid triangle index, file is malformed");
        // The bits of -1 are read as 65535; unlike a material or bone, a triangle index has no
        // value meaning "none".
        m.groups[0].triangles = {-1};
        add("triangle index 65535", m, "MS3D: Encountered invalid triangle index, file is malformed");
        m = Model();
        m.materials = {Material()};
        m.groups[0].material = 1;
        add("material index equal to count", m, "MS3D: Encountered invalid material index, file is malformed");
        // Only -1 stands for no material, so any other negative index is an error.
        m.groups[0].material = -2;
        add("material index -2", m, "MS3D: Encountered invalid material index, file is malformed");
    }
    add("bone id without joints", Skinned({}, 0), "MS3D: Encountered invalid bone index, file is malformed");
    add("bone id equal to joint count", Skinned({J("a", "")}, 1),
        "MS3D: Encountered invalid bone index, file is malformed");
    add("bone id -2", Skinned({J("a", "")}, -2), "MS3D: Encountered invalid bone index, file is malformed");
    {
        Model m = Skinned({J("a", ""), J("b", "")}, 0);
        // Two joints allow the ids 0 and 1, and -1 for an unused slot, so 9 has to be refused in
        // the extra data just as in the vertex itself.
        m.trailer = Trailer({}, {}, {}, nullptr, VertexExtra(2, {Extra{{{9, -1, -1}}, {{1, 0, 0}}}, Extra(), Extra()}));
        add("extra bone id out of range", m, "MS3D: Encountered invalid bone index, file is malformed");
        // The third value overrides the length written to the file: the text has one byte while
        // 1000 are declared.
        m.trailer = Trailer({{0, "x", 1000}}, {}, {}, nullptr, "");
        add("comment longer than the file", m, "MS3D: Failure reading comment, length field is out of range");
        // Index 5 has no group, so this comment takes the path that skips the text instead of
        // reading it, and a different check catches the false length.
        m.trailer = Trailer({{5, "x", 1000}}, {}, {}, nullptr, "");
        add("skipped comment longer than the file", m, "End of file or read limit was reached");
        Bytes longComment;
        // Written by hand so that the length can be false: sub-version 1, three comment counts of
        // zero, one model comment, then a length of 100 before five bytes of text.
        longComment.u32(1).u16(0).u16(0).u16(0).i32(1).i32(100).raw("short");
        m.trailer = longComment.out;
        add("model comment longer than the file", m, "MS3D: Model comment is too long");
        Bytes negative;
        // A length of -1 must not pass as a small number, so it is refused with the same message
        // as one that is too large.
        negative.u32(1).u16(0).u16(0).u16(0).i32(1).i32(-1).raw("short");
        m.trailer = negative.out;
        add("negative model comment length", m, "MS3D: Model comment is too long");
        // The model has three vertices and the data only two entries, so reading the third one
        // runs into the end of the file.
        m.trailer = Trailer({}, {}, {}, nullptr, VertexExtra(3, {Extra(), Extra()}));
        add("vertex extra data cut short", m, "End of file");
    }
    // The count is signed, and a negative one gets its own message instead of being taken as a
    // large number of keys.
    cases.push_back({"negative rotation key count", WithKeyCount(-32768), "MS3D: Invalid key frame count"});
    {
        // Counts the data cannot hold are refused before anything is sized from them.
        std::string data = Write(Model()).substr(0, 14);
        // The two bytes 0xff make a vertex count of 65535, with only 30 bytes left to hold the
        // vertices.
        data += std::string("\xff\xff", 2) + std::string(30, '\0');
        cases.push_back({"vertex count beyond the data", data, "End of file or stream limit was reached"});
        // 32767 is the largest count that the signed field can hold, so it passes the sign check
        // and has to be caught by comparing it with the remaining data.
        std::string keys = WithKeyCount(32767);
        cases.push_back({"key count beyond the data", keys, "End of file or stream limit was reached"});
    }
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(MS3DImporter, EveryTruncationEndsCleanly) {
    Joint a = J("A", "", {{1.f, 2.f, 3.f}});
    a.rotationKeys = {{0.f, {{0.f, 0.f, 0.f}}}, {1.f, {{0.f, 1.f, 0.f}}}};
    a.positionKeys = {{0.f, {{0.f, 0.f, 0.f}}}};
    // The model uses every section of the format, with materials, joints, keys, all kinds of
    // comments and vertex extra data, so that the cuts fall into each of them.
    Model m = Skinned({a, J("B", "A")}, 0, 1, 1);
    Material mat;
    mat.texture = "t.png";
    m.materials = {mat};
    m.groups[0].material = 0;
    const std::string modelComment = "comment";
    m.trailer = Trailer({{0, "g"}}, {{0, "m"}}, {{1, "j"}}, &modelComment,
                        VertexExtra(3, {Extra{{{1, -1, -1}}, {{100, 0, 0}}}, Extra(), Extra()}));
    const std::string full = Write(m);
    // The trailer is the last part of the file, so subtracting its size gives the offset where the
    // required part ends.
    const size_t modelEnd = full.size() - m.trailer.size();

    // The uncut file has to import first; otherwise the refusals below would prove nothing about
    // the cuts.
    Import whole(full);
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    // Past the model the trailer is optional: a cut may leave too little to read.
    VorlixTest::ExpectCorruptionsEndCleanly(
        full, VorlixTest::Corruptions::Binary().NoBytes(), VorlixTest::ReadAs<Import>,
        [modelEnd](const Import& imp, const VorlixTest::Corruption& cut) {
            // A cut before this point removes required data and must give no scene. From modelEnd
            // on the model is complete, so either result is accepted.
            if (cut.at < modelEnd) {
                EXPECT_EQ(nullptr, imp.scene);
            }
        });
}

} // namespace

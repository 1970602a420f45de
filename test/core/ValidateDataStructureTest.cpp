/*
 * Checks the scene validator by damaging a small valid scene and comparing what it reports.
 * BaseScene builds a tree with one triangle mesh and one material that passes, and each table
 * entry changes it through a lambda before ValidationError runs the validator and returns the
 * error text, empty when the scene passes. RunCases drives the tables of fatal errors, while the
 * tests of warnings and accepted scenes have loops of their own that also count log lines. No
 * scene is shared between entries, so a table can be reordered freely. Further tests cover a very
 * deep tree, name matching and a failure raised inside an Importer.
 */
#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "core/ImporterState.h"
#include "core/ValidateDataStructure.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ScopedTestLogger;

namespace {

// --- small scene builders ---------------------------------------------------

using VorlixTest::AddChild;
using VorlixTest::Append;
using VorlixTest::SetMeshRefs;
using VorlixTest::ValidationError;

// Face indices and bone weights get arrays one longer than their lists, never
// null: an empty list is a zero count alone, so each case breaks one thing.
void SetFaces(vxMesh* mesh, const std::vector<std::vector<unsigned int>>& faces) {
    // MakeMesh calls this on a new mesh and the cases call it on one that already has faces, so
    // the old array has to go before the new one is stored.
    delete[] mesh->mFaces;
    mesh->mNumFaces = static_cast<unsigned int>(faces.size());
    mesh->mFaces = new vxFace[faces.size()];
    for (size_t f = 0; f < faces.size(); ++f) {
        vxFace& face = mesh->mFaces[f];
        // The count is the true list size, without the spare slot that the next line allocates. A
        // list of three indices gives mNumIndices 3 and an array of four.
        face.mNumIndices = static_cast<unsigned int>(faces[f].size());
        face.mIndices = new unsigned int[faces[f].size() + 1];
        std::copy(faces[f].begin(), faces[f].end(), face.mIndices);
    }
    // The flags are derived from the face sizes, so they agree with the faces after each call. A
    // case that wants a mismatch has to overwrite mPrimitiveTypes after SetFaces, not before.
    mesh->mPrimitiveTypes = VorlixTest::PrimitiveTypesOf(faces);
}

// Builds a mesh that the caller must attach to a scene or delete. The vertex count is not checked
// against the faces: a count of 4 with the face {0, 1, 2} leaves vertex 3 unused, which one
// warning case relies on.
vxMesh* MakeMesh(unsigned int numVertices, const std::vector<std::vector<unsigned int>>& faces) {
    vxMesh* mesh = new vxMesh();
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    SetFaces(mesh, faces);
    return mesh;
}

// The mesh takes the bone over through Append, and the returned pointer is only for changing a
// field afterwards. An empty weight list gives a count of 0 with an array that is still there, so
// "bone without weights" tests the count and not a null pointer.
vxBone* AddBone(vxMesh* mesh, const char* name, const std::vector<vxVertexWeight>& weights) {
    vxBone* bone = new vxBone();
    bone->mName.Set(name);
    bone->mNumWeights = static_cast<unsigned int>(weights.size());
    bone->mWeights = new vxVertexWeight[weights.size() + 1];
    for (size_t i = 0; i < weights.size(); ++i) bone->mWeights[i] = weights[i];
    Append(mesh->mBones, mesh->mNumBones, bone);
    return bone;
}

// A node of the name under the root unless withNode is false.
vxLight* AddLight(vxScene& s, const char* name, bool withNode = true) {
    vxLight* light = new vxLight();
    light->mName.Set(name);
    light->mType = vxLightSource_POINT;
    // A light whose colours are all close to black draws a warning, so a white diffuse colour
    // keeps the cases about other light fields quiet.
    light->mColorDiffuse = vxColor3D(1.f, 1.f, 1.f);
    Append(s.mLights, s.mNumLights, light);
    // The validator wants exactly one node with the light's name. Pass withNode as false for a
    // second light of the same name, or the tree would hold two matching nodes and the scene a
    // second fault.
    if (withNode) AddChild(s.mRootNode, name);
    return light;
}

// Clip planes and field of view stay at the values the constructor gives, which pass without a
// warning. A case then changes a single field through the returned pointer.
vxCamera* AddCamera(vxScene& s, const char* name, bool withNode = true) {
    vxCamera* camera = new vxCamera();
    camera->mName.Set(name);
    Append(s.mCameras, s.mNumCameras, camera);
    if (withNode) AddChild(s.mRootNode, name);
    return camera;
}

// Duration 10, one channel with position keys at 0 and 1.
vxAnimation* AddAnimation(vxScene& s) {
    vxAnimation* anim = new vxAnimation();
    anim->mName.Set("walk");
    // Key times are compared with this duration, so 10 leaves room for the keys at 0 and 1 and for
    // cases that move a key just past the end.
    anim->mDuration = 10.0;
    vxNodeAnim* channel = new vxNodeAnim();
    channel->mNodeName.Set("child");
    channel->mNumPositionKeys = 2;
    channel->mPositionKeys = new vxVectorKey[2];
    channel->mPositionKeys[0].mTime = 0.0;
    // The times must rise strictly: the "keys out of order" case sets this one to 0.0, equal to
    // the key before it, and that already draws the warning.
    channel->mPositionKeys[1].mTime = 1.0;
    Append(anim->mChannels, anim->mNumChannels, channel);
    Append(s.mAnimations, s.mNumAnimations, anim);
    return anim;
}

vxTexture* AddTexture(vxScene& s, unsigned int width, unsigned int height, const char* hint) {
    vxTexture* tex = new vxTexture();
    tex->mWidth = width;
    tex->mHeight = height;
    // Copies the terminator only when it fits in four bytes. "png" is copied with its zero, while
    // "abcd" fills all four bytes and leaves none, which is how the unterminated hint case is
    // made.
    std::memcpy(tex->achFormatHint, hint, std::min<size_t>(4, std::strlen(hint) + 1));
    // A height of 0 marks compressed data, and the width is then a size in bytes, taken at four
    // bytes a texel: 16 gives 16 / 4 + 1 = 5 texels. The extra texel keeps the array non-empty
    // when the width is 0, so that the zero width is the only fault.
    tex->pcData = new vxTexel[height ? width * height + 1 : width / 4 + 1];
    Append(s.mTextures, s.mNumTextures, tex);
    return tex;
}

void AddRaw(vxMaterial* mat, const char* key, unsigned int semantic, unsigned int index, vxPropertyTypeInfo type,
            const std::string& bytes) {
    // ASSERT_EQ needs a function that returns void, and on failure it leaves only this helper. The
    // calling case goes on and then fails on its expected message.
    ASSERT_EQ(vxReturn_SUCCESS, mat->AddBinaryProperty(bytes.data(), static_cast<unsigned int>(bytes.size()), key,
                                                       semantic, index, type));
}

// The type and the index together name one texture slot. Two calls with the same type and the
// indices 0 and 2 therefore make a gap in the numbering.
void AddTextureFile(vxMaterial* mat, unsigned int type, unsigned int index) {
    vxString path("tex.png");
    ASSERT_EQ(vxReturn_SUCCESS, mat->AddProperty(&path, _VX_MATKEY_TEXTURE_BASE, type, index));
}

void AddInt(vxMaterial* mat, const char* key, unsigned int type, unsigned int index, int value) {
    mat->AddProperty(&value, 1, key, type, index);
}

// The value is stored as a float property, so using this with a key that should hold an integer
// gives the right size, 4 bytes, but the wrong type.
void AddFloat(vxMaterial* mat, const char* key, unsigned int type, unsigned int index, float value) {
    mat->AddProperty(&value, 1, key, type, index);
}

// Lays out a string property by hand: a 32-bit length in the machine's byte order, then the text
// as given. The length is not compared with the text, so the two can contradict each other:
// Bytes(10, "abc" plus a zero) is 8 bytes long but claims 10 characters.
std::string Bytes(std::uint32_t prefix, const std::string& rest) {
    return std::string(reinterpret_cast<const char*>(&prefix), 4) + rest;
}

// root -> child (mesh 0); one triangle mesh with UVs; one material.
std::unique_ptr<vxScene> BaseScene() {
    std::unique_ptr<vxScene> s(new vxScene());
    s->mRootNode = new vxNode(std::string("root"));
    // The child refers to mesh 0 before that mesh exists. This is fine because nothing looks at
    // the reference until the finished scene is validated.
    SetMeshRefs(AddChild(s->mRootNode, "child"), {0});
    vxMesh* mesh = MakeMesh(3, {{0, 1, 2}});
    // One UV set lets a plain texture be added to the material without the warning about missing
    // UV coordinates. It also makes 0 the only valid UV index.
    mesh->mTextureCoords[0] = new vxVector3D[3];
    mesh->mNumUVComponents[0] = 2;
    Append(s->mMeshes, s->mNumMeshes, mesh);
    vxMaterial* mat = new vxMaterial();
    const vxColor3D diffuse(0.6f, 0.6f, 0.6f);
    // This colour is property 0 and holds three floats, 12 bytes, the length that the "property of
    // length 0" case puts back. Properties added by a case start at index 1, as the expected
    // messages show.
    mat->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    Append(s->mMaterials, s->mNumMaterials, mat);
    return s;
}

// These three shortcuts rely on the layout of BaseScene, which makes the first mesh, child and
// material before a case adds more. They must not be used for an object the case has already
// deleted.
vxMesh* Mesh(vxScene& s) { return s.mMeshes[0]; }
vxNode* Child(vxScene& s) { return s.mRootNode->mChildren[0]; }
vxMaterial* Material(vxScene& s) { return s.mMaterials[0]; }

// One fatal error: mutate damages a fresh base scene, and expected is the whole message the
// validator must give. A restore of nullptr means that the damaged scene can be destroyed as it
// is.
struct Case {
    const char* what;
    std::function<void(vxScene&)> mutate;
    std::string expected;  // without the "Validation failed: " prefix
    // Puts the scene back into a state its destructor can handle.
    std::function<void(vxScene&)> restore;
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::unique_ptr<vxScene> s = BaseScene();
        c.mutate(*s);
        // The full text is compared, so a case also fails when another error is found first.
        // EXPECT_EQ lets the loop go on, and what tells which entry failed.
        EXPECT_EQ("Validation failed: " + c.expected, ValidationError(s.get())) << c.what;
        // This has to run before the end of the loop body, where the unique_ptr destroys the
        // scene.
        if (c.restore) c.restore(*s);
    }
}

} // namespace

// The baseline for the tables: with a light, a camera, an animation and a texture added, the scene
// gives neither an error nor a warning. If this test fails, the failures in the tables say little.
TEST(ValidateDS, BaseSceneIsValidWithoutWarnings) {
    // The logger must be in place before the validation, because the checks below read the lines
    // it has recorded.
    ScopedTestLogger log;
    std::unique_ptr<vxScene> s = BaseScene();
    AddLight(*s, "lamp");
    AddCamera(*s, "eye");
    AddAnimation(*s);
    AddTexture(*s, 16, 0, "png");
    EXPECT_EQ("", ValidationError(s.get()));
    EXPECT_EQ(0u, log.record().count("Validation warning"));
    EXPECT_TRUE(log.record().contains("ValidateDataStructureProcess begin"));
    EXPECT_TRUE(log.record().contains("ValidateDataStructureProcess end"));

    ValidateDSProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_ValidateDataStructure));
    // All bits except the validation flag are set here, so the step must react to its own flag and
    // to no other.
    EXPECT_FALSE(step.IsActive(~static_cast<unsigned int>(vxProcess_ValidateDataStructure)));
}

// The array cases come in three forms: a count with a null array, a null entry within the count,
// and an array although the count is 0. The node cases then damage parent, children, mesh lists,
// names and the shape of the tree.
TEST(ValidateDS, SceneArraysAndNodes) {
    RunCases({
        {"no meshes, complete scene",
         [](vxScene& s) {
             delete s.mMeshes[0];
             delete[] s.mMeshes;
             s.mMeshes = nullptr;
             s.mNumMeshes = 0;
             // Without this the child would still refer to mesh 0, a second fault beside the zero
             // count.
             SetMeshRefs(Child(s), {});
         },
         "vxScene::mNumMeshes is 0. At least one mesh must be there", nullptr},
        {"mesh array null",
         [](vxScene& s) {
             delete s.mMeshes[0];
             delete[] s.mMeshes;
             // The count stays at 1, so the array is missing although one mesh is announced.
             s.mMeshes = nullptr;
         },
         "vxScene::mMeshes is NULL (vxScene::mNumMeshes is 1)", nullptr},
        {"mesh entry null",
         [](vxScene& s) {
             delete s.mMeshes[0];
             s.mMeshes[0] = nullptr;
         },
         "vxScene::mMeshes[0] is NULL (vxScene::mNumMeshes is 1)", nullptr},
        {"mesh array without meshes",
         [](vxScene& s) {
             // The incomplete flag makes a scene without meshes acceptable, as AcceptedEdgeCases
             // shows. Without it the zero count would itself be an error, and the leftover array
             // would not be the only fault.
             s.mFlags = VX_SCENE_FLAGS_INCOMPLETE;
             delete s.mMeshes[0];
             s.mMeshes[0] = nullptr;
             s.mNumMeshes = 0;
             SetMeshRefs(Child(s), {});
         },
         "vxScene::mMeshes is non-null although there are no meshes", nullptr},
        {"material array without materials",
         [](vxScene& s) {
             delete s.mMaterials[0];
             s.mMaterials[0] = nullptr;
             // The mesh keeps material index 0. That is no fault here, since a material index is
             // accepted when the scene has no materials at all.
             s.mNumMaterials = 0;
         },
         "vxScene::mMaterials is non-null although there are no materials", nullptr},
        {"light array null", [](vxScene& s) { s.mNumLights = 2; },
         "vxScene::mLights is NULL (vxScene::mNumLights is 2)", nullptr},
        {"animation entry null",
         [](vxScene& s) {
             AddAnimation(s);
             delete s.mAnimations[0];
             // The entry is cleared after the delete, so the validator sees a null and not a
             // dangling pointer, and the destructor does not free the animation twice.
             s.mAnimations[0] = nullptr;
         },
         "vxScene::mAnimations[0] is NULL (vxScene::mNumAnimations is 1)", nullptr},
        {"texture array without textures",
         [](vxScene& s) { s.mTextures = new vxTexture*[1](); },
         "vxScene::mTextures is non-null although there are no textures", nullptr},
        {"no root",
         [](vxScene& s) {
             delete s.mRootNode;
             s.mRootNode = nullptr;
         },
         "A node of the scenegraph is NULL", nullptr},
        {"node without parent", [](vxScene& s) { Child(s)->mParent = nullptr; },
         "A node has no valid parent (vxNode::mParent is NULL)", nullptr},
        {"children array null",
         [](vxScene& s) {
             vxNode* n = Child(s);
             // The child of the base scene has no children and so no array. Raising the count is
             // enough to make the two disagree.
             n->mNumChildren = 3;
         },
         "vxNode::mChildren is NULL (vxNode::mNumChildren is 3)", nullptr},
        {"child entry null",
         [](vxScene& s) {
             AddChild(Child(s), "leaf");
             vxNode* n = Child(s);
             delete n->mChildren[0];
             // A null child gives the same message as a null root, because the text names neither
             // the parent nor the position.
             n->mChildren[0] = nullptr;
         },
         "A node of the scenegraph is NULL", nullptr},
        {"node mesh list null",
         [](vxScene& s) {
             SetMeshRefs(Child(s), {});
             // The empty list leaves the node without an array, which the count of 2 then
             // contradicts.
             Child(s)->mNumMeshes = 2;
         },
         "vxNode::mMeshes is NULL (vxNode::mNumMeshes is 2)", nullptr},
        {"node mesh out of range",
         [](vxScene& s) {
             Append(s.mMeshes, s.mNumMeshes, MakeMesh(3, {{0, 1, 2}}));
             // Two meshes make 1 the highest valid number. The bracket in this message holds the
             // mesh number, 3, and not its position in the list, 2, whereas the message for a
             // repetition gives the position and adds the value.
             SetMeshRefs(Child(s), {0, 1, 3});
         },
         "vxNode::mMeshes[3] is out of range (maximum is 1)", nullptr},
        {"node mesh twice", [](vxScene& s) { SetMeshRefs(Child(s), {0, 0}); },
         "vxNode::mMeshes[1] is already referenced by this node (value: 0)", nullptr},
        {"out of range before repetition", [](vxScene& s) { SetMeshRefs(Child(s), {0, 7, 0}); },
         "vxNode::mMeshes[7] is out of range (maximum is 0)", nullptr},
        // Long lists take the sorting path.
        {"long list, repetition first",
         [](vxScene& s) {
             std::vector<unsigned int> refs;
             for (unsigned int i = 0; i < 40; ++i) {
                 // With the mesh of the base scene this makes 41 meshes, so the numbers 0 to 40
                 // are valid and the references 0 to 39 are all in range.
                 Append(s.mMeshes, s.mNumMeshes, MakeMesh(3, {{0, 1, 2}}));
                 refs.push_back(i);
             }
             // Position 30 now repeats the 5 from position 5, and position 35 repeats the 4 from
             // position 4. In sorted order the 4 comes first, yet the fault at the lower list
             // position, 30, must be reported.
             refs[30] = 5;
             refs[35] = 4;
             // This reference, at position 40, is out of range but comes after both repetitions,
             // so it must not be the one reported.
             refs.push_back(1000);
             SetMeshRefs(Child(s), refs);
         },
         "vxNode::mMeshes[30] is already referenced by this node (value: 5)", nullptr},
        {"long list, out of range first",
         [](vxScene& s) {
             std::vector<unsigned int> refs;
             for (unsigned int i = 0; i < 40; ++i) {
                 Append(s.mMeshes, s.mNumMeshes, MakeMesh(3, {{0, 1, 2}}));
                 refs.push_back(i);
             }
             // Here the order is turned round: the number 99 at position 25 exceeds the maximum of
             // 40 and comes before the repetition at position 30, so the range error wins.
             refs[25] = 99;
             refs[30] = 5;
             SetMeshRefs(Child(s), refs);
         },
         "vxNode::mMeshes[99] is out of range (maximum is 40)", nullptr},
        {"name too long", [](vxScene& s) { Child(s)->mName.length = 2000; },
         "vxString::length is too large (2000, maximum is 1024)",
         [](vxScene& s) { Child(s)->mName.length = 5; }},
        {"name without terminator",
         [](vxScene& s) {
             // All VX_MAXLEN bytes are overwritten, so the buffer holds no zero at all. The length
             // of 5 is within the limit, which lets the name pass the length check and reach the
             // search for the terminator.
             std::memset(Child(s)->mName.data, 'a', VX_MAXLEN);
             Child(s)->mName.length = 5;
         },
         "vxString::data is invalid. There is no terminal character", nullptr},
        {"name terminator elsewhere", [](vxScene& s) { Child(s)->mName.length = 3; },
         "vxString::data is invalid: the terminal zero is at a wrong offset", nullptr},
        {"cycle",
         [](vxScene& s) {
             vxNode* leaf = AddChild(Child(s), "leaf");
             // The leaf now leads back to the root. The restore step sets the leaf's child count
             // to 0, because the node destructor recurses and would follow this link round to the
             // root again.
             Append(leaf->mChildren, leaf->mNumChildren, s.mRootNode);
         },
         "A node of the scenegraph is referenced more than once (root)",
         [](vxScene& s) { Child(s)->mChildren[0]->mNumChildren = 0; }},
    });
}

// The expected texts are matched letter for letter, so a change to the wording of a message in the
// validator needs the same change here.
TEST(ValidateDS, Meshes) {
    RunCases({
        {"material index", [](vxScene& s) { Mesh(s)->mMaterialIndex = 1; },
         "vxMesh::mMaterialIndex is invalid (value: 1 maximum: 0)", nullptr},
        {"face without indices",
         [](vxScene& s) { Mesh(s)->mFaces[0].mNumIndices = 0; },
         "vxMesh::mFaces[0].mNumIndices is 0", nullptr},
        {"point not announced",
         [](vxScene& s) {
             SetFaces(Mesh(s), {{0}, {1, 2}});
             // SetFaces has just set both the point and the line flag, so the wrong value must be
             // written afterwards. Face 0 is the point, and its flag is now missing.
             Mesh(s)->mPrimitiveTypes = vxPrimitiveType_LINE;
         },
         "vxMesh::mFaces[0] is a POINT but vxMesh::mPrimtiveTypes does not report the POINT flag", nullptr},
        {"line not announced",
         [](vxScene& s) {
             SetFaces(Mesh(s), {{0}, {1, 2}});
             // The reverse of the case above: face 0 passes with the point flag, and the check has
             // to go on to face 1 to find the missing line flag.
             Mesh(s)->mPrimitiveTypes = vxPrimitiveType_POINT;
         },
         "vxMesh::mFaces[1] is a LINE but vxMesh::mPrimtiveTypes does not report the LINE flag", nullptr},
        {"triangle not announced", [](vxScene& s) { Mesh(s)->mPrimitiveTypes = vxPrimitiveType_POINT; },
         "vxMesh::mFaces[0] is a TRIANGLE but vxMesh::mPrimtiveTypes does not report the TRIANGLE flag", nullptr},
        {"polygon not announced",
         [](vxScene& s) {
             // A four-sided face needs a fourth vertex, so the mesh is replaced as a whole.
             // Changing only the faces would put index 3 out of range.
             vxMesh* m = MakeMesh(4, {{0, 1, 2, 3}});
             m->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
             delete s.mMeshes[0];
             s.mMeshes[0] = m;
         },
         "vxMesh::mFaces[0] is a POLYGON but vxMesh::mPrimtiveTypes does not report the POLYGON flag", nullptr},
        {"face index list null",
         [](vxScene& s) {
             delete[] Mesh(s)->mFaces[0].mIndices;
             Mesh(s)->mFaces[0].mIndices = nullptr;
             // With no primitive types set, the flags are not compared with the faces, as the "no
             // primitive types" case in AcceptedEdgeCases shows. The null index list has to be
             // found all the same.
             Mesh(s)->mPrimitiveTypes = 0;
         },
         "vxMesh::mFaces[0].mIndices is NULL", nullptr},
        {"no vertices", [](vxScene& s) { Mesh(s)->mNumVertices = 0; }, "The mesh contains no vertices", nullptr},
        {"vertex array null",
         [](vxScene& s) {
             delete[] Mesh(s)->mVertices;
             // The count is still 3, but a missing array gives the same message as a count of 0.
             Mesh(s)->mVertices = nullptr;
         },
         "The mesh contains no vertices", nullptr},
        {"too many vertices", [](vxScene& s) { Mesh(s)->mNumVertices = 0x80000000u; },
         "Mesh has too many vertices: 2147483648, but the limit is 2147483647", nullptr},
        // The face count is checked before any face is read.
        {"too many faces", [](vxScene& s) { Mesh(s)->mNumFaces = 0x80000000u; },
         "Mesh has too many faces: 2147483648, but the limit is 2147483647", nullptr},
        {"tangents alone",
         [](vxScene& s) { Mesh(s)->mTangents = new vxVector3D[3]; },
         "If there are tangents, bitangent vectors must be present as well", nullptr},
        {"bitangents alone",
         [](vxScene& s) { Mesh(s)->mBitangents = new vxVector3D[3]; },
         "If there are tangents, bitangent vectors must be present as well", nullptr},
        {"no faces", [](vxScene& s) { Mesh(s)->mNumFaces = 0; }, "Mesh contains no faces", nullptr},
        {"face array null",
         [](vxScene& s) {
             delete[] Mesh(s)->mFaces;
             Mesh(s)->mFaces = nullptr;
         },
         "Mesh contains no faces", nullptr},
        {"face index out of range", [](vxScene& s) { Mesh(s)->mFaces[0].mIndices[2] = 3; },
         "vxMesh::mFaces[0]::mIndices[2] is out of range", nullptr},
        {"face too large",
         [](vxScene& s) {
             // 0x8000 is 32768, one more than the limit of 32767. The mesh gets just as many
             // vertices and each index is used once, so neither the range check nor the check for
             // shared vertices has anything to report.
             std::vector<unsigned int> big(0x8000);
             for (unsigned int i = 0; i < big.size(); ++i) big[i] = i;
             vxMesh* m = MakeMesh(0x8000, {big});
             delete s.mMeshes[0];
             s.mMeshes[0] = m;
         },
         "Face 0 has too many indices: 32768, but the limit is 32767", nullptr},
        {"shared vertex in a verbose scene", [](vxScene& s) { SetFaces(Mesh(s), {{0, 1}, {2, 1}}); },
         "vxMesh::mVertices[1] is referenced twice - second time by vxMesh::mFaces[1]::mIndices[1]", nullptr},
        {"uv set after a gap", [](vxScene& s) { Mesh(s)->mTextureCoords[2] = new vxVector3D[3]; },
         "Texture coordinate channel 2 exists although the previous channel was NULL.", nullptr},
        {"colour set after a gap", [](vxScene& s) { Mesh(s)->mColors[1] = new vxColor4D[3]; },
         "Vertex color channel 1 is exists although the previous channel was NULL.", nullptr},
        {"bone array null", [](vxScene& s) { Mesh(s)->mNumBones = 2; },
         "vxMesh::mBones is NULL (vxMesh::mNumBones is 2)", nullptr},
        {"bone entry null",
         [](vxScene& s) {
             AddBone(Mesh(s), "a", {{0, 1.f}});
             // The null goes in at index 1, after a valid bone, so the loop over the bones must
             // get past the first entry to find it.
             Append(Mesh(s)->mBones, Mesh(s)->mNumBones, static_cast<vxBone*>(nullptr));
         },
         "vxMesh::mBones[1] is NULL (vxMesh::mNumBones is 2)", nullptr},
        {"too many weights",
         [](vxScene& s) { AddBone(Mesh(s), "a", {{0, 1.f}})->mNumWeights = 0x80000000u; },
         "Bone 0 has too many weights: 2147483648, but the limit is 2147483647", nullptr},
        {"bone without weights", [](vxScene& s) { AddBone(Mesh(s), "a", {}); }, "vxBone::mNumWeights is zero",
         nullptr},
        {"weight array null",
         [](vxScene& s) {
             vxBone* b = AddBone(Mesh(s), "a", {});
             // AddBone allocates an array even for an empty list, so it has to be freed and
             // cleared before the count of 2 can stand against a null pointer.
             delete[] b->mWeights;
             b->mWeights = nullptr;
             b->mNumWeights = 2;
         },
         "vxBone::mWeights is NULL (vxBone::mNumWeights is 2)", nullptr},
        {"weight past the vertices", [](vxScene& s) { AddBone(Mesh(s), "a", {{0, 0.5f}, {3, 0.5f}}); },
         "vxBone::mWeights[1].mVertexId is out of range", nullptr},
        {"bad bone name", [](vxScene& s) { AddBone(Mesh(s), "a", {{0, 1.f}})->mName.length = 5000; },
         "vxString::length is too large (5000, maximum is 1024)", nullptr},
        // The null bone between them is reported only after the name clash.
        {"bones of one name",
         [](vxScene& s) {
             AddBone(Mesh(s), "a", {{0, 1.f}});
             Append(Mesh(s)->mBones, Mesh(s)->mNumBones, static_cast<vxBone*>(nullptr));
             // The two bones weight different vertices, 0 and 1, so each sum stays at 1.0 and the
             // shared name and the null entry are the only faults.
             AddBone(Mesh(s), "a", {{1, 1.f}});
         },
         "vxMesh::mBones[0] has the same name as vxMesh::mBones[2]", nullptr},
        {"bone array without bones", [](vxScene& s) { Mesh(s)->mBones = new vxBone*[1](); },
         "vxMesh::mBones is non-null although there are no bones", nullptr},
    });
}

// A mesh with two faults reports the one of the earlier check: material index,
// name, faces, vertex and face counts, face indices, channel sets, bones.
TEST(ValidateDS, MeshFaultsReportedInCheckOrder) {
    // Each entry plants two faults and expects the message of the first check. If the checks
    // change places, the other message appears and the entry fails.
    RunCases({
        {"material index before name",
         [](vxScene& s) {
             Mesh(s)->mMaterialIndex = 1;
             Mesh(s)->mName.length = 5000;
         },
         "vxMesh::mMaterialIndex is invalid (value: 1 maximum: 0)", nullptr},
        {"name before faces",
         [](vxScene& s) {
             Mesh(s)->mName.length = 5000;
             Mesh(s)->mFaces[0].mNumIndices = 0;
         },
         "vxString::length is too large (5000, maximum is 1024)", nullptr},
        {"faces before vertex count",
         [](vxScene& s) {
             delete[] Mesh(s)->mFaces[0].mIndices;
             Mesh(s)->mFaces[0].mIndices = nullptr;
             Mesh(s)->mPrimitiveTypes = 0;
             // A vertex count of 0 is an error of its own, so this shows that the faces are looked
             // at before the vertices are counted.
             Mesh(s)->mNumVertices = 0;
         },
         "vxMesh::mFaces[0].mIndices is NULL", nullptr},
        {"tangents before face indices",
         [](vxScene& s) {
             Mesh(s)->mTangents = new vxVector3D[3];
             Mesh(s)->mFaces[0].mIndices[2] = 3;
         },
         "If there are tangents, bitangent vectors must be present as well", nullptr},
        {"face count before channel sets",
         [](vxScene& s) {
             Mesh(s)->mNumFaces = 0;
             Mesh(s)->mTextureCoords[2] = new vxVector3D[3];
         },
         "Mesh contains no faces", nullptr},
        {"face indices before channel sets",
         [](vxScene& s) {
             // Vertex 1 is used by both faces, which is an error in a verbose scene. The UV set 2
             // added below, with set 1 missing, must stay unreported.
             SetFaces(Mesh(s), {{0, 1}, {2, 1}});
             Mesh(s)->mTextureCoords[2] = new vxVector3D[3];
         },
         "vxMesh::mVertices[1] is referenced twice - second time by vxMesh::mFaces[1]::mIndices[1]", nullptr},
        {"uv sets before colour sets",
         [](vxScene& s) {
             Mesh(s)->mTextureCoords[2] = new vxVector3D[3];
             Mesh(s)->mColors[1] = new vxColor4D[3];
         },
         "Texture coordinate channel 2 exists although the previous channel was NULL.", nullptr},
        {"channel sets before bones",
         [](vxScene& s) {
             Mesh(s)->mColors[1] = new vxColor4D[3];
             // A count of 2 without an array would be reported as a null bone array if the bones
             // were checked before the colour sets.
             Mesh(s)->mNumBones = 2;
         },
         "Vertex color channel 1 is exists although the previous channel was NULL.", nullptr},
    });
}

TEST(ValidateDS, AnimationsCamerasLightsTextures) {
    // Call this only after AddAnimation, since it reads the first channel of the first animation.
    // The cases capture it by reference, which works because RunCases finishes inside this test.
    auto channel = [](vxScene& s) { return s.mAnimations[0]->mChannels[0]; };
    RunCases({
        {"animation without channels",
         [](vxScene& s) {
             vxAnimation* a = AddAnimation(s);
             delete a->mChannels[0];
             delete[] a->mChannels;
             a->mChannels = nullptr;
             // The count is cleared together with the array, so this is a zero count. The next
             // case leaves the count at 1 and gets the message about the null array instead.
             a->mNumChannels = 0;
         },
         "vxAnimation::mNumChannels is 0. At least one node animation channel must be there.", nullptr},
        {"channel array null",
         [](vxScene& s) {
             vxAnimation* a = AddAnimation(s);
             delete a->mChannels[0];
             delete[] a->mChannels;
             a->mChannels = nullptr;
         },
         "vxAnimation::mChannels is NULL (vxAnimation::mNumChannels is 1)", nullptr},
        {"channel entry null",
         [](vxScene& s) {
             vxAnimation* a = AddAnimation(s);
             delete a->mChannels[0];
             a->mChannels[0] = nullptr;
         },
         "vxAnimation::mChannels[0] is NULL (vxAnimation::mNumChannels is 1)", nullptr},
        {"position keys null",
         [&](vxScene& s) {
             AddAnimation(s);
             delete[] channel(s)->mPositionKeys;
             // AddAnimation has announced two position keys, and that count stays, so the message
             // reports 2 keys without an array.
             channel(s)->mPositionKeys = nullptr;
         },
         "vxNodeAnim::mPositionKeys is NULL (vxNodeAnim::mNumPositionKeys is 2)", nullptr},
        {"rotation keys null",
         [&](vxScene& s) {
             AddAnimation(s);
             // AddAnimation fills only the position keys, so the rotation array is still null and
             // a count is all that is needed to create the fault.
             channel(s)->mNumRotationKeys = 4;
         },
         "vxNodeAnim::mRotationKeys is NULL (vxNodeAnim::mNumRotationKeys is 4)", nullptr},
        {"scaling keys null",
         [&](vxScene& s) {
             AddAnimation(s);
             channel(s)->mNumScalingKeys = 1;
         },
         "vxNodeAnim::mScalingKeys is NULL (vxNodeAnim::mNumScalingKeys is 1)", nullptr},
        {"key after the end",
         [&](vxScene& s) {
             AddAnimation(s);
             // A key may lie slightly past the duration of 10: 10.0005 is accepted in
             // AcceptedEdgeCases, while 10.002 is an error. The tolerance lies between 0.0005 and
             // 0.002.
             channel(s)->mPositionKeys[1].mTime = 10.002;
         },
         "vxNodeAnim::mPositionKeys[1].mTime (10.00200) is larger than vxAnimation::mDuration (which is 10.00000)",
         nullptr},
        {"rotation key after the end",
         [&](vxScene& s) {
             AddAnimation(s);
             channel(s)->mNumRotationKeys = 1;
             channel(s)->mRotationKeys = new vxQuatKey[1];
             // The channel still has its valid position keys, so the error shows that the rotation
             // keys are compared with the duration as well.
             channel(s)->mRotationKeys[0].mTime = 11.0;
         },
         "vxNodeAnim::mRotationKeys[0].mTime (11.00000) is larger than vxAnimation::mDuration (which is 10.00000)",
         nullptr},
        {"empty channel",
         [&](vxScene& s) {
             AddAnimation(s);
             channel(s)->mNumPositionKeys = 0;
         },
         "Empty node animation channel", nullptr},
        {"channel with an empty scaling array",
         [&](vxScene& s) {
             AddAnimation(s);
             channel(s)->mNumPositionKeys = 0;
             // All three key counts are 0, as in the case above. Only the scaling array that
             // exists without keys differs, and it leads to another message.
             channel(s)->mScalingKeys = new vxVectorKey[1];
         },
         "A node animation channel must have at least one subtrack", nullptr},
        {"camera planes", [](vxScene& s) { AddCamera(s, "eye")->mClipPlaneNear = 1000.f; },
         "vxCamera::mClipPlaneFar must be >= vxCamera::mClipPlaneNear", nullptr},
        {"camera without node", [](vxScene& s) { AddCamera(s, "eye", false); },
         "vxScene::mCameras[0] has no corresponding node in the scene graph (eye)", nullptr},
        {"cameras of one name",
         [](vxScene& s) {
             AddCamera(s, "eye");
             // The second camera brings no node of its own, so "eye" still matches exactly one
             // node and the equal names are the only fault.
             AddCamera(s, "eye", false);
         },
         "vxScene::mCameras[0] has the same name as vxScene::mCameras[1]", nullptr},
        {"lights of one name",
         [](vxScene& s) {
             AddLight(s, "lamp");
             AddLight(s, "lamp", false);
         },
         "vxScene::mLights[0] has the same name as vxScene::mLights[1]", nullptr},
        // The clash is found right after light 0, before light 1's own error.
        {"name clash before a later error",
         [](vxScene& s) {
             AddLight(s, "lamp");
             AddLight(s, "bulb")->mAngleInnerCone = 100.f;
             AddLight(s, "lamp", false);
         },
         "vxScene::mLights[0] has the same name as vxScene::mLights[2]", nullptr},
        {"light without node", [](vxScene& s) { AddLight(s, "lamp", false); },
         "vxScene::mLights[0] has no corresponding node in the scene graph (lamp)", nullptr},
        {"light with two nodes",
         [](vxScene& s) {
             AddLight(s, "lamp");
             // The second node sits one level deeper, below "child", so the search for the name
             // has to cover the whole tree and not only the children of the root.
             AddChild(Child(s), "lamp");
         },
         "vxScene::mLights[0]: there are more than one nodes with lamp as name", nullptr},
        {"light name beyond its buffer",
         [](vxScene& s) {
             vxLight* l = AddLight(s, "lamp");
             std::memset(l->mName.data, 'x', VX_MAXLEN);
             // The length points far beyond the buffer, and the buffer has no terminator. The
             // expected message holds exactly VX_MAXLEN letters, so the name must be cut at the
             // size of the buffer. The node called "lamp" no longer matches it.
             l->mName.length = 100000;
         },
         "vxScene::mLights[0] has no corresponding node in the scene graph (" + std::string(VX_MAXLEN, 'x') + ")",
         nullptr},
        {"light cones",
         [](vxScene& s) {
             vxLight* l = AddLight(s, "lamp");
             l->mAngleInnerCone = 1.f;
             // Both angles are set, so the case does not depend on the defaults: an inner cone of
             // 1 cannot fit into an outer cone of 0.5.
             l->mAngleOuterCone = 0.5f;
         },
         "vxLight::mAngleInnerCone is larger than vxLight::mAngleOuterCone", nullptr},
        {"texture data null",
         [](vxScene& s) {
             vxTexture* t = AddTexture(s, 4, 4, "");
             delete[] t->pcData;
             t->pcData = nullptr;
         },
         "vxTexture::pcData is NULL", nullptr},
        {"raw texture without width", [](vxScene& s) { AddTexture(s, 0, 4, ""); },
         "vxTexture::mWidth is zero (vxTexture::mHeight is 4, uncompressed texture)", nullptr},
        {"compressed texture without width", [](vxScene& s) { AddTexture(s, 0, 0, "png"); },
         "vxTexture::mWidth is zero (compressed texture)", nullptr},
        {"upper-case hint", [](vxScene& s) { AddTexture(s, 16, 0, "pNg"); },
         "vxTexture::achFormatHint contains non-lowercase letters", nullptr},
        {"upper-case hint of a raw texture", [](vxScene& s) { AddTexture(s, 2, 2, "X"); },
         "vxTexture::achFormatHint contains non-lowercase letters", nullptr},
    });
}

// The raw properties carry lengths and types that do not fit their data. A string needs the size
// of a whole vxString, a number needs 4 bytes, and the texture keys have further rules on type,
// size and numbering.
TEST(ValidateDS, Materials) {
    RunCases({
        {"property null",
         [](vxScene& s) {
             delete Material(s)->mProperties[0];
             // The property count stays at 1, so the list announces an entry that is null.
             Material(s)->mProperties[0] = nullptr;
         },
         "vxMaterial::mProperties[0] is NULL (vxMaterial::mNumProperties is 1)", nullptr},
        {"property without data",
         [](vxScene& s) {
             delete[] Material(s)->mProperties[0]->mData;
             Material(s)->mProperties[0]->mData = nullptr;
         },
         "vxMaterial::mProperties[0].mDataLength or vxMaterial::mProperties[0].mData is 0", nullptr},
        {"property of length 0", [](vxScene& s) { Material(s)->mProperties[0]->mDataLength = 0; },
         "vxMaterial::mProperties[0].mDataLength or vxMaterial::mProperties[0].mData is 0",
         [](vxScene& s) { Material(s)->mProperties[0]->mDataLength = 12; }},
        {"string shorter than its length",
         [](vxScene& s) { AddRaw(Material(s), "?mat.name", 0, 0, vxPropertyTypeInfo_String, Bytes(10, std::string("abc\0", 4))); },
         "vxMaterial::mProperties[1].mDataLength is too small to contain a string (8, needed: " +
             std::to_string(sizeof(vxString)) + ")",
         nullptr},
        {"string of four bytes",
         [](vxScene& s) { AddRaw(Material(s), "?mat.name", 0, 0, vxPropertyTypeInfo_String, Bytes(0, "")); },
         "vxMaterial::mProperties[1].mDataLength is too small to contain a string (4, needed: " +
             std::to_string(sizeof(vxString)) + ")",
         nullptr},
        {"string length near the 32-bit limit",
         [](vxScene& s) {
             // The data is 7 bytes long: the 4-byte length and 3 bytes of text. Adding 4 and 1 to
             // 0xFFFFFFFE in 32 bits would wrap round to 3 and seem to fit into 7, so the size has
             // to be judged without such a sum.
             AddRaw(Material(s), "?mat.name", 0, 0, vxPropertyTypeInfo_String, Bytes(0xFFFFFFFEu, std::string("ab\0", 3)));
         },
         "vxMaterial::mProperties[1].mDataLength is too small to contain a string (7, needed: " +
             std::to_string(sizeof(vxString)) + ")",
         nullptr},
        {"string without terminator",
         [](vxScene& s) { AddRaw(Material(s), "?mat.name", 0, 0, vxPropertyTypeInfo_String, Bytes(3, "abcd")); },
         "Missing null-terminator in string material property", nullptr},
        {"short float",
         [](vxScene& s) { AddRaw(Material(s), "$mat.opacity", 0, 0, vxPropertyTypeInfo_Float, "ab"); },
         "vxMaterial::mProperties[1].mDataLength is too small to contain a float (2, needed: 4)", nullptr},
        {"short integer",
         [](vxScene& s) { AddRaw(Material(s), "$mat.shadingm", 0, 0, vxPropertyTypeInfo_Integer, "abc"); },
         "vxMaterial::mProperties[1].mDataLength is too small to contain an integer (3, needed: 4)", nullptr},
        {"texture path not a string",
         [](vxScene& s) { AddFloat(Material(s), _VX_MATKEY_TEXTURE_BASE, vxTextureType_Specular, 0, 1.f); },
         "Material property $tex.file is expected to be a string", nullptr},
        {"texture numbers with a gap",
         [](vxScene& s) {
             AddTextureFile(Material(s), vxTextureType_Diffuse, 0);
             // Two textures should have the numbers 0 and 1. Number 2 is not below the count of 2,
             // and this is how the gap is noticed.
             AddTextureFile(Material(s), vxTextureType_Diffuse, 2);
         },
         "Diffuse #2 is set, but there are only 2 Diffuse textures", nullptr},
        {"texture property past the textures",
         [](vxScene& s) {
             AddTextureFile(Material(s), vxTextureType_Normals, 0);
             // The only normals texture has index 0, so a blend factor for index 1 belongs to no
             // texture.
             AddFloat(Material(s), _VX_MATKEY_TEXBLEND_BASE, vxTextureType_Normals, 1, 1.f);
         },
         "Found texture property with index 1, although there are only 1 textures of type Normals", nullptr},
        {"mapping not an integer",
         [](vxScene& s) {
             AddTextureFile(Material(s), vxTextureType_Diffuse, 0);
             // A float has the same 4 bytes as an integer, so the size in the message is right and
             // the type alone is at fault.
             AddFloat(Material(s), _VX_MATKEY_MAPPING_BASE, vxTextureType_Diffuse, 0, 1.f);
         },
         "Material property $tex.mapping0 is expected to be an integer (size is 4)", nullptr},
        {"uv transform too short",
         [](vxScene& s) {
             AddTextureFile(Material(s), vxTextureType_Diffuse, 0);
             // One float is 4 bytes, while five floats need 20.
             AddFloat(Material(s), _VX_MATKEY_UVTRANSFORM_BASE, vxTextureType_Diffuse, 0, 1.f);
         },
         "Material property $tex.uvtrafo0 is expected to be 5 floats large (size is 4)", nullptr},
        {"uv source not an integer",
         [](vxScene& s) {
             AddTextureFile(Material(s), vxTextureType_Lightmap, 0);
             AddFloat(Material(s), _VX_MATKEY_UVWSRC_BASE, vxTextureType_Lightmap, 0, 1.f);
         },
         "Material property $tex.uvwsrc0 is expected to be an integer (size is 4)", nullptr},
        // A short integer is caught by the property checks before the texture checks.
        {"uv source too short",
         [](vxScene& s) {
             AddTextureFile(Material(s), vxTextureType_Lightmap, 0);
             // The colour is property 0 and the texture path is property 1, so this one is
             // reported as index 2.
             AddRaw(Material(s), _VX_MATKEY_UVWSRC_BASE, vxTextureType_Lightmap, 0, vxPropertyTypeInfo_Integer, "ab");
         },
         "vxMaterial::mProperties[2].mDataLength is too small to contain an integer (2, needed: 4)", nullptr},
    });
}

TEST(ValidateDS, NullPropertyArrayIsCaught) {
    // Kept apart: the material cannot be destroyed in this state.
    std::unique_ptr<vxScene> s = BaseScene();
    vxMaterial* mat = Material(*s);
    // The array and its count are kept so that the material can have them back. While they are
    // swapped out, the local pointer is the only way to reach the array.
    vxMaterialProperty** keep = mat->mProperties;
    const unsigned int count = mat->mNumProperties;
    mat->mProperties = nullptr;
    // The base material has one property, so the 2 in the message can only come from this line.
    mat->mNumProperties = 2;
    EXPECT_EQ("Validation failed: vxMaterial::mProperties is NULL (vxMaterial::mNumProperties is 2)",
              ValidationError(s.get()));
    // Both values must be put back before the test ends, because the scene is destroyed then
    // together with its material. That is also why the check above uses EXPECT_EQ, which does not
    // leave the function.
    mat->mProperties = keep;
    mat->mNumProperties = count;
}

// A warning must not stop the validation: each scene has to pass with an empty error text and log
// the expected line exactly once. No entry needs a restore step, since the changed scenes can be
// destroyed as they are.
TEST(ValidateDS, Warnings) {
    struct WarnCase {
        const char* what;
        std::function<void(vxScene&)> mutate;
        std::string expected;  // without the "Validation warning: " prefix
    };
    const WarnCase cases[] = {
        {"unused vertex",
         [](vxScene& s) {
             // Vertex 3 is used by no face. Unlike an index that is out of range, this is only
             // worth a warning.
             vxMesh* m = MakeMesh(4, {{0, 1, 2}});
             delete s.mMeshes[0];
             s.mMeshes[0] = m;
         },
         "There are unreferenced vertices"},
        {"zero weight", [](vxScene& s) { AddBone(Mesh(s), "a", {{0, 0.f}, {1, 1.f}, {2, 1.f}}); },
         "vxBone::mWeights[0].mWeight has an invalid value"},
        {"weight above one", [](vxScene& s) { AddBone(Mesh(s), "a", {{0, 1.5f}}); },
         "vxBone::mWeights[0].mWeight has an invalid value"},
        {"light weight sum",
         [](vxScene& s) {
             AddBone(Mesh(s), "a", {{0, 0.5f}, {1, 1.f}});
             // Vertex 0 gets 0.5 + 0.44 = 0.94 from the two bones, while vertex 1 gets 1.0 and
             // stays quiet. A sum of 0.95 is still accepted in AcceptedEdgeCases, so this value is
             // just outside the band.
             AddBone(Mesh(s), "b", {{0, 0.44f}});
         },
         "vxMesh::mVertices[0]: bone weight sum != 1.0 (sum is 0.940000)"},
        {"heavy weight sum",
         [](vxScene& s) {
             AddBone(Mesh(s), "a", {{2, 0.5f}});
             // The sum is 0.5 + 0.625 = 1.125. Both weights are exact in binary, so the printed
             // value carries no rounding error.
             AddBone(Mesh(s), "b", {{2, 0.625f}});
         },
         "vxMesh::mVertices[2]: bone weight sum != 1.0 (sum is 1.125000)"},
        {"keys out of order",
         [](vxScene& s) { AddAnimation(s)->mChannels[0]->mPositionKeys[1].mTime = 0.0; },
         "vxNodeAnim::mPositionKeys[1].mTime (0.00000) is smaller than vxAnimation::mPositionKeys[0] (which is "
         "0.00000)"},
        {"no field of view", [](vxScene& s) { AddCamera(s, "eye")->mHorizontalFOV = 0.f; },
         "0.000000 is not a valid value for vxCamera::mHorizontalFOV"},
        {"field of view of half a turn", [](vxScene& s) { AddCamera(s, "eye")->mHorizontalFOV = 3.1415927f; },
         "3.141593 is not a valid value for vxCamera::mHorizontalFOV"},
        {"undefined light", [](vxScene& s) { AddLight(s, "lamp")->mType = vxLightSource_UNDEFINED; },
         "vxLight::mType is vxLightSource_UNDEFINED"},
        {"no attenuation", [](vxScene& s) { AddLight(s, "lamp")->mAttenuationLinear = 0.f; },
         "vxLight::mAttenuationXXX - all are zero"},
        {"black light", [](vxScene& s) { AddLight(s, "lamp")->mColorDiffuse = vxColor3D(0.009f, -0.009f, 0.f); },
         "vxLight::mColorXXX - all are black and won't have any influence"},
        {"unterminated hint", [](vxScene& s) { AddTexture(s, 16, 0, "abcd"); },
         "vxTexture::achFormatHint must be zero-terminated"},
        {"hint with a dot", [](vxScene& s) { AddTexture(s, 16, 0, ".pn"); },
         "vxTexture::achFormatHint should contain a file extension without a leading dot (format hint: .pn)."},
        {"specular without shininess",
         [](vxScene& s) { AddInt(Material(s), "$mat.shadingm", 0, 0, vxShadingMode_Blinn); },
         "A specular shading model is specified but there is no VX_MATKEY_SHININESS key"},
        {"specular of strength 0",
         [](vxScene& s) {
             AddInt(Material(s), "$mat.shadingm", 0, 0, vxShadingMode_Metal);
             // The shininess key is there so that the warning about a missing key does not apply.
             // What remains is the strength of 0 set on the next line.
             AddFloat(Material(s), "$mat.shininess", 0, 0, 10.f);
             AddFloat(Material(s), "$mat.shinpercent", 0, 0, 0.f);
         },
         "A specular shading model is specified but the value of the VX_MATKEY_SHININESS_STRENGTH key is 0.0"},
        {"opacity 0", [](vxScene& s) { AddFloat(Material(s), "$mat.opacity", 0, 0, 0.f); },
         "Invalid opacity value (must be 0 < opacity < 1.0)"},
        {"opacity above 1", [](vxScene& s) { AddFloat(Material(s), "$mat.opacity", 0, 0, 1.02f); },
         "Invalid opacity value (must be 0 < opacity < 1.0)"},
        {"uv source past the sets",
         [](vxScene& s) {
             AddTextureFile(Material(s), vxTextureType_Diffuse, 0);
             // The index counts from 0, so 1 asks for a second UV set, while the mesh has only the
             // first.
             AddInt(Material(s), _VX_MATKEY_UVWSRC_BASE, vxTextureType_Diffuse, 0, 1);
         },
         "Invalid UV index: 1 (key $tex.uvwsrc). Mesh 0 has only 1 UV channels"},
        {"uv-mapped texture without uvs",
         [](vxScene& s) {
             delete[] Mesh(s)->mTextureCoords[0];
             Mesh(s)->mTextureCoords[0] = nullptr;
             // No mapping property is set, and such a texture counts as UV-mapped. With the UV set
             // of the mesh removed, it has no coordinates to use.
             AddTextureFile(Material(s), vxTextureType_Emissive, 0);
         },
         "UV-mapped texture, but there are no UV coords"},
    };
    for (const WarnCase& c : cases) {
        // A new logger for each entry keeps the count below from including lines of the entries
        // before it.
        ScopedTestLogger log;
        std::unique_ptr<vxScene> s = BaseScene();
        c.mutate(*s);
        EXPECT_EQ("", ValidationError(s.get())) << c.what;
        EXPECT_EQ(1u, log.record().count("Validation warning: " + c.expected)) << c.what;
    }
}

// Scenes close to a limit or under a special flag that must pass without an error or a warning.
// Together with the error and warning tables they fix both sides of several limits.
TEST(ValidateDS, AcceptedEdgeCases) {
    const struct {
        const char* what;
        std::function<void(vxScene&)> mutate;
    } cases[] = {
        {"incomplete scene without meshes",
         [](vxScene& s) {
             s.mFlags = VX_SCENE_FLAGS_INCOMPLETE;
             delete s.mMeshes[0];
             delete[] s.mMeshes;
             s.mMeshes = nullptr;
             s.mNumMeshes = 0;
             SetMeshRefs(Child(s), {});
         }},
        {"incomplete scene, mesh without vertex and face arrays",
         [](vxScene& s) {
             // The vertex and face counts stay at 3 and 1 although both arrays are gone. In a
             // complete scene each missing array would be an error.
             s.mFlags = VX_SCENE_FLAGS_INCOMPLETE;
             delete[] Mesh(s)->mVertices;
             Mesh(s)->mVertices = nullptr;
             delete[] Mesh(s)->mFaces;
             Mesh(s)->mFaces = nullptr;
         }},
        {"joined vertices",
         [](vxScene& s) {
             s.mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
             // The two faces share all three vertices. Without the flag set above, this would be
             // reported as a vertex referenced twice.
             SetFaces(Mesh(s), {{0, 1, 2}, {2, 1, 0}});
         }},
        {"no primitive types", [](vxScene& s) { Mesh(s)->mPrimitiveTypes = 0; }},
        {"one mesh in two nodes", [](vxScene& s) { SetMeshRefs(AddChild(s.mRootNode, "other"), {0}); }},
        {"weight sums inside the band",
         [](vxScene& s) {
             // With the bone below, vertex 0 sums to 0.95 and vertex 1 to 0.52 + 0.52 = 1.04. Both
             // lie inside the accepted band around 1.0, while 0.94 and 1.125 draw warnings.
             AddBone(Mesh(s), "a", {{0, 0.95f}, {1, 0.52f}});
             AddBone(Mesh(s), "b", {{1, 0.52f}});
         }},
        {"key just after the end", [](vxScene& s) { AddAnimation(s)->mChannels[0]->mPositionKeys[1].mTime = 10.0005; }},
        {"no duration",
         [](vxScene& s) {
             vxAnimation* a = AddAnimation(s);
             // A duration of 0 switches off the comparison with key times, so the key moved to 500
             // on the next line is accepted.
             a->mDuration = 0.0;
             a->mChannels[0]->mPositionKeys[1].mTime = 500.0;
         }},
        {"sphere-mapped texture without uvs",
         [](vxScene& s) {
             delete[] Mesh(s)->mTextureCoords[0];
             Mesh(s)->mTextureCoords[0] = nullptr;
             AddTextureFile(Material(s), vxTextureType_Diffuse, 0);
             // A sphere mapping needs no UV coordinates. Without this property the texture would
             // count as UV-mapped and draw the warning about missing coordinates.
             AddInt(Material(s), _VX_MATKEY_MAPPING_BASE, vxTextureType_Diffuse, 0, vxTextureMapping_Sphere);
         }},
        {"mesh with no materials in the scene",
         [](vxScene& s) {
             delete s.mMaterials[0];
             delete[] s.mMaterials;
             s.mMaterials = nullptr;
             s.mNumMaterials = 0;
             // The index is compared only when the scene has materials. With one material, as in
             // the Meshes test, an index of 1 is already an error.
             Mesh(s)->mMaterialIndex = 12;
         }},
    };
    for (const auto& c : cases) {
        ScopedTestLogger log;
        std::unique_ptr<vxScene> s = BaseScene();
        c.mutate(*s);
        EXPECT_EQ("", ValidationError(s.get())) << c.what;
        EXPECT_EQ(0u, log.record().count("Validation warning")) << c.what;
    }
}

// A chain of 100000 nodes would be likely to exhaust the stack if the validator or the name search
// called itself for each level. The light name and the mesh reference are placed at the very
// bottom, so both walks must get there.
TEST(ValidateDS, DeepTreeNeedsNoCallDepth) {
    std::unique_ptr<vxScene> s = BaseScene();
    std::vector<vxNode*> chain;
    vxNode* n = Child(*s);
    for (unsigned int i = 0; i < 100000; ++i) {
        // Each new node becomes the parent of the next. The names n0, n1 and so on are all
        // different, so none of them matches the light.
        n = AddChild(n, ("n" + std::to_string(i)).c_str());
        chain.push_back(n);
    }
    AddLight(*s, "lamp", false);
    // The deepest node takes the name of the light, which was added without a node. The validation
    // passes only if the search finds this one match.
    n->mName.Set("lamp");
    EXPECT_EQ("", ValidationError(s.get()));
    EXPECT_EQ(1u, HasNameMatch(n->mName, s->mRootNode));

    // The scene has a single mesh, so 1 is out of range. The fault sits in the last node, which
    // shows that the mesh lists are checked down to the bottom as well.
    SetMeshRefs(n, {1});
    EXPECT_EQ("Validation failed: vxNode::mMeshes[1] is out of range (maximum is 0)", ValidationError(s.get()));

    // The node destructor recurses: take the chain apart from the bottom.
    for (size_t i = chain.size(); i-- > 0;) {
        // The parent must be read before the node is deleted. For the first node of the chain it
        // is the "child" node of the base scene.
        vxNode* parent = chain[i]->mParent;
        // Its own child went in the pass before, so the destructor finds nothing below and does
        // not recurse.
        delete chain[i];
        delete[] parent->mChildren;
        parent->mChildren = nullptr;
        // The parent becomes a proper leaf, with no array and a count of 0. It can then be deleted
        // in the next pass or, at the top of the chain, together with the scene.
        parent->mNumChildren = 0;
    }
}

// The root itself is counted along with the nodes below it, so "a" gives 2. The name "ab" does not
// count as a match for "a", which rules out comparing only the beginning. A null root gives 0.
TEST(ValidateDS, HasNameMatchCountsEqualNames) {
    vxNode root(std::string("a"));
    AddChild(AddChild(&root, "b"), "a");
    AddChild(&root, "ab");
    EXPECT_EQ(2u, HasNameMatch(vxString(std::string("a")), &root));
    EXPECT_EQ(1u, HasNameMatch(vxString(std::string("ab")), &root));
    EXPECT_EQ(0u, HasNameMatch(vxString(std::string("c")), &root));
    EXPECT_EQ(0u, HasNameMatch(vxString(std::string("a")), nullptr));
}

// Here the step runs through ExecuteOnScene instead of being called directly. The error does not
// reach the test as an exception: the importer ends up without a scene and holds the message as
// its error string.
TEST(ValidateDS, FailureThroughTheStepFrameDeletesTheScene) {
    Importer importer;
    std::unique_ptr<vxScene> s = BaseScene();
    Mesh(*s)->mMaterialIndex = 4;
    // The release hands the scene to the importer. If the unique_ptr kept it, the scene would be
    // deleted a second time at the end of the test.
    importer.Pimpl()->mScene = s.release();
    ValidateDSProcess step;
    step.ExecuteOnScene(&importer);
    EXPECT_EQ(nullptr, importer.GetScene());
    EXPECT_STREQ("Validation failed: vxMesh::mMaterialIndex is invalid (value: 4 maximum: 0)",
                 importer.GetErrorString());
}

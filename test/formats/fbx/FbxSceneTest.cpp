/*
 * Builds small FBX documents as lists of nodes, writes them as text or binary, imports them and
 * checks the resulting scene value by value. A spec holds objects with ids and connections between
 * those ids, where id 0 is the scene root; the encoded file goes to Import, which gives either a
 * scene or an error text. The parameterised tests run once for each encoding, while the others
 * choose theirs. Checks that later lines depend on are asserts, so a missing scene or node ends a
 * test before its pointer is read. Tests that expect a warning create the logger before they
 * import.
 */
#include "FbxTestImport.h"

#include "formats/fbx/FBXImporter.h"

#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/LargePolygons.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/metadata.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace FbxTest;
using Vorlix::FBXImporter;
using VorlixTest::MemoryImport;

VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

// Finds the first value stored under a key by comparing the key texts in order. Null stands both
// for a node without metadata and for a key it lacks, so a test that needs the entry asserts on
// the result before it reads mData. The result points into the node's own table and lasts no
// longer than that table.
const vxMetadataEntry* Meta(const vxNode* n, const std::string& key) {
    if (!n->mMetaData) return nullptr;
    for (unsigned i = 0; i < n->mMetaData->mNumProperties; ++i)
        if (key == n->mMetaData->mKeys[i].C_Str()) return &n->mMetaData->mValues[i];
    return nullptr;
}

// The parameter picks the encoding: true is binary, false is text, as the instance names at the
// end of the suite show. One spec thus has to give the same scene either way, and an expectation
// in these tests may not depend on the encoding unless it asks GetParam().
class FbxScene : public ::testing::TestWithParam<bool> {
protected:
    // Tests that build their specs as FbxScene call this instead of SceneFile(), so that the
    // parameter reaches the file. A test that needs one fixed encoding belongs to the FbxReader
    // tests, which pass the flag themselves.
    std::string File(const SceneSpec& spec) const { return SceneFile(spec, GetParam()); }
};

// One scene covers nodes, metadata, lights and cameras. The node attributes of the light and the
// camera are named L and C, unlike their models Lamp and Cam, so the name checks further down tell
// which of the two names ends up in the scene.
TEST_P(FbxScene, NodeTreeLightsAndCameras) {
    SceneSpec spec;
    spec.objects = {
        Obj("Model", 1, "A", "Null",
            {Props({Vec("Lcl Translation", "Lcl Translation", 1, 2, 3), P("UDP3DSMAX", "KString", {Value::S("note")}),
                    P("Custom", "int", {Value::I(7)})})}),
        Obj("Model", 2, "B", "Null", {Props({Vec("Lcl Rotation", "Lcl Rotation", 90, 0, 0)})}),
        Obj("Model", 3, "Lamp", "Light"),
        Obj("Model", 4, "Cam", "Camera"),
        Obj("NodeAttribute", 10, "A", "Null", {Node("TypeFlags", {Value::S("Null")})}),
        Obj("NodeAttribute", 11, "L", "Light",
            {Props({Vec("Color", "Color", 1, 0.5, 0), P("Intensity", "Number", {Value::D(2)}),
                    P("LightType", "enum", {Value::I(2)}), P("DecayType", "enum", {Value::I(2)})})}),
        Obj("NodeAttribute", 12, "C", "Camera", {Props({})}),
    };
    // A link names the lower object first and its owner second: Link(2, 1) puts B below A, Link(1,
    // 0) puts A below the root, and Link(11, 3) gives the light attribute to the model Lamp.
    spec.connections = {Link(1, 0), Link(2, 1), Link(3, 0), Link(4, 0), Link(10, 1), Link(11, 3), Link(12, 4)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ(root->mName.C_Str(), "RootNode");
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"A", "Lamp", "Cam"}));
    // The scene has nodes, a light and a camera but no mesh, and that marks it incomplete.
    // OneMeshPerMaterial checks the opposite, that the flag is off once there are meshes.
    EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    const vxNode* a = Child(root, "A");
    // The translation sits in the fourth column, so (1, 2, 3) shows up as a4 = 1, b4 = 2 and c4 =
    // 3.
    EXPECT_EQ(a->mTransformation.a4, 1.0f);
    EXPECT_EQ(a->mTransformation.c4, 3.0f);
    const vxNode* b = Child(a, "B");
    ASSERT_NE(b, nullptr);
    // (90, 0, 0) about x maps the y axis onto z.
    vxVector3D y(0, 1, 0);
    // B has no translation, so multiplying a point by its matrix shows the rotation alone: (0, 1,
    // 0) becomes (0, 0, 1). The comparison needs a tolerance because the sine and cosine of 90
    // degrees go through floating point and need not come out as exactly 1 and 0.
    y *= b->mTransformation;
    EXPECT_NEAR(y.z, 1.0f, 1e-6f);
    EXPECT_NEAR(y.y, 0.0f, 1e-6f);

    const vxMetadataEntry* user = Meta(a, "UserProperties");
    ASSERT_NE(user, nullptr);
    // mData carries no type of its own, so each cast here has to match the type the entry was
    // stored with: a string for the user text, a bool for the null mark and a 32-bit integer for
    // an "int" property.
    EXPECT_STREQ(static_cast<vxString*>(user->mData)->C_Str(), "note");
    ASSERT_NE(Meta(a, "IsNull"), nullptr);
    EXPECT_TRUE(*static_cast<bool*>(Meta(a, "IsNull")->mData));
    ASSERT_NE(Meta(a, "Custom"), nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(Meta(a, "Custom")->mData), 7);
    EXPECT_EQ(Meta(a, "Lcl Translation"), nullptr); // read by the transformation
    // The three entries are UserProperties, IsNull and Custom. The count catches a property that
    // slips in under a name which the lookups above do not ask for.
    EXPECT_EQ(a->mMetaData->mNumProperties, 3u);

    ASSERT_EQ(imp.scene->mNumLights, 1u);
    const vxLight* l = imp.scene->mLights[0];
    EXPECT_STREQ(l->mName.C_Str(), "Lamp");
    EXPECT_EQ(l->mType, vxLightSource_SPOT);
    // The colour is multiplied by the intensity: green is 0.5 x 2 = 1 and red is 1 x 2 = 2. Values
    // above 1 are kept, and the diffuse and the specular colour come from the same product.
    EXPECT_EQ(l->mColorDiffuse.g, 1.0f);
    EXPECT_EQ(l->mColorSpecular.r, 2.0f);
    // The attribute gives no angles. The outer cone is then 45 degrees, which is 0.7853982 in
    // radians, and the inner cone is 0.
    EXPECT_NEAR(l->mAngleOuterCone, 0.7853982f, 1e-6f);
    EXPECT_EQ(l->mAngleInnerCone, 0.0f);
    // Decay type 2 is the only thing the file says about attenuation, and it leads to a factor of
    // 1 in the linear as well as the quadratic term.
    EXPECT_EQ(l->mAttenuationLinear, 1.0f);
    EXPECT_EQ(l->mAttenuationQuadratic, 1.0f);
    ASSERT_EQ(imp.scene->mNumCameras, 1u);
    const vxCamera* c = imp.scene->mCameras[0];
    EXPECT_STREQ(c->mName.C_Str(), "Cam");
    // The camera's property table is empty, so these are the values used when the file states
    // none: an aspect of 1 and a field of view of one degree, 0.017453292 in radians.
    EXPECT_EQ(c->mAspect, 1.0f);
    EXPECT_NEAR(c->mHorizontalFOV, 0.017453292f, 1e-9f);

    // The same file with lights switched off: the light is gone, but the model that carried it
    // still becomes a node, so the tree does not change shape with the setting.
    const Import noLights(File(spec), {{VX_CONFIG_IMPORT_FBX_READ_LIGHTS, 0}});
    ASSERT_NE(noLights.scene, nullptr);
    EXPECT_EQ(noLights.scene->mNumLights, 0u);
    EXPECT_NE(Child(noLights.scene->mRootNode, "Lamp"), nullptr);
}

// A rotation pivot is a move to the pivot and, after the rotation, a move back. With pivots
// preserved each move becomes a node of its own above the model's node; without, they are
// multiplied into one matrix. The file has no rotation, so the two moves must cancel in both
// forms.
TEST_P(FbxScene, PivotsAsChainNodes) {
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "A", "Null", {Props({Vec("RotationPivot", "Vector3D", 0, 10, 0)})})};
    spec.connections = {Link(1, 0)};
    const Import kept(File(spec));
    ASSERT_NE(kept.scene, nullptr) << kept.error;
    const vxNode* pivot = kept.scene->mRootNode->mChildren[0];
    EXPECT_STREQ(pivot->mName.C_Str(), "A_$VorlixFbx$_RotationPivot");
    // The chain runs from the outside in: +10 on the pivot node, -10 on its inverse, then the node
    // that bears the model's plain name. Multiplied down the chain the offsets give 10 - 10 = 0.
    EXPECT_EQ(pivot->mTransformation.b4, 10.0f);
    ASSERT_EQ(pivot->mNumChildren, 1u);
    const vxNode* inverse = pivot->mChildren[0];
    EXPECT_STREQ(inverse->mName.C_Str(), "A_$VorlixFbx$_RotationPivotInverse");
    EXPECT_EQ(inverse->mTransformation.b4, -10.0f);
    ASSERT_EQ(inverse->mNumChildren, 1u);
    EXPECT_STREQ(inverse->mChildren[0]->mName.C_Str(), "A");
    // The model's metadata hangs on the last node of the chain, the one with the model's own name,
    // and code that looks for it by that name finds it there.
    EXPECT_NE(Meta(inverse->mChildren[0], "IsNull"), nullptr);

    // With the setting off there is a single node named A directly below the root, and its matrix
    // is the product of the two moves, the identity.
    const Import merged(File(spec), {{VX_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 0}});
    ASSERT_NE(merged.scene, nullptr);
    const vxNode* a = merged.scene->mRootNode->mChildren[0];
    EXPECT_STREQ(a->mName.C_Str(), "A");
    EXPECT_TRUE(a->mTransformation.IsIdentity());
}

// A chain node's name is the model's name, the infix and the component, cut
// to what a scene name holds: whole, cut in the component or in the infix.
TEST_P(FbxScene, ChainNodeNamesOfLongModelNamesAreCut) {
    // A scene name holds VX_MAXLEN bytes including the terminating zero, which leaves one less for
    // the text.
    const size_t room = VX_MAXLEN - 1;
    const std::string suffix = "_$VorlixFbx$_RotationPivot";
    // The suffix has 26 characters, so the first length fits the pivot's name exactly and cuts
    // only the "Inverse" of the node below it. The other two leave room for six and four
    // characters of the suffix, "_$Vorl" and "_$Vo", which ends the name inside the infix.
    for (size_t length : {room - suffix.size(), room - 6, room - 4}) {
        const std::string name(length, 'N');
        SceneSpec spec;
        spec.objects = {Obj("Model", 1, name, "Null", {Props({Vec("RotationPivot", "Vector3D", 0, 10, 0)})})};
        spec.connections = {Link(1, 0)};
        const Import imp(File(spec));
        ASSERT_NE(imp.scene, nullptr) << imp.error;
        const vxNode* pivot = imp.scene->mRootNode->mChildren[0];
        EXPECT_EQ(std::string(pivot->mName.C_Str()), (name + suffix).substr(0, room)) << length;
        // The stored length is checked besides the text, because C_Str() compared as a C string
        // says nothing about a length that runs past the cut. In all three cases the smaller value
        // is the room, as even the shortest name plus 26 fills it.
        EXPECT_EQ(pivot->mName.length, std::min(room, length + suffix.size()));
        ASSERT_EQ(pivot->mNumChildren, 1u);
        // The inverse node's text is cut at the same place, and since the pivot's name already
        // fills the room, parent and child carry the same name here. Names of chain nodes are
        // therefore not unique once the model's name is long.
        EXPECT_EQ(std::string(pivot->mChildren[0]->mName.C_Str()), (name + suffix + "Inverse").substr(0, room));
    }
}

// Two models share a name, two are part of cycles, and the file states a version newer than the
// reader knows. The default settings must get a finite tree out of it with a warning, while strict
// mode must refuse the file for its version.
TEST_P(FbxScene, NamesCyclesAndVersions) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.version = 7501;
    spec.objects = {Obj("Model", 1, "Cube", "Null"), Obj("Model", 2, "Cube", "Null"), Obj("Model", 3, "Loop", "Null"),
                    Obj("Model", 4, "Self", "Null")};
    // Replaces the second value of the second model, its name, with a plain string. Obj() would
    // have written it together with its class, and the test needs one name of each form that both
    // come down to Cube.
    spec.objects[1].values[1] = Value::S("Cube");
    // Loop hangs below Cube and Cube below Loop, which closes one cycle; Self is linked to itself,
    // which is another. Loop is linked below Self as well, yet it was already placed below Cube.
    spec.connections = {Link(1, 0), Link(2, 0), Link(3, 1), Link(1, 3), Link(4, 0), Link(4, 4), Link(3, 4)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    EXPECT_TRUE(logger.record().contains("trying to read it nevertheless"));
    // "Model::Cube" becomes Cube, the plain Cube after it Cube_1.
    EXPECT_EQ(ChildNames(imp.scene->mRootNode), (std::vector<std::string>{"Cube", "Cube_1", "Self"}));
    const vxNode* loop = Child(Child(imp.scene->mRootNode, "Cube"), "Loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->mNumChildren, 0u); // the cycle back to Cube ends here
    // Self stays without children: its link to itself adds nothing, and Loop appears only below
    // Cube, the parent it was placed under first.
    EXPECT_EQ(Child(imp.scene->mRootNode, "Self")->mNumChildren, 0u);

    // Strict mode turns the warning about the version into an error. There is no scene then, and
    // the message tells the user which setting to change.
    const Import strict(File(spec), {{VX_CONFIG_IMPORT_FBX_STRICT_MODE, 1}});
    EXPECT_EQ(strict.scene, nullptr);
    EXPECT_NE(strict.error.find("(turn off strict mode to try anyhow) "), std::string::npos);
}

// The polygons of one geometry are split by material, so each mesh has to gather its own corners
// from all the vertex streams. The checks follow single corners from the polygon list to the mesh,
// and then the materials and their texture.
TEST_P(FbxScene, OneMeshPerMaterial) {
    const Import imp(File(MaterialScene()));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 3u);
    EXPECT_FALSE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    const vxMesh* first = imp.scene->mMeshes[0];
    EXPECT_STREQ(first->mName.C_Str(), "Cube");
    ASSERT_EQ(first->mNumFaces, 2u); // polygons 0 and 2
    EXPECT_EQ(first->mFaces[0].mNumIndices, 3u);
    EXPECT_EQ(first->mFaces[1].mNumIndices, 4u);
    // Vertices are not shared between faces: polygon 0 takes vertices 0 to 2 and polygon 2 takes 3
    // to 6, which makes 3 + 4 = 7 in all. The last of them is index 6, and its normal is checked
    // below to show that the stream reaches the end of the mesh.
    EXPECT_EQ(first->mFaces[1].mIndices[0], 3u);
    EXPECT_EQ(first->mNumVertices, 7u);
    EXPECT_EQ(first->mPrimitiveTypes, unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON));
    ASSERT_NE(first->mNormals, nullptr);
    EXPECT_EQ(first->mNormals[6].z, 1.0f);
    ASSERT_NE(first->mTextureCoords[1], nullptr);
    EXPECT_EQ(first->mNumUVComponents[0], 2u);
    EXPECT_EQ(first->mTextureCoords[0][2].y, 1.0f); // third corner is control point 2
    EXPECT_EQ(first->mTextureCoords[1][0].y, 0.25f);
    // Polygon 2 (1, 2, 3, 0) is the second face: corner 0 is control point 1.
    EXPECT_EQ(first->mVertices[3].x, 1.0f);
    EXPECT_EQ(first->mVertices[3].y, 0.0f);
    EXPECT_EQ(imp.scene->mMeshes[1]->mNumFaces, 1u);
    EXPECT_EQ(imp.scene->mMeshes[2]->mNumFaces, 1u);

    // Both models use the meshes of the shared geometry.
    for (const char* name : {"Left", "Right"}) {
        const vxNode* n = Child(imp.scene->mRootNode, name);
        ASSERT_NE(n, nullptr);
        ASSERT_EQ(n->mNumMeshes, 3u);
        // Mesh 2 is the third mesh of both nodes. Had the geometry been converted anew for the
        // second model, its indices would start at 3.
        EXPECT_EQ(n->mMeshes[2], 2u);
    }

    ASSERT_EQ(imp.scene->mNumMaterials, 3u);
    // Materials are looked up through the mesh that uses them, so the test does not depend on the
    // order in which the scene lists them.
    const vxMaterial* red = imp.scene->mMaterials[imp.scene->mMeshes[0]->mMaterialIndex];
    const vxMaterial* green = imp.scene->mMaterials[imp.scene->mMeshes[1]->mMaterialIndex];
    const vxMaterial* blue = imp.scene->mMaterials[imp.scene->mMeshes[2]->mMaterialIndex];
    EXPECT_EQ(VorlixTest::MaterialName(red), "Red");
    EXPECT_EQ(VorlixTest::MaterialName(blue), "Blue");
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(red, "$clr.diffuse", 0, 0), 0.5f, 0, 0, 1);
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(green, "$clr.diffuse", 0, 0), 0, 1, 0, 1);
    // A material that states no diffuse colour gets no such property, instead of one filled with a
    // default.
    EXPECT_FALSE(VorlixTest::HasProperty(blue, "$clr.diffuse", 0, 0));
    EXPECT_EQ(VorlixTest::MaterialFloat(red, "$mat.shinpercent", 0, 0), 20.0f);
    EXPECT_EQ(VorlixTest::MaterialString(red, "$tex.file", vxTextureType_Diffuse, 0), "tex\\detail.png");
    // The texture names its UV set, and the material stores the index of the channel with that
    // name. The result 1 shows that the name was looked up, since an unresolved name gives 0, as
    // UnresolvedUVSetsFallBackToTheFirstChannel checks.
    EXPECT_EQ(VorlixTest::MaterialInt(red, "$tex.uvwsrc", vxTextureType_Diffuse, 0), 1);
}

// Two clusters of one bone node give one bone, their weights summed per vertex.
TEST_P(FbxScene, ClustersOfOneBoneNodeAreOneBone) {
    VorlixTest::ScopedTestLogger logger;
    SkinOptions o;
    // Both clusters now act on control point 0 and belong to the bone node 40. Their weights in
    // the plain scene are 0.75 and 2, as BonesOnlyInTheMeshesTheyTouch shows, so each vertex of
    // that point has to end up with 2.75.
    o.secondPoint = 0;
    o.secondBone = 40;
    const Import imp(File(SkinnedScene(o)));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    const vxMesh* m0 = imp.scene->mMeshes[0];
    ASSERT_EQ(m0->mNumBones, 1u);
    EXPECT_STREQ(m0->mBones[0]->mName.C_Str(), "BoneA");
    ASSERT_EQ(m0->mBones[0]->mNumWeights, 2u);
    EXPECT_EQ(m0->mBones[0]->mWeights[0].mVertexId, 0u);
    EXPECT_EQ(m0->mBones[0]->mWeights[0].mWeight, 2.75f);
    // Control point 0 is used twice in this mesh: as the first corner of polygon 0, vertex 0, and
    // as the last corner of polygon 2, vertex 3 + 3 = 6. Each gets the whole sum, not a share of
    // it.
    EXPECT_EQ(m0->mBones[0]->mWeights[1].mVertexId, 6u);
    EXPECT_EQ(m0->mBones[0]->mWeights[1].mWeight, 2.75f);
    // The joined bone has one offset matrix, with the same -4 that BoneA has in the plain scene.
    EXPECT_EQ(m0->mBones[0]->mOffsetMatrix.b4, -4.0f);
    EXPECT_TRUE(logger.record().contains("skin clusters of one bone node joined into one bone: 1"));
}

TEST_P(FbxScene, BonesOnlyInTheMeshesTheyTouch) {
    const Import imp(File(SkinnedScene()));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 3u);
    // Mesh 0 holds polygons 0 (0,1,2) and 2 (1,2,3,0): bone A at vertices 0 and 6, bone B at 5.
    const vxMesh* m0 = imp.scene->mMeshes[0];
    ASSERT_EQ(m0->mNumBones, 2u);
    EXPECT_STREQ(m0->mBones[0]->mName.C_Str(), "BoneA");
    ASSERT_EQ(m0->mBones[0]->mNumWeights, 2u);
    EXPECT_EQ(m0->mBones[0]->mWeights[0].mVertexId, 0u);
    EXPECT_EQ(m0->mBones[0]->mWeights[1].mVertexId, 6u);
    EXPECT_EQ(m0->mBones[0]->mWeights[1].mWeight, 0.75f);
    // BoneB acts on control point 3, the third corner of polygon 2. That polygon starts at vertex
    // 3, so the weight lands on vertex 3 + 2 = 5.
    ASSERT_EQ(m0->mBones[1]->mNumWeights, 1u);
    EXPECT_EQ(m0->mBones[1]->mWeights[0].mVertexId, 5u);
    EXPECT_EQ(m0->mBones[1]->mWeights[0].mWeight, 2.0f); // weights are not clamped
    // Offset: TransformLink^-1 x Transform, both taken at bind time.
    EXPECT_EQ(m0->mBones[0]->mOffsetMatrix.b4, -4.0f);
    EXPECT_EQ(m0->mBones[0]->mOffsetMatrix.c4, 2.0f);
    // Mesh 2 holds polygon 3 (3,2,1,0): both bones, renumbered to its own vertices.
    const vxMesh* m2 = imp.scene->mMeshes[2];
    ASSERT_EQ(m2->mNumBones, 2u);
    // Mesh 2 has one face with the corners 3, 2, 1, 0 as vertices 0 to 3. BoneA's point 0 is
    // therefore vertex 3 and BoneB's point 3 is vertex 0, numbered from the start of this mesh and
    // not from the start of the geometry.
    EXPECT_EQ(m2->mBones[0]->mWeights[0].mVertexId, 3u);
    EXPECT_EQ(m2->mBones[1]->mWeights[0].mVertexId, 0u);
    ASSERT_EQ(imp.scene->mMeshes[1]->mNumBones, 2u);
}

TEST_P(FbxScene, UnresolvedUVSetsFallBackToTheFirstChannel) {
    VorlixTest::ScopedTestLogger logger;
    // The edit below depends on the order of MaterialScene(): object 6 has to be the texture and
    // its property table its last child. Whoever adds an object before it must change the index
    // here too.
    SceneSpec spec = MaterialScene();
    // The texture of the used material names no channel of the mesh; an
    // unused material converted without a mesh names one.
    spec.objects[6].children.back() = Props({P("UVSet", "KString", {Value::S("nope")})});
    spec.objects.push_back(Obj("Material", 13, "Unused", "", {Node("ShadingModel", {Value::S("phong")})}));
    spec.objects.push_back(Obj("Texture", 21, "Tex2", "",
                               {Node("RelativeFilename", {Value::S("b.png")}),
                                Props({P("UVSet", "KString", {Value::S("default")})})}));
    // The third argument names the material property that the texture is linked to; it is what
    // makes this a diffuse texture.
    spec.connections.push_back(Link(21, 13, "DiffuseColor"));
    // Material 13 is linked to no model, so it is converted only because all materials are asked
    // for. Together with the three that the meshes use this makes four.
    const Import imp(File(spec), {{VX_CONFIG_IMPORT_FBX_READ_ALL_MATERIALS, 1}});
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumMaterials, 4u);
    const vxMaterial* red = imp.scene->mMaterials[imp.scene->mMeshes[0]->mMaterialIndex];
    EXPECT_EQ(VorlixTest::MaterialInt(red, "$tex.uvwsrc", vxTextureType_Diffuse, 0), 0);
    EXPECT_TRUE(logger.record().contains("FBX: did not find UV channel named nope in a mesh using this material"));
    EXPECT_TRUE(logger.record().contains("FBX: failed to resolve UV channel nope, using first UV channel"));
    // The materials of the meshes come first, and one that no mesh uses follows at index 3.
    const vxMaterial* unused = imp.scene->mMaterials[3];
    EXPECT_EQ(VorlixTest::MaterialName(unused), "Unused");
    EXPECT_EQ(VorlixTest::MaterialString(unused, "$tex.file", vxTextureType_Diffuse, 0), "b.png");
    // The texture of this material names a set, but there is no mesh whose channels could be
    // searched for it, so the index is 0 as for a name that was not found.
    EXPECT_EQ(VorlixTest::MaterialInt(unused, "$tex.uvwsrc", vxTextureType_Diffuse, 0), 0);
}

// Without materials there is nothing to split the geometry by: the scene that otherwise has three
// meshes gets a single one. That mesh still needs a valid material index, so a default material is
// made for it.
TEST_P(FbxScene, MaterialsOffGiveTheDefaultMaterial) {
    VorlixTest::ScopedTestLogger logger;
    const Import imp(File(MaterialScene()), {{VX_CONFIG_IMPORT_FBX_READ_MATERIALS, 0}});
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 1u);
    ASSERT_EQ(imp.scene->mNumMaterials, 1u);
    EXPECT_EQ(VorlixTest::MaterialName(imp.scene->mMaterials[0]), "DefaultMaterial");
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(imp.scene->mMaterials[0], "$clr.diffuse", 0, 0), 0.8f, 0.8f,
                            0.8f, 1);
    EXPECT_TRUE(logger.record().contains("FBX: no material assigned to mesh, setting default material"));

    const Import all(File(MaterialScene()), {{VX_CONFIG_IMPORT_FBX_READ_MATERIALS, 0}, {VX_CONFIG_IMPORT_FBX_READ_ALL_MATERIALS, 1}});
    ASSERT_NE(all.scene, nullptr);
    // Asking for all materials wins over switching them off as far as the list goes: the three of
    // the file are there, and the default one makes four.
    EXPECT_EQ(all.scene->mNumMaterials, 4u);
}

// The mesh node has moved since the skin was bound: the offsets keep the
// bind-time matrix of the cluster ("Transform").
// The geometric transformation of the first model is part of its meshes'
// offsets; the second model's instance has none and meshes of its own.
TEST_P(FbxScene, BoneOffsetsUseTheBindTimeMatrices) {
    SkinOptions o;
    // In the plain skinned scene the z part of the offset is 2. A bind position of 7 must replace
    // it, and the geometric offset of 1 must be added for the first model alone.
    o.bindZ = 7;
    o.geometricZ = 1;
    const Import imp(File(SkinnedScene(o)));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    // The two models can no longer share meshes, because the geometric transformation belongs to
    // one of them. Each gets its own three, six in all.
    ASSERT_EQ(imp.scene->mNumMeshes, 6u);
    const vxBone* a = imp.scene->mMeshes[0]->mBones[0];
    EXPECT_EQ(a->mOffsetMatrix.b4, -4.0f);
    // 7 from the bind matrix plus 1 from the geometric transformation of the first model. The y
    // part stays at -4, as neither option touches it. The second model, checked below, has just
    // the 7.
    EXPECT_EQ(a->mOffsetMatrix.c4, 8.0f);
    const vxNode* right = Child(imp.scene->mRootNode, "Right");
    ASSERT_EQ(right->mNumMeshes, 3u);
    EXPECT_EQ(imp.scene->mMeshes[right->mMeshes[0]]->mBones[0]->mOffsetMatrix.c4, 7.0f);
}

// A bind matrix without inverse: the bone's node in the scene stands in for it.
TEST_P(FbxScene, SingularBindMatrixUsesTheBoneNode) {
    VorlixTest::ScopedTestLogger logger;
    SkinOptions o;
    o.singularLinkB = true;
    const Import imp(File(SkinnedScene(o)));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    const vxBone* b = imp.scene->mMeshes[0]->mBones[1];
    EXPECT_STREQ(b->mName.C_Str(), "BoneB");
    // The inverse of the node's position gives -3 for y, while the z of 2 still comes from the
    // cluster's other matrix. Only the matrix that cannot be inverted is replaced, and a1 = 1
    // shows that no scaling came in with it.
    EXPECT_EQ(b->mOffsetMatrix.b4, -3.0f); // BoneB sits at (0, 3, 0)
    EXPECT_EQ(b->mOffsetMatrix.c4, 2.0f);
    EXPECT_EQ(b->mOffsetMatrix.a1, 1.0f);
    EXPECT_TRUE(logger.record().contains(
        "FBX: singular bind matrix of the bone BoneB, using the bone's global transformation"));
}

// Blender exports may hold two nodes of one name: the cluster's own model is
// the bone, and its node gets a number.
TEST_P(FbxScene, DuplicateNodeNamesGetANumber) {
    SkinOptions o;
    // The second bone's model is renamed to the name of the first. Bones refer to nodes by name,
    // so after the second node is numbered its bone has to carry the numbered name too, or both
    // bones would move with the first node.
    o.boneB = "BoneA";
    const Import imp(File(SkinnedScene(o)));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    const vxMesh* m0 = imp.scene->mMeshes[0];
    ASSERT_EQ(m0->mNumBones, 2u);
    EXPECT_STREQ(m0->mBones[0]->mName.C_Str(), "BoneA");
    EXPECT_STREQ(m0->mBones[1]->mName.C_Str(), "BoneA_1");
    const vxNode* second = imp.scene->mRootNode->FindNode("BoneA_1");
    ASSERT_NE(second, nullptr);
    // The y position tells the two nodes apart: the second model sits at 3 and the first at 0. The
    // number must have gone to the second one.
    EXPECT_EQ(second->mTransformation.b4, 3.0f);
    EXPECT_EQ(imp.scene->mRootNode->FindNode("BoneA")->mTransformation.b4, 0.0f);
}

// Many models of one name, after one whose name already holds a number: each
// gets the next number no node has, in file order.
TEST_P(FbxScene, ManyModelsOfOneNameGetNamesOfTheirOwn) {
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Cube_3", "Null")};
    spec.connections = {Link(1, 0)};
    std::vector<std::string> expected = {"Cube_3", "Cube"};
    // Thirty-nine models named Cube follow the one named Cube_3, which makes forty nodes.
    for (int64_t id = 2; id <= 40; ++id) {
        spec.objects.push_back(Obj("Model", id, "Cube", "Null"));
        spec.connections.push_back(Link(id, 0));
    }
    // Number 3 is left out because the first model already holds it. The list therefore runs
    // Cube_3, Cube, Cube_1, Cube_2, Cube_4 and so on; the 38 numbered names end with Cube_39.
    for (int n = 1; expected.size() < 40; ++n) {
        if (n != 3) expected.push_back("Cube_" + std::to_string(n));
    }
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    EXPECT_EQ(ChildNames(imp.scene->mRootNode), expected);
}

// The index list ends without an end-of-polygon mark: the corners after the
// last polygon are in no face and take no weight.
TEST_P(FbxScene, CornersAfterTheLastPolygonTakeNoWeight) {
    MeshSpec m;
    // A negative index ends a polygon and is the complement of the real one: -3 stands for 2 and
    // -4 for 3. This gives the triangles (0, 1, 2) and (1, 2, 3), and then the corners 3 and 0
    // with no end mark.
    m.polygons = {0, 1, -3, 1, 2, -4, 3, 0};
    m.channels = {LayerChannel("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect", "Materials", Value::Ints({0, 1}))};
    m.layers = {{LayerRef("LayerElementMaterial", 0)}};
    std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A cluster with weight 1 on a single control point. Both matrices are the identity, since
    // only the assignment of weights matters here.
    auto cluster = [&](int64_t id, int64_t point) {
        return Obj("Deformer", id, "C" + std::to_string(id), "Cluster",
                   {Node("Indexes", {Value::Ints({point})}), Node("Weights", {Value::Doubles({1})}),
                    Node("Transform", {Value::Doubles(identity)}), Node("TransformLink", {Value::Doubles(identity)})});
    };
    auto material = [](int64_t id, const std::string& name) {
        return Obj("Material", id, name, "", {Node("ShadingModel", {Value::S("lambert")}), Props({})});
    };
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Body", "Mesh"), MeshNode(5, "Body", m), material(10, "A"), material(11, "B"),
                    Obj("Deformer", 30, "Skin", "Skin"), cluster(31, 0), cluster(32, 3),
                    Obj("Model", 40, "Hip", "LimbNode"), Obj("Model", 41, "Knee", "LimbNode")};
    spec.connections = {Link(1, 0),   Link(5, 1),   Link(10, 1),  Link(11, 1),  Link(30, 5), Link(31, 30),
                        Link(32, 30), Link(40, 31), Link(41, 32), Link(40, 0), Link(41, 0)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 2u);
    for (unsigned k = 0; k < 2; ++k) {
        const vxMesh* mesh = imp.scene->mMeshes[k];
        ASSERT_EQ(mesh->mNumVertices, 3u);
        // Hip acts on point 0, found at corner 0 of the first triangle and again at the loose
        // corner 7. Knee acts on point 3, found at corner 5 and at the loose corner 6. A weight
        // for a loose corner would show up as a second weight or a second bone.
        ASSERT_EQ(mesh->mNumBones, 1u);
        ASSERT_EQ(mesh->mBones[0]->mNumWeights, 1u);
        EXPECT_STREQ(mesh->mBones[0]->mName.C_Str(), k == 0 ? "Hip" : "Knee");
        // Corner 5 is the third corner of the second triangle, and in that triangle's own mesh it
        // is vertex 2.
        EXPECT_EQ(mesh->mBones[0]->mWeights[0].mVertexId, k == 0 ? 0u : 2u);
    }
}

// The same with one material: the one mesh keeps all eight polygon vertices,
// and a bone weighs only those in a polygon.
TEST_P(FbxScene, CornersAfterTheLastPolygonTakeNoWeightInOneMesh) {
    MeshSpec m;
    m.polygons = {0, 1, -3, 1, 2, -4, 3, 0};
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Each cluster lists two points, the second one out of ascending order, so that the order of
    // the resulting weights can be checked as well.
    auto cluster = [&](int64_t id, std::vector<int64_t> points) {
        return Obj("Deformer", id, "C" + std::to_string(id), "Cluster",
                   {Node("Indexes", {Value::Ints(points)}), Node("Weights", {Value::Doubles(std::vector<double>(points.size(), 0.5))}),
                    Node("Transform", {Value::Doubles(identity)}), Node("TransformLink", {Value::Doubles(identity)})});
    };
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Body", "Mesh"),         MeshNode(5, "Body", m),
                    Obj("Deformer", 30, "Skin", "Skin"),     cluster(31, {0, 2}),
                    cluster(32, {3, 1}),                      Obj("Model", 40, "Hip", "LimbNode"),
                    Obj("Model", 41, "Knee", "LimbNode")};
    spec.connections = {Link(1, 0), Link(5, 1), Link(30, 5), Link(31, 30), Link(32, 30),
                        Link(40, 31), Link(41, 32), Link(40, 0), Link(41, 0)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 1u);
    const vxMesh* mesh = imp.scene->mMeshes[0];
    ASSERT_EQ(mesh->mNumVertices, 8u);
    ASSERT_EQ(mesh->mNumBones, 2u);
    // Point 0 has corners 0 and 7, point 2 corners 2 and 4, point 3 corners 5 and 6, point 1 corners 1 and 3.
    const std::vector<std::vector<unsigned>> expected = {{0, 2, 4}, {5, 1, 3}};
    for (unsigned b = 0; b < 2; ++b) {
        const vxBone& bone = *mesh->mBones[b];
        EXPECT_STREQ(bone.mName.C_Str(), b == 0 ? "Hip" : "Knee");
        ASSERT_EQ(bone.mNumWeights, expected[b].size());
        for (unsigned w = 0; w < bone.mNumWeights; ++w) {
            EXPECT_EQ(bone.mWeights[w].mVertexId, expected[b][w]) << b << " " << w;
            EXPECT_EQ(bone.mWeights[w].mWeight, 0.5f);
        }
    }
}

// One geometry under models with different materials: a mesh per material
// set, shared by the models whose materials agree.
TEST_P(FbxScene, InstancesWithTheirOwnMaterials) {
    MeshSpec m;
    // The layer says that all polygons use index 0, which counts within the material list of each
    // model, not within the materials of the file. One geometry thus means Oak under A and C and
    // Pine under B.
    m.channels = {LayerChannel("LayerElementMaterial", 0, "AllSame", "IndexToDirect", "Materials", Value::Ints({0}))};
    m.layers = {{LayerRef("LayerElementMaterial", 0)}};
    auto material = [](int64_t id, const std::string& name) {
        return Obj("Material", id, name, "", {Node("ShadingModel", {Value::S("phong")}), Props({})});
    };
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "A", "Mesh"), Obj("Model", 2, "B", "Mesh"), Obj("Model", 3, "C", "Mesh"),
                    MeshNode(5, "Chair", m), material(10, "Oak"), material(11, "Pine")};
    spec.connections = {Link(1, 0), Link(2, 0), Link(3, 0), Link(5, 1), Link(5, 2), Link(5, 3),
                        Link(10, 1), Link(11, 2), Link(10, 3)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumMeshes, 2u);
    // The lambda returns a string, so it can only use EXPECT: the ASSERT macros of GoogleTest
    // leave the function with a plain return and work only where nothing is returned.
    auto materialOf = [&](const char* node) {
        const vxNode* n = Child(imp.scene->mRootNode, node);
        EXPECT_EQ(n->mNumMeshes, 1u);
        return VorlixTest::MaterialName(imp.scene->mMaterials[imp.scene->mMeshes[n->mMeshes[0]]->mMaterialIndex]);
    };
    EXPECT_EQ(materialOf("A"), "Oak");
    EXPECT_EQ(materialOf("B"), "Pine");
    EXPECT_EQ(materialOf("C"), "Oak");
    EXPECT_EQ(Child(imp.scene->mRootNode, "A")->mMeshes[0], Child(imp.scene->mRootNode, "C")->mMeshes[0]);
}

// Instances of one geometry share a mesh only when their material lists are
// equal as a whole: a list that starts like another, or that differs after
// its first material, gets meshes of its own.
TEST_P(FbxScene, InstancesShareMeshesOnlyForEqualMaterialLists) {
    // One geometry is placed under three models, and only their material lists differ. In the
    // second case all three meshes look the same, since each list has Pine in second place, and
    // still none may be shared.
    struct Case {
        std::vector<std::vector<int64_t>> lists; // material ids of models A, B, C
        std::vector<const char*> materials;      // of the mesh of each model
        std::vector<int> mesh;                   // which of the scene's meshes each model has
    };
    const Case cases[] = {
        {{{10, 11}, {10, 12}, {10, 11}}, {"Pine", "Birch", "Pine"}, {0, 1, 0}},
        {{{10, 11}, {10, 11, 12}, {11, 11}}, {"Pine", "Pine", "Pine"}, {0, 1, 2}},
    };
    MeshSpec m;
    // Index 1 picks the second entry of each list: {10, 12} gives Birch and {11, 11} gives Pine.
    // That last list works only if a material linked twice keeps both of its places.
    m.channels = {LayerChannel("LayerElementMaterial", 0, "AllSame", "IndexToDirect", "Materials", Value::Ints({1}))};
    m.layers = {{LayerRef("LayerElementMaterial", 0)}};
    const char* const names[] = {"Oak", "Pine", "Birch"};
    for (const Case& c : cases) {
        SceneSpec spec;
        spec.objects = {MeshNode(5, "Chair", m)};
        for (int64_t k = 0; k < 3; ++k) {
            spec.objects.push_back(Obj("Material", 10 + k, names[k], "",
                                       {Node("ShadingModel", {Value::S("phong")}), Props({})}));
        }
        for (int64_t model = 1; model <= 3; ++model) {
            spec.objects.push_back(Obj("Model", model, std::string(1, char('A' + model - 1)), "Mesh"));
            spec.connections.push_back(Link(model, 0));
            spec.connections.push_back(Link(5, model));
            // The order of the links is the order of the model's material list, so they are added
            // exactly as the case lists them.
            for (int64_t mat : c.lists[model - 1]) spec.connections.push_back(Link(mat, model));
        }
        const Import imp(File(spec));
        ASSERT_NE(imp.scene, nullptr) << imp.error;
        std::vector<unsigned int> seen;
        for (unsigned k = 0; k < 3; ++k) {
            const vxNode* n = Child(imp.scene->mRootNode, std::string(1, char('A' + k)));
            ASSERT_EQ(n->mNumMeshes, 1u);
            const unsigned int mesh = n->mMeshes[0];
            EXPECT_EQ(VorlixTest::MaterialName(imp.scene->mMaterials[imp.scene->mMeshes[mesh]->mMaterialIndex]),
                      c.materials[k]);
            // Meshes are numbered in the order in which the models first use them, which makes the
            // expected numbers independent of where each mesh stands in the scene. For the first
            // case A gives 0, B is new and gives 1, and C finds A's mesh again and gives 0.
            if (std::find(seen.begin(), seen.end(), mesh) == seen.end()) seen.push_back(mesh);
            EXPECT_EQ(std::find(seen.begin(), seen.end(), mesh) - seen.begin(), c.mesh[k]) << "model " << k;
        }
        // The scene may hold no mesh beyond those the three nodes use.
        EXPECT_EQ(imp.scene->mNumMeshes, seen.size());
    }
}

// Every stream, face and material of two meshes, compared value by value.
void ExpectSameMesh(const vxMesh& a, const vxMesh& b) {
    ASSERT_EQ(a.mNumVertices, b.mNumVertices);
    // Compares one stream. Both pointers must be set or both null before an element is read; when
    // both are null the loop does not run, because x is part of its condition. The vertex count of
    // the first mesh serves for both, as the two were found equal before.
    auto same = [&](const auto* x, const auto* y, const char* what) {
        ASSERT_EQ(x == nullptr, y == nullptr) << what;
        for (unsigned i = 0; x && i < a.mNumVertices; ++i) EXPECT_EQ(x[i], y[i]) << what << " " << i;
    };
    same(a.mVertices, b.mVertices, "vertex");
    same(a.mNormals, b.mNormals, "normal");
    same(a.mTangents, b.mTangents, "tangent");
    same(a.mBitangents, b.mBitangents, "bitangent");
    for (unsigned k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) same(a.mTextureCoords[k], b.mTextureCoords[k], "uv");
    for (unsigned k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) same(a.mColors[k], b.mColors[k], "color");
    ASSERT_EQ(a.mNumFaces, b.mNumFaces);
    for (unsigned f = 0; f < a.mNumFaces; ++f) {
        ASSERT_EQ(a.mFaces[f].mNumIndices, b.mFaces[f].mNumIndices);
        for (unsigned j = 0; j < a.mFaces[f].mNumIndices; ++j)
            EXPECT_EQ(a.mFaces[f].mIndices[j], b.mFaces[f].mIndices[j]);
    }
    EXPECT_EQ(a.mPrimitiveTypes, b.mPrimitiveTypes);
}

// Models that give one geometry different materials each get meshes of their
// own: the last of them, which the geometry's data may go to, gets all of it
// too, with one material and with several.
TEST_P(FbxScene, EveryInstanceGetsTheWholeGeometry) {
    std::vector<double> normals, tangents, binormals, colors;
    std::vector<int64_t> uvIndex;
    // Each of the 15 polygon corners gets values of its own, so that a stream which is shifted,
    // cut short or left empty cannot pass as equal. Corner 4, for example, has a normal z of 1 -
    // 4/16 = 0.75. The UV indices alternate between the two entries of the second set.
    for (int c = 0; c < 15; ++c) {
        normals.insert(normals.end(), {0, 0, 1.0 - c / 16.0});
        tangents.insert(tangents.end(), {1, c / 16.0, 0});
        binormals.insert(binormals.end(), {0, 1, c / 8.0});
        colors.insert(colors.end(), {c / 15.0, 0.5, 0.25, 1});
        uvIndex.push_back(c % 2);
    }
    for (const bool several : {false, true}) {
        SCOPED_TRACE(several ? "several materials" : "one material");
        MeshSpec m;
        m.channels = {
            LayerChannel("LayerElementNormal", 0, "ByPolygonVertex", "Direct", "Normals", Value::Doubles(normals)),
            LayerChannel("LayerElementTangent", 0, "ByPolygonVertex", "Direct", "Tangents", Value::Doubles(tangents)),
            LayerChannel("LayerElementBinormal", 0, "ByPolygonVertex", "Direct", "Binormals",
                         Value::Doubles(binormals)),
            LayerChannel("LayerElementColor", 0, "ByPolygonVertex", "Direct", "Colors", Value::Doubles(colors)),
            LayerChannel("LayerElementUV", 0, "ByVertice", "Direct", "UV", Value::Doubles({0, 0, 1, 0, 1, 1, 0, 1}),
                         "", {}, "map1"),
            LayerChannel("LayerElementUV", 1, "ByPolygonVertex", "IndexToDirect", "UV",
                         Value::Doubles({0.5, 0.25, 0.75, 1}), "UVIndex", uvIndex, "map2"),
            several ? LayerChannel("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect", "Materials",
                                   Value::Ints({0, 1, 0, 1}))
                    : LayerChannel("LayerElementMaterial", 0, "AllSame", "IndexToDirect", "Materials",
                                   Value::Ints({0}))};
        m.layers = {{LayerRef("LayerElementNormal", 0), LayerRef("LayerElementTangent", 0),
                     LayerRef("LayerElementBinormal", 0), LayerRef("LayerElementColor", 0),
                     LayerRef("LayerElementUV", 0), LayerRef("LayerElementUV", 1),
                     LayerRef("LayerElementMaterial", 0)}};
        auto material = [](int64_t id, const std::string& name) {
            return Obj("Material", id, name, "", {Node("ShadingModel", {Value::S("phong")}), Props({})});
        };
        SceneSpec spec;
        spec.objects = {Obj("Model", 1, "A", "Mesh"), Obj("Model", 2, "B", "Mesh"), MeshNode(5, "Chair", m),
                        material(10, "Oak"), material(11, "Pine")};
        // A lists Oak then Pine, B the other way round.
        spec.connections = {Link(1, 0), Link(2, 0), Link(5, 1), Link(5, 2),
                            Link(10, 1), Link(11, 1), Link(11, 2), Link(10, 2)};
        // In both variants mesh k of A and mesh k of B cover the same polygons, because the split
        // follows the index in the layer and not the material behind it. With the lists reversed,
        // index 0 means Oak for A and Pine for B.
        const Import imp(File(spec));
        ASSERT_NE(imp.scene, nullptr) << imp.error;
        const unsigned perModel = several ? 2 : 1;
        ASSERT_EQ(imp.scene->mNumMeshes, 2 * perModel);
        const vxNode* a = Child(imp.scene->mRootNode, "A");
        const vxNode* b = Child(imp.scene->mRootNode, "B");
        ASSERT_EQ(a->mNumMeshes, perModel);
        ASSERT_EQ(b->mNumMeshes, perModel);
        for (unsigned k = 0; k < perModel; ++k) {
            // The k-th meshes must be two objects with equal contents. The streams are asserted to
            // be there first, as a comparison of two missing streams would pass as well.
            const vxMesh& ma = *imp.scene->mMeshes[a->mMeshes[k]];
            const vxMesh& mb = *imp.scene->mMeshes[b->mMeshes[k]];
            EXPECT_NE(&ma, &mb);
            ASSERT_NE(ma.mTangents, nullptr);
            ASSERT_NE(ma.mColors[0], nullptr);
            ASSERT_NE(ma.mTextureCoords[1], nullptr);
            ExpectSameMesh(ma, mb);
            EXPECT_NE(ma.mMaterialIndex, mb.mMaterialIndex);
        }
    }
}

// MotionBuilder's camera switcher and producer cameras hang below no model,
// nor do models of a parent cycle: they go below the root.
TEST_P(FbxScene, UnconnectedModelsGoBelowTheRoot) {
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Camera Switcher", "CameraSwitcher"),
                    Obj("Model", 2, "Producer Perspective", "Camera"),
                    Obj("Model", 3, "Cube", "Null"),
                    Obj("Model", 4, "Child", "Null"),
                    Obj("Model", 5, "Loop A", "Null"),
                    Obj("Model", 6, "Loop B", "Null"),
                    Obj("NodeAttribute", 11, "Switcher", "CameraSwitcher", {Props({}), Node("CameraId", {Value::I(1)})}),
                    Obj("NodeAttribute", 12, "Producer Perspective", "Camera", {Props({})})};
    // Only Cube is linked to the root. Child hangs below the switcher, which itself has no parent,
    // and Loop A and Loop B each name the other as parent, so neither can be reached from the
    // root.
    spec.connections = {Link(3, 0), Link(11, 1), Link(12, 2), Link(4, 1), Link(5, 6), Link(6, 5)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    // Connected models come first, then the rest in file order. Child is not listed here because
    // its parent brings it along, and of the cycle only the first model is moved to the root, with
    // the other one below it.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Cube", "Camera Switcher", "Producer Perspective", "Loop A"}));
    EXPECT_EQ(ChildNames(Child(root, "Camera Switcher")), std::vector<std::string>{"Child"});
    EXPECT_EQ(ChildNames(Child(root, "Loop A")), std::vector<std::string>{"Loop B"});
    // The switcher's attribute makes no camera, although its model gets a node.
    ASSERT_EQ(imp.scene->mNumCameras, 1u);
    EXPECT_STREQ(imp.scene->mCameras[0]->mName.C_Str(), "Producer Perspective");
}

// Property-to-property and property-to-object links (a camera's film width
// driven by another's) are left out; the object links are read.
TEST_P(FbxScene, PropertyConnectionsAreSkipped) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Cam", "Camera"), Obj("Model", 2, "Other", "Camera"),
                    Obj("NodeAttribute", 11, "Cam", "Camera", {Props({P("FilmWidth", "double", {Value::D(1.4)})})}),
                    Obj("NodeAttribute", 12, "Other", "Camera", {Props({P("FilmWidth", "double", {Value::D(0.8)})})})};
    // The PP record names an object and a property on each side; the PO record names a property
    // only on its first side, so its ids do not stand where an object link has them. Both are
    // counted in a single log message.
    spec.connections = {Link(1, 0), Link(2, 0), Link(11, 1), Link(12, 2),
                        Node("C", {Value::S("PP"), Value::L(12), Value::S("FilmWidth"), Value::L(11), Value::S("FilmWidth")}),
                        Node("C", {Value::S("PO"), Value::L(12), Value::S("FilmHeight"), Value::L(1)})};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    EXPECT_EQ(ChildNames(imp.scene->mRootNode), (std::vector<std::string>{"Cam", "Other"}));
    EXPECT_EQ(imp.scene->mNumCameras, 2u);
    EXPECT_TRUE(logger.record().contains("FBX-DOM: ignoring 2 connections from properties (PO, PP)"));
}

// Property tables with nothing in them may be written without a nested list.
TEST_P(FbxScene, EmptyPropertyTablesWithoutANestedList) {
    SceneSpec spec;
    // A bare Properties70 node has neither values nor a nested list. It stands on a mesh model, a
    // light model and a light attribute, so each of these has to accept a table without a scope.
    spec.objects = {Obj("Model", 1, "Box", "Mesh", {Node("Version", {Value::I(232)}), Node("Properties70")}),
                    QuadMesh(5),
                    Obj("NodeAttribute", 11, "Lamp", "Light", {Node("Properties70")}),
                    Obj("Model", 2, "Lamp", "Light", {Node("Properties70")})};
    spec.connections = {Link(1, 0), Link(5, 1), Link(2, 0), Link(11, 2)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    EXPECT_EQ(ChildNames(imp.scene->mRootNode), (std::vector<std::string>{"Box", "Lamp"}));
    EXPECT_EQ(imp.scene->mNumMeshes, 1u);
    ASSERT_EQ(imp.scene->mNumLights, 1u);
    // With no light type in the file the light is a point light.
    EXPECT_EQ(imp.scene->mLights[0]->mType, vxLightSource_POINT);
}

// A geometry or camera linked to its model twice (once more as an object
// link, or with an empty type) gives the node one mesh and one camera.
TEST_P(FbxScene, ObjectsLinkedTwiceAreUsedOnce) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "Box", "Mesh"), QuadMesh(5), Obj("Model", 2, "Cam", "Camera"),
                    Obj("NodeAttribute", 12, "Cam", "Camera", {Props({})})};
    spec.connections = {Link(1, 0), Link(5, 1), Node("C", {Value::S(""), Value::L(5), Value::L(1)}),
                        Link(2, 0), Link(12, 2), Link(12, 2)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    EXPECT_EQ(imp.scene->mNumMeshes, 1u);
    const vxNode* box = Child(imp.scene->mRootNode, "Box");
    ASSERT_NE(box, nullptr);
    // The node's own count is checked besides the scene's, since a repeated link could also enter
    // one mesh into the node twice.
    EXPECT_EQ(box->mNumMeshes, 1u);
    EXPECT_EQ(imp.scene->mNumCameras, 1u);
    EXPECT_TRUE(logger.record().contains("object linked to the model more than once, using it once"));
}

// One polygon over every control point, as exporters write it: the last index of the
// polygon is stored as its complement.
TEST_P(FbxScene, PolygonsOfMoreCornersThanAFaceHoldsBecomeTriangles) {
    for (const VorlixTest::LargePolygon& polygon :
         {VorlixTest::CirclePolygon(40000), VorlixTest::StarPolygon(40000)}) {
        SCOPED_TRACE(polygon.name);
        MeshSpec m;
        // A MeshSpec starts out with points and polygons of its own. They have to go first, or the
        // new corners would be added behind them and the indices, which start at 0, would refer to
        // the wrong points.
        m.points.clear();
        m.polygons.clear();
        for (const vxVector3D& p : polygon.corners) m.points.insert(m.points.end(), {p.x, p.y, p.z});
        for (int64_t i = 0; i < int64_t(polygon.corners.size()); ++i) m.polygons.push_back(i);
        // The complement of i is -i - 1, so a polygon whose last index is 39999 ends with -40000.
        // Without the negative end mark the list would hold no finished polygon.
        m.polygons.back() = ~m.polygons.back();
        SceneSpec spec;
        spec.objects = {Obj("Model", 1, "Disc", "Mesh"), MeshNode(5, "Disc", m)};
        spec.connections = {Link(1, 0), Link(5, 1)};
        VorlixTest::ExpectLargePolygonImported<FBXImporter>(File(spec), "fbx", polygon);
    }
}

// A model with two light attributes makes one light, from the first: lights
// bind to their nodes by name.
TEST_P(FbxScene, AModelMakesOneLight) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.objects = {Obj("Model", 2, "Sun", "Light"),
                    Obj("NodeAttribute", 11, "Spot", "Light", {Props({P("LightType", "enum", {Value::I(2)})})}),
                    Obj("NodeAttribute", 12, "Sun", "Light", {Props({P("LightType", "enum", {Value::I(1)})})})};
    // The spot attribute is linked first. The second attribute bears the model's own name, which
    // shows that the order of the links decides and not a matching name.
    spec.connections = {Link(2, 0), Link(11, 2), Link(12, 2)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumLights, 1u);
    EXPECT_EQ(imp.scene->mLights[0]->mType, vxLightSource_SPOT);
    EXPECT_TRUE(logger.record().contains("model has more than one light, using the first"));
}

// Names longer than a scene name holds are cut for the node and for its light
// or camera alike, so each binds to its node; names the cut makes equal are
// numbered within the room left.
TEST_P(FbxScene, LongNamesAreCutAlikeForNodesLightsAndCameras) {
    // The letters that tell the two names apart stand behind the cut, so both models come down to
    // the same text.
    const std::string longName(VX_MAXLEN + 100, 'L');
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, longName + "A", "Light"), Obj("NodeAttribute", 11, "Lamp", "Light"),
                    Obj("Model", 2, longName + "B", "Camera"), Obj("NodeAttribute", 12, "Cam", "Camera")};
    spec.connections = {Link(1, 0), Link(11, 1), Link(2, 0), Link(12, 2)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    const std::string cut(VX_MAXLEN - 1, 'L');
    // The first node keeps the cut name. The second gives up its last two characters for "_1",
    // which keeps it within the same length instead of letting the number be cut off again.
    EXPECT_EQ(ChildNames(imp.scene->mRootNode), (std::vector<std::string>{cut, cut.substr(0, cut.size() - 2) + "_1"}));
    ASSERT_EQ(imp.scene->mNumLights, 1u);
    ASSERT_EQ(imp.scene->mNumCameras, 1u);
    EXPECT_EQ(std::string(imp.scene->mLights[0]->mName.C_Str()), ChildNames(imp.scene->mRootNode)[0]);
    // The camera belongs to the second model and has to carry the numbered name; with the plain
    // cut name it would bind to the node of the light.
    EXPECT_EQ(std::string(imp.scene->mCameras[0]->mName.C_Str()), ChildNames(imp.scene->mRootNode)[1]);
}

// A spot whose inner angle is wider than its outer one is narrowed to it; the
// scene stays valid.
TEST_P(FbxScene, SpotWhoseInnerAngleIsWiderIsNarrowed) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.objects = {Obj("Model", 2, "Spot", "Light"),
                    Obj("NodeAttribute", 11, "Spot", "Light",
                        {Props({P("LightType", "enum", {Value::I(2)}), P("InnerAngle", "Number", {Value::D(60)}),
                                P("OuterAngle", "Number", {Value::D(30)})})})};
    spec.connections = {Link(2, 0), Link(11, 2)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumLights, 1u);
    // The file has an inner angle of 60 and an outer one of 30 degrees. Both come out as 30
    // degrees, about 0.5236 in radians: the inner angle gives way and the outer one is left as it
    // is.
    EXPECT_FLOAT_EQ(imp.scene->mLights[0]->mAngleInnerCone, 30.f * 0.017453292f);
    EXPECT_FLOAT_EQ(imp.scene->mLights[0]->mAngleOuterCone, 30.f * 0.017453292f);
    EXPECT_TRUE(logger.record().contains("the inner cone of a spot light is wider than its outer cone"));
}

// A model whose light fails to convert is lost with its light; the lights
// of other models stay.
TEST_P(FbxScene, ALightThatFailsGoesWithItsModel) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    // The decay type of the first light is a string where a number is expected, and reading it
    // fails. The second light is well formed and shows that the failure stays with the first
    // model.
    spec.objects = {Obj("Model", 1, "Lamp", "Light"), Obj("Model", 2, "Sun", "Light"),
                    Obj("NodeAttribute", 11, "Lamp", "Light", {Props({P("DecayType", "enum", {Value::S("quadratic")})})}),
                    Obj("NodeAttribute", 12, "Sun", "Light", {Props({P("LightType", "enum", {Value::I(1)})})})};
    spec.connections = {Link(1, 0), Link(2, 0), Link(11, 1), Link(12, 2)};
    const Import imp(File(spec));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    EXPECT_EQ(ChildNames(imp.scene->mRootNode), std::vector<std::string>{"Sun"});
    ASSERT_EQ(imp.scene->mNumLights, 1u);
    EXPECT_STREQ(imp.scene->mLights[0]->mName.C_Str(), "Sun");
    EXPECT_TRUE(logger.record().contains("failed to convert model"));
}

// Meshes no node uses, and materials no mesh uses, by name.
void CollectMeshUses(const vxNode* n, std::vector<bool>& used) {
    // Marks the meshes of this node and then those of its whole subtree in one shared list, which
    // the caller must size to the scene's mesh count. An index outside the list is passed over and
    // marks nothing.
    for (unsigned i = 0; i < n->mNumMeshes; ++i)
        if (n->mMeshes[i] < used.size()) used[n->mMeshes[i]] = true;
    for (unsigned i = 0; i < n->mNumChildren; ++i) CollectMeshUses(n->mChildren[i], used);
}
// Lists the leftovers as text, meshes before materials, so that a failed comparison names them. An
// empty result means that each mesh has a node and each material a mesh.
std::vector<std::string> UnusedMeshesAndMaterials(const vxScene& scene) {
    std::vector<bool> meshUsed(scene.mNumMeshes), materialUsed(scene.mNumMaterials);
    CollectMeshUses(scene.mRootNode, meshUsed);
    std::vector<std::string> unused;
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        if (!meshUsed[i]) unused.push_back("mesh " + std::string(scene.mMeshes[i]->mName.C_Str()));
        // A material counts as used as soon as some mesh has its index, even a mesh that no node
        // uses. Such a mesh is then reported alone, without its material.
        if (scene.mMeshes[i]->mMaterialIndex < scene.mNumMaterials) materialUsed[scene.mMeshes[i]->mMaterialIndex] = true;
    }
    for (unsigned i = 0; i < scene.mNumMaterials; ++i)
        if (!materialUsed[i]) unused.push_back("material " + VorlixTest::MaterialName(scene.mMaterials[i]));
    return unused;
}

// A model that fails after meshes were made for it or for the models below it
// takes them along, and the materials only they used; what models converted
// before it made stays, and what it made is made again for the models after it.
TEST_P(FbxScene, AFailedModelLeavesNoMeshOrMaterialBehind) {
    // Both attributes hold a text where a number is expected, so converting them fails. They share
    // the id 11 and the name, and so one can take the place of the other without a change to the
    // links.
    const Node badLight = Obj("NodeAttribute", 11, "Lamp", "Light", {Props({P("DecayType", "enum", {Value::S("quadratic")})})});
    const Node badCamera = Obj("NodeAttribute", 11, "Lamp", "Camera", {Props({P("AspectWidth", "double", {Value::S("wide")})})});
    auto material = [](int64_t id, const std::string& name) { return Obj("Material", id, name, ""); };
    // One quad, of the model's first material or, without a material layer, the default one.
    auto quad = [](int64_t id, const std::string& name, bool materials = true) {
        // A single polygon of four corners; -4 is the complement of 3 and ends it. Without the
        // layer the mesh has no material from the file and needs the default one, which must
        // disappear as well when its model fails.
        MeshSpec m;
        m.polygons = {0, 1, 2, -4};
        if (materials) {
            m.channels = {LayerChannel("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect", "Materials",
                                       Value::Ints({0}))};
            m.layers = {{LayerRef("LayerElementMaterial", 0)}};
        }
        return MeshNode(id, name, m);
    };
    struct Case {
        const char* what;
        std::vector<Node> objects;
        std::vector<Node> connections;
        std::vector<std::string> meshes;    // of the scene, in order
        std::vector<std::string> materials; // of the scene, in order
    };
    // In the third case the mesh and the material are first made for Lamp and dropped with it, so
    // Floor must not be handed the old indices. In the last case Lamp lists Stone before Glass, so
    // its quad uses Stone: Stone goes with it, while Glass stays because Floor, converted earlier,
    // uses it.
    const std::vector<Case> cases = {
        {"its own mesh, its light fails",
         {Obj("Model", 1, "Lamp", "Mesh"), quad(5, "Quad"), material(10, "Glass"), badLight,
          Obj("Model", 2, "Floor", "Mesh"), quad(6, "Tiles"), material(12, "Stone")},
         {Link(1, 0), Link(5, 1), Link(10, 1), Link(11, 1), Link(2, 0), Link(6, 2), Link(12, 2)},
         {"Tiles"},
         {"Stone"}},
        {"a child's mesh and the default material",
         {Obj("Model", 1, "Lamp", "Null"), badLight, Obj("Model", 3, "Shade", "Mesh"), quad(5, "Quad", false),
          Obj("Model", 2, "Floor", "Mesh"), quad(6, "Tiles"), material(12, "Stone")},
         {Link(1, 0), Link(11, 1), Link(3, 1), Link(5, 3), Link(2, 0), Link(6, 2), Link(12, 2)},
         {"Tiles"},
         {"Stone"}},
        {"a mesh and material shared with a model after it",
         {Obj("Model", 1, "Lamp", "Mesh"), quad(5, "Quad"), material(10, "Glass"), badLight,
          Obj("Model", 2, "Floor", "Mesh")},
         {Link(1, 0), Link(5, 1), Link(10, 1), Link(11, 1), Link(2, 0), Link(5, 2), Link(10, 2)},
         {"Quad"},
         {"Glass"}},
        {"a material of a model before it",
         {Obj("Model", 2, "Floor", "Mesh"), quad(6, "Tiles"), material(10, "Glass"),
          Obj("Model", 1, "Lamp", "Mesh"), quad(5, "Quad"), material(12, "Stone"), badLight},
         {Link(2, 0), Link(6, 2), Link(10, 2), Link(1, 0), Link(5, 1), Link(12, 1), Link(10, 1), Link(11, 1)},
         {"Tiles"},
         {"Glass"}},
    };
    // The first case again with a camera that fails.
    std::vector<Case> all = cases;
    all.push_back(cases.front());
    all.back().what = "its own mesh, its camera fails";
    // Object 3 of the first case is the failing light. The position has to be kept if the objects
    // of that case are reordered.
    all.back().objects[3] = badCamera;
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger logger;
        SceneSpec spec;
        spec.objects = c.objects;
        spec.connections = c.connections;
        const Import imp(File(spec));
        ASSERT_NE(imp.scene, nullptr) << imp.error;
        EXPECT_TRUE(logger.record().contains("failed to convert model Model::Lamp"));
        EXPECT_EQ(ChildNames(imp.scene->mRootNode), std::vector<std::string>{"Floor"});
        std::vector<std::string> meshes, materials;
        for (unsigned i = 0; i < imp.scene->mNumMeshes; ++i) meshes.push_back(imp.scene->mMeshes[i]->mName.C_Str());
        for (unsigned i = 0; i < imp.scene->mNumMaterials; ++i)
            materials.push_back(VorlixTest::MaterialName(imp.scene->mMaterials[i]));
        EXPECT_EQ(meshes, c.meshes);
        EXPECT_EQ(materials, c.materials);
        // The name lists above would not notice a mesh that is present but has lost its node, or
        // an index that refers to the wrong material; this check does.
        EXPECT_EQ(UnusedMeshesAndMaterials(*imp.scene), std::vector<std::string>{});
        EXPECT_EQ(imp.scene->mNumLights + imp.scene->mNumCameras, 0u);
    }
}

// A node's metadata: the "UDP3DSMAX" text (the model's own or its template's),
// whether it is a null, then every property of its own table that nothing read,
// by name in byte order, typed by its record; of two records of one name the
// later counts, and the template's other values stay out; binary files of
// every record width and byte order give the same.
TEST_P(FbxScene, MetadataListsTheUnreadPropertiesByName) {
    // A has a UDP3DSMAX text of its own, which goes before the one of the template, while B has
    // none and takes the template's. The template's other property, Inherited, may appear for
    // neither of them.
    const Node nodeTemplate("PropertyTemplate", {Value::S("FbxNode")},
                            {Props({P("UDP3DSMAX", "KString", {Value::S("from the template")}),
                                    P("Inherited", "int", {Value::I(5)})})});
    SceneSpec spec;
    spec.definitions = {Node("ObjectType", {Value::S("Model")}, {Node("Count", {Value::I(2)}), nodeTemplate})};
    spec.objects = {
        Obj("Model", 1, "A", "Null",
            {Props({P("Zeta", "double", {Value::D(0.5)}), P("alpha", "int", {Value::I(3)}),
                    P("Beta", "KString", {Value::S("b")}), P("Count", "ULongLong", {Value::L(1ll << 40)}),
                    P("Flag", "bool", {Value::I(1)}), Vec("Color", "ColorRGB", 0.25, 0.5, 1),
                    Vec("Lcl Translation", "Lcl Translation", 1, 2, 3), P("Mystery", "Unknown Type", {Value::I(1)}),
                    P("Dup", "enum", {Value::I(1)}), P("Dup", "enum", {Value::I(2)}),
                    P("UDP3DSMAX", "KString", {Value::S("own")}), P("Aa", "Number", {Value::D(2)}),
                    P("AA", "KTime", {Value::D(4)})})}),
        Obj("Model", 2, "B", "Null", {Props({P("Own", "Vector3D", {Value::D(1)})})}),
    };
    spec.connections = {Link(1, 0), Link(2, 0)};
    struct Entry {
        std::string key;
        vxMetadataType type;
        std::string value;
    };
    // Turns the metadata into plain records that can be compared. The type tag decides how mData
    // is read, and a type without a case here becomes "?", which fails the comparison. Floats go
    // through std::to_string and so have six decimals: 4 reads "4.000000".
    auto entries = [](const vxNode* n) {
        std::vector<Entry> out;
        const vxMetadata* md = n->mMetaData;
        for (unsigned i = 0; md && i < md->mNumProperties; ++i) {
            const vxMetadataEntry& e = md->mValues[i];
            std::string value;
            switch (e.mType) {
            case vxMetadataType_Bool: value = *static_cast<bool*>(e.mData) ? "true" : "false"; break;
            case vxMetadataType_Int: value = std::to_string(*static_cast<int32_t*>(e.mData)); break;
            case vxMetadataType_UInt64: value = std::to_string(*static_cast<uint64_t*>(e.mData)); break;
            case vxMetadataType_Float: value = std::to_string(*static_cast<float*>(e.mData)); break;
            case vxMetadataType_String: value = static_cast<vxString*>(e.mData)->C_Str(); break;
            case vxMetadataType_Vector3D: {
                const vxVector3D& v = *static_cast<vxVector3D*>(e.mData);
                value = std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
                break;
            }
            default: value = "?";
            }
            out.push_back({md->mKeys[i].C_Str(), e.mType, value});
        }
        return out;
    };
    // The number of entries is asserted before they are compared one by one, so that an additional
    // or missing entry cannot lead past the end of either list. The order counts too, as entry i
    // is compared with entry i.
    auto expect = [&](const vxNode* n, const std::vector<Entry>& want) {
        ASSERT_NE(n, nullptr);
        SCOPED_TRACE(n->mName.C_Str());
        const std::vector<Entry> got = entries(n);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].key, want[i].key);
            EXPECT_EQ(got[i].type, want[i].type) << want[i].key;
            EXPECT_EQ(got[i].value, want[i].value) << want[i].key;
        }
    };
    // Binary files of every record width and byte order read the same.
    std::vector<std::pair<std::string, std::string>> files = {{"as written", File(spec)}};
    // Record widths and byte orders exist only in binary files, so the text instance checks just
    // the one file and the binary instance four more.
    const std::vector<uint32_t> versions = GetParam() ? std::vector<uint32_t>{7400u, 7500u} : std::vector<uint32_t>{};
    for (uint32_t version : versions) {
        for (bool bigEndian : {false, true}) {
            BinaryLayout layout;
            layout.version = version;
            layout.bigEndian = bigEndian;
            SceneSpec versioned = spec;
            // The version is set twice: here for the nodes made from the spec, and in the layout
            // for the way the records are written. Setting only one would make the file disagree
            // with itself.
            versioned.version = static_cast<int32_t>(version);
            files.emplace_back(std::to_string(version) + (bigEndian ? " big-endian" : " little-endian"),
                               WriteBinary(SceneNodes(versioned), layout));
        }
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        const Import imp(file.second);
        ASSERT_NE(imp.scene, nullptr) << imp.error;
        // Two fixed entries lead, then the names follow in byte order, where capitals come before
        // small letters: AA, Aa, Beta and so on, with alpha last. Lcl Translation is missing
        // because the transformation read it, and Mystery because its type is not known. Count is
        // 2 to the 40th power, more than 32 bits hold.
        expect(Child(imp.scene->mRootNode, "A"), {{"UserProperties", vxMetadataType_String, "own"},
                                                  {"IsNull", vxMetadataType_Bool, "false"},
                                                  {"AA", vxMetadataType_Float, "4.000000"},
                                                  {"Aa", vxMetadataType_Float, "2.000000"},
                                                  {"Beta", vxMetadataType_String, "b"},
                                                  {"Color", vxMetadataType_Vector3D, "0.250000 0.500000 1.000000"},
                                                  {"Count", vxMetadataType_UInt64, "1099511627776"},
                                                  {"Dup", vxMetadataType_Int, "2"},
                                                  {"Flag", vxMetadataType_Bool, "true"},
                                                  {"Zeta", vxMetadataType_Float, "0.500000"},
                                                  {"alpha", vxMetadataType_Int, "3"}});
        // A vector of one value reads as absent.
        expect(Child(imp.scene->mRootNode, "B"), {{"UserProperties", vxMetadataType_String, "from the template"},
                                                  {"IsNull", vxMetadataType_Bool, "false"}});
    }
}

// Gives each test two instances whose names end in Text and Binary instead of 0 and 1, so a
// failure names its encoding.
INSTANTIATE_TEST_SUITE_P(Encodings, FbxScene, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

// Big-endian files and the 64-bit records of 7500 hold the same scene.
// Read from memory (where the file is read in place) and through a file
// system (into a copy of its own).
TEST(FbxReader, EveryBinaryLayoutGivesTheSameScene) {
    const Import reference(SceneFile(MaterialScene(), true));
    ASSERT_NE(reference.scene, nullptr) << reference.error;
    // Compares a scene with the reference mesh by mesh. The counts are asserted first because the
    // loop reads both scenes with one index, and the material index is checked here since
    // ExpectSameMesh leaves it out.
    auto expectReference = [&](const vxScene* scene) {
        ASSERT_EQ(scene->mNumMeshes, reference.scene->mNumMeshes);
        ASSERT_EQ(scene->mNumMaterials, reference.scene->mNumMaterials);
        for (unsigned k = 0; k < scene->mNumMeshes; ++k) {
            ExpectSameMesh(*scene->mMeshes[k], *reference.scene->mMeshes[k]);
            EXPECT_EQ(scene->mMeshes[k]->mMaterialIndex, reference.scene->mMeshes[k]->mMaterialIndex);
        }
        EXPECT_EQ(VorlixTest::MaterialInt(scene->mMaterials[0], "$tex.uvwsrc", vxTextureType_Diffuse, 0), 1);
    };
    for (uint32_t version : {7400u, 7500u}) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (bigEndian ? " big-endian" : " little-endian"));
            BinaryLayout layout;
            layout.version = version;
            layout.bigEndian = bigEndian;
            SceneSpec spec = MaterialScene();
            spec.version = static_cast<int32_t>(version);
            const std::string file = WriteBinary(SceneNodes(spec), layout);
            const Import imp(file);
            ASSERT_NE(imp.scene, nullptr) << imp.error;
            expectReference(imp.scene);
            const VorlixTest::FileSetImport viaFiles({{"scene.fbx", file}}, "scene.fbx");
            ASSERT_NE(viaFiles.scene, nullptr) << viaFiles.error;
            expectReference(viaFiles.scene);
        }
    }
}

TEST(FbxReader, RefusedFiles) {
    // The third text is built with an explicit length: the literal contains zero bytes, and a
    // string made from the bare pointer would stop after the 18 characters before them. With its
    // three zeros it has 21 bytes and ends before any record could start.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\n", "FBX-Parser unexpected end of file"},
        {"A: {\n}\n{}{}{}:\n", "FBX-Tokenize (line 3, col 7) unexpected colon"},
        {std::string("Kaydara FBX Binary\0\0\0", 21), "FBX-Tokenize (offset 0x0) file is too short"},
        {WriteText({Node("FBXHeaderExtension", {}, {Node("FBXVersion", {Value::I(6100)})})}),
         "unsupported, old format version"},
    };
    for (const auto& c : cases) {
        const Import imp(c.first);
        EXPECT_EQ(imp.scene, nullptr);
        // The expected text is searched for within the message and need not be all of it, and the
        // full message is printed when the search fails.
        EXPECT_NE(imp.error.find(c.second), std::string::npos) << imp.error;
    }
}

// A binary "KTime" stored as a long fails when the metadata reads it: that
// model is lost with an error, its siblings stay.
TEST(FbxReader, FailedModelKeepsItsSiblings) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec;
    spec.objects = {Obj("Model", 1, "First", "Null"),
                    Obj("Model", 2, "Broken", "Null", {Props({P("When", "KTime", {Value::L(5)})})}),
                    Obj("Model", 3, "Last", "Null")};
    spec.connections = {Link(1, 0), Link(2, 0), Link(3, 0)};
    const Import imp(SceneFile(spec, true));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    EXPECT_EQ(ChildNames(imp.scene->mRootNode), (std::vector<std::string>{"First", "Last"}));
    EXPECT_TRUE(logger.record().contains("FBX: failed to convert model Model::Broken: FBX-Parser"));
}

// A failed allocation while meshes are made ends the import or loses the
// model it hit; no mesh is left without its streams or faces.
TEST(FbxReader, FailedAllocationLeavesNoHalfMadeMesh) {
    for (const bool several : {false, true}) {
        SceneSpec spec = SkinnedScene();
        // Replaces the skinned scene, which has several materials, with one mesh that has no
        // material layer. The two take different ways through the mesh conversion, split and
        // unsplit, and each has allocations of its own that can fail.
        if (!several) {
            std::vector<double> normals;
            for (int i = 0; i < 15; ++i) normals.insert(normals.end(), {0, 0, 1});
            MeshSpec m;
            m.channels = {
                LayerChannel("LayerElementNormal", 0, "ByPolygonVertex", "Direct", "Normals", Value::Doubles(normals)),
                LayerChannel("LayerElementUV", 0, "ByVertice", "Direct", "UV",
                             Value::Doubles({0, 0, 1, 0, 1, 1, 0, 1}))};
            m.layers = {{LayerRef("LayerElementNormal", 0), LayerRef("LayerElementUV", 0)}};
            spec = SceneSpec();
            spec.objects = {Obj("Model", 1, "A", "Mesh"), MeshNode(5, "Chair", m)};
            spec.connections = {Link(1, 0), Link(5, 1)};
        }
        const std::string file = SceneFile(spec, true);
        // Lets a later allocation fail in each round, so that each step of the import is
        // interrupted once. The loop ends with the first round in which the import finished before
        // the failure was due.
        for (long n = 0;; ++n) {
            Vorlix::Importer importer;
            const vxScene* scene = nullptr;
            bool fired = false;
            {
                // The guard lives only in this inner block. The file and the importer are made
                // before it and the checks run after it, so the failure can hit nothing but the
                // import itself. Whether it fired has to be asked before the guard is gone.
                VorlixTest::FailAllocation fail(n);
                scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "fbx");
                fired = fail.Fired();
            }
            // A missing scene is an accepted outcome, and then the loop does not run. If there is
            // a scene, each mesh in it must have vertices and faces, whatever else was lost.
            for (unsigned i = 0; scene && i < scene->mNumMeshes; ++i) {
                const vxMesh& m = *scene->mMeshes[i];
                ASSERT_TRUE(m.mVertices && m.mNumVertices && m.mFaces && m.mNumFaces)
                    << "allocation " << n << ", mesh " << i << (several ? ", several materials" : "");
            }
            if (!fired) {
                break;
            }
        }
    }
}

// A NUL that a damaged binary file puts into a name or a text ends it there,
// and the scene read with no flags stays valid.
TEST(FbxReader, NamesAndTextsEndAtANul) {
    // The zero byte is made as a string of length one. Appended as a literal it would be taken for
    // an empty text, and the names below would hold no zero at all.
    const std::string nul(1, '\0');
    MeshSpec m;
    m.channels = {LayerChannel("LayerElementMaterial", 0, "AllSame", "IndexToDirect", "Materials", Value::Ints({0}))};
    m.layers = {{LayerRef("LayerElementMaterial", 0)}};
    SceneSpec spec;
    spec.objects = {
        Obj("Model", 1, "Cu" + nul + "be", "Mesh",
            {Props({P("UDP3DSMAX", "KString", {Value::S("note" + nul + "x")}),
                    P("Label" + nul + "x", "KString", {Value::S("left" + nul + "over")})})}),
        MeshNode(5, "Quad", m),
        Obj("Material", 10, "Oak" + nul + "x", "", {Node("ShadingModel", {Value::S("phong")}), Props({})}),
        Obj("Texture", 20, "Tex", "", {Node("RelativeFilename", {Value::S("wood.png" + nul + "old")})})};
    spec.connections = {Link(1, 0), Link(5, 1), Link(10, 1), Link(20, 10, "DiffuseColor")};
    // The last argument asks for no processing flags, so the validation below sees the scene as
    // the reader made it.
    const Import imp(SceneFile(spec, true), {}, 0);
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    // The name was written as "Cu", a zero byte and "be", and the node is found under the part
    // before the zero. The property name, the texts, the material and the texture path below are
    // cut in the same way.
    const vxNode* model = Child(imp.scene->mRootNode, "Cu");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(Meta(model, "UserProperties"), nullptr);
    EXPECT_STREQ(static_cast<vxString*>(Meta(model, "UserProperties")->mData)->C_Str(), "note");
    ASSERT_NE(Meta(model, "Label"), nullptr);
    EXPECT_STREQ(static_cast<vxString*>(Meta(model, "Label")->mData)->C_Str(), "left");
    const vxMaterial* material = imp.scene->mMaterials[imp.scene->mMeshes[0]->mMaterialIndex];
    EXPECT_EQ(VorlixTest::MaterialName(material), "Oak");
    EXPECT_EQ(VorlixTest::MaterialString(material, "$tex.file", vxTextureType_Diffuse, 0), "wood.png");
}

TEST(FbxReader, DescriptionAndDetection) {
    FBXImporter reader;
    EXPECT_STREQ(reader.GetInfo()->mName, "Autodesk FBX Importer");
    EXPECT_STREQ(reader.GetInfo()->mFileExtensions, "fbx");
    EXPECT_EQ(reader.GetInfo()->mFlags, unsigned(vxImporterFlags_SupportTextFlavour));
    // With no file system given and no look at the contents asked for, the extension alone
    // decides, and upper or lower case makes no difference.
    EXPECT_TRUE(reader.CanRead("model.FBX", nullptr, false));
    EXPECT_FALSE(reader.CanRead("model.obj", nullptr, false));
    VorlixTest::MapIOSystem io;
    io.files["noext"] = "; FBX 7.3.0 project file\n";
    // A name without an extension says nothing about the format, so the file is opened through the
    // given file system and recognised by its contents, even though the last argument is false.
    EXPECT_TRUE(reader.CanRead("noext", &io, false));
    // Before any import the reader is strict; imports read the configuration.
    EXPECT_TRUE(reader.Settings().strictMode);
}

// Every seventh prefix and every byte past the header, flipped, of a binary
// file, and every third prefix and byte of a text file, end cleanly; a scene
// read from them with no flags is valid.
TEST(FbxReader, EveryPrefixAndEveryCorruptedByteEndsCleanly) {
    // The binary run flips each byte from offset 27 on and leaves the header before it as it is,
    // so the changes reach the records. The text run has no such start offset and takes every
    // third byte to keep the number of imports down.
    const std::string data = WriteBinary(SceneNodes(MaterialScene()));
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(
        data, VorlixTest::Corruptions::Binary().Prefixes(7).Bytes(1, 27));
    const std::string text = SceneFile(MaterialScene(), false);
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(text,
                                                    VorlixTest::Corruptions::Text().Prefixes(3).Bytes(3));
}

} // namespace

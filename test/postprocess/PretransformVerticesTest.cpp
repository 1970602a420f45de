// Baking node transformations into the vertex data.
#include "postprocess/PretransformVerticesProcess.h"

#include "support/ColladaScenes.h"
#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/MemoryAllowance.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::Append;
using VorlixTest::Bits;
using VorlixTest::ExpectValid;
using VorlixTest::ExpectVec;
using VorlixTest::PrimitiveTypesOf;
using VorlixTest::Scaling;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetFaces;
using VorlixTest::Translation;

// One index list per face, so a mesh can mix face sizes: {0} is a point, {0, 1, 2} a triangle.
typedef std::vector<std::vector<unsigned int>> Faces;

// A mesh over the given positions with one face per entry of faces.
vxMesh* AddMesh(vxScene& scene, const std::vector<vxVector3D>& positions, const Faces& faces,
                unsigned int material = 0) {
    // The material index is stored unchecked, which lets tests build meshes that name a material
    // the scene does not have. Append hands the mesh to the scene, so the returned pointer is for
    // further setup and must not be deleted. The order of calls gives the mesh indices that nodes
    // use.
    vxMesh* mesh = new vxMesh();
    mesh->mMaterialIndex = material;
    mesh->mNumVertices = static_cast<unsigned int>(positions.size());
    mesh->mVertices = new vxVector3D[positions.size()];
    std::copy(positions.begin(), positions.end(), mesh->mVertices);
    SetFaces(mesh, faces);
    mesh->mPrimitiveTypes = PrimitiveTypesOf(faces);
    Append(scene.mMeshes, scene.mNumMeshes, mesh);
    return mesh;
}

// The triangle (0,0,0), (1,0,0), (0,1,0).
vxMesh* AddTriangle(vxScene& scene, unsigned int material = 0) {
    return AddMesh(scene, {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)}, {{0, 1, 2}}, material);
}

// Meant for a mesh that has no normals yet, since an earlier array would be leaked. The vector is
// stored as given, so a caller that needs unit length has to pass it.
void SetNormals(vxMesh* mesh, const vxVector3D& n) {
    mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) mesh->mNormals[v] = n;
}

// Wraps the support helper of the same name to set the local transformation too. The mesh indices
// are passed on as they are; one test uses this to refer to a mesh that does not exist.
vxNode* AddChild(vxNode* parent, const char* name, const vxMatrix4x4& transform,
                 const std::vector<unsigned int>& meshes = {}) {
    vxNode* child = VorlixTest::AddChild(parent, name, meshes);
    child->mTransformation = transform;
    return child;
}

// The root starts with an identity transformation and no meshes, so what a test adds below it is
// the whole effect on the vertices. Valid material indices run from 0 to numMaterials - 1.
std::unique_ptr<vxScene> MakeScene(unsigned int numMaterials = 1) {
    std::unique_ptr<vxScene> scene(new vxScene());
    scene->mRootNode = new vxNode("root");
    for (unsigned int m = 0; m < numMaterials; ++m) Append(scene->mMaterials, scene->mNumMaterials, new vxMaterial());
    return scene;
}

// A single bone holding vertex 0 at full weight is enough, as the tests just look at whether bones
// are gone afterwards.
void AddBone(vxMesh* mesh) {
    VorlixTest::AddBone(mesh, "bone", {{0, 1.f}});
}

// One animation with one channel, which targets the node that the tests call "a". The expected log
// message counts that one channel, so adding another here would change it.
void AddAnimation(vxScene& scene) {
    vxAnimation* anim = new vxAnimation();
    vxNodeAnim* channel = new vxNodeAnim();
    channel->mNodeName.Set("a");
    channel->mNumPositionKeys = 1;
    channel->mPositionKeys = new vxVectorKey[1];
    Append(anim->mChannels, anim->mNumChannels, channel);
    Append(scene.mAnimations, scene.mNumAnimations, anim);
}

// --- whole-scene behaviour -----------------------------------------------------

TEST(PretransformVerticesTest, SceneWithoutMeshesIsLeftAlone) {
    ScopedTestLogger log;
    auto scene = MakeScene();
    scene->mRootNode->mTransformation = Translation(1, 2, 3);
    AddChild(scene->mRootNode, "a", Translation(4, 0, 0));
    AddAnimation(*scene);
    Append(scene->mLights, scene->mNumLights, new vxLight());

    PretransformVerticesProcess step;
    step.Execute(scene.get());

    EXPECT_EQ(scene->mNumAnimations, 1u);
    EXPECT_EQ(scene->mNumLights, 1u);
    EXPECT_EQ(scene->mRootNode->mTransformation, Translation(1, 2, 3));
    EXPECT_EQ(scene->mRootNode->mChildren[0]->mTransformation, Translation(4, 0, 0));
    // A single line, the opening message, shows that the step returned before it reported any
    // work. The untouched animation, light and node matrices above say the same for the data.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.record().contains("PretransformVerticesProcess begin"));
}

// The step has its defaults until SetupProperties copies the importer's settings into it, so the
// flags are checked before and after that call. Keys that were not set leave their members false.
TEST(PretransformVerticesTest, ReadsItsKeysAndTheRootTransformationReplacesTheRoots) {
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_PP_PTV_ADD_ROOT_TRANSFORMATION, 1);
    importer.SetPropertyMatrix(VX_CONFIG_PP_PTV_ROOT_TRANSFORMATION, Scaling(2, 2, 2));
    PretransformVerticesProcess step;
    EXPECT_FALSE(step.mAddRootTransformation);
    EXPECT_TRUE(step.IsActive(vxProcess_PreTransformVertices));
    EXPECT_FALSE(step.IsActive(vxProcess_SplitLargeMeshes));
    step.SetupProperties(&importer);
    EXPECT_TRUE(step.mAddRootTransformation);
    EXPECT_FALSE(step.mKeepHierarchy);
    EXPECT_FALSE(step.mNormalize);

    auto scene = MakeScene();
    AddTriangle(*scene);
    scene->mRootNode->mTransformation = Translation(100, 0, 0); // discarded
    AddChild(scene->mRootNode, "a", Translation(1, 0, 0), {0});
    step.Execute(scene.get());

    const vxMesh* out = scene->mMeshes[0];
    // The child's shift is applied first and the configured scaling second: (0,0,0) goes to
    // (1,0,0) and then to (2,0,0). Had the root's own shift of 100 still counted, x would be far
    // larger.
    ExpectVec(out->mVertices[0], 2, 0, 0);
    ExpectVec(out->mVertices[2], 2, 2, 0);
    ExpectValid(scene.get());
}

// Baked vertices no longer fit bone offsets or node animations, so both kinds of data have to go,
// whichever way the nodes are treated. The array pointers are checked along with the counts,
// because a count of zero with a stale pointer would be a trap for later code.
TEST(PretransformVerticesTest, BonesAndAnimationsAreRemovedInBothModes) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping the hierarchy" : "flattening");
        ScopedTestLogger log;
        auto scene = MakeScene();
        AddBone(AddTriangle(*scene));
        AddChild(scene->mRootNode, "a", Translation(0, 0, 5), {0});
        AddAnimation(*scene);

        PretransformVerticesProcess step;
        step.mKeepHierarchy = keep;
        step.Execute(scene.get());

        EXPECT_EQ(scene->mNumAnimations, 0u);
        EXPECT_EQ(scene->mAnimations, nullptr);
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
            EXPECT_EQ(scene->mMeshes[i]->mNumBones, 0u);
            EXPECT_EQ(scene->mMeshes[i]->mBones, nullptr);
        }
        // Vertex 1 starts at (1,0,0), and the node moves it by 5 along z. Removing the bone must
        // not skip this transformation.
        ExpectVec(scene->mMeshes[0]->mVertices[1], 1, 0, 5);
        EXPECT_TRUE(log.record().contains("Removed 2 nodes and 1 animation channels"));
        EXPECT_TRUE(log.record().contains("Moved 1 meshes to WCS (number of output meshes: 1)"));
        ExpectValid(scene.get());
    }
}

// A chain of 100,000 nodes would exhaust the call stack if the step descended with one call per
// level. Each node adds 1 to x, so the mesh at the end lands at x = 100000, a whole number that
// float holds exactly.
TEST(PretransformVerticesTest, DeepNodeChainsNeedNoRecursion) {
    const unsigned int depth = 100000;
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping the hierarchy" : "flattening");
        auto scene = MakeScene();
        AddTriangle(*scene);
        vxNode* node = scene->mRootNode;
        for (unsigned int d = 0; d < depth; ++d) node = AddChild(node, ("n" + std::to_string(d)).c_str(), Translation(1, 0, 0));
        // The loop creates its nodes without meshes, so the last one gets its reference here. The
        // array is allocated with new[] because the node owns it.
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned int[1]{0};

        PretransformVerticesProcess step;
        step.mKeepHierarchy = keep;
        step.Execute(scene.get());
        ExpectVec(scene->mMeshes[0]->mVertices[0], float(depth), 0, 0);
        // When the hierarchy is kept, the root and all chain nodes remain, 100,001 in total.
        // Flattening leaves the root alone, because a single output mesh is held by the root
        // itself.
        EXPECT_EQ(PretransformVerticesProcess::CountNodes(scene->mRootNode), keep ? depth + 1 : 1u);
        ExpectValid(scene.get());
    }
}

// The identity leaves vertices exactly as they were; a matrix however close
// to it (a scale of 1.005, a shift of a few millimetres) is applied.
TEST(PretransformVerticesTest, OnlyTheExactIdentityLeavesVerticesAsTheyWere) {
    struct Case {
        const char* what;
        vxMatrix4x4 matrix;
        vxVector3D first;
    };
    vxMatrix4x4 shift;
    // This is the matrix class's own function, which writes into its second argument, not the
    // support helper of the same name that returns a matrix.
    vxMatrix4x4::Translation(vxVector3D(0.004f, 0, 0), shift);
    const std::vector<Case> cases = {
        {"identity", vxMatrix4x4(), vxVector3D(0.1f, 0.2f, 0.3f)},
        {"near-identity scale", Scaling(1.005f, 1.f, 0.995f), vxVector3D(0.1f * 1.005f, 0.2f, 0.3f * 0.995f)},
        {"small shift", shift, vxVector3D(0.1f + 0.004f, 0.2f, 0.3f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = MakeScene();
        AddMesh(*scene, {vxVector3D(0.1f, 0.2f, 0.3f), vxVector3D(7, 8, 9), vxVector3D(-1, 0, 1)}, {{0, 1, 2}});
        // In float, (0.6, 0.8, 0) need not have a length of exactly 1. If the identity were
        // applied like other matrices, normalising again could change the last bits, which the
        // exact comparison below would notice.
        SetNormals(scene->mMeshes[0], vxVector3D(0.6f, 0.8f, 0.f));
        AddChild(scene->mRootNode, "a", c.matrix, {0});
        PretransformVerticesProcess step;
        step.Execute(scene.get());
        const vxMesh* out = scene->mMeshes[0];
        // The identity is compared with EXPECT_EQ, as no arithmetic should have touched the data.
        // The other matrices involve rounding, so they go through ExpectVec.
        if (c.matrix == vxMatrix4x4()) {
            EXPECT_EQ(out->mVertices[0], c.first);
            EXPECT_EQ(out->mNormals[2], vxVector3D(0.6f, 0.8f, 0.f));
        } else {
            ExpectVec(out->mVertices[0], c.first.x, c.first.y, c.first.z);
        }
    }
}

TEST(PretransformVerticesTest, NormalsFollowTheInverseTransposeTangentsTheMatrix) {
    // Scaling x by 2 turns the plane x + y = 1 into x / 2 + y = 1: its normal
    // (1, 1, 0) becomes (1/2, 1, 0), its tangent (1, -1, 0) becomes (2, -1, 0).
    {
        auto scene = MakeScene();
        vxMesh* mesh = AddMesh(*scene, {vxVector3D(1, 0, 0), vxVector3D(0, 1, 0), vxVector3D(0, 1, 1)}, {{0, 1, 2}});
        // The factor 1 / sqrt(2) makes the input unit length and drops out of the expected values,
        // because the results are normalised again.
        SetNormals(mesh, vxVector3D(1, 1, 0) / std::sqrt(2.f));
        mesh->mTangents = new vxVector3D[3];
        mesh->mBitangents = new vxVector3D[3];
        for (unsigned int v = 0; v < 3; ++v) {
            mesh->mTangents[v] = vxVector3D(1, -1, 0) / std::sqrt(2.f);
            mesh->mBitangents[v] = vxVector3D(0, 0, 0); // stays 0, no NaN
        }
        PretransformVerticesProcess::ApplyTransform(mesh, Scaling(2, 1, 1));
        // The normal (1/2, 1, 0) has length sqrt(1/4 + 1) = sqrt(1.25), and the tangent (2, -1, 0)
        // further down has length sqrt(4 + 1) = sqrt(5).
        const float len = std::sqrt(1.25f);
        ExpectVec(mesh->mNormals[0], 0.5f / len, 1.f / len, 0);
        const float tangentLen = std::sqrt(5.f);
        ExpectVec(mesh->mTangents[1], 2.f / tangentLen, -1.f / tangentLen, 0);
        // Normalising a zero vector would divide by its zero length and give NaN, so it has to be
        // passed over. The exact comparison shows that it was.
        EXPECT_EQ(mesh->mBitangents[2], vxVector3D(0, 0, 0));
        ExpectVec(mesh->mVertices[0], 2, 0, 0);
    }
    // Flattening z away has no inverse, but the flattened triangle keeps its
    // normal; a mirror turns the normal with the surface.
    const struct {
        const char* what;
        vxMatrix4x4 m;
        vxVector3D normal;
    } cases[] = {
        {"flattened along z", Scaling(1, 1, 0), vxVector3D(0, 0, 1)},
        {"mirrored in z", Scaling(1, 1, -1), vxVector3D(0, 0, -1)},
    };
    for (const auto& c : cases) {
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (keep ? ", keeping the hierarchy" : ", flattening"));
            auto scene = MakeScene();
            // This triangle lies in z = 0 already, so scaling z by 0 leaves it where it is and its
            // normal must survive. Scaling z by -1 has the inverse transpose diag(1, 1, -1), which
            // turns (0,0,1) into (0,0,-1).
            SetNormals(AddTriangle(*scene), vxVector3D(0, 0, 1));
            AddChild(scene->mRootNode, "a", c.m, {0});
            PretransformVerticesProcess step;
            step.mKeepHierarchy = keep;
            step.Execute(scene.get());
            const vxVector3D& n = scene->mMeshes[0]->mNormals[0];
            ExpectVec(n, c.normal.x, c.normal.y, c.normal.z);
        }
    }
}

// Cameras and lights find their node by name, so the names set here must match those of the nodes.
// After the step the old nodes are gone, and the names on both sides have to be changed together
// to keep the link.
TEST(PretransformVerticesTest, CamerasAndLightsMoveToWorldSpace) {
    auto scene = MakeScene();
    AddTriangle(*scene);
    AddChild(scene->mRootNode, "geo", vxMatrix4x4(), {0});
    // The product scales first and moves afterwards. For the camera position, (1,0,0) becomes
    // (2,0,0) and then (12,0,0); the other order would give 22.
    const vxMatrix4x4 m = Translation(10, 0, 0) * Scaling(2, 2, 2);
    AddChild(scene->mRootNode, "cam", m);
    AddChild(scene->mRootNode, "lamp", m);
    vxCamera* cam = new vxCamera();
    cam->mName.Set("cam");
    cam->mPosition = vxVector3D(1, 0, 0);
    cam->mLookAt = vxVector3D(0, 0, 1);
    cam->mUp = vxVector3D(0, 1, 0);
    Append(scene->mCameras, scene->mNumCameras, cam);
    vxLight* light = new vxLight();
    light->mName.Set("lamp");
    light->mType = vxLightSource_SPOT;
    light->mColorDiffuse = vxColor3D(1, 1, 1);
    light->mDirection = vxVector3D(1, 0, 0);
    Append(scene->mLights, scene->mNumLights, light);
    vxLight* lost = new vxLight(); // matches no node: unchanged
    lost->mName.Set("elsewhere");
    lost->mPosition = vxVector3D(3, 3, 3);
    lost->mType = vxLightSource_POINT;
    lost->mColorDiffuse = vxColor3D(1, 1, 1);
    Append(scene->mLights, scene->mNumLights, lost);

    PretransformVerticesProcess step;
    step.Execute(scene.get());

    ExpectVec(cam->mPosition, 12, 0, 0);
    ExpectVec(cam->mLookAt, 0, 0, 2); // scaled, not translated or normalised
    ExpectVec(cam->mUp, 0, 2, 0);
    // The light's position was left at its default, the origin, so scaling has no effect on it and
    // only the shift of 10 shows.
    ExpectVec(light->mPosition, 10, 0, 0);
    ExpectVec(light->mDirection, 2, 0, 0);
    ExpectVec(lost->mPosition, 3, 3, 3);

    // The flat graph: one node per mesh, light and camera, which take its name.
    const vxNode* root = scene->mRootNode;
    EXPECT_STREQ(root->mName.data, "<dummy_root>");
    // The order is one mesh, two lights, one camera. The light that matched no node still gets a
    // node of its own, so it is renamed as well although its position stays.
    ASSERT_EQ(root->mNumChildren, 4u);
    EXPECT_STREQ(root->mChildren[0]->mName.data, "mesh_0");
    EXPECT_STREQ(root->mChildren[1]->mName.data, "light_0");
    EXPECT_STREQ(root->mChildren[2]->mName.data, "light_1");
    EXPECT_STREQ(root->mChildren[3]->mName.data, "cam_0");
    EXPECT_STREQ(light->mName.data, "light_0");
    EXPECT_STREQ(cam->mName.data, "cam_0");
    EXPECT_EQ(root->mChildren[3]->mParent, root);
    ExpectValid(scene.get());
}

// --- flattening ----------------------------------------------------------------

TEST(PretransformVerticesTest, FlatteningGathersEveryReferenceUnderItsOwnTransformation) {
    auto scene = MakeScene();
    AddTriangle(*scene);
    // Mesh 0 is referenced three times; only the last reference takes the
    // index arrays over.
    AddChild(scene->mRootNode, "a", Translation(0, 0, 1), {0});
    // This node has no mesh of its own, but its shift still counts for the node below it: 2 + 3 =
    // 5 along z.
    vxNode* b = AddChild(scene->mRootNode, "b", Translation(0, 0, 2));
    AddChild(b, "c", Translation(0, 0, 3), {0});
    AddChild(scene->mRootNode, "d", Translation(0, 0, 4), {0});

    PretransformVerticesProcess step;
    step.Execute(scene.get());

    // The references share one material and one vertex format, so they end in one mesh: three
    // times 3 vertices and three times 1 face.
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const vxMesh* out = scene->mMeshes[0];
    ASSERT_EQ(out->mNumVertices, 9u);
    ASSERT_EQ(out->mNumFaces, 3u);
    EXPECT_EQ(out->mPrimitiveTypes, unsigned(vxPrimitiveType_TRIANGLE));
    const float z[3] = {1, 5, 4}; // pre-order: a, c (under b), d
    for (unsigned int f = 0; f < 3; ++f) {
        ASSERT_EQ(out->mFaces[f].mNumIndices, 3u);
        for (unsigned int k = 0; k < 3; ++k) {
            // Each copy's indices have to be raised by the number of vertices gathered before it.
            // The triangle of the third copy, 0, 1, 2 in the source, becomes 6, 7, 8; without the
            // shift, all faces would point at the first copy.
            EXPECT_EQ(out->mFaces[f].mIndices[k], 3 * f + k);
            EXPECT_EQ(out->mVertices[3 * f + k].z, z[f]);
        }
    }
    // One mesh and nothing else: the root holds it.
    EXPECT_STREQ(scene->mRootNode->mName.data, "<dummy_root>");
    EXPECT_EQ(scene->mRootNode->mNumChildren, 0u);
    ASSERT_EQ(scene->mRootNode->mNumMeshes, 1u);
    EXPECT_EQ(scene->mRootNode->mMeshes[0], 0u);
    EXPECT_EQ(scene->mRootNode->mTransformation, vxMatrix4x4());
    ExpectValid(scene.get());
}

// Vertex data can be put in one mesh only if it has the same arrays and material. Of six source
// meshes, the one with an unknown material and the one no node refers to are dropped, and the
// other four differ in one of the two respects, so four outputs remain.
TEST(PretransformVerticesTest, FlatteningMakesOneMeshPerMaterialAndFormat) {
    auto scene = MakeScene(2);
    SetNormals(AddTriangle(*scene, 0), vxVector3D(0, 0, 1)); // 0: material 0, normals
    AddTriangle(*scene, 1);                                  // 1: material 1
    AddTriangle(*scene, 0);                                  // 2: material 0, no normals
    AddTriangle(*scene, 5);                                  // 3: no such material
    AddTriangle(*scene, 0);                                  // 4: referenced by no node
    vxMesh* uv = AddTriangle(*scene, 1);                     // 5: material 1, one-component UVs
    uv->mTextureCoords[0] = new vxVector3D[3];
    uv->mNumUVComponents[0] = 1;
    for (unsigned int v = 0; v < 3; ++v) uv->mTextureCoords[0][v] = vxVector3D(float(v), 0, 0);
    AddChild(scene->mRootNode, "a", Translation(1, 0, 0), {0, 1, 2, 3, 5});

    PretransformVerticesProcess step;
    step.Execute(scene.get());

    // Material 0: format 0x1 before 0x3; material 1: 0x1 before 0x101.
    ASSERT_EQ(scene->mNumMeshes, 4u);
    // The outputs are sorted by material and then by format, not by source order: they come from
    // sources 2, 0, 1 and 5. The checks that follow identify each one by its material and by the
    // arrays it has or lacks.
    EXPECT_EQ(scene->mMeshes[0]->mMaterialIndex, 0u);
    EXPECT_EQ(scene->mMeshes[0]->mNormals, nullptr);
    EXPECT_EQ(scene->mMeshes[0]->mNumVertices, 3u);
    EXPECT_EQ(scene->mMeshes[1]->mMaterialIndex, 0u);
    ASSERT_NE(scene->mMeshes[1]->mNormals, nullptr);
    ExpectVec(scene->mMeshes[1]->mNormals[0], 0, 0, 1);
    EXPECT_EQ(scene->mMeshes[2]->mMaterialIndex, 1u);
    EXPECT_EQ(scene->mMeshes[2]->mTextureCoords[0], nullptr);
    const vxMesh* withUV = scene->mMeshes[3];
    EXPECT_EQ(withUV->mMaterialIndex, 1u);
    ASSERT_NE(withUV->mTextureCoords[0], nullptr);
    // The source had one texture component, yet the output is expected to declare two; the x
    // values themselves come through unchanged.
    EXPECT_EQ(withUV->mNumUVComponents[0], 2u);
    EXPECT_EQ(withUV->mTextureCoords[0][2].x, 2.f);
    ExpectVec(withUV->mVertices[1], 2, 0, 0);
    // Outputs can be gathered from several sources, so they do not take over a mesh name.
    EXPECT_EQ(withUV->mName.length, 0u);

    ASSERT_EQ(scene->mRootNode->mNumChildren, 4u);
    for (unsigned int i = 0; i < 4; ++i) {
        const vxNode* child = scene->mRootNode->mChildren[i];
        EXPECT_EQ(std::string(child->mName.data), "mesh_" + std::to_string(i));
        ASSERT_EQ(child->mNumMeshes, 1u);
        EXPECT_EQ(child->mMeshes[0], i);
    }
    ExpectValid(scene.get());
}

TEST(PretransformVerticesTest, FlatteningWithNothingToGatherFails) {
    auto scene = MakeScene();
    AddTriangle(*scene, 0); // referenced by no node
    AddTriangle(*scene, 3); // material out of range
    // Of the two references, 1 leads to a mesh whose material is out of range and 7 lies past the
    // end of the mesh list. Mesh 0 is usable but has no reference, so nothing can be gathered.
    AddChild(scene->mRootNode, "a", vxMatrix4x4(), {1, 7});
    PretransformVerticesProcess step;
    // A manual try block lets the message be compared, not just the exception type. The scene must
    // still be destructible after the throw, because the unique_ptr deletes it when the test ends.
    try {
        step.Execute(scene.get());
        FAIL() << "no exception";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ(e.what(), "No output meshes: all meshes are orphaned and are not referenced by any nodes");
    }
}

TEST(PretransformVerticesTest, FlatteningSkipsMeshesWithInconsistentData) {
    ScopedTestLogger log;
    auto scene = MakeScene();
    AddTriangle(*scene);
    vxMesh* broken = AddTriangle(*scene);
    // With 3 vertices, valid indices are 0 to 2, so 3 is the first one past the end. Merged into a
    // shared output, such an index could end up pointing at a vertex of another mesh.
    broken->mFaces[0].mIndices[1] = 3;
    AddChild(scene->mRootNode, "a", Translation(1, 0, 0), {0, 1});
    PretransformVerticesProcess step;
    step.Execute(scene.get());
    // The broken mesh has the same material and format as the good one, so it would have been
    // merged with it. A vertex count of 3 instead of 6 shows that none of its data got in.
    ASSERT_EQ(scene->mNumMeshes, 1u);
    EXPECT_EQ(scene->mMeshes[0]->mNumVertices, 3u);
    EXPECT_TRUE(log.record().contains("a mesh with inconsistent data is skipped"));
    ExpectValid(scene.get());
}

// A morph target of the mesh that moves its vertices by `offset` and turns
// its normals to (0, 1, 0).
vxAnimMesh* AddMorphTarget(vxMesh* mesh, const vxVector3D& offset) {
    // Targets hold full positions, not differences from the base mesh, so they need the same
    // transformation as the base vertices. Their content is derived from the mesh as it is at the
    // time of the call, and the order of calls decides the target index. The mesh owns the result.
    vxAnimMesh* target = new vxAnimMesh();
    target->mNumVertices = mesh->mNumVertices;
    target->mVertices = new vxVector3D[mesh->mNumVertices];
    target->mNormals = new vxVector3D[mesh->mNumVertices];
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        target->mVertices[v] = mesh->mVertices[v] + offset;
        target->mNormals[v] = vxVector3D(0, 1, 0);
    }
    Append(mesh->mAnimMeshes, mesh->mNumAnimMeshes, target);
    return target;
}

// If the step moved the base mesh alone, blending towards a target would pull the shape back to
// where it was before. Meshes that match in material and format but not in targets must also stay
// apart, as a merged mesh needs a target vertex for every base vertex.
TEST(PretransformVerticesTest, MorphTargetsMoveWithTheirMeshInBothModes) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping the hierarchy" : "flattening");
        auto scene = MakeScene();
        vxMesh* morphed = AddTriangle(*scene);       // 0: two targets, referenced twice
        SetNormals(morphed, vxVector3D(0, 0, 1));
        AddMorphTarget(morphed, vxVector3D(0, 0, 1));
        AddMorphTarget(morphed, vxVector3D(0, 0, 2));
        SetNormals(AddTriangle(*scene), vxVector3D(0, 0, 1)); // 1: same material and format, no targets
        // Vertex 2 goes from (0,1,0) to (0,2,0) and then to (10,2,0). The scaling leaves z alone,
        // so the targets' offsets along z keep their size, and it stretches the target normal
        // (0,1,0) along its own axis, which normalising undoes.
        AddChild(scene->mRootNode, "a", Translation(10, 0, 0) * Scaling(1, 2, 1), {0, 1});
        AddChild(scene->mRootNode, "b", Translation(20, 0, 0), {0});

        PretransformVerticesProcess step;
        step.mKeepHierarchy = keep;
        step.Execute(scene.get());

        // Flattening: the mesh without targets, then the one with them
        // holding both references. Keeping: the meshes, then the copy for b.
        ASSERT_EQ(scene->mNumMeshes, keep ? 3u : 2u);
        EXPECT_EQ(scene->mMeshes[keep ? 1 : 0]->mNumAnimMeshes, 0u);
        // Starts with the flattened layout, where the mesh with targets comes second. In the other
        // mode the original and its copy take its place, at 0 and 2.
        std::vector<const vxMesh*> withTargets = {scene->mMeshes[1]};
        if (keep) {
            withTargets = {scene->mMeshes[0], scene->mMeshes[2]};
            ExpectVec(scene->mMeshes[0]->mVertices[2], 10, 2, 0); // under a
            ExpectVec(scene->mMeshes[2]->mVertices[2], 20, 1, 0); // under b
        } else {
            // Node a's reference first, then b's.
            ASSERT_EQ(scene->mMeshes[1]->mNumVertices, 6u);
            // Index 2 is the third vertex of the first copy, and index 5 is the third vertex of
            // the second, which follows directly.
            ExpectVec(scene->mMeshes[1]->mVertices[2], 10, 2, 0);
            ExpectVec(scene->mMeshes[1]->mVertices[5], 20, 1, 0);
        }
        for (const vxMesh* mesh : withTargets) {
            ASSERT_EQ(mesh->mNumAnimMeshes, 2u);
            for (unsigned int t = 0; t < 2; ++t) {
                const vxAnimMesh* target = mesh->mAnimMeshes[t];
                // In the flattened mesh this means 6 vertices per target: the targets have to be
                // gathered in the same order as the base vertices, or the comparison by index
                // below fails.
                ASSERT_EQ(target->mNumVertices, mesh->mNumVertices);
                for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
                    SCOPED_TRACE(testing::Message() << "target " << t << " vertex " << v);
                    // Each target vertex lies where its base vertex lies, moved by the offset.
                    const vxVector3D& base = mesh->mVertices[v];
                    ExpectVec(target->mVertices[v], base.x, base.y, base.z + float(t + 1));
                    ExpectVec(target->mNormals[v], 0, 1, 0);
                }
            }
        }
        ExpectValid(scene.get());
    }
}

// --- keeping the hierarchy -----------------------------------------------------

TEST(PretransformVerticesTest, KeepingTheHierarchyCopiesMeshesOnlyForMismatchingTransforms) {
    // The first node to use a mesh transforms it in place. A later node shares it if its world
    // matrix is equal and otherwise needs a copy, which is itself shared by further nodes with the
    // same matrix. This test has one node for each of these outcomes.
    ScopedTestLogger log;
    auto scene = MakeScene();
    AddTriangle(*scene);
    AddTriangle(*scene); // referenced once
    AddChild(scene->mRootNode, "a", Translation(1, 0, 0), {0});
    vxNode* b = AddChild(scene->mRootNode, "b", Translation(1, 0, 0), {0});     // equal: shared
    vxNode* c = AddChild(scene->mRootNode, "c", Translation(0, 5, 0), {1, 0}); // mismatch: copy
    vxNode* d = AddChild(scene->mRootNode, "d", vxMatrix4x4());
    vxNode* e = AddChild(d, "e", Translation(0, 5, 0), {0}); // same as c: reuses the copy

    PretransformVerticesProcess step;
    step.mKeepHierarchy = true;
    step.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 3u);
    // Node c needs the copy of mesh 0, stored at index 2. Node e has the same world matrix, as d
    // adds nothing to it, so a second message here would mean a wasted copy.
    EXPECT_EQ(log.record().count("PretransformVertices: Copying mesh due to mismatching transforms"), 1u);
    EXPECT_EQ(b->mMeshes[0], 0u);
    EXPECT_EQ(c->mMeshes[0], 1u);
    EXPECT_EQ(c->mMeshes[1], 2u);
    EXPECT_EQ(e->mMeshes[0], 2u);
    // Two nodes refer to this mesh; applying the shift for both would give x = 3 instead of 2.
    ExpectVec(scene->mMeshes[0]->mVertices[1], 2, 0, 0); // transformed once
    ExpectVec(scene->mMeshes[1]->mVertices[1], 1, 5, 0);
    // The copy has to start from the untransformed vertices: (1,0,0) moved by 5 along y. Copying
    // mesh 0 after its shift along x would have given (2,5,0).
    ExpectVec(scene->mMeshes[2]->mVertices[1], 1, 5, 0);

    // Names stay, transformations are all identity.
    EXPECT_STREQ(scene->mRootNode->mName.data, "root");
    EXPECT_STREQ(e->mName.data, "e");
    // The matrices are part of the vertices now, so a matrix left on a node would be applied a
    // second time by whoever draws the scene.
    for (const vxNode* n : {scene->mRootNode, b, c, d, e}) EXPECT_EQ(n->mTransformation, vxMatrix4x4());
    EXPECT_TRUE(log.record().contains("Moved 2 meshes to WCS (number of output meshes: 3)"));
    ExpectValid(scene.get());
}

TEST(PretransformVerticesTest, NormalizingMapsTheSceneIntoTheUnitBox) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping the hierarchy" : "flattening");
        auto scene = MakeScene();
        AddMesh(*scene, {vxVector3D(0, 0, 0), vxVector3D(4, 2, 1), vxVector3D(2, 1, 0)}, {{0, 1, 2}});
        AddChild(scene->mRootNode, "a", vxMatrix4x4(), {0});
        PretransformVerticesProcess step;
        step.mKeepHierarchy = keep;
        step.mNormalize = true;
        step.Execute(scene.get());
        const vxMesh* out = scene->mMeshes[0];
        // The bounds run from (0,0,0) to (4,2,1), with the centre at (2, 1, 0.5). The distances
        // from it are divided by 2, half the largest side, for all three axes, so the proportions
        // stay: the first corner becomes (-2/2, -1/2, -0.5/2).
        ExpectVec(out->mVertices[0], -1, -0.5f, -0.25f);
        ExpectVec(out->mVertices[1], 1, 0.5f, 0.25f);
        ExpectVec(out->mVertices[2], 0, 0, -0.25f);
    }
    // All positions in one point: centred, no division by zero.
    auto scene = MakeScene();
    AddMesh(*scene, {vxVector3D(3, 3, 3)}, {{0}});
    AddChild(scene->mRootNode, "a", vxMatrix4x4(), {0});
    PretransformVerticesProcess step;
    step.mNormalize = true;
    step.Execute(scene.get());
    // The box around a single point has no size to divide by. Subtracting the centre alone brings
    // the point to the origin, and NaN would fail this comparison.
    EXPECT_EQ(scene->mMeshes[0]->mVertices[0], vxVector3D(0, 0, 0));
}

} // namespace

namespace {

// Reads a Collada document with the step, under an allowance of mb MB (-1: the default one).
const vxScene* ReadPretransformed(Importer& importer, const std::string& file, int mb) {
    // A negative value leaves the property unset, which keeps the importer's default. Zero is
    // passed on, as the tests use it for reading without an allowance. The scene belongs to the
    // importer, which must outlive its use.
    if (mb >= 0) importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, mb);
    return importer.ReadFileFromMemory(file.data(), file.size(),
                                       vxProcess_PreTransformVertices | vxProcess_ValidateDataStructure, "dae");
}

// The import failed at the copies the step would make, past an allowance of mb MB.
::testing::AssertionResult RefusedAtTheCopies(const vxScene* scene, const Importer& importer, int mb) {
    // Checks the start of the message along with the failure, so that running out of allowance at
    // an earlier stage, such as parsing, does not pass for a refusal by this step.
    return VorlixTest::RefusedAtTheAllowance(scene, importer.GetErrorString(),
                                             "PretransformVertices: The copies of the meshes that several nodes share",
                                             VorlixTest::SetAllowance(mb));
}

} // namespace

TEST(PretransformVerticesTest, CopiesOfAMeshManyNodesShareAreBounded) {
    // Side-by-side nodes that each instance one mesh of 2,000 triangles,
    // some 160 kB a copy: a few are copied into place; 300 copies pass an
    // allowance of 32 MB, and the step fails in both modes, while without an
    // allowance or with a larger one they are all made.
    struct Case {
        size_t nodes;
        bool keepHierarchy;
        int allowanceMB; // -1: the default
    };
    // By the estimate above, 300 copies take about 300 x 160 kB = 48 MB, which is past 32 MB and
    // within 96 MB. Eight copies take little more than 1 MB and fit the default.
    const Case cases[] = {{8, false, -1},  {8, true, -1},  {300, false, 32}, {300, true, 32},
                          {300, false, 0}, {300, true, 0}, {300, false, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nodes) + (c.keepHierarchy ? " nodes, hierarchy kept, " : " nodes, ") +
                     std::to_string(c.allowanceMB) + " MB");
        const std::string file = VorlixTest::DaeWithNodesSharingOneMesh(2000, c.nodes);
        // A read without any step tells how many vertices the shared mesh has, so the total
        // expected below does not depend on how the Collada reader lays them out.
        Importer plain;
        const vxScene* shared = plain.ReadFileFromMemory(file.data(), file.size(), 0, "dae");
        ASSERT_NE(shared, nullptr) << plain.GetErrorString();
        ASSERT_EQ(shared->mNumMeshes, 1u);
        const unsigned int vertices = shared->mMeshes[0]->mNumVertices;

        Importer importer;
        importer.SetPropertyInteger(VX_CONFIG_PP_PTV_KEEP_HIERARCHY, c.keepHierarchy ? 1 : 0);
        const vxScene* scene = ReadPretransformed(importer, file, c.allowanceMB);
        if (c.allowanceMB == 32) {
            EXPECT_TRUE(RefusedAtTheCopies(scene, importer, 32));
            continue;
        }
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        unsigned int total = 0;
        for (unsigned int m = 0; m < scene->mNumMeshes; ++m) total += scene->mMeshes[m]->mNumVertices;
        // The sum is the same in both modes: one copy per node, either as separate meshes or
        // gathered in one. A smaller total would mean that nodes were lost.
        EXPECT_EQ(total, c.nodes * vertices);
        EXPECT_EQ(scene->mNumMeshes, c.keepHierarchy ? c.nodes : 1u);
    }
}

// Linked duplicates as exporters write them, a node for each, every one a copy once pre-transformed:
// 36 of a mesh of 20,000 triangles fit the default allowance of their file, and stay within it;
// 100 of a mesh of 2,000 pass an allowance of 16 MB, and fit a larger one or none, staying within
// it. A hundred instances under materials of their own (no copies, a mesh each) are not all held
// twice, as sources and as outputs, either.
TEST(PretransformVerticesTest, LinkedDuplicatesOfAMeshArePretransformedWithinTheAllowance) {
    const struct {
        unsigned int triangles;
        unsigned int duplicates;
        int allowanceMB; // -1: the default
        bool materialPerDuplicate;
    } cases[] = {{20000, 36, -1, false}, {2000, 100, 16, false}, {2000, 100, 64, false}, {2000, 100, 0, false},
                 {2000, 100, 40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.duplicates) + " x " + std::to_string(c.triangles) + ", " +
                     std::to_string(c.allowanceMB) + " MB" + (c.materialPerDuplicate ? ", materials" : ""));
        const std::string file = VorlixTest::DaeOfLinkedDuplicates(c.triangles, c.duplicates, c.materialPerDuplicate);
        // Created after the document and before the importer, so that it spans the importer's
        // whole work.
        VorlixTest::MemoryMeter meter;
        Importer importer;
        const vxScene* scene = ReadPretransformed(importer, file, c.allowanceMB);
        if (c.allowanceMB == 16) {
            EXPECT_TRUE(RefusedAtTheCopies(scene, importer, 16));
            continue;
        }
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        // Flattening puts duplicates of one material in a single mesh. With a material for each,
        // nothing can be merged and 100 meshes come out.
        ASSERT_EQ(c.materialPerDuplicate ? c.duplicates : 1u, scene->mNumMeshes);
        unsigned int vertices = 0, faces = 0;
        for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
            vertices += scene->mMeshes[m]->mNumVertices;
            faces += scene->mMeshes[m]->mNumFaces;
        }
        // Each triangle is expected with three vertices of its own: 2,000 triangles in 100
        // duplicates make 600,000 vertices, and 20,000 in 36 make 2,160,000.
        EXPECT_EQ(c.duplicates * c.triangles * 3, vertices);
        EXPECT_EQ(c.duplicates * c.triangles, faces);
        // An allowance of 0 sets no bound, so there is nothing to compare the peak with. For the
        // default, the bound grows with the document by 64 bytes for each of its bytes, on top of
        // a fixed part.
        if (c.allowanceMB != 0) {
            EXPECT_LT(meter.Peak(), c.allowanceMB < 0 ? 256 * VorlixTest::kAllowanceMB + 64 * file.size()
                                                      : c.allowanceMB * VorlixTest::kAllowanceMB);
        }
    }
}

// The Collada reader: the scene built from a document.
#include "formats/collada/ColladaTestDocs.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>

#include "support/BinaryWriter.h"
#include "support/SceneBuilders.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace Vorlix;
using namespace ColladaTest;
using VorlixTest::ScopedTestLogger;

namespace {

// A miss is recorded with the name that was looked up, and the null pointer is still returned:
// gtest's fatal ASSERT macros expand to a plain return, which a function with a return value
// cannot hold.
const vxNode* Child(const vxNode* node, const char* name) {
    const vxNode* found = node->FindNode(name);
    EXPECT_NE(nullptr, found) << name;
    return found;
}

// Builds the copy from the stored length instead of looking for a terminator, so a comparison with
// the result covers each character the string holds. ConvertPath relies on this to see a control
// character in its output.
std::string Name(const vxString& s) {
    return std::string(s.data, s.length);
}

} // namespace

// The checks start with the static description, then ask CanRead about a small in-memory file
// system. The version fields give the accepted range as major and minor pairs, here 1.3 up to 1.5.
TEST(ColladaImporter, DescriptionAndDetection) {
    ColladaImporter loader;
    const vxImporterDesc* desc = loader.GetInfo();
    EXPECT_STREQ("Collada Importer", desc->mName);
    EXPECT_STREQ("dae", desc->mFileExtensions);
    EXPECT_EQ(1u, desc->mFlags);
    EXPECT_EQ(1u, desc->mMinMajor);
    EXPECT_EQ(3u, desc->mMinMinor);
    EXPECT_EQ(1u, desc->mMaxMajor);
    EXPECT_EQ(5u, desc->mMaxMinor);

    VorlixTest::MapIOSystem io;
    // The three files separate the two ways of detection: a.xml and b.xml share an extension and
    // differ in their root element, while c.txt has the content of a.xml under an extension that
    // says nothing.
    io.files["a.xml"] = "<?xml version=\"1.0\"?><collada version=\"1.4.1\"/>";
    io.files["b.xml"] = "<?xml version=\"1.0\"?><model/>";
    io.files["c.txt"] = io.files["a.xml"];
    // "x.DAE" is not in the file map, so this answer can come from the extension alone, compared
    // without regard to case.
    EXPECT_TRUE(loader.CanRead("x.DAE", &io, false));
    EXPECT_TRUE(loader.CanRead("a.xml", &io, false));
    // For .xml the extension is not enough: the root element decides, which is why a.xml is
    // accepted and b.xml is not.
    EXPECT_FALSE(loader.CanRead("b.xml", &io, false));
    // With the last argument false the content of a file with an unknown extension does not count;
    // with true the same file is accepted for its root element.
    EXPECT_FALSE(loader.CanRead("c.txt", &io, false));
    EXPECT_TRUE(loader.CanRead("c.txt", &io, true));
    // Without a file system the content cannot be read, and the .xml extension is then accepted by
    // itself. The same holds whatever the file would contain.
    EXPECT_TRUE(loader.CanRead("a.xml", nullptr, false));
}

// The expected counts, names and indices below belong together with the text that FullDocument()
// returns. A change to that document has to be carried through here, and in the later tests that
// import it and expect its four meshes.
TEST(ColladaImporter, FullDocument) {
    ScopedTestLogger log;
    Import imp(FullDocument());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* scene = imp.scene;

    // Nodes
    const vxNode* root = scene->mRootNode;
    EXPECT_EQ("Scene", Name(root->mName));
    ASSERT_EQ(5u, root->mNumChildren);
    const vxNode* quad = Child(root, "QuadNode");
    // Matrices keep the translation in their fourth column, so a4, b4 and c4 are x, y and z. The
    // position keys checked further down start from this same translation of 1, 2, 3.
    EXPECT_FLOAT_EQ(1.f, quad->mTransformation.a4);
    EXPECT_FLOAT_EQ(3.f, quad->mTransformation.c4);
    const vxNode* holder = Child(root, "LampHolder");
    ASSERT_EQ(1u, holder->mNumChildren);
    EXPECT_EQ("Lamp", Name(holder->mChildren[0]->mName));
    // The parent pointer is checked as well as the child list, since the two are stored apart and
    // code that walks upwards depends on the first.
    EXPECT_EQ(holder, holder->mChildren[0]->mParent);
    EXPECT_FLOAT_EQ(5.f, holder->mChildren[0]->mTransformation.b4);

    // Materials: in id order, the one without an effect left out.
    ASSERT_EQ(2u, scene->mNumMaterials);
    EXPECT_EQ("red", VorlixTest::MaterialName(scene->mMaterials[0]));
    EXPECT_EQ("wood", VorlixTest::MaterialName(scene->mMaterials[1]));
    const vxMaterial* wood = scene->mMaterials[1];
    // A material property is looked up by its key together with a texture type and an index.
    // Properties that belong to no texture use 0 for both, while the "$tex" ones need the type of
    // their slot.
    EXPECT_EQ(vxShadingMode_Phong, VorlixTest::MaterialInt(wood, "$mat.shadingm", 0, 0));
    EXPECT_EQ(vxShadingMode_Gouraud, VorlixTest::MaterialInt(scene->mMaterials[0], "$mat.shadingm", 0, 0));
    EXPECT_FLOAT_EQ(0.75f, VorlixTest::MaterialFloat(wood, "$mat.opacity", 0, 0));
    EXPECT_EQ("C:/tex/wood dark.png", VorlixTest::MaterialString(wood, "$tex.file", vxTextureType_Diffuse, 0));
    EXPECT_EQ(0, VorlixTest::MaterialInt(wood, "$tex.uvwsrc", vxTextureType_Diffuse, 0));
    VorlixTest::ExpectColor(VorlixTest::MaterialColor(scene->mMaterials[0], "$clr.diffuse", 0, 0), 1, 0, 0, 1);

    // Meshes: one per (reference, submesh, material).
    ASSERT_EQ(4u, scene->mNumMeshes);
    ASSERT_EQ(2u, quad->mNumMeshes);
    // A node stores indices into the scene's mesh array, not meshes, so each lookup takes two
    // steps. The order within the node follows the submeshes: the triangle first, then the
    // polygon.
    const vxMesh* tri = scene->mMeshes[quad->mMeshes[0]];
    const vxMesh* poly = scene->mMeshes[quad->mMeshes[1]];
    EXPECT_EQ("Quad", Name(tri->mName));
    // Material indices refer to the sorted list checked above: 1 is "wood" and 0 is "red".
    EXPECT_EQ(1u, tri->mMaterialIndex);
    EXPECT_EQ(0u, poly->mMaterialIndex);
    EXPECT_EQ(3u, tri->mNumVertices);
    ASSERT_EQ(1u, poly->mNumFaces);
    // The four-cornered polygon stays one face with four indices; the reader itself does not split
    // it into triangles.
    EXPECT_EQ(4u, poly->mFaces[0].mNumIndices);
    ASSERT_NE(nullptr, poly->mNormals);
    VorlixTest::ExpectVector(poly->mNormals[3], 0, 0, 1);
    ASSERT_NE(nullptr, poly->mTextureCoords[0]);
    // Texture coordinates are stored as three-component vectors whatever the document gives. The
    // component count tells that two are meant, and the third is filled with 0, as the next check
    // shows.
    EXPECT_EQ(2u, poly->mNumUVComponents[0]);
    VorlixTest::ExpectVector(poly->mTextureCoords[0][2], 1, 1, 0);
    VorlixTest::ExpectVector(poly->mVertices[3], 0, 1, 0);

    // Skin
    const vxNode* skinned = Child(root, "Skinned");
    ASSERT_EQ(2u, skinned->mNumMeshes);
    // The skinned node refers to two meshes as well, one for each submesh. The second is the
    // polygon with four vertices, whose bones are checked here.
    const vxMesh* skin = scene->mMeshes[skinned->mMeshes[1]];
    EXPECT_EQ(4u, skin->mNumVertices);
    ASSERT_EQ(2u, skin->mNumBones);
    EXPECT_EQ("Bone0", Name(skin->mBones[0]->mName)) << "found by sid, named after the node";
    EXPECT_EQ("Bone1", Name(skin->mBones[1]->mName));
    ASSERT_EQ(2u, skin->mBones[0]->mNumWeights) << "the zero weight is dropped";
    // Weights refer to vertices of this mesh, not to positions of the document. Bone 0 acts on
    // vertices 0 and 1, and the second weight of bone 1 acts on vertex 2.
    EXPECT_EQ(0u, skin->mBones[0]->mWeights[0].mVertexId);
    EXPECT_FLOAT_EQ(0.5f, skin->mBones[0]->mWeights[0].mWeight);
    EXPECT_EQ(1u, skin->mBones[0]->mWeights[1].mVertexId);
    ASSERT_EQ(2u, skin->mBones[1]->mNumWeights);
    EXPECT_EQ(2u, skin->mBones[1]->mWeights[1].mVertexId);
    // The offset matrices lead from the mesh to the bone, so a translation of -1 in x or -2 in y
    // is the inverse of where the joint stands when it is bound.
    EXPECT_FLOAT_EQ(-1.f, skin->mBones[0]->mOffsetMatrix.a4);
    EXPECT_FLOAT_EQ(-2.f, skin->mBones[1]->mOffsetMatrix.b4);

    // Lights and cameras, named after their nodes.
    ASSERT_EQ(1u, scene->mNumLights);
    EXPECT_EQ("Lamp", Name(scene->mLights[0]->mName));
    EXPECT_EQ(vxLightSource_DIRECTIONAL, scene->mLights[0]->mType);
    EXPECT_FLOAT_EQ(0.5f, scene->mLights[0]->mColorDiffuse.b);
    ASSERT_EQ(1u, scene->mNumCameras);
    const vxCamera* cam = scene->mCameras[0];
    EXPECT_EQ("CameraNode", Name(cam->mName));
    EXPECT_FLOAT_EQ(1.5f, cam->mAspect);
    // Angles are given in degrees in the document and stored in radians; the factor is pi / 180,
    // so 60 degrees become about 1.0472.
    EXPECT_FLOAT_EQ(60.f * 0.017453292f, cam->mHorizontalFOV);
    EXPECT_FLOAT_EQ(0.5f, cam->mClipPlaneNear);
    EXPECT_FLOAT_EQ(50.f, cam->mClipPlaneFar);
    // A camera looks along its own negative z axis. Where it points in the scene comes from the
    // transformation of the node whose name it bears.
    VorlixTest::ExpectVector(cam->mLookAt, 0, 0, -1);

    // Animation of the translation's X.
    ASSERT_EQ(1u, scene->mNumAnimations);
    const vxAnimation* anim = scene->mAnimations[0];
    // With one tick per second the key times are seconds, and the duration is the time of the last
    // key.
    EXPECT_DOUBLE_EQ(2.0, anim->mDuration);
    EXPECT_DOUBLE_EQ(1.0, anim->mTicksPerSecond);
    ASSERT_EQ(1u, anim->mNumChannels);
    const vxNodeAnim* ch = anim->mChannels[0];
    EXPECT_EQ("QuadNode", Name(ch->mNodeName));
    ASSERT_EQ(2u, ch->mNumPositionKeys);
    // Only the translation's x is animated, yet rotation and scaling have two keys too: at each
    // time point the node's whole transformation is worked out and then split into the three
    // tracks.
    EXPECT_EQ(2u, ch->mNumRotationKeys);
    EXPECT_EQ(2u, ch->mNumScalingKeys);
    // The y and z of the keys come from the node's own translation, which the channel does not
    // touch. Only x moves, from 1 at time 0 to 5 at time 2.
    VorlixTest::ExpectVector(ch->mPositionKeys[0].mValue, 1, 2, 3);
    VorlixTest::ExpectVector(ch->mPositionKeys[1].mValue, 5, 2, 3);
    EXPECT_DOUBLE_EQ(2.0, ch->mPositionKeys[1].mTime);

    EXPECT_FALSE(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

TEST(ColladaImporter, VariedFormsDocument) {
    ScopedTestLogger log;
    Import imp(VariedFormsDocument());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FALSE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    // Fan and polygon of the morph, and of the instanced library node.
    ASSERT_EQ(4u, imp.scene->mNumMeshes);
    // The two sums run over the whole mesh list, so they do not depend on the order of the meshes.
    // "triangles" counts faces of any corner count, and "morphed" counts the attached morph
    // targets, of which two are expected.
    unsigned int triangles = 0, morphed = 0;
    for (unsigned int i = 0; i < imp.scene->mNumMeshes; ++i) {
        const vxMesh* mesh = imp.scene->mMeshes[i];
        triangles += mesh->mNumFaces;
        morphed += mesh->mNumAnimMeshes;
        EXPECT_EQ(nullptr, mesh->mTextureCoords[0]) << "the fan's coordinates index past their source";
    }
    EXPECT_EQ(8u, triangles);
    EXPECT_EQ(2u, morphed);
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ("a.png", VorlixTest::MaterialString(imp.scene->mMaterials[0], "$tex.file", vxTextureType_Diffuse, 0));

    // The tree is walked with a list of pending nodes instead of recursion. Siblings come off the
    // back in reverse order, which does not matter, since the same check is made on each node.
    std::vector<const vxNode*> pending(1, imp.scene->mRootNode);
    while (!pending.empty()) {
        const vxNode* node = pending.back();
        pending.pop_back();
        for (unsigned int i = 0; i < 16; ++i) {
            // The counter runs over the sixteen elements as row i / 4 and column i % 4; 6, for
            // example, is row 1, column 2. A NaN or an infinity in any element fails, with the
            // name of its node.
            EXPECT_TRUE(std::isfinite(node->mTransformation[i / 4][i % 4])) << Name(node->mName);
        }
        for (unsigned int i = 0; i < node->mNumChildren; ++i) pending.push_back(node->mChildren[i]);
    }
    // Each form that is left out has to be named in the log. The scene still counts as complete,
    // because enough geometry remains beside the skipped parts.
    EXPECT_TRUE(log.record().contains("Skipping unsupported primitive <linestrips>"));
    EXPECT_TRUE(log.record().contains("Skipping a polygon with holes"));
    EXPECT_TRUE(log.record().contains("<instance_geometry> of \"other.dae#g\""));
}

// The root's matrix is a product of three parts: the transformation of the visual scene, then the
// unit scale, then the turn to Y up. The cases vary the <asset> element and compare the whole
// matrix. Postprocessing is off, so the matrix is seen as the reader leaves it.
TEST(ColladaImporter, RootTransformFromUnitAndUpAxis) {
    const std::string doc = Doc("<asset><unit meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>" +
                                std::string("<library_visual_scenes><visual_scene id=\"s\"><translate>1 2 3</translate>"
                                            "</visual_scene></library_visual_scenes>"
                                            "<scene><instance_visual_scene url=\"#s\"/></scene>"));
    Import zUp(doc, 0);
    ASSERT_NE(nullptr, zUp.scene) << zUp.error;
    // The order of the factors matters: the translation stands leftmost and is therefore neither
    // scaled nor turned, and stays 1, 2, 3. A point at z = 1 in the document is turned to y = 1,
    // scaled to 0.01 and then moved, which gives 1, 2.01, 3.
    const vxMatrix4x4 expected = vxMatrix4x4(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1) *
                                 vxMatrix4x4(0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1) *
                                 vxMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    EXPECT_TRUE(zUp.scene->mRootNode->mTransformation.Equal(expected));

    // The option switches off the turn alone. The unit scale of 0.01 stays on the diagonal and the
    // translation is the same as before.
    Import ignored(doc, 0, {{VX_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1}});
    ASSERT_NE(nullptr, ignored.scene);
    EXPECT_TRUE(ignored.scene->mRootNode->mTransformation.Equal(
        vxMatrix4x4(0.01f, 0, 0, 1, 0, 0.01f, 0, 2, 0, 0, 0.01f, 3, 0, 0, 0, 1)));

    // Without an axis the document is Y up: the root keeps its own matrix.
    for (const char* asset : {"", "<asset><up_axis/></asset>"}) {
        Import yUp(Doc(std::string(asset) + VisualScene("")), 0);
        ASSERT_NE(nullptr, yUp.scene) << yUp.error;
        EXPECT_TRUE(yUp.scene->mRootNode->mTransformation.IsIdentity()) << asset;
    }

    Import xUp(Doc("<asset><up_axis>X_UP</up_axis></asset>" + VisualScene("")), 0);
    ASSERT_NE(nullptr, xUp.scene);
    // The document's x axis becomes y and its y axis becomes negative x, which is a quarter turn
    // about z. No unit is given, so there is no scale.
    EXPECT_TRUE(xUp.scene->mRootNode->mTransformation.Equal(
        vxMatrix4x4(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));
}

TEST(ColladaImporter, SceneWithoutMeshes) {
    const std::string doc = Doc(Effects(PhongEffect("fx", "<phong/>"), Material("m", "fx")) +
                                VisualScene("<node name=\"a\"><node name=\"b\"/></node>"));
    Import skeleton(doc);
    ASSERT_NE(nullptr, skeleton.scene) << skeleton.error;
    EXPECT_EQ(1u, skeleton.scene->mNumMeshes);
    ASSERT_EQ(1u, skeleton.scene->mNumMaterials);
    EXPECT_EQ("SkeletonMaterial", VorlixTest::MaterialName(skeleton.scene->mMaterials[0]));
    EXPECT_TRUE(skeleton.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    Import bare(doc, vxProcess_ValidateDataStructure, {{VX_CONFIG_IMPORT_NO_SKELETON_MESHES, 1}});
    ASSERT_NE(nullptr, bare.scene) << bare.error;
    EXPECT_EQ(0u, bare.scene->mNumMeshes);
    ASSERT_EQ(1u, bare.scene->mNumMaterials);
    EXPECT_EQ("m", VorlixTest::MaterialName(bare.scene->mMaterials[0]));
    EXPECT_TRUE(bare.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    // With no visual scene at all there is no root node to build, so the import fails with a
    // message instead of returning an empty scene.
    Import empty(Doc("<library_geometries/>"));
    EXPECT_EQ(nullptr, empty.scene);
    EXPECT_EQ("Collada: File came out empty. Something is wrong here.", empty.error);
}

// The two ids are chosen so that their alphabetical order is the reverse of their order in the
// document. Taking the first by id would give "b-second", so the test shows that document order
// decides.
TEST(ColladaImporter, DocumentWithoutSceneUsesItsFirstVisualScene) {
    ScopedTestLogger log;
    Import imp(Doc("<library_geometries>" + Geometry("g", TwoTriangles("g")) + "</library_geometries>"
                   "<library_visual_scenes><visual_scene id=\"z-first\"><node name=\"a\"><instance_geometry url=\"#g\"/>"
                   "</node></visual_scene><visual_scene id=\"b-second\"><node name=\"b\"/></visual_scene>"
                   "</library_visual_scenes><scene/>"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The mesh hangs on a node of "z-first", so a count of one and the node "a" both show which of
    // the two scenes was built.
    EXPECT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_NE(nullptr, imp.scene->mRootNode->FindNode("a"));
    EXPECT_TRUE(log.record().contains("Collada: No <instance_visual_scene>; using the visual scene \"z-first\"."));
}

// Covers how a node gets its name and how <instance_node> finds its target. The name "untitled" is
// treated as no name and the id is used, and a node with neither gets a numbered automatic name.
TEST(ColladaImporter, NodeNamesAndInstances) {
    ScopedTestLogger log;
    Import imp(Doc("<library_nodes><node id=\"lib\" name=\"Lib\"><node name=\"LibChild\"/></node></library_nodes>" +
                   VisualScene("<node id=\"byId\" name=\"untitled\"/><node/>"
                               "<node name=\"Target\" id=\"target-id\"/>"
                               "<node name=\"User\"><instance_node url=\"#lib\"/><instance_node url=\"#Target\"/>"
                               "<instance_node url=\"#missing\"/></node>")),
               0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    // The children stand in document order: "untitled", the bare node, "Target" and "User". The
    // checks below use these positions because two of the names are themselves under test.
    ASSERT_EQ(4u, root->mNumChildren);
    EXPECT_EQ("byId", Name(root->mChildren[0]->mName));
    EXPECT_EQ("$ColladaAutoName$_0", Name(root->mChildren[1]->mName));
    const vxNode* user = root->mChildren[3];
    // Of the three instances, "#lib" is found by id in the node library and "#Target" by name,
    // since that node's id is "target-id". "#missing" matches neither and leaves a warning instead
    // of a child.
    ASSERT_EQ(2u, user->mNumChildren) << "the unresolvable instance is left out";
    EXPECT_EQ("Lib", Name(user->mChildren[0]->mName));
    ASSERT_EQ(1u, user->mChildren[0]->mNumChildren);
    // The instance of "Target" is a second node of that name: the skeleton stand-in
    // mesh numbers it with its bone.
    EXPECT_EQ("Target_1", Name(user->mChildren[1]->mName)) << "found by name in the visual scene";
    EXPECT_EQ("Target", Name(root->mChildren[2]->mName));
    EXPECT_TRUE(log.record().contains("Collada: Unable to resolve reference to instanced node missing"));
}


// Nodes without name, id and sid are numbered in the import, not named after
// the clock: unnamed siblings differ, every copy of an instanced one keeps its
// name, and a second import names them alike.
TEST(ColladaImporter, UnnamedNodesGetNamesOfTheirOwn) {
    // A mesh keeps the skeleton stand-in, which numbers repeated names, away.
    const std::string doc = Doc("<library_geometries>" + Geometry("g", TwoTriangles("g")) + "</library_geometries>"
                                "<library_nodes><node id=\"lib\"><node/></node></library_nodes>" +
                                VisualScene("<node name=\"M\"><instance_geometry url=\"#g\"/></node>"
                                            "<node/><node/><node name=\"A\"><instance_node url=\"#lib\"/></node>"
                                            "<node name=\"B\"><instance_node url=\"#lib\"/></node>"));
    // The names of the first round are kept and compared with those of the second. Equal names
    // across two imports show that the numbering starts anew each time and depends on the document
    // alone.
    std::vector<std::string> first;
    for (int round = 0; round < 2; ++round) {
        Import imp(doc, 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* root = imp.scene->mRootNode;
        // The five children are "M", the two unnamed siblings, "A" and "B", so the indices 1 to 4
        // used below are fixed by the document text.
        ASSERT_EQ(5u, root->mNumChildren);
        // One step down from "A" or "B" is the copy of the library node "lib"; the unnamed node
        // under test is its child, one step further.
        const vxNode* a = root->mChildren[3]->mChildren[0];
        const vxNode* b = root->mChildren[4]->mChildren[0];
        ASSERT_EQ(1u, a->mNumChildren);
        ASSERT_EQ(1u, b->mNumChildren);
        const std::vector<std::string> names = {Name(root->mChildren[1]->mName), Name(root->mChildren[2]->mName),
                                                Name(a->mChildren[0]->mName), Name(b->mChildren[0]->mName)};
        // The first two comparisons ask for different names on different document nodes, siblings
        // as well as a node from the library. The third asks for equality, since both copies come
        // from the same element.
        EXPECT_NE(names[0], names[1]);
        EXPECT_NE(names[0], names[2]);
        EXPECT_EQ(names[2], names[3]) << "one document node, one name";
        if (round == 0) {
            first = names;
        } else {
            EXPECT_EQ(first, names);
        }
    }
}
// Combines two questions about references: whether an instance may name a node that is not at the
// top of its library, and what happens to references with another file's name before the "#".
TEST(ColladaImporter, InstanceOfANestedNodeAndOfOtherDocuments) {
    ScopedTestLogger log;
    // "inner" lies inside a library node; instances into other documents are left out.
    Import imp(Doc("<library_geometries>" + Geometry("g", TwoTriangles("g")) + "</library_geometries>"
                   "<library_nodes><node id=\"outer\"><node id=\"inner\"><translate>5 0 0</translate>"
                   "<instance_geometry url=\"#g\"/></node></node></library_nodes>" +
                   VisualScene("<node name=\"user\"><instance_node url=\"#inner\"/>"
                               "<instance_geometry url=\"parts.dae#wheel\"/><instance_light url=\"l.dae#sun\"/>"
                               "<instance_camera url=\"c.dae#cam\"/></node>")),
               vxProcess_ValidateDataStructure);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FALSE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    // The two faces are the two triangles of the geometry "g", used once. The skipped reference to
    // "parts.dae" must not add a mesh.
    EXPECT_EQ(2u, imp.scene->mMeshes[0]->mNumFaces);
    const vxNode* user = Child(imp.scene->mRootNode, "user");
    ASSERT_EQ(1u, user->mNumChildren);
    const vxNode* inner = user->mChildren[0];
    EXPECT_EQ("inner", Name(inner->mName));
    // The copy starts at "inner" and carries that node's own translation. "outer" is not part of
    // the result, neither as a node nor through a transformation.
    EXPECT_FLOAT_EQ(5.f, inner->mTransformation.a4);
    ASSERT_EQ(1u, inner->mNumMeshes);
    // The mesh belongs to the instanced node below. "user" itself refers only to things in other
    // documents, so it has no mesh, and the scene has no lights or cameras.
    EXPECT_EQ(0u, user->mNumMeshes);
    EXPECT_EQ(0u, imp.scene->mNumLights);
    EXPECT_EQ(0u, imp.scene->mNumCameras);
    EXPECT_TRUE(log.record().contains("Collada: Skipping <instance_geometry> of \"parts.dae#wheel\""));
}

// The first node instances the morph controller directly, the second instances a skin whose source
// is that morph. Both must end up with the base mesh and the same single morph target, so the loop
// further down makes the same checks on each.
TEST(ColladaImporter, MorphControllerGivesTheBaseMeshWithItsTargets) {
    ScopedTestLogger log;
    // Builds a geometry with four positions and one shared normal. The source ids are made from
    // the geometry's id, which keeps the three geometries apart and lets the primitives refer to
    // them by the same pattern.
    auto geometry = [](const std::string& id, const std::string& positions, const std::string& primitives) {
        return "<geometry id=\"" + id + "\"><mesh>" + FloatSource(id + "-pos", positions, 4) +
               FloatSource(id + "-nrm", "0 0 1", 1) + "<vertices id=\"" + id +
               "-vtx\"><input semantic=\"POSITION\" source=\"#" + id + "-pos\"/></vertices>" + primitives +
               "</mesh></geometry>";
    };
    // Each corner is a pair of indices, position first and normal second, as the offsets 0 and 1
    // say.
    auto triangles = [](const std::string& id, const std::string& p, int count) {
        return "<triangles count=\"" + std::to_string(count) + "\" material=\"mat\"><input semantic=\"VERTEX\" source=\"#" +
               id + "-vtx\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#" + id +
               "-nrm\" offset=\"1\"/><p>" + p + "</p></triangles>";
    };
    // Read in pairs this is the positions 0 1 2 and 0 2 3, each with normal 0: two triangles over
    // a square. The base and "raised" use it alike, because a target can be matched to its base
    // only if their corners correspond one by one.
    const std::string square = "0 0 1 0 2 0 0 0 2 0 3 0";
    // Three targets are listed. "raised" has the layout of the base, "short" has one triangle and
    // so three corners against six, and "missing" is the id of no geometry. The last two are to be
    // left out with a warning while the first is kept.
    const std::string morph =
        "<controller id=\"morph\"><morph source=\"#base\" method=\"NORMALIZED\">"
        "<source id=\"morph-targets\"><IDREF_array id=\"morph-targets-a\" count=\"3\">raised short missing</IDREF_array>"
        "<technique_common><accessor source=\"#morph-targets-a\" count=\"3\"><param name=\"MORPH_TARGET\" type=\"IDREF\"/>"
        "</accessor></technique_common></source>" +
        FloatSource("morph-weights", "0.5 0.5 1", 3, "W") +
        "<targets><input semantic=\"MORPH_TARGET\" source=\"#morph-targets\"/>"
        "<input semantic=\"MORPH_WEIGHT\" source=\"#morph-weights\"/></targets></morph></controller>";
    // A skin of the morph: the skinned mesh is the morph's base.
    const std::string skin =
        "<controller id=\"skin\"><skin source=\"#morph\"><bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
        "</bind_shape_matrix><source id=\"sj\"><Name_array id=\"sj-a\" count=\"1\">bone</Name_array>"
        "<technique_common><accessor source=\"#sj-a\" count=\"1\"><param name=\"JOINT\" type=\"name\"/></accessor>"
        "</technique_common></source><source id=\"sb\"><float_array id=\"sb-a\" count=\"16\">"
        "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array><technique_common><accessor source=\"#sb-a\" count=\"1\" "
        "stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source>"
        "<source id=\"sw\"><float_array id=\"sw-a\" count=\"1\">1</float_array><technique_common><accessor "
        "source=\"#sw-a\" count=\"1\"><param name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source>"
        "<joints><input semantic=\"JOINT\" source=\"#sj\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#sb\"/></joints>"
        "<vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#sj\" offset=\"0\"/>"
        "<input semantic=\"WEIGHT\" source=\"#sw\" offset=\"1\"/><vcount>1 1 1 1</vcount><v>0 0 0 0 0 0 0 0</v>"
        "</vertex_weights></skin></controller>";
    Import imp(Doc("<library_geometries>" + geometry("base", "0 0 0 1 0 0 1 1 0 0 1 0", triangles("base", square, 2)) +
                   geometry("raised", "0 0 1 1 0 1 1 1 1 0 1 1", triangles("raised", square, 2)) +
                   geometry("short", "0 0 0 1 0 0 1 1 0 0 1 0", triangles("short", "0 0 1 0 2 0", 1)) +
                   "</library_geometries><library_controllers>" + morph + skin + "</library_controllers>" +
                   VisualScene("<node id=\"m\"><instance_controller url=\"#morph\"/></node>"
                               "<node id=\"s\"><instance_controller url=\"#skin\"/></node>"
                               "<node id=\"bone\" sid=\"bone\" type=\"JOINT\"/>")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    // Corners are not merged, so two triangles give six vertices. Vertex 2 is the third corner and
    // uses position 2, which is (1, 1, 0) in the base and (1, 1, 1) in the target.
    for (unsigned int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const vxMesh* mesh = imp.scene->mMeshes[i];
        EXPECT_EQ(2u, mesh->mNumFaces);
        ASSERT_EQ(6u, mesh->mNumVertices);
        VorlixTest::ExpectVector(mesh->mVertices[2], 1, 1, 0);
        ASSERT_EQ(1u, mesh->mNumAnimMeshes) << "the target of another layout and the missing one are left out";
        const vxAnimMesh* target = mesh->mAnimMeshes[0];
        ASSERT_EQ(6u, target->mNumVertices);
        VorlixTest::ExpectVector(target->mVertices[2], 1, 1, 1);
        ASSERT_NE(nullptr, target->mNormals);
        VorlixTest::ExpectVector(target->mNormals[2], 0, 0, 1);
    }
    const vxMesh* skinned = imp.scene->mMeshes[Child(imp.scene->mRootNode, "s")->mMeshes[0]];
    ASSERT_EQ(1u, skinned->mNumBones);
    // The skin gives each of the four positions the full weight of its single joint. The weights
    // are spread to the corners that use the positions, so four influences become six weights.
    EXPECT_EQ(6u, skinned->mBones[0]->mNumWeights);
    EXPECT_TRUE(log.record().contains("Collada: Skipping morph target \"short\""));
    EXPECT_TRUE(log.record().contains("Collada: Skipping morph target \"missing\""));
}

// The faces are compared by position, not by index, so the test does not depend on how the fan's
// corners are numbered in the mesh. The coordinates are all different, which makes a wrong corner
// visible.
TEST(ColladaImporter, TrifanIsOneTriangleForEachPairOfCornersAfterTheFirst) {
    // A convex fan of five corners around corner 0 (a pentagon).
    Import imp(Doc("<library_geometries><geometry id=\"g\"><mesh>" +
                   FloatSource("p", "0 0 0 2 0 0 3 2 0 1 3 0 -1 2 0", 5) +
                   "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
                   "<trifans count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2 3 4</p>"
                   "</trifans></mesh></geometry></library_geometries>" +
                   VisualScene("<node><instance_geometry url=\"#g\"/></node>")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.scene->mMeshes[0];
    // A fan of n corners gives n - 2 triangles. The five corners here give (0, 1, 2), (0, 2, 3)
    // and (0, 3, 4).
    ASSERT_EQ(3u, mesh->mNumFaces);
    EXPECT_EQ(vxPrimitiveType_TRIANGLE, mesh->mPrimitiveTypes);
    // Expected x and y for each face and corner. Corner 0 opens each triangle, and the last corner
    // of one triangle is the second of the next.
    const float expected[3][3][2] = {{{0, 0}, {2, 0}, {3, 2}}, {{0, 0}, {3, 2}, {1, 3}}, {{0, 0}, {1, 3}, {-1, 2}}};
    for (unsigned int f = 0; f < 3; ++f) {
        ASSERT_EQ(3u, mesh->mFaces[f].mNumIndices);
        for (unsigned int k = 0; k < 3; ++k) {
            const vxVector3D& v = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
            EXPECT_FLOAT_EQ(expected[f][k][0], v.x) << f << " " << k;
            EXPECT_FLOAT_EQ(expected[f][k][1], v.y) << f << " " << k;
        }
    }
}

// An instance can lead back to a node that contains it, or multiply nodes without any cycle. The
// first is cut at the point where it would repeat, with a warning, and the rest of the scene
// survives; the second is refused as a whole.
TEST(ColladaImporter, RecursiveAndExplodingInstances) {
    {
        ScopedTestLogger log;
        // Two cycles are tried: a node that instances itself by name, and one in the library that
        // closes only through its child, from "a" to "b" and back to "a".
        Import imp(Doc("<library_nodes><node id=\"a\"><node id=\"b\"><instance_node url=\"#a\"/></node></node>"
                       "</library_nodes>" +
                       VisualScene("<node name=\"self\"><instance_node url=\"#self\"/></node>"
                                   "<node name=\"user\"><instance_node url=\"#a\"/></node>")),
                   0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* root = imp.scene->mRootNode;
        // Nothing is placed under "self". In the library case "a" and its child "b" are made once,
        // and the instance inside "b" is the one left out.
        EXPECT_EQ(0u, root->mChildren[0]->mNumChildren);
        const vxNode* a = root->mChildren[1]->mChildren[0];
        ASSERT_EQ(1u, a->mNumChildren);
        EXPECT_EQ(0u, a->mChildren[0]->mNumChildren);
        EXPECT_TRUE(log.record().contains("Collada: Skipping recursive instance of node"));
    }
    // Each level instances the one below twice: 2^levels copies. 17 levels
    // (131070 nodes from 2.5 kB) took seconds before they were refused; they are
    // booked in the memory account as they are made.
    for (int levels : {17, 30}) {
        SCOPED_TRACE(levels);
        std::string lib = "<library_nodes><node id=\"n0\"/>";
        for (int i = 1; i <= levels; ++i) {
            const std::string below = "#n" + std::to_string(i - 1);
            lib += "<node id=\"n" + std::to_string(i) + "\"><instance_node url=\"" + below +
                   "\"/><instance_node url=\"" + below + "\"/></node>";
        }
        lib += "</library_nodes>";
        Import imp(Doc(lib + VisualScene("<node><instance_node url=\"#n" + std::to_string(levels) + "\"/></node>")), 0);
        // The import ends with a message about the memory allowance and returns no scene. A tree
        // with some of its copies cut off would not pass this test.
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_NE(std::string::npos,
                  imp.error.find("Collada: Nodes, meshes and materials would take the import past its memory allowance"))
            << imp.error;
    }
}

// The nodes are nested, not side by side, so the depth of the tree is the point. Parsing,
// building, validating and freeing it must all cope with 50000 levels, which recursion with a
// large stack frame for each level might not.
TEST(ColladaImporter, DeepNodeTree) {
    const int depth = 50000;
    std::string nodes;
    for (int i = 0; i < depth; ++i) nodes += "<node><translate>0 0 1</translate>";
    nodes += "<instance_geometry url=\"#g\"/>";
    for (int i = 0; i < depth; ++i) nodes += "</node>";
    Import imp(Doc("<library_geometries>" + Geometry("g", TwoTriangles("g")) + "</library_geometries>" +
                   VisualScene(nodes)),
               vxProcess_ValidateDataStructure);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    int found = 0;
    const vxNode* n = imp.scene->mRootNode;
    // Follows the first child down to a leaf and counts the steps. The root made from the visual
    // scene is where the walk starts and is not counted, so the result equals the number of <node>
    // elements.
    while (n->mNumChildren) {
        n = n->mChildren[0];
        ++found;
    }
    EXPECT_EQ(depth, found);
    // The geometry is instanced in the innermost node, so finding the mesh there shows that the
    // end of the chain was read properly.
    EXPECT_EQ(1u, n->mNumMeshes);
}

// Five light references give three lights: the ambient one is skipped by its kind, and "none"
// names no light. Both leave a warning. The lights stand in the order in which their nodes refer
// to them.
TEST(ColladaImporter, Lights) {
    ScopedTestLogger log;
    Import imp(Doc(R"(<library_lights>
      <light id="spot"><technique_common><spot><color>1 1 1</color><falloff_angle>30</falloff_angle></spot></technique_common>
        <extra><technique profile="x"><penumbra_angle>-10</penumbra_angle></technique></extra></light>
      <light id="cone"><technique_common><spot><color>1 1 1</color><falloff_angle>20</falloff_angle></spot></technique_common>
        <extra><technique profile="x"><outer_cone>40</outer_cone></technique></extra></light>
      <light id="pt"><technique_common><point><color>0.5 0.25 1</color><quadratic_attenuation>0.1</quadratic_attenuation>
        </point></technique_common><extra><technique profile="x"><intensity>2</intensity></technique></extra></light>
      <light id="amb"><technique_common><ambient><color>1 1 1</color></ambient></technique_common></light>
    </library_lights>)" +
                   VisualScene("<node name=\"S\"><instance_light url=\"#spot\"/></node>"
                               "<node name=\"C\"><instance_light url=\"#cone\"/></node>"
                               "<node name=\"P\"><instance_light url=\"#pt\"/><instance_light url=\"#amb\"/>"
                               "<instance_light url=\"#none\"/></node>")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(3u, imp.scene->mNumLights);
    const vxLight* spot = imp.scene->mLights[0];
    EXPECT_EQ("S", Name(spot->mName));
    // The penumbra of -10 added to the falloff angle of 30 would give an outer cone of 20 inside
    // an inner cone of 30. The two are exchanged, so that inner 20 and outer 30 result.
    EXPECT_FLOAT_EQ(20.f * 0.017453292f, spot->mAngleInnerCone) << "swapped";
    EXPECT_FLOAT_EQ(30.f * 0.017453292f, spot->mAngleOuterCone);
    VorlixTest::ExpectVector(spot->mDirection, 0, 0, -1);
    const vxLight* cone = imp.scene->mLights[1];
    // This light gives its outer cone directly, and 40 is wider than its falloff angle of 20, so
    // the value is taken over as it is.
    EXPECT_FLOAT_EQ(40.f * 0.017453292f, cone->mAngleOuterCone);
    const vxLight* pt = imp.scene->mLights[2];
    EXPECT_EQ(vxLightSource_POINT, pt->mType);
    // The colour is multiplied by the intensity of 2 and written to the diffuse, specular and
    // ambient colour alike: 0.5, 0.25, 1 becomes 1, 0.5, 2. The three checks look at a different
    // channel in each.
    EXPECT_FLOAT_EQ(1.f, pt->mColorDiffuse.r);
    EXPECT_FLOAT_EQ(0.5f, pt->mColorSpecular.g);
    EXPECT_FLOAT_EQ(2.f, pt->mColorAmbient.b);
    // The document names no constant attenuation, so 1 is the default, while the quadratic term is
    // the one that it gives.
    EXPECT_FLOAT_EQ(1.f, pt->mAttenuationConstant);
    EXPECT_FLOAT_EQ(0.1f, pt->mAttenuationQuadratic);
    EXPECT_TRUE(log.record().contains("Collada: Skipping ambient light for the moment"));
    EXPECT_TRUE(log.record().contains("Collada: Unable to find light for ID \"none\". Skipping."));
}

// An outer cone narrower than the falloff angle narrows the inner cone to it;
// the scene stays valid.
TEST(ColladaImporter, SpotWhoseOuterConeIsNarrowerIsNarrowed) {
    ScopedTestLogger log;
    Import imp(Doc(R"(<library_lights>
      <light id="cone"><technique_common><spot><color>1 1 1</color><falloff_angle>50</falloff_angle></spot></technique_common>
        <extra><technique profile="x"><outer_cone>40</outer_cone></technique></extra></light>
    </library_lights>)" +
                   VisualScene("<node name=\"C\"><instance_light url=\"#cone\"/></node>")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumLights);
    // The falloff angle of 50 is reduced to the outer cone of 40, so both end up equal. This
    // differs from the penumbra case in the Lights test, where the two angles are exchanged: here
    // the outer cone was given outright and is kept.
    EXPECT_FLOAT_EQ(40.f * 0.017453292f, imp.scene->mLights[0]->mAngleInnerCone);
    EXPECT_FLOAT_EQ(40.f * 0.017453292f, imp.scene->mLights[0]->mAngleOuterCone);
    EXPECT_TRUE(log.record().contains("is wider than its outer cone; it is narrowed to the outer one."));
}

// Each camera gives a different subset of the field of view and aspect values, and the checks
// follow how the missing ones are derived. The stored angle is the horizontal one.
TEST(ColladaImporter, Cameras) {
    ScopedTestLogger log;
    auto camera = [](const std::string& id, const std::string& optics) {
        return "<camera id=\"" + id + "\"><optics><technique_common>" + optics +
               "</technique_common></optics></camera>";
    };
    Import imp(Doc("<library_cameras>" + camera("y", "<perspective><yfov>40</yfov></perspective>") +
                   camera("xy", "<perspective><xfov>60</xfov><yfov>40</yfov></perspective>") +
                   camera("ay", "<perspective><yfov>40</yfov><aspect_ratio>2</aspect_ratio></perspective>") +
                   camera("o", "<orthographic><xmag>5</xmag></orthographic>") + "</library_cameras>" +
                   VisualScene("<node name=\"Y\"><instance_camera url=\"#y\"/></node>"
                               "<node name=\"XY\"><instance_camera url=\"#xy\"/></node>"
                               "<node name=\"AY\"><instance_camera url=\"#ay\"/></node>"
                               "<node name=\"O\"><instance_camera url=\"#o\"/><instance_camera url=\"#none\"/>"
                               "</node>")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(4u, imp.scene->mNumCameras);
    const vxCamera* const* c = imp.scene->mCameras;
    const double pi = 3.14159265358979323846;
    // A vertical angle alone does not determine the horizontal one. The camera then keeps the
    // default of pi / 4, or 45 degrees, and an aspect of 0, which stands for unknown.
    EXPECT_FLOAT_EQ(static_cast<float>(pi / 4), c[0]->mHorizontalFOV);
    EXPECT_FLOAT_EQ(0.f, c[0]->mAspect);
    EXPECT_FLOAT_EQ(60.f * 0.017453292f, c[1]->mHorizontalFOV);
    // With both angles given, the aspect is the ratio of the tangents of the angles as they stand
    // in the document: tan 60 / tan 40, about 2.064.
    EXPECT_NEAR(std::tan(60.0 * pi / 180) / std::tan(40.0 * pi / 180), c[1]->mAspect, 1e-5);
    // With the vertical angle and the aspect, the horizontal angle follows from the half angles: 2
    // * atan(2 * tan 20), about 72.1 degrees. The result is turned into degrees and back into
    // radians with rounded factors, so it is compared with a tolerance.
    const double h = 2.0 * std::atan(2.0 * std::tan(40.0 * pi / 180 * 0.5)) * 57.29578;
    EXPECT_NEAR(h * 0.017453292, c[2]->mHorizontalFOV, 1e-5);
    EXPECT_FLOAT_EQ(2.f, c[2]->mAspect);
    // An orthographic camera is kept in spite of the warning, and its xmag of 5 is stored as if it
    // were an angle of 5 degrees. A reference to an unknown id, in contrast, gives no camera, so
    // four are counted.
    EXPECT_FLOAT_EQ(5.f * 0.017453292f, c[3]->mHorizontalFOV);
    EXPECT_TRUE(log.record().contains("Collada: Orthographic cameras are not supported."));
    EXPECT_TRUE(log.record().contains("Collada: Unable to find camera for ID \"none\". Skipping."));
}

// Clip planes whose far one is not beyond the near one would give a camera the
// validator refuses (the scene was lost); they are left at the defaults.
TEST(ColladaImporter, CameraClipPlanesOutOfOrderAreLeftAtTheirDefaults) {
    // The planes as they are written in the document, and the pair that the camera should end up
    // with.
    struct Case {
        const char* planes;
        float nearPlane, farPlane;
    } const cases[] = {
        {"<znear>0.5</znear><zfar>50</zfar>", 0.5f, 50.f},
        {"<znear>0.5</znear><zfar>0</zfar>", 0.1f, 1000.f},
        {"<znear>10</znear><zfar>10</zfar>", 0.1f, 1000.f},
        {"<znear>100</znear><zfar>1</zfar>", 0.1f, 1000.f},
        {"<znear>5000</znear>", 0.1f, 1000.f},
        {"<zfar>0.01</zfar>", 0.1f, 1000.f},
    };
    // The last two cases give one plane only, so it is compared with the default of the other: a
    // near plane of 5000 lies beyond 1000, and a far plane of 0.01 lies before 0.1. Equal planes
    // count as out of order too. Both values go back to their defaults together, even when just
    // one was given.
    for (const Case& c : cases) {
        ScopedTestLogger log;
        Import imp(Doc("<library_cameras><camera id=\"cam\"><optics><technique_common><perspective>"
                       "<xfov>45</xfov>" + std::string(c.planes) +
                       "</perspective></technique_common></optics></camera></library_cameras>" +
                       VisualScene("<node name=\"C\"><instance_camera url=\"#cam\"/></node>")));
        ASSERT_NE(nullptr, imp.scene) << c.planes << ": " << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumCameras) << c.planes;
        EXPECT_FLOAT_EQ(c.nearPlane, imp.scene->mCameras[0]->mClipPlaneNear) << c.planes;
        EXPECT_FLOAT_EQ(c.farPlane, imp.scene->mCameras[0]->mClipPlaneFar) << c.planes;
        // The first case is the one with a far plane of 50, the pair in order. The comparison
        // therefore expects the warning in the other cases and its absence in that one.
        EXPECT_EQ(c.farPlane != 50.f,
                  log.record().contains("Collada: The far plane of camera \"cam\" is not beyond its near plane"))
            << c.planes;
    }
}

// Four effects go through one import, so that opacity, shading and texture settings can be
// compared side by side. The geometry uses "m-tex" alone, and with postprocessing off the unused
// materials stay in the scene.
TEST(ColladaImporter, MaterialProperties) {
    ScopedTestLogger log;
    // An effect reaches its image through two parameters: the sampler "smp" names the surface "s",
    // and the surface names the image. The other textures of the effect name the image directly,
    // so both ways are covered.
    const std::string surface =
        "<newparam sid=\"s\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
        "<newparam sid=\"smp\"><sampler2D><source>s</source></sampler2D></newparam>";
    const std::string effects =
        PhongEffect("half", "<phong><transparency><float>0.25</float></transparency></phong>") +
        PhongEffect("opaque", "<phong><transparency><float>1</float></transparency></phong>") +
        PhongEffect("faceted", "<phong/><extra><technique profile=\"x\"><faceted>1</faceted></technique></extra>") +
        PhongEffect("tex",
                    "<blinn><ambient><texture texture=\"img\" texcoord=\"TEX\"/></ambient>"
                    "<diffuse><texture texture=\"smp\" texcoord=\"CHANNEL2\"/></diffuse>"
                    "<specular><texture texture=\"img\" texcoord=\"UV-1\"/></specular>"
                    "<emission><texture texture=\"img\" texcoord=\"bound\"/></emission></blinn>"
                    "<extra><technique profile=\"x\"><bump><texture texture=\"img\" texcoord=\"CHANNEL0\"/></bump>"
                    "<double_sided>1</double_sided></technique></extra>",
                    surface);
    Import imp(Doc("<library_images><image id=\"img\"><init_from>file:///home/u/a.png</init_from></image>"
                   "</library_images>" +
                   Effects(effects, Material("m-half", "half") + Material("m-opaque", "opaque") +
                                        Material("m-faceted", "faceted") + Material("m-tex", "tex")) +
                   "<library_geometries>" + Geometry("g", TwoTriangles("g", "sym")) + "</library_geometries>" +
                   VisualScene(GeometryNode("n", "g",
                                            "<instance_material symbol=\"sym\" target=\"#m-tex\">"
                                            "<bind_vertex_input semantic=\"bound\" input_semantic=\"TEXCOORD\" "
                                            "input_set=\"1\"/></instance_material>"))),
               0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(4u, imp.scene->mNumMaterials);
    // The order is that of the ids, m-faceted, m-half, m-opaque, m-tex, and not that of the
    // document, where "half" comes first.
    const vxMaterial* faceted = imp.scene->mMaterials[0];
    const vxMaterial* half = imp.scene->mMaterials[1];
    const vxMaterial* opaque = imp.scene->mMaterials[2];
    const vxMaterial* tex = imp.scene->mMaterials[3];

    // Opacity is one minus the transparency: 0.25 gives 0.75. A transparency of exactly 1 would
    // give 0, and for that value no opacity is written at all, so the material "opaque" has no
    // such property.
    EXPECT_FLOAT_EQ(0.75f, VorlixTest::MaterialFloat(half, "$mat.opacity", 0, 0));
    EXPECT_FALSE(VorlixTest::HasProperty(opaque, "$mat.opacity", 0, 0));
    EXPECT_FLOAT_EQ(1.f, VorlixTest::MaterialFloat(faceted, "$mat.opacity", 0, 0)) << "the default transparency 0";
    // The <faceted> flag in the extra block wins over the <phong> element, which by itself would
    // give Phong shading.
    EXPECT_EQ(vxShadingMode_Flat, VorlixTest::MaterialInt(faceted, "$mat.shadingm", 0, 0));
    // Neither the shininess of 10 nor the value for double-sidedness appears in this effect. Both
    // are written from defaults.
    EXPECT_FLOAT_EQ(10.f, VorlixTest::MaterialFloat(half, "$mat.shininess", 0, 0));
    EXPECT_EQ(0, VorlixTest::MaterialInt(half, "$mat.twosided", 0, 0));

    EXPECT_EQ(vxShadingMode_Blinn, VorlixTest::MaterialInt(tex, "$mat.shadingm", 0, 0));
    EXPECT_EQ(1, VorlixTest::MaterialInt(tex, "$mat.twosided", 0, 0));
    EXPECT_EQ("/home/u/a.png", VorlixTest::MaterialString(tex, "$tex.file", vxTextureType_Diffuse, 0));
    // The ambient texture is stored in the lightmap slot and the bump texture in the one for
    // normals. The path has lost its file scheme but keeps the leading slash.
    EXPECT_EQ("/home/u/a.png", VorlixTest::MaterialString(tex, "$tex.file", vxTextureType_Lightmap, 0));
    EXPECT_EQ("/home/u/a.png", VorlixTest::MaterialString(tex, "$tex.file", vxTextureType_Normals, 0));
    // The channel number comes from the digits at the end of the texcoord name, so "CHANNEL2"
    // gives 2. "TEX" has no digits and "UV-1" no usable number, and both fall back to 0. "bound"
    // is resolved through the material binding of the geometry instance, whose input_set is 1.
    EXPECT_EQ(2, VorlixTest::MaterialInt(tex, "$tex.uvwsrc", vxTextureType_Diffuse, 0));
    EXPECT_EQ(0, VorlixTest::MaterialInt(tex, "$tex.uvwsrc", vxTextureType_Lightmap, 0));
    EXPECT_EQ(0, VorlixTest::MaterialInt(tex, "$tex.uvwsrc", vxTextureType_Specular, 0));
    EXPECT_EQ(1, VorlixTest::MaterialInt(tex, "$tex.uvwsrc", vxTextureType_Emissive, 0)) << "from the binding";
    EXPECT_EQ(1, log.record().count("Collada: unable to determine UV channel for texture")) << "TEX only, not UV-1";
    // The document says nothing about wrapping, operation or blending. These are the values
    // written with a texture by default.
    EXPECT_EQ(vxTextureMapMode_Wrap, VorlixTest::MaterialInt(tex, "$tex.mapmodeu", vxTextureType_Diffuse, 0));
    EXPECT_EQ(vxTextureOp_Multiply, VorlixTest::MaterialInt(tex, "$tex.op", vxTextureType_Diffuse, 0));
    EXPECT_FLOAT_EQ(1.f, VorlixTest::MaterialFloat(tex, "$tex.blend", vxTextureType_Diffuse, 0));
}

// An image may hold its data as hex digits instead of a file name. The first import looks at the
// textures themselves, the second at how the materials refer to them.
TEST(ColladaImporter, EmbeddedTextures) {
    ScopedTestLogger log;
    std::string hex;
    // Two digits make one byte, so this is 1000 bytes of A5.
    for (int i = 0; i < 1000; ++i) hex += "A5";
    const std::string diffuse = "<phong><diffuse><texture texture=\"img\" texcoord=\"UV0\"/></diffuse></phong>";
    const std::string effect = PhongEffect("a", diffuse) + PhongEffect("b", diffuse);
    Import imp(Doc("<library_images><image id=\"img\"><init_from><hex format=\"jpeg\">" + hex +
                       "</hex></init_from></image></library_images>" +
                       Effects(effect, Material("ma", "a") + Material("mb", "b")) + VisualScene("<node/>"),
                   "1.5.0"),
               0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumTextures) << "every reference makes its own texture";
    const vxTexture* t = imp.scene->mTextures[0];
    // A height of 0 marks the data as a compressed image file, and the width is then its size in
    // bytes. The reader hands the bytes on and does not decode them.
    EXPECT_EQ(1000u, t->mWidth);
    EXPECT_EQ(0u, t->mHeight);
    // The hint holds three characters and a terminator, so "jpeg" is cut to "jpe" and the cut is
    // logged.
    EXPECT_STREQ("jpe", t->achFormatHint);
    // The last byte is checked, because a conversion that ended early would leave it different.
    // The cast to unsigned char keeps the value from being read as a negative number.
    EXPECT_EQ(0xA5, reinterpret_cast<const unsigned char*>(t->pcData)[999]);
    EXPECT_TRUE(log.record().contains("Collada: texture format hint is too long, truncating to 3 characters"));
    // Materials: the skeleton mesh replaced them; the references were made before.
    Import refs(Doc("<library_images><image id=\"img\"><init_from><hex format=\"png\">0102</hex></init_from>"
                    "</image></library_images>" +
                        Effects(effect, Material("ma", "a") + Material("mb", "b")) +
                        "<library_geometries>" + Geometry("g", TwoTriangles("g")) + "</library_geometries>" +
                        VisualScene("<node><instance_geometry url=\"#g\"/></node>"),
                    "1.5.0"));
    ASSERT_NE(nullptr, refs.scene) << refs.error;
    ASSERT_EQ(2u, refs.scene->mNumMaterials);
    // A star and a number refer to an entry of the scene's texture array. The image is shared by
    // two effects, yet each material points to a texture of its own.
    EXPECT_EQ("*0", VorlixTest::MaterialString(refs.scene->mMaterials[0], "$tex.file", vxTextureType_Diffuse, 0));
    EXPECT_EQ("*1", VorlixTest::MaterialString(refs.scene->mMaterials[1], "$tex.file", vxTextureType_Diffuse, 0));
}

// A texture that leads nowhere must cost the material just that texture. Each case checks that the
// material survives under its name, that the mesh still uses it, and that the log says why the
// texture is absent.
TEST(ColladaImporter, UnresolvedTexturesAreLeftOutOfTheirMaterial) {
    // The three arguments are the parts that vary: the content of the image library, the
    // parameters of the effect, and the name that the texture element uses. The rest is a complete
    // document, so nothing else can account for a warning.
    auto doc = [](const std::string& images, const std::string& params, const std::string& texture) {
        return Doc("<library_images>" + images + "</library_images>" +
                   Effects(PhongEffect("fx", "<phong><diffuse><texture texture=\"" + texture +
                                                 "\" texcoord=\"UV0\"/></diffuse></phong>",
                                       params),
                           Material("m", "fx")) +
                   "<library_geometries>" + Geometry("g", TwoTriangles("g")) + "</library_geometries>" +
                   VisualScene(GeometryNode("n", "g", "<instance_material symbol=\"mat\" target=\"#m\"/>")));
    };
    // "a" is a sampler that names "b", and "b" is a surface that names "a" again. Resolving it has
    // to stop by itself, since no step ever arrives at an image.
    const std::string cycle = "<newparam sid=\"a\"><sampler2D><source>b</source></sampler2D></newparam>"
                              "<newparam sid=\"b\"><surface><init_from>a</init_from></surface></newparam>";
    // The chain from sampler to surface is intact here, but the surface is declared as null and
    // names no image.
    const std::string nullSurface = "<newparam sid=\"s\"><surface type=\"2D\"><init_as_null/></surface></newparam>"
                                    "<newparam sid=\"smp\"><sampler2D><source>s</source></sampler2D></newparam>";
    const struct {
        const char* what;
        std::string doc;
        const char* warning;
    } cases[] = {
        {"no image", doc("", "", "img"), "Collada: Unable to resolve effect texture entry \"img\", ended up at ID \"img\"."},
        {"param cycle", doc("", cycle, "a"), "Collada: Unable to resolve effect texture entry \"a\""},
        {"surface without image", doc("", nullSurface, "smp"), "Collada: Unable to resolve effect texture entry \"smp\""},
        {"image without data", doc("<image id=\"img\"/>", "", "img"),
         "Collada: Invalid texture \"img\", no data or file reference given."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        Import imp(c.doc);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMaterials);
        const vxMaterial* material = imp.scene->mMaterials[0];
        EXPECT_EQ("m", VorlixTest::MaterialName(material));
        EXPECT_FALSE(VorlixTest::HasProperty(material, "$tex.file", vxTextureType_Diffuse, 0));
        EXPECT_EQ(0u, imp.scene->mMeshes[0]->mMaterialIndex);
        EXPECT_TRUE(log.record().contains(c.warning));
    }
}

TEST(ColladaImporter, Collada15ImageSamplerAndUrlForms) {
    // The document is "scene.dae"; "./scene.dae#id" names an element of it.
    const auto result = VorlixTest::ReadWith<ColladaImporter>(
        Doc(R"(<library_images><image id="img"><init_from><ref>wood.png</ref></init_from></image></library_images>
      <library_effects><effect id="fx"><profile_COMMON>
        <newparam sid="smp"><sampler2D><instance_image url="#img"/></sampler2D></newparam>
        <technique sid="common"><phong><diffuse><texture texture="smp" texcoord="UV0"/></diffuse></phong></technique>
      </profile_COMMON></effect></library_effects>
      <library_materials><material id="m"><instance_effect url="./scene.dae#fx"/></material></library_materials>)" +
                std::string("<library_geometries>") + Geometry("g", TwoTriangles("g")) + "</library_geometries>" +
                "<library_visual_scenes><visual_scene id=\"vs\"><node><instance_geometry url=\"./scene.dae#g\">"
                "<bind_material><technique_common><instance_material symbol=\"mat\" target=\"#m\"/>"
                "</technique_common></bind_material></instance_geometry></node></visual_scene>"
                "</library_visual_scenes><scene><instance_visual_scene url=\"scene.dae#vs\"/></scene>",
            "1.5.0"),
        {}, "scene.dae");
    ASSERT_NE(nullptr, result.scene) << result.error;
    ASSERT_EQ(1u, result.scene->mNumMeshes);
    ASSERT_EQ(1u, result.scene->mNumMaterials);
    // In this version the sampler refers straight to the image, with no surface between, and the
    // image gives its path in a <ref> element. The path must arrive unchanged.
    EXPECT_EQ("wood.png",
              VorlixTest::MaterialString(result.scene->mMaterials[0], "$tex.file", vxTextureType_Diffuse, 0));
}

TEST(ColladaImporter, ConvertPath) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"file:///C:/textures/wood%20dark.png", "C:/textures/wood dark.png"},
        {"file:///home/u/a.png", "/home/u/a.png"},
        {"a%4", "a%4"},
        {"%41%4g", "A\x04"},
        {"x%00y", "x%00y"},
        {"FILE:///x", "FILE:///x"},
    };
    // The odd escapes are the reason for the table. "a%4" ends before two digits are there and
    // stays. In "%41%4g" the first gives "A"; the second uses up both characters but takes only
    // the digit 4 from them. "%00" stays as text, because decoding it would put a zero character
    // into the path.
    for (const auto& c : cases) {
        vxString s;
        s.Set(c.in);
        ColladaImporter::ConvertPath(s);
        EXPECT_EQ(std::string(c.out), Name(s)) << c.in;
    }
}

// One geometry is instanced by four nodes with different material bindings. A mesh is shared when
// geometry, submesh and material agree, and built anew when one of them differs.
TEST(ColladaImporter, MeshSharingAndSubmeshes) {
    ScopedTestLogger log;
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    const std::string uvs = FloatSource("uv0", "0 0 1 0 1 1 0 1", 4, "ST") + FloatSource("uv2", "5 5 6 6 7 7 8 8", 4, "ST") +
                            FloatSource("nrm", "0 0 1 0 0 1 0 0 1 0 0 1", 4);
    // Three submeshes: one without faces, one in material "a" with two sets of texture
    // coordinates, and one in material "b" with normals. The streams differ on purpose, since the
    // submeshes share the geometry's vertex storage.
    const std::string primitives =
        "<triangles count=\"0\" material=\"a\">" + v + "</triangles>" +
        "<triangles count=\"1\" material=\"a\">" + v + "<input semantic=\"TEXCOORD\" source=\"#uv0\" offset=\"0\" set=\"0\"/>"
        "<input semantic=\"TEXCOORD\" source=\"#uv2\" offset=\"0\" set=\"2\"/><p>0 1 2</p></triangles>" +
        "<triangles count=\"1\" material=\"b\">" + v + "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"0\"/>"
        "<p>0 2 3</p></triangles>";
    // Both bindings give symbol "a" the red material. They differ in "b", which is red in the
    // first and blue in the second, so two nodes with different bindings still have one submesh in
    // common.
    const std::string bindA = "<instance_material symbol=\"a\" target=\"#red\"/><instance_material symbol=\"b\" target=\"#red\"/>";
    const std::string bindB = "<instance_material symbol=\"a\" target=\"#red\"/><instance_material symbol=\"b\" target=\"#blue\"/>";
    Import imp(Doc(Effects(PhongEffect("fx", "<phong/>"), Material("blue", "fx") + Material("red", "fx")) +
                   "<library_geometries>" + Geometry("g", primitives, uvs) + "</library_geometries>" +
                   VisualScene(GeometryNode("n1", "g", bindA) + GeometryNode("n2", "g", bindA) +
                               GeometryNode("n3", "g", bindB) + "<node id=\"n4\"><instance_geometry url=\"#g\"/>"
                               "<instance_geometry url=\"#nothing\"/></node>")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    const vxNode* n1 = Child(root, "n1");
    const vxNode* n2 = Child(root, "n2");
    const vxNode* n3 = Child(root, "n3");
    const vxNode* n4 = Child(root, "n4");
    ASSERT_EQ(2u, n1->mNumMeshes) << "the submesh without faces makes no mesh";
    ASSERT_EQ(2u, n2->mNumMeshes);
    // n1 and n2 agree in both submeshes and use the same mesh indices. n3 shares the first and
    // gets its own mesh for the second, where it asks for blue.
    EXPECT_EQ(n1->mMeshes[0], n2->mMeshes[0]);
    EXPECT_EQ(n1->mMeshes[1], n2->mMeshes[1]);
    ASSERT_EQ(2u, n3->mNumMeshes);
    EXPECT_EQ(n1->mMeshes[0], n3->mMeshes[0]);
    EXPECT_NE(n1->mMeshes[1], n3->mMeshes[1]);
    const vxMesh* red = imp.scene->mMeshes[n1->mMeshes[1]];
    const vxMesh* blue = imp.scene->mMeshes[n3->mMeshes[1]];
    // Materials are sorted by id, so "blue" is 0 and "red" is 1, whatever the order of their use.
    EXPECT_EQ(1u, red->mMaterialIndex);
    EXPECT_EQ(0u, blue->mMaterialIndex);
    {
        SCOPED_TRACE("built from the same vertex range");
        // The triangle's indices are 0 2 3, so its third corner is position 3, the point (0, 1,
        // 0). Building the same submesh a second time must start from the same place in the shared
        // vertex storage.
        VorlixTest::ExpectVector(blue->mVertices[2], 0, 1, 0);
    }
    ASSERT_NE(nullptr, blue->mNormals);

    const vxMesh* first = imp.scene->mMeshes[n1->mMeshes[0]];
    ASSERT_NE(nullptr, first->mNormals) << "the later normal stream is padded from the start";
    // The first submesh has no normals in the document. The stream begins with the second submesh,
    // and the earlier corners are filled with the default (0, 1, 0), so that the index of a corner
    // means the same in each stream.
    VorlixTest::ExpectVector(first->mNormals[0], 0, 1, 0);
    ASSERT_NE(nullptr, first->mTextureCoords[1]) << "sets 0 and 2 become 0 and 1";
    EXPECT_EQ(nullptr, first->mTextureCoords[2]);
    // Corner 1 reads the second pair of the source "uv2", which is 6 6. That shows that the second
    // stored channel holds set 2.
    EXPECT_FLOAT_EQ(6.f, first->mTextureCoords[1][1].x);
    EXPECT_FLOAT_EQ(6.f, first->mTextureCoords[1][1].y);
    // The second submesh has no texture coordinates, and as they belong to an earlier one only,
    // its mesh gets none.
    EXPECT_EQ(nullptr, red->mTextureCoords[0]);

    // n4 binds no materials. Its two meshes fall back to material 0, and each unbound submesh is
    // reported once; the one without faces gives no warning, hence the count of 2.
    ASSERT_EQ(2u, n4->mNumMeshes);
    EXPECT_EQ(0u, imp.scene->mMeshes[n4->mMeshes[0]]->mMaterialIndex);
    EXPECT_EQ(2u, log.record().count("Collada: No material specified for subgroup <"));
    EXPECT_TRUE(log.record().contains("Collada: Unable to find geometry for ID \"nothing\". Skipping."));
}

namespace {

// A skin over the two triangles of the square, with its joint list (of as
// many joint names as matrices), and the nodes of the visual scene beside the
// skinned one.
struct SkinParts {
    // The <input> elements of <vertex_weights> as text. Their offsets say how the numbers in v are
    // read, so the two have to be changed together.
    std::string weightInputs;
    std::string vcount;
    std::string v;
    // The values that the weight indices in v point into. The last default is 0, which lets a test
    // give a joint an influence without any effect.
    std::string weights = "0.5 0.5 1 0";
    // Used by the <joints> element alone. The inputs of the weights name their joint source
    // themselves, so a test can make the two differ.
    std::string jointSource = "#joints";
    int vertices = 4;
    std::string joints = "j0 j1";
    // Twelve numbers for each joint, three rows of four; the row 0 0 0 1 is left out. The default
    // is the identity for both joints.
    std::string matrices = "1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1 0";
    // Only j0 has a node. The default skin therefore always has one joint, j1, for which none is
    // found.
    std::string nodes = "<node id=\"j0\" name=\"J0\"/>";
    /** The primitives of the geometry, instead of its two triangles. */
    std::string primitives;
};

// Puts the parts into a complete document with geometry, skin controller and a node that instances
// it. The source "other" holds the same joint names under another id, for the test in which the
// joint sources differ. The node "skinned" comes after those of the parts, so joints and skin
// stand side by side under the root.
std::string SkinDocument(const SkinParts& p) {
    // The number of entries is the number of spaces plus one. Joints and weights must therefore be
    // separated by single spaces, with none at either end, or the declared counts would be wrong.
    // The other lists may be spaced freely, as the matrices of one test are.
    const std::string numJoints = std::to_string(1 + std::count(p.joints.begin(), p.joints.end(), ' '));
    const std::string numWeights = std::to_string(1 + std::count(p.weights.begin(), p.weights.end(), ' '));
    return Doc("<library_geometries>" + Geometry("g", p.primitives.empty() ? TwoTriangles("g") : p.primitives) +
               "</library_geometries><library_controllers><controller id=\"skin\"><skin source=\"#g\">"
               "<source id=\"joints\"><Name_array id=\"ja\" count=\"" + numJoints + "\">" + p.joints +
               "</Name_array><technique_common><accessor source=\"#ja\" count=\"" + numJoints +
               "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>"
               "<source id=\"other\"><Name_array id=\"oa\" count=\"2\">j0 j1</Name_array><technique_common>"
               "<accessor source=\"#oa\" count=\"2\"><param name=\"JOINT\" type=\"name\"/></accessor>"
               "</technique_common></source>"
               "<source id=\"binds\"><float_array id=\"ba\" count=\"" + std::to_string(12 * std::stoi(numJoints)) +
               "\">" + p.matrices + "</float_array><technique_common><accessor source=\"#ba\" count=\"" + numJoints +
               "\" stride=\"12\"><param name=\"T\" type=\"float\"/></accessor></technique_common></source>"
               "<source id=\"w\"><float_array id=\"wa\" count=\"" + numWeights + "\">" + p.weights +
               "</float_array><technique_common><accessor source=\"#wa\" count=\"" + numWeights +
               "\"><param name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source>"
               "<joints><input semantic=\"JOINT\" source=\"" +
               p.jointSource +
               "\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#binds\"/></joints>"
               "<vertex_weights count=\"" + std::to_string(p.vertices) + "\">" +
               p.weightInputs + "<vcount>" + p.vcount + "</vcount><v>" + p.v +
               "</v></vertex_weights></skin></controller></library_controllers>" +
               VisualScene(p.nodes + "<node name=\"skinned\"><instance_controller url=\"#skin\"/></node>"));
}

// Shorthand for the tests that vary the influences only; joints, matrices, nodes and primitives
// keep the defaults of SkinParts. The default arguments repeat those of the struct and have to
// stay equal to them.
std::string SkinDocument(const std::string& weightInputs, const std::string& vcount, const std::string& v,
                         const std::string& weights = "0.5 0.5 1 0", const std::string& jointSource = "#joints",
                         int vertices = 4) {
    SkinParts parts;
    parts.weightInputs = weightInputs;
    parts.vcount = vcount;
    parts.v = v;
    parts.weights = weights;
    parts.jointSource = jointSource;
    parts.vertices = vertices;
    return SkinDocument(parts);
}

// With these offsets the numbers in v are pairs, joint index first and weight index second.
const std::string kWeightInputs = "<input semantic=\"JOINT\" source=\"#joints\" offset=\"0\"/>"
                                  "<input semantic=\"WEIGHT\" source=\"#w\" offset=\"1\"/>";

} // namespace

TEST(ColladaImporter, Skinning) {
    ScopedTestLogger log;
    // Joint 1 gets only the weight 0 of weight index 3: no bone.
    Import imp(SkinDocument(kWeightInputs, "1 1 1 1", "0 0 0 2 1 3 0 1"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // In the order of positions the pairs are joint 0 with 0.5, joint 0 with 1, joint 1 with 0,
    // and joint 0 with 0.5. A bone whose weights are all 0 is not made, which leaves one.
    const vxMesh* mesh = imp.scene->mMeshes[0];
    ASSERT_EQ(1u, mesh->mNumBones);
    EXPECT_EQ("J0", Name(mesh->mBones[0]->mName)) << "found by id";
    // Corners use positions 0 1 2 0 2 3; position 2 has weight 0.
    ASSERT_EQ(4u, mesh->mBones[0]->mNumWeights);
    // Position 0 is used by corners 0 and 3, position 1 by corner 1 and position 3 by corner 5, so
    // the one bone acts on the vertices 0, 1, 3 and 5.
    EXPECT_EQ(0u, mesh->mBones[0]->mWeights[0].mVertexId);
    EXPECT_EQ(1u, mesh->mBones[0]->mWeights[1].mVertexId);
    EXPECT_FLOAT_EQ(1.f, mesh->mBones[0]->mWeights[1].mWeight);
    EXPECT_EQ(3u, mesh->mBones[0]->mWeights[2].mVertexId);
    EXPECT_EQ(5u, mesh->mBones[0]->mWeights[3].mVertexId);

    // Positions past the <vcount> entries have no influences.
    Import shortCounts(SkinDocument(kWeightInputs, "1 1", "0 0 1 2", "0.5 0.5 1 0", "#joints", 2));
    ASSERT_NE(nullptr, shortCounts.scene) << shortCounts.error;
    // Here position 0 goes to joint 0 with 0.5 and position 1 to joint 1 with 1, so both bones
    // exist. The missing node of j1 gives a warning but does not cost the bone.
    EXPECT_EQ(2u, shortCounts.scene->mMeshes[0]->mNumBones);
    EXPECT_TRUE(log.record().contains("could not find corresponding node for joint \"j1\"."));
}

TEST(ColladaImporter, SkinOfAMeshInTwoMaterials) {
    // Each mesh gets the weights of its own corners, numbered in it.
    const std::string v = "<input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>";
    SkinParts parts;
    parts.weightInputs = kWeightInputs;
    parts.vcount = "1 1 1 1";
    // Positions 0 and 1 weigh 0.5 on the first joint, position 2 weighs 1 on the second, and
    // position 3 weighs 0 on the second and is dropped.
    parts.v = "0 0 0 1 1 2 1 3";
    parts.primitives = "<triangles count=\"1\" material=\"a\">" + v + "<p>0 1 2</p></triangles>"
                       "<triangles count=\"1\" material=\"b\">" + v + "<p>0 2 3</p></triangles>";
    Import imp(SkinDocument(parts));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    // The lists of both bones are joined, bone by bone. The first mesh has corners at positions 0
    // 1 2, which gives the vertices 0 and 1 for the first bone and 2 for the second. The second
    // mesh has 0 2 3, so position 2 is its vertex 1.
    const struct {
        std::vector<unsigned int> vertices; // of each bone
        std::vector<float> weights;
    } expected[] = {{{0, 1, 2}, {0.5f, 0.5f, 1.f}}, {{0, 1}, {0.5f, 1.f}}};
    for (unsigned int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        const vxMesh* mesh = imp.scene->mMeshes[m];
        ASSERT_EQ(2u, mesh->mNumBones);
        EXPECT_EQ("J0", Name(mesh->mBones[0]->mName));
        EXPECT_EQ("j1", Name(mesh->mBones[1]->mName));
        std::vector<unsigned int> vertices;
        std::vector<float> weights;
        for (unsigned int b = 0; b < 2; ++b) {
            for (unsigned int w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
                vertices.push_back(mesh->mBones[b]->mWeights[w].mVertexId);
                weights.push_back(mesh->mBones[b]->mWeights[w].mWeight);
            }
        }
        EXPECT_EQ(expected[m].vertices, vertices);
        EXPECT_EQ(expected[m].weights, weights);
        // The joined lists do not show where one bone ends and the next begins. With one weight
        // fixed for the second bone, the division is certain.
        EXPECT_EQ(1u, mesh->mBones[1]->mNumWeights);
    }
}

// A joint the list names twice gives one bone with the weights of both, summed
// per vertex, and the first entry's matrix; joints of two nodes of one name
// keep a bone each, the later numbered. Either way the weights stay.
TEST(ColladaImporter, SkinJointsOfOneName) {
    ScopedTestLogger log;
    SkinParts twice;
    twice.weightInputs = kWeightInputs;
    // The third entry repeats the first. Its matrix moves by 5 in x where the first moves by 1, so
    // the offset matrix tells which entry was used.
    twice.joints = "j0 j1 j0";
    twice.matrices = "1 0 0 1 0 1 0 0 0 0 1 0  1 0 0 0 0 1 0 0 0 0 1 0  1 0 0 5 0 1 0 0 0 0 1 0";
    twice.weights = "0.25 1";
    // Position 0 weighs on both entries of j0; corners use positions 0 1 2 0 2 3.
    twice.vcount = "2 1 1 1";
    twice.v = "0 0 2 0  1 1  2 1  0 1";
    Import imp(SkinDocument(twice));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.scene->mMeshes[0];
    ASSERT_EQ(2u, mesh->mNumBones);
    EXPECT_EQ("J0", Name(mesh->mBones[0]->mName));
    // A skin without <bind_shape_matrix> binds the mesh as it is.
    EXPECT_TRUE(mesh->mBones[0]->mOffsetMatrix.Equal(vxMatrix4x4(1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));
    // Position 0 has 0.25 from each entry of j0, which add up to 0.5 and appear at corners 0 and
    // 3. Position 2 gets its weight through the repeated entry alone, at corners 2 and 4, and
    // position 3 through the first, at corner 5.
    const VorlixTest::WeightList expected = {{0, 0.5f}, {2, 1.f}, {3, 0.5f}, {4, 1.f}, {5, 1.f}};
    EXPECT_EQ(expected, VorlixTest::WeightsOf(*mesh->mBones[0]));
    EXPECT_EQ("j1", Name(mesh->mBones[1]->mName));
    // The log is exact about counts: the joint without a node is reported a single time, and one
    // repeated joint was joined.
    EXPECT_EQ(1u, log.record().count("could not find corresponding node for joint \"j1\"."));
    EXPECT_TRUE(log.record().contains("Joints of one node that the skin of \"g\" lists again are joined: 1"));

    SkinParts twoNodes;
    twoNodes.weightInputs = kWeightInputs;
    // The ids differ and the display names do not, so these are two real joints. They must not be
    // joined, and the bone names are made distinct instead.
    twoNodes.joints = "j0 k0";
    twoNodes.nodes = "<node id=\"j0\" name=\"J0\"/><node id=\"k0\" name=\"J0\"/>";
    twoNodes.vcount = "1 1 1 1";
    twoNodes.v = "0 2  1 2  0 2  1 2";
    twoNodes.weights = "0.5 0.5 1";
    Import numbered(SkinDocument(twoNodes));
    ASSERT_NE(nullptr, numbered.scene) << numbered.error;
    const vxMesh* two = numbered.scene->mMeshes[0];
    ASSERT_EQ(2u, two->mNumBones);
    EXPECT_EQ("J0", Name(two->mBones[0]->mName));
    EXPECT_EQ("J0_1", Name(two->mBones[1]->mName));
    // Positions 0 and 2 belong to j0 and positions 1 and 3 to k0, each with weight 1. Of the
    // corners 0 1 2 0 2 3 that makes four for the first bone and two for the second.
    EXPECT_EQ(4u, two->mBones[0]->mNumWeights);
    EXPECT_EQ(2u, two->mBones[1]->mNumWeights);
}

// Covers three outcomes for unusual skins: a swapped order of inputs is read correctly, a form
// that is not converted costs the bones but keeps the mesh, and indices or sources that cannot be
// resolved make the import fail.
TEST(ColladaImporter, BrokenSkins) {
    const std::string swapped = "<input semantic=\"JOINT\" source=\"#joints\" offset=\"1\"/>"
                                "<input semantic=\"WEIGHT\" source=\"#w\" offset=\"0\"/>";
    const std::string otherJoints = "<input semantic=\"JOINT\" source=\"#other\" offset=\"0\"/>"
                                    "<input semantic=\"WEIGHT\" source=\"#w\" offset=\"1\"/>";
    {
        // (weight, joint) pairs: joint 0 gets positions 0 1 2, joint 1 only a weight of 0.
        Import imp(SkinDocument(swapped, "1 1 1 1", "0 0 1 0 2 0 3 1"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* mesh = imp.scene->mMeshes[0];
        ASSERT_EQ(1u, mesh->mNumBones);
        // Positions 0, 1 and 2 are used by the first five corners, so the bone has five weights.
        // The third belongs to position 2, whose weight is 1; reading the pairs in the usual order
        // would give other joints and weights.
        EXPECT_EQ(5u, mesh->mBones[0]->mNumWeights);
        EXPECT_FLOAT_EQ(1.f, mesh->mBones[0]->mWeights[2].mWeight);
    }
    // Forms the reader does not convert leave the mesh without bones.
    const struct {
        const char* what;
        // The first entry names the source "other", whose joint names equal those in <joints>, so
        // it is the reference that counts and not the content. In the second an offset of 2 makes
        // each influence three numbers long.
        std::string weightInputs;
        const char* warning;
    } unconverted[] = {
        {"joint sources differ", otherJoints, "names its influences' joints through another source than <joints>"},
        {"third input", "<input semantic=\"JOINT\" source=\"#joints\" offset=\"0\"/>"
                        "<input semantic=\"WEIGHT\" source=\"#w\" offset=\"2\"/>",
         "has <vertex_weights> inputs other than a joint and a weight"},
    };
    for (const auto& c : unconverted) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        Import imp(SkinDocument(c.weightInputs, "1 1 1 1", "0 0 0 1 0 2 0 1"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        // The geometry must come through whole even though its skin was not used: one mesh, two
        // faces, no bones, and the reason in the log.
        EXPECT_EQ(2u, imp.scene->mMeshes[0]->mNumFaces);
        EXPECT_EQ(0u, imp.scene->mMeshes[0]->mNumBones);
        EXPECT_TRUE(log.record().contains(c.warning));
    }

    // Each entry holds a label, the document and a part of the error message expected for it. The
    // labels tell the cases apart when one fails.
    const VorlixTest::BrokenFile cases[] = {
        {"joint index out of range", SkinDocument(kWeightInputs, "1 1 1 1", "0 0 7 1 0 2 0 1"),
         "Collada: Joint index 7 of a skin controller is out of range (2 joints)."},
        {"weight index out of range", SkinDocument(kWeightInputs, "1 1 1 1", "0 0 0 99 0 2 0 1"),
         "lies outside the data array \"wa\""},
        {"joint names are numbers",
         SkinDocument("<input semantic=\"JOINT\" source=\"#w\" offset=\"0\"/><input semantic=\"WEIGHT\" "
                      "source=\"#w\" offset=\"1\"/>",
                      "1 1 1 1", "0 0 0 1 0 2 0 1", "0.5 0.5 1 0", "#w"),
         "Data type mismatch while resolving mesh joints"},
        {"missing joint source", SkinDocument(kWeightInputs, "1 1 1 1", "0 0 0 1 0 2 0 1", "0.5 0.5 1 0", "#gone"),
         "Unable to resolve library reference \"gone\"."},
    };
    VorlixTest::ExpectAllRefused<Import>(std::vector<VorlixTest::BrokenFile>(std::begin(cases), std::end(cases)));
}

namespace {

// Writes a float array and the accessor over it, with count times stride numbers declared. The
// values have to contain that many, as nothing here counts them. A stride of 16 is declared as a
// matrix parameter, any other as a plain float.
std::string Source(const std::string& id, const std::string& values, int count, int stride = 1) {
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" + std::to_string(count * stride) +
           "\">" + values + "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\">" +
           (stride == 16 ? std::string("<param name=\"T\" type=\"float4x4\"/>")
                         : std::string("<param name=\"X\" type=\"float\"/>")) +
           "</accessor></technique_common></source>";
}

// One complete channel: key times, key values, the sampler that joins them and the channel that
// aims the sampler at a target. All ids are made from the given one, so channels with different
// ids can stand in the same document.
std::string Channel(const std::string& id, const std::string& target, const std::string& times,
                    const std::string& values, int count, int stride = 1) {
    return Source(id + "-t", times, count) + Source(id + "-v", values, count, stride) + "<sampler id=\"" + id +
           "\"><input semantic=\"INPUT\" source=\"#" + id + "-t\"/><input semantic=\"OUTPUT\" source=\"#" + id +
           "-v\"/></sampler><channel source=\"#" + id + "\" target=\"" + target + "\"/>";
}

// A target is written as the node's id, a slash, the sid of one of its transformations and, if
// wanted, a member, as in "a/t.X". The three nodes offer a translation with a rotation, a whole
// matrix, and a translation alone.
const std::string kAnimatedNodes =
    "<node id=\"a\" name=\"A\"><translate sid=\"t\">0 0 0</translate><rotate sid=\"r\">0 0 1 0</rotate></node>"
    "<node id=\"b\" name=\"B\"><matrix sid=\"m\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>"
    "<node id=\"c\" name=\"C\"><translate sid=\"t\">0 0 0</translate></node>";

} // namespace

// Channels that aim at the same node are combined into one node track. Its key times are the union
// of those of its channels, and a channel without a key at some time is interpolated.
TEST(ColladaImporter, AnimationSampling) {
    const std::string anims =
        "<library_animations><animation id=\"two\">" + Channel("x", "a/t.X", "0 2", "0 10", 2) +
        Channel("angle", "a/r.ANGLE", "0 1 2", "0 90 180", 3) + Channel("late", "c/t.Y", "1 3", "7 9", 2) +
        Channel("early", "c/t.X", "0 5", "1 1", 2) + "</animation></library_animations>";
    Import imp(Doc(anims + VisualScene(kAnimatedNodes)), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    EXPECT_EQ("two", Name(anim->mName));
    EXPECT_DOUBLE_EQ(5.0, anim->mDuration);
    // Only the nodes that are targets get a track: A and C here, not B. The duration of 5 comes
    // from the longest channel, the x of C.
    ASSERT_EQ(2u, anim->mNumChannels);

    const vxNodeAnim* a = anim->mChannels[0];
    EXPECT_EQ("A", Name(a->mNodeName));
    // The times 0 and 2 of the translation and 0, 1 and 2 of the angle make three keys. At time 1
    // the translation lies halfway between 0 and 10, hence 5.
    ASSERT_EQ(3u, a->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(1.0, a->mPositionKeys[1].mTime);
    VorlixTest::ExpectVector(a->mPositionKeys[1].mValue, 5, 0, 0);
    // 90 degrees about z at time 1.
    const vxQuaternion& q = a->mRotationKeys[1].mValue;
    // A quaternion and its negative describe the same rotation, so the absolute values are
    // compared. For 90 degrees both w and z are the cosine and sine of 45 degrees, about 0.7071.
    EXPECT_NEAR(std::sqrt(0.5), std::fabs(q.w), 1e-4);
    EXPECT_NEAR(std::sqrt(0.5), std::fabs(q.z), 1e-4);

    const vxNodeAnim* c = anim->mChannels[1];
    // The union of the times 1 and 3 with 0 and 5 has four entries. The y channel covers only the
    // middle of that range, so it has to supply a value at time 0 and at time 5 as well.
    ASSERT_EQ(4u, c->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(0.0, c->mPositionKeys[0].mTime);
    {
        SCOPED_TRACE("before its first key a channel holds it");
        VorlixTest::ExpectVector(c->mPositionKeys[0].mValue, 1, 7, 0);
    }
    VorlixTest::ExpectVector(c->mPositionKeys[2].mValue, 1, 9, 0);
    {
        SCOPED_TRACE("after its last key too");
        VorlixTest::ExpectVector(c->mPositionKeys[3].mValue, 1, 9, 0);
    }
}

TEST(ColladaImporter, AnimationMatrixMergingAndNames) {
    // Two matrices of sixteen numbers, the identity and a shift by 4 in x, one for each key.
    const std::string matrices = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 4 0 1 0 0 0 0 1 0 0 0 0 1";
    // A document animation of one channel hands it to its parent, so the
    // single-node animations here are "xy", "cz" and the root's own one (m).
    const std::string anims =
        "<library_animations>"
        "<animation id=\"m\">" + Channel("m", "b/m", "0 1", matrices, 2, 16) + "</animation>"
        "<animation id=\"xy\">" + Channel("x", "a/t.X", "0 1", "0 1", 2) + Channel("y", "a/t.Y", "0 1", "0 1", 2) +
        "</animation>"
        "<animation id=\"cz\">" + Channel("cy", "c/t.Y", "0 1", "0 1", 2) + Channel("cz", "c/t.Z", "0 1", "0 1", 2) +
        "</animation>"
        "<animation id=\"walk\"><animation name=\"run\">" + Channel("r1", "a/r.ANGLE", "0 3", "0 1", 2) +
        Channel("r2", "c/t.Z", "0 3", "0 1", 2) + "</animation></animation>"
        "<animation id=\"nothing\">" + Channel("n", "zz/t.X", "0 1", "0 1", 2) + Channel("n2", "a/nosid", "0 1", "0 1", 2) +
        "</animation></library_animations>";
    Import imp(Doc(anims + VisualScene(kAnimatedNodes)), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Animations that move a single node are merged into one. "walk" moves two nodes and stays by
    // itself, and "nothing" has targets without a node or without a matching sid, so no animation
    // comes of it.
    ASSERT_EQ(2u, imp.scene->mNumAnimations);
    const vxAnimation* combined = imp.scene->mAnimations[0];
    EXPECT_EQ("combinedAnim_0", Name(combined->mName));
    EXPECT_DOUBLE_EQ(1.0, combined->mDuration);
    // One track for each of the three merged animations, with the one from "m" last. The nodes are
    // distinct, so no two tracks in the result drive the same node.
    ASSERT_EQ(3u, combined->mNumChannels);
    EXPECT_EQ("A", Name(combined->mChannels[0]->mNodeName));
    EXPECT_EQ("C", Name(combined->mChannels[1]->mNodeName));
    const vxNodeAnim* b = combined->mChannels[2];
    EXPECT_EQ("B", Name(b->mNodeName));
    ASSERT_EQ(2u, b->mNumPositionKeys);
    {
        SCOPED_TRACE("the whole matrix is replaced");
        VorlixTest::ExpectVector(b->mPositionKeys[1].mValue, 4, 0, 0);
    }
    const vxAnimation* walk = imp.scene->mAnimations[1];
    // The name is put together along the nesting: the outer animation has only an id, "walk", and
    // the inner one the name "run".
    EXPECT_EQ("walk_run", Name(walk->mName));
    EXPECT_EQ(2u, walk->mNumChannels);
}

TEST(ColladaImporter, BrokenAnimations) {
    const std::string nodes = VisualScene(kAnimatedNodes);
    // Wraps the given sources, samplers and channels in a library with one animation and adds the
    // nodes of the other animation tests, so that the targets exist and an error can come from the
    // animation data alone.
    auto anim = [&nodes](const std::string& body) {
        return Doc("<library_animations><animation id=\"a1\">" + body + "</animation></library_animations>" + nodes);
    };
    // Two key times against three values. Both sources are valid by themselves; the error is in
    // their combination and is reported with the target of the channel.
    const std::string mismatch = Source("t", "0 1", 2) + Source("v", "0 1 2", 3) +
                                 "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" "
                                 "source=\"#v\"/></sampler><channel source=\"#s\" target=\"a/t.X\"/>";
    // The array declares two numbers while the accessor claims three keys over it. The check has
    // to compare the accessor with the array, since the number of values, three, matches the
    // claim.
    const std::string shortData =
        "<source id=\"t\"><float_array id=\"ta\" count=\"2\">0 1</float_array><technique_common><accessor "
        "source=\"#ta\" count=\"3\"><param name=\"X\" type=\"float\"/></accessor></technique_common></source>" +
        Source("v", "0 1 2", 3) +
        "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" source=\"#v\"/>"
        "</sampler><channel source=\"#s\" target=\"a/t.X\"/>";
    const std::string missing = "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" "
                                "source=\"#v\"/></sampler><channel source=\"#s\" target=\"a/t.X\"/>";
    // Stride 0 would let every key read the one value: the claim held 800 MB of key times.
    auto strideZero = [](const std::string& id) {
        // The count of a hundred million keys costs a few characters in the file. The source has
        // to be refused for its claim, before memory for that many keys is set aside.
        return "<source id=\"" + id + "\"><float_array id=\"" + id + "a\" count=\"1\">0</float_array><technique_common>"
               "<accessor source=\"#" + id + "a\" count=\"100000000\" stride=\"0\"><param name=\"X\" type=\"float\"/>"
               "</accessor></technique_common></source>";
    };
    const std::string oneValue = strideZero("t") + strideZero("v") +
                                 "<sampler id=\"s\"><input semantic=\"INPUT\" source=\"#t\"/><input semantic=\"OUTPUT\" "
                                 "source=\"#v\"/></sampler><channel source=\"#s\" target=\"a/t.X\"/>";
    const VorlixTest::BrokenFile cases[] = {
        {"count mismatch", anim(mismatch), "Time count / value count mismatch in animation channel \"a/t.X\"."},
        {"keys past the data", anim(shortData), "reach past the end of their data array \"ta\""},
        {"missing sources", anim(missing), "Unable to resolve library reference \"t\"."},
        {"many keys of one value", anim(oneValue), "reach past the end of their data array \"ta\""},
    };
    VorlixTest::ExpectAllRefused<Import>(std::vector<VorlixTest::BrokenFile>(std::begin(cases), std::end(cases)));

    // A big matrix source on a translation writes no more than the step holds.
    const std::string wide = Channel("w", "a/t.Y", "0 1", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 "
                                                        "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", 2, 16);
    Import imp(anim(wide), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The sixteen numbers of a key are meant for a matrix, but the target is the y of a
    // translation, which has three components. The import has to succeed, and the animation is
    // kept.
    EXPECT_EQ(1u, imp.scene->mNumAnimations);

    // Keys out of time order: sampling still ends; the first key at or after
    // each time point is used.
    Import unsorted(anim(Channel("u", "a/t.X", "2 0 1", "7 8 9", 3) + Channel("u2", "a/t.Y", "0 5", "3 4", 2)), 0);
    ASSERT_NE(nullptr, unsorted.scene) << unsorted.error;
    ASSERT_EQ(1u, unsorted.scene->mNumAnimations);
    const vxNodeAnim* keys = unsorted.scene->mAnimations[0]->mChannels[0];
    // The time points are 0, 2 and 5. At 0 the first key of x at or after it is the one at time 2,
    // listed first, so x is 7 there and at 2. The y channel runs from 3 to 4 over five seconds and
    // is 3.4 at time 2.
    ASSERT_EQ(3u, keys->mNumPositionKeys);
    VorlixTest::ExpectVector(keys->mPositionKeys[0].mValue, 7, 3, 0);
    VorlixTest::ExpectVector(keys->mPositionKeys[1].mValue, 7, 3.4f, 0);
    VorlixTest::ExpectVector(keys->mPositionKeys[2].mValue, 9, 4, 0); // no key at or after 5: the last one

    ScopedTestLogger log;
    Import empty(anim(Channel("e", "a/t.X", "", "", 0)), 0);
    ASSERT_NE(nullptr, empty.scene) << empty.error;
    // A channel without keys is dropped with a warning, and as it was the only one, no animation
    // is left. The scene itself is still returned.
    EXPECT_EQ(0u, empty.scene->mNumAnimations);
    EXPECT_TRUE(log.record().contains("Collada loader: found empty animation channel, ignored."));
}

// One reader object reads a broken file and then a good one. The failure comes in the middle of
// the work, with geometry and a skin already parsed, so anything kept from it would show in the
// second result.
TEST(ColladaImporter, ReaderIsReusedAfterAFailure) {
    ColladaImporter loader;
    Importer importer;
    VorlixTest::MapIOSystem io;
    io.files["bad.dae"] = SkinDocument(kWeightInputs, "1 1 1 1", "0 0 9 1 0 2 0 1");
    io.files["good.dae"] = FullDocument();
    EXPECT_EQ(nullptr, loader.ReadFile(&importer, "bad.dae", &io));
    EXPECT_NE(std::string::npos, loader.GetErrorString().find("Joint index 9"));
    // Calling the reader directly hands the scene to the caller, so the test has to free it.
    std::unique_ptr<vxScene> scene(loader.ReadFile(&importer, "good.dae", &io));
    ASSERT_NE(nullptr, scene);
    // Four meshes and two materials are the counts that the FullDocument test finds with a fresh
    // reader. Geometry or materials left from the first file would raise them.
    EXPECT_EQ(4u, scene->mNumMeshes);
    EXPECT_EQ(2u, scene->mNumMaterials);
}

TEST(ColladaImporter, FileOnDiskAndUtf16Text) {
    // The other tests read from memory. This one goes through the importer's own file access, with
    // a space in the file name.
    const std::string path = VorlixTest::WriteTempFile("collada/full scene.dae", FullDocument());
    Importer importer;
    importer.RegisterLoader(new ColladaImporter());
    const vxScene* scene = importer.ReadFile(path, vxProcess_ValidateDataStructure);
    ASSERT_NE(nullptr, scene) << importer.GetErrorString();
    EXPECT_EQ(4u, scene->mNumMeshes);

    // The same document as UTF-16 with a byte-order mark.
    const std::string text = FullDocument();
    // These two bytes are the byte-order mark for UTF-16 with the low byte first, and the units
    // that follow have to be written in that order.
    std::string wide = "\xFF\xFE";
    // Each character becomes one 16-bit unit, which is right for ASCII text. The cast to an
    // unsigned type comes first because a negative char would be widened with its sign and set the
    // upper byte to FF.
    for (char c : text) VorlixTest::PutU16(wide, static_cast<uint8_t>(c));
    Import imp(wide);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(4u, imp.scene->mNumMeshes);
}

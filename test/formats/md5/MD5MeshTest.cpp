// MD5 reader frame and mesh files: file choice, joint nodes, skinned
// vertices, bones, faces and materials.
#include "MD5TestUtil.h"

#include <vorlix/IOStream.h>
#include <vorlix/anim.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>

#include "support/TestLogStream.h"

#include <cmath>
#include <map>
#include <string>

using namespace Vorlix;
using namespace MD5Test;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

// Compares element by element with an absolute tolerance, and prints "row,column" on a mismatch so
// that one wrong entry can be told from a transposed matrix.
void ExpectMatrix(const vxMatrix4x4& expected, const vxMatrix4x4& actual, float eps = 1e-5f) {
    for (unsigned int r = 0; r < 4; ++r)
        for (unsigned int c = 0; c < 4; ++c) EXPECT_NEAR(expected[r][c], actual[r][c], eps) << r << "," << c;
}

// The arguments go row by row. Row two picks the old z as the new y, and row three picks the old
// y, negated, as the new z. The up axis (0, 0, 1) therefore becomes (0, 1, 0), while x stays as it
// is.
const vxMatrix4x4 kZUpToYUp(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);

/** A mesh file with the given joints and one mesh section of the given lines. */
std::string MeshWith(const std::vector<Joint>& joints, const std::string& meshLines) {
    // The closing brace is appended directly, so meshLines has to end with its own line break;
    // otherwise the brace would become part of the last record.
    return std::string(kHeader) + Joints(joints) + "mesh {\n" + meshLines + "}\n";
}

// Checks the description and then the two ways a file is recognised: by its extension, or by
// finding the version tag in its text. The last argument of CanRead asks for the text to be looked
// at even when the extension says nothing.
TEST(MD5Importer, DescriptionAndRecognition) {
    MD5Importer reader;
    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Doom 3 / MD5 Mesh Importer", desc->mName);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
    EXPECT_STREQ("md5mesh md5camera md5anim", desc->mFileExtensions);

    VorlixTest::MapIOSystem io;
    // The tag stands on the second line here, so the search has to go past a leading comment line.
    io.files["a.txt"] = "// x\nMD5Version 10\n";
    // Mixed case is accepted by CanRead, unlike in the tokenizer, which takes the tag only in its
    // exact spelling.
    io.files["noext"] = "mD5vErSiOn 10\n";
    io.files["b.txt"] = "something else";
    EXPECT_TRUE(reader.CanRead("x.MD5MESH", &io, false));
    EXPECT_TRUE(reader.CanRead("x.md5anim", &io, false));
    // A known extension decides by itself, so no file system is needed and null is fine.
    EXPECT_TRUE(reader.CanRead("x.md5camera", nullptr, false));
    // With an extension that is not an MD5 one and no signature check, the text is not consulted.
    // The same file is accepted one line later, when the check is asked for.
    EXPECT_FALSE(reader.CanRead("a.txt", &io, false));
    EXPECT_TRUE(reader.CanRead("a.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("b.txt", &io, true));
    // A name without an extension has its text examined even though the flag is false.
    EXPECT_TRUE(reader.CanRead("noext", &io, false));
    // With neither an extension nor a file system there is nothing to judge by, and the answer is
    // yes.
    EXPECT_TRUE(reader.CanRead("anything", nullptr, false));
}

// Importing the mesh also picks up the animation of the same base name. Both files are in the map
// for both imports, so the difference between them comes from the last constructor argument alone.
TEST(MD5Importer, MeshWithAnimationBesideIt) {
    const std::string anim = AnimFile({{"root", -1, 0, 0}}, {{}, {}});
    FileImport both({{"m.md5mesh", SimpleMeshFile()}, {"m.md5anim", anim}}, "m.md5mesh");
    ASSERT_NE(nullptr, both.scene) << both.error;
    EXPECT_EQ(1u, both.scene->mNumMeshes);
    EXPECT_EQ(1u, both.scene->mNumAnimations);
    // A scene with a mesh is complete; the flag is expected when no mesh could be built.
    EXPECT_EQ(0u, both.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    FileImport meshOnly({{"m.md5mesh", SimpleMeshFile()}, {"m.md5anim", anim}}, "m.md5mesh",
                        vxProcess_ValidateDataStructure, 1);
    ASSERT_NE(nullptr, meshOnly.scene) << meshOnly.error;
    EXPECT_EQ(0u, meshOnly.scene->mNumAnimations);
    // Checking the animation count is not enough: the file could have been read and its result
    // thrown away. This makes sure it was not even opened.
    EXPECT_FALSE(meshOnly.opened("m.md5anim"));
}

// The part names are formed by putting the extension straight after the base name. "model" has no
// dot, so the reader looks for "modelmd5mesh", not "model.md5mesh".
TEST(MD5Importer, NameWithoutExtension) {
    const std::string anim = AnimFile({{"root", -1, 0, 0}}, {{}});
    // "model" itself holds just a version line, enough to be recognised by its text. The geometry
    // and the animation have to come from the other two entries.
    FileImport load({{"model", "MD5Version 10\n"}, {"modelmd5mesh", SimpleMeshFile()}, {"modelmd5anim", anim}},
                    "model");
    ASSERT_NE(nullptr, load.scene) << load.error;
    EXPECT_TRUE(load.opened("modelmd5mesh"));
    EXPECT_TRUE(load.opened("modelmd5anim"));
    EXPECT_EQ(1u, load.scene->mNumAnimations);

    // With the last argument at 1 the reader does not look for companion files, so it must tell
    // the part from the extension. There is none, and the import fails although a mesh file
    // exists.
    FileImport off({{"model", "MD5Version 10\n"}, {"modelmd5mesh", SimpleMeshFile()}}, "model",
                   vxProcess_ValidateDataStructure, 1);
    EXPECT_EQ(nullptr, off.scene);
    EXPECT_NE(std::string::npos, off.error.find("Failure, need file extension to determine MD5 part type"))
        << off.error;
}

// Uses the smallest possible mesh: one joint at the origin without rotation and one weight of 1.
// The weight's offset is then the vertex position itself, and the bone's offset matrix is the
// identity.
TEST(MD5Importer, SceneLayoutAndSingleWeight) {
    const std::string file = MeshWith({{"root", -1, {0, 0, 0}, {0, 0, 0}}},
                                      "\tnumverts 1\n\tvert 0 ( 0.25 0.75 ) 0 1\n"
                                      "\tnumtris 1\n\ttri 0 0 0 0\n"
                                      "\tnumweights 1\n\tweight 0 0 1.0 ( 1 2 3 )\n");
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<MD5_Root>", root->mName.data);
    ExpectMatrix(kZUpToYUp, root->mTransformation);
    // The order of the two children is fixed: meshes first, joints second. Other tests here reach
    // the joints through mChildren[1] and depend on it.
    ASSERT_EQ(2u, root->mNumChildren);
    EXPECT_STREQ("<MD5_Mesh>", root->mChildren[0]->mName.data);
    EXPECT_STREQ("<MD5_Hierarchy>", root->mChildren[1]->mName.data);
    ASSERT_EQ(1u, root->mChildren[0]->mNumMeshes);
    ASSERT_EQ(1u, root->mChildren[1]->mNumChildren);
    EXPECT_STREQ("root", root->mChildren[1]->mChildren[0]->mName.data);

    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* mesh = imp.scene->mMeshes[0];
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);
    // One face over vertex 0 three times: two copies, one vertex per corner.
    ASSERT_EQ(3u, mesh->mNumVertices);
    for (unsigned int i = 0; i < 3; ++i) ExpectVector(mesh->mVertices[i], 1, 2, 3);
    // The v coordinate is flipped: 0.75 in the file becomes 1 - 0.75 = 0.25, while u stays 0.25.
    // Corner 1 is one of the copies, so this also shows that copies take over the texture
    // coordinates.
    ExpectVector(mesh->mTextureCoords[0][1], 0.25f, 0.25f, 0.f);
    EXPECT_EQ(2u, mesh->mNumUVComponents[0]);

    ASSERT_EQ(1u, mesh->mNumBones);
    const vxBone* bone = mesh->mBones[0];
    EXPECT_STREQ("root", bone->mName.data);
    ExpectMatrix(vxMatrix4x4(), bone->mOffsetMatrix);
    // The file has a single weight record, but the two copies of the vertex need their own
    // entries, which gives three.
    ASSERT_EQ(3u, bone->mNumWeights);
    EXPECT_EQ(0u, bone->mWeights[0].mVertexId);
    EXPECT_FLOAT_EQ(1.f, bone->mWeights[0].mWeight);

    // The root maps the file's z-up position (1, 2, 3) to (1, 3, -2).
    vxVector3D p = root->mTransformation * mesh->mVertices[0];
    ExpectVector(p, 1, 3, -2);
}

// Positions and bone weights are treated differently: a position is the plain weighted sum of the
// joint positions, while a bone weight is divided by the vertex's weight sum. Weights of 2.0 and
// 2.0 give x = 2 * 1 + 2 * 11 = 24, not 6, yet each bone gets 2 / 4 = 0.5.
TEST(MD5Importer, WeightsAreSummedAndNormalised) {
    struct Case {
        const char* w0;
        const char* w1;
        float x;  // position x of the vertex
        float bone0, bone1;
        unsigned int bones;
    };
    // Joint a at (0,0,0), joint b at (10,0,0); both weights at offset (1,0,0).
    const Case cases[] = {
        {"0.5", "0.5", 0.5f * 1 + 0.5f * 11, 0.5f, 0.5f, 2},
        {"2.0", "2.0", 2.f * 1 + 2.f * 11, 0.5f, 0.5f, 2},
        // A negligible weight moves nothing and gets no bone weight, but counts in the sum.
        {"1.0", "0.000001", 1.f, 1.f / 1.000001f, 0.f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w1);
        // All three vertices use the same two weights, so looking at vertex 0 is enough. The
        // second weight refers to joint 1, which turns its offset 1 into x = 11.
        const std::string file =
            MeshWith({{"a", -1, {0, 0, 0}, {0, 0, 0}}, {"b", -1, {10, 0, 0}, {0, 0, 0}}},
                     std::string("\tnumverts 3\n\tvert 0 ( 0 0 ) 0 2\n\tvert 1 ( 0 0 ) 0 2\n\tvert 2 ( 0 0 ) 0 2\n"
                                 "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 2\n\tweight 0 0 ") +
                         c.w0 + " ( 1 0 0 )\n\tweight 1 1 " + c.w1 + " ( 1 0 0 )\n");
        FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* mesh = imp.scene->mMeshes[0];
        EXPECT_NEAR(c.x, mesh->mVertices[0].x, 1e-4f);
        ASSERT_EQ(c.bones, mesh->mNumBones);
        EXPECT_STREQ("a", mesh->mBones[0]->mName.data);
        EXPECT_NEAR(c.bone0, mesh->mBones[0]->mWeights[0].mWeight, 1e-6f);
        // In the negligible case joint b gets no bone, so mBones[1] would be past the end of the
        // array.
        if (c.bones == 2) {
            EXPECT_NEAR(c.bone1, mesh->mBones[1]->mWeights[0].mWeight, 1e-6f);
        }
    }
}

// Checks that joint node, vertex and bone agree on the rotation. The file gives just x, y and z of
// the quaternion; w follows from the unit length, here w * w = 1 - 0.5 = 0.5.
TEST(MD5Importer, RotatedJointTurnsTheOffset) {
    // 90 degrees about z: (x, y, z, w) = (0, 0, sqrt(0.5), -sqrt(0.5)) after completion.
    const float s = std::sqrt(0.5f);
    const std::string file = MeshWith({{"r", -1, {5, 0, 0}, {0, 0, s}}},
                                      "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 1\n"
                                      "\tvert 2 ( 0 0 ) 0 1\n\tnumtris 1\n\ttri 0 0 1 2\n"
                                      "\tnumweights 1\n\tweight 0 0 1 ( 1 0 0 )\n");
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.scene->mMeshes[0];
    // The vertex is where the joint's own transformation puts the offset.
    const vxNode* joint = imp.scene->mRootNode->mChildren[1]->mChildren[0];
    // The expected position is taken from the node instead of being written as numbers, so this
    // test does not fix the direction of the turn, only that vertex and node share it.
    const vxVector3D expected = joint->mTransformation * vxVector3D(1, 0, 0);
    EXPECT_NEAR(expected.x, mesh->mVertices[0].x, 1e-5f);
    EXPECT_NEAR(expected.y, mesh->mVertices[0].y, 1e-5f);
    EXPECT_NEAR(expected.z, mesh->mVertices[0].z, 1e-5f);
    // And the bone's offset matrix undoes it.
    vxVector3D back = mesh->mBones[0]->mOffsetMatrix * mesh->mVertices[0];
    // The result is the offset from the weight record: the offset matrix leads from model space
    // back into the joint's own space.
    ExpectVector(back, 1, 0, 0);
}

// The file gives joint positions in model space, while nodes hold them relative to their parent. A
// joint becomes a node only if its chain of parents ends at -1. The two joints in a cycle, the one
// that is its own parent and the one with parent 77 do not get there.
TEST(MD5Importer, JointNodesAreRelativeAndUnreachableJointsDropped) {
    const std::string file = MeshWith(
        {
            {"hip", -1, {1, 0, 0}, {0, 0, 0}},
            {"knee", 0, {1, 2, 0}, {0, 0, 0}},
            {"cycleA", 3, {0, 0, 0}, {0, 0, 0}},
            {"cycleB", 2, {0, 0, 0}, {0, 0, 0}},
            {"self", 4, {0, 0, 0}, {0, 0, 0}},
            {"outside", 77, {0, 0, 0}, {0, 0, 0}},
            {"foot", 1, {1, 2, 5}, {0, 0, 0}},
            {"second", -1, {0, 0, 9}, {0, 0, 0}},
        },
        "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 1\n\tvert 2 ( 0 0 ) 0 1\n"
        "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 1\n\tweight 0 6 1 ( 0 0 0 )\n");
    // The weight uses joint 6, the foot, which comes after the dropped joints in the list.
    // Dropping them must not shift the indices that weights refer to.
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* hierarchy = imp.scene->mRootNode->mChildren[1];
    // Just hip and second have the parent -1, so these two hang directly below the hierarchy node,
    // in file order.
    ASSERT_EQ(2u, hierarchy->mNumChildren);
    const vxNode* hip = hierarchy->mChildren[0];
    EXPECT_STREQ("hip", hip->mName.data);
    EXPECT_STREQ("second", hierarchy->mChildren[1]->mName.data);
    ASSERT_EQ(1u, hip->mNumChildren);
    const vxNode* knee = hip->mChildren[0];
    // knee (1, 2, 0) minus hip (1, 0, 0) is (0, 2, 0), so the x translation vanishes and y is 2.
    EXPECT_FLOAT_EQ(0.f, knee->mTransformation.a4);
    EXPECT_FLOAT_EQ(2.f, knee->mTransformation.b4);
    ASSERT_EQ(1u, knee->mNumChildren);
    // foot (1, 2, 5) minus knee (1, 2, 0) leaves (0, 0, 5).
    EXPECT_FLOAT_EQ(5.f, knee->mChildren[0]->mTransformation.c4);
    EXPECT_EQ(nullptr, imp.scene->mRootNode->FindNode("cycleA"));
    EXPECT_EQ(nullptr, imp.scene->mRootNode->FindNode("self"));
    EXPECT_EQ(nullptr, imp.scene->mRootNode->FindNode("outside"));
    // The bone of the foot sits in model space at (1, 2, 5).
    const vxMesh* mesh = imp.scene->mMeshes[0];
    ASSERT_EQ(1u, mesh->mNumBones);
    // The offset matrix is the inverse of the joint's placement in model space, hence -5 for z.
    EXPECT_FLOAT_EQ(-5.f, mesh->mBones[0]->mOffsetMatrix.c4);
    ExpectVector(mesh->mVertices[0], 1, 2, 5);
}

// Joint i has parent i - 1, so joint 0 gets -1 and becomes the root, and the rest form one chain
// of 20000 levels. Code that spent a call per level could run out of stack here.
TEST(MD5Importer, DeepJointChainNeedsNoRecursion) {
    std::vector<Joint> joints;
    // Positions are in model space, so z grows by one per joint and every relative step is 1.
    // Whole numbers of this size are exact as float.
    for (int i = 0; i < 20000; ++i) joints.push_back({"j" + std::to_string(i), i - 1, {0, 0, float(i)}, {0, 0, 0}});
    const std::string file = MeshWith(joints, "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 1\n"
                                              "\tvert 2 ( 0 0 ) 0 1\n\tnumtris 1\n\ttri 0 0 1 2\n"
                                              "\tnumweights 1\n\tweight 0 19999 1 ( 0 0 0 )\n");
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Finding the last joint proves that the whole chain was linked, since its node can be reached
    // only through its 19999 ancestors.
    EXPECT_NE(nullptr, imp.scene->mRootNode->FindNode("j19999"));
    ExpectVector(imp.scene->mMeshes[0]->mVertices[0], 0, 0, 19999);
}

// Weight n puts vertex n at x = n, so a position tells which file vertex a copy was made from. The
// output needs a vertex per face corner, and corner order is the reverse of the file's.
TEST(MD5Importer, FacesAreReversedAndSharedVerticesCopied) {
    const std::string file = MeshWith({{"root", -1, {0, 0, 0}, {0, 0, 0}}},
                                      "\tnumverts 4\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 1 1\n"
                                      "\tvert 2 ( 0 0 ) 2 1\n\tvert 3 ( 0 0 ) 3 1\n"
                                      "\tnumtris 2\n\ttri 0 0 1 2\n\ttri 1 0 2 3\n"
                                      "\tnumweights 4\n\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 0 1 ( 1 0 0 )\n"
                                      "\tweight 2 0 1 ( 2 0 0 )\n\tweight 3 0 1 ( 3 0 0 )\n");
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.scene->mMeshes[0];
    // Two faces with three corners each need 6 vertices, two more than the file's 4, because 0 and
    // 2 are used by both faces.
    ASSERT_EQ(6u, mesh->mNumVertices);
    ASSERT_EQ(2u, mesh->mNumFaces);
    EXPECT_EQ((std::vector<unsigned int>{2, 1, 0}),
              std::vector<unsigned int>(mesh->mFaces[0].mIndices, mesh->mFaces[0].mIndices + 3));
    // The second face's 0 and 2 are copies at 4 and 5; 3 is its own.
    EXPECT_EQ((std::vector<unsigned int>{3, 5, 4}),
              std::vector<unsigned int>(mesh->mFaces[1].mIndices, mesh->mFaces[1].mIndices + 3));
    // Copies are numbered in the file's corner order, before the reversal shows: corner 0 comes
    // first and gets 4, then corner 2 gets 5.
    ExpectVector(mesh->mVertices[4], 0, 0, 0);
    ExpectVector(mesh->mVertices[5], 2, 0, 0);
    // Every copy is weighted too.
    unsigned int weights = 0;
    // Counts the weights over all bones, so the check does not depend on how they are spread: one
    // for each of the 4 originals and 2 copies.
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) weights += mesh->mBones[b]->mNumWeights;
    EXPECT_EQ(6u, weights);
}

// A vertex that no face uses would be left over in the output, so its slot is filled first and the
// list grows only when no such slot remains.
TEST(MD5Importer, UnusedVertexSlotsTakeTheCopies) {
    // Vertex 1 is used by no face while vertex 0 is shared: the copy takes its slot.
    const std::string file = MeshWith({{"root", -1, {0, 0, 0}, {0, 0, 0}}},
                                      "\tnumverts 5\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 1 1\n"
                                      "\tvert 2 ( 0 0 ) 2 1\n\tvert 3 ( 0 0 ) 3 1\n\tvert 4 ( 0 0 ) 4 1\n"
                                      "\tnumtris 2\n\ttri 0 0 2 3\n\ttri 1 0 3 4\n"
                                      "\tnumweights 5\n\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 0 1 ( 1 0 0 )\n"
                                      "\tweight 2 0 1 ( 2 0 0 )\n\tweight 3 0 1 ( 3 0 0 )\n"
                                      "\tweight 4 0 1 ( 4 0 0 )\n");
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.scene->mMeshes[0];
    // Five file vertices, less the unused one, plus copies of 0 and 3 make 6, which again is one
    // per corner.
    ASSERT_EQ(6u, mesh->mNumVertices);
    // The second face is 0, 3, 4 in the file. Its 0 is the copy in slot 1, its 3 the copy appended
    // at 5, and 4 is used once and stays. Reversed, this gives 4, 5, 1.
    EXPECT_EQ((std::vector<unsigned int>{4, 5, 1}),
              std::vector<unsigned int>(mesh->mFaces[1].mIndices, mesh->mFaces[1].mIndices + 3));
    // Slot 1 held x = 1 in the file; x = 0 shows that the content was replaced and not just the
    // index.
    ExpectVector(mesh->mVertices[1], 0, 0, 0);
    ExpectVector(mesh->mVertices[5], 3, 0, 0);
}

// Dividing by a weight sum of 0 is impossible, so such a vertex is logged and left at the origin
// while the import goes on. The joint stands at (7, 7, 7) to make an unplaced vertex differ from a
// placed one.
TEST(MD5Importer, ZeroWeightSumLeavesTheVertexAtTheOrigin) {
    ScopedTestLogger logger;
    const std::string file = MeshWith({{"root", -1, {7, 7, 7}, {0, 0, 0}}},
                                      "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 0\n\tvert 1 ( 0 0 ) 0 1\n"
                                      "\tvert 2 ( 0 0 ) 1 2\n\tnumtris 1\n\ttri 0 0 1 2\n"
                                      "\tnumweights 3\n\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 0 1 ( 0 0 0 )\n"
                                      "\tweight 2 0 -1 ( 0 0 0 )\n");
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Two vertices fail; the logger writes the repeated line once, then its skipping note.
    EXPECT_EQ(1u, logger.record().count("MD5MESH: The sum of all vertex bone weights is 0"));
    EXPECT_TRUE(logger.record().contains("Skipping one or more lines with the same contents"));
    const vxMesh* mesh = imp.scene->mMeshes[0];
    // Vertex 0 has no weights, vertex 2 weights summing to 0.
    ExpectVector(mesh->mVertices[0], 0, 0, 0);
    // Vertex 2 starts at weight 1 and takes two records, 1 and -1, which cancel out.
    ExpectVector(mesh->mVertices[2], 0, 0, 0);
    ExpectVector(mesh->mVertices[1], 7, 7, 7);

    // A joint whose only weights cancel out makes no bone without weights.
    const std::string cancelled = MeshWith({{"root", -1, {7, 7, 7}, {0, 0, 0}}, {"hand", 0, {1, 1, 1}, {0, 0, 0}}},
                                           "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 2\n\tvert 1 ( 0 0 ) 2 1\n"
                                           "\tvert 2 ( 0 0 ) 2 1\n\tnumtris 1\n\ttri 0 0 1 2\n"
                                           "\tnumweights 3\n\tweight 0 1 1 ( 0 0 0 )\n\tweight 1 1 -1 ( 0 0 0 )\n"
                                           "\tweight 2 0 1 ( 0 0 0 )\n");
    // Vertex 0 takes weights 0 and 1, both on hand, with values 1 and -1. Vertices 1 and 2 take
    // weight 2 on root. So hand has weight records but no vertex left to act on.
    FileImport without({{"m.md5mesh", cancelled}}, "m.md5mesh");
    ASSERT_NE(nullptr, without.scene) << without.error;
    const vxMesh* rest = without.scene->mMeshes[0];
    ASSERT_EQ(1u, rest->mNumBones);
    EXPECT_STREQ("root", rest->mBones[0]->mName.C_Str());
    // The two entries are those of vertices 1 and 2; vertex 0 contributes none to root.
    EXPECT_EQ(2u, rest->mBones[0]->mNumWeights);
}

// A shader name without an extension is a base name from which four texture names are made by
// suffix. A name with an extension is itself the diffuse texture, and then neither a normal map
// nor a material name is set.
TEST(MD5Importer, ShaderNamesGiveMaterials) {
    std::string twoMeshes = std::string(kHeader) + RootJoint() + TriangleMesh("models/characters/skin") +
                            TriangleMesh("textures/skin.tga");
    FileImport imp({{"m.md5mesh", twoMeshes}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    const vxMaterial* first = imp.scene->mMaterials[0];
    using VorlixTest::MaterialString;
    EXPECT_EQ("models/characters/skin_local.tga", MaterialString(first, VX_MATKEY_TEXTURE(vxTextureType_Normals, 0)));
    EXPECT_EQ("models/characters/skin_s.tga", MaterialString(first, VX_MATKEY_TEXTURE(vxTextureType_Specular, 0)));
    EXPECT_EQ("models/characters/skin_d.tga", MaterialString(first, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("models/characters/skin_h.tga", MaterialString(first, VX_MATKEY_TEXTURE(vxTextureType_Height, 0)));
    EXPECT_EQ("models/characters/skin", VorlixTest::MaterialName(first));

    const vxMaterial* second = imp.scene->mMaterials[1];
    EXPECT_EQ("textures/skin.tga", MaterialString(second, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("<none>", MaterialString(second, VX_MATKEY_TEXTURE(vxTextureType_Normals, 0)));
    EXPECT_EQ("<none>", VorlixTest::MaterialName(second));
    // The second mesh must refer to the second material, so indices run along with the meshes.
    EXPECT_EQ(1u, imp.scene->mMeshes[1]->mMaterialIndex);

    // A shader too long for a suffix keeps its plain (cut) name.
    const std::string longName(1100, 'n');
    FileImport big({{"m.md5mesh", std::string(kHeader) + RootJoint() + TriangleMesh(longName)}}, "m.md5mesh");
    ASSERT_NE(nullptr, big.scene) << big.error;
    // 1100 characters are cut to 1023, and no "_d.tga" is added, since a suffix would no longer
    // fit.
    EXPECT_EQ(std::string(1023, 'n'), MaterialString(big.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
}

// The first section has vertices and a weight but no triangles. It must leave neither a mesh nor a
// material behind, or the indices of later sections would be off.
TEST(MD5Importer, MeshSectionsWithoutFacesOrVerticesAreSkipped) {
    const std::string file = std::string(kHeader) + RootJoint() +
                             "mesh {\n\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 1\n"
                             "\tvert 2 ( 0 0 ) 0 1\n\tnumweights 1\n\tweight 0 0 1 ( 0 0 0 )\n}\n" +
                             TriangleMesh("second");
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    // Material 0 belongs to the second section, which shows that the skipped one used up no index.
    EXPECT_EQ("second", VorlixTest::MaterialName(imp.scene->mMaterials[0]));

    // No usable mesh at all: a scene of nodes, flagged incomplete.
    const std::string none = std::string(kHeader) + RootJoint() + "mesh {\n\tnumverts 1\n}\n";
    FileImport empty({{"m.md5mesh", none}}, "m.md5mesh");
    ASSERT_NE(nullptr, empty.scene) << empty.error;
    EXPECT_EQ(0u, empty.scene->mNumMeshes);
    EXPECT_NE(0u, empty.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

// Comments are cut from every kind of line here: a line of its own, a section header, a count and
// the records. Two slashes inside quotation marks belong to the string and have to survive into
// the texture name.
TEST(MD5Importer, CommentsAreIgnored) {
    const std::string file = std::string(kHeader) + "// a comment line\n" + RootJoint() +
                             "mesh { // opening\n\tshader \"a//b\" // quoted text stays\n"
                             "\tnumverts 3 // three\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 1\n"
                             "\tvert 2 ( 0 0 ) 0 1\n\tnumtris 1\n\ttri 0 0 1 2 // t\n"
                             "\tnumweights 1\n\tweight 0 0 1 ( 0 0 0 ) // w\n}\n";
    FileImport imp({{"m.md5mesh", file}}, "m.md5mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("a//b_d.tga",
              VorlixTest::MaterialString(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
}

TEST(MD5Importer, MeshesWithoutAPlainVersionLine) {
    // Cuts the header off by its length, which relies on SimpleMeshFile starting with kHeader.
    const std::string body = SimpleMeshFile().substr(std::string(kHeader).size());
    struct Case {
        const char* what;
        std::string text;
        bool warned;  // the missing tag is logged
    };
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + SimpleMeshFile(), false},
        {"comment lines first", "// exported by a script\r\n// second line\r\n" + SimpleMeshFile(), false},
        {"empty lines first", "\n\n" + SimpleMeshFile(), false},
        // Written without the version line, starting with the command line.
        {"no version line", "commandline \"written by hand\"\n\n" + body, true},
        {"sections alone", body, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger logger;
        MeshImport imp(c.text);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        EXPECT_EQ(3u, imp.scene->mMeshes[0]->mNumVertices);
        // Compares in both directions: files with a tag behind a mark, comments or blank lines
        // must also stay free of the warning.
        EXPECT_EQ(c.warned, logger.record().contains("MD5Version tag has not been found; reading the file without it"));
    }
}

} // namespace

namespace {

// Indices from the file that point outside their lists end the import.
TEST(MD5Importer, RefusedMeshes) {
    // The three vertices share weight 0, so these lines are valid by themselves and a case built
    // on them has to spoil just one value.
    const std::string verts = "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 1\n\tvert 2 ( 0 0 ) 0 1\n";
    const std::string weight = "\tnumweights 1\n\tweight 0 0 1 ( 0 0 0 )\n";
    const std::vector<Joint> root = {{"root", -1, {0, 0, 0}, {0, 0, 0}}};
    // Each entry holds a description, the file's text and a part of the expected message. Several
    // sit right at a limit: index 3 with 3 vertices, or two weights wanted where one exists.
    // Counts and indices are measured against the lines of the section, so a huge number is
    // refused by the text's own size.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"face index equal to the vertex count", MeshWith(root, verts + "\tnumtris 1\n\ttri 0 0 1 3\n" + weight),
         "MD5MESH: Invalid vertex index"},
        {"face index in the first corner", MeshWith(root, verts + "\tnumtris 1\n\ttri 0 7 1 2\n" + weight),
         "MD5MESH: Invalid vertex index"},
        {"weight range past the weights",
         MeshWith(root, "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 2\n\tvert 1 ( 0 0 ) 0 1\n\tvert 2 ( 0 0 ) 0 1\n"
                        "\tnumtris 1\n\ttri 0 0 1 2\n" + weight),
         "MD5MESH: Invalid weight index"},
        {"weight on a joint that does not exist",
         MeshWith(root, verts + "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 1\n\tweight 0 5 1 ( 0 0 0 )\n"),
         "MD5MESH: Invalid joint index in a weight"},
        {"a triangle counted but never given",
         MeshWith(root, verts + "\tnumtris 2\n\ttri 0 0 1 2\n" + weight), "numtris is larger than the triangles given"},
        {"a count larger than the section", MeshWith(root, "\tnumverts 100000000\n"), "numverts exceeds"},
        {"an index larger than the section", MeshWith(root, "\tvert 4000000000 ( 0 0 ) 0 1\n"), "vert index exceeds"},
        {"no version tag and no mesh", "numJoints 0\nnumMeshes 0\n",
         "Invalid MD5 file: MD5Version tag has not been found"},
        {"other text", "<?xml version=\"1.0\"?>\n<mesh/>\n", "Invalid MD5 file: MD5Version tag has not been found"},
    };
    VorlixTest::ExpectAllRefused<MeshImport>(cases);
}

} // namespace

namespace {

// A stream that claims more bytes than the reader takes.
class OversizedStream : public IOStream {
public:
    // The stream has no content, so reading yields nothing and seeking fails. The size is the one
    // answer that matters, since the reader has to refuse on it alone.
    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    vxReturn Seek(size_t, vxOrigin) override { return vxReturn_FAILURE; }
    size_t Tell() const override { return 0; }
    // This is 4294967296, one more than an unsigned 32-bit number can hold. The cast has to come
    // before the shift, because shifting a plain int by 32 bits is undefined.
    size_t FileSize() const override { return size_t(1) << 32; }
    void Flush() override {}
};

// Counts what is opened and closed; the file "huge.md5mesh" claims 4 GiB.
class CountingIOSystem : public VorlixTest::MapIOSystem {
public:
    // The oversized stream is made here without an entry in the file map. A failed open returns
    // null and is not counted, since there is nothing to close for it.
    IOStream* Open(const char* path, const char* mode = "rb") override {
        IOStream* stream = std::string(path) == "huge.md5mesh" ? new OversizedStream() : MapIOSystem::Open(path, mode);
        if (stream) ++opens;
        return stream;
    }
    // Streams from both branches of Open come back through here and are passed on to the base
    // class.
    void Close(IOStream* stream) override {
        ++closes;
        MapIOSystem::Close(stream);
    }
    // Has to agree with Open: the huge file is not in the map, so the base class alone would
    // report it as missing.
    bool Exists(const char* path) const override {
        return std::string(path) == "huge.md5mesh" || MapIOSystem::Exists(path);
    }

    unsigned int opens = 0, closes = 0;
};

// Every file the reader opens goes back to the file system, however the import ends.
TEST(MD5Importer, EveryOpenedFileIsClosed) {
    const std::string anim = AnimFile({{"root", -1, 0, 0}}, {{}, {}});
    // The cases cover different ways out of an import: success, a companion without content, an
    // empty main file, a refusal after reading, and a refusal before reading. The member reads
    // tells whether a scene is expected.
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        const char* name;
        bool reads;
    } cases[] = {
        {"mesh and animation", {{"m.md5mesh", SimpleMeshFile()}, {"m.md5anim", anim}}, "m.md5mesh", true},
        {"empty animation beside the mesh", {{"m.md5mesh", SimpleMeshFile()}, {"m.md5anim", ""}}, "m.md5mesh", true},
        {"empty camera file", {{"m.md5camera", ""}}, "m.md5camera", false},
        {"mesh refused after reading", {{"m.md5mesh", MeshWith({}, "\tnumverts 100000000\n")}}, "m.md5mesh", false},
        {"file too large to read", {}, "huge.md5mesh", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Handed to the importer below and not deleted here, like the reader. The counters are
        // read through this pointer while the importer still exists.
        auto* io = new CountingIOSystem();
        io->files = c.files;
        Importer importer;
        importer.RegisterLoader(new MD5Importer());
        importer.SetIOHandler(io);
        const vxScene* scene = importer.ReadFile(c.name, 0);
        EXPECT_EQ(c.reads, scene != nullptr) << importer.GetErrorString();
        // Without this, an import that opened nothing would pass the comparison below as 0 == 0.
        EXPECT_GT(io->opens, 0u);
        EXPECT_EQ(io->opens, io->closes);
    }
}

} // namespace

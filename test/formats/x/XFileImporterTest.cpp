// X reader: one skinned, animated cube written in every flavour (text, binary
// with 32- and 64-bit floats, both compressed) gives one scene; the scene
// conversion (meshes split per material, one vertex per corner, flipped v,
// bone weights, left-handed result, animations) and the reader's errors.
#include "XFileModelWriter.h"
#include "XFileTestUtil.h"

#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "common/InputLimits.h"
#include "support/ImportHelpers.h"
#include "support/LargePolygons.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace XTest;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialName;
using VorlixTest::ScopedTestLogger;

namespace {

// Copies the corner list out of the face so that gtest compares count and values in one check and
// prints both lists on a mismatch.
std::vector<unsigned int> Indices(const vxFace& face) {
    return std::vector<unsigned int>(face.mIndices, face.mIndices + face.mNumIndices);
}

// What two scenes of the same model must share.
void ExpectSameScene(const vxScene* a, const vxScene* b) {
    // Counts are asserted before each loop because the loops index both scenes with the first
    // one's count. A fatal failure returns from this helper only, so the caller goes on. The
    // vertex loop reads normals, the first texture coordinate set and the first colour set
    // directly, so both scenes must have them, as the cube does.
    ASSERT_EQ(a->mNumMeshes, b->mNumMeshes);
    for (unsigned int m = 0; m < a->mNumMeshes; ++m) {
        const vxMesh* x = a->mMeshes[m];
        const vxMesh* y = b->mMeshes[m];
        ASSERT_EQ(x->mNumVertices, y->mNumVertices);
        ASSERT_EQ(x->mNumFaces, y->mNumFaces);
        EXPECT_EQ(x->mMaterialIndex, y->mMaterialIndex);
        for (unsigned int v = 0; v < x->mNumVertices; ++v) {
            ExpectVector(y->mVertices[v], x->mVertices[v].x, x->mVertices[v].y, x->mVertices[v].z);
            ExpectVector(y->mNormals[v], x->mNormals[v].x, x->mNormals[v].y, x->mNormals[v].z);
            ExpectVector(y->mTextureCoords[0][v], x->mTextureCoords[0][v].x, x->mTextureCoords[0][v].y, 0);
            // Red alone is enough here: the cube writes p / 8 into it for corner p and the same
            // green, blue and alpha for every corner.
            EXPECT_FLOAT_EQ(x->mColors[0][v].r, y->mColors[0][v].r);
        }
        for (unsigned int f = 0; f < x->mNumFaces; ++f) EXPECT_EQ(Indices(x->mFaces[f]), Indices(y->mFaces[f]));
        ASSERT_EQ(x->mNumBones, y->mNumBones);
        for (unsigned int k = 0; k < x->mNumBones; ++k) {
            EXPECT_EQ(x->mBones[k]->mName, y->mBones[k]->mName);
            ASSERT_EQ(x->mBones[k]->mNumWeights, y->mBones[k]->mNumWeights);
            // Weights are compared by position in the list, so both scenes must also store them in
            // the same order.
            for (unsigned int w = 0; w < x->mBones[k]->mNumWeights; ++w) {
                EXPECT_EQ(x->mBones[k]->mWeights[w].mVertexId, y->mBones[k]->mWeights[w].mVertexId);
                EXPECT_FLOAT_EQ(x->mBones[k]->mWeights[w].mWeight, y->mBones[k]->mWeights[w].mWeight);
            }
        }
    }
    ASSERT_EQ(a->mNumMaterials, b->mNumMaterials);
    for (unsigned int i = 0; i < a->mNumMaterials; ++i) {
        EXPECT_EQ(MaterialName(a->mMaterials[i]), MaterialName(b->mMaterials[i]));
    }
    ASSERT_EQ(a->mRootNode->mNumChildren, b->mRootNode->mNumChildren);
    // An exact comparison works because the cube's root matrix holds only 0, 1 and 5, which text
    // and both float widths represent without rounding.
    EXPECT_EQ(a->mRootNode->mTransformation, b->mRootNode->mTransformation);
    ASSERT_EQ(a->mNumAnimations, b->mNumAnimations);
    for (unsigned int i = 0; i < a->mNumAnimations; ++i) {
        ASSERT_EQ(a->mAnimations[i]->mNumChannels, b->mAnimations[i]->mNumChannels);
        EXPECT_EQ(a->mAnimations[i]->mDuration, b->mAnimations[i]->mDuration);
        for (unsigned int c = 0; c < a->mAnimations[i]->mNumChannels; ++c) {
            const vxNodeAnim* x = a->mAnimations[i]->mChannels[c];
            const vxNodeAnim* y = b->mAnimations[i]->mChannels[c];
            ASSERT_EQ(x->mNumRotationKeys, y->mNumRotationKeys);
            for (unsigned int k = 0; k < x->mNumRotationKeys; ++k) {
                // Only w and z are compared: the cube's rotation keys turn about z, and its matrix
                // key has no rotation, so x and y carry no information.
                EXPECT_NEAR(x->mRotationKeys[k].mValue.w, y->mRotationKeys[k].mValue.w, 1e-6);
                EXPECT_NEAR(x->mRotationKeys[k].mValue.z, y->mRotationKeys[k].mValue.z, 1e-6);
            }
            // Only the number of position keys is compared; their values are checked for the text
            // flavour in AnimationKeysAndTicks.
            ASSERT_EQ(x->mNumPositionKeys, y->mNumPositionKeys);
        }
    }
}

// ---------------------------------------------------------------------------
// One model, every flavour

TEST(XFileImporter, EveryFlavourGivesTheSameScene) {
    // The reference is the first flavour, plain text with the 32-bit header, which is the same
    // file the XCube fixture imports. Whatever XCube proves about values therefore reaches the
    // other flavours through ExpectSameScene, as far as that compares them.
    const std::vector<Flavour> flavours = Flavours();
    Import reference(flavours.front().file);
    ASSERT_NE(nullptr, reference.scene) << reference.error;
    for (size_t i = 1; i < flavours.size(); ++i) {
        SCOPED_TRACE(flavours[i].name);
        Import other(flavours[i].file);
        // Unlike a mismatch inside ExpectSameScene, a failed import here ends the whole test,
        // since there is no scene to compare.
        ASSERT_NE(nullptr, other.scene) << other.error;
        ExpectSameScene(reference.scene, other.scene);
    }
}

TEST(XFileImporter, CompressedFileUsesTwoBlocksAndLogsSuccess) {
    const std::string text = Cube(0).body();
    // Half the size plus one gives exactly two blocks for odd lengths too: 101 bytes split into 51
    // and 50, whereas a block size of 50 would need a third block for the last byte.
    const std::string file = Compressed("tzip", text, text.size() / 2 + 1);
    // The second block refers back into the first: alone it would not inflate.
    ASSERT_LT(file.size(), text.size());
    // The logger has to exist before the import, because the message is written while the file is
    // read.
    ScopedTestLogger log;
    Import imp(file);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("Successfully decompressed MSZIP-compressed file"));
}

// ---------------------------------------------------------------------------
// Conversion of the cube

class XCube : public ::testing::Test {
protected:
    // The import runs when the fixture is constructed, and gtest builds a new fixture for each
    // test, so no scene is shared between tests. A fatal failure here keeps the test body from
    // running, which is why the bodies use the scene without checking it.
    void SetUp() override { ASSERT_NE(nullptr, imp.scene) << imp.error; }
    Import imp{Text(Cube(0).body())};
};

TEST_F(XCube, MeshesAreSplitPerMaterialWithOneVertexPerCorner) {
    const vxScene* scene = imp.scene;
    // kFaceMaterials alternates 0 and 1 over the six quads, so each material gets three of them
    // and becomes a mesh of its own.
    ASSERT_EQ(2u, scene->mNumMeshes);
    // The global material first, then the mesh's own.
    ASSERT_EQ(2u, scene->mNumMaterials);
    EXPECT_EQ("Steel", MaterialName(scene->mMaterials[0]));
    EXPECT_EQ("Red", MaterialName(scene->mMaterials[1]));
    EXPECT_EQ(0u, scene->mMeshes[0]->mMaterialIndex);
    EXPECT_EQ(1u, scene->mMeshes[1]->mMaterialIndex);

    for (unsigned int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        const vxMesh* mesh = scene->mMeshes[m];
        ASSERT_EQ(3u, mesh->mNumFaces);
        // Three quads of four corners. Corners are not merged even where they share a position:
        // the cube has 8 positions, but the two meshes hold 24 vertices together.
        ASSERT_EQ(12u, mesh->mNumVertices);
        for (unsigned int i = 0; i < 3; ++i) {
            const unsigned int f = 2 * i + m;  // the faces of this material in file order
            // Winding reversed: the corners run backwards over fresh vertices.
            EXPECT_EQ((std::vector<unsigned int>{4 * i + 3, 4 * i + 2, 4 * i + 1, 4 * i}), Indices(mesh->mFaces[i]));
            for (unsigned int c = 0; c < 4; ++c) {
                // The new vertices keep the corner order of the file; only the index list of the
                // face runs backwards. Face 1 of a mesh owns vertices 4 to 7 and lists them as 7,
                // 6, 5, 4.
                const unsigned int v = 4 * i + c;
                // Worked through for m = 1, i = 1, c = 2: f is 3, quad {2, 3, 7, 6} gives p = 7
                // and v is 6. Position (0, 1, 1) must arrive as (0, 1, -1), texture coordinate (0,
                // 0.75) as (0, 0.25), and red as 0.875.
                const int p = static_cast<int>(kQuads[f][c]);
                // z mirrored, v flipped.
                ExpectVector(mesh->mVertices[v], float(kPositions[p][0]), float(kPositions[p][1]),
                             -float(kPositions[p][2]));
                // Normals are looked up by face, not by position, because each normal face in the
                // file repeats its own number for all four corners.
                ExpectVector(mesh->mNormals[v], float(kNormals[f][0]), float(kNormals[f][1]), -float(kNormals[f][2]));
                ExpectVector(mesh->mTextureCoords[0][v], float(CubeU(p)), 1.f - float(CubeV(p)), 0.f);
                // Every position has a different red, so a vertex built from the wrong corner
                // shows up here.
                EXPECT_FLOAT_EQ(p / 8.f, mesh->mColors[0][v].r);
            }
        }
    }
}

TEST_F(XCube, BonesCarryTheirPositiveWeights) {
    // Slow oracle: the weight of each new vertex is that of its source position.
    const float weightOfPosition[8] = {1, 0.5f, 0, 0.25f, 0, 0, 0, 0};
    for (unsigned int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        const vxMesh* mesh = imp.scene->mMeshes[m];
        std::vector<std::pair<unsigned int, float>> expected;
        for (unsigned int i = 0; i < 3; ++i) {
            for (unsigned int c = 0; c < 4; ++c) {
                // For the first mesh, quad {0, 3, 2, 1} gives weights 1, 0.25, 0 and 0.5, so
                // vertices 0, 1 and 3 are expected and vertex 2 is not. The file does list
                // position 2, with weight 0; the importer must drop it.
                const float w = weightOfPosition[kQuads[2 * i + m][c]];
                if (w > 0) expected.emplace_back(4 * i + c, w);
            }
        }
        // Both meshes keep the bone, although the second has only two weighted vertices: 5 from
        // position 3 and 8 from position 1.
        ASSERT_EQ(1u, mesh->mNumBones);
        const vxBone* bone = mesh->mBones[0];
        EXPECT_STREQ("Bone", bone->mName.data);
        ASSERT_EQ(expected.size(), bone->mNumWeights);
        for (size_t k = 0; k < expected.size(); ++k) {
            // The expected list is built in ascending vertex order, so this also fixes the order
            // of the weights in the bone.
            EXPECT_EQ(expected[k].first, bone->mWeights[k].mVertexId);
            EXPECT_FLOAT_EQ(expected[k].second, bone->mWeights[k].mWeight);
        }
        // The offset's translation, mirrored along z.
        EXPECT_FLOAT_EQ(-2.f, bone->mOffsetMatrix.c4);
    }
}

TEST_F(XCube, NodesMaterialsAndTextures) {
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("Scene_Root", root->mName.data);
    // The file stores the translation in the last row of its matrix, as 5 along z. In the scene it
    // stands in the last column, and mirroring z turns it into -5.
    EXPECT_FLOAT_EQ(-5.f, root->mTransformation.c4);
    ASSERT_EQ(2u, root->mNumChildren);
    EXPECT_STREQ("Cube", root->mChildren[0]->mName.data);
    EXPECT_STREQ("Bone", root->mChildren[1]->mName.data);
    EXPECT_EQ(root, root->mChildren[0]->mParent);
    // Splitting by material does not add nodes: both halves of the one mesh in the file hang from
    // the frame that held it.
    ASSERT_EQ(2u, root->mChildren[0]->mNumMeshes);
    EXPECT_EQ(0u, root->mNumMeshes);

    const vxMaterial* red = imp.scene->mMaterials[1];
    // The file holds two backslashes between the folder and the name, an escaped separator, and
    // the importer reduces them to one.
    EXPECT_EQ("maps\\red.png", VorlixTest::MaterialString(red, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(vxShadingMode_Phong, VorlixTest::MaterialInt(red, VX_MATKEY_SHADING_MODEL));
    EXPECT_FLOAT_EQ(16.f, VorlixTest::MaterialFloat(red, VX_MATKEY_SHININESS));
    // An exponent below 1 gives Gouraud.
    EXPECT_EQ(vxShadingMode_Gouraud, VorlixTest::MaterialInt(imp.scene->mMaterials[0], VX_MATKEY_SHADING_MODEL));
}

TEST_F(XCube, AnimationKeysAndTicks) {
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    EXPECT_STREQ("Spin", anim->mName.data);
    EXPECT_DOUBLE_EQ(30.0, anim->mTicksPerSecond);
    // The latest key of any channel sets the duration: the cube's last position key is at 20, its
    // last rotation key at 10 and the bone's matrix key at 5.
    EXPECT_DOUBLE_EQ(20.0, anim->mDuration);
    ASSERT_EQ(2u, anim->mNumChannels);

    // Channels follow the order of the Animation blocks in the file.
    const vxNodeAnim* cube = anim->mChannels[0];
    EXPECT_STREQ("Cube", cube->mNodeName.data);
    ASSERT_EQ(2u, cube->mNumRotationKeys);
    // w negated by the conversion; x and y by the mirroring.
    const vxQuaternion& q0 = cube->mRotationKeys[0].mValue;
    EXPECT_FLOAT_EQ(-1.f, q0.w);
    EXPECT_FLOAT_EQ(0.f, q0.z);
    const vxQuaternion& q1 = cube->mRotationKeys[1].mValue;
    EXPECT_DOUBLE_EQ(10.0, cube->mRotationKeys[1].mTime);
    // A quaternion and its negative are the same rotation, so negative w with positive z equals
    // positive w with negative z: a quarter turn in the opposite sense to the numbers in the file.
    EXPECT_NEAR(-kHalfSqrt2, q1.w, 1e-6);
    EXPECT_NEAR(kHalfSqrt2, q1.z, 1e-6);
    ASSERT_EQ(2u, cube->mNumPositionKeys);
    // The file's (0, 1, 2) with z mirrored.
    ExpectVector(cube->mPositionKeys[1].mValue, 0, 1, -2);

    // Matrix keys decomposed into position, rotation and scaling.
    const vxNodeAnim* bone = anim->mChannels[1];
    // A single matrix key must yield one key of each kind, all at its own time. The last row gives
    // the position (1, 2, 3), mirrored to (1, 2, -3), and the diagonal gives the scale 2.
    EXPECT_STREQ("Bone", bone->mNodeName.data);
    ASSERT_EQ(1u, bone->mNumPositionKeys);
    ASSERT_EQ(1u, bone->mNumRotationKeys);
    ASSERT_EQ(1u, bone->mNumScalingKeys);
    EXPECT_DOUBLE_EQ(5.0, bone->mPositionKeys[0].mTime);
    ExpectVector(bone->mPositionKeys[0].mValue, 1, 2, -3);
    ExpectVector(bone->mScalingKeys[0].mValue, 2, 2, 2);
    // Here w stays positive, unlike in the cube's channel: this rotation comes from decomposing a
    // matrix, not from a quaternion in the file.
    EXPECT_FLOAT_EQ(1.f, bone->mRotationKeys[0].mValue.w);
}

// ---------------------------------------------------------------------------
// Smaller files

const char kTriangleMesh[] = "Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,2;;\n}\n";

TEST(XFileImporter, GlobalMeshesHangBelowADummyNodeWithTheDefaultMaterial) {
    Import imp(Text(kTriangleMesh));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("$dummy_node", imp.scene->mRootNode->mName.data);
    ASSERT_EQ(1u, imp.scene->mRootNode->mNumMeshes);
    // The face reads 0, 1, 2 in the file; the winding is reversed for meshes outside a frame as
    // well.
    EXPECT_EQ((std::vector<unsigned int>{2, 1, 0}), Indices(imp.mesh()->mFaces[0]));

    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* m = imp.scene->mMaterials[0];
    EXPECT_EQ("<none>", MaterialName(m));
    EXPECT_EQ(vxShadingMode_Gouraud, VorlixTest::MaterialInt(m, VX_MATKEY_SHADING_MODEL));
    // The default's shininess is an integer property.
    EXPECT_EQ(1, VorlixTest::MaterialInt(m, VX_MATKEY_SHININESS));
    vxColor4D diffuse;
    // The getter reports a missing property through its return value, so success is required
    // before the colour is read.
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialColor(m, VX_MATKEY_COLOR_DIFFUSE, &diffuse));
    EXPECT_FLOAT_EQ(0.5f, diffuse.r);
}

// One mesh of one polygon, as exporters write text: "x;y;z;" vectors separated by commas,
// then the face as its corner count and its indices.
std::string PolygonMesh(const std::vector<vxVector3D>& corners) {
    std::string text = "Mesh Polygon {\n " + std::to_string(corners.size()) + ";\n";
    // With nine significant digits a number takes at most 16 characters, sign and exponent
    // included, so a line needs at most 54 and the terminator, which fits.
    char buffer[64];
    for (size_t i = 0; i < corners.size(); ++i) {
        // Nine significant digits bring a 32-bit float back unchanged. The last corner ends in a
        // second semicolon instead of a comma, which closes the vertex array.
        std::snprintf(buffer, sizeof buffer, " %.9g;%.9g;%.9g;%s\n", corners[i].x, corners[i].y, corners[i].z,
                      i + 1 < corners.size() ? "," : ";");
        text += buffer;
    }
    // For three corners the text ends with one face, "3;0,1,2;;", in the same form as
    // kTriangleMesh.
    text += " 1;\n " + std::to_string(corners.size()) + ";";
    for (size_t i = 0; i < corners.size(); ++i) text += (i ? "," : "") + std::to_string(i);
    return text + ";;\n}\n";
}

TEST(XFileImporter, PolygonsOfMoreCornersThanAFaceHoldsBecomeTriangles) {
    // Each outline goes into the file as one face that lists corners 0 to 39999.
    for (const VorlixTest::LargePolygon& polygon :
         {VorlixTest::CirclePolygon(40000), VorlixTest::StarPolygon(40000)}) {
        SCOPED_TRACE(polygon.name);
        VorlixTest::ExpectLargePolygonImported<XFileImporter>(Text(PolygonMesh(polygon.corners)), "x", polygon);
    }
}

TEST(XFileImporter, GlobalMeshesJoinTheRootFramesOwn) {
    // With just one top-level frame, that frame becomes the root itself and no dummy is put above
    // it. The mesh inside it and the one after it then both belong to the root node.
    Import imp(Text(std::string("Frame Top {\n") + kTriangleMesh + "}\n" + kTriangleMesh));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("Top", imp.scene->mRootNode->mName.data);
    EXPECT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_EQ(2u, imp.scene->mRootNode->mNumMeshes);
}

TEST(XFileImporter, TwoTopLevelFramesShareADummyRoot) {
    // Frame B is empty on purpose: a frame without meshes or children still becomes a node.
    Import imp(Text(std::string("Frame A {\n") + kTriangleMesh + "}\nFrame B {\n}\n"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("$dummy_root", imp.scene->mRootNode->mName.data);
    ASSERT_EQ(2u, imp.scene->mRootNode->mNumChildren);
    EXPECT_STREQ("A", imp.scene->mRootNode->mChildren[0]->mName.data);
}

TEST(XFileImporter, TextureKindsFromTheirNames) {
    // Three of the four entries use the same keyword, so only the file name can decide their kind.
    // The third also has a folder, doubled backslashes and a capital letter in its name.
    const std::string material =
        "Material Wall {\n 1;1;1;1;;\n 0;\n 0;0;0;;\n 0;0;0;;\n"
        " TextureFilename { \"wall.bmp\"; }\n TextureFilename { \"wall_bump.bmp\"; }\n"
        " TextureFilename { \"..\\\\maps\\\\Env.png\"; }\n NormalmapFilename { \"n.png\"; }\n}\n";
    Import imp(Text(material + "Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,2;;\n"
                               " MeshMaterialList { 1; 1; 0;; { Wall } }\n}\n"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMaterial* m = imp.scene->mMaterials[0];
    // Each kind counts its textures separately, so all four are found at index 0.
    EXPECT_EQ("wall.bmp", VorlixTest::MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("wall_bump.bmp", VorlixTest::MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Height, 0)));
    EXPECT_EQ("..\\maps\\Env.png", VorlixTest::MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Ambient, 0)));
    EXPECT_EQ("n.png", VorlixTest::MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Normals, 0)));
    EXPECT_EQ(0u, imp.mesh()->mMaterialIndex);
}

TEST(XFileImporter, UnresolvedMaterialReferenceWarnsAndUsesTheFirst) {
    ScopedTestLogger log;
    // No material is defined anywhere in this file, so the reference cannot resolve. The import
    // still has to succeed, with a warning instead of an error.
    Import imp(Text("Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,2;;\n"
                    " MeshMaterialList { 1; 1; 0;; { Nowhere } }\n}\n"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("Could not resolve global material reference \"Nowhere\""));
    EXPECT_EQ(0u, imp.mesh()->mMaterialIndex);
}

TEST(XFileImporter, UpperCaseExtensionIsRecognised) {
    XFileImporter reader;
    // No file system is passed and no signature check is requested, so the answer depends on the
    // file name alone.
    EXPECT_TRUE(reader.CanRead("model.X", nullptr, false));
    // The extension has to match as a whole; beginning with x is not enough.
    EXPECT_FALSE(reader.CanRead("model.xx", nullptr, false));
    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Direct3D XFile Importer", desc->mName);
    EXPECT_EQ(7u, desc->mFlags);
    EXPECT_STREQ("x", desc->mFileExtensions);
}

TEST(XFileImporter, RefusedFiles) {
    // Each row holds a label, the file and the message expected for it. The index cases sit just
    // past the end where they can: three vertices allow 0 to 2, so face index 3 is refused, and a
    // single normal allows only 0, so index 1 is refused.
    VorlixTest::ExpectAllRefused<Import>({
        {"shorter than a header", "xof 0303txt", "XFile is too small."},
        {"header only", "xof 0303txt 0032\n", "XFile is ill-formatted - no content imported."},
        {"bad magic", "xof!0303txt 0032\nMesh {}", "Header mismatch, file is not an XFile."},
        {"empty compressed", CompressedHeader("tzip"), "XFile is ill-formatted - no content imported."},
        {"face index out of range", Text("Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,3;;\n}\n"),
         "Vertex index 3 of face 0 is out of range"},
        {"normal index out of range",
         Text("Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,2;;\n"
              " MeshNormals { 1; 0;0;1;; 1; 3;0,0,1;; }\n}\n"),
         "Normal index 1 of face 0 is out of range"},
        {"short normal face",
         Text("Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,2;;\n"
              " MeshNormals { 1; 0;0;1;; 1; 2;0,0;; }\n}\n"),
         "Normal face 0 has fewer indices than its face."},
        {"weight index out of range",
         Text("Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,2;;\n"
              " SkinWeights { \"B\"; 1; 7; 1.0; 1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1;; }\n}\n"),
         "Vertex index 7 of the skin weights of \"B\" is out of range"},
    });
}

TEST(XFileImporter, FrameNestingIsBounded) {
    // Builds a single chain of frames with the mesh in the innermost one. As there is only one
    // top-level frame, no dummy root adds a level to the depth.
    const auto nested = [](size_t depth) {
        std::string body;
        for (size_t i = 0; i < depth; ++i) body += "Frame f" + std::to_string(i) + " {\n";
        body += kTriangleMesh;
        for (size_t i = 0; i < depth; ++i) body += "}\n";
        return Text(body);
    };
    // Exactly the limit must still pass, and the mesh at the very bottom must arrive.
    Import deep(nested(Limits::kMaxNodeDepth));
    ASSERT_NE(nullptr, deep.scene) << deep.error;
    EXPECT_EQ(1u, deep.scene->mNumMeshes);

    // One level more refuses the whole file; the tree is not cut at the limit.
    Import tooDeep(nested(Limits::kMaxNodeDepth + 1));
    EXPECT_EQ(nullptr, tooDeep.scene);
    EXPECT_NE(std::string::npos, tooDeep.error.find("Frames nested deeper than 1024 levels.")) << tooDeep.error;
}

// Damaged files read with no flags still give scenes that pass the validator.
TEST(XFileImporter, DamagedNamesAndKeysGiveValidScenes) {
    {
        // A binary name holds a NUL: the name ends there.
        Bin b;
        // The explicit length of 8 carries the NUL and the text behind it into the file; without
        // it the string would already end at "Top".
        b.name("Frame").name(std::string("Top\0junk", 8)).open();
        b.name("Mesh").open().ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1}).ints({3, 0, 1, 2}).close();
        b.close();
        Import imp(b.file(), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // The length is checked as well as the text, because a C string comparison stops at the
        // NUL and would pass even if the stored length still counted the rest.
        EXPECT_EQ(3u, imp.scene->mRootNode->mName.length);
        EXPECT_STREQ("Top", imp.scene->mRootNode->mName.data);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    }
    {
        // Keys out of order: the duration is the latest key's time. A bone without keys gives no channel.
        Import imp(Text(std::string("Frame Top {\n") + kTriangleMesh + "}\n" +
                        "AnimationSet Walk {\n"
                        " Animation { { Top } AnimationKey { 2; 2; 20; 3; 0, 0, 0;;, 5; 3; 1, 1, 1;;; } }\n"
                        " Animation { { Top } }\n"
                        "}\n"),
                   0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumAnimations);
        // The keys come at times 20 and 5, so taking the time of the last key read would give 5.
        EXPECT_EQ(20.0, imp.scene->mAnimations[0]->mDuration);
        EXPECT_EQ(1u, imp.scene->mAnimations[0]->mNumChannels);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    }
}

// ---------------------------------------------------------------------------
// Robustness

TEST(XFileImporter, EveryPrefixAndFlippedByteEndsCleanly) {
    // The skipped flavour is recognised by bytes 8 to 15 of its header, which follow "xof 0303".
    // It differs from the first flavour only in the float size stated there, so damaging it too
    // would mostly repeat the same work.
    for (const Flavour& flavour : Flavours()) {
        // The same text as the first flavour.
        if (flavour.file.compare(8, 8, "txt 0064") == 0) continue;
        SCOPED_TRACE(flavour.name);
        VorlixTest::ExpectCorruptionsEndCleanly<Import>(flavour.file, VorlixTest::Corruptions::Text());
    }
}

} // namespace

// B3D reader: chunks, materials, nodes, meshes, bones, keys and the final
// conversion to our conventions, recognition and malformed files.
#include "formats/b3d/B3DImporter.h"

#include "B3DTestWriter.h"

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

#include <string>
#include <vector>

using namespace Vorlix;
using namespace B3DTest;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;
using VorlixTest::Translation;

namespace {

// Import reads the given bytes as an in-memory b3d file and leaves either a scene or an error text
// for the test to look at. The validation step is the default; tests that pass flags 0 leave it
// out. The one-argument constructor is what lets the type be handed to ExpectAllRefused and ReadAs
// as a template argument.
struct Import : VorlixTest::MemoryImport<B3DImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "b3d", flags) {}
};

// Compares element by element with an absolute tolerance. The checks are non-fatal, so one run
// lists each element that differs, with its row and column.
void ExpectMatrix(const vxMatrix4x4& expected, const vxMatrix4x4& actual, float eps = 1e-5f) {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) EXPECT_NEAR(expected[r][c], actual[r][c], eps) << r << "," << c;
    }
}

// Copies the indices into a vector, so that one EXPECT_EQ compares both their number and their
// order.
std::vector<unsigned int> Indices(const vxFace& face) {
    return std::vector<unsigned int>(face.mIndices, face.mIndices + face.mNumIndices);
}

// ---------------------------------------------------------------------------
// Materials, meshes and nodes

TEST(B3DImporter, ReadsTexturesBrushesNodeAndMesh) {
    // The logger has to be in place before the import runs, because the version message checked
    // below is written while reading.
    ScopedTestLogger log;
    Chunk texs("TEXS");
    // Two textures, so that the brush's id 1 has to select the second one; a reader that took the
    // first would fail the texture check.
    texs.str("first.png").i32(1).i32(2).vec2(0.f, 0.f).vec2(1.f, 1.f).f32(0.f);
    texs.str("second.png").i32(1).i32(2).vec2(0.f, 0.f).vec2(1.f, 1.f).f32(0.f);
    Chunk brus("BRUS");
    // The leading 1 is the number of texture ids per brush and the last 1 is that id. Of the
    // values between, 0.75 comes back as opacity, 0.5 as both a grey specular colour and a
    // shininess of 64 (128 times 0.5), and 0x10 as two-sided.
    brus.i32(1).str("brush").vec3(0.5f, 0.25f, 1.f).f32(0.75f).f32(0.5f).i32(1).i32(0x10).i32(1);
    Chunk vrts("VRTS");
    // Flags 1 announce normals, followed by one texture coordinate set of two components. Each
    // vertex is therefore 3 + 3 + 2 floats, 32 bytes.
    vrts.i32(1).i32(1).i32(2);
    vrts.vec3(0.f, 0.f, 1.f).vec3(0.f, 0.f, 1.f).vec2(0.25f, 0.25f);
    vrts.vec3(1.f, 0.f, 2.f).vec3(1.f, 0.f, 0.f).vec2(0.5f, 1.f);
    vrts.vec3(0.f, 1.f, 3.f).vec3(0.f, 1.f, 0.f).vec2(1.f, 0.f);
    Chunk mesh("MESH");
    mesh.i32(0).add(vrts).add(Tris(0, {0, 1, 2}));
    Chunk node("NODE");
    node.str("root").vec3(1.f, 2.f, 3.f).vec3(2.f, 2.f, 2.f).quat(1.f, 0.f, 0.f, 0.f).add(mesh);

    Import imp(File({texs, brus, node}, 1));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("B3D: file format version: 1"));

    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_EQ("brush", VorlixTest::MaterialName(mat));
    // The diffuse alpha stays 1 although the brush has 0.75, since that value goes to the opacity
    // property alone.
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), 0.5f, 0.25f, 1.f, 1.f);
    ExpectColor(VorlixTest::MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR), 0.5f, 0.5f, 0.5f, 1.f);
    EXPECT_FLOAT_EQ(0.75f, VorlixTest::MaterialFloat(mat, VX_MATKEY_OPACITY));
    EXPECT_FLOAT_EQ(64.f, VorlixTest::MaterialFloat(mat, VX_MATKEY_SHININESS));
    EXPECT_EQ(1, VorlixTest::MaterialInt(mat, VX_MATKEY_TWOSIDED));
    EXPECT_EQ("second.png", VorlixTest::MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("root", root->mName.data);
    EXPECT_EQ(0u, root->mNumChildren);
    ASSERT_EQ(1u, root->mNumMeshes);
    // T * R * S with the stored (1, 0, 0, 0) read as w = -1, then mirrored along z.
    vxMatrix4x4 expected(2.f, 0.f, 0.f, 1.f, 0.f, 2.f, 0.f, 2.f, 0.f, 0.f, 2.f, -3.f, 0.f, 0.f, 0.f, 1.f);
    // Mirroring negates the third row and the third column. The translation goes from 3 to -3,
    // while the scale 2 where they cross is negated twice and stays positive.
    ExpectMatrix(expected, root->mTransformation);

    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* m = imp.mesh();
    EXPECT_EQ(0u, m->mMaterialIndex);
    ASSERT_EQ(3u, m->mNumVertices);
    ASSERT_EQ(1u, m->mNumFaces);
    // The mirror turns triangles inside out, so the winding is reversed to match. The reversal is
    // in the face's indices; the vertices stay in the file's corner order, as the next checks
    // show.
    EXPECT_EQ((std::vector<unsigned int>{2, 1, 0}), Indices(m->mFaces[0]));
    ExpectVector(m->mVertices[0], 0.f, 0.f, -1.f);
    ExpectVector(m->mVertices[1], 1.f, 0.f, -2.f);
    ExpectVector(m->mVertices[2], 0.f, 1.f, -3.f);
    ASSERT_NE(nullptr, m->mNormals);
    ExpectVector(m->mNormals[0], 0.f, 0.f, -1.f);
    ExpectVector(m->mNormals[1], 1.f, 0.f, 0.f);
    ASSERT_NE(nullptr, m->mTextureCoords[0]);
    // The v coordinate is flipped to 1 - v: 0.25 becomes 0.75 here, and 1 becomes 0 for the next
    // vertex.
    ExpectVector(m->mTextureCoords[0][0], 0.25f, 0.75f, 0.f);
    ExpectVector(m->mTextureCoords[0][1], 0.5f, 0.f, 0.f);
    EXPECT_EQ(0u, m->mNumBones);
    EXPECT_EQ(0u, imp.scene->mNumAnimations);
}

TEST(B3DImporter, StoredRotationIsReadWithNegatedW) {
    Chunk node("NODE");
    node.str("turned").vec3(0.f, 0.f, 0.f).vec3(1.f, 1.f, 1.f).quat(0.70710678f, 0.f, 0.f, 0.70710678f).add(Triangle());
    Import imp(File({node}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // (w, z) = (-0.7071, 0.7071): a quarter turn the other way about z.
    const vxMatrix4x4& m = imp.scene->mRootNode->mTransformation;
    // With w = -0.7071 and z = 0.7071, a2 is -2wz = 1 and b1 is 2wz = -1. Had w been taken as
    // stored, the two would have swapped signs. The mirror along z leaves these x and y elements
    // alone, so the test sees the sign of w by itself.
    EXPECT_NEAR(0.f, m.a1, 1e-6f);
    EXPECT_NEAR(1.f, m.a2, 1e-6f);
    EXPECT_NEAR(-1.f, m.b1, 1e-6f);
    EXPECT_NEAR(1.f, m.c3, 1e-6f);
}

TEST(B3DImporter, BrushWithoutTextureAndMeshWithoutBrush) {
    Chunk texs("TEXS");
    texs.str("only.png").i32(0).i32(0).vec2(0.f, 0.f).vec2(1.f, 1.f).f32(0.f);
    Chunk brus("BRUS");
    // Two texture ids per brush, -1 and 0. The first id decides the diffuse texture and -1 means
    // none, so only.png must not appear although the second id names it.
    brus.i32(2).str("b").vec3(1.f, 1.f, 1.f).f32(1.f).f32(0.f).i32(0).i32(0).i32(-1).i32(0);
    Chunk node = Node("n");
    node.add(Triangle(-1));
    Import imp(File({texs, brus, node}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_FALSE(VorlixTest::HasProperty(imp.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_FALSE(VorlixTest::HasProperty(imp.scene->mMaterials[0], VX_MATKEY_TWOSIDED));
    // The triangles name brush -1, which ends up at material 0. Here that is the file's single
    // brush rather than an extra default material.
    EXPECT_EQ(0u, imp.mesh()->mMaterialIndex);

    // No BRUS at all: one material without properties serves brush -1.
    Chunk bare = Node("n");
    bare.add(Triangle(-1));
    Import plain(File({bare}));
    ASSERT_NE(nullptr, plain.scene) << plain.error;
    ASSERT_EQ(1u, plain.scene->mNumMaterials);
    EXPECT_EQ(0u, plain.scene->mMaterials[0]->mNumProperties);
    // Positions() writes flags 0 and no coordinate sets. Such arrays stay null instead of being
    // filled with zeros.
    EXPECT_EQ(nullptr, plain.mesh()->mTextureCoords[0]);
    EXPECT_EQ(nullptr, plain.mesh()->mNormals);
}

TEST(B3DImporter, RecordCountsComeFromChunkSizes) {
    // TRIS: 40 bytes after the brush id are three triangles; the rest is skipped.
    Chunk tris = Tris(-1, {0, 1, 2, 2, 1, 0, 1, 2, 0});
    // 40 bytes at 12 per triangle give 3, with 4 left over. The value 77 would be out of range for
    // three vertices, so a reader that took it as an index would refuse the file.
    tris.i32(77);
    // VRTS with normals, colours and two sets of two components: 56-byte records.
    Chunk vrts("VRTS");
    // Flags 3 combine 1 for normals and 2 for colours. The record is 12 bytes of position, 12 of
    // normal, 16 of colour and 2 * 8 of texture coordinates, which makes 56.
    vrts.i32(3).i32(2).i32(2);
    for (int v = 0; v < 3; ++v) {
        vrts.vec3(float(v), 10.f, 0.f).vec3(0.f, 1.f, 0.f).f32(1.f).f32(1.f).f32(1.f).f32(1.f);
        vrts.vec2(0.1f * v, 0.2f).vec2(9.f, 9.f);
    }
    vrts.raw("xyz");  // a partial record, skipped
    Chunk mesh("MESH");
    mesh.i32(-1).add(vrts).add(tris);
    Chunk node = Node("n");
    node.add(mesh);

    Import imp(File({node}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.mesh();
    ASSERT_EQ(3u, m->mNumFaces);
    // Corners are not shared: three faces of three corners give nine vertices, although the file
    // stores three.
    ASSERT_EQ(9u, m->mNumVertices);
    // Face 1 is (2, 1, 0), flipped to corners 5, 4, 3.
    ExpectVector(m->mVertices[3], 2.f, 10.f, 0.f);
    // Corner 3 is the first corner of face 1 and so file vertex 2: u is 0.1 * 2 = 0.2 and v is 1 -
    // 0.2 = 0.8. A wrong record size would shift these values.
    ExpectVector(m->mTextureCoords[0][3], 0.2f, 0.8f, 0.f);
    ExpectVector(m->mTextureCoords[0][4], 0.1f, 0.8f, 0.f);
    ExpectVector(m->mNormals[8], 0.f, 1.f, 0.f);
    // Colours and the second coordinate set have to be stepped over to reach the next record, but
    // neither is passed on to the mesh.
    EXPECT_EQ(nullptr, m->mColors[0]);
    EXPECT_EQ(nullptr, m->mTextureCoords[1]);
}

TEST(B3DImporter, TrianglesIndexFromTheirMeshsFirstVertex) {
    Chunk a("MESH");
    a.i32(-1).add(Positions({0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})).add(Tris(-1, {0, 1, 2}));
    Chunk b("MESH");
    // Indices 0 to 2 again, this time meaning this chunk's own vertices. If they counted from the
    // first vertex of the file, mesh 1 would repeat the corners at x 0 and 1 instead of those at 5
    // and 6.
    b.i32(-1).add(Positions({5.f, 0.f, 0.f, 6.f, 0.f, 0.f, 5.f, 1.f, 0.f})).add(Tris(-1, {2, 1, 0}));
    Chunk node = Node("n");
    node.add(a).add(b);
    Import imp(File({node}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    ASSERT_EQ(2u, imp.scene->mRootNode->mNumMeshes);
    // Mesh 1, triangle (2, 1, 0) of its own vertices, flipped back to 0, 1, 2.
    ExpectVector(imp.mesh(1)->mVertices[0], 5.f, 1.f, 0.f);
    ExpectVector(imp.mesh(1)->mVertices[2], 5.f, 0.f, 0.f);
}

TEST(B3DImporter, EachMeshUsesItsOwnVertexHeader) {
    // Two MESH chunks of one node: one with normals and a set of two
    // texture coordinates per vertex, one with positions only.
    auto mesh = [](int flags, int sets) {
        Chunk vrts("VRTS");
        vrts.i32(flags).i32(sets).i32(2);
        for (int v = 0; v < 3; ++v) {
            vrts.vec3(float(v == 1), float(v == 2), 0.f);
            // The fields written follow the header exactly, so the two kinds of vertex differ in
            // size: 32 bytes with normals and coordinates, 12 without.
            if (flags & 1) vrts.vec3(0.f, 0.f, 1.f);
            if (sets) vrts.vec2(0.25f, 0.25f);
        }
        Chunk m("MESH");
        m.i32(-1).add(vrts).add(Tris(-1, {0, 1, 2}));
        return m;
    };
    // Both orders are needed, since each catches a different mix-up. A header kept from the first
    // chunk would give the bare mesh normals in one order and take them from the full mesh in the
    // other.
    for (const bool fullFirst : {true, false}) {
        SCOPED_TRACE(fullFirst ? "full mesh first" : "full mesh last");
        Chunk node = Node("n");
        node.add(fullFirst ? mesh(1, 1) : mesh(0, 0)).add(fullFirst ? mesh(0, 0) : mesh(1, 1));
        Import imp(File({node}));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(2u, imp.scene->mNumMeshes);
        const vxMesh* full = imp.mesh(fullFirst ? 0 : 1);
        const vxMesh* bare = imp.mesh(fullFirst ? 1 : 0);
        ASSERT_NE(nullptr, full->mNormals);
        ExpectVector(full->mNormals[0], 0.f, 0.f, -1.f);
        ASSERT_NE(nullptr, full->mTextureCoords[0]);
        ExpectVector(full->mTextureCoords[0][0], 0.25f, 0.75f, 0.f);
        EXPECT_EQ(nullptr, bare->mNormals);
        EXPECT_EQ(nullptr, bare->mTextureCoords[0]);
    }
}

TEST(B3DImporter, LaterTopLevelNodesAreNotInTheGraph) {
    Chunk first = Node("first");
    first.add(Triangle());
    Chunk second = Node("second");
    Chunk inner = Node("inner");
    inner.add(Triangle());
    second.add(Triangle()).add(inner);
    // One mesh each in first, second and inner. The first top-level node becomes the root, and the
    // meshes of the others still count in the scene's list, hence 3 meshes but no children.
    // Validation is left out with flags 0.
    Import imp(File({first, second}), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("first", imp.scene->mRootNode->mName.data);
    EXPECT_EQ(0u, imp.scene->mRootNode->mNumChildren);
    EXPECT_EQ(3u, imp.scene->mNumMeshes);
}

// ---------------------------------------------------------------------------
// Bones

TEST(B3DImporter, BoneWeightsBecomeBonesInNodeOrder) {
    Chunk root = Node("root", 1.f, 0.f, 0.f);
    root.add(Triangle());
    Chunk b1 = Node("b1", 0.f, 1.f, 0.f);
    Chunk bone1("BONE");
    // A BONE chunk is a list of pairs, vertex index and weight. Together with bone2 each vertex
    // has a total weight of 1: 0.5 + 0.5 for vertex 0, and 1 for the other two.
    bone1.i32(0).f32(0.5f).i32(1).f32(1.f).i32(2).f32(1.f);
    b1.add(bone1);
    Chunk b2 = Node("b2", 0.f, 0.f, 2.f);
    Chunk bone2("BONE");
    bone2.i32(0).f32(0.5f);
    b2.add(bone2);
    // b2 is read after b1, so it has the larger node id, though its weight
    // for vertex 0 is listed in a chunk of its own.
    root.add(b1).add(b2);

    Import imp(File({root}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.mesh();
    ASSERT_EQ(2u, m->mNumBones);
    const vxBone* first = m->mBones[0];
    EXPECT_STREQ("b1", first->mName.data);
    ASSERT_EQ(3u, first->mNumWeights);
    // The ids count the mesh's unshared corners, not the file's vertices. They agree here because
    // the only triangle is (0, 1, 2).
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(i, first->mWeights[i].mVertexId);
    EXPECT_FLOAT_EQ(0.5f, first->mWeights[0].mWeight);
    EXPECT_FLOAT_EQ(1.f, first->mWeights[2].mWeight);
    const vxBone* second = m->mBones[1];
    EXPECT_STREQ("b2", second->mName.data);
    ASSERT_EQ(1u, second->mNumWeights);
    EXPECT_EQ(0u, second->mWeights[0].mVertexId);
    // Inverse global transformations, mirrored along z.
    ExpectMatrix(Translation(-1.f, -1.f, 0.f), first->mOffsetMatrix);
    // b2 sits at (1, 0, 0) + (0, 0, 2) = (1, 0, 2) in the scene. The inverse is (-1, 0, -2), and
    // mirroring turns its z into 2.
    ExpectMatrix(Translation(-1.f, 0.f, 2.f), second->mOffsetMatrix);

    ASSERT_EQ(2u, imp.scene->mRootNode->mNumChildren);
    EXPECT_EQ(imp.scene->mRootNode, imp.scene->mRootNode->mChildren[1]->mParent);
}

TEST(B3DImporter, VertexKeepsFirstFourWeights) {
    Chunk root = Node("root");
    root.add(Triangle());
    for (int i = 1; i <= 5; ++i) {
        Chunk n = Node("n" + std::to_string(i));
        Chunk bone("BONE");
        // Weights 0.1 to 0.5 for the same vertex, in node order. The fifth is the heaviest and
        // still the one dropped, so the order of reading decides and not the size of the weight.
        bone.i32(0).f32(0.1f * i);
        n.add(bone);
        root.add(n);
    }
    Import imp(File({root}), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(4u, imp.mesh()->mNumBones);
    EXPECT_STREQ("n4", imp.mesh()->mBones[3]->mName.data);
    EXPECT_FLOAT_EQ(0.4f, imp.mesh()->mBones[3]->mWeights[0].mWeight);
}

TEST(B3DImporter, BonesOfNodesBeyond255KeepTheirNode) {
    Chunk root = Node("root");
    root.add(Triangle());
    for (int i = 1; i < 300; ++i) {
        Chunk n = Node("n" + std::to_string(i));
        // The root has id 0, so n257 has id 257. Kept in eight bits it would wrap to 1, and the
        // bone would be named n1.
        if (i == 257) {
            Chunk bone("BONE");
            bone.i32(0).f32(1.f).i32(1).f32(1.f).i32(2).f32(1.f);
            n.add(bone);
        }
        root.add(n);
    }
    Import imp(File({root}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.mesh()->mNumBones);
    EXPECT_STREQ("n257", imp.mesh()->mBones[0]->mName.data);
}

TEST(B3DImporter, BonesOfMeshesSharingWeightedVerticesAreBoundedByTheFile) {
    // Each TRIS chunk becomes a mesh of its own, so 100 of them over the same vertices give 100
    // meshes. Four nodes weigh each of the three vertices, which stays within the four weights a
    // vertex keeps and makes 3 * 4 = 12 bones per mesh.
    Import few(File({SharedWeightMeshes(100)}));
    ASSERT_NE(nullptr, few.scene) << few.error;
    ASSERT_EQ(100u, few.scene->mNumMeshes);
    for (unsigned int m = 0; m < few.scene->mNumMeshes; ++m) ASSERT_EQ(12u, few.mesh(m)->mNumBones);

    // 400 meshes of twelve bones of a kilobyte pass an allowance of 4 MB.
    EXPECT_TRUE(VorlixTest::RefusedOnlyBelowTheDefault<B3DImporter>(File({SharedWeightMeshes(400)}), "b3d", 4,
                                                            "Bones and vertex weights"));
}

// ---------------------------------------------------------------------------
// Animation

TEST(B3DImporter, KeysAndOneAnimBecomeTheAnimation) {
    Chunk root = Node("root");
    root.add(Triangle()).add(Anim(10, 30.f));
    Chunk posKeys("KEYS");
    // The first integer of a KEYS chunk says what each record holds: 1 for a position, 2 for a
    // scale, 4 for a rotation. Each record then starts with its frame number.
    posKeys.i32(1).i32(0).vec3(1.f, 2.f, 3.f).i32(5).vec3(4.f, 5.f, 6.f);
    Chunk rotKeys("KEYS");
    rotKeys.i32(4).i32(2).quat(1.f, 0.f, 0.f, 0.f).i32(3).quat(0.f, 1.f, 2.f, 3.f);
    Chunk both("KEYS");
    // Flags 3 put a position and a scale into one record, in that order after the frame.
    both.i32(3).i32(1).vec3(7.f, 8.f, 9.f).vec3(2.f, 2.f, 2.f);
    Chunk child = Node("child");
    // Two chunks of different kinds on one node: they add up to a single channel with position and
    // rotation keys.
    child.add(posKeys).add(rotKeys);
    Chunk other = Node("other");
    other.add(both);
    root.add(child).add(other);

    Import imp(File({root}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    // The last key is at frame 5, before the 10 frames of the ANIM chunk, so the frame count gives
    // the duration.
    EXPECT_DOUBLE_EQ(10.0, anim->mDuration);
    EXPECT_DOUBLE_EQ(30.0, anim->mTicksPerSecond);
    EXPECT_EQ(0u, anim->mName.length);
    // The root has no keys and gets no channel, so the channels start with child.
    ASSERT_EQ(2u, anim->mNumChannels);

    const vxNodeAnim* c = anim->mChannels[0];
    EXPECT_STREQ("child", c->mNodeName.data);
    ASSERT_EQ(2u, c->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(5.0, c->mPositionKeys[1].mTime);
    ExpectVector(c->mPositionKeys[0].mValue, 1.f, 2.f, -3.f);
    ASSERT_EQ(2u, c->mNumRotationKeys);
    EXPECT_DOUBLE_EQ(2.0, c->mRotationKeys[0].mTime);
    // Rotation keys get the same negated w as node rotations: the stored 1 is read as -1.
    EXPECT_FLOAT_EQ(-1.f, c->mRotationKeys[0].mValue.w);
    // Mirrored: x and y negated.
    EXPECT_FLOAT_EQ(-1.f, c->mRotationKeys[1].mValue.x);
    EXPECT_FLOAT_EQ(-2.f, c->mRotationKeys[1].mValue.y);
    EXPECT_FLOAT_EQ(3.f, c->mRotationKeys[1].mValue.z);
    // The reader writes no scaling keys for it; the preprocessor adds the node's own.
    const VorlixTest::ReaderResult read = VorlixTest::ReadWith<B3DImporter>(File({root}), {}, "keys.b3d");
    // The same file read by the importer alone, without the steps that follow it in a normal
    // import, to tell the reader's own keys from those added later.
    ASSERT_NE(nullptr, read.scene) << read.error;
    EXPECT_EQ(0u, read.scene->mAnimations[0]->mChannels[0]->mNumScalingKeys);

    const vxNodeAnim* o = anim->mChannels[1];
    EXPECT_STREQ("other", o->mNodeName.data);
    ASSERT_EQ(1u, o->mNumPositionKeys);
    ASSERT_EQ(1u, o->mNumScalingKeys);
    // Scales are not changed by the mirror, unlike positions, whose z is negated.
    ExpectVector(o->mScalingKeys[0].mValue, 2.f, 2.f, 2.f);
}

// Two nodes of one name that weigh one mesh: the later node, its channel and
// its bone are numbered, so that each bone keeps its weights and names the
// node it moves with; a third node of the name that weighs nothing keeps it.
TEST(B3DImporter, BonesOfTwoNodesOfOneNameGetNamesOfTheirOwn) {
    Chunk root = Node("root");
    root.add(Triangle()).add(Anim(10, 30.f));
    Chunk first = Node("arm", 0.f, 1.f, 0.f);
    Chunk bone1("BONE");
    bone1.i32(0).f32(1.f).i32(1).f32(1.f);
    first.add(bone1);
    Chunk second = Node("arm", 0.f, 0.f, 2.f);
    Chunk bone2("BONE");
    bone2.i32(2).f32(1.f);
    Chunk keys("KEYS");
    keys.i32(1).i32(0).vec3(1.f, 2.f, 3.f);
    second.add(bone2).add(keys);
    // This node already holds the name arm_1. The number given to the second arm therefore has to
    // skip 1, which makes it arm_2.
    root.add(first).add(second).add(Node("arm_1"));

    ScopedTestLogger log;
    Import imp(File({root}), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The import ran with flags 0, so the validator is called here by hand on the finished scene.
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    const vxMesh* m = imp.mesh();
    ASSERT_EQ(2u, m->mNumBones);
    EXPECT_STREQ("arm", m->mBones[0]->mName.data);
    EXPECT_STREQ("arm_2", m->mBones[1]->mName.data);
    ASSERT_EQ(1u, m->mBones[1]->mNumWeights);
    EXPECT_EQ(2u, m->mBones[1]->mWeights[0].mVertexId);
    // The second arm is at (0, 0, 2). Its inverse has z = -2, mirrored to 2, which shows that the
    // renamed bone kept the matrix of its own node.
    ExpectMatrix(Translation(0.f, 0.f, 2.f), m->mBones[1]->mOffsetMatrix);
    const vxNode* renamed = imp.scene->mRootNode->FindNode("arm_2");
    ASSERT_NE(nullptr, renamed);
    EXPECT_EQ(imp.scene->mRootNode->mChildren[1], renamed);
    EXPECT_STREQ("arm", imp.scene->mRootNode->mChildren[0]->mName.data);
    EXPECT_STREQ("arm_1", imp.scene->mRootNode->mChildren[2]->mName.data);
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    // Channels find their node by name, so the channel has to be renamed along with the node or it
    // would move the first arm.
    EXPECT_STREQ("arm_2", imp.scene->mAnimations[0]->mChannels[0]->mNodeName.data);
    EXPECT_EQ(1u, log.record().count("B3D: Nodes whose name another bone of the same mesh has are numbered: 1"));
}

TEST(B3DImporter, LaterKeysOfOneKindReplaceEarlierOnes) {
    Chunk first("KEYS");
    first.i32(1).i32(0).vec3(1.f, 1.f, 1.f).i32(1).vec3(2.f, 2.f, 2.f);
    Chunk second("KEYS");
    // Another chunk of position keys on the same node. It replaces the two keys above instead of
    // adding a third, so just the key at frame 4 is left.
    second.i32(1).i32(4).vec3(3.f, 3.f, 3.f);
    Chunk root = Node("root");
    root.add(Triangle()).add(Anim(5, 1.f)).add(first).add(second);
    Import imp(File({root}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNodeAnim* c = imp.scene->mAnimations[0]->mChannels[0];
    ASSERT_EQ(1u, c->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(4.0, c->mPositionKeys[0].mTime);
}

TEST(B3DImporter, AnimationLastsToItsLastKey) {
    // Exporters number frames from 1: ten frames, keys up to frame 11.
    Chunk keys("KEYS");
    // Flags 5 are 1 + 4, a position and a rotation after each frame number.
    keys.i32(5).i32(1).vec3(0.f, 0.f, 0.f).quat(1.f, 0.f, 0.f, 0.f);
    keys.i32(11).vec3(1.f, 0.f, 0.f).quat(1.f, 0.f, 0.f, 0.f);
    Chunk root = Node("root");
    root.add(Triangle()).add(Anim(10, 25.f)).add(keys);
    Import imp(File({root}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    // The duration is the larger of the frame count and the last key's time, here 11 rather than
    // 10. Otherwise the last key would lie after the end of the animation.
    EXPECT_DOUBLE_EQ(11.0, imp.scene->mAnimations[0]->mDuration);
    EXPECT_DOUBLE_EQ(25.0, imp.scene->mAnimations[0]->mTicksPerSecond);
}

TEST(B3DImporter, NoAnimationUnlessExactlyOneAnimAndSomeKeys) {
    Chunk keys("KEYS");
    keys.i32(1).i32(0).vec3(1.f, 1.f, 1.f);
    Chunk twoAnims = Node("root");
    twoAnims.add(Triangle()).add(Anim(5, 1.f)).add(Anim(6, 1.f)).add(keys);
    Chunk noAnim = Node("root");
    noAnim.add(Triangle()).add(keys);
    Chunk noKeys = Node("root");
    noKeys.add(Triangle()).add(Anim(5, 1.f));
    // None of the three files is an error: each import has to succeed and merely come without an
    // animation.
    for (const Chunk* node : {&twoAnims, &noAnim, &noKeys}) {
        Import imp(File({*node}));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mNumAnimations);
    }
}

// ---------------------------------------------------------------------------
// Recognition and reuse

TEST(B3DImporter, CanReadByExtensionOnly) {
    B3DImporter reader;
    // The file system argument is null throughout, so the answer can come from the name alone,
    // whatever the last argument is.
    EXPECT_TRUE(reader.CanRead("model.b3d", nullptr, false));
    EXPECT_TRUE(reader.CanRead("MODEL.B3D", nullptr, true));
    // The extension starts at the last dot, so one in a directory name does no harm, and case is
    // ignored.
    EXPECT_TRUE(reader.CanRead("dir.x/model.B3d", nullptr, false));
    EXPECT_FALSE(reader.CanRead("model.b3dx", nullptr, true));
    EXPECT_FALSE(reader.CanRead("model.3ds", nullptr, true));
    // A name without a dot has no extension, even if it spells one.
    EXPECT_FALSE(reader.CanRead("b3d", nullptr, true));
    EXPECT_FALSE(reader.CanRead("model.", nullptr, true));

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("BlitzBasic 3D Importer", desc->mName);
    EXPECT_STREQ("b3d", desc->mFileExtensions);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
}

TEST(B3DImporter, NothingCarriesOverBetweenImports) {
    Chunk brus("BRUS");
    // A brush with 0 texture ids, so the record ends after its two integers. It gives the first
    // import a material with properties that the third could wrongly inherit.
    brus.i32(0).str("b").vec3(1.f, 1.f, 1.f).f32(1.f).f32(0.f).i32(0).i32(0);
    Chunk big = Node("big");
    big.add(Triangle()).add(Triangle());
    Chunk small = Node("small");
    small.add(Triangle());
    Chunk broken = Node("broken");
    broken.add(Tris(-1, {0, 1, 2}));  // TRIS outside a MESH is skipped; no meshes

    VorlixTest::MapIOSystem io;
    io.files["a.b3d"] = File({brus, big});
    io.files["b.b3d"] = File({broken});
    io.files["c.b3d"] = File({small});
    Importer importer;
    // One reader takes the three files in turn: a good one with a brush, one that fails, and a
    // good one without a brush. Meshes, brushes or the error text left from an earlier read would
    // show up in a later one.
    B3DImporter reader;
    // The caller owns the returned scene, hence the unique_ptr.
    std::unique_ptr<vxScene> a(reader.ReadFile(&importer, "a.b3d", &io));
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(2u, a->mNumMeshes);
    std::unique_ptr<vxScene> b(reader.ReadFile(&importer, "b.b3d", &io));
    // A direct ReadFile reports a failed read with a null scene and keeps the reason in
    // GetErrorString().
    EXPECT_EQ(nullptr, b);
    EXPECT_NE(std::string::npos, reader.GetErrorString().find("No meshes"));
    std::unique_ptr<vxScene> c(reader.ReadFile(&importer, "c.b3d", &io));
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(1u, c->mNumMeshes);
    EXPECT_EQ(1u, c->mNumMaterials);
    // No properties means this is the default material for a file without brushes. A brush left
    // over from a.b3d would have brought its own.
    EXPECT_EQ(0u, c->mMaterials[0]->mNumProperties);
    EXPECT_STREQ("small", c->mRootNode->mName.data);

    EXPECT_EQ("Failed to open B3D file missing.b3d.", VorlixTest::MissingFileError<B3DImporter>("missing.b3d"));
}

// ---------------------------------------------------------------------------
// Malformed files

const std::string kPrefix = "B3D Importer - error in B3D file data: ";

// NODE chunks nested `depth` deep, each named "n"; built with the sizes
// computed up front rather than by wrapping strings.
std::string NestedNodes(unsigned int depth) {
    // The name and its terminator take 2 bytes, and position, scale and rotation are ten floats,
    // so the fields are 42 bytes.
    const std::string fields = Node("n").body;
    std::vector<uint32_t> sizes(depth);
    uint32_t inner = 0;
    // Runs from the innermost node outwards, since a node's size includes its child. The decrement
    // inside the condition lets the unsigned counter end at 0 without wrapping.
    for (unsigned int i = depth; i-- > 0;) {
        sizes[i] = static_cast<uint32_t>(fields.size()) + inner;
        // The 8 bytes are the child's tag and size. The innermost node has size 42 and takes 50
        // bytes, so its parent has size 92 and the next one 142.
        inner = sizes[i] + 8;
    }
    std::string nodes;
    for (unsigned int i = 0; i < depth; ++i) {
        Chunk header("NODE");
        header.withSize(static_cast<int32_t>(sizes[i]));
        // The header chunk has no body and writes just its tag and the preset size. Its fields
        // follow, then the next node, which thereby lies inside it.
        nodes += header.bytes() + fields;
    }
    Chunk bb3d("BB3D");
    bb3d.i32(1).raw(nodes);
    return bb3d.bytes();
}

TEST(B3DImporter, MalformedFilesAreRefused) {
    using VorlixTest::BrokenFile;
    std::vector<BrokenFile> cases;
    auto node = [](const Chunk& content) {
        Chunk n = Node("n");
        n.add(content);
        return n;
    };

    // The explicit length is needed because a string built from the literal alone would stop at
    // the first zero byte.
    cases.push_back({"seven bytes", std::string("BB3D\0\0\0", 7), "B3D File is too small."});
    // Eight bytes pass the check for the smallest file and then run out at the version number.
    cases.push_back({"header only", Chunk("BB3D").bytes(), kPrefix + "EOF"});
    cases.push_back({"header claiming a version", Chunk("BB3D").withSize(4).bytes(), kPrefix + "EOF"});
    cases.push_back({"version only", File({}), kPrefix + "No nodes"});
    {
        Chunk lower("bb3d");
        // Tags are compared with their case. The content is valid, but under an unknown outer tag
        // it is not looked at, so the file ends up without nodes.
        lower.i32(1).add(node(Triangle()));
        cases.push_back({"lower-case outer tag", lower.bytes(), kPrefix + "No nodes"});
    }
    cases.push_back({"node without mesh", File({Node("n")}), kPrefix + "No meshes"});
    // Just the prefix is expected here; the case does not pin down which check refuses the bytes.
    cases.push_back({"garbage", std::string(100, '\x7f'), kPrefix});

    // Chunk sizes
    {
        Chunk negative = Node("n");
        // Counted from the start of the content, -8 would put the chunk's end at its own tag.
        negative.withSize(-8);
        cases.push_back({"negative chunk size", File({negative}), kPrefix + "Bad chunk size"});
        Chunk outer("BB3D");
        outer.i32(1).add(node(Triangle())).withSize(1000);
        cases.push_back({"outer chunk beyond the file", outer.bytes(), kPrefix + "EOF"});
        Chunk overlong = Node("n");
        overlong.add(Triangle());
        Chunk wrapper("BB3D");
        // The node claims 4 bytes more than it has, and those bytes do exist in the file. The
        // outer size set next leaves them out, so the node has to be measured against its parent
        // and not against the file's length.
        wrapper.i32(1).raw(overlong.withSize(static_cast<int32_t>(overlong.body.size() + 4)).bytes()).raw("pad!");
        wrapper.withSize(static_cast<int32_t>(wrapper.body.size() - 4));
        cases.push_back({"inner chunk beyond its parent", wrapper.bytes(), kPrefix + "Bad chunk size"});
        Chunk shortVrts("VRTS");
        shortVrts.i32(0).withSize(4);
        Chunk mesh("MESH");
        // The eight zero bytes after the short VRTS would complete its 12-byte header. Reading
        // must stop at the chunk's end although more data follows.
        mesh.i32(-1).raw(shortVrts.bytes() + std::string(8, '\0')).add(Tris(-1, {0, 1, 2}));
        cases.push_back({"VRTS smaller than its header", File({node(mesh)}), kPrefix + "EOF"});
        Chunk unterminated("NODE");
        unterminated.raw("name without end");
        cases.push_back({"string to the end of its chunk", File({unterminated}), kPrefix + "EOF"});
        cases.push_back({"nodes nested too deeply", NestedNodes(B3DImporter::kMaxNodeDepth + 1),
                         kPrefix + "NODE chunks nested too deeply"});
    }

    // Values out of range
    {
        // The count and the ids are given separately, so that a case can make them disagree.
        auto brush = [](int count, std::initializer_list<int> ids) {
            Chunk b("BRUS");
            b.i32(count).str("b").vec3(1.f, 1.f, 1.f).f32(1.f).f32(0.f).i32(0).i32(0);
            for (int id : ids) b.i32(id);
            return b;
        };
        // No ids follow the count. The expected message shows that the count is checked before any
        // id is read, as the file would otherwise end in EOF.
        cases.push_back({"texture count 9", File({brush(9, {}), node(Triangle())}), kPrefix + "Bad texture count"});
        cases.push_back({"texture count -1", File({brush(-1, {}), node(Triangle())}), kPrefix + "Bad texture count"});
        cases.push_back({"texture id without textures", File({brush(1, {0}), node(Triangle())}),
                         kPrefix + "Bad texture id"});
        // -1 is allowed and means no texture, so the refusal comes from -2. The second id is
        // checked too, although the diffuse texture is taken from the first.
        cases.push_back({"texture id -2", File({brush(2, {-1, -2}), node(Triangle())}), kPrefix + "Bad texture id"});

        auto vrts = [](int sets, int comps) {
            Chunk v("VRTS");
            v.i32(0).i32(sets).i32(comps).vec3(0.f, 0.f, 0.f);
            Chunk mesh("MESH");
            mesh.i32(-1).add(v);
            return mesh;
        };
        cases.push_back({"five texcoord sets", File({node(vrts(5, 1))}), kPrefix + "Bad texcoord data"});
        cases.push_back({"negative components", File({node(vrts(1, -1))}), kPrefix + "Bad texcoord data"});

        auto mesh = [](const Chunk& tris) {
            Chunk m("MESH");
            m.i32(-1).add(Positions({0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})).add(tris);
            return m;
        };
        cases.push_back({"brush id without brushes", File({node(mesh(Tris(0, {0, 1, 2})))}),
                         kPrefix + "Bad material id"});
        cases.push_back({"brush id -2", File({node(mesh(Tris(-2, {0, 1, 2})))}), kPrefix + "Bad material id"});
        cases.push_back({"triangle index equal to vertex count", File({node(mesh(Tris(-1, {0, 1, 3})))}),
                         kPrefix + "Bad triangle index"});
        cases.push_back({"negative triangle index", File({node(mesh(Tris(-1, {0, -1, 2})))}),
                         kPrefix + "Bad triangle index"});
        // The largest 32-bit signed integer: adding the mesh's first vertex before the range check
        // could overflow and slip past it.
        cases.push_back({"huge triangle index", File({node(mesh(Tris(-1, {0, 0x7fffffff, 2})))}),
                         kPrefix + "Bad triangle index"});

        Chunk bone("BONE");
        bone.i32(3).f32(1.f);
        Chunk withBone = node(Triangle());
        withBone.add(bone);
        cases.push_back({"bone vertex index equal to count", File({withBone}), kPrefix + "Bad vertex index"});
        Chunk negativeBone("BONE");
        negativeBone.i32(-1).f32(1.f);
        Chunk withNegative = node(Triangle());
        withNegative.add(negativeBone);
        cases.push_back({"negative bone vertex index", File({withNegative}), kPrefix + "Bad vertex index"});
        Chunk cutBone("BONE");
        // One full pair of 8 bytes and then half of another. Unlike TRIS and VRTS, where a partial
        // record at the end is skipped, a cut BONE record is an error.
        cutBone.i32(0).f32(1.f).i32(1);
        Chunk withCut = node(Triangle());
        withCut.add(cutBone);
        cases.push_back({"BONE record cut by its chunk", File({withCut}), kPrefix + "EOF"});
    }
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(B3DImporter, NestingUpToTheLimitIsRead) {
    // A deep chain of nodes, the innermost holding the mesh, is fine below the limit.
    Chunk inner = Node("leaf");
    inner.add(Triangle());
    std::string chain = inner.bytes();
    // Wraps the leaf 200 times, giving 201 nested nodes. The chain goes in with raw() because it
    // is already a finished chunk with its header.
    for (int i = 0; i < 200; ++i) {
        Chunk n = Node("n" + std::to_string(i));
        n.raw(chain);
        chain = n.bytes();
    }
    Chunk bb3d("BB3D");
    bb3d.i32(1).raw(chain);
    Import imp(bb3d.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    // At the limit itself, without a mesh: the nesting passes, the mesh check fails.
    Import limit(NestedNodes(B3DImporter::kMaxNodeDepth));
    // One level more gives the nesting error in the malformed cases above. Getting the complaint
    // about meshes instead proves that the whole chain was read.
    EXPECT_NE(std::string::npos, limit.error.find("No meshes")) << limit.error;
}

TEST(B3DImporter, EveryTruncationEndsCleanly) {
    Chunk texs("TEXS");
    texs.str("t.png").i32(1).i32(2).vec2(0.f, 0.f).vec2(1.f, 1.f).f32(0.f);
    Chunk brus("BRUS");
    brus.i32(1).str("brush").vec3(0.5f, 0.25f, 1.f).f32(0.75f).f32(0.5f).i32(1).i32(0x10).i32(0);
    Chunk vrts("VRTS");
    vrts.i32(1).i32(1).i32(2);
    for (int v = 0; v < 3; ++v) vrts.vec3(float(v == 1), float(v == 2), 0.f).vec3(0.f, 0.f, 1.f).vec2(0.5f, 0.5f);
    Chunk mesh("MESH");
    mesh.i32(0).add(vrts).add(Tris(0, {0, 1, 2}));
    Chunk bone("BONE");
    bone.i32(0).f32(1.f);
    Chunk keys("KEYS");
    // Flags 7 put position, scale and rotation into one record, so a cut can fall inside each kind
    // of key.
    keys.i32(7).i32(0).vec3(0.f, 0.f, 0.f).vec3(1.f, 1.f, 1.f).quat(1.f, 0.f, 0.f, 0.f);
    Chunk child = Node("child");
    child.add(bone).add(keys);
    Chunk root = Node("root");
    root.add(mesh).add(Anim(1, 1.f)).add(child);
    // The file has one of each chunk the reader tests use, from TEXS to KEYS, so that cuts land in
    // each kind of content.
    const std::string full = File({texs, brus, root});

    // The uncut file has to load first; otherwise the missing scenes below would prove nothing.
    Import whole(full);
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    // The outer chunk's size still counts the full content, so a shortened file no longer holds
    // what it claims. Each variant must therefore end without a scene, not with a partial one.
    VorlixTest::ExpectCorruptionsEndCleanly(
        full, VorlixTest::Corruptions::Binary().NoBytes(), VorlixTest::ReadAs<Import>,
        [](const Import& imp, const VorlixTest::Corruption&) { EXPECT_EQ(nullptr, imp.scene); });
}

} // namespace

// Quick3D reader: meshes regrouped by material, normals, texture coordinates,
// embedded textures, the scene chunk, recognition and malformed files.
#include "formats/q3d/Q3DImporter.h"
#include "formats/q3d/Q3DTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/camera.h>
#include <vorlix/importerdesc.h>
#include <vorlix/light.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>
#include <vorlix/texture.h>

#include "support/BinaryWriter.h"
#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace Q3DTest;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::PatchedU32;
using VorlixTest::ScopedTestLogger;

namespace {

// Each test builds its file in memory, imports it on construction and then looks at `scene` and
// `error`. A refused file leaves `scene` null, so tests assert on `scene` before they follow any
// pointer and print `error` when the assertion fails.
struct Import : VorlixTest::MemoryImport<Q3DImporter> {
    // Takes the raw bytes, which is what the tests with patched, truncated or extended data need.
    // By default the imported scene also goes through the data structure validation step.
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "q3o", flags) {}
    // Serialises the description first and then delegates, so a later change to the `Q3DFile` has
    // no effect on this import. Several tests rely on that when they alter `f` and import it
    // again.
    explicit Import(const Q3DFile& file) : Import(Write(file)) {}
};

// The two zeros are the type and index of the property key, the values that keys outside the
// texture properties use.
vxColor4D Color(const vxMaterial* m, const char* key) {
    return VorlixTest::MaterialColor(m, key, 0, 0);
}

std::string TextureFile(const vxMaterial* m) {
    return VorlixTest::MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
}

// ---------------------------------------------------------------------------

TEST(Q3DImporter, ReadsMeshAndMaterial) {
    // The plain case: one mesh, one material and no textures or scene chunk. The counts of zero
    // below therefore check that nothing is made up for the parts the file lacks.
    Q3DFile f;
    f.meshes = {Square()};
    f.materials = {NamedMaterial("stone")};
    ScopedTestLogger log;
    Import imp(f);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("Quick3D: File format version: 30"));

    EXPECT_EQ(0u, imp.scene->mFlags);
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_EQ(0u, root->mName.length);
    EXPECT_EQ(0u, root->mNumChildren);
    ASSERT_EQ(1u, root->mNumMeshes);
    EXPECT_EQ(0u, root->mMeshes[0]);
    EXPECT_EQ(0u, imp.scene->mNumTextures);
    EXPECT_EQ(0u, imp.scene->mNumCameras);
    EXPECT_EQ(0u, imp.scene->mNumLights);

    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* mesh = imp.mesh();
    EXPECT_EQ(0u, mesh->mMaterialIndex);
    ASSERT_EQ(2u, mesh->mNumFaces);
    // Corners are not shared in the output. The square has four vertices in the file, but its two
    // triangles get 2 * 3 = 6 vertices of their own.
    ASSERT_EQ(6u, mesh->mNumVertices);
    for (unsigned int f = 0; f < 2; ++f) {
        ASSERT_EQ(3u, mesh->mFaces[f].mNumIndices);
        // As each corner has its own vertex, the indices simply count up: face 0 has 0, 1, 2 and
        // face 1 has 3, 4, 5.
        for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(3 * f + k, mesh->mFaces[f].mIndices[k]);
    }
    // The file vertex behind each output vertex. Output vertices 3 and 4, for example, repeat file
    // vertices 0 and 2, where the second triangle meets the first.
    const uint32_t corners[] = {0, 1, 2, 0, 2, 3};
    const MeshSpec square = Square();
    for (unsigned int v = 0; v < 6; ++v) {
        const vxVector3D& p = square.vertices[corners[v]];
        const vxVector3D& n = square.normals[corners[v]];
        ExpectVector(mesh->mVertices[v], p.x, p.y, p.z);
        ExpectVector(mesh->mNormals[v], n.x, n.y, n.z);
    }
    EXPECT_EQ(nullptr, mesh->mTextureCoords[0]);
    EXPECT_EQ(vxPrimitiveType_TRIANGLE, mesh->mPrimitiveTypes);

    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_EQ("stone", VorlixTest::MaterialName(mat));
    ExpectColor(Color(mat, "$clr.diffuse"), 0.4f, 0.5f, 0.6f, 1.f);
    ExpectColor(Color(mat, "$clr.specular"), 0.7f, 0.8f, 0.9f, 1.f);
    ExpectColor(Color(mat, "$clr.ambient"), 0.1f, 0.2f, 0.3f, 1.f);
    EXPECT_FLOAT_EQ(16.f, VorlixTest::MaterialFloat(mat, VX_MATKEY_SHININESS));
    EXPECT_EQ(vxShadingMode_Phong, VorlixTest::MaterialInt(mat, VX_MATKEY_SHADING_MODEL));
    // An absent opacity is checked as well as the present properties, because a default written by
    // mistake would also change the property count asserted below.
    EXPECT_FALSE(VorlixTest::HasProperty(mat, VX_MATKEY_OPACITY));
    EXPECT_EQ("<none>", TextureFile(mat));
    // Property order: the three colours, shininess, shading, name.
    ASSERT_EQ(6u, mat->mNumProperties);
    EXPECT_STREQ("$clr.diffuse", mat->mProperties[0]->mKey.data);
    EXPECT_STREQ("$clr.specular", mat->mProperties[1]->mKey.data);
    EXPECT_STREQ("$clr.ambient", mat->mProperties[2]->mKey.data);
    EXPECT_STREQ("?mat.name", mat->mProperties[5]->mKey.data);
}

// Faces of all input meshes are collected per material, and a material without faces gives neither
// a mesh nor a material. In the second case m0 gets one face, m2 gets 1 + 2 = 3 and m1 disappears,
// so m2 becomes output 1. In the third, index 7 is beyond the three materials and its face goes to
// m0.
TEST(Q3DImporter, FacesAreRegroupedByMaterial) {
    struct Case {
        const char* what;
        std::vector<uint32_t> first, second; // material per face of two square meshes
        std::vector<std::string> names;      // output materials
        std::vector<unsigned int> faces;     // faces per output mesh
    } cases[] = {
        {"one material used", {1, 1}, {1, 1}, {"m1"}, {4}},
        {"two used, in material order", {2, 0}, {2, 2}, {"m0", "m2"}, {1, 3}},
        {"index overflow goes to 0", {7, 1}, {1, 1}, {"m0", "m1"}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Q3DFile f;
        f.meshes = {Square(), Square()};
        f.meshes[0].materials = c.first;
        f.meshes[1].materials = c.second;
        f.meshes[1].vertices[0] = vxVector3D(5, 5, 5);
        f.materials = {NamedMaterial("m0"), NamedMaterial("m1"), NamedMaterial("m2")};
        ScopedTestLogger log;
        Import imp(f);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(c.names.size(), imp.scene->mNumMeshes);
        ASSERT_EQ(c.names.size(), imp.scene->mNumMaterials);
        for (unsigned int m = 0; m < c.names.size(); ++m) {
            EXPECT_EQ(c.names[m], VorlixTest::MaterialName(imp.scene->mMaterials[m]));
            // Output mesh m must point at output material m. After unused materials are dropped
            // this is the new position, not the index stored in the file.
            EXPECT_EQ(m, imp.mesh(m)->mMaterialIndex);
            EXPECT_EQ(c.faces[m], imp.mesh(m)->mNumFaces);
            EXPECT_EQ(3 * c.faces[m], imp.mesh(m)->mNumVertices);
        }
        // Only the case that starts with index 7 has an index out of range, and its single bad
        // face must give exactly one warning. The other cases must give none.
        EXPECT_EQ(c.first[0] == 7 ? 1u : 0u, log.record().count("Quick3D: Material index overflow"));
    }

    // Mesh order, then face order, within one output mesh: the second mesh's
    // first face (starting at (5, 5, 5)) follows both faces of the first.
    Q3DFile f;
    f.meshes = {Square(), Square()};
    f.meshes[1].vertices[0] = vxVector3D(5, 5, 5);
    f.materials = {NamedMaterial("m0")};
    Import imp(f);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The first mesh fills vertices 0 to 5 with its two triangles, so vertex 6 is the first corner
    // of the second mesh.
    ExpectVector(imp.mesh()->mVertices[6], 5, 5, 5);
    EXPECT_EQ(1u, imp.scene->mRootNode->mNumMeshes);
}

TEST(Q3DImporter, NormalsFromFileOrFace) {
    MeshSpec m;
    // Four filler vertices push the real corners to file indices 4 to 6, while the output corners
    // start at 0. A reader that mixes up the two numberings would pick the filler, or the wrong
    // stored normal.
    m.vertices = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
    m.faces = {{4, 5, 6}, {4, 5}};
    m.materials = {0, 0};
    Q3DFile f;
    f.meshes = {m};
    f.materials = {NamedMaterial("n")};

    // Without normals: (p1 - p0) x normalise(pn - p0) = (2, 0, 0) x (0, 1, 0).
    Import computed(f);
    ASSERT_NE(nullptr, computed.scene) << computed.error;
    // The expected length of 2 is deliberate: only the second edge is normalised, so the first
    // edge of length 2 carries over into the normal. The result is not a unit vector.
    const vxMesh* mesh = computed.mesh();
    for (unsigned int v = 0; v < 3; ++v) ExpectVector(mesh->mNormals[v], 0, 0, 2);
    // A line has no face normal.
    ExpectVector(mesh->mNormals[3], 0, 0, 0);
    ExpectVector(mesh->mNormals[4], 0, 0, 0);

    // With seven normals the corners take normals 4, 5 and 6.
    for (int i = 0; i < 7; ++i) f.meshes[0].normals.push_back(vxVector3D(static_cast<float>(i), 1, 0));
    Import stored(f);
    // Stored normals come through unchanged, without normalisation: the first corner gets (4, 1,
    // 0). Output vertex 4 is the second corner of the line, which is file vertex 5, hence (5, 1,
    // 0).
    ASSERT_NE(nullptr, stored.scene) << stored.error;
    for (unsigned int v = 0; v < 3; ++v) ExpectVector(stored.mesh()->mNormals[v], 4.f + v, 1, 0);
    ExpectVector(stored.mesh()->mNormals[4], 5, 1, 0);
}

TEST(Q3DImporter, VertexIndexOverflowUsesVertexZero) {
    MeshSpec m = Square();
    // Index 9 is beyond the four vertices of the square. The corner is kept and falls back to
    // vertex 0 for both position and normal, with a single warning, instead of the file being
    // refused.
    m.faces = {{0, 9, 2}};
    m.materials = {0};
    Q3DFile f;
    f.meshes = {m};
    f.materials = {NamedMaterial("x")};
    ScopedTestLogger log;
    Import imp(f);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, log.record().count("Quick3D: Vertex index overflow"));
    ExpectVector(imp.mesh()->mVertices[1], 0, 0, 0);
    ExpectVector(imp.mesh()->mNormals[1], 0, 0, 1);
}

// Coordinates are normally looked up by each corner's own index. In the second case every index is
// 0 and five coordinates cover the four vertices, so the vertex index is used instead: corners 0,
// 1, 2, 0, 2, 3 give a, b, c, a, c, d. With only two coordinates the stored index 1 stands and
// gives b throughout. An index out of range, such as 5 of 2, falls back to coordinate 0.
TEST(Q3DImporter, TextureCoordinates) {
    struct Case {
        const char* what;
        std::vector<vxVector2D> uvs;
        std::vector<std::vector<uint32_t>> indices;
        std::vector<vxVector2D> expected; // per output corner, before the v flip
        unsigned int overflowWarnings;
    };
    // The values all differ, so a wrong lookup shows up in either component.
    const vxVector2D a(0.1f, 0.2f), b(0.3f, 0.4f), c(0.5f, 0.6f), d(0.7f, 0.8f), e(0.9f, 1.f);
    const Case cases[] = {
        {"by corner", {a, b, c}, {{2, 1, 0}, {0, 0, 1}}, {c, b, a, a, a, b}, 0},
        {"one index and enough coordinates: by vertex", {a, b, c, d, e}, {{0, 0, 0}, {0, 0, 0}}, {a, b, c, a, c, d}, 0},
        {"one index but fewer coordinates than vertices", {e, b}, {{1, 1, 1}, {1, 1, 1}}, {b, b, b, b, b, b}, 0},
        {"index overflow", {a, b}, {{1, 5, 0}, {1, 1, 1}}, {b, a, a, b, b, b}, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Q3DFile f;
        f.meshes = {Square()};
        f.meshes[0].uvs = t.uvs;
        f.meshes[0].uvIndices = t.indices;
        f.materials = {NamedMaterial("t")};
        f.textures = {Texture2x1()};
        ScopedTestLogger log;
        Import imp(f);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* mesh = imp.mesh();
        ASSERT_NE(nullptr, mesh->mTextureCoords[0]);
        EXPECT_EQ(2u, mesh->mNumUVComponents[0]);
        for (unsigned int v = 0; v < 6; ++v) {
            SCOPED_TRACE(v);
            // The reader flips v: a stored (0.1, 0.2) is expected as (0.1, 0.8). The third
            // component stays 0, in line with the two components asserted above.
            ExpectVector(mesh->mTextureCoords[0][v], t.expected[v].x, 1.f - t.expected[v].y, 0);
        }
        EXPECT_EQ(t.overflowWarnings, log.record().count("Quick3D: Texture coordinate index overflow"));
    }
}

// Coordinates and their indices are in the file only when the header counts textures.
TEST(Q3DImporter, TextureCoordinatesNeedTextures) {
    Q3DFile f;
    f.meshes = {Square()};
    // The mesh has a coordinate, but no texture is declared, so the import must succeed without
    // reading any coordinates.
    f.meshes[0].uvs = {vxVector2D(0.5f, 0.5f)};
    f.materials = {NamedMaterial("t")};
    Import none(f);
    ASSERT_NE(nullptr, none.scene) << none.error;
    EXPECT_EQ(nullptr, none.mesh()->mTextureCoords[0]);

    // A mesh without coordinates in a file with a texture gets none either.
    f.meshes[0].uvs.clear();
    f.textures = {Texture2x1()};
    Import zero(f);
    ASSERT_NE(nullptr, zero.scene) << zero.error;
    EXPECT_EQ(nullptr, zero.mesh()->mTextureCoords[0]);
}

// What an output mesh and material get follows the input meshes and material
// they come from, not the place the output takes once unused materials are gone.
TEST(Q3DImporter, CoordinatesAndTexturesFollowTheirSources) {
    Q3DFile f;
    // Mesh 0 is textured and uses material 2; mesh 1 has no coordinates and uses material 0.
    f.meshes = {Square(), Square()};
    // Material 1 stays unused, so material 2 ends up at output 1 while its texture must still be
    // looked up at 2. Mesh 0 likewise feeds output 1, and mesh 1 feeds output 0.
    f.meshes[0].materials = {2, 2};
    f.meshes[0].uvs = {vxVector2D(0.25f, 0.5f)};
    f.meshes[0].uvIndices = {{0, 0, 0}, {0, 0, 0}};
    f.meshes[1].materials = {0, 0};
    f.materials = {NamedMaterial("plain"), NamedMaterial("unused"), NamedMaterial("textured")};
    f.textures = {Texture2x1(), Texture2x1(), Texture2x1()};
    Import imp(f);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);

    EXPECT_EQ("plain", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
    EXPECT_EQ(nullptr, imp.mesh(0)->mTextureCoords[0]);
    // A material without a texture of its own takes the texture at its position in the file. This
    // holds even here, where the mesh has no coordinates to apply it with.
    EXPECT_EQ("*0", TextureFile(imp.scene->mMaterials[0]));

    // Output 1 is material 2 with mesh 0's coordinates and texture 2.
    EXPECT_EQ("textured", VorlixTest::MaterialName(imp.scene->mMaterials[1]));
    ASSERT_NE(nullptr, imp.mesh(1)->mTextureCoords[0]);
    // The v of 0.5 is the same after the flip, since 1 - 0.5 = 0.5.
    for (unsigned int v = 0; v < 6; ++v) ExpectVector(imp.mesh(1)->mTextureCoords[0][v], 0.25f, 0.5f, 0);
    EXPECT_EQ("*2", TextureFile(imp.scene->mMaterials[1]));

    // With fewer textures than that position, no texture; its own index still counts.
    f.textures = {Texture2x1()};
    Import fewer(f);
    ASSERT_NE(nullptr, fewer.scene) << fewer.error;
    ASSERT_NE(nullptr, fewer.mesh(1)->mTextureCoords[0]);
    EXPECT_EQ("<none>", TextureFile(fewer.scene->mMaterials[1]));
    // An explicit texture index takes the place of the lookup by position, so material 2 can name
    // texture 0 although there is no texture 2.
    f.materials[2].texture = 0;
    Import own(f);
    ASSERT_NE(nullptr, own.scene) << own.error;
    EXPECT_EQ("*0", TextureFile(own.scene->mMaterials[1]));
}

TEST(Q3DImporter, EmbeddedTexturesAndTheirMaterials) {
    Q3DFile f;
    f.meshes = {Square()};
    f.meshes[0].materials = {0, 1};
    f.materials = {NamedMaterial("none"), NamedMaterial("none either")};
    f.textures = {Texture2x1()};
    Import imp(f);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    ASSERT_EQ(1u, imp.scene->mNumTextures);
    const vxTexture* tex = imp.scene->mTextures[0];
    EXPECT_EQ(2u, tex->mWidth);
    EXPECT_EQ(1u, tex->mHeight);
    // An empty format hint and a height other than zero mark the data as plain texels rather than
    // a compressed image file.
    EXPECT_EQ('\0', tex->achFormatHint[0]);
    EXPECT_EQ(10, tex->pcData[0].r);
    EXPECT_EQ(20, tex->pcData[0].g);
    EXPECT_EQ(30, tex->pcData[0].b);
    // Alpha is expected to be opaque in the imported texel.
    EXPECT_EQ(255, tex->pcData[0].a);
    EXPECT_EQ(60, tex->pcData[1].b);

    // No texture of its own: material 0 still names texture 0, material 1 none.
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ("*0", TextureFile(imp.scene->mMaterials[0]));
    EXPECT_EQ("<none>", TextureFile(imp.scene->mMaterials[1]));

    // A material's own texture counts for any output position.
    f.materials[1].texture = 0;
    Import own(f);
    ASSERT_NE(nullptr, own.scene) << own.error;
    EXPECT_EQ("*0", TextureFile(own.scene->mMaterials[1]));

    // Textures declared in the header but no texture chunk: none in the scene.
    f.chunks = "mc";
    Import declared(f);
    ASSERT_NE(nullptr, declared.scene) << declared.error;
    // The count in the header alone creates no textures, and material 0 must not refer to "*0"
    // when the scene has no such entry.
    EXPECT_EQ(0u, declared.scene->mNumTextures);
    EXPECT_EQ("<none>", TextureFile(declared.scene->mMaterials[0]));
}

// Both version characters matter: 3.1 has one more byte per face, while 2.1, with the same minor
// character, does not. If the reader and the file disagree, the leftover bytes are taken for the
// next chunk tag and the import fails.
TEST(Q3DImporter, VersionDecidesTheByteAfterEachMesh) {
    struct Case {
        char major, minor;
        size_t extra; // bytes per face written beyond what the version implies
        bool ok;
    } cases[] = {
        {'3', '1', 0, true},  // the writer adds one byte per face
        {'3', '0', 0, true},
        {'2', '1', 0, true},
        {'3', '0', 1, false}, // a byte the reader does not expect becomes a chunk tag
        {'2', '1', 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((std::string{c.major, c.minor, static_cast<char>('0' + c.extra)}));
        Q3DFile f;
        f.major = c.major;
        f.minor = c.minor;
        f.extraBytesPerFace = c.extra;
        f.meshes = {Square()};
        f.materials = {NamedMaterial("v")};
        Import imp(f);
        EXPECT_EQ(c.ok, imp.scene != nullptr) << imp.error;
        if (!c.ok) {
            EXPECT_EQ("Quick3D: Unknown chunk", imp.error);
        }
    }
}

TEST(Q3DImporter, SceneChunkGivesCameraLightAndNodes) {
    Q3DFile f;
    f.meshes = {Square()};
    f.materials = {NamedMaterial("s")};
    // Row by row this is a scale by 2 with the translation (1, 2, 3) in the last column. The
    // inverse therefore has 1 / 2 = 0.5 in a1 and -1 / 2 = -0.5 in a4.
    const float matrix[16] = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1};
    std::memcpy(f.scene.matrix, matrix, sizeof matrix);
    f.chunks = "mcs";
    // Reading stops at the end of the scene chunk. The text behind it would otherwise be taken for
    // an unknown chunk and the file refused.
    std::string data = Write(f) + "garbage after the scene is not read";
    Import imp(data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    const vxNode* root = imp.scene->mRootNode;
    EXPECT_EQ(vxMatrix4x4(2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1), root->mTransformation);
    ASSERT_EQ(2u, root->mNumChildren);
    EXPECT_STREQ("Q3DLight", root->mChildren[0]->mName.data);
    EXPECT_STREQ("Q3DCamera", root->mChildren[1]->mName.data);
    // `Inverse` changes the matrix in place, so it works on a copy and the root stays as it is.
    // Each child carries the inverse of the root, which cancels the root's transformation and
    // leaves the camera and the light in world coordinates.
    vxMatrix4x4 inverse = root->mTransformation;
    inverse.Inverse();
    for (unsigned int i = 0; i < 2; ++i) {
        EXPECT_EQ(root, root->mChildren[i]->mParent);
        EXPECT_EQ(inverse, root->mChildren[i]->mTransformation);
        EXPECT_EQ(0u, root->mChildren[i]->mNumMeshes);
    }
    EXPECT_FLOAT_EQ(0.5f, inverse.a1);
    EXPECT_FLOAT_EQ(-0.5f, inverse.a4);

    ASSERT_EQ(1u, imp.scene->mNumCameras);
    const vxCamera* camera = imp.scene->mCameras[0];
    // The camera and the light are tied to their nodes by name, so these names must equal those of
    // the root's children.
    EXPECT_STREQ("Q3DCamera", camera->mName.data);
    ExpectVector(camera->mPosition, 1, 2, 3);
    ExpectVector(camera->mUp, 0, 1, 0);
    ExpectVector(camera->mLookAt, 0, 0, 1);
    // The angle is in radians: 0.7853982 is a quarter of pi, or 45 degrees.
    EXPECT_FLOAT_EQ(0.7853982f, camera->mHorizontalFOV);
    EXPECT_FLOAT_EQ(0.1f, camera->mClipPlaneNear);
    EXPECT_FLOAT_EQ(1000.f, camera->mClipPlaneFar);
    EXPECT_FLOAT_EQ(0.f, camera->mAspect);

    ASSERT_EQ(1u, imp.scene->mNumLights);
    const vxLight* light = imp.scene->mLights[0];
    EXPECT_STREQ("Q3DLight", light->mName.data);
    EXPECT_EQ(vxLightSource_POINT, light->mType);
    EXPECT_FLOAT_EQ(1.f, light->mAttenuationConstant);
    EXPECT_FLOAT_EQ(0.f, light->mAttenuationLinear);
    EXPECT_FLOAT_EQ(0.f, light->mAttenuationQuadratic);
    EXPECT_FLOAT_EQ(0.9f, light->mColorDiffuse.r);
    EXPECT_FLOAT_EQ(0.7f, light->mColorDiffuse.b);
    EXPECT_EQ(light->mColorDiffuse, light->mColorSpecular);
    EXPECT_EQ(vxColor3D(0, 0, 0), light->mColorAmbient);
    ExpectVector(light->mPosition, 0, 0, 0);
}

TEST(Q3DImporter, DefaultMaterialTakesTheSceneColour) {
    Q3DFile f;
    f.meshes = {Square()};
    // The file has no materials, so index 3 is out of range and index 0 refers to the generated
    // one. Both faces must still end up in a single mesh.
    f.meshes[0].materials = {0, 3};
    f.chunks = "ms";
    ScopedTestLogger log;
    Import withScene(f);
    ASSERT_NE(nullptr, withScene.scene) << withScene.error;
    EXPECT_TRUE(log.record().contains("Quick3D: No material found, generating one"));
    ASSERT_EQ(1u, withScene.scene->mNumMaterials);
    ASSERT_EQ(1u, withScene.scene->mNumMeshes);
    ExpectColor(Color(withScene.scene->mMaterials[0], "$clr.diffuse"), 0.2f, 0.3f, 0.4f, 1.f);
    EXPECT_EQ("<none>", VorlixTest::MaterialName(withScene.scene->mMaterials[0]));

    // Without a scene chunk there is no colour to take over, and the generated material falls back
    // to a grey of 0.6.
    f.chunks = "m";
    Import without(f);
    ASSERT_NE(nullptr, without.scene) << without.error;
    ExpectColor(Color(without.scene->mMaterials[0], "$clr.diffuse"), 0.6f, 0.6f, 0.6f, 1.f);
    ExpectColor(Color(without.scene->mMaterials[0], "$clr.ambient"), 0.f, 0.f, 0.f, 1.f);
}

TEST(Q3DImporter, SingularRootGivesNaNChildTransforms) {
    Q3DFile f;
    f.meshes = {Square()};
    // A zero matrix has no inverse. The file is still accepted, and the children get NaN in their
    // elements; callers have to expect such transforms.
    std::memset(f.scene.matrix, 0, sizeof f.scene.matrix);
    f.chunks = "ms";
    Import imp(f);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mRootNode->mNumChildren);
    EXPECT_TRUE(std::isnan(imp.scene->mRootNode->mChildren[0]->mTransformation.a1));
    EXPECT_TRUE(std::isnan(imp.scene->mRootNode->mChildren[1]->mTransformation.d4));
}

TEST(Q3DImporter, Recognition) {
    Q3DImporter reader;
    VorlixTest::MapIOSystem io;
    Q3DFile upper;
    // The signature is in capitals to show that its case does not matter.
    upper.signature = "QUICK3DS";
    upper.meshes = {Square()};
    io.files["scene"] = Write(upper);
    io.files["scene.bin"] = Write(upper);
    io.files["other"] = "not a model at all";

    // A known extension in any case is enough and needs no file access.
    EXPECT_TRUE(reader.CanRead("a.q3o", nullptr, false));
    EXPECT_TRUE(reader.CanRead("a.Q3S", nullptr, false));
    // Without an extension the content decides. When there is no IO system to look with, as in the
    // next check, the answer is still yes.
    EXPECT_TRUE(reader.CanRead("scene", &io, false));
    EXPECT_TRUE(reader.CanRead("scene", nullptr, false));
    // An unknown extension is turned down unless the caller asks for the signature check, which
    // then finds the Quick3D signature under any name.
    EXPECT_FALSE(reader.CanRead("scene.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("scene.bin", &io, true));
    EXPECT_FALSE(reader.CanRead("other", &io, true));

    // The signature matches in any case when reading, too.
    Import imp(io.files["scene"]);
    EXPECT_NE(nullptr, imp.scene) << imp.error;

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Quick3D Importer", desc->mName);
    EXPECT_STREQ("q3o q3s", desc->mFileExtensions);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
}

// The counts follow the eight signature characters and the two version characters, so they sit at
// 10, 14 and 18, and the header is 22 bytes long. Any name other than "meshes" or "materials"
// selects the texture count.
std::string WithCount(Q3DFile f, const char* which, uint32_t value) {
    std::string data = Write(f);
    const size_t offset = std::strcmp(which, "meshes") == 0 ? 10 : std::strcmp(which, "materials") == 0 ? 14 : 18;
    return PatchedU32(data, offset, value);
}

// Works on its own copy of the bytes, so one good file can serve as the base of many broken ones.
std::string Patch16(std::string data, size_t offset, uint16_t value) {
    VorlixTest::SetU16(data, offset, value);
    return data;
}

TEST(Q3DImporter, MalformedFilesAreRefused) {
    Q3DFile good;
    good.meshes = {Square()};
    good.materials = {NamedMaterial("m")};
    const std::string data = Write(good);
    // Offsets in the mesh chunk of `good`: tag at 22, vertex count at 23,
    // face count at 75, corner counts at 79, normal count at 115.
    const size_t vertexCount = 23, faceCount = 75, cornerCount = 79, normalCount = 115;

    // The offsets in the larger file are taken from a second writer's record of chunk ends, as one
    // chunk ends where the tag of the next begins. `File` has to run before `chunkEnds` is read.
    Q3DFile textured = FullFile();
    const std::string full = Write(textured);
    Writer probe;
    probe.File(textured);
    const size_t textureChunk = probe.chunkEnds[2];   // the 't' tag
    const size_t sceneChunk = probe.chunkEnds[3];     // the 's' tag
    const size_t textureWidth = textureChunk + 1 + 12; // after the name "texture.bmp"
    // This sum depends on the whole layout from the scene tag to the background image. If the
    // writer's scene data changes, it must change too; the assertion below the cases notices when
    // it no longer lands on the width.
    const size_t backgroundWidth = sceneChunk + 1 + 12 + 64 + 16 + 12 + 12 + 12 + 29 + 12;

    Q3DFile early = good;
    // Reading ends with the scene chunk, so a mesh chunk placed behind it is not reached and the
    // file counts as having no meshes.
    early.chunks = "smc";

    // Several values are chosen so that a size computed in 32 bits would look harmless: 0x40000000
    // normals of 12 bytes wrap to 0, and so do 0x10000 * 0x10000 texels. Corner counts are signed
    // 16-bit numbers, so 0x8003 is -32765. The bad signature differs only in its last character,
    // and 21 bytes is one short of the header.
    std::vector<VorlixTest::BrokenFile> cases = {
        {"21 bytes", data.substr(0, 21), "File is either empty or corrupt: $$$___magic___$$$.q3o"},
        {"header only", data.substr(0, 22), "Quick3D: No meshes loaded"},
        {"signature", "quick3Dx" + data.substr(8), "Not a Quick3D file. Signature string is: quick3Dx"},
        {"unknown chunk", data.substr(0, 22) + "x", "Quick3D: Unknown chunk"},
        {"scene before meshes", Write(early), "Quick3D: No meshes loaded"},
        {"zero vertices", PatchedU32(data, vertexCount, 0), "Quick3D: Found mesh with zero vertices"},
        {"zero faces", PatchedU32(data.substr(0, faceCount + 4), faceCount, 0), "Quick3D: Found mesh with zero faces"},
        {"zero corners", Patch16(data, cornerCount, 0), "Quick3D: Found face with zero indices"},
        {"negative corners", Patch16(data, cornerCount, 0x8003), "Quick3D: Found face with invalid index count"},
        {"too many corners", Patch16(data, cornerCount, 0x7fff), "End of file or stream limit was reached"},
        {"vertex count", PatchedU32(data, vertexCount, 0x7fffffff), "End of file or stream limit was reached"},
        {"face count", PatchedU32(data, faceCount, 0xffffffff), "End of file or stream limit was reached"},
        {"normal count", PatchedU32(data, normalCount, 0x40000000), "End of file or stream limit was reached"},
        {"mesh count", WithCount(good, "meshes", 0xffffffff), "End of file or stream limit was reached"},
        {"material count", WithCount(good, "materials", 0xffffffff), "End of file or stream limit was reached"},
        {"texture count", WithCount(textured, "textures", 0xffffffff), "End of file or stream limit was reached"},
        {"texture width zero", PatchedU32(full, textureWidth, 0), "Quick3D: Invalid texture. Width or height is zero"},
        {"texture height zero", PatchedU32(full, textureWidth + 4, 0),
         "Quick3D: Invalid texture. Width or height is zero"},
        {"texture size", PatchedU32(PatchedU32(full, textureWidth, 0x10000), textureWidth + 4, 0x10000),
         "End of file or stream limit was reached"},
        {"background size", PatchedU32(PatchedU32(full, backgroundWidth, 0x55555556), backgroundWidth + 4, 3),
         "End of file or read limit was reached"},
        {"name without end", data.substr(0, 22) + "cabc", "End of file or stream limit was reached"},
    };
    // 3 * 0x55555556 * 3 + 20 wraps to the 26 bytes that are there in 32 bits; the
    // image is refused all the same. The patch must hit the width.
    ASSERT_EQ(2u, static_cast<uint8_t>(full[backgroundWidth]));
    VorlixTest::ExpectAllRefused<Import>(cases);
}

// A cut inside a chunk always fails; a cut between chunks leaves a shorter
// file that is still whole.
TEST(Q3DImporter, EveryTruncationEndsCleanly) {
    const Q3DFile f = FullFile();
    Writer w;
    w.File(f);
    // The whole file has to load first; otherwise the comparison of cuts below would say nothing
    // about them.
    ASSERT_NE(nullptr, Import(w.data).scene);
    VorlixTest::ExpectCorruptionsEndCleanly(
        w.data, VorlixTest::Corruptions::Binary().Prefixes(1, 1).NoBytes(),
        VorlixTest::ReadAs<Import>,
        [&w](const Import& imp, const VorlixTest::Corruption& cut) {
            // The first recorded end is skipped because a cut there leaves no mesh, and such a
            // file is refused. At the later ends the import must succeed, and at other cuts it
            // must fail.
            const bool boundary = std::find(w.chunkEnds.begin() + 1, w.chunkEnds.end(), cut.at) != w.chunkEnds.end();
            EXPECT_EQ(boundary, imp.scene != nullptr) << imp.error;
        });
}

TEST(Q3DImporter, MissingAndEmptyFiles) {
    // Both failures come from opening the stream, before the format is looked at. An empty file
    // therefore gives a different message from the file of 21 bytes above, which opens but is too
    // short for a header.
    EXPECT_EQ("StreamReader: Unable to open file", VorlixTest::MissingFileError<Q3DImporter>("none.q3o"));
    EXPECT_EQ("StreamReader: File is empty or EOF is already reached",
              VorlixTest::ReadWith<Q3DImporter>("", {}, "empty.q3o").error);
}

} // namespace

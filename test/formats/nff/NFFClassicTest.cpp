// The classic NFF grammar and the scene it builds.
#include "formats/nff/NFFTestUtil.h"

#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Vorlix;
using namespace NFFTest;

namespace {

// The smallest input that yields a mesh. Tests of lights, cameras or materials append it because a
// file without any mesh is refused. It ends in a newline, so more commands can follow directly.
const char* const kTriangle = "p 3\n0 0 0\n1 0 0\n0 1 0\n";

TEST(NFFImporterTest, TakesFilesByExtensionOnly) {
    NFFImporter reader;
    MapIOSystem io;
    // Both names hold proper NFF text, yet neither is accepted, with or without the signature
    // check. Only the last extension counts, in any case: the dot in "dir.v2/" does no harm, and
    // "x.nff.bak" is a .bak file.
    io.files["x"] = "nff\nversion 3.0\n";
    io.files["x.obj"] = "nff\nversion 3.0\n";
    const struct {
        const char* name;
        bool taken;
    } cases[] = {{"x.nff", true}, {"x.ENFF", true}, {"dir.v2/x.Nff", true}, {"x", false}, {"x.obj", false},
                 {"x.nff.bak", false}};
    for (const auto& c : cases) {
        for (bool checkSignature : {false, true}) {
            EXPECT_EQ(c.taken, reader.CanRead(c.name, &io, checkSignature)) << c.name << " " << checkSignature;
        }
    }
}

TEST(NFFImporterTest, Description) {
    NFFImporter reader;
    const vxImporterDesc* desc = reader.GetInfo();
    ASSERT_TRUE(desc);
    EXPECT_STREQ("Neutral File Format Importer", desc->mName);
    EXPECT_EQ(2u, desc->mFlags);
    EXPECT_EQ(0u, desc->mMinMajor + desc->mMinMinor + desc->mMaxMajor + desc->mMaxMinor);
    EXPECT_STREQ("enff nff", desc->mFileExtensions);
}

TEST(NFFImporterTest, MissingFile) {
    MapIOSystem io;
    Importer importer;
    NFFImporter reader;
    // `ReadFile` is called on the reader directly and hands back a raw pointer, which the
    // unique_ptr takes over. On failure it is null and the text stays in the reader, not in the
    // importer.
    std::unique_ptr<vxScene> scene(reader.ReadFile(&importer, "nothere.nff", &io));
    EXPECT_FALSE(scene);
    EXPECT_EQ("Failed to open NFF file nothere.nff.", reader.GetErrorString());
}

TEST(NFFImporterTest, PolygonCornersAreReversed) {
    const ImportResult r = Import(kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    const vxScene& s = *r.scene;
    EXPECT_STREQ("<NFF_Root>", s.mRootNode->mName.data);
    EXPECT_EQ(0u, s.mRootNode->mNumChildren);
    EXPECT_EQ(nullptr, s.mRootNode->mChildren);
    ASSERT_EQ(1u, s.mRootNode->mNumMeshes);
    EXPECT_EQ(0u, s.mRootNode->mMeshes[0]);
    EXPECT_EQ(0u, s.mNumCameras);
    EXPECT_EQ(0u, s.mNumLights);

    ASSERT_EQ(1u, s.mNumMeshes);
    const vxMesh& m = *s.mMeshes[0];
    ASSERT_EQ(3u, m.mNumVertices);
    ASSERT_EQ(1u, m.mNumFaces);
    // File corner i becomes vertex n - 1 - i, so the third corner of the file, 0 1 0, comes first.
    // The reversal is in the vertex array; the face indices still count up from 0.
    EXPECT_EQ(vxVector3D(0.f, 1.f, 0.f), m.mVertices[0]);
    EXPECT_EQ(vxVector3D(1.f, 0.f, 0.f), m.mVertices[1]);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 0.f), m.mVertices[2]);
    ASSERT_EQ(3u, m.mFaces[0].mNumIndices);
    EXPECT_EQ(0u, m.mFaces[0].mIndices[0]);
    EXPECT_EQ(2u, m.mFaces[0].mIndices[2]);
    EXPECT_FALSE(m.HasNormals());
    EXPECT_FALSE(m.HasTextureCoords(0));
    EXPECT_FALSE(m.HasVertexColors(0));
    EXPECT_EQ(0u, m.mMaterialIndex);
}

TEST(NFFImporterTest, DefaultMaterial) {
    const ImportResult r = Import(kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(1u, r.scene->mNumMaterials);
    const vxMaterial* mat = r.scene->mMaterials[0];
    EXPECT_EQ("DefaultMaterial", MaterialString(mat, VX_MATKEY_NAME));
    // Without an "f" line the surface is grey 0.6 for both diffuse and specular, with black
    // ambient and emissive.
    EXPECT_TRUE(Near(MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), vxColor4D(0.6f, 0.6f, 0.6f, 1.f)));
    EXPECT_TRUE(Near(MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR), vxColor4D(0.6f, 0.6f, 0.6f, 1.f)));
    EXPECT_TRUE(Near(MaterialColor(mat, VX_MATKEY_COLOR_AMBIENT), vxColor4D(0.f, 0.f, 0.f, 1.f)));
    EXPECT_TRUE(Near(MaterialColor(mat, VX_MATKEY_COLOR_EMISSIVE), vxColor4D(0.f, 0.f, 0.f, 1.f)));
    EXPECT_EQ(1.f, MaterialFloat(mat, VX_MATKEY_OPACITY));
    EXPECT_EQ(vxShadingMode_Gouraud, MaterialInt(mat, VX_MATKEY_SHADING_MODEL));
    EXPECT_FALSE(HasProperty(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_FALSE(HasProperty(mat, VX_MATKEY_TWOSIDED));
    EXPECT_FALSE(HasProperty(mat, VX_MATKEY_SHININESS));
    // Property order: name, diffuse, specular, ambient, emissive, opacity, shading.
    ASSERT_EQ(7u, mat->mNumProperties);
    EXPECT_STREQ("?mat.name", mat->mProperties[0]->mKey.data);
    EXPECT_STREQ("$clr.diffuse", mat->mProperties[1]->mKey.data);
    // Twelve bytes are three floats: alpha is not stored, although the colours read back above
    // show an alpha of 1.
    EXPECT_EQ(12u, mat->mProperties[1]->mDataLength);
    EXPECT_STREQ("$mat.opacity", mat->mProperties[5]->mKey.data);
    EXPECT_STREQ("$mat.shadingm", mat->mProperties[6]->mKey.data);
}

TEST(NFFImporterTest, SurfaceLine) {
    // The colour comes first, then the diffuse and specular factors, which scale it: red 1 becomes
    // 0.8 diffuse and 0.2 specular. The line stops after the refraction index 1.5, so there is no
    // texture.
    ImportResult r = Import(std::string("f 1 0 0 0.8 0.2 10 0 1.5\n") + kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    const vxMaterial* mat = r.scene->mMaterials[0];
    EXPECT_TRUE(Near(MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE), vxColor4D(0.8f, 0.f, 0.f, 1.f)));
    EXPECT_TRUE(Near(MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR), vxColor4D(0.2f, 0.f, 0.f, 1.f)));
    EXPECT_FALSE(HasProperty(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    // A word after the refraction index names the texture; polygons get no mapping.
    r = Import(std::string("f 1 0 0 0.8 0.2 10 0 1.5 wood.tga\n") + kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    mat = r.scene->mMaterials[0];
    EXPECT_EQ("wood.tga", MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_FALSE(HasProperty(mat, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
    EXPECT_FALSE(HasProperty(mat, VX_MATKEY_TEXMAP_AXIS(vxTextureType_Diffuse, 0)));

    // A number there is the ambient term.
    r = Import(std::string("f 1 1 1 1 1 0 0 1 0.25\n") + kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    // The surface is white here, so the expected grey of 0.25 is the same whether or not the term
    // is multiplied by the colour.
    EXPECT_TRUE(Near(MaterialColor(r.scene->mMaterials[0], VX_MATKEY_COLOR_AMBIENT),
                     vxColor4D(0.25f, 0.25f, 0.25f, 1.f)));

    // A zero diffuse factor leaves the colour alone.
    r = Import(std::string("f 0.2 0.4 0.6 0 1\n") + kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    // Multiplying by the factor 0 would give black, but the expected colour is the unscaled 0.2
    // 0.4 0.6.
    EXPECT_TRUE(Near(MaterialColor(r.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE),
                     vxColor4D(0.2f, 0.4f, 0.6f, 1.f)));

    // "shader" sets only the texture.
    r = Import(std::string("shader stone.png\n") + kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ("stone.png", MaterialString(r.scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
}

TEST(NFFImporterTest, PolygonsShareTheMeshOfTheirSurface) {
    // Four triangles use three surfaces. The third "f" line repeats the first, so its triangle
    // joins mesh 0 and brings it to 2 faces and 6 vertices. A surface is compared as a whole: the
    // last one has the same colours but gets a mesh of its own for its refraction index.
    const std::string text = std::string("f 1 0 0 1 1\n") + kTriangle + "f 0 1 0 1 1\n" + kTriangle +
                             "f 1 0 0 1 1\n" + kTriangle +
                             // differs from the first only in the refraction index
                             "f 1 0 0 1 1 0 0 2\n" + kTriangle;
    const ImportResult r = Import(text);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(3u, r.scene->mNumMeshes);
    EXPECT_EQ(2u, r.scene->mMeshes[0]->mNumFaces);
    EXPECT_EQ(6u, r.scene->mMeshes[0]->mNumVertices);
    EXPECT_EQ(1u, r.scene->mMeshes[1]->mNumFaces);
    EXPECT_EQ(1u, r.scene->mMeshes[2]->mNumFaces);
    EXPECT_TRUE(Near(MaterialColor(r.scene->mMaterials[1], VX_MATKEY_COLOR_DIFFUSE), vxColor4D(0.f, 1.f, 0.f, 1.f)));
    // Each mesh has its own material at the same position in the list, so the two numberings must
    // stay in step.
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(i, r.scene->mMeshes[i]->mMaterialIndex);
}

TEST(NFFImporterTest, Patches) {
    const std::string text =
        "pp 3\n"
        "0 0 0 0 0 1\n"
        "1 0 0 0 1 0\n"
        "0 1 0 1 0 0\n"
        "tpp 3\n"
        "0 0 0 0 0 1 0.25 0.75\n"
        "1 0 0 0 0 1 0.5\n"  // v on the next line
        "0.25\n"
        "0 1 0 0 0 1\n"  // u and v on the next lines
        "1\n"
        "1\n";
    const ImportResult r = Import(text);
    ASSERT_TRUE(r.scene) << r.error;
    // Both patches use the default surface but still end up in separate meshes, since only the
    // second kind carries texture coordinates.
    ASSERT_EQ(2u, r.scene->mNumMeshes);

    const vxMesh& normals = *r.scene->mMeshes[0];
    ASSERT_TRUE(normals.HasNormals());
    EXPECT_FALSE(normals.HasTextureCoords(0));
    EXPECT_EQ(vxVector3D(0.f, 1.f, 0.f), normals.mVertices[0]);
    // Normals are reversed together with the positions: the normal 1 0 0 of the last file corner
    // belongs to vertex 0, and 0 0 1 of the first to vertex 2.
    EXPECT_EQ(vxVector3D(1.f, 0.f, 0.f), normals.mNormals[0]);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 1.f), normals.mNormals[2]);

    const vxMesh& textured = *r.scene->mMeshes[1];
    ASSERT_TRUE(textured.HasNormals());
    ASSERT_TRUE(textured.HasTextureCoords(0));
    // The v coordinate is flipped to 1 - v. The first file corner has 0.25 0.75 and lands at index
    // 2 as 0.25 0.25; the second has v = 0.25 and gives 0.75; the last has v = 1 and gives 0.
    EXPECT_TRUE(Near(textured.mTextureCoords[0][2], vxVector3D(0.25f, 0.25f, 0.f)));
    EXPECT_TRUE(Near(textured.mTextureCoords[0][1], vxVector3D(0.5f, 0.75f, 0.f)));
    EXPECT_TRUE(Near(textured.mTextureCoords[0][0], vxVector3D(1.f, 0.f, 0.f)));
}

TEST(NFFImporterTest, MeshListOrder) {
    // Plain polygons, shapes, normal patches, textured patches.
    const std::string text =
        "tpp 3\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n0 1 0 0 0 1 0 0\npp 3\n0 0 0\n1 0 0\n0 1 0\ntet\n" +
        std::string(kTriangle);
    // The text lists the four kinds in exactly the opposite order to the one expected, so the mesh
    // list cannot simply follow the file. The shape is recognised by the four faces of a
    // tetrahedron.
    const ImportResult r = Import(text);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(4u, r.scene->mNumMeshes);
    EXPECT_FALSE(r.scene->mMeshes[0]->HasNormals());
    EXPECT_EQ(4u, r.scene->mMeshes[1]->mNumFaces);
    EXPECT_TRUE(r.scene->mMeshes[2]->HasNormals());
    EXPECT_FALSE(r.scene->mMeshes[2]->HasTextureCoords(0));
    EXPECT_TRUE(r.scene->mMeshes[3]->HasTextureCoords(0));
    // Unnamed meshes hang at the root, the shape gets a node.
    ASSERT_EQ(3u, r.scene->mRootNode->mNumMeshes);
    // The root's mesh numbers skip 1, which is the tetrahedron and belongs to its own node.
    EXPECT_EQ(0u, r.scene->mRootNode->mMeshes[0]);
    EXPECT_EQ(2u, r.scene->mRootNode->mMeshes[1]);
    EXPECT_EQ(3u, r.scene->mRootNode->mMeshes[2]);
    EXPECT_EQ(std::vector<std::string>{"tetrahedron_0"}, ChildNames(r.scene->mRootNode));
}

TEST(NFFImporterTest, Sphere) {
    ImportResult r = Import("f 1 1 1 1 1 0 0 1 earth.png\ns 1 2 3 2\n");
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(1u, r.scene->mNumMeshes);
    // An icosahedron has 20 faces, and each level splits a triangle into four: 4^4 = 256, so 5120
    // faces at the level used when the file has no "tess" line.
    EXPECT_EQ(20u * 256u, r.scene->mMeshes[0]->mNumFaces);  // tessellation 4
    ASSERT_EQ(1u, r.scene->mRootNode->mNumChildren);
    const vxNode* node = r.scene->mRootNode->mChildren[0];
    EXPECT_STREQ("sphere_0", node->mName.data);
    EXPECT_EQ(r.scene->mRootNode, node->mParent);
    ASSERT_EQ(1u, node->mNumMeshes);
    EXPECT_EQ(0u, node->mMeshes[0]);
    EXPECT_EQ(0u, r.scene->mRootNode->mNumMeshes);
    const vxMatrix4x4& m = node->mTransformation;
    // The radius 2 ends up as the scale on the diagonal and the centre 1 2 3 in the fourth column,
    // so the sphere is sized and placed by its node.
    EXPECT_FLOAT_EQ(2.f, m.a1);
    EXPECT_FLOAT_EQ(2.f, m.b2);
    EXPECT_FLOAT_EQ(2.f, m.c3);
    EXPECT_FLOAT_EQ(0.f, m.a2);
    EXPECT_FLOAT_EQ(1.f, m.a4);
    EXPECT_FLOAT_EQ(2.f, m.b4);
    EXPECT_FLOAT_EQ(3.f, m.c4);
    EXPECT_FLOAT_EQ(1.f, m.d4);
    const vxMaterial* mat = r.scene->mMaterials[0];
    EXPECT_EQ(vxTextureMapping_Sphere, MaterialInt(mat, VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
    vxColor4D axis;
    // The axis is fetched through the colour getter, so the three components 0 -1 0 come with an
    // alpha of 1 that is no part of the axis.
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialColor(mat, VX_MATKEY_TEXMAP_AXIS(vxTextureType_Diffuse, 0), &axis));
    EXPECT_TRUE(Near(axis, vxColor4D(0.f, -1.f, 0.f, 1.f)));

    // Three numbers after the centre scale the axes separately. A bare "s" is a unit sphere at the
    // origin, hence the identity matrix, and it takes the next number in the names.
    r = Import("s 0 0 0 1 2 3\ns\n");
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(2u, r.scene->mRootNode->mNumChildren);
    const vxMatrix4x4& scaled = r.scene->mRootNode->mChildren[0]->mTransformation;
    EXPECT_FLOAT_EQ(1.f, scaled.a1);
    EXPECT_FLOAT_EQ(2.f, scaled.b2);
    EXPECT_FLOAT_EQ(3.f, scaled.c3);
    EXPECT_STREQ("sphere_1", r.scene->mRootNode->mChildren[1]->mName.data);
    EXPECT_TRUE(r.scene->mRootNode->mChildren[1]->mTransformation.IsIdentity());
}

TEST(NFFImporterTest, PlatonicSolids) {
    const ImportResult r = Import("shader t.png\ndod\noct\ntet\nhex\ntet\n");
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(5u, r.scene->mNumMeshes);
    // Faces are counted as triangles: 12 pentagons of three give 36, and the 6 squares of the
    // hexahedron give 12. The five shapes share one surface yet each keeps a mesh of its own.
    const unsigned int faces[] = {36, 8, 4, 12, 4};
    for (unsigned int i = 0; i < 5; ++i) EXPECT_EQ(faces[i], r.scene->mMeshes[i]->mNumFaces) << i;
    // Each kind of shape has its own counter, so the second tetrahedron is number 1 although it is
    // the fifth shape.
    EXPECT_EQ((std::vector<std::string>{"dodecahedron_0", "octahedron_0", "tetrahedron_0", "hexahedron_0",
                                        "tetrahedron_1"}),
              ChildNames(r.scene->mRootNode));
    // Mesh 3 is the hexahedron, which is mapped as a box; the dodecahedron at 0 is mapped as a
    // sphere. The mapping depends on the shape, so one texture line leads to different materials.
    EXPECT_EQ(vxTextureMapping_Box, MaterialInt(r.scene->mMaterials[3], VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
    EXPECT_EQ(vxTextureMapping_Sphere,
              MaterialInt(r.scene->mMaterials[0], VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
}

TEST(NFFImporterTest, ConesAndCylinders) {
    // Each end is a point and a radius on a line of its own. Equal radii make a cylinder and
    // unequal ones a cone, with separate counters, so the third shape is cone_0.
    const ImportResult r = Import(
        "c\n0 0 0 1\n0 0 4 1\n"
        "c\n0 0 0 1\n0 2 0 1\n"
        "c\n0 0 0 1\n0 2 0 0.5\n");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ((std::vector<std::string>{"cylinder_0", "cylinder_1", "cone_0"}), ChildNames(r.scene->mRootNode));
    // 4^4 segments, two side triangles and two caps each.
    EXPECT_EQ(256u * 4u, r.scene->mMeshes[0]->mNumFaces);

    // The node sits at the middle of the axis: from 0 0 0 to 0 0 4 that is 0 0 2. The mesh itself
    // is built along y around the origin, and the node's rotation turns it to the wanted
    // direction.
    const vxMatrix4x4& m = r.scene->mRootNode->mChildren[0]->mTransformation;
    EXPECT_FLOAT_EQ(0.f, m.a4);
    EXPECT_FLOAT_EQ(0.f, m.b4);
    EXPECT_FLOAT_EQ(2.f, m.c4);
    // +Y goes to +Z.
    const vxVector3D y = vxMatrix3x3(m) * vxVector3D(0.f, 1.f, 0.f);
    EXPECT_TRUE(Near(y, vxVector3D(0.f, 0.f, 1.f)));
    // The generated cone spans the definition's height.
    const vxMesh& cylinder = *r.scene->mMeshes[0];
    // The axis is 4 long, so y has to run from -2 to 2. Unlike the sphere's radius, the height is
    // in the vertices and not in the node's scale.
    float lo = 1e9f, hi = -1e9f;
    for (unsigned int i = 0; i < cylinder.mNumVertices; ++i) {
        lo = std::fmin(lo, cylinder.mVertices[i].y);
        hi = std::fmax(hi, cylinder.mVertices[i].y);
    }
    EXPECT_FLOAT_EQ(-2.f, lo);
    EXPECT_FLOAT_EQ(2.f, hi);

    // Along +Y the node only moves the shape.
    const vxMatrix4x4& up = r.scene->mRootNode->mChildren[1]->mTransformation;
    // The axis from 0 0 0 to 0 2 0 already points along +Y, so the diagonal stays at 1 and only
    // the move to the midpoint, y = 1, is left.
    EXPECT_FLOAT_EQ(1.f, up.a1);
    EXPECT_FLOAT_EQ(1.f, up.b2);
    EXPECT_FLOAT_EQ(1.f, up.b4);

    const ImportResult textured = Import("shader t.png\nc\n0 0 0 1\n0 1 0 1\n");
    ASSERT_TRUE(textured.scene) << textured.error;
    EXPECT_EQ(vxTextureMapping_Cylinder,
              MaterialInt(textured.scene->mMaterials[0], VX_MATKEY_MAPPING(vxTextureType_Diffuse, 0)));
}

TEST(NFFImporterTest, ConeWithoutRadiiIsAUnitCylinder) {
    const ImportResult r = Import("c\n0 0 0\n0 2 0\n");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ(std::vector<std::string>{"cylinder_0"}, ChildNames(r.scene->mRootNode));
    const vxMesh& m = *r.scene->mMeshes[0];
    for (unsigned int i = 0; i < m.mNumVertices; ++i) {
        const vxVector3D& v = m.mVertices[i];
        const float radius = std::sqrt(v.x * v.x + v.z * v.z);
        // Vertices lie either on the axis, like the centre of a cap, or at distance 1 from it.
        // This shows that both missing radii are taken as 1.
        EXPECT_TRUE(radius < 1e-6f || std::fabs(radius - 1.f) < 1e-5f) << radius;
    }
}

TEST(NFFImporterTest, FlatConeIsDropped) {
    VorlixTest::ScopedTestLogger log;
    // Both ends of the first cone are the same point, so it has no direction and no height. It
    // must vanish without a mesh or node, and reading has to go on with the second shape.
    const ImportResult r = Import("c\n1 1 1 1\n1 1 1 2\nc\n0 0 0 1\n0 1 0 1\n");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_TRUE(log.record().contains("NFF: Cone height is close to zero"));
    ASSERT_EQ(1u, r.scene->mNumMeshes);
    EXPECT_EQ(std::vector<std::string>{"cylinder_0"}, ChildNames(r.scene->mRootNode));
}

TEST(NFFImporterTest, ConeCutShortEndsTheFile) {
    VorlixTest::ScopedTestLogger log;
    const ImportResult r = Import(std::string(kTriangle) + "c\n0 0 0 1\n");
    // A cone with only one end is a warning, not an error: the triangle read before it survives,
    // and the unfinished shape leaves no empty mesh or node behind.
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_TRUE(log.record().contains("NFF: Unexpected end of file (cone definition not complete)"));
    EXPECT_EQ(1u, r.scene->mNumMeshes);
    EXPECT_EQ(0u, r.scene->mRootNode->mNumChildren);
}

TEST(NFFImporterTest, TessellationLevel) {
    // A level applies to the shapes after it until the next "tess" line. Four shapes give three
    // meshes, as the cylinder at level 0 has no segments to build.
    ImportResult r = Import("tess 0\ns\nc\n0 0 0 1\n0 1 0 1\ntess 1\nc\n0 0 0 1\n0 1 0 1\ntess 2\ns\n");
    ASSERT_TRUE(r.scene) << r.error;
    // Level 0: the bare icosahedron and no cone; level 1: 4 segments.
    ASSERT_EQ(3u, r.scene->mNumMeshes);
    EXPECT_EQ(20u, r.scene->mMeshes[0]->mNumFaces);
    // Level 1 means 4 segments with four triangles each, 16 in all. The sphere at level 2 has 20 *
    // 4^2 = 320 faces.
    EXPECT_EQ(16u, r.scene->mMeshes[1]->mNumFaces);
    EXPECT_EQ(320u, r.scene->mMeshes[2]->mNumFaces);
    // The cylinder dropped at level 0 has still used up number 0, so the one that is built is
    // called cylinder_1.
    EXPECT_EQ((std::vector<std::string>{"sphere_0", "cylinder_1", "sphere_1"}), ChildNames(r.scene->mRootNode));

    // Platonic solids ignore it.
    r = Import("tess 3\nhex\n");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ(12u, r.scene->mMeshes[0]->mNumFaces);
}

TEST(NFFImporterTest, TessellationLevelIsCapped) {
    // 16 is the first level whose 4^level segments overflow 32 bits.
    for (const char* level : {"16", "4294967295"}) {
        SCOPED_TRACE(level);
        VorlixTest::ScopedTestLogger log;
        const ImportResult r = Import(std::string("tess ") + level + "\ns\nc\n0 0 0 1\n0 1 0 2\n");
        ASSERT_TRUE(r.scene) << r.error;
        EXPECT_TRUE(log.record().contains("is too high, using 7"));
        ASSERT_EQ(2u, r.scene->mNumMeshes);
        // The shifts by 14 stand for 4^7 = 16384: the sphere has 20 * 16384 = 327680 faces, and
        // the cone has 16384 segments with four triangles each, 65536.
        EXPECT_EQ(20u << 14, r.scene->mMeshes[0]->mNumFaces);
        EXPECT_EQ(4u << 14, r.scene->mMeshes[1]->mNumFaces);
    }

    VorlixTest::ScopedTestLogger log;
    // Level 7 is the highest one allowed, so it must pass without the message.
    const ImportResult r = Import("tess 7\ns\n");
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_FALSE(log.record().contains("too high"));
}

TEST(NFFImporterTest, Camera) {
    ImportResult r = Import(std::string("from 0 0 5\nat 0 0 0\nangle 90\nresolution 640 480\n") + kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(1u, r.scene->mNumCameras);
    const vxCamera& cam = *r.scene->mCameras[0];
    EXPECT_STREQ("<NFF_Camera>", cam.mName.data);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 5.f), cam.mPosition);
    // The look-at value is a direction and not a point: "at" minus "from" is 0 0 0 - 0 0 5 = 0 0
    // -5. It is not normalised.
    EXPECT_EQ(vxVector3D(0.f, 0.f, -5.f), cam.mLookAt);
    EXPECT_EQ(vxVector3D(0.f, 1.f, 0.f), cam.mUp);
    // The angle is given in degrees and stored in radians, 90 becoming pi / 2.
    EXPECT_NEAR(1.5707963f, cam.mHorizontalFOV, 1e-6f);
    EXPECT_FLOAT_EQ(640.f / 480.f, cam.mAspect);
    EXPECT_FLOAT_EQ(0.1f, cam.mClipPlaneNear);
    EXPECT_FLOAT_EQ(1000.f, cam.mClipPlaneFar);
    EXPECT_EQ(std::vector<std::string>{"<NFF_Camera>"}, ChildNames(r.scene->mRootNode));

    r = Import(std::string("angle 60\nup 0 0 1\n") + kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(1u, r.scene->mNumCameras);
    // A camera exists as soon as the file sets part of a view. What is left out gets a default:
    // the origin, a look direction along +Z, and an aspect of 0 when there is no resolution.
    EXPECT_EQ(vxVector3D(0.f, 0.f, 0.f), r.scene->mCameras[0]->mPosition);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 1.f), r.scene->mCameras[0]->mLookAt);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 1.f), r.scene->mCameras[0]->mUp);
    EXPECT_EQ(0.f, r.scene->mCameras[0]->mAspect);
}

TEST(NFFImporterTest, Lights) {
    const ImportResult r = Import(std::string("l 1 2 3 0.5 1 0 0\nl\nfrom 0 0 1\n") + kTriangle + "s\n");
    ASSERT_TRUE(r.scene) << r.error;
    ASSERT_EQ(2u, r.scene->mNumLights);
    const vxLight& l = *r.scene->mLights[0];
    EXPECT_STREQ("<NFF_Light0>", l.mName.data);
    EXPECT_EQ(vxLightSource_POINT, l.mType);
    EXPECT_EQ(vxVector3D(1.f, 2.f, 3.f), l.mPosition);
    // The number after the position is an intensity that scales the colour: 0.5 times red 1 0 0.
    // The same product is used for diffuse and specular, while ambient stays black.
    EXPECT_TRUE(l.mColorDiffuse == vxColor3D(0.5f, 0.f, 0.f));
    EXPECT_TRUE(l.mColorSpecular == vxColor3D(0.5f, 0.f, 0.f));
    EXPECT_TRUE(l.mColorAmbient == vxColor3D(0.f, 0.f, 0.f));
    EXPECT_EQ(1.f, l.mAttenuationLinear);
    const vxLight& defaults = *r.scene->mLights[1];
    EXPECT_STREQ("<NFF_Light1>", defaults.mName.data);
    // A bare "l" line is still a light, white at full intensity.
    EXPECT_TRUE(defaults.mColorDiffuse == vxColor3D(1.f, 1.f, 1.f));
    // Camera, lights in file order, then the named meshes.
    EXPECT_EQ((std::vector<std::string>{"<NFF_Camera>", "<NFF_Light0>", "<NFF_Light1>", "sphere_0"}),
              ChildNames(r.scene->mRootNode));
    // The triangle's mesh has no name and hangs at the root itself, so it does not show up among
    // the children; the sphere does.
    EXPECT_EQ(1u, r.scene->mRootNode->mNumMeshes);
}

TEST(NFFImporterTest, UnsupportedAndEmptyPolygons) {
    VorlixTest::ScopedTestLogger log;
    const ImportResult r = Import(std::string("pb 1 2 3\npn 1\n# a comment\npnn 2\np 0\np\npp\n  p 3\n") + kTriangle);
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_TRUE(log.record().contains("NFF: Encountered unsupported ID: bezier patch"));
    // Both "pn" and "pnn" count as NURBS. The comment between them is logged too, which keeps the
    // two equal messages apart; directly repeated ones would be folded into a note, as in
    // PatchCutShort.
    EXPECT_EQ(2u, log.record().count("NFF: Encountered unsupported ID: NURBS"));
    EXPECT_TRUE(log.record().contains("a comment"));
    ASSERT_EQ(1u, r.scene->mNumMeshes);
    EXPECT_EQ(1u, r.scene->mMeshes[0]->mNumFaces);
}

TEST(NFFImporterTest, NoMeshes) {
    // The three texts have no mesh for different reasons: only a comment, only a light and a
    // camera, and only geometry that is dropped. The last one combines an empty polygon, an
    // unsupported patch, a cylinder at level 0 and a cone of no height.
    for (const char* text : {"# nothing but talk\n", "l 1 2 3\nfrom 0 0 1\n", "p 0\npb 3\ntess 0\nc\n0 0 0 1\n0 1 0 1\nc\n0 0 0 1\n0 0 0 2\n"}) {
        const ImportResult r = Import(text);
        EXPECT_FALSE(r.scene) << text;
        EXPECT_EQ("NFF: No meshes loaded", r.error) << text;
    }
}

TEST(NFFImporterTest, PatchCutShort) {
    VorlixTest::ScopedTestLogger log;
    const ImportResult r = Import("p 4\n1 0 0\n0 1 0\n");
    ASSERT_TRUE(r.scene) << r.error;
    // Once per missing corner; the logger folds the repeat into one note.
    EXPECT_TRUE(log.record().contains("NFF: Unexpected EOF was encountered. Patch definition incomplete"));
    EXPECT_TRUE(log.record().contains("Skipping one or more lines with the same contents"));
    // The vertex count follows the declared 4, not the two corners found. Because corners are
    // filled in from the end, file corner 0 is vertex 3 and the gap is at the front.
    ASSERT_EQ(4u, r.scene->mMeshes[0]->mNumVertices);
    // The corners read are the last ones; the missing ones stay at zero.
    EXPECT_EQ(vxVector3D(1.f, 0.f, 0.f), r.scene->mMeshes[0]->mVertices[3]);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 0.f), r.scene->mMeshes[0]->mVertices[0]);
}

TEST(NFFImporterTest, LongLinesContinueAsNextLine) {
    // A comment of 10000 characters: what passes 4096 becomes lines of its own.
    const std::string text = "#" + std::string(10000, 'a') + "\n" + kTriangle;
    // The pieces cut off the comment no longer start with '#'. They consist of the letter a only,
    // which matches no command, so they are passed over and the triangle behind them is still
    // read.
    const ImportResult r = Import(text);
    ASSERT_TRUE(r.scene) << r.error;
    EXPECT_EQ(1u, r.scene->mNumMeshes);
}

TEST(NFFImporterTest, PassesValidationThroughTheImporter) {
    // One file with each kind of mesh, a camera and a light. The last cone has a slanted axis and
    // a radius of 0 at one end, so it runs to a tip.
    const std::string text = std::string("from 0 0 5\nl 1 1 1\nf 1 0 0 1 1\n") + kTriangle +
                             "pp 3\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n"
                             "tpp 4\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n1 1 0 0 0 1 1 1\n0 1 0 0 0 1 0 1\n"
                             "s 1 1 1 0.5\ndod\noct\ntet\nhex\nc\n0 0 0 1\n1 1 1 0\n";
    const std::string path = VorlixTest::WriteTempFile("nff_validation.nff", text);
    Importer importer;
    importer.RegisterLoader(new NFFImporter());
    const vxScene* scene = importer.ReadFile(path, vxProcess_ValidateDataStructure);
    ASSERT_TRUE(scene) << importer.GetErrorString();
    // The nine meshes are the polygon, the two kinds of patch, the sphere, the four solids and the
    // cone. Each has a different kind or shape, so none are merged although they share one
    // surface.
    EXPECT_EQ(9u, scene->mNumMeshes);
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) EXPECT_NE(0u, scene->mMeshes[i]->mPrimitiveTypes);
}

} // namespace

// AC3D reader: recognition, materials, the object tree, surfaces and lines,
// textures, lights, the Quick3D form and subdivision.
#include "formats/ac3d/ACTestUtil.h"

#include "common/MemoryAccount.h"
#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <vorlix/config.h>
#include <vorlix/material.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Feeds short AC3D texts, built in memory, to the importer and compares the resulting scene and
// the logged messages with values worked out by hand. Most tests go through Import, which gives
// the scene, an error text, the root node and meshes by index; the tests on memory and size limits
// use VorlixTest::MemoryImport instead, because it takes importer properties. A ScopedTestLogger,
// and a MemoryMeter where one is used, has to be constructed before the import it observes. The
// tests share no changing state: each builds its own text, apart from kBox, a constant read by two
// of them.
VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using namespace ACTest;
using VorlixTest::ExpectVector;
using VorlixTest::HasProperty;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

// One poly whose two surfaces draw on the same four vertices. SURF 0x10 is a textured quad in
// material 0, SURF 0x21 a closed line over the first three vertices in material 1, so a single
// object has to come out as two meshes. The two materials differ in shi and trans, which lets
// MaterialProperties compare a zero with a non-zero value.
const char kBox[] =
    "AC3Db\n"
    "MATERIAL \"red\" rgb 1 0 0  amb 0.2 0.2 0.2  emis 0.1 0 0  spec 0.5 0.5 0.5  shi 10  trans 0.25\n"
    "MATERIAL \"blue\" rgb 0 0 1  amb 0 0 0  emis 0 0 0  spec 1 1 1  shi 0  trans 0\n"
    "OBJECT world\n"
    "kids 1\n"
    "OBJECT poly\n"
    "name \"box\"\n"
    "loc 10 0 0\n"
    "texture \"wood.png\"\n"
    "texrep 2 2\n"
    "crease 30.0\n"
    "numvert 4\n"
    "0 0 0\n"
    "1 0 0\n"
    "1 1 0\n"
    "0 1 0\n"
    "numsurf 2\n"
    "SURF 0x10\n"
    "mat 0\n"
    "refs 4\n"
    "0 0 0\n"
    "1 1 0\n"
    "2 1 1\n"
    "3 0 1\n"
    "SURF 0x21\n"
    "mat 1\n"
    "refs 3\n"
    "0 0 0\n"
    "1 0 0\n"
    "2 0 0\n"
    "kids 0\n";

TEST(AC3DImporter, DescriptionAndRecognition) {
    AC3DImporter reader;
    EXPECT_STREQ("AC3D Importer", reader.GetInfo()->mName);
    EXPECT_STREQ("ac acc ac3d", reader.GetInfo()->mFileExtensions);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportTextFlavour), reader.GetInfo()->mFlags);

    // The files hold nothing but a signature, and their names say nothing useful, so the answers
    // below depend on content: the normal order, the four letters reversed, and lower case.
    VorlixTest::MapIOSystem io;
    io.files["model"] = "AC3Db\n";
    io.files["model.txt"] = "AC3Db\n";
    io.files["swapped"] = "D3CA\n";
    io.files["lower"] = "ac3db\n";
    // Without an IO system there is no content to look at, so the extension alone has to decide,
    // whatever its case.
    EXPECT_TRUE(reader.CanRead("a.AC", nullptr, false));
    EXPECT_TRUE(reader.CanRead("a.acc", nullptr, false));
    EXPECT_TRUE(reader.CanRead("a.ac3d", nullptr, false));
    // A name without an extension has its content looked at even when the last argument is false.
    // The next line shows that a foreign extension such as txt is refused until that argument is
    // true.
    EXPECT_TRUE(reader.CanRead("model", &io, false));
    EXPECT_FALSE(reader.CanRead("model.txt", &io, false));
    EXPECT_TRUE(reader.CanRead("model.txt", &io, true));
    EXPECT_TRUE(reader.CanRead("swapped", &io, true));
    EXPECT_FALSE(reader.CanRead("lower", &io, true));
}

TEST(AC3DImporter, ObjectTreeMeshesAndLines) {
    ScopedTestLogger log;
    Import imp(kBox);
    // ASSERT leaves the test on failure, so the dereferences further down are not reached with a
    // null scene, and the reader's error text is printed.
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The letter after AC3D is read as a hexadecimal digit: the b of AC3Db is 11.
    EXPECT_TRUE(log.record().contains("AC3D file format version: 11"));

    const vxNode* root = imp.root();
    // The world object has no name line, so it gets a made-up one from its kind and a number.
    EXPECT_STREQ("ACWorld_0", root->mName.data);
    EXPECT_EQ(0u, root->mNumMeshes);
    ASSERT_EQ(1u, root->mNumChildren);
    const vxNode* box = root->mChildren[0];
    EXPECT_STREQ("box", box->mName.data);
    EXPECT_EQ(root, box->mParent);
    // The location went into the vertices.
    EXPECT_TRUE(box->mTransformation.IsIdentity());

    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    ASSERT_EQ(2u, box->mNumMeshes);
    // Mesh order follows the material index: the quad of material 0, then the line of material 1.
    EXPECT_EQ(0u, box->mMeshes[0]);
    EXPECT_EQ(1u, box->mMeshes[1]);

    const vxMesh* quad = imp.mesh(0);
    ASSERT_EQ(1u, quad->mNumFaces);
    ASSERT_EQ(4u, quad->mNumVertices);
    ASSERT_EQ(4u, quad->mFaces[0].mNumIndices);
    // Each reference gets a vertex of its own, laid out in reading order, so the indices of the
    // first face count up from 0.
    for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(k, quad->mFaces[0].mIndices[k]);
    // The loc line's 10 is added to x: vertex 0 moves from 0 to 10 and vertex 2, at (1, 1, 0), to
    // (11, 1, 0).
    ExpectVector(quad->mVertices[0], 10.f, 0.f, 0.f);
    ExpectVector(quad->mVertices[2], 11.f, 1.f, 0.f);
    ASSERT_NE(nullptr, quad->mTextureCoords[0]);
    EXPECT_EQ(2u, quad->mNumUVComponents[0]);
    // The reference line "2 1 1" gives (1, 1) as it stands. The factors of texrep are not
    // multiplied in here; they go into the material's UV transform.
    ExpectVector(quad->mTextureCoords[0][2], 1.f, 1.f, 0.f);
    // The reader hands over no normals, although the surface has the smooth flag and the object a
    // crease angle.
    EXPECT_EQ(nullptr, quad->mNormals);

    // A closed line of three references: three segments of their own vertices.
    const vxMesh* lines = imp.mesh(1);
    // References 0, 1, 2 become the segments 0-1, 1-2 and 2-0. With two vertices per segment and
    // none shared, that makes six.
    ASSERT_EQ(3u, lines->mNumFaces);
    ASSERT_EQ(6u, lines->mNumVertices);
    for (unsigned int f = 0; f < 3; ++f) {
        ASSERT_EQ(2u, lines->mFaces[f].mNumIndices);
        EXPECT_EQ(2 * f, lines->mFaces[f].mIndices[0]);
        EXPECT_EQ(2 * f + 1, lines->mFaces[f].mIndices[1]);
    }
    // The closing segment is the third, at positions 4 and 5: it runs from vertex 2, moved to (11,
    // 1, 0), back to vertex 0 at (10, 0, 0).
    ExpectVector(lines->mVertices[4], 11.f, 1.f, 0.f);
    ExpectVector(lines->mVertices[5], 10.f, 0.f, 0.f);
    // Compared for equality and not as a bit, since polygons must not end up in a line mesh even
    // when they come from the same object.
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_LINE), lines->mPrimitiveTypes);

    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ(0u, quad->mMaterialIndex);
    EXPECT_EQ(1u, lines->mMaterialIndex);
}

TEST(AC3DImporter, MaterialProperties) {
    Import imp(kBox);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMaterial* red = imp.scene->mMaterials[0];
    const vxMaterial* blue = imp.scene->mMaterials[1];

    EXPECT_EQ("red", MaterialString(red, VX_MATKEY_NAME));
    VorlixTest::ExpectColor(MaterialColor(red, VX_MATKEY_COLOR_DIFFUSE), 1.f, 0.f, 0.f, 1.f);
    VorlixTest::ExpectColor(MaterialColor(red, VX_MATKEY_COLOR_AMBIENT), 0.2f, 0.2f, 0.2f, 1.f);
    VorlixTest::ExpectColor(MaterialColor(red, VX_MATKEY_COLOR_EMISSIVE), 0.1f, 0.f, 0.f, 1.f);
    VorlixTest::ExpectColor(MaterialColor(red, VX_MATKEY_COLOR_SPECULAR), 0.5f, 0.5f, 0.5f, 1.f);
    // A shininess above zero is stored and selects Phong. For blue, with shi 0, the property is
    // left out altogether and the model is Gouraud.
    EXPECT_FLOAT_EQ(10.f, MaterialFloat(red, VX_MATKEY_SHININESS));
    EXPECT_EQ(static_cast<int>(vxShadingMode_Phong), MaterialInt(red, VX_MATKEY_SHADING_MODEL));
    // Opacity is one minus the trans value: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(0.75f, MaterialFloat(red, VX_MATKEY_OPACITY));

    EXPECT_EQ("blue", MaterialString(blue, VX_MATKEY_NAME));
    EXPECT_FALSE(HasProperty(blue, VX_MATKEY_SHININESS));
    EXPECT_EQ(static_cast<int>(vxShadingMode_Gouraud), MaterialInt(blue, VX_MATKEY_SHADING_MODEL));
    EXPECT_FLOAT_EQ(1.f, MaterialFloat(blue, VX_MATKEY_OPACITY));

    // The object's texture goes into every material made for it.
    for (const vxMaterial* m : {red, blue}) {
        EXPECT_EQ("wood.png", MaterialString(m, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        vxUVTransform transform;
        // The size is counted in floats, not bytes, because the transform is fetched as a plain
        // float array.
        unsigned int size = sizeof(transform) / sizeof(float);
        ASSERT_EQ(vxReturn_SUCCESS,
                  vxGetMaterialFloatArray(m, VX_MATKEY_UVTRANSFORM(vxTextureType_Diffuse, 0),
                                          reinterpret_cast<float*>(&transform), &size));
        EXPECT_FLOAT_EQ(2.f, transform.mScaling.x);
        EXPECT_FLOAT_EQ(2.f, transform.mScaling.y);
        EXPECT_FLOAT_EQ(0.f, transform.mTranslation.x);
    }
}

// A UV transform is written just where it would change something: the object has a texture and its
// scale or offset differs from 1 1 and 0 0. The other cases must leave the property out, not store
// an identity.
TEST(AC3DImporter, TextureTransformOnlyWhenNotNeutral) {
    struct Case {
        // Lines placed into the quad object's section before it is read.
        const char* lines;
        bool transform;
    };
    const Case cases[] = {
        {"texture \"t.png\"\n", false},
        {"texture \"t.png\"\ntexrep 1 1\ntexoff 0 0\n", false},
        {"texture \"t.png\"\ntexrep 0 2\n", false},   // a zero makes both 1
        {"texture \"t.png\"\ntexoff 0.5 0\n", true},
        {"texture \"t.png\"\ntexrep 1 3\n", true},
        {"texrep 2 2\n", false},                      // no texture, no transform
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Import imp(std::string(Header()) + Quad(c.lines));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMaterial* m = imp.scene->mMaterials[0];
        EXPECT_EQ(c.transform, HasProperty(m, VX_MATKEY_UVTRANSFORM(vxTextureType_Diffuse, 0)));
        // The expectation is taken from the input itself. Neither texrep nor texoff contains the
        // word texture, so the search finds real texture lines only.
        const bool textured = std::strstr(c.lines, "texture") != nullptr;
        EXPECT_EQ(textured, HasProperty(m, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
        // Texture coordinates depend on the texture too: without one the mesh has none.
        EXPECT_EQ(textured, imp.mesh(0)->mTextureCoords[0] != nullptr);
    }
}

TEST(AC3DImporter, MaterialLineVariants) {
    ScopedTestLogger log;
    // The first material lacks a name, the second breaks off where emis is due. Each is used by a
    // quad of its own, because a material without surfaces does not reach the scene and could not
    // be checked.
    const std::string text = std::string("AC3Db\n") +
                             "MATERIAL rgb 0.1 0.2 0.3 amb 0 0 0 emis 0 0 0 spec 0 0 0 shi 0 trans 0\n"
                             "MATERIAL \"half\" rgb 0.5 0.5 0.5 amb 0.4 0.4 0.4 spex 1 1 1\n" +
                             Quad("", "mat 0\n") + Quad("", "mat 1\n");
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    const vxMaterial* nameless = imp.scene->mMaterials[0];
    // A missing name stays missing; no made-up one is stored.
    EXPECT_FALSE(HasProperty(nameless, VX_MATKEY_NAME));
    VorlixTest::ExpectColor(MaterialColor(nameless, VX_MATKEY_COLOR_DIFFUSE), 0.1f, 0.2f, 0.3f, 1.f);

    // What came before the broken keyword stays, the rest keeps its defaults.
    const vxMaterial* half = imp.scene->mMaterials[1];
    EXPECT_EQ("half", MaterialString(half, VX_MATKEY_NAME));
    VorlixTest::ExpectColor(MaterialColor(half, VX_MATKEY_COLOR_AMBIENT), 0.4f, 0.4f, 0.4f, 1.f);
    VorlixTest::ExpectColor(MaterialColor(half, VX_MATKEY_COLOR_EMISSIVE), 0.f, 0.f, 0.f, 1.f);
    // The misspelt words are those of the message itself, and the comparison is literal, so
    // message and test have to change together.
    EXPECT_TRUE(log.record().contains("AC3D: Unexpexted token. emis was expected."));
}

TEST(AC3DImporter, NoMaterialGivesDefault) {
    ScopedTestLogger log;
    Import imp("AC3Db\n" + Quad());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("AC3D: No material has been found"));
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    VorlixTest::ExpectColor(MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE), 0.6f, 0.6f, 0.6f, 1.f);
    VorlixTest::ExpectColor(MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_SPECULAR), 1.f, 1.f, 1.f, 1.f);
}

// The low digit of the SURF flag picks the kind: 0 a polygon, 1 a closed line, 2 an open line. The
// surfaces name materials in the order 2, 0, 2, 0 and skip 1, which shows that meshes are ordered
// by material index, not by first use.
TEST(AC3DImporter, SurfacesOfTwoMaterialsAndLineKinds) {
    const std::string text = std::string("AC3Db\n") +
                             "MATERIAL \"a\" rgb 1 0 0 amb 0 0 0 emis 0 0 0 spec 0 0 0 shi 0 trans 0\n"
                             "MATERIAL \"b\" rgb 0 1 0 amb 0 0 0 emis 0 0 0 spec 0 0 0 shi 0 trans 0\n"
                             "MATERIAL \"c\" rgb 0 0 1 amb 0 0 0 emis 0 0 0 spec 0 0 0 shi 0 trans 0\n"
                             "OBJECT poly\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 4\n"
                             "SURF 0x2\nmat 2\nrefs 3\n0 0 0\n1 0 0\n2 0 0\n"
                             "SURF 0x0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\n"
                             "SURF 0x1\nmat 2\nrefs 1\n1 0 0\n"
                             "SURF 0x2\nmat 0\nrefs 1\n2 0 0\n"
                             "kids 0\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);

    // Material 0 first: the triangle (the one-reference open line adds nothing).
    const vxMesh* first = imp.mesh(0);
    ASSERT_EQ(1u, first->mNumFaces);
    EXPECT_EQ(3u, first->mNumVertices);
    // Materials are compared by name, because leaving out the unused "b" shifts the indices: "c"
    // is number 2 in the file but cannot be in a scene that holds two.
    EXPECT_EQ("a", MaterialName(imp.scene->mMaterials[first->mMaterialIndex]));

    // Material 2: an open line of three (two segments) and a closed line of
    // one reference (a segment from the vertex to itself).
    const vxMesh* second = imp.mesh(1);
    // Two segments of the open line, 0-1 and 1-2, and one of the closed line, 1-1, give three
    // faces and six vertices. Positions 2 and 3 hold the second segment, 4 and 5 the one that
    // starts and ends at vertex 1.
    ASSERT_EQ(3u, second->mNumFaces);
    ASSERT_EQ(6u, second->mNumVertices);
    ExpectVector(second->mVertices[2], 1.f, 0.f, 0.f);
    ExpectVector(second->mVertices[3], 0.f, 1.f, 0.f);
    ExpectVector(second->mVertices[4], 1.f, 0.f, 0.f);
    ExpectVector(second->mVertices[5], 1.f, 0.f, 0.f);
    EXPECT_EQ("c", MaterialName(imp.scene->mMaterials[second->mMaterialIndex]));
    EXPECT_EQ(2u, imp.scene->mNumMaterials);
}

TEST(AC3DImporter, BackFaceCulledSurfacesApartFromTwoSidedOnes) {
    // Flag 0x20 marks a surface drawn from both sides; 0x10 is smooth shading.
    const std::string text = std::string("AC3Db\n") +
                             "MATERIAL \"a\" rgb 1 0 0 amb 0 0 0 emis 0 0 0 spec 0 0 0 shi 0 trans 0\n"
                             "MATERIAL \"b\" rgb 0 1 0 amb 0 0 0 emis 0 0 0 spec 0 0 0 shi 0 trans 0\n"
                             "OBJECT poly\nnumvert 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\nnumsurf 4\n"
                             "SURF 0x30\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\n"
                             "SURF 0x10\nmat 0\nrefs 3\n0 0 0\n2 0 0\n3 0 0\n"
                             "SURF 0x10\nmat 1\nrefs 3\n1 0 0\n2 0 0\n3 0 0\n"
                             "SURF 0x20\nmat 0\nrefs 3\n3 0 0\n2 0 0\n1 0 0\n"
                             "kids 0\n";
    // One row for each value of the setting that keeps two-sided surfaces in meshes of their own;
    // the three lists run in parallel, one entry per mesh.
    struct Case {
        int setting;  // -1: the default
        std::vector<unsigned int> faces;  // per mesh, in mesh order
        std::vector<std::string> materials;
        std::vector<bool> twoSided;
    };
    // Material "a" has one culled surface (0x10) and two two-sided ones (0x30, 0x20), "b" a single
    // culled one. Split, that is 1, 2 and 1 faces, the culled mesh ahead of the two-sided one
    // although the file starts with a two-sided surface. With the setting at 0 the three surfaces
    // of "a" share a mesh and no material is marked.
    const Case cases[] = {
        {-1, {1, 2, 1}, {"a", "a", "b"}, {false, true, false}},
        {1, {1, 2, 1}, {"a", "a", "b"}, {false, true, false}},
        {0, {3, 1}, {"a", "b"}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // The setting goes in as the fourth argument. The -1 before it leaves the subdivision
        // option alone.
        Import imp(text, -1, vxProcess_ValidateDataStructure, c.setting);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(c.faces.size(), imp.scene->mNumMeshes);
        ASSERT_EQ(c.faces.size(), imp.root()->mNumMeshes);
        for (unsigned int m = 0; m < c.faces.size(); ++m) {
            SCOPED_TRACE(m);
            const vxMesh* mesh = imp.mesh(m);
            EXPECT_EQ(c.faces[m], mesh->mNumFaces);
            const vxMaterial* material = imp.scene->mMaterials[mesh->mMaterialIndex];
            EXPECT_EQ(c.materials[m], MaterialName(material));
            // For culled surfaces the property must be absent, not present with the value 0.
            EXPECT_EQ(c.twoSided[m], HasProperty(material, VX_MATKEY_TWOSIDED));
            if (c.twoSided[m]) {
                EXPECT_EQ(1, MaterialInt(material, VX_MATKEY_TWOSIDED));
            }
        }
    }
    // The two-sided faces in file order: the first is (0, 1, 2).
    Import split(text);
    ASSERT_NE(nullptr, split.scene) << split.error;
    // Position 1 is the second corner of face (0, 1, 2). Position 3 starts the next face, (3, 2,
    // 1), hence vertex 3 at (0, 1, 0). In the opposite order position 1 would be vertex 2, at (1,
    // 1, 0).
    ExpectVector(split.mesh(1)->mVertices[1], 1.f, 0.f, 0.f);
    ExpectVector(split.mesh(1)->mVertices[3], 0.f, 1.f, 0.f);
}

// Where a location ends up depends on the object: a group keeps it in its node, a poly with
// surfaces in its vertices, a poly that has only vertices in its node again.
TEST(AC3DImporter, LocationRotationAndPointLists) {
    const std::string text =
        std::string(Header()) +
        "OBJECT group\nloc 1 2 3\nrot 0 -1 0 1 0 0 0 0 1\nkids 3\n" +
        Quad("loc 5 0 0\n") +
        "OBJECT poly\nloc 0 7 0\nnumvert 2\n1 1 1\n2 2 2\nkids 0\n"
        "OBJECT poly\nloc 0 0 9\nnumsurf 1\nSURF 0\nmat 0\nrefs 1\n0 0 0\nkids 0\n";
    ScopedTestLogger log;
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    // A single object at the top level becomes the root itself, with no world node put above it.
    const vxNode* group = imp.root();
    EXPECT_STREQ("ACGroup_0", group->mName.data);
    EXPECT_FLOAT_EQ(1.f, group->mTransformation.a4);
    EXPECT_FLOAT_EQ(3.f, group->mTransformation.c4);
    // The nine rot numbers fill the matrix row by row: the second, -1, lands in a2 and the fourth,
    // 1, in b1. The location takes the last column.
    EXPECT_FLOAT_EQ(-1.f, group->mTransformation.a2);
    EXPECT_FLOAT_EQ(1.f, group->mTransformation.b1);
    EXPECT_FLOAT_EQ(0.f, group->mTransformation.a1);
    ASSERT_EQ(3u, group->mNumChildren);

    // A poly with surfaces: the location in its vertices.
    const vxNode* quad = group->mChildren[0];
    EXPECT_STREQ("ACPoly_0", quad->mName.data);
    EXPECT_FLOAT_EQ(0.f, quad->mTransformation.a4);
    // Only the poly's own location is added, 1 + 5 = 6. The group's 1 stays in the group's node,
    // otherwise it would be applied twice.
    ExpectVector(imp.mesh(quad->mMeshes[0])->mVertices[1], 6.f, 0.f, 0.f);

    // Vertices without surfaces: a point list, the location in the node.
    const vxNode* points = group->mChildren[1];
    EXPECT_STREQ("ACPoly_1", points->mName.data);
    EXPECT_FLOAT_EQ(7.f, points->mTransformation.b4);
    ASSERT_EQ(1u, points->mNumMeshes);
    const vxMesh* cloud = imp.mesh(points->mMeshes[0]);
    ASSERT_EQ(2u, cloud->mNumVertices);
    // A point list has one face per vertex, each with a single index.
    ASSERT_EQ(2u, cloud->mNumFaces);
    EXPECT_EQ(1u, cloud->mFaces[1].mNumIndices);
    EXPECT_EQ(1u, cloud->mFaces[1].mIndices[0]);
    // Still the file's (2, 2, 2): the 7 of the loc line is in the node, so it must not be in the
    // vertices as well.
    ExpectVector(cloud->mVertices[1], 2.f, 2.f, 2.f);
    EXPECT_TRUE(log.record().contains("AC3D: No surfaces defined in object definition, a point list is returned"));

    // Surfaces but no vertices: a node without meshes.
    EXPECT_EQ(0u, group->mChildren[2]->mNumMeshes);
    // Having surfaces is enough to keep the location out of the node, even when there are no
    // vertices to move.
    EXPECT_FLOAT_EQ(0.f, group->mChildren[2]->mTransformation.c4);
}

// A lone top-level object is the root, while several are put below a made-up ACWorld_0. A root
// name starting with "Node" is replaced, but lower-case "node" is kept. The table also covers
// kinds in capitals, "Groups" taken as a group, an unknown kind numbered like a poly, and an empty
// name treated as none.
TEST(AC3DImporter, NamesAndKinds) {
    struct Case {
        std::string objects;
        const char* root;
        std::vector<std::string> children;
    };
    const Case cases[] = {
        {Quad("name \"Node_17\"\n"), "<AC3DWorld>", {}},
        {Quad("name \"node\"\n"), "node", {}},
        {Quad() + Quad(), "ACWorld_0", {"ACPoly_0", "ACPoly_1"}},
        {"OBJECT WORLD\nkids 1\n" + Quad(), "ACWorld_0", {"ACPoly_0"}},
        {"OBJECT Groups\nkids 2\n" + Quad() + "OBJECT foo\nname \"\"\nkids 0\n", "ACGroup_0",
         {"ACPoly_0", "ACPoly_1"}},
        {"OBJECT world\nname \"top\"\nkids 1\nOBJECT world\nkids 1\n" + Quad(), "top", {"ACWorld_0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        Import imp(std::string(Header()) + c.objects);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_STREQ(c.root, imp.root()->mName.data);
        // The lists are compared whole, so number, order and numbering of the children all count.
        EXPECT_EQ(c.children, ChildNames(imp.root()));
    }

    // A name of 1500 characters is dropped, not cut short, and no made-up name takes its place.
    const std::string longName(1500, 'x');
    Import imp(std::string(Header()) + "OBJECT world\nname \"" + longName + "\"\nkids 1\n" + Quad());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(0u, imp.root()->mName.length);
}

TEST(AC3DImporter, Lights) {
    ScopedTestLogger log;
    const std::string text = std::string(Header()) +
                             "OBJECT world\nkids 4\n"
                             "OBJECT light\nloc 1 2 3\nname \"sun\"\nkids 0\n"
                             "OBJECT light\nkids 0\n"
                             "OBJECT light\nname \"\"\nkids 0\n" +
                             Quad();
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("AC3D: Light source encountered"));
    ASSERT_EQ(3u, imp.scene->mNumLights);

    const vxLight* sun = imp.scene->mLights[0];
    EXPECT_STREQ("sun", sun->mName.data);
    EXPECT_EQ(vxLightSource_POINT, sun->mType);
    EXPECT_FLOAT_EQ(1.f, sun->mColorDiffuse.r);
    EXPECT_FLOAT_EQ(1.f, sun->mColorSpecular.g);
    EXPECT_FLOAT_EQ(0.f, sun->mColorAmbient.b);
    EXPECT_FLOAT_EQ(1.f, sun->mAttenuationConstant);
    EXPECT_FLOAT_EQ(1.f, sun->mAttenuationLinear);
    EXPECT_FLOAT_EQ(0.f, sun->mAttenuationQuadratic);
    // The outer cone is a full circle, two pi in radians, as suits a point light.
    EXPECT_FLOAT_EQ(6.2831855f, sun->mAngleOuterCone);
    EXPECT_STREQ("ACLight_1", imp.scene->mLights[1]->mName.data);
    // An empty name line: node and light take the made-up name together.
    EXPECT_STREQ("ACLight_0", imp.scene->mLights[2]->mName.data);

    const vxNode* world = imp.root();
    ASSERT_EQ(4u, world->mNumChildren);
    EXPECT_STREQ("sun", world->mChildren[0]->mName.data);
    // The light's location is found in the node that bears its name.
    EXPECT_FLOAT_EQ(2.f, world->mChildren[0]->mTransformation.b4);
    EXPECT_STREQ("ACLight_1", world->mChildren[1]->mName.data);
    EXPECT_STREQ("ACLight_0", world->mChildren[2]->mName.data);
}

// Two lights of one name, and a light named like a surface: each light and its
// node get a name no other node has, so that the scene passes the validator.
TEST(AC3DImporter, LightsWhoseNameAnotherNodeHasAreNumbered) {
    ScopedTestLogger log;
    const std::string text = std::string(Header()) +
                             "OBJECT world\nkids 4\n"
                             "OBJECT light\nname \"sun\"\nkids 0\n"
                             "OBJECT light\nname \"sun\"\nkids 0\n"
                             "OBJECT light\nname \"quad\"\nkids 0\n" +
                             Quad("name \"quad\"\n");
    // The 0 asks for no post-processing steps. The validator is called directly instead, so that
    // its message shows up if the scene is refused.
    Import imp(text, -1, 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    ASSERT_EQ(3u, imp.scene->mNumLights);
    // The first "sun" clashes with the second and becomes sun_1, after which the second is unique
    // and keeps its name. The light "quad" gives way to the surface object, whose node stays as
    // the file named it.
    EXPECT_STREQ("sun_1", imp.scene->mLights[0]->mName.data);
    EXPECT_STREQ("sun", imp.scene->mLights[1]->mName.data);
    EXPECT_STREQ("quad_1", imp.scene->mLights[2]->mName.data);
    const vxNode* world = imp.root();
    // Renaming the light alone would cut it off from its node, since the two belong together by
    // name; so the nodes are checked as well.
    ASSERT_EQ(4u, world->mNumChildren);
    EXPECT_STREQ("sun_1", world->mChildren[0]->mName.data);
    EXPECT_STREQ("quad_1", world->mChildren[2]->mName.data);
    EXPECT_STREQ("quad", world->mChildren[3]->mName.data);
    // Two counts the renamed lights, sun_1 and quad_1, and there is one message for the whole
    // file.
    EXPECT_EQ(1u, log.record().count("AC3D: Lights whose name another node has are numbered: 2"));
}

// This form has no SURF lines, and mat follows the references instead of preceding them. A surface
// therefore begins at refs, and its material is known only after its corners have been read.
TEST(AC3DImporter, Quick3DSurfacesWithoutSurfLines) {
    ScopedTestLogger log;
    const std::string text = std::string("AC3Db\n") +
                             "MATERIAL \"a\" rgb 1 0 0 amb 0 0 0 emis 0 0 0 spec 0 0 0 shi 0 trans 0\n"
                             "MATERIAL \"b\" rgb 0 1 0 amb 0 0 0 emis 0 0 0 spec 0 0 0 shi 0 trans 0\n"
                             "OBJECT poly\nnumvert 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\nnumsurf 2\n"
                             "refs 3\n0 0 0\n1 0 0\n2 0 0\nmat 1\n"
                             "refs 3\n0 0 0\n2 0 0\n3 0 0\nmat 0\n"
                             "kids 0\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Two surfaces lack the line, yet each message appears once: after the first, the reader stays
    // in the workaround.
    EXPECT_EQ(1u, log.record().count("AC3D: SURF token was expected"));
    EXPECT_EQ(1u, log.record().count("Continuing with Quick3D Workaround enabled"));
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_EQ("a", MaterialName(imp.scene->mMaterials[imp.mesh(0)->mMaterialIndex]));
    // Mesh 0 is the second surface, the one with mat 0. Its last reference is vertex 3, at (0, 1,
    // 0).
    ExpectVector(imp.mesh(0)->mVertices[2], 0.f, 1.f, 0.f);
    EXPECT_EQ("b", MaterialName(imp.scene->mMaterials[imp.mesh(1)->mMaterialIndex]));
    ASSERT_EQ(1u, imp.mesh(1)->mNumFaces);
    EXPECT_EQ(3u, imp.mesh(1)->mFaces[0].mNumIndices);
}

// A further refs block adds to the surface and does not start another: 2 + 2 references make one
// face of four corners.
TEST(AC3DImporter, SeveralRefsLinesInOneSurface) {
    Import imp(std::string(Header()) +
               "OBJECT poly\nnumvert 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\nnumsurf 1\nSURF 0x10\nmat 0\n"
               "refs 2\n0 0 0\n1 0 0\nrefs 2\n2 0 0\n3 0 0\nkids 0\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.mesh(0)->mNumFaces);
    EXPECT_EQ(4u, imp.mesh(0)->mFaces[0].mNumIndices);
    ExpectVector(imp.mesh(0)->mVertices[3], 0.f, 1.f, 0.f);
}

// Each surface has a fault of its own: material 7 and vertex 9, which do not exist, then type flag
// 0x5, then an empty reference list. Bad indices become 0 and the unknown type a polygon, so the
// import goes on with what is usable.
TEST(AC3DImporter, RepairsBadReferences) {
    ScopedTestLogger log;
    Import imp(std::string(Header()) +
               "OBJECT poly\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 3\n"
               "SURF 0x10\nmat 7\nrefs 3\n0 0 0\n9 0 0\n2 0 0\n"
               "SURF 0x5\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\n"
               "SURF 0x10\nmat 0\nrefs 0\n"
               "kids 0\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("AC3D: material index is out of range"));
    EXPECT_TRUE(log.record().contains("AC3D: Invalid vertex reference"));
    EXPECT_TRUE(log.record().contains("AC3D: The type flag of a surface is unknown"));
    EXPECT_TRUE(log.record().contains("AC3D: surface her zero vertex references"));
    // Both usable surfaces are polygons of material 0; the empty one adds nothing.
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    ASSERT_EQ(2u, imp.mesh(0)->mNumFaces);
    // The reference to vertex 9 was replaced by vertex 0, so the second corner sits at the origin.
    ExpectVector(imp.mesh(0)->mVertices[1], 0.f, 0.f, 0.f);
}

TEST(AC3DImporter, SectionEndsAndBlankLines) {
    ScopedTestLogger log;
    // A blank line inside a section ends it without children; the top level
    // goes on after it. A kids count larger than the sections gives what is there.
    const std::string text = std::string(Header()) + "OBJECT group\nname \"g\"\n \nkids 1\n" + Quad() +
                             "OBJECT group\nname \"h\"\nkids 2\n" + Quad();
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("AC3D: Unexpected EOF: 'kids' line was expected"));
    const vxNode* root = imp.root();
    // The blank line ends "g" before its kids line, so the quad after it joins the top level.
    // Three top-level objects then need a common root.
    EXPECT_EQ(std::vector<std::string>({"g", "ACPoly_0", "h"}), ChildNames(root));
    EXPECT_EQ(0u, root->mChildren[0]->mNumChildren);
    // "h" announces two children, but the text ends after one.
    ASSERT_EQ(1u, root->mChildren[2]->mNumChildren);

    // At the top level a blank line ends the reading.
    Import cut(std::string(Header()) + Quad() + "unknown line\n\t\n" + Quad());
    ASSERT_NE(nullptr, cut.scene) << cut.error;
    // One mesh is from the quad ahead of the tab line; the one after it is not read.
    EXPECT_EQ(1u, cut.scene->mNumMeshes);
}

TEST(AC3DImporter, VertexListStopsAtKeywordLine) {
    ScopedTestLogger log;
    // Five vertices are announced and three follow. A line beginning with a sign, "+0 1 0", still
    // counts as a vertex, while numsurf ends the list. That line must not be swallowed, or the
    // surface after it would be lost.
    Import imp(std::string(Header()) +
               "OBJECT poly\nnumvert 5\n0 0 0\n1 0 0\n+0 1 0\nnumsurf 1\nSURF 0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\n"
               "kids 0\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("AC3D: Unexpected token: not all vertices have been parsed yet"));
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_EQ(3u, imp.mesh(0)->mNumVertices);
}

TEST(AC3DImporter, Subdivision) {
    {
        ScopedTestLogger log;
        Import imp(std::string(Header()) + Quad("name \"smooth\"\nsubdiv 1\n"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("AC3D: Evaluating subdivision surface: smooth"));
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        // Every level splits a quad into four, so level n gives 4^n faces: 4 here, 1024 at level
        // 5.
        EXPECT_EQ(4u, imp.mesh(0)->mNumFaces);
        EXPECT_EQ(0u, imp.mesh(0)->mMaterialIndex);
    }
    {
        ScopedTestLogger log;
        // The second argument, 0, switches subdivision off, so the quad stays a single face in
        // spite of subdiv 2.
        Import imp(std::string(Header()) + Quad("name \"smooth\"\nsubdiv 2\n"), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains(
            "AC3D: Letting the subdivision surface untouched due to my configuration: smooth"));
        EXPECT_EQ(1u, imp.mesh(0)->mNumFaces);
    }
    {
        // Five levels are as good as four.
        ScopedTestLogger log;
        Import imp(std::string(Header()) + Quad("subdiv 5\n"));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(1024u, imp.mesh(0)->mNumFaces);
        EXPECT_FALSE(log.record().contains("Subdivision surfaces are refined at level"));
    }
    {
        // A level far beyond what a mesh can hold is lowered to what it can, then to what fits.
        ScopedTestLogger log;
        // 4000000000 fits an unsigned 32-bit number but not a signed one. It is first cut to 14,
        // where one quad has 4^14 faces or 2^30 corners, and then to 5 by the limit of 1 MB. Both
        // steps are logged.
        const VorlixTest::MemoryImport<AC3DImporter> imp(std::string(Header()) + Quad("subdiv 4000000000\n"), "ac",
                                                         vxProcess_ValidateDataStructure,
                                                         {{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 1}});
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("AC3D: Subdivision levels up to 4000000000 are more than a mesh can hold"));
        EXPECT_TRUE(log.record().contains("AC3D: Subdivision surfaces are refined at level 5 instead of 14 to fit the "
                                          "import's memory allowance of 1 MB"));
        EXPECT_EQ(1024u, imp.mesh(0)->mNumFaces);
    }
    {
        // Lines pass through unchanged.
        Import imp(std::string(Header()) +
                   "OBJECT poly\nsubdiv 2\nnumvert 2\n0 0 0\n1 0 0\nnumsurf 1\nSURF 0x2\nmat 0\nrefs 2\n0 0 0\n1 0 0\n"
                   "kids 0\n");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(1u, imp.mesh(0)->mNumFaces);
        EXPECT_EQ(2u, imp.mesh(0)->mFaces[0].mNumIndices);
    }
}

// Subdivision is charged to the budget of generated geometry: at one corner per
// byte a file may make its size plus 2048 corners, and a unit quad refined four
// times makes 1024. Four such objects are refined a level less, with one warning.
TEST(AC3DImporter, SubdivisionIsBoundedByTheFileSize) {
    struct Case {
        unsigned int objects;
        // Faces expected of each object: 256 is 4^4, the level asked for, and 64 is 4^3, one level
        // less.
        unsigned int faces;
    } const cases[] = {{1, 256}, {4, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        std::string file = std::string(Header()) + "OBJECT world\nkids " + std::to_string(c.objects) + "\n";
        for (unsigned int i = 0; i < c.objects; ++i) file += Quad("subdiv 4\n");
        // Keeps the arithmetic valid: below 1024 bytes the budget is under 3072 corners, so four
        // quads at level 4, 4096 corners, cannot fit. At level 3 they need 4 * 64 * 4 = 1024.
        ASSERT_LT(file.size(), 1024u);
        ScopedTestLogger log;
        const VorlixTest::MemoryImport<AC3DImporter> imp(file, "ac", 0,
                                                          {{VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, 1}});
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(c.objects, imp.scene->mNumMeshes);
        for (unsigned int i = 0; i < c.objects; ++i) EXPECT_EQ(c.faces, imp.scene->mMeshes[i]->mNumFaces);
        // The single object stays within the budget and must not cause a warning; the four
        // together cause just one.
        EXPECT_EQ(c.faces == 256 ? 0u : 1u, log.record().count("AC3D: Subdivision surfaces are refined at level"));
        if (c.faces != 256) {
            EXPECT_TRUE(log.record().contains("AC3D: Subdivision surfaces are refined at level 3 instead of 4 to fit " +
                                              std::to_string(file.size() + 2048) +
                                              " corners, the limit IMPORT_MAX_GENERATED_CORNERS_PER_BYTE sets"));
        }
    }
}

// One object of 6,000 quads (280 kB) asking for four levels: 1024 corners a quad. Whatever the
// rate, it is refined at the finest level whose result and working state fit the allowance,
// and the import stays within it.
TEST(AC3DImporter, SubdivisionOfManyQuadsIsBoundedWhateverTheRate) {
    std::string many = std::string(Header()) + "OBJECT poly\nsubdiv 4\nnumvert 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n" +
                       "numsurf 6000\n";
    for (unsigned int i = 0; i < 6000; ++i) many += "SURF 0x10\nmat 0\nrefs 4\n0 0 0\n1 1 0\n2 1 1\n3 0 1\n";
    many += "kids 0\n";
    MemoryAccount account;
    // The expected allowance depends on the input size, so the account is told the same number of
    // bytes the importer gets.
    account.AddInput(many.size());
    // The default rate and a very generous one must give the same result, which shows that memory
    // and not the corner budget sets the level here.
    for (int rate : {-1, 1 << 20}) {
        SCOPED_TRACE(rate);
        ScopedTestLogger log;
        // Has to be in place before the import, and is read while the scene is still held, so that
        // the peak covers both result and working state.
        VorlixTest::MemoryMeter meter;
        const VorlixTest::MemoryImport<AC3DImporter> imp(
            many, "ac", 0, VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MAX_GENERATED_CORNERS_PER_BYTE, rate}}));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // Level 2 makes 4^2 = 16 faces of each of the 6000 quads.
        EXPECT_EQ(6000u * 16u, imp.scene->mMeshes[0]->mNumFaces);
        EXPECT_LE(meter.Peak(), account.Limit());
        // Adding half a megabyte before the shift rounds the limit to the nearest megabyte, as the
        // message does: 1.5 MB becomes 2.
        EXPECT_EQ(1u, log.record().count("AC3D: Subdivision surfaces are refined at level 2 instead of 4 to fit the "
                                         "import's memory allowance of " +
                                         std::to_string((account.Limit() + (1u << 19)) >> 20) + " MB"));
    }
}

// A cage of 12 x 12 quads asking for four levels and a quad asking for one: a lower allowance
// lowers the level of every object above the cap, keeping each, with one warning; without a
// limit the levels stay.
TEST(AC3DImporter, SubdivisionFollowsTheAllowance) {
    const int n = 12;
    std::string file = std::string(Header()) + "OBJECT world\nkids 2\nOBJECT poly\nname \"cage\"\nsubdiv 4\n" +
                       "numvert " + std::to_string((n + 1) * (n + 1)) + "\n";
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) file += std::to_string(i) + " 0 " + std::to_string(j) + "\n";
    }
    file += "numsurf " + std::to_string(n * n) + "\n";
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // Vertices are written row by row, n + 1 = 13 to a row. For j = 1, i = 2 the corner is
            // 15, and the quad is 15, 28, 29, 16: one row on, one step along, and back.
            const int a = j * (n + 1) + i;
            file += "SURF 0x10\nmat 0\nrefs 4\n" + std::to_string(a) + " 0 0\n" + std::to_string(a + n + 1) +
                    " 0 1\n" + std::to_string(a + n + 2) + " 1 1\n" + std::to_string(a + 1) + " 1 0\n";
        }
    }
    file += "kids 0\n" + Quad("subdiv 1\n");
    const struct {
        int limitMB; // -1: not set
        // The level each object should end up with. The quad asks for 1 and keeps it in every row,
        // because a cap lowers only the objects above it.
        unsigned int cage, quad; // levels
    } cases[] = {{-1, 4, 1}, {0, 4, 1}, {16, 3, 1}, {4, 2, 1}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limitMB);
        ScopedTestLogger log;
        VorlixTest::MemoryMeter meter;
        const VorlixTest::MemoryImport<AC3DImporter> imp(file, "ac", vxProcess_ValidateDataStructure,
                                                         VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.limitMB}}));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(2u, imp.scene->mNumMeshes);
        // Shifting by two bits per level multiplies by four: 144 << 8 = 36864 faces at level 4,
        // 144 << 2 = 576 at level 1.
        EXPECT_EQ(unsigned(n * n) << (2 * c.cage), imp.scene->mMeshes[0]->mNumFaces);
        EXPECT_EQ(1u << (2 * c.quad), imp.scene->mMeshes[1]->mNumFaces);
        // Neither -1 nor 0 sets a number of megabytes to hold the peak against.
        if (c.limitMB > 0) {
            EXPECT_LE(meter.Peak(), uint64_t(c.limitMB) << 20);
        }
        const std::string lowered = "AC3D: Subdivision surfaces are refined at level " + std::to_string(c.cage) +
                                    " instead of 4 to fit the import's memory allowance of " +
                                    std::to_string(c.limitMB) + " MB (IMPORT_MEMORY_LIMIT_MB = " +
                                    std::to_string(c.limitMB) + "); raise it with the importer property "
                                    "IMPORT_MEMORY_LIMIT_MB (0: no limit)";
        EXPECT_EQ(c.cage == 4 ? 0u : 1u, log.record().count("AC3D: Subdivision surfaces are refined at level"));
        if (c.cage != 4) {
            EXPECT_TRUE(log.record().contains(lowered));
        }
    }
}

// The depth is far beyond normal files, so that reading, checking or freeing the tree with a large
// stack frame per level would show up as a crash.
TEST(AC3DImporter, DeepNesting) {
    const unsigned int depth = 20000;
    std::string text = Header();
    for (unsigned int i = 0; i < depth; ++i) text += "OBJECT group\nkids 1\n";
    text += Quad();
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    unsigned int levels = 0;
    // The walk stops at the quad, the one node without children, and so counts each group once. It
    // is a loop, which keeps the test's own stack use flat.
    for (const vxNode* n = imp.root(); n->mNumChildren; n = n->mChildren[0]) ++levels;
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(1u, imp.scene->mNumMeshes);
}

} // namespace

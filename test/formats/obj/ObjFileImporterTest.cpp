// The OBJ reader: recognition, the scene it builds and its error texts.
#include "formats/obj/ObjTestUtil.h"

#include <vorlix/config.h>

#include "core/DefaultIOSystem.h"
#include "support/BinaryWriter.h"
#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/ImportHelpers.h"
#include "support/LargePolygons.h"
#include "support/Robustness.h"
#include "support/MemoryAllowance.h"
#include "support/SceneObjectBytes.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Runs ObjFileImporter over OBJ texts, most of them held in memory, and checks the scene it
// builds, its warnings and its error texts. The usual path is a text made of kTriangle plus a few
// lines, an import into a result with a scene and an error, an assertion on the scene, and then
// comparisons through the small helpers below. Material libraries go in as side files with a name
// and a content. Tests on warnings or on memory set up their logger and meter before the import
// they watch, so that order has to stay.
VORLIX_TEST_FAILING_OPERATOR_NEW

using namespace Vorlix;
using ObjTest::Import;
using ObjTest::ImportResult;
using ObjTest::MaterialFloat;
using ObjTest::MaterialInt;
using ObjTest::MaterialName;
using ObjTest::MaterialTexture;
using ObjTest::Padded;

namespace {

// Three positions, numbered 1 to 3 in face lines, which makes 4 the first index out of range. Its
// 24 bytes are already past the smallest file size the reader takes, so a short face line can
// follow without padding.
const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

std::vector<unsigned int> Indices(const vxFace& face) {
    return std::vector<unsigned int>(face.mIndices, face.mIndices + face.mNumIndices);
}

// Goes by the stored length and not by a closing NUL, so that bytes kept behind a NUL, or a CR at
// the end, show up in the comparison.
std::string Name(const vxNode* node) {
    return std::string(node->mName.data, node->mName.length);
}

vxColor4D Color(const vxMaterial* material, const char* key) {
    // Starts at -1, which none of the expected colours uses, so a channel the lookup has not
    // written cannot pass for black.
    vxColor4D c(-1, -1, -1, -1);
    vxGetMaterialColor(material, key, 0, 0, &c);
    return c;
}

// Imports a file of the test data folder through the default file system.
ImportResult ImportDataFile(const std::string& relative) {
    DefaultIOSystem io;
    Importer importer;
    ObjFileImporter reader;
    ImportResult result;
    // ReadFile hands out a plain pointer, which result.scene takes over; the error text has to be
    // asked of the same reader after the call.
    result.scene.reset(reader.ReadFile(&importer, VorlixTest::DataFile(relative), &io));
    result.error = reader.GetErrorString();
    return result;
}

} // namespace

TEST(ObjFileImporter, Description) {
    ObjFileImporter reader;
    const vxImporterDesc* d = reader.GetInfo();
    EXPECT_STREQ("Wavefront Object Importer", d->mName);
    EXPECT_STREQ("surfaces not supported", d->mComments);
    EXPECT_EQ(1u, d->mFlags);
    // One sum covers the four version fields: they are unsigned, so small values cannot cancel
    // each other out.
    EXPECT_EQ(0u, d->mMinMajor + d->mMinMinor + d->mMaxMajor + d->mMaxMinor);
    EXPECT_STREQ("obj", d->mFileExtensions);
}

TEST(ObjFileImporter, CanRead) {
    ObjTest::MapIOSystem io;
    io.files["a.txt"] = "# exported\nmtllib a.mtl\n";
    io.files["b.txt"] = "# exported\nV 1 2 3\n";
    io.files["c.txt"] = "just a readme\n";
    // The 300 hash signs and the line break put the v line at offset 301, beyond the part that is
    // searched.
    io.files["d.txt"] = std::string(300, '#') + "\nv 1 2 3\n";
    ObjFileImporter reader;
    // With false as the last argument the name decides, and none of these names exists in io. The
    // extension may be in either letter case, but it must match as a whole and follow a dot. With
    // true the content decides, by keywords such as mtllib or v, the latter also in upper case.
    EXPECT_TRUE(reader.CanRead("x.obj", &io, false));
    EXPECT_TRUE(reader.CanRead("dir/X.OBJ", &io, false));
    EXPECT_FALSE(reader.CanRead("x.objx", &io, false));
    EXPECT_FALSE(reader.CanRead("obj", &io, false));
    EXPECT_TRUE(reader.CanRead("a.txt", &io, true));
    EXPECT_TRUE(reader.CanRead("b.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("c.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("d.txt", &io, true)); // only the first 200 bytes count
    EXPECT_FALSE(reader.CanRead("missing.txt", &io, true));
}

TEST(ObjFileImporter, FileSizeAndOpenErrors) {
    ImportResult r = Import("v 1 2 3\n# 12345"); // 15 bytes
    EXPECT_EQ(nullptr, r.scene);
    EXPECT_EQ("OBJ-file is too small.", r.error);

    r = Import("");
    EXPECT_EQ(nullptr, r.scene);
    EXPECT_EQ("OBJ-file is too small.", r.error);

    // One byte more than the first text, and that is enough. The p line is there so that the scene
    // has a mesh to check.
    r = Import("v 0 0 0\np 1\n#123"); // 16 bytes
    ASSERT_NE(nullptr, r.scene);
    EXPECT_EQ(1u, r.scene->mNumMeshes);

    DefaultIOSystem io;
    Importer importer;
    ObjFileImporter reader;
    // A file that cannot be opened gives a null scene, and the message repeats the path as it was
    // passed.
    EXPECT_EQ(nullptr, reader.ReadFile(&importer, "/nonexistent/x.obj", &io));
    EXPECT_EQ("Failed to open file /nonexistent/x.obj.", reader.GetErrorString());
}

TEST(ObjFileImporter, RootNodeIsNamedAfterTheFile) {
    for (const char* path : {"models/cube.obj", "models\\win\\cube.obj", "cube.obj"}) {
        SCOPED_TRACE(path);
        ImportResult r = Import(Padded(std::string(kTriangle) + "f 1 2 3\n"), {}, path);
        ASSERT_NE(nullptr, r.scene) << r.error;
        // Both kinds of slash end the folder part, and the extension stays in the name.
        EXPECT_EQ("cube.obj", Name(r.scene->mRootNode));
        EXPECT_EQ(nullptr, r.scene->mRootNode->mParent);
        EXPECT_TRUE(r.scene->mRootNode->mTransformation.IsIdentity());
    }
}

TEST(ObjFileImporter, SingleTriangleScene) {
    ImportResult r = Import(std::string(kTriangle) + "f 1 2 3\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxScene& s = *r.scene;
    EXPECT_EQ(0u, s.mFlags);
    ASSERT_EQ(1u, s.mRootNode->mNumChildren);
    const vxNode* node = s.mRootNode->mChildren[0];
    // With no o or g line the faces go to a node of this name.
    EXPECT_EQ("defaultobject", Name(node));
    EXPECT_EQ(s.mRootNode, node->mParent);
    ASSERT_EQ(1u, node->mNumMeshes);
    EXPECT_EQ(0u, node->mMeshes[0]);

    ASSERT_EQ(1u, s.mNumMeshes);
    const vxMesh& mesh = *s.mMeshes[0];
    EXPECT_EQ(3u, mesh.mNumVertices);
    ASSERT_EQ(1u, mesh.mNumFaces);
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}), Indices(mesh.mFaces[0]));
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_TRIANGLE), mesh.mPrimitiveTypes);
    EXPECT_EQ(0u, mesh.mMaterialIndex);
    EXPECT_EQ(vxVector3D(1, 0, 0), mesh.mVertices[1]);
    EXPECT_EQ(nullptr, mesh.mNormals);
    EXPECT_EQ(nullptr, mesh.mTextureCoords[0]);

    ASSERT_EQ(1u, s.mNumMaterials);
    const vxMaterial* m = s.mMaterials[0];
    // No library is named, so this material is the only one. It stands at index 0, ahead of those
    // a library brings, and has its own colour, shading and factors, so a mesh has something to
    // point at.
    EXPECT_EQ("DefaultMaterial", MaterialName(m));
    const vxColor4D diffuse = Color(m, "$clr.diffuse");
    EXPECT_FLOAT_EQ(0.6f, diffuse.r);
    EXPECT_FLOAT_EQ(0.6f, diffuse.b);
    EXPECT_EQ(2, MaterialInt(m, "$mat.shadingm", 0, 0));
    EXPECT_EQ(0.f, MaterialFloat(m, "$mat.shininess", 0, 0));
    EXPECT_EQ(1.f, MaterialFloat(m, "$mat.opacity", 0, 0));
    EXPECT_EQ(1.f, MaterialFloat(m, "$mat.refracti", 0, 0));
    EXPECT_EQ(0u, vxGetMaterialTextureCount(m, vxTextureType_Diffuse));
}

// The corner count decides the type: one is a point, two a line, three a triangle, and four or
// five a polygon, so quads count as polygons. A mesh with several kinds has their flags joined. p
// makes one face per index and l one per segment, so l 1 2 3 gives two faces of two indices.
TEST(ObjFileImporter, PrimitiveTypesOfFaces) {
    struct Case {
        const char* faces;
        unsigned int types;
        std::vector<unsigned int> indexCounts;
    };
    const std::vector<Case> cases = {
        {"f 1 2 3 4 5", vxPrimitiveType_POLYGON, {5}},
        {"f 1 2 3 4", vxPrimitiveType_POLYGON, {4}},
        {"f 1 2", vxPrimitiveType_LINE, {2}},
        {"f 1", vxPrimitiveType_POINT, {1}},
        {"f 1 2 3\nf 1 2 3 4\nf 2 3", vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON | vxPrimitiveType_LINE,
         {3, 4, 2}},
        {"p 1 2 3", vxPrimitiveType_POINT, {1, 1, 1}},
        {"l 1 2 3", vxPrimitiveType_LINE, {2, 2}},
    };
    // Five positions, because the longest case names index 5.
    const std::string pools = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces);
        ImportResult r = Import(pools + c.faces + "\n");
        ASSERT_NE(nullptr, r.scene) << r.error;
        ASSERT_EQ(1u, r.scene->mNumMeshes);
        const vxMesh& mesh = *r.scene->mMeshes[0];
        EXPECT_EQ(c.types, mesh.mPrimitiveTypes);
        std::vector<unsigned int> counts;
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) counts.push_back(mesh.mFaces[f].mNumIndices);
        EXPECT_EQ(c.indexCounts, counts);
    }
}

TEST(ObjFileImporter, LinesAndPointsGetVerticesOfTheirOwn) {
    ImportResult r = Import("v 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nl 1 2 3\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxMesh& line = *r.scene->mMeshes[0];
    // A line over n positions has n - 1 segments with two vertices each: three positions give 4
    // vertices and four, further down, give 6. Position 2 is stored twice, once as an end and once
    // as a start.
    ASSERT_EQ(4u, line.mNumVertices);
    EXPECT_EQ(1.f, line.mVertices[0].x);
    EXPECT_EQ(2.f, line.mVertices[1].x);
    EXPECT_EQ(2.f, line.mVertices[2].x);
    EXPECT_EQ(3.f, line.mVertices[3].x);
    ASSERT_EQ(2u, line.mNumFaces);
    // The starts of the segments are stored first and the ends after them: segment 0 joins vertex
    // 0 (x = 1) to vertex 2 (x = 2), segment 1 joins vertex 1 (x = 2) to vertex 3 (x = 3).
    EXPECT_EQ((std::vector<unsigned int>{0, 2}), Indices(line.mFaces[0]));
    EXPECT_EQ((std::vector<unsigned int>{1, 3}), Indices(line.mFaces[1]));

    r = Import("v 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nl 1 2 3 4\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxMesh& longer = *r.scene->mMeshes[0];
    ASSERT_EQ(6u, longer.mNumVertices);
    ASSERT_EQ(3u, longer.mNumFaces);
    for (unsigned int f = 0; f < 3; ++f) {
        // Segment f runs from position f+1 to f+2.
        EXPECT_EQ(f + 1.f, longer.mVertices[longer.mFaces[f].mIndices[0]].x) << f;
        EXPECT_EQ(f + 2.f, longer.mVertices[longer.mFaces[f].mIndices[1]].x) << f;
    }

    r = Import("v 1 0 0\nv 2 0 0\nv 3 0 0\np 1 2 3\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxMesh& points = *r.scene->mMeshes[0];
    ASSERT_EQ(3u, points.mNumVertices);
    ASSERT_EQ(3u, points.mNumFaces);
    for (unsigned int f = 0; f < 3; ++f) EXPECT_EQ(std::vector<unsigned int>{f}, Indices(points.mFaces[f]));

    // A line of one position has no segment: no face, no vertex, no mesh.
    r = Import(Padded("v 1 0 0\nl 1\no a\nl 1\np 1\n"));
    ASSERT_NE(nullptr, r.scene) << r.error;
    // Both l 1 lines yield nothing, the one before o a and the one after it, so the single mesh,
    // vertex and face all come from p 1.
    ASSERT_EQ(1u, r.scene->mNumMeshes);
    EXPECT_EQ(1u, r.scene->mMeshes[0]->mNumVertices);
    EXPECT_EQ(1u, r.scene->mMeshes[0]->mNumFaces);
}

TEST(ObjFileImporter, EveryCornerIsAVertex) {
    ImportResult r = Import("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxMesh& mesh = *r.scene->mMeshes[0];
    // Two triangles give six vertices though only four positions exist; positions 1 and 3 are
    // stored once for each face. The indices therefore run on, and vertex 5 is the last corner,
    // position 4.
    EXPECT_EQ(6u, mesh.mNumVertices);
    EXPECT_EQ((std::vector<unsigned int>{3, 4, 5}), Indices(mesh.mFaces[1]));
    EXPECT_EQ(vxVector3D(0, 1, 0), mesh.mVertices[5]);
}

TEST(ObjFileImporter, NormalsAndTextureCoordinates) {
    // Normals stay with the corners that name them; the others are zero.
    ImportResult r = Import(std::string(kTriangle) + "vn 0 0 1\nvn 0 1 0\nf 1//2 2 3//1\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxMesh& a = *r.scene->mMeshes[0];
    ASSERT_NE(nullptr, a.mNormals);
    // Corner 0 names normal 2, corner 1 none and corner 2 normal 1. One corner with a normal is
    // enough for an array over the whole mesh, which is why corner 1 needs a zero.
    EXPECT_EQ(vxVector3D(0, 1, 0), a.mNormals[0]);
    EXPECT_EQ(vxVector3D(0, 0, 0), a.mNormals[1]);
    EXPECT_EQ(vxVector3D(0, 0, 1), a.mNormals[2]);
    EXPECT_EQ(nullptr, a.mTextureCoords[0]);

    // Indices into pools the file does not have are ignored.
    r = Import(std::string(kTriangle) + "f 1/1/1 2/2/2 3/3/3\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    // There are no vt or vn lines at all here, so the indices are dropped and the arrays left out.
    // A pool that exists but is too short is an error instead, as IndexOutOfRange below shows.
    EXPECT_EQ(nullptr, r.scene->mMeshes[0]->mNormals);
    EXPECT_EQ(nullptr, r.scene->mMeshes[0]->mTextureCoords[0]);

    // Three texture components survive; the mesh still claims two.
    r = Import(std::string(kTriangle) + "vt 0.25 0.5 0.75\nvt 1 1\nf 1/1 2/2 3\no other\nf 1 2 3\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    ASSERT_EQ(2u, r.scene->mNumMeshes);
    const vxMesh& b = *r.scene->mMeshes[0];
    ASSERT_NE(nullptr, b.mTextureCoords[0]);
    EXPECT_EQ(2u, b.mNumUVComponents[0]);
    // The claim of two components does not cut the stored value: the third, 0.75, is still there.
    // A vt line with two numbers gets 0 in its place.
    EXPECT_EQ(vxVector3D(0.25f, 0.5f, 0.75f), b.mTextureCoords[0][0]);
    EXPECT_EQ(vxVector3D(1, 1, 0), b.mTextureCoords[0][1]);
    EXPECT_EQ(vxVector3D(0, 0, 0), b.mTextureCoords[0][2]);
    EXPECT_EQ(nullptr, r.scene->mMeshes[1]->mTextureCoords[0]); // no texture index in its faces
}

TEST(ObjFileImporter, IndexOutOfRange) {
    struct Case {
        const char* faces;
        const char* error;
    };
    // The pools hold three positions, two normals and two texture coordinates. Negative indices
    // count back from the end, so -4 lies before the first position and -3 before the first
    // normal.
    const std::vector<Case> cases = {
        {"f 1 2 9", "OBJ: vertex index out of range"},
        {"f 1 2 4", "OBJ: vertex index out of range"},
        {"f -4 -2 -1", "OBJ: vertex index out of range"},
        {"f 1 2 4294967298", "OBJ: vertex index out of range"}, // would wrap to 2 in 32 bits
        {"l 1 7", "OBJ: vertex index out of range"},
        {"p 8", "OBJ: vertex index out of range"},
        {"f 1//1 2//2 3//3", "OBJ: vertex normal index out of range"},
        {"f 1//-3 2//1 3//1", "OBJ: vertex normal index out of range"},
        {"f 1/1 2/2 3/3", "OBJ: texture coordinate index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces);
        // The object ok is complete before the bad line is reached, yet the whole import must fail
        // and no partial scene may come back.
        ImportResult r = Import(std::string(kTriangle) + "vn 0 0 1\nvn 0 1 0\nvt 0 0\nvt 1 1\no ok\nf 1 2 3\no bad\n" +
                                c.faces + "\n");
        EXPECT_EQ(nullptr, r.scene);
        EXPECT_EQ(c.error, r.error);
    }
}

TEST(ObjFileImporter, NodeTreeOfObjectsAndGroups) {
    ImportResult r = Import(std::string(kTriangle) + "o empty\no a\nf 1 2 3\ng left arm\nf 1 2 3\nf 3 2 1\n"
                                                     "g a\nf 1 2 3\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxNode& root = *r.scene->mRootNode;
    ASSERT_EQ(4u, root.mNumChildren);
    EXPECT_EQ("empty", Name(root.mChildren[0]));
    // An object with no faces keeps its node, with a mesh count of zero and a null mesh list.
    EXPECT_EQ(0u, root.mChildren[0]->mNumMeshes);
    EXPECT_EQ(nullptr, root.mChildren[0]->mMeshes);
    EXPECT_EQ("a", Name(root.mChildren[1]));
    EXPECT_EQ("left arm", Name(root.mChildren[2]));
    // A second node called a: the line g a does not go back to the object a but starts a node of
    // its own.
    EXPECT_EQ("a", Name(root.mChildren[3]));
    ASSERT_EQ(3u, r.scene->mNumMeshes);
    for (unsigned int i = 1; i < 4; ++i) {
        ASSERT_EQ(1u, root.mChildren[i]->mNumMeshes);
        // Child 0 has no mesh, so child i owns mesh i - 1.
        EXPECT_EQ(i - 1, root.mChildren[i]->mMeshes[0]);
        EXPECT_EQ(&root, root.mChildren[i]->mParent);
    }
    EXPECT_EQ(2u, r.scene->mMeshes[1]->mNumFaces);
}

// A face of more corners than a face holds keeps its geometry, as triangles.
TEST(ObjFileImporter, PolygonsOfMoreCornersThanAFaceHoldsBecomeTriangles) {
    const VorlixTest::LargePolygon circle = VorlixTest::CirclePolygon(40000);
    std::string text;
    char buffer[64];
    for (const vxVector3D& c : circle.corners) {
        // Nine significant digits are enough to bring a float back exactly, so the corners read
        // can be compared with the circle. Three numbers of at most 15 characters each fit into
        // the 64 bytes.
        std::snprintf(buffer, sizeof buffer, "v %.9g %.9g %.9g\n", c.x, c.y, c.z);
        text += buffer;
    }
    text += "f";
    // OBJ counts from 1, so the loop runs up to and including size(); all the corners go on a
    // single f line.
    for (size_t i = 1; i <= circle.corners.size(); ++i) text += " " + std::to_string(i);
    VorlixTest::ExpectLargePolygonImported<ObjFileImporter>(text + "\n", "obj", circle);
}

TEST(ObjFileImporter, ObjectWithoutGeometryIsFlaggedIncomplete) {
    VorlixTest::ScopedTestLogger logger;
    // The position is in the file but no face, line or point uses it, so no mesh is made. That
    // brings a message and a flag, not an error: the node and one material are still there.
    ImportResult r = Import("# only a name\no nothing\nv 1 2 3\n");
    ASSERT_NE(nullptr, r.scene) << r.error;
    EXPECT_EQ(0u, r.scene->mNumMeshes);
    EXPECT_EQ(nullptr, r.scene->mMeshes);
    EXPECT_EQ(static_cast<unsigned int>(VX_SCENE_FLAGS_INCOMPLETE), r.scene->mFlags);
    ASSERT_EQ(1u, r.scene->mRootNode->mNumChildren);
    EXPECT_EQ(1u, r.scene->mNumMaterials);
    EXPECT_TRUE(logger.record().contains("OBJ: the file holds no geometry"));
}

TEST(ObjFileImporter, MaterialProperties) {
    VorlixTest::ScopedTestLogger logger;
    const std::string mtl = "newmtl shiny\nKa 0.1 0.2 0.3\nKd 1 0 0\nKs 0.5 0.5 0.5\nKe 0 0 0.25\nNs 10\n"
                            "d 0.5\nNi 1.33\nillum 2\nmap_Kd -clamp on diffuse.png\nmap_emissive -clamp on glow.png\n"
                            "map_Ka amb.png\nmap_Ks spec.png\nbump bump.png\nmap_Kn normal.png\ndisp disp.png\n"
                            "map_d alpha.png\nmap_Ns gloss.png\n"
                            "newmtl flat\nillum 0\nnewmtl odd\nillum 5\n";
    ImportResult r = Import("mtllib m.mtl\n" + std::string(kTriangle) + "usemtl flat\nf 1 2 3\n", {{"m.mtl", mtl}});
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxScene& s = *r.scene;
    // The materials of the library follow the default one in file order, so shiny, flat and odd
    // are 1 to 3, and usemtl flat gives the mesh index 2.
    ASSERT_EQ(4u, s.mNumMaterials);
    EXPECT_EQ("DefaultMaterial", MaterialName(s.mMaterials[0]));
    EXPECT_EQ("shiny", MaterialName(s.mMaterials[1]));
    EXPECT_EQ("flat", MaterialName(s.mMaterials[2]));
    EXPECT_EQ("odd", MaterialName(s.mMaterials[3]));
    EXPECT_EQ(2u, s.mMeshes[0]->mMaterialIndex);

    const vxMaterial* m = s.mMaterials[1];
    // illum sets the shading value: 2 gives 3 here and 0 gives 9 further down. One that is not
    // recognised, such as 5, gives 2, which the default material has as well, and a warning.
    EXPECT_EQ(3, MaterialInt(m, "$mat.shadingm", 0, 0));
    // Ns is stored four times as large, 10 as 40.
    EXPECT_FLOAT_EQ(40.f, MaterialFloat(m, "$mat.shininess", 0, 0));
    EXPECT_FLOAT_EQ(0.5f, MaterialFloat(m, "$mat.opacity", 0, 0));
    EXPECT_FLOAT_EQ(1.33f, MaterialFloat(m, "$mat.refracti", 0, 0));
    EXPECT_FLOAT_EQ(0.3f, Color(m, "$clr.ambient").b);
    EXPECT_FLOAT_EQ(1.f, Color(m, "$clr.diffuse").r);
    EXPECT_FLOAT_EQ(0.5f, Color(m, "$clr.specular").g);
    EXPECT_FLOAT_EQ(0.25f, Color(m, "$clr.emissive").b);

    EXPECT_EQ("diffuse.png", MaterialTexture(m, vxTextureType_Diffuse));
    EXPECT_EQ("glow.png", MaterialTexture(m, vxTextureType_Emissive));
    EXPECT_EQ("amb.png", MaterialTexture(m, vxTextureType_Ambient));
    EXPECT_EQ("spec.png", MaterialTexture(m, vxTextureType_Specular));
    EXPECT_EQ("bump.png", MaterialTexture(m, vxTextureType_Height));
    EXPECT_EQ("normal.png", MaterialTexture(m, vxTextureType_Normals));
    EXPECT_EQ("disp.png", MaterialTexture(m, vxTextureType_Displacement));
    EXPECT_EQ("alpha.png", MaterialTexture(m, vxTextureType_Opacity));
    EXPECT_EQ("gloss.png", MaterialTexture(m, vxTextureType_Shininess));
    // The option -clamp on sets the mode in both directions, and its words must not end up in the
    // file name. The ambient map has no such option, so it must not show the 1 these two have.
    for (unsigned int type : {vxTextureType_Diffuse, vxTextureType_Emissive}) {
        EXPECT_EQ(1, MaterialInt(m, "$tex.mapmodeu", type, 0)) << type;
        EXPECT_EQ(1, MaterialInt(m, "$tex.mapmodev", type, 0)) << type;
    }
    EXPECT_EQ(-12345, MaterialInt(m, "$tex.mapmodeu", vxTextureType_Ambient, 0));

    // Property order: name, shading, colours, factors, then the textures.
    ASSERT_GE(m->mNumProperties, 10u);
    const char* const order[] = {"?mat.name",     "$mat.shadingm",  "$clr.ambient", "$clr.diffuse",
                                 "$clr.specular", "$clr.emissive",  "$mat.shininess", "$mat.opacity",
                                 "$mat.refracti", "$tex.file"};
    for (unsigned int i = 0; i < 10; ++i) EXPECT_STREQ(order[i], m->mProperties[i]->mKey.data) << i;
    EXPECT_EQ(static_cast<unsigned int>(vxTextureType_Diffuse), m->mProperties[9]->mSemantic);

    EXPECT_EQ(9, MaterialInt(s.mMaterials[2], "$mat.shadingm", 0, 0));
    EXPECT_EQ(2, MaterialInt(s.mMaterials[3], "$mat.shadingm", 0, 0));
    EXPECT_EQ(1u, logger.record().count("OBJ: unexpected illumination model (0-2 recognized)"));
}

TEST(ObjFileImporter, MissingOrEmptyLibrariesOnlyWarn) {
    VorlixTest::ScopedTestLogger logger;
    ImportResult r = Import("mtllib gone.mtl\nmtllib empty.mtl\n" + std::string(kTriangle) + "usemtl red\nf 1 2 3\n",
                            {{"empty.mtl", ""}});
    ASSERT_NE(nullptr, r.scene) << r.error;
    EXPECT_EQ(1u, r.scene->mNumMeshes);
    EXPECT_EQ(1u, r.scene->mNumMaterials);
    // Neither library provides red, so the mesh stays on the default material.
    EXPECT_EQ(0u, r.scene->mMeshes[0]->mMaterialIndex);
    EXPECT_TRUE(logger.record().contains("Warn"));
    EXPECT_TRUE(logger.record().contains("OBJ: Unable to locate material file gone.mtl"));
    EXPECT_TRUE(logger.record().contains("OBJ: Ignoring empty material file empty.mtl"));
}

TEST(ObjFileImporter, BrokenLibraryFailsTheImport) {
    // Kd needs three numbers and the line ends after two, so the third is read as an empty string.
    // Unlike a library that is missing or empty, one with a broken line ends the import, and the
    // message gives the line and the name of the library.
    ImportResult r = Import("mtllib bad.mtl\n" + std::string(kTriangle) + "f 1 2 3\n", {{"bad.mtl", "newmtl a\nKd 1 0\n"}});
    EXPECT_EQ(nullptr, r.scene);
    EXPECT_EQ("The string \"\" cannot be converted into a value. (line 2 of bad.mtl)", r.error);
}

// A library of many materials, each with seven one-letter maps or with a colour only: every
// material would cost some 17 or 10 kB as a scene material and as much again while read.
// Materials and textures past the memory allowance (the default one, which counts the model and
// the library, or one set lower) are left out, with one warning that names it; faces on a
// material left out take the default one, the scene is marked incomplete and the import holds
// no more than the allowance.
TEST(ObjFileImporter, MaterialsPastTheObjectBudgetAreLeftOut) {
    const std::string maps = "map_Kd a\nmap_Ks a\nmap_Ka a\nmap_d a\nmap_bump a\nmap_Ns a\nmap_Kn a\n";
    const struct {
        const char* what;
        // A reference and not a copy: the check near the end tells the cases with maps from the
        // one with a colour by comparing this address with that of maps.
        const std::string& body;
        int mb;  // -1: the default allowance
        int materials;
        unsigned int least;  // materials kept at least
    } cases[] = {{"maps", maps, -1, 16000, 1000}, {"maps", maps, 8, 6000, 100}, {"a colour", "Kd 1 0 0\n", 8, 6000, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " within " + std::to_string(c.mb) + " MB");
        std::string mtl;
        for (int i = 0; i < c.materials; ++i) mtl += "newmtl m" + std::to_string(i) + "\n" + c.body;
        // The first face uses the first material, which must be kept, and the second face the last
        // one, which must fall past the limit.
        const std::string text = "mtllib model.mtl\n" + std::string(kTriangle) + "usemtl m0\nf 1 2 3\nusemtl m" +
                                 std::to_string(c.materials - 1) + "\nf 1 2 3\n";
        const uint64_t read = text.size() + mtl.size();
        // The default limit is worked out from the bytes read, model and library together; a set
        // one is in megabytes, so 8 << 20 is 8388608 bytes.
        const uint64_t limit = c.mb < 0 ? ObjectBudget(read).Limit() : uint64_t(c.mb) << 20;
        VorlixTest::ScopedTestLogger logger;
        // Set up after the texts are built and right before the import, whose peak is compared
        // with the limit below.
        VorlixTest::MemoryMeter meter;
        ImportResult r = VorlixTest::ReadWith<ObjFileImporter>(text, {{"model.mtl", mtl}}, "model.obj",
                                                               c.mb < 0 ? nullptr : VorlixTest::AllowanceSetup(c.mb));
        const std::string allowance = c.mb < 0 ? VorlixTest::DefaultAllowance(read) : VorlixTest::SetAllowance(c.mb);
        ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(r.scene.get(), r.error, logger.record(),
                                                     "the materials and textures past it are left out", allowance));
        EXPECT_LE(meter.Peak(), limit);

        const vxScene& scene = *r.scene;
        // Two bounds: enough materials to show that the cut does not come too early, and fewer
        // than the library has, to show that it came at all.
        EXPECT_GT(scene.mNumMaterials, c.least);
        EXPECT_LT(scene.mNumMaterials, unsigned(c.materials));
        uint64_t bytes = 0;
        for (unsigned int i = 0; i < scene.mNumMaterials; ++i) bytes += ObjectBudget::BytesOf(*scene.mMaterials[i]);
        EXPECT_LE(bytes, limit);

        ASSERT_EQ(2u, scene.mNumMeshes);
        EXPECT_EQ("m0", MaterialName(scene.mMaterials[scene.mMeshes[0]->mMaterialIndex]));
        if (&c.body == &maps) {
            EXPECT_EQ("a", MaterialTexture(scene.mMaterials[scene.mMeshes[0]->mMaterialIndex], vxTextureType_Height));
        }
        EXPECT_EQ(0u, scene.mMeshes[1]->mMaterialIndex);
    }
}

// A library named under many spellings of its path is read once, and counts once.
TEST(ObjFileImporter, ALibraryUnderManySpellingsIsReadOnce) {
    std::string text;
    std::vector<std::string> spellings = VorlixTest::SpellingsOf("lib.mtl", 60);
    spellings.insert(spellings.end(), {"lib.mtl", "./lib.mtl", "..\\b3\\lib.mtl", "b3//lib.mtl"});
    for (const std::string& s : spellings) text += "mtllib " + s + "\n";
    text += std::string(kTriangle) + "usemtl red\nf 1 2 3\n";
    const std::string mtl = "newmtl red\nKd 1 0 0\n";
    auto* io = new VorlixTest::ResolvingIOSystem();
    const VorlixTest::FileSetImport imp(io, {{"b3/m.obj", text}, {"b3/lib.mtl", mtl}}, "b3/m.obj");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The count is kept under the resolved path, so the spellings, dots and backslashes included,
    // must all come down to one open.
    EXPECT_EQ(1u, io->opens["b3/lib.mtl"]);
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ("red", MaterialName(imp.scene->mMaterials[imp.scene->mMeshes[0]->mMaterialIndex]));
}

// Parts of one triangle, each with a material of its own from a library, as exporters write a
// scene of many objects. Past the allowance the materials left out are not made; the parts that
// name them keep their triangles on the default material, said once in the one warning, with no
// error for each part.
TEST(ObjFileImporter, PartsWhoseMaterialsPassTheAllowanceTakeTheDefaultOne) {
    const int parts = 600;
    const int allowanceMB = 4;
    std::string obj = "mtllib parts.mtl\n", mtl;
    for (int i = 0; i < parts; ++i) {
        const std::string k = std::to_string(i);
        // Negative indices count back from the positions read so far, so -3 -2 -1 are the part's
        // own three: 1 to 3 for part 0, 4 to 6 for part 1. The same face line fits each part that
        // way.
        obj += "o Part_" + k + "\nv " + k + " 0 0\nv " + k + " 1 0\nv " + k + ".5 1 0\nusemtl Material_" + k +
               "\nf -3 -2 -1\n";
        mtl += "newmtl Material_" + k + "\nKd 0.8 0.8 0.8\nd 1.0\nillum 2\n";
    }

    // Within the default allowance every part keeps its material.
    const ImportResult whole = Import(obj, {{"parts.mtl", mtl}});
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    ASSERT_EQ(static_cast<unsigned int>(parts), whole.scene->mNumMeshes);
    EXPECT_EQ("Material_" + std::to_string(parts - 1),
              MaterialName(whole.scene->mMaterials[whole.scene->mMeshes[parts - 1]->mMaterialIndex]));

    // Created after the first import, so that the record holds only what the second one says.
    VorlixTest::ScopedTestLogger logger;
    const ImportResult r = VorlixTest::ReadWith<ObjFileImporter>(obj, {{"parts.mtl", mtl}}, "model.obj",
                                                                 VorlixTest::AllowanceSetup(allowanceMB));
    ASSERT_TRUE(VorlixTest::CutAtTheObjectBudget(r.scene.get(), r.error, logger.record(),
                                                 "the materials and textures past it are left out",
                                                 VorlixTest::SetAllowance(allowanceMB)));
    const vxScene& scene = *r.scene;
    ASSERT_EQ(static_cast<unsigned int>(parts), scene.mNumMeshes);
    ASSERT_GT(scene.mNumMaterials, 50u);
    ASSERT_LT(scene.mNumMaterials, static_cast<unsigned int>(parts));
    EXPECT_EQ("Material_0", MaterialName(scene.mMaterials[scene.mMeshes[0]->mMaterialIndex]));
    const std::string lastMaterial = MaterialName(scene.mMaterials[scene.mMeshes[parts - 1]->mMaterialIndex]);
    // find returning 0 means that the name begins with Default; the name is printed if it does
    // not.
    EXPECT_EQ(0u, lastMaterial.find("Default")) << lastMaterial;
}

TEST(ObjFileImporter, LineContinuations) {
    struct Case {
        const char* text;
        std::vector<unsigned int> corners; // of each face
    };
    const std::vector<Case> cases = {
        {"f 1 2 \\\n3\n", {3}},
        {"f 1 2\\\n3\n", {3}},           // the join separates the numbers
        {"f 1 \\\r\n 2 3\r\n", {3}},     // CR LF after the backslash
        {"f 1 2 \\\n\nf 1 2 3\n", {2, 3}}, // only one line end is joined
        {"f 1 \\ 2 3\n", {3}},            // a backslash inside a line is no continuation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ImportResult r = Import(std::string(kTriangle) + c.text);
        ASSERT_NE(nullptr, r.scene) << r.error;
        std::vector<unsigned int> corners;
        for (unsigned int f = 0; f < r.scene->mMeshes[0]->mNumFaces; ++f) {
            corners.push_back(r.scene->mMeshes[0]->mFaces[f].mNumIndices);
        }
        // The corner counts show where a line ended: in the fourth case the backslash joins only
        // the empty line, so that face keeps two corners and the next f line starts a new face of
        // three.
        EXPECT_EQ(c.corners, corners);
    }
}

TEST(ObjFileImporter, BackslashesInNamesSurvive) {
    const std::string dir = VorlixTest::TempDir() + "backslash/";
    // The file is written with a forward slash in its path while the model names textures\a.mtl.
    // The reader has to find the library all the same, yet leave the backslashes in the texture
    // and group names as they are.
    VorlixTest::WriteTempFile("backslash/textures/a.mtl", "newmtl stone\nmap_Kd maps\\stone.png\n");
    const std::string path = VorlixTest::WriteTempFile(
        "backslash/model.obj", "mtllib textures\\a.mtl\n" + std::string(kTriangle) + "g parts\\lid\nusemtl stone\nf 1 2 3\n");
    DefaultIOSystem io;
    Importer importer;
    ObjFileImporter reader;
    std::unique_ptr<vxScene> scene(reader.ReadFile(&importer, path, &io));
    ASSERT_NE(nullptr, scene) << reader.GetErrorString();
    ASSERT_EQ(2u, scene->mNumMaterials);
    EXPECT_EQ("stone", MaterialName(scene->mMaterials[1]));
    EXPECT_EQ("maps\\stone.png", MaterialTexture(scene->mMaterials[1], vxTextureType_Diffuse));
    EXPECT_EQ("parts\\lid", Name(scene->mRootNode->mChildren[0]));
    EXPECT_EQ(1u, scene->mMeshes[0]->mMaterialIndex);
}

// A NUL a damaged file puts in a name ends it: the scene keeps what comes before.
TEST(ObjFileImporter, NamesEndAtANul) {
    using namespace std::string_literals;
    // The s suffix keeps a literal whole; as plain C strings these would end at their first NUL
    // and the rest of the text would be lost. kTriangle has no NUL inside, so it can be added as
    // it is.
    const std::string text = "mtllib a.mtl\n"s + kTriangle + "o bo\0dy\nusemtl st\0one\nf 1 2 3\ng ar\0m\nf 1 2 3\n"s;
    ImportResult r = Import(text, {{"a.mtl", "newmtl st\0one\nKd 1 0 0\n"s}});
    ASSERT_NE(nullptr, r.scene) << r.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*r.scene));
    ASSERT_EQ(2u, r.scene->mRootNode->mNumChildren);
    EXPECT_EQ("bo", Name(r.scene->mRootNode->mChildren[0]));
    EXPECT_EQ("ar", Name(r.scene->mRootNode->mChildren[1]));
    ASSERT_EQ(2u, r.scene->mNumMaterials);
    EXPECT_EQ("st", MaterialName(r.scene->mMaterials[1]));
}

TEST(ObjFileImporter, TextEncodingsAndLineEnds) {
    const std::string text = "# encodings\no tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n";
    auto crlf = [](const std::string& s) {
        std::string out;
        for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    auto utf16le = [](const std::string& s) {
        std::string out = "\xFF\xFE";
        // The text is plain ASCII, so each byte is one UTF-16 unit. The cast keeps a char from
        // being sign-extended, should bytes above 127 be added to the text.
        for (char c : s) VorlixTest::PutU16(out, static_cast<uint8_t>(c));
        return out;
    };
    auto utf16be = [](const std::string& s) {
        std::string out = "\xFE\xFF";
        for (char c : s) VorlixTest::PutU16BE(out, static_cast<uint8_t>(c));
        return out;
    };
    const std::vector<std::pair<const char*, std::string>> inputs = {
        {"LF", text},
        {"CR LF", crlf(text)},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text},
        {"UTF-16 LE", utf16le(text)},
        {"UTF-16 BE", utf16be(crlf(text))},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.first);
        ImportResult r = Import(input.second);
        ASSERT_NE(nullptr, r.scene) << r.error;
        ASSERT_EQ(1u, r.scene->mRootNode->mNumChildren);
        // Name goes by the stored length, so a CR left over from a CR LF line end would make this
        // differ from tri.
        EXPECT_EQ("tri", Name(r.scene->mRootNode->mChildren[0]));
        ASSERT_EQ(1u, r.scene->mNumMeshes);
        const vxMesh& mesh = *r.scene->mMeshes[0];
        EXPECT_EQ(3u, mesh.mNumVertices);
        ASSERT_NE(nullptr, mesh.mNormals);
        // This corner is the last thing in the file, so it also shows that the text was read to
        // its end in each encoding.
        EXPECT_EQ(vxVector3D(0, 0, 1), mesh.mNormals[2]);
        EXPECT_EQ(vxVector3D(0, 1, 0), mesh.mVertices[2]);
    }
}

// A file of the test data folder: two objects, three materials from a library
// in a sub-folder, quads, triangles, relative indices, a polyline and points.
TEST(ObjFileImporter, SceneFromDataFolder) {
    ImportResult r = ImportDataFile("obj/scene.obj");
    ASSERT_NE(nullptr, r.scene) << r.error;
    const vxScene& s = *r.scene;
    EXPECT_EQ("scene.obj", Name(s.mRootNode));
    ASSERT_EQ(2u, s.mRootNode->mNumChildren);
    const vxNode* table = s.mRootNode->mChildren[0];
    const vxNode* lamp = s.mRootNode->mChildren[1];
    EXPECT_EQ("Table", Name(table));
    EXPECT_EQ("Lamp", Name(lamp));

    ASSERT_EQ(3u, s.mNumMeshes);
    ASSERT_EQ(2u, table->mNumMeshes);
    ASSERT_EQ(1u, lamp->mNumMeshes);

    ASSERT_EQ(4u, s.mNumMaterials);
    EXPECT_EQ("Wood", MaterialName(s.mMaterials[1]));
    EXPECT_EQ("Metal", MaterialName(s.mMaterials[2]));
    EXPECT_EQ("Glass", MaterialName(s.mMaterials[3]));

    const vxMesh& wood = *s.mMeshes[table->mMeshes[0]];
    EXPECT_EQ(1u, wood.mMaterialIndex);
    EXPECT_EQ(2u, wood.mNumFaces);
    // Two quads with four corners each; vertex 4, checked below, is the first corner of the second
    // one.
    EXPECT_EQ(8u, wood.mNumVertices);
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_POLYGON), wood.mPrimitiveTypes);
    ASSERT_NE(nullptr, wood.mNormals);
    ASSERT_NE(nullptr, wood.mTextureCoords[0]);
    EXPECT_EQ(vxVector3D(-1.f, 0.9f, -1.f), wood.mVertices[4]);
    EXPECT_EQ(vxVector3D(0, -1, 0), wood.mNormals[4]);
    EXPECT_EQ(vxVector3D(0, 1, 0), wood.mTextureCoords[0][1]);

    const vxMesh& metal = *s.mMeshes[table->mMeshes[1]];
    EXPECT_EQ(2u, metal.mMaterialIndex);
    EXPECT_EQ(2u, metal.mNumFaces);
    EXPECT_EQ(6u, metal.mNumVertices);
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_TRIANGLE), metal.mPrimitiveTypes);

    const vxMesh& glass = *s.mMeshes[lamp->mMeshes[0]];
    EXPECT_EQ(3u, glass.mMaterialIndex);
    EXPECT_EQ(5u, glass.mNumFaces);  // a triangle, two segments, two points
    // 3 for the triangle, 2 * 2 for the segments and 2 for the points make 9.
    EXPECT_EQ(9u, glass.mNumVertices);
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_TRIANGLE | vxPrimitiveType_LINE | vxPrimitiveType_POINT),
              glass.mPrimitiveTypes);
    EXPECT_EQ(vxVector3D(0.1f, 1.5f, 0.1f), glass.mVertices[2]); // -1 was the last position
    ASSERT_NE(nullptr, glass.mNormals);
    EXPECT_EQ(vxVector3D(0, 0, 1), glass.mNormals[0]);
    EXPECT_EQ(nullptr, glass.mTextureCoords[0]);

    const vxMaterial* woodMat = s.mMaterials[1];
    // The texture name keeps its backslash, and metal spec.png below keeps its blank.
    EXPECT_EQ("textures\\wood.png", MaterialTexture(woodMat, vxTextureType_Diffuse));
    EXPECT_EQ(1, MaterialInt(woodMat, "$tex.mapmodeu", vxTextureType_Diffuse, 0));
    EXPECT_FLOAT_EQ(48.f, MaterialFloat(woodMat, "$mat.shininess", 0, 0));
    EXPECT_EQ("metal spec.png", MaterialTexture(s.mMaterials[2], vxTextureType_Specular));
    EXPECT_FLOAT_EQ(0.3f, MaterialFloat(s.mMaterials[3], "$mat.opacity", 0, 0));
    EXPECT_EQ(9, MaterialInt(s.mMaterials[3], "$mat.shadingm", 0, 0));
}

// Through the public importer, as a caller uses the reader. A built-in OBJ
// reader, once registered, answers first; the scene is the same.
TEST(ObjFileImporter, ThroughTheImporter) {
    Importer importer;
    ASSERT_EQ(vxReturn_SUCCESS, importer.RegisterLoader(new ObjFileImporter()));
    // The scene is a plain pointer that the test does not delete, and it is read before the
    // importer loads a second file.
    const vxScene* scene = importer.ReadFile(VorlixTest::DataFile("obj/scene.obj"), 0);
    ASSERT_NE(nullptr, scene) << importer.GetErrorString();
    EXPECT_EQ(3u, scene->mNumMeshes);
    EXPECT_EQ(4u, scene->mNumMaterials);

    // kTriangle has three positions, so index 4 is out of range; the reader's text must reach the
    // caller word for word.
    const std::string bad = VorlixTest::WriteTempFile("bad_index.obj", std::string(kTriangle) + "f 1 2 3 4\n");
    EXPECT_EQ(nullptr, importer.ReadFile(bad, 0));
    EXPECT_STREQ("OBJ: vertex index out of range", importer.GetErrorString());
}

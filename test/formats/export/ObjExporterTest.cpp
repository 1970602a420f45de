// OBJ writer: the geometry and material texts, shared pools, node
// transformations, face kinds, file names and failures.
#include "formats/obj/ObjExporter.h"

#include "ExportTestUtil.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Exporter.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ExportTest;
using Vorlix::Exporter;

namespace {

// Both written texts open with this header, so the tests that compare a whole file put it before
// their expected text. It holds a version, so those tests depend on it; the others pick out lines
// by their prefix.
const char* const kHeader =
    "# File produced by Tolvane (https://vorlix.example.org)\n"
    "# (vorlix v3.1.0)\n"
    "\n";

vxVector3D V(float x, float y, float z) {
    return vxVector3D(x, y, z);
}

// The .obj and .mtl texts written for the scene through the exporter.
struct ObjFiles {
    // Runs the export through Exporter, including whatever it does to the scene before writing.
    // The checks are EXPECT and ADD_FAILURE because gtest's fatal ASSERT macros cannot be used in
    // a constructor. With a blob count other than two, both strings stay empty, so the caller's
    // comparisons fail as well.
    explicit ObjFiles(const vxScene* scene, unsigned int flags = 0) {
        BlobResult r = ExportBlobs(scene, "obj", flags);
        EXPECT_TRUE(r.ok) << r.error;
        if (r.files.size() == 2) {
            EXPECT_EQ("", r.files[0].first);
            EXPECT_EQ("mtl", r.files[1].first);
            obj = r.files[0].second;
            mtl = r.files[1].second;
        } else {
            ADD_FAILURE() << "expected two blobs, got " << r.files.size();
        }
    }
    std::string obj, mtl;
};

// Stores a four-component colour with alpha 0.5. The expected Kd, Ka, Ks and Ke lines hold three
// numbers, so an alpha that slipped into the text would show up as a mismatch.
void AddColor(vxMaterial* m, const char* key, float r, float g, float b) {
    vxColor4D c(r, g, b, 0.5f);
    m->AddProperty(&c, 1, key, 0, 0);
}

void AddFloat(vxMaterial* m, const char* key, float v) {
    m->AddProperty(&v, 1, key, 0, 0);
}

// Stores the path in slot 0 of the given type. The type is part of the property's key, so one
// material can hold a path for several types side by side.
void AddTexture(vxMaterial* m, vxTextureType type, const std::string& path) {
    vxString s(path);
    m->AddProperty(&s, _VX_MATKEY_TEXTURE_BASE, type, 0);
}

} // namespace

TEST(ObjExporter, WritesGeometryAndMaterialLibrary) {
    SceneBuilder b;
    vxMaterial* red = NamedMaterial("red");
    AddColor(red, "$clr.diffuse", 1.f, 0.f, 0.f);
    // These values have no exact float form, which pins the number format to nine significant
    // digits: 0.1f is about 0.10000000149 and must appear as 0.100000001.
    AddColor(red, "$clr.ambient", 0.1f, 0.2f, 0.3f);
    AddColor(red, "$clr.specular", 0.5f, 0.5f, 0.5f);
    AddColor(red, "$clr.emissive", 0.f, 0.f, 0.25f);
    AddFloat(red, "$mat.opacity", 0.75f);
    AddFloat(red, "$mat.shininess", 32.f);
    AddFloat(red, "$mat.refracti", 1.5f);
    AddTexture(red, vxTextureType_Diffuse, "diffuse.png");
    // Opacity is added second, yet map_d is expected after map_Ns: the writer's own order decides
    // the lines, not the order of the properties.
    AddTexture(red, vxTextureType_Opacity, "alpha.png");
    AddTexture(red, vxTextureType_Ambient, "*0");
    AddTexture(red, vxTextureType_Specular, "spec.png");
    AddTexture(red, vxTextureType_Shininess, "shiny.png");
    // Height and normal maps compete for the same two lines. With both present the height map
    // fills bump and map_Bump, and normals.png must not appear anywhere in the text.
    AddTexture(red, vxTextureType_Height, "height.png");
    AddTexture(red, vxTextureType_Normals, "normals.png");
    AddTexture(red, vxTextureType_Emissive, "not written.png");
    b.AddMaterial(red);
    // A material without a name is called after its index in the material list, here $Material_1,
    // and still gets a newmtl block with an illum line.
    b.AddMaterial(new vxMaterial());  // no name, no properties

    MeshData body = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    body.name = "body";
    // Three equal normals share one pool entry, so the file has a single vn line and the face's
    // corners all end in /1.
    body.normals = {V(0, 0, 1), V(0, 0, 1), V(0, 0, 1)};
    body.uvs = {{V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}};
    const unsigned int mesh = b.AddMesh(body);
    // The node's translation is applied to the written positions: vertex (1, 0, 0) becomes "v  11
    // 0 -2.5". The node name and the mesh name are joined by an underscore to form the group
    // Box01_body.
    b.AddNode("Box01", Translation(10.f, 0.f, -2.5f), {mesh});
    // Passing false leaves the root without meshes. With the default, the root would refer to the
    // mesh too and a second, untranslated instance would be written.
    std::unique_ptr<vxScene> scene = b.Build(false);

    ObjFiles files(scene.get());
    EXPECT_EQ(std::string(kHeader) +
                  "mtllib $blobfile.mtl\n"
                  "\n"
                  "# 3 vertex positions\n"
                  "v  10 0 -2.5\n"
                  "v  11 0 -2.5\n"
                  "v  10 1 -2.5\n"
                  "\n"
                  "# 3 UV coordinates\n"
                  "vt 0 0 0\n"
                  "vt 1 0 0\n"
                  "vt 0 1 0\n"
                  "\n"
                  "# 1 vertex normals\n"
                  "vn 0 0 1\n"
                  "\n"
                  "# Mesh 'Box01_body' with 1 faces\n"
                  "g Box01_body\n"
                  "usemtl red\n"
                  "f  1/1/1 2/2/1 3/3/1\n"
                  "\n",
              files.obj);
    EXPECT_EQ(std::string(kHeader) +
                  "newmtl red\n"
                  "Kd 1 0 0\n"
                  "Ka 0.100000001 0.200000003 0.300000012\n"
                  "Ks 0.5 0.5 0.5\n"
                  "Ke 0 0 0.25\n"
                  "d 0.75\n"
                  "Ns 32\n"
                  "Ni 1.5\n"
                  "illum 2\n"
                  "map_Kd diffuse.png\n"
                  "map_Ka *0\n"
                  "map_Ks spec.png\n"
                  "map_Ns shiny.png\n"
                  "map_d alpha.png\n"
                  "bump height.png\n"
                  "map_Bump height.png\n"
                  "\n"
                  "newmtl $Material_1\n"
                  "illum 1\n"
                  "\n",
              files.mtl);
}

TEST(ObjExporter, EmptySceneWritesCountsAndEveryMaterial) {
    SceneBuilder b;
    b.AddMaterial(NamedMaterial("unused one"));
    b.AddMaterial(NamedMaterial("unused two"));
    std::unique_ptr<vxScene> scene = b.Build();

    ObjFiles files(scene.get());
    // Empty pools still write their count lines, but there is no group, usemtl or face line after
    // them.
    EXPECT_EQ(std::string(kHeader) +
                  "mtllib $blobfile.mtl\n\n"
                  "# 0 vertex positions\n\n"
                  "# 0 UV coordinates\n\n"
                  "# 0 vertex normals\n\n",
              files.obj);
    // Materials are written although no mesh refers to them, and the blank in each name becomes an
    // underscore.
    EXPECT_EQ(std::string(kHeader) + "newmtl unused_one\nillum 1\n\nnewmtl unused_two\nillum 1\n\n", files.mtl);
}

TEST(ObjExporter, FaceLinesByKindAndAvailableData) {
    struct Case {
        const char* what;
        std::vector<unsigned int> face;
        bool uvs, normals;
        const char* line;
    };
    // Polygons keep both slashes even when the UV or normal index is absent, lines drop the
    // normal, and points carry just the position. The point uses vertex 2 but is written as 1,
    // because indices count pool entries in order of use rather than the mesh's vertices.
    const Case cases[] = {
        {"triangle with uv and normals", {0, 1, 2}, true, true, "f  1/1/1 2/2/2 3/3/3"},
        {"triangle with normals", {0, 1, 2}, false, true, "f  1//1 2//2 3//3"},
        {"triangle with uv", {0, 1, 2}, true, false, "f  1/1/ 2/2/ 3/3/"},
        {"bare triangle", {0, 1, 2}, false, false, "f  1// 2// 3//"},
        {"quad", {0, 1, 2, 3}, false, false, "f  1// 2// 3// 4//"},
        {"line with uv", {0, 1}, true, true, "l  1/1 2/2"},
        {"bare line", {0, 1}, false, false, "l  1 2"},
        {"point", {2}, true, true, "p  1"},
        {"face without index", {}, true, true, "f "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneBuilder b;
        MeshData d;
        d.positions = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
        if (c.normals) d.normals = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(1, 1, 0)};
        if (c.uvs) d.uvs = {{V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)}};
        d.faces = {c.face};
        b.AddMesh(d);
        std::unique_ptr<vxScene> scene = b.Build();
        // Written directly: the exporter would generate missing normals.
        Vorlix::ObjExporter writer("out.obj", scene.get());
        // The text ends with the face line and a blank line. Lines returns no extra entry after
        // the final line break, so the face is the second entry from the end.
        const std::vector<std::string> lines = Lines(writer.GetObjText());
        // Must be fatal: with fewer than two lines, size() - 2 below would wrap around and index
        // far out of range.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(c.line, lines[lines.size() - 2]);
        EXPECT_EQ("", lines.back());
    }
}

TEST(ObjExporter, PoolsShareEqualValuesInOrderOfFirstUse) {
    SceneBuilder b;
    MeshData first;
    first.positions = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)};
    first.faces = {{2, 0, 1}};  // first use decides the order, not the vertex order
    MeshData second;
    second.positions = {V(-0.f, 1, 0), V(2, 2, 2), V(1, 0, 0)};  // -0: the same entry as the first mesh's 0
    second.faces = {{0, 1, 2}};
    b.AddMesh(first);
    b.AddMesh(second);
    std::unique_ptr<vxScene> scene = b.Build();

    Vorlix::ObjExporter writer("out.obj", scene.get());
    const std::string obj = writer.GetObjText();
    // In the first mesh, vertices 2, 0 and 1 take entries 1, 2 and 3. In the second, (-0, 1, 0)
    // finds entry 1, (2, 2, 2) becomes entry 4 and (1, 0, 0) finds entry 3, which gives the face
    // 1, 4, 3.
    EXPECT_EQ((std::vector<std::string>{"v  0 1 0", "v  0 0 0", "v  1 0 0", "v  2 2 2"}), LinesStartingWith(obj, "v  "));
    EXPECT_EQ((std::vector<std::string>{"f  1// 2// 3//", "f  1// 4// 3//"}), LinesStartingWith(obj, "f "));
}

TEST(ObjExporter, NegativeZeroSeenFirstIsKept) {
    // Normals are pooled as stored (positions pass through the matrix, which
    // turns -0 into +0).
    SceneBuilder b;
    MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    // All three compare equal because -0 == 0, so they share one entry. The first one seen
    // supplies the printed value, hence "vn -0 0 1"; with the second one first, the line would
    // read "vn 0 0 1".
    d.normals = {V(-0.f, 0, 1), V(0, 0, 1), V(0, -0.f, 1)};
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();
    Vorlix::ObjExporter writer("out.obj", scene.get());
    const std::string obj = writer.GetObjText();
    EXPECT_EQ((std::vector<std::string>{"vn -0 0 1"}), LinesStartingWith(obj, "vn "));
    EXPECT_EQ((std::vector<std::string>{"f  1//1 2//1 3//1"}), LinesStartingWith(obj, "f "));
}

TEST(ObjExporter, InstancesGetTheirOwnPositionsAndNormalsButShareUVs) {
    SceneBuilder b;
    MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    d.name = "tri";
    // The normal lies in the plane of the rotation used below, so the quarter turn changes it to
    // (0, 1, 0). A normal along z would come out the same and prove nothing.
    d.normals = {V(1, 0, 0), V(1, 0, 0), V(1, 0, 0)};
    // Two corners share a UV, so three instances with nine corners in total must still produce
    // just two vt lines.
    d.uvs = {{V(0.5f, 0.25f, 0), V(0.5f, 0.25f, 0), V(1, 1, 0)}};
    const unsigned int mesh = b.AddMesh(d);
    b.AddNode("left", Translation(-5, 0, 0), {mesh});
    // Rotated a quarter turn about z: positions and normals turn.
    vxMatrix4x4 rotation;
    // A new matrix is the identity, so these four entries suffice. They map (x, y) to (-y, x): (1,
    // 0, 0) goes to (0, 1, 0), and (0, 1, 0) goes to (-1, 0, 0).
    rotation.a1 = 0;
    rotation.a2 = -1;
    rotation.b1 = 1;
    rotation.b2 = 0;
    vxNode* right = b.AddNode("right", rotation, {mesh});
    b.AddNode("", Translation(0, 0, 3), {mesh}, right);  // child of right: both matrices apply
    std::unique_ptr<vxScene> scene = b.Build(false);

    Vorlix::ObjExporter writer("out.obj", scene.get());
    const std::string obj = writer.GetObjText();
    // None of the nine transformed positions coincide, so nothing is shared here. The order shows
    // left before right, and a parent before its child.
    EXPECT_EQ((std::vector<std::string>{"v  -5 0 0", "v  -4 0 0", "v  -5 1 0", "v  0 0 0", "v  0 1 0", "v  -1 0 0",
                                        "v  0 0 3", "v  0 1 3", "v  -1 0 3"}),
              LinesStartingWith(obj, "v  "));
    // A translation leaves the normal as it is; equal normals share an entry.
    EXPECT_EQ((std::vector<std::string>{"vn 1 0 0", "vn 0 1 0"}), LinesStartingWith(obj, "vn "));
    EXPECT_EQ((std::vector<std::string>{"vt 0.5 0.25 0", "vt 1 1 0"}), LinesStartingWith(obj, "vt "));
    // The unnamed node still contributes the underscore, which gives the group _tri.
    EXPECT_EQ((std::vector<std::string>{"g left_tri", "g right_tri", "g _tri"}), LinesStartingWith(obj, "g "));
    // The last corner, 9/2/2, combines the ninth position, the second UV and the second normal.
    // The rotated node and its child share normal 2, since the child adds just a translation.
    EXPECT_EQ((std::vector<std::string>{"f  1/1/1 2/1/1 3/2/1", "f  4/1/2 5/1/2 6/2/2", "f  7/1/2 8/1/2 9/2/2"}),
              LinesStartingWith(obj, "f "));
}

TEST(ObjExporter, NormalsGoThroughTheInverseTransposeAndAreNormalised) {
    const auto matrix = [](float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2, float c3) {
        // Puts the translation (7, -3, 2) into each matrix. Normals are directions, so it must not
        // show up in any expected line.
        return vxMatrix4x4(a1, a2, a3, 7, b1, b2, b3, -3, c1, c2, c3, 2, 0, 0, 0, 1);
    };
    struct Case {
        const char* what;
        vxMatrix4x4 world;
        vxVector3D normal;
        const char* line;
    };
    const float h = std::sqrt(0.5f);
    // For the non-uniform scale, the inverse transpose is diag(1, 2, 1): (h, -2h, 0) has length
    // 1.5811 and normalises to (0.4472, -0.8944, 0). The flattened matrix has no inverse, but its
    // cofactors, diag(0, 0, 1), still give (0, 0, 1). For the mirror, cofactors alone would give
    // (1, 0, 0), so the determinant's sign matters. A zero normal has no length to divide by and
    // must not become NaN.
    const Case cases[] = {
        // A surface x = y squashed to half its height in y: the normal tilts
        // towards y, where the positions' matrix would tilt it towards x.
        {"non-uniform scale", matrix(1, 0, 0, 0, 0.5f, 0, 0, 0, 1), V(h, -h, 0), "vn 0.44721359 -0.89442718 0"},
        {"uniform scale", matrix(3, 0, 0, 0, 3, 0, 0, 0, 3), V(0, 0, 2), "vn 0 0 1"},
        {"mirror", matrix(-1, 0, 0, 0, 1, 0, 0, 0, 1), V(1, 0, 0), "vn -1 0 0"},
        {"rotation about x", matrix(1, 0, 0, 0, 0, -1, 0, 1, 0), V(0, 1, 0), "vn 0 0 1"},
        {"flattened to a plane", matrix(1, 0, 0, 0, 1, 0, 0, 0, 0), V(0, 0.6f, 0.8f), "vn 0 0 1"},
        {"translation keeps the normal as stored", matrix(1, 0, 0, 0, 1, 0, 0, 0, 1), V(0, 0, 2), "vn 0 0 2"},
        {"a zero normal stays zero", matrix(2, 0, 0, 0, 1, 0, 0, 0, 1), V(0, 0, 0), "vn 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneBuilder b;
        MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
        // Equal normals on the three corners collapse into one entry, so a single vn line holds
        // the whole result of a case.
        d.normals = {c.normal, c.normal, c.normal};
        b.AddNode("n", c.world, {b.AddMesh(d)});
        std::unique_ptr<vxScene> scene = b.Build(false);
        Vorlix::ObjExporter writer("out.obj", scene.get());
        EXPECT_EQ((std::vector<std::string>{c.line}), LinesStartingWith(writer.GetObjText(), "vn "));
    }
}

TEST(ObjExporter, OnlyTheFirstTextureSetIsWritten) {
    SceneBuilder b;
    MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    // The first set pools into one line. The second set's values are all different from it, so a
    // leak from that set would add vt lines.
    d.uvs = {{V(0.5f, 0.25f, 0), V(0.5f, 0.25f, 0), V(0.5f, 0.25f, 0)}, {V(9, 9, 9), V(8, 8, 8), V(7, 7, 7)}};
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();
    Vorlix::ObjExporter writer("out.obj", scene.get());
    EXPECT_EQ((std::vector<std::string>{"vt 0.5 0.25 0"}), LinesStartingWith(writer.GetObjText(), "vt "));
}

TEST(ObjExporter, MaterialNamesAndIlluminationModel) {
    SceneBuilder b;
    b.AddMaterial(NamedMaterial("plain"));
    vxMaterial* dull = NamedMaterial("dull");
    // A shininess of zero counts as none: no Ns line is written and illum stays 1, where the 32 of
    // the first test gives "Ns 32" and illum 2.
    AddFloat(dull, "$mat.shininess", 0.f);
    b.AddMaterial(dull);
    vxMaterial* bumpy = NamedMaterial("bumpy");
    // With no height map, the normal map takes over the bump and map_Bump lines. It does not raise
    // the illumination model.
    AddTexture(bumpy, vxTextureType_Normals, "normals.png");
    b.AddMaterial(bumpy);
    b.AddMaterial(new vxMaterial());
    MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    // The first mesh uses the last material, so usemtl lines are seen to follow the meshes while
    // newmtl lines follow the material list.
    d.material = 3;
    b.AddMesh(d);
    d.material = 0;
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();

    Vorlix::ObjExporter writer("out.obj", scene.get());
    EXPECT_EQ((std::vector<std::string>{"usemtl $Material_3", "usemtl plain"}),
              LinesStartingWith(writer.GetObjText(), "usemtl "));
    const std::string mtl = writer.GetMtlText();
    EXPECT_EQ((std::vector<std::string>{"newmtl plain", "newmtl dull", "newmtl bumpy", "newmtl $Material_3"}),
              LinesStartingWith(mtl, "newmtl "));
    EXPECT_EQ((std::vector<std::string>{"illum 1", "illum 1", "illum 1", "illum 1"}), LinesStartingWith(mtl, "illum "));
    EXPECT_TRUE(LinesStartingWith(mtl, "Ns ").empty());
    EXPECT_EQ((std::vector<std::string>{"bump normals.png"}), LinesStartingWith(mtl, "bump "));
    EXPECT_EQ((std::vector<std::string>{"map_Bump normals.png"}), LinesStartingWith(mtl, "map_Bump "));
}

TEST(ObjExporter, MaterialNamesAreOneWordAndUnique) {
    // An empty name and a null entry are different inputs: the null entry becomes a material with
    // no name property at all. Both must fall back to the name made from the index.
    const char* const stored[] = {"Material #2", "with blanks\tand tab", "red", "red", "red_2", "", "red", nullptr,
                                  "$Material_7"};
    // Names are settled in list order. The second "red" takes red_2, so the stored "red_2" has to
    // move to red_2_2, and the next "red" skips to red_3. The last material's stored name equals
    // the one generated for index 7, so it gets a suffix too.
    const char* const written[] = {"Material__2", "with_blanks_and_tab", "red",        "red_2",       "red_2_2",
                                   "$Material_5", "red_3",               "$Material_7", "$Material_7_2"};
    SceneBuilder b;
    MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    for (unsigned int i = 0; i < 9; ++i) {
        b.AddMaterial(stored[i] ? NamedMaterial(stored[i]) : new vxMaterial());
        // BuildMesh copies the data, so d can be reused with a new material index. One mesh per
        // material, in the same order, makes the usemtl list line up with the newmtl list.
        d.material = i;
        b.AddMesh(d);
    }
    std::unique_ptr<vxScene> scene = b.Build();

    Vorlix::ObjExporter writer("out.obj", scene.get());
    std::vector<std::string> newmtl, usemtl;
    for (const char* name : written) {
        newmtl.push_back(std::string("newmtl ") + name);
        usemtl.push_back(std::string("usemtl ") + name);
    }
    // Both texts are checked against the same names, because a usemtl line finds its material by
    // the exact name in the library.
    EXPECT_EQ(newmtl, LinesStartingWith(writer.GetMtlText(), "newmtl "));
    EXPECT_EQ(usemtl, LinesStartingWith(writer.GetObjText(), "usemtl "));
}

TEST(ObjExporter, GroupNamesAreOneWord) {
    // A blank would split the group, '#' start a comment, a line break end the line.
    SceneBuilder b;
    MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    d.name = "part #1";
    const unsigned int m = b.AddMesh(d);
    // If the line break were kept, the rest of this name would become a line of its own that reads
    // as a vertex, "v 9 9 9".
    b.AddNode("Box 01\nv 9 9 9", vxMatrix4x4(), {m});
    std::unique_ptr<vxScene> scene = b.Build(false);

    Vorlix::ObjExporter writer("out.obj", scene.get());
    EXPECT_EQ((std::vector<std::string>{"g Box_01_v_9_9_9_part__1"}), LinesStartingWith(writer.GetObjText(), "g "));
    // The prefix has one blank, so it matches the writer's own lines, which have two, as well as a
    // stray "v 9 9 9". Three matches therefore mean just the triangle's corners.
    EXPECT_EQ(3u, LinesStartingWith(writer.GetObjText(), "v ").size());
}

TEST(ObjExporter, LibraryNameKeepsTheExtensionAndDropsTheFolders) {
    SceneBuilder b;
    b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    std::unique_ptr<vxScene> scene = b.Build();
    struct Case {
        const char* path;
        const char* libFile;
        const char* libName;
    };
    // Backslashes and slashes both end a folder, although the file system used here reports '/' as
    // its separator. The .mtl is appended to the full name, so m.obj gives m.obj.mtl, not m.mtl.
    const Case cases[] = {
        {"C:\\out\\m.obj", "C:\\out\\m.obj.mtl", "m.obj.mtl"},
        {"out/sub/model.obj", "out/sub/model.obj.mtl", "model.obj.mtl"},
        {"plain", "plain.mtl", "plain.mtl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Exporter exporter;
        auto* io = new RecordingIOSystem();
        // Copies the shared pointer, so the records stay readable whatever becomes of the file
        // system object.
        auto files = io->files();
        exporter.SetIOHandler(io);
        ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), "obj", c.path)) << exporter.GetErrorString();
        // The geometry file is opened first, then its library; the failure test below relies on
        // this order.
        EXPECT_EQ((std::vector<std::string>{c.path, c.libFile}), files->order);
        EXPECT_EQ("wt", files->modes[c.path]);
        EXPECT_EQ("wt", files->modes[c.libFile]);
        // The library is opened with its full path but named without folders in the mtllib line,
        // as it lies beside the geometry file.
        EXPECT_EQ((std::vector<std::string>{std::string("mtllib ") + c.libName}),
                  LinesStartingWith(files->content[c.path], "mtllib "));
        EXPECT_EQ(0u, files->content[c.libFile].find("# File produced by"));
    }
}

TEST(ObjExporter, OutputsThatDoNotOpenOrWriteFailTheExport) {
    SceneBuilder b;
    b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    std::unique_ptr<vxScene> scene = b.Build();
    {
        Exporter exporter;
        auto* io = new RecordingIOSystem();
        io->refuse = {"out/m.obj"};
        auto files = io->files();
        exporter.SetIOHandler(io);
        EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), "obj", "out/m.obj"));
        EXPECT_STREQ("could not open output .obj file: out/m.obj", exporter.GetErrorString());
        // A refused name is not recorded, so an empty list means that no other file was opened
        // either: the library is not attempted once the geometry file has failed.
        EXPECT_TRUE(files->order.empty());
    }
    {
        Exporter exporter;
        auto* io = new RecordingIOSystem();
        io->refuse = {"out/m.obj.mtl"};
        auto files = io->files();
        exporter.SetIOHandler(io);
        EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), "obj", "out/m.obj"));
        EXPECT_STREQ("could not open output .mtl file: out/m.obj.mtl", exporter.GetErrorString());
        // The geometry file was written before.
        ASSERT_EQ(1u, files->content.count("out/m.obj"));
        // The normal indices come from the exporter, since the scene itself has no normals. The
        // count is asserted first because operator[] would otherwise add an empty entry.
        EXPECT_NE(std::string::npos, files->content["out/m.obj"].find("f  1//1 2//1 3//1"));
    }
    {
        auto* io = new RecordingIOSystem();
        // Files open as usual, but the first Write already returns 0 items, so the failure arises
        // in writing and not in opening.
        io->failAfter = 0;
        // No Exporter takes part in this block, so the test holds the file system itself and frees
        // it at the end.
        std::unique_ptr<Vorlix::IOSystem> owner(io);
        try {
            // Called directly, the function lets its exception reach the test. Through Exporter,
            // as in the blocks above, a failure arrives as a return code and an error string.
            Vorlix::ExportSceneObj("out/m.obj", io, scene.get());
            ADD_FAILURE() << "a write that fell short was not reported";
        } catch (const DeadlyImportError& e) {
            EXPECT_STREQ("could not write output .obj file: out/m.obj", e.what());
        }
    }
}

TEST(ObjExporter, BrokenReferencesFailCleanly) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing and
        // convert to one.
        void (*breakIt)(vxScene*);
        const char* message;
    };
    // The bad face and material indices are the first ones out of range: the mesh has vertices 0
    // to 2, and the scene has the single default material 0. The changes touch index values, not
    // counts, so the scene can still be destroyed normally.
    const Case cases[] = {
        {"face index", [](vxScene* s) { s->mMeshes[0]->mFaces[0].mIndices[1] = 3; },
         "OBJ export: a face of mesh 0 refers to vertex 3 of 3"},
        {"mesh index", [](vxScene* s) { s->mRootNode->mMeshes[0] = 7; },
         "OBJ export: a node refers to mesh 7, which does not exist"},
        {"material index", [](vxScene* s) { s->mMeshes[0]->mMaterialIndex = 1; },
         "OBJ export: mesh 0 refers to material 1, which does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneBuilder b;
        b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
        // Built anew for each case, so one broken reference cannot hide the message of the next.
        std::unique_ptr<vxScene> scene = b.Build();
        c.breakIt(scene.get());
        try {
            // The constructor itself must throw: references are checked while the pools are
            // gathered, before either text is requested.
            Vorlix::ObjExporter writer("out.obj", scene.get());
            ADD_FAILURE() << "no error";
        } catch (const DeadlyImportError& e) {
            EXPECT_STREQ(c.message, e.what());
        }
    }
}

TEST(ObjExporter, SceneWithoutNormalsGetsThemFromTheExporter) {
    SceneBuilder b;
    b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    std::unique_ptr<vxScene> scene = b.Build();
    ObjFiles files(scene.get());
    // The corners run counter-clockwise in the xy plane, so the generated normal is (1, 0, 0) x
    // (0, 1, 0) = (0, 0, 1), shared by all three.
    EXPECT_EQ((std::vector<std::string>{"vn 0 0 1"}), LinesStartingWith(files.obj, "vn "));
    EXPECT_EQ((std::vector<std::string>{"f  1//1 2//1 3//1"}), LinesStartingWith(files.obj, "f "));
    // The caller's scene is left as it was.
    EXPECT_EQ(nullptr, scene->mMeshes[0]->mNormals);
}

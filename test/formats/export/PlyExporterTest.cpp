// PLY writer: header, vertex components across meshes with different data,
// placeholders, face index offsets and failures.
#include "formats/ply/PlyExporter.h"

#include "ExportTestUtil.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Exporter.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ExportTest;

namespace {

const char* const kHeaderStart =
    "ply\n"
    "format ascii 1.0\n"
    "comment Created by Tolvane - https://vorlix.example.org (v3.1.0)\n";

vxVector3D V(float x, float y, float z) {
    return vxVector3D(x, y, z);
}

std::string Write(const vxScene* scene) {
    Vorlix::PlyExporter writer("out.ply", scene);
    return writer.GetText();
}

// The text between "end_header\n" and the end.
std::string Body(const std::string& text) {
    const size_t end = text.find("end_header\n");
    // The marker is 11 characters long, ten for the word and one for the line break, so the result
    // begins with the first vertex line. The npos check is needed because npos + 11 would wrap
    // round to 10 and return part of the header.
    return end == std::string::npos ? std::string() : text.substr(end + 11);
}

std::vector<std::string> Properties(const std::string& text) {
    // The face list also starts with "property ", so expected results end with its line after the
    // vertex components.
    return LinesStartingWith(text, "property ");
}

} // namespace

TEST(PlyExporter, WritesHeaderVerticesAndFaces) {
    SceneBuilder b;
    MeshData d;
    // The numbers test the printing: 1234567 has seven digits and must not be cut to six or gain
    // an exponent, and -0.00001f, which no float holds exactly, comes out with nine significant
    // digits as -9.99999975e-06.
    d.positions = {V(0, 0, 0), V(1.5f, 0, 0), V(1, 1234567.f, 0), V(0, 1, -0.00001f)};
    d.normals = {V(0, 0, 1), V(0, 0, 1), V(0, 0.5f, 1), V(0, 0, 1)};
    // The 0.75 is a third texture coordinate; the header declares just s and t, so it must not
    // show up in the first vertex line.
    d.uvs = {{V(0, 0, 0.75f), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)}};
    d.colors = {{vxColor4D(1, 0, 0, 1), vxColor4D(0, 1, 0, 0.5f), vxColor4D(0, 0, 1, 1), vxColor4D(0.25f, 0.25f, 0.25f, 0)}};
    d.faces = {{0, 1, 2}, {0, 2, 3}};
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();

    BlobResult r = ExportBlobs(scene.get(), "ply");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(1u, r.files.size());
    // A vertex line follows the order of the declared properties. The second one reads as position
    // 1.5 0 0, normal 0 0 1, texture coordinate 1 0 and colour 0 1 0 0.5. Each face line starts
    // with its number of indices.
    EXPECT_EQ(std::string(kHeaderStart) +
                  "element vertex 4\n"
                  "property float x\nproperty float y\nproperty float z\n"
                  "property float nx\nproperty float ny\nproperty float nz\n"
                  "property float s\nproperty float t\n"
                  "property float r\nproperty float g\nproperty float b\nproperty float a\n"
                  "element face 2\n"
                  "property list uint uint vertex_index\n"
                  "end_header\n"
                  "0 0 0 0 0 1 0 0 1 0 0 1\n"
                  "1.5 0 0 0 0 1 1 0 0 1 0 0.5\n"
                  "1 1234567 0 0 0.5 1 1 1 0 0 1 1\n"
                  "0 1 -9.99999975e-06 0 0 1 0 1 0.25 0.25 0.25 0\n"
                  "3 0 1 2\n"
                  "3 0 2 3\n",
              r.main());
}

TEST(PlyExporter, EmptySceneDeclaresNothingButPositions) {
    SceneBuilder b;
    std::unique_ptr<vxScene> scene = b.Build();
    // Even without meshes, x, y, z and the face list stay declared with counts of 0, so the header
    // is complete and the body empty.
    EXPECT_EQ(std::string(kHeaderStart) +
                  "element vertex 0\n"
                  "property float x\nproperty float y\nproperty float z\n"
                  "element face 0\n"
                  "property list uint uint vertex_index\n"
                  "end_header\n",
              Write(scene.get()));
}

TEST(PlyExporter, MeshesWithDifferentDataShareOneLayout) {
    SceneBuilder b;
    // A: no normals, texture sets 0 and 1, tangents without bitangents.
    MeshData a = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    a.uvs = {{V(0.5f, 0.5f, 9), V(0.5f, 0.5f, 9), V(0.5f, 0.5f, 9)}, {V(2, 3, 0), V(2, 3, 0), V(2, 3, 0)}};
    // Mesh A alone would not declare tangents, because it lacks bitangents. Here mesh B makes the
    // file declare them, and A's lines get placeholders for all six values, its own tangent (1, 0,
    // 0) included.
    a.tangents = {V(1, 0, 0), V(1, 0, 0), V(1, 0, 0)};
    // B: normals, texture set 0, tangents with bitangents, colour set 0.
    MeshData bm = Triangle(V(5, 0, 0), V(6, 0, 0), V(5, 1, 0));
    bm.normals = {V(0, 0, 1), V(0, 0, 1), V(0, 0, 1)};
    bm.uvs = {{V(0.25f, 0.75f, 0), V(0.25f, 0.75f, 0), V(0.25f, 0.75f, 0)}};
    bm.tangents = {V(1, 0, 0), V(1, 0, 0), V(1, 0, 0)};
    bm.bitangents = {V(0, 1, 0), V(0, 1, 0), V(0, 1, 0)};
    bm.colors = {{vxColor4D(1, 1, 1, 1), vxColor4D(1, 1, 1, 1), vxColor4D(1, 1, 1, 1)}};
    b.AddMesh(a);
    b.AddMesh(bm);
    std::unique_ptr<vxScene> scene = b.Build();

    const std::string text = Write(scene.get());
    // The header is the union of what the two meshes hold. Set 0 uses the plain names s and t,
    // while set 1 gets a number, s1 and t1.
    EXPECT_EQ((std::vector<std::string>{"property float x", "property float y", "property float z",
                                        "property float nx", "property float ny", "property float nz",
                                        "property float s", "property float t", "property float s1",
                                        "property float t1", "property float r", "property float g",
                                        "property float b", "property float a", "property float tx",
                                        "property float ty", "property float tz", "property float bx",
                                        "property float by", "property float bz",
                                        "property list uint uint vertex_index"}),
              Properties(text));
    const std::vector<std::string> body = Lines(Body(text));
    ASSERT_EQ(8u, body.size());
    // Missing data is written as 0.0 for normals, tangents and bitangents and as -1.0 for texture
    // coordinates and colours. The decimal point sets these placeholders apart from real zeros,
    // which print as 0.
    EXPECT_EQ("0 0 0 0.0 0.0 0.0 0.5 0.5 2 3 -1.0 -1.0 -1.0 -1.0 0.0 0.0 0.0 0.0 0.0 0.0", body[0]);
    EXPECT_EQ("5 0 0 0 0 1 0.25 0.75 -1.0 -1.0 1 1 1 1 1 0 0 0 1 0", body[3]);
    // The second mesh's indices start after the first mesh's vertices.
    EXPECT_EQ("3 0 1 2", body[6]);
    EXPECT_EQ("3 3 4 5", body[7]);
}

TEST(PlyExporter, SetsAreDeclaredOnlyFromSetZeroUp) {
    SceneBuilder b;
    MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    // An empty set 0 keeps set 1 out of the file as well, in the header and in the vertex lines
    // alike.
    d.uvs = {{}, {V(1, 1, 0), V(1, 1, 0), V(1, 1, 0)}};                        // only set 1
    d.colors = {{}, {vxColor4D(), vxColor4D(), vxColor4D()}};                  // only set 1
    d.tangents = {V(1, 0, 0), V(1, 0, 0), V(1, 0, 0)};                          // no bitangents
    b.AddMesh(d);
    MeshData empty;  // a mesh without vertices sets nothing
    empty.normals = {};
    b.AddMesh(empty);
    std::unique_ptr<vxScene> scene = b.Build();

    const std::string text = Write(scene.get());
    EXPECT_EQ((std::vector<std::string>{"property float x", "property float y", "property float z",
                                        "property list uint uint vertex_index"}),
              Properties(text));
    EXPECT_EQ("0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", Body(text));
}

TEST(PlyExporter, FacesOfAnySize) {
    SceneBuilder b;
    MeshData d;
    d.positions = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0), V(0, 2, 0)};
    d.faces = {{4}, {0, 1}, {0, 1, 2, 3, 4}, {}};
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();
    const std::vector<std::string> body = Lines(Body(Write(scene.get())));
    // Five vertex lines and four face lines. The face without indices still gets its line, a lone
    // 0, so no face disappears from the list.
    ASSERT_EQ(9u, body.size());
    EXPECT_EQ((std::vector<std::string>{"1 4", "2 0 1", "5 0 1 2 3 4", "0"}),
              std::vector<std::string>(body.begin() + 5, body.end()));
}

TEST(PlyExporter, FailuresEndTheExportWithAMessage) {
    SceneBuilder b;
    b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    std::unique_ptr<vxScene> scene = b.Build();
    {
        Vorlix::Exporter exporter;
        auto* io = new RecordingIOSystem();
        io->refuse = {"out/m.ply"};
        exporter.SetIOHandler(io);
        EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), "ply", "out/m.ply"));
        EXPECT_STREQ("could not open output .ply file: out/m.ply", exporter.GetErrorString());
    }
    {
        Vorlix::Exporter exporter;
        auto* io = new RecordingIOSystem();
        // The record of files is fetched before the handler goes to the exporter, so nothing here
        // has to reach through io once it has been handed over.
        auto files = io->files();
        exporter.SetIOHandler(io);
        ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), "ply", "out/m.ply"));
        EXPECT_EQ("wt", files->modes["out/m.ply"]);
    }
    // The mesh has vertices 0 to 2, so 3 is the smallest index out of range and catches a
    // comparison that is off by one. This damages the scene shared by the blocks above and
    // therefore has to come last.
    scene->mMeshes[0]->mFaces[0].mIndices[2] = 3;
    try {
        Vorlix::PlyExporter writer("out.ply", scene.get());
        ADD_FAILURE() << "no error";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ("PLY export: a face refers to vertex 3 of 3", e.what());
    }
}

// STL writer: the text and binary layouts, facet normals, faces that are
// not triangles and failures.
#include "formats/stl/STLExporter.h"

#include "ExportTestUtil.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Exporter.h>
#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace ExportTest;

namespace {

vxVector3D V(float x, float y, float z) {
    return vxVector3D(x, y, z);
}

std::string Write(const vxScene* scene, bool binary) {
    Vorlix::STLExporter writer("out.stl", scene, binary);
    return writer.GetOutput();
}

uint32_t U32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Puts four little-endian bytes together from the highest down, so 05 00 00 00 gives 5 on a
    // machine of any byte order. The cast keeps bytes from 0x80 up from being sign-extended, and
    // at() throws if the output is too short.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
    return v;
}

float F32(const std::string& s, size_t at) {
    const uint32_t bits = U32(s, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Triangle i has the corners (i, 0, z), (i + 1, 0, z) and (i, 1, z) and three vertices of its own,
// so a facet can be recognised by its coordinates.
MeshData Triangles(unsigned int n, float z) {
    MeshData d;
    for (unsigned int i = 0; i < n; ++i) {
        d.positions.insert(d.positions.end(), {V(float(i), 0, z), V(float(i) + 1, 0, z), V(float(i), 1, z)});
        d.faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    return d;
}

} // namespace

TEST(STLExporter, WritesTheTextForm) {
    SceneBuilder b;
    MeshData d = Triangle(V(0, 0, 0), V(1.5f, 0, 0), V(0, 1, -0.25f));
    // The normals have length 2 and do not fit the tilted triangle, whose own normal points along
    // (0, 0.375, 1.5). The expected 0 0 1 shows that the facet normal comes from the vertex
    // normals and is brought to unit length.
    d.normals = {V(0, 0, 2), V(0, 0, 2), V(0, 0, 2)};
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();

    BlobResult r = ExportBlobs(scene.get(), "stl");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(1u, r.files.size());
    EXPECT_EQ("solid VorlixScene\n"
              " facet normal 0 0 1\n"
              "  outer loop\n"
              "  vertex 0 0 0\n"
              "  vertex 1.5 0 0\n"
              "  vertex 0 1 -0.25\n"
              "  endloop\n"
              " endfacet\n"
              "\n"
              "endsolid VorlixScene\n",
              r.main());
}

TEST(STLExporter, WritesTheBinaryForm) {
    SceneBuilder b;
    b.AddMesh(Triangles(2, 0.f));
    MeshData second = Triangles(3, 4.f);
    // Three normals of (0, 3, 0) add up to (0, 9, 0), so the facet normal read back below must be
    // (0, 1, 0). The first mesh has no normals.
    second.normals.assign(second.positions.size(), V(0, 3, 0));
    b.AddMesh(second);
    std::unique_ptr<vxScene> scene = b.Build();

    BlobResult r = ExportBlobs(scene.get(), "stlb");
    ASSERT_TRUE(r.ok) << r.error;
    const std::string& out = r.main();
    // 80 bytes of header and 4 of count make 84, and each of the five facets adds twelve floats
    // and two attribute bytes, in all 334 bytes.
    ASSERT_EQ(84u + 5u * 50u, out.size());
    EXPECT_EQ(std::string("VorlixScene") + std::string(69, '\0'), out.substr(0, 80));
    EXPECT_EQ(5u, U32(out, 80));

    // Facet 3 is the second mesh's second triangle.
    const size_t at = 84 + 3 * 50;
    EXPECT_EQ(0.f, F32(out, at));
    EXPECT_EQ(1.f, F32(out, at + 4));
    EXPECT_EQ(0.f, F32(out, at + 8));
    // These are the corners of triangle 1 of Triangles(3, 4.f). They start 12 bytes into the
    // facet, after the normal, and the two attribute bytes follow at 48.
    const float corners[9] = {1, 0, 4, 2, 0, 4, 1, 1, 4};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(corners[i], F32(out, at + 12 + 4 * i)) << i;
    EXPECT_EQ('\0', out[at + 48]);
    EXPECT_EQ('\0', out[at + 49]);
}

TEST(STLExporter, EmptyScene) {
    SceneBuilder b;
    std::unique_ptr<vxScene> scene = b.Build();
    EXPECT_EQ("solid VorlixScene\nendsolid VorlixScene\n", Write(scene.get(), false));
    const std::string binary = Write(scene.get(), true);
    ASSERT_EQ(84u, binary.size());
    EXPECT_EQ(0u, U32(binary, 80));
}

TEST(STLExporter, FacetNormals) {
    struct Case {
        const char* what;
        std::vector<vxVector3D> normals;
        const char* line;
    };
    // In the second case the sum is (1, 2, 0) with length sqrt(5), hence 0.447 and 0.894. Where
    // the sum is zero or NaN there is no direction to give, and the expected normal is 0 0 0.
    const Case cases[] = {
        {"no normals", {}, " facet normal 0 0 0"},
        {"smooth normals give their normalised mean", {V(1, 0, 0), V(0, 1, 0), V(0, 1, 0)}, " facet normal 0.44721359 0.89442718 0"},
        {"a sum without direction", {V(1, 0, 0), V(-1, 0, 0), V(0, 0, 0)}, " facet normal 0 0 0"},
        {"undefined normals", {V(NAN, NAN, NAN), V(0, 0, 1), V(0, 0, 1)}, " facet normal 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneBuilder b;
        MeshData d = Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
        d.normals = c.normals;
        b.AddMesh(d);
        std::unique_ptr<vxScene> scene = b.Build();
        EXPECT_EQ((std::vector<std::string>{c.line}), LinesStartingWith(Write(scene.get(), false), " facet normal"));
        const std::string binary = Write(scene.get(), true);
        ASSERT_EQ(134u, binary.size());
        float n[3];
        for (int i = 0; i < 3; ++i) n[i] = F32(binary, 84 + 4 * i);
        EXPECT_FALSE(std::isnan(n[0]) || std::isnan(n[1]) || std::isnan(n[2]));
    }
}

TEST(STLExporter, OnlyTrianglesAreWrittenAndCounted) {
    // Lines and points, as triangulation leaves them, and a polygon written
    // directly: STL has no place for any of them.
    SceneBuilder b;
    MeshData d;
    d.positions = {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), V(0, 1, 0)};
    // Two of the five faces are triangles, {0, 1, 3} and {1, 2, 3}. The line, the point and the
    // quad are the three that the warning counts; the quad is left out whole, not split.
    d.faces = {{0, 1}, {0, 1, 3}, {2}, {0, 1, 2, 3}, {1, 2, 3}};
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();

    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        VorlixTest::ScopedTestLogger log;  // a fresh one: the logger drops repeated lines
        const std::string out = Write(scene.get(), binary);
        EXPECT_EQ(1u, log.record().count("STL export: left out 3 faces that are not triangles"));
        if (!binary) {
            EXPECT_EQ(2u, LinesStartingWith(out, " facet normal").size());
            EXPECT_EQ(6u, LinesStartingWith(out, "  vertex ").size());
            continue;
        }
        ASSERT_EQ(84u + 2u * 50u, out.size());
        // The stored count has to be the number of facets written, 2, and not the mesh's five
        // faces, or a reader would expect 334 bytes where there are 184.
        EXPECT_EQ(2u, U32(out, 80));
        EXPECT_EQ(1.f, F32(out, 84 + 12 + 24 + 4));   // y of the first triangle's third corner (0, 1, 0)
        EXPECT_EQ(2.f, F32(out, 84 + 50 + 12 + 12));  // x of the second triangle's second corner (2, 0, 0)
    }

    // Triangles alone need no warning.
    SceneBuilder t;
    t.AddMesh(Triangles(2, 0.f));
    std::unique_ptr<vxScene> plain = t.Build();
    VorlixTest::ScopedTestLogger log;
    Write(plain.get(), true);
    EXPECT_EQ(0u, log.record().count("left out"));
}

TEST(STLExporter, FilesOfScenesWithLinesReadBack) {
    SceneBuilder b;
    MeshData d = Triangles(3, 1.f);
    // The line and the point go between the first and second triangle, so the writer has to step
    // over them and carry on.
    d.faces.insert(d.faces.begin() + 1, {{0, 4}, {5}});
    b.AddMesh(d);
    std::unique_ptr<vxScene> scene = b.Build();
    for (const char* format : {"stl", "stlb"}) {
        SCOPED_TRACE(format);
        BlobResult r = ExportBlobs(scene.get(), format);
        ASSERT_TRUE(r.ok) << r.error;
        Vorlix::Importer importer;
        // Both forms are passed with the same stl hint, so the reader must tell text from binary
        // by the content.
        const vxScene* back = VorlixTest::ReadFromMemory(importer, r.main(), 0, "stl");
        ASSERT_NE(nullptr, back) << importer.GetErrorString();
        unsigned int faces = 0;
        for (unsigned int m = 0; m < back->mNumMeshes; ++m) faces += back->mMeshes[m]->mNumFaces;
        EXPECT_EQ(3u, faces);
    }
}

TEST(STLExporter, FailuresEndTheExportWithAMessage) {
    SceneBuilder b;
    b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    std::unique_ptr<vxScene> scene = b.Build();
    for (const char* format : {"stl", "stlb"}) {
        SCOPED_TRACE(format);
        Vorlix::Exporter exporter;
        auto* io = new RecordingIOSystem();
        io->refuse = {"out/m.stl"};
        exporter.SetIOHandler(io);
        EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), format, "out/m.stl"));
        EXPECT_STREQ("could not open output .stl file: out/m.stl", exporter.GetErrorString());
    }
    for (const char* format : {"stl", "stlb"}) {
        SCOPED_TRACE(format);
        Vorlix::Exporter exporter;
        auto* io = new RecordingIOSystem();
        auto files = io->files();
        exporter.SetIOHandler(io);
        ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), format, "out/m.stl"));
        // Binary output needs wb: in text mode some platforms, such as Windows, turn each 0x0A
        // byte into two and would shift the data after it.
        EXPECT_EQ(std::string(format) == "stl" ? "wt" : "wb", files->modes["out/m.stl"]);
    }
    // The mesh has three vertices, so index 100 is out of range and the constructor must throw.
    // The damaged scene is shared with the loops above, so this step stays last.
    scene->mMeshes[0]->mFaces[0].mIndices[0] = 100;
    try {
        Vorlix::STLExporter writer("out.stl", scene.get(), true);
        ADD_FAILURE() << "no error";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ("STL export: a face of mesh 0 refers to vertex 100 of 3", e.what());
    }
}

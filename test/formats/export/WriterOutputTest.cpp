// What all writers share: their rows in the exporter's table, and output
// that is handed to the file in pieces.
#include "formats/obj/ObjExporter.h"
#include "formats/ply/PlyExporter.h"
#include "formats/stl/STLExporter.h"

#include "ExportTestUtil.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Exporter.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ExportTest;

namespace {

// A strip of n triangles with normals and texture coordinates.
std::unique_ptr<vxScene> Strip(unsigned int n) {
    SceneBuilder b;
    MeshData d;
    d.uvs.resize(1);
    // A strip of n triangles needs n + 2 vertices. The y value alternates between 0 and 1.5, so no
    // triangle collapses, and x changes at each vertex, so the rows differ and a lost or repeated
    // piece shows up.
    for (unsigned int i = 0; i < n + 2; ++i) {
        const float x = 0.001f * float(i) + 0.123456f, y = float(i % 2) * 1.5f;
        d.positions.emplace_back(x, y, -x * 0.5f);
        d.normals.emplace_back(0.f, 0.f, 1.f);
        d.uvs[0].emplace_back(x, y, 0.f);
    }
    // Triangle i uses vertices i to i + 2, so the last one, n - 1, ends at n + 1, the last vertex
    // there is.
    for (unsigned int i = 0; i < n; ++i) d.faces.push_back({i, i + 1, i + 2});
    b.AddMesh(d);
    return b.Build();
}

// The whole output of a format's writer, built in memory.
std::string InMemory(const std::string& format, const vxScene* scene) {
    // An id other than "obj" and "ply" ends up at the STL writer, whose flag selects binary for
    // "stlb". The file name is the same for all formats, so the text compared with it must not
    // depend on the name for formats other than obj.
    if (format == "obj") return Vorlix::ObjExporter("big.obj", scene).GetObjText();
    if (format == "ply") return Vorlix::PlyExporter("big.obj", scene).GetText();
    return Vorlix::STLExporter("big.obj", scene, format == "stlb").GetOutput();
}

} // namespace

TEST(ExportFormats, WritersAreRegisteredInTableOrder) {
    Vorlix::Exporter exporter;
    struct Row {
        std::string id, description, extension;
    };
    std::vector<Row> rows;
    // Walks the whole table and keeps the four ids in the order met. Other formats may stand
    // between them without disturbing the test; a changed order among the four fails it.
    for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const vxExportFormatDesc* d = exporter.GetExportFormatDescription(i);
        const std::string id = d->id;
        if (id == "obj" || id == "stl" || id == "stlb" || id == "ply") rows.push_back({id, d->description, d->fileExtension});
    }
    // Has to be an ASSERT, as the loop below indexes four rows.
    ASSERT_EQ(4u, rows.size());
    const Row expected[] = {
        {"obj", "Wavefront OBJ format", "obj"},
        {"stl", "Stereolithography", "stl"},
        {"stlb", "Stereolithography (binary)", "stl"},
        {"ply", "Stanford Polygon Library", "ply"},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i].id, rows[i].id);
        EXPECT_EQ(expected[i].description, rows[i].description);
        EXPECT_EQ(expected[i].extension, rows[i].extension);
    }
}

TEST(WriterOutput, LargeFilesArriveInPiecesAndComplete) {
    std::unique_ptr<vxScene> scene = Strip(30000);
    for (const char* format : {"obj", "ply", "stl", "stlb"}) {
        SCOPED_TRACE(format);
        Vorlix::Exporter exporter;
        auto* io = new RecordingIOSystem();
        // The handle on the recorded files is taken before the exporter gets the handler, and the
        // results are read through it, not through io. The test itself never deletes io.
        auto files = io->files();
        exporter.SetIOHandler(io);
        const std::string path = std::string("big.") + format;
        ASSERT_EQ(vxReturn_SUCCESS, exporter.Export(scene.get(), format, path.c_str())) << exporter.GetErrorString();
        const std::string& written = files->content[path];
        // Both checks are needed: the size shows that the output cannot fit in two chunks, and the
        // number of writes shows that it was not gathered and handed over at once.
        EXPECT_GT(written.size(), 2 * Vorlix::TextOutput::kChunk);
        EXPECT_GT(files->writes[path], 2);
        // Joined together, the pieces must equal the text built in memory, so nothing may be lost,
        // doubled or reordered where one piece ends and the next begins.
        EXPECT_EQ(InMemory(format, scene.get()), written);
    }
}

TEST(WriterOutput, AWriteThatFallsShortEndsTheExport) {
    std::unique_ptr<vxScene> scene = Strip(30000);
    struct Case {
        const char* format;
        const char* message;
    };
    const Case cases[] = {
        {"obj", "could not write output .obj file: big.out"},
        {"ply", "could not write output .ply file: big.out"},
        {"stl", "could not write output .stl file: big.out"},
        {"stlb", "could not write output .stl file: big.out"},
    };
    // Each case gets its own exporter and handler, so neither the error text nor the recorded
    // files carry over from the previous format.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Vorlix::Exporter exporter;
        auto* io = new RecordingIOSystem();
        io->failAfter = 1;  // the first piece arrives, the second does not
        auto files = io->files();
        exporter.SetIOHandler(io);
        EXPECT_EQ(vxReturn_FAILURE, exporter.Export(scene.get(), c.format, "big.out"));
        // The message names the path given to Export(), and the text and binary STL writers share
        // one wording.
        EXPECT_STREQ(c.message, exporter.GetErrorString());
        // Only the first piece arrived.
        EXPECT_GT(files->content["big.out"].size(), Vorlix::TextOutput::kChunk / 2);
        // The bounds leave room for a first piece shorter than a full chunk. Anything above kChunk
        // would mean that data of a later piece was kept after the failure.
        EXPECT_LE(files->content["big.out"].size(), Vorlix::TextOutput::kChunk);
    }
}

TEST(WriterOutput, BrokenScenesFailBeforeAnythingIsWritten) {
    // The writers themselves, without the exporter's steps in front of them.
    const struct {
        const char* format;
        Vorlix::Exporter::fpExportFunc write;
    } writers[] = {{"obj", &Vorlix::ExportSceneObj},
                   {"ply", &Vorlix::ExportScenePly},
                   {"stl", &Vorlix::ExportSceneSTL},
                   {"stlb", &Vorlix::ExportSceneSTLBinary}};
    for (const auto& w : writers) {
        SCOPED_TRACE(w.format);
        std::unique_ptr<vxScene> scene = Strip(30000);
        // The strip has 30002 vertices, so 1000000 is out of range. Breaking the last face is the
        // strict case: a writer that checked faces while writing would have handed over earlier
        // pieces before finding it.
        scene->mMeshes[0]->mFaces[29999].mIndices[2] = 1000000;
        RecordingIOSystem io;
        try {
            w.write("broken.out", &io, scene.get());
            // Reached only if the writer returns normally. ADD_FAILURE records the error and goes
            // on, so the remaining writers are still tested.
            ADD_FAILURE() << "no error";
        } catch (const DeadlyImportError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("refers to vertex 1000000")) << e.what();
        }
        // A failed check must leave no trace in the file system, not even the start of the output.
        EXPECT_TRUE(io.files()->order.empty());
    }
}

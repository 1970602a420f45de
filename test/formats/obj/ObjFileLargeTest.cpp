// A generated file of real-world size: the scene holds what the generator wrote.
#include "formats/obj/ObjGenerator.h"
#include "formats/obj/ObjTestUtil.h"

#include "core/DefaultIOSystem.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace Vorlix;

namespace {

// The generator's Stats serve as the expected values: the file is written, read back, and the
// reader's totals are compared with what was written. A failed ASSERT returns from this function
// only, so the caller goes on with its next size. The options need at least three objects, because
// nodes 0 to 2 are looked at by index below.
void CheckGeneratedFile(const ObjGen::Options& options) {
    const std::string path = VorlixTest::TempDir() + "large/generated.obj";
    VorlixTest::WriteTempFile("large/generated.mtl", ObjGen::MaterialLibrary(options.materials));
    ObjGen::Stats stats;
    {
        // The block ends the stream's life, which flushes and closes the file before the reader
        // opens it. Opening also truncates, so a second call replaces the first call's file under
        // the same path.
        std::ofstream out(path, std::ios::binary);
        stats = ObjGen::Generate(options, "generated.mtl",
                                 [&](const std::string& piece) { out.write(piece.data(), piece.size()); });
    }
    ASSERT_GE(stats.faces, 50000u);

    DefaultIOSystem io;
    Importer importer;
    ObjFileImporter reader;
    std::unique_ptr<vxScene> scene(reader.ReadFile(&importer, path, &io));
    ASSERT_NE(nullptr, scene) << reader.GetErrorString();

    // Fatal on a mismatch, since the child nodes are indexed further down.
    ASSERT_EQ(stats.objects, scene->mRootNode->mNumChildren);
    EXPECT_EQ(stats.meshes, scene->mNumMeshes);
    // One material more than the library declares: with 4 declared, 5 are expected. The mesh loop
    // requires indices from 1 up, so no mesh may use material 0.
    EXPECT_EQ(options.materials + 1u, scene->mNumMaterials);

    size_t faces = 0, vertices = 0, triangles = 0, quads = 0;
    for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
        const vxMesh& mesh = *scene->mMeshes[m];
        faces += mesh.mNumFaces;
        vertices += mesh.mNumVertices;
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
            // Each comparison adds 0 or 1, which makes these plain counters.
            triangles += mesh.mFaces[f].mNumIndices == 3;
            quads += mesh.mFaces[f].mNumIndices == 4;
        }
        EXPECT_NE(nullptr, mesh.mNormals);
        EXPECT_GE(mesh.mMaterialIndex, 1u);
    }
    EXPECT_EQ(stats.faces, faces);
    // Vertices equal face corners, so corners that share a position still get a vertex each.
    EXPECT_EQ(stats.corners, vertices);
    EXPECT_EQ(stats.triangles, triangles);
    EXPECT_EQ(stats.quads, quads);

    // Object 0 writes "v/t/n", object 1 relative indices, object 2 "v//n".
    const vxNode* const* nodes = scene->mRootNode->mChildren;
    EXPECT_EQ("part_1", std::string(nodes[1]->mName.data));
    EXPECT_NE(nullptr, scene->mMeshes[nodes[0]->mMeshes[0]]->mTextureCoords[0]);
    EXPECT_NE(nullptr, scene->mMeshes[nodes[1]->mMeshes[0]]->mTextureCoords[0]);
    EXPECT_EQ(nullptr, scene->mMeshes[nodes[2]->mMeshes[0]]->mTextureCoords[0]);

    // Relative and absolute indices reach the same positions: the first corner
    // of each object is its grid's corner (object * 3, height, 0).
    for (unsigned int o = 0; o < 3; ++o) {
        const vxMesh& mesh = *scene->mMeshes[nodes[o]->mMeshes[0]];
        const vxVector3D& p = mesh.mVertices[mesh.mFaces[0].mIndices[0]];
        // Object 2, for example, has to start at x = 6.
        EXPECT_FLOAT_EQ(3.f * o, p.x) << o;
        EXPECT_FLOAT_EQ(ObjGen::Detail::Height(o, 0, 0) / 1e6f, p.y) << o;
        EXPECT_FLOAT_EQ(0.f, p.z) << o;
    }
}

} // namespace

// About 6 MB, and about 13 MB: a text the reader hands back while reading.
TEST(ObjFileLarge, GeneratedFilesWithFiftyThousandFacesAndMore) {
    ObjGen::Options options;
    options.objects = 6;
    options.cellsX = 90;
    options.cellsY = 70;
    options.materials = 4;
    options.bandRows = 16;
    {
        SCOPED_TRACE("50 000 faces");
        CheckGeneratedFile(options);
    }
    // The other options carry over from the first run; only the grid grows.
    options.cellsX = 130;
    options.cellsY = 100;
    SCOPED_TRACE("100 000 faces");
    CheckGeneratedFile(options);
}

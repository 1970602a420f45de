// Nendo reader: file versions, object slots, face walks along the edges,
// recognition and malformed files.
#include "formats/ndo/NDOImporter.h"
#include "formats/ndo/NDOTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/BinaryWriter.h"
#include "support/ImportHelpers.h"
#include "support/LargePolygons.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Vorlix;
using namespace NDOTest;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

// Validation is on by default, so a scene that comes back has also passed that step. Tests that
// care only about the reader's own result pass 0 as the flags.
struct Import : VorlixTest::MemoryImport<NDOImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "ndo", flags) {}
};

// The face's corners are the loop's positions, in order from some corner on.
void ExpectLoop(const vxMesh* mesh, const vxFace& face, const Model& m, const std::vector<uint32_t>& loop) {
    // A failed ASSERT leaves only this helper. The calling test runs on with its next face.
    ASSERT_EQ(loop.size(), face.mNumIndices);
    // A face may begin at any corner of its loop, because the reader picks the starting edge. The
    // search compares positions, so the vertices of a loop must be distinct for the offset to be
    // the right one.
    size_t offset = 0;
    while (offset < loop.size() && !(mesh->mVertices[face.mIndices[0]] == m.vertices[loop[offset]])) ++offset;
    ASSERT_LT(offset, loop.size());
    // The comparison wraps round the loop but keeps its direction. For the loop 0 3 2 1 and offset
    // 2 the corners must be 2 1 0 3; the same corners in reversed winding fail.
    for (size_t k = 0; k < loop.size(); ++k) {
        const vxVector3D& expected = m.vertices[loop[(offset + k) % loop.size()]];
        ExpectVector(mesh->mVertices[face.mIndices[k]], expected.x, expected.y, expected.z);
    }
}

// ---------------------------------------------------------------------------

TEST(NDOImporter, ClosedCubeGivesSixQuads) {
    const Model cube = Cube();
    // Six quads have 24 sides, and each edge serves two of them. `Edges()` pairs sides only when
    // they run in opposite directions, so 12 also shows that the cube's faces are wound
    // consistently.
    ASSERT_EQ(12u, cube.Edges().size());
    Import imp(NdoWriter("1.2", 1).Object("cube", cube).data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("$NDODummyRoot", root->mName.data);
    EXPECT_EQ(0u, root->mNumMeshes);
    ASSERT_EQ(1u, root->mNumChildren);
    const vxNode* node = root->mChildren[0];
    EXPECT_STREQ("cube", node->mName.data);
    EXPECT_EQ(root, node->mParent);
    EXPECT_TRUE(node->mTransformation.IsIdentity());
    ASSERT_EQ(1u, node->mNumMeshes);
    EXPECT_EQ(0u, node->mMeshes[0]);

    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(6u, mesh->mNumFaces);
    // Corners are not shared between faces: 6 faces with 4 corners each give 24 vertices, although
    // the file holds 8.
    EXPECT_EQ(24u, mesh->mNumVertices);
    unsigned int next = 0;
    // `next` runs from 0 to 23 across all faces, so each face must own the next four vertices in
    // turn. Mesh face f can be compared with `cube.faces[f]` because the cube's face ids are 0 to
    // 5 in list order.
    for (unsigned int f = 0; f < 6; ++f) {
        for (unsigned int k = 0; k < mesh->mFaces[f].mNumIndices; ++k) EXPECT_EQ(next++, mesh->mFaces[f].mIndices[k]);
        ExpectLoop(mesh, mesh->mFaces[f], cube, cube.faces[f]);
    }
    EXPECT_EQ(nullptr, mesh->mNormals);
    EXPECT_EQ(vxPrimitiveType_POLYGON, mesh->mPrimitiveTypes);
    EXPECT_EQ(1u, imp.scene->mNumMaterials); // the preprocessor's default
}

// The widths of counts and links and the hard-flag byte follow the version.
TEST(NDOImporter, VersionsDecideTheLayout) {
    // An edge is eight links and 8 trailing bytes, plus the hard flag from 1.1 on. That makes 8 *
    // 2 + 8 = 24 bytes for 1.0, 25 for 1.1 and 8 * 4 + 1 + 8 = 41 for the 32-bit layout, which
    // unknown versions share.
    struct Case {
        const char* version;
        const char* log;
        size_t edgeBytes;
    } cases[] = {
        {"1.0", "Info,  T0: NDO: file format is 1.0", 24},
        {"1.1", "Info,  T0: NDO: file format is 1.1", 25},
        {"1.2", "Info,  T0: NDO: file format is 1.2", 41},
        {"1.5", "Warn,  T0: NDO: Unrecognized nendo file format version, continuing happily ... :1.5", 41},
    };
    // The triangles share only the diagonal between vertices 0 and 2. The other four of the five
    // edges have a face on one side and name it on both.
    const Model model = TwoTriangles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The two files differ by one edge record only, since the header, the name and the width
        // of the edge count are the same. The size difference is therefore the size of that
        // record, which checks the writer before the reader is tried.
        const std::string withoutEdges = NdoWriter(c.version, 1).Name("t").EdgeTable({}).data;
        const std::string withEdge = NdoWriter(c.version, 1).Name("t").EdgeTable({EdgeLinks()}).data;
        EXPECT_EQ(c.edgeBytes, withEdge.size() - withoutEdges.size());

        ScopedTestLogger log;
        Import imp(NdoWriter(c.version, 1).Object("t", model).data);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains(c.log));
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        const vxMesh* mesh = imp.mesh();
        ASSERT_EQ(2u, mesh->mNumFaces);
        EXPECT_EQ(6u, mesh->mNumVertices);
        ExpectLoop(mesh, mesh->mFaces[0], model, model.faces[0]);
        ExpectLoop(mesh, mesh->mFaces[1], model, model.faces[1]);
    }
}

TEST(NDOImporter, UnknownVersionTextRunsToTheFirstNul) {
    ScopedTestLogger log;
    // The writer puts four NULs after the text "9.x". The message must end right behind the x, so
    // none of that padding may reach the version string.
    NdoWriter w("9.x", 0);
    Import imp(w.data, 0);
    EXPECT_TRUE(log.record().contains("continuing happily ... :9.x\n"));
}

// Faces in ascending id order, each walked from the last edge that names it.
TEST(NDOImporter, FacesStartAtTheirLastEdge) {
    Model m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
    m.faces = {{0, 1, 2}, {3, 4, 5}};
    // The ids are out of order and have gaps. They reach the file only through the edge links, as
    // the writer's face table holds plain positions, so the order of the mesh faces must come from
    // the edges.
    m.faceIds = {7, 3};
    Import imp(NdoWriter("1.1", 1).Object("two", m).data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumFaces);
    // Face 3 first; its last edge runs 5 -> 3, so the walk starts at vertex 5.
    ExpectVector(mesh->mVertices[0], 5, 6, 5);
    ExpectVector(mesh->mVertices[1], 5, 5, 5);
    ExpectVector(mesh->mVertices[2], 6, 5, 5);
    // Face 7 follows. Its edges are 0 -> 1, 1 -> 2 and 2 -> 0, the last of which starts at vertex
    // 2, so the corners come out as 2, 0, 1.
    ExpectVector(mesh->mVertices[3], 0, 1, 0);
    ExpectVector(mesh->mVertices[4], 0, 0, 0);
    ExpectVector(mesh->mVertices[5], 1, 0, 0);
}

// A face whose walk runs along 40000 edges.
TEST(NDOImporter, PolygonsOfMoreCornersThanAFaceHoldsBecomeTriangles) {
    for (const VorlixTest::LargePolygon& polygon :
         {VorlixTest::CirclePolygon(40000), VorlixTest::StarPolygon(40000)}) {
        SCOPED_TRACE(polygon.name);
        Model m;
        m.vertices = polygon.corners;
        m.faces = {std::vector<uint32_t>(polygon.corners.size())};
        // The loop visits the corners in order, which makes one edge from each corner to the next
        // and one back to the start. No second face shares them, so all the edges are one-sided.
        for (uint32_t i = 0; i < m.faces[0].size(); ++i) m.faces[0][i] = i;
        m.faceIds = {0};
        VorlixTest::ExpectLargePolygonImported<NDOImporter>(NdoWriter("1.2", 1).Object("disc", m).data, "ndo", polygon);
    }
}

TEST(NDOImporter, ObjectSlots) {
    NdoWriter w("1.2", 4);
    // The extras add two filled tables and a colour map behind the vertices. The later slots are
    // found only if the reader passes over exactly those bytes.
    w.Object("first", TwoTriangles(), true);
    w.Empty();
    w.Object("no edges", Model());
    w.Object("last", Cube(), true);
    w.data += "trailing bytes are not read";
    Import imp(w.data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    const vxNode* root = imp.scene->mRootNode;
    ASSERT_EQ(4u, root->mNumChildren);
    const char* names[] = {"first", "", "no edges", "last"};
    // An empty slot and an object without edges still get a node, but no mesh. Node and mesh
    // numbers therefore drift apart: child 3 uses mesh 1.
    const unsigned int meshes[] = {1, 0, 0, 1};
    for (unsigned int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(names[i], root->mChildren[i]->mName.data);
        EXPECT_EQ(root, root->mChildren[i]->mParent);
        EXPECT_EQ(meshes[i], root->mChildren[i]->mNumMeshes);
    }
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_EQ(0u, root->mChildren[0]->mMeshes[0]);
    EXPECT_EQ(1u, root->mChildren[3]->mMeshes[0]);
    EXPECT_EQ(2u, imp.mesh(0)->mNumFaces);
    EXPECT_EQ(6u, imp.mesh(1)->mNumFaces);
}

TEST(NDOImporter, NoObjectsGiveTheRootOnly) {
    // Both ways to have no geometry are covered: no slots at all, and two slots marked empty in
    // the 16-bit layout. The children are not counted here, since empty slots get nodes of their
    // own.
    for (const std::string& data : {NdoWriter("1.2", 0).data, NdoWriter("1.0", 2).Empty().Empty().data}) {
        const VorlixTest::ReaderResult r = VorlixTest::ReadWith<NDOImporter>(data, {}, "empty.ndo");
        ASSERT_NE(nullptr, r.scene) << r.error;
        EXPECT_STREQ("$NDODummyRoot", r.scene->mRootNode->mName.data);
        EXPECT_EQ(0u, r.scene->mNumMeshes);
        EXPECT_EQ(nullptr, r.scene->mMeshes);
        EXPECT_EQ(0u, r.scene->mRootNode->mNumMeshes);
    }
}

TEST(NDOImporter, LongNamesAreCut) {
    // The file stores all 2000 characters, of which 1023 are kept. The reader must still move past
    // the whole name, or the edge table behind it would be read from the wrong place.
    const std::string name(2000, 'n');
    Import imp(NdoWriter("1.2", 1).Object(name, TwoTriangles()).data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1023u, imp.scene->mRootNode->mChildren[0]->mName.length);
}

TEST(NDOImporter, Recognition) {
    NDOImporter reader;
    VorlixTest::MapIOSystem io;
    // The same content is stored without an extension and under a foreign one. Without an
    // extension the signature is looked at even when not asked for; with a foreign one only on
    // request. A null IO system leaves nothing to read, so "model" is then refused.
    io.files["model"] = NdoWriter("1.2", 0).data;
    io.files["model.bin"] = NdoWriter("1.2", 0).data;
    io.files["late"] = "xnendo 1.2";

    EXPECT_TRUE(reader.CanRead("a.ndo", nullptr, false));
    EXPECT_TRUE(reader.CanRead("A.NDO", nullptr, false));
    EXPECT_TRUE(reader.CanRead("model", &io, false));
    EXPECT_FALSE(reader.CanRead("model", nullptr, false));
    EXPECT_FALSE(reader.CanRead("model.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("model.bin", &io, true));
    EXPECT_FALSE(reader.CanRead("late", &io, true)); // only the first five bytes count

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Nendo Mesh Importer", desc->mName);
    EXPECT_STREQ("ndo", desc->mFileExtensions);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
}

// Walks that leave the tables, never come back, or ask for far more corners
// than the edges can border.
TEST(NDOImporter, BrokenTopologyIsRefused) {
    // The object gets a hand-made edge table, no entries in its face table and vertices at zero.
    // Faces exist only where the edges name them, which lets each case break one link.
    auto file = [](const std::vector<EdgeLinks>& edges, size_t numVertices) {
        Model m;
        m.vertices.resize(numVertices);
        return NdoWriter("1.2", 1).Name("bad").EdgeTable(edges).Rest(m).data;
    };
    auto edge = [](uint32_t v0, uint32_t v1, uint32_t f2, uint32_t f3, uint32_t n4, uint32_t n5) {
        EdgeLinks e;
        e.link[0] = v0, e.link[1] = v1, e.link[2] = f2, e.link[3] = f3, e.link[4] = n4, e.link[5] = n5;
        return e;
    };

    // Edge 0 leads into a loop of edges 1 and 2 that never returns to it.
    const std::vector<EdgeLinks> lasso = {edge(0, 0, 9, 9, 1, 1), edge(0, 0, 8, 8, 2, 2), edge(0, 0, 8, 8, 1, 1)};
    // Six faces share one ring of three edges, none of which borders most of them.
    std::vector<EdgeLinks> ring;
    // Edge n names the faces n and 100 + n, and the edges lead 0 -> 1 -> 2 -> 0. Each of the six
    // walks returns after 3 corners, 18 in all, but three edges with two sides each can border
    // only 6.
    for (uint32_t n = 0; n < 3; ++n) ring.push_back(edge(0, 0, n, 100 + n, (n + 1) % 3, (n + 1) % 3));

    // The out-of-range indices are tried on both sides of an edge. With three vertices 3 is the
    // first bad index, and with a single edge the link 1 already points past the table.
    std::vector<VorlixTest::BrokenFile> cases = {
        {"vertex index", file({edge(3, 3, 0, 0, 0, 0)}, 3), "Vertex index 3 of edge 0 is out of range"},
        {"second vertex index", file({edge(0, 7, 0, 1, 0, 0)}, 1), "Vertex index 7 of edge 0 is out of range"},
        {"edge index", file({edge(0, 0, 0, 0, 1, 1)}, 1), "Edge index 1 of edge 0 is out of range"},
        {"never returns", file(lasso, 1), "do not return to its first edge"},
        {"shared ring", file(ring, 1), "more corners than its edges can border"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(NDOImporter, MalformedFilesAreRefused) {
    const std::string good = NdoWriter("1.2", 1).Object("t", TwoTriangles()).data;
    // Some sizes are wrong only in wide arithmetic. 0x10000000 vertices of 16 bytes and 0x40000000
    // entries of 4 bytes both come to 2^32, which is 0 in 32 bits, and the name length 0xfffffff0
    // added to its offset 19 wraps to 3. Strings with NULs inside need their explicit length, as a
    // bare literal would end at the first NUL.
    std::vector<VorlixTest::BrokenFile> cases = {
        {"capital N", "Nendo 1.2" + good.substr(9), "Not a Nendo file; magic signature missing"},
        {"other magic", std::string("Zendo 1.2\0\0\0\0\0", 14), "Not a Nendo file; magic signature missing"},
        {"shorter than the magic", "nendo 1.", "End of file or read limit was reached"},
        {"header cut in the skip", std::string("nendo 1.2\0\0\0", 12), "End of file or read limit was reached"},
        {"no object count", std::string("nendo 1.2\0\0\0\0", 13), "End of file or stream limit was reached"},
        {"slot missing", NdoWriter("1.2", 2).Object("t", TwoTriangles()).data,
         "End of file or stream limit was reached"},
        {"name longer than the file", NdoWriter("1.2", 1).U8(1).U32(0xfffffff0u).data + "abc",
         "End of file or read limit was reached"},
        {"edge count", NdoWriter("1.2", 1).Name("n").U32(0xffffffffu).data, "End of file or stream limit was reached"},
        {"face count", NdoWriter("1.1", 1).Name("n").EdgeTable({}).U16(0xffff).data,
         "End of file or stream limit was reached"},
        {"vertex count", NdoWriter("1.2", 1).Name("n").EdgeTable({}).U32(0).U32(0x10000000u).data,
         "End of file or stream limit was reached"},
        {"skipped table", NdoWriter("1.2", 1).Name("n").EdgeTable({}).U32(0).U32(0).U32(0x40000000u).data,
         "End of file or stream limit was reached"},
        {"colour map runs", NdoWriter("1.0", 1).Name("n").EdgeTable({}).U16(0).U16(0).U16(0).U16(0).U8(1)
                                .U16(0xffff).U16(0xffff).U8(255).U8(0).U8(0).U8(0).data,
         "End of file or stream limit was reached"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(NDOImporter, EveryTruncationIsRefused) {
    for (const char* version : {"1.0", "1.1", "1.2"}) {
        SCOPED_TRACE(version);
        // The first object has the extras so that cuts also fall into the skipped tables and the
        // colour runs. Nothing follows the second object, so even the loss of the final byte has
        // to be noticed.
        const std::string file = NdoWriter(version, 2).Object("cube", Cube(), true).Object("t", TwoTriangles()).data;
        // The whole file must load first, or the refusal of its prefixes would prove nothing. The
        // prefixes are then read with flags 0, so a null scene comes from the reader and not from
        // validation.
        ASSERT_NE(nullptr, Import(file).scene);
        VorlixTest::ExpectCorruptionsEndCleanly(
            file, VorlixTest::Corruptions::Binary().Prefixes(1, 1).NoBytes(),
            [](const std::string& data) { return Import(data, 0); },
            [](const Import& imp, const VorlixTest::Corruption&) { EXPECT_EQ(nullptr, imp.scene); });
    }
}

TEST(NDOImporter, MissingAndEmptyFiles) {
    EXPECT_EQ("StreamReader: Unable to open file", VorlixTest::MissingFileError<NDOImporter>("none.ndo"));
    EXPECT_EQ("StreamReader: File is empty or EOF is already reached",
              VorlixTest::ReadWith<NDOImporter>("", {}, "empty.ndo").error);
}

} // namespace

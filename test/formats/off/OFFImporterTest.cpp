// OFF reader: header forms, comments, faces, index checks and malformed files.
#include "formats/off/OFFImporter.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "core/MemoryIOSystem.h"
#include "support/ImportHelpers.h"
#include "support/LargePolygons.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

// Feeds OFF text held in strings to OFFImporter and checks the resulting scene, the error text or
// the logged messages. Import reads the text as it is constructed, and the tests then look at its
// scene, error and mesh. ExpectCube holds the expected result for one cube, so tests of headers,
// comments and line ends only vary the spelling around the same data. Tests that check messages
// create the ScopedTestLogger before the import, since the messages arise during construction.
// Broken inputs are listed with their expected error text and run by a shared helper.
struct Import : VorlixTest::MemoryImport<OFFImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "off", flags) {}

};

// The corners of a unit cube, numbered 0 to 7 by line; the face lines below and the positions
// checked in ExpectCube rely on this order.
const char kCubeVertices[] =
    "0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
    "0 0 1\n1 0 1\n1 1 1\n0 1 1\n";
// Six quads with the corner count first. Changing the first or last line also changes the
// positions ExpectCube looks for.
const char kCubeFaces[] =
    "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n"
    "4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n";

void ExpectCube(const Import& imp) {
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(6u, mesh->mNumFaces);
    // Eight input vertices become 24, because every face corner gets a vertex of its own: 6 faces
    // of 4 corners.
    ASSERT_EQ(24u, mesh->mNumVertices);
    for (unsigned int f = 0; f < 6; ++f) {
        ASSERT_EQ(4u, mesh->mFaces[f].mNumIndices);
        // Output vertices are numbered in face order, so corner c of face f is 4 * f + c; the
        // input index survives only in the position.
        for (unsigned int c = 0; c < 4; ++c) EXPECT_EQ(4 * f + c, mesh->mFaces[f].mIndices[c]);
    }
    // Face 0 is "0 3 2 1", face 5 ends with vertex 7.
    ExpectVector(mesh->mVertices[1], 0.f, 1.f, 0.f);
    ExpectVector(mesh->mVertices[3], 1.f, 0.f, 0.f);
    // Output vertex 23 is 4 * 5 + 3, the last corner of face 5, which names input vertex 7 at (0,
    // 1, 1).
    ExpectVector(mesh->mVertices[23], 0.f, 1.f, 1.f);
    // The file carries no normals and the default flags only ask for validation, so none may
    // appear.
    EXPECT_EQ(nullptr, mesh->mNormals);
    EXPECT_EQ(0u, mesh->mMaterialIndex);
}

// ---------------------------------------------------------------------------

// Writers print whole coordinates with a trailing point ("1.").
TEST(OFFImporter, CoordinatesWithTrailingPoint) {
    // Besides plain "1." this has a point followed directly by an exponent: "1.e0" is 1 and "2.E1"
    // is 20. A number parser that stops at the point would leave the exponent behind as text.
    Import imp("OFF\n4 1 0\n0. 0. 0.\n1. 0 0.\n1.e0 1. -0.\n0 1.5 2.E1\n4 0 1 2 3\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(4u, mesh->mNumVertices);
    ExpectVector(mesh->mVertices[0], 0.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[1], 1.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[2], 1.f, 1.f, 0.f);
    ExpectVector(mesh->mVertices[3], 0.f, 1.5f, 20.f);
}

TEST(OFFImporter, ReadsCubeWithSceneAndMaterial) {
    Import imp(std::string("OFF\n8 6 12\n") + kCubeVertices + kCubeFaces);
    ExpectCube(imp);
    EXPECT_STREQ("<OFFRoot>", imp.scene->mRootNode->mName.data);
    EXPECT_EQ(0u, imp.scene->mRootNode->mNumChildren);
    ASSERT_EQ(1u, imp.scene->mRootNode->mNumMeshes);
    // The single mesh hangs on the root itself, which has no child nodes.
    EXPECT_EQ(0u, imp.scene->mRootNode->mMeshes[0]);
    // An equality check, not a bit test: with quads alone, no flag for points, lines or triangles
    // may be set beside the polygon flag.
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_POLYGON), imp.mesh()->mPrimitiveTypes);

    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* material = imp.scene->mMaterials[0];
    // The count pins the default material to the diffuse color and the two-sided flag checked
    // below, so adding a property in the reader makes this fail.
    EXPECT_EQ(2u, material->mNumProperties);
    vxColor4D diffuse;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialColor(material, VX_MATKEY_COLOR_DIFFUSE, &diffuse));
    EXPECT_FLOAT_EQ(0.6f, diffuse.r);
    EXPECT_FLOAT_EQ(0.6f, diffuse.g);
    EXPECT_FLOAT_EQ(0.6f, diffuse.b);
    EXPECT_FLOAT_EQ(1.0f, diffuse.a);
    int twoSided = 0;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialInteger(material, VX_MATKEY_TWOSIDED, &twoSided));
    EXPECT_EQ(1, twoSided);
}

// Every way of writing the header that real files use gives the same cube.
TEST(OFFImporter, HeaderForms) {
    const std::string body = std::string(kCubeVertices) + kCubeFaces;
    // Each entry ends its line itself, since the vertex lines are appended directly. In the last
    // entry the escape \xBF stops before the "O" because that letter is not a hexadecimal digit.
    const std::vector<std::string> headers = {
        "8 6 12\n",                         // no keyword line
        "OFF 8 6 12\n",                     // counts on the keyword line
        "OFF\t8 6\n",                       // without the edge count
        "off\n8 6 12\n",                    // lower case
        "OFFX\n8 6 12\n",                   // only the first letter counts
        "COFF\n8 6 12\n",                   // variants whose extra values are ignored
        "NOFF 8 6 12\n",
        "STCNOFF\n8 6 12\n",
        "# made by hand\nOFF # cube\n\n# counts\n8 6 12\n",
        "\xEF\xBB\xBFOFF\r\n8 6 12\r\n",   // byte-order mark, CR LF
    };
    for (const std::string& header : headers) {
        // The header is printed with a failure, which tells the forms apart although they all run
        // through the same checks.
        SCOPED_TRACE(header);
        ExpectCube(Import(header + body));
    }
}

TEST(OFFImporter, CommentsBlankLinesAndExtraValuesAreSkipped) {
    // The first vertex line holds seven numbers, of which the first three count, and the first
    // face line goes on after its four indices. Blank lines, lines of white space and comments
    // between the records do not use up any of the declared 8 vertices and 6 faces. Reading ends
    // with the sixth face, so the last line raises no error.
    const std::string text =
        "OFF\n"
        "# vertices and faces\n"
        "8 6 12\n"
        "0 0 0 1 0 0 1\n1 0 0\n\n  \t\n1 1 0\n# half way\n0 1 0\n"
        "0 0 1\n1 0 1\n1 1 1\n0 1 1\n"
        "   # faces\n"
        "4 0 3 2 1 255 0 0\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n\n4 2 3 7 6\n4 3 0 4 7\n"
        "this trailing text is never read 1.x\n";
    ExpectCube(Import(text));
}

TEST(OFFImporter, CRLineEnds) {
    std::string text = std::string("OFF\n8 6 12\n") + kCubeVertices + kCubeFaces;
    for (char& c : text) {
        // Replacing each line feed leaves a text without a single "\n", so a reader that splits on
        // that character alone would see one long line.
        if (c == '\n') c = '\r';
    }
    ExpectCube(Import(text));
}

// Polygons of any size up to the face limit; bad face lines are dropped with
// an error while the others stay.
TEST(OFFImporter, FaceCornerCounts) {
    ScopedTestLogger log;
    std::string vertices;
    // Vertex i lies at x = i, so the x of an output vertex tells which input index it came from.
    for (int i = 0; i < 12; ++i) vertices += std::to_string(i) + " 0 0\n";
    // Of the five face lines, "0" has no corners, "3 2 3" lacks an index and "x 1 2" has no corner
    // count. The ten-corner polygon and the single point "1 11" stay, which gives 10 + 1 = 11
    // output vertices.
    const std::string text = "OFF\n12 5 0\n" + vertices +
                             "0\n"
                             "10 0 1 2 3 4 5 6 7 8 9\n"
                             "3 2 3\n"
                             "1 11\n"
                             "x 1 2\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumFaces);
    ASSERT_EQ(11u, mesh->mNumVertices);
    EXPECT_EQ(10u, mesh->mFaces[0].mNumIndices);
    EXPECT_EQ(1u, mesh->mFaces[1].mNumIndices);
    // The point follows directly after the polygon's vertices 0 to 9, so the dropped line between
    // them took up no output vertices.
    EXPECT_EQ(10u, mesh->mFaces[1].mIndices[0]);
    ExpectVector(mesh->mVertices[9], 9.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[10], 11.f, 0.f, 0.f);
    EXPECT_TRUE(log.record().contains("OFF: Faces with zero indices aren't allowed"));
    EXPECT_TRUE(log.record().contains("OFF: A face has fewer vertex indices than its corner count"));
}

TEST(OFFImporter, ZeroCornerFaceIsDropped) {
    ScopedTestLogger log;
    Import imp("OFF\n4 3 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0\n3 0 1 2\n3 2 3 0\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The two triangles around the dropped line's place stay whole, giving 2 faces and 2 * 3 = 6
    // vertices.
    EXPECT_EQ(2u, imp.mesh()->mNumFaces);
    EXPECT_EQ(6u, imp.mesh()->mNumVertices);
    EXPECT_EQ(1u, log.record().count("OFF: Faces with zero indices aren't allowed"));
}

TEST(OFFImporter, IndexOutOfRangeUsesLastVertex) {
    ScopedTestLogger log;
    // Three vertices allow the indices 0 to 2, and the face asks for 3. Vertex 2 alone has y = 5,
    // so the position check shows which vertex stood in. A negative index or one beyond 32 bits is
    // not replaced like this: its face is dropped, as the malformed cases show.
    Import imp("OFF\n3 1 0\n0 0 0\n1 0 0\n0 5 0\n3 0 1 3\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ExpectVector(imp.mesh()->mVertices[2], 0.f, 5.f, 0.f);
    EXPECT_TRUE(log.record().contains("OFF: Vertex index is out of range"));
}

// Counts larger than the file: the error is logged and what is there is used;
// nothing is reserved for the declared sizes beyond the bytes present.
TEST(OFFImporter, CountsLargerThanTheData) {
    ScopedTestLogger log;
    // 4000000000 still fits in 32 unsigned bits, so it is not refused as too large a number and is
    // compared with the data instead.
    Import faces("OFF\n3 4000000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    ASSERT_NE(nullptr, faces.scene) << faces.error;
    EXPECT_EQ(1u, faces.mesh()->mNumFaces);
    EXPECT_TRUE(log.record().contains("OFF: The number of faces in the header is incorrect"));

    // The face line is taken as the fourth vertex, and then no face is left.
    Import vertices("OFF\n4000000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    EXPECT_EQ(nullptr, vertices.scene);
    // Too large a vertex count is only logged; what ends this import is that the vertices consumed
    // the face line.
    EXPECT_EQ("OFF: There are no valid faces", vertices.error);
    EXPECT_TRUE(log.record().contains("OFF: The number of verts in the header is incorrect"));
}

TEST(OFFImporter, MalformedFilesEndInErrorText) {
    std::string garbage;
    // Since 131 is odd, i * 131 + 7 passes through all 256 byte values in the first 256 steps, so
    // the 400 bytes are repeatable and include zero bytes and line ends.
    for (int i = 0; i < 400; ++i) garbage.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    // A digit in front makes the first line begin like a line of counts.
    garbage[0] = '9';
    // Each case has a name, the file's bytes and the error text expected. Faults in the header or
    // in a vertex have messages of their own, while a bad face is dropped, so files whose single
    // face is bad end with the message about no valid faces. That holds for corner counts of 40000
    // and 4294967295 with three indices behind them as well: the count is checked against the
    // line, not believed.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"no counts", "OFF\n\n# nothing\n", "OFF: There are no valid faces"},
        {"face count 0", "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", "OFF: There are no valid faces"},
        {"vertex count 0", "OFF\n0 1 0\n3 0 1 2\n", "OFF: The header declares no vertices"},
        {"word instead of counts", "hello world\n3 1\n", "OFF: There are no valid faces"},
        {"negative vertex count", "OFF\n-8 6 12\n", "OFF: The header holds a signed count"},
        {"negative face count", "OFF\n8 -6 12\n", "OFF: The header holds a signed count"},
        {"count beyond 32 bits", "OFF\n99999999999 6 12\n", "OFF: A count in the header is too large"},
        {"four-dimensional", "4OFF\n1 1 0\n0 0 0 1\n1 0\n", "OFF: Only three-dimensional files are supported"},
        {"n-dimensional", "nOFF\n3\n1 1 0\n0 0 0\n1 0\n", "OFF: Only three-dimensional files are supported"},
        {"binary", "OFF BINARY\n\x01\x02\x03\x04\x05\x06\x07", "OFF: Binary files are not supported"},
        {"vertex with two numbers", "OFF\n3 1 0\n1.5 2\n", "cannot be converted into a value"},
        {"vertex at the end of the text", "OFF\n1 1 0\n1 2", "cannot be converted into a value"},
        {"truncated after the vertices", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n", "OFF: There are no valid faces"},
        {"only rejected faces", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n0\n3 0 1\n", "OFF: There are no valid faces"},
        {"negative index", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n", "OFF: There are no valid faces"},
        {"index beyond 32 bits", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 99999999999\n",
         "OFF: There are no valid faces"},
        {"corner count beyond the indices given", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n40000 0 1 2\n",
         "OFF: There are no valid faces"},
        {"absurd corner count", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4294967295 0 1 2\n",
         "OFF: There are no valid faces"},
        {"garbage", garbage, ""},
        {"too small", "OFF", "File is too small"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

// A face of more corners than a face holds keeps its geometry, as triangles.
TEST(OFFImporter, PolygonsOfMoreCornersThanAFaceHoldsBecomeTriangles) {
    // The count in the header, the vertex lines and the face line are all taken from this polygon,
    // so its size can be changed here alone.
    const VorlixTest::LargePolygon circle = VorlixTest::CirclePolygon(40000);
    std::string text = "OFF\n" + std::to_string(circle.corners.size()) + " 1 0\n";
    char buffer[64];
    for (const vxVector3D& c : circle.corners) {
        // Nine significant digits are enough to bring a single-precision value back exactly. Three
        // such numbers with signs, exponents and separators take about 50 characters, which the
        // buffer of 64 holds.
        std::snprintf(buffer, sizeof buffer, "%.9g %.9g %.9g\n", c.x, c.y, c.z);
        text += buffer;
    }
    text += std::to_string(circle.corners.size());
    // The indices run in file order, so the face visits the corners in the same order as the
    // circle they are compared with.
    for (size_t i = 0; i < circle.corners.size(); ++i) text += " " + std::to_string(i);
    VorlixTest::ExpectLargePolygonImported<OFFImporter>(text + "\n", "off", circle);
}

TEST(OFFImporter, FileThatDoesNotOpen) {
    // The message repeats the path exactly as it was passed in.
    EXPECT_EQ("Failed to open OFF file /nonexistent/dir/missing.off.", VorlixTest::MissingFileError<OFFImporter>("/nonexistent/dir/missing.off"));
}

TEST(OFFImporter, CanReadAndDescription) {
    OFFImporter reader;
    // Without a file system and with the last argument false, only the name can decide; the
    // extension is matched without regard to case, and a name without an extension is accepted.
    EXPECT_TRUE(reader.CanRead("mesh.off", nullptr, false));
    EXPECT_TRUE(reader.CanRead("MESH.OFF", nullptr, false));
    EXPECT_FALSE(reader.CanRead("mesh.obj", nullptr, false));
    EXPECT_TRUE(reader.CanRead("mesh", nullptr, false));

    const std::string off = "OFF\n3 1 0\n";
    const std::string other = "ply\nformat ascii 1.0\n";
    MemoryIOSystem offIO(reinterpret_cast<const uint8_t*>(off.data()), off.size());
    MemoryIOSystem otherIO(reinterpret_cast<const uint8_t*>(other.data()), other.size());
    // The ".bin" extension says nothing about OFF, and both calls below use the same name, so
    // their different answers can only come from the first bytes of the data.
    const std::string name = std::string(VX_MEMORYIO_MAGIC_FILENAME) + ".bin";
    EXPECT_TRUE(reader.CanRead(name, &offIO, true));
    EXPECT_FALSE(reader.CanRead(name, &otherIO, true));

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("OFF Importer", desc->mName);
    EXPECT_EQ(2u, desc->mFlags);
    EXPECT_STREQ("off", desc->mFileExtensions);
}

} // namespace

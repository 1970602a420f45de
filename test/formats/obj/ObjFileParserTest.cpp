// The OBJ line parser: what each statement leaves in the model.
#include "formats/obj/ObjTestUtil.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix;
using ObjFile::Corner;
using ObjFile::kBadIndex;
using ObjFile::kNoIndex;
using ObjTest::Parse;

namespace {

// Three positions, so indices 1 to 3 are in range. Tests put it first and append the statements
// they are about.
const char* const kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Corners of face `face` of the model, in order.
std::vector<Corner> CornersOf(const ObjFile::Model& model, size_t face) {
    // Corners of all faces lie in one array, and a face stores only its count. Its start is the
    // sum of the counts before it: after a triangle and a quad, face 2 starts at 3 + 4 = 7.
    size_t first = 0;
    for (size_t f = 0; f < face; ++f) first += model.mFaces[f].mNumCorners;
    return std::vector<Corner>(model.mCorners.begin() + first,
                               model.mCorners.begin() + first + model.mFaces[face].mNumCorners);
}

// Keeps only the position index of each corner, for tests where texture and normal indices play no
// part.
std::vector<uint32_t> Positions(const ObjFile::Model& model, size_t face) {
    std::vector<uint32_t> out;
    for (const Corner& c : CornersOf(model, face)) out.push_back(c.mVertex);
    return out;
}

// Names come in order of creation with repeats kept, so a test can tell a reselected object from a
// second one of the same name.
std::vector<std::string> ObjectNames(const ObjFile::Model& model) {
    std::vector<std::string> out;
    for (const auto& o : model.mObjects) out.push_back(o->mObjName);
    return out;
}

} // namespace

TEST(ObjFileParser, FaceWithoutObjectCreatesDefaultObject) {
    auto parser = Parse(std::string(kTriangle) + "f 1 2 3\n");
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ(1u, m.mObjects.size());
    EXPECT_EQ("defaultobject", m.mObjects[0]->mObjName);
    ASSERT_EQ(1u, m.mObjects[0]->mMeshes.size());
    // An object holds indices into the model's mesh array, not the meshes themselves, hence the
    // double lookup.
    const ObjFile::Mesh& mesh = *m.mMeshes[m.mObjects[0]->mMeshes[0]];
    EXPECT_EQ(1u, mesh.mNumFaces);
    EXPECT_EQ(3u, mesh.mNumIndices);
    // With neither a library nor a usemtl, the mesh has no material at all, even though the
    // default one exists at index 0.
    EXPECT_EQ(kNoIndex, mesh.mMaterialIndex);
    EXPECT_FALSE(mesh.mHasNormals);
    ASSERT_EQ(1u, m.mFaces.size());
    EXPECT_EQ(vxPrimitiveType_POLYGON, m.mFaces[0].mPrimitiveType);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Positions(m, 0));
    // The default material is always there, at index 0.
    ASSERT_EQ(1u, m.mMaterialLib.size());
    EXPECT_EQ("DefaultMaterial", m.mMaterialLib[0]);
    EXPECT_EQ(1u, m.mMaterialMap.count("DefaultMaterial"));
}

TEST(ObjFileParser, FaceIndexForms) {
    struct Case {
        const char* face;
        std::vector<Corner> corners;
    };
    const uint32_t N = kNoIndex;
    // File indices start at 1 and stored ones at 0. Negative ones count back from the pool's end:
    // with three vertices -3 gives 3 - 3 = 0, while -4 would give -1 and is stored as kBadIndex.
    // Such a corner stays in the face, and an index left out is kNoIndex.
    const std::vector<Case> cases = {
        {"f 1 2 3", {{0, N, N}, {1, N, N}, {2, N, N}}},
        {"f -3 -2 -1", {{0, N, N}, {1, N, N}, {2, N, N}}},
        {"f 1/1/1 2/2/2 3/3/3", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
        {"f 1//1 2//2 3//3", {{0, N, 0}, {1, N, 1}, {2, N, 2}}},
        {"f 1/1 2/2 3/3", {{0, 0, N}, {1, 1, N}, {2, 2, N}}},
        {"f +1 02 3", {{0, N, N}, {1, N, N}, {2, N, N}}},
        {"f -1/-1/-1 -2/-2/-2 -3/-3/-3", {{2, 2, 2}, {1, 1, 1}, {0, 0, 0}}},
        {"f\t1\t2\t3", {{0, N, N}, {1, N, N}, {2, N, N}}},
        // Normals on some corners only stay with their corners.
        {"f 1//3 2 3//1", {{0, N, 2}, {1, N, N}, {2, N, 0}}},
        // Below the first element or beyond 32 bits: never in range.
        {"f -4 1 99999999999", {{kBadIndex, N, N}, {0, N, N}, {kBadIndex, N, N}}},
    };
    // Each pool holds three elements, so the same negative number resolves alike for position,
    // texture and normal.
    const std::string pools = std::string(kTriangle) + "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        auto parser = Parse(pools + c.face + "\n");
        const ObjFile::Model& m = *parser->GetModel();
        ASSERT_EQ(1u, m.mFaces.size());
        const std::vector<Corner> got = CornersOf(m, 0);
        // Must stop the test on a mismatch, since the loop below indexes the expected corners by
        // the actual count.
        ASSERT_EQ(c.corners.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.corners[i].mVertex, got[i].mVertex) << "corner " << i;
            EXPECT_EQ(c.corners[i].mTexCoord, got[i].mTexCoord) << "corner " << i;
            EXPECT_EQ(c.corners[i].mNormal, got[i].mNormal) << "corner " << i;
        }
    }
}

TEST(ObjFileParser, MeshCountsTextureAndNormalIndices) {
    // Corners 1 and 3 carry a texture index and corner 2 does not, so the count is 2 of 3. Normals
    // on only some corners are enough to set mHasNormals.
    auto parser = Parse(std::string(kTriangle) + "vt 0 0\nvn 0 0 1\nf 1/1/1 2//1 3/1\n");
    const ObjFile::Mesh& mesh = *parser->GetModel()->mMeshes[0];
    EXPECT_EQ(3u, mesh.mNumIndices);
    EXPECT_EQ(2u, mesh.mUVCoordinates[0]);
    EXPECT_TRUE(mesh.mHasNormals);
}

TEST(ObjFileParser, NegativeIndicesCountFromTheLineTheyStandOn) {
    // Negative indices are resolved when their line is read, not at the end of the file. The same
    // "-1" means vertex 2 while three exist and vertex 3 once the fourth has been added.
    auto parser = Parse("v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -3\nv 5 5 5\nf -1 -2 -3\n");
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ(2u, m.mFaces.size());
    EXPECT_EQ((std::vector<uint32_t>{2, 1, 0}), Positions(m, 0));
    EXPECT_EQ((std::vector<uint32_t>{3, 2, 1}), Positions(m, 1));
}

TEST(ObjFileParser, FaceLogsAndOddTokens) {
    VorlixTest::ScopedTestLogger logger;

    // The fourth part of "1/2/3/4" is dropped with one warning and the first three are kept.
    // Vertices 5 and 6 do not exist, yet they are stored as 4 and 5: the parser does not check the
    // upper bound.
    auto parser = Parse(std::string(kTriangle) + "f 1/2/3/4 5 6\nf 1 2 3\n");
    const ObjFile::Model& m = *parser->GetModel();
    EXPECT_EQ(1u, logger.record().count("OBJ: Not supported token in face description detected"));
    ASSERT_EQ(2u, m.mFaces.size());
    const std::vector<Corner> c = CornersOf(m, 0);
    ASSERT_EQ(3u, c.size());
    EXPECT_EQ(0u, c[0].mVertex);
    EXPECT_EQ(1u, c[0].mTexCoord);
    EXPECT_EQ(2u, c[0].mNormal);
    EXPECT_EQ(4u, c[1].mVertex);
    EXPECT_EQ(5u, c[2].mVertex);

    // The record keeps growing over the parses, so it is emptied before each check that depends on
    // what a single parse logged.
    logger.record().clear();
    // The separator only causes a warning; the index after it is still stored as the point's
    // texture coordinate.
    parser = Parse(std::string(kTriangle) + "p 1/2\n");
    EXPECT_TRUE(logger.record().contains("OBJ: Separator unexpected in point statement"));
    ASSERT_EQ(1u, parser->GetModel()->mFaces.size());
    EXPECT_EQ(vxPrimitiveType_POINT, parser->GetModel()->mFaces[0].mPrimitiveType);
    EXPECT_EQ(1u, CornersOf(*parser->GetModel(), 0)[0].mTexCoord);

    logger.record().clear();
    // A face line with nothing after the keyword is skipped silently. The warning is kept for a
    // line that has content but yields no corner, such as the "f /" below.
    parser = Parse(std::string(kTriangle) + "f\nf   \n");
    EXPECT_TRUE(parser->GetModel()->mFaces.empty());
    EXPECT_FALSE(logger.record().contains("Ignoring empty face"));

    parser = Parse(std::string(kTriangle) + "f /\n");
    EXPECT_TRUE(parser->GetModel()->mFaces.empty());
    EXPECT_TRUE(logger.record().contains("OBJ: Ignoring empty face"));

    // Index 0 does not exist: the corner is dropped with a warning.
    logger.record().clear();
    // Unlike an index out of range, which keeps its corner as kBadIndex, a 0 removes the corner,
    // so four tokens leave a triangle.
    parser = Parse(std::string(kTriangle) + "f 0 1 2 3\n");
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Positions(*parser->GetModel(), 0));
    EXPECT_TRUE(logger.record().contains("face indices of value 0"));
}

TEST(ObjFileParser, LineAndPointStatements) {
    // One statement makes one face, whatever its length: the three-point line is not cut into
    // segments, nor the two points into single ones.
    auto parser = Parse(std::string(kTriangle) + "l 1 2 3\np 3 2\n");
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ(2u, m.mFaces.size());
    EXPECT_EQ(vxPrimitiveType_LINE, m.mFaces[0].mPrimitiveType);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), Positions(m, 0));
    EXPECT_EQ(vxPrimitiveType_POINT, m.mFaces[1].mPrimitiveType);
    EXPECT_EQ((std::vector<uint32_t>{2, 1}), Positions(m, 1));
}

TEST(ObjFileParser, VertexData) {
    // A fourth value on a vertex is ignored, not divided by: "1 2 3 4" stays (1, 2, 3). A comma
    // works as a decimal point, so "1,5" is 1.5. Missing texture components become 0, where a
    // missing position component throws.
    auto parser = Parse("v 1 2 3 4\nv 1,5 -2e1 .25\nvt 0.5 0.25\nvt 0.5 0.25 1\nvt 0.5 0.25 \nvt 0.75\n"
                        "vt\t0.5\t0.5\nvn 0 0 1\nv 7 8 9 1 0 0\n");
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ(3u, m.mVertices.size());
    EXPECT_EQ(vxVector3D(1, 2, 3), m.mVertices[0]);
    EXPECT_EQ(vxVector3D(1.5f, -20.f, 0.25f), m.mVertices[1]);
    EXPECT_EQ(vxVector3D(7, 8, 9), m.mVertices[2]); // colours after the position are ignored
    ASSERT_EQ(5u, m.mTextureCoords.size());
    EXPECT_EQ(vxVector3D(0.5f, 0.25f, 0.f), m.mTextureCoords[0]);
    EXPECT_EQ(vxVector3D(0.5f, 0.25f, 1.f), m.mTextureCoords[1]);
    EXPECT_EQ(vxVector3D(0.5f, 0.25f, 0.f), m.mTextureCoords[2]); // trailing blank
    EXPECT_EQ(vxVector3D(0.75f, 0.f, 0.f), m.mTextureCoords[3]);
    EXPECT_EQ(vxVector3D(0.5f, 0.5f, 0.f), m.mTextureCoords[4]); // tab-separated
    ASSERT_EQ(1u, m.mNormals.size());
    EXPECT_EQ(vxVector3D(0, 0, 1), m.mNormals[0]);
    // Vertex data alone creates no object; that takes a face or a naming statement.
    EXPECT_TRUE(m.mObjects.empty());
}

TEST(ObjFileParser, MissingOrBadCoordinatesThrow) {
    // A second texture component may be missing but not malformed, so "abc" throws instead of
    // counting as 0. An exponent too large to represent is an error as well.
    for (const char* text : {"v 1 2\n", "v 1 x 3\n", "vn 1 2\n", "vt 0.5 abc\n", "v 1 2 3e99999999999999999999\n"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Parse(text), std::exception);
    }
    try {
        // The quoted text is empty because the line ends before the third value. The reader must
        // not go on to the next line and report "f" instead.
        Parse("v 1 2\nf 1 2 3\n");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("The string \"\" cannot be converted into a value. (line 1)", e.what());
    }
    try {
        Parse("v 1 two 3\n");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("The string \"two\" cannot be converted into a value. (line 1)", e.what());
    }
}

TEST(ObjFileParser, NumberErrorNamesItsLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"v 0 0 0\nv 1 2\n", "The string \"\" cannot be converted into a value. (line 2)"},
        {"v 0 0 0\nv 1 2", "The string \"\" cannot be converted into a value. (line 2)"},
        {"v 0 0 0\r\n\r\nvt 0.5 x\r\n", "The string \"x\" cannot be converted into a value. (line 3)"},
        {"# a\rv 0 0 0\rvn 1 n/a 3\r", "The string \"n/a\" cannot be converted into a value. (line 3)"},
        {"v 0 0 0\nf 1 1 1\ng a\n\n# b\nv 1 2 y\n", "The string \"y\" cannot be converted into a value. (line 6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Parse(c.text);
            // Records the failure and goes on, so the remaining cases still run; FAIL would leave
            // the test here.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(c.error, e.what());
        }
    }
}

// Past several megabytes the text read is handed back; its lines still count.
TEST(ObjFileParser, NumberErrorFarIntoALargeTextNamesItsLine) {
    constexpr size_t kLines = 1500000; // about 12 MB
    // Each ending must give the same line number. Were CR and LF counted separately, the second
    // round would report a line near 3,000,000 instead of 1,500,001.
    for (const std::string ending : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(ending == "\n" ? "LF" : (ending == "\r" ? "CR" : "CR LF"));
        std::string text;
        // Each line needs 7 characters plus its ending, so 8 leaves room to spare and the string
        // does not reallocate while it grows.
        text.reserve(kLines * (8 + ending.size()) + 32);
        for (size_t i = 0; i < kLines; ++i) text += "v 1 2 3" + ending;
        text += "v 1 2 y" + ending;
        try {
            Parse(text);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ("The string \"y\" cannot be converted into a value. (line " + std::to_string(kLines + 1) + ")",
                      std::string(e.what()));
        }
    }
}

TEST(ObjFileParser, ParameterSpaceVerticesAreNotPoints) {
    // "vp" must be read neither as a vertex nor, by its second letter, as a point; either way the
    // statement leaves no face and no object.
    auto parser = Parse(std::string(kTriangle) + "vp 0.5\nvp 2 3\n");
    EXPECT_TRUE(parser->GetModel()->mFaces.empty());
    EXPECT_TRUE(parser->GetModel()->mObjects.empty());
}

TEST(ObjFileParser, ObjectsAndGroups) {
    struct Case {
        const char* text;
        std::vector<std::string> objects;
    };
    // A group line naming the current object changes nothing, but returning to "a" after "b" adds
    // a second "a". Blanks around a name are trimmed and those inside are kept. At the end of the
    // text without a line end, "o cube" still creates its object while a group line does not.
    const std::vector<Case> cases = {
        {"o a\nf 1 2 3\no b\nf 1 2 3\n", {"a", "b"}},
        {"g a\nf 1 2 3\ng a\nf 1 2 3\n", {"a"}},
        {"g a\ng b\ng a\n", {"a", "b", "a"}},
        {"g   left arm  \nf 1 2 3\n", {"left arm"}},
        {"g a\r\nf 1 2 3\r\n", {"a"}},
        {"f 1 2 3\no cube", {"defaultobject", "cube"}},
        // A final group line without line end names nothing.
        {"f 1 2 3\ng last", {"defaultobject"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parser = Parse(std::string(kTriangle) + c.text);
        EXPECT_EQ(c.objects, ObjectNames(*parser->GetModel()));
    }
}

TEST(ObjFileParser, ReselectedObjectGetsItsFacesBack) {
    // An "o" line with a known name selects that object again, unlike "g", which adds another one
    // when the name is not the current one. The last face must therefore go to the first "a".
    auto parser = Parse(std::string(kTriangle) + "o a\nf 1 2 3\no b\nf 1 2 3\no a\nf 3 2 1\n");
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ(2u, m.mObjects.size());
    // Summed over the object's meshes, so the test holds whether the returning face joins the old
    // mesh or gets a new one.
    size_t facesOfA = 0;
    for (uint32_t mesh : m.mObjects[0]->mMeshes) facesOfA += m.mMeshes[mesh]->mNumFaces;
    EXPECT_EQ(2u, facesOfA);
    size_t facesOfB = 0;
    for (uint32_t mesh : m.mObjects[1]->mMeshes) facesOfB += m.mMeshes[mesh]->mNumFaces;
    EXPECT_EQ(1u, facesOfB);
}

TEST(ObjFileParser, LineStartsAndEnds) {
    // Indented statements are read wherever they stand, also after a comment.
    auto parser = Parse("  v 0 0 0\n# comment\n  v 1 0 0\n\t v 0 1 0\nf 1 2 3");
    EXPECT_EQ(3u, parser->GetModel()->mVertices.size());
    EXPECT_EQ(1u, parser->GetModel()->mFaces.size()); // the last line has no line end

    // CR LF, lone CR and form feeds end lines as well.
    parser = Parse("v 0 0 0\r\nv 1 0 0\rv 0 1 0\f# x\r\nf 1 2 3\r\n");
    EXPECT_EQ(3u, parser->GetModel()->mVertices.size());
    ASSERT_EQ(1u, parser->GetModel()->mFaces.size());
    EXPECT_EQ(3u, parser->GetModel()->mFaces[0].mNumCorners);

    // A keyword alone on its line takes nothing from the next line.
    parser = Parse(std::string(kTriangle) + "usemtl\nf 1 2 3\nmtllib\nf 1 2 3\no\nf 1 2 3\ng\nf 1 2 3\n");
    EXPECT_EQ(4u, parser->GetModel()->mFaces.size());

    // Keywords count only as whole words.
    parser = Parse(std::string(kTriangle) + "fo 1 2 3\nusemap off\nmaplib x\nlod 1\nparm u 1 2\ns 1\nmg 1 2\n");
    EXPECT_TRUE(parser->GetModel()->mFaces.empty());
    EXPECT_TRUE(parser->GetModel()->mObjects.empty());
}

TEST(ObjFileParser, LongFaceLinesAreReadWhole) {
    std::string text;
    const int n = 3000; // about 15,000 characters of face line
    for (int i = 0; i < n; ++i) text += "v " + std::to_string(i) + " 0 0\n";
    text += "f";
    for (int i = 1; i <= n; ++i) text += " " + std::to_string(i);
    // The short face shows that reading resumes at the right place after the long line.
    text += "\nf 1 2 3\n";
    auto parser = Parse(text);
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ(2u, m.mFaces.size());
    ASSERT_EQ(static_cast<uint32_t>(n), m.mFaces[0].mNumCorners);
    // Face 0 starts at the front of the corner array, so its last corner is at n - 1; file index
    // 3000 is stored as 2999.
    EXPECT_EQ(static_cast<uint32_t>(n - 1), m.mCorners[n - 1].mVertex);
    EXPECT_EQ(3u, m.mFaces[1].mNumCorners);
}

// Polygons of more corners than a face holds are kept: the import splits them.
TEST(ObjFileParser, PolygonsBeyondTheFaceLimitAreKept) {
    VorlixTest::ScopedTestLogger logger;
    std::string text = std::string(kTriangle) + "f";
    // The "<=" gives one corner more than VX_MAX_FACE_INDICES, the smallest count beyond the
    // limit. Repeating vertex 1 is enough, as the parser keeps duplicate corners.
    for (int i = 0; i <= VX_MAX_FACE_INDICES; ++i) text += " 1";
    text += "\np";
    for (int i = 0; i <= VX_MAX_FACE_INDICES; ++i) text += " 1";
    text += "\nf 1 2 3\n";
    auto parser = Parse(text);
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ(3u, m.mFaces.size());
    EXPECT_EQ(vxPrimitiveType_POLYGON, m.mFaces[0].mPrimitiveType);
    EXPECT_EQ(vxPrimitiveType_POINT, m.mFaces[1].mPrimitiveType);
    EXPECT_EQ(static_cast<uint32_t>(VX_MAX_FACE_INDICES + 1), m.mFaces[0].mNumCorners);
    EXPECT_EQ(static_cast<uint32_t>(VX_MAX_FACE_INDICES + 1), m.mFaces[1].mNumCorners);
    // Two faces of limit + 1 corners plus the triangle's 3: nothing was cut off or dropped.
    EXPECT_EQ(2 * (VX_MAX_FACE_INDICES + 1u) + 3u, m.mCorners.size());
    EXPECT_FALSE(logger.record().contains("OBJ: Ignoring face"));
}

// Material use: the model side. Materials come from a library read through io.
class ObjFileParserMaterials : public ::testing::Test {
protected:
    ObjTest::MapIOSystem io;
    // With the default material at index 0, red becomes 1 and blue 2; the tests below compare
    // against these numbers.
    void SetUp() override { io.files["lib.mtl"] = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n"; }

    // The library line comes first, so its materials exist before the body runs. It also leaves
    // blue, the last one read, as the current material.
    std::unique_ptr<ObjFileParser> parse(const std::string& body) {
        return Parse("mtllib lib.mtl\n" + std::string(kTriangle) + body, &io);
    }
    // `mesh` counts within the object; the object's list turns it into an index into the model's
    // meshes.
    static uint32_t MaterialOf(const ObjFile::Model& m, size_t object, size_t mesh) {
        return m.mMeshes[m.mObjects[object]->mMeshes[mesh]]->mMaterialIndex;
    }
    static size_t FacesOf(const ObjFile::Model& m, size_t object, size_t mesh) {
        return m.mMeshes[m.mObjects[object]->mMeshes[mesh]]->mNumFaces;
    }
};

TEST_F(ObjFileParserMaterials, LibraryMaterialsFollowTheDefault) {
    auto parser = parse("");
    const ObjFile::Model& m = *parser->GetModel();
    EXPECT_EQ((std::vector<std::string>{"DefaultMaterial", "red", "blue"}), m.mMaterialLib);
    EXPECT_EQ(3u, m.mMaterialMap.size());
    EXPECT_EQ(2u, m.mMaterialMap.find("blue")->second->mIndex);
}

TEST_F(ObjFileParserMaterials, MaterialsSplitAnObjectIntoMeshes) {
    VorlixTest::ScopedTestLogger logger;
    // A change of material starts a new mesh, while naming the current one again does not, so blue
    // holds two faces. Going back to red opens a third mesh instead of reusing the first.
    auto parser = parse("o a\nusemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl blue\nf 1 2 3\n"
                        "usemtl red\nf 1 2 3\n");
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ((std::vector<std::string>{"a"}), ObjectNames(m));
    ASSERT_EQ(3u, m.mObjects[0]->mMeshes.size());
    EXPECT_EQ(1u, MaterialOf(m, 0, 0));
    EXPECT_EQ(1u, FacesOf(m, 0, 0));
    EXPECT_EQ(2u, MaterialOf(m, 0, 1));
    EXPECT_EQ(2u, FacesOf(m, 0, 1)); // the same material again keeps the mesh
    EXPECT_EQ(1u, MaterialOf(m, 0, 2));
    EXPECT_FALSE(logger.record().contains("No object detected"));
}

TEST_F(ObjFileParserMaterials, MaterialBeforeAnyObject) {
    VorlixTest::ScopedTestLogger logger;
    auto parser = parse("usemtl blue\nf 1 2 3\ng side\nf 1 2 3\n");
    const ObjFile::Model& m = *parser->GetModel();
    ASSERT_EQ((std::vector<std::string>{"defaultobject", "side"}), ObjectNames(m));
    EXPECT_EQ(2u, MaterialOf(m, 0, 0));
    EXPECT_EQ(2u, MaterialOf(m, 1, 0)); // a new object takes the current material
    EXPECT_FALSE(logger.record().contains("No object detected"));
}

TEST_F(ObjFileParserMaterials, UnknownMaterialSelectsTheDefault) {
    VorlixTest::ScopedTestLogger logger;
    // An unknown name does not leave red in force: the default material becomes current, so the
    // next faces split off into a mesh with index 0, and object "b" inherits it.
    auto parser = parse("o a\nusemtl red\nf 1 2 3\nusemtl nosuch\nf 1 2 3\ng b\nf 1 2 3\n");
    const ObjFile::Model& m = *parser->GetModel();
    EXPECT_TRUE(logger.record().contains("OBJ: failed to locate material nosuch, skipping"));
    EXPECT_EQ("DefaultMaterial", std::string(m.mCurrentMaterial->mMaterialName.data));
    ASSERT_EQ(2u, m.mObjects[0]->mMeshes.size());
    EXPECT_EQ(1u, MaterialOf(m, 0, 0));
    EXPECT_EQ(0u, MaterialOf(m, 0, 1)); // the faces after it use the default material
    EXPECT_EQ(0u, MaterialOf(m, 1, 0));
}

TEST_F(ObjFileParserMaterials, ObjectAfterLibraryTakesItsLastMaterial) {
    auto parser = parse("o a\nf 1 2 3\n");
    // No usemtl is needed: reading the library has already made blue current, whereas a model
    // without a library gets kNoIndex.
    EXPECT_EQ(2u, MaterialOf(*parser->GetModel(), 0, 0)); // blue, the library's last
}

TEST_F(ObjFileParserMaterials, LibraryNames) {
    VorlixTest::ScopedTestLogger logger;
    io.files["sub\\lib 2.mtl"] = "newmtl green\nKd 0 1 0\n";
    // The name runs to the end of the line, so its inner blank stays while the outer ones and the
    // CR go. A missing library only logs a warning and parsing continues; the repeated lib.mtl is
    // not opened again.
    auto parser = Parse("mtllib   sub\\lib 2.mtl  \r\nmtllib missing.mtl\nmtllib lib.mtl\nmtllib lib.mtl\n", &io);
    const ObjFile::Model& m = *parser->GetModel();
    EXPECT_EQ((std::vector<std::string>{"DefaultMaterial", "green", "red", "blue"}), m.mMaterialLib);
    EXPECT_EQ((std::vector<std::string>{"sub\\lib 2.mtl", "lib.mtl"}), io.opened); // each read once
    EXPECT_TRUE(logger.record().contains("OBJ: Unable to locate material file missing.mtl"));
}

TEST_F(ObjFileParserMaterials, EmptyOrTinyLibraries) {
    VorlixTest::ScopedTestLogger logger;
    io.files["empty.mtl"] = "";
    io.files["tiny.mtl"] = "Ns 7\n"; // applies to the material in use
    // Blue is still current after lib.mtl, and the empty file does not change that, so the lone Ns
    // from tiny.mtl lands on blue. Neither file adds a material, which leaves the default, red and
    // blue.
    auto parser = Parse("mtllib lib.mtl\nmtllib empty.mtl\nmtllib tiny.mtl\n", &io);
    const ObjFile::Model& m = *parser->GetModel();
    EXPECT_EQ(3u, m.mMaterialLib.size());
    EXPECT_EQ(7.f, m.mMaterialMap.find("blue")->second->mShininess);
    EXPECT_TRUE(logger.record().contains("OBJ: Ignoring empty material file empty.mtl"));
}

// Bounding boxes, position epsilon, vertex-format codes, names, sub-meshes,
// bone-weight tables and list splitting.
#include "common/ProcessHelper.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ScopedTestLogger;

// Copies positions and faces into arrays made with new[] and hands them to the mesh; nothing here
// deletes them afterwards. Normals, colours, bones and the other streams stay as the constructor
// left them, so each test adds just what it needs.
std::unique_ptr<vxMesh> makeMesh(std::initializer_list<vxVector3D> positions,
                                 std::initializer_list<std::vector<unsigned int>> faces = {}) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumVertices = static_cast<unsigned int>(positions.size());
    // An empty list skips the allocation, so the mesh keeps a count of 0 and the vertex pointer
    // its constructor set. The tests of empty meshes rely on this.
    if (positions.size()) {
        mesh->mVertices = new vxVector3D[positions.size()];
        std::copy(positions.begin(), positions.end(), mesh->mVertices);
    }
    if (faces.size()) {
        mesh->mNumFaces = static_cast<unsigned int>(faces.size());
        mesh->mFaces = new vxFace[faces.size()];
        unsigned int f = 0;
        for (const std::vector<unsigned int>& idx : faces) {
            vxFace& face = mesh->mFaces[f++];
            face.mNumIndices = static_cast<unsigned int>(idx.size());
            face.mIndices = new unsigned int[idx.size()];
            std::copy(idx.begin(), idx.end(), face.mIndices);
            // The type bits add up over the faces, so a mesh with a one-index face and a two-index
            // face carries both bits.
            mesh->mPrimitiveTypes |= VX_PRIMITIVE_TYPE_FOR_N_INDICES(idx.size());
        }
    }
    return mesh;
}

// Returns a raw pointer that a mesh takes over through setBones. Weights keep the order of the
// list, which the submesh tests depend on. An empty list gives a count of 0 with a non-null array
// of length zero.
vxBone* makeBone(const char* name, std::initializer_list<vxVertexWeight> weights) {
    vxBone* bone = new vxBone();
    bone->mName.Set(name);
    bone->mNumWeights = static_cast<unsigned int>(weights.size());
    bone->mWeights = new vxVertexWeight[weights.size()];
    std::copy(weights.begin(), weights.end(), bone->mWeights);
    return bone;
}

// Stores the bone pointers themselves, not copies, so a bone must not be given to two meshes. An
// earlier bone array would be overwritten without being freed; call this once per mesh.
void setBones(vxMesh& mesh, std::initializer_list<vxBone*> bones) {
    mesh.mNumBones = static_cast<unsigned int>(bones.size());
    mesh.mBones = new vxBone*[bones.size()];
    std::copy(bones.begin(), bones.end(), mesh.mBones);
}

// Makes every element tell its stream and its vertex: with base 100, element 2 is (102, 120, 98).
// The fixture spaces its bases 100 apart, so for seven vertices no value occurs in two streams,
// and a swapped stream or a wrong index shows up in a comparison.
vxVector3D* filledStream(unsigned int n, float base) {
    vxVector3D* v = new vxVector3D[n];
    for (unsigned int i = 0; i < n; ++i) v[i] = vxVector3D(base + i, base + 10 * i, base - i);
    return v;
}

// The do/while wrapper makes the three checks a single statement that needs its semicolon. The
// first argument is evaluated three times, so pass a plain variable. EXPECT_FLOAT_EQ allows a few
// units in the last place, so use EXPECT_EQ where the exact bits matter.
#define EXPECT_VEC_EQ(v, ex, ey, ez) \
    do {                             \
        EXPECT_FLOAT_EQ((v).x, ex);  \
        EXPECT_FLOAT_EQ((v).y, ey);  \
        EXPECT_FLOAT_EQ((v).z, ez);  \
    } while (0)

// ---------------------------------------------------------------------------

struct ListCase {
    const char* name;
    std::string input;
    std::vector<std::string> items;
    // True when a quote is opened and not closed. Names read before that quote are still expected
    // in the list, while the text after it is dropped.
    bool illFormatted;
};

// A quote counts as a delimiter only at the start of a name: x'y stays one name, while 'a'b gives
// a and then b with no blank between them. A pair of quotes with nothing inside still yields an
// empty name, whereas blanks alone yield none.
TEST(ConvertListToStrings, SplitsNamesAndQuotedNames) {
    const ListCase cases[] = {
        {"quoted name with blank", "a 'b c'  d", {"a", "b c", "d"}, false},
        {"empty quotes", "''", {""}, false},
        {"quote inside a name", "x'y", {"x'y"}, false},
        {"all blank kinds", "\ta\r\nb  \n c\t", {"a", "b", "c"}, false},
        {"quoted name directly followed", "'a'b", {"a", "b"}, false},
        {"case kept", "Mat 'Mat 1' mat", {"Mat", "Mat 1", "mat"}, false},
        {"empty text", "", {}, false},
        {"blanks only", " \t\r\n ", {}, false},
        {"unclosed quote", "a 'b", {"a"}, true},
        {"lone quote at the end", "a '", {"a"}, true},
        {"lone quote", "'", {}, true},
        {"items after the bad quote lost", "a 'b c d", {"a"}, true},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTestLogger logger;
        std::list<std::string> out;
        ConvertListToStrings(c.input, out);
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), c.items);
        // Compared with the flag in both directions, so a well-formed list must also leave this
        // message out of the log.
        EXPECT_EQ(logger.record().contains("ConvertListToString: String list is ill-formatted"), c.illFormatted);
        if (c.illFormatted) {
            // ASSERT is needed here because the next line indexes the first entry; on failure it
            // leaves the whole test, not just this case.
            ASSERT_EQ(logger.lines().size(), 1u);
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test for the severity.
            EXPECT_EQ(logger.lines()[0].rfind("Error,", 0), 0u);
        }
    }
}

// The list is extended, not replaced, and the new names keep the order of the text: b before a.
TEST(ConvertListToStrings, AppendsAfterEarlierContents) {
    std::list<std::string> out{"first"};
    ConvertListToStrings("b a", out);
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), (std::vector<std::string>{"first", "b", "a"}));
}

TEST(ConvertListToStrings, StopsAtTheEndOfTheText) {
    // Long enough to live on the heap, so a read past the end is caught.
    const std::string names(200, 'n');
    // The quote after the blank is never closed, so the search for its partner runs through the
    // last 200 characters to the end of the buffer. Only the 200-character name before the blank
    // survives.
    const std::string unclosed = names + " '" + names;
    std::list<std::string> out;
    ConvertListToStrings(unclosed, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front(), names);

    // A terminating NUL is not the end of the text.
    out.clear();
    // The explicit length 9 keeps both NULs inside the string; built from the bare literal it
    // would end after the first a. The expected strings need their length of 3 for the same
    // reason.
    ConvertListToStrings(std::string("a\0b 'c\0d'", 9), out);
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()),
              (std::vector<std::string>{std::string("a\0b", 3), std::string("c\0d", 3)}));
}

// ---------------------------------------------------------------------------

TEST(BoundingBox, MeshCenterAndBox) {
    // Each vertex supplies extremes on different axes: the smallest x comes from the second, the
    // smallest y from the third and the smallest z from the first. The centre is half the sum of
    // the corners, for x (-1 + 3) / 2 = 1.
    auto mesh = makeMesh({{1, 2, 3}, {-1, 0, 5}, {3, -2, 4}});
    vxVector3D c, min, max;
    FindMeshCenter(mesh.get(), c, min, max);
    EXPECT_VEC_EQ(min, -1, -2, 3);
    EXPECT_VEC_EQ(max, 3, 2, 5);
    EXPECT_VEC_EQ(c, 1, 0, 4);

    // The overload without box arguments has to agree with the one that returns the box.
    vxVector3D c2;
    FindMeshCenter(mesh.get(), c2);
    EXPECT_VEC_EQ(c2, 1, 0, 4);
}

TEST(BoundingBox, TransformedAppliesRotationAndTranslation) {
    auto mesh = makeMesh({{1, 2, 3}, {-1, 0, 5}, {3, -2, 4}});
    // 90 degrees about z, then moved by (10, 0, -1): x' = -y + 10, y' = x, z' = z - 1.
    vxMatrix4x4 m;
    // Only entries that differ from the identity are set; a1 and b2 must be cleared because the
    // identity has 1 there. The vertices become (8, 1, 2), (10, -1, 4) and (12, 3, 3), which gives
    // the box below.
    m.a1 = 0; m.a2 = -1; m.a4 = 10;
    m.b1 = 1; m.b2 = 0;
    m.c4 = -1;

    vxVector3D min, max;
    FindAABBTransformed(mesh.get(), min, max, m);
    EXPECT_VEC_EQ(min, 8, -1, 2);
    EXPECT_VEC_EQ(max, 12, 3, 4);

    vxVector3D c, cmin, cmax;
    // The centre is that of the transformed box, (8 + 12) / 2 = 10 in x. Its arguments run mesh,
    // centre, box, matrix, with the box left out in the shorter overload.
    FindMeshCenterTransformed(mesh.get(), c, cmin, cmax, m);
    EXPECT_VEC_EQ(c, 10, 1, 3);
    EXPECT_VEC_EQ(cmin, 8, -1, 2);
    EXPECT_VEC_EQ(cmax, 12, 3, 4);

    vxVector3D c2;
    FindMeshCenterTransformed(mesh.get(), c2, m);
    EXPECT_VEC_EQ(c2, 10, 1, 3);
}

TEST(BoundingBox, EmptyMeshKeepsTheStartingBox) {
    auto mesh = makeMesh({});
    // The centre starts at 5 so that the zeros below prove it was written. With no vertices the
    // box stays inverted, minimum above maximum, and its two corners cancel to a centre of 0.
    // Callers can't take a zero centre as a sign of real geometry.
    vxVector3D c(5, 5, 5), min, max;
    FindMeshCenter(mesh.get(), c, min, max);
    EXPECT_VEC_EQ(min, 1e10f, 1e10f, 1e10f);
    EXPECT_VEC_EQ(max, -1e10f, -1e10f, -1e10f);
    EXPECT_VEC_EQ(c, 0, 0, 0);

    // The transformed variant starts from 1e11, ten times the value used by FindMeshCenter, so the
    // two empty boxes differ.
    FindAABBTransformed(mesh.get(), min, max, vxMatrix4x4());
    // This is the float nearest to 1e11, compared exactly; the macro on the next line would also
    // accept its close neighbours.
    EXPECT_EQ(min.x, 99999997952.f);
    EXPECT_VEC_EQ(min, 1e11f, 1e11f, 1e11f);
    EXPECT_VEC_EQ(max, -1e11f, -1e11f, -1e11f);
}

TEST(PositionEpsilon, DiagonalTimesTenThousandth) {
    // The box runs from (0, 0, 0) to (3, 4, 0), so its diagonal is 5 and the epsilon 0.0005. The
    // third vertex lies inside the box and changes nothing.
    auto span = makeMesh({{0, 0, 0}, {3, 4, 0}, {1, 1, 0}});
    EXPECT_FLOAT_EQ(ComputePositionEpsilon(span.get()), 5 * 1e-4f);

    auto single = makeMesh({{7, -3, 2}});
    // A single vertex makes a box without extent, so the result is exactly zero and code that uses
    // it as a tolerance has to cope with that.
    EXPECT_EQ(ComputePositionEpsilon(single.get()), 0.f);

    // The untouched starting box spans 2e10 on each axis. The squares add up to 3 * 4e20 = 1.2e21,
    // the root is about 3.4641e10, and a ten-thousandth of that is about 3.4641e6. An empty mesh
    // therefore gives a huge epsilon, not zero.
    const float emptyValue = std::sqrt(1.2e21f) * 1e-4f;
    auto empty = makeMesh({});
    EXPECT_FLOAT_EQ(ComputePositionEpsilon(empty.get()), emptyValue);
    EXPECT_NEAR(emptyValue, 3.4641e6f, 1e3f);
}

TEST(PositionEpsilon, JointBoxOfSeveralMeshes) {
    auto a = makeMesh({{0, 0, 0}});
    auto b = makeMesh({{3, 4, 0}});
    auto c = makeMesh({});
    // Neither point has an extent of its own, so 5 can only come from one box around both. The
    // empty mesh between them must leave that box alone.
    const vxMesh* meshes[] = {a.get(), c.get(), b.get()};
    EXPECT_FLOAT_EQ(ComputePositionEpsilon(meshes, 3), 5 * 1e-4f);
    // The count limits how much of the array is read: 1 covers just the first point, and 0 leaves
    // the same starting box as an empty mesh.
    EXPECT_EQ(ComputePositionEpsilon(meshes, 1), 0.f);
    EXPECT_FLOAT_EQ(ComputePositionEpsilon(meshes, 0), ComputePositionEpsilon(c.get()));
}

// ---------------------------------------------------------------------------

TEST(VertexFormat, CodeOfEachStream) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // the mesh it is given, and the arrays it allocates go to that mesh.
        void (*setup)(vxMesh&);
        unsigned int code;
    };
    const Case cases[] = {
        {"positions only", [](vxMesh&) {}, 0x1},
        {"normals and two uv sets",
         [](vxMesh& m) {
             // The expected code 0x20303 splits into 0x3 for positions and normals, 0x300 for the
             // two uv sets, and 0x20000 because set 1 has three components while set 0 has two.
             m.mNormals = filledStream(m.mNumVertices, 0);
             m.mTextureCoords[0] = filledStream(m.mNumVertices, 0);
             m.mNumUVComponents[0] = 2;
             m.mTextureCoords[1] = filledStream(m.mNumVertices, 0);
             m.mNumUVComponents[1] = 3;
         },
         0x20303},
        {"uv set 1 without set 0",
         [](vxMesh& m) {
             // The uv sets are counted from 0 up to the first gap, so a set 1 on its own adds
             // neither its presence bit nor its component bit.
             m.mTextureCoords[1] = filledStream(m.mNumVertices, 0);
             m.mNumUVComponents[1] = 3;
         },
         0x1},
        {"tangents without bitangents", [](vxMesh& m) { m.mTangents = filledStream(m.mNumVertices, 0); }, 0x1},
        {"tangents and bitangents",
         [](vxMesh& m) {
             // Tangents and bitangents share the single bit 0x4, which needs both arrays; the case
             // above has just one of them and gets no bit.
             m.mTangents = filledStream(m.mNumVertices, 0);
             m.mBitangents = filledStream(m.mNumVertices, 0);
         },
         0x5},
        {"two colour sets",
         [](vxMesh& m) {
             // Colour sets take the top byte, one bit per set, so sets 0 and 1 give 0x3000000 on
             // top of the position bit.
             m.mColors[0] = new vxColor4D[m.mNumVertices];
             m.mColors[1] = new vxColor4D[m.mNumVertices];
         },
         0x3000001},
        {"all eight sets",
         [](vxMesh& m) {
             // Eight sets fill each of the three upper bytes: uv presence, third uv component and
             // colours. The low byte stays at 0x01, as normals and tangents are absent.
             for (unsigned int i = 0; i < 8; ++i) {
                 m.mColors[i] = new vxColor4D[m.mNumVertices];
                 m.mTextureCoords[i] = filledStream(m.mNumVertices, 0);
                 m.mNumUVComponents[i] = 3;
             }
         },
         0xFFFFFF01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mesh per case keeps the streams of one setup out of the next code.
        auto mesh = makeMesh({{0, 0, 0}, {1, 0, 0}});
        c.setup(*mesh);
        EXPECT_EQ(GetMeshVFormatUnique(mesh.get()), c.code);
    }
}

TEST(VertexFormat, MeshWithoutVerticesIsPositionsOnly) {
    auto mesh = makeMesh({});
    // The arrays exist but the vertex count is 0, and a stream counts only when there are
    // vertices. The position bit is set regardless.
    mesh->mNormals = new vxVector3D[1];
    mesh->mColors[0] = new vxColor4D[1];
    EXPECT_EQ(GetMeshVFormatUnique(mesh.get()), 0x1u);
}

// ---------------------------------------------------------------------------

TEST(DisplayNames, TextureAndMappingTypes) {
    // The index in this table is the enum value, so the order matters. "Unknown" at 12 is a
    // regular name; values from 13 on are outside the enum's names and give "BUG".
    const char* const textures[] = {"n/a",     "Diffuse", "Specular",     "Ambient",  "Emissive",
                                    "Height",  "Normals", "Shininess",    "Opacity",  "Displacement",
                                    "Lightmap", "Reflection", "Unknown"};
    for (int i = 0; i < 13; ++i) EXPECT_STREQ(TextureTypeToString(static_cast<vxTextureType>(i)), textures[i]);
    EXPECT_STREQ(TextureTypeToString(static_cast<vxTextureType>(13)), "BUG");
    // The largest value the type holds (its size-enforcing enumerator).
    EXPECT_STREQ(TextureTypeToString(static_cast<vxTextureType>(0x7fffffff)), "BUG");

    const char* const mappings[] = {"UV", "Sphere", "Cylinder", "Box", "Plane", "Other"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(MappingTypeToString(static_cast<vxTextureMapping>(i)), mappings[i]);
    EXPECT_STREQ(MappingTypeToString(static_cast<vxTextureMapping>(6)), "BUG");
    EXPECT_STREQ(MappingTypeToString(static_cast<vxTextureMapping>(0x7fffffff)), "BUG");
}

// ---------------------------------------------------------------------------

// Three triangles over seven vertices, with normals, tangents, a 3-component
// uv set, a colour set and three bones.
class SubmeshTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test starts from its own mesh. Neighbouring
    // faces share vertices 2 and 4, while faces 0 and 2 share none.
    void SetUp() override {
        mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}},
                        {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}});
        const unsigned int n = mesh->mNumVertices;
        mesh->mName.Set("source");
        mesh->mMaterialIndex = 3;
        mesh->mNormals = filledStream(n, 100);
        mesh->mTangents = filledStream(n, 200);
        mesh->mBitangents = filledStream(n, 300);
        mesh->mTextureCoords[0] = filledStream(n, 400);
        mesh->mNumUVComponents[0] = 3;
        mesh->mColors[0] = new vxColor4D[n];
        for (unsigned int i = 0; i < n; ++i) mesh->mColors[0][i] = vxColor4D(i * 0.1f, 0, 0, 1);
        // A lies on faces 2 and 0, B only on face 1, C on faces 2 and 0.
        vxBone* a = makeBone("A", {{5, 0.5f}, {0, 0.25f}});
        // Each of A and C lists its weight on face 2 before the one on face 0, which lets the
        // tests see that weights keep their source order.
        vxBone* b = makeBone("B", {{3, 1.0f}});
        vxBone* c = makeBone("C", {{6, 0.75f}, {1, 0.125f}});
        // A value unlike the identity shows whether the offset matrix is carried over.
        a->mOffsetMatrix.a4 = 9;
        setBones(*mesh, {a, b, c});
    }

    std::unique_ptr<vxMesh> mesh;
};

TEST_F(SubmeshTest, NumbersVerticesInOrderOfFirstUse) {
    // Faces are taken in the order of the list, and each vertex gets the next free number when
    // first met: 4, 5, 6 become 0, 1, 2 and 0, 1, 2 become 3, 4, 5. Source vertex 3 is used by
    // neither face, which leaves six of seven.
    std::unique_ptr<vxMesh> sub(MakeSubmesh(mesh.get(), {2, 0}, 0));
    ASSERT_TRUE(sub);
    EXPECT_STREQ(sub->mName.data, "source");
    EXPECT_EQ(sub->mMaterialIndex, 3u);
    EXPECT_EQ(sub->mPrimitiveTypes, static_cast<unsigned int>(vxPrimitiveType_TRIANGLE));
    ASSERT_EQ(sub->mNumFaces, 2u);
    ASSERT_EQ(sub->mNumVertices, 6u);

    // Face 2 (4, 5, 6) comes first, then face 0 (0, 1, 2).
    const unsigned int sourceOf[] = {4, 5, 6, 0, 1, 2};
    for (unsigned int f = 0; f < 2; ++f) {
        ASSERT_EQ(sub->mFaces[f].mNumIndices, 3u);
        for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(sub->mFaces[f].mIndices[k], f * 3 + k);
    }
    // The loop below reads all these arrays, so a missing one has to end the test here.
    ASSERT_TRUE(sub->mNormals && sub->mTangents && sub->mBitangents && sub->mTextureCoords[0] && sub->mColors[0]);
    EXPECT_EQ(sub->mTextureCoords[1], nullptr);
    EXPECT_EQ(sub->mColors[1], nullptr);
    EXPECT_EQ(sub->mNumUVComponents[0], 3u);
    for (unsigned int v = 0; v < 6; ++v) {
        const unsigned int s = sourceOf[v];
        EXPECT_EQ(sub->mVertices[v], mesh->mVertices[s]);
        EXPECT_EQ(sub->mNormals[v], mesh->mNormals[s]);
        EXPECT_EQ(sub->mTangents[v], mesh->mTangents[s]);
        EXPECT_EQ(sub->mBitangents[v], mesh->mBitangents[s]);
        EXPECT_EQ(sub->mTextureCoords[0][v], mesh->mTextureCoords[0][s]);
        EXPECT_EQ(sub->mColors[0][v], mesh->mColors[0][s]);
    }
    EXPECT_EQ(GetMeshVFormatUnique(sub.get()), GetMeshVFormatUnique(mesh.get()));

    // The source is untouched.
    EXPECT_EQ(mesh->mNumVertices, 7u);
    EXPECT_EQ(mesh->mFaces[2].mIndices[0], 4u);
    EXPECT_EQ(mesh->mNumBones, 3u);
}

TEST_F(SubmeshTest, KeepsOnlyBonesThatWeighItsVertices) {
    std::unique_ptr<vxMesh> sub(MakeSubmesh(mesh.get(), {2, 0}, 0));
    // B weighs only source vertex 3, which isn't in the submesh, so it is dropped and C moves up
    // to index 1. Bone indices of the source are not valid for the submesh.
    ASSERT_EQ(sub->mNumBones, 2u);
    const vxBone* a = sub->mBones[0];
    const vxBone* c = sub->mBones[1];
    EXPECT_STREQ(a->mName.data, "A");
    EXPECT_STREQ(c->mName.data, "C");
    EXPECT_EQ(a->mOffsetMatrix.a4, 9.f);
    ASSERT_EQ(a->mNumWeights, 2u);
    EXPECT_EQ(a->mWeights[0].mVertexId, 1u); // source vertex 5
    EXPECT_EQ(a->mWeights[0].mWeight, 0.5f);
    EXPECT_EQ(a->mWeights[1].mVertexId, 3u); // source vertex 0
    EXPECT_EQ(a->mWeights[1].mWeight, 0.25f);
    ASSERT_EQ(c->mNumWeights, 2u);
    EXPECT_EQ(c->mWeights[0].mVertexId, 2u); // source vertex 6
    EXPECT_EQ(c->mWeights[1].mVertexId, 4u); // source vertex 1
}

TEST_F(SubmeshTest, PartialBoneAndNoBonesFlag) {
    // Face 1 (2, 3, 4): only B's weight remains; A's and C's lie elsewhere.
    std::unique_ptr<vxMesh> sub(MakeSubmesh(mesh.get(), {1}, 0));
    ASSERT_EQ(sub->mNumVertices, 3u);
    ASSERT_EQ(sub->mNumBones, 1u);
    EXPECT_STREQ(sub->mBones[0]->mName.data, "B");
    ASSERT_EQ(sub->mBones[0]->mNumWeights, 1u);
    // Source vertices 2, 3, 4 become 0, 1, 2, so B's weight on 3 now refers to 1.
    EXPECT_EQ(sub->mBones[0]->mWeights[0].mVertexId, 1u);

    // The same faces gave two bones without the flag, so their absence here comes from the flag
    // alone.
    std::unique_ptr<vxMesh> bare(MakeSubmesh(mesh.get(), {2, 0}, SubmeshFlags_NoBones));
    EXPECT_EQ(bare->mNumBones, 0u);
    EXPECT_EQ(bare->mBones, nullptr);
}

TEST_F(SubmeshTest, NoFaceLeavesNoVerticesAndNoBones) {
    // An empty face list still returns a mesh object, not null. No bone can keep a weight without
    // vertices, so the bone array stays null.
    std::unique_ptr<vxMesh> sub(MakeSubmesh(mesh.get(), {}, 0));
    EXPECT_EQ(sub->mNumFaces, 0u);
    EXPECT_EQ(sub->mNumVertices, 0u);
    EXPECT_EQ(sub->mNumBones, 0u);
    EXPECT_EQ(sub->mBones, nullptr);
}

TEST(Submesh, SharedVertexAndPointFaces) {
    auto mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{2}, {1, 2}, {0}});
    // Face 1 numbers source vertices 1 and 2 as 0 and 1; face 0 then reuses number 1 for its only
    // index. The shared vertex is stored once, and source vertex 0 is left out.
    std::unique_ptr<vxMesh> sub(MakeSubmesh(mesh.get(), {1, 0}, 0));
    ASSERT_EQ(sub->mNumVertices, 2u);
    EXPECT_EQ(sub->mFaces[0].mIndices[0], 0u); // source 1
    EXPECT_EQ(sub->mFaces[0].mIndices[1], 1u); // source 2
    ASSERT_EQ(sub->mFaces[1].mNumIndices, 1u);
    EXPECT_EQ(sub->mFaces[1].mIndices[0], 1u);
    EXPECT_EQ(sub->mVertices[1], vxVector3D(2, 0, 0));
    EXPECT_EQ(sub->mNormals, nullptr);
    EXPECT_EQ(sub->mBones, nullptr);
}

// ---------------------------------------------------------------------------

TEST(BoneWeightTable, ListsEachVertexsWeightsInBoneOrder) {
    auto mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // Vertex 2 is weighted by both bones, vertex 0 by A only and vertex 1 by none. Each table
    // entry pairs a bone's index with its weight, so vertex 2 gets (0, 0.5) and (1, 0.5).
    setBones(*mesh, {makeBone("A", {{2, 0.5f}, {0, 1.0f}}), makeBone("B", {{2, 0.5f}})});

    // The caller owns the table, one list per vertex, and must release it as an array.
    std::unique_ptr<VertexWeightTable[]> table(ComputeVertexBoneWeightTable(mesh.get()));
    ASSERT_TRUE(table);
    EXPECT_EQ(table[0], (VertexWeightTable{{0u, 1.0f}}));
    EXPECT_TRUE(table[1].empty());
    EXPECT_EQ(table[2], (VertexWeightTable{{0u, 0.5f}, {1u, 0.5f}}));
}

TEST(BoneWeightTable, NoneWithoutMeshVerticesOrBones) {
    EXPECT_EQ(ComputeVertexBoneWeightTable(nullptr), nullptr);

    auto noBones = makeMesh({{0, 0, 0}});
    EXPECT_EQ(ComputeVertexBoneWeightTable(noBones.get()), nullptr);

    auto noVertices = makeMesh({});
    // The bone, though without weights, makes the bone count 1, so the missing vertices are the
    // sole reason for null here.
    setBones(*noVertices, {makeBone("A", {})});
    EXPECT_EQ(ComputeVertexBoneWeightTable(noVertices.get()), nullptr);
}

// ---------------------------------------------------------------------------

TEST(UndefinedVector, QuietNanAndTests) {
    const float q = get_qnan();
    std::uint32_t bits;
    // The bits are compared because a NaN is unequal even to itself, so a float comparison would
    // fail. The expected pattern has all exponent bits set plus the top mantissa bit.
    std::memcpy(&bits, &q, sizeof bits);
    EXPECT_EQ(bits, 0x7FC00000u);
    EXPECT_TRUE(std::isnan(q));

    const float inf = std::numeric_limits<float>::infinity();
    const float signalling = std::numeric_limits<float>::signaling_NaN();
    struct Case {
        float value;
        bool special;
        bool nan;
    };
    // Special means all exponent bits set, so infinities and NaNs qualify, while FLT_MAX and the
    // subnormal FLT_MIN / 2 do not. Despite its name, is_qnan also accepts a signalling NaN, and
    // the sign plays no part.
    const Case cases[] = {
        {q, true, true},     {-q, true, true},           {signalling, true, true}, {inf, true, false},
        {-inf, true, false}, {FLT_MAX, false, false},    {0.f, false, false},     {-1.5f, false, false},
        {FLT_MIN / 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(is_special_float(c.value), c.special);
        EXPECT_EQ(is_qnan(c.value), c.nan);
    }
}

} // namespace

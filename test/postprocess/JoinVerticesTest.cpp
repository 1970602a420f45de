// Vertex joining: which vertices become one, how faces, streams, bones and
// animation meshes follow, the messages, and malformed meshes.
#include "postprocess/JoinVerticesProcess.h"

#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"
#include "common/SharedPostProcessInfo.h"
#include "common/SpatialSort.h"
#include "postprocess/ComputeSpatialSortProcess.h"
#include "postprocess/SpatialSortCache.h"
#include "common/Vertex.h"
#include "support/HostileFiles.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AddBone;
using VorlixTest::AllFaces;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetFaces;
using VorlixTest::SetMeshes;
using VorlixTest::WeightList;
using VorlixTest::WeightsOf;

// The vertex indices of one face, in corner order; a list of these describes all faces of a mesh
// and can be compared directly with what AllFaces returns.
typedef std::vector<unsigned int> Indices;

// Builds a mesh on the heap and hands ownership to the caller, who puts it in a unique_ptr or in a
// SceneWith. The primitive type is set to triangles whatever faces are passed, so a test with
// two-index faces has to set it itself afterwards.
vxMesh* NewMesh(const std::vector<vxVector3D>& positions, const std::vector<Indices>& faces) {
    vxMesh* mesh = new vxMesh();
    mesh->mNumVertices = static_cast<unsigned int>(positions.size());
    mesh->mVertices = new vxVector3D[positions.size()];
    std::copy(positions.begin(), positions.end(), mesh->mVertices);
    SetFaces(mesh, faces);
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    return mesh;
}

/** Triangles over consecutive vertices (n a multiple of 3). */
std::vector<Indices> Triangles(unsigned int n) {
    // Integer division: 12 vertices give 4 faces, and with an n that is no multiple of 3 the last
    // one or two vertices would belong to no face.
    return VorlixTest::SeparateFaces(n / 3);
}

// Allocates one element per vertex for the caller to store in a member of the mesh. The size comes
// from mNumVertices at the time of the call, so positions must be set first. The trailing
// parentheses value-initialize the array, and tests rely on untouched elements being equal for all
// vertices.
template <typename T>
T* NewStream(const vxMesh* mesh) {
    return new T[mesh->mNumVertices]();
}

// Puts raw mesh pointers into a scene that lives as long as the test needs it; the tests never
// delete these meshes themselves. Null entries may be passed in, but mesh(i) dereferences without
// a check and must not be asked for one of those.
struct SceneWith {
    vxScene scene;
    explicit SceneWith(std::vector<vxMesh*> meshes) {
        SetMeshes(scene, meshes);
    }
    vxMesh& mesh(unsigned int i = 0) { return *scene.mMeshes[i]; }
};

// Joins one mesh with a new step that was given no shared data, so no cached sort can take part.
// The result is the vertex count after the join, or 0 for a mesh the step skips. The index 0 is
// the mesh number the step uses in its messages.
unsigned int Join(vxMesh* mesh) {
    JoinVerticesProcess step;
    return step.ProcessMesh(mesh, 0);
}

// A plain reference join, slow but obvious: per vertex, one identical-position
// query and the first matching unique vertex in the query's order (for
// meshes without NaN attributes, which it would join to anything).
struct ReferenceJoin {
    unsigned int count = 0;
    // For each old vertex, the index of the unique vertex that replaces it; mapping the old faces
    // through this list gives the expected new faces.
    std::vector<unsigned int> newIndex;
};

// Compares everything but the position, which the caller has already matched through the spatial
// sort. Each attribute is held against the tolerance separately, so small differences in several
// attributes do not add up. A NaN difference makes each "greater than" test false and therefore
// counts as equal, which is why the reference is not used for meshes with such attributes.
bool SameBundles(const Vertex& a, const Vertex& b) {
    // The tolerance is 1e-5 squared, because the distances below are squared too and no root is
    // taken. A difference of 0.99e-5 gives about 0.98e-10 and passes, while 1.01e-5 gives about
    // 1.02e-10 and fails.
    const float eps = 1e-5f * 1e-5f;
    auto sq3 = [](const vxVector3D& x, const vxVector3D& y) {
        const vxVector3D d(x.x - y.x, x.y - y.y, x.z - y.z);
        return d.x * d.x + d.y * d.y + d.z * d.z;
    };
    if (sq3(a.normal, b.normal) > eps || sq3(a.tangent, b.tangent) > eps || sq3(a.bitangent, b.bitangent) > eps)
        return false;
    // All slots are compared, with three components each, whatever mNumUVComponents says; a set
    // declared with two components still keeps vertices apart by its third.
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i)
        if (sq3(a.texcoords[i], b.texcoords[i]) > eps) return false;
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) {
        const vxColor4D& x = a.colors[i];
        const vxColor4D& y = b.colors[i];
        const float dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b, da = x.a - y.a;
        if (dr * dr + dg * dg + db * db + da * da > eps) return false;
    }
    return true;
}

// Goes through the vertices in index order, so unique vertices are numbered by first appearance.
// The quality of the result depends on nothing but the sort's query and SameBundles, which makes
// it a yardstick for the faster step. It only reads the mesh.
ReferenceJoin JoinByReference(const vxMesh& mesh) {
    const unsigned int n = mesh.mNumVertices;
    const SpatialSort sort(mesh.mVertices, n, sizeof(vxVector3D));
    std::vector<Vertex> uniques;
    // An entry has three states: all ones means not visited yet, a set top bit means joined to the
    // unique vertex in the lower 31 bits, and a clear top bit means the vertex is itself unique
    // and the value is its index in uniques.
    std::vector<unsigned int> table(n, 0xFFFFFFFFu), found;
    for (unsigned int a = 0; a < n; ++a) {
        const Vertex v(&mesh, a);
        sort.FindIdenticalPositions(v.position, found);
        bool joined = false;
        for (const unsigned int f : found) {
            // Passes over vertices not visited yet, including the current one, as well as those
            // already joined. Only unique vertices are compared, so no chain can form in which a
            // vertex joins a copy that is near while the unique vertex behind it is out of
            // tolerance. It also keeps flagged values from being used as an index into uniques.
            if (table[f] & 0x80000000u) continue;
            if (SameBundles(v, uniques[table[f]])) {
                table[a] = table[f] | 0x80000000u;
                joined = true;
                // The first match ends the search even if a later one is closer; the order of the
                // query decides, and the step under test has to decide the same way.
                break;
            }
        }
        // Also reached when the query finds nothing at all, as can happen with a NaN position that
        // does not even equal itself; such a vertex simply becomes a unique one.
        if (!joined) {
            table[a] = static_cast<unsigned int>(uniques.size());
            uniques.push_back(v);
        }
    }
    ReferenceJoin out;
    out.count = static_cast<unsigned int>(uniques.size());
    // Clears the flag, so joined and unique vertices alike yield a plain index.
    for (const unsigned int t : table) out.newIndex.push_back(t & 0x7FFFFFFFu);
    return out;
}

/** Joins the mesh and expects the reference join's vertex count and faces;
 *  returns that count. */
unsigned int ExpectReferenceJoin(vxMesh* mesh) {
    // The reference and the expected faces must be worked out before Join runs, because Join
    // rewrites the vertex arrays and the faces in place.
    const ReferenceJoin expected = JoinByReference(*mesh);
    std::vector<Indices> expectedFaces = AllFaces(*mesh);
    // Translates each corner from old to new numbering. Indices are used unchecked, so all of them
    // have to be below the vertex count.
    for (Indices& face : expectedFaces)
        for (unsigned int& i : face) i = expected.newIndex[i];
    EXPECT_EQ(expected.count, Join(mesh));
    EXPECT_EQ(expectedFaces, AllFaces(*mesh));
    return expected.count;
}

/** The mesh's face corners, each as the bundle of the vertex it uses. */
std::vector<Vertex> Corners(const vxMesh& mesh) {
    // Resolving the indices makes the list independent of vertex numbering: a join may renumber
    // everything, yet corner c must still show the same attributes before and after.
    std::vector<Vertex> out;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f)
        for (unsigned int k = 0; k < mesh.mFaces[f].mNumIndices; ++k) out.emplace_back(&mesh, mesh.mFaces[f].mIndices[k]);
    return out;
}

// Stricter than the join's own tolerance: -0 and +0 differ here, and so does any change in the
// last bit. It suits tests whose joined vertices are exact copies, where no corner may change at
// all.
bool BitwiseEqual(const Vertex& a, const Vertex& b) {
    return std::memcmp(&a, &b, sizeof(Vertex)) == 0;
}

TEST(JoinVerticesProcess, ActiveForItsFlagOnly) {
    JoinVerticesProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_JoinVertices));
    EXPECT_TRUE(step.IsActive(0xffffffffu));
    EXPECT_FALSE(step.IsActive(0));
    // All bits set except the join flag; together with the call with every bit set this shows that
    // the other flags neither switch the step on nor off.
    EXPECT_FALSE(step.IsActive(~unsigned(vxProcess_JoinVertices)));
    EXPECT_TRUE(step.RequireVerboseFormat());
}

// The corners at p2 (vertices 2 and 3) and at p1 (vertices 1 and 4) are pairwise alike. Numbered
// by first appearance, old vertices 0 to 5 become 0, 1, 2, 2, 1, 3, so the second face {3, 4, 5}
// turns into {2, 1, 3}.
TEST(JoinVerticesProcess, TwoTrianglesShareAnEdge) {
    ScopedTestLogger log;
    const vxVector3D p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0), p3(1, 1, 0);
    vxMesh* mesh = NewMesh({p0, p1, p2, p2, p1, p3}, {{0, 1, 2}, {3, 4, 5}});
    mesh->mNormals = NewStream<vxVector3D>(mesh);
    mesh->mTextureCoords[0] = NewStream<vxVector3D>(mesh);
    mesh->mNumUVComponents[0] = 2;
    for (unsigned int v = 0; v < 6; ++v) {
        mesh->mNormals[v] = vxVector3D(0, 0, 1);
        // The uv is derived from the position, so that vertices at one position agree in it and
        // the check after the join can compute the expected value from the position again.
        mesh->mTextureCoords[0][v] = vxVector3D(mesh->mVertices[v].x, mesh->mVertices[v].y, 0);
    }
    SceneWith s({mesh});

    JoinVerticesProcess step;
    step.Execute(&s.scene);

    EXPECT_EQ(unsigned(VX_SCENE_FLAGS_NON_VERBOSE_FORMAT), s.scene.mFlags);
    // An assertion rather than an expectation, since the loop below reads four elements from each
    // array and would run past the end of shorter ones.
    ASSERT_EQ(4u, mesh->mNumVertices);
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {2, 1, 3}}), AllFaces(*mesh));
    const vxVector3D expected[4] = {p0, p1, p2, p3};
    for (unsigned int v = 0; v < 4; ++v) {
        EXPECT_EQ(expected[v], mesh->mVertices[v]);
        EXPECT_EQ(vxVector3D(0, 0, 1), mesh->mNormals[v]);
        EXPECT_EQ(vxVector3D(expected[v].x, expected[v].y, 0), mesh->mTextureCoords[0][v]);
    }
    EXPECT_EQ(2u, mesh->mNumUVComponents[0]);
    EXPECT_TRUE(log.record().contains("JoinVerticesProcess begin"));
    // Two of six vertices go, which is a third. The summary over the scene prints one decimal, the
    // line per mesh prints more, so the two texts differ although the ratio is the same.
    EXPECT_TRUE(log.record().contains("Info,  T0: JoinVerticesProcess finished | Verts in: 6 out: 4 | ~33.3%"));
    EXPECT_TRUE(log.record().contains("Mesh 0 (unnamed) | Verts in: 6 out: 4 | ~33.3333%"));
}

// One attribute of the second of two vertices at one position is moved by a
// delta; the pair is joined when the delta is within the tolerance.
struct ToleranceCase {
    const char* name;
    int stream; // 0 normal, 1 tangent, 2 bitangent, 3 uv set 0, 4 uv set 1, 5 colour set 0, 6 colour set 3
    // Index into the vector or colour: 0 to 2 for the vector streams, 0 to 3 for colours, where 3
    // is alpha.
    unsigned int component;
    float delta;
    bool joined;
};

class JoinVerticesTolerance : public ::testing::TestWithParam<ToleranceCase> {};

// Vertices 0 and 1 share a position and start with equal attributes; vertex 2 lies elsewhere and
// never joins. The delta on vertex 1 is thus the only thing that decides between two and three
// remaining vertices.
TEST_P(JoinVerticesTolerance, AttributeWithinOrBeyondTolerance) {
    const ToleranceCase& c = GetParam();
    std::unique_ptr<vxMesh> mesh(NewMesh({{1, 2, 3}, {1, 2, 3}, {5, 5, 5}}, {{0, 1, 2}}));
    vxMesh* m = mesh.get();
    m->mNormals = NewStream<vxVector3D>(m);
    m->mTangents = NewStream<vxVector3D>(m);
    m->mBitangents = NewStream<vxVector3D>(m);
    m->mTextureCoords[0] = NewStream<vxVector3D>(m);
    m->mNumUVComponents[0] = 2;
    if (c.stream == 4) {
        m->mTextureCoords[1] = NewStream<vxVector3D>(m);
        m->mNumUVComponents[1] = 2;
    }
    if (c.stream >= 5) {
        // Fills sets 0 to 3 without a gap, so that the case for set 3 tests only the comparison of
        // a late set; gaps between sets have a test of their own.
        for (unsigned int s = 0; s < 4; ++s) m->mColors[s] = NewStream<vxColor4D>(m);
    }
    // Points at the one float of vertex 1 to be moved. The streams it may point into have to exist
    // by now, which is why the optional ones are allocated above.
    float* target = nullptr;
    switch (c.stream) {
    case 0: target = &m->mNormals[1][c.component]; break;
    case 1: target = &m->mTangents[1][c.component]; break;
    case 2: target = &m->mBitangents[1][c.component]; break;
    case 3: target = &m->mTextureCoords[0][1][c.component]; break;
    case 4: target = &m->mTextureCoords[1][1][c.component]; break;
    case 5: target = &m->mColors[0][1][c.component]; break;
    default: target = &m->mColors[3][1][c.component]; break;
    }
    *target += c.delta;

    EXPECT_EQ(c.joined ? 2u : 3u, Join(m));
    // The second corner used vertex 1: it now refers to vertex 0 if the pair was joined and keeps
    // index 1 if not.
    EXPECT_EQ(c.joined ? 0u : 1u, m->mFaces[0].mIndices[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinVerticesTolerance,
    ::testing::Values(ToleranceCase{"NormalTiny", 0, 1, 1e-6f, true}, ToleranceCase{"NormalLarge", 0, 1, 1e-4f, false},
                      ToleranceCase{"NormalJustBelow", 0, 2, 0.99e-5f, true},
                      ToleranceCase{"NormalJustAbove", 0, 2, 1.01e-5f, false},
                      ToleranceCase{"Tangent", 1, 0, 1e-4f, false}, ToleranceCase{"Bitangent", 2, 2, 1e-4f, false},
                      ToleranceCase{"UvSet0", 3, 0, 1e-4f, false},
                      // The third component counts although the set has two.
                      ToleranceCase{"UvSet0ThirdComponent", 3, 2, 1e-4f, false},
                      ToleranceCase{"UvSet1", 4, 1, 1e-4f, false}, ToleranceCase{"UvSet1Tiny", 4, 1, 1e-6f, true},
                      ToleranceCase{"ColourAlpha", 5, 3, 1e-4f, false}, ToleranceCase{"ColourSet3", 6, 2, 1e-4f, false},
                      ToleranceCase{"ColourSet3Tiny", 6, 0, 1e-6f, true}),
    [](const ::testing::TestParamInfo<ToleranceCase>& info) { return std::string(info.param.name); });

// The next float after 1 is about 1.2e-7 away, far inside the 1e-5 allowed for attributes, so this
// shows that positions are not held to that tolerance. Old vertices 0 to 5 become 0, 1, 2, 2, 0,
// 3.
TEST(JoinVerticesProcess, OnlyIdenticalPositionsAreJoined) {
    const float one = 1.f;
    const float next = std::nextafter(one, 2.f);
    std::unique_ptr<vxMesh> mesh(NewMesh({{one, 0, 0}, {next, 0, 0}, {0.f, 2, 3}, {-0.f, 2, 3}, {one, 0, 0}, {7, 7, 7}},
                                         {{0, 1, 2}, {3, 4, 5}}));
    EXPECT_EQ(4u, Join(mesh.get()));
    // One step in the last place keeps vertices apart; -0 and +0 are one position.
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {2, 0, 3}}), AllFaces(*mesh));
}

// Neither two NaN nor two infinite coordinates count as one position, so the first four vertices
// all remain and only the pair at (1, 1, 1) joins: four plus one makes five. The last two corners
// of the second face then share index 4.
TEST(JoinVerticesProcess, PositionsThatAreNotFiniteStayApart) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::unique_ptr<vxMesh> mesh(
        NewMesh({{nan, 0, 0}, {nan, 0, 0}, {inf, 0, 0}, {inf, 0, 0}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}, {3, 4, 5}}));
    EXPECT_EQ(5u, Join(mesh.get()));
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {3, 4, 4}}), AllFaces(*mesh));
}

// All four vertices share a position and differ only in whether the normal is NaN. Vertex 2 joins
// 1 and vertex 3 joins 0, giving two vertices. A plain distance test would fail here, as a NaN
// distance is never above the tolerance and would let a valid normal merge with an undefined one.
TEST(JoinVerticesProcess, UndefinedNormalsJoinOnlyEachOther) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::unique_ptr<vxMesh> mesh(NewMesh({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1}, {2, 3}}));
    // The faces have two indices each, so the type set by NewMesh is replaced.
    mesh->mPrimitiveTypes = vxPrimitiveType_LINE;
    mesh->mNormals = NewStream<vxVector3D>(mesh.get());
    mesh->mNormals[0] = vxVector3D(0, 0, 1);
    mesh->mNormals[1] = vxVector3D(nan, nan, nan);
    mesh->mNormals[2] = vxVector3D(nan, nan, nan);
    mesh->mNormals[3] = vxVector3D(0, 0, 1);
    EXPECT_EQ(2u, Join(mesh.get()));
    EXPECT_EQ((std::vector<Indices>{{0, 1}, {1, 0}}), AllFaces(*mesh));
    EXPECT_EQ(vxVector3D(0, 0, 1), mesh->mNormals[0]);
    EXPECT_TRUE(std::isnan(mesh->mNormals[1].x));
}

TEST(JoinVerticesProcess, EveryStreamFollowsItsVertex) {
    // Three distinct vertices, each used several times in a shuffled order,
    // with every kind of stream; also a texture set after a gap and tangents
    // without bitangents, which must be compared and kept in step as well.
    const unsigned int pattern[12] = {2, 0, 1, 1, 2, 0, 0, 0, 2, 1, 2, 1};
    std::vector<vxVector3D> positions;
    for (unsigned int p : pattern) positions.emplace_back(float(p), 1.f, 2.f);
    std::unique_ptr<vxMesh> mesh(NewMesh(positions, Triangles(12)));
    vxMesh* m = mesh.get();
    m->mNormals = NewStream<vxVector3D>(m);
    m->mTangents = NewStream<vxVector3D>(m);
    m->mTextureCoords[0] = NewStream<vxVector3D>(m);
    m->mTextureCoords[3] = NewStream<vxVector3D>(m);
    m->mNumUVComponents[0] = 2;
    m->mNumUVComponents[3] = 3;
    m->mColors[0] = NewStream<vxColor4D>(m);
    m->mColors[1] = NewStream<vxColor4D>(m);
    for (unsigned int v = 0; v < 12; ++v) {
        const float p = float(pattern[v]);
        m->mNormals[v] = vxVector3D(p, 0, 1);
        m->mTangents[v] = vxVector3D(0, p, 1);
        m->mTextureCoords[0][v] = vxVector3D(0.5f * p, 0.25f, 0);
        m->mTextureCoords[3][v] = vxVector3D(1, 2, p);
        m->mColors[0][v] = vxColor4D(p, 0, 0, 1);
        m->mColors[1][v] = vxColor4D(0, 0, p, 0.5f);
    }
    const std::vector<Vertex> before = Corners(*m);
    // Tangents without bitangents and the set after the gap are also checked straight from the
    // mesh's arrays, so that the test does not depend on how the vertex bundle reads such
    // incomplete sets.
    std::vector<vxVector3D> tangentsBefore, setThreeBefore;
    for (unsigned int v : {0u, 1u, 2u}) {
        tangentsBefore.push_back(m->mTangents[v]);
        setThreeBefore.push_back(m->mTextureCoords[3][v]);
    }

    EXPECT_EQ(3u, Join(m));
    const std::vector<Vertex> after = Corners(*m);
    ASSERT_EQ(before.size(), after.size());
    // Every corner must look exactly as before, bit for bit; a stream left in its old order would
    // show up here.
    for (size_t c = 0; c < before.size(); ++c) EXPECT_TRUE(BitwiseEqual(before[c], after[c])) << "corner " << c;
    EXPECT_EQ(tangentsBefore, std::vector<vxVector3D>(m->mTangents, m->mTangents + 3));
    EXPECT_EQ(setThreeBefore, std::vector<vxVector3D>(m->mTextureCoords[3], m->mTextureCoords[3] + 3));
    EXPECT_EQ(nullptr, m->mBitangents);
    EXPECT_EQ(2u, m->mNumUVComponents[0]);
    EXPECT_EQ(3u, m->mNumUVComponents[3]);

    // A difference in the tangents alone or in the set after the gap alone
    // keeps two vertices apart.
    for (int which = 0; which < 2; ++which) {
        std::unique_ptr<vxMesh> pair(NewMesh({{1, 1, 1}, {1, 1, 1}, {2, 2, 2}}, {{0, 1, 2}}));
        // A reference to the mesh's own pointer, not a copy of it. If the join replaces the array,
        // stream still leads to the current one, so reading stream[1] afterwards is valid.
        vxVector3D*& stream = which == 0 ? pair->mTangents : pair->mTextureCoords[2];
        stream = NewStream<vxVector3D>(pair.get());
        stream[1].y = 0.5f;
        EXPECT_EQ(3u, Join(pair.get())) << which;
        EXPECT_EQ(0.5f, stream[1].y);
    }
}

// About 100 vertices fall on each of at most 30 points, so each query returns long lists with
// several unique vertices to choose from. The seeds are fixed, so a failing mesh comes back on the
// next run.
TEST(JoinVerticesProcess, MatchesAReferenceJoinOnNoisyMeshes) {
    // Few positions, attributes close to the tolerance so that one vertex can
    // match several unique ones: the first in sorted order must win.
    for (unsigned int seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const unsigned int n = 3000;
        std::vector<vxVector3D> points;
        for (unsigned int i = 0; i < 30; ++i) points.emplace_back(float(rng() % 100), float(rng() % 7), -0.5f);
        std::vector<vxVector3D> positions;
        for (unsigned int v = 0; v < n; ++v) positions.push_back(points[rng() % points.size()]);
        std::unique_ptr<vxMesh> mesh(NewMesh(positions, Triangles(n)));
        mesh->mNormals = NewStream<vxVector3D>(mesh.get());
        mesh->mTextureCoords[0] = NewStream<vxVector3D>(mesh.get());
        // Only even seeds have colours, so both kinds of mesh are covered.
        if (seed % 2 == 0) mesh->mColors[0] = NewStream<vxColor4D>(mesh.get());
        for (unsigned int v = 0; v < n; ++v) {
            const float base[3] = {0.f, 0.5f, 1.f};
            // Offsets run from 0 to 2e-5 in steps of 4e-6, twice the width of the tolerance. If 0
            // and 1.2e-5 are both unique, a vertex at 4e-6 is within 1e-5 of either, and only the
            // search order settles where it goes.
            mesh->mNormals[v] = vxVector3D(base[rng() % 3] + float(rng() % 6) * 4e-6f, 0, 1);
            mesh->mTextureCoords[0][v] = vxVector3D(float(rng() % 2), float(rng() % 3) * 6e-6f, 0);
            // The two blue values are 7e-6 apart, which is within the tolerance, so colours are
            // compared here without ever keeping vertices apart.
            if (mesh->mColors[0]) mesh->mColors[0][v] = vxColor4D(1, 1, float(rng() % 2) * 7e-6f, 1);
        }
        const unsigned int count = ExpectReferenceJoin(mesh.get());
        EXPECT_EQ(count, mesh->mNumVertices);
        // Makes sure the data really produces many joins; otherwise two joins that merge next to
        // nothing could agree without proving much.
        EXPECT_LT(count, n / 2);
    }
}

TEST(JoinVerticesProcess, MatchesAReferenceJoinWithCopiesZerosAndTinyCoordinates) {
    // Many exact copies, attributes that join within the tolerance without
    // ever matching two unique vertices, both signs of zero, and in some
    // cases coordinates so small that nearby positions count as identical.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<vxVector3D> points;
    } cases[] = {
        {"plain", {{1, 2, 3}, {-4, 0.5f, 7}, {0, 0, 0}, {-0.f, 0, -0.f}, {1e-3f, 0, 2}}},
        {"tiny", {{1, 2, 3}, {0, 0, 0}, {1e-30f, 0, 0}, {0, -1e-40f, 0}, {2e-30f, 5, 5}, {0, 5, 5}}},
        {"not finite", {{1, 2, 3}, {inf, 0, 0}, {0, std::nanf(""), 1}, {-0.f, 0, 0}}},
    };
    for (const auto& c : cases) {
        // Each set of points is run with attributes and with positions alone, where nothing but
        // the position can keep vertices apart.
        for (const bool streams : {true, false}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(streams ? "with normals and uvs" : "positions alone");
            std::mt19937 rng(11);
            const unsigned int n = 1200;
            std::vector<vxVector3D> positions;
            for (unsigned int v = 0; v < n; ++v) positions.push_back(c.points[rng() % c.points.size()]);
            std::unique_ptr<vxMesh> mesh(NewMesh(positions, Triangles(n)));
            if (streams) {
                mesh->mNormals = NewStream<vxVector3D>(mesh.get());
                mesh->mTextureCoords[0] = NewStream<vxVector3D>(mesh.get());
                for (unsigned int v = 0; v < n; ++v) {
                    // Clusters 0.5 apart, each narrower than the tolerance.
                    mesh->mNormals[v] = vxVector3D(0.5f * float(rng() % 3) + float(rng() % 3) * 4e-6f, 0, 1);
                    mesh->mTextureCoords[0][v] = vxVector3D(float(rng() % 2), 0.25f, 0);
                }
            }
            ExpectReferenceJoin(mesh.get());
        }
    }
}

TEST(JoinVerticesProcess, PointsOnTheSortPlaneJoinAsTheReferenceDoes) {
    // Distinct points that the spatial sort projects to one spot, each used
    // by a few vertices whose normals join or stay apart, and a coordinate
    // small enough to send the join to its general search.
    const vxVector3D axis = VorlixTest::SpatialSortAxis();
    const double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y);
    // Direction u is perpendicular to the sort axis, and w is the cross product of the axis and u,
    // perpendicular to both. Every sum a*u + b*w therefore has the same projection on the axis,
    // apart from rounding. The length in the divisor must not be zero, so the axis may not run
    // along z.
    const double u[3] = {axis.y / len, -axis.x / len, 0.0};
    const double w[3] = {axis.y * u[2] - axis.z * u[1], axis.z * u[0] - axis.x * u[2], axis.x * u[1] - axis.y * u[0]};
    std::mt19937 rng(9);
    const unsigned int n = 2400;
    std::vector<vxVector3D> positions;
    for (unsigned int v = 0; v < n; ++v) {
        // Chooses one of 800 grid points, 40 along u and 20 along w; k = 85 gives a = 5 and b = 2.
        // With 2400 vertices each point is used about three times.
        const unsigned int k = rng() % 800;
        const double a = double(k % 40), b = double(k / 40);
        positions.emplace_back(float(a * u[0] + b * w[0]), float(a * u[1] + b * w[1]), float(a * u[2] + b * w[2]));
    }
    positions[0].x = 1e-30f;
    std::unique_ptr<vxMesh> mesh(NewMesh(positions, Triangles(n)));
    mesh->mNormals = NewStream<vxVector3D>(mesh.get());
    // Two clusters of normals, 1 apart and each at most 8e-6 wide, so vertices at one point join
    // within a cluster and stay apart across them.
    for (unsigned int v = 0; v < n; ++v) mesh->mNormals[v] = vxVector3D(float(rng() % 2) + float(rng() % 3) * 4e-6f, 0, 1);

    ExpectReferenceJoin(mesh.get());
}

TEST(JoinVerticesProcess, ClusteredPointsWithFarCornersJoinAsTheReferenceDoes) {
    // Points close together on a line, corners far away on z, tiny
    // coordinates: denormal steps (all identical), steps of 1e-22 (each
    // identical only to itself) and pairs 6e-23 apart astride 2^-70.
    std::mt19937 rng(4);
    const unsigned int n = 3000;
    // The first constant is the smallest positive float, so its small multiples are exact and
    // distinct values although they lie next to zero.
    const float denormal = 1.4e-45f, cell = 8.4703295e-22f; // 2^-70
    std::vector<vxVector3D> positions;
    for (unsigned int v = 0; v < n; ++v) {
        // Drawn for every vertex, though only the last two cases use it, to mirror their points to
        // the negative side.
        const float side = rng() % 2 ? 1.f : -1.f;
        switch (rng() % 5) {
        case 0: positions.emplace_back(0.f, float(rng() % 500), 0.f); break;
        case 1: positions.emplace_back(denormal * float(rng() % 8), 0.f, denormal * float(rng() % 3)); break;
        case 2: positions.emplace_back(1e-22f * float(rng() % 6), float(rng() % 2), 0.f); break;
        case 3: positions.emplace_back(0.f, 1.f, 2e36f * side); break;
        // Lies 3e-23 above or below 2^-70, so the two values are 6e-23 apart with that power of
        // two between them; side repeats the pair at negative x.
        default: positions.emplace_back(side * (cell + (rng() % 2 ? 3e-23f : -3e-23f)), 5.f, 0.f); break;
        }
    }
    std::unique_ptr<vxMesh> mesh(NewMesh(positions, Triangles(n)));
    mesh->mNormals = NewStream<vxVector3D>(mesh.get());
    for (unsigned int v = 0; v < n; ++v) mesh->mNormals[v] = vxVector3D(float(rng() % 2) + float(rng() % 3) * 4e-6f, 0, 1);
    ExpectReferenceJoin(mesh.get());
}

TEST(JoinVerticesProcess, ACacheOfReplacedPositionsIsNotRead) {
    // A step between the cache and the join replaced the positions by an
    // array of the same size: the join sorts the new positions itself.
    std::vector<vxVector3D> positions;
    // The x value repeats every 37 vertices and y every 5, so a pair of both comes back only after
    // 185 vertices; among 300 there are plenty of copies to join.
    for (unsigned int v = 0; v < 300; ++v) positions.emplace_back(float(v % 37), float(v % 5), 0);
    positions[0].x = 1e-30f;
    SceneWith s({NewMesh(positions, Triangles(300))});
    SharedPostProcessInfo store;
    ComputeSpatialSortProcess compute;
    compute.SetSharedData(&store);
    compute.Execute(&s.scene);
    // First shows that the store answers correctly for the mesh it was filled from; the same
    // question is put again once the positions have been replaced.
    EXPECT_EQ(ComputePositionEpsilon(&s.mesh()), PositionEpsilonFor(&store, &s.mesh(), 0));

    vxMesh& mesh = s.mesh();
    // The new array is allocated while the old one still exists, so the two have different
    // addresses. Doubling the coordinates changes every non-zero value while the vertex count
    // stays at 300.
    vxVector3D* moved = new vxVector3D[300];
    for (unsigned int v = 0; v < 300; ++v) moved[v] = mesh.mVertices[v] * 2.f;
    delete[] mesh.mVertices;
    mesh.mVertices = moved;
    EXPECT_EQ(ComputePositionEpsilon(&mesh), PositionEpsilonFor(&store, &mesh, 0));

    // Copies the moved positions before either join runs. Afterwards the pointer must not be used,
    // because the join may have replaced the array it refers to.
    SceneWith own({NewMesh(std::vector<vxVector3D>(moved, moved + 300), Triangles(300))});
    JoinVerticesProcess withCache, without;
    withCache.SetSharedData(&store);
    withCache.Execute(&s.scene);
    without.Execute(&own.scene);
    EXPECT_EQ(own.mesh().mNumVertices, s.mesh().mNumVertices);
    EXPECT_EQ(AllFaces(own.mesh()), AllFaces(s.mesh()));
}

TEST(JoinVerticesProcess, FirstMatchInSortedOrderWins) {
    // Unique vertices u and w (normals 1.5e-5 apart) and v between them, all
    // at one position: v goes to whichever of u and w the sort lists first.
    std::unique_ptr<vxMesh> mesh(NewMesh({{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}, {{0, 1, 2}}));
    mesh->mNormals = NewStream<vxVector3D>(mesh.get());
    mesh->mNormals[0] = vxVector3D(0, 0, 1);
    // Normals 0 and 1 are 1.5e-5 apart, beyond the tolerance, so both stay unique. Normal 2 lies
    // 0.75e-5 from each and could join either.
    mesh->mNormals[1] = vxVector3D(1.5e-5f, 0, 1);
    mesh->mNormals[2] = vxVector3D(0.75e-5f, 0, 1);
    const SpatialSort sort(mesh->mVertices, 3, sizeof(vxVector3D));
    std::vector<unsigned int> found;
    sort.FindIdenticalPositions(mesh->mVertices[0], found);
    unsigned int first = 0;
    for (unsigned int f : found) {
        // The query also returns vertex 2 itself; skipping it leaves the first of the two unique
        // vertices, which is the one vertex 2 must join.
        if (f < 2) {
            first = f;
            break;
        }
    }
    EXPECT_EQ(2u, Join(mesh.get()));
    EXPECT_EQ((Indices{0, 1, first}), AllFaces(*mesh)[0]);
}

// With 30,000 vertices at one position the sort cannot narrow the search, and comparing all pairs
// would take some 450 million comparisons. These cases cover the extremes: one distinct vertex, a
// few hundred, and all distinct.
TEST(JoinVerticesProcess, ManyVerticesAtOnePoint) {
    const unsigned int n = 30000;
    // All alike: one vertex remains.
    {
        std::unique_ptr<vxMesh> mesh(NewMesh(std::vector<vxVector3D>(n, vxVector3D(1, 2, 3)), Triangles(n)));
        mesh->mNormals = NewStream<vxVector3D>(mesh.get());
        EXPECT_EQ(1u, Join(mesh.get()));
        for (const Indices& face : AllFaces(*mesh)) EXPECT_EQ((Indices{0, 0, 0}), face);
    }
    // 300 different normals, each used 100 times: exact copies are found
    // however many different vertices share the point.
    {
        std::unique_ptr<vxMesh> mesh(NewMesh(std::vector<vxVector3D>(n, vxVector3D(1, 2, 3)), Triangles(n)));
        mesh->mNormals = NewStream<vxVector3D>(mesh.get());
        for (unsigned int v = 0; v < n; ++v) mesh->mNormals[v] = vxVector3D(float(v % 300), 0, 1);
        EXPECT_EQ(300u, Join(mesh.get()));
        for (unsigned int v = 0; v < 300; ++v) EXPECT_EQ(vxVector3D(float(v), 0, 1), mesh->mNormals[v]);
        EXPECT_EQ((Indices{0, 1, 2}), AllFaces(*mesh)[0]);
        // Face 100 begins at vertex 300, whose normal is that of vertex 0 again, so its corners
        // map back to 0, 1 and 2.
        EXPECT_EQ((Indices{0, 1, 2}), AllFaces(*mesh)[100]);
    }
    // The same with the zeros of the later copies negative: -0 is +0 here too,
    // however far back the vertex they copy lies.
    for (const bool tiny : {false, true}) {
        SCOPED_TRACE(tiny ? "tiny coordinates" : "plain coordinates");
        // Coordinates this small take the spatial sort's way.
        const vxVector3D point = tiny ? vxVector3D(1e-30f, 0, 0) : vxVector3D(1, 0, 3);
        std::unique_ptr<vxMesh> mesh(NewMesh(std::vector<vxVector3D>(n, point), Triangles(n)));
        mesh->mNormals = NewStream<vxVector3D>(mesh.get());
        mesh->mTextureCoords[0] = NewStream<vxVector3D>(mesh.get());
        for (unsigned int v = 0; v < n; ++v) {
            // The first 300 vertices become the unique ones and carry +0; all later copies carry
            // -0. The two compare equal but differ in their bits, so a join that looked up copies
            // by raw bits would keep both kinds.
            const float zero = v < 300 ? 0.f : -0.f;
            mesh->mNormals[v] = vxVector3D(float(v % 300), zero, 1);
            mesh->mTextureCoords[0][v] = vxVector3D(zero, 0.5f, zero);
            // The y coordinate is zero in both points, so this only flips the sign of a zero, and
            // only on odd copies, to mix both signs within one position.
            if (v >= 300 && v % 2) mesh->mVertices[v].y = -mesh->mVertices[v].y;
        }
        EXPECT_EQ(300u, Join(mesh.get()));
        EXPECT_EQ((Indices{0, 1, 2}), AllFaces(*mesh)[100]);
    }
    // All different: every vertex stays.
    {
        std::unique_ptr<vxMesh> mesh(NewMesh(std::vector<vxVector3D>(n, vxVector3D(1, 2, 3)), Triangles(n)));
        mesh->mNormals = NewStream<vxVector3D>(mesh.get());
        for (unsigned int v = 0; v < n; ++v) mesh->mNormals[v] = vxVector3D(float(v), 0, 1);
        EXPECT_EQ(n, Join(mesh.get()));
        // With no vertex joined the numbering is unchanged, up to the very last face.
        EXPECT_EQ((Indices{n - 3, n - 2, n - 1}), AllFaces(*mesh).back());
    }
}

// Old vertices 0 to 5 become 0, 1, 0, 1, 2, 3. Weights on the copies 2 and 3 are discarded, not
// added to the vertex that stays, so a bone survives only if it has a weight on 0, 1, 4 or 5.
TEST(JoinVerticesProcess, BonesKeepTheWeightsOfKeptVertices) {
    ScopedTestLogger log;
    // Vertices 0 and 2 are alike, 1 and 3 are alike.
    std::unique_ptr<vxMesh> mesh(NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 2, 2}, {3, 3, 3}},
                                         {{0, 1, 4}, {2, 3, 5}}));
    vxBone* first = AddBone(mesh.get(), "first", {{2, 0.5f}, {0, 0.25f}, {5, 1.f}});
    AddBone(mesh.get(), "onJoinedOnly", {{3, 1.f}, {2, 0.5f}});
    vxBone* third = AddBone(mesh.get(), "third", {{1, 0.75f}, {4, 1.f}});
    AddBone(mesh.get(), "empty", {});
    // One weight of each fate: on a joined copy, on a vertex that does not exist, and on the kept
    // vertex 1.
    vxBone* last = AddBone(mesh.get(), "last", {{3, 1.f}, {9, 0.5f}, {1, 0.5f}});

    EXPECT_EQ(4u, Join(mesh.get()));
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {0, 1, 3}}), AllFaces(*mesh));
    ASSERT_EQ(3u, mesh->mNumBones);
    // The surviving bones are the same objects as before, moved up to close the gaps and in their
    // old order.
    EXPECT_EQ(first, mesh->mBones[0]);
    EXPECT_EQ(third, mesh->mBones[1]);
    EXPECT_EQ(last, mesh->mBones[2]);
    EXPECT_EQ((WeightList{{0, 0.25f}, {3, 1.f}}), WeightsOf(*first));
    EXPECT_EQ((WeightList{{1, 0.75f}, {2, 1.f}}), WeightsOf(*third));
    // The weight of a vertex out of range is dropped.
    EXPECT_EQ((WeightList{{1, 0.5f}}), WeightsOf(*last));
    // (The logger folds the second, equal warning into a repeat note.)
    EXPECT_TRUE(log.record().contains("Warn,  T0: Removing bone -> no weights remaining"));
    // Only the weight on vertex 9 is counted here; those lost with joined copies are part of
    // normal work and not in this number.
    EXPECT_TRUE(log.record().contains("dropped 1 bone weights of vertices out of range"));

    // When no bone is left, there is no bone array either.
    std::unique_ptr<vxMesh> other(NewMesh({{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 2}}));
    AddBone(other.get(), "onJoinedOnly", {{1, 1.f}});
    EXPECT_EQ(2u, Join(other.get()));
    EXPECT_EQ(0u, other->mNumBones);
    EXPECT_EQ(nullptr, other->mBones);
}

TEST(JoinVerticesProcess, ManyBonesLeftWithoutWeightsGoAtOnce) {
    // 30,000 bones, each on one vertex; every second one only on a copy that
    // is joined away. The others stay, in their order.
    const unsigned int n = 30000;
    std::vector<vxVector3D> positions;
    // Vertices v and v + n share a position, so the second half consists of copies and exactly n
    // vertices remain, with their old indices.
    for (unsigned int v = 0; v < 2 * n; ++v) positions.emplace_back(float(v % n), 0, 0);
    std::vector<Indices> faces;
    for (unsigned int v = 0; v + 2 < 2 * n; v += 3) faces.push_back({v, v + 1, v + 2});
    std::unique_ptr<vxMesh> mesh(NewMesh(positions, faces));
    std::vector<const vxBone*> kept;
    mesh->mBones = new vxBone*[n];
    mesh->mNumBones = n;
    for (unsigned int b = 0; b < n; ++b) {
        vxBone* bone = mesh->mBones[b] = new vxBone();
        bone->mNumWeights = 1;
        // Odd bones hang on n + b, a copy that is joined away, and lose their only weight; even
        // bones hang on b, which is kept under the same index.
        bone->mWeights = new vxVertexWeight[1]{vxVertexWeight(b % 2 ? n + b : b, 1.f)};
        if (b % 2 == 0) kept.push_back(bone);
    }
    EXPECT_EQ(n, Join(mesh.get()));
    ASSERT_EQ(kept.size(), mesh->mNumBones);
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        ASSERT_EQ(kept[b], mesh->mBones[b]) << b;
        // Kept bone b was bone 2b originally, and its vertex 2b has kept its number.
        ASSERT_EQ((WeightList{{2 * b, 1.f}}), WeightsOf(*mesh->mBones[b])) << b;
    }
}

// In the mesh itself vertices 0, 1 and 2 are alike; only the animation mesh tells 2 from the
// others. Old vertices become 0, 0, 1, 2. The first face becomes {0, 0, 2} and stays in the mesh,
// since the join does not remove faces that collapse.
TEST(JoinVerticesProcess, AnimationMeshesFollowAndKeepVerticesApart) {
    std::unique_ptr<vxMesh> mesh(NewMesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 3}, {2, 1, 3}}));
    mesh->mNumAnimMeshes = 2;
    mesh->mAnimMeshes = new vxAnimMesh*[2];
    vxAnimMesh* anim = mesh->mAnimMeshes[0] = new vxAnimMesh();
    anim->mNumVertices = 4;
    anim->mVertices = new vxVector3D[4]{{0, 0, 5}, {0, 0, 5}, {0, 0, 6}, {1, 1, 7}};
    anim->mColors[0] = new vxColor4D[4]{{1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    // An animation mesh of another size is left as it is.
    vxAnimMesh* odd = mesh->mAnimMeshes[1] = new vxAnimMesh();
    odd->mNumVertices = 2;
    odd->mVertices = new vxVector3D[2]{{9, 9, 9}, {8, 8, 8}};

    // Vertex 2 moves differently in the animation mesh and stays apart.
    EXPECT_EQ(3u, Join(mesh.get()));
    EXPECT_EQ((std::vector<Indices>{{0, 0, 2}, {1, 0, 2}}), AllFaces(*mesh));
    ASSERT_EQ(3u, anim->mNumVertices);
    EXPECT_EQ((std::vector<vxVector3D>{{0, 0, 5}, {0, 0, 6}, {1, 1, 7}}),
              std::vector<vxVector3D>(anim->mVertices, anim->mVertices + 3));
    EXPECT_EQ(vxColor4D(0, 1, 0, 1), anim->mColors[0][1]);
    EXPECT_EQ(vxColor4D(0, 0, 1, 1), anim->mColors[0][2]);
    EXPECT_EQ(2u, odd->mNumVertices);
    EXPECT_EQ(vxVector3D(8, 8, 8), odd->mVertices[1]);
}

TEST(JoinVerticesProcess, MeshesWithoutFacesOrPositionsAreSkipped) {
    ScopedTestLogger log;
    vxMesh* noFaces = NewMesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {});
    vxMesh* noPositions = NewMesh({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 1, 2}});
    // Removes only the array; mNumVertices stays at 3, which is why this mesh still adds to the
    // count going in.
    delete[] noPositions->mVertices;
    noPositions->mVertices = nullptr;
    SceneWith s({noFaces, nullptr, noPositions});

    JoinVerticesProcess step;
    EXPECT_EQ(0u, step.ProcessMesh(noFaces, 0));
    step.Execute(&s.scene);

    EXPECT_EQ(3u, noFaces->mNumVertices);
    EXPECT_EQ(3u, noPositions->mNumVertices);
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}}), AllFaces(*noPositions));
    // The skipped vertices count in but not out.
    EXPECT_TRUE(log.record().contains("JoinVerticesProcess finished | Verts in: 6 out: 0 | ~100.0%"));
    EXPECT_EQ(unsigned(VX_SCENE_FLAGS_NON_VERBOSE_FORMAT), s.scene.mFlags);

    log.record().clear();
    vxScene empty;
    // Set beforehand to show that the step adds its flag to the existing ones and does not
    // overwrite them.
    empty.mFlags = VX_SCENE_FLAGS_INCOMPLETE;
    step.Execute(&empty);
    EXPECT_TRUE(log.record().contains("Debug, T0: JoinVerticesProcess finished "));
    // With no vertices at all there is no percentage to give, so the closing line comes without
    // counts.
    EXPECT_FALSE(log.record().contains("Verts in"));
    EXPECT_EQ(unsigned(VX_SCENE_FLAGS_INCOMPLETE | VX_SCENE_FLAGS_NON_VERBOSE_FORMAT), empty.mFlags);
}

TEST(JoinVerticesProcess, FaceIndexOutOfRangeLeavesTheMeshAlone) {
    ScopedTestLogger log;
    // With three vertices the valid indices are 0 to 2, so the 3 in the second face is out of
    // range. The whole mesh must stay as it is, although vertices 0 and 1 could be joined.
    vxMesh* bad = NewMesh({{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 2}, {1, 3, 2}});
    vxMesh* noIndices = NewMesh({{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 2}});
    // The face still claims three indices but has no array, which is treated like an index out of
    // range.
    delete[] noIndices->mFaces[0].mIndices;
    noIndices->mFaces[0].mIndices = nullptr;
    vxMesh* good = NewMesh({{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 2}});
    SceneWith s({bad, noIndices, good});

    JoinVerticesProcess step;
    step.Execute(&s.scene);
    EXPECT_EQ(3u, bad->mNumVertices);
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {1, 3, 2}}), AllFaces(*bad));
    EXPECT_EQ(3u, noIndices->mNumVertices);
    // A rejected mesh does not stop the step; the valid one after it is still joined.
    EXPECT_EQ(2u, good->mNumVertices);
    EXPECT_TRUE(log.record().contains("mesh 0 has face indices out of range, left unchanged"));
    EXPECT_TRUE(log.record().contains("mesh 1 has face indices out of range, left unchanged"));
}

TEST(JoinVerticesProcess, PerMeshLineInVerboseMode) {
    // 24 distinct positions, then copies of the first 12.
    std::vector<vxVector3D> positions;
    // Vertices 24 to 35 repeat positions 0 to 11, so 36 become 24.
    for (unsigned int v = 0; v < 36; ++v) positions.emplace_back(float(v % 24), 0, 0);
    vxMesh* named = NewMesh({{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 2}});
    named->mName = vxString("hull");
    SceneWith s({NewMesh({}, {}), named, NewMesh(positions, Triangles(36))});
    {
        ScopedTestLogger log;
        JoinVerticesProcess step;
        step.Execute(&s.scene);
        EXPECT_TRUE(log.record().contains("Debug, T0: Mesh 2 (unnamed) | Verts in: 36 out: 24 | ~33.3333%"));
        EXPECT_TRUE(log.record().contains("Mesh 1 (hull) | Verts in: 3 out: 2 | ~33.3333%"));
        // The first mesh has no vertices and gets no line of its own. The totals come from the
        // other two: 3 + 36 = 39 in, 2 + 24 = 26 out.
        EXPECT_FALSE(log.record().contains("Mesh 0 "));
        EXPECT_TRUE(log.record().contains("JoinVerticesProcess finished | Verts in: 39 out: 26 | ~33.3%"));
    }
    {
        // At the normal level the lines per mesh, which are debug messages, disappear while the
        // summary remains.
        ScopedTestLogger quiet(Logger::NORMAL_LOGGING);
        vxMesh* again = NewMesh({{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 1, 2}});
        SceneWith t({again});
        JoinVerticesProcess step;
        step.Execute(&t.scene);
        EXPECT_FALSE(quiet.record().contains("Mesh 0"));
        EXPECT_TRUE(quiet.record().contains("JoinVerticesProcess finished | Verts in: 3 out: 2 | ~33.3%"));
    }
}

TEST(JoinVerticesProcess, UsesTheCachedSortOnlyWhenItFits) {
    // The cache of a scene whose first mesh had all positions equal and
    // whose second mesh had another vertex count.
    std::unique_ptr<vxScene> cacheSource(new vxScene());
    {
        SceneWith src({NewMesh(std::vector<vxVector3D>(6, vxVector3D(4, 4, 4)), Triangles(6)),
                       NewMesh(std::vector<vxVector3D>(9, vxVector3D(1, 1, 1)), Triangles(9))});
        SharedPostProcessInfo store;
        ComputeSpatialSortProcess compute;
        compute.SetSharedData(&store);
        // The shared store has to be set before this call, as the sort is written into it for the
        // join to pick up.
        compute.Execute(&src.scene);

        // Positions changed behind the cache's back: only really identical
        // positions are joined, and nothing is read out of range.
        SceneWith s({NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}}, Triangles(6)),
                     NewMesh({{5, 5, 5}, {5, 5, 5}, {6, 6, 6}}, Triangles(3)), NewMesh({{7, 7, 7}, {7, 7, 7}, {8, 8, 8}}, Triangles(3))});
        JoinVerticesProcess step;
        step.SetSharedData(&store);
        step.Execute(&s.scene);
        const unsigned int n = s.mesh(0).mNumVertices;
        EXPECT_EQ(4u, n);
        for (const Indices& face : AllFaces(s.mesh(0)))
            for (unsigned int i : face) EXPECT_LT(i, n);
        // The position at each corner must be what it was before the join. Had the stale sort been
        // trusted, in which all six positions are equal, different points would have been merged
        // and this list would differ.
        std::vector<vxVector3D> seen;
        for (const Indices& face : AllFaces(s.mesh(0)))
            for (unsigned int i : face) seen.push_back(s.mesh(0).mVertices[i]);
        EXPECT_EQ((std::vector<vxVector3D>{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}}), seen);
        // Another vertex count than the cached one, and no cache entry at all.
        EXPECT_EQ(2u, s.mesh(1).mNumVertices);
        EXPECT_EQ(2u, s.mesh(2).mNumVertices);
    }

    // A fitting cache gives the same result as the step's own sort.
    std::vector<vxVector3D> positions;
    // Since 37 and 5 have no common factor, the pairs repeat after 37 * 5 = 185 vertices. This is
    // the count expected at the end, with the cache or without.
    for (unsigned int v = 0; v < 300; ++v) positions.emplace_back(float(v % 37), float(v % 5), 0);
    SceneWith cached({NewMesh(positions, Triangles(300))});
    SceneWith own({NewMesh(positions, Triangles(300))});
    SharedPostProcessInfo store;
    ComputeSpatialSortProcess compute;
    compute.SetSharedData(&store);
    compute.Execute(&cached.scene);
    JoinVerticesProcess withCache, without;
    withCache.SetSharedData(&store);
    withCache.Execute(&cached.scene);
    without.Execute(&own.scene);
    EXPECT_EQ(own.mesh().mNumVertices, cached.mesh().mNumVertices);
    EXPECT_EQ(AllFaces(own.mesh()), AllFaces(cached.mesh()));
    EXPECT_EQ(185u, cached.mesh().mNumVertices);
}

// A null scene must return without a crash, and a scene that claims three meshes but has no array
// must be passed over, yet still receive the flag.
TEST(JoinVerticesProcess, NullSceneAndNullMeshEntries) {
    JoinVerticesProcess step;
    step.Execute(nullptr);
    vxScene scene;
    scene.mNumMeshes = 3; // no array
    step.Execute(&scene);
    EXPECT_EQ(unsigned(VX_SCENE_FLAGS_NON_VERBOSE_FORMAT), scene.mFlags);
}

} // namespace

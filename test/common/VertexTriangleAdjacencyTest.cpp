// Vertex-to-face tables over a triangle list.
#include "common/VertexTriangleAdjacency.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace Vorlix;

typedef std::vector<unsigned int> Indices;

// Faces with the given indices, as a vxFace array.
std::unique_ptr<vxFace[]> MakeFaces(const std::vector<Indices>& faces) {
    std::unique_ptr<vxFace[]> out(new vxFace[faces.size()]);
    for (size_t f = 0; f < faces.size(); ++f) {
        // The count comes from the list itself, so a face can have no corners, two or four, as
        // MalformedFacesStayInRange needs.
        out[f].mNumIndices = static_cast<unsigned int>(faces[f].size());
        // An empty list leaves the pointer null; the copy below then has an empty range and writes
        // nothing through it.
        out[f].mIndices = faces[f].empty() ? nullptr : new unsigned int[faces[f].size()];
        std::copy(faces[f].begin(), faces[f].end(), out[f].mIndices);
    }
    return out;
}

// The table has two entries more than mNumVertices: one start for each index from 0 to
// mNumVertices, the spare one included, and a final end. Four vertices give six entries.
Indices Offsets(const VertexTriangleAdjacency& adj) {
    return Indices(adj.mOffsetTable, adj.mOffsetTable + adj.mNumVertices + 2);
}

// The last offset is the total of listed corners and so the length of the adjacency table.
Indices Adjacency(const VertexTriangleAdjacency& adj) {
    return Indices(adj.mAdjacencyTable, adj.mAdjacencyTable + adj.mOffsetTable[adj.mNumVertices + 1]);
}

Indices Live(const VertexTriangleAdjacency& adj) {
    return Indices(adj.mLiveTriangles, adj.mLiveTriangles + adj.mNumVertices + 1);
}

Indices FacesAround(const VertexTriangleAdjacency& adj, unsigned int v) {
    return Indices(adj.GetAdjacentTriangles(v), adj.GetAdjacentTriangles(v) + adj.GetNumTriangles(v));
}

TEST(VertexTriangleAdjacencyTest, TwoTrianglesWithGivenAndComputedCount) {
    auto faces = MakeFaces({{0, 1, 2}, {2, 1, 3}});

    VertexTriangleAdjacency given(faces.get(), 2, 4, true);
    EXPECT_EQ(given.mNumVertices, 4u);
    EXPECT_EQ(Offsets(given), (Indices{0, 1, 3, 5, 6, 6}));
    // The faces of vertex v stand from offset v up to, but not including, offset v + 1. Vertex 1
    // has the offsets 1 and 3, so entries 1 and 2 are its own: faces 0 and 1.
    EXPECT_EQ(Adjacency(given), (Indices{0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(Live(given), (Indices{1, 2, 2, 1, 0}));
    EXPECT_EQ(FacesAround(given, 1), (Indices{0, 1}));
    EXPECT_EQ(FacesAround(given, 3), (Indices{1}));
    EXPECT_TRUE(FacesAround(given, 4).empty());

    VertexTriangleAdjacency computed(faces.get(), 2, 0, true);
    // A count of 0 asks for a computed one, which is the highest index, 3, and not the number of
    // vertices, 4. Vertex 3 then uses the spare last entry, so its face is still counted.
    EXPECT_EQ(computed.mNumVertices, 3u);
    EXPECT_EQ(Offsets(computed), (Indices{0, 1, 3, 5, 6}));
    EXPECT_EQ(Live(computed), (Indices{1, 2, 2, 1}));
}

TEST(VertexTriangleAdjacencyTest, WithoutCountsTheOffsetsAreTheSame) {
    auto faces = MakeFaces({{3, 0, 1}, {1, 2, 3}, {0, 2, 4}, {4, 4, 1}});
    VertexTriangleAdjacency with(faces.get(), 4, 5, true);
    VertexTriangleAdjacency without(faces.get(), 4, 5, false);
    EXPECT_EQ(without.mLiveTriangles, nullptr);
    EXPECT_EQ(Offsets(without), Offsets(with));
    EXPECT_EQ(Adjacency(without), Adjacency(with));
    // Runs to 5 inclusive to cover the spare entry, which stays at zero here because the highest
    // index is 4.
    for (unsigned int v = 0; v <= 5; ++v) EXPECT_EQ(with.mLiveTriangles[v], with.GetNumTriangles(v)) << v;
}

TEST(VertexTriangleAdjacencyTest, RepeatedCornersAreListedPerCorner) {
    auto faces = MakeFaces({{0, 1, 2}, {5, 5, 7}});
    VertexTriangleAdjacency adj(faces.get(), 2, 8, true);
    // Index 5 fills two corners of face 1, so that face is listed twice and counted twice.
    EXPECT_EQ(FacesAround(adj, 5), (Indices{1, 1}));
    EXPECT_EQ(FacesAround(adj, 7), (Indices{1}));
    EXPECT_EQ(adj.mLiveTriangles[5], 2u);
    EXPECT_EQ(adj.mLiveTriangles[6], 0u);
}

TEST(VertexTriangleAdjacencyTest, NoFaces) {
    VertexTriangleAdjacency adj(nullptr, 0, 0, true);
    EXPECT_EQ(adj.mNumVertices, 0u);
    EXPECT_EQ(Offsets(adj), (Indices{0, 0}));
    EXPECT_TRUE(Adjacency(adj).empty());
    EXPECT_EQ(Live(adj), (Indices{0}));

    // A face array of null with a count is treated as no faces.
    VertexTriangleAdjacency nullFaces(nullptr, 5, 3, false);
    EXPECT_EQ(Offsets(nullFaces), (Indices{0, 0, 0, 0, 0}));
}

// Only the first three corners count; indices above the vertex count and
// faces without indices are left out rather than written out of range. An
// index equal to the count lands in the spare last entry.
TEST(VertexTriangleAdjacencyTest, MalformedFacesStayInRange) {
    auto faces = MakeFaces({{0, 1, 2, 3}, {1, 9, 0}, {}, {0, 0xFFFFFFFFu, 2}, {1, 3}});
    for (bool counts : {true, false}) {
        VertexTriangleAdjacency adj(faces.get(), 5, 3, counts);
        EXPECT_EQ(FacesAround(adj, 0), (Indices{0, 1, 3})) << counts;
        EXPECT_EQ(FacesAround(adj, 1), (Indices{0, 1, 4})) << counts;
        EXPECT_EQ(FacesAround(adj, 2), (Indices{0, 3})) << counts;
        EXPECT_EQ(FacesAround(adj, 3), (Indices{4})) << counts;
        // Vertices 0 to 3 have three, three, two and one entries, 9 in all. The fourth corner of
        // face 0 is index 3 but does not count, so vertex 3 lists face 4 alone.
        EXPECT_EQ(adj.mOffsetTable[4], 9u) << counts;
    }

    // With a computed count the highest index decides and every index fits.
    auto small = MakeFaces({{0, 1, 2}, {2, 1, 6}});
    VertexTriangleAdjacency computed(small.get(), 2, 0, true);
    EXPECT_EQ(computed.mNumVertices, 6u);
    EXPECT_EQ(FacesAround(computed, 6), (Indices{1}));
}

} // namespace

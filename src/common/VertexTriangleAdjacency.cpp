#include "common/VertexTriangleAdjacency.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Vorlix {

namespace {

// Number of corners of a face that take part: at most three, none without indices.
inline unsigned int CornersOf(const vxFace& face) {
    return face.mIndices ? std::min(face.mNumIndices, 3u) : 0u;
}

} // namespace

VertexTriangleAdjacency::VertexTriangleAdjacency(const vxFace* faces, unsigned int numFaces,
                                                 unsigned int numVertices, bool computeNumTriangles)
    : mOffsetTable(nullptr), mAdjacencyTable(nullptr), mLiveTriangles(nullptr), mNumVertices(0) {
    if (!faces) numFaces = 0;
    if (static_cast<std::uint64_t>(numFaces) * 3u > UINT32_MAX) {
        throw std::length_error("VertexTriangleAdjacency: too many faces");
    }

    // 1. Vertex count.
    if (numVertices == 0) {
        for (unsigned int f = 0; f < numFaces; ++f) {
            const vxFace& face = faces[f];
            const unsigned int corners = CornersOf(face);
            for (unsigned int k = 0; k < corners; ++k) numVertices = std::max(numVertices, face.mIndices[k]);
        }
    }
    mNumVertices = numVertices;
    const std::size_t n = numVertices;

    // 2. Allocation. Without live counts the offset table doubles as the count array.
    std::unique_ptr<unsigned int[]> offsets(new unsigned int[n + 2]);
    std::unique_ptr<unsigned int[]> live;
    unsigned int* counts;
    if (computeNumTriangles) {
        live.reset(new unsigned int[n + 1]());
        counts = live.get();
    } else {
        std::fill(offsets.get() + 1, offsets.get() + n + 2, 0u);
        counts = offsets.get() + 1;
    }

    // 3. Counting.
    for (unsigned int f = 0; f < numFaces; ++f) {
        const vxFace& face = faces[f];
        const unsigned int corners = CornersOf(face);
        for (unsigned int k = 0; k < corners; ++k) {
            const unsigned int v = face.mIndices[k];
            if (v <= numVertices) ++counts[v];
        }
    }

    // 4. Start offsets: an exclusive running sum into entries 1 .. n + 1. When
    // counts aliases the table, each count is read before its slot is written.
    unsigned int total = 0;
    for (std::size_t v = 0; v <= n; ++v) {
        const unsigned int c = counts[v];
        offsets[v + 1] = total;
        total += c;
    }

    // 5. Filling: entry v + 1 moves from the start to the end of vertex v's run.
    std::unique_ptr<unsigned int[]> adjacency(new unsigned int[total]);
    for (unsigned int f = 0; f < numFaces; ++f) {
        const vxFace& face = faces[f];
        const unsigned int corners = CornersOf(face);
        for (unsigned int k = 0; k < corners; ++k) {
            const unsigned int v = face.mIndices[k];
            if (v <= numVertices) adjacency[offsets[static_cast<std::size_t>(v) + 1]++] = f;
        }
    }

    // 6. Closing: the end of each run is the start of the next.
    offsets[0] = 0;

    mOffsetTable = offsets.release();
    mAdjacencyTable = adjacency.release();
    mLiveTriangles = live.release();
}

VertexTriangleAdjacency::~VertexTriangleAdjacency() {
    delete[] mOffsetTable;
    delete[] mAdjacencyTable;
    delete[] mLiveTriangles;
}

} // namespace Vorlix

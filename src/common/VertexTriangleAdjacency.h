// For every vertex of a triangle list, the faces that use it.
#pragma once

#include <vorlix/mesh.h>

namespace Vorlix {

/** Vertex-to-face table over the first three indices of every face.
 *
 *  The faces around vertex v are mAdjacencyTable[mOffsetTable[v]] up to, not
 *  including, mAdjacencyTable[mOffsetTable[v + 1]], in ascending face order.
 *  A face naming v twice is listed twice. Both tables have an entry for
 *  vertex mNumVertices (an index equal to the vertex count lands there).
 *
 *  Corners whose index lies above mNumVertices, the missing corners of faces
 *  with fewer than three indices and faces without an index array are left
 *  out, so no input can make the tables be written out of range. */
class VertexTriangleAdjacency {
public:
    /** Builds the tables. A vertex count of 0 takes the highest index found
     *  (the index itself, not one more). With computeNumTriangles false,
     *  mLiveTriangles stays null. Throws std::length_error when the table
     *  would hold more than 2^32 - 1 entries. */
    VertexTriangleAdjacency(const vxFace* faces, unsigned int numFaces, unsigned int numVertices = 0,
                            bool computeNumTriangles = false);
    ~VertexTriangleAdjacency();

    VertexTriangleAdjacency(const VertexTriangleAdjacency&) = delete;
    VertexTriangleAdjacency& operator=(const VertexTriangleAdjacency&) = delete;

    /** First face index of vertex v's run. */
    const unsigned int* GetAdjacentTriangles(unsigned int v) const { return mAdjacencyTable + mOffsetTable[v]; }
    /** Length of vertex v's run. */
    unsigned int GetNumTriangles(unsigned int v) const { return mOffsetTable[v + 1] - mOffsetTable[v]; }

    /** mNumVertices + 2 entries: start of each vertex's run, then the total. */
    unsigned int* mOffsetTable;
    /** One face index per counted corner, grouped by vertex. */
    unsigned int* mAdjacencyTable;
    /** mNumVertices + 1 counters, initially the run lengths; the user counts
     *  them down. Null unless requested. */
    unsigned int* mLiveTriangles;
    /** The given vertex count, or the highest index found when that was 0. */
    unsigned int mNumVertices;
};

} // namespace Vorlix

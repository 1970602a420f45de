// Geometry of simple solids for readers whose formats describe primitives.
//
// Every generator appends the corners of its faces, face after face, to the
// caller's list (three consecutive positions per triangle); nothing is shared
// between faces. Solids are centred on the origin with their corners on the
// unit sphere, and every face is wound counter-clockwise seen from outside.
#pragma once

#include <vorlix/vector3.h>

#include <vector>

struct vxMesh;

namespace Vorlix {

class StandardShapes {
public:
    StandardShapes() = delete;

    /** A mesh of the positions with `numIndices` corners per face; null when
     *  the list is empty, `numIndices` is 0 or the list is no whole number of faces. */
    static vxMesh* MakeMesh(const std::vector<vxVector3D>& positions, unsigned int numIndices);
    /** Runs the generator on an empty list and makes a mesh of the result. */
    static vxMesh* MakeMesh(unsigned int (*generator)(std::vector<vxVector3D>&));
    /** The same, calling the generator with polygon faces. */
    static vxMesh* MakeMesh(unsigned int (*generator)(std::vector<vxVector3D>&, bool));
    /** The same for a triangle generator that takes a tessellation. */
    static vxMesh* MakeMesh(unsigned int tessellation, void (*generator)(unsigned int, std::vector<vxVector3D>&));

    // The solids return the number of corners per face.
    static unsigned int MakeTetrahedron(std::vector<vxVector3D>& positions);
    static unsigned int MakeOctahedron(std::vector<vxVector3D>& positions);
    static unsigned int MakeIcosahedron(std::vector<vxVector3D>& positions);
    /** Six quads with `polygons`, else twelve triangles. */
    static unsigned int MakeHexahedron(std::vector<vxVector3D>& positions, bool polygons = false);
    /** Twelve pentagons with `polygons`, else 36 triangles. */
    static unsigned int MakeDodecahedron(std::vector<vxVector3D>& positions, bool polygons = false);

    /** Unit sphere: the icosahedron subdivided `tessellation` times,
     *  60 * 4^tessellation corners. */
    static void MakeSphere(unsigned int tessellation, std::vector<vxVector3D>& positions);

    /** Cone or truncated cone around the Y axis: |radius1| at y = -height/2,
     *  |radius2| at y = +height/2, `tessellation` segments, capped unless `open`.
     *  Nothing for a tessellation below 3 or a height of 0. */
    static void MakeCone(float height, float radius1, float radius2, unsigned int tessellation,
                         std::vector<vxVector3D>& positions, bool open = false);

    /** Triangle fan of radius |radius| in the XZ plane, facing -Y. Nothing for a
     *  tessellation below 3 or a radius of 0. */
    static void MakeCircle(float radius, unsigned int tessellation, std::vector<vxVector3D>& positions);
};

/** Splits every triangle of the list into four, the new corners pushed out to
 *  the length of the list's first position. */
void Subdivide(std::vector<vxVector3D>& positions);

} // namespace Vorlix

// Catmull-Clark refinement of polygon meshes.
//
// All meshes of one call are refined together: corners whose positions
// coincide (within an epsilon taken from the joint bounds) count as one
// vertex, so faces are joined along coincident edges even across meshes.
// Every attribute stream follows the position; normals are blended, not
// renormalised. The output is unshared: every face is a quad of its own
// four vertices.
#pragma once

#include "common/Vertex.h"

#include <vorlix/mesh.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vorlix {

class GeometryBudget;

class Subdivider {
public:
    /** Of a fixed type, so that any value from a caller is one Create can refuse. */
    enum Algorithm : unsigned int {
        Algorithm_CatmullClark = 0x1
    };

    virtual ~Subdivider() = default;

    /** A new subdivider owned by the caller; null for an unknown algorithm. */
    static Subdivider* Create(Algorithm algorithm);

    /** As the array form with one mesh. The caller's mesh pointer is not
     *  cleared; with discard, use only out afterwards. */
    virtual void Subdivide(vxMesh* mesh, vxMesh*& out, unsigned int levels, bool discard) = 0;

    /** Fills out[k] with the refined mesh of meshes[k], levels times over.
     *  Meshes of only points and lines are passed through: moved (discard,
     *  meshes[k] becomes null) or copied. Without discard the inputs stay
     *  untouched; with discard every refined input is deleted, its entry
     *  left as it was. The outputs belong to the caller. out may be the
     *  input array itself. Throws std::length_error when a level would
     *  exceed the vertex limit of a mesh. */
    virtual void Subdivide(vxMesh** meshes, size_t count, vxMesh** out, unsigned int levels, bool discard) = 0;
};

/** Catmull-Clark refinement as a reader asks for it, bounded the same way for
 *  every reader: levels that would give the refined meshes more than
 *  Limits::kMaxSubdividedFaces faces are dropped, with a warning led by
 *  prefix; the corners the remaining levels make are then charged to budget
 *  (when given), which throws DeadlyImportError, led by prefix, before
 *  anything is refined. Otherwise as Subdivider::Subdivide, with out filled
 *  also when no level is left. Returns the levels applied. */
unsigned int SubdivideWithinBudget(vxMesh** meshes, size_t count, vxMesh** out, unsigned int levels, bool discard,
                                   GeometryBudget* budget, const std::string& prefix);

} // namespace Vorlix

class CatmullClarkSubdivider : public Vorlix::Subdivider {
public:
    void Subdivide(vxMesh* mesh, vxMesh*& out, unsigned int levels, bool discard) override;
    void Subdivide(vxMesh** meshes, size_t count, vxMesh** out, unsigned int levels, bool discard) override;

    /** One distinct edge of a level. */
    struct Edge {
        /** The new point on the edge. */
        Vorlix::Vertex mEdgePoint;
        /** Average of the two end vertices. */
        Vorlix::Vertex mMidpoint;
        /** Number of face sides on the edge. */
        uint32_t mRefCount = 0;
    };

private:
    /** Refines count meshes levels times; out[i] receives the result of meshes[i]. */
    void InternSubdivide(const vxMesh* const* meshes, size_t count, vxMesh** out, unsigned int levels);
};

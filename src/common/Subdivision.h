// Catmull-Clark refinement of polygon meshes.
//
// All meshes of one call are refined together: corners whose positions
// coincide (within an epsilon taken from the joint bounds) count as one
// vertex, so faces are joined along coincident edges even across meshes.
// Every attribute stream follows the position; normals are blended, not
// renormalised. The output is unshared: every face is a quad of its own
// four vertices.
#pragma once

#include "common/GeometryBudget.h"
#include "common/Vertex.h"

#include <vorlix/mesh.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vorlix {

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

/** What refining a set of meshes together costs, level by level, from their
 *  sizes: the corners of the result, and the most bytes the refinement holds
 *  at once besides its input and result (its working state and the meshes of
 *  the level before). Both are upper bounds: positions that coincide only
 *  lower them. Meshes of only points and lines cost nothing. */
class SubdivisionCost {
public:
    SubdivisionCost(const vxMesh* const* meshes, size_t count);

    /** Whether a level changes the meshes: they have faces to refine. */
    bool Refines() const { return mCorners != 0; }
    /** The most levels after which every mesh still fits the vertex limit of a mesh. */
    unsigned int MaxLevels() const { return mMaxLevels; }
    /** The cost of levels levels (at most MaxLevels()); nothing for 0. */
    GeometryCost At(unsigned int levels) const;

private:
    uint64_t mFaces = 0, mCorners = 0, mVertices = 0;
    // The corners of every mesh times the bytes a vertex of its streams takes.
    uint64_t mCornerStreamBytes = 0;
    uint64_t mMeshes = 0;
    unsigned int mMaxLevels = 0;
};

/** The finest level up to levels (and MaxLevels) whose refinement of the meshes budget affords,
 *  as GeometryBudget::ChooseLevel, which notes a lowering for the reader's warning. */
unsigned int AffordableSubdivision(const vxMesh* const* meshes, size_t count, unsigned int levels,
                                   GeometryBudget& budget);

/** Catmull-Clark refinement as a reader asks for it, levels times (at most
 *  SubdivisionCost::MaxLevels): what SubdivisionCost gives for it is booked
 *  in budget (when given), the result's corners for good and the working
 *  bytes while it is made, which throws, led by prefix, before anything is
 *  refined. Otherwise as Subdivider::Subdivide, with out filled also for no
 *  level. */
void SubdivideWithinBudget(vxMesh** meshes, size_t count, vxMesh** out, unsigned int levels, bool discard,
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

// Internals of the opening code: unit-square contours, the polygon clipper's
// integer coordinates, wall rebuilding, reveals and the triangulated fallback.
#pragma once

#include "formats/ifc/IfcUtil.h"

#include <polyclipping/clipper.hpp>

#include <map>
#include <vector>

namespace Vorlix {
namespace IFC {

/** Unit-square coordinates to clipper integers and back. */
constexpr double kClipperScale = 1518500249.0;

/** x * scale truncated toward zero; values out of the clipper's range (NaN included) map
 *  just beyond it, so the clipper reports them instead of an undefined conversion. */
ClipperLib::cInt ToClipperCoord(double x);
ClipperLib::IntPoint ToClipper(const vxVector2d& p);
/** Unit-square contour to a clipper path, unclamped. */
ClipperLib::Path ToClipperPath(const std::vector<vxVector2d>& contour);
/** Back to the unit square, clamped to [0, 1]. */
vxVector2d FromClipper(const ClipperLib::IntPoint& p);
/** Back without clamping. */
vxVector2d FromClipperUnclamped(const ClipperLib::IntPoint& p);

/** A clipped polygon: its outer ring and the rings of its holes. */
struct ExPolygon {
    ClipperLib::Path outer;
    ClipperLib::Paths holes;
};

/** Every outer ring of the tree with its holes, islands inside holes included. */
void FlattenPolyTree(const ClipperLib::PolyTree& tree, std::vector<ExPolygon>& out);

/** clipper.Execute. The clipper takes any exception inside a run, a refused allocation among
 *  them, for a failed run and leaves the result empty; a failed run is repeated once, so that an
 *  allocation the system refuses once costs no geometry. False when both runs failed. */
bool ExecuteClip(ClipperLib::Clipper& clipper, ClipperLib::ClipType op, ClipperLib::PolyTree& out,
                 ClipperLib::PolyFillType subject = ClipperLib::pftNonZero,
                 ClipperLib::PolyFillType clip = ClipperLib::pftNonZero);
bool ExecuteClip(ClipperLib::Clipper& clipper, ClipperLib::ClipType op, ClipperLib::Paths& out,
                 ClipperLib::PolyFillType subject = ClipperLib::pftNonZero,
                 ClipperLib::PolyFillType clip = ClipperLib::pftNonZero);

// -- Opening records and the unit square ------------------------------------

BoundingBox2 GetBoundingBox(const ClipperLib::Path& poly);
void ExtractVerticesFromClipper(const ClipperLib::Path& poly, std::vector<vxVector2d>& out, bool filterDuplicates);
/** Touching boxes do not overlap. */
bool BoundingBoxesOverlapping(const BoundingBox2& a, const BoundingBox2& b);
bool IsDuplicateVertex(const vxVector2d& v, const std::vector<vxVector2d>& list);

// -- Projection and contour subtraction --------------------------------------

/** The matrix that maps 3D points into the unit square of `mesh`. */
vxMatrix4x4d ProjectOntoPlane(std::vector<vxVector2d>& outline, const TempMesh& mesh, bool& ok, vxVector3d& normal);
/** a united with b. */
void MergeWindowContours(const std::vector<vxVector2d>& a, const std::vector<vxVector2d>& b,
                         std::vector<ExPolygon>& out);
/** b minus a. */
void MakeDisjunctWindowContours(const std::vector<vxVector2d>& a, const std::vector<vxVector2d>& b,
                                std::vector<ExPolygon>& out);

// -- Wall rebuilding ----------------------------------------------------------

/** Orders points by x, then y, exactly. */
struct XYSorter {
    bool operator()(const vxVector2d& a, const vxVector2d& b) const {
        if (a.x == b.x) return a.y < b.y;
        return a.x < b.x;
    }
};

using BoxIndex = std::map<vxVector2d, size_t, XYSorter>;

void Quadrify(const std::vector<ProjectedWindowContour>& contours, TempMesh& wall);
/** Appends quads covering the unit square outside every box. */
void Quadrify(const std::vector<BoundingBox2>& boxes, TempMesh& wall);
void QuadrifyPart(const vxVector2d& pmin, const vxVector2d& pmax, const BoxIndex& index,
                  const std::vector<BoundingBox2>& boxes, std::vector<vxVector2d>& quads);

void CleanupWindowContours(std::vector<ProjectedWindowContour>& contours);
void CleanupWindowContour(ProjectedWindowContour& contour);
void InsertWindowContours(const std::vector<ProjectedWindowContour>& contours, const std::vector<TempOpening>& openings,
                          TempMesh& wall);
void CleanupOuterContour(const std::vector<vxVector2d>& wallOutline, TempMesh& wall);

// -- Reveals ------------------------------------------------------------------

using ContourList = std::vector<ProjectedWindowContour>;
using OpeningRefs = std::vector<TempOpening*>;

void CloseWindows(ContourList& contours, const vxMatrix4x4d& minv, std::vector<OpeningRefs>& openingLists,
                  TempMesh& wall);
void FindAdjacentContours(ContourList::iterator current, const ContourList& contours);
void FindBorderContours(ContourList::iterator current);
void FindLikelyCrossingLines(ContourList::iterator current);
bool BoundingBoxesAdjacent(const BoundingBox2& a, const BoundingBox2& b);
/** True when q0-q1 lies on the line of p0-p1 and overlaps it; out0/out1 are the overlap's ends. */
bool IntersectingLineSegments(const vxVector2d& p0, const vxVector2d& p1, const vxVector2d& q0, const vxVector2d& q1,
                              vxVector2d& out0, vxVector2d& out1);

// -- Fallback -----------------------------------------------------------------

/** Cuts the openings out of `wall` and triangulates the rest; false leaves it as it was. */
bool TryAddOpeningsTriangulated(const std::vector<TempOpening>& openings, const std::vector<vxVector3d>& normals,
                                TempMesh& wall);

} // namespace IFC
} // namespace Vorlix

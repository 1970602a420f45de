// The fallback for openings whose contours cannot be merged: the wall polygon
// minus all openings, triangulated.
#include "formats/ifc/IfcOpenings.h"

#include "common/PolygonTriangulator.h"

#include <cmath>

namespace Vorlix {
namespace IFC {

namespace {

// Cuts openings out of a wall polygon in two dimensions and replaces the wall by triangles. The
// wall is rotated into its own plane and scaled to a unit square, the openings are projected there
// and merged, and Clipper subtracts them from the outline. Each remaining piece goes to the
// triangulator as an outer ring followed by its holes, with `points` holding the corners in that
// same order so that triangle indices fit. The results are scaled and rotated back into the wall.
// The old wall is kept aside until then, because it returns if no piece could be triangulated.
void AppendRing(const ClipperLib::Path& ring, std::vector<TriangulatorPoint>& points, PolygonTriangulator& triangulator) {
    const size_t first = points.size();
    for (const ClipperLib::IntPoint& p : ring) {
        const vxVector2d v = FromClipperUnclamped(p);
        points.push_back(TriangulatorPoint{v.x, v.y});
    }
    triangulator.AddRing(points.data() + first, ring.size());
}

} // namespace

// `normals` runs parallel to `openings`, and openings without an entry are skipped. A result of
// false means that the wall is as it was before the call.
bool TryAddOpeningsTriangulated(const std::vector<TempOpening>& openings, const std::vector<vxVector3d>& normals,
                                TempMesh& wall) {
    Log::LogWarn("forced to use the triangulated fallback method to generate wall openings");

    bool ok = true;
    vxVector3d wallNormal;
    // The third row of the rotation is perpendicular to the wall, so all corners of a flat wall
    // share one z after it, and x and y are enough for the clipping.
    const vxMatrix3x3d rot = DerivePlaneCoordinateSpace(wall, ok, wallNormal);
    if (!ok) return false;
    vxMatrix3x3d rotInv = rot;
    rotInv.Inverse();

    // The wall in its plane; all triangles end up at the height of its last vertex.
    std::vector<vxVector2d> contour;
    contour.reserve(wall.vertices.size());
    vxVector2d vmin(1e10, 1e10), vmax(-1e10, -1e10);
    double height = -1;
    for (const vxVector3d& v : wall.vertices) {
        const vxVector3d q = rot * v;
        contour.push_back(vxVector2d(q.x, q.y));
        height = q.z;
        vmin.x = std::min(vmin.x, q.x), vmin.y = std::min(vmin.y, q.y);
        vmax.x = std::max(vmax.x, q.x), vmax.y = std::max(vmax.y, q.y);
    }
    const double dx = vmax.x - vmin.x, dy = vmax.y - vmin.y;
    // Maps the wall's bounding rectangle to 0..1 before the conversion to Clipper's integers. For
    // a wall from x = 2 to 6, x = 3 becomes 0.25; the way back below computes 0.25 * 4 + 2 = 3.
    const auto normalised = [&](double x, double y) { return vxVector2d((x - vmin.x) / dx, (y - vmin.y) / dy); };

    std::vector<ExPolygon> clipped;
    try {
        ClipperLib::Clipper clipper;
        ClipperLib::Path hole;
        for (size_t i = 0; i < openings.size(); ++i) {
            const TempOpening& opening = openings[i];
            // The absolute value accepts openings facing either way. For unit normals the limit
            // allows a tilt of about 0.08 degrees.
            if (i >= normals.size() || std::abs(wallNormal * normals[i]) < 0.999999f) continue;
            if (!opening.openingMesh || opening.openingMesh->vertices.size() <= 2) continue;

            // All polygons of the opening form one hole, each corner taken at
            // whichever end of the extrusion lies nearer to the wall.
            hole.clear();
            for (const vxVector3d& v : opening.openingMesh->vertices) {
                const vxVector3d a = rot * v;
                const vxVector3d b = rot * (v + opening.extrusionVector);
                const vxVector3d& p = std::abs(a.z - height) > std::abs(b.z - height) ? b : a;
                hole.push_back(ToClipper(normalised(p.x, p.y)));
            }
            // All holes must run the same way round: under the non-zero rule, overlapping rings of
            // opposite direction would cancel out where they overlap instead of merging.
            if (!ClipperLib::Orientation(hole)) ClipperLib::ReversePath(hole);
            clipper.AddPath(hole, ClipperLib::ptSubject, true);
        }

        ClipperLib::Paths holes;
        clipper.Execute(ClipperLib::ctUnion, holes, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        // Nothing to subtract; the wall has not been touched yet.
        if (holes.empty()) return false;

        ClipperLib::Path outline;
        outline.reserve(contour.size());
        for (vxVector2d& p : contour) {
            p = normalised(p.x, p.y);
            outline.push_back(ToClipper(p));
        }
        // The direction has no effect on the result, as the outline is the only subject and the
        // non-zero rule fills a simple ring either way.
        if (ClipperLib::Orientation(outline)) ClipperLib::ReversePath(outline);

        // The hole rings are still loaded as subjects from the union and would otherwise count as
        // part of the wall.
        clipper.Clear();
        clipper.AddPath(outline, ClipperLib::ptSubject, true);
        clipper.AddPaths(holes, ClipperLib::ptClip, true);
        // The tree keeps the nesting of the rings, which is needed to give each outer ring its own
        // holes.
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        FlattenPolyTree(tree, clipped);
    } catch (const ClipperLib::clipperException& e) {
        Log::LogError("Ifc: error during polygon clipping, skipping openings for this face: (Clipper: ", e.what(), ")");
        return false;
    }

    TempMesh old;
    old.Swap(wall);

    bool triangulated = false;
    PolygonTriangulator triangulator;
    std::vector<TriangulatorPoint> points;
    std::vector<uint32_t> triangles;
    for (const ExPolygon& ex : clipped) {
        triangulator.Clear();
        points.clear();
        AppendRing(ex.outer, points, triangulator);
        for (const ClipperLib::Path& h : ex.holes) AppendRing(h, points, triangulator);

        triangles.clear();
        try {
            triangulator.Triangulate(triangles);
        } catch (const std::exception& e) {
            Log::LogError("Ifc: error during polygon triangulation, skipping some openings: (", e.what(), ")");
            // Only this piece is lost; triangles of the other pieces stay in the wall.
            continue;
        }
        if (triangulator.CutByWorkBound()) WarnWorkCut(kTriangulationCut);

        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            for (size_t c = 0; c < 3; ++c) {
                const TriangulatorPoint& p = points[triangles[t + c]];
                // Undoes the scaling, then the rotation. Every triangle gets three vertices of its
                // own, matching the count of 3 pushed after them.
                wall.vertices.push_back(rotInv * vxVector3d(p.x * dx + vmin.x, p.y * dy + vmin.y, height));
            }
            wall.vertexCounts.push_back(3);
        }
        triangulated = true;
    }

    if (triangulated) return true;

    // Clipping left no piece, or the triangulator threw on each one. The wall is empty at this
    // point, so swapping restores the original polygon.
    wall.Swap(old);
    Log::LogError("Ifc: revert, could not generate openings for this wall");
    return false;
}

} // namespace IFC
} // namespace Vorlix

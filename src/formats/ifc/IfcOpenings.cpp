// Openings: projection onto a wall polygon, merging of opening contours and
// the cut of the wall polygon.
#include "formats/ifc/IfcOpenings.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Vorlix {
namespace IFC {

namespace {

// Cuts openings out of a wall polygon by working in the wall's own plane, scaled to the unit
// square. ProjectOntoPlane supplies the matrix, GenerateOpenings brings each opening into that
// space as a contour, and overlapping contours are merged with the polygon clipper in scaled
// integer coordinates. Only when all contours are collected is the wall cleared, rebuilt around
// them and transformed back. Until then it stays untouched, so that giving up or changing to the
// triangulated way still finds the original polygon.
double Clamp01(double v) {
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

// The points of one opening contour, with a grid over the unit square so
// that the duplicate test does not compare every pair.
class ContourPoints {
public:
    // A little over the duplicate distance, so a duplicate is in a neighbouring cell.
    static constexpr double kCell = 0.0032;

    // Adds the point unless a kept one lies closer than about 0.00316, the root of 1e-5. That is
    // less than one cell, so the nine cells around the point hold every candidate.
    void Add(const vxVector2d& p) {
        const int64_t cx = CellOf(p.x), cy = CellOf(p.y);
        for (int64_t x = cx - 1; x <= cx + 1; ++x) {
            for (int64_t y = cy - 1; y <= cy + 1; ++y) {
                const auto it = cells_.find(Key(x, y));
                if (it == cells_.end()) continue;
                for (size_t i : it->second) {
                    if ((points[i] - p).SquareLength() < 1e-5f) return;
                }
            }
        }
        cells_[Key(cx, cy)].push_back(points.size());
        points.push_back(p);
    }

    // The box of every point offered, duplicates included.
    void Extend(const vxVector2d& p) {
        boxMin.x = std::min(boxMin.x, p.x), boxMin.y = std::min(boxMin.y, p.y);
        boxMax.x = std::max(boxMax.x, p.x), boxMax.y = std::max(boxMax.y, p.y);
    }

    // The area of the box, not of the contour; it serves to compare the front faces with the back
    // faces.
    double BoxArea() const { return std::abs((boxMax.x - boxMin.x) * (boxMax.y - boxMin.y)); }

    std::vector<vxVector2d> points;
    // The box starts inverted, so the first point sets all four sides.
    vxVector2d boxMin{1e10, 1e10}, boxMax{-1e10, -1e10};

private:
    static int64_t CellOf(double v) {
        // Points are clamped to [0, 1]; anything else (NaN) shares one cell.
        return v >= 0.0 && v <= 1.0 ? static_cast<int64_t>(v / kCell) : -10;
    }
    // Cells run from -10 to 312, and neighbours reach one further. The offset of 16 keeps both
    // parts positive and the factor 4096 keeps them apart, so no two cells share a key.
    static int64_t Key(int64_t x, int64_t y) { return (x + 16) * 4096 + (y + 16); }

    std::unordered_map<int64_t, std::vector<size_t>> cells_;
};

// Newell normal of the k points from `p`, normalised (zero stays zero).
vxVector3d FaceNormal(const vxVector3d* p, size_t k) {
    // Wrapped in a mesh of one polygon, because the normal computation works on the last polygon
    // of a TempMesh.
    TempMesh face;
    face.vertices.assign(p, p + k);
    face.vertexCounts.push_back(static_cast<unsigned int>(k));
    return face.ComputeLastPolygonNormal(true);
}

void RunClipper(const std::vector<vxVector2d>& a, ClipperLib::PolyType aType, const std::vector<vxVector2d>& b,
                ClipperLib::ClipType op, std::vector<ExPolygon>& out) {
    out.clear();
    ClipperLib::Path pa = ToClipperPath(a);
    ClipperLib::Path pb = ToClipperPath(b);
    // Both paths get the same winding. With opposite windings a winding-based fill rule could
    // cancel the overlap of two subject paths.
    if (ClipperLib::Orientation(pa)) ClipperLib::ReversePath(pa);
    if (ClipperLib::Orientation(pb)) ClipperLib::ReversePath(pb);

    ClipperLib::Clipper clipper;
    clipper.AddPath(pa, aType, true);
    clipper.AddPath(pb, ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    ExecuteClip(clipper, op, tree);
    FlattenPolyTree(tree, out);
}

} // namespace

// -- Clipper coordinates ------------------------------------------------------

bool ExecuteClip(ClipperLib::Clipper& clipper, ClipperLib::ClipType op, ClipperLib::PolyTree& out,
                 ClipperLib::PolyFillType subject, ClipperLib::PolyFillType clip) {
    // A failed run is repeated once with the same arguments; the result is false only when both
    // fail.
    return clipper.Execute(op, out, subject, clip) || clipper.Execute(op, out, subject, clip);
}

bool ExecuteClip(ClipperLib::Clipper& clipper, ClipperLib::ClipType op, ClipperLib::Paths& out,
                 ClipperLib::PolyFillType subject, ClipperLib::PolyFillType clip) {
    return clipper.Execute(op, out, subject, clip) || clipper.Execute(op, out, subject, clip);
}

ClipperLib::cInt ToClipperCoord(double x) {
    // The clipper accepts magnitudes up to 2^62 - 1; 2^62 is just beyond.
    constexpr double kLimit = 4611686018427387904.0;
    const double v = x * kClipperScale;
    // Written as a negated range test so that NaN is caught too. The value returned then lies just
    // outside the clipper's range, so the clipper raises an exception, which GenerateOpenings
    // catches, instead of the cast overflowing.
    if (!(v > -kLimit && v < kLimit)) {
        return v < 0 ? -static_cast<ClipperLib::cInt>(kLimit) : static_cast<ClipperLib::cInt>(kLimit);
    }
    return static_cast<ClipperLib::cInt>(v);
}

ClipperLib::IntPoint ToClipper(const vxVector2d& p) {
    return ClipperLib::IntPoint(ToClipperCoord(p.x), ToClipperCoord(p.y));
}

ClipperLib::Path ToClipperPath(const std::vector<vxVector2d>& contour) {
    ClipperLib::Path path;
    path.reserve(contour.size());
    for (const vxVector2d& p : contour) path.push_back(ToClipper(p));
    return path;
}

vxVector2d FromClipperUnclamped(const ClipperLib::IntPoint& p) {
    return vxVector2d(static_cast<double>(p.X) / kClipperScale, static_cast<double>(p.Y) / kClipperScale);
}

// Clamped to the unit square, as rounding in the clipper could leave a point slightly outside the
// wall.
vxVector2d FromClipper(const ClipperLib::IntPoint& p) {
    const vxVector2d v = FromClipperUnclamped(p);
    return vxVector2d(Clamp01(v.x), Clamp01(v.y));
}

// An outer ring with a hole that contains an island gives two entries: the ring with its hole, and
// the island on its own. The lists are pushed in reverse because the stack is taken from its end,
// which keeps siblings in tree order.
void FlattenPolyTree(const ClipperLib::PolyTree& tree, std::vector<ExPolygon>& out) {
    // Outer rings; the children of their holes are outer rings again.
    std::vector<const ClipperLib::PolyNode*> outers(tree.Childs.rbegin(), tree.Childs.rend());
    while (!outers.empty()) {
        const ClipperLib::PolyNode* node = outers.back();
        outers.pop_back();
        ExPolygon ex;
        ex.outer = node->Contour;
        for (const ClipperLib::PolyNode* hole : node->Childs) {
            ex.holes.push_back(hole->Contour);
            outers.insert(outers.end(), hole->Childs.rbegin(), hole->Childs.rend());
        }
        out.push_back(std::move(ex));
    }
}

// -- Boxes and points ---------------------------------------------------------

BoundingBox2 GetBoundingBox(const ClipperLib::Path& poly) {
    // An empty path leaves this inverted box, which overlaps nothing.
    vxVector2d newbb_min(1e10, 1e10), newbb_max(-1e10, -1e10);
    for (const ClipperLib::IntPoint& point : poly) {
        const vxVector2d p = FromClipper(point);
        newbb_min.x = std::min(newbb_min.x, p.x);
        newbb_min.y = std::min(newbb_min.y, p.y);
        newbb_max.x = std::max(newbb_max.x, p.x);
        newbb_max.y = std::max(newbb_max.y, p.y);
    }
    return BoundingBox2(newbb_min, newbb_max);
}

// With filterDuplicates a point is compared with all points kept so far, not just the previous
// one. The output is emptied first.
void ExtractVerticesFromClipper(const ClipperLib::Path& poly, std::vector<vxVector2d>& out, bool filterDuplicates) {
    out.clear();
    for (const ClipperLib::IntPoint& point : poly) {
        const vxVector2d p = FromClipper(point);
        if (filterDuplicates && IsDuplicateVertex(p, out)) continue;
        out.push_back(p);
    }
}

bool BoundingBoxesOverlapping(const BoundingBox2& a, const BoundingBox2& b) {
    return b.second.x > a.first.x && a.second.x > b.first.x && b.second.y > a.first.y && a.second.y > b.first.y;
}

bool IsDuplicateVertex(const vxVector2d& v, const std::vector<vxVector2d>& list) {
    for (const vxVector2d& p : list) {
        if ((p - v).SquareLength() < 1e-5f) return true;
    }
    return false;
}

// -- Projection and contour subtraction ---------------------------------------

vxMatrix4x4d ProjectOntoPlane(std::vector<vxVector2d>& outline, const TempMesh& mesh, bool& ok, vxVector3d& normal) {
    ok = true;
    const vxMatrix3x3d rot = DerivePlaneCoordinateSpace(mesh, ok, normal);
    if (!ok) return vxMatrix4x4d();

    const vxMatrix4x4d m(rot);
    // The outline may already hold points; only those added from here on are scaled below.
    const size_t first = outline.size();
    double zsum = 0.0;
    vxVector2d vmin(1e10, 1e10), vmax(-1e10, -1e10);
    for (const vxVector3d& v : mesh.vertices) {
        const vxVector3d q = m * v;
        outline.push_back(vxVector2d(q.x, q.y));
        zsum += q.z;
        vmin.x = std::min(vmin.x, q.x), vmin.y = std::min(vmin.y, q.y);
        vmax.x = std::max(vmax.x, q.x), vmax.y = std::max(vmax.y, q.y);
    }
    const double zavg = zsum / static_cast<double>(mesh.vertices.size());
    const double sx = vmax.x - vmin.x, sy = vmax.y - vmin.y;

    for (size_t i = first; i < outline.size(); ++i) {
        vxVector2d& p = outline[i];
        p.x = Clamp01((p.x - vmin.x) / sx);
        p.y = Clamp01((p.y - vmin.y) / sy);
    }

    // The same scaling as a matrix: with x from 2 to 6, a1 is 0.25 and a4 is -0.5, so x = 3 lands
    // at 0.25. Depth is shifted but not scaled, which puts the wall near z = 0 with distances in
    // model units.
    vxMatrix4x4d mult;
    mult.a1 = 1.0 / sx;
    mult.b2 = 1.0 / sy;
    mult.a4 = -vmin.x * mult.a1;
    mult.b4 = -vmin.y * mult.b2;
    mult.c4 = -zavg;
    return mult * m;
}

// Both contours are subjects of the union; more than one polygon in the output means they did not
// join.
void MergeWindowContours(const std::vector<vxVector2d>& a, const std::vector<vxVector2d>& b,
                         std::vector<ExPolygon>& out) {
    RunClipper(a, ClipperLib::ptSubject, b, ClipperLib::ctUnion, out);
}

// Yields b minus a: the first contour is the clip and the second the subject, so the order of
// arguments matters.
void MakeDisjunctWindowContours(const std::vector<vxVector2d>& a, const std::vector<vxVector2d>& b,
                                std::vector<ExPolygon>& out) {
    RunClipper(a, ClipperLib::ptClip, b, ClipperLib::ctDifference, out);
}

// -- The cut ------------------------------------------------------------------

namespace {

// Merges the new contour into the collected ones. False when a merge falls
// apart, and the wall has to take the triangulated way.
bool MergeIntoContours(std::vector<vxVector2d>& contour, BoundingBox2& bb, bool& isRectangle, OpeningRefs& joined,
                       ContourList& contours, std::vector<OpeningRefs>& refs, bool buildReveals) {
    std::vector<ExPolygon> poly;
    for (size_t i = 0; i < contours.size();) {
        const ProjectedWindowContour& other = contours[i];
        // Boxes are compared first, which spares the clipper for contours that cannot meet.
        if (!BoundingBoxesOverlapping(other.bounds, bb)) {
            ++i;
            continue;
        }
        if (!other.isRectangle) isRectangle = false;

        // When the new contour minus this one is a single piece clear of it, keep the piece.
        MakeDisjunctWindowContours(other.outline, contour, poly);
        if (poly.size() == 1) {
            const BoundingBox2 newbb = GetBoundingBox(poly[0].outer);
            if (!BoundingBoxesOverlapping(newbb, other.bounds)) {
                ExtractVerticesFromClipper(poly[0].outer, contour, false);
                bb = newbb;
                // The index stays put; on the next pass the trimmed box no longer overlaps this
                // contour, and the loop moves on.
                continue;
            }
        }

        MergeWindowContours(contour, other.outline, poly);
        // Nothing of the wall has changed at this point, so the caller can still hand the original
        // to the triangulated cut.
        if (poly.size() > 1) return false;
        if (poly.empty()) {
            Log::LogWarn("ignoring duplicate opening");
            // An empty contour tells the caller that there is nothing to add for this opening.
            contour.clear();
            return true;
        }
        Log::LogDebug("merging overlapping openings");
        ExtractVerticesFromClipper(poly[0].outer, contour, false);

        bb.first.x = std::min(bb.first.x, other.bounds.first.x);
        bb.first.y = std::min(bb.first.y, other.bounds.first.y);
        bb.second.x = std::max(bb.second.x, other.bounds.second.x);
        bb.second.y = std::max(bb.second.y, other.bounds.second.y);

        // refs runs parallel to contours only when reveals are built, so both must lose the same
        // entry here.
        if (buildReveals) {
            joined.insert(joined.end(), refs[i].begin(), refs[i].end());
            refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(i));
        }
        contours.erase(contours.begin() + static_cast<std::ptrdiff_t>(i));
        // The merged contour has grown and may now reach contours that were passed before, so the
        // search starts over.
        i = 0;
    }
    return true;
}

} // namespace

// True when the wall has been replaced by its cut version. The early exits with false leave it as
// it was. Every opening goes through the same steps: choose its faces, project them, test the
// contact with the wall, then merge the contour into those collected.
bool GenerateOpenings(std::vector<TempOpening>& openings, const std::vector<vxVector3d>& normals, TempMesh& wall,
                      bool requireWallContact, bool buildReveals) {
    std::vector<vxVector2d> wallOutline;
    bool ok = true;
    vxVector3d wallNormal;
    const vxMatrix4x4d m = ProjectOntoPlane(wallOutline, wall, ok, wallNormal);
    if (!ok) return false;
    // Kept for the way back: the cut is built in the unit square and returned to the wall's space
    // with this inverse.
    vxMatrix4x4d minv = m;
    minv.Inverse();


    ContourList contours;
    std::vector<OpeningRefs> refs;

    try {
        for (TempOpening& opening : openings) {
            vxVector3d e = opening.extrusionVector;
            // A vector too short to normalise becomes zero, which rules out the profile below and
            // leaves the faces of the solid.
            if (e.SquareLength() > 1e-10) {
                e.Normalize();
            } else {
                e = vxVector3d();
            }

            // An extrusion through the face is cut by its profile, any other opening by the
            // faces of its solid that lie along the face; that includes slab openings
            // extruded along the slab.
            const TempMesh* source = opening.openingMesh.get();
            bool is2D = false;
            if (opening.sweptProfile && e.SquareLength() > 0.0 && std::abs(e * wallNormal) > 0.9) {
                source = opening.sweptProfile.get();
                is2D = true;
            }
            if (!source || source->vertices.size() <= 2 || source->vertexCounts.empty()) continue;

            ContourPoints front, back;
            double zmin = 1e10, zmax = -1e10;

            size_t vi = 0;
            for (unsigned int count : source->vertexCounts) {
                const size_t k = std::min<size_t>(count, source->vertices.size() - vi);
                const vxVector3d* face = source->vertices.data() + vi;
                // Advanced before any face is skipped, so the next face still begins at its own
                // corners.
                vi += k;

                ContourPoints* list = &front;
                if (!is2D) {
                    if (k < 3) continue;
                    vxVector3d n = (face[2] - face[0]) ^ (face[1] - face[0]);
                    // First three corners on a line: the face's own normal decides.
                    n = n.SquareLength() > 0.0 ? n / n.Length() : FaceNormal(face, k);
                    const double dot = n * wallNormal;
                    // Keeps faces within about 26 degrees of the wall plane, so the sides of the
                    // opening drop out. The negated form also drops a NaN.
                    if (!(std::abs(dot) >= 0.9)) continue;
                    if (dot <= 0.0) list = &back;
                }

                for (size_t j = 0; j < k; ++j) {
                    const vxVector3d q = m * face[j];
                    // Parts beyond the wall's box are flattened onto its border, so the contour
                    // cannot reach outside the wall.
                    const vxVector2d p(Clamp01(q.x), Clamp01(q.y));
                    list->Extend(p);
                    list->Add(p);
                    zmin = std::min(zmin, q.z);
                    zmax = std::max(zmax, q.z);
                }
            }

            const ContourPoints* chosen = nullptr;
            // The front and back faces outline the same opening, so only the side with the larger
            // box is used; the front wins a tie.
            if (back.points.size() >= 3) {
                chosen = (front.points.size() < 3 || back.BoxArea() > front.BoxArea()) ? &back : &front;
            } else if (front.points.size() >= 3) {
                chosen = &front;
            }
            if (!chosen) continue;

            if (requireWallContact) {
                // Whether the opening reaches the face: by its solid, also where its profile
                // gives the contour, so a recess is not cut through the face it stops short of.
                if (is2D && opening.openingMesh) {
                    zmin = 1e10;
                    zmax = -1e10;
                    for (const vxVector3d& v : opening.openingMesh->vertices) {
                        const double z = (m * v).z;
                        zmin = std::min(zmin, z);
                        zmax = std::max(zmax, z);
                    }
                }
                // The tolerance follows the opening's depth: 0.2 deep gives 0.00002. An opening is
                // passed over when it lies wholly on one side of the wall plane by more than that.
                const double eps = std::abs(zmax - zmin) * 1e-4;
                if (zmin - eps > 0.0 || zmax + eps < 0.0) continue;
            }

            BoundingBox2 bb(chosen->boxMin, chosen->boxMax);
            // An opening beside the wall collapses here: x from 1.2 to 1.5 is clamped to 1 at both
            // ends, which leaves no area.
            if (std::abs(bb.second.x - bb.first.x) * std::abs(bb.second.y - bb.first.y) < 1e-10) continue;

            std::vector<vxVector2d> contour = chosen->points;
            bool isRectangle = contour.size() == 4;
            // Holds pointers into openings, so that vector must not be resized before CloseWindows
            // has used them.
            OpeningRefs joined(1, &opening);

            if (!MergeIntoContours(contour, bb, isRectangle, joined, contours, refs, buildReveals)) {
                return TryAddOpeningsTriangulated(openings, normals, wall);
            }
            // Contours swallowed by a merge have left the list already, so the merged one is added
            // once, with the openings of all its parts.
            if (!contour.empty()) {
                if (buildReveals) refs.push_back(std::move(joined));
                contours.emplace_back(std::move(contour), bb, isRectangle);
            }
        }
    } catch (const ClipperLib::clipperException& e) {
        Log::LogError("Ifc: error during polygon clipping, skipping openings for this face: (Clipper: ", e.what(), ")");
        return false;
    }

    // Has to come before the wall is cleared, or a wall without usable openings would be lost.
    if (contours.empty()) return false;

    // From here to Transform the wall is built in unit square coordinates, and the calls in
    // between work on the contours in that same space.
    wall.Clear();
    Quadrify(contours, wall);
    CleanupWindowContours(contours);
    InsertWindowContours(contours, openings, wall);
    CleanupOuterContour(wallOutline, wall);

    wall.Transform(minv);

    // Runs after the transform because the wall is in its own space again; the contours are still
    // projected, so minv is passed along.
    if (buildReveals) CloseWindows(contours, minv, refs, wall);
    return true;
}

} // namespace IFC
} // namespace Vorlix

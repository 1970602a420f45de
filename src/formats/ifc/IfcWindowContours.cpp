// Rebuilding a wall polygon around its opening contours, in the unit square:
// quads around the contours' boxes, the gaps between each contour and its box,
// and the cut to the wall's own outline.
#include "formats/ifc/IfcOpenings.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace Vorlix {
namespace IFC {

// Fills a wall face with polygons that leave the openings free, collected in one TempMesh whose
// points get z = 0 here. Quadrify tiles the unit square with rectangles around the contours'
// bounding boxes, and InsertWindowContours adds what a box covers but its contour does not.
// CleanupOuterContour clips whatever the mesh holds by then, so it belongs after both.
// CleanupWindowContours has to run before InsertWindowContours, which passes over the outlines it
// empties.
void Quadrify(const std::vector<ProjectedWindowContour>& contours, TempMesh& wall) {
    std::vector<BoundingBox2> boxes;
    boxes.reserve(contours.size());
    for (const ProjectedWindowContour& c : contours) boxes.push_back(c.bounds);
    Quadrify(boxes, wall);
}

// Boxes are indexed by their lower corner, and the tiling comes back as four corner points per
// quad. Without boxes the whole unit square becomes one quad.
void Quadrify(const std::vector<BoundingBox2>& boxes, TempMesh& wall) {
    std::vector<vxVector2d> quads;
    quads.reserve(boxes.size() * 4);

    BoxIndex index;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (index.find(boxes[i].first) != index.end()) {
            Log::LogWarn("constraint failure during generation of wall openings, results may be faulty");
        }
        // Boxes with the same lower corner share one key: the later one replaces the earlier, and
        // the tiling sees only that one.
        index[boxes[i].first] = i;
    }

    QuadrifyPart(vxVector2d(0, 0), vxVector2d(1, 1), index, boxes, quads);

    // Counts and vertices must grow together, because a polygon's start is the sum of the counts
    // before it.
    wall.vertexCounts.resize(wall.vertexCounts.size() + quads.size() / 4, 4);
    wall.vertices.reserve(wall.vertices.size() + quads.size());
    for (const vxVector2d& q : quads) wall.vertices.push_back(vxVector3d(q.x, q.y, 0));
}

// Splits a region at the first box reaching into it, then treats the remaining parts the same way.
// A box from (0.25, 0.25) to (0.75, 0.75) in the unit square gives a full-height quad left of x =
// 0.25, parts below and above the box between 0.25 and 0.75, and a full-height part right of 0.75:
// four quads in all.
void QuadrifyPart(const vxVector2d& pminIn, const vxVector2d& pmaxIn, const BoxIndex& index,
                  const std::vector<BoundingBox2>& boxes, std::vector<vxVector2d>& quads) {
    // Depth first with an explicit stack: a region emits its quads before its
    // sub-regions are visited, so the order is that of plain recursion.
    std::vector<std::pair<vxVector2d, vxVector2d>> pending(1, {pminIn, pmaxIn});
    std::vector<std::pair<vxVector2d, vxVector2d>> parts;

    while (!pending.empty()) {
        const vxVector2d pmin = pending.back().first;
        const vxVector2d pmax = pending.back().second;
        pending.pop_back();

        if (pmin.x == pmax.x || pmin.y == pmax.y) continue;

        double xs = pmax.x;
        BoxIndex::const_iterator top = index.end();
        for (BoxIndex::const_iterator it = index.begin(); it != index.end(); ++it) {
            const BoundingBox2& box = boxes[it->second];
            // This early exit relies on the index running in ascending x: once a box starts at or
            // beyond the right edge, so do the ones after it.
            if (box.first.x >= xs) break;
            if (box.second.x > pmin.x && box.second.y > pmin.y && box.first.y < pmax.y) {
                top = it;
                break;
            }
        }

        // No box reaches into the region, so it is a quad itself. Its corners run up, right and
        // down from pmin, clockwise with y pointing up; the strip further down uses the same
        // order.
        if (top == index.end()) {
            quads.push_back(pmin);
            quads.push_back(vxVector2d(pmin.x, pmax.y));
            quads.push_back(pmax);
            quads.push_back(vxVector2d(pmax.x, pmin.y));
            continue;
        }

        const BoundingBox2& blocker = boxes[top->second];
        // From here on xs is the right end of the column the blocking box occupies, no longer that
        // of the region.
        xs = std::min(blocker.second.x, pmax.x);
        const double xa = std::max(blocker.first.x, pmin.x);
        if (xa != pmin.x) {
            quads.push_back(pmin);
            quads.push_back(vxVector2d(pmin.x, pmax.y));
            quads.push_back(vxVector2d(xa, pmax.y));
            quads.push_back(vxVector2d(xa, pmin.y));
        }

        // The column [xa, xs], bottom to top, between the boxes in it.
        parts.clear();
        double ylast = pmin.y;
        for (BoxIndex::const_iterator it = top; it != index.end(); ++it) {
            const BoundingBox2& box = boxes[it->second];
            // A box starting right of xa ends the walk. If it reaches into one of the parts, it is
            // found when that part is taken from the stack.
            if (!(box.first.x <= xa && box.first.y < pmax.y)) break;
            // A box that ends at or below ylast is already covered; skipping it keeps ylast from
            // moving down where boxes overlap.
            if (box.second.y > ylast) {
                const double ybottom = std::max(box.first.y, pmin.y);
                const double ytop = std::min(box.second.y, pmax.y);
                if (ybottom - ylast > 0.0) parts.push_back({vxVector2d(xa, ylast), vxVector2d(xs, ybottom)});
                ylast = ytop;
            }
        }
        if (pmax.y > ylast) parts.push_back({vxVector2d(xa, ylast), vxVector2d(xs, pmax.y)});
        if (pmax.x != xs) parts.push_back({vxVector2d(xs, pmin.y), pmax});

        // Pushed in reverse, so the lowest part of the column is taken first and the strip to its
        // right last.
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    }
}

// -- Contour tests ------------------------------------------------------------

void CleanupWindowContour(ProjectedWindowContour& contour) {
    // The union serves as a test only: its pieces are counted, and the outline is either kept
    // unchanged or emptied, which marks the contour invalid.
    ClipperLib::Clipper clipper;
    clipper.AddPath(ToClipperPath(contour.outline), ClipperLib::ptSubject, true);
    ClipperLib::PolyTree tree;
    ExecuteClip(clipper, ClipperLib::ctUnion, tree);
    std::vector<ExPolygon> result;
    FlattenPolyTree(tree, result);

    if (result.empty()) {
        Log::LogError("error during polygon clipping, window contour is degenerate");
        contour.outline.clear();
    } else if (result.size() > 1) {
        Log::LogError("error during polygon clipping, window contour is not convex");
    }
}

void CleanupWindowContours(std::vector<ProjectedWindowContour>& contours) {
    // The try block encloses the whole loop, so an exception leaves the contours after the failing
    // one unchecked.
    try {
        for (ProjectedWindowContour& c : contours) CleanupWindowContour(c);
    } catch (const ClipperLib::clipperException& e) {
        Log::LogError("error during polygon clipping, window shape may be wrong: (Clipper: ", e.what(), ")");
    }
}

// -- Gaps between contours and their boxes ------------------------------------

namespace {

// One contour's gap polygons; false when the walk does not close.
bool InsertContour(const ProjectedWindowContour& contour, TempMesh& wall) {
    // Each stretch of outline between two successive touches of the box encloses a gap with the
    // box corner between them. For the box (0, 0) to (1, 1) and the outline (0, 0.5), (0.5, 1),
    // (1, 0.5), (0.5, 0), the first gap is the triangle (0, 0.5), (0.5, 1), (0, 1).
    const std::vector<vxVector2d>& outline = contour.outline;
    const BoundingBox2& bb = contour.bounds;
    const size_t m = outline.size();

    const double diag = (bb.first - bb.second).Length();
    const double epsilon = diag / 1000.0;
    // Compared with squared distances, so the limit is about 0.84 of the diagonal.
    const double farAway = 0.7 * diag * diag;

    constexpr size_t kUnset = static_cast<size_t>(-1);
    size_t lastHit = kUnset, firstHit = kUnset;
    vxVector2d corner(0, 0);

    // The point snapped to the box border where it is within epsilon of it.
    const auto snap = [&](const vxVector2d& p) {
        // A coordinate away from the border keeps the value of the current corner. That is how the
        // box corner is found: with the corner at (0, 0), the touch (0.5, 1) keeps x = 0 and takes
        // y = 1, giving (0, 1).
        vxVector2d s = corner;
        if (std::abs(p.x - bb.first.x) < epsilon) {
            s.x = bb.first.x;
        } else if (std::abs(p.x - bb.second.x) < epsilon) {
            s.x = bb.second.x;
        }
        if (std::abs(p.y - bb.first.y) < epsilon) {
            s.y = bb.first.y;
        } else if (std::abs(p.y - bb.second.y) < epsilon) {
            s.y = bb.second.y;
        }
        return s;
    };

    size_t i = 0;
    // Up to one round may pass before the first touch and another before it is met again, hence
    // twice the corner count. An outline that never touches its box ends here with false.
    for (size_t steps = 0; steps < 2 * m; ++steps, i = (i + 1) % m) {
        const vxVector2d& c = outline[i];
        const bool hitX = std::abs(c.x - bb.first.x) < epsilon || std::abs(c.x - bb.second.x) < epsilon;
        const bool hitY = std::abs(c.y - bb.first.y) < epsilon || std::abs(c.y - bb.second.y) < epsilon;
        if (!hitX && !hitY) continue;
        corner = snap(c);

        if (lastHit == kUnset) {
            firstHit = lastHit = i;
            continue;
        }

        const size_t old = wall.vertices.size();
        // Number of outline edges from the last touch to this one, counted across the end of the
        // list.
        const size_t k = i >= lastHit ? i - lastHit : i + m - lastHit;
        for (size_t j = 0; j <= k; ++j) {
            const vxVector2d& p = outline[(lastHit + j) % m];
            if ((p - corner).SquareLength() > farAway) continue;
            wall.vertices.push_back(vxVector3d(p.x, p.y, 0));
        }

        const vxVector2d& last = outline[lastHit];
        // If the corner is the last touch itself, the stretch already contains it. With a single
        // edge both ends then lie on the same box side and enclose nothing, so the points are
        // taken back.
        if (corner != last) {
            const vxVector2d s = snap(last);
            wall.vertices.push_back(vxVector3d(s.x, s.y, 0));
        } else if (k == 1) {
            wall.vertices.resize(old);
        }

        const size_t added = wall.vertices.size() - old;
        if (added) {
            wall.vertexCounts.push_back(static_cast<unsigned int>(added));
            // Along a clockwise outline the gap comes out counter-clockwise; reversing it gives
            // the winding of the quads.
            std::reverse(wall.vertices.begin() + static_cast<std::ptrdiff_t>(old), wall.vertices.end());
        }
        if (i == firstHit) return true;
        lastHit = i;
    }
    return false;
}

} // namespace

void InsertWindowContours(const std::vector<ProjectedWindowContour>& contours, const std::vector<TempOpening>&,
                          TempMesh& wall) {
    for (const ProjectedWindowContour& contour : contours) {
        if (contour.IsInvalid()) continue;
        const std::vector<vxVector2d>& a = contour.outline;
        const BoundingBox2& bb = contour.bounds;

        // A contour that is its box: the quads leave exactly that hole.
        if (a.size() == 4) {
            // A set makes the comparison independent of the starting corner and the direction of
            // the outline.
            const std::set<vxVector2d, XYSorter> verts(a.begin(), a.end());
            if (verts.count(bb.first) && verts.count(bb.second) && verts.count(vxVector2d(bb.first.x, bb.second.y)) &&
                verts.count(vxVector2d(bb.second.x, bb.first.y))) {
                continue;
            }
        }

        if (!InsertContour(contour, wall)) {
            Log::LogError("encountered unexpected topology while generating window contour");
        }
    }
}

// -- The cut to the wall outline ----------------------------------------------

void CleanupOuterContour(const std::vector<vxVector2d>& wallOutline, TempMesh& wall) {
    // Results are gathered aside and swapped in at the end, so an exception leaves the wall as it
    // was.
    std::vector<vxVector3d> vertices;
    std::vector<unsigned int> counts;
    vertices.reserve(wall.vertices.size());
    counts.reserve(wall.vertexCounts.size());

    ClipperLib::Path outline = ToClipperPath(wallOutline);
    // The outline and each polygon are brought to the same orientation, whichever way they arrive.
    if (!ClipperLib::Orientation(outline)) ClipperLib::ReversePath(outline);

    try {
        ClipperLib::Clipper clipper;
        ClipperLib::PolyTree tree;
        std::vector<ExPolygon> clipped;
        ClipperLib::Path poly;
        size_t vi = 0;
        for (unsigned int count : wall.vertexCounts) {
            // Keeps the reads within the vertices even if the counts add up to more.
            const size_t k = std::min<size_t>(count, wall.vertices.size() - vi);
            poly.clear();
            for (size_t j = 0; j < k; ++j) {
                const vxVector3d& v = wall.vertices[vi + j];
                poly.push_back(ToClipper(vxVector2d(v.x, v.y)));
            }
            vi += k;
            if (!ClipperLib::Orientation(poly)) ClipperLib::ReversePath(poly);

            clipper.AddPath(poly, ClipperLib::ptSubject, true);
            clipper.AddPath(outline, ClipperLib::ptClip, true);
            ExecuteClip(clipper, ClipperLib::ctIntersection, tree);

            clipped.clear();
            FlattenPolyTree(tree, clipped);
            // A polygon outside the outline yields no piece and disappears; one cut apart yields
            // several, each with its own count.
            for (const ExPolygon& ex : clipped) {
                counts.push_back(static_cast<unsigned int>(ex.outer.size()));
                for (const ClipperLib::IntPoint& p : ex.outer) {
                    const vxVector2d q = FromClipperUnclamped(p);
                    vertices.push_back(vxVector3d(q.x, q.y, 0));
                }
            }
            // Without this the next polygon would be clipped together with the paths of this one.
            clipper.Clear();
        }
    } catch (const ClipperLib::clipperException& e) {
        Log::LogError("Ifc: error during polygon clipping, wall contour line may be wrong: (Clipper: ", e.what(), ")");
        return;
    }

    wall.vertices.swap(vertices);
    wall.vertexCounts.swap(counts);
}

} // namespace IFC
} // namespace Vorlix

// Reveal faces: the quads that join an opening's contour on one wall face
// to the contour recorded on the face cut before.
#include "formats/ifc/IfcOpenings.h"

#include "common/InputLimits.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Vorlix {
namespace IFC {

namespace {

// Builds reveals in two visits to an opening, with TempOpening::firstFacePoints as the memory
// between them. On the first, CloseWindows stores the contour's corners there; on a later one it
// joins each corner to the nearest stored point and appends a quad per edge. Before that, the Find
// functions mark in skipEdges the edges that get no quad, and FindAdjacentContours may also insert
// corners. Contours or stored point sets above the corner limit are left out with this warning,
// whose constant text lets WarnWorkCut say it once per conversion.
std::string RevealCornersCut() {
    return "skipping the reveals of openings with more than " + std::to_string(Limits::kMaxRevealCorners) +
           " corners";
}

} // namespace

// Adjacent means that opposite sides lie within 1e-5 of each other and the boxes meet along the
// other axis, where touching at a single point is enough. Boxes (0.1, 0.2) to (0.4, 0.8) and (0.4,
// 0.5) to (0.7, 0.9) share x = 0.4 and both cover y from 0.5 to 0.8.
bool BoundingBoxesAdjacent(const BoundingBox2& a, const BoundingBox2& b) {
    const double eps = 1e-5f;
    return (std::abs(a.second.x - b.first.x) < eps && b.second.y >= a.first.y && a.second.y >= b.first.y) ||
           (std::abs(a.first.x - b.second.x) < eps && a.second.y >= b.first.y && b.second.y >= a.first.y) ||
           (std::abs(a.second.y - b.first.y) < eps && b.second.x >= a.first.x && a.second.x >= b.first.x) ||
           (std::abs(a.first.y - b.second.y) < eps && a.second.x >= b.first.x && b.second.x >= a.first.x);
}

// Finds the stretch two segments on the same line have in common, ordered along p whatever the
// direction of q. For p from (0, 0) to (1, 0) and q from (0.75, 0) to (0.25, 0) the result runs
// from (0.25, 0) to (0.75, 0).
bool IntersectingLineSegments(const vxVector2d& p0, const vxVector2d& p1, const vxVector2d& q0, const vxVector2d& q1,
                              vxVector2d& out0, vxVector2d& out1) {
    const vxVector2d d = p1 - p0;
    const double dlen = d.Length();
    const double tiny = 9.99999949475751e-11; // (1e-5f) squared

    const vxVector2d n0 = q0 - p0;
    // The cosine between the directions must be almost 1 or -1. Nearly coinciding end points skip
    // the test, as their difference has no usable direction. The negated comparison also rejects
    // the NaN that a p of no length produces.
    if (n0.SquareLength() >= tiny && !(std::abs(d * n0) / (n0.Length() * dlen) > 0.99999)) return false;
    const vxVector2d n1 = q1 - p1;
    if (n1.SquareLength() >= tiny && !(std::abs(d * n1) / (n1.Length() * dlen) > 0.99999)) return false;

    // Parameters of q0 and q1 along d, by its larger component.
    const bool useX = std::abs(d.x) > std::abs(d.y);
    const double den = useX ? d.x : d.y;
    const double num0 = useX ? q0.x - p0.x : q0.y - p0.y;
    const double num1 = useX ? q1.x - p0.x : q1.y - p0.y;
    const auto param = [den](double num) {
        const double s = num / den;
        if (!std::isfinite(s) && std::abs(num) < 1e-9f) return 0.0;
        return s;
    };
    const double s0 = param(num0), s1 = param(num1);
    if (std::isnan(s0) || std::isnan(s1)) return false;

    const double lo = std::max(0.0, std::min(1.0, std::min(s0, s1)));
    const double hi = std::max(0.0, std::min(1.0, std::max(s0, s1)));
    // Segments that merely touch end to end clamp to the same parameter and do not count.
    if (std::abs(hi - lo) < 1e-5f) return false;

    out0 = p0 + lo * d;
    out1 = p0 + hi * d;
    return true;
}

// Marks the edges of the current contour that run along another contour or along an earlier edge
// of its own. Only the current contour changes, and its skipEdges must already match the outline
// in size.
void FindAdjacentContours(ContourList::iterator current, const ContourList& contours) {
    ProjectedWindowContour& cur = *current;
    const double sqlenEpsilon = 1e-8;

    for (const ProjectedWindowContour& other : contours) {
        if (other.IsInvalid()) continue;
        if (other.outline.size() > Limits::kMaxRevealCorners) {
            WarnWorkCut(RevealCornersCut());
            continue;
        }
        const bool self = &other == &cur;
        if (!self && !BoundingBoxesAdjacent(cur.bounds, other.bounds)) continue;

        for (size_t n = 0; n < cur.outline.size(); ++n) {
            // Copies, because the insertions below can reallocate the outline.
            const vxVector2d p0 = cur.outline[n];
            const vxVector2d p1 = cur.outline[(n + 1) % cur.outline.size()];

            // Against itself, only the edges before this one.
            const size_t mEnd = self ? n : other.outline.size();
            for (size_t m = 0; m < mEnd; ++m) {
                const vxVector2d q0 = other.outline[m];
                const vxVector2d q1 = other.outline[(m + 1) % other.outline.size()];
                vxVector2d s0, s1;
                if (!IntersectingLineSegments(p0, p1, q0, q1, s0, s1)) continue;

                // Splits the edge so that only the shared stretch is skipped. An edge from x = 0
                // to 1 shared between 0.25 and 0.75 becomes three, flagged with its old value,
                // true and false. Ends closer than 1e-4 to a corner reuse that corner.
                if ((s0 - p0).SquareLength() > sqlenEpsilon) {
                    ++n;
                    cur.outline.insert(cur.outline.begin() + static_cast<std::ptrdiff_t>(n), s0);
                    cur.skipEdges.insert(cur.skipEdges.begin() + static_cast<std::ptrdiff_t>(n), true);
                } else {
                    cur.skipEdges[n] = true;
                }
                if ((s1 - p1).SquareLength() > sqlenEpsilon) {
                    ++n;
                    cur.outline.insert(cur.outline.begin() + static_cast<std::ptrdiff_t>(n), s1);
                    cur.skipEdges.insert(cur.skipEdges.begin() + static_cast<std::ptrdiff_t>(n), false);
                }
            }
        }
    }
}

// Skips edges that run along the border of the unit square. Both ends on the border are not
// enough: the edge from (0, 0.5) to (0.5, 0) cuts across a corner and stays.
void FindBorderContours(ContourList::iterator current) {
    const double upper = 1 - 1e-4;
    const double lower = 1e-4;
    const auto onBorder = [&](const vxVector2d& p) {
        return p.x <= lower || p.x >= upper || p.y <= lower || p.y >= upper;
    };
    const auto axisParallel = [](const vxVector2d& a, const vxVector2d& b) {
        return std::abs((a.y - b.y) * (a.x - b.x)) < 1e-5f;
    };

    std::vector<vxVector2d>& outline = current->outline;
    std::vector<bool>& skip = current->skipEdges;
    if (outline.empty()) return;

    bool outerBorder = false;
    bool lastBorder = false;
    vxVector2d last(0, 0);
    for (size_t i = 0; i < outline.size(); ++i) {
        const vxVector2d& p = outline[i];
        const bool border = onBorder(p);
        if (border) {
            if (lastBorder) {
                // The flag at i - 1 belongs to the edge that ends at i; the edge closing the
                // outline is handled after the loop.
                if (axisParallel(p, last)) skip[i - 1] = true;
            } else if (i == 0) {
                outerBorder = true;
            }
        }
        lastBorder = border;
        last = p;
    }
    if (outerBorder && lastBorder && axisParallel(outline.front(), outline.back())) skip.back() = true;
}

void FindLikelyCrossingLines(ContourList::iterator current) {
    const std::vector<vxVector2d>& outline = current->outline;
    std::vector<bool>& skip = current->skipEdges;
    const size_t n = outline.size();
    if (n == 0) return;

    const auto crossing = [](const vxVector2d& a, const vxVector2d& b) {
        const double dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
        // True when the smaller extent exceeds a fifth of the larger. Extents 1 and 0.3 count as
        // slanted (0.8 > 0.7), 1 and 0.1 do not (0.8 < 0.9).
        return 0.8 * std::max(dx, dy) > std::abs(dx - dy);
    };
    for (size_t i = 1; i < n; ++i) {
        if (crossing(outline[i - 1], outline[i])) skip[i - 1] = true;
    }
    if (crossing(outline[n - 1], outline[0])) skip[n - 1] = true;
}

// The matrix minv takes unit-square points to the space of the stored points, and the new quads
// are written in that space. Entry k of openingLists holds the openings behind contour k.
void CloseWindows(ContourList& contours, const vxMatrix4x4d& minv, std::vector<OpeningRefs>& openingLists,
                  TempMesh& wall) {
    const size_t lists = std::min(contours.size(), openingLists.size());
    std::vector<vxVector3d> inner, outer;
    std::vector<bool> partnered;
    for (size_t k = 0; k < lists; ++k) {
        ProjectedWindowContour& contour = contours[k];
        OpeningRefs& refs = openingLists[k];
        if (contour.IsInvalid() || refs.empty()) continue;

        const bool recorded = std::any_of(refs.begin(), refs.end(),
                                          [](const TempOpening* o) { return !o->firstFacePoints.empty(); });
        if (!recorded) {
            // First face of these openings: only remember the contour.
            for (TempOpening* o : refs) {
                for (const vxVector2d& p : contour.outline) o->firstFacePoints.push_back(minv * vxVector3d(p.x, p.y, 0));
            }
            continue;
        }

        size_t recordedPoints = 0;
        for (const TempOpening* o : refs) recordedPoints += o->firstFacePoints.size();
        // The partner search below compares every corner with every stored point, so both numbers
        // are bounded.
        if (contour.outline.size() > Limits::kMaxRevealCorners || recordedPoints > Limits::kMaxRevealCorners) {
            WarnWorkCut(RevealCornersCut());
            continue;
        }

        // The Find functions index the flags by corner, so there must be one per corner; added
        // flags start as false.
        contour.skipEdges.resize(contour.outline.size());
        const ContourList::iterator it = contours.begin() + static_cast<std::ptrdiff_t>(k);
        FindAdjacentContours(it, contours);
        FindBorderContours(it);
        if (contour.isRectangle) FindLikelyCrossingLines(it);

        // Read only now, since FindAdjacentContours may have added corners.
        const size_t n = contour.outline.size();
        inner.clear();
        outer.clear();
        partnered.clear();
        for (const vxVector2d& p : contour.outline) {
            const vxVector3d w = minv * vxVector3d(p.x, p.y, 0);
            double best = 1e10;
            vxVector3d partner;
            for (const TempOpening* o : refs) {
                for (const vxVector3d& q : o->firstFacePoints) {
                    const double d = (q - w).SquareLength();
                    // Points closer than about 0.003 count as the corner itself, not as its
                    // counterpart on the other face.
                    if (d >= 1e-5f && d < best) {
                        best = d;
                        partner = q;
                    }
                }
            }
            inner.push_back(w);
            outer.push_back(partner);
            partnered.push_back(best < 1e10);
        }

        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            // A corner without a partner on the other face has nothing to join.
            if (contour.skipEdges[i] || !partnered[i] || !partnered[j]) continue;
            // Runs from this face to the other and back, so edge i becomes one side of the quad
            // and the partners of its ends the opposite side.
            wall.vertices.push_back(inner[i]);
            wall.vertices.push_back(outer[i]);
            wall.vertices.push_back(outer[j]);
            wall.vertices.push_back(inner[j]);
            wall.vertexCounts.push_back(4);
        }
    }
}

} // namespace IFC
} // namespace Vorlix

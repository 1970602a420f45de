#include "postprocess/TriangulateProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Exporter.h>
#include <vorlix/postprocess.h>
#include <vorlix/vector2.h>

#include "common/SceneBytes.h"
#include "common/StringFormatter.h"
#include "common/VertexCopies.h"
#include "postprocess/StepHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace Vorlix {

namespace {

constexpr float kPiF = 3.1415927f;

inline vxVector3D UnitDirection(const vxVector3D& from, const vxVector3D& to) {
    vxVector3D d = to - from;
    d.Normalize();
    return d;
}

/** Whether acos(a) + acos(b), summed in double and rounded to float, exceeds
 *  the float pi. Away from the threshold the answer follows from the sign of
 *  a + b (|acos(a) - acos(-b)| >= |a + b|), so acos is evaluated only for
 *  nearly straight corners and for inputs outside [-1, 1]. */
inline bool AngleSumAbovePi(float a, float b) {
    if (a >= -1.f && a <= 1.f && b >= -1.f && b <= 1.f) {
        const double s = double(a) + double(b);
        if (s > 1e-6) return false;
        if (s < -1e-6) return true;
    }
    return float(std::acos(double(a)) + std::acos(double(b))) > kPiF;
}

/** The corner from which the quad is split: the first corner whose angles
 *  towards the opposite corner sum to more than pi, unless that corner is
 *  plainly convex (turns with the quad's area vector), since the diagonal
 *  from such a corner can leave the quad; 0 when no corner qualifies. A quad
 *  whose corners all turn with it is therefore split at corner 0 without
 *  measuring any angle. */
unsigned int QuadSplitCorner(const vxVector3D v[4]) {
    // With a the cross product of the diagonals, the turns t[i] of the corners
    // measured along a satisfy t[0] + t[2] = t[1] + t[3] = a.a.
    const vxVector3D d02 = v[2] - v[0];
    const vxVector3D a = d02 ^ (v[3] - v[1]);
    const vxVector3D u = v[1] - v[0];
    const float aa = a * a;
    const float t0 = (u ^ (v[3] - v[0])) * a;
    const float t1 = (u ^ d02) * a;
    const bool convex[4] = {t0 > 0.f, t1 > 0.f, t0 < aa, t1 < aa};
    if (convex[0] && convex[1] && convex[2] && convex[3]) return 0;

    vxVector3D edge[4];
    for (unsigned int k = 0; k < 4; ++k) edge[k] = UnitDirection(v[k], v[(k + 1) & 3]);
    const vxVector3D d0 = UnitDirection(v[0], v[2]);
    const vxVector3D d1 = UnitDirection(v[1], v[3]);
    const vxVector3D opposite[4] = {d0, d1, -d0, -d1};
    for (unsigned int i = 0; i < 4; ++i) {
        if (convex[i]) continue;
        // Unit vectors towards the previous and next corner are -edge[i-1] and edge[i].
        const float toPrev = -(edge[(i + 3) & 3] * opposite[i]);
        const float toNext = edge[i] * opposite[i];
        if (AngleSumAbovePi(toPrev, toNext)) return i;
    }
    return 0;
}

/** The corners of a polygon by the cells of a grid over its box, about one
 *  corner a cell, so that an ear test looks only at the cells its triangle
 *  can reach instead of at every corner. Not in use (dims 0) for small
 *  polygons and boxes that are not finite or have no area. */
struct CornerGrid {
    // Polygons of fewer corners are scanned.
    static constexpr unsigned int kFrom = 32;

    unsigned int dims = 0; // cells per axis
    double lo[2] = {0, 0};
    double inv[2] = {0, 0}; // cells per unit
    double span = 0;        // the longer side of the box
    // The corners still in cell c: items[cellStart[c] .. cellEnd[c]); corner
    // k at items[slot[k]]. A clipped corner leaves its cell.
    std::vector<unsigned int> cellStart, cellEnd;
    std::vector<unsigned int> items, slot;

    static unsigned int DimsFor(size_t corners) {
        return static_cast<unsigned int>(std::ceil(std::sqrt(double(corners))));
    }

    void Reserve(size_t maxCorners) {
        if (maxCorners < kFrom) return;
        const size_t d = DimsFor(maxCorners);
        cellStart.resize(d * d + 1);
        cellEnd.resize(d * d);
        items.resize(maxCorners);
        slot.resize(maxCorners);
    }

    /** The cell of v along axis a, clamped into the grid; monotonic in v. */
    unsigned int Cell(double v, unsigned int a) const {
        const double c = std::floor((v - lo[a]) * inv[a]);
        return static_cast<unsigned int>(std::min(std::max(c, 0.0), double(dims - 1)));
    }

    static bool Placed(const vxVector2D& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
    size_t CellOf(const vxVector2D& p) const { return size_t(Cell(p.y, 1)) * dims + Cell(p.x, 0); }

    void Build(const vxVector2D* pts, unsigned int n, const vxVector2D& low, const vxVector2D& high) {
        dims = 0;
        const double w = double(high.x) - double(low.x), h = double(high.y) - double(low.y);
        if (n < kFrom || !(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) return;
        dims = DimsFor(n);
        lo[0] = low.x;
        lo[1] = low.y;
        inv[0] = dims / w;
        inv[1] = dims / h;
        span = std::max(w, h);
        // Corners with a NaN coordinate (the box is finite) are left out:
        // every orientation against them is NaN, so they never lie in a triangle.
        const size_t cells = size_t(dims) * dims;
        std::fill(cellStart.begin(), cellStart.begin() + cells + 1, 0u);
        for (unsigned int k = 0; k < n; ++k) {
            if (Placed(pts[k])) ++cellStart[CellOf(pts[k]) + 1];
        }
        for (size_t c = 0; c < cells; ++c) cellStart[c + 1] += cellStart[c];
        std::copy(cellStart.begin(), cellStart.begin() + cells, cellEnd.begin());
        for (unsigned int k = 0; k < n; ++k) {
            if (!Placed(pts[k])) continue;
            unsigned int& end = cellEnd[CellOf(pts[k])];
            slot[k] = end;
            items[end++] = k;
        }
    }

    /** Takes clipped corner k, at p, out of its cell. */
    void Remove(unsigned int k, const vxVector2D& p) {
        if (!dims || !Placed(p)) return;
        unsigned int& end = cellEnd[CellOf(p)];
        const unsigned int last = items[--end];
        items[slot[k]] = last;
        slot[last] = slot[k];
    }
};

/** Working buffers for polygons of more than four corners, sized once per mesh. */
struct PolygonBuffers {
    std::vector<vxVector2D> points; // n projected corners
    std::vector<unsigned char> clipped;
    std::vector<unsigned int> triangles; // 3 * (n - 2) corner numbers
    CornerGrid grid;
    size_t visits = 0;      // corners the emptiness tests of the mesh looked at
    size_t visitBudget = 0; // past it, every polygon is cut without them
    size_t cutPolygons = 0; // polygons whose rest the work bounds cut without ear tests

    void Reserve(size_t maxCorners) {
        points.resize(maxCorners);
        clipped.resize(maxCorners);
        triangles.resize(3 * (maxCorners - 2));
        grid.Reserve(maxCorners);
    }
};

/** Twice the area of the triangle a, b, c: positive when it runs counter-clockwise. */
inline double Orientation2D(const vxVector2D& a, const vxVector2D& b, const vxVector2D& c) {
    return (double(b.x) - double(a.x)) * (double(c.y) - double(a.y)) -
           (double(b.y) - double(a.y)) * (double(c.x) - double(a.x));
}

inline double SquaredDistance2D(const vxVector2D& a, const vxVector2D& b) {
    const double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
    return dx * dx + dy * dy;
}

/** Whether the triangle is thinner than the tolerance: its height over the
 *  longest side at most tol. Corners meant to lie on one line land here
 *  whatever the rounding of their coordinates did. */
inline bool IsSliver(const vxVector2D& a, const vxVector2D& b, const vxVector2D& c, double tol) {
    const double longest2 =
        std::max(SquaredDistance2D(a, b), std::max(SquaredDistance2D(b, c), SquaredDistance2D(c, a)));
    const double cross = Orientation2D(a, b, c);
    return cross * cross <= tol * tol * longest2;
}

/** Whether the point, with orientation o against a side whose squared length
 *  times tol^2 is limit2, lies on the inner side or within tol of it. */
inline bool InsideSide(double o, double limit2) {
    return o >= 0.0 || o * o <= limit2;
}

/** Whether no corner still in the polygon lies in the counter-clockwise
 *  triangle p, c, x or within tol of it; corners at exactly one of its three
 *  points do not count. Corners on the boundary count: one touching the
 *  diagonal p-x would let the following ears overlap the polygon's edges.
 *  With `strict`, only corners strictly inside count (tol is not used).
 *  Clipped corners lie outside what is left of a simple polygon and are not
 *  tested (on a collinear run they lie on the new diagonal). With the grid,
 *  only the corners of the cells that the triangle, widened a little beyond
 *  what the tests accept, reaches in each row are tested: the same answer. */
bool IsEmptyTriangle(const vxVector2D& p, const vxVector2D& c, const vxVector2D& x, const vxVector2D* points,
                     const unsigned char* clipped, size_t n, double tol, bool strict, const CornerGrid& grid,
                     size_t& visits) {
    if (strict) tol = 0.0;
    const double tol2 = tol * tol;
    const double limitPC = tol2 * SquaredDistance2D(p, c);
    const double limitCX = tol2 * SquaredDistance2D(c, x);
    const double limitXP = tol2 * SquaredDistance2D(x, p);
    const double minX = std::min(p.x, std::min(c.x, x.x)) - tol, maxX = std::max(p.x, std::max(c.x, x.x)) + tol;
    const double minY = std::min(p.y, std::min(c.y, x.y)) - tol, maxY = std::max(p.y, std::max(c.y, x.y)) + tol;

    auto inside = [&](size_t k) {
        ++visits;
        if (clipped[k]) return false;
        const vxVector2D& pt = points[k];
        if (pt.x < minX || pt.x > maxX || pt.y < minY || pt.y > maxY) return false;
        if (pt == c || pt == x || pt == p) return false;
        const double o1 = Orientation2D(p, c, pt), o2 = Orientation2D(c, x, pt), o3 = Orientation2D(x, p, pt);
        return strict ? (o1 > 0.0 && o2 > 0.0 && o3 > 0.0)
                      : (InsideSide(o1, limitPC) && InsideSide(o2, limitCX) && InsideSide(o3, limitXP));
    };

    if (!grid.dims || !std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) {
        for (size_t k = 0; k < n; ++k) {
            if (inside(k)) return false;
        }
        return true;
    }

    // A counted corner has orientation o = A (x - ax) + B (y - ay) at least
    // -tol |ab| against each side a-b, widened by far more than the rounding;
    // that bounds its x by x0 + slope (y - ay), from below where A > 0, from
    // above where A < 0. A side that is nearly level bounds x too loosely to
    // be used.
    struct Side {
        double x0, ay, slope;
        bool lower, used;
    };
    const vxVector2D* ends[3][2] = {{&p, &c}, {&c, &x}, {&x, &p}};
    const double limits[3] = {limitPC, limitCX, limitXP};
    Side sides[3];
    for (int i = 0; i < 3; ++i) {
        const vxVector2D& a = *ends[i][0];
        const vxVector2D& b = *ends[i][1];
        const double A = -(double(b.y) - double(a.y)), B = double(b.x) - double(a.x);
        const double weight = std::fabs(A) + std::fabs(B);
        const double S = std::sqrt(limits[i]) + 1e-7 * weight * grid.span;
        Side& side = sides[i];
        side.used = std::fabs(A) >= 1e-3 * weight;
        side.x0 = side.used ? double(a.x) - S / A : 0.0;
        side.slope = side.used ? -B / A : 0.0;
        side.ay = a.y;
        side.lower = A > 0.0;
    }
    const unsigned int r0 = grid.Cell(minY, 1), r1 = grid.Cell(maxY, 1);
    const double rowHeight = 1.0 / grid.inv[1];
    for (unsigned int row = r0; row <= r1; ++row) {
        // The row's band of y, a little wider, within the box.
        const double y0 = std::max(minY, grid.lo[1] + (row - 0.01) * rowHeight);
        const double y1 = std::min(maxY, grid.lo[1] + (row + 1.01) * rowHeight);
        double xL = minX, xR = maxX;
        for (const Side& side : sides) {
            if (!side.used) continue;
            const double b0 = side.x0 + side.slope * (y0 - side.ay), b1 = side.x0 + side.slope * (y1 - side.ay);
            if (side.lower) {
                xL = std::max(xL, std::min(b0, b1));
            } else {
                xR = std::min(xR, std::max(b0, b1));
            }
        }
        if (!(xL <= xR)) continue;
        // one cell more on each side for the rounding of the bounds
        unsigned int c0 = grid.Cell(xL, 0), c1 = grid.Cell(xR, 0);
        c0 = c0 ? c0 - 1 : 0;
        c1 = std::min(c1 + 1, grid.dims - 1);
        for (size_t cell = size_t(row) * grid.dims + c0, last = size_t(row) * grid.dims + c1; cell <= last; ++cell) {
            for (unsigned int i = grid.cellStart[cell]; i != grid.cellEnd[cell]; ++i) {
                if (inside(grid.items[i])) return false;
            }
        }
    }
    return true;
}

inline unsigned int NextUnclipped(unsigned int i, const unsigned char* clipped, unsigned int n) {
    do {
        i = (i + 1 == n) ? 0 : i + 1;
    } while (clipped[i]);
    return i;
}

inline unsigned int PreviousUnclipped(unsigned int i, const unsigned char* clipped, unsigned int n) {
    do {
        i = (i == 0) ? n - 1 : i - 1;
    } while (clipped[i]);
    return i;
}

/** The unclipped corner that turns most to the left (largest sine of its
 *  turn); the clip of last resort when no corner is an ear. */
unsigned int LeastBadCorner(const vxVector2D* pts, const unsigned char* clipped, unsigned int n) {
    unsigned int best = n, first = n;
    double bestScore = 0.0;
    for (unsigned int c = 0; c < n; ++c) {
        if (clipped[c]) continue;
        if (first == n) first = c;
        const vxVector2D& p = pts[PreviousUnclipped(c, clipped, n)];
        const vxVector2D& x = pts[NextUnclipped(c, clipped, n)];
        const double lengths = std::sqrt(SquaredDistance2D(p, pts[c]) * SquaredDistance2D(pts[c], x));
        const double score = lengths > 0.0 ? Orientation2D(p, pts[c], x) / lengths : 0.0;
        if (best == n || score > bestScore) {
            best = c;
            bestScore = score;
        }
    }
    // Every score NaN: any corner will do.
    return (best == n || std::isnan(bestScore)) ? first : best;
}

/** After this many last-resort clips in one polygon, or this many corner
 *  tests in its ear search, the search is given up and the rest of the
 *  polygon is cut without emptiness tests (the first convex corner of a few,
 *  else the current one), which bounds the work for huge or tangled polygons. */
constexpr unsigned int kMaxSearchesAfterFailure = 8;
constexpr size_t kMaxCornerTests = size_t(1) << 23;
/** Corners the emptiness tests of one mesh may look at: this many, and this
 *  many more per corner of its polygons of five or more. Many corners at a
 *  few points (which no grid cell tells apart) make every test look at most
 *  of a polygon; the polygons after the budget are cut without tests. */
constexpr size_t kCornerVisitAllowance = size_t(1) << 20;
constexpr size_t kCornerVisitsPerCorner = 64;
constexpr unsigned int kQuickLookAhead = 8;

/** Ear-clips a polygon of n > 4 corners whose indices address vertices.
 *  Writes n - 2 corner-number triples into buf.triangles. Corners that form
 *  a sliver with their neighbours are clipped at once. When a full round
 *  finds no ear, it is searched again counting only corners strictly inside
 *  a candidate; when that finds none either (a polygon that is not simple),
 *  the least bad corner is clipped and the error is logged once. */
void ClipPolygon(const vxVector3D* vertices, const unsigned int* indices, unsigned int n, PolygonBuffers& buf) {
    const vxVector3D normal = PolygonAreaNormal(vertices, indices, n);

    // Drop the dominant axis; swap the remaining two when it points backwards,
    // so the projected polygon is counter-clockwise.
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    unsigned int first, second;
    float dropped;
    if (ax > ay && ax > az) {
        first = 1, second = 2, dropped = normal.x;
    } else if (ay > az) {
        first = 2, second = 0, dropped = normal.y;
    } else {
        first = 0, second = 1, dropped = normal.z;
    }
    if (dropped < 0.f) std::swap(first, second);

    vxVector2D* pts = buf.points.data();
    for (unsigned int i = 0; i < n; ++i) {
        const vxVector3D& v = vertices[indices[i]];
        pts[i] = vxVector2D(v[first], v[second]);
    }
    // A millionth of the polygon's own extent: the tolerance follows the
    // polygon's size, not its distance from the origin, which may be far
    // larger than the polygon (georeferenced coordinates).
    vxVector2D lo = pts[0], hi = pts[0];
    for (unsigned int i = 1; i < n; ++i) {
        lo = vxVector2D(std::min(lo.x, pts[i].x), std::min(lo.y, pts[i].y));
        hi = vxVector2D(std::max(hi.x, pts[i].x), std::max(hi.y, pts[i].y));
    }
    const double extent = std::max(double(hi.x) - double(lo.x), double(hi.y) - double(lo.y));
    const double tol = 1e-6 * (std::isfinite(extent) ? extent : 0.0);
    buf.grid.Build(pts, n, lo, hi);

    unsigned char* clipped = buf.clipped.data();
    std::fill(clipped, clipped + n, static_cast<unsigned char>(0));
    unsigned int* tri = buf.triangles.data();
    size_t count = 0;
    auto clip = [&](unsigned int p, unsigned int c, unsigned int x) {
        tri[3 * count] = p;
        tri[3 * count + 1] = c;
        tri[3 * count + 2] = x;
        ++count;
        clipped[c] = 1;
        buf.grid.Remove(c, pts[c]);
    };

    unsigned int prev = n - 1, cur = 0, remaining = n;
    bool wrapped = false, strict = false, quick = false;
    unsigned int lastResorts = 0;
    size_t tests = 0;
    while (remaining > 3) {
        if (quick) {
            unsigned int next = NextUnclipped(cur, clipped, n);
            for (unsigned int k = 0; k < kQuickLookAhead; ++k) {
                if (IsSliver(pts[prev], pts[cur], pts[next], tol) || Orientation2D(pts[prev], pts[cur], pts[next]) >= 0.0)
                    break;
                prev = cur;
                cur = next;
                next = NextUnclipped(cur, clipped, n);
            }
            clip(prev, cur, next);
            --remaining;
            cur = next;
            continue;
        }

        const unsigned int next = NextUnclipped(cur, clipped, n);
        if (next < cur) {
            if (wrapped && !strict) {
                // A round without an ear: once more with the strict test.
                strict = true;
            } else if (wrapped) {
                if (!lastResorts) {
                    DefaultLogger::get()->error(
                        "Failed to triangulate polygon (no ear found). Probably not a simple polygon?");
                }
                quick = ++lastResorts > kMaxSearchesAfterFailure;
                if (quick) ++buf.cutPolygons;
                const unsigned int c = LeastBadCorner(pts, clipped, n);
                prev = PreviousUnclipped(c, clipped, n);
                clip(prev, c, NextUnclipped(c, clipped, n));
                --remaining;
                cur = NextUnclipped(prev, clipped, n);
                wrapped = strict = false;
                tests += n;
                continue;
            }
            wrapped = true;
        }

        const vxVector2D& p = pts[prev];
        const vxVector2D& c = pts[cur];
        const vxVector2D& x = pts[next];
        // A sliver is clipped at once; otherwise c must be convex and its
        // triangle free of other corners.
        bool ear = IsSliver(p, c, x, tol);
        if (!ear && Orientation2D(p, c, x) >= 0.0) {
            ear = IsEmptyTriangle(p, c, x, pts, clipped, n, tol, strict, buf.grid, buf.visits);
            tests += n;
            if ((tests > kMaxCornerTests || buf.visits > buf.visitBudget) && !quick) {
                quick = true;
                ++buf.cutPolygons;
            }
        }
        if (!ear) {
            prev = cur;
            cur = next;
            continue;
        }

        clip(prev, cur, next);
        --remaining;
        cur = next;
        wrapped = strict = false;
    }

    unsigned int* out = tri + 3 * count;
    for (unsigned int k = 0, m = 0; k < n && m < 3; ++k) {
        if (!clipped[k]) out[m++] = k;
    }
}

/** The one warning of the polygons the work bounds of the ear search cut. */
void WarnCutPolygons(size_t count) {
    if (!count || DefaultLogger::isNullLogger()) return;
    DefaultLogger::get()->warn(Formatter::format()
                               << "TriangulateProcess: " << count
                               << " polygons too large or tangled for the ear search within its work bound were cut "
                                  "without ear tests");
}

inline bool FaceAddressesVertices(const vxFace& face, const vxVector3D* vertices, unsigned int numVertices) {
    return vertices && FaceIndicesInRange(face, numVertices);
}

} // namespace

bool TriangulateProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_Triangulate) != 0;
}

void TriangulateProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("TriangulateProcess begin");
    bool any = false;
    if (scene && scene->mMeshes) {
        // One budget of ear-test work for all the meshes.
        size_t corners = 0;
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
            const vxMesh* mesh = scene->mMeshes[i];
            for (unsigned int f = 0; mesh && mesh->mFaces && f < mesh->mNumFaces; ++f) {
                if (mesh->mFaces[f].mNumIndices > 4) corners += mesh->mFaces[f].mNumIndices;
            }
        }
        mVisitsLeft = kCornerVisitAllowance + kCornerVisitsPerCorner * corners;
        mCutPolygons = 0;
        mSharedBudget = true;
        try {
            for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
                if (scene->mMeshes[i] && TriangulateMesh(scene->mMeshes[i])) any = true;
            }
        } catch (...) {
            mSharedBudget = false;
            throw;
        }
        mSharedBudget = false;
        WarnCutPolygons(mCutPolygons);
    }
    if (any) {
        DefaultLogger::get()->info("TriangulateProcess finished. All polygons have been triangulated.");
    } else {
        DefaultLogger::get()->debug("TriangulateProcess finished. There was nothing to be done.");
    }
}

bool TriangulateProcess::TriangulateMesh(vxMesh* mesh) {
    const unsigned int numFaces = mesh->mFaces ? mesh->mNumFaces : 0;
    const unsigned int oldMask = mesh->mPrimitiveTypes;
    if (oldMask) {
        if (!(oldMask & vxPrimitiveType_POLYGON)) return false;
    } else {
        bool work = false;
        for (unsigned int f = 0; f < numFaces && !work; ++f) work = mesh->mFaces[f].mNumIndices != 3;
        if (!work) return false;
    }

    size_t outCount = 0, maxPolygon = 0, numPolygons = 0, cornersInPolygons = 0, clippedCorners = 0;
    for (unsigned int f = 0; f < numFaces; ++f) {
        const unsigned int n = mesh->mFaces[f].mNumIndices;
        if (n <= 3) {
            ++outCount;
        } else {
            outCount += n - 2;
            ++numPolygons;
            cornersInPolygons += n;
            if (n > 4) {
                maxPolygon = std::max<size_t>(maxPolygon, n);
                clippedCorners += n;
            }
        }
    }
    if (outCount > VX_MAX_FACES) {
        DefaultLogger::get()->error("TriangulateProcess: too many triangles for one mesh, mesh left unchanged");
        return false;
    }
    if (!numFaces) {
        if (oldMask) mesh->mPrimitiveTypes = (oldMask & ~unsigned(vxPrimitiveType_POLYGON)) | vxPrimitiveType_TRIANGLE;
        return false;
    }

    // A verbose mesh stays verbose: the first use of a polygon's vertex in
    // its triangles keeps the vertex, every further use gets a copy of it.
    // A mesh whose vertices are shared already shares the corners too.
    const vxVector3D* vertices = mesh->mVertices;
    const unsigned int numVertices = mesh->mNumVertices;
    const bool verbose = vertices && IsVerboseFormat(mesh);
    const size_t maxCopies = verbose ? 3 * (outCount - (numFaces - numPolygons)) - cornersInPolygons : 0;
    if (size_t(numVertices) + maxCopies > size_t(VX_MAX_VERTICES)) {
        DefaultLogger::get()->error("TriangulateProcess: too many vertices for one mesh, mesh left unchanged");
        return false;
    }
    // The triangles beyond each polygon's first, with their index arrays, and the vertex copies.
    BookStepGrowth(uint64_t(outCount - numFaces) * (sizeof(vxFace) + 16 + 3 * sizeof(unsigned int)) +
                       uint64_t(maxCopies) * BytesPerVertex(mesh),
                   "The triangles of the polygons", "TriangulateProcess: ");
    CornerVertices corner(numVertices, verbose, maxCopies);

    // First every allocation, with the mesh untouched: the new face array
    // holds the triangles of the polygons beyond their first one, and
    // `firsts` the first triangle, written later into the polygon's own
    // index array; the copies of vertices are made last. A failure frees
    // what was made and leaves the mesh whole.
    PolygonBuffers buf;
    if (maxPolygon) buf.Reserve(maxPolygon);
    buf.visitBudget = mSharedBudget ? mVisitsLeft : kCornerVisitAllowance + kCornerVisitsPerCorner * clippedCorners;
    std::unique_ptr<vxFace[]> out(new vxFace[outCount]);
    std::vector<unsigned int> firsts;
    firsts.reserve(3 * numPolygons);
    size_t written = 0;
    unsigned int dropped = 0;

    for (unsigned int f = 0; f < numFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        const unsigned int n = face.mNumIndices;
        if (n <= 3) {
            ++written;
            continue;
        }
        if (!FaceAddressesVertices(face, vertices, numVertices)) {
            ++dropped;
            continue;
        }
        const unsigned int* idx = face.mIndices;
        unsigned int corners[3 * 2];
        const unsigned int* tri = corners;
        if (n == 4) {
            const vxVector3D v[4] = {vertices[idx[0]], vertices[idx[1]], vertices[idx[2]], vertices[idx[3]]};
            const unsigned int s = QuadSplitCorner(v);
            const unsigned int c[6] = {s, (s + 1) & 3, (s + 2) & 3, s, (s + 2) & 3, (s + 3) & 3};
            std::copy(c, c + 6, corners);
        } else {
            ClipPolygon(vertices, idx, n, buf);
            tri = buf.triangles.data();
        }
        for (unsigned int k = 0; k < 3; ++k) firsts.push_back(corner(idx[tri[k]]));
        ++written;
        for (unsigned int t = 1; t < n - 2; ++t) {
            vxFace& o = out[written++];
            const unsigned int a = corner(idx[tri[3 * t]]);
            const unsigned int b = corner(idx[tri[3 * t + 1]]);
            const unsigned int c = corner(idx[tri[3 * t + 2]]);
            o.mIndices = new unsigned int[3]{a, b, c};
            o.mNumIndices = 3;
        }
    }
    if (mSharedBudget) {
        mVisitsLeft -= std::min(buf.visits, mVisitsLeft);
        mCutPolygons += buf.cutPolygons;
    } else {
        WarnCutPolygons(buf.cutPolygons);
    }
    std::unique_ptr<VertexCopies> copies;
    if (!corner.Sources().empty()) copies.reset(new VertexCopies(mesh, corner.Sources()));

    // Then hand over, which cannot fail: small faces move, each polygon's own
    // index array takes its first triangle.
    if (oldMask) mesh->mPrimitiveTypes = (oldMask & ~unsigned(vxPrimitiveType_POLYGON)) | vxPrimitiveType_TRIANGLE;
    written = 0;
    size_t polygon = 0;
    for (unsigned int f = 0; f < numFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        const unsigned int n = face.mNumIndices;
        if (n > 3 && !FaceAddressesVertices(face, vertices, numVertices)) continue;
        vxFace& o = out[written];
        o.mIndices = face.mIndices;
        o.mNumIndices = std::min(n, 3u);
        face.mIndices = nullptr;
        face.mNumIndices = 0;
        if (n > 3) {
            std::copy(&firsts[3 * polygon], &firsts[3 * polygon] + 3, o.mIndices);
            ++polygon;
            written += n - 2;
        } else {
            ++written;
        }
    }

    delete[] mesh->mFaces;
    mesh->mFaces = out.release();
    mesh->mNumFaces = static_cast<unsigned int>(written);
    if (copies) copies->Install();

    if (!oldMask) {
        // No mask to amend: take it from the faces written.
        unsigned int mask = 0;
        for (size_t f = 0; f < written; ++f) {
            const unsigned int n = mesh->mFaces[f].mNumIndices;
            if (n) mask |= VX_PRIMITIVE_TYPE_FOR_N_INDICES(n);
        }
        mesh->mPrimitiveTypes = mask;
    }

    if (dropped && !DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->warn((Formatter::format("TriangulateProcess: dropped ")
                                    << dropped << " polygons with vertex indices out of range")
                                       .str());
    }
    return true;
}

} // namespace Vorlix

// Triangulation of a simple 2-D polygon with holes by ear clipping.
//
// The first ring is the outline, every later ring a hole; rings may run in
// either direction. Holes are bridged into the outline, then ears are clipped
// from the one remaining loop; a z-order index of the reflex corners keeps the
// ear tests of large polygons fast. Corners of the output triangles are always input
// points, named by their index in the rings taken in order (ring 0 first).
//
// Output: n + 2h - 2 triangles for n kept points and h kept holes, wound
// counter-clockwise in the plane (x right, y up). Kept means: a point equal to
// the one before it in its ring is dropped, and a hole of fewer than three
// points or without area is ignored, as is one the outline does not reach.
// Holes are expected inside the outline and may touch it or each other at a
// point; for others the indices stay valid but the cover does not.
//
// When a round finds no proper ear, a corner without area is clipped (there
// are such where a hole touches the outline); failing that (self-intersecting
// or badly rounded input) the first convex corner, else the current one, is
// clipped anyway, so the count holds and the loop
// always ends; UsedFallback() then reports it. The corners the search looks
// at are bounded (InputLimits.h, or lower through LimitTests); past the bound
// the rest is clipped in order without a test, which CutByWorkBound() reports.
//
// An outline of fewer than three points, without area, or with a non-finite
// coordinate raises TriangulationError.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Vorlix {

struct TriangulatorPoint {
    double x;
    double y;
};

class TriangulationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PolygonTriangulator {
public:
    /** Adds a ring: the first is the outline, later ones are holes. */
    void AddRing(const TriangulatorPoint* points, size_t count);
    void AddRing(const std::vector<TriangulatorPoint>& ring) { AddRing(ring.data(), ring.size()); }

    /** Forgets all rings; the memory is kept for the next polygon. */
    void Clear();

    /** Appends three indices per triangle to `out`; returns the number of triangles. */
    size_t Triangulate(std::vector<uint32_t>& out);

    /** True when the last Triangulate had to clip a corner that was no proper ear. */
    bool UsedFallback() const { return fallback_; }
    /** True when the last Triangulate passed its bound on work and clipped the rest of the
     *  polygon without ear tests (Limits::kMaxTriangulation*); the caller says so. */
    bool CutByWorkBound() const { return workCut_; }

    /** Lowers the bound on the corners the ear search of each Triangulate
     *  looks at to `tests` (0: the bound the corner count gives). */
    void LimitTests(size_t tests) { testLimit_ = tests; }

private:
    struct Node {
        uint32_t index;
        double x;
        double y;
        Node* prev = nullptr;
        Node* next = nullptr;
        uint32_t z = 0;
        // In the index: reflex, or sharing its place with another corner.
        bool listed = false;
        bool pinned = false;
    };

    Node* LinkRing(size_t begin, size_t end, bool counterClockwise);
    Node* NewNode(uint32_t index, double x, double y);
    Node* BridgeHoles(Node* outer, const std::vector<Node*>& holes);
    Node* FindBridge(Node* hole, Node* outer) const;
    Node* SplitLoop(Node* a, Node* b);
    void BuildIndex(Node* start);
    bool IsEar(const Node* ear) const;
    bool Blocks(const Node* p, const Node* a, const Node* b, const Node* c) const;
    void ClipEars(Node* start, size_t count, std::vector<uint32_t>& out);
    void Unlist(Node* n);

    std::vector<TriangulatorPoint> points_;
    std::vector<size_t> ringEnds_;
    std::vector<Node> nodes_;
    std::vector<Node*> order_; // indexed corners by z, some no longer listed
    size_t unlisted_ = 0;
    bool indexed_ = false;
    bool fallback_ = false;
    bool workCut_ = false;
    mutable size_t tests_ = 0;
    size_t testLimit_ = 0;
    double minX_ = 0, minY_ = 0, invSize_ = 0;
};

struct SpatialPoint {
    double x;
    double y;
    double z;
};

/** Cuts the flat polygon whose corner i of `count` lies at position(i) (a
 *  SpatialPoint) into triangles: projected onto the plane of its Newell
 *  normal, which also holds for polygons flat in a coordinate plane and
 *  follows their winding, so that the triangles, appended to `out` as corner
 *  numbers, wind as the polygon does. False, with `out` as it was, for a
 *  polygon without area or with a point that is not finite. `points` is
 *  scratch space. */
template <class Position>
bool TriangulateFlat(PolygonTriangulator& triangulator, std::vector<TriangulatorPoint>& points, size_t count,
                     Position position, std::vector<uint32_t>& out) {
    if (count < 3) return false;
    double nx = 0, ny = 0, nz = 0, cx = 0, cy = 0, cz = 0;
    for (size_t i = 0; i < count; ++i) {
        const SpatialPoint p = position(i), q = position(i + 1 < count ? i + 1 : 0);
        nx += (p.y - q.y) * (p.z + q.z);
        ny += (p.z - q.z) * (p.x + q.x);
        nz += (p.x - q.x) * (p.y + q.y);
        cx += p.x;
        cy += p.y;
        cz += p.z;
    }
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 0) || !std::isfinite(len)) return false;
    nx /= len, ny /= len, nz /= len;
    // u perpendicular to the normal, v = n x u: the polygon's winding is
    // counter-clockwise in (u, v).
    double ux, uy, uz;
    if (std::fabs(nx) < 0.9) {
        ux = 0, uy = nz, uz = -ny;
    } else {
        ux = -nz, uy = 0, uz = nx;
    }
    const double ul = std::sqrt(ux * ux + uy * uy + uz * uz);
    ux /= ul, uy /= ul, uz /= ul;
    const double vx = ny * uz - nz * uy, vy = nz * ux - nx * uz, vz = nx * uy - ny * ux;
    cx /= double(count), cy /= double(count), cz /= double(count);

    points.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const SpatialPoint p = position(i);
        const double dx = p.x - cx, dy = p.y - cy, dz = p.z - cz;
        points[i] = {dx * ux + dy * uy + dz * uz, dx * vx + dy * vy + dz * vz};
    }
    const size_t before = out.size();
    try {
        triangulator.Clear();
        triangulator.AddRing(points);
        triangulator.Triangulate(out);
    } catch (const TriangulationError&) {
        out.resize(before);
        return false;
    }
    return true;
}

/** Appends the fan of triangles (0, i, i + 1) over `count` corners to `out`. */
inline void AppendFan(size_t count, std::vector<uint32_t>& out) {
    for (size_t i = 1; i + 1 < count; ++i) {
        out.push_back(0);
        out.push_back(static_cast<uint32_t>(i));
        out.push_back(static_cast<uint32_t>(i + 1));
    }
}

} // namespace Vorlix

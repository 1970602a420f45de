// Polygon triangulation with holes: every triangle count and cover is checked
// against a slow oracle that samples points and counts the triangles holding them.
#include "common/PolygonTriangulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

using Ring = std::vector<TriangulatorPoint>;

// A named test polygon. The rings may run in either direction, and holes follow the outline.
struct Shape {
    std::string name;
    std::vector<Ring> rings; // outline first
};

// The shoelace sum: positive for a counter-clockwise ring, negative for a clockwise one. j trails
// i by one and starts at the last point, so the closing edge is counted. The unit square sums to 2
// and gives 1.
double RingArea(const Ring& r) {
    double a = 0;
    for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) a += r[j].x * r[i].y - r[i].x * r[j].y;
    return a / 2;
}

// Twice the signed area of the triangle a, b, c: positive when c lies to the left of the line from
// a to b, zero when the three are in line.
double Cross(const TriangulatorPoint& a, const TriangulatorPoint& b, const TriangulatorPoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Even-odd inside test over all rings.
bool Inside(const std::vector<Ring>& rings, const TriangulatorPoint& p) {
    bool in = false;
    for (const Ring& r : rings) {
        for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
            // Counts the edges that a ray from p towards larger x crosses. Comparing with > on
            // both ends lets a corner at the height of p count for one end only, and skips level
            // edges, so the division below is never by zero. Inside a hole the hole's own crossing
            // turns the answer back to false.
            if ((r[i].y > p.y) != (r[j].y > p.y) &&
                p.x < (r[j].x - r[i].x) * (p.y - r[i].y) / (r[j].y - r[i].y) + r[i].x) {
                in = !in;
            }
        }
    }
    return in;
}

// What one run gave. The indices in tris point into points, which holds the points of all rings
// one after another in the order they were added.
struct Result {
    std::vector<uint32_t> tris;
    std::vector<TriangulatorPoint> points;
    // Set without workCut when a few last resorts were needed, as in the bow tie test; the large
    // random outline sets both.
    bool fallback = false;
    bool workCut = false;
};

Result TriangulateRings(const std::vector<Ring>& rings) {
    PolygonTriangulator t;
    Result r;
    for (const Ring& ring : rings) {
        t.AddRing(ring);
        // Kept in the same order as the calls to AddRing, because the triangulator numbers its
        // points through all rings.
        r.points.insert(r.points.end(), ring.begin(), ring.end());
    }
    t.Triangulate(r.tris);
    r.fallback = t.UsedFallback();
    r.workCut = t.CutByWorkBound();
    return r;
}

// Counter-clockwise, areas adding up to the polygon's, and every sampled
// point inside the polygon held by exactly one triangle, outside by none.
void ExpectCover(const std::vector<Ring>& rings, const Result& r, unsigned samples = 4000) {
    ASSERT_EQ(r.tris.size() % 3, 0u);
    for (uint32_t i : r.tris) ASSERT_LT(i, r.points.size());

    // Absolute areas, since the rings come in both directions: the outline's area less that of
    // each hole.
    double want = std::fabs(RingArea(rings[0]));
    for (size_t h = 1; h < rings.size(); ++h) want -= std::fabs(RingArea(rings[h]));
    double got = 0;
    for (size_t t = 0; t < r.tris.size(); t += 3) {
        const double a = Cross(r.points[r.tris[t]], r.points[r.tris[t + 1]], r.points[r.tris[t + 2]]) / 2;
        // Zero is allowed here, because outlines with touching rings or points in line may give
        // flat triangles. The test for proper shapes asks for more.
        EXPECT_GE(a, 0) << "triangle " << t / 3 << " is wound clockwise";
        got += a;
    }
    // The tolerance grows with the area and stays at 1e-9 for areas below 1.
    EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, want));

    // The box around the outline. Samples drawn from it fall inside and outside the polygon, so
    // triangles that stick out or cover a hole are found as well.
    double x0 = rings[0][0].x, x1 = x0, y0 = rings[0][0].y, y1 = y0;
    for (const auto& p : rings[0]) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
    for (unsigned s = 0; s < samples; ++s) {
        const TriangulatorPoint p{ux(rng), uy(rng)};
        int holders = 0;
        for (size_t t = 0; t < r.tris.size(); t += 3) {
            const auto& a = r.points[r.tris[t]];
            const auto& b = r.points[r.tris[t + 1]];
            const auto& c = r.points[r.tris[t + 2]];
            // Strict on all three sides, so a point on an edge shared by two triangles is not
            // counted twice; random samples are very unlikely to lie on one.
            if (Cross(a, b, p) > 0 && Cross(b, c, p) > 0 && Cross(c, a, p) > 0) ++holders;
        }
        // The area sum alone could be right with an overlap as large as a gap elsewhere. Asking
        // for exactly one holder finds both.
        ASSERT_EQ(holders, Inside(rings, p) ? 1 : 0) << "at (" << p.x << ", " << p.y << ")";
    }
}

size_t PointCount(const std::vector<Ring>& rings) {
    size_t n = 0;
    for (const Ring& r : rings) n += r.size();
    return n;
}

Ring Square(double x, double y, double s, bool ccw = true) {
    Ring r{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
    if (!ccw) std::reverse(r.begin(), r.end());
    return r;
}

// The angles rise evenly and the radius alone is random, so the outline runs once round the origin
// and cannot cross itself. The seed makes the same star each time.
Ring Star(size_t n, double r0, double r1, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(r0, r1);
    Ring r;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double rad = u(rng);
        r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    return r;
}

// A strip along y = 0 with teeth from y = 1 up to 3, each one wide with a gap of one, drawn from
// right to left and counter-clockwise. Comb(12) has 2 + 4 * 12 = 50 points.
Ring Comb(int teeth) {
    Ring r{{0, 0}, {2.0 * teeth, 0}};
    for (int t = teeth; t > 0; --t) {
        r.push_back({2.0 * t, 3});
        r.push_back({2.0 * t - 1, 3});
        r.push_back({2.0 * t - 1, 1});
        r.push_back({2.0 * t - 2, 1});
    }
    // Lifts the last corner from (0, 1) to (0, 3), so the leftmost gap is closed by a slanted edge
    // from (1, 1).
    r.back() = {0, 3};
    return r;
}

Ring Spiral(int turns, int perTurn) {
    // A thick spiral arm: out along one edge, back along the other.
    Ring outer, inner;
    const int n = turns * perTurn;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * M_PI * i / perTurn;
        // The radius grows by 0.5 * 2 * pi, about 3.14, per turn. The arm is 1.2 thick, so
        // neighbouring turns stay apart.
        const double rad = 2 + 0.5 * a;
        outer.push_back({rad * std::cos(a), rad * std::sin(a)});
        inner.push_back({(rad - 1.2) * std::cos(a), (rad - 1.2) * std::sin(a)});
    }
    Ring r(inner.begin(), inner.end());
    // The outer edge is appended backwards to close the arm at its far end, which makes the ring
    // clockwise. Spiral(4, 60) has 2 * 241 = 482 points.
    r.insert(r.end(), outer.rbegin(), outer.rend());
    return r;
}

std::vector<Shape> Shapes() {
    std::vector<Shape> s;
    s.push_back({"square", {Square(0, 0, 1)}});
    s.push_back({"clockwise square", {Square(0, 0, 1, false)}});
    s.push_back({"L", {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}}});
    s.push_back({"comb", {Comb(12)}});
    s.push_back({"star", {Star(40, 0.3, 1.0, 1)}});
    s.push_back({"large star (indexed)", {Star(5000, 0.2, 1.0, 2)}});
    s.push_back({"spiral", {Spiral(4, 60)}});
    s.push_back({"collinear runs",
                 {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}}});
    s.push_back({"collinear run on a concave edge",
                 {{{0, 0}, {4, 0}, {4, 4}, {3, 4}, {3, 1}, {2, 1}, {1, 1}, {1, 4}, {0, 4}}}});
    s.push_back({"one hole", {Square(0, 0, 10), Square(3, 3, 4)}});
    s.push_back({"three holes, both directions",
                 {Square(0, 0, 10), Square(1, 1, 2), Square(6, 1, 2, false), Square(3, 6, 3)}});
    s.push_back({"holes in a concave outline", {Comb(6), Square(0.25, 0.25, 0.5), Square(6.2, 0.3, 0.4)}});
    s.push_back({"hole touching the outline at a corner",
                 {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 5}}, {{0, 5}, {4, 3}, {4, 7}}}});
    s.push_back({"holes touching each other", {Square(0, 0, 10), Square(2, 2, 3), Square(5, 5, 3)}});
    s.push_back({"many holes (indexed)", {Square(0, 0, 100)}});
    for (int i = 0; i < 9; ++i) {
        // Holes 6 wide at steps of 11: the last starts at 90 and ends at 96, inside the outline of
        // 100. Their direction alternates like the fields of a chess board.
        for (int j = 0; j < 9; ++j) s.back().rings.push_back(Square(2 + 11 * i, 2 + 11 * j, 6, (i + j) % 2));
    }
    return s;
}

TEST(PolygonTriangulator, CoversEveryShapeWithTheExpectedCount) {
    for (const Shape& s : Shapes()) {
        SCOPED_TRACE(s.name);
        const Result r = TriangulateRings(s.rings);
        const size_t holes = s.rings.size() - 1;
        // Joining a hole to the outline adds two corners, and n corners give n - 2 triangles. The
        // square with one hole has 8 + 2 - 2 = 8. Points on straight runs count as corners too, so
        // \"collinear runs\" with 10 points gives 8.
        EXPECT_EQ(r.tris.size() / 3, PointCount(s.rings) + 2 * holes - 2);
        // Each sample is tested against all triangles, so the star with 5000 points gets 400
        // samples instead of 4000.
        ExpectCover(s.rings, r, PointCount(s.rings) > 1000 ? 400 : 4000);
    }
}

TEST(PolygonTriangulator, ProperShapesNeedNoFallbackAndNoFlatTriangles) {
    for (const Shape& s : Shapes()) {
        // Shapes are left out by their names, so a new shape whose rings touch needs \"touching\"
        // in its name to be excused from the strict checks.
        if (s.name.find("touching") != std::string::npos) continue;
        SCOPED_TRACE(s.name);
        const Result r = TriangulateRings(s.rings);
        EXPECT_FALSE(r.fallback);
        EXPECT_FALSE(r.workCut);
        for (size_t t = 0; t < r.tris.size(); t += 3) {
            // Strictly greater than zero: even with several points in line, each triangle must
            // have an area.
            EXPECT_GT(Cross(r.points[r.tris[t]], r.points[r.tris[t + 1]], r.points[r.tris[t + 2]]), 0);
        }
    }
}

TEST(PolygonTriangulator, RandomStarsWithHoles) {
    std::mt19937 rng(11);
    for (unsigned seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const size_t n = 5 + rng() % 120;
        std::vector<Ring> rings{Star(n, 0.5, 1.0, seed)};
        // Holes in separate sectors of the disc every star holds.
        const unsigned holes = rng() % 4;
        for (unsigned h = 0; h < holes; ++h) {
            const double a = 2 * M_PI * h / 4 + 0.3;
            // The hole's centre is 0.25 from the origin and its corners at most 0.33. The outline
            // stays at least 0.5 * cos(36 degrees), about 0.40, away even with five points, so no
            // hole reaches it. The centres are a quarter turn or more apart, which keeps the holes
            // clear of each other.
            rings.push_back(Square(0.25 * std::cos(a) - 0.05, 0.25 * std::sin(a) - 0.05, 0.1, rng() % 2));
        }
        const Result r = TriangulateRings(rings);
        EXPECT_EQ(r.tris.size() / 3, PointCount(rings) + 2 * holes - 2);
        ExpectCover(rings, r, 800);
    }
}

TEST(PolygonTriangulator, SameInputGivesTheSameTriangles) {
    const std::vector<Ring> rings{Star(300, 0.3, 1.0, 5), Square(-0.1, -0.1, 0.2)};
    EXPECT_EQ(TriangulateRings(rings).tris, TriangulateRings(rings).tris);
}

TEST(PolygonTriangulator, RepeatedPointsAreDroppedAndIndicesNameTheInput) {
    // Points 1 and 4 repeat the one before them, and point 6 repeats the first to close the ring.
    // Four corners remain, which is two triangles or six indices, and they keep their input
    // numbers 0, 2, 3 and 5.
    const std::vector<Ring> rings{{{0, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}}};
    const Result r = TriangulateRings(rings);
    EXPECT_EQ(r.tris.size(), 6u);
    for (uint32_t i : r.tris) EXPECT_TRUE(i == 0 || i == 2 || i == 3 || i == 5) << i;
    ExpectCover(rings, r);
}

TEST(PolygonTriangulator, DegenerateOutlinesAreRefused) {
    const struct {
        const char* name;
        Ring ring;
    } cases[] = {
        {"two points", {{0, 0}, {1, 1}}},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"all one point", {{1, 1}, {1, 1}, {1, 1}}},
        {"not finite", {{0, 0}, {1, 0}, {NAN, 1}}},
        {"infinite", {{0, 0}, {INFINITY, 0}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonTriangulator t;
        t.AddRing(c.ring);
        std::vector<uint32_t> out;
        EXPECT_THROW(t.Triangulate(out), TriangulationError);
        // A refused outline must leave nothing behind in the output, so a caller that catches the
        // error finds no partial triangles.
        EXPECT_TRUE(out.empty());
    }
    // A triangulator without a ring is refused in the same way as a bad outline.
    PolygonTriangulator empty;
    std::vector<uint32_t> out;
    EXPECT_THROW(empty.Triangulate(out), TriangulationError);
}

TEST(PolygonTriangulator, DegenerateHolesAreIgnored) {
    // The second ring has two points and the third lies on a line, so neither encloses anything.
    // They still take up the indices 4 to 8, and the real hole's points are 9 to 12.
    const std::vector<Ring> rings{Square(0, 0, 4), {{1, 1}, {2, 2}}, {{1, 1}, {2, 2}, {3, 3}}, Square(1, 1, 1)};
    const Result r = TriangulateRings(rings);
    // Four outline points, four of the one real hole, two for joining it, less two: 8 triangles.
    // The ignored rings add nothing.
    EXPECT_EQ(r.tris.size() / 3, 4u + 4u + 2u - 2u);
    ExpectCover({rings[0], rings[3]}, r);
}

TEST(PolygonTriangulator, SelfIntersectingInputStillEndsWithTheCount) {
    // A bow tie and a star drawn as a pentagram: no proper cover exists.
    const std::vector<Ring> cases[] = {
        {{{0, 0}, {2, 2}, {2, 0}, {0, 3}}},
        {{{0, 1}, {0.59, -0.81}, {-0.95, 0.31}, {0.95, 0.31}, {-0.59, -0.81}}},
    };
    for (const auto& rings : cases) {
        const Result r = TriangulateRings(rings);
        EXPECT_EQ(r.tris.size() / 3, rings[0].size() - 2);
        for (uint32_t i : r.tris) EXPECT_LT(i, rings[0].size());
        // A few last resorts are no cut of the work.
        EXPECT_TRUE(r.fallback);
        EXPECT_FALSE(r.workCut);
    }
}

TEST(PolygonTriangulator, HostileLargeInputEnds) {
    // Random points in random order: self-intersecting everywhere.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    Ring ring;
    for (int i = 0; i < 2000; ++i) ring.push_back({u(rng), u(rng)});
    const Result r = TriangulateRings({ring});
    EXPECT_EQ(r.tris.size() / 3, ring.size() - 2);
    EXPECT_TRUE(r.fallback);
    // No limit was set here, so the triangulator's own bound on the work is what stops the search.
    EXPECT_TRUE(r.workCut);
}

// Outlines on which round after round finds no ear: every corner the search looks at counts
// against the bound, so with a low one each ends in time, with the count.
TEST(PolygonTriangulator, LimitedSearchEndsQuicklyOnHostileOutlines) {
    const size_t n = 40000;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(0, 1);
    Ring random, twoPlaces, zigzag;
    for (size_t i = 0; i < n; ++i) {
        random.push_back({u(rng), u(rng)});
        // Two points in turn lie on a line and would be refused as an outline; the third place
        // added below gives it an area. No point equals the one before it, so none is dropped and
        // all 40001 count.
        twoPlaces.push_back({double(i & 1), 0});
        zigzag.push_back({double(i) / n, (i & 1) * 1e-3});
    }
    twoPlaces.push_back({0.5, 1});
    // Replaces the last point by one far below the band of height 0.001, so the zigzag closes into
    // an outline with an area.
    zigzag.back() = {0.5, -1};
    const struct {
        const char* name;
        const Ring& ring;
    } cases[] = {{"two places in turn, then a third", twoPlaces}, {"zigzag", zigzag}, {"random points", random}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonTriangulator t;
        // Allows eight tests per corner, 320000 in all. It is set before Triangulate, whose search
        // it bounds.
        t.LimitTests(8 * n);
        t.AddRing(c.ring);
        std::vector<uint32_t> out;
        const auto start = std::chrono::steady_clock::now();
        // Triangulate returns the number of triangles, which must be complete even though the
        // search was cut short.
        EXPECT_EQ(c.ring.size() - 2, t.Triangulate(out));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 5.0);
        EXPECT_TRUE(t.UsedFallback());
        for (uint32_t i : out) ASSERT_LT(i, c.ring.size());
    }
}

TEST(PolygonTriangulator, ClearStartsANewPolygon) {
    PolygonTriangulator t;
    t.AddRing(Square(0, 0, 1));
    t.AddRing(Square(0.2, 0.2, 0.2));
    std::vector<uint32_t> out;
    t.Triangulate(out);
    t.Clear();
    t.AddRing(Square(5, 5, 1));
    // Clear empties the triangulator, while the output belongs to the caller and is emptied
    // separately.
    out.clear();
    EXPECT_EQ(t.Triangulate(out), 2u);
    // Indices below 4 show that the numbering starts again at 0 and that neither the old outline
    // nor its hole is left.
    for (uint32_t i : out) EXPECT_LT(i, 4u);
}

} // namespace

// Unit-square pieces of the opening code: boxes, clipper coordinates, the quad
// cover of a wall, contour gaps, the outline cut and the reveal edge flags.
#include "formats/ifc/IfcGeomTestUtil.h"
#include "formats/ifc/IfcOpenings.h"
#include "IfcImportFixture.h"

#include "common/InputLimits.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vorlix;
using namespace Vorlix::IFC;
using namespace IfcGeomTest;
using VorlixTest::ScopedTestLogger;

namespace {

using Box2 = BoundingBox2;
using Quad = std::vector<vxVector2d>;

const Flatten kXY = [](const vxVector3d& v) { return vxVector2d(v.x, v.y); };

Box2 B(double x0, double y0, double x1, double y1) {
    return Box2(vxVector2d(x0, y0), vxVector2d(x1, y1));
}

std::vector<Quad> QuadsOf(const std::vector<Box2>& boxes) {
    TempMesh wall;
    Quadrify(boxes, wall);
    std::vector<Quad> quads;
    for (size_t i = 0; i < wall.vertexCounts.size(); ++i) {
        EXPECT_EQ(wall.vertexCounts[i], 4u);
        Quad q;
        for (const vxVector3d& v : Corners(wall, i)) {
            EXPECT_EQ(v.z, 0.0);
            q.push_back(vxVector2d(v.x, v.y));
        }
        quads.push_back(q);
    }
    return quads;
}

Quad Q(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

TEST(IfcGeomContours, BoxTests) {
    struct Case {
        Box2 a, b;
        bool overlapping, adjacent;
    };
    const Case cases[] = {
        {B(0, 0, 1, 1), B(0.5, 0.5, 2, 2), true, false},
        {B(0, 0, 1, 1), B(1, 0, 2, 1), false, true},  // shared edge
        {B(0, 0, 1, 1), B(1, 1, 2, 2), false, true},  // shared corner only
        {B(0, 0, 1, 1), B(0, 1.000001, 1, 2), false, true},
        {B(0, 0, 1, 1), B(1.1, 0, 2, 1), false, false},
        {B(0, 0, 1, 1), B(1, 1.5, 2, 2), false, false}, // touching line, no overlap along it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoundingBoxesOverlapping(c.a, c.b), c.overlapping);
        EXPECT_EQ(BoundingBoxesOverlapping(c.b, c.a), c.overlapping);
        EXPECT_EQ(BoundingBoxesAdjacent(c.a, c.b), c.adjacent);
        EXPECT_EQ(BoundingBoxesAdjacent(c.b, c.a), c.adjacent);
    }
}

TEST(IfcGeomContours, DuplicateVerticesAndClipperCoordinates) {
    const double limit = std::sqrt(static_cast<double>(1e-5f));
    const std::vector<vxVector2d> list = {{0.5, 0.5}};
    EXPECT_TRUE(IsDuplicateVertex({0.5 + limit * 0.999, 0.5}, list));
    EXPECT_FALSE(IsDuplicateVertex({0.5 + limit * 1.001, 0.5}, list));

    EXPECT_EQ(ToClipperCoord(0.5), 759250124); // truncated
    EXPECT_EQ(ToClipperCoord(-0.5), -759250124);
    EXPECT_EQ(FromClipper(ToClipper({1.5, -0.5})), vxVector2d(1, 0));
    EXPECT_EQ(FromClipperUnclamped(ClipperLib::IntPoint(3037000498, -1518500249)), vxVector2d(2, -1));
    // Out of range, NaN included, lands beyond the clipper's range, so it throws rather than wraps.
    for (double bad : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        ClipperLib::Clipper c;
        const ClipperLib::Path p = {ToClipper({0, 0}), ToClipper({bad, 0}), ToClipper({0, 1})};
        EXPECT_THROW(c.AddPath(p, ClipperLib::ptSubject, true), ClipperLib::clipperException) << bad;
    }

    const ClipperLib::Path path = ToClipperPath({{0.25, 0.5}, {2, 0.75}, {0.5, -1}});
    const Box2 bb = GetBoundingBox(path);
    EXPECT_NEAR(bb.first.x, 0.25, 1e-9);
    EXPECT_EQ(bb.first.y, 0.0);
    EXPECT_EQ(bb.second.x, 1.0);
    EXPECT_NEAR(bb.second.y, 0.75, 1e-9);
}

TEST(IfcGeomContours, QuadrifyCoversTheSquareAroundBoxes) {
    EXPECT_EQ(QuadsOf({}), (std::vector<Quad>{Q(0, 0, 1, 1)}));

    // One box: left strip, below, above, right, each from its lower-left corner.
    EXPECT_EQ(QuadsOf({B(0.2, 0.2, 0.4, 0.6)}),
              (std::vector<Quad>{Q(0, 0, 0.2, 1), Q(0.2, 0, 0.4, 0.2), Q(0.2, 0.6, 0.4, 1), Q(0.4, 0, 1, 1)}));

    // At the left border: no left strip.
    EXPECT_EQ(QuadsOf({B(0, 0.2, 0.4, 0.6)}),
              (std::vector<Quad>{Q(0, 0, 0.4, 0.2), Q(0, 0.6, 0.4, 1), Q(0.4, 0, 1, 1)}));
}

TEST(IfcGeomContours, QuadrifyCoverIsExactForSeveralBoxes) {
    const std::vector<Box2> boxes = {B(0.1, 0.1, 0.3, 0.4), B(0.2, 0.6, 0.5, 0.9), B(0.6, 0.05, 0.9, 0.5),
                                     B(0.7, 0.7, 1.0, 0.8)};
    TempMesh wall;
    Quadrify(boxes, wall);
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 40; ++j) {
            const vxVector2d p((i + 0.37) / 40, (j + 0.61) / 40);
            bool inBox = false;
            for (const Box2& b : boxes) {
                inBox |= p.x > b.first.x && p.x < b.second.x && p.y > b.first.y && p.y < b.second.y;
            }
            EXPECT_EQ(Coverage(wall, p, kXY), inBox ? 0 : 1) << p.x << " " << p.y;
        }
    }
}

TEST(IfcGeomContours, QuadrifyWarnsAboutBoxesWithTheSameCorner) {
    ScopedTestLogger log;
    // The first box is no longer indexed, so the cover ignores it.
    EXPECT_EQ(QuadsOf({B(0.2, 0.2, 0.8, 0.8), B(0.2, 0.2, 0.4, 0.6)}), QuadsOf({B(0.2, 0.2, 0.4, 0.6)}));
    EXPECT_EQ(log.record().count("constraint failure during generation of wall openings, results may be faulty"), 1u);
}

TEST(IfcGeomContours, CleanupWindowContourEmptiesContoursWithoutArea) {
    ScopedTestLogger log;
    std::vector<ProjectedWindowContour> contours = {
        ProjectedWindowContour({{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}}, B(0.1, 0.1, 0.3, 0.3), false),
        ProjectedWindowContour({{0.1, 0.1}, {0.3, 0.1}, {0.3, 0.3}}, B(0.1, 0.1, 0.3, 0.3), false),
        // A bow tie: two parts.
        ProjectedWindowContour({{0.1, 0.1}, {0.3, 0.3}, {0.3, 0.1}, {0.1, 0.3}}, B(0.1, 0.1, 0.3, 0.3), false),
    };
    CleanupWindowContours(contours);
    EXPECT_TRUE(contours[0].IsInvalid());
    EXPECT_EQ(contours[1].outline.size(), 3u);
    EXPECT_EQ(contours[2].outline.size(), 4u);
    EXPECT_TRUE(log.record().contains("IFC: error during polygon clipping, window contour is degenerate"));
    EXPECT_TRUE(log.record().contains("IFC: error during polygon clipping, window contour is not convex"));

    // A clipper failure ends the pass and is reported with the clipper's text.
    log.record().clear();
    std::vector<ProjectedWindowContour> bad = {
        ProjectedWindowContour({{0.1, 0.1}, {1e300, 0.1}, {0.3, 0.3}}, B(0.1, 0.1, 0.3, 0.3), false),
        ProjectedWindowContour({{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}}, B(0.1, 0.1, 0.3, 0.3), false),
    };
    CleanupWindowContours(bad);
    EXPECT_FALSE(bad[1].IsInvalid());
    EXPECT_TRUE(log.record().contains(
        "IFC: error during polygon clipping, window shape may be wrong: (Clipper: Coordinate outside allowed range)"));
}

TEST(IfcGeomContours, InsertWindowContoursFillsTheGapsToTheBox) {
    // A rectangle that is its box: nothing to fill.
    {
        TempMesh wall;
        InsertWindowContours({ProjectedWindowContour({{0.2, 0.2}, {0.2, 0.4}, {0.4, 0.4}, {0.4, 0.2}},
                                                     B(0.2, 0.2, 0.4, 0.4), true)},
                             {}, wall);
        EXPECT_TRUE(wall.IsEmpty());
    }

    // A circle touching its box at four points: one corner piece per box corner,
    // and together with the circle they fill the box exactly.
    std::vector<vxVector2d> circle;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 32; ++i) {
        circle.push_back({0.5 + 0.2 * std::cos(i * pi / 16), 0.5 + 0.2 * std::sin(i * pi / 16)});
    }
    TempMesh wall;
    const ProjectedWindowContour round(circle, B(0.3, 0.3, 0.7, 0.7), false);
    InsertWindowContours({round}, {}, wall);
    ASSERT_EQ(wall.vertexCounts.size(), 4u);
    const vxVector3d corners[] = {{0.3, 0.3, 0}, {0.3, 0.7, 0}, {0.7, 0.3, 0}, {0.7, 0.7, 0}};
    for (const vxVector3d& c : corners) {
        EXPECT_EQ(std::count(wall.vertices.begin(), wall.vertices.end(), c), 1);
    }
    TempMesh circleMesh;
    std::vector<vxVector3d> c3;
    for (const vxVector2d& p : circle) c3.push_back({p.x, p.y, 0});
    AddPolygon(circleMesh, c3);
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            const vxVector2d p(0.3 + (i + 0.43) * 0.02, 0.3 + (j + 0.57) * 0.02);
            EXPECT_EQ(Coverage(wall, p, kXY) + Coverage(circleMesh, p, kXY), 1) << p.x << " " << p.y;
        }
    }

    // A contour that never comes near its box border cannot be walked.
    ScopedTestLogger log;
    TempMesh none;
    InsertWindowContours({ProjectedWindowContour({{0.4, 0.4}, {0.6, 0.4}, {0.5, 0.6}}, B(0.1, 0.1, 0.9, 0.9), false)},
                         {}, none);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(log.record().count("IFC: encountered unexpected topology while generating window contour"), 1u);
}

TEST(IfcGeomContours, CleanupOuterContourCutsToTheWallOutline) {
    // A trapezoid: quads at the slanted edge are cut, those outside dropped.
    const std::vector<vxVector2d> outline = {{0, 0}, {1, 0}, {0.5, 1}, {0, 1}};
    TempMesh wall;
    Quadrify(std::vector<Box2>{}, wall);
    AddPolygon(wall, {{0.8, 0.8, 0}, {0.9, 0.8, 0}, {0.9, 0.9, 0}, {0.8, 0.9, 0}}); // outside
    CleanupOuterContour(outline, wall);
    ASSERT_EQ(wall.vertexCounts.size(), 1u);
    EXPECT_NEAR(TotalArea(wall), 0.75, 1e-9);
    for (const vxVector3d& v : wall.vertices) EXPECT_LE(v.x + 0.5 * v.y, 1 + 1e-9);

    // A failing clip keeps the wall as it was.
    ScopedTestLogger log;
    TempMesh kept = Polygon({{0, 0, 0}, {1e300, 0, 0}, {0, 1, 0}});
    const TempMesh before = kept;
    CleanupOuterContour(outline, kept);
    EXPECT_EQ(kept.vertices, before.vertices);
    EXPECT_TRUE(log.record().contains(
        "IFC: Ifc: error during polygon clipping, wall contour line may be wrong: (Clipper: "));
}

TEST(IfcGeomContours, IntersectingLineSegments) {
    struct Case {
        vxVector2d p0, p1, q0, q1;
        bool hit;
        vxVector2d out0, out1;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, {0.25, 0}, {2, 0}, true, {0.25, 0}, {1, 0}},
        {{0, 0}, {1, 0}, {0.75, 0}, {0.5, 0}, true, {0.5, 0}, {0.75, 0}}, // reversed
        {{0, 0}, {0, 1}, {0, 0.5}, {0, -3}, true, {0, 0}, {0, 0.5}},      // along y
        {{0, 0}, {1, 0}, {1, 0}, {2, 0}, false, {}, {}},                   // touch at one end
        {{0, 0}, {1, 0}, {0.2, 0.1}, {0.8, 0.1}, false, {}, {}},           // parallel, apart
        {{0, 0}, {1, 0}, {0.5, -1}, {0.5, 1}, false, {}, {}},              // crossing
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}, false, {}, {}},                   // no length
    };
    for (const Case& c : cases) {
        vxVector2d a, b;
        ASSERT_EQ(IntersectingLineSegments(c.p0, c.p1, c.q0, c.q1, a, b), c.hit);
        if (!c.hit) continue;
        EXPECT_TRUE(a.Equal(c.out0, 1e-12));
        EXPECT_TRUE(b.Equal(c.out1, 1e-12));
    }
}

TEST(IfcGeomContours, RevealEdgeFlags) {
    // Two rectangles side by side: the shared stretch is split out and flagged.
    ContourList contours = {
        ProjectedWindowContour({{0.2, 0.2}, {0.2, 0.6}, {0.4, 0.6}, {0.4, 0.2}}, B(0.2, 0.2, 0.4, 0.6), true),
        ProjectedWindowContour({{0.4, 0.3}, {0.4, 0.5}, {0.6, 0.5}, {0.6, 0.3}}, B(0.4, 0.3, 0.6, 0.5), true),
    };
    contours[0].skipEdges.resize(4);
    FindAdjacentContours(contours.begin(), contours);
    EXPECT_EQ(contours[0].outline,
              (std::vector<vxVector2d>{{0.2, 0.2}, {0.2, 0.6}, {0.4, 0.6}, {0.4, 0.5}, {0.4, 0.3}, {0.4, 0.2}}));
    EXPECT_EQ(contours[0].skipEdges, (std::vector<bool>{false, false, false, true, false, false}));

    // Along the border of the square.
    ContourList border = {
        ProjectedWindowContour({{0.2, 0}, {0.2, 0.5}, {0.4, 0.5}, {0.4, 0}}, B(0.2, 0, 0.4, 0.5), true),
        ProjectedWindowContour({{0.2, 0.5}, {0.2, 0}, {0.4, 0}, {0.4, 0.5}}, B(0.2, 0, 0.4, 0.5), true),
        ProjectedWindowContour({{0.5, 0.5}, {0, 0.2}, {0.2, 0}}, B(0, 0, 0.5, 0.5), false), // slanted along the corner
    };
    for (auto it = border.begin(); it != border.end(); ++it) {
        it->skipEdges.resize(it->outline.size());
        FindBorderContours(it);
    }
    EXPECT_EQ(border[0].skipEdges, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(border[1].skipEdges, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(border[2].skipEdges, (std::vector<bool>{false, false, false}));

    // Diagonal edges of a rectangular opening.
    ContourList diag = {
        ProjectedWindowContour({{0.2, 0.2}, {0.2, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.2}}, B(0.2, 0.2, 0.6, 0.6),
                               true),
    };
    diag[0].skipEdges.resize(5);
    FindLikelyCrossingLines(diag.begin());
    EXPECT_EQ(diag[0].skipEdges, (std::vector<bool>{false, true, false, false, false}));
}

TEST(IfcGeomContours, RevealPartnersAreTheNearestRecordedPoints) {
    const std::vector<vxVector2d> square = {{0.2, 0.2}, {0.2, 0.4}, {0.4, 0.4}, {0.4, 0.2}};
    ContourList contours = {ProjectedWindowContour(square, B(0.2, 0.2, 0.4, 0.4), true)};
    TempOpening opening;
    std::vector<OpeningRefs> refs = {{&opening}};
    vxMatrix4x4d minv; // the unit square is the face at z = 0

    // First face: only recorded, in contour order.
    TempMesh first;
    CloseWindows(contours, minv, refs, first);
    EXPECT_TRUE(first.IsEmpty());
    ASSERT_EQ(opening.firstFacePoints.size(), 4u);
    EXPECT_EQ(opening.firstFacePoints[2], vxVector3d(0.4, 0.4, 0));

    // A recorded point closer than the duplicate distance is nobody's partner.
    opening.firstFacePoints = {{0.2, 0.2, 0}, {0.2, 0.4, 1}, {0.4, 0.4, 1}};
    TempMesh wall;
    CloseWindows(contours, minv, refs, wall);
    ASSERT_EQ(wall.vertexCounts, (std::vector<unsigned int>{4, 4, 4, 4}));
    const std::vector<vxVector3d> firstQuad = Corners(wall, 0);
    EXPECT_EQ(firstQuad[0], vxVector3d(0.2, 0.2, 0));
    EXPECT_EQ(firstQuad[1], vxVector3d(0.2, 0.4, 1)); // not the coinciding (0.2, 0.2, 0)
    EXPECT_EQ(firstQuad[2], vxVector3d(0.2, 0.2, 0)); // the nearest to (0.2, 0.4, 0)
    EXPECT_EQ(firstQuad[3], vxVector3d(0.2, 0.4, 0));

    // Corner 0 has no partner at all: the two quads at it are skipped, none joins the origin.
    opening.firstFacePoints = {{0.2, 0.2, 0}};
    wall.Clear();
    CloseWindows(contours, minv, refs, wall);
    ASSERT_EQ(wall.vertexCounts, (std::vector<unsigned int>{4, 4}));
    EXPECT_EQ(Corners(wall, 0)[0], vxVector3d(0.2, 0.4, 0));
    EXPECT_EQ(Corners(wall, 1)[0], vxVector3d(0.4, 0.4, 0));
    for (const vxVector3d& v : wall.vertices) EXPECT_NE(v, vxVector3d(0, 0, 0));
}

TEST(IfcGeomContours, RevealsOfHugeContoursAreSkipped) {
    // Pairing corners is quadratic: a contour beyond the limit gets no reveal, which a conversion
    // in progress says once.
    const IfcTest::Model model("");
    ScopedTestLogger log;
    std::vector<vxVector2d> outline;
    const double pi = std::acos(-1.0);
    const size_t n = Limits::kMaxRevealCorners + 1;
    for (size_t i = 0; i < n; ++i) {
        outline.push_back({0.5 + 0.4 * std::cos(2 * pi * i / n), 0.5 + 0.4 * std::sin(2 * pi * i / n)});
    }
    ContourList contours = {ProjectedWindowContour(outline, B(0.1, 0.1, 0.9, 0.9), false)};
    TempOpening opening;
    opening.firstFacePoints.assign(n, vxVector3d(0, 0, 1));
    std::vector<OpeningRefs> refs = {{&opening}};
    TempMesh wall;
    const ContourList huge = contours;
    CloseWindows(contours, vxMatrix4x4d(), refs, wall);
    contours = huge;
    CloseWindows(contours, vxMatrix4x4d(), refs, wall);
    EXPECT_TRUE(wall.IsEmpty());
    EXPECT_EQ(1u, log.record().count("IFC: skipping the reveals of openings with more than 4096 corners"));

    // Within the limit, each edge gets its quad.
    outline.resize(64);
    opening.firstFacePoints.resize(64);
    contours = {ProjectedWindowContour(outline, B(0.1, 0.1, 0.9, 0.9), false)};
    CloseWindows(contours, vxMatrix4x4d(), refs, wall);
    EXPECT_EQ(wall.vertexCounts.size(), 64u);
}

} // namespace

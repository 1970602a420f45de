// Openings cut into wall polygons: a wall with a box opening through both
// faces, merged and skipped openings, the triangulated fallback and faces
// with inner loops. The results are checked by what they cover.
#include "formats/ifc/IfcGeomTestUtil.h"
#include "formats/ifc/IfcOpenings.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Vorlix;
using namespace Vorlix::IFC;
using namespace IfcGeomTest;
using VorlixTest::ScopedTestLogger;

namespace {

// The wall: 4 long (x), 0.2 thick (y), 3 high (z).
const Flatten kXZ = [](const vxVector3d& v) { return vxVector2d(v.x, v.z); };
const Flatten kXY = [](const vxVector3d& v) { return vxVector2d(v.x, v.y); };

// The side face at y = 0 and the one at y = 0.2, as the extrusion builds them.
TempMesh FrontFace() {
    return Polygon({{0, 0, 0}, {0, 0, 3}, {4, 0, 3}, {4, 0, 0}});
}
TempMesh BackFace() {
    return Polygon({{4, 0.2, 0}, {4, 0.2, 3}, {0, 0.2, 3}, {0, 0.2, 0}});
}

// An opening extruded through the wall along y, with or without its profile.
TempOpening BoxOpening(double x0, double z0, double x1, double z1, bool withProfile = true, double y0 = -0.1,
                       double y1 = 0.3) {
    auto mesh = std::make_shared<TempMesh>(Box({x0, y0, z0}, {x1, y1, z1}));
    std::shared_ptr<TempMesh> profile;
    if (withProfile) profile = std::make_shared<TempMesh>(Polygon({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}));
    return TempOpening(nullptr, vxVector3d(0, y1 - y0, 0), mesh, profile);
}

// One normal per opening, as the extrusion makes them.
std::vector<vxVector3d> NormalsOf(const std::vector<TempOpening>& openings) {
    std::vector<vxVector3d> normals;
    for (const TempOpening& o : openings) {
        const std::vector<vxVector3d>& v = o.openingMesh->vertices;
        vxVector3d n;
        if (v.size() > 2) n = ((v[2] - v[0]) ^ (v[1] - v[0])).NormalizeSafe();
        normals.push_back(n);
    }
    return normals;
}

bool InRect(const vxVector2d& p, double x0, double y0, double x1, double y1) {
    return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1;
}

// Every grid point of the 4 x 3 face is covered once, except inside the holes.
void ExpectCover(const TempMesh& wall, const std::function<bool(const vxVector2d&)>& inHole) {
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 30; ++j) {
            const vxVector2d p((i + 0.37) / 10, (j + 0.61) / 10);
            EXPECT_EQ(Coverage(wall, p, kXZ), inHole(p) ? 0 : 1) << p.x << " " << p.y;
        }
    }
}

// The polygons that join the two faces (corners at both depths).
TempMesh RevealsOf(const TempMesh& mesh) {
    TempMesh reveals;
    for (size_t i = 0; i < mesh.vertexCounts.size(); ++i) {
        const std::vector<vxVector3d> c = Corners(mesh, i);
        bool front = false, back = false;
        for (const vxVector3d& v : c) {
            front |= std::abs(v.y) < 1e-9;
            back |= std::abs(v.y - 0.2) < 1e-9;
        }
        if (front && back) AddPolygon(reveals, c);
    }
    return reveals;
}

TEST(IfcGeomOpenings, WallWithABoxOpeningGetsHolesInBothFacesAndReveals) {
    for (bool withProfile : {true, false}) {
        SCOPED_TRACE(withProfile ? "profile" : "solid only");
        std::vector<TempOpening> openings = {BoxOpening(1, 1, 2, 2, withProfile)};
        const std::vector<vxVector3d> normals = NormalsOf(openings);
        const auto hole = [](const vxVector2d& p) { return InRect(p, 1, 1, 2, 2); };

        // First face: the hole, no reveal yet; the contour is recorded.
        TempMesh front = FrontFace();
        ASSERT_TRUE(GenerateOpenings(openings, normals, front, true, true));
        for (const vxVector3d& v : front.vertices) EXPECT_NEAR(v.y, 0, 1e-9);
        EXPECT_NEAR(TotalArea(front), 11, 1e-6);
        ExpectCover(front, hole);
        ASSERT_EQ(openings[0].firstFacePoints.size(), 4u);
        for (const vxVector3d& p : openings[0].firstFacePoints) {
            EXPECT_NEAR(p.y, 0, 1e-9);
            EXPECT_TRUE(std::abs(p.x - 1) < 1e-6 || std::abs(p.x - 2) < 1e-6);
            EXPECT_TRUE(std::abs(p.z - 1) < 1e-6 || std::abs(p.z - 2) < 1e-6);
        }

        // Second face: the hole again, plus one reveal quad per edge of the opening.
        TempMesh back = BackFace();
        ASSERT_TRUE(GenerateOpenings(openings, normals, back, true, true));
        const TempMesh reveals = RevealsOf(back);
        ASSERT_EQ(reveals.vertexCounts, (std::vector<unsigned int>{4, 4, 4, 4}));
        EXPECT_NEAR(TotalArea(reveals), 4 * 0.2, 1e-6);
        for (const vxVector3d& v : reveals.vertices) {
            EXPECT_TRUE(std::abs(v.x - 1) < 1e-6 || std::abs(v.x - 2) < 1e-6);
            EXPECT_TRUE(std::abs(v.z - 1) < 1e-6 || std::abs(v.z - 2) < 1e-6);
        }
        TempMesh face;
        for (size_t i = 0; i < back.vertexCounts.size(); ++i) {
            const std::vector<vxVector3d> c = Corners(back, i);
            if (std::all_of(c.begin(), c.end(), [](const vxVector3d& v) { return std::abs(v.y - 0.2) < 1e-9; })) {
                AddPolygon(face, c);
            }
        }
        EXPECT_EQ(face.vertexCounts.size() + reveals.vertexCounts.size(), back.vertexCounts.size());
        EXPECT_NEAR(TotalArea(face), 11, 1e-6);
        ExpectCover(face, hole);
    }
}

TEST(IfcGeomOpenings, OpeningsThatDoNotReachTheFaceAreSkipped) {
    struct Case {
        const char* what;
        TempOpening opening;
        bool requireContact;
    };
    TempOpening noMesh = BoxOpening(1, 1, 2, 2, false);
    noMesh.openingMesh.reset();
    TempOpening twoPoints = BoxOpening(1, 1, 2, 2, false);
    *twoPoints.openingMesh = Polygon({{1, 0, 1}, {2, 0, 2}});
    TempOpening flat = BoxOpening(1, 1, 2, 1 + 1e-10, false); // no area in the unit square
    const Case cases[] = {
        {"in front of the wall", BoxOpening(1, 1, 2, 2, false, 1, 2), true},
        {"no mesh", noMesh, false},
        {"two points", twoPoints, false},
        {"no area", flat, false},
        {"beside the wall", BoxOpening(5, 1, 6, 2, false), false},
    };
    for (const Case& c : cases) {
        std::vector<TempOpening> openings = {c.opening};
        TempMesh wall = FrontFace();
        EXPECT_FALSE(GenerateOpenings(openings, {vxVector3d(0, 1, 0)}, wall, c.requireContact, true))
            << c.what;
        EXPECT_EQ(wall.vertices, FrontFace().vertices) << c.what;
        EXPECT_TRUE(openings[0].firstFacePoints.empty()) << c.what;
    }

    // Without the contact test, the opening in front is cut.
    std::vector<TempOpening> openings = {BoxOpening(1, 1, 2, 2, false, 1, 2)};
    TempMesh wall = FrontFace();
    EXPECT_TRUE(GenerateOpenings(openings, NormalsOf(openings), wall, false, false));

    // An opening extruded along the wall's own axis (a shaft through a slab, seen from its
    // caps) is cut by its solid where that crosses the face, not left out.
    TempOpening alongAxis = BoxOpening(1, 1, 2, 2);
    alongAxis.extrusionVector = vxVector3d(0, 0, 1);
    openings = {alongAxis};
    wall = FrontFace();
    EXPECT_TRUE(GenerateOpenings(openings, NormalsOf(openings), wall, true, false));
    ExpectCover(wall, [](const vxVector2d& p) { return InRect(p, 1, 1, 2, 2); });
}

TEST(IfcGeomOpenings, OverlappingOpeningsMergeIntoOneContour) {
    ScopedTestLogger log;
    // An L of two boxes, and a third one clamped at the wall's right end.
    std::vector<TempOpening> openings = {BoxOpening(1, 1, 2, 2), BoxOpening(1.5, 1.5, 2.5, 2.5),
                                         BoxOpening(3.5, 1, 4.5, 2)};
    const std::vector<vxVector3d> normals = NormalsOf(openings);
    TempMesh front = FrontFace();
    ASSERT_TRUE(GenerateOpenings(openings, normals, front, true, true));
    EXPECT_EQ(log.record().count("IFC: merging overlapping openings"), 1u);
    const auto hole = [](const vxVector2d& p) {
        return InRect(p, 1, 1, 2, 2) || InRect(p, 1.5, 1.5, 2.5, 2.5) || InRect(p, 3.5, 1, 4, 2);
    };
    EXPECT_NEAR(TotalArea(front), 12 - 1.75 - 0.5, 1e-6);
    ExpectCover(front, hole);

    // Both merged openings carry the merged contour; the third its own.
    EXPECT_EQ(openings[0].firstFacePoints.size(), 8u);
    EXPECT_EQ(openings[0].firstFacePoints, openings[1].firstFacePoints);
    EXPECT_EQ(openings[2].firstFacePoints.size(), 4u);

    // On the second face the merged contour gets one reveal per edge; the clamped
    // box none along the wall's end.
    TempMesh back = BackFace();
    ASSERT_TRUE(GenerateOpenings(openings, normals, back, true, true));
    EXPECT_EQ(RevealsOf(back).vertexCounts.size(), 8u + 3u);
}

TEST(IfcGeomOpenings, SplitUnionTakesTheTriangulatedWay) {
    ScopedTestLogger log;
    // Two triangles whose boxes overlap but whose shapes do not: the union has two parts.
    const auto triangle = [](std::vector<vxVector3d> corners) {
        return TempOpening(nullptr, vxVector3d(0, 0.2, 0), std::make_shared<TempMesh>(Polygon(corners)), nullptr);
    };
    std::vector<TempOpening> openings = {triangle({{0.4, 0, 0.3}, {2.0, 0, 0.3}, {0.4, 0, 1.5}}),
                                         triangle({{2.0, 0, 1.5}, {2.0, 0, 0.6}, {0.8, 0, 1.5}})};
    const std::vector<vxVector3d> normals(2, vxVector3d(0, 1, 0));
    TempMesh wall = FrontFace();
    ASSERT_TRUE(GenerateOpenings(openings, normals, wall, false, true));
    EXPECT_TRUE(log.record().contains("IFC: forced to use the triangulated fallback method to generate wall openings"));

    for (unsigned int n : wall.vertexCounts) EXPECT_EQ(n, 3u);
    for (const vxVector3d& v : wall.vertices) EXPECT_NEAR(v.y, 0, 1e-9);
    EXPECT_NEAR(TotalArea(wall), 12 - 0.96 - 0.54, 1e-6);
    const auto in = [](const vxVector2d& p, const TempOpening& o) {
        return Inside(o.openingMesh->vertices, p, kXZ);
    };
    ExpectCover(wall, [&](const vxVector2d& p) { return in(p, openings[0]) || in(p, openings[1]); });
    EXPECT_TRUE(openings[0].firstFacePoints.empty()); // no reveal bookkeeping on this way
}

TEST(IfcGeomOpenings, TriangulatedWayLeavesTheWallWhenNothingIsCut) {
    struct Case {
        const char* what;
        TempOpening opening;
        vxVector3d normal;
        const char* message;
    };
    const auto polygon = [](std::vector<vxVector3d> corners) {
        return TempOpening(nullptr, vxVector3d(), std::make_shared<TempMesh>(Polygon(corners)), nullptr);
    };
    const double huge = 1e300;
    const Case cases[] = {
        {"perpendicular opening", BoxOpening(1, 1, 2, 2), vxVector3d(1, 0, 0), nullptr},
        {"covers the wall", polygon({{-1, 0, -1}, {5, 0, -1}, {5, 0, 4}, {-1, 0, 4}}), vxVector3d(0, 1, 0),
         "IFC: Ifc: revert, could not generate openings for this wall"},
        {"out of clipper range", polygon({{1, 0, 1}, {huge, 0, 1}, {1, 0, 2}}), vxVector3d(0, 1, 0),
         "IFC: Ifc: error during polygon clipping, skipping openings for this face: (Clipper: Coordinate outside "
         "allowed range)"},
    };
    for (const Case& c : cases) {
        ScopedTestLogger log;
        TempMesh wall = FrontFace();
        EXPECT_FALSE(TryAddOpeningsTriangulated({c.opening}, {c.normal}, wall)) << c.what;
        EXPECT_EQ(wall.vertices, FrontFace().vertices) << c.what;
        EXPECT_EQ(wall.vertexCounts, FrontFace().vertexCounts) << c.what;
        EXPECT_TRUE(!c.message || log.record().contains(c.message)) << c.what;
    }

    // Fewer normals than openings: the ones without a normal are not cut.
    TempMesh wall = FrontFace();
    EXPECT_FALSE(TryAddOpeningsTriangulated({BoxOpening(1, 1, 2, 2)}, {}, wall));
}

TEST(IfcGeomOpenings, BrokenOpeningCoordinatesEndCleanly) {
    // Non-finite corners from a file: no undefined conversion, no crash; the
    // wall is either left alone or cut into finite polygons.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double bad : {inf, -inf, nan, 1e300}) {
        for (bool withProfile : {true, false}) {
            std::vector<TempOpening> openings = {BoxOpening(1, 1, 2, 2, withProfile), BoxOpening(1.5, 1.5, 3, 2.5)};
            openings[0].openingMesh->vertices[1].x = bad;
            if (withProfile) openings[0].sweptProfile->vertices[2].z = bad;
            const std::vector<vxVector3d> normals = NormalsOf(openings);
            TempMesh wall = FrontFace();
            GenerateOpenings(openings, normals, wall, true, true);
            TempMesh back = BackFace();
            GenerateOpenings(openings, normals, back, true, true);
            EXPECT_FALSE(wall.vertexCounts.empty());
        }
    }
}

// -- Faces with inner loops ---------------------------------------------------

TEST(IfcGeomFaces, InnerLoopsBecomeHoles) {
    const std::vector<vxVector3d> outer = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const std::vector<vxVector3d> inner = {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}};
    for (bool innerFirst : {false, true}) {
        TempMesh face;
        AddPolygon(face, innerFirst ? inner : outer);
        AddPolygon(face, innerFirst ? outer : inner);
        TempMesh result = Polygon({{0, 0, 5}}); // appended to, not replaced
        ProcessPolygonBoundaries(result, face);
        EXPECT_EQ(result.vertexCounts[0], 1u);
        result.vertices.erase(result.vertices.begin());
        result.vertexCounts.erase(result.vertexCounts.begin());

        for (const vxVector3d& v : result.vertices) EXPECT_EQ(v.z, 0.0);
        EXPECT_NEAR(TotalArea(result), 96, 1e-6);
        for (int i = 0; i < 25; ++i) {
            for (int j = 0; j < 25; ++j) {
                const vxVector2d p((i + 0.37) * 0.4, (j + 0.61) * 0.4);
                EXPECT_EQ(Coverage(result, p, kXY), InRect(p, 4, 4, 6, 6) ? 0 : 1) << p.x << " " << p.y;
            }
        }
    }
}

TEST(IfcGeomFaces, DegenerateLoops) {
    const std::vector<vxVector3d> outer = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    {
        // A collinear inner loop: warned about, the outer square alone remains.
        ScopedTestLogger log;
        TempMesh face = Polygon(outer);
        AddPolygon(face, {{2, 2, 0}, {3, 3, 0}, {4, 4, 0}});
        TempMesh result;
        ProcessPolygonBoundaries(result, face);
        EXPECT_EQ(result.vertices, outer);
        EXPECT_TRUE(log.record().contains("IFC: skipping degenerate polygon (ProcessPolygonBoundaries)"));
    }
    {
        TempMesh result;
        ProcessPolygonBoundaries(result, Polygon(outer)); // one loop: as it is
        EXPECT_EQ(result.vertices, outer);
        ProcessPolygonBoundaries(result, TempMesh());
        EXPECT_EQ(result.vertexCounts.size(), 1u);
    }
    {
        // No loop with a normal: nothing.
        TempMesh face = Polygon({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
        AddPolygon(face, {{0, 0, 0}, {1, 0, 0}});
        TempMesh result;
        ProcessPolygonBoundaries(result, face);
        EXPECT_TRUE(result.IsEmpty());
    }
    {
        // The outer loop named by index, even a smaller one: the larger loop,
        // now a hole, covers all of it.
        TempMesh face = Polygon(outer);
        AddPolygon(face, {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}});
        TempMesh result;
        ProcessPolygonBoundaries(result, face, 1);
        EXPECT_NEAR(TotalArea(result), 0, 1e-9);
        TempMesh chosen;
        ProcessPolygonBoundaries(chosen, face, 0);
        EXPECT_NEAR(TotalArea(chosen), 96, 1e-6);
        TempMesh none;
        ProcessPolygonBoundaries(none, face, 7);
        EXPECT_TRUE(none.IsEmpty());
    }
}

} // namespace

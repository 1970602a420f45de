// Sections of solids by planes and the region operations of the boolean
// differences.
#include "formats/ifc/IfcGeomTestUtil.h"
#include "formats/ifc/IfcSections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace Vorlix;
using namespace Vorlix::IFC;

double Area(const Rings& rings) {
    double area = 0;
    for (const Ring& r : rings) area += SignedArea(r);
    return std::abs(area);
}

TEST(IfcGeomSections, APrismWidensAlongTheSidesAFaceEndsOn) {
    // The prism over the unit square (z up) and faces in the plane z = 0.5: a face ending on
    // a side takes that side out by the margin, one crossing a side or lying outside against
    // it leaves the side where it is.
    Prism prism;
    prism.origin = vxVector3d(0, 0, 0), prism.e1 = vxVector3d(1, 0, 0), prism.e2 = vxVector3d(0, 1, 0);
    prism.axis = vxVector3d(0, 0, 1);
    const double m = 1e-3;
    const struct {
        const char* what;
        bool clockwise; // the outline as written
        std::vector<vxVector3d> face;
        double x0, y0, x1, y1; // the widened outline's box
    } cases[] = {
        {"ending on x = 1", false, {{0.5, 0.2, 0.5}, {1, 0.2, 0.5}, {1, 0.8, 0.5}}, 0, 0, 1 + m, 1},
        {"ending on x = 1, the outline clockwise", true, {{0.5, 0.2, 0.5}, {1, 0.2, 0.5}, {1, 0.8, 0.5}}, 0, 0, 1 + m,
         1},
        {"in the corner at x = 0, y = 0", false, {{0, 0, 0.5}, {0.5, 0, 0.5}, {0, 0.5, 0.5}}, -m, -m, 1, 1},
        {"crossing x = 1", false, {{0.5, 0.2, 0.5}, {1.5, 0.2, 0.5}, {1.5, 0.8, 0.5}, {0.5, 0.8, 0.5}}, 0, 0, 1, 1},
        {"outside against x = 1", false, {{1, 0.2, 0.5}, {1.5, 0.2, 0.5}, {1, 0.8, 0.5}}, 0, 0, 1, 1},
        {"touching x = 1 at a corner", false, {{0.5, 0.2, 0.5}, {1, 0.5, 0.5}, {0.5, 0.8, 0.5}}, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prism.rings = {c.clockwise ? Ring{{0, 0}, {0, 1}, {1, 1}, {1, 0}} : Ring{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
        const Prism widened = WidenedAlong(prism, c.face.data(), c.face.size(), m);
        ASSERT_EQ(1u, widened.rings.size());
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const vxVector2d& p : widened.rings[0]) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
        EXPECT_NEAR(c.x0, x0, 1e-12);
        EXPECT_NEAR(c.y0, y0, 1e-12);
        EXPECT_NEAR(c.x1, x1, 1e-12);
        EXPECT_NEAR(c.y1, y1, 1e-12);
        // The sides stay straight: the area is that of the box.
        EXPECT_NEAR((c.x1 - c.x0) * (c.y1 - c.y0), Area(widened.rings), 1e-12);
    }
}

TEST(IfcGeomSections, ASolidCutInThePlaneOfItsFaceHasTwoSections) {
    // The box 2 x 1 x 1 cut by the plane of its top face: below it the whole box, above it
    // nothing; through the middle both sides agree.
    const TempMesh box = IfcGeomTest::Box({0, 0, 0}, {2, 1, 1});
    const struct {
        double z;
        vxVector3d normal;
        double behind, front;
        bool touched;
    } cases[] = {
        {1, {0, 0, 1}, 2, 0, true},
        {1, {0, 0, -1}, 0, 2, true},
        {0, {0, 0, 1}, 0, 2, true},
        {0.5, {0, 0, 1}, 2, 2, false},
        {3, {0, 0, 1}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        const PlaneFrame plane = PlaneFrame::OfPlane(vxVector3d(0.3, 0.2, c.z), c.normal);
        for (const bool front : {false, true}) {
            Rings out;
            bool touched = !c.touched;
            ASSERT_TRUE(MeshSection(plane, box, 1e-9, front, out, &touched));
            EXPECT_EQ(c.touched, touched);
            EXPECT_NEAR(front ? c.front : c.behind, Area(out), 1e-12) << front;
        }
    }
}

TEST(IfcGeomSections, CornersThatAreNoNumberAreLeftOut) {
    // A square with a corner that is no number: the region is the square, not a region
    // reaching to where the clipper's coordinates end.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const vxVector2d bad : {vxVector2d(nan, 0.5), vxVector2d(inf, 0.5), vxVector2d(0.5, -inf)}) {
        const Ring square{{0, 0}, {1, 0}, bad, {1, 1}, {0, 1}};
        const Window window = Window::Around(Ring{{0, 0}, {1, 1}});
        const Regions regions = Difference(Rings{square}, Rings(), false, window);
        ASSERT_EQ(1u, regions.size());
        EXPECT_NEAR(1.0, Area(Rings{regions[0].outer}), 1e-12);
    }
}

TEST(IfcGeomSections, RegionsWithHolesThatDoNotTriangulateAreCounted) {
    const PlaneFrame plane = PlaneFrame::OfPlane(vxVector3d(0, 0, 0), vxVector3d(0, 0, 1));
    Region plain{Ring{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {}};
    Region holed = plain;
    holed.holes.push_back(Ring{{1, 1}, {1, 3}, {3, 3}, {3, 1}});
    Region broken = holed;
    broken.holes[0][1].x = std::numeric_limits<double>::quiet_NaN();
    TempMesh out;
    EXPECT_EQ(0u, AppendRegions(Regions{plain, holed}, plane, plane.n, out));
    EXPECT_NEAR(16 + 12, IfcGeomTest::TotalArea(out), 1e-12);
    out.Clear();
    EXPECT_EQ(1u, AppendRegions(Regions{plain, broken, holed}, plane, plane.n, out));
    EXPECT_NEAR(16 + 12, IfcGeomTest::TotalArea(out), 1e-12);
}

} // namespace

// Sections of solids by planes and the region operations of the boolean
// differences.
#include "formats/ifc/IfcGeomTestUtil.h"
#include "formats/ifc/IfcSections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace Vorlix;
using namespace Vorlix::IFC;

double Area(const Rings& rings) {
    double area = 0;
    for (const Ring& r : rings) area += SignedArea(r);
    return std::abs(area);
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

// Curves, profiles, swept solids and boolean differences of the IFC reader,
// called on entities of small hand-written models.
#include "IfcImportFixture.h"
#include "formats/ifc/IfcGeomTestUtil.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace Vorlix;
using namespace Vorlix::IFC;
using IfcTest::Model;

const double kPi = 3.14159265358979323846;

// The expected coordinates come after the vector under test but go first into EXPECT_NEAR, so
// failure messages name them the right way round. The default of 1e-9 suits values computed in
// doubles. Callers widen it where a number went through six-decimal STEP text or a numeric search.
void ExpectNear(const vxVector3d& v, double x, double y, double z, double eps = 1e-9) {
    EXPECT_NEAR(x, v.x, eps);
    EXPECT_NEAR(y, v.y, eps);
    EXPECT_NEAR(z, v.z, eps);
}

// Samples of a bounded curve over its whole range; empty when it does not convert.
std::vector<vxVector3d> Samples(const Model& m, uint64_t id) {
    // Convert hands over ownership, so the pointer goes straight into a unique_ptr. The cast below
    // turns a null curve and an unbounded one into the same empty result, and tests that expect
    // points therefore check the size before indexing. The model needs its project, since conv is
    // set only then.
    std::unique_ptr<Curve> curve(Curve::Convert(m.Get<IfcCurve>(id), *m.conv));
    const auto* bounded = dynamic_cast<const BoundedCurve*>(curve.get());
    if (!bounded) return {};
    TempMesh out;
    bounded->SampleDiscrete(out);
    return out.vertices;
}

// Mean of the corners, which lies inside any convex polygon. The polygon must not be empty,
// because the sum is divided by its size.
vxVector3d Centroid(const std::vector<vxVector3d>& polygon) {
    vxVector3d c;
    for (const vxVector3d& v : polygon) c += v;
    return c / static_cast<double>(polygon.size());
}

// The normal is computed for the last polygon of a mesh, so the corners are first put into a mesh
// of their own. ExpectFacingOut multiplies the result by a distance and so relies on it having
// unit length.
vxVector3d Normal(const std::vector<vxVector3d>& polygon) {
    TempMesh one;
    IfcGeomTest::AddPolygon(one, polygon);
    return one.ComputeLastPolygonNormal(true);
}

// Every polygon faces out of the solid: `offset` in front of its centroid is outside, as
// much behind it inside.
void ExpectFacingOut(const TempMesh& mesh, const std::function<bool(const vxVector3d&)>& inside, double offset) {
    // One probe on each side of a polygon's centroid is enough to catch a reversed winding. The
    // offset has two limits: it must exceed the gap between flat polygons and the round solid that
    // `inside` describes, and stay below the wall thickness, or the inner probe comes out on the
    // far side.
    for (size_t i = 0; i < mesh.vertexCounts.size(); ++i) {
        const std::vector<vxVector3d> polygon = IfcGeomTest::Corners(mesh, i);
        const vxVector3d c = Centroid(polygon), n = Normal(polygon) * offset;
        EXPECT_FALSE(inside(c + n)) << "polygon " << i;
        EXPECT_TRUE(inside(c - n)) << "polygon " << i;
    }
}

// A circle of radius 2 on the identity placement (#100), trimmed by parameters 0 and pi/2.
std::string TrimmedCircle(const char* sense) {
    // std::to_string keeps six decimals, so pi/2 is written as 1.570796, about 3.3e-7 short. Tests
    // that compare points near the end of the arc need a tolerance above that. `sense` is the bare
    // letter T or F; the dots of the STEP enumeration are added here.
    return "#100=IFCCIRCLE(#11,2.);\n#101=IFCTRIMMEDCURVE(#100,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(" +
           std::to_string(kPi / 2) + ")),." + sense + ".,.PARAMETER.);\n";
}

TEST(IfcImportCurves, PolylinesSampleTheirPointsButTheLast) {
    const Model m("#100=IFCCARTESIANPOINT((1.,0.,0.));\n#101=IFCCARTESIANPOINT((1.,1.,0.));\n"
                  "#102=IFCPOLYLINE((#12,#100,#101,#12));\n#103=IFCPOLYLINE((#12,#100));\n");
    // Curve #102 lists the origin, (1,0,0), (1,1,0) and the origin again. Leaving out the last
    // point gives three distinct corners, so a closed outline does not repeat its first one. By
    // the same rule the two-point polyline #103 gives a single sample.
    const std::vector<vxVector3d> closed = Samples(m, 102);
    ASSERT_EQ(3u, closed.size());
    ExpectNear(closed[0], 0, 0, 0);
    ExpectNear(closed[1], 1, 0, 0);
    ExpectNear(closed[2], 1, 1, 0);
    EXPECT_EQ(1u, Samples(m, 103).size());

    // The point search never reaches the end of its interval.
    std::unique_ptr<Curve> curve(Curve::Convert(m.Get<IfcCurve>(102), *m.conv));
    // A polyline's parameter counts its points, so (1, 0.5, 0), halfway between point 1 and point
    // 2, has the parameter 1.5. Starting from -1 makes the check fail if the search reports
    // success without writing a result.
    double u = -1;
    ASSERT_TRUE(curve->ReverseEval(vxVector3d(1, 0.5, 0), u));
    EXPECT_NEAR(1.5, u, 1e-3);
}

TEST(IfcImportCurves, TrimmedCircleSamplesElevenPointsCounterClockwise) {
    const Model m(TrimmedCircle("T"));
    const std::vector<vxVector3d> points = Samples(m, 101);
    ASSERT_EQ(11u, points.size());
    ExpectNear(points[0], 2, 0, 0);
    // Eleven samples divide the quarter turn into steps of (pi/2)/11 = pi/22 and leave out the end
    // point. The last one, index 10, is therefore at 10*pi/22, about 81.8 degrees, and not at 90.
    const double last = 10 * kPi / 22;
    ExpectNear(points[10], 2 * std::cos(last), 2 * std::sin(last), 0, 1e-6);
    for (const vxVector3d& p : points) {
        EXPECT_NEAR(2.0, p.Length(), 1e-9);
        EXPECT_GE(p.y, 0.0);
    }
}

TEST(IfcImportCurves, DisagreeingSenseRunsTheOtherWayRound) {
    const Model m(TrimmedCircle("F"));
    const std::vector<vxVector3d> points = Samples(m, 101);
    ASSERT_GE(points.size(), 2u);
    // Both senses start at the first trim, (2, 0, 0), so the first sample cannot tell them apart.
    // The second one can: its y is negative when the arc leaves clockwise.
    ExpectNear(points[0], 2, 0, 0, 1e-9);
    EXPECT_LT(points[1].y, 0.0);
}

TEST(IfcImportCurves, ArcsRunCounterClockwiseInEveryPlacementAndUnit) {
    // A quarter of a circle of radius 2, trimmed by parameters or by its end points.
    const struct {
        const char* what;
        const char* placement;
        // When set, the test changes angle_scale after the model is built, because the fixture's
        // project declares radians.
        bool degrees;
        // Both trim lists as STEP text, spliced in between the basis circle and the sense flag.
        const char* trims;
    } cases[] = {
        {"3D placement, radians", "#11", false, "(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.5707963267948966))"},
        {"2D placement, radians", "#15", false, "(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.5707963267948966))"},
        {"3D placement, degrees", "#11", true, "(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.))"},
        {"2D placement, degrees", "#15", true, "(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(90.))"},
        {"2D placement, degrees, trimmed by points", "#15", true, "(#102),(#103)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Model m(std::string("#100=IFCCIRCLE(") + c.placement + ",2.);\n#101=IFCTRIMMEDCURVE(#100," + c.trims +
                ",.T.,.PARAMETER.);\n#102=IFCCARTESIANPOINT((2.,0.));\n#103=IFCCARTESIANPOINT((0.,2.));\n");
        // The scale turns file angles into radians, so 90 becomes pi/2. It has to be set before
        // Samples, which converts the curve with this conversion data.
        if (c.degrees) m.conv->angle_scale = kPi / 180;
        const std::vector<vxVector3d> points = Samples(m, 101);
        ASSERT_EQ(11u, points.size());
        // The wide tolerance lets the start shift slightly along the circle, not off it: the loop
        // below still holds each point to the radius within 1e-9. The -1e-3 bounds there allow the
        // same shift at both ends of the quarter.
        ExpectNear(points[0], 2, 0, 0, 1e-3);
        for (const vxVector3d& p : points) {
            EXPECT_NEAR(2.0, p.Length(), 1e-9);
            EXPECT_GE(p.y, -1e-3);
            EXPECT_GE(p.x, -1e-3);
        }
        // Lying in the first quadrant does not fix the order of the points. With eleven samples
        // the last is near 82 degrees (y about 1.98) and the second near 8 degrees (y about 0.28);
        // a clockwise run would swap them.
        EXPECT_GT(points[10].y, points[1].y);
    }

    // A whole circle trimmed at 0 and 360 degrees samples all of it.
    Model whole("#100=IFCCIRCLE(#11,2.);\n#101=IFCTRIMMEDCURVE(#100,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(360.)),"
                ".T.,.PARAMETER.);\n");
    whole.conv->angle_scale = kPi / 180;
    // 0 and 360 degrees name the same point of the circle, so a trim reduced to one turn would
    // collapse to an empty interval. The count shows that the full range is kept.
    EXPECT_EQ(40u, Samples(whole, 101).size());
}

TEST(IfcImportCurves, CompositeCurveReversesSegmentsOfOppositeSense) {
    const Model m("#100=IFCCARTESIANPOINT((1.,0.,0.));\n#101=IFCCARTESIANPOINT((2.,0.,0.));\n"
                  "#102=IFCCARTESIANPOINT((2.,1.,0.));\n#103=IFCCARTESIANPOINT((2.,2.,0.));\n"
                  "#104=IFCPOLYLINE((#12,#100,#101));\n#105=IFCPOLYLINE((#101,#102,#103));\n"
                  "#106=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#104);\n"
                  "#107=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.F.,#105);\n"
                  "#108=IFCCOMPOSITECURVE((#106,#107),.F.);\n");
    // Each polyline drops its own last point before the segments are joined. The first gives (0,0)
    // and (1,0). The second gives (2,0) and (2,1), which its .F. sense turns into (2,1) and (2,0),
    // so the composite has four points and (2,2) is missing.
    const std::vector<vxVector3d> points = Samples(m, 108);
    ASSERT_EQ(4u, points.size());
    ExpectNear(points[0], 0, 0, 0);
    ExpectNear(points[1], 1, 0, 0);
    ExpectNear(points[2], 2, 1, 0);
    ExpectNear(points[3], 2, 0, 0);
}

TEST(IfcImportCurves, BrokenCurvesAreDroppedWithTheirReason) {
    // Each set of records defines the curve under test as #103, which is the id the loop converts.
    // Two of the cases refer to themselves and would recurse without end if the nesting depth were
    // not limited; they expect the message of that limit.
    const struct {
        const char* what;
        std::string records;
        const char* message;
    } cases[] = {
        {"composite of unbounded segments",
         "#100=IFCLINE(#12,#101);\n#101=IFCVECTOR(#14,1.);\n#102=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#100);\n"
         "#103=IFCCOMPOSITECURVE((#102),.F.);\n",
         "empty composite curve (error occurred while processing curve)"},
        {"empty second trim",
         "#100=IFCCIRCLE(#11,2.);\n#103=IFCTRIMMEDCURVE(#100,(IFCPARAMETERVALUE(0.)),(),.T.,.PARAMETER.);\n",
         "IfcTrimmedCurve: failed to read second trim parameter, ignoring curve (error occurred while processing "
         "curve)"},
        {"trimmed curve that trims itself",
         "#103=IFCTRIMMEDCURVE(#103,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.)),.T.,.PARAMETER.);\n",
         "nested too deeply"},
        {"composite curve that holds itself",
         "#102=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#103);\n#103=IFCCOMPOSITECURVE((#102),.F.);\n",
         "nested too deeply"},
        {"unbounded curve as profile", "#103=IFCCIRCLE(#11,2.);\n", "cannot use unbounded curve as profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The logger has to exist before the model is built and the curve converted, so that a
        // message from either step is recorded.
        VorlixTest::ScopedTestLogger log;
        const Model m(c.records);
        TempMesh mesh;
        EXPECT_FALSE(ProcessCurve(m.Get<IfcCurve>(103), mesh, *m.conv));
        // A rejected curve must leave nothing behind in the mesh, since a caller could otherwise
        // go on with half an outline.
        EXPECT_TRUE(mesh.vertexCounts.empty());
        EXPECT_TRUE(log.record().contains(c.message));
    }
}

TEST(IfcImportCurves, SharedPartsOnManyLevelsCannotMultiplyWithoutEnd) {
    // Each level uses the level below sixteen times: 16^8 polyline copies if nothing stopped it.
    std::string records = "#99=IFCCARTESIANPOINT((1.,0.,0.));\n#100=IFCPOLYLINE((#12,#99));\n";
    // `below` is the curve that the next level repeats, starting with the polyline #100. Level 0
    // creates segment #200 around it and composite #201 listing #200 sixteen times; level 1 wraps
    // #201 in #202 and #203. After eight levels `below` is #215, the curve to convert.
    uint64_t below = 100;
    uint64_t id = 200;
    for (int level = 0; level < 8; ++level) {
        const uint64_t segment = id++, composite = id++;
        records += "#" + std::to_string(segment) + "=IFCCOMPOSITECURVESEGMENT(.CONTINUOUS.,.T.,#" +
                   std::to_string(below) + ");\n#" + std::to_string(composite) + "=IFCCOMPOSITECURVE((";
        // The first reference has no comma in front: "#200", then ",#200" fifteen times.
        for (int k = 0; k < 16; ++k) records += (k ? ",#" : "#") + std::to_string(segment);
        records += "),.F.);\n";
        below = composite;
    }
    VorlixTest::ScopedTestLogger log;
    const Model m(records);
    TempMesh mesh;
    // 16^8 is about 4.3 billion copies although the file holds only a few dozen records. Eight
    // levels pass the depth check, and the expected message is the one about the number of parts,
    // so the two limits work separately.
    EXPECT_FALSE(ProcessCurve(m.Get<IfcCurve>(below), mesh, *m.conv));
    EXPECT_TRUE(log.record().contains("curve has too many parts, ignoring curve"));
}

TEST(IfcImportCurves, TrimsOutsideAPolylineStayOnIt) {
    // Reversed and huge intervals: a bounded number of samples, all on the polyline.
    const Model m("#100=IFCCARTESIANPOINT((4.,0.,0.));\n#101=IFCPOLYLINE((#12,#100));\n"
                  "#102=IFCTRIMMEDCURVE(#101,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(1.E12)),.T.,.PARAMETER.);\n"
                  "#103=IFCTRIMMEDCURVE(#101,(IFCPARAMETERVALUE(1.)),(IFCPARAMETERVALUE(0.)),.T.,.PARAMETER.);\n"
                  "#104=IFCTRIMMEDCURVE(#101,(IFCPARAMETERVALUE(-1.E300)),(IFCPARAMETERVALUE(1.E300)),.F.,"
                  ".PARAMETER.);\n");
    // The polyline has two points and hence parameters from 0 to 1. The three trims run far past
    // its end, backwards from 1 to 0, and across an enormous range with a disagreeing sense. A
    // sample count proportional to the interval would exhaust memory here.
    for (uint64_t id : {102u, 103u, 104u}) {
        SCOPED_TRACE(id);
        const std::vector<vxVector3d> points = Samples(m, id);
        // The exact number of samples is left open. What counts is that it stays within the
        // polyline's two points and that clamped parameters give points between x = 0 and x = 4.
        // Both ends have y = 0, so y can be compared exactly.
        EXPECT_LE(points.size(), 2u);
        for (const vxVector3d& p : points) {
            EXPECT_GE(p.x, 0.0);
            EXPECT_LE(p.x, 4.0);
            EXPECT_EQ(0.0, p.y);
        }
    }
}

TEST(IfcImportProfiles, ParameterizedOutlinesCentredOnTheirPlacement) {
    const Model m("#100=IFCCARTESIANPOINT((5.,0.));\n#101=IFCAXIS2PLACEMENT2D(#100,$);\n"
                  "#102=IFCRECTANGLEPROFILEDEF(.AREA.,$,#101,2.,1.);\n"
                  "#103=IFCISHAPEPROFILEDEF(.AREA.,$,#15,10.,20.,1.,2.,$);\n"
                  "#104=IFCCIRCLEPROFILEDEF(.AREA.,$,#15,1.);\n"
                  "#105=IFCLSHAPEPROFILEDEF(.AREA.,$,#15,1.,1.,0.1,$,$,$,$,$);\n"
                  "#106=IFCDIRECTION((0.,1.));\n#107=IFCAXIS2PLACEMENT2D(#100,#106);\n"
                  "#108=IFCRECTANGLEPROFILEDEF(.AREA.,$,#107,2.,1.);\n"
                  "#109=IFCISHAPEPROFILEDEF(.AREA.,$,#107,10.,20.,1.,2.,$);\n");
    // The placement's y axis is its x axis turned counter-clockwise: nothing is mirrored.
    const struct {
        const char* what;
        uint64_t id;
        // Expected corners in the order the reader emits them. For the turned profiles the local x
        // axis points along +y and the local y axis along -x, about (5, 0). The rectangle's local
        // corner (1, 0.5) thus lands at (5 - 0.5, 0 + 1) = (4.5, 1), and the I-shape's (-5, -10)
        // at (15, -5).
        std::vector<vxVector3d> corners;
    } cases[] = {
        {"rectangle moved along x", 102, {{6, 0.5, 0}, {4, 0.5, 0}, {4, -0.5, 0}, {6, -0.5, 0}}},
        {"rectangle turned a quarter", 108, {{4.5, 1, 0}, {4.5, -1, 0}, {5.5, -1, 0}, {5.5, 1, 0}}},
        {"I-shape about the centre of its box",
         103,
         {{-5, -10, 0}, {-5, -8, 0}, {-0.5, -8, 0}, {-0.5, 8, 0}, {-5, 8, 0}, {-5, 10, 0},
          {5, 10, 0}, {5, 8, 0}, {0.5, 8, 0}, {0.5, -8, 0}, {5, -8, 0}, {5, -10, 0}}},
        {"I-shape turned a quarter: the web along x",
         109,
         {{15, -5, 0}, {13, -5, 0}, {13, -0.5, 0}, {-3, -0.5, 0}, {-3, -5, 0}, {-5, -5, 0},
          {-5, 5, 0}, {-3, 5, 0}, {-3, 0.5, 0}, {13, 0.5, 0}, {13, 5, 0}, {15, 5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempMesh mesh;
        ASSERT_TRUE(ProcessProfile(m.Get<IfcProfileDef>(c.id), mesh, *m.conv));
        // Checked with ASSERT because the loop below indexes the mesh by the number of expected
        // corners.
        ASSERT_EQ(c.corners.size(), mesh.vertices.size());
        for (size_t i = 0; i < c.corners.size(); ++i) {
            ExpectNear(mesh.vertices[i], c.corners[i].x, c.corners[i].y, c.corners[i].z);
        }
    }

    TempMesh circle;
    ASSERT_TRUE(ProcessProfile(m.Get<IfcProfileDef>(104), circle, *m.conv));
    // Circles become 32-gons that start on the local x axis and run counter-clockwise, so corner 8
    // is a quarter of the way round, at (0, 1).
    ASSERT_EQ(std::vector<unsigned int>{32}, circle.vertexCounts);
    ExpectNear(circle.vertices[0], 1, 0, 0);
    ExpectNear(circle.vertices[8], 0, 1, 0, 1e-6);

    VorlixTest::ScopedTestLogger log;
    TempMesh lshape;
    // An L-shape is a parameterized profile without a conversion. It has to be refused with a
    // message that names its type, not turned into some other outline.
    EXPECT_FALSE(ProcessProfile(m.Get<IfcProfileDef>(105), lshape, *m.conv));
    EXPECT_TRUE(log.record().contains("skipping unknown IfcParameterizedProfileDef entity, type is IfcLShapeProfileDef"));
}

// Hollow sections as exporters write them: a 2 by 1 tube with walls of 0.1 (#102), a pipe
// of radius 1 with walls of 0.2 (#103), and a window frame of 4 by 3 with two panes (#110).
const char* const kHollow =
    "#102=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,'RHS',#15,2.,1.,0.1,$,$);\n"
    "#103=IFCCIRCLEHOLLOWPROFILEDEF(.AREA.,'CHS',#15,1.,0.2);\n"
    "#104=IFCCARTESIANPOINT((4.,0.));\n#105=IFCCARTESIANPOINT((4.,3.));\n#106=IFCCARTESIANPOINT((0.,3.));\n"
    "#107=IFCPOLYLINE((#16,#104,#105,#106,#16));\n"
    "#108=IFCPOLYLINE((#120,#121,#122,#123,#120));\n#109=IFCPOLYLINE((#124,#125,#126,#127,#124));\n"
    "#110=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,'Frame',#107,(#108,#109));\n"
    "#120=IFCCARTESIANPOINT((0.5,0.5));\n#121=IFCCARTESIANPOINT((0.5,2.5));\n"
    "#122=IFCCARTESIANPOINT((1.75,2.5));\n#123=IFCCARTESIANPOINT((1.75,0.5));\n"
    "#124=IFCCARTESIANPOINT((2.25,0.5));\n#125=IFCCARTESIANPOINT((2.25,2.5));\n"
    "#126=IFCCARTESIANPOINT((3.5,2.5));\n#127=IFCCARTESIANPOINT((3.5,0.5));\n"
    "#130=IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,'Solid',#15,2.,1.,0.5,$,$);\n";

TEST(IfcImportProfiles, HollowProfilesKeepTheirVoids) {
    const Model m(kHollow);
    const struct {
        uint64_t id;
        // Corner counts of the expected polygons, the outline first and then one entry per void.
        // Profile #130 has walls of 0.5 in a section 1 high, so the inner rectangle has no height
        // left (1 - 2 * 0.5 = 0) and the profile counts as solid.
        std::vector<unsigned int> counts;
    } cases[] = {{102, {4, 4}}, {103, {32, 32}}, {110, {4, 4, 4}}, {130, {4}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        TempMesh mesh;
        ASSERT_TRUE(ProcessProfile(m.Get<IfcProfileDef>(c.id), mesh, *m.conv));
        EXPECT_EQ(c.counts, mesh.vertexCounts);
        // The voids wind against the outline.
        std::vector<vxVector3d> normals;
        // The lengths of the normals do not matter, only the sign of their products with the
        // outline's normal. For the solid profile there is a single normal and the loop does
        // nothing.
        mesh.ComputePolygonNormals(normals, false);
        for (size_t i = 1; i < normals.size(); ++i) EXPECT_LT(normals[i] * normals[0], 0.0) << i;
    }
    TempMesh pipe;
    ProcessProfile(m.Get<IfcProfileDef>(103), pipe, *m.conv);
    // The first 32 vertices are the outline and the next 32 the void, whose radius is the outer
    // radius less the wall: 1 - 0.2 = 0.8.
    for (size_t i = 32; i < 64; ++i) EXPECT_NEAR(0.8, pipe.vertices[i].Length(), 1e-9);
}

TEST(IfcImportSweptSolids, HollowProfilesSweepIntoTubesAndFrames) {
    // For a 32-gon of radius 1 the perimeter is 32 * 2 * sin(pi/32), about 6.273, and the area
    // 32/2 * sin(2*pi/32), about 3.121. The values 2*pi and pi of a true circle would miss the
    // 1e-6 tolerance below.
    const double chord = 64 * std::sin(kPi / 32), disc = 16 * std::sin(kPi / 16); // 32-gon perimeter, area
    const struct {
        const char* what;
        uint64_t profile;
        const char* depth;
        // Outer walls, inner walls and two caps. For the rectangle tube: perimeter 6 times depth 3
        // is 18, the inner 1.8 by 0.8 perimeter 5.2 times 3 is 15.6, and each cap is 2 - 1.44. For
        // the frame: 14 * 0.1, two panes of 6.5 * 0.1 each, and caps of 12 less two panes of 1.25
        // * 2.
        double area;
        std::function<bool(const vxVector3d&)> inside;
    } cases[] = {
        {"rectangle tube", 102, "3.", 18 + 15.6 + 2 * (2 - 1.8 * 0.8),
         [](const vxVector3d& p) {
             return p.z > 0 && p.z < 3 && std::abs(p.x) < 1 && std::abs(p.y) < 0.5 &&
                    !(std::abs(p.x) < 0.9 && std::abs(p.y) < 0.4);
         }},
        {"pipe", 103, "2.", 2 * chord * (1 + 0.8) + 2 * disc * (1 - 0.64),
         [](const vxVector3d& p) {
             const double r = std::hypot(p.x, p.y);
             return p.z > 0 && p.z < 2 && r > 0.8 && r < 1;
         }},
        {"window frame", 110, "0.1", 1.4 + 1.3 + 2 * (12 - 2 * 2.5),
         [](const vxVector3d& p) {
             const bool pane = p.y > 0.5 && p.y < 2.5 && ((p.x > 0.5 && p.x < 1.75) || (p.x > 2.25 && p.x < 3.5));
             return p.z > 0 && p.z < 0.1 && p.x > 0 && p.x < 4 && p.y > 0 && p.y < 3 && !pane;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Model m(std::string(kHollow) + "#140=IFCEXTRUDEDAREASOLID(#" + std::to_string(c.profile) +
                      ",#11,#13," + c.depth + ");\n");
        TempMesh result;
        EXPECT_TRUE(ProcessExtrudedAreaSolid(m.Get<IfcExtrudedAreaSolid>(140), result, *m.conv, false));
        EXPECT_NEAR(c.area, IfcGeomTest::TotalArea(result), 1e-6); // holes cut in clipper integers
        // The pipe's predicate uses true circles, while its flat sides lie up to 1 - cos(pi/32),
        // about 0.005, inside them. An offset of 0.01 gets past that gap and is still well within
        // the thinnest dimension, 0.1.
        ExpectFacingOut(result, c.inside, 0.01);
    }

    // A pipe elbow: the hollow circle turned a quarter about an axis 3 along x.
    const Model m(std::string(kHollow) + "#141=IFCCARTESIANPOINT((-3.,0.,0.));\n#142=IFCDIRECTION((0.,1.,0.));\n"
                                         "#143=IFCAXIS1PLACEMENT(#141,#142);\n"
                                         "#144=IFCREVOLVEDAREASOLID(#103,#11,#143,1.5707963267948966);\n");
    TempMesh elbow;
    EXPECT_TRUE(ProcessRevolvedAreaSolid(m.Get<IfcRevolvedAreaSolid>(144), elbow, *m.conv));
    ExpectFacingOut(
        elbow,
        [](const vxVector3d& p) {
            // Distance from the elbow's core circle: hypot(x + 3, z) is the distance from the axis
            // through x = -3, less the core radius 3, combined with the height y. A quarter turn
            // about +y takes the profile from (0, 0, 0) to (-3, 0, -3), hence x > -3 and z < 0.
            const double tube = std::hypot(std::hypot(p.x + 3, p.z) - 3, p.y);
            return tube > 0.8 && tube < 1 && p.x > -3 && p.z < 0;
        },
        0.02);
}

// A 2 by 1 rectangle on the identity placement extruded along z by `depth`.
std::string Extrusion(const char* profileType, const char* depth) {
    // `profileType` is AREA or CURVE without the dots, and `depth` is a STEP real, which needs its
    // decimal point.
    return std::string("#100=IFCRECTANGLEPROFILEDEF(.") + profileType + ".,$,#15,2.,1.);\n" +
           "#101=IFCEXTRUDEDAREASOLID(#100,#11,#13," + depth + ");\n";
}

TEST(IfcImportSweptSolids, RectangleExtrusionHasFourSidesAndTwoCaps) {
    const struct {
        const char* what;
        const char* type;
        const char* depth;
        // Polygons do not share vertices, so four sides and two caps have 6 * 4 = 24. A curve
        // profile encloses no area and gets no caps, which leaves 16. With no depth the sides
        // vanish too: an area profile remains as one flat polygon, a curve profile as nothing.
        size_t vertices;
        size_t polygons;
    } cases[] = {
        {"area", "AREA", "3.", 24, 6},
        {"curve profile: sides only", "CURVE", "3.", 16, 4},
        {"flat area: the profile", "AREA", "0.", 4, 1},
        {"flat curve: nothing", "CURVE", "0.", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Model m(Extrusion(c.type, c.depth));
        TempMesh result;
        ProcessExtrudedAreaSolid(m.Get<IfcExtrudedAreaSolid>(101), result, *m.conv, false);
        EXPECT_EQ(c.vertices, result.vertices.size());
        EXPECT_EQ(std::vector<unsigned int>(c.polygons, 4u), result.vertexCounts);
        if (c.polygons == 6) {
            // The sides take vertices 0 to 15 and the caps the last eight. The far cap comes last,
            // so vertices 20 to 23 lie at the full depth.
            for (size_t i = 20; i < 24; ++i) EXPECT_DOUBLE_EQ(3.0, result.vertices[i].z);
        }
    }
}

TEST(IfcImportSweptSolids, CollectedOpeningKeepsItsMeshAndPlacedProfile) {
    const Model m(Extrusion("AREA", "3."));
    std::vector<TempOpening> openings;
    // While this pointer is set, the swept solid goes into the list and not into `result`. It is
    // reset right after the call because the list is declared after the model and is destroyed
    // first, which would leave the conversion data pointing at a dead vector.
    m.conv->collect_openings = &openings;
    TempMesh result;
    ProcessSweptAreaSolid(m.Get<IfcSweptAreaSolid>(101), result, *m.conv);
    m.conv->collect_openings = nullptr;
    EXPECT_TRUE(result.IsEmpty());
    ASSERT_EQ(1u, openings.size());
    EXPECT_EQ(24u, openings[0].openingMesh->vertices.size());
    ASSERT_TRUE(openings[0].sweptProfile);
    EXPECT_EQ(4u, openings[0].sweptProfile->vertices.size());
    // The extrusion vector is the direction scaled by the depth: (0, 0, 1) times 3.
    ExpectNear(openings[0].extrusionVector, 0, 0, 3);
}

// A circle profile of radius 1 centred at (3, 0) revolved about the y axis by `angle`.
std::string Revolution(double angle) {
    // The profile covers x from 2 to 4 and the axis passes through the origin, so the swept
    // surface keeps a distance of 2 to 4 from the y axis. The angle is written with six decimals.
    return "#100=IFCCARTESIANPOINT((3.,0.));\n#101=IFCAXIS2PLACEMENT2D(#100,$);\n"
           "#102=IFCCIRCLEPROFILEDEF(.AREA.,$,#101,1.);\n#103=IFCDIRECTION((0.,1.,0.));\n"
           "#104=IFCAXIS1PLACEMENT(#12,#103);\n#105=IFCREVOLVEDAREASOLID(#102,#11,#104," +
           std::to_string(angle) + ");\n";
}

TEST(IfcImportSweptSolids, RevolutionSegmentsFollowTheAngle) {
    const struct {
        const char* what;
        double angle;
        // The counts fit 16 steps per quarter turn, rounded down: 6.2 rad is 6.2 / (pi/2) * 16 =
        // 63.15 and gives 63, while 0.05 rad would give none and is raised to two. Huge angles are
        // cut to one turn in either direction, which also bounds the size of the mesh.
        size_t segments;
        bool caps;
    } cases[] = {
        {"quarter turn: just under 16", kPi / 2, 15, true},
        {"full turn: no caps", 2 * kPi, 63, false},
        {"6.2 rad: caps", 6.2, 63, true},
        {"small angle: at least two", 0.05, 2, true},
        {"many turns: one full turn", 1e12, 63, false},
        {"many turns backwards", -1e12, 63, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Model m(Revolution(c.angle));
        TempMesh result;
        ProcessRevolvedAreaSolid(m.Get<IfcRevolvedAreaSolid>(105), result, *m.conv);
        // One quad per step and side of the 32-gon. The quarter turn has 15 * 32 = 480 quads plus
        // two caps, 482 polygons, and 480 * 4 + 64 = 1984 vertices. After a full turn the sweep
        // closes on itself, so caps would lie inside the solid.
        const size_t quads = c.segments * 32;
        ASSERT_EQ(quads + (c.caps ? 2 : 0), result.vertexCounts.size());
        EXPECT_EQ(quads * 4 + (c.caps ? 64 : 0), result.vertices.size());
        // Every point keeps its distance from the axis (the y axis): between 2 and 4.
        for (const vxVector3d& v : result.vertices) {
            const double r = std::sqrt(v.x * v.x + v.z * v.z);
            EXPECT_GT(r, 2.0 - 1e-9);
            EXPECT_LT(r, 4.0 + 1e-9);
        }
    }
}

TEST(IfcImportSweptSolids, RevolutionTurnsByTheRightHandAboutItsAxis) {
    // A 1 by 1 square centred at (3, 2) turned a quarter about the line x = 1, z = 0 along +y:
    // +x goes to -z, and every point keeps its y and its distance from the axis.
    const std::string records = "#100=IFCCARTESIANPOINT((3.,2.));\n#101=IFCAXIS2PLACEMENT2D(#100,$);\n"
                                "#102=IFCRECTANGLEPROFILEDEF(.AREA.,$,#101,1.,1.);\n#103=IFCDIRECTION((0.,1.,0.));\n"
                                "#104=IFCCARTESIANPOINT((1.,0.,0.));\n#105=IFCAXIS1PLACEMENT(#104,#103);\n";
    for (bool degrees : {false, true}) {
        SCOPED_TRACE(degrees ? "degrees" : "radians");
        Model m(records + "#106=IFCREVOLVEDAREASOLID(#102,#11,#105," + (degrees ? "90." : "1.5707963267948966") +
                ");\n");
        if (degrees) m.conv->angle_scale = kPi / 180;
        TempMesh result;
        ProcessRevolvedAreaSolid(m.Get<IfcRevolvedAreaSolid>(106), result, *m.conv);
        ASSERT_EQ(15u * 4 + 2, result.vertexCounts.size());
        for (const vxVector3d& v : result.vertices) {
            EXPECT_GE(v.y, 1.5 - 1e-9);
            EXPECT_LE(v.y, 2.5 + 1e-9);
            // This settles the direction of the turn: by the right hand about +y the square moves
            // from +x to -z. Turning the other way would keep the same y range and the same radii
            // but make z positive.
            EXPECT_LE(v.z, 1e-9);
            const double r = std::hypot(v.x - 1, v.z);
            EXPECT_GE(r, 1.5 - 1e-9);
            EXPECT_LE(r, 2.5 + 1e-9);
        }
        // The end cap is the square turned a quarter: at x = 1, between z = -2.5 and -1.5.
        const std::vector<vxVector3d> end(result.vertices.end() - 8, result.vertices.end() - 4);
        // The last eight vertices are the two caps, first the end cap and then the start cap, and
        // so the range stops four before the end. The square's centre is 2 away from the axis line
        // x = 1, which puts the turned one at z = -2, half a unit either way.
        for (const vxVector3d& v : end) {
            EXPECT_NEAR(1.0, v.x, 1e-9);
            EXPECT_LE(v.z, -1.5 + 1e-9);
            EXPECT_GE(v.z, -2.5 - 1e-9);
        }
    }
}

TEST(IfcImportSweptSolids, RevolutionCapsCloseTheEndsOfTheSweep) {
    // The unit circle about (3, 0, 0) turned a quarter about +y ends about (0, 0, -3).
    const Model m(Revolution(kPi / 2));
    TempMesh result;
    ProcessRevolvedAreaSolid(m.Get<IfcRevolvedAreaSolid>(105), result, *m.conv);
    ASSERT_EQ(15u * 32 + 2, result.vertexCounts.size());
    // The 480 side quads come first, then the end cap as polygon 480 and the start cap as 481.
    const std::vector<vxVector3d> end = IfcGeomTest::Corners(result, 15 * 32);
    const std::vector<vxVector3d> start = IfcGeomTest::Corners(result, 15 * 32 + 1);
    ASSERT_EQ(32u, end.size());
    ASSERT_EQ(32u, start.size());
    for (size_t i = 0; i < 32; ++i) {
        // The angle is written with six decimals.
        EXPECT_NEAR(1.0, (end[i] - vxVector3d(0, 0, -3)).Length(), 1e-5);
        // The written angle is about 3.3e-7 rad short of a quarter turn. At most 4 from the axis
        // that moves a point by some 1.3e-6, which 1e-5 covers. The start cap is not turned at all
        // and can be held to 1e-9.
        EXPECT_NEAR(0.0, end[i].x, 1e-5);
        EXPECT_NEAR(1.0, (start[i] - vxVector3d(3, 0, 0)).Length(), 1e-9);
        EXPECT_NEAR(0.0, start[i].z, 1e-9);
    }
    // Inside: near the core circle of radius 3 about y, within the quarter swept (the
    // offset is larger than the polygons' distance from the round solid).
    ExpectFacingOut(
        result,
        [](const vxVector3d& p) {
            // With 15 steps of 6 degrees the sides fall short of the true sweep by up to 4 * (1 -
            // cos(3 degrees)), about 0.0055, and the 32-gon adds about 0.005. Together that is
            // just over 0.01, so the probes here need an offset of 0.02.
            const double r = std::hypot(p.x, p.z);
            return std::hypot(r - 3, p.y) < 1 && p.x > 0 && p.z < 0;
        },
        0.02);
}

TEST(IfcImportSweptSolids, SweptDiskAlongALineGivesSixteenOutwardQuads) {
    const Model m("#100=IFCVECTOR(#13,1.);\n#101=IFCLINE(#12,#100);\n#102=IFCSWEPTDISKSOLID(#101,1.,$,0.,10.);\n"
                  "#103=IFCDIRECTION((1.,1.,0.));\n#104=IFCVECTOR(#103,1.);\n#105=IFCLINE(#12,#104);\n"
                  "#106=IFCSWEPTDISKSOLID(#105,0.5,$,0.,4.);\n");
    TempMesh tube;
    ProcessSweptDiskSolid(m.Get<IfcSweptDiskSolid>(102), tube, *m.conv);
    // A line has no inner sample points, so the tube is a single section of sixteen quads, and its
    // ends stay open.
    ASSERT_EQ(std::vector<unsigned int>(16, 4), tube.vertexCounts);
    ExpectNear(tube.vertices[0], std::sqrt(0.5), std::sqrt(0.5), 0, 1e-9);
    for (size_t q = 0; q < 16; ++q) {
        const vxVector3d* v = &tube.vertices[4 * q];
        const vxVector3d centre = 0.25 * (v[0] + v[1] + v[2] + v[3]);
        // The normal comes from the two edges at the quad's first corner. Its product with the
        // centre's offset from the z axis is positive when the quad faces away from the axis. The
        // z of the centre is dropped because only the radial direction matters.
        const vxVector3d normal = (v[1] - v[0]) ^ (v[3] - v[0]);
        EXPECT_GT(normal * vxVector3d(centre.x, centre.y, 0), 0.0) << q;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(1.0, std::hypot(v[k].x, v[k].y), 1e-9);
    }

    // A direction with zero components is never divided by them.
    TempMesh diagonal;
    ProcessSweptDiskSolid(m.Get<IfcSweptDiskSolid>(106), diagonal, *m.conv);
    ASSERT_EQ(64u, diagonal.vertices.size());
    // One sum tests three components: a NaN or an infinity in any of them makes the sum
    // non-finite.
    for (const vxVector3d& v : diagonal.vertices) EXPECT_TRUE(std::isfinite(v.x + v.y + v.z));
}

TEST(IfcImportSweptSolids, SweptDiskAlongAPolylineSamplesBeforeTheEnd) {
    const Model m("#100=IFCCARTESIANPOINT((0.,0.,5.));\n#101=IFCCARTESIANPOINT((0.,0.,9.));\n"
                  "#102=IFCPOLYLINE((#12,#100));\n#103=IFCSWEPTDISKSOLID(#102,1.,$,0.,1.);\n"
                  "#104=IFCPOLYLINE((#12,#100,#101));\n#105=IFCSWEPTDISKSOLID(#104,1.,$,0.,2.);\n"
                  "#106=IFCSWEPTDISKSOLID(#104,1.,$,0.,1.E15);\n");
    // Sampling leaves out the polyline's last point. Two points give one sample and no section to
    // sweep. Three points, at z = 0, 5 and 9, give samples at 0 and 5, so there is one section of
    // 16 quads and nothing beyond z = 5.
    TempMesh one, two, huge;
    ProcessSweptDiskSolid(m.Get<IfcSweptDiskSolid>(103), one, *m.conv);
    ProcessSweptDiskSolid(m.Get<IfcSweptDiskSolid>(105), two, *m.conv);
    EXPECT_TRUE(one.vertexCounts.empty());
    EXPECT_EQ(16u, two.vertexCounts.size());
    for (const vxVector3d& v : two.vertices) EXPECT_LE(v.z, 5.0 + 1e-9);
    // A huge end parameter stays within the polyline's points.
    ProcessSweptDiskSolid(m.Get<IfcSweptDiskSolid>(106), huge, *m.conv);
    EXPECT_LE(huge.vertexCounts.size(), 16u * 2);
}

// A 10 x 10 x 1 box (#101) and the half-spaces that cut it.
const char* const kBox = "#100=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,10.,10.);\n"
                         "#101=IFCEXTRUDEDAREASOLID(#100,#11,#13,1.);\n"
                         "#102=IFCCARTESIANPOINT((2.,0.,0.));\n#103=IFCDIRECTION((-1.,0.,0.));\n"
                         "#104=IFCAXIS2PLACEMENT3D(#102,#103,$);\n#105=IFCPLANE(#104);\n";

// Axis-aligned box around the vertices. It starts inside out, so the first vertex sets both ends;
// for an empty mesh min stays above max.
struct Bounds {
    vxVector3d min{1e30, 1e30, 1e30}, max{-1e30, -1e30, -1e30};
    explicit Bounds(const TempMesh& mesh) {
        for (const vxVector3d& v : mesh.vertices) {
            min = vxVector3d(std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z));
            max = vxVector3d(std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z));
        }
    }
};

// Volume enclosed by the polygons, by the divergence theorem: right only for a closed
// surface whose polygons all face outwards.
double Volume(const TempMesh& mesh) {
    // Each polygon is split into a fan from its first corner, and a * (b ^ c) is six times the
    // signed volume of the tetrahedron with the origin. For a 10 x 10 x 1 box standing on z = 0
    // the top adds 100 * 1 / 3, the bottom nothing and the four sides 4 * 10 * 5 / 3, together
    // 100.
    double v = 0;
    size_t start = 0;
    for (const unsigned int k : mesh.vertexCounts) {
        for (size_t i = 1; i + 1 < k; ++i) {
            const vxVector3d& a = mesh.vertices[start];
            v += a * (mesh.vertices[start + i] ^ mesh.vertices[start + i + 1]);
        }
        // `start` is the index of the polygon's first vertex, since the mesh stores the corners of
        // its polygons one after another.
        start += k;
    }
    return v / 6;
}

// A gable wall as exporters write it: 10 long (x), 0.2 thick (y), 6 high, whose top is cut
// by the two roof slopes, each a half-space bounded by a prism. The left slope rises from
// z = 3 at x = 0 to z = 6 at x = 5, the right one falls again to z = 3 at x = 10.
std::string GableWall(const std::string& leftPrism, const std::string& rightPrism) {
    // The left plane's normal (3, 0, -5) is perpendicular to its slope (5, 0, 3), as 15 - 15 = 0,
    // and points down into the wall that stays. #230 cuts the wall by the left slope and #231 cuts
    // that result by the right one. The prism strings must define #215 and #216, and #225 and
    // #226.
    return "#200=IFCCARTESIANPOINT((5.,0.));\n#201=IFCAXIS2PLACEMENT2D(#200,$);\n"
           "#202=IFCRECTANGLEPROFILEDEF(.AREA.,$,#201,10.,0.2);\n#203=IFCEXTRUDEDAREASOLID(#202,#11,#13,6.);\n"
           "#210=IFCCARTESIANPOINT((0.,0.,3.));\n#211=IFCDIRECTION((3.,0.,-5.));\n"
           "#212=IFCAXIS2PLACEMENT3D(#210,#211,$);\n#213=IFCPLANE(#212);\n"
           "#220=IFCCARTESIANPOINT((10.,0.,3.));\n#221=IFCDIRECTION((-3.,0.,-5.));\n"
           "#222=IFCAXIS2PLACEMENT3D(#220,#221,$);\n#223=IFCPLANE(#222);\n" +
           leftPrism + rightPrism +
           "#214=IFCPOLYGONALBOUNDEDHALFSPACE(#213,.T.,#215,#216);\n"
           "#224=IFCPOLYGONALBOUNDEDHALFSPACE(#223,.T.,#225,#226);\n"
           "#230=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#203,#214);\n"
           "#231=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#230,#224);\n";
}

// A prism over a rectangle of the placement `placement` (#215 for the left slope, #225 for
// the right one): corners (x0, y0) and (x1, y1), the boundary polyline #216 or #226, its
// points from #315 or #325 on.
std::string Boundary(int id, const std::string& placement, double x0, double y0, double x1, double y1) {
    const auto point = [](int n, double x, double y) {
        return "#" + std::to_string(n) + "=IFCCARTESIANPOINT((" + std::to_string(x) + "," + std::to_string(y) + "));\n";
    };
    // `placement` is written without its id and final semicolon, which are added here. A caller
    // can therefore append one more record to it, as one gable case does with the direction #240
    // that its right prism shares. The polyline repeats its first point to close the boundary.
    return "#" + std::to_string(id) + "=" + placement + ";\n" + point(id + 100, x0, y0) + point(id + 101, x1, y0) +
           point(id + 102, x1, y1) + point(id + 103, x0, y1) + "#" + std::to_string(id + 1) + "=IFCPOLYLINE((#" +
           std::to_string(id + 100) + ",#" + std::to_string(id + 101) + ",#" + std::to_string(id + 102) + ",#" +
           std::to_string(id + 103) + ",#" + std::to_string(id + 100) + "));\n";
}

TEST(IfcImportBooleans, HalfSpaceCutsLeaveClosedSolids) {
    const double slope = 2 * std::sqrt(34.0) * 0.2; // the two sloped tops of the gable
    const struct {
        const char* what;
        std::string records;
        uint64_t id;
        // Cut at x = 2, the box keeps 7 x 10 x 1: volume 70, area 2 * 70 + 2 * 17 = 174. The step
        // loses 5 * 10 * 0.5 = 25 of volume and, on balance, 5 of side area. The gable's front is
        // 30 + 15 = 45, so the volume is 45 * 0.2 = 9 and the area 90 for both fronts, 1.2 for the
        // ends, 2 for the foot, and the slopes.
        double volume, area;
    } cases[] = {
        // The 10 x 10 x 1 box cut at x = 2: the side the normal points to, and a cap.
        {"plane", std::string(kBox) + "#110=IFCHALFSPACESOLID(#105,.T.);\n"
                                      "#140=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#101,#110);\n",
         140, 70, 174},
        {"plane, the other side", std::string(kBox) + "#110=IFCHALFSPACESOLID(#105,.F.);\n"
                                                      "#140=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#101,#110);\n",
         140, 30, 86},
        // Plane z = 0.5 keeping z < 0.5, but only inside the prism over x in [-6, 0]: a step.
        {"plane bounded by a prism",
         std::string(kBox) + "#120=IFCCARTESIANPOINT((0.,0.,0.5));\n#121=IFCDIRECTION((0.,0.,-1.));\n"
                             "#122=IFCAXIS2PLACEMENT3D(#120,#121,$);\n#123=IFCPLANE(#122);\n"
                             "#124=IFCCARTESIANPOINT((-6.,-6.));\n#125=IFCCARTESIANPOINT((0.,-6.));\n"
                             "#126=IFCCARTESIANPOINT((0.,6.));\n#127=IFCCARTESIANPOINT((-6.,6.));\n"
                             "#128=IFCPOLYLINE((#124,#125,#126,#127,#124));\n"
                             "#129=IFCPOLYGONALBOUNDEDHALFSPACE(#123,.T.,#11,#128);\n"
                             "#140=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#101,#129);\n",
         140, 75, 235},
        // The prisms stand on the wall's own outline, a half each.
        {"gable, prisms on the wall's outline",
         GableWall(Boundary(215, "IFCAXIS2PLACEMENT3D(#12,$,$)", 0, -0.1, 5, 0.1),
                   Boundary(225, "IFCAXIS2PLACEMENT3D(#12,$,$)", 5, -0.1, 10, 0.1)),
         231, 9, 90 + 1.2 + 2 + slope},
        // The prisms drawn in the wall's elevation, along its thickness.
        {"gable, prisms across the wall",
         GableWall(Boundary(215, "IFCAXIS2PLACEMENT3D(#12,#240,#14);\n#240=IFCDIRECTION((0.,1.,0.))", -1, -7, 5, 1),
                   Boundary(225, "IFCAXIS2PLACEMENT3D(#12,#240,#14)", 5, -7, 11, 1)),
         231, 9, 90 + 1.2 + 2 + slope},
        // The prisms drawn in the roof planes themselves.
        {"gable, prisms in the roof planes",
         GableWall(Boundary(215, "IFCAXIS2PLACEMENT3D(#210,#211,$)", -1, -1, 6.2, 1),
                   Boundary(225, "IFCAXIS2PLACEMENT3D(#220,#221,$)", -6.2, -1, 1, 1)),
         231, 9, 90 + 1.2 + 2 + slope},
    };
    // For the prisms across the wall, local z is +y and local x is +x, which makes local y point
    // down. A range from -7 to 1 there means heights from 7 to -1, more than the wall's 6. In the
    // roof planes, 6.2 reaches past the slope's length of sqrt(34), about 5.83.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Model m(c.records);
        TempMesh result;
        ProcessBoolean(m.Get<IfcBooleanResult>(c.id), result, *m.conv);
        // Within what the clipper's integers and the margins of the cut allow.
        EXPECT_NEAR(c.volume, Volume(result), 1e-5);
        // The area catches what the volume cannot: a face in a plane through the origin, such as
        // the box's foot at z = 0, adds nothing to the volume, so a missing or doubled one shows
        // up only here.
        EXPECT_NEAR(c.area, IfcGeomTest::TotalArea(result), 1e-5);
        for (unsigned int n : result.vertexCounts) EXPECT_GE(n, 3u);
    }

    // The gable follows the roof: nothing above either slope.
    const Model m(GableWall(Boundary(215, "IFCAXIS2PLACEMENT3D(#12,$,$)", 0, -0.1, 5, 0.1),
                            Boundary(225, "IFCAXIS2PLACEMENT3D(#12,$,$)", 5, -0.1, 10, 0.1)));
    TempMesh gable;
    ProcessBoolean(m.Get<IfcBooleanResult>(231), gable, *m.conv);
    // Both slopes rise 3 over 5, so 0.6 per unit from the nearer end. At x = 8 the limit is 3 +
    // 0.6 * 2 = 4.2, and at the ridge it is 6.
    for (const vxVector3d& v : gable.vertices) EXPECT_LE(v.z, 3 + 0.6 * std::min(v.x, 10 - v.x) + 1e-6);
}

TEST(IfcImportBooleans, ExtrudedSolidsAreCutOutOfTheFaceTheyMeet) {
    // Boxes cut from the 10 x 10 x 1 box #101: profile `w` by `h` centred at (x, y), from
    // z0 up by `depth`.
    const auto cutter = [](double w, double h, double x, double y, double z0, double depth) {
        return "#150=IFCCARTESIANPOINT((" + std::to_string(x) + "," + std::to_string(y) + "));\n" +
               "#151=IFCAXIS2PLACEMENT2D(#150,$);\n#152=IFCRECTANGLEPROFILEDEF(.AREA.,$,#151," + std::to_string(w) +
               "," + std::to_string(h) + ");\n#153=IFCCARTESIANPOINT((0.,0.," + std::to_string(z0) +
               "));\n#154=IFCAXIS2PLACEMENT3D(#153,$,$);\n#155=IFCEXTRUDEDAREASOLID(#152,#154,#13," +
               std::to_string(depth) + ");\n#160=IFCBOOLEANRESULT(.DIFFERENCE.,#101,#155);\n";
    };
    const struct {
        const char* what;
        std::string records;
        // The notch reaches from 3 to 6 in x and y but the box ends at 5, so 2 x 2 x 0.5 = 2 goes
        // and the area stays. The recess reaches up to z = 0.5: its ceiling replaces the missing
        // floor and its walls add 4 * 2 * 0.5 = 4. The cut end removes x from 3 to 5, which leaves
        // 8 x 10 x 1.
        double volume, area;
    } cases[] = {
        {"a hole beyond both faces", cutter(2, 2, 0, 0, -1, 3), 96, 240},
        {"a hole flush with both faces", cutter(2, 2, 0, 0, 0, 1), 96, 240},
        {"a notch at a corner", cutter(3, 3, 4.5, 4.5, 0.5, 1.5), 98, 240},
        {"a recess from below", cutter(2, 2, 0, 0, -1, 1.5), 98, 244},
        {"the end cut off", cutter(4, 12, 5, 0, -1, 3), 80, 196},
        {"a box beside the solid", cutter(2, 2, 20, 0, -1, 3), 100, 240},
        {"a box on the top face", cutter(2, 2, 0, 0, 1, 1), 100, 240},
        {"a box under the bottom face", cutter(2, 2, 0, 0, -1, 1), 100, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Model m(std::string(kBox) + c.records);
        TempMesh result;
        ProcessBoolean(m.Get<IfcBooleanResult>(160), result, *m.conv);
        EXPECT_NEAR(c.volume, Volume(result), 1e-5);
        EXPECT_NEAR(c.area, IfcGeomTest::TotalArea(result), 1e-5);
    }
}

TEST(IfcImportBooleans, UnsupportedAndBrokenOperandsLeaveTheResultEmpty) {
    const struct {
        const char* what;
        const char* records;
        const char* message;
    } cases[] = {
        {"union", "#110=IFCHALFSPACESOLID(#105,.T.);\n#140=IFCBOOLEANRESULT(.UNION.,#101,#110);\n",
         "encountered unsupported boolean operator: UNION"},
        {"first operand a plane", "#110=IFCHALFSPACESOLID(#105,.T.);\n#140=IFCBOOLEANRESULT(.DIFFERENCE.,#105,#110);\n",
         "expected IfcSweptAreaSolid or IfcBooleanResult as first clipping operand"},
        {"half-space on a non-plane",
         "#106=IFCSURFACEOFLINEAREXTRUSION(#100,#11,#13,1.);\n#110=IFCHALFSPACESOLID(#106,.T.);\n#140=IFCBOOLEANRESULT(.DIFFERENCE.,#101,#110);\n",
         "expected IfcPlane as base surface for the IfcHalfSpaceSolid"},
        {"its own first operand", "#110=IFCHALFSPACESOLID(#105,.T.);\n#140=IFCBOOLEANRESULT(.DIFFERENCE.,#140,#110);\n",
         "boolean operands nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::ScopedTestLogger log;
        const Model m(std::string(kBox) + c.records);
        TempMesh result;
        ProcessBoolean(m.Get<IfcBooleanResult>(140), result, *m.conv);
        // Without a usable first operand or cutting plane nothing is emitted, and the log has to
        // say why. The operand that refers to itself ends at the nesting limit instead of
        // recursing without end.
        EXPECT_TRUE(result.IsEmpty());
        EXPECT_TRUE(log.record().contains(c.message));
    }
}

TEST(IfcImportBooleans, ASecondOperandWeCannotSubtractKeepsTheFirst) {
    // A faceted brep (a tetrahedron), as exporters write cuts by arbitrary solids, and a
    // profile where a solid belongs.
    const Model m(std::string(kBox) +
                  "#150=IFCCARTESIANPOINT((0.,0.,2.));\n#151=IFCCARTESIANPOINT((1.,0.,2.));\n"
                  "#152=IFCCARTESIANPOINT((0.,1.,2.));\n#153=IFCCARTESIANPOINT((0.,0.,3.));\n"
                  "#154=IFCPOLYLOOP((#150,#152,#151));\n#155=IFCPOLYLOOP((#150,#151,#153));\n"
                  "#156=IFCPOLYLOOP((#151,#152,#153));\n#157=IFCPOLYLOOP((#152,#150,#153));\n"
                  "#158=IFCFACEOUTERBOUND(#154,.T.);\n#159=IFCFACEOUTERBOUND(#155,.T.);\n"
                  "#160=IFCFACEOUTERBOUND(#156,.T.);\n#161=IFCFACEOUTERBOUND(#157,.T.);\n"
                  "#162=IFCFACE((#158));\n#163=IFCFACE((#159));\n#164=IFCFACE((#160));\n#165=IFCFACE((#161));\n"
                  "#166=IFCCLOSEDSHELL((#162,#163,#164,#165));\n#167=IFCFACETEDBREP(#166);\n"
                  "#170=IFCBOOLEANRESULT(.DIFFERENCE.,#101,#167);\n#171=IFCBOOLEANRESULT(.DIFFERENCE.,#101,#100);\n"
                  "#110=IFCHALFSPACESOLID(#105,.T.);\n#172=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#170,#110);\n");
    // The plain box as the reference. The kept operand goes through the same conversion, so
    // vertices and counts must match exactly, without a tolerance.
    TempMesh box;
    ProcessExtrudedAreaSolid(m.Get<IfcExtrudedAreaSolid>(101), box, *m.conv, false);
    for (uint64_t id : {170u, 171u}) {
        SCOPED_TRACE(id);
        VorlixTest::ScopedTestLogger log;
        TempMesh result;
        ProcessBoolean(m.Get<IfcBooleanResult>(id), result, *m.conv);
        EXPECT_EQ(box.vertices, result.vertices);
        EXPECT_EQ(box.vertexCounts, result.vertexCounts);
        // Counting the message, and not just finding it, makes sure that one operand is reported
        // once. The id in it tells the two results apart.
        EXPECT_EQ(1u, log.record().count("IFC: IfcBooleanResult #" + std::to_string(id) +
                                         ": expected IfcHalfSpaceSolid or IfcExtrudedAreaSolid as second clipping "
                                         "operand, not "));
        EXPECT_TRUE(log.record().contains(id == 170 ? "not ifcfacetedbrep; keeping the first operand"
                                                    : "not ifcrectangleprofiledef; keeping the first operand"));
    }
    // Nested below a half-space cut, the kept operand is cut as usual.
    TempMesh cut;
    // #172 cuts #170, whose own second operand is the brep that is not subtracted. The half-space
    // must still act on the box that was kept and leave x from -5 to 2.
    ProcessBoolean(m.Get<IfcBooleanResult>(172), cut, *m.conv);
    const Bounds b(cut);
    EXPECT_NEAR(-5, b.min.x, 1e-9);
    EXPECT_NEAR(2, b.max.x, 1e-9);
}

TEST(IfcImportBooleans, SegmentsAgainstPlanes) {
    const vxVector3d p(0, 0, 0), n(0, 0, 1);
    // Starts at a point that no case here yields, so the check of the crossing proves that the
    // intersection was written.
    vxVector3d out(7, 7, 7);
    EXPECT_EQ(SegmentPlaneResult_Crossing, IntersectSegmentPlane(p, n, vxVector3d(1, 0, -1), vxVector3d(1, 0, 1), out));
    ExpectNear(out, 1, 0, 0);
    EXPECT_EQ(SegmentPlaneResult_InPlane, IntersectSegmentPlane(p, n, vxVector3d(0, 0, 0), vxVector3d(1, 0, 0), out));
    EXPECT_EQ(SegmentPlaneResult_None, IntersectSegmentPlane(p, n, vxVector3d(0, 0, 1), vxVector3d(1, 0, 1), out));
    // The line through this segment meets the plane at the origin, but the segment starts at z = 1
    // and leads away from it. The case before it is parallel to the plane, and neither counts as a
    // crossing.
    EXPECT_EQ(SegmentPlaneResult_None, IntersectSegmentPlane(p, n, vxVector3d(0, 0, 1), vxVector3d(0, 0, 2), out));
}

} // namespace

// Conversions of IFC entities into vectors, matrices and colours, and face
// sets with inner loops, on records written as STEP text.
#include "formats/ifc/IfcGeomTestUtil.h"
#include "formats/ifcschema/IfcSchemaTestUtil.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

using namespace Vorlix;
using namespace Vorlix::IFC;
using namespace IfcGeomTest;
using VorlixTest::IfcFile;
using VorlixTest::ScopedTestLogger;

namespace {

// Conversion data over a file, for the conversions that resolve references.
struct Model {
    // conv is built from the database, project and settings held by this same object. Members are
    // initialised in declaration order, whatever the initialiser list says, so conv has to stay
    // the last one declared.
    explicit Model(const std::string& records) : file(records), conv(*file.db, project, nullptr, settings) {}

    // T has to fit the record behind id, as the caller picks the schema type by hand. The result
    // is a reference, not a copy.
    template <typename T>
    const T& Get(uint64_t id) const {
        return file.Get(id).To<T>();
    }

    IfcFile file;
    IfcProject project;
    Settings settings;
    ConversionData conv;
};

// Parses a single STEP value, for conversions that take a select: "#4" is a reference, "0.5" a
// number, "'text'" a string and "$" an unset value. Tests dereference the returned pointer inside
// the call, which is enough because the temporary lives until the full expression ends.
std::shared_ptr<const STEP::EXPRESS::DataType> Value(const char* text) {
    return STEP::EXPRESS::DataType::Parse(text);
}

// Chosen so that results can be worked out by hand: #8 has length 5, #3 normalises to (h, h, 0)
// with h = sqrt(0.5), and #14 has only two coordinates. #7 is the zero direction. Several tests
// share these records, so a changed number shifts expectations in more than one of them.
const char* const kRecords =
    "#1=IFCCARTESIANPOINT((1.,2.,3.));\n"
    "#2=IFCDIRECTION((0.,0.,1.));\n"
    "#3=IFCDIRECTION((1.,1.,0.));\n"
    "#4=IFCAXIS2PLACEMENT3D(#1,#2,#3);\n"
    "#5=IFCAXIS2PLACEMENT3D(#1,$,$);\n"
    "#6=IFCAXIS2PLACEMENT2D(#1,$);\n"
    "#7=IFCDIRECTION((0.,0.,0.));\n"
    "#8=IFCDIRECTION((3.,4.));\n"
    "#9=IFCCARTESIANTRANSFORMATIONOPERATOR2D($,$,#14,2.);\n"
    "#10=IFCCARTESIANTRANSFORMATIONOPERATOR3DNONUNIFORM($,$,#1,2.,$,$,$);\n"
    "#11=IFCCOLOURRGB($,0.25,0.5,1.);\n"
    "#12=IFCVECTOR(#8,2.);\n"
    "#13=IFCAXIS1PLACEMENT(#1,$);\n"
    "#14=IFCCARTESIANPOINT((5.,6.));\n"
    "#15=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#2,$,#14,$,#3);\n";

TEST(IfcGeomConvert, PointsDirectionsAndVectors) {
    ScopedTestLogger log;
    Model m(kRecords);
    // Starts at nines so that the z of 0 expected for the two-coordinate point #14 must have been
    // written by the conversion.
    vxVector3d v(9, 9, 9);
    ConvertCartesianPoint(v, m.Get<IfcCartesianPoint>(14));
    EXPECT_EQ(v, vxVector3d(5, 6, 0));

    // (3, 4) has length 5, so the unit direction is (0.6, 0.8, 0). The vector #12 then scales that
    // unit direction by its magnitude 2, giving (1.2, 1.6, 0), not (6, 8, 0).
    ConvertDirection(v, m.Get<IfcDirection>(8));
    EXPECT_TRUE(v.Equal(vxVector3d(0.6, 0.8, 0), 1e-15));
    ConvertVector(v, m.Get<IfcVector>(12));
    EXPECT_TRUE(v.Equal(vxVector3d(1.2, 1.6, 0), 1e-15));

    // Has to run before #7 is converted, since the logger gathers messages over the whole test.
    EXPECT_FALSE(log.record().contains("direction vector magnitude"));
    ConvertDirection(v, m.Get<IfcDirection>(7));
    // The zero direction comes out as zero, replacing the earlier (1.2, 1.6, 0) and producing no
    // NaN.
    EXPECT_EQ(v, vxVector3d(0, 0, 0));
    EXPECT_TRUE(log.record().contains(
        "IFC: direction vector magnitude too small, normalization would result in a division by zero"));

    // #13 leaves its axis out, which means the z axis.
    vxVector3d axis, pos;
    ConvertAxisPlacement(axis, pos, m.Get<IfcAxis1Placement>(13));
    EXPECT_EQ(axis, vxVector3d(0, 0, 1));
    EXPECT_EQ(pos, vxVector3d(1, 2, 3));
}

TEST(IfcGeomConvert, AxisPlacements) {
    Model m(kRecords);
    const double h = std::sqrt(0.5);

    vxMatrix4x4d p;
    ConvertAxisPlacement(p, m.Get<IfcAxis2Placement3D>(4));
    // The arguments run row by row, so the axes are columns: x = (h, h, 0), z = (0, 0, 1), and y =
    // z ^ x = (-h, h, 0). The fourth column is the location.
    EXPECT_TRUE(p.Equal(vxMatrix4x4d(h, -h, 0, 1, h, h, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1), 1e-15));
    ConvertAxisPlacement(p, m.Get<IfcAxis2Placement3D>(5));
    EXPECT_EQ(p, vxMatrix4x4d(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));
    // 2D: the y axis a quarter turn counter-clockwise from x; a 3D location keeps its z.
    ConvertAxisPlacement(p, m.Get<IfcAxis2Placement2D>(6));
    EXPECT_EQ(p, vxMatrix4x4d(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));

    // Through a select: either form, or a warning and no change.
    ConvertAxisPlacement(p, *Value("#4"), m.conv);
    // One element is enough to tell the two records apart: #4 is rotated and has a2 = -h and b2 =
    // h, while the unrotated #6 has b2 = 1. Converting them in turn shows that p is overwritten
    // each time.
    EXPECT_NEAR(p.a2, -h, 1e-15);
    ConvertAxisPlacement(p, *Value("#6"), m.conv);
    EXPECT_EQ(p.b2, 1);
    // A record of the wrong type, an id with no record, and a value that is no reference.
    for (const char* other : {"#1", "#999", "'text'"}) {
        ScopedTestLogger log;
        const vxMatrix4x4d before = p;
        ConvertAxisPlacement(p, *Value(other), m.conv);
        EXPECT_EQ(p, before) << other;
        EXPECT_TRUE(log.record().contains("IFC: skipping unknown IfcAxis2Placement entity")) << other;
    }
}

TEST(IfcGeomConvert, TransformOperators) {
    Model m(kRecords);
    vxMatrix4x4d t;
    ConvertTransformOperator(t, m.Get<IfcCartesianTransformationOperator>(9));
    // With no axes given, the scale 2 applies to all three diagonal elements, z included, although
    // the operator is 2D. The origin (5, 6) is not scaled.
    EXPECT_EQ(t, vxMatrix4x4d(2, 0, 0, 5, 0, 2, 0, 6, 0, 0, 2, 0, 0, 0, 0, 1));

    t = vxMatrix4x4d();
    ConvertTransformOperator(t, m.Get<IfcCartesianTransformationOperator>(10));
    EXPECT_EQ(t, vxMatrix4x4d(2, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));

    // Axes are taken as given, not made orthogonal.
    t = vxMatrix4x4d();
    ConvertTransformOperator(t, m.Get<IfcCartesianTransformationOperator>(15));
    const double h = std::sqrt(0.5);
    // The columns are x = (0, 0, 1) from #2, the default y = (0, 1, 0), and z = (h, h, 0) from #3.
    // The dot product of y and z is h, so a conversion that made the axes orthogonal would fail
    // here. The omitted scale counts as 1.
    EXPECT_TRUE(t.Equal(vxMatrix4x4d(0, 0, h, 5, 0, 1, h, 6, 1, 0, 0, 0, 0, 0, 0, 1), 1e-15));
}

TEST(IfcGeomConvert, DegeneratePlacementsFallBackWithAWarning) {
    Model m("#1=IFCCARTESIANPOINT((1.,2.,3.));\n#2=IFCDIRECTION((0.,0.,1.));\n#3=IFCDIRECTION((0.,0.,0.));\n"
            "#4=IFCDIRECTION((1.,0.,0.));\n#5=IFCDIRECTION((-1.,0.,0.));\n"
            "#10=IFCAXIS2PLACEMENT3D(#1,#2,#2);\n#11=IFCAXIS2PLACEMENT3D(#1,#3,$);\n"
            "#12=IFCAXIS2PLACEMENT3D(#1,#4,$);\n#13=IFCAXIS2PLACEMENT3D(#1,#5,$);\n"
            "#14=IFCAXIS2PLACEMENT3D(#1,$,#3);\n#15=IFCAXIS2PLACEMENT2D(#1,#3);\n"
            "#16=IFCAXIS2PLACEMENT2D(#1,#2);\n#17=IFCAXIS2PLACEMENT3D(#1,#4,#5);\n");
    // x and z are the expected first and third columns; y follows from them and is checked below.
    // warning is a part of the expected message, or null where the record is valid and the
    // conversion must stay silent. The default x direction is (1, 0, 0), except where the axis
    // itself runs along x in either sense: then (0, 1, 0) takes its place, as in #12, #13 and #17.
    const struct {
        const char* what;
        uint64_t id;
        vxVector3d x, z;
        const char* warning;
    } cases[] = {
        {"reference direction along the axis", 10, {1, 0, 0}, {0, 0, 1}, "reference direction runs along the axis"},
        {"reference direction against the axis", 17, {0, 1, 0}, {1, 0, 0}, "reference direction runs along the axis"},
        {"zero axis", 11, {1, 0, 0}, {0, 0, 1}, "IfcAxis2Placement3D #11: the axis has no length"},
        {"axis along x, no reference direction", 12, {0, 1, 0}, {1, 0, 0}, nullptr},
        {"axis against x, no reference direction", 13, {0, 1, 0}, {-1, 0, 0}, nullptr},
        {"zero reference direction", 14, {1, 0, 0}, {0, 0, 1}, "the reference direction has no length"},
        {"zero 2D reference direction", 15, {1, 0, 0}, {0, 0, 1}, "the reference direction has no length"},
        {"2D reference direction out of the plane", 16, {1, 0, 0}, {0, 0, 1}, "leaves the plane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new logger for each case, so the count of one below covers that case alone.
        ScopedTestLogger log;
        vxMatrix4x4d p;
        // 15 and 16 are the 2D placements and need their own schema type. A further 2D case has to
        // be added to this condition.
        if (c.id == 15 || c.id == 16) {
            ConvertAxisPlacement(p, m.Get<IfcAxis2Placement2D>(c.id));
        } else {
            ConvertAxisPlacement(p, m.Get<IfcAxis2Placement3D>(c.id));
        }
        const vxVector3d x(p.a1, p.b1, p.c1), y(p.a2, p.b2, p.c2), z(p.a3, p.b3, p.c3);
        EXPECT_TRUE(x.Equal(c.x, 1e-12) && z.Equal(c.z, 1e-12)) << x.x << " " << x.y << " " << x.z;
        // Fallback axes must still form a right-handed system. For #12, z = (1, 0, 0) and x = (0,
        // 1, 0) give y = (0, 0, 1).
        EXPECT_TRUE(y.Equal(z ^ x, 1e-12));
        // A bad direction costs only the rotation; the location is still taken from the record.
        EXPECT_EQ(vxVector3d(1, 2, 3), vxVector3d(p.a4, p.b4, p.c4));
        if (c.warning) {
            EXPECT_EQ(1u, log.record().count(c.warning));
        } else {
            EXPECT_FALSE(log.record().contains("IFC:"));
        }
    }

    Model more("#1=IFCCARTESIANPOINT((1.,2.,3.));\n#3=IFCDIRECTION((0.,0.,0.));\n#20=IFCAXIS1PLACEMENT(#1,#3);\n"
               "#21=IFCCARTESIANTRANSFORMATIONOPERATOR3D(#3,$,#1,$,#3);\n");
    ScopedTestLogger log;
    vxVector3d axis, position;
    ConvertAxisPlacement(axis, position, more.Get<IfcAxis1Placement>(20));
    EXPECT_EQ(vxVector3d(0, 0, 1), axis);
    vxMatrix4x4d t;
    ConvertTransformOperator(t, more.Get<IfcCartesianTransformationOperator>(21));
    // Both zero axes fall back to their defaults, leaving only the translation to #1. Each is
    // reported by its own message, although both come from the same direction #3.
    EXPECT_EQ(t, vxMatrix4x4d(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));
    EXPECT_EQ(1u, log.record().count("IfcAxis1Placement #20: the axis has no length"));
    EXPECT_EQ(1u, log.record().count("the first axis has no length"));
    EXPECT_EQ(1u, log.record().count("the third axis has no length"));
}

TEST(IfcGeomConvert, Colours) {
    Model m(kRecords);
    vxColor4D c;
    ConvertColor(c, m.Get<IfcColourRgb>(11));
    EXPECT_EQ(c, vxColor4D(0.25f, 0.5f, 1.f, 1.f));

    const vxColor4D base(0.2f, 0.4f, 0.6f, 0.8f);
    // A plain number is a factor on the base colour: red becomes 0.2 * 0.5 = 0.1, while the base's
    // alpha of 0.8 is kept. Without a base, the factor itself becomes an opaque grey.
    ConvertColor(c, *Value("0.5"), m.conv, &base);
    EXPECT_EQ(c, vxColor4D(0.2f * 0.5f, 0.4f * 0.5f, 0.6f * 0.5f, 0.8f));
    ConvertColor(c, *Value("0.5"), m.conv, nullptr);
    EXPECT_EQ(c, vxColor4D(0.5f, 0.5f, 0.5f, 1.f));
    ConvertColor(c, *Value("#11"), m.conv, &base); // a colour: the base does not apply
    EXPECT_EQ(c, vxColor4D(0.25f, 0.5f, 1.f, 1.f));

    for (const char* other : {"#1", "#999", "'red'", "$"}) {
        ScopedTestLogger log;
        // Set again for each value, to numbers that no conversion in this test yields, so any
        // write to c shows up.
        c = vxColor4D(1, 2, 3, 4);
        ConvertColor(c, *Value(other), m.conv, &base);
        EXPECT_EQ(c, vxColor4D(1, 2, 3, 4)) << other;
        EXPECT_TRUE(log.record().contains("IFC: skipping unknown IfcColourOrFactor entity")) << other;
    }
}

// -- Face sets ------------------------------------------------------------------

// Points of a 10 x 10 square (#101..#104) and a 2 x 2 square inside it (#111..#114),
// in the plane z = 0, their loops #120 and #121.
const char* const kSquares =
    "#101=IFCCARTESIANPOINT((0.,0.,0.));\n#102=IFCCARTESIANPOINT((10.,0.,0.));\n"
    "#103=IFCCARTESIANPOINT((10.,10.,0.));\n#104=IFCCARTESIANPOINT((0.,10.,0.));\n"
    "#111=IFCCARTESIANPOINT((4.,4.,0.));\n#112=IFCCARTESIANPOINT((4.,6.,0.));\n"
    "#113=IFCCARTESIANPOINT((6.,6.,0.));\n#114=IFCCARTESIANPOINT((6.,4.,0.));\n"
    "#120=IFCPOLYLOOP((#101,#102,#103,#104));\n#121=IFCPOLYLOOP((#111,#112,#113,#114));\n"
    "#122=IFCPOLYLOOP((#101,#102,#102,#102));\n";

TEST(IfcGeomFaceSet, FacesWithAndWithoutInnerLoops) {
    // area is what remains of the 10 x 10 square: 100, or 100 - 2 * 2 = 96 with the inner loop cut
    // out. The last case puts the inner bound first and flips its orientation flag, and neither
    // may change which loop becomes the hole.
    struct Case {
        const char* what;
        const char* records;
        double area;
        bool holed;
    };
    const Case cases[] = {
        {"one loop", "#130=IFCFACEOUTERBOUND(#120,.T.);\n#140=IFCFACE((#130));\n", 100, false},
        {"inner loop", "#130=IFCFACEOUTERBOUND(#120,.T.);\n#131=IFCFACEBOUND(#121,.T.);\n#140=IFCFACE((#130,#131));\n",
         96, true},
        {"inner loop first",
         "#130=IFCFACEOUTERBOUND(#120,.T.);\n#131=IFCFACEBOUND(#121,.F.);\n#140=IFCFACE((#131,#130));\n", 96, true},
    };
    for (const Case& c : cases) {
        // The std::string makes the first + a string concatenation, as two character pointers
        // cannot be added.
        Model m(std::string(kSquares) + c.records + "#150=IFCCONNECTEDFACESET((#140));\n");
        TempMesh result;
        ProcessConnectedFaceSet(m.Get<IfcConnectedFaceSet>(150), result, m.conv);
        EXPECT_NEAR(TotalArea(result), c.area, 1e-6) << c.what;
        const Flatten xy = [](const vxVector3d& v) { return vxVector2d(v.x, v.y); };
        // The first point lies in the inner square, the second between the two loops. Both avoid
        // the diagonals x = y and x + y = 10, where pieces of a cut square could meet. A coverage
        // of exactly 1 also rules out overlapping pieces, which the total area alone could miss.
        EXPECT_EQ(Coverage(result, vxVector2d(5.01, 4.97), xy), c.holed ? 0 : 1) << c.what;
        EXPECT_EQ(Coverage(result, vxVector2d(1.01, 8.97), xy), 1) << c.what;
    }
}

TEST(IfcGeomFaceSet, UnsupportedAndDegenerateLoops) {
    ScopedTestLogger log;
    // The first face has a usable outer loop and an edge loop that is skipped, so its square stays
    // whole. The second face has only #122, whose four corners all lie between #101 and #102.
    Model m(std::string(kSquares) +
            "#130=IFCFACEOUTERBOUND(#120,.T.);\n#131=IFCFACEBOUND(#160,.T.);\n#140=IFCFACE((#130,#131));\n"
            "#160=IFCEDGELOOP(());\n"
            "#132=IFCFACEBOUND(#122,.T.);\n#141=IFCFACE((#132));\n"
            "#150=IFCCONNECTEDFACESET((#140,#141));\n");
    TempMesh result;
    ProcessConnectedFaceSet(m.Get<IfcConnectedFaceSet>(150), result, m.conv);
    EXPECT_TRUE(log.record().contains("IFC: skipping unknown IfcFaceBound entity, type is IfcEdgeLoop"));
    // The second face's only loop has no area: appended as it is (one polygon, nothing to cut).
    ASSERT_EQ(result.vertexCounts, (std::vector<unsigned int>{4, 4}));
    // The flat second polygon adds nothing to the area.
    EXPECT_NEAR(TotalArea(result), 100, 1e-9);

    // Loops of one and of no point.
    Model p("#1=IFCCARTESIANPOINT((1.,2.,3.));\n#2=IFCPOLYLOOP((#1));\n#3=IFCPOLYLOOP(());\n");
    TempMesh mesh;
    // Both short loops return false but leave different traces. A single point adds neither vertex
    // nor count, while a loop without points leaves a count of 0. Code that walks vertexCounts
    // after a failed call must cope with that entry.
    EXPECT_FALSE(ProcessPolyloop(p.Get<IfcPolyLoop>(2), mesh, p.conv));
    EXPECT_TRUE(mesh.IsEmpty());
    EXPECT_FALSE(ProcessPolyloop(p.Get<IfcPolyLoop>(3), mesh, p.conv));
    EXPECT_EQ(mesh.vertexCounts, (std::vector<unsigned int>{0}));
    EXPECT_TRUE(mesh.vertices.empty());
}

} // namespace

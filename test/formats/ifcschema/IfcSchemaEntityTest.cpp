// Entities as IFC files hold them: what the members of a built object are,
// and which records of base-only and class-less types build.
#include "IfcSchemaTestUtil.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace Vorlix;
using namespace Vorlix::STEP;
using namespace VorlixTest;

TEST(IfcSchemaEntity, WallStandardCaseFillsRootObjectProductAndElement) {
    const IfcFile file("#5=IFCOWNERHISTORY(#6,#7,$,.ADDED.,$,$,$,1217620436);\n"
                       "#30=IFCLOCALPLACEMENT(#25,#29);\n"
                       "#40=IFCPRODUCTDEFINITIONSHAPE($,$,(#38,#39));\n"
                       "#45=IFCWALLSTANDARDCASE('2XQ$n5SLP5MBLyL442paFx',#5,'Wall xyz','Outer wall, north',$,#30,"
                       "#40,$);\n");
    // Looks up and builds #45 alone. The check on #30 has to come before ObjectPlacement is
    // dereferenced below, since that builds it.
    const auto& wall = file.db->MustGetObject(45).To<IFC::IfcWallStandardCase>();
    EXPECT_FALSE(file.db->MustGetObject(30).IsBuilt()); // references are followed only when used
    EXPECT_STREQ(wall.className, "IfcWallStandardCase");
    EXPECT_EQ(wall.id, 45u);
    // Inside quotes a '$' is plain text and not the unset sign, just as the comma in the
    // description does not split the argument.
    EXPECT_EQ(wall.GlobalId, "2XQ$n5SLP5MBLyL442paFx");
    ASSERT_NE(wall.OwnerHistory.obj, nullptr);
    // Using the reference builds #5, a type without a class of its own, as the "unknown"
    // placeholder that still carries its id.
    EXPECT_STREQ(wall.OwnerHistory->className, "unknown");
    EXPECT_EQ(wall.OwnerHistory->id, 5u);
    ASSERT_TRUE(wall.Name);
    EXPECT_EQ(wall.Name.Get(), "Wall xyz");
    ASSERT_TRUE(wall.Description);
    EXPECT_EQ(wall.Description.Get(), "Outer wall, north");
    EXPECT_FALSE(wall.ObjectType);
    EXPECT_FALSE(wall.Tag);

    ASSERT_TRUE(wall.ObjectPlacement);
    // The member is declared with a base type, so the concrete placement is reached by a cast on
    // the object the reference leads to.
    const auto* placement = dynamic_cast<const IFC::IfcLocalPlacement*>(&*wall.ObjectPlacement.Get());
    ASSERT_NE(placement, nullptr);
    ASSERT_TRUE(placement->PlacementRelTo);
    EXPECT_EQ(placement->PlacementRelTo.Get().obj, nullptr); // #25 is not in the file
    ASSERT_NE(placement->RelativePlacement->ToPtr<EXPRESS::ENTITY>(), nullptr);
    // A select keeps the reference as a bare entity id, so 29 can be read although the file has no
    // #29.
    EXPECT_EQ(placement->RelativePlacement->To<EXPRESS::ENTITY>().Get(), 29u);

    ASSERT_TRUE(wall.Representation);
    const IFC::IfcProductRepresentation& shape = *wall.Representation.Get();
    EXPECT_STREQ(shape.className, "IfcProductDefinitionShape");
    // The list counts its references without resolving them; #38 and #39 are not in the file.
    EXPECT_EQ(shape.Representations.size(), 2u);
    EXPECT_FALSE(shape.Name);
    // #5 was built as the placeholder, which does not derive from IfcRoot.
    EXPECT_THROW(file.db->MustGetObject(5).To<IFC::IfcRoot>(), std::bad_cast);
}

TEST(IfcSchemaEntity, MembersTakeTheirValues) {
    // Must exist before the records are built, or the warning checked below would be missed.
    ScopedTestLogger log;
    const IfcFile file("#1=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
                       "#2=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
                       "#3=IFCSITE('g',#9,.SITE.,$,$,$,$,$,.ELEMENT.,(52,31,12,123),$,12.5,IFCLABEL('L-1'),$);\n"
                       "#4=IFCCARTESIANPOINT((1.,-2.5,3.E1));\n"
                       "#5=IFCAXIS2PLACEMENT3D(*,$,#404);\n");
    const auto& unit = file.Get(1).To<IFC::IfcSIUnit>();
    // Dimensions is filled at the IfcNamedUnit level, so its '*' is recorded in that level's flags
    // and not in those of IfcSIUnit. The reference itself stays empty.
    EXPECT_TRUE((static_cast<const ObjectHelper<IFC::IfcNamedUnit, 2>&>(unit).derived_flags.test(0)));
    EXPECT_EQ(unit.Dimensions.obj, nullptr);
    EXPECT_EQ(unit.UnitType, "LENGTHUNIT");
    ASSERT_TRUE(unit.Prefix);
    EXPECT_EQ(unit.Prefix.Get(), "MILLI");
    EXPECT_EQ(unit.Name, "METRE");
    EXPECT_FALSE(file.Get(2).To<IFC::IfcSIUnit>().Prefix);

    const auto& site = file.Get(3).To<IFC::IfcSite>();
    EXPECT_EQ(site.Name.Get(), "SITE"); // an enumeration for a label keeps its text
    EXPECT_EQ(site.CompositionType, "ELEMENT");
    ASSERT_TRUE(site.RefLatitude);
    // Four elements exceed the list's maximum: a warning is logged, but all four are kept.
    EXPECT_EQ(site.RefLatitude.Get(), (std::vector<int64_t>{52, 31, 12, 123}));
    EXPECT_TRUE(log.record().contains("too many aggregate elements"));
    EXPECT_FALSE(site.RefLongitude);
    EXPECT_DOUBLE_EQ(site.RefElevation.Get(), 12.5);
    // The typed value IFCLABEL('L-1') is unwrapped to its text.
    EXPECT_EQ(site.LandTitleNumber.Get(), "L-1");
    EXPECT_FALSE(site.SiteAddress);

    // Reals may end in a bare point or carry an exponent: "1." is 1.0 and "3.E1" is 30.0.
    EXPECT_EQ(file.Get(4).To<IFC::IfcCartesianPoint>().Coordinates, (std::vector<double>{1.0, -2.5, 30.0}));

    const auto& axes = file.Get(5).To<IFC::IfcAxis2Placement3D>();
    EXPECT_TRUE((static_cast<const ObjectHelper<IFC::IfcPlacement, 1>&>(axes).derived_flags.test(0)));
    EXPECT_EQ(axes.Location.obj, nullptr);
    EXPECT_FALSE(axes.Axis);
    ASSERT_TRUE(axes.RefDirection); // present, naming an entity the file lacks
    EXPECT_EQ(axes.RefDirection.Get().obj, nullptr);
}

// Each record goes into a file of its own, and an empty error means that it must build. The pairs
// show where conversion happens: 'tall' as argument 8 fails for IfcDoor, which converts it, and
// passes for IfcWindow, which adds no conversion. Likewise IFCRECTANGLEPROFILEDEF with four
// arguments is one short of the five its class reads.
TEST(IfcSchemaEntity, RecordsOfBaseOnlyAndClasslessTypes) {
    struct Case {
        const char* record;
        const char* error;
    } const cases[] = {
        // base-only classes read what their nearest converting ancestor reads
        {"IFCWINDOW('g',#9,$,$,$,$,$,$,'tall','wide')", ""},
        {"IFCDOOR('g',#9,$,$,$,$,$,$,'tall','wide')",
         "type error reading literal field - expected argument 8 to IfcDoor to be a `IfcPositiveLengthMeasure`"},
        {"IFCBUILDINGSTOREY('g',#9,$,$,$,$,$,$,.ELEMENT.,'high')", ""},
        {"IFCWALLTYPE('g',#9,$,$)", ""},
        {"IFCWALLTYPE('g',#9,$,$,*,$,#5,#6,$,#7)", ""},
        {"IFCWALLTYPE('g',#9,$)", "expected 4 arguments to IfcRoot"},
        {"IFCWALLSTANDARDCASE('g',#9,$,$,$,$,$)", "expected 8 arguments to IfcElement"},
        {"IFCRELAGGREGATES('g',#9,$,$,#4)", "expected 6 arguments to IfcRelDecomposes"},
        {"IFCRELOVERRIDESPROPERTIES('g',#9,$,$,(#4),#5)", ""},
        {"IFCSIUNIT(*)", "expected 2 arguments to IfcNamedUnit"},
        {"IFCCSHAPEPROFILEDEF(.AREA.,$,#3)", ""},
        {"IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,#3,1.,2.)", "expected 8 arguments to IfcRectangleHollowProfileDef"},
        {"IFCRECTANGLEHOLLOWPROFILEDEF(.AREA.,$,#3,1.,2.,0.1,$,$)", ""},
        {"IFCRECTANGLEPROFILEDEF(.AREA.,$,#3,1.)", "expected 5 arguments to IfcRectangleProfileDef"},
        {"IFCCIRCLE()", "expected 1 arguments to IfcConic"},
        {"IFCCIRCLE(#3)", "expected 2 arguments to IfcCircle"},
        {"IFCGRIDPLACEMENT()", ""},
        {"IFCTEXTLITERAL()", ""},
        {"IFCFACETEDBREPWITHVOIDS(#3,(#4,#5))", ""},
        // the mixed-case name is the same key
        {"IfcWall('g',#9,$,$,$,$,$,$)", ""},
        // entities without class, and names that are no entity
        {"IFCOWNERHISTORY()", ""},
        {"IFCPOSTALADDRESS($,$,$,$,('a'),$,'c',$,'p','n')", ""},
        {"IFCLABEL('x')", "unknown object type: ifclabel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const IfcFile file(std::string("#1=") + c.record + ";\n");
        // The record is kept even where building fails: IFCLABEL is a known name, so its error
        // appears only when the object is asked for.
        ASSERT_NE(file.db->FindObject(1), nullptr);
        EXPECT_EQ(file.BuildError(1), *c.error ? std::string("(entity #1) ") + c.error : "");
    }
    // The first record builds although it names #2, whose type name is not in the schema and whose
    // record is therefore not kept.
    const IfcFile history("#1=IFCOWNERHISTORY(#2,#3,$,.ADDED.,$,$,$,0);\n#2=IFCTRIANGULATEDFACESET(#3,$,$,((1,2,3)),$);\n");
    EXPECT_STREQ(history.Get(1).className, "unknown");
    EXPECT_NE(history.Get(1).ToPtr<IFC::NotImplemented>(), nullptr);
    EXPECT_EQ(history.db->FindObject(2), nullptr); // a later release's entity is dropped
}

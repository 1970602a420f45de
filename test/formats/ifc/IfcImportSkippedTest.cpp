// What the IFC reader leaves out and what it keeps: skipped spaces and the
// furniture in them, and entities that do not convert.
#include "IfcImportFixture.h"

#include "support/TestLogStream.h"

#include <vorlix/config.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Vorlix;
using IfcTest::ChildNames;
using IfcTest::FindNode;
using IfcTest::Project;
using IfcTest::Site;
using IfcTest::StepFile;

// A 1 m box body (#90), shared by the products below.
const char* const kBox = "#90=IFCPRODUCTDEFINITIONSHAPE($,$,(#91));\n"
                         "#91=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#92));\n"
                         "#92=IFCEXTRUDEDAREASOLID(#93,#11,#13,1.);\n"
                         "#93=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,1.,1.);\n";

// Site > building > storey, as exporters decompose them; the storey aggregates a room
// (`space`, #60) 2 m along x, which holds a chair 1 m further along x.
std::string Storey(const std::string& space) {
    // `space` must define #60, be placed by #61 and end in a newline, as the next record follows
    // it directly. Its text must not reuse the ids taken here: #43, #61 to #74, the box's #90 to
    // #93 and those of the structure helpers. The placements chain by reference: #71 lies in #61,
    // #61 in the storey's #35. The chair therefore stands at 2 + 1 = 3 m, whether or not the room
    // itself converts.
    return Project() + Site() + kBox + IfcTest::BuildingAndStorey() +
           "#43=IFCRELAGGREGATES('0ra4',#2,$,$,#34,(#60));\n" +
           space +
           "#61=IFCLOCALPLACEMENT(#35,#63);\n#63=IFCAXIS2PLACEMENT3D(#64,$,$);\n"
           "#64=IFCCARTESIANPOINT((2.,0.,0.));\n"
           "#70=IFCFURNISHINGELEMENT('0chair',#2,'Chair',$,$,#71,#90,$);\n"
           "#71=IFCLOCALPLACEMENT(#61,#72);\n#72=IFCAXIS2PLACEMENT3D(#73,$,$);\n"
           "#73=IFCCARTESIANPOINT((1.,0.,0.));\n"
           "#74=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc2',#2,$,$,(#70),#60);\n";
}

// Eleven arguments, enough for the nine that the IfcSpatialStructureElement part asks for. The
// room has the same body #90 as the chair.
const char* const kSpace = "#60=IFCSPACE('0space',#2,'Room',$,$,#61,#90,$,.ELEMENT.,.INTERNAL.,$);\n";
// The same room as one exporter wrote it: 8 arguments instead of 11.
const char* const kShortSpace = "#60=IFCSPACE('0space',#2,'Room',$,$,#61,#90,$);\n";

// x of the node's position in the model (before the root's turn to y up).
float ModelX(const vxNode* node) {
    // Starts with the node's own transformation and multiplies each parent's on the left, so the
    // innermost is applied first. For the chair under its room that gives 1, then 2 + 1 = 3.
    vxMatrix4x4 m = node->mTransformation;
    // `p->mParent` ends the walk before the root, whose transformation holds the turn and must
    // stay out. Called on the root itself, the loop does not run and the result is the root's own
    // a4.
    for (const vxNode* p = node->mParent; p && p->mParent; p = p->mParent) m = p->mTransformation * m;
    return m.a4;
}

// The caller passes the importer in so that it can ask for the error text when the result is null.
const vxScene* Read(Importer& importer, const std::string& records, bool skipSpaces) {
    // Has to be set before the read below, which it is meant to steer; both values are set
    // explicitly, so no case leans on the default.
    importer.SetPropertyInteger(VX_CONFIG_IMPORT_IFC_SKIP_SPACE_REPRESENTATIONS, skipSpaces ? 1 : 0);
    return VorlixTest::ReadFromMemory(importer, StepFile(records), vxProcess_ValidateDataStructure, "ifc");
}

// Reads the same model twice, with spaces skipped and with spaces kept, and compares where the
// chair hangs and where it stands.
TEST(IfcImportSkipped, SkippedSpacesLeaveTheirFurnitureUnderTheStorey) {
    Importer importer;
    const vxScene* scene = Read(importer, Storey(kSpace), true);
    ASSERT_NE(nullptr, scene) << importer.GetErrorString();
    EXPECT_EQ(nullptr, FindNode(scene->mRootNode, "IfcSpace_Room_0space"));
    const vxNode* storey = FindNode(scene->mRootNode, "IfcBuildingStorey_Ground_0storey");
    ASSERT_NE(nullptr, storey);
    // An ASSERT, because the lines below index the storey's first child and that node's first
    // child.
    ASSERT_EQ(std::vector<std::string>{"$RelAggregates"}, ChildNames(storey));
    EXPECT_EQ(std::vector<std::string>{"IfcFurnishingElement_Chair_0chair"}, ChildNames(storey->mChildren[0]));
    // The chair keeps its place and its mesh; the room's own mesh is gone.
    const vxNode* chair = storey->mChildren[0]->mChildren[0];
    // 2 m from the room plus 1 m of its own: the room's offset has to survive although its node is
    // gone.
    EXPECT_FLOAT_EQ(3.0f, ModelX(chair));
    EXPECT_EQ(1u, chair->mNumMeshes);
    EXPECT_EQ(1u, scene->mNumMeshes);

    // Asked for, the room is there and holds the chair.
    Importer withSpaces;
    const vxScene* all = Read(withSpaces, Storey(kSpace), false);
    ASSERT_NE(nullptr, all) << withSpaces.GetErrorString();
    const vxNode* space = FindNode(all->mRootNode, "IfcSpace_Room_0space");
    ASSERT_NE(nullptr, space);
    // Containment puts the chair directly below the room, with no "$RelAggregates" node between
    // them as there is for aggregated parts.
    EXPECT_EQ(std::vector<std::string>{"IfcFurnishingElement_Chair_0chair"}, ChildNames(space));
    EXPECT_FLOAT_EQ(3.0f, ModelX(space->mChildren[0]));
}

// The short room has 8 arguments where 9 are needed, so it fails in both settings and the outcome
// must be the same: no room, one warning, and the chair under the storey.
TEST(IfcImportSkipped, ASpaceThatDoesNotConvertLeavesItsFurnitureToo) {
    for (bool skipSpaces : {true, false}) {
        SCOPED_TRACE(skipSpaces ? "spaces skipped" : "spaces asked for");
        VorlixTest::ScopedTestLogger log;
        Importer importer;
        const vxScene* scene = Read(importer, Storey(kShortSpace), skipSpaces);
        ASSERT_NE(nullptr, scene) << importer.GetErrorString();
        // Two relations name the room, the aggregation #43 and the containment #74, yet it is
        // reported once.
        EXPECT_EQ(1u, log.record().count(
                          "IFC: skipping #60=IFCSPACE: (entity #60) expected 9 arguments to IfcSpatialStructureElement"));
        const vxNode* chair = FindNode(scene->mRootNode, "IfcFurnishingElement_Chair_0chair");
        ASSERT_NE(nullptr, chair);
        EXPECT_STREQ("$RelAggregates", chair->mParent->mName.data);
        EXPECT_STREQ("IfcBuildingStorey_Ground_0storey", chair->mParent->mParent->mName.data);
        // The placement #61 is a record of its own and converts although the room that names it
        // does not, so the 2 m still count.
        EXPECT_FLOAT_EQ(3.0f, ModelX(chair));
        EXPECT_EQ(1u, scene->mNumMeshes);
    }
}

// A site holding a good wall (#100) and what a case adds: the site's containment #41
// lists #100 and `contained`.
std::string SiteWith(const std::string& contained, const std::string& records) {
    // `contained` is pasted straight after #100 and so brings its own comma: ",#101" makes the
    // list (#100,#101), and an empty text leaves (#100). The building and storey helper is not
    // used here, as it also defines #41.
    return Project() + Site() + kBox + "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#100" + contained +
           "),#30);\n#100=IFCWALL('0wall',#2,'Good',$,$,#31,#90,$);\n" + records;
}

// Each case breaks one entity in a different role. The import must succeed, warn once and lose no
// more than what depends on that entity.
TEST(IfcImportSkipped, EntitiesThatDoNotConvertAreSkippedAlone) {
    const struct {
        const char* what;
        // DATA records only; the loop wraps them with StepFile.
        std::string file;
        const char* warning;
        // Usually the good wall. For the short profile it is the faulty wall itself: only its
        // solid #104 is lost, and the wall stays with its second solid #92.
        const char* kept;    // a node that must be there
        // Null where the case has no such node to look for. The column goes missing because the
        // broken aggregation is the only relation that names it.
        const char* dropped; // a node that must not
        // One in each case, also where two walls are kept, since both then show the same solid
        // #92.
        unsigned int meshes;
    } cases[] = {
        {"a wall placed by an axis placement",
         SiteWith(",#101", "#101=IFCWALL('0bad',#2,'Bad',$,$,#11,#90,$);\n"),
         "IFC: skipping #101=IFCWALL: (entity #11) ifcaxis2placement3d stands where an IfcObjectPlacement is "
         "referenced",
         "IfcWall_Good_0wall", "IfcWall_Bad_0bad", 1},
        {"a product of a type the schema does not know",
         SiteWith(",#101", "#101=IFCFURNITURE('0f',#2,$,$,$,$,$,$,$);\n"),
         "IFC: skipping #41=IFCRELCONTAINEDINSPATIALSTRUCTURE: a related entity it names is not in the file",
         "IfcWall_Good_0wall", nullptr, 1},
        {"a contained entity that is no product", SiteWith(",#12", ""),
         "IFC: skipping #12=IFCCARTESIANPOINT: it stands where IfcRelContainedInSpatialStructure #41 names an "
         "IfcProduct",
         "IfcWall_Good_0wall", nullptr, 1},
        {"a wall whose profile is short of arguments",
         SiteWith(",#101", "#101=IFCWALL('0bad',#2,'Bad',$,$,#31,#102,$);\n"
                           "#102=IFCPRODUCTDEFINITIONSHAPE($,$,(#103));\n"
                           "#103=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#104,#92));\n"
                           "#104=IFCEXTRUDEDAREASOLID(#105,#11,#13,1.);\n#105=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15);\n"),
         "IFC: skipping #104=IFCEXTRUDEDAREASOLID: (entity #105) expected 5 arguments to IfcRectangleProfileDef",
         "IfcWall_Bad_0bad", nullptr, 1},
        {"a styled item naming its surface style directly",
         SiteWith("", "#110=IFCSTYLEDITEM(#92,(#111),$);\n#111=IFCSURFACESTYLE($,.BOTH.,(#112));\n"
                      "#112=IFCSURFACESTYLESHADING(#113);\n#113=IFCCOLOURRGB($,1.,0.,0.);\n"),
         "IFC: skipping #110=IFCSTYLEDITEM: (entity #111) ifcsurfacestyle stands where an "
         "IfcPresentationStyleAssignment is referenced",
         "IfcWall_Good_0wall", nullptr, 1},
        {"an aggregation short of arguments",
         SiteWith("", "#120=IFCRELAGGREGATES('0ra',#2,$,$,#100);\n"
                      "#101=IFCCOLUMN('0col',#2,'Column',$,$,#31,#90,$);\n"),
         "IFC: skipping #120=IFCRELAGGREGATES: (entity #120) expected 6 arguments to IfcRelDecomposes",
         "IfcWall_Good_0wall", "IfcColumn_Column_0col", 1},
        {"a property set whose property is short of arguments",
         SiteWith("", "#130=IFCRELDEFINESBYPROPERTIES('0rp',#2,$,$,(#100),#131);\n"
                      "#131=IFCPROPERTYSET('0ps',#2,'Pset',$,(#132));\n#132=IFCPROPERTYSINGLEVALUE('Width',$);\n"),
         "IFC: skipping #132=IFCPROPERTYSINGLEVALUE: (entity #132) expected 4 arguments to "
         "IfcPropertySingleValue",
         "IfcWall_Good_0wall", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the count below sees this import's messages alone.
        VorlixTest::ScopedTestLogger log;
        const IfcTest::Import imp(StepFile(c.file));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(1u, log.record().count(c.warning));
        EXPECT_NE(nullptr, FindNode(imp.scene->mRootNode, c.kept));
        // FindNode takes a std::string, which must not be built from a null pointer.
        if (c.dropped) {
            EXPECT_EQ(nullptr, FindNode(imp.scene->mRootNode, c.dropped));
        }
        EXPECT_EQ(c.meshes, imp.scene->mNumMeshes);
    }
}

// Faults in what the import starts from, the root and the units, rather than in single products.
TEST(IfcImportSkipped, ProjectEntitiesThatDoNotConvert) {
    {
        // A site short of arguments: the building is the root.
        VorlixTest::ScopedTestLogger log;
        // The site has 8 arguments instead of 9. No relation names the building, so it is found
        // without the site. Flags 0 replace the fixture's default validation; nothing in this
        // model has a shape.
        const IfcTest::Import imp(StepFile(Project() + "#30=IFCSITE('0site',#2,'Site',$,$,$,$,$);\n"
                                                       "#40=IFCRELAGGREGATES('0ra1',#2,$,$,#1,(#30));\n"
                                                       "#32=IFCBUILDING('0bldg',#2,'B',$,$,$,$,$,.ELEMENT.,$,$,$);\n"),
                                  0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_STREQ("IfcBuilding_B_0bldg", imp.scene->mRootNode->mName.data);
        EXPECT_EQ(1u, log.record().count("IFC: skipping #30=IFCSITE: (entity #30) expected 9 arguments"));
    }
    {
        // Nothing to start from.
        const IfcTest::Import imp(StepFile(Project() + "#30=IFCSITE('0site',#2,'Site',$,$,$,$,$);\n"));
        // The site is again one argument short, but now there is no building to fall back on, so
        // the import fails as a whole.
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_EQ("IFC: no root element found, no IfcSite or IfcBuilding converts", imp.error);
    }
    {
        // A length unit short of arguments: the other units still count.
        VorlixTest::ScopedTestLogger log;
        // The broken unit #23 comes first in the list, so stopping at it would also drop the metre
        // and the radian behind it.
        const IfcTest::Import imp(StepFile(Project("(#23,#21,#22)") + "#23=IFCSIUNIT(*,.LENGTHUNIT.);\n" + Site()), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // The turn to y up is about the x axis and leaves a1 alone, so a1 shows the scale: 1 for
        // metres.
        EXPECT_EQ(1.0f, imp.scene->mRootNode->mTransformation.a1);
        EXPECT_EQ(1u, log.record().count("IFC: skipping #23=IFCSIUNIT: (entity #23) expected"));
    }
}

TEST(IfcImportSkipped, AnEntityUsedManyTimesIsReportedOnce) {
    // Two walls whose bodies share a profile short of arguments.
    VorlixTest::ScopedTestLogger log;
    // The solids #107 and #108 differ in depth, 1 and 2, so they are separate entities that each
    // lead to the profile #109.
    const IfcTest::Import imp(
        StepFile(SiteWith(",#101,#102", "#101=IFCWALL('0w1',#2,'A',$,$,#31,#103,$);\n"
                                        "#102=IFCWALL('0w2',#2,'B',$,$,#31,#104,$);\n"
                                        "#103=IFCPRODUCTDEFINITIONSHAPE($,$,(#105));\n"
                                        "#104=IFCPRODUCTDEFINITIONSHAPE($,$,(#106));\n"
                                        "#105=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#107));\n"
                                        "#106=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#108));\n"
                                        "#107=IFCEXTRUDEDAREASOLID(#109,#11,#13,1.);\n"
                                        "#108=IFCEXTRUDEDAREASOLID(#109,#11,#13,2.);\n"
                                        "#109=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15);\n")));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The text starts at the profile's part of the message, leaving out the prefix that names the
    // skipped entity, so the check does not depend on which solid is reached first.
    EXPECT_EQ(1u, log.record().count("(entity #109) expected 5 arguments to IfcRectangleProfileDef"));
    // Both walls lose their only solid but keep their nodes.
    EXPECT_NE(nullptr, FindNode(imp.scene->mRootNode, "IfcWall_A_0w1"));
    EXPECT_NE(nullptr, FindNode(imp.scene->mRootNode, "IfcWall_B_0w2"));
}

} // namespace

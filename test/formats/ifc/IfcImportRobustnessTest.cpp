// Malformed IFC models: reference cycles, deep nesting and damaged text end
// in a scene or an error, never in a hang or a crash.
#include "IfcImportFixture.h"

#include "support/RobustnessLoops.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using namespace Vorlix;
using IfcTest::FindNode;
using IfcTest::Import;
using IfcTest::Project;
using IfcTest::Site;
using IfcTest::StepFile;

// A storey (#34) aggregated by the site, with a wall (#100) whose body is a box.
std::string Storey(const std::string& storeyPlacement = "#35") {
    // The wall's placement #101 is relative to #35, not to whatever the storey itself names.
    // Passing "#36" therefore puts the storey on another chain while the wall and its body stay
    // intact. Ids used but not defined here, such as #2, #10, #11, #13 and #15, must come from the
    // fixture.
    return Project() + Site() + "#34=IFCBUILDINGSTOREY('0storey',#2,'Ground',$,$," + storeyPlacement +
           ",$,$,.ELEMENT.,0.);\n"
           "#35=IFCLOCALPLACEMENT(#31,#11);\n"
           "#41=IFCRELAGGREGATES('0ra2',#2,$,$,#30,(#34));\n"
           "#43=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#100),#34);\n"
           "#100=IFCWALL('0wall',#2,'Wall',$,$,#101,#102,$);\n"
           "#101=IFCLOCALPLACEMENT(#35,#11);\n"
           "#102=IFCPRODUCTDEFINITIONSHAPE($,$,(#106));\n"
           "#106=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#109));\n"
           "#109=IFCEXTRUDEDAREASOLID(#110,#11,#13,3.);\n"
           "#110=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,4.,0.2);\n";
}

// Each case appends records to Storey() that close a loop, two through the spatial relations and
// two through placements. The loop has to be cut with a warning while the wall, which does not
// depend on it, is still imported.
TEST(IfcImportRobustness, CyclesTerminate) {
    const struct {
        const char* what;
        std::string text;
        const char* warning;
    } cases[] = {
        {"a storey that aggregates itself",
         Storey() + "#44=IFCRELAGGREGATES('0ra3',#2,$,$,#34,(#34));\n",
         "it is part of itself through its containment or aggregation"},
        {"a storey that contains itself",
         Storey() + "#44=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc2',#2,$,$,(#34),#34);\n",
         "it is part of itself through its containment or aggregation"},
        {"placements relative to each other",
         Storey("#36") + "#36=IFCLOCALPLACEMENT(#37,#11);\n#37=IFCLOCALPLACEMENT(#36,#11);\n",
         "IfcLocalPlacement chain returns to a placement of its own"},
        {"a placement relative to itself", Storey("#36") + "#36=IFCLOCALPLACEMENT(#36,#11);\n",
         "IfcLocalPlacement chain returns to a placement of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh log for each case matters because neighbouring cases expect the same text: a
        // warning left over from one would satisfy the next.
        VorlixTest::ScopedTestLogger log;
        const Import imp(StepFile(c.text));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // Node names join the type, the name and the GlobalId, so this finds #100. A product with
        // '$' as its name has "Unnamed" in the middle, which later tests rely on.
        EXPECT_NE(nullptr, FindNode(imp.scene->mRootNode, "IfcWall_Wall_0wall"));
        EXPECT_TRUE(log.record().contains(c.warning));
    }
}

// Here the loop runs through geometry: representation #202 holds item #203, which uses map #204,
// which names #202 again. The item has to be dropped while the chair that owns it stays in the
// scene.
TEST(IfcImportRobustness, MappedRepresentationsThatMapThemselves) {
    // The map's representation is the mapped representation that uses the map.
    const std::string text = Storey() +
                             "#200=IFCFURNISHINGELEMENT('0chair',#2,'Chair',$,$,#101,#201,$);\n"
                             "#201=IFCPRODUCTDEFINITIONSHAPE($,$,(#202));\n"
                             "#202=IFCSHAPEREPRESENTATION(#10,'Body','MappedRepresentation',(#203));\n"
                             "#203=IFCMAPPEDITEM(#204,#205);\n"
                             "#204=IFCREPRESENTATIONMAP(#11,#202);\n"
                             "#205=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#12,$,$);\n"
                             "#44=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc2',#2,$,$,(#200),#34);\n";
    VorlixTest::ScopedTestLogger log;
    const Import imp(StepFile(text));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* chair = FindNode(imp.scene->mRootNode, "IfcFurnishingElement_Chair_0chair");
    ASSERT_NE(nullptr, chair);
    // The chair's only shape is the looping item, so a child node here would mean that the map had
    // been followed at least once.
    EXPECT_EQ(0u, chair->mNumChildren);
    EXPECT_TRUE(log.record().contains("skipping mapped entity of type IfcMappedItem"));
}

TEST(IfcImportRobustness, DeepSpatialNestingIsCut) {
    // Ten thousand storeys, each aggregating the next.
    std::string text = Project() + Site() + "#41=IFCRELAGGREGATES('0ra',#2,$,$,#30,(#1000));\n";
    // Storeys take the ids #1000 to #10999 and the relations start at #100000, so the two ranges
    // stay apart. Raising this count far enough would make them collide.
    const int levels = 10000;
    for (int i = 0; i < levels; ++i) {
        const std::string id = std::to_string(1000 + i);
        text += "#" + id + "=IFCBUILDINGSTOREY('s" + id + "',#2,$,$,$,$,$,$,.ELEMENT.,0.);\n";
        // The last storey aggregates nothing. Without this check its relation would name #11000,
        // which is never written.
        if (i + 1 < levels) {
            text += "#" + std::to_string(100000 + i) + "=IFCRELAGGREGATES('r" + id + "',#2,$,$,#" + id + ",(#" +
                    std::to_string(1001 + i) + "));\n";
        }
    }
    VorlixTest::ScopedTestLogger log;
    const Import imp(StepFile(text), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Only the warning is checked, not the depth at which nesting stops, so the limit may change
    // as long as it stays below these 10000 levels.
    EXPECT_TRUE(log.record().contains("the spatial structure is nested deeper than"));
}

TEST(IfcImportRobustness, ChainsOfPlacementsAreResolvedOnce) {
    // Every product's placement ends a long chain; each link is converted once.
    std::string text = Storey();
    // The chain runs from #10000, which has no parent, to #29999. With 200 walls at its end,
    // walking it anew for each wall would take 200 x 20000 = 4,000,000 steps instead of 20000.
    const int links = 20000;
    for (int i = 0; i < links; ++i) {
        text += "#" + std::to_string(10000 + i) + "=IFCLOCALPLACEMENT(" +
                (i ? "#" + std::to_string(9999 + i) : std::string("$")) + ",#11);\n";
    }
    std::string related;
    for (int i = 0; i < 200; ++i) {
        const std::string id = std::to_string(50000 + i);
        // All 200 walls name the last link, #29999, so each of them needs the whole chain. They
        // have no shape, which leaves placements as the main work of the import.
        text += "#" + id + "=IFCWALL('w" + id + "',#2,$,$,$,#" + std::to_string(10000 + links - 1) + ",$,$);\n";
        related += (i ? ",#" : "#") + id;
    }
    text += "#45=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc3',#2,$,$,(" + related + "),#34);\n";
    const Import imp(StepFile(text), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    // A link in the middle that does not convert: the walls that need the chain are skipped,
    // the chain is not walked again for each of them, and it is reported once (found by fuzzing).
    const std::string link = "#12863=IFCLOCALPLACEMENT(#12862,#11);";
    std::string broken = text;
    // The replacement changes a single character, the L of the type name, and keeps the length.
    // The search text must match the record exactly as the loop above wrote it: if find() returned
    // npos, replace() would throw std::out_of_range.
    broken.replace(broken.find(link), link.size(), "#12863=IFC;OCALPLACEMENT(#12862,#11);");
    // The log starts after the import of the intact file, so the count below covers the broken one
    // alone.
    VorlixTest::ScopedTestLogger log;
    const Import cut(StepFile(broken), 0);
    ASSERT_NE(nullptr, cut.scene) << cut.error;
    EXPECT_EQ(nullptr, FindNode(cut.scene->mRootNode, "IfcWall_Unnamed_w50000"));
    // This wall is placed through #101 and #35, outside the long chain, so the broken link must
    // not cost it its node.
    EXPECT_NE(nullptr, FindNode(cut.scene->mRootNode, "IfcWall_Wall_0wall"));
    // The prefix "#50" fits every id from #50000 to #50199, so a count of one means that a single
    // message stands for all 200 walls.
    EXPECT_EQ(1u, log.record().count("IFC: skipping #50"));
}

TEST(IfcImportRobustness, SharedPartsOnManyLevelsCannotMultiplyWithoutEnd) {
    // Each storey aggregates the next one many times: copies^levels nodes if nothing stopped
    // it, and each copy would walk the copies' references again (found by fuzzing).
    const struct {
        // The two shapes grow in different ways. Six levels of 16 copies would give 16^6 =
        // 16,777,216 storeys at the bottom; three levels of 3000 copies would give 27,000,000,000
        // from far fewer levels, so a limit on depth alone would not stop either.
        int levels, copies;
    } cases[] = {{6, 16}, {3, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copies);
        std::string text = Project() + Site() + "#41=IFCRELAGGREGATES('0ra',#2,$,$,#30,(#1000));\n";
        for (int level = 0; level < c.levels; ++level) {
            const std::string id = std::to_string(1000 + level), next = std::to_string(1001 + level);
            text += "#" + id + "=IFCBUILDINGSTOREY('s" + id + "',#2,$,$,$,$,$,$,.ELEMENT.,0.);\n";
            text += "#" + std::to_string(2000 + level) + "=IFCRELAGGREGATES('r" + id + "',#2,$,$,#" + id + ",(";
            // The list repeats one id, so a short record asks for many copies of the same storey.
            // The file grows with levels x copies, while the tree it describes grows with copies
            // to the power of levels.
            for (int k = 0; k < c.copies; ++k) text += (k ? ",#" : "#") + next;
            text += "));\n";
        }
        // The loop writes storeys up to level c.levels - 1, and the last relation names one more.
        // This record supplies it, for example #1006 when there are six levels, and it aggregates
        // nothing.
        text += "#" + std::to_string(1000 + c.levels) + "=IFCBUILDINGSTOREY('s',#2,$,$,$,$,$,$,.ELEMENT.,0.);\n";
        VorlixTest::ScopedTestLogger log;
        const Import imp(StepFile(text), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(1u, log.record().count("the spatial structure follows more relationship references than the file "
                                         "can describe, skipping the products past them"));
        // Products were left out, so the scene has to say so itself and not only in the log.
        EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    }
}

// One shared property set is cheap in the file but is copied to each wall: 600 x 1000 = 600,000
// metadata entries from about 1600 records. The first part checks the limit on that growth, the
// second checks how damaged copies of the same file are handled.
TEST(IfcImportRobustness, APropertySetSharedByManyProductsIsBounded) {
    // 600 properties on each of 1000 walls: many more entries than the file's size allows.
    std::string text = Storey(), properties, walls;
    for (int i = 0; i < 600; ++i) {
        const std::string id = std::to_string(10000 + i);
        text += "#" + id + "=IFCPROPERTYSINGLEVALUE('p" + id + "',$,IFCLABEL('v'),$);\n";
        properties += (i ? ",#" : "#") + id;
    }
    for (int i = 0; i < 1000; ++i) {
        const std::string id = std::to_string(20000 + i);
        text += "#" + id + "=IFCWALL('w" + id + "',#2,$,$,$,$,$,$);\n";
        walls += (i ? ",#" : "#") + id;
    }
    text += "#170=IFCPROPERTYSET('0ps',#2,'P',$,(" + properties + "));\n"
            "#174=IFCRELDEFINESBYPROPERTIES('0rp',#2,$,$,(" + walls + "),#170);\n"
            "#44=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc2',#2,$,$,(" + walls + "),#34);\n";
    VorlixTest::ScopedTestLogger log;
    const std::string file = StepFile(text);
    const Import imp(file, 0);
    // The allowance is worked out from the size of the complete file, so the StepFile() text is
    // kept in a variable and used both for the import and for this check.
    EXPECT_TRUE(VorlixTest::CutAtTheObjectBudget(imp.scene, imp.error, log.record(),
                                                 "the products and property sets past it are left out",
                                                 VorlixTest::DefaultAllowance(file.size())));
    // The limit leaves out products and sets as a whole and must not thin them out: the first wall
    // is within it and keeps all 600 properties.
    const vxNode* first = FindNode(imp.scene->mRootNode, "IfcWall_Unnamed_w20000");
    ASSERT_TRUE(first && first->mMetaData);
    EXPECT_EQ(600u, first->mMetaData->mNumProperties);

    // Damaged copies (found by fuzzing): what does not convert is left out alone and reported
    // once, and the records the walls share are not read again for each wall.
    std::string missing = text; // a property and a wall of unknown types
    // The count 29 is the length of the search text, and the 14 on the next line likewise. Both
    // must be changed together with the strings, or the edit would eat into the arguments.
    missing.replace(missing.find("#10002=IFCPROPERTYSINGLEVALUE"), 29, "#10002=IFCPROPERTYSINGLEVALUEX");
    missing.replace(missing.find("#20968=IFCWALL"), 14, "#20968=IFCIFCWALL");
    std::string unknown = text; // no property converts
    // Stepping on by 24, the length of the search text, resumes after the name just changed. The
    // added X keeps a changed record from matching again, so the loop ends.
    for (size_t at = 0; (at = unknown.find("=IFCPROPERTYSINGLEVALUE(", at)) != std::string::npos; at += 24) {
        unknown.replace(at, 24, "=IFCPROPERTYSINGLEVALUEX(");
    }
    std::string unassigned = missing; // the shared assignment does not parse
    // The pair of ids occurs twice, first in assignment #174 and then in containment #44, and
    // find() returns the first. Only the assignment loses its comma, so the walls stay in the
    // storey but get no properties.
    unassigned.replace(unassigned.find("#20005,#20006"), 13, "#20005#20006");
    const struct {
        const char* what;
        std::string file;
        unsigned int properties;
        const char* warning;
    } damaged[] = {
        {"missing property", missing, 599, "IFC: skipping #170=IFCPROPERTYSET: a property it names is not in the file"},
        {"no property", unknown, 0, "IFC: skipping #170=IFCPROPERTYSET: a property it names is not in the file"},
        {"damaged assignment", unassigned, 0, "IFC: skipping #174=IFCRELDEFINESBYPROPERTIES"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        // One logger serves all the cases, so its record is emptied before each import. Otherwise
        // the count of one below would include earlier messages.
        log.record().clear();
        const Import cut(StepFile(d.file), 0);
        ASSERT_NE(nullptr, cut.scene) << cut.error;
        const vxNode* wall = FindNode(cut.scene->mRootNode, "IfcWall_Unnamed_w20000");
        ASSERT_NE(nullptr, wall);
        // A wall without metadata counts as one with zero properties, so either form is accepted
        // when nothing could be assigned.
        EXPECT_EQ(d.properties, wall->mMetaData ? wall->mMetaData->mNumProperties : 0u);
        EXPECT_EQ(1u, log.record().count(d.warning));
        // Wall #20968 was damaged in "missing", and "unassigned" was copied from that text, so it
        // must be absent in both. Only "unknown" was made from the intact text and must still have
        // it.
        EXPECT_EQ(d.file == unknown, nullptr != FindNode(cut.scene->mRootNode, "IfcWall_Unnamed_w20968"));
    }
}

// A building small enough for a loop over every prefix and over flipped bytes.
std::string SmallModel() {
    // The style records lead from #113 to colour #117 and so give the box a colour, and list
    // property #171 mixes an integer, a real and a label. The next test looks for several of these
    // records by their exact text, so a change of spacing here breaks its searches.
    return StepFile(Storey() + "#113=IFCSTYLEDITEM(#109,(#114),$);\n"
                               "#114=IFCPRESENTATIONSTYLEASSIGNMENT((#115));\n"
                               "#115=IFCSURFACESTYLE($,.POSITIVE.,(#116));\n"
                               "#116=IFCSURFACESTYLESHADING(#117);\n"
                               "#117=IFCCOLOURRGB($,1.,0.,0.);\n"
                               "#170=IFCPROPERTYSET('0ps',#2,'P',$,(#171));\n"
                               "#171=IFCPROPERTYLISTVALUE('L',$,(IFCINTEGER(1),IFCREAL(2.5),IFCLABEL('a')),$);\n"
                               "#174=IFCRELDEFINESBYPROPERTIES('0rp',#2,$,$,(#100),#170);\n");
}

// Attributes a file leaves unset ('$') or marks as derived ('*') where an exporter may: each
// file imports to a scene, or is refused with an error text.
TEST(IfcImportRobustness, UnsetAttributesAreNeverDereferenced) {
    // The base is already a complete file, so the cases edit finished text and pass it to Import
    // without another StepFile() call.
    const std::string base = SmallModel();
    // The model with one record replaced and more added.
    const auto with = [&](const std::string& find, const std::string& replace, const std::string& more = "") {
        std::string text = base;
        const size_t at = text.find(find);
        // All the case texts are built before the loop sets its trace, so the message carries the
        // search text to show which edit found nothing.
        EXPECT_NE(std::string::npos, at) << find;
        if (at != std::string::npos) text.replace(at, find.size(), replace);
        // The extra records go in front of all the others, right after the "DATA;" line. That
        // works because STEP records may refer to ids defined later. A case that only adds records
        // passes the same text as find and replace.
        return text.insert(text.find("DATA;\n") + 6, more);
    };
    const std::string context = "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#11,$);";
    const std::string profile = "#110=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,4.,0.2);";
    const std::string closed = "#110=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#112);\n";
    // The trim runs from 0 to 6.28318530718, a full turn in radians, so the circle or ellipse that
    // a case defines as #111 closes on itself and can bound a profile.
    const std::string trimmed =
        "#112=IFCTRIMMEDCURVE(#111,(IFCPARAMETERVALUE(0.)),(IFCPARAMETERVALUE(6.28318530718)),.T.,.PARAMETER.);";
    const std::string solid = "#109=IFCEXTRUDEDAREASOLID(#110,#11,#13,3.);";
    const std::string body = "#106=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#109));";
    // The new record keeps the id #106, so the wall's shape #102 still leads to it whatever type
    // and item a case puts in.
    const auto shape = [](const char* type, const char* item) {
        return std::string("#106=IFCSHAPEREPRESENTATION(#10,'Body','") + type + "',(" + item + "));";
    };
    const std::string clipped = shape("Clipping", "#120");
    const std::string halfSpace = "#120=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#109,#121);\n";
    const std::string placement = "#101=IFCLOCALPLACEMENT(#35,#11);";
    const std::string shading = "#116=IFCSURFACESTYLESHADING(#117);";
    const std::string units = "#20=IFCUNITASSIGNMENT((#21,#22));";
    // This swaps length unit #21 for #25, which the converted unit cases define in their added
    // records.
    const std::string foot = "#20=IFCUNITASSIGNMENT((#25,#22));";
    const struct {
        const char* what;
        std::string file;
        // True demands a scene in which the wall has exactly one mesh. False demands nothing about
        // the mesh: the file may be refused, or the wall may be there with or without a body.
        bool wallMesh; // the wall keeps its body
    } cases[] = {
        {"world coordinate system derived",
         with(context, "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,*,$);"), true},
        {"world coordinate system unset",
         with(context, "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,$,$);"), true},
        {"a subcontext as the project's context",
         with("(#10),#20);", "(#17),#20);",
              "#17=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#10,$,.MODEL_VIEW.,$);\n"),
         true},
        {"context type and precision unset",
         with(context, "#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,$,3,$,#11,$);"), true},
        {"a circle whose position is derived", with(profile, closed + "#111=IFCCIRCLE(*,0.5);\n" + trimmed), true},
        {"a circle whose position is unset", with(profile, closed + "#111=IFCCIRCLE($,0.5);\n" + trimmed), true},
        {"an ellipse whose position is derived", with(profile, closed + "#111=IFCELLIPSE(*,0.5,0.2);\n" + trimmed),
         true},
        {"a composite curve whose segments are derived",
         with(profile, "#110=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#111);\n#111=IFCCOMPOSITECURVE(*,*);"), false},
        {"a profile whose outer curve is derived", with(profile, "#110=IFCARBITRARYCLOSEDPROFILEDEF(*,*,*);"), false},
        {"a rectangle whose position is derived", with(profile, "#110=IFCRECTANGLEPROFILEDEF(.AREA.,*,*,4.,0.2);"),
         false},
        {"an extrusion whose area and position are derived",
         with(solid, "#109=IFCEXTRUDEDAREASOLID(*,*,#13,3.);"), false},
        {"boolean operands derived", with(body, clipped, "#120=IFCBOOLEANRESULT(.DIFFERENCE.,*,*);\n"), false},
        {"boolean operands unset", with(body, clipped, "#120=IFCBOOLEANRESULT(.DIFFERENCE.,$,$);\n"), false},
        {"boolean operator derived",
         with(body, clipped,
              "#120=IFCBOOLEANRESULT(*,#109,#121);\n#121=IFCHALFSPACESOLID(#122,.T.);\n#122=IFCPLANE(#11);\n"),
         false},
        {"a half-space derived through and through",
         with(body, clipped, halfSpace + "#121=IFCHALFSPACESOLID(*,*);\n"), false},
        {"a plane whose position is derived",
         with(body, clipped, halfSpace + "#121=IFCHALFSPACESOLID(#122,.T.);\n#122=IFCPLANE(*);\n"), false},
        {"a brep whose shell is derived", with(body, shape("Brep", "#130"), "#130=IFCFACETEDBREP(*);\n"), false},
        {"a face whose bound is derived",
         with(body, shape("Brep", "#130"),
              "#130=IFCFACETEDBREP(#131);\n#131=IFCCLOSEDSHELL((#132));\n#132=IFCFACE((#133));\n"
              "#133=IFCFACEOUTERBOUND(*,*);\n"),
         false},
        {"a swept disk with no inner radius",
         with(body, shape("AdvancedSweptSolid", "#130"),
              "#130=IFCSWEPTDISKSOLID(#131,0.1,$,0.,1.);\n#131=IFCPOLYLINE((#12,#132));\n"
              "#132=IFCCARTESIANPOINT((0.,0.,2.));\n"),
         false},
        {"a mapped item whose operator and map are partly derived",
         with(body, shape("MappedRepresentation", "#140"),
              "#140=IFCMAPPEDITEM(#141,#143);\n#141=IFCREPRESENTATIONMAP(*,#142);\n"
              "#142=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#109));\n"
              "#143=IFCCARTESIANTRANSFORMATIONOPERATOR3D(*,*,*,*,*);\n"),
         false},
        {"a placement whose location is derived",
         with(placement, "#101=IFCLOCALPLACEMENT(#35,#150);", "#150=IFCAXIS2PLACEMENT3D(*,$,$);\n"), false},
        {"a local placement whose placement is derived", with(placement, "#101=IFCLOCALPLACEMENT($,*);"), true},
        {"a local placement whose placement is unset", with(placement, "#101=IFCLOCALPLACEMENT($,$);"), true},
        {"a product whose placement and shape are derived",
         with("#100=IFCWALL('0wall',#2,'Wall',$,$,#101,#102,$);", "#100=IFCWALL('0wall',#2,*,*,*,*,*,*);"), false},
        {"a representation whose context, name and type are derived",
         with(body, "#106=IFCSHAPEREPRESENTATION(*,*,*,(#109));"), true},
        {"styles with unset names and colours",
         with(shading, "#116=IFCSURFACESTYLERENDERING(#119,$,$,$,$,$,$,$,.FLAT.);",
              "#118=IFCSTYLEDITEM(#109,(#114),*);\n#119=IFCCOLOURRGB(*,1.,0.,0.);\n"),
         true},
        {"a styled item whose item is derived",
         with("#113=IFCSTYLEDITEM(#109,(#114),$);", "#113=IFCSTYLEDITEM(*,(#114),*);"), true},
        {"a shading whose colour is derived", with(shading, "#116=IFCSURFACESTYLESHADING(*);"), true},
        {"property values unset",
         with("(#171));", "(#171,#172));", "#172=IFCPROPERTYSINGLEVALUE('S',*,$,$);\n"), true},
        {"a void relation whose opening is derived",
         with(placement, placement, "#160=IFCRELVOIDSELEMENT('0rv',#2,$,$,#100,*);\n"), true},
        {"a converted unit whose measure has no unit",
         with(units, foot,
              "#25=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'FOOT',#26);\n"
              "#26=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),$);\n"),
         true},
        {"a converted unit with no measure",
         with(units, foot, "#25=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'FOOT',$);\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Import imp(c.file);
        // A refused file has no scene to search, so the case ends here. It passes only if there is
        // an error text and the case did not require the body.
        if (!imp.scene) {
            EXPECT_FALSE(imp.error.empty());
            EXPECT_FALSE(c.wallMesh) << imp.error;
            continue;
        }
        const vxNode* wall = FindNode(imp.scene->mRootNode, "IfcWall_Wall_0wall");
        if (c.wallMesh) {
            ASSERT_NE(nullptr, wall);
            EXPECT_EQ(1u, wall->mNumMeshes);
        }
    }
}

// Random boolean differences of a box: planes, bounded half-spaces and boxes at random
// places and turns, with coincident and huge values among them. Each ends with finite
// corners from finite input and polygons of at least three corners.
TEST(IfcImportRobustness, RandomBooleanDifferences) {
    // The fixed seed makes a failing round repeatable with the same build. The distributions and
    // the order in which operands of + are evaluated are not fixed by the standard, so another
    // toolchain may produce different shapes.
    std::mt19937 rng(7);
    const auto number = [&]() {
        const double special[] = {0., 1., -1., 0.5, 5., -5., 1e-12, 1e12};
        // One draw in five takes a special value. With the box's sides of 10 and height of 1,
        // values such as 5, -5, 0 and 1 can put a cut right on a face or corner, which the uniform
        // draws would hardly ever do.
        if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) {
            return special[std::uniform_int_distribution<int>(0, 7)(rng)];
        }
        return std::uniform_real_distribution<double>(-6, 6)(rng);
    };
    const auto text = [&](double v) {
        char buffer[64];
        // Seventeen significant digits let a double survive the trip through text unchanged. Whole
        // numbers print without a point, and a STEP real needs one, so 5 becomes "5." and 1e12
        // becomes "1000000000000.".
        std::snprintf(buffer, sizeof(buffer), "%.17g", v);
        std::string s = buffer;
        if (s.find_first_of(".e") == std::string::npos) s += ".";
        return s;
    };
    const auto point = [&](int id, int dims) {
        std::string r = "#" + std::to_string(id) + "=IFCCARTESIANPOINT((" + text(number());
        for (int i = 1; i < dims; ++i) r += "," + text(number());
        return r + "));\n";
    };
    const auto direction = [&](int id) {
        // Nothing keeps the three parts from all being 0, so a direction without length is among
        // the possible inputs.
        return "#" + std::to_string(id) + "=IFCDIRECTION((" + text(number()) + "," + text(number()) + "," +
               text(number()) + "));\n";
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // The box #101 (10 x 10 x 1) of the geometry tests, then what cuts it: #140.
        std::string records = "#100=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,10.,10.);\n"
                              "#101=IFCEXTRUDEDAREASOLID(#100,#11,#13,1.);\n";
        records += point(120, 3) + direction(121) + "#122=IFCAXIS2PLACEMENT3D(#120,#121,$);\n#123=IFCPLANE(#122);\n";
        // The outline closes by naming #124 again at its end. Its four corners are drawn
        // independently, so it may cross itself or have corners that coincide.
        records += point(124, 2) + point(125, 2) + point(126, 2) + point(127, 2) +
                   "#128=IFCPOLYLINE((#124,#125,#126,#127,#124));\n";
        records += point(130, 3) + direction(131) + "#132=IFCAXIS2PLACEMENT3D(#130,#131,$);\n";
        // The absolute value keeps the sides of the cutting box from being negative, but a side of
        // 0 can still occur.
        records += "#133=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15," + text(std::abs(number())) + "," +
                   text(std::abs(number())) + ");\n";
        const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
        if (kind == 0) {
            records += "#135=IFCHALFSPACESOLID(#123,.T.);\n";
        } else if (kind == 1) {
            records += "#135=IFCPOLYGONALBOUNDEDHALFSPACE(#123,.F.,#132,#128);\n";
        } else {
            // The box is extruded along #121, the direction drawn for the plane, and not along an
            // axis of its own. Its depth may be 0 or negative.
            records += "#135=IFCEXTRUDEDAREASOLID(#133,#132,#121," + text(number()) + ");\n";
        }
        // Now and then cut twice, the second time by the first cut.
        records += "#140=IFCBOOLEANRESULT(.DIFFERENCE.,#101,#135);\n#141=IFCBOOLEANRESULT(.DIFFERENCE.,#140,#135);\n";
        const IfcTest::Model m(records);
        IFC::TempMesh result;
        // Rounds 0, 4, 8 and so on, 75 of the 300, evaluate #141, which cuts the result of #140
        // with the same #135 again. The second cut then meets faces that lie exactly on the
        // cutter.
        IFC::ProcessBoolean(m.Get<IFC::IfcBooleanResult>(round % 4 ? 140 : 141), result, *m.conv);
        size_t corners = 0;
        for (unsigned int n : result.vertexCounts) {
            EXPECT_GE(n, 3u);
            corners += n;
        }
        // The mesh holds its polygons as a list of corner counts beside one flat list of corners,
        // so the counts must add up to the size of that list. An empty result passes too.
        EXPECT_EQ(corners, result.vertices.size());
        // One infinite or NaN coordinate makes the sum non-finite, so a single check covers all
        // three.
        for (const vxVector3d& v : result.vertices) EXPECT_TRUE(std::isfinite(v.x + v.y + v.z));
    }
}

TEST(IfcImportRobustness, EveryPrefixEndsCleanly) {
    // The whole model has to import first. If it were refused early, the prefixes would all be
    // refused as well and the loop would pass without reaching the geometry or property code.
    const Import full(SmallModel());
    ASSERT_NE(nullptr, full.scene) << full.error;
    const vxNode* wall = FindNode(full.scene->mRootNode, "IfcWall_Wall_0wall");
    ASSERT_TRUE(wall && wall->mMetaData);
    // The list property arrives as one string, with the label quoted and the numbers bare. The
    // cast has no type check, so it relies on the first value being that list, the only property
    // in the model.
    EXPECT_STREQ("[1,2.5,'a']", static_cast<const vxString*>(wall->mMetaData->mValues[0].mData)->data);
    VorlixTest::ExpectEveryPrefixEndsCleanly<Import>(SmallModel(), 7);
}

TEST(IfcImportRobustness, FlippedBytesEndCleanly) {
    // This starts from the same model as the prefix test, which is the one that checks that it
    // imports whole when undamaged.
    VorlixTest::ExpectFlippedBytesEndCleanly<Import>(SmallModel(), 5);
}

} // namespace

// Surface styles as materials, property texts, the order of representations
// and parent-relative transformations of the IFC reader.
#include "IfcImportFixture.h"

#include "support/TestLogStream.h"

#include <vorlix/material.h>
#include <vorlix/metadata.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Vorlix;
using namespace Vorlix::IFC;
using IfcTest::Model;

// A box (#100) styled by `style` (#120) through a styled item.
std::string Styled(const std::string& style, const char* side = "BOTH") {
    // The records form a chain: styled item #110 ties box #100 to assignment #111, which names
    // surface style #120, which names #121. The caller's text has to define #121, or the chain has
    // no end. Colours #130 (red) and #131 (blue) are there for #121 to refer to, and the remaining
    // numbers such as #11 and #13 come from the model's common records.
    return "#99=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,1.,1.);\n#100=IFCEXTRUDEDAREASOLID(#99,#11,#13,1.);\n"
           "#110=IFCSTYLEDITEM(#100,(#111),$);\n#111=IFCPRESENTATIONSTYLEASSIGNMENT((#120));\n"
           "#120=IFCSURFACESTYLE('Paint',." +
           std::string(side) + ".,(#121));\n#130=IFCCOLOURRGB($,1.,0.,0.);\n#131=IFCCOLOURRGB($,0.,0.,1.);\n" + style;
}

TEST(IfcImportMaterials, SurfaceStylesBecomeMaterials) {
    // The method name alone does not settle the shading: BLINN gives Blinn when the specular
    // colour #131 is present, but Gouraud when it is missing. An unknown method falls back to
    // Phong with a warning.
    const struct {
        const char* what;
        std::string records;
        const char* side;
        // False means the opacity key must be absent, and the opacity beside it is then not
        // compared. The rendering row has transparency 0.25, which becomes opacity 1 - 0.25 =
        // 0.75.
        bool hasOpacity;
        float opacity;
        int shading; // -1: no shading model
        // Null means the log is not checked for that row; it does not claim that the log stays
        // empty.
        const char* warning;
    } cases[] = {
        {"shading only", "#121=IFCSURFACESTYLESHADING(#130);\n", "BOTH", false, 0, -1, nullptr},
        {"rendering without specular colour", "#121=IFCSURFACESTYLERENDERING(#130,0.25,$,$,$,$,$,$,.BLINN.);\n",
         "BOTH", true, 0.75f, vxShadingMode_Gouraud, nullptr},
        {"blinn", "#121=IFCSURFACESTYLERENDERING(#130,$,$,$,$,$,#131,IFCSPECULAREXPONENT(10.),.BLINN.);\n", "BOTH",
         false, 0, vxShadingMode_Blinn, nullptr},
        {"flat", "#121=IFCSURFACESTYLERENDERING(#130,$,$,$,$,$,#131,IFCSPECULAREXPONENT(10.),.FLAT.);\n", "BOTH",
         false, 0, vxShadingMode_NoShading, nullptr},
        {"unknown method", "#121=IFCSURFACESTYLERENDERING(#130,$,$,$,$,$,#131,IFCSPECULAREXPONENT(10.),.GLASS.);\n",
         "BOTH", false, 0, vxShadingMode_Phong, "shading mode GLASS not recognized by Vorlix, using Phong instead"},
        {"one side only", "#121=IFCSURFACESTYLESHADING(#130);\n", "POSITIVE", false, 0, -1,
         "ignoring surface side marker on IFC::IfcSurfaceStyle: POSITIVE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The logger has to exist before the model is read and its materials made, and it lives
        // for one row, so a warning is matched against the row that caused it.
        VorlixTest::ScopedTestLogger log;
        const Model m(Styled(c.records, c.side));
        const IfcRepresentationItem& item = m.Get<IfcRepresentationItem>(100);
        // The styled material lands at index 1, behind the one at slot 0. These two checks are
        // fatal because the next line reads that slot.
        ASSERT_EQ(1u, ProcessMaterials(item, *m.conv));
        ASSERT_EQ(2u, m.conv->materials.size());
        const vxMaterial* mat = m.conv->materials[1];
        vxString name;
        EXPECT_EQ(vxReturn_SUCCESS, mat->Get("?mat.name", 0, 0, name));
        EXPECT_STREQ("Paint", name.data);
        vxColor4D diffuse;
        EXPECT_EQ(vxReturn_SUCCESS, mat->Get("$clr.diffuse", 0, 0, diffuse));
        // Red 1 and green 0 come from #130. Had the specular colour #131 been taken instead, red
        // would be 0.
        EXPECT_EQ(1.0f, diffuse.r);
        EXPECT_EQ(0.0f, diffuse.g);
        float opacity = -1;
        // Compares presence with expectation in both directions, so an opacity that is written
        // without being asked for fails as well.
        EXPECT_EQ(c.hasOpacity, mat->Get("$mat.opacity", 0, 0, opacity) == vxReturn_SUCCESS);
        if (c.hasOpacity) {
            EXPECT_FLOAT_EQ(c.opacity, opacity);
        }
        // The result of Get is ignored on purpose: when the key is absent the variable keeps its
        // -1, which is what the rows without a shading model expect.
        int shading = -1;
        mat->Get("$mat.shadingm", 0, 0, shading);
        EXPECT_EQ(c.shading, shading);
        if (c.warning) {
            EXPECT_TRUE(log.record().contains(c.warning));
        }

        // Every styled mesh gets a material of its own, equal to the first.
        EXPECT_EQ(2u, ProcessMaterials(item, *m.conv));
        ASSERT_EQ(3u, m.conv->materials.size());
    }
}

// No styled item points at #100 here, so the lookup has to end at the default material in slot 0
// rather than add one of its own.
TEST(IfcImportMaterials, AnItemWithoutStyleGetsTheDefault) {
    const Model m("#99=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,1.,1.);\n#100=IFCEXTRUDEDAREASOLID(#99,#11,#13,1.);\n");
    EXPECT_EQ(0u, ProcessMaterials(m.Get<IfcRepresentationItem>(100), *m.conv));
    ASSERT_EQ(1u, m.conv->materials.size());
    vxString name;
    ASSERT_EQ(vxReturn_SUCCESS, m.conv->materials[0]->Get("?mat.name", 0, 0, name));
    EXPECT_STREQ("<IFCDefault>", name.data);
    vxColor4D diffuse;
    ASSERT_EQ(vxReturn_SUCCESS, m.conv->materials[0]->Get("$clr.diffuse", 0, 0, diffuse));
    EXPECT_FLOAT_EQ(0.6f, diffuse.g);
    EXPECT_FLOAT_EQ(1.0f, diffuse.a);
}

// The set holds simple values, a list, an enumeration and complex properties nested in one
// another. #105 repeats the name 'Material' without a value and must not displace 'Concrete' from
// #100. Property #113 is reachable twice, directly under C and again through E, so the nesting
// limit can be seen on a single value.
TEST(IfcImportProperties, ValuesAsText) {
    const Model m("#100=IFCPROPERTYSINGLEVALUE('Material',$,IFCLABEL('Concrete'),$);\n"
                  "#101=IFCPROPERTYSINGLEVALUE('Ratio',$,IFCREAL(0.1),$);\n"
                  "#102=IFCPROPERTYSINGLEVALUE('Big',$,IFCREAL(1250000.),$);\n"
                  "#103=IFCPROPERTYSINGLEVALUE('Count',$,IFCINTEGER(3),$);\n"
                  "#104=IFCPROPERTYSINGLEVALUE('Flag',$,IFCBOOLEAN(.T.),$);\n"
                  "#105=IFCPROPERTYSINGLEVALUE('Material',$,$,$);\n"
                  "#106=IFCPROPERTYLISTVALUE('List',$,(IFCINTEGER(1),IFCREAL(2.5),IFCLABEL('a')),$);\n"
                  "#107=IFCPROPERTYENUMERATEDVALUE('Kind',$,(.A.),$);\n"
                  "#110=IFCCOMPLEXPROPERTY('A',$,'u',(#111));\n#111=IFCCOMPLEXPROPERTY('B',$,'u',(#112));\n"
                  "#112=IFCCOMPLEXPROPERTY('C',$,'u',(#113,#114));\n"
                  "#113=IFCPROPERTYSINGLEVALUE('D',$,IFCREAL(1.),$);\n"
                  "#114=IFCCOMPLEXPROPERTY('E',$,'u',(#113));\n"
                  "#120=IFCPROPERTYSET('0ps',#2,'P',$,(#100,#101,#102,#103,#104,#105,#106,#107,#110));\n");
    VorlixTest::ScopedTestLogger log;
    PropertyMap map;
    CollectProperties(m.Get<IfcPropertySet>(120).HasProperties, *m.conv, map, "", 0);
    // Names of nested properties are joined by dots, so D inside C inside B inside A becomes
    // A.B.C.D. E would be a fourth complex level and is dropped together with its content. Because
    // the whole map is compared, a stray entry for E would fail the test. Large reals appear in
    // exponent form: 1250000 becomes 1.25e+06.
    const PropertyMap expected = {{"A.B.C.D", "1"},  {"Big", "1.25e+06"}, {"Count", "3"},
                                  {"Flag", "T"},     {"Kind", ""},         {"List", "[1,2.5,'a']"},
                                  {"Material", "Concrete"}, {"Ratio", "0.1"}};
    EXPECT_EQ(expected, map);
    EXPECT_TRUE(log.record().contains("maximum nesting level for IfcComplexProperty reached, skipping this property."));
}

// A mapped representation takes the priority of what it maps: #106 leads through item #107 and map
// #108 to the Brep #102, and so gets -2. #110 claims to be mapped but holds a polyline, and #111
// maps back to itself through #112 and #113; both get 100, and the second also shows that
// following maps comes to an end on a cycle.
TEST(IfcImportRepresentations, PriorityByKindFollowingMaps) {
    const Model m("#100=IFCPOLYLINE((#16,#16));\n"
                  "#101=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#100));\n"
                  "#102=IFCSHAPEREPRESENTATION(#10,'Body','Brep',(#100));\n"
                  "#103=IFCSHAPEREPRESENTATION(#10,'Box','BoundingBox',(#100));\n"
                  "#104=IFCSHAPEREPRESENTATION(#10,'Body',$,(#100));\n"
                  "#105=IFCSHAPEREPRESENTATION(#10,'Body','Something',(#100));\n"
                  "#106=IFCSHAPEREPRESENTATION(#10,'Body','MappedRepresentation',(#107));\n"
                  "#107=IFCMAPPEDITEM(#108,#109);\n#108=IFCREPRESENTATIONMAP(#11,#102);\n"
                  "#109=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#12,$,$);\n"
                  "#110=IFCSHAPEREPRESENTATION(#10,'Body','MappedRepresentation',(#100));\n"
                  "#111=IFCSHAPEREPRESENTATION(#10,'Body','MappedRepresentation',(#112));\n"
                  "#112=IFCMAPPEDITEM(#113,#109);\n#113=IFCREPRESENTATIONMAP(#11,#111);\n");
    // A missing type (#104) and an unknown one (#105) both rank 0, between the solids with their
    // negative values and the bounding box at 100.
    const struct {
        uint64_t id;
        int priority;
    } cases[] = {{101, -10}, {102, -2}, {103, 100}, {104, 0}, {105, 0}, {106, -2}, {110, 100}, {111, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.priority, RepresentationPriority(m.Get<IfcRepresentation>(c.id)));
    }
}

// Item b is built first and gets mesh 0, then a gets mesh 1. The second request for b has to come
// from the cache: it appends index 0 again, and the mesh count stays at two.
TEST(IfcImportRepresentations, CachedItemsShareTheirMeshes) {
    const Model m("#99=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,1.,1.);\n#100=IFCEXTRUDEDAREASOLID(#99,#11,#13,1.);\n"
                  "#101=IFCEXTRUDEDAREASOLID(#99,#11,#13,2.);\n#102=IFCBOUNDINGBOX(#12,1.,1.,1.);\n"
                  "#103=IFCEXTRUDEDAREASOLID(#99,#11,#13,3.);\n#104=IFCEXTRUDEDAREASOLID(#99,#11,#13,4.);\n");
    const IfcRepresentationItem& a = m.Get<IfcRepresentationItem>(100);
    const IfcRepresentationItem& b = m.Get<IfcRepresentationItem>(101);
    std::vector<unsigned int> first, second;
    ASSERT_TRUE(ProcessRepresentationItem(b, first, *m.conv));
    ASSERT_TRUE(ProcessRepresentationItem(a, second, *m.conv));
    ASSERT_TRUE(ProcessRepresentationItem(b, second, *m.conv));
    EXPECT_EQ(2u, m.conv->meshes.size());
    EXPECT_EQ((std::vector<unsigned int>{1, 0}), second);

    vxNode node;
    // The list holds {1, 0}, in order of request, yet the node is expected to receive its indices
    // in ascending order.
    AssignAddedMeshes(second, &node, *m.conv);
    ASSERT_EQ(2u, node.mNumMeshes);
    EXPECT_EQ(0u, node.mMeshes[0]);
    EXPECT_EQ(1u, node.mMeshes[1]);

    // The cache keeps each item's own meshes: a product that reuses b after it was built
    // behind a gets b's mesh, not a's too.
    std::vector<unsigned int> third, fourth;
    const IfcRepresentationItem& c = m.Get<IfcRepresentationItem>(103);
    const IfcRepresentationItem& d = m.Get<IfcRepresentationItem>(104);
    ASSERT_TRUE(ProcessRepresentationItem(c, third, *m.conv));
    ASSERT_TRUE(ProcessRepresentationItem(d, third, *m.conv));
    EXPECT_EQ((std::vector<unsigned int>{2, 3}), third);
    // When d was built, the list already held c's mesh 2, so it ended as {2, 3}. Only the 3
    // belongs to d; an entry that had stored the whole list would return {2, 3} here.
    ASSERT_TRUE(ProcessRepresentationItem(d, fourth, *m.conv));
    EXPECT_EQ((std::vector<unsigned int>{3}), fourth);

    // A bounding box makes nothing and says nothing.
    VorlixTest::ScopedTestLogger log;
    std::vector<unsigned int> none;
    // False together with an untouched list tells the caller that there is nothing to attach. The
    // logger was created just before, so the check on the log sees only what this call reports.
    EXPECT_FALSE(ProcessRepresentationItem(m.Get<IfcRepresentationItem>(102), none, *m.conv));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(log.record().contains("IFC: "));
}

// Tests all sixteen entries for NaN and infinity, which is what normalizing a zero-length axis by
// division would leave behind.
bool Finite(const vxMatrix4x4& m) {
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            if (!std::isfinite(m[r][c])) return false;
        }
    }
    return true;
}

// The wall's axis and reference direction are both #13, so their cross product is zero and gives
// no second axis. The column's axis #203 has no length at all. The column is placed relative to
// the wall's placement #101 and aggregated under the wall, so a bad wall matrix could spread to it
// as well.
TEST(IfcImportProducts, DegeneratePlacementsGiveFiniteTransforms) {
    // A wall placed by an axis placement whose reference direction is its axis, holding a
    // column placed by a zero axis; a validated import.
    const IfcTest::Import imp(IfcTest::StepFile(
        IfcTest::Project() + IfcTest::Site() +
        "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#100),#30);\n"
        "#100=IFCWALL('0wall',#2,'Wall',$,$,#101,#110,$);\n#101=IFCLOCALPLACEMENT(#31,#102);\n"
        "#102=IFCAXIS2PLACEMENT3D(#103,#13,#13);\n#103=IFCCARTESIANPOINT((5.,0.,0.));\n"
        "#42=IFCRELAGGREGATES('0ra',#2,$,$,#100,(#200));\n"
        "#200=IFCCOLUMN('0col',#2,'Column',$,$,#201,#110,$);\n#201=IFCLOCALPLACEMENT(#101,#202);\n"
        "#202=IFCAXIS2PLACEMENT3D(#12,#203,$);\n#203=IFCDIRECTION((0.,0.,0.));\n"
        "#110=IFCPRODUCTDEFINITIONSHAPE($,$,(#111));\n#111=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#112));\n"
        "#112=IFCEXTRUDEDAREASOLID(#113,#11,#13,3.);\n#113=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,1.,1.);\n"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Nodes are found by a name joined from class, element name and global id, so the ids '0wall'
    // and '0col' in the records must match these strings.
    const vxNode* wall = IfcTest::FindNode(imp.scene->mRootNode, "IfcWall_Wall_0wall");
    const vxNode* column = IfcTest::FindNode(imp.scene->mRootNode, "IfcColumn_Column_0col");
    ASSERT_TRUE(wall && column);
    EXPECT_TRUE(Finite(wall->mTransformation));
    EXPECT_TRUE(Finite(column->mTransformation));
    // The location survives although the axes are unusable: x = 5 comes from point #103.
    EXPECT_FLOAT_EQ(5.0f, wall->mTransformation.a4);
    // The column's transform is relative to the wall, so the wall's 5 must not show up here again;
    // the zero axis has to fall back to an unrotated placement.
    EXPECT_EQ(vxMatrix4x4(), column->mTransformation);
}

TEST(IfcImportProducts, ChildrenAreRelativeToEveryParent) {
    // Both nodes are pure shifts along x and the child starts at 3, so the result is 3 minus the
    // parent's x, as in 3 - 0.005 = 2.995. The small values catch a tolerant identity test: taking
    // 0.005 for identity would leave the child at 3.
    const struct {
        const char* what;
        float parentX;
        float childX; // relative result
    } cases[] = {
        {"identity parent: absolute kept", 0.0f, 3.0f},
        {"a parent near the identity still counts", 0.005f, 2.995f},
        {"at a hundredth", 0.01f, 2.99f},
        {"far from it", 0.5f, 2.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both transforms start out absolute, and only the x shift is set; the rest stays as the
        // node's constructor left it.
        vxNode parent;
        parent.mTransformation.a4 = c.parentX;
        vxNode* child = new vxNode();
        child->mTransformation.a4 = 3.0f;
        child->mParent = &parent;
        parent.mChildren = new vxNode*[1]{child};
        parent.mNumChildren = 1;
        // The identity passed in stands for what lies above the parent, so the parent keeps its
        // own value while the child is rewritten in place.
        RelativizeTransforms(&parent, vxMatrix4x4());
        EXPECT_FLOAT_EQ(c.parentX, parent.mTransformation.a4);
        EXPECT_FLOAT_EQ(c.childX, child->mTransformation.a4);
    }
}

} // namespace

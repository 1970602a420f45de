// Whole IFC imports: a small hand-written building, units, the zipped form,
// recognition and the reader's error texts.
#include "IfcImportFixture.h"

#include "support/FailAllocation.h"
#include "support/LargePolygons.h"
#include "support/MemoryAllowance.h"
#include "support/TestLogStream.h"
#include "support/ZipWriter.h"

#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/metadata.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

using namespace Vorlix;
using IfcTest::Building;
using IfcTest::ChildNames;
using IfcTest::FindNode;
using IfcTest::Import;
using IfcTest::Project;
using IfcTest::Site;
using IfcTest::StepFile;

std::string StringProperty(const vxMaterial* mat, const char* key) {
    vxString s;
    if (mat->Get(key, 0, 0, s) != vxReturn_SUCCESS) return "<none>";
    return s.data;
}

// Walks the imported tree from the root down, then checks meshes, materials and metadata. ASSERT
// guards each step that later lines dereference or index; EXPECT is used where the test can go on.
TEST(IfcImportBuilding, NodeTreeMeshesMaterialsAndMetadata) {
    // The logger has to exist before the import, because the record searched further down can only
    // hold messages written while it is in place.
    VorlixTest::ScopedTestLogger log;
    const Import imp(StepFile(Building()));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("IfcSite_Site_0site", root->mName.data);
    // Related entities do not hang directly under their parent: a node named after the relation
    // stands between them, here "$RelAggregates" and below the wall "$RelVoidsElement".
    EXPECT_EQ(std::vector<std::string>{"$RelAggregates"}, ChildNames(root));

    // A node name joins entity type, Name and GlobalId with underscores. An IfcBuildingStorey
    // called 'Ground' with the id '0storey' becomes "IfcBuildingStorey_Ground_0storey".
    const vxNode* storey = FindNode(root, "IfcBuildingStorey_Ground_0storey");
    ASSERT_NE(nullptr, storey);
    EXPECT_STREQ("$RelAggregates", storey->mParent->mName.data);
    // The opening is not contained by the storey itself; the space is skipped.
    EXPECT_EQ((std::vector<std::string>{"IfcWallStandardCase_Wall_0wall", "IfcSlab_Slab_0slab",
                                        "IfcFurnishingElement_Chair_0chair1",
                                        "IfcFurnishingElement_Unnamed_0chair2"}),
              ChildNames(storey));
    EXPECT_EQ(nullptr, FindNode(root, "IfcSpace_Room_0space"));

    // Children are taken by position from here on, in the order of the list compared above: 0 is
    // the wall, 1 the slab, 2 and 3 the chairs.
    const vxNode* wall = storey->mChildren[0];
    // Fatal on mismatch, since the next line goes two levels down, through the relation node to
    // the opening.
    ASSERT_EQ(std::vector<std::string>{"$RelVoidsElement"}, ChildNames(wall));
    const vxNode* opening = wall->mChildren[0]->mChildren[0];
    EXPECT_STREQ("IfcOpeningElement_Opening_0open", opening->mName.data);
    EXPECT_EQ(0u, opening->mNumMeshes);
    EXPECT_TRUE(log.record().contains("skipping unknown IfcGeometricRepresentationItem entity, type is IfcPolyline"));

    // Wall, slab and the chairs' shared mesh; both mapped items list the same one.
    ASSERT_EQ(3u, imp.scene->mNumMeshes);
    ASSERT_EQ(1u, wall->mNumMeshes);
    const vxNode* chair1 = storey->mChildren[2];
    const vxNode* chair2 = storey->mChildren[3];
    // The chair node itself carries no mesh. Its geometry sits on an "IfcMappedItem" child, which
    // gives each use of the shared shape a transformation of its own.
    EXPECT_EQ(0u, chair1->mNumMeshes);
    ASSERT_EQ(std::vector<std::string>{"IfcMappedItem"}, ChildNames(chair1));
    ASSERT_EQ(std::vector<std::string>{"IfcMappedItem"}, ChildNames(chair2));
    ASSERT_EQ(1u, chair1->mChildren[0]->mNumMeshes);
    ASSERT_EQ(1u, chair2->mChildren[0]->mNumMeshes);
    // The entries of mMeshes are indices into the scene's mesh array, so equal values mean one
    // shared mesh and not two equal copies.
    EXPECT_EQ(chair1->mChildren[0]->mMeshes[0], chair2->mChildren[0]->mMeshes[0]);
    // The second chair's map scales by 2 and moves by (0, 2, 0) in its frame.
    EXPECT_FLOAT_EQ(2.0f, chair2->mChildren[0]->mTransformation.a1);
    // The letter is the matrix row and the digit its column: b4 is the y part of the translation,
    // a1 the x scale.
    EXPECT_FLOAT_EQ(2.0f, chair2->mChildren[0]->mTransformation.b4);

    // Default material first; the wall's rendering style as its own material.
    ASSERT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ("<IFCDefault>", StringProperty(imp.scene->mMaterials[0], "?mat.name"));
    EXPECT_EQ("Brick", StringProperty(imp.scene->mMaterials[1], "?mat.name"));
    // The node gives the mesh index and the mesh gives the material index. Index 1 is "Brick", 0
    // the default material.
    EXPECT_EQ(1u, imp.scene->mMeshes[wall->mMeshes[0]]->mMaterialIndex);
    // Starts at a value other than the expected 0.75, so a lookup that leaves it untouched fails
    // the value check as well.
    float opacity = 0;
    EXPECT_EQ(vxReturn_SUCCESS, imp.scene->mMaterials[1]->Get("$mat.opacity", 0, 0, opacity));
    EXPECT_FLOAT_EQ(0.75f, opacity);
    int shading = 0;
    EXPECT_EQ(vxReturn_SUCCESS, imp.scene->mMaterials[1]->Get("$mat.shadingm", 0, 0, shading));
    EXPECT_EQ(vxShadingMode_Gouraud, shading);

    // Properties of the wall, keys in byte order.
    ASSERT_NE(nullptr, wall->mMetaData);
    // The loop below reads three entries of mKeys and mValues, so a different count has to end the
    // test here.
    ASSERT_EQ(3u, wall->mMetaData->mNumProperties);
    // In byte order upper-case letters sort before lower-case ones, which puts "area" after
    // "Width" instead of first.
    const char* keys[] = {"Height", "Width", "area"};
    const char* values[] = {"three", "0.2", "12"};
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_STREQ(keys[i], wall->mMetaData->mKeys[i].data);
        // mData is cast to vxString below, which is valid only for an entry of string type; hence
        // the fatal check first.
        ASSERT_EQ(vxMetadataType_String, wall->mMetaData->mValues[i].mType);
        EXPECT_STREQ(values[i], static_cast<const vxString*>(wall->mMetaData->mValues[i].mData)->data);
    }
    // A node without properties has a null metadata pointer, not an empty object.
    EXPECT_EQ(nullptr, storey->mMetaData);
}

// Checks the geometry through single vertices instead of exact counts, so it does not depend on
// how the cut faces are split into polygons.
TEST(IfcImportBuilding, WallWithAnOpeningAndTheClippedSlab) {
    const Import imp(StepFile(Building()));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* wall = FindNode(imp.scene->mRootNode, "IfcWallStandardCase_Wall_0wall");
    const vxNode* slab = FindNode(imp.scene->mRootNode, "IfcSlab_Slab_0slab");
    ASSERT_TRUE(wall && slab);

    // The box has 24 corners; the cut adds the hole's corners and the reveal faces.
    const vxMesh* wallMesh = imp.scene->mMeshes[wall->mMeshes[0]];
    // 24 is six quads with four corners each, what an uncut box would have.
    EXPECT_GT(wallMesh->mNumVertices, 24u);
    bool cornerInHole = false;
    for (unsigned int i = 0; i < wallMesh->mNumVertices; ++i) {
        const vxVector3D& v = wallMesh->mVertices[i];
        // Looks for a corner at x = 0.5 or -0.5 and z = 1, in the wall's own coordinates. The
        // wall's offset of 5 along x is in its node's transformation, not in the vertices.
        if (std::abs(std::abs(v.x) - 0.5f) < 1e-4f && std::abs(v.z - 1.0f) < 1e-4f) cornerInHole = true;
    }
    EXPECT_TRUE(cornerInHole);

    // The plain cut keeps x < 4; the bounded one lowers the top to 0.25 over x < 0 only.
    const vxMesh* slabMesh = imp.scene->mMeshes[slab->mMeshes[0]];
    // Both maxima start far below any slab coordinate, so the first vertex replaces them.
    float maxX = -1e30f, maxZ = -1e30f;
    for (unsigned int i = 0; i < slabMesh->mNumVertices; ++i) {
        const vxVector3D& v = slabMesh->mVertices[i];
        maxX = std::max(maxX, v.x);
        maxZ = std::max(maxZ, v.z);
        // Vertices at x = 0 are left out on purpose: the lowered part and the full-height part
        // meet there, so tops of both 0.25 and 0.5 are legitimate.
        if (v.x < -1e-4f) {
            EXPECT_LE(v.z, 0.25f + 1e-5f);
        }
    }
    EXPECT_NEAR(4.0f, maxX, 1e-5f);
    // The top stays at 0.5 where x > 0, which shows that the bounded cut did not reach past its
    // boundary.
    EXPECT_NEAR(0.5f, maxZ, 1e-5f);
}

// A product #100 of the site with the body `body` (#104), voided by an opening element
// #150 whose body is `opening` (#157).
std::string Voided(const std::string& product, const std::string& body, const std::string& opening) {
    // The caller's text has to define the product as #100 with placement #31 and shape #102, the
    // body as #104 and the opening's solid as #157 over the profile #158. Product and opening
    // share the placement #31, so opening coordinates can be read as coordinates of the product.
    // Further records must avoid the ids used here.
    return Project() + Site() + "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#100),#30);\n" + product +
           "#102=IFCPRODUCTDEFINITIONSHAPE($,$,(#103));\n"
           "#103=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#104));\n" +
           body +
           "#150=IFCOPENINGELEMENT('0open',#2,'Opening',$,$,#31,#152,$);\n"
           "#152=IFCPRODUCTDEFINITIONSHAPE($,$,(#155));\n"
           "#155=IFCSHAPEREPRESENTATION(#10,'Body','SweptSolid',(#157));\n" +
           opening + "#158=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,1.,1.);\n"
           "#161=IFCRELVOIDSELEMENT('0rv',#2,$,$,#100,#150);\n";
}

// Compares surface areas: a cut takes its outline away from the two faces it pierces and adds the
// reveal faces between them, so a hole left open, or cut on one side only, changes the sum.
TEST(IfcImportBuilding, OpeningsAreCutThroughSlabsAndWalls) {
    // A 10 x 10 slab 0.3 thick and a 4 m wall 0.2 thick, 3 high; 1 x 1 openings.
    const std::string slab = "#100=IFCSLAB('0slab',#2,'Slab',$,$,#31,#102,$,.FLOOR.);\n";
    // Area without openings: two caps of 100 and four sides of 10 x 0.3, so 200 + 12 = 212.
    const std::string slabBody = "#104=IFCEXTRUDEDAREASOLID(#105,#11,#13,0.3);\n"
                                 "#105=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,10.,10.);\n";
    // The same slab drawn as an outline with a 2 x 2 void.
    const std::string slabWithVoid =
        "#104=IFCEXTRUDEDAREASOLID(#105,#11,#13,0.3);\n"
        "#105=IFCARBITRARYPROFILEDEFWITHVOIDS(.AREA.,$,#106,(#107));\n"
        "#106=IFCPOLYLINE((#180,#181,#182,#183,#180));\n#107=IFCPOLYLINE((#184,#185,#186,#187,#184));\n"
        "#180=IFCCARTESIANPOINT((-5.,-5.));\n#181=IFCCARTESIANPOINT((5.,-5.));\n"
        "#182=IFCCARTESIANPOINT((5.,5.));\n#183=IFCCARTESIANPOINT((-5.,5.));\n"
        "#184=IFCCARTESIANPOINT((2.,2.));\n#185=IFCCARTESIANPOINT((4.,2.));\n"
        "#186=IFCCARTESIANPOINT((4.,4.));\n#187=IFCCARTESIANPOINT((2.,4.));\n";
    const std::string wall = "#100=IFCWALL('0wall',#2,'Wall',$,$,#31,#102,$);\n";
    // Area without openings: 2 x 4 x 3 = 24 for the large faces, 2 x 0.2 x 3 = 1.2 for the ends
    // and 2 x 4 x 0.2 = 1.6 for top and bottom, so 26.8.
    const std::string wallBody = "#104=IFCEXTRUDEDAREASOLID(#105,#11,#13,3.);\n"
                                 "#105=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,4.,0.2);\n";
    // Openings through the wall run along y from `y`, `depth` deep, 1.5 up.
    const auto across = [](const char* y, const char* depth) {
        // The profile lies about the wall's centre line, so the faces are at y = -0.1 and 0.1.
        // Starting at -0.1 with depth 0.2 ends exactly on the far face; starting at -0.3 with
        // depth 0.6 ends at 0.3, 0.2 beyond it.
        return std::string("#157=IFCEXTRUDEDAREASOLID(#158,#159,#13,") + depth +
               ");\n#159=IFCAXIS2PLACEMENT3D(#160,#162,#14);\n#160=IFCCARTESIANPOINT((0.," + y +
               ",1.5));\n#162=IFCDIRECTION((0.,1.,0.));\n";
    };
    // Starts 0.1 below the slab. With the depth of 0.5 used in the table the opening ends at z =
    // 0.4, 0.1 above the slab's top.
    const std::string down = "#159=IFCAXIS2PLACEMENT3D(#160,$,$);\n#160=IFCCARTESIANPOINT((0.,0.,-0.1));\n";
    const struct {
        const char* what;
        std::string file;
        // Expected area, written as the uncut area, minus the pierced 1 x 1 faces, plus the
        // reveal: 4 x 0.3 = 1.2 in the slab, 4 x 0.2 = 0.8 in the wall. The slab with a void
        // starts from 2 x (100 - 4) + 12 + 4 x 2 x 0.3 = 206.4.
        double area;
        // Whether the import has to log that not all openings were resolved. The value false is
        // checked too, so a full cut must stay silent.
        bool warning;
    } cases[] = {
        // Both caps lose the hole, the four reveal faces close it.
        {"slab opening flush with both faces", Voided(slab, slabBody, "#157=IFCEXTRUDEDAREASOLID(#158,#11,#13,0.3);\n"),
         212 - 2 + 1.2, false},
        {"slab opening beyond both faces", Voided(slab, slabBody, "#157=IFCEXTRUDEDAREASOLID(#158,#159,#13,0.5);\n" + down),
         212 - 2 + 1.2, false},
        {"slab with a void and an opening",
         Voided(slab, slabWithVoid, "#157=IFCEXTRUDEDAREASOLID(#158,#11,#13,0.3);\n"), 206.4 - 2 + 1.2, false},
        {"wall opening flush with both faces", Voided(wall, wallBody, across("-0.1", "0.2")), 26.8 - 2 + 0.8, false},
        {"wall opening beyond both faces", Voided(wall, wallBody, across("-0.3", "0.6")), 26.8 - 2 + 0.8, false},
        // A recess from below reaches the bottom face only: that one is cut, and said so.
        {"slab recess", Voided(slab, slabBody, "#157=IFCEXTRUDEDAREASOLID(#158,#11,#13,0.1);\n"), 212 - 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new logger for each case, so that a warning from one case cannot count for another.
        VorlixTest::ScopedTestLogger log;
        const Import imp(StepFile(c.file));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // One mesh for the product alone: the opening must not leave a mesh of its own in the
        // scene.
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        EXPECT_NEAR(c.area, IfcTest::MeshArea(imp.scene->mMeshes[0]), 1e-3);
        EXPECT_EQ(c.warning, log.record().contains("failed to resolve all openings"));
    }
}

// Checks volume and area together against values worked out by hand. The two clippings of the wall
// are nested: #231 subtracts the second half-space from the result #230 of the first.
TEST(IfcImportBuilding, ClippedWallsAndCutBeamsComeOutClosed) {
    // A gable wall 10 long, 0.2 thick and 6 high whose top follows two roof slopes, each a
    // half-space bounded by a prism over its half of the wall's outline, as exporters write
    // them; and a beam 4 long with a notch cut by a box at its end.
    const std::string records =
        Project() + Site() + "#41=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#100,#300),#30);\n"
        "#100=IFCWALLSTANDARDCASE('0wall',#2,'Gable',$,$,#31,#101,$);\n"
        "#101=IFCPRODUCTDEFINITIONSHAPE($,$,(#102));\n#102=IFCSHAPEREPRESENTATION(#10,'Body','Clipping',(#231));\n"
        "#200=IFCCARTESIANPOINT((5.,0.));\n#201=IFCAXIS2PLACEMENT2D(#200,$);\n"
        "#202=IFCRECTANGLEPROFILEDEF(.AREA.,$,#201,10.,0.2);\n#203=IFCEXTRUDEDAREASOLID(#202,#11,#13,6.);\n"
        "#210=IFCCARTESIANPOINT((0.,0.,3.));\n#211=IFCDIRECTION((3.,0.,-5.));\n"
        "#212=IFCAXIS2PLACEMENT3D(#210,#211,$);\n#213=IFCPLANE(#212);\n"
        "#214=IFCPOLYGONALBOUNDEDHALFSPACE(#213,.T.,#11,#216);\n"
        "#216=IFCPOLYLINE((#217,#218,#219,#220,#217));\n#217=IFCCARTESIANPOINT((0.,-0.1));\n"
        "#218=IFCCARTESIANPOINT((5.,-0.1));\n#219=IFCCARTESIANPOINT((5.,0.1));\n#220=IFCCARTESIANPOINT((0.,0.1));\n"
        "#221=IFCCARTESIANPOINT((10.,0.,3.));\n#222=IFCDIRECTION((-3.,0.,-5.));\n"
        "#223=IFCAXIS2PLACEMENT3D(#221,#222,$);\n#224=IFCPLANE(#223);\n"
        "#225=IFCPOLYGONALBOUNDEDHALFSPACE(#224,.T.,#11,#226);\n"
        "#226=IFCPOLYLINE((#218,#227,#228,#219,#218));\n#227=IFCCARTESIANPOINT((10.,-0.1));\n"
        "#228=IFCCARTESIANPOINT((10.,0.1));\n"
        "#230=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#203,#214);\n"
        "#231=IFCBOOLEANCLIPPINGRESULT(.DIFFERENCE.,#230,#225);\n"
        "#300=IFCBEAM('0beam',#2,'Beam',$,$,#31,#301,$);\n"
        "#301=IFCPRODUCTDEFINITIONSHAPE($,$,(#302));\n#302=IFCSHAPEREPRESENTATION(#10,'Body','SolidModel',(#310));\n"
        "#303=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,0.4,0.2);\n#304=IFCAXIS2PLACEMENT3D(#12,#14,#13);\n"
        "#305=IFCEXTRUDEDAREASOLID(#303,#304,#13,4.);\n"
        "#306=IFCCARTESIANPOINT((4.2,0.,0.1));\n#307=IFCAXIS2PLACEMENT3D(#306,$,$);\n"
        "#308=IFCRECTANGLEPROFILEDEF(.AREA.,$,#15,1.,1.);\n#309=IFCEXTRUDEDAREASOLID(#308,#307,#13,1.);\n"
        "#310=IFCBOOLEANRESULT(.DIFFERENCE.,#305,#309);\n";
    const Import imp(StepFile(records));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* wall = FindNode(imp.scene->mRootNode, "IfcWallStandardCase_Gable_0wall");
    const vxNode* beam = FindNode(imp.scene->mRootNode, "IfcBeam_Beam_0beam");
    // The null checks come first in the chain, so the mesh counts are read only when both nodes
    // were found.
    ASSERT_TRUE(wall && beam && wall->mNumMeshes == 1 && beam->mNumMeshes == 1);

    const vxMesh* gable = imp.scene->mMeshes[wall->mMeshes[0]];
    // The gable's outline is a rectangle of 10 x 3 = 30 with a triangle of 10 x 3 / 2 = 15 on it.
    // Times the thickness of 0.2 that gives a volume of 9.
    EXPECT_NEAR(0.2 * (30 + 15), IfcTest::MeshVolume(gable), 1e-4);
    // Two gable faces of 45 make 90, the two ends 2 x 3 x 0.2 = 1.2, the bottom 10 x 0.2 = 2. Each
    // slope rises 3 over a run of 5, so it is sqrt(34) long and 0.2 wide.
    EXPECT_NEAR(90 + 1.2 + 2 + 2 * std::sqrt(34.0) * 0.2, IfcTest::MeshArea(gable), 1e-4);
    for (unsigned int i = 0; i < gable->mNumVertices; ++i) {
        const vxVector3D& v = gable->mVertices[i];
        // The first plane passes through (0, 0, 3) with normal (3, 0, -5), so 3x = 5(z - 3) and z
        // = 3 + 0.6x. The second mirrors it from x = 10. Taking the smaller distance from either
        // end gives the roof height at x, with the ridge at 3 + 0.6 x 5 = 6.
        EXPECT_LE(v.z, 3 + 0.6f * std::min(v.x, 10 - v.x) + 1e-4f);
    }

    // The beam runs along x from the origin, 0.2 wide and 0.4 high about its axis; the box
    // takes its last 0.3 from z = 0.1 up: 0.3 by 0.2 by 0.1 of it. The notch's floor and
    // inner wall replace what the top and the end lose; the sides lose 0.3 by 0.1 each.
    const vxMesh* cut = imp.scene->mMeshes[beam->mMeshes[0]];
    // The box is 1 wide about x = 4.2, so it starts at 3.7 and overlaps the last 0.3 of the beam.
    // The volume is 0.32 - 0.006 = 0.314.
    EXPECT_NEAR(0.2 * 0.4 * 4 - 0.3 * 0.2 * 0.1, IfcTest::MeshVolume(cut), 1e-5);
    // In numbers: 4.8 for the long faces plus 0.16 for the ends, less 0.06 for the two sides,
    // gives 4.9.
    EXPECT_NEAR(2 * (0.2 + 0.4) * 4 + 2 * 0.08 - 2 * 0.03, IfcTest::MeshArea(cut), 1e-4);
}

// A slab in the site whose body is the item #210 of `records`, a representation of that type.
std::string SlabWithBody(const char* representationType, const std::string& records) {
    // Unlike Voided this returns a complete STEP file, not just records. The caller's records must
    // define #210 and keep clear of #43 and #200 to #203.
    return StepFile(Project() + Site() +
                    "#43=IFCRELCONTAINEDINSPATIALSTRUCTURE('0rc',#2,$,$,(#200),#30);\n"
                    "#200=IFCSLAB('0slab',#2,'Slab',$,$,#201,#202,$,.FLOOR.);\n"
                    "#201=IFCLOCALPLACEMENT(#31,#11);\n"
                    "#202=IFCPRODUCTDEFINITIONSHAPE($,$,(#203));\n"
                    "#203=IFCSHAPEREPRESENTATION(#10,'Body','" +
                    representationType + "',(#210));\n" + records);
}

// A STEP real: always with its decimal point, "1.5", "100.", "1.E-05".
std::string Real(float value) {
    // Nine significant digits are enough to read a float back unchanged. With sign, point and
    // exponent the text stays far below 32 characters.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9G", value);
    std::string text = buffer;
    // Without an exponent find returns npos, and min turns that into the end of the text: "100"
    // becomes "100.". With one the point goes in front of it: "1E-05" becomes "1.E-05".
    if (text.find('.') == std::string::npos) text.insert(std::min(text.find('E'), text.size()), ".");
    return text;
}

// Points #1000, #1001, ... at the corners, with two or three coordinates; `ids` lists them.
std::string CornerPoints(const std::vector<vxVector3D>& corners, bool flat, std::string& ids) {
    // The ids are appended to `ids`, so it has to be empty on entry. Three corners yield
    // "#1000,#1001,#1002", ready to go between the brackets of a list. With `flat` the z
    // coordinate is dropped.
    std::string records;
    for (size_t i = 0; i < corners.size(); ++i) {
        const vxVector3D& c = corners[i];
        records += "#" + std::to_string(1000 + i) + "=IFCCARTESIANPOINT((" + Real(c.x) + "," + Real(c.y) +
                   (flat ? "" : "," + Real(c.z)) + "));\n";
        ids += (i ? ",#" : "#") + std::to_string(1000 + i);
    }
    return records;
}

// A face of a faceted brep bounded by one loop, and a solid extruded by 1 from a closed
// polyline: their polygons come out as triangles over the same corners.
TEST(IfcImportBuilding, PolygonsOfMoreCornersThanAFaceHoldsBecomeTriangles) {
    // With 40000 corners the point records run from #1000 to #40999, clear of the ids SlabWithBody
    // and the records below use.
    const VorlixTest::LargePolygon circle = VorlixTest::CirclePolygon(40000);
    {
        // In a block of its own because CornerPoints appends: the extrusion further down needs an
        // empty list again.
        std::string ids;
        // A separate statement, since the call fills `ids` as a side effect and has to finish
        // before the records that quote the list are put together.
        const std::string points = CornerPoints(circle.corners, false, ids);
        const std::string brep = SlabWithBody("Brep", points +
                                                          "#210=IFCFACETEDBREP(#211);\n"
                                                          "#211=IFCCLOSEDSHELL((#212));\n"
                                                          "#212=IFCFACE((#213));\n"
                                                          "#213=IFCFACEOUTERBOUND(#214,.T.);\n"
                                                          "#214=IFCPOLYLOOP((" +
                                                          ids + "));\n");
        VorlixTest::ExpectLargePolygonImported<IFCImporter>(brep, "ifc", circle);
    }

    double perimeter = 0;
    for (size_t i = 0; i < circle.corners.size(); ++i) {
        // The modulo brings the last corner back to the first, so the closing edge is counted. The
        // extrusion is 1 high, which makes the perimeter equal to the area of its side faces.
        perimeter += (circle.corners[(i + 1) % circle.corners.size()] - circle.corners[i]).Length();
    }
    std::string ids;
    const std::string points = CornerPoints(circle.corners, true, ids);
    // A polyline is closed only by naming its first point again, hence the ",#1000" after the
    // list. The loop of the brep above closes by itself and must not repeat it.
    const std::string extrusion = SlabWithBody("SweptSolid", points +
                                                                 "#210=IFCEXTRUDEDAREASOLID(#211,#11,#13,1.);\n"
                                                                 "#211=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#212);\n"
                                                                 "#212=IFCPOLYLINE((" +
                                                                 ids + ",#1000));\n");
    // ASSERT returns from the enclosing function, here the lambda alone, which therefore has to
    // return void.
    VorlixTest::ExpectLargePolygonImports<IFCImporter>(extrusion, "ifc", [&](const vxScene& scene) {
        ASSERT_EQ(1u, scene.mNumMeshes);
        const vxMesh* mesh = scene.mMeshes[0];
        // Two caps plus the side faces. The tolerance grows with the area.
        EXPECT_NEAR(2 * circle.area + perimeter, IfcTest::MeshArea(mesh), 1e-5 * circle.area);
        size_t triangles = 0;
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) triangles += mesh->mFaces[f].mNumIndices == 3;
        // A polygon of n corners splits into n - 2 triangles, so the two caps give 2 x 39998 =
        // 79996. Counting only faces with three indices leaves out the side quads.
        EXPECT_EQ(2 * (circle.corners.size() - 2), triangles);
    });
}

// Checks that each node holds only its step from its parent: the storey's height must not turn up
// again in the wall's matrix.
TEST(IfcImportBuilding, TransformsBecomeParentRelativeAndTheRootTurnsZUp) {
    const Import imp(StepFile(Building()));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* storey = FindNode(imp.scene->mRootNode, "IfcBuildingStorey_Ground_0storey");
    const vxNode* wall = FindNode(imp.scene->mRootNode, "IfcWallStandardCase_Wall_0wall");
    // The storey is 1 up; the wall keeps only its own 5 along x.
    EXPECT_FLOAT_EQ(1.0f, storey->mTransformation.c4);
    EXPECT_FLOAT_EQ(5.0f, wall->mTransformation.a4);
    EXPECT_FLOAT_EQ(0.0f, wall->mTransformation.c4);
    // Root: the rotation that sends file +Z to scene +Y, with cos(-pi/2) as a float.
    const vxMatrix4x4& r = imp.scene->mRootNode->mTransformation;
    // As a float this cosine is not zero but about -4.4e-8. The root has to hold the same value,
    // so the comparisons below are exact and the expectation is computed the same way.
    const float c = std::cos(-1.5707963267948966f);
    EXPECT_EQ(c, r.b2);
    // Row b gives the new y and takes it from the old z; row c gives the new z as the negated old
    // y.
    EXPECT_EQ(1.0f, r.b3);
    EXPECT_EQ(-1.0f, r.c2);
    EXPECT_EQ(c, r.c3);
}

TEST(IfcImportBuilding, SpacesWhenAskedFor) {
    Importer importer;
    // Has to be set before the read. With the default setting the first test finds no node for
    // this space.
    importer.SetPropertyInteger(VX_CONFIG_IMPORT_IFC_SKIP_SPACE_REPRESENTATIONS, 0);
    const vxScene* scene = VorlixTest::ReadFromMemory(importer, StepFile(Building()), 0, "ifc");
    ASSERT_NE(nullptr, scene) << importer.GetErrorString();
    const vxNode* space = FindNode(scene->mRootNode, "IfcSpace_Room_0space");
    ASSERT_NE(nullptr, space);
    EXPECT_EQ(std::vector<std::string>{"IfcMappedItem"}, ChildNames(space));
}

// The root's a1 shows the length unit as a factor to metres. The turn from Z up to Y up is about
// the x axis, so it leaves a1 as the pure scale.
TEST(IfcImportBuilding, UnitsScaleTheRoot) {
    const struct {
        const char* what;
        // The unit list handed to Project. Only the ids named here take part, in this order; the
        // other unit records are in the file but unused.
        std::string units;
        float scale;
    } cases[] = {
        {"metre", "(#21,#22)", 1.0f},
        {"millimetre", "(#23,#22)", 0.0010000000474974513f},
        {"the later length unit decides", "(#23,#24)", 1000.0f},
        {"derived unit skipped", "(#25,#21)", 1.0f},
        {"foot as a ratio of the metre", "(#50,#22)", 0.3048f},
        {"inch in millimetres", "(#53,#22)", 0.0254f},
        {"foot as twelve inches", "(#55,#22)", 0.3048f},
        {"a converted unit given in no length unit is skipped", "(#21,#57,#22)", 1.0f},
    };
    // Converted units may build on each other. #55 is 12 x #53, #53 is 25.4 x #23 and #23 is a
    // millimetre, so 12 x 25.4 x 0.001 = 0.3048. #57 is measured in #22, which is no length unit,
    // so the metre #21 listed before it stays in force.
    const std::string units = "#23=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
                              "#24=IFCSIUNIT(*,.LENGTHUNIT.,.KILO.,.METRE.);\n"
                              "#25=IFCDERIVEDUNIT((#26),.VOLUMETRICFLOWRATEUNIT.,$);\n"
                              "#26=IFCDERIVEDUNITELEMENT(#21,3);\n"
                              "#50=IFCCONVERSIONBASEDUNIT(#51,.LENGTHUNIT.,'FOOT',#52);\n"
                              "#51=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
                              "#52=IFCMEASUREWITHUNIT(IFCRATIOMEASURE(0.3048),#21);\n"
                              "#53=IFCCONVERSIONBASEDUNIT(#51,.LENGTHUNIT.,'INCH',#54);\n"
                              "#54=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(25.4),#23);\n"
                              "#55=IFCCONVERSIONBASEDUNIT(#51,.LENGTHUNIT.,'FOOT',#56);\n"
                              "#56=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(12.),#53);\n"
                              "#57=IFCCONVERSIONBASEDUNIT(#51,.LENGTHUNIT.,'FOOT',#58);\n"
                              "#58=IFCMEASUREWITHUNIT(IFCRATIOMEASURE(0.3048),#22);\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Import imp(StepFile(Project(c.units) + units + Site()), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_FLOAT_EQ(c.scale, imp.scene->mRootNode->mTransformation.a1);
        // These files contain no products, so no mesh array is allocated, and no default material
        // is added either.
        EXPECT_EQ(0u, imp.scene->mNumMeshes);
        EXPECT_EQ(nullptr, imp.scene->mMeshes);
        EXPECT_EQ(0u, imp.scene->mNumMaterials);
    }
}

// Works on the converter directly, not through a whole import, so the angle scale and the number
// of generated polygons can both be looked at.
TEST(IfcImportBuilding, DegreesTurnARevolutionByDegrees) {
    // A plane angle unit of pi/180 radians: 90 units revolve a square a quarter turn.
    const std::string degrees = "#27=IFCCONVERSIONBASEDUNIT(#28,.PLANEANGLEUNIT.,'DEGREE',#29);\n"
                                "#28=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
                                "#29=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.017453292519943295),#22);\n";
    const std::string records = Project("(#21,#27)") + degrees +
                                "#100=IFCCARTESIANPOINT((3.,0.));\n#101=IFCAXIS2PLACEMENT2D(#100,$);\n"
                                "#102=IFCRECTANGLEPROFILEDEF(.AREA.,$,#101,1.,1.);\n#103=IFCDIRECTION((0.,1.,0.));\n"
                                "#104=IFCAXIS1PLACEMENT(#12,#103);\n#105=IFCREVOLVEDAREASOLID(#102,#11,#104,90.);\n";
    IfcTest::Model m(records);
    // Must run before the solid is processed: it reads the project's units and sets angle_scale,
    // which turns the file's 90 into pi / 2.
    IFC::SetUnitsAndCoordinateSpace(*m.conv);
    EXPECT_NEAR(0.017453292519943295, m.conv->angle_scale, 1e-15);
    IFC::TempMesh result;
    IFC::ProcessRevolvedAreaSolid(m.Get<IFC::IfcRevolvedAreaSolid>(105), result, *m.conv);
    // A quarter turn comes out as 15 steps with four side faces each, one per edge of the square,
    // plus the two end caps: 62 polygons.
    EXPECT_EQ(15u * 4 + 2, result.vertexCounts.size());
}

// An aggregated site is preferred to one that merely comes first in the file. Without any site the
// reader falls back to a building and logs that it did.
TEST(IfcImportBuilding, RootSelection) {
    const std::string second = "#50=IFCSITE('0site2',#2,'Second',$,$,#31,$,$,.ELEMENT.,$,$,$,$,$);\n";
    {
        // Only the second site is aggregated by the project.
        const Import imp(StepFile(Project() + "#30=IFCSITE('0site',#2,'First',$,$,#31,$,$,.ELEMENT.,$,$,$,$,$);\n"
                                              "#31=IFCLOCALPLACEMENT($,#11);\n" +
                                  second + "#40=IFCRELAGGREGATES('0ra1',#2,$,$,#1,(#50));\n"),
                         0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // 'First' precedes 'Second' in the file, so taking the first site found would give the
        // wrong name here.
        EXPECT_STREQ("IfcSite_Second_0site2", imp.scene->mRootNode->mName.data);
    }
    {
        VorlixTest::ScopedTestLogger log;
        // The building is in no aggregation and there is no site, so only the fallback can find a
        // root.
        const Import imp(StepFile(Project() + "#32=IFCBUILDING('0bldg',#2,'B',$,$,$,$,$,.ELEMENT.,$,$,$);\n"), 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_STREQ("IfcBuilding_B_0bldg", imp.scene->mRootNode->mName.data);
        EXPECT_TRUE(log.record().contains("failed to determine primary site element, taking the first IfcSite"));
    }
}

TEST(IfcImportBuilding, ErrorTexts) {
    // Each entry holds a label, the file and the text expected in the error. In the last one the
    // proper first line still follows, but as the second line, where it no longer counts.
    VorlixTest::ExpectAllRefused<Import>({
        {"lower-case schema", StepFile(Project() + Site(), "ifc2x3"), "IFC: Unrecognized file schema: ifc2x3"},
        {"no project", StepFile(Site()), "IFC: missing IfcProject entity"},
        {"no site or building", StepFile(Project()),
         "IFC: no root element found (expected IfcBuilding or preferably IfcSite)"},
        {"no magic line", "ISO-10303-22;\n" + StepFile(Project()), "expected magic token"},
    });
    // A header without FILE_SCHEMA names no schema at all.
    std::string noSchema = StepFile(Project() + Site());
    // Both positions are looked up before anything is erased. The first ENDSEC closes the header,
    // so the header keeps its end and loses only the schema entry.
    noSchema.erase(noSchema.find("FILE_SCHEMA"), noSchema.find("ENDSEC") - noSchema.find("FILE_SCHEMA"));
    const Import imp(noSchema);
    EXPECT_EQ(nullptr, imp.scene);
    // Compared in full: nothing may follow the colon and blank when there is no schema name.
    EXPECT_EQ("IFC: Unrecognized file schema: ", imp.error);
}

TEST(IfcImportBuilding, LaterSchemasAreRefusedUpFront) {
    const std::string model = Project() + Site();
    // "IFC2X4_RC2" has to be refused although it starts like the accepted names below, so the
    // prefix "IFC2X" alone cannot decide.
    for (const char* schema : {"IFC4", "IFC4X1", "IFC4X3_ADD2", "IFC2X4_RC2"}) {
        SCOPED_TRACE(schema);
        const Import imp(StepFile(model, schema));
        EXPECT_EQ(nullptr, imp.scene);
        EXPECT_EQ(std::string("IFC: the file schema is ") + schema + "; this reader reads IFC2x3 files only", imp.error);
    }
    for (const char* schema : {"IFC2X3", "IFC2X3_TC1", "IFC2X2_FINAL"}) {
        SCOPED_TRACE(schema);
        const Import imp(StepFile(model, schema), 0);
        EXPECT_NE(nullptr, imp.scene) << imp.error;
    }
    // A blank before the end of the first line, as some writers put it there.
    for (const char* schema : {"IFC4X3", "IFC2X3"}) {
        SCOPED_TRACE(schema);
        // "ISO-10303-21;" and its line end are 14 characters. substr drops them from the generated
        // file so the variant with the blank takes their place and the line does not appear twice.
        const Import imp("ISO-10303-21; \r\n" + StepFile(model, schema).substr(14), 0);
        if (std::string(schema) == "IFC2X3") {
            EXPECT_NE(nullptr, imp.scene) << imp.error;
        } else {
            // The message names the schema, which shows that the header was read past the blank
            // and the file not turned away at its first line.
            EXPECT_EQ("IFC: the file schema is IFC4X3; this reader reads IFC2x3 files only", imp.error);
        }
    }
}

TEST(IfcImportBuilding, ModelsWithoutMeshesOrCutShortAreIncomplete) {
    // A project without geometry is a valid but incomplete scene.
    const Import empty(StepFile(Project() + Site()));
    ASSERT_NE(nullptr, empty.scene) << empty.error;
    EXPECT_EQ(0u, empty.scene->mNumMeshes);
    EXPECT_TRUE(empty.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    const Import whole(StepFile(Building()));
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    EXPECT_FALSE(whole.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    // Cut after the last record: the meshes are there, but records may be missing.
    std::string cut = StepFile(Building());
    // rfind picks the last ENDSEC, the end of the data section; the first one belongs to the
    // header. Everything behind it goes too, so the text stops after a complete record.
    cut.erase(cut.rfind("ENDSEC;"));
    VorlixTest::ScopedTestLogger log;
    const Import truncated(cut);
    ASSERT_NE(nullptr, truncated.scene) << truncated.error;
    // The same three meshes as in the whole file: only the flag and the log message tell the two
    // results apart.
    EXPECT_EQ(3u, truncated.scene->mNumMeshes);
    EXPECT_TRUE(truncated.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_TRUE(log.record().contains("unexpected EOF"));
}

// A known extension is enough, in any letter case. Only a name without one makes the reader look
// at the content.
TEST(IfcImportBuilding, Recognition) {
    IFCImporter reader;
    VorlixTest::MapIOSystem io;
    io.files["model"] = StepFile(Project());
    io.files["plain"] = "solid cube\n";
    // None of these names exists in the file map, so the answer can only come from the extension.
    // The dot in the directory "a.b" must not be taken for its start.
    for (const char* name : {"MODEL.IFC", "model.IfcZip", "a.b/house.ifc"}) EXPECT_TRUE(reader.CanRead(name, &io, false)) << name;
    EXPECT_TRUE(reader.CanRead("model", &io, false));
    EXPECT_FALSE(reader.CanRead("plain", &io, false));
    // Without an IO system the content cannot be looked at, and the name alone says nothing.
    EXPECT_FALSE(reader.CanRead("model", nullptr, false));
    EXPECT_FALSE(reader.CanRead("model.stp", &io, false));
    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Industry Foundation Classes (IFC) Importer", desc->mName);
    EXPECT_STREQ("ifc ifczip", desc->mFileExtensions);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
}

// ---- the zipped form ----

VorlixTest::ReaderResult ReadZip(const std::vector<VorlixTest::ZipEntry>& entries) {
    // The name's extension is what sends the data down the archive path, as the plain IFC text
    // read under this name further down shows.
    return VorlixTest::ReadWith<IFCImporter>(VorlixTest::WriteZip(entries), {}, "house.ifczip");
}

// The member is chosen by extension, in any letter case: "readme.txt" is passed over and
// "house.IFC" read, here from deflated data.
TEST(IfcImportZip, TheFirstIfcMemberIsRead) {
    const VorlixTest::ReaderResult r =
        ReadZip({{"readme.txt", "not a model", false}, {"house.IFC", StepFile(Building()), true}});
    ASSERT_NE(nullptr, r.scene) << r.error;
    EXPECT_STREQ("IfcSite_Site_0site", r.scene->mRootNode->mName.data);
    EXPECT_EQ(3u, r.scene->mNumMeshes);
}

TEST(IfcImportZip, Zip64MembersAreRead) {
    // Run for both storage methods, so the 64-bit sizes are used with stored and with deflated
    // data.
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        VorlixTest::ZipEntry member{"house.ifc", StepFile(Building()), deflate};
        member.zip64 = true;
        const VorlixTest::ReaderResult r = ReadZip({member});
        ASSERT_NE(nullptr, r.scene) << r.error;
        EXPECT_EQ(3u, r.scene->mNumMeshes);
    }
}

// The member's text is held once, by the entity reader: a member padded with
// 16 MB of blank lines (more than its compressed size makes plausible, so it is
// counted through first) reads; one of 200 MB of blanks claims more than its
// 200 kB may inflate to.
TEST(IfcImportZip, MemberTextIsHeldOnceAndBounded) {
    const size_t kMB = size_t(1) << 20;
    // Built from lines of 63 blanks and a newline, 64 bytes each, so 16 MB takes 262144 of them.
    std::string blankLines;
    while (blankLines.size() < 16 * kMB) blankLines += std::string(63, ' ') + "\n";
    {
        const std::string padded = VorlixTest::WriteZip({{"house.ifc", StepFile(Building()) + blankLines, true}});
        // Started only after the archive is built, so that the model text and the packing do not
        // count towards the peak.
        VorlixTest::MemoryMeter meter;
        // Read without keeping the archive as a fuzzing seed: each run of it would take seconds.
        Importer importer;
        const vxScene* scene = importer.ReadFileFromMemory(padded.data(), padded.size(), 0, "ifczip");
        ASSERT_NE(nullptr, scene) << importer.GetErrorString();
        EXPECT_EQ(3u, scene->mNumMeshes);
        // One copy of the 16 MB text fits below 24 MB, two do not. The limit therefore fails as
        // soon as the text is held a second time.
        EXPECT_LT(meter.Peak(), 24 * kMB);
    }
    {
        // Under an allowance the caller lowers, the same member is refused with its message.
        const std::string padded = VorlixTest::WriteZip({{"house.ifc", StepFile(Building()) + blankLines, true}});
        VorlixTest::MemoryMeter meter;
        const VorlixTest::ReaderResult r =
            VorlixTest::ReadWith<IFCImporter>(padded, {}, "house.ifczip", VorlixTest::AllowanceSetup(8));
        EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(r.scene.get(), r.error, "Inflated data",
                                                      VorlixTest::SetAllowance(8)));
        // The peak stays below half of the member's text, so the refusal has to come before the
        // text is held in full.
        EXPECT_LT(meter.Peak(), 8 * kMB);
    }
    const std::string bomb = VorlixTest::WriteZip({{"house.ifc", StepFile(Building()) + std::string(200 * kMB, ' '), true}});
    // Makes sure the blanks really packed small. Otherwise the member could be plausible for its
    // compressed size and the refusal below would not be tested.
    ASSERT_LT(bomb.size(), 1 * kMB);
    VorlixTest::MemoryMeter meter;
    const VorlixTest::ReaderResult r = VorlixTest::ReadWith<IFCImporter>(bomb, {}, "house.ifczip");
    EXPECT_EQ(nullptr, r.scene);
    // Past what real data inflates to: not a matter of the allowance.
    EXPECT_NE(std::string::npos, r.error.find("compressed bytes of real data hold")) << r.error;
    // The error must not mention the memory limit setting, because raising it would not make this
    // member readable.
    EXPECT_EQ(std::string::npos, r.error.find(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB)) << r.error;
    // Far below the 200 MB claimed: the size is judged before memory for it is taken.
    EXPECT_LT(meter.Peak(), 16 * kMB);
}

TEST(IfcImportZip, BrokenArchivesAreRefused) {
    const std::string model = StepFile(Project() + Site());
    VorlixTest::ZipEntry bomb{"house.ifc", model, true};
    // Claims almost 2 GB for a small deflated model, far more than its compressed data could
    // yield.
    bomb.declaredSize = 0x7fffffff;
    VorlixTest::ZipEntry shortMember{"house.ifc", model, false};
    // Stored, with a claim ten bytes longer than the text, so reading ends before the declared
    // size is reached.
    shortMember.declaredSize = static_cast<int64_t>(model.size() + 10);
    const struct {
        const char* what;
        std::vector<VorlixTest::ZipEntry> entries;
        const char* error;
    } cases[] = {
        {"no member (minizip opens no empty archive)", {}, "IFC: Could not open ifczip file for reading, unzip failed"},
        {"no ifc member", {{"readme.txt", "text", false}}, "IFC: Found no IFC file member in IFCZIP file"},
        {"member larger than its data can be", {bomb}, "IFC: Failed to decompress IFC ZIP file"},
        {"member shorter than it claims", {shortMember}, "IFC: Failed to decompress IFC ZIP file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VorlixTest::ReaderResult r = ReadZip(c.entries);
        EXPECT_EQ(nullptr, r.scene);
        EXPECT_NE(std::string::npos, r.error.find(c.error)) << r.error;
    }
    // A valid model without an archive around it. Under the zip name it is not read as plain IFC
    // instead, but gives the same error as an archive that cannot be opened.
    const VorlixTest::ReaderResult notZip = VorlixTest::ReadWith<IFCImporter>(model, {}, "house.ifczip");
    EXPECT_EQ(nullptr, notZip.scene);
    EXPECT_EQ("IFC: Could not open ifczip file for reading, unzip failed", notZip.error);
}

} // namespace

// Collada writer: the document frame, unit, up axis and root, the geometry
// sources and faces, the node tree, name escaping and failures.
#include "formats/collada/ColladaExporter.h"

#include "ColladaExportTestUtil.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Exporter.h>
#include <vorlix/scene.h>

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace ColladaExportTest;

namespace {

// The library call fills the matrix passed to it, as the round-trip test's use of RotationZ shows.
// This helper supplies a local one and returns the result by value, so a rotation can stand inside
// the parameter list of the root cases.
vxMatrix4x4 RotationY(float angle) {
    vxMatrix4x4 m;
    return vxMatrix4x4::RotationY(angle, m);
}

// Read row by row and applied to column vectors, this sends (1,0,0) to (0,1,0) and (0,1,0) to
// (-1,0,0). The scene's X axis thus ends up pointing along Y, which the writer can express as X_UP
// instead of a matrix.
const vxMatrix4x4 kXUp(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
// Sends (0,0,1) to (0,1,0) and (0,1,0) to (0,0,-1), so Z is the axis that ends up as Y. Swapping
// the two signs would point Z downwards, and the matrix would no longer stand for Z_UP.
const vxMatrix4x4 kZUp(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);

// Collects direct children only, in document order, so tests can check nesting level by level. It
// reads the name attribute, not the id, and the two differ once ids are made unique. A parent that
// was not found gives an empty list, because pugixml lets a null node be iterated.
std::vector<std::string> ChildNames(const pugi::xml_node& parent) {
    std::vector<std::string> out;
    for (const pugi::xml_node& n : parent.children("node")) out.push_back(n.attribute("name").value());
    return out;
}

} // namespace

// The position in the table is part of what is tested: a format registered ahead of this one would
// move it away from index 0, and one placed between the two would move obj away from index 1.
TEST(ColladaExporter, IsTheFirstRowOfTheFormatTable) {
    Vorlix::Exporter exporter;
    const vxExportFormatDesc* d = exporter.GetExportFormatDescription(0);
    // Stops here on a missing entry, since the lines below dereference the pointer.
    ASSERT_NE(nullptr, d);
    EXPECT_STREQ("collada", d->id);
    EXPECT_STREQ("COLLADA - Digital Asset Exchange Schema", d->description);
    EXPECT_STREQ("dae", d->fileExtension);
    EXPECT_STREQ("obj", exporter.GetExportFormatDescription(1)->id);
}

TEST(ColladaExporter, WritesTheDocumentFrame) {
    std::unique_ptr<vxScene> scene = OneChildScene();
    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    ASSERT_TRUE(e->parsed);
    // The document is opened in text mode, so line ends may be translated by the platform. That is
    // why the writer has to emit bare \n, which the check for \r below pins down.
    EXPECT_EQ("wt", e->files->modes.at("out/model.dae"));
    // A scene without embedded textures produces the document and no side files.
    EXPECT_EQ(1u, e->files->content.size());

    const std::vector<std::string> lines = Lines(e->text);
    // Guards the fixed indices 0 to 3 that follow.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("<?xml version=\"1.0\"?>", lines[0]);
    EXPECT_EQ("<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">", lines[1]);
    EXPECT_EQ("  <asset>", lines[2]);
    EXPECT_EQ("    <contributor>", lines[3]);
    EXPECT_EQ("</COLLADA>", lines.back());
    EXPECT_EQ('\n', e->text.back());
    EXPECT_EQ(std::string::npos, e->text.find('\r'));

    EXPECT_STREQ("Vorlix", e->Select("/COLLADA/asset/contributor/author").text().get());
    EXPECT_STREQ("Vorlix Collada Exporter", e->Select("/COLLADA/asset/contributor/authoring_tool").text().get());
    const std::string created = e->Select("/COLLADA/asset/created").text().get();
    // regex_match has to cover the whole string, so the time must have zero-padded fields and
    // carry no zone suffix or fraction of a second.
    EXPECT_TRUE(std::regex_match(created, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}"))) << created;
    // Both stamps have to come from one reading of the clock. Two readings could fall on either
    // side of a second and make this fail now and then.
    EXPECT_EQ(created, e->Select("/COLLADA/asset/modified").text().get());
    EXPECT_STREQ("meter", e->Select("/COLLADA/asset/unit").attribute("name").value());
    EXPECT_STREQ("1", e->Select("/COLLADA/asset/unit").attribute("meter").value());
    EXPECT_STREQ("Y_UP", e->Select("/COLLADA/asset/up_axis").text().get());

    // Library order, then the scene instance naming the root.
    std::vector<std::string> order;
    for (const pugi::xml_node& n : e->root().children()) order.push_back(n.name());
    EXPECT_EQ((std::vector<std::string>{"asset", "library_effects", "library_materials", "library_geometries",
                                        "library_visual_scenes", "scene"}),
              order);
    EXPECT_STREQ("root", e->Select("/COLLADA/library_visual_scenes/visual_scene").attribute("id").value());
    // The reference is the visual scene's id with a # in front. The id follows the root node's
    // name, so the two must change together.
    EXPECT_STREQ("#root", e->Select("/COLLADA/scene/instance_visual_scene").attribute("url").value());
    EXPECT_NE(std::string::npos, e->text.find("\n  <scene>\n    <instance_visual_scene url=\"#root\" />\n  </scene>\n"));
}

TEST(ColladaExporter, WritesOneTriangleAsPositionsAndPolylist) {
    std::unique_ptr<vxScene> scene = OneChildScene();
    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;

    // Compares raw text, since a parser would hide blanks and line breaks. The numbers follow from
    // one triangle: 3 vertices of 3 floats give count 9, while the accessor counts 3 elements of
    // stride 3. A blank follows the start tag of float_array, and the vcount and p lists end in a
    // blank.
    EXPECT_NE(std::string::npos, e->text.find("\n    <geometry id=\"meshId0\" name=\"meshId0_name\" >\n      <mesh>\n"
                                              "        <source id=\"meshId0-positions\" name=\"meshId0-positions\">\n"
                                              "          <float_array id=\"meshId0-positions-array\" count=\"9\"> "
                                              "0 0 0 1 0 0 0 1 0 </float_array>\n"
                                              "          <technique_common>\n"
                                              "            <accessor count=\"3\" offset=\"0\" "
                                              "source=\"#meshId0-positions-array\" stride=\"3\">\n"
                                              "              <param name=\"X\" type=\"float\" />\n"
                                              "              <param name=\"Y\" type=\"float\" />\n"
                                              "              <param name=\"Z\" type=\"float\" />\n"
                                              "            </accessor>\n"
                                              "          </technique_common>\n"
                                              "        </source>\n"
                                              "        <vertices id=\"meshId0-vertices\">\n"
                                              "          <input semantic=\"POSITION\" source=\"#meshId0-positions\" />\n"
                                              "        </vertices>\n"
                                              "        <polylist count=\"1\" material=\"theresonlyone\">\n"
                                              "          <input offset=\"0\" semantic=\"VERTEX\" "
                                              "source=\"#meshId0-vertices\" />\n"
                                              "          <vcount>3 </vcount>\n"
                                              "          <p>0 1 2 </p>\n"
                                              "        </polylist>\n"
                                              "      </mesh>\n"
                                              "    </geometry>\n"))
        << e->text;

    const pugi::xml_node node = e->Select("/COLLADA/library_visual_scenes/visual_scene/node");
    EXPECT_STREQ("child", node.attribute("id").value());
    // The child's identity matrix is written out in full, not left out as a default.
    EXPECT_STREQ("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", node.child("matrix").text().get());
    EXPECT_STREQ("#meshId0", node.child("instance_geometry").attribute("url").value());
    // The binding links two places: symbol must equal the material attribute of the polylist, and
    // target must be # plus the id in library_materials. If either side changes alone, the faces
    // lose their material.
    const pugi::xml_node bind = node.select_node("instance_geometry/bind_material/technique_common/instance_material").node();
    EXPECT_STREQ("theresonlyone", bind.attribute("symbol").value());
    EXPECT_STREQ("#m0DefaultMaterial", bind.attribute("target").value());
    EXPECT_STREQ("m0DefaultMaterial", e->Select("/COLLADA/library_materials/material").attribute("id").value());
}

TEST(ColladaExporter, WritesEveryVertexStreamWithItsSet) {
    SceneBuilder b;
    // The 1234567 needs seven digits. At a stream's default precision of six it would come out as
    // 1.23457e+06.
    MeshData d = Triangle(V(0.5f, 1234567.f, -2.f), V(1, 0, 0), V(0, 1, 0));
    d.normals = {V(0, 0, 1), V(0, 0, 1), V(0, 0, 1)};
    // The third component tells the sets apart. The 9s of set 0 must vanish, as that set is
    // written with two components, while the 1, 2, 3 of set 1 must appear.
    d.uvs = {{V(0, 0, 9), V(1, 0, 9), V(0, 1, 9)}, {V(0.25f, 0, 1), V(1, 0, 2), V(0, 1, 3)}};
    // Set 0 is left empty on purpose: the remaining colours must keep the number 1 and not be
    // renumbered to 0. The alpha of 0.25 must not show up, since colours are written as R, G and
    // B.
    d.colors = {{}, {vxColor4D(1, 0.5f, 0, 0.25f), vxColor4D(1, 0.5f, 0, 0.25f), vxColor4D(1, 0.5f, 0, 0.25f)}};
    // Tangents and bitangents are supplied to show that they are dropped: the list of sources
    // below has no entry for them.
    d.tangents = d.normals;
    d.bitangents = d.normals;
    const unsigned int mesh = b.AddMesh(d);
    b.AddNode("n", vxMatrix4x4(), {mesh});
    std::unique_ptr<vxScene> scene = b.Build(false);
    // Raised on the built mesh and for set 1 alone, which gives tex1 a stride of 3 and the extra
    // parameter P.
    scene->mMeshes[0]->mNumUVComponents[1] = 3;

    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    EXPECT_EQ((std::vector<std::string>{"meshId0-positions", "meshId0-normals", "meshId0-tex0", "meshId0-tex1",
                                        "meshId0-color1"}),
              Attributes(*e, "//mesh/source", "id"));
    // The values follow the start tag after one blank.
    EXPECT_EQ((std::vector<std::string>{" 0.5 1234567 -2 1 0 0 0 1 0 ", " 0 0 1 0 0 1 0 0 1 ", " 0 0 1 0 0 1 ",
                                        " 0.25 0 1 1 0 2 0 1 3 ", " 1 0.5 0 1 0.5 0 1 0.5 0 "}),
              Texts(*e, "//mesh/source/float_array"));
    // Each count is the three vertices times the stride: 9 for positions, normals, tex1 and
    // color1, but 3 * 2 = 6 for tex0.
    EXPECT_EQ((std::vector<std::string>{"9", "9", "6", "9", "9"}), Attributes(*e, "//mesh/source/float_array", "count"));
    EXPECT_EQ((std::vector<std::string>{"3", "3", "2", "3", "3"}),
              Attributes(*e, "//mesh/source/technique_common/accessor", "stride"));
    EXPECT_EQ((std::vector<std::string>{"S", "T"}), Attributes(*e, "//source[@id='meshId0-tex0']//param", "name"));
    EXPECT_EQ((std::vector<std::string>{"S", "T", "P"}), Attributes(*e, "//source[@id='meshId0-tex1']//param", "name"));
    EXPECT_EQ((std::vector<std::string>{"R", "G", "B"}), Attributes(*e, "//source[@id='meshId0-color1']//param", "name"));

    // Positions and normals in <vertices>; the sets, which need their
    // numbers, as inputs of the faces that share the vertex index.
    EXPECT_EQ((std::vector<std::string>{"POSITION", "NORMAL"}), Attributes(*e, "//vertices/input", "semantic"));
    EXPECT_EQ((std::vector<std::string>{"#meshId0-positions", "#meshId0-normals"}),
              Attributes(*e, "//vertices/input", "source"));
    EXPECT_EQ((std::vector<std::string>{"VERTEX", "TEXCOORD", "TEXCOORD", "COLOR"}),
              Attributes(*e, "//polylist/input", "semantic"));
    // The VERTEX input has no set attribute, which reads as an empty string. The others carry the
    // scene's own set numbers, so the lone colour set stays 1.
    EXPECT_EQ((std::vector<std::string>{"", "0", "1", "1"}), Attributes(*e, "//polylist/input", "set"));
    // With a shared offset of 0, one number per corner in p serves all streams. Distinct offsets
    // would require several numbers per corner.
    EXPECT_EQ((std::vector<std::string>{"0", "0", "0", "0"}), Attributes(*e, "//polylist/input", "offset"));
    EXPECT_EQ((std::vector<std::string>{"#meshId0-vertices", "#meshId0-tex0", "#meshId0-tex1", "#meshId0-color1"}),
              Attributes(*e, "//polylist/input", "source"));
    // The instance ties the effects' texcoord channels to the sets.
    const char* const bind = "//instance_material/bind_vertex_input";
    EXPECT_EQ((std::vector<std::string>{"CHANNEL0", "CHANNEL1"}), Attributes(*e, bind, "semantic"));
    EXPECT_EQ((std::vector<std::string>{"TEXCOORD", "TEXCOORD"}), Attributes(*e, bind, "input_semantic"));
    // CHANNEL0 and CHANNEL1 are tied to texcoord sets 0 and 1. The colour set gets no binding, so
    // the lists have two entries, not three.
    EXPECT_EQ((std::vector<std::string>{"0", "1"}), Attributes(*e, bind, "input_set"));
}

TEST(ColladaExporter, WritesLinesAsLinesOtherFacesAsPolylistAndSkipsMeshesWithoutFacesOrVertices) {
    SceneBuilder b;
    MeshData empty;  // neither faces nor vertices
    MeshData noFaces;
    // Has a vertex but no face, so this mesh is skipped for a different reason than the one before
    // it.
    noFaces.positions = {V(0, 0, 0)};
    MeshData mixed;
    mixed.positions = {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)};
    // One point, one line and one quad. The line goes to a lines element; the point and the quad
    // share the polylist, in their original order.
    mixed.faces = {{3}, {0, 1}, {0, 1, 2, 3}};
    b.AddMesh(empty);
    b.AddMesh(noFaces);
    const unsigned int m = b.AddMesh(mixed);
    // Refers to both skipped meshes as well. These references must be dropped silently, or the
    // node would point at geometries that do not exist.
    b.AddNode("a", vxMatrix4x4(), {0, 1, m});
    b.AddNode("b", Translation(1, 2, 3), {m});
    std::unique_ptr<vxScene> scene = b.Build(false);

    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    // The id keeps the mesh's index in the scene, 2, although it is the only geometry written.
    // Renumbering would break the link to the node references.
    EXPECT_EQ((std::vector<std::string>{"meshId2"}), Attributes(*e, "//library_geometries/geometry", "id"));
    EXPECT_EQ((std::vector<std::string>{"1 4 "}), Texts(*e, "//polylist/vcount"));
    // The vcount list "1 4 " splits this list: the first number, 3, is the point, and 0 1 2 3 is
    // the quad. The line's indices must not appear here.
    EXPECT_EQ((std::vector<std::string>{"3 0 1 2 3 "}), Texts(*e, "//polylist/p"));
    EXPECT_STREQ("2", e->Select("//polylist").attribute("count").value());
    EXPECT_EQ((std::vector<std::string>{"0 1 "}), Texts(*e, "//lines/p"));
    EXPECT_STREQ("1", e->Select("//lines").attribute("count").value());
    EXPECT_STREQ("theresonlyone", e->Select("//lines").attribute("material").value());
    // The lines element needs its own inputs, as it shares none with the polylist.
    EXPECT_EQ((std::vector<std::string>{"VERTEX"}), Attributes(*e, "//lines/input", "semantic"));
    // One geometry, instanced by both nodes.
    EXPECT_EQ((std::vector<std::string>{"#meshId2", "#meshId2"}), Attributes(*e, "//node/instance_geometry", "url"));
    // Matrices are written row by row, so the translation (1,2,3) lands in the fourth, eighth and
    // twelfth numbers and not at the end.
    EXPECT_STREQ("1 0 0 1 0 1 0 2 0 0 1 3 0 0 0 1", e->Select("//node[@id='b']/matrix").text().get());
}

TEST(ColladaExporter, WritesTheNodeTreeBelowTheRoot) {
    SceneBuilder b;
    const unsigned int m = b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    // Called without a parent, AddNode hangs the node below the root. The returned pointer serves
    // as parent for the nodes that follow.
    vxNode* a = b.AddNode("a", vxMatrix4x4(), {});
    b.AddNode("a1", vxMatrix4x4(), {m}, a);
    vxNode* a2 = b.AddNode("a2", vxMatrix4x4(), {}, a);
    // The deepest node, used for the indentation check at the end. The visual scene is indented by
    // 4 blanks, a by 6, a2 by 8 and a2x by 10.
    b.AddNode("a2x", vxMatrix4x4(), {}, a2);
    b.AddNode("b", vxMatrix4x4(), {});
    std::unique_ptr<vxScene> scene = b.Build(false);

    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    const pugi::xml_node vs = e->Select("//visual_scene");
    // The root itself is absent from this list: with an identity matrix, children and no meshes of
    // its own, it is represented by the visual_scene element.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), ChildNames(vs));
    EXPECT_EQ((std::vector<std::string>{"a1", "a2"}), ChildNames(vs.find_child_by_attribute("node", "id", "a")));
    EXPECT_EQ((std::vector<std::string>{"a2x"}), ChildNames(e->Select("//node[@id='a2']")));
    EXPECT_EQ(1u, e->SelectAll("//node[@id='a1']/instance_geometry").size());
    // Each level indents by two blanks.
    EXPECT_NE(std::string::npos, e->text.find("\n          <node id=\"a2x\" name=\"a2x\">\n"));
}

// The root's transformation: what stays as unit and up axis, and what needs a new root.
struct RootCase {
    // Becomes the suffix of the test's name, so it must be unique and consist of letters and
    // digits, as GoogleTest requires.
    const char* name;
    vxMatrix4x4 transform;
    // When true, the mesh hangs on a child. When false, the root has no children and holds the
    // mesh itself, which forces a new root whatever the matrix is.
    bool children;
    // Expected text of the meter attribute, compared as a string so that the number format is
    // checked too.
    const char* unit;
    const char* axis;
    // True when the matrix cannot be put into unit and axis, or the root has to remain a node.
    // Unit and axis then stay at 1 and Y_UP, so that the transformation is not applied twice.
    bool newRoot;
};

class ColladaRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(ColladaRoot, DecidesUnitAxisAndRoot) {
    const RootCase& c = GetParam();
    SceneBuilder b;
    const unsigned int m = b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    if (c.children) b.AddNode("child", vxMatrix4x4(), {m});
    // The flag is the opposite of having children, so the mesh is referenced by the child or by
    // the root, not by both.
    std::unique_ptr<vxScene> scene = b.Build(!c.children);
    // Set after building, so the case's matrix replaces whatever the builder gave the root.
    scene->mRootNode->mTransformation = c.transform;

    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    EXPECT_STREQ(c.unit, e->Select("//asset/unit").attribute("meter").value());
    EXPECT_STREQ(c.axis, e->Select("//asset/up_axis").text().get());
    const pugi::xml_node vs = e->Select("//visual_scene");
    // A new root is called Scene, and the old root then appears below it under its own name.
    // Otherwise the visual scene takes over the old root's name.
    const char* rootName = c.newRoot ? "Scene" : "root";
    EXPECT_STREQ(rootName, vs.attribute("id").value());
    EXPECT_EQ(std::string("#") + rootName, e->Select("//instance_visual_scene").attribute("url").value());
    if (c.newRoot) {
        // The old root is an ordinary node with its whole matrix and its meshes.
        ASSERT_EQ((std::vector<std::string>{"root"}), ChildNames(vs));
        const vxMatrix4x4& t = c.transform;
        // Listed row by row, the order in which the writer puts out a matrix.
        const float want[16] = {t.a1, t.a2, t.a3, t.a4, t.b1, t.b2, t.b3, t.b4,
                                t.c1, t.c2, t.c3, t.c4, t.d1, t.d2, t.d3, t.d4};
        std::istringstream in(vs.child("node").child("matrix").text().get());
        for (float w : want) {
            // If the text holds fewer than 16 numbers, extraction at the end of the stream leaves
            // this value alone. NaN fails the comparison below, so a short matrix cannot pass
            // unnoticed.
            float got = NAN;
            in >> got;
            EXPECT_NEAR(w, got, 1e-5f);
        }
        // Without children the mesh belongs to the old root, which must keep its one instance.
        // With children, the instance sits on the child instead.
        EXPECT_EQ(c.children ? 0u : 1u, e->SelectAll("//node[@id='root']/instance_geometry").size());
    } else {
        EXPECT_EQ((std::vector<std::string>{"child"}), ChildNames(vs));
        // The root's scale and rotation appear nowhere else.
        EXPECT_EQ((std::vector<std::string>{"1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"}), Texts(*e, "//node/matrix"));
    }
    // The caller's scene keeps its root.
    EXPECT_EQ(nullptr, scene->mRootNode->mParent);
    // The name must not have become Scene, nor may a parent remain set: the new root exists for
    // the document, not in the scene that was passed in.
    EXPECT_STREQ("root", scene->mRootNode->mName.C_Str());
}

// A uniform scale becomes the unit, and an axis rotation becomes the up axis: kZUp times 2 gives
// unit 2 and Z_UP. The value 0.00999999978 is 0.01f at nine significant digits. A reflection is a
// uniform scale of -1 and counts as such. A turn of 45 degrees, a translation or unequal factors
// fit neither and need a new root. ScaledXUpWithoutChildren shows that a matrix which would fit
// still stays on the node when there are no children.
INSTANTIATE_TEST_SUITE_P(
    Transforms, ColladaRoot,
    ::testing::Values(RootCase{"Identity", vxMatrix4x4(), true, "1", "Y_UP", false},
                      RootCase{"UniformScale", VorlixTest::Scaling(0.01f, 0.01f, 0.01f), true, "0.00999999978", "Y_UP",
                               false},
                      RootCase{"XUp", kXUp, true, "1", "X_UP", false},
                      RootCase{"ZUp", kZUp, true, "1", "Z_UP", false},
                      RootCase{"ScaledZUp", kZUp * VorlixTest::Scaling(2, 2, 2), true, "2", "Z_UP", false},
                      RootCase{"PointReflection", VorlixTest::Scaling(-1, -1, -1), true, "-1", "Y_UP", false},
                      RootCase{"RotatedAboutY", RotationY(0.78539816f), true, "1", "Y_UP", true},
                      RootCase{"Translated", Translation(0, 0, 0.5f), true, "1", "Y_UP", true},
                      RootCase{"NonUniformScale", VorlixTest::Scaling(1, 2, 1), true, "1", "Y_UP", true},
                      RootCase{"ScaledXUpWithoutChildren", kXUp * VorlixTest::Scaling(3, 3, 3), false, "1", "Y_UP",
                               true},
                      RootCase{"NoChildren", vxMatrix4x4(), false, "1", "Y_UP", true}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

TEST(ColladaExporter, RootWithChildrenAndOwnMeshesGetsANewRoot) {
    // Otherwise the root's own meshes would be instanced nowhere.
    SceneBuilder b;
    const unsigned int m0 = b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    const unsigned int m1 = b.AddMesh(Triangle(V(0, 0, 1), V(1, 0, 1), V(0, 1, 1)));
    b.AddNode("child", vxMatrix4x4(), {m1});
    std::unique_ptr<vxScene> scene = b.Build(false);
    // The root's matrix is left as built, so these mesh references are what causes the new root
    // here.
    VorlixTest::SetMeshRefs(scene->mRootNode, {m0});

    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    EXPECT_STREQ("Scene", e->Select("//visual_scene").attribute("id").value());
    EXPECT_EQ((std::vector<std::string>{"#meshId0"}), Attributes(*e, "//node[@id='root']/instance_geometry", "url"));
    EXPECT_EQ((std::vector<std::string>{"#meshId1"}), Attributes(*e, "//node[@id='child']/instance_geometry", "url"));

    // A root whose only meshes are not written keeps its place.
    SceneBuilder b2;
    // Becomes mesh 0, with neither vertices nor faces, so no geometry is written for it.
    b2.AddMesh(MeshData());
    const unsigned int t = b2.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    b2.AddNode("child", vxMatrix4x4(), {t});
    std::unique_ptr<vxScene> scene2 = b2.Build(false);
    // The decision must look at meshes that are really written, not at the number of references:
    // the root has one reference here, but nothing would get lost.
    VorlixTest::SetMeshRefs(scene2->mRootNode, {0});
    auto e2 = ExportDae(scene2.get());
    ASSERT_TRUE(e2->ok) << e2->error;
    EXPECT_STREQ("root", e2->Select("//visual_scene").attribute("id").value());
}

TEST(ColladaExporter, NamesWithMarkupAndControlsBecomeNCNames) {
    SceneBuilder b;
    const unsigned int m = b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    // Traced through: the markup characters, quotes, tab and line break each turn into one
    // underscore, so >&" gives three of them and the result is a_b___c__d_e.
    const std::string tricky = "a<b>&\"c'\td\ne";
    b.AddNode(tricky, vxMatrix4x4(), {m});
    // A control character followed by a letter outside ASCII. The first is replaced and the second
    // stays in the name, as XML names may contain it.
    b.AddNode(std::string("bell\x07") + "\xc3\xa9", vxMatrix4x4(), {});
    std::unique_ptr<vxScene> scene = b.Build(false);
    // The ampersand, the blank and both quotes are replaced, giving R_D__root_. The root's name
    // matters because it ends up as the visual scene's id.
    scene->mRootNode->mName = std::string("R&D \"root\"");

    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    ASSERT_TRUE(e->parsed);
    const pugi::xml_node vs = e->Select("//visual_scene");
    EXPECT_STREQ("R_D__root_", vs.attribute("id").value());
    EXPECT_STREQ("R_D__root_", vs.attribute("name").value());
    // The reference must use the cleaned id. Escaping the raw name here would lead to a target
    // that does not exist.
    EXPECT_STREQ("#R_D__root_", e->Select("//instance_visual_scene").attribute("url").value());
    EXPECT_EQ((std::vector<std::string>{"a_b___c__d_e", "bell_\xc3\xa9"}), ChildNames(vs));
    EXPECT_STREQ("a_b___c__d_e", vs.child("node").attribute("id").value());
}

TEST(ColladaExporter, IdsAreValidAndUniqueAndNamesStayInNameAsNCNames) {
    // Names that are no xs:ID, that repeat, and that meet the ids the writer
    // makes for geometries, materials and the visual scene.
    struct Case {
        const char* name;
        // The id expected after cleaning, with a number appended when the result is already taken.
        const char* id;
        const char* written;  // the name as an xs:NCName
    };
    // The order of the rows matters, as the nodes are written in this order and numbers are given
    // out on the way. "Box 01" takes Box_01, its repetition gets _2, and the real "Box_01" gets _3
    // because it collides only after cleaning. Ids in use elsewhere in the document count as taken
    // from the start, so a node called meshId0 becomes meshId0_2, while meshId7 is free. Ids
    // replace each byte outside ASCII, so a two-byte letter gives two underscores, whereas the
    // name keeps it.
    const Case cases[] = {
        {"Box 01", "Box_01", "Box_01"},
        {"Box 01", "Box_01_2", "Box_01"},
        {"Box_01", "Box_01_3", "Box_01"},
        {"3D-view", "_3D-view", "_3D-view"},
        {"", "node", ""},
        {"meshId0", "meshId0_2", "meshId0"},
        {"meshId0-positions", "meshId0-positions_2", "meshId0-positions"},
        {"meshId0-positions-array", "meshId0-positions-array_2", "meshId0-positions-array"},
        {"meshId0-vertices", "meshId0-vertices_2", "meshId0-vertices"},
        {"meshId0-tex9", "meshId0-tex9", "meshId0-tex9"},  // no such set
        {"m0DefaultMaterial", "m0DefaultMaterial_2", "m0DefaultMaterial"},
        {"m0DefaultMaterial-fx", "m0DefaultMaterial-fx_2", "m0DefaultMaterial-fx"},
        {"meshId7", "meshId7", "meshId7"},   // no such mesh
        {"meshId01", "meshId01", "meshId01"}, // no geometry is numbered so
        {"root", "root_2", "root"},
        {"\xc3\xa9t\xc3\xa9", "__t__", "\xc3\xa9t\xc3\xa9"},
        {"a:b", "a_b", "a_b"},
    };
    SceneBuilder b;
    const unsigned int m = b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    // The nodes share one mesh, so each must get a reference to the geometry and not to the node
    // that is called meshId0.
    for (const Case& c : cases) b.AddNode(c.name, vxMatrix4x4(), {m});
    std::unique_ptr<vxScene> scene = b.Build(false);

    auto e = ExportDae(scene.get());  // which checks validity, uniqueness and references
    ASSERT_TRUE(e->ok) << e->error;
    std::vector<std::string> ids, names;
    for (const Case& c : cases) {
        ids.push_back(c.id);
        names.push_back(c.written);
    }
    EXPECT_EQ(ids, Attributes(*e, "//visual_scene/node", "id"));
    EXPECT_EQ(names, Attributes(*e, "//visual_scene/node", "name"));
    // The visual scene keeps the plain id, and the node called root has to give way as root_2.
    EXPECT_STREQ("root", e->Select("//visual_scene").attribute("id").value());
    EXPECT_EQ((std::vector<std::string>{"meshId0"}), Attributes(*e, "//geometry", "id"));
    EXPECT_EQ(std::vector<std::string>(std::size(cases), "#meshId0"),
              Attributes(*e, "//node/instance_geometry", "url"));
}

TEST(ColladaExporter, NumbersThatAreNotFiniteAreWrittenAsZero) {
    SceneBuilder b;
    // Six values in this test are not finite: two positions here, one normal, one matrix element,
    // one colour component and the shininess.
    MeshData d = Triangle(V(0, NAN, 0), V(1, 0, 0), V(0, 1, INFINITY));
    d.normals = {V(0, 0, 1), V(0, 0, -NAN), V(0, 0, 1)};
    const unsigned int m = b.AddMesh(d);
    vxMatrix4x4 broken;
    // Placed on a child, so that the decision about the root's matrix is not affected.
    broken.a4 = -INFINITY;
    b.AddNode("n", broken, {m});
    vxMaterial* mat = NamedMaterial("bad");
    AddColor(mat, "$clr.diffuse", 1, NAN, 0, 1);
    AddFloat(mat, "$mat.shininess", INFINITY);
    b.AddMaterial(mat);
    std::unique_ptr<vxScene> scene = b.Build(false);

    // Has to exist before the export starts, or the warning would not be recorded.
    VorlixTest::ScopedTestLogger log;
    auto e = ExportDae(scene.get());  // which checks that every number is finite
    ASSERT_TRUE(e->ok) << e->error;
    EXPECT_EQ((std::vector<std::string>{" 0 0 0 1 0 0 0 1 0 ", " 0 0 1 0 0 0 0 0 1 "}),
              Texts(*e, "//mesh/source/float_array"));
    // The infinite translation became 0, which leaves an identity matrix.
    EXPECT_STREQ("1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", e->Select("//node/matrix").text().get());
    EXPECT_STREQ("1   0   0   1", e->Select("//diffuse/color").text().get());
    EXPECT_STREQ("0", e->Select("//shininess/float").text().get());
    // One message sums up the whole export. The number 6 covers geometry, node matrices and
    // materials, so the counter has to be shared by these parts of the writer.
    EXPECT_EQ(1u, log.record().count("Collada export: wrote 6 numbers that were NaN or infinite as 0"));
}

// At two blanks per level, 3000 levels would need lines that start with some 6000 blanks, and the
// file would grow with the square of the depth. The indentation therefore stops growing at a
// limit, while the nesting itself must stay complete.
TEST(ColladaExporter, DeepNodeTreesAreWrittenWithBoundedIndentation) {
    SceneBuilder b;
    const unsigned int m = b.AddMesh(Triangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)));
    vxNode* parent = nullptr;
    const unsigned int depth = 3000;
    // The first node has no parent given and goes below the root. Each later one hangs on its
    // predecessor, which makes a single chain.
    for (unsigned int i = 0; i < depth; ++i) parent = b.AddNode("n" + std::to_string(i), vxMatrix4x4(), {m}, parent);
    std::unique_ptr<vxScene> scene = b.Build(false);

    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    ASSERT_TRUE(e->parsed);
    size_t widest = 0;
    // A line without any other character gives npos, the largest value, so blank lines would fail
    // the check as well.
    for (const std::string& line : Lines(e->text)) widest = std::max(widest, line.find_first_not_of(' '));
    EXPECT_LE(widest, 128u);
    EXPECT_EQ(depth, e->SelectAll("//node").size());
    EXPECT_EQ(depth, e->SelectAll("//instance_geometry").size());
    // The innermost node sits at the full depth.
    pugi::xml_node n = e->Select("//visual_scene");
    unsigned int levels = 0;
    while ((n = n.child("node"))) ++levels;
    // The loop follows the first node child until there is none, so it counts the length of the
    // chain. The counts above would also hold for a flat tree.
    EXPECT_EQ(depth, levels);
}

TEST(ColladaExporter, PathsGiveFolderAndBaseName) {
    struct Case {
        const char* path;
        // The file name is the path without its last extension plus _texture_0001 and the
        // texture's own format. Dots in folder names must not be cut at, and both kinds of slash
        // separate folders. A path without a folder keeps its extension in the texture's name.
        const char* texture;
    } cases[] = {
        {"out/model.dae", "out/model_texture_0001.png"},
        {"a\\b/c.d\\model.x.dae", "a\\b/c.d\\model.x_texture_0001.png"},
        {"out/noext", "out/noext_texture_0001.png"},
        {"model.dae", "model.dae_texture_0001.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<vxScene> scene = OneChildScene();
        SetTextures(*scene, {CompressedTexture("abc", "png")});
        auto e = ExportDae(scene.get(), c.path);
        ASSERT_TRUE(e->ok) << e->error;
        // The order is checked too: the textures are written first and the document last.
        EXPECT_EQ((std::vector<std::string>{c.texture, c.path}), e->files->order);
    }
}

TEST(ColladaExporter, ReportsFilesThatCannotBeWritten) {
    std::unique_ptr<vxScene> scene = OneChildScene();
    SetTextures(*scene, {CompressedTexture("abc", "png")});

    // The document does not open: the texture stays written.
    auto e = ExportDae(scene.get(), "out/model.dae", [](RecordingIOSystem& io) { io.refuse = {"out/model.dae"}; });
    // Errors arrive here as a flag and a message, whereas a direct call to the writer throws, as
    // the next test shows.
    EXPECT_FALSE(e->ok);
    EXPECT_EQ("could not open output .dae file: out/model.dae", e->error);
    // Textures precede the document, so this file was complete before the failure and is not
    // removed.
    EXPECT_EQ("abc", e->File("out/model_texture_0001.png"));

    // A texture file does not open: no document.
    e = ExportDae(scene.get(), "out/model.dae",
                  [](RecordingIOSystem& io) { io.refuse = {"out/model_texture_0001.png"}; });
    EXPECT_FALSE(e->ok);
    EXPECT_EQ("could not open output texture file: out/model_texture_0001.png", e->error);
    // The writer stops at the first failure, so no document remains that refers to a texture which
    // was not written.
    EXPECT_FALSE(e->Has("out/model.dae"));

    // Writes that come up short.
    e = ExportDae(scene.get(), "out/model.dae", [](RecordingIOSystem& io) { io.failAfter = 0; });
    EXPECT_FALSE(e->ok);
    // With no successful write allowed, the texture fails first, and its path must be the one in
    // the message.
    EXPECT_NE(std::string::npos, e->error.find("out/model_texture_0001.png")) << e->error;

    // Without textures the document is the first file, so the same setting now hits the document
    // itself.
    std::unique_ptr<vxScene> plain = OneChildScene();
    e = ExportDae(plain.get(), "out/model.dae", [](RecordingIOSystem& io) { io.failAfter = 0; });
    EXPECT_FALSE(e->ok);
    EXPECT_NE(std::string::npos, e->error.find("out/model.dae")) << e->error;
}

TEST(ColladaExporter, WriteFailuresAreThrownWhenCalledDirectly) {
    std::unique_ptr<vxScene> scene = OneChildScene();
    SetTextures(*scene, {CompressedTexture("abc", "png"), new vxTexture()});
    // Width and height both set make this an uncompressed texture of 2 * 1 texels, so that the
    // writer's second path for textures is run through as well.
    scene->mTextures[1]->mWidth = 2;
    scene->mTextures[1]->mHeight = 1;
    scene->mTextures[1]->pcData = new vxTexel[2]();
    // Moves the point of failure from the first write to later ones, so that more than one place
    // that writes has to notice the short count.
    for (int failAfter : {0, 1, 2}) {
        SCOPED_TRACE(failAfter);
        RecordingIOSystem io;
        io.failAfter = failAfter;
        EXPECT_THROW(Vorlix::ExportSceneCollada("out/model.dae", &io, scene.get()), DeadlyImportError);
    }
    // A missing IO system is reported in the same way, not dereferenced.
    EXPECT_THROW(Vorlix::ExportSceneCollada("out/model.dae", nullptr, scene.get()), DeadlyImportError);
}

TEST(ColladaExporter, RefusesScenesThatReferToMissingData) {
    struct Case {
        const char* what;
        // Damages one thing in an otherwise valid scene, so the message can be traced to that
        // change.
        std::function<void(vxScene&)> spoil;
        const char* message;
    };
    // The bad references lie just outside the range where possible: the mesh has vertices 0 to 2,
    // so index 3 is the first invalid one, and the message reads "vertex 3 of 3".
    const std::vector<Case> cases = {
        {"face index", [](vxScene& s) { s.mMeshes[0]->mFaces[0].mIndices[2] = 3; },
         "Collada export: a face of mesh 0 refers to vertex 3 of 3"},
        {"node mesh", [](vxScene& s) { VorlixTest::SetMeshRefs(s.mRootNode->mChildren[0], {5}); },
         "Collada export: a node refers to mesh 5, which does not exist"},
        {"material", [](vxScene& s) { s.mMeshes[0]->mMaterialIndex = 1; },
         "Collada export: mesh 0 refers to material 1, which does not exist"},
        {"null texture", [](vxScene& s) { SetTextures(s, {nullptr}); }, "Collada export: embedded texture 0 is missing"},
        {"texture data",
         [](vxScene& s) {
             // A width without a data pointer: the size alone must not make the writer read from
             // it.
             vxTexture* t = new vxTexture();
             t->mWidth = 10;
             SetTextures(s, {t});
         },
         "Collada export: embedded texture 0 has no data"},
        {"no root",
         [](vxScene& s) {
             delete s.mRootNode;
             // Cleared after the delete so that neither the writer nor the scene's destruction
             // reaches the freed node.
             s.mRootNode = nullptr;
         },
         "Collada export: the scene has no root node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<vxScene> scene = OneChildScene();
        c.spoil(*scene);
        RecordingIOSystem io;
        try {
            Vorlix::ExportSceneCollada("out/model.dae", &io, scene.get());
            // Reached only when nothing was thrown, which would otherwise look like success.
            ADD_FAILURE() << "no error";
        } catch (const DeadlyImportError& err) {
            EXPECT_STREQ(c.message, err.what());
        }
        // The scene is checked before the first file is opened, so a refused scene leaves no
        // partial output behind.
        EXPECT_TRUE(io.files()->content.empty());
    }
}

TEST(ColladaExporter, SceneWithoutMeshesOrMaterials) {
    std::unique_ptr<vxScene> scene(new vxScene());
    // A root without children always gets a new root above it, even with no meshes, so the visual
    // scene is called Scene and holds this node.
    scene->mRootNode = new vxNode();
    scene->mRootNode->mName = std::string("empty");
    auto e = ExportDae(scene.get());
    ASSERT_TRUE(e->ok) << e->error;
    std::vector<std::string> order;
    for (const pugi::xml_node& n : e->root().children()) order.push_back(n.name());
    // No library without entries.
    EXPECT_EQ((std::vector<std::string>{"asset", "library_visual_scenes", "scene"}), order);
    EXPECT_STREQ("Scene", e->Select("//visual_scene").attribute("id").value());
    EXPECT_EQ((std::vector<std::string>{"empty"}), ChildNames(e->Select("//visual_scene")));

    // Meshes that are not written leave no library either.
    SceneBuilder b;
    b.AddMesh(MeshData());
    // The node refers to a mesh that is not written. The library has to depend on written
    // geometries, not on the scene's mesh count, or it would be left empty.
    b.AddNode("child", vxMatrix4x4(), {0});
    std::unique_ptr<vxScene> hollow = b.Build(false);
    e = ExportDae(hollow.get());
    ASSERT_TRUE(e->ok) << e->error;
    EXPECT_EQ(0u, e->SelectAll("//library_geometries").size());
}

// Binary models of the readers, for the whole-import tests of every reader.
#include "ReaderFixtures.h"

#include "formats/3ds/3DSTestWriter.h"
#include "formats/b3d/B3DTestWriter.h"
#include "formats/blend/BlendTypicalScene.h"
#include "formats/cob/COBTestWriter.h"
#include "formats/fbx/FbxTestScene.h"
#include "formats/hmp/HMPTestWriter.h"
#include "formats/lwo/LWOTestHelpers.h"
#include "formats/md2/MD2TestWriter.h"
#include "formats/md3/MD3TestWriter.h"
#include "formats/mdc/MDCTestWriter.h"
#include "formats/mdl/MDLTestWriter.h"
#include "formats/ms3d/MS3DTestWriter.h"
#include "formats/ndo/NDOTestWriter.h"
#include "formats/ply/PlyTestWriter.h"
#include "formats/q3d/Q3DTestWriter.h"
#include "formats/stl/STLTestFiles.h"
#include "formats/terragen/TerragenTestWriter.h"
#include "formats/x/XFileModelWriter.h"

namespace VorlixTest {
namespace {

// Bones that weigh three meshes, with an animation of one of them.
std::string SkinnedB3D() {
    using namespace B3DTest;
    // The tree is filled from the inside out: the key chunk is complete before it goes into the
    // node, and root is complete before the braces in the File call copy it. Anything added to
    // root after that copy would be absent from the bytes.
    Chunk root = SharedWeightMeshes(3);
    Chunk keys("KEYS");
    // After one leading integer come two records, each an integer and a vector: 0 with (1, 2, 3)
    // and 5 with (4, 5, 6).
    keys.i32(1).i32(0).vec3(1.f, 2.f, 3.f).i32(5).vec3(4.f, 5.f, 6.f);
    root.add(Anim(10, 30.f)).add(Node("moved").add(keys));
    return File({root});
}

// A skinned triangle on a material, with two joints that have keys.
std::string SkinnedMS3D() {
    using namespace MS3DTest;
    // The assignments below index group 0 and vertices 0 and 1, so they rely on a default Model
    // that already holds them.
    Model m;
    m.materials = {Material()};
    m.materials[0].texture = "skin.png";
    // Index 0 is the one entry of the materials list assigned above.
    m.groups[0].material = 0;
    // Bone numbers are positions in m.joints, so vertex 0 hangs on root and vertex 1 on arm.
    // Reordering that list would swap the two.
    m.vertices[0].bone = 0;
    m.vertices[1].bone = 1;
    Joint root;
    root.name = "root";
    root.rotationKeys = {{0.f, {{0.f, 0.f, 0.f}}}, {1.f, {{0.f, 0.f, 1.f}}}};
    Joint arm;
    arm.name = "arm";
    // The parent is given by name, not by index, and has to spell root.name exactly.
    arm.parent = "root";
    arm.positionKeys = {{0.f, {{0.f, 0.f, 0.f}}}, {1.f, {{1.f, 0.f, 0.f}}}};
    m.joints = {root, arm};
    return Write(m);
}

// A triangle and a quad with colours and normals.
std::vector<PlyTest::Elem> PlyModel() {
    using PlyTest::Elem;
    using PlyTest::Prop;
    // A row holds one value list per property, in the order of the properties. The first vertex
    // reads as position (0, 0, 0), normal (0, 0, 1), colour (255, 0, 0). A face row is a single
    // list, and its indices stay below the four vertices.
    return {
        Elem("vertex",
             {Prop("float", "x"), Prop("float", "y"), Prop("float", "z"), Prop("float", "nx"), Prop("float", "ny"),
              Prop("float", "nz"), Prop("uchar", "red"), Prop("uchar", "green"), Prop("uchar", "blue")},
             {{{0}, {0}, {0}, {0}, {0}, {1}, {255}, {0}, {0}},
              {{1}, {0}, {0}, {0}, {0}, {1}, {0}, {255}, {0}},
              {{1}, {1}, {0}, {0}, {0}, {1}, {0}, {0}, {255}},
              {{0}, {1}, {0}, {0}, {0}, {1}, {9}, {9}, {9}}}),
        Elem("face", {Prop("int", "vertex_indices", "uchar")}, {{{0, 1, 2, 3}}, {{0, 1, 2}}}),
    };
}

} // namespace

// Models that need more than one call are put together first, then the table lists them all.
// Several entries reuse a file name such as m.blend, which is harmless because each fixture has
// its own file map; the fixture names have to differ.
std::vector<ReaderFixture> BinaryReaderFixtures() {
    HMPTest::Terrain terrain = HMPTest::Terrain::Grid3x2();
    // Count and skin data are separate fields, so they must be changed together.
    terrain.numSkins = 2;
    terrain.skins = HMPTest::TwoSkins();

    MDLTest::Quake1 quake = MDLTest::Quake1::Triangle();
    quake.numSkins = 1;
    quake.skins = MDLTest::PaletteSkin(0, 254);
    MDLTest::GameStudio studio = MDLTest::GameStudio::Triangle("MDL5");

    // Starting from a std::string lets the single characters be appended one by one, which keeps
    // the two zero bytes. As one plain literal the text would end at the first of them.
    const std::string colored = std::string("made by a test COLOR=") + '\xff' + '\0' + '\0' + '\xff' + " rest";
    FbxTest::SceneSpec fbx;
    FbxTest::MeshSpec mesh;
    mesh.compress = true;
    fbx.objects = {FbxTest::Obj("Model", 1, "M", "Mesh"), FbxTest::MeshNode(5, "G", mesh)};
    // The links use the ids given to the objects above: 5 goes under 1, and 1 under 0, an id that
    // no object here carries.
    fbx.connections = {FbxTest::Link(1, 0), FbxTest::Link(5, 1)};

    // The extension in the file name becomes the import hint, so it matters more than the fixture
    // name: q3d is read as q3o. Sizes inside an entry have to agree, as in terragen, where 3 by 2
    // points need the 6 values of the ramp.
    return {
        OneFile("3ds", "m.3ds", RichFile()),
        OneFile("b3d", "m.b3d", SkinnedB3D()),
        OneFile("blend", "m.blend", BlendTest::TypicalScene()),
        OneFile("blend_32bit_big_endian", "m.blend", BlendTest::TypicalScene(false, false)),
        OneFile("blend_polygons", "m.blend", BlendTest::PolygonScene(false)),
        OneFile("blend_mirror", "m.blend", BlendTest::ModifierScene(5, 0x8, 0)),
        OneFile("blend_subdivision", "m.blend", BlendTest::ModifierScene(1, 0, 2)),
        OneFile("cob_binary", "m.cob", COBTest::ToBinary(COBTest::CubeScene())),
        OneFile("fbx_binary", "m.fbx", FbxTest::SceneFile(fbx, true)),
        OneFile("fbx_binary_skinned", "m.fbx", FbxTest::SceneFile(FbxTest::SkinnedScene(), true)),
        OneFile("hmp", "m.hmp", terrain.bytes()),
        OneFile("lwo", "m.lwo", LwoTest::RichObject()),
        OneFile("lwob", "m.lwo", Iff::Cube().WriteB()),
        OneFile("lxo", "m.lxo", Iff::Cube().Write2("LXOB")),
        OneFile("md2", "m.md2", MD2Test::TenVertexFrames(2).bytes()),
        OneFile("md3", "m.md3", MD3Test::TwoFrames().bytes()),
        OneFile("mdc", "m.mdc", MDCTest::CompressedModel().bytes()),
        OneFile("mdl_quake", "m.mdl", quake.bytes()),
        OneFile("mdl5", "m.mdl", studio.bytes()),
        OneFile("mdl7", "m.mdl", MDLTest::BonedModel().bytes()),
        OneFile("ms3d", "m.ms3d", SkinnedMS3D()),
        OneFile("ndo", "m.ndo", NDOTest::NdoWriter("1.2", 2).Object("cube", NDOTest::Cube(), true)
                                    .Object("pair", NDOTest::TwoTriangles()).data),
        OneFile("ply_binary_little_endian", "m.ply", PlyTest::Write(PlyModel(), PlyTest::Encoding::BinaryLittle)),
        OneFile("ply_binary_big_endian", "m.ply", PlyTest::Write(PlyModel(), PlyTest::Encoding::BinaryBig)),
        OneFile("q3d", "m.q3o", Q3DTest::Write(Q3DTest::FullFile())),
        OneFile("stl_binary", "m.stl",
                STLTest::BinarySTL(colored, {STLTest::MakeFacet(0), STLTest::MakeFacet(2, 0x801f)})),
        OneFile("terragen", "m.ter",
                TerragenTest::TerWriter().Size(2).XPts(3).YPts(2).Scale(1.f, 2.f, 0.5f)
                    .Altw(10, 5, TerragenTest::Ramp(6)).Eof().data),
        OneFile("x_binary", "m.x", XTest::Cube(4).file()),
        OneFile("x_binary_64bit", "m.x", XTest::Cube(8).file()),
    };
}

} // namespace VorlixTest

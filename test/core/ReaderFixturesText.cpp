// Text models of the readers, for the whole-import tests of every reader.
#include "ReaderFixtures.h"

#include "formats/ac3d/ACTestUtil.h"
#include "formats/ase/ASETestUtil.h"
#include "formats/bvh/BVHTestUtil.h"
#include "formats/cob/COBTestWriter.h"
#include "formats/collada/ColladaTestDocs.h"
#include "formats/dxf/DXFTestUtil.h"
#include "formats/fbx/FbxTestScene.h"
#include "formats/ifc/IfcImportFixture.h"
#include "formats/irr/IrrTestFiles.h"
#include "formats/md5/MD5TestUtil.h"
#include "formats/ply/PlyTestWriter.h"
#include "formats/smd/SMDTestFiles.h"
#include "formats/stl/STLTestFiles.h"
#include "formats/x/XFileModelWriter.h"
#include "formats/xgl/XGLTestFiles.h"

namespace VorlixTest {

// Collects one text model per format or dialect, each as a single file that is imported from
// memory with its extension as the hint. Short formats are written out in place as literals, while
// the longer ones come from the writers of their format's own tests. Where a writer serves both
// text and binary, an argument or a function picks the text form here, such as false for the FBX
// scene or 0 for the X cube.
std::vector<ReaderFixture> TextReaderFixtures() {
    using PlyTest::Elem;
    using PlyTest::Prop;
    // Each row has one value list per property, so the second vertex is x 1, y 0, z 0, red 0. The
    // faces are a quad and a triangle over the same four vertices.
    const std::vector<Elem> ply = {
        Elem("vertex", {Prop("float", "x"), Prop("float", "y"), Prop("float", "z"), Prop("uchar", "red")},
             {{{0}, {0}, {0}, {255}}, {{1}, {0}, {0}, {0}}, {{1}, {1}, {0}, {0}}, {{0}, {1}, {0}, {9}}}),
        Elem("face", {Prop("int", "vertex_indices", "uchar")}, {{{0, 1, 2, 3}}, {{0, 1, 2}}}),
    };
    // Counts inside the literals must match the lines after them. In the csm text the frames 1 to
    // 3 need three rows, each a frame number and three coordinates per marker: row 2 puts LFHD at
    // (0, 1, 0) and RFHD at (1, 1, 0). In the off text "4 2 0" announces four points and two
    // faces. The obj text mixes a face with texture coordinates and one without.
    return {
        OneFile("ac3d", "m.ac", ACTest::FullFile()),
        OneFile("ase", "m.ase", ASETest::FullFile()),
        OneFile("bvh", "m.bvh", BVHTest::FullFile()),
        OneFile("cob_text", "m.cob", COBTest::ToText(COBTest::CubeScene())),
        OneFile("collada", "m.dae", ColladaTest::FullDocument()),
        OneFile("collada_1_5", "m.dae", ColladaTest::VariedFormsDocument()),
        OneFile("csm", "m.csm",
                "$Filename C:\\capture\\walk.csm\n$FirstFrame 1\n$LastFrame 3\n$Rate 30\n$Order\nLFHD RFHD\n"
                "$Points\n1 0 0 0 1 0 0\n2 0 1 0 1 1 0\n3 0 2 0 1 2 0\n"),
        OneFile("dxf", "m.dxf", DXFTest::MixedDrawing()),
        OneFile("fbx_text", "m.fbx", FbxTest::SceneFile(FbxTest::SkinnedScene(), false)),
        OneFile("ifc", "m.ifc", IfcTest::StepFile(IfcTest::Building())),
        OneFile("irrmesh", "m.irrmesh", IrrTest::TwoBufferMesh()),
        OneFile("md5camera", "m.md5camera", MD5Test::CameraFile(3, {1})),
        OneFile("md5mesh", "m.md5mesh", MD5Test::SimpleMeshFile()),
        OneFile("nff", "m.nff",
                "v\nfrom 0 0 5\nat 0 0 0\nup 0 1 0\nangle 45\nhither 1\nresolution 64 64\nb 0.1 0.1 0.1\n"
                "l 1 1 1\nf 1 0 0 0.5 0.5 30 0 0\ns 0 0 0 1\nc\n0 0 0 1\n0 1 0 0.5\n"
                "p 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\npp 3\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n"),
        OneFile("nff_sense8", "m.nff",
                "nff\nversion 3.0\nviewpos 0 0 10\nviewdir 0 0 -1\nquad\n4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n"
                "2\n4 0 1 2 3 0xff0000 both\n3 0 1 2 0x00ff00\n"),
        OneFile("obj", "m.obj", "o a\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1 4/1\ng b\nf 1 2 3\n"),
        OneFile("off", "m.off", "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n3 0 1 2 255 0 0\n"),
        OneFile("ply", "m.ply", PlyTest::Write(ply, PlyTest::Encoding::Ascii)),
        OneFile("raw", "m.raw",
                "body\n1 0 0 0 0 0 1 0 0 0 1 0 wood.png\n0 0 0 1 0 0 0 1 0\nwheels\n0 0 1 1 0 1 0 1 1\n"),
        OneFile("smd", "m.smd", SMDTest::ReferenceFile()),
        OneFile("stl_text", "m.stl", "solid part\n" + STLTest::AsciiFacet(0) + STLTest::AsciiFacet(2) + "endsolid part\n"),
        OneFile("x_text", "m.x", XTest::Cube(0).file()),
        OneFile("xgl", "m.xgl", XGLTest::Scene()),
    };
}

} // namespace VorlixTest

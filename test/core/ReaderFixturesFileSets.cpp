// Models of files that load files, archives and compressed files, for the
// whole-import tests of every reader.
#include "ReaderFixtures.h"

#include "formats/blend/BlendTypicalScene.h"
#include "formats/ifc/IfcImportFixture.h"
#include "formats/irr/IrrTestFiles.h"
#include "formats/lws/LWSTestFiles.h"
#include "formats/md3/MD3TestWriter.h"
#include "formats/md5/MD5TestUtil.h"
#include "formats/mdl/MDLTestWriter.h"
#include "formats/ogre/OgreTestWriter.h"
#include "formats/q3bsp/Q3BSPTestWriter.h"
#include "formats/unreal/UnrealTestFiles.h"
#include "formats/x/XFileModelWriter.h"
#include "formats/xgl/XGLTestFiles.h"

#include "support/ZipWriter.h"

namespace VorlixTest {

// Builds the models whose import needs a second file or an unpacking step. Entries with several
// files give a map from path to content and then the path to import, which has to be a key of that
// map. The other files are found by the names the reader asks for, so a reference such as "mtllib
// m.mtl" must match its key. Compressed models of one file go through OneFile instead and are read
// from memory.
std::vector<ReaderFixture> FileSetReaderFixtures() {
    // This is a copy, so adding the scene itself leaves the shared table as it was.
    std::map<std::string, std::string> irr = IrrTest::kFullSceneFiles;
    irr["scene.irr"] = IrrTest::FullScene();

    MDLTest::Quake1 quake = MDLTest::Quake1::Triangle();
    quake.numSkins = 1;
    quake.skins = MDLTest::PaletteSkin(0, 2);
    // The count form of the constructor gives 768 zero bytes, which a literal could not. The first
    // byte is then changed so that the palette is not uniform.
    std::string palette(768, '\0');
    palette[0] = 10;

    // The compressed entries take the body alone, where the plain fixtures use file(). Their last
    // argument is half the length plus one, 501 for 1000 bytes, so it is never zero and two such
    // pieces cover the body.
    const std::string text = XTest::Cube(0).body();
    const std::string binary = XTest::Cube(4).body();
    return {
        OneFile("blend_gzip", "m.blend", BlendTest::TypicalScene(true, true, true)),
        OneFile("ifczip", "m.ifczip", WriteZip({{"house.ifc", IfcTest::StepFile(IfcTest::Building()), true}})),
        {"irr", irr, "scene.irr"},
        {"lws", LWSTest::SceneFiles(LWSTest::kVersion3), "scene.lws"},
        {"md3_player", MD3Test::PlayerFiles(), MD3Test::kPlayerFolder + "upper.md3"},
        {"md5_mesh_and_animation",
         {{"m.md5mesh", MD5Test::SimpleMeshFile()},
          {"m.md5anim", MD5Test::AnimFile({{"root", -1, 0, 0}}, {{}, {}})}},
         "m.md5mesh"},
        {"mdl_quake_with_palette", {{"model.mdl", quake.bytes()}, {"colormap.lmp", palette}}, "model.mdl"},
        {"obj_with_materials",
         {{"m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\nusemtl red\nf 1/1/1 2/1/1 3/1/1\n"
                    "usemtl blue\nf 3 2 1\n"},
          {"m.mtl", "newmtl red\nKd 1 0 0\nmap_Kd red.png\nnewmtl blue\nKd 0 0 1\nbump -bm 2 b.png\n"}},
         "m.obj"},
        {"ogre_binary", OgreFixture::BinaryFiles(), "Robot.mesh"},
        {"ogre_xml", OgreFixture::XmlFiles(), "Robot.mesh.xml"},
        {"pk3", {{"level.pk3", Q3BSPTest::LevelArchive()}}, "level.pk3"},
        {"unreal", UnrealTest::Model(), "models/m.uc"},
        OneFile("x_compressed_text", "m.x", XTest::Compressed("tzip", text, text.size() / 2 + 1)),
        OneFile("x_compressed_binary", "m.x", XTest::Compressed("bzip", binary, binary.size() / 2 + 1)),
        OneFile("zgl", "m.zgl", XGLTest::Compress(XGLTest::Scene())),
    };
}

} // namespace VorlixTest

// ASE reader: malformed files end in an error text or in a sound scene,
// never in a crash, a hang or an allocation the text cannot back.
#include "ASETestUtil.h"

#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using ASETest::FullFile;
using ASETest::GeomObject;
using ASETest::Header;
using ASETest::Helper;
using ASETest::Import;
using ASETest::ImportText;
using ASETest::MeshBlock;
using ASETest::Triangle;
using VorlixTest::BrokenFile;
using VorlixTest::ExpectAllRefused;

namespace {

// The two tests below damage this same text, so its clean import has to hold first; otherwise
// their runs could end in an error text at an early block and tell little about the later ones.
// The counts show that meshes, materials, a light, a camera, an animation and bones are all
// reached.
TEST(ASEMalformed, FullFileImports) {
    Import imp(FullFile());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(2u, imp.scene->mNumMeshes);
    EXPECT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ(1u, imp.scene->mNumLights);
    EXPECT_EQ(1u, imp.scene->mNumCameras);
    EXPECT_EQ(1u, imp.scene->mNumAnimations);
    EXPECT_TRUE(imp.mesh(0)->HasBones());
}

// Only the cuts are tried here; replaced characters have the next test to themselves.
TEST(ASEMalformed, EveryTruncationEndsCleanly) {
    // Text files are read up to the cut: either a scene or an error text.
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(FullFile(), VorlixTest::Corruptions::Text().NoBytes());
}

// With nine replacements, byte 0 becomes '{', byte 3 '}', byte 24 the null character and byte 27
// '{' again. Braces, asterisks and quotes upset the block structure, while digits, minus signs and
// spaces change the numbers. A null in the middle of the text can look like its end.
TEST(ASEMalformed, CorruptedCharactersEndCleanly) {
    // Byte 3k is set to replacement k, round the list.
    const VorlixTest::Corruptions replaced =
        VorlixTest::Corruptions().NoPrefixes().Bytes(3).SetTo({'{', '}', '*', '"', '\n', '9', '-', ' ', '\0'}, true);
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(FullFile(), replaced);
}

// The body goes in raw and the two closing braces are added after it, so a body has to balance its
// own braces to give a well-formed object. The unbalanced case relies on this: "{ { {" opens three
// blocks, the two braces close only two of them, and the text ends while the mesh is still open.
std::string MeshWith(const std::string& body) {
    return Header() + "*GEOMOBJECT {\n*NODE_NAME \"m\"\n*MESH {\n" + body + "}\n}\n";
}

// All opening texts come first and all closing ones after, with nothing in between: "{" and "}" at
// depth 3 give "{{{}}}".
std::string Nested(const std::string& open, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(ASEMalformed, RefusedFiles) {
    // Each expected text adds the block that was open at the cut and its level, so a case also
    // checks that the innermost block is the one that reports the end.
    const std::string eol = "Encountered unexpected EOL while parsing a ";
    // Each of the 80 levels declares its one sub-material before opening it, and all braces are
    // closed. Counts and balance are therefore in order, and only the depth is left to refuse.
    std::string tooDeep = Header() + "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n" +
                          Nested("*NUMSUBMTLS 1\n*SUBMATERIAL 0 {\n", "}\n", 80) + "}\n}\n";
    // Two nodes per level, each below both of the level above: the graph doubles per level.
    std::string doubling = Header() + Helper("L0") + Helper("L0");
    // A parent name matches both nodes that carry it. Level 0 has 2 nodes, level 1 has 4, and
    // level 23 would have 2^24, or 16,777,216, from only 48 helper blocks of text.
    for (int i = 1; i < 24; ++i) {
        doubling += Helper("L" + std::to_string(i), "L" + std::to_string(i - 1));
        doubling += Helper("L" + std::to_string(i), "L" + std::to_string(i - 1));
    }
    // Each mesh declares faces for a tenth of the file: fine alone, too many together.
    std::string manyLists;
    // The count depends on the length of the text that contains it. The first pass writes a
    // four-digit placeholder to measure that length, and the second writes the real count in the
    // same four digits, so the length stays as measured.
    for (int pass = 0; pass < 2; ++pass) {
        // Adding 10000 and dropping the first digit pads with zeros: a length of 3410 gives 10031
        // and then "0031". This must run before the text is reset on the next line, since it reads
        // the length left by the first pass.
        const std::string count = pass ? std::to_string(10000 + manyLists.size() / 110).substr(1) : "0000";
        manyLists = Header();
        for (int i = 0; i < 50; ++i) {
            // The face lists stay empty, so the refusal has to come from the declared counts and
            // not from any faces read.
            manyLists += "*GEOMOBJECT {\n*MESH {\n*MESH_NUMFACES " + count + "\n*MESH_FACE_LIST {\n}\n}\n}\n";
        }
    }
    // Each row holds a label, the text and a part of the expected error. Several counts lie above
    // the signed 32-bit range, and the error must repeat them unchanged, so a count that wrapped
    // or turned negative would fail its row. The mesh counts here are followed by their list; huge
    // counts without lists must import, as the next test shows.
    ExpectAllRefused<ImportText>({
        {"empty file", "", "empty"},
        {"end inside a mesh", Header() + "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 3\n", eol + "*MESH chunk (Level 2)"},
        {"end inside a vertex list", Header() + "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 1\n*MESH_VERTEX_LIST {\n",
         eol + "*MESH_VERTEX_LIST chunk (Level 3)"},
        {"end inside a bone vertex list",
         Header() + "*GEOMOBJECT {\n*MESH {\n*MESH_WEIGHTS {\n*MESH_BONE_VERTEX_LIST {\n*MESH_BONE_VERTEX 0 0 0 0",
         eol + "*MESH_BONE_VERTEX chunk (Level 4)"},
        {"end inside a material", Header() + "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n",
         eol + "*MATERIAL chunk (Level 2)"},
        {"end inside a map", Header() + "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MAP_BUMP {\n",
         eol + "*MAP_XXXXXX chunk (Level 3)"},
        {"end inside a node transformation", Header() + "*HELPEROBJECT {\n*NODE_TM {\n*TM_ROW0 1 0 0",
         eol + "*NODE_TM chunk (Level 2)"},
        {"end inside a track", Header() + "*HELPEROBJECT {\n*TM_ANIMATION {\n*CONTROL_SCALE_TRACK {\n",
         eol + "*CONTROL_SCALE_TRACK chunk (Level 3)"},
        {"unbalanced braces in a mesh", MeshWith("{ { {\n"), eol + "*MESH chunk (Level 2)"},
        {"huge vertex count", MeshWith("*MESH_NUMVERTEX 4000000000\n*MESH_VERTEX_LIST {\n}\n"),
         "*MESH_NUMVERTEX (4000000000) is larger than the file can hold"},
        {"huge face count", MeshWith("*MESH_NUMFACES 100000\n*MESH_FACE_LIST {\n}\n"), "*MESH_NUMFACES (100000)"},
        {"huge texture vertex count", MeshWith("*MESH_NUMTVERTEX 99999\n*MESH_TVERTLIST {\n}\n"),
         "*MESH_NUMTVERTEX (99999)"},
        {"huge colour count", MeshWith("*MESH_NUMCVERTEX 3000000000\n*MESH_CVERTLIST {\n}\n"),
         "*MESH_NUMCVERTEX (3000000000)"},
        {"huge bone count", MeshWith("*MESH_WEIGHTS {\n*MESH_NUMBONE 4294967295\n*MESH_BONE_LIST {\n}\n}\n"),
         "*MESH_NUMBONE (4294967295)"},
        {"huge bone vertex count",
         MeshWith("*MESH_WEIGHTS {\n*MESH_NUMVERTEX 123456789\n*MESH_BONE_VERTEX_LIST {\n}\n}\n"),
         "*MESH_NUMVERTEX (123456789)"},
        {"huge material count", Header() + "*MATERIAL_LIST {\n*MATERIAL_COUNT 4000000000\n}\n",
         "*MATERIAL_COUNT (4000000000)"},
        {"huge sub-material count",
         Header() + "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*NUMSUBMTLS 77777777\n}\n}\n",
         "*NUMSUBMTLS (77777777)"},
        {"sub-materials nested too deeply", tooDeep, "*SUBMATERIAL blocks are nested too deeply"},
        {"a word for a float", MeshWith("*MESH_NUMVERTEX 1\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 abc 0 0\n}\n"),
         "cannot be converted into a value"},
        {"a word for a bone weight",
         MeshWith("*MESH_NUMVERTEX 1\n*MESH_VERTEX_LIST {\n}\n*MESH_WEIGHTS {\n*MESH_NUMVERTEX 1\n"
                  "*MESH_BONE_VERTEX_LIST {\n*MESH_BONE_VERTEX 0 0 0 0 0 x\n}\n}\n"),
         "cannot be converted into a value"},
        {"repeated names doubling the graph", doubling, "ASE: The node graph grows too large"},
        {"many lists together larger than the file", manyLists, "*MESH_NUMFACES ("},
    });
    // This path needs a file name that does not exist, so it cannot be a row of the table above,
    // and the whole message is compared.
    EXPECT_EQ("Failed to open ASE file missing.ase.", VorlixTest::MissingFileError<ASEImporter>("missing.ase"));
}

// The counterpart of the refused files: these texts are odd too, but each must give a scene. The
// name is part of a case because the soft skin rows are imported as .asc, and a mesh count of 0
// marks a text that yields no usable mesh.
TEST(ASEMalformed, OddFilesGiveSoundScenes) {
    VorlixTest::ScopedTestLogger log;
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        unsigned int meshes;
    } cases[] = {
        {"deeply nested groups", Header() + Nested("*GROUP \"g\" {\n", "}\n", 100000) + GeomObject("t", Triangle()),
         "model.ase", 1},
        {"deeply nested unknown blocks", Header() + Nested("{", "}", 100000) + GeomObject("t", Triangle()),
         "model.ase", 1},
        {"stray closing braces", Header() + "}}}}\n" + GeomObject("t", Triangle()) + "}}\n", "model.ase", 1},
        {"trailing asterisk", Header() + GeomObject("t", Triangle()) + "*", "model.ase", 1},
        {"end inside an object", Header() + GeomObject("t", Triangle()) + "*GEOMOBJECT {\n*NODE_NAME \"u\"\n",
         "model.ase", 1},
        {"face indices beyond every list",
         Header() + GeomObject("t", MeshBlock({vxVector3D(0, 0, 0)}, {{0, 4000000000u, 7}})), "model.ase", 0},
        {"counts without lists",
         MeshWith("*MESH_NUMVERTEX 4000000000\n*MESH_NUMFACES 4000000000\n*MESH_NUMTVERTEX 4000000000\n"),
         "model.ase", 0},
        {"normals before faces",
         MeshWith("*MESH_NORMALS {\n*MESH_FACENORMAL 0 0 0 1\n}\n*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n"
                  "*MESH_VERTEX_LIST {\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n"
                  "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n"),
         "model.ase", 1},
        {"soft skin with absurd counts",
         "*3DSMAX_ASCIIEXPORT 0\n" + GeomObject("m", Triangle()) +
             "*MESH_SOFTSKINVERTS {\nm\n4000000000\n4000000000 \"b\" 1\n4000000000\n}\n",
         "model.asc", 1},
        {"soft skin cut off", "*3DSMAX_ASCIIEXPORT 0\n" + GeomObject("m", Triangle()) + "*MESH_SOFTSKINVERTS {\nm\n9\n3 \"b",
         "model.asc", 1},
        {"bone weights naming no bone",
         GeomObject("m", Triangle("*MESH_WEIGHTS {\n*MESH_NUMVERTEX 3\n*MESH_NUMBONE 1\n"
                                  "*MESH_BONE_LIST {\n*MESH_BONE_NAME 0 \"b\"\n}\n*MESH_BONE_VERTEX_LIST {\n"
                                  "*MESH_BONE_VERTEX 0 0 0 0 5 1.0\n*MESH_BONE_VERTEX 1 0 0 0 2147483648 1.0\n}\n}\n")),
         "model.ase", 1},
        {"bones without positions",
         MeshWith("*MESH_WEIGHTS {\n*MESH_NUMVERTEX 1\n*MESH_NUMBONE 1\n*MESH_BONE_VERTEX_LIST {\n"
                  "*MESH_BONE_VERTEX 0 0 0 0 0 1.0\n}\n}\n"),
         "model.ase", 0},
    };
    // A missing scene ends the whole test, not just its row, because the checks after it read the
    // scene.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Import imp(c.text, c.name);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // A scene without meshes gets the skeleton mesh.
        EXPECT_EQ(c.meshes ? c.meshes : 1u, imp.scene->mNumMeshes);
        // Both sides are truth values, so the flag must be set when no mesh is expected and must
        // be clear otherwise.
        EXPECT_EQ(c.meshes == 0, (imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE) != 0);
    }
}

// Every corner copies the weights of its vertex: one vertex of many weights that many faces name
// would multiply them without end, and every mesh of a sub-material gets the bones of its own.
// The weights and bones of an import are bounded by its allowance.
std::string SharedWeightsMesh(unsigned int faces, int weights, bool materialPerFace = false) {
    // The skin always has one vertex and 100 bones; only the number of weights on that vertex
    // varies.
    std::string list = "*MESH_WEIGHTS {\n*MESH_NUMVERTEX 1\n*MESH_NUMBONE 100\n*MESH_BONE_LIST {\n";
    for (int b = 0; b < 100; ++b) {
        list += "*MESH_BONE_NAME " + std::to_string(b) + " \"b" + std::to_string(b) + "\"\n";
    }
    list += "}\n*MESH_BONE_VERTEX_LIST {\n*MESH_BONE_VERTEX 0 0 0 0";
    // The bone index runs round the 100 bones, so 2000 weights give each bone 20. A multiple of
    // 100 keeps the shares equal, which the exact count in the next test needs.
    for (int w = 0; w < weights; ++w) list += " " + std::to_string(w % 100) + " 0.01";
    list += "\n}\n}\n";
    std::vector<int> ids;
    std::string materials, ref;
    // Face i gets material id i, and sub-material i exists for it, so the object splits into one
    // mesh per face. Without this the id list stays empty and the object refers to no material.
    if (materialPerFace) {
        std::string subs = "*MATERIAL_NAME \"multi\"\n*NUMSUBMTLS " + std::to_string(faces) + "\n";
        for (unsigned int i = 0; i < faces; ++i) {
            subs += "*SUBMATERIAL " + std::to_string(i) + " {\n*MATERIAL_NAME \"s" + std::to_string(i) + "\"\n}\n";
            ids.push_back(static_cast<int>(i));
        }
        materials = ASETest::MaterialList({subs});
        ref = ASETest::MeshRef(0);
    }
    // Every corner names vertex 0, so the weights made are faces times 3 times the weights in the
    // file: 40 faces with 2000 weights make 240,000.
    const std::vector<std::vector<unsigned>> corners(faces, {0, 0, 0});
    return Header() + materials + GeomObject("m", MeshBlock({vxVector3D(0, 0, 0)}, corners, list, ids), "", 0, 0, 0, ref);
}

TEST(ASEMalformed, WeightsCopiedToCornersAreBoundedByTheFile) {
    // Ten faces have 30 corners, and each corner takes 20 weights per bone, which makes 600 for
    // each bone. The copies are expected in full, not merged.
    Import few(SharedWeightsMesh(10, 2000));
    ASSERT_NE(nullptr, few.scene) << few.error;
    const vxMesh* mesh = few.mesh();
    ASSERT_EQ(100u, mesh->mNumBones);
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) ASSERT_EQ(20u * 30u, mesh->mBones[b]->mNumWeights);

    // The first file is heavy in weights. The second has one weight per bone, so 300 corners make
    // only 30,000 weights, but its 100 meshes with 100 bones each make 10,000 bones.
    const int allowanceMB = 4;
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"weights copied to 120 corners", SharedWeightsMesh(40, 2000)},
        {"bones of 100 meshes", SharedWeightsMesh(100, 100, true)},
    };
    // Each file is imported twice. It must first succeed without a set allowance, which shows that
    // the later refusal comes from the smaller allowance and not from the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Import within(c.file, "model.ase", 0);
        ASSERT_NE(nullptr, within.scene) << within.error;
        Import past(c.file, "model.ase", 0, VorlixTest::AllowanceSetup(allowanceMB));
        EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(past.scene, past.error, "Mesh m: Bones and vertex weights",
                                                      VorlixTest::SetAllowance(allowanceMB)));
    }

    // 9,000 corners of 2,000 weights: past the default allowance of their file too, refused before
    // they are made.
    const std::string many = SharedWeightsMesh(3000, 2000);
    // The weights are written once however many faces share them, so the file grows far more
    // slowly than the 18,000,000 weights it asks for, 75 times those of the 40-face file that
    // passed.
    Import past(many, "model.ase", 0);
    EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(past.scene, past.error, "Mesh m: Bones and vertex weights",
                                                  VorlixTest::DefaultAllowance(many.size())));
}

} // namespace

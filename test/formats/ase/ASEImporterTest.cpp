// ASE reader: recognition, meshes, materials, normals, the node graph,
// lights, cameras, bones and the animation, end to end.
#include "ASETestUtil.h"

#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/material.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace Vorlix;
using ASETest::ChildNames;
using ASETest::GeomObject;
using ASETest::Header;
using ASETest::Helper;
using ASETest::Import;
using ASETest::MaterialList;
using ASETest::MeshBlock;
using ASETest::MeshRef;
using ASETest::Name;
using ASETest::Triangle;
using VorlixTest::ExpectVector;
using VorlixTest::MapIOSystem;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialFloat;
using VorlixTest::MaterialInt;
using VorlixTest::MaterialName;
using VorlixTest::ScopedTestLogger;

namespace {

// Imports small ASE texts from memory and compares the resulting scenes value by value. The texts
// are put together from shared builders for headers, materials, meshes and helper nodes; importer
// properties are set through a callback that runs before the read. Most expectations rest on two
// rules of the reader: positions in the file are in world space and become relative to the parent
// node, and objects hang below an unnamed container, the first child of the root. Where damaged
// input is tolerated, a scoped logger created before the import lets the test look for the message
// as well.
const float kDeg = 0.017453292f;

// Reads the fourth column of the local matrix, so the expected values are relative to the parent
// node and not world positions. Rotation and scaling are not looked at.
void ExpectTranslation(const vxNode* node, float x, float y, float z) {
    EXPECT_FLOAT_EQ(x, node->mTransformation.a4);
    EXPECT_FLOAT_EQ(y, node->mTransformation.b4);
    EXPECT_FLOAT_EQ(z, node->mTransformation.c4);
}

// Covers recognition by extension and by content, then the importer's description and its error
// for a file that cannot be opened.
TEST(ASEImporter, Recognition) {
    ASEImporter reader;
    // No file system is passed, so the name alone must decide; the upper-case name below shows
    // that case does not matter.
    EXPECT_TRUE(reader.CanRead("a.ase", nullptr, false));
    EXPECT_TRUE(reader.CanRead("B.ASK", nullptr, false));
    EXPECT_FALSE(reader.CanRead("a.obj", nullptr, false));

    MapIOSystem io;
    // The mixed-case tag shows that the content check ignores case as well.
    io.files["noext"] = "*3dsMax_AsciiExport\t200\n";
    // Same content under a foreign extension, so that the name is the only difference between the
    // two.
    io.files["other.txt"] = io.files["noext"];
    io.files["plain"] = "hello world, nothing here";
    // Without an extension the content is consulted even though the last argument does not ask for
    // it; the foreign extension on the next line is turned down until it does.
    EXPECT_TRUE(reader.CanRead("noext", &io, false));
    EXPECT_FALSE(reader.CanRead("other.txt", &io, false));
    EXPECT_TRUE(reader.CanRead("other.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("plain", &io, true));

    const vxImporterDesc* info = reader.GetInfo();
    EXPECT_STREQ("ASE Importer", info->mName);
    EXPECT_STREQ("Similar to 3DS but text-encoded", info->mComments);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportTextFlavour), info->mFlags);
    EXPECT_STREQ("ase ask", info->mFileExtensions);

    EXPECT_EQ("Failed to open ASE file none.ase.", VorlixTest::MissingFileError<ASEImporter>("none.ase"));
}

// Follows a plain mesh through the whole import: vertices, normals, node placement and the
// material made up when the file gives none.
TEST(ASEImporter, MeshInWorldSpaceWithDefaultMaterial) {
    // Four triangles around (10.5, 0.5, 0), the node at (10, 0, 0).
    const std::string mesh =
        MeshBlock({vxVector3D(10, 0, 0), vxVector3D(11, 0, 0), vxVector3D(11, 1, 0), vxVector3D(10, 1, 0),
                   vxVector3D(10.5f, 0.5f, 0)},
                  {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
    Import imp(Header() + GeomObject("Box", mesh, "", 10, 0, 0));
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* m = imp.mesh();
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), m->mPrimitiveTypes);
    EXPECT_EQ(4u, m->mNumFaces);
    // Vertices are not shared between faces: four triangles give 4 * 3 = 12 from the five in the
    // file.
    ASSERT_EQ(12u, m->mNumVertices);
    for (unsigned int j = 0; j < 4; ++j) {
        ASSERT_EQ(3u, m->mFaces[j].mNumIndices);
        // As each corner has its own vertex, face j uses 3j, 3j + 1 and 3j + 2.
        for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(3 * j + k, m->mFaces[j].mIndices[k]);
    }
    // The node's position is taken off the world position: (10, 0, 0) - (10, 0, 0) = (0, 0, 0).
    ExpectVector(m->mVertices[0], 0, 0, 0);
    // Vertex 4 is corner 1 of face 1, file vertex 2: (11, 1, 0) - (10, 0, 0) = (1, 1, 0).
    ExpectVector(m->mVertices[4], 1, 1, 0);
    ExpectVector(m->mVertices[5], 0.5f, 0.5f, 0);
    ASSERT_NE(nullptr, m->mNormals);
    // The text has no normals; they are computed from the faces, which lie in the xy plane and
    // wind counter-clockwise seen from +z.
    for (unsigned int v = 0; v < 12; ++v) ExpectVector(m->mNormals[v], 0, 0, 1);
    EXPECT_FALSE(m->HasTextureCoords(0));
    EXPECT_FALSE(m->HasBones());

    const vxNode* root = imp.root();
    EXPECT_EQ("<ASERoot>", Name(root->mName));
    // The root maps (x, y, z) to (x, z, -y), which turns the z-up axes of the file into y-up ones.
    // Nodes below it keep the file's axes.
    EXPECT_TRUE(root->mTransformation.Equal(vxMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1)));
    ASSERT_EQ(std::vector<std::string>{""}, ChildNames(root));
    const vxNode* container = root->mChildren[0];
    EXPECT_TRUE(container->mTransformation.IsIdentity());
    ASSERT_EQ(std::vector<std::string>{"Box"}, ChildNames(container));
    const vxNode* box = container->mChildren[0];
    // Together with the shifted vertices this restores the world positions of the file.
    ExpectTranslation(box, 10, 0, 0);
    ASSERT_EQ(1u, box->mNumMeshes);
    EXPECT_EQ(0u, box->mMeshes[0]);

    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* mat = imp.scene->mMaterials[0];
    // The object refers to no material and the file lists none, so one default material is made
    // and the mesh points at it.
    EXPECT_EQ("DefaultMaterial", MaterialName(mat));
    EXPECT_FLOAT_EQ(0.6f, MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE).g);
    EXPECT_FLOAT_EQ(1.f, MaterialColor(mat, VX_MATKEY_COLOR_SPECULAR).b);
    EXPECT_FLOAT_EQ(0.05f, MaterialColor(mat, VX_MATKEY_COLOR_AMBIENT).r);
    EXPECT_EQ(int(vxShadingMode_Gouraud), MaterialInt(mat, VX_MATKEY_SHADING_MODEL));
    EXPECT_EQ(0u, m->mMaterialIndex);
    EXPECT_EQ(0u, imp.scene->mNumAnimations);
    // A scene with real geometry must not carry the flag that marks scenes without meshes of their
    // own.
    EXPECT_EQ(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

// The same content must give the same scene whatever the number spelling, the nesting or the line
// ends.
TEST(ASEImporter, ExportersLayoutVariants) {
    // Nested groups, a mesh without normals or texture coordinates, a material
    // without maps, numbers in every common spelling; read with LF and with
    // CR LF line ends, tabs and trailing blanks.
    const std::string mesh = "\t*MESH {\n\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n"
                             "\t\t*MESH_VERTEX_LIST {\n\t\t\t*MESH_VERTEX 0\t.5\t5.\t1e-3\n"
                             "\t\t\t*MESH_VERTEX 1\t-2.5E+1\t0\t+1\n\t\t\t*MESH_VERTEX 2\t0.0\t1.0\t0\n\t\t}\n"
                             "\t\t*MESH_FACE_LIST {\n\t\t\t*MESH_FACE 0:\tA:\t0\tB:\t1\tC:\t2\n\t\t}\n\t}\n";
    // The object sits two groups deep; the last check of the loop shows that groups leave no nodes
    // behind.
    const std::string lf = Header() + MaterialList({"*MATERIAL_NAME \"plain\"\n*MATERIAL_DIFFUSE .5 .5 .5\n"}) +
                           "*GROUP \"outer\" {\n*GROUP \"inner\" {\n" +
                           GeomObject("m", mesh, "", 0, 0, 0, MeshRef(0)) + "}\n}\n";
    std::string crlf;
    // Each line feed becomes blank, tab, CR, LF, so every line also gets trailing white space.
    for (char c : lf) crlf += c == '\n' ? std::string(" \t\r\n") : std::string(1, c);
    for (const std::string& text : {lf, crlf}) {
        Import imp(text);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumMeshes);
        const vxMesh* m = imp.mesh();
        // Spelled ".5", "5." and "1e-3" in the file; the node is at the origin, so nothing is
        // taken off.
        ExpectVector(m->mVertices[0], 0.5f, 5.f, 1e-3f);
        // Spelled "-2.5E+1", "0" and "+1".
        ExpectVector(m->mVertices[1], -25.f, 0.f, 1.f);
        EXPECT_FALSE(m->HasTextureCoords(0));
        // Normals are expected although the file has none, as they are computed from the faces.
        ASSERT_NE(nullptr, m->mNormals);
        EXPECT_EQ("plain", MaterialName(imp.scene->mMaterials[0]));
        EXPECT_FLOAT_EQ(0.5f, MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE).g);
        EXPECT_EQ(std::vector<std::string>{"m"}, ChildNames(imp.root()->mChildren[0]));
    }
}

// Places nodes by parent name: real parents, a parent that does not exist, a pair naming each
// other and a node naming itself. Positions are given in world space and must come out relative to
// the parent.
TEST(ASEImporter, NodeHierarchyOrphansAndCycles) {
    // X and Y name each other and so never reach a real parent; X comes first in the file and is
    // the one put below the root.
    Import imp(Header() + Helper("P", "", 1, 0, 0) + Helper("C", "P", 3, 0, 0) + Helper("O", "missing", 5, 0, 0) +
               Helper("X", "Y") + Helper("Y", "X") + Helper("Self", "Self", 7, 0, 0) +
               GeomObject("Tri", Triangle(), "P", 1, 1, 0));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.root();
    // Orphans follow the container, in list order, then the first node of each
    // group whose parent names lead round among themselves.
    EXPECT_EQ((std::vector<std::string>{"", "O", "Self", "X"}), ChildNames(root));
    // An orphan keeps its world position, since it has no parent node to be relative to.
    ExpectTranslation(root->mChildren[1], 5, 0, 0);
    const vxNode* container = root->mChildren[0];
    ASSERT_EQ(std::vector<std::string>{"P"}, ChildNames(container));
    const vxNode* p = container->mChildren[0];
    // Meshes come before helpers in the node list.
    ASSERT_EQ((std::vector<std::string>{"Tri", "C"}), ChildNames(p));
    // C is at x = 3 and its parent P at x = 1, which leaves 2.
    ExpectTranslation(p->mChildren[1], 2, 0, 0);
    const vxNode* tri = p->mChildren[0];
    // (1, 1, 0) less P's (1, 0, 0) gives (0, 1, 0).
    ExpectTranslation(tri, 0, 1, 0);
    ASSERT_EQ(1u, tri->mNumMeshes);
    // World (1, 1, 0) lies at the mesh node's origin.
    ExpectVector(imp.mesh()->mVertices[0], -1, -1, 0);
    EXPECT_EQ(std::vector<std::string>{"Y"}, ChildNames(root->mChildren[3]));
    // The ring is opened at X: Y hangs below it and must not get X as a child again, or the tree
    // would never end.
    EXPECT_EQ(0u, root->mChildren[3]->mChildren[0]->mNumChildren);
    // A node naming itself as parent is an orphan and not its own child.
    EXPECT_EQ(0u, root->mChildren[2]->mNumChildren);
}

// A parent is found by name only, so a name that several nodes have matches all of them, and a
// name that comes back further down could nest without end.
TEST(ASEImporter, RepeatedNamesPlaceNodesBelowEachParent) {
    // E hangs below both nodes named D. The second A, a child of B, would
    // get B as its child again: B is on the path and left out there. (The
    // skeleton mesh would name two bones E, which validation refuses.)
    Import imp(Header() + Helper("A") + Helper("B", "A") + Helper("A", "B") + Helper("D") + Helper("D") +
                   Helper("E", "D"),
               "model.ase", vxProcess_ValidateDataStructure,
               [](Importer& importer) { importer.SetPropertyInteger(VX_CONFIG_IMPORT_NO_SKELETON_MESHES, 1); });
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* container = imp.root()->mChildren[0];
    // Only nodes without a parent name are at this level; the second A names B and appears below
    // it instead.
    ASSERT_EQ((std::vector<std::string>{"A", "D", "D"}), ChildNames(container));
    // E is in the file once and gets a copy below each D.
    EXPECT_EQ(std::vector<std::string>{"E"}, ChildNames(container->mChildren[1]));
    EXPECT_EQ(std::vector<std::string>{"E"}, ChildNames(container->mChildren[2]));
    const vxNode* a = container->mChildren[0];
    ASSERT_EQ(std::vector<std::string>{"B"}, ChildNames(a));
    const vxNode* b = a->mChildren[0];
    ASSERT_EQ(std::vector<std::string>{"A"}, ChildNames(b));
    // The inner A stops here. Matching by name would put B below it, then A again, and so on.
    EXPECT_EQ(0u, b->mChildren[0]->mNumChildren);
}

// One chain 3000 levels deep, to show that reading and validation cope with a nesting far beyond
// that of usual scenes.
TEST(ASEImporter, DeepParentChain) {
    std::string text = Header() + Helper("n0");
    const int depth = 3000;
    // Each node names the one before it, so the tree is a single line.
    for (int i = 1; i < depth; ++i) text += Helper("n" + std::to_string(i), "n" + std::to_string(i - 1));
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* n = imp.root()->mChildren[0];
    for (int i = 0; i < depth; ++i) {
        // The walk starts at the container, so step i looks at the node above "n" + i and prints i
        // on failure.
        ASSERT_EQ(1u, n->mNumChildren) << i;
        n = n->mChildren[0];
    }
}

// Splits a mesh by the sub-materials its faces use, and brings material numbers that are too high
// back to the last valid one.
TEST(ASEImporter, MaterialsAndSubMaterials) {
    ScopedTestLogger log;
    const std::string materials = MaterialList({
        "*MATERIAL_NAME \"multi\"\n*NUMSUBMTLS 3\n"
        "*SUBMATERIAL 0 {\n*MATERIAL_NAME \"s0\"\n}\n*SUBMATERIAL 1 {\n*MATERIAL_NAME \"s1\"\n}\n"
        "*SUBMATERIAL 2 {\n*MATERIAL_NAME \"s2\"\n}\n",
        "*MATERIAL_NAME \"plain\"\n",
    });
    const std::vector<vxVector3D> v = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0),
                                       vxVector3D(1, 1, 0)};
    // One number per face. The material has sub-materials 0 to 2, so 7 is too high and the third
    // face ends up with number 2.
    const std::string multi = MeshBlock(v, {{0, 1, 2}, {1, 3, 2}, {0, 1, 3}}, "", {0, 2, 7});
    // The list has two materials, so the reference 5 of the second object falls back to index 1,
    // "plain".
    Import imp(Header() + materials + GeomObject("Multi", multi, "", 0, 0, 0, MeshRef(0)) +
               GeomObject("Clamped", Triangle(), "", 0, 0, 0, MeshRef(5)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Both corrections are reported, each with its own message.
    EXPECT_TRUE(log.record().contains("ASE: Submaterial index is out of range"));
    EXPECT_TRUE(log.record().contains("ASE: Material index is out of range"));

    // Only the used sub-materials 0 and 2 of "multi", then "plain" of the
    // clamped reference.
    ASSERT_EQ(3u, imp.scene->mNumMaterials);
    EXPECT_EQ("s0", MaterialName(imp.scene->mMaterials[0]));
    EXPECT_EQ("s2", MaterialName(imp.scene->mMaterials[1]));
    EXPECT_EQ("plain", MaterialName(imp.scene->mMaterials[2]));

    // Two meshes come from "Multi", one for each sub-material in use, and one from "Clamped".
    // Sub-material 1 has no faces and gives neither a mesh nor a material.
    ASSERT_EQ(3u, imp.scene->mNumMeshes);
    EXPECT_EQ(0u, imp.mesh(0)->mMaterialIndex);
    EXPECT_EQ(1u, imp.mesh(0)->mNumFaces);
    // MESH_MTLID 7 joins sub-material 2.
    EXPECT_EQ(1u, imp.mesh(1)->mMaterialIndex);
    EXPECT_EQ(2u, imp.mesh(1)->mNumFaces);
    // Two faces with three vertices of their own each.
    EXPECT_EQ(6u, imp.mesh(1)->mNumVertices);
    // Corner 1 of face {1, 3, 2} is file vertex 3, which is (1, 1, 0).
    ExpectVector(imp.mesh(1)->mVertices[1], 1, 1, 0);
    // The second face in this mesh is {0, 1, 3}; its last corner, vertex 3 + 2 = 5, is file vertex
    // 3 again.
    ExpectVector(imp.mesh(1)->mVertices[5], 1, 1, 0);
    EXPECT_EQ(2u, imp.mesh(2)->mMaterialIndex);
    const vxNode* multiNode = imp.root()->mChildren[0]->mChildren[0];
    // A node lists all meshes its object was split into, by their index in the scene.
    ASSERT_EQ(2u, multiNode->mNumMeshes);
    EXPECT_EQ(0u, multiNode->mMeshes[0]);
    EXPECT_EQ(1u, multiNode->mMeshes[1]);
}

// Each material serves for a group of rules: "phong" for a shine of zero and the ambient colour,
// "wire" for the wireframe flag, "blinn" for the numeric values and the maps.
TEST(ASEImporter, MaterialProperties) {
    const std::string materials = MaterialList({
        "*MATERIAL_NAME \"phong\"\n*MATERIAL_SHADING Phong\n*MATERIAL_SHINE 0\n*MATERIAL_AMBIENT 0.1 0.2 0.3\n",
        "*MATERIAL_NAME \"wire\"\n*MATERIAL_SHADING Wire\n",
        "*MATERIAL_NAME \"blinn\"\n*MATERIAL_SHADING Blinn\n*MATERIAL_SHINE 0.2\n*MATERIAL_SHINESTRENGTH 0.5\n"
        "*MATERIAL_TWOSIDED\n*MATERIAL_TRANSPARENCY 0.25\n*MATERIAL_SELFILLUM 0.5\n"
        "*MAP_DIFFUSE {\n*MAP_CLASS \"Bitmap\"\n*BITMAP \"wood.png\"\n}\n"
        "*MAP_BUMP {\n*MAP_CLASS \"Bitmap\"\n*BITMAP \"bump.png\"\n*MAP_AMOUNT 0.5\n*UVW_U_TILING 4\n}\n"
        "*MAP_REFLECT {\n*MAP_CLASS \"Bitmap\"\n*BITMAP \"never.png\"\n}\n",
    });
    // This ambient light of the scene is added to each material's own ambient colour, as checked
    // below.
    const std::string scene = "*SCENE {\n*SCENE_AMBIENT_STATIC 0.1 0.1 0.1\n}\n";
    // Each material gets an object that uses it, since materials no mesh uses are not kept.
    Import imp(Header() + scene + materials + GeomObject("a", Triangle(), "", 0, 0, 0, MeshRef(0)) +
               GeomObject("b", Triangle(), "", 0, 0, 0, MeshRef(1)) +
               GeomObject("c", Triangle(), "", 0, 0, 0, MeshRef(2)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(3u, imp.scene->mNumMaterials);

    const vxMaterial* phong = imp.scene->mMaterials[0];
    // Phong with a shine of 0 has no highlight and is turned into Gouraud; the shininess values
    // are then left out altogether.
    EXPECT_EQ(int(vxShadingMode_Gouraud), MaterialInt(phong, VX_MATKEY_SHADING_MODEL));
    EXPECT_FALSE(VorlixTest::HasProperty(phong, VX_MATKEY_SHININESS));
    EXPECT_FALSE(VorlixTest::HasProperty(phong, VX_MATKEY_SHININESS_STRENGTH));
    const vxColor4D ambient = MaterialColor(phong, VX_MATKEY_COLOR_AMBIENT);
    // 0.1 of the material plus 0.1 of the scene; for blue it is 0.3 + 0.1 = 0.4.
    EXPECT_FLOAT_EQ(0.2f, ambient.r);
    EXPECT_FLOAT_EQ(0.4f, ambient.b);
    EXPECT_FALSE(VorlixTest::HasProperty(phong, VX_MATKEY_TWOSIDED));

    const vxMaterial* wire = imp.scene->mMaterials[1];
    // Wire is no shading model of its own here: it sets a flag, and the model is Gouraud.
    EXPECT_EQ(1, MaterialInt(wire, VX_MATKEY_ENABLE_WIREFRAME));
    EXPECT_EQ(int(vxShadingMode_Gouraud), MaterialInt(wire, VX_MATKEY_SHADING_MODEL));

    const vxMaterial* blinn = imp.scene->mMaterials[2];
    EXPECT_EQ(int(vxShadingMode_Blinn), MaterialInt(blinn, VX_MATKEY_SHADING_MODEL));
    // The file's 0.2 is scaled by 15; the strength below is taken as it stands.
    EXPECT_FLOAT_EQ(3.f, MaterialFloat(blinn, VX_MATKEY_SHININESS));
    EXPECT_FLOAT_EQ(0.5f, MaterialFloat(blinn, VX_MATKEY_SHININESS_STRENGTH));
    // The file stores transparency, the scene opacity: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(0.75f, MaterialFloat(blinn, VX_MATKEY_OPACITY));
    EXPECT_EQ(1, MaterialInt(blinn, VX_MATKEY_TWOSIDED));
    // A single self-illumination value becomes a grey emissive colour.
    EXPECT_FLOAT_EQ(0.5f, MaterialColor(blinn, VX_MATKEY_COLOR_EMISSIVE).g);
    EXPECT_EQ("wood.png", VorlixTest::MaterialString(blinn, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    // The diffuse map has no amount in the file, so no blend factor is written, unlike the bump
    // map with its 0.5.
    EXPECT_FALSE(VorlixTest::HasProperty(blinn, VX_MATKEY_TEXBLEND(vxTextureType_Diffuse, 0)));
    // Filled with -1, a value the expected transform does not contain, so an element the call
    // leaves alone shows up.
    float trafo[5] = {-1, -1, -1, -1, -1};
    unsigned int count = 5;
    ASSERT_EQ(vxReturn_SUCCESS,
              vxGetMaterialFloatArray(blinn, VX_MATKEY_UVTRANSFORM(vxTextureType_Diffuse, 0), trafo, &count));
    EXPECT_EQ(5u, count);
    // No offset, a scale of one and no rotation: the transform is written even when the map has no
    // tiling of its own.
    const float identity[5] = {0, 0, 1, 1, 0};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(identity[i], trafo[i]);
    // Bump maps are stored as height textures.
    EXPECT_EQ("bump.png", VorlixTest::MaterialString(blinn, VX_MATKEY_TEXTURE(vxTextureType_Height, 0)));
    EXPECT_FLOAT_EQ(0.5f, MaterialFloat(blinn, VX_MATKEY_TEXBLEND(vxTextureType_Height, 0)));
    // The reflection map in the file is not taken over.
    EXPECT_EQ(0u, vxGetMaterialTextureCount(blinn, vxTextureType_Reflection));
}

// Decides between normals read from the file and computed ones. The two point in different
// directions, so the result tells which were used.
TEST(ASEImporter, NormalsFromFileOrSmoothingGroups) {
    // These point along +x, while the triangle lies in the xy plane and so has a computed normal
    // along +z.
    const std::string fileNormals = "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 1 0 0\n"
                                    "\t\t\t*MESH_VERTEXNORMAL 0 1 0 0\n\t\t\t*MESH_VERTEXNORMAL 1 1 0 0\n"
                                    "\t\t\t*MESH_VERTEXNORMAL 2 1 0 0\n\t\t}\n";
    const std::string zeroNormals = "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 0 0 0\n\t\t}\n";
    auto keepFileNormals = [](Importer& importer) {
        // Rebuilding normals is the default; 0 makes the reader keep those of the file if they are
        // usable.
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_ASE_RECONSTRUCT_NORMALS, 0);
    };
    struct Case {
        const char* what;
        std::string normals;
        bool keep;
        // Expected normal; y is 0 in each case and therefore not listed.
        float x, z;
        // True only where the file's normals really end up in the mesh, since the reader logs that
        // choice.
        bool message;
    } cases[] = {
        {"default reconstructs", fileNormals, false, 0, 1, false},
        {"file normals kept", fileNormals, true, 1, 0, true},
        {"zero normals recomputed", zeroNormals, true, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        // The default case passes an empty function, so the property stays unset there.
        Import imp(Header() + GeomObject("t", Triangle(c.normals)), "model.ase", vxProcess_ValidateDataStructure,
                   c.keep ? std::function<void(Importer&)>(keepFileNormals) : std::function<void(Importer&)>());
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        for (unsigned int v = 0; v < 3; ++v) ExpectVector(imp.mesh()->mNormals[v], c.x, 0, c.z);
        EXPECT_EQ(c.message, log.record().contains("ASE: Taking normals from the file."));
    }
}

// Three places where a vector of length zero could be normalised, which would divide by zero and
// give NaN.
TEST(ASEImporter, ZeroVectorsGiveNoNaN) {
    // A zero-area triangle, a file normal that is zero at one corner only,
    // and rotation keys about a zero axis.
    const std::string degenerate =
        MeshBlock({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(2, 0, 0)}, {{0, 1, 2}});
    // Only vertex 1 has a normal. One that is not zero is enough for the file's normals to be
    // kept, so the other corners stay zero.
    const std::string partialNormals = Triangle("\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 0 0 0\n"
                                                "\t\t\t*MESH_VERTEXNORMAL 1 0 0 1\n\t\t}\n");
    const std::string zeroAxis = "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"n\"\n\t\t*CONTROL_ROT_TRACK {\n"
                                 "\t\t\t*CONTROL_ROT_SAMPLE 0 0 0 0 1.0\n\t\t\t*CONTROL_ROT_SAMPLE 10 0 0 0 2.0\n\t\t}\n\t}\n";
    // With rebuilding on, the partial normals would be replaced and the zero corner would not be
    // tested.
    Import imp(Header() + GeomObject("d", degenerate) + GeomObject("n", partialNormals, "", 0, 0, 0, zeroAxis),
               "model.ase", vxProcess_ValidateDataStructure,
               [](Importer& importer) { importer.SetPropertyInteger(VX_CONFIG_IMPORT_ASE_RECONSTRUCT_NORMALS, 0); });
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumMeshes);
    for (unsigned int i = 0; i < 2; ++i) {
        const vxMesh* m = imp.mesh(i);
        ASSERT_NE(nullptr, m->mNormals);
        for (unsigned int v = 0; v < m->mNumVertices; ++v) {
            SCOPED_TRACE(v);
            // One test for three components: a NaN or an infinity in any of them makes the sum not
            // finite.
            EXPECT_TRUE(std::isfinite(m->mNormals[v].x + m->mNormals[v].y + m->mNormals[v].z));
        }
    }
    // Corner 0 had no normal in the file and stays at zero; it is not made up from the face.
    ExpectVector(imp.mesh(1)->mNormals[0], 0, 0, 0);
    ExpectVector(imp.mesh(1)->mNormals[1], 0, 0, 1);
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxNodeAnim* ch = imp.scene->mAnimations[0]->mChannels[0];
    ASSERT_EQ(2u, ch->mNumRotationKeys);
    for (unsigned int k = 0; k < 2; ++k) {
        const vxQuaternion& q = ch->mRotationKeys[k].mValue;
        // A zero axis has no direction to turn about, yet both keys must still hold finite
        // numbers.
        EXPECT_TRUE(std::isfinite(q.w + q.x + q.y + q.z));
    }
}

// Colours and texture coordinates have face lists of their own, and a face with a vertex index out
// of range is dropped along with its entries there.
TEST(ASEImporter, TextureChannelsColorsAndDroppedFaces) {
    ScopedTestLogger log;
    const std::string lists =
        "\t\t*MESH_NUMCVERTEX 2\n\t\t*MESH_CVERTLIST {\n\t\t\t*MESH_VERTCOL 0 1 0 0\n\t\t\t*MESH_VERTCOL 1 0 1 0\n\t\t}\n"
        "\t\t*MESH_NUMCVFACES 2\n\t\t*MESH_CFACELIST {\n\t\t\t*MESH_CFACE 0 0 1 1\n\t\t\t*MESH_CFACE 1 0 0 0\n\t\t}\n"
        "\t\t*MESH_MAPPINGCHANNEL 2 {\n\t\t\t*MESH_NUMTVERTEX 2\n"
        "\t\t\t*MESH_TVERTLIST {\n\t\t\t\t*MESH_TVERT 0 0.5 0.5 0.25\n\t\t\t\t*MESH_TVERT 1 1 1 0\n\t\t\t}\n"
        "\t\t\t*MESH_NUMTVFACES 2\n\t\t\t*MESH_TFACELIST {\n\t\t\t\t*MESH_TFACE 0 1 0 1\n\t\t\t\t*MESH_TFACE 1 0 0 0\n"
        "\t\t\t}\n\t\t}\n";
    // The second face names vertex 7 of three.
    const std::string mesh =
        MeshBlock({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)}, {{0, 1, 2}, {0, 7, 2}}, lists);
    // The vertex list has entries 0 to 2, so the face {0, 7, 2} cannot be built.
    Import imp(Header() + GeomObject("t", mesh));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("1 faces name vertices that do not exist; they are dropped"));
    const vxMesh* m = imp.mesh();
    // Only the bad face goes; the rest of the mesh survives.
    ASSERT_EQ(1u, m->mNumFaces);
    // Mapping channel 2 without a base channel takes the first slot.
    ASSERT_TRUE(m->HasTextureCoords(0));
    EXPECT_FALSE(m->HasTextureCoords(1));
    // The third coordinate is in use (0.25), so the channel counts as having three components and
    // not two.
    EXPECT_EQ(3u, m->mNumUVComponents[0]);
    // Texture face 0 reads 1 0 1, so corner 0 takes entry 1, which is (1, 1, 0), and corner 1
    // takes entry 0.
    ExpectVector(m->mTextureCoords[0][0], 1, 1, 0);
    ExpectVector(m->mTextureCoords[0][1], 0.5f, 0.5f, 0.25f);
    ASSERT_TRUE(m->HasVertexColors(0));
    // Colour face 0 reads 0 1 1: corner 0 is red and corner 2 green. The file has no alpha, which
    // becomes 1.
    VorlixTest::ExpectColor(m->mColors[0][0], 1, 0, 0, 1);
    VorlixTest::ExpectColor(m->mColors[0][2], 0, 1, 0, 1);
}

// A line of the vertex list holds an index, a position and then pairs of bone number and weight.
// Vertex 2 has three pairs: bones 0 and 1 with 0.5 each, and bone 9, which does not exist.
TEST(ASEImporter, BonesAndWeights) {
    ScopedTestLogger log;
    const std::string weights =
        "\t\t*MESH_WEIGHTS {\n\t\t\t*MESH_NUMVERTEX 3\n\t\t\t*MESH_NUMBONE 3\n"
        "\t\t\t*MESH_BONE_LIST {\n\t\t\t\t*MESH_BONE_NAME 0 \"hip\"\n\t\t\t\t*MESH_BONE_NAME 1 \"knee\"\n"
        "\t\t\t\t*MESH_BONE_NAME 2 \"unused\"\n\t\t\t}\n"
        "\t\t\t*MESH_BONE_VERTEX_LIST {\n\t\t\t\t*MESH_BONE_VERTEX 0 0 0 0 0 1.0\n"
        "\t\t\t\t*MESH_BONE_VERTEX 1 0 0 0 1 1.0\n\t\t\t\t*MESH_BONE_VERTEX 2 0 0 0 0 0.5 1 0.5 9 1.0\n"
        "\t\t\t}\n\t\t}\n";
    Import imp(Header() + GeomObject("skin", Triangle(weights)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("1 bone weights name a bone that does not exist; they are ignored"));
    const vxMesh* m = imp.mesh();
    // Three bones are listed, but "unused" has no weight and is left out.
    ASSERT_EQ(2u, m->mNumBones);
    EXPECT_EQ("hip", Name(m->mBones[0]->mName));
    // Vertices 0 and 2 name bone 0; the weights are in vertex order.
    ASSERT_EQ(2u, m->mBones[0]->mNumWeights);
    EXPECT_EQ(0u, m->mBones[0]->mWeights[0].mVertexId);
    EXPECT_EQ(2u, m->mBones[0]->mWeights[1].mVertexId);
    EXPECT_FLOAT_EQ(0.5f, m->mBones[0]->mWeights[1].mWeight);
    EXPECT_EQ("knee", Name(m->mBones[1]->mName));
    ASSERT_EQ(2u, m->mBones[1]->mNumWeights);
    EXPECT_EQ(1u, m->mBones[1]->mWeights[0].mVertexId);
    EXPECT_TRUE(m->mBones[1]->mOffsetMatrix.IsIdentity());
}

// Bones the list leaves unnamed, or names twice, are numbered and keep
// their weights.
TEST(ASEImporter, BonesOfOneNameAreNumbered) {
    ScopedTestLogger log;
    const std::string weights =
        "\t\t*MESH_WEIGHTS {\n\t\t\t*MESH_NUMVERTEX 3\n\t\t\t*MESH_NUMBONE 4\n"
        "\t\t\t*MESH_BONE_LIST {\n\t\t\t\t*MESH_BONE_NAME 0 \"hip\"\n\t\t\t\t*MESH_BONE_NAME 1 \"hip\"\n"
        "\t\t\t}\n"
        "\t\t\t*MESH_BONE_VERTEX_LIST {\n\t\t\t\t*MESH_BONE_VERTEX 0 0 0 0 0 1.0\n"
        "\t\t\t\t*MESH_BONE_VERTEX 1 0 0 0 1 1.0\n\t\t\t\t*MESH_BONE_VERTEX 2 0 0 0 2 0.5 3 0.5\n"
        "\t\t\t}\n\t\t}\n";
    // Four bones are announced but only 0 and 1 are named, both "hip"; 2 and 3 have no name at
    // all.
    Import imp(Header() + GeomObject("skin", Triangle(weights)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.mesh();
    // Each bone has a weight, so none is left out, not even the two without a name.
    ASSERT_EQ(4u, m->mNumBones);
    EXPECT_EQ("hip", Name(m->mBones[0]->mName));
    // The first bone keeps the name and the repeat gets a number.
    EXPECT_EQ("hip_1", Name(m->mBones[1]->mName));
    // The names made up for unnamed bones are not fixed here; they only have to differ.
    EXPECT_NE(Name(m->mBones[2]->mName), Name(m->mBones[3]->mName));
    for (unsigned int b = 0; b < 4; ++b) {
        ASSERT_EQ(1u, m->mBones[b]->mNumWeights);
        // Bones 0 and 1 each move the vertex of their own number, while bones 2 and 3 share vertex
        // 2.
        EXPECT_EQ(b < 2 ? b : 2u, m->mBones[b]->mWeights[0].mVertexId);
    }
    // The two are the second "hip" and the second unnamed bone.
    EXPECT_TRUE(log.record().contains("bones that repeat an earlier bone's name are numbered: 2"));
}

// Covers the three light types, the cone angles and the extra node that a target light gets for
// its target.
TEST(ASEImporter, LightsAndTargets) {
    // The falloff of 0 is smaller than the hotspot of 30, which the cone checks below rely on.
    const std::string spot = "*LIGHTOBJECT {\n*NODE_NAME \"spot\"\n*LIGHT_TYPE Target\n" +
                             ASETest::NodeTM("spot", 1, 2, 3) + ASETest::NodeTM("spot.Target", 4, 6, 3) +
                             "*LIGHT_SETTINGS {\n*LIGHT_COLOR 1 0.5 0.25\n*LIGHT_INTENS 2\n*LIGHT_HOTSPOT 30\n"
                             "*LIGHT_FALLOFF 0\n}\n}\n";
    const std::string sun = "*LIGHTOBJECT {\n*NODE_NAME \"sun\"\n*LIGHT_TYPE Directional\n}\n";
    const std::string lamp = "*LIGHTOBJECT {\n*NODE_NAME \"lamp\"\n*LIGHT_TYPE Omni\n}\n";
    Import imp(Header() + spot + sun + lamp + Helper("kid", "spot"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The text has lights and a helper but no geometry, so the scene is marked incomplete.
    EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    ASSERT_EQ(3u, imp.scene->mNumLights);
    const vxLight* l = imp.scene->mLights[0];
    EXPECT_EQ("spot", Name(l->mName));
    EXPECT_EQ(vxLightSource_SPOT, l->mType);
    EXPECT_FLOAT_EQ(30 * kDeg, l->mAngleInnerCone);
    // An outer cone of zero would lie inside the inner one, so it is set to the same 30 degrees;
    // angles are stored in radians.
    EXPECT_FLOAT_EQ(30 * kDeg, l->mAngleOuterCone);
    // Colour times intensity: 1 * 2 = 2 for red, and 0.25 * 2 = 0.5 for blue below.
    EXPECT_FLOAT_EQ(2.f, l->mColorDiffuse.r);
    EXPECT_FLOAT_EQ(0.5f, l->mColorSpecular.b);
    // The ambient part stays black.
    EXPECT_FLOAT_EQ(0.f, l->mColorAmbient.r);
    ExpectVector(l->mDirection, 0, 0, -1);
    EXPECT_FLOAT_EQ(1.f, l->mAttenuationLinear);
    EXPECT_EQ(vxLightSource_DIRECTIONAL, imp.scene->mLights[1]->mType);
    // Two pi, the full circle, as this light gives no cone.
    EXPECT_FLOAT_EQ(6.2831855f, imp.scene->mLights[1]->mAngleInnerCone);
    EXPECT_EQ(vxLightSource_POINT, imp.scene->mLights[2]->mType);

    const vxNode* node = imp.root()->FindNode("spot");
    ASSERT_NE(nullptr, node);
    ExpectTranslation(node, 1, 2, 3);
    // The target comes before the children that name the light as parent.
    ASSERT_EQ((std::vector<std::string>{"spot.Target", "kid"}), ChildNames(node));
    // The target is placed relative to the light: (4, 6, 3) - (1, 2, 3) = (3, 4, 0).
    ExpectTranslation(node->mChildren[0], 3, 4, 0);
}

// A hotspot wider than the falloff is narrowed to it; the scene stays valid.
TEST(ASEImporter, SpotWhoseHotspotIsWiderIsNarrowed) {
    Import imp(Header() + "*LIGHTOBJECT {\n*NODE_NAME \"spot\"\n*LIGHT_TYPE Target\n" + ASETest::NodeTM("spot") +
               ASETest::NodeTM("spot.Target", 0, 0, -1) +
               "*LIGHT_SETTINGS {\n*LIGHT_HOTSPOT 60\n*LIGHT_FALLOFF 40\n}\n}\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumLights);
    // The opposite of the falloff of 0 in the test above, which is raised to the hotspot: a
    // falloff above zero wins, so both angles are 40 degrees.
    EXPECT_FLOAT_EQ(40 * kDeg, imp.scene->mLights[0]->mAngleInnerCone);
    EXPECT_FLOAT_EQ(40 * kDeg, imp.scene->mLights[0]->mAngleOuterCone);
}

// One camera with a target and full settings, and one with nothing but a name.
TEST(ASEImporter, Cameras) {
    const std::string cam = "*CAMERAOBJECT {\n*NODE_NAME \"cam\"\n*CAMERA_TYPE Target\n" +
                            ASETest::NodeTM("cam", 0, 0, 5) + ASETest::NodeTM("cam.Target", 0, 0, 0) +
                            "*CAMERA_SETTINGS {\n*CAMERA_NEAR 0\n*CAMERA_FAR 500\n*CAMERA_FOV 0.5\n}\n}\n";
    Import imp(Header() + cam + "*CAMERAOBJECT {\n*NODE_NAME \"free\"\n}\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(2u, imp.scene->mNumCameras);
    const vxCamera* c = imp.scene->mCameras[0];
    EXPECT_EQ("cam", Name(c->mName));
    // A near plane of 0 makes a perspective projection impossible, so 0.1 takes its place.
    EXPECT_FLOAT_EQ(0.1f, c->mClipPlaneNear);
    EXPECT_FLOAT_EQ(500.f, c->mClipPlaneFar);
    EXPECT_FLOAT_EQ(0.5f, c->mHorizontalFOV);
    ExpectVector(c->mLookAt, 0, 0, 1);
    ExpectVector(c->mUp, 0, 1, 0);
    EXPECT_FLOAT_EQ(0.f, c->mAspect);
    // Without settings the field of view falls back to 0.75.
    EXPECT_FLOAT_EQ(0.75f, imp.scene->mCameras[1]->mHorizontalFOV);
    const vxNode* target = imp.root()->FindNode("cam.Target");
    ASSERT_NE(nullptr, target);
    // The camera is at z = 5 and the target at 0, so the target node lies at -5 below the camera.
    ExpectTranslation(target, 0, 0, -5);
    // Only a camera of type Target gets a target node.
    EXPECT_EQ(0u, imp.root()->FindNode("free")->mNumChildren);
}

// Planes whose far one is not beyond the near one (after a zero near plane
// becomes 0.1) leave both at their defaults; the scene stays valid.
TEST(ASEImporter, CameraPlanesOutOfOrderKeepTheDefaults) {
    // Near and far planes. In "0 0.05" the planes look ordered, but the near one becomes 0.1 first
    // and then lies behind the far one.
    const char* const cases[][2] = {{"5", "2"}, {"3", "3"}, {"0", "0"}, {"0", "0.05"}, {"-1", "-2"}};
    for (const auto& planes : cases) {
        SCOPED_TRACE(std::string(planes[0]) + " " + planes[1]);
        Import imp(Header() + "*CAMERAOBJECT {\n*NODE_NAME \"cam\"\n*CAMERA_SETTINGS {\n*CAMERA_NEAR " +
                   planes[0] + "\n*CAMERA_FAR " + planes[1] + "\n}\n}\n");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumCameras);
        // A fresh camera supplies the expected values, so the test holds whatever the defaults
        // are.
        const vxCamera defaults;
        EXPECT_EQ(defaults.mClipPlaneNear, imp.scene->mCameras[0]->mClipPlaneNear);
        EXPECT_EQ(defaults.mClipPlaneFar, imp.scene->mCameras[0]->mClipPlaneFar);
    }
}

// Parent names that only lead round among themselves: the first node of each
// such group hangs below the root with the rest below it, so that nothing is
// lost and the cameras keep nodes of their own (read with no flags, valid).
TEST(ASEImporter, NodesWhoseParentsLeadRoundHangBelowTheRoot) {
    // Names itself as parent and is used twice below, so two cameras share one name and neither
    // has a real parent.
    const std::string camera = "*CAMERAOBJECT {\n*NODE_NAME \"cam\"\n*NODE_PARENT \"cam\"\n" +
                               ASETest::NodeTM("cam") + "}\n";
    Import imp(Header() + Helper("A", "B") + GeomObject("B", ASETest::Triangle(), "A") + camera + camera,
               "model.ase", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // With flags 0 the import does no validation, so the scene is checked here.
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    // Meshes come before helpers in the node list: B is the first of its group.
    const vxNode* b = imp.root()->FindNode("B");
    ASSERT_NE(nullptr, b);
    // B was an object with a parent name, yet it hangs directly below the root because that name
    // only leads back to it.
    EXPECT_EQ(imp.root(), b->mParent);
    EXPECT_EQ(1u, b->mNumMeshes);
    const vxNode* a = b->FindNode("A");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(b, a->mParent);
    ASSERT_EQ(2u, imp.scene->mNumCameras);
    for (unsigned int i = 0; i < 2; ++i) {
        // A camera is tied to its node by name alone, so each name must lead to a node.
        EXPECT_NE(nullptr, imp.root()->FindNode(imp.scene->mCameras[i]->mName));
    }
}

// Cameras and lights that share a name, with each other or with a helper: each
// is numbered with a node of its own until one node keeps the name.
TEST(ASEImporter, CamerasAndLightsOfOneNameAreNumberedWithTheirNodes) {
    ScopedTestLogger log;
    // The nodes differ in position, 1 and 2 along x, which shows later whether camera and node
    // were renamed together.
    const std::string text = Header() + "*CAMERAOBJECT {\n*NODE_NAME \"cam\"\n" + ASETest::NodeTM("cam", 1, 0, 0) +
                             "}\n*CAMERAOBJECT {\n*NODE_NAME \"cam\"\n" + ASETest::NodeTM("cam", 2, 0, 0) +
                             "}\n*LIGHTOBJECT {\n*NODE_NAME \"lamp\"\n*LIGHT_TYPE Omni\n}\n" + Helper("lamp", "");
    Import imp(text, "model.ase", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    ASSERT_EQ(2u, imp.scene->mNumCameras);
    ASSERT_EQ(1u, imp.scene->mNumLights);
    // The first camera is numbered and the last one keeps the plain name.
    EXPECT_EQ("cam_1", Name(imp.scene->mCameras[0]->mName));
    EXPECT_EQ("cam", Name(imp.scene->mCameras[1]->mName));
    // The helper is the one node that keeps "lamp", so the light has to take the number.
    EXPECT_EQ("lamp_1", Name(imp.scene->mLights[0]->mName));
    // Each camera keeps the node placed where it is.
    ExpectTranslation(imp.root()->FindNode("cam_1"), 1, 0, 0);
    ExpectTranslation(imp.root()->FindNode("cam"), 2, 0, 0);
    // One camera and one light were renamed; the helper and the second camera keep their names and
    // are not counted.
    EXPECT_TRUE(log.record().contains("ASE: Lights and cameras whose name another node has are numbered: 2"));
}

// A helper node with rotation keys at ticks 0 and 160, both with axis (0, 0, 1) and an angle of pi
// / 2. Whether the second key means a quarter or a half turn depends on the file version, so the
// callers choose the header.
std::string RotationTrack(const std::string& name) {
    // Two quarter turns about z.
    return "*HELPEROBJECT {\n*NODE_NAME \"" + name + "\"\n*TM_ANIMATION {\n*NODE_NAME \"" + name +
           "\"\n*CONTROL_ROT_TRACK {\n*CONTROL_ROT_SAMPLE 0 0 0 1 1.5707963\n*CONTROL_ROT_SAMPLE 160 0 0 1 "
           "1.5707963\n}\n}\n}\n";
}

// Shows which tracks make a channel: one with at least two keys does, while a node with single
// keys only, like "still", gets none.
TEST(ASEImporter, AnimationChannels) {
    ScopedTestLogger log;
    const std::string scene = "*SCENE {\n*SCENE_FRAMESPEED 30\n*SCENE_TICKSPERFRAME 160\n}\n";
    const std::string moving = "*HELPEROBJECT {\n*NODE_NAME \"moving\"\n*TM_ANIMATION {\n*NODE_NAME \"moving\"\n"
                               "*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 0 0 0 0\n*CONTROL_POS_SAMPLE 160 1 2 3\n}\n"
                               "*CONTROL_SCALE_TRACK {\n*CONTROL_SCALE_SAMPLE 0 2 2 2\n}\n}\n}\n";
    const std::string still = "*HELPEROBJECT {\n*NODE_NAME \"still\"\n*TM_ANIMATION {\n*NODE_NAME \"still\"\n"
                              "*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 0 0 0 0\n}\n"
                              "*CONTROL_ROT_TRACK {\n*CONTROL_ROT_SAMPLE 0 0 0 1 1\n}\n}\n}\n";
    // The keys belong to the target, as the name inside the animation block says, and not to the
    // camera.
    const std::string cam = "*CAMERAOBJECT {\n*NODE_NAME \"cam\"\n*CAMERA_TYPE Target\n" +
                            ASETest::NodeTM("cam.Target", 0, 0, 0) +
                            "*TM_ANIMATION {\n*NODE_NAME \"cam.Target\"\n*CONTROL_POS_BEZIER {\n"
                            "*CONTROL_BEZIER_POS_KEY 0 0 0 0\n*CONTROL_BEZIER_POS_KEY 10 0 0 1\n}\n}\n}\n";
    Import imp(Header() + scene + cam + moving + still + RotationTrack("spin"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    // 30 frames per second times 160 ticks per frame.
    EXPECT_DOUBLE_EQ(4800.0, anim->mTicksPerSecond);
    EXPECT_EQ(0u, anim->mName.length);
    // The target, "moving" and "spin"; "still" adds none.
    ASSERT_EQ(3u, anim->mNumChannels);
    // The target's channel; the camera itself has no keys.
    EXPECT_EQ("cam.Target", Name(anim->mChannels[0]->mNodeName));
    EXPECT_EQ(2u, anim->mChannels[0]->mNumPositionKeys);
    const vxNodeAnim* move = anim->mChannels[1];
    EXPECT_EQ("moving", Name(move->mNodeName));
    ASSERT_EQ(2u, move->mNumPositionKeys);
    // Key times stay in ticks: 160 is one frame at this rate.
    EXPECT_DOUBLE_EQ(160.0, move->mPositionKeys[1].mTime);
    ExpectVector(move->mPositionKeys[1].mValue, 1, 2, 3);
    // The single scaling key of the file adds nothing: the scene preprocessor
    // fills both missing tracks from the node's own transformation.
    ASSERT_EQ(1u, move->mNumScalingKeys);
    ExpectVector(move->mScalingKeys[0].mValue, 1, 1, 1);
    EXPECT_EQ(1u, move->mNumRotationKeys);
    EXPECT_EQ("spin", Name(anim->mChannels[2]->mNodeName));
    // Only a node's own tracks are checked for their key kind.
    EXPECT_FALSE(log.record().contains("Position controller uses Bezier/TCB keys"));
}

// The same two keys are read with two file versions. From version 200 on a key is relative to the
// one before it; in version 110 it stands on its own.
TEST(ASEImporter, RotationKeysComposeFromVersion200) {
    // Sine and cosine of 45 degrees, half the quarter turn, as a quaternion holds half the angle.
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        std::string header;
        float w1, z1;
    } cases[] = {
        // Relative keys: the second is a half turn; w is stored negated.
        {"model.ase", Header(), 0.f, 1.f},
        // Version 110 from the name; the header gives no version.
        {"model.asC", "*3DSMAX_ASCIIEXPORT 0\n", -h, h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Import imp(c.header + RotationTrack("spin"), c.name);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNodeAnim* ch = imp.scene->mAnimations[0]->mChannels[0];
        ASSERT_EQ(2u, ch->mNumRotationKeys);
        // The first key is a quarter turn in both versions, with w = -cos 45 degrees.
        EXPECT_NEAR(-h, ch->mRotationKeys[0].mValue.w, 1e-6);
        EXPECT_NEAR(h, ch->mRotationKeys[0].mValue.z, 1e-6);
        // Two quarter turns make a half turn with w = cos 90 degrees = 0 and z = 1; without
        // composing, the second key equals the first.
        EXPECT_NEAR(c.w1, ch->mRotationKeys[1].mValue.w, 1e-6);
        EXPECT_NEAR(c.z1, ch->mRotationKeys[1].mValue.z, 1e-6);
        EXPECT_DOUBLE_EQ(160.0, ch->mRotationKeys[1].mTime);
    }
}

// Objects without a name get a numbered one. The numbers must start anew with each import and must
// not be shared between threads, or equal files would give different names.
TEST(ASEImporter, DefaultNamesRepeatPerImport) {
    const std::string text = Header() + "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n}\n*HELPEROBJECT {\n}\n" +
                             "*GEOMOBJECT {\n" + Triangle() + MeshRef(0) + "}\n";
    // Names of the container's children and of the materials.
    auto names = [&text]() {
        Import imp(text);
        std::vector<std::string> out;
        // An empty list fails the comparison in the caller. ASSERT macros cannot be used here, as
        // they need a function that returns nothing.
        if (!imp.scene) return out;
        out = ChildNames(imp.root()->mChildren[0]);
        for (unsigned int i = 0; i < imp.scene->mNumMaterials; ++i) {
            out.push_back(MaterialName(imp.scene->mMaterials[i]));
        }
        return out;
    };
    // The helper is read first and takes number 0, the mesh takes 1 but comes first in the node
    // list. Materials count on their own, hence the last 0.
    const std::vector<std::string> expected = {"UNNAMED_1", "UNNAMED_0", "UNNAMED_0"};
    EXPECT_EQ(expected, names());
    // A second run would give higher numbers if the counter outlived the import.
    EXPECT_EQ(expected, names());

    std::vector<std::string> results[4];
    std::vector<std::thread> threads;
    for (auto& r : results) {
        // Each thread writes only to its own element, so no lock is needed; the shared text is
        // only read.
        threads.emplace_back([&r, &names]() {
            // Just the result of the last round is kept and compared.
            for (int i = 0; i < 20; ++i) r = names();
        });
    }
    // All threads have to end before the results are read.
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(expected, r);
}

// A file with a header only still imports: it gives the root and an empty container, and the scene
// is marked incomplete.
TEST(ASEImporter, SceneWithoutObjects) {
    Import withSkeleton(Header());
    ASSERT_NE(nullptr, withSkeleton.scene) << withSkeleton.error;
    EXPECT_NE(0u, withSkeleton.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_EQ("<ASERoot>", Name(withSkeleton.root()->mName));
    ASSERT_EQ(1u, withSkeleton.root()->mNumChildren);
    EXPECT_EQ(0u, withSkeleton.root()->mChildren[0]->mNumChildren);
    // By default a scene without meshes gets a skeleton mesh made from its nodes.
    EXPECT_EQ(1u, withSkeleton.scene->mNumMeshes);

    // With the skeleton mesh turned off nothing is left to draw, and the scene must pass
    // validation even so.
    Import bare(Header(), "model.ase", vxProcess_ValidateDataStructure,
                [](Importer& importer) { importer.SetPropertyInteger(VX_CONFIG_IMPORT_NO_SKELETON_MESHES, 1); });
    ASSERT_NE(nullptr, bare.scene) << bare.error;
    EXPECT_EQ(0u, bare.scene->mNumMeshes);
    EXPECT_EQ(0u, bare.scene->mNumMaterials);
}

// After the object's name and the vertex count, each vertex has a line with its number of bones
// and then pairs of bone name and weight. Bones are made from the names as they turn up.
TEST(ASEImporter, OldSoftSkinFile) {
    // Named like an ASK file of version 110: the top-level soft-skin block counts.
    const std::string text = "*3DSMAX_ASCIIEXPORT 0\n" + GeomObject("skin", Triangle()) +
                             "*MESH_SOFTSKINVERTS {\nskin\n3\n1 \"root\" 1.0\n1 \"root\" 1.0\n1 \"tip\" 1.0\n}\n";
    // The ending "asc" selects the old version, since the header gives 0.
    Import imp(text, "old.asc");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.mesh();
    // Three lines but two different names; the repeated "root" adds a weight to the bone it
    // already has.
    ASSERT_EQ(2u, m->mNumBones);
    EXPECT_EQ("root", Name(m->mBones[0]->mName));
    EXPECT_EQ(2u, m->mBones[0]->mNumWeights);
    EXPECT_EQ("tip", Name(m->mBones[1]->mName));
    // The third line belongs to vertex 2, the only one that "tip" moves.
    EXPECT_EQ(2u, m->mBones[1]->mWeights[0].mVertexId);
}

} // namespace

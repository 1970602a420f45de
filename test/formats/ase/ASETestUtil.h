// Helpers of the ASE tests: imports through an importer that knows the ASE
// reader, and small builders for the text of objects and meshes.
#pragma once

#include "formats/ase/ASEImporter.h"

#include "support/ImportHelpers.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace ASETest {

/** An import of `text` as the file `name`, validated unless told otherwise;
 *  `setup` may set properties first. */
struct Import : VorlixTest::FileSetImport {
    // The same name serves as the entry in the file set and as the file to open, so a test that
    // changes the name changes both together.
    explicit Import(const std::string& text, const std::string& name = "model.ase",
                    unsigned int flags = vxProcess_ValidateDataStructure, const VorlixTest::ImporterSetup& setup = {})
        : FileSetImport({{name, text}}, name, {}, flags, setup) {}
    // Reads through scene without a check, so a test has to make sure that the import produced a
    // scene before it calls this.
    const vxNode* root() const { return scene->mRootNode; }
};

/** For ExpectAllRefused. */
struct ImportText : Import {
    // Narrows the constructor to a single argument and leaves the file name, the flags and the
    // setup at the defaults of Import.
    explicit ImportText(const std::string& text) : Import(text) {}
};

// Builds the result from the stored length instead of searching for a terminating zero.
inline std::string Name(const vxString& s) {
    return std::string(s.data, s.length);
}

// Lists the direct children in their stored order and does not descend further, so a comparison
// with the result also checks the order.
inline std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) names.push_back(Name(node->mChildren[i]->mName));
    return names;
}

/** A NODE_TM block: identity rotation, translation (x, y, z). */
inline std::string NodeTM(const std::string& name, float x = 0, float y = 0, float z = 0) {
    // The stream writes floats with its default precision of six significant digits, so longer
    // coordinates arrive rounded.
    std::ostringstream s;
    // The parser matches the block to its node by this name. To describe the target of a camera or
    // light, pass the node's name with .Target appended, as FullFile() does.
    s << "\t*NODE_TM {\n\t\t*NODE_NAME \"" << name << "\"\n"
      << "\t\t*TM_ROW0 1.0 0.0 0.0\n\t\t*TM_ROW1 0.0 1.0 0.0\n\t\t*TM_ROW2 0.0 0.0 1.0\n"
      << "\t\t*TM_ROW3 " << x << " " << y << " " << z << "\n\t}\n";
    return s.str();
}

/** A MESH block of the given vertices and faces "a b c" with smoothing group 1,
 *  followed by `extra` inside the block. */
inline std::string MeshBlock(const std::vector<vxVector3D>& vertices, const std::vector<std::vector<unsigned>>& faces,
                             const std::string& extra = "", const std::vector<int>& mtlids = {}) {
    std::ostringstream s;
    // The counts stand ahead of the lists because the parser sizes its arrays from them and
    // rejects indices beyond them.
    s << "\t*MESH {\n\t\t*MESH_NUMVERTEX " << vertices.size() << "\n\t\t*MESH_NUMFACES " << faces.size()
      << "\n\t\t*MESH_VERTEX_LIST {\n";
    for (size_t i = 0; i < vertices.size(); ++i) {
        s << "\t\t\t*MESH_VERTEX " << i << "\t" << vertices[i].x << "\t" << vertices[i].y << "\t" << vertices[i].z
          << "\n";
    }
    s << "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    // Three entries are read from each face, so a shorter one must not be passed. A face beyond
    // the end of mtlids gets material number 0: with two faces and the list {1} the numbers are 1
    // and 0.
    for (size_t i = 0; i < faces.size(); ++i) {
        s << "\t\t\t*MESH_FACE " << i << ":    A: " << faces[i][0] << " B: " << faces[i][1] << " C: " << faces[i][2]
          << " AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID " << (i < mtlids.size() ? mtlids[i] : 0)
          << "\n";
    }
    // The extra text is inserted unchanged before the closing brace, so it has to bring its own
    // final newline.
    s << "\t\t}\n" << extra << "\t}\n";
    return s.str();
}

/** A GEOMOBJECT with a mesh; `parent` empty for none. */
inline std::string GeomObject(const std::string& name, const std::string& mesh, const std::string& parent = "",
                              float x = 0, float y = 0, float z = 0, const std::string& extra = "") {
    std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n";
    // An empty parent leaves the line out altogether instead of writing an empty name.
    if (!parent.empty()) s += "\t*NODE_PARENT \"" + parent + "\"\n";
    // The transform repeats the object's name, which makes it the object's own. The extra text
    // follows the mesh block, so it suits entries of the object such as a material reference or an
    // animation; entries of the mesh go through MeshBlock().
    return s + NodeTM(name, x, y, z) + mesh + extra + "}\n";
}

// Builds the same node as GeomObject() without a mesh, for hierarchies and animations that need no
// geometry.
inline std::string Helper(const std::string& name, const std::string& parent = "", float x = 0, float y = 0,
                          float z = 0, const std::string& extra = "") {
    std::string s = "*HELPEROBJECT {\n\t*NODE_NAME \"" + name + "\"\n";
    if (!parent.empty()) s += "\t*NODE_PARENT \"" + parent + "\"\n";
    return s + NodeTM(name, x, y, z) + extra + "}\n";
}

/** One triangle in the z = 0 plane. */
inline std::string Triangle(const std::string& extra = "") {
    // The corners run counter-clockwise seen from positive z, so the face normal is (0, 0, 1).
    return MeshBlock({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)}, {{0, 1, 2}}, extra);
}

/** A MATERIAL_LIST of materials with the given contents. */
inline std::string MaterialList(const std::vector<std::string>& materials) {
    // Without the count the parser has no slots and would drop the entries that follow.
    std::string s = "*MATERIAL_LIST {\n*MATERIAL_COUNT " + std::to_string(materials.size()) + "\n";
    for (size_t i = 0; i < materials.size(); ++i) {
        // The index is the position in the vector, so it stays below the count. The closing brace
        // follows the contents directly, so they should end with a newline.
        s += "*MATERIAL " + std::to_string(i) + " {\n" + materials[i] + "}\n";
    }
    return s + "}\n";
}

// Meant for the extra text of GeomObject(), since the reference belongs to the object and not to
// its mesh block.
inline std::string MeshRef(unsigned int material) {
    return "\t*MATERIAL_REF " + std::to_string(material) + "\n";
}

// Version 200 means that a soft-skin block for old files is not recognised behind this header.
inline std::string Header() {
    return "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"test file\"\n";
}

// Every kind of block once: scene, materials with maps and sub-materials,
// a mesh with all its lists, a light, a target camera and animation tracks.
inline std::string FullFile() {
    // The sizes fit the mesh below: two texture faces for its two faces, and weights for its four
    // vertices. The colour faces cover just the first face, and the second mapping channel has
    // vertices but no faces.
    const std::string lists =
        "\t\t*MESH_NUMTVERTEX 3\n\t\t*MESH_TVERTLIST {\n\t\t\t*MESH_TVERT 0 0 0 0\n\t\t\t*MESH_TVERT 1 1 0 0\n"
        "\t\t\t*MESH_TVERT 2 0 1 0\n\t\t}\n\t\t*MESH_NUMTVFACES 2\n"
        "\t\t*MESH_TFACELIST {\n\t\t\t*MESH_TFACE 0 0 1 2\n\t\t\t*MESH_TFACE 1 1 2 0\n\t\t}\n"
        "\t\t*MESH_NUMCVERTEX 1\n\t\t*MESH_CVERTLIST {\n\t\t\t*MESH_VERTCOL 0 1 1 1\n\t\t}\n"
        "\t\t*MESH_NUMCVFACES 1\n\t\t*MESH_CFACELIST {\n\t\t\t*MESH_CFACE 0 0 0 0\n\t\t}\n"
        "\t\t*MESH_MAPPINGCHANNEL 2 {\n\t\t\t*MESH_NUMTVERTEX 1\n\t\t\t*MESH_TVERTLIST {\n"
        "\t\t\t\t*MESH_TVERT 0 0.5 0.5 0\n\t\t\t}\n\t\t}\n"
        "\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0 0 0 1\n\t\t\t*MESH_VERTEXNORMAL 0 0 0 1\n\t\t}\n"
        "\t\t*MESH_WEIGHTS {\n\t\t\t*MESH_NUMVERTEX 4\n\t\t\t*MESH_NUMBONE 1\n"
        "\t\t\t*MESH_BONE_LIST {\n\t\t\t\t*MESH_BONE_NAME 0 \"bone\"\n\t\t\t}\n"
        "\t\t\t*MESH_BONE_VERTEX_LIST {\n\t\t\t\t*MESH_BONE_VERTEX 0 0 0 0 0 1.0\n\t\t\t}\n\t\t}\n";
    // A unit square of two triangles. The material numbers 0 and 1 differ so that the two faces
    // refer to the two sub-materials s0 and s1.
    const std::string mesh =
        MeshBlock({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 1, 0)},
                  {{0, 1, 2}, {1, 3, 2}}, lists, {0, 1});
    // The block has to carry the name of the object, box, to count as its own animation. The
    // second keys lie at 160, which is one frame at the 160 ticks per frame set in the scene
    // block.
    const std::string anim = "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"box\"\n"
                             "\t\t*CONTROL_POS_TRACK {\n\t\t\t*CONTROL_POS_SAMPLE 0 0 0 0\n"
                             "\t\t\t*CONTROL_POS_SAMPLE 160 1 0 0\n\t\t}\n"
                             "\t\t*CONTROL_ROT_TRACK {\n\t\t\t*CONTROL_ROT_SAMPLE 0 0 0 1 0.5\n"
                             "\t\t\t*CONTROL_ROT_SAMPLE 160 0 0 1 0.5\n\t\t}\n\t}\n";
    // The pieces depend on each other by name and index: the box refers to material 0, the lamp
    // names the box as its parent although it stands outside the group, and the camera gets a
    // second transform for its target at the origin.
    return Header() +
           "*SCENE {\n\t*SCENE_FRAMESPEED 30\n\t*SCENE_TICKSPERFRAME 160\n\t*SCENE_AMBIENT_STATIC 0.1 0.1 0.1\n}\n"
           "*MATERIAL_LIST {\n\t*MATERIAL_COUNT 1\n\t*MATERIAL 0 {\n\t\t*MATERIAL_NAME \"multi\"\n"
           "\t\t*MAP_DIFFUSE {\n\t\t\t*MAP_CLASS \"Bitmap\"\n\t\t\t*BITMAP \"a.png\"\n\t\t\t*MAP_AMOUNT 1.0\n\t\t}\n"
           "\t\t*NUMSUBMTLS 2\n\t\t*SUBMATERIAL 0 {\n\t\t\t*MATERIAL_NAME \"s0\"\n\t\t}\n"
           "\t\t*SUBMATERIAL 1 {\n\t\t\t*MATERIAL_NAME \"s1\"\n\t\t\t*MATERIAL_SHADING Phong\n\t\t}\n\t}\n}\n" +
           "*GROUP \"g\" {\n" + GeomObject("box", mesh, "", 0, 0, 0, "\t*MATERIAL_REF 0\n" + anim) + "}\n" +
           "*LIGHTOBJECT {\n\t*NODE_NAME \"lamp\"\n\t*NODE_PARENT \"box\"\n\t*LIGHT_TYPE Omni\n"
           "\t*LIGHT_SETTINGS {\n\t\t*LIGHT_COLOR 1 1 1\n\t}\n}\n"
           "*CAMERAOBJECT {\n\t*NODE_NAME \"cam\"\n\t*CAMERA_TYPE Target\n" +
           ASETest::NodeTM("cam", 0, 0, 5) + ASETest::NodeTM("cam.Target") +
           "\t*CAMERA_SETTINGS {\n\t\t*CAMERA_FOV 0.5\n\t}\n}\n";
}

} // namespace ASETest

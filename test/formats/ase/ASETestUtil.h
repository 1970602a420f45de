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
    explicit Import(const std::string& text, const std::string& name = "model.ase",
                    unsigned int flags = vxProcess_ValidateDataStructure, const VorlixTest::ImporterSetup& setup = {})
        : FileSetImport({{name, text}}, name, {}, flags, setup) {}
    const vxNode* root() const { return scene->mRootNode; }
};

/** For ExpectAllRefused. */
struct ImportText : Import {
    explicit ImportText(const std::string& text) : Import(text) {}
};

inline std::string Name(const vxString& s) {
    return std::string(s.data, s.length);
}

inline std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) names.push_back(Name(node->mChildren[i]->mName));
    return names;
}

/** A NODE_TM block: identity rotation, translation (x, y, z). */
inline std::string NodeTM(const std::string& name, float x = 0, float y = 0, float z = 0) {
    std::ostringstream s;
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
    s << "\t*MESH {\n\t\t*MESH_NUMVERTEX " << vertices.size() << "\n\t\t*MESH_NUMFACES " << faces.size()
      << "\n\t\t*MESH_VERTEX_LIST {\n";
    for (size_t i = 0; i < vertices.size(); ++i) {
        s << "\t\t\t*MESH_VERTEX " << i << "\t" << vertices[i].x << "\t" << vertices[i].y << "\t" << vertices[i].z
          << "\n";
    }
    s << "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (size_t i = 0; i < faces.size(); ++i) {
        s << "\t\t\t*MESH_FACE " << i << ":    A: " << faces[i][0] << " B: " << faces[i][1] << " C: " << faces[i][2]
          << " AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID " << (i < mtlids.size() ? mtlids[i] : 0)
          << "\n";
    }
    s << "\t\t}\n" << extra << "\t}\n";
    return s.str();
}

/** A GEOMOBJECT with a mesh; `parent` empty for none. */
inline std::string GeomObject(const std::string& name, const std::string& mesh, const std::string& parent = "",
                              float x = 0, float y = 0, float z = 0, const std::string& extra = "") {
    std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n";
    if (!parent.empty()) s += "\t*NODE_PARENT \"" + parent + "\"\n";
    return s + NodeTM(name, x, y, z) + mesh + extra + "}\n";
}

inline std::string Helper(const std::string& name, const std::string& parent = "", float x = 0, float y = 0,
                          float z = 0, const std::string& extra = "") {
    std::string s = "*HELPEROBJECT {\n\t*NODE_NAME \"" + name + "\"\n";
    if (!parent.empty()) s += "\t*NODE_PARENT \"" + parent + "\"\n";
    return s + NodeTM(name, x, y, z) + extra + "}\n";
}

/** One triangle in the z = 0 plane. */
inline std::string Triangle(const std::string& extra = "") {
    return MeshBlock({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)}, {{0, 1, 2}}, extra);
}

/** A MATERIAL_LIST of materials with the given contents. */
inline std::string MaterialList(const std::vector<std::string>& materials) {
    std::string s = "*MATERIAL_LIST {\n*MATERIAL_COUNT " + std::to_string(materials.size()) + "\n";
    for (size_t i = 0; i < materials.size(); ++i) {
        s += "*MATERIAL " + std::to_string(i) + " {\n" + materials[i] + "}\n";
    }
    return s + "}\n";
}

inline std::string MeshRef(unsigned int material) {
    return "\t*MATERIAL_REF " + std::to_string(material) + "\n";
}

inline std::string Header() {
    return "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"test file\"\n";
}

} // namespace ASETest

// Writer of ASCII Stanford PLY files.
#pragma once

#include "common/TextOutput.h"

#include <cstdint>
#include <string>

struct vxMesh;
struct vxScene;

namespace Vorlix {

class IOSystem;

/** Writes all meshes of the scene into one ASCII PLY file at path. */
void ExportScenePly(const char* path, IOSystem* io, const vxScene* scene);

/** Builds the text of one PLY file: all meshes of the scene, in mesh order,
 *  in one vertex and one face element (the node tree is not looked at). */
class PlyExporter {
public:
    /** Checks the scene and chooses the vertex components; throws
     *  DeadlyImportError for a mesh whose faces refer to vertices it does not
     *  have. */
    PlyExporter(const char* path, const vxScene* scene);

    /** Writes the file. */
    void Write(TextOutput& out) const;
    /** The whole file as a text. */
    std::string GetText() const;

    /** Bits of the vertex components written. */
    enum Component : unsigned int {
        kNormals = 0x1,
        kTangents = 0x2,
        kTexCoord0 = 0x4,   // << set, sets 0..7
        kColor0 = 0x400,    // << set, sets 0..7
    };

private:
    static void WriteMeshVerts(TextOutput& out, const vxMesh* mesh, unsigned int mask);
    static void WriteMeshIndices(TextOutput& out, const vxMesh* mesh, uint64_t offset);

    const vxScene* mScene;
    unsigned int mMask = 0;  // Component bits over all meshes
    uint64_t mNumVertices = 0, mNumFaces = 0;
};

} // namespace Vorlix

// Writer of stereolithography (STL) files, text and binary.
#pragma once

#include "common/LogAux.h"
#include "common/TextOutput.h"

#include <cstdint>
#include <string>

struct vxMesh;
struct vxScene;

namespace Vorlix {

class IOSystem;

/** Writes all meshes of the scene as one solid into a text STL file. */
void ExportSceneSTL(const char* path, IOSystem* io, const vxScene* scene);
/** The same as a binary STL file. */
void ExportSceneSTLBinary(const char* path, IOSystem* io, const vxScene* scene);

/** Builds one STL file, text or binary, from all meshes of the scene in mesh
 *  order (the node tree is not looked at). STL holds triangles only: every
 *  triangle becomes one facet whose normal is the normalised sum of its
 *  corner normals ((0, 0, 0) when the mesh has no normals or the sum has no
 *  direction); lines, points and larger polygons are left out with one
 *  warning. */
class STLExporter : public LogFunctions<STLExporter> {
public:
    /** Checks the scene; throws DeadlyImportError for a mesh whose faces
     *  refer to vertices it does not have. */
    STLExporter(const char* path, const vxScene* scene, bool binary);

    /** Writes the file. */
    void Write(TextOutput& out) const;
    /** The whole file. */
    std::string GetOutput() const;

private:
    static void WriteMesh(TextOutput& out, const vxMesh* mesh);
    static void WriteMeshBinary(TextOutput& out, const vxMesh* mesh);

    const vxScene* mScene;
    bool mBinary;
    uint64_t mNumFacets = 0;  // the triangles
};

template <> const std::string LogFunctions<STLExporter>::log_prefix;

} // namespace Vorlix

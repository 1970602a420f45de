// Flat normals: every corner of a face gets the unit normal of that face.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "postprocess/StepHelpers.h"

namespace Vorlix {

class GenFaceNormalsProcess : public BaseProcess {
public:
    GenFaceNormalsProcess() = default;
    ~GenFaceNormalsProcess() override = default;

    /** Active for vxProcess_GenNormals. */
    bool IsActive(unsigned int flags) const override;
    /** Throws DeadlyImportError on a scene whose vertices are shared. */
    void Execute(vxScene* scene) override;

    /** Gives a mesh without normals flat ones; true when it did. */
    bool GenMeshFaceNormals(vxMesh* mesh);
};

} // namespace Vorlix

// Smooth normals: each vertex gets the sum of the face normals at its
// position whose angle to its own face normal stays within a limit, or its
// own face normal where that sum cancels out.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

namespace Vorlix {

class GenVertexNormalsProcess : public BaseProcess {
public:
    GenVertexNormalsProcess();
    ~GenVertexNormalsProcess() override = default;

    /** Active for vxProcess_GenSmoothNormals. */
    bool IsActive(unsigned int flags) const override;
    /** Reads the maximum smoothing angle (degrees, clamped to [0, 175]). */
    void SetupProperties(const Importer* importer) override;
    /** Throws DeadlyImportError on a scene whose vertices are shared. */
    void Execute(vxScene* scene) override;

    /** Gives a mesh without normals smooth ones; true when it did. The index
     *  selects the mesh's entry in the spatial-sort cache. */
    bool GenMeshVertexNormals(vxMesh* mesh, unsigned int meshIndex);

    /** The maximum smoothing angle in radians. */
    float GetMaxSmoothingAngle() const { return mConfigMaxAngle; }

private:
    float mConfigMaxAngle;
};

} // namespace Vorlix

// Turns projected textures (sphere, cylinder, box, plane) into ordinary
// UV-mapped ones by computing a texture-coordinate set from the positions.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "postprocess/StepHelpers.h"

#include <cstddef>

namespace Vorlix {

/** Repairs faces that straddle the u = 0 / u = 1 seam of a sphere or
 *  cylinder projection; out holds one coordinate per vertex of the mesh. */
void RemoveUVSeams(vxMesh* mesh, vxVector3D* out);

class ComputeUVMappingProcess : public BaseProcess {
public:
    ComputeUVMappingProcess() = default;
    ~ComputeUVMappingProcess() override = default;

    /** Active for vxProcess_ComputeUVMapping. */
    bool IsActive(unsigned int flags) const override;
    /** Throws DeadlyImportError on a scene whose vertices are shared. */
    void Execute(vxScene* scene) override;

    // Each fills out (one element per vertex) with (u, v, 0).
    void ComputeSphereMapping(vxMesh* mesh, const vxVector3D& axis, vxVector3D* out);
    void ComputeCylinderMapping(vxMesh* mesh, const vxVector3D& axis, vxVector3D* out);
    void ComputePlaneMapping(vxMesh* mesh, const vxVector3D& axis, vxVector3D* out);
    /** Not implemented: logs an error and leaves out as it is. */
    void ComputeBoxMapping(vxMesh* mesh, vxVector3D* out);

    /** How many times the last run looked at a mesh for a projection. */
    size_t GetNumMeshVisits() const { return mNumMeshVisits; }

private:
    void ProcessMaterial(vxScene* scene, unsigned int materialIndex, const MeshesByMaterial& users);

    size_t mNumMeshVisits = 0;
};

} // namespace Vorlix

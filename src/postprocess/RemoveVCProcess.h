// Removes whole kinds of scene data that the caller does not want: scene
// arrays (animations, textures, materials, lights, cameras, meshes) and
// per-mesh streams (normals, tangents, colour and texture sets, bones).
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

namespace Vorlix {

class RemoveVCProcess : public BaseProcess {
public:
    RemoveVCProcess() = default;
    ~RemoveVCProcess() override = default;

    /** Active for vxProcess_RemoveVC. */
    bool IsActive(unsigned int flags) const override;
    /** Reads the vxComponent mask VX_CONFIG_PP_RVC_FLAGS (default 0). */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    /** Applies the per-mesh part of the mask; true when anything was removed. */
    bool ProcessMesh(vxMesh* mesh);

    void SetDeleteFlags(unsigned int flags) { mConfigDeleteFlags = flags; }
    unsigned int GetDeleteFlags() const { return mConfigDeleteFlags; }

private:
    unsigned int mConfigDeleteFlags = 0;
};

} // namespace Vorlix

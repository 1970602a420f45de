// Finds faces that use one position more than once and reduces them to the
// primitive they really are, or deletes them.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

namespace Vorlix {

class FindDegeneratesProcess : public BaseProcess {
public:
    FindDegeneratesProcess() = default;
    ~FindDegeneratesProcess() override = default;

    /** Active for vxProcess_FindDegenerates. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_FD_REMOVE. */
    void SetupProperties(const Importer* importer) override;
    /** Drops, with a warning, each mesh that removal leaves without faces,
     *  with its node references; a scene left without meshes is kept,
     *  flagged incomplete, unless it has no root node (DeadlyImportError). */
    void Execute(vxScene* scene) override;

    /** Reduces (or with the removal option deletes) the degenerate faces of
     *  one mesh and recomputes its primitive-type mask; true when removal
     *  left the mesh without faces (Execute then drops it). Faces whose
     *  indices do not all address a vertex are left as they are. */
    bool ExecuteOnMesh(vxMesh* mesh);

    void SetRemoval(bool remove) { mRemoveDegenerates = remove; }
    bool GetRemoval() const { return mRemoveDegenerates; }

private:
    bool mRemoveDegenerates = false;
};

} // namespace Vorlix

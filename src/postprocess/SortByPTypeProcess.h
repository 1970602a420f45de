// Splits meshes that mix primitive types (points, lines, triangles,
// polygons) into one mesh per type, optionally dropping some types, and
// rewrites the nodes' mesh indices.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

namespace Vorlix {

class SortByPTypeProcess : public BaseProcess {
public:
    SortByPTypeProcess();
    ~SortByPTypeProcess() override;

    /** Active for vxProcess_SortByPType. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_SBP_REMOVE. */
    void SetupProperties(const Importer* importer) override;
    /** A scene left without meshes is kept, flagged incomplete; only one
     *  without a root node makes it throw DeadlyImportError. */
    void Execute(vxScene* scene) override;

    /** The vxPrimitiveType bits whose faces are dropped. */
    unsigned int GetRemoveMask() const { return mRemoveMask; }
    void SetRemoveMask(unsigned int mask) { mRemoveMask = mask; }

private:
    unsigned int mRemoveMask;
};

} // namespace Vorlix

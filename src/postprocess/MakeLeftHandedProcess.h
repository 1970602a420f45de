// Mirrors the scene along z, from right- to left-handed and back (its own inverse).
#pragma once

#include <vorlix/BaseProcess.h>

namespace Vorlix {

/** Mirrors the scene along the z axis. */
class MakeLeftHandedProcess : public BaseProcess {
public:
    MakeLeftHandedProcess();
    ~MakeLeftHandedProcess() override;

    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;

    /** Mirrors the transformation of the node and of every node below it.
     *  The matrix does not affect the result. */
    void ProcessNode(vxNode* node, const vxMatrix4x4& parentGlobalRotation);
    /** Positions, normals, tangents, bitangents and bone offset matrices. */
    void ProcessMesh(vxMesh* mesh);
    /** The "$tex.mapaxis" vectors. */
    void ProcessMaterial(vxMaterial* material);
    /** Position and rotation keys. */
    void ProcessAnimation(vxNodeAnim* channel);
};

} // namespace Vorlix

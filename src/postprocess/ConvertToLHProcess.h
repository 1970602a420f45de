// Coordinate-convention steps: mirroring along z (right- to left-handed and
// back), flipping texture coordinates upside down and reversing the winding
// order of faces. Each is its own inverse.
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

/** Replaces every texture coordinate v by 1 - v. */
class FlipUVsProcess : public BaseProcess {
public:
    FlipUVsProcess();
    ~FlipUVsProcess() override;

    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;

    /** The contiguous texture-coordinate sets from set 0. */
    void ProcessMesh(vxMesh* mesh);
    /** The "$tex.uvtrafo" transforms. */
    void ProcessMaterial(vxMaterial* material);
};

/** Reverses the index order of every face. */
class FlipWindingOrderProcess : public BaseProcess {
public:
    FlipWindingOrderProcess();
    ~FlipWindingOrderProcess() override;

    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;

    void ProcessMesh(vxMesh* mesh);
};

} // namespace Vorlix

// Bakes the node transformations into the vertex data.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/matrix4x4.h>

#include <vector>

namespace Vorlix {

/** Moves all vertex data into world space. By default the node graph is
 *  replaced by a flat one and the geometry is gathered into one mesh per
 *  material and vertex format; with the hierarchy kept, every mesh is
 *  transformed in place (copied where referenced under different
 *  transformations) and every node transformation becomes the identity.
 *  Bones and animations are removed; morph targets move with their mesh (a
 *  mesh with morph targets is gathered into an output mesh of its own);
 *  cameras and lights move to world space. */
class PretransformVerticesProcess : public BaseProcess {
public:
    PretransformVerticesProcess();
    ~PretransformVerticesProcess() override;

    /** True when vxProcess_PreTransformVertices is set. */
    bool IsActive(unsigned int flags) const override;
    /** Reads the VX_CONFIG_PP_PTV_* keys. */
    void SetupProperties(const Importer* importer) override;
    /** Throws DeadlyImportError when flattening leaves no output mesh. */
    void Execute(vxScene* scene) override;

    /** 1 plus the number of descendants. */
    static unsigned int CountNodes(const vxNode* node);
    /** Makes every transformation below node absolute (parent's times own). */
    static void ComputeAbsoluteTransform(vxNode* node);
    /** Transforms one mesh in place: positions as points, normals, tangents
     *  and bitangents by the inverse transpose, renormalised. A transformation
     *  within 0.01 of the identity leaves the mesh as it is. */
    static void ApplyTransform(vxMesh* mesh, const vxMatrix4x4& m);
    /** Sets the transformation of node and all its descendants to the identity. */
    static void MakeIdentityTransform(vxNode* node);
    /** Adds 1 to counts[i] for every reference to mesh i below node (node
     *  included); indices not below numMeshes are not counted. */
    static void BuildMeshRefCountArray(const vxNode* node, unsigned int* counts, unsigned int numMeshes);

    bool mKeepHierarchy;
    bool mNormalize;
    bool mAddRootTransformation;
    vxMatrix4x4 mRootTransformation;

private:
    void KeepHierarchy(vxScene* scene, const std::vector<bool>& usable);
    void Flatten(vxScene* scene, const std::vector<bool>& usable);
    void BuildFlatGraph(vxScene* scene);
    void NormalizePositions(vxScene* scene);
};

} // namespace Vorlix

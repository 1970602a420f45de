// Finds meshes that repeat an earlier mesh of the scene, deletes the copies
// and lets the nodes use the earlier mesh instead.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>
#include <vorlix/types.h>

#include <cstddef>
#include <vector>

namespace Vorlix {

/** True when the squared distance of a[k] and b[k] is below epsilon for
 *  every k < count (epsilon is compared with squared distances). */
bool CompareArrays(const vxVector3D* a, const vxVector3D* b, unsigned int count, float epsilon);

/** The same for colours, over all four components. */
bool CompareArrays(const vxColor4D* a, const vxColor4D* b, unsigned int count, float epsilon);

/** True when a has no bones, or when the bones of a and b (the same number)
 *  have equal names, weight counts and offset matrices, equal vertex ids and
 *  weights within 0.01. */
bool CompareBones(const vxMesh* a, const vxMesh* b);

/** Replaces every mesh index m of the node and its subtree by table[m]
 *  (indices not below tableSize stay). An index that repeats an earlier one
 *  of the same node is dropped, so each node names a mesh at most once. */
void UpdateMeshIndices(vxNode* node, const unsigned int* table, unsigned int tableSize);

class FindInstancesProcess : public BaseProcess {
public:
    FindInstancesProcess() = default;
    ~FindInstancesProcess() override = default;

    /** Active for vxProcess_FindInstances unless vxProcess_PreTransformVertices is set too. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_FAVOUR_SPEED: when set, bones and faces are not compared. */
    void SetupProperties(const Importer* importer) override;
    void Execute(vxScene* scene) override;

    void SetSpeedFlag(bool speed) { mSpeedFlag = speed; }
    bool GetSpeedFlag() const { return mSpeedFlag; }

    /** How many pairs of meshes the last run compared in full. */
    size_t GetNumComparisons() const { return mNumComparisons; }

private:
    /** Whether inst repeats orig (a kept mesh its key met). */
    bool IsInstance(const vxMesh* orig, const vxMesh* inst, float epsilonSquared);
    bool SameFaces(const vxMesh* a, const vxMesh* b);

    bool mSpeedFlag = false;
    size_t mNumComparisons = 0;
    std::vector<unsigned int> mFaceScratchA, mFaceScratchB;
};

} // namespace Vorlix

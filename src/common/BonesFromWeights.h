// Building a mesh's bones from per-vertex weights.
#pragma once

#include <vorlix/mesh.h>

#include "common/SkinBudget.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Vorlix {

/** One weight of a mesh vertex on a bone, by the bone's id in the reader. */
struct VertexBoneWeight {
    uint32_t bone;
    unsigned int vertex;
    float weight;
};

/** Gives the mesh one bone per id that weighs a vertex, in ascending id, each
 *  with its weights in the order given; setup(id, bone) names the new bone
 *  and sets its offset matrix. The weights are sorted by id (stably). The bones
 *  and weights are booked first: false, and no bone made, when the budget
 *  refuses them. */
template <class Setup>
bool BuildBonesFromWeights(vxMesh* mesh, std::vector<VertexBoneWeight>& weights, SkinBudget& budget, Setup setup) {
    if (weights.empty()) return true;
    std::stable_sort(weights.begin(), weights.end(),
                     [](const VertexBoneWeight& a, const VertexBoneWeight& b) { return a.bone < b.bone; });
    unsigned int numBones = 1;
    for (size_t i = 1; i < weights.size(); ++i) {
        if (weights[i].bone != weights[i - 1].bone) ++numBones;
    }
    if (!budget.TakeWeights(weights.size()) || !budget.TakeBones(numBones)) return false;
    mesh->mBones = new vxBone*[numBones]();
    for (size_t begin = 0; begin < weights.size();) {
        size_t end = begin + 1;
        while (end < weights.size() && weights[end].bone == weights[begin].bone) ++end;

        vxBone* bone = new vxBone();
        mesh->mBones[mesh->mNumBones++] = bone;
        setup(weights[begin].bone, *bone);
        bone->mWeights = new vxVertexWeight[end - begin];
        for (size_t i = begin; i < end; ++i) {
            bone->mWeights[bone->mNumWeights++] = vxVertexWeight(weights[i].vertex, weights[i].weight);
        }
        begin = end;
    }
    return true;
}

} // namespace Vorlix

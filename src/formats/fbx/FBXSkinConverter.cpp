// FBX skin conversion: one bone per cluster, weights on the mesh's own vertices.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXDeformer.h"
#include "formats/fbx/FBXGeometry.h"

#include <algorithm>
#include <limits>

namespace Vorlix {
namespace FBX {

namespace {

constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();

} // namespace

void Converter::ConvertWeights(vxMesh* out, const MeshGeometry& geo, const vxMatrix4x4& nodeGlobalTransform,
                               const int* materialIndex, const std::vector<unsigned int>* outputVertStartIndices) {
    const Skin& sk = *geo.GetSkin();
    std::vector<vxBone*> bones;
    bones.reserve(sk.Clusters().size());

    std::vector<size_t> outIndices;
    std::vector<size_t> indexOutIndices;
    std::vector<size_t> countOutIndices;
    const MatIndexArray& mats = geo.GetMaterialIndices();
    try {
        for (const Cluster* cluster : sk.Clusters()) {
            const std::vector<unsigned int>& indices = cluster->GetIndices();
            if (indices.empty()) {
                continue;
            }
            outIndices.clear();
            indexOutIndices.clear();
            countOutIndices.clear();
            bool ok = false;
            for (unsigned int cp : indices) {
                unsigned int count = 0;
                const unsigned int* run = geo.GetControlPointVertices(cp, count);
                indexOutIndices.push_back(kNoIndex);
                countOutIndices.push_back(0);
                for (unsigned int k = 0; k < count; ++k) {
                    const unsigned int p = run[k];
                    size_t vertex = p;
                    if (materialIndex) {
                        const unsigned int face = geo.GetFaceOfVertex(p);
                        if (face >= mats.size() || mats[face] != *materialIndex) {
                            continue;
                        }
                        const auto it = std::lower_bound(outputVertStartIndices->begin(),
                                                         outputVertStartIndices->end(), p);
                        vertex = static_cast<size_t>(it - outputVertStartIndices->begin());
                    }
                    if (indexOutIndices.back() == kNoIndex) {
                        indexOutIndices.back() = outIndices.size();
                    }
                    outIndices.push_back(vertex);
                    ++countOutIndices.back();
                    ok = true;
                }
            }
            if (ok) {
                ConvertCluster(bones, *cluster, outIndices, indexOutIndices, countOutIndices, nodeGlobalTransform);
            }
        }
    } catch (...) {
        for (vxBone* b : bones) {
            delete b;
        }
        throw;
    }
    if (bones.empty()) {
        return;
    }
    out->mBones = new vxBone*[bones.size()];
    out->mNumBones = static_cast<unsigned int>(bones.size());
    std::copy(bones.begin(), bones.end(), out->mBones);
}

void Converter::ConvertCluster(std::vector<vxBone*>& bones, const Cluster& cl, const std::vector<size_t>& outIndices,
                               const std::vector<size_t>& indexOutIndices, const std::vector<size_t>& countOutIndices,
                               const vxMatrix4x4& nodeGlobalTransform) {
    vxBone* bone = new vxBone();
    bones.push_back(bone);
    bone->mName.Set(FixNodeName(cl.TargetNode()->Name()));

    bone->mOffsetMatrix = cl.TransformLink();
    bone->mOffsetMatrix.Inverse();
    bone->mOffsetMatrix *= nodeGlobalTransform;

    bone->mNumWeights = static_cast<unsigned int>(outIndices.size());
    bone->mWeights = new vxVertexWeight[outIndices.size()];
    vxVertexWeight* cursor = bone->mWeights;
    const std::vector<float>& weights = cl.GetWeights();
    for (size_t i = 0; i < indexOutIndices.size(); ++i) {
        if (indexOutIndices[i] == kNoIndex) {
            continue;
        }
        for (size_t j = 0; j < countOutIndices[i]; ++j) {
            cursor->mVertexId = static_cast<unsigned int>(outIndices[indexOutIndices[i] + j]);
            cursor->mWeight = weights[i];
            ++cursor;
        }
    }
}

} // namespace FBX
} // namespace Vorlix

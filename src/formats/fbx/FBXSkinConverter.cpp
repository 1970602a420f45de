// FBX skin conversion: one bone per cluster, weights on the mesh's own vertices.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXDeformer.h"
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXUtil.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace Vorlix {
namespace FBX {

namespace {

constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();

// False for a matrix without a finite inverse.
bool Invert(const vxMatrix4x4& m, vxMatrix4x4& out) {
    out = m;
    out.Inverse();
    const float v[] = {out.a1, out.a2, out.a3, out.a4, out.b1, out.b2, out.b3, out.b4,
                       out.c1, out.c2, out.c3, out.c4, out.d1, out.d2, out.d3, out.d4};
    return std::all_of(std::begin(v), std::end(v), [](float x) { return std::isfinite(x); });
}

} // namespace

void Converter::ConvertWeights(vxMesh* out, const MeshGeometry& geo, const vxMatrix4x4& geometricTransform,
                               const int* materialIndex, const std::vector<unsigned int>* outputVertStartIndices) {
    const Skin& sk = *geo.GetSkin();
    std::vector<vxBone*> bones;
    bones.reserve(sk.Clusters().size());

    std::vector<size_t> outIndices;
    std::vector<size_t> indexOutIndices;
    std::vector<size_t> countOutIndices;
    const MatIndexArray& mats = geo.GetMaterialIndices();
    // Corners after the last end-of-polygon mark belong to no face.
    size_t corners = 0;
    for (unsigned int n : geo.GetFaceVertexCounts()) {
        corners += n;
    }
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
                    if (p >= corners) {
                        continue;
                    }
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
                ConvertCluster(bones, *cluster, outIndices, indexOutIndices, countOutIndices, geometricTransform);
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
                               const vxMatrix4x4& geometricTransform) {
    vxBone* bone = new vxBone();
    bones.push_back(bone);
    bone->mName.Set(NodeName(*cl.TargetNode()));

    // From the mesh's space to the bone's, both at bind time: "TransformLink"
    // is the bone's global matrix then, "Transform" the mesh node's.
    vxMatrix4x4 inverseLink;
    if (!Invert(cl.TransformLink(), inverseLink)) {
        FBXLog::LogWarn("singular bind matrix of the bone " + std::string(bone->mName.C_Str()) +
                        ", using the bone's global transformation");
        if (!Invert(ModelGlobalTransform(*cl.TargetNode()), inverseLink)) {
            inverseLink = vxMatrix4x4();
        }
    }
    bone->mOffsetMatrix = inverseLink * cl.Transform() * geometricTransform;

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

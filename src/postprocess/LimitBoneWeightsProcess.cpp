#include "postprocess/LimitBoneWeightsProcess.h"

#include "postprocess/StepHelpers.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/StringFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Vorlix {

namespace {

// Sort key of a weight: NaN ranks below every number, so the order stays a
// strict weak one whatever the input holds.
inline float SortKey(float w) {
    return std::isnan(w) ? -std::numeric_limits<float>::infinity() : w;
}

// Descending weight; equal weights in bone order. The per-vertex lists are
// gathered in bone order, so this is the order a stable sort would give.
inline bool StrongerFirst(const LimitBoneWeightsProcess::Weight& a, const LimitBoneWeightsProcess::Weight& b) {
    const float ka = SortKey(a.mWeight);
    const float kb = SortKey(b.mWeight);
    if (ka != kb) return ka > kb;
    return a.mBone < b.mBone;
}

} // namespace

LimitBoneWeightsProcess::LimitBoneWeightsProcess() : mMaxWeights(kDefaultMaxWeights) {}

LimitBoneWeightsProcess::~LimitBoneWeightsProcess() = default;

bool LimitBoneWeightsProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_LimitBoneWeights) != 0;
}

void LimitBoneWeightsProcess::SetupProperties(const Importer* importer) {
    if (!importer) return;
    mMaxWeights = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_LBW_MAX_WEIGHTS, static_cast<int>(kDefaultMaxWeights)));
}

void LimitBoneWeightsProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("LimitBoneWeightsProcess begin");
    ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int) { ProcessMesh(mesh); });
    DefaultLogger::get()->debug("LimitBoneWeightsProcess end");
}

void LimitBoneWeightsProcess::ProcessMesh(vxMesh* mesh) {
    if (!mesh || !mesh->mBones || mesh->mNumBones == 0) return;
    const unsigned int numVertices = mesh->mNumVertices;
    const unsigned int numBones = mesh->mNumBones;

    // Gather the influences of every vertex into one flat table, vertex by
    // vertex and in bone order within a vertex. Weights naming a vertex the
    // mesh does not have are left out.
    std::vector<size_t> first(static_cast<size_t>(numVertices) + 1, 0);
    size_t outOfRange = 0;
    for (unsigned int b = 0; b < numBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        if (!bone || !bone->mWeights) continue;
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const unsigned int v = bone->mWeights[w].mVertexId;
            if (v < numVertices) {
                ++first[v + 1];
            } else {
                ++outOfRange;
            }
        }
    }
    for (unsigned int v = 0; v < numVertices; ++v) first[v + 1] += first[v];

    std::vector<Weight> table(first[numVertices]);
    std::vector<size_t> count(numVertices, 0);
    for (unsigned int b = 0; b < numBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        if (!bone || !bone->mWeights) continue;
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const vxVertexWeight& vw = bone->mWeights[w];
            if (vw.mVertexId >= numVertices) continue;
            table[first[vw.mVertexId] + count[vw.mVertexId]++] = Weight(b, vw.mWeight);
        }
    }

    // Limit: keep the strongest entries of each over-full vertex and scale
    // them to sum to 1. A zero (or non-finite) sum is left unscaled.
    size_t removed = 0;
    bool changed = false;
    for (unsigned int v = 0; v < numVertices; ++v) {
        if (count[v] <= mMaxWeights) continue;
        Weight* begin = table.data() + first[v];
        std::sort(begin, begin + count[v], StrongerFirst);
        removed += count[v] - mMaxWeights;
        count[v] = mMaxWeights;
        changed = true;

        float sum = 0.f;
        for (size_t i = 0; i < count[v]; ++i) sum += begin[i].mWeight;
        if (sum != 0.f && std::isfinite(sum)) {
            for (size_t i = 0; i < count[v]; ++i) begin[i].mWeight /= sum;
        }
    }
    if (!changed) return;

    // Rebuild every bone's weights from the kept entries, ordered by vertex.
    std::vector<size_t> boneFirst(static_cast<size_t>(numBones) + 1, 0);
    for (unsigned int v = 0; v < numVertices; ++v) {
        for (size_t i = 0; i < count[v]; ++i) ++boneFirst[table[first[v] + i].mBone + 1];
    }
    for (unsigned int b = 0; b < numBones; ++b) boneFirst[b + 1] += boneFirst[b];

    std::vector<vxVertexWeight> rebuilt(boneFirst[numBones]);
    std::vector<size_t> boneFill(boneFirst.begin(), boneFirst.end() - 1);
    for (unsigned int v = 0; v < numVertices; ++v) {
        for (size_t i = 0; i < count[v]; ++i) {
            const Weight& w = table[first[v] + i];
            rebuilt[boneFill[w.mBone]++] = vxVertexWeight(v, w.mWeight);
        }
    }

    // The dropped out-of-range weights are gone from the rebuilt bones too.
    removed += outOfRange;

    // Refill the bones in place (no list grows) and close the gaps left by
    // bones without weights; the bone array itself stays.
    const unsigned int bonesBefore = numBones;
    unsigned int kept = 0;
    for (unsigned int b = 0; b < numBones; ++b) {
        vxBone* bone = mesh->mBones[b];
        const size_t n = boneFirst[b + 1] - boneFirst[b];
        if (n == 0) {
            delete bone;
            continue;
        }
        std::copy(rebuilt.begin() + boneFirst[b], rebuilt.begin() + boneFirst[b + 1], bone->mWeights);
        bone->mNumWeights = static_cast<unsigned int>(n);
        mesh->mBones[kept++] = bone;
    }
    for (unsigned int b = kept; b < numBones; ++b) mesh->mBones[b] = nullptr;
    mesh->mNumBones = kept;

    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->info(Formatter::format("Removed ") << removed << " weights. Input bones: "
                                                                << bonesBefore << ". Output bones: " << kept);
    }
}

} // namespace Vorlix

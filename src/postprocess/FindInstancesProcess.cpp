/*
 * Merges meshes that repeat an earlier one. Execute walks the meshes in order, gets candidates
 * among the kept ones from an InstanceTable and lets IsInstance decide; a match is deleted and its
 * old index mapped to the new index of the mesh it repeats. After the surviving pointers are
 * packed to the front, UpdateMeshIndices carries that map into the node tree. With the speed flag
 * set, IsInstance leaves out bones and faces.
 */
#include "postprocess/FindInstancesProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/NoIndex.h"
#include "common/ProcessHelper.h"
#include "common/StringFormatter.h"
#include "postprocess/InstanceKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vorlix {

namespace {

// Bone weights match below this difference.
const float kWeightEpsilon = 1e-2f;

/** Both streams absent, or both present and matching. */
template <typename T>
bool SameStream(const T* a, const T* b, unsigned int count, float epsilon) {
    // With no elements to compare, a stream present on one side only still matches.
    if (!count || (!a && !b)) return true;
    if (!a || !b) return false;
    return CompareArrays(a, b, count, epsilon);
}

bool SameName(const vxString& a, const vxString& b) {
    if (a.length != b.length) return false;
    const size_t n = std::min<size_t>(a.length, VX_MAXLEN);
    return std::memcmp(a.data, b.data, n) == 0;
}

} // namespace

bool CompareArrays(const vxVector3D* a, const vxVector3D* b, unsigned int count, float epsilon) {
    for (unsigned int k = 0; k < count; ++k) {
        // The negated form makes a NaN difference a mismatch. Being strict, the test fails at an
        // epsilon of zero even for equal vectors.
        if (!((a[k] - b[k]).SquareLength() < epsilon)) return false;
    }
    return true;
}

bool CompareArrays(const vxColor4D* a, const vxColor4D* b, unsigned int count, float epsilon) {
    for (unsigned int k = 0; k < count; ++k) {
        const float dr = a[k].r - b[k].r, dg = a[k].g - b[k].g, db = a[k].b - b[k].b, da = a[k].a - b[k].a;
        if (!(dr * dr + dg * dg + db * db + da * da < epsilon)) return false;
    }
    return true;
}

bool CompareBones(const vxMesh* a, const vxMesh* b) {
    // Only a is asked, since IsInstance has already found the bone counts equal. Bones are then
    // paired by array position, so the same bones in another order do not match.
    if (!a->mBones || !a->mNumBones) return true;
    if (!b->mBones || b->mNumBones < a->mNumBones) return false;
    for (unsigned int i = 0; i < a->mNumBones; ++i) {
        const vxBone* ba = a->mBones[i];
        const vxBone* bb = b->mBones[i];
        if (!ba || !bb) {
            if (ba != bb) return false;
            continue;
        }
        // The name is the node that moves the bone.
        if (ba->mNumWeights != bb->mNumWeights || !SameName(ba->mName, bb->mName) ||
            !(ba->mOffsetMatrix == bb->mOffsetMatrix)) {
            return false;
        }
        if (!ba->mNumWeights) continue;
        if (!ba->mWeights || !bb->mWeights) return false;
        for (unsigned int w = 0; w < ba->mNumWeights; ++w) {
            const vxVertexWeight& wa = ba->mWeights[w];
            const vxVertexWeight& wb = bb->mWeights[w];
            // Weights are paired by position too: vertex ids must be equal, while 0.500 and 0.505
            // match and 0.50 and 0.52 do not.
            if (wa.mVertexId != wb.mVertexId || !(std::fabs(wa.mWeight - wb.mWeight) < kWeightEpsilon)) return false;
        }
    }
    return true;
}

void UpdateMeshIndices(vxNode* node, const unsigned int* table, unsigned int tableSize) {
    if (!node) return;
    // seenBy[m] is the number of the last node that kept mesh m.
    std::vector<unsigned int> seenBy(tableSize, kNoIndex);
    // Numbering the nodes spares clearing seenBy between them. With table {0, 1, 0} a node listing
    // 0 and 2 maps both to 0; the second finds its serial already noted and is dropped, which
    // leaves {0}.
    unsigned int serial = 0;
    ForEachNode(node, [&](vxNode* n) {
        if (n->mMeshes) {
            unsigned int out = 0;
            for (unsigned int i = 0; i < n->mNumMeshes; ++i) {
                unsigned int m = n->mMeshes[i];
                if (m < tableSize) {
                    m = table[m];
                    // The mapped value is checked again because it indexes seenBy.
                    if (m < tableSize) {
                        if (seenBy[m] == serial) continue;
                        seenBy[m] = serial;
                    }
                }
                // out never passes i, so writing in place does not overwrite entries still to be
                // read.
                n->mMeshes[out++] = m;
            }
            n->mNumMeshes = out;
        }
        ++serial;
    });
}

bool FindInstancesProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FindInstances) != 0 && (flags & vxProcess_PreTransformVertices) == 0;
}

void FindInstancesProcess::SetupProperties(const Importer* importer) {
    mSpeedFlag = importer->GetPropertyInteger(VX_CONFIG_FAVOUR_SPEED, 0) != 0;
}

// Pairs faces by array position, so the same faces in another order do not match. The scratch
// vectors are members, which lets their memory serve one face after another.
bool FindInstancesProcess::SameFaces(const vxMesh* a, const vxMesh* b) {
    const unsigned int numFaces = a->mNumFaces;
    if (!numFaces) return true;
    if (!a->mFaces || !b->mFaces || b->mNumFaces != numFaces) return false;
    for (unsigned int t = 0; t < numFaces; ++t) {
        const vxFace& fa = a->mFaces[t];
        const vxFace& fb = b->mFaces[t];
        const unsigned int n = fa.mNumIndices;
        if (n != fb.mNumIndices) return false;
        if (!n) continue;
        if (!fa.mIndices || !fb.mIndices) return false;
        if (!std::memcmp(fa.mIndices, fb.mIndices, n * sizeof(unsigned int))) continue;
        // The same corners in another order count as the same face.
        mFaceScratchA.assign(fa.mIndices, fa.mIndices + n);
        mFaceScratchB.assign(fb.mIndices, fb.mIndices + n);
        // The corner lists {0, 1, 2} and {1, 2, 0} both sort to {0, 1, 2} and match.
        std::sort(mFaceScratchA.begin(), mFaceScratchA.end());
        std::sort(mFaceScratchB.begin(), mFaceScratchB.end());
        if (mFaceScratchA != mFaceScratchB) return false;
    }
    return true;
}

// Tests the cheap counts first; their equality is also what lets the later loops run over both
// meshes with the counts of orig.
bool FindInstancesProcess::IsInstance(const vxMesh* orig, const vxMesh* inst, float epsilonSquared) {
    if (orig->mNumBones != inst->mNumBones || orig->mNumFaces != inst->mNumFaces ||
        orig->mNumVertices != inst->mNumVertices || orig->mMaterialIndex != inst->mMaterialIndex ||
        orig->mPrimitiveTypes != inst->mPrimitiveTypes) {
        return false;
    }
    const unsigned int n = orig->mNumVertices;
    if (!SameStream(orig->mVertices, inst->mVertices, n, epsilonSquared) ||
        !SameStream(orig->mNormals, inst->mNormals, n, epsilonSquared) ||
        !SameStream(orig->mTangents, inst->mTangents, n, epsilonSquared) ||
        !SameStream(orig->mBitangents, inst->mBitangents, n, epsilonSquared)) {
        return false;
    }
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS && orig->mTextureCoords[s]; ++s) {
        if (orig->mNumUVComponents[s] != inst->mNumUVComponents[s] ||
            !SameStream(orig->mTextureCoords[s], inst->mTextureCoords[s], n, kInstanceAttributeEpsilon)) {
            return false;
        }
    }
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS && orig->mColors[s]; ++s) {
        if (!SameStream(orig->mColors[s], inst->mColors[s], n, kInstanceAttributeEpsilon)) return false;
    }
    if (!mSpeedFlag && (!CompareBones(orig, inst) || !SameFaces(orig, inst))) return false;
    return true;
}

void FindInstancesProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FindInstancesProcess begin");
    if (!scene->mNumMeshes || !scene->mMeshes) return;

    const unsigned int numMeshes = scene->mNumMeshes;
    vxMesh** const meshes = scene->mMeshes;
    std::vector<unsigned int> remap(numMeshes);
    // A null slot may also be a kept null mesh, so removal needs a flag of its own.
    std::vector<bool> removed(numMeshes, false);
    // Kept meshes by key; only those a mesh may repeat are compared in full,
    // the latest first.
    InstanceTable kept;
    std::vector<unsigned int> candidates;
    unsigned int numKept = 0;
    mNumComparisons = 0;

    for (unsigned int i = 0; i < numMeshes; ++i) {
        vxMesh* inst = meshes[i];
        // Morph targets are not compared, so meshes that have them stay apart.
        if (!inst || inst->mNumAnimMeshes) {
            // It takes a new index but never enters the table, so no later mesh is matched against
            // it.
            remap[i] = numKept++;
            continue;
        }
        const float epsilon = ComputePositionEpsilon(inst);
        const InstanceKey key = kept.MakeKey(inst, epsilon, !mSpeedFlag);
        kept.Gather(key, candidates);
        unsigned int match = kNoIndex;
        for (const unsigned int c : candidates) {
            ++mNumComparisons;
            // CompareArrays works with squared distances, hence the squared epsilon.
            if (IsInstance(meshes[c], inst, epsilon * epsilon)) {
                match = c;
                break;
            }
        }
        if (match != kNoIndex) {
            // match is a kept mesh before i, so its new index is final. For meshes A, B, A, C the
            // table becomes {0, 1, 0, 2} and numKept ends at 3.
            remap[i] = remap[match];
            delete inst;
            meshes[i] = nullptr;
            removed[i] = true;
        } else {
            remap[i] = numKept++;
            kept.Insert(key, i);
        }
    }

    // Nothing was removed, so remap is the identity and the nodes can stay as they are.
    if (numKept == numMeshes) {
        DefaultLogger::get()->debug("FindInstancesProcess finished. No instanced meshes found");
        return;
    }

    unsigned int out = 0;
    for (unsigned int i = 0; i < numMeshes; ++i) {
        if (!removed[i]) meshes[out++] = meshes[i];
    }
    // Clears the slots whose pointers moved down, so that no mesh is listed twice.
    for (unsigned int i = out; i < numMeshes; ++i) meshes[i] = nullptr;

    UpdateMeshIndices(scene->mRootNode, remap.data(), numMeshes);
    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->info((Formatter::format("FindInstancesProcess finished. Found ")
                                    << (numMeshes - numKept) << " instances")
                                       .str());
    }
    scene->mNumMeshes = numKept;
}

} // namespace Vorlix

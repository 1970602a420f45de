/*
 * Builds one self-contained mesh from a source mesh and a SubMeshLayout. In the layout,
 * sourceVertex names the old vertex behind each new one, indices refer to new vertices, and
 * faceSizes says how many indices each face takes. Vertex data is copied first, then the faces,
 * then the bone weights, which are regrouped from a per-vertex table. The source is only read, so
 * a caller can build several sub-meshes from it before deleting it.
 */
#include "postprocess/SubMeshLayout.h"

#include <algorithm>
#include <memory>

namespace Vorlix {

namespace {

// Returns a new array that the caller owns. Entries of from may repeat: 4, 4, 2 copies element 4
// twice, which is how a shared vertex becomes separate ones.
template <typename T>
T* Gather(const T* src, const unsigned int* from, unsigned int n) {
    T* out = new T[n];
    for (unsigned int i = 0; i < n; ++i) out[i] = src[from[i]];
    return out;
}

struct SubWeight {
    unsigned int bone;
    unsigned int vertex;
    float weight;
};

} // namespace

vxMesh* BuildSubMesh(const vxMesh& src, const VertexWeightTable* table, const SubMeshLayout& layout, bool allSets) {
    const unsigned int numVertices = static_cast<unsigned int>(layout.sourceVertex.size());
    const unsigned int* from = layout.sourceVertex.data();

    // Owns the unfinished mesh, so an exception in a later allocation frees it.
    std::unique_ptr<vxMesh> out(new vxMesh());
    out->mName = src.mName;
    out->mMaterialIndex = src.mMaterialIndex;
    out->mNumVertices = numVertices;
    out->mVertices = Gather(src.mVertices, from, numVertices);
    if (src.mNormals) out->mNormals = Gather(src.mNormals, from, numVertices);
    // Tangents and bitangents are copied only as a pair; one without the other is left out.
    if (src.mTangents && src.mBitangents) {
        out->mTangents = Gather(src.mTangents, from, numVertices);
        out->mBitangents = Gather(src.mBitangents, from, numVertices);
    }
    // With texture sets 0 and 2 present, allSets copies both, while without it the loop stops at
    // the gap and copies only set 0. The colour sets follow the same rule.
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
        if (allSets) out->mNumUVComponents[k] = src.mNumUVComponents[k];
        if (!src.mTextureCoords[k]) {
            if (allSets) continue;
            break;
        }
        out->mNumUVComponents[k] = src.mNumUVComponents[k];
        out->mTextureCoords[k] = Gather(src.mTextureCoords[k], from, numVertices);
    }
    for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) {
        if (!src.mColors[k]) {
            if (allSets) continue;
            break;
        }
        out->mColors[k] = Gather(src.mColors[k], from, numVertices);
    }

    const size_t numFaces = layout.faceSizes.size();
    out->mFaces = new vxFace[numFaces];
    out->mNumFaces = static_cast<unsigned int>(numFaces);
    // Moves through the flat index list by the size of each face, so the sizes must add up to no
    // more than the list holds.
    const unsigned int* indices = layout.indices.data();
    for (size_t f = 0; f < numFaces; ++f) {
        const unsigned int n = layout.faceSizes[f];
        vxFace& face = out->mFaces[f];
        if (n) {
            face.mIndices = new unsigned int[n];
            face.mNumIndices = n;
            std::copy(indices, indices + n, face.mIndices);
            indices += n;
        }
        // Collected anew from the faces copied, since a sub-mesh may lack some of the source's
        // primitive types.
        out->mPrimitiveTypes |= PrimitiveTypeForIndexCount(n);
    }

    if (!table || !src.mBones || src.mNumBones == 0) return out.release();

    // Every weight of a new vertex, in vertex order; a stable sort by bone
    // keeps each bone's weights ascending by vertex.
    std::vector<SubWeight> weights;
    // The table is looked up by source vertex but the new number n is stored, so every copy of a
    // vertex receives the full set of weights.
    for (unsigned int n = 0; n < numVertices; ++n) {
        for (const PerVertexWeight& w : table[from[n]]) weights.push_back(SubWeight{w.first, n, w.second});
    }
    if (weights.empty()) return out.release();
    std::stable_sort(weights.begin(), weights.end(),
                     [](const SubWeight& a, const SubWeight& b) { return a.bone < b.bone; });

    // Counts runs of equal bones in the sorted list. Weights on bones 0, 0, 2 give two bones;
    // source bone 1, having no weight here, is left out.
    unsigned int numBones = 1;
    for (size_t i = 1; i < weights.size(); ++i) {
        if (weights[i].bone != weights[i - 1].bone) ++numBones;
    }
    out->mBones = new vxBone*[numBones]();
    for (size_t i = 0; i < weights.size();) {
        size_t end = i + 1;
        while (end < weights.size() && weights[end].bone == weights[i].bone) ++end;
        const vxBone* source = src.mBones[weights[i].bone];
        vxBone* bone = new vxBone();
        // The bone is stored in the mesh before it is filled, so out already owns it if a later
        // allocation throws.
        out->mBones[out->mNumBones++] = bone;
        bone->mName = source->mName;
        bone->mOffsetMatrix = source->mOffsetMatrix;
        bone->mWeights = new vxVertexWeight[end - i];
        for (size_t k = i; k < end; ++k) {
            bone->mWeights[bone->mNumWeights++] = vxVertexWeight(weights[k].vertex, weights[k].weight);
        }
        i = end;
    }
    return out.release();
}

} // namespace Vorlix

/*
 * Grows a mesh in two phases: the constructor builds longer arrays beside the current ones, and
 * Install swaps them in. Each vertex stream is held with the address of the pointer it will
 * replace, so mesh and animation streams go through the same loops. Bone weights are worked out
 * separately, since they are lists naming vertices rather than arrays indexed by vertex. Until
 * Install runs the mesh is only read, and dropping the object frees whatever was built.
 */
#include "common/VertexCopies.h"

#include <algorithm>

namespace Vorlix {

// Copy k lands at index n + k: with 4 vertices and sources {2, 2}, slots 4 and 5 both take old[2].
// An absent stream queues nothing and so stays absent.
template <typename T>
void VertexCopies::Grow(T** slot, const std::vector<unsigned int>& sources, std::vector<Stream<T>>& out) {
    const T* old = *slot;
    if (!old) return;
    // Still the old count, as Install updates the mesh last.
    const unsigned int n = mMesh->mNumVertices;
    std::unique_ptr<T[]> grown(new T[mNumVertices]);
    std::copy(old, old + n, grown.get());
    for (size_t k = 0; k < sources.size(); ++k) grown[n + k] = old[sources[k]];
    out.push_back(Stream<T>{slot, std::move(grown)});
}

VertexCopies::VertexCopies(vxMesh* mesh, const std::vector<unsigned int>& sources)
    : mMesh(mesh), mNumVertices(mesh->mNumVertices + static_cast<unsigned int>(sources.size())) {
    const unsigned int n = mesh->mNumVertices;
    auto growAll = [&](vxVector3D** positions, vxVector3D** normals, vxVector3D** tangents, vxVector3D** bitangents,
                       vxVector3D** texcoords, vxColor4D** colors) {
        Grow(positions, sources, mVectors);
        Grow(normals, sources, mVectors);
        Grow(tangents, sources, mVectors);
        Grow(bitangents, sources, mVectors);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) Grow(&texcoords[s], sources, mVectors);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) Grow(&colors[s], sources, mColors);
    };
    growAll(&mesh->mVertices, &mesh->mNormals, &mesh->mTangents, &mesh->mBitangents, mesh->mTextureCoords,
            mesh->mColors);
    if (mesh->mAnimMeshes) {
        for (unsigned int a = 0; a < mesh->mNumAnimMeshes; ++a) {
            vxAnimMesh* anim = mesh->mAnimMeshes[a];
            // One of another size matches no vertex numbering of the mesh.
            if (!anim || anim->mNumVertices != n) continue;
            // Recorded even if it has no streams, so that its count still follows the mesh.
            mAnimMeshes.push_back(anim);
            growAll(&anim->mVertices, &anim->mNormals, &anim->mTangents, &anim->mBitangents, anim->mTextureCoords,
                    anim->mColors);
        }
    }

    if (!mesh->mBones || sources.empty()) return;
    // The copies of each source vertex, grouped by source.
    std::vector<unsigned int> first(static_cast<size_t>(n) + 1, 0);
    // Counting sort. For n = 3 and sources {2, 0, 2}, first becomes {0, 1, 1, 3} and copies {4, 3,
    // 5}: vertex 2 owns copies[1] and copies[2], which are vertices 3 and 5.
    for (const unsigned int s : sources) ++first[s + 1];
    for (unsigned int v = 0; v < n; ++v) first[v + 1] += first[v];
    std::vector<unsigned int> copies(sources.size());
    {
        // Write cursors are separate because first must keep the run bounds for the bone loops.
        std::vector<unsigned int> fill(first.begin(), first.end() - 1);
        for (size_t k = 0; k < sources.size(); ++k) copies[fill[sources[k]]++] = n + static_cast<unsigned int>(k);
    }
    // A bone gives each copy one weight: the sum of what it lists for the
    // source, which a bone may list more than once. summedBy[v] is the bone
    // (plus one) whose sum for v is in sum[v].
    std::vector<unsigned int> summedBy(n, 0);
    std::vector<float> sum(n, 0.f);
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        vxBone* bone = mesh->mBones[b];
        if (!bone || !bone->mWeights) continue;
        // Stamps differ per bone and are never 0, so summedBy needs no clearing between bones.
        const unsigned int stamp = b + 1;
        size_t extra = 0;
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const vxVertexWeight& weight = bone->mWeights[w];
            const unsigned int v = weight.mVertexId;
            if (v >= n || first[v + 1] == first[v]) continue;
            if (summedBy[v] == stamp) {
                sum[v] += weight.mWeight;
                continue;
            }
            summedBy[v] = stamp;
            sum[v] = weight.mWeight;
            // Reached once per source and bone, so repeated weights don't inflate the size.
            extra += first[v + 1] - first[v];
        }
        if (!extra) continue;
        const size_t count = bone->mNumWeights + extra;
        std::unique_ptr<vxVertexWeight[]> grown(new vxVertexWeight[count]);
        std::copy(bone->mWeights, bone->mWeights + bone->mNumWeights, grown.get());
        size_t out = bone->mNumWeights;
        // The copies of each source in the order of its first weight.
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const unsigned int v = bone->mWeights[w].mVertexId;
            if (v >= n || summedBy[v] != stamp) continue;
            // Clearing the stamp stops a repeated weight from emitting the copies again. Weights
            // 0.25 and 0.5 for vertex 2 give vertices 3 and 5 one weight of 0.75 each.
            summedBy[v] = 0;
            for (unsigned int c = first[v]; c < first[v + 1]; ++c) grown[out++] = vxVertexWeight(copies[c], sum[v]);
        }
        mWeights.push_back(Weights{bone, std::move(grown), static_cast<unsigned int>(count)});
    }
}

VertexCopies::~VertexCopies() = default;

// Nothing here allocates; it only frees old arrays and moves pointers.
void VertexCopies::Install() noexcept {
    for (Stream<vxVector3D>& s : mVectors) {
        delete[] *s.slot;
        *s.slot = s.data.release();
    }
    for (Stream<vxColor4D>& s : mColors) {
        delete[] *s.slot;
        *s.slot = s.data.release();
    }
    for (vxAnimMesh* anim : mAnimMeshes) anim->mNumVertices = mNumVertices;
    for (Weights& w : mWeights) {
        delete[] w.bone->mWeights;
        w.bone->mWeights = w.data.release();
        w.bone->mNumWeights = w.count;
    }
    mMesh->mNumVertices = mNumVertices;
    // The entries are now null; left in place, a second call would delete the installed arrays.
    mVectors.clear();
    mColors.clear();
    mAnimMeshes.clear();
    mWeights.clear();
}

} // namespace Vorlix

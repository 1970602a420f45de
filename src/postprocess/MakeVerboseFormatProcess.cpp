/*
 * Gives every face corner a vertex of its own, so that no two corners share one, and rewrites face
 * indices, vertex streams and bone weights to match. Execute runs MakeVerboseFormat on the scene's
 * meshes; that method sizes the new arrays by corner count, has the bone weights grouped by old
 * vertex, then fills everything in a single walk over the faces. The old indices drive both the
 * grouping and the copying, so the grouping has to come before the walk that overwrites them. Old
 * streams are released only after the walk.
 */
#include "postprocess/MakeVerboseFormatProcess.h"

#include "postprocess/StepHelpers.h"

#include <vorlix/DefaultLogger.h>

#include "common/StringFormatter.h"

#include <cstddef>
#include <vector>

namespace Vorlix {

namespace {

/** A copy of old stream `from` in face order, or null when there is none. */
template <typename T>
T* NewStream(const T* from, unsigned int numCorners) {
    // The trailing parentheses value-initialize the array, which is what corners without a valid
    // old vertex keep.
    return from ? new T[numCorners]() : nullptr;
}

template <typename T>
void ReplaceStream(T*& slot, T* with) {
    // Null means no replacement was built, so the slot keeps its old array; MakeVerboseFormat
    // relies on this for normals, tangents and bitangents when there are no corners.
    if (!with) return;
    delete[] slot;
    slot = with;
}

struct BoneWeightRef {
    unsigned int bone;
    float weight;
};

// Bone weights grouped by old vertex, in bone order and then weight order,
// so each corner finds its weights without scanning all bones: the weights
// of vertex v are refs[firstRef[v]] .. refs[firstRef[v + 1]]. newWeightCount
// is the weight count of each bone once every corner has its own vertex.
struct WeightsByVertex {
    std::vector<unsigned int> firstRef;
    std::vector<BoneWeightRef> refs;
    std::vector<unsigned int> newWeightCount;
};

// A counting sort in two passes over the bones, then a pass over the faces that sizes the new
// weight lists. It must see the face indices before they are renumbered.
WeightsByVertex GroupWeightsByVertex(const vxMesh* mesh, unsigned int numBones, unsigned int oldCount,
                                     unsigned int numFaces) {
    WeightsByVertex out;
    out.newWeightCount.assign(numBones, 0);
    // newWeightCount already has its full size here, while firstRef stays empty; the caller tests
    // for that before looking up weights.
    if (!numBones || !oldCount) return out;
    std::vector<unsigned int>& firstRef = out.firstRef;
    firstRef.assign(size_t(oldCount) + 1, 0);
    size_t numRefs = 0;
    for (unsigned int b = 0; b < numBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        if (!bone || !bone->mWeights) continue;
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const unsigned int id = bone->mWeights[w].mVertexId;
            if (id < oldCount) {
                // Counts go one slot up so that the running sum below turns them into start
                // offsets. With 2, 0 and 1 weights on three vertices, firstRef goes from {0, 2, 0,
                // 1} to {0, 2, 2, 3}; vertex 1 gets the empty range 2 to 2.
                ++firstRef[id + 1];
                ++numRefs;
            }
        }
    }
    for (unsigned int v = 0; v < oldCount; ++v) firstRef[v + 1] += firstRef[v];
    out.refs.resize(numRefs);
    // Write positions are a separate copy, because firstRef must still hold the range starts
    // afterwards.
    std::vector<unsigned int> cursor(firstRef.begin(), firstRef.end() - 1);
    for (unsigned int b = 0; b < numBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        if (!bone || !bone->mWeights) continue;
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const vxVertexWeight& vw = bone->mWeights[w];
            if (vw.mVertexId < oldCount) out.refs[cursor[vw.mVertexId]++] = BoneWeightRef{b, vw.mWeight};
        }
    }
    for (unsigned int f = 0; f < numFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (!face.mIndices) continue;
        for (unsigned int j = 0; j < face.mNumIndices; ++j) {
            const unsigned int c = face.mIndices[j];
            if (c >= oldCount) continue;
            // A weight is counted once per corner using its vertex: a vertex shared by three
            // corners adds 3 to a bone that holds one weight on it. Weights on vertices that no
            // face uses are not counted and so disappear.
            for (unsigned int k = firstRef[c]; k < firstRef[c + 1]; ++k) ++out.newWeightCount[out.refs[k].bone];
        }
    }
    return out;
}

// Hands each bone its new weights; the weights of a missing bone are freed.
void InstallWeights(vxMesh* mesh, const std::vector<vxVertexWeight*>& newWeights,
                    const std::vector<unsigned int>& newWeightCount) {
    for (unsigned int b = 0; b < newWeights.size(); ++b) {
        vxBone* bone = mesh->mBones[b];
        if (!bone) {
            delete[] newWeights[b];
            continue;
        }
        // A bone whose weights all disappeared ends up with a null array and a count of 0, but
        // stays in the mesh.
        delete[] bone->mWeights;
        bone->mWeights = newWeights[b];
        bone->mNumWeights = newWeightCount[b];
    }
}

} // namespace

// Answers no whatever the flags are, so a pipeline that asks this first passes the step over; it
// takes a direct call to Execute or MakeVerboseFormat.
bool MakeVerboseFormatProcess::IsActive(unsigned int /*flags*/) const {
    return false;
}

void MakeVerboseFormatProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("MakeVerboseFormatProcess begin");
    if (!scene) return;
    const bool any = ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int) { return MakeVerboseFormat(mesh); });
    LogStepResult(any, "MakeVerboseFormatProcess finished. There was much work to do ...",
                  "MakeVerboseFormatProcess. There was nothing to do.");
    scene->mFlags &= ~VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
}

// Rebuilds one mesh, which must not be null. Two triangles 0 1 2 and 0 2 3 over 4 vertices give 6
// vertices and the indices 0 to 5; old vertex 0 is copied to 0 and 3, old vertex 2 to 2 and 4.
// Vertices that no face uses are dropped.
bool MakeVerboseFormatProcess::MakeVerboseFormat(vxMesh* mesh) {
    const unsigned int oldCount = mesh->mNumVertices;
    const unsigned int numFaces = mesh->mFaces ? mesh->mNumFaces : 0;

    size_t total = 0;
    for (unsigned int f = 0; f < numFaces; ++f) {
        if (mesh->mFaces[f].mIndices) total += mesh->mFaces[f].mNumIndices;
    }
    // Checked before anything is allocated or changed, so a refused mesh keeps its old data
    // intact.
    if (total > VX_MAX_VERTICES) {
        DefaultLogger::get()->error("MakeVerboseFormatProcess: too many face corners, mesh left unchanged");
        return false;
    }
    const unsigned int numCorners = static_cast<unsigned int>(total);

    // Every stream present is rebuilt at the new size, so none is left
    // shorter than the vertex count. Normals, tangents and bitangents stay
    // as they are when no corner remains.
    const bool hasVertexStreams = numCorners > 0;
    vxVector3D* positions = new vxVector3D[numCorners]();
    vxVector3D* normals = hasVertexStreams ? NewStream(mesh->mNormals, numCorners) : nullptr;
    vxVector3D* tangents = hasVertexStreams ? NewStream(mesh->mTangents, numCorners) : nullptr;
    vxVector3D* bitangents = hasVertexStreams ? NewStream(mesh->mBitangents, numCorners) : nullptr;
    vxVector3D* uvs[VX_MAX_NUMBER_OF_TEXTURECOORDS];
    vxColor4D* colors[VX_MAX_NUMBER_OF_COLOR_SETS];
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) uvs[s] = NewStream(mesh->mTextureCoords[s], numCorners);
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) colors[s] = NewStream(mesh->mColors[s], numCorners);

    const unsigned int numBones = mesh->mBones ? mesh->mNumBones : 0;
    const WeightsByVertex grouped = GroupWeightsByVertex(mesh, numBones, oldCount, numFaces);
    const std::vector<unsigned int>& firstRef = grouped.firstRef;
    const std::vector<BoneWeightRef>& refs = grouped.refs;
    const std::vector<unsigned int>& newWeightCount = grouped.newWeightCount;
    std::vector<vxVertexWeight*> newWeights(numBones, nullptr);
    for (unsigned int b = 0; b < numBones; ++b) {
        if (newWeightCount[b]) newWeights[b] = new vxVertexWeight[newWeightCount[b]];
    }
    std::vector<unsigned int> weightFill(numBones, 0);

    unsigned int next = 0, unaddressed = 0;
    for (unsigned int f = 0; f < numFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        if (!face.mIndices) continue;
        for (unsigned int j = 0; j < face.mNumIndices; ++j, ++next) {
            const unsigned int c = face.mIndices[j];
            // The old index is already saved in c. The new one is written even for an out-of-range
            // corner, so every index ends up below the new vertex count.
            face.mIndices[j] = next;
            if (c >= oldCount) {
                ++unaddressed;
                continue;
            }
            if (!firstRef.empty()) {
                for (unsigned int k = firstRef[c]; k < firstRef[c + 1]; ++k) {
                    const unsigned int b = refs[k].bone;
                    // weightFill cannot pass newWeightCount, because the counting pass visited the
                    // same corners with the same skip conditions; change both together. Since next
                    // only grows, each bone's weights come out in ascending vertex order.
                    newWeights[b][weightFill[b]++] = vxVertexWeight(next, refs[k].weight);
                }
            }
            if (mesh->mVertices) positions[next] = mesh->mVertices[c];
            if (normals) normals[next] = mesh->mNormals[c];
            if (tangents) tangents[next] = mesh->mTangents[c];
            if (bitangents) bitangents[next] = mesh->mBitangents[c];
            for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) {
                if (uvs[s]) uvs[s][next] = mesh->mTextureCoords[s][c];
            }
            for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) {
                if (colors[s]) colors[s][next] = mesh->mColors[s][c];
            }
        }
    }

    InstallWeights(mesh, newWeights, newWeightCount);

    // Several corners may read the same old vertex, so the old arrays had to last until the walk
    // was over.
    delete[] mesh->mVertices;
    mesh->mVertices = positions;
    ReplaceStream(mesh->mNormals, normals);
    ReplaceStream(mesh->mTangents, tangents);
    ReplaceStream(mesh->mBitangents, bitangents);
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++s) ReplaceStream(mesh->mTextureCoords[s], uvs[s]);
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS; ++s) ReplaceStream(mesh->mColors[s], colors[s]);
    mesh->mNumVertices = numCorners;

    if (unaddressed && !DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->warn((Formatter::format("MakeVerboseFormatProcess: ")
                                    << unaddressed << " face corners address no vertex; they got zeroed vertices")
                                       .str());
    }
    // Compares counts only: a mesh with as many corners as vertices is rebuilt too, yet yields
    // false.
    return numCorners != oldCount;
}

} // namespace Vorlix

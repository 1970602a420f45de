/*
 * Splits meshes that mix points, lines, triangles and polygons into meshes of one primitive type
 * each, and drops the types named in a remove mask. Execute takes the meshes out of the scene one
 * by one: a mesh of a single type passes through whole or is dropped, and the others go to
 * SplitMesh, which copies the vertex data for each face corner. Both paths record the new mesh
 * indices in a table with four slots per old mesh. UpdateNodes uses that table to rewrite the node
 * references, and the collected meshes are then handed back to the scene. SetupProperties supplies
 * the mask and has to run before Execute for it to take effect.
 */
#include "postprocess/SortByPTypeProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/NoIndex.h"
#include "common/ProcessHelper.h"
#include "common/StringFormatter.h"
#include "postprocess/StepHelpers.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vorlix {

namespace {

// Lies outside the type numbers 0 to 3, so a face marked with it matches no pass of the type loop
// in SplitMesh.
constexpr unsigned char kSkippedFace = 0xFF;
constexpr unsigned int kAllTypes =
    vxPrimitiveType_POINT | vxPrimitiveType_LINE | vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON;

typedef std::vector<std::unique_ptr<vxMesh>> MeshList;

// Gives the bit position of the primitive type: 1, 2 and 3 indices yield 0, 1 and 2, and 4 or more
// yield 3. The count must not be 0, since the subtraction would wrap around; SplitMesh filters out
// empty faces first.
inline unsigned int TypeOfFace(unsigned int numIndices) {
    return numIndices > 3 ? 3u : numIndices - 1;
}

inline unsigned int CountBits(unsigned int types) {
    unsigned int n = 0;
    for (unsigned int t = 0; t < 4; ++t) n += (types >> t) & 1u;
    return n;
}

/** Whether every bone can be read: no null bone, no weight count without weights. */
bool BonesReadable(const vxMesh* mesh) {
    // A mesh without bones also yields false; SplitMesh tells the two cases apart by mNumBones and
    // warns only when bones exist.
    if (!mesh->HasBones()) return false;
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        const vxBone* bone = mesh->mBones[b];
        if (!bone || (bone->mNumWeights && !bone->mWeights)) return false;
    }
    return true;
}

/** Scratch buffers kept over all meshes of one run. */
struct SplitScratch {
    // The type of each face of the current mesh, found once and then read in each of the type
    // passes.
    std::vector<unsigned char> faceType;
    // One list per bone of the current mesh, emptied for each sub-mesh. The outer vector grows but
    // does not shrink, so its size may exceed the bone count.
    std::vector<std::vector<vxVertexWeight>> weights;
};

/** Appends one sub-mesh per primitive type found among the faces of mesh
 *  (unless removed by removeMask), writing their output indices into
 *  slots[0..3]. The faces' index arrays move to the sub-meshes; faces whose
 *  indices address no vertex are dropped. */
void SplitMesh(vxMesh* mesh, unsigned int removeMask, MeshList& out, unsigned int* slots, SplitScratch& scratch) {
    const unsigned int numFaces = mesh->mFaces ? mesh->mNumFaces : 0;
    const unsigned int numVertices = mesh->mNumVertices;

    // The counts are 64 bits wide so that the multiplication by the corners per face cannot
    // overflow before the limit is checked.
    std::uint64_t faceCount[4] = {0, 0, 0, 0};
    std::uint64_t polygonIndices = 0;
    unsigned int skipped = 0;
    scratch.faceType.resize(numFaces);
    for (unsigned int f = 0; f < numFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        // Checking the indices here lets the copy loop below index the vertex streams and the
        // weight table without further tests.
        if (!face.mNumIndices || !FaceIndicesInRange(face, numVertices)) {
            scratch.faceType[f] = kSkippedFace;
            ++skipped;
            continue;
        }
        const unsigned int t = TypeOfFace(face.mNumIndices);
        scratch.faceType[f] = static_cast<unsigned char>(t);
        ++faceCount[t];
        if (t == 3) polygonIndices += face.mNumIndices;
    }
    if (skipped) WarnSkippedFaces("SortByPTypeProcess", skipped);

    std::unique_ptr<VertexWeightTable[]> weightTable;
    if (BonesReadable(mesh)) {
        // The table turns the weights around, from a list per bone to a list per vertex, so that
        // the copy loop can find the bones of a corner directly.
        weightTable.reset(ComputeVertexBoneWeightTable(mesh));
    } else if (mesh->mNumBones) {
        DefaultLogger::get()->warn("SortByPTypeProcess: unreadable bones are not carried over");
    }
    const unsigned int numBones = weightTable ? mesh->mNumBones : 0;
    if (scratch.weights.size() < numBones) scratch.weights.resize(numBones);
    // The share of a bone's weights one sub-mesh is expected to take.
    const unsigned int bits = CountBits(mesh->mPrimitiveTypes);
    // This only sizes a reservation, so a wrong guess costs memory or a reallocation, not
    // correctness. With three types the divisor is 2, and a bone with 90 weights reserves room for
    // 45. The lower bound of 1 avoids a division by zero.
    const unsigned int divisor = bits > 1 ? bits - 1 : 1;

    for (unsigned int t = 0; t < 4; ++t) {
        if (!faceCount[t] || (removeMask & (1u << t))) continue;

        // Each face corner gets a vertex of its own: 10 triangles need 30 vertices, and a quad
        // plus a pentagon need 9. Polygons vary in size, so their corners were summed in the first
        // pass.
        const std::uint64_t vertexCount = t < 3 ? faceCount[t] * (t + 1) : polygonIndices;
        if (vertexCount > VX_MAX_VERTICES) {
            throw DeadlyImportError("SortByPTypeProcess: too many vertices for one mesh");
        }
        const unsigned int nv = static_cast<unsigned int>(vertexCount);

        std::unique_ptr<vxMesh> sub(new vxMesh());
        sub->mName = mesh->mName;
        sub->mPrimitiveTypes = 1u << t;
        sub->mMaterialIndex = mesh->mMaterialIndex;
        sub->mNumFaces = static_cast<unsigned int>(faceCount[t]);
        sub->mFaces = new vxFace[sub->mNumFaces];
        sub->mNumVertices = nv;
        // Only streams the source mesh has are allocated; the copy loop tests the new pointers to
        // know which ones to fill.
        if (mesh->mVertices) sub->mVertices = new vxVector3D[nv];
        if (mesh->mNormals) sub->mNormals = new vxVector3D[nv];
        if (mesh->mTangents) sub->mTangents = new vxVector3D[nv];
        if (mesh->mBitangents) sub->mBitangents = new vxVector3D[nv];
        for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
            if (mesh->mTextureCoords[k]) sub->mTextureCoords[k] = new vxVector3D[nv];
            sub->mNumUVComponents[k] = mesh->mNumUVComponents[k];
        }
        for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) {
            if (mesh->mColors[k]) sub->mColors[k] = new vxColor4D[nv];
        }
        for (unsigned int b = 0; b < numBones; ++b) {
            scratch.weights[b].clear();
            scratch.weights[b].reserve(std::min(mesh->mBones[b]->mNumWeights / divisor, nv));
        }

        // n numbers the output vertices across all faces of this sub-mesh and ends at nv.
        unsigned int n = 0, outFace = 0;
        for (unsigned int f = 0; f < numFaces; ++f) {
            if (scratch.faceType[f] != t) continue;
            vxFace& src = mesh->mFaces[f];
            vxFace& dst = sub->mFaces[outFace++];
            dst.mNumIndices = src.mNumIndices;
            dst.mIndices = src.mIndices;
            // The source face must give up its array, because both meshes would otherwise free it.
            // The source mesh is therefore no longer usable for faces already taken.
            src.mIndices = nullptr;
            src.mNumIndices = 0;
            for (unsigned int c = 0; c < dst.mNumIndices; ++c, ++n) {
                // The old index is read before the same entry is overwritten with n at the end of
                // the loop body. A triangle with indices 7, 2, 7 that comes first ends up as 0, 1,
                // 2, with vertex 7 copied twice.
                const unsigned int idx = dst.mIndices[c];
                if (weightTable) {
                    // A vertex used by several corners passes its weights on to each of its
                    // copies, so a bone may have more weights here than in the source.
                    for (const PerVertexWeight& w : weightTable[idx]) scratch.weights[w.first].emplace_back(n, w.second);
                }
                if (sub->mVertices) sub->mVertices[n] = mesh->mVertices[idx];
                if (sub->mNormals) sub->mNormals[n] = mesh->mNormals[idx];
                if (sub->mTangents) sub->mTangents[n] = mesh->mTangents[idx];
                if (sub->mBitangents) sub->mBitangents[n] = mesh->mBitangents[idx];
                for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++k) {
                    if (sub->mTextureCoords[k]) sub->mTextureCoords[k][n] = mesh->mTextureCoords[k][idx];
                }
                for (unsigned int k = 0; k < VX_MAX_NUMBER_OF_COLOR_SETS; ++k) {
                    if (sub->mColors[k]) sub->mColors[k][n] = mesh->mColors[k][idx];
                }
                dst.mIndices[c] = n;
            }
        }

        unsigned int usedBones = 0;
        // Bones that influence no vertex of this sub-mesh are left out, so bone indices may differ
        // between the sub-meshes of one source.
        for (unsigned int b = 0; b < numBones; ++b) usedBones += scratch.weights[b].empty() ? 0 : 1;
        if (usedBones) {
            // The array starts out filled with null pointers, so it can be destroyed with the
            // sub-mesh if creating a bone throws.
            sub->mBones = new vxBone*[usedBones]();
            sub->mNumBones = usedBones;
            unsigned int ob = 0;
            for (unsigned int b = 0; b < numBones; ++b) {
                const std::vector<vxVertexWeight>& list = scratch.weights[b];
                if (list.empty()) continue;
                vxBone* bone = new vxBone();
                sub->mBones[ob++] = bone;
                bone->mName = mesh->mBones[b]->mName;
                bone->mOffsetMatrix = mesh->mBones[b]->mOffsetMatrix;
                bone->mWeights = new vxVertexWeight[list.size()];
                bone->mNumWeights = static_cast<unsigned int>(list.size());
                std::copy(list.begin(), list.end(), bone->mWeights);
            }
        }

        // The current size is the index the sub-mesh is about to get, so it must be read before
        // the push. Types without faces or removed by the mask keep kNoIndex.
        slots[t] = static_cast<unsigned int>(out.size());
        out.push_back(std::move(sub));
    }
}

/** Replaces each node's mesh indices, in order, by the replacements of each
 *  old index (slots 0 to 3); a node left with none holds no meshes. */
void UpdateNodes(const std::vector<unsigned int>& table, vxNode* root) {
    const size_t numOld = table.size() / 4;
    RewriteNodeMeshes(root, [&](unsigned int old, std::vector<unsigned int>& out) {
        // A reference beyond the old mesh array adds nothing and so disappears from the node.
        if (old >= numOld) return;
        for (unsigned int t = 0; t < 4; ++t) {
            // If old mesh 1 was split into new meshes 3 and 4, for slots 1 and 2, table entries 5
            // and 6 hold those numbers, and a node naming mesh 1 now names 3 and 4.
            if (table[4 * size_t(old) + t] != kNoIndex) out.push_back(table[4 * size_t(old) + t]);
        }
    });
}

} // namespace

SortByPTypeProcess::SortByPTypeProcess() : mRemoveMask(0) {}

SortByPTypeProcess::~SortByPTypeProcess() = default;

bool SortByPTypeProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_SortByPType) != 0;
}

void SortByPTypeProcess::SetupProperties(const Importer* importer) {
    mRemoveMask = static_cast<unsigned int>(importer->GetPropertyInteger(VX_CONFIG_PP_SBP_REMOVE, 0));
}

void SortByPTypeProcess::Execute(vxScene* scene) {
    if (!scene || !scene->mNumMeshes || !scene->mMeshes) {
        DefaultLogger::get()->debug("SortByPTypeProcess skipped, there are no meshes");
        return;
    }
    DefaultLogger::get()->debug("SortByPTypeProcess begin");

    const unsigned int numMeshes = scene->mNumMeshes;
    // Meshes leave the scene's array as they move here, so that each one has
    // exactly one owner even when an exception ends the run.
    MeshList out;
    out.reserve(2 * size_t(numMeshes));
    std::vector<unsigned int> table(4 * size_t(numMeshes), kNoIndex);
    unsigned int typeCount[4] = {0, 0, 0, 0};
    bool changed = false;
    SplitScratch scratch;

    for (unsigned int i = 0; i < numMeshes; ++i) {
        std::unique_ptr<vxMesh> mesh(scene->mMeshes[i]);
        scene->mMeshes[i] = nullptr;
        // A null entry is not carried over, which shifts the indices of the meshes behind it, so
        // the nodes need an update.
        if (!mesh) {
            changed = true;
            continue;
        }
        const unsigned int types = mesh->mPrimitiveTypes & kAllTypes;
        for (unsigned int t = 0; t < 4; ++t) typeCount[t] += (types >> t) & 1u;

        // A mesh that declares one type keeps its shared vertices, as nothing is copied. One that
        // declares no known type goes to SplitMesh, where the faces themselves decide.
        if (CountBits(types) == 1) {
            if (types & mRemoveMask) {
                changed = true;
            } else {
                // Slot 0 is used whatever the type is; UpdateNodes merely collects the filled
                // slots of a mesh.
                table[4 * size_t(i)] = static_cast<unsigned int>(out.size());
                out.push_back(std::move(mesh));
            }
            continue;
        }
        // The source mesh is destroyed at the end of this round; what survives are the copies and
        // the index arrays that were moved out of it.
        SplitMesh(mesh.get(), mRemoveMask, out, &table[4 * size_t(i)], scratch);
        changed = true;
    }

    // Without a change each mesh kept its old index, so the node references are still right.
    if (changed) UpdateNodes(table, scene->mRootNode);

    if (out.empty()) {
        KeepSceneWithoutMeshes(scene, "SortByPTypeProcess", "No meshes remaining");
    } else if (out.size() != scene->mNumMeshes) {
        // The new array is allocated before the old one is freed, so the scene still has a valid
        // array if the allocation throws. With an equal count the old array is refilled.
        vxMesh** meshes = new vxMesh*[out.size()];
        delete[] scene->mMeshes;
        scene->mMeshes = meshes;
        scene->mNumMeshes = static_cast<unsigned int>(out.size());
    }
    // Hands ownership back to the scene; until here the list would have freed the meshes on an
    // exception.
    for (size_t k = 0; k < out.size(); ++k) scene->mMeshes[k] = out[k].release();

    if (!DefaultLogger::isNullLogger()) {
        const char* mark[4];
        // The counts come from the declared types of the input meshes, so a mesh of lines and
        // triangles adds 1 to both. The X marks the types in the mask, even those with a count of
        // 0.
        for (unsigned int t = 0; t < 4; ++t) mark[t] = (mRemoveMask & (1u << t)) ? "X" : "";
        DefaultLogger::get()->info((Formatter::format("Points: ") << typeCount[0] << mark[0] << ", Lines: "
                                    << typeCount[1] << mark[1] << ", Triangles: " << typeCount[2] << mark[2]
                                    << ", Polygons: " << typeCount[3] << mark[3] << " (Meshes, X = removed)")
                                       .str());
        DefaultLogger::get()->debug("SortByPTypeProcess finished");
    }
}

} // namespace Vorlix

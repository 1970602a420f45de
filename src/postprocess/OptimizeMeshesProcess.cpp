/*
 * Joins compatible meshes listed by the same node, which reduces the scene's mesh count. IsActive,
 * SetupProperties and Execute are meant to run in that order, as the first marks whether the
 * second reads the size limits. Execute counts references, puts instanced meshes at the head of
 * the output, and then lets ProcessNodeMeshes rewrite each node's list to output indices. There,
 * candidates are grouped by what must match, and a tree of minimum sizes per group finds the next
 * mesh that fits. mKept records which slots of the old array went to the output, so Execute can
 * delete the others before it installs the new array.
 */
#include "postprocess/OptimizeMeshesProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/NoIndex.h"
#include "common/ProcessHelper.h"
#include "common/SceneCombiner.h"
#include "common/StringFormatter.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <tuple>

namespace Vorlix {

namespace {

const unsigned int kDefaultLimit = 1000000;
// Larger than any room passed to the search, which is at most UINT_MAX, so removed and padding
// leaves never fit.
const uint64_t kEmpty = UINT64_MAX;

// Bones and morph targets belong to their mesh's vertices alone: such a mesh
// neither joins another nor takes one in.
inline bool KeepsItsOwnVertices(const vxMesh* mesh) {
    return mesh->HasBones() || (mesh->mAnimMeshes && mesh->mNumAnimMeshes > 0);
}

// Finds the first leaf after `after` whose counts fit; node covers leaves
// [lo, hi). The depth is the tree's height, at most 32.
unsigned int FindInTree(const uint64_t* tree, unsigned int node, unsigned int lo, unsigned int hi,
                        unsigned int after, uint64_t roomVerts, uint64_t roomFaces) {
    // Skips ranges that lie wholly at or before after.
    if (hi <= after + 1) return kNoIndex;
    // An inner node holds the smallest vertex count and the smallest face count below it, possibly
    // from different leaves. Leaves of 10 vertices and 1 face, and 1 vertex and 10 faces, give
    // minima 1 and 1: room for 5 and 5 passes here, yet neither leaf fits. That is why the right
    // half is still tried after the left one fails.
    if (tree[2 * node] > roomVerts || tree[2 * node + 1] > roomFaces) return kNoIndex;
    if (hi - lo == 1) return lo;
    const unsigned int mid = lo + (hi - lo) / 2;
    const unsigned int left = FindInTree(tree, 2 * node, lo, mid, after, roomVerts, roomFaces);
    if (left != kNoIndex) return left;
    return FindInTree(tree, 2 * node + 1, mid, hi, after, roomVerts, roomFaces);
}

} // namespace

OptimizeMeshesProcess::OptimizeMeshesProcess()
    : mSortByPTypeActive(false), mReadLimits(false), mMaxVertices(kNoLimit), mMaxFaces(kNoLimit), mScene(nullptr) {}

OptimizeMeshesProcess::~OptimizeMeshesProcess() = default;

// Besides answering, this stores state for the later calls: whether primitive types must match,
// and whether SetupProperties should read the limits.
bool OptimizeMeshesProcess::IsActive(unsigned int flags) const {
    if (!(flags & vxProcess_OptimizeMeshes)) return false;
    mSortByPTypeActive = (flags & vxProcess_SortByPType) != 0;
    if (flags & vxProcess_SplitLargeMeshes) mReadLimits = true;
    return true;
}

void OptimizeMeshesProcess::SetupProperties(const Importer* importer) {
    // Without the mark from IsActive the limits stay as they are. The mark is used up once the
    // limits have been read.
    if (!mReadLimits || !importer) return;
    mMaxFaces = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_SLM_TRIANGLE_LIMIT, static_cast<int>(kDefaultLimit)));
    mMaxVertices = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, static_cast<int>(kDefaultLimit)));
    mReadLimits = false;
}

void OptimizeMeshesProcess::Execute(vxScene* scene) {
    if (!scene || !scene->mMeshes || scene->mNumMeshes < 2) {
        DefaultLogger::get()->debug("Skipping OptimizeMeshesProcess");
        return;
    }
    DefaultLogger::get()->debug("OptimizeMeshesProcess begin");
    mScene = scene;
    const unsigned int numInput = scene->mNumMeshes;

    mOutput.clear();
    mOutput.reserve(numInput);
    mMergeList.clear();
    mMergeList.reserve(numInput);
    mJoined.clear();
    mJoined.reserve(numInput);
    mMeshes.assign(numInput, MeshInfo());
    // True for a slot whose mesh, or the merged mesh stored in it, is in mOutput.
    mKept.assign(numInput, false);

    FindInstancedMeshes(scene->mRootNode);

    // Limits marked but never read (the step runs outside the pipeline).
    if (mReadLimits) {
        mMaxVertices = kNoLimit;
        mReadLimits = false;
    }

    // Instanced meshes head the output, unchanged and in mesh order.
    for (unsigned int i = 0; i < numInput; ++i) {
        MeshInfo& info = mMeshes[i];
        info.mVertexFormat = GetMeshVFormatUnique(scene->mMeshes[i]);
        if (info.mInstanceCount > 1 && info.mOutputIndex == kNoIndex) {
            // Fixed before the node walk, because every node that lists the mesh writes this same
            // index.
            info.mOutputIndex = static_cast<unsigned int>(mOutput.size());
            mOutput.push_back(scene->mMeshes[i]);
            mKept[i] = true;
        }
    }

    ProcessNode(scene->mRootNode);

    // Happens when no node lists an existing mesh. The scene's mesh array has not been changed at
    // this point.
    if (mOutput.empty()) {
        mMeshes.clear();
        throw DeadlyImportError("OptimizeMeshes: No meshes remaining; there's definitely something wrong");
    }

    // Every slot not kept holds a mesh no node lists (or nothing): drop it.
    for (unsigned int i = 0; i < numInput; ++i) {
        // Slots of joined meshes were set to null by EmitMesh, so the delete does nothing for
        // them.
        if (!mKept[i]) delete scene->mMeshes[i];
        scene->mMeshes[i] = nullptr;
    }
    const unsigned int numOutput = static_cast<unsigned int>(mOutput.size());
    // Fits the old array, as each slot gives at most one output mesh. Entries past the new count
    // stay null.
    std::copy(mOutput.begin(), mOutput.end(), scene->mMeshes);
    scene->mNumMeshes = numOutput;

    mMeshes.clear();
    mKept.clear();
    mOutput.clear();
    mMergeList.clear();
    mScene = nullptr;

    if (numOutput == numInput) {
        DefaultLogger::get()->debug("OptimizeMeshesProcess finished");
    } else if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->info(Formatter::format("OptimizeMeshesProcess finished. Input meshes: ")
                                   << numInput << ", Output meshes: " << numOutput);
    }
}

void OptimizeMeshesProcess::FindInstancedMeshes(vxNode* root) {
    if (!root || !mScene) return;
    const size_t numMeshes = mMeshes.size();
    ForEachNode(root, [&](const vxNode* node) {
        if (!node->mMeshes) return;
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            const unsigned int m = node->mMeshes[i];
            // Indices out of range and empty slots are not references.
            if (m >= numMeshes || !mScene->mMeshes[m]) continue;
            // Stops at the maximum: wrapping to 0 would make the mesh look unlisted, and it would
            // be dropped.
            if (mMeshes[m].mInstanceCount != UINT_MAX) ++mMeshes[m].mInstanceCount;
        }
    });
}

// verts and faces are the totals of the meshes already taken for a, without a itself.
// ProcessNodeMeshes checks its picks against this in an assert, while its search applies the same
// rules through the groups and the room left. A condition added here must be added there too.
bool OptimizeMeshesProcess::CanJoin(unsigned int a, unsigned int b, unsigned int verts, unsigned int faces) const {
    if (!mScene || a >= mMeshes.size() || b >= mMeshes.size()) return false;
    const vxMesh* ma = mScene->mMeshes[a];
    const vxMesh* mb = mScene->mMeshes[b];
    if (!ma || !mb) return false;
    if (mMeshes[a].mVertexFormat != mMeshes[b].mVertexFormat) return false;

    // Sums are taken in 64 bits; the joined mesh must stay countable in 32.
    const uint64_t v = static_cast<uint64_t>(verts) + mb->mNumVertices;
    const uint64_t f = static_cast<uint64_t>(faces) + FaceCount(mb);
    if (mMaxVertices != kNoLimit && v > mMaxVertices) return false;
    if (mMaxFaces != kNoLimit && f > mMaxFaces) return false;
    if (v + ma->mNumVertices > UINT_MAX || f + FaceCount(ma) > UINT_MAX) return false;

    if (ma->mMaterialIndex != mb->mMaterialIndex) return false;
    if (KeepsItsOwnVertices(ma) || KeepsItsOwnVertices(mb)) return false;
    if (mSortByPTypeActive && ma->mPrimitiveTypes != mb->mPrimitiveTypes) return false;
    return true;
}

void OptimizeMeshesProcess::ProcessNode(vxNode* root) {
    if (!root || !mScene) return;
    ForEachNode(root, [this](vxNode* node) { ProcessNodeMeshes(node); });
}

unsigned int OptimizeMeshesProcess::FindJoinable(const Bucket& b, unsigned int after, uint64_t roomVerts,
                                                 uint64_t roomFaces) const {
    // The tree's root is node 1 and covers all leaves of the group.
    return FindInTree(mTree.data() + b.tree, 1, 0, b.leaves, after, roomVerts, roomFaces);
}

void OptimizeMeshesProcess::RemoveJoinable(const Bucket& b, unsigned int rank) {
    uint64_t* tree = mTree.data() + b.tree;
    // The leaf of a rank sits at node leaves + rank. Its ancestors are then recomputed up to the
    // root; with a single leaf, that leaf is the root and the loop does not run.
    unsigned int node = b.leaves + rank;
    tree[2 * node] = tree[2 * node + 1] = kEmpty;
    for (node /= 2; node >= 1; node /= 2) {
        tree[2 * node] = std::min(tree[4 * node], tree[4 * node + 2]);
        tree[2 * node + 1] = std::min(tree[4 * node + 1], tree[4 * node + 3]);
    }
}

void OptimizeMeshesProcess::ProcessNodeMeshes(vxNode* node) {
    if (!node->mMeshes || node->mNumMeshes == 0) return;
    const size_t numMeshes = mMeshes.size();

    // The node's references, without those to no mesh.
    mEntries.clear();
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        const unsigned int m = node->mMeshes[i];
        // A count of 0 marks an index to an empty slot. A mesh counted once is listed by this node
        // alone, so no earlier node can have joined it away and the pointer below is valid.
        if (m >= numMeshes || mMeshes[m].mInstanceCount == 0) continue;
        const vxMesh* mesh = mScene->mMeshes[m];
        mEntries.push_back(Entry{m, mesh->mNumVertices, FaceCount(mesh), kNoIndex, 0, false});
    }

    // Meshes that may join others, grouped and in list order within a group.
    mOrder.clear();
    for (unsigned int p = 0; p < mEntries.size(); ++p) {
        const unsigned int m = mEntries[p].mesh;
        // Instanced meshes stay out because other entries still refer to them. Meshes left out
        // here keep bucket kNoIndex.
        if (mMeshes[m].mInstanceCount == 1 && !KeepsItsOwnVertices(mScene->mMeshes[m])) mOrder.push_back(p);
    }
    // What CanJoin compares: vertex format, material, primitive types.
    auto group = [this](unsigned int p) {
        const unsigned int m = mEntries[p].mesh;
        const vxMesh* mesh = mScene->mMeshes[m];
        return std::make_tuple(mMeshes[m].mVertexFormat, mesh->mMaterialIndex,
                               mSortByPTypeActive ? mesh->mPrimitiveTypes : 0u);
    };
    // std::sort is not stable, so equal groups are ordered by position to keep list order.
    std::sort(mOrder.begin(), mOrder.end(), [&group](unsigned int a, unsigned int b) {
        const auto ga = group(a), gb = group(b);
        return ga != gb ? ga < gb : a < b;
    });

    mBuckets.clear();
    size_t treeSize = 0;
    for (unsigned int s = 0; s < mOrder.size();) {
        const auto g = group(mOrder[s]);
        unsigned int t = s + 1;
        while (t < mOrder.size() && group(mOrder[t]) == g) ++t;
        Bucket b;
        b.start = s;
        b.size = t - s;
        // Rounded up to a power of two so that the children of node n are 2n and 2n + 1. A group
        // of 5 gets 8 leaves, of which ranks 5 to 7 stay kEmpty.
        b.leaves = 1;
        while (b.leaves < b.size) b.leaves *= 2;
        b.tree = treeSize;
        // Two values for each of 2 * leaves nodes, with node 0 unused: 8 leaves take 32 values.
        treeSize += 4 * static_cast<size_t>(b.leaves);
        for (unsigned int k = s; k < t; ++k) {
            mEntries[mOrder[k]].bucket = static_cast<unsigned int>(mBuckets.size());
            mEntries[mOrder[k]].rank = k - s;
        }
        mBuckets.push_back(b);
        s = t;
    }
    mTree.assign(treeSize, kEmpty);
    for (const Bucket& b : mBuckets) {
        uint64_t* tree = mTree.data() + b.tree;
        for (unsigned int k = 0; k < b.size; ++k) {
            const Entry& e = mEntries[mOrder[b.start + k]];
            tree[2 * (b.leaves + k)] = e.verts;
            tree[2 * (b.leaves + k) + 1] = e.faces;
        }
        // Runs downwards because children have higher numbers than their parent and must be ready
        // first.
        for (unsigned int n = b.leaves - 1; n >= 1; --n) {
            tree[2 * n] = std::min(tree[4 * n], tree[4 * n + 2]);
            tree[2 * n + 1] = std::min(tree[4 * n + 1], tree[4 * n + 3]);
        }
    }

    // Walk the list: each mesh not yet joined takes every later one of its
    // group that still fits, in list order (a mesh that did not fit once
    // never fits later for the same mesh, as the totals only grow).
    unsigned int written = 0;
    for (unsigned int p = 0; p < mEntries.size(); ++p) {
        Entry& e = mEntries[p];
        if (e.removed) continue;
        const MeshInfo& info = mMeshes[e.mesh];
        if (info.mInstanceCount > 1) {
            // Writing into the list being processed is fine: mEntries already holds the old
            // indices, and written never passes the entry's old position.
            node->mMeshes[written++] = info.mOutputIndex;
            continue;
        }

        mMergeList.clear();
        mJoined.clear();
        if (e.bucket != kNoIndex) {
            const Bucket& b = mBuckets[e.bucket];
            uint64_t verts = 0, faces = 0;
            // Meshes that took others in, or stayed alone, are never removed from the tree.
            // Searching just the later ranks keeps them from being taken.
            unsigned int after = e.rank;
            for (;;) {
                // The differences cannot go below zero, since each mesh taken fitted the room
                // computed before it. With mMaxVertices 100 and 60 vertices taken, the room is 40:
                // a mesh of 50 is passed over, a later one of 30 is taken, and 10 remain.
                uint64_t roomVerts = UINT_MAX - e.verts - verts;
                uint64_t roomFaces = UINT_MAX - e.faces - faces;
                if (mMaxVertices != kNoLimit) roomVerts = std::min<uint64_t>(roomVerts, mMaxVertices - verts);
                if (mMaxFaces != kNoLimit) roomFaces = std::min<uint64_t>(roomFaces, mMaxFaces - faces);
                const unsigned int q = FindJoinable(b, after, roomVerts, roomFaces);
                if (q == kNoIndex) break;
                Entry& joiner = mEntries[mOrder[b.start + q]];
                assert(CanJoin(e.mesh, joiner.mesh, static_cast<unsigned int>(verts),
                               static_cast<unsigned int>(faces)));
                RemoveJoinable(b, q);
                // The outer loop skips this entry when it gets there, so the node lists the merged
                // mesh once.
                joiner.removed = true;
                verts += joiner.verts;
                faces += joiner.faces;
                mMergeList.push_back(mScene->mMeshes[joiner.mesh]);
                mJoined.push_back(joiner.mesh);
                after = q;
            }
        }
        node->mMeshes[written++] = EmitMesh(e.mesh);
    }

    node->mNumMeshes = written;
    // All entries referred to no mesh, so the node ends up with a null list and count 0.
    if (written == 0) {
        delete[] node->mMeshes;
        node->mMeshes = nullptr;
    }
}

unsigned int OptimizeMeshesProcess::EmitMesh(unsigned int master) {
    if (!mMergeList.empty()) {
        // The joined meshes come first, the mesh they joined last.
        mMergeList.push_back(mScene->mMeshes[master]);
        vxMesh* merged = nullptr;
        SceneCombiner::MergeMeshes(&merged, 0, mMergeList.begin(), mMergeList.end());
        // The joined slots are emptied so that Execute's clean-up finds nothing to delete there.
        for (unsigned int m : mJoined) mScene->mMeshes[m] = nullptr;
        // The master's slot holds the result until the array is rebuilt.
        mScene->mMeshes[master] = merged;
        mMergeList.clear();
    }
    // Marks the master's slot, whose pointer now belongs to the output, whether merged or
    // unchanged.
    mKept[master] = true;
    mOutput.push_back(mScene->mMeshes[master]);
    return static_cast<unsigned int>(mOutput.size() - 1);
}

} // namespace Vorlix

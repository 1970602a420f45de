// Joins compatible meshes that one node lists together.
#pragma once

#include <vorlix/BaseProcess.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorlix {

/** Reduces the number of meshes: within each node's mesh list, meshes of one
 *  material and one vertex layout without bones or morph targets (and, when
 *  sorting by primitive type runs too, of equal primitive types) are joined,
 *  within the size limits of mesh splitting when that runs too. Meshes listed more than
 *  once in the graph (instances) stay as they are and head the result;
 *  meshes no node lists are dropped. The graph keeps its shape. */
class OptimizeMeshesProcess : public BaseProcess {
public:
    /** What the step knows of one input mesh. */
    struct MeshInfo {
        MeshInfo() : mInstanceCount(0), mVertexFormat(0), mOutputIndex(0xFFFFFFFFu) {}
        /** Node references to the mesh (a node listing it twice counts twice). */
        unsigned int mInstanceCount;
        /** GetMeshVFormatUnique of the mesh. */
        unsigned int mVertexFormat;
        /** For an instanced mesh, its position in the output. */
        unsigned int mOutputIndex;
    };

    /** No limit for mMaxVertices and mMaxFaces. */
    static constexpr unsigned int kNoLimit = 0xFFFFFFFFu;

    OptimizeMeshesProcess();
    ~OptimizeMeshesProcess() override;

    /** True for vxProcess_OptimizeMeshes. Records whether vxProcess_SortByPType
     *  is set too and, with vxProcess_SplitLargeMeshes, marks the size limits
     *  to be read by SetupProperties. */
    bool IsActive(unsigned int flags) const override;
    /** Reads VX_CONFIG_PP_SLM_TRIANGLE_LIMIT and VX_CONFIG_PP_SLM_VERTEX_LIMIT
     *  when IsActive marked the limits. */
    void SetupProperties(const Importer* importer) override;
    /** Throws DeadlyImportError when no node lists any mesh. */
    void Execute(vxScene* scene) override;

    /** Adds the node references of the subtree to the mesh records. */
    void FindInstancedMeshes(vxNode* node);
    /** Whether mesh b may join mesh a, given the vertex and face totals of
     *  the meshes already joined to a. */
    bool CanJoin(unsigned int a, unsigned int b, unsigned int verts, unsigned int faces) const;
    /** Joins within each node of the subtree, parents before children, and
     *  rewrites the nodes' mesh indices to output positions. */
    void ProcessNode(vxNode* node);

    unsigned int GetMaxVertices() const { return mMaxVertices; }
    unsigned int GetMaxFaces() const { return mMaxFaces; }
    bool IsSortByPTypeActive() const { return mSortByPTypeActive; }

private:
    /** Joins within one node's list. */
    void ProcessNodeMeshes(vxNode* node);
    /** Appends the joined mesh of mMergeList (or the single mesh) to the output. */
    unsigned int EmitMesh(unsigned int master);

    // Set by IsActive, which is the one place the step sees the run's flags.
    mutable bool mSortByPTypeActive;
    mutable bool mReadLimits;
    unsigned int mMaxVertices;
    unsigned int mMaxFaces;

    vxScene* mScene;
    std::vector<MeshInfo> mMeshes;
    std::vector<vxMesh*> mOutput;
    std::vector<vxMesh*> mMergeList;
    // Input meshes whose slot in the scene's array holds a result mesh.
    std::vector<bool> mKept;

    // Scratch of ProcessNodeMeshes, reused from node to node.
    struct Entry {
        unsigned int mesh;
        unsigned int verts;
        unsigned int faces;
        unsigned int bucket; // index into mBuckets; kNoLimit when the mesh cannot join
        unsigned int rank;   // position within the bucket
        bool removed;        // joined into an earlier mesh of the list
    };
    struct Bucket {
        unsigned int start; // first position in mOrder
        unsigned int size;
        unsigned int leaves; // power of two >= size
        size_t tree;         // offset into mTree
    };
    /** First rank after `after` in the bucket whose mesh fits the room left. */
    unsigned int FindJoinable(const Bucket& b, unsigned int after, uint64_t roomVerts, uint64_t roomFaces) const;
    void RemoveJoinable(const Bucket& b, unsigned int rank);

    std::vector<Entry> mEntries;
    std::vector<unsigned int> mOrder;
    std::vector<Bucket> mBuckets;
    // Per bucket a segment tree of (least vertex count, least face count)
    // over the meshes still free to join.
    std::vector<uint64_t> mTree;
    std::vector<unsigned int> mJoined;
};

} // namespace Vorlix

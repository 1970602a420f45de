// Flattens the node hierarchy.
#pragma once

#include <vorlix/BaseProcess.h>

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Vorlix {

/** Removes nodes that carry nothing, moves nodes up to the nearest ancestor
 *  that must stay, and joins sibling leaves into one node by moving their
 *  meshes into a common coordinate system. Nodes referred to by name (bones,
 *  animation channels, cameras, lights, the configured exclusion list) are
 *  locked: they keep their place, name and local transformation. */
class OptimizeGraphProcess : public BaseProcess {
public:
    OptimizeGraphProcess();
    ~OptimizeGraphProcess() override;

    /** True for vxProcess_OptimizeGraph. */
    bool IsActive(unsigned int flags) const override;
    /** Replaces the exclusion list with the names in VX_CONFIG_PP_OG_EXCLUDE_LIST. */
    void SetupProperties(const Importer* importer) override;
    /** Leaves the graph of a scene without meshes as it is, flagged
     *  incomplete. Throws DeadlyImportError (with the root set to null)
     *  when nothing remains. */
    void Execute(vxScene* scene) override;

    /** Adds 1 to the reference count of every mesh listed in the subtree. */
    void FindInstancedMeshes(vxNode* node);

    /** Processes the subtree of node with the state of the current Execute
     *  and appends to nodes what takes node's place among its parent's
     *  children: node itself when it is locked, otherwise the surviving nodes
     *  of its subtree (node last, when it survives), their transformations
     *  relative to node's parent. A node that does not survive is deleted.
     *  On an exception the subtree and every node taken out of it are
     *  deleted. */
    void CollectNewChildren(vxNode* node, std::list<vxNode*>& nodes);

    /** The names read by the last SetupProperties. */
    const std::list<std::string>& GetExcludeList() const { return mExcludeList; }

private:
    bool IsLocked(const vxNode* node) const;
    /** Whether a candidate of a locked node may be joined with its siblings. */
    bool IsJoinable(const vxNode* node, bool locked) const;
    /** Joins the joinable candidates of a locked node (the range
     *  [first, mCandidates.end())) and installs the rest as its children. */
    void FinishLocked(vxNode* node, size_t first);
    /** Moves a joined node's meshes by its transformation. */
    void TransformMeshes(const vxNode* node);

    std::list<std::string> mExcludeList;

    // State of one Execute.
    std::unordered_set<std::string_view> mLocked;
    std::vector<uint32_t> mMeshRefs;
    uint32_t mNodesIn;
    uint32_t mNodesOut;
    uint32_t mCountMerged;
    vxScene* mScene;

    // Nodes taken out of the tree, awaiting their place under the nearest
    // locked ancestor, with their locked flag.
    std::vector<std::pair<vxNode*, bool>> mCandidates;
    std::vector<char> mJoinable;
};

} // namespace Vorlix

// The node tree of a list of joints that name their parents by index.
#pragma once

#include <vorlix/scene.h>

#include <cstdint>
#include <vector>

namespace Vorlix {
namespace MD5 {

/** Builds the nodes below `parent` for the joints whose parent chain leads to
 *  `parentId` (-1: the roots), children in file order. A joint whose parent is
 *  itself or outside the list joins no parent, so chains and cycles that never
 *  reach a root are never visited; the walk keeps its own stack.
 *  `place(i, parentJoint, node)` sets the new node of joint i. */
template <typename Joint, typename Place>
void AttachJointTree(const std::vector<Joint>& joints, int parentId, vxNode* parent, Place place) {
    const size_t count = joints.size();
    if (parentId < -1 || parentId >= static_cast<int64_t>(count)) return;

    // Children bucketed by parent; bucket 0 holds the roots.
    std::vector<uint32_t> start(count + 2, 0);
    auto bucketOf = [&](size_t i) -> int64_t {
        const int32_t p = joints[i].mParentIndex;
        if (p < -1 || p >= static_cast<int64_t>(count) || p == static_cast<int64_t>(i)) return -1;
        return p + 1;
    };
    for (size_t i = 0; i < count; ++i) {
        const int64_t b = bucketOf(i);
        if (b >= 0) ++start[static_cast<size_t>(b) + 1];
    }
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<uint32_t> children(start.back());
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < count; ++i) {
            const int64_t b = bucketOf(i);
            if (b >= 0) children[fill[static_cast<size_t>(b)]++] = static_cast<uint32_t>(i);
        }
    }

    struct Pending {
        int joint;
        vxNode* node;
    };
    std::vector<Pending> pending(1, Pending{parentId, parent});
    while (!pending.empty()) {
        const Pending current = pending.back();
        pending.pop_back();
        const size_t bucket = static_cast<size_t>(current.joint + 1);
        const uint32_t first = start[bucket];
        const uint32_t number = start[bucket + 1] - first;
        if (!number) continue;

        current.node->mNumChildren = number;
        current.node->mChildren = new vxNode*[number]();
        for (uint32_t c = 0; c < number; ++c) {
            const uint32_t i = children[first + c];
            vxNode* node = new vxNode(joints[i].mName);
            node->mParent = current.node;
            current.node->mChildren[c] = node;
            place(i, current.joint, node);
            pending.push_back({static_cast<int>(i), node});
        }
    }
}

} // namespace MD5
} // namespace Vorlix

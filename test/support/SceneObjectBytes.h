// What the objects of an imported scene count as against the import's object
// budget (src/common/ObjectBudget.h): its nodes, meshes and materials with
// their properties. Tests of floods of tiny elements compare it with the limit.
#pragma once

#include "common/ObjectBudget.h"

#include <vorlix/scene.h>

#include <cstdint>
#include <vector>

namespace VorlixTest {

inline uint64_t CountNodes(const vxNode* root) {
    uint64_t count = 0;
    std::vector<const vxNode*> pending{root};
    while (!pending.empty()) {
        const vxNode* node = pending.back();
        pending.pop_back();
        if (!node) continue;
        ++count;
        for (unsigned int i = 0; i < node->mNumChildren; ++i) pending.push_back(node->mChildren[i]);
    }
    return count;
}

inline uint64_t SceneObjectBytes(const vxScene& scene) {
    using Vorlix::ObjectBudget;
    uint64_t bytes = CountNodes(scene.mRootNode) * ObjectBudget::BytesOf(ObjectBudget::Node) +
                     uint64_t(scene.mNumMeshes) * ObjectBudget::BytesOf(ObjectBudget::Mesh);
    for (unsigned int i = 0; i < scene.mNumMaterials; ++i) bytes += ObjectBudget::BytesOf(*scene.mMaterials[i]);
    return bytes;
}

} // namespace VorlixTest

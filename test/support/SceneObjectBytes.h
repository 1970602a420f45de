// What the objects of an imported scene count as against the import's object
// budget (src/common/ObjectBudget.h): its nodes, meshes and materials with
// their properties, and the outcome of an import cut at that budget. Tests of
// floods of tiny elements compare them with the limit.
#pragma once

#include "common/ObjectBudget.h"

#include "support/TestLogStream.h"

#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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

/** The bones of all meshes. */
inline uint64_t CountBones(const vxScene& scene) {
    uint64_t bones = 0;
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) bones += scene.mMeshes[i]->mNumBones;
    return bones;
}

inline uint64_t SceneObjectBytes(const vxScene& scene) {
    using Vorlix::ObjectBudget;
    uint64_t bytes = CountNodes(scene.mRootNode) * ObjectBudget::BytesOf(ObjectBudget::Node) +
                     uint64_t(scene.mNumMeshes) * ObjectBudget::BytesOf(ObjectBudget::Mesh);
    for (unsigned int i = 0; i < scene.mNumMaterials; ++i) bytes += ObjectBudget::BytesOf(*scene.mMaterials[i]);
    return bytes;
}

/** An import cut at the object budget: a scene, marked incomplete, whose reader said the
 *  warning once. */
inline ::testing::AssertionResult CutAtTheObjectBudget(const vxScene* scene, const std::string& error,
                                                       const LogRecord& log, const std::string& warning) {
    if (!scene) return ::testing::AssertionFailure() << "no scene: " << error;
    if (!(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE)) return ::testing::AssertionFailure() << "not marked incomplete";
    const size_t said = log.count(warning);
    if (said != 1) return ::testing::AssertionFailure() << "\"" << warning << "\" logged " << said << " times";
    return ::testing::AssertionSuccess();
}

} // namespace VorlixTest

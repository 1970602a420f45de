// What the objects of an imported scene count as against the import's object
// budget (src/common/ObjectBudget.h): its nodes, meshes and materials with
// their properties, and the outcome of an import cut at that budget of its
// memory allowance. Tests of floods of tiny elements compare them with the
// allowance.
#pragma once

#include "common/ObjectBudget.h"

#include "support/MemoryAllowance.h"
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

/** What a refused booking of scene objects says would pass the allowance. */
constexpr const char* kSceneObjects = "Nodes, meshes and materials";

/** An import cut at the object budget of its allowance (SetAllowance, DefaultAllowance): a scene,
 *  marked incomplete, whose reader said in one warning that its objects would pass the allowance,
 *  naming it, the property that raises it and what it left out (leftOut); and no error. */
inline ::testing::AssertionResult CutAtTheObjectBudget(const vxScene* scene, const std::string& error,
                                                       const LogRecord& log, const std::string& leftOut,
                                                       const std::string& allowance) {
    return CutAtTheAllowance(scene, error, log, kSceneObjects, allowance, leftOut);
}

/** The same under whichever allowance the import had. */
inline ::testing::AssertionResult CutAtTheObjectBudget(const vxScene* scene, const std::string& error,
                                                       const LogRecord& log, const std::string& leftOut) {
    return CutAtTheObjectBudget(scene, error, log, leftOut, "memory allowance of ");
}

} // namespace VorlixTest

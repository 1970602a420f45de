// Imports of test documents through the public importer, and lookups in the scene.
#pragma once

#include "FbxTestScene.h"

#include "support/ImportHelpers.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <map>
#include <string>
#include <vector>

namespace FbxTest {

// Turns document bytes into a scene that tests can query. Constructing an Import sets the integer
// properties before the read, then keeps the importer next to the scene pointer and the error
// text. Child, ChildNames and Global then walk the nodes of that scene.
struct Import {
    Import(const std::string& data, std::map<std::string, int> config = {},
           unsigned int flags = vxProcess_ValidateDataStructure) {
        for (const auto& c : config) importer.SetPropertyInteger(c.first.c_str(), c.second);
        scene = VorlixTest::ReadFromMemory(importer, data, flags, "fbx");
        error = importer.GetErrorString();
    }
    Vorlix::Importer importer;
    const vxScene* scene = nullptr;
    std::string error;
};

inline const vxNode* Child(const vxNode* n, const std::string& name) {
    // Searches direct children only; of several with the same name the first one wins.
    for (unsigned i = 0; i < n->mNumChildren; ++i)
        if (name == n->mChildren[i]->mName.C_Str()) return n->mChildren[i];
    return nullptr;
}

inline std::vector<std::string> ChildNames(const vxNode* n) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < n->mNumChildren; ++i) out.push_back(n->mChildren[i]->mName.C_Str());
    return out;
}

/** The node's transformation relative to the root. */
inline vxMatrix4x4 Global(const vxNode* n) {
    vxMatrix4x4 m;
    // Each parent multiplies from the left, up to and including the root's own matrix.
    for (; n; n = n->mParent) m = n->mTransformation * m;
    return m;
}

} // namespace FbxTest

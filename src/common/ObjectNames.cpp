/*
 * Parts objects that share a name by numbering the repeats. Each function first gathers the names
 * in use in a hash table, then has NumberedName try numbers until one gives a free name, and
 * records that name at once so that a later object cannot receive it too. A last number kept per
 * old name lets the search resume where it stopped. MakeSceneObjectNamesUnique only finds the
 * pairs of object and node and leaves the renaming to MakeObjectNamesUnique.
 */
#include "common/ObjectNames.h"

#include "common/ProcessHelper.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Vorlix {

unsigned int MakeObjectNamesUnique(vxNode* root, const std::vector<NamedObject>& objects) {
    if (objects.empty()) return 0;
    std::unordered_map<std::string, unsigned int> nodesNamed;
    ForEachNode(root, [&](const vxNode* n) { ++nodesNamed[std::string(n->mName.data, n->mName.length)]; });
    // The last number given per name, so that many objects of one name cost no more than one each.
    std::unordered_map<std::string, unsigned int> lastNumber;
    unsigned int renamed = 0;
    for (const NamedObject& object : objects) {
        const std::string name(object.node->mName.data, object.node->mName.length);
        const auto shared = nodesNamed.find(name);
        // The count is of nodes still bearing the name, so the last one keeps it. With three nodes
        // "Lamp", each paired with an object, the count goes 3, 2, 1: the first two become
        // "Lamp_1" and "Lamp_2", the third stays "Lamp".
        if (shared == nodesNamed.end() || shared->second < 2) continue;
        const std::string made =
            NumberedName(name, lastNumber[name], [&](const std::string& n) { return nodesNamed.count(n) != 0; });
        // Must come before the emplace, which may rehash the table and invalidate the iterator.
        --shared->second;
        nodesNamed.emplace(made, 1u);
        object.node->mName.Set(made);
        object.name->Set(made);
        ++renamed;
    }
    return renamed;
}

unsigned int MakeSceneObjectNamesUnique(vxScene* scene) {
    if (!scene->mRootNode || (!scene->mNumLights && !scene->mNumCameras)) return 0;
    // The objects of each name, in order; each takes the next node of its name.
    std::unordered_map<std::string, std::vector<vxString*>> objectsNamed;
    auto collect = [&](auto* const* array, unsigned int count) {
        if (!array) return;
        for (unsigned int i = 0; i < count; ++i) {
            if (array[i]) objectsNamed[std::string(array[i]->mName.data, array[i]->mName.length)].push_back(&array[i]->mName);
        }
    };
    collect(scene->mLights, scene->mNumLights);
    collect(scene->mCameras, scene->mNumCameras);
    // Per name, how many of its objects already have a node.
    std::unordered_map<std::string, size_t> taken;
    std::vector<NamedObject> pairs;
    ForEachNode(scene->mRootNode, [&](vxNode* n) {
        const std::string name(n->mName.data, n->mName.length);
        const auto objects = objectsNamed.find(name);
        if (objects == objectsNamed.end()) return;
        size_t& next = taken[name];
        // Nodes beyond the last object of their name get no pair, but MakeObjectNamesUnique still
        // counts them as sharing the name.
        if (next < objects->second.size()) pairs.push_back(NamedObject{n, objects->second[next++]});
    });
    return MakeObjectNamesUnique(scene->mRootNode, pairs);
}

unsigned int NumberRepeatedBoneNames(vxMesh* mesh, vxNode* const* nodeOfBone, vxNode* root) {
    if (!mesh->mBones || mesh->mNumBones < 2) return 0;
    std::unordered_set<std::string> names;
    std::vector<unsigned int> repeated;
    for (unsigned int i = 0; i < mesh->mNumBones; ++i) {
        const vxString& name = mesh->mBones[i]->mName;
        if (!names.emplace(name.data, name.length).second) repeated.push_back(i);
    }
    // The node names join the set only after the repeats are found; earlier, a bone would look
    // repeated merely for matching its own node.
    if (repeated.empty()) return 0;
    // A node gets the bone's new name, so that name must be free among the nodes too.
    if (nodeOfBone && root) ForEachNode(root, [&](const vxNode* n) { names.emplace(n->mName.data, n->mName.length); });
    std::unordered_map<std::string, unsigned int> lastNumber;
    for (unsigned int i : repeated) {
        vxString& name = mesh->mBones[i]->mName;
        // A copy, since Set below overwrites the name it is read from.
        const std::string old(name.data, name.length);
        const std::string made =
            NumberedName(old, lastNumber[old], [&](const std::string& n) { return names.count(n) != 0; });
        names.insert(made);
        name.Set(made);
        if (nodeOfBone && nodeOfBone[i]) nodeOfBone[i]->mName = name;
    }
    return static_cast<unsigned int>(repeated.size());
}

unsigned int NumberRepeatedNames(const std::vector<std::string*>& list, size_t maxLength) {
    std::unordered_set<std::string> names;
    std::vector<std::string*> repeated;
    // All names are in the set before any number is given, so a new name cannot take one that
    // stands later in the list: "a", "a", "a_1" becomes "a", "a_2", "a_1".
    for (std::string* name : list) {
        if (!names.insert(*name).second) repeated.push_back(name);
    }
    std::unordered_map<std::string, unsigned int> lastNumber;
    for (std::string* name : repeated) {
        *name = NumberedName(
            *name, lastNumber[*name], [&](const std::string& n) { return names.count(n) != 0; }, maxLength);
        names.insert(*name);
    }
    return static_cast<unsigned int>(repeated.size());
}

unsigned int NumberRepeatedNames(std::vector<std::string>& names, size_t maxLength) {
    std::vector<std::string*> list;
    list.reserve(names.size());
    // The pointers stay valid because the vector is not resized while they are in use.
    for (std::string& name : names) list.push_back(&name);
    return NumberRepeatedNames(list, maxLength);
}

} // namespace Vorlix

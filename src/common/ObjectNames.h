// Names that bind a light, camera or bone to the one node of the same name,
// and the numbered names that part objects whose names a damaged file repeats.
#pragma once

#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>
#include <vorlix/types.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace Vorlix {

/** "<name>_<n>" for the first n above `last` (which becomes n) that gives a
 *  name taken(name) refuses, the name cut so that the result has at most
 *  maxLength bytes (by default, what fits a vxString). */
template <typename Taken>
std::string NumberedName(const std::string& name, unsigned int& last, Taken taken,
                         size_t maxLength = VX_MAXLEN - 1) {
    std::string made;
    do {
        const std::string suffix = "_" + std::to_string(++last);
        made = name.substr(0, std::min(name.size(), maxLength - std::min(maxLength, suffix.size()))) + suffix;
    } while (taken(made));
    return made;
}

/** A light or camera and the node the reader made for it, which share a name. */
struct NamedObject {
    vxNode* node;
    vxString* name;
};

/** Renames each object whose node shares its name with another node of the
 *  tree below root (a damaged file leaves names empty or repeated): the node
 *  and the object get "<name>_<n>", with the smallest n that gives a name no
 *  node has, until one node is left with the old name. Objects whose node is
 *  not in the tree are left alone. Returns how many objects were renamed.
 *  Linear in the nodes and objects. */
unsigned int MakeObjectNamesUnique(vxNode* root, const std::vector<NamedObject>& objects);

/** For a reader that names each light and camera after a node of its own but
 *  keeps no link to it: pairs the objects with the nodes of their names in
 *  tree order (the n-th object of a name, lights first, with the n-th node of
 *  that name) and renames them as MakeObjectNamesUnique does. Objects of a
 *  name fewer nodes have are left as they are. Returns how many objects were
 *  renamed. Linear in the nodes and objects. */
unsigned int MakeSceneObjectNamesUnique(vxScene* scene);

/** Numbers each bone of the mesh that repeats the name of an earlier bone
 *  (two nodes of one name in a damaged file): it gets "<name>_<n>", a name no
 *  bone of the mesh has, and keeps its weights. With nodeOfBone (the node each
 *  bone is named after, parallel to mBones) the bone's node is given the same
 *  name, one that no node below root has either, so that the pair still
 *  matches. Returns how many were renamed. Linear in the bones and nodes. */
unsigned int NumberRepeatedBoneNames(vxMesh* mesh, vxNode* const* nodeOfBone = nullptr, vxNode* root = nullptr);

/** Numbers each name of the list that repeats an earlier one: it becomes
 *  "<name>_<n>" (of at most maxLength bytes), a name none of the list has.
 *  Returns how many were renamed. Linear in the names. */
unsigned int NumberRepeatedNames(const std::vector<std::string*>& names, size_t maxLength = VX_MAXLEN - 1);
/** The same for a list of names held in place. */
unsigned int NumberRepeatedNames(std::vector<std::string>& names, size_t maxLength = VX_MAXLEN - 1);

} // namespace Vorlix

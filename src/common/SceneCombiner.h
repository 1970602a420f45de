// Deep and flat copies of scenes and of single scene elements, and the
// joining of meshes, bones and materials.
//
// SceneCombiner is a class of static functions without state. A deep copy
// owns every array and sub-object it holds: source and copy can be changed
// and deleted independently, in any order.
#pragma once

#include <vorlix/scene.h>

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

namespace Vorlix {

/** One group of equally named bones met while joining meshes. */
struct BoneWithHash {
    BoneWithHash() : nameHash(0), name(nullptr) {}

    /** SuperFastHash of the name (start value 0). */
    uint32_t nameHash;
    /** Name of the group's first bone; not owned. */
    const vxString* name;
    /** The bones of the group in the order they were met, each with the
     *  vertex base of its mesh in the joined range; not owned. */
    std::vector<std::pair<const vxBone*, unsigned int>> sources;
};

class SceneCombiner {
public:
    SceneCombiner() = delete;

    /** Deep copy of a scene. With createNew a new scene (with fresh private
     *  data) is stored in *dest; otherwise the scene in *dest is filled: its
     *  element arrays and root are overwritten without being freed, so it
     *  should be freshly constructed (a null *dest gets a new scene). The
     *  copy records the source's applied steps; the destination's importer
     *  and copy mark stay as they were. On an allocation failure *dest is
     *  left as it was and std::bad_alloc propagates. */
    static void CopyScene(vxScene** dest, const vxScene* src, bool createNew = true);

    /** Makes *dest hold the very arrays, node tree and private data of src.
     *  A scene in *dest is emptied first and keeps its address; a null *dest
     *  gets a new scene. Afterwards exactly one of the two scene objects may
     *  be destroyed; the other must be abandoned. */
    static void CopySceneFlat(vxScene** dest, const vxScene* src);

    // Each Copy stores a new deep copy of src in *dest, overwriting whatever
    // *dest held without freeing it. src must not be null; on an allocation
    // failure *dest is left as it was.

    static void Copy(vxMesh** dest, const vxMesh* src);
    static void Copy(vxAnimMesh** dest, const vxAnimMesh* src);
    static void Copy(vxBone** dest, const vxBone* src);
    static void Copy(vxMaterial** dest, const vxMaterial* src);
    static void Copy(vxTexture** dest, const vxTexture* src);
    static void Copy(vxAnimation** dest, const vxAnimation* src);
    static void Copy(vxNodeAnim** dest, const vxNodeAnim* src);
    static void Copy(vxMeshAnim** dest, const vxMeshAnim* src);
    static void Copy(vxCamera** dest, const vxCamera* src);
    static void Copy(vxLight** dest, const vxLight* src);
    static void Copy(vxMetadata** dest, const vxMetadata* src);

    /** Copies the whole tree below src without recursion; every copied child
     *  names its copied parent, the top copy keeps src's mParent. */
    static void Copy(vxNode** dest, const vxNode* src);

    // Joining. A range is [begin, end) of a vector of pointers; entries must
    // not be null and no element may occur twice. The vertex base of a mesh
    // is the sum of the vertex counts of the meshes before it in the range.

    typedef std::vector<vxMesh*>::const_iterator MeshIterator;
    typedef std::vector<vxMaterial*>::const_iterator MaterialIterator;

    /** Joins the meshes into one new mesh stored in *out (null for an empty
     *  range) and deletes them. The first mesh decides the material and
     *  which vertex streams exist; a later mesh without one of them leaves
     *  zeros there (with a warning). Faces keep their order and take over
     *  the index arrays of the inputs, shifted by the vertex base. flags is
     *  unused. On a failure (allocation, or totals beyond 32 bits) nothing
     *  is deleted and the exception propagates. */
    static void MergeMeshes(vxMesh** out, unsigned int flags, MeshIterator begin, MeshIterator end);

    /** Fills the bones of out (which has none) with one bone per distinct
     *  name hash among the bones of the range; the weights of equal names
     *  are joined with their vertex indices shifted by the vertex base.
     *  The range is left unchanged. */
    static void MergeBones(vxMesh* out, MeshIterator begin, MeshIterator end);

    /** Appends to groups one group per new name hash and adds every bone of
     *  the range, in order, to the first group with its name's hash. */
    static void BuildUniqueBoneList(std::list<BoneWithHash>& groups, MeshIterator begin, MeshIterator end);

    /** A new material in *dest (null for an empty range) holding copies of
     *  the properties of the range; of properties with equal key, semantic
     *  and index the first wins. The range is left unchanged. */
    static void MergeMaterials(vxMaterial** dest, MaterialIterator begin, MaterialIterator end);
};

} // namespace Vorlix

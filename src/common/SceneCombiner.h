// Deep and flat copies of scenes and of single scene elements, the joining
// of meshes, bones and materials, and the merging of whole scenes.
//
// SceneCombiner is a class of static functions without state. A deep copy
// owns every array and sub-object it holds: source and copy can be changed
// and deleted independently, in any order.
#pragma once

#include <vorlix/scene.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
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

// Flags of MergeScenes, OR-ed.

/** Names of nodes, bones, lights, cameras, animations and animation channels
 *  of every attached scene get that scene's prefix. */
constexpr unsigned int MergeFlag_GenUniqueNames = 0x1;
/** Material names get the scene's prefix too (only for scenes whose texture
 *  count differs from the merged one). */
constexpr unsigned int MergeFlag_GenUniqueMatNames = 0x2;
/** A scene attached more than once gets its own copies of its meshes,
 *  materials and textures for each further occurrence. */
constexpr unsigned int MergeFlag_DeepCopyDuplicates = 0x4;
/** A target node not found in the master's tree is searched in the trees of
 *  all attached scenes. */
constexpr unsigned int MergeFlag_ResolveCrossAttachments = 0x8;
/** With MergeFlag_GenUniqueNames: a name is prefixed only when its hash
 *  occurs among the node or animation names of another attached scene. */
constexpr unsigned int MergeFlag_GenUniqueNamesIfNecessary = 0x10;

/** A scene to merge and the node (normally of the master scene) under which
 *  its root is hung. Ownership of the scene passes to MergeScenes. */
struct AttachmentInfo {
    AttachmentInfo() : scene(nullptr), attachTo(nullptr) {}
    AttachmentInfo(vxScene* _scene, vxNode* _attachTo) : scene(_scene), attachTo(_attachTo) {}

    vxScene* scene;
    vxNode* attachTo;
};

/** A node tree waiting to be hung under its target node. */
struct NodeAttachmentInfo {
    NodeAttachmentInfo() : node(nullptr), attachTo(nullptr), resolved(false), sourceIndex(0) {}
    NodeAttachmentInfo(vxNode* _node, vxNode* _attachTo, size_t _sourceIndex)
        : node(_node), attachTo(_attachTo), resolved(false), sourceIndex(_sourceIndex) {}

    /** Root of the tree to hang. */
    vxNode* node;
    /** Target node, compared by address. */
    vxNode* attachTo;
    /** Set once the tree hangs under its target. */
    bool resolved;
    /** Position of the tree's scene in the merge's scene list. */
    size_t sourceIndex;
};

/** One input scene of a merge: its name prefix and the hashes of its names. */
struct SceneHelper {
    SceneHelper() : scene(nullptr), prefixLength(0) { prefix[0] = '\0'; }
    explicit SceneHelper(vxScene* _scene) : scene(_scene), prefixLength(0) { prefix[0] = '\0'; }

    vxScene* operator->() const { return scene; }

    vxScene* scene;
    /** NUL-terminated prefix text, empty for the master. */
    char prefix[32];
    unsigned int prefixLength;
    /** Hashes of the scene's node and animation names. */
    std::set<unsigned int> nameHashes;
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

    // Merging of whole scenes.

    /** Hangs the root of every listed scene under its attachTo node and joins
     *  all elements of the master and the listed scenes into one scene in
     *  *dest, offsetting every index into a joined array. A scene already in
     *  *dest keeps its address and has its old contents replaced; a null
     *  *dest gets a new scene. With an empty list the master itself is the
     *  result (or its contents move into *dest). The master (not null) and
     *  every listed scene are consumed, also when an exception propagates:
     *  the caller must not touch them again. An attachment whose target is
     *  found nowhere is logged and its tree freed. On an exception a scene
     *  in *dest that was not an input is left as it was. */
    static void MergeScenes(vxScene** dest, vxScene* master, std::vector<AttachmentInfo>& src,
                            unsigned int flags = 0);

    /** Merges the scenes under one new root node named "<MergeRoot>". The
     *  scenes are consumed as above; an empty list gives a scene holding
     *  only that root. */
    static void MergeScenes(vxScene** dest, std::vector<vxScene*>& src, unsigned int flags = 0);

    /** Hangs each unresolved pending tree under its target node if that lies
     *  in the tree below node (children are visited before their parent;
     *  trees hung by this call are not walked). The pending trees must be
     *  separate from the walked tree; an entry whose tree is node itself is
     *  never hung. */
    static void AttachToGraph(vxNode* node, std::vector<NodeAttachmentInfo>& pending);
    /** The same from the scene's root node. */
    static void AttachToGraph(vxScene* scene, std::vector<NodeAttachmentInfo>& pending);

    /** Prefixes every node name of the tree. A name beginning with '$' (every
     *  prefix does) is left as it is, and so is one that would grow beyond
     *  VX_MAXLEN - 2 characters (with a debug message). */
    static void AddNodePrefixes(vxNode* node, const char* prefix, unsigned int len);
    /** Prefixes the node names of the tree whose hash occurs in the name set
     *  of any scene of the list other than position self. */
    static void AddNodePrefixesChecked(vxNode* node, const char* prefix, unsigned int len,
                                       std::vector<SceneHelper>& scenes, unsigned int self);
    /** Inserts the hashes of the tree's non-empty node names. */
    static void AddNodeHashes(vxNode* node, std::set<unsigned int>& hashes);
    /** Whether the name's hash occurs in the name set of any scene of the
     *  list other than position self. */
    static bool FindNameMatch(const vxString& name, std::vector<SceneHelper>& scenes, unsigned int self);
    /** Adds offset to every mesh index of the tree. */
    static void OffsetNodeMeshIndices(vxNode* node, unsigned int offset);
};

} // namespace Vorlix

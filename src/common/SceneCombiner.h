// Deep and flat copies of scenes and of single scene elements.
//
// SceneCombiner is a class of static functions without state. A deep copy
// owns every array and sub-object it holds: source and copy can be changed
// and deleted independently, in any order.
#pragma once

#include <vorlix/scene.h>

namespace Vorlix {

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
};

} // namespace Vorlix

// Writer of Wavefront OBJ files with their MTL material libraries.
#pragma once

#include "common/TextOutput.h"

#include <vorlix/matrix4x4.h>
#include <vorlix/types.h>
#include <vorlix/vector3.h>

#include <cstdint>
#include <string>
#include <vector>

struct vxMesh;
struct vxNode;
struct vxScene;

namespace Vorlix {

class IOSystem;

/** Writes the scene to path and its material library to path + ".mtl". */
void ExportSceneObj(const char* path, IOSystem* io, const vxScene* scene);

/** The .obj and .mtl texts of one scene. The constructor walks the scene and
 *  builds the pools and the .mtl text; the .obj text is written from them by
 *  WriteGeometryFile. Node transformations are baked into the positions, and
 *  into the normals through the inverse transpose of the same matrix;
 *  positions, texture coordinates and normals are written once per distinct
 *  value and referenced by 1-based index. Material names are made unique and
 *  hold no blank and no '#'. */
class ObjExporter {
public:
    /** Throws DeadlyImportError for a scene whose nodes, meshes or faces
     *  refer to something that does not exist. */
    ObjExporter(const char* path, const vxScene* scene);

    /** The path followed by ".mtl" (out/model.obj gives out/model.obj.mtl). */
    std::string GetMaterialLibFileName() const;
    /** GetMaterialLibFileName() without its folders. */
    std::string GetMaterialLibName() const;

    /** Writes the .obj text. */
    void WriteGeometryFile(TextOutput& out) const;
    const TextOutput& GetMtlOutput() const { return mMtlText; }

    /** The whole .obj text, and the .mtl text. */
    std::string GetObjText() const;
    std::string GetMtlText() const;

private:
    // A pool of distinct vectors, numbered from 1 in order of first
    // appearance. Vectors are the same entry when all components compare
    // equal, so -0 and +0 are one entry (keeping the value seen first); NaN
    // components are all treated as one value. Open addressing, no allocation
    // per entry.
    class vecIndexMap {
    public:
        vecIndexMap();
        /** The index of v, adding it when it is new. */
        uint32_t getIndex(const vxVector3D& v);
        /** The entries in index order (entry i has index i + 1). */
        const std::vector<vxVector3D>& getVectors() const { return mVectors; }
        /** Makes room for n more entries without rehashing. */
        void Reserve(size_t n);
        /** Where getIndex(v) starts looking, for prefetching. */
        const void* SlotOf(const vxVector3D& v) const;

    private:
        void Rehash(size_t slots);

        std::vector<vxVector3D> mVectors;
        // Per slot: the entry's index in the low half (0 when free) and the
        // high half of its hash, so most mismatches need no look at the vector.
        std::vector<uint64_t> mSlots;
        size_t mMask = 0;
    };

    // One reference of a node to a mesh.
    struct MeshInstance {
        std::string mGroupName;
        const std::string* mMaterialName = nullptr;  // in mMaterialNames
        const vxMesh* mMesh = nullptr;
        size_t mVertexOffset = 0;     // first entry in mInstancePositions and mInstanceNormals
        size_t mAttributeOffset = 0;  // first entry in mMeshUVs
    };

    void WriteHeader(TextOutput& out) const;
    // The names of all materials: as stored, or "$Material_" and the index
    // when there is none; blanks and '#' replaced, duplicates numbered.
    void MakeMaterialNames();
    void WriteMaterialFile();
    void AddNode(const vxNode* node, const vxMatrix4x4& parent);
    void AddMesh(const vxString& nodeName, unsigned int meshIndex, const vxMatrix4x4& world);
    // Gives every vertex of mFirstUse, in that order, the pool index of its
    // value as transform gives it.
    template <class Transform>
    void FillPool(vecIndexMap& pool, const vxVector3D* values, uint32_t* indices, const Transform& transform);
    static void WritePool(TextOutput& out, const char* comment, const char* keyword, const vecIndexMap& pool);
    void WriteFaces(TextOutput& out, const MeshInstance& instance) const;

    TextOutput mMtlText;
    std::string mFileName;
    const vxScene* mScene;
    std::vector<std::string> mMaterialNames;

    vecIndexMap mPositionMap, mNormalMap, mUVMap;
    std::vector<MeshInstance> mMeshInstances;

    // Pool indices per mesh vertex: positions and normals per instance,
    // texture coordinates per mesh (they are not transformed). 0 while the
    // vertex has not been used by a face yet.
    std::vector<uint32_t> mInstancePositions, mInstanceNormals;
    std::vector<uint32_t> mMeshUVs;
    std::vector<size_t> mMeshAttributeOffset;  // per scene mesh; SIZE_MAX before its first instance
    // Scratch of AddMesh: the vertices of one mesh in the order the faces
    // first use them, and their values for one pool.
    std::vector<uint32_t> mFirstUse;
    std::vector<vxVector3D> mFirstUseValues;
};

} // namespace Vorlix

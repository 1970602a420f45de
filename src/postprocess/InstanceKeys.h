// Where find-instances files the meshes it keeps, so that a mesh meets only
// the kept meshes it may repeat: a hash of what two instances share exactly,
// and the cells of weighted averages of what they share within a tolerance.
#pragma once

#include <vorlix/mesh.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Vorlix {

/** Texture coordinates and colours of instances lie below this squared distance. */
const float kInstanceAttributeEpsilon = 1e-3f;

/** A hash of what instances share exactly: counts, material, primitive
 *  types, vertex format, which streams there are, the component counts of
 *  the texture coordinate sets and, withFaces, the corners of each face (in
 *  any order within it). */
uint64_t GetMeshHash(const vxMesh* mesh, bool withFaces);

/** How a mesh is filed and looked up. */
struct InstanceKey {
    /** Weighted averages of streams whose values instances hold within one
     *  tolerance: within `reach` of each other for instances. The cells are
     *  at least four times `radius`, which instances have about alike. */
    struct Average {
        double value[3] = {0.0, 0.0, 0.0};
        unsigned int dims = 0;
        double radius = 1.0;
        double reach = 0.0;
    };

    uint64_t exact = 0;
    /** False for a mesh with a value that is no finite number: every
     *  comparison of it fails. */
    bool matchable = true;
    /** Positions with the directions that share their epsilon, cells by the
     *  epsilon of the mesh; `wide` the same on cells that also take in the
     *  epsilon of a mesh whose box overflows. */
    Average near, wide;
    /** Texture coordinates and colours. */
    Average attributes;
};

/** The kept meshes by key. */
class InstanceTable {
public:
    /** The key of mesh, whose position epsilon is `epsilon` (what the
     *  comparison takes), with its faces unless they are not compared. */
    InstanceKey MakeKey(const vxMesh* mesh, float epsilon, bool withFaces);

    /** Files a kept mesh; nothing for one that is not matchable. */
    void Insert(const InstanceKey& key, unsigned int index);

    /** The kept meshes the mesh of this key may repeat, highest index first,
     *  each once: a superset of those within its epsilon. */
    void Gather(const InstanceKey& key, std::vector<unsigned int>& out) const;

    void Clear() { mCells.clear(); }

private:
    std::unordered_map<uint64_t, std::vector<unsigned int>> mCells;
    std::vector<double> mWeights;
};

} // namespace Vorlix

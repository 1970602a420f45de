// Growing a mesh by copies of some of its vertices, for steps that give
// faces vertices of their own.
#pragma once

#include <vorlix/mesh.h>

#include <memory>
#include <vector>

namespace Vorlix {

/** The streams of a mesh grown by copies of its vertices sources[0],
 *  sources[1], ..., appended in that order after the existing vertices:
 *  every vertex stream, the streams of the animation meshes that have the
 *  mesh's vertex count, and the bone weights of the copied vertices (each
 *  copy weighs what its source weighs: one weight per bone, the sum of the
 *  ones the bone lists for the source). The constructor allocates everything
 *  and may throw, leaving the mesh as it was; Install cannot fail. Sources
 *  must address vertices of the mesh. */
class VertexCopies {
public:
    VertexCopies(vxMesh* mesh, const std::vector<unsigned int>& sources);
    ~VertexCopies();
    VertexCopies(const VertexCopies&) = delete;
    VertexCopies& operator=(const VertexCopies&) = delete;

    /** Puts the grown streams into the mesh given to the constructor. */
    void Install() noexcept;

private:
    template <typename T>
    struct Stream {
        T** slot;
        std::unique_ptr<T[]> data;
    };
    struct Weights {
        vxBone* bone;
        std::unique_ptr<vxVertexWeight[]> data;
        unsigned int count;
    };

    template <typename T>
    void Grow(T** slot, const std::vector<unsigned int>& sources, std::vector<Stream<T>>& out);

    vxMesh* mMesh;
    unsigned int mNumVertices;
    std::vector<Stream<vxVector3D>> mVectors;
    std::vector<Stream<vxColor4D>> mColors;
    std::vector<vxAnimMesh*> mAnimMeshes;
    std::vector<Weights> mWeights;
};

} // namespace Vorlix

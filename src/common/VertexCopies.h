// Growing a mesh by copies of some of its vertices, for the code that gives
// faces vertices of their own.
#pragma once

#include <vorlix/mesh.h>

#include <cstddef>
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

/** The vertex each corner of new faces over a mesh's vertices takes. In a verbose mesh the
 *  first use of a vertex keeps it and every further use names a copy, numbered after the
 *  mesh's vertices in the order of the uses, whose sources VertexCopies then makes; in
 *  others the vertex itself. */
class CornerVertices {
public:
    CornerVertices(unsigned int numVertices, bool verbose, size_t expectedCopies = 0)
        : mNumVertices(numVertices), mUsed(verbose ? numVertices : 0, 0), mVerbose(verbose) {
        mSources.reserve(expectedCopies);
    }

    unsigned int operator()(unsigned int v) {
        if (!mVerbose) return v;
        if (!mUsed[v]) {
            mUsed[v] = 1;
            return v;
        }
        mSources.push_back(v);
        return mNumVertices + static_cast<unsigned int>(mSources.size() - 1);
    }

    /** The vertex each copy is made of, in the order of the copies. */
    const std::vector<unsigned int>& Sources() const { return mSources; }

private:
    unsigned int mNumVertices;
    std::vector<unsigned char> mUsed;
    std::vector<unsigned int> mSources;
    bool mVerbose;
};

} // namespace Vorlix

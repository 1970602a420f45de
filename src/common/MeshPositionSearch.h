// The vertices of a mesh closer to one another than an epsilon.
#pragma once

#include <vorlix/mesh.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vorlix {

/** Finds, for a vertex of one mesh, the vertices whose squared distance to it
 *  is below the epsilon squared: the same vertices as a radius query on the
 *  spatial sort of the positions. Vertices at bitwise-equal positions (-0 as
 *  +0) share one site; a grid of strips along x over the sites, each strip
 *  sorted by x, finds the sites near a site, so that a query costs about the
 *  same in a mesh of any size and copies of a position are searched once.
 *  Sites are numbered in the order of their first vertex. */
class MeshPositionSearch {
public:
    static constexpr uint32_t kNoSite = 0xFFFFFFFFu;

    /** An epsilon that is not finite and positive places no vertex; the
     *  vertex lists of the sites (for Find, VerticesBegin and VerticesEnd)
     *  are built only when asked for. The table of recent sites has 2^16
     *  entries whatever the mesh's size. */
    MeshPositionSearch(const vxMesh* mesh, float epsilon, bool listVertices = true);
    /** The same over an array of positions, with a table of recent sites
     *  sized by the count, for callers with many small meshes. */
    MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, float epsilon, bool listVertices = true);
    /** Identical positions instead of an epsilon: the vertices whose squared
     *  distance to a vertex is at most six denormal steps, as the spatial
     *  sort's identical-position query finds them, with the vertex lists.
     *  The sites are found by a hash of their coordinates instead of the
     *  grid: a coordinate of magnitude 2^-48 or more is identical only to
     *  itself, smaller ones to those in the same or a neighbouring cell of
     *  2^-70, so a query costs the same however the positions spread. */
    struct Identical {};
    MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, Identical);
    MeshPositionSearch(const MeshPositionSearch&) = delete;
    MeshPositionSearch& operator=(const MeshPositionSearch&) = delete;

    /** The epsilon in use: 0 when the one given could not be used. */
    float Epsilon() const { return mEpsilon; }

    uint32_t NumSites() const { return static_cast<uint32_t>(mSitePositions.size()); }

    /** The site of a vertex; kNoSite for a vertex the search cannot place
     *  (epsilon 0, a position that is not finite), which finds only itself. */
    uint32_t SiteOf(unsigned int vertex) const { return mSiteOf ? mSiteOf[vertex] : kNoSite; }

    /** The sites closer to the site than the epsilon, itself among them, in
     *  a fixed order. */
    void FindSites(uint32_t site, std::vector<uint32_t>& found) const;

    /** The vertices of a site in index order: [first, last). Needs the
     *  vertex lists. */
    const uint32_t* VerticesBegin(uint32_t site) const { return mSiteVertices.get() + mSiteStart[site]; }
    const uint32_t* VerticesEnd(uint32_t site) const { return mSiteVertices.get() + mSiteStart[site + 1]; }

    /** The vertices closer to vertex i than the epsilon, in a fixed order;
     *  never empty: a vertex without a site finds only itself. Needs the
     *  vertex lists. */
    void Find(unsigned int i, std::vector<unsigned int>& found) const;

private:
    /** One site in its strip. */
    struct Member {
        vxVector3D position;
        uint32_t site;
    };

    /** A site under the key of its cell: one word per axis. */
    struct KeyedSite {
        uint64_t hash;
        uint64_t key[3];
        uint32_t site;
    };

    MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, float epsilon, bool listVertices,
                       unsigned int recentBits, bool identical);
    void AssignSites(const vxVector3D* positions, unsigned int numVertices, unsigned int recentBits);
    void BuildGrid();
    void BuildKeys();
    void ListVertices(unsigned int numVertices);

    /** The strip coordinate of v along axis a (1 = y, 2 = z), clamped. */
    uint32_t StripCoord(double v, unsigned int a) const;

    template <class Visit>
    void ForEachSiteNear(uint32_t site, Visit visit) const;

    float mEpsilon;
    float mSquaredEpsilon;
    double mReach;
    // per vertex; null when no vertex has a site
    std::unique_ptr<uint32_t[]> mSiteOf;
    std::vector<vxVector3D> mSitePositions;
    // bounds of the site positions
    double mLow[3];
    double mHigh[3];
    // strips cover [low, low + dims / inverse size) in y and z
    double mInvStripSize;
    uint32_t mDims[3];
    // members of strip (y, z): mMembers[mStripStart[s] .. mStripStart[s + 1])
    // with s = z * mDims[1] + y, sorted by x
    std::vector<uint32_t> mStripStart;
    std::unique_ptr<Member[]> mMembers;
    // identical mode: every site under its cell's key, sorted by hash and site
    bool mIdentical = false;
    std::vector<KeyedSite> mKeyed;
    // vertices of site s: mSiteVertices[mSiteStart[s] .. mSiteStart[s + 1])
    std::vector<uint32_t> mSiteStart;
    std::unique_ptr<uint32_t[]> mSiteVertices;
};

} // namespace Vorlix

// The vertices of a mesh closer to one another than an epsilon.
#pragma once

#include <vorlix/mesh.h>

#include "common/PositionMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vorlix {

/** Finds, for a vertex of one mesh, the vertices whose squared distance to it
 *  is below the epsilon squared: the same vertices as a radius query on the
 *  spatial sort of the positions. Vertices at bitwise-equal positions (-0 as
 *  +0), of one label when labels are given, share one site. Sites lie in strips along x, sorted by x, whose cells
 *  in y and z are four reaches of the epsilon wide and found by a hash, so a
 *  query costs what the sites near it cost, however far apart the rest lie;
 *  a coordinate so large that its neighbouring floats are farther apart than
 *  that is its own cell. Copies of a position are searched once. Sites are
 *  numbered in the order of their first vertex. */
class MeshPositionSearch {
public:
    static constexpr uint32_t kNoSite = 0xFFFFFFFFu;

    /** An epsilon that is not finite and positive places no vertex; the
     *  vertex lists of the sites (for Find, VerticesBegin and VerticesEnd)
     *  are built only when asked for. The table of recent sites has 2^16
     *  entries whatever the mesh's size. */
    MeshPositionSearch(const vxMesh* mesh, float epsilon, bool listVertices = true);
    /** The same over an array of positions, with a table of recent sites
     *  sized by the count, for callers with many small meshes. With labels
     *  (one per vertex), only vertices of one label find each other, and a
     *  query costs what the vertices of its label near it cost. */
    MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, float epsilon, bool listVertices = true,
                       const uint32_t* labels = nullptr);
    /** Identical positions instead of an epsilon: the vertices whose squared
     *  distance to a vertex is at most six denormal steps, as the spatial
     *  sort's identical-position query finds them, with the vertex lists. */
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

    /** Calls visit(s) for the sites FindSites gives, in its order, until
     *  visit returns false or the search has looked at maxLooked sites, near
     *  or not (it looks at about as many sites as it finds, and never at all
     *  of a crowded neighbourhood when it stops early). */
    template <class Visit>
    void VisitSites(uint32_t site, Visit visit, size_t maxLooked = SIZE_MAX) const;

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

    /** The keys of a strip's cell in y and z, and the label of its sites. */
    struct StripKey {
        uint64_t y, z;
        uint32_t label;
    };

    static constexpr uint32_t kNoStrip = 0xFFFFFFFFu;

    MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, float epsilon, bool listVertices,
                       unsigned int recentBits, bool identical, const uint32_t* labels);
    void AssignSites(const vxVector3D* positions, unsigned int numVertices, unsigned int recentBits,
                     const uint32_t* labels);
    uint32_t LabelOf(uint32_t site) const { return mSiteLabels.empty() ? 0u : mSiteLabels[site]; }
    void BuildStrips();
    void ListVertices(unsigned int numVertices);

    /** The key of the cell of coordinate c, the cells numbered from offset. */
    uint64_t CellKey(float c, int64_t offset) const;
    bool OwnKey(float c) const { return !(std::fabs(double(c)) < mOwnKeyFrom); }
    /** The strip of a cell, or kNoStrip. */
    uint32_t FindStrip(const StripKey& key) const;
    /** The slot of the table where the cell's strip is or goes. */
    size_t SlotOf(const StripKey& key) const;

    float mEpsilon;
    float mSquaredEpsilon;
    double mReach;
    // per vertex; null when no vertex has a site
    std::unique_ptr<uint32_t[]> mSiteOf;
    std::vector<vxVector3D> mSitePositions;
    // per site, when labels were given
    std::vector<uint32_t> mSiteLabels;
    // Cells of mCellSize on y and z for coordinates below mOwnKeyFrom in
    // magnitude; larger ones are their own cell.
    double mInvCellSize = 1.0;
    double mOwnKeyFrom = 0.0;
    // strip s: cell mStripKeys[s], members mMembers[mStripStart[s] .. mStripStart[s + 1])
    // sorted by x; mSlots an open-addressing table of strip numbers
    std::vector<StripKey> mStripKeys;
    std::vector<uint32_t> mStripStart;
    std::unique_ptr<Member[]> mMembers;
    std::vector<uint32_t> mSlots;
    // vertices of site s: mSiteVertices[mSiteStart[s] .. mSiteStart[s + 1])
    std::vector<uint32_t> mSiteStart;
    std::unique_ptr<uint32_t[]> mSiteVertices;
};

template <class Visit>
void MeshPositionSearch::VisitSites(uint32_t site, Visit visit, size_t maxLooked) const {
    // Strips shorter than this are scanned, longer ones searched.
    constexpr std::ptrdiff_t kShortStrip = 16;
    const vxVector3D& p = mSitePositions[site];
    const double xLow = double(p.x) - mReach, xHigh = double(p.x) + mReach;
    // The cells of the neighbours on an axis: one for a coordinate that is
    // its own cell, else those the reach overlaps (at most two).
    int64_t lo[2], hi[2];
    const float c[2] = {p.y, p.z};
    for (unsigned int a = 0; a < 2; ++a) {
        if (OwnKey(c[a])) {
            lo[a] = hi[a] = 0;
        } else {
            lo[a] = static_cast<int64_t>(std::floor((double(c[a]) - mReach) * mInvCellSize)) -
                    static_cast<int64_t>(std::floor(double(c[a]) * mInvCellSize));
            hi[a] = static_cast<int64_t>(std::floor((double(c[a]) + mReach) * mInvCellSize)) -
                    static_cast<int64_t>(std::floor(double(c[a]) * mInvCellSize));
        }
    }
    for (int64_t dz = lo[1]; dz <= hi[1]; ++dz) {
        for (int64_t dy = lo[0]; dy <= hi[0]; ++dy) {
            const uint32_t s = FindStrip(StripKey{CellKey(p.y, dy), CellKey(p.z, dz), LabelOf(site)});
            if (s == kNoStrip) continue;
            const Member* m = mMembers.get() + mStripStart[s];
            const Member* end = mMembers.get() + mStripStart[s + 1];
            if (end - m > kShortStrip) {
                m = std::lower_bound(m, end, xLow, [](const Member& e, double x) { return double(e.position.x) < x; });
            }
            for (; m != end && double(m->position.x) <= xHigh; ++m) {
                if (maxLooked-- == 0) return;
                if (SquaredDistance(m->position, p) < mSquaredEpsilon && !visit(m->site)) return;
            }
        }
    }
}

} // namespace Vorlix

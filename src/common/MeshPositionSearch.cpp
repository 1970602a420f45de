#include "common/MeshPositionSearch.h"

#include "common/Hash.h"
#include "common/PositionHash.h"
#include "common/PositionMath.h"

#include <algorithm>
#include <cmath>

namespace Vorlix {

namespace {

// Strips per axis at most, and not many more strips than sites.
constexpr double kMaxStripsPerAxis = 32768.0;
// Strips at most this long are scanned, longer ones searched.
constexpr uint32_t kShortStrip = 16;

// Sites remembered by the hash of their position; copies of a position in
// a mesh mostly lie close together in vertex order.
constexpr unsigned int kRecentSiteBits = 16;

// Table bits for a count of positions: a slot per two positions, since
// copies lie close together and few are forgotten.
unsigned int RecentSiteBitsFor(unsigned int numVertices) {
    unsigned int bits = 6;
    while (bits < kRecentSiteBits && (uint64_t(1) << bits) < uint64_t(numVertices) / 2) ++bits;
    return bits;
}

// Identical positions lie less than kIdenticalBound apart. Floats of
// magnitude 2^-48 and more lie at least 2^-72 (above the bound) from every
// other float, so such a coordinate is its own key; smaller ones (zero among
// them) are keyed by their cell of 2^-70, wider than the bound, and meet
// those of the neighbouring cells.
constexpr double kOwnKeyFrom = 3.552713678800501e-15; // 2^-48
constexpr double kCellsPerUnit = 1180591620717411303424.0; // 2^70
static_assert(1.0 / kCellsPerUnit > kIdenticalBound, "a cell is wider than identical positions lie apart");

inline bool OwnKey(float c) {
    return std::fabs(double(c)) >= kOwnKeyFrom;
}

// Odd: the bits of a coordinate that is its own key; even: a cell number.
inline uint64_t AxisKey(float c, int64_t cellOffset) {
    if (OwnKey(c)) return (uint64_t(FloatBits(c)) << 1) | 1u;
    const int64_t cell = static_cast<int64_t>(std::floor(double(c) * kCellsPerUnit)) + cellOffset;
    return uint64_t(cell) << 1;
}

inline uint64_t KeyHash(const uint64_t key[3]) {
    return MixBits64(key[0] ^ MixBits64(key[1] ^ MixBits64(key[2] ^ 0x9E3779B97F4A7C15ull)));
}

} // namespace

MeshPositionSearch::MeshPositionSearch(const vxMesh* mesh, float epsilon, bool listVertices)
    : MeshPositionSearch(mesh ? mesh->mVertices : nullptr, mesh && mesh->mVertices ? mesh->mNumVertices : 0, epsilon,
                         listVertices, kRecentSiteBits, false) {}

MeshPositionSearch::MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, float epsilon,
                                       bool listVertices)
    : MeshPositionSearch(positions, numVertices, epsilon, listVertices, RecentSiteBitsFor(numVertices), false) {}

MeshPositionSearch::MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, Identical)
    : MeshPositionSearch(positions, numVertices, static_cast<float>(kIdenticalBound), true,
                         RecentSiteBitsFor(numVertices), true) {}

MeshPositionSearch::MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, float epsilon,
                                       bool listVertices, unsigned int recentBits, bool identical)
    : mEpsilon(0.f),
      mSquaredEpsilon(0.f),
      mReach(0.0),
      mLow{0, 0, 0},
      mHigh{0, 0, 0},
      mInvStripSize(1.0),
      mDims{1, 1, 1} {
    if (!positions) numVertices = 0;
    // An infinite epsilon (infinite positions) would make every vertex the
    // neighbour of every other one.
    if (!std::isfinite(epsilon) || !(epsilon > 0.f) || numVertices == 0) return;
    mEpsilon = epsilon;
    mSquaredEpsilon = epsilon * epsilon;
    if (!(mSquaredEpsilon > 0.f)) {
        mEpsilon = mSquaredEpsilon = 0.f;
        return;
    }
    AssignSites(positions, numVertices, recentBits);
    if (mSitePositions.empty()) {
        mSiteOf.reset();
        return;
    }
    if (identical) {
        // Below seven denormal steps, the identical test.
        mIdentical = true;
        mSquaredEpsilon = FloatFromBits(7u);
        BuildKeys();
    } else {
        BuildGrid();
    }
    if (listVertices) ListVertices(numVertices);
}

void MeshPositionSearch::AssignSites(const vxVector3D* positions, unsigned int numVertices, unsigned int recentBits) {
    mSiteOf.reset(new uint32_t[numVertices]);
    // A copy whose site is still remembered joins it; one that is not gets
    // a site of its own, which lies at distance 0 from the other, so they
    // find each other. The tag (the hash's low bits) spares most loads of a
    // forgotten site.
    struct Recent {
        uint32_t tag;
        uint32_t site;
    };
    const size_t numRecent = size_t(1) << recentBits;
    std::unique_ptr<Recent[]> recent(new Recent[numRecent]);
    std::fill(recent.get(), recent.get() + numRecent, Recent{0, kNoSite});
    mSitePositions.reserve(numVertices);
    for (unsigned int i = 0; i < numVertices; ++i) {
        const vxVector3D& p = positions[i];
        if (!IsFinite(p)) {
            mSiteOf[i] = kNoSite;
            continue;
        }
        const uint64_t hash = PositionHash(p);
        Recent& slot = recent[hash >> (64 - recentBits)];
        const uint32_t tag = static_cast<uint32_t>(hash);
        if (slot.site != kNoSite && slot.tag == tag && SamePosition(mSitePositions[slot.site], p)) {
            mSiteOf[i] = slot.site;
            continue;
        }
        const uint32_t site = static_cast<uint32_t>(mSitePositions.size());
        slot = Recent{tag, site};
        mSiteOf[i] = site;
        const double c[3] = {p.x, p.y, p.z};
        for (unsigned int a = 0; a < 3; ++a) {
            if (site == 0 || c[a] < mLow[a]) mLow[a] = c[a];
            if (site == 0 || c[a] > mHigh[a]) mHigh[a] = c[a];
        }
        mSitePositions.push_back(p);
    }
    mSitePositions.shrink_to_fit();
}

void MeshPositionSearch::BuildGrid() {
    const uint32_t numSites = NumSites();
    // A neighbour that passes the float distance test lies within mReach.
    // Strips at least four reaches wide make a query look at one or two of
    // them per axis; small meshes get fewer, wider strips.
    mReach = double(mEpsilon) * (1.0 + 1e-5) + 1e-30;
    const double extent = std::max(mHigh[1] - mLow[1], mHigh[2] - mLow[2]);
    const double maxStrips = std::max(64.0, 2.0 * numSites);
    double size = std::max(4.0 * mReach, extent / (kMaxStripsPerAxis - 1.0));
    for (;;) {
        for (unsigned int a = 1; a < 3; ++a) {
            mDims[a] = static_cast<uint32_t>(std::min(std::floor((mHigh[a] - mLow[a]) / size), kMaxStripsPerAxis - 1.0)) + 1;
        }
        if (double(mDims[1]) * mDims[2] <= maxStrips) break;
        size *= 1.5;
    }
    mInvStripSize = 1.0 / size;

    // Counting sort of the sites by strip, in site order within a strip.
    const uint32_t numStrips = mDims[1] * mDims[2];
    auto stripOf = [this](const vxVector3D& p) { return StripCoord(p.z, 2) * mDims[1] + StripCoord(p.y, 1); };
    mStripStart.assign(size_t(numStrips) + 1, 0);
    for (const vxVector3D& p : mSitePositions) ++mStripStart[stripOf(p) + 1];
    for (uint32_t s = 0; s < numStrips; ++s) mStripStart[s + 1] += mStripStart[s];
    mMembers.reset(new Member[numSites]);
    {
        std::vector<uint32_t> cursor(mStripStart.begin(), mStripStart.end() - 1);
        for (uint32_t site = 0; site < numSites; ++site) {
            const vxVector3D& p = mSitePositions[site];
            mMembers[cursor[stripOf(p)]++] = Member{p, site};
        }
    }
    for (uint32_t s = 0; s < numStrips; ++s) {
        Member* first = mMembers.get() + mStripStart[s];
        Member* last = mMembers.get() + mStripStart[s + 1];
        if (last - first < 2) continue;
        std::sort(first, last, [](const Member& a, const Member& b) {
            return a.position.x < b.position.x || (a.position.x == b.position.x && a.site < b.site);
        });
    }
}

void MeshPositionSearch::BuildKeys() {
    const uint32_t numSites = NumSites();
    mKeyed.resize(numSites);
    for (uint32_t site = 0; site < numSites; ++site) {
        const vxVector3D& p = mSitePositions[site];
        KeyedSite& k = mKeyed[site];
        k.key[0] = AxisKey(p.x, 0);
        k.key[1] = AxisKey(p.y, 0);
        k.key[2] = AxisKey(p.z, 0);
        k.hash = KeyHash(k.key);
        k.site = site;
    }
    std::sort(mKeyed.begin(), mKeyed.end(), [](const KeyedSite& a, const KeyedSite& b) {
        return a.hash < b.hash || (a.hash == b.hash && a.site < b.site);
    });
}

void MeshPositionSearch::ListVertices(unsigned int numVertices) {
    const uint32_t numSites = NumSites();
    mSiteStart.assign(size_t(numSites) + 1, 0);
    for (unsigned int i = 0; i < numVertices; ++i) {
        if (mSiteOf[i] != kNoSite) ++mSiteStart[mSiteOf[i] + 1];
    }
    for (uint32_t s = 0; s < numSites; ++s) mSiteStart[s + 1] += mSiteStart[s];
    mSiteVertices.reset(new uint32_t[mSiteStart[numSites]]);
    std::vector<uint32_t> cursor(mSiteStart.begin(), mSiteStart.end() - 1);
    for (unsigned int i = 0; i < numVertices; ++i) {
        if (mSiteOf[i] != kNoSite) mSiteVertices[cursor[mSiteOf[i]]++] = i;
    }
}

uint32_t MeshPositionSearch::StripCoord(double v, unsigned int a) const {
    // The same rounding for sites and query ends; it is monotonic, so no
    // neighbour's strip is missed.
    const double c = std::floor((v - mLow[a]) * mInvStripSize);
    return static_cast<uint32_t>(std::min(std::max(c, 0.0), double(mDims[a] - 1)));
}

template <class Visit>
void MeshPositionSearch::ForEachSiteNear(uint32_t site, Visit visit) const {
    const vxVector3D& p = mSitePositions[site];
    if (mIdentical) {
        // The cell of the site and, on the axes keyed by cell, the ones beside it.
        const float c[3] = {p.x, p.y, p.z};
        int lo[3], hi[3];
        for (unsigned int a = 0; a < 3; ++a) {
            lo[a] = OwnKey(c[a]) ? 0 : -1;
            hi[a] = -lo[a];
        }
        uint64_t key[3];
        for (int dz = lo[2]; dz <= hi[2]; ++dz) {
            key[2] = AxisKey(c[2], dz);
            for (int dy = lo[1]; dy <= hi[1]; ++dy) {
                key[1] = AxisKey(c[1], dy);
                for (int dx = lo[0]; dx <= hi[0]; ++dx) {
                    key[0] = AxisKey(c[0], dx);
                    const uint64_t hash = KeyHash(key);
                    auto it = std::lower_bound(mKeyed.begin(), mKeyed.end(), hash,
                                               [](const KeyedSite& k, uint64_t h) { return k.hash < h; });
                    for (; it != mKeyed.end() && it->hash == hash; ++it) {
                        if (it->key[0] != key[0] || it->key[1] != key[1] || it->key[2] != key[2]) continue;
                        if (SquaredDistance(mSitePositions[it->site], p) < mSquaredEpsilon) visit(it->site);
                    }
                }
            }
        }
        return;
    }
    const uint32_t y0 = StripCoord(double(p.y) - mReach, 1), y1 = StripCoord(double(p.y) + mReach, 1);
    const uint32_t z0 = StripCoord(double(p.z) - mReach, 2), z1 = StripCoord(double(p.z) + mReach, 2);
    const double xLow = double(p.x) - mReach, xHigh = double(p.x) + mReach;
    for (uint32_t z = z0; z <= z1; ++z) {
        for (uint32_t y = y0; y <= y1; ++y) {
            const uint32_t s = z * mDims[1] + y;
            const Member* m = mMembers.get() + mStripStart[s];
            const Member* end = mMembers.get() + mStripStart[s + 1];
            if (end - m > kShortStrip) {
                m = std::lower_bound(m, end, xLow, [](const Member& e, double x) { return double(e.position.x) < x; });
            }
            for (; m != end && double(m->position.x) <= xHigh; ++m) {
                if (SquaredDistance(m->position, p) < mSquaredEpsilon) visit(m->site);
            }
        }
    }
}

void MeshPositionSearch::FindSites(uint32_t site, std::vector<uint32_t>& found) const {
    found.clear();
    ForEachSiteNear(site, [&found](uint32_t s) { found.push_back(s); });
}

void MeshPositionSearch::Find(unsigned int i, std::vector<unsigned int>& found) const {
    found.clear();
    const uint32_t site = SiteOf(i);
    if (site == kNoSite) {
        found.push_back(i);
        return;
    }
    ForEachSiteNear(site, [this, &found](uint32_t s) { found.insert(found.end(), VerticesBegin(s), VerticesEnd(s)); });
}

} // namespace Vorlix

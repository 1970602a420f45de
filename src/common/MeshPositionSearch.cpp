#include "common/MeshPositionSearch.h"

#include "common/Hash.h"
#include "common/PositionHash.h"

#include <algorithm>
#include <cmath>

namespace Vorlix {

namespace {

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

inline uint64_t StripHash(uint64_t y, uint64_t z, uint32_t label) {
    return MixBits64(y ^ MixBits64(z ^ MixBits64(label ^ 0x9E3779B97F4A7C15ull)));
}

} // namespace

MeshPositionSearch::MeshPositionSearch(const vxMesh* mesh, float epsilon, bool listVertices)
    : MeshPositionSearch(mesh ? mesh->mVertices : nullptr, mesh && mesh->mVertices ? mesh->mNumVertices : 0, epsilon,
                         listVertices, RecentSiteBitsFor(mesh && mesh->mVertices ? mesh->mNumVertices : 0), false,
                         nullptr) {}

MeshPositionSearch::MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, float epsilon,
                                       bool listVertices, const uint32_t* labels)
    : MeshPositionSearch(positions, numVertices, epsilon, listVertices, RecentSiteBitsFor(numVertices), false, labels) {}

MeshPositionSearch::MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, Identical)
    : MeshPositionSearch(positions, numVertices, static_cast<float>(kIdenticalBound), true,
                         RecentSiteBitsFor(numVertices), true, nullptr) {}

MeshPositionSearch::MeshPositionSearch(const vxVector3D* positions, unsigned int numVertices, float epsilon,
                                       bool listVertices, unsigned int recentBits, bool identical,
                                       const uint32_t* labels)
    : mEpsilon(0.f), mSquaredEpsilon(0.f), mReach(0.0) {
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
    AssignSites(positions, numVertices, recentBits, labels);
    if (mSitePositions.empty()) {
        mSiteOf.reset();
        return;
    }
    // Below seven denormal steps, the identical test.
    if (identical) mSquaredEpsilon = FloatFromBits(7u);
    BuildStrips();
    if (listVertices) ListVertices(numVertices);
}

void MeshPositionSearch::AssignSites(const vxVector3D* positions, unsigned int numVertices, unsigned int recentBits,
                                     const uint32_t* labels) {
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
    if (labels) mSiteLabels.reserve(numVertices);
    for (unsigned int i = 0; i < numVertices; ++i) {
        const vxVector3D& p = positions[i];
        if (!IsFinite(p)) {
            mSiteOf[i] = kNoSite;
            continue;
        }
        const uint32_t label = labels ? labels[i] : 0u;
        const uint64_t hash = PositionHash(p) ^ MixBits64(label);
        Recent& slot = recent[hash >> (64 - recentBits)];
        const uint32_t tag = static_cast<uint32_t>(hash);
        if (slot.site != kNoSite && slot.tag == tag && SamePosition(mSitePositions[slot.site], p) &&
            LabelOf(slot.site) == label) {
            mSiteOf[i] = slot.site;
            continue;
        }
        const uint32_t site = static_cast<uint32_t>(mSitePositions.size());
        slot = Recent{tag, site};
        mSiteOf[i] = site;
        mSitePositions.push_back(p);
        if (labels) mSiteLabels.push_back(label);
    }
    mSitePositions.shrink_to_fit();
    mSiteLabels.shrink_to_fit();
}

void MeshPositionSearch::BuildStrips() {
    const uint32_t numSites = NumSites();
    // A neighbour that passes the float distance test lies within mReach on
    // every axis. Cells four reaches wide make a query look at one or two of
    // them per axis. Floats from 2^24 reaches up lie more than a reach from
    // every other float, so such a coordinate is its own cell, and cell
    // numbers stay below 2^23.
    mReach = double(mEpsilon) * (1.0 + 1e-5) + 1e-30;
    mInvCellSize = 1.0 / (4.0 * mReach);
    int exponent = 0;
    std::frexp(mReach, &exponent); // 2^(exponent - 1) <= reach < 2^exponent
    mOwnKeyFrom = std::ldexp(1.0, exponent + 24);

    // The strip of every site, numbered in the order of their first site.
    size_t numSlots = 64;
    while (numSlots < size_t(2) * numSites) numSlots *= 2;
    mSlots.assign(numSlots, kNoStrip);
    std::vector<uint32_t> stripOf(numSites);
    mStripStart.assign(1, 0);
    for (uint32_t site = 0; site < numSites; ++site) {
        const vxVector3D& p = mSitePositions[site];
        const StripKey key{CellKey(p.y, 0), CellKey(p.z, 0), LabelOf(site)};
        uint32_t& slot = mSlots[SlotOf(key)];
        if (slot == kNoStrip) {
            slot = static_cast<uint32_t>(mStripKeys.size());
            mStripKeys.push_back(key);
            mStripStart.push_back(0);
        }
        stripOf[site] = slot;
        ++mStripStart[slot + 1];
    }
    const uint32_t numStrips = static_cast<uint32_t>(mStripKeys.size());
    for (uint32_t s = 0; s < numStrips; ++s) mStripStart[s + 1] += mStripStart[s];

    // Counting sort of the sites by strip, in site order within a strip.
    mMembers.reset(new Member[numSites]);
    {
        std::vector<uint32_t> cursor(mStripStart.begin(), mStripStart.end() - 1);
        for (uint32_t site = 0; site < numSites; ++site) {
            mMembers[cursor[stripOf[site]]++] = Member{mSitePositions[site], site};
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

uint64_t MeshPositionSearch::CellKey(float c, int64_t offset) const {
    // Odd: the bits of a coordinate that is its own cell; even: a cell number.
    if (OwnKey(c)) return (uint64_t(PositionWord(c)) << 1) | 1u;
    const int64_t cell = static_cast<int64_t>(std::floor(double(c) * mInvCellSize)) + offset;
    return uint64_t(cell) << 1;
}

size_t MeshPositionSearch::SlotOf(const StripKey& key) const {
    const size_t mask = mSlots.size() - 1;
    for (size_t i = StripHash(key.y, key.z, key.label) & mask;; i = (i + 1) & mask) {
        const uint32_t s = mSlots[i];
        if (s == kNoStrip) return i;
        const StripKey& k = mStripKeys[s];
        if (k.y == key.y && k.z == key.z && k.label == key.label) return i;
    }
}

uint32_t MeshPositionSearch::FindStrip(const StripKey& key) const {
    return mSlots[SlotOf(key)];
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

void MeshPositionSearch::FindSites(uint32_t site, std::vector<uint32_t>& found) const {
    found.clear();
    VisitSites(site, [&found](uint32_t s) {
        found.push_back(s);
        return true;
    });
}

void MeshPositionSearch::Find(unsigned int i, std::vector<unsigned int>& found) const {
    found.clear();
    const uint32_t site = SiteOf(i);
    if (site == kNoSite) {
        found.push_back(i);
        return;
    }
    VisitSites(site, [this, &found](uint32_t s) {
        found.insert(found.end(), VerticesBegin(s), VerticesEnd(s));
        return true;
    });
}

} // namespace Vorlix

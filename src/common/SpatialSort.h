// Positions sorted by their projection onto one fixed direction, so that
// neighbour and duplicate queries only look at a thin slice of the list.
#pragma once

#include <vorlix/vector3.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorlix {

class SpatialSort {
public:
    /** One added position. Entries compare by their projection alone. */
    struct Entry {
        unsigned int mIndex;
        vxVector3D mPosition;
        float mDistance;

        Entry() : mIndex(0), mPosition(), mDistance(0.f) {}
        Entry(unsigned int index, const vxVector3D& position, float distance)
            : mIndex(index), mPosition(position), mDistance(distance) {}

        bool operator<(const Entry& other) const;
    };

    SpatialSort();
    /** As Fill(positions, count, strideBytes, true). */
    SpatialSort(const vxVector3D* positions, unsigned int count, unsigned int strideBytes);

    /** Drops all entries, then appends the given positions. */
    void Fill(const vxVector3D* positions, unsigned int count, unsigned int strideBytes, bool finalize = true);
    /** Adds count positions read every strideBytes bytes; their indices continue
     *  from the current entry count. */
    void Append(const vxVector3D* positions, unsigned int count, unsigned int strideBytes, bool finalize = true);
    /** Sorts the entries; needed after the last Append before querying. */
    void Finalize();

    /** Indices of all entries whose squared distance to position is below
     *  radius squared, in sorted order. A radius of 0 or less finds nothing. */
    void FindPositions(const vxVector3D& position, float radius, std::vector<unsigned int>& results) const;
    /** Indices of all entries at the same position (squared distance at most
     *  six of the smallest denormal steps), in sorted order. */
    void FindIdenticalPositions(const vxVector3D& position, std::vector<unsigned int>& results) const;
    /** Numbers runs of nearby positions; fill[index] receives the group of each
     *  entry. Returns the number of groups. */
    unsigned int GenerateMappingTable(std::vector<unsigned int>& fill, float radius) const;

    /** After Finalize: slots[i] is the place in sorted order of an entry of
     *  index i, for i below numIndices; Size() where there is none. Query
     *  results list entries in this order. */
    void SlotsByIndex(std::vector<size_t>& slots, size_t numIndices) const;

    /** Number of entries. */
    size_t Size() const { return mPositions.size(); }

protected:
    /** Projection onto the plane normal, (Nx*x + Ny*y) + Nz*z. */
    float CalculateDistance(const vxVector3D& position) const;

    vxVector3D mPlaneNormal;
    std::vector<Entry> mPositions;

    /** Ordered key of every 16th entry, built by Finalize to speed up lookups. */
    std::vector<int32_t> mSampleKeys;
};

/** A spatial sort whose entries also carry a smoothing-group bit mask, and
 *  whose radius queries only report entries with a fitting mask. */
class SGSpatialSort {
public:
    /** One added position. Entries compare by their projection alone. */
    struct Entry {
        unsigned int mIndex;
        vxVector3D mPosition;
        /** Smoothing groups as a bit mask; 0 is no group. */
        uint32_t mSmoothGroups;
        float mDistance;

        Entry() : mIndex(0), mPosition(), mSmoothGroups(0), mDistance(0.f) {}
        Entry(unsigned int index, const vxVector3D& position, uint32_t smoothGroups, float distance)
            : mIndex(index), mPosition(position), mSmoothGroups(smoothGroups), mDistance(distance) {}

        bool operator<(const Entry& other) const;
    };

    SGSpatialSort();

    /** Room for n entries in all. */
    void Reserve(size_t n) { mPositions.reserve(n); }
    /** Appends one entry; the caller chooses its index. */
    void Add(const vxVector3D& position, unsigned int index, unsigned int smoothingGroups);
    /** Sorts the entries; needed after the last Add before querying. */
    void Prepare();

    /** Indices of all entries whose squared distance to position is below
     *  radius squared and whose mask fits, in sorted order. With exactMatch
     *  the mask must equal smoothingGroups; otherwise it must share a bit with
     *  it or be 0, and a query mask of 0 takes every mask. */
    void FindPositions(const vxVector3D& position, unsigned int smoothingGroups, float radius,
                       std::vector<unsigned int>& results, bool exactMatch = false) const;

    /** After Prepare: slots[i] is the place in sorted order of an entry of
     *  index i, for i below numIndices; Size() where there is none. */
    void SlotsByIndex(std::vector<size_t>& slots, size_t numIndices) const;
    /** FindPositions at the position of the entry in sorted place `slot`,
     *  with the same results; the scan starts from there instead of a search. */
    void FindPositionsAt(size_t slot, unsigned int smoothingGroups, float radius, std::vector<unsigned int>& results,
                         bool exactMatch = false) const;

    /** Number of entries. */
    size_t Size() const { return mPositions.size(); }

protected:
    /** Projection onto the plane normal, the same as SpatialSort's. */
    float CalculateDistance(const vxVector3D& position) const;
    /** The radius query, its scan started from `slot` when that is in range. */
    static void Collect(const SGSpatialSort& sort, const vxVector3D& position, unsigned int smoothingGroups,
                        float radius, std::vector<unsigned int>& results, bool exactMatch, size_t slot);

    vxVector3D mPlaneNormal;
    std::vector<Entry> mPositions;

    /** Ordered key of every 16th entry, built by Prepare. */
    std::vector<int32_t> mSampleKeys;
};

} // namespace Vorlix

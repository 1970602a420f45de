#include "common/SpatialSort.h"

#include "common/PositionMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vorlix {

namespace {

// The direction every position is projected onto, used as it stands.
vxVector3D PlaneNormal() {
    return vxVector3D(FloatFromBits(0x3F49702Bu), FloatFromBits(0x3EA23BA6u), FloatFromBits(0x3F079181u));
}

inline float Project(const vxVector3D& normal, const vxVector3D& position) {
    return (normal.x * position.x + normal.y * position.y) + normal.z * position.z;
}

// Maps floats to integers in the same order (-0 and +0 both to 0), so that
// neighbouring floats get neighbouring integers. NaNs land beyond the
// infinities, which makes this a total order that is safe to sort by.
inline int32_t OrderedKey(float f) {
    const uint32_t bits = FloatBits(f);
    return static_cast<int32_t>((bits & 0x80000000u) ? 0x80000000u - bits : bits);
}

// Largest float not above x, smallest float not below x (x not NaN).
float FloatDown(double x) {
    const float maxFloat = std::numeric_limits<float>::max();
    if (x > maxFloat) return maxFloat;
    if (x < -maxFloat) return -std::numeric_limits<float>::infinity();
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

float FloatUp(double x) {
    const float maxFloat = std::numeric_limits<float>::max();
    if (x > maxFloat) return std::numeric_limits<float>::infinity();
    if (x < -maxFloat) return -maxFloat;
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// Bound on the true distance between two positions whose computed squared
// distance is below radius squared: covers the rounding of the differences,
// the squares and the sums, and underflow of tiny squares.
inline double RadiusBound(float radius) {
    return static_cast<double>(radius) * (1.0 + 1e-6) + 2e-22;
}

// Every kSampleStride-th key of a sorted entry array is kept in a small array
// that stays in cache, so that a lookup is a binary search there plus one
// short scan of the entries.
constexpr size_t kSampleStride = 16;

// Sorts entries by OrderedKey of their distance: NaNs with the sign bit first,
// other NaNs last, the rest by value. The NaN groups need no inner order,
// since every query window lies between them. Then rebuilds the samples.
template <class Entry>
void SortByDistance(std::vector<Entry>& entries, std::vector<int32_t>& sampleKeys) {
    const auto numbersBegin = std::partition(entries.begin(), entries.end(), [](const Entry& e) {
        return std::isnan(e.mDistance) && std::signbit(e.mDistance);
    });
    const auto numbersEnd =
        std::partition(numbersBegin, entries.end(), [](const Entry& e) { return !std::isnan(e.mDistance); });
    std::sort(numbersBegin, numbersEnd, [](const Entry& a, const Entry& b) { return a.mDistance < b.mDistance; });

    sampleKeys.clear();
    if (entries.size() >= 2 * kSampleStride) {
        sampleKeys.reserve(entries.size() / kSampleStride + 1);
        for (size_t i = 0; i < entries.size(); i += kSampleStride) sampleKeys.push_back(OrderedKey(entries[i].mDistance));
    }
}

// First entry whose ordered distance key is not below key. On entries that
// were not sorted since the last addition the answer is some index in range.
template <class Entry>
size_t LowerBound(const std::vector<Entry>& entries, const std::vector<int32_t>& sampleKeys, int32_t key) {
    auto below = [key](const Entry& e) { return OrderedKey(e.mDistance) < key; };
    if (sampleKeys.empty()) {
        size_t first = 0, count = entries.size();
        while (count > 0) {
            const size_t half = count / 2;
            if (below(entries[first + half])) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return first;
    }

    // First sample not below key. Sample s is the key of entry
    // s * kSampleStride, so the answer lies in the block after sample s - 1;
    // its cache lines load in parallel during the linear scan.
    const size_t s =
        static_cast<size_t>(std::lower_bound(sampleKeys.begin(), sampleKeys.end(), key) - sampleKeys.begin());
    if (s == 0) return 0;

    size_t i = (s - 1) * kSampleStride + 1;
    const size_t last = std::min(s * kSampleStride, entries.size());
    while (i < last && below(entries[i])) ++i;
    return i;
}

// Key range [lo, hi] holding the stored projection of every position whose
// distance to position is at most maxDistance.
void KeyWindow(const vxVector3D& normal, const vxVector3D& position, double maxDistance, int32_t& lo, int32_t& hi) {
    // Two positions at most maxDistance apart have exact projections at most
    // |N| * maxDistance apart. A stored projection is off its exact value by
    // at most gamma3 * sum |N_i * p_i|, and that sum for a neighbour exceeds
    // the query's by at most |N| * maxDistance. The query's own projection is
    // taken in double, which neither overflows nor adds noticeable error. The
    // factors are rounded up generously.
    const double nx = normal.x, ny = normal.y, nz = normal.z;
    const double normBound = std::sqrt(nx * nx + ny * ny + nz * nz) * (1.0 + 1e-6);
    const double centre = (nx * position.x + ny * position.y) + nz * position.z;
    const double weight = std::fabs(nx * position.x) + std::fabs(ny * position.y) + std::fabs(nz * position.z);
    const double reach = normBound * maxDistance;
    const double slack = reach + 2.5e-7 * (2.0 * weight + reach) + 1e-37;
    lo = OrderedKey(FloatDown(centre - slack));
    hi = OrderedKey(FloatUp(centre + slack));
}

// Calls visit for every entry, in sorted order, whose projection lies where
// a position at most maxDistance from position can project to. The first of
// them is found from entry `slot` when that one lies in the window, by a
// search otherwise.
template <class Entry, class Visit>
void ScanWindow(const std::vector<Entry>& entries, const std::vector<int32_t>& sampleKeys, const vxVector3D& normal,
                const vxVector3D& position, double maxDistance, Visit visit, size_t slot = size_t(-1)) {
    int32_t lo, hi;
    KeyWindow(normal, position, maxDistance, lo, hi);
    const size_t n = entries.size();
    size_t i;
    if (slot < n && OrderedKey(entries[slot].mDistance) >= lo && OrderedKey(entries[slot].mDistance) <= hi) {
        for (i = slot; i > 0 && OrderedKey(entries[i - 1].mDistance) >= lo; --i) {
        }
    } else {
        i = LowerBound(entries, sampleKeys, lo);
    }
    for (; i < n; ++i) {
        const Entry& e = entries[i];
        if (OrderedKey(e.mDistance) > hi) break;
        visit(e);
    }
}

// Clears results, then appends the index of every entry whose squared
// distance to position is below radius squared and that accept takes.
template <class Entry, class Accept>
void CollectInRadius(const std::vector<Entry>& entries, const std::vector<int32_t>& sampleKeys,
                     const vxVector3D& normal, const vxVector3D& position, float radius,
                     std::vector<unsigned int>& results, Accept accept, size_t slot = size_t(-1)) {
    results.clear();
    // Nothing is nearer than 0; a position that is not finite is at an
    // infinite or undefined distance from everything.
    if (entries.empty() || !(radius > 0.f) || !IsFinite(position)) return;

    const float squaredRadius = radius * radius;
    ScanWindow(
        entries, sampleKeys, normal, position, RadiusBound(radius),
        [&](const Entry& e) {
            if (SquaredDistance(e.mPosition, position) < squaredRadius && accept(e)) results.push_back(e.mIndex);
        },
        slot);
}

template <class Entry>
void SlotsOfEntries(const std::vector<Entry>& entries, std::vector<size_t>& slots, size_t numIndices) {
    slots.assign(numIndices, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].mIndex < numIndices) slots[entries[i].mIndex] = i;
    }
}

} // namespace

// ---- SpatialSort ----

bool SpatialSort::Entry::operator<(const Entry& other) const {
    return OrderedKey(mDistance) < OrderedKey(other.mDistance);
}

SpatialSort::SpatialSort() : mPlaneNormal(PlaneNormal()) {}

SpatialSort::SpatialSort(const vxVector3D* positions, unsigned int count, unsigned int strideBytes)
    : SpatialSort() {
    Fill(positions, count, strideBytes, true);
}

float SpatialSort::CalculateDistance(const vxVector3D& position) const {
    return Project(mPlaneNormal, position);
}

void SpatialSort::Fill(const vxVector3D* positions, unsigned int count, unsigned int strideBytes, bool finalize) {
    mPositions.clear();
    Append(positions, count, strideBytes, finalize);
}

void SpatialSort::Append(const vxVector3D* positions, unsigned int count, unsigned int strideBytes, bool finalize) {
    mSampleKeys.clear(); // stale until the next Finalize
    const size_t initial = mPositions.size();
    const size_t wanted = initial + (finalize ? size_t(count) : size_t(count) * 2);
    // Grow at least geometrically so that many small appends stay linear.
    if (wanted > mPositions.capacity()) {
        mPositions.reserve(std::max(wanted, mPositions.capacity() + mPositions.capacity() / 2));
    }

    if (positions && count) {
        const unsigned char* base = reinterpret_cast<const unsigned char*>(positions);
        for (unsigned int i = 0; i < count; ++i) {
            vxVector3D p;
            std::memcpy(&p, base + size_t(i) * strideBytes, sizeof p);
            mPositions.emplace_back(static_cast<unsigned int>(initial + i), p, CalculateDistance(p));
        }
    }

    if (finalize) Finalize();
}

void SpatialSort::Finalize() {
    SortByDistance(mPositions, mSampleKeys);
}

void SpatialSort::FindPositions(const vxVector3D& position, float radius, std::vector<unsigned int>& results) const {
    CollectInRadius(mPositions, mSampleKeys, mPlaneNormal, position, radius, results,
                    [](const Entry&) { return true; });
}

void SpatialSort::FindIdenticalPositions(const vxVector3D& position, std::vector<unsigned int>& results) const {
    results.clear();
    if (mPositions.empty() || !IsFinite(position)) return;

    ScanWindow(mPositions, mSampleKeys, mPlaneNormal, position, kIdenticalBound, [&](const Entry& e) {
        if (IsIdenticalSquaredDistance(SquaredDistance(e.mPosition, position))) results.push_back(e.mIndex);
    });
}

void SpatialSort::SlotsByIndex(std::vector<size_t>& slots, size_t numIndices) const {
    SlotsOfEntries(mPositions, slots, numIndices);
}

unsigned int SpatialSort::GenerateMappingTable(std::vector<unsigned int>& fill, float radius) const {
    const size_t n = mPositions.size();
    fill.resize(n, 0xFFFFFFFFu);
    if (n == 0) return 0;

    const float squaredRadius = radius * radius;
    unsigned int group = 0;
    size_t i = 0;
    while (i < n) {
        const Entry& start = mPositions[i];
        const float limit = CalculateDistance(start.mPosition) + radius;
        fill[start.mIndex] = group;
        for (++i; i < n; ++i) {
            const Entry& e = mPositions[i];
            if (!(e.mDistance < limit) || !(SquaredDistance(e.mPosition, start.mPosition) < squaredRadius)) break;
            fill[e.mIndex] = group;
        }
        ++group;
    }
    return group;
}

// ---- SGSpatialSort ----

bool SGSpatialSort::Entry::operator<(const Entry& other) const {
    return OrderedKey(mDistance) < OrderedKey(other.mDistance);
}

SGSpatialSort::SGSpatialSort() : mPlaneNormal(PlaneNormal()) {}

float SGSpatialSort::CalculateDistance(const vxVector3D& position) const {
    return Project(mPlaneNormal, position);
}

void SGSpatialSort::Add(const vxVector3D& position, unsigned int index, unsigned int smoothingGroups) {
    mSampleKeys.clear(); // stale until the next Prepare
    mPositions.emplace_back(index, position, smoothingGroups, CalculateDistance(position));
}

void SGSpatialSort::Prepare() {
    SortByDistance(mPositions, mSampleKeys);
}

void SGSpatialSort::FindPositions(const vxVector3D& position, unsigned int smoothingGroups, float radius,
                                  std::vector<unsigned int>& results, bool exactMatch) const {
    Collect(*this, position, smoothingGroups, radius, results, exactMatch, size_t(-1));
}

void SGSpatialSort::SlotsByIndex(std::vector<size_t>& slots, size_t numIndices) const {
    SlotsOfEntries(mPositions, slots, numIndices);
}

void SGSpatialSort::FindPositionsAt(size_t slot, unsigned int smoothingGroups, float radius,
                                    std::vector<unsigned int>& results, bool exactMatch) const {
    if (slot >= mPositions.size()) {
        results.clear();
        return;
    }
    Collect(*this, mPositions[slot].mPosition, smoothingGroups, radius, results, exactMatch, slot);
}

void SGSpatialSort::Collect(const SGSpatialSort& sort, const vxVector3D& position, unsigned int smoothingGroups,
                            float radius, std::vector<unsigned int>& results, bool exactMatch, size_t slot) {
    const uint32_t query = smoothingGroups;
    const std::vector<Entry>& entries = sort.mPositions;
    const std::vector<int32_t>& samples = sort.mSampleKeys;
    const vxVector3D& normal = sort.mPlaneNormal;
    if (exactMatch) {
        CollectInRadius(
            entries, samples, normal, position, radius, results,
            [query](const Entry& e) { return e.mSmoothGroups == query; }, slot);
    } else if (query == 0) {
        CollectInRadius(
            entries, samples, normal, position, radius, results, [](const Entry&) { return true; }, slot);
    } else {
        CollectInRadius(
            entries, samples, normal, position, radius, results,
            [query](const Entry& e) { return e.mSmoothGroups == 0 || (e.mSmoothGroups & query) != 0; }, slot);
    }
}

} // namespace Vorlix

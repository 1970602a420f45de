/*
 * Checks two spatial sorts, the vertex value type and the steps that cache sorts for a scene. The
 * sort tests build a cloud of points, run queries, and compare each answer both with a plain scan
 * over all points and with the order an infinite-radius query returned. Sorts filled piecemeal
 * must be closed before their answers are complete: SpatialSort by Finalize after Append,
 * SGSpatialSort by Prepare after Add. The cache tests run a compute step that puts one sort and
 * epsilon per mesh into a shared store, read them back through the store, and then run the destroy
 * step that removes them.
 */
#include "common/Hash.h"
#include "common/ProcessHelper.h"
#include "common/SharedPostProcessInfo.h"
#include "common/SpatialSort.h"
#include "postprocess/ComputeSpatialSortProcess.h"
#include "postprocess/DestroySpatialSortProcess.h"
#include "postprocess/SpatialSortCache.h"
#include "common/Vertex.h"

#include "support/TestLogStream.h"

#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

using Indices = std::vector<unsigned int>;

// The grouping of the sum matters. Float addition is not associative, and the expected sets are
// compared exactly, so another order of adding could round differently and move a point across the
// radius.
float SquaredDistance(const vxVector3D& a, const vxVector3D& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return (dx * dx + dy * dy) + dz * dz;
}

// Copies the representation instead of casting the pointer, which would break the aliasing rules.
// For non-negative floats the unsigned order of the bits is the numeric order, and NaN patterns
// lie above infinity.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Reference answers by scanning every position, in index order.
Indices BruteRadius(const std::vector<vxVector3D>& pts, const vxVector3D& q, float radius) {
    Indices out;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // radii. Without it a radius of -2 would square to 4 and match points.
    if (!(radius > 0.f)) return out;
    const float r2 = radius * radius;
    for (unsigned int i = 0; i < pts.size(); ++i)
        if (SquaredDistance(pts[i], q) < r2) out.push_back(i);
    return out;
}

// Identical: squared distance 0 or one of the six smallest denormals; a NaN
// distance never counts.
Indices BruteIdentical(const std::vector<vxVector3D>& pts, const vxVector3D& q) {
    // The scan runs in index order, so the result is ascending and can be compared with
    // Sorted(got) directly.
    Indices out;
    for (unsigned int i = 0; i < pts.size(); ++i)
        if (Bits(SquaredDistance(pts[i], q)) <= 6u) out.push_back(i);
    return out;
}

// Takes its argument by value, so the caller's vector keeps the order in which the sort returned
// it and can still be passed to InSortedOrder.
Indices Sorted(Indices v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Whether sub appears in the same relative order in the full sorted order.
bool InSortedOrder(const Indices& sub, const std::vector<size_t>& rank) {
    // Starting at 1 lets empty and one-element results pass. The comparison is strict, so an index
    // returned twice in a row fails as well, because its rank equals itself.
    for (size_t i = 1; i < sub.size(); ++i)
        if (rank[sub[i - 1]] >= rank[sub[i]]) return false;
    return true;
}

struct Cloud {
    std::vector<vxVector3D> points;
    std::vector<vxVector3D> queries;
    std::vector<float> radii;
};

// Random points around an offset plus the awkward cases: clusters of exact
// duplicates, neighbours one float step away, points exactly on or next to a
// query's radius, tiny values around the origin and a few non-finite points.
Cloud MakeCloud(unsigned int seed, float offset, float extent) {
    // The standard fixes the output of mt19937 but not that of the distributions, so the points
    // can differ between standard libraries. Tests therefore derive their expected results from
    // the cloud itself.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-extent, extent);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    std::uniform_int_distribution<int> dupCount(1, 6);
    Cloud c;
    // Radii scale with the extent, so each cloud gets small and large neighbourhoods. At extent
    // 1e-20 the smallest radius is 1e-23, whose square underflows to 0, so the strict comparison
    // finds nothing, not even the point itself.
    c.radii = {extent * 1e-3f, extent * 0.01f, extent * 0.1f, extent * 0.37f};

    // The offset applies to x and y but not z, so the cloud is centred on (offset, offset, 0). The
    // tests use that centre for their infinite-radius query.
    auto random = [&] { return vxVector3D(offset + coord(rng), offset + coord(rng), coord(rng)); };
    for (int i = 0; i < 800; ++i) c.points.push_back(random());
    for (int i = 0; i < 100; ++i) {
        const vxVector3D base = random();
        for (int k = dupCount(rng); k > 0; --k) c.points.push_back(base);
        // Two near neighbours are added: the first differs from the base by one float step up in
        // x, the second keeps that change and also goes one step down in z.
        vxVector3D ulp = base;
        ulp.x = std::nextafter(ulp.x, std::numeric_limits<float>::infinity());
        c.points.push_back(ulp);
        ulp.z = std::nextafter(ulp.z, -std::numeric_limits<float>::infinity());
        c.points.push_back(ulp);
    }
    // One cluster longer than the blocks the sort looks up in.
    const vxVector3D big = random();
    for (int k = 0; k < 100; ++k) c.points.push_back(big);
    c.queries.push_back(big);
    // Points at (about) a radius from a query point, in random directions.
    for (int i = 0; i < 300; ++i) {
        // The modulus 800 picks from the plain random points pushed first. This holds only because
        // the shuffle comes later.
        const vxVector3D q = c.points[rng() % 800];
        vxVector3D dir(unit(rng), unit(rng), unit(rng));
        // A direction this short would lose its precision when normalised, so it is skipped, and
        // fewer than 300 points may be added here.
        if (dir.SquareLength() < 1e-4f) continue;
        dir.Normalize();
        const float r = c.radii[rng() % c.radii.size()];
        // Exactly r, one step below and one step above. As the radius is exclusive, only the
        // middle value lies inside before rounding; adding the offset to q rounds again, which is
        // why the expected answer comes from the scan and not from the scale chosen.
        const float scale[] = {r, std::nextafter(r, 0.f), std::nextafter(r, 2 * r)};
        c.points.push_back(q + dir * scale[rng() % 3]);
        c.queries.push_back(q);
    }
    // These values straddle the limit for identical points. Measured from the origin, 9e-23
    // squares to 8.1e-45, which rounds to the sixth denormal and still counts, while 1e-22 squares
    // to 1e-44, which rounds to the seventh and does not.
    const float tiny[] = {0.f, -0.f, 1e-23f, -1e-23f, 5e-23f, 9e-23f, 1e-22f, 2e-22f, 1e-38f, 1e-45f, -1e-45f};
    for (float t : tiny) {
        c.points.push_back(vxVector3D(t, 0.f, 0.f));
        c.points.push_back(vxVector3D(0.f, t, -t));
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Exactly four points are non-finite, and both cloud tests subtract 4 from the point count.
    // Adding or removing one here means changing both.
    c.points.push_back(vxVector3D(inf, 0.f, 0.f));
    c.points.push_back(vxVector3D(inf, -inf, 0.f));
    c.points.push_back(vxVector3D(0.f, nan, 0.f));
    c.points.push_back(vxVector3D(-nan, 1.f, 2.f));

    // Mixes the groups so that duplicates and near neighbours do not sit at consecutive indices.
    // From here on, an index says nothing about how its point was made.
    std::shuffle(c.points.begin(), c.points.end(), rng);
    for (int i = 0; i < 250; ++i) c.queries.push_back(c.points[rng() % c.points.size()]);
    for (int i = 0; i < 100; ++i) c.queries.push_back(random());
    for (float t : tiny) c.queries.push_back(vxVector3D(t, 0.f, 0.f));
    // From a non-finite query each distance is infinite or NaN, even to the same point, since inf
    // - inf is NaN. Such queries must therefore find nothing.
    c.queries.push_back(vxVector3D(inf, 0.f, 0.f));
    c.queries.push_back(vxVector3D(0.f, nan, 0.f));
    return c;
}

// One parameter set for the cloud tests. The name becomes part of the test name, so it must be
// unique and use only letters, digits and underscores; extent is the half-width of the cloud
// around the offset.
struct CloudCase {
    const char* name;
    float offset;
    float extent;
};

class SpatialSortCloudTest : public ::testing::TestWithParam<CloudCase> {};

// Compares each query with the scan twice over: the set of indices must be equal, and their order
// must follow the one full order of this sort.
TEST_P(SpatialSortCloudTest, QueriesMatchBruteForce) {
    const CloudCase cc = GetParam();
    for (unsigned int seed : {1u, 42u, 2024u}) {
        SCOPED_TRACE(seed);
        const Cloud c = MakeCloud(seed, cc.offset, cc.extent);
        const SpatialSort sort(c.points.data(), static_cast<unsigned int>(c.points.size()), sizeof(vxVector3D));
        ASSERT_EQ(sort.Size(), c.points.size());

        // The full sorted order, from the finite points an infinite radius finds.
        Indices all;
        // Any finite squared distance is below infinity, while the infinite and NaN distances of
        // the non-finite points fail the strict comparison. The result lists the finite points in
        // the sort's own order.
        sort.FindPositions(vxVector3D(cc.offset, cc.offset, 0.f), std::numeric_limits<float>::infinity(), all);
        // Non-finite points keep rank 0, which would clash with the first real entry. That does no
        // harm, because the comparison with the scan has already stopped the test if such an index
        // were returned.
        std::vector<size_t> rank(c.points.size(), 0);
        for (size_t i = 0; i < all.size(); ++i) rank[all[i]] = i;
        ASSERT_EQ(all.size(), c.points.size() - 4); // the four non-finite points

        // One buffer serves all queries, so entries left over from an earlier query would show up
        // as a mismatch.
        Indices got;
        for (const vxVector3D& q : c.queries) {
            SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z);
            sort.FindIdenticalPositions(q, got);
            ASSERT_EQ(Sorted(got), BruteIdentical(c.points, q));
            EXPECT_TRUE(InSortedOrder(got, rank));
            for (float r : c.radii) {
                sort.FindPositions(q, r, got);
                ASSERT_EQ(Sorted(got), BruteRadius(c.points, q, r)) << "radius " << r;
                EXPECT_TRUE(InSortedOrder(got, rank));
            }
        }
    }
}

// The clouds strain float precision in different ways. Near 1e5 neighbouring floats are about
// 0.0078 apart, more than the smallest radius of 0.001 in that cloud, and with extent 1e-20 the
// squared distances are denormal or zero.
const CloudCase kClouds[] = {
    {"Unit", 0.f, 1.f}, {"FarFromOrigin", 1e5f, 1.f}, {"Wide", -3e3f, 1e3f}, {"Tiny", 0.f, 1e-20f}};

std::string CloudName(const ::testing::TestParamInfo<CloudCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Clouds, SpatialSortCloudTest, ::testing::ValuesIn(kClouds), CloudName);

// The third point is exactly 1 from the origin, so radius 1 must leave it out and 1.001 must take
// it in.
const vxVector3D kTwoAtOriginOneOnX[] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};

// Radius queries at the origin on kTwoAtOriginOneOnX: the radius is exclusive.
struct RadiusCase {
    float radius;
    Indices expected;
};
// The negative case catches a query that squares the radius without looking at its sign: 4 would
// exceed all squared distances here and return all three points.
const RadiusCase kRadiusCasesAtOrigin[] = {{1.f, {0, 1}}, {1.001f, {0, 1, 2}}, {0.f, {}}, {-2.f, {}},
                                           {std::numeric_limits<float>::quiet_NaN(), {}}};

TEST(SpatialSort, RadiusIsExclusiveAndRadiusZeroFindsNothing) {
    const SpatialSort sort(kTwoAtOriginOneOnX, 3, sizeof(vxVector3D));
    // Starts with a stray value to show that a query replaces the buffer's contents instead of
    // appending to them. The empty cases come after full ones and check the same thing again.
    Indices got = {99};
    for (const RadiusCase& c : kRadiusCasesAtOrigin) {
        sort.FindPositions(vxVector3D(0, 0, 0), c.radius, got);
        EXPECT_EQ(Sorted(got), c.expected) << "radius " << c.radius;
    }
    sort.FindIdenticalPositions(vxVector3D(0, 0, 0), got);
    EXPECT_EQ(Sorted(got), (Indices{0, 1}));
}

// Positions near the top of the float range, where projections and squared distances can overflow,
// must still find themselves.
TEST(SpatialSort, HugePositions) {
    // The first projection overflows to infinity, the second does not.
    const vxVector3D pts[] = {{3e38f, 3e38f, 3e38f}, {3e38f, 1e38f, 1e38f}, {0, 0, 0}};
    const SpatialSort sort(pts, 3, sizeof(vxVector3D));
    Indices got;
    // The second point is 2e38 away in y, and the square of that overflows to infinity. Infinity
    // is not below an infinite radius squared either, so both radii give only point 0, whose
    // distance to itself is 0.
    for (float r : {1.f, std::numeric_limits<float>::infinity()}) {
        sort.FindPositions(pts[0], r, got);
        EXPECT_EQ(got, BruteRadius({pts, pts + 3}, pts[0], r)) << r;
        EXPECT_EQ(got, (Indices{0})) << r;
    }
    sort.FindIdenticalPositions(pts[1], got);
    EXPECT_EQ(got, (Indices{1}));
}

TEST(SpatialSort, IdenticalMeansAlmostBitEqual) {
    // The step above 1 is about 1.2e-7, and its square, about 1.4e-14, is far above the few
    // denormals that count as identical. So point 1 must not be returned for point 0.
    const vxVector3D pts[] = {{1.f, 0, 0}, {std::nextafter(1.f, 2.f), 0, 0}, {0, 0, 0}, {1e-23f, 0, 0}};
    const SpatialSort sort(pts, 4, sizeof(vxVector3D));
    Indices got;
    sort.FindIdenticalPositions(pts[0], got);
    EXPECT_EQ(got, (Indices{0}));
    // 1e-46 squared underflows: the two count as the same point even though
    // their projections are far apart as floats.
    sort.FindIdenticalPositions(pts[2], got);
    EXPECT_EQ(Sorted(got), (Indices{2, 3}));
}

// Covers positions embedded in a larger struct, filling in several parts, and reuse of a sort for
// new data.
TEST(SpatialSort, StrideAppendAndRefill) {
    struct Interleaved {
        vxVector3D position;
        vxVector3D normal;
        unsigned char pad;
    };
    Interleaved data[3] = {};
    data[0].position = {5, 5, 5};
    data[1].position = {0, 0, 0};
    data[2].position = {5, 5, 5};
    data[1].normal = {5, 5, 5}; // must not be read as a position

    SpatialSort sort;
    // The last argument defers the sorting, so Finalize must follow before the queries. Indices
    // run on across calls: the single point of the second Append becomes index 2, not 0.
    sort.Append(&data[0].position, 2, sizeof(Interleaved), false);
    sort.Append(&data[2].position, 1, sizeof(Interleaved), false);
    sort.Finalize();
    Indices got;
    sort.FindIdenticalPositions(vxVector3D(5, 5, 5), got);
    EXPECT_EQ(Sorted(got), (Indices{0, 2}));

    // Fill replaces what was there: the size is 3, not 6, and the old position (5, 5, 5) is no
    // longer found.
    sort.Fill(kTwoAtOriginOneOnX, 3, sizeof(vxVector3D));
    EXPECT_EQ(sort.Size(), 3u);
    sort.FindIdenticalPositions(vxVector3D(5, 5, 5), got);
    EXPECT_TRUE(got.empty());
}

// Adds 20000 points one call at a time and sorts once at the end. The points form a grid 100 wide,
// so (42, 17) is unique and has index 17 * 100 + 42 = 1742.
TEST(SpatialSort, ManySmallAppends) {
    std::vector<vxVector3D> pts;
    for (int i = 0; i < 20000; ++i) pts.emplace_back(float(i % 100), float(i / 100), 0.f);
    SpatialSort sort;
    for (const vxVector3D& p : pts) sort.Append(&p, 1, sizeof(vxVector3D), false);
    sort.Finalize();
    Indices got;
    sort.FindIdenticalPositions(vxVector3D(42, 17, 0), got);
    EXPECT_EQ(got, (Indices{1742}));
}

TEST(SpatialSort, MappingTableGroupsRunsFromTheirFirstEntry) {
    const vxVector3D pts[] = {{0, 0, 0}, {0.6f, 0, 0}, {1.2f, 0, 0}};
    const SpatialSort sort(pts, 3, sizeof(vxVector3D));
    Indices fill;
    EXPECT_EQ(sort.GenerateMappingTable(fill, 1.f), 2u);
    EXPECT_EQ(fill, (Indices{0, 0, 1}));

    // Duplicates share a group; every index gets one.
    const vxVector3D dup[] = {{3, 3, 3}, {0, 0, 0}, {3, 3, 3}, {0, 0, 0}, {9, 0, 0}};
    const SpatialSort dupSort(dup, 5, sizeof(vxVector3D));
    // The buffer starts too long and full of a value that is no valid group, so the call has to
    // shrink it to one entry per point and overwrite each of them.
    fill.assign(10, 77);
    EXPECT_EQ(dupSort.GenerateMappingTable(fill, 1e-3f), 3u);
    ASSERT_EQ(fill.size(), 5u);
    EXPECT_EQ(fill[0], fill[2]);
    EXPECT_EQ(fill[1], fill[3]);
    EXPECT_NE(fill[0], fill[1]);
    EXPECT_NE(fill[4], fill[0]);
    // Group numbers run below the returned count, so a caller can size an array by that count and
    // index it with them. Which group gets which number is left open here.
    for (unsigned int g : fill) EXPECT_LT(g, 3u);
}

// A sort that was never filled or finalized can still be queried. Each output buffer starts
// non-empty to show that it is cleared and not merely left alone.
TEST(SpatialSort, EmptySortAnswersNothing) {
    SpatialSort sort;
    Indices got = {1, 2};
    sort.FindPositions(vxVector3D(0, 0, 0), 1.f, got);
    EXPECT_TRUE(got.empty());
    got = {1};
    sort.FindIdenticalPositions(vxVector3D(0, 0, 0), got);
    EXPECT_TRUE(got.empty());
    Indices fill = {4, 5, 6};
    EXPECT_EQ(sort.GenerateMappingTable(fill, 1.f), 0u);
    EXPECT_TRUE(fill.empty());

    // A null pointer is accepted when the count is 0.
    sort.Fill(nullptr, 0, sizeof(vxVector3D));
    EXPECT_EQ(sort.Size(), 0u);
}

// ---- SGSpatialSort ----

// Reference mask test, written out case by case.
bool MaskFits(uint32_t entry, uint32_t query, bool exact) {
    // Exact mode compares whole masks, so 0 matches only 0. Otherwise 0 on either side fits
    // anything, and two non-zero masks need a common bit: 0x6 and 0x3 share 0x2, while 0x6 and 0x9
    // share nothing.
    if (exact) return entry == query;
    if (query == 0) return true;
    if (entry == 0) return true;
    return (entry & query) != 0;
}

// Mostly a few low bits, so that masks overlap often, plus no group, the top
// bit, all bits and arbitrary masks.
uint32_t RandomMask(std::mt19937& rng) {
    // Zero is listed twice and so comes up twice as often as the others. The pick ranges over one
    // more value than the table holds, and that last value yields an arbitrary mask, about one
    // time in twelve.
    static const uint32_t kMasks[] = {0u, 0u, 0x1u, 0x2u, 0x3u, 0x4u, 0x6u, 0x9u, 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
    const size_t pick = rng() % (sizeof kMasks / sizeof kMasks[0] + 1);
    return pick < sizeof kMasks / sizeof kMasks[0] ? kMasks[pick] : static_cast<uint32_t>(rng());
}

// Index the caller assigns to the i-th added point: not the insertion order.
unsigned int CornerIndex(size_t i) { return static_cast<unsigned int>(3 * i + 1000); }

// An empty fixture, needed so that the same clouds can be instantiated for a second suite under
// its own name.
class SGSpatialSortCloudTest : public ::testing::TestWithParam<CloudCase> {};

// Repeats the comparison for the sort with masks. The indices are chosen by the caller, so each
// expected result has to be mapped through CornerIndex.
TEST_P(SGSpatialSortCloudTest, QueriesMatchBruteForce) {
    const CloudCase cc = GetParam();
    for (unsigned int seed : {7u, 99u, 31337u}) {
        SCOPED_TRACE(seed);
        const Cloud c = MakeCloud(seed, cc.offset, cc.extent);
        // Masks come from a separate generator, so drawing more or fewer of them leaves the cloud
        // for a given seed unchanged.
        std::mt19937 rng(seed * 3 + 1);
        std::vector<uint32_t> masks(c.points.size());
        SGSpatialSort sort;
        for (size_t i = 0; i < c.points.size(); ++i) {
            masks[i] = RandomMask(rng);
            sort.Add(c.points[i], CornerIndex(i), masks[i]);
        }
        sort.Prepare();
        ASSERT_EQ(sort.Size(), c.points.size());

        // Rank of every index in the sorted order, from the finite points an
        // infinite radius finds.
        Indices all;
        // Query mask 0 without exact matching fits each entry, so only the distance decides, as in
        // the plain sort.
        sort.FindPositions(vxVector3D(cc.offset, cc.offset, 0.f), 0, std::numeric_limits<float>::infinity(), all);
        ASSERT_EQ(all.size(), c.points.size() - 4); // the four non-finite points
        // The table is indexed by the caller's indices, which start at 1000 and go up in threes.
        // CornerIndex of the count lies beyond the largest index in use, so it is a large enough
        // size.
        std::vector<size_t> rank(CornerIndex(c.points.size()), 0);
        for (size_t i = 0; i < all.size(); ++i) rank[all[i]] = i;

        Indices got, expected;
        for (const vxVector3D& q : c.queries) {
            SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z);
            for (float r : c.radii) {
                for (int k = 0; k < 2; ++k) {
                    // Each query mask once inexact, then a fresh one exact.
                    const uint32_t mask = RandomMask(rng);
                    const bool exact = k == 1;
                    sort.FindPositions(q, mask, r, got, exact);
                    // Filled in order of i, and CornerIndex grows with i, so this list is already
                    // ascending and needs no sorting before the comparison.
                    expected.clear();
                    for (size_t i = 0; i < c.points.size(); ++i)
                        if (SquaredDistance(c.points[i], q) < r * r && MaskFits(masks[i], mask, exact))
                            expected.push_back(CornerIndex(i));
                    ASSERT_EQ(Sorted(got), expected) << "radius " << r << " mask " << std::hex << mask << " exact " << exact;
                    EXPECT_TRUE(InSortedOrder(got, rank));
                }
            }
        }

        // A query at an added point, started from that point's slot, finds
        // what the plain query finds, in the same order.
        std::vector<size_t> slots;
        // The second argument is the length of the table, so it must exceed the largest index.
        // Slots are positions in the prepared order, so they have to be fetched after Prepare.
        sort.SlotsByIndex(slots, CornerIndex(c.points.size()));
        Indices fromSlot;
        for (size_t i = 0; i < c.points.size(); ++i) {
            ASSERT_LT(slots[CornerIndex(i)], sort.Size());
            for (float r : c.radii) {
                const uint32_t mask = RandomMask(rng);
                for (bool exact : {false, true}) {
                    sort.FindPositions(c.points[i], mask, r, got, exact);
                    sort.FindPositionsAt(slots[CornerIndex(i)], mask, r, fromSlot, exact);
                    // Compares without sorting, because both queries must agree on the order too.
                    // The loop also takes in the four non-finite points, so starting from their
                    // slots has to match the plain query as well.
                    ASSERT_EQ(fromSlot, got) << "point " << i << " radius " << r << " exact " << exact;
                }
            }
        }
        EXPECT_EQ(slots[0], sort.Size()); // an index no entry has
    }
}

INSTANTIATE_TEST_SUITE_P(Clouds, SGSpatialSortCloudTest, ::testing::ValuesIn(kClouds), CloudName);

// All four entries share one position, so the distance always fits and the mask alone decides.
TEST(SGSpatialSort, MaskTestAtOnePosition) {
    const vxVector3D p(2, -1, 0.5f);
    SGSpatialSort sort;
    const uint32_t masks[] = {0x1, 0x2, 0x0, 0x3};
    for (unsigned int i = 0; i < 4; ++i) sort.Add(p, 10 + i, masks[i]);
    sort.Prepare();

    struct Case {
        uint32_t query;
        bool exact;
        Indices expected; // indices 10 + position in masks
    };
    // For query 0x2 without exact matching, entry 11 has the same mask, 12 has mask 0 and fits
    // anything, and 13 has 0x3, which contains the bit; entry 10 with 0x1 drops out. Query 0x4
    // shares no bit with any entry and so finds only 12.
    const Case cases[] = {
        {0x1, false, {10, 12, 13}}, {0x0, false, {10, 11, 12, 13}}, {0x3, true, {13}},
        {0x2, false, {11, 12, 13}}, {0x4, false, {12}},             {0x0, true, {12}},
        {0x1, true, {10}},          {0x4, true, {}},                {0xFFFFFFFFu, false, {10, 11, 12, 13}},
    };
    Indices got = {99};
    for (const Case& c : cases) {
        sort.FindPositions(p, c.query, 1e-3f, got, c.exact);
        EXPECT_EQ(Sorted(got), c.expected) << std::hex << c.query << " exact " << c.exact;
    }
}

TEST(SGSpatialSort, RadiusIsExclusive) {
    SGSpatialSort sort;
    // All entries carry the mask that is queried, so exact and inexact matching must give the same
    // answers for each radius.
    for (unsigned int i = 0; i < 3; ++i) sort.Add(kTwoAtOriginOneOnX[i], i, 0x1);
    sort.Prepare();
    Indices got = {99};
    for (const RadiusCase& c : kRadiusCasesAtOrigin) {
        sort.FindPositions(vxVector3D(0, 0, 0), 0x1, c.radius, got);
        EXPECT_EQ(Sorted(got), c.expected) << "radius " << c.radius;
        sort.FindPositions(vxVector3D(0, 0, 0), 0x1, c.radius, got, true);
        EXPECT_EQ(Sorted(got), c.expected) << "exact, radius " << c.radius;
    }
}

// Follows one sort through its states: empty, filled but not prepared, prepared, then extended and
// prepared again.
TEST(SGSpatialSort, EmptyUnpreparedAndAddedAfterPrepare) {
    SGSpatialSort sort;
    Indices got = {1, 2};
    sort.FindPositions(vxVector3D(0, 0, 0), 0, 1.f, got);
    EXPECT_TRUE(got.empty());
    sort.Prepare();
    EXPECT_EQ(sort.Size(), 0u);

    // Added in descending projection order and queried before Prepare: the
    // answers may miss entries but never invent or read beyond them.
    std::vector<vxVector3D> pts;
    for (int i = 0; i < 200; ++i) pts.emplace_back(float(200 - i), float(i % 7), 0.f);
    for (size_t i = 0; i < pts.size(); ++i) sort.Add(pts[i], CornerIndex(i), 0x1);
    for (const vxVector3D& q : pts) {
        sort.FindPositions(q, 0, 2.5f, got);
        const Indices expected = [&] {
            Indices e;
            for (size_t i = 0; i < pts.size(); ++i)
                if (SquaredDistance(pts[i], q) < 2.5f * 2.5f) e.push_back(CornerIndex(i));
            return e;
        }();
        const Indices sortedGot = Sorted(got);
        // std::includes needs both ranges ascending, which expected is by construction. It also
        // counts repeats, so an index returned twice fails even if it is a correct one.
        EXPECT_TRUE(std::includes(expected.begin(), expected.end(), sortedGot.begin(), sortedGot.end()));
    }

    sort.Prepare();
    // Neighbouring points differ by 1 in x, so a radius of 0.5 around a point reaches only that
    // point.
    sort.FindPositions(pts[5], 0, 0.5f, got);
    EXPECT_EQ(got, (Indices{CornerIndex(5)}));

    // An entry added after Prepare counts once the sort is prepared again,
    // even past the blocks built for the earlier entries.
    sort.Add(pts[5], 7, 0x2);
    sort.Add(vxVector3D(-50, 0, 0), 8, 0x2);
    sort.Prepare();
    sort.FindPositions(pts[5], 0x2, 0.5f, got);
    EXPECT_EQ(Sorted(got), (Indices{7}));
    sort.FindPositions(pts[5], 0, 0.5f, got);
    EXPECT_EQ(Sorted(got), (Indices{7, CornerIndex(5)}));
    sort.FindPositions(vxVector3D(-50, 0, 0), 0x2, 0.5f, got, true);
    EXPECT_EQ(got, (Indices{8}));
}

TEST(SGSpatialSort, LargeMeshQueriesStayLocalAndReuseTheResultBuffer) {
    // 2^17 corners, four at each point of a jittered 32^3 grid (points at
    // least 20 apart) with masks 1, 2, 3 and 0, added in grid order. Sorting
    // or scanning beyond the query's slice in quadratic time would make this
    // take far too long.
    const uint32_t masks[] = {0x1, 0x2, 0x3, 0x0};
    const unsigned int side = 32;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> jitter(-5.f, 5.f);
    std::vector<vxVector3D> points;
    for (unsigned int z = 0; z < side; ++z)
        for (unsigned int y = 0; y < side; ++y)
            for (unsigned int x = 0; x < side; ++x)
                points.emplace_back(30.f * x + jitter(rng), 30.f * y + jitter(rng), 30.f * z + jitter(rng));
    SGSpatialSort sort;
    // Corner k of point p gets index 4 * p + k, so a result can be checked by arithmetic from p
    // alone.
    for (unsigned int p = 0; p < points.size(); ++p)
        for (unsigned int k = 0; k < 4; ++k) sort.Add(points[p], 4 * p + k, masks[k]);
    sort.Prepare();
    ASSERT_EQ(sort.Size(), points.size() * 4);

    Indices got;
    // A query here matches at most four corners, so eight places are enough. If the pointer and
    // capacity are unchanged at the end, no query has replaced or regrown the caller's buffer.
    got.reserve(8);
    const unsigned int* const buffer = got.data();
    // Counts failures instead of asserting on each query, which keeps the loop over 2^17 corners
    // cheap and a broken run from flooding the output.
    size_t mismatches = 0;
    for (unsigned int p = 0; p < points.size(); ++p) {
        const unsigned int base = 4 * p;
        for (unsigned int k = 0; k < 4; ++k) {
            sort.FindPositions(points[p], masks[k], 0.25f, got);
            // Sorts in place rather than through Sorted, which would copy the vector and allocate
            // for each query.
            std::sort(got.begin(), got.end());
            // Masks 1 and 2 (k = 0 and 1) match themselves, 0x3 and 0x0, so for k = 1 the result
            // is base + 1, base + 2, base + 3. Masks 0x3 and 0x0 (k = 2 and 3) match all four
            // corners.
            const unsigned int shared[] = {base + k, base + 2, base + 3};
            const unsigned int every[] = {base, base + 1, base + 2, base + 3};
            const bool ok = k < 2 ? std::equal(got.begin(), got.end(), std::begin(shared), std::end(shared))
                                  : std::equal(got.begin(), got.end(), std::begin(every), std::end(every));
            if (!ok) ++mismatches;
            sort.FindPositions(points[p], masks[k], 0.25f, got, true);
            // The four masks at a point differ, so exact matching must return just the corner
            // asked for.
            if (got.size() != 1 || got[0] != base + k) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(got.data(), buffer);
    EXPECT_EQ(got.capacity(), 8u);
}

// ---- Vertex ----

struct MeshFixture {
    vxMesh mesh;
    explicit MeshFixture(unsigned int n) {
        mesh.mNumVertices = n;
        mesh.mVertices = new vxVector3D[n];
        // Each vertex gets its own position; vertex 1 is (1, 2, 3), a value the WriteTo test
        // relies on.
        for (unsigned int i = 0; i < n; ++i) mesh.mVertices[i] = vxVector3D(float(i), 2.f * i, 3.f * i);
    }
    // Only builds the array, sized by the vertex count; the caller has to store it in the stream
    // it is meant for. A different base per stream exposes mixed-up streams: base 4 gives (5, 3,
    // 4) at vertex 1.
    vxVector3D* AddVectors(float base) {
        auto* v = new vxVector3D[mesh.mNumVertices];
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) v[i] = vxVector3D(base + i, base - i, base * i);
        return v;
    }
    vxColor4D* AddColors(float base) {
        auto* c = new vxColor4D[mesh.mNumVertices];
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) c[i] = vxColor4D(base, base + i, 1.f, 0.5f * i);
        return c;
    }
};

bool IsZero(const vxVector3D& v) { return v == vxVector3D(); }

TEST(Vertex, ReadsPresentStreamsUpToFirstAbsentSet) {
    MeshFixture f(3);
    f.mesh.mNormals = f.AddVectors(1.f);
    // Tangents count only together with bitangents, so both members must stay zero here although
    // tangents exist.
    f.mesh.mTangents = f.AddVectors(2.f); // no bitangents
    f.mesh.mTextureCoords[0] = f.AddVectors(3.f);
    // Reading stops at the first absent set, so set 2 is ignored even though it has data. The
    // colour sets follow the same rule, with 2 as the first absent one.
    f.mesh.mTextureCoords[2] = f.AddVectors(4.f); // set 1 absent
    f.mesh.mColors[0] = f.AddColors(5.f);
    f.mesh.mColors[1] = f.AddColors(6.f);

    const Vertex v(&f.mesh, 2);
    EXPECT_EQ(v.position, f.mesh.mVertices[2]);
    EXPECT_EQ(v.normal, f.mesh.mNormals[2]);
    EXPECT_TRUE(IsZero(v.tangent));
    EXPECT_TRUE(IsZero(v.bitangent));
    EXPECT_EQ(v.texcoords[0], f.mesh.mTextureCoords[0][2]);
    EXPECT_TRUE(IsZero(v.texcoords[2]));
    EXPECT_EQ(v.colors[0], f.mesh.mColors[0][2]);
    EXPECT_EQ(v.colors[1], f.mesh.mColors[1][2]);
    EXPECT_EQ(v.colors[2], vxColor4D());

    const Vertex zero;
    EXPECT_TRUE(IsZero(zero.position) && IsZero(zero.texcoords[7]));
    EXPECT_EQ(zero.colors[7], vxColor4D());
}

// All streams are present, so each member has data that an operator could wrongly leave out.
TEST(Vertex, ArithmeticCoversEveryMember) {
    MeshFixture f(2);
    f.mesh.mNormals = f.AddVectors(1.f);
    f.mesh.mTangents = f.AddVectors(2.f);
    f.mesh.mBitangents = f.AddVectors(3.f);
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) f.mesh.mTextureCoords[i] = f.AddVectors(4.f + i);
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) f.mesh.mColors[i] = f.AddColors(10.f + i);

    const Vertex a(&f.mesh, 0), b(&f.mesh, 1);
    const Vertex mid = (a + b) * 0.5f;
    // Performs the same steps in the same order as the expression under test, which is what allows
    // comparing floats for equality.
    auto half = [](const vxVector3D& x, const vxVector3D& y) { return (x + y) * 0.5f; };
    EXPECT_EQ(mid.position, half(a.position, b.position));
    EXPECT_EQ(mid.normal, half(a.normal, b.normal));
    EXPECT_EQ(mid.tangent, half(a.tangent, b.tangent));
    EXPECT_EQ(mid.bitangent, half(a.bitangent, b.bitangent));
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i)
        EXPECT_EQ(mid.texcoords[i], half(a.texcoords[i], b.texcoords[i])) << i;
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i)
        EXPECT_EQ(mid.colors[i], (a.colors[i] + b.colors[i]) * 0.5f) << i;
    // The two normals are (1, 1, 0) and (2, 0, 1), so their mean is (1.5, 0.5, 0.5) with a length
    // of about 1.66.
    EXPECT_NE(mid.normal.Length(), 1.f); // not normalised

    Vertex acc = a;
    acc += b;
    acc *= 0.5f;
    // A comparison of all bytes, so a member forgotten by either compound operator shows up
    // without being named here.
    EXPECT_EQ(std::memcmp(&acc, &mid, sizeof(Vertex)), 0);
}

TEST(Vertex, WriteToFillsOnlyExistingStreams) {
    MeshFixture src(2);
    src.mesh.mNormals = src.AddVectors(1.f);
    src.mesh.mTangents = src.AddVectors(2.f);
    src.mesh.mBitangents = src.AddVectors(3.f);
    src.mesh.mTextureCoords[0] = src.AddVectors(4.f);
    src.mesh.mTextureCoords[1] = src.AddVectors(5.f);
    src.mesh.mColors[0] = src.AddColors(6.f);
    const Vertex v(&src.mesh, 1);

    // The target has no tangents, bitangents or colours, although the vertex carries all of them.
    // WriteTo must skip those null streams and must not create them.
    MeshFixture dst(2);
    dst.mesh.mNormals = dst.AddVectors(0.f);
    dst.mesh.mTextureCoords[0] = dst.AddVectors(0.f);
    dst.mesh.mTextureCoords[2] = dst.AddVectors(0.f); // after an absent set: left alone
    const vxVector3D untouched = dst.mesh.mTextureCoords[2][0];
    v.WriteTo(&dst.mesh, 0);
    EXPECT_EQ(dst.mesh.mVertices[0], v.position);
    EXPECT_EQ(dst.mesh.mNormals[0], v.normal);
    EXPECT_EQ(dst.mesh.mTextureCoords[0][0], v.texcoords[0]);
    EXPECT_EQ(dst.mesh.mTextureCoords[2][0], untouched);
    EXPECT_EQ(dst.mesh.mVertices[1], vxVector3D(1, 2, 3)); // other slots unchanged
}

// ---- Spatial-sort cache steps ----

TEST(SpatialSortCache, KeyHash) {
    // Pins the hash of the key, so a change to either the key text or the hash function is noticed
    // here.
    EXPECT_EQ(SuperFastHash(kSpatialSortCacheKey), 0x43CDBCE0u);
}

// Both steps must give the same answer for the same flags, or a cache could be stored and never
// removed. Without a shared store they are inactive whatever the flags are.
TEST(SpatialSortCache, ActiveOnlyWithStoreAndCacheUsers) {
    SharedPostProcessInfo store;
    ComputeSpatialSortProcess compute;
    DestroySpatialSortProcess destroy;
    // Smooth normals alone do not switch the steps on, but they do not block them either when
    // another flag asks for the cache. The case with all bits except 0x23 set shows that no flag
    // outside those bits is enough.
    const struct {
        unsigned int flags;
        bool active;
    } cases[] = {
        {vxProcess_CalcTangents, true}, {vxProcess_JoinVertices, true}, {vxProcess_GenNormals, true},
        {vxProcess_GenSmoothNormals, false}, {vxProcess_GenSmoothNormals | vxProcess_CalcTangents, true},
        {0, false}, {0xFFFFFFFFu & ~0x23u, false}, {0xFFFFFFFFu, true},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(compute.IsActive(c.flags)) << std::hex << c.flags;
        EXPECT_FALSE(destroy.IsActive(c.flags)) << std::hex << c.flags;
    }
    compute.SetSharedData(&store);
    destroy.SetSharedData(&store);
    for (const auto& c : cases) {
        EXPECT_EQ(compute.IsActive(c.flags), c.active) << std::hex << c.flags;
        EXPECT_EQ(destroy.IsActive(c.flags), c.active) << std::hex << c.flags;
    }
}

vxMesh* MakeMesh(const std::vector<vxVector3D>& positions) {
    auto* mesh = new vxMesh();
    mesh->mNumVertices = static_cast<unsigned int>(positions.size());
    // A mesh without positions gets no vertex array at all, which gives the cache step an empty
    // mesh to deal with.
    if (!positions.empty()) {
        mesh->mVertices = new vxVector3D[positions.size()];
        std::copy(positions.begin(), positions.end(), mesh->mVertices);
    }
    return mesh;
}

void SetMeshes(vxScene& scene, const std::vector<vxMesh*>& meshes) {
    scene.mNumMeshes = static_cast<unsigned int>(meshes.size());
    // The scene gets its own pointer array, so the vector passed in may be a temporary. The meshes
    // themselves are not copied.
    scene.mMeshes = new vxMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), scene.mMeshes);
}

TEST(SpatialSortCache, ExecuteStoresOnePairPerMeshAndDestroyRemovesIt) {
    // Has to exist before Execute runs, since it records the log output checked below.
    VorlixTest::ScopedTestLogger log;
    SharedPostProcessInfo store;
    ComputeSpatialSortProcess compute;
    DestroySpatialSortProcess destroy;
    compute.SetSharedData(&store);
    destroy.SetSharedData(&store);

    vxScene scene;
    SetMeshes(scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}), MakeMesh({}), MakeMesh({{5, 5, 5}, {-5, 2, 1}})});
    compute.Execute(&scene);
    EXPECT_TRUE(log.record().contains("Generate spatially-sorted vertex cache"));

    SpatialSortCache* cache = nullptr;
    ASSERT_TRUE(store.GetProperty(kSpatialSortCacheKey, cache));
    ASSERT_EQ(cache->size(), 3u);
    Indices got;
    (*cache)[0].first.FindIdenticalPositions(vxVector3D(0, 0, 0), got);
    EXPECT_EQ(Sorted(got), (Indices{0, 2}));
    EXPECT_EQ((*cache)[1].first.Size(), 0u);
    (*cache)[2].first.FindPositions(vxVector3D(-5, 2, 1), 0.5f, got);
    EXPECT_EQ(got, (Indices{1}));
    // The cache is ordered like the scene's meshes, and the empty mesh keeps its place. Otherwise
    // lookups by mesh index would return the sort of another mesh.
    for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ((*cache)[i].second, ComputePositionEpsilon(scene.mMeshes[i])) << i;

    // The result points into the stored cache, so it lives no longer than that cache. An index
    // past the end or a missing store gives null, which callers have to check.
    EXPECT_EQ(FindCachedSpatialSort(&store, 2), &(*cache)[2]);
    EXPECT_EQ(FindCachedSpatialSort(&store, 3), nullptr);
    EXPECT_EQ(FindCachedSpatialSort(nullptr, 0), nullptr);

    // A second run replaces the first cache (the old one is freed).
    compute.Execute(&scene);
    // The pointer must be fetched again, because the one read before the second run refers to a
    // cache that has been freed.
    ASSERT_TRUE(store.GetProperty(kSpatialSortCacheKey, cache));
    EXPECT_EQ(cache->size(), 3u);

    destroy.Execute(&scene);
    EXPECT_FALSE(store.GetProperty(kSpatialSortCacheKey, cache));
    EXPECT_EQ(FindCachedSpatialSort(&store, 0), nullptr);
    EXPECT_EQ(scene.mNumMeshes, 3u);
    destroy.Execute(&scene); // nothing left to remove
}

TEST(SpatialSortCache, SortIsMadeOnceWhenFirstAskedFor) {
    // A run that only needs the epsilon never sorts: the sort is made from
    // the positions as they are at the first query, and kept.
    SharedPostProcessInfo store;
    ComputeSpatialSortProcess compute;
    compute.SetSharedData(&store);
    vxScene scene;
    SetMeshes(scene, {MakeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}})});
    compute.Execute(&scene);
    const std::pair<CachedSpatialSort, float>* cached = FindCachedSpatialSort(&store, 0);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->first.Size(), 3u);
    // Compared before any vertex is moved, because the stored epsilon belongs to the positions as
    // they were when the step ran.
    EXPECT_EQ(cached->second, ComputePositionEpsilon(scene.mMeshes[0]));

    // Moved after Execute but before the first query. Finding index 2 at the origin shows that
    // neither Execute nor the call to Size had sorted the positions already.
    scene.mMeshes[0]->mVertices[2] = vxVector3D(0, 0, 0);
    Indices got;
    cached->first.FindIdenticalPositions(vxVector3D(0, 0, 0), got);
    EXPECT_EQ(Sorted(got), (Indices{0, 2}));
    EXPECT_EQ(&cached->first.Sort(), &cached->first.Sort());
    EXPECT_EQ(cached->first.Sort().Size(), 3u);

    // Moved after the first query, so the kept sort still has vertex 1 at its old place and must
    // not report it. Code that changes positions after a query cannot expect the cache to follow.
    scene.mMeshes[0]->mVertices[1] = vxVector3D(0, 0, 0);
    cached->first.FindIdenticalPositions(vxVector3D(0, 0, 0), got);
    EXPECT_EQ(Sorted(got), (Indices{0, 2}));
}

// Consumers can tell an empty cache from one that was never computed: the property exists, but it
// holds no entries.
TEST(SpatialSortCache, SceneWithoutMeshesStoresEmptyCache) {
    SharedPostProcessInfo store;
    ComputeSpatialSortProcess compute;
    compute.SetSharedData(&store);
    vxScene scene;
    compute.Execute(&scene);
    SpatialSortCache* cache = nullptr;
    ASSERT_TRUE(store.GetProperty(kSpatialSortCacheKey, cache));
    EXPECT_TRUE(cache->empty());
}

} // namespace

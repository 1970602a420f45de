// Walking an object track and a target track together, and the
// object-to-target vectors made from the walk.
#include "common/TargetAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Vorlix;

namespace {

typedef std::vector<vxVectorKey> Track;

struct Visit {
    double time;
    vxVector3D object, target;
};

// Every state the walk offers after its first step, with a bound so that a
// walk that never ends fails instead of hanging.
std::vector<Visit> Walk(const Track* object, const Track* target, const vxVector3D* defObject = nullptr,
                        const vxVector3D* defTarget = nullptr) {
    std::vector<Visit> visits;
    KeyIterator it(object, target, defObject, defTarget);
    EXPECT_FALSE(it.IsFinished());
    EXPECT_EQ(it.GetCurrentTime(), -1.0);
    for (++it; !it.IsFinished() && visits.size() < 100; ++it) {
        visits.push_back({it.GetCurrentTime(), it.GetCurrentPosition(), it.GetCurrentTargetPosition()});
    }
    EXPECT_TRUE(it.IsFinished());
    ++it; // stays finished
    EXPECT_TRUE(it.IsFinished());
    return visits;
}

std::vector<double> Times(const std::vector<Visit>& visits) {
    std::vector<double> times;
    for (const Visit& v : visits) times.push_back(v.time);
    return times;
}

void ExpectVec(const vxVector3D& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

} // namespace

TEST(KeyIteratorTest, MergesKeyTimesAndInterpolatesTheOtherTrack) {
    const Track object = {{0, {0, 0, 0}}, {2, {4, 0, 0}}};
    const Track target = {{0, {0, 1, 0}}, {1, {0, 2, 0}}, {2, {0, 3, 0}}};

    const std::vector<Visit> visits = Walk(&object, &target);

    ASSERT_EQ(Times(visits), (std::vector<double>{0, 1, 2}));
    ExpectVec(visits[1].target, 0, 2, 0);
    ExpectVec(visits[1].object, 2, 0, 0); // halfway between the object keys
    ExpectVec(visits[2].object, 4, 0, 0);
    ExpectVec(visits[2].target, 0, 3, 0);
}

// A track that ends early is held at its last key; one that starts late at
// its first. The walk ends after the last key of either.
TEST(KeyIteratorTest, TracksOfDifferentSpansHoldTheirEnds) {
    const Track object = {{0, {1, 0, 0}}, {1, {2, 0, 0}}};
    const Track target = {{0.5, {0, 1, 0}}, {5, {0, 2, 0}}, {10, {0, 3, 0}}};

    const std::vector<Visit> visits = Walk(&object, &target);

    ASSERT_EQ(Times(visits), (std::vector<double>{0, 0.5, 1, 5, 10}));
    ExpectVec(visits[0].target, 0, 1, 0);
    ExpectVec(visits[1].object, 1.5f, 0, 0);
    ExpectVec(visits[3].object, 2, 0, 0);
    ExpectVec(visits[4].object, 2, 0, 0);
    ExpectVec(visits[4].target, 0, 3, 0);
}

TEST(KeyIteratorTest, MissingTracksStandAtTheirDefaults) {
    const Track object = {{0, {1, 0, 0}}, {3, {2, 0, 0}}};
    const vxVector3D where(7, 8, 9);

    std::vector<Visit> visits = Walk(&object, nullptr, nullptr, &where);
    ASSERT_EQ(Times(visits), (std::vector<double>{0, 3}));
    for (const Visit& v : visits) ExpectVec(v.target, 7, 8, 9);

    const Track empty;
    visits = Walk(&object, &empty);
    ASSERT_EQ(visits.size(), 2u);
    for (const Visit& v : visits) ExpectVec(v.target, 0, 0, 0);

    visits = Walk(nullptr, &object, &where);
    ASSERT_EQ(Times(visits), (std::vector<double>{0, 3}));
    for (const Visit& v : visits) ExpectVec(v.object, 7, 8, 9);

    EXPECT_TRUE(Walk(nullptr, nullptr, &where, &where).empty());
}

// Keys out of order or at equal times must neither hang the walk nor
// produce values outside the keys.
TEST(KeyIteratorTest, DisorderedTimesEndWithFiniteValues) {
    const Track object = {{0, {0, 0, 0}}, {0, {1, 0, 0}}, {-5, {2, 0, 0}}, {1, {3, 0, 0}}};
    const Track target = {{0.5, {0, 1, 0}}, {0.5, {0, 2, 0}}, {std::nan(""), {0, 3, 0}}};

    const std::vector<Visit> visits = Walk(&object, &target);

    EXPECT_EQ(visits.size(), 7u); // one visit per key, none shared
    for (const Visit& v : visits) {
        EXPECT_TRUE(std::isfinite(v.object.x) && std::isfinite(v.target.y));
        EXPECT_GE(v.object.x, 0.f);
        EXPECT_LE(v.object.x, 3.f);
    }
}

TEST(TargetAnimationHelperTest, ProducesObjectToTargetVectorsAndSkipsCoincidence) {
    const Track object = {{0, {0, 0, 0}}, {1, {1, 0, 0}}, {2, {2, 0, 0}}};
    const Track target = {{0, {0, 5, 0}}, {1, {1, 0, 0}}, {2, {2, 0, 3}}};
    TargetAnimationHelper helper;
    helper.SetMainAnimationChannel(&object);
    helper.SetTargetAnimationChannel(&target);

    Track out;
    helper.Process(&out);

    ASSERT_EQ(out.size(), 2u); // time 1 has target == object
    EXPECT_EQ(out[0].mTime, 0.0);
    ExpectVec(out[0].mValue, 0, 5, 0);
    EXPECT_EQ(out[1].mTime, 2.0);
    ExpectVec(out[1].mValue, 0, 0, 3);
}

TEST(TargetAnimationHelperTest, FixedPositionReplacesAnEarlierTrack) {
    const Track object = {{0, {100, 0, 0}}};
    const Track target = {{0, {1, 1, 1}}, {4, {1, 2, 1}}};
    TargetAnimationHelper helper;
    helper.SetMainAnimationChannel(&object);
    helper.SetTargetAnimationChannel(&target);
    helper.SetFixedMainAnimationChannel(vxVector3D(1, 1, 0));

    Track out;
    helper.Process(&out);

    ASSERT_EQ(out.size(), 2u); // no key at the stand-in time of the fixed position
    EXPECT_EQ(out[0].mTime, 0.0);
    ExpectVec(out[0].mValue, 0, 0, 1);
    EXPECT_EQ(out[1].mTime, 4.0);
    ExpectVec(out[1].mValue, 0, 1, 1);
}

// The output may be a track the helper is reading.
TEST(TargetAnimationHelperTest, OutputMayBeEitherInputTrack) {
    const Track objectKeys = {{0, {0, 0, 0}}, {1, {0, 0, 0}}};
    const Track targetKeys = {{0, {0, 0, 2}}, {0.5, {0, 0, 4}}, {1, {0, 0, 6}}};

    for (int which = 0; which < 2; ++which) {
        Track object = objectKeys, target = targetKeys;
        TargetAnimationHelper helper;
        helper.SetMainAnimationChannel(&object);
        helper.SetTargetAnimationChannel(&target);
        Track* out = which == 0 ? &object : &target;
        helper.Process(out);
        ASSERT_EQ(out->size(), 3u) << which;
        ExpectVec((*out)[1].mValue, 0, 0, 4);
        EXPECT_EQ((*out)[2].mTime, 1.0);
    }

    // An empty result leaves the aliased track as it was.
    Track same = objectKeys;
    TargetAnimationHelper helper;
    helper.SetMainAnimationChannel(&same);
    helper.SetTargetAnimationChannel(&objectKeys);
    helper.Process(&same);
    EXPECT_EQ(same.size(), 2u);

    helper.Process(nullptr);
}

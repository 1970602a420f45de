// The envelope resolver: bind poses and animation channels from envelopes.
#include "common/LWOAnimation.h"

#include <vorlix/anim.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Vorlix;
using namespace Vorlix::LWO;

namespace {

// Builds an envelope from (time, value) pairs. Keys are appended in the order given, with no
// sorting here, so callers list them by rising time. The behaviour after the last key comes before
// the one ahead of the first key in the parameters, so a test that only wants the latter must
// still pass the former.
Envelope Env(uint32_t type, std::vector<std::pair<double, float>> keys, uint32_t post = Behaviour_Constant,
             uint32_t pre = Behaviour_Constant) {
    Envelope e;
    e.mType = type;
    e.mPostBehaviour = post;
    e.mPreBehaviour = pre;
    for (const auto& k : keys) {
        Key key;
        key.mTime = k.first;
        key.mValue = k.second;
        e.mKeys.push_back(key);
    }
    return e;
}

// Runs a resolver over the envelopes without setting a range and hands ownership of the resulting
// channel to the caller. The pointer starts as null, so a resolver that produces nothing shows up
// as a null result. The resolver is gone when this returns; the channel is used after that.
std::unique_ptr<vxNodeAnim> Channel(std::vector<Envelope>& envelopes, unsigned int flags = 0, double tick = 1.0) {
    AnimResolver resolver(envelopes, tick);
    vxNodeAnim* out = nullptr;
    resolver.ExtractAnimChannel(&out, flags);
    return std::unique_ptr<vxNodeAnim>(out);
}

TEST(LWOAnimation, BindPoseRotatesHeadingPitchBank) {
    const float half = 1.5707963f;
    const struct {
        // A quarter turn about each axis fixes both the axis and the sign of the rotation: heading
        // takes +x to -z, pitch takes +y to +z, bank takes +x to +y.
        uint32_t kind;
        vxVector3D in, out;
    } cases[] = {
        {EnvelopeKind_Heading, vxVector3D(1, 0, 0), vxVector3D(0, 0, -1)},
        {EnvelopeKind_Pitch, vxVector3D(0, 1, 0), vxVector3D(0, 0, 1)},
        {EnvelopeKind_Bank, vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The scale of 2 on z also checks the order of the transforms. The inputs have z = 0, so
        // scaling before the rotation changes nothing, whereas scaling after it would turn the
        // heading result of -1 into -2.
        std::vector<Envelope> envs = {Env(c.kind, {{0, half}}), Env(EnvelopeKind_PositionX, {{0, 3}}),
                                      Env(EnvelopeKind_ScaleZ, {{0, 2}})};
        AnimResolver resolver(envs, 1.0);
        vxMatrix4x4 m;
        resolver.ExtractBindPose(m);
        // The translation is applied last, so taking off the x position of 3 leaves just the
        // rotated vector.
        const vxVector3D v = m * c.in - vxVector3D(3, 0, 0);
        EXPECT_NEAR(c.out.x, v.x, 1e-5f);
        EXPECT_NEAR(c.out.y, v.y, 1e-5f);
        EXPECT_NEAR(c.out.z, v.z, 1e-5f);
        // Single keys give no channel.
        EXPECT_EQ(nullptr, Channel(envs));
    }
    std::vector<Envelope> none;
    AnimResolver empty(none, 1.0);
    vxMatrix4x4 m;
    // Spoils the identity first, so the check below passes only if the resolver writes the matrix
    // even with no envelopes.
    m.a1 = 5;
    empty.ExtractBindPose(m);
    EXPECT_TRUE(m.IsIdentity());
}

TEST(LWOAnimation, KeysOfThreeEnvelopesAreMerged) {
    // The single y key adds no time of its own beyond 0; its value 5 is held at time 10, and z,
    // which has no envelope, is 0.
    std::vector<Envelope> envs = {Env(EnvelopeKind_PositionX, {{0, 0}, {10, 10}}), Env(EnvelopeKind_PositionY, {{0, 5}})};
    auto ch = Channel(envs);
    ASSERT_NE(nullptr, ch);
    ASSERT_EQ(2u, ch->mNumPositionKeys);
    EXPECT_EQ(vxVector3D(0, 5, 0), ch->mPositionKeys[0].mValue);
    EXPECT_EQ(vxVector3D(10, 5, 0), ch->mPositionKeys[1].mValue);
    EXPECT_EQ(0u, ch->mNumRotationKeys);
    EXPECT_EQ(0u, ch->mNumScalingKeys);

    // The merged times are 0, 5 and 10. At 5, x is interpolated to 5. At 10, y is past its last
    // key: constant keeps 4, while linear continues the slope of 4 per 5 units and reaches 8.
    for (uint32_t post : {uint32_t(Behaviour_Constant), uint32_t(Behaviour_Linear)}) {
        SCOPED_TRACE(post);
        std::vector<Envelope> e = {Env(EnvelopeKind_PositionX, {{0, 0}, {10, 10}}),
                                   Env(EnvelopeKind_PositionY, {{0, 0}, {5, 4}}, post)};
        auto c = Channel(e);
        ASSERT_EQ(3u, c->mNumPositionKeys);
        EXPECT_DOUBLE_EQ(5.0, c->mPositionKeys[1].mTime);
        EXPECT_FLOAT_EQ(5.f, c->mPositionKeys[1].mValue.x);
        EXPECT_FLOAT_EQ(post == Behaviour_Linear ? 8.f : 4.f, c->mPositionKeys[2].mValue.y);
    }
}

TEST(LWOAnimation, StepResetAndMissingScale) {
    std::vector<Envelope> e = {Env(EnvelopeKind_ScaleX, {{0, 2}, {10, 4}}), Env(EnvelopeKind_PositionX, {{0, 0}, {4, 8}}, Behaviour_Reset),
                               Env(EnvelopeKind_PositionY, {{0, 1}, {2, 1}, {10, 3}})};
    // The interpolation of a key governs the span that leads to it. At time 4 a linear span from
    // (2, 1) to (10, 3) would give 1.5 instead of the held 1.
    e[2].mKeys[2].mInterpolation = Interpolation_Step;
    auto c = Channel(e);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(2u, c->mNumScalingKeys);
    // Axes without a scale envelope are filled with 1, not 0 as for positions.
    EXPECT_EQ(vxVector3D(4, 1, 1), c->mScalingKeys[1].mValue);
    // Position keys at 0, 2, 4 and 10: y holds 1 until the step key, x is 0 after its end.
    ASSERT_EQ(4u, c->mNumPositionKeys);
    EXPECT_FLOAT_EQ(1.f, c->mPositionKeys[2].mValue.y);
    EXPECT_FLOAT_EQ(0.f, c->mPositionKeys[3].mValue.x);
    EXPECT_FLOAT_EQ(3.f, c->mPositionKeys[3].mValue.y);
}

TEST(LWOAnimation, RotationKeysAreQuaternions) {
    std::vector<Envelope> e = {Env(EnvelopeKind_Heading, {{0, 0}, {1, 3.14159265f}})};
    auto c = Channel(e);
    ASSERT_EQ(2u, c->mNumRotationKeys);
    // A heading of pi has the half angle pi/2, so w = cos(pi/2) = 0 and y = sin(pi/2) = 1.
    const vxQuaternion& q = c->mRotationKeys[1].mValue;
    EXPECT_NEAR(0.f, q.w, 1e-6f);
    EXPECT_NEAR(1.f, q.y, 1e-6f);
}

TEST(LWOAnimation, TimesScaleAndStartAtZero) {
    std::vector<Envelope> e = {Env(EnvelopeKind_PositionX, {{12, 0}, {20, 1}})};
    AnimResolver resolver(e, 1.0);
    // With a range set, time 0 is the start of the range and not the first key, so the key at 12
    // lands on 12 - 10 = 2.
    resolver.SetRange(10, 60);
    vxNodeAnim* out = nullptr;
    resolver.ExtractAnimChannel(&out, AnimFlag_Sample | AnimFlag_StartAtZero);
    std::unique_ptr<vxNodeAnim> c(out);
    ASSERT_NE(nullptr, c);
    EXPECT_DOUBLE_EQ(2.0, c->mPositionKeys[0].mTime);

    // Without a range the earliest key is time 0; the tick factor scales every time.
    std::vector<Envelope> f = {Env(EnvelopeKind_PositionX, {{5, 0}, {6, 1}}), Env(EnvelopeKind_PositionY, {{8, 0}, {9, 1}})};
    auto d = Channel(f, AnimFlag_StartAtZero, 2.0);
    ASSERT_NE(nullptr, d);
    EXPECT_DOUBLE_EQ(0.0, d->mPositionKeys[0].mTime);
    // The last key of the merged channel is at 9 and the earliest at 5, so (9 - 5) * 2 = 8.
    EXPECT_DOUBLE_EQ(8.0, d->mPositionKeys[d->mNumPositionKeys - 1].mTime);
}

// Repeating pre-behaviours copy the curve back to the range start, with a bounded number of keys.
TEST(LWOAnimation, RepeatedCurvesBeforeTheFirstKey) {
    // The curve is 10 long and starts at 20, so two copies reach back to 0. Oscillating copies
    // share their end keys, giving 0, 10, 0, 10 at times 0, 10, 20, 30. Offset copies each drop by
    // the rise of 10, giving -20, -10, 0, 10. Plain repeats need both keys of each copy, 2 * 2 + 2
    // = 6.
    const struct {
        uint32_t pre;
        unsigned int keys;
        float valueAt0, valueAt10;
    } cases[] = {
        {Behaviour_Repeat, 6, 0.f, 0.f},  // a jump back at the end of each copy
        {Behaviour_Oscillate, 4, 0.f, 10.f},
        {Behaviour_OffsetRepeat, 4, -20.f, -10.f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pre);
        std::vector<Envelope> e = {Env(EnvelopeKind_PositionX, {{20, 0}, {30, 10}}, Behaviour_Constant, c.pre)};
        AnimResolver resolver(e, 1.0);
        resolver.SetRange(0, 40);
        vxNodeAnim* out = nullptr;
        resolver.ExtractAnimChannel(&out, 0);
        std::unique_ptr<vxNodeAnim> ch(out);
        ASSERT_NE(nullptr, ch);
        ASSERT_EQ(c.keys, ch->mNumPositionKeys);
        EXPECT_DOUBLE_EQ(0.0, ch->mPositionKeys[0].mTime);
        EXPECT_FLOAT_EQ(c.valueAt0, ch->mPositionKeys[0].mValue.x);
        for (unsigned int i = 0; i < ch->mNumPositionKeys; ++i) {
            if (ch->mPositionKeys[i].mTime == 10.0) {
                EXPECT_FLOAT_EQ(c.valueAt10, ch->mPositionKeys[i].mValue.x);
            }
        }
        // Times must rise strictly, so even the two sides of a jump in a repeated curve may not
        // share one time.
        for (unsigned int i = 1; i < ch->mNumPositionKeys; ++i) {
            EXPECT_LT(ch->mPositionKeys[i - 1].mTime, ch->mPositionKeys[i].mTime);
        }
        // Clearing the setup leaves the file's keys.
        resolver.ClearAnimRangeSetup();
        // SetRange adds the repeated keys to the caller's own envelopes, which is why the count is
        // read from there.
        EXPECT_EQ(2u, e[0].mKeys.size());
    }
    // A curve 0.001 long would need about a billion copies to fill the gap back to 0, so the
    // number of keys has to be capped.
    std::vector<Envelope> tiny = {Env(EnvelopeKind_PositionX, {{1e6, 0}, {1e6 + 1e-3, 1}}, Behaviour_Constant, Behaviour_Repeat)};
    AnimResolver resolver(tiny, 1.0);
    resolver.SetRange(0, 10);
    EXPECT_LE(tiny[0].mKeys.size(), 70000u);
}

// Resolvers sharing a budget repeat their curves until it is spent; setting the range again
// gives back what the earlier setup took. A curve of no channel is not repeated.
TEST(LWOAnimation, RepeatedKeysAreChargedToTheBudget) {
    RepeatBudget budget{1000};
    const auto curve = [](uint32_t kind) {
        return Env(kind, {{100, 0}, {101, 1}}, Behaviour_Constant, Behaviour_Repeat);
    };
    std::vector<Envelope> first = {curve(EnvelopeKind_PositionX), curve(EnvelopeKind_Unset)};
    AnimResolver a(first, 1.0, &budget);
    a.SetRange(0, 200);
    // The curve is 1 long and starts at 100, so filling back to 0 takes 100 copies of 2 keys.
    // Those 200 keys leave 800 of the budget.
    EXPECT_EQ(2u + 200u, first[0].mKeys.size());
    EXPECT_EQ(2u, first[1].mKeys.size());
    EXPECT_EQ(800u, budget.keysLeft);
    a.SetRange(0, 200);
    EXPECT_EQ(800u, budget.keysLeft);
    EXPECT_FALSE(budget.cut);

    std::vector<Envelope> second = {curve(EnvelopeKind_PositionX)};
    AnimResolver b(second, 1.0, &budget);
    // Filling from 100 back to -1000 would take 1100 copies, or 2200 keys, but the first resolver
    // has left only 800. The curve gets those and the budget is marked as cut.
    b.SetRange(-1000, 200);
    EXPECT_EQ(2u + 800u, second[0].mKeys.size());
    EXPECT_EQ(0u, budget.keysLeft);
    EXPECT_TRUE(budget.cut);
}

} // namespace

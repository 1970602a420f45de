/*
 * Runs small FBX scenes with one animated model through a whole import and checks the animation
 * channels that come out. AnimatedScene returns a spec holding the model, stack, layer, curve node
 * and curves; a test may replace objects in it by index or add links before SceneFile turns it
 * into the bytes that Import reads. Key times go in as FBX time units and come out as frames, 30
 * to the second unless a test sets another time mode. The parameter of the fixture picks the
 * encoding, true for binary and false for text.
 */
#include "FbxTestImport.h"

#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/anim.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace FbxTest;

namespace {

constexpr int64_t kSecond = 46186158000LL;

// Entry i of times belongs to entry i of values, so both lists need the same length. Two empty
// lists give a curve that exists but has no keys.
Node Curve(int64_t id, const std::string& name, std::vector<int64_t> times, std::vector<double> values) {
    return Obj("AnimationCurve", id, name, "",
               {Node("Default", {Value::D(0)}), Node("KeyVer", {Value::I(4008)}), Node("KeyTime", {Value::Longs(times)}),
                Node("KeyValueFloat", {Value::Floats(values)})});
}

// Model 1 moved by a stack: x keys at 0 s and 1 s (0 and 10), y at 0.5 s (5).
SceneSpec AnimatedScene(std::vector<Node> modelProps, const std::string& property, bool emptyZ = false,
                        std::vector<int64_t> xTimes = {0, kSecond}) {
    SceneSpec spec;
    // Mode 6 is 30 frames per second, so a key at kSecond comes out at tick 30 and one at kSecond
    // / 2 at tick 15.
    spec.globals = {P("TimeMode", "enum", {Value::I(6)})};
    // Tests replace curves by their position in this list: index 4 is X, 5 is Y and 6 is Z. An
    // object inserted before them would make those tests overwrite the wrong one. xTimes needs two
    // entries, one for each of the X values 0 and 10.
    spec.objects = {Obj("Model", 1, "Mover", "Null", {Props(modelProps)}),
                    Obj("AnimationStack", 100, "Take 001", ""),
                    Obj("AnimationLayer", 101, "BaseLayer", ""),
                    Obj("AnimationCurveNode", 102, "T", "", {Props({})}),
                    Curve(103, "X", xTimes, {0, 10}),
                    Curve(104, "Y", {kSecond / 2}, {5}),
                    Curve(105, "Z", {}, {})};
    // A link names its source first and its destination second. Curve node 102 is linked twice: to
    // the layer, which puts it in the stack, and to the model under the property it animates. The
    // curves attach to 102 by component, so d|X drives x.
    spec.connections = {Link(1, 0),
                        Link(101, 100),
                        Link(102, 101),
                        Link(102, 1, property),
                        Link(103, 102, "d|X"),
                        Link(104, 102, "d|Y")};
    if (emptyZ) spec.connections.push_back(Link(105, 102, "d|Z"));
    return spec;
}

class FbxAnimation : public ::testing::TestWithParam<bool> {};

// X has keys at frames 0 and 30 and Y has one at frame 15, so the channel gets the union 0, 15,
// 30. At frame 15 x is halfway from 0 to 10, giving 5; y holds its single value 5 on both sides of
// its key; z has no key and stays 0.
TEST_P(FbxAnimation, KeysMergedAndSampled) {
    VorlixTest::ScopedTestLogger logger;
    const Import imp(SceneFile(AnimatedScene({}, "Lcl Translation", true), GetParam()));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumAnimations, 1u);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    EXPECT_STREQ(anim->mName.C_Str(), "Take 001");
    EXPECT_EQ(anim->mTicksPerSecond, 30.0);
    EXPECT_DOUBLE_EQ(anim->mDuration, 30.0);
    ASSERT_EQ(anim->mNumChannels, 1u);
    const vxNodeAnim* ch = anim->mChannels[0];
    EXPECT_STREQ(ch->mNodeName.C_Str(), "Mover");
    ASSERT_EQ(ch->mNumPositionKeys, 3u);
    // Rotation and scaling have no curves here, yet they get a key at each merged time too.
    EXPECT_EQ(ch->mNumRotationKeys, 3u);
    EXPECT_EQ(ch->mNumScalingKeys, 3u);
    const double frames[] = {0, 15, 30};
    const float xs[] = {0, 5, 10};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(ch->mPositionKeys[i].mTime, frames[i]);
        EXPECT_NEAR(ch->mPositionKeys[i].mValue.x, xs[i], 1e-5f);
        EXPECT_NEAR(ch->mPositionKeys[i].mValue.y, 5.0f, 1e-5f);
        EXPECT_NEAR(ch->mPositionKeys[i].mValue.z, 0.0f, 1e-5f);
        EXPECT_NEAR(ch->mScalingKeys[i].mValue.x, 1.0f, 1e-5f);
    }
    // The curve without keys drops out alone.
    EXPECT_TRUE(logger.record().contains("ignoring animation curve without keys"));
}

TEST_P(FbxAnimation, NegativeKeyTimesAreKept) {
    // X now runs from frame -30 to 30, with Y still at 15. The middle key lies 45 of 60 frames
    // along, so x is 10 * 45 / 60 = 7.5.
    const Import imp(SceneFile(AnimatedScene({}, "Lcl Translation", false, {-kSecond, kSecond}), GetParam()));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumAnimations, 1u);
    const vxNodeAnim* ch = imp.scene->mAnimations[0]->mChannels[0];
    ASSERT_EQ(ch->mNumPositionKeys, 3u);
    EXPECT_DOUBLE_EQ(ch->mPositionKeys[0].mTime, -30.0);
    EXPECT_NEAR(ch->mPositionKeys[1].mValue.x, 7.5f, 1e-5f);
}

// Translation curves that share their key times, on a channel whose rotation
// keys fall between them: the translation is sampled at every key of the channel.
TEST_P(FbxAnimation, CurvesSharingTimesAreSampledAtTheChannelsKeys) {
    SceneSpec spec = AnimatedScene({}, "Lcl Translation");
    // The new Y keeps id 104, so the existing link to the curve node still finds it.
    spec.objects[5] = Curve(104, "Y", {0, kSecond}, {2, 4});
    spec.objects.push_back(Obj("AnimationCurveNode", 106, "R", "", {Props({})}));
    spec.objects.push_back(Curve(107, "RX", {0, kSecond / 4, kSecond / 2}, {0, 10, 20}));
    spec.connections.push_back(Link(106, 101));
    spec.connections.push_back(Link(106, 1, "Lcl Rotation"));
    spec.connections.push_back(Link(107, 106, "d|X"));
    const Import imp(SceneFile(spec, GetParam()));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumAnimations, 1u);
    const vxNodeAnim* ch = imp.scene->mAnimations[0]->mChannels[0];
    ASSERT_EQ(ch->mNumPositionKeys, 4u);
    // The union of 0 and 30 with the rotation's 0, 7.5 and 15. At frame 7.5, a quarter of the way,
    // x is 2.5 and y is 2 + 2 * 0.25 = 2.5.
    const double frames[] = {0, 7.5, 15, 30};
    const float xs[] = {0, 2.5, 5, 10};
    const float ys[] = {2, 2.5, 3, 4};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(ch->mPositionKeys[i].mTime, frames[i]);
        EXPECT_NEAR(ch->mPositionKeys[i].mValue.x, xs[i], 1e-5f);
        EXPECT_NEAR(ch->mPositionKeys[i].mValue.y, ys[i], 1e-5f);
    }
}

// The rotation pivot splits the model into a chain of nodes, so the channel has to name the
// chain's rotation node instead of the model.
TEST_P(FbxAnimation, PivotedModelAnimatesItsChainNode) {
    const Import imp(SceneFile(AnimatedScene({P("RotationPivot", "Vector3D", {Value::D(0), Value::D(1), Value::D(0)})},
                                             "Lcl Rotation"),
                               GetParam()));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    ASSERT_EQ(imp.scene->mNumAnimations, 1u);
    const vxNodeAnim* ch = imp.scene->mAnimations[0]->mChannels[0];
    EXPECT_STREQ(ch->mNodeName.C_Str(), "Mover_$VorlixFbx$_Rotation");
    EXPECT_EQ(ch->mNumRotationKeys, 3u);
    EXPECT_EQ(ch->mNumScalingKeys, 1u);
    EXPECT_EQ(ch->mNumPositionKeys, 1u);
    // The animated component keeps its chain node although it is the identity.
    ASSERT_NE(imp.scene->mRootNode->FindNode("Mover_$VorlixFbx$_Rotation"), nullptr);
    ASSERT_NE(imp.scene->mRootNode->FindNode("Mover"), nullptr);

    // Without preserved pivots the one node of the model takes the channel.
    const Import merged(SceneFile(AnimatedScene({P("RotationPivot", "Vector3D", {Value::D(0), Value::D(1), Value::D(0)})},
                                                "Lcl Rotation"),
                                  GetParam()),
                        {{VX_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 0}});
    ASSERT_NE(merged.scene, nullptr) << merged.error;
    EXPECT_STREQ(merged.scene->mAnimations[0]->mChannels[0]->mNodeName.C_Str(), "Mover");
}

TEST_P(FbxAnimation, RedundantCurvesAndDisabledAnimations) {
    VorlixTest::ScopedTestLogger logger;
    SceneSpec spec = AnimatedScene({}, "Lcl Translation");
    // Three curves with a single key of 0 leave the model where it already is, since it sets no
    // translation of its own.
    spec.objects[4] = Curve(103, "X", {0}, {0});
    spec.objects[6] = Curve(105, "Z", {0}, {0});
    spec.objects[5] = Curve(104, "Y", {0}, {0});
    spec.connections.push_back(Link(105, 102, "d|Z"));
    const Import imp(SceneFile(spec, GetParam()));
    ASSERT_NE(imp.scene, nullptr) << imp.error;
    // The one channel is dropped as redundant, and the animation left without channels goes with
    // it.
    EXPECT_EQ(imp.scene->mNumAnimations, 0u);
    EXPECT_TRUE(logger.record().contains("ignoring node animation, did not find any transformation key frames"));

    const Import kept(SceneFile(spec, GetParam()), {{VX_CONFIG_IMPORT_FBX_OPTIMIZE_EMPTY_ANIMATION_CURVES, 0}});
    ASSERT_NE(kept.scene, nullptr);
    EXPECT_EQ(kept.scene->mNumAnimations, 1u);

    const Import off(SceneFile(AnimatedScene({}, "Lcl Translation"), GetParam()), {{VX_CONFIG_IMPORT_FBX_READ_ANIMATIONS, 0}});
    ASSERT_NE(off.scene, nullptr);
    EXPECT_EQ(off.scene->mNumAnimations, 0u);
}

// Modes 99 and -3 are outside the known range and give a rate of 1, so the one-second animation
// lasts one tick.
TEST(FbxAnimationRates, TimeModeGivesTheFrameRate) {
    struct Case {
        int mode;
        double custom; // < 0: no CustomFrameRate
        double rate;
    };
    // A custom mode without a usable custom rate falls back to 24 frames per second.
    const std::vector<Case> cases = {{6, -1, 30}, {7, -1, 30}, {8, -1, 29.9700262}, {13, -1, 23.976}, {14, -1, 24},
                                     {14, 0, 24},  {14, 48, 48}, {99, -1, 1},        {-3, -1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        VorlixTest::ScopedTestLogger logger;
        SceneSpec spec = AnimatedScene({}, "Lcl Translation");
        spec.globals = {P("TimeMode", "enum", {Value::I(c.mode)})};
        // A custom value of -1 leaves the property out, while 0 is written to the file and has to
        // be turned down by the importer. For mode 14 both end at 24.
        if (c.custom >= 0) spec.globals.push_back(P("CustomFrameRate", "double", {Value::D(c.custom)}));
        const Import imp(SceneFile(spec, true));
        ASSERT_NE(imp.scene, nullptr) << imp.error;
        ASSERT_EQ(imp.scene->mNumAnimations, 1u);
        EXPECT_NEAR(imp.scene->mAnimations[0]->mTicksPerSecond, c.rate, 1e-6);
        // One second of ticks is `rate` frames; the duration is the latest key.
        EXPECT_NEAR(imp.scene->mAnimations[0]->mDuration, c.rate, 1e-4);
        const vxNodeAnim* ch = imp.scene->mAnimations[0]->mChannels[0];
        EXPECT_LT(ch->mPositionKeys[0].mTime, ch->mPositionKeys[ch->mNumPositionKeys - 1].mTime);
        // Compared in both directions: the warning has to appear for mode 14 with custom -1 or 0,
        // and stay away for mode 14 with 48 and for the other modes.
        EXPECT_EQ(logger.record().contains("FBX: custom time mode without a usable CustomFrameRate, using 24 frames "
                                           "per second"),
                  c.mode == 14 && c.custom <= 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, FbxAnimation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

} // namespace

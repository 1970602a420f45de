// BVH reader: recognition, the joint tree, tokens and numbers, channels, the
// motion samples and the animation made of them.
#include "formats/bvh/BVHTestUtil.h"

#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace BVHTest;
using VorlixTest::ExpectVector;

namespace {

// A frame holds 12 values, 6 for Hips and 3 each for Chest and Leg; the end site has none. Chest
// and Leg declare their rotations in different orders, so the same column means another axis for
// each: in the first frame `0 90 0` and `90 0 0` are both a quarter turn about x.
const char kWalk[] =
    "HIERARCHY\n"
    "ROOT Hips\n"
    "{\n"
    "  OFFSET 1 2 3\n"
    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT Chest\n"
    "  {\n"
    "    OFFSET 0 5 0\n"
    "    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    End Site\n"
    "    {\n"
    "      OFFSET 0 2 0\n"
    "    }\n"
    "  }\n"
    "  JOINT Leg\n"
    "  {\n"
    "    OFFSET 1 -4 0\n"
    "    CHANNELS 3 Xrotation Yrotation Zrotation\n"
    "  }\n"
    "}\n"
    "MOTION\n"
    "Frames: 2\n"
    "Frame Time: 0.04\n"
    "10 20 30 0 0 0  0 90 0  90 0 0\n"
    "11 21 31 90 0 0  0 0 0  0 0 90\n";

// Sine and cosine of 45 degrees. A quaternion holds half the angle, so a turn by 90 degrees has
// this value both in w and in the component of its axis.
const float kHalfSqrt2 = 0.70710678f;

TEST(BVHImporter, DescriptionAndRecognition) {
    BVHImporter reader;
    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("BVH Importer (MoCap)", desc->mName);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportTextFlavour), desc->mFlags);
    EXPECT_STREQ("bvh", desc->mFileExtensions);

    VorlixTest::MapIOSystem io;
    // Blank lines, indentation and another letter case before the keyword must not hinder
    // recognition.
    io.files["motion"] = "\n\n  Hierarchy\nROOT a";
    io.files["other.txt"] = "HIERARCHY\n";
    io.files["plain"] = "nothing to see\n";
    // The extension is enough here, whatever its case, and no file system is needed.
    EXPECT_TRUE(reader.CanRead("walk.BVH", nullptr, false));
    // Without an extension the content decides, which takes a file system; the next line shows
    // that a null one means no.
    EXPECT_TRUE(reader.CanRead("motion", &io, false));
    EXPECT_FALSE(reader.CanRead("motion", nullptr, false));
    // A foreign extension is turned down without regard to the content. Only the last argument,
    // set to true in the next line, makes the reader look for the keyword.
    EXPECT_FALSE(reader.CanRead("other.txt", &io, false));
    EXPECT_TRUE(reader.CanRead("other.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("plain", &io, true));
}

TEST(BVHImporter, JointTreeWithOffsetsAndEndSites) {
    Import imp(kWalk);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    const vxNode* hips = imp.scene->mRootNode;
    EXPECT_STREQ("Hips", hips->mName.data);
    EXPECT_EQ(nullptr, hips->mParent);
    // An OFFSET becomes the translation, the fourth column of the matrix.
    EXPECT_FLOAT_EQ(1.f, hips->mTransformation.a4);
    EXPECT_FLOAT_EQ(2.f, hips->mTransformation.b4);
    EXPECT_FLOAT_EQ(3.f, hips->mTransformation.c4);
    ASSERT_EQ(2u, hips->mNumChildren);

    const vxNode* chest = hips->mChildren[0];
    const vxNode* leg = hips->mChildren[1];
    EXPECT_STREQ("Chest", chest->mName.data);
    EXPECT_STREQ("Leg", leg->mName.data);
    EXPECT_EQ(hips, chest->mParent);
    EXPECT_EQ(hips, leg->mParent);
    EXPECT_EQ(0u, leg->mNumChildren);
    // Offsets stay relative to the parent: Leg keeps its own -4 and the 2 of Hips is not added.
    EXPECT_FLOAT_EQ(-4.f, leg->mTransformation.b4);

    ASSERT_EQ(1u, chest->mNumChildren);
    const vxNode* endSite = chest->mChildren[0];
    // An end site has no name in the file, so its node is named after the joint that contains it.
    EXPECT_STREQ("EndSite_Chest", endSite->mName.data);
    EXPECT_EQ(chest, endSite->mParent);
    EXPECT_FLOAT_EQ(2.f, endSite->mTransformation.b4);
    EXPECT_EQ(0u, endSite->mNumChildren);

    // The generated bone mesh with its one material.
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ("SkeletonMaterial", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
    EXPECT_EQ(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

TEST(BVHImporter, AnimationChannelsKeysAndTiming) {
    Import imp(kWalk);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.anim();
    EXPECT_STREQ("Motion", anim->mName.data);
    // The frame time is read in single precision and only then inverted as a double. The detour
    // through 0.04f is needed, as 1.0 / 0.04 differs by far more than this comparison allows.
    EXPECT_DOUBLE_EQ(1.0 / static_cast<double>(0.04f), anim->mTicksPerSecond);
    // Time counts in frames, so the last of two keys is at 1 and the duration is the number of
    // frames less one.
    EXPECT_DOUBLE_EQ(1.0, anim->mDuration);

    // One channel per ROOT and JOINT, in the order of their names; none for the end site.
    ASSERT_EQ(3u, anim->mNumChannels);
    const vxNodeAnim* hips = anim->mChannels[0];
    const vxNodeAnim* chest = anim->mChannels[1];
    const vxNodeAnim* leg = anim->mChannels[2];
    EXPECT_STREQ("Hips", hips->mNodeName.data);
    EXPECT_STREQ("Chest", chest->mNodeName.data);
    EXPECT_STREQ("Leg", leg->mNodeName.data);

    // Six channels: positions from the samples, the offset not added.
    ASSERT_EQ(2u, hips->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(0.0, hips->mPositionKeys[0].mTime);
    EXPECT_DOUBLE_EQ(1.0, hips->mPositionKeys[1].mTime);
    // With the offset (1, 2, 3) added this would be (11, 22, 33).
    ExpectVector(hips->mPositionKeys[0].mValue, 10.f, 20.f, 30.f);
    ExpectVector(hips->mPositionKeys[1].mValue, 11.f, 21.f, 31.f);
    ASSERT_EQ(2u, hips->mNumRotationKeys);
    EXPECT_TRUE(SameRotation(hips->mRotationKeys[0].mValue, 1.f, 0.f, 0.f, 0.f));
    // The second frame of Hips ends in `90 0 0`, and its first rotation channel is Zrotation, so
    // the turn is about z.
    EXPECT_TRUE(SameRotation(hips->mRotationKeys[1].mValue, kHalfSqrt2, 0.f, 0.f, kHalfSqrt2));

    // Rotation-only joints: one position key, their offset.
    ASSERT_EQ(1u, chest->mNumPositionKeys);
    EXPECT_DOUBLE_EQ(0.0, chest->mPositionKeys[0].mTime);
    ExpectVector(chest->mPositionKeys[0].mValue, 0.f, 5.f, 0.f);
    ASSERT_EQ(2u, chest->mNumRotationKeys);
    // Chest declares Z, X, Y, so the 90 in the second place of `0 90 0` turns about x.
    EXPECT_TRUE(SameRotation(chest->mRotationKeys[0].mValue, kHalfSqrt2, kHalfSqrt2, 0.f, 0.f));
    EXPECT_TRUE(SameRotation(chest->mRotationKeys[1].mValue, 1.f, 0.f, 0.f, 0.f));
    EXPECT_DOUBLE_EQ(1.0, chest->mRotationKeys[1].mTime);

    ASSERT_EQ(2u, leg->mNumRotationKeys);
    EXPECT_TRUE(SameRotation(leg->mRotationKeys[0].mValue, kHalfSqrt2, kHalfSqrt2, 0.f, 0.f));
    // Leg declares X, Y, Z, so the final 90 of the second frame turns about z.
    EXPECT_TRUE(SameRotation(leg->mRotationKeys[1].mValue, kHalfSqrt2, 0.f, 0.f, kHalfSqrt2));

    for (const vxNodeAnim* channel : {hips, chest, leg}) {
        // The format has no scale channels here; each joint gets a single key of 1 at time 0,
        // however many frames there are.
        ASSERT_EQ(1u, channel->mNumScalingKeys);
        EXPECT_DOUBLE_EQ(0.0, channel->mScalingKeys[0].mTime);
        ExpectVector(channel->mScalingKeys[0].mValue, 1.f, 1.f, 1.f);
    }
}

TEST(BVHImporter, RotationsComposeInDeclaredOrder) {
    struct Case {
        const char* channels;
        const char* values;
        float w, x, y, z;
    };
    const float h = kHalfSqrt2;
    // The quaternions multiply from left to right in the declared order. Z then X gives (h, 0, 0,
    // h) * (h, h, 0, 0) = (0.5, 0.5, 0.5, 0.5); with X first the sign of y flips. Repeated axes
    // compose as well: three turns of 30 degrees about y make 90.
    const Case cases[] = {
        {"3 Xrotation Yrotation Zrotation", "90 0 0", h, h, 0.f, 0.f},
        {"3 Xrotation Yrotation Zrotation", "0 90 0", h, 0.f, h, 0.f},
        {"3 Xrotation Yrotation Zrotation", "0 0 90", h, 0.f, 0.f, h},
        {"3 Zrotation Xrotation Yrotation", "90 90 0", 0.5f, 0.5f, 0.5f, 0.5f},
        // The same two turns the other way round.
        {"3 Xrotation Zrotation Yrotation", "90 90 0", 0.5f, 0.5f, -0.5f, 0.5f},
        {"3 Yrotation Yrotation Yrotation", "30 30 30", h, 0.f, h, 0.f},
        {"3 Zrotation Xrotation Yrotation", "-90 0 0", h, 0.f, 0.f, -h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channels) + " / " + c.values);
        Import imp(OneJoint(c.channels, c.values));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNodeAnim* channel = imp.anim()->mChannels[0];
        ASSERT_EQ(1u, channel->mNumRotationKeys);
        EXPECT_TRUE(SameRotation(channel->mRotationKeys[0].mValue, c.w, c.x, c.y, c.z));
    }
}

TEST(BVHImporter, PositionChannelsFillComponentsByType) {
    // The values follow the declared order, so Z takes 3, X takes 1 and Y takes 2, giving (1, 2,
    // 3).
    Import imp(OneJoint("6 Zposition Xposition Yposition Xrotation Yrotation Zrotation", "3 1 2 0 0 0"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNodeAnim* channel = imp.anim()->mChannels[0];
    ASSERT_EQ(1u, channel->mNumPositionKeys);
    ExpectVector(channel->mPositionKeys[0].mValue, 1.f, 2.f, 3.f);

    // A repeated type leaves the missing component 0.
    Import twice(OneJoint("6 Xposition Xposition Yposition Xrotation Yrotation Zrotation", "5 7 2 0 0 0"));
    ASSERT_NE(nullptr, twice.scene) << twice.error;
    // The second Xposition overwrites the first, 7 over 5, and z gets 0 because no channel
    // supplies it.
    ExpectVector(twice.anim()->mChannels[0]->mPositionKeys[0].mValue, 7.f, 2.f, 0.f);
}

TEST(BVHImporter, ChannelCountsAndLaterChannelLines) {
    // 3.9 reads three names, 0 and -0.5 none; a second CHANNELS line appends,
    // also when it follows a child block, and the joint's record still comes
    // before its child's.
    const std::string text =
        "HIERARCHY\nROOT A\n{\n  CHANNELS 3.9 Xrotation Yrotation Zrotation\n"
        "  JOINT B\n  {\n    CHANNELS 0\n    CHANNELS -0.5\n    CHANNELS 2 Zrotation Xrotation\n"
        "    JOINT C\n    {\n      CHANNELS 3 Xrotation Yrotation Zrotation\n    }\n"
        "    CHANNELS 1 Yrotation\n  }\n}\n"
        "MOTION\nFrames: 1\nFrame Time: 0.5\n"
        "90 0 0  90 90 0  0 0 90\n";
    // B ends up with the channels Z, X, Y from its two effective lines, so a frame has 3 + 3 + 3
    // values. The last channel of B is declared after the block of C, yet its value is read ahead
    // of those of C.
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_DOUBLE_EQ(2.0, imp.anim()->mTicksPerSecond);
    // A single frame has its key at 0, so the animation has no length.
    EXPECT_DOUBLE_EQ(0.0, imp.anim()->mDuration);
    ASSERT_EQ(3u, imp.anim()->mNumChannels);
    const char* names[] = {"A", "B", "C"};
    for (unsigned int i = 0; i < 3; ++i) EXPECT_STREQ(names[i], imp.anim()->mChannels[i]->mNodeName.data);
    EXPECT_TRUE(SameRotation(imp.anim()->mChannels[0]->mRotationKeys[0].mValue, kHalfSqrt2, kHalfSqrt2, 0.f, 0.f));
    // 90 about z followed by 90 about x, with 0 for the Yrotation appended later, the same product
    // as in the test of the declared order.
    EXPECT_TRUE(SameRotation(imp.anim()->mChannels[1]->mRotationKeys[0].mValue, 0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(SameRotation(imp.anim()->mChannels[2]->mRotationKeys[0].mValue, kHalfSqrt2, 0.f, 0.f, kHalfSqrt2));
}

TEST(BVHImporter, NumberTokens) {
    struct Case {
        const char* text;
        float value;
    };
    // A comma is accepted as the decimal sign, and a point may end the number or stand right
    // before the exponent: `2.e1` is 20.
    const Case cases[] = {{"1,5", 1.5f}, {"+3", 3.f}, {"1e2", 100.f}, {"-2.25", -2.25f}, {"7", 7.f}, {"1.", 1.f}, {"2.e1", 20.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Import imp("HIERARCHY\nROOT A\n{\nOFFSET " + std::string(c.text) + " 0 0\n}\nMOTION\nFrames: 0\nFrame Time: 1\n");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_FLOAT_EQ(c.value, imp.scene->mRootNode->mTransformation.a4);
    }
    // Kept apart from the table because a float comparison treats -0 and 0 as equal; only the sign
    // bit shows whether the minus survived.
    Import negativeZero("HIERARCHY\nROOT A\n{\nOFFSET -0 0 0\n}\nMOTION\nFrames: 0\nFrame Time: 1\n");
    ASSERT_NE(nullptr, negativeZero.scene) << negativeZero.error;
    EXPECT_TRUE(std::signbit(negativeZero.scene->mRootNode->mTransformation.a4));
}

TEST(BVHImporter, TokensAndBraces) {
    // A brace written against the next keyword is a token of its own; the
    // second OFFSET of a block wins; any whitespace separates tokens.
    const std::string text =
        "HIERARCHY\r\nROOT\tA\r\n{OFFSET 1 1 1\v OFFSET 4 5 6\f\n"
        "JOINT B {End Site {OFFSET 0 1 0 }}}\nMOTION Frames: 0 Frame Time: 0.5";
    // The text also ends without a line break straight after the frame time, so the last token has
    // to be closed by the end of the data.
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* a = imp.scene->mRootNode;
    EXPECT_FLOAT_EQ(4.f, a->mTransformation.a4);
    EXPECT_FLOAT_EQ(5.f, a->mTransformation.b4);
    EXPECT_FLOAT_EQ(6.f, a->mTransformation.c4);
    ASSERT_EQ(1u, a->mNumChildren);
    // Each of the three braces in `}}}` has to close one block; only then is the end site a child
    // of B and B a child of A.
    ASSERT_EQ(1u, a->mChildren[0]->mNumChildren);
    EXPECT_STREQ("EndSite_B", a->mChildren[0]->mChildren[0]->mName.data);
}

TEST(BVHImporter, LongNamesAreCut) {
    const std::string name(1500, 'n');
    Import imp("HIERARCHY\nROOT " + name + "\n{\nEnd Site\n{\n}\n}\nMOTION\nFrames: 0\nFrame Time: 1\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // A node name keeps at most 1023 characters, so the rest of the 1500 is dropped without an
    // error.
    EXPECT_EQ(name.substr(0, 1023), imp.scene->mRootNode->mName.data);
    EXPECT_EQ(1023u, imp.anim()->mChannels[0]->mNodeName.length);
    // The prefix of the end site would take the name past the limit again, so the composed name is
    // cut to the same length.
    EXPECT_EQ(1023u, imp.scene->mRootNode->mChildren[0]->mName.length);
}

TEST(BVHImporter, ZeroFramesAndZeroFrameTime) {
    // The reader's own output: the preprocessor would add rest keys.
    const VorlixTest::ReaderResult none = VorlixTest::ReadWith<BVHImporter>(
        OneJoint("6 Xposition Yposition Zposition Zrotation Xrotation Yrotation", "", "0"), {}, "still.bvh");
    ASSERT_NE(nullptr, none.scene) << none.error;
    const vxAnimation* anim = none.scene->mAnimations[0];
    EXPECT_DOUBLE_EQ(0.0, anim->mDuration);
    // A joint with position channels takes its positions from the samples alone, so no frames
    // means no key. The joint without channels further down still gets the one key with its
    // offset.
    EXPECT_EQ(0u, anim->mChannels[0]->mNumPositionKeys);
    EXPECT_EQ(0u, anim->mChannels[0]->mNumRotationKeys);
    EXPECT_EQ(1u, anim->mChannels[0]->mNumScalingKeys);

    // A count beyond the 64-bit range counts as 0 frames; no channel is looked at.
    const VorlixTest::ReaderResult huge = VorlixTest::ReadWith<BVHImporter>(OneJoint("0", "", "1e30"), {}, "huge.bvh");
    ASSERT_NE(nullptr, huge.scene) << huge.error;
    EXPECT_EQ(0u, huge.scene->mAnimations[0]->mChannels[0]->mNumRotationKeys);
    // A joint with no position channels falls back on its offset, here (1, 2, 3), even when there
    // are no frames.
    ExpectVector(huge.scene->mAnimations[0]->mChannels[0]->mPositionKeys[0].mValue, 1.f, 2.f, 3.f);

    // Both pass validation.
    EXPECT_NE(nullptr, Import(OneJoint("0", "", "0")).scene);

    const std::string zeroTime =
        "HIERARCHY\nROOT A\n{\nCHANNELS 3 Xrotation Yrotation Zrotation\n}\nMOTION\nFrames: 1\nFrame Time: 0\n0 0 0\n";
    Import still(zeroTime);
    ASSERT_NE(nullptr, still.scene) << still.error;
    // Ticks per second are 1 / frame time, so a frame time of 0 is accepted and yields infinity.
    EXPECT_TRUE(std::isinf(still.anim()->mTicksPerSecond));
}

TEST(BVHImporter, SamplesSpreadOverLinesAndTrailingText) {
    // The values are counted, not the lines: 0, 90 and 0 are taken from three lines for x, y and
    // z. Once the last one is read, the text behind it is not looked at.
    Import imp(OneJoint("3 Xrotation Yrotation Zrotation", "0\n\n  90\n\t0 and anything after the last value", "1"));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(SameRotation(imp.anim()->mChannels[0]->mRotationKeys[0].mValue, kHalfSqrt2, 0.f, kHalfSqrt2, 0.f));
}

TEST(BVHImporter, SkeletonMeshCanBeTurnedOff) {
    // The second argument switches the skeleton mesh off when 1; 0, used further down, keeps it as
    // in the default import.
    Import imp(kWalk, 1);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(0u, imp.scene->mNumMeshes);
    EXPECT_EQ(0u, imp.scene->mNumMaterials);
    // No mesh at all: the scene says so, and passes validation.
    EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    // Leaving out the mesh changes nothing in the animation.
    EXPECT_EQ(3u, imp.anim()->mNumChannels);

    Import on(kWalk, 0);
    ASSERT_NE(nullptr, on.scene) << on.error;
    EXPECT_EQ(1u, on.scene->mNumMeshes);
}

TEST(BVHImporter, SecondImportStartsAfresh) {
    Importer importer;
    importer.RegisterLoader(new BVHImporter());
    const std::string text(kWalk);
    // The same Importer and reader object are used twice. Joints left over from the first round
    // would add to the channels of the second, 6 instead of 3.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const vxScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), vxProcess_ValidateDataStructure, "bvh");
        ASSERT_NE(nullptr, scene) << importer.GetErrorString();
        ASSERT_EQ(3u, scene->mAnimations[0]->mNumChannels);
        // Channel 2 is Leg, the last joint, so samples carried over from the first round would
        // show here as extra keys.
        EXPECT_EQ(2u, scene->mAnimations[0]->mChannels[2]->mNumRotationKeys);
    }
}

TEST(BVHImporter, DeepNesting) {
    // Joint blocks nest without costing call depth.
    const unsigned int depth = 20000;
    const std::string channels = " CHANNELS 3 Xrotation Yrotation Zrotation\n";
    std::string text = "HIERARCHY\nROOT J\n{\n" + channels;
    for (unsigned int i = 0; i < depth; ++i) text += "JOINT J" + std::to_string(i) + " {\n" + channels;
    // One more brace than there are nested joints, since the root's block has to be closed too;
    // the sample rows below run to `<= depth` for the same reason.
    for (unsigned int i = 0; i <= depth; ++i) text += "}\n";
    text += "MOTION\nFrames: 1\nFrame Time: 1\n";
    for (unsigned int i = 0; i <= depth; ++i) text += "0 0 0\n";
    // The skeleton mesh is turned off, so the test is about the joint tree and its animation only.
    Import imp(text, 1);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    unsigned int levels = 0;
    // Walks down by a loop, not by recursion, so the test itself does not use call depth either.
    // The innermost joint has no end site, so the count is exactly the number of nested joints.
    for (const vxNode* n = imp.scene->mRootNode; n->mNumChildren; n = n->mChildren[0]) ++levels;
    EXPECT_EQ(depth, levels);
    EXPECT_EQ(depth + 1, imp.anim()->mNumChannels);
}

} // namespace

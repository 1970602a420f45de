// MD5 animation files (with and without a mesh) and camera paths.
#include "MD5TestUtil.h"

#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/mesh.h>

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/SceneObjectBytes.h"
#include "support/TestLogStream.h"

#include <cmath>
#include <memory>

using namespace Vorlix;
using namespace MD5Test;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

// Spells out that a braced list is one frame, so {Values({1}), Values({2}), {}, {}} reads plainly
// as four frames, two of them without values.
std::vector<float> Values(std::initializer_list<float> v) {
    return std::vector<float>(v);
}

TEST(MD5Anim, SixtyFramesAloneGiveHierarchyAndSkeleton) {
    std::vector<std::vector<float>> frames;
    // Frame f holds f as its first value, so a key's x tells which frame it came from.
    for (int f = 0; f < 60; ++f) frames.push_back(Values({float(f), 0, 0, 0, 0, 0}));
    // The numbers after a bone's name are its parent, its component flags and the index of its
    // first value. 63 sets all six bits, so hip takes the whole frame; leg has no bit set and
    // takes nothing from it.
    const std::string file = AnimFile({{"hip", -1, 63, 0}, {"leg", 0, 0, 0}}, frames, "30");
    FileImport imp({{"m.md5anim", file}}, "m.md5anim");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // An animation without a mesh is marked as an incomplete scene.
    EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    EXPECT_EQ(0u, anim->mName.length);
    // The duration is the time of the last key and not the number of frames: 60 frames run from
    // tick 0 to tick 59.
    EXPECT_DOUBLE_EQ(59., anim->mDuration);
    EXPECT_DOUBLE_EQ(30., anim->mTicksPerSecond);
    ASSERT_EQ(2u, anim->mNumChannels);
    for (unsigned int c = 0; c < 2; ++c) {
        ASSERT_EQ(60u, anim->mChannels[c]->mNumPositionKeys);
        ASSERT_EQ(60u, anim->mChannels[c]->mNumRotationKeys);
        EXPECT_DOUBLE_EQ(59., anim->mChannels[c]->mPositionKeys[59].mTime);
    }
    EXPECT_STREQ("hip", anim->mChannels[0]->mNodeName.data);
    ExpectVector(anim->mChannels[0]->mPositionKeys[42].mValue, 42, 0, 0);
    // The leg repeats its base frame (1, 0, 0).
    ExpectVector(anim->mChannels[1]->mPositionKeys[42].mValue, 1, 0, 0);

    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<MD5_Hierarchy>", root->mName.data);
    // These two entries turn the z axis of the file into y and its y axis into -z, so the joints
    // below can keep the file's coordinates.
    EXPECT_FLOAT_EQ(1.f, root->mTransformation.b3);
    EXPECT_FLOAT_EQ(-1.f, root->mTransformation.c2);
    ASSERT_EQ(1u, root->mNumChildren);
    const vxNode* hip = root->mChildren[0];
    EXPECT_STREQ("hip", hip->mName.data);
    ASSERT_EQ(1u, hip->mNumChildren);
    // Nodes are placed by the base frame, which puts the leg one unit along x from its parent.
    EXPECT_FLOAT_EQ(1.f, hip->mChildren[0]->mTransformation.a4);
    // The skeleton stand-in mesh.
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_LT(0u, imp.scene->mMeshes[0]->mNumFaces);
}

TEST(MD5Anim, ThousandsOfJointsUnderOneRoot) {
    // Every channel gets a scaling track from its node, found by name.
    const size_t joints = 4000;
    FileImport imp({{"m.md5anim", VorlixTest::Md5AnimWithBonesUnderOneRoot(joints)}}, "m.md5anim");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxAnimation* anim = imp.scene->mAnimations[0];
    ASSERT_EQ(joints, anim->mNumChannels);
    const vxNode* root = imp.scene->mRootNode->mChildren[0];
    EXPECT_STREQ("root", root->mName.data);
    ASSERT_EQ(joints - 1, root->mNumChildren);
    // The root is joint 0 and its children start at joint 1, so child 3998 is b3999.
    EXPECT_STREQ("b3999", root->mChildren[joints - 2]->mName.data);
    for (unsigned int c = 0; c < joints; ++c) {
        const vxNodeAnim* ch = anim->mChannels[c];
        // The file has no scaling, so the single key repeats the node's own scale of 1. A channel
        // whose node was not found would have no key here.
        ASSERT_EQ(1u, ch->mNumScalingKeys) << c;
        ExpectVector(ch->mScalingKeys[0].mValue, 1, 1, 1);
    }
}

// A bone line of a few bytes makes a channel, a node and a bone of the skeleton's stand-in mesh,
// some kilobytes: they are booked before they are made. Under the default allowance a file of
// 80000 such bones (3 MB, which once took more than the allowance) is refused with its message,
// as are 4000 under a lowered one; 1000 import under it. The import stays within the allowance.
TEST(MD5Anim, BonesUnderOneRootAreBookedBeforeTheyAreMade) {
    const struct {
        size_t bones;
        int mb; // -1: the default allowance
        bool refused;
    } cases[] = {{80000, -1, true}, {4000, 16, true}, {1000, 16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bones);
        const std::string file = VorlixTest::Md5AnimWithBonesUnderOneRoot(c.bones);
        // The import lives in the inner block and is gone when the peak is read after it; the peak
        // still covers what the import held in between.
        VorlixTest::MemoryMeter meter;
        {
            const VorlixTest::FileSetImport imp({{"m.md5anim", file}}, "m.md5anim",
                                                VorlixTest::GivenKeys({{VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, c.mb}}));
            // The refusal message names the allowance, so the expected text depends on whether the
            // limit was set or is the default, which grows with the file.
            const std::string allowance =
                c.mb < 0 ? VorlixTest::DefaultAllowance(file.size()) : VorlixTest::SetAllowance(c.mb);
            if (c.refused) {
                EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, VorlixTest::kSceneObjects, allowance));
            } else {
                ASSERT_NE(nullptr, imp.scene) << imp.error;
                EXPECT_EQ(c.bones, imp.scene->mAnimations[0]->mNumChannels);
            }
        }
        // The default allowance adds 64 bytes for each byte of the file, about 192 MB for one of 3
        // MB. The -1 that selects it must not reach the multiplication.
        const uint64_t limit = c.mb < 0 ? MemoryAccount::kDefaultAllowance + 64 * file.size() : c.mb * VorlixTest::kAllowanceMB;
        EXPECT_LT(meter.Peak(), limit);
    }
}

TEST(MD5Anim, FlaggedComponentsTakeConsecutiveValues) {
    // Bit 1 is position x and bit 32 is rotation z. "some" starts at index 2, so x takes 7.5 and z
    // takes the very next value, 0.6: components without a flag leave no gap. "all" starts at
    // index 6 and takes the six values from 10 on.
    const std::string file = AnimFile(
        {{"still", -1, 0, 0}, {"all", 0, 63, 6}, {"some", 0, 1 | 32, 2}},
        {Values({0, 0, 7.5f, 0.6f, 0, 0, 10, 20, 30, 0.6f, 0, 0})});
    FileImport imp({{"m.md5anim", file}}, "m.md5anim");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxAnimation* anim = imp.scene->mAnimations[0];

    const vxNodeAnim* still = anim->mChannels[0];
    ASSERT_EQ(1u, still->mNumRotationKeys);
    ExpectVector(still->mPositionKeys[0].mValue, 0, 0, 0);
    // The file stores x, y and z of a rotation, and w is completed with the negative root: no
    // rotation gives -1.
    EXPECT_FLOAT_EQ(-1.f, still->mRotationKeys[0].mValue.w);

    const vxNodeAnim* all = anim->mChannels[1];
    ExpectVector(all->mPositionKeys[0].mValue, 10, 20, 30);
    const vxQuaternion& q = all->mRotationKeys[0].mValue;
    EXPECT_FLOAT_EQ(0.6f, q.x);
    // With x = 0.6, w is -sqrt(1 - 0.36) = -0.8.
    EXPECT_NEAR(-0.8f, q.w, 1e-6f);

    // Position x and rotation z from values 2 and 3, the rest from the base frame (2, 0, 0).
    const vxNodeAnim* some = anim->mChannels[2];
    ExpectVector(some->mPositionKeys[0].mValue, 7.5f, 0, 0);
    EXPECT_FLOAT_EQ(0.6f, some->mRotationKeys[0].mValue.z);
    EXPECT_FLOAT_EQ(0.f, some->mRotationKeys[0].mValue.x);
}

TEST(MD5Anim, EmptyLaterFramesOnlyRaiseTheDuration) {
    // Four frames give a duration of 3, but the two without values add no keys, so the bone has
    // two.
    const std::string file = AnimFile({{"a", -1, 1, 0}}, {Values({1}), Values({2}), {}, {}});
    FileImport imp({{"m.md5anim", file}}, "m.md5anim");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxAnimation* anim = imp.scene->mAnimations[0];
    EXPECT_DOUBLE_EQ(3., anim->mDuration);
    EXPECT_EQ(2u, anim->mChannels[0]->mNumPositionKeys);

    // The first frame gives keys even without values, to bones that need none.
    const std::string firstEmpty = AnimFile({{"a", -1, 0, 0}}, {{}, {}});
    FileImport imp2({{"m.md5anim", firstEmpty}}, "m.md5anim");
    ASSERT_NE(nullptr, imp2.scene) << imp2.error;
    // The second frame is empty too and adds nothing, so the one key is that of the first frame.
    EXPECT_EQ(1u, imp2.scene->mAnimations[0]->mChannels[0]->mNumPositionKeys);
}

TEST(MD5Anim, StaticBoneBeyondTheValuesKeepsItsBaseFrame) {
    // The last bone animates nothing and its first index is the value count.
    const std::string file = AnimFile({{"a", -1, 7, 0}, {"b", 0, 0, 3}}, {Values({1, 2, 3}), Values({4, 5, 6})});
    FileImport imp({{"m.md5anim", file}}, "m.md5anim");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNodeAnim* b = imp.scene->mAnimations[0]->mChannels[1];
    // Both frames have values, so the static bone gets a key for each, repeating its base
    // position.
    ASSERT_EQ(2u, b->mNumPositionKeys);
    ExpectVector(b->mPositionKeys[1].mValue, 1, 0, 0);
    EXPECT_FLOAT_EQ(1.f, imp.scene->mRootNode->mChildren[0]->mChildren[0]->mTransformation.a4);
}

TEST(MD5Anim, RefusedAnimations) {
    // The range check covers the last component too: with flags 63 from index 1, values 1 to 6 are
    // needed while six values end at index 5. Flags of 64 name none of the six components, yet a
    // start index past the values is still refused, unlike with flags of 0.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"flagged bone past the values", AnimFile({{"a", -1, 1, 3}}, {Values({1, 2, 3})}),
         "MD5: Keyframe index is out of range"},
        {"components run past the values", AnimFile({{"a", -1, 63, 1}}, {Values({1, 2, 3, 4, 5, 6})}),
         "MD5: Keyframe index is out of range"},
        {"flags above 63 past the values", AnimFile({{"a", -1, 64, 9}}, {Values({1})}),
         "MD5: Keyframe index is out of range"},
        {"no frames", AnimFile({{"a", -1, 0, 0}}, {}), "Failed to read valid contents out of this MD5* file"},
        {"no bones", AnimFile({}, {{}}), "Failed to read valid contents out of this MD5* file"},
        {"letters in a frame", std::string(kHeader) + "frame 0 {\n\t1 two\n}\n", "cannot be converted"},
    };
    VorlixTest::ExpectAllRefused<AnimImport>(cases);

    ScopedTestLogger logger;
    std::string mismatch = AnimFile({{"a", -1, 0, 0}, {"b", 0, 0, 0}}, {{}});
    // This later base frame has one line for two bones, so the counts no longer agree.
    mismatch += "baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n}\n";
    AnimImport imp(mismatch);
    EXPECT_EQ(nullptr, imp.scene);
    // The reason is looked for in the log and not in the import error, which is why the logger is
    // made before the import.
    EXPECT_TRUE(logger.record().contains("MD5ANIM: No frames or animated bones loaded"));
}

TEST(MD5Anim, KeysBeyondTheFileSizeAreRefused) {
    // 300 static bones in 300 frames of one value each: 90000 keys from a few kilobytes.
    std::vector<AnimBone> bones;
    // Parent i - 1 makes bone 0 the root, with parent -1, and hangs the others in one chain of
    // 300.
    for (int i = 0; i < 300; ++i) bones.push_back({"b" + std::to_string(i), i - 1, 0, 0});
    std::vector<std::vector<float>> frames(300, Values({0}));
    AnimImport imp(AnimFile(bones, frames));
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("MD5ANIM: Too many keys for the size of the file")) << imp.error;
}

TEST(MD5Anim, MissingMeshFileFallsBackToTheAnimation) {
    const std::string anim = AnimFile({{"a", -1, 0, 0}}, {{}});
    // Shared by both ways of losing the mesh: the log must name the mesh file, and the scene must
    // be the one the animation alone gives. It reads through the scene pointer, so callers check
    // it for null first.
    auto expectAnimationOnly = [](const vxScene* scene, const VorlixTest::LogRecord& log) {
        EXPECT_TRUE(log.contains("Failed to access MD5MESH file: m.md5mesh"));
        EXPECT_STREQ("<MD5_Hierarchy>", scene->mRootNode->mName.data);
        EXPECT_EQ(1u, scene->mNumAnimations);
        EXPECT_NE(0u, scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    };
    {
        // The importer refuses a missing file before any reader runs, so the
        // reader is asked directly.
        ScopedTestLogger logger;
        VorlixTest::MapIOSystem io;
        io.files = {{"m.md5anim", anim}};
        Importer importer;
        MD5Importer reader;
        // Called directly, the reader hands over a raw pointer and no Importer owns the scene, so
        // the unique_ptr has to free it.
        std::unique_ptr<vxScene> scene(reader.ReadFile(&importer, "m.md5mesh", &io));
        ASSERT_NE(nullptr, scene) << reader.GetErrorString();
        expectAnimationOnly(scene.get(), logger.record());
    }
    {
        // An empty mesh file counts as missing.
        ScopedTestLogger logger;
        // The mesh is the file asked for; the animation is found beside it by the shared base name
        // m.
        FileImport imp({{"m.md5mesh", ""}, {"m.md5anim", anim}}, "m.md5mesh");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        expectAnimationOnly(imp.scene, logger.record());
    }

    // Without an animation nothing is left.
    FileImport none({{"m.md5mesh", ""}}, "m.md5mesh");
    EXPECT_EQ(nullptr, none.scene);
    EXPECT_NE(std::string::npos, none.error.find("Failed to read valid contents out of this MD5* file"));
}

// ---------------------------------------------------------------------------
// Camera paths

TEST(MD5Camera, HundredFramesWithoutCuts) {
    CameraImport imp(CameraFile(100, {}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_NE(0u, imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<MD5CameraRoot>", root->mName.data);
    EXPECT_FLOAT_EQ(-1.f, root->mTransformation.c2);
    ASSERT_EQ(1u, root->mNumChildren);
    // The node, the camera and the animation channel must carry this same name, since the name is
    // what ties them together.
    EXPECT_STREQ("<MD5Camera>", root->mChildren[0]->mName.data);

    ASSERT_EQ(1u, imp.scene->mNumCameras);
    const vxCamera* camera = imp.scene->mCameras[0];
    EXPECT_STREQ("<MD5Camera>", camera->mName.data);
    // The field of view is in radians: 1.5707964 is 90 degrees.
    EXPECT_NEAR(1.5707964f, camera->mHorizontalFOV, 1e-6f);
    EXPECT_FLOAT_EQ(1000.f, camera->mClipPlaneFar);

    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    EXPECT_STREQ("anim0_from_0_to_99", anim->mName.data);
    EXPECT_DOUBLE_EQ(30., anim->mTicksPerSecond);
    ASSERT_EQ(1u, anim->mNumChannels);
    const vxNodeAnim* channel = anim->mChannels[0];
    EXPECT_STREQ("<MD5Camera>", channel->mNodeName.data);
    // A shot's end frame gets no key: from 0 to 99 there are 99 keys, at times 0 to 98.
    ASSERT_EQ(99u, channel->mNumPositionKeys);
    ASSERT_EQ(99u, channel->mNumRotationKeys);
    EXPECT_DOUBLE_EQ(98., channel->mPositionKeys[98].mTime);
    ExpectVector(channel->mPositionKeys[98].mValue, 98, 0, 0);
    // Camera rotations complete w with the positive root.
    EXPECT_FLOAT_EQ(1.f, channel->mRotationKeys[0].mValue.w);
}

TEST(MD5Camera, CutsSplitTheShots) {
    struct Case {
        size_t frames;
        std::vector<unsigned int> cuts;
        std::vector<std::string> names;
        // Position keys expected in each shot, which is the end minus the start in its name.
        std::vector<unsigned int> keys;
    };
    // A cut at frame c starts the next shot at c + 1, so 49 splits 100 frames into 0 to 50 and 50
    // to 99, with 50 and 49 keys. A cut at 98 would start a shot at the last frame, 99, with no
    // keys, so no second shot is made. In {5, 2, 5, 40} the first 5 counts; 2 and the second 5 do
    // not move forward, and 40 is beyond ten frames.
    const Case cases[] = {
        {100, {49}, {"anim0_from_0_to_50", "anim1_from_50_to_99"}, {50, 49}},
        {100, {98}, {"anim0_from_0_to_99"}, {99}},
        {10, {2, 5}, {"anim0_from_0_to_3", "anim1_from_3_to_6", "anim2_from_6_to_9"}, {3, 3, 3}},
        // Cuts that go back or past the end are dropped.
        {10, {5, 2, 5, 40}, {"anim0_from_0_to_6", "anim1_from_6_to_9"}, {6, 3}},
        // A single frame makes no shot with frames.
        {1, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        CameraImport imp(CameraFile(c.frames, c.cuts));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // Has to be an ASSERT, because the loop below indexes the scene's animations by the number
        // of expected names.
        ASSERT_EQ(c.names.size(), imp.scene->mNumAnimations);
        for (size_t a = 0; a < c.names.size(); ++a) {
            const vxAnimation* anim = imp.scene->mAnimations[a];
            EXPECT_EQ(c.names[a], anim->mName.data);
            EXPECT_EQ(c.keys[a], anim->mChannels[0]->mNumPositionKeys);
        }
        // The camera does not depend on the shots: the single-frame file has no animation and
        // still gives one.
        EXPECT_EQ(1u, imp.scene->mNumCameras);
    }
}

TEST(MD5Camera, RefusedCameraFiles) {
    // The last row ends its frame line after position and rotation, so the closing brace stands
    // where the field of view is read as a number.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"empty file", "", "Failed to read MD5CAMERA file: m.md5camera"},
        {"no frames", std::string(kHeader) + "numFrames 0\ncamera {\n}\n", "MD5CAMERA: No frames parsed"},
        {"missing fov", std::string(kHeader) + "camera {\n\t( 0 0 0 ) ( 0 0 0 )\n}\n", "cannot be converted"},
    };
    VorlixTest::ExpectAllRefused<CameraImport>(cases);

    FileImport missing({}, "gone.md5camera");
    EXPECT_EQ(nullptr, missing.scene);
}

} // namespace

namespace {

// No prefix and no flipped byte of a mesh, an animation or a camera file
// crashes or yields an invalid scene.
TEST(MD5Importer, EveryPrefixAndFlippedByteEndsCleanly) {
    // The name is also the file name given to the import, and its extension decides which reader
    // gets the damaged bytes.
    struct Kind {
        std::string name;
        std::string data;
    };
    // The files are kept tiny because the number of imports grows with their length. They still
    // reach the less usual paths: leg reads a single component at index 6, the last of seven
    // values, and the cut at 1 splits four camera frames into shots 0 to 2 and 2 to 3.
    const Kind kinds[] = {
        {"m.md5mesh", SimpleMeshFile()},
        {"m.md5anim", AnimFile({{"hip", -1, 63, 0}, {"leg", 0, 1, 6}}, {{1, 2, 3, 0, 0, 0, 5}, {2, 3, 4, 0.1f, 0, 0, 6}})},
        {"m.md5camera", CameraFile(4, {1})},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        VorlixTest::ExpectCorruptionsEndCleanly(kind.data, VorlixTest::Corruptions::Binary(),
                                                [&kind](const std::string& data) {
                                                    // Each damaged text gets an import of its own, with
                                                    // no partner file beside it, so no state passes from
                                                    // one variant to the next.
                                                    return FileImport({{kind.name, data}}, kind.name);
                                                });
    }
}

} // namespace

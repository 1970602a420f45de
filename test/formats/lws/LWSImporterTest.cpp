// LightWave scene reader: items, names with their ids, parents, lights,
// cameras, envelopes as animation, and the objects loaded and merged in.
#include <vorlix/Importer.h>
#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/config.h>
#include <vorlix/light.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/InputLimits.h"
#include "formats/lws/LWSImporter.h"
#include "formats/lws/LWSTestFiles.h"
#include "support/ImportHelpers.h"
#include "support/LWOWriter.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace LWSTest;
using VorlixTest::FileSetImport;
using VorlixTest::MapIOSystem;
using VorlixTest::ScopedTestLogger;

namespace {

// Imports small scenes from in-memory file sets and checks the resulting nodes, lights, cameras,
// meshes, animation and log texts. Most tests write the scene as text, build a FileSetImport from
// it, assert that a scene came out and then walk the node tree by name. Those names carry the
// item's id, and an object item makes two nodes, "Pivot:name" with "name" below it, so finding a
// child item takes several nested lookups. The later tests turn to limits, self-references and
// damaged input, where ending in an orderly way matters more than the content. A null node reads
// as "<null>", so a failed comparison prints it instead of crashing.
std::string NameOf(const vxNode* node) {
    return node ? std::string(node->mName.C_Str()) : "<null>";
}

// A null parent gives a null result, so lookups can be nested: if an outer name is missing, the
// whole chain ends in null and one assertion reports it. With equal names the first child wins.
const vxNode* Child(const vxNode* node, const std::string& name) {
    for (unsigned int i = 0; node && i < node->mNumChildren; ++i) {
        if (NameOf(node->mChildren[i]) == name) return node->mChildren[i];
    }
    return nullptr;
}

/** The child whose name ends in `suffix` (merged names may carry a prefix). */
const vxNode* ChildEndingIn(const vxNode* node, const std::string& suffix) {
    for (unsigned int i = 0; node && i < node->mNumChildren; ++i) {
        const std::string n = NameOf(node->mChildren[i]);
        // The size check comes first because the subtraction would wrap around for a name shorter
        // than the suffix.
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return node->mChildren[i];
        }
    }
    return nullptr;
}

TEST(LWSImporter, Recognition) {
    LWSImporter reader;
    EXPECT_TRUE(reader.CanRead("a.lws", nullptr, false));
    EXPECT_TRUE(reader.CanRead("a.MOT", nullptr, false));
    EXPECT_FALSE(reader.CanRead("a.lwo", nullptr, false));
    // These names set the extension against the content. "scene" and "motion" have no extension,
    // so their first bytes decide; "text.txt" has a foreign one, and its content counts only when
    // the last argument of CanRead asks for the signature check.
    MapIOSystem io;
    io.files["scene"] = "LWSC\n3\n";
    io.files["motion"] = "LWMO\n3\n";
    io.files["text.txt"] = "LWSC\n3\n";
    io.files["other"] = "FORM";
    EXPECT_TRUE(reader.CanRead("scene", &io, false));
    EXPECT_TRUE(reader.CanRead("motion", &io, false));
    EXPECT_FALSE(reader.CanRead("text.txt", &io, false));
    EXPECT_TRUE(reader.CanRead("text.txt", &io, true));
    EXPECT_FALSE(reader.CanRead("other", &io, false));
    const vxImporterDesc* info = reader.GetInfo();
    EXPECT_STREQ("LightWave Scene Importer", info->mName);
    EXPECT_STREQ("lws mot", info->mFileExtensions);
    EXPECT_EQ("Failed to open LWS file none.lws.", VorlixTest::MissingFileError<LWSImporter>("none.lws"));
}

TEST(LWSImporter, Version3SceneWithObjectsNullLightAndCamera) {
    FileSetImport imp(SceneFiles(kVersion3), "scene.lws");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* s = imp.scene;
    const vxNode* root = s->mRootNode;
    EXPECT_EQ("<LWSRoot>", NameOf(root));
    ASSERT_EQ(3u, root->mNumChildren);
    const vxNode* box = root->mChildren[0];
    // The name is built from the file name without folder and extension, then the id in
    // parentheses. Ids count up per kind of item: objects from 10000000, lights from 20000000,
    // cameras from 30000000.
    EXPECT_EQ("Pivot:box_(10000000)", NameOf(box));
    // A null object is an object item: a "Pivot:" node with its pivot node below.
    EXPECT_EQ("Pivot:Helper_(10000002)", NameOf(root->mChildren[1]));
    // The camera has no name of its own, which leaves just the underscore and the id. Unlike an
    // object it gets no "Pivot:" node.
    EXPECT_EQ("_(30000000)", NameOf(root->mChildren[2]));

    // The object's pivot node holds the loaded object and the child items.
    ASSERT_EQ(1u, box->mNumChildren);
    const vxNode* pivot = box->mChildren[0];
    EXPECT_EQ("box_(10000000)", NameOf(pivot));
    // Child items hang below the pivot node, not beside it, so they move with the parent's pivot
    // as well as with its motion.
    EXPECT_NE(nullptr, Child(pivot, "Pivot:box_(10000001)"));
    const vxNode* object = ChildEndingIn(pivot, "_Box");
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(2u, object->mNumMeshes);
    // Both objects load one file: the meshes are shared.
    EXPECT_NE(nullptr, ChildEndingIn(Child(Child(pivot, "Pivot:box_(10000001)"), "box_(10000001)"), "_Box"));
    EXPECT_EQ(2u, s->mNumMeshes);
    // The bind pose is the first keys: y = 5.
    EXPECT_FLOAT_EQ(5.f, box->mTransformation.b4);

    ASSERT_EQ(1u, s->mNumLights);
    const vxLight* sun = s->mLights[0];
    EXPECT_EQ("Sun_(20000000)", std::string(sun->mName.C_Str()));
    EXPECT_EQ(vxLightSource_SPOT, sun->mType);
    // The angles are radians: 30 degrees for the inner cone and 40 for the outer one.
    EXPECT_NEAR(0.5235988f, sun->mAngleInnerCone, 1e-6f);
    EXPECT_NEAR(0.6981317f, sun->mAngleOuterCone, 1e-6f);
    EXPECT_FLOAT_EQ(2.f, sun->mColorDiffuse.r);
    EXPECT_FLOAT_EQ(1.f, sun->mColorSpecular.g);
    EXPECT_FLOAT_EQ(1.f, sun->mAttenuationQuadratic);
    // The light's node sits under the null object's inner node, found by the same name the light
    // has; that shared name is what ties a light to its place in the tree.
    EXPECT_NE(nullptr, Child(Child(root->mChildren[1], "Helper_(10000002)"), "Sun_(20000000)"));

    ASSERT_EQ(1u, s->mNumCameras);
    EXPECT_EQ("_(30000000)", std::string(s->mCameras[0]->mName.C_Str()));

    ASSERT_EQ(1u, s->mNumAnimations);
    const vxAnimation* anim = s->mAnimations[0];
    EXPECT_EQ("LWSMasterAnim", std::string(anim->mName.C_Str()));
    EXPECT_DOUBLE_EQ(25.0, anim->mTicksPerSecond);
    EXPECT_DOUBLE_EQ(61.0, anim->mDuration);
    ASSERT_EQ(1u, anim->mNumChannels);
    const vxNodeAnim* ch = anim->mChannels[0];
    EXPECT_EQ("Pivot:box_(10000000)", std::string(ch->mNodeName.C_Str()));
    ASSERT_EQ(2u, ch->mNumPositionKeys);
    // Key times are in ticks, so at 25 ticks per second this key lies at second 1.
    EXPECT_DOUBLE_EQ(25.0, ch->mPositionKeys[1].mTime);
    EXPECT_FLOAT_EQ(2.f, ch->mPositionKeys[1].mValue.x);
    EXPECT_FLOAT_EQ(5.f, ch->mPositionKeys[1].mValue.y);
    // Only position is animated (the preprocessor gives the other tracks one key).
    EXPECT_GE(1u, ch->mNumRotationKeys);
    EXPECT_GE(1u, ch->mNumScalingKeys);
}

TEST(LWSImporter, Version4IdentifiersAndLayers) {
    // In version 4 the ids are written in the file, in hexadecimal, instead of being counted by
    // the reader. ParentItem refers to such an id, here that of a light, so a parent need not be
    // an object.
    const char* scene =
        "LWSC\n"
        "4\n"
        "FramesPerSecond 30\n"
        "LoadObjectLayer 1 10000000 Objects/box.lwo\n"
        "AddLight 2000000A\n"
        "LightName Sun\n"
        "LightType 1\n"
        "LightFalloffType 1\n"
        "AddNullObject 10000001 Null\n"
        "ParentItem 2000000A\n"
        "NumChannels 1\n"
        "Channel 0\n"
        "{ Envelope\n"
        "  2\n"
        "  Key 0 0 3\n"
        "  Key 3 0.5 3\n"
        "  Behaviors 1 1\n"
        "}\n";
    FileSetImport imp(SceneFiles(scene), "scene.lws");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    ASSERT_EQ(2u, root->mNumChildren);
    EXPECT_EQ("Pivot:box_(10000000)", NameOf(root->mChildren[0]));
    const vxNode* light = root->mChildren[1];
    EXPECT_EQ("Sun_(2000000A)", NameOf(light));
    // The null object brings its own pair of nodes, which hang directly below the light because a
    // light has only one node.
    EXPECT_NE(nullptr, Child(Child(light, "Pivot:Null_(10000001)"), "Null_(10000001)"));
    ASSERT_EQ(1u, imp.scene->mNumLights);
    EXPECT_EQ(vxLightSource_DIRECTIONAL, imp.scene->mLights[0]->mType);
    EXPECT_FLOAT_EQ(1.f, imp.scene->mLights[0]->mAttenuationConstant);
    // Seconds become frames at 30 per second.
    const vxAnimation* anim = imp.scene->mAnimations[0];
    EXPECT_DOUBLE_EQ(30.0, anim->mTicksPerSecond);
    // The second key reads "Key 3 0.5 3", value 3 at 0.5 seconds: 0.5 * 30 = 15 ticks.
    EXPECT_DOUBLE_EQ(15.0, anim->mChannels[0]->mPositionKeys[1].mTime);
}

// Two lights of one id (a damaged file) would share a name: the first is
// numbered with its node and its channel, and each light keeps its own node.
// A negative edge angle would put the outer cone inside the inner one: the
// inner cone is narrowed to it, and the scene stays valid.
TEST(LWSImporter, SpotWithANegativeEdgeIsNarrowed) {
    ScopedTestLogger log;
    FileSetImport imp(SceneFiles("LWSC\n3\n\nAddLight\nLightName Spot\nLightType 2\nLightConeAngle 30\n"
                                 "LightEdgeAngle -10\n"),
                      "scene.lws");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumLights);
    // The outer cone is the cone angle plus the edge angle, 30 - 10 = 20 degrees. The inner one
    // would stay at 30 and is cut to the same 20; the factor turns degrees into radians.
    EXPECT_NEAR(20.f * 0.017453292f, imp.scene->mLights[0]->mAngleInnerCone, 1e-6f);
    EXPECT_NEAR(20.f * 0.017453292f, imp.scene->mLights[0]->mAngleOuterCone, 1e-6f);
    EXPECT_TRUE(log.record().contains("is wider than its outer cone; it is narrowed to the outer one"));
}

TEST(LWSImporter, LightsOfOneIdAreNumberedWithTheirNodesAndChannels) {
    // Both keys of a light have the same x, so it stands still but still gets a channel. The
    // value, 0 or 4, later tells which light a channel belongs to.
    auto light = [](const char* x) {
        return std::string("AddLight 2000000A\nLightName Sun\nNumChannels 1\nChannel 0\n{ Envelope\n  2\n  Key ") +
               x + " 0 3\n  Key " + x + " 1 3\n  Behaviors 1 1\n}\n";
    };
    const std::string scene =
        "LWSC\n4\nFramesPerSecond 30\nLoadObjectLayer 1 10000000 Objects/box.lwo\n" + light("0") + light("4");
    ScopedTestLogger log;
    FileSetImport imp(SceneFiles(scene), "scene.lws", {}, 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    ASSERT_EQ(2u, imp.scene->mNumLights);
    // The earlier light gets the suffix and the last one keeps the plain name.
    EXPECT_STREQ("Sun_(2000000A)_1", imp.scene->mLights[0]->mName.data);
    EXPECT_STREQ("Sun_(2000000A)", imp.scene->mLights[1]->mName.data);
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxAnimation* anim = imp.scene->mAnimations[0];
    for (unsigned int l = 0; l < 2; ++l) {
        const vxString& name = imp.scene->mLights[l]->mName;
        // Light, node and channel are matched by name alone. If only the light were renamed, this
        // lookup or the search for its channel would find nothing.
        ASSERT_NE(nullptr, imp.scene->mRootNode->FindNode(name)) << l;
        const vxNodeAnim* channel = nullptr;
        for (unsigned int c = 0; c < anim->mNumChannels; ++c) {
            if (anim->mChannels[c]->mNodeName == name) channel = anim->mChannels[c];
        }
        ASSERT_NE(nullptr, channel) << l;
        // The second light's channel moves it to x = 4.
        EXPECT_FLOAT_EQ(l ? 4.f : 0.f, channel->mPositionKeys[0].mValue.x) << l;
    }
    EXPECT_TRUE(log.record().contains("LWS: Lights and cameras whose name another node has are numbered: 1"));
}

TEST(LWSImporter, NullObjectsOnlyGetTheIncompleteFlag) {
    // A moves from 0 to 1 within a second and B is its child. The scene "still" has a single key,
    // which is no movement and so gives no animation.
    const std::string animated =
        "LWSC\n3\nAddNullObject A\nNumChannels 1\nChannel 0\n{ Envelope\n  2\n  Key 0 0 3\n  Key 1 1 3\n}\n"
        "AddNullObject B\nParentItem 10000000\n";
    const std::string still = "LWSC\n3\nAddNullObject A\nChannel 0\n{ Envelope\n  1\n  Key 0 0 3\n}\n";
    const struct {
        const char* what;
        std::string scene;
        int noSkeleton;
        bool skeleton;
        bool animation;
    } cases[] = {
        {"animated", animated, 0, true, true},
        {"animated, no skeleton meshes", animated, 1, false, true},
        {"still", still, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileSetImport imp({{"s.lws", c.scene}}, "s.lws", {{VX_CONFIG_IMPORT_NO_SKELETON_MESHES, c.noSkeleton}});
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // The flag is expected in every case, even where a skeleton mesh was generated, because no
        // object geometry was loaded.
        EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        // The skeleton mesh appears only for the animated scene with the setting off; the still
        // scene gets none although its setting is off too.
        EXPECT_EQ(c.skeleton ? 1u : 0u, imp.scene->mNumMeshes);
        EXPECT_EQ(c.animation ? 1u : 0u, imp.scene->mNumAnimations);
    }
}

TEST(LWSImporter, OldMotionBlocks) {
    // The block gives the number of channels, then for each channel its number of keys and one
    // "value time" line per key. Channel 0 is x and goes from 0 to 4 in 10 seconds.
    std::string scene = "LWSC\n2\nAddNullObject Old\nObjectMotion (unnamed)\n9\n2\n0 0\n4 10\n";
    // The other eight channels have one key each at time 0. Channels 6 to 8 are the scaling and
    // must rest at 1, since 0 would collapse the object.
    for (int i = 1; i < 9; ++i) scene += i >= 6 ? "1\n1 0\n" : "1\n0 0\n";
    scene += "Pre/PostBehavior 1 5 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n";
    FileSetImport imp({{"s.lws", scene}}, "s.lws");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(1u, imp.scene->mNumAnimations);
    const vxNodeAnim* ch = imp.scene->mAnimations[0]->mChannels[0];
    ASSERT_EQ(2u, ch->mNumPositionKeys);
    EXPECT_FLOAT_EQ(4.f, ch->mPositionKeys[1].mValue.x);
    // The file sets no frame rate, so the default of 25 applies: 10 seconds * 25 = 250.
    EXPECT_DOUBLE_EQ(250.0, ch->mPositionKeys[1].mTime);
    // The key lies behind the default range of 60 frames: the animation lasts until it.
    EXPECT_DOUBLE_EQ(250.0, imp.scene->mAnimations[0]->mDuration);

    // Keys out of order: the animation lasts until the latest, not the last.
    FileSetImport unordered({{"s.lws", "LWSC\n2\nAddNullObject Old\nObjectMotion\n1\n2\n0 4\n1 0\n"}}, "s.lws");
    ASSERT_NE(nullptr, unordered.scene) << unordered.error;
    // The first key is at 4 seconds and the last at 0, so the latest gives 4 * 25 = 100.
    EXPECT_DOUBLE_EQ(100.0, unordered.scene->mAnimations[0]->mDuration);

    ScopedTestLogger log;
    // The block announces three channels and two keys but ends after one key. That is worth a
    // warning, and the item is still imported.
    FileSetImport cut({{"s.lws", "LWSC\n2\nAddNullObject Old\nObjectMotion\n3\n2\n0 0\n"}}, "s.lws");
    ASSERT_NE(nullptr, cut.scene) << cut.error;
    EXPECT_TRUE(log.record().contains("LWS: Encountered unexpected end of file while parsing object motion"));
}

TEST(LWSImporter, UnexpectedKeywordsAndCrossReferences) {
    ScopedTestLogger log;
    // Each statement needs a fitting item before it. The first three come before there is one,
    // CameraName follows a null object, and Envelope stands alone outside a channel. The last
    // ParentItem is valid, so the scene also shows that reading goes on after the bad lines.
    const char* scene =
        "LWSC\n3\n"
        "Channel 0\n"
        "LightName X\n"
        "ParentItem 1\n"
        "AddNullObject A\n"
        "CameraName C\n"
        "Envelope\n"
        "AddNullObject B\n"
        "AddNullObject C\n"
        "ParentItem 10000000\n";
    FileSetImport imp({{"s.lws", scene}}, "s.lws");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const auto& r = log.record();
    EXPECT_TRUE(r.contains("LWS: Unexpected keyword: 'Channel'"));
    EXPECT_TRUE(r.contains("LWS: Unexpected keyword: 'LightName'"));
    EXPECT_TRUE(r.contains("LWS: Unexpected keyword: 'ParentItem'"));
    EXPECT_TRUE(r.contains("LWS: Unexpected keyword: 'CameraName'"));
    EXPECT_TRUE(r.contains("LWS: Unexpected keyword: 'Envelope'"));

    // In a version 4 file two items may share an id: the first is the parent.
    ScopedTestLogger log2;
    const char* twins =
        "LWSC\n4\nAddNullObject 10000001 A\nAddNullObject 10000001 B\nAddNullObject 10000002 C\nParentItem 10000001\n";
    FileSetImport both({{"s.lws", twins}}, "s.lws");
    ASSERT_NE(nullptr, both.scene) << both.error;
    EXPECT_NE(nullptr, Child(Child(Child(both.scene->mRootNode, "Pivot:A_(10000001)"), "A_(10000001)"),
                             "Pivot:C_(10000002)"));
    EXPECT_TRUE(log2.record().contains("LWS: Found cross reference in scenegraph"));
}

// Alternative spellings of a keyword act as the keyword; statements of old versions only in them.
TEST(LWSImporter, KeywordSpellingsAndOldStatements) {
    // The pivot is stored as the opposite translation of the inner node, so PivotPosition 1 gives
    // a4 = -1 and the sign is turned back here. A missing node gives 0, a value none of the cases
    // expects.
    const auto pivotOf = [](const vxScene* s, const std::string& name) {
        const vxNode* pivot = Child(Child(s->mRootNode, "Pivot:" + name), name);
        return pivot ? -pivot->mTransformation.a4 : 0.f;
    };
    // Takes x of the second position key of the first channel. Without an animation or a second
    // key it returns 0, which fails the cases that expect 4 or 6.
    const auto motionKey = [](const vxScene* s) {
        if (!s->mNumAnimations || !s->mAnimations[0]->mNumChannels) return 0.f;
        const vxNodeAnim* ch = s->mAnimations[0]->mChannels[0];
        return ch->mNumPositionKeys > 1 ? ch->mPositionKeys[1].mValue.x : 0.f;
    };
    // The version 3 rows are counterparts of the version 2 ones: the same old statement must have
    // no effect there, so B stays at the root and the light gets no animation. ParentObject 0
    // names the first object by its index, not by an id.
    const struct {
        const char* what;
        const char* scene;
        std::function<void(const vxScene*)> check;
    } cases[] = {
        {"PivotPosition and PivotPoint",
         "LWSC\n3\nAddNullObject A\nPivotPosition 1 2 3\nAddNullObject B\nPivotPoint 4 5 6\n",
         [&](const vxScene* s) {
             EXPECT_FLOAT_EQ(1.f, pivotOf(s, "A_(10000000)"));
             EXPECT_FLOAT_EQ(4.f, pivotOf(s, "B_(10000001)"));
         }},
        {"LgtIntensity", "LWSC\n3\nAddNullObject A\nAddLight\nLgtIntensity 3\n",
         [](const vxScene* s) {
             ASSERT_EQ(1u, s->mNumLights);
             EXPECT_FLOAT_EQ(3.f, s->mLights[0]->mColorDiffuse.r);
         }},
        {"ParentObject in version 2", "LWSC\n2\nAddNullObject A\nAddNullObject B\nParentObject 0\n",
         [](const vxScene* s) {
             ASSERT_EQ(1u, s->mRootNode->mNumChildren);
             EXPECT_NE(nullptr, Child(Child(Child(s->mRootNode, "Pivot:A_(10000000)"), "A_(10000000)"),
                                      "Pivot:B_(10000001)"));
         }},
        {"ParentObject in version 3", "LWSC\n3\nAddNullObject A\nAddNullObject B\nParentObject 0\n",
         [](const vxScene* s) { EXPECT_EQ(2u, s->mRootNode->mNumChildren); }},
        {"CameraMotion", "LWSC\n2\nAddCamera\nCameraMotion\n1\n2\n0 0\n4 10\n",
         [&](const vxScene* s) { EXPECT_FLOAT_EQ(4.f, motionKey(s)); }},
        {"LightMotion", "LWSC\n2\nAddLight\nLightMotion\n1\n2\n0 0\n6 10\n",
         [&](const vxScene* s) { EXPECT_FLOAT_EQ(6.f, motionKey(s)); }},
        {"LightMotion in version 3", "LWSC\n3\nAddLight\nLightMotion\n1\n2\n0 0\n6 10\n",
         [](const vxScene* s) { EXPECT_EQ(0u, s->mNumAnimations); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileSetImport imp({{"s.lws", c.scene}}, "s.lws");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        // A failed ASSERT inside a check leaves only that lambda, so the remaining cases still
        // run.
        c.check(imp.scene);
    }

    // Without an item to apply to, a spelling is reported under the keyword's name.
    ScopedTestLogger log;
    // The null object at the end is needed: a scene without items is refused, and the log could
    // not be checked after a successful import.
    FileSetImport early({{"s.lws", "LWSC\n2\nLgtIntensity 2\nPivotPoint 1 2 3\nCameraMotion\nAddNullObject A\n"}},
                        "s.lws");
    ASSERT_NE(nullptr, early.scene) << early.error;
    for (const char* keyword : {"LightIntensity", "PivotPosition", "CameraMotion"}) {
        EXPECT_TRUE(log.record().contains(std::string("LWS: Unexpected keyword: '") + keyword + "'")) << keyword;
    }
}

TEST(LWSImporter, ObjectPathsAreSearchedAboveTheScene) {
    ScopedTestLogger log;
    const std::string cube = VorlixTest::Iff::Cube().Write2();
    // The object's path is relative to a folder above "Scenes", so the reader has to try it with
    // "../" in front to find the file.
    FileSetImport up({{"Scenes/s.lws", "LWSC\n3\nLoadObject Objects/box.lwo\n"}, {"../Objects/box.lwo", cube}},
                     "Scenes/s.lws");
    ASSERT_NE(nullptr, up.scene) << up.error;
    EXPECT_EQ(2u, up.scene->mNumMeshes);

    // A drive letter without a slash gets a backslash after the colon, as the warning below shows.
    // The file does not exist, yet the item keeps its nodes and the scene is only marked
    // incomplete.
    FileSetImport drive({{"s.lws", "LWSC\n3\nLoadObject C:Objects/box.lwo\n"}}, "s.lws");
    ASSERT_NE(nullptr, drive.scene) << drive.error;
    EXPECT_TRUE(drive.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_TRUE(log.record().contains("LWS: Failed to read external file C:\\Objects/box.lwo"));
    EXPECT_EQ("Pivot:box_(10000000)", NameOf(drive.scene->mRootNode->mChildren[0]));
}

// A scene that loads itself stops nesting after a few levels.
// A curve repeated before its first key adds keys back to the range start: a short curve far
// behind it asks for the most a curve may get. Many of them share one limit per file, and curves no
// channel is made of are not repeated at all.
TEST(LWSImporter, RepeatedCurvesAreBoundedPerFile) {
    // The curve is 0.001 seconds long and starts at second 100, so covering the 100 seconds before
    // it would take about 100 / 0.001 = 100000 repeats.
    const std::string envelope = "{ Envelope\n  2\n  Key 0 100 3\n  Key 1 100.001 3\n  Behaviors 2 2\n}\n";
    // Sums the keys of all tracks in all channels, so that the limit is checked against the whole
    // import and not against a single curve.
    const auto keysOf = [](const vxScene* s) {
        size_t keys = 0;
        for (unsigned int a = 0; a < s->mNumAnimations; ++a) {
            for (unsigned int c = 0; c < s->mAnimations[a]->mNumChannels; ++c) {
                const vxNodeAnim* ch = s->mAnimations[a]->mChannels[c];
                keys += ch->mNumPositionKeys + ch->mNumRotationKeys + ch->mNumScalingKeys;
            }
        }
        return keys;
    };
    std::string motion = "LWMO\n3\n\nNumChannels 1000\n";
    for (int i = 0; i < 1000; ++i) motion += "Channel " + std::to_string(i) + "\n" + envelope;
    std::string scene = "LWSC\n3\n";
    // 200 items with 3 curves each make 600 curves. A limit per curve would let their repeats add
    // up 600 times, which is why the limit has to be shared.
    for (int o = 0; o < 200; ++o) {
        scene += "AddNullObject N" + std::to_string(o) + "\nNumChannels 3\n";
        for (int i = 0; i < 3; ++i) scene += "Channel " + std::to_string(i) + "\n" + envelope;
    }
    const struct {
        const char* what;
        const char* name;
        std::string text;
    } cases[] = {
        {"motion file of 1000 channels", "m.mot", motion},
        {"scene of 200 items", "s.lws", scene},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        FileSetImport imp({{c.name, c.text}}, c.name);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.scene->mNumAnimations);
        // The channels hold the merged position keys of one or three curves per item.
        EXPECT_LE(keysOf(imp.scene), Limits::kMaxRepeatedKeysPerImport + 2 * 200 * 3);
        // The upper bound allows the 2 * 200 * 3 = 1200 keys written in the file on top of the
        // repeated ones. This lower bound shows that curves were still repeated and not simply
        // left as they were.
        EXPECT_GE(keysOf(imp.scene), size_t(60000));
        EXPECT_TRUE(log.record().contains("some are repeated less far"));
    }
}

TEST(LWSImporter, SelfReferenceEnds) {
    // Two references double the work at each level of nesting, so the depth must stay small.
    // Getting a scene back at all is the check: without a bound the import would not end.
    FileSetImport imp({{"s.lws", "LWSC\n3\nLoadObject s.lws\nLoadObject s.lws\n"}}, "s.lws");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
}

// Found by fuzzing: a scene read from memory names itself under several spellings of the
// buffer's name, so every nested import loads it again several times.
TEST(LWSImporter, SelfReferencesUnderManyNamesStayBounded) {
    std::string scene = "LWSC\n3\n";
    // The digit makes six different names for the same buffer, so reusing a file already loaded
    // under the same name does not help at once. Unbounded, the levels would grow as 6, 36, 216
    // and so on.
    for (int i = 0; i < 6; ++i) scene += "LoadObject $$$___magic___$$$" + std::to_string(i) + "\n";
    Importer importer;
    const vxScene* s = VorlixTest::ReadFromMemory(importer, scene, vxProcess_ValidateDataStructure, "lws");
    ASSERT_NE(nullptr, s) << importer.GetErrorString();
    // Each item of the outermost scene keeps its node, whether or not its nested import was cut
    // short.
    EXPECT_EQ(6u, s->mRootNode->mNumChildren);
}

// Makes an import that needs nothing but the scene's text, which the two checks below take as
// their template argument. SceneFiles adds the files the scene refers to.
struct ImportScene : FileSetImport {
    explicit ImportScene(const std::string& text) : FileSetImport(SceneFiles(text, "s.lws"), "s.lws") {}
};

TEST(LWSImporter, MalformedScenesAreRefused) {
    // Each case gives a label, the text and the expected error. In the cycle, A has id 10000000
    // and names B as its parent while B names A, so no item is left without a parent to hang below
    // the root.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"no magic", "LWXX\n3\nAddNullObject A\n", "LWS: Not a LightWave scene, magic tag LWSC not found"},
        {"magic only", "LWSC\n\n\n\n\n", "LWS: Unable to find scene root node"},
        {"no items", "LWSC\n3\nFirstFrame 1\n", "LWS: Unable to find scene root node"},
        {"cycle", "LWSC\n3\nAddNullObject A\nParentItem 10000001\nAddNullObject B\nParentItem 10000000\n",
         "LWS: Unable to find scene root node"},
    };
    VorlixTest::ExpectAllRefused<ImportScene>(cases);
}

TEST(LWSImporter, EveryPrefixAndFlippedByteEndsCleanly) {
    // The text damaged here is the full version 3 scene from above, with objects, a null object, a
    // light, a camera and envelopes, so cuts and changed bytes reach the reading of each of them.
    VorlixTest::ExpectCorruptionsEndCleanly<ImportScene>(kVersion3,
                                                         VorlixTest::Corruptions::Text().Prefixes(3).Bytes(5));
}

} // namespace

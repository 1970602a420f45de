// 3DS keyframer: node hierarchy, instances, tracks, local space and animation.
#include "3DSTestWriter.h"

#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/scene.h>

#include "formats/3ds/3DSHelper.h"
#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ChunkWriter;
using VorlixTest::ExpectVector;
using VorlixTest::Import3DS;
using VorlixTest::NodeHeader;
using VorlixTest::NodeName;
using VorlixTest::ScopedTestLogger;

// Builds 3DS files in memory, imports them and checks what the keyframer section does to the
// scene: node tree, instance names, animation channels and vertices in local space. KeyframedFile
// writes an editor chunk with the meshes, then a keyframer chunk, and leaves the content of both
// to callbacks. Those call Objects for geometry and ObjectNode for nodes, which runs a further
// callback for the tracks. Nodes and objects are tied by name, so the names on both sides have to
// match. Later tests cover singular matrices, the depth limit, damaged tracks and the release of a
// hand-built node tree.
VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

const float kPi = 3.1415927f;

// The flags in tcb announce extra floats between the head of a key and its vector. The field comes
// last and defaults to 0, so a plain key can be written as {frame, x, y, z}.
struct VecKey {
    uint32_t frame;
    float x, y, z;
    uint16_t tcb = 0;
};

// Leaves the chunk open: the caller still has to write the key count and the keys, and then call
// End. The length is passed explicitly because the ten bytes are zeros, which a C string would end
// at.
void TrackHeader(ChunkWriter& w, uint16_t id) {
    w.Begin(id).Raw("\0\0\0\0\0\0\0\0\0\0", 10);
}

// Writes the part that keys of each track type share. The loop tests bits 1, 2, 4, 8 and 0x10 and
// adds one float for each that is set, so 0x11 gives two floats and 0x1f gives five. The 99 stands
// out: a reader that fails to skip these floats takes 99 for a coordinate.
void KeyStart(ChunkWriter& w, uint32_t frame, uint16_t tcb) {
    w.U4(frame).U2(tcb);
    for (uint16_t bit = 1; bit <= 0x10; bit <<= 1) {
        if (tcb & bit) w.F4(99.f);
    }
}

void PositionTrack(ChunkWriter& w, const std::vector<VecKey>& keys) {
    TrackHeader(w, 0xB020);
    w.U4(static_cast<uint32_t>(keys.size()));
    for (const VecKey& k : keys) {
        KeyStart(w, k.frame, k.tcb);
        w.F4(k.x).F4(k.y).F4(k.z);
    }
    w.End();
}

void ScalingTrack(ChunkWriter& w, const std::vector<VecKey>& keys) {
    TrackHeader(w, 0xB022);
    // This count is a signed 16-bit value followed by two filler bytes, unlike the 32-bit count of
    // the other tracks. The sign matters to the refusal test below, which stores -3 here.
    w.I2(static_cast<int16_t>(keys.size())).U2(0);
    for (const VecKey& k : keys) {
        KeyStart(w, k.frame, k.tcb);
        w.F4(k.x).F4(k.y).F4(k.z);
    }
    w.End();
}

// The angle is in radians and comes before the axis, the same order as in the file. The axis need
// not have unit length; the rotation test passes a length of 2 and also a zero axis.
struct RotKey {
    uint32_t frame;
    float angle, x, y, z;
};

void RotationTrack(ChunkWriter& w, const std::vector<RotKey>& keys) {
    TrackHeader(w, 0xB021);
    w.U4(static_cast<uint32_t>(keys.size()));
    for (const RotKey& k : keys) {
        KeyStart(w, k.frame, 0);
        w.F4(k.angle).F4(k.x).F4(k.y).F4(k.z);
    }
    w.End();
}

// Pairs of frame and roll angle. The angle is in degrees, unlike the radians of RotationTrack: the
// camera test stores 90 and expects a quarter turn.
void RollTrack(ChunkWriter& w, const std::vector<std::pair<uint32_t, float>>& keys) {
    TrackHeader(w, 0xB024);
    w.U4(static_cast<uint32_t>(keys.size()));
    for (const auto& k : keys) {
        KeyStart(w, k.first, 0);
        w.F4(k.second);
    }
    w.End();
}

/** One triangle object per name, at x around `offset`, optionally with a mesh matrix. */
void Objects(ChunkWriter& w, const std::vector<std::string>& names, float offset = 0.f,
             const std::vector<float>& matrix = {}) {
    for (const std::string& name : names) {
        w.Begin(0x4000).Str(name).Begin(0x4100);
        w.Vertices({vxVector3D(offset, 0, 0), vxVector3D(offset + 1, 0, 0), vxVector3D(offset, 1, 0)});
        // The face chunk can hold sub-chunks, so BeginFaces leaves it open and it must be ended
        // even when nothing is added.
        w.BeginFaces({{0, 1, 2}}).End();
        // Twelve floats are expected: the x, y and z axes, then the origin. An empty vector writes
        // no matrix chunk at all.
        if (!matrix.empty()) {
            w.Begin(0x4160);
            for (float f : matrix) w.F4(f);
            w.End();
        }
        w.End().End();
    }
}

/** A file with the given editor content and keyframer content. */
std::string KeyframedFile(const std::function<void(ChunkWriter&)>& editor,
                          const std::function<void(ChunkWriter&)>& keyframer) {
    // The callbacks run before this function returns, so lambdas that capture the caller's locals
    // by reference are fine here. The outer 0x4D4D chunk is still open when Finish is called.
    ChunkWriter w;
    w.Begin(0x4D4D);
    w.Begin(0x3D3D);
    editor(w);
    w.End();
    w.Begin(0xB000);
    keyframer(w);
    w.End();
    return w.Finish();
}

// The header goes first and the tracks follow inside the same node chunk. The kind picks the node
// type: 0xB002 for an object, 0xB003 for a camera and 0xB004 for a camera target. A null callback
// gives a node without tracks.
void ObjectNode(ChunkWriter& w, const std::string& name, int16_t hierarchy,
                const std::function<void(ChunkWriter&)>& tracks = nullptr, uint16_t kind = 0xB002) {
    w.Begin(kind);
    NodeHeader(w, name, hierarchy);
    if (tracks) tracks(w);
    w.End();
}

// Looks in the first animation and returns the first channel of that name. Null stands both for a
// scene without animations and for a missing channel, so tests can use it to show that a node is
// not animated.
const vxNodeAnim* Channel(const vxScene* s, const std::string& name) {
    if (!s->mNumAnimations) return nullptr;
    const vxAnimation* a = s->mAnimations[0];
    for (unsigned int i = 0; i < a->mNumChannels; ++i) {
        if (std::string(a->mChannels[i]->mNodeName.data) == name) return a->mChannels[i];
    }
    return nullptr;
}

// The hierarchy numbers -1, 0, 0, -1 must give A with the children B and C, followed by D back at
// the top. B to D have no object of their own, which must not keep them out of the tree.
TEST(Discreet3DSKeyframer, HierarchyFromLevels) {
    Import3DS imp(KeyframedFile([](ChunkWriter& w) { Objects(w, {"A", "Lonely"}); },
                                [](ChunkWriter& w) {
                                    ObjectNode(w, "A", -1);
                                    ObjectNode(w, "B", 0);
                                    ObjectNode(w, "C", 0);
                                    ObjectNode(w, "D", -1);
                                }));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_EQ("<3DSRoot>", NodeName(root));
    ASSERT_EQ(2u, root->mNumChildren);
    const vxNode* a = root->mChildren[0];
    EXPECT_EQ("A", NodeName(a));
    EXPECT_EQ("D", NodeName(root->mChildren[1]));
    ASSERT_EQ(2u, a->mNumChildren);
    EXPECT_EQ("B", NodeName(a->mChildren[0]));
    EXPECT_EQ("C", NodeName(a->mChildren[1]));
    EXPECT_EQ(a, a->mChildren[1]->mParent);
    ASSERT_EQ(1u, a->mNumMeshes);
    EXPECT_EQ(0u, a->mMeshes[0]);
    // The mesh of "Lonely" is named by no node.
    EXPECT_EQ(nullptr, root->FindNode("Lonely"));
    // No node has a track, so no animation may be created.
    EXPECT_EQ(0u, imp.scene->mNumAnimations);
}

TEST(Discreet3DSKeyframer, InstancesShareMeshesMovedOnce) {
    // Mesh matrix: a translation by (10, 0, 0); the vertices lie around x = 10.
    const std::vector<float> translate = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
    // Both nodes name the same object. The first has a single key, which gives a fixed position;
    // the second has two keys, which makes it animated.
    Import3DS imp(KeyframedFile([&](ChunkWriter& w) { Objects(w, {"Box"}, 10.f, translate); },
                                [](ChunkWriter& w) {
                                    ObjectNode(w, "Box", -1,
                                               [](ChunkWriter& t) { PositionTrack(t, {{0, 10, 0, 0}}); });
                                    ObjectNode(w, "Box", -1, [](ChunkWriter& t) {
                                        PositionTrack(t, {{0, 10, 0, 0}, {5, 20, 0, 0}});
                                    });
                                }));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    ASSERT_EQ(2u, root->mNumChildren);
    const vxNode* first = root->mChildren[0];
    const vxNode* second = root->mChildren[1];
    EXPECT_EQ("Box", NodeName(first));
    EXPECT_EQ("Box_inst_2", NodeName(second));
    ASSERT_EQ(1u, second->mNumMeshes);
    // An instance refers to the same mesh index instead of getting a copy. That is why the
    // vertices may be moved to local space just once, however many nodes use the mesh.
    EXPECT_EQ(first->mMeshes[0], second->mMeshes[0]);

    // Local space: around x = 0, moved once only; the node puts it back.
    const vxMesh* mesh = imp.mesh();
    // The inverse of the matrix takes x = 10 to 0. Applying it once per node would give -10.
    ExpectVector(mesh->mVertices[0], 0, 0, 0);
    ExpectVector(mesh->mVertices[1], 1, 0, 0);
    EXPECT_FLOAT_EQ(10.f, first->mTransformation.a4);

    // The two keys belong to the second node, yet the channel is expected under the object's name,
    // not under the instance name.
    const vxNodeAnim* channel = Channel(imp.scene, "Box");
    ASSERT_NE(nullptr, channel);
    EXPECT_EQ(2u, channel->mNumPositionKeys);
    EXPECT_EQ(nullptr, Channel(imp.scene, "Box_inst_2"));
}

// Frames that run backwards are sorted, and of several keys on one frame the one that came first
// in the file is kept.
TEST(Discreet3DSKeyframer, KeyOrderRepairs) {
    Import3DS imp(KeyframedFile([](ChunkWriter& w) { Objects(w, {"A", "B"}); },
                                [](ChunkWriter& w) {
                                    ObjectNode(w, "A", -1, [](ChunkWriter& t) {
                                        // Frames 0, 10, 5, 10 with the values 1, 2, 3, 4 become 0,
                                        // 5, 10 with 1, 3, 2. The value 4 repeats frame 10 and is
                                        // dropped, so the sort must not swap keys of equal time.
                                        PositionTrack(t, {{0, 1, 0, 0}, {10, 2, 0, 0}, {5, 3, 0, 0}, {10, 4, 0, 0}});
                                    });
                                    ObjectNode(w, "B", -1, [](ChunkWriter& t) {
                                        // Here the duplicate comes first: value 2 repeats frame 0
                                        // and goes, then frames 20 and 10 change places. Three
                                        // keys remain, at 0, 10 and 20.
                                        PositionTrack(t, {{0, 1, 0, 0}, {0, 2, 0, 0}, {20, 3, 0, 0}, {10, 4, 0, 0}});
                                    });
                                }));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNodeAnim* a = Channel(imp.scene, "A");
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(3u, a->mNumPositionKeys);
    const double times[] = {0, 5, 10};
    const float values[] = {1, 3, 2};
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(times[i], a->mPositionKeys[i].mTime);
        EXPECT_EQ(values[i], a->mPositionKeys[i].mValue.x);
    }
    const vxNodeAnim* b = Channel(imp.scene, "B");
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(3u, b->mNumPositionKeys);
    EXPECT_EQ(1.f, b->mPositionKeys[0].mValue.x);
    EXPECT_EQ(10.0, b->mPositionKeys[1].mTime);
}

TEST(Discreet3DSKeyframer, RotationScalingAndTcbKeys) {
    // The logger has to exist before the import runs, since the messages checked at the end are
    // written during it.
    ScopedTestLogger log;
    Import3DS imp(KeyframedFile([](ChunkWriter& w) { Objects(w, {"R", "S"}); },
                                [](ChunkWriter& w) {
                                    ObjectNode(w, "R", -1, [](ChunkWriter& t) {
                                        // Three cases in one track: an axis of length 2, a second
                                        // turn about another axis so that the order of
                                        // multiplication shows, and a zero axis.
                                        RotationTrack(t, {{0, kPi, 0, 0, 2}, {10, kPi / 2, 1, 0, 0},
                                                          {20, 1.f, 0, 0, 0}});
                                    });
                                    ObjectNode(w, "S", -1, [](ChunkWriter& t) {
                                        // Zero factors would flatten the node, so they are
                                        // expected to turn into 1 while the valid factor 2 is
                                        // kept.
                                        ScalingTrack(t, {{0, 0, 2, 0}});
                                        // Key with TCB flags 0x11: two floats to skip.
                                        PositionTrack(t, {{0, 1, 2, 3, 0x11}, {4, 5, 6, 7, 0x1f}});
                                    });
                                }));
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    // Rotation keys, w negated, accumulated: a(n) = a(n-1) * q(n).
    const float h = std::sqrt(0.5f);
    // The constructor takes w first, and half the angle goes into cosine and sine. For q1 half of
    // pi / 2 is 45 degrees, where both equal h, the square root of one half.
    vxQuaternion q0(-std::cos(kPi / 2), 0, 0, std::sin(kPi / 2));
    vxQuaternion q1(-h, h, 0, 0);
    vxQuaternion q2(-std::cos(0.5f), 0, std::sin(0.5f), 0); // zero axis becomes (0, 1, 0)
    vxQuaternion a0 = q0;
    a0.Normalize();
    // Keys in the file are relative to the one before, so the expected values are built up the
    // same way. Reversing the factors would give another rotation, as q0 and q1 turn about
    // different axes.
    vxQuaternion a1 = a0 * q1;
    a1.Normalize();
    vxQuaternion a2 = a1 * q2;
    a2.Normalize();
    const vxNodeAnim* r = Channel(imp.scene, "R");
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(3u, r->mNumRotationKeys);
    EXPECT_TRUE(r->mRotationKeys[0].mValue.Equal(a0, 1e-5f));
    EXPECT_TRUE(r->mRotationKeys[1].mValue.Equal(a1, 1e-5f));
    EXPECT_TRUE(r->mRotationKeys[2].mValue.Equal(a2, 1e-5f));
    // With the axis scaled to unit length, z is 1 or -1. An axis used as stored would give 2.
    EXPECT_NEAR(1.f, std::fabs(r->mRotationKeys[0].mValue.z), 1e-6f);

    const vxNode* s = imp.scene->mRootNode->FindNode("S");
    ASSERT_NE(nullptr, s);
    // Scaling (0, 2, 0) becomes (1, 2, 1); the first position key translates.
    EXPECT_FLOAT_EQ(1.f, s->mTransformation.a1);
    EXPECT_FLOAT_EQ(2.f, s->mTransformation.b2);
    EXPECT_FLOAT_EQ(1.f, s->mTransformation.c3);
    EXPECT_FLOAT_EQ(3.f, s->mTransformation.c4);
    const vxNodeAnim* sc = Channel(imp.scene, "S");
    ASSERT_NE(nullptr, sc);
    // This key comes after two extra floats of the first key and five of its own. One float too
    // few or too many skipped would shift the values away from 5, 6, 7.
    ExpectVector(sc->mPositionKeys[1].mValue, 5, 6, 7);
    EXPECT_TRUE(log.record().contains("3DS: Skipping TCB animation info"));
}

TEST(Discreet3DSKeyframer, CameraTargetRollAndNodeKinds) {
    ScopedTestLogger log;
    Import3DS imp(KeyframedFile(
        [](ChunkWriter& w) {
            Objects(w, {"M"});
            // The stored target lies at y = 10, so a look direction of +z at the end cannot come
            // from these floats unchanged.
            w.Begin(0x4000).Str("Cam").Begin(0x4700).Floats({0, 0, 0, 0, 10, 0, 0, 45}).End().End();
            w.Begin(0x4000).Str("Still").Begin(0x4700).Floats({0, 0, 0, 0, 10, 0, 0, 45}).End().End();
        },
        [](ChunkWriter& w) {
            ObjectNode(w, "M", -1, [](ChunkWriter& t) { t.Begin(0xB013).Floats({1, 0, 0}).End(); });
            ObjectNode(
                w, "Cam", -1,
                [](ChunkWriter& t) {
                    PositionTrack(t, {{0, 0, 0, 0}, {10, 1, 0, 0}});
                    RollTrack(t, {{0, 0}, {10, 90}});
                    // A pivot is meant for object nodes; on a camera it is skipped with a warning.
                    // The node M above has one that does count.
                    t.Begin(0xB013).Floats({1, 2, 3}).End();
                    t.Begin(0xB023).Floats({1, 2}).End();
                },
                0xB003);
            ObjectNode(
                w, "Cam", -1,
                [](ChunkWriter& t) { PositionTrack(t, {{0, 0, 5, 0}, {5, 0, 6, 0}, {10, 0, 7, 0}}); },
                0xB004);
            // A target track alone gives no channel.
            ObjectNode(
                w, "Still", -1,
                [](ChunkWriter& t) { PositionTrack(t, {{0, 0, 5, 0}, {5, 0, 6, 0}, {10, 0, 7, 0}}); },
                0xB004);
            // A roll track on an object node must be ignored with a warning, not turned into a
            // rotation.
            ObjectNode(w, "M", -1, [](ChunkWriter& t) { RollTrack(t, {{0, 5}}); });
        }));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxScene* s = imp.scene;

    EXPECT_TRUE(log.record().contains("3DS: Skipping pivot subchunk for non usual object"));
    EXPECT_TRUE(log.record().contains("3DS: Skipping FOV animation track. This is not supported"));
    EXPECT_TRUE(log.record().contains("3DS: Ignoring roll track for non-camera object"));

    // The pivot of M moves its vertices.
    ExpectVector(imp.mesh()->mVertices[0], -1, 0, 0);

    ASSERT_EQ(1u, s->mNumAnimations);
    EXPECT_EQ("3DSMasterAnim", std::string(s->mAnimations[0]->mName.data));
    EXPECT_EQ(1u, s->mAnimations[0]->mNumChannels);
    const vxNodeAnim* cam = Channel(s, "Cam");
    ASSERT_NE(nullptr, cam);
    EXPECT_EQ(2u, cam->mNumPositionKeys); // the target keys are not written
    ASSERT_EQ(2u, cam->mNumRotationKeys);
    const float h = std::sqrt(0.5f);
    // A roll of 90 degrees is a turn about the x axis, with cosine and sine of 45 degrees, both h.
    EXPECT_TRUE(cam->mRotationKeys[1].mValue.Equal(vxQuaternion(h, h, 0, 0), 1e-5f));
    EXPECT_EQ(10.0, cam->mRotationKeys[1].mTime);
    // Both nodes have tracks of more than one key, so both cameras look along +z.
    ExpectVector(s->mCameras[0]->mLookAt, 0, 0, 1);
    ExpectVector(s->mCameras[1]->mLookAt, 0, 0, 1);
}

TEST(Discreet3DSKeyframer, DummyNamesAndMirroredMeshes) {
    ScopedTestLogger log;
    // X axis (-1, 0, 0): determinant -1.
    const std::vector<float> mirror = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    Import3DS imp(KeyframedFile([&](ChunkWriter& w) { Objects(w, {"Helper"}, 2.f, mirror); },
                                [](ChunkWriter& w) {
                                    ObjectNode(w, "$$$DUMMY", -1, [](ChunkWriter& t) {
                                        // The name in 0xB011 replaces the node name just when that
                                        // is $$$DUMMY. It must also be the name used to find the
                                        // object, as the mesh count below shows.
                                        t.Begin(0xB011).Str("Helper").End();
                                    });
                                    ObjectNode(w, "Other", -1, [](ChunkWriter& t) {
                                        t.Begin(0xB011).Str("Renamed").End();
                                    });
                                }));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxNode* root = imp.scene->mRootNode;
    ASSERT_EQ(2u, root->mNumChildren);
    EXPECT_EQ("Helper", NodeName(root->mChildren[0]));
    EXPECT_EQ("Other", NodeName(root->mChildren[1]));
    ASSERT_EQ(1u, root->mChildren[0]->mNumMeshes);

    // The inverse mirror negates x, and the flip negates it back.
    EXPECT_TRUE(log.record().contains("3DS: Flipping mesh X-Axis"));
    // The stored x = 2 becomes -2 through the inverse of the mirror and 2 again through the flip.
    // Leaving out either step would give -2.
    ExpectVector(imp.mesh()->mVertices[0], 2, 0, 0);
    // The flip must also leave the winding right, or the normal would point to -z.
    ExpectVector(imp.mesh()->mNormals[0], 0, 0, 1);
}

// A matrix without an inverse cannot take vertices to local space, so the whole matrix is
// replaced, including its origin. The second case has the origin (5, 5, 5) to show this: the
// vertices must not move by 5.
TEST(Discreet3DSKeyframer, SingularMeshMatrixFallsBackToIdentity) {
    // NaN makes the determinant NaN, which compares unequal to 0, so a plain test against zero
    // would let this matrix through.
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::vector<float> matrix;
    } cases[] = {
        {"flat z axis", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"two equal axes", {1, 0, 0, 1, 0, 0, 0, 0, 1, 5, 5, 5}},
        {"NaN entry", {1, 0, 0, 0, nan, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        Import3DS imp(KeyframedFile([&](ChunkWriter& w) { Objects(w, {"F"}, 0.f, c.matrix); },
                                    [](ChunkWriter& w) { ObjectNode(w, "F", -1); }));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_TRUE(log.record().contains("3DS: Mesh matrix of \"F\" is singular; the identity is used"));
        EXPECT_FALSE(log.record().contains("Flipping mesh X-Axis"));
        // The vertices stay where the file put them, the normal is the face's.
        const vxMesh* mesh = imp.mesh();
        // The corners are reached through the face, so the check does not depend on the order in
        // which the importer stores the vertices.
        ExpectVector(mesh->mVertices[mesh->mFaces[0].mIndices[0]], 0, 0, 0);
        ExpectVector(mesh->mVertices[mesh->mFaces[0].mIndices[1]], 1, 0, 0);
        ExpectVector(mesh->mVertices[mesh->mFaces[0].mIndices[2]], 0, 1, 0);
        for (unsigned int v = 0; v < mesh->mNumVertices; ++v) ExpectVector(mesh->mNormals[v], 0, 0, 1);
    }

    // An invertible matrix is used as given, without the warning.
    ScopedTestLogger log;
    Import3DS imp(KeyframedFile([](ChunkWriter& w) { Objects(w, {"T"}, 0.f, {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0}); },
                                [](ChunkWriter& w) { ObjectNode(w, "T", -1); }));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FALSE(log.record().contains("singular"));
    // The determinant is 1 and the origin is x = 5, so the inverse moves the vertex from 0 to -5.
    ExpectVector(imp.mesh()->mVertices[0], -5, 0, 0);
}

// Gives a single chain: N0 has the hierarchy number -1, N1 has 0, and so on, so the depth equals
// the number of nodes. The value i - 1 has to fit into int16_t. Just N0 has an object.
std::string DeepFile(int levels) {
    return KeyframedFile([](ChunkWriter& w) { Objects(w, {"N0"}); },
                         [levels](ChunkWriter& w) {
                             for (int i = 0; i < levels; ++i) {
                                 ObjectNode(w, "N" + std::to_string(i), static_cast<int16_t>(i - 1));
                             }
                         });
}

TEST(Discreet3DSKeyframer, DeepHierarchies) {
    {
        Import3DS imp(DeepFile(Discreet3DSImporter::kMaxNodeDepth));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxNode* n = imp.scene->mRootNode;
        // The root is not counted: N0 is at depth 1, so a chain of exactly kMaxNodeDepth nodes
        // must still load.
        unsigned int depth = 0;
        while (n->mNumChildren) {
            n = n->mChildren[0];
            ++depth;
        }
        EXPECT_EQ(Discreet3DSImporter::kMaxNodeDepth, depth);
    }
    // One node more makes the whole import fail with an error; the tree is not cut off at the
    // limit.
    Import3DS imp(DeepFile(Discreet3DSImporter::kMaxNodeDepth + 1));
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_EQ("3DS: Node hierarchy is too deep", imp.error);
}

TEST(Discreet3DSKeyframer, MalformedTracksAreRefused) {
    // Puts one damaged track on an otherwise valid object node. The body is captured by reference,
    // which works because KeyframedFile has run it before the lambda returns.
    auto track = [](const std::function<void(ChunkWriter&)>& body) {
        return KeyframedFile([](ChunkWriter& w) { Objects(w, {"A"}); },
                             [&body](ChunkWriter& w) { ObjectNode(w, "A", -1, body); });
    };
    const char* eof = "End of file or stream limit was reached";
    VorlixTest::ExpectAllRefused<Import3DS>({
        {"key count beyond the keys",
         track([](ChunkWriter& t) {
             TrackHeader(t, 0xB020);
             // One key of 18 bytes follows a count of over four billion, so the reader must stop
             // at the end of the chunk and not trust the count.
             t.U4(0xffffffffu).U4(0).U2(0).Floats({1, 2, 3});
             t.End();
         }),
         eof},
        {"rotation key count beyond the keys",
         track([](ChunkWriter& t) {
             TrackHeader(t, 0xB021);
             // At 22 bytes a key, this count would need 880,000,000 bytes, and none follow.
             t.U4(40000000u);
             t.End();
         }),
         eof},
        {"roll keys cut short",
         KeyframedFile([](ChunkWriter& w) { Objects(w, {"A"}); },
                       [](ChunkWriter& w) {
                           // The node must be a camera, which is why the track helper is not used:
                           // on an object node a roll track is ignored instead of reported as cut
                           // short.
                           ObjectNode(
                               w, "A", -1,
                               [](ChunkWriter& t) {
                                   TrackHeader(t, 0xB024);
                                   t.U4(2).U4(0).U2(0).F4(1);
                                   t.End();
                               },
                               0xB003);
                       }),
         eof},
        {"negative scaling key count",
         track([](ChunkWriter& t) {
             TrackHeader(t, 0xB022);
             t.I2(-3).U2(0);
             t.End();
         }),
         "3DS: Negative key count in scaling track"},
        {"TCB floats missing",
         track([](ChunkWriter& t) {
             TrackHeader(t, 0xB020);
             // The flags 0x1f announce five floats but two follow, so the end is met while
             // skipping, before the vector is reached.
             t.U4(1).U4(0).U2(0x1f).Floats({1, 2});
             t.End();
         }),
         "End of file or read limit was reached"},
        {"node header cut short",
         KeyframedFile([](ChunkWriter& w) { Objects(w, {"A"}); },
                       [](ChunkWriter& w) { w.Begin(0xB002).Begin(0xB010).Str("A").U2(0).End().End(); }),
         "End of file or read limit was reached"},
    });
}

} // namespace

TEST(Discreet3DSKeyframer, HierarchiesAreFreedWithoutAllocating) {
    // A hierarchy deeper than a file may nest, each node with another one of
    // three children beside its child, freed while every allocation fails,
    // as after an import that ran out of memory.
    std::unique_ptr<D3DS::Node> root(new D3DS::Node());
    D3DS::Node* n = root.get();
    for (int i = 0; i < 5000; ++i) {
        D3DS::Node* child = new D3DS::Node();
        // The parent owns its children after this call, so releasing the root has to free the
        // 25001 nodes: the root and five for each of the 5000 levels.
        n->push_back(child);
        D3DS::Node* beside = new D3DS::Node();
        n->push_back(beside);
        // With children on both branches, code that just follows one chain of nodes is not enough
        // to free the tree.
        for (int k = 0; k < 3; ++k) beside->push_back(new D3DS::Node());
        n = child;
    }
    // Declared after the tree is built, since the building needs memory. From here to the end of
    // the test allocations fail, so the release cannot rely on a temporary list.
    VorlixTest::FailEveryAllocation fail;
    root.reset();
}

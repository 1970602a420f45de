/*
 * Runs ScenePreprocessor over small hand-built meshes, animations and scenes and checks what it
 * changes in them in place. The mesh tests call ProcessMesh and the duration test calls
 * ProcessAnimation on objects kept outside the scene, which there only supplies the node tree; the
 * last two tests go through ProcessScene on objects the scene holds. Helpers build the raw arrays,
 * and whatever is not handed to a scene is freed by the test, through unique_ptr or the object's
 * own destructor.
 */
#include <vorlix/scene.h>

#include "core/ScenePreprocessor.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Vorlix;

namespace {

// Only the first vertex gets the given z, the second has 0, so that one value alone decides
// whether the channel looks 3D. The caller owns the mesh.
vxMesh* MeshWithUV(unsigned int comps, float z) {
    vxMesh* m = new vxMesh();
    m->mNumVertices = 2;
    m->mVertices = new vxVector3D[2];
    m->mTextureCoords[0] = new vxVector3D[2]{{0.1f, 0.2f, z}, {0.3f, 0.4f, 0.f}};
    m->mNumUVComponents[0] = comps;
    return m;
}

} // namespace

TEST(ScenePreprocessor, UVComponentCounts) {
    VorlixTest::ScopedTestLogger log;
    // A declared count of 0 is taken as 2. With 3 declared, the count drops to 2, with a warning,
    // only if z is exactly zero throughout: 1e-30 and NaN both keep it at 3. Counts of 1, 2 and 4
    // stay as declared, without a warning.
    struct Case {
        unsigned int declared;
        float z;
        unsigned int expected;
        bool warns;
    } cases[] = {
        {0, 5.f, 2, false}, {1, 5.f, 1, false}, {2, 5.f, 2, false},
        {3, 0.f, 2, true},  {3, 1e-30f, 3, false}, {3, NAN, 3, false}, {4, 5.f, 4, false},
    };
    for (const Case& c : cases) {
        // All cases share one record; without clearing it, the warning from {3, 0.f} would still
        // be found in the cases after it, which expect none.
        log.record().clear();
        std::unique_ptr<vxMesh> m(MeshWithUV(c.declared, c.z));
        vxScene scene;
        ScenePreprocessor(&scene).ProcessMesh(m.get());
        EXPECT_EQ(c.expected, m->mNumUVComponents[0]) << c.declared;
        EXPECT_EQ(c.warns, log.record().contains(
                               "ScenePreprocessor: UVs are declared to be 3D but they're obviously not. Reverting to 2D."))
            << c.declared;
        // The z of 5 put in by the helper must be gone once the channel counts as 2D.
        if (c.declared == 0 || c.declared == 2) {
            EXPECT_EQ(0.f, m->mTextureCoords[0][0].z);
        }
        // With one component y is unused too, so its 0.2 is cleared along with z.
        if (c.declared == 1) {
            EXPECT_EQ(0.f, m->mTextureCoords[0][0].y);
            EXPECT_EQ(0.f, m->mTextureCoords[0][0].z);
        }
    }

    // An absent set gets 0 components whatever the reader wrote.
    vxMesh m;
    m.mNumUVComponents[3] = 2;
    vxScene scene;
    ScenePreprocessor(&scene).ProcessMesh(&m);
    EXPECT_EQ(0u, m.mNumUVComponents[3]);
}

// Channels of every length up to a few blocks of four, with one stray z
// (-0, a tiny or a large value) at each place in turn: all z end +0 bit for
// bit, u and v as they were.
TEST(ScenePreprocessor, TwoComponentChannelsEndWithPositiveZeroZ) {
    const float strays[] = {-0.f, 1e-45f, 5.f};
    for (unsigned int declared : {0u, 2u}) {
        // Nine is two blocks of four and one left over, so the stray value lands in full blocks as
        // well as in a remainder.
        for (unsigned int count = 1; count <= 9; ++count) {
            for (unsigned int at = 0; at < count; ++at) {
                for (float stray : strays) {
                    SCOPED_TRACE(testing::Message() << declared << " components, " << count << " vertices, z " << stray
                                                    << " at " << at);
                    vxMesh m;
                    m.mNumVertices = count;
                    m.mTextureCoords[0] = new vxVector3D[count];
                    for (unsigned int i = 0; i < count; ++i) m.mTextureCoords[0][i] = vxVector3D(0.5f * i, -1.f * i, 0.f);
                    m.mTextureCoords[0][at].z = stray;
                    m.mNumUVComponents[0] = declared;
                    vxScene scene;
                    ScenePreprocessor(&scene).ProcessMesh(&m);
                    EXPECT_EQ(2u, m.mNumUVComponents[0]);
                    for (unsigned int i = 0; i < count; ++i) {
                        EXPECT_EQ(0.5f * i, m.mTextureCoords[0][i].x);
                        EXPECT_EQ(-1.f * i, m.mTextureCoords[0][i].y);
                        // -0 compares equal to 0, so the equality check below would let a negative
                        // zero through; only the sign bit tells them apart.
                        EXPECT_FALSE(std::signbit(m.mTextureCoords[0][i].z)) << i;
                        EXPECT_EQ(0.f, m.mTextureCoords[0][i].z) << i;
                    }
                }
            }
        }
    }
}

TEST(ScenePreprocessor, PrimitiveTypesAndBitangents) {
    vxMesh m;
    m.mNumVertices = 5;
    m.mVertices = new vxVector3D[5];
    m.mNumFaces = 4;
    m.mFaces = new vxFace[4];
    // One face each of a point, a line, a triangle and a larger polygon: four different bits, 1 +
    // 2 + 4 + 8 = 15 in the mask.
    const unsigned int sizes[] = {1, 2, 3, 5};
    for (unsigned int i = 0; i < 4; ++i) {
        m.mFaces[i].mNumIndices = sizes[i];
        m.mFaces[i].mIndices = new unsigned int[sizes[i]]();
    }
    m.mNormals = new vxVector3D[5];
    m.mTangents = new vxVector3D[5];
    for (unsigned int i = 0; i < 5; ++i) {
        m.mNormals[i] = vxVector3D(0, 0, 1);
        m.mTangents[i] = vxVector3D(1, 0, 0);
    }
    vxScene scene;
    ScenePreprocessor(&scene).ProcessMesh(&m);
    EXPECT_EQ(15u, m.mPrimitiveTypes);
    ASSERT_NE(nullptr, m.mBitangents);
    // (0,0,1) x (1,0,0) = (0,1,0); with the operands swapped it would be (0,-1,0).
    EXPECT_EQ(vxVector3D(0, 1, 0), m.mBitangents[0]); // n x t

    // A mask already set is kept even when wrong.
    vxMesh k;
    // A face of two indices, a line, under a mask that says triangle. This mesh has no normals or
    // tangents either, so no bitangents are made for it.
    k.mNumFaces = 1;
    k.mFaces = new vxFace[1];
    k.mFaces[0].mNumIndices = 2;
    k.mFaces[0].mIndices = new unsigned int[2]();
    k.mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    ScenePreprocessor(&scene).ProcessMesh(&k);
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), k.mPrimitiveTypes);
    EXPECT_EQ(nullptr, k.mBitangents);
}

namespace {
// Rotation and scaling keys are left out so that the preprocessor has tracks to fill in, and the
// duration keeps its default so that it has to be worked out. The caller owns the result.
vxAnimation* PositionOnlyAnim(const char* node, double t0, double t1) {
    vxAnimation* a = new vxAnimation();
    a->mNumChannels = 1;
    a->mChannels = new vxNodeAnim*[1];
    vxNodeAnim* ch = new vxNodeAnim();
    ch->mNodeName.Set(node);
    ch->mNumPositionKeys = 2;
    ch->mPositionKeys = new vxVectorKey[2]{vxVectorKey(t0, vxVector3D()), vxVectorKey(t1, vxVector3D())};
    a->mChannels[0] = ch;
    return a;
}
} // namespace

TEST(ScenePreprocessor, AnimationDurationAndDummyTracks) {
    vxScene scene;
    scene.mRootNode = new vxNode("root");
    vxMatrix4x4 scale;
    vxMatrix4x4::Scaling(vxVector3D(2, 3, 4), scale);
    // An offset beside the scaling: the keys taken from this matrix must still come out as (2,3,4)
    // and no rotation.
    scale.a4 = 7;
    scene.mRootNode->mTransformation = scale;

    std::unique_ptr<vxAnimation> a(PositionOnlyAnim("root", 5, 10));
    ScenePreprocessor(&scene).ProcessAnimation(a.get());
    // The keys run from 5 to 10, yet the duration is 10, not 5: a late start is not subtracted.
    EXPECT_EQ(10.0, a->mDuration);
    const vxNodeAnim* ch = a->mChannels[0];
    ASSERT_EQ(1u, ch->mNumRotationKeys);
    ASSERT_EQ(1u, ch->mNumScalingKeys);
    EXPECT_EQ(2u, ch->mNumPositionKeys);
    EXPECT_EQ(0.0, ch->mScalingKeys[0].mTime);
    EXPECT_EQ(vxVector3D(2, 3, 4), ch->mScalingKeys[0].mValue);
    EXPECT_TRUE(ch->mRotationKeys[0].mValue.Equal(vxQuaternion()));

    std::unique_ptr<vxAnimation> b(PositionOnlyAnim("root", -2, 10));
    ScenePreprocessor(&scene).ProcessAnimation(b.get());
    // A start before zero does count: 10 - (-2) = 12.
    EXPECT_EQ(12.0, b->mDuration);

    std::unique_ptr<vxAnimation> c(PositionOnlyAnim("missing", 0, 3));
    ScenePreprocessor(&scene).ProcessAnimation(c.get());
    // No node has this name, so there is no transformation to take a key from and the track stays
    // empty.
    EXPECT_EQ(0u, c->mChannels[0]->mNumRotationKeys);

    std::unique_ptr<vxAnimation> d(PositionOnlyAnim("root", 0, 3));
    // A duration set beforehand wins over the last key at 3.
    d->mDuration = 25;
    ScenePreprocessor(&scene).ProcessAnimation(d.get());
    EXPECT_EQ(25.0, d->mDuration);

    std::unique_ptr<vxAnimation> empty(new vxAnimation());
    ScenePreprocessor(&scene).ProcessAnimation(empty.get());
    // Without channels the duration ends at 0 instead of its unset default.
    EXPECT_EQ(0.0, empty->mDuration);

    // Without a root node the dummy tracks are skipped.
    vxScene bare;
    std::unique_ptr<vxAnimation> e(PositionOnlyAnim("root", 0, 3));
    ScenePreprocessor(&bare).ProcessAnimation(e.get());
    EXPECT_EQ(0u, e->mChannels[0]->mNumScalingKeys);
}

TEST(ScenePreprocessor, ChannelsTakeTheFirstNodeOfTheirNameInPreOrder) {
    // root -> (a -> (b, "twin" scaled 5), "twin" scaled 2, c): the channels of
    // both animations find their node as FindNode does.
    vxScene scene;
    scene.mRootNode = new vxNode("root");
    // Appends by moving the pointers to an array one longer. The copy has to come before the count
    // is raised, as it uses the old count; for a first child it copies nothing and the delete[]
    // gets null.
    auto child = [](vxNode* parent, const char* name, float scale) {
        vxNode* n = new vxNode(name);
        vxMatrix4x4::Scaling(vxVector3D(scale, scale, scale), n->mTransformation);
        vxNode** grown = new vxNode*[parent->mNumChildren + 1];
        std::copy(parent->mChildren, parent->mChildren + parent->mNumChildren, grown);
        grown[parent->mNumChildren++] = n;
        delete[] parent->mChildren;
        parent->mChildren = grown;
        n->mParent = parent;
        return n;
    };
    vxNode* a = child(scene.mRootNode, "a", 1);
    child(a, "b", 3);
    child(a, "twin", 5);
    // This twin is nearer the root but comes after the whole subtree of "a" in pre-order, so the
    // one scaled 5 must be found; a search level by level would give 2.
    child(scene.mRootNode, "twin", 2);
    child(scene.mRootNode, "c", 7);

    // "twin" stands twice, so a node found for one channel must remain available to a later one,
    // and again to the second animation.
    const char* names[] = {"twin", "c", "b", "missing", "twin"};
    scene.mNumAnimations = 2;
    scene.mAnimations = new vxAnimation*[2];
    for (unsigned int i = 0; i < 2; ++i) {
        vxAnimation* anim = scene.mAnimations[i] = new vxAnimation();
        anim->mNumChannels = 5;
        anim->mChannels = new vxNodeAnim*[5];
        for (unsigned int c = 0; c < 5; ++c) {
            vxNodeAnim* ch = anim->mChannels[c] = new vxNodeAnim();
            ch->mNodeName.Set(names[c]);
            ch->mNumPositionKeys = 1;
            ch->mPositionKeys = new vxVectorKey[1]{vxVectorKey(double(c), vxVector3D())};
        }
    }
    ScenePreprocessor(&scene).ProcessScene();
    // In the order of the names; 0 marks the name that has no node and so gets no scaling key.
    const float expected[] = {5, 7, 3, 0, 5};
    for (unsigned int i = 0; i < 2; ++i) {
        for (unsigned int c = 0; c < 5; ++c) {
            const vxNodeAnim* ch = scene.mAnimations[i]->mChannels[c];
            SCOPED_TRACE(names[c]);
            if (!expected[c]) {
                EXPECT_EQ(0u, ch->mNumScalingKeys);
                continue;
            }
            ASSERT_EQ(1u, ch->mNumScalingKeys);
            EXPECT_EQ(vxVector3D(expected[c], expected[c], expected[c]), ch->mScalingKeys[0].mValue);
        }
    }
}

TEST(ScenePreprocessor, DefaultMaterial) {
    vxScene scene;
    scene.mNumMeshes = 2;
    scene.mMeshes = new vxMesh*[2]{new vxMesh(), new vxMesh()};
    // Points past the empty material list; once the default material is added, the index must be
    // reset to 0 to be valid.
    scene.mMeshes[1]->mMaterialIndex = 5;
    ScenePreprocessor(&scene).ProcessScene();
    ASSERT_EQ(1u, scene.mNumMaterials);
    vxString name;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialString(scene.mMaterials[0], VX_MATKEY_NAME, &name));
    EXPECT_STREQ("DefaultMaterial", name.data);
    vxColor4D diffuse;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialColor(scene.mMaterials[0], VX_MATKEY_COLOR_DIFFUSE, &diffuse));
    EXPECT_EQ(vxColor4D(0.6f, 0.6f, 0.6f, 1.f), diffuse);
    EXPECT_EQ(0u, scene.mMeshes[1]->mMaterialIndex);

    // With no meshes nothing needs a material, so none is added.
    vxScene empty;
    ScenePreprocessor(&empty).ProcessScene();
    EXPECT_EQ(0u, empty.mNumMaterials);
}

// The Ogre model on its own: vertex declarations, bone assignments, bone matrices
// and the file-name helpers.
#include "formats/ogre/OgreParsingUtils.h"
#include "formats/ogre/OgreStructs.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vorlix;
using namespace Vorlix::Ogre;

// The casts make enum values that match no named type or semantic. The lookups must answer those
// with 0 or a marker text, which is compared letter for letter.
TEST(OgreModel, VertexDeclarations) {
    EXPECT_EQ(0u, VertexElement::TypeSize(VertexElement::Type(28)));
    EXPECT_EQ(0u, VertexElement::ComponentCount(VertexElement::Type(28)));
    EXPECT_EQ("Uknown_VertexElement::Type", VertexElement::TypeToString(VertexElement::Type(28)));
    EXPECT_EQ("Uknown_VertexElement::Semantic", VertexElement::SemanticToString(VertexElement::Semantic(0)));
    EXPECT_EQ("UINT4", VertexElement::TypeToString(VertexElement::VET_UINT4));
    // Four one-byte components give both a count of 4 and a size of 4, while the packed ARGB
    // colour counts as a single component. DOUBLE4 is 4 * 8 = 32 bytes.
    EXPECT_EQ(4u, VertexElement::ComponentCount(VertexElement::VET_UBYTE4));
    EXPECT_EQ(4u, VertexElement::TypeSize(VertexElement::VET_UBYTE4));
    EXPECT_EQ(1u, VertexElement::ComponentCount(VertexElement::VET_COLOUR_ARGB));
    EXPECT_EQ(32u, VertexElement::TypeSize(VertexElement::VET_DOUBLE4));
    EXPECT_EQ("TANGENT", VertexElement::SemanticToString(VertexElement::VES_TANGENT));

    VertexData data;
    // position gets nothing but a type, so the test relies on the defaults for source and offset:
    // without source 0 it would not count towards VertexSize(0).
    VertexElement position, normal, uv1, uv1again;
    normal.semantic = VertexElement::VES_NORMAL;
    position.type = normal.type = VertexElement::VET_FLOAT3;
    normal.offset = 12;
    // The two UV elements agree in semantic, index and source and differ in type alone, which
    // makes them duplicates for GetVertexElement.
    uv1.semantic = uv1again.semantic = VertexElement::VES_TEXTURE_COORDINATES;
    uv1.index = uv1again.index = 1;
    uv1.source = uv1again.source = 1;
    uv1.type = VertexElement::VET_FLOAT2;
    uv1again.type = VertexElement::VET_FLOAT3;
    data.vertexElements = {position, normal, uv1, uv1again};
    // VertexSize adds up the type sizes of the elements on one source, duplicates included: 12 +
    // 12 = 24 on source 0 and 8 + 12 = 20 on source 1. A source without elements gives 0.
    EXPECT_EQ(24u, data.VertexSize(0));
    EXPECT_EQ(20u, data.VertexSize(1));
    EXPECT_EQ(0u, data.VertexSize(7));
    // The index has to match exactly: a UV set 1 does not stand in for set 0. Of the two
    // duplicates the first in the list is returned, hence FLOAT2 below.
    EXPECT_EQ(nullptr, data.GetVertexElement(VertexElement::VES_TEXTURE_COORDINATES, 0));
    ASSERT_NE(nullptr, data.GetVertexElement(VertexElement::VES_TEXTURE_COORDINATES, 1));
    EXPECT_EQ(VertexElement::VET_FLOAT2, data.GetVertexElement(VertexElement::VES_TEXTURE_COORDINATES, 1)->type);
    EXPECT_EQ(nullptr, data.VertexBuffer(0));
    // Asking for a buffer that is not bound must not leave an empty entry behind in the bindings.
    EXPECT_TRUE(data.vertexBindings.empty());

    IndexData indices;
    // The face size depends on the index width and not on the count: 3 * 2 = 6 bytes, then 3 * 4 =
    // 12.
    indices.count = 10;
    EXPECT_EQ(6u, indices.FaceSize());
    indices.is32bit = true;
    EXPECT_EQ(12u, indices.FaceSize());
}

TEST(OgreModel, BoneAssignmentsFollowSplitVertices) {
    VertexData data;
    data.count = 3;
    // The fields are vertex, bone, weight. The list is deliberately usable unsorted: file vertex 1
    // comes before and after vertex 0.
    data.boneAssignments = {{1, 3, 0.25f}, {0, 2, 1.f}, {1, 4, 0.25f}};
    // File vertex 1 is used by output vertices 0 and 2, file vertex 0 by 1.
    data.AddVertexMapping(1, 0);
    data.AddVertexMapping(0, 1);
    data.AddVertexMapping(1, 2);
    const VertexWeightsMap weights = data.VorlixBoneWeights(4);
    // The result is keyed by bone index, so bones 2, 3 and 4 give three entries. Bone 3 belongs to
    // file vertex 1, which was split into output vertices 0 and 2, so its single assignment
    // becomes two weights.
    ASSERT_EQ(3u, weights.size());
    ASSERT_EQ(2u, weights.at(3).size());
    EXPECT_EQ(0u, weights.at(3)[0].mVertexId);
    EXPECT_EQ(2u, weights.at(3)[1].mVertexId);
    EXPECT_EQ(1u, weights.at(2)[0].mVertexId);
    EXPECT_TRUE(data.VorlixBoneWeights(0).empty());
    EXPECT_EQ((std::set<uint16_t>{2, 3, 4}), data.ReferencedBonesByWeights());

    VertexBoneAssignmentList copied;
    // Copies the assignments of vertex 1 under the new vertex index 9; the bone indices stay as
    // they were.
    data.BoneAssignmentsForVertex(1, 9, copied);
    ASSERT_EQ(2u, copied.size());
    EXPECT_EQ(9u, copied[0].vertexIndex);
    EXPECT_EQ(3u, copied[0].boneIndex);

    // Sums outside [0.95, 1.05] are rescaled; a zero sum is left alone.
    data.boneAssignments = {{0, 0, 0.5f}, {0, 1, 0.25f}, {1, 0, 0.5f}, {1, 1, 0.48f}, {2, 0, 0.f}};
    data.NormalizeBoneWeights();
    // Vertex 0 sums to 0.75, so 0.5 / 0.75 = 2/3 and 0.25 / 0.75 = 1/3. Vertex 1 sums to 0.98 and
    // keeps its weights. Rescaling vertex 2 would divide by zero.
    EXPECT_NEAR(2.f / 3.f, data.boneAssignments[0].weight, 1e-6f);
    EXPECT_NEAR(1.f / 3.f, data.boneAssignments[1].weight, 1e-6f);
    EXPECT_FLOAT_EQ(0.48f, data.boneAssignments[3].weight);
    EXPECT_FLOAT_EQ(0.f, data.boneAssignments[4].weight);
}

TEST(OgreModel, BoneMatrices) {
    Skeleton skeleton;
    Bone* root = new Bone();
    root->name = "R";
    root->position = vxVector3D(1.f, 2.f, 3.f);
    root->scale = vxVector3D(2.f, 2.f, 2.f);
    Bone* child = new Bone();
    child->id = 1;
    child->position = vxVector3D(0.f, 1.f, 0.f);
    skeleton.bones = {root, child};
    root->AddChild(child);
    // A null child is ignored, so the list of children still holds just id 1.
    root->AddChild(nullptr);
    EXPECT_EQ(std::vector<uint16_t>{1}, root->children);
    // root never sets its id, so this 0 is the default id of a Bone.
    EXPECT_EQ(0, child->ParentId());
    EXPECT_EQ(std::vector<Bone*>{root}, skeleton.RootBones());
    EXPECT_EQ(nullptr, skeleton.BoneById(5));
    // child has no name, and an empty name is looked up like any other.
    EXPECT_EQ(child, skeleton.BoneByName(""));
    EXPECT_EQ(root, skeleton.BoneByName("R"));

    // One call on the root also fills in the child. Its world matrix is the inverse of its own
    // pose times the root's, so b4 is -1 + -1 = -2; the opposite order would give 0.5 * -1 - 1 =
    // -1.5.
    root->CalculateWorldMatrixAndDefaultPose(&skeleton);
    EXPECT_FLOAT_EQ(2.f, root->defaultPose.a1);
    EXPECT_FLOAT_EQ(3.f, root->defaultPose.c4);
    // The world matrix is the inverse of the bind pose: scale 2 becomes 0.5, and the translation
    // (1, 2, 3) becomes (-0.5, -1, -1.5).
    EXPECT_FLOAT_EQ(0.5f, root->worldMatrix.a1);
    EXPECT_FLOAT_EQ(-0.5f, root->worldMatrix.a4);
    EXPECT_FLOAT_EQ(-1.f, root->worldMatrix.b4);
    EXPECT_FLOAT_EQ(-1.5f, root->worldMatrix.c4);
    // The child's world matrix is its inverse times the parent's.
    EXPECT_FLOAT_EQ(-2.f, child->worldMatrix.b4);

    Bone other;
    other.name = "twice";
    Bone first, second;
    first.AddChild(&other);
    EXPECT_EQ("Attaching child Bone that is already parented: twice", VorlixTest::ErrorOf([&] { second.AddChild(&other); }));

    // Quaternions enter unnormalised.
    TransformKeyFrame kf;
    // The constructor takes w first, so this is x = 2. Without normalising, b2 is 1 - 2 * (2 * 2)
    // = -7, where a unit quaternion would give -1.
    kf.rotation = vxQuaternion(0.f, 2.f, 0.f, 0.f);
    const vxMatrix4x4 m = kf.Transform();
    EXPECT_FLOAT_EQ(1.f, m.a1);
    EXPECT_FLOAT_EQ(-7.f, m.b2);
    EXPECT_FLOAT_EQ(-7.f, m.c3);
    // With x, y and z at zero the length of w has no effect on the matrix.
    kf.rotation = vxQuaternion(2.f, 0.f, 0.f, 0.f);
    EXPECT_TRUE(kf.Transform().IsIdentity());

    // A track with no key frames gives no channel; other tracks are refused.
    VertexAnimationTrack track;
    track.type = VertexAnimationTrack::VAT_TRANSFORM;
    track.boneName = "";
    EXPECT_NE("", VorlixTest::ErrorOf([&] { delete track.ConvertToVorlixAnimationNode(&skeleton); }));
    track.boneName = "R";
    EXPECT_EQ(nullptr, track.ConvertToVorlixAnimationNode(&skeleton));
    track.boneName = "missing";
    EXPECT_EQ("VertexAnimationTrack::ConvertToVorlixAnimationNode: Failed to find bone missing from parent Skeleton",
              VorlixTest::ErrorOf([&] { delete track.ConvertToVorlixAnimationNode(&skeleton); }));
}

TEST(OgreModel, FileNameHelpers) {
    // An empty suffix never matches, nor does one longer than the text. A text equal to the suffix
    // does, and case is ignored.
    EXPECT_FALSE(EndsWith("", ".mesh"));
    EXPECT_FALSE(EndsWith("a.mesh", ""));
    EXPECT_FALSE(EndsWith("mesh", ".mesh"));
    EXPECT_TRUE(EndsWith(".mesh", ".mesh"));
    EXPECT_TRUE(EndsWith("A.MeSh", ".mesh"));
    EXPECT_EQ("abc-1", ToLower("AbC-1"));
    // Two dots count only as a whole path component, so "a..b" and "..a" are ordinary names.
    for (const char* ok : {"a.skeleton", "sub/a.skeleton", "a..b.skeleton", "..a/b"}) EXPECT_TRUE(IsContainedPath(ok)) << ok;
    // Absolute paths and drive letters are refused, with either slash. "a\..\b" would end up
    // inside the folder again and is still refused: the component itself decides, not the resolved
    // path.
    for (const char* bad : {"", "/a", "\\a", "C:a", "../a", "a/../../b", "a\\..\\b", ".."}) {
        EXPECT_FALSE(IsContainedPath(bad)) << bad;
    }
}

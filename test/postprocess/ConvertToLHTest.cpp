/*
 * Checks the three scene conversion steps in two ways: on small hand-made data with expected
 * numbers, and by running each step twice on a large scene, which must bring back the same bytes.
 * For the second way, OddFloats and GridUVs supply numbers, RichScene spreads them over nodes,
 * meshes, materials and animations, and Snapshot turns the result into one string to compare
 * before and after. The hand-made tests call methods such as ProcessMesh directly, so each shows
 * one rule by itself. The last test feeds the steps scenes whose counts promise more than their
 * arrays hold.
 */
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "postprocess/FlipUVsProcess.h"
#include "postprocess/FlipWindingOrderProcess.h"
#include "postprocess/MakeLeftHandedProcess.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

using VorlixTest::AddChild;
using VorlixTest::Append;

// Reads the values row by row: v[7] lands in m[1][3]. A translation therefore sits at positions 3,
// 7 and 11 of the lists below, the last number of each of the first three rows.
vxMatrix4x4 Matrix(const float (&v)[16]) {
    vxMatrix4x4 m;
    for (unsigned int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
    return m;
}

// The position counts bytes, not floats, so the z of a stored vector is at 8. The float is copied
// out with memcpy because a byte buffer promises no alignment for a float read. The property must
// not be null and must hold at least pos + 4 bytes.
float FloatAt(const vxMaterialProperty* prop, unsigned int pos) {
    float f;
    std::memcpy(&f, prop->mData + pos, 4);
    return f;
}

const vxMaterialProperty* Find(const vxMaterial* mat, const char* key, unsigned int semantic = 0,
                               unsigned int index = 0) {
    // Starts as null so that a lookup that writes nothing returns null rather than an undefined
    // pointer. The return code is dropped, and FloatAt reads through the result, so a key that is
    // not found ends the test with a bad read. The property still belongs to the material.
    const vxMaterialProperty* prop = nullptr;
    vxGetMaterialProperty(mat, key, semantic, index, &prop);
    return prop;
}

// Floats of every kind, including signed zeros, subnormals, infinities and NaNs.
std::vector<float> OddFloats() {
    // Ten fixed values, then three NaNs, then 51 random ones make 64. RichScene goes round this
    // list, so the special values turn up in many different fields.
    std::vector<float> v = {0.f, -0.f, 1.f, -1.f, 0.1f, 1e-40f, -1e-40f, 3.4e38f,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // Given as bits so that sign and payload are known exactly. A step that did arithmetic on a
    // NaN instead of just changing its sign could alter these bits, and the byte comparison would
    // show it.
    const std::uint32_t nans[] = {0x7FC00000u, 0xFFC00001u, 0x7FA5A5A5u};
    for (std::uint32_t bits : nans) {
        float f;
        std::memcpy(&f, &bits, 4);
        v.push_back(f);
    }
    // A fixed seed gives the same values on each run with a given standard library, so a failure
    // can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> any(-1e6f, 1e6f);
    while (v.size() < 64) v.push_back(any(rng));
    return v;
}

// UV coordinates that 1 - v maps onto the float grid exactly: multiples of
// 2^-24 in [0, 1], and multiples of 2^-21 up to 4 away.
std::vector<float> GridUVs() {
    // Between 0.5 and 1 floats are themselves multiples of 2^-24, so 0.6f and 0.999f are on the
    // grid although they look arbitrary. Negative zero is left out on purpose of exactness: 1 -
    // (-0) is 1 and 1 - 1 is +0, which has other bits.
    std::vector<float> v = {0.f, 0.25f, 0.5f, 0.75f, 1.f, -3.5f, 3.75f, 0.6f, 0.999f};
    std::mt19937 rng(11);
    // The upper end is 2^24, the largest count up to which a float holds every integer. For v = k
    // * 2^-24 the flip gives (2^24 - k) * 2^-24, again exact.
    std::uniform_int_distribution<std::uint32_t> unit(0, 1u << 24);
    // Scaled by 2^-21 this covers -3 to 4, and the flip maps that range onto itself: -3 becomes 4
    // and 4 becomes -3.
    std::uniform_int_distribution<int> wide(-(3 << 21), 4 << 21);
    while (v.size() < 48) v.push_back(std::ldexp(static_cast<float>(unit(rng)), -24));
    while (v.size() < 64) v.push_back(std::ldexp(static_cast<float>(wide(rng)), -21));
    return v;
}

// A scene that uses every part the three steps touch.
std::unique_ptr<vxScene> RichScene(const std::vector<float>& values, const std::vector<float>& uvs) {
    // One running index is shared by the lambdas below, so each draw takes the next value and
    // wraps at the end; the list must not be empty. The four node matrices take 4 * 16 = 64 draws,
    // which is the whole of OddFloats once, and the vertices start again at its first value.
    size_t next = 0;
    auto f = [&]() { return values[next++ % values.size()]; };
    // The order in which the three arguments are evaluated is left to the compiler, so which
    // component gets which value may vary. The tests don't depend on it, because they compare a
    // scene with its own earlier state.
    auto vec = [&]() { return vxVector3D(f(), f(), f()); };
    auto mat = [&]() {
        vxMatrix4x4 m;
        for (unsigned int i = 0; i < 16; ++i) m[i / 4][i % 4] = f();
        return m;
    };

    std::unique_ptr<vxScene> s(new vxScene());
    s->mRootNode = new vxNode(std::string("root"));
    s->mRootNode->mTransformation = mat();
    vxNode* a = AddChild(s->mRootNode, "a");
    a->mTransformation = mat();
    AddChild(a, "a1")->mTransformation = mat();
    AddChild(s->mRootNode, "b")->mTransformation = mat();

    const unsigned int nv = 8;
    vxMesh* mesh = new vxMesh();
    mesh->mNumVertices = nv;
    mesh->mVertices = new vxVector3D[nv];
    mesh->mNormals = new vxVector3D[nv];
    mesh->mTangents = new vxVector3D[nv];
    mesh->mBitangents = new vxVector3D[nv];
    for (unsigned int i = 0; i < nv; ++i) {
        mesh->mVertices[i] = vec();
        mesh->mNormals[i] = vec();
        mesh->mTangents[i] = vec();
        mesh->mBitangents[i] = vec();
    }
    // Two sets in a row from slot 0, with no gap, since the flip ends at the first missing set.
    for (unsigned int set = 0; set < 2; ++set) {
        mesh->mTextureCoords[set] = new vxVector3D[nv];
        mesh->mNumUVComponents[set] = 2;
        for (unsigned int i = 0; i < nv; ++i) {
            // Just y comes from the UV list, because y is what gets flipped and must survive 1 - v
            // exactly. The x and z values may be NaN or infinite, as they have to pass through
            // untouched. Set 1 starts at uvs[8].
            mesh->mTextureCoords[set][i] = vxVector3D(f(), uvs[(set * nv + i) % uvs.size()], f());
        }
    }
    // Faces of one to five indices cover odd and even lengths, including the single index that
    // reversal can't change. Some vertices belong to several faces, which is harmless as long as a
    // step reorders indices and not vertices.
    VorlixTest::SetFaces(mesh, {{0}, {1, 2}, {3, 4, 5}, {0, 1, 2, 3}, {7, 6, 5, 4, 3}});
    vxBone* bone = new vxBone();
    bone->mName.Set("bone");
    bone->mOffsetMatrix = mat();
    Append(mesh->mBones, mesh->mNumBones, bone);
    Append(s->mMeshes, s->mNumMeshes, mesh);

    vxMaterial* material = new vxMaterial();
    const vxVector3D axis = vec();
    material->AddProperty(&axis, 1, _VX_MATKEY_TEXMAP_AXIS_BASE, vxTextureType_Diffuse, 0);
    vxUVTransform trafo;
    trafo.mTranslation = vxVector2D(f(), f());
    trafo.mScaling = vxVector2D(f(), f());
    trafo.mRotation = f();
    material->AddProperty(&trafo, 1, _VX_MATKEY_UVTRANSFORM_BASE, vxTextureType_Diffuse, 0);
    const vxColor3D diffuse(f(), f(), f());
    // No rule tested here applies to a colour. Snapshot copies the data of every property, so
    // lasting damage to this one would be noticed too.
    material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    Append(s->mMaterials, s->mNumMaterials, material);

    vxAnimation* anim = new vxAnimation();
    vxNodeAnim* channel = new vxNodeAnim();
    channel->mNumPositionKeys = 3;
    channel->mPositionKeys = new vxVectorKey[3];
    channel->mNumRotationKeys = 3;
    channel->mRotationKeys = new vxQuatKey[3];
    channel->mNumScalingKeys = 3;
    channel->mScalingKeys = new vxVectorKey[3];
    for (unsigned int i = 0; i < 3; ++i) {
        // The key times are 0, 1 and 2. Snapshot copies whole keys, so a changed time counts as a
        // difference as well.
        channel->mPositionKeys[i] = vxVectorKey(i, vec());
        channel->mRotationKeys[i] = vxQuatKey(i, vxQuaternion(f(), f(), f(), f()));
        channel->mScalingKeys[i] = vxVectorKey(i, vec());
    }
    Append(anim->mChannels, anim->mNumChannels, channel);
    Append(s->mAnimations, s->mNumAnimations, anim);
    return s;
}

// Works on raw bytes because comparing floats would fail here: a NaN is unequal to itself, and -0
// equals 0. T has to be a plain type without pointers of its own. A null array adds nothing, so it
// looks the same as an empty one.
template <typename T>
void Put(std::string& out, const T* p, size_t n) {
    if (p) out.append(reinterpret_cast<const char*>(p), n * sizeof(T));
}

// The bytes of everything the steps may change, in a fixed order.
std::string Snapshot(const vxScene& s) {
    std::string out;
    // Walks the nodes with a stack of its own, last child first: root, b, a, a1 for RichScene. The
    // order is free as long as both snapshots use the same one. The root is read without a check,
    // so the scene must have one.
    std::vector<const vxNode*> stack(1, s.mRootNode);
    while (!stack.empty()) {
        const vxNode* n = stack.back();
        stack.pop_back();
        Put(out, &n->mTransformation, 1);
        for (unsigned int i = 0; i < n->mNumChildren; ++i) stack.push_back(n->mChildren[i]);
    }
    for (unsigned int m = 0; m < s.mNumMeshes; ++m) {
        const vxMesh* mesh = s.mMeshes[m];
        Put(out, mesh->mVertices, mesh->mNumVertices);
        Put(out, mesh->mNormals, mesh->mNumVertices);
        Put(out, mesh->mTangents, mesh->mNumVertices);
        Put(out, mesh->mBitangents, mesh->mNumVertices);
        // Looks at every slot instead of stopping at the first empty one, so a change to a set
        // behind a gap would show.
        for (unsigned int set = 0; set < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++set) {
            Put(out, mesh->mTextureCoords[set], mesh->mNumVertices);
        }
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) Put(out, mesh->mFaces[f].mIndices, mesh->mFaces[f].mNumIndices);
        for (unsigned int b = 0; b < mesh->mNumBones; ++b) Put(out, &mesh->mBones[b]->mOffsetMatrix, 1);
    }
    for (unsigned int m = 0; m < s.mNumMaterials; ++m) {
        const vxMaterial* mat = s.mMaterials[m];
        for (unsigned int p = 0; p < mat->mNumProperties; ++p) Put(out, mat->mProperties[p]->mData, mat->mProperties[p]->mDataLength);
    }
    for (unsigned int a = 0; a < s.mNumAnimations; ++a) {
        for (unsigned int c = 0; c < s.mAnimations[a]->mNumChannels; ++c) {
            const vxNodeAnim* ch = s.mAnimations[a]->mChannels[c];
            Put(out, ch->mPositionKeys, ch->mNumPositionKeys);
            Put(out, ch->mRotationKeys, ch->mNumRotationKeys);
            Put(out, ch->mScalingKeys, ch->mNumScalingKeys);
        }
    }
    return out;
}

} // namespace

TEST(ConvertToLH, FlagsAndLogLines) {
    MakeLeftHandedProcess lh;
    FlipUVsProcess uv;
    FlipWindingOrderProcess wo;
    EXPECT_TRUE(lh.IsActive(vxProcess_MakeLeftHanded));
    EXPECT_TRUE(uv.IsActive(vxProcess_FlipUVs));
    EXPECT_TRUE(wo.IsActive(vxProcess_FlipWindingOrder));
    // Every bit except the three flags. Below, each step is asked with all bits set but its own
    // and must still say no, which catches a test against a wrong or too wide mask.
    const unsigned int others = ~static_cast<unsigned int>(vxProcess_MakeLeftHanded | vxProcess_FlipUVs |
                                                           vxProcess_FlipWindingOrder);
    EXPECT_FALSE(lh.IsActive(others | vxProcess_FlipUVs | vxProcess_FlipWindingOrder));
    EXPECT_FALSE(uv.IsActive(others | vxProcess_MakeLeftHanded | vxProcess_FlipWindingOrder));
    EXPECT_FALSE(wo.IsActive(others | vxProcess_MakeLeftHanded | vxProcess_FlipUVs));

    // Has to exist before the Execute calls, whose lines it records.
    VorlixTest::ScopedTestLogger log;
    std::unique_ptr<vxScene> s = RichScene(OddFloats(), GridUVs());
    lh.Execute(s.get());
    uv.Execute(s.get());
    wo.Execute(s.get());
    for (const char* line : {"MakeLeftHandedProcess begin", "MakeLeftHandedProcess finished", "FlipUVsProcess begin",
                             "FlipUVsProcess finished", "FlipWindingOrderProcess begin",
                             "FlipWindingOrderProcess finished"}) {
        // Exactly one, so that both a missing line and a repeated one fail.
        EXPECT_EQ(1u, log.record().count(line)) << line;
    }
}

TEST(ConvertToLH, NodeTransformations) {
    vxNode root(std::string("root"));
    root.mTransformation = Matrix({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});
    // 90 degrees about x, and a rotation about z below it.
    vxNode* rx = AddChild(&root, "rx");
    rx->mTransformation = Matrix({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1});
    vxNode* rz = AddChild(rx, "rz");
    rz->mTransformation = Matrix({0.6f, -0.8f, 0, 0, 0.8f, 0.6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Every element distinct, to see which change sign.
    vxNode* all = AddChild(&root, "all");
    all->mTransformation = Matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

    // One call on the root must reach the grandchild rz too. The expected rule is a mirror in z on
    // both sides of the matrix: an element changes sign when either its row or its column is the
    // third, but not both. The identity stands for the parent of the root.
    MakeLeftHandedProcess().ProcessNode(&root, vxMatrix4x4());

    EXPECT_EQ(Matrix({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, -3, 0, 0, 0, 1}), root.mTransformation);
    // The 1 and -1 trade places, so the turn about x now goes the other way. The turn about z has
    // nothing but its 1 in the third row and column, and stays as it was.
    EXPECT_EQ(Matrix({1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}), rx->mTransformation);
    EXPECT_EQ(Matrix({0.6f, -0.8f, 0, 0, 0.8f, 0.6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), rz->mTransformation);
    // Six elements change: 3, 7 and 15 in the third column, 9, 10 and 12 in the third row. The 11
    // lies in both, so its two sign changes cancel.
    EXPECT_EQ(Matrix({1, 2, -3, 4, 5, 6, -7, 8, -9, -10, 11, -12, 13, 14, -15, 16}), all->mTransformation);
}

TEST(ConvertToLH, MeshVectorsAndBones) {
    vxMesh mesh;
    mesh.mNumVertices = 1;
    mesh.mVertices = new vxVector3D[1]{{1, 2, 3}};
    mesh.mNormals = new vxVector3D[1]{{0, 0, 1}};
    mesh.mTangents = new vxVector3D[1]{{1, 2, 3}};
    mesh.mBitangents = new vxVector3D[1]{{1, 2, 3}};
    vxBone* bone = new vxBone();
    bone->mOffsetMatrix = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1});
    Append(mesh.mBones, mesh.mNumBones, bone);

    MakeLeftHandedProcess().ProcessMesh(&mesh);
    EXPECT_EQ(vxVector3D(1, 2, -3), mesh.mVertices[0]);
    EXPECT_EQ(vxVector3D(0, 0, -1), mesh.mNormals[0]);
    EXPECT_EQ(vxVector3D(1, 2, -3), mesh.mTangents[0]);
    // The bitangent is mirrored and then negated as a whole: (1, 2, 3) to (1, 2, -3) to (-1, -2,
    // 3). Leaving out either part would give a different sign pattern from the one expected here.
    EXPECT_EQ(vxVector3D(-1, -2, 3), mesh.mBitangents[0]);
    // Bone offsets follow the same rule as node matrices, or skin and skeleton would no longer fit
    // together. Here that turns the z translation 5 into -5.
    EXPECT_EQ(Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5, 0, 0, 0, 1}), bone->mOffsetMatrix);

    // Tangents without bitangents stay as they are.
    vxMesh half;
    half.mNumVertices = 1;
    half.mVertices = new vxVector3D[1]{{1, 2, 3}};
    half.mTangents = new vxVector3D[1]{{1, 2, 3}};
    MakeLeftHandedProcess().ProcessMesh(&half);
    // The position is mirrored all the same, so the missing bitangents skip the tangents and not
    // the whole mesh.
    EXPECT_EQ(vxVector3D(1, 2, -3), half.mVertices[0]);
    EXPECT_EQ(vxVector3D(1, 2, 3), half.mTangents[0]);
}

TEST(ConvertToLH, MaterialsAndAnimations) {
    vxMaterial mat;
    const vxVector3D axis(1, 2, 3);
    mat.AddProperty(&axis, 1, _VX_MATKEY_TEXMAP_AXIS_BASE, vxTextureType_Diffuse, 2);
    const vxVector3D other(1, 2, 3);
    // Same data under a different key. Its z must stay 3, which shows that the key decides and not
    // the size of the data.
    mat.AddProperty(&other, 1, "$tex.mapaxisx", vxTextureType_Diffuse, 0);
    // Too short to hold a vector: left alone.
    const float one = 7.f;
    // One float fills 4 bytes, while z would be at bytes 8 to 11, past the end of this property.
    mat.AddProperty(&one, 1, _VX_MATKEY_TEXMAP_AXIS_BASE, vxTextureType_Specular, 0);
    MakeLeftHandedProcess().ProcessMaterial(&mat);
    const vxMaterialProperty* p = Find(&mat, _VX_MATKEY_TEXMAP_AXIS_BASE, vxTextureType_Diffuse, 2);
    EXPECT_EQ(1.f, FloatAt(p, 0));
    EXPECT_EQ(2.f, FloatAt(p, 4));
    EXPECT_EQ(-3.f, FloatAt(p, 8));
    EXPECT_EQ(3.f, FloatAt(Find(&mat, "$tex.mapaxisx", vxTextureType_Diffuse), 8));
    EXPECT_EQ(7.f, FloatAt(Find(&mat, _VX_MATKEY_TEXMAP_AXIS_BASE, vxTextureType_Specular), 0));

    vxNodeAnim ch;
    ch.mNumPositionKeys = 1;
    ch.mPositionKeys = new vxVectorKey[1]{vxVectorKey(0, vxVector3D(1, 2, 3))};
    ch.mNumRotationKeys = 1;
    // The constructor takes w first. All four parts are equal in size, so the checks below see
    // nothing but the signs: x and y change, w and z stay, which agrees with the node matrices,
    // where a turn about z is kept.
    ch.mRotationKeys = new vxQuatKey[1]{vxQuatKey(0, vxQuaternion(0.5f, 0.5f, 0.5f, 0.5f))};
    ch.mNumScalingKeys = 1;
    ch.mScalingKeys = new vxVectorKey[1]{vxVectorKey(0, vxVector3D(1, 2, 3))};
    MakeLeftHandedProcess().ProcessAnimation(&ch);
    EXPECT_EQ(vxVector3D(1, 2, -3), ch.mPositionKeys[0].mValue);
    const vxQuaternion& q = ch.mRotationKeys[0].mValue;
    EXPECT_EQ(0.5f, q.w);
    EXPECT_EQ(-0.5f, q.x);
    EXPECT_EQ(-0.5f, q.y);
    EXPECT_EQ(0.5f, q.z);
    // Scaling factors have no direction to mirror; a negated z here would turn the object inside
    // out.
    EXPECT_EQ(vxVector3D(1, 2, 3), ch.mScalingKeys[0].mValue);
}

TEST(FlipUVs, ContiguousSetsAndTransforms) {
    vxMesh mesh;
    mesh.mNumVertices = 1;
    mesh.mTextureCoords[0] = new vxVector3D[1]{{0.1f, 0.25f, 0.5f}};
    // Slot 1 stays empty. The step stops at that gap, so this set keeps 0.25 while set 0 goes to 1
    // - 0.25 = 0.75.
    mesh.mTextureCoords[2] = new vxVector3D[1]{{0.1f, 0.25f, 0.5f}};
    FlipUVsProcess().ProcessMesh(&mesh);
    EXPECT_EQ(vxVector3D(0.1f, 0.75f, 0.5f), mesh.mTextureCoords[0][0]);
    EXPECT_EQ(vxVector3D(0.1f, 0.25f, 0.5f), mesh.mTextureCoords[2][0]);

    vxMaterial mat;
    vxUVTransform t;
    t.mTranslation = vxVector2D(0.1f, 0.2f);
    t.mScaling = vxVector2D(2.f, 3.f);
    t.mRotation = 0.3f;
    mat.AddProperty(&t, 1, _VX_MATKEY_UVTRANSFORM_BASE, vxTextureType_Normals, 1);
    // Too short to hold a transform: left alone.
    const float two[2] = {0.1f, 0.2f};
    // Two floats are 8 bytes, and a transform needs five floats, 20 bytes. The check at the end
    // reads the second one, at byte 4, which a flip of the translation would have negated.
    mat.AddProperty(two, 2, _VX_MATKEY_UVTRANSFORM_BASE, vxTextureType_Diffuse, 0);
    FlipUVsProcess().ProcessMaterial(&mat);
    vxUVTransform out;
    ASSERT_EQ(vxReturn_SUCCESS, mat.Get(_VX_MATKEY_UVTRANSFORM_BASE, vxTextureType_Normals, 1, out));
    EXPECT_EQ(0.1f, out.mTranslation.x);
    // In a transform the y translation and the rotation change sign, and the scaling stays. This
    // is a sign change and not 1 - y, because a translation is an offset and not a place in the
    // image.
    EXPECT_EQ(-0.2f, out.mTranslation.y);
    EXPECT_EQ(2.f, out.mScaling.x);
    EXPECT_EQ(3.f, out.mScaling.y);
    EXPECT_EQ(-0.3f, out.mRotation);
    EXPECT_EQ(0.2f, FloatAt(Find(&mat, _VX_MATKEY_UVTRANSFORM_BASE, vxTextureType_Diffuse), 4));
}

TEST(FlipWindingOrder, ReversesEveryFace) {
    vxMesh mesh;
    // The fifth face swaps 0 with 4 and 1 with 3 and keeps 2 in the middle. The mesh has no
    // vertices at all, so the step has to work from the index lists alone.
    const std::vector<std::vector<unsigned int>> in = {{9}, {4, 5}, {0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}};
    const std::vector<std::vector<unsigned int>> out = {{9}, {5, 4}, {2, 1, 0}, {3, 2, 1, 0}, {4, 3, 2, 1, 0}};
    mesh.mNumFaces = static_cast<unsigned int>(in.size());
    mesh.mFaces = new vxFace[in.size()];
    for (size_t i = 0; i < in.size(); ++i) {
        mesh.mFaces[i].mNumIndices = static_cast<unsigned int>(in[i].size());
        mesh.mFaces[i].mIndices = new unsigned int[in[i].size()];
        std::memcpy(mesh.mFaces[i].mIndices, in[i].data(), in[i].size() * sizeof(unsigned int));
    }
    FlipWindingOrderProcess().ProcessMesh(&mesh);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], std::vector<unsigned int>(mesh.mFaces[i].mIndices,
                                                     mesh.mFaces[i].mIndices + mesh.mFaces[i].mNumIndices));
    }
}

TEST(ConvertToLH, EachStepTwiceRestoresTheSceneBitForBit) {
    MakeLeftHandedProcess lh;
    FlipUVsProcess uv;
    FlipWindingOrderProcess wo;
    BaseProcess* steps[] = {&lh, &uv, &wo};
    for (BaseProcess* step : steps) {
        // A new scene for each step, so a failed round trip can't spoil the next one.
        std::unique_ptr<vxScene> s = RichScene(OddFloats(), GridUVs());
        const std::string before = Snapshot(*s);
        step->Execute(s.get());
        // Without this check a step that did nothing would pass the round trip below.
        EXPECT_NE(before, Snapshot(*s));
        step->Execute(s.get());
        EXPECT_EQ(before, Snapshot(*s));
    }
}

// 1 - v cannot be undone exactly for every float: below 0.5 the grid is finer
// than near 1, so two flips restore such a v only to within 2^-25.
TEST(FlipUVs, OffGridCoordinatesComeBackWithinHalfAStep) {
    vxMesh mesh;
    mesh.mNumVertices = 3;
    mesh.mTextureCoords[0] = new vxVector3D[3]{{0, 0.1f, 0}, {0, 0.3333333f, 0}, {0, 1e-9f, 0}};
    // The mesh is overwritten in place, so the starting values are kept here.
    const float original[3] = {0.1f, 0.3333333f, 1e-9f};
    FlipUVsProcess flip;
    // For 0.1 the first flip rounds to the 2^-24 grid, an error of at most 2^-25, and the second
    // is exact. For 1e-9 the first gives 1 and the second 0, so the value is lost, but 1e-9 is
    // still below the limit of about 3e-8.
    flip.ProcessMesh(&mesh);
    flip.ProcessMesh(&mesh);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_LE(std::fabs(mesh.mTextureCoords[0][i].y - original[i]), std::ldexp(1.f, -25)) << i;
    }
}

TEST(ConvertToLH, IncompleteScenesDoNotCrash) {
    vxScene s;
    s.mRootNode = new vxNode(std::string("root"));
    s.mRootNode->mNumChildren = 2;  // children array missing
    s.mNumMeshes = 2;
    // The empty brackets set both pointers to null. Slot 0 stays null, so the steps must skip it
    // and still get to the mesh in slot 1.
    s.mMeshes = new vxMesh*[2]();
    s.mMeshes[1] = new vxMesh();
    s.mMeshes[1]->mNumVertices = 3;  // no vertex arrays at all
    s.mMeshes[1]->mNumFaces = 2;
    s.mMeshes[1]->mFaces = new vxFace[2];
    s.mMeshes[1]->mFaces[0].mNumIndices = 3;  // index list missing
    s.mMeshes[1]->mNumBones = 1;
    s.mMeshes[1]->mBones = new vxBone*[1]();
    s.mNumMaterials = 1;
    s.mMaterials = new vxMaterial*[1]();
    s.mNumAnimations = 2;
    s.mAnimations = new vxAnimation*[2]();
    s.mAnimations[1] = new vxAnimation();
    s.mAnimations[1]->mNumChannels = 1;
    s.mAnimations[1]->mChannels = new vxNodeAnim*[1]();

    // Kept to prove afterwards that slot 1 holds the same object and not a replacement.
    vxMesh* const mesh = s.mMeshes[1];
    MakeLeftHandedProcess().Execute(&s);
    FlipUVsProcess().Execute(&s);
    FlipWindingOrderProcess().Execute(&s);

    // Whatever is missing stays missing; what is there is left as it was.
    EXPECT_TRUE(s.mRootNode->mTransformation.IsIdentity());
    // The count still says 2 although there is no array, so a step may not repair it either.
    EXPECT_EQ(2u, s.mRootNode->mNumChildren);
    EXPECT_EQ(nullptr, s.mRootNode->mChildren);
    EXPECT_EQ(nullptr, s.mMeshes[0]);
    // Ends the test on failure, because the lines below read through this pointer.
    ASSERT_EQ(mesh, s.mMeshes[1]);
    EXPECT_EQ(3u, mesh->mNumVertices);
    EXPECT_EQ(nullptr, mesh->mVertices);
    EXPECT_EQ(nullptr, mesh->mNormals);
    EXPECT_EQ(nullptr, mesh->mTextureCoords[0]);
    EXPECT_EQ(3u, mesh->mFaces[0].mNumIndices);
    EXPECT_EQ(nullptr, mesh->mFaces[0].mIndices);
    EXPECT_EQ(0u, mesh->mFaces[1].mNumIndices);
    EXPECT_EQ(nullptr, mesh->mBones[0]);
    EXPECT_EQ(nullptr, s.mMaterials[0]);
    EXPECT_EQ(nullptr, s.mAnimations[0]);
    EXPECT_EQ(nullptr, s.mAnimations[1]->mChannels[0]);

    // A scene as constructed, with no root node and all counts zero, has to pass through each step
    // as well.
    vxScene empty;
    MakeLeftHandedProcess().Execute(&empty);
    FlipUVsProcess().Execute(&empty);
    FlipWindingOrderProcess().Execute(&empty);
    EXPECT_EQ(nullptr, empty.mRootNode);
    EXPECT_EQ(0u, empty.mNumMeshes);
    EXPECT_EQ(nullptr, empty.mMeshes);
}

// Deep and flat scene copies. Most tests delete the source before reading
// the copy, so any memory the two still share shows up under ASan.
#include "common/SceneCombiner.h"

#include "support/SceneBuilders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;

// Views each element as a run of floats and writes base + i + 0.25 * c into component c. With base
// 1, component 1 of element 2 becomes 1 + 2 + 0.25 = 3.25. T must therefore consist of floats
// only. The values are small quarter steps that a float holds exactly, so tests may compare them
// without a tolerance. The array comes from new[] and passes to whatever structure it is stored
// in.
template <typename T>
T* makeArray(unsigned int n, float base) {
    T* out = new T[n];
    for (unsigned int i = 0; i < n; ++i) {
        float* f = reinterpret_cast<float*>(&out[i]);
        for (size_t c = 0; c < sizeof(T) / sizeof(float); ++c) f[c] = base + i + 0.25f * c;
    }
    return out;
}

// Gives each array its own base value, so a copy that fills one array from another fails the
// comparison. All arrays hold 4 elements to match mNumVertices, which is the only length the
// vertex arrays have.
vxMesh* makeRichMesh() {
    auto* mesh = new vxMesh();
    mesh->mName = std::string("body");
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE | vxPrimitiveType_POINT;
    // Index 1 is the second of the two materials that makeRichScene adds, so a copy that resets
    // the index to 0 is noticed.
    mesh->mMaterialIndex = 1;
    mesh->mNumVertices = 4;
    mesh->mVertices = makeArray<vxVector3D>(4, 1.f);
    mesh->mNormals = makeArray<vxVector3D>(4, 2.f);
    mesh->mTangents = makeArray<vxVector3D>(4, 3.f);
    mesh->mBitangents = makeArray<vxVector3D>(4, 4.f);
    // Sets after a gap: UV set 0 absent, set 2 present; colour set 1 present.
    mesh->mTextureCoords[2] = makeArray<vxVector3D>(4, 5.f);
    // The component count is kept apart from the array: the elements still have three components,
    // and only this field says that two are meant.
    mesh->mNumUVComponents[2] = 2;
    mesh->mColors[1] = makeArray<vxColor4D>(4, 6.f);

    // Faces of 3, 3 and 1 indices, in line with the triangle and point flags above. The uneven
    // sizes catch a copy that assumes one index count for the whole mesh.
    VorlixTest::SetFaces(mesh, {{0, 1, 2}, {2, 3, 0}, {3}});

    for (unsigned int b = 0; b < 2; ++b) {
        // For b = 0 this makes "hip" with weights on vertices 0 and 2 and a4 = 7; for b = 1 it
        // makes "arm" with weights on vertices 1 and 3 and a4 = 8. Tests read the second bone, so
        // mixing up the two bones shows.
        VorlixTest::AddBone(mesh, b ? "arm" : "hip", {{b, 0.5f}, {b + 2, 0.25f}})->mOffsetMatrix.a4 = 7.f + b;
    }

    mesh->mNumAnimMeshes = 1;
    mesh->mAnimMeshes = new vxAnimMesh*[1];
    auto* am = new vxAnimMesh();
    am->mNumVertices = 4;
    am->mVertices = makeArray<vxVector3D>(4, 8.f);
    am->mNormals = makeArray<vxVector3D>(4, 9.f);
    // UV set 1 and colour set 3 are used here, while the mesh itself fills UV set 2 and colour set
    // 1. A copy that takes the mesh's slots for the morph target's slots is caught.
    am->mTextureCoords[1] = makeArray<vxVector3D>(4, 10.f);
    am->mColors[3] = makeArray<vxColor4D>(4, 11.f);
    mesh->mAnimMeshes[0] = am;
    return mesh;
}

// Each value is a separate heap object behind an untyped pointer, and mType is the only record of
// what it points to. Tag and allocated type must agree in every entry, since copying, reading and
// freeing all have to cast by the tag.
vxMetadata* makeMetadataOfEveryType() {
    auto* meta = new vxMetadata();
    meta->mNumProperties = 6;
    meta->mKeys = new vxString[6];
    meta->mValues = new vxMetadataEntry[6];
    const char* keys[6] = {"b", "i", "u", "f", "s", "v"};
    for (unsigned int i = 0; i < 6; ++i) meta->mKeys[i] = std::string(keys[i]);
    meta->mValues[0].mType = vxMetadataType_Bool;
    meta->mValues[0].mData = new bool(true);
    meta->mValues[1].mType = vxMetadataType_Int;
    meta->mValues[1].mData = new int32_t(-42);
    meta->mValues[2].mType = vxMetadataType_UInt64;
    // The number needs more than 32 bits, so copying only four bytes of it would change the value.
    meta->mValues[2].mData = new uint64_t(0x123456789ABCull);
    meta->mValues[3].mType = vxMetadataType_Float;
    meta->mValues[3].mData = new float(2.5f);
    meta->mValues[4].mType = vxMetadataType_String;
    meta->mValues[4].mData = new vxString(std::string("hello"));
    meta->mValues[5].mType = vxMetadataType_Vector3D;
    meta->mValues[5].mData = new vxVector3D(1.f, 2.f, 3.f);
    return meta;
}

// A height of 0 marks compressed data, whose byte count is the width; otherwise the size is width
// * height texels of four bytes. So (2, 3) stands for 24 bytes and (13, 0) for 13.
vxTexture* makeTexture(unsigned int width, unsigned int height, bool withData) {
    auto* tex = new vxTexture();
    tex->mWidth = width;
    tex->mHeight = height;
    // Four bytes, because the terminating zero has to go along with the three letters.
    std::memcpy(tex->achFormatHint, "png", 4);
    const size_t bytes = height ? size_t(width) * height * 4 : width;
    if (withData) {
        // The division rounds down and the extra texel covers the remainder: 13 bytes give 4
        // texels, which is 16 bytes. It also means that a size of 0 still gets one texel, so the
        // source pointer is non-null even when there is nothing to copy.
        tex->pcData = new vxTexel[bytes / 4 + 1];
        auto* p = reinterpret_cast<unsigned char*>(tex->pcData);
        // Multiplying by the odd number 7 keeps the byte values distinct over any 256 neighbours,
        // so shifted or shortened data does not compare equal by chance.
        for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    return tex;
}

vxAnimation* makeAnimation() {
    auto* anim = new vxAnimation();
    anim->mName = std::string("walk");
    anim->mDuration = 10.0;
    anim->mTicksPerSecond = 25.0;
    anim->mNumChannels = 1;
    anim->mChannels = new vxNodeAnim*[1];
    auto* ch = new vxNodeAnim();
    ch->mNodeName = std::string("hip");
    ch->mNumPositionKeys = 2;
    ch->mPositionKeys = new vxVectorKey[2]{{0.0, vxVector3D(1, 2, 3)}, {1.0, vxVector3D(4, 5, 6)}};
    ch->mNumRotationKeys = 1;
    ch->mRotationKeys = new vxQuatKey[1]{{0.5, vxQuaternion(1, 0, 0, 0)}};
    ch->mNumScalingKeys = 0;
    // An array of length 0 is still a non-null pointer that needs its own delete[]. Count and
    // pointer thus disagree on whether there are keys, a state the copy has to carry over without
    // sharing the pointer.
    ch->mScalingKeys = new vxVectorKey[0];
    ch->mPreState = vxAnimBehaviour_DEFAULT;
    anim->mChannels[0] = ch;
    anim->mNumMeshChannels = 1;
    anim->mMeshChannels = new vxMeshAnim*[1];
    auto* mc = new vxMeshAnim();
    mc->mName = std::string("body");
    mc->mNumKeys = 2;
    mc->mKeys = new vxMeshKey[2];
    // Only key 1 gets values, so a check on it proves that the copy goes past the first key.
    mc->mKeys[1].mTime = 3.0;
    mc->mKeys[1].mValue = 5;
    anim->mMeshChannels[0] = mc;
    return anim;
}

// A scene that uses every owned array the structures have.
vxScene* makeRichScene() {
    auto* scene = new vxScene();
    scene->mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
    // Writes through mPrivate straight away, so the scene constructor must have created it. The
    // two separate bits add up to 0xA, the value the tests on private data expect.
    scene->mPrivate->mPPStepsApplied = 0x8 | 0x2;

    scene->mNumMeshes = 1;
    scene->mMeshes = new vxMesh*[1]{makeRichMesh()};

    scene->mNumMaterials = 2;
    scene->mMaterials = new vxMaterial*[2];
    for (unsigned int m = 0; m < 2; ++m) {
        auto* mat = new vxMaterial();
        // Material 0 is "blue" with shininess 3 and material 1 is "red" with shininess 4.
        vxString name(std::string(m ? "red" : "blue"));
        mat->AddProperty(&name, VX_MATKEY_NAME);
        const float shininess = 3.f + m;
        mat->AddProperty(&shininess, 1, VX_MATKEY_SHININESS);
        scene->mMaterials[m] = mat;
    }

    scene->mNumTextures = 2;
    // One raw texture and one compressed one, so both ways of working out the byte count are used.
    scene->mTextures = new vxTexture*[2]{makeTexture(2, 3, true), makeTexture(13, 0, true)};

    scene->mNumAnimations = 1;
    scene->mAnimations = new vxAnimation*[1]{makeAnimation()};

    scene->mNumCameras = 1;
    scene->mCameras = new vxCamera*[1]{new vxCamera()};
    scene->mCameras[0]->mName = std::string("cam");
    scene->mCameras[0]->mAspect = 1.5f;

    scene->mNumLights = 1;
    scene->mLights = new vxLight*[1]{new vxLight()};
    scene->mLights[0]->mName = std::string("sun");
    scene->mLights[0]->mType = vxLightSource_DIRECTIONAL;
    scene->mLights[0]->mColorDiffuse = vxColor3D(1.f, 0.5f, 0.25f);

    auto* root = new vxNode("root");
    root->mMetaData = makeMetadataOfEveryType();
    VorlixTest::AddChild(root, "a");
    // Only "b" refers to a mesh and has a moved transformation; "a" stays plain. The order
    // matters, as tests reach "b" as child 1.
    VorlixTest::AddChild(root, "b", {0})->mTransformation.b4 = 9.f;
    scene->mRootNode = root;
    return scene;
}

template <typename T>
bool sameValues(const T* a, const T* b, size_t n) {
    // A null on either side counts as different instead of reaching memcmp, so a set missing from
    // the copy fails the expectation without a crash. The comparison is bitwise and n counts
    // elements, not bytes.
    return a && b && std::memcmp(a, b, n * sizeof(T)) == 0;
}

// Two scenes come from the same builder and hold equal values. One is copied and deleted, the
// other stays as the reference, so the copy can be compared in full without touching freed memory.
TEST(SceneCombinerTest, CopySceneSurvivesDeletionOfItsSource) {
    std::unique_ptr<vxScene> reference(makeRichScene());
    vxScene* src = makeRichScene();
    vxScene* copy = nullptr;
    SceneCombiner::CopyScene(&copy, src, true);
    ASSERT_NE(copy, nullptr);
    // Has to hold before the delete below: if the copy were the source itself, every later read
    // would go to a destroyed scene. ASSERT_ stops the test here, since nothing after it makes
    // sense with a bad pointer.
    ASSERT_NE(copy, src);
    delete src;

    const vxScene& ref = *reference;
    EXPECT_EQ(copy->mFlags, ref.mFlags);
    // Counts are checked with ASSERT_ before an element is indexed, here and further down, so a
    // wrong count ends the test instead of reading past an array.
    ASSERT_EQ(copy->mNumMeshes, 1u);
    const vxMesh* m = copy->mMeshes[0];
    const vxMesh* rm = ref.mMeshes[0];
    EXPECT_EQ(std::string(m->mName.data), "body");
    EXPECT_EQ(m->mPrimitiveTypes, rm->mPrimitiveTypes);
    EXPECT_EQ(m->mMaterialIndex, 1u);
    EXPECT_TRUE(sameValues(m->mVertices, rm->mVertices, 4));
    EXPECT_TRUE(sameValues(m->mNormals, rm->mNormals, 4));
    EXPECT_TRUE(sameValues(m->mTangents, rm->mTangents, 4));
    EXPECT_TRUE(sameValues(m->mBitangents, rm->mBitangents, 4));
    // Slot 0 must stay null while slot 2 is filled. A copy loop that stops at the first empty slot
    // would lose set 2, and the same holds for colour set 1.
    EXPECT_EQ(m->mTextureCoords[0], nullptr);
    EXPECT_TRUE(sameValues(m->mTextureCoords[2], rm->mTextureCoords[2], 4));
    EXPECT_EQ(m->mNumUVComponents[2], 2u);
    EXPECT_EQ(m->mColors[0], nullptr);
    EXPECT_TRUE(sameValues(m->mColors[1], rm->mColors[1], 4));
    ASSERT_EQ(m->mNumFaces, 3u);
    for (unsigned int f = 0; f < 3; ++f) EXPECT_EQ(m->mFaces[f], rm->mFaces[f]);
    ASSERT_EQ(m->mNumBones, 2u);
    EXPECT_EQ(std::string(m->mBones[1]->mName.data), "arm");
    EXPECT_EQ(m->mBones[1]->mOffsetMatrix.a4, 8.f);
    ASSERT_EQ(m->mBones[1]->mNumWeights, 2u);
    // Weight 1 of bone 1 was built as {b + 2, 0.25}, hence vertex 3.
    EXPECT_EQ(m->mBones[1]->mWeights[1].mVertexId, 3u);
    EXPECT_EQ(m->mBones[1]->mWeights[1].mWeight, 0.25f);
    ASSERT_EQ(m->mNumAnimMeshes, 1u);
    const vxAnimMesh* am = m->mAnimMeshes[0];
    EXPECT_TRUE(sameValues(am->mVertices, rm->mAnimMeshes[0]->mVertices, 4));
    EXPECT_TRUE(sameValues(am->mTextureCoords[1], rm->mAnimMeshes[0]->mTextureCoords[1], 4));
    EXPECT_TRUE(sameValues(am->mColors[3], rm->mAnimMeshes[0]->mColors[3], 4));

    ASSERT_EQ(copy->mNumMaterials, 2u);
    vxString name;
    ASSERT_EQ(copy->mMaterials[1]->Get(VX_MATKEY_NAME, name), vxReturn_SUCCESS);
    EXPECT_EQ(std::string(name.data), "red");
    float shininess = 0.f;
    ASSERT_EQ(copy->mMaterials[1]->Get(VX_MATKEY_SHININESS, shininess), vxReturn_SUCCESS);
    // 3 + m with m = 1.
    EXPECT_EQ(shininess, 4.f);

    ASSERT_EQ(copy->mNumTextures, 2u);
    // The cast to bytes makes the last argument a byte count: 2 * 3 texels of 4 bytes are 24.
    EXPECT_TRUE(sameValues(reinterpret_cast<unsigned char*>(copy->mTextures[0]->pcData),
                           reinterpret_cast<unsigned char*>(ref.mTextures[0]->pcData), 24));
    EXPECT_EQ(copy->mTextures[1]->mWidth, 13u);
    EXPECT_EQ(copy->mTextures[1]->mHeight, 0u);
    EXPECT_STREQ(copy->mTextures[1]->achFormatHint, "png");
    // Stops at 13 because makeTexture writes only that many of the 16 bytes it allocates; the rest
    // has no defined content to compare.
    EXPECT_TRUE(sameValues(reinterpret_cast<unsigned char*>(copy->mTextures[1]->pcData),
                           reinterpret_cast<unsigned char*>(ref.mTextures[1]->pcData), 13));

    ASSERT_EQ(copy->mNumAnimations, 1u);
    const vxAnimation* anim = copy->mAnimations[0];
    EXPECT_EQ(std::string(anim->mName.data), "walk");
    EXPECT_EQ(anim->mDuration, 10.0);
    EXPECT_EQ(anim->mTicksPerSecond, 25.0);
    ASSERT_EQ(anim->mNumChannels, 1u);
    EXPECT_EQ(std::string(anim->mChannels[0]->mNodeName.data), "hip");
    ASSERT_EQ(anim->mChannels[0]->mNumPositionKeys, 2u);
    EXPECT_EQ(anim->mChannels[0]->mPositionKeys[1].mValue, vxVector3D(4, 5, 6));
    EXPECT_EQ(anim->mChannels[0]->mRotationKeys[0].mTime, 0.5);
    ASSERT_EQ(anim->mNumMeshChannels, 1u);
    EXPECT_EQ(anim->mMeshChannels[0]->mKeys[1].mValue, 5u);

    EXPECT_EQ(std::string(copy->mCameras[0]->mName.data), "cam");
    EXPECT_EQ(copy->mCameras[0]->mAspect, 1.5f);
    EXPECT_EQ(copy->mLights[0]->mType, vxLightSource_DIRECTIONAL);
    EXPECT_EQ(copy->mLights[0]->mColorDiffuse, vxColor3D(1.f, 0.5f, 0.25f));

    const vxNode* root = copy->mRootNode;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mParent, nullptr);
    ASSERT_EQ(root->mNumChildren, 2u);
    // The child must point to the new root. A parent pointer taken over from the source would
    // refer to the deleted tree.
    EXPECT_EQ(root->mChildren[1]->mParent, root);
    EXPECT_EQ(root->mChildren[1]->mMeshes[0], 0u);
    EXPECT_EQ(root->mChildren[1]->mTransformation.b4, 9.f);
    const vxMetadata* meta = root->mMetaData;
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(meta->mNumProperties, 6u);
    EXPECT_EQ(std::string(meta->mKeys[4].data), "s");
    // The casts here and below repeat the types that makeMetadataOfEveryType stored at the same
    // positions; changing the order there means changing it here.
    EXPECT_EQ(*static_cast<bool*>(meta->mValues[0].mData), true);
    EXPECT_EQ(*static_cast<int32_t*>(meta->mValues[1].mData), -42);
    EXPECT_EQ(*static_cast<uint64_t*>(meta->mValues[2].mData), 0x123456789ABCull);
    EXPECT_EQ(*static_cast<float*>(meta->mValues[3].mData), 2.5f);
    EXPECT_EQ(std::string(static_cast<vxString*>(meta->mValues[4].mData)->data), "hello");
    EXPECT_EQ(*static_cast<vxVector3D*>(meta->mValues[5].mData), vxVector3D(1.f, 2.f, 3.f));
    for (unsigned int i = 0; i < 6; ++i) EXPECT_EQ(meta->mValues[i].mType, ref.mRootNode->mMetaData->mValues[i].mType);

    // Part of the test as well: a block that the copy shared with the deleted source would be
    // freed a second time here.
    delete copy;
}

// The reverse of the test above: here the copy dies first and the source is read afterwards, then
// freed by its unique_ptr.
TEST(SceneCombinerTest, CopiedSourceStaysUsableAfterTheCopyIsDeleted) {
    std::unique_ptr<vxScene> src(makeRichScene());
    vxScene* copy = nullptr;
    SceneCombiner::CopyScene(&copy, src.get(), true);
    // Writing into the copy must not reach the source.
    copy->mMeshes[0]->mVertices[0].x = -100.f;
    delete copy;
    // makeArray gave this vertex base 1 with i = 0 and c = 0, so x is 1 as long as the write of
    // -100 stayed in the copy.
    EXPECT_EQ(src->mMeshes[0]->mVertices[0].x, 1.f);
    EXPECT_EQ(src->mMeshes[0]->mBones[0]->mWeights[0].mWeight, 0.5f);
    EXPECT_EQ(*static_cast<int32_t*>(src->mRootNode->mMetaData->mValues[1].mData), -42);
}

// Of the private data only the mask of applied steps may travel. The source gets a copy mark and
// an importer pointer, and neither may appear in the new scene, which must have a private object
// of its own.
TEST(SceneCombinerTest, CopySceneRecordsAppliedStepsOnly) {
    std::unique_ptr<vxScene> src(makeRichScene());
    src->mPrivate->mIsCopy = true;
    // The address belongs to no importer. It serves as a non-null marker that would be visible if
    // the pointer were carried over.
    src->mPrivate->mOrigImporter = reinterpret_cast<Importer*>(src.get());
    vxScene* copy = nullptr;
    SceneCombiner::CopyScene(&copy, src.get(), true);
    std::unique_ptr<vxScene> owned(copy);
    ASSERT_NE(copy->mPrivate, nullptr);
    EXPECT_NE(copy->mPrivate, src->mPrivate);
    EXPECT_EQ(copy->mPrivate->mPPStepsApplied, 0x8u | 0x2u);
    EXPECT_EQ(copy->mPrivate->mOrigImporter, nullptr);
    EXPECT_FALSE(copy->mPrivate->mIsCopy);

    // No private data in the source gives no applied steps.
    Vorlix::ScenePrivateData* saved = src->mPrivate;
    // The pointer is only borrowed from the source: it goes back right after the copy, before any
    // check, so that the source's destructor finds it again.
    src->mPrivate = nullptr;
    vxScene* second = nullptr;
    SceneCombiner::CopyScene(&second, src.get(), true);
    src->mPrivate = saved;
    std::unique_ptr<vxScene> ownedSecond(second);
    EXPECT_EQ(second->mPrivate->mPPStepsApplied, 0u);
}

// With false as the last argument CopyScene fills the scene it is handed. The mark set in mIsCopy
// and the remembered pointer show whether the private object was replaced; only the step mask is
// taken from the source, 0x8 | 0x2 = 0xA.
TEST(SceneCombinerTest, CopySceneIntoAGivenSceneKeepsItsPrivateData) {
    std::unique_ptr<vxScene> src(makeRichScene());
    auto* target = new vxScene();
    target->mPrivate->mIsCopy = true;
    Vorlix::ScenePrivateData* priv = target->mPrivate;
    vxScene* dest = target;
    SceneCombiner::CopyScene(&dest, src.get(), false);
    // Ownership is taken only after the call, because dest is passed by address and the call could
    // change it.
    std::unique_ptr<vxScene> owned(dest);
    ASSERT_EQ(dest, target);
    EXPECT_EQ(dest->mPrivate, priv);
    EXPECT_TRUE(dest->mPrivate->mIsCopy);
    EXPECT_EQ(dest->mPrivate->mPPStepsApplied, 0xAu);
    ASSERT_EQ(dest->mNumMeshes, 1u);
    EXPECT_NE(dest->mMeshes[0], src->mMeshes[0]);
    EXPECT_EQ(std::string(dest->mRootNode->mName.data), "root");
}

// A count of 0 must give a null pointer and not an array of length 0. The source lives on the
// stack and frees its one node when the test ends.
TEST(SceneCombinerTest, EmptyElementArraysStayNull) {
    vxScene src;
    src.mRootNode = new vxNode("only");
    vxScene* copy = nullptr;
    SceneCombiner::CopyScene(&copy, &src, true);
    std::unique_ptr<vxScene> owned(copy);
    EXPECT_EQ(copy->mMeshes, nullptr);
    EXPECT_EQ(copy->mMaterials, nullptr);
    EXPECT_EQ(copy->mAnimations, nullptr);
    EXPECT_EQ(copy->mTextures, nullptr);
    EXPECT_EQ(copy->mLights, nullptr);
    EXPECT_EQ(copy->mCameras, nullptr);
    EXPECT_EQ(copy->mRootNode->mChildren, nullptr);

    // A scene without a root gives a copy without one.
    vxScene noRoot;
    vxScene* copy2 = nullptr;
    SceneCombiner::CopyScene(&copy2, &noRoot, true);
    std::unique_ptr<vxScene> owned2(copy2);
    EXPECT_EQ(copy2->mRootNode, nullptr);
}

// Runs each size through makeTexture and a copy. The 0x0 row is the subtle one: the source has one
// allocated texel and a non-null pointer, yet the copy must end up with null because the size
// works out to 0 bytes.
TEST(SceneCombinerTest, TextureDataByteCounts) {
    struct Case {
        unsigned int width, height;
        bool withData;
        size_t bytes; // 0: the copy has no data
    };
    const Case cases[] = {
        {1234, 0, true, 1234}, // compressed
        {5, 0, true, 5},       // compressed, not a whole number of texels
        {3, 2, true, 24},      // raw texels
        {0, 0, true, 0},       // nothing to copy
        {4, 4, false, 0},      // no data
    };
    for (const Case& c : cases) {
        // Adds the size to failure messages, since all rows share the same checks.
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        vxTexture* src = makeTexture(c.width, c.height, c.withData);
        std::vector<unsigned char> expected;
        if (c.bytes) {
            auto* p = reinterpret_cast<unsigned char*>(src->pcData);
            // The bytes are saved before the source is deleted; afterwards this vector is the only
            // thing left to compare with.
            expected.assign(p, p + c.bytes);
        }
        vxTexture* copy = nullptr;
        SceneCombiner::Copy(&copy, src);
        delete src;
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->mWidth, c.width);
        EXPECT_EQ(copy->mHeight, c.height);
        if (c.bytes) {
            ASSERT_NE(copy->pcData, nullptr);
            EXPECT_EQ(std::memcmp(copy->pcData, expected.data(), c.bytes), 0);
        } else {
            EXPECT_EQ(copy->pcData, nullptr);
        }
        delete copy;
    }
}

// Compares the two lists property by property while both materials are alive. Both are destroyed
// at the end, so a shared property or buffer would also be freed twice.
TEST(SceneCombinerTest, MaterialKeepsCapacityAndCopiesEveryBuffer) {
    vxMaterial src;
    for (int i = 0; i < 7; ++i) {
        const int value = 100 + i;
        src.AddProperty(&value, 1, ("$test." + std::to_string(i)).c_str(), 0, 0);
    }
    // Give the list a capacity of 20.
    auto** grown = new vxMaterialProperty*[20]();
    // Moves the pointers, not the properties, so only the old pointer array is deleted. Slots 7 to
    // 19 stay null thanks to the value initialisation, and mNumAllocated must match the new
    // length.
    for (unsigned int i = 0; i < src.mNumProperties; ++i) grown[i] = src.mProperties[i];
    delete[] src.mProperties;
    src.mProperties = grown;
    src.mNumAllocated = 20;

    vxMaterial* copy = nullptr;
    SceneCombiner::Copy(&copy, &src);
    std::unique_ptr<vxMaterial> owned(copy);
    // The copy has to keep the spare room, 20 slots for 7 properties, instead of shrinking to the
    // count.
    EXPECT_EQ(copy->mNumAllocated, 20u);
    ASSERT_EQ(copy->mNumProperties, 7u);
    for (unsigned int i = 0; i < 7; ++i) {
        const vxMaterialProperty* a = src.mProperties[i];
        const vxMaterialProperty* b = copy->mProperties[i];
        EXPECT_NE(a, b);
        EXPECT_NE(a->mData, b->mData);
        EXPECT_EQ(std::string(a->mKey.data), std::string(b->mKey.data));
        EXPECT_EQ(a->mType, b->mType);
        EXPECT_EQ(a->mSemantic, b->mSemantic);
        EXPECT_EQ(a->mIndex, b->mIndex);
        ASSERT_EQ(a->mDataLength, b->mDataLength);
        EXPECT_EQ(std::memcmp(a->mData, b->mData, a->mDataLength), 0);
    }
    int value = 0;
    // The last property added holds 100 + 6. Finding it by key shows that the copied keys work
    // with the normal lookup.
    EXPECT_EQ(copy->Get("$test.6", 0, 0, value), vxReturn_SUCCESS);
    EXPECT_EQ(value, 106);
}

TEST(SceneCombinerTest, MeshCopiesExactlyItsSets) {
    std::unique_ptr<vxMesh> src(new vxMesh());
    src->mNumVertices = 2;
    src->mVertices = makeArray<vxVector3D>(2, 0.f);
    src->mTextureCoords[0] = makeArray<vxVector3D>(2, 1.f);
    src->mTextureCoords[1] = makeArray<vxVector3D>(2, 2.f);
    src->mColors[0] = makeArray<vxColor4D>(2, 3.f);
    vxMesh* copy = nullptr;
    SceneCombiner::Copy(&copy, src.get());
    std::unique_ptr<vxMesh> owned(copy);
    EXPECT_EQ(copy->GetNumUVChannels(), 2u);
    EXPECT_EQ(copy->GetNumColorChannels(), 1u);
    // Starts at the first unused slot, 2 for UV sets and 1 for colours, so a set invented by the
    // copy is found at whatever position it has.
    for (unsigned int i = 2; i < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++i) EXPECT_EQ(copy->mTextureCoords[i], nullptr);
    for (unsigned int i = 1; i < VX_MAX_NUMBER_OF_COLOR_SETS; ++i) EXPECT_EQ(copy->mColors[i], nullptr);
    EXPECT_NE(copy->mTextureCoords[1], src->mTextureCoords[1]);
    EXPECT_EQ(copy->mBones, nullptr);
    EXPECT_EQ(copy->mNormals, nullptr);
    EXPECT_EQ(copy->mFaces, nullptr);
    EXPECT_EQ(copy->mAnimMeshes, nullptr);
}

TEST(SceneCombinerTest, MeshWithoutVerticesSharesNoSet) {
    // Sets of a mesh without vertices are not copied, and never shared.
    auto* src = new vxMesh();
    // The sets exist although mNumVertices is still 0. If the copy kept the source's pointers,
    // they would dangle after the delete and be freed again together with the copy.
    src->mTextureCoords[0] = new vxVector3D[1];
    src->mColors[0] = new vxColor4D[1];
    vxMesh* copy = nullptr;
    SceneCombiner::Copy(&copy, src);
    delete src;
    EXPECT_EQ(copy->mTextureCoords[0], nullptr);
    EXPECT_EQ(copy->mColors[0], nullptr);
    delete copy;
}

TEST(SceneCombinerTest, FacesWithoutIndexArraysStayWithout) {
    auto* src = new vxMesh();
    src->mNumFaces = 2;
    src->mFaces = new vxFace[2];
    src->mFaces[0].mNumIndices = 2;
    // Only face 0 gets indices. Face 1 keeps its null pointer and count 0, which the copy must
    // reproduce next to a filled neighbour.
    src->mFaces[0].mIndices = new unsigned int[2]{4, 5};
    vxMesh* copy = nullptr;
    SceneCombiner::Copy(&copy, src);
    delete src;
    ASSERT_NE(copy->mFaces, nullptr);
    EXPECT_EQ(copy->mFaces[0].mIndices[1], 5u);
    EXPECT_EQ(copy->mFaces[1].mIndices, nullptr);
    EXPECT_EQ(copy->mFaces[1].mNumIndices, 0u);
    delete copy;
}

// The copied top node keeps the parent pointer of its source, while each child gets the copied
// node as parent. The outer node does not list the source as its child, so freeing the source or
// the copy leaves it alone.
TEST(SceneCombinerTest, NodeChildrenNameTheirCopiedParent) {
    vxNode outer("outer");
    auto* src = new vxNode("n");
    src->mParent = &outer;
    src->mNumChildren = 3;
    src->mChildren = new vxNode*[3];
    for (unsigned int i = 0; i < 3; ++i) {
        src->mChildren[i] = new vxNode("c" + std::to_string(i));
        src->mChildren[i]->mParent = src;
    }
    vxNode* copy = nullptr;
    SceneCombiner::Copy(&copy, src);
    delete src;
    std::unique_ptr<vxNode> owned(copy);
    EXPECT_EQ(copy->mParent, &outer);
    ASSERT_EQ(copy->mNumChildren, 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy->mChildren[i]->mParent, copy);
        EXPECT_EQ(std::string(copy->mChildren[i]->mName.data), "c" + std::to_string(i));
        EXPECT_EQ(copy->mChildren[i]->mChildren, nullptr);
    }
}

// Frees a chain of single children without recursing.
void deleteChain(vxNode* node) {
    while (node) {
        // The next node is read first, as the lines below destroy the array that leads to it.
        // Pointer and count are then cleared so that deleting the node does not reach its child.
        // Only child 0 is followed, which is enough for a chain.
        vxNode* next = node->mNumChildren ? node->mChildren[0] : nullptr;
        delete[] node->mChildren;
        node->mChildren = nullptr;
        node->mNumChildren = 0;
        delete node;
        node = next;
    }
}

TEST(SceneCombinerTest, DeepNodeTreeIsCopiedWithoutRecursion) {
    // Deep enough to exhaust the stack of a copy with one frame per level.
    const unsigned int depth = 300000;
    auto* root = new vxNode("root");
    vxNode* tail = root;
    for (unsigned int i = 0; i < depth; ++i) {
        auto* child = new vxNode();
        child->mParent = tail;
        tail->mNumChildren = 1;
        // Each node becomes the only child of the one before it, giving 300000 levels below the
        // root, with the last one named "leaf" afterwards.
        tail->mChildren = new vxNode*[1]{child};
        tail = child;
    }
    tail->mName = std::string("leaf");

    vxNode* copy = nullptr;
    SceneCombiner::Copy(&copy, root);
    deleteChain(root);

    unsigned int levels = 0;
    const vxNode* n = copy;
    while (n->mNumChildren) {
        // Fatal on purpose: a wrong parent ends the walk at once instead of reporting up to 300000
        // failures.
        ASSERT_EQ(n->mChildren[0]->mParent, n);
        n = n->mChildren[0];
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(std::string(n->mName.data), "leaf");
    // Both chains go through deleteChain and not a plain delete of the root, so that freeing them
    // needs no deep stack either.
    deleteChain(copy);
}

TEST(SceneCombinerTest, AnimationChannelArrays) {
    auto* src = new vxAnimation();
    vxAnimation* copy = nullptr;
    SceneCombiner::Copy(&copy, src);
    EXPECT_EQ(copy->mChannels, nullptr);
    EXPECT_EQ(copy->mMeshChannels, nullptr);
    delete copy;
    delete src;

    // A non-null key array of count 0 stays non-null; a null one stays null.
    vxNodeAnim channel;
    channel.mPositionKeys = new vxVectorKey[0];
    vxNodeAnim* chCopy = nullptr;
    SceneCombiner::Copy(&chCopy, &channel);
    std::unique_ptr<vxNodeAnim> owned(chCopy);
    EXPECT_NE(chCopy->mPositionKeys, nullptr);
    // Source and copy each free their own array, so even a pointer to zero keys must not be
    // shared.
    EXPECT_NE(chCopy->mPositionKeys, channel.mPositionKeys);
    EXPECT_EQ(chCopy->mNumPositionKeys, 0u);
    EXPECT_EQ(chCopy->mRotationKeys, nullptr);
    EXPECT_EQ(chCopy->mScalingKeys, nullptr);
}

// Neither entry has a value, and the second has a type number with no known meaning. The copy must
// keep both entries and the tag 77, with null where there is nothing to copy.
TEST(SceneCombinerTest, MetadataWithMissingValuesOrUnknownTypes) {
    vxMetadata src;
    src.mNumProperties = 2;
    src.mKeys = new vxString[2];
    src.mValues = new vxMetadataEntry[2];
    src.mValues[0].mType = vxMetadataType_String; // no value
    src.mValues[1].mType = static_cast<vxMetadataType>(77);
    vxMetadata* copy = nullptr;
    SceneCombiner::Copy(&copy, &src);
    std::unique_ptr<vxMetadata> owned(copy);
    ASSERT_EQ(copy->mNumProperties, 2u);
    EXPECT_EQ(copy->mValues[0].mData, nullptr);
    EXPECT_EQ(copy->mValues[1].mData, nullptr);
    EXPECT_EQ(copy->mValues[1].mType, src.mValues[1].mType);
}

// Releases a scene object whose contents belong to another one.
void abandon(vxScene* scene) {
    // Counts and pointers are cleared together, because the scene's destructor works from them.
    // Afterwards the delete frees just the scene object, and the other scene remains the single
    // owner, of mPrivate too.
    scene->mRootNode = nullptr;
    scene->mNumMeshes = scene->mNumMaterials = scene->mNumAnimations = 0;
    scene->mNumTextures = scene->mNumLights = scene->mNumCameras = 0;
    scene->mMeshes = nullptr;
    scene->mMaterials = nullptr;
    scene->mAnimations = nullptr;
    scene->mTextures = nullptr;
    scene->mLights = nullptr;
    scene->mCameras = nullptr;
    scene->mPrivate = nullptr;
    delete scene;
}

// A flat copy shares the contents, so source and destination then point to the same arrays. The
// destination object stays in place, which keeps other pointers to it valid, while its former
// contents have to be released.
TEST(SceneCombinerTest, FlatCopyKeepsTheDestinationAddress) {
    vxScene* src = makeRichScene();
    vxScene* dest = makeRichScene(); // its own contents must be freed
    vxScene* const address = dest;
    SceneCombiner::CopySceneFlat(&dest, src);
    EXPECT_EQ(dest, address);
    EXPECT_EQ(dest->mMeshes, src->mMeshes);
    EXPECT_EQ(dest->mRootNode, src->mRootNode);
    EXPECT_EQ(dest->mPrivate, src->mPrivate);
    EXPECT_EQ(dest->mNumTextures, 2u);
    EXPECT_EQ(dest->mFlags, src->mFlags);

    // Flat-copying from the same source again must not free what it holds.
    SceneCombiner::CopySceneFlat(&dest, src);
    // Reads through the source, which would hit freed memory if the second call had released the
    // arrays that both scenes hold by now.
    EXPECT_EQ(std::string(src->mRootNode->mName.data), "root");
    EXPECT_EQ(src->mMeshes[0]->mNumVertices, 4u);
    // The order counts: the source lets go of the shared contents first, then the destination
    // frees them once.
    abandon(src);
    delete dest;
}

TEST(SceneCombinerTest, FlatCopyIntoNullMakesANewScene) {
    vxScene* src = makeRichScene();
    vxScene* dest = nullptr;
    SceneCombiner::CopySceneFlat(&dest, src);
    ASSERT_NE(dest, nullptr);
    // A new scene object is made, but it holds the source's own arrays, so the same hand-over with
    // abandon is needed at the end.
    EXPECT_NE(dest, src);
    EXPECT_EQ(dest->mAnimations, src->mAnimations);
    abandon(src);
    delete dest;
}

} // namespace

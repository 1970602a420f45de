#include <vorlix/scene.h>

#include "support/FailAllocation.h"
#include "support/SceneBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

TEST(SceneStructures, StringLimits) {
    const std::string longText(2000, 'x');
    vxString a(longText);
    EXPECT_EQ(1023u, a.length);
    EXPECT_EQ('\0', a.data[1023]);

    vxString b;
    b.Set("keep");
    b.Set(longText);
    EXPECT_STREQ("keep", b.data);
    EXPECT_EQ(4u, b.length);
    b.Set(std::string(1023, 'y'));
    EXPECT_EQ(1023u, b.length);

    vxString c;
    c.Set("ab");
    c.Append("cd");
    EXPECT_STREQ("abcd", c.data);
    c.Append(std::string(1020, 'z').c_str());
    EXPECT_STREQ("abcd", c.data); // would not fit
    EXPECT_EQ(vxString(std::string("abcd")), c);
    EXPECT_NE(vxString(std::string("abce")), c);
}

// Text from a file may hold a NUL: the string ends there, so that its length
// is where its terminal zero is, as the validator requires.
TEST(SceneStructures, StringsEndAtTheirFirstNul) {
    const std::string withNul("ab\0cd", 5);
    const vxString constructed(withNul);
    EXPECT_EQ(2u, constructed.length);
    EXPECT_STREQ("ab", constructed.data);

    vxString assigned;
    assigned = withNul;
    EXPECT_EQ(constructed, assigned);
    vxString set;
    set.Set(withNul);
    EXPECT_EQ(constructed, set);

    const vxString leading(std::string("\0name", 5));
    EXPECT_EQ(0u, leading.length);
    EXPECT_EQ('\0', leading.data[0]);

    // What counts against the limit is the text before the NUL.
    vxString b;
    b.Set(std::string("fits") + '\0' + std::string(2000, 'x'));
    EXPECT_STREQ("fits", b.data);
    EXPECT_EQ(4u, b.length);
}

TEST(SceneStructures, Defaults) {
    vxCamera cam;
    EXPECT_FLOAT_EQ(0.7853982f, cam.mHorizontalFOV);
    EXPECT_FLOAT_EQ(0.1f, cam.mClipPlaneNear);
    EXPECT_FLOAT_EQ(1000.f, cam.mClipPlaneFar);
    EXPECT_EQ(0.f, cam.mAspect);
    EXPECT_EQ(vxVector3D(0, 1, 0), cam.mUp);
    EXPECT_EQ(vxVector3D(0, 0, 1), cam.mLookAt);

    vxLight light;
    EXPECT_EQ(1.f, light.mAttenuationLinear);
    EXPECT_FLOAT_EQ(6.2831855f, light.mAngleInnerCone);
    EXPECT_FLOAT_EQ(6.2831855f, light.mAngleOuterCone);
    EXPECT_EQ(vxLightSource_UNDEFINED, light.mType);

    vxAnimation anim;
    EXPECT_EQ(-1.0, anim.mDuration);
    EXPECT_EQ(0.0, anim.mTicksPerSecond);

    vxNode a, b("");
    EXPECT_EQ(a.mName, b.mName);
    EXPECT_TRUE(a.mTransformation.IsIdentity());

    vxScene s;
    ASSERT_NE(nullptr, s.mPrivate);
    EXPECT_EQ(0u, s.mPrivate->mPPStepsApplied);
    EXPECT_FALSE(s.mPrivate->mIsCopy);
}

TEST(SceneStructures, FindNodePreOrder) {
    vxNode root("root");
    root.mNumChildren = 2;
    root.mChildren = new vxNode*[2]{new vxNode("a"), new vxNode("dup")};
    vxNode* a = root.mChildren[0];
    a->mNumChildren = 1;
    a->mChildren = new vxNode*[1]{new vxNode("dup")};
    EXPECT_EQ(a->mChildren[0], root.FindNode("dup"));
    EXPECT_EQ(&root, root.FindNode("root"));
    EXPECT_EQ(nullptr, root.FindNode("none"));
}

TEST(SceneStructures, FindNodeHoldsOnlyThePathThroughAWideNode) {
    // A node is tested when the search reaches it, before its children are
    // looked at: a search through a node of many children keeps the path to
    // the node it is at, at most three entries here (two allocations of
    // the path, three for the search that visits the leaf's children), and
    // no list of the children.
    const unsigned int n = 100000;
    vxNode root("root");
    root.mChildren = new vxNode*[n]();
    root.mNumChildren = n;
    for (unsigned int i = 0; i < n; ++i) {
        root.mChildren[i] = new vxNode("c" + std::to_string(i));
        root.mChildren[i]->mParent = &root;
    }
    vxNode* last = root.mChildren[n - 1];
    last->mChildren = new vxNode*[1]{new vxNode("leaf")};
    last->mNumChildren = 1;
    const struct {
        const char* name;
        const vxNode* found;
    } cases[] = {{"c5", root.mChildren[5]}, {"leaf", last->mChildren[0]}, {"none", nullptr}};
    for (const auto& c : cases) {
        VorlixTest::FailAllocation fail(3);
        EXPECT_EQ(c.found, root.FindNode(c.name)) << c.name;
        EXPECT_FALSE(fail.Fired()) << c.name;
    }
}

namespace {

// A material, an animation of one channel, a texture, a light and a camera.
void AddOneOfEach(vxScene* s) {
    s->mNumMaterials = 1;
    s->mMaterials = new vxMaterial*[1]{new vxMaterial()};
    s->mNumAnimations = 1;
    s->mAnimations = new vxAnimation*[1]{new vxAnimation()};
    vxAnimation* anim = s->mAnimations[0];
    anim->mNumChannels = 1;
    anim->mChannels = new vxNodeAnim*[1]{new vxNodeAnim()};
    anim->mChannels[0]->mNumRotationKeys = 1;
    anim->mChannels[0]->mRotationKeys = new vxQuatKey[1];
    s->mNumTextures = 1;
    s->mTextures = new vxTexture*[1]{new vxTexture()};
    s->mTextures[0]->mWidth = 4;
    s->mTextures[0]->pcData = new vxTexel[1];
    s->mNumLights = 1;
    s->mLights = new vxLight*[1]{new vxLight()};
    s->mNumCameras = 1;
    s->mCameras = new vxCamera*[1]{new vxCamera()};
}

// A bone of one weight and an animation mesh of one position.
void AddBoneAndAnimMesh(vxMesh* m) {
    m->mNumBones = 1;
    m->mBones = new vxBone*[1]{new vxBone()};
    m->mBones[0]->mNumWeights = 1;
    m->mBones[0]->mWeights = new vxVertexWeight[1];
    m->mNumAnimMeshes = 1;
    m->mAnimMeshes = new vxAnimMesh*[1]{new vxAnimMesh()};
    m->mAnimMeshes[0]->mVertices = new vxVector3D[1];
}

} // namespace

TEST(SceneStructures, OwnershipAndFreeing) {
    // Freed with everything it owns; ASan reports leaks and bad frees.
    vxScene* s = new vxScene();
    s->mRootNode = new vxNode("root");
    s->mRootNode->mMetaData = new vxMetadata();
    vxMetadata* md = s->mRootNode->mMetaData;
    md->mNumProperties = 3;
    md->mKeys = new vxString[3];
    md->mValues = new vxMetadataEntry[3];
    md->mValues[0].mType = vxMetadataType_Float;
    md->mValues[0].mData = new float(1.f);
    md->mValues[1].mType = vxMetadataType_String;
    md->mValues[1].mData = new vxString(std::string("v"));
    static int unowned = 0;
    md->mValues[2].mType = static_cast<vxMetadataType>(6); // unknown tags are not freed
    md->mValues[2].mData = &unowned;

    s->mMeshes = new vxMesh*[4](); // array with count 0: freed, no mesh
    AddOneOfEach(s);
    delete s;

    vxMesh* m = new vxMesh();
    AddBoneAndAnimMesh(m);
    m->mTextureCoords[7] = new vxVector3D[1];
    m->mColors[3] = new vxColor4D[1];
    EXPECT_EQ(0u, m->GetNumUVChannels());
    EXPECT_EQ(0u, m->GetNumColorChannels());
    EXPECT_FALSE(m->HasTextureCoords(7)); // no vertices
    EXPECT_FALSE(m->HasTextureCoords(8));
    delete m;
}

TEST(SceneStructures, DeepTreesAreFreedAndSearchedWithoutRecursion) {
    vxNode* root = new vxNode("root");
    vxNode* cur = root;
    for (int i = 0; i < 200000; ++i) {
        vxNode* child = new vxNode(i == 199999 ? std::string("leaf") : std::string());
        child->mParent = cur;
        cur->mNumChildren = 1;
        cur->mChildren = new vxNode*[1]{child};
        cur = child;
    }
    EXPECT_EQ(cur, root->FindNode("leaf"));
    delete root;
}

namespace {

vxNode* ChildOf(vxNode* parent, unsigned int count, unsigned int i, vxNode* child) {
    if (!parent->mChildren) {
        parent->mNumChildren = count;
        parent->mChildren = new vxNode*[count]();
    }
    parent->mChildren[i] = child;
    return child;
}

// A node as readers leave them: mesh indices and metadata.
vxNode* NodeWithContent() {
    vxNode* n = new vxNode(std::string("node"));
    n->mNumMeshes = 2;
    n->mMeshes = new unsigned int[2]{0, 1};
    n->mMetaData = new vxMetadata();
    n->mMetaData->mNumProperties = 1;
    n->mMetaData->mKeys = new vxString[1];
    n->mMetaData->mValues = new vxMetadataEntry[1];
    n->mMetaData->mValues[0].mType = vxMetadataType_String;
    n->mMetaData->mValues[0].mData = new vxString(std::string("value"));
    return n;
}

// A scene holding the tree and one of every other owned part.
vxScene* SceneAround(vxNode* root) {
    vxScene* s = new vxScene();
    s->mRootNode = root;
    vxMesh* m = VorlixTest::TriangleMesh();
    AddBoneAndAnimMesh(m);
    s->mNumMeshes = 1;
    s->mMeshes = new vxMesh*[1]{m};
    AddOneOfEach(s);
    for (int i = 0; i < 40; ++i) s->mMaterials[0]->AddProperty(&i, 1, "$tex.blend", 1, static_cast<unsigned int>(i));
    vxAnimation* anim = s->mAnimations[0];
    anim->mNumMeshChannels = 1;
    anim->mMeshChannels = new vxMeshAnim*[1]{new vxMeshAnim()};
    anim->mMeshChannels[0]->mNumKeys = 1;
    anim->mMeshChannels[0]->mKeys = new vxMeshKey[1];
    return s;
}

} // namespace

TEST(SceneStructures, ScenesAreFreedWithoutAllocating) {
    // Freed while every allocation fails, as an import that ran out of
    // memory frees what it made: nothing aborts, and the leak check at exit
    // finds nothing left. Whatever the parent links say, they are not
    // followed into what is not being freed.
    struct Shape {
        const char* what;
        std::function<vxNode*()> build;
    };
    const Shape shapes[] = {
        {"a chain of 200,000 levels without parent links",
         [] {
             vxNode* root = NodeWithContent();
             vxNode* n = root;
             for (int i = 0; i < 200000; ++i) n = ChildOf(n, 1, 0, i % 1000 ? new vxNode() : NodeWithContent());
             return root;
         }},
        {"a root of 50,000 children of two each, linked to the root",
         [] {
             vxNode* root = NodeWithContent();
             for (unsigned int i = 0; i < 50000; ++i) {
                 vxNode* child = ChildOf(root, 50000, i, new vxNode());
                 child->mParent = root;
                 for (unsigned int k = 0; k < 2; ++k) ChildOf(child, 2, k, NodeWithContent())->mParent = root;
             }
             return root;
         }},
        {"children lists with gaps, below a node whose parent is elsewhere",
         [] {
             static vxNode outside;
             vxNode* root = NodeWithContent();
             root->mParent = &outside;
             vxNode* n = root;
             for (int i = 0; i < 1000; ++i) {
                 ChildOf(n, 3, 2, new vxNode())->mParent = &outside;
                 n = ChildOf(n, 3, 0, new vxNode());
             }
             return root;
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        vxNode* tree = shape.build();
        vxScene* scene = SceneAround(shape.build());
        VorlixTest::FailEveryAllocation fail;
        delete tree;
        delete scene;
    }
}

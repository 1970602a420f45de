// Merging of whole scenes. The inputs are consumed by the merge, so every
// test relies on ASan to report what is freed twice or not at all.
#include "common/SceneCombiner.h"

#include "common/MemoryAccount.h"
#include "common/SceneBytes.h"

#include "support/FailAllocation.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

// Builds small scenes by hand, runs them through SceneCombiner's tree helpers or MergeScenes, and
// checks the names, indices, array order and flags that come out. The builders allocate with plain
// new because a merge takes its inputs over; a test then puts the resulting scene into a
// unique_ptr. Node pointers taken before a merge, such as an attachment target, are read again
// afterwards, as the merge moves the nodes of hung trees instead of rebuilding them. Expected
// numbers follow from two rules: the master has position 0 and the attachments count from 1, and
// an index is raised by what the earlier positions contributed. The last, parameterised test
// repeats one merge while a different allocation fails in each run.
VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

using namespace Vorlix;
using VorlixTest::AddBone;
using VorlixTest::AddChild;
using VorlixTest::Append;
using VorlixTest::ScopedTestLogger;

using VorlixTest::FailAllocation;

// ---------------------------------------------------------------------------
// Builders

vxScene* NewScene(const std::string& rootName = "root") {
    // Ownership passes to the caller. The root always exists, so callers can use scene->mRootNode
    // as an attachment target at once.
    auto* scene = new vxScene();
    scene->mRootNode = new vxNode(rootName);
    return scene;
}

// materialIndex counts within this scene's own materials and is stored unchecked, so meshes may be
// added before the materials they name. The merge later raises it by the number of materials in
// front.
vxMesh* AddMesh(vxScene* s, unsigned int materialIndex, const char* boneName = nullptr) {
    auto* mesh = new vxMesh();
    mesh->mMaterialIndex = materialIndex;
    mesh->mNumVertices = 1;
    mesh->mVertices = new vxVector3D[1];
    if (boneName) AddBone(mesh, boneName, {});
    Append(s->mMeshes, s->mNumMeshes, mesh);
    return mesh;
}

// The semantic is part of what identifies a property, so one material can hold several "$tex.file"
// values side by side, one for each texture type.
void SetString(vxMaterial* mat, const char* key, const std::string& value, unsigned int semantic = 0) {
    vxString s(value);
    mat->AddProperty(&s, key, semantic, 0);
}

// A texture of the form "*n" refers to the scene's own embedded texture n; any other text is a
// plain file name, which the merge must leave alone.
vxMaterial* AddMaterial(vxScene* s, const std::string& name, const char* texture = nullptr) {
    auto* mat = new vxMaterial();
    SetString(mat, "?mat.name", name);
    if (texture) SetString(mat, "$tex.file", texture, vxTextureType_Diffuse);
    Append(s->mMaterials, s->mNumMaterials, mat);
    return mat;
}

void AddTextures(vxScene* s, unsigned int n) {
    for (unsigned int i = 0; i < n; ++i) {
        auto* tex = new vxTexture();
        tex->mWidth = 4;
        tex->pcData = new vxTexel[1];
        Append(s->mTextures, s->mNumTextures, tex);
    }
}

vxLight* AddLight(vxScene* s, const std::string& name) {
    auto* light = new vxLight();
    light->mName = std::string(name);
    Append(s->mLights, s->mNumLights, light);
    return light;
}

vxCamera* AddCamera(vxScene* s, const std::string& name) {
    auto* camera = new vxCamera();
    camera->mName = std::string(name);
    Append(s->mCameras, s->mNumCameras, camera);
    return camera;
}

// A channel refers to its node by name, not by pointer, so a merge that renames nodes has to
// rename channels separately. The names given here need not belong to a node of the scene.
vxAnimation* AddAnimation(vxScene* s, const std::string& name, const std::vector<std::string>& channels) {
    auto* anim = new vxAnimation();
    anim->mName = std::string(name);
    for (const std::string& c : channels) {
        auto* channel = new vxNodeAnim();
        channel->mNodeName = std::string(c);
        Append(anim->mChannels, anim->mNumChannels, channel);
    }
    Append(s->mAnimations, s->mNumAnimations, anim);
    return anim;
}

// Goes by the stored length and not by the terminator, so a name whose length was not updated
// after a change shows up as a mismatch.
std::string Name(const vxString& s) { return std::string(s.data, s.length); }

std::string MaterialString(const vxMaterial* mat, const char* key, unsigned int semantic = 0) {
    vxString out;
    if (vxGetMaterialString(mat, key, semantic, 0, &out) != vxReturn_SUCCESS) return "<none>";
    return Name(out);
}

// Keeps the array order, so comparing the result checks the order of hanging as well as the names.
std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> names;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) names.push_back(Name(node->mChildren[i]->mName));
    return names;
}

// Parent links agree with child arrays everywhere below node.
void ExpectConsistentParents(const vxNode* root) {
    // An explicit stack keeps the call depth constant however deep the tree is. The root's own
    // parent is not looked at.
    std::vector<const vxNode*> stack(1, root);
    while (!stack.empty()) {
        const vxNode* n = stack.back();
        stack.pop_back();
        for (unsigned int i = 0; i < n->mNumChildren; ++i) {
            // ASSERT leaves only this helper, not the test that called it. A child is checked
            // before it is pushed, so the walk ends at the first wrong link.
            ASSERT_EQ(n->mChildren[i]->mParent, n) << Name(n->mChildren[i]->mName);
            stack.push_back(n->mChildren[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Prefix rule and tree helpers

TEST(SceneCombinerScenes, PrefixRule) {
    // The prefix has 9 characters. A name of 1013 gives 1022 and is still accepted, while 1014
    // would give 1023 and is refused: the name stays as it was and a message is logged. A name
    // that already starts with "$" is also kept, but without a message, since nothing went wrong
    // there.
    struct Case {
        std::string name;
        std::string expected;
        bool message;
    } cases[] = {
        {"Hip", "$000007$_Hip", false},
        {"", "$000007$_", false},
        {"$kept", "$kept", false},
        {std::string(1013, 'a'), "$000007$_" + std::string(1013, 'a'), false},
        {std::string(1014, 'a'), std::string(1014, 'a'), true},
        {std::string(1023, 'a'), std::string(1023, 'a'), true},
    };
    for (const Case& c : cases) {
        ScopedTestLogger log; // a fresh one: the logger drops repeated lines
        std::unique_ptr<vxNode> node(new vxNode(c.name));
        SceneCombiner::AddNodePrefixes(node.get(), "$000007$_", 9);
        EXPECT_EQ(Name(node->mName), c.expected) << c.name.size();
        // Name() reads by length and would not notice a missing terminator, so it is checked
        // separately, for the refused long names as well.
        EXPECT_EQ(node->mName.data[node->mName.length], '\0');
        EXPECT_EQ(log.record().contains("Can't add an unique prefix because the string is too long"), c.message)
            << c.name.size();
    }
}

TEST(SceneCombinerScenes, TreeHelpersVisitDeepTrees) {
    // A chain far deeper than any call stack would take.
    const unsigned int depth = 100000;
    // The unique_ptr deletes this chain at the end of the test, so the node destructor has to cope
    // with the same depth as the helpers.
    std::unique_ptr<vxNode> root(new vxNode(std::string("n")));
    vxNode* leaf = root.get();
    // The node made in round i gets mesh index i, so the deepest one holds 99999 and must hold
    // 100009 once the offset of 10 is applied.
    for (unsigned int i = 0; i < depth; ++i) leaf = AddChild(leaf, "n", {i});

    SceneCombiner::AddNodePrefixes(root.get(), "$x_", 3);
    SceneCombiner::OffsetNodeMeshIndices(root.get(), 10);
    std::set<unsigned int> hashes;
    SceneCombiner::AddNodeHashes(root.get(), hashes);
    EXPECT_EQ(Name(leaf->mName), "$x_n");
    EXPECT_EQ(leaf->mMeshes[0], depth - 1 + 10);
    // All 100001 nodes are called "$x_n" by now, and equal names give equal hashes, so the set
    // holds a single entry.
    EXPECT_EQ(hashes.size(), 1u);

    std::unique_ptr<vxNode> extra(new vxNode(std::string("extra")));
    std::vector<NodeAttachmentInfo> pending{NodeAttachmentInfo(extra.get(), leaf, 1)};
    SceneCombiner::AttachToGraph(root.get(), pending);
    // Stops the test before release() when the node was not hung; extra then still frees it. Once
    // it is hung, the tree owns it and a second owner would free it twice.
    ASSERT_TRUE(pending[0].resolved);
    extra.release();
    EXPECT_EQ(leaf->mChildren[0]->mParent, leaf);
}

TEST(SceneCombinerScenes, NameMatchingSkipsOwnPosition) {
    std::unique_ptr<vxNode> a(new vxNode(std::string("Hip")));
    AddChild(a.get(), "Arm");
    AddChild(a.get(), "");
    // The index in this vector is the scene's position, 0 being the master's. Each entry holds the
    // hashes of that scene's node names.
    std::vector<SceneHelper> scenes(3);
    SceneCombiner::AddNodeHashes(a.get(), scenes[1].nameHashes);
    EXPECT_EQ(scenes[1].nameHashes.size(), 2u) << "the unnamed node gives no hash";
    scenes[2].nameHashes.insert(scenes[1].nameHashes.begin(), scenes[1].nameHashes.end());

    vxString hip(std::string("Hip")), leg(std::string("Leg"));
    // Position 1 passes over its own set and finds Hip in position 2. Position 0 has no names
    // itself and finds it in either of the others.
    EXPECT_TRUE(SceneCombiner::FindNameMatch(hip, scenes, 1));
    EXPECT_TRUE(SceneCombiner::FindNameMatch(hip, scenes, 0));
    EXPECT_FALSE(SceneCombiner::FindNameMatch(leg, scenes, 0));
    scenes[2].nameHashes.clear();
    // With position 2 emptied, Hip is left only in the asking scene's own set, and that does not
    // count as a clash.
    EXPECT_FALSE(SceneCombiner::FindNameMatch(hip, scenes, 1));

    // Only names held by another position get the prefix.
    std::unique_ptr<vxNode> b(new vxNode(std::string("Hip")));
    AddChild(b.get(), "Leg");
    // The tree is checked as position 2, whose own set is empty here. Hip is found in position 1
    // and renamed; Leg is found nowhere and stays.
    SceneCombiner::AddNodePrefixesChecked(b.get(), "$000002$_", 9, scenes, 2);
    EXPECT_EQ(Name(b->mName), "$000002$_Hip");
    EXPECT_EQ(Name(b->mChildren[0]->mName), "Leg");
}

TEST(SceneCombinerScenes, AttachToGraphWalksChildrenFirstAndNotNewTrees) {
    std::unique_ptr<vxNode> root(new vxNode(std::string("root")));
    vxNode* target = AddChild(root.get(), "target");
    std::unique_ptr<vxNode> a(new vxNode(std::string("a")));
    vxNode* inA = AddChild(a.get(), "inA");
    std::unique_ptr<vxNode> b(new vxNode(std::string("b")));
    std::unique_ptr<vxNode> c(new vxNode(std::string("c")));
    vxNode* inC = AddChild(c.get(), "inC");

    // The entries hold plain pointers, and resolved tells whether the tree now belongs to its
    // target. The four cases differ only in where the target lies as seen from the tree being
    // walked.
    std::vector<NodeAttachmentInfo> pending{
        NodeAttachmentInfo(a.get(), target, 1),
        NodeAttachmentInfo(b.get(), inA, 2),      // inside a tree hung by this call
        NodeAttachmentInfo(c.get(), inC, 3),      // inside its own tree
        NodeAttachmentInfo(root.get(), target, 4), // the walked tree itself
    };
    SceneCombiner::AttachToGraph(root.get(), pending);
    EXPECT_TRUE(pending[0].resolved);
    EXPECT_FALSE(pending[1].resolved);
    EXPECT_FALSE(pending[2].resolved);
    // The target does lie in the walked tree, but hanging the root below its own child would close
    // a cycle, so the entry must stay open.
    EXPECT_FALSE(pending[3].resolved);
    // target owns a from here on. b and c were not hung and stay with their unique_ptrs.
    a.release();

    // A second walk reaches the tree hung by the first.
    SceneCombiner::AttachToGraph(root.get(), pending);
    EXPECT_TRUE(pending[1].resolved);
    b.release();
    EXPECT_EQ(ChildNames(inA), std::vector<std::string>{"b"});

    // Walking c's own tree never hangs c into itself.
    SceneCombiner::AttachToGraph(c.get(), pending);
    EXPECT_FALSE(pending[2].resolved);
    EXPECT_EQ(inC->mNumChildren, 0u);
    ExpectConsistentParents(root.get());
}

// ---------------------------------------------------------------------------
// MergeScenes

TEST(SceneCombinerScenes, EmptyListTakesOverTheMaster) {
    vxScene* master = NewScene("m");
    AddMesh(master, 0);
    vxScene* dest = nullptr;
    std::vector<AttachmentInfo> none;
    // With a null destination the master itself is handed back, not a copy, so dest is now the
    // only owner and is deleted below.
    SceneCombiner::MergeScenes(&dest, master, none, MergeFlag_GenUniqueNames);
    EXPECT_EQ(dest, master);
    // The master has a mesh but no material, yet not even the incomplete flag is set, because an
    // empty list skips the merging proper.
    EXPECT_EQ(dest->mFlags, 0u) << "no flags with nothing to merge";
    delete dest;

    // An existing destination keeps its address; its old contents are freed.
    std::unique_ptr<vxScene> target(NewScene("old"));
    AddMesh(target.get(), 0);
    vxScene* const address = target.get();
    master = NewScene("m");
    AddMaterial(master, "mat");
    // MergeScenes takes the address of a scene pointer and may write to it, so the test passes a
    // copy while target keeps the ownership.
    vxScene* d = target.get();
    SceneCombiner::MergeScenes(&d, master, none, 0);
    EXPECT_EQ(d, address);
    EXPECT_EQ(Name(target->mRootNode->mName), "m");
    // The old scene had one mesh and the master has none, so 0 shows that the contents were
    // replaced and not added to.
    EXPECT_EQ(target->mNumMeshes, 0u);
    EXPECT_EQ(target->mNumMaterials, 1u);

    // The destination being the master changes nothing.
    d = target.get();
    // Freeing the old contents first would destroy the master here, so this case has to be
    // recognised before anything is touched.
    SceneCombiner::MergeScenes(&d, target.get(), none, 0);
    EXPECT_EQ(d, address);
    EXPECT_EQ(target->mNumMaterials, 1u);
}

TEST(SceneCombinerScenes, JoinsArraysWithOffsetIndicesInPlace) {
    vxScene* master = NewScene("master");
    vxNode* pivot = AddChild(master->mRootNode, "pivot", {1});
    AddMesh(master, 0);
    AddMesh(master, 0);
    AddMaterial(master, "m0");

    vxScene* part = NewScene("partRoot");
    part->mRootNode->mNumMeshes = 2;
    // These are indices into the part's own three meshes. With the master's two meshes in front,
    // {0, 2} must become {2, 4}, and the child's {1} must become {3}.
    part->mRootNode->mMeshes = new unsigned int[2]{0, 2};
    AddChild(part->mRootNode, "child", {1});
    // The material indices are 0, 1, 0. The master contributes one material, so they end up as 1,
    // 2, 1.
    for (unsigned int i = 0; i < 3; ++i) AddMesh(part, i % 2);
    AddMaterial(part, "p0");
    AddMaterial(part, "p1");
    part->mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT | VX_SCENE_FLAGS_TERRAIN;

    // The destination is the scene the reader frame made and refers to.
    std::unique_ptr<vxScene> frameScene(NewScene("frame"));
    // This mesh must vanish: five meshes are expected below, two from the master and three from
    // the part, and none from the old destination.
    AddMesh(frameScene.get(), 0);
    // A mark on the old destination. It has to be back at 0 after the merge, since the steps were
    // applied to contents that are gone.
    frameScene->mPrivate->mPPStepsApplied = 0x40;
    vxScene* const address = frameScene.get();
    vxScene* dest = address;

    std::vector<AttachmentInfo> list{AttachmentInfo(part, pivot)};
    SceneCombiner::MergeScenes(&dest, master, list, 0);
    ASSERT_EQ(dest, address);
    vxScene& out = *frameScene;

    ASSERT_EQ(out.mNumMeshes, 5u);
    ASSERT_EQ(out.mNumMaterials, 3u);
    EXPECT_EQ(out.mMeshes[1]->mMaterialIndex, 0u);
    EXPECT_EQ(out.mMeshes[2]->mMaterialIndex, 1u);
    EXPECT_EQ(out.mMeshes[3]->mMaterialIndex, 2u);
    EXPECT_EQ(out.mMeshes[4]->mMaterialIndex, 1u);
    EXPECT_EQ(MaterialString(out.mMaterials[2], "?mat.name"), "p1");

    ASSERT_EQ(Name(out.mRootNode->mName), "master");
    // The master comes first in the arrays, so its own indices keep their values.
    EXPECT_EQ(pivot->mMeshes[0], 1u);
    ASSERT_EQ(pivot->mNumChildren, 1u);
    const vxNode* partRoot = pivot->mChildren[0];
    EXPECT_EQ(Name(partRoot->mName), "partRoot") << "no prefixes without the flag";
    EXPECT_EQ(partRoot->mMeshes[0], 2u);
    EXPECT_EQ(partRoot->mMeshes[1], 4u);
    EXPECT_EQ(partRoot->mChildren[0]->mMeshes[0], 3u);
    ExpectConsistentParents(out.mRootNode);

    // The part carried two flags. The non-verbose one passes to the result, the terrain one does
    // not.
    EXPECT_EQ(out.mFlags, unsigned(VX_SCENE_FLAGS_NON_VERBOSE_FORMAT));
    EXPECT_EQ(out.mPrivate->mPPStepsApplied, 0u);
    EXPECT_EQ(out.mPrivate->mOrigImporter, nullptr);
}

TEST(SceneCombinerScenes, PrefixesFollowThePositions) {
    vxScene* master = NewScene("master");
    std::vector<AttachmentInfo> list;
    // 26 attachments reach position 0x1A, which shows that the six digits of the prefix are
    // hexadecimal with capital letters.
    for (int i = 0; i < 26; ++i) {
        vxScene* s = NewScene("Root");
        AddChild(s->mRootNode, "");
        list.emplace_back(s, master->mRootNode);
    }
    vxScene* dest = nullptr;
    SceneCombiner::MergeScenes(&dest, master, list, MergeFlag_GenUniqueNames);
    std::unique_ptr<vxScene> out(dest);

    ASSERT_EQ(out->mRootNode->mNumChildren, 26u);
    // Hung from the last attachment to the first.
    const vxNode* first = out->mRootNode->mChildren[25];
    const vxNode* last = out->mRootNode->mChildren[0];
    EXPECT_EQ(Name(first->mName), "$000001$_Root");
    EXPECT_EQ(Name(first->mChildren[0]->mName), "$000001$_") << "an unnamed node is named by the prefix";
    EXPECT_EQ(Name(last->mName), "$00001A$_Root");
    EXPECT_EQ(Name(out->mRootNode->mName), "master");
    // No scene here has a mesh, so the result is marked incomplete.
    EXPECT_TRUE(out->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

TEST(SceneCombinerScenes, UniqueNamesIfNecessary) {
    // Hip is in both attached scenes, Spine only in one, Base in the master
    // and one attached scene.
    vxScene* master = NewScene("master");
    AddChild(master->mRootNode, "Base");
    // A light's name gives no hash. The attached scenes' Hip nodes are renamed because of each
    // other, not because of this light.
    AddLight(master, "Hip");

    vxScene* a = NewScene("RootA");
    AddChild(a->mRootNode, "Hip");
    AddChild(a->mRootNode, "Base");
    AddMesh(a, 0, "Hip");
    AddMesh(a, 0, "Spine");
    AddLight(a, "Hip");
    AddCamera(a, "Cam");
    AddAnimation(a, "Walk", {"Hip", "Spine"});
    AddAnimation(a, "Solo", {"Hip"});

    vxScene* b = NewScene("RootB");
    AddChild(b->mRootNode, "Hip");
    AddChild(b->mRootNode, "Spine");
    AddAnimation(b, "Walk", {"Hip"});

    vxScene* dest = nullptr;
    std::vector<AttachmentInfo> list{AttachmentInfo(a, master->mRootNode), AttachmentInfo(b, master->mRootNode)};
    SceneCombiner::MergeScenes(&dest, master, list,
                               MergeFlag_GenUniqueNames | MergeFlag_GenUniqueMatNames |
                                   MergeFlag_GenUniqueNamesIfNecessary);
    std::unique_ptr<vxScene> out(dest);

    // The master's own child Base keeps index 0. The attachments follow last first, so RootB is at
    // 1 and RootA at 2.
    const vxNode* ra = out->mRootNode->mChildren[2];
    const vxNode* rb = out->mRootNode->mChildren[1];
    EXPECT_EQ(ChildNames(out->mRootNode), (std::vector<std::string>{"Base", "RootB", "RootA"}));
    // Base stays as it is although the master has a Base too: names in the master's tree do not
    // count as a clash.
    EXPECT_EQ(ChildNames(ra), (std::vector<std::string>{"$000001$_Hip", "Base"}));
    // Spine is only a bone name in a, and the bones give no hashes.
    EXPECT_EQ(ChildNames(rb), (std::vector<std::string>{"$000002$_Hip", "Spine"}));

    // Bones and lights are checked against the other scenes' node names.
    EXPECT_EQ(Name(out->mMeshes[0]->mBones[0]->mName), "$000001$_Hip");
    // The scene b has a node called Spine, so this bone of a is renamed, even though a has no such
    // node itself.
    EXPECT_EQ(Name(out->mMeshes[1]->mBones[0]->mName), "$000001$_Spine");
    // Lights: the last scene's first, the master's last.
    ASSERT_EQ(out->mNumLights, 2u);
    EXPECT_EQ(Name(out->mLights[0]->mName), "$000001$_Hip");
    // The master sits at position 0 and its names are never prefixed, so only the attached scene's
    // light changes.
    EXPECT_EQ(Name(out->mLights[1]->mName), "Hip");
    // No other scene has a node called Cam, so the camera goes without a prefix in spite of the
    // flag for unique names.
    EXPECT_EQ(Name(out->mCameras[0]->mName), "Cam");

    // Animations: b's first. Walk occurs in both; Solo only in a, so it stays
    // as it is with its channels.
    ASSERT_EQ(out->mNumAnimations, 3u);
    const vxAnimation* walkB = out->mAnimations[0];
    const vxAnimation* walkA = out->mAnimations[1];
    const vxAnimation* solo = out->mAnimations[2];
    EXPECT_EQ(Name(walkB->mName), "$000002$_Walk");
    EXPECT_EQ(Name(walkB->mChannels[0]->mNodeName), "$000002$_Hip");
    EXPECT_EQ(Name(walkA->mName), "$000001$_Walk");
    EXPECT_EQ(Name(walkA->mChannels[0]->mNodeName), "$000001$_Hip");
    EXPECT_EQ(Name(walkA->mChannels[1]->mNodeName), "$000001$_Spine");
    EXPECT_EQ(Name(solo->mName), "Solo");
    EXPECT_EQ(Name(solo->mChannels[0]->mNodeName), "Hip");
}

TEST(SceneCombinerScenes, EmbeddedTextureReferencesAndMaterialNames) {
    vxScene* master = NewScene("master");
    AddTextures(master, 3);
    AddMaterial(master, "base", "*0");
    AddMesh(master, 0);

    vxScene* a = NewScene("a");
    AddTextures(a, 2);
    vxMaterial* matA = AddMaterial(a, "skin", "*1");
    // Index 9 lies beyond the scene's two textures but is raised like any other. With 3 textures
    // in front "*9" becomes "*12", one character longer, so the property's data has to grow and
    // cannot be patched in place.
    SetString(matA, "$tex.file", "*9", vxTextureType_Specular);
    SetString(matA, "$tex.file", "plain.png", vxTextureType_Ambient);

    // Same texture count as the merged scene: its materials stay as they are.
    vxScene* b = NewScene("b");
    AddTextures(b, 0);
    vxScene* c = NewScene("c");
    AddMaterial(c, "cloth", "*2");

    vxScene* dest = nullptr;
    std::vector<AttachmentInfo> list{AttachmentInfo(a, master->mRootNode), AttachmentInfo(b, master->mRootNode),
                                     AttachmentInfo(c, master->mRootNode)};
    SceneCombiner::MergeScenes(&dest, master, list, MergeFlag_GenUniqueNames | MergeFlag_GenUniqueMatNames);
    std::unique_ptr<vxScene> out(dest);

    ASSERT_EQ(out->mNumTextures, 5u);
    ASSERT_EQ(out->mNumMaterials, 3u);
    EXPECT_EQ(MaterialString(out->mMaterials[0], "$tex.file", vxTextureType_Diffuse), "*0");
    EXPECT_EQ(MaterialString(out->mMaterials[0], "?mat.name"), "base");

    const vxMaterial* skin = out->mMaterials[1];
    EXPECT_EQ(MaterialString(skin, "$tex.file", vxTextureType_Diffuse), "*4");
    EXPECT_EQ(MaterialString(skin, "$tex.file", vxTextureType_Specular), "*12");
    // A value without the leading "*" is a file name and passes through unchanged.
    EXPECT_EQ(MaterialString(skin, "$tex.file", vxTextureType_Ambient), "plain.png");
    EXPECT_EQ(MaterialString(skin, "?mat.name"), "$000001$_skin");
    // The grown value is stored with its new length.
    for (unsigned int i = 0; i < skin->mNumProperties; ++i) {
        const vxMaterialProperty* p = skin->mProperties[i];
        // strcmp gives 0 for equal keys, so this skips properties with another key as well as
        // texture entries of the other two types.
        if (std::strcmp(p->mKey.data, "$tex.file") || p->mSemantic != vxTextureType_Specular) continue;
        uint32_t n;
        // The data starts with a 4-byte length, followed by the characters and a terminator. For
        // "*12" that makes 4 + 3 + 1 = 8 bytes. The length is copied out with memcpy because mData
        // is a byte buffer with no promise of alignment.
        std::memcpy(&n, p->mData, 4);
        EXPECT_EQ(n, 3u);
        EXPECT_EQ(p->mDataLength, 8u);
    }

    // c has no textures, which differs from the merged 5: its base is 5.
    EXPECT_EQ(MaterialString(out->mMaterials[2], "$tex.file", vxTextureType_Diffuse), "*7");
    // The prefix counts attachments, not materials: b has no material at all and still takes
    // position 2, which leaves 3 for c.
    EXPECT_EQ(MaterialString(out->mMaterials[2], "?mat.name"), "$000003$_cloth");
}

TEST(SceneCombinerScenes, MaterialNamesWaitForDifferentTextureCounts) {
    // Without textures anywhere every count equals the merged one.
    vxScene* master = NewScene("master");
    vxScene* a = NewScene("a");
    AddMaterial(a, "skin");
    vxScene* dest = nullptr;
    std::vector<AttachmentInfo> list{AttachmentInfo(a, master->mRootNode)};
    SceneCombiner::MergeScenes(&dest, master, list, MergeFlag_GenUniqueNames | MergeFlag_GenUniqueMatNames);
    std::unique_ptr<vxScene> out(dest);
    // Renaming a material belongs to the same step that raises its texture references. That step
    // is skipped when the scene has as many textures as the merged one, here 0 and 0, so the name
    // stays plain in spite of the flag.
    EXPECT_EQ(MaterialString(out->mMaterials[0], "?mat.name"), "skin");
    EXPECT_TRUE(out->mFlags & VX_SCENE_FLAGS_INCOMPLETE) << "no meshes";
}

// A scene with one texture, a material naming it, two meshes with a bone
// each, a light, an animation and a node using both meshes.
vxScene* RepeatedPart() {
    // All indices count within the part, and the animation's channel names the root node, so a
    // test can see whether channel and node get the same prefix.
    vxScene* s = NewScene("part");
    s->mRootNode->mNumMeshes = 2;
    s->mRootNode->mMeshes = new unsigned int[2]{0, 1};
    AddTextures(s, 1);
    AddMaterial(s, "skin", "*0");
    AddMesh(s, 0, "Bone");
    AddMesh(s, 0, "Bone");
    AddLight(s, "Lamp");
    AddAnimation(s, "Run", {"part"});
    return s;
}

// A master with two textures, a material naming the second and a mesh, and
// the same part attached twice.
std::unique_ptr<vxScene> MergeRepeatedPart(unsigned int flags) {
    vxScene* master = NewScene("master");
    AddTextures(master, 2);
    AddMaterial(master, "m", "*1");
    AddMesh(master, 0);
    vxScene* part = RepeatedPart();
    vxScene* dest = nullptr;
    // Both entries hold the same scene pointer. The part must be recognised as repeated, because
    // consuming it once for each entry would free it twice.
    std::vector<AttachmentInfo> list{AttachmentInfo(part, master->mRootNode),
                                     AttachmentInfo(part, master->mRootNode)};
    SceneCombiner::MergeScenes(&dest, master, list, flags);
    return std::unique_ptr<vxScene>(dest);
}

TEST(SceneCombinerScenes, RepeatedSceneSharesItsElements) {
    std::unique_ptr<vxScene> out = MergeRepeatedPart(MergeFlag_GenUniqueNames);

    // Two textures from the master and one from the part, although the part is attached twice.
    // Materials and meshes are shared in the same way, giving 1 + 1 and 1 + 2.
    EXPECT_EQ(out->mNumTextures, 3u);
    EXPECT_EQ(out->mNumMaterials, 2u);
    ASSERT_EQ(out->mNumMeshes, 3u);
    // The index was 0 and one material lies in front. A value of 2 would mean that the offset was
    // applied once for each occurrence.
    EXPECT_EQ(out->mMeshes[1]->mMaterialIndex, 1u);
    EXPECT_EQ(MaterialString(out->mMaterials[1], "$tex.file", vxTextureType_Diffuse), "*2");
    // Bones carry the prefix of the occurrence handled first, the higher one.
    EXPECT_EQ(Name(out->mMeshes[1]->mBones[0]->mName), "$000002$_Bone");

    ASSERT_EQ(out->mRootNode->mNumChildren, 2u);
    const vxNode* second = out->mRootNode->mChildren[0];
    const vxNode* first = out->mRootNode->mChildren[1];
    EXPECT_NE(first, second);
    EXPECT_EQ(Name(first->mName), "$000001$_part");
    EXPECT_EQ(Name(second->mName), "$000002$_part");
    // Each tree is separate, but both refer to the same meshes: {0, 1} raised by the master's one
    // mesh.
    for (const vxNode* n : {first, second}) {
        EXPECT_EQ(n->mMeshes[0], 1u);
        EXPECT_EQ(n->mMeshes[1], 2u);
    }

    // Lights and animations refer to nodes by name, and the two trees have different names, so
    // these are copied for each occurrence even without deep copies.
    ASSERT_EQ(out->mNumLights, 2u);
    EXPECT_EQ(Name(out->mLights[0]->mName), "$000002$_Lamp");
    EXPECT_EQ(Name(out->mLights[1]->mName), "$000001$_Lamp");
    ASSERT_EQ(out->mNumAnimations, 2u);
    EXPECT_EQ(Name(out->mAnimations[0]->mChannels[0]->mNodeName), "$000002$_part");
    EXPECT_EQ(Name(out->mAnimations[1]->mChannels[0]->mNodeName), "$000001$_part");
    ExpectConsistentParents(out->mRootNode);
}

TEST(SceneCombinerScenes, RepeatedSceneWithDeepCopies) {
    std::unique_ptr<vxScene> out = MergeRepeatedPart(MergeFlag_GenUniqueNames | MergeFlag_GenUniqueMatNames |
                                                     MergeFlag_DeepCopyDuplicates);

    // Now the second occurrence adds a full set: 2 + 1 + 1 textures, 1 + 1 + 1 materials and 1 + 2
    // + 2 meshes. Its bases are therefore 3 for textures, 2 for materials and 3 for meshes.
    ASSERT_EQ(out->mNumTextures, 4u);
    ASSERT_EQ(out->mNumMaterials, 3u);
    ASSERT_EQ(out->mNumMeshes, 5u);
    // Each occurrence refers to its own material and texture; the copies are
    // made from the part as it came, so nothing is offset twice.
    EXPECT_EQ(out->mMeshes[1]->mMaterialIndex, 1u);
    EXPECT_EQ(out->mMeshes[3]->mMaterialIndex, 2u);
    EXPECT_EQ(out->mMeshes[4]->mMaterialIndex, 2u);
    EXPECT_EQ(MaterialString(out->mMaterials[1], "$tex.file", vxTextureType_Diffuse), "*2");
    EXPECT_EQ(MaterialString(out->mMaterials[2], "$tex.file", vxTextureType_Diffuse), "*3");
    EXPECT_EQ(MaterialString(out->mMaterials[1], "?mat.name"), "$000001$_skin");
    EXPECT_EQ(MaterialString(out->mMaterials[2], "?mat.name"), "$000002$_skin");
    EXPECT_NE(out->mMaterials[1], out->mMaterials[2]);
    // The copies' bones keep their names.
    EXPECT_EQ(Name(out->mMeshes[1]->mBones[0]->mName), "$000002$_Bone");
    EXPECT_EQ(Name(out->mMeshes[3]->mBones[0]->mName), "Bone");

    const vxNode* second = out->mRootNode->mChildren[0];
    const vxNode* first = out->mRootNode->mChildren[1];
    EXPECT_EQ(first->mMeshes[0], 1u);
    EXPECT_EQ(first->mMeshes[1], 2u);
    EXPECT_EQ(second->mMeshes[0], 3u);
    EXPECT_EQ(second->mMeshes[1], 4u);
}

// The copies a scene attached more than once gets are booked in the import's memory account
// before any is made: its tree, lights and animations, and with deep copies its meshes too. Past
// the allowance the merge fails with the message, books nothing and frees its inputs.
TEST(SceneCombinerScenes, CopiesOfRepeatedScenesAreBookedFirst) {
    const struct {
        const char* what;
        unsigned int flags;
        // Counts the attachments, including the first, which uses the part itself and is not
        // booked. Four repeats therefore mean three copies: about 3 x 220 = 660 kB shared, which
        // fits, or 3 x (220 + 240) = 1380 kB deep, which does not. Five shared copies come to
        // about 1100 kB.
        size_t repeats;
        bool fits;
    } cases[] = {
        {"three shared copies", 0, 4, true},
        {"five shared copies", 0, 6, false},
        {"three deep copies", MergeFlag_DeepCopyDuplicates, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A tree of some 220 kB and a mesh of 240 kB, within an allowance of 1 MB.
        vxScene* part = NewScene("part");
        for (int i = 0; i < 200; ++i) AddChild(part->mRootNode, ("n" + std::to_string(i)).c_str());
        vxMesh* mesh = AddMesh(part, 0);
        // AddMesh made an array of one vertex. It has to go before the pointer is overwritten, and
        // mNumVertices must match the new array.
        delete[] mesh->mVertices;
        mesh->mNumVertices = 20000;
        mesh->mVertices = new vxVector3D[mesh->mNumVertices];
        AddMaterial(part, "skin");
        AddLight(part, "Lamp");
        // Measured before the merge, which consumes the part and renames or moves what is in it.
        const uint64_t treeBytes = SceneTreeBytes(part);
        vxScene* master = NewScene("master");
        std::vector<AttachmentInfo> list(c.repeats, AttachmentInfo(part, master->mRootNode));

        Importer importer;
        // The account gets its allowance through the importer, so the property is set before the
        // account is built on it.
        importer.SetPropertyInteger(VX_CONFIG_IMPORT_MEMORY_LIMIT_MB, 1);
        MemoryAccount account(&importer);
        // MergeScenes has no parameter for the account; the scope is what makes this one current
        // while the merge runs.
        const MemoryAccount::Scope scope(account);
        vxScene* dest = nullptr;
        if (c.fits) {
            SceneCombiner::MergeScenes(&dest, master, list, c.flags);
            std::unique_ptr<vxScene> out(dest);
            // Only the tree measure is booked for each copy; the mesh of 240 kB is shared here and
            // does not appear in the sum.
            EXPECT_EQ((c.repeats - 1) * treeBytes, account.Used());
            EXPECT_EQ(c.repeats, out->mRootNode->mNumChildren);
            EXPECT_EQ(c.repeats, out->mNumLights);
            continue;
        }
        try {
            SceneCombiner::MergeScenes(&dest, master, list, c.flags);
            ADD_FAILURE() << "merged";
            // ADD_FAILURE does not leave the test, so a scene merged against expectation still has
            // to be freed.
            delete dest;
        } catch (const MemoryLimitError& e) {
            EXPECT_NE(std::string::npos,
                      std::string(e.what()).find("Copies of scenes attached more than once would take the import past "
                                                 "its memory allowance of 1 MB"))
                << e.what();
        }
        // The merge has already freed master and part, so nothing is deleted here. The null
        // pointer and the empty account show that it left neither a result nor a booking behind.
        EXPECT_EQ(nullptr, dest);
        EXPECT_EQ(0u, account.Used());
    }
}

TEST(SceneCombinerScenes, AttachmentsToOneTargetComeLastFirst) {
    vxScene* master = NewScene("master");
    vxNode* target = AddChild(master->mRootNode, "target");
    AddChild(target, "own");
    std::vector<AttachmentInfo> list;
    for (const char* name : {"one", "two", "three"}) list.emplace_back(NewScene(name), target);
    vxScene* dest = nullptr;
    SceneCombiner::MergeScenes(&dest, master, list, 0);
    std::unique_ptr<vxScene> out(dest);
    EXPECT_EQ(ChildNames(target), (std::vector<std::string>{"own", "three", "two", "one"}));
}

TEST(SceneCombinerScenes, CrossAttachments) {
    for (unsigned int flags : {MergeFlag_GenUniqueNames, MergeFlag_GenUniqueNames | MergeFlag_ResolveCrossAttachments}) {
        // Made afresh for each set of flags, so that messages from one round are not counted in
        // the next.
        ScopedTestLogger log;
        vxScene* master = NewScene("master");
        vxScene* lower = NewScene("lower");
        vxNode* torso = AddChild(lower->mRootNode, "tag_torso");
        vxScene* upper = NewScene("upper");
        AddMesh(upper, 0);
        vxNode* head = AddChild(upper->mRootNode, "tag_head");
        vxScene* top = NewScene("head");
        // Only lower aims at the master. The target of upper lies in lower's tree and that of top
        // in upper's, so both can be hung only when trees hung earlier are searched as well.
        std::vector<AttachmentInfo> list{AttachmentInfo(lower, master->mRootNode), AttachmentInfo(upper, torso),
                                         AttachmentInfo(top, head)};
        vxScene* dest = nullptr;
        SceneCombiner::MergeScenes(&dest, master, list, flags);
        std::unique_ptr<vxScene> out(dest);

        // head may be read only in the first branch: without the cross flag it is freed together
        // with the upper tree. torso belongs to lower, which is hung either way.
        const bool cross = (flags & MergeFlag_ResolveCrossAttachments) != 0;
        if (cross) {
            EXPECT_FALSE(log.record().contains("Failed to resolve"));
            ASSERT_EQ(torso->mNumChildren, 1u);
            EXPECT_EQ(Name(torso->mChildren[0]->mName), "$000002$_upper");
            EXPECT_EQ(Name(head->mChildren[0]->mName), "$000003$_head");
            ExpectConsistentParents(out->mRootNode);
        } else {
            // The upper part (and the head inside its tree) is dropped and freed.
            EXPECT_EQ(log.record().count("SceneCombiner: Failed to resolve attachment "), 2u);
            // The message names the node and then its target. Both carry prefixes already, so
            // renaming comes before hanging.
            EXPECT_TRUE(log.record().contains(
                "SceneCombiner: Failed to resolve attachment $000002$_upper $000001$_tag_torso"));
            EXPECT_EQ(torso->mNumChildren, 0u);
        }
        // The meshes are merged all the same.
        EXPECT_EQ(out->mNumMeshes, 1u);
    }
}

TEST(SceneCombinerScenes, AttachmentsThatWouldFormCyclesStayUnresolved) {
    ScopedTestLogger log;
    vxScene* master = NewScene("master");
    vxScene* a = NewScene("a");
    vxNode* inA = AddChild(a->mRootNode, "inA");
    vxScene* b = NewScene("b");
    vxNode* inB = AddChild(b->mRootNode, "inB");
    vxScene* c = NewScene("c");
    vxNode* inC = AddChild(c->mRootNode, "inC");
    // a and b aim into each other, c into itself; none reaches the master.
    std::vector<AttachmentInfo> list{AttachmentInfo(a, inB), AttachmentInfo(b, inA), AttachmentInfo(c, inC)};
    vxScene* dest = nullptr;
    SceneCombiner::MergeScenes(&dest, master, list, MergeFlag_ResolveCrossAttachments);
    std::unique_ptr<vxScene> out(dest);
    // None of the three trees is reachable from the master, so the result does not own them and
    // the merge has to free them itself.
    EXPECT_EQ(out->mRootNode->mNumChildren, 0u);
    // The flag for unique names is not set, so the names appear without prefixes.
    EXPECT_TRUE(log.record().contains("SceneCombiner: Failed to resolve attachment c inC"));
    // One of a and b hangs in the other; the pair is reported once and freed.
    EXPECT_EQ(log.record().count("SceneCombiner: Failed to resolve attachment "), 2u);
}

TEST(SceneCombinerScenes, DestinationMayBeAnInput) {
    vxScene* master = NewScene("master");
    AddMesh(master, 0);
    AddMaterial(master, "m");
    vxScene* part = NewScene("part");
    AddMesh(part, 0);
    AddMaterial(part, "p");
    // owner and dest refer to the same scene. The merge may empty and refill it but must not
    // delete it, or owner would free it a second time.
    std::unique_ptr<vxScene> owner(master);
    vxScene* dest = master;
    std::vector<AttachmentInfo> list{AttachmentInfo(part, master->mRootNode)};
    SceneCombiner::MergeScenes(&dest, master, list, 0);
    EXPECT_EQ(dest, owner.get());
    EXPECT_EQ(owner->mNumMeshes, 2u);
    // The part's material index 0 is raised by the master's one material, although that material
    // comes out of the destination itself.
    EXPECT_EQ(owner->mMeshes[1]->mMaterialIndex, 1u);
    EXPECT_EQ(ChildNames(owner->mRootNode), std::vector<std::string>{"part"});
    EXPECT_FALSE(owner->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

TEST(SceneCombinerScenes, DeepTreesMergeWithoutRecursion) {
    const unsigned int depth = 50000;
    vxScene* master = NewScene("master");
    vxNode* bottom = master->mRootNode;
    // The attachment target ends up 50000 levels down, so finding it takes a walk as deep as the
    // trees that are hung there.
    for (unsigned int i = 0; i < depth; ++i) bottom = AddChild(bottom, "m");
    vxScene* part = NewScene("p");
    vxNode* leaf = part->mRootNode;
    for (unsigned int i = 0; i < depth; ++i) leaf = AddChild(leaf, "p", {0});
    AddMesh(part, 0);

    vxScene* dest = nullptr;
    // Attached twice: the second occurrence copies the deep tree.
    std::vector<AttachmentInfo> list{AttachmentInfo(part, bottom), AttachmentInfo(part, bottom)};
    SceneCombiner::MergeScenes(&dest, master, list,
                               MergeFlag_GenUniqueNames | MergeFlag_GenUniqueNamesIfNecessary |
                                   MergeFlag_ResolveCrossAttachments);
    std::unique_ptr<vxScene> out(dest);
    ASSERT_EQ(bottom->mNumChildren, 2u);
    // leaf is still a valid node and has prefix 1: the first entry gets the part's own tree and
    // the second one the copy. The names clash because both entries hold the same ones, so the "if
    // necessary" rule renames them too.
    EXPECT_EQ(Name(leaf->mName), "$000001$_p");
    // The master has no meshes, so the offset is 0.
    EXPECT_EQ(leaf->mMeshes[0], 0u);
}

TEST(SceneCombinerScenes, ListFormHangsEverythingUnderMergeRoot) {
    std::vector<vxScene*> scenes{NewScene("one"), NewScene("two")};
    AddMesh(scenes[0], 0);
    AddMaterial(scenes[1], "m");
    vxScene* dest = nullptr;
    SceneCombiner::MergeScenes(&dest, scenes, MergeFlag_GenUniqueNames);
    std::unique_ptr<vxScene> out(dest);
    EXPECT_EQ(Name(out->mRootNode->mName), "<MergeRoot>");
    // The root made for the list takes the master's place at position 0, so the scenes count from
    // 1, and they are again hung last first.
    EXPECT_EQ(ChildNames(out->mRootNode), (std::vector<std::string>{"$000002$_two", "$000001$_one"}));
    EXPECT_EQ(out->mNumMeshes, 1u);
    EXPECT_EQ(out->mNumMaterials, 1u);
    // One scene brought only a mesh and the other only a material; the flag goes by the merged
    // result, which has both.
    EXPECT_FALSE(out->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    std::vector<vxScene*> none;
    // dest still points to the scene that out owns. Left like that, the next merge would refill
    // it, and out and empty would both delete it.
    dest = nullptr;
    SceneCombiner::MergeScenes(&dest, none, 0);
    std::unique_ptr<vxScene> empty(dest);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Name(empty->mRootNode->mName), "<MergeRoot>");
    EXPECT_EQ(empty->mRootNode->mNumChildren, 0u);
}

// ---------------------------------------------------------------------------
// Failure part-way: every allocation of a merge that touches all its stages
// is made to fail in turn. Each run must free every input exactly once
// (ASan reports the rest) and leave the destination usable.

struct FailureCase {
    // Becomes the ending of the test's name, so it must be unique among the cases and free of
    // spaces and punctuation.
    const char* name;
    unsigned int flags;
    // Chooses whether the destination is consumed as an input too, which changes what must be left
    // of it after a failure.
    bool destIsMaster;
};

class SceneCombinerScenesFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SceneCombinerScenesFailure, EveryAllocationFailureIsClean) {
    const FailureCase& param = GetParam();
    bool succeeded = false;
    long failures = 0;
    // Each run lets a later allocation fail, and the first run without a failure ends the loop.
    // The upper bound only keeps the test from going on for ever if the merge never gets through.
    // The scenes are built anew each time because even a failed merge consumes them.
    for (long n = 0; !succeeded && n < 100000; ++n) {
        vxScene* master = NewScene("master");
        AddTextures(master, 1);
        AddMaterial(master, "m", "*0");
        AddMesh(master, 0, "Hip");
        AddLight(master, "Hip");
        vxNode* pivot = AddChild(master->mRootNode, "pivot");
        vxScene* part = RepeatedPart();
        vxNode* socket = AddChild(part->mRootNode, "socket");
        vxScene* extra = NewScene("extra");
        AddMesh(extra, 0);
        AddCamera(extra, "Cam");
        vxScene* lost = NewScene("lost");
        AddMesh(lost, 0);
        // Belongs to no scene, so lost can never be hung and the merge has to free its tree on
        // success as well. The node itself stays with the test.
        std::unique_ptr<vxNode> nowhere(new vxNode(std::string("nowhere")));
        std::vector<AttachmentInfo> list{AttachmentInfo(part, pivot), AttachmentInfo(part, pivot),
                                         AttachmentInfo(extra, socket), AttachmentInfo(lost, nowhere.get())};

        // When the destination is the master, holder must be its only owner, so no second
        // unique_ptr is made for it.
        std::unique_ptr<vxScene> holder(param.destIsMaster ? master : NewScene("frame"));
        // One mesh, so that an untouched destination can be told from an emptied or a merged one
        // afterwards.
        if (!param.destIsMaster) AddMesh(holder.get(), 0);
        vxScene* const address = holder.get();
        vxScene* dest = address;

        bool threw = false;
        {
            // Lives only around the merge, so allocations made while building the scenes or
            // checking the result neither count nor fail. Exceptions other than bad_alloc are not
            // caught and fail the test.
            FailAllocation fail(n);
            try {
                SceneCombiner::MergeScenes(&dest, master, list, param.flags);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            if (!threw) {
                // If the allocation failed but no exception came out, the merge went on with
                // something missing.
                EXPECT_FALSE(fail.Fired()) << "a failed allocation was swallowed at " << n;
            }
        }
        ASSERT_EQ(dest, address);
        failures += threw ? 1 : 0;
        if (!threw) {
            succeeded = true;
            // One mesh from the master, two from the part, one each from extra and lost, which
            // makes 5; deep copies add the part's two again. The mesh of lost counts although its
            // tree is dropped.
            EXPECT_EQ(holder->mNumMeshes, param.flags & MergeFlag_DeepCopyDuplicates ? 7u : 5u);
            // socket is a node of the part itself, not of its copy, and it is freed when the merge
            // throws, so it may be read only in this branch. It gets a child only when targets
            // inside hung trees are searched.
            EXPECT_EQ(socket->mNumChildren, param.flags & MergeFlag_ResolveCrossAttachments ? 1u : 0u);
            ExpectConsistentParents(holder->mRootNode);
        } else if (param.destIsMaster) {
            // The destination was consumed too: it is left empty.
            EXPECT_EQ(holder->mRootNode, nullptr);
            EXPECT_EQ(holder->mNumMeshes, 0u);
        } else {
            EXPECT_EQ(holder->mNumMeshes, 1u) << "a destination that was no input stays as it was";
        }
    }
    EXPECT_TRUE(succeeded);
    // Guards the loop itself: if the failing operator new were not in effect, the first run would
    // succeed and the checks above would pass without testing anything.
    EXPECT_GT(failures, 20) << "the merge allocates at many points";
}

INSTANTIATE_TEST_SUITE_P(
    Flags, SceneCombinerScenesFailure,
    ::testing::Values(FailureCase{"plain", 0, false},
                      FailureCase{"all", 0x1F, false},
                      FailureCase{"necessaryCross", MergeFlag_GenUniqueNames | MergeFlag_GenUniqueNamesIfNecessary |
                                                        MergeFlag_ResolveCrossAttachments, false},
                      FailureCase{"destIsMaster", 0x1F, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace

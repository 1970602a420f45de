// Graph optimisation: dropping empty nodes, moving nodes up to the nearest
// locked ancestor and joining sibling leaves.
#include "postprocess/OptimizeGraphProcess.h"


#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ExpectNear;
using VorlixTest::ExpectValid;
using VorlixTest::MeshRefs;
using VorlixTest::Scaling;
using VorlixTest::ScopedTestLogger;
using VorlixTest::Translation;

// Hand-built scenes are run through OptimizeGraphProcess, and the resulting node tree, transforms,
// mesh data and log text are checked. MakeNode and AddChildren build a tree from the leaves up,
// and MakeScene takes it over together with identical triangles, so a mesh is told apart by its
// index alone. RunStep hands over the exclusion list through an Importer, which SetupProperties
// has to read before Execute. A node that only moves up gets a new transform, while a join also
// rewrites vertices; ExpectUnmoved tells the two apart.
typedef std::vector<unsigned int> Indices;

// One triangle at (1,0,0), (0,1,0), (0,0,1) with normals (1,1,0).
vxMesh* MakeMesh() {
    vxMesh* mesh = VorlixTest::MeshOf({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
    // The length of (1,1,0) is about 1.41 and a join is expected to leave unit normals, so a
    // rewritten mesh no longer matches ExpectUnmoved.
    mesh->mNormals = new vxVector3D[3]{{1, 1, 0}, {1, 1, 0}, {1, 1, 0}};
    return mesh;
}

// With the defaults the node lists no meshes, so the step may drop it unless a name locks it or a
// descendant needs it.
vxNode* MakeNode(const std::string& name, const vxMatrix4x4& transformation = vxMatrix4x4(),
                 const Indices& meshes = {}) {
    auto* node = new vxNode(name);
    node->mTransformation = transformation;
    VorlixTest::SetMeshRefs(node, meshes);
    return node;
}

// Links both ways, through the child array and mParent, and returns the parent so that calls can
// nest. The array is assigned, not extended, so a node must get all its children in one call.
vxNode* AddChildren(vxNode* parent, const std::vector<vxNode*>& children) {
    parent->mNumChildren = static_cast<unsigned int>(children.size());
    parent->mChildren = new vxNode*[children.size()];
    for (size_t i = 0; i < children.size(); ++i) {
        parent->mChildren[i] = children[i];
        children[i]->mParent = parent;
    }
    return parent;
}

// The returned scene owns the tree under root. With numMeshes 0 the mesh array stays null, which
// is the case the step treats as a scene without meshes.
std::unique_ptr<vxScene> MakeScene(unsigned int numMeshes, vxNode* root) {
    std::unique_ptr<vxScene> scene(new vxScene());
    scene->mNumMeshes = numMeshes;
    scene->mMeshes = numMeshes ? new vxMesh*[numMeshes] : nullptr;
    for (unsigned int i = 0; i < numMeshes; ++i) scene->mMeshes[i] = MakeMesh();
    scene->mNumMaterials = 1;
    scene->mMaterials = new vxMaterial*[1]{new vxMaterial()};
    const vxString name(std::string("material"));
    scene->mMaterials[0]->AddProperty(&name, VX_MATKEY_NAME);
    scene->mRootNode = root;
    return scene;
}

std::vector<std::string> ChildNames(const vxNode* node) {
    std::vector<std::string> out;
    for (unsigned int i = 0; i < node->mNumChildren; ++i) out.push_back(node->mChildren[i]->mName.data);
    return out;
}

// Overloads the vector version brought in by the using-declaration. Element i is row i / 4, column
// i % 4, so 7 is [1][3]. The tolerance allows for products that were multiplied in another order.
void ExpectNear(const vxMatrix4x4& expected, const vxMatrix4x4& actual) {
    for (unsigned int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i / 4][i % 4], actual[i / 4][i % 4], 1e-4f) << "element " << i;
}

// Compares with the values MakeMesh stored. The position shows a shift or scaling, the normal
// shows a renormalisation.
void ExpectUnmoved(const vxMesh* mesh) {
    EXPECT_EQ(vxVector3D(1, 0, 0), mesh->mVertices[0]);
    EXPECT_EQ(vxVector3D(1, 1, 0), mesh->mNormals[0]);
}

// Step and importer are new for each call, so nothing carries over between runs. The importer only
// carries the property; the scene stays with the caller.
void RunStep(vxScene* scene, const std::string& excludeList = std::string()) {
    Importer importer;
    importer.SetPropertyString(VX_CONFIG_PP_OG_EXCLUDE_LIST, excludeList);
    OptimizeGraphProcess step;
    step.SetupProperties(&importer);
    step.Execute(scene);
}

// R (no meshes) with the leaves A and B.
struct TwoLeaves {
    // Members are initialised in the order of declaration, so the matrices must come before the
    // nodes and the nodes before the scene. The world transforms of the leaves are r * a and r *
    // b.
    vxMatrix4x4 r = Translation(10, 0, 0), a = Translation(0, 5, 0) * Scaling(2, 2, 2),
                b = Translation(0, 0, 3) * Scaling(2, 4, 2);
    vxNode* nodeA = MakeNode("A", a, {0});
    vxNode* nodeB = MakeNode("B", b, {1});
    vxNode* nodeR = AddChildren(MakeNode("R", r), {nodeA, nodeB});
    std::unique_ptr<vxScene> scene = MakeScene(2, nodeR);
};

TEST(OptimizeGraphProcess, ActiveForItsFlagAndReadsTheExclusionList) {
    OptimizeGraphProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_OptimizeGraph));
    // With every flag set except its own, the step must stay inactive.
    EXPECT_FALSE(step.IsActive(~unsigned(vxProcess_OptimizeGraph)));

    Importer importer;
    // A blank and a tab both separate names, and single quotes keep a name with a blank together,
    // so this gives three entries.
    importer.SetPropertyString(VX_CONFIG_PP_OG_EXCLUDE_LIST, "A 'B C'\tD");
    step.SetupProperties(&importer);
    EXPECT_EQ((std::list<std::string>{"A", "B C", "D"}), step.GetExcludeList());
    // Reading the property again replaces the list; were it appended to, A, B C and D would still
    // be there.
    importer.SetPropertyString(VX_CONFIG_PP_OG_EXCLUDE_LIST, "E");
    step.SetupProperties(&importer);
    EXPECT_EQ((std::list<std::string>{"E"}), step.GetExcludeList());
}

TEST(OptimizeGraphProcess, SiblingLeavesAreJoinedIntoOneRoot) {
    ScopedTestLogger log;
    TwoLeaves t;
    // B's mesh has tangents and a morph target, which move with it.
    vxMesh* b = t.scene->mMeshes[1];
    // The arrays must be in place before the step runs and need one entry per vertex, here three.
    b->mTangents = new vxVector3D[3]{{1, 1, 0}, {1, 1, 0}, {1, 1, 0}};
    b->mBitangents = new vxVector3D[3]{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    b->mNumAnimMeshes = 1;
    b->mAnimMeshes = new vxAnimMesh*[1]{new vxAnimMesh()};
    // Kept for the checks after the run, which expect this same target object to have been changed
    // in place.
    vxAnimMesh* target = b->mAnimMeshes[0];
    target->mNumVertices = 3;
    target->mVertices = new vxVector3D[3]{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    target->mNormals = new vxVector3D[3]{{0, 1, 1}, {0, 1, 1}, {0, 1, 1}};
    RunStep(t.scene.get());

    vxNode* root = t.scene->mRootNode;
    // R has no meshes and no locked child, so it goes. The joined leaf is then the only node left
    // and becomes the root itself, without a temporary root above it.
    ASSERT_EQ(t.nodeA, root);
    EXPECT_EQ(nullptr, root->mParent);
    EXPECT_EQ(0u, root->mNumChildren);
    EXPECT_STREQ("$MergedNode_0", root->mName.data);
    // R's translation is folded into A: the result scales by 2 and translates by (10, 5, 0).
    EXPECT_EQ(t.r * t.a, root->mTransformation);
    EXPECT_EQ((Indices{0, 1}), MeshRefs(root));

    // A's mesh stays; B's moves into A's frame, which scales y by 2. The
    // normals take the inverse transpose (1, 0.5, 1), tangents and bitangents
    // the matrix itself, and all stay unit vectors.
    ExpectUnmoved(t.scene->mMeshes[0]);
    // R's part cancels out, which leaves inverse(a) * b. Vertex (1,0,0) goes to (2,0,3) under b
    // and then to (1,-2.5,1.5) in A's frame.
    vxMatrix4x4 toA = t.r * t.a;
    toA.Inverse();
    const vxMatrix4x4 m = toA * (t.r * t.b);
    const vxMesh* moved = t.scene->mMeshes[1];
    ExpectNear(m * vxVector3D(1, 0, 0), moved->mVertices[0], 1e-4f);
    ExpectNear(m * vxVector3D(0, 0, 1), moved->mVertices[2], 1e-4f);
    ExpectNear(vxVector3D(1, 0.5f, 0).Normalize(), moved->mNormals[1], 1e-4f);
    // The linear part of m is diag(1, 2, 1), so the tangent (1,1,0) becomes (1,2,0) before it is
    // normalised.
    ExpectNear(vxVector3D(1, 2, 0).Normalize(), moved->mTangents[1], 1e-4f);
    ExpectNear(vxVector3D(0, 0, 1), moved->mBitangents[1], 1e-4f);
    // Morph target vertices are positions, so they take the translation too: (0,2,0) becomes
    // (0,8,3) under b and (0,1.5,1.5) in A's frame.
    ExpectNear(m * vxVector3D(0, 2, 0), target->mVertices[1], 1e-4f);
    ExpectNear(vxVector3D(0, 0.5f, 1).Normalize(), target->mNormals[2], 1e-4f);

    EXPECT_TRUE(log.record().contains("OptimizeGraphProcess begin"));
    // The inputs are R, A and B; the output is the joined node.
    EXPECT_TRUE(log.record().contains("OptimizeGraphProcess finished; Input nodes: 3, Output nodes: 1"));
    ExpectValid(t.scene.get());
}

TEST(OptimizeGraphProcess, AnExcludedNodeKeepsItsPlace) {
    ScopedTestLogger log;
    TwoLeaves t;
    RunStep(t.scene.get(), "A");

    // The temporary root stays, with R's name, above B (moved up) and R.
    vxNode* root = t.scene->mRootNode;
    EXPECT_STREQ("R", root->mName.data);
    EXPECT_EQ(nullptr, root->mParent);
    ASSERT_EQ(2u, root->mNumChildren);
    // B is not locked and moves up past R. R stays because its child A is locked, and it comes
    // after the node that moved out of it.
    EXPECT_EQ(t.nodeB, root->mChildren[0]);
    EXPECT_EQ(t.nodeR, root->mChildren[1]);
    EXPECT_STREQ("B", t.nodeB->mName.data);
    // B takes in R's transform on the way up, so its world position is the same as before. R and A
    // keep their local transforms, since neither has a new frame above it.
    EXPECT_EQ(t.r * t.b, t.nodeB->mTransformation);
    EXPECT_EQ(t.r, t.nodeR->mTransformation);
    ASSERT_EQ(1u, t.nodeR->mNumChildren);
    EXPECT_EQ(t.nodeA, t.nodeR->mChildren[0]);
    EXPECT_EQ(t.a, t.nodeA->mTransformation);
    // Nothing was joined, so the vertices are untouched; moving up is done in the node's transform
    // alone.
    for (unsigned int i = 0; i < 2; ++i) ExpectUnmoved(t.scene->mMeshes[i]);

    EXPECT_TRUE(log.record().contains("OptimizeGraphProcess finished"));
    // Without a join the closing message is expected to come without node counts.
    EXPECT_FALSE(log.record().contains("Input nodes"));
    ExpectValid(t.scene.get());
}

TEST(OptimizeGraphProcess, SkinnedAndInstancedMeshesAreNeverMoved) {
    // A has a skinned mesh, C and D share mesh 2; B and E can be joined.
    vxNode* a = MakeNode("A", Translation(1, 0, 0), {0});
    vxNode* b = MakeNode("B", Translation(2, 0, 0), {1});
    vxNode* c = MakeNode("C", Translation(3, 0, 0), {2});
    vxNode* d = MakeNode("D", Translation(4, 0, 0), {2});
    vxNode* e = MakeNode("E", Translation(5, 0, 0), {3});
    vxNode* bone = MakeNode("Bone");
    // MakeNode("R") has no transform of its own, so the children's translations are also their
    // world positions.
    std::unique_ptr<vxScene> scene = MakeScene(4, AddChildren(MakeNode("R"), {a, b, c, d, e, bone}));
    vxMesh* skinned = scene->mMeshes[0];
    skinned->mNumBones = 1;
    skinned->mBones = new vxBone*[1]{new vxBone()};
    // The bone's name is what ties the empty node Bone to the mesh and locks it; otherwise it
    // would be dropped as an empty node.
    skinned->mBones[0]->mName = std::string("Bone");
    skinned->mBones[0]->mNumWeights = 1;
    skinned->mBones[0]->mWeights = new vxVertexWeight[1]{{0, 1.f}};

    RunStep(scene.get());
    vxNode* root = scene->mRootNode;
    EXPECT_STREQ("R", root->mName.data);
    // R survives for its locked child, behind the nodes that moved up.
    EXPECT_EQ((std::vector<std::string>{"A", "$MergedNode_0", "C", "D", "R"}), ChildNames(root));
    EXPECT_EQ((std::vector<std::string>{"Bone"}), ChildNames(root->mChildren[4]));
    // B comes before E, so B is the node that stays and E's mesh is appended to its list.
    EXPECT_EQ(b, root->mChildren[1]);
    EXPECT_EQ((Indices{1, 3}), MeshRefs(b));
    EXPECT_EQ((Indices{0}), MeshRefs(a));
    EXPECT_EQ((Indices{2}), MeshRefs(c));
    EXPECT_EQ((Indices{2}), MeshRefs(d));
    // Mesh 1 is among these because B is the target of the join: its own frame does not change.
    for (unsigned int i = 0; i < 3; ++i) ExpectUnmoved(scene->mMeshes[i]);
    // E sits at x = 5 and B at x = 2, so E's vertices shift by 3 and (1,0,0) becomes (4,0,0).
    ExpectNear(vxVector3D(4, 0, 0), scene->mMeshes[3]->mVertices[0], 1e-4f);
    ExpectValid(scene.get());
}

TEST(OptimizeGraphProcess, NamedNodesKeepTheirPlaceAndTheirAncestorsSurvive) {
    // R > G > {Cam, Lamp, Animated}, R > M (mesh). Only the named nodes are locked.
    vxNode* cam = MakeNode("Cam", Translation(1, 0, 0));
    vxNode* lamp = MakeNode("Lamp", Translation(2, 0, 0));
    vxNode* animated = MakeNode("Animated", Translation(3, 0, 0));
    vxNode* g = AddChildren(MakeNode("G", Scaling(2, 2, 2)), {cam, lamp, animated});
    vxNode* m = MakeNode("M", Translation(0, 1, 0), {0});
    std::unique_ptr<vxScene> scene = MakeScene(1, AddChildren(MakeNode("R", Translation(0, 0, 7)), {g, m}));
    scene->mNumCameras = 1;
    scene->mCameras = new vxCamera*[1]{new vxCamera()};
    // A camera, light or animation channel refers to its node by name only, so the name here has
    // to equal that of the node it should lock.
    scene->mCameras[0]->mName = std::string("Cam");
    scene->mNumLights = 1;
    scene->mLights = new vxLight*[1]{new vxLight()};
    scene->mLights[0]->mName = std::string("Lamp");
    scene->mLights[0]->mType = vxLightSource_POINT;
    scene->mLights[0]->mColorDiffuse = vxColor3D(1, 1, 1);
    scene->mNumAnimations = 1;
    scene->mAnimations = new vxAnimation*[1]{new vxAnimation()};
    scene->mAnimations[0]->mDuration = 1.0;
    scene->mAnimations[0]->mNumChannels = 1;
    scene->mAnimations[0]->mChannels = new vxNodeAnim*[1]{new vxNodeAnim()};
    scene->mAnimations[0]->mChannels[0]->mNodeName = std::string("Animated");
    scene->mAnimations[0]->mChannels[0]->mNumPositionKeys = 1;
    scene->mAnimations[0]->mChannels[0]->mPositionKeys = new vxVectorKey[1];

    RunStep(scene.get());
    vxNode* root = scene->mRootNode;
    EXPECT_STREQ("R", root->mName.data);
    // G has no mesh but must stay, since three locked nodes hang below it. M has a mesh and no
    // partner to join with, so it keeps its name.
    ASSERT_EQ((std::vector<std::string>{"G", "M"}), ChildNames(root));
    // R's translation moves down into both children. Cam was at T(0,0,7) * S(2) * (1,0,0) =
    // (2,0,7) in the world and still is.
    EXPECT_EQ(Translation(0, 0, 7) * Scaling(2, 2, 2), g->mTransformation);
    EXPECT_EQ(Translation(0, 0, 7) * Translation(0, 1, 0), m->mTransformation);
    ASSERT_EQ((std::vector<std::string>{"Cam", "Lamp", "Animated"}), ChildNames(g));
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(g, g->mChildren[i]->mParent);
        // Locked nodes keep their local transforms, which animation keys and cameras are relative
        // to. The values follow the order Cam, Lamp, Animated.
        EXPECT_EQ(Translation(float(i + 1), 0, 0), g->mChildren[i]->mTransformation);
    }
    ExpectValid(scene.get());
}

TEST(OptimizeGraphProcess, NodesMoveUpBehindTheirUnlockedChildren) {
    // L (locked) > P > Q > S, each of P, Q, S with a mesh of its own.
    const vxMatrix4x4 tp = Translation(1, 0, 0) * Scaling(2, 2, 2), tq = Translation(0, 1, 0),
                      ts = Translation(0, 0, 1) * Scaling(1, 3, 1);
    // Both cases use the same tree and expect the same transforms; they differ in whether the
    // nodes that have moved up may then be joined.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "a shared mesh keeps them apart" : "joined");
        // With shared, every node also lists mesh 3, so none can be joined.
        auto list = [shared](unsigned int m) { return shared ? Indices{m, 3} : Indices{m}; };
        vxNode* s = MakeNode("S", ts, list(2));
        vxNode* q = AddChildren(MakeNode("Q", tq, list(1)), {s});
        vxNode* p = AddChildren(MakeNode("P", tp, list(0)), {q});
        vxNode* l = AddChildren(MakeNode("L"), {p});
        std::unique_ptr<vxScene> scene = MakeScene(4, l);
        RunStep(scene.get(), "L");

        // L is excluded and therefore locked, so it stays the root and no temporary one is put
        // above it.
        ASSERT_EQ(l, scene->mRootNode);
        // The product is T(1,2,2) * S(2,6,2): the scaling in tp doubles the translations of Q and
        // S below it.
        ExpectNear(tp * tq * ts, s->mTransformation);
        if (shared) {
            // The deepest node comes first, because a node is placed after the children that moved
            // out of it.
            ASSERT_EQ((std::vector<std::string>{"S", "Q", "P"}), ChildNames(l));
            EXPECT_EQ(tp * tq, q->mTransformation);
            EXPECT_EQ(tp, p->mTransformation);
            for (unsigned int i = 0; i < 4; ++i) ExpectUnmoved(scene->mMeshes[i]);
        } else {
            // S comes first and takes the others' meshes in their order.
            ASSERT_EQ((std::vector<std::string>{"$MergedNode_0"}), ChildNames(l));
            EXPECT_EQ(s, l->mChildren[0]);
            EXPECT_EQ((Indices{2, 1, 0}), MeshRefs(s));
            vxMatrix4x4 inverse = s->mTransformation;
            inverse.Inverse();
            ExpectUnmoved(scene->mMeshes[2]);
            // Q's vertex (1,0,0) lies at (3,2,0) below L. S's frame is T(1,2,2) * S(2,6,2), so it
            // is stored as (1,0,-1).
            ExpectNear(inverse * (tp * tq) * vxVector3D(1, 0, 0), scene->mMeshes[1]->mVertices[0], 1e-4f);
            // P's vertex (0,1,0) lies at (1,2,0) below L and is stored as (0,0,-1).
            ExpectNear(inverse * tp * vxVector3D(0, 1, 0), scene->mMeshes[0]->mVertices[1], 1e-4f);
        }
        ExpectValid(scene.get());
    }
}

TEST(OptimizeGraphProcess, NothingLeftIsAnError) {
    vxNode* root = AddChildren(MakeNode("R"), {MakeNode("A"), AddChildren(MakeNode("B"), {MakeNode("C")})});
    // The scene has a mesh, but no node lists it. With no mesh at all the step would leave the
    // nodes as they are, as the next test shows.
    std::unique_ptr<vxScene> scene = MakeScene(1, root);
    try {
        RunStep(scene.get());
        // FAIL reports and leaves the test at once, so a run that does not throw cannot slip
        // through.
        FAIL() << "no exception";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ("After optimizing the scene graph, no data remains", e.what());
    }
    // The nodes are gone by the time of the throw, so the root must be null; the scene's
    // destructor still runs after this.
    EXPECT_EQ(nullptr, scene->mRootNode);
}

TEST(OptimizeGraphProcess, ASceneWithoutMeshesKeepsItsNodes) {
    ScopedTestLogger log;
    // A skeleton without meshes: nothing to join, and the nodes are all there is.
    vxNode* root = AddChildren(MakeNode("R"), {MakeNode("A", Translation(1, 0, 0)),
                                               AddChildren(MakeNode("B"), {MakeNode("C")})});
    std::unique_ptr<vxScene> scene = MakeScene(0, root);
    RunStep(scene.get());
    ASSERT_EQ(root, scene->mRootNode);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), ChildNames(root));
    EXPECT_EQ((std::vector<std::string>{"C"}), ChildNames(root->mChildren[1]));
    EXPECT_EQ(Translation(1, 0, 0), root->mChildren[0]->mTransformation);
    // MakeScene does not set this flag, so the step has to mark the scene as one without meshes.
    EXPECT_TRUE(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_TRUE(log.record().contains("OptimizeGraphProcess: the scene has no meshes, its node graph is left as it is"));
    ExpectValid(scene.get());
}

TEST(OptimizeGraphProcess, AFullyLockedGraphStaysAsItIs) {
    ScopedTestLogger log;
    vxNode* a = MakeNode("A", Translation(1, 0, 0), {0});
    vxNode* b = MakeNode("B", Translation(2, 0, 0), {1});
    vxNode* r = AddChildren(MakeNode("R", Scaling(2, 2, 2)), {a, b});
    std::unique_ptr<vxScene> scene = MakeScene(2, r);
    // The leaves have private meshes and could be joined, as in TwoLeaves, but both are locked. R
    // is locked too, so the old root stays and its transform is not folded into the children.
    RunStep(scene.get(), "R A B");
    ASSERT_EQ(r, scene->mRootNode);
    EXPECT_EQ(nullptr, r->mParent);
    EXPECT_EQ(Scaling(2, 2, 2), r->mTransformation);
    ASSERT_EQ(2u, r->mNumChildren);
    EXPECT_EQ(a, r->mChildren[0]);
    EXPECT_EQ(b, r->mChildren[1]);
    EXPECT_EQ(Translation(1, 0, 0), a->mTransformation);
    EXPECT_TRUE(log.record().contains("OptimizeGraphProcess finished"));
    EXPECT_FALSE(log.record().contains("Input nodes"));
    ExpectValid(scene.get());
}

TEST(OptimizeGraphProcess, EveryRunStartsAfresh) {
    // One step object serves all three runs, unlike in RunStep, so locks, mesh counts or the name
    // counter left over from an earlier run would show.
    OptimizeGraphProcess step;
    Importer importer;
    importer.SetPropertyString(VX_CONFIG_PP_OG_EXCLUDE_LIST, "A");
    step.SetupProperties(&importer);
    TwoLeaves first;
    step.Execute(first.scene.get());
    EXPECT_STREQ("A", first.nodeA->mName.data);

    // The new list replaces the old one, so A is no longer locked and the leaves can be joined.
    importer.SetPropertyString(VX_CONFIG_PP_OG_EXCLUDE_LIST, "");
    step.SetupProperties(&importer);
    for (int run = 0; run < 2; ++run) {
        TwoLeaves t;
        step.Execute(t.scene.get());
        ASSERT_EQ(t.nodeA, t.scene->mRootNode);
        // The numbering restarts with each run; a counter that ran on would give $MergedNode_1 the
        // second time.
        EXPECT_STREQ("$MergedNode_0", t.nodeA->mName.data);
    }
}

TEST(OptimizeGraphProcess, DeepChainsAreFlattenedWithoutDeepRecursion) {
    // A chain of unlocked nodes, each one step further along x, each with a
    // mesh of its own: all end up in one node, the deepest.
    const unsigned int depth = 50000;
    vxNode* top = MakeNode("n0", Translation(1, 0, 0), {0});
    vxNode* node = top;
    // AddChildren returns the parent, so taking its first child moves node one level down each
    // time. After the loop it is the deepest node.
    for (unsigned int i = 1; i < depth; ++i) node = AddChildren(node, {MakeNode("n", Translation(1, 0, 0), {i})})->mChildren[0];
    std::unique_ptr<vxScene> scene = MakeScene(depth, top);
    RunStep(scene.get());

    vxNode* root = scene->mRootNode;
    ASSERT_EQ(node, root);
    EXPECT_EQ(0u, root->mNumChildren);
    // The translations add up to x = 50000, which a float holds exactly.
    ExpectNear(Translation(float(depth), 0, 0), root->mTransformation);
    ASSERT_EQ(depth, root->mNumMeshes);
    // Node i (depth i + 1) moves by i + 1 - depth along x.
    for (unsigned int k = 0; k < depth; k += 997) {
        const unsigned int i = root->mMeshes[k];
        // The list starts with the deepest node's own mesh and goes on up the chain, so entry k is
        // mesh depth - 1 - k. For k = 997 that is mesh 49002, whose first vertex ends up at x =
        // -996.
        EXPECT_EQ(depth - 1 - k, i);
        ExpectNear(vxVector3D(1.f + float(i + 1) - float(depth), 0, 0), scene->mMeshes[i]->mVertices[0], 1e-4f);
    }
    ExpectValid(scene.get());
}

TEST(OptimizeGraphProcess, BrokenMeshReferencesAreNotMoved) {
    // A lists a mesh that does not exist, C holds a null child slot.
    vxNode* a = MakeNode("A", Translation(1, 0, 0), {5});
    vxNode* b = MakeNode("B", Translation(2, 0, 0), {0});
    vxNode* c = MakeNode("C", Translation(3, 0, 0), {1});
    c->mNumChildren = 1;
    // The null slot is dropped, which makes C a leaf that can be joined with B.
    c->mChildren = new vxNode*[1]{nullptr};
    std::unique_ptr<vxScene> scene = MakeScene(2, AddChildren(MakeNode("R"), {a, b, c}));
    RunStep(scene.get());
    vxNode* root = scene->mRootNode;
    EXPECT_EQ((std::vector<std::string>{"A", "$MergedNode_0"}), ChildNames(root));
    EXPECT_EQ((Indices{0, 1}), MeshRefs(b));
    // The bad index is left in the list and A is not joined, since there is no mesh whose vertices
    // could be moved.
    EXPECT_EQ((Indices{5}), MeshRefs(a));
}

} // namespace

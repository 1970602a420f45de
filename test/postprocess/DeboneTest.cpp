// Removing bones that move their vertices rigidly.
#include "postprocess/DeboneProcess.h"

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AddBone;
using VorlixTest::AddChild;
using VorlixTest::ExpectNear;
using VorlixTest::MeshRefs;
using VorlixTest::Scaling;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SeparateFaces;
using VorlixTest::Sequence;
using VorlixTest::SetFaces;
using VorlixTest::SetMeshes;
using VorlixTest::Translation;
using VorlixTest::ValidationError;

typedef std::vector<unsigned int> Indices;
typedef std::vector<std::pair<unsigned int, float>> Weights; // (vertex, weight)

// The name is a borrowed pointer, so the string behind it has to live until MakeMesh has copied
// the specs into bones.
struct BoneSpec {
    const char* name;
    Weights weights;
    vxMatrix4x4 offset;
};

// The three vertices of triangle t, all with weight w.
Weights Tri(unsigned int t, float w = 1.f) {
    // Triangle 2 gives vertices 6, 7 and 8. This relies on MakeMesh giving each triangle three
    // vertices that no other one uses.
    return {{3 * t, w}, {3 * t + 1, w}, {3 * t + 2, w}};
}

// Joins the lists without merging: a vertex named in both appears twice. One test below uses this
// to make a double entry.
Weights operator+(Weights a, const Weights& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each vertex gets a place of its own, such as (6, 7, 2) for vertex 6, so a test can tell from a
// position which input vertex it came from.
vxVector3D PositionOf(unsigned int v) {
    return vxVector3D(float(v), float(v) + 1.f, 2.f);
}

const float kHalfSqrt2 = std::sqrt(0.5f);

// numTriangles triangles with vertices of their own, normals (1, 1, 0) / sqrt 2.
vxMesh* MakeMesh(unsigned int numTriangles, const std::vector<BoneSpec>& bones) {
    vxMesh* mesh = new vxMesh();
    mesh->mName.Set("skin");
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mNumVertices = 3 * numTriangles;
    mesh->mVertices = new vxVector3D[mesh->mNumVertices];
    mesh->mNormals = new vxVector3D[mesh->mNumVertices];
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        mesh->mVertices[v] = PositionOf(v);
        // Equal x and y make the normal lean between two axes, so scaling along one of them turns
        // it visibly. A normal along an axis would come out the same whether it was handled
        // rightly or not.
        mesh->mNormals[v] = vxVector3D(kHalfSqrt2, kHalfSqrt2, 0.f);
    }
    SetFaces(mesh, SeparateFaces(numTriangles));
    // The offset is set after AddBone, on the bone it returns. The default-constructed matrix used
    // in many specs is the identity.
    for (const BoneSpec& spec : bones) AddBone(mesh, spec.name, spec.weights)->mOffsetMatrix = spec.offset;
    return mesh;
}

// root -> body (every mesh), boneA, boneB; one material.
std::unique_ptr<vxScene> MakeScene(const std::vector<vxMesh*>& meshes) {
    std::unique_ptr<vxScene> scene(new vxScene());
    scene->mRootNode = new vxNode(std::string("root"));
    // Sequence lists every mesh index from 0, so body starts out showing all meshes, and boneA and
    // boneB start with none. Whatever they hold after a run was put there by the step.
    AddChild(scene->mRootNode, "body", Sequence(static_cast<unsigned int>(meshes.size())));
    AddChild(scene->mRootNode, "boneA");
    AddChild(scene->mRootNode, "boneB");
    SetMeshes(*scene, meshes);
    scene->mNumMaterials = 1;
    scene->mMaterials = new vxMaterial*[1]{new vxMaterial()};
    return scene;
}

Indices MeshesOf(const vxScene& scene, const char* node) {
    const vxNode* n = scene.mRootNode->FindNode(node);
    // A node that doesn't exist gives the same empty list as a node without meshes, so an empty
    // result alone doesn't prove that the node is there.
    return n ? MeshRefs(n) : Indices();
}

TEST(DeboneTest, RigidBonesBecomeMeshesAtTheirNodes) {
    ScopedTestLogger log;
    // Triangles 0 and 2 follow boneA, triangle 1 boneB.
    auto scene = MakeScene({MakeMesh(3, {{"boneA", Tri(0) + Tri(2), Scaling(2.f, 1.f, 1.f)},
                                         {"boneB", Tri(1), Translation(0.f, 0.f, 5.f)}})});
    DeboneProcess step;
    step.Execute(scene.get());

    // One mesh per removed bone, and no third one, since no face is left that would need skinning.
    ASSERT_EQ(scene->mNumMeshes, 2u);
    EXPECT_EQ(MeshesOf(*scene, "boneA"), (Indices{0}));
    EXPECT_EQ(MeshesOf(*scene, "boneB"), (Indices{1}));
    EXPECT_EQ(MeshesOf(*scene, "body"), Indices{});
    // The list is gone altogether and not an array of length zero.
    EXPECT_EQ(scene->mRootNode->FindNode("body")->mMeshes, nullptr);

    const vxMesh* a = scene->mMeshes[0];
    EXPECT_FALSE(a->HasBones());
    ASSERT_EQ(a->mNumFaces, 2u);
    ASSERT_EQ(a->mNumVertices, 6u);
    // Vertices in order of first use: 0, 1, 2, 6, 7, 8 of the input.
    const unsigned int sources[6] = {0, 1, 2, 6, 7, 8};
    for (unsigned int v = 0; v < 6; ++v) {
        const vxVector3D p = PositionOf(sources[v]);
        // The bone's offset matrix is worked into the vertices: input vertex 6 at (6, 7, 2) ends
        // at (12, 7, 2). After this the node's own transformation is enough to place the mesh.
        ExpectNear(a->mVertices[v], vxVector3D(2.f * p.x, p.y, p.z), 1e-5f, "scaled position");
        // Inverse transpose: x halved, then normalised.
        ExpectNear(a->mNormals[v], vxVector3D(0.5f, 1.f, 0.f) / std::sqrt(1.25f), 1e-5f, "normal");
    }

    const vxMesh* b = scene->mMeshes[1];
    EXPECT_FALSE(b->HasBones());
    ASSERT_EQ(b->mNumVertices, 3u);
    // Vertex 3 starts at (3, 4, 2), and the offset of 5 along z takes it to (3, 4, 7).
    ExpectNear(b->mVertices[0], PositionOf(3) + vxVector3D(0.f, 0.f, 5.f), 1e-5f, "translated position");
    ExpectNear(b->mNormals[0], vxVector3D(kHalfSqrt2, kHalfSqrt2, 0.f), 1e-5f, "normal unchanged by translation");

    EXPECT_TRUE(log.record().contains("DeboneProcess begin"));
    EXPECT_TRUE(log.record().contains("Removed 2 bones. Input bones: 2. Output bones: 0"));
    EXPECT_TRUE(log.record().contains("DeboneProcess end"));
    EXPECT_EQ(step.mTotalBones, 2u);
    EXPECT_EQ(step.mRemovableBones, 2u);
    EXPECT_EQ(ValidationError(scene.get()), "");
}

TEST(DeboneTest, ThousandsOfRigidBonesEachGiveAMeshOfTheirOwn) {
    // A bone per triangle, each moving its triangle up by its number: every
    // mesh made costs its own triangle, not the whole skin.
    const unsigned int n = 8000;
    std::vector<BoneSpec> bones;
    std::vector<std::string> names;
    // The specs keep pointers into these strings. Short strings store their text inside the string
    // object, so if the vector grew and moved them, the earlier pointers would be left dangling.
    // Reserving all the room first prevents that.
    names.reserve(n);
    for (unsigned int t = 0; t < n; ++t) {
        names.push_back("b" + std::to_string(t));
        bones.push_back({names.back().c_str(), Tri(t), Translation(0.f, 0.f, float(t))});
    }
    auto scene = MakeScene({MakeMesh(n, bones)});
    DeboneProcess step;
    step.Execute(scene.get());
    // MakeScene has no nodes named after these bones, yet each still gives its own mesh, and mesh
    // t is the one from bone t. Copying the full 24000 vertices for each of the 8000 bones would
    // mean 192 million vertex copies.
    ASSERT_EQ(scene->mNumMeshes, n);
    for (unsigned int t = 0; t < n; ++t) {
        const vxMesh* m = scene->mMeshes[t];
        ASSERT_EQ(m->mNumVertices, 3u);
        ASSERT_FALSE(m->HasBones());
        for (unsigned int v = 0; v < 3; ++v) {
            // Coordinates reach almost 24000, where neighbouring floats are about 0.002 apart, so
            // this tolerance asks for an exact result there. That is fair, as all the numbers are
            // whole and small enough for a float to hold exactly.
            ExpectNear(m->mVertices[v], PositionOf(3 * t + v) + vxVector3D(0.f, 0.f, float(t)), 1e-3f, "moved");
        }
    }
    EXPECT_EQ(ValidationError(scene.get()), "");
}

// Which bones go, for meshes of three triangles: bone A on triangle 0,
// bone B on triangle 1, triangle 2 weighted as the case says.
TEST(DeboneTest, WhichBonesAreRemovable) {
    struct Case {
        const char* what;
        Weights a, b;
        float threshold;
        bool allOrNone;
        unsigned int meshes;       // in the scene afterwards
        // Null also means that the mesh object itself must still be the original one.
        const char* message;       // info line, or null when nothing changes
        Indices body, boneA, boneB; // node mesh lists afterwards
    };
    // In the first case triangle 1 stays skinned, so the output is the skinned rest at index 0 on
    // body and boneA's part at index 1. The rest comes first wherever there is one. The co-owned
    // case shows that a mesh can split without losing a bone: B gets its own part and is also kept
    // in the rest, hence 2 meshes and 0 removed.
    const std::vector<Case> cases = {
        {"a weight of 0.999 keeps the bone", Tri(0) + Tri(2), Tri(1, 0.999f), 1.f, false, 2,
         "Removed 1 bones. Input bones: 2. Output bones: 1", {0}, {1}, {}},
        {"a lower threshold removes it", Tri(0) + Tri(2), Tri(1, 0.999f), 0.9f, false, 2,
         "Removed 2 bones. Input bones: 2. Output bones: 0", {}, {0}, {1}},
        {"zero weights are ignored", Tri(0) + Tri(2) + Weights{{3, 0.f}}, Tri(1), 1.f, false, 2,
         "Removed 2 bones. Input bones: 2. Output bones: 0", {}, {0}, {1}},
        {"all or none with one bone needed", Tri(0) + Tri(2), Tri(1, 0.5f), 1.f, true, 1, nullptr, {0}, {}, {}},
        {"all or none with every bone removable", Tri(0) + Tri(2), Tri(1), 1.f, true, 2,
         "Removed 2 bones. Input bones: 2. Output bones: 0", {}, {0}, {1}},
        // Triangle 2: two vertices of A, one of B.
        {"a face mixing two bones needs both", Tri(0) + Weights{{6, 1.f}, {7, 1.f}}, Tri(1) + Weights{{8, 1.f}},
         1.f, false, 1, nullptr, {0}, {}, {}},
        // Vertex 0 fully owned by both bones is co-owned, so triangle 0 makes
        // A needed; B still owns triangle 1 alone, and stays in the skinned
        // part too for its weight on vertex 0.
        {"a co-owned vertex keeps its bone", Tri(0) + Tri(2), Tri(1) + Weights{{0, 1.f}}, 1.f, false, 2,
         "Removed 0 bones. Input bones: 2. Output bones: 2", {0}, {}, {1}},
        // Triangle 2 unweighted: stays skinned, with the bone-free part of the mesh.
        {"faces of unweighted vertices stay", Tri(0), Tri(1), 1.f, false, 3,
         "Removed 2 bones. Input bones: 2. Output bones: 0", {0}, {1}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case records its own log, otherwise a "Removed" line from an earlier case would
        // fail the check that there is none.
        ScopedTestLogger log;
        auto scene = MakeScene({MakeMesh(3, {{"boneA", c.a, vxMatrix4x4()}, {"boneB", c.b, vxMatrix4x4()}})});
        // Compared as an address and never read through, because the step may have replaced the
        // mesh by then.
        const vxMesh* original = scene->mMeshes[0];
        DeboneProcess step;
        // Set directly and not through SetupProperties, so the values hold for the Execute call
        // below.
        step.mWeightThreshold = c.threshold;
        step.mOnlyIfAll = c.allOrNone;
        step.Execute(scene.get());

        EXPECT_EQ(scene->mNumMeshes, c.meshes);
        if (c.message) {
            EXPECT_TRUE(log.record().contains(c.message));
        } else {
            EXPECT_EQ(scene->mMeshes[0], original);
            EXPECT_FALSE(log.record().contains("Removed"));
        }
        EXPECT_EQ(MeshesOf(*scene, "body"), c.body);
        EXPECT_EQ(MeshesOf(*scene, "boneA"), c.boneA);
        EXPECT_EQ(MeshesOf(*scene, "boneB"), c.boneB);
        // Every face is still somewhere.
        unsigned int faces = 0;
        // A face lost in the split would make the sum smaller than 3, and one copied into two
        // parts would make it larger.
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
        EXPECT_EQ(faces, 3u);
        EXPECT_EQ(ValidationError(scene.get()), "");
    }
}

TEST(DeboneTest, KeptPartKeepsItsBonesAndOtherMeshesKeepTheirPlace) {
    ScopedTestLogger log;
    // Mesh 1 splits into its skinned rest and boneA's part; meshes 0 and 2 move along.
    auto scene = MakeScene({MakeMesh(1, {}),
                            MakeMesh(2, {{"boneA", Tri(0), vxMatrix4x4()}, {"boneB", Tri(1, 0.5f), vxMatrix4x4()}}),
                            MakeMesh(2, {})});
    // Both pointers are taken before the run, to show that meshes without bones are passed on as
    // the same objects.
    vxMesh* first = scene->mMeshes[0];
    vxMesh* last = scene->mMeshes[2];
    DeboneProcess step;
    step.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 4u);
    EXPECT_EQ(scene->mMeshes[0], first);
    EXPECT_EQ(scene->mMeshes[3], last);
    // Mesh 1 becomes 1 and 2, which pushes the last mesh from 2 to 3. The references of body must
    // be renumbered to match: 2 would now name boneA's part, which has moved to another node.
    EXPECT_EQ(MeshesOf(*scene, "body"), (Indices{0, 1, 3}));
    EXPECT_EQ(MeshesOf(*scene, "boneA"), (Indices{2}));

    const vxMesh* rest = scene->mMeshes[1];
    // The rest holds just the bone its face needs. Triangle 1 has weight 0.5 on boneB, below the
    // default limit of 1, so boneB can't be removed.
    ASSERT_EQ(rest->mNumBones, 1u);
    EXPECT_STREQ(rest->mBones[0]->mName.data, "boneB");
    EXPECT_EQ(rest->mNumFaces, 1u);
    EXPECT_TRUE(log.record().contains("Removed 1 bones. Input bones: 2. Output bones: 1"));
    EXPECT_EQ(ValidationError(scene.get()), "");
}

TEST(DeboneTest, BoneWithoutNodeStaysWithTheMeshNodes) {
    auto scene = MakeScene({MakeMesh(2, {{"boneA", Tri(0), vxMatrix4x4()}, {"nowhere", Tri(1), vxMatrix4x4()}})});
    DeboneProcess step;
    step.Execute(scene.get());
    ASSERT_EQ(scene->mNumMeshes, 2u);
    EXPECT_EQ(MeshesOf(*scene, "boneA"), (Indices{0}));
    // With no node called "nowhere" to hang it on, the rigid part goes to the node that showed the
    // mesh before. Otherwise nothing would refer to it and it would vanish from view.
    EXPECT_EQ(MeshesOf(*scene, "body"), (Indices{1}));
    EXPECT_EQ(ValidationError(scene.get()), "");
}

TEST(DeboneTest, ApplyTransform) {
    // Within 0.01 of the identity: nothing moves.
    vxMatrix4x4 near(1.005f, 0.01f, -0.01f, 0.01f, 0.f, 1.005f, 0.f, -0.01f, 0.01f, 0.f, 0.995f, 0.f, 0.f, 0.f, 0.f,
                     1.01f);
    std::unique_ptr<vxMesh> mesh(MakeMesh(1, {}));
    DeboneProcess::ApplyTransform(mesh.get(), near);
    // Compared exactly, to show that the matrix was skipped and not just applied with a small
    // effect. Applied, it would take vertex 0 from y = 1 to 1.005 - 0.01 = 0.995.
    for (unsigned int v = 0; v < 3; ++v) EXPECT_EQ(mesh->mVertices[v], PositionOf(v));

    // No inverse: positions collapse, directions stay as they were; a zero
    // normal and the undefined-vector marker stay too.
    mesh->mNormals[1] = vxVector3D(0.f, 0.f, 0.f);
    const float nan = std::nanf("");
    mesh->mNormals[2] = vxVector3D(nan, nan, nan);
    // A scale of 0 in x makes the determinant 0, so there is no inverse transpose to turn the
    // normals with. Positions need no inverse and are still moved: vertex 1 goes from (1, 2, 2) to
    // (0, 2, 2).
    DeboneProcess::ApplyTransform(mesh.get(), Scaling(0.f, 1.f, 1.f));
    EXPECT_EQ(mesh->mVertices[1].x, 0.f);
    EXPECT_EQ(mesh->mNormals[0], vxVector3D(kHalfSqrt2, kHalfSqrt2, 0.f));
    EXPECT_EQ(mesh->mNormals[1], vxVector3D(0.f, 0.f, 0.f));

    // An invertible matrix: zero stays zero, the marker stays NaN, tangents follow.
    mesh->mTangents = new vxVector3D[3];
    mesh->mBitangents = new vxVector3D[3];
    for (unsigned int v = 0; v < 3; ++v) {
        mesh->mTangents[v] = vxVector3D(1.f, 0.f, 0.f);
        // Length 3, so the check below can tell whether the result was normalised.
        mesh->mBitangents[v] = vxVector3D(0.f, 3.f, 0.f);
    }
    DeboneProcess::ApplyTransform(mesh.get(), Scaling(1.f, 4.f, 1.f));
    // Normalising would divide by a length of 0 and turn this into NaN, so zero vectors have to be
    // left out.
    EXPECT_EQ(mesh->mNormals[1], vxVector3D(0.f, 0.f, 0.f));
    // Needs isnan, because a NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(mesh->mNormals[2].x));
    // The inverse transpose divides y by 4, which gives the direction (1, 0.25, 0) with squared
    // length 1 + 0.0625. Using the matrix itself would tilt the normal towards y instead.
    ExpectNear(mesh->mNormals[0], vxVector3D(1.f, 0.25f, 0.f) / std::sqrt(1.0625f), 1e-5f, "normal");
    ExpectNear(mesh->mTangents[0], vxVector3D(1.f, 0.f, 0.f), 1e-5f, "tangent");
    ExpectNear(mesh->mBitangents[0], vxVector3D(0.f, 1.f, 0.f), 1e-5f, "bitangent normalised");
}

TEST(DeboneTest, NothingToDo) {
    {
        // Each block has its own logger, so the end line of one run can't be found in the log of
        // the other.
        ScopedTestLogger log;
        vxScene empty;
        DeboneProcess step;
        step.Execute(&empty);
        EXPECT_TRUE(log.record().contains("DeboneProcess begin"));
        // With no meshes the step returns early, before its closing line. The scene without bones
        // below does get that far.
        EXPECT_FALSE(log.record().contains("DeboneProcess end"));
    }
    {
        ScopedTestLogger log;
        auto scene = MakeScene({MakeMesh(2, {})});
        vxMesh* mesh = scene->mMeshes[0];
        DeboneProcess step;
        step.Execute(scene.get());
        EXPECT_EQ(scene->mNumMeshes, 1u);
        // The same object, so a mesh without bones is not rebuilt.
        EXPECT_EQ(scene->mMeshes[0], mesh);
        EXPECT_EQ(MeshesOf(*scene, "body"), (Indices{0}));
        EXPECT_TRUE(log.record().contains("DeboneProcess begin"));
        EXPECT_TRUE(log.record().contains("DeboneProcess end"));
        EXPECT_EQ(step.mTotalBones, 0u);
    }
}

TEST(DeboneTest, ConfigurationAndFlags) {
    DeboneProcess step;
    EXPECT_EQ(step.mWeightThreshold, 1.f);
    EXPECT_FALSE(step.mOnlyIfAll);
    EXPECT_TRUE(step.IsActive(vxProcess_Debone));
    EXPECT_FALSE(step.IsActive(~static_cast<unsigned int>(vxProcess_Debone)));

    Importer importer;
    importer.SetPropertyFloat(VX_CONFIG_PP_DB_THRESHOLD, 0.75f);
    // A 2 and not a 1, to show that the setting counts as on for a number other than 1.
    importer.SetPropertyInteger(VX_CONFIG_PP_DB_ALL_OR_NONE, 2);
    step.SetupProperties(&importer);
    EXPECT_EQ(step.mWeightThreshold, 0.75f);
    EXPECT_TRUE(step.mOnlyIfAll);

    Importer unset;
    // The step already holds 0.75 and true from the first importer. Settings that are missing must
    // go back to the defaults, not keep what the last import left behind.
    step.SetupProperties(&unset);
    EXPECT_EQ(step.mWeightThreshold, 1.f);
    EXPECT_FALSE(step.mOnlyIfAll);
}

// The all-or-none test looks at the current scene only, not at what an
// earlier scene left in the counters.
TEST(DeboneTest, CountsStartOverForEveryScene) {
    DeboneProcess step;
    step.mOnlyIfAll = true;
    auto mixed = MakeScene({MakeMesh(2, {{"boneA", Tri(0), vxMatrix4x4()}, {"boneB", Tri(1, 0.5f), vxMatrix4x4()}})});
    step.Execute(mixed.get());
    // One of the two bones has weight 0.5 and is needed, so with all-or-none the whole scene stays
    // as it is.
    EXPECT_EQ(mixed->mNumMeshes, 1u);

    auto rigid = MakeScene({MakeMesh(1, {{"boneA", Tri(0), vxMatrix4x4()}})});
    step.Execute(rigid.get());
    // Counts carried over from the first scene would make this 3, with a needed bone among them,
    // and the all-or-none test would wrongly keep the bone here.
    EXPECT_EQ(step.mTotalBones, 1u);
    EXPECT_EQ(step.mRemovableBones, 1u);
    EXPECT_EQ(MeshesOf(*rigid, "boneA"), (Indices{0}));
}

TEST(DeboneTest, DoubleWeightEntryIsWarnedAboutOnce) {
    ScopedTestLogger log;
    auto scene = MakeScene({MakeMesh(1, {{"boneA", Tri(0) + Weights{{1, 1.f}}, vxMatrix4x4()}})});
    DeboneProcess step;
    step.Execute(scene.get());
    // Vertex 1 is listed twice by the same bone. That must not pass for two bones sharing the
    // vertex, which would make the bone needed; it still goes, as the next check shows.
    EXPECT_EQ(log.record().count("Encountered double entry in bone weights"), 1u);
    EXPECT_EQ(MeshesOf(*scene, "boneA"), (Indices{0}));
}

// Broken input is left alone instead of read out of range.
TEST(DeboneTest, BrokenMeshesAreLeftUnchanged) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*breakIt)(vxMesh*);
    };
    const std::vector<Case> cases = {
        {"face index out of range", [](vxMesh* m) { m->mFaces[1].mIndices[2] = 99; }},
        {"bone pointer null", [](vxMesh* m) { delete m->mBones[1]; m->mBones[1] = nullptr; }},
        {"face without indices", [](vxMesh* m) {
             // Freed first, because the next line drops the pointer to it. The face still claims
             // three indices, so the count alone would lead a reader to a null list.
             delete[] m->mFaces[0].mIndices;
             m->mFaces[0].mIndices = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestLogger log;
        auto scene = MakeScene({MakeMesh(2, {{"boneA", Tri(0), vxMatrix4x4()}, {"boneB", Tri(1), vxMatrix4x4()}})});
        vxMesh* mesh = scene->mMeshes[0];
        // The damage is done after the scene is complete, so the helpers work on sound data.
        c.breakIt(mesh);
        DeboneProcess step;
        step.Execute(scene.get());
        EXPECT_EQ(scene->mNumMeshes, 1u);
        EXPECT_EQ(scene->mMeshes[0], mesh);
        // Both bone slots are counted even when one is null. None counts as removable, because a
        // broken mesh is given up as a whole and not bone by bone.
        EXPECT_EQ(step.mTotalBones, 2u);
        EXPECT_EQ(step.mRemovableBones, 0u);
        EXPECT_TRUE(log.record().contains("left unchanged"));
    }

    // Weights naming a vertex the mesh lacks are skipped; the rest still works.
    auto scene = MakeScene({MakeMesh(2, {{"boneA", Tri(0) + Weights{{1000, 1.f}}, vxMatrix4x4()},
                                         {"boneB", Tri(1), vxMatrix4x4()}})});
    DeboneProcess step;
    step.Execute(scene.get());
    // The mesh has six vertices, so the entry for vertex 1000 is dropped, and boneA still owns all
    // of triangle 0. Unlike the faults above, this one doesn't stop the split.
    EXPECT_EQ(scene->mNumMeshes, 2u);
    EXPECT_EQ(MeshesOf(*scene, "boneA"), (Indices{0}));
}

} // namespace

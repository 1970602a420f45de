// Finding meshes that repeat earlier meshes and sharing the earlier one.
#include "postprocess/FindInstancesProcess.h"
#include "postprocess/InstanceKeys.h"

#include "common/ProcessHelper.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ExpectValid;
using VorlixTest::ScopedTestLogger;

// The faces of one mesh, each as its vertex indices in corner order.
typedef std::vector<std::vector<unsigned int>> FaceList;

// The caller owns the returned mesh until it passes it to a scene. The test scene has two
// materials, so 0 and 1 are the valid material indices.
vxMesh* makeMesh(const std::vector<vxVector3D>& positions, const FaceList& faces, unsigned int material = 0) {
    vxMesh* mesh = VorlixTest::MeshOf(positions, faces);
    mesh->mMaterialIndex = material;
    return mesh;
}

// Two separate unit triangles, six verbose vertices.
const std::vector<vxVector3D> kTwoTriangles = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0),
                                               vxVector3D(0, 0, 1), vxVector3D(1, 0, 1), vxVector3D(0, 1, 1)};
// The two faces share no vertex, so a test can change one triangle without touching the other.
const FaceList kTwoFaces = {{0, 1, 2}, {3, 4, 5}};

// Every call builds a new mesh from the same constants, so two results with the same material are
// equal until a test changes one of them.
vxMesh* twoTriangles(unsigned int material = 0) { return makeMesh(kTwoTriangles, kTwoFaces, material); }

// The scene owns the meshes; the root lists every mesh, and each mesh also
// has a child node of its own.
struct TestScene {
    vxScene scene;
    // Child i starts with the single reference i. After a run it therefore tells which kept mesh
    // stands for original mesh i, even though the root's list may have become shorter.
    explicit TestScene(const std::vector<vxMesh*>& meshes) {
        VorlixTest::SetUpScene(scene, meshes, {new vxMaterial(), new vxMaterial()});
        for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
            VorlixTest::AddChild(scene.mRootNode, ("child" + std::to_string(i)).c_str(), {i});
        }
    }
    std::vector<unsigned int> nodeMeshes(const vxNode* node) const { return VorlixTest::MeshRefs(node); }
    // Joins the lists of all children in order. Entry i belongs to original mesh i as long as each
    // child holds exactly one reference; a child with none or two would shift everything after it.
    std::vector<unsigned int> childMeshes() const {
        std::vector<unsigned int> out;
        for (unsigned int i = 0; i < scene.mRootNode->mNumChildren; ++i) {
            const vxNode* c = scene.mRootNode->mChildren[i];
            for (unsigned int k = 0; k < c->mNumMeshes; ++k) out.push_back(c->mMeshes[k]);
        }
        return out;
    }
};

// Runs the step on the scene in place and returns how many meshes are left. The step is gone
// afterwards, so tests that read its number of comparisons create their own.
unsigned int run(TestScene& t, bool speed = false) {
    FindInstancesProcess step;
    step.SetSpeedFlag(speed);
    step.Execute(&t.scene);
    return t.scene.mNumMeshes;
}

// The given weight goes to vertex 0. Vertex 3 has the full weight 1 in all meshes, so two bones
// differ just by what the test passes in or changes later.
void addBone(vxMesh* mesh, const char* name, float weight) {
    VorlixTest::AddBone(mesh, name, {{0, weight}, {3, 1.f}});
}

TEST(FindInstancesTest, ActivationAndConfiguration) {
    FindInstancesProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_FindInstances));
    // Asking for pre-transformed vertices as well switches the step off, although its own flag is
    // set.
    EXPECT_FALSE(step.IsActive(vxProcess_FindInstances | vxProcess_PreTransformVertices));
    EXPECT_FALSE(step.IsActive(vxProcess_OptimizeGraph));
    EXPECT_FALSE(step.GetSpeedFlag());
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_FAVOUR_SPEED, 1);
    step.SetupProperties(&importer);
    EXPECT_TRUE(step.GetSpeedFlag());
}

TEST(FindInstancesTest, CopyWithinEpsilonIsShared) {
    ScopedTestLogger log;
    vxMesh* copy = twoTriangles();
    // Taken before the vertex is moved. The shift below is 0.3 of this epsilon and must be
    // accepted; the later one of twice the epsilon must not.
    const float eps = ComputePositionEpsilon(copy);
    copy->mVertices[4].x += 0.3f * eps;
    // The first mesh differs by its material and stays. The copy at index 2 joins index 1, so the
    // children read 0, 1, 1, and the root's list 0, 1, 2 shrinks to 0, 1 because a repeated
    // reference is dropped.
    TestScene t({twoTriangles(1), twoTriangles(), copy});
    EXPECT_EQ(run(t), 2u);
    EXPECT_EQ(t.nodeMeshes(t.scene.mRootNode), (std::vector<unsigned int>{0, 1}));
    EXPECT_EQ(t.childMeshes(), (std::vector<unsigned int>{0, 1, 1}));
    EXPECT_TRUE(log.record().contains("FindInstancesProcess finished. Found 1 instances"));
    ExpectValid(&t.scene);

    // A position off by more than the epsilon is another mesh.
    ScopedTestLogger log2;
    vxMesh* moved = twoTriangles();
    moved->mVertices[4].x += 2.f * eps;
    TestScene apart({twoTriangles(), moved});
    EXPECT_EQ(run(apart), 2u);
    EXPECT_TRUE(log2.record().contains("FindInstancesProcess finished. No instanced meshes found"));
}

TEST(FindInstancesTest, ThreeEqualMeshesShareTheFirst) {
    ScopedTestLogger log;
    TestScene t({twoTriangles(), twoTriangles(), twoTriangles()});
    EXPECT_EQ(run(t), 1u);
    // The root listed all three: it now names the kept mesh once.
    EXPECT_EQ(t.nodeMeshes(t.scene.mRootNode), (std::vector<unsigned int>{0}));
    // Unlike the root, each child named a single mesh, so none of them loses its reference.
    EXPECT_EQ(t.childMeshes(), (std::vector<unsigned int>{0, 0, 0}));
    EXPECT_TRUE(log.record().contains("Found 2 instances"));
    ExpectValid(&t.scene);
}

// Applies one change to the second of two equal meshes and checks whether they are still joined,
// once in the exact mode and once with the speed flag.
TEST(FindInstancesTest, WhatKeepsMeshesApart) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(vxMesh* second);
        bool joined;
        bool joinedWithSpeed;
    };
    // Distances are squared before they meet the limit: 0.03 gives 0.0009 and passes, 0.04 gives
    // 0.0016 and fails. The face order is the one row where the modes differ, as the speed mode
    // accepts it.
    const std::vector<Case> cases = {
        {"material", [](vxMesh* m) { m->mMaterialIndex = 1; }, false, false},
        {"face order",
         [](vxMesh* m) {
             // Swapping the pointers alone is enough because both faces have three corners, so the
             // stored counts stay right.
             std::swap(m->mFaces[0].mIndices, m->mFaces[1].mIndices);
         },
         false, true},
        {"index order within a face",
         [](vxMesh* m) {
             // This turns the triangle's winding round, and the meshes are still joined: the order
             // of corners inside a face does not keep meshes apart.
             std::swap(m->mFaces[0].mIndices[0], m->mFaces[0].mIndices[2]);
         },
         true, true},
        {"normals present", [](vxMesh* m) { m->mNormals = new vxVector3D[6]; }, false, false},
        {"texture coordinate 0.03 off",
         [](vxMesh* m) { m->mTextureCoords[0][2].y += 0.03f; }, true, true},
        {"texture coordinate 0.04 off",
         [](vxMesh* m) { m->mTextureCoords[0][2].y += 0.04f; }, false, false},
        {"texture component count",
         [](vxMesh* m) { m->mNumUVComponents[0] = 1; }, false, false},
        {"colour 0.04 off", [](vxMesh* m) { m->mColors[0][1].a -= 0.04f; }, false, false},
        {"morph target",
         [](vxMesh* m) {
             m->mNumAnimMeshes = 1;
             m->mAnimMeshes = new vxAnimMesh*[1]{new vxAnimMesh()};
         },
         false, false},
    };
    for (const Case& c : cases) {
        for (bool speed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (speed ? " (speed)" : ""));
            ScopedTestLogger log;
            // Built anew for each case and mode, since the scene takes the meshes over and the run
            // may drop one.
            vxMesh* a = twoTriangles();
            vxMesh* b = twoTriangles();
            for (vxMesh* m : {a, b}) {
                // Both meshes get equal texture coordinates and colours before the change, so that
                // the lambdas can write to existing arrays and the changed value is the sole
                // difference.
                m->mTextureCoords[0] = new vxVector3D[6];
                m->mNumUVComponents[0] = 2;
                m->mColors[0] = new vxColor4D[6];
                for (unsigned int k = 0; k < 6; ++k) m->mColors[0][k] = vxColor4D(0.5f, 0.5f, 0.5f, 1.f);
            }
            c.change(b);
            TestScene t({a, b});
            const bool expected = speed ? c.joinedWithSpeed : c.joined;
            EXPECT_EQ(run(t, speed), expected ? 1u : 2u);
        }
    }
}

TEST(FindInstancesTest, FacesWithOtherCornersStayApart) {
    // In both meshes every vertex's last face is the same (0, 0, 1, 1, 1),
    // yet the first triangles differ.
    for (bool speed : {false, true}) {
        SCOPED_TRACE(speed ? "speed" : "exact");
        // Vertex 2 lies in both faces of the first mesh, vertex 3 in both faces of the second. If
        // the later face wins, both meshes give the same face for each vertex, so the exact mode
        // needs a look at the corners themselves. The speed mode is expected to join the two.
        TestScene t({makeMesh(kTwoTriangles, {{0, 1, 2}, {2, 3, 4}}), makeMesh(kTwoTriangles, {{0, 1, 3}, {2, 3, 4}})});
        EXPECT_EQ(run(t, speed), speed ? 1u : 2u);
    }
}

// The first mesh has a bone "hip" with weight 0.5 at vertex 0, and the second varies name, weight
// or offset matrix. In the exact mode 0.505 is near enough and 0.52 is not. With the speed flag
// all four cases are joined, so none of these differences counts there.
TEST(FindInstancesTest, Bones) {
    struct Case {
        const char* what;
        const char* secondName;
        float secondWeight;
        bool offsetDiffers;
        bool joined;
        bool joinedWithSpeed;
    };
    const std::vector<Case> cases = {
        {"equal within 0.01", "hip", 0.505f, false, true, true},
        {"weight 0.02 off", "hip", 0.52f, false, false, true},
        {"offset matrix element", "hip", 0.5f, true, false, true},
        {"another node", "other_hip", 0.5f, false, false, true},
    };
    for (const Case& c : cases) {
        for (bool speed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (speed ? " (speed)" : ""));
            vxMesh* a = twoTriangles();
            vxMesh* b = twoTriangles();
            addBone(a, "hip", 0.5f);
            addBone(b, c.secondName, c.secondWeight);
            // Changes one element of the matrix and leaves name and weights equal, so a failed
            // match can come from the matrix alone.
            if (c.offsetDiffers) b->mBones[0]->mOffsetMatrix.c4 = 2.f;
            TestScene t({a, b});
            const bool expected = speed ? c.joinedWithSpeed : c.joined;
            EXPECT_EQ(run(t, speed), expected ? 1u : 2u);
        }
    }
}

// The order of the arguments matters: a bone on the first mesh alone gives false, a bone on the
// second alone gives true. A caller that needs both directions must not rely on a single call.
TEST(FindInstancesTest, CompareBonesOfMeshesWithoutBones) {
    std::unique_ptr<vxMesh> a(twoTriangles()), b(twoTriangles());
    EXPECT_TRUE(CompareBones(a.get(), b.get()));
    addBone(a.get(), "hip", 0.5f);
    EXPECT_FALSE(CompareBones(a.get(), b.get()));
    EXPECT_TRUE(CompareBones(b.get(), a.get()));
}

TEST(FindInstancesTest, CompareArraysUsesSquaredDistances) {
    const vxVector3D a[2] = {vxVector3D(0, 0, 0), vxVector3D(1, 1, 1)};
    const vxVector3D b[2] = {vxVector3D(0.03f, 0, 0), vxVector3D(1, 1, 1)};
    // The last argument is a limit for the squared distance. The first elements are 0.03 apart,
    // about 0.0009 when squared, which is below 0.001; the plain distance would fail this limit
    // too.
    EXPECT_TRUE(CompareArrays(a, b, 2, 0.001f));
    EXPECT_FALSE(CompareArrays(a, b, 2, 0.0009f));
    // With no elements there is nothing to differ, so even a limit of zero gives true.
    EXPECT_TRUE(CompareArrays(a, b, 0, 0.f));
}

TEST(FindInstancesTest, SceneWithoutMeshes) {
    ScopedTestLogger log;
    vxScene scene;
    FindInstancesProcess step;
    step.Execute(&scene);
    // One line means that the run ends after its opening message and reports no result for a scene
    // without meshes.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.record().contains("FindInstancesProcess begin"));
}

TEST(FindInstancesTest, FaultyIndicesAreNotFollowed) {
    ScopedTestLogger log;
    // Face indices past the vertices, a node index past the meshes.
    vxMesh* a = makeMesh(kTwoTriangles, {{0, 1, 200}, {3, 4, 5}});
    vxMesh* b = makeMesh(kTwoTriangles, {{0, 1, 200}, {3, 4, 5}});
    TestScene t({a, b, twoTriangles()});
    // Replaces the root's reference to the third mesh; that mesh is still reached through its own
    // child. The run must neither follow 77 nor renumber it, so the root ends as 0, 77.
    t.scene.mRootNode->mMeshes[2] = 77;
    EXPECT_EQ(run(t), 2u);
    EXPECT_EQ(t.nodeMeshes(t.scene.mRootNode), (std::vector<unsigned int>{0, 77}));
    EXPECT_EQ(t.childMeshes(), (std::vector<unsigned int>{0, 0, 1}));
}

TEST(FindInstancesTest, ManyMeshesWithFewShapes) {
    ScopedTestLogger log;
    // 600 meshes of three shapes, interleaved: only the first of each stays.
    std::vector<vxMesh*> meshes;
    for (unsigned int i = 0; i < 600; ++i) {
        vxMesh* m = twoTriangles();
        // Vertex 0 gets height 0, 1 or 2, which makes three shapes in turn. Meshes 0, 1 and 2 are
        // the first of their shape and stay, so child i must end at i % 3, and 597 of the 600 are
        // instances.
        m->mVertices[0].z = static_cast<float>(i % 3);
        meshes.push_back(m);
    }
    TestScene t(meshes);
    EXPECT_EQ(run(t), 3u);
    const std::vector<unsigned int> children = t.childMeshes();
    for (unsigned int i = 0; i < 600; ++i) ASSERT_EQ(children[i], i % 3);
    EXPECT_EQ(t.nodeMeshes(t.scene.mRootNode), (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_TRUE(log.record().contains("Found 597 instances"));
    ExpectValid(&t.scene);
}

// Gives 400 meshes that all differ and checks the number of comparisons besides the result, since
// a run that compared all pairs would find the right meshes as well.
TEST(FindInstancesTest, DistinctMeshesAreNotComparedInPairs) {
    // Many meshes of one kind that differ in one stream only: each meets
    // only the few kept meshes its key shares.
    struct Case {
        const char* what;
        void (*vary)(vxMesh* mesh, unsigned int i);
    };
    const std::vector<Case> cases = {
        {"moved", [](vxMesh* m, unsigned int i) {
             // The integer division makes a grid of 50 columns and 8 rows with a spacing of one
             // unit, so no two meshes share a place.
             const vxVector3D place(float(i % 50), float(i / 50), 0);
             for (unsigned int k = 0; k < m->mNumVertices; ++k) m->mVertices[k] += place;
         }},
        {"turned about its centre", [](vxMesh* m, unsigned int i) {
             // Turns about the z direction in steps of 0.002 radians, up to about 0.8 for the last
             // mesh.
             const float a = 0.002f * float(i), c = std::cos(a), s = std::sin(a);
             for (unsigned int k = 0; k < m->mNumVertices; ++k) {
                 vxVector3D& p = m->mVertices[k];
                 // The centre (0.5, 0.5) is subtracted and not added back, so all turned meshes
                 // lie around the origin and differ by their angle alone.
                 p = vxVector3D(c * (p.x - 0.5f) - s * (p.y - 0.5f), s * (p.x - 0.5f) + c * (p.y - 0.5f), p.z);
             }
         }},
        {"texture tile", [](vxMesh* m, unsigned int i) {
             m->mTextureCoords[0] = new vxVector3D[m->mNumVertices];
             m->mNumUVComponents[0] = 2;
             // All vertices of mesh i get the same coordinate i, so neighbouring meshes are a
             // whole tile apart while their positions are equal.
             for (unsigned int k = 0; k < m->mNumVertices; ++k) m->mTextureCoords[0][k] = vxVector3D(float(i), 0, 0);
         }},
        {"normals", [](vxMesh* m, unsigned int i) {
             m->mNormals = new vxVector3D[m->mNumVertices];
             const float a = 0.002f * float(i);
             for (unsigned int k = 0; k < m->mNumVertices; ++k) {
                 // The normals have unit length and lean by 0.002 radians more from mesh to mesh.
                 // They must keep the meshes apart at that small step, a much tighter limit than
                 // for texture coordinates, where 0.03 still passes.
                 m->mNormals[k] = vxVector3D(std::sin(a), 0, std::cos(a));
             }
         }},
        {"corners of the faces", [](vxMesh* m, unsigned int i) {
             // Two triangles over the six points, each of the 20 choices of three.
             std::vector<std::vector<unsigned int>> choices;
             // Counting upwards gives each set of three corners once. That matters because meshes
             // whose faces differ just in the order of their corners would be joined.
             for (unsigned int a = 0; a < 6; ++a) {
                 for (unsigned int b = a + 1; b < 6; ++b) {
                     for (unsigned int c = b + 1; c < 6; ++c) choices.push_back({a, b, c});
                 }
             }
             // Reads i as two digits in base 20, so the 400 meshes use each ordered pair of
             // choices once. For i = 45 the digits are 5 and 2: the first face gets 0, 2, 4 and
             // the second 0, 1, 4.
             const unsigned int pick[2] = {i % 20, i / 20};
             for (unsigned int f = 0; f < 2; ++f) std::copy_n(choices[pick[f]].begin(), 3, m->mFaces[f].mIndices);
         }},
    };
    const unsigned int count = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<vxMesh*> meshes;
        for (unsigned int i = 0; i < count; ++i) {
            meshes.push_back(twoTriangles());
            c.vary(meshes.back(), i);
        }
        TestScene t(meshes);
        FindInstancesProcess step;
        step.Execute(&t.scene);
        EXPECT_EQ(t.scene.mNumMeshes, count);
        // Allows one comparison per mesh on average. Comparing all pairs of 400 meshes would take
        // 79800.
        EXPECT_LE(step.GetNumComparisons(), size_t(count));
    }
}

TEST(FindInstancesTest, NearCopiesAmongManyMeshesAreFoundAsBefore) {
    // Pairs of a mesh and a copy moved by about its epsilon (and its texture
    // coordinates by about theirs), of sizes near powers of two and far
    // apart: the copy joins exactly when the comparison takes it, and finds
    // its original among few others.
    std::mt19937 random(51);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    auto direction = [&]() {
        vxVector3D d(unit(random), unit(random), unit(random));
        // The lower bound prevents a division by a length near zero; a vector shorter than 0.001
        // merely ends up shorter than one.
        return d / std::max(d.Length(), 1e-3f);
    };
    // Shifts as parts of the permitted distance: two clearly inside, one just below the limit,
    // where rounding may decide, and one beyond it.
    const float shares[] = {0.3f, 0.9f, 0.999f, 1.05f};
    const unsigned int pairs = 800;
    std::vector<vxMesh*> meshes;
    std::vector<bool> expected;
    for (unsigned int p = 0; p < pairs; ++p) {
        // The exponent runs from -6 to 6, so sizes range from 1/64 to 64. The tiny random factor
        // puts them just below or just above the power of two.
        const float scale = std::ldexp(1.f + 1e-6f * unit(random), int(p % 13) - 6);
        // Places lie 1000 apart in 40 columns and 20 rows, far more than the largest mesh
        // measures, so a mesh can match nothing but its own partner.
        const vxVector3D place(1000.f * float(p % 40), 1000.f * float(p / 40), 0.5f * unit(random));
        vxMesh* orig = twoTriangles();
        orig->mTextureCoords[0] = new vxVector3D[6];
        orig->mNumUVComponents[0] = 2;
        for (unsigned int k = 0; k < 6; ++k) {
            orig->mVertices[k] = orig->mVertices[k] * scale + place;
            orig->mTextureCoords[0][k] = vxVector3D(0.25f * float(k) + 0.1f * unit(random), 0.5f, 0);
        }
        vxMesh* copy = twoTriangles();
        copy->mTextureCoords[0] = new vxVector3D[6];
        copy->mNumUVComponents[0] = 2;
        const float eps = ComputePositionEpsilon(orig);
        // The two indices step through all 16 combinations of shares. Pair 7 takes 1.05 for the
        // positions and 0.9 for the texture coordinates, so its positions alone should decide
        // against it.
        const float share = shares[p % 4], uvShare = shares[(p / 4) % 4];
        for (unsigned int k = 0; k < 6; ++k) {
            copy->mVertices[k] = orig->mVertices[k] + direction() * (share * eps);
            vxVector3D d = direction();
            // The mesh has two texture components, so the shift must lie in the plane. It is
            // brought back to unit length afterwards, or it would be shorter than intended.
            d.z = 0;
            d = d / std::max(d.Length(), 1e-3f);
            // 0.0316 is about the square root of 0.001, the limit for the squared distance. A
            // share of 1.05 gives about 0.0011 and fails.
            copy->mTextureCoords[0][k] = orig->mTextureCoords[0][k] + d * (uvShare * 0.0316f);
        }
        // The expectation uses the epsilon of the copy, the later mesh of the pair, and not that
        // of the original from which the shift was made.
        const float copyEps = ComputePositionEpsilon(copy);
        expected.push_back(CompareArrays(orig->mVertices, copy->mVertices, 6, copyEps * copyEps) &&
                           CompareArrays(orig->mTextureCoords[0], copy->mTextureCoords[0], 6, 1e-3f));
        // The original must come first, because the earlier mesh is the one that stays. Pair p
        // then has the indices 2p and 2p + 1.
        meshes.push_back(orig);
        meshes.push_back(copy);
    }
    TestScene t(meshes);
    FindInstancesProcess step;
    step.Execute(&t.scene);
    const std::vector<unsigned int> children = t.childMeshes();
    // next is the index the following original should have after the run: a joined pair uses up
    // one index, a separate pair two.
    unsigned int next = 0, joined = 0;
    for (unsigned int p = 0; p < pairs; ++p) {
        SCOPED_TRACE("pair " + std::to_string(p));
        // Stops at the first wrong index, since all later pairs would be off as well.
        ASSERT_EQ(children[2 * p], next);
        EXPECT_EQ(children[2 * p + 1], expected[p] ? next : next + 1);
        next += expected[p] ? 1 : 2;
        joined += expected[p] ? 1 : 0;
    }
    // Both outcomes have to occur, with more than 200 of the 800 pairs joined; otherwise the loop
    // above would prove little.
    EXPECT_GT(joined, pairs / 4);
    EXPECT_LT(joined, pairs);
    EXPECT_EQ(t.scene.mNumMeshes, next);
    EXPECT_LE(step.GetNumComparisons(), size_t(2 * pairs));
}

TEST(FindInstancesTest, AnOverflowingEpsilonTakesEveryFiniteDistance) {
    // Meshes so large that their epsilon is infinite: a copy moved by any
    // distance whose square stays finite repeats its original, one moved
    // further does not.
    const unsigned int pairs = 300;
    std::vector<vxMesh*> meshes;
    for (unsigned int p = 0; p < pairs; ++p) {
        // The square of 1e24 is beyond the float range, so meshes of different pairs have an
        // infinite distance and cannot match.
        const vxVector3D place(1e24f * float(p), 0, 0);
        vxMesh* orig = twoTriangles();
        vxMesh* copy = twoTriangles();
        // Odd pairs move by 1e18, whose square 1e36 is finite and below the infinite limit. Even
        // pairs move by 1e20, whose square overflows, and infinity is not less than infinity.
        const float shift = p % 2 ? 1e18f : 1e20f;
        for (unsigned int k = 0; k < 6; ++k) {
            // An edge of 3e19 has the square 9e38, above the largest float of about 3.4e38, which
            // drives the epsilon to infinity.
            orig->mVertices[k] = orig->mVertices[k] * 3e19f + place;
            copy->mVertices[k] = orig->mVertices[k] + vxVector3D(0, k == 4 ? shift : 0.f, 0);
        }
        ASSERT_TRUE(std::isinf(ComputePositionEpsilon(copy)));
        meshes.push_back(orig);
        meshes.push_back(copy);
    }
    TestScene t(meshes);
    FindInstancesProcess step;
    step.Execute(&t.scene);
    // The 150 odd pairs leave one mesh each and the 150 even pairs two, 450 in all.
    EXPECT_EQ(t.scene.mNumMeshes, pairs + pairs / 2);
    const std::vector<unsigned int> children = t.childMeshes();
    for (unsigned int p = 1; p < pairs; p += 2) ASSERT_EQ(children[2 * p], children[2 * p + 1]);
    EXPECT_LE(step.GetNumComparisons(), size_t(2 * pairs));
}

TEST(FindInstancesTest, TheTableFindsAGrownCopyOfEverySize) {
    // A copy whose corners move out by nearly the epsilon, for sizes over an
    // octave in small steps: the copy's box and epsilon grow, yet its key
    // still meets the original's.
    InstanceTable table;
    std::vector<unsigned int> found;
    for (unsigned int j = 0; j < 7000; ++j) {
        // 1.0001 to the power 7000 is about 2.01, so the sizes cover a full doubling. The power is
        // taken in double to keep the small steps exact enough.
        const float scale = static_cast<float>(std::pow(1.0001, double(j)));
        std::unique_ptr<vxMesh> orig(twoTriangles()), copy(twoTriangles());
        for (unsigned int k = 0; k < 6; ++k) orig->mVertices[k] *= scale;
        const float eps = ComputePositionEpsilon(orig.get());
        for (unsigned int k = 0; k < 6; ++k) {
            // Points from the centre of the box to the vertex. All six vertices are corners of the
            // unit cube, so the length is not zero and the division below is sound.
            vxVector3D out = orig->mVertices[k] - vxVector3D(0.5f, 0.5f, 0.5f) * scale;
            copy->mVertices[k] = orig->mVertices[k] + out / out.Length() * (0.9f * eps);
        }
        const float copyEps = ComputePositionEpsilon(copy.get());
        // Makes sure the comparison would accept this copy; if the table then failed to offer the
        // original, a real instance would be lost.
        ASSERT_TRUE(CompareArrays(orig->mVertices, copy->mVertices, 6, copyEps * copyEps));
        // Removes the original of the previous size, so that 0 can come from the current one
        // alone. The exact match with {0} also requires Gather to replace what found held before.
        table.Clear();
        table.Insert(table.MakeKey(orig.get(), eps, true), 0);
        table.Gather(table.MakeKey(copy.get(), copyEps, true), found);
        ASSERT_EQ(found, std::vector<unsigned int>{0}) << "scale " << scale;
    }
}

TEST(FindInstancesTest, CopiesOfValuesNoComparisonTakesStayApart) {
    // The same change to both of two equal meshes: a value that is no
    // finite number fails every comparison; huge coordinates and missing
    // positions do not.
    struct Case {
        const char* what;
        void (*change)(vxMesh* mesh);
        bool joined;
    };
    const std::vector<Case> cases = {
        {"a position NaN", [](vxMesh* m) { m->mVertices[2].y = std::nanf(""); }, false},
        {"a position infinite", [](vxMesh* m) { m->mVertices[5].x = -HUGE_VALF; }, false},
        {"a texture coordinate NaN",
         [](vxMesh* m) {
             m->mTextureCoords[0] = new vxVector3D[6];
             m->mNumUVComponents[0] = 2;
             m->mTextureCoords[0][1].x = std::nanf("");
         },
         false},
        {"a normal NaN",
         [](vxMesh* m) {
             m->mNormals = new vxVector3D[6];
             m->mNormals[3].z = std::nanf("");
         },
         false},
        {"a colour infinite",
         [](vxMesh* m) {
             m->mColors[0] = new vxColor4D[6];
             m->mColors[0][0].g = HUGE_VALF;
         },
         false},
        {"coordinates near the float range",
         [](vxMesh* m) {
             for (unsigned int k = 0; k < 6; ++k) {
                 // Turns the coordinates 0 and 1 into about -3e38 and 3e38, both still finite. The
                 // extent between them overflows, but the two meshes are equal, so their distances
                 // are zero and they are joined.
                 m->mVertices[k] = (m->mVertices[k] - vxVector3D(0.5f, 0.5f, 0.5f)) * 3e38f * 2.f;
             }
         },
         true},
        {"no positions",
         [](vxMesh* m) {
             delete[] m->mVertices;
             // The pointer must be cleared after the delete, or the mesh's destructor would free
             // the array a second time. The vertex count stays at six.
             m->mVertices = nullptr;
         },
         true},
        {"no positions but normals",
         [](vxMesh* m) {
             delete[] m->mVertices;
             m->mVertices = nullptr;
             m->mNormals = new vxVector3D[6];
             for (unsigned int k = 0; k < 6; ++k) m->mNormals[k] = vxVector3D(0, 0, 1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vxMesh* a = twoTriangles();
        vxMesh* b = twoTriangles();
        // Both meshes get the same change, so they are equal value by value and a refusal can come
        // just from values that fail to compare.
        c.change(a);
        c.change(b);
        TestScene t({a, b});
        EXPECT_EQ(run(t), c.joined ? 1u : 2u);
    }
}

} // namespace

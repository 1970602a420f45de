// Splitting meshes by face count and by vertex count.
#include "postprocess/SplitLargeMeshesProcess_Triangle.h"
#include "postprocess/SplitLargeMeshesProcess_Vertex.h"

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::AddBone;
using VorlixTest::ExpectValid;
using VorlixTest::FaceIndices;
using VorlixTest::MeshRefs;
using VorlixTest::PrimitiveTypesOf;
using VorlixTest::SceneWithRoot;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SeparateFaces;
using VorlixTest::SetFaces;
using VorlixTest::SetMeshRefs;
using VorlixTest::VertexTags;

// One inner vector per face, holding its corner vertex indices. The lengths may differ, so a
// triangle {0, 1, 2} and a line {0, 1} can stand in one mesh.
typedef std::vector<std::vector<unsigned int>> Faces;
// The weights of one bone. AddBones takes a list of these, and the position in that list becomes
// the bone's number.
typedef std::vector<std::pair<unsigned int, float>> Weights; // (vertex, weight)

// Vertex v sits at (v, 2v, 3v) with normal (0, 0, 1) and texture coordinate (v, 0, 0).
vxMesh* MakeMesh(unsigned int numVertices, const Faces& faces, const char* name = "m") {
    vxMesh* mesh = new vxMesh();
    mesh->mName.Set(name);
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    mesh->mNormals = new vxVector3D[numVertices];
    mesh->mTextureCoords[0] = new vxVector3D[numVertices];
    // The component count is a field apart from the coordinate array, so a split has to carry it
    // over as well. Tests below compare it with this 2 on the sub-meshes.
    mesh->mNumUVComponents[0] = 2;
    for (unsigned int v = 0; v < numVertices; ++v) {
        // The x coordinate equals the vertex's index in the source mesh. After a split a copied
        // vertex still shows which source vertex it came from, whatever its new index is. The
        // counts used here are small enough for float to hold them exactly.
        mesh->mVertices[v] = vxVector3D(float(v), float(2 * v), float(3 * v));
        mesh->mNormals[v] = vxVector3D(0.f, 0.f, 1.f);
        mesh->mTextureCoords[0][v] = vxVector3D(float(v), 0.f, 0.f);
    }
    SetFaces(mesh, faces);
    // Derived from the same face list, so a mix of triangles and lines sets both types on the
    // source mesh.
    mesh->mPrimitiveTypes = PrimitiveTypesOf(faces);
    return mesh;
}

// Bone b is marked twice, by the name "bone" + b and by b in its offset matrix. A test can then
// tell which source bone a sub-mesh bone was copied from even when its position in mBones has
// changed.
void AddBones(vxMesh* mesh, const std::vector<Weights>& bones) {
    for (size_t b = 0; b < bones.size(); ++b) {
        // The temporary string lives until the end of the whole statement, so the pointer from
        // c_str() is valid during the AddBone call.
        AddBone(mesh, ("bone" + std::to_string(b)).c_str(), bones[b])->mOffsetMatrix.a4 = float(b);
    }
}

// A scene holding the meshes; the root lists them in the given order.
std::unique_ptr<vxScene> MakeScene(const std::vector<vxMesh*>& meshes, const std::vector<unsigned int>& rootRefs) {
    std::unique_ptr<vxScene> scene = SceneWithRoot(meshes);
    // The references are indices into meshes. They have to be set before a step runs, because the
    // tests check how the step rewrites them.
    SetMeshRefs(scene->mRootNode, rootRefs);
    return scene;
}


// --- both steps ----------------------------------------------------------------

TEST(SplitLargeMeshesTest, MeshesWithinTheLimitsAreLeftAlone) {
    ScopedTestLogger log;
    auto scene = MakeScene({MakeMesh(6, SeparateFaces(2))}, {0});
    // Kept to check that the very same mesh object stays in the scene, not an equal copy.
    vxMesh* before = scene->mMeshes[0];

    SplitLargeMeshesProcess_Triangle triangles;
    SplitLargeMeshesProcess_Vertex vertices;
    // Both limits equal the mesh's own counts, 2 faces and 6 vertices, so this pins down that a
    // mesh exactly at the limit is not split.
    triangles.mLimit = 2;
    vertices.mLimit = 6;
    triangles.Execute(scene.get());
    vertices.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 1u);
    EXPECT_EQ(scene->mMeshes[0], before);
    EXPECT_TRUE(log.record().contains("SplitLargeMeshesProcess_Triangle begin"));
    EXPECT_TRUE(log.record().contains("SplitLargeMeshesProcess_Triangle finished. There was nothing to do"));
    EXPECT_TRUE(log.record().contains("SplitLargeMeshesProcess_Vertex begin"));
    EXPECT_TRUE(log.record().contains("SplitLargeMeshesProcess_Vertex finished. There was nothing to do"));
}

TEST(SplitLargeMeshesTest, EachStepReadsItsOwnKeyAndMinusOneSwitchesItOff) {
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_PP_SLM_TRIANGLE_LIMIT, -1);
    importer.SetPropertyInteger(VX_CONFIG_PP_SLM_VERTEX_LIMIT, 7);
    SplitLargeMeshesProcess_Triangle triangles;
    SplitLargeMeshesProcess_Vertex vertices;
    // The defaults have to be read before SetupProperties overwrites them.
    EXPECT_EQ(triangles.mLimit, 1000000u);
    EXPECT_EQ(vertices.mLimit, 1000000u);
    triangles.SetupProperties(&importer);
    vertices.SetupProperties(&importer);
    // The -1 arrives in the unsigned limit as its largest value, which is the value that switches
    // the step off.
    EXPECT_EQ(triangles.mLimit, 0xffffffffu);
    EXPECT_EQ(vertices.mLimit, 7u);
    // Switching off works through the limit, not through the flag: the triangle step still reports
    // itself active and does nothing only once it is executed.
    EXPECT_TRUE(triangles.IsActive(vxProcess_SplitLargeMeshes));
    EXPECT_TRUE(vertices.IsActive(vxProcess_SplitLargeMeshes));
    EXPECT_FALSE(vertices.IsActive(vxProcess_SplitByBoneCount));

    // Created after the setup, so the check for an empty log covers the two Execute calls alone.
    ScopedTestLogger log;
    // With the 7 read above, the 30 vertices would be over the limit. The off value replaces it so
    // that both steps are tested switched off.
    vertices.mLimit = 0xffffffffu;
    auto scene = MakeScene({MakeMesh(30, SeparateFaces(10))}, {0});
    triangles.Execute(scene.get());
    vertices.Execute(scene.get());
    EXPECT_EQ(scene->mNumMeshes, 1u);
    // A step that is off logs not even its begin line, unlike a step that runs and finds nothing
    // to do.
    EXPECT_TRUE(log.lines().empty());
}

TEST(SplitLargeMeshesTest, NodesListAllSubMeshesAtThePlaceOfTheOldIndex) {
    // Mesh 0 stays, mesh 1 is split in two, mesh 2 stays; a deep chain below
    // the root lists them in another order.
    auto scene = MakeScene({MakeMesh(3, SeparateFaces(1)), MakeMesh(9, SeparateFaces(3)),
                            MakeMesh(3, SeparateFaces(1))},
                           {2, 1, 0});
    // The chain is 100,000 nodes deep. A walk that recursed once per level would need as many
    // stack frames, so this also tests that updating the references copes with depth.
    vxNode* deepest = scene->mRootNode;
    for (int depth = 0; depth < 100000; ++depth) {
        vxNode* child = new vxNode("n" + std::to_string(depth));
        child->mParent = deepest;
        deepest->mNumChildren = 1;
        deepest->mChildren = new vxNode*[1]{child};
        deepest = child;
    }
    deepest->mNumMeshes = 2;
    // The deepest node names the split mesh first and a kept one second, so the walk must reach
    // the end of the chain and also shift the index of the kept mesh.
    deepest->mMeshes = new unsigned int[2]{1, 2};

    SplitLargeMeshesProcess_Triangle step;
    step.mLimit = 2;
    step.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 4u);
    // Mesh 1 has 3 faces and the limit is 2, giving 3 / 2 + 1 = 2 sub-meshes. The old indices map
    // as 0 to {0}, 1 to {1, 2} and 2 to {3}, so {2, 1, 0} becomes {3, 1, 2, 0}.
    EXPECT_EQ(MeshRefs(scene->mRootNode), (std::vector<unsigned int>{3, 1, 2, 0}));
    EXPECT_EQ(MeshRefs(deepest), (std::vector<unsigned int>{1, 2, 3}));
    ExpectValid(scene.get());
}

TEST(SplitLargeMeshesTest, UpdateNodeDropsIndicesWithoutEntries) {
    vxNode node("n");
    node.mNumMeshes = 3;
    node.mMeshes = new unsigned int[3]{0, 5, 1};
    // The position in the list is the new mesh index and the number in each entry is the old one.
    // Old 0 is found at position 1, old 5 nowhere, and old 1 at positions 0 and 2, which gives {1,
    // 0, 2}. The mesh pointers are null, so the update has to work from the numbers alone.
    const SplitLargeMeshesProcess_Triangle::MeshList list = {{nullptr, 1}, {nullptr, 0}, {nullptr, 1}};
    SplitLargeMeshesProcess_Triangle::UpdateNode(&node, list);
    EXPECT_EQ(MeshRefs(&node), (std::vector<unsigned int>{1, 0, 2}));
}

TEST(SplitLargeMeshesTest, InconsistentMeshesAreNotSplit) {
    ScopedTestLogger log;
    vxMesh* mesh = MakeMesh(6, SeparateFaces(2));
    // Index 99 is out of range for 6 vertices. The limits below are under the mesh's 2 faces and 6
    // vertices, so its size alone would call for a split and only the bad index prevents it.
    mesh->mFaces[1].mIndices[2] = 99;
    auto scene = MakeScene({mesh}, {0});

    SplitLargeMeshesProcess_Triangle triangles;
    triangles.mLimit = 1;
    triangles.Execute(scene.get());
    SplitLargeMeshesProcess_Vertex vertices;
    vertices.mLimit = 3;
    vertices.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 1u);
    EXPECT_EQ(scene->mMeshes[0], mesh);
    // One warning from each step, as both write to the same log.
    EXPECT_EQ(log.record().count("has inconsistent data and is not split"), 2u);
}

// --- by face count -------------------------------------------------------------

TEST(SplitLargeMeshesTest, TriangleSplitKeepsEverySubMeshWithinTheLimit) {
    // For 7 faces and limit 3, 7 / 3 + 1 = 3 sub-meshes, with the left-over face going to the
    // last: 2, 2, 3. For 5 faces and limit 1 the formula gives 6, which is capped at 5. The pair 4
    // and 4 is within the limit and stays whole, and limit 0 must end with one face per sub-mesh.
    struct Case {
        unsigned int faces, limit;
        std::vector<unsigned int> sizes;
    };
    // Sub-mesh count F / L + 1 (but never more than F), sizes as even as possible.
    const Case cases[] = {
        {5, 2, {1, 2, 2}}, {4, 4, {4}}, {5, 4, {2, 3}}, {7, 3, {2, 2, 3}},
        {5, 1, {1, 1, 1, 1, 1}}, {3, 0, {1, 1, 1}}, {9, 3, {2, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("faces " + std::to_string(c.faces) + " limit " + std::to_string(c.limit));
        auto scene = MakeScene({MakeMesh(3 * c.faces, SeparateFaces(c.faces))}, {0});
        SplitLargeMeshesProcess_Triangle step;
        step.mLimit = c.limit;
        step.Execute(scene.get());

        ASSERT_EQ(scene->mNumMeshes, c.sizes.size());
        // Runs on across the sub-meshes, so 3 * face + k is the source vertex of corner k. Its
        // final value shows that no face was lost or repeated.
        unsigned int face = 0;
        for (unsigned int s = 0; s < scene->mNumMeshes; ++s) {
            const vxMesh* sub = scene->mMeshes[s];
            EXPECT_EQ(sub->mNumFaces, c.sizes[s]);
            EXPECT_STREQ(sub->mName.data, "m");
            EXPECT_EQ(sub->mPrimitiveTypes, unsigned(vxPrimitiveType_TRIANGLE));
            // Has to hold before the loop below, which reads vertices up to 3 * mNumFaces - 1.
            ASSERT_EQ(sub->mNumVertices, 3 * sub->mNumFaces);
            // Faces in order, each corner its own vertex copied from its source.
            for (unsigned int f = 0; f < sub->mNumFaces; ++f, ++face) {
                // Indices start again at 0 in each sub-mesh, while the copied positions keep the
                // source numbering.
                EXPECT_EQ(FaceIndices(sub->mFaces[f]), (std::vector<unsigned int>{3 * f, 3 * f + 1, 3 * f + 2}));
                for (unsigned int k = 0; k < 3; ++k) {
                    EXPECT_EQ(sub->mVertices[3 * f + k].x, float(3 * face + k));
                    EXPECT_EQ(sub->mTextureCoords[0][3 * f + k].x, float(3 * face + k));
                }
            }
            EXPECT_EQ(sub->mNumUVComponents[0], 2u);
            ASSERT_NE(sub->mNormals, nullptr);
        }
        EXPECT_EQ(face, c.faces);
        ExpectValid(scene.get());
    }
}

TEST(SplitLargeMeshesTest, TriangleSplitGivesEachCornerItsOwnVertexAndItsWeights) {
    ScopedTestLogger log;
    // A strip sharing vertices; bone 0 weighs vertices 0 and 1, bone 1 vertex 4.
    vxMesh* mesh = MakeMesh(5, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}});
    AddBones(mesh, {{{0, 1.f}, {1, 0.5f}}, {{1, 0.5f}, {4, 1.f}}});
    auto scene = MakeScene({mesh}, {0});
    // Vertices 1, 2 and 3 belong to more than one face, and the flag declares that sharing.
    scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;

    SplitLargeMeshesProcess_Triangle step;
    step.mLimit = 2;
    step.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 2u);
    EXPECT_TRUE(log.record().contains("Mesh exceeds the triangle limit. It will be split ..."));
    EXPECT_TRUE(log.record().contains("SplitLargeMeshesProcess_Triangle finished. Meshes have been split"));

    const vxMesh* first = scene->mMeshes[0]; // face (0,1,2)
    EXPECT_EQ(VertexTags(*first), (std::vector<unsigned int>{0, 1, 2}));
    ASSERT_EQ(first->mNumBones, 2u);
    EXPECT_STREQ(first->mBones[0]->mName.data, "bone0");
    ASSERT_EQ(first->mBones[0]->mNumWeights, 2u);
    EXPECT_EQ(first->mBones[0]->mWeights[1].mVertexId, 1u);
    EXPECT_EQ(first->mBones[1]->mOffsetMatrix.a4, 1.f);
    // Bone 1 also weighs vertex 4, but no face of this sub-mesh uses it, so just the weight of
    // vertex 1 remains.
    ASSERT_EQ(first->mBones[1]->mNumWeights, 1u);
    EXPECT_EQ(first->mBones[1]->mWeights[0].mVertexId, 1u);

    const vxMesh* second = scene->mMeshes[1]; // faces (1,2,3), (2,3,4)
    EXPECT_EQ(VertexTags(*second), (std::vector<unsigned int>{1, 2, 3, 2, 3, 4}));
    ASSERT_EQ(second->mNumBones, 2u);
    ASSERT_EQ(second->mBones[0]->mNumWeights, 1u);
    // Source vertex 1 is the first corner here and so becomes vertex 0. The bone's weight for
    // source vertex 0 drops out, as that vertex is not in this sub-mesh.
    EXPECT_EQ(second->mBones[0]->mWeights[0].mVertexId, 0u);
    EXPECT_EQ(second->mBones[0]->mWeights[0].mWeight, 0.5f);
    ASSERT_EQ(second->mBones[1]->mNumWeights, 2u);
    EXPECT_EQ(second->mBones[1]->mWeights[0].mVertexId, 0u);
    // Source vertex 4 is the last of the six corners, hence index 5.
    EXPECT_EQ(second->mBones[1]->mWeights[1].mVertexId, 5u);
    ExpectValid(scene.get());
}

// --- by vertex count -----------------------------------------------------------

TEST(SplitLargeMeshesTest, VertexSplitKeepsSharedVerticesAndEndsFullSubMeshes) {
    ScopedTestLogger log;
    auto scene = MakeScene({MakeMesh(6, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}})}, {0});
    scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;

    SplitLargeMeshesProcess_Vertex step;
    step.mLimit = 4;
    step.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 2u);
    const vxMesh* first = scene->mMeshes[0];
    ASSERT_EQ(first->mNumFaces, 2u);
    // The first two faces share vertices 1 and 2 and fill the limit with four in all. Face (2,3,4)
    // would add a fifth, so it opens the next sub-mesh.
    EXPECT_EQ(VertexTags(*first), (std::vector<unsigned int>{0, 1, 2, 3}));
    EXPECT_EQ(FaceIndices(first->mFaces[1]), (std::vector<unsigned int>{1, 2, 3}));
    const vxMesh* second = scene->mMeshes[1];
    ASSERT_EQ(second->mNumFaces, 2u);
    // Vertices 2 and 3 are copied into both sub-meshes. Sharing is kept within a sub-mesh but not
    // between them.
    EXPECT_EQ(VertexTags(*second), (std::vector<unsigned int>{2, 3, 4, 5}));
    // Source vertices 2, 3 and 4, renumbered in the order in which the faces first use them.
    EXPECT_EQ(FaceIndices(second->mFaces[0]), (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_EQ(FaceIndices(second->mFaces[1]), (std::vector<unsigned int>{1, 2, 3}));
    EXPECT_STREQ(second->mName.data, "m");
    EXPECT_EQ(second->mNumUVComponents[0], 2u);
    EXPECT_EQ(MeshRefs(scene->mRootNode), (std::vector<unsigned int>{0, 1}));
    EXPECT_TRUE(log.record().contains("SplitLargeMeshesProcess_Vertex finished. Meshes have been split"));
    ExpectValid(scene.get());
}

TEST(SplitLargeMeshesTest, VertexSplitEndsASubMeshAtTheFirstFaceThatDoesNotFit) {
    // Limit 4: (3,4,5) does not fit next to (0,1,2); the line (0,1) would fit
    // the first sub-mesh but comes later, and does not fit the second.
    vxMesh* mesh = MakeMesh(6, {{0, 1, 2}, {3, 4, 5}, {0, 1}});
    auto scene = MakeScene({mesh}, {0});
    SplitLargeMeshesProcess_Vertex step;
    step.mLimit = 4;
    step.Execute(scene.get());

    ASSERT_EQ(scene->mNumMeshes, 3u);
    EXPECT_EQ(VertexTags(*scene->mMeshes[0]), (std::vector<unsigned int>{0, 1, 2}));
    EXPECT_EQ(VertexTags(*scene->mMeshes[1]), (std::vector<unsigned int>{3, 4, 5}));
    EXPECT_EQ(VertexTags(*scene->mMeshes[2]), (std::vector<unsigned int>{0, 1}));
    // The source mesh mixes triangles and lines. The types of a sub-mesh follow from the faces it
    // received, so this one holds the line type alone.
    EXPECT_EQ(scene->mMeshes[2]->mPrimitiveTypes, unsigned(vxPrimitiveType_LINE));
    ExpectValid(scene.get());
}

TEST(SplitLargeMeshesTest, VertexSplitCarriesTheWeightsOfEachCopiedVertex) {
    auto scene = MakeScene({MakeMesh(6, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}})}, {0});
    scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
    // bone0 weighs vertex 0 only; bone1 vertices 2 and 5; bone2 vertex 3.
    AddBones(scene->mMeshes[0], {{{0, 1.f}}, {{2, 0.25f}, {5, 1.f}}, {{2, 0.75f}, {3, 1.f}}});

    SplitLargeMeshesProcess_Vertex step;
    step.mLimit = 4;
    step.Execute(scene.get());
    ASSERT_EQ(scene->mNumMeshes, 2u);

    const vxMesh* first = scene->mMeshes[0]; // sources 0 1 2 3
    ASSERT_EQ(first->mNumBones, 3u);
    EXPECT_STREQ(first->mBones[1]->mName.data, "bone1");
    // Vertex 5, the bone's other vertex, went to the second sub-mesh.
    ASSERT_EQ(first->mBones[1]->mNumWeights, 1u);
    EXPECT_EQ(first->mBones[1]->mWeights[0].mVertexId, 2u);
    EXPECT_EQ(first->mBones[1]->mWeights[0].mWeight, 0.25f);
    ASSERT_EQ(first->mBones[2]->mNumWeights, 2u);

    const vxMesh* second = scene->mMeshes[1]; // sources 2 3 4 5; bone0 is absent
    // A bone left without weights is omitted, so the bones after it move up: bone1 is at index 0
    // and bone2 at index 1.
    ASSERT_EQ(second->mNumBones, 2u);
    EXPECT_STREQ(second->mBones[0]->mName.data, "bone1");
    ASSERT_EQ(second->mBones[0]->mNumWeights, 2u);
    EXPECT_EQ(second->mBones[0]->mWeights[0].mVertexId, 0u);
    // Source vertex 5 is the fourth vertex of this sub-mesh.
    EXPECT_EQ(second->mBones[0]->mWeights[1].mVertexId, 3u);
    EXPECT_EQ(second->mBones[0]->mWeights[1].mWeight, 1.f);
    EXPECT_STREQ(second->mBones[1]->mName.data, "bone2");
    // The matrix still carries the source bone's number 2 although the bone now sits at index 1.
    EXPECT_EQ(second->mBones[1]->mOffsetMatrix.a4, 2.f);
    ExpectValid(scene.get());
}

TEST(SplitLargeMeshesTest, VertexSplitGivesFacesLargerThanTheLimitASubMeshEach) {
    // Limits 0 and 1 and 2 are below the triangle size: every triangle ends up
    // alone, and the split ends.
    for (unsigned int limit : {0u, 1u, 2u}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        // A new log for each limit, so that a warning from one round cannot satisfy the check in
        // the next.
        ScopedTestLogger log;
        auto scene = MakeScene({MakeMesh(5, {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}), MakeMesh(1, {{0}})}, {0, 1});
        scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
        SplitLargeMeshesProcess_Vertex step;
        step.mLimit = limit;
        step.Execute(scene.get());

        // Three from the triangles and one from the point mesh. The point exceeds limit 0 but has
        // a single face, so it yields one mesh at each of the three limits.
        ASSERT_EQ(scene->mNumMeshes, 4u);
        for (unsigned int s = 0; s < 3; ++s) {
            EXPECT_EQ(scene->mMeshes[s]->mNumFaces, 1u);
            EXPECT_EQ(scene->mMeshes[s]->mNumVertices, 3u);
        }
        EXPECT_EQ(scene->mMeshes[3]->mNumVertices, 1u);
        EXPECT_EQ(MeshRefs(scene->mRootNode), (std::vector<unsigned int>{0, 1, 2, 3}));
        EXPECT_TRUE(log.record().contains("has faces with more corners than the vertex limit"));
        ExpectValid(scene.get());
    }
}

TEST(SplitLargeMeshesTest, VertexSplitDropsUnusedVerticesOfASingleSubMesh) {
    // Vertices 3 to 9 are used by no face: one sub-mesh replaces the mesh.
    auto scene = MakeScene({MakeMesh(10, {{0, 1, 2}})}, {0});
    vxMesh* before = scene->mMeshes[0];
    SplitLargeMeshesProcess_Vertex step;
    // The 10 stored vertices exceed the limit and trigger the split, although the one face needs
    // only 3.
    step.mLimit = 4;
    step.Execute(scene.get());
    ASSERT_EQ(scene->mNumMeshes, 1u);
    // Only the address is compared, because the old mesh is no longer part of the scene.
    EXPECT_NE(scene->mMeshes[0], before);
    EXPECT_EQ(scene->mMeshes[0]->mNumVertices, 3u);
    ExpectValid(scene.get());
}

} // namespace

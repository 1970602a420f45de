// Sorting by primitive type: mixed meshes are split into one mesh per type,
// removed types are dropped and node mesh lists follow.
#include "postprocess/SortByPTypeProcess.h"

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
using VorlixTest::AddChild;
using VorlixTest::ExpectValid;
using VorlixTest::MeshRefs;
using VorlixTest::PrimitiveTypesOf;
using VorlixTest::SceneWithRoot;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetFaces;
using VorlixTest::VertexTags;

// Checks the step that splits meshes by primitive type, drops the types named in a mask and
// rewrites the mesh lists of the nodes. MakeMesh writes the vertex number into each stream, so a
// vertex in an output mesh can be traced back to its source. RunWithMask hands the mask over
// through an Importer, while tests that remove nothing execute a default step directly. Within one
// input mesh the outputs follow the order points, lines, triangles, polygons, and they take the
// place of that mesh in the scene. The expected indices in these tests rest on that order.
typedef std::vector<unsigned int> Indices;

/** A mesh over positions (i, 10 * i, 0) with normals, two UV sets and a
 *  colour set derived from the vertex number, so copies can be traced. */
vxMesh* MakeMesh(unsigned int numVertices, const std::vector<Indices>& faces, const char* name = "mesh") {
    vxMesh* mesh = new vxMesh();
    mesh->mName = name;
    mesh->mMaterialIndex = 0;
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    mesh->mNormals = new vxVector3D[numVertices];
    mesh->mTextureCoords[0] = new vxVector3D[numVertices];
    mesh->mTextureCoords[1] = new vxVector3D[numVertices];
    // The two sets have different component counts, so exchanging them in a copy would be noticed.
    mesh->mNumUVComponents[0] = 2;
    mesh->mNumUVComponents[1] = 3;
    mesh->mColors[0] = new vxColor4D[numVertices];
    for (unsigned int v = 0; v < numVertices; ++v) {
        const float f = float(v);
        // Vertex 3, for example, gets position (3, 30, 0), normal (0, 0, 3), texture coordinates
        // (3, 0, 0) and (0, 3, 1), and red 3. The number sits in different components, so streams
        // that were mixed up would not match.
        mesh->mVertices[v] = vxVector3D(f, 10 * f, 0);
        mesh->mNormals[v] = vxVector3D(0, 0, f);
        mesh->mTextureCoords[0][v] = vxVector3D(f, 0, 0);
        mesh->mTextureCoords[1][v] = vxVector3D(0, f, 1);
        mesh->mColors[0][v] = vxColor4D(f, 0, 0, 1);
    }
    // Face indices are not compared with numVertices here; MalformedInputIsHandledSafely uses this
    // to build faces that point past the vertices.
    SetFaces(mesh, faces);
    // The type mask is derived from the faces. Tests that need a wrong or empty mask overwrite it
    // after this call.
    mesh->mPrimitiveTypes = PrimitiveTypesOf(faces);
    return mesh;
}

// Triangle and Line hold a single face each, so their type mask has one bit and the step keeps
// them as they are unless that type is removed.
vxMesh* Triangle() { return MakeMesh(3, {{0, 1, 2}}, "tri"); }
vxMesh* Line() { return MakeMesh(2, {{0, 1}}, "line"); }

// Lists the number of corners per face in face order, which shows both how many faces arrived and
// of what size.
Indices FaceSizes(const vxMesh& mesh) {
    Indices out;
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) out.push_back(mesh.mFaces[f].mNumIndices);
    return out;
}

// The mask takes the same route as a user setting. SetupProperties has to come before Execute,
// otherwise the step would still run with its initial mask of 0.
void RunWithMask(vxScene* scene, int mask) {
    Importer importer;
    importer.SetPropertyInteger(VX_CONFIG_PP_SBP_REMOVE, mask);
    SortByPTypeProcess step;
    step.SetupProperties(&importer);
    step.Execute(scene);
}

TEST(SortByPTypeProcess, FlagAndMask) {
    SortByPTypeProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_SortByPType));
    EXPECT_FALSE(step.IsActive(~unsigned(vxProcess_SortByPType)));
    EXPECT_TRUE(step.RequireVerboseFormat());
    EXPECT_EQ(0u, step.GetRemoveMask());

    Importer importer;
    step.SetupProperties(&importer);
    // An importer without the property gives 0, which means that no type is removed.
    EXPECT_EQ(0u, step.GetRemoveMask());
    importer.SetPropertyInteger(VX_CONFIG_PP_SBP_REMOVE, vxPrimitiveType_POINT | vxPrimitiveType_LINE);
    step.SetupProperties(&importer);
    // Point is 1 and line is 2, so the two together make 3.
    EXPECT_EQ(3u, step.GetRemoveMask());
}

TEST(SortByPTypeProcess, SingleTypeMeshesStayAsTheyAre) {
    vxMesh* tri = Triangle();
    vxMesh* line = Line();
    // One bit set: kept whatever the faces hold.
    vxMesh* mislabelled = MakeMesh(5, {{0, 1, 2}, {3, 4}});
    // The faces have three and two corners, so the mask derived by MakeMesh had two bits; this
    // leaves one. The step goes by the mask here and does not look at the faces.
    mislabelled->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    std::unique_ptr<vxScene> scene = SceneWithRoot({tri, line, mislabelled});
    vxNode* child = AddChild(scene->mRootNode, "child", {2, 0});
    // The address is kept, not the contents: if no mesh changes, the node's list must not even be
    // reallocated.
    const unsigned int* childList = child->mMeshes;

    SortByPTypeProcess().Execute(scene.get());

    ASSERT_EQ(3u, scene->mNumMeshes);
    // Pointers are compared, so a copy with equal contents would fail the test.
    EXPECT_EQ(tri, scene->mMeshes[0]);
    EXPECT_EQ(line, scene->mMeshes[1]);
    EXPECT_EQ(mislabelled, scene->mMeshes[2]);
    EXPECT_EQ(2u, mislabelled->mNumFaces);
    EXPECT_EQ(5u, mislabelled->mNumVertices);
    EXPECT_EQ((Indices{0, 1, 2}), MeshRefs(scene->mRootNode));
    EXPECT_EQ(childList, child->mMeshes);
    EXPECT_EQ((Indices{2, 0}), MeshRefs(child));
}

TEST(SortByPTypeProcess, MixedMeshSplitsIntoOneMeshPerTypeWithOwnVertices) {
    ScopedTestLogger log;
    // Two triangles sharing an edge and a line sharing a vertex with them.
    vxMesh* mixed = MakeMesh(5, {{0, 1, 2}, {3, 4}, {1, 3, 2}}, "mixed");
    // An index other than the default 0, so the check on the sub-meshes shows that it was copied.
    mixed->mMaterialIndex = 1;
    std::unique_ptr<vxScene> scene = SceneWithRoot({Triangle(), mixed});
    // Two materials are needed to make index 1 valid when ExpectValid looks at the scene at the
    // end.
    scene->mNumMaterials = 2;
    scene->mMaterials = new vxMaterial*[2]{new vxMaterial(), new vxMaterial()};
    vxNode* child = AddChild(scene->mRootNode, "child", {1});

    SortByPTypeProcess().Execute(scene.get());

    ASSERT_EQ(3u, scene->mNumMeshes);
    // The triangle mesh stays at index 0. The mixed mesh gives way to its lines at 1 and its
    // triangles at 2, although a triangle is its first face.
    const vxMesh& lines = *scene->mMeshes[1];
    const vxMesh& tris = *scene->mMeshes[2];
    EXPECT_EQ(unsigned(vxPrimitiveType_LINE), lines.mPrimitiveTypes);
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), tris.mPrimitiveTypes);
    EXPECT_EQ((Indices{3, 4}), VertexTags(lines));
    // Each face gets vertices of its own. The two triangles share the edge between 1 and 2, yet
    // the output has six vertices, with 1 and 2 appearing twice.
    EXPECT_EQ((Indices{0, 1, 2, 1, 3, 2}), VertexTags(tris));
    EXPECT_EQ((Indices{3, 3}), FaceSizes(tris));
    // Indices are renumbered for the new vertex array: the second triangle, once {1, 3, 2}, now
    // uses vertices 3, 4 and 5.
    EXPECT_EQ(3u, tris.mFaces[1].mIndices[0]);
    EXPECT_EQ(5u, tris.mFaces[1].mIndices[2]);
    for (const vxMesh* m : {&lines, &tris}) {
        EXPECT_STREQ("mixed", m->mName.data);
        EXPECT_EQ(1u, m->mMaterialIndex);
        ASSERT_NE(nullptr, m->mNormals);
        ASSERT_NE(nullptr, m->mTextureCoords[1]);
        ASSERT_NE(nullptr, m->mColors[0]);
        EXPECT_EQ(2u, m->mNumUVComponents[0]);
        EXPECT_EQ(3u, m->mNumUVComponents[1]);
        // A stream the source lacks must stay absent in the copy and not appear as an empty array.
        EXPECT_EQ(nullptr, m->mTangents);
        for (unsigned int v = 0; v < m->mNumVertices; ++v) {
            // The position holds the old vertex number; the other streams must agree with it, or
            // they were copied from another vertex.
            const float origin = m->mVertices[v].x;
            EXPECT_EQ(origin, m->mNormals[v].z);
            EXPECT_EQ(origin, m->mTextureCoords[0][v].x);
            EXPECT_EQ(origin, m->mTextureCoords[1][v].y);
            EXPECT_EQ(origin, m->mColors[0][v].r);
        }
    }
    EXPECT_EQ((Indices{0, 1, 2}), MeshRefs(scene->mRootNode));
    // The child's one reference to the mixed mesh grows into two, one per sub-mesh.
    EXPECT_EQ((Indices{1, 2}), MeshRefs(child));
    EXPECT_TRUE(log.record().contains("SortByPTypeProcess begin"));
    // Counts are of meshes, not faces: the triangles are the untouched mesh and the triangle part
    // of the mixed one.
    EXPECT_TRUE(log.record().contains("Points: 0, Lines: 1, Triangles: 2, Polygons: 0 (Meshes, X = removed)"));
    EXPECT_TRUE(log.record().contains("SortByPTypeProcess finished"));
    ExpectValid(scene.get());
}

TEST(SortByPTypeProcess, RemovedTypesLeaveMeshesAndNodes) {
    ScopedTestLogger log;
    vxMesh* tri = Triangle();
    std::unique_ptr<vxScene> scene =
        SceneWithRoot({Line(), MakeMesh(5, {{0, 1}, {2, 3, 4}}, "mixed"), tri, MakeMesh(1, {{0}}, "point")});
    // Both meshes listed here, the line and the point, disappear entirely, so this node ends up
    // without a list.
    vxNode* child = AddChild(scene->mRootNode, "child", {0, 3});
    vxNode* grandChild = AddChild(child, "grandChild", {3, 1, 0, 2});

    RunWithMask(scene.get(), vxPrimitiveType_POINT | vxPrimitiveType_LINE);

    ASSERT_EQ(2u, scene->mNumMeshes);
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), scene->mMeshes[0]->mPrimitiveTypes);
    // The removed line used vertices 0 and 1, and these go with it.
    EXPECT_EQ((Indices{2, 3, 4}), VertexTags(*scene->mMeshes[0]));
    EXPECT_EQ(tri, scene->mMeshes[1]);
    EXPECT_EQ((Indices{0, 1}), MeshRefs(scene->mRootNode));
    EXPECT_EQ(0u, child->mNumMeshes);
    EXPECT_EQ(nullptr, child->mMeshes);
    // The old list was {3, 1, 0, 2}. Meshes 3 and 0 are gone, the triangles of mesh 1 are now mesh
    // 0 and mesh 2 is now mesh 1, which leaves {0, 1}.
    EXPECT_EQ((Indices{0, 1}), MeshRefs(grandChild));
    // The X marks a removed type, but its count remains: two input meshes held lines, the pure one
    // and the mixed one.
    EXPECT_TRUE(log.record().contains("Points: 1X, Lines: 2X, Triangles: 2, Polygons: 0 (Meshes, X = removed)"));
    ExpectValid(scene.get());
}

TEST(SortByPTypeProcess, LogLineCountsInputMeshesBeforeRemoval) {
    ScopedTestLogger log;
    std::unique_ptr<vxScene> scene = SceneWithRoot({MakeMesh(3, {{0}, {1, 2}}), Triangle()});
    RunWithMask(scene.get(), vxPrimitiveType_POINT);
    EXPECT_TRUE(log.record().contains("Points: 1X, Lines: 1, Triangles: 1, Polygons: 0 (Meshes, X = removed)"));
    // Of the first mesh only the line part is left, and the triangle mesh is kept whole.
    EXPECT_EQ(2u, scene->mNumMeshes);
}

TEST(SortByPTypeProcess, UnknownTypeMaskIsSplitByActualFaces) {
    vxMesh* mesh = MakeMesh(4, {{0, 1, 2}, {0, 2, 3}});
    // With no bit set the mesh does not count as having a single type, so it goes through the
    // split and is sorted by the size of its faces.
    mesh->mPrimitiveTypes = 0;
    std::unique_ptr<vxScene> scene = SceneWithRoot({mesh});
    SortByPTypeProcess().Execute(scene.get());
    ASSERT_EQ(1u, scene->mNumMeshes);
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), scene->mMeshes[0]->mPrimitiveTypes);
    // The two triangles shared vertices 0 and 2; after the split there are six vertices instead of
    // four, although only one mesh comes out.
    EXPECT_EQ((Indices{0, 1, 2, 0, 2, 3}), VertexTags(*scene->mMeshes[0]));
    EXPECT_EQ((Indices{0}), MeshRefs(scene->mRootNode));
    ExpectValid(scene.get());
}

TEST(SortByPTypeProcess, PolygonsOfAllSizesShareOneMesh) {
    std::unique_ptr<vxScene> scene = SceneWithRoot({MakeMesh(7, {{0, 1, 2, 3}, {0, 1, 2}, {2, 3, 4, 5, 6}})});
    SortByPTypeProcess().Execute(scene.get());
    ASSERT_EQ(2u, scene->mNumMeshes);
    // Faces with more than three corners form one type. The triangle between them becomes the mesh
    // before, at index 0.
    const vxMesh& polys = *scene->mMeshes[1];
    EXPECT_EQ(unsigned(vxPrimitiveType_POLYGON), polys.mPrimitiveTypes);
    // Four corners and five corners make nine vertices, as vertices 2 and 3, shared by the two
    // faces, are duplicated.
    EXPECT_EQ(9u, polys.mNumVertices);
    EXPECT_EQ((Indices{4, 5}), FaceSizes(polys));
    EXPECT_EQ((Indices{0, 1, 2, 3, 2, 3, 4, 5, 6}), VertexTags(polys));
    ExpectValid(scene.get());
}

TEST(SortByPTypeProcess, BonesFollowTheirVerticesIntoSubMeshes) {
    // Vertices 0-2 form a triangle, 3-4 a line; vertex 2 is also a point.
    vxMesh* mesh = MakeMesh(5, {{0, 1, 2}, {3, 4}, {2}});
    const struct {
        const char* name;
        std::vector<vxVertexWeight> weights;
    } bones[] = {
        {"triOnly", {{0, 1.f}, {1, 0.5f}}},
        {"shared", {{1, 0.5f}, {2, 1.f}, {4, 1.f}}},
        {"lineOnly", {{3, 1.f}}},
    };
    mesh->mNumBones = 3;
    mesh->mBones = new vxBone*[3];
    for (unsigned int b = 0; b < 3; ++b) {
        vxBone* bone = new vxBone();
        bone->mName = bones[b].name;
        // Gives the bones offsets 1, 2 and 3, so a matrix attached to the wrong bone would be
        // recognised below.
        bone->mOffsetMatrix.a4 = float(b + 1);
        bone->mNumWeights = static_cast<unsigned int>(bones[b].weights.size());
        bone->mWeights = new vxVertexWeight[bone->mNumWeights];
        // Copied into an array of its own, which the bone can hold after the local table is gone.
        std::copy(bones[b].weights.begin(), bones[b].weights.end(), bone->mWeights);
        mesh->mBones[b] = bone;
    }
    std::unique_ptr<vxScene> scene = SceneWithRoot({mesh});

    SortByPTypeProcess().Execute(scene.get());

    ASSERT_EQ(3u, scene->mNumMeshes);
    struct Expected {
        std::vector<std::string> names;
        std::vector<std::vector<std::pair<unsigned int, float>>> weights;
    };
    // Meshes come as points, lines, triangles, and weights are renumbered to the new vertices.
    // "shared" weights vertices 1, 2 and 4: in the point mesh vertex 2 is now 0, in the line mesh
    // vertex 4 is now 1, and in the triangle mesh 1 and 2 keep their numbers. A bone with no
    // weight left in a sub-mesh is omitted there, as "triOnly" is in the first two.
    const Expected expected[] = {
        {{"shared"}, {{{0, 1.f}}}},
        {{"shared", "lineOnly"}, {{{1, 1.f}}, {{0, 1.f}}}},
        {{"triOnly", "shared"}, {{{0, 1.f}, {1, 0.5f}}, {{1, 0.5f}, {2, 1.f}}}},
    };
    for (unsigned int m = 0; m < 3; ++m) {
        const vxMesh& sub = *scene->mMeshes[m];
        // Stops the test on a wrong count, because the loop below uses the bone number to index
        // the expected names and weights.
        ASSERT_EQ(expected[m].names.size(), sub.mNumBones) << "mesh " << m;
        for (unsigned int b = 0; b < sub.mNumBones; ++b) {
            const vxBone& bone = *sub.mBones[b];
            EXPECT_EQ(expected[m].names[b], bone.mName.data);
            // Looks the offset up by name, since a bone's position in a sub-mesh can differ from
            // its position in the source: "shared" moves from 1 to 0 among the points.
            const float offset = bone.mName == vxString(std::string("triOnly")) ? 1.f
                                 : bone.mName == vxString(std::string("shared")) ? 2.f : 3.f;
            EXPECT_EQ(offset, bone.mOffsetMatrix.a4);
            std::vector<std::pair<unsigned int, float>> got;
            for (unsigned int w = 0; w < bone.mNumWeights; ++w)
                got.emplace_back(bone.mWeights[w].mVertexId, bone.mWeights[w].mWeight);
            EXPECT_EQ(expected[m].weights[b], got) << "mesh " << m << " bone " << b;
        }
    }
    ExpectValid(scene.get());
}

TEST(SortByPTypeProcess, NodeListsAreRebuiltFromTheCompleteOldList) {
    // Mesh 0 splits in two, mesh 1 is dropped, mesh 2 splits in three.
    std::unique_ptr<vxScene> scene = SceneWithRoot(
        {MakeMesh(5, {{0, 1}, {2, 3, 4}}), Line(), MakeMesh(6, {{0}, {1, 2}, {3, 4, 5}}), Triangle()});
    vxNode* a = AddChild(scene->mRootNode, "a", {0, 1});
    // Lists the meshes in reverse, so the result shows that the node's own order is kept and not
    // replaced by that of the scene.
    vxNode* b = AddChild(a, "b", {3, 2, 1, 0});
    vxNode* c = AddChild(scene->mRootNode, "c", {1});

    RunWithMask(scene.get(), vxPrimitiveType_POINT | vxPrimitiveType_LINE);
    // Outputs: 0 triangles of mesh 0, 1 triangles of mesh 2, 2 mesh 3.
    ASSERT_EQ(3u, scene->mNumMeshes);
    EXPECT_EQ((Indices{0, 1, 2}), MeshRefs(scene->mRootNode));
    EXPECT_EQ((Indices{0}), MeshRefs(a));
    // Read in the old order 3, 2, 1, 0: mesh 3 is now 2, mesh 2 is now 1, mesh 1 is gone and mesh
    // 0 stays 0.
    EXPECT_EQ((Indices{2, 1, 0}), MeshRefs(b));
    EXPECT_EQ(nullptr, c->mMeshes);
    ExpectValid(scene.get());

    std::unique_ptr<vxScene> grown = SceneWithRoot({MakeMesh(6, {{0}, {1, 2}, {3, 4, 5}}), Triangle()});
    // Here the list becomes longer than before. Mesh 1 is now 3 and mesh 0 turns into 0, 1, 2, so
    // {1, 0} becomes {3, 0, 1, 2}. Writing the result over the old entries would destroy the 0
    // before it had been read.
    vxNode* d = AddChild(grown->mRootNode, "d", {1, 0});
    SortByPTypeProcess().Execute(grown.get());
    ASSERT_EQ(4u, grown->mNumMeshes);
    EXPECT_EQ((Indices{0, 1, 2, 3}), MeshRefs(grown->mRootNode));
    EXPECT_EQ((Indices{3, 0, 1, 2}), MeshRefs(d));
    ExpectValid(grown.get());
}

TEST(SortByPTypeProcess, RemovingEveryTypeKeepsTheSceneWithoutMeshes) {
    ScopedTestLogger log;
    // A point cloud, a line and a mesh of points and lines, with points and
    // lines removed.
    std::unique_ptr<vxScene> scene = SceneWithRoot({MakeMesh(3, {{0}, {1}, {2}}), Line(), MakeMesh(3, {{0}, {1, 2}})});
    AddChild(scene->mRootNode, "child", {2});
    RunWithMask(scene.get(), vxPrimitiveType_POINT | vxPrimitiveType_LINE);
    EXPECT_EQ(0u, scene->mNumMeshes);
    EXPECT_EQ(nullptr, scene->mMeshes);
    EXPECT_EQ(0u, scene->mRootNode->mNumMeshes);
    EXPECT_EQ(0u, scene->mRootNode->mChildren[0]->mNumMeshes);
    // Having no meshes is allowed as long as the scene still has nodes, but it must then be marked
    // incomplete.
    EXPECT_TRUE(scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    EXPECT_TRUE(log.record().contains("SortByPTypeProcess: no meshes remain, the scene is kept without them"));
    ExpectValid(scene.get());

    // Without a node nothing is left: the run fails.
    std::unique_ptr<vxScene> bare = VorlixTest::SceneOf({Line()});
    try {
        RunWithMask(bare.get(), vxPrimitiveType_LINE);
        // Reached only if nothing was thrown. FAIL also leaves the test at once, so the checks
        // after the catch are then not run.
        FAIL() << "expected DeadlyImportError";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ("No meshes remaining", e.what());
    }
    // The exception must leave count and pointer in step, because the scene is still destroyed by
    // its unique_ptr afterwards.
    EXPECT_EQ(0u, bare->mNumMeshes);
    EXPECT_EQ(nullptr, bare->mMeshes);
}

TEST(SortByPTypeProcess, MalformedInputIsHandledSafely) {
    ScopedTestLogger log;
    // Faces addressing no vertex are dropped from the split.
    vxMesh* badFaces = MakeMesh(3, {{0, 1, 2}, {0, 9}, {7}, {1, 2}});
    // A node index beyond the mesh array is dropped.
    std::unique_ptr<vxScene> scene = SceneWithRoot({badFaces});
    // Count and list are replaced together: the old array is released, and the new one holds index
    // 5, which matches no mesh, before the valid 0.
    scene->mRootNode->mNumMeshes = 2;
    delete[] scene->mRootNode->mMeshes;
    scene->mRootNode->mMeshes = new unsigned int[2]{5, 0};

    SortByPTypeProcess().Execute(scene.get());

    ASSERT_EQ(2u, scene->mNumMeshes);
    // The face {1, 2} gives the line mesh and {0, 1, 2} the triangle mesh. The only point face
    // used vertex 7 of a mesh with three vertices, so no point mesh is made.
    EXPECT_EQ((Indices{1, 2}), VertexTags(*scene->mMeshes[0]));
    EXPECT_EQ((Indices{0, 1, 2}), VertexTags(*scene->mMeshes[1]));
    // The 5 is dropped without a replacement, and the 0 turns into the two sub-meshes.
    EXPECT_EQ((Indices{0, 1}), MeshRefs(scene->mRootNode));
    // The two are {0, 9} and {7}, each with one index past the end.
    EXPECT_TRUE(log.record().contains("vertex indices out of range: 2"));
    ExpectValid(scene.get());
}

TEST(SortByPTypeProcess, AnimationMeshesAreNotCarriedIntoSubMeshes) {
    vxMesh* mesh = MakeMesh(5, {{0, 1}, {2, 3, 4}});
    mesh->mNumAnimMeshes = 1;
    mesh->mAnimMeshes = new vxAnimMesh*[1]{new vxAnimMesh()};
    // Matches the five vertices of the mesh before the split; the line and triangle parts have two
    // and three, so the arrays would no longer fit them.
    mesh->mAnimMeshes[0]->mNumVertices = 5;
    mesh->mAnimMeshes[0]->mVertices = new vxVector3D[5];
    std::unique_ptr<vxScene> scene = SceneWithRoot({mesh});
    SortByPTypeProcess().Execute(scene.get());
    ASSERT_EQ(2u, scene->mNumMeshes);
    for (unsigned int m = 0; m < 2; ++m) {
        // Both the count and the pointer must be empty, since the sub-meshes take over other
        // properties of the source.
        EXPECT_EQ(0u, scene->mMeshes[m]->mNumAnimMeshes);
        EXPECT_EQ(nullptr, scene->mMeshes[m]->mAnimMeshes);
    }
}

TEST(SortByPTypeProcess, SceneWithoutMeshesIsSkipped) {
    ScopedTestLogger log;
    vxScene scene;
    // The scene has neither meshes nor a root node. It is skipped rather than rejected: no
    // exception is expected, and the missing begin line shows that the step returned before its
    // normal work.
    SortByPTypeProcess().Execute(&scene);
    EXPECT_TRUE(log.record().contains("SortByPTypeProcess skipped, there are no meshes"));
    EXPECT_FALSE(log.record().contains("SortByPTypeProcess begin"));
}

} // namespace

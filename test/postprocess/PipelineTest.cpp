// The core steps together, through the importer's pipeline.
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "postprocess/MakeVerboseFormatProcess.h"
#include "support/ImportHelpers.h"
#include "support/SceneBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Vorlix;

namespace {

// A quad, a convex hexagon, a concave "L" and a polygon with a collinear run,
// all in the plane z = 0 and sharing corners, with texture coordinates.
const char kPolygons[] =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "v 2 0 0\nv 3 0.5 0\nv 3 1.5 0\nv 2 2 0\nv 1 1.5 0\n"
    "v 4 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\nv 5 3 0\nv 4 3 0\n"
    "v 7 0 0\nv 8 0 0\nv 9 0 0\nv 10 0 0\nv 10 1 0\nv 7 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "f 1/1 2/2 3/3 4/4\n"
    "f 2/1 5/2 6/3 7/4 8/1 9/2\n"
    "f 10/1 11/2 12/3 13/4 14/1 15/2\n"
    "f 16/1 17/2 18/3 19/4 20/1 21/2\n";

// A simple polygon with n corners splits into n - 2 triangles: the quad gives 2 and each of the
// three six-cornered polygons gives 4, so 14 in all. Changing a face line in kPolygons means
// changing this sum with it.
const unsigned int kPolygonTriangles = 2 + 4 + 4 + 4;

// The result belongs to the importer. A test that wants to change the scene or run a step on it by
// hand calls GetOrphanedScene, and then has to delete it itself.
const vxScene* ReadObj(Importer& imp, const std::string& text, unsigned int flags) {
    return VorlixTest::ReadFromMemory(imp, text, flags, "obj");
}

// A zero vector fails this check, and so does one holding NaN, because a comparison with NaN is
// false. The tests therefore need no separate check for broken vectors.
bool IsUnit(const vxVector3D& v) {
    return std::fabs(v.Length() - 1.f) < 1e-4f;
}

// Adds half the length of the cross product of two edges per face, so the mesh must be
// triangulated. Lengths carry no sign, which makes the sum a test of the cut: triangles that
// overlap or stick out of a concave outline push it above the polygon's area instead of cancelling
// out.
double Area(const vxMesh* m) {
    double a = 0;
    for (unsigned int f = 0; f < m->mNumFaces; ++f) {
        const vxFace& face = m->mFaces[f];
        const vxVector3D e1 = m->mVertices[face.mIndices[1]] - m->mVertices[face.mIndices[0]];
        const vxVector3D e2 = m->mVertices[face.mIndices[2]] - m->mVertices[face.mIndices[0]];
        a += 0.5 * (e1 ^ e2).Length();
    }
    return a;
}

} // namespace

// Runs triangulation, both direction steps and joining in one read, then undoes the joining by
// hand. The texture coordinates in kPolygons matter here, as tangents are derived from them. The
// text names no object or material, so the four polygons are expected in a single mesh.
TEST(Pipeline, TriangulateNormalsTangentsJoin) {
    Importer imp;
    const unsigned int flags = vxProcess_Triangulate | vxProcess_GenSmoothNormals | vxProcess_CalcTangents |
                               vxProcess_JoinVertices | vxProcess_ValidateDataStructure;
    const vxScene* s = ReadObj(imp, kPolygons, flags);
    ASSERT_NE(nullptr, s) << imp.GetErrorString();
    EXPECT_TRUE(s->mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT);
    ASSERT_EQ(1u, s->mNumMeshes);
    const vxMesh* m = s->mMeshes[0];
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), m->mPrimitiveTypes);
    ASSERT_EQ(kPolygonTriangles, m->mNumFaces);
    // Area reads three indices per face without checking, so the corner count is looked at first.
    for (unsigned int f = 0; f < m->mNumFaces; ++f) EXPECT_EQ(3u, m->mFaces[f].mNumIndices);
    // Area of the quad, hexagon, L and the collinear-run rectangle.
    EXPECT_NEAR(1.0 + 3.25 + 4.0 + 3.0, Area(m), 1e-4);

    // A corner of its own for every triangle in, fewer vertices out: shared
    // corners with equal attributes are joined.
    EXPECT_LT(m->mNumVertices, 3 * kPolygonTriangles);
    ASSERT_TRUE(m->HasNormals());
    ASSERT_TRUE(m->HasTangentsAndBitangents());
    for (unsigned int i = 0; i < m->mNumVertices; ++i) {
        EXPECT_TRUE(IsUnit(m->mNormals[i])) << i;
        EXPECT_TRUE(IsUnit(m->mTangents[i])) << i;
        EXPECT_TRUE(IsUnit(m->mBitangents[i])) << i;
        // The polygons lie in z = 0, so a smooth normal stays perpendicular to that plane even
        // where faces share a corner. The absolute value leaves open which side it points to.
        EXPECT_NEAR(1.f, std::fabs(m->mNormals[i].z), 1e-4f);
    }

    // Back to one vertex per corner.
    vxScene* own = imp.GetOrphanedScene();
    MakeVerboseFormatProcess verbose;
    verbose.Execute(own);
    EXPECT_FALSE(own->mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT);
    // That is 42 vertices, three for each of the 14 triangles, whatever number was left after
    // joining.
    EXPECT_EQ(3 * kPolygonTriangles, own->mMeshes[0]->mNumVertices);
    delete own;
}

// Triangulation has to give both halves of a split quad their own copies of the corners on the
// diagonal. With shared ones, the flat normal of the second half would overwrite that of the
// first. The folded quad shows this: its halves 0,1,2 and 0,2,3 have normals along (0, -1, 1) and
// (-1, 0, 1).
TEST(Pipeline, TriangulatedPolygonsKeepOneVertexPerCornerForFlatNormals) {
    // A quad folded along its diagonal from corner 0, a flat quad and a
    // pentagon, one vertex per corner (OBJ makes a vertex per corner).
    const char text[] =
        "v 0 0 0\nv 1 0 0\nv 1 1 1\nv 0 1 0\n"
        "v 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\n"
        "v 5 0 0\nv 7 0 0\nv 8 1 0\nv 6 2 0\nv 4.5 1 0\n"
        "f 1 2 3 4\nf 5 6 7 8\nf 9 10 11 12 13\n";
    Importer imp;
    const vxScene* s = ReadObj(imp, text, vxProcess_Triangulate | vxProcess_GenNormals);
    ASSERT_NE(nullptr, s) << imp.GetErrorString();
    ASSERT_EQ(1u, s->mNumMeshes);
    const vxMesh* m = s->mMeshes[0];
    ASSERT_EQ(2u + 2u + 3u, m->mNumFaces);
    // The text has 4 + 4 + 5 = 13 polygon corners while 7 triangles need 21, so this holds only if
    // the corners on the cut lines are duplicated.
    EXPECT_EQ(3 * m->mNumFaces, m->mNumVertices);
    EXPECT_FALSE(s->mFlags & VX_SCENE_FLAGS_NON_VERBOSE_FORMAT);
    vxScene* own = imp.GetOrphanedScene();
    EXPECT_EQ("", VorlixTest::ValidationError(own));

    // Each triangle's corners carry that triangle's own normal.
    for (unsigned int f = 0; f < own->mMeshes[0]->mNumFaces; ++f) {
        const vxMesh* mesh = own->mMeshes[0];
        const unsigned int* idx = mesh->mFaces[f].mIndices;
        const vxVector3D* p = mesh->mVertices;
        const vxVector3D n = ((p[idx[1]] - p[idx[0]]) ^ (p[idx[2]] - p[idx[0]])).Normalize();
        for (unsigned int k = 0; k < 3; ++k) {
            VorlixTest::ExpectNear(mesh->mNormals[idx[k]], n, 1e-5f, "face " + std::to_string(f));
        }
    }
    delete own;

    // Joining afterwards shares the corners of the flat polygons again.
    const vxScene* joined =
        ReadObj(imp, text, vxProcess_Triangulate | vxProcess_GenNormals | vxProcess_JoinVertices);
    ASSERT_NE(nullptr, joined) << imp.GetErrorString();
    // The fold keeps the two corners on its diagonal apart because their normals differ, so that
    // quad ends with 4 + 2 vertices. The flat quad and the pentagon go back to one vertex per
    // polygon corner.
    EXPECT_EQ(6u + 4u + 5u, joined->mMeshes[0]->mNumVertices);
}

// Flat normals cannot be stored where faces share vertices, so the step fails instead of
// overwriting them. The caller sees a null return and an error string, and the importer no longer
// has a scene, so a pointer kept from the earlier read must not be used.
TEST(Pipeline, StepsNeedingVerboseInputRefuseAJoinedScene) {
    Importer imp;
    ASSERT_NE(nullptr, ReadObj(imp, kPolygons, vxProcess_Triangulate | vxProcess_JoinVertices));
    EXPECT_EQ(nullptr, imp.ApplyPostProcessing(vxProcess_GenNormals));
    EXPECT_STREQ("Post-processing order mismatch: expecting pseudo-indexed (\"verbose\") vertices here",
                 imp.GetErrorString());
    EXPECT_EQ(nullptr, imp.GetScene());
}

namespace {
// A unit cube whose faces meet at 90 degrees.
const char kCube[] =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// Number of distinct normals at the corner (0,0,0).
size_t NormalsAtOrigin(const vxMesh* m) {
    // The tolerance in the search keeps rounding differences between equal normals from counting
    // as distinct ones.
    std::vector<vxVector3D> seen;
    for (unsigned int i = 0; i < m->mNumVertices; ++i) {
        if (m->mVertices[i] != vxVector3D(0, 0, 0)) continue;
        bool found = false;
        for (const vxVector3D& n : seen) found = found || n.Equal(m->mNormals[i], 1e-4f);
        if (!found) seen.push_back(m->mNormals[i]);
    }
    return seen.size();
}
} // namespace

// Three faces meet at the origin with 90 degrees between their normals. Limits of 80 and 89 lie
// below that, so each face keeps its own normal and 3 are found; 175 lies above it, so the
// vertices there share a single one.
TEST(Pipeline, SmoothingAngleDecidesWhichNormalsAreShared) {
    struct Case {
        float angle;
        size_t normals;
    } cases[] = {{80.f, 3}, {89.f, 3}, {175.f, 1}};
    for (const Case& c : cases) {
        Importer imp;
        imp.SetPropertyFloat(VX_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, c.angle);
        const vxScene* s = ReadObj(imp, kCube, vxProcess_Triangulate | vxProcess_GenSmoothNormals);
        ASSERT_NE(nullptr, s) << imp.GetErrorString();
        EXPECT_EQ(c.normals, NormalsAtOrigin(s->mMeshes[0])) << c.angle;
    }
}

TEST(Pipeline, StepsThatRemoveEveryMeshKeepWhatIsLeft) {
    // Each scene loses all its meshes to one step: the rest of the scene is
    // returned, flagged incomplete, and passes validation.
    struct Case {
        const char* name;
        const char* text;
        unsigned int flags;
        const char* key;
        int value;
    };
    // In the second case, 1 2 1 collapses to a line and 2 2 2 to a point, and the removal setting
    // discards both. The last text has no face line at all, so there is no mesh from the start.
    const Case cases[] = {
        {"point cloud without points and lines", "v 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n", vxProcess_SortByPType,
         VX_CONFIG_PP_SBP_REMOVE, vxPrimitiveType_POINT | vxPrimitiveType_LINE},
        {"degenerate faces removed", "v 0 0 0\nv 1 0 0\nf 1 2 1\nf 2 2 2\n",
         vxProcess_FindDegenerates | vxProcess_SortByPType, VX_CONFIG_PP_FD_REMOVE, 1},
        {"no usable positions", "v 1 1 1\nv 1 1 1\nv 1 1 1\nf 1 2 3\n", vxProcess_FindInvalidData, "", 0},
        {"no meshes for the graph", "v 1 1 1\nv 1 1 1\nv 1 1 1\n", vxProcess_OptimizeGraph, "", 0},
    };
    // Every step that works on meshes runs as well, on what is left.
    const unsigned int common =
        vxProcess_ValidateDataStructure | vxProcess_CalcTangents | vxProcess_JoinVertices | vxProcess_MakeLeftHanded |
        vxProcess_Triangulate | vxProcess_GenSmoothNormals | vxProcess_SplitLargeMeshes | vxProcess_LimitBoneWeights |
        vxProcess_ImproveCacheLocality | vxProcess_RemoveRedundantMats | vxProcess_FixInfacingNormals |
        vxProcess_ComputeUVMapping | vxProcess_TextureTransform | vxProcess_FindInstances | vxProcess_OptimizeMeshes |
        vxProcess_FlipUVs | vxProcess_FlipWindingOrder | vxProcess_SplitByBoneCount | vxProcess_Debone;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Importer imp;
        if (*c.key) imp.SetPropertyInteger(c.key, c.value);
        const vxScene* s = ReadObj(imp, c.text, common | c.flags);
        // Not fatal, so that one failing scene does not keep the remaining cases from running; the
        // continue below then avoids the null pointer.
        EXPECT_NE(nullptr, s) << imp.GetErrorString();
        if (!s) continue;
        EXPECT_EQ(0u, s->mNumMeshes);
        EXPECT_TRUE(s->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        vxScene* own = imp.GetOrphanedScene();
        EXPECT_EQ("", VorlixTest::ValidationError(own));
        delete own;
    }
}

// Both faces of the middle object repeat a corner, so removing them empties its mesh and the mesh
// goes too. Nodes refer to meshes by index, so the references have to be renumbered when an entry
// disappears.
TEST(Pipeline, OneFullyDegenerateMeshIsDroppedAndTheOthersStay) {
    const char text[] =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
        "o good\nf 1 2 3\no bad\nf 1 1 2\nf 4 4 4\no alsogood\nf 2 4 3\n";
    Importer imp;
    imp.SetPropertyInteger(VX_CONFIG_PP_FD_REMOVE, 1);
    const vxScene* s = ReadObj(imp, text, vxProcess_ValidateDataStructure | vxProcess_FindDegenerates);
    ASSERT_NE(nullptr, s) << imp.GetErrorString();
    EXPECT_EQ(2u, s->mNumMeshes);
    // Losing one mesh of three does not make a scene incomplete; the flag is expected when no mesh
    // is left, as in the test above.
    EXPECT_FALSE(s->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    vxScene* own = imp.GetOrphanedScene();
    EXPECT_EQ("", VorlixTest::ValidationError(own));
    delete own;
}

// Detecting and flipping normals that point into the object.
#include "postprocess/FixInfacingNormalsProcess.h"

#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/postprocess.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace Vorlix;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetFaces;

// A cube of edge 2 around the origin with smooth corner normals.
std::unique_ptr<vxMesh> smoothCube(float normalSign) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mNumVertices = 8;
    mesh->mVertices = new vxVector3D[8];
    mesh->mNormals = new vxVector3D[8];
    // A corner at (±1, ±1, ±1) is √3 away from the origin, so this factor turns its position into
    // a unit normal. Corner 7 gets about 0.577 on each axis, or -0.577 with a sign of -1, which
    // points at the centre.
    const float s = normalSign / std::sqrt(3.f);
    for (unsigned int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick the side on x, y and z: i = 5 gives (1, -1, 1).
        const vxVector3D p((i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f);
        mesh->mVertices[i] = p;
        mesh->mNormals[i] = vxVector3D(p.x * s, p.y * s, p.z * s);
    }
    // The winding is outward for either normalSign; only the normals change. The tests rely on
    // face 0 being {0, 2, 3, 1}.
    SetFaces(mesh.get(), {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
    return mesh;
}

// A verbose cube of edge 2 with one flat unit normal per face; sign[axis]
// is +1 for outward normals on the two faces across that axis, -1 for inward.
std::unique_ptr<vxMesh> flatCube(const float sign[3]) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    // Six faces with four corners of their own, because a shared corner could not hold three
    // different flat normals.
    mesh->mNumVertices = 24;
    mesh->mVertices = new vxVector3D[24];
    mesh->mNormals = new vxVector3D[24];
    std::vector<std::vector<unsigned int>> faces;
    unsigned int v = 0;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.f, 1.f}) {
            // The two axes that span the face: for axis 1 they are 2 and 0.
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            std::vector<unsigned int> face;
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                p[axis] = side;
                // Corners 0 to 3 run round the square as (-1, -1), (1, -1), (1, 1), (-1, 1) in u
                // and w, so the outline does not cross itself.
                p[u] = (corner == 1 || corner == 2) ? 1.f : -1.f;
                p[w] = (corner >= 2) ? 1.f : -1.f;
                float n[3] = {0.f, 0.f, 0.f};
                // On the side at -1 with a sign of 1 this is -1, pointing away from the centre; a
                // sign of -1 turns it inwards.
                n[axis] = side * sign[axis];
                mesh->mVertices[v] = vxVector3D(p[0], p[1], p[2]);
                mesh->mNormals[v] = vxVector3D(n[0], n[1], n[2]);
                // Vertices are numbered in the order they are written, so each face refers to four
                // consecutive ones.
                face.push_back(v++);
            }
            faces.push_back(face);
        }
    }
    SetFaces(mesh.get(), faces);
    return mesh;
}

TEST(FixInfacingNormalsTest, OutwardNormalsAreLeftAlone) {
    ScopedTestLogger log;
    vxScene scene;
    scene.mNumMeshes = 1;
    // release() hands the mesh over to the scene, which leaves it with just one owner.
    scene.mMeshes = new vxMesh*[1]{smoothCube(1.f).release()};
    FixInfacingNormalsProcess step;
    step.Execute(&scene);
    // Vertex 7 is the corner (1, 1, 1), so its outward normal has a positive x.
    EXPECT_GT(scene.mMeshes[0]->mNormals[7].x, 0.f);
    // Face 0 starts as {0, 2, 3, 1}; reversed, it would hold 3 here.
    EXPECT_EQ(scene.mMeshes[0]->mFaces[0].mIndices[1], 2u);
    EXPECT_TRUE(log.record().contains("FixInfacingNormalsProcess begin"));
    EXPECT_TRUE(log.record().contains("FixInfacingNormalsProcess finished. No changes to the scene."));
    EXPECT_FALSE(log.record().contains("facing inwards"));
}

TEST(FixInfacingNormalsTest, InwardNormalsAreFlippedWithTheWinding) {
    ScopedTestLogger log;
    vxScene scene;
    scene.mNumMeshes = 2;
    // An outward mesh comes first, so the log checks below also prove that the message names the
    // right mesh index.
    scene.mMeshes = new vxMesh*[2]{smoothCube(1.f).release(), smoothCube(-1.f).release()};
    // The step changes the mesh in place, so a second, equal cube serves as the state before the
    // run.
    const std::unique_ptr<vxMesh> before = smoothCube(-1.f);
    FixInfacingNormalsProcess step;
    step.Execute(&scene);

    const vxMesh* m = scene.mMeshes[1];
    for (unsigned int i = 0; i < 8; ++i) EXPECT_EQ(m->mNormals[i], -before->mNormals[i]);
    for (unsigned int f = 0; f < m->mNumFaces; ++f) {
        // The whole index list is mirrored: {0, 2, 3, 1} becomes {1, 3, 2, 0}.
        for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(m->mFaces[f].mIndices[i], before->mFaces[f].mIndices[3 - i]);
    }
    EXPECT_TRUE(log.record().contains("Mesh 1: Normals are facing inwards (or the mesh is planar)"));
    EXPECT_FALSE(log.record().contains("Mesh 0:"));
    EXPECT_TRUE(log.record().contains("FixInfacingNormalsProcess finished. Found issues."));
}

TEST(FixInfacingNormalsTest, FlatFaceNormalsOnACubeAreNeverFlipped) {
    // Outward, inward, and inward on ±y/±z but outward on ±x.
    const float signs[][3] = {{1.f, 1.f, 1.f}, {-1.f, -1.f, -1.f}, {1.f, -1.f, -1.f}};
    for (const auto& sign : signs) {
        SCOPED_TRACE(testing::Message() << sign[0] << " " << sign[1] << " " << sign[2]);
        auto mesh = flatCube(sign);
        FixInfacingNormalsProcess step;
        EXPECT_FALSE(step.ProcessMesh(mesh.get(), 0));
        // Vertex 0 belongs to the first face built, the one at -1 on x, so its untouched normal
        // has x = -1 * sign[0].
        EXPECT_EQ(mesh->mNormals[0].x, -sign[0]);
    }
}

TEST(FixInfacingNormalsTest, MeshesItCannotJudge) {
    FixInfacingNormalsProcess step;

    // A flat quad, whichever way its normals point.
    for (float nz : {1.f, -1.f}) {
        vxMesh quad;
        quad.mNumVertices = 4;
        // All z are 0, so the quad encloses no volume and has no inside for the normals to point
        // into.
        quad.mVertices = new vxVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        quad.mNormals = new vxVector3D[4]{{0, 0, nz}, {0, 0, nz}, {0, 0, nz}, {0, 0, nz}};
        SetFaces(&quad, {{0, 1, 2, 3}});
        EXPECT_FALSE(step.ProcessMesh(&quad, 0));
        EXPECT_EQ(quad.mNormals[0].z, nz);
    }

    // Lines without normals, normals without positions, no vertices at all.
    vxMesh lines;
    lines.mNumVertices = 2;
    lines.mVertices = new vxVector3D[2]{{0, 0, 0}, {1, 1, 1}};
    SetFaces(&lines, {{0, 1}});
    EXPECT_FALSE(step.ProcessMesh(&lines, 0));

    vxMesh noPositions;
    noPositions.mNumVertices = 3;
    noPositions.mNormals = new vxVector3D[3];
    EXPECT_FALSE(step.ProcessMesh(&noPositions, 0));

    // Both arrays are present here, so the vertex count is the only thing that can make the step
    // give up.
    vxMesh empty;
    empty.mNormals = new vxVector3D[1];
    empty.mVertices = new vxVector3D[1];
    EXPECT_FALSE(step.ProcessMesh(&empty, 0));
    // A null mesh is accepted and reported as unchanged.
    EXPECT_FALSE(step.ProcessMesh(nullptr, 0));

    // Created only now, so the record holds nothing but the run on the empty scene.
    ScopedTestLogger log;
    vxScene scene;
    step.Execute(&scene);
    EXPECT_TRUE(log.record().contains("FixInfacingNormalsProcess finished. No changes to the scene."));
}

TEST(FixInfacingNormalsTest, FlippedMeshWithOddFaces) {
    // Faces with one index or no index array are passed over.
    auto mesh = smoothCube(-1.f);
    // Only the faces are replaced. The inward normals and the positions stay, so the mesh is still
    // judged as one to flip.
    delete[] mesh->mFaces;
    mesh->mNumFaces = 3;
    mesh->mFaces = new vxFace[3];
    mesh->mFaces[0].mNumIndices = 1;
    mesh->mFaces[0].mIndices = new unsigned int[1]{5};
    mesh->mFaces[1].mNumIndices = 4; // no array
    mesh->mFaces[2].mNumIndices = 3;
    mesh->mFaces[2].mIndices = new unsigned int[3]{0, 1, 2};
    FixInfacingNormalsProcess step;
    // True because the normals were flipped, even though two of the three faces have nothing to
    // reverse.
    EXPECT_TRUE(step.ProcessMesh(mesh.get(), 0));
    EXPECT_EQ(mesh->mFaces[0].mIndices[0], 5u);
    // The one proper face goes from {0, 1, 2} to {2, 1, 0}, so the odd faces before it did not end
    // the loop early.
    EXPECT_EQ(mesh->mFaces[2].mIndices[0], 2u);
    EXPECT_EQ(mesh->mFaces[2].mIndices[1], 1u);
    EXPECT_EQ(mesh->mFaces[2].mIndices[2], 0u);
}

TEST(FixInfacingNormalsTest, IsActive) {
    FixInfacingNormalsProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_FixInfacingNormals));
    EXPECT_FALSE(step.IsActive(vxProcess_LimitBoneWeights));
}

} // namespace

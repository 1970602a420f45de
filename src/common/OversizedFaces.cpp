/*
 * Replaces each face of more than VX_MAX_FACE_INDICES corners by triangles at the same place in
 * the face order. For each mesh, SplitMesh first cuts the large faces into corner numbers, then
 * checks the totals against the format's limits, builds the new faces and vertex copies, and only
 * then changes the mesh. Faces that cannot be cut are dropped and the scene is marked incomplete.
 * The scratch buffers and the counts are shared by all meshes of the scene, so each kind of
 * warning is logged at most once.
 */
#include "common/OversizedFaces.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/Exporter.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/InputLimits.h"
#include "common/PolygonTriangulator.h"
#include "common/VertexCopies.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

namespace {

bool IsOversized(const vxFace& face) {
    return face.mNumIndices > VX_MAX_FACE_INDICES;
}

struct Scratch {
    PolygonTriangulator triangulator;
    std::vector<TriangulatorPoint> points;
    // The triangles of a mesh's large faces as corner numbers, three by
    // three, and per large face the end of its own in `corners`.
    std::vector<uint32_t> corners;
    // With ends 120000, 120000, 300000 the first large face has 40000 triangles, the second was
    // dropped and the third has 60000.
    std::vector<size_t> ends;
};

struct Counts {
    unsigned int split = 0;
    unsigned int dropped = 0;
};

// One index out of range rejects the whole face, which lets CutFace read positions without further
// checks.
bool AddressesVertices(const vxMesh& mesh, const vxFace& face) {
    if (!mesh.mVertices || !face.mIndices) return false;
    for (unsigned int i = 0; i < face.mNumIndices; ++i) {
        if (face.mIndices[i] >= mesh.mNumVertices) return false;
    }
    return true;
}

// Appends the triangles of the face to s.corners; false when the face
// addresses no vertex.
bool CutFace(const vxMesh& mesh, const vxFace& face, Scratch& s) {
    if (!AddressesVertices(mesh, face)) return false;
    const vxVector3D* vertices = mesh.mVertices;
    const unsigned int* indices = face.mIndices;
    auto position = [vertices, indices](size_t i) {
        const vxVector3D& p = vertices[indices[i]];
        return SpatialPoint{p.x, p.y, p.z};
    };
    // The allowance of tests grows with the corner count, so the work spent on a huge face stays
    // in proportion to its size.
    s.triangulator.LimitTests(Limits::kOversizedFaceTestsPerCorner * face.mNumIndices);
    // When this gives no triangulation the face becomes a fan, which still counts as split, not
    // dropped.
    if (!TriangulateFlat(s.triangulator, s.points, face.mNumIndices, position, s.corners)) {
        AppendFan(face.mNumIndices, s.corners);
    }
    return true;
}

// Everything is made with the mesh untouched, so that a failed allocation
// leaves it whole; the hand-over cannot fail.
void SplitMesh(vxMesh* mesh, Scratch& s, Counts& counts) {
    const unsigned int numFaces = mesh->mFaces ? mesh->mNumFaces : 0;
    unsigned int first = 0;
    while (first < numFaces && !IsOversized(mesh->mFaces[first])) ++first;
    // A mesh without large faces leaves here unchanged.
    if (first == numFaces) return;

    s.corners.clear();
    s.ends.clear();
    size_t total = first;
    for (unsigned int f = first; f < numFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (!IsOversized(face)) {
            ++total;
            continue;
        }
        const size_t before = s.corners.size();
        if (CutFace(*mesh, face, s)) {
            ++counts.split;
        } else {
            ++counts.dropped;
        }
        // A dropped face gets an entry too, equal to the one before it, because the loops below
        // take one entry per large face.
        s.ends.push_back(s.corners.size());
        total += (s.corners.size() - before) / 3;
    }
    // Checked while total is still a size_t; it is narrowed to unsigned int when stored in the
    // mesh.
    if (total > VX_MAX_FACES) throw DeadlyImportError("A mesh has too many faces once its large faces are split");

    // A verbose mesh stays verbose: the first use of a vertex keeps it,
    // every further one gets a copy.
    const unsigned int numVertices = mesh->mNumVertices;
    const bool verbose = IsVerboseFormat(mesh);
    // An upper bound: each triangle corner adds at most one copy.
    if (verbose && size_t(numVertices) + s.corners.size() > size_t(VX_MAX_VERTICES)) {
        throw DeadlyImportError("A mesh has too many vertices once its large faces are split");
    }
    CornerVertices corner(numVertices, verbose);

    std::unique_ptr<vxFace[]> out(new vxFace[total]);
    size_t o = first, large = 0, begin = 0;
    for (unsigned int f = first; f < numFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (!IsOversized(face)) {
            // The slot of a face that is kept stays empty for now; its index array moves over only
            // after the last allocation.
            ++o;
            continue;
        }
        const unsigned int* idx = face.mIndices;
        const uint32_t* c = s.corners.data();
        for (size_t k = begin; k < s.ends[large]; k += 3, ++o) {
            // The braces fix the order of the three calls from left to right, which matters
            // because corner remembers the vertices already used.
            out[o].mIndices = new unsigned int[3]{corner(idx[c[k]]), corner(idx[c[k + 1]]), corner(idx[c[k + 2]])};
            out[o].mNumIndices = 3;
        }
        begin = s.ends[large++];
    }
    std::unique_ptr<VertexCopies> copies;
    // Built here, while a failed allocation can still leave the mesh as it was, and installed
    // after the faces are exchanged.
    if (!corner.Sources().empty()) copies.reset(new VertexCopies(mesh, corner.Sources()));

    bool polygonsLeft = false;
    o = 0;
    large = 0;
    begin = 0;
    for (unsigned int f = 0; f < numFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        if (IsOversized(face)) {
            // Steps over the triangles written above, so that o follows the same course as in the
            // first loop.
            o += (s.ends[large] - begin) / 3;
            begin = s.ends[large++];
            continue;
        }
        polygonsLeft = polygonsLeft || face.mNumIndices > 3;
        out[o].mIndices = face.mIndices;
        out[o].mNumIndices = face.mNumIndices;
        // The new face now holds this array; clearing the pointer keeps the old face from
        // releasing it in the delete[] below.
        face.mIndices = nullptr;
        face.mNumIndices = 0;
        ++o;
    }
    delete[] mesh->mFaces;
    mesh->mNumFaces = static_cast<unsigned int>(total);
    // If every face was dropped the mesh gets a null array, and out frees its empty one.
    mesh->mFaces = total ? out.release() : nullptr;
    if (copies) copies->Install();

    // An unset mask is left for the scene preprocessor to fill.
    if (mesh->mPrimitiveTypes) {
        // The polygon bit is worked out afresh, since the large faces may have been the only
        // polygons; the other bits stay.
        unsigned int mask = mesh->mPrimitiveTypes & ~static_cast<unsigned int>(vxPrimitiveType_POLYGON);
        if (polygonsLeft) mask |= vxPrimitiveType_POLYGON;
        if (!s.corners.empty()) mask |= vxPrimitiveType_TRIANGLE;
        mesh->mPrimitiveTypes = mask;
    }
}

} // namespace

unsigned int SplitOversizedFaces(vxScene* scene) {
    if (!scene->mMeshes) return 0;
    Scratch scratch;
    Counts counts;
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        if (scene->mMeshes[i]) SplitMesh(scene->mMeshes[i], scratch, counts);
    }
    auto faces = [](unsigned int count) {
        return std::to_string(count) + " faces of more than " + std::to_string(VX_MAX_FACE_INDICES) + " corners";
    };
    const bool listened = !DefaultLogger::isNullLogger();
    if (counts.split && listened) DefaultLogger::get()->warn(faces(counts.split) + " are split into triangles");
    if (counts.dropped) {
        if (listened) {
            DefaultLogger::get()->warn(faces(counts.dropped) +
                                       " address no vertex and are dropped, setting VX_SCENE_FLAGS_INCOMPLETE");
        }
        // Set whether or not anyone listens to the log.
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    }
    // Dropped faces are not in the result; they show only in the scene flag and the warning.
    return counts.split;
}

} // namespace Vorlix

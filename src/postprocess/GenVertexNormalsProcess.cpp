#include "postprocess/GenVertexNormalsProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/InputLimits.h"
#include "common/MeshPositionSearch.h"
#include "common/StringFormatter.h"
#include "postprocess/SpatialSortCache.h"
#include "postprocess/StepHelpers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace Vorlix {

namespace {

// 175 degrees in radians; at or above it the normals are plain averages.
constexpr float kMaxAngle = 3.054326f;

// A sum of face normals shorter than this share of their summed lengths has
// vanished (faces back to back, fins meeting at one edge): its direction is
// rounding noise, and the vertex takes its own face's normal instead.
constexpr float kVanishedSum = 1e-4f;

inline bool Vanished(const vxVector3D& sum, float lengths) {
    return !(sum.Length() > kVanishedSum * lengths);
}

} // namespace

GenVertexNormalsProcess::GenVertexNormalsProcess() : mConfigMaxAngle(kMaxAngle) {}

bool GenVertexNormalsProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_GenSmoothNormals) != 0;
}

void GenVertexNormalsProcess::SetupProperties(const Importer* importer) {
    mConfigMaxAngle = ReadAngleProperty(importer, VX_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 175.f, kMaxAngle);
}

void GenVertexNormalsProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("GenVertexNormalsProcess begin");
    RequireVerboseScene(scene);
    const bool any = ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int i) { return GenMeshVertexNormals(mesh, i); });
    LogStepResult(any, "GenVertexNormalsProcess finished. Vertex normals have been calculated",
                  "GenVertexNormalsProcess finished. Normals are already there");
}

bool GenVertexNormalsProcess::GenMeshVertexNormals(vxMesh* mesh, unsigned int meshIndex) {
    if (mesh->HasNormals()) return false;
    if (!(mesh->mPrimitiveTypes & (vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON))) {
        DefaultLogger::get()->info("Normal vectors are undefined for line and point meshes");
        return false;
    }
    if (!mesh->HasPositions()) return false;

    const unsigned int numVertices = mesh->mNumVertices;
    const vxVector3D* positions = mesh->mVertices;
    const float epsilon = PositionEpsilonFor(mSharedData, mesh, meshIndex);
    const bool averaging = mConfigMaxAngle >= kMaxAngle;

    // Unnormalised face normals at the corners of their faces, so that each
    // face counts by its area. Faces with bad indices leave theirs at zero.
    // When averaging, the result array holds them until the end.
    BookStepGrowth(uint64_t(numVertices) * sizeof(vxVector3D), "Vertex normals", "GenVertexNormalsProcess: ");
    std::unique_ptr<vxVector3D[]> normals(new vxVector3D[numVertices]);
    std::unique_ptr<vxVector3D[]> faceNormals(averaging ? nullptr : new vxVector3D[numVertices]);
    vxVector3D* const atCorners = averaging ? normals.get() : faceNormals.get();
    const vxVector3D undefined = MakeUndefinedVector();
    ForEveryValidFace(mesh, "GenVertexNormalsProcess", [&](const vxFace& face) {
        const vxVector3D n = face.mNumIndices > 2 ? RawFaceNormal(positions, face) : undefined;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) atCorners[face.mIndices[k]] = n;
    });

    const MeshPositionSearch search(mesh, epsilon, !averaging);
    const uint32_t numSites = search.NumSites();
    std::vector<uint32_t> found;
    found.reserve(64);

    if (averaging) {
        // Plain averaging: the face normals summed per site, one search per
        // group of sites, in the order of their first vertex, and every
        // vertex of the group gets the same normal.
        // A group whose sum vanishes leaves every vertex its own face's normal.
        std::vector<vxVector3D> siteSums(numSites);
        std::vector<float> siteLengths(numSites, 0.f);
        for (unsigned int i = 0; i < numVertices; ++i) {
            const uint32_t site = search.SiteOf(i);
            if (site == MeshPositionSearch::kNoSite || HasSpecialComponent(normals[i])) continue;
            siteSums[site] += normals[i];
            siteLengths[site] += normals[i].Length();
        }
        std::vector<vxVector3D> siteNormals(numSites);
        std::vector<unsigned char> done(numSites, 0), vanished(numSites, 0);
        for (uint32_t site = 0; site < numSites; ++site) {
            if (done[site]) continue;
            search.FindSites(site, found);
            vxVector3D sum;
            float lengths = 0.f;
            for (const uint32_t s : found) {
                sum += siteSums[s];
                lengths += siteLengths[s];
            }
            const bool gone = lengths > 0.f && Vanished(sum, lengths);
            const vxVector3D n = NormalizeOrUndefined(sum);
            for (const uint32_t s : found) {
                siteNormals[s] = n;
                done[s] = 1;
                vanished[s] = gone;
            }
        }
        for (unsigned int i = 0; i < numVertices; ++i) {
            const uint32_t site = search.SiteOf(i);
            const bool own = site == MeshPositionSearch::kNoSite || vanished[site];
            normals[i] = own ? NormalizeOrUndefined(normals[i]) : siteNormals[site];
        }
    } else {
        // Only face normals within the angle of the vertex's own one count.
        const float cosLimit = std::cos(mConfigMaxAngle);
        std::vector<float> lengths(numVertices);
        for (unsigned int i = 0; i < numVertices; ++i) {
            lengths[i] = faceNormals[i].Length();
            // a vertex without a site counts only its own face
            if (search.SiteOf(i) == MeshPositionSearch::kNoSite) normals[i] = NormalizeOrUndefined(faceNormals[i]);
        }
        // A crowded position would cost the square of its vertices: each is smoothed with
        // the first of them only, with one warning for the mesh.
        std::vector<unsigned int> candidates;
        size_t crowded = 0;
        for (uint32_t site = 0; site < numSites; ++site) {
            search.FindSites(site, found);
            candidates.clear();
            for (const uint32_t s : found) candidates.insert(candidates.end(), search.VerticesBegin(s), search.VerticesEnd(s));
            if (candidates.size() > Limits::kMaxSmoothingCandidates) {
                crowded += search.VerticesEnd(site) - search.VerticesBegin(site);
                candidates.resize(Limits::kMaxSmoothingCandidates);
            }
            for (const uint32_t* v = search.VerticesBegin(site); v != search.VerticesEnd(site); ++v) {
                const unsigned int i = *v;
                const vxVector3D& r = faceNormals[i];
                const float limit = lengths[i] * cosLimit;
                vxVector3D sum;
                float summed = 0.f;
                bool own = false;
                for (const unsigned int j : candidates) {
                    const vxVector3D& c = faceNormals[j];
                    // A NaN on either side fails the comparison. The vertex's
                    // own face always counts: rounding can fail its self-test
                    // at tiny angles.
                    own = own || j == i;
                    if (HasSpecialComponent(c)) continue;
                    if (j == i || r * c >= lengths[j] * limit) {
                        sum += c;
                        summed += lengths[j];
                    }
                }
                if (!own && !HasSpecialComponent(r)) {
                    sum += r;
                    summed += lengths[i];
                }
                const bool gone = summed > 0.f && Vanished(sum, summed);
                normals[i] = NormalizeOrUndefined(gone ? r : sum);
            }
        }
        if (crowded && !DefaultLogger::isNullLogger()) {
            DefaultLogger::get()->warn(Formatter::format("GenVertexNormalsProcess: ")
                                       << crowded << " vertices of mesh " << meshIndex << " share their position with "
                                       << "more than " << Limits::kMaxSmoothingCandidates
                                       << " others; each is smoothed with the first of them only");
        }
    }

    delete[] mesh->mNormals;
    mesh->mNormals = normals.release();
    return true;
}

} // namespace Vorlix

#include "postprocess/GenVertexNormalsProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/ProcessHelper.h"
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

// At most 1024 strips per axis, and not many more strips than vertices.
constexpr double kMaxStripsPerAxis = 1024.0;
// Strips at most this long are scanned, longer ones searched.
constexpr uint32_t kShortStrip = 16;

// The squared distance exactly as the spatial sort computes it.
inline float SquaredDistance(const vxVector3D& a, const vxVector3D& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return (dx * dx + dy * dy) + dz * dz;
}

inline bool IsFinite(const vxVector3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

MeshPositionSearch::MeshPositionSearch(const SharedPostProcessInfo* store, const vxMesh* mesh,
                                       unsigned int meshIndex)
    : mPositions(mesh->mVertices),
      mNumVertices(mesh->mVertices ? mesh->mNumVertices : 0),
      mEpsilon(0.f),
      mSquaredEpsilon(0.f),
      mHasGrid(false),
      mOrigin{0, 0, 0},
      mInvStripSize(1.0),
      mReach(0.0),
      mDims{1, 1, 1} {
    // A cached pair of another vertex count belongs to other positions.
    const std::pair<SpatialSort, float>* cached = FindCachedSpatialSort(store, meshIndex);
    mEpsilon = cached && cached->first.Size() == mesh->mNumVertices ? cached->second : ComputePositionEpsilon(mesh);
    // An infinite epsilon (infinite positions) would make every vertex the
    // neighbour of every other one.
    if (!std::isfinite(mEpsilon) || !(mEpsilon > 0.f)) mEpsilon = 0.f;
    mSquaredEpsilon = mEpsilon * mEpsilon;
    if (!(mSquaredEpsilon > 0.f) || mNumVertices == 0) return;

    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (unsigned int i = 0; i < mNumVertices; ++i) {
        const vxVector3D& p = mPositions[i];
        if (!IsFinite(p)) continue;
        for (unsigned int a = 0; a < 3; ++a) {
            const double v = p[a];
            if (!any || v < lo[a]) lo[a] = v;
            if (!any || v > hi[a]) hi[a] = v;
        }
        any = true;
    }
    if (!any) return;

    // A neighbour that passes the float distance test lies within mReach.
    // Strips at least four reaches wide make a query look at one or two of
    // them per axis; small meshes get fewer, wider strips.
    mReach = double(mEpsilon) * (1.0 + 1e-5) + 1e-30;
    const double extent = std::max(hi[1] - lo[1], hi[2] - lo[2]);
    const double maxStrips = std::max(64.0, 2.0 * mNumVertices);
    double size = std::max(4.0 * mReach, extent / (kMaxStripsPerAxis - 1.0));
    for (;;) {
        for (unsigned int a = 1; a < 3; ++a) {
            mDims[a] = static_cast<uint32_t>(std::min(std::floor((hi[a] - lo[a]) / size), kMaxStripsPerAxis - 1.0)) + 1;
        }
        if (double(mDims[1]) * mDims[2] <= maxStrips) break;
        size *= 1.5;
    }
    mInvStripSize = 1.0 / size;
    mOrigin[0] = lo[0];
    mOrigin[1] = lo[1];
    mOrigin[2] = lo[2];

    // Counting sort of the vertices by strip, in index order within a strip.
    const uint32_t numStrips = mDims[1] * mDims[2];
    std::vector<uint32_t> stripOf(mNumVertices, numStrips);
    mStripStart.assign(size_t(numStrips) + 1, 0);
    for (unsigned int i = 0; i < mNumVertices; ++i) {
        const vxVector3D& p = mPositions[i];
        if (!IsFinite(p)) continue;
        stripOf[i] = StripCoord(p.z, 2) * mDims[1] + StripCoord(p.y, 1);
        ++mStripStart[stripOf[i] + 1];
    }
    for (uint32_t s = 0; s < numStrips; ++s) mStripStart[s + 1] += mStripStart[s];
    mMembers.resize(mStripStart[numStrips]);
    {
        std::vector<uint32_t> cursor(mStripStart.begin(), mStripStart.end() - 1);
        for (unsigned int i = 0; i < mNumVertices; ++i) {
            if (stripOf[i] == numStrips) continue;
            mMembers[cursor[stripOf[i]]++] = Member{mPositions[i], i};
        }
    }
    for (uint32_t s = 0; s < numStrips; ++s) {
        const auto first = mMembers.begin() + mStripStart[s], last = mMembers.begin() + mStripStart[s + 1];
        if (last - first < 2) continue;
        std::sort(first, last, [](const Member& a, const Member& b) {
            return a.position.x < b.position.x || (a.position.x == b.position.x && a.index < b.index);
        });
    }
    mHasGrid = true;
}

uint32_t MeshPositionSearch::StripCoord(double v, unsigned int a) const {
    // The same rounding for vertices and query ends; it is monotonic, so no
    // neighbour's strip is missed.
    const double c = std::floor((v - mOrigin[a]) * mInvStripSize);
    return static_cast<uint32_t>(std::min(std::max(c, 0.0), double(mDims[a] - 1)));
}

void MeshPositionSearch::Find(unsigned int i, std::vector<unsigned int>& found) const {
    found.clear();
    const vxVector3D& p = mPositions[i];
    if (mHasGrid && IsFinite(p)) {
        const uint32_t y0 = StripCoord(double(p.y) - mReach, 1), y1 = StripCoord(double(p.y) + mReach, 1);
        const uint32_t z0 = StripCoord(double(p.z) - mReach, 2), z1 = StripCoord(double(p.z) + mReach, 2);
        const double xLow = double(p.x) - mReach, xHigh = double(p.x) + mReach;
        for (uint32_t z = z0; z <= z1; ++z) {
            for (uint32_t y = y0; y <= y1; ++y) {
                const uint32_t s = z * mDims[1] + y;
                const Member* m = mMembers.data() + mStripStart[s];
                const Member* end = mMembers.data() + mStripStart[s + 1];
                if (end - m > kShortStrip) {
                    m = std::lower_bound(m, end, xLow,
                                         [](const Member& e, double x) { return double(e.position.x) < x; });
                }
                for (; m != end && double(m->position.x) <= xHigh; ++m) {
                    if (SquaredDistance(m->position, p) < mSquaredEpsilon) found.push_back(m->index);
                }
            }
        }
    }
    if (found.empty()) found.push_back(i);
}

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

    // Unnormalised face normals at the corners of their faces, so that each
    // face counts by its area. Faces with bad indices leave theirs at zero.
    std::unique_ptr<vxVector3D[]> faceNormals(new vxVector3D[numVertices]);
    const vxVector3D undefined = MakeUndefinedVector();
    ForEveryValidFace(mesh, "GenVertexNormalsProcess", [&](const vxFace& face) {
        const vxVector3D n = face.mNumIndices > 2 ? RawFaceNormal(positions, face) : undefined;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) faceNormals[face.mIndices[k]] = n;
    });

    const MeshPositionSearch search(mSharedData, mesh, meshIndex);
    std::unique_ptr<vxVector3D[]> normals(new vxVector3D[numVertices]);
    std::vector<unsigned int> found;
    found.reserve(64);

    if (mConfigMaxAngle >= kMaxAngle) {
        // Plain averaging: one search per group of coincident vertices, and
        // every vertex of the group gets the same normal.
        std::vector<bool> done(numVertices, false);
        for (unsigned int i = 0; i < numVertices; ++i) {
            if (done[i]) continue;
            search.Find(i, found);
            vxVector3D sum;
            for (const unsigned int j : found) {
                const vxVector3D& v = faceNormals[j];
                if (!HasSpecialComponent(v)) sum += v;
            }
            const vxVector3D n = NormalizeOrUndefined(sum);
            for (const unsigned int j : found) {
                normals[j] = n;
                done[j] = true;
            }
        }
    } else {
        // Only face normals within the angle of the vertex's own one count.
        const float cosLimit = std::cos(mConfigMaxAngle);
        std::vector<float> lengths(numVertices);
        for (unsigned int i = 0; i < numVertices; ++i) lengths[i] = faceNormals[i].Length();
        for (unsigned int i = 0; i < numVertices; ++i) {
            search.Find(i, found);
            const vxVector3D& r = faceNormals[i];
            const float limit = lengths[i] * cosLimit;
            vxVector3D sum;
            for (const unsigned int j : found) {
                const vxVector3D& v = faceNormals[j];
                // A NaN on either side fails the comparison. The vertex's own
                // face always counts: rounding can fail its self-test at tiny
                // angles.
                if (HasSpecialComponent(v)) continue;
                if (j == i || r * v >= lengths[j] * limit) sum += v;
            }
            normals[i] = NormalizeOrUndefined(sum);
        }
    }

    delete[] mesh->mNormals;
    mesh->mNormals = normals.release();
    return true;
}

} // namespace Vorlix

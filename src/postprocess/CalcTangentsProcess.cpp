#include "postprocess/CalcTangentsProcess.h"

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
#include <vector>

namespace Vorlix {

namespace {

// 45 degrees in radians, the largest smoothing angle.
constexpr float kMaxAngle = 0.7853982f;
// Vertices are smoothed together only when their normals agree this well.
constexpr float kNormalAgreement = 0.9999f;

} // namespace

CalcTangentsProcess::CalcTangentsProcess() : mConfigMaxAngle(kMaxAngle), mConfigSourceUV(0) {}

bool CalcTangentsProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_CalcTangents) != 0;
}

void CalcTangentsProcess::SetupProperties(const Importer* importer) {
    mConfigMaxAngle = ReadAngleProperty(importer, VX_CONFIG_PP_CT_MAX_SMOOTHING_ANGLE, 45.f, kMaxAngle);
    mConfigSourceUV = static_cast<unsigned int>(importer->GetPropertyInteger(VX_CONFIG_PP_CT_TEXTURE_CHANNEL_INDEX, 0));
}

void CalcTangentsProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("CalcTangentsProcess begin");
    const bool any = ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int i) { return ProcessMesh(mesh, i); });
    LogStepResult(any, "CalcTangentsProcess finished. Tangents have been calculated", "CalcTangentsProcess finished");
}

void CalcTangentsProcess::CornerFrames(const vxMesh* mesh, unsigned int uvSet, vxVector3D* tangents,
                                       vxVector3D* bitangents, std::vector<bool>& done) {
    const vxVector3D* positions = mesh->mVertices;
    const vxVector3D* normals = mesh->mNormals;
    const vxVector3D* uvs = mesh->mTextureCoords[uvSet];
    const vxVector3D undefined = MakeUndefinedVector();
    ForEveryValidFace(mesh, "CalcTangentsProcess", [&](const vxFace& face) {
        if (face.mNumIndices < 3) {
            for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                const unsigned int idx = face.mIndices[k];
                done[idx] = true;
                tangents[idx] = undefined;
                bitangents[idx] = undefined;
            }
            return;
        }

        // The directions in which u and v grow across the first triangle.
        const unsigned int i0 = face.mIndices[0], i1 = face.mIndices[1], i2 = face.mIndices[2];
        const vxVector3D w1 = positions[i1] - positions[i0];
        const vxVector3D w2 = positions[i2] - positions[i0];
        float sx = uvs[i1].x - uvs[i0].x, sy = uvs[i1].y - uvs[i0].y;
        float tx = uvs[i2].x - uvs[i0].x, ty = uvs[i2].y - uvs[i0].y;
        const float dir = (tx * sy - ty * sx) < 0.f ? -1.f : 1.f;
        if (sx == 0.f && sy == 0.f && tx == 0.f && ty == 0.f) {
            // No texture gradient: any frame in the face's plane will do.
            sx = 0.f;
            sy = 1.f;
            tx = 1.f;
            ty = 0.f;
        }
        const vxVector3D tangent((w2.x * sy - w1.x * ty) * dir, (w2.y * sy - w1.y * ty) * dir,
                                 (w2.z * sy - w1.z * ty) * dir);
        const vxVector3D bitangent((w2.x * sx - w1.x * tx) * dir, (w2.y * sx - w1.y * tx) * dir,
                                   (w2.z * sx - w1.z * tx) * dir);

        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            const unsigned int idx = face.mIndices[k];
            const vxVector3D& nk = normals[idx];
            vxVector3D t = NormalizeOrUndefined(tangent - nk * (tangent * nk));
            vxVector3D b = NormalizeOrUndefined(bitangent - nk * (bitangent * nk));
            const bool badT = HasSpecialComponent(t), badB = HasSpecialComponent(b);
            if (badT && !badB) {
                t = NormalizeOrUndefined(nk ^ b);
            } else if (badB && !badT) {
                b = NormalizeOrUndefined(t ^ nk);
            }
            tangents[idx] = t;
            bitangents[idx] = b;
        }
    });
}

bool CalcTangentsProcess::ProcessMesh(vxMesh* mesh, unsigned int meshIndex) {
    if (mesh->HasTangentsAndBitangents()) return false;
    if (!(mesh->mPrimitiveTypes & (vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON))) {
        DefaultLogger::get()->info("Tangents are undefined for line and point meshes");
        return false;
    }
    if (!mesh->HasNormals()) {
        DefaultLogger::get()->error("Failed to compute tangents; need normals");
        return false;
    }
    if (mConfigSourceUV >= VX_MAX_NUMBER_OF_TEXTURECOORDS || !mesh->HasTextureCoords(mConfigSourceUV)) {
        if (!DefaultLogger::isNullLogger()) {
            DefaultLogger::get()->error(
                (Formatter::format("Failed to compute tangents; need UV data in channel") << mConfigSourceUV).str());
        }
        return false;
    }
    if (!mesh->mVertices) return false;

    const unsigned int numVertices = mesh->mNumVertices;
    const vxVector3D* normals = mesh->mNormals;

    BookStepGrowth(2 * uint64_t(numVertices) * sizeof(vxVector3D), "Tangents and bitangents", "CalcTangentsProcess: ");
    vxVector3D* tangents = new vxVector3D[numVertices];
    delete[] mesh->mTangents;
    mesh->mTangents = tangents;
    vxVector3D* bitangents = new vxVector3D[numVertices];
    delete[] mesh->mBitangents;
    mesh->mBitangents = bitangents;

    // Done bits: vertices of points and lines take no part in smoothing, and
    // vertices already smoothed are not searched again.
    std::vector<bool> done(numVertices, false);
    CornerFrames(mesh, mConfigSourceUV, tangents, bitangents, done);

    // Smooth over vertices at one position whose normals agree and whose
    // tangents and bitangents lie within the angle. A NaN fails every test,
    // so an undefined frame is never blended into a defined one.
    const MeshPositionSearch search(mesh, PositionEpsilonFor(mSharedData, mesh, meshIndex), false);
    const float cosLimit = std::cos(mConfigMaxAngle);
    auto joins = [&](unsigned int f, const vxVector3D& na, const vxVector3D& ta, const vxVector3D& ba) {
        return normals[f] * na >= kNormalAgreement && tangents[f] * ta >= cosLimit && bitangents[f] * ba >= cosLimit;
    };
    auto defined = [&](unsigned int v) {
        return !HasNaN(normals[v]) && !HasNaN(tangents[v]) && !HasNaN(bitangents[v]);
    };

    // The vertices that can join a group, per site in index order: not done
    // and without a NaN in their normal and frame. A vertex is dropped from
    // its list once it is done, so a position shared by many vertices is
    // not searched through again for each of them. A vertex looks at a
    // bounded number of sites and candidates.
    const uint32_t numSites = search.NumSites();
    std::vector<uint32_t> listStart(size_t(numSites) + 1, 0);
    for (unsigned int v = 0; v < numVertices; ++v) {
        const uint32_t site = search.SiteOf(v);
        if (site != MeshPositionSearch::kNoSite && !done[v] && defined(v)) ++listStart[site + 1];
    }
    for (uint32_t s = 0; s < numSites; ++s) listStart[s + 1] += listStart[s];
    std::vector<uint32_t> listed(listStart[numSites]);
    std::vector<uint32_t> listEnd(listStart.begin(), listStart.end() - 1);
    for (unsigned int v = 0; v < numVertices; ++v) {
        const uint32_t site = search.SiteOf(v);
        if (site != MeshPositionSearch::kNoSite && !done[v] && defined(v)) listed[listEnd[site]++] = v;
    }

    std::vector<unsigned int> group;
    group.reserve(64 + 5);
    for (unsigned int a = 0; a < numVertices; ++a) {
        if (done[a]) continue;
        group.clear();
        group.push_back(a);
        const vxVector3D na = normals[a], ta = tangents[a], ba = bitangents[a];
        // A vertex with a NaN joins nothing, and nothing joins it.
        const uint32_t site = search.SiteOf(a);
        if (site == MeshPositionSearch::kNoSite) {
            // Placed nowhere, the vertex finds only itself.
            if (joins(a, na, ta, ba)) {
                group.push_back(a);
                done[a] = true;
            }
        } else if (defined(a)) {
            size_t budget = Limits::kMaxTangentCandidates;
            search.VisitSites(site, [&](uint32_t s) {
                if (budget == 0) return false;
                --budget;
                uint32_t* const first = listed.data() + listStart[s];
                const size_t count = std::min<size_t>(listEnd[s] - listStart[s], budget);
                budget -= count;
                uint32_t* const last = first + count;
                for (uint32_t* it = first; it != last; ++it) {
                    const unsigned int f = *it;
                    if (!done[f] && joins(f, na, ta, ba)) {
                        group.push_back(f);
                        done[f] = true;
                    }
                }
                // The ones left keep their order, moved up to the candidates not looked at.
                uint32_t* kept = last;
                for (uint32_t* it = last; it != first;) {
                    --it;
                    if (!done[*it]) *--kept = *it;
                }
                listStart[s] = static_cast<uint32_t>(kept - listed.data());
                return true;
            }, 2 * Limits::kMaxTangentCandidates);
        }

        vxVector3D tSum, bSum;
        for (const unsigned int g : group) {
            tSum += tangents[g];
            bSum += bitangents[g];
        }
        const vxVector3D t = NormalizeOrUndefined(tSum);
        const vxVector3D b = NormalizeOrUndefined(bSum);
        for (const unsigned int g : group) {
            tangents[g] = t;
            bitangents[g] = b;
        }
    }
    return true;
}

} // namespace Vorlix

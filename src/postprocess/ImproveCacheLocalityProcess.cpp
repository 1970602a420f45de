#include "postprocess/ImproveCacheLocalityProcess.h"

#include "postprocess/StepHelpers.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/NoIndex.h"
#include "common/StringFormatter.h"
#include "common/VertexTriangleAdjacency.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace Vorlix {

namespace {

// Whether every face is a triangle whose indices address a vertex.
bool HasValidTriangles(const vxMesh* mesh) {
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3 || !face.mIndices) return false;
        for (unsigned int k = 0; k < 3; ++k) {
            if (face.mIndices[k] >= mesh->mNumVertices) return false;
        }
    }
    return true;
}

// Cache misses of drawing the faces in their current order through a FIFO
// cache of the given depth. A vertex is in the cache exactly when fewer than
// depth misses have happened since it last missed, so per-vertex stamps give
// the same count as searching the cache, at constant cost per lookup. The
// counter is 64 bits wide, so it cannot wrap for any depth.
std::uint64_t CountMisses(const vxMesh* mesh, unsigned int depth) {
    std::vector<std::uint64_t> stamps(mesh->mNumVertices, 0);
    std::uint64_t counter = static_cast<std::uint64_t>(depth) + 1;
    std::uint64_t misses = 0;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const unsigned int* idx = mesh->mFaces[f].mIndices;
        for (unsigned int k = 0; k < 3; ++k) {
            std::uint64_t& stamp = stamps[idx[k]];
            if (counter - stamp > depth) {
                stamp = counter++;
                ++misses;
            }
        }
    }
    return misses;
}

} // namespace

ImproveCacheLocalityProcess::ImproveCacheLocalityProcess() : mCacheDepth(kDefaultCacheDepth) {}

ImproveCacheLocalityProcess::~ImproveCacheLocalityProcess() = default;

bool ImproveCacheLocalityProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_ImproveCacheLocality) != 0;
}

void ImproveCacheLocalityProcess::SetupProperties(const Importer* importer) {
    if (!importer) return;
    // A negative value becomes a huge depth: no mesh has more vertices, so
    // every mesh is left alone. 0 makes every lookup a miss.
    mCacheDepth = static_cast<unsigned int>(
        importer->GetPropertyInteger(VX_CONFIG_PP_ICL_PTCACHE_SIZE, static_cast<int>(kDefaultCacheDepth)));
}

void ImproveCacheLocalityProcess::Execute(vxScene* scene) {
    if (!scene || !scene->mNumMeshes || !scene->mMeshes) {
        DefaultLogger::get()->debug("ImproveCacheLocalityProcess skipped; there are no meshes");
        return;
    }
    DefaultLogger::get()->debug("ImproveCacheLocalityProcess begin");

    float sum = 0.f;
    unsigned int numMeshes = 0;
    unsigned int numFaces = 0;
    ForEveryMesh(scene, [&](vxMesh* mesh, unsigned int i) {
        const float misses = ProcessMesh(mesh, i);
        if (misses != 0.f) {
            sum += misses;
            ++numMeshes;
            numFaces += mesh->mNumFaces;
        }
    });

    if (DefaultLogger::isNullLogger()) return;
    char line[256];
    if (numFaces) {
        std::snprintf(line, sizeof line, "Cache relevant are %u meshes (%u faces). Average output ACMR is %f",
                      numMeshes, numFaces, static_cast<double>(sum / static_cast<float>(numFaces)));
    } else {
        std::snprintf(line, sizeof line, "Cache relevant are 0 meshes (0 faces)");
    }
    DefaultLogger::get()->info(line);
    DefaultLogger::get()->debug("ImproveCacheLocalityProcess finished. ");
}

float ImproveCacheLocalityProcess::ProcessMesh(vxMesh* mesh, unsigned int meshIndex) {
    if (!mesh || !mesh->HasFaces() || !mesh->HasPositions()) return 0.f;

    if (mesh->mPrimitiveTypes != vxPrimitiveType_TRIANGLE) {
        DefaultLogger::get()->error("This algorithm works on triangle meshes only");
        return 0.f;
    }
    if (mesh->mNumVertices <= mCacheDepth) return 0.f;

    // The face mask may be wrong and indices may be out of range; the
    // ordering relies on neither, so such a mesh is left as it is.
    if (!HasValidTriangles(mesh)) {
        DefaultLogger::get()->error(Formatter::format("Mesh ")
                                    << meshIndex << ": faces are not all triangles of valid indices; not reordered");
        return 0.f;
    }

    const unsigned int numFaces = mesh->mNumFaces;
    const unsigned int numVertices = mesh->mNumVertices;

    // A mesh that misses on every corner gains nothing from reordering.
    const float acmrIn = static_cast<float>(CountMisses(mesh, mCacheDepth)) / static_cast<float>(numFaces);
    if (acmrIn == 3.f) {
        if (!DefaultLogger::isNullLogger()) {
            char line[128];
            std::snprintf(line, sizeof line, "Mesh %u: Not suitable for vcache optimization", meshIndex);
            DefaultLogger::get()->warn(line);
        }
        return 0.f;
    }

    const VertexTriangleAdjacency adj(mesh->mFaces, numFaces, numVertices, true);
    const unsigned int* offsets = adj.mOffsetTable;
    const unsigned int* runs = adj.mAdjacencyTable;
    unsigned int* live = adj.mLiveTriangles;

    unsigned int maxValence = 0;
    for (unsigned int v = 0; v < numVertices; ++v) maxValence = std::max(maxValence, live[v]);

    // Working arrays, all sized once.
    std::vector<std::uint64_t> stamps(numVertices, 0);
    std::vector<bool> emitted(numFaces, false);
    std::vector<unsigned int> deadEnd;
    deadEnd.reserve(std::min<std::size_t>(static_cast<std::size_t>(numFaces) * 2, 1u << 20));
    std::vector<unsigned int> candidates;
    candidates.reserve(static_cast<std::size_t>(maxValence) * 3);
    std::vector<unsigned int> out(static_cast<std::size_t>(numFaces) * 3);

    const std::uint64_t depth = mCacheDepth;
    std::uint64_t counter = depth + 1;
    std::uint64_t misses = 0;
    std::size_t written = 0;
    unsigned int fan = 0;
    unsigned int cursor = 1;

    for (;;) {
        // Emit every face left around the fanning vertex.
        candidates.clear();
        for (unsigned int r = offsets[fan]; r < offsets[fan + 1]; ++r) {
            const unsigned int t = runs[r];
            if (emitted[t]) continue;
            const unsigned int* idx = mesh->mFaces[t].mIndices;
            for (unsigned int k = 0; k < 3; ++k) {
                const unsigned int v = idx[k];
                if (v != fan) {
                    deadEnd.push_back(v);
                    candidates.push_back(v);
                    if (live[v]) --live[v];
                }
                out[written++] = v;
                if (counter - stamps[v] > depth) {
                    stamps[v] = counter++;
                    ++misses;
                }
            }
            emitted[t] = true;
        }
        live[fan] = 0;

        // Next fan: the candidate that is oldest in the cache yet stays in it
        // while its remaining faces are drawn; otherwise the first candidate.
        unsigned int next = kNoIndex;
        std::uint64_t best = 0;
        for (unsigned int c : candidates) {
            if (!live[c]) continue;
            const std::uint64_t age = counter - stamps[c];
            const std::uint64_t priority = (age + 2 * static_cast<std::uint64_t>(live[c]) <= depth) ? age : 0;
            if (next == kNoIndex || priority > best) {
                next = c;
                best = priority;
            }
        }

        // Dead end: the most recently seen vertex that still has faces.
        while (next == kNoIndex && !deadEnd.empty()) {
            const unsigned int v = deadEnd.back();
            deadEnd.pop_back();
            if (live[v]) next = v;
        }

        // Nothing near: the next vertex with faces in index order.
        if (next == kNoIndex) {
            while (cursor < numVertices && !live[cursor]) ++cursor;
            if (cursor == numVertices) break;
            next = cursor;
        }
        fan = next;
    }

    // Every face is emitted exactly once; keep the mesh as it was otherwise.
    if (written != out.size()) {
        DefaultLogger::get()->error(Formatter::format("Mesh ") << meshIndex << ": face reordering incomplete");
        return 0.f;
    }
    for (unsigned int f = 0; f < numFaces; ++f) {
        std::copy(out.begin() + static_cast<std::ptrdiff_t>(f) * 3, out.begin() + static_cast<std::ptrdiff_t>(f) * 3 + 3,
                  mesh->mFaces[f].mIndices);
    }

    const float acmrOut = static_cast<float>(misses) / static_cast<float>(numFaces);
    if (!DefaultLogger::isNullLogger() && DefaultLogger::get()->getSeverity() == Logger::VERBOSE_LOGGING) {
        char line[160];
        std::snprintf(line, sizeof line, "Mesh %u | ACMR in: %f out: %f | ~%.1f%%", meshIndex,
                      static_cast<double>(acmrIn), static_cast<double>(acmrOut),
                      static_cast<double>((acmrIn - acmrOut) / acmrIn * 100.f));
        DefaultLogger::get()->debug(line);
    }
    return static_cast<float>(numFaces) * acmrOut;
}

} // namespace Vorlix

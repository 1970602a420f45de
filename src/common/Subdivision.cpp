#include "common/Subdivision.h"

#include "common/GeometryBudget.h"
#include "common/Hash.h"
#include "common/ProcessHelper.h"
#include "common/SceneCombiner.h"
#include "common/SpatialSort.h"

#include <vorlix/DefaultLogger.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

constexpr uint32_t kNoEdge = 0xFFFFFFFFu;

// Open-addressing map from an edge key to its index in the edge list. Sized
// once for the largest possible number of edges (one per face side), so it
// never grows and stays at most half full.
class EdgeTable {
public:
    explicit EdgeTable(size_t maxEdges) {
        size_t size = 16;
        while (size < maxEdges * 2) size <<= 1;
        mKeys.resize(size);
        mEdges.assign(size, kNoEdge);
        mMask = size - 1;
    }

    /** The slot of key: its edge index, or kNoEdge for a new key (to be set). */
    uint32_t& Find(uint64_t key) {
        size_t h = static_cast<size_t>(Mix(key)) & mMask;
        while (mEdges[h] != kNoEdge && mKeys[h] != key) h = (h + 1) & mMask;
        mKeys[h] = key;
        return mEdges[h];
    }

private:
    static uint64_t Mix(uint64_t x) { return Vorlix::MixBits64(x); }

    std::vector<uint64_t> mKeys;
    std::vector<uint32_t> mEdges;
    size_t mMask;
};

inline uint64_t EdgeKey(uint32_t a, uint32_t b) {
    return a < b ? (static_cast<uint64_t>(a) << 32) | b : (static_cast<uint64_t>(b) << 32) | a;
}

inline unsigned int UsableVertices(const vxMesh* mesh) {
    return mesh->mVertices ? mesh->mNumVertices : 0u;
}

// A mesh of only points and lines, which is passed through unrefined.
bool IsPointsAndLines(const vxMesh* mesh) {
    const unsigned int pointsAndLines = vxPrimitiveType_POINT | vxPrimitiveType_LINE;
    return mesh->mPrimitiveTypes != 0 && (mesh->mPrimitiveTypes & ~pointsAndLines) == 0;
}

// Corners of a face that can be refined: 0 for a face without indices or
// with an index outside the mesh's positions.
unsigned int UsableCorners(const vxFace& face, unsigned int numVertices) {
    if (!face.mIndices) return 0;
    for (unsigned int i = 0; i < face.mNumIndices; ++i) {
        if (face.mIndices[i] >= numVertices) return 0;
    }
    return face.mNumIndices;
}

// An empty output mesh with the streams of src, for numFaces quads.
std::unique_ptr<vxMesh> MakeOutputMesh(const vxMesh* src, unsigned int numFaces) {
    std::unique_ptr<vxMesh> out(new vxMesh());
    out->mPrimitiveTypes = vxPrimitiveType_POLYGON;
    out->mMaterialIndex = src->mMaterialIndex;
    if (numFaces == 0) return out;

    const unsigned int numVertices = numFaces * 4;
    out->mNumFaces = numFaces;
    out->mFaces = new vxFace[numFaces];
    out->mNumVertices = numVertices;
    out->mVertices = new vxVector3D[numVertices];
    if (src->HasNormals()) out->mNormals = new vxVector3D[numVertices];
    if (src->HasTangentsAndBitangents()) {
        out->mTangents = new vxVector3D[numVertices];
        out->mBitangents = new vxVector3D[numVertices];
    }
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && src->HasTextureCoords(i); ++i) {
        out->mTextureCoords[i] = new vxVector3D[numVertices];
        out->mNumUVComponents[i] = src->mNumUVComponents[i];
    }
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS && src->HasVertexColors(i); ++i) {
        out->mColors[i] = new vxColor4D[numVertices];
    }
    return out;
}

// Bytes a vertex of the refined mesh of src takes: the streams MakeOutputMesh gives it.
uint64_t VertexBytes(const vxMesh& src) {
    uint64_t bytes = sizeof(vxVector3D);
    if (src.HasNormals()) bytes += sizeof(vxVector3D);
    if (src.HasTangentsAndBitangents()) bytes += 2 * sizeof(vxVector3D);
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_TEXTURECOORDS && src.HasTextureCoords(i); ++i) {
        bytes += sizeof(vxVector3D);
    }
    for (unsigned int i = 0; i < VX_MAX_NUMBER_OF_COLOR_SETS && src.HasVertexColors(i); ++i) bytes += sizeof(vxColor4D);
    return bytes;
}

// Levels the cost of a refinement is counted for: far beyond the vertex limit of a mesh.
constexpr unsigned int kLevelsCounted = 16;

// A quad of the output besides its vertices: the face and its index array, a small
// allocation taken at what the allocator hands out.
constexpr uint64_t kQuadBytes = sizeof(vxFace) + 32;

// The edge table of a level: a power of two of slots, at least twice the corners.
uint64_t EdgeTableBytes(uint64_t corners) {
    uint64_t size = 16;
    while (size < corners * 2) size <<= 1;
    return size * (sizeof(uint64_t) + sizeof(uint32_t));
}

// One level of refinement; results[i] receives the output of meshes[i].
// Returns the number of output faces of all meshes.
// The state of one refinement step over all meshes, with joint numbering of
// faces, corners and vertices.
struct Level {
    Level(const vxMesh* const* meshes, size_t count) : meshes(meshes), count(count) {}

    const vxMesh* const* meshes;
    size_t count;
    std::vector<size_t> firstFace;      // per mesh, and the total at the end
    std::vector<uint32_t> firstVertex;  // per mesh
    std::vector<uint32_t> meshCorners;  // per mesh
    size_t numFaces = 0;
    size_t numCorners = 0;

    std::vector<unsigned int> uniqueOf; // joint vertex -> unique id
    unsigned int numUnique = 0;

    std::vector<Vertex> facePoints;     // per face
    std::vector<uint32_t> cornerStart;  // per face, and the total at the end
    std::vector<uint32_t> cornerId, cornerFace, cornerEdge; // per corner

    std::vector<CatmullClarkSubdivider::Edge> edges;
    std::vector<uint32_t> idStart, idCorners; // the corners around each unique id
};

// Joint numbering; refuses sizes the refined meshes could not hold.
void CountLevel(Level& level) {
    const size_t count = level.count;
    level.firstFace.assign(count + 1, 0);
    level.firstVertex.assign(count, 0);
    level.meshCorners.assign(count, 0);
    uint64_t totalVertices = 0, totalFaces = 0, totalCorners = 0, badFaces = 0;
    for (size_t m = 0; m < count; ++m) {
        const vxMesh* mesh = level.meshes[m];
        level.firstVertex[m] = static_cast<uint32_t>(totalVertices);
        level.firstFace[m] = static_cast<size_t>(totalFaces);
        totalVertices += UsableVertices(mesh);
        const unsigned int numFaces = FaceCount(mesh);
        totalFaces += numFaces;
        uint64_t corners = 0;
        for (unsigned int f = 0; f < numFaces; ++f) {
            const unsigned int n = UsableCorners(mesh->mFaces[f], UsableVertices(mesh));
            if (n == 0 && mesh->mFaces[f].mNumIndices != 0) ++badFaces;
            corners += n;
        }
        if (corners * 4 > VX_MAX_VERTICES || totalVertices >= UINT32_MAX || totalFaces >= UINT32_MAX) {
            throw std::length_error("Catmull-Clark Subdivider: the refined mesh would be too large");
        }
        level.meshCorners[m] = static_cast<uint32_t>(corners);
        totalCorners += corners;
    }
    level.firstFace[count] = static_cast<size_t>(totalFaces);
    if (totalCorners >= UINT32_MAX) {
        throw std::length_error("Catmull-Clark Subdivider: the refined meshes would be too large");
    }
    if (badFaces && !DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->warn("Catmull-Clark Subdivider: skipping " + std::to_string(badFaces) +
                                   " faces with missing or out-of-range indices");
    }
    level.numFaces = static_cast<size_t>(totalFaces);
    level.numCorners = static_cast<size_t>(totalCorners);
}

// Unique vertices by position.
void FindUniqueVertices(Level& level) {
    SpatialSort sorter;
    for (size_t m = 0; m < level.count; ++m) {
        const unsigned int n = UsableVertices(level.meshes[m]);
        if (n) sorter.Append(level.meshes[m]->mVertices, n, sizeof(vxVector3D), false);
    }
    sorter.Finalize();
    level.numUnique =
        sorter.GenerateMappingTable(level.uniqueOf, ComputePositionEpsilon(level.meshes, level.count));
}

// Face points, and per corner its unique id and its face.
void GatherFacePoints(Level& level) {
    level.facePoints.assign(level.numFaces, Vertex());
    level.cornerStart.assign(level.numFaces + 1, 0);
    level.cornerId.assign(level.numCorners, 0);
    level.cornerFace.assign(level.numCorners, 0);
    level.cornerEdge.assign(level.numCorners, 0);
    uint32_t c = 0;
    for (size_t m = 0; m < level.count; ++m) {
        const vxMesh* mesh = level.meshes[m];
        const unsigned int numVertices = UsableVertices(mesh);
        for (unsigned int f = 0; f < FaceCount(mesh); ++f) {
            const size_t jf = level.firstFace[m] + f;
            level.cornerStart[jf] = c;
            const vxFace& face = mesh->mFaces[f];
            const unsigned int n = UsableCorners(face, numVertices);
            if (n == 0) continue;
            Vertex sum;
            for (unsigned int i = 0; i < n; ++i, ++c) {
                sum += Vertex(mesh, face.mIndices[i]);
                const unsigned int id = level.uniqueOf[level.firstVertex[m] + face.mIndices[i]];
                if (id >= level.numUnique) throw std::logic_error("Catmull-Clark Subdivider: bad vertex mapping");
                level.cornerId[c] = id;
                level.cornerFace[c] = static_cast<uint32_t>(jf);
            }
            level.facePoints[jf] = sum * (1.f / static_cast<float>(n));
        }
    }
    level.cornerStart[level.numFaces] = c;
}

// Edges, one per pair of unique ids: numbered first, so that the edge list
// is allocated once at its final size, then accumulated and finished.
void BuildEdges(Level& level) {
    uint32_t numEdges = 0;
    {
        EdgeTable table(level.numCorners);
        for (size_t jf = 0; jf < level.numFaces; ++jf) {
            const uint32_t cs = level.cornerStart[jf];
            const uint32_t n = level.cornerStart[jf + 1] - cs;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t& slot = table.Find(EdgeKey(level.cornerId[cs + i], level.cornerId[cs + (i + 1) % n]));
                if (slot == kNoEdge) slot = numEdges++;
                level.cornerEdge[cs + i] = slot;
            }
        }
    }
    std::vector<CatmullClarkSubdivider::Edge>& edges = level.edges;
    edges.assign(numEdges, CatmullClarkSubdivider::Edge());
    for (size_t m = 0; m < level.count; ++m) {
        const vxMesh* mesh = level.meshes[m];
        for (unsigned int f = 0; f < FaceCount(mesh); ++f) {
            const size_t jf = level.firstFace[m] + f;
            const uint32_t cs = level.cornerStart[jf];
            const uint32_t n = level.cornerStart[jf + 1] - cs;
            const vxFace& face = mesh->mFaces[f];
            for (uint32_t i = 0; i < n; ++i) {
                CatmullClarkSubdivider::Edge& e = edges[level.cornerEdge[cs + i]];
                if (++e.mRefCount == 1) {
                    const Vertex a(mesh, face.mIndices[i]);
                    const Vertex b(mesh, face.mIndices[(i + 1) % n]);
                    e.mEdgePoint = a + b;
                    e.mMidpoint = e.mEdgePoint * 0.5f;
                }
                // Every face on the edge counts, so that edges of three or more
                // faces stay an affine blend of their points.
                e.mEdgePoint += level.facePoints[jf];
            }
        }
    }

    unsigned int badEdges = 0;
    for (CatmullClarkSubdivider::Edge& e : edges) {
        e.mEdgePoint *= 1.f / static_cast<float>(e.mRefCount + 2);
        if (e.mRefCount < 2) ++badEdges;
    }
    if (badEdges && !DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->debug("Catmull-Clark Subdivider: got " + std::to_string(badEdges) +
                                    " bad edges touching only one face (totally " + std::to_string(edges.size()) +
                                    " edges). ");
    }
}

// The corners around each unique id, ascending.
void GroupCornersById(Level& level) {
    level.idStart.assign(static_cast<size_t>(level.numUnique) + 1, 0);
    for (size_t i = 0; i < level.numCorners; ++i) ++level.idStart[level.cornerId[i] + 1];
    for (size_t u = 0; u < level.numUnique; ++u) level.idStart[u + 1] += level.idStart[u];
    level.idCorners.assign(level.numCorners, 0);
    std::vector<uint32_t> fill(level.idStart.begin(), level.idStart.end() - 1);
    for (size_t i = 0; i < level.numCorners; ++i) {
        level.idCorners[fill[level.cornerId[i]]++] = static_cast<uint32_t>(i);
    }
}

// The new position of unique id u, whose old position is p.
Vertex VertexPoint(const Level& level, uint32_t u, const Vertex& p) {
    const uint32_t k = level.idStart[u + 1] - level.idStart[u];
    if (k <= 2) return p;
    Vertex faceSum, midSum;
    for (uint32_t e = level.idStart[u]; e < level.idStart[u + 1]; ++e) {
        const uint32_t corner = level.idCorners[e];
        const uint32_t af = level.cornerFace[corner];
        const uint32_t as = level.cornerStart[af];
        const uint32_t an = level.cornerStart[af + 1] - as;
        const uint32_t prev = as + (corner - as + an - 1) % an;
        faceSum += level.facePoints[af];
        midSum += level.edges[level.cornerEdge[prev]].mMidpoint;
        midSum += level.edges[level.cornerEdge[corner]].mMidpoint;
    }
    const float s = 1.f / (static_cast<float>(k) * static_cast<float>(k));
    return faceSum * s + midSum * s + p * (static_cast<float>(k - 3) / static_cast<float>(k));
}

size_t SubdivideLevel(const vxMesh* const* meshes, size_t count, std::vector<std::unique_ptr<vxMesh>>& results) {
    Level level(meshes, count);
    CountLevel(level);
    FindUniqueVertices(level);
    GatherFacePoints(level);
    BuildEdges(level);
    GroupCornersById(level);

    // Output meshes, with the vertex points computed once per unique id.
    std::vector<Vertex> vertexPoints(level.numUnique);
    std::vector<unsigned char> computed(level.numUnique, 0);
    results.clear();
    results.reserve(count);
    for (size_t m = 0; m < count; ++m) {
        const vxMesh* mesh = meshes[m];
        std::unique_ptr<vxMesh> out = MakeOutputMesh(mesh, level.meshCorners[m]);
        unsigned int q = 0;
        for (unsigned int f = 0; f < FaceCount(mesh); ++f) {
            const size_t jf = level.firstFace[m] + f;
            const uint32_t cs = level.cornerStart[jf];
            const uint32_t n = level.cornerStart[jf + 1] - cs;
            const vxFace& face = mesh->mFaces[f];
            for (uint32_t i = 0; i < n; ++i, ++q) {
                const uint32_t u = level.cornerId[cs + i];
                if (!computed[u]) {
                    vertexPoints[u] = VertexPoint(level, u, Vertex(mesh, face.mIndices[i]));
                    computed[u] = 1;
                }

                const unsigned int base = 4 * q;
                vxFace& quad = out->mFaces[q];
                quad.mIndices = new unsigned int[4];
                quad.mNumIndices = 4;
                quad.mIndices[0] = base;
                quad.mIndices[1] = base + 2;
                quad.mIndices[2] = base + 3;
                quad.mIndices[3] = base + 1;

                level.facePoints[jf].WriteTo(out.get(), base);
                level.edges[level.cornerEdge[cs + i]].mEdgePoint.WriteTo(out.get(), base + 1);
                level.edges[level.cornerEdge[cs + (i + n - 1) % n]].mEdgePoint.WriteTo(out.get(), base + 2);
                vertexPoints[u].WriteTo(out.get(), base + 3);
            }
        }
        results.push_back(std::move(out));
    }
    return level.numCorners;
}

} // namespace

namespace Vorlix {

Subdivider* Subdivider::Create(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm_CatmullClark: return new CatmullClarkSubdivider();
    }
    return nullptr;
}

SubdivisionCost::SubdivisionCost(const vxMesh* const* meshes, size_t count) {
    uint64_t largest = 0;
    for (size_t k = 0; meshes && k < count; ++k) {
        const vxMesh* mesh = meshes[k];
        if (!mesh || IsPointsAndLines(mesh)) continue;
        const unsigned int numVertices = UsableVertices(mesh);
        uint64_t corners = 0;
        for (unsigned int f = 0; f < FaceCount(mesh); ++f) corners += UsableCorners(mesh->mFaces[f], numVertices);
        mFaces += FaceCount(mesh);
        mCorners += corners;
        mVertices += numVertices;
        mCornerStreamBytes += corners * VertexBytes(*mesh);
        largest = std::max(largest, corners);
        ++mMeshes;
    }
    // The checks of CountLevel on the input of each level.
    for (uint64_t corners = mCorners, most = largest; corners != 0 && most * 4 <= VX_MAX_VERTICES &&
                                                      corners < UINT32_MAX && mMaxLevels < kLevelsCounted;
         corners *= 4, most *= 4) {
        ++mMaxLevels;
    }
}

GeometryCost SubdivisionCost::At(unsigned int levels) const {
    GeometryCost cost;
    if (levels == 0 || mCorners == 0) return cost;
    levels = std::min(levels, mMaxLevels);

    // The input of each level: the first one's as counted (every vertex and face side possibly
    // unique), the next ones' from what a level makes of them. A level makes a quad of every
    // corner: a face point per face, an edge point per edge and a vertex point per unique
    // vertex; its edges run from face points to edge points (one per corner) and from edge
    // points to vertex points (two per edge).
    uint64_t faces = mFaces, corners = mCorners, vertices = mVertices, unique = mVertices, edges = mCorners;
    // The bytes of the streams of one vertex per corner of the level's input.
    uint64_t cornerStreams = mCornerStreamBytes;
    uint64_t inputBytes = 0, outputBytes = 0, peak = 0;
    for (unsigned int level = 1; level <= levels; ++level) {
        outputBytes = 4 * cornerStreams + corners * kQuadBytes;
        const uint64_t held = vertices * sizeof(unsigned int) + faces * (sizeof(Vertex) + 2 * sizeof(uint32_t)) +
                              corners * 4 * sizeof(uint32_t) + edges * sizeof(CatmullClarkSubdivider::Edge) +
                              unique * (sizeof(Vertex) + sizeof(uint32_t) + 1) + mMeshes * 4 * sizeof(size_t);
        const uint64_t passing = std::max({vertices * 3 * sizeof(SpatialSort::Entry), EdgeTableBytes(corners),
                                           unique * sizeof(uint32_t)});
        peak = std::max(peak, inputBytes + held + passing + outputBytes);

        const uint64_t next = corners * 4;
        unique = std::min(faces + edges + unique, next);
        edges = std::min(corners + 2 * edges, next);
        faces = corners;
        vertices = next;
        corners = next;
        cornerStreams *= 4;
        inputBytes = outputBytes;
    }
    cost.corners = corners;
    const uint64_t booked = std::min(outputBytes, corners * GeometryBudget::kBytesPerCorner);
    cost.workBytes = peak - booked;
    return cost;
}

unsigned int AffordableSubdivision(const vxMesh* const* meshes, size_t count, unsigned int levels,
                                   GeometryBudget& budget) {
    const SubdivisionCost cost(meshes, count);
    return budget.ChooseLevel(std::min(levels, cost.MaxLevels()), 0,
                              [&cost](unsigned int level) { return cost.At(level); });
}

void SubdivideWithinBudget(vxMesh** meshes, size_t count, vxMesh** out, unsigned int levels, bool discard,
                           GeometryBudget* budget, const std::string& prefix) {
    if (count == 0 || !meshes || !out) return;
    std::unique_ptr<GeometryBudget::Work> work;
    if (budget && levels != 0) {
        const GeometryCost cost = SubdivisionCost(meshes, count).At(levels);
        budget->Take(cost.corners, prefix);
        work.reset(new GeometryBudget::Work(*budget, cost.workBytes, prefix));
    }
    CatmullClarkSubdivider().Subdivide(meshes, count, out, levels, discard);
}

} // namespace Vorlix

void CatmullClarkSubdivider::Subdivide(vxMesh* mesh, vxMesh*& out, unsigned int levels, bool discard) {
    vxMesh* in[1] = {mesh};
    Subdivide(in, 1, &out, levels, discard);
}

void CatmullClarkSubdivider::Subdivide(vxMesh** meshes, size_t count, vxMesh** out, unsigned int levels,
                                       bool discard) {
    if (count == 0 || !meshes || !out) return;

    // Work on a copy of the inputs and publish the results at the end, so an
    // exception leaves both arrays untouched and out may alias meshes.
    const std::vector<vxMesh*> in(meshes, meshes + count);
    std::vector<std::unique_ptr<vxMesh>> made(count);
    std::vector<unsigned char> passed(count, 0);
    std::vector<vxMesh*> refined;

    auto passThrough = [&](size_t k) {
        if (discard) {
            passed[k] = 1;
        } else {
            vxMesh* copy = nullptr;
            SceneCombiner::Copy(&copy, in[k]);
            made[k].reset(copy);
        }
    };

    if (levels == 0) {
        for (size_t k = 0; k < count; ++k) {
            if (in[k]) passThrough(k);
        }
    } else {
        std::vector<const vxMesh*> collected;
        std::vector<size_t> where;
        for (size_t k = 0; k < count; ++k) {
            const vxMesh* mesh = in[k];
            if (!mesh) continue;
            if (IsPointsAndLines(mesh)) {
                DefaultLogger::get()->debug("Catmull-Clark Subdivider: Skipping pure line/point mesh");
                passThrough(k);
            } else {
                collected.push_back(mesh);
                where.push_back(k);
            }
        }

        if (collected.empty()) {
            DefaultLogger::get()->warn("Catmull-Clark Subdivider: Pure point/line scene, I can't do anything");
        } else {
            std::vector<vxMesh*> results(collected.size(), nullptr);
            InternSubdivide(collected.data(), collected.size(), results.data(), levels);
            for (size_t j = 0; j < where.size(); ++j) {
                made[where[j]].reset(results[j]);
                if (discard) refined.push_back(in[where[j]]);
            }
        }
    }

    // Nothing below throws.
    std::vector<vxMesh*> results(count, nullptr);
    for (size_t k = 0; k < count; ++k) {
        if (passed[k]) {
            results[k] = in[k];
            meshes[k] = nullptr;
        } else {
            results[k] = made[k].release();
        }
    }
    std::sort(refined.begin(), refined.end());
    refined.erase(std::unique(refined.begin(), refined.end()), refined.end());
    for (vxMesh* mesh : refined) delete mesh;
    std::copy(results.begin(), results.end(), out);
}

void CatmullClarkSubdivider::InternSubdivide(const vxMesh* const* meshes, size_t count, vxMesh** out,
                                             unsigned int levels) {
    if (levels == 0 || count == 0) return;

    std::vector<const vxMesh*> inputs(meshes, meshes + count);
    std::vector<std::unique_ptr<vxMesh>> current, next;
    for (unsigned int level = 0; level < levels; ++level) {
        const size_t faces = SubdivideLevel(inputs.data(), count, next);
        current.swap(next);
        next.clear(); // the previous level's meshes
        for (size_t i = 0; i < count; ++i) inputs[i] = current[i].get();
        // Empty meshes stay empty; further levels would change nothing.
        if (faces == 0) break;
    }
    for (size_t i = 0; i < count; ++i) out[i] = current[i].release();
}

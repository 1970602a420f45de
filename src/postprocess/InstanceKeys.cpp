#include "postprocess/InstanceKeys.h"

#include "common/Hash.h"
#include "common/ProcessHelper.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

namespace Vorlix {

namespace {

// The comparisons are made in float; a tolerance a little wider covers their rounding.
const double kSlack = 1.001;
// Distances whose squares round to zero in float.
const double kUnderflow = 1e-22;
// The position epsilon of a box, as ComputePositionEpsilon takes it, from
// the same box (its corners start at these).
const double kEpsilonPerDiagonal = 1e-4;
const float kBoxStart = 1e10f;
// The radii of instances lie within this share of each other.
const double kRadiusSpread = 0.01;
// A reach past this multiple of the radius (an epsilon that overflowed)
// looks up the wide cells.
const double kWideAt = 1.5;

// Weights of the averages, in [1, 2) by vertex: unequal, so that a mesh
// turned about its centre moves them too; 25 bits, so that a weight times a
// float is exact in double.
double WeightOf(uint64_t k) {
    return 1.0 + std::ldexp(static_cast<double>(MixBits64(k + 1) >> 40), -24);
}

// What computing an average of `terms` products in double may be off by,
// for averages of absolute values up to meanAbs.
double RoundingBound(double meanAbs, double terms) {
    return (terms + 256.0) * std::ldexp(meanAbs, -51);
}

uint64_t Combine(uint64_t h, uint64_t v) {
    return MixBits64(h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)));
}

int LevelOf(double radius) {
    return std::ilogb(radius) + 3;
}

int64_t CellOf(double value, int level) {
    return static_cast<int64_t>(std::floor(std::ldexp(value, -level)));
}

uint64_t CellHash(const InstanceKey::Average& a, int level, const int64_t* cells) {
    uint64_t h = Combine(0x243F6A8885A308D3ull, static_cast<uint64_t>(static_cast<int64_t>(level)));
    for (unsigned int d = 0; d < a.dims; ++d) h = Combine(h, static_cast<uint64_t>(cells[d]));
    return h;
}

uint64_t OwnCell(const InstanceKey::Average& a) {
    if (!a.dims) return 0;
    const int level = LevelOf(a.radius);
    int64_t cells[3];
    for (unsigned int d = 0; d < a.dims; ++d) cells[d] = CellOf(a.value[d], level);
    return CellHash(a, level, cells);
}

// Every cell within reach of the average, at every level a radius within
// the spread takes. The cells are more than 3.9 radii wide and the reach
// at most 1.5 radii (or a wide radius), so each dimension spans two.
template <typename Visit>
void VisitCells(const InstanceKey::Average& a, Visit visit) {
    if (!a.dims) {
        visit(0);
        return;
    }
    const int lowest = LevelOf(a.radius * (1.0 - kRadiusSpread));
    const int highest = LevelOf(a.radius * (1.0 + kRadiusSpread));
    for (int level = lowest; level <= highest; ++level) {
        int64_t first[3], last[3], cell[3];
        for (unsigned int d = 0; d < a.dims; ++d) {
            first[d] = cell[d] = CellOf(a.value[d] - a.reach, level);
            last[d] = CellOf(a.value[d] + a.reach, level);
        }
        for (;;) {
            visit(CellHash(a, level, cell));
            unsigned int d = 0;
            while (d < a.dims && cell[d] == last[d]) {
                cell[d] = first[d];
                ++d;
            }
            if (d == a.dims) break;
            ++cell[d];
        }
    }
}

uint64_t CellKey(uint64_t exact, bool wide, uint64_t near, uint64_t attributes) {
    return Combine(Combine(Combine(exact, wide ? 2 : 1), near), attributes);
}

// A stream of directions or positions in the average of the positions:
// its weight and which of its components goes to each axis.
struct PositionTerm {
    const vxVector3D* data;
    double factor;
    unsigned int axis[3];
};

// Positions and the directions compared with their epsilon: a vertex of an
// instance is within epsilon in each, so within `share` epsilons in each
// component of their weighted sum. False when no comparison can take the mesh.
bool AveragePositions(const vxMesh* mesh, const double* weight, double total, float epsilon, InstanceKey& key) {
    const unsigned int n = mesh->mNumVertices;
    const PositionTerm terms[] = {{mesh->mVertices, 1.0, {0, 1, 2}},
                                  {mesh->mNormals, 0.5, {1, 2, 0}},
                                  {mesh->mTangents, 0.25, {2, 0, 1}},
                                  {mesh->mBitangents, 0.25, {1, 0, 2}}};
    double sum[3] = {0.0, 0.0, 0.0}, absSum = 0.0, share = 0.0, numTerms = 0.0;
    for (const PositionTerm& t : terms) {
        if (!t.data) continue;
        share += t.factor;
        numTerms += n;
        for (unsigned int k = 0; k < n; ++k) {
            const vxVector3D& v = t.data[k];
            const double w = weight[k] * t.factor;
            sum[0] += w * v[t.axis[0]];
            sum[1] += w * v[t.axis[1]];
            sum[2] += w * v[t.axis[2]];
            absSum += w * (std::fabs(double(v.x)) + std::fabs(double(v.y)) + std::fabs(double(v.z)));
        }
    }
    if (share == 0.0) return true;

    InstanceKey::Average& a = key.near;
    a.dims = 3;
    for (unsigned int d = 0; d < 3; ++d) a.value[d] = sum[d] / total;
    const double meanAbs = absSum / total;
    const float squared = epsilon * epsilon;
    if (!std::isfinite(a.value[0]) || !std::isfinite(a.value[1]) || !std::isfinite(a.value[2]) ||
        !std::isfinite(meanAbs) || !(squared >= 0.f)) {
        return false;
    }
    vxVector3D min(kBoxStart, kBoxStart, kBoxStart), max(-kBoxStart, -kBoxStart, -kBoxStart);
    for (unsigned int k = 0; mesh->mVertices && k < n; ++k) {
        const vxVector3D& p = mesh->mVertices[k];
        min.x = std::min(min.x, p.x), min.y = std::min(min.y, p.y), min.z = std::min(min.z, p.z);
        max.x = std::max(max.x, p.x), max.y = std::max(max.y, p.y), max.z = std::max(max.z, p.z);
    }
    const double dx = double(max.x) - min.x, dy = double(max.y) - min.y, dz = double(max.z) - min.z;
    const double own = std::sqrt(dx * dx + dy * dy + dz * dz) * kEpsilonPerDiagonal * kSlack + kUnderflow;
    // An infinite squared epsilon takes every distance whose square is finite.
    const double actual = std::sqrt(std::min<double>(squared, FLT_MAX)) * kSlack + kUnderflow;
    const double widest = std::sqrt(double(FLT_MAX)) * kSlack + kUnderflow;
    auto radiusOf = [&](double t) { return share * t + RoundingBound(2.0 * meanAbs + 3.0 * share * t, numTerms); };
    a.radius = radiusOf(own);
    a.reach = radiusOf(actual);
    key.wide = a;
    key.wide.radius = radiusOf(widest);
    return true;
}

// Texture coordinates and colours, each set within the attribute epsilon;
// each is read along a unit vector. False when no comparison can take the mesh.
bool AverageAttributes(const vxMesh* mesh, const double* weight, double total, InstanceKey::Average& a) {
    const unsigned int n = mesh->mNumVertices;
    const double uvAxis[3] = {0.48, 0.64, 0.6}, colorAxis[4] = {0.2, 0.4, 0.4, 0.8};
    double attr = 0.0, attrAbs = 0.0, attrTerms = 0.0;
    unsigned int sets = 0;
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[s]; ++s, ++sets) {
        const vxVector3D* uv = mesh->mTextureCoords[s];
        attrTerms += 3.0 * n;
        for (unsigned int k = 0; k < n; ++k) {
            const double w = weight[k];
            const double x = uvAxis[0] * uv[k].x, y = uvAxis[1] * uv[k].y, z = uvAxis[2] * uv[k].z;
            attr += w * (x + y + z);
            attrAbs += w * (std::fabs(x) + std::fabs(y) + std::fabs(z));
        }
    }
    for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_COLOR_SETS && mesh->mColors[s]; ++s, ++sets) {
        const vxColor4D* c = mesh->mColors[s];
        attrTerms += 4.0 * n;
        for (unsigned int k = 0; k < n; ++k) {
            const double w = weight[k];
            const double r = colorAxis[0] * c[k].r, g = colorAxis[1] * c[k].g, b = colorAxis[2] * c[k].b,
                         al = colorAxis[3] * c[k].a;
            attr += w * (r + g + b + al);
            attrAbs += w * (std::fabs(r) + std::fabs(g) + std::fabs(b) + std::fabs(al));
        }
    }
    if (!sets) return true;

    a.dims = 1;
    a.value[0] = attr / total;
    const double meanAbs = attrAbs / total;
    if (!std::isfinite(a.value[0]) || !std::isfinite(meanAbs)) return false;
    const double t = sets * (std::sqrt(double(kInstanceAttributeEpsilon)) * kSlack + kUnderflow);
    a.radius = a.reach = t + RoundingBound(2.0 * meanAbs + 2.0 * t, attrTerms);
    return true;
}

} // namespace

uint64_t GetMeshHash(const vxMesh* mesh, bool withFaces) {
    uint64_t h = Combine(0, GetMeshVFormatUnique(mesh));
    h = Combine(h, mesh->mNumVertices);
    h = Combine(h, mesh->mNumFaces);
    h = Combine(h, mesh->mNumBones);
    h = Combine(h, mesh->mMaterialIndex);
    h = Combine(h, mesh->mPrimitiveTypes);
    if (mesh->mNumVertices) {
        const unsigned int present = (mesh->mVertices ? 1u : 0u) | (mesh->mNormals ? 2u : 0u) |
                                     (mesh->mTangents ? 4u : 0u) | (mesh->mBitangents ? 8u : 0u);
        h = Combine(h, present);
        for (unsigned int s = 0; s < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[s]; ++s) {
            h = Combine(h, mesh->mNumUVComponents[s]);
        }
    }
    if (!withFaces || !mesh->mNumFaces) return h;
    if (!mesh->mFaces) return Combine(h, 0xFACEu);
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const vxFace& face = mesh->mFaces[f];
        // The corners summed, so that their order within the face does not count.
        uint64_t corners = 0;
        if (face.mIndices) {
            for (unsigned int k = 0; k < face.mNumIndices; ++k) corners += MixBits64(face.mIndices[k] + 0x51ull);
        }
        h = Combine(h, Combine(face.mNumIndices, corners));
    }
    return h;
}

InstanceKey InstanceTable::MakeKey(const vxMesh* mesh, float epsilon, bool withFaces) {
    InstanceKey key;
    key.exact = GetMeshHash(mesh, withFaces);
    const unsigned int n = mesh->mNumVertices;
    if (!n) return key;

    // The weights are the same for every mesh.
    for (size_t k = mWeights.size(); k < n; ++k) mWeights.push_back(WeightOf(k));
    double total = 0.0;
    for (unsigned int k = 0; k < n; ++k) total += mWeights[k];
    key.matchable = AveragePositions(mesh, mWeights.data(), total, epsilon, key) &&
                    AverageAttributes(mesh, mWeights.data(), total, key.attributes);
    return key;
}

void InstanceTable::Insert(const InstanceKey& key, unsigned int index) {
    if (!key.matchable) return;
    const uint64_t attributes = OwnCell(key.attributes);
    mCells[CellKey(key.exact, false, OwnCell(key.near), attributes)].push_back(index);
    if (key.near.dims) mCells[CellKey(key.exact, true, OwnCell(key.wide), attributes)].push_back(index);
}

void InstanceTable::Gather(const InstanceKey& key, std::vector<unsigned int>& out) const {
    out.clear();
    if (!key.matchable || mCells.empty()) return;
    const bool wide = key.near.dims && !(key.near.reach <= kWideAt * key.near.radius);
    const InstanceKey::Average& near = wide ? key.wide : key.near;
    VisitCells(near, [&](uint64_t nearCell) {
        VisitCells(key.attributes, [&](uint64_t attributeCell) {
            const auto it = mCells.find(CellKey(key.exact, wide, nearCell, attributeCell));
            if (it != mCells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        });
    });
    std::sort(out.begin(), out.end(), std::greater<unsigned int>());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

} // namespace Vorlix

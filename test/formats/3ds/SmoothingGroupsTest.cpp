// Smoothing-group normals and the shared 3D Studio structures.
#include "common/SmoothingGroups.h"
#include "formats/3ds/3DSHelper.h"

#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace Vorlix;
using VorlixTest::ExpectVector;

namespace {

using SGMesh = MeshWithSmoothingGroups<D3DS::Face>;

D3DS::Face MakeFace(uint32_t a, uint32_t b, uint32_t c, uint32_t groups) {
    D3DS::Face f;
    f.mIndices[0] = a;
    f.mIndices[1] = b;
    f.mIndices[2] = c;
    f.mSmoothGroups = groups;
    return f;
}

// Two triangles folded along the x axis, each with its own vertices (as the
// readers hand them over): face 0 lies in z = 0 (normal +z), face 1 in y = 0
// (normal +y). Vertices 0/4 and 1/3 coincide.
SGMesh FoldedPair(uint32_t mask0, uint32_t mask1) {
    SGMesh m;
    m.mPositions = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0),
                    vxVector3D(1, 0, 0), vxVector3D(0, 0, 0), vxVector3D(0, 0, 1)};
    m.mFaces = {MakeFace(0, 1, 2, mask0), MakeFace(3, 4, 5, mask1)};
    return m;
}

TEST(SmoothingGroups, SharedGroupAveragesAndDisjointGroupsKeepFaceNormals) {
    const float h = std::sqrt(0.5f);
    {
        SCOPED_TRACE("masks 1 and 1");
        SGMesh m = FoldedPair(1, 1);
        ComputeNormalsWithSmoothingsGroups(m);
        ASSERT_EQ(6u, m.mNormals.size());
        for (uint32_t v : {0u, 1u, 3u, 4u}) ExpectVector(m.mNormals[v], 0, h, h);
        ExpectVector(m.mNormals[2], 0, 0, 1);
        ExpectVector(m.mNormals[5], 0, 1, 0);
    }
    {
        SCOPED_TRACE("masks 1 and 2");
        SGMesh m = FoldedPair(1, 2);
        ComputeNormalsWithSmoothingsGroups(m);
        for (uint32_t v : {0u, 1u, 2u}) ExpectVector(m.mNormals[v], 0, 0, 1);
        for (uint32_t v : {3u, 4u, 5u}) ExpectVector(m.mNormals[v], 0, 1, 0);
    }
    {
        SCOPED_TRACE("mask 0 joins every neighbour");
        SGMesh m = FoldedPair(0, 2);
        ComputeNormalsWithSmoothingsGroups(m);
        for (uint32_t v : {0u, 1u, 3u, 4u}) ExpectVector(m.mNormals[v], 0, h, h);
    }
}

TEST(SmoothingGroups, LargerFacesWeighMore) {
    SGMesh m = FoldedPair(1, 1);
    // Face 1 twice as large: its third corner at z = 2.
    m.mPositions[5] = vxVector3D(0, 0, 2);
    ComputeNormalsWithSmoothingsGroups(m);
    const vxVector3D expected = vxVector3D(0, 2, 1) / std::sqrt(5.f);
    ExpectVector(m.mNormals[0], expected.x, expected.y, expected.z);
}

TEST(SmoothingGroups, DegenerateInputs) {
    {
        SCOPED_TRACE("unreferenced position");
        SGMesh m = FoldedPair(1, 1);
        m.mPositions.push_back(vxVector3D(5, 5, 5));
        ComputeNormalsWithSmoothingsGroups(m);
        ASSERT_EQ(7u, m.mNormals.size());
        ExpectVector(m.mNormals[6], 0, 0, 0);
    }
    {
        SCOPED_TRACE("all positions coincide: radius 0 finds nothing");
        SGMesh m;
        m.mPositions.assign(3, vxVector3D(1, 1, 1));
        m.mFaces = {MakeFace(0, 1, 2, 1)};
        ComputeNormalsWithSmoothingsGroups(m);
        for (const vxVector3D& n : m.mNormals) ExpectVector(n, 0, 0, 0);
    }
    {
        SCOPED_TRACE("zero-area face alone gives non-finite normals");
        SGMesh m;
        m.mPositions = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(2, 0, 0)};
        m.mFaces = {MakeFace(0, 1, 2, 1)};
        ComputeNormalsWithSmoothingsGroups(m);
        EXPECT_FALSE(std::isfinite(m.mNormals[0].x));
    }
    {
        SCOPED_TRACE("an infinite position makes every finite distance near");
        SGMesh m = FoldedPair(1, 1);
        m.mPositions.push_back(vxVector3D(std::numeric_limits<float>::infinity(), 0, 0));
        ComputeNormalsWithSmoothingsGroups(m);
        const float h = std::sqrt(0.5f);
        for (uint32_t v = 0; v < 6; ++v) ExpectVector(m.mNormals[v], 0, h, h);
        ExpectVector(m.mNormals[6], 0, 0, 0);
    }
    {
        SCOPED_TRACE("no faces, no positions");
        SGMesh m;
        ComputeNormalsWithSmoothingsGroups(m);
        EXPECT_TRUE(m.mNormals.empty());
    }
}

TEST(SmoothingGroups, FirstFaceInOrderDecidesAtAsymmetricMasks) {
    // Three faces meeting at one point: A (mask 3), B (mask 1), C (mask 2).
    SGMesh m;
    m.mPositions = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0),   // A: +z
                    vxVector3D(0, 0, 0), vxVector3D(0, 0, 1), vxVector3D(1, 0, 0),   // B: +y
                    vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(0, 0, 1)};  // C: +x
    m.mFaces = {MakeFace(0, 1, 2, 3), MakeFace(3, 4, 5, 1), MakeFace(6, 7, 8, 2)};
    ComputeNormalsWithSmoothingsGroups(m);
    // A's query at the origin takes all three (each shares a bit with 3), so
    // every corner there gets the same normal, also B's and C's.
    const float t = 1.f / std::sqrt(3.f);
    for (uint32_t v : {0u, 3u, 6u}) ExpectVector(m.mNormals[v], t, t, t);

    // With B first, B's query (mask 1) finds A and B; C's own query (mask 2)
    // then finds A and C and writes A's corner again.
    const float h = std::sqrt(0.5f);
    std::swap(m.mFaces[0], m.mFaces[1]);
    ComputeNormalsWithSmoothingsGroups(m);
    ExpectVector(m.mNormals[3], 0, h, h);
    ExpectVector(m.mNormals[6], h, 0, h);
    ExpectVector(m.mNormals[0], h, 0, h);
}

// The box diagonal of the positions times 1e-5.
float SearchRadius(const std::vector<vxVector3D>& positions) {
    vxVector3D lo = positions[0], hi = positions[0];
    for (const vxVector3D& p : positions) {
        lo = vxVector3D(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = vxVector3D(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    return (hi - lo).Length() * 1e-5f;
}

// The rule itself, every corner against every other: in face order, an
// unresolved vertex takes the normalised sum over every corner within the
// radius whose mask fits its face's, and gives it to all of them.
std::vector<vxVector3D> BruteForceNormals(const SGMesh& m, float radius) {
    std::vector<vxVector3D> faceNormals(m.mPositions.size());
    for (const D3DS::Face& f : m.mFaces) {
        const vxVector3D& p0 = m.mPositions[f.mIndices[0]];
        const vxVector3D n = (m.mPositions[f.mIndices[1]] - p0) ^ (m.mPositions[f.mIndices[2]] - p0);
        for (uint32_t v : f.mIndices) faceNormals[v] = n;
    }
    std::vector<vxVector3D> result(m.mPositions.size());
    std::vector<bool> done(m.mPositions.size(), false);
    std::vector<uint32_t> found;
    for (const D3DS::Face& f : m.mFaces) {
        for (uint32_t v : f.mIndices) {
            if (done[v]) continue;
            const vxVector3D& p = m.mPositions[v];
            found.clear();
            for (const D3DS::Face& g : m.mFaces) {
                const bool fits = f.mSmoothGroups == 0 || g.mSmoothGroups == 0 || (f.mSmoothGroups & g.mSmoothGroups);
                if (!fits) continue;
                for (uint32_t r : g.mIndices) {
                    const vxVector3D d = m.mPositions[r] - p;
                    if ((d.x * d.x + d.y * d.y) + d.z * d.z < radius * radius) found.push_back(r);
                }
            }
            vxVector3D sum;
            for (uint32_t r : found) sum += faceNormals[r];
            sum /= sum.Length();
            for (uint32_t r : found) {
                result[r] = sum;
                done[r] = true;
            }
        }
    }
    return result;
}

TEST(SmoothingGroups, MatchesTheRuleOnLargerMeshes) {
    // Grids of triangles with a vertex per corner, as the readers hand them
    // over, bent so that normals differ, in bands of masks, and small
    // triangles with corners near grid corners: within and beyond the radius
    // (the box diagonal times 1e-5), some only just.
    struct Case {
        const char* what;
        unsigned int cells;
        float scale;
        uint32_t (*mask)(unsigned int face);
    };
    const Case cases[] = {
        {"one group", 12, 1.f, [](unsigned int) { return 1u; }},
        {"bands of disjoint groups", 12, 1.f, [](unsigned int f) { return 1u << (f / 24 % 3); }},
        {"overlapping and empty masks", 16, 1000.f, [](unsigned int f) { return (f * 7) % 5; }},
        {"tiny model", 10, 1e-6f, [](unsigned int f) { return f % 3 == 0 ? 3u : 1u + f % 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SGMesh m;
        auto corner = [&](unsigned int i, unsigned int j) {
            const float x = float(i) / c.cells, y = float(j) / c.cells;
            m.mPositions.emplace_back(x * c.scale, y * c.scale, std::sin(3 * x) * std::cos(2 * y) * c.scale);
            return static_cast<uint32_t>(m.mPositions.size() - 1);
        };
        for (unsigned int j = 0; j < c.cells; ++j) {
            for (unsigned int i = 0; i < c.cells; ++i) {
                const unsigned int f = static_cast<unsigned int>(m.mFaces.size());
                const uint32_t a = corner(i, j), b = corner(i + 1, j), d = corner(i + 1, j + 1);
                m.mFaces.push_back(MakeFace(a, b, d, c.mask(f)));
                const uint32_t e = corner(i, j), g = corner(i + 1, j + 1), h = corner(i, j + 1);
                m.mFaces.push_back(MakeFace(e, g, h, c.mask(f + 1)));
            }
        }
        // The extra corners hardly grow the box, so the radius stays.
        const float radius = SearchRadius(m.mPositions);
        const size_t gridCorners = m.mPositions.size();
        auto triangle = [&](const vxVector3D& a, const vxVector3D& b, const vxVector3D& d, uint32_t groups) {
            m.mPositions.push_back(a);
            m.mPositions.push_back(b);
            m.mPositions.push_back(d);
            const uint32_t n = static_cast<uint32_t>(m.mPositions.size());
            m.mFaces.push_back(MakeFace(n - 3, n - 2, n - 1, groups));
        };
        for (size_t k = 0; k < gridCorners; ++k) {
            const vxVector3D p = m.mPositions[k];
            const uint32_t groups = m.mFaces[k / 3].mSmoothGroups;
            const float far = 3 * radius;
            if (p.x == 0.f || p.y == 0.f) {
                if (k % 5 != 0) continue;
                // At the edges x = 0 and y = 0 a corner d away lies exactly
                // d away: one just inside at x = -d, one just outside at y = -d.
                if (p.x == 0.f) {
                    const float d = radius * 0.9999f;
                    triangle(vxVector3D(-d, p.y, p.z), vxVector3D(-d - far, p.y, p.z),
                             vxVector3D(-d - far, p.y + far, p.z), groups);
                }
                if (p.y == 0.f) {
                    const float d = radius * 1.0001f;
                    triangle(vxVector3D(p.x, -d, p.z), vxVector3D(p.x, -d - far, p.z),
                             vxVector3D(p.x + far, -d - far, p.z), groups);
                }
            } else if (k % 29 == 0) {
                for (float factor : {0.9f, 1.1f}) {
                    const float d = radius * factor;
                    triangle(p + vxVector3D(d, 0, 0), p + vxVector3D(0, d, 0.5f * radius),
                             p + vxVector3D(-0.5f * d, 0, -0.5f * d), groups | (factor > 1 ? 4u : 0u));
                }
            }
        }
        const std::vector<vxVector3D> expected = BruteForceNormals(m, SearchRadius(m.mPositions));
        ComputeNormalsWithSmoothingsGroups(m);
        ASSERT_EQ(expected.size(), m.mNormals.size());
        for (size_t v = 0; v < expected.size(); ++v) {
            const vxVector3D& a = m.mNormals[v];
            const vxVector3D& b = expected[v];
            if (!std::isfinite(b.x)) {
                EXPECT_FALSE(std::isfinite(a.x)) << v;
                continue;
            }
            ASSERT_NEAR(a.x, b.x, 1e-5f) << v;
            ASSERT_NEAR(a.y, b.y, 1e-5f) << v;
            ASSERT_NEAR(a.z, b.z, 1e-5f) << v;
        }
    }
}

TEST(D3DSTypes, DefaultsAndNameCounters) {
    D3DS::Material a, b;
    EXPECT_EQ(0u, a.mName.rfind("UNNAMED_", 0));
    EXPECT_NE(a.mName, b.mName);
    EXPECT_FLOAT_EQ(0.6f, a.mDiffuse.g);
    EXPECT_EQ(D3DS::ShadeType_Gouraud, a.mShading);
    EXPECT_TRUE(std::isnan(a.mDiffuseMap.mBlendFactor));
    EXPECT_EQ(vxTextureMapMode_Wrap, a.mBumpMap.mMapMode);

    D3DS::Mesh m1, m2;
    EXPECT_NE(m1.mName, m2.mName);
    EXPECT_TRUE(m1.mMeshMatrix.IsIdentity());
    D3DS::Node n;
    EXPECT_EQ(1, n.mInstanceNumber);
    EXPECT_EQ(1, n.mInstanceCount);
    EXPECT_GE(n.mPositionKeys.capacity(), 20u);
}

TEST(D3DSTypes, MaterialCopiesEveryTextureSlot) {
    D3DS::Material source;
    D3DS::Texture D3DS::Material::*slots[] = {
        &D3DS::Material::mDiffuseMap,  &D3DS::Material::mOpacityMap,  &D3DS::Material::mSpecularMap,
        &D3DS::Material::mReflectionMap, &D3DS::Material::mBumpMap,   &D3DS::Material::mEmissiveMap,
        &D3DS::Material::mShininessMap, &D3DS::Material::mAmbientMap};
    int i = 0;
    for (auto slot : slots) (source.*slot).mFileName = "map" + std::to_string(i++);
    const D3DS::Material copy = source;
    i = 0;
    for (auto slot : slots) {
        EXPECT_EQ("map" + std::to_string(i), (copy.*slot).mFileName);
        EXPECT_EQ("map" + std::to_string(i), (source.*slot).mFileName);
        ++i;
    }
    EXPECT_EQ(source.mName, copy.mName);
}

TEST(D3DSTypes, DeletingTheRootFreesADeepHierarchy) {
    // Deep enough that a recursive destructor would be a risk; ASan reports leaks.
    D3DS::Node* root = new D3DS::Node();
    D3DS::Node* cur = root;
    for (int i = 0; i < 20000; ++i) {
        D3DS::Node* child = new D3DS::Node();
        cur->push_back(child);
        if (i % 3 == 0) cur->push_back(new D3DS::Node());
        cur = child;
    }
    EXPECT_EQ(root, root->mChildren[0]->mParent);
    delete root;
}

} // namespace

// Smoothing-group normals and the shared 3D Studio structures.
#include "formats/3ds/3DSHelper.h"
#include "formats/3ds/SmoothingGroups.h"

#include "support/ImportHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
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

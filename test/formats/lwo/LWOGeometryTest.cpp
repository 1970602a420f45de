// LightWave object geometry: normals by smoothing angle and group, vertex maps
// with per-polygon point copies, and which maps become a mesh's sets.
#include "LWOTestHelpers.h"

#include <vorlix/material.h>
#include <vorlix/scene.h>

#include "support/HostileFiles.h"
#include "support/ImportHelpers.h"
#include "support/LWOWriter.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace VorlixTest::Iff;
using LwoTest::ImportLWO;
using LwoTest::MeshOfMaterial;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

const float kHalfSqrt2 = 0.70710678f;

// The cube's side faces meet at right angles: a smoothing angle below 90 degrees keeps
// them flat, one above averages them; smoothing groups and the fast method decide too.
TEST(LWOGeometry, NormalsFollowSmoothingAngleGroupsAndMethod) {
    Model cube = Cube();
    const std::string groups = PolygonTags("SMGP", {{2, 1}, {5, 3}});
    const struct {
        const char* what;
        float angle;
        std::string extra;
        int favourSpeed;
        bool smooth;
    } cases[] = {
        {"89.5 degrees", 1.56207f, "", 0, false},
        {"90.5 degrees", 1.5795f, "", 0, true},
        {"89.5 degrees, fast", 1.56207f, "", 1, true},
        {"over 3 radians", 3.1f, "", 0, true},
        {"groups 1 and 3", 1.5795f, groups, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cube.smoothingAngle = c.angle;
        ImportLWO imp(cube.Write2("LWO2", c.extra), -1, "", c.favourSpeed);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* side = MeshOfMaterial(imp.scene, "Side");
        ASSERT_NE(nullptr, side);
        // Vertex 0 is point 0 of face {0, 1, 5, 4} (normal -y); face {3, 0, 4, 7} (normal -x) shares it.
        if (c.smooth) {
            ExpectVector(side->mNormals[0], -kHalfSqrt2, -kHalfSqrt2, 0);
        } else {
            ExpectVector(side->mNormals[0], 0, -1, 0);
        }
    }
}

// A face whose points lie on one line has no direction; its normals stay finite.
TEST(LWOGeometry, DegenerateFacesGiveFiniteNormals) {
    std::string c = Tags({"S"}) + Layer(0, "L");
    c += Points({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(2, 0, 0), vxVector3D(0, 1, 0)});
    c += Polygons({{0, 1, 2}, {0, 3, 1}});
    c += PolygonTags("SURF", {{0, 0}, {1, 0}});
    for (float angle : {0.f, 1.f, 3.1f}) {
        SCOPED_TRACE(angle);
        ImportLWO imp(Form("LWO2", c + Surface("S", FloatSub("SMAN", {angle}))));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* m = imp.scene->mMeshes[0];
        for (unsigned int i = 0; i < m->mNumVertices; ++i) {
            EXPECT_TRUE(std::isfinite(m->mNormals[i].x) && std::isfinite(m->mNormals[i].y) &&
                        std::isfinite(m->mNormals[i].z))
                << i;
        }
        ExpectVector(m->mNormals[3], 0, 0, 1);
    }
}

// Thousands of faces around one point: its crowd of vertices is smoothed with bounded work
// and still gets the common normal.
TEST(LWOGeometry, CrowdedPositionsAreSmoothed) {
    const unsigned int n = 3000;
    std::vector<vxVector3D> points{vxVector3D(0, 0, 0)};
    std::vector<std::vector<uint32_t>> faces;
    for (unsigned int i = 0; i < n; ++i) {
        const float a = 6.2831853f * float(i) / float(n);
        points.emplace_back(std::cos(a), std::sin(a), 0.f);
        faces.push_back({0, 1 + (i + 1) % n, 1 + i});
    }
    std::string c = Tags({"S"}) + Layer(0, "L") + Points(points) + Polygons(faces);
    c += Surface("S", FloatSub("SMAN", {1.f}));
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.scene->mMeshes[0];
    for (unsigned int f = 0; f < n; f += 500) ExpectVector(m->mNormals[3 * f], 0, 0, 1);
}

// Many distinct points in a plane across the direction positions are sorted along: each
// vertex's neighbours are found near it, not among all points of the plane. Each face lies
// alone, so every normal is its face's.
TEST(LWOGeometry, SmoothingFindsNeighboursInAnyPlane) {
    std::vector<vxVector3D> points;
    std::vector<std::vector<uint32_t>> faces;
    vxVector3D u, v;
    TrianglesInPlane(SortDirection(), 5000, points, faces, u, v);
    for (float angle : {1.f, 3.1f}) {
        SCOPED_TRACE(angle);
        ImportLWO imp(Form("LWO2", Tags({"S"}) + Points(points) + Polygons(faces) + Surface("S", FloatSub("SMAN", {angle}))));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* m = imp.scene->mMeshes[0];
        ASSERT_EQ(15000u, m->mNumVertices);
        // The plane's normal, z flipped as the scene is.
        const vxVector3D w = u ^ v;
        const vxVector3D n(w.x, w.y, -w.z);
        for (unsigned int i = 0; i < m->mNumVertices; i += 97) {
            EXPECT_NEAR(1.f, std::fabs(m->mNormals[i] * n), 1e-4f) << i;
        }
    }
}

// Thousands of faces on the same three points, in many smoothing groups: the copies of each
// point are searched once, and each vertex is smoothed with the copies of its group.
TEST(LWOGeometry, CopiesInManySmoothingGroups) {
    const uint32_t numFaces = 6000;
    for (uint16_t groups : {uint16_t(59), uint16_t(6000)}) {
        std::vector<std::vector<uint32_t>> faces;
        std::vector<std::pair<uint32_t, uint16_t>> tags;
        for (uint32_t f = 0; f < numFaces; ++f) {
            // Every other face turned over.
            faces.push_back(f % 2 ? std::vector<uint32_t>{0, 2, 1} : std::vector<uint32_t>{0, 1, 2});
            tags.push_back({f, static_cast<uint16_t>(f % groups)});
        }
        // Faces turned up minus faces turned over, per group.
        std::vector<int> balance(groups, 0);
        for (uint32_t f = 0; f < numFaces; ++f) balance[f % groups] += f % 2 ? -1 : 1;
        float up = 0.f;  // z of the normal of a face not turned over
        for (float angle : {1.f, 3.2f}) {
            SCOPED_TRACE(testing::Message() << groups << " groups, angle " << angle);
            std::string c = Tags({"S"}) + Points({vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)}) +
                            Polygons(faces) + PolygonTags("SMGP", tags) + Surface("S", FloatSub("SMAN", {angle}));
            ImportLWO imp(Form("LWO2", c));
            ASSERT_NE(nullptr, imp.scene) << imp.error;
            const vxMesh* m = imp.scene->mMeshes[0];
            ASSERT_EQ(3 * numFaces, m->mNumVertices);
            if (angle < 3.f) up = m->mNormals[0].z;
            ASSERT_FLOAT_EQ(1.f, std::fabs(up));
            for (unsigned int i = 0; i < m->mNumVertices; i += 331) {
                const uint32_t f = i / 3;
                // Within the angle only faces turned the same way meet; beyond it the group's
                // faces sum, and the two sides cancel.
                const int b = balance[f % groups];
                const float expected = angle < 3.f ? (f % 2 ? -up : up) : (b > 0 ? up : b < 0 ? -up : 0.f);
                EXPECT_FLOAT_EQ(expected, m->mNormals[i].z) << i;
            }
        }
    }
}

// One point at infinity, or so far out that the radius of the box takes in every point: a
// face in a smoothing group of its own still smooths only with itself, each vertex found
// among the few of its group instead of among all.
TEST(LWOGeometry, AFarPointLeavesEveryFaceItsOwnGroup) {
    const size_t points = 4000;
    for (const float far : {std::numeric_limits<float>::infinity(), 1e19f}) {
        for (const float angle : {1.f, 3.2f}) {
            SCOPED_TRACE(testing::Message() << "x " << far << ", angle " << angle);
            ImportLWO imp(VorlixTest::LwoWithFarPointAndFaceGroups(points, far, angle));
            ASSERT_NE(nullptr, imp.scene) << imp.error;
            const vxMesh* m = imp.scene->mMeshes[0];
            ASSERT_EQ(3 * (points - 2), m->mNumVertices);
            for (unsigned int f = 1; f < m->mNumFaces; ++f) {
                const unsigned int* idx = m->mFaces[f].mIndices;
                const vxVector3D& a = m->mVertices[idx[0]];
                vxVector3D n = (m->mVertices[idx[1]] - a) ^ (m->mVertices[idx[2]] - a);
                n.Normalize();
                for (unsigned int k = 0; k < 3; ++k) {
                    ASSERT_LT((m->mNormals[idx[k]] - n).Length(), 1e-4f) << f;
                }
            }
        }
    }
}

std::string SquarePoints() {
    return Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 1, 0), vxVector3D(1, 0, 0)});
}

// A VMAD value for a point that has one already gives that corner a copy of the point;
// the other maps hold the same values for the copy as for the point.
TEST(LWOGeometry, PerPolygonMapsCopyPoints) {
    std::string c = Tags({"S"}) + Layer(0, "L") + SquarePoints() + Polygons({{0, 1, 2}, {0, 2, 3}});
    c += VertexMap("TXUV", 2, "uv", {{0, {0.1f, 0.1f}}, {1, {0.2f, 0.2f}}, {2, {0.3f, 0.3f}}, {3, {0.4f, 0.4f}}});
    c += VertexMap("RGB ", 3, "paint", {{0, {1.f, 0.f, 0.f}}, {2, {0.f, 1.f, 0.f}}});
    c += PolyVertexMap("TXUV", 2, "uv", {{0, 1, {0.9f, 0.8f}}, {3, 7, {0.5f, 0.5f}}, {1, 1, {0.6f, 0.6f}}});
    c += Surface("S", "");
    ScopedTestLogger log;
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.scene->mMeshes[0];
    ASSERT_NE(nullptr, m->mTextureCoords[0]);
    ASSERT_NE(nullptr, m->mColors[0]);
    EXPECT_EQ(2u, m->mNumUVComponents[0]);
    // Face 0 keeps point 0's first value; face 1's corner 0 uses the copy.
    ExpectVector(m->mTextureCoords[0][0], 0.1f, 0.1f, 0);
    ExpectVector(m->mTextureCoords[0][3], 0.9f, 0.8f, 0);
    ExpectVector(m->mTextureCoords[0][5], 0.4f, 0.4f, 0);
    ExpectVector(m->mVertices[3], 0, 0, 0);
    ExpectColor(m->mColors[0][3], 1, 0, 0, 1);
    ExpectColor(m->mColors[0][4], 0, 1, 0, 1);
    EXPECT_TRUE(log.record().contains("LWO2: Failure evaluating VMAD entry 'uv', polygon index is out of range"));
    EXPECT_TRUE(log.record().contains("LWO2: Failure evaluating VMAD entry 'uv', vertex index wasn't found in that polygon"));
}

// Points that a later PNTS chunk adds get room in maps made before it.
TEST(LWOGeometry, MapsGrowForPointsOfLaterChunks) {
    std::string c = Tags({"S"}) + Layer(0, "L") + SquarePoints() + Polygons({{0, 1, 2}});
    c += VertexMap("TXUV", 2, "uv", {{0, {0.1f, 0.1f}}, {1, {0.2f, 0.2f}}, {2, {0.3f, 0.3f}}});
    c += VertexMap("RGBA", 4, "paint", {{0, {1.f, 1.f, 1.f, 0.5f}}});
    c += SquarePoints() + Polygons({{0, 1, 2}});
    c += VertexMap("TXUV", 2, "uv", {{1, {0.7f, 0.7f}}});
    c += Surface("S", "");
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.scene->mMeshes[0];
    ASSERT_EQ(6u, m->mNumVertices);
    ExpectVector(m->mTextureCoords[0][1], 0.2f, 0.2f, 0);
    ExpectVector(m->mTextureCoords[0][4], 0.7f, 0.7f, 0);
    ExpectVector(m->mTextureCoords[0][3], 0, 0, 0);
    // The colour map has no room for the later points: they read as black.
    ExpectColor(m->mColors[0][0], 1, 1, 1, 0.5f);
    ExpectColor(m->mColors[0][4], 0, 0, 0, 1);
}

// Maps the mesh uses become sets: textured maps first, a map of zeros is no set, at most eight.
TEST(LWOGeometry, UVSetsPutTexturedMapsFirst) {
    std::string c = Tags({"S"}) + Layer(0, "L") + SquarePoints() + Polygons({{0, 1, 2, 3}});
    for (const char* name : {"A", "C", "B", "Zero"}) {
        const float v = name[0] == 'Z' ? 0.f : (name[0] - 'A' + 1) * 0.1f;
        c += VertexMap("TXUV", 2, name, {{0, {v, v}}, {1, {v, v}}, {2, {v, v}}, {3, {v, v}}});
    }
    c += StillClip(1, "Images:wood.tga");
    c += Surface("S", ImageBlock("\x80", "COLR", 1, "B"));
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.scene->mMeshes[0];
    ASSERT_NE(nullptr, m->mTextureCoords[2]);
    EXPECT_EQ(nullptr, m->mTextureCoords[3]);
    EXPECT_FLOAT_EQ(0.2f, m->mTextureCoords[0][0].x);  // B
    EXPECT_FLOAT_EQ(0.1f, m->mTextureCoords[1][0].x);  // A
    EXPECT_FLOAT_EQ(0.3f, m->mTextureCoords[2][0].x);  // C
    const vxMaterial* mat = imp.scene->mMaterials[m->mMaterialIndex];
    EXPECT_EQ(0, VorlixTest::MaterialInt(mat, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("Images:/wood.tga", VorlixTest::MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    std::string nine = Tags({"S"}) + Layer(0, "L") + SquarePoints() + Polygons({{0, 1, 2, 3}});
    for (int i = 0; i < 9; ++i) nine += VertexMap("TXUV", 2, "m" + std::to_string(i), {{0, {1.f, 1.f}}});
    ScopedTestLogger log;
    ImportLWO many(Form("LWO2", nine + Surface("S", "")));
    ASSERT_NE(nullptr, many.scene) << many.error;
    EXPECT_NE(nullptr, many.scene->mMeshes[0]->mTextureCoords[7]);
    EXPECT_EQ(1u, log.record().count("LWO: Maximum number of UV channels for this mesh reached. Skipping channel 'm8'"));
}

// The surface's named colour map leads; "RGB " surfaces take alpha 1 whatever the map holds.
TEST(LWOGeometry, ColorSetsAndTheirAlpha) {
    std::string base = Tags({"S"}) + Layer(0, "L") + SquarePoints() + Polygons({{0, 1, 2, 3}});
    base += VertexMap("RGBA", 4, "P", {{0, {0.5f, 0.f, 0.f, 0.25f}}});
    base += VertexMap("RGBA", 4, "Q", {{1, {0.f, 0.5f, 0.f, 0.25f}}});
    base += VertexMap("RGB ", 3, "N", {{2, {0.f, 0.f, 0.5f}}});
    base += VertexMap("RGBA", 4, "Unused", {{3, {0.f, 0.f, 0.f, 1.f}}});
    for (const char* type : {"RGBA", "RGB "}) {
        SCOPED_TRACE(type);
        std::string vcol;
        F4(vcol, 0.5f);
        VX(vcol, 0);
        Id(vcol, type);
        S0(vcol, "N");
        ImportLWO imp(Form("LWO2", base + Surface("S", SubChunk("VCOL", vcol))));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* m = imp.scene->mMeshes[0];
        ASSERT_NE(nullptr, m->mColors[2]);
        EXPECT_EQ(nullptr, m->mColors[3]);
        const float alpha = std::string(type) == "RGB " ? 1.f : 0.25f;
        ExpectColor(m->mColors[0][2], 0, 0, 0.5f, 1);  // N
        ExpectColor(m->mColors[1][0], 0.5f, 0, 0, alpha);  // P
        ExpectColor(m->mColors[2][1], 0, 0.5f, 0, alpha);  // Q
        // VCOL scales the diffuse level.
        const vxColor4D d = VorlixTest::MaterialColor(imp.scene->mMaterials[0], VX_MATKEY_COLOR_DIFFUSE);
        EXPECT_NEAR(0.78431f * 0.5f, d.r, 1e-5f);
    }
}

// Normals of a Modo normal map are used as they are, with no normals computed.
TEST(LWOGeometry, ModoNormalMapGivesTheNormals) {
    std::string c = Tags({"S"}) + Layer(0, "L") + SquarePoints() + Polygons({{0, 1, 2, 3}});
    c += VertexMap("NORM", 3, "vert_normals",
                   {{0, {0.f, 0.f, 1.f}}, {1, {0.f, 1.f, 0.f}}, {2, {1.f, 0.f, 0.f}}, {3, {0.f, 0.f, 1.f}}});
    c += Surface("S", FloatSub("SMAN", {1.f}));
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* m = imp.scene->mMeshes[0];
    ExpectVector(m->mNormals[0], 0, 0, 1);
    ExpectVector(m->mNormals[2], 1, 0, 0);
}

TEST(LWOGeometry, VertexMapsOfOtherKindsAndDimensions) {
    ScopedTestLogger log;
    std::string c = Tags({"S"}) + Layer(0, "L") + SquarePoints() + Polygons({{0, 1, 2, 3}});
    c += VertexMap("TXUV", 3, "uv3", {{0, {1.f, 1.f, 1.f}}});
    c += VertexMap("WGHT", 2, "w2", {{0, {1.f, 1.f}}});
    c += VertexMap("RGBA", 5, "c5", {{0, {1.f, 1.f, 1.f, 1.f, 1.f}}});
    c += VertexMap("WGHT", 1, "w", {{0, {1.f}}, {9, {1.f}}});
    c += VertexMap("WGHT", 1, "w", {{1, {1.f}}});
    c += VertexMap("MORF", 3, "m", {{0, {1.f, 1.f, 1.f}}});
    c += VertexMap("ABCD", 1, "x", {{0, {1.f}}});
    c += Surface("S", "");
    ImportLWO imp(Form("LWO2", c));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(nullptr, imp.scene->mMeshes[0]->mTextureCoords[0]);
    const auto& r = log.record();
    EXPECT_TRUE(r.contains("LWO2: Skipping UV channel 'uv3' with !2 components"));
    EXPECT_TRUE(r.contains("LWO2: Skipping Weight Channel 'w2' with !1 components"));
    EXPECT_TRUE(r.contains("LWO2: Skipping Color Map 'c5' with a dimension > 4 or < 3"));
    EXPECT_TRUE(r.contains("LWO2: Failure evaluating VMAP/VMAD entry 'w', vertex index is out of range"));
    EXPECT_TRUE(r.contains("LWO2: Found two VMAP sections with equal names"));
    EXPECT_TRUE(r.contains("LWO2: Skipping unknown VMAP/VMAD channel 'x'"));
    EXPECT_FALSE(r.contains("'m'"));
}

} // namespace

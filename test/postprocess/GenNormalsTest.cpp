// Flat and smooth normal generation.
#include "postprocess/GenFaceNormalsProcess.h"
#include "postprocess/GenVertexNormalsProcess.h"

#include "common/MeshPositionSearch.h"
#include "common/ProcessHelper.h"
#include "common/SharedPostProcessInfo.h"
#include "common/SpatialSort.h"
#include "postprocess/ComputeSpatialSortProcess.h"

#include "support/FailAllocation.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Vorlix;
using VorlixTest::ScopedTestLogger;

namespace {

using Face = std::vector<unsigned int>;

using VorlixTest::Bits;
using VorlixTest::ExpectVec;
using VorlixTest::IsMarker;
using VorlixTest::IsUnit;
using VorlixTest::MeshOf;
using VorlixTest::SceneOf;

// Every normal is a unit vector or the undefined marker; no other NaN.
void ExpectUnitOrMarker(const vxMesh& mesh) {
    ASSERT_NE(mesh.mNormals, nullptr);
    for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
        const vxVector3D& n = mesh.mNormals[i];
        EXPECT_TRUE(IsUnit(n) || IsMarker(n)) << "vertex " << i << ": " << n.x << " " << n.y << " " << n.z;
    }
}

// A verbose mesh: every face corner gets its own vertex at corners[index].
vxMesh* MakeVerboseMesh(const std::vector<vxVector3D>& corners, const std::vector<Face>& faces) {
    std::vector<vxVector3D> positions;
    std::vector<Face> verbose;
    for (const Face& f : faces) {
        Face v;
        for (unsigned int c : f) {
            v.push_back(static_cast<unsigned int>(positions.size()));
            positions.push_back(corners[c]);
        }
        verbose.push_back(v);
    }
    return MeshOf(positions, verbose);
}

// Unit cube, 12 outward-wound triangles. The two triangles of a face share
// a diagonal, so some corners are touched twice by one face.
vxMesh* MakeCube() {
    const std::vector<vxVector3D> c = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const std::vector<Face> quads = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                     {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    std::vector<Face> tris;
    for (const Face& q : quads) {
        tris.push_back({q[0], q[1], q[2]});
        tris.push_back({q[0], q[2], q[3]});
    }
    return MakeVerboseMesh(c, tris);
}

// A verbose UV sphere of radius 2 around (1, 1, 1), outward-wound.
vxMesh* MakeSphere(unsigned int rings, unsigned int segments) {
    const float pi = 3.14159265f;
    std::vector<vxVector3D> corners;
    for (unsigned int r = 0; r <= rings; ++r) {
        const float theta = pi * r / rings;
        for (unsigned int s = 0; s <= segments; ++s) {
            const float phi = 2.f * pi * (s % segments) / segments;
            corners.emplace_back(1.f + 2.f * std::sin(theta) * std::cos(phi),
                                 1.f + 2.f * std::sin(theta) * std::sin(phi), 1.f + 2.f * std::cos(theta));
        }
    }
    std::vector<Face> faces;
    const unsigned int row = segments + 1;
    for (unsigned int r = 0; r < rings; ++r) {
        for (unsigned int s = 0; s < segments; ++s) {
            const unsigned int a = r * row + s, b = a + 1, c = a + row, d = c + 1;
            if (r != 0) faces.push_back({a, c, b});
            if (r != rings - 1) faces.push_back({b, c, d});
        }
    }
    return MakeVerboseMesh(corners, faces);
}

// A flat grid of n x n quads in z = 0, two triangles each.
vxMesh* MakeGrid(unsigned int n) {
    std::vector<vxVector3D> corners;
    for (unsigned int y = 0; y <= n; ++y)
        for (unsigned int x = 0; x <= n; ++x) corners.emplace_back(float(x), float(y), 0.f);
    std::vector<Face> faces;
    for (unsigned int y = 0; y < n; ++y) {
        for (unsigned int x = 0; x < n; ++x) {
            const unsigned int a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            faces.push_back({a, b, d});
            faces.push_back({a, d, c});
        }
    }
    return MakeVerboseMesh(corners, faces);
}

// Runs the smooth step with the angle property in degrees (none: the default).
void RunSmooth(vxScene* scene, float degrees = std::numeric_limits<float>::quiet_NaN(),
               SharedPostProcessInfo* store = nullptr) {
    GenVertexNormalsProcess step;
    if (!std::isnan(degrees)) {
        Importer importer;
        importer.SetPropertyFloat(VX_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, degrees);
        step.SetupProperties(&importer);
    }
    step.SetSharedData(store);
    step.Execute(scene);
}

bool SamePosition(const vxVector3D& a, const vxVector3D& b) {
    return (a - b).SquareLength() < 1e-10f;
}

// ---------------------------------------------------------------------------
// Face normals

TEST(GenFaceNormals, FlagAndFaceNormals) {
    GenFaceNormalsProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_GenNormals));
    EXPECT_FALSE(step.IsActive(vxProcess_GenSmoothNormals));
    EXPECT_TRUE(step.RequireVerboseFormat());

    struct Case {
        const char* name;
        std::vector<vxVector3D> positions;
        vxVector3D normal;
    };
    const float third = 1.f / std::sqrt(3.f);
    const Case cases[] = {
        {"counter-clockwise triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
        {"clockwise triangle", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
        // every corner counts: corner 2 is off the plane of the others
        {"quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5f}, {0, 1, 0}}, vxVector3D(-0.5f, -0.5f, 2.f).Normalize()},
        // corners 0, 1 and the last are collinear, the polygon is not
        {"collinear start", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0, 0}}, {0, 0, 1}},
        {"collinear start, tilted", {{1, 0, 0}, {0.5f, 0.5f, 0}, {0, 1, 0}, {0, 0, 1}, {1.5f, -0.5f, 0}},
         {third, third, third}},
        // a pentagon at georeferenced coordinates
        {"far from the origin", {{500000, 4e6f, 0}, {500002, 4e6f, 0}, {500003, 4e6f + 1, 0}, {500001, 4e6f + 2, 0},
                                 {499999, 4e6f + 1, 0}}, {0, 0, 1}},
        // a triangle so small that its squared cross product underflows
        {"tiny triangle", {{0, 0, 0}, {1e-20f, 0, 0}, {0, 1e-20f, 0}}, {0, 0, 1}},
        // a triangle so large that its squared cross product overflows
        {"huge triangle", {{0, 0, 0}, {1e18f, 0, 0}, {0, 1e18f, 0}}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Face face;
        for (unsigned int i = 0; i < c.positions.size(); ++i) face.push_back(i);
        auto scene = SceneOf({MeshOf(c.positions, {face})});
        step.Execute(scene.get());
        const vxMesh& mesh = *scene->mMeshes[0];
        ASSERT_NE(mesh.mNormals, nullptr);
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
            ExpectVec(mesh.mNormals[i], c.normal.x, c.normal.y, c.normal.z);
        }
    }
}

TEST(GenFaceNormals, PointsLinesAndDegenerateFacesGetTheMarker) {
    // triangle, point, degenerate triangle (two equal corners), collinear triangle
    auto scene = SceneOf({MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {2, 2, 2}, {2, 2, 2}, {3, 3, 3},
                                    {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, 7, 7}},
                                   {{0, 1, 2}, {3}, {4, 5, 6}, {7, 8, 9}})});
    GenFaceNormalsProcess().Execute(scene.get());
    const vxMesh& mesh = *scene->mMeshes[0];
    for (unsigned int i = 0; i < 3; ++i) ExpectVec(mesh.mNormals[i], 0, 0, 1);
    for (unsigned int i = 3; i < 10; ++i) EXPECT_TRUE(IsMarker(mesh.mNormals[i])) << i;
    // a vertex that no face uses keeps the zero vector
    EXPECT_EQ(mesh.mNormals[10], vxVector3D(0, 0, 0));
}

TEST(GenFaceNormals, MessagesAndMeshesLeftAlone) {
    ScopedTestLogger log;
    vxMesh* lines = MeshOf({{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
    vxMesh* withNormals = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    withNormals->mNormals = new vxVector3D[3];
    withNormals->mNormals[0] = vxVector3D(7, 8, 9);
    vxVector3D* kept = withNormals->mNormals;
    auto scene = SceneOf({lines, withNormals});
    GenFaceNormalsProcess().Execute(scene.get());

    EXPECT_EQ(lines->mNormals, nullptr);
    EXPECT_EQ(withNormals->mNormals, kept);
    EXPECT_EQ(kept[0], vxVector3D(7, 8, 9));
    EXPECT_TRUE(log.record().contains("GenFaceNormalsProcess begin"));
    EXPECT_TRUE(log.record().contains("Normal vectors are undefined for line and point meshes"));
    EXPECT_TRUE(log.record().contains("GenFaceNormalsProcess finished. Normals are already there"));
    EXPECT_FALSE(log.record().contains("Face normals have been calculated"));

    log.record().clear();
    auto fresh = SceneOf({MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    GenFaceNormalsProcess().Execute(fresh.get());
    EXPECT_TRUE(log.record().contains("GenFaceNormalsProcess finished. Face normals have been calculated"));
}

TEST(GenFaceNormals, BadFaceIndicesAreSkipped) {
    ScopedTestLogger log;
    vxMesh* mesh = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3}, {2, 1000000, 0}});
    // a face that claims corners but holds no index array
    vxMesh* noIndices = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    delete[] noIndices->mFaces[0].mIndices;
    noIndices->mFaces[0].mIndices = nullptr;
    auto scene = SceneOf({mesh, noIndices});
    GenFaceNormalsProcess().Execute(scene.get());
    for (unsigned int i = 0; i < 3; ++i) ExpectVec(mesh->mNormals[i], 0, 0, 1);
    ASSERT_NE(noIndices->mNormals, nullptr);
    EXPECT_EQ(noIndices->mNormals[0], vxVector3D(0, 0, 0));
    EXPECT_TRUE(log.record().contains("GenFaceNormalsProcess: faces skipped for vertex indices out of range: 2"));
    EXPECT_TRUE(log.record().contains("GenFaceNormalsProcess: faces skipped for vertex indices out of range: 1"));
}

// ---------------------------------------------------------------------------
// Both steps

TEST(GenNormals, JoinedSceneIsRefusedUntouched) {
    const std::string expected =
        "Post-processing order mismatch: expecting pseudo-indexed (\"verbose\") vertices here";
    GenFaceNormalsProcess flat;
    GenVertexNormalsProcess smooth;
    BaseProcess* steps[] = {&flat, &smooth};
    for (BaseProcess* step : steps) {
        auto scene = SceneOf({MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
        scene->mFlags |= VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
        try {
            step->Execute(scene.get());
            ADD_FAILURE() << "no exception";
        } catch (const DeadlyImportError& e) {
            EXPECT_EQ(e.what(), expected);
        }
        EXPECT_EQ(scene->mMeshes[0]->mNormals, nullptr);
    }
}

TEST(GenNormals, EmptySceneFindsNothingToDo) {
    ScopedTestLogger log;
    vxScene empty;
    GenFaceNormalsProcess().Execute(&empty);
    GenVertexNormalsProcess().Execute(&empty);
    EXPECT_TRUE(log.record().contains("GenFaceNormalsProcess finished. Normals are already there"));
    EXPECT_TRUE(log.record().contains("GenVertexNormalsProcess finished. Normals are already there"));
}

// ---------------------------------------------------------------------------
// Vertex normals

TEST(GenVertexNormals, AngleProperty) {
    GenVertexNormalsProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_GenSmoothNormals));
    EXPECT_FALSE(step.IsActive(vxProcess_GenNormals));
    EXPECT_EQ(Bits(step.GetMaxSmoothingAngle()), 0x40437A14u);

    struct Case {
        float degrees;
        float radians;
    };
    const Case cases[] = {
        {200.f, 3.054326f}, {175.f, 3.054326f}, {-5.f, 0.f}, {90.f, 90.f * 0.017453292f},
        {std::numeric_limits<float>::quiet_NaN(), 3.054326f},
    };
    for (const Case& c : cases) {
        Importer importer;
        importer.SetPropertyFloat(VX_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, c.degrees);
        step.SetupProperties(&importer);
        EXPECT_EQ(Bits(step.GetMaxSmoothingAngle()), Bits(c.radians)) << c.degrees;
    }
    // without the property the default applies again
    Importer plain;
    step.SetupProperties(&plain);
    EXPECT_EQ(Bits(step.GetMaxSmoothingAngle()), 0x40437A14u);
}

TEST(GenVertexNormals, CubeIsSmoothByDefaultAndStaysHardBelowRightAngles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float degrees;
        bool smooth;
    };
    const Case cases[] = {{nan, true}, {200.f, true}, {95.f, true}, {89.f, false}, {80.f, false}, {0.f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        auto scene = SceneOf({MakeCube()});
        RunSmooth(scene.get(), c.degrees);
        const vxMesh& mesh = *scene->mMeshes[0];
        ASSERT_NE(mesh.mNormals, nullptr);
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
            const vxVector3D& n = mesh.mNormals[i];
            ASSERT_TRUE(IsUnit(n)) << i;
            const vxVector3D out = mesh.mVertices[i] - vxVector3D(0.5f, 0.5f, 0.5f);
            if (c.smooth) {
                // Each face of the cube at this corner counts once per
                // triangle it has there (all triangles have equal area).
                vxVector3D expected;
                for (unsigned int t = 0; t < mesh.mNumFaces; ++t) {
                    const vxVector3D* p = mesh.mVertices + 3 * t;
                    if (SamePosition(p[0], mesh.mVertices[i]) || SamePosition(p[1], mesh.mVertices[i]) ||
                        SamePosition(p[2], mesh.mVertices[i])) {
                        expected += ((p[1] - p[0]) ^ (p[2] - p[0])).Normalize();
                    }
                }
                expected.Normalize();
                ExpectVec(n, expected.x, expected.y, expected.z);
                // and it points away from the centre
                EXPECT_GT(n.x * out.x, 0.f);
                EXPECT_GT(n.y * out.y, 0.f);
                EXPECT_GT(n.z * out.z, 0.f);
            } else {
                // the flat normal of the vertex's own face
                const unsigned int face = i / 3;
                const vxVector3D* p = mesh.mVertices + 3 * face;
                const vxVector3D flat = ((p[1] - p[0]) ^ (p[2] - p[0])).Normalize();
                ExpectVec(n, flat.x, flat.y, flat.z);
            }
        }
    }
}

TEST(GenVertexNormals, SphereSharesNormalsUnlessTheAngleIsTiny) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float degrees;
        bool shared;
    };
    // neighbouring facets of this sphere are about 15 degrees apart
    const Case cases[] = {{nan, true}, {60.f, true}, {1.f, false}, {0.f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        auto scene = SceneOf({MakeSphere(12, 24)});
        RunSmooth(scene.get(), c.degrees);
        const vxMesh& mesh = *scene->mMeshes[0];
        bool allShared = true;
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
            ASSERT_TRUE(IsUnit(mesh.mNormals[i])) << i;
            const vxVector3D radial = (mesh.mVertices[i] - vxVector3D(1, 1, 1)).Normalize();
            if (c.shared) {
                EXPECT_GT(mesh.mNormals[i] * radial, 0.995f) << i;
            }
            for (unsigned int j = i + 1; j < mesh.mNumVertices; ++j) {
                if (SamePosition(mesh.mVertices[i], mesh.mVertices[j]) &&
                    (mesh.mNormals[i] - mesh.mNormals[j]).Length() > 1e-5f) {
                    allShared = false;
                }
            }
        }
        EXPECT_EQ(allShared, c.shared);
    }
}

TEST(GenVertexNormals, FlatGridInBothModes) {
    for (float degrees : {175.f, 30.f}) {
        auto scene = SceneOf({MakeGrid(4)});
        RunSmooth(scene.get(), degrees);
        const vxMesh& mesh = *scene->mMeshes[0];
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) ExpectVec(mesh.mNormals[i], 0, 0, 1);
    }
}

// Checks that the search finds for every vertex what the spatial sort's
// radius query does; the number of pairs found, 0 after a mismatch.
size_t NeighbourPairs(const vxMesh& mesh, float epsilon) {
    const SpatialSort sort(mesh.mVertices, mesh.mNumVertices, sizeof(vxVector3D));
    const MeshPositionSearch search(&mesh, epsilon);
    EXPECT_EQ(search.Epsilon(), epsilon);
    std::vector<unsigned int> expected, found;
    size_t pairs = 0;
    for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
        sort.FindPositions(mesh.mVertices[i], epsilon, expected);
        search.Find(i, found);
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << i;
        if (found != expected) return 0;
        pairs += found.size();
    }
    return pairs;
}

TEST(GenVertexNormals, NeighbourSearchMatchesTheSpatialSort) {
    // Points spread to about the position epsilon around random centres, so
    // that many pairs lie just inside or just outside it: clusters in a box,
    // and a long row of them along x (one long strip of the search).
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-50.f, 50.f), unit(-1.f, 1.f);
    const float eps = std::sqrt(3.f * 100.f * 100.f) * 1e-4f;
    std::vector<vxVector3D> box = {{-50, -50, -50}, {50, 50, 50}};
    for (int c = 0; c < 400; ++c) {
        const vxVector3D centre(coord(rng), coord(rng), coord(rng));
        for (int k = 0; k < 5; ++k) box.push_back(centre + vxVector3D(unit(rng), unit(rng), unit(rng)) * (0.7f * eps));
        box.push_back(centre);
    }
    for (int k = 0; k < 500; ++k) box.emplace_back(coord(rng), coord(rng), coord(rng));
    std::vector<vxVector3D> row = {{-50, -50, -50}, {50, 50, 50}};
    for (int k = 0; k < 3000; ++k) {
        row.push_back(vxVector3D(-40.f + k * 0.6f * eps, 0, 0) + vxVector3D(unit(rng), unit(rng), unit(rng)) * (0.3f * eps));
    }

    for (const std::vector<vxVector3D>* positions : {&box, &row}) {
        std::unique_ptr<vxMesh> mesh(MeshOf(*positions, {}));
        const float epsilon = ComputePositionEpsilon(mesh.get());
        const size_t pairs = NeighbourPairs(*mesh, epsilon);
        // neighbours and non-neighbours really mix
        EXPECT_GT(pairs, 2 * positions->size());
        EXPECT_LT(pairs, 6 * positions->size());
    }
}

TEST(GenVertexNormals, NeighbourSearchMatchesTheSpatialSortWhereverThePointsLie) {
    // Shapes that a grid over the bounding box would serve badly, each
    // searched with the epsilon of its box or one given: a dense cloud with
    // two corners far out; a line of points with far corners, so that the
    // radius takes in a fifth of it; coordinates from 2^14 to 2^16 with an
    // epsilon of 1e-3, where the floats lie farther apart than the radius
    // (a coordinate is its own cell) and nearer below 2^15; and the largest
    // epsilon, which takes in every point.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    struct Case {
        const char* name;
        std::vector<vxVector3D> positions;
        float epsilon; // 0: the box's
    };
    std::vector<Case> cases(4);
    cases[0].name = "cloud with far corners";
    for (int k = 0; k < 4000; ++k) cases[0].positions.emplace_back(unit(rng), unit(rng), unit(rng));
    cases[0].positions.emplace_back(1e3f, 0.f, 0.f);
    cases[0].positions.emplace_back(0.f, -1e3f, 1e3f);
    cases[1].name = "line with far corners";
    for (int k = 0; k < 3000; ++k) cases[1].positions.emplace_back(0.f, k / 3000.f, 0.f);
    cases[1].positions.emplace_back(0.f, 0.f, 5e2f);
    cases[1].positions.emplace_back(5e2f, 0.f, 0.f);
    cases[2].name = "large coordinates";
    cases[2].epsilon = 1e-3f;
    for (int k = 0; k < 3000; ++k) {
        const float base = std::ldexp(1.f, 14 + int(rng() % 3)) * (1.f + (rng() % 4) * 0.25f);
        vxVector3D p(base, base, base);
        // a few float steps off the base on some axes
        for (unsigned int a = 0; a < 3; ++a) {
            const int steps = int(rng() % 5) - 2;
            for (int s = 0; s < std::abs(steps); ++s) {
                p[a] = std::nextafter(p[a], steps > 0 ? 1e30f : -1e30f);
            }
        }
        cases[2].positions.push_back(p);
    }
    cases[3].name = "largest epsilon";
    cases[3].epsilon = std::numeric_limits<float>::max();
    for (int k = 0; k < 300; ++k) cases[3].positions.emplace_back(unit(rng) * 1e15f, unit(rng), -unit(rng) * 1e15f);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<vxMesh> mesh(MeshOf(c.positions, {}));
        const size_t pairs = NeighbourPairs(*mesh, c.epsilon > 0.f ? c.epsilon : ComputePositionEpsilon(mesh.get()));
        // some points found others
        EXPECT_GT(pairs, mesh->mNumVertices + 100);
    }
}

// A soup of random triangles over shared corners, each corner position
// copied into the faces using it, so copies of one position lie anywhere in
// vertex order. Some corners sit within half an epsilon of another one, some
// have coordinates of -0 and +0, two have a NaN.
std::vector<vxVector3D> SoupCorners(std::mt19937& rng, unsigned int count) {
    std::uniform_real_distribution<float> coord(-50.f, 50.f), unit(-1.f, 1.f);
    const float eps = std::sqrt(3.f * 100.f * 100.f) * 1e-4f;
    std::vector<vxVector3D> corners = {{-50, -50, -50}, {50, 50, 50}};
    while (corners.size() < count) {
        const vxVector3D c(coord(rng), coord(rng), coord(rng));
        corners.push_back(c);
        switch (rng() % 4) {
        case 0:
            corners.push_back(c + vxVector3D(unit(rng), unit(rng), unit(rng)) * (0.5f * eps));
            break;
        case 1:
            corners.emplace_back(0.f, c.y, 0.f);
            corners.emplace_back(-0.f, c.y, -0.f);
            break;
        default:
            break;
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    corners.emplace_back(nan, 0.f, 0.f);
    corners.emplace_back(1.f, nan, 1.f);
    return corners;
}

vxMesh* MakeSoup(unsigned int seed, unsigned int numCorners, unsigned int numFaces) {
    std::mt19937 rng(seed);
    const std::vector<vxVector3D> corners = SoupCorners(rng, numCorners);
    std::vector<Face> faces(numFaces);
    for (Face& f : faces) {
        for (int k = 0; k < 3; ++k) f.push_back(static_cast<unsigned int>(rng() % corners.size()));
    }
    return MakeVerboseMesh(corners, faces);
}

// The neighbours of vertex i the plain way: the spatial sort's radius query;
// a vertex at a position that is not finite, or with an epsilon that is 0
// or not finite, alone.
void PlainNeighbours(const vxMesh& mesh, const SpatialSort& sort, float epsilon, unsigned int i,
                     std::vector<unsigned int>& out) {
    const vxVector3D& p = mesh.mVertices[i];
    out.clear();
    if (epsilon > 0.f && std::isfinite(epsilon) && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
        sort.FindPositions(p, epsilon, out);
    }
    if (out.empty()) out.push_back(i);
}

TEST(GenVertexNormals, NeighbourSearchFindsCopiesAnywhereInVertexOrder) {
    // More positions than the search remembers between two copies of one,
    // so some copies get sites of their own and must still find each other.
    std::unique_ptr<vxMesh> mesh(MakeSoup(11, 150000, 60000));
    const SpatialSort sort(mesh->mVertices, mesh->mNumVertices, sizeof(vxVector3D));
    const float epsilon = ComputePositionEpsilon(mesh.get());
    const MeshPositionSearch search(mesh.get(), epsilon);
    ASSERT_GT(search.NumSites(), 0u);
    EXPECT_LT(search.NumSites(), mesh->mNumVertices);

    std::vector<unsigned int> listed(search.NumSites(), 0);
    std::vector<std::array<uint32_t, 4>> sitesAt; // position bits (-0 as +0) and site
    std::vector<unsigned int> expected, found;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        PlainNeighbours(*mesh, sort, epsilon, i, expected);
        search.Find(i, found);
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        ASSERT_EQ(found, expected) << i;

        const uint32_t site = search.SiteOf(i);
        const vxVector3D& p = mesh->mVertices[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            EXPECT_EQ(site, MeshPositionSearch::kNoSite) << i;
            continue;
        }
        ASSERT_LT(site, search.NumSites()) << i;
        sitesAt.push_back({Bits(p.x + 0.f), Bits(p.y + 0.f), Bits(p.z + 0.f), site});
        EXPECT_EQ(std::count(search.VerticesBegin(site), search.VerticesEnd(site), i), 1) << i;
        ++listed[site];
    }
    for (uint32_t s = 0; s < search.NumSites(); ++s) {
        ASSERT_EQ(search.VerticesEnd(s) - search.VerticesBegin(s), std::ptrdiff_t(listed[s])) << s;
        ASSERT_GT(listed[s], 0u) << s;
        std::vector<uint32_t> sites;
        search.FindSites(s, sites);
        EXPECT_EQ(std::count(sites.begin(), sites.end(), s), 1) << s;
    }
    // copies shared a site, and copies far apart had sites of their own
    const size_t shared = std::count_if(listed.begin(), listed.end(), [](unsigned int k) { return k > 1; });
    std::sort(sitesAt.begin(), sitesAt.end());
    size_t split = 0;
    for (size_t k = 1; k < sitesAt.size(); ++k) {
        const auto &a = sitesAt[k - 1], &b = sitesAt[k];
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] != b[3]) ++split;
    }
    EXPECT_GT(shared, 100u);
    EXPECT_GT(split, 100u);
}

// The smoothing rule the plain way: in vertex order, each vertex not yet
// given a normal averages the face normals of all its neighbours, which all
// take that normal; below the angle limit each vertex sums the face normals
// of its neighbours within the angle of its own.
std::vector<vxVector3D> PlainSmoothNormals(const vxMesh& mesh, float radians, bool averaging) {
    const unsigned int n = mesh.mNumVertices;
    const float q = std::numeric_limits<float>::quiet_NaN();
    std::vector<vxVector3D> faceNormals(n);
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const vxFace& face = mesh.mFaces[f];
        vxVector3D normal(q, q, q);
        if (face.mNumIndices > 2) {
            const vxVector3D& p0 = mesh.mVertices[face.mIndices[0]];
            normal = (mesh.mVertices[face.mIndices[1]] - p0) ^ (mesh.mVertices[face.mIndices[face.mNumIndices - 1]] - p0);
        }
        for (unsigned int k = 0; k < face.mNumIndices; ++k) faceNormals[face.mIndices[k]] = normal;
    }
    auto usable = [](const vxVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    auto normalise = [&](const vxVector3D& v) {
        const float length = v.Length();
        return usable(v) && length > 0.f ? v / length : vxVector3D(q, q, q);
    };

    const SpatialSort sort(mesh.mVertices, n, sizeof(vxVector3D));
    const float epsilon = ComputePositionEpsilon(&mesh);
    std::vector<vxVector3D> out(n);
    std::vector<bool> done(n, false);
    std::vector<unsigned int> found;
    for (unsigned int i = 0; i < n; ++i) {
        if (averaging && done[i]) continue;
        PlainNeighbours(mesh, sort, epsilon, i, found);
        vxVector3D sum;
        const vxVector3D& own = faceNormals[i];
        for (const unsigned int j : found) {
            const vxVector3D& v = faceNormals[j];
            if (!usable(v)) continue;
            if (averaging || j == i || own * v >= v.Length() * own.Length() * std::cos(radians)) sum += v;
        }
        if (!averaging) {
            out[i] = normalise(sum);
            continue;
        }
        for (const unsigned int j : found) {
            out[j] = normalise(sum);
            done[j] = true;
        }
    }
    return out;
}

TEST(GenVertexNormals, MatchesThePlainRuleOnSoups) {
    struct Case {
        unsigned int corners, faces;
        float degrees;
    };
    const Case cases[] = {{3000, 2000, 175.f}, {3000, 2000, 60.f}, {150000, 40000, 175.f}, {150000, 40000, 30.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.corners << " corners, " << c.degrees << " degrees");
        auto scene = SceneOf({MakeSoup(c.corners, c.corners, c.faces)});
        RunSmooth(scene.get(), c.degrees);
        const vxMesh& mesh = *scene->mMeshes[0];
        const float radians = c.degrees * 3.14159265f / 180.f;
        const std::vector<vxVector3D> expected = PlainSmoothNormals(mesh, radians, c.degrees >= 175.f);
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
            const vxVector3D& got = mesh.mNormals[i];
            if (IsMarker(expected[i])) {
                ASSERT_TRUE(IsMarker(got)) << i;
            } else {
                ASSERT_LT((got - expected[i]).Length(), 1e-4f) << i;
            }
        }
    }
}

// A fan of triangles around the origin, each tilted its own way: every triangle has a corner at
// the origin, so the origin holds as many vertices as there are triangles.
vxMesh* MakeTiltedFan(unsigned int triangles) {
    std::vector<vxVector3D> corners;
    std::vector<Face> faces;
    for (unsigned int t = 0; t < triangles; ++t) {
        const float a = 6.2831853f * float(t) / float(triangles), b = a + 0.004f;
        const float lift = 0.5f * std::sin(7.f * a);
        corners.push_back(vxVector3D(0, 0, 0));
        corners.push_back(vxVector3D(std::cos(a), std::sin(a), lift));
        corners.push_back(vxVector3D(std::cos(b), std::sin(b), -lift));
        faces.push_back({3 * t, 3 * t + 1, 3 * t + 2});
    }
    return MakeVerboseMesh(corners, faces);
}

// Below the angle limit each vertex compares its face with every neighbour's: at a position
// that very many vertices share, only the first neighbours count, with one warning.
TEST(GenVertexNormals, CrowdedPositionsSmoothWithTheirFirstNeighbours) {
    const float degrees = 60.f;
    const struct {
        unsigned int triangles;
        bool cut;
    } cases[] = {{1000, false}, {3000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.triangles);
        ScopedTestLogger log;
        auto scene = SceneOf({MakeTiltedFan(c.triangles)});
        const std::vector<vxVector3D> plain =
            PlainSmoothNormals(*scene->mMeshes[0], degrees * 3.14159265f / 180.f, false);
        RunSmooth(scene.get(), degrees);
        const vxMesh& mesh = *scene->mMeshes[0];
        ExpectUnitOrMarker(mesh);
        EXPECT_EQ(c.cut ? 1u : 0u, log.record().count("share their position with more than 1024 others"));
        if (c.cut) continue;
        for (unsigned int i = 0; i < mesh.mNumVertices; ++i) {
            EXPECT_NEAR(0.f, (mesh.mNormals[i] - plain[i]).Length(), 1e-4f) << i;
        }
    }
}

TEST(GenVertexNormals, CacheGivesTheSameNormals) {
    for (float degrees : {175.f, 40.f}) {
        SCOPED_TRACE(degrees);
        auto plain = SceneOf({MakeCube(), MakeSphere(8, 16)});
        RunSmooth(plain.get(), degrees);

        auto cached = SceneOf({MakeCube(), MakeSphere(8, 16)});
        SharedPostProcessInfo store;
        ComputeSpatialSortProcess compute;
        compute.SetSharedData(&store);
        compute.Execute(cached.get());
        RunSmooth(cached.get(), degrees, &store);

        for (unsigned int m = 0; m < 2; ++m) {
            const vxMesh& a = *plain->mMeshes[m];
            const vxMesh& b = *cached->mMeshes[m];
            ASSERT_EQ(std::memcmp(a.mNormals, b.mNormals, sizeof(vxVector3D) * a.mNumVertices), 0) << m;
        }
    }
}

// The position search of a mesh takes what the mesh needs, not a table of a fixed size:
// smoothing a scene of many small meshes takes little memory in all.
TEST(GenVertexNormals, ManySmallMeshesTakeLittleMemory) {
    std::vector<vxMesh*> meshes;
    for (int i = 0; i < 200; ++i) meshes.push_back(MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    auto scene = SceneOf(meshes);
    const VorlixTest::CountAllocations allocations;
    RunSmooth(scene.get(), 175.f);
    EXPECT_LT(allocations.Bytes(), 200u * 16384u);
    ExpectUnitOrMarker(*scene->mMeshes[199]);
}

TEST(GenVertexNormals, CacheThatDoesNotFitTheMeshIsIgnored) {
    // cache built for a small mesh, then used on a larger one under its index
    auto small = SceneOf({MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})});
    SharedPostProcessInfo store;
    ComputeSpatialSortProcess compute;
    compute.SetSharedData(&store);
    compute.Execute(small.get());

    auto big = SceneOf({MakeSphere(6, 12)});
    auto reference = SceneOf({MakeSphere(6, 12)});
    RunSmooth(big.get(), 175.f, &store);
    RunSmooth(reference.get(), 175.f);
    const vxMesh& a = *big->mMeshes[0];
    const vxMesh& b = *reference->mMeshes[0];
    EXPECT_EQ(std::memcmp(a.mNormals, b.mNormals, sizeof(vxVector3D) * a.mNumVertices), 0);
}

TEST(GenVertexNormals, PointsAndDegenerateFaces) {
    // A point at a triangle corner takes the triangle's normal when
    // averaging and stays undefined in angle mode; a point alone, a triangle
    // of one repeated position and a vertex that no face uses never give a
    // NaN other than the marker.
    const std::vector<vxVector3D> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {5, 5, 5},
                                               {3, 3, 0}, {3, 3, 0}, {3, 3, 0}, {9, 9, 9}};
    const std::vector<Face> faces = {{0, 1, 2}, {3}, {4}, {5, 6, 7}};
    for (float degrees : {175.f, 60.f}) {
        SCOPED_TRACE(degrees);
        auto scene = SceneOf({MeshOf(positions, faces)});
        RunSmooth(scene.get(), degrees);
        const vxMesh& mesh = *scene->mMeshes[0];
        ExpectUnitOrMarker(mesh);
        for (unsigned int i = 0; i < 3; ++i) ExpectVec(mesh.mNormals[i], 0, 0, 1);
        if (degrees == 175.f) {
            ExpectVec(mesh.mNormals[3], 0, 0, 1);
        } else {
            EXPECT_TRUE(IsMarker(mesh.mNormals[3]));
        }
        for (unsigned int i = 4; i < 9; ++i) EXPECT_TRUE(IsMarker(mesh.mNormals[i])) << i;
    }
}

TEST(GenVertexNormals, NormalsThatCancelLeaveEachVertexItsOwnFace) {
    // Faces whose normals sum to nothing at shared positions: a double-sided
    // triangle (the back starting at another corner, too) and three fins at
    // 120 degrees round one edge. Each vertex keeps its own face's normal.
    const float c = -0.5f, s = std::sqrt(3.f) / 2.f;
    struct Case {
        const char* name;
        std::vector<vxVector3D> positions;
        std::vector<Face> faces;
    };
    const Case cases[] = {
        {"back to back", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}, {3, 4, 5}}},
        {"back to back, rotated",
         {{0, 0, 0}, {1, 0, 0}, {0.3f, 1.1f, 0}, {1, 0, 0}, {0, 0, 0}, {0.3f, 1.1f, 0}},
         {{0, 1, 2}, {3, 4, 5}}},
        {"three fins",
         {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {c, s, 0}, {0, 0, 1}, {0, 0, 0}, {c, -s, 0}, {0, 0, 1}},
         {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}},
    };
    for (const Case& k : cases) {
        for (float degrees : {175.f, 150.f}) {
            SCOPED_TRACE(testing::Message() << k.name << ", " << degrees << " degrees");
            auto scene = SceneOf({MeshOf(k.positions, k.faces)});
            RunSmooth(scene.get(), degrees);
            const vxMesh& mesh = *scene->mMeshes[0];
            for (const Face& f : k.faces) {
                const vxVector3D* p = mesh.mVertices;
                const vxVector3D own = ((p[f[1]] - p[f[0]]) ^ (p[f[2]] - p[f[0]])).Normalize();
                for (unsigned int v : f) VorlixTest::ExpectNear(mesh.mNormals[v], own, 1e-5f);
            }
        }
    }
}

TEST(GenVertexNormals, ZeroAreaFacesAddNothing) {
    // a sliver with two equal corners sits at a corner of a proper triangle
    auto scene = SceneOf({MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
                                   {{0, 1, 2}, {3, 4, 5}})});
    RunSmooth(scene.get(), 60.f);
    const vxMesh& mesh = *scene->mMeshes[0];
    ExpectUnitOrMarker(mesh);
    for (unsigned int i = 0; i < 5; ++i) ExpectVec(mesh.mNormals[i], 0, 0, 1);
    EXPECT_TRUE(IsMarker(mesh.mNormals[5]));
}

TEST(GenVertexNormals, AllPositionsEqual) {
    // the position epsilon is 0 here
    for (float degrees : {175.f, 60.f}) {
        auto scene = SceneOf({MeshOf({{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, {{0, 1, 2}})});
        RunSmooth(scene.get(), degrees);
        for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(IsMarker(scene->mMeshes[0]->mNormals[i])) << degrees;
    }
}

TEST(GenVertexNormals, InvalidInputIsHandled) {
    const float inf = std::numeric_limits<float>::infinity();
    // an infinite position makes the epsilon infinite; face indices out of range
    vxMesh* infinite = MakeGrid(3);
    infinite->mVertices[0] = vxVector3D(inf, 0, 0);
    vxMesh* badIndices = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 2}, {3, 7, 1}});
    auto scene = SceneOf({infinite, badIndices});
    RunSmooth(scene.get());
    ExpectUnitOrMarker(*infinite);
    ExpectUnitOrMarker(*badIndices);
    for (unsigned int i = 0; i < 4; ++i) ExpectVec(badIndices->mNormals[i], 0, 0, 1);
}

TEST(GenVertexNormals, MessagesAndMeshesLeftAlone) {
    ScopedTestLogger log;
    vxMesh* lines = MeshOf({{0, 0, 0}, {1, 0, 0}}, {{0, 1}});
    vxMesh* withNormals = MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    withNormals->mNormals = new vxVector3D[3];
    vxVector3D* kept = withNormals->mNormals;
    auto scene = SceneOf({lines, withNormals});
    RunSmooth(scene.get());
    EXPECT_EQ(lines->mNormals, nullptr);
    EXPECT_EQ(withNormals->mNormals, kept);
    EXPECT_TRUE(log.record().contains("GenVertexNormalsProcess begin"));
    EXPECT_TRUE(log.record().contains("Normal vectors are undefined for line and point meshes"));
    EXPECT_TRUE(log.record().contains("GenVertexNormalsProcess finished. Normals are already there"));

    log.record().clear();
    auto fresh = SceneOf({MakeCube()});
    RunSmooth(fresh.get());
    EXPECT_TRUE(log.record().contains("GenVertexNormalsProcess finished. Vertex normals have been calculated"));
}

} // namespace

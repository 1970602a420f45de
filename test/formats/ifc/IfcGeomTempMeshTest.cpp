// The IFC reader's polygon mesh, its cleanups, the opening record and the
// value conversions that need no entities.
#include "formats/ifc/IfcGeomTestUtil.h"

#include "common/InputLimits.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using namespace Vorlix;
using namespace Vorlix::IFC;
using namespace IfcGeomTest;
using VorlixTest::ScopedTestLogger;

namespace {

// Neighbouring corners that nearly coincide are dropped and the earlier one stays. The six corners
// of the first polygon become four: the second (1, 0, 0) goes as a repeat, and the last (0, 0, 0)
// goes because it closes the ring on the first.
TEST(IfcGeomTempMesh, RemoveAdjacentDuplicatesDropsRepeatsAndTheClosingCorner) {
    ScopedTestLogger log;
    TempMesh m = Polygon({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    AddPolygon(m, {{5, 5, 5}});                         // one corner: kept
    AddPolygon(m, {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}});   // all equal: epsilon 0, kept
    AddPolygon(m, {{0, 0, 0}, {1e-6, 0, 0}, {1, 0, 0}, {1, 1, 0}}); // near repeat of the kept corner
    m.RemoveAdjacentDuplicates();

    // Each polygon's count must shrink together with the shared vertex list, or the polygons after
    // it would read the wrong corners: 4 + 1 + 3 + 3 = 11 vertices.
    ASSERT_EQ(m.vertexCounts, (std::vector<unsigned int>{4, 1, 3, 3}));
    EXPECT_EQ(Corners(m, 0), (std::vector<vxVector3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(Corners(m, 1), (std::vector<vxVector3d>{{5, 5, 5}}));
    EXPECT_EQ(Corners(m, 3), (std::vector<vxVector3d>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    EXPECT_EQ(m.vertices.size(), 11u);
    // The first and the last polygon both lose corners, yet the message comes once per call.
    EXPECT_EQ(log.record().count("IFC: removing duplicate vertices"), 1u);
}

TEST(IfcGeomTempMesh, RemoveDegeneratesDropsPolygonsOfAlmostNoAreaForTheirSize) {
    // Whether a polygon has area is a matter of its shape, not of its size: the same faces
    // stay in a file in metres and in one in millimetres.
    for (const double size : {1.0, 1e-3, 1e3}) {
        SCOPED_TRACE(size);
        // No fixed area limit could pass all three sizes: the sliver at size 1e3 has area 5e-4,
        // far more than the 1e-9 of the thin face at size 1e-3, and still it must go while the
        // thin face stays.
        TempMesh m = Polygon({{0, 0, 0}, {size, 0, 0}, {0, 1e-9 * size, 0}}); // a sliver
        AddPolygon(m, {{0, 0, 0}, {size, 0, 0}, {0, 0.002 * size, 0}});    // thin, but a face
        AddPolygon(m, {});
        AddPolygon(m, {{0, 0, 0}, {size, size, size}, {2 * size, 2 * size, 2 * size}}); // collinear
        AddPolygon(m, {{size, 0, 0}, {size, 0, 0}, {size, 0, 0}});                    // one point
        AddPolygon(m, {{0, 0, 0}, {0, size, 0}, {0, size, size}, {0, 0, size}});      // a square
        m.RemoveDegenerates();
        ASSERT_EQ(m.vertexCounts, (std::vector<unsigned int>{3, 4}));
        // Indices 2 and 6 are the last corners of the two survivors, so the corners of dropped
        // polygons have left the vertex list as well as their counts.
        EXPECT_EQ(m.vertices[2], vxVector3d(0, 0.002 * size, 0));
        EXPECT_EQ(m.vertices[6], vxVector3d(0, 0, size));
    }
}

TEST(IfcGeomTempMesh, FixupFaceOrientationTurnsInwardFaces) {
    TempMesh cube = Box({0, 0, 0}, {1, 1, 1});
    TempMesh inward;
    for (size_t i = 0; i < cube.vertexCounts.size(); ++i) {
        // Reversing the corner order negates a polygon's normal, which turns the whole box inside
        // out.
        std::vector<vxVector3d> c = Corners(cube, i);
        std::reverse(c.begin(), c.end());
        AddPolygon(inward, c);
    }
    inward.FixupFaceOrientation();
    std::vector<vxVector3d> got, want;
    inward.ComputePolygonNormals(got);
    cube.ComputePolygonNormals(want);
    // Normals are compared instead of corners, so a turned face may start at any of its corners.
    // The faces themselves must keep their order, since got[i] is held against want[i].
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i].Equal(want[i], 1e-12)) << "face " << i;

    // A single flat quad: the first corner lies in its plane, nothing flips.
    for (bool clockwise : {false, true}) {
        std::vector<vxVector3d> q = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        if (clockwise) std::reverse(q.begin(), q.end());
        TempMesh flat = Polygon(q);
        flat.FixupFaceOrientation();
        EXPECT_EQ(flat.vertices, q);
    }
}

TEST(IfcGeomTempMesh, ToMeshSkipsEmptyPolygons) {
    // A mesh without polygons gives a null pointer, which callers have to expect. Otherwise the
    // caller owns the result.
    EXPECT_EQ(TempMesh().ToMesh(), nullptr);

    TempMesh m = Polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddPolygon(m, {});
    AddPolygon(m, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0.25, 1, 1}});
    std::unique_ptr<vxMesh> mesh(m.ToMesh());
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->mNumVertices, 7u);
    ASSERT_EQ(mesh->mNumFaces, 2u);
    EXPECT_EQ(mesh->mFaces[0].mNumIndices, 3u);
    EXPECT_EQ(mesh->mFaces[1].mNumIndices, 4u);
    // The empty polygon takes neither a face nor an index, so the quad's indices follow directly
    // on the triangle's 0 to 2 and run from 3 to 6.
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(mesh->mFaces[1].mIndices[i], 3 + i);
    // 0.25 is a power of two and has the same value in single and double precision, so the
    // conversion cannot round it.
    EXPECT_EQ(mesh->mVertices[6], vxVector3D(0.25f, 1, 1));
}

TEST(IfcGeomTempMesh, NormalsOfPolygonsFromAnIndex) {
    TempMesh m = Polygon({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}); // area 4, +z
    AddPolygon(m, {});
    AddPolygon(m, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}});                    // -x
    std::vector<vxVector3d> n;
    // Counting starts at polygon 1, so n[0] belongs to the empty polygon. That one still gets an
    // entry, a zero vector, which keeps the normals in step with the polygons.
    m.ComputePolygonNormals(n, false, 1);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0], vxVector3d(0, 0, 0));
    EXPECT_EQ(n[1], vxVector3d(-1, 0, 0));
    n.clear();
    m.ComputePolygonNormals(n, false);
    // Without normalising, a normal is twice as long as the polygon's area: 2 * 4 = 8 here, and 2
    // * 0.5 = 1 for the triangle above.
    EXPECT_EQ(n[0], vxVector3d(0, 0, 8));
    EXPECT_EQ(m.ComputeLastPolygonNormal(), vxVector3d(-1, 0, 0));
    EXPECT_EQ(TempMesh().ComputeLastPolygonNormal(), vxVector3d(0, 0, 0));
}

TEST(IfcGeomTempMesh, TransformAppendSwap) {
    TempMesh a = Polygon({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    vxMatrix4x4d m;
    m.a4 = 10;
    m.b2 = 2;
    a.Transform(m);
    // A default matrix is the identity, so (0, 1, 0) is only doubled in y by b2 and moved by 10 in
    // x by a4.
    EXPECT_EQ(a.vertices[1], vxVector3d(10, 2, 0));

    TempMesh b = Polygon({{0, 0, 0}});
    b.Append(a);
    EXPECT_EQ(b.vertexCounts, (std::vector<unsigned int>{1, 3}));
    EXPECT_EQ(b.vertices.size(), 4u);
    a.Swap(b);
    EXPECT_EQ(a.vertices.size(), 4u);
    // These are the three corners a held before the swap, so Append left its source whole.
    EXPECT_EQ(b.vertices.size(), 3u);
    b.Clear();
    EXPECT_TRUE(b.IsEmpty());
}

TEST(IfcGeomOpeningRecord, TransformMovesMeshesButNotTheExtrusion) {
    auto mesh = std::make_shared<TempMesh>(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    auto profile = std::make_shared<TempMesh>(Polygon({{0, 0, 0}}));
    TempOpening o(nullptr, vxVector3d(0, 0, 2), mesh, profile);
    TempOpening copy = o; // shares both meshes

    vxMatrix4x4d m;
    vxMatrix4x4d::RotationX(std::acos(-1.0) / 2, m);
    m.a4 = 5;
    o.Transform(m);
    // Transform writes through the shared pointers, so the copy's mesh moves too: x = 1 + 5 = 6.
    // Transforming both records would move the meshes twice.
    EXPECT_EQ(copy.openingMesh->vertices[1], vxVector3d(6, 0, 0));
    EXPECT_EQ(profile->vertices[0], vxVector3d(5, 0, 0));
    // The vector is a direction: it takes the quarter turn about x, z to -y, but not the shift by
    // 5. It is held by value, so the copy keeps its own. The tolerance is for the rounded cosine
    // of the angle.
    EXPECT_TRUE(o.extrusionVector.Equal(vxVector3d(0, -2, 0), 1e-12));
    EXPECT_EQ(copy.extrusionVector, vxVector3d(0, 0, 2));

    TempOpening bare(nullptr, vxVector3d(1, 0, 0), nullptr, nullptr);
    bare.Transform(m); // no meshes: only the vector moves
    EXPECT_TRUE(bare.extrusionVector.Equal(vxVector3d(1, 0, 0), 1e-12));
}

TEST(IfcGeomOpeningRecord, DistanceSorterOrdersEvenEmptyAndBrokenMeshes) {
    // An empty mesh's centre is the origin; a mesh with a non-finite corner sorts last.
    const double inf = std::numeric_limits<double>::infinity();
    const auto opening = [](std::vector<vxVector3d> corners) {
        auto mesh = std::make_shared<TempMesh>();
        if (!corners.empty()) *mesh = Polygon(corners);
        return TempOpening(nullptr, vxVector3d(), mesh, nullptr);
    };
    std::vector<TempOpening> list = {
        opening({{10, 0, 0}}), opening({}), opening({{inf, 0, 0}, {-inf, 0, 0}}), opening({{3, 0, 0}, {5, 0, 0}}),
        opening({{inf, 0, 0}}), opening({{1.5, 0, 0}}), TempOpening(nullptr, vxVector3d(), nullptr, nullptr),
    };

    const TempOpening::DistanceSorter sorter(vxVector3d(1, 0, 0));
    // std::sort has undefined behaviour unless the order is a strict weak one: nothing sorts
    // before itself, and both "before" and "neither before the other" carry over from a to c. A
    // plain comparison of distances fails this for NaN, such as the centre of inf and -inf,
    // because NaN would tie with every other value.
    for (const TempOpening& a : list) {
        EXPECT_FALSE(sorter(a, a));
        for (const TempOpening& b : list) {
            for (const TempOpening& c : list) {
                const bool eqab = !sorter(a, b) && !sorter(b, a);
                const bool eqbc = !sorter(b, c) && !sorter(c, b);
                const bool eqac = !sorter(a, c) && !sorter(c, a);
                EXPECT_TRUE(!(sorter(a, b) && sorter(b, c)) || sorter(a, c));
                EXPECT_TRUE(!(eqab && eqbc) || eqac);
            }
        }
    }

    // Distances from (1, 0, 0) to the centres: 0.5 for the corner at 1.5, 1 for the empty and the
    // null mesh, 3 for the pair centred on 4, 9 for the corner at 10. The two non-finite ones
    // follow.
    std::sort(list.begin(), list.end(), sorter);
    ASSERT_FALSE(list[0].openingMesh->IsEmpty());
    EXPECT_EQ(list[0].openingMesh->vertices[0], vxVector3d(1.5, 0, 0));
    // A null mesh counts as an empty one. The two tie and std::sort is not stable, so either may
    // come first.
    EXPECT_TRUE(list[1].openingMesh == nullptr || list[1].openingMesh->IsEmpty());
    EXPECT_TRUE(list[2].openingMesh == nullptr || list[2].openingMesh->IsEmpty());
    EXPECT_EQ(list[3].openingMesh->vertices[0], vxVector3d(3, 0, 0));
    EXPECT_EQ(list[4].openingMesh->vertices[0], vxVector3d(10, 0, 0));
}

TEST(IfcGeomConvert, DerivePlaneCoordinateSpace) {
    bool ok = false;
    vxVector3d normal;
    const vxMatrix3x3d m =
        DerivePlaneCoordinateSpace(Polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), ok, normal);
    EXPECT_TRUE(ok);
    // These corners run counter-clockwise seen from +z, yet the reported normal is -z, while the
    // last three values of the matrix are +z. Code using both must allow for the opposite signs.
    EXPECT_EQ(normal, vxVector3d(0, 0, -1));
    EXPECT_EQ(m, vxMatrix3x3d(0, -1, 0, 1, 0, 0, 0, 0, 1));

    // Collinear points, and too few: no plane. A long collinear run ends in bounded time, and
    // says that the search was cut.
    TempMesh line;
    for (int i = 0; i < 5000; ++i) line.vertices.push_back(vxVector3d(i, 2.0 * i, 0));
    line.vertexCounts.push_back(5000);
    const struct {
        TempMesh polygon;
        bool cut;
    } bad[] = {{Polygon({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), false}, {Polygon({{0, 0, 0}, {1, 0, 0}}), false}, {line, true}};
    for (const auto& b : bad) {
        ScopedTestLogger log;
        // Set to true beforehand, so that the false below can only come from the call.
        ok = true;
        EXPECT_EQ(DerivePlaneCoordinateSpace(b.polygon, ok, normal), vxMatrix3x3d());
        EXPECT_FALSE(ok);
        // The message must appear only for the search that was cut short, not for polygons that
        // plainly have no plane.
        EXPECT_EQ(b.cut, log.record().contains("IFC: openings are not cut into polygons whose plane is not found within"));
    }
}

TEST(IfcGeomConvert, SIPrefixesAndBooleans) {
    // The factors are single-precision constants widened to double, and the comparison is exact:
    // 0.001 written as a double would fail. 1000 has no rounding in either type.
    EXPECT_EQ(ConvertSIPrefix("MILLI"), 0.0010000000474974513);
    EXPECT_EQ(ConvertSIPrefix("EXA"), 9.999999843067494e17);
    EXPECT_EQ(ConvertSIPrefix("ATTO"), 1.000000045813705e-18);
    EXPECT_EQ(ConvertSIPrefix("KILO"), 1000.0);
    {
        ScopedTestLogger log;
        // Names are matched by case. An unknown one scales by 1, leaving values unchanged, and is
        // logged.
        EXPECT_EQ(ConvertSIPrefix("milli"), 1.0);
        EXPECT_TRUE(log.record().contains("IFC: Unrecognized SI prefix: milli"));
    }

    for (const char* yes : {"TRUE", "T"}) EXPECT_TRUE(IsTrue(yes)) << yes;
    // Only the two upper-case spellings count as true. Everything else here, UNKNOWN and empty
    // text included, reads as false without an error.
    for (const char* no : {"true", "t", "FALSE", "F", "UNKNOWN", ""}) EXPECT_FALSE(IsTrue(no)) << no;
}

} // namespace

// Random walls and openings, broken ones included, through the opening code:
// it must end, keep its polygon lists consistent and produce finite corners
// from finite input.
#include "formats/ifc/IfcGeomTestUtil.h"
#include "formats/ifc/IfcOpenings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using namespace Vorlix;
using namespace Vorlix::IFC;
using namespace IfcGeomTest;

namespace {

class Shapes {
public:
    explicit Shapes(unsigned seed) : rng_(seed) {}

    double U(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    int I(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(double p) { return U(0, 1) < p; }

    // A point of the plane z = 0 with a few snapped coordinates (shared
    // corners and edges are where the contour code gets interesting).
    vxVector3d Point2(double scale) {
        const auto coord = [&] { return Chance(0.3) ? I(0, 4) * scale / 4 : U(0, scale); };
        return vxVector3d(coord(), coord(), 0);
    }

    std::vector<vxVector3d> Ring(double scale, bool broken) {
        std::vector<vxVector3d> ring;
        const int kind = I(0, 3);
        if (kind == 0) { // rectangle
            const vxVector3d a = Point2(scale), b = Point2(scale);
            ring = {{a.x, a.y, 0}, {b.x, a.y, 0}, {b.x, b.y, 0}, {a.x, b.y, 0}};
        } else if (kind == 1) { // circle-ish
            const vxVector3d c = Point2(scale);
            const double r = U(0.01, 0.4) * scale;
            const int n = I(3, 40);
            for (int i = 0; i < n; ++i) {
                const double t = 2 * std::acos(-1.0) * i / n;
                ring.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t), 0});
            }
        } else { // anything, self-intersecting included
            const int n = I(1, 8);
            for (int i = 0; i < n; ++i) ring.push_back(Point2(scale));
        }
        if (broken && !ring.empty()) {
            const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  1e300, -1e300};
            ring[static_cast<size_t>(I(0, static_cast<int>(ring.size()) - 1))].y = bad[I(0, 3)];
        }
        return ring;
    }

    std::mt19937 rng_;
};

bool Finite(const TempMesh& m) {
    for (const vxVector3d& v : m.vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    }
    return true;
}

size_t Corners(const TempMesh& m) {
    size_t n = 0;
    for (unsigned int c : m.vertexCounts) n += c;
    return n;
}

TEST(IfcGeomRobustness, RandomWallsAndOpenings) {
    for (unsigned seed = 0; seed < 1500; ++seed) {
        Shapes s(seed);
        const bool broken = s.Chance(0.15);
        // A wall face in some plane: a ring of the plane z = 0 turned and moved.
        vxMatrix4x4d place;
        place.FromEulerAnglesXYZ(s.U(-3, 3), s.U(-3, 3), s.U(-3, 3));
        place.a4 = s.U(-10, 10);
        TempMesh wall = Polygon(s.Ring(4, false));
        wall.Transform(place);
        s.Chance(0.8); // drawn and unused, so that each seed keeps the shapes it makes
        const vxVector3d thickness = vxMatrix3x3d(place) * vxVector3d(0, 0, s.U(-0.5, 0.5));

        std::vector<TempOpening> openings;
        std::vector<vxVector3d> normals;
        const int count = s.I(0, 6);
        for (int i = 0; i < count; ++i) {
            TempMesh profile = Polygon(s.Ring(4, broken && s.Chance(0.5)));
            profile.Transform(place);
            const vxVector3d e = s.Chance(0.8) ? thickness * 3.0 : vxVector3d(s.U(-1, 1), s.U(-1, 1), s.U(-1, 1));
            auto mesh = std::make_shared<TempMesh>(profile);
            if (s.Chance(0.7)) {
                // The extruded solid: both caps and the sides.
                TempMesh solid = profile;
                for (vxVector3d& v : solid.vertices) v += e;
                mesh->Append(solid);
                const size_t n = profile.vertices.size();
                for (size_t k = 0; k < n; ++k) {
                    const vxVector3d& a = profile.vertices[k];
                    const vxVector3d& b = profile.vertices[(k + 1) % n];
                    AddPolygon(*mesh, {a, a + e, b + e, b});
                }
            }
            std::shared_ptr<TempMesh> swept;
            if (s.Chance(0.6)) swept = std::make_shared<TempMesh>(profile);
            if (s.Chance(0.05)) mesh->Clear();
            openings.emplace_back(nullptr, e, mesh, swept);
            normals.push_back(s.Chance(0.9) ? wall.ComputeLastPolygonNormal() : vxVector3d(s.U(-1, 1), 0, 1));
        }

        const TempMesh before = wall;
        const bool contact = s.Chance(0.5), reveals = s.Chance(0.7);
        GenerateOpenings(openings, normals, wall, contact, reveals);
        ASSERT_EQ(Corners(wall), wall.vertices.size()) << "seed " << seed;
        EXPECT_TRUE(broken || Finite(wall)) << "seed " << seed;

        // The opposite face of the same wall, as the extrusion does it.
        TempMesh back = before;
        for (vxVector3d& v : back.vertices) v += thickness;
        std::reverse(back.vertices.begin(), back.vertices.end());
        GenerateOpenings(openings, normals, back, contact, reveals);
        ASSERT_EQ(Corners(back), back.vertices.size()) << "seed " << seed;
        EXPECT_TRUE(broken || Finite(back)) << "seed " << seed;

        // The same rings as a face with inner loops.
        TempMesh face = before;
        for (const TempOpening& o : openings) {
            if (!o.sweptProfile) continue;
            face.Append(*o.sweptProfile);
        }
        TempMesh result;
        ProcessPolygonBoundaries(result, face);
        ASSERT_EQ(Corners(result), result.vertices.size()) << "seed " << seed;
        EXPECT_TRUE(broken || Finite(result)) << "seed " << seed;
    }
}

} // namespace

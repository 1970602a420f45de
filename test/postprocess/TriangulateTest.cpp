// Triangulation: quad splitting, ear clipping of convex, concave and nearly
// degenerate polygons, primitive masks, faces that address no vertex and
// allocation failures.
#include "postprocess/TriangulateProcess.h"
#include "postprocess/FindDegeneratesProcess.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/FailAllocation.h"
#include "support/HostileFiles.h"
#include "support/SceneBuilders.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <algorithm>
#include <map>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

// Stands at global scope because a replacement operator new may not be declared inside a
// namespace. TriangulateWithFailingAllocations depends on it, since FailAllocation can only make a
// chosen allocation throw if the step's allocations go through the test's own operator.
VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

using namespace Vorlix;
using VorlixTest::AllFaces;
using VorlixTest::FaceIndices;
using VorlixTest::ScopedTestLogger;
using VorlixTest::SetFaces;
using VorlixTest::SetPositions;

typedef std::vector<unsigned int> Indices;

// The mask is stored as given and is not checked against the faces, so a test can pass 0 for an
// unknown mask or leave out a kind of face that is present. The caller owns the mesh until it
// releases it to a scene.
std::unique_ptr<vxMesh> MakeMesh(const std::vector<vxVector3D>& positions, const std::vector<Indices>& faces,
                                 unsigned int mask) {
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    SetPositions(mesh.get(), positions);
    SetFaces(mesh.get(), faces);
    mesh->mPrimitiveTypes = mask;
    return mesh;
}

/** The faces with every corner replaced by the first vertex at its position:
 *  the input vertices the triangles use, whether they share a vertex or the
 *  step gave them copies of it. */
std::vector<Indices> SourceFaces(const vxMesh& mesh) {
    std::vector<Indices> faces = AllFaces(mesh);
    if (!mesh.mVertices) return faces;
    std::map<std::tuple<float, float, float>, unsigned int> first;
    for (unsigned int v = 0; v < mesh.mNumVertices; ++v) {
        const vxVector3D& p = mesh.mVertices[v];
        // emplace does nothing when the key exists, so the lowest index at a position wins. With
        // corners 1 and 2 both at (2, 0), each of them is reported as 1.
        first.emplace(std::make_tuple(p.x, p.y, p.z), v);
    }
    for (Indices& face : faces) {
        for (unsigned int& i : face) {
            // An index past the vertices has no position to look up and stays as it is, so a kept
            // triangle such as {0, 1, 7} over four vertices can still be compared literally.
            if (i >= mesh.mNumVertices) continue;
            const vxVector3D& p = mesh.mVertices[i];
            i = first[std::make_tuple(p.x, p.y, p.z)];
        }
    }
    return faces;
}

vxVector3D V(float x, float y, float z = 0.f) {
    return vxVector3D(x, y, z);
}

struct Point2 {
    double x, y;
};

// Places a 2D polygon on a tilted plane through (1, 2, 3).
vxVector3D Embed(const Point2& p) {
    // u has squared length 0.64 + 0.36 = 1, w has 0.1296 + 0.64 + 0.2304 = 1, and their dot
    // product is -0.288 + 0.288 = 0. The mapping therefore keeps lengths and areas, which is why
    // CheckTiling's default areaScale is 1. The sum is formed in double and rounded to float once
    // at the end.
    const vxVector3d u(0.8, 0.0, 0.6);    // unit
    const vxVector3d w(-0.36, 0.8, 0.48); // unit, orthogonal to u
    const vxVector3d o(1.0, 2.0, 3.0);
    const vxVector3d r = o + u * p.x + w * p.y;
    return vxVector3D(float(r.x), float(r.y), float(r.z));
}

// Twice the signed area of triangle o, a, b: positive when b lies to the left of the line from o
// to a. For (0, 0), (1, 0), (0, 1) it is 1; swapping the last two gives -1.
double Cross2(const Point2& o, const Point2& a, const Point2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Shoelace sum over the edges, with the modulo closing the ring. The result is signed: the unit
// square walked counter-clockwise adds 0 + 1 + 1 + 0 and gives 1, the same square walked clockwise
// gives -1. Callers use the sign to detect and correct the winding.
double PolygonArea(const std::vector<Point2>& poly) {
    double a = 0.0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Point2& p = poly[i];
        const Point2& q = poly[(i + 1) % poly.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

// Even-odd rule: a ray towards positive x flips the state at each edge it crosses. j starts at the
// last corner so that the closing edge is tested first.
bool InsidePolygon(const std::vector<Point2>& poly, const Point2& pt) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Point2& a = poly[i];
        const Point2& b = poly[j];
        // The half-open comparison counts a corner at the ray's height for just one of two edges
        // passing through it. It also rejects horizontal edges before the division, so b.y - a.y
        // is not zero when it is used.
        if ((a.y > pt.y) != (b.y > pt.y) && pt.x < (b.x - a.x) * (pt.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// Accepts either winding but only strict interiors, so a point on a shared edge counts for neither
// triangle. The three values add up to twice the triangle's area, so a zero-area triangle cannot
// have them all on one side of zero and covers nothing, apart from rounding.
bool InsideTriangle(const Point2& a, const Point2& b, const Point2& c, const Point2& pt) {
    const double d1 = Cross2(a, b, pt), d2 = Cross2(b, c, pt), d3 = Cross2(c, a, pt);
    return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
}

// Newell's sum over the edges, which gives a normal of twice the polygon's area and works for
// concave outlines, where the cross product at a single corner may point the wrong way. It follows
// the order of idx: reversing the indices flips the result. The unit square walked
// counter-clockwise in the xy plane gives (0, 0, 2).
vxVector3d Newell(const vxMesh& mesh, const Indices& idx) {
    vxVector3d n(0, 0, 0);
    for (size_t i = 0; i < idx.size(); ++i) {
        const vxVector3d a(mesh.mVertices[idx[i]]);
        const vxVector3d b(mesh.mVertices[idx[(i + 1) % idx.size()]]);
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

/** Triangulates the 2D polygon (counter-clockwise) placed on a tilted plane
 *  (or by `embed`, which multiplies areas by areaScale), optionally in
 *  reverse order, and checks that the triangles tile it: none inverted
 *  (zero-area ones aside), areas summing to the polygon's, and
 *  every sample point inside the polygon covered exactly once. Returns the
 *  number of triangles. */
size_t CheckTiling(const std::vector<Point2>& poly, bool reversed,
                   const std::function<vxVector3D(const Point2&)>& embed = Embed, double areaScale = 1.0) {
    const unsigned int n = static_cast<unsigned int>(poly.size());
    std::vector<vxVector3D> pos;
    for (const Point2& p : poly) pos.push_back(embed(p));
    Indices idx;
    // Only the order of the indices is reversed, not the positions: four corners give 3, 2, 1, 0.
    // Index i thus still names poly[i], and the coverage check below serves both windings.
    for (unsigned int i = 0; i < n; ++i) idx.push_back(reversed ? n - 1 - i : i);
    std::unique_ptr<vxMesh> mesh = MakeMesh(pos, {idx}, vxPrimitiveType_POLYGON);
    const vxVector3d normal = Newell(*mesh, idx);

    TriangulateProcess step;
    EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
    EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);

    double area = 0.0;
    // The absolute value makes the comparison independent of the sign of the winding; areaScale
    // carries the stretch of an embedding that does not keep areas, such as sqrt 2 for the plane z
    // = x + c.
    const double expected = std::fabs(PolygonArea(poly)) * areaScale;
    // Mapping copies back to input vertices makes the indices valid for poly as well. Corners at
    // equal positions collapse to the first of them, which changes no coordinates and so neither
    // the area nor the coverage.
    std::vector<Indices> tris = SourceFaces(*mesh);
    for (const Indices& t : tris) {
        EXPECT_EQ(3u, t.size());
        // EXPECT_EQ records the failure and carries on, so a face of another size has to be
        // skipped before three of its indices are read.
        if (t.size() != 3) continue;
        for (unsigned int i : t) EXPECT_LT(i, n);
        const vxVector3d a(mesh->mVertices[t[0]]), b(mesh->mVertices[t[1]]), c(mesh->mVertices[t[2]]);
        // The operator ^ is the cross product and * between two vectors the dot product, so tn has
        // twice the triangle's area as its length.
        const vxVector3d tn = (b - a) ^ (c - a);
        // For a zero-area triangle the sign of the dot product is rounding noise. A non-positive
        // one is therefore tolerated as long as the triangle is negligible against the whole
        // polygon.
        if (tn * normal <= 0.0) {
            EXPECT_LT(tn.Length(), 1e-5 * expected) << "triangle inverted against the polygon";
        }
        // Lengths are added without a sign, so a triangle lying outside the polygon or over
        // another one raises the sum instead of cancelling out.
        area += tn.Length() * 0.5;
    }
    EXPECT_NEAR(expected, area, 1e-4 * expected);

    // Coverage on a sample grid off every lattice line of the test polygons.
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    for (const Point2& p : poly) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // 37 by 37 samples with uneven fractions keep the points off edges at round coordinates, where
    // the strict InsideTriangle would report a gap. In a shape 3 wide the first column is at 3 *
    // 0.5123 / 37, about 0.0415.
    const int steps = 37;
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            const Point2 s{minX + (maxX - minX) * (i + 0.5123) / steps, minY + (maxY - minY) * (j + 0.4871) / steps};
            int covered = 0;
            for (const Indices& t : tris) {
                if (t.size() == 3 && InsideTriangle(poly[t[0]], poly[t[1]], poly[t[2]], s)) ++covered;
            }
            // Catches what the area sum cannot: a gap in one place made up for by an overlap in
            // another gives 0 and 2 here. Samples outside the polygon must be covered by nothing.
            EXPECT_EQ(InsidePolygon(poly, s) ? 1 : 0, covered) << "sample (" << s.x << ", " << s.y << ")";
        }
    }
    return tris.size();
}

// Corners run counter-clockwise from (radius, 0), so the signed area is positive as CheckTiling
// expects.
std::vector<Point2> RegularPolygon(unsigned int n, double radius) {
    std::vector<Point2> p;
    for (unsigned int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979 * i / n;
        p.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return p;
}

// Gives two corners per tip, alternating between the radii with an outer one first: Star(12, ...)
// has 24 corners, 15 degrees apart. The inner corners are the reflex ones when the inner radius is
// small enough, as in the stars used here.
std::vector<Point2> Star(unsigned int tips, double outer, double inner) {
    std::vector<Point2> p;
    for (unsigned int i = 0; i < 2 * tips; ++i) {
        const double a = 3.14159265358979 * i / tips;
        const double r = (i & 1) ? inner : outer;
        p.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

TEST(TriangulateProcess, ActiveForItsFlagOnly) {
    TriangulateProcess step;
    EXPECT_TRUE(step.IsActive(vxProcess_Triangulate));
    EXPECT_TRUE(step.IsActive(vxProcess_Triangulate | vxProcess_JoinVertices));
    EXPECT_FALSE(step.IsActive(0));
    // With every bit set except its own, the step must stay off, so no other flag may switch it
    // on.
    EXPECT_FALSE(step.IsActive(~unsigned(vxProcess_Triangulate)));
}

TEST(TriangulateProcess, TriangleMeshesAreLeftAlone) {
    ScopedTestLogger log;
    vxScene scene;
    scene.mNumMeshes = 2;
    scene.mMeshes = new vxMesh*[2];
    // Mask given, and mask 0 with triangles only.
    scene.mMeshes[0] = MakeMesh({V(0, 0), V(1, 0), V(0, 1)}, {{0, 1, 2}}, vxPrimitiveType_TRIANGLE).release();
    scene.mMeshes[1] = MakeMesh({V(0, 0), V(1, 0), V(0, 1)}, {{0, 1, 2}, {2, 1, 0}}, 0).release();
    // The address, not the contents, is remembered. If the step rebuilt the faces with equal
    // indices, the contents would still match but the array would be another one.
    const unsigned int* before = scene.mMeshes[1]->mFaces[0].mIndices;

    TriangulateProcess step;
    step.Execute(&scene);
    // A mask of 0 stays 0 here: when no face needs cutting, the step does not fill in the mask,
    // unlike in UnknownMaskIsTakenFromTheResult, where a quad is cut.
    EXPECT_EQ(0u, scene.mMeshes[1]->mPrimitiveTypes);
    EXPECT_EQ(before, scene.mMeshes[1]->mFaces[0].mIndices);
    EXPECT_TRUE(log.record().contains("TriangulateProcess begin"));
    EXPECT_TRUE(log.record().contains("TriangulateProcess finished. There was nothing to be done."));

    vxScene empty;
    // Without clearing, the message left by the first run would satisfy the check below even if
    // the run on the empty scene logged nothing.
    log.record().clear();
    step.Execute(&empty);
    EXPECT_TRUE(log.record().contains("There was nothing to be done."));
}

TEST(TriangulateProcess, JoinedScenesAreTriangulatedToo) {
    ScopedTestLogger log;
    vxScene scene;
    scene.mFlags = VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
    scene.mNumMeshes = 1;
    scene.mMeshes = new vxMesh*[1];
    scene.mMeshes[0] = MakeMesh({V(0, 0), V(1, 0), V(1, 1), V(0, 1)}, {{0, 1, 2, 3}, {0, 2, 3}},
                                vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON)
                           .release();
    TriangulateProcess step;
    step.Execute(&scene);
    // The quad gives two triangles and the existing triangle is carried over, which makes three.
    // The scene flag has to survive, because the new triangles go on sharing vertices.
    EXPECT_EQ(3u, scene.mMeshes[0]->mNumFaces);
    EXPECT_EQ(unsigned(VX_SCENE_FLAGS_NON_VERBOSE_FORMAT), scene.mFlags);
    EXPECT_TRUE(log.record().contains("TriangulateProcess finished. All polygons have been triangulated."));
}

// With the reflex corner at k, both triangles start there: {k, k+1, k+2} and {k, k+2, k+3}, modulo
// 4. For k = 2 that is {2, 3, 0} and {2, 0, 1}. A convex quad is split from corner 0. The
// comparison is literal, so the order of the triangles and the corner each starts with are part of
// the expected result.
TEST(TriangulateProcess, QuadsAreSplitFromTheirReflexCorner) {
    struct Case {
        const char* name;
        std::vector<vxVector3D> corners;
        std::vector<Indices> expected;
    };
    const Case cases[] = {
        {"convex", {V(0, 0), V(1, 0), V(1, 1), V(0, 1)}, {{0, 1, 2}, {0, 2, 3}}},
        {"reflex at 0", {V(0.5f, 0.5f), V(0, 2), V(0, 0), V(2, 0)}, {{0, 1, 2}, {0, 2, 3}}},
        {"reflex at 1", {V(2, 0), V(0.5f, 0.5f), V(0, 2), V(0, 0)}, {{1, 2, 3}, {1, 3, 0}}},
        {"reflex at 2", {V(0, 0), V(2, 0), V(0.5f, 0.5f), V(0, 2)}, {{2, 3, 0}, {2, 0, 1}}},
        {"reflex at 3", {V(0, 2), V(0, 0), V(2, 0), V(0.5f, 0.5f)}, {{3, 0, 1}, {3, 1, 2}}},
        // Narrow dart: the angles at convex corner 1 towards corner 3 exceed
        // pi, but splitting there would leave the quad.
        {"narrow dart",
         {V(1, 0), V(0, 0), V(0.28190779f, 0.10260604f), V(-0.5f, 0.8660254f)},
         {{2, 3, 0}, {2, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<vxMesh> mesh = MakeMesh(c.corners, {{0, 1, 2, 3}}, vxPrimitiveType_POLYGON);
        TriangulateProcess step;
        EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
        EXPECT_EQ(c.expected, SourceFaces(*mesh));
        EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);
    }
}

TEST(TriangulateProcess, QuadSplitsTileConcaveQuadsInAnyRotation) {
    // Darts of different sharpness, the reflex corner at every position.
    const std::vector<std::vector<Point2>> darts = {
        {{0, 0}, {4, 0}, {1, 1}, {0, 4}},
        {{1, 0}, {0, 0}, {0.2819, 0.1026}, {-0.5, 0.866}},
        {{0, 0}, {10, 1}, {0.5, 0.2}, {1, 10}},
        {{0, 0}, {3, -1}, {1, 0.01}, {3, 1}},
    };
    for (size_t d = 0; d < darts.size(); ++d) {
        for (size_t rot = 0; rot < 4; ++rot) {
            SCOPED_TRACE(testing::Message() << "dart " << d << " rotation " << rot);
            std::vector<Point2> q;
            for (size_t i = 0; i < 4; ++i) q.push_back(darts[d][(i + rot) % 4]);
            // CheckTiling wants counter-clockwise input, and not each dart is listed that way: the
            // second has a signed area of about -0.285. Reversing it changes the winding and
            // leaves the shape alone.
            if (PolygonArea(q) < 0) std::reverse(q.begin(), q.end());
            EXPECT_EQ(2u, CheckTiling(q, false));
            EXPECT_EQ(2u, CheckTiling(q, true));
        }
    }
}

TEST(TriangulateProcess, RandomQuadsAreSplitInside) {
    // Darts (a corner inside the triangle of the other three) and convex
    // quads on random planes, starting at a random corner, either winding.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto randomPoint = [&]() { return Point2{unit(rng) * 10.0 - 5.0, unit(rng) * 10.0 - 5.0}; };
    for (int iter = 0; iter < 2000; ++iter) {
        std::vector<Point2> q;
        if (iter & 1) {
            const Point2 a = randomPoint(), b = randomPoint(), d = randomPoint();
            // Nearly collinear triples are skipped, since a dart built in such a sliver would have
            // triangles too thin for the strict orientation test below. The limit applies to twice
            // the area.
            if (std::fabs(Cross2(a, b, d)) < 1.0) continue;
            double wb = 0.05 + 0.9 * unit(rng), wd = 0.05 + 0.9 * unit(rng);
            // Keeps the weight of a at 0.05 or more, so that c stays strictly inside triangle a,
            // b, d and is the reflex corner. The first assignment must use wd before it is halved:
            // wb = 0.9 and wd = 0.8 become 0.95 - 0.4 = 0.55 and 0.4, leaving 0.05 for a.
            if (wb + wd > 0.95) wb = 0.95 - wd * 0.5, wd *= 0.5;
            const double wa = 1.0 - wb - wd;
            const Point2 c{wa * a.x + wb * b.x + wd * d.x, wa * a.y + wb * b.y + wd * d.y};
            q = {a, b, c, d};
        } else {
            double angles[4];
            for (double& x : angles) x = unit(rng) * 6.2831853;
            // Points on one circle taken in angle order form a convex quad, so sorting is what
            // keeps it from crossing itself.
            std::sort(angles, angles + 4);
            for (double x : angles) q.push_back({3.0 * std::cos(x), 3.0 * std::sin(x)});
        }
        if (PolygonArea(q) < 0) std::reverse(q.begin(), q.end());
        if (PolygonArea(q) < 0.5) continue;
        // Rotation keeps the winding and moves the reflex corner, which starts out third, to any
        // of the four positions.
        std::rotate(q.begin(), q.begin() + rng() % 4, q.end());

        const vxVector3d axis = vxVector3d(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5).Normalize();
        // The helper must not be parallel to the axis, or the cross product would be zero and
        // could not be normalized. For an axis near (1, 0, 0) the y direction takes its place.
        const vxVector3d helper = std::fabs(axis.x) < 0.9 ? vxVector3d(1, 0, 0) : vxVector3d(0, 1, 0);
        // u and w are unit vectors at right angles to each other, so the area measured in 3D can
        // be compared directly with the 2D PolygonArea.
        const vxVector3d u = (axis ^ helper).Normalize(), w = axis ^ u;
        std::vector<vxVector3D> pos;
        for (const Point2& p : q) {
            const vxVector3d r = u * p.x + w * p.y;
            pos.push_back(vxVector3D(float(r.x), float(r.y), float(r.z)));
        }
        const bool reversed = rng() & 1;
        const Indices idx = reversed ? Indices{3, 2, 1, 0} : Indices{0, 1, 2, 3};
        std::unique_ptr<vxMesh> mesh = MakeMesh(pos, {idx}, vxPrimitiveType_POLYGON);
        const vxVector3d normal = Newell(*mesh, idx);
        TriangulateProcess step;
        ASSERT_TRUE(step.TriangulateMesh(mesh.get()));
        ASSERT_EQ(2u, mesh->mNumFaces);
        double area = 0.0;
        for (const Indices& t : SourceFaces(*mesh)) {
            const vxVector3d a(mesh->mVertices[t[0]]), b(mesh->mVertices[t[1]]), c(mesh->mVertices[t[2]]);
            const vxVector3d tn = (b - a) ^ (c - a);
            // Cutting a dart along the diagonal outside it gives one triangle that faces against
            // the quad, so this check finds a wrong choice of diagonal in either winding.
            EXPECT_GT(tn * normal, 0.0) << "iteration " << iter;
            area += 0.5 * tn.Length();
        }
        EXPECT_NEAR(PolygonArea(q), area, 1e-3 * PolygonArea(q)) << "iteration " << iter;
    }
}

TEST(TriangulateProcess, PointsAndLinesMoveAndThePentagonBecomesThreeTriangles) {
    std::unique_ptr<vxMesh> mesh = MakeMesh({V(0, 0), V(2, 0), V(3, 1), V(1, 3), V(-1, 1)},
                                            {{0}, {0, 1}, {0, 1, 2, 3, 4}, {3, 4}},
                                            vxPrimitiveType_POINT | vxPrimitiveType_LINE | vxPrimitiveType_POLYGON);
    // The index arrays of points and lines must be handed over rather than copied, so their
    // addresses are kept for comparison with the faces after the step.
    const unsigned int* point = mesh->mFaces[0].mIndices;
    const unsigned int* line = mesh->mFaces[1].mIndices;
    TriangulateProcess step;
    EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
    // One point, one line, 5 - 2 = 3 triangles and the last line. The triangles take the polygon's
    // place in the face order, so the line {3, 4} moves from face 3 to face 5.
    ASSERT_EQ(6u, mesh->mNumFaces);
    EXPECT_EQ(point, mesh->mFaces[0].mIndices);
    EXPECT_EQ(line, mesh->mFaces[1].mIndices);
    EXPECT_EQ(Indices({0}), FaceIndices(mesh->mFaces[0]));
    EXPECT_EQ(Indices({0, 1}), FaceIndices(mesh->mFaces[1]));
    for (unsigned int f = 2; f < 5; ++f) EXPECT_EQ(3u, mesh->mFaces[f].mNumIndices);
    EXPECT_EQ(Indices({3, 4}), FaceIndices(mesh->mFaces[5]));
    // The polygon bit gives way to the triangle bit, while the bits of the kinds that were merely
    // moved stay set.
    EXPECT_EQ(unsigned(vxPrimitiveType_POINT | vxPrimitiveType_LINE | vxPrimitiveType_TRIANGLE),
              mesh->mPrimitiveTypes);
}

/** The polygon with every corner moved by a small deterministic offset,
 *  so that no three corners are collinear. */
std::vector<Point2> Jitter(std::vector<Point2> poly) {
    // Offsets stay within 0.013 and 0.011, small against the unit-long edges of the shapes passed
    // in, so these keep their outline and winding. They depend only on the corner's index, which
    // makes each run identical.
    for (size_t i = 0; i < poly.size(); ++i) {
        poly[i].x += 0.013 * std::sin(7.1 * double(i) + 0.3);
        poly[i].y += 0.011 * std::cos(5.3 * double(i) + 0.7);
    }
    return poly;
}

// These shapes run counter-clockwise over whole-number coordinates, which puts many corners on
// common lines. They are used as they stand to get zero-area ears and through Jitter to avoid
// them. The L has an area of 3 + 2 = 5.
const std::vector<Point2> kLShape = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
const std::vector<Point2> kUShape = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
const std::vector<Point2> kComb = {{0, 0}, {7, 0}, {7, 3}, {6, 3}, {6, 1}, {5, 1}, {5, 3}, {4, 3},
                                   {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
const std::vector<Point2> kSpiral = {{0, 0}, {5, 0}, {5, 5}, {1, 5}, {1, 2}, {3, 2},
                                     {3, 3}, {2, 3}, {2, 4}, {4, 4}, {4, 1}, {0, 1}};
const std::vector<Point2> kArrow = {{0, 1}, {3, 1}, {3, 0}, {5, 2}, {3, 4}, {3, 3}, {0, 3}};

TEST(TriangulateProcess, PolygonsInGeneralPositionAreTiledByNMinusTwoTriangles) {
    struct Case {
        const char* name;
        std::vector<Point2> poly;
    };
    const std::vector<Case> cases = {
        {"regular hexagon", RegularPolygon(6, 1.0)},
        {"regular 50-gon", RegularPolygon(50, 3.0)},
        {"five-pointed star", Star(5, 2.0, 0.8)},
        {"twelve-pointed star", Star(12, 5.0, 1.0)},
        {"L shape", Jitter(kLShape)},
        {"U shape", Jitter(kUShape)},
        {"comb", Jitter(kComb)},
        {"spiral", Jitter(kSpiral)},
        {"arrow", Jitter(kArrow)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(PolygonArea(c.poly), 0.0);
        // Each cut removes one corner until three are left, so n corners give n - 2 triangles: 48
        // for the 50-gon, in both windings.
        EXPECT_EQ(c.poly.size() - 2, CheckTiling(c.poly, false));
        EXPECT_EQ(c.poly.size() - 2, CheckTiling(c.poly, true));
    }
}

TEST(TriangulateProcess, SmallPolygonsFarFromTheOriginAreTiled) {
    // A 24-pointed star a few decimetres across at georeferenced coordinates,
    // on a grid the floats there hold exactly, flat and on the tilted plane
    // z = x + c (areas grow by sqrt 2): its corners are slivers only when
    // measured against the size of the coordinates.
    std::vector<Point2> star = Star(12, 0.3, 0.12);
    // Between 2^17 and 2^18, where 150,000 and 200,000 both lie, floats are 1/64 apart. Rounding
    // to 1/64 beforehand means adding the large offset loses nothing, so the mesh holds just the
    // star that is checked in 2D.
    for (Point2& p : star) p = {std::round(p.x * 64.0) / 64.0, std::round(p.y * 64.0) / 64.0};
    ASSERT_GT(PolygonArea(star), 0.0);
    const auto flat = [](const Point2& p) { return V(float(2e5 + p.x), float(1.5e5 + p.y), 10.f); };
    const auto tilted = [](const Point2& p) { return V(float(2e5 + p.x), float(1.5e5 + p.y), float(4e3 + p.x)); };
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "forward");
        EXPECT_EQ(star.size() - 2, CheckTiling(star, reversed, flat));
        // A unit step in x becomes (1, 0, 1) and one in y stays (0, 1, 0); their cross product has
        // length sqrt 2, the factor by which areas grow.
        EXPECT_EQ(star.size() - 2, CheckTiling(star, reversed, tilted, std::sqrt(2.0)));
    }
}

TEST(TriangulateProcess, CollinearRunsKeepTheirZeroAreaTriangles) {
    // Corners on one line (along a side or, after clipping, along a
    // diagonal) give zero-area ears, which are kept: n - 2 triangles tile.
    const std::vector<std::vector<Point2>> polys = {
        kLShape, kUShape, kComb, kSpiral, kArrow,
        // A square with extra corners along its sides.
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2}, {0, 1}},
        // An L shape with collinear corners in its concave part.
        {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1.5, 1}, {1, 1}, {1, 1.5}, {1, 2}, {1, 3}, {0, 3}, {0, 1.5}},
        // A pentagon whose first corner lies on the line through its neighbours.
        {{0, 0}, {1, 0}, {1, 1}, {-1, 1}, {-1, 0}},
    };
    for (size_t i = 0; i < polys.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "polygon " << i);
        // Zero-area triangles count towards n - 2 although they add nothing to area or coverage:
        // the square with 12 corners must give 10 triangles.
        EXPECT_EQ(CheckTiling(polys[i], false), polys[i].size() - 2);
        EXPECT_EQ(CheckTiling(polys[i], true), polys[i].size() - 2);
    }
}

TEST(TriangulateProcess, RandomStarShapedPolygonsAreTiled) {
    // Corners at random radii around the origin, in angle order, snapped to
    // a coarse grid so that collinear and touching corners are frequent.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int iter = 0; iter < 300; ++iter) {
        // Between 5 and 18 corners before duplicates are dropped.
        const unsigned int n = 5 + rng() % 14;
        std::vector<double> angles(n);
        for (double& a : angles) a = unit(rng) * 6.2831853;
        std::sort(angles.begin(), angles.end());
        std::vector<Point2> poly;
        for (double a : angles) {
            const double r = 1.0 + 7.0 * unit(rng);
            const Point2 p{std::round(r * std::cos(a) * 2.0) / 2.0, std::round(r * std::sin(a) * 2.0) / 2.0};
            // Equal neighbours can arise when two nearby corners snap to the same half-unit grid
            // point. They are dropped here, and a last corner equal to the first is caught after
            // the loop, since only then are both known.
            if (!poly.empty() && p.x == poly.back().x && p.y == poly.back().y) continue;
            poly.push_back(p);
        }
        if (poly.size() < 5 || (poly.front().x == poly.back().x && poly.front().y == poly.back().y)) continue;
        // Snapping can break the star shape; keep polygons that stayed simple.
        bool simple = PolygonArea(poly) > 1.0;
        for (size_t i = 0; simple && i < poly.size(); ++i) {
            const Point2 &a = poly[i], &b = poly[(i + 1) % poly.size()];
            // Starts two edges on, because an edge and its successor share a corner and would
            // always count as touching.
            for (size_t j = i + 2; simple && j < poly.size(); ++j) {
                // The first and the last edge share corner 0, so this pair is left out for the
                // same reason.
                if (i == 0 && j == poly.size() - 1) continue;
                const Point2 &c = poly[j], &d = poly[(j + 1) % poly.size()];
                const double d1 = Cross2(a, b, c), d2 = Cross2(a, b, d), d3 = Cross2(c, d, a), d4 = Cross2(c, d, b);
                // Two edges meet when each has the ends of the other on different sides. A zero
                // counts as meeting, so a corner lying on another edge rejects the polygon; two
                // separate edges on one line are rejected as well.
                if (((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) && ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0))
                    simple = false;
            }
        }
        if (!simple) continue;
        SCOPED_TRACE(testing::Message() << "iteration " << iter);
        EXPECT_EQ(CheckTiling(poly, iter & 1), poly.size() - 2);
    }
}

TEST(TriangulateProcess, SmallPolygonsKeepTheirTriangles) {
    // A hexagon and an L shape a millimetre across, in metres: slivers are
    // judged by shape, not by absolute area.
    const std::vector<std::vector<Point2>> polys = {RegularPolygon(6, 1.0), Jitter(kLShape)};
    for (const std::vector<Point2>& poly : polys) {
        std::vector<vxVector3D> pos;
        Indices idx;
        for (const Point2& p : poly) {
            // At this scale the hexagon has an area of about 2.6e-6, so a fixed limit on absolute
            // area would discard its triangles. The count of n - 2 shows that none was lost.
            pos.push_back(V(float(p.x * 1e-3), float(p.y * 1e-3), 0.5f));
            idx.push_back(static_cast<unsigned int>(idx.size()));
        }
        std::unique_ptr<vxMesh> mesh = MakeMesh(pos, {idx}, vxPrimitiveType_POLYGON);
        TriangulateProcess step;
        EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
        EXPECT_EQ(poly.size() - 2, mesh->mNumFaces);
    }
}

TEST(TriangulateProcess, ZeroAreaEarIsKeptForTheDegenerateStep) {
    std::unique_ptr<vxMesh> mesh =
        MakeMesh({V(0, 0), V(1, 0), V(1, 1), V(-1, 1), V(-1, 0)}, {{0, 1, 2, 3, 4}}, vxPrimitiveType_POLYGON);
    TriangulateProcess step;
    EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
    // Corner 0 lies between its neighbours (-1, 0) and (1, 0), so the first ear {4, 0, 1} has no
    // area. Once it is cut, {4, 1, 2} and {2, 3, 4} remain. The comparison also fixes the order in
    // which ears are cut.
    EXPECT_EQ((std::vector<Indices>{{4, 0, 1}, {4, 1, 2}, {2, 3, 4}}), SourceFaces(*mesh));

}

TEST(TriangulateProcess, RepeatedCornerGivesATriangleOnlyTheDegenerateStepRemoves) {
    const std::vector<vxVector3D> corners = {V(0, 0), V(2, 0), V(2, 0), V(2, 2), V(0, 2)};
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "removing" : "keeping");
        std::unique_ptr<vxMesh> mesh = MakeMesh(corners, {{0, 1, 2, 3, 4}}, vxPrimitiveType_POLYGON);
        TriangulateProcess step;
        EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
        // The repeated corner still counts as a corner, so five corners give three triangles
        // before the degenerate step runs, whichever way it is set.
        ASSERT_EQ(3u, mesh->mNumFaces);
        FindDegeneratesProcess degenerates;
        degenerates.SetRemoval(remove);
        degenerates.ExecuteOnMesh(mesh.get());
        // Kept, the triangle with both copies of the corner becomes a line.
        EXPECT_EQ(remove ? 2u : 3u, mesh->mNumFaces);
        unsigned int triangles = 0;
        // SourceFaces does not change the number of indices of a face, so this counts real
        // triangles: the kept line has two indices and is not among them.
        for (const Indices& f : SourceFaces(*mesh)) triangles += f.size() == 3 ? 1 : 0;
        EXPECT_EQ(2u, triangles);
    }
}

TEST(TriangulateProcess, PolygonWithoutEarStillGivesNMinusTwoTrianglesAndTheNextFaceIsProcessed) {
    ScopedTestLogger log;
    // Self-intersecting: once the two ears on the right are gone, every
    // remaining corner is reflex.
    std::unique_ptr<vxMesh> mesh =
        MakeMesh({V(0, 0), V(6, -3), V(6, 3), V(-1, -1), V(-2, 0), V(-1, 1), V(10, 0), V(11, 0), V(11, 1), V(10, 1)},
                 {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9}}, vxPrimitiveType_POLYGON);
    TriangulateProcess step;
    EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
    // Exactly one warning for the polygon: the step must not repeat it for each of the triangles
    // it cuts after the ear search has failed.
    EXPECT_EQ(1u, log.record().count("Failed to triangulate polygon (no ear found). Probably not a simple polygon?"));
    const std::vector<Indices> faces = SourceFaces(*mesh);
    // The hexagon gives four triangles and the quad after it two. The first two are the ears on
    // the right; how the rest of the hexagon is cut is left open below, as long as each corner is
    // used.
    ASSERT_EQ(6u, faces.size());
    EXPECT_EQ((Indices{5, 0, 1}), faces[0]);
    EXPECT_EQ((Indices{5, 1, 2}), faces[1]);
    // Every corner of the hexagon is used.
    std::vector<int> used(6, 0);
    for (size_t t = 0; t < 4; ++t) {
        ASSERT_EQ(3u, faces[t].size());
        for (unsigned int i : faces[t]) {
            ASSERT_LT(i, 6u);
            ++used[i];
        }
    }
    for (int u : used) EXPECT_GT(u, 0);
    // The failed search must leave nothing behind for the next face: the quad is split from its
    // first corner as it would be on its own.
    EXPECT_EQ((std::vector<Indices>{{6, 7, 8}, {6, 8, 9}}), std::vector<Indices>(faces.begin() + 4, faces.end()));
}

TEST(TriangulateProcess, NearlyDegenerateAndTouchingPolygonsAreTiled) {
    // The slit is walked in both directions, so (0, 2) and (1, 2) appear twice. The hole runs
    // clockwise and is subtracted from the outline: 16 - 4 = 12. SourceFaces gives both copies of
    // a corner the same index, which leaves the coverage test unchanged.
    const std::vector<Point2> keyhole = {// A square with a square hole, joined by a slit of zero width.
                                         {0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2}, {1, 2}, {1, 3}, {3, 3},
                                         {3, 1}, {1, 1}, {1, 2}, {0, 2}};
    std::vector<Point2> flat;  // a long thin strip, corners 1e-3 off its axis
    // The lower side alternates between 0 and 0.001 and the upper one between 0.002 and 0.003, so
    // the sides never meet. They have 21 corners each, 42 together, which must give 40 triangles.
    for (int i = 0; i <= 20; ++i) flat.push_back({double(i), i % 2 ? 1e-3 : 0.0});
    for (int i = 20; i >= 0; --i) flat.push_back({double(i) + 0.5, 2e-3 + (i % 3 ? 1e-3 : 0.0)});
    const std::vector<Point2> notch = {// A corner touching the opposite side.
                                       {0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 0.0000001}, {1, 2}, {0, 2}};
    // Corners 1 and 2, 4 and 5, and the last and first coincide. Each copy still counts, so the
    // eight corners must give six triangles, some of them without area.
    const std::vector<Point2> repeated = {{0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 2}, {2, 2}, {0, 2}, {0, 0}};
    const std::vector<std::vector<Point2>> polys = {keyhole, flat, notch, repeated};
    for (size_t i = 0; i < polys.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "polygon " << i);
        EXPECT_EQ(polys[i].size() - 2, CheckTiling(polys[i], false));
        EXPECT_EQ(polys[i].size() - 2, CheckTiling(polys[i], true));
    }
}

TEST(TriangulateProcess, RandomConcavePolygonsGiveNMinusTwoTrianglesCoveringThem) {
    // Simple polygons made by walking round a random star and pushing some
    // corners inwards, at scales from a millimetre to a kilometre, with
    // corners snapped to a grid so that collinear ones are common.
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int tested = 0;
    for (int iter = 0; iter < 400; ++iter) {
        const unsigned int n = 5 + rng() % 40;
        // The exponent runs from -3 to 3, so the factor lies between 0.001 and 1000.
        const double scale = std::pow(10.0, -3.0 + 6.0 * unit(rng));
        const double grid = (iter % 3 == 0) ? 0.25 : 0.0;
        std::vector<Point2> poly;
        for (unsigned int i = 0; i < n; ++i) {
            // Each corner keeps to the first 80 percent of its own n-th of the circle, so the
            // angles rise strictly and the outline goes round once. With n = 10, corner 3 lies
            // between 108 and 136.8 degrees.
            const double a = 6.283185307179586 * (i + 0.8 * unit(rng)) / n;
            // About a third of the corners are pulled in to a radius between 0.2 and 0.5 while the
            // others lie between 1 and 2, which gives deep reflex corners.
            double r = (rng() % 3 == 0) ? 0.2 + 0.3 * unit(rng) : 1.0 + unit(rng);
            Point2 p{r * std::cos(a) * 8.0, r * std::sin(a) * 8.0};
            if (grid > 0.0) p = {std::round(p.x / grid) * grid, std::round(p.y / grid) * grid};
            if (!poly.empty() && p.x == poly.back().x && p.y == poly.back().y) continue;
            poly.push_back(p);
        }
        if (poly.size() < 5 || PolygonArea(poly) <= 0.0) continue;
        // Scaling comes after snapping, so the grid grows and shrinks with the polygon and its
        // corners line up equally often at each scale.
        for (Point2& p : poly) p = {p.x * scale, p.y * scale};
        SCOPED_TRACE(testing::Message() << "iteration " << iter);
        ++tested;
        ASSERT_EQ(poly.size() - 2, CheckTiling(poly, iter & 1));
    }
    // Guards the test itself: if too many polygons were skipped above, the loop would pass while
    // checking little.
    EXPECT_GT(tested, 300);
}

TEST(TriangulateProcess, PolygonsOfThousandsOfCornersAreTiled) {
    // Shapes whose ear tests would each look at every corner: a circle, a
    // star, a fan over a collinear run, a comb of deep teeth, a wobbling
    // circle.
    struct Case {
        const char* name;
        std::vector<Point2> poly;
    };
    std::vector<Case> cases;
    cases.push_back({"circle", RegularPolygon(3000, 10.0)});
    cases.push_back({"star", Star(1500, 10.0, 5.0)});
    Case fan{"fan", {}};
    // 2,000 corners lie on the line y = 0 and a single one lies above it, so most corners have
    // both neighbours on their own line. The 2,001 corners must give 1,999 triangles.
    for (int k = 0; k < 2000; ++k) fan.poly.push_back({k / 200.0, 0.0});
    fan.poly.push_back({5.0, 3.0});
    cases.push_back(fan);
    Case comb{"comb", {}};
    for (int k = 0; k < 100; ++k) comb.poly.push_back({double(k), -1.0});
    // Walks back from right to left, which keeps the outline counter-clockwise, with teeth 10 high
    // at even k and gaps down to 0 at odd k. The straight underside at y = -1 keeps the teeth
    // joined.
    for (int k = 99; k >= 0; --k) comb.poly.push_back({double(k), (k & 1) ? 0.0 : 10.0});
    cases.push_back(comb);
    Case wobble{"wobble", {}};
    for (int k = 0; k < 3000; ++k) {
        const double a = 6.283185307179586 * k / 3000, r = 10.0 * (1.0 + 0.3 * std::sin(7.0 * a));
        wobble.poly.push_back({r * std::cos(a), r * std::sin(a)});
    }
    cases.push_back(wobble);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.poly.size() - 2, CheckTiling(c.poly, false));
    }
    // A circle with one corner far out, its small corners within the
    // tolerance of one another, and one with a corner that is not a number:
    // n - 2 triangles.
    for (const float out : {1e4f, std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<vxVector3D> pos;
        Indices circle;
        for (const Point2& p : RegularPolygon(1000, 1.0)) {
            circle.push_back(static_cast<unsigned int>(pos.size()));
            pos.push_back(V(float(p.x), float(p.y)));
        }
        // Replaces the x of corner 0, which was at (1, 0). Only the number of triangles is checked
        // for these two polygons, since area and coverage mean nothing with a NaN corner.
        pos[0].x = out;
        std::unique_ptr<vxMesh> mesh = MakeMesh(pos, {circle}, vxPrimitiveType_POLYGON);
        TriangulateProcess step;
        EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
        EXPECT_EQ(998u, mesh->mNumFaces);
    }
}

// Found by fuzzing: one triangle wound thousands of times made the ear search
// quadratic in a huge polygon; huge polygons still give n - 2 triangles.
TEST(TriangulateProcess, HugePolygonsFinishWithNMinusTwoTriangles) {
    Indices wound;
    // 9,000 turns around three vertices make a face of 27,000 corners, which must become 26,998
    // triangles.
    for (unsigned int k = 0; k < 9000; ++k) wound.insert(wound.end(), {0, 1, 2});
    std::unique_ptr<vxMesh> tangled = MakeMesh({V(0, 0), V(1, 0), V(0, 1)}, {wound}, vxPrimitiveType_POLYGON);
    TriangulateProcess step;
    EXPECT_TRUE(step.TriangulateMesh(tangled.get()));
    EXPECT_EQ(wound.size() - 2, tangled->mNumFaces);
    // The same with a few more points in the way.
    Indices mixed = {3, 0, 4, 1};
    for (unsigned int k = 0; k < 4000; ++k) mixed.insert(mixed.end(), {1, 2, 0});
    std::unique_ptr<vxMesh> crowded =
        MakeMesh({V(0, 0), V(1, 0), V(0, 1), V(0, 2), V(2, 0)}, {mixed}, vxPrimitiveType_POLYGON);
    EXPECT_TRUE(step.TriangulateMesh(crowded.get()));
    EXPECT_EQ(mixed.size() - 2, crowded->mNumFaces);

    const unsigned int n = 20000;
    std::vector<vxVector3D> pos;
    Indices circle;
    for (const Point2& p : RegularPolygon(n, 50.0)) {
        circle.push_back(static_cast<unsigned int>(pos.size()));
        pos.push_back(V(float(p.x), float(p.y)));
    }
    std::unique_ptr<vxMesh> big = MakeMesh(pos, {circle}, vxPrimitiveType_POLYGON);
    EXPECT_TRUE(step.TriangulateMesh(big.get()));
    ASSERT_EQ(n - 2, big->mNumFaces);
    double area = 0.0;
    // Uses signed areas in place of CheckTiling, whose 1,369 samples against 19,998 triangles
    // would need some 27 million inside tests.
    for (const Indices& t : SourceFaces(*big)) {
        const vxVector3d a(big->mVertices[t[0]]), b(big->mVertices[t[1]]), c(big->mVertices[t[2]]);
        const vxVector3d tn = (b - a) ^ (c - a);
        // Neighbouring corners are only about 0.016 apart on a circle of radius 50, so the
        // thinnest triangles have areas close to the rounding error of the float positions and may
        // come out slightly negative.
        EXPECT_GE(tn.z, -1e-6);
        // The vertices have z = 0, so the cross product has only a z component. Keeping its sign
        // makes an inverted triangle reduce the sum.
        area += 0.5 * tn.z;
    }
    EXPECT_NEAR(PolygonArea(RegularPolygon(n, 50.0)), area, 1e-3 * area);
}

TEST(TriangulateProcess, VerboseMeshesGiveEveryTriangleCornersOfItsOwn) {
    // A triangle, a quad and a hexagon, every vertex used once, with every
    // kind of vertex stream, a bone and a morph target.
    std::vector<vxVector3D> pos = {V(10, 0), V(11, 0), V(10, 1), V(0, 0), V(1, 0), V(1, 1), V(0, 1)};
    for (const Point2& p : RegularPolygon(6, 1.0)) pos.push_back(V(float(p.x) + 5.f, float(p.y)));
    const unsigned int n = static_cast<unsigned int>(pos.size());
    std::unique_ptr<vxMesh> mesh = MakeMesh(pos, {{0, 1, 2}, {3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
                                            vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON);
    // Each stream holds the vertex number, so copies can be traced.
    auto tagged = [n](float offset) {
        vxVector3D* a = new vxVector3D[n];
        for (unsigned int v = 0; v < n; ++v) a[v] = vxVector3D(float(v) + offset, 0.f, 0.f);
        return a;
    };
    mesh->mNormals = tagged(0.f);
    mesh->mTangents = tagged(100.f);
    mesh->mBitangents = tagged(200.f);
    mesh->mTextureCoords[0] = tagged(300.f);
    mesh->mTextureCoords[1] = tagged(400.f);
    mesh->mNumUVComponents[0] = 2;
    mesh->mNumUVComponents[1] = 3;
    mesh->mColors[0] = new vxColor4D[n];
    for (unsigned int v = 0; v < n; ++v) mesh->mColors[0][v] = vxColor4D(float(v), 0.f, 0.f, 1.f);
    // Vertices 5 and 6 belong to the quad and 9 to the hexagon, so the weights sit on corners of
    // polygons that are cut. Vertex 5 is on the quad's diagonal and gets a copy.
    VorlixTest::AddBone(mesh.get(), "bone", {{5, 0.5f}, {6, 0.25f}, {9, 1.f}});
    mesh->mNumAnimMeshes = 1;
    mesh->mAnimMeshes = new vxAnimMesh*[1];
    vxAnimMesh* target = mesh->mAnimMeshes[0] = new vxAnimMesh();
    target->mNumVertices = n;
    target->mVertices = tagged(500.f);
    target->mNormals = tagged(600.f);

    TriangulateProcess step;
    ASSERT_TRUE(step.TriangulateMesh(mesh.get()));
    ASSERT_EQ(1u + 2u + 4u, mesh->mNumFaces);
    // Seven triangles with corners of their own need 21 vertices. Of the 13 present, the quad
    // needs two more and the hexagon six. The morph target must grow by the same eight, or its
    // arrays would no longer match the mesh.
    ASSERT_EQ(3u * mesh->mNumFaces, mesh->mNumVertices);
    ASSERT_EQ(mesh->mNumVertices, target->mNumVertices);

    // Every vertex is used once; the first triangle of each polygon keeps
    // its vertices, the others take copies appended after them.
    std::vector<int> used(mesh->mNumVertices, 0);
    for (const Indices& f : AllFaces(*mesh)) {
        for (unsigned int i : f) ++used[i];
    }
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) EXPECT_EQ(1, used[v]) << v;
    EXPECT_EQ((Indices{0, 1, 2}), FaceIndices(mesh->mFaces[0]));
    EXPECT_EQ((Indices{3, 4, 5}), FaceIndices(mesh->mFaces[1]));
    // The second half of the quad is {3, 5, 6}. The first triangle already uses 3 and 5, so copies
    // of them come first among the new vertices, at n and n + 1; 6 has not been used yet and keeps
    // its place.
    EXPECT_EQ((Indices{n, n + 1, 6}), FaceIndices(mesh->mFaces[2]));

    // Each copy carries its source's streams, morph target and weights.
    const std::vector<Indices> sources = SourceFaces(*mesh);
    // Links each vertex after the step to the input vertex it came from. One entry per vertex is
    // enough because each was just found to be used exactly once.
    std::vector<unsigned int> sourceOf(mesh->mNumVertices);
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        for (unsigned int k = 0; k < 3; ++k) sourceOf[mesh->mFaces[f].mIndices[k]] = sources[f][k];
    }
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        SCOPED_TRACE(testing::Message() << "vertex " << v);
        const float s = float(sourceOf[v]);
        EXPECT_EQ(s, mesh->mNormals[v].x);
        EXPECT_EQ(s + 100.f, mesh->mTangents[v].x);
        EXPECT_EQ(s + 200.f, mesh->mBitangents[v].x);
        EXPECT_EQ(s + 300.f, mesh->mTextureCoords[0][v].x);
        EXPECT_EQ(s + 400.f, mesh->mTextureCoords[1][v].x);
        EXPECT_EQ(s, mesh->mColors[0][v].r);
        EXPECT_EQ(s + 500.f, target->mVertices[v].x);
        EXPECT_EQ(s + 600.f, target->mNormals[v].x);
    }
    EXPECT_EQ(2u, mesh->mNumUVComponents[0]);
    EXPECT_EQ(3u, mesh->mNumUVComponents[1]);
    std::map<unsigned int, float> weightOf;
    for (const auto& w : VorlixTest::WeightsOf(*mesh->mBones[0])) {
        // emplace reports false when the vertex is already present, so a copy that received two
        // weights is noticed instead of being overwritten.
        EXPECT_TRUE(weightOf.emplace(w.first, w.second).second) << "vertex " << w.first << " weighed twice";
    }
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        const unsigned int s = sourceOf[v];
        const float expected = s == 5 ? 0.5f : s == 6 ? 0.25f : s == 9 ? 1.f : 0.f;
        // A vertex the bone does not list counts as weight 0, so this also finds weights given to
        // copies of unweighted vertices.
        EXPECT_EQ(expected, weightOf.count(v) ? weightOf[v] : 0.f) << "vertex " << v;
    }

    std::unique_ptr<vxScene> scene = VorlixTest::SceneWithRoot({mesh.release()});
    EXPECT_EQ("", VorlixTest::ValidationError(scene.get()));
}

TEST(TriangulateProcess, ABoneListingAVertexTwiceGivesEachCopyOneWeight) {
    // A verbose 40-gon whose bone lists each corner 300 times: each copy of
    // a corner in the triangles weighs the sum once, not 300 times; the
    // corners themselves keep their weights as they were.
    const unsigned int n = 40, repeats = 300;
    std::vector<vxVector3D> pos;
    Indices polygon;
    for (const Point2& p : RegularPolygon(n, 1.0)) {
        polygon.push_back(static_cast<unsigned int>(pos.size()));
        pos.push_back(V(float(p.x), float(p.y)));
    }
    std::unique_ptr<vxMesh> mesh = MakeMesh(pos, {polygon}, vxPrimitiveType_POLYGON);
    std::vector<std::pair<unsigned int, float>> weights;
    // The weights are listed round by round, so the 300 entries of one vertex are 40 apart. Adding
    // up only neighbouring entries would not be enough.
    for (unsigned int r = 0; r < repeats; ++r)
        for (unsigned int v = 0; v < n; ++v) weights.emplace_back(v, 0.0025f);
    VorlixTest::AddBone(mesh.get(), "bone", weights);

    TriangulateProcess step;
    ASSERT_TRUE(step.TriangulateMesh(mesh.get()));
    // 38 triangles need 114 corners, 40 of which are the original vertices; the other 74 are
    // copies with a single weight each. The bone ends up with 40 * 300 + 74 = 12,074 weights.
    ASSERT_EQ(3u * (n - 2), mesh->mNumVertices);
    std::map<unsigned int, std::vector<float>> weightsOf;
    for (const auto& w : VorlixTest::WeightsOf(*mesh->mBones[0])) weightsOf[w.first].push_back(w.second);
    float sum = 0.f;
    // Added one by one in float because the comparison below is exact: the rounding of 300
    // additions need not give the same value as one multiplication.
    for (unsigned int r = 0; r < repeats; ++r) sum += 0.0025f;
    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
        SCOPED_TRACE(testing::Message() << "vertex " << v);
        EXPECT_EQ(v < n ? std::vector<float>(repeats, 0.0025f) : std::vector<float>{sum}, weightsOf[v]);
    }
    EXPECT_EQ(n * repeats + (mesh->mNumVertices - n), mesh->mBones[0]->mNumWeights);
}

TEST(TriangulateProcess, SharedVertexMeshesKeepSharing) {
    // Two quads on one edge, the second one's vertices shared by a triangle.
    std::unique_ptr<vxMesh> mesh = MakeMesh({V(0, 0), V(1, 0), V(1, 1), V(0, 1), V(2, 0), V(2, 1)},
                                            {{0, 1, 2, 3}, {1, 4, 5, 2}, {4, 5, 2}},
                                            vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON);
    TriangulateProcess step;
    ASSERT_TRUE(step.TriangulateMesh(mesh.get()));
    EXPECT_EQ(6u, mesh->mNumVertices);
    // Uses the real indices from AllFaces, since SourceFaces would hide copies of vertices. With
    // vertices 1, 2, 4 and 5 shared between faces, no copies may be made and the count stays at
    // six.
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {0, 2, 3}, {1, 4, 5}, {1, 5, 2}, {4, 5, 2}}), AllFaces(*mesh));
}

/** Triangulates a fresh mesh from make() with the n-th allocation failing,
 *  for n = 0, 1, ... until a run succeeds; after each failed run
 *  failed(mesh) checks what is left, after the run that succeeds done(mesh). */
template <typename Make, typename Failed, typename Done>
void TriangulateWithFailingAllocations(Make make, Failed failed, Done done) {
    bool succeeded = false;
    // The bound ends the loop even if no run succeeds; the check after the loop then reports it.
    for (long n = 0; !succeeded && n < 100; ++n) {
        SCOPED_TRACE(testing::Message() << "failing allocation " << n);
        std::unique_ptr<vxMesh> mesh = make();
        TriangulateProcess step;
        bool threw = false;
        {
            // Armed only around the call: building the mesh and the checks after it allocate too,
            // and a failure there would be taken for one of the step.
            VorlixTest::FailAllocation fail(n);
            try {
                step.TriangulateMesh(mesh.get());
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            if (!threw) {
                // A run that did not throw must not have met the failing allocation. If it had,
                // the step would have swallowed bad_alloc, and its result would wrongly count as
                // the successful run.
                EXPECT_FALSE(fail.Fired());
            }
        }
        if (threw) {
            failed(*mesh);
        } else {
            succeeded = true;
            done(*mesh);
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST(TriangulateProcess, FailedAllocationLeavesTheMeshWhole) {
    const std::vector<Indices> faces = {{0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}, {4, 5}, {5, 4, 3, 2, 1}};
    std::vector<vxVector3D> pos;
    for (const Point2& p : RegularPolygon(6, 2.0)) pos.push_back(V(float(p.x), float(p.y)));
    TriangulateWithFailingAllocations(
        [&] { return MakeMesh(pos, faces, vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON); },
        [&](const vxMesh& mesh) {
            // After a failure the faces must be as they were before the call, so the step may not
            // change the mesh until the memory it needs has been obtained.
            EXPECT_EQ(faces, AllFaces(mesh));
            EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON), mesh.mPrimitiveTypes);
        },
        [](const vxMesh& mesh) { EXPECT_EQ(1u + 2u + 4u + 1u + 3u, mesh.mNumFaces); });

    // A verbose mesh, whose triangles need copies of vertices, normals and a bone.
    const std::vector<Indices> verbose = {{0, 1, 2, 3}, {4, 5}};
    TriangulateWithFailingAllocations(
        [&] {
            std::unique_ptr<vxMesh> mesh = MakeMesh(pos, verbose, vxPrimitiveType_LINE | vxPrimitiveType_POLYGON);
            mesh->mNormals = new vxVector3D[pos.size()];
            VorlixTest::AddBone(mesh.get(), "bone", {{0, 1.f}, {2, 1.f}});
            return mesh;
        },
        [&](const vxMesh& mesh) {
            EXPECT_EQ(verbose, AllFaces(mesh));
            // The vertex count and the weights are checked as well as the faces, because a mesh
            // with grown vertices but old weights would be just as inconsistent.
            EXPECT_EQ(pos.size(), mesh.mNumVertices);
            EXPECT_EQ(2u, mesh.mBones[0]->mNumWeights);
        },
        [&](const vxMesh& mesh) {
            EXPECT_EQ(pos.size() + 2, mesh.mNumVertices);
            EXPECT_EQ(4u, mesh.mBones[0]->mNumWeights);
        });
}

TEST(TriangulateProcess, ReverseWindingOnAxisPlanesIsKept) {
    // The pentagon in the planes x = 2, y = -1 and z = 5, both windings.
    const Point2 pent[5] = {{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        for (int reversed = 0; reversed < 2; ++reversed) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " reversed " << reversed);
            std::vector<vxVector3D> pos;
            for (const Point2& p : pent) {
                const float a = float(p.x), b = float(p.y);
                // The coordinates are swapped cyclically, y and z for the x plane, z and x for the
                // y plane, so the forward pentagon faces along the positive axis in each case.
                pos.push_back(axis == 0 ? V(2, a, b) : axis == 1 ? V(b, -1, a) : V(a, b, 5));
            }
            Indices idx = {0, 1, 2, 3, 4};
            if (reversed) std::reverse(idx.begin(), idx.end());
            std::unique_ptr<vxMesh> mesh = MakeMesh(pos, {idx}, vxPrimitiveType_POLYGON);
            const vxVector3d normal = Newell(*mesh, idx);
            TriangulateProcess step;
            EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
            ASSERT_EQ(3u, mesh->mNumFaces);
            for (const Indices& t : SourceFaces(*mesh)) {
                const vxVector3d a(mesh->mVertices[t[0]]), b(mesh->mVertices[t[1]]), c(mesh->mVertices[t[2]]);
                // No three neighbouring corners of this pentagon lie on one line, so the test can
                // be strict, with no allowance for zero-area triangles.
                EXPECT_GT(((b - a) ^ (c - a)) * normal, 0.0);
            }
        }
    }
}

TEST(TriangulateProcess, UnknownMaskIsTakenFromTheResult) {
    std::unique_ptr<vxMesh> mesh =
        MakeMesh({V(0, 0), V(1, 0), V(1, 1), V(0, 1)}, {{0, 1}, {0, 1, 2, 3}, {}}, 0);
    TriangulateProcess step;
    EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
    EXPECT_EQ((std::vector<Indices>{{0, 1}, {0, 1, 2}, {0, 2, 3}, {}}), SourceFaces(*mesh));
    // The mask is built from the faces that come out: the line and the two triangles each add
    // their bit. The empty face is kept in its place but adds none.
    EXPECT_EQ(unsigned(vxPrimitiveType_LINE | vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);
}

TEST(TriangulateProcess, PolygonsAddressingNoVertexAreDropped) {
    ScopedTestLogger log;
    std::unique_ptr<vxMesh> mesh = MakeMesh({V(0, 0), V(1, 0), V(1, 1), V(0, 1)},
                                            {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 2, 3, 99}, {0, 1, 7}, {3, 2, 1, 0}},
                                            vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON);
    TriangulateProcess step;
    EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
    // Triangles are only moved, whatever their indices.
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}, {0, 2, 3}, {0, 1, 7}, {3, 2, 1}, {3, 1, 0}}), SourceFaces(*mesh));
    EXPECT_TRUE(log.record().contains("dropped 2 polygons with vertex indices out of range"));

    // No positions at all.
    std::unique_ptr<vxMesh> bare = MakeMesh({}, {{0, 1, 2, 3}, {0, 1, 2}}, vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON);
    EXPECT_TRUE(step.TriangulateMesh(bare.get()));
    // Without vertices even index 0 is out of range, so the quad is dropped, while the triangle
    // passes through unread.
    EXPECT_EQ((std::vector<Indices>{{0, 1, 2}}), SourceFaces(*bare));
}

TEST(TriangulateProcess, LargePolygonsAndManyFaces) {
    // A 2000-gon and a run of quads and hexagons in one mesh.
    std::vector<Point2> circle = RegularPolygon(2000, 100.0);
    std::vector<vxVector3D> pos;
    for (const Point2& p : circle) pos.push_back(V(float(p.x), float(p.y)));
    Indices big;
    for (unsigned int i = 0; i < 2000; ++i) big.push_back(i);
    std::vector<Indices> faces = {big};
    // These faces use corners of the large circle again, so vertices are shared and the face count
    // alone grows: each round adds 2 + 4 triangles, which makes 1,998 + 1,800 = 3,798.
    for (unsigned int k = 0; k < 300; ++k) {
        faces.push_back({0, 500, 1000, 1500});
        faces.push_back({0, 300, 600, 900, 1200, 1600});
    }
    std::unique_ptr<vxMesh> mesh = MakeMesh(pos, faces, vxPrimitiveType_POLYGON);
    TriangulateProcess step;
    EXPECT_TRUE(step.TriangulateMesh(mesh.get()));
    EXPECT_EQ(1998u + 300u * (2u + 4u), mesh->mNumFaces);
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) ASSERT_EQ(3u, mesh->mFaces[f].mNumIndices);
}

} // namespace

TEST(TriangulateProcess, PolygonsOfCornersAtFewPointsAreCutWithinTheWork) {
    // Faces of 3,000 corners over the eight corners of a cube, in two
    // meshes: the ear tests see thousands of corners at each point, and
    // past the work the meshes share the rest is cut without them, which
    // the step says in one warning; every face still gives n - 2 triangles.
    const std::string file = VorlixTest::ObjWithPolygonsOverCubeCorners(2, 6, 3000);
    VorlixTest::ScopedTestLogger log;
    Importer importer;
    const vxScene* scene = importer.ReadFileFromMemory(file.data(), file.size(),
                                                       vxProcess_Triangulate | vxProcess_ValidateDataStructure, "obj");
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    // The message must appear once for the whole scene, although both meshes draw on the same work
    // bound and more than one polygon may be affected.
    EXPECT_EQ(1u, log.record().count("polygons too large or tangled for the ear search within its work bound were cut "
                                     "without ear tests"));
    ASSERT_EQ(scene->mNumMeshes, 2u);
    for (unsigned int m = 0; m < scene->mNumMeshes; ++m) {
        const vxMesh& mesh = *scene->mMeshes[m];
        // Each face gives 3,000 - 2 triangles, 17,988 per mesh, whether its ears were tested or it
        // was cut without tests.
        EXPECT_EQ(mesh.mNumFaces, 6u * 2998u);
        for (unsigned int f = 0; f < mesh.mNumFaces; ++f) ASSERT_EQ(mesh.mFaces[f].mNumIndices, 3u);
    }
}

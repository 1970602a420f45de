// Generated solids: corner counts, exact corners, winding and the mesh builder.
#include "common/StandardShapes.h"

#include <vorlix/mesh.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;

namespace {

typedef std::vector<vxVector3D> Positions;

// Copies the bytes through memcpy because reading a float through a uint32_t pointer breaks the
// aliasing rules. Comparing the pattern catches a change in the last bit that Near would let pass.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

::testing::AssertionResult Near(const vxVector3D& a, const vxVector3D& e, float eps = 1e-5f) {
    // The bound is inclusive and applies to each coordinate on its own, not to the distance. A NaN
    // coordinate makes its comparison false, so it ends in the failure text below.
    if (std::fabs(a.x - e.x) <= eps && std::fabs(a.y - e.y) <= eps && std::fabs(a.z - e.z) <= eps) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << e.x << ", "
                                         << e.y << ", " << e.z << ")";
}

// Faces of `n` corners whose right-hand normal points away from the origin,
// counting degenerate ones (zero area) apart.
struct Winding {
    size_t outward = 0, inward = 0, degenerate = 0;
};

// Walks the list in steps of n, starting at first so that corners put there by an earlier
// generator can be skipped. A tail shorter than n is left out, so callers check the list size
// themselves. n must not be 0, as the loop advances by it.
Winding CheckWinding(const Positions& p, size_t n, size_t first = 0) {
    Winding w;
    for (size_t f = first; f + n <= p.size(); f += n) {
        // Newell's normal works for the planar polygons as well as triangles.
        vxVector3D normal(0.f, 0.f, 0.f), centroid(0.f, 0.f, 0.f);
        for (size_t i = 0; i < n; ++i) {
            const vxVector3D& a = p[f + i];
            const vxVector3D& b = p[f + (i + 1) % n];
            // For (0,0,0), (1,0,0), (0,1,0) the three z terms are 0, 1 and 0. The sum is (0, 0,
            // 1), which points to the side seen counter-clockwise and is twice the triangle's area
            // of 0.5 long.
            normal.x += (a.y - b.y) * (a.z + b.z);
            normal.y += (a.z - b.z) * (a.x + b.x);
            normal.z += (a.x - b.x) * (a.y + b.y);
            // The sum is not divided by n, since the test below needs just the sign of the dot
            // product.
            centroid += a;
        }
        if (normal.Length() < 1e-6f) {
            // This is tested before the direction, because a face without area has no normal to
            // judge. Otherwise it would land in inward.
            ++w.degenerate;
        } else if (normal * centroid > 0.f) {
            // The sign tells outside from inside as long as the solid is convex and holds the
            // origin. A face whose plane goes through the origin gives 0 and counts as inward.
            ++w.outward;
        } else {
            ++w.inward;
        }
    }
    return w;
}

struct SolidCase {
    const char* name;
    // One signature for every generator lets a single loop drive the whole table. The flag asks
    // for whole polygons instead of triangles.
    unsigned int (*make)(Positions&, bool);
    bool polygons;
    size_t corners;
    // Serves both as the expected return value of make and as the step for CheckWinding.
    unsigned int perFace;
    float radiusTolerance;
};

// These adapters drop the flag for solids whose faces are triangles anyway. For the other two they
// pass it on, since a default argument cannot be used through a function pointer.
unsigned int Tetrahedron(Positions& p, bool) { return StandardShapes::MakeTetrahedron(p); }
unsigned int Octahedron(Positions& p, bool) { return StandardShapes::MakeOctahedron(p); }
unsigned int Icosahedron(Positions& p, bool) { return StandardShapes::MakeIcosahedron(p); }
unsigned int Hexahedron(Positions& p, bool polygons) { return StandardShapes::MakeHexahedron(p, polygons); }
unsigned int Dodecahedron(Positions& p, bool polygons) { return StandardShapes::MakeDodecahedron(p, polygons); }

// The corner count is faces times corners per face, as corners are not shared. The dodecahedron
// has 12 pentagons, so 12 * 5 = 60 as polygons and 12 * 3 * 3 = 108 once each is cut into three
// triangles. The tetrahedron's radius bound is thirty times wider than the others.
const SolidCase kSolids[] = {
    {"tetrahedron", Tetrahedron, false, 12, 3, 3e-5f},
    {"octahedron", Octahedron, false, 24, 3, 1e-6f},
    {"icosahedron", Icosahedron, false, 60, 3, 1e-6f},
    {"hexahedron triangles", Hexahedron, false, 36, 3, 1e-6f},
    {"hexahedron quads", Hexahedron, true, 24, 4, 1e-6f},
    {"dodecahedron triangles", Dodecahedron, false, 108, 3, 1e-6f},
    {"dodecahedron pentagons", Dodecahedron, true, 60, 5, 1e-6f},
};

TEST(StandardShapesTest, SolidsHaveTheirCornersOnTheUnitSphereAndFaceOutwards) {
    for (const SolidCase& c : kSolids) {
        SCOPED_TRACE(c.name);
        Positions p;
        EXPECT_EQ(c.perFace, c.make(p, c.polygons));
        // Stops the test on a wrong count, because the face total below is derived from it.
        ASSERT_EQ(c.corners, p.size());
        for (const vxVector3D& v : p) EXPECT_NEAR(1.f, v.Length(), c.radiusTolerance);
        const Winding w = CheckWinding(p, c.perFace);
        // Requiring the full number of faces here, 108 / 3 = 36 for the split dodecahedron, also
        // rules out degenerate ones.
        EXPECT_EQ(c.corners / c.perFace, w.outward);
        EXPECT_EQ(0u, w.inward);
    }
}

TEST(StandardShapesTest, GeneratorsAppendToTheList) {
    // A marker corner goes in first: a generator that cleared the list would give 24 corners
    // instead of 1 + 24.
    Positions p(1, vxVector3D(7.f, 8.f, 9.f));
    StandardShapes::MakeOctahedron(p);
    ASSERT_EQ(25u, p.size());
    EXPECT_EQ(vxVector3D(7.f, 8.f, 9.f), p[0]);
    EXPECT_EQ(vxVector3D(0.f, 0.f, 1.f), p[1]);
}

TEST(StandardShapesTest, ConstantsAreExactFloats) {
    Positions p;
    StandardShapes::MakeHexahedron(p);
    EXPECT_EQ(0x3f13cd3au, Bits(-p[0].x));
    // Generators append, so without clearing, p[0] would still be a corner of the previous solid.
    p.clear();
    StandardShapes::MakeTetrahedron(p);
    EXPECT_EQ(0x3f715bc7u, Bits(p[1].x));
    EXPECT_EQ(0xbeaaaaabu, Bits(p[1].z));
    // Same mantissa as p[1].x with the sign set and the exponent one lower, so this is exactly
    // minus half of it.
    EXPECT_EQ(0xbef15bc7u, Bits(p[2].x));
    EXPECT_EQ(0x3f5103f5u, Bits(p[2].y));
    p.clear();
    StandardShapes::MakeIcosahedron(p);
    EXPECT_EQ(0x3f59c440u, Bits(p[0].x));
    EXPECT_EQ(0x3f069650u, Bits(p[0].y));
    p.clear();
    StandardShapes::MakeDodecahedron(p, true);
    EXPECT_EQ(0x3eb6b163u, Bits(p[1].x));
    EXPECT_EQ(0x3f6f25ebu, Bits(p[1].y));
}

TEST(StandardShapesTest, SolidsSplitTheirPolygonsAsFans) {
    Positions quads, triangles;
    StandardShapes::MakeHexahedron(quads, true);
    StandardShapes::MakeHexahedron(triangles, false);
    // Quad (a, b, c, d) becomes (a, b, c), (a, c, d).
    EXPECT_EQ(quads[0], triangles[0]);
    EXPECT_EQ(quads[1], triangles[1]);
    EXPECT_EQ(quads[2], triangles[2]);
    EXPECT_EQ(quads[0], triangles[3]);
    EXPECT_EQ(quads[2], triangles[4]);
    EXPECT_EQ(quads[3], triangles[5]);

    Positions pentagons, fans;
    StandardShapes::MakeDodecahedron(pentagons, true);
    StandardShapes::MakeDodecahedron(fans, false);
    // The fan keeps corner 0 in every triangle: (0, 1, 2), (0, 2, 3), (0, 3, 4).
    const size_t order[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    // Compares the second pentagon, which starts at corner 5, with the second group of nine fan
    // corners. That way the stride from face to face is covered as well.
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(pentagons[5 + order[i]], fans[9 + i]) << i;
}

TEST(StandardShapesTest, MakeMeshBuildsConsecutiveFaces) {
    Positions tetra;
    StandardShapes::MakeTetrahedron(tetra);
    // MakeMesh hands back a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<vxMesh> mesh(StandardShapes::MakeMesh(tetra, 3));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(4u, mesh->mNumFaces);
    EXPECT_EQ(12u, mesh->mNumVertices);
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_TRIANGLE), mesh->mPrimitiveTypes);
    for (unsigned int f = 0; f < 4; ++f) {
        ASSERT_EQ(3u, mesh->mFaces[f].mNumIndices);
        // Faces take their vertices in list order and share none, so face 2 uses 6, 7 and 8.
        for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(f * 3 + i, mesh->mFaces[f].mIndices[i]);
    }
    for (unsigned int i = 0; i < 12; ++i) EXPECT_EQ(tetra[i], mesh->mVertices[i]);
    EXPECT_FALSE(mesh->HasNormals());
    EXPECT_EQ(0u, mesh->mMaterialIndex);

    Positions dodeca;
    StandardShapes::MakeDodecahedron(dodeca, true);
    mesh.reset(StandardShapes::MakeMesh(dodeca, 5));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(12u, mesh->mNumFaces);
    EXPECT_EQ(5u, mesh->mFaces[11].mNumIndices);
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_POLYGON), mesh->mPrimitiveTypes);

    // The primitive type follows from the corners per face: the same two positions are two points
    // with 1 and a single line with 2.
    const Positions two(2, vxVector3D(1.f, 2.f, 3.f));
    mesh.reset(StandardShapes::MakeMesh(two, 1));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_POINT), mesh->mPrimitiveTypes);
    mesh.reset(StandardShapes::MakeMesh(two, 2));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(static_cast<unsigned int>(vxPrimitiveType_LINE), mesh->mPrimitiveTypes);
}

TEST(StandardShapesTest, MakeMeshRefusesUnusableLists) {
    const Positions ten(10, vxVector3D(1.f, 0.f, 0.f));
    // Ten corners leave two over after two quads. Such a list is refused with a null pointer, not
    // cut short, and so are a face size of 0 and an empty list.
    EXPECT_EQ(nullptr, StandardShapes::MakeMesh(ten, 4));
    EXPECT_EQ(nullptr, StandardShapes::MakeMesh(ten, 0));
    EXPECT_EQ(nullptr, StandardShapes::MakeMesh(Positions(), 3));
}

TEST(StandardShapesTest, MakeMeshGeneratorForms) {
    // This form runs the generator itself and asks for polygons: 24 vertices in 6 quads, where
    // triangles would give 36 in 12 faces.
    std::unique_ptr<vxMesh> cube(StandardShapes::MakeMesh(StandardShapes::MakeHexahedron));
    ASSERT_TRUE(cube);
    EXPECT_EQ(6u, cube->mNumFaces);
    EXPECT_EQ(24u, cube->mNumVertices);
    EXPECT_EQ(4u, cube->mFaces[0].mNumIndices);

    std::unique_ptr<vxMesh> octa(StandardShapes::MakeMesh(StandardShapes::MakeOctahedron));
    ASSERT_TRUE(octa);
    EXPECT_EQ(8u, octa->mNumFaces);

    // The number is the subdivision level handed to the generator. Two levels turn 20 faces into
    // 20 * 4 * 4 = 320, with 960 vertices.
    std::unique_ptr<vxMesh> sphere(StandardShapes::MakeMesh(2, StandardShapes::MakeSphere));
    ASSERT_TRUE(sphere);
    EXPECT_EQ(320u, sphere->mNumFaces);
    EXPECT_EQ(960u, sphere->mNumVertices);
}

TEST(StandardShapesTest, SphereSubdividesTheIcosahedron) {
    Positions p;
    StandardShapes::MakeSphere(0, p);
    EXPECT_EQ(60u, p.size());

    p.clear();
    StandardShapes::MakeSphere(1, p);
    ASSERT_EQ(240u, p.size());
    for (const vxVector3D& v : p) EXPECT_NEAR(1.f, v.Length(), 1e-6f);
    // The first three corners are the edge midpoints of the first icosahedron face, pushed out to
    // the sphere. This is the same order the Subdivide test below expects.
    EXPECT_TRUE(Near(p[0], vxVector3D(0.5f, 0.809017f, 0.309017f)));
    EXPECT_TRUE(Near(p[1], vxVector3D(0.309017f, 0.5f, 0.809017f)));
    EXPECT_TRUE(Near(p[2], vxVector3D(0.809017f, 0.309017f, 0.5f)));

    p.clear();
    StandardShapes::MakeSphere(3, p);
    // Each level multiplies the corners by 4, so three levels give 4 * 4 * 4 = 64 times the 60 of
    // the icosahedron.
    ASSERT_EQ(60u * 64u, p.size());
    const Winding w = CheckWinding(p, 3);
    EXPECT_EQ(p.size() / 3, w.outward);
}

TEST(StandardShapesTest, SubdivideSplitsEachTriangleInFour) {
    Positions p = {vxVector3D(1.f, 0.f, 0.f), vxVector3D(0.f, 1.f, 0.f), vxVector3D(0.f, 0.f, 1.f)};
    Subdivide(p);
    ASSERT_EQ(12u, p.size());
    const float h = 0.707107f;
    // The middle triangle (ab, bc, ac) comes first. The midpoint of A and B is (0.5, 0.5, 0), and
    // scaling it back to length 1 gives (h, h, 0).
    EXPECT_TRUE(Near(p[0], vxVector3D(h, h, 0.f)));
    EXPECT_TRUE(Near(p[1], vxVector3D(0.f, h, h)));
    EXPECT_TRUE(Near(p[2], vxVector3D(h, 0.f, h)));
    // (ab, ac, A), (ac, bc, C), (bc, ab, B)
    EXPECT_TRUE(Near(p[5], vxVector3D(1.f, 0.f, 0.f)));
    EXPECT_TRUE(Near(p[8], vxVector3D(0.f, 0.f, 1.f)));
    EXPECT_TRUE(Near(p[11], vxVector3D(0.f, 1.f, 0.f)));
    EXPECT_EQ(4u, CheckWinding(p, 3).outward);

    // The radius comes from the first position.
    Positions big = {vxVector3D(2.f, 0.f, 0.f), vxVector3D(0.f, 2.f, 0.f), vxVector3D(0.f, 0.f, 2.f)};
    // The midpoint (1, 1, 0) has length 1.414 and must be stretched to 2. Scaling to a fixed
    // radius of 1 would fail here.
    Subdivide(big);
    for (const vxVector3D& v : big) EXPECT_NEAR(2.f, v.Length(), 1e-5f);

    Positions empty;
    // An empty list has no first position to take a radius from and must come back empty.
    Subdivide(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(StandardShapesTest, Circle) {
    Positions p;
    // The negative radius counts by its size, so the ring still starts at +X. Each of the 4
    // segments is a triangle of ring corner, next ring corner and centre.
    StandardShapes::MakeCircle(-2.f, 4, p);
    ASSERT_EQ(12u, p.size());
    EXPECT_TRUE(Near(p[0], vxVector3D(2.f, 0.f, 0.f)));
    EXPECT_TRUE(Near(p[1], vxVector3D(0.f, 0.f, 2.f)));
    EXPECT_TRUE(Near(p[2], vxVector3D(0.f, 0.f, 0.f)));
    // Right-hand normals along -Y.
    const vxVector3D n = (p[1] - p[0]) ^ (p[2] - p[0]);
    EXPECT_LT(n.y, 0.f);

    for (unsigned int t : {6u, 8u, 12u}) {
        p.clear();
        StandardShapes::MakeCircle(1.f, t, p);
        EXPECT_EQ(3u * t, p.size()) << t;
    }
    p.clear();
    // Fewer than three segments or a zero radius adds nothing. Both calls write to one list, so a
    // single check covers them.
    StandardShapes::MakeCircle(1.f, 2, p);
    StandardShapes::MakeCircle(0.f, 8, p);
    EXPECT_TRUE(p.empty());
}

TEST(StandardShapesTest, ConeCornersAndCounts) {
    Positions p;
    StandardShapes::MakeCone(2.f, 1.f, 0.f, 4, p);
    // Four segments with two side triangles and one triangle in each cap make 4 * 4 * 3 = 48
    // corners. The cap at the tip is still emitted, though it has no area.
    ASSERT_EQ(48u, p.size());
    EXPECT_TRUE(Near(p[0], vxVector3D(1.f, -1.f, 0.f)));
    // The second radius is 0, so both upper corners of this side triangle fall on the apex. The
    // height of 2 is centred, from y = -1 to y = +1.
    EXPECT_TRUE(Near(p[1], vxVector3D(0.f, 1.f, 0.f)));
    EXPECT_TRUE(Near(p[2], vxVector3D(0.f, 1.f, 0.f)));
    EXPECT_TRUE(Near(p[9], vxVector3D(1.f, -1.f, 0.f)));
    EXPECT_TRUE(Near(p[10], vxVector3D(0.f, -1.f, 1.f)));
    EXPECT_TRUE(Near(p[11], vxVector3D(0.f, -1.f, 0.f)));

    p.clear();
    StandardShapes::MakeCone(2.f, 0.f, 0.f, 5, p);
    EXPECT_EQ(5u * 3u * 3u, p.size());  // no cap for the larger ring of radius 0
    p.clear();
    StandardShapes::MakeCone(2.f, 1.f, 1.f, 5, p, true);
    // An open cone keeps just the two side triangles of each segment.
    EXPECT_EQ(5u * 2u * 3u, p.size());
    p.clear();
    StandardShapes::MakeCone(0.f, 1.f, 1.f, 8, p);
    StandardShapes::MakeCone(2.f, 1.f, 1.f, 2, p);
    EXPECT_TRUE(p.empty());
}

TEST(StandardShapesTest, ConeFacesPointOutwards) {
    struct Case {
        float radius1, radius2;
    } cases[] = {{1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}, {2.f, 1.f}, {1.f, 2.f}, {-1.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.radius1) + " " + std::to_string(c.radius2));
        Positions p;
        StandardShapes::MakeCone(2.f, c.radius1, c.radius2, 16, p);
        const Winding w = CheckWinding(p, 3);
        EXPECT_EQ(0u, w.inward);
        // Degenerate faces are allowed because a radius of 0 collapses one side triangle per
        // segment and the cap at that end.
        EXPECT_EQ(p.size() / 3, w.outward + w.degenerate);
    }

    // The apex of (2, 0, 1) lies at y = -1, the base ring at y = +1.
    Positions p;
    StandardShapes::MakeCone(2.f, 0.f, 1.f, 4, p);
    for (const vxVector3D& v : p) {
        // The first radius belongs to the lower end. Mixing up the two ends would put ring corners
        // at y = -1 and fail here.
        if (v.y < 0.f) {
            EXPECT_TRUE(Near(v, vxVector3D(0.f, -1.f, 0.f)));
        }
    }
}

TEST(StandardShapesTest, ConeCornerSwapLeavesEarlierCornersAlone) {
    Positions p;
    StandardShapes::MakeTetrahedron(p);
    const Positions tetra = p;
    StandardShapes::MakeCone(2.f, 0.f, 1.f, 4, p);
    ASSERT_EQ(12u + 48u, p.size());
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(tetra[i], p[i]);
    // Starts at corner 12 to judge the cone alone. Any reordering of its corners has to begin
    // there too, not at the front of the list.
    const Winding w = CheckWinding(p, 3, 12);
    EXPECT_EQ(0u, w.inward);
}

} // namespace

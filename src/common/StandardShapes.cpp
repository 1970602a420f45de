/*
 * Generates solids, spheres, cones and circles as flat position arrays, and turns such an array
 * into a mesh. The generators append corners to the caller's array face by face, repeating a
 * corner for each face that uses it, and those for the solids return how many positions make up
 * one face. The MakeMesh overloads that take a generator run it on an empty array and pass that
 * count on, so that the array can be cut into equal faces. Spheres start as an icosahedron that
 * Subdivide refines, while cones and circles are swept slice by slice around the y axis.
 */
#include "common/StandardShapes.h"
#include "common/ProcessHelper.h"

#include <vorlix/mesh.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

namespace Vorlix {

namespace {

// Nine significant digits: each literal is exactly the intended float.
const float kCubeCorner = 0.577350259f;
// Together these put all four tetrahedron corners at distance 1 from the origin: A and B give
// 0.8889 + 0.1111, and C, D and B give 0.2222 + 0.6667 + 0.1111.
const float kTetraA = 0.942806661f;
const float kTetraB = -0.333333343f;
const float kTetraC = -0.471403331f;
const float kTetraD = 0.816466630f;
// T and S squared add up to 1 (0.7236 + 0.2764), so the icosahedron has unit radius, which the
// spheres built from it inherit.
const float kIcoT = 0.850650787f;
const float kIcoS = 0.525731087f;
const float kDodecaB = 0.356822103f;
const float kDodecaC = 0.934172332f;
const float kTwoPi = 6.28318548f;

// The corners come in by reference and must not refer to elements of out: the first push_back may
// reallocate and leave b and c dangling.
inline void Tri(std::vector<vxVector3D>& out, const vxVector3D& a, const vxVector3D& b, const vxVector3D& c) {
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
}

// Corners must follow the face's outline. The split fans out from a and keeps the winding, giving
// six positions instead of four.
inline void Quad(std::vector<vxVector3D>& out, const vxVector3D& a, const vxVector3D& b, const vxVector3D& c,
                 const vxVector3D& d, bool polygons) {
    if (polygons) {
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
        out.push_back(d);
    } else {
        Tri(out, a, b, c);
        Tri(out, a, c, d);
    }
}

// Same fan from a as in Quad: five positions as a polygon, nine as triangles.
inline void Pentagon(std::vector<vxVector3D>& out, const vxVector3D& a, const vxVector3D& b, const vxVector3D& c,
                     const vxVector3D& d, const vxVector3D& e, bool polygons) {
    if (polygons) {
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
        out.push_back(d);
        out.push_back(e);
    } else {
        Tri(out, a, b, c);
        Tri(out, a, c, d);
        Tri(out, a, d, e);
    }
}

template <typename Generator>
vxMesh* MakeMeshFrom(Generator generate) {
    std::vector<vxVector3D> positions;
    const unsigned int numIndices = generate(positions);
    return StandardShapes::MakeMesh(positions, numIndices);
}

} // namespace

// Vertices are not shared: face f takes the numIndices consecutive positions from f * numIndices
// on. With 24 positions and numIndices 4 there are 6 faces, the last one using indices 20 to 23.
// The caller owns the returned mesh.
vxMesh* StandardShapes::MakeMesh(const std::vector<vxVector3D>& positions, unsigned int numIndices) {
    // The zero test has to come before the modulo, which would otherwise divide by zero. A count
    // that leaves a partial face is rejected too.
    if (positions.empty() || !numIndices || positions.size() % numIndices ||
        positions.size() > VX_MAX_VERTICES) {
        return nullptr;
    }
    // Holds the mesh until release, so that an allocation that throws further down still deletes
    // it.
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    mesh->mPrimitiveTypes = PrimitiveTypeForIndexCount(numIndices);

    const unsigned int numVertices = static_cast<unsigned int>(positions.size());
    mesh->mNumFaces = numVertices / numIndices;
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    unsigned int index = 0;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        face.mNumIndices = numIndices;
        face.mIndices = new unsigned int[numIndices];
        for (unsigned int i = 0; i < numIndices; ++i) face.mIndices[i] = index++;
    }

    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    for (unsigned int i = 0; i < numVertices; ++i) mesh->mVertices[i] = positions[i];
    return mesh.release();
}

vxMesh* StandardShapes::MakeMesh(unsigned int (*generator)(std::vector<vxVector3D>&)) {
    return MakeMeshFrom([generator](std::vector<vxVector3D>& p) { return generator(p); });
}

// Passing true asks for whole polygons, so a cube becomes 6 quads instead of 12 triangles.
vxMesh* StandardShapes::MakeMesh(unsigned int (*generator)(std::vector<vxVector3D>&, bool)) {
    return MakeMeshFrom([generator](std::vector<vxVector3D>& p) { return generator(p, true); });
}

// These generators return no face size, so they must emit triangles only.
vxMesh* StandardShapes::MakeMesh(unsigned int tessellation, void (*generator)(unsigned int, std::vector<vxVector3D>&)) {
    return MakeMeshFrom([generator, tessellation](std::vector<vxVector3D>& p) {
        generator(tessellation, p);
        return 3u;
    });
}

unsigned int StandardShapes::MakeTetrahedron(std::vector<vxVector3D>& positions) {
    positions.reserve(positions.size() + 12);
    const vxVector3D v[4] = {
        {0.f, 0.f, 1.f}, {kTetraA, 0.f, kTetraB}, {kTetraC, kTetraD, kTetraB}, {kTetraC, -kTetraD, kTetraB},
    };
    // Corners run counter-clockwise seen from outside; swapping two in a row would turn that face
    // inward.
    static const unsigned char faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
    for (const auto& f : faces) Tri(positions, v[f[0]], v[f[1]], v[f[2]]);
    return 3;
}

unsigned int StandardShapes::MakeOctahedron(std::vector<vxVector3D>& positions) {
    positions.reserve(positions.size() + 24);
    const vxVector3D v[6] = {
        {0.f, 0.f, 1.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {-1.f, 0.f, 0.f}, {0.f, -1.f, 0.f}, {0.f, 0.f, -1.f},
    };
    static const unsigned char faces[8][3] = {
        {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {5, 2, 1}, {5, 3, 2}, {5, 4, 3}, {5, 1, 4},
    };
    for (const auto& f : faces) Tri(positions, v[f[0]], v[f[1]], v[f[2]]);
    return 3;
}

unsigned int StandardShapes::MakeIcosahedron(std::vector<vxVector3D>& positions) {
    positions.reserve(positions.size() + 60);
    const float t = kIcoT, s = kIcoS;
    const vxVector3D v[12] = {
        {t, s, 0.f},  {0.f, t, s},  {s, 0.f, t},  {s, 0.f, -t},  {0.f, t, -s},  {t, -s, 0.f},
        {0.f, -t, s}, {0.f, -t, -s}, {-t, s, 0.f}, {-s, 0.f, t}, {-s, 0.f, -t}, {-t, -s, 0.f},
    };
    static const unsigned char faces[20][3] = {
        {0, 1, 2},  {0, 3, 4},  {5, 2, 6},  {5, 7, 3},  {8, 9, 1},  {8, 4, 10}, {11, 6, 9},
        {11, 10, 7}, {0, 4, 1},  {8, 1, 4},  {5, 6, 7},  {11, 7, 6}, {2, 5, 0},  {3, 0, 5},
        {9, 8, 11}, {10, 11, 8}, {1, 9, 2},  {6, 2, 9},  {4, 3, 10}, {7, 10, 3},
    };
    for (const auto& f : faces) Tri(positions, v[f[0]], v[f[1]], v[f[2]]);
    return 3;
}

unsigned int StandardShapes::MakeHexahedron(std::vector<vxVector3D>& positions, bool polygons) {
    // Room for the triangle form, 6 faces of 6 positions; the polygon form needs just 24.
    positions.reserve(positions.size() + 36);
    const float p = kCubeCorner;
    const vxVector3D h0(-p, -p, -p), h1(-p, p, -p), h2(p, p, -p), h3(p, -p, -p);
    const vxVector3D h4(p, -p, p), h5(-p, -p, p), h6(-p, p, p), h7(p, p, p);
    // Each outline is counter-clockwise seen from outside. The first three faces meet at h0, the
    // other three at the opposite corner h7.
    Quad(positions, h0, h1, h2, h3, polygons);
    Quad(positions, h0, h3, h4, h5, polygons);
    Quad(positions, h0, h5, h6, h1, polygons);
    Quad(positions, h7, h4, h3, h2, polygons);
    Quad(positions, h7, h2, h1, h6, polygons);
    Quad(positions, h7, h6, h5, h4, polygons);
    return polygons ? 4 : 3;
}

unsigned int StandardShapes::MakeDodecahedron(std::vector<vxVector3D>& positions, bool polygons) {
    positions.reserve(positions.size() + 108);
    const float p = kCubeCorner, b = kDodecaB, c = kDodecaC;
    const vxVector3D d[20] = {
        {p, p, p},    {b, c, 0.f},   {-b, c, 0.f},  {-p, p, p},   {0.f, b, c},
        {c, 0.f, b},  {c, 0.f, -b},  {p, p, -p},    {0.f, -b, c}, {p, -p, p},
        {0.f, b, -c}, {-p, p, -p},   {b, -c, 0.f},  {p, -p, -p},  {-c, 0.f, b},
        {-p, -p, p},  {-c, 0.f, -b}, {-b, -c, 0.f}, {0.f, -b, -c}, {-p, -p, -p},
    };
    static const unsigned char faces[12][5] = {
        {0, 1, 2, 3, 4},      {0, 5, 6, 7, 1},      {0, 4, 8, 9, 5},      {1, 7, 10, 11, 2},
        {5, 9, 12, 13, 6},    {4, 3, 14, 15, 8},    {2, 11, 16, 14, 3},   {15, 17, 12, 9, 8},
        {13, 18, 10, 7, 6},   {19, 16, 11, 10, 18}, {19, 17, 15, 14, 16}, {19, 18, 13, 12, 17},
    };
    for (const auto& f : faces) Pentagon(positions, d[f[0]], d[f[1]], d[f[2]], d[f[3]], d[f[4]], polygons);
    return polygons ? 5 : 3;
}

// Each pass turns one triangle into four, so tessellation 2 gives 60 * 16 = 960 positions, or 320
// triangles. Subdivide works on the whole array, so triangles already in positions are split and
// rescaled as well.
void StandardShapes::MakeSphere(unsigned int tessellation, std::vector<vxVector3D>& positions) {
    // 60 * 4^tessellation; no reserve for counts that cannot be held anyway.
    if (tessellation <= 24) {
        positions.reserve(positions.size() + (static_cast<size_t>(60) << (2 * tessellation)));
    }
    MakeIcosahedron(positions);
    for (unsigned int i = 0; i < tessellation; ++i) Subdivide(positions);
}

// radius1 belongs to the ring at -height / 2 and radius2 to the one at +height / 2. Fewer than 3
// slices or a zero height append nothing.
void StandardShapes::MakeCone(float height, float radius1, float radius2, unsigned int tessellation,
                              std::vector<vxVector3D>& positions, bool open) {
    if (tessellation < 3 || height == 0.f) return;

    radius1 = std::fabs(radius1);
    radius2 = std::fabs(radius2);
    const float halfHeight = height * 0.5f;

    // L is the ring with the larger radius, S the other one.
    const bool flipped = radius2 > radius1;
    const float radiusL = flipped ? radius2 : radius1;
    const float radiusS = flipped ? radius1 : radius2;
    const float yL = flipped ? halfHeight : -halfHeight;
    const float yS = flipped ? -halfHeight : halfHeight;
    const bool capL = !open && radiusL != 0.f;

    const size_t first = positions.size();
    // Two side triangles per slice, plus one per cap. S's cap is emitted even at radius 0, so a
    // closed cone of 8 slices with capL takes 48 + 48 = 96 positions.
    size_t reserve = 6 * static_cast<size_t>(tessellation);
    if (!open) reserve += 3 * static_cast<size_t>(tessellation) * (capL ? 2 : 1);
    positions.reserve(first + reserve);

    const vxVector3D centerL(0.f, yL, 0.f), centerS(0.f, yS, 0.f);
    const float step = kTwoPi / static_cast<float>(tessellation);
    float angle = 0.f, cos0 = 1.f, sin0 = 0.f;
    for (unsigned int i = 0; i < tessellation; ++i) {
        angle += step;
        const float cos1 = std::cos(angle), sin1 = std::sin(angle);
        const vxVector3D l0(radiusL * cos0, yL, radiusL * sin0), l1(radiusL * cos1, yL, radiusL * sin1);
        const vxVector3D s0(radiusS * cos0, yS, radiusS * sin0), s1(radiusS * cos1, yS, radiusS * sin1);

        // If S is a tip, s0 and s1 coincide and this triangle has no area; the next one then
        // covers the slice alone, because it has its edge on the larger ring.
        Tri(positions, l0, s0, s1);
        Tri(positions, l1, l0, s1);
        if (!open) {
            // S's cap is wound opposite to L's: the two rings face opposite ways.
            Tri(positions, s1, s0, centerS);
            if (capL) Tri(positions, l0, l1, centerL);
        }
        // Reusing the end values makes the next slice start at exactly the points where this one
        // stopped.
        cos0 = cos1;
        sin0 = sin1;
    }

    // Having L at the top instead of the bottom mirrors the winding, and swapping two corners of
    // each triangle turns it back. Starting at first leaves the caller's earlier positions alone.
    if (flipped) {
        for (size_t i = first; i + 2 < positions.size(); i += 3) std::swap(positions[i], positions[i + 1]);
    }
}

// The disc lies in the plane y = 0 and its winding faces -y. A radius of 0 or fewer than 3 slices
// append nothing.
void StandardShapes::MakeCircle(float radius, unsigned int tessellation, std::vector<vxVector3D>& positions) {
    if (tessellation < 3 || radius == 0.f) return;
    radius = std::fabs(radius);
    positions.reserve(positions.size() + 3 * static_cast<size_t>(tessellation));

    const vxVector3D center(0.f, 0.f, 0.f);
    const float step = kTwoPi / static_cast<float>(tessellation);
    float angle = 0.f, cos0 = 1.f, sin0 = 0.f;
    for (unsigned int i = 0; i < tessellation; ++i) {
        angle += step;
        const float cos1 = std::cos(angle), sin1 = std::sin(angle);
        Tri(positions, vxVector3D(radius * cos0, 0.f, radius * sin0), vxVector3D(radius * cos1, 0.f, radius * sin1),
            center);
        cos0 = cos1;
        sin0 = sin1;
    }
}

// Expects whole triangles whose corners are all as far from the origin as the first one, since
// that length is applied to every new point.
void Subdivide(std::vector<vxVector3D>& positions) {
    if (positions.empty()) return;
    const float radius = positions[0].Length();
    // Fixed before the loop, so that the triangles appended below are not split again in the same
    // pass.
    const size_t numTriangles = positions.size() / 3;
    // The middle triangle reuses the old slot and three more are appended, 9 positions each time:
    // 60 positions become 240.
    positions.reserve(positions.size() + 9 * numTriangles);

    for (size_t i = 0; i < numTriangles; ++i) {
        // Copies are needed because the slots are overwritten before a, b and c are appended
        // again.
        const vxVector3D a = positions[3 * i], b = positions[3 * i + 1], c = positions[3 * i + 2];
        // The sum does not depend on the order of the two ends, so triangles sharing an edge get
        // the same midpoint and no crack opens between them.
        const vxVector3D ab = (a + b).Normalize() * radius;
        const vxVector3D ac = (a + c).Normalize() * radius;
        const vxVector3D bc = (b + c).Normalize() * radius;

        // The middle triangle and the three corner ones all keep the winding of a, b, c.
        positions[3 * i] = ab;
        positions[3 * i + 1] = bc;
        positions[3 * i + 2] = ac;
        Tri(positions, ab, ac, a);
        Tri(positions, ac, bc, c);
        Tri(positions, bc, ab, b);
    }
}

} // namespace Vorlix

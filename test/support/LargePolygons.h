// Polygons of more corners than a face may hold, for the readers' tests: outlines to
// write into a file, and the check that an import hands such a polygon out as triangles
// that cover it.
#pragma once

#include <vorlix/mesh.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/SceneBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace VorlixTest {

/** A polygon in the xy plane, counter-clockwise, with its corners as a file stores them
 *  (floats) and the area they enclose. */
struct LargePolygon {
    std::string name;
    std::vector<vxVector3D> corners;
    double area;
};

inline double OutlineArea(const std::vector<vxVector3D>& corners) {
    double twice = 0;
    for (size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
        twice += double(corners[j].x) * corners[i].y - double(corners[i].x) * corners[j].y;
    }
    return twice / 2;
}

inline LargePolygon Outline(const std::string& name, std::vector<vxVector3D> corners) {
    const double area = OutlineArea(corners);
    return LargePolygon{name, std::move(corners), area};
}

/** `count` corners on a circle about the origin. */
inline LargePolygon CirclePolygon(size_t count, double radius = 100) {
    std::vector<vxVector3D> corners;
    for (size_t i = 0; i < count; ++i) {
        const double a = 2 * M_PI * double(i) / double(count);
        corners.emplace_back(float(radius * std::cos(a)), float(radius * std::sin(a)), 0.f);
    }
    return Outline("circle", std::move(corners));
}

/** A five-pointed star about the origin, concave at its five inner corners; the other corners
 *  lie on its ten edges, each bent slightly outwards. */
inline LargePolygon StarPolygon(size_t count, double radius = 100) {
    double tips[10][2];
    for (int k = 0; k < 10; ++k) {
        const double r = k % 2 ? 0.4 * radius : radius, a = M_PI / 2 + 2 * M_PI * k / 10;
        tips[k][0] = r * std::cos(a);
        tips[k][1] = r * std::sin(a);
    }
    std::vector<vxVector3D> corners;
    for (size_t i = 0; i < count; ++i) {
        const size_t edge = i * 10 / count;
        const double t = double(i * 10 - edge * count) / double(count);
        const double* p = tips[edge];
        const double* q = tips[(edge + 1) % 10];
        const double dx = q[0] - p[0], dy = q[1] - p[1], bend = 0.02 * std::sin(M_PI * t);
        corners.emplace_back(float(p[0] + t * dx + bend * dy), float(p[1] + t * dy - bend * dx), 0.f);
    }
    return Outline("star", std::move(corners));
}

/** Faces first, first + 1, ... of the mesh are n - 2 triangles over the polygon's n corners
 *  that face one side and cover the polygon: their areas add up to the polygon's. */
inline void ExpectTrianglesCover(const vxMesh& mesh, unsigned int first, const LargePolygon& polygon) {
    const unsigned int count = static_cast<unsigned int>(polygon.corners.size() - 2);
    ASSERT_LE(size_t(first) + count, mesh.mNumFaces);
    std::vector<double> cross(3 * size_t(count));
    double normal[3] = {0, 0, 0};
    for (unsigned int t = 0; t < count; ++t) {
        const vxFace& face = mesh.mFaces[first + t];
        ASSERT_EQ(3u, face.mNumIndices) << "face " << first + t;
        for (unsigned int k = 0; k < 3; ++k) ASSERT_LT(face.mIndices[k], mesh.mNumVertices);
        const vxVector3D& a = mesh.mVertices[face.mIndices[0]];
        const vxVector3D& b = mesh.mVertices[face.mIndices[1]];
        const vxVector3D& c = mesh.mVertices[face.mIndices[2]];
        const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        double* n = &cross[3 * size_t(t)];
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        for (int k = 0; k < 3; ++k) normal[k] += n[k];
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    ASSERT_GT(length, 0);
    double front = 0, back = 0;
    for (size_t t = 0; t < count; ++t) {
        const double* n = &cross[3 * t];
        const double a = (n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2]) / length / 2;
        if (a > 0) {
            front += a;
        } else {
            back -= a;
        }
    }
    EXPECT_NEAR(polygon.area, front, 1e-6 * polygon.area);
    EXPECT_LT(back, 1e-6 * polygon.area);
}

/** The mesh holds nothing but the polygon, as triangles that cover it. */
inline void ExpectTriangleCover(const vxMesh& mesh, const LargePolygon& polygon) {
    ASSERT_EQ(polygon.corners.size() - 2, mesh.mNumFaces);
    if (mesh.mPrimitiveTypes) {
        EXPECT_EQ(unsigned(vxPrimitiveType_TRIANGLE), mesh.mPrimitiveTypes);
    }
    ExpectTrianglesCover(mesh, 0, polygon);
}

/** Imports `file` through Reader with no flags, as a first call does: a scene the validator
 *  accepts, not flagged incomplete, that `check` is given; then with validation: a scene too.
 *  The file is kept as no fuzzing seed. */
template <class Reader>
void ExpectLargePolygonImports(const std::string& file, const char* hint,
                               const std::function<void(const vxScene&)>& check) {
    {
        UnseededImport<Reader> plain(file, hint, 0);
        ASSERT_NE(nullptr, plain.scene) << plain.error;
        EXPECT_EQ(0u, plain.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
        EXPECT_EQ("", ValidationError(const_cast<vxScene*>(plain.scene)));
        check(*plain.scene);
    }
    UnseededImport<Reader> validated(file, hint);
    EXPECT_NE(nullptr, validated.scene) << validated.error;
}

/** As ExpectLargePolygonImports, for a file whose one mesh is the polygon. */
template <class Reader>
void ExpectLargePolygonImported(const std::string& file, const char* hint, const LargePolygon& polygon) {
    ExpectLargePolygonImports<Reader>(file, hint, [&](const vxScene& scene) {
        ASSERT_EQ(1u, scene.mNumMeshes);
        ExpectTriangleCover(*scene.mMeshes[0], polygon);
    });
}

} // namespace VorlixTest

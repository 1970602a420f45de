// Helpers of the IFC geometry tests: building polygon meshes and checking
// what they cover.
#pragma once

#include "formats/ifc/IfcUtil.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace IfcGeomTest {

using Vorlix::IFC::TempMesh;

inline void AddPolygon(TempMesh& mesh, const std::vector<vxVector3d>& corners) {
    mesh.vertices.insert(mesh.vertices.end(), corners.begin(), corners.end());
    mesh.vertexCounts.push_back(static_cast<unsigned int>(corners.size()));
}

inline TempMesh Polygon(const std::vector<vxVector3d>& corners) {
    TempMesh mesh;
    AddPolygon(mesh, corners);
    return mesh;
}

/** The corners of polygon i. */
inline std::vector<vxVector3d> Corners(const TempMesh& mesh, size_t i) {
    size_t start = 0;
    for (size_t j = 0; j < i; ++j) start += mesh.vertexCounts[j];
    return std::vector<vxVector3d>(mesh.vertices.begin() + start, mesh.vertices.begin() + start + mesh.vertexCounts[i]);
}

/** Area of every polygon, summed (planar polygons). */
inline double TotalArea(const TempMesh& mesh) {
    std::vector<vxVector3d> normals;
    mesh.ComputePolygonNormals(normals, false);
    double area = 0;
    for (const vxVector3d& n : normals) area += n.Length() / 2;
    return area;
}

/** A 2-D view of a 3-D point: which two coordinates span the plane looked at. */
using Flatten = std::function<vxVector2d(const vxVector3d&)>;

inline bool Inside(const std::vector<vxVector3d>& poly, const vxVector2d& p, const Flatten& flat) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const vxVector2d a = flat(poly[i]), b = flat(poly[j]);
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

/** How many polygons of the mesh cover the point. */
inline int Coverage(const TempMesh& mesh, const vxVector2d& p, const Flatten& flat) {
    int n = 0;
    for (size_t i = 0; i < mesh.vertexCounts.size(); ++i) {
        if (mesh.vertexCounts[i] >= 3 && Inside(Corners(mesh, i), p, flat)) ++n;
    }
    return n;
}

/** A closed box as six quads. */
inline TempMesh Box(const vxVector3d& lo, const vxVector3d& hi) {
    TempMesh m;
    const double x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    AddPolygon(m, {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}});
    AddPolygon(m, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}});
    AddPolygon(m, {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}});
    AddPolygon(m, {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}});
    AddPolygon(m, {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}});
    AddPolygon(m, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}});
    return m;
}

} // namespace IfcGeomTest

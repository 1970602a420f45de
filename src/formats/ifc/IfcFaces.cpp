// Face sets and polygon boundaries: faces with inner loops become their outer
// polygon with the inner ones cut out as openings.
#include "formats/ifc/IfcUtil.h"

#include "formats/ifc/IfcSchema.h"

#include <algorithm>

namespace Vorlix {
namespace IFC {

// Turns each IFC face into polygons without holes. Every poly loop of a face becomes one polygon
// of a scratch mesh, and the boundary step then picks one as the outline and sends the rest to
// GenerateOpenings as openings to cut out. The cut outline is appended to the result mesh, so
// faces from several calls add up there. A lone polygon is passed on unchanged, and an outer index
// out of range appends nothing.
void ProcessPolygonBoundaries(TempMesh& result, const TempMesh& inmesh, size_t outerIndex) {
    const size_t count = inmesh.vertexCounts.size();
    if (count == 0) return;
    if (count == 1) {
        result.Append(inmesh);
        return;
    }

    // The normals stay unnormalised because their length grows with the polygon's area, which the
    // choice of the outer polygon relies on.
    std::vector<vxVector3d> normals;
    inmesh.ComputePolygonNormals(normals, false);

    // Where each polygon's corners start, and whether it has area for its size.
    std::vector<size_t> starts(count);
    std::vector<bool> hasArea(count);
    for (size_t i = 0, start = 0; i < count; ++i) {
        // Limits the corner count to the vertices that are left, so a count that claims too many
        // cannot run past the array.
        const size_t k = std::min<size_t>(inmesh.vertexCounts[i], inmesh.vertices.size() - start);
        starts[i] = start;
        hasArea[i] = HasArea(inmesh.vertices.data() + start, k, normals[i]);
        start += k;
    }

    size_t outer = outerIndex;
    if (outer == kChooseOuterPolygon) {
        double best = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const double sq = normals[i].SquareLength();
            if (hasArea[i] && sq > best) {
                best = sq;
                outer = i;
            }
        }
    }
    if (outer >= count) return;

    // Every other polygon poses as an opening through the outer one; the
    // opening normals, one per opening, are the holes' own.
    std::vector<TempOpening> openings;
    std::vector<vxVector3d> openingNormals;
    TempMesh outerMesh;
    for (size_t i = 0; i < count; ++i) {
        const size_t k = std::min<size_t>(inmesh.vertexCounts[i], inmesh.vertices.size() - starts[i]);
        const auto first = inmesh.vertices.begin() + static_cast<std::ptrdiff_t>(starts[i]);
        if (i == outer) {
            outerMesh.vertices.assign(first, first + static_cast<std::ptrdiff_t>(k));
            outerMesh.vertexCounts.push_back(static_cast<unsigned int>(k));
            continue;
        }
        if (!hasArea[i]) {
            Log::LogWarn("skipping degenerate polygon (ProcessPolygonBoundaries)");
            continue;
        }
        auto hole = std::make_shared<TempMesh>();
        hole->vertices.assign(first, first + static_cast<std::ptrdiff_t>(k));
        hole->vertexCounts.push_back(static_cast<unsigned int>(k));
        // The outer polygon's normal serves as the extrusion vector, so the hole runs straight
        // through the face.
        openings.emplace_back(nullptr, normals[outer], std::move(hole), std::shared_ptr<TempMesh>());
        openingNormals.push_back(normals[i] / normals[i].Length());
    }

    // The result is not needed: where no opening can be cut, outerMesh still holds the whole
    // outline and is appended as it is.
    GenerateOpenings(openings, openingNormals, outerMesh, false, false);
    result.Append(outerMesh);
}

bool ProcessPolyloop(const IfcPolyLoop& loop, TempMesh& mesh, ConversionData&) {
    size_t added = 0;
    for (const STEP::Lazy<IfcCartesianPoint>& point : loop.Polygon) {
        vxVector3d v;
        ConvertCartesianPoint(v, *point);
        mesh.vertices.push_back(v);
        ++added;
    }
    mesh.vertexCounts.push_back(static_cast<unsigned int>(added));

    if (added >= 2) return true;
    // A single point is taken back together with its count, which keeps vertices and vertexCounts
    // in step.
    if (added == 1) {
        mesh.vertices.pop_back();
        mesh.vertexCounts.pop_back();
    }
    return false;
}

void ProcessConnectedFaceSet(const IfcConnectedFaceSet& fset, TempMesh& result, ConversionData& conv) {
    TempMesh face;
    for (const STEP::Lazy<IfcFace>& f : fset.CfsFaces) {
        // The mesh is reused, and without clearing it the loops of earlier faces would pose as
        // holes of this one.
        face.Clear();
        for (const STEP::Lazy<IfcFaceBound>& bound : f->Bounds) {
            const IfcLoop& loop = *bound->Bound;
            if (const IfcPolyLoop* polyloop = loop.ToPtr<IfcPolyLoop>()) {
                ProcessPolyloop(*polyloop, face, conv);
            } else {
                Log::LogWarn("skipping unknown IfcFaceBound entity, type is ", loop.GetClassName());
            }
        }
        ProcessPolygonBoundaries(result, face);
    }
}

} // namespace IFC
} // namespace Vorlix

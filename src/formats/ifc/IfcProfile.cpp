// IFC profiles: outlines of arbitrary and parameterized profile definitions.
#include "formats/ifc/IfcImportInternal.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Vorlix {
namespace IFC {

// Turns profile definitions into flat polygons in a TempMesh, where vertices holds all points in a
// row and vertexCounts one length per polygon. ProcessProfile picks a builder by the profile's
// dynamic type, then drops repeated points and tidies the holes. Arbitrary profiles are sampled
// from curves here, while parameterized ones are computed around the origin and then moved by
// their placement. Polygon 0 is taken for the outline and later ones for its holes, so builders
// must write the outline first and callers should pass an empty mesh.
bool ProcessCurve(const IfcCurve& curve, TempMesh& mesh, ConversionData& conv) {
    try {
        std::unique_ptr<const Curve> c(Curve::Convert(curve, conv));
        if (!c) {
            Log::LogWarn("skipping unknown IfcCurve entity, type is ", curve.GetClassName());
            return false;
        }
        const auto* bounded = dynamic_cast<const BoundedCurve*>(c.get());
        if (!bounded) {
            Log::LogError("cannot use unbounded curve as profile");
            return false;
        }
        // The mesh may already hold the outline, so the length is the growth: with 4 outline
        // points present and 32 sampled for a void, 32 is pushed, not 36.
        const size_t before = mesh.vertices.size();
        bounded->SampleDiscrete(mesh);
        mesh.vertexCounts.push_back(static_cast<unsigned int>(mesh.vertices.size() - before));
        return true;
    } catch (const CurveError& e) {
        Log::LogError(e.mStr, " (error occurred while processing curve)");
        return false;
    }
}

bool ProcessClosedProfile(const IfcArbitraryClosedProfileDef& profile, TempMesh& mesh, ConversionData& conv) {
    // Without an outline the first void would land at index 0 and be taken for it, so a failure
    // ends the profile here. A void that fails later costs only its own hole.
    if (!ProcessCurve(*profile.OuterCurve, mesh, conv)) return false;
    // The voids follow the outline as further polygons: the holes of the area.
    if (const auto* voids = dynamic_cast<const IfcArbitraryProfileDefWithVoids*>(&profile)) {
        for (const auto& inner : voids->InnerCurves) ProcessCurve(*inner, mesh, conv);
    }
    return true;
}

bool ProcessOpenProfile(const IfcArbitraryOpenProfileDef& profile, TempMesh& mesh, ConversionData& conv) {
    return ProcessCurve(*profile.Curve, mesh, conv);
}

namespace {

void AddRectangle(TempMesh& mesh, double x, double y) {
    mesh.vertices.emplace_back(x, y, 0.0);
    mesh.vertices.emplace_back(-x, y, 0.0);
    mesh.vertices.emplace_back(-x, -y, 0.0);
    mesh.vertices.emplace_back(x, -y, 0.0);
    mesh.vertexCounts.push_back(4);
}

void AddCircle(TempMesh& mesh, double r) {
    const size_t segments = 32;
    // A sixteenth of pi, so 32 steps make a full turn and the last point stops one step short of
    // the first. The loop counts points instead of comparing angles, so rounding in the sum cannot
    // add or drop one.
    const double delta = static_cast<double>(3.14159265358979323846f / 16.0f);
    double angle = 0.0;
    for (size_t i = 0; i < segments; ++i, angle += delta) {
        mesh.vertices.emplace_back(r * std::cos(angle), r * std::sin(angle), 0.0);
    }
    mesh.vertexCounts.push_back(static_cast<unsigned int>(segments));
}

// Holes of fewer than three corners go; the others wind against the outline.
void TidyHoles(TempMesh& mesh) {
    if (mesh.vertexCounts.size() < 2) return;
    std::vector<vxVector3d> normals;
    mesh.ComputePolygonNormals(normals, false);
    TempMesh tidy;
    size_t start = 0;
    for (size_t i = 0; i < mesh.vertexCounts.size(); ++i) {
        const size_t k = mesh.vertexCounts[i];
        const auto first = mesh.vertices.begin() + static_cast<std::ptrdiff_t>(start);
        // Advanced before the skip below, so that the points of a dropped hole are still stepped
        // over.
        start += k;
        // The outline stays even when short: it must keep index 0, and an open profile may have
        // just two points.
        if (i && k < 3) continue;
        const size_t at = tidy.vertices.size();
        tidy.vertices.insert(tidy.vertices.end(), first, first + static_cast<std::ptrdiff_t>(k));
        tidy.vertexCounts.push_back(static_cast<unsigned int>(k));
        // Only the sign of the dot product counts. Both rectangles of a hollow profile are built
        // counter-clockwise, so the product is positive and the inner one is reversed.
        if (i && normals[i] * normals[0] > 0.0) {
            std::reverse(tidy.vertices.begin() + static_cast<std::ptrdiff_t>(at), tidy.vertices.end());
        }
    }
    mesh.Swap(tidy);
}

} // namespace

void ProcessParametrizedProfile(const IfcParameterizedProfileDef& profile, TempMesh& mesh, ConversionData& /*conv*/) {
    if (const auto* rect = dynamic_cast<const IfcRectangleProfileDef*>(&profile)) {
        const double x = rect->XDim * 0.5, y = rect->YDim * 0.5;
        AddRectangle(mesh, x, y);
        if (const auto* hollow = dynamic_cast<const IfcRectangleHollowProfileDef*>(rect)) {
            const double t = hollow->WallThickness;
            // The inner half extents must stay positive. XDim 10, YDim 6 and thickness 1 give a
            // hole of half extents 4 and 2; thickness 3 equals y, so the section stays solid.
            if (t > 0.0 && t < x && t < y) AddRectangle(mesh, x - t, y - t);
        }
    } else if (const auto* circle = dynamic_cast<const IfcCircleProfileDef*>(&profile)) {
        AddCircle(mesh, circle->Radius);
        if (const auto* hollow = dynamic_cast<const IfcCircleHollowProfileDef*>(circle)) {
            const double t = hollow->WallThickness;
            if (t > 0.0 && t < circle->Radius) AddCircle(mesh, circle->Radius - t);
        }
    } else if (const auto* ishape = dynamic_cast<const IfcIShapeProfileDef*>(&profile)) {
        const double W = ishape->OverallWidth, D = ishape->OverallDepth;
        const double t = ishape->WebThickness, f = ishape->FlangeThickness;
        // h is the flange overhang on each side of the web and i the web height between the
        // flanges. W 10, D 20, t 2 and f 3 give h 4 and i 14, so the web spans x 4 to 6 and y 3 to
        // 17 before centring.
        const double h = (W - t) * 0.5, i = D - 2.0 * f;
        const double corners[12][2] = {{0, 0}, {0, f},         {h, f},         {h, i + f}, {0, i + f}, {0, D},
                                       {W, D}, {W, i + f},     {h + t, i + f}, {h + t, f}, {W, f},     {W, 0}};
        // The position is the centre of the section's bounding box.
        for (const auto& c : corners) mesh.vertices.emplace_back(c[0] - W * 0.5, c[1] - D * 0.5, 0.0);
        mesh.vertexCounts.push_back(12);
    } else {
        Log::LogWarn("skipping unknown IfcParameterizedProfileDef entity, type is ", profile.GetClassName());
        return;
    }
    // Applied once at the end, so that outline and hole move together.
    vxMatrix4x4d m;
    ConvertAxisPlacement(m, *profile.Position);
    mesh.Transform(m);
}

bool ProcessProfile(const IfcProfileDef& profile, TempMesh& mesh, ConversionData& conv) {
    if (const auto* closed = dynamic_cast<const IfcArbitraryClosedProfileDef*>(&profile)) {
        ProcessClosedProfile(*closed, mesh, conv);
    } else if (const auto* open = dynamic_cast<const IfcArbitraryOpenProfileDef*>(&profile)) {
        ProcessOpenProfile(*open, mesh, conv);
    } else if (const auto* param = dynamic_cast<const IfcParameterizedProfileDef*>(&profile)) {
        ProcessParametrizedProfile(*param, mesh, conv);
    } else {
        Log::LogWarn("skipping unknown IfcProfileDef entity, type is ", profile.GetClassName());
        return false;
    }
    // Must precede TidyHoles: dropping repeated points can take a hole below three corners, and
    // only then is it recognised as too short.
    mesh.RemoveAdjacentDuplicates();
    TidyHoles(mesh);
    // The builders' results are ignored above; the mesh itself decides. Two points suffice, which
    // lets an open profile of one segment through.
    return !mesh.vertexCounts.empty() && mesh.vertexCounts[0] > 1;
}

} // namespace IFC
} // namespace Vorlix

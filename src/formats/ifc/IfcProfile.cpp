// IFC profiles: outlines of arbitrary and parameterized profile definitions.
#include "formats/ifc/IfcImportInternal.h"

#include <memory>

namespace Vorlix {
namespace IFC {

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
        bounded->SampleDiscrete(mesh);
        mesh.vertexCounts.push_back(static_cast<unsigned int>(mesh.vertices.size()));
        return true;
    } catch (const CurveError& e) {
        Log::LogError(e.mStr, " (error occurred while processing curve)");
        return false;
    }
}

bool ProcessClosedProfile(const IfcArbitraryClosedProfileDef& profile, TempMesh& mesh, ConversionData& conv) {
    return ProcessCurve(*profile.OuterCurve, mesh, conv);
}

bool ProcessOpenProfile(const IfcArbitraryOpenProfileDef& profile, TempMesh& mesh, ConversionData& conv) {
    return ProcessCurve(*profile.Curve, mesh, conv);
}

void ProcessParametrizedProfile(const IfcParameterizedProfileDef& profile, TempMesh& mesh, ConversionData& /*conv*/) {
    if (const auto* rect = dynamic_cast<const IfcRectangleProfileDef*>(&profile)) {
        const double x = rect->XDim * 0.5, y = rect->YDim * 0.5;
        mesh.vertices.emplace_back(x, y, 0.0);
        mesh.vertices.emplace_back(-x, y, 0.0);
        mesh.vertices.emplace_back(-x, -y, 0.0);
        mesh.vertices.emplace_back(x, -y, 0.0);
        mesh.vertexCounts.push_back(4);
    } else if (const auto* circle = dynamic_cast<const IfcCircleProfileDef*>(&profile)) {
        const size_t segments = 32;
        const double delta = static_cast<double>(3.14159265358979323846f / 16.0f);
        const double r = circle->Radius;
        double angle = 0.0;
        for (size_t i = 0; i < segments; ++i, angle += delta) {
            mesh.vertices.emplace_back(r * std::cos(angle), r * std::sin(angle), 0.0);
        }
        mesh.vertexCounts.push_back(static_cast<unsigned int>(segments));
    } else if (const auto* ishape = dynamic_cast<const IfcIShapeProfileDef*>(&profile)) {
        const double W = ishape->OverallWidth, D = ishape->OverallDepth;
        const double t = ishape->WebThickness, f = ishape->FlangeThickness;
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
    mesh.RemoveAdjacentDuplicates();
    return !mesh.vertexCounts.empty() && mesh.vertexCounts[0] > 1;
}

} // namespace IFC
} // namespace Vorlix

// IFC project units, world coordinate system and the root transformation.
#include "formats/ifc/IfcImportInternal.h"

#include "common/InputLimits.h"

#include <vorlix/scene.h>

#include <cmath>

namespace Vorlix {
namespace IFC {

namespace {

void ApplyUnitAtDepth(const STEP::EXPRESS::DataType& value, ConversionData& conv, unsigned int depth) {
    const IfcNamedUnit* unit = nullptr;
    if (const auto* ref = dynamic_cast<const STEP::EXPRESS::ENTITY*>(&value)) {
        unit = conv.db.MustGetObject(static_cast<uint64_t>(*ref)).ToPtr<IfcNamedUnit>();
    }
    if (!unit) {
        Log::LogError("skipping unknown IfcUnit entry - expected entity");
        return;
    }
    const bool length = unit->UnitType == "LENGTHUNIT";
    if (!length && unit->UnitType != "PLANEANGLEUNIT") return;

    if (const auto* si = dynamic_cast<const IfcSIUnit*>(unit)) {
        if (length) {
            conv.len_scale = si->Prefix ? ConvertSIPrefix(si->Prefix.Get()) : 1.0;
            Log::LogDebug("got units used for lengths");
        } else if (si->Name != "RADIAN") {
            Log::LogWarn("expected base unit for angles to be radian");
        }
    } else if (const auto* based = dynamic_cast<const IfcConversionBasedUnit*>(unit)) {
        if (length) return;
        const IfcMeasureWithUnit* factor = based->ConversionFactor;
        const auto* real = factor ? dynamic_cast<const STEP::EXPRESS::PrimitiveDataType<double>*>(
                                        factor->ValueComponent.get())
                                  : nullptr;
        if (!real) {
            Log::LogError("skipping unknown IfcConversionBasedUnit.ValueComponent entry - expected REAL");
            return;
        }
        conv.angle_scale = static_cast<double>(*real);
        // A measure whose unit is the converted unit again ends here.
        if (depth + 1 >= Limits::kMaxIfcNesting) {
            Log::LogError("skipping the unit of IfcMeasureWithUnit, units refer to one another in a loop");
            return;
        }
        if (factor->UnitComponent) ApplyUnitAtDepth(*factor->UnitComponent, conv, depth + 1);
        Log::LogDebug("got units used for angles");
    }
}

} // namespace

void ApplyUnit(const STEP::EXPRESS::DataType& unit, ConversionData& conv) {
    ApplyUnitAtDepth(unit, conv, 0);
}

void SetUnitsAndCoordinateSpace(ConversionData& conv) {
    const IfcUnitAssignment& assignment = Resolved(conv.proj.UnitsInContext);
    for (const auto& unit : assignment.Units) {
        if (unit) ApplyUnit(*unit, conv);
    }

    const IfcRepresentationContext* model = nullptr;
    const IfcRepresentationContext* last = nullptr;
    for (const auto& lazy : conv.proj.RepresentationContexts) {
        const IfcRepresentationContext& context = Resolved(lazy);
        last = &context;
        if (context.ContextType && context.ContextType.Get() == "Model") model = &context;
    }
    if (!model) model = last;
    if (const auto* geometric = dynamic_cast<const IfcGeometricRepresentationContext*>(model)) {
        ConvertAxisPlacement(conv.wcs, *geometric->WorldCoordinateSystem, conv);
        Log::LogDebug("got world coordinate system");
    }
}

void ApplyRootTransform(vxNode& root, const ConversionData& conv) {
    const float c = std::cos(-1.5707963267948966f);
    const vxMatrix4x4 rotation(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, 1.0f, 0.0f, 0.0f, -1.0f, c, 0.0f, 0.0f, 0.0f, 0.0f,
                               1.0f);
    const float s = static_cast<float>(conv.len_scale);
    const vxMatrix4x4 scale(s, 0.0f, 0.0f, 0.0f, 0.0f, s, 0.0f, 0.0f, 0.0f, 0.0f, s, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    vxMatrix4x4 m = rotation;
    m *= scale;
    m *= static_cast<vxMatrix4x4>(conv.wcs);
    m *= root.mTransformation;
    root.mTransformation = m;
}

} // namespace IFC
} // namespace Vorlix

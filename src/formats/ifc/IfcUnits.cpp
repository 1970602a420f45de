// IFC project units, world coordinate system and the root transformation.
#include "formats/ifc/IfcImportInternal.h"

#include "common/InputLimits.h"

#include <vorlix/scene.h>

#include <cmath>

namespace Vorlix {
namespace IFC {

namespace {

// Reads the project's units and world coordinate system into the shared ConversionData and then
// builds the root node's matrix from them. SetUnitsAndCoordinateSpace has to run before
// ApplyRootTransform, which takes `len_scale` and `wcs` from that state. Units may be defined
// through other units, so length and angle units are followed recursively from entity to entity,
// with a depth limit that ends circular definitions. Entries that cannot be used are logged and
// leave the earlier scale in place.
const IfcNamedUnit* NamedUnit(const STEP::EXPRESS::DataType& value, ConversionData& conv) {
    const auto* ref = dynamic_cast<const STEP::EXPRESS::ENTITY*>(&value);
    return ref ? conv.db.MustGetObject(static_cast<uint64_t>(*ref)).ToPtr<IfcNamedUnit>() : nullptr;
}

// The REAL factor of a conversion-based unit; null (logged) when it has none.
const IfcMeasureWithUnit* ConversionFactor(const IfcConversionBasedUnit& unit, double& factor) {
    // `factor` is written only when the value really is a REAL, so the caller's number survives a
    // failure. The returned measure also names the unit the factor is given in.
    const IfcMeasureWithUnit* measure = unit.ConversionFactor;
    const auto* real =
        measure ? dynamic_cast<const STEP::EXPRESS::PrimitiveDataType<double>*>(measure->ValueComponent.get())
                : nullptr;
    if (!real) {
        Log::LogError("skipping unknown IfcConversionBasedUnit.ValueComponent entry - expected REAL");
        return nullptr;
    }
    factor = static_cast<double>(*real);
    return measure;
}

// Metres per length unit: an SI unit by its prefix, a converted unit (a foot as 0.3048
// metre, an inch as 25.4 millimetres) by its factor times the scale of the unit it
// is given in. False (logged) when the unit says no length.
bool LengthScale(const IfcNamedUnit& unit, ConversionData& conv, unsigned int depth, double& scale) {
    if (const auto* si = dynamic_cast<const IfcSIUnit*>(&unit)) {
        // An SI unit without a prefix is the metre itself, scale 1; MILLI gives 0.001.
        scale = si->Prefix ? ConvertSIPrefix(si->Prefix.Get()) : 1.0;
        return true;
    }
    const auto* based = dynamic_cast<const IfcConversionBasedUnit*>(&unit);
    if (!based) return false;
    double factor = 0.0;
    const IfcMeasureWithUnit* measure = ConversionFactor(*based, factor);
    if (!measure) return false;
    // A measure whose unit is the converted unit again ends here.
    if (depth + 1 >= Limits::kMaxIfcNesting) {
        Log::LogError("skipping the unit of IfcMeasureWithUnit, units refer to one another in a loop");
        return false;
    }
    const IfcNamedUnit* base = measure->UnitComponent ? NamedUnit(*measure->UnitComponent, conv) : nullptr;
    double baseScale = 1.0;
    // The order matters: the pointer is tested before its type is read, and `baseScale` is filled
    // by the recursion last. An inch of 25.4 millimetres arrives here with factor 25.4 and gets a
    // base scale of 0.001, which makes 0.0254.
    if (!base || base->UnitType != "LENGTHUNIT" || !LengthScale(*base, conv, depth + 1, baseScale)) {
        Log::LogError("skipping IfcConversionBasedUnit ", based->Name, ", its factor is given in no length unit");
        return false;
    }
    const double converted = factor * baseScale;
    // The scale multiplies the whole scene in ApplyRootTransform: zero would flatten it, a
    // negative number would mirror it, and an infinite one or NaN would spoil every coordinate.
    if (!std::isfinite(converted) || !(converted > 0.0)) {
        Log::LogError("skipping IfcConversionBasedUnit ", based->Name, ", its factor is no positive number");
        return false;
    }
    scale = converted;
    return true;
}

// Handles one unit entry and, for converted angle units, the unit behind it. `depth` counts how
// many units have been followed so far.
void ApplyUnitAtDepth(const STEP::EXPRESS::DataType& value, ConversionData& conv, unsigned int depth) {
    const IfcNamedUnit* unit = NamedUnit(value, conv);
    if (!unit) {
        Log::LogError("skipping unknown IfcUnit entry - expected entity");
        return;
    }
    const bool length = unit->UnitType == "LENGTHUNIT";
    // Areas, volumes and all other kinds of unit are passed over without a message.
    if (!length && unit->UnitType != "PLANEANGLEUNIT") return;

    if (length) {
        // `len_scale` is handed over directly as the output. LengthScale writes it only on
        // success, so a failed unit keeps the previous value.
        if (LengthScale(*unit, conv, depth, conv.len_scale)) Log::LogDebug("got units used for lengths");
        return;
    }
    if (const auto* si = dynamic_cast<const IfcSIUnit*>(unit)) {
        if (si->Name != "RADIAN") Log::LogWarn("expected base unit for angles to be radian");
    } else if (const auto* based = dynamic_cast<const IfcConversionBasedUnit*>(unit)) {
        double factor = 0.0;
        const IfcMeasureWithUnit* measure = ConversionFactor(*based, factor);
        if (!measure) return;
        conv.angle_scale = factor;
        // A measure whose unit is the converted unit again ends here.
        if (depth + 1 >= Limits::kMaxIfcNesting) {
            Log::LogError("skipping the unit of IfcMeasureWithUnit, units refer to one another in a loop");
            return;
        }
        // For a degree given as 0.0174533 RADIAN the factor is already stored; the step into the
        // SI unit then only checks the name and does not change `angle_scale`.
        if (measure->UnitComponent) ApplyUnitAtDepth(*measure->UnitComponent, conv, depth + 1);
        Log::LogDebug("got units used for angles");
    }
}

} // namespace

void ApplyUnit(const STEP::EXPRESS::DataType& unit, ConversionData& conv) {
    ApplyUnitAtDepth(unit, conv, 0);
}

// Units and contexts that do not convert are skipped alone.
void SetUnitsAndCoordinateSpace(ConversionData& conv) {
    Guarded(conv, conv.proj.UnitsInContext.GetLazyObject(), [&] {
        const IfcUnitAssignment& assignment = Resolved(conv.proj.UnitsInContext);
        for (const auto& unit : assignment.Units) {
            const auto* ref = dynamic_cast<const STEP::EXPRESS::ENTITY*>(unit.get());
            // Each unit is guarded by itself, so that one bad entry does not cost the others. An
            // entry that is no entity reference passes null as its object.
            if (unit) Guarded(conv, ref ? conv.db.FindObject(ref->Get()) : nullptr, [&] { ApplyUnit(*unit, conv); });
        }
    });

    const IfcRepresentationContext* model = nullptr;
    const IfcRepresentationContext* last = nullptr;
    for (const auto& lazy : conv.proj.RepresentationContexts) {
        Guarded(conv, lazy.GetLazyObject(), [&] {
            const IfcRepresentationContext& context = Resolved(lazy);
            last = &context;
            // A context of type "Model" is preferred, and the last one wins if there are several.
            // Without any, the last context that could be resolved is used.
            if (context.ContextType && context.ContextType.Get() == "Model") model = &context;
        });
    }
    if (!model) model = last;
    // The cast gives null both for no context at all and for one without geometry; `wcs` then
    // keeps its value.
    if (const auto* geometric = dynamic_cast<const IfcGeometricRepresentationContext*>(model)) {
        Guarded(conv, conv.db.FindObject(geometric->GetID()), [&] {
            ConvertAxisPlacement(conv.wcs, geometric->WorldCoordinateSystem, conv);
            Log::LogDebug("got world coordinate system");
        });
    }
}

// Multiplies the axis change, the unit scale and the world coordinate system in front of the
// root's present matrix. Because that matrix is part of the product, a second call would apply
// everything twice.
void ApplyRootTransform(vxNode& root, const ConversionData& conv) {
    // A quarter turn about the x axis, which exchanges y and z with one sign change. The cosine of
    // the rounded float angle is about -4e-8, not exactly zero.
    const float c = std::cos(-1.5707963267948966f);
    const vxMatrix4x4 rotation(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, 1.0f, 0.0f, 0.0f, -1.0f, c, 0.0f, 0.0f, 0.0f, 0.0f,
                               1.0f);
    const float s = static_cast<float>(conv.len_scale);
    const vxMatrix4x4 scale(s, 0.0f, 0.0f, 0.0f, 0.0f, s, 0.0f, 0.0f, 0.0f, 0.0f, s, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    vxMatrix4x4 m = rotation;
    // The scale stands left of `wcs`, so the origin offset of the coordinate system, given in file
    // units, is scaled to metres as well.
    m *= scale;
    m *= static_cast<vxMatrix4x4>(conv.wcs);
    m *= root.mTransformation;
    root.mTransformation = m;
}

} // namespace IFC
} // namespace Vorlix

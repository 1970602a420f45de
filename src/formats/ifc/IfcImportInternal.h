// The IFC conversion steps of the importer: units, curves, profiles, swept and
// boolean solids, representations, materials, property sets and the node tree.
#pragma once

#include "formats/ifc/IFCImporter.h"
#include "formats/ifc/IfcSchema.h"
#include "formats/ifc/IfcUtil.h"

#include <vorlix/matrix4x4.h>
#include <vorlix/vector3.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct vxNode;

namespace Vorlix {
namespace IFC {

// ---- entities that do not convert (IfcSpatial.cpp) ----

/** Logs, once per text, that `entity` (may be null) is skipped for the reason given. */
void ReportSkipped(ConversionData& conv, const STEP::LazyObject* entity, const std::string& reason);
void ReportSkipped(ConversionData& conv, const STEP::LazyObject* entity, const std::exception& error);

/** Runs f; when an entity it reaches does not convert (too few arguments, a value of the
 *  wrong kind, a reference to an entity of another class or to none), the rest of f is
 *  left out, `entity` is reported as skipped and the result is false. Past the memory
 *  allowance the import fails. */
template <typename F>
bool Guarded(ConversionData& conv, const STEP::LazyObject* entity, F&& f) {
    try {
        f();
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const MemoryLimitError&) {
        throw;
    } catch (const std::exception& error) {
        ReportSkipped(conv, entity, error);
        return false;
    }
}

// ---- references (IfcSpatial.cpp) ----

/** Ends the import: the entity stands where one of class `expected` is referenced. */
[[noreturn]] void ThrowUnexpectedClass(const STEP::LazyObject& entity, const char* expected);
/** Ends the import: `owner` names an entity the database does not hold. */
[[noreturn]] void ThrowMissingEntity(const STEP::Object& owner, const char* expected);

/** The entity a reference names, as T; an entity of another class (an entity of a later
 *  schema, say) ends the import with an error that names it. */
template <typename T>
const T& Resolved(const STEP::Lazy<T>& reference) {
    const STEP::LazyObject* target = reference.GetLazyObject();
    if (target && !target->template ToPtr<T>()) ThrowUnexpectedClass(*target, T().GetClassName());
    return *reference;
}

/** The same for a reference of `owner`, which the error names when the entity is absent
 *  (as records of types the schema does not know are). */
template <typename T>
const T& Resolved(const STEP::Lazy<T>& reference, const STEP::Object& owner) {
    if (!reference.GetLazyObject()) ThrowMissingEntity(owner, T().GetClassName());
    return Resolved(reference);
}

// ---- units and world coordinate system (IfcUnits.cpp) ----

/** Applies one entry of the project's unit assignment. */
void ApplyUnit(const STEP::EXPRESS::DataType& unit, ConversionData& conv);
/** Length and plane angle units of the project, then the world coordinate system. */
void SetUnitsAndCoordinateSpace(ConversionData& conv);
/** Root transformation: rotation Z up to Y up, unit scale, world coordinate system. */
void ApplyRootTransform(vxNode& root, const ConversionData& conv);

// ---- curves (IfcCurve.cpp) ----

/** Raised while a trimmed or composite curve is built; callers log it and drop the curve. */
class CurveError {
public:
    explicit CurveError(const std::string& text) : mStr(text) {}
    std::string mStr;
};

class Curve {
public:
    typedef std::pair<double, double> ParamRange;

    virtual ~Curve() = default;

    virtual bool IsClosed() const = 0;
    /** The point at parameter u. */
    virtual vxVector3d PointAt(double u) const = 0;
    /** The parameter whose point lies closest to the given point. */
    virtual bool ReverseEval(const vxVector3d& point, double& out) const;
    virtual ParamRange ParametricBounds() const = 0;
    /** Samples SampleDiscrete takes over [a, b]. */
    virtual size_t EstimateSampleCount(double a, double b) const;
    /** Appends sample points over [a, b] (b itself excluded) to the mesh's vertices. */
    virtual void SampleDiscrete(TempMesh& out, double a, double b) const;

    double GetParametricRangeDelta() const;

    /** A new curve owned by the caller, or null for an unsupported type; throws CurveError. */
    static Curve* Convert(const IfcCurve& entity, ConversionData& conv);

protected:
    Curve(const IfcCurve& entity, ConversionData& conv) : entity(entity), conversion(conv) {}

    const IfcCurve& entity;
    ConversionData& conversion;
};

class BoundedCurve : public Curve {
public:
    bool IsClosed() const override { return false; }
    using Curve::SampleDiscrete;
    /** Samples the whole parametric range. */
    void SampleDiscrete(TempMesh& out) const;

protected:
    using Curve::Curve;
};

/** The search behind ReverseEval. */
double RecursiveSearch(const Curve& curve, const vxVector3d& target, double a0, double a1, unsigned int samples,
                       double threshold, unsigned int depth, unsigned int maxDepth);

// ---- profiles (IfcProfile.cpp) ----

bool ProcessProfile(const IfcProfileDef& profile, TempMesh& mesh, ConversionData& conv);
bool ProcessClosedProfile(const IfcArbitraryClosedProfileDef& profile, TempMesh& mesh, ConversionData& conv);
bool ProcessOpenProfile(const IfcArbitraryOpenProfileDef& profile, TempMesh& mesh, ConversionData& conv);
bool ProcessCurve(const IfcCurve& curve, TempMesh& mesh, ConversionData& conv);
void ProcessParametrizedProfile(const IfcParameterizedProfileDef& profile, TempMesh& mesh, ConversionData& conv);

// ---- swept solids (IfcSweptSolids.cpp) ----

/** The swept solids append their faces to `result`; true when every face they made faces
 *  outwards (an area swept without openings cut into it), so no orientation fix is needed. */
bool ProcessSweptAreaSolid(const IfcSweptAreaSolid& solid, TempMesh& result, ConversionData& conv);
bool ProcessExtrudedAreaSolid(const IfcExtrudedAreaSolid& solid, TempMesh& result, ConversionData& conv,
                              bool collect);
bool ProcessRevolvedAreaSolid(const IfcRevolvedAreaSolid& solid, TempMesh& result, ConversionData& conv);
void ProcessSweptDiskSolid(const IfcSweptDiskSolid& disk, TempMesh& result, ConversionData& conv);

// ---- booleans (IfcBoolean.cpp) ----

enum SegmentPlaneResult {
    SegmentPlaneResult_None = 0,
    SegmentPlaneResult_InPlane = 1,
    SegmentPlaneResult_Crossing = 2,
};

/** Appends the difference's faces; true when they all face outwards (see ProcessSweptAreaSolid). */
bool ProcessBoolean(const IfcBooleanResult& boolean, TempMesh& result, ConversionData& conv);
void ProcessBooleanHalfSpaceDifference(const IfcHalfSpaceSolid* hs, TempMesh& result, const TempMesh& firstOperand,
                                       ConversionData& conv);
void ProcessPolygonalBoundedBooleanHalfSpaceDifference(const IfcPolygonalBoundedHalfSpace* hs, TempMesh& result,
                                                       const TempMesh& firstOperand, ConversionData& conv);
/** `firstOriented`: the first operand's faces face outwards. */
void ProcessBooleanExtrudedAreaSolidDifference(const IfcExtrudedAreaSolid* solid, TempMesh& result,
                                               const TempMesh& firstOperand, ConversionData& conv,
                                               bool firstOriented = false);
SegmentPlaneResult IntersectSegmentPlane(const vxVector3d& p, const vxVector3d& n, const vxVector3d& e0,
                                         const vxVector3d& e1, vxVector3d& out);

// ---- materials (IfcMaterial.cpp) ----

unsigned int ProcessMaterials(const IfcRepresentationItem& item, ConversionData& conv);
int ConvertShadingMode(const std::string& method);

// ---- representations and the mesh cache (IfcRepresentation.cpp) ----

int RepresentationPriority(const IfcRepresentation& representation);
bool ProcessRepresentationItem(const IfcRepresentationItem& item, std::vector<unsigned int>& meshIndices,
                               ConversionData& conv);
bool ProcessGeometricItem(const IfcRepresentationItem& item, std::vector<unsigned int>& meshIndices,
                          ConversionData& conv);
bool TryQueryMeshCache(const IfcRepresentationItem& item, std::vector<unsigned int>& meshIndices,
                       const ConversionData& conv);
void PopulateMeshCache(const IfcRepresentationItem& item, const std::vector<unsigned int>& meshIndices,
                       ConversionData& conv);
void AssignAddedMeshes(std::vector<unsigned int>& meshIndices, vxNode* node, ConversionData& conv);

// ---- property sets (IfcProperties.cpp) ----

typedef std::map<std::string, std::string> PropertyMap;

void CollectPropertySets(uint64_t id, ConversionData& conv, PropertyMap& properties);
/** `owner` holds the list; a property it names that does not convert is reported by it. */
void CollectProperties(const STEP::ListOf<STEP::Lazy<IfcProperty>, 1, 0>& list, ConversionData& conv,
                       PropertyMap& properties, const std::string& prefix, unsigned int depth,
                       const STEP::Object* owner = nullptr);
void CollectProperty(const IfcProperty& property, ConversionData& conv, PropertyMap& properties,
                     const std::string& prefix, unsigned int depth);
/** Node metadata from the map; nothing for an empty map. */
void AttachMetadata(vxNode& node, const PropertyMap& properties);

// ---- spatial structure (IfcSpatial.cpp) ----

/** The product's node (owned by the caller), or null when the product is skipped; the walk
 *  below it follows at most maxReferences relationship references. Nodes and metadata past
 *  the memory allowance are left out, with conv.incomplete set. */
vxNode* ConvertProduct(vxNode* parent, const IfcProduct& product, ConversionData& conv,
                       std::vector<TempOpening>* collectOpenings, size_t maxReferences = SIZE_MAX);
void RelativizeTransforms(vxNode* node, const vxMatrix4x4& parentAbsolute);

} // namespace IFC
} // namespace Vorlix

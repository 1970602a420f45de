// Shared state and geometry helpers of the IFC reader: the per-import
// conversion data, the polygon mesh every geometry builder works on, opening
// records, and the small conversions of IFC values into vectors and matrices.
//
// Logging: code of the reader calls IFC::Log::LogWarn(...) and friends (the
// reader's LogFunctions); the prefix "IFC: " is defined once, in IfcUtil.cpp.
#pragma once

#include "common/LogAux.h"
#include "common/MemoryAccount.h"

#include <vorlix/color4.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/matrix4x4.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>
#include <vorlix/material.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {

class IFCImporter;
template <> const std::string LogFunctions<IFCImporter>::log_prefix;

namespace STEP {
class DB;
namespace EXPRESS {
class DataType;
}
} // namespace STEP

namespace IFC {

struct IfcProject;
struct IfcRepresentationItem;
struct IfcSolidModel;
struct IfcColourRgb;
struct IfcCartesianPoint;
struct IfcDirection;
struct IfcVector;
struct IfcAxis1Placement;
struct IfcAxis2Placement2D;
struct IfcAxis2Placement3D;
struct IfcCartesianTransformationOperator;
struct IfcConnectedFaceSet;
struct IfcPolyLoop;

/** The reader's log functions, reachable without the importer's header. */
using Log = LogFunctions<IFCImporter>;

/** The reader's settings; IFCImporter::Settings names this type. */
struct Settings {
    bool skipSpaceRepresentations = false;
    bool useCustomTriangulation = false;
    bool skipAnnotations = false;
    float conicSamplingAngle = 10.f;
};

// ---------------------------------------------------------------------------
// Unindexed polygon list in double precision.
struct TempMesh {
    std::vector<vxVector3d> vertices;
    std::vector<unsigned int> vertexCounts;

    /** A new mesh of the polygons (owned by the caller), or null without vertices. */
    vxMesh* ToMesh() const;

    void Clear();
    /** Every vertex becomes m * v (translation applied). */
    void Transform(const vxMatrix4x4d& m);
    /** Mean of all vertices; (0, 0, 0) for a mesh without vertices. */
    vxVector3d Center() const;
    void Append(const TempMesh& other);
    void Swap(TempMesh& other);

    bool IsEmpty() const { return vertices.empty() && vertexCounts.empty(); }

    /** Newell normal of the last polygon; (0, 0, 0) for a mesh without polygons. */
    vxVector3d ComputeLastPolygonNormal(bool normalize = true) const;
    /** Appends one Newell normal per polygon from polygon `first` on. */
    void ComputePolygonNormals(std::vector<vxVector3d>& normals, bool normalize = true, size_t first = 0) const;

    /** Reverses the polygons whose first corner lies behind them, seen from the centre. */
    void FixupFaceOrientation();
    /** Drops polygons of (almost) no area for their size (see HasArea). */
    void RemoveDegenerates();
    /** Drops repeated consecutive corners and a closing corner equal to the first. */
    void RemoveAdjacentDuplicates();
};

/** Whether the polygon of `count` corners with that Newell normal has area for its size: more
 *  than a millionth of the square of its bounding box's larger side, as a polygon of the same
 *  shape has in any length unit. */
bool HasArea(const vxVector3d* corners, size_t count, const vxVector3d& newellNormal);

/** Two vectors are equal when their squared distance is below epsilon. */
struct FuzzyVectorCompare {
    explicit FuzzyVectorCompare(double epsilon) : epsilon(epsilon) {}
    bool operator()(const vxVector3d& a, const vxVector3d& b) const;
    double epsilon;
};

// ---------------------------------------------------------------------------
// An opening on its way from the opening element to the element it voids.
struct TempOpening {
    struct DistanceSorter {
        explicit DistanceSorter(const vxVector3d& base) : base(base) {}
        bool operator()(const TempOpening& a, const TempOpening& b) const;
        vxVector3d base;
    };

    TempOpening() = default;
    TempOpening(const IfcSolidModel* solid, vxVector3d extrusionVector, std::shared_ptr<TempMesh> openingMesh,
                std::shared_ptr<TempMesh> sweptProfile)
        : solid(solid), extrusionVector(extrusionVector), openingMesh(std::move(openingMesh)),
          sweptProfile(std::move(sweptProfile)) {}

    /** Moves both meshes by m; the extrusion vector by m's 3x3 part only. */
    void Transform(const vxMatrix4x4d& m);

    const IfcSolidModel* solid = nullptr;
    vxVector3d extrusionVector;
    std::shared_ptr<TempMesh> openingMesh;
    std::shared_ptr<TempMesh> sweptProfile;
    std::vector<vxVector3d> firstFacePoints;
};

using BoundingBox2 = std::pair<vxVector2d, vxVector2d>;

// One merged opening contour in the unit square of a wall polygon.
struct ProjectedWindowContour {
    ProjectedWindowContour(std::vector<vxVector2d> outline, const BoundingBox2& bounds, bool isRectangle)
        : outline(std::move(outline)), bounds(bounds), isRectangle(isRectangle) {}

    /** An emptied outline marks a contour without area. */
    bool IsInvalid() const { return outline.empty(); }

    std::vector<vxVector2d> outline;
    BoundingBox2 bounds;
    std::vector<bool> skipEdges;
    bool isRectangle = false;
};

class GeometryWork;

// ---------------------------------------------------------------------------
// Per-import state, passed to every conversion function.
struct ConversionData {
    /** The first one made on a thread is in force there until it goes (WarnWorkCut). */
    ConversionData(const STEP::DB& db, const IfcProject& proj, vxScene* out, const Settings& settings);
    ~ConversionData();

    ConversionData(const ConversionData&) = delete;
    ConversionData& operator=(const ConversionData&) = delete;

    double len_scale = 1.0;
    /** Radians per plane angle unit of a conversion-based unit; -1 when the file has none. */
    double angle_scale = -1.0;

    /** Radians per plane angle unit the file's angles are given in. */
    double AngleUnit() const { return angle_scale > 0.0 ? angle_scale : 1.0; }

    const STEP::DB& db;
    const IfcProject& proj;
    vxScene* out;

    vxMatrix4x4d wcs;
    std::vector<vxMesh*> meshes;
    std::vector<vxMaterial*> materials;

    std::map<const IfcRepresentationItem*, std::vector<unsigned int>> cached_meshes;

    const Settings& settings;

    std::vector<TempOpening>* apply_openings = nullptr;
    std::vector<TempOpening>* collect_openings = nullptr;

    std::set<uint64_t> already_processed;

    /** Faces with holes of cut solids that the triangulation failed on, left out: counted
     *  while a product's representation converts, and reported once for it. */
    size_t untriangulated_regions = 0;

    /** Texts of the entities reported as skipped, each reported once. */
    std::set<std::string> reported_skips;
    /** Representation items that did not convert: other products using them skip them at once. */
    std::set<const void*> failed_items;
    /** The properties of each property set read so far, by set. */
    std::map<const void*, std::map<std::string, std::string>> property_sets;

    /** The import's memory account, and the working geometry of the representation item
     *  that converts (null outside one). */
    AccountRef account;
    GeometryWork* item_work = nullptr;
    /** Set where the walk over the spatial structure left products out. */
    bool incomplete = false;
    /** The texts of the work bounds that cut something, each said once. */
    std::set<std::string> work_cuts;
};

/** Warns that a bound on work cut something short: once per text for the conversion in force
 *  on the thread, each time outside one. */
void WarnWorkCut(const std::string& text);
/** What WarnWorkCut says when the polygon triangulation passed its bound. */
constexpr const char* kTriangulationCut =
    "faces too large or tangled for the ear search within its work bound are split without ear tests";

/** The working geometry of one representation item (curve points and samples, the faces a
 *  sweep makes), booked in the import's memory account while the item converts and given
 *  back when it is done, unless Keep hands it on to what stays (an opening's mesh). */
class GeometryWork {
public:
    explicit GeometryWork(ConversionData& conv);
    ~GeometryWork();
    GeometryWork(const GeometryWork&) = delete;
    GeometryWork& operator=(const GeometryWork&) = delete;

    void Take(uint64_t bytes, const char* what);
    /** What was taken stays booked. */
    void Keep() { mTaken = 0; }

private:
    ConversionData& mConv;
    GeometryWork* mOuter;
    uint64_t mTaken = 0;
};

/** Books the bytes of geometry a builder is about to make: in the work of the item that
 *  converts, else for the rest of the import. Past the allowance it throws MemoryLimitError
 *  naming `what`. */
void BookGeometry(ConversionData& conv, uint64_t bytes, const char* what);

/** Bytes of a polygon list of the given vertices and polygons. */
uint64_t TempMeshBytes(uint64_t vertices, uint64_t polygons);
/** Bytes of the mesh TempMesh::ToMesh makes of the polygons. */
uint64_t MeshBytesOf(const TempMesh& mesh);

// ---------------------------------------------------------------------------
// Conversions of IFC values.

/** True for the enumeration texts "TRUE" and "T" only. */
bool IsTrue(const std::string& value);

void ConvertColor(vxColor4D& out, const IfcColourRgb& in);
/** A colour factor (scaling `base` when given) or an IfcColourRgb reference. */
void ConvertColor(vxColor4D& out, const STEP::EXPRESS::DataType& in, ConversionData& conv, const vxColor4D* base);

void ConvertCartesianPoint(vxVector3d& out, const IfcCartesianPoint& in);
void ConvertDirection(vxVector3d& out, const IfcDirection& in);
void ConvertVector(vxVector3d& out, const IfcVector& in);

/** Writes x, y and z into the columns of m's rotation part. */
void AssignMatrixAxes(vxMatrix4x4d& out, const vxVector3d& x, const vxVector3d& y, const vxVector3d& z);
void ConvertAxisPlacement(vxMatrix4x4d& out, const IfcAxis2Placement3D& in);
void ConvertAxisPlacement(vxMatrix4x4d& out, const IfcAxis2Placement2D& in);
/** An IfcAxis2Placement select: the 3D or the 2D form; anything else leaves `out`. */
void ConvertAxisPlacement(vxMatrix4x4d& out, const STEP::EXPRESS::DataType& in, ConversionData& conv);
/** The same for a select attribute, which is null where the file marks it derived. */
void ConvertAxisPlacement(vxMatrix4x4d& out, const std::shared_ptr<const STEP::EXPRESS::DataType>& in,
                          ConversionData& conv);
void ConvertAxisPlacement(vxVector3d& axis, vxVector3d& pos, const IfcAxis1Placement& in);

/** `out` is expected to be the identity. */
void ConvertTransformOperator(vxMatrix4x4d& out, const IfcCartesianTransformationOperator& op);

/** Power of ten of an SI prefix; 1 (with an error logged) for unknown text. */
double ConvertSIPrefix(const std::string& prefix);

/** Rows: an in-plane x, an in-plane y and the negated plane normal of `mesh`. */
vxMatrix3x3d DerivePlaneCoordinateSpace(const TempMesh& mesh, bool& ok, vxVector3d& normal);

// ---------------------------------------------------------------------------
// Openings and face sets, called across the reader.

/** Cuts the openings into the single polygon of `wall`; false leaves it as it was. */
bool GenerateOpenings(std::vector<TempOpening>& openings, const std::vector<vxVector3d>& normals, TempMesh& wall,
                      bool requireWallContact, bool buildReveals);

/** Default outer-polygon argument of ProcessPolygonBoundaries: choose the largest. */
constexpr size_t kChooseOuterPolygon = static_cast<size_t>(-1);

/** Appends `inmesh`'s outer polygon with its other polygons cut out as holes. */
void ProcessPolygonBoundaries(TempMesh& result, const TempMesh& inmesh, size_t outerIndex = kChooseOuterPolygon);

/** Appends the loop's points as one polygon; true when it has at least two. */
bool ProcessPolyloop(const IfcPolyLoop& loop, TempMesh& mesh, ConversionData& conv);

void ProcessConnectedFaceSet(const IfcConnectedFaceSet& fset, TempMesh& result, ConversionData& conv);

} // namespace IFC
} // namespace Vorlix

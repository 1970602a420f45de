// Conversions of IFC values and the per-import state of the IFC reader.
#include "formats/ifc/IfcUtil.h"

#include "common/InputLimits.h"
#include "formats/ifc/IfcSchema.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Vorlix {

// Turns IFC colours, points, directions and placements into vectors and matrices, and keeps the
// state of one import. The placement converters build on the point and direction helpers, and
// replace unusable axes by a default with a warning instead of giving up. ConversionData registers
// itself for its thread, which lets WarnWorkCut find the running import without a parameter.
// Geometry memory is booked on the import's account through BookGeometry, and GeometryWork objects
// return their share when they go out of scope.
template <> const std::string LogFunctions<IFCImporter>::log_prefix = "IFC: ";

namespace IFC {

namespace {

// One pointer per thread, so imports running on different threads do not share their warnings. It
// does not own the object.
thread_local ConversionData* tConversion = nullptr;

} // namespace

ConversionData::ConversionData(const STEP::DB& db, const IfcProject& proj, vxScene* out, const Settings& settings)
    : db(db), proj(proj), out(out), settings(settings) {
    // Only the first object on a thread registers. A nested one leaves the outer in place, and the
    // destructor clears the pointer only for the object that set it.
    if (!tConversion) tConversion = this;
}

ConversionData::~ConversionData() {
    if (tConversion == this) tConversion = nullptr;
    // Everything still in the lists is owned here and freed. A mesh or material that is to live
    // longer must be taken out of them first.
    for (vxMesh* mesh : meshes) delete mesh;
    for (vxMaterial* material : materials) delete material;
}

// Within an import each text is logged once, because inserting it a second time fails. Without a
// registered import every call logs.
void WarnWorkCut(const std::string& text) {
    if (tConversion && !tConversion->work_cuts.insert(text).second) return;
    Log::LogWarn(text);
}

// Puts itself in front as the current scope and remembers the previous one, forming a stack.
// Objects must therefore be destroyed in the reverse order of their creation, as local variables
// are.
GeometryWork::GeometryWork(ConversionData& conv) : mConv(conv), mOuter(conv.item_work) {
    conv.item_work = this;
}

GeometryWork::~GeometryWork() {
    mConv.account->Give(mTaken);
    mConv.item_work = mOuter;
}

void GeometryWork::Take(uint64_t bytes, const char* what) {
    // The account comes first: if it throws, `mTaken` is unchanged, and the destructor gives back
    // only what was really taken.
    mConv.account->Take(bytes, what, Log::log_prefix);
    mTaken += bytes;
}

// Inside a GeometryWork scope the bytes are charged to the innermost one and returned at its end.
// Outside any scope they go straight to the account, and nothing here returns them.
void BookGeometry(ConversionData& conv, uint64_t bytes, const char* what) {
    if (conv.item_work) {
        conv.item_work->Take(bytes, what);
    } else {
        conv.account->Take(bytes, what, Log::log_prefix);
    }
}

// Estimates what ToMesh will allocate for this polygon list, so that it can be booked beforehand.
// The counts are widened to 64 bits before multiplying, which prevents a wrap where size_t has 32
// bits.
uint64_t MeshBytesOf(const TempMesh& mesh) {
    // A position and an index per vertex, a face with its own index block per polygon.
    const uint64_t blockOverhead = 16;
    return uint64_t(mesh.vertices.size()) * (sizeof(vxVector3D) + sizeof(unsigned int)) +
           uint64_t(mesh.vertexCounts.size()) * (sizeof(vxFace) + blockOverhead);
}

uint64_t TempMeshBytes(uint64_t vertices, uint64_t polygons) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const uint64_t perVertex = sizeof(vxVector3d), perPolygon = sizeof(unsigned int);
    // Each product may take at most half the range, so their sum cannot overflow. Larger requests
    // return the maximum, which a limit check will see as huge, where a wrapped result could look
    // small.
    if (vertices > max / 2 / perVertex || polygons > max / 2 / perPolygon) return max;
    return vertices * perVertex + polygons * perPolygon;
}

// The comparison is exact: lower case, an empty text and everything else count as false.
bool IsTrue(const std::string& value) {
    return value == "TRUE" || value == "T";
}

// Writes the axes as the first three columns. The fourth column and row stay as they are, which
// lets callers set the translation before this call.
void AssignMatrixAxes(vxMatrix4x4d& out, const vxVector3d& x, const vxVector3d& y, const vxVector3d& z) {
    out.a1 = x.x;
    out.b1 = x.y;
    out.c1 = x.z;

    out.a2 = y.x;
    out.b2 = y.y;
    out.c2 = y.z;

    out.a3 = z.x;
    out.b3 = z.y;
    out.c3 = z.z;
}

void ConvertColor(vxColor4D& out, const IfcColourRgb& in) {
    out.r = static_cast<float>(in.Red);
    out.g = static_cast<float>(in.Green);
    out.b = static_cast<float>(in.Blue);
    out.a = 1.f;
}

// A plain number scales the base colour and keeps its alpha: 0.5 on (0.8, 0.4, 0.2, 1) gives (0.4,
// 0.2, 0.1, 1). Without a base it becomes a grey. If the value is neither a number nor a known
// colour, `out` is unchanged.
void ConvertColor(vxColor4D& out, const STEP::EXPRESS::DataType& in, ConversionData& conv, const vxColor4D* base) {
    if (const auto* factor = in.ToPtr<STEP::EXPRESS::REAL>()) {
        const float f = static_cast<float>(factor->Get());
        if (base) {
            out = vxColor4D(base->r * f, base->g * f, base->b * f, base->a);
        } else {
            out = vxColor4D(f, f, f, 1.f);
        }
        return;
    }
    if (const auto* ref = in.ToPtr<STEP::EXPRESS::ENTITY>()) {
        const STEP::LazyObject* obj = conv.db.FindObject(ref->Get());
        if (const IfcColourRgb* rgb = obj ? obj->ToPtr<IfcColourRgb>() : nullptr) {
            ConvertColor(out, *rgb);
            return;
        }
    }
    Log::LogWarn("skipping unknown IfcColourOrFactor entity");
}

// Missing coordinates stay zero, so a 2D point lands on z = 0; anything after the third is
// ignored.
void ConvertCartesianPoint(vxVector3d& out, const IfcCartesianPoint& in) {
    out = vxVector3d();
    for (size_t i = 0; i < in.Coordinates.size() && i < 3; ++i) out[static_cast<unsigned int>(i)] = in.Coordinates[i];
}

void ConvertDirection(vxVector3d& out, const IfcDirection& in) {
    out = vxVector3d();
    for (size_t i = 0; i < in.DirectionRatios.size() && i < 3; ++i) {
        out[static_cast<unsigned int>(i)] = in.DirectionRatios[i];
    }
    const double len = out.Length();
    if (in.DirectionRatios.empty() || len < 1e-6) {
        Log::LogWarn("direction vector magnitude too small, normalization would result in a division by zero");
        // `out` keeps the raw, nearly zero ratios here, so callers cannot count on unit length
        // after the warning.
        return;
    }
    out /= len;
}

void ConvertVector(vxVector3d& out, const IfcVector& in) {
    ConvertDirection(out, *in.Orientation);
    out *= in.Magnitude;
}

namespace {

// The direction, normalised; false (the output untouched) when it has no length or no
// finite ratios.
bool UsableDirection(vxVector3d& out, const IfcDirection& in) {
    vxVector3d v;
    for (size_t i = 0; i < in.DirectionRatios.size() && i < 3; ++i) {
        v[static_cast<unsigned int>(i)] = in.DirectionRatios[i];
    }
    const double len = v.Length();
    // The negated comparison also rejects NaN, which fails every comparison. An infinite length
    // would turn the division below into zeros or NaN.
    if (!(len >= 1e-6) || !std::isfinite(len)) return false;
    out = v / len;
    return true;
}

// A given direction of a placement, or `fallback` with a warning when it has no length.
vxVector3d PlacementAxis(const STEP::Maybe<STEP::Lazy<IfcDirection>>& given, const vxVector3d& fallback,
                         const STEP::Object& owner, const char* what) {
    // Starts from the fallback, which UsableDirection leaves untouched on failure. An axis that is
    // simply absent takes it without a warning.
    vxVector3d v = fallback;
    if (given && !UsableDirection(v, *given.Get())) {
        Log::LogWarn(owner.GetClassName(), " #", owner.GetID(), ": the ", what, " has no length, taking ", fallback.x,
                     " ", fallback.y, " ", fallback.z);
    }
    return v;
}

} // namespace

void ConvertAxisPlacement(vxMatrix4x4d& out, const IfcAxis2Placement3D& in) {
    vxVector3d loc;
    ConvertCartesianPoint(loc, *in.Location);

    const vxVector3d z = PlacementAxis(in.Axis, vxVector3d(0, 0, 1), in, "axis");
    const vxVector3d r = PlacementAxis(in.RefDirection, vxVector3d(1, 0, 0), in, "reference direction");
    // Removes the part of the reference direction that runs along z, leaving x perpendicular to
    // it. With z = (0, 0, 1) and r = (0.6, 0, 0.8) this gives (0.6, 0, 0), and (1, 0, 0) after
    // normalising.
    vxVector3d x = r - z * (r * z);
    if (!(x.Length() > 1e-6)) {
        // Along the axis: x, or y where the axis runs along x.
        if (in.RefDirection) {
            Log::LogWarn(in.GetClassName(), " #", in.GetID(),
                         ": the reference direction runs along the axis, taking a perpendicular one");
        }
        // The limit of 0.9 keeps the chosen axis well away from z, so at least about 0.43 of its
        // length remains after the projection and normalising is stable.
        const vxVector3d standard = std::abs(z.x) > 0.9 ? vxVector3d(0, 1, 0) : vxVector3d(1, 0, 0);
        x = standard - z * (standard * z);
    }
    x.Normalize();
    // Both factors are perpendicular unit vectors, so y has unit length already and the three axes
    // are right-handed.
    const vxVector3d y = z ^ x;

    out = vxMatrix4x4d();
    out.a4 = loc.x;
    out.b4 = loc.y;
    out.c4 = loc.z;
    AssignMatrixAxes(out, x, y, z);
}

void ConvertAxisPlacement(vxMatrix4x4d& out, const IfcAxis2Placement2D& in) {
    vxVector3d loc;
    ConvertCartesianPoint(loc, *in.Location);

    vxVector3d x = PlacementAxis(in.RefDirection, vxVector3d(1, 0, 0), in, "reference direction");
    // Only the in-plane part of x counts.
    x.z = 0;
    if (!(x.Length() > 1e-6)) {
        Log::LogWarn(in.GetClassName(), " #", in.GetID(), ": the reference direction leaves the plane, taking 1 0 0");
        x = vxVector3d(1, 0, 0);
    }
    x.Normalize();
    // y is x turned a quarter turn counter-clockwise.
    const vxVector3d y(-x.y, x.x, 0);

    out = vxMatrix4x4d();
    out.a4 = loc.x;
    out.b4 = loc.y;
    out.c4 = loc.z;
    // The third axis stays z, so flat profiles can use the same 4x4 matrices as solids.
    AssignMatrixAxes(out, x, y, vxVector3d(0, 0, 1));
}

// Follows the reference and picks the 3D or 2D version by the type found. A value that is no
// reference, or refers to something else, only logs a warning and leaves `out` as it was.
void ConvertAxisPlacement(vxMatrix4x4d& out, const STEP::EXPRESS::DataType& in, ConversionData& conv) {
    if (const auto* ref = in.ToPtr<STEP::EXPRESS::ENTITY>()) {
        if (const STEP::LazyObject* obj = conv.db.FindObject(ref->Get())) {
            if (const auto* pl3 = obj->ToPtr<IfcAxis2Placement3D>()) {
                ConvertAxisPlacement(out, *pl3);
                return;
            }
            if (const auto* pl2 = obj->ToPtr<IfcAxis2Placement2D>()) {
                ConvertAxisPlacement(out, *pl2);
                return;
            }
        }
    }
    Log::LogWarn("skipping unknown IfcAxis2Placement entity");
}

void ConvertAxisPlacement(vxMatrix4x4d& out, const std::shared_ptr<const STEP::EXPRESS::DataType>& in,
                          ConversionData& conv) {
    if (in) {
        ConvertAxisPlacement(out, *in, conv);
    } else {
        Log::LogWarn("skipping unknown IfcAxis2Placement entity");
    }
}

// `axis` comes out with unit length, or as z when none is given or usable.
void ConvertAxisPlacement(vxVector3d& axis, vxVector3d& pos, const IfcAxis1Placement& in) {
    ConvertCartesianPoint(pos, *in.Location);
    axis = PlacementAxis(in.Axis, vxVector3d(0, 0, 1), in, "axis");
}

void ConvertTransformOperator(vxMatrix4x4d& out, const IfcCartesianTransformationOperator& op) {
    vxVector3d loc;
    ConvertCartesianPoint(loc, *op.LocalOrigin);

    const vxVector3d x = PlacementAxis(op.Axis1, vxVector3d(1, 0, 0), op, "first axis");
    const vxVector3d y = PlacementAxis(op.Axis2, vxVector3d(0, 1, 0), op, "second axis");
    vxVector3d z(0, 0, 1);
    if (const auto* op3 = op.ToPtr<IfcCartesianTransformationOperator3D>()) {
        z = PlacementAxis(op3->Axis3, z, op, "third axis");
    }
    // Unlike the placements, `out` is not reset here, and its fourth row and column enter the
    // product at the end. Pass in an identity matrix.
    AssignMatrixAxes(out, x, y, z);

    vxVector3d scale(op.Scale ? op.Scale.Get() : 1.0);
    if (const auto* nu = op.ToPtr<IfcCartesianTransformationOperator3DnonUniform>()) {
        scale.y = nu->Scale2 ? nu->Scale2.Get() : 1.0;
        scale.z = nu->Scale3 ? nu->Scale3.Get() : 1.0;
    }

    vxMatrix4x4d translation, scaling;
    vxMatrix4x4d::Translation(loc, translation);
    vxMatrix4x4d::Scaling(scale, scaling);
    // Read from right to left: scale, then turn into the axes, then move. With scale 2, standard
    // axes and origin (10, 0, 0), the point (1, 0, 0) ends at (12, 0, 0).
    out = translation * out * scaling;
}

// Names must match exactly. An unknown prefix is logged and counts as 1, so the unit is treated as
// having none.
double ConvertSIPrefix(const std::string& prefix) {
    // Single-precision constants, as the values are defined.
    static const struct {
        const char* name;
        float value;
    } kPrefixes[] = {
        {"EXA", 1e18f},  {"PETA", 1e15f},  {"TERA", 1e12f}, {"GIGA", 1e9f},   {"MEGA", 1e6f},   {"KILO", 1e3f},
        {"HECTO", 1e2f}, {"DECA", 1e1f},   {"DECI", 1e-1f}, {"CENTI", 1e-2f}, {"MILLI", 1e-3f}, {"MICRO", 1e-6f},
        {"NANO", 1e-9f}, {"PICO", 1e-12f}, {"FEMTO", 1e-15f}, {"ATTO", 1e-18f},
    };
    for (const auto& p : kPrefixes) {
        if (prefix == p.name) return p.value;
    }
    Log::LogError("Unrecognized SI prefix: ", prefix);
    return 1.0;
}

// Looks for two corners that are not in line with the last one and builds a rotation into their
// plane from them. `normal` is written only on success, so `ok` must be checked first.
vxMatrix3x3d DerivePlaneCoordinateSpace(const TempMesh& mesh, bool& ok, vxVector3d& normal) {
    ok = true;
    vxMatrix3x3d m;

    const std::vector<vxVector3d>& v = mesh.vertices;
    const size_t n = v.size();
    if (n < 3) {
        ok = false;
        return m;
    }
    const vxVector3d& any = v[n - 1];

    size_t tests = 0;
    for (size_t i = 0; i + 2 < n; ++i) {
        for (size_t k = i + 1; k + 1 < n; ++k) {
            // Corners that all lie on one line are tested pair by pair: 1000 of them would need
            // 499 * 999 = 498501 tests. The limit stops this quadratic growth.
            if (++tests > Limits::kMaxPlanePairTests) {
                WarnWorkCut("openings are not cut into polygons whose plane is not found within " +
                            std::to_string(Limits::kMaxPlanePairTests) + " tests of their corners");
                ok = false;
                return m;
            }
            const vxVector3d nor = (v[k] - any) ^ (v[i] - any);
            const double len = nor.Length();
            // The cross product's length is twice the triangle's area; if it is nearly zero, the
            // three corners are in line or coincide and give no usable direction.
            if (len > 1e-8f) {
                normal = nor / len;

                vxVector3d r = v[i] - any;
                r.Normalize();
                vxVector3d u = r ^ normal;
                u.Normalize();

                // The axes are written as rows, so multiplying a point gives its coordinates along
                // r and u and its depth along the normal.
                m.a1 = r.x;
                m.a2 = r.y;
                m.a3 = r.z;
                m.b1 = u.x;
                m.b2 = u.y;
                m.b3 = u.z;
                // r ^ u equals -normal, so this sign makes the rows a right-handed rotation rather
                // than a mirror image.
                m.c1 = -normal.x;
                m.c2 = -normal.y;
                m.c3 = -normal.z;
                return m;
            }
        }
    }
    ok = false;
    return m;
}

} // namespace IFC
} // namespace Vorlix

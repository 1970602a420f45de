// Conversions of IFC values and the per-import state of the IFC reader.
#include "formats/ifc/IfcUtil.h"

#include "common/InputLimits.h"

#include <cmath>
#include <cstring>

namespace Vorlix {

template <> const std::string LogFunctions<IFCImporter>::log_prefix = "IFC: ";

namespace IFC {

ConversionData::~ConversionData() {
    for (vxMesh* mesh : meshes) delete mesh;
    for (vxMaterial* material : materials) delete material;
}

bool IsTrue(const std::string& value) {
    return value == "TRUE" || value == "T";
}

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
            if (++tests > Limits::kMaxPlanePairTests) {
                ok = false;
                return m;
            }
            const vxVector3d nor = (v[k] - any) ^ (v[i] - any);
            const double len = nor.Length();
            if (len > 1e-8f) {
                normal = nor / len;

                vxVector3d r = v[i] - any;
                r.Normalize();
                vxVector3d u = r ^ normal;
                u.Normalize();

                m.a1 = r.x;
                m.a2 = r.y;
                m.a3 = r.z;
                m.b1 = u.x;
                m.b2 = u.y;
                m.b3 = u.z;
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

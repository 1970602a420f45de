// The normal table of compressed MDC vertices, built from its rule: fifteen
// rings of latitude 11.25 degrees apart (the equator, then the southern rings,
// then the northern ones), ring k holding 32 - 4|k| evenly spaced points.
#include "formats/mdc/MDCFileData.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace Vorlix {
namespace MDC {

namespace {

std::array<vxVector3D, 256> BuildNormals() {
    std::array<vxVector3D, 256> table;
    const int rings[15] = {0, -1, -2, -3, -4, -5, -6, -7, 1, 2, 3, 4, 5, 6, 7};
    const double degree = 3.14159265358979323846 / 180.0;
    unsigned int out = 0;
    for (int k : rings) {
        const int n = 32 - 4 * std::abs(k);
        const double phi = k * 11.25 * degree;
        for (int j = 0; j < n; ++j) {
            const double theta = j * 360.0 / n * degree;
            table[out++] = vxVector3D(static_cast<float>(std::cos(phi) * std::cos(theta)),
                                      static_cast<float>(std::cos(phi) * std::sin(theta)),
                                      static_cast<float>(std::sin(phi)));
        }
    }
    return table;
}

const std::array<vxVector3D, 256>& Normals() {
    static const std::array<vxVector3D, 256> table = BuildNormals();
    return table;
}

} // namespace

const vxVector3D* const mdcNormals = Normals().data();

void BuildVertex(const Frame& frame, const BaseVertex& base, const CompressedVertex& comp, vxVector3D& position,
                 vxVector3D& normal) {
    const float scale = 0.015625f;
    position.x = (static_cast<float>(base.x) + (static_cast<float>(comp.xd) - 127.f) * 4.f) * scale + frame.localOrigin.x;
    position.y = (static_cast<float>(base.y) + (static_cast<float>(comp.yd) - 127.f) * 4.f) * scale + frame.localOrigin.y;
    position.z = (static_cast<float>(base.z) + (static_cast<float>(comp.zd) - 127.f) * 4.f) * scale + frame.localOrigin.z;
    normal = mdcNormals[comp.nd];
}

} // namespace MDC
} // namespace Vorlix

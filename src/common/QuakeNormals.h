// Packed vertex normals of the Quake model family: the 162-entry table that
// MD2, MDL and HMP vertices index, and the latitude/longitude pair of MD3 and MDC.
#pragma once

#include <vorlix/vector3.h>

#include <cmath>
#include <cstdint>

namespace Vorlix {
namespace MD2 {

constexpr uint32_t kNumNormals = 162;

/** The 162 unit vectors a packed normal index refers to. */
extern const vxVector3D g_avNormals[kNumNormals];

/** Stores table entry `index` in `out`; an index past the table logs a
 *  warning and gives the last entry. */
void LookupNormalIndex(uint8_t index, vxVector3D& out);

} // namespace MD2

/** The unit normal of a packed latitude (high byte) / longitude (low byte) pair. */
inline vxVector3D UnpackLatLongNormal(uint16_t packed) {
    // The step of the stored angles, as the format's writers round it.
    const float step = 0.024546297f;
    const float lat = static_cast<float>((packed >> 8) & 0xff) * step;
    const float lng = static_cast<float>(packed & 0xff) * step;
    return vxVector3D(std::cos(lat) * std::sin(lng), std::sin(lat) * std::sin(lng), std::cos(lng));
}

} // namespace Vorlix

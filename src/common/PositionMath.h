// Float bits and the distance tests the position searches share; they must
// compute the same way everywhere, so that one search finds what another does.
#pragma once

#include <vorlix/vector3.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vorlix {

inline uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

inline float FloatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline float SquaredDistance(const vxVector3D& a, const vxVector3D& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return (dx * dx + dy * dy) + dz * dz;
}

inline bool IsFinite(const vxVector3D& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/** A squared distance of 0 or one of the six smallest denormals: "identical"
 *  positions. A NaN (from infinite or NaN positions) never counts, whatever
 *  its sign bit. */
inline bool IsIdenticalSquaredDistance(float sq) {
    return FloatBits(sq) <= 6u;
}

/** A bound on the true distance of identical positions: a squared distance
 *  of at most six denormal steps means a true distance below about 1.1e-22. */
constexpr double kIdenticalBound = 2e-22;

} // namespace Vorlix

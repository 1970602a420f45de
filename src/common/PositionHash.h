// Bitwise identity of positions (-0 and +0 count as one) and its hash.
#pragma once

#include <vorlix/vector3.h>

#include "common/Hash.h"

#include <cstdint>
#include <cstring>

namespace Vorlix {

/** The bits of a coordinate, with -0 mapped to +0. */
inline uint32_t PositionWord(float c) {
    uint32_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    return (bits & 0x7FFFFFFFu) ? bits : 0u;
}

/** Whether two positions have the same bits, -0 and +0 alike. */
inline bool SamePosition(const vxVector3D& a, const vxVector3D& b) {
    return PositionWord(a.x) == PositionWord(b.x) && PositionWord(a.y) == PositionWord(b.y) &&
           PositionWord(a.z) == PositionWord(b.z);
}

/** A hash of the position's words, spread over all 64 bits. */
inline uint64_t PositionHash(const vxVector3D& p) {
    const uint64_t xy = (uint64_t(PositionWord(p.x)) << 32) | PositionWord(p.y);
    return MixBits64(xy ^ MixBits64(uint64_t(PositionWord(p.z)) ^ 0x243F6A8885A308D3ull));
}

} // namespace Vorlix

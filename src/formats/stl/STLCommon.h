// Layout constants and small byte helpers of the STL reader.
#pragma once

#include "common/ByteSwapper.h"

#include <vorlix/vector3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vorlix {
namespace STL {

// Binary form: 80 bytes of free text, the u32 facet count, then the facets.
constexpr size_t kHeaderTextBytes = 80;
constexpr size_t kFacetCountOffset = 80;
constexpr size_t kBinaryHeaderBytes = 84;
// One facet: normal, three vertices (three floats each) and a u16 attribute word.
constexpr size_t kFacetBytes = 50;
constexpr size_t kAttributeOffset = 48;

inline uint32_t ReadU32LE(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t ReadU16LE(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Three little-endian floats.
inline void ReadVectorLE(const unsigned char* p, vxVector3D& out) {
    float v[3];
    std::memcpy(v, p, sizeof v);
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    ByteSwap::Swap4(&v[0]);
    ByteSwap::Swap4(&v[1]);
    ByteSwap::Swap4(&v[2]);
#endif
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
}

} // namespace STL
} // namespace Vorlix

// Little-endian bytes for the binary files the tests write, whatever the host.
#pragma once

#include <vorlix/vector3.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace VorlixTest {

inline void PutU8(std::string& out, uint8_t v) {
    out.push_back(static_cast<char>(v));
}

inline void PutU16(std::string& out, uint16_t v) {
    PutU8(out, static_cast<uint8_t>(v & 0xff));
    PutU8(out, static_cast<uint8_t>(v >> 8));
}

inline void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) PutU8(out, static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}

inline void PutF32(std::string& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

/** x, y, z as three floats. */
inline void PutVector(std::string& out, const vxVector3D& v) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}

/** Overwrites four bytes at `at` with v. */
inline void PatchU32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

} // namespace VorlixTest

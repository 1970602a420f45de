// Little-endian writing and patching of binary fixtures.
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
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
inline void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void PutI16(std::string& out, int16_t v) {
    PutU16(out, static_cast<uint16_t>(v));
}
inline void PutI32(std::string& out, int32_t v) {
    PutU32(out, static_cast<uint32_t>(v));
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
/** `text` in a field of `size` bytes, cut or padded with NULs. */
inline void PutName(std::string& out, const std::string& text, size_t size) {
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    out += field;
}

/** The 32-bit value at `offset`. */
inline uint32_t GetU32(const std::string& data, size_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data[offset + i])) << (8 * i);
    return v;
}

inline void SetU16(std::string& data, size_t offset, uint16_t v) {
    data[offset] = static_cast<char>(v & 0xff);
    data[offset + 1] = static_cast<char>(v >> 8);
}
inline void SetU32(std::string& data, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void SetF32(std::string& data, size_t offset, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    SetU32(data, offset, bits);
}
/** A copy of `data` with the 32-bit value at `offset` replaced. */
inline std::string PatchedU32(std::string data, size_t offset, uint32_t v) {
    SetU32(data, offset, v);
    return data;
}

} // namespace VorlixTest

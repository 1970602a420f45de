// Writing and patching of binary fixtures: little-endian by default, and the
// big-endian forms (ByteOrder::Big, the *BE functions) for formats that store
// their numbers with the most significant byte first.
#pragma once

#include <vorlix/vector3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace VorlixTest {

enum class ByteOrder { Little, Big };

namespace BinaryDetail {
/** The unsigned integer of `Size` bytes. */
template <size_t Size>
using Bits = std::conditional_t<
    Size == 1, uint8_t, std::conditional_t<Size == 2, uint16_t, std::conditional_t<Size == 4, uint32_t, uint64_t>>>;

/** The bit pattern of an integer or IEEE floating-point value. */
template <typename T>
Bits<sizeof(T)> BitsOf(T value) {
    static_assert(std::is_arithmetic<T>::value && sizeof(T) <= 8, "numbers only");
    Bits<sizeof(T)> bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

/** Index of the byte that holds bits 8 * i to 8 * i + 7 of a `size`-byte value. */
inline size_t BytePosition(size_t i, size_t size, ByteOrder order) {
    return order == ByteOrder::Little ? i : size - 1 - i;
}
} // namespace BinaryDetail

/** Replaces the sizeof(T) bytes at `offset` with an integer or floating-point value in the given order. */
template <typename T>
void SetValue(std::string& data, size_t offset, T value, ByteOrder order = ByteOrder::Little) {
    const auto bits = BinaryDetail::BitsOf(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        data[offset + BinaryDetail::BytePosition(i, sizeof(T), order)] = static_cast<char>((bits >> (8 * i)) & 0xff);
    }
}

/** Appends the sizeof(T) bytes of an integer or floating-point value in the given order. */
template <typename T>
void PutValue(std::string& out, T value, ByteOrder order = ByteOrder::Little) {
    const size_t offset = out.size();
    out.resize(offset + sizeof(T));
    SetValue(out, offset, value, order);
}

inline void PutU8(std::string& out, uint8_t v) {
    PutValue(out, v);
}
inline void PutU16(std::string& out, uint16_t v) {
    PutValue(out, v);
}
inline void PutU32(std::string& out, uint32_t v) {
    PutValue(out, v);
}
inline void PutU64(std::string& out, uint64_t v) {
    PutValue(out, v);
}
inline void PutI16(std::string& out, int16_t v) {
    PutValue(out, v);
}
inline void PutI32(std::string& out, int32_t v) {
    PutValue(out, v);
}
inline void PutF32(std::string& out, float f) {
    PutValue(out, f);
}
inline void PutF64(std::string& out, double d) {
    PutValue(out, d);
}
/** x, y, z as three floats. */
inline void PutVector(std::string& out, const vxVector3D& v) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}

inline void PutU16BE(std::string& out, uint16_t v) {
    PutValue(out, v, ByteOrder::Big);
}
inline void PutU32BE(std::string& out, uint32_t v) {
    PutValue(out, v, ByteOrder::Big);
}
inline void PutI16BE(std::string& out, int16_t v) {
    PutValue(out, v, ByteOrder::Big);
}
inline void PutF32BE(std::string& out, float f) {
    PutValue(out, f, ByteOrder::Big);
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
    SetValue(data, offset, v);
}
inline void SetU32(std::string& data, size_t offset, uint32_t v) {
    SetValue(data, offset, v);
}
inline void SetF32(std::string& data, size_t offset, float f) {
    SetValue(data, offset, f);
}
/** A copy of `data` with the 32-bit value at `offset` replaced. */
inline std::string PatchedU32(std::string data, size_t offset, uint32_t v) {
    SetU32(data, offset, v);
    return data;
}

} // namespace VorlixTest

// Byte order reversal of 2-, 4- and 8-byte values, in place or by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Vorlix {

// Reverses the byte order of single values or of whole arrays of words. Swap picks the 2-, 4- or
// 8-byte routine from the size of the type, Swapped does the same on a copy, and SwapRange takes
// the word width at run time. The class holds no state and cannot be instantiated. Swapping twice
// restores the original bytes.
class ByteSwap {
public:
    ByteSwap() = delete;

    static inline void Swap2(void* data) {
        uint8_t* p = static_cast<uint8_t*>(data);
        const uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }

    static inline void Swap4(void* data) {
        uint32_t v;
        // Copying through a local lets data have any alignment and avoids type-punned access to
        // the caller's object.
        std::memcpy(&v, data, 4);
        v = Swapped32(v);
        std::memcpy(data, &v, 4);
    }

    static inline void Swap8(void* data) {
        uint64_t v;
        std::memcpy(&v, data, 8);
        v = Swapped64(v);
        std::memcpy(data, &v, 8);
    }

    // Reverses the bytes of *value; one-byte types stay as they are.
    template <typename T>
    static inline void Swap(T* value) {
        static_assert(std::is_trivially_copyable<T>::value, "ByteSwap needs a plain value type");
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                      "ByteSwap handles 1, 2, 4 and 8 byte values");
        SwapBytes<sizeof(T)>(value);
    }

    template <typename T>
    static inline T Swapped(T value) {
        // value is the function's own copy, so the caller's variable stays unchanged.
        Swap(&value);
        return value;
    }

    // Reverses every complete `width`-byte word of a byte range (width 2, 4 or 8);
    // a trailing partial word is left alone.
    static inline void SwapRange(void* data, size_t bytes, size_t width) {
        uint8_t* p = static_cast<uint8_t*>(data);
        // With 10 bytes and width 4 this gives 2 words, and the last 2 bytes stay untouched. The
        // width must not be zero.
        const size_t words = bytes / width;
        for (size_t i = 0; i < words; ++i, p += width) {
            switch (width) {
            case 2: Swap2(p); break;
            case 4: Swap4(p); break;
            case 8: Swap8(p); break;
            // An unsupported width leaves at the first word, with nothing changed.
            default: return;
            }
        }
    }

private:
    static inline uint32_t Swapped32(uint32_t v) {
        // 0x11223344 becomes 0x44332211.
        return ((v & 0x000000FFu) << 24) | ((v & 0x0000FF00u) << 8) |
               ((v & 0x00FF0000u) >> 8) | ((v & 0xFF000000u) >> 24);
    }

    static inline uint64_t Swapped64(uint64_t v) {
        // Each half is reversed and the halves trade places, which together reverses all eight
        // bytes.
        return (static_cast<uint64_t>(Swapped32(static_cast<uint32_t>(v))) << 32) |
               Swapped32(static_cast<uint32_t>(v >> 32));
    }

    template <size_t N>
    static inline void SwapBytes(void* data) {
        // Size 1 matches no branch and so leaves the value alone.
        if (N == 2) {
            Swap2(data);
        } else if (N == 4) {
            Swap4(data);
        } else if (N == 8) {
            Swap8(data);
        }
    }
};

} // namespace Vorlix

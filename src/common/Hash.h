// SuperFastHash with a caller-given start value (0 for property keys), and a 64-bit bit mixer.
#pragma once

#include <cstdint>
#include <cstring>

namespace Vorlix {

inline uint32_t SuperFastHash(const char* data, uint32_t len = 0, uint32_t hash = 0) {
    if (!data) return 0;
    if (!len) len = static_cast<uint32_t>(std::strlen(data));

    auto get16 = [](const char* d) -> uint32_t {
        return static_cast<uint32_t>(static_cast<uint8_t>(d[0])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(d[1])) << 8);
    };

    const uint32_t rem = len & 3;
    len >>= 2;
    for (; len > 0; --len) {
        hash += get16(data);
        const uint32_t tmp = (get16(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        data += 4;
        hash += hash >> 11;
    }

    // Single trailing bytes are sign-extended, as in the published algorithm.
    switch (rem) {
    case 3:
        hash += get16(data);
        hash ^= hash << 16;
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[2]))) << 18;
        hash += hash >> 11;
        break;
    case 2:
        hash += get16(data);
        hash ^= hash << 11;
        hash += hash >> 17;
        break;
    case 1:
        hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*data)));
        hash ^= hash << 10;
        hash += hash >> 1;
        break;
    default:
        break;
    }

    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    return hash;
}

/** A 64-bit finaliser that spreads every input bit over the whole value, for open-addressing tables. */
inline uint64_t MixBits64(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

} // namespace Vorlix

// Small text helpers shared by the Collada parser's element readers.
#pragma once

#include <cstddef>

namespace Vorlix {
namespace ColladaParsing {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

/** Unsigned decimal digits at s, wrapping in 32 bits; false (s unchanged)
 *  when s holds no digit. */
inline bool ReadDecimal(const char*& s, size_t& out) {
    if (!IsDigit(*s)) return false;
    unsigned int value = 0;
    while (IsDigit(*s)) {
        value = value * 10u + static_cast<unsigned int>(*s - '0');
        ++s;
    }
    out = value;
    return true;
}

} // namespace ColladaParsing
} // namespace Vorlix

// Small text helpers shared by the Collada parser's element readers.
#pragma once

#include "common/ParsingUtils.h"

#include <cstdint>

namespace Vorlix {
namespace ColladaParsing {

/** Unsigned decimal digits at s into out; false (s unchanged) when s holds
 *  no digit. All digits are consumed; tooLarge tells that the value
 *  exceeds limit (at most 2^60), and out is then not meaningful. */
inline bool ReadDecimal(const char*& s, uint64_t limit, uint64_t& out, bool& tooLarge) {
    if (!IsDigit(*s)) return false;
    uint64_t value = static_cast<uint64_t>(*s++ - '0');
    // value stays at most limit * 10 + 9 below, which fits.
    while (value <= limit && IsDigit(*s)) value = value * 10u + static_cast<uint64_t>(*s++ - '0');
    tooLarge = value > limit;
    while (IsDigit(*s)) ++s;
    out = value;
    return true;
}

} // namespace ColladaParsing
} // namespace Vorlix

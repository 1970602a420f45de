// Small text helpers shared by the Collada parser's element readers.
#pragma once

#include "common/ParsingUtils.h"

#include <cstdint>

namespace Vorlix {
namespace ColladaParsing {

/** Unsigned decimal digits at s into out; false (s unchanged) when s holds
 *  no digit. All digits are consumed; tooLarge tells that the value
 *  exceeds limit, and out is then not meaningful. */
inline bool ReadDecimal(const char*& s, uint64_t limit, uint64_t& out, bool& tooLarge) {
    if (!IsDigit(*s)) return false;
    uint64_t value = 0;
    tooLarge = false;
    while (IsDigit(*s)) {
        if (!tooLarge) {
            value = value * 10u + static_cast<uint64_t>(*s - '0');
            tooLarge = value > limit;
        }
        ++s;
    }
    out = value;
    return true;
}

} // namespace ColladaParsing
} // namespace Vorlix

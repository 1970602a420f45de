// Small text helpers shared by the Collada parser's element readers.
#pragma once

#include "common/ParsingUtils.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorlix {
namespace ColladaParsing {

/** Unsigned decimal digits at s into out; false (s unchanged) when s holds
 *  no digit. All digits are consumed; tooLarge tells that the value
 *  exceeds limit (at most 2^60), and out is then not meaningful. */
inline bool ReadDecimal(const char*& s, uint64_t limit, uint64_t& out, bool& tooLarge) {
    const unsigned char* digits = reinterpret_cast<const unsigned char*>(s);
    if (!IsDigit(*s)) return false;
    if (limit >= 999999999u) {
        // Nine digits or fewer, the common case, cannot exceed the limit.
        uint32_t shortValue = static_cast<uint32_t>(digits[0] - '0');
        for (size_t i = 1; i < 9; ++i) {
            const unsigned int digit = static_cast<unsigned int>(digits[i]) - '0';
            if (digit > 9) {
                s += i;
                out = shortValue;
                tooLarge = false;
                return true;
            }
            shortValue = shortValue * 10u + digit;
        }
        if (!IsDigit(s[9])) {
            s += 9;
            out = shortValue;
            tooLarge = false;
            return true;
        }
    }
    uint64_t value = static_cast<uint64_t>(*s++ - '0');
    // value stays at most limit * 10 + 9 below, which fits.
    while (value <= limit && IsDigit(*s)) value = value * 10u + static_cast<uint64_t>(*s++ - '0');
    tooLarge = value > limit;
    while (IsDigit(*s)) ++s;
    out = value;
    return true;
}

/** Passes the blanks, tabs and line breaks that separate the values of a list. */
inline void SkipSeparators(const char*& s) {
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(*s);
        // Most often one blank, then what follows it.
        if (c != ' ' && (c > ' ' || (c != '\t' && c != '\r' && c != '\n'))) return;
        ++s;
    }
}

/** Appends to a vector through a pointer into room made ahead (value-initialised),
 *  which doubles when it runs out; the vector keeps what was appended. */
template <typename T>
class Appender {
public:
    Appender(std::vector<T>& vector, size_t room) : mVector(vector) {
        const size_t base = vector.size();
        mVector.resize(base + (room > 16 ? room : 16));
        mNext = mVector.data() + base;
        mEnd = mVector.data() + mVector.size();
    }
    ~Appender() { mVector.resize(static_cast<size_t>(mNext - mVector.data())); }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    /** The next element, to be written. */
    T& Next() {
        if (mNext == mEnd) Grow();
        return *mNext++;
    }

private:
    void Grow() {
        const size_t made = mVector.size();
        mVector.resize(2 * made);
        mNext = mVector.data() + made;
        mEnd = mVector.data() + mVector.size();
    }

    std::vector<T>& mVector;
    T* mNext = nullptr;
    T* mEnd = nullptr;
};

} // namespace ColladaParsing
} // namespace Vorlix

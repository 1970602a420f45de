// The line number of a position in a text, for error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vorlix {

/** Number (from 1) of the line of `text` that holds `at`; LF, CR LF and a lone
 *  CR end a line. `text` up to `at` must be readable and `at` at most its NUL. */
inline std::size_t LineNumberAt(const char* text, const char* at) {
    std::size_t line = 1;
    for (const char* c = text; c < at; ++c) {
        if (*c == '\n' || (*c == '\r' && c[1] != '\n')) {
            ++line;
        }
    }
    return line;
}

/** Line ends in [text, end) as LineNumberAt counts them; end[0] must be
 *  readable. Fast for text without CR. */
inline std::size_t CountLineEnds(const char* text, const char* end) {
    if (std::memchr(text, '\r', static_cast<std::size_t>(end - text))) {
        return LineNumberAt(text, end) - 1;
    }
    // Eight bytes at a time: the high bit of each byte that is '\n'.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    std::size_t count = 0;
    const char* c = text;
    for (; end - c >= 8; c += 8) {
        std::uint64_t word;
        std::memcpy(&word, c, 8);
        const std::uint64_t y = word ^ (kOnes * '\n');
        const std::uint64_t zero = ~(((y & kLow7) + kLow7) | y | kLow7);
        count += static_cast<std::size_t>(((zero >> 7) * kOnes) >> 56);
    }
    for (; c < end; ++c) {
        count += *c == '\n';
    }
    return count;
}

} // namespace Vorlix

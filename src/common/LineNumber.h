// The line number of a position in a text, for error messages.
#pragma once

#include <cstddef>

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

} // namespace Vorlix

// ASCII case folding that ignores the locale: only 'A'..'Z' and 'a'..'z' change.
#pragma once

#include <string>

namespace Vorlix {
namespace Ascii {

inline char ToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char ToUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/** The text with 'A'..'Z' lowered. */
inline std::string ToLower(std::string text) {
    for (char& c : text) c = ToLower(c);
    return text;
}

/** Whether the two texts are equal with 'A'..'Z' lowered. */
inline bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && ToLower(*a) == ToLower(*b); ++a, ++b) {
    }
    return ToLower(*a) == ToLower(*b);
}

/** Whether text begins with prefix, 'A'..'Z' lowered in both; reads text no
 *  further than its NUL. */
inline bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (ToLower(*text) != ToLower(*prefix)) return false;
    }
    return true;
}

} // namespace Ascii
} // namespace Vorlix

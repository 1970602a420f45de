#include "common/RemoveComments.h"
#include "common/ParsingUtils.h"

#include <cstring>

namespace Vorlix {

namespace {

// The next place at or after p, outside quoted text, where `marker` begins; null
// at the end of the buffer. Quoted text runs from a quote to the next quote of
// either kind; an unclosed quote runs to the end.
char* FindUnquoted(char* p, const char* marker, size_t len) {
    while (*p) {
        if (IsQuote(*p)) {
            ++p;
            while (*p && !IsQuote(*p)) {
                ++p;
            }
            if (*p) {
                ++p;
            }
        } else if (std::strncmp(p, marker, len) == 0) {
            return p;
        } else {
            ++p;
        }
    }
    return nullptr;
}

} // namespace

void CommentRemover::RemoveLineComments(const char* marker, char* buffer, char replacement) {
    if (!marker || !buffer || !*marker) {
        return;
    }
    const size_t len = std::strlen(marker);
    for (char* p = FindUnquoted(buffer, marker, len); p; p = FindUnquoted(p, marker, len)) {
        while (*p && *p != '\r' && *p != '\n') {
            *p++ = replacement;
        }
    }
}

void CommentRemover::RemoveMultiLineComments(const char* startMarker, const char* endMarker, char* buffer,
                                             char replacement) {
    if (!startMarker || !endMarker || !buffer || !*startMarker || !*endMarker) {
        return;
    }
    const size_t startLen = std::strlen(startMarker);
    const size_t endLen = std::strlen(endMarker);
    for (char* p = FindUnquoted(buffer, startMarker, startLen); p; p = FindUnquoted(p, startMarker, startLen)) {
        // The end marker may overlap the start marker ("/*/" is one comment).
        while (*p && std::strncmp(p, endMarker, endLen) != 0) {
            *p++ = replacement;
        }
        if (*p) {
            for (size_t i = 0; i < endLen; ++i) {
                *p++ = replacement;
            }
        }
    }
}

} // namespace Vorlix

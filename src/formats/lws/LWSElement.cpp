#include "formats/lws/LWSElement.h"

#include "common/InputLimits.h"
#include "formats/lws/LWSImporter.h"

#include <cstring>

namespace Vorlix {
namespace LWS {

namespace {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
inline bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}
inline void SkipBlanks(const char*& p) {
    while (IsBlank(*p)) ++p;
}
inline void SkipBlanksAndLineEnds(const char*& p) {
    while (IsBlank(*p) || IsLineEnd(*p)) ++p;
}
// To the end of the line and past the line ends behind it.
inline void SkipLine(const char*& p) {
    while (*p && !IsLineEnd(*p)) ++p;
    while (IsLineEnd(*p)) ++p;
}

} // namespace

void Element::Parse(const char*& p) {
    // Open blocks, innermost last: nesting is walked without recursion.
    std::vector<Element*> open{this};
    for (;;) {
        SkipBlanksAndLineEnds(p);
        if (*p == '\0') return;
        if (*p == '}') {
            if (open.size() == 1) return;
            open.pop_back();
            SkipLine(p);
            continue;
        }
        bool opensBlock = false;
        if (*p == '{') {
            ++p;
            SkipBlanks(p);
            // Blocks deeper than a node tree may be are read as plain lines.
            opensBlock = open.size() < Limits::kMaxNodeDepth;
        }
        Element* parent = open.back();
        parent->mChildren.emplace_back();
        Element& child = parent->mChildren.back();
        const char* start = p;
        while (*p && !IsBlank(*p) && !IsLineEnd(*p)) ++p;
        child.mKeyword.assign(start, size_t(p - start));
        SkipBlanks(p);

        if (child.mKeyword == "Plugin") {
            LWSImporter::LogDebug("Skipping over plugin-specific data");
            for (;;) {
                SkipBlanksAndLineEnds(p);
                if (*p == '\0') return;
                const bool last = std::strncmp(p, "EndPlugin", 9) == 0;
                SkipLine(p);
                if (last) break;
            }
            continue;
        }
        start = p;
        while (*p && !IsLineEnd(*p)) ++p;
        child.mArguments.assign(start, size_t(p - start));
        while (IsLineEnd(*p)) ++p;
        if (opensBlock) open.push_back(&child);
    }
}

} // namespace LWS
} // namespace Vorlix

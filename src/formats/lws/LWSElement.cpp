/*
 * Turns the text of a scene file into a tree of lines in a single pass, with a stack of open
 * blocks in place of recursion. Each line is split at its first blank into keyword and arguments
 * and added to the innermost open block.
 */
#include "formats/lws/LWSElement.h"

#include "common/InputLimits.h"
#include "common/ParsingUtils.h"
#include "formats/lws/LWSImporter.h"

#include <cstring>

namespace Vorlix {
namespace LWS {

void Element::Parse(const char*& p) {
    // Open blocks, innermost last: nesting is walked without recursion.
    std::vector<Element*> open{this};
    for (;;) {
        SkipSpacesAndLineEnd(&p);
        if (*p == '\0') return;
        if (*p == '}') {
            // A "}" with just this element open ends the parse, and `p` stays on it for the
            // caller.
            if (open.size() == 1) return;
            open.pop_back();
            SkipLine(p, &p);
            continue;
        }
        bool opensBlock = false;
        if (*p == '{') {
            ++p;
            SkipSpaces(&p);
            // Blocks deeper than a node tree may be are read as plain lines.
            opensBlock = open.size() < Limits::kMaxNodeDepth;
        }
        Element* parent = open.back();
        parent->mChildren.emplace_back();
        Element& child = parent->mChildren.back();
        const char* start = p;
        while (!IsSpaceOrNewLine(*p)) ++p;
        child.mKeyword.assign(start, size_t(p - start));
        SkipSpaces(&p);

        // The element stays in the tree with empty arguments, while the lines through "EndPlugin"
        // are dropped.
        if (child.mKeyword == "Plugin") {
            LWSImporter::LogDebug("Skipping over plugin-specific data");
            for (;;) {
                SkipSpacesAndLineEnd(&p);
                if (*p == '\0') return;
                const bool last = std::strncmp(p, "EndPlugin", 9) == 0;
                SkipLine(p, &p);
                if (last) break;
            }
            continue;
        }
        start = p;
        while (!IsLineEnd(*p)) ++p;
        child.mArguments.assign(start, size_t(p - start));
        while (*p == '\r' || *p == '\n') ++p;
        // The pointer stays valid because the parent's list gets no further child until this block
        // is popped.
        if (opensBlock) open.push_back(&child);
    }
}

} // namespace LWS
} // namespace Vorlix

// The line tree of a LightWave scene file: one element per line, the lines of
// a brace block as children of the line that opens it.
#pragma once

#include <string>
#include <vector>

namespace Vorlix {
namespace LWS {

struct Element {
    std::string mKeyword;
    std::string mArguments;
    std::vector<Element> mChildren;

    /** Appends the lines from `buffer` (NUL-terminated) to mChildren, nesting brace blocks,
     *  until the end of the text or a "}" line at this level. */
    void Parse(const char*& buffer);
};

} // namespace LWS
} // namespace Vorlix

// Scanning steps shared by the OBJ and MTL parsers.
//
// Both scan a NUL-terminated text in place. `end` is the position of that
// NUL; no scan moves past it. Unlike the general line helpers, these treat a
// form feed as a line end and NUL bytes inside the text as ordinary
// characters, so binary garbage can neither end a scan early nor stall it.
#pragma once

#include "common/AsciiCase.h"
#include "common/LineNumber.h"
#include "common/MemoryAccount.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <stdexcept>
#include <string>

namespace Vorlix {
namespace ObjTools {

/** Line feed, carriage return or form feed. */
inline bool IsLineEndChar(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}

/** What may follow a statement keyword: a blank, a line end or a NUL. */
inline bool IsKeywordEnd(char c) {
    return IsSpace(c) || IsLineEndChar(c) || c == '\0';
}

/** Past spaces and tabs; stops at the latest on the terminating NUL. */
inline const char* SkipBlanks(const char* p) {
    SkipSpaces(&p);
    return p;
}

/** Past the next line end, then past the blanks at the start of the next line. */
inline const char* SkipLine(const char* p, const char* end) {
    while (p != end && !IsLineEndChar(*p)) ++p;
    if (p != end) ++p;
    return SkipBlanks(p);
}

/** Past the current word and the blanks after it; stops at a line end. */
inline const char* SkipToken(const char* p, const char* end) {
    while (p != end && !IsSpace(*p) && !IsLineEndChar(*p)) ++p;
    return SkipBlanks(p);
}

/** End of the word at p: the next blank, line end or `end`. */
inline const char* WordEnd(const char* p, const char* end) {
    while (p != end && !IsSpace(*p) && !IsLineEndChar(*p)) ++p;
    return p;
}

/** True at a line end or at `end`. */
inline bool AtLineEnd(const char* p, const char* end) {
    return p == end || IsLineEndChar(*p);
}

/** Whether the keyword (whole word, case-sensitive) stands at p. Unlike
 *  TokenMatch it moves nothing, so a keyword alone on its line does not
 *  take the next line's text with it. */
inline bool IsKeyword(const char* p, const char* keyword, unsigned int len) {
    for (unsigned int i = 0; i < len; ++i) {
        if (p[i] != keyword[i]) return false; // stops at the NUL as well
    }
    return IsKeywordEnd(p[len]);
}

/** Re-runs the number parser over the word alone, so that its error quotes
 *  the word instead of the text that follows it. */
[[noreturn]] inline void ThrowForWord(const char* p, const char* end) {
    const char* e = WordEnd(p, end);
    const std::string word(p, e);
    float unused = 0.f;
    fast_atoreal_move<float>(word.c_str(), unused, true);
    throw std::invalid_argument("The string \"" + word + "\" cannot be converted into a value.");
}

/** Reads the number of the word at p (blanks before it skipped) and returns the
 *  end of the word; text after the number within the word is passed over.
 *  An empty word or one that starts with no number throws. */
inline const char* ReadFloatWord(const char* p, const char* end, float& out) {
    p = SkipBlanks(p);
    const char* q;
    try {
        q = fast_atoreal_move<float>(p, out, true);
    } catch (const std::exception&) {
        PassResourceFailures();
        ThrowForWord(p, end);
    }
    return WordEnd(q, end);
}

/** A number error that already names its line: a file that includes the one
 *  it comes from passes it on unchanged. */
class LocatedError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/** The error with the line of `at` in `text` and, when given, the file name. */
[[noreturn]] inline void ThrowWithLine(const std::invalid_argument& error, const char* text, const char* at,
                                       const std::string& file = std::string()) {
    std::string message = std::string(error.what()) + " (line " + std::to_string(LineNumberAt(text, at));
    if (!file.empty()) message += " of " + file;
    throw LocatedError(message + ")");
}

} // namespace ObjTools
} // namespace Vorlix

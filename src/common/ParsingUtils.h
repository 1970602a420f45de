// Character tests and skipping helpers for NUL-terminated text buffers.
// None of them reads past the terminating NUL.
#pragma once

#include "common/AsciiCase.h"

namespace Vorlix {

// Blank: space or tab.
template <class char_t>
inline bool IsSpace(char_t in) {
    return in == ' ' || in == '\t';
}

// Line end: CR, LF or the terminating NUL.
template <class char_t>
inline bool IsLineEnd(char_t in) {
    return in == '\r' || in == '\n' || in == '\0';
}

// Blank or line end (space, tab, CR, LF, NUL).
template <class char_t>
inline bool IsSpaceOrNewLine(char_t in) {
    return IsSpace<char_t>(in) || IsLineEnd<char_t>(in);
}

// Blank, CR or LF; unlike IsSpaceOrNewLine, not the NUL.
template <class char_t>
inline bool IsSpaceOrLineBreak(char_t in) {
    return IsSpace<char_t>(in) || in == '\r' || in == '\n';
}

// Quote: '"' or '\''.
template <class char_t>
inline bool IsQuote(char_t in) {
    return in == '"' || in == '\'';
}

// Decimal digit '0'..'9' (one unsigned compare).
template <class char_t>
inline bool IsDigit(char_t in) {
    return static_cast<unsigned int>(in - '0') < 10u;
}

// ASCII letter 'a'..'z' or 'A'..'Z': setting bit 5 lowers a capital, and only
// letters then fall into 'a'..'z'.
template <class char_t>
inline bool IsLetter(char_t in) {
    return static_cast<unsigned int>((in | 0x20) - 'a') < 26u;
}

// ASCII letter or decimal digit.
template <class char_t>
inline bool IsLetterOrDigit(char_t in) {
    return IsLetter<char_t>(in) || IsDigit<char_t>(in);
}

// Value 0..15 of a hexadecimal digit (either case); -1 for any other character.
template <class char_t>
inline int HexDigitValue(char_t in) {
    if (IsDigit<char_t>(in)) return static_cast<int>(in - '0');
    const unsigned int letter = static_cast<unsigned int>((in | 0x20) - 'a');
    return letter < 6u ? static_cast<int>(letter) + 10 : -1;
}

// Skips blanks; false when the position reached holds a line end.
template <class char_t>
inline bool SkipSpaces(const char_t* in, const char_t** out) {
    while (IsSpace<char_t>(*in)) {
        ++in;
    }
    *out = in;
    return !IsLineEnd<char_t>(*in);
}

template <class char_t>
inline bool SkipSpaces(const char_t** inout) {
    return SkipSpaces<char_t>(*inout, inout);
}

// Skips blanks, CR and LF; false when it stopped on the NUL.
template <class char_t>
inline bool SkipSpacesAndLineEnd(const char_t** inout) {
    const char_t* in = *inout;
    while (IsSpaceOrLineBreak<char_t>(*in)) {
        ++in;
    }
    *inout = in;
    return *in != '\0';
}

// Moves to the end of the current line: its CR, LF or the NUL.
template <class char_t>
inline void SkipToLineEnd(const char_t*& in) {
    while (!IsLineEnd<char_t>(*in)) {
        ++in;
    }
}

// End of the word at `in`: the next blank, line end or NUL.
template <class char_t>
inline const char_t* WordEnd(const char_t* in) {
    while (!IsSpaceOrNewLine<char_t>(*in)) {
        ++in;
    }
    return in;
}

// Moves to the start of the next non-empty line; false at the NUL.
template <class char_t>
inline bool SkipLine(const char_t* in, const char_t** out) {
    while (*in != '\r' && *in != '\n' && *in != '\0') {
        ++in;
    }
    while (*in == '\r' || *in == '\n') {
        ++in;
    }
    *out = in;
    return *in != '\0';
}

namespace ParsingDetail {

// Matches the `len` characters of `token` at `in`, compared as `same` says, and
// the blank, line end or NUL after them; on a match `in` moves past the token and
// a separator that is not the NUL. The separator is read in the same loop as the
// token, so nothing past a NUL inside the token is ever read.
template <class char_t, class Same>
inline bool MatchToken(char_t*& in, const char* token, unsigned int len, Same same) {
    for (unsigned int i = 0;; ++i) {
        const char c = in[i];
        if (i == len) {
            if (!IsSpaceOrNewLine<char>(c)) return false;
            in += (c == '\0') ? len : len + 1;
            return true;
        }
        if (c == '\0' || !same(c, token[i])) return false;
    }
}

} // namespace ParsingDetail

// True when the `len` characters at `in` equal those of `token` and a blank or
// line end follows; `in` then moves past the token and its separator. A NUL
// among the first `len` characters of `in` means no match.
template <class char_t>
inline bool TokenMatch(char_t*& in, const char* token, unsigned int len) {
    return ParsingDetail::MatchToken(in, token, len, [](char a, char b) { return a == b; });
}

// TokenMatch ignoring ASCII case.
template <class char_t>
inline bool TokenMatchI(char_t*& in, const char* token, unsigned int len) {
    return ParsingDetail::MatchToken(in, token, len,
                                     [](char a, char b) { return Ascii::ToLower(a) == Ascii::ToLower(b); });
}

} // namespace Vorlix

// Text FBX tokenizer: one pass over the 0-terminated buffer, a token at a time.
#include "formats/fbx/FBXTokenizer.h"

#include <vorlix/DeadlyImportError.h>

namespace Vorlix {
namespace FBX {

TokenSource::~TokenSource() = default;

size_t TokenSource::SkipValues(Token&, const char*&) {
    return 0;
}

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool IsSpaceOrLineEnd(char c) {
    return c == ' ' || c == '\t' || IsLineEnd(c);
}

// Bytes that are neither special characters, white space nor the end.
struct DataCharacters {
    bool data[256];
};
constexpr DataCharacters kDataCharacters = [] {
    DataCharacters t{};
    for (int c = 0; c < 256; ++c) {
        t.data[c] = true;
    }
    for (unsigned char c : {'\0', '"', ',', ':', ';', '{', '}', ' ', '\t', '\r', '\n'}) {
        t.data[c] = false;
    }
    return t;
}();

bool IsDataChar(char c) {
    return kDataCharacters.data[static_cast<unsigned char>(c)];
}

// The end of the run of data characters at p; four at a time while they
// last (a check stops at the first other byte, the terminating 0 at the latest).
const char* PassData(const char* p) {
    while (IsDataChar(p[0]) && IsDataChar(p[1]) && IsDataChar(p[2]) && IsDataChar(p[3])) {
        p += 4;
    }
    while (IsDataChar(*p)) {
        ++p;
    }
    return p;
}

unsigned ColumnsOf(char c) {
    return c == '\t' ? 4u : 1u;
}

// Bytes of a string one column wide that end no line and no string.
constexpr DataCharacters kPlainInString = [] {
    DataCharacters t{};
    for (int c = 0; c < 256; ++c) {
        t.data[c] = true;
    }
    for (unsigned char c : {'\0', '"', '\t', '\r', '\n'}) {
        t.data[c] = false;
    }
    return t;
}();

// From a character inside a string, at (line, column), to the closing quote
// or the end of the text, with the position the tokenizer gives it: a tab is
// four columns wide, a line break stands at column 0 of its new line.
const char* PassString(const char* p, uint32_t& line, uint32_t& column) {
    for (;;) {
        const char c = *p;
        if (c == '"' || c == '\0') {
            return p;
        }
        if (kPlainInString.data[static_cast<unsigned char>(c)]) {
            const char* run = p;
            do {
                ++p;
            } while (kPlainInString.data[static_cast<unsigned char>(*p)]);
            column += static_cast<uint32_t>(p - run);
        } else {
            column += ColumnsOf(c);
            ++p;
        }
        if (IsLineEnd(*p)) {
            ++line;
            column = 0;
        }
    }
}

} // namespace

TextTokenizer::TextTokenizer(const char* input) : mCur(input) {}

void TextTokenizer::Fail(const std::string& message) {
    mFailed = true;
    throw DeadlyImportError(Util::AddLineAndColumn("FBX-Tokenize", message, mLine, mColumn));
}

// A token never holds white space outside quotes nor an odd number of quotes:
// white space ends a word and a quote inside one fails, so the pending range
// goes out as it is.
void TextTokenizer::Emit(TokenType type, bool required) {
    if (mBegin && mEnd) {
        Queue(Token(mBegin, mEnd + 1, type, mLine, mColumn));
    } else if (required) {
        Fail("unexpected character, expected data token");
    }
    mBegin = mEnd = nullptr;
}

bool TextTokenizer::Fill() {
    while (mQueued == 0) {
        if (mDone) {
            return false;
        }
        const char c = *mCur;
        if (c == '\0') {
            // The file may end right after its last value, but not inside a string.
            if (mInQuotes) {
                Fail("non-terminated double quotes");
            }
            Emit(TOK_DATA, false);
            mDone = true;
            continue;
        }
        if (IsLineEnd(c)) {
            ++mLine;
            mColumn = 0;
        }
        if (mInComment && !IsLineEnd(c)) {
            // The rest of the line at once.
            do {
                mColumn += ColumnsOf(*mCur);
                ++mCur;
            } while (*mCur != '\0' && !IsLineEnd(*mCur));
            continue;
        }
        if (mInQuotes) {
            if (c == '"') {
                mEnd = mCur;
                mInQuotes = false;
                Emit(TOK_DATA, false);
                mPendingData = false;
                mColumn += 1;
                ++mCur;
                continue;
            }
            // The rest of the string at once, up to its closing quote.
            mCur = PassString(mCur, mLine, mColumn);
            continue;
        }

        mInComment = false;
        switch (c) {
        case '"':
            if (mBegin) {
                Fail("unexpected double-quote");
            }
            mBegin = mCur;
            mInQuotes = true;
            break;
        case ',':
            if (mPendingData) {
                Emit(TOK_DATA, true);
            }
            Queue(Token(mCur, mCur + 1, TOK_COMMA, mLine, mColumn));
            break;
        case ':':
            if (!mPendingData) {
                Fail("unexpected colon");
            }
            Emit(TOK_KEY, true);
            break;
        case ';':
            Emit(TOK_DATA, false);
            mInComment = true;
            break;
        case '{':
            Emit(TOK_DATA, false);
            if (++mDepth > kMaxNestingDepth) {
                Fail("brackets nested too deeply");
            }
            Queue(Token(mCur, mCur + 1, TOK_OPEN_BRACKET, mLine, mColumn));
            break;
        case '}':
            Emit(TOK_DATA, false);
            if (mDepth > 0) {
                --mDepth;
            }
            Queue(Token(mCur, mCur + 1, TOK_CLOSE_BRACKET, mLine, mColumn));
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            if (mBegin) {
                // A key may be separated from its colon by whitespace.
                const char* peek = mCur + 1;
                while (IsSpaceOrLineEnd(*peek)) {
                    ++peek;
                }
                if (*peek == ':') {
                    mColumn += ColumnsOf(c);
                    for (++mCur; mCur != peek; ++mCur) {
                        if (IsLineEnd(*mCur)) {
                            ++mLine;
                            mColumn = 0;
                        }
                        mColumn += ColumnsOf(*mCur);
                    }
                    Emit(TOK_KEY, false);
                    mPendingData = false;
                    break; // the colon is counted below
                }
                Emit(TOK_DATA, false);
            }
            mPendingData = false;
            // The blanks and line breaks that follow at once.
            while (IsSpaceOrLineEnd(mCur[1])) {
                mColumn += ColumnsOf(*mCur);
                ++mCur;
                if (IsLineEnd(*mCur)) {
                    ++mLine;
                    mColumn = 0;
                }
            }
            break;
        default:
            if (!mBegin) {
                mBegin = mCur;
            }
            // The rest of the word at once: data characters neither end a line nor are tabs.
            {
                const char* last = PassData(mCur + 1) - 1;
                mColumn += static_cast<uint32_t>(last - mCur);
                mCur = last;
            }
            mEnd = mCur;
            mPendingData = true;
            break;
        }
        mColumn += ColumnsOf(*mCur);
        ++mCur;
    }
    return true;
}

bool TextTokenizer::Next(Token& out) {
    if (mHead == mQueued) {
        mHead = mQueued = 0;
        if (!Fill()) {
            return false;
        }
    }
    out = mQueue[mHead++];
    return true;
}

// Long lists of numbers ("a: 1,2,3,...") at the speed of a scan: a word
// directly followed by a comma goes out as its value and the comma, the blanks
// and line breaks before a word only count. Anything else (a quote, a comment,
// a bracket, two commas, a word not followed by a comma) is left where it
// starts, in the state the characters before it left, for Next.
size_t TextTokenizer::SkipValues(Token& lastComma, const char*& valuesEnd) {
    if (mHead != mQueued || mDone || mInComment || mInQuotes || mBegin) {
        return 0;
    }
    const char* p = mCur;
    uint32_t line = mLine;
    uint32_t column = mColumn;
    bool pending = mPendingData;
    size_t count = 0;
    for (;;) {
        for (;; ++p) {
            const char c = *p;
            if (c == ' ') {
                column += 1;
            } else if (c == '\t') {
                column += 4;
            } else if (IsLineEnd(c)) {
                ++line;
                column = 1;
            } else {
                break;
            }
            pending = false;
        }
        if (!IsDataChar(*p)) {
            break;
        }
        const char* word = p;
        p = PassData(p);
        column += static_cast<uint32_t>(p - word);
        if (*p != ',') {
            // The word ends otherwise: Next reads what ends it.
            mBegin = word;
            mEnd = p - 1;
            pending = true;
            break;
        }
        lastComma = Token(p, p + 1, TOK_COMMA, line, column);
        valuesEnd = p;
        ++column;
        ++p;
        pending = true;
        ++count;
    }
    mCur = p;
    mLine = line;
    mColumn = column;
    mPendingData = pending;
    return count;
}

// Between the values of a list there are only commas, white space and comments.
const char* TextValueScanner::Seek() {
    while (mCur < mEnd) {
        const char c = *mCur;
        if (c == ',' || IsSpaceOrLineEnd(c)) {
            ++mCur;
        } else if (c == ';') {
            while (mCur < mEnd && !IsLineEnd(*mCur)) {
                ++mCur;
            }
        } else {
            return mCur;
        }
    }
    return nullptr;
}

const char* TextValueScanner::Pass(const char* from) {
    const char* p = mCur;
    if (*p == '"') {
        ++p;
        while (p < mEnd && *p != '"') {
            ++p;
        }
        if (p < mEnd) {
            ++p;
        }
    } else {
        if (from > p) {
            p = from;
        }
        while (p < mEnd && IsDataChar(*p)) {
            ++p;
        }
        if (p == mCur) {
            ++p;
        }
    }
    mCur = p;
    return p;
}

// The tokenizer has read the list before: between its values there are only
// commas, blanks, line breaks and comments. A value carries the position of
// the character that ends it, as the tokenizer gave it; a line break stands
// at column 0 of its new line.
void ReadTextValues(const Token& first, size_t count, Token* out) {
    if (count == 0) {
        return;
    }
    out[0] = first;
    const bool quoted = *first.begin() == '"';
    // The character that ended the first value: a string's closing quote is
    // passed, a word's end may be a separator or start a comment.
    const char* p = quoted ? first.end() - 1 : first.end();
    uint32_t line = first.Line();
    uint32_t column = first.Column();
    auto next = [&] {
        column += ColumnsOf(*p);
        ++p;
        if (IsLineEnd(*p)) {
            ++line;
            column = 0;
        }
    };
    if (quoted) {
        next();
    }
    for (size_t i = 1; i < count;) {
        const char c = *p;
        if (c == '\0') {
            throw DeadlyImportError("FBX-Tokenize value list ends early");
        }
        if (c == ';') {
            do {
                next();
            } while (*p != '\0' && !IsLineEnd(*p));
        } else if (c == ',' || IsSpaceOrLineEnd(c)) {
            next();
        } else if (c == '"') {
            const char* begin = p;
            next();
            p = PassString(p, line, column);
            if (*p == '\0') {
                throw DeadlyImportError("FBX-Tokenize value list ends early");
            }
            out[i++] = Token(begin, p + 1, TOK_DATA, line, column);
            next();
        } else {
            // Data characters are one column wide and end no line.
            const char* begin = p;
            p = PassData(p + 1);
            column += static_cast<uint32_t>(p - begin);
            if (IsLineEnd(*p)) {
                ++line;
                column = 0;
            }
            out[i++] = Token(begin, p, TOK_DATA, line, column);
        }
    }
}

void Tokenize(TokenList& tokens, const char* input) {
    TextTokenizer t(input);
    Token tok;
    while (t.Next(tok)) {
        tokens.push_back(tok);
    }
}

} // namespace FBX
} // namespace Vorlix

// Text FBX tokenizer: one pass over the 0-terminated buffer, a token at a time.
#include "formats/fbx/FBXTokenizer.h"

#include <vorlix/DeadlyImportError.h>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VX_FBX_TEXT_BLOCKS 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#endif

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

// What a character outside strings and comments does.
enum CharClass : uint8_t { kData, kBlank, kQuote, kComma, kColon, kSemicolon, kOpen, kClose, kEnd };
struct CharClasses {
    uint8_t cls[256];
};
constexpr CharClasses kCharClass = [] {
    CharClasses t{};
    for (int c = 0; c < 256; ++c) {
        t.cls[c] = kData;
    }
    t.cls[0] = kEnd;
    for (unsigned char c : {' ', '\t', '\r', '\n'}) {
        t.cls[c] = kBlank;
    }
    t.cls[static_cast<unsigned char>('"')] = kQuote;
    t.cls[static_cast<unsigned char>(',')] = kComma;
    t.cls[static_cast<unsigned char>(':')] = kColon;
    t.cls[static_cast<unsigned char>(';')] = kSemicolon;
    t.cls[static_cast<unsigned char>('{')] = kOpen;
    t.cls[static_cast<unsigned char>('}')] = kClose;
    return t;
}();

// Bytes that are neither special characters, white space nor the end.
bool IsDataChar(char c) {
    return kCharClass.cls[static_cast<unsigned char>(c)] == kData;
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

// A line break at p opens the next line, at column 0.
void AtLineBreak(const char* p, uint32_t& line, uint32_t& column) {
    if (IsLineEnd(*p)) {
        ++line;
        column = 0;
    }
}

// Passes the character at p; a line break it arrives at opens the next line.
void Step(const char*& p, uint32_t& line, uint32_t& column) {
    column += ColumnsOf(*p);
    ++p;
    AtLineBreak(p, line, column);
}

// Columns of the blanks and line breaks; 0 for the other bytes.
struct BlankColumns {
    uint8_t n[256];
};
constexpr BlankColumns kBlankColumns = [] {
    BlankColumns t{};
    for (unsigned char c : {' ', '\r', '\n'}) {
        t.n[c] = 1;
    }
    t.n[static_cast<unsigned char>('\t')] = 4;
    return t;
}();

// A comma and one blank before a value, mostly what separates two: passed at
// once; false, with nothing passed, for anything else.
bool PassCommaAndBlank(const char*& p, uint32_t& column) {
    if (p[0] != ',' || p[1] != ' ' || kBlankColumns.n[static_cast<unsigned char>(p[2])] != 0) {
        return false;
    }
    p += 2;
    column += 2;
    return true;
}

// From a blank or line break at p, at (line, column), past the run of them,
// with the position of the byte after it (see PassString).
const char* PassBlanks(const char* p, uint32_t& line, uint32_t& column) {
    uint32_t l = line;
    uint32_t c = column;
    unsigned char b = static_cast<unsigned char>(*p);
    do {
        c += kBlankColumns.n[b];
        b = static_cast<unsigned char>(*++p);
        if (b == '\n' || b == '\r') {
            ++l;
            c = 0;
        }
    } while (kBlankColumns.n[b] != 0);
    line = l;
    column = c;
    return p;
}

// Bytes of a string one column wide that end no line and no string.
struct ByteSet {
    bool data[256];
};
constexpr ByteSet kPlainInString = [] {
    ByteSet t{};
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
        AtLineBreak(p, line, column);
    }
}

#ifdef VX_FBX_TEXT_BLOCKS
unsigned HighestBit(unsigned bits) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index = 0;
    _BitScanReverse(&index, bits);
    return static_cast<unsigned>(index);
#else
    return 31u - static_cast<unsigned>(__builtin_clz(bits));
#endif
}

// From the start of a word, the blocks of 16 bytes before `limit` made only of
// number characters and commas, never two in a row: where the word after the
// last of their commas starts (p if there is none), and how many commas they hold.
#if defined(_MSC_VER) && !defined(__clang__)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
const char* PassNumberBlocks(const char* p, const char* limit, size_t& commas) {
    const __m128i below0 = _mm_set1_epi8('0' - 1);
    const __m128i above9 = _mm_set1_epi8('9' + 1);
    const char* resume = p;
    unsigned commaBefore = 0;
    while (limit - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i comma = _mm_cmpeq_epi8(v, _mm_set1_epi8(','));
        __m128i number = _mm_and_si128(_mm_cmpgt_epi8(v, below0), _mm_cmplt_epi8(v, above9));
        number = _mm_or_si128(number, _mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
        number = _mm_or_si128(number, _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
        number = _mm_or_si128(number, _mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
        number = _mm_or_si128(number, _mm_cmpeq_epi8(v, _mm_set1_epi8('e')));
        number = _mm_or_si128(number, _mm_cmpeq_epi8(v, _mm_set1_epi8('E')));
        const unsigned commaBits = static_cast<unsigned>(_mm_movemask_epi8(comma));
        const unsigned all = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(number, comma)));
        if (all != 0xffffu || (commaBits & ((commaBits << 1) | commaBefore)) != 0) {
            break;
        }
        if (commaBits != 0) {
            // Comma bytes are all ones: their sum over 255.
            const __m128i sums = _mm_sad_epu8(comma, _mm_setzero_si128());
            commas += static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4)) / 255u;
            resume = p + HighestBit(commaBits) + 1;
        }
        commaBefore = commaBits >> 15;
        p += 16;
    }
    return resume;
}

// The blocks of numbers and commas from the word at p on, as PassNumberBlocks
// finds them: p moves to where the word after their last comma starts, their
// commas are added to `count` and their bytes to `column`; false for none.
bool PassNumberRun(const char*& p, const char* limit, uint32_t& column, size_t& count) {
    size_t commas = 0;
    const char* resume = PassNumberBlocks(p, limit, commas);
    if (resume == p) {
        return false;
    }
    count += commas;
    column += static_cast<uint32_t>(resume - p);
    p = resume;
    return true;
}
#endif
} // namespace

TextTokenizer::TextTokenizer(const char* input, size_t length) : mCur(input), mLimit(input + length) {
    if (IsLineEnd(*input)) {
        mLine = 2;
        mColumn = 0;
    }
}

void TextTokenizer::Fail(const char* message, uint32_t line, uint32_t column) {
    mFailed = true;
    throw DeadlyImportError(Util::AddLineAndColumn("FBX-Tokenize", message, line, column));
}

// A token never holds white space outside quotes nor an odd number of quotes:
// white space ends a word and a quote inside one fails. A token carries the
// position of the character that ends it.
bool TextTokenizer::Fill(Token& out) {
    if (mDone) {
        return false;
    }
    const char* p = mCur;
    uint32_t line = mLine;
    uint32_t column = mColumn;
    const char* word = mWord;
    const char* wordEnd = mWordEnd;
    bool pending = mPendingData;
    unsigned made = 0;
    auto put = [&](const Token& t) {
        if (made++ == 0) {
            out = t;
        } else {
            mQueued = t;
            mHasQueued = true;
        }
    };
    auto putWord = [&](TokenType type) {
        if (word) {
            put(Token(word, wordEnd, type, line, column));
            word = nullptr;
        }
    };
    auto step = [&] { Step(p, line, column); };
    do {
        switch (kCharClass.cls[static_cast<unsigned char>(*p)]) {
        case kData: {
            if (!word) {
                word = p;
            }
            // Data characters are one column wide and end no line.
            const char* q = PassData(p + 1);
            column += static_cast<uint32_t>(q - p);
            p = q;
            AtLineBreak(p, line, column);
            wordEnd = p;
            pending = true;
            break;
        }
        case kBlank:
            if (word) {
                // A key may be separated from its colon by white space.
                const char* peek = p + 1;
                while (IsSpaceOrLineEnd(*peek)) {
                    ++peek;
                }
                if (*peek == ':') {
                    while (p != peek) {
                        step();
                    }
                    putWord(TOK_KEY);
                    pending = false;
                    step();
                    break;
                }
                putWord(TOK_DATA);
            }
            pending = false;
            p = PassBlanks(p, line, column);
            break;
        case kQuote: {
            if (word) {
                Fail("unexpected double-quote", line, column);
            }
            const char* begin = p;
            step();
            p = PassString(p, line, column);
            if (*p == '\0') {
                Fail("non-terminated double quotes", line, column);
            }
            put(Token(begin, p + 1, TOK_DATA, line, column));
            pending = false;
            step();
            break;
        }
        case kComma:
            if (pending) {
                if (!word) {
                    Fail("unexpected character, expected data token", line, column);
                }
                putWord(TOK_DATA);
            }
            put(Token(p, p + 1, TOK_COMMA, line, column));
            step();
            break;
        case kColon:
            if (!pending) {
                Fail("unexpected colon", line, column);
            }
            if (!word) {
                Fail("unexpected character, expected data token", line, column);
            }
            putWord(TOK_KEY);
            step();
            break;
        case kSemicolon:
            // The comment runs to the end of the line.
            putWord(TOK_DATA);
            do {
                column += ColumnsOf(*p);
                ++p;
            } while (*p != '\0' && !IsLineEnd(*p));
            AtLineBreak(p, line, column);
            break;
        case kOpen:
            putWord(TOK_DATA);
            if (++mDepth > kMaxNestingDepth) {
                Fail("brackets nested too deeply", line, column);
            }
            put(Token(p, p + 1, TOK_OPEN_BRACKET, line, column));
            step();
            break;
        case kClose:
            putWord(TOK_DATA);
            if (mDepth > 0) {
                --mDepth;
            }
            put(Token(p, p + 1, TOK_CLOSE_BRACKET, line, column));
            step();
            break;
        default: // the end
            putWord(TOK_DATA);
            mDone = true;
            mCur = p;
            mLine = line;
            mColumn = column;
            mWord = nullptr;
            return made != 0;
        }
    } while (made == 0);
    mCur = p;
    mLine = line;
    mColumn = column;
    mWord = word;
    mWordEnd = wordEnd;
    mPendingData = pending;
    return true;
}

bool TextTokenizer::Next(Token& out) {
    if (mHasQueued) {
        out = mQueued;
        mHasQueued = false;
        return true;
    }
    return Fill(out);
}

// Long lists of numbers ("a: 1,2,3,...") at the speed of a scan: a word
// directly followed by a comma goes out as its value and the comma, the blanks
// and line breaks before a word only count. Anything else (a quote, a comment,
// a bracket, two commas, a word not followed by a comma) is left where it
// starts, in the state the characters before it left, for Next.
size_t TextTokenizer::SkipValues(Token& lastComma, const char*& valuesEnd) {
    if (mHasQueued || mDone || mWord) {
        return 0;
    }
    const char* p = mCur;
    uint32_t line = mLine;
    uint32_t column = mColumn;
    bool pending = mPendingData;
    size_t count = 0;
    for (;;) {
        // In long lists the next word mostly follows its comma at once.
        bool direct = true;
        if (!IsDataChar(*p)) {
            direct = false;
            if (!IsSpaceOrLineEnd(*p)) {
                break;
            }
            p = PassBlanks(p, line, column);
            pending = false;
            if (!IsDataChar(*p)) {
                break;
            }
        }
#ifdef VX_FBX_TEXT_BLOCKS
        // Whole blocks of numbers and commas at once; they break no line.
        // Lists written with blanks between their values have few such blocks.
        if (direct && mLimit - p >= 16 && PassNumberRun(p, mLimit, column, count)) {
            lastComma = Token(p - 1, p, TOK_COMMA, line, column - 1);
            valuesEnd = p - 1;
            pending = true;
            AtLineBreak(p, line, column);
            continue;
        }
#endif
        const char* word = p;
        p = PassData(p);
        column += static_cast<uint32_t>(p - word);
        if (*p != ',') {
            // The word ends otherwise: Next reads what ends it.
            AtLineBreak(p, line, column);
            mWord = word;
            mWordEnd = p;
            pending = true;
            break;
        }
        lastComma = Token(p, p + 1, TOK_COMMA, line, column);
        valuesEnd = p;
        ++column;
        ++p;
        AtLineBreak(p, line, column);
        pending = true;
        ++count;
    }
    mCur = p;
    mLine = line;
    mColumn = column;
    mPendingData = pending;
    return count;
}

// Right after a key: the values of its element in one pass, when they are
// words and strings with commas and blanks between them and what follows the
// last is a bracket, a word, a string or the end. Anything else (a comment,
// two commas, a comma before a bracket, a value that is a key, a syntax
// error) is left to Next, and then nothing is taken.
size_t TextTokenizer::TakeValues(Token& first, Token& last) {
    if (mHasQueued || mDone || mWord) {
        return 0;
    }
    const char* p = mCur;
    uint32_t line = mLine;
    uint32_t column = mColumn;
    bool pending = mPendingData;
    size_t count = 0;
    auto step = [&] { Step(p, line, column); };
    // Passes blanks and line breaks; true if there were any.
    auto passBlanks = [&] {
        if (!IsSpaceOrLineEnd(*p)) {
            return false;
        }
        p = PassBlanks(p, line, column);
        pending = false;
        return true;
    };
    auto take = [&](const Token& t) {
        if (count++ == 0) {
            first = t;
        }
        last = t;
    };
    // The value after a comma and a blank, which no block of numbers holds.
    bool spaced = false;
    for (;;) {
        const bool direct = !passBlanks() && !spaced;
        if (*p == '"') {
            const char* begin = p;
            step();
            p = PassString(p, line, column);
            if (*p == '\0') {
                return 0;
            }
            take(Token(begin, p + 1, TOK_DATA, line, column));
            pending = false;
            step();
        } else if (IsDataChar(*p)) {
#ifdef VX_FBX_TEXT_BLOCKS
            // Whole blocks of numbers and commas after a comma, as SkipValues reads them.
            if (direct && count != 0 && mLimit - p >= 16 && PassNumberRun(p, mLimit, column, count)) {
                pending = true;
                AtLineBreak(p, line, column);
                continue;
            }
#else
            (void)direct;
#endif
            const char* word = p;
            p = PassData(p + 1);
            column += static_cast<uint32_t>(p - word);
            AtLineBreak(p, line, column);
            pending = true;
            const Token value(word, p, TOK_DATA, line, column);
            if (*p == '{' || *p == '}') {
                take(value);
                break;
            }
            // A word that blanks and a colon follow is a key: that colon is
            // left to Next, as below.
            if (*p != ',' && !IsSpaceOrLineEnd(*p)) {
                return 0;
            }
            take(value);
        } else {
            return 0;
        }
        passBlanks();
        if (*p != ',') {
            // A comment may hide a comma that continues the list.
            if (*p == ';' || *p == ':') {
                return 0;
            }
            break;
        }
        // Mostly a comma and one blank before the next value.
        spaced = PassCommaAndBlank(p, column);
        if (spaced) {
            pending = false;
        } else {
            step();
        }
    }
    mCur = p;
    mLine = line;
    mColumn = column;
    mPendingData = pending;
    return count;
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
    auto next = [&] { Step(p, line, column); };
    if (quoted) {
        next();
    }
    // Passes a character one column wide.
    auto nextNarrow = [&] {
        ++column;
        ++p;
        AtLineBreak(p, line, column);
    };
    for (size_t i = 1; i < count;) {
        const uint8_t cls = kCharClass.cls[static_cast<unsigned char>(*p)];
        if (cls == kEnd) {
            throw DeadlyImportError("FBX-Tokenize value list ends early");
        }
        if (cls == kSemicolon) {
            do {
                next();
            } while (*p != '\0' && !IsLineEnd(*p));
        } else if (cls == kComma) {
            // Mostly a comma and a blank.
            if (p[1] == ' ') {
                ++column;
                ++p;
            }
            nextNarrow();
        } else if (cls == kBlank) {
            p = PassBlanks(p, line, column);
        } else if (cls == kQuote) {
            const char* begin = p;
            nextNarrow();
            p = PassString(p, line, column);
            if (*p == '\0') {
                throw DeadlyImportError("FBX-Tokenize value list ends early");
            }
            out[i++] = Token(begin, p + 1, TOK_DATA, line, column);
            nextNarrow();
            PassCommaAndBlank(p, column);
        } else {
            // Data characters are one column wide and end no line.
            const char* begin = p;
            p = PassData(p + 1);
            column += static_cast<uint32_t>(p - begin);
            AtLineBreak(p, line, column);
            out[i++] = Token(begin, p, TOK_DATA, line, column);
            PassCommaAndBlank(p, column);
        }
    }
}

void Tokenize(TokenList& tokens, const char* input) {
    TextTokenizer t(input, std::strlen(input));
    Token tok;
    while (t.Next(tok)) {
        tokens.push_back(tok);
    }
}

} // namespace FBX
} // namespace Vorlix

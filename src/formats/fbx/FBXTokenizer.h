// Tokens of FBX documents, the text and the binary tokenizer that make them,
// and the message builders every FBX error text is made with.
#pragma once

#include "common/ByteSwapper.h"
#include "common/InputLimits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {
namespace FBX {

enum TokenType : uint32_t {
    TOK_OPEN_BRACKET = 0,
    TOK_CLOSE_BRACKET = 1,
    TOK_DATA = 2,
    TOK_BINARY_DATA = 3,
    TOK_COMMA = 4,
    TOK_KEY = 5
};

/** Byte order of the numbers in a binary file. */
enum class ByteOrder { LittleEndian, BigEndian };

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kHostBigEndian = true;
#else
constexpr bool kHostBigEndian = false;
#endif

/** A number stored in the byte order of a binary file (`bigEndian` for files
 *  whose flag says so). */
template <typename T>
T ReadNumber(const char* p, bool bigEndian) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    if (bigEndian != kHostBigEndian) {
        ByteSwap::Swap(&value);
    }
    return value;
}

/** Payload bytes of the binary values of a fixed size, by type code; 0 for the others. */
struct BinaryPayloadSizes {
    unsigned char bytes[256];
};
constexpr BinaryPayloadSizes kFixedPayload = [] {
    BinaryPayloadSizes t{};
    for (const auto& code : {std::pair<char, unsigned char>{'C', 1}, {'Y', 2}, {'I', 4}, {'F', 4}, {'D', 8}, {'L', 8}}) {
        t.bytes[static_cast<unsigned char>(code.first)] = code.second;
    }
    return t;
}();

/** The end of a binary value of a fixed size or a string that fits before
 *  `bound`; null for the other types and for what does not fit, which the
 *  binary tokenizer reads or fails on. */
inline const char* QuickValueEnd(const char* value, const char* bound, bool bigEndian) {
    if (value >= bound) {
        return nullptr;
    }
    const unsigned char code = static_cast<unsigned char>(*value);
    const size_t available = static_cast<size_t>(bound - value) - 1;
    const size_t fixed = kFixedPayload.bytes[code];
    if (fixed != 0) {
        return fixed <= available ? value + 1 + fixed : nullptr;
    }
    if (code == 'S' && available >= 4) {
        const uint32_t length = ReadNumber<uint32_t>(value + 1, bigEndian);
        if (length <= available - 4) {
            return value + 5 + length;
        }
    }
    return nullptr;
}

/** A range of the file buffer with its type and position; never owns text.
 *  Binary tokens keep their byte offset in `line` and a marker of the file's
 *  byte order in `column`. */
class Token {
public:
    static constexpr uint32_t kBinaryMarker = 0xffffffffu;
    static constexpr uint32_t kBigEndianMarker = 0xfffffffeu;

    Token() = default;
    Token(const char* begin, const char* end, TokenType type, uint32_t line, uint32_t column)
        : mBegin(begin), mLength(static_cast<uint32_t>(end - begin)), mType(type), mLine(line), mColumn(column) {}
    Token(const char* begin, const char* end, TokenType type, uint32_t offset,
          ByteOrder order = ByteOrder::LittleEndian)
        : mBegin(begin), mLength(static_cast<uint32_t>(end - begin)), mType(type), mLine(offset),
          mColumn(order == ByteOrder::BigEndian ? kBigEndianMarker : kBinaryMarker) {}

    std::string StringContents() const { return std::string(mBegin, end()); }
    bool IsBinary() const { return mColumn >= kBigEndianMarker; }
    /** A binary token whose numbers are stored most significant byte first. */
    bool IsBigEndian() const { return mColumn == kBigEndianMarker; }
    TokenType Type() const { return mType; }
    const char* begin() const { return mBegin; }
    const char* end() const { return mBegin + mLength; }
    size_t Length() const { return mLength; }
    uint32_t Line() const { return mLine; }
    uint32_t Column() const { return mColumn; }
    uint32_t Offset() const { return mLine; }

private:
    const char* mBegin = nullptr;
    uint32_t mLength = 0;
    TokenType mType = TOK_DATA;
    uint32_t mLine = 0;
    uint32_t mColumn = 0;
};

typedef std::vector<Token> TokenList;

/** Deepest bracket nesting either tokenizer and the parser accept. */
constexpr unsigned kMaxNestingDepth = Limits::kMaxFbxNestingDepth;

/** Hands out the tokens of a document one at a time, in file order. */
class TokenSource {
public:
    virtual ~TokenSource();
    /** The next token; false after the last. Throws DeadlyImportError on a syntax error. */
    virtual bool Next(Token& out) = 0;
    /** Right after Next gave a comma that follows a value: passes over the values
     *  that come next, each followed by a comma, as Next would give them, and
     *  returns how many; `lastComma` is the comma after the last of them and
     *  `valuesEnd` where that value ends. What comes after is given by Next. */
    virtual size_t SkipValues(Token& lastComma, const char*& valuesEnd);
    /** Right after Next gave a key: every value of its element at once, the
     *  first and the last as Next would give them; returns how many. 0 when
     *  the source cannot (or there are none): then Next gives them. */
    virtual size_t TakeValues(Token& /*first*/, Token& /*last*/) { return 0; }
    /** True once Next has thrown. */
    bool Failed() const { return mFailed; }

protected:
    bool mFailed = false;
};

/** The tokens of the text at `input`, made as they are asked for: `length`
 *  bytes followed by a terminating 0 (the text ends at its first 0). */
class TextTokenizer final : public TokenSource {
public:
    TextTokenizer(const char* input, size_t length);
    bool Next(Token& out) override;
    size_t SkipValues(Token& lastComma, const char*& valuesEnd) override;
    size_t TakeValues(Token& first, Token& last) override;

private:
    bool Fill(Token& out);
    [[noreturn]] void Fail(const char* message, uint32_t line, uint32_t column);

    const char* mCur;
    // The terminating 0: blocks of bytes are read only before it.
    const char* mLimit;
    // Position of the character at mCur; a line break stands at column 0 of its new line.
    uint32_t mLine = 1;
    uint32_t mColumn = 1;
    // A word read up to its end whose token is made by the character that ends it.
    const char* mWord = nullptr;
    const char* mWordEnd = nullptr;
    unsigned mDepth = 0;
    bool mPendingData = false;
    bool mDone = false;
    // A character makes at most two tokens (a value and the comma or brace that ends it).
    bool mHasQueued = false;
    Token mQueued;
};

/** The tokens of a binary file of `length` bytes: each record a key, its
 *  properties as values with commas between them, and its nested records in
 *  brackets; made as they are asked for. */
class BinaryTokenizer : public TokenSource {
public:
    BinaryTokenizer(const char* input, size_t length);
    bool Next(Token& out) override;
    size_t TakeValues(Token& first, Token& last) override;

private:
    enum class State { Records, Properties, Comma, Done };
    // A list of records: the whole file, or the nested list of one record.
    struct List {
        const char* bound;     // end of the list (the nested list's sentinel)
        const char* recordEnd; // nested: the end of the record that holds the list
        unsigned depth;        // nesting depth of the records in the list
    };

    // Out of line, so that the checks cost the readers little.
    [[noreturn]] void Fail(const char* message, const char* at);
    [[noreturn]] void FailOnCode(const char* message, char code, const char* at);
    uint32_t Offset(const char* at) const { return static_cast<uint32_t>(at - mInput); }
    Token Make(const char* begin, const char* end, TokenType type, const char* at) const {
        return Token(begin, end, type, Offset(at), mOrder);
    }
    uint32_t Read32(const char* p) const;
    uint32_t ReadWord(const char*& cursor, const char* bound);
    /** A field of a record header: 32 bits wide, 64 from version 7500. */
    uint64_t ReadHeaderField(const char*& cursor, const char* bound);
    // A header field at p, which holds one.
    uint64_t HeaderFieldAt(const char* p) const;
    void ReadString(const char*& begin, const char*& end, const char*& cursor, const char* bound, bool longLength,
                    bool allowNull);
    /** The end of the value (type code and payload) at `value`, within `bound`. */
    const char* ValueEnd(const char* value, const char* bound);
    bool IsNullRecord(const char* start, const char* bound) const;
    bool StartRecord(Token& out);
    bool EndRecord(Token& out);
    bool NextInState(Token& out);
    // The checks of the file's header, made before the first record is read.
    void Begin();
    /** What comes next in the list being read, as the record state gives it:
     *  a record's key (Next), the end of a nested list (Closed, its sentinel
     *  checked and passed) or the end of the records (Done). */
    enum class Step { Record, Closed, Done };
    Step NextRecord(Token& key);

    const char* mInput;
    size_t mLength;
    ByteOrder mOrder = ByteOrder::LittleEndian;
    bool mWideRecords = false;
    // Header of a record up to its name: three fields and the name length;
    // the null record that ends a list is this many zero bytes.
    size_t mRecordHeaderLength = 13;

    State mState = State::Records;
    const char* mCursor = nullptr;
    std::vector<List> mLists;
    // The record whose properties are read.
    uint64_t mPropertyIndex = 0;
    uint64_t mPropertyCount = 0;
    uint64_t mPropertyLength = 0;
    const char* mListBegin = nullptr;
    const char* mListEnd = nullptr;
    const char* mRecordEnd = nullptr;
    bool mOpenEnd = false;
    bool mStarted = false;

    friend void ReadBinaryValues(const Token& first, const char* end, size_t count, Token* out);
    friend class BinaryTreeBuilder;
};

/** The bytes of each value of a text value list, from the first value's first
 *  byte to the last value's end; quoted values keep their quotes. */
class TextValueScanner {
public:
    TextValueScanner(const char* begin, const char* end) : mCur(begin), mEnd(end) {}
    /** The first byte of the next value (its quote, for a string); null after the last. */
    const char* Seek();
    /** Passes the value Seek found, known to reach at least `from`; returns its end. */
    const char* Pass(const char* from);

private:
    static bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || IsLineEnd(c); }
    // Neither a special character, white space nor the end.
    static bool IsDataChar(char c) {
        return !(c == '\0' || c == '"' || c == ',' || c == ':' || c == ';' || c == '{' || c == '}' || IsSpace(c));
    }

    const char* mCur;
    const char* mEnd;
};

// Inline: the array readers call these once per value.

// Between the values of a list there are only commas, white space and comments.
inline const char* TextValueScanner::Seek() {
    // Mostly a single comma stands before a number.
    if (mEnd - mCur > 1 && mCur[0] == ',' &&
        (static_cast<unsigned char>(mCur[1] - '0') < 10u || mCur[1] == '-')) {
        return ++mCur;
    }
    while (mCur < mEnd) {
        const char c = *mCur;
        if (c == ',' || IsSpace(c)) {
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

inline const char* TextValueScanner::Pass(const char* from) {
    const char* p = mCur;
    // Mostly a number read up to the comma after it.
    if (from > p && from < mEnd && *from == ',' && *p != '"') {
        mCur = from;
        return from;
    }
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

/** Cuts the 0-terminated text at `input` into tokens. Throws DeadlyImportError. */
void Tokenize(TokenList& tokens, const char* input);

/** Cuts `length` bytes of a binary file into tokens. Throws DeadlyImportError. */
void TokenizeBinary(TokenList& tokens, const char* input, size_t length);

/** The `count` values of a text value list that starts with `first` (out[0] is
 *  `first`), with the positions the tokenizer gave them. */
void ReadTextValues(const Token& first, size_t count, Token* out);

/** The `count` properties of a binary record from `first` on, the last ending
 *  at `end` (out[0] is `first`). */
void ReadBinaryValues(const Token& first, const char* end, size_t count, Token* out);

namespace Util {

const char* TokenTypeString(TokenType type);
std::string AddOffset(const std::string& prefix, const std::string& text, size_t offset);
std::string AddLineAndColumn(const std::string& prefix, const std::string& text, unsigned line, unsigned column);
std::string AddTokenText(const std::string& prefix, const std::string& text, const Token* token);

} // namespace Util
} // namespace FBX
} // namespace Vorlix

// Tokens of FBX documents, shared by the text and the binary tokenizer, and
// the message builders every FBX error text is made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

/** A range of the file buffer with its type and position; never owns text.
 *  Binary tokens keep their byte offset in `line` and a marker of the file's
 *  byte order in `column`. */
class Token {
public:
    static constexpr uint32_t kBinaryMarker = 0xffffffffu;
    static constexpr uint32_t kBigEndianMarker = 0xfffffffeu;

    Token(const char* begin, const char* end, TokenType type, uint32_t line, uint32_t column)
        : mBegin(begin), mEnd(end), mType(type), mLine(line), mColumn(column) {}
    Token(const char* begin, const char* end, TokenType type, uint32_t offset,
          ByteOrder order = ByteOrder::LittleEndian)
        : mBegin(begin), mEnd(end), mType(type), mLine(offset),
          mColumn(order == ByteOrder::BigEndian ? kBigEndianMarker : kBinaryMarker) {}

    std::string StringContents() const { return std::string(mBegin, mEnd); }
    bool IsBinary() const { return mColumn >= kBigEndianMarker; }
    /** A binary token whose numbers are stored most significant byte first. */
    bool IsBigEndian() const { return mColumn == kBigEndianMarker; }
    TokenType Type() const { return mType; }
    const char* begin() const { return mBegin; }
    const char* end() const { return mEnd; }
    size_t Length() const { return static_cast<size_t>(mEnd - mBegin); }
    uint32_t Line() const { return mLine; }
    uint32_t Column() const { return mColumn; }
    uint32_t Offset() const { return mLine; }

private:
    const char* mBegin;
    const char* mEnd;
    TokenType mType;
    uint32_t mLine;
    uint32_t mColumn;
};

// Tokens live in one vector; the parser refers to them by address, so the
// list is complete before parsing starts.
typedef std::vector<Token> TokenList;

/** Deepest bracket nesting either tokenizer and the parser accept. */
constexpr unsigned kMaxNestingDepth = 256;

/** Cuts the 0-terminated text at `input` into tokens. Throws DeadlyImportError. */
void Tokenize(TokenList& tokens, const char* input);

/** Cuts `length` bytes of a binary file into tokens. Throws DeadlyImportError. */
void TokenizeBinary(TokenList& tokens, const char* input, size_t length);

namespace Util {

const char* TokenTypeString(TokenType type);
std::string AddOffset(const std::string& prefix, const std::string& text, size_t offset);
std::string AddLineAndColumn(const std::string& prefix, const std::string& text, unsigned line, unsigned column);
std::string AddTokenText(const std::string& prefix, const std::string& text, const Token* token);

} // namespace Util
} // namespace FBX
} // namespace Vorlix

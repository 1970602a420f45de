// Binary FBX tokenizer: node records become the token stream of the text form.
// Every size and offset of the file is checked in 64-bit arithmetic against
// the bound of the enclosing record before it is used.
#include "formats/fbx/FBXTokenizer.h"

#include <vorlix/DeadlyImportError.h>

#include <cstring>

namespace Vorlix {
namespace FBX {

namespace {

constexpr char kMagic[] = "Kaydara FBX Binary";
constexpr size_t kMagicLength = 18;
constexpr size_t kHeaderLength = 27;
// 0 for little-endian files, 1 for big-endian ones; the version follows.
constexpr size_t kByteOrderOffset = 22;
constexpr size_t kVersionOffset = 23;
// From this version on, the end offset, property count and property-list
// length of a record are 64-bit wide.
constexpr uint32_t kFirstWideVersion = 7500;

class BinaryTokenizer {
public:
    BinaryTokenizer(TokenList& tokens, const char* input, size_t length)
        : mTokens(tokens), mInput(input), mLength(length) {}

    void Run();

private:
    [[noreturn]] void Fail(const std::string& message, const char* at) const {
        throw DeadlyImportError(Util::AddOffset("FBX-Tokenize", message, Offset(at)));
    }

    uint32_t Offset(const char* at) const { return static_cast<uint32_t>(at - mInput); }

    void AddToken(const char* begin, const char* end, TokenType type, const char* at) {
        mTokens.emplace_back(begin, end, type, Offset(at), mOrder);
    }

    uint32_t Read32(const char* p) const;
    uint32_t ReadWord(const char*& cursor, const char* bound) const;
    /** A field of a record header: 32 bits wide, 64 from version 7500. */
    uint64_t ReadHeaderField(const char*& cursor, const char* bound) const;
    void ReadString(const char*& begin, const char*& end, const char*& cursor, const char* bound,
                    bool longLength, bool allowNull) const;
    void ReadData(const char*& begin, const char*& end, const char*& cursor, const char* bound) const;
    bool IsNullRecord(const char* start, const char* bound) const;
    bool ReadRecord(const char*& cursor, const char* bound, unsigned depth);

    TokenList& mTokens;
    const char* mInput;
    size_t mLength;
    ByteOrder mOrder = ByteOrder::LittleEndian;
    bool mWideRecords = false;
    // Header of a record up to its name: three fields and the name length;
    // the null record that ends a list is this many zero bytes.
    size_t mRecordHeaderLength = 13;
};

uint32_t BinaryTokenizer::Read32(const char* p) const {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    if (mOrder == ByteOrder::BigEndian) {
        return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
               (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
    }
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint32_t BinaryTokenizer::ReadWord(const char*& cursor, const char* bound) const {
    if (bound - cursor < 4) {
        Fail("cannot ReadWord, out of bounds", cursor);
    }
    const uint32_t word = Read32(cursor);
    cursor += 4;
    return word;
}

uint64_t BinaryTokenizer::ReadHeaderField(const char*& cursor, const char* bound) const {
    if (!mWideRecords) {
        return ReadWord(cursor, bound);
    }
    if (bound - cursor < 8) {
        Fail("cannot ReadWord, out of bounds", cursor);
    }
    const uint64_t first = Read32(cursor);
    const uint64_t second = Read32(cursor + 4);
    cursor += 8;
    return mOrder == ByteOrder::BigEndian ? (first << 32) | second : (second << 32) | first;
}

void BinaryTokenizer::ReadString(const char*& begin, const char*& end, const char*& cursor, const char* bound,
                                 bool longLength, bool allowNull) const {
    const ptrdiff_t lengthBytes = longLength ? 4 : 1;
    if (bound - cursor < lengthBytes) {
        Fail("cannot ReadString, out of bounds reading length", cursor);
    }
    const uint32_t length = longLength ? Read32(cursor) : static_cast<uint8_t>(*cursor);
    cursor += lengthBytes;
    if (static_cast<uint64_t>(length) > static_cast<uint64_t>(bound - cursor)) {
        Fail("cannot ReadString, length is out of bounds", cursor);
    }
    begin = cursor;
    cursor += length;
    end = cursor;
    if (!allowNull && std::memchr(begin, 0, length) != nullptr) {
        Fail("failed ReadString, unexpected NUL character in string", cursor);
    }
}

void BinaryTokenizer::ReadData(const char*& begin, const char*& end, const char*& cursor, const char* bound) const {
    begin = cursor;
    const char code = *cursor++;
    uint64_t payload = 0;
    switch (code) {
    case 'C': payload = 1; break;
    case 'Y': payload = 2; break;
    case 'I':
    case 'F': payload = 4; break;
    case 'D':
    case 'L': payload = 8; break;
    case 'R':
        payload = ReadWord(cursor, bound);
        break;
    case 'S': {
        const char* sBegin;
        const char* sEnd;
        ReadString(sBegin, sEnd, cursor, bound, true, true);
        break;
    }
    case 'd':
    case 'f':
    case 'i':
    case 'l': {
        const uint64_t count = ReadWord(cursor, bound);
        const uint32_t encoding = ReadWord(cursor, bound);
        const uint64_t stored = ReadWord(cursor, bound);
        const uint64_t elementSize = (code == 'd' || code == 'l') ? 8 : 4;
        if (encoding == 0) {
            if (count * elementSize != stored) {
                Fail("cannot ReadData, calculated data stride differs from what the file claims", cursor);
            }
        } else if (encoding != 1) {
            Fail("cannot ReadData, unknown encoding", cursor);
        }
        payload = stored;
        break;
    }
    case 'b':
        payload = static_cast<uint64_t>(bound - cursor);
        break;
    default:
        Fail(std::string("cannot ReadData, unexpected type code: ") + code, cursor);
    }
    if (payload > static_cast<uint64_t>(bound - cursor)) {
        Fail(std::string("cannot ReadData, the remaining size is too small for the data type: ") + code, cursor);
    }
    cursor += payload;
    end = cursor;
}

// The null record that ends a list is all zeros: end offset, property count,
// property-list length and name length. A record whose end offset alone is 0
// is a record all the same.
bool BinaryTokenizer::IsNullRecord(const char* start, const char* bound) const {
    const size_t available = static_cast<size_t>(bound - start);
    const size_t n = available < mRecordHeaderLength ? available : mRecordHeaderLength;
    for (size_t i = 0; i < n; ++i) {
        if (start[i] != '\0') {
            return false;
        }
    }
    return true;
}

bool BinaryTokenizer::ReadRecord(const char*& cursor, const char* bound, unsigned depth) {
    const char* const start = cursor;
    const uint64_t endOffset = ReadHeaderField(cursor, bound);
    if (endOffset == 0 && IsNullRecord(start, bound)) {
        const size_t available = static_cast<size_t>(bound - start);
        cursor = start + (available < mRecordHeaderLength ? available : mRecordHeaderLength);
        return false;
    }
    // Without an end offset the record ends with its property list.
    const bool openEnd = endOffset == 0;
    if (endOffset > Offset(bound)) {
        Fail("block offset is out of range", cursor);
    }
    if (!openEnd && endOffset < Offset(cursor)) {
        Fail("block offset is negative out of range", cursor);
    }
    const char* const recordEnd = openEnd ? bound : mInput + endOffset;
    if (depth >= kMaxNestingDepth) {
        Fail("records nested too deeply", cursor);
    }

    const uint64_t propertyCount = ReadHeaderField(cursor, recordEnd);
    const uint64_t propertyLength = ReadHeaderField(cursor, recordEnd);

    const char* nameBegin;
    const char* nameEnd;
    ReadString(nameBegin, nameEnd, cursor, recordEnd, false, false);
    AddToken(nameBegin, nameEnd, TOK_KEY, cursor);

    const char* const listBegin = cursor;
    if (propertyLength > static_cast<uint64_t>(recordEnd - cursor)) {
        Fail("property list length exceeds the record", cursor);
    }
    if (propertyCount != 0) {
        const char* const listEnd = cursor + propertyLength;
        if (propertyLength == 0) {
            Fail("cannot ReadData, out of bounds reading length", cursor);
        }
        // Every property takes at least one byte, so the list's end stops the loop.
        for (uint64_t i = 0; i < propertyCount; ++i) {
            if (cursor >= listEnd) {
                Fail("cannot ReadData, out of bounds reading length", cursor);
            }
            const char* begin;
            const char* end;
            ReadData(begin, end, cursor, listEnd);
            AddToken(begin, end, TOK_DATA, cursor);
            if (i != propertyCount - 1) {
                AddToken(cursor, cursor + 1, TOK_COMMA, cursor);
            }
        }
    }
    if (static_cast<uint64_t>(cursor - listBegin) != propertyLength) {
        Fail("property length not reached, something is wrong", cursor);
    }
    if (openEnd) {
        return true;
    }

    if (recordEnd > cursor) {
        if (static_cast<size_t>(recordEnd - cursor) < mRecordHeaderLength) {
            Fail("insufficient padding bytes at block end", cursor);
        }
        AddToken(cursor, cursor + 1, TOK_OPEN_BRACKET, cursor);
        const char* const sentinel = recordEnd - mRecordHeaderLength;
        while (cursor < sentinel) {
            ReadRecord(cursor, sentinel, depth + 1);
        }
        AddToken(sentinel, sentinel + 1, TOK_CLOSE_BRACKET, sentinel);
        for (size_t i = 0; i < mRecordHeaderLength; ++i) {
            if (sentinel[i] != '\0') {
                Fail("failed to read nested block sentinel, expected all bytes to be 0", sentinel);
            }
        }
        cursor = recordEnd;
    }
    if (cursor != recordEnd) {
        Fail("scope length not reached, something is wrong", cursor);
    }
    return true;
}

void BinaryTokenizer::Run() {
    if (mLength < kHeaderLength) {
        Fail("file is too short", mInput);
    }
    if (std::memcmp(mInput, kMagic, kMagicLength) != 0) {
        Fail("magic bytes not found", mInput);
    }
    if (mLength > UINT32_MAX) {
        Fail("file is too large for 32-bit record offsets", mInput);
    }
    if (mInput[kByteOrderOffset] == 1) {
        mOrder = ByteOrder::BigEndian;
    }
    mWideRecords = Read32(mInput + kVersionOffset) >= kFirstWideVersion;
    mRecordHeaderLength = mWideRecords ? 25 : 13;

    const char* cursor = mInput + kHeaderLength;
    const char* const end = mInput + mLength;
    while (cursor < end) {
        if (!ReadRecord(cursor, end, 0)) {
            break;
        }
    }
}

} // namespace

void TokenizeBinary(TokenList& tokens, const char* input, size_t length) {
    BinaryTokenizer(tokens, input, length).Run();
}

} // namespace FBX
} // namespace Vorlix

// Binary FBX tokenizer: node records become the token stream of the text form,
// a token at a time. Every size and offset of the file is checked in 64-bit
// arithmetic against the bound of the enclosing record before it is used.
#include "formats/fbx/FBXTokenizer.h"

#include <vorlix/DeadlyImportError.h>

#include <cstring>
#include <utility>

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

// Record names are short: a loop costs less than a call.
inline bool HasNul(const char* text, size_t length) {
    if (length > 32) {
        return std::memchr(text, 0, length) != nullptr;
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\0') {
            return true;
        }
    }
    return false;
}

} // namespace

BinaryTokenizer::BinaryTokenizer(const char* input, size_t length) : mInput(input), mLength(length) {}

void BinaryTokenizer::Fail(const char* message, const char* at) {
    mFailed = true;
    throw DeadlyImportError(Util::AddOffset("FBX-Tokenize", message, Offset(at)));
}

void BinaryTokenizer::FailOnCode(const char* message, char code, const char* at) {
    Fail((std::string(message) + code).c_str(), at);
}

inline uint32_t BinaryTokenizer::Read32(const char* p) const {
    return ReadNumber<uint32_t>(p, mOrder == ByteOrder::BigEndian);
}

inline uint32_t BinaryTokenizer::ReadWord(const char*& cursor, const char* bound) {
    if (bound - cursor < 4) {
        Fail("cannot ReadWord, out of bounds", cursor);
    }
    const uint32_t word = Read32(cursor);
    cursor += 4;
    return word;
}

inline uint64_t BinaryTokenizer::HeaderFieldAt(const char* p) const {
    return mWideRecords ? ReadNumber<uint64_t>(p, mOrder == ByteOrder::BigEndian) : Read32(p);
}

inline uint64_t BinaryTokenizer::ReadHeaderField(const char*& cursor, const char* bound) {
    if (!mWideRecords) {
        return ReadWord(cursor, bound);
    }
    if (bound - cursor < 8) {
        Fail("cannot ReadWord, out of bounds", cursor);
    }
    const uint64_t value = HeaderFieldAt(cursor);
    cursor += 8;
    return value;
}

void BinaryTokenizer::ReadString(const char*& begin, const char*& end, const char*& cursor, const char* bound,
                                 bool longLength, bool allowNull) {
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
    if (!allowNull && HasNul(begin, length)) {
        Fail("failed ReadString, unexpected NUL character in string", cursor);
    }
}

const char* BinaryTokenizer::ValueEnd(const char* value, const char* bound) {
    if (const char* end = QuickValueEnd(value, bound, mOrder == ByteOrder::BigEndian)) {
        return end;
    }
    const char code = *value;
    const char* cursor = value + 1;
    uint64_t payload = 0;
    switch (code) {
    case 'C': payload = 1; break;
    case 'Y': payload = 2; break;
    case 'I':
    case 'F': payload = 4; break;
    case 'D':
    case 'L': payload = 8; break;
    case 'S': {
        // A string may hold any byte.
        if (bound - cursor < 4) {
            Fail("cannot ReadString, out of bounds reading length", cursor);
        }
        const uint32_t length = Read32(cursor);
        cursor += 4;
        if (static_cast<uint64_t>(length) > static_cast<uint64_t>(bound - cursor)) {
            Fail("cannot ReadString, length is out of bounds", cursor);
        }
        return cursor + length;
    }
    case 'R':
        payload = ReadWord(cursor, bound);
        break;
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
        FailOnCode("cannot ReadData, unexpected type code: ", code, cursor);
    }
    if (payload > static_cast<uint64_t>(bound - cursor)) {
        FailOnCode("cannot ReadData, the remaining size is too small for the data type: ", code, cursor);
    }
    return cursor + payload;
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

// The head of the record at the cursor, up to its name (the key token); false
// for the null record that ends the list.
bool BinaryTokenizer::StartRecord(Token& out) {
    const List& list = mLists.back();
    const char* const start = mCursor;
    const uint64_t endOffset = ReadHeaderField(mCursor, list.bound);
    if (endOffset == 0 && IsNullRecord(start, list.bound)) {
        const size_t available = static_cast<size_t>(list.bound - start);
        mCursor = start + (available < mRecordHeaderLength ? available : mRecordHeaderLength);
        return false;
    }
    // Without an end offset the record ends with its property list.
    mOpenEnd = endOffset == 0;
    if (endOffset > Offset(list.bound)) {
        Fail("block offset is out of range", mCursor);
    }
    if (!mOpenEnd && endOffset < Offset(mCursor)) {
        Fail("block offset is negative out of range", mCursor);
    }
    mRecordEnd = mOpenEnd ? list.bound : mInput + endOffset;
    if (list.depth >= kMaxNestingDepth) {
        Fail("records nested too deeply", mCursor);
    }

    // Both fields at once where the record holds them, else one by one to fail where it ends.
    const ptrdiff_t field = mWideRecords ? 8 : 4;
    if (mRecordEnd - mCursor >= 2 * field) {
        mPropertyCount = HeaderFieldAt(mCursor);
        mPropertyLength = HeaderFieldAt(mCursor + field);
        mCursor += 2 * field;
    } else {
        mPropertyCount = ReadHeaderField(mCursor, mRecordEnd);
        mPropertyLength = ReadHeaderField(mCursor, mRecordEnd);
    }

    // The name: a length byte and that many bytes, none of them NUL; what
    // does not fit or holds a NUL fails in ReadString.
    const char* nameBegin = nullptr;
    const char* nameEnd = nullptr;
    const size_t nameRoom = static_cast<size_t>(mRecordEnd - mCursor);
    const size_t nameLength = nameRoom != 0 ? static_cast<uint8_t>(*mCursor) : 0;
    if (nameLength < nameRoom && !HasNul(mCursor + 1, nameLength)) {
        nameBegin = mCursor + 1;
        nameEnd = nameBegin + nameLength;
        mCursor = nameEnd;
    } else {
        ReadString(nameBegin, nameEnd, mCursor, mRecordEnd, false, false);
    }
    out = Make(nameBegin, nameEnd, TOK_KEY, mCursor);

    mListBegin = mCursor;
    if (mPropertyLength > static_cast<uint64_t>(mRecordEnd - mCursor)) {
        Fail("property list length exceeds the record", mCursor);
    }
    mListEnd = mCursor + mPropertyLength;
    if (mPropertyCount != 0 && mPropertyLength == 0) {
        Fail("cannot ReadData, out of bounds reading length", mCursor);
    }
    mPropertyIndex = 0;
    mState = State::Properties;
    return true;
}

// After the last property: the nested list's opening bracket, or nothing.
bool BinaryTokenizer::EndRecord(Token& out) {
    mState = State::Records;
    if (static_cast<uint64_t>(mCursor - mListBegin) != mPropertyLength) {
        Fail("property length not reached, something is wrong", mCursor);
    }
    if (mOpenEnd) {
        return false;
    }
    if (mRecordEnd > mCursor) {
        if (static_cast<size_t>(mRecordEnd - mCursor) < mRecordHeaderLength) {
            Fail("insufficient padding bytes at block end", mCursor);
        }
        out = Make(mCursor, mCursor + 1, TOK_OPEN_BRACKET, mCursor);
        mLists.push_back({mRecordEnd - mRecordHeaderLength, mRecordEnd, mLists.back().depth + 1});
        return true;
    }
    if (mCursor != mRecordEnd) {
        Fail("scope length not reached, something is wrong", mCursor);
    }
    return false;
}

bool BinaryTokenizer::NextInState(Token& out) {
    for (;;) {
        switch (mState) {
        case State::Done:
            return false;
        case State::Comma:
            out = Make(mCursor, mCursor + 1, TOK_COMMA, mCursor);
            mState = State::Properties;
            return true;
        case State::Properties:
            if (mPropertyIndex < mPropertyCount) {
                // Every property takes at least one byte, so the list's end stops the loop.
                if (mCursor >= mListEnd) {
                    Fail("cannot ReadData, out of bounds reading length", mCursor);
                }
                const char* begin = mCursor;
                mCursor = ValueEnd(begin, mListEnd);
                out = Make(begin, mCursor, TOK_DATA, mCursor);
                if (++mPropertyIndex != mPropertyCount) {
                    mState = State::Comma;
                }
                return true;
            }
            if (EndRecord(out)) {
                return true;
            }
            break;
        case State::Records: {
            const char* const sentinel = mLists.back().bound;
            switch (NextRecord(out)) {
            case Step::Record:
                return true;
            case Step::Closed:
                out = Make(sentinel, sentinel + 1, TOK_CLOSE_BRACKET, sentinel);
                return true;
            case Step::Done:
                return false;
            }
        }
        }
    }
}

BinaryTokenizer::Step BinaryTokenizer::NextRecord(Token& key) {
    for (;;) {
        const List list = mLists.back();
        if (mCursor < list.bound) {
            if (StartRecord(key)) {
                return Step::Record;
            }
            // The null record ends the top-level list; in a nested list
            // the records go on up to the sentinel.
            if (mLists.size() == 1) {
                mState = State::Done;
                return Step::Done;
            }
            continue;
        }
        if (mLists.size() == 1) {
            mState = State::Done;
            return Step::Done;
        }
        const char* const sentinel = list.bound;
        for (size_t i = 0; i < mRecordHeaderLength; ++i) {
            if (sentinel[i] != '\0') {
                Fail("failed to read nested block sentinel, expected all bytes to be 0", sentinel);
            }
        }
        mCursor = list.recordEnd;
        mLists.pop_back();
        return Step::Closed;
    }
}

// The properties of the record whose key Next gave, read as Next reads them.
size_t BinaryTokenizer::TakeValues(Token& first, Token& last) {
    if (mState != State::Properties || mPropertyIndex != 0 || mPropertyCount == 0) {
        return 0;
    }
    // In locals: the tokens written may not be taken to alias the members.
    const bool bigEndian = mOrder == ByteOrder::BigEndian;
    const char* const listEnd = mListEnd;
    const uint64_t count = mPropertyCount;
    const char* cursor = mCursor;
    const char* begin = cursor;
    for (uint64_t index = 0; index != count; ++index) {
        // Every property takes at least one byte, so the list's end stops the loop.
        if (cursor >= listEnd) {
            Fail("cannot ReadData, out of bounds reading length", cursor);
        }
        begin = cursor;
        cursor = QuickValueEnd(begin, listEnd, bigEndian);
        if (!cursor) {
            cursor = ValueEnd(begin, listEnd);
        }
        if (index == 0) {
            first = Make(begin, cursor, TOK_DATA, cursor);
        }
    }
    mCursor = cursor;
    mPropertyIndex = count;
    last = Make(begin, cursor, TOK_DATA, cursor);
    return static_cast<size_t>(count);
}

void BinaryTokenizer::Begin() {
    if (!mStarted) {
        mStarted = true;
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
        mCursor = mInput + kHeaderLength;
        mLists.push_back({mInput + mLength, mInput + mLength, 0});
    }
}

bool BinaryTokenizer::Next(Token& out) {
    Begin();
    return NextInState(out);
}

void ReadBinaryValues(const Token& first, const char* end, size_t count, Token* out) {
    if (count == 0) {
        return;
    }
    out[0] = first;
    // Offsets count from the file's start, which the first token's offset gives.
    const char* const fileStart = first.end() - first.Offset();
    const bool bigEndian = first.IsBigEndian();
    const ByteOrder order = bigEndian ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
    const char* cursor = first.end();
    for (size_t i = 1; i < count; ++i) {
        const char* begin = cursor;
        cursor = QuickValueEnd(begin, end, bigEndian);
        if (!cursor) {
            BinaryTokenizer t(fileStart, 0);
            t.mOrder = order;
            cursor = t.ValueEnd(begin, end);
        }
        out[i] = Token(begin, cursor, TOK_DATA, static_cast<uint32_t>(cursor - fileStart), order);
    }
}

void TokenizeBinary(TokenList& tokens, const char* input, size_t length) {
    BinaryTokenizer t(input, length);
    Token tok;
    while (t.Next(tok)) {
        tokens.push_back(tok);
    }
}

} // namespace FBX
} // namespace Vorlix

// X file header, compressed container, and the tokens and values shared by
// the text and binary flavours.
#include "formats/x/XFileParser.h"

#include "formats/x/XFileImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include "common/Inflate.h"
#include "common/InputLimits.h"
#include "common/StringFormatter.h"
#include "common/fast_atof.h"

#include <algorithm>
#include <cstring>

namespace Vorlix {

namespace {

// White space of the C locale.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c) {
    // Comparing ranges instead of calling isdigit keeps the answer free of the locale and defined
    // for bytes above 0x7F, which are negative where char is signed.
    return c >= '0' && c <= '9';
}

// Little-endian reads, put together byte by byte so that neither the host's byte order nor the
// alignment of p matters: 0x34 0x12 gives 0x1234. The caller makes sure that the bytes exist.
// Going through unsigned char stops a byte such as 0x80 from being sign-extended into the higher
// bits.
inline uint16_t Le16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t Le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

inline uint64_t Le64(const char* p) {
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// Bytes of the file taken by a block: its 4-byte head and N bytes of data.
constexpr size_t kBlockHead = 4;
// The compressed stream starts after the header and 6 bytes we do not read.
constexpr size_t kFirstBlock = 22;

// Room for the output of a block of n bytes.
size_t BlockRoom(size_t n) {
    // The cap keeps a block's output within one half of the scratch buffer in UnpackCompressed.
    // The + 1 leaves some room even when n is 0.
    return std::min<size_t>(XFileParser::kMaxUnpackedBlock, (n + 1) * Limits::kMaxDeflateRatio);
}

// Inflates the blocks from the first one on, each a raw deflate stream whose window is the
// output of the block before; place(out, room) gives where a block's output goes, out being
// the bytes produced so far, and may lower its room. Returns the bytes produced; past limit
// it throws.
template <typename Place>
size_t InflateBlocks(const char* base, size_t fileSize, size_t limit, Place place) {
    Inflater inflater(kRawDeflate);
    const uint8_t* window = nullptr;
    size_t windowSize = 0, out = 0;
    // Testing at <= fileSize first keeps the unsigned subtraction from wrapping, since the step at
    // the bottom adds the stated size and can land past the end. Fewer than 4 trailing bytes end
    // the loop.
    for (size_t at = kFirstBlock; at <= fileSize && fileSize - at >= kBlockHead;) {
        const unsigned int n = Le16(base + at);
        // A last block that states more bytes than the file still holds is inflated from those
        // that are there.
        const size_t available = std::min<size_t>(n, fileSize - at - kBlockHead);
        size_t room = BlockRoom(available);
        uint8_t* target = place(out, room);
        if (!inflater.Start(reinterpret_cast<const uint8_t*>(base + at + kBlockHead), available)) {
            XFileImporter::ThrowException("Failed to initialize zlib for MSZIP decompression");
        }
        // The first block has no window, and neither has one that follows a block without output.
        if (windowSize) inflater.SetDictionary(window, windowSize);
        size_t produced = 0;
        const InflateStep step = inflater.Inflate(target, room, produced);
        if (step != InflateStep::Progress && step != InflateStep::Ended) {
            XFileImporter::ThrowException("Failed to decompress MSZIP-compressed data");
        }
        // The next round reads its window from here, so the memory given out by place has to stay
        // valid and unchanged until the following block is done.
        window = target;
        windowSize = produced;
        out += produced;
        // Checked after each block, so the total can exceed the limit by no more than one block's
        // room before this throws.
        if (out > limit) ThrowInflatedTooLarge(fileSize, "X: ");
        at += kBlockHead + n;
    }
    return out;
}

} // namespace

// The budget is set up before the size check in the body runs, hence the separate case for an
// empty buffer, where size() - 1 would wrap around.
XFileParser::XFileParser(const std::vector<char>& buffer) : mObjects(buffer.empty() ? 0 : buffer.size() - 1) {
    // 17 is the 16-byte header plus the closing zero byte, so the fixed offsets up to 15 used
    // below are all inside the buffer.
    if (buffer.size() < 17 || buffer.back() != '\0') throw DeadlyImportError("XFile is too small.");
    mPos = buffer.data();
    mEnd = buffer.data() + buffer.size() - 1;

    // Header layout as read here: magic at 0, four bytes at 4 that are not looked at, the flavour
    // at 8 and the float size at 12.
    if (std::memcmp(mPos, "xof ", 4) != 0) throw DeadlyImportError("Header mismatch, file is not an XFile.");

    bool compressed = false;
    if (std::memcmp(mPos + 8, "txt ", 4) == 0) {
    } else if (std::memcmp(mPos + 8, "bin ", 4) == 0) {
        mIsBinaryFormat = true;
    } else if (std::memcmp(mPos + 8, "tzip", 4) == 0) {
        compressed = true;
    } else if (std::memcmp(mPos + 8, "bzip", 4) == 0) {
        mIsBinaryFormat = true;
        compressed = true;
    } else {
        ThrowException(std::string("Unsupported xfile format '") + mPos[8] + mPos[9] + mPos[10] + mPos[11] + "'");
    }

    const auto digit = [this](int i) { return static_cast<int>(static_cast<unsigned char>(mPos[i])) - '0'; };
    // "0064" gives 6 * 10 + 4 = 64 bits, stored as 8 bytes. Only the binary flavour uses the size,
    // in ReadFloat and when GetNextToken steps over a float list.
    const int floatSize = digit(12) * 1000 + digit(13) * 100 + digit(14) * 10 + digit(15);
    if (floatSize != 32 && floatSize != 64) {
        ThrowException(Formatter::format("Unknown float size ") << floatSize << " specified in xfile header.");
    }
    mBinaryFloatSize = static_cast<unsigned int>(floatSize) / 8;

    // UnpackCompressed finds the start of the file by going back these 16 bytes, so it has to run
    // before anything else moves mPos.
    mPos += 16;
    if (compressed) {
        UnpackCompressed();
    } else if (!mIsBinaryFormat) {
        // Drops what is left of the header line. Unpacked text does not need this, as its data
        // starts without a header.
        ReadUntilEndOfLine();
    }

    mScene.reset(new XFile::Scene());
    ParseFile();
    if (mScene->mRootNode) FilterHierarchy(mScene->mRootNode.get());

    // Nothing refers to the data from here on.
    std::vector<char>().swap(mUnpacked);
    // These pointed into the memory just released or into the caller's buffer, which need not
    // outlive the constructor.
    mPos = mEnd = nullptr;
}

XFileParser::~XFileParser() = default;

// Replaces the compressed input by its unpacked form: afterwards mPos and mEnd enclose mUnpacked,
// and parsing goes on as for an uncompressed file.
void XFileParser::UnpackCompressed() {
    const char* const base = mPos - 16;
    const size_t fileSize = static_cast<size_t>(mEnd - base);
    const size_t limit = InflateLimit(fileSize);

    // First pass: check every block head.
    size_t numBlocks = 0;
    // Steps exactly as InflateBlocks does, so the heads checked here are the ones it will read.
    for (size_t at = kFirstBlock; at <= fileSize && fileSize - at >= kBlockHead;) {
        const unsigned int n = Le16(base + at);
        if (n > kMaxCompressedBlock) XFileImporter::ThrowException("Invalid offset to next MSZIP compressed block");
        if (base[at + 2] != 'C' || base[at + 3] != 'K') {
            XFileImporter::ThrowException("Unsupported compressed format, expected MSZIP header");
        }
        ++numBlocks;
        at += kBlockHead + n;
    }

    // The blocks are inflated twice: first through two block buffers, each the window of the
    // next, to learn what they deliver; then into the output, booked and sized to hold that
    // and a 0 behind it.
    size_t out = 0;
    // A file of fewer than 26 bytes (22 + 4) has no block. It unpacks to nothing, leaving mPos
    // equal to mEnd with the zero byte in place.
    if (numBlocks) {
        std::vector<uint8_t> scratch(2 * size_t(kMaxUnpackedBlock));
        size_t half = 0;
        out = InflateBlocks(base, fileSize, limit, [&](size_t, size_t&) {
            // Alternates between the halves, starting with the second, so a block never overwrites
            // the output that serves as its window.
            half ^= 1;
            return scratch.data() + half * kMaxUnpackedBlock;
        });
    }
    BookInflated(out, "X: ");
    // The vector gets its final size before inflating starts; growing it later would move the
    // window and the targets.
    mUnpacked.assign(out + 1, '\0');
    if (numBlocks) {
        InflateBlocks(base, fileSize, out, [&](size_t done, size_t& room) {
            // Limits each block to what the first pass measured, which keeps the closing zero byte
            // from being overwritten. With done equal to out, the address below is that of the
            // zero byte and the room is 0.
            room = std::min(room, out - done);
            return reinterpret_cast<uint8_t*>(&mUnpacked[done]);
        });
    }
    mPos = mUnpacked.data();
    mEnd = mUnpacked.data() + out;
    DefaultLogger::get()->info("Successfully decompressed MSZIP-compressed file");
}

// ---------------------------------------------------------------------------
// Tokens

void XFileParser::ThrowException(const std::string& text) const {
    // Line numbers are counted in text only, so binary messages go without one.
    if (mIsBinaryFormat) throw DeadlyImportError(text);
    throw DeadlyImportError(Formatter::format("Line ") << mLineNumber << ": " << text);
}

void XFileParser::ReadUntilEndOfLine() {
    if (mIsBinaryFormat) return;
    while (mPos < mEnd) {
        const char c = *mPos++;
        if (c == '\n' || c == '\r') {
            ++mLineNumber;
            return;
        }
    }
}

// Loops because a comment can be followed by more white space and further comments. A single '/'
// is not a comment and is left for the token.
void XFileParser::FindNextNoneWhiteSpace() {
    if (mIsBinaryFormat) return;
    for (;;) {
        while (mPos < mEnd && IsSpace(*mPos)) {
            if (*mPos == '\n') ++mLineNumber;
            ++mPos;
        }
        if (mPos >= mEnd) return;
        if (*mPos == '#' || (*mPos == '/' && mPos + 1 < mEnd && mPos[1] == '/')) {
            ReadUntilEndOfLine();
        } else {
            return;
        }
    }
}

// Returns an empty string at the end of the data and, in binary, also for an unknown code or a
// cut-off payload; callers cannot tell these apart. Text tokens end at white space or at one of ;
// { } and the comma, so "Mesh{3;" yields "Mesh", "{", "3" and ";".
std::string XFileParser::GetNextToken() {
    if (!mIsBinaryFormat) {
        FindNextNoneWhiteSpace();
        const char* const start = mPos;
        while (mPos < mEnd && !IsSpace(*mPos)) {
            const char c = *mPos;
            if (c == ';' || c == '{' || c == '}' || c == ',') {
                // A delimiter is consumed only as a token of its own; behind a word it stays for
                // the next call.
                if (mPos == start) ++mPos;
                break;
            }
            ++mPos;
        }
        return std::string(start, mPos);
    }

    if (Remaining() < 2) return std::string();
    const uint16_t code = ReadBinWord();
    switch (code) {
    case 1:
    case 2: {
        if (Remaining() < 4) return std::string();
        const uint32_t length = ReadBinDWord();
        // Checked before the string is built, so a false length neither reads past the end nor
        // causes a huge allocation.
        if (length > Remaining()) return std::string();
        std::string token(mPos, length);
        mPos += length;
        // Two more bytes follow the characters of this kind; skipping them puts mPos on the next
        // code.
        if (code == 2) Skip(2);
        return token;
    }
    case 3:
        // Numbers and lists met as tokens are stepped over and named by a placeholder. Their
        // values are obtained through ReadInt and ReadFloat instead.
        Skip(4);
        return "<integer>";
    case 5:
        Skip(16);
        return "<guid>";
    case 6:
    case 7: {
        if (Remaining() < 4) return std::string();
        const uint32_t count = ReadBinDWord();
        // The product is formed in 64 bits because a large count times 8 does not fit into 32;
        // Skip then stops at the end of the data.
        Skip(static_cast<uint64_t>(count) * (code == 6 ? 4u : mBinaryFloatSize));
        return code == 6 ? "<int_list>" : "<flt_list>";
    }
    // Codes without a payload map to the spelling used in text files, so callers compare tokens
    // the same way in both flavours.
    case 10: return "{";
    case 11: return "}";
    case 12: return "(";
    case 13: return ")";
    case 14: return "[";
    case 15: return "]";
    case 16: return "<";
    case 17: return ">";
    case 18: return ".";
    case 19: return ",";
    case 20: return ";";
    case 31: return "template";
    case 40: return "WORD";
    case 41: return "DWORD";
    case 42: return "FLOAT";
    case 43: return "DOUBLE";
    case 44: return "CHAR";
    case 45: return "UCHAR";
    case 46: return "SWORD";
    case 47: return "SDWORD";
    case 48: return "void";
    case 49: return "string";
    case 50: return "unicode";
    case 51: return "cstring";
    case 52: return "array";
    default: return std::string();
    }
}

// Takes at most one separator and accepts its absence, unlike CheckForSeparator, which throws.
void XFileParser::TestForSeparator() {
    if (mIsBinaryFormat) return;
    FindNextNoneWhiteSpace();
    if (mPos < mEnd && (*mPos == ',' || *mPos == ';')) ++mPos;
}

void XFileParser::CheckForSeparator() {
    // Binary numbers are delimited by their list counts and widths, so there is no separator to
    // demand.
    if (mIsBinaryFormat) return;
    const std::string token = GetNextToken();
    if (token != "," && token != ";") ThrowException("Separator character (';' or ',') expected.");
}

void XFileParser::CheckForSemicolon() {
    if (mIsBinaryFormat) return;
    if (GetNextToken() != ";") ThrowException("Semicolon expected.");
}

// Applies to binary data too, where braces have codes of their own.
void XFileParser::CheckForClosingBrace() {
    if (GetNextToken() != "}") ThrowException("Closing brace expected.");
}

// ---------------------------------------------------------------------------
// Values

uint16_t XFileParser::ReadBinWord() {
    // Does no bounds check: callers test Remaining() first, as they do for ReadBinDWord.
    const uint16_t value = Le16(mPos);
    mPos += 2;
    return value;
}

uint32_t XFileParser::ReadBinDWord() {
    const uint32_t value = Le32(mPos);
    mPos += 4;
    return value;
}

// In binary, mBinaryNumCount holds how many numbers of the current list are still unread, and a
// new code is read only when it is 0. ReadFloat shares the counter, which does not record the kind
// of list, so a list has to be read to its end by the function that opened it.
unsigned int XFileParser::ReadInt() {
    if (mIsBinaryFormat) {
        if (mBinaryNumCount > 0) {
            --mBinaryNumCount;
        } else {
            if (Remaining() < 2) {
                // With the counter at its maximum, later calls skip the search for a code and
                // return 0 at the check below.
                mBinaryNumCount = 0xFFFFFFFFu;
                mPos = mEnd;
                return 0;
            }
            const uint16_t code = ReadBinWord();
            if (code == 6) {
                // One number is read right below, hence the - 1: a list of 3 leaves 2, the next
                // two calls bring it to 0, and the fourth reads a new code.
                if (Remaining() >= 4) mBinaryNumCount = ReadBinDWord() - 1u;
            } else {
                // After any other code a single number is read.
                mBinaryNumCount = 0;
            }
        }
        if (Remaining() >= 4) return ReadBinDWord();
        mPos = mEnd;
        return 0;
    }

    FindNextNoneWhiteSpace();
    bool negative = false;
    if (mPos < mEnd && *mPos == '-') {
        negative = true;
        ++mPos;
    }
    if (mPos >= mEnd || !IsDigit(*mPos)) ThrowException("Number expected.");
    uint32_t value = 0;
    while (mPos < mEnd && IsDigit(*mPos)) {
        // Unsigned arithmetic, so too many digits wrap modulo 2^32 (4294967296 becomes 0) instead
        // of being undefined.
        value = value * 10u + static_cast<uint32_t>(*mPos - '0');
        ++mPos;
    }
    CheckForSeparator();
    // Negative input comes back as its two's complement: "-1" gives 0xFFFFFFFF.
    return negative ? 0u - value : value;
}

float XFileParser::ReadFloat() {
    if (mIsBinaryFormat) {
        if (mBinaryNumCount > 0) {
            --mBinaryNumCount;
        } else {
            if (Remaining() < 2) {
                mBinaryNumCount = 0xFFFFFFFFu;
                mPos = mEnd;
                return 0.f;
            }
            const uint16_t code = ReadBinWord();
            if (code == 7) {
                if (Remaining() >= 4) mBinaryNumCount = ReadBinDWord() - 1u;
            } else {
                mBinaryNumCount = 0;
            }
        }
        if (mBinaryFloatSize == 8) {
            if (Remaining() >= 8) {
                const uint64_t bits = Le64(mPos);
                mPos += 8;
                double value;
                // Copies the bit pattern; a cast from the integer would convert its numeric value
                // instead.
                std::memcpy(&value, &bits, sizeof value);
                return static_cast<float>(value);
            }
        } else if (Remaining() >= 4) {
            const uint32_t bits = ReadBinDWord();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        // Fewer bytes remain than one number takes; they are dropped so that later reads find the
        // end as well.
        mPos = mEnd;
        return 0.f;
    }

    FindNextNoneWhiteSpace();
    // Texts some writers put for undefined values.
    if ((Remaining() >= 9 && std::memcmp(mPos, "-1.#IND00", 9) == 0)) {
        mPos += 9;
        CheckForSeparator();
        return 0.f;
    }
    if (Remaining() >= 8 && (std::memcmp(mPos, "1.#IND00", 8) == 0 || std::memcmp(mPos, "1.#QNAN0", 8) == 0)) {
        mPos += 8;
        CheckForSeparator();
        return 0.f;
    }
    // The zero byte at mEnd stops the number parser.
    float value = 0.f;
    mPos = fast_atoreal_move<float>(mPos, value, true);
    CheckForSeparator();
    return value;
}

vxVector2D XFileParser::ReadVector2() {
    vxVector2D v;
    v.x = ReadFloat();
    v.y = ReadFloat();
    // Each component has already consumed its own separator; this takes the one that may close the
    // whole value. In "1.0;2.0;;" it is the last semicolon.
    TestForSeparator();
    return v;
}

vxVector3D XFileParser::ReadVector3() {
    vxVector3D v;
    v.x = ReadFloat();
    v.y = ReadFloat();
    v.z = ReadFloat();
    TestForSeparator();
    return v;
}

vxColor3D XFileParser::ReadRGB() {
    vxColor3D c;
    c.r = ReadFloat();
    c.g = ReadFloat();
    c.b = ReadFloat();
    TestForSeparator();
    return c;
}

vxColor4D XFileParser::ReadRGBA() {
    vxColor4D c;
    c.r = ReadFloat();
    c.g = ReadFloat();
    c.b = ReadFloat();
    c.a = ReadFloat();
    TestForSeparator();
    return c;
}

// In text the string has to be quoted, with a semicolon directly behind the closing quote, and
// both are consumed. Binary data yields whatever token comes next.
void XFileParser::GetNextTokenAsString(std::string& out) {
    if (mIsBinaryFormat) {
        out = GetNextToken();
        return;
    }
    FindNextNoneWhiteSpace();
    if (mPos >= mEnd) ThrowException("Unexpected end of file while parsing string");
    if (*mPos != '"') ThrowException("Expected quotation mark.");
    ++mPos;
    // The first quote found ends the string; there are no escapes, so backslashes in a path are
    // kept as they are.
    const char* close = static_cast<const char*>(std::memchr(mPos, '"', Remaining()));
    // The closing quote must leave room for the semicolon behind it.
    if (!close || close + 1 >= mEnd) ThrowException("Unexpected end of file while parsing string");
    out.assign(mPos, close);
    if (close[1] != ';') ThrowException("Expected quotation mark and semicolon at the end of a string.");
    mPos = close + 2;
}

} // namespace Vorlix

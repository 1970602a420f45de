// Values of FBX data tokens: scalars from text or binary tokens, and whole
// arrays (text "*N { a: ... }" or binary, raw or zlib-compressed).
#include "formats/fbx/FBXParser.h"

#include "common/fast_atof.h"

#include <zlib.h>

#include <cstring>

namespace Vorlix {
namespace FBX {

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kHostBigEndian = true;
#else
constexpr bool kHostBigEndian = false;
#endif

// A number stored in the byte order of the file (`bigEndian` for files whose
// flag says so).
template <typename T>
T ReadNumber(const char* p, bool bigEndian) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    if (bigEndian != kHostBigEndian) {
        char* b = reinterpret_cast<char*>(&value);
        for (size_t i = 0; i < sizeof(T) / 2; ++i) {
            std::swap(b[i], b[sizeof(T) - 1 - i]);
        }
    }
    return value;
}

// A binary scalar token is its code followed by exactly its payload.
bool HasPayload(const Token& t, char code, size_t bytes) {
    return t.Length() == bytes + 1 && t.begin()[0] == code;
}

// Deflate cannot compress better than about 1032:1.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 64;

} // namespace

namespace {

// IDs and dimensions: a binary 'L' value, or decimal digits of the text from
// `digits` on; characters after the leading digits are ignored.
uint64_t ParseLong(const Token& t, const char* digits, const char* textError, const char*& error) {
    if (t.IsBinary()) {
        if (!HasPayload(t, 'L', 8)) {
            error = "failed to parse ID, unexpected data type, expected L(ong) (binary)";
            return 0;
        }
        return ReadNumber<uint64_t>(t.begin() + 1, t.IsBigEndian());
    }
    unsigned int length = static_cast<unsigned int>(t.Length());
    const char* out = nullptr;
    const uint64_t value = strtoul10_64(digits, &out, &length);
    if (out > t.end()) {
        error = textError;
        return 0;
    }
    return value;
}

} // namespace

uint64_t ParseTokenAsID(const Token& t, const char*& error) {
    error = nullptr;
    if (t.Type() != TOK_DATA) {
        error = "expected TOK_DATA token";
        return 0;
    }
    return ParseLong(t, t.begin(), "failed to parse ID (text)", error);
}

size_t ParseTokenAsDim(const Token& t, const char*& error) {
    error = nullptr;
    if (t.Type() != TOK_DATA) {
        error = "expected TOK_DATA token";
        return 0;
    }
    if (!t.IsBinary() && *t.begin() != '*') {
        error = "expected asterisk before array dimension";
        return 0;
    }
    return static_cast<size_t>(ParseLong(t, t.begin() + 1, "failed to parse ID", error));
}

float ParseTokenAsFloat(const Token& t, const char*& error) {
    error = nullptr;
    if (t.Type() != TOK_DATA) {
        error = "expected TOK_DATA token";
        return 0.0f;
    }
    if (t.IsBinary()) {
        if (HasPayload(t, 'F', 4)) {
            return ReadNumber<float>(t.begin() + 1, t.IsBigEndian());
        }
        if (HasPayload(t, 'D', 8)) {
            return static_cast<float>(ReadNumber<double>(t.begin() + 1, t.IsBigEndian()));
        }
        error = "failed to parse F(loat) or D(ouble), unexpected data type (binary)";
        return 0.0f;
    }
    char temp[32];
    const size_t length = std::min(t.Length(), sizeof(temp) - 1);
    std::memcpy(temp, t.begin(), length);
    temp[length] = '\0';
    float value = 0.0f;
    fast_atoreal_move<float>(temp, value, true);
    return value;
}

int ParseTokenAsInt(const Token& t, const char*& error) {
    error = nullptr;
    if (t.Type() != TOK_DATA) {
        error = "expected TOK_DATA token";
        return 0;
    }
    if (t.IsBinary()) {
        if (!HasPayload(t, 'I', 4)) {
            error = "failed to parse I(nt), unexpected data type (binary)";
            return 0;
        }
        return ReadNumber<int32_t>(t.begin() + 1, t.IsBigEndian());
    }
    const char* c = t.begin();
    const bool negative = (*c == '-');
    if (negative || *c == '+') {
        ++c;
    }
    uint32_t value = 0;
    for (; c != t.end() && *c >= '0' && *c <= '9'; ++c) {
        value = value * 10u + static_cast<uint32_t>(*c - '0');
    }
    if (c != t.end()) {
        error = "failed to parse ID";
        return 0;
    }
    return static_cast<int>(negative ? 0u - value : value);
}

std::string ParseTokenAsString(const Token& t, const char*& error) {
    error = nullptr;
    if (t.Type() != TOK_DATA) {
        error = "expected TOK_DATA token";
        return std::string();
    }
    if (t.IsBinary()) {
        if (t.Length() < 5 || t.begin()[0] != 'S' ||
            static_cast<uint64_t>(ReadNumber<uint32_t>(t.begin() + 1, t.IsBigEndian())) != t.Length() - 5) {
            error = "failed to parse S(tring), unexpected data type (binary)";
            return std::string();
        }
        return std::string(t.begin() + 5, t.end());
    }
    if (t.Length() < 2) {
        error = "token is too short to hold a string";
        return std::string();
    }
    if (*t.begin() != '"' || *(t.end() - 1) != '"') {
        error = "expected double quoted string";
        return std::string();
    }
    return std::string(t.begin() + 1, t.end() - 1);
}

#define VX_FBX_THROWING_FORM(type, name)                                                                     \
    type name(const Token& t) {                                                                              \
        const char* err = nullptr;                                                                           \
        type value = name(t, err);                                                                           \
        if (err) {                                                                                           \
            ThrowParseError(err, &t);                                                                        \
        }                                                                                                    \
        return value;                                                                                        \
    }

VX_FBX_THROWING_FORM(uint64_t, ParseTokenAsID)
VX_FBX_THROWING_FORM(size_t, ParseTokenAsDim)
VX_FBX_THROWING_FORM(float, ParseTokenAsFloat)
VX_FBX_THROWING_FORM(int, ParseTokenAsInt)
VX_FBX_THROWING_FORM(std::string, ParseTokenAsString)

#undef VX_FBX_THROWING_FORM

namespace {

// Binary array: code, element count, then (in the payload) encoding and
// stored length. The tokenizer has made sure the stored bytes are present.
void ReadArrayHeader(const char*& cursor, const char* end, bool bigEndian, char& code, uint32_t& count,
                     const Element& el) {
    if (end - cursor < 5) {
        ThrowParseError("binary data array is too short, need five (5) bytes for type signature and element count", &el);
    }
    code = *cursor;
    count = ReadNumber<uint32_t>(cursor + 1, bigEndian);
    cursor += 5;
}

void ReadArrayPayload(char code, uint32_t count, const char*& cursor, const char* end, bool bigEndian,
                      std::vector<char>& buffer, const Element& el) {
    if (end - cursor < 8) {
        ThrowParseError("binary data array is too short to hold its encoding and length", &el);
    }
    const uint32_t encoding = ReadNumber<uint32_t>(cursor, bigEndian);
    const uint64_t stored = ReadNumber<uint32_t>(cursor + 4, bigEndian);
    cursor += 8;
    if (stored > static_cast<uint64_t>(end - cursor)) {
        ThrowParseError("binary data array is shorter than its stored length", &el);
    }

    const uint64_t elementSize = (code == 'd' || code == 'l') ? 8 : 4;
    const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
    if (encoding == 0) {
        if (bytes != stored) {
            ThrowParseError("binary data array size differs from its stored length", &el);
        }
        buffer.assign(cursor, cursor + stored);
    } else {
        // The output can be no larger than the stored bytes can inflate to.
        if (bytes > stored * kMaxInflateRatio + kInflateSlack || bytes > UINT32_MAX) {
            ThrowParseError("compressed data array claims more elements than its stored bytes can hold", &el);
        }
        buffer.resize(static_cast<size_t>(bytes));

        z_stream zstream;
        std::memset(&zstream, 0, sizeof(zstream));
        zstream.zalloc = Z_NULL;
        zstream.zfree = Z_NULL;
        zstream.opaque = Z_NULL;
        if (inflateInit_(&zstream, "1.2.8", static_cast<int>(sizeof(z_stream))) != Z_OK) {
            ThrowParseError("failure initializing zlib");
        }
        zstream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(cursor));
        zstream.avail_in = static_cast<uInt>(stored);
        zstream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        zstream.avail_out = static_cast<uInt>(bytes);
        const int ret = inflate(&zstream, Z_FINISH);
        const uint64_t produced = zstream.total_out;
        inflateEnd(&zstream);
        if (ret != Z_OK && ret != Z_STREAM_END) {
            ThrowParseError("failure decompressing compressed data section");
        }
        if (produced != bytes) {
            ThrowParseError("compressed data section holds fewer bytes than its element count needs");
        }
    }
    cursor += stored;
}

void ReadBinaryValues(const Element& el, const char* expectMessage, size_t group, const char* groupMessage,
                      bool (*acceptsCode)(char), std::vector<char>& buffer, char& code, uint32_t& count) {
    const Token& token = *el.Tokens()[0];
    const char* cursor = token.begin();
    ReadArrayHeader(cursor, token.end(), token.IsBigEndian(), code, count, el);
    if (group > 1 && count % group != 0) {
        ThrowParseError(groupMessage, &el);
    }
    if (count == 0) {
        return;
    }
    if (!acceptsCode(code)) {
        ThrowParseError(expectMessage, &el);
    }
    ReadArrayPayload(code, count, cursor, token.end(), token.IsBigEndian(), buffer, el);
}

bool IsFloatCode(char c) {
    return c == 'f' || c == 'd';
}
bool IsIntCode(char c) {
    return c == 'i';
}
bool IsLongCode(char c) {
    return c == 'l';
}

// Float values of a binary 'f' or 'd' array.
void ReadBinaryFloats(const Element& el, size_t group, const char* groupMessage, std::vector<float>& out) {
    std::vector<char> buffer;
    char code = 0;
    uint32_t count = 0;
    ReadBinaryValues(el, "expected float or double array (binary)", group, groupMessage, IsFloatCode, buffer,
                            code, count);
    out.clear();
    if (count == 0) {
        return;
    }
    out.reserve(count);
    const bool bigEndian = el.Tokens()[0]->IsBigEndian();
    if (code == 'f') {
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(ReadNumber<float>(buffer.data() + 4 * static_cast<size_t>(i), bigEndian));
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(static_cast<float>(ReadNumber<double>(buffer.data() + 8 * static_cast<size_t>(i), bigEndian)));
        }
    }
}

const Element& TextArrayValues(const Element& el, size_t& dim) {
    dim = ParseTokenAsDim(*el.Tokens()[0]);
    const Scope& scope = GetRequiredScope(el);
    return GetRequiredElement(scope, "a", &el);
}

// Float values of a text array in groups of `group`.
void ReadTextFloats(const Element& el, size_t group, const char* groupMessage, std::vector<float>& out) {
    size_t dim = 0;
    const Element& a = TextArrayValues(el, dim);
    const TokenPtrList& values = a.Tokens();
    if (group > 1 && values.size() % group != 0) {
        ThrowParseError(groupMessage, &el);
    }
    // The dimension is a hint only: never reserve more than is there.
    out.clear();
    out.reserve(std::min(dim, values.size()));
    for (const Token* t : values) {
        out.push_back(ParseTokenAsFloat(*t));
    }
}

template <typename Vec, size_t N>
void ParseFloatGroups(std::vector<Vec>& out, const Element& el, const char* textMessage, const char* binaryMessage) {
    out.clear();
    const TokenPtrList& tok = el.Tokens();
    if (tok.empty()) {
        ThrowParseError("unexpected empty element", &el);
    }
    std::vector<float> flat;
    if (tok[0]->IsBinary()) {
        ReadBinaryFloats(el, N, binaryMessage, flat);
    } else {
        ReadTextFloats(el, N, textMessage, flat);
    }
    out.reserve(flat.size() / N);
    for (size_t i = 0; i + N <= flat.size(); i += N) {
        Vec v;
        for (unsigned int k = 0; k < N; ++k) {
            v[k] = flat[i + k];
        }
        out.push_back(v);
    }
}

} // namespace

void ParseVectorDataArray(std::vector<vxVector3D>& out, const Element& el) {
    static_assert(sizeof(vxVector3D) == 3 * sizeof(float), "vector layout");
    ParseFloatGroups<vxVector3D, 3>(out, el, "number of floats is not a multiple of three (3)",
                                    "number of floats is not a multiple of three (3) (binary)");
}

void ParseVectorDataArray(std::vector<vxColor4D>& out, const Element& el) {
    static_assert(sizeof(vxColor4D) == 4 * sizeof(float), "colour layout");
    ParseFloatGroups<vxColor4D, 4>(out, el, "number of floats is not a multiple of four (4)",
                                   "number of floats is not a multiple of four (4) (binary)");
}

void ParseVectorDataArray(std::vector<vxVector2D>& out, const Element& el) {
    static_assert(sizeof(vxVector2D) == 2 * sizeof(float), "vector layout");
    ParseFloatGroups<vxVector2D, 2>(out, el, "number of floats is not a multiple of two (2)",
                                    "number of floats is not a multiple of two (2) (binary)");
}

void ParseVectorDataArray(std::vector<float>& out, const Element& el) {
    out.clear();
    const TokenPtrList& tok = el.Tokens();
    if (tok.empty()) {
        ThrowParseError("unexpected empty element", &el);
    }
    if (tok[0]->IsBinary()) {
        ReadBinaryFloats(el, 1, nullptr, out);
    } else {
        ReadTextFloats(el, 1, nullptr, out);
    }
}

namespace {

// Integer arrays: `convert` turns one stored value (binary) or token (text)
// into the output type, throwing on a value the type refuses.
template <typename T, typename Stored, typename FromBinary, typename FromText>
void ParseIntegerArray(std::vector<T>& out, const Element& el, const char* expectMessage, bool (*acceptsCode)(char),
                       FromBinary fromBinary, FromText fromText) {
    out.clear();
    const TokenPtrList& tok = el.Tokens();
    if (tok.empty()) {
        ThrowParseError("unexpected empty element", &el);
    }
    if (tok[0]->IsBinary()) {
        std::vector<char> buffer;
        char code = 0;
        uint32_t count = 0;
        ReadBinaryValues(el, expectMessage, 1, nullptr, acceptsCode, buffer, code, count);
        if (count == 0) {
            return;
        }
        out.reserve(count);
        const bool bigEndian = tok[0]->IsBigEndian();
        for (uint32_t i = 0; i < count; ++i) {
            out.push_back(
                fromBinary(ReadNumber<Stored>(buffer.data() + sizeof(Stored) * static_cast<size_t>(i), bigEndian)));
        }
        return;
    }
    size_t dim = 0;
    const Element& a = TextArrayValues(el, dim);
    out.reserve(std::min(dim, a.Tokens().size()));
    for (const Token* t : a.Tokens()) {
        out.push_back(fromText(*t));
    }
}

} // namespace

void ParseVectorDataArray(std::vector<int>& out, const Element& el) {
    ParseIntegerArray<int, int32_t>(
        out, el, "expected int array (binary)", IsIntCode, [](int32_t v) { return static_cast<int>(v); },
        [](const Token& t) { return ParseTokenAsInt(t); });
}

void ParseVectorDataArray(std::vector<unsigned int>& out, const Element& el) {
    ParseIntegerArray<unsigned int, int32_t>(
        out, el, "expected (u)int array (binary)", IsIntCode,
        [](int32_t v) {
            if (v < 0) {
                ThrowParseError("encountered negative integer index (binary)");
            }
            return static_cast<unsigned int>(v);
        },
        [](const Token& t) {
            const int v = ParseTokenAsInt(t);
            if (v < 0) {
                ThrowParseError("encountered negative integer index");
            }
            return static_cast<unsigned int>(v);
        });
}

void ParseVectorDataArray(std::vector<uint64_t>& out, const Element& el) {
    ParseIntegerArray<uint64_t, uint64_t>(
        out, el, "expected long array (binary)", IsLongCode, [](uint64_t v) { return v; },
        [](const Token& t) { return ParseTokenAsID(t); });
}

void ParseVectorDataArray(std::vector<int64_t>& out, const Element& el) {
    ParseIntegerArray<int64_t, int64_t>(
        out, el, "expected long array (binary)", IsLongCode, [](int64_t v) { return v; },
        [](const Token& t) {
            if (t.IsBinary() || *t.begin() != '-') {
                return static_cast<int64_t>(ParseTokenAsID(t));
            }
            unsigned int length = static_cast<unsigned int>(t.Length() - 1);
            const char* end = nullptr;
            const uint64_t magnitude = strtoul10_64(t.begin() + 1, &end, &length);
            if (end > t.end() || magnitude > static_cast<uint64_t>(INT64_MAX)) {
                ThrowParseError("failed to parse signed long", &t);
            }
            return -static_cast<int64_t>(magnitude);
        });
}

vxMatrix4x4 ReadMatrix(const Element& element) {
    std::vector<float> values;
    ParseVectorDataArray(values, element);
    if (values.size() != 16) {
        ThrowParseError("expected 16 matrix elements");
    }
    vxMatrix4x4 result;
    for (unsigned c = 0; c < 4; ++c) {
        for (unsigned r = 0; r < 4; ++r) {
            result[r][c] = values[4 * c + r];
        }
    }
    return result;
}

} // namespace FBX
} // namespace Vorlix

// Values of FBX data tokens: scalars from text or binary tokens, and whole
// arrays (text "*N { a: ... }" or binary, raw or zlib-compressed), decoded
// straight into the output vector.
#include "formats/fbx/FBXParser.h"

#include "common/Inflate.h"
#include "common/InputLimits.h"
#include "common/MemoryAccount.h"
#include "common/fast_atof.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace Vorlix {
namespace FBX {

namespace {

// A binary scalar token is its code followed by exactly its payload.
bool HasPayload(const Token& t, char code, size_t bytes) {
    return t.Length() == bytes + 1 && t.begin()[0] == code;
}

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

// A text number: its first 31 bytes at most, with the comma as decimal point.
float TextFloat(const char* begin, const char* end) {
    char temp[32];
    const size_t length = std::min(static_cast<size_t>(end - begin), sizeof(temp) - 1);
    std::memcpy(temp, begin, length);
    temp[length] = '\0';
    float value = 0.0f;
    fast_atoreal_move<float>(temp, value, true);
    return value;
}

// Optional sign and decimal digits up to the end (unsigned 32-bit arithmetic, wrapping).
bool TextInt(const char* c, const char* end, int& out) {
    const bool negative = (*c == '-');
    if (negative || *c == '+') {
        ++c;
    }
    uint32_t value = 0;
    for (; c != end && *c >= '0' && *c <= '9'; ++c) {
        value = value * 10u + static_cast<uint32_t>(*c - '0');
    }
    out = static_cast<int>(negative ? 0u - value : value);
    return c == end;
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
    return TextFloat(t.begin(), t.end());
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
    int value = 0;
    if (!TextInt(t.begin(), t.end(), value)) {
        error = "failed to parse ID";
        return 0;
    }
    return value;
}

std::string_view TokenStringView(const Token& t, const char*& error) {
    error = nullptr;
    if (t.Type() != TOK_DATA) {
        error = "expected TOK_DATA token";
        return std::string_view();
    }
    if (t.IsBinary()) {
        if (t.Length() < 5 || t.begin()[0] != 'S' ||
            static_cast<uint64_t>(ReadNumber<uint32_t>(t.begin() + 1, t.IsBigEndian())) != t.Length() - 5) {
            error = "failed to parse S(tring), unexpected data type (binary)";
            return std::string_view();
        }
        return std::string_view(t.begin() + 5, t.Length() - 5);
    }
    if (t.Length() < 2) {
        error = "token is too short to hold a string";
        return std::string_view();
    }
    if (*t.begin() != '"' || *(t.end() - 1) != '"') {
        error = "expected double quoted string";
        return std::string_view();
    }
    return std::string_view(t.begin() + 1, t.Length() - 2);
}

std::string ParseTokenAsString(const Token& t, const char*& error) {
    return std::string(TokenStringView(t, error));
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
VX_FBX_THROWING_FORM(std::string_view, TokenStringView)

#undef VX_FBX_THROWING_FORM

namespace {

// ---- binary arrays ----

// Long arrays of at most this many bytes are remembered once inflated.
constexpr size_t kRememberedArrayBytes = size_t(1) << 16;

// The stored bytes of the last long array inflated, in the file being read,
// and what they inflated to: the key times of a take are mostly one array,
// stored again for every curve.
struct RememberedArray {
    const char* stored = nullptr;
    uint64_t storedLength = 0;
    std::unique_ptr<uint8_t[]> bytes; // kRememberedArrayBytes, once needed
    size_t size = 0;

    void Forget() {
        stored = nullptr;
        storedLength = 0;
        size = 0;
    }
};

// What the arrays decoded on this thread may take, while an import runs.
struct ArrayDecoding {
    // Values inflated before they are converted, kept from one array to the next.
    std::unique_ptr<uint8_t[]> scratch;
    size_t scratchSize = 0;
    // The account the inflated arrays are booked in; none outside an import.
    MemoryAccount* account = nullptr;
    // Kept only while an import runs, whose file outlives it.
    RememberedArray remembered;
};

ArrayDecoding& Decoding() {
    thread_local ArrayDecoding decoding;
    return decoding;
}

uint8_t* ScratchBytes(size_t n) {
    ArrayDecoding& d = Decoding();
    if (d.scratchSize < n) {
        d.scratch.reset();
        d.scratch.reset(new uint8_t[n]);
        d.scratchSize = n;
    }
    return d.scratch.get();
}

// A binary array value: code, element count, encoding, stored length and the
// stored bytes. The tokenizer has made sure the stored bytes are present.
struct BinaryArray {
    char code = 0;
    uint32_t count = 0;
    uint32_t encoding = 0;
    const char* stored = nullptr;
    uint64_t storedLength = 0;
    bool bigEndian = false;

    size_t ElementSize() const { return (code == 'd' || code == 'l') ? 8 : 4; }
    size_t Bytes() const { return static_cast<size_t>(count) * ElementSize(); }
    const uint8_t* Stored() const { return reinterpret_cast<const uint8_t*>(stored); }
};

void ReadArrayHeader(const Token& token, BinaryArray& a, const Element& el) {
    if (token.Length() < 5) {
        ThrowParseError("binary data array is too short, need five (5) bytes for type signature and element count", &el);
    }
    a.bigEndian = token.IsBigEndian();
    a.code = *token.begin();
    a.count = ReadNumber<uint32_t>(token.begin() + 1, a.bigEndian);
}

void ReadArrayPayload(const Token& token, BinaryArray& a, const Element& el) {
    const char* cursor = token.begin() + 5;
    if (token.end() - cursor < 8) {
        ThrowParseError("binary data array is too short to hold its encoding and length", &el);
    }
    a.encoding = ReadNumber<uint32_t>(cursor, a.bigEndian);
    a.storedLength = ReadNumber<uint32_t>(cursor + 4, a.bigEndian);
    a.stored = cursor + 8;
    if (a.storedLength > static_cast<uint64_t>(token.end() - a.stored)) {
        ThrowParseError("binary data array is shorter than its stored length", &el);
    }
    const uint64_t bytes = static_cast<uint64_t>(a.count) * a.ElementSize();
    if (a.encoding == 0) {
        if (bytes != a.storedLength) {
            ThrowParseError("binary data array size differs from its stored length", &el);
        }
    } else if (bytes > a.storedLength * Limits::kMaxDeflateRatio + Limits::kDeflateAllowance || bytes > UINT32_MAX) {
        // The output can be no larger than the stored bytes can inflate to.
        ThrowParseError("compressed data array claims more elements than its stored bytes can hold", &el);
    }
}

[[noreturn]] void ThrowInflateFailure() {
    ThrowParseError("failure decompressing compressed data section");
}

[[noreturn]] void ThrowFewerBytes() {
    ThrowParseError("compressed data section holds fewer bytes than its element count needs");
}

[[noreturn]] void ThrowOverBudget() {
    throw MemoryLimitError("FBX-Parser " + Decoding().account->Message("Compressed data arrays"));
}

// Before storage is taken for a compressed array: a claim larger than its stored bytes are
// trusted with is counted through first, so that it costs memory only once the stream bears
// it out, and what the stream holds is booked in the import's account.
void ProveArray(const BinaryArray& a) {
    if (a.encoding == 0) {
        return;
    }
    const size_t bytes = a.Bytes();
    ArrayDecoding& d = Decoding();
    const uint64_t left = d.account && !d.account->Unlimited() ? d.account->Left() : UINT64_MAX;
    if (!InflateClaimTrusted(static_cast<size_t>(a.storedLength), bytes)) {
        const size_t limit = static_cast<size_t>(std::min<uint64_t>(bytes, left));
        size_t holds = 0;
        switch (InflatedSize(a.Stored(), static_cast<size_t>(a.storedLength), kZlibStream, limit, holds)) {
        case InflateResult::Done:
            break;
        case InflateResult::TooLarge:
            if (limit < bytes) {
                ThrowOverBudget();
            }
            ThrowInflateFailure();
        default:
            ThrowInflateFailure();
        }
        if (holds != bytes) {
            ThrowFewerBytes();
        }
    } else if (bytes > left) {
        ThrowOverBudget();
    }
    if (d.account && !d.account->TryTake(bytes)) {
        ThrowOverBudget();
    }
}

// Inflates the whole array into out, which has room for exactly its elements.
// A long array stored as the one before it is copied from what that one
// inflated to.
void InflateArray(const BinaryArray& a, uint8_t* out) {
    const size_t bytes = a.Bytes();
    ArrayDecoding& d = Decoding();
    RememberedArray& last = d.remembered;
    const bool remember = d.account && a.code == 'l' && bytes <= kRememberedArrayBytes;
    if (remember && last.stored && last.storedLength == a.storedLength && last.size == bytes &&
        std::memcmp(last.stored, a.stored, static_cast<size_t>(a.storedLength)) == 0) {
        std::memcpy(out, last.bytes.get(), bytes);
        return;
    }
    size_t produced = 0;
    if (InflateInto(a.Stored(), static_cast<size_t>(a.storedLength), kZlibStream, out, bytes, produced) !=
        InflateResult::Done) {
        ThrowInflateFailure();
    }
    if (produced != bytes) {
        ThrowFewerBytes();
    }
    if (remember) {
        last.Forget();
        if (!last.bytes) {
            last.bytes.reset(new uint8_t[kRememberedArrayBytes]);
        }
        std::memcpy(last.bytes.get(), out, bytes);
        last.stored = a.stored;
        last.storedLength = a.storedLength;
        last.size = bytes;
    }
}

// Where decoded values go: an array of T.
template <typename T>
struct Values {
    using Type = T;
    T* out;
    void Put(size_t i, T v) const { out[i] = v; }
    uint8_t* Bytes() const { return reinterpret_cast<uint8_t*>(out); }
};

// The floats of a vector of float groups (vectors, colours), written through
// their bytes: the groups are structs of named members, not float arrays.
struct FloatSlots {
    using Type = float;
    uint8_t* bytes;
    void Put(size_t i, float v) const { std::memcpy(bytes + sizeof(float) * i, &v, sizeof(float)); }
    uint8_t* Bytes() const { return bytes; }
};

// Stored values of type Stored, in the file's byte order, converted and put into `out`.
// Values in the host's order are read without a test per value. The
// destination is a copy of its own, which the bytes written cannot change.
template <typename Stored, typename Out, typename Convert>
void ConvertValues(const char* in, size_t count, bool bigEndian, const Out& out, Convert& convert) {
    const Out to = out;
    if (bigEndian == kHostBigEndian) {
        for (size_t i = 0; i < count; ++i) {
            Stored v;
            std::memcpy(&v, in + sizeof(Stored) * i, sizeof(Stored));
            to.Put(i, convert(v));
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        to.Put(i, convert(ReadNumber<Stored>(in + sizeof(Stored) * i, bigEndian)));
    }
}

// The array's values, converted by `convert`, into `out` (room for a.count values).
template <typename Stored, typename Out, typename Convert>
void DecodeArray(const BinaryArray& a, const Out& out, Convert convert) {
    if (a.encoding == 0) {
        ConvertValues<Stored>(a.stored, a.count, a.bigEndian, out, convert);
        return;
    }
    // Values the host reads as they are are inflated into place; the conversion then
    // only checks them. Others are inflated into the scratch bytes and converted from there.
    using Type = typename Out::Type;
    constexpr bool kSameLayout = sizeof(Stored) == sizeof(Type) &&
                                 (std::is_integral<Stored>::value == std::is_integral<Type>::value);
    if (kSameLayout && a.bigEndian == kHostBigEndian) {
        InflateArray(a, out.Bytes());
        const uint8_t* bytes = out.Bytes();
        for (size_t i = 0; i < a.count; ++i) {
            Stored v;
            std::memcpy(&v, bytes + sizeof(Stored) * i, sizeof(Stored));
            out.Put(i, convert(v));
        }
        return;
    }
    uint8_t* scratch = ScratchBytes(a.Bytes());
    InflateArray(a, scratch);
    ConvertValues<Stored>(reinterpret_cast<const char*>(scratch), a.count, a.bigEndian, out, convert);
}

// The values of a raw array as the output type reads them, N stored values
// to an element, for a vector to be filled from without zeros written first;
// the byte order is fixed, so that no value tests it.
template <typename Stored, typename Vec, size_t N, typename Convert, bool BigEndian>
class RawValueIterator {
public:
    typedef std::forward_iterator_tag iterator_category;
    typedef Vec value_type;
    typedef std::ptrdiff_t difference_type;
    typedef const Vec* pointer;
    typedef Vec reference;

    RawValueIterator(const char* at, const Convert& convert) : mAt(at), mConvert(&convert) {}
    Vec operator*() const {
        static_assert(sizeof(Vec) == N * sizeof(decltype((*mConvert)(Stored()))), "element layout");
        Vec v;
        for (size_t k = 0; k < N; ++k) {
            const auto value = (*mConvert)(ReadNumber<Stored>(mAt + sizeof(Stored) * k, BigEndian));
            std::memcpy(reinterpret_cast<char*>(&v) + sizeof(value) * k, &value, sizeof(value));
        }
        return v;
    }
    RawValueIterator& operator++() {
        mAt += sizeof(Stored) * N;
        return *this;
    }
    RawValueIterator operator++(int) {
        RawValueIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const RawValueIterator& o) const { return mAt == o.mAt; }
    bool operator!=(const RawValueIterator& o) const { return mAt != o.mAt; }

private:
    const char* mAt;
    const Convert* mConvert;
};

// The `count` stored values at `bytes` (in the file's byte order), N to an
// element, into `out`, converted as they are copied.
template <typename Stored, size_t N, bool BigEndian, typename Vec, typename Convert>
void AssignInOrder(std::vector<Vec>& out, const char* bytes, size_t count, const Convert& convert) {
    typedef RawValueIterator<Stored, Vec, N, Convert, BigEndian> It;
    const size_t elements = count / N;
    out.assign(It(bytes, convert), It(bytes + sizeof(Stored) * N * elements, convert));
}

template <typename Stored, size_t N, typename Vec, typename Convert>
void AssignValues(std::vector<Vec>& out, const char* bytes, size_t count, bool bigEndian, Convert convert) {
    if (bigEndian) {
        AssignInOrder<Stored, N, true>(out, bytes, count, convert);
    } else {
        AssignInOrder<Stored, N, false>(out, bytes, count, convert);
    }
}

// Mesh arrays are decoded into, every value written.
template <typename Stored, size_t N, typename Vec, typename Convert>
void AssignValues(MeshArray<Vec>& out, const char* bytes, size_t count, bool bigEndian, Convert convert) {
    out.ResetToFill(count / N);
    ConvertValues<Stored>(bytes, count, bigEndian, FloatSlots{reinterpret_cast<uint8_t*>(out.data())}, convert);
}

// A raw array's elements of N values each into `out`.
template <typename Stored, size_t N, typename Array, typename Convert>
void AssignRaw(Array& out, const BinaryArray& a, Convert convert) {
    AssignValues<Stored, N>(out, a.stored, a.count, a.bigEndian, convert);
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

// The header of the element's binary array, checked: a count of 0 reads
// nothing more, not even the code. False for an empty array.
bool ReadBinaryArray(const Element& el, const char* expectMessage, size_t group, const char* groupMessage,
                     bool (*acceptsCode)(char), BinaryArray& a) {
    const Token& token = el.FirstValue();
    ReadArrayHeader(token, a, el);
    if (group > 1 && a.count % group != 0) {
        ThrowParseError(groupMessage, &el);
    }
    if (a.count == 0) {
        return false;
    }
    if (!acceptsCode(a.code)) {
        ThrowParseError(expectMessage, &el);
    }
    ReadArrayPayload(token, a, el);
    ProveArray(a);
    return true;
}

// ---- text arrays ----

const Element& TextArrayValues(const Element& el, size_t& dim) {
    dim = ParseTokenAsDim(el.FirstValue());
    const Scope& scope = GetRequiredScope(el);
    return GetRequiredElement(scope, "a", &el);
}

// The token of value `index` of `a`, for an error message.
[[noreturn]] void ThrowValueError(const char* message, const Element& a, size_t index) {
    ThrowParseError(message, a.Tokens()[index]);
}

// Fills `out`, an array of `Vec` made of N floats, from the element's floats.
template <typename Vec, size_t N, typename Array>
void ParseFloatArray(Array& out, const Element& el, const char* textMessage, const char* binaryMessage) {
    static_assert(sizeof(Vec) == N * sizeof(float) && std::is_trivially_copyable<Vec>::value, "vector layout");
    ResetArray(out, 0);
    if (el.ValueCount() == 0) {
        ThrowParseError("unexpected empty element", &el);
    }
    if (el.FirstValue().IsBinary()) {
        BinaryArray a;
        if (!ReadBinaryArray(el, "expected float or double array (binary)", N, binaryMessage, IsFloatCode, a)) {
            return;
        }
        if (a.encoding == 0) {
            if (a.code == 'f') {
                AssignRaw<float, N>(out, a, [](float v) { return v; });
            } else {
                AssignRaw<double, N>(out, a, [](double v) { return static_cast<float>(v); });
            }
            return;
        }
        // Doubles are inflated into the scratch bytes and converted from there.
        if (a.code == 'd') {
            uint8_t* scratch = ScratchBytes(a.Bytes());
            InflateArray(a, scratch);
            AssignValues<double, N>(out, reinterpret_cast<const char*>(scratch), a.count, a.bigEndian,
                                    [](double v) { return static_cast<float>(v); });
            return;
        }
        ResetArrayToFill(out, a.count / N);
        DecodeArray<float>(a, FloatSlots{reinterpret_cast<uint8_t*>(out.data())}, [](float v) { return v; });
        return;
    }
    size_t dim = 0;
    const Element& a = TextArrayValues(el, dim);
    if (N > 1 && a.ValueCount() % N != 0) {
        ThrowParseError(textMessage, &el);
    }
    // The dimension is a hint only: the values are those found.
    ResetArray(out, a.ValueCount() / N);
    if (a.ValueCount() == 0) {
        return;
    }
    const FloatSlots dst{reinterpret_cast<uint8_t*>(out.data())};
    TextValueScanner scanner(a.FirstValue().begin(), a.ValuesEnd());
    for (size_t i = 0; i < a.ValueCount(); ++i) {
        const char* begin = scanner.Seek();
        if (!begin) {
            break;
        }
        // Numbers are read where they stand: what follows a word is no
        // number character, so the parse stops where it would on the word
        // alone. Strings, words of more than 31 bytes (of which only those
        // count) and failures go the way of a single token.
        const char* stop = nullptr;
        float value = 0.0f;
        if (*begin != '"') {
            try {
                stop = fast_atoreal_move_within<float>(begin, a.ValuesEnd(), value, false);
            } catch (const std::exception&) {
                PassResourceFailures();
                stop = nullptr;
            }
        }
        const char* end = scanner.Pass(stop ? stop : begin);
        if (!stop || end - begin > 31) {
            value = TextFloat(begin, end);
        }
        dst.Put(i, value);
    }
}

template <typename Array>
void ParseVector3Array(Array& out, const Element& el) {
    ParseFloatArray<vxVector3D, 3>(out, el, "number of floats is not a multiple of three (3)",
                                   "number of floats is not a multiple of three (3) (binary)");
}

} // namespace

void ParseVectorDataArray(std::vector<vxVector3D>& out, const Element& el) {
    ParseVector3Array(out, el);
}

void ParseVectorDataArray(MeshArray<vxVector3D>& out, const Element& el) {
    ParseVector3Array(out, el);
}

void ParseVectorDataArray(std::vector<vxColor4D>& out, const Element& el) {
    ParseFloatArray<vxColor4D, 4>(out, el, "number of floats is not a multiple of four (4)",
                                  "number of floats is not a multiple of four (4) (binary)");
}

void ParseVectorDataArray(std::vector<vxVector2D>& out, const Element& el) {
    ParseFloatArray<vxVector2D, 2>(out, el, "number of floats is not a multiple of two (2)",
                                   "number of floats is not a multiple of two (2) (binary)");
}

void ParseVectorDataArray(std::vector<float>& out, const Element& el) {
    ParseFloatArray<float, 1>(out, el, nullptr, nullptr);
}

namespace {

// Integer arrays: `fromBinary` turns one stored value, `fromText` the value
// at the scanner (its first byte and index given, for errors) into the output
// type, throwing on a value the type refuses.
template <typename T, typename Stored, typename FromBinary, typename FromText>
void ParseIntegerArray(std::vector<T>& out, const Element& el, const char* expectMessage, bool (*acceptsCode)(char),
                       FromBinary fromBinary, FromText fromText) {
    out.clear();
    if (el.ValueCount() == 0) {
        ThrowParseError("unexpected empty element", &el);
    }
    if (el.FirstValue().IsBinary()) {
        BinaryArray a;
        if (!ReadBinaryArray(el, expectMessage, 1, nullptr, acceptsCode, a)) {
            return;
        }
        if (a.encoding == 0) {
            AssignRaw<Stored, 1>(out, a, fromBinary);
            return;
        }
        out.resize(a.count);
        DecodeArray<Stored>(a, Values<T>{out.data()}, fromBinary);
        return;
    }
    size_t dim = 0;
    const Element& a = TextArrayValues(el, dim);
    out.resize(a.ValueCount());
    if (a.ValueCount() == 0) {
        return;
    }
    T* dst = out.data();
    TextValueScanner scanner(a.FirstValue().begin(), a.ValuesEnd());
    for (size_t i = 0; i < a.ValueCount(); ++i) {
        const char* begin = scanner.Seek();
        if (!begin) {
            break;
        }
        dst[i] = fromText(scanner, begin, a, i);
    }
}

// An int as ParseTokenAsInt reads it, straight from the list: the digits end
// where the word does or the value is no int.
int ScanIntValue(TextValueScanner& scanner, const char* begin, const Element& a, size_t i) {
    const char* c = begin;
    const bool negative = (*c == '-');
    if (negative || *c == '+') {
        ++c;
    }
    uint32_t value = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10u + static_cast<uint32_t>(*c - '0');
    }
    if (scanner.Pass(c) != c) {
        ThrowValueError("failed to parse ID", a, i);
    }
    return static_cast<int>(negative ? 0u - value : value);
}

uint64_t TextIdValue(TextValueScanner& scanner, const char* begin, const Element& a, size_t i) {
    const char* const end = scanner.Pass(begin);
    unsigned int length = static_cast<unsigned int>(end - begin);
    const char* stop = nullptr;
    const uint64_t value = strtoul10_64(begin, &stop, &length);
    if (stop > end) {
        ThrowValueError("failed to parse ID (text)", a, i);
    }
    return value;
}

} // namespace

void ParseVectorDataArray(std::vector<int>& out, const Element& el) {
    ParseIntegerArray<int, int32_t>(
        out, el, "expected int array (binary)", IsIntCode, [](int32_t v) { return static_cast<int>(v); },
        ScanIntValue);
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
        [](TextValueScanner& scanner, const char* begin, const Element& a, size_t i) {
            const int v = ScanIntValue(scanner, begin, a, i);
            if (v < 0) {
                ThrowParseError("encountered negative integer index");
            }
            return static_cast<unsigned int>(v);
        });
}

void ParseVectorDataArray(std::vector<uint64_t>& out, const Element& el) {
    ParseIntegerArray<uint64_t, uint64_t>(
        out, el, "expected long array (binary)", IsLongCode, [](uint64_t v) { return v; }, TextIdValue);
}

void ParseVectorDataArray(std::vector<int64_t>& out, const Element& el) {
    ParseIntegerArray<int64_t, int64_t>(
        out, el, "expected long array (binary)", IsLongCode, [](int64_t v) { return v; },
        [](TextValueScanner& scanner, const char* begin, const Element& a, size_t i) {
            if (*begin != '-') {
                return static_cast<int64_t>(TextIdValue(scanner, begin, a, i));
            }
            const char* const end = scanner.Pass(begin);
            unsigned int length = static_cast<unsigned int>(end - begin - 1);
            const char* stop = nullptr;
            const uint64_t magnitude = strtoul10_64(begin + 1, &stop, &length);
            if (stop > end || magnitude > static_cast<uint64_t>(INT64_MAX)) {
                ThrowValueError("failed to parse signed long", a, i);
            }
            return -static_cast<int64_t>(magnitude);
        });
}

ArrayDecodingScope::ArrayDecodingScope(uint64_t fileSize) : mAccount(fileSize), mSaved(Decoding().account) {
    Decoding().account = &*mAccount;
    Decoding().remembered.Forget();
}

ArrayDecodingScope::~ArrayDecodingScope() {
    ArrayDecoding& d = Decoding();
    d.account = mSaved;
    d.scratch.reset();
    d.scratchSize = 0;
    d.remembered.Forget();
    d.remembered.bytes.reset();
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

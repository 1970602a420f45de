// Building large text (and binary) outputs: a byte buffer that is written
// out in pieces, and locale-independent number formatting for it.
//
// WriteFloat prints a float exactly as printf("%.9g", (double)value) does in
// the "C" locale (general notation, 9 significant digits, trailing zeros
// dropped, always a '.' as decimal separator): nine digits are enough for
// every float to read back as the same float. It avoids printf's cost by
// scaling the value by a power of ten in double precision, whose rounding
// error is far too small to change nine digits, and takes the exact way
// (std::to_chars) only for values next to a rounding tie and for subnormal,
// infinite and NaN values.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace Vorlix {

class IOStream;
class IOSystem;

namespace TextFormat {

/** Room WriteFloat needs at the output position (it may write scratch bytes
 *  past the end it returns). */
constexpr size_t kMaxFloatChars = 32;
/** Characters WriteUInt needs at most. */
constexpr size_t kMaxUIntChars = 20;

/** Significant digits WriteFloat prints. */
constexpr int kFloatDigits = 9;

/** The slow exact path of WriteFloat (std::to_chars, general, 9 digits). */
char* WriteFloatExact(char* out, double value);

namespace Detail {

// "00" "01" ... "99"
extern const char kDigitPairs[200];
// 10^k for k = -34..46, correctly rounded; kPow10[k + kPow10Offset].
constexpr int kPow10Offset = 34;
extern const double kPow10[81];

inline void WriteTwoDigits(char* out, unsigned v) {
    std::memcpy(out, kDigitPairs + 2 * v, 2);
}

inline uint64_t DigitPair(unsigned v) {
    uint16_t pair;
    std::memcpy(&pair, kDigitPairs + 2 * v, 2);
    return pair;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kLittleEndian = false;
#else
constexpr bool kLittleEndian = true;
#endif

// The nine digits (100000000..999999999) of a value of decimal exponent e10
// in %.9g's notation at out, trailing zeros dropped; returns the end. Needs
// kMaxFloatChars bytes of room at out (it writes scratch bytes past the end).
inline char* WriteDigits(char* out, uint32_t digits, int e10) {
    // The digits as text, with room for the fixed-size copies below.
    char d[24];
    const uint32_t rest = digits % 100000000u;
    d[0] = static_cast<char>('0' + digits / 100000000u);
    WriteTwoDigits(d + 1, rest / 1000000u);
    WriteTwoDigits(d + 3, rest / 10000u % 100u);
    WriteTwoDigits(d + 5, rest / 100u % 100u);
    WriteTwoDigits(d + 7, rest % 100u);
    std::memset(d + 9, '0', sizeof d - 9);
    int n = 9;
    while (n > 1 && d[n - 1] == '0') --n;

    if (static_cast<unsigned>(e10) < 9u) {
        // Fixed notation with the point after e10 + 1 digits.
        const int w = e10 + 1;
        std::memcpy(out, d, 16);
        out[w] = '.';
        std::memcpy(out + w + 1, d + w, 8);
        return out + (n > w ? n + 1 : w);
    }
    if (e10 < 0 && e10 >= -4) {
        // 0.000ddd
        const int zeros = -e10 - 1;
        std::memcpy(out, "0.000000", 8);
        std::memcpy(out + 2 + zeros, d, 16);
        return out + 2 + zeros + n;
    }
    out[0] = d[0];
    out[1] = '.';
    std::memcpy(out + 2, d + 1, 8);
    out += n > 1 ? n + 1 : 1;
    out[0] = 'e';
    out[1] = e10 < 0 ? '-' : '+';
    WriteTwoDigits(out + 2, static_cast<unsigned>(e10 < 0 ? -e10 : e10));
    return out + 4;
}

} // namespace Detail

/** Number of decimal digits of value (1 for 0). */
inline int DecimalDigits(uint64_t value) {
    int n = 1;
    for (;;) {
        if (value < 10) return n;
        if (value < 100) return n + 1;
        if (value < 1000) return n + 2;
        if (value < 10000) return n + 3;
        value /= 10000;
        n += 4;
    }
}

/** Writes value in decimal at out; returns the end. Needs kMaxUIntChars
 *  bytes of room at out (it may write scratch bytes past the end). */
inline char* WriteUInt(char* out, uint64_t value) {
    if (Detail::kLittleEndian && value < 100000000u) {
        // Eight digits as bytes of one word, first digit lowest; the leading
        // zeros are shifted out.
        const uint32_t v = static_cast<uint32_t>(value);
        const uint32_t hi = v / 10000, lo = v % 10000;
        const uint64_t word = Detail::DigitPair(hi / 100) | Detail::DigitPair(hi % 100) << 16 |
                              Detail::DigitPair(lo / 100) << 32 | Detail::DigitPair(lo % 100) << 48;
        const int n = v < 10000 ? (v < 100 ? (v < 10 ? 1 : 2) : (v < 1000 ? 3 : 4))
                                : (v < 1000000 ? (v < 100000 ? 5 : 6) : (v < 10000000 ? 7 : 8));
        const uint64_t text = word >> (8 * (8 - n));
        std::memcpy(out, &text, 8);
        return out + n;
    }
    char* const end = out + DecimalDigits(value);
    char* p = end;
    while (value >= 100) {
        const unsigned pair = static_cast<unsigned>(value % 100);
        value /= 100;
        p -= 2;
        Detail::WriteTwoDigits(p, pair);
    }
    if (value >= 10) {
        Detail::WriteTwoDigits(p - 2, static_cast<unsigned>(value));
    } else {
        p[-1] = static_cast<char>('0' + value);
    }
    return end;
}

/** Writes value as printf("%.9g", (double)value) does in the "C" locale;
 *  returns the end. Needs kMaxFloatChars bytes of room at out; writes no
 *  terminating NUL. */
inline char* WriteFloat(char* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const unsigned biased = (bits >> 23) & 0xff;
    if (biased == 0 || biased == 0xff) {
        // Zero, subnormal, infinite or NaN.
        if ((bits << 1) == 0) {
            *out = '-';
            out += bits >> 31;
            *out = '0';
            return out + 1;
        }
        return WriteFloatExact(out, value);
    }

    // With |value| in [2^e2, 2^(e2+1)), e10 = floor(log10(2^e2)) is
    // floor(log10(|value|)) or one less, so s = |value| * 10^(8 - e10) lies in
    // [1e8, 2e9); when it is 1e9 or more, e10 goes one up and s one digit
    // down. The two roundings (of the power and of the product) leave s within
    // 5e-7 of its exact value, which decides the nine digits unless s is that
    // close to a tie. The sign is taken from the bits: a test of it would be
    // as hard to predict as the sign itself.
    const uint32_t magnitudeBits = bits & 0x7fffffffu;
    float magnitude;
    std::memcpy(&magnitude, &magnitudeBits, sizeof magnitude);
    const double a = static_cast<double>(magnitude);
    int e10 = ((static_cast<int>(biased) - 127) * 1262611) >> 22;
    const double* const scale = Detail::kPow10 + (kFloatDigits - 1 - e10 + Detail::kPow10Offset);
    const double low = a * scale[0], high = a * scale[-1];
    const bool over = low >= 1e9;  // chosen without a branch, for the same reason
    const double s = over ? high : low;
    e10 += over;
    const uint32_t whole = static_cast<uint32_t>(s);
    const double fraction = s - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < 1e-6) return WriteFloatExact(out, value);
    uint32_t digits = whole + (fraction > 0.5 ? 1u : 0u);
    if (digits >= 1000000000u) {
        digits = 100000000u;
        ++e10;
    }

    *out = '-';
    out += bits >> 31;
    return Detail::WriteDigits(out, digits, e10);
}

/** Copies the length characters of text to out; returns the end. */
inline char* WriteLiteral(char* out, const char* text, size_t length) {
    std::memcpy(out, text, length);
    return out + length;
}

} // namespace TextFormat

/** The buffer that a writer's output is built in: either all of it in memory
 *  (the default), or, after StreamTo, in pieces that are handed to an output
 *  stream whenever the buffer is full, so that large files need neither a
 *  buffer of their size nor fresh memory for every byte. Appending never
 *  allocates per call beyond the amortised growth of the buffer; allocation
 *  failure throws std::bad_alloc. */
class TextOutput {
public:
    /** Bytes kept before they are handed to the stream. */
    static constexpr size_t kChunk = 256 * 1024;

    TextOutput() = default;
    ~TextOutput();
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    /** From now on, full buffers go to stream (not owned). A write that
     *  falls short throws DeadlyImportError "could not write output <kind>
     *  file: <path>". */
    void StreamTo(IOStream* stream, const std::string& path, const char* kind);
    /** Hands what is buffered to the stream; nothing without one. */
    void Flush();

    /** The bytes not yet handed to a stream (all of them without one). */
    const char* data() const { return mData; }
    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    std::string str() const { return std::string(mData ? mData : "", mSize); }

    /** Makes room for n more bytes and returns where they go; finish with Commit. */
    char* Reserve(size_t n) {
        if (mCapacity - mSize < n) MakeRoom(n);
        return mData + mSize;
    }
    /** Ends a write started by Reserve at end. */
    void Commit(char* end) { mSize = static_cast<size_t>(end - mData); }

    TextOutput& Append(const char* text, size_t n) {
        if (n == 0) return *this;
        char* p = Reserve(n);
        std::memcpy(p, text, n);
        mSize += n;
        return *this;
    }
    TextOutput& Append(const char* text) { return Append(text, std::strlen(text)); }
    TextOutput& Append(const std::string& text) { return Append(text.data(), text.size()); }
    TextOutput& Append(char c) {
        *Reserve(1) = c;
        ++mSize;
        return *this;
    }
    TextOutput& AppendUInt(uint64_t value) {
        Commit(TextFormat::WriteUInt(Reserve(TextFormat::kMaxUIntChars), value));
        return *this;
    }
    TextOutput& AppendFloat(float value) {
        Commit(TextFormat::WriteFloat(Reserve(TextFormat::kMaxFloatChars), value));
        return *this;
    }

private:
    void MakeRoom(size_t n);
    void Grow(size_t n);

    char* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
    IOStream* mStream = nullptr;
    std::string mPath;
    const char* mKind = "";
};

/** Opens path through io with mode ("wt" or "wb"), lets produce write the
 *  output into a TextOutput that streams into the file, and closes it.
 *  Throws DeadlyImportError "could not open output <kind> file: <path>" when
 *  the file does not open, and "could not write output <kind> file: <path>"
 *  when a write falls short; kind is the text between those words, e.g. ".obj". */
void WriteOutputFile(IOSystem* io, const std::string& path, const char* mode, const char* kind,
                     const std::function<void(TextOutput&)>& produce);

} // namespace Vorlix

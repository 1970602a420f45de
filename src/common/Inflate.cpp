#include "common/Inflate.h"

#include "common/InputLimits.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Vorlix {

namespace {

// zlib counts in 32 bits: longer input and output are handed over in pieces.
constexpr size_t kPiece = size_t(1) << 30;

// The zlib format with the largest window: its streams are inflated raw, the
// header and the Adler-32 check value handled here (the check in a quarter of
// the time zlib takes, where SSE2 is there).
constexpr int kZlibWindow = 15;

constexpr uint32_t kAdlerBase = 65521;

uint32_t Adler32(uint32_t adler, const uint8_t* p, size_t n) {
    uint32_t a = adler & 0xffff;
    uint32_t b = adler >> 16;
#if defined(__SSE2__) || defined(_M_X64)
    // 32 bytes at a time: a takes their sum, b 32 times a plus the bytes
    // weighted 32 down to 1; 173 of them stay within zlib's 5552 bytes, after
    // which the sums are reduced.
    constexpr size_t kChunksPerRun = 173;
    const __m128i zero = _mm_setzero_si128();
    const __m128i w0 = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
    const __m128i w1 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i w2 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i w3 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    while (n >= 32) {
        const size_t chunks = std::min(n / 32, kChunksPerRun);
        __m128i sums = zero;
        __m128i prefix = zero; // the sums before each chunk, added up
        __m128i weighted = zero;
        for (size_t c = 0; c < chunks; ++c) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            prefix = _mm_add_epi64(prefix, sums);
            sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(v0, zero), _mm_sad_epu8(v1, zero)));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v0, zero), w0));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v0, zero), w1));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v1, zero), w2));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v1, zero), w3));
            p += 32;
        }
        n -= chunks * 32;
        uint64_t s[2];
        uint64_t pr[2];
        uint32_t w[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s), sums);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pr), prefix);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
        const uint64_t bb = b + 32 * (chunks * static_cast<uint64_t>(a) + pr[0] + pr[1]) +
                            (static_cast<uint64_t>(w[0]) + w[1] + w[2] + w[3]);
        a = static_cast<uint32_t>((a + s[0] + s[1]) % kAdlerBase);
        b = static_cast<uint32_t>(bb % kAdlerBase);
    }
    while (n--) {
        a += *p++;
        b += a;
    }
    a %= kAdlerBase;
    b %= kAdlerBase;
#else
    constexpr size_t kRun = 5552;
    while (n > 0) {
        size_t run = std::min(n, kRun);
        n -= run;
        while (run--) {
            a += *p++;
            b += a;
        }
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
#endif
    return (b << 16) | a;
}

// The two header bytes of a zlib stream as zlib takes them for a 32 kB
// window: a check that divides by 31, deflate, a window no larger, no preset
// dictionary (the readers have none to give).
bool ZlibHeaderOk(const uint8_t* h) {
    const unsigned cmf = h[0];
    const unsigned flg = h[1];
    return ((cmf << 8) | flg) % 31 == 0 && (cmf & 0x0f) == Z_DEFLATED && (cmf >> 4) + 8 <= 15 && (flg & 0x20) == 0;
}

} // namespace

struct Inflater::State {
    z_stream stream;
    bool open = false;
    const uint8_t* next = nullptr; // input not handed to zlib yet
    size_t left = 0;
    // zlib format inflated raw: the header read, the check value so far, and
    // the trailer checked once the deflate data has ended.
    bool wrapped = false;
    bool headerOk = false;
    bool ended = false;
    uint32_t check = 1;

    State() { std::memset(&stream, 0, sizeof(stream)); }
    ~State() {
        if (open) inflateEnd(&stream);
    }
};

Inflater::Inflater(int windowBits) : mState(new State), mWindowBits(windowBits) {
    mState->wrapped = windowBits == kZlibWindow;
}

Inflater::~Inflater() = default;

bool Inflater::Start(const uint8_t* data, size_t size) {
    State& s = *mState;
    if (!s.open) {
        if (inflateInit2(&s.stream, s.wrapped ? -kZlibWindow : mWindowBits) != Z_OK) return false;
        s.open = true;
    } else if (inflateReset(&s.stream) != Z_OK) {
        return false;
    }
    s.stream.next_in = Z_NULL;
    s.stream.avail_in = 0;
    s.next = data;
    s.left = size;
    if (s.wrapped) {
        s.ended = false;
        s.check = 1;
        s.headerOk = size >= 2 && ZlibHeaderOk(data);
        if (s.headerOk) {
            s.next += 2;
            s.left -= 2;
        }
    }
    return true;
}

bool Inflater::SetDictionary(const uint8_t* data, size_t size) {
    State& s = *mState;
    if (!s.open || size > kPiece) return false;
    return inflateSetDictionary(&s.stream, data, static_cast<uInt>(size)) == Z_OK;
}

// After the deflate data of a zlib stream: its Adler-32, most significant byte first.
InflateStep Inflater::Trailer() {
    State& s = *mState;
    if (InputLeft() < 4) return InflateStep::Stalled;
    uint8_t t[4];
    for (uint8_t& b : t) {
        if (s.stream.avail_in == 0) {
            const size_t piece = std::min(s.left, kPiece);
            s.stream.next_in = const_cast<Bytef*>(s.next);
            s.stream.avail_in = static_cast<uInt>(piece);
            s.next += piece;
            s.left -= piece;
        }
        b = *s.stream.next_in++;
        --s.stream.avail_in;
    }
    const uint32_t stored = (uint32_t(t[0]) << 24) | (uint32_t(t[1]) << 16) | (uint32_t(t[2]) << 8) | t[3];
    if (stored != s.check) return InflateStep::Broken;
    s.ended = true;
    return InflateStep::Ended;
}

InflateStep Inflater::Inflate(uint8_t* out, size_t room, size_t& produced) {
    State& s = *mState;
    produced = 0;
    if (!s.open) return InflateStep::Broken;
    if (s.wrapped) {
        if (!s.headerOk) return s.left < 2 ? InflateStep::Stalled : InflateStep::Broken;
        if (s.ended) return InflateStep::Ended;
    }
    if (s.stream.avail_in == 0 && s.left != 0) {
        const size_t piece = std::min(s.left, kPiece);
        s.stream.next_in = const_cast<Bytef*>(s.next);
        s.stream.avail_in = static_cast<uInt>(piece);
        s.next += piece;
        s.left -= piece;
    }
    Bytef spare = 0;
    const size_t offered = std::min(room, kPiece);
    s.stream.next_out = offered ? out : &spare;
    s.stream.avail_out = static_cast<uInt>(offered);
    const int ret = inflate(&s.stream, Z_NO_FLUSH);
    produced = offered - s.stream.avail_out;
    if (s.wrapped) {
        s.check = Adler32(s.check, out, produced);
        if (ret == Z_STREAM_END) return Trailer();
    }
    switch (ret) {
    case Z_STREAM_END: return InflateStep::Ended;
    case Z_OK: return InflateStep::Progress;
    case Z_BUF_ERROR: return InflateStep::Stalled;
    default: return InflateStep::Broken;
    }
}

size_t Inflater::InputLeft() const {
    return mState->stream.avail_in + mState->left;
}

size_t InflateLimit(size_t compressedSize) {
    const size_t most = static_cast<size_t>(-1);
    if (compressedSize > (most - Limits::kInflateAllowance) / Limits::kMaxInflateRatio) return most;
    return Limits::kInflateAllowance + compressedSize * Limits::kMaxInflateRatio;
}

InflateResult InflateAll(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    Inflater inflater(windowBits);
    if (!inflater.Start(data, size)) return InflateResult::Broken;

    size_t produced = 0;
    out.resize(std::min(limit, std::max<size_t>(4096, std::min(size, kPiece) * 4)));
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= limit) return InflateResult::TooLarge;
            out.resize(out.size() > limit / 2 ? limit : out.size() * 2);
        }
        size_t written = 0;
        const InflateStep step = inflater.Inflate(out.data() + produced, out.size() - produced, written);
        produced += written;
        if (step == InflateStep::Ended) break;
        // Stalled: no progress was possible, the input ended inside the stream.
        if (step != InflateStep::Progress) return InflateResult::Broken;
    }
    out.resize(produced);
    return InflateResult::Done;
}

} // namespace Vorlix

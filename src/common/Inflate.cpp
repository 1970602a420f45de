#include "common/Inflate.h"

#include "common/InputLimits.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Vorlix {

namespace {

// zlib counts in 32 bits: longer input and output are handed over in pieces.
constexpr size_t kPiece = size_t(1) << 30;

} // namespace

struct Inflater::State {
    z_stream stream;
    bool open = false;
    const uint8_t* next = nullptr; // input not handed to zlib yet
    size_t left = 0;

    State() { std::memset(&stream, 0, sizeof(stream)); }
    ~State() {
        if (open) inflateEnd(&stream);
    }
};

Inflater::Inflater(int windowBits) : mState(new State), mWindowBits(windowBits) {}

Inflater::~Inflater() = default;

bool Inflater::Start(const uint8_t* data, size_t size) {
    State& s = *mState;
    if (!s.open) {
        if (inflateInit2(&s.stream, mWindowBits) != Z_OK) return false;
        s.open = true;
    } else if (inflateReset(&s.stream) != Z_OK) {
        return false;
    }
    s.stream.next_in = Z_NULL;
    s.stream.avail_in = 0;
    s.next = data;
    s.left = size;
    return true;
}

bool Inflater::SetDictionary(const uint8_t* data, size_t size) {
    State& s = *mState;
    if (!s.open || size > kPiece) return false;
    return inflateSetDictionary(&s.stream, data, static_cast<uInt>(size)) == Z_OK;
}

InflateStep Inflater::Inflate(uint8_t* out, size_t room, size_t& produced) {
    State& s = *mState;
    produced = 0;
    if (!s.open) return InflateStep::Broken;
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

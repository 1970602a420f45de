#include "common/Inflate.h"

#include "common/InputLimits.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Vorlix {

size_t InflateLimit(size_t compressedSize) {
    const size_t most = static_cast<size_t>(-1);
    if (compressedSize > (most - Limits::kInflateAllowance) / Limits::kMaxInflateRatio) return most;
    return Limits::kInflateAllowance + compressedSize * Limits::kMaxInflateRatio;
}

InflateResult InflateAll(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit2(&stream, windowBits) != Z_OK) return InflateResult::Broken;
    struct End {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end{stream};

    // zlib counts in 32 bits: longer input is handed over in pieces.
    constexpr size_t kPiece = size_t(1) << 30;
    size_t consumed = 0, produced = 0;
    out.resize(std::min(limit, std::max<size_t>(4096, std::min(size, kPiece) * 4)));
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= limit) return InflateResult::TooLarge;
            out.resize(out.size() > limit / 2 ? limit : out.size() * 2);
        }
        if (stream.avail_in == 0 && consumed < size) {
            const size_t piece = std::min(size - consumed, kPiece);
            stream.next_in = const_cast<Bytef*>(data + consumed);
            stream.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        const size_t room = std::min(out.size() - produced, kPiece);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int ret = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (ret == Z_STREAM_END) break;
        // Z_BUF_ERROR: no progress was possible, the input ended inside the stream.
        if (ret != Z_OK) return InflateResult::Broken;
    }
    out.resize(produced);
    return InflateResult::Done;
}

} // namespace Vorlix

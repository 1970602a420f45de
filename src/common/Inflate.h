// Inflating a whole zlib, gzip or raw deflate stream into memory, with a
// bound on the output so that a decompression bomb ends in an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorlix {

enum class InflateResult {
    Done,     // the stream ended; out holds everything
    Broken,   // zlib refused the data, or the input ended inside the stream
    TooLarge  // the output would pass the limit
};

/** The usual output bound for compressed input of the given size (Limits::kMaxInflateRatio
 *  bytes per input byte plus Limits::kInflateAllowance). */
size_t InflateLimit(size_t compressedSize);

/** Inflates data (windowBits as for zlib's inflateInit2: -15 raw, 15 zlib, 31 gzip) into
 *  out, producing at most limit bytes. Input after the end of the stream is ignored. */
InflateResult InflateAll(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<uint8_t>& out);

} // namespace Vorlix

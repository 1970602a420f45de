// Inflating zlib, gzip or raw deflate streams: one state reused for many
// streams in a row, writing into the caller's memory, and a whole stream into
// a vector with a bound on the output so that a decompression bomb ends in an
// error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vorlix {

enum class InflateResult {
    Done,     // the stream ended; out holds everything
    Broken,   // zlib refused the data, or the input ended inside the stream
    TooLarge  // the output would pass the limit
};

/** What one Inflater::Inflate call came to. */
enum class InflateStep {
    Ended,    // the stream is complete
    Progress, // output was written or input taken, the stream goes on
    Stalled,  // nothing could be done: the input ended inside the stream, or there was no room
    Broken    // the data is no deflate stream of this kind, or its check value is wrong
};

/** One inflate state for many streams read one after the other (the arrays of
 *  a file, the blocks of a container): Start resets it, so that each further
 *  stream costs no allocation. Not for use on two threads at once. */
class Inflater {
public:
    /** windowBits as for zlib's inflateInit2: -15 raw deflate, 15 zlib, 31 gzip. */
    explicit Inflater(int windowBits);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    /** Begins a stream over `size` bytes at `data` (input after the stream's end is
     *  ignored); false when zlib could not set up its state. */
    bool Start(const uint8_t* data, size_t size);
    /** A raw stream's window preset with the bytes that precede its output (the
     *  output of the block before); after Start, before the first Inflate. */
    bool SetDictionary(const uint8_t* data, size_t size);
    /** Inflates into out, writing at most room bytes; `produced` is set to the
     *  number written. With room 0 the stream may still end (its tail needs no room). */
    InflateStep Inflate(uint8_t* out, size_t room, size_t& produced);
    /** Input bytes the stream has not taken yet. */
    size_t InputLeft() const;

private:
    InflateStep Trailer();

    struct State;
    std::unique_ptr<State> mState;
    int mWindowBits;
};

/** The usual output bound for compressed input of the given size (Limits::kMaxInflateRatio
 *  bytes per input byte plus Limits::kInflateAllowance). */
size_t InflateLimit(size_t compressedSize);

/** Inflates data (windowBits as for zlib's inflateInit2: -15 raw, 15 zlib, 31 gzip) into
 *  out, producing at most limit bytes. Input after the end of the stream is ignored. */
InflateResult InflateAll(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<uint8_t>& out);

} // namespace Vorlix

// Inflating zlib, gzip or raw deflate streams, the one place that does it.
//
// Memory follows what a stream delivers: a whole stream of known size goes in
// one call (libdeflate, one decompressor per thread) into storage taken for
// it, but only when the claimed size is plausible for the compressed size
// (InflateClaimTrusted); a larger claim is first counted through with the
// streaming inflater, keeping nothing. A stream of unknown size is inflated
// piece by piece into storage that grows with the output, up to a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

// Formats, given as zlib's inflateInit2 takes them.
constexpr int kRawDeflate = -15;
constexpr int kZlibStream = 15;
constexpr int kGzipStream = 31;

enum class InflateResult {
    Done,     // the stream ended; the output holds everything
    Broken,   // the data is no stream of the kind, its check value is wrong, or the input ends inside it
    TooLarge  // the output would pass the limit (or the room given)
};

/** What one Inflater::Inflate call came to. */
enum class InflateStep {
    Ended,    // the stream is complete
    Progress, // output was written or input taken, the stream goes on
    Stalled,  // nothing could be done: the input ended inside the stream, or there was no room
    Broken    // the data is no deflate stream of this kind, or its check value is wrong
};

/** One streaming inflate state (zlib) for many streams read one after the
 *  other (the blocks of a container): Start resets it, so that each further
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
    struct State;
    std::unique_ptr<State> mState;
    int mWindowBits;
};

/** What compressed data of the given size may inflate to: Limits::kInflateAllowance plus
 *  Limits::kMaxInflateRatio bytes per input byte (no real data compresses that well). */
size_t InflateRatioLimit(size_t compressedSize);

/** The output bound for compressed input of the given size: InflateRatioLimit, and no more
 *  than the memory account of the import in progress has left. */
size_t InflateLimit(size_t compressedSize);

/** For a stream of compressedSize bytes whose output passed InflateLimit: throws
 *  MemoryLimitError when the memory allowance was the bound, otherwise DeadlyImportError
 *  saying the data inflates to more than its size makes plausible; both led by prefix. */
[[noreturn]] void ThrowInflatedTooLarge(size_t compressedSize, const std::string& prefix);

/** Books inflated bytes in the import's memory account; throws MemoryLimitError past it. */
void BookInflated(size_t bytes, const std::string& prefix);

/** Whether `claimed` bytes of output may be decoded into storage taken before a stream of
 *  `compressedSize` bytes has shown that it holds them (Limits::kMaxTrustedInflateRatio). */
bool InflateClaimTrusted(size_t compressedSize, uint64_t claimed);

/** Inflates a whole stream in one call into out, which has room for `room` bytes;
 *  `produced` is set to the number written. Done: the stream ended (produced may be less
 *  than room); TooLarge: its output needs more room. Input after the stream is ignored. */
InflateResult InflateInto(const uint8_t* data, size_t size, int windowBits, uint8_t* out, size_t room,
                          size_t& produced);

/** The number of bytes a whole stream inflates to, at most limit (TooLarge past it),
 *  inflated piece by piece with nothing kept. */
InflateResult InflatedSize(const uint8_t* data, size_t size, int windowBits, size_t limit, size_t& produced);

/** Inflates a stream of unknown output size into out, producing at most limit bytes. The
 *  output is gathered in pieces taken as it arrives, then joined. */
InflateResult InflateAll(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<uint8_t>& out);
InflateResult InflateAll(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<char>& out);

} // namespace Vorlix

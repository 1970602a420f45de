/*
 * Decompresses raw deflate, zlib and gzip data and bounds how much output it may give. InflateInto
 * fills a buffer of known size in one libdeflate call; where the size is unknown, InflatedSize
 * counts the output and InflateAll collects it, both by stepping zlib through an Inflater. An
 * Inflater needs Start before SetDictionary or Inflate, and reads from the caller's input as it
 * goes. The limit helpers combine a ratio to the compressed size with what the current
 * MemoryAccount has left. The decompressor and the counting inflaters are kept per thread, so
 * threads do not share them.
 */
#include "common/Inflate.h"

#include "common/InputLimits.h"
#include "common/MemoryAccount.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace Vorlix {

namespace {

// zlib counts in 32 bits: longer input and output are handed over in pieces.
constexpr size_t kPiece = size_t(1) << 30;

// Output of a stream that is only counted goes here, and is overwritten.
constexpr size_t kCountingRoom = size_t(1) << 16;

// The first piece of a stream of unknown size: a few times the input.
constexpr size_t kFirstPiece = size_t(1) << 16;

// This thread's decompressor, made on first use and freed with the thread.
libdeflate_decompressor* Decompressor() {
    struct Holder {
        libdeflate_decompressor* d = nullptr;
        ~Holder() { libdeflate_free_decompressor(d); }
    };
    thread_local Holder holder;
    // A failed allocation leaves d null, so the next call on this thread tries again.
    if (!holder.d) {
        holder.d = libdeflate_alloc_decompressor();
        if (!holder.d) throw std::bad_alloc();
    }
    return holder.d;
}

// This thread's streaming state for each format, for the streams that are counted.
Inflater& CountingInflater(int windowBits) {
    // Started anew for each stream, these keep zlib's memory between calls. A windowBits that is
    // neither raw nor gzip gets the zlib one.
    thread_local Inflater raw(kRawDeflate);
    thread_local Inflater zlib(kZlibStream);
    thread_local Inflater gzip(kGzipStream);
    return windowBits == kRawDeflate ? raw : windowBits == kGzipStream ? gzip : zlib;
}

} // namespace

struct Inflater::State {
    z_stream stream;
    // Set once inflateInit2 has succeeded; inflateEnd must not run on a stream that was never set
    // up.
    bool open = false;
    const uint8_t* next = nullptr; // input not handed to zlib yet
    size_t left = 0;

    // Null allocator fields make zlib use its default allocator, and the zero avail_in lets
    // InputLeft give 0 before Start.
    State() { std::memset(&stream, 0, sizeof(stream)); }
    ~State() {
        if (open) inflateEnd(&stream);
    }
};

Inflater::Inflater(int windowBits) : mState(new State), mWindowBits(windowBits) {}

Inflater::~Inflater() = default;

// The first call sets zlib up; later ones reset it and keep its memory. The data is not copied, so
// it must stay valid for as long as Inflate is called on it.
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

// zlib takes a dictionary for raw deflate straight after Start, but for a zlib stream only once
// inflate has asked for one, which Inflate reports as Broken.
bool Inflater::SetDictionary(const uint8_t* data, size_t size) {
    State& s = *mState;
    if (!s.open || size > kPiece) return false;
    return inflateSetDictionary(&s.stream, data, static_cast<uInt>(size)) == Z_OK;
}

InflateStep Inflater::Inflate(uint8_t* out, size_t room, size_t& produced) {
    State& s = *mState;
    produced = 0;
    if (!s.open) return InflateStep::Broken;
    // The next piece is handed over only when zlib has used up the last one; replacing next_in
    // earlier would lose unread bytes.
    if (s.stream.avail_in == 0 && s.left != 0) {
        const size_t piece = std::min(s.left, kPiece);
        s.stream.next_in = const_cast<Bytef*>(s.next);
        s.stream.avail_in = static_cast<uInt>(piece);
        s.next += piece;
        s.left -= piece;
    }
    // zlib rejects a null next_out, so a call without room points at this byte with avail_out 0.
    // Such a call can still consume input and reach the end of the stream.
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
    default: return InflateStep::Broken; // damaged data, a wrong check value, a preset dictionary
    }
}

// After Ended, this is the number of bytes that follow the stream in the input.
size_t Inflater::InputLeft() const {
    return mState->stream.avail_in + mState->left;
}

size_t InflateRatioLimit(size_t compressedSize) {
    // The limit's formula solved for compressedSize, so that neither the product nor the sum below
    // can overflow.
    if (compressedSize > (SIZE_MAX - Limits::kInflateAllowance) / Limits::kMaxInflateRatio) return SIZE_MAX;
    return Limits::kInflateAllowance + compressedSize * Limits::kMaxInflateRatio;
}

size_t InflateLimit(size_t compressedSize) {
    const size_t ratio = InflateRatioLimit(compressedSize);
    const MemoryAccount* account = MemoryAccount::Current();
    if (!account || account->Unlimited()) return ratio;
    // The cast loses nothing, because the smaller value is at most ratio, a size_t.
    return static_cast<size_t>(std::min<uint64_t>(ratio, account->Left()));
}

void ThrowInflatedTooLarge(size_t compressedSize, const std::string& prefix) {
    const MemoryAccount* account = MemoryAccount::Current();
    // Compares the same two bounds as InflateLimit, so the error names the lower one. The account
    // should stand as it did when the limit was taken, since Left is read again here.
    if (account && !account->Unlimited() && account->Left() < InflateRatioLimit(compressedSize)) {
        throw MemoryLimitError(prefix + account->Message("Inflated data"));
    }
    throw DeadlyImportError(prefix + "The data inflates to more than " +
                            std::to_string(InflateRatioLimit(compressedSize)) + " bytes, more than " +
                            std::to_string(compressedSize) + " compressed bytes of real data hold");
}

void BookInflated(size_t bytes, const std::string& prefix) {
    if (MemoryAccount* account = MemoryAccount::Current()) account->Take(bytes, "Inflated data", prefix);
}

bool InflateClaimTrusted(size_t compressedSize, uint64_t claimed) {
    if (claimed <= Limits::kTrustedInflateAllowance) return true;
    // Dividing the claim avoids an overflow in multiplying the size. The division rounds down:
    // were the ratio 10, 5 compressed bytes would admit a claim of up to 59 bytes above the
    // allowance.
    return (claimed - Limits::kTrustedInflateAllowance) / Limits::kMaxTrustedInflateRatio <= compressedSize;
}

InflateResult InflateInto(const uint8_t* data, size_t size, int windowBits, uint8_t* out, size_t room,
                          size_t& produced) {
    produced = 0;
    uint8_t spare = 0;
    if (room == 0) out = &spare;
    libdeflate_decompressor* d = Decompressor();
    // Passing a place for the actual size lets libdeflate accept a stream shorter than room;
    // without one it demands that the output fill the buffer exactly.
    size_t actual = 0;
    libdeflate_result result;
    switch (windowBits) {
    case kRawDeflate: result = libdeflate_deflate_decompress(d, data, size, out, room, &actual); break;
    case kZlibStream: result = libdeflate_zlib_decompress(d, data, size, out, room, &actual); break;
    case kGzipStream: result = libdeflate_gzip_decompress(d, data, size, out, room, &actual); break;
    default: return InflateResult::Broken;
    }
    switch (result) {
    // Set on success only; after a failure produced stays 0, even if part of the buffer was
    // written.
    case LIBDEFLATE_SUCCESS: produced = actual; return InflateResult::Done;
    case LIBDEFLATE_INSUFFICIENT_SPACE: return InflateResult::TooLarge;
    default: return InflateResult::Broken;
    }
}

InflateResult InflatedSize(const uint8_t* data, size_t size, int windowBits, size_t limit, size_t& produced) {
    produced = 0;
    Inflater& inflater = CountingInflater(windowBits);
    if (!inflater.Start(data, size)) return InflateResult::Broken;
    std::unique_ptr<uint8_t[]> room(new uint8_t[kCountingRoom]);
    for (;;) {
        // One byte past the limit is room enough to see the stream pass it.
        const size_t left = limit - produced;
        // With limit 100 the first call offers 101 bytes: a stream of 100 ends within them, one of
        // 101 passes the limit. Adding 1 only to a small left also keeps a limit of SIZE_MAX from
        // wrapping.
        const size_t offered = left < kCountingRoom ? left + 1 : kCountingRoom;
        size_t written = 0;
        const InflateStep step = inflater.Inflate(room.get(), offered, written);
        produced += written;
        if (produced > limit) return InflateResult::TooLarge;
        if (step == InflateStep::Ended) return InflateResult::Done;
        // Stalled: the input ended inside the stream.
        if (step != InflateStep::Progress) return InflateResult::Broken;
    }
}

namespace {

// Shared by both InflateAll overloads, which differ only in the element type. On failure out stays
// empty, because it is filled only after the stream has ended.
template <typename Byte>
InflateResult InflatePieces(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<Byte>& out) {
    out.clear();
    Inflater inflater(windowBits);
    if (!inflater.Start(data, size)) return InflateResult::Broken;

    // Each piece is taken once the ones before are full, as large as they are together
    // (the first a few times the input), and never beyond the limit: what is held stays
    // within twice the output.
    struct Piece {
        std::unique_ptr<uint8_t[]> bytes;
        size_t used;
    };
    std::vector<Piece> pieces;
    size_t total = 0;
    for (;;) {
        // With limit 0 this branch is taken at once. Calls without room let zlib read an end
        // marker and check value still to come; each Progress uses up input, so the loop ends.
        if (total == limit) {
            // No room left: the stream may still end without more output.
            size_t written = 0;
            InflateStep step = InflateStep::Progress;
            while (step == InflateStep::Progress) step = inflater.Inflate(nullptr, 0, written);
            if (step == InflateStep::Ended) break;
            return step == InflateStep::Broken ? InflateResult::Broken : InflateResult::TooLarge;
        }
        // For 1000 bytes of input the pieces are 65536, 65536, 131072 and 262144 bytes, doubling
        // the total each time until the limit cuts one short.
        const size_t wanted = pieces.empty() ? std::max(kFirstPiece, std::min(size, kPiece) * 4) : total;
        const size_t room = std::min(wanted, limit - total);
        Piece piece{std::unique_ptr<uint8_t[]>(new uint8_t[room]), 0};
        InflateStep step = InflateStep::Progress;
        // One call may stop before the piece is full, as Inflate hands over input and room in
        // bounded pieces, so it is repeated until the piece is full or the stream stops.
        while (step == InflateStep::Progress && piece.used < room) {
            size_t written = 0;
            step = inflater.Inflate(piece.bytes.get() + piece.used, room - piece.used, written);
            piece.used += written;
        }
        total += piece.used;
        pieces.push_back(std::move(piece));
        if (step == InflateStep::Ended) break;
        // Stalled with room left: the input ended inside the stream.
        if (step != InflateStep::Progress) return InflateResult::Broken;
    }
    out.resize(total);
    size_t at = 0;
    for (const Piece& p : pieces) {
        // A piece can be empty when the stream ends without output; out.data() may then be null,
        // which memcpy must not be given.
        if (p.used) std::memcpy(out.data() + at, p.bytes.get(), p.used);
        at += p.used;
    }
    return InflateResult::Done;
}

} // namespace

InflateResult InflateAll(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<uint8_t>& out) {
    return InflatePieces(data, size, windowBits, limit, out);
}

InflateResult InflateAll(const uint8_t* data, size_t size, int windowBits, size_t limit, std::vector<char>& out) {
    return InflatePieces(data, size, windowBits, limit, out);
}

} // namespace Vorlix

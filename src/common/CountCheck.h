// The check of a count read from a file before anything is sized by it:
// `count` entries of `entrySize` bytes from `offset` must fit into the data
// that ends at `end`, computed without overflow.
#pragma once

#include <cstdint>
#include <string>

namespace Vorlix {

/** StreamReader's texts for a read beyond the data, for checks that stand in
 *  for such reads: a value read, and a copy or a move. */
constexpr const char* kEndOfStreamText = "End of file or stream limit was reached";
constexpr const char* kEndOfReadLimitText = "End of file or read limit was reached";

/** True when `count` entries of `entrySize` bytes fit into `available` bytes. */
constexpr bool CountFits(uint64_t count, uint64_t entrySize, uint64_t available) {
    return entrySize == 0 || count <= available / entrySize;
}

/** Throws DeadlyImportError: "<reason>: <count> entries of <entrySize> bytes
 *  at offset <offset>", then the bytes left before `end`. */
[[noreturn]] void ThrowCountExceedsData(uint64_t count, uint64_t entrySize, uint64_t offset, uint64_t end,
                                        const std::string& reason);

/** Fails with ThrowCountExceedsData unless the entries fit between `offset`
 *  and `end`; an offset beyond `end` fails even for no entries. */
inline void CheckCountFits(uint64_t count, uint64_t entrySize, uint64_t offset, uint64_t end,
                           const char* reason = kEndOfStreamText) {
    if (offset > end || !CountFits(count, entrySize, end - offset)) {
        ThrowCountExceedsData(count, entrySize, offset, end, reason);
    }
}

/** The same from a StreamReader's position to its read limit. */
template <typename Reader>
void CheckCountFits(const Reader& reader, uint64_t count, uint64_t entrySize, const char* reason = kEndOfStreamText) {
    const uint64_t at = reader.GetCurrentPos();
    CheckCountFits(count, entrySize, at, at + reader.GetRemainingSizeToLimit(), reason);
}

} // namespace Vorlix

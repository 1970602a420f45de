// Hands the pages of a block whose contents are no longer needed back to the
// system while the block stays allocated (Linux; no effect elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Vorlix {
namespace PageAdvice {

constexpr uintptr_t kPageSize = 4096;

/** Hands back the whole pages inside [begin, end), whose contents the caller
 *  will not read again; the memory stays valid and reads as zero. */
inline void Release(const void* begin, const void* end) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + kPageSize - 1) & ~(kPageSize - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(kPageSize - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
#else
    (void)begin;
    (void)end;
#endif
}

} // namespace PageAdvice
} // namespace Vorlix

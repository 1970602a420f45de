// Hands the pages of a block whose contents are no longer needed back to the
// system while the block stays allocated, and asks for huge pages behind
// large tables read at random (Linux; no effect elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Vorlix {
namespace PageAdvice {

constexpr uintptr_t kPageSize = 4096;
constexpr uintptr_t kHugePageSize = uintptr_t(2) << 20;

#if defined(__linux__)
/** Gives the advice for the whole pages of pageSize inside [begin, end). */
inline void AdviseWholePages(const void* begin, const void* end, uintptr_t pageSize, int advice) {
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(pageSize - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, advice);
    }
}
#endif

/** Hands back the whole pages inside [begin, end), whose contents the caller
 *  will not read again; the memory stays valid and reads as zero. */
inline void Release(const void* begin, const void* end) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    AdviseWholePages(begin, end, kPageSize, MADV_DONTNEED);
#else
    (void)begin;
    (void)end;
#endif
}

/** Asks for huge pages behind the whole 2 MiB blocks inside [begin, end)
 *  of memory not yet touched: a table far larger than the caches, read at
 *  random, then misses the address cache far less often. Takes effect
 *  where transparent huge pages are enabled or given on request. */
inline void PreferHugePages(const void* begin, const void* end) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    AdviseWholePages(begin, end, kHugePageSize, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)end;
#endif
}

} // namespace PageAdvice
} // namespace Vorlix

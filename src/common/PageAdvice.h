// Hints to the system about large blocks of memory: huge pages for a block
// not yet touched, and handing back the pages of a block whose contents are
// no longer needed (they read as zero afterwards). No effect elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Vorlix {
namespace PageAdvice {

constexpr uintptr_t kPageSize = 4096;

/** Asks for huge pages behind a block of at least 16 MB that was not touched
 *  yet: the first touch of fresh memory is a large part of reading a big file. */
inline void HugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t kMinimum = size_t(16) << 20;
    if (bytes < kMinimum) {
        return;
    }
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPageSize - 1) & ~(kPageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPageSize - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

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

/** Sizes a vector that holds no memory yet to n elements, asking for huge
 *  pages before they are first touched. */
template <typename T>
void ResizeFresh(std::vector<T>& v, size_t n) {
    v.reserve(n);
    HugePages(v.data(), v.capacity() * sizeof(T));
    v.resize(n);
}

} // namespace PageAdvice
} // namespace Vorlix

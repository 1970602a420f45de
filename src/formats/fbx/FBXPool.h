// Memory for what lives exactly as long as one parsed file: handed out from
// blocks that grow with the data and are freed all at once, so that nothing
// is moved once placed and nothing is freed one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vorlix {
namespace FBX {

class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    /** Room for n objects of T side by side, not initialised. */
    template <typename T>
    T* Allocate(size_t n) {
        static_assert(std::is_trivially_destructible<T>::value, "the pool runs no destructors");
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned type");
        if (n > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(Raw(n * sizeof(T), alignof(T)));
    }

    /** n value-initialised objects of T. */
    template <typename T>
    T* NewArray(size_t n) {
        T* p = Allocate<T>(n);
        for (size_t i = 0; i < n; ++i) {
            new (p + i) T();
        }
        return p;
    }

    template <typename T, typename... Args>
    T* New(Args&&... args) {
        return new (Allocate<T>(1)) T(std::forward<Args>(args)...);
    }

private:
    // Blocks double from the first size up to the last, which is small
    // enough that the unused end of the newest block costs little; a request
    // of more than a quarter of a block gets a block of its own.
    static constexpr size_t kFirstBlock = 4096;
    static constexpr size_t kLargestBlock = size_t(64) << 10;

    void* Raw(size_t bytes, size_t align) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(mCursor);
        const size_t pad = (align - at % align) % align;
        if (mCursor && pad + bytes <= static_cast<size_t>(mEnd - mCursor)) {
            char* p = mCursor + pad;
            mCursor = p + bytes;
            return p;
        }
        return NewBlock(bytes);
    }

    void* NewBlock(size_t bytes) {
        const bool own = bytes > mNextBlock / 4;
        std::unique_ptr<char[]> block(new char[own ? bytes : mNextBlock]);
        mBlocks.push_back(std::move(block));
        if (own) {
            return mBlocks.back().get();
        }
        mCursor = mBlocks.back().get();
        mEnd = mCursor + mNextBlock;
        if (mNextBlock < kLargestBlock) {
            mNextBlock *= 2;
        }
        char* p = mCursor;
        mCursor += bytes;
        return p;
    }

    std::vector<std::unique_ptr<char[]>> mBlocks;
    char* mCursor = nullptr;
    char* mEnd = nullptr;
    size_t mNextBlock = kFirstBlock;
};

} // namespace FBX
} // namespace Vorlix

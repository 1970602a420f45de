// Allocation failure on request: while a FailAllocation lives, the n-th
// operator new (counted from 0) throws std::bad_alloc. Every other call goes
// to the next operator new (the sanitizer's when there is one), so its
// bookkeeping stays intact. The hook also counts the bytes it hands out, for
// tests of how much an import asks for. One source file of a test program
// expands VORLIX_TEST_FAILING_OPERATOR_NEW at file scope to install the hook.
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace VorlixTest {

inline std::atomic<long>& AllocationsLeft() {
    static std::atomic<long> left{-1};
    return left;
}

inline std::atomic<unsigned long long>& AllocatedBytes() {
    static std::atomic<unsigned long long> bytes{0};
    return bytes;
}

inline void* NextAllocation(std::size_t size, bool array) {
    AllocatedBytes() += size;
    using NewFn = void* (*)(std::size_t);
    static const NewFn nextNew = reinterpret_cast<NewFn>(dlsym(RTLD_NEXT, "_Znwm"));
    static const NewFn nextNewArray = reinterpret_cast<NewFn>(dlsym(RTLD_NEXT, "_Znam"));
    std::atomic<long>& counter = AllocationsLeft();
    long left = counter.load();
    while (left >= 0) {
        if (counter.compare_exchange_weak(left, left - 1)) {
            if (left == 0) throw std::bad_alloc();
            break;
        }
    }
    const NewFn next = array ? nextNewArray : nextNew;
    if (!next) throw std::bad_alloc();
    return next(size);
}

/** Fails the n-th allocation (counted from 0) while it lives. */
struct FailAllocation {
    explicit FailAllocation(long n) { AllocationsLeft() = n; }
    ~FailAllocation() { AllocationsLeft() = -1; }
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;
    bool Fired() const { return AllocationsLeft().load() < 0; }
};

/** The bytes operator new handed out, freed or not, since it was made. */
struct CountAllocations {
    unsigned long long Bytes() const { return AllocatedBytes().load() - start; }
    const unsigned long long start = AllocatedBytes().load();
};

} // namespace VorlixTest

#define VORLIX_TEST_FAILING_OPERATOR_NEW                                                    \
    void* operator new(std::size_t size) { return VorlixTest::NextAllocation(size, false); } \
    void* operator new[](std::size_t size) { return VorlixTest::NextAllocation(size, true); }

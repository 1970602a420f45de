// Allocation failure on request: while a FailAllocation lives, the n-th
// operator new (counted from 0) throws std::bad_alloc. Every other call goes
// to the next operator new (the sanitizer's when there is one), so its
// bookkeeping stays intact. One source file of a test program expands
// VORLIX_TEST_FAILING_OPERATOR_NEW at file scope to install the hook.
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

inline void* NextAllocation(std::size_t size, bool array) {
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

} // namespace VorlixTest

#define VORLIX_TEST_FAILING_OPERATOR_NEW                                                    \
    void* operator new(std::size_t size) { return VorlixTest::NextAllocation(size, false); } \
    void* operator new[](std::size_t size) { return VorlixTest::NextAllocation(size, true); }

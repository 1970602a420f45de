// Allocation failure on request: while a FailAllocation lives, the n-th
// operator new (counted from 0) throws std::bad_alloc, and while a
// FailEveryAllocation lives, every one does. Every other call goes
// to the next operator new (the sanitizer's when there is one), so its
// bookkeeping stays intact. One source file of a test program expands
// VORLIX_TEST_FAILING_OPERATOR_NEW at file scope to install the hook.
//
// The hook also counts the bytes operator new hands out: a MemoryMeter tells the
// most held at once while it lives, CountAllocations all handed out, for tests of
// what a file may make an import allocate (allocated counts, touched or not).
#pragma once

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace VorlixTest {

inline std::atomic<long>& AllocationsLeft() {
    static std::atomic<long> left{-1};
    return left;
}

inline std::atomic<bool>& FailingAll() {
    static std::atomic<bool> failing{false};
    return failing;
}

/** Bytes operator new holds, and the most it held since the last MemoryMeter began. */
inline std::atomic<long long>& LiveBytes() {
    static std::atomic<long long> live{0};
    return live;
}
inline std::atomic<long long>& PeakBytes() {
    static std::atomic<long long> peak{0};
    return peak;
}

// Calls of our operator new or delete from within one: where the next operator new[] is the
// C++ library's (a static sanitizer runtime), it calls operator new, which is ours again.
inline int& HookDepth() {
    thread_local int depth = 0;
    return depth;
}

struct HookScope {
    HookScope() { ++HookDepth(); }
    ~HookScope() { --HookDepth(); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
    bool Outermost() const { return HookDepth() == 1; }
};

inline void CountAllocation(void* p) {
    const long long now = LiveBytes() += static_cast<long long>(malloc_usable_size(p));
    long long peak = PeakBytes().load();
    while (now > peak && !PeakBytes().compare_exchange_weak(peak, now)) {
    }
}

inline void ReleaseAllocation(void* p, bool array) {
    using DeleteFn = void (*)(void*);
    static const DeleteFn nextDelete = reinterpret_cast<DeleteFn>(dlsym(RTLD_NEXT, "_ZdlPv"));
    static const DeleteFn nextDeleteArray = reinterpret_cast<DeleteFn>(dlsym(RTLD_NEXT, "_ZdaPv"));
    if (!p) return;
    const HookScope scope;
    if (scope.Outermost()) LiveBytes() -= static_cast<long long>(malloc_usable_size(p));
    (array ? nextDeleteArray : nextDelete)(p);
}

/** The most bytes operator new held at once while the meter lived, beyond those it held
 *  when the meter began. One meter at a time. */
class MemoryMeter {
public:
    MemoryMeter() : mBase(LiveBytes().load()) { VorlixTest::PeakBytes() = mBase; }
    MemoryMeter(const MemoryMeter&) = delete;
    MemoryMeter& operator=(const MemoryMeter&) = delete;
    std::size_t Peak() const {
        const long long peak = VorlixTest::PeakBytes().load() - mBase;
        return peak > 0 ? static_cast<std::size_t>(peak) : 0;
    }

private:
    long long mBase;
};

inline std::atomic<unsigned long long>& AllocatedBytes() {
    static std::atomic<unsigned long long> bytes{0};
    return bytes;
}

inline void* NextAllocation(std::size_t size, bool array) {
    using NewFn = void* (*)(std::size_t);
    static const NewFn nextNew = reinterpret_cast<NewFn>(dlsym(RTLD_NEXT, "_Znwm"));
    static const NewFn nextNewArray = reinterpret_cast<NewFn>(dlsym(RTLD_NEXT, "_Znam"));
    const HookScope scope;
    if (scope.Outermost() && FailingAll().load()) throw std::bad_alloc();
    std::atomic<long>& counter = AllocationsLeft();
    long left = scope.Outermost() ? counter.load() : -1;
    while (left >= 0) {
        if (counter.compare_exchange_weak(left, left - 1)) {
            if (left == 0) throw std::bad_alloc();
            break;
        }
    }
    const NewFn next = array ? nextNewArray : nextNew;
    if (!next) throw std::bad_alloc();
    void* p = next(size);
    if (scope.Outermost()) {
        AllocatedBytes() += size;
        CountAllocation(p);
    }
    return p;
}

inline void* NextAllocationNoThrow(std::size_t size, bool array) noexcept {
    try {
        return NextAllocation(size, array);
    } catch (...) {
        return nullptr;
    }
}

/** Fails the n-th allocation (counted from 0) while it lives. */
struct FailAllocation {
    explicit FailAllocation(long n) { AllocationsLeft() = n; }
    ~FailAllocation() { AllocationsLeft() = -1; }
    FailAllocation(const FailAllocation&) = delete;
    FailAllocation& operator=(const FailAllocation&) = delete;
    bool Fired() const { return AllocationsLeft().load() < 0; }
};

/** Fails every allocation while it lives. */
struct FailEveryAllocation {
    FailEveryAllocation() { FailingAll() = true; }
    ~FailEveryAllocation() { FailingAll() = false; }
    FailEveryAllocation(const FailEveryAllocation&) = delete;
    FailEveryAllocation& operator=(const FailEveryAllocation&) = delete;
};

/** The bytes operator new handed out, freed or not, since it was made. */
struct CountAllocations {
    unsigned long long Bytes() const { return AllocatedBytes().load() - start; }
    const unsigned long long start = AllocatedBytes().load();
};

} // namespace VorlixTest

#define VORLIX_TEST_FAILING_OPERATOR_NEW                                                                      \
    void* operator new(std::size_t size) { return VorlixTest::NextAllocation(size, false); }                   \
    void* operator new[](std::size_t size) { return VorlixTest::NextAllocation(size, true); }                  \
    void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                                    \
        return VorlixTest::NextAllocationNoThrow(size, false);                                                \
    }                                                                                                          \
    void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {                                  \
        return VorlixTest::NextAllocationNoThrow(size, true);                                                 \
    }                                                                                                          \
    void operator delete(void* p) noexcept { VorlixTest::ReleaseAllocation(p, false); }                        \
    void operator delete[](void* p) noexcept { VorlixTest::ReleaseAllocation(p, true); }                       \
    void operator delete(void* p, std::size_t) noexcept { VorlixTest::ReleaseAllocation(p, false); }           \
    void operator delete[](void* p, std::size_t) noexcept { VorlixTest::ReleaseAllocation(p, true); }          \
    void operator delete(void* p, const std::nothrow_t&) noexcept { VorlixTest::ReleaseAllocation(p, false); } \
    void operator delete[](void* p, const std::nothrow_t&) noexcept { VorlixTest::ReleaseAllocation(p, true); }

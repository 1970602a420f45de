// Runs a body that returns a vxReturn so that no exception leaves it: a failed
// allocation gives vxReturn_OUTOFMEMORY, any other exception vxReturn_FAILURE.
#pragma once

#include <vorlix/defs.h>

#include <new>

namespace Vorlix {

template <typename F>
vxReturn GuardedReturn(F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return vxReturn_OUTOFMEMORY;
    } catch (...) {
        return vxReturn_FAILURE;
    }
}

} // namespace Vorlix

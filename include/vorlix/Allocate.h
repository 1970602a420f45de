/** Allocation base of objects that cross the library boundary. */
#pragma once
#ifndef VX_ALLOCATE_H_INC
#define VX_ALLOCATE_H_INC

#include "defs.h"
#include <cstddef>
#include <new>

namespace Vorlix {
namespace Intern {

/** Objects derived from this class are created and freed by the library's
 *  own allocator, whichever side of the library boundary calls new or delete. */
class VX_API AllocateFromVorlixHeap {
public:
    void* operator new(size_t num);
    void* operator new(size_t num, const std::nothrow_t&) noexcept;
    void operator delete(void* data);
    void* operator new[](size_t num);
    void* operator new[](size_t num, const std::nothrow_t&) noexcept;
    void operator delete[](void* data);
};

} // namespace Intern
} // namespace Vorlix

#endif

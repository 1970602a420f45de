// Allocation operators of the boundary-crossing classes, and the out-of-line
// destructors that anchor their virtual tables in the library.
#include <vorlix/Allocate.h>
#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/LogStream.h>
#include <vorlix/Logger.h>
#include <vorlix/ProgressHandler.h>

#include <strings.h>

namespace Vorlix {
namespace Intern {

// Forwards to the global operator, as the matching delete does, so an object of a derived class is
// taken from and given back to the same heap.
void* AllocateFromVorlixHeap::operator new(size_t num) {
    return ::operator new(num);
}

void* AllocateFromVorlixHeap::operator new(size_t num, const std::nothrow_t&) noexcept {
    // The throwing form does the work and its exception becomes a null result, because nothing may
    // leave a noexcept function; an escaping one would end the program.
    try {
        return ::operator new(num);
    } catch (...) {
        return nullptr;
    }
}

void AllocateFromVorlixHeap::operator delete(void* data) {
    ::operator delete(data);
}

void* AllocateFromVorlixHeap::operator new[](size_t num) {
    return ::operator new[](num);
}

void* AllocateFromVorlixHeap::operator new[](size_t num, const std::nothrow_t&) noexcept {
    try {
        return ::operator new[](num);
    } catch (...) {
        return nullptr;
    }
}

void AllocateFromVorlixHeap::operator delete[](void* data) {
    ::operator delete[](data);
}

} // namespace Intern

IOStream::~IOStream() = default;
IOSystem::~IOSystem() = default;
ProgressHandler::~ProgressHandler() = default;
LogStream::~LogStream() = default;
Logger::~Logger() = default;

// Purely textual and blind to case: "A.obj" equals "a.OBJ", but "a//b" differs from "a/b". Neither
// argument may be null.
bool IOSystem::ComparePaths(const char* one, const char* second) const {
    return ::strcasecmp(one, second) == 0;
}

} // namespace Vorlix

DeadlyImportError::~DeadlyImportError() = default;

/** Abstract file stream. */
#pragma once
#ifndef VX_IOSTREAM_H_INC
#define VX_IOSTREAM_H_INC

#include "Allocate.h"

namespace Vorlix {

class VX_API IOStream : public Intern::AllocateFromVorlixHeap {
protected:
    IOStream() = default;

public:
    virtual ~IOStream();
    IOStream(const IOStream&) = delete;
    IOStream& operator=(const IOStream&) = delete;

    /** Reads up to count elements of size bytes; returns the number of whole elements read. */
    virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
    /** Writes count elements of size bytes; returns the number written (0 on a read-only stream). */
    virtual size_t Write(const void* buffer, size_t size, size_t count) = 0;
    virtual vxReturn Seek(size_t offset, vxOrigin origin) = 0;
    virtual size_t Tell() const = 0;
    /** Total length in bytes. */
    virtual size_t FileSize() const = 0;
    virtual void Flush() = 0;
};

} // namespace Vorlix

#endif

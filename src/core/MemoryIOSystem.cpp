/*
 * Serves one borrowed buffer as a file: each path with the reserved prefix opens a new read-only
 * stream with its own position, so several streams can read the same bytes independently.
 */
#include "core/MemoryIOSystem.h"

#include <algorithm>
#include <cstring>

namespace Vorlix {

MemoryIOStream::~MemoryIOStream() {
    if (own) delete[] buffer;
}

size_t MemoryIOStream::Read(void* out, size_t size, size_t count) {
    if (!size || !count) return 0;
    // Whole elements only: with 10 bytes left and a size of 4, two elements are read and pos moves
    // by 8. Dividing first also keeps n * size within the remaining length, so it cannot overflow.
    const size_t n = std::min(count, (length - pos) / size);
    if (n) {
        std::memcpy(out, buffer + pos, n * size);
        pos += n * size;
    }
    return n;
}

vxReturn MemoryIOStream::Seek(size_t offset, vxOrigin origin) {
    switch (origin) {
    case vxOrigin_SET:
        if (offset >= length) return vxReturn_FAILURE;
        pos = offset;
        return vxReturn_SUCCESS;
    case vxOrigin_CUR:
        if (offset >= length - pos) return vxReturn_FAILURE;
        pos += offset;
        return vxReturn_SUCCESS;
    case vxOrigin_END:
        if (offset >= length) return vxReturn_FAILURE;
        pos = length - offset;
        return vxReturn_SUCCESS;
    default:
        return vxReturn_FAILURE;
    }
}

bool MemoryIOSystem::Exists(const char* path) const {
    return std::strncmp(path, VX_MEMORYIO_MAGIC_FILENAME, VX_MEMORYIO_MAGIC_FILENAME_LENGTH) == 0;
}

IOStream* MemoryIOSystem::Open(const char* path, const char* /*mode*/) {
    if (!Exists(path)) return nullptr;
    return new MemoryIOStream(buffer, length);
}

} // namespace Vorlix

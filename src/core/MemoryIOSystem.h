// Reading from memory: a read-only stream over a buffer, and a file system
// that serves one buffer under a reserved file name.
#pragma once

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <cstdint>
#include <cstring>

namespace Vorlix {

/** File names starting with this prefix address the buffer of a MemoryIOSystem. */
#define VX_MEMORYIO_MAGIC_FILENAME "$$$___magic___$$$"
#define VX_MEMORYIO_MAGIC_FILENAME_LENGTH 17

class MemoryIOStream : public IOStream {
public:
    /** With own set, the buffer (from new[]) is freed with the stream. */
    MemoryIOStream(const uint8_t* buffer, size_t length, bool own = false)
        : buffer(buffer), length(length), pos(0), own(own) {}
    ~MemoryIOStream() override;

    size_t Read(void* out, size_t size, size_t count) override;
    size_t Write(const void*, size_t, size_t) override { return 0; }
    vxReturn Seek(size_t offset, vxOrigin origin) override;
    size_t Tell() const override { return pos; }
    size_t FileSize() const override { return length; }
    void Flush() override {}
    /** The whole buffer, valid while the stream lives. */
    const uint8_t* Data() const { return buffer; }

private:
    const uint8_t* buffer;
    size_t length;
    size_t pos;
    bool own;
};

class MemoryIOSystem : public IOSystem {
public:
    MemoryIOSystem(const uint8_t* buffer, size_t length) : buffer(buffer), length(length) {}

    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    IOStream* Open(const char* path, const char* mode = "rb") override;
    /** Frees a stream of this system. */
    void Close(IOStream* stream) override { delete stream; }
    /** Every name with the reserved prefix is the one buffer. */
    bool ComparePaths(const char* one, const char* second) const override {
        return IsBuffer(one) && IsBuffer(second);
    }
    static bool IsBuffer(const char* path) {
        return std::strncmp(path, VX_MEMORYIO_MAGIC_FILENAME, VX_MEMORYIO_MAGIC_FILENAME_LENGTH) == 0;
    }

private:
    const uint8_t* buffer;
    size_t length;
};

} // namespace Vorlix

// The default file system over the C standard I/O functions.
#pragma once

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <cstdio>
#include <string>

namespace Vorlix {

class DefaultIOStream : public IOStream {
public:
    DefaultIOStream(FILE* file, const std::string& filename) : mFile(file), mFilename(filename) {}
    ~DefaultIOStream() override;

    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    vxReturn Seek(size_t offset, vxOrigin origin) override;
    size_t Tell() const override;
    size_t FileSize() const override;
    void Flush() override;

private:
    FILE* mFile;
    std::string mFilename;
    mutable size_t mCachedSize = SIZE_MAX;
};

class DefaultIOSystem : public IOSystem {
public:
    bool Exists(const char* path) const override;
    char getOsSeparator() const override;
    IOStream* Open(const char* path, const char* mode = "rb") override;
    void Close(IOStream* stream) override;
    bool ComparePaths(const char* one, const char* second) const override;
    /** The absolute path ComparePaths compares (the path itself when it cannot be resolved). */
    static std::string AbsolutePath(const char* path);
};

} // namespace Vorlix

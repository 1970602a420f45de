// A file system over the C interface's file callbacks.
#pragma once

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/cimport.h>

namespace Vorlix {

class CIOSystemWrapper;

/** A stream over one vxFile of the caller. Destroying it does not close the
 *  file; only CIOSystemWrapper::Close does. */
class CIOStreamWrapper : public IOStream {
public:
    explicit CIOStreamWrapper(vxFile* file) : mFile(file) {}

    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    vxReturn Seek(size_t offset, vxOrigin origin) override;
    size_t Tell() const override;
    size_t FileSize() const override;
    void Flush() override;

    vxFile* File() const { return mFile; }

private:
    vxFile* mFile;
};

/** Opens and closes files through the caller's vxFileIO, which it does not own. */
class CIOSystemWrapper : public IOSystem {
public:
    explicit CIOSystemWrapper(vxFileIO* io) : mFileSystem(io) {}

    /** Opens the file for reading and closes it again. */
    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    IOStream* Open(const char* path, const char* mode = "rb") override;
    /** Closes the stream's file through CloseProc and deletes the stream. */
    void Close(IOStream* stream) override;

private:
    vxFileIO* mFileSystem;
};

} // namespace Vorlix

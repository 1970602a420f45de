// Writing into memory: every file opened for writing becomes a growing
// buffer, handed to the file system as a blob when its stream is destroyed.
#pragma once

#include <vorlix/Exporter.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {

/** The master file name of a blob export. */
#define VX_BLOBIO_MAGIC "$blobfile"

class BlobIOSystem;

/** A write-only stream over a growing buffer. */
class BlobIOStream : public IOStream {
public:
    BlobIOStream(BlobIOSystem* creator, const std::string& fileName, size_t initialCapacity = 4096);
    /** Hands the buffer to the creator as a blob. */
    ~BlobIOStream() override;

    /** Always 0: the streams cannot be read. */
    size_t Read(void*, size_t, size_t) override { return 0; }
    /** Writes size * count bytes at the cursor; returns count, or 0 when the
     *  byte count or the end position does not fit in size_t. */
    size_t Write(const void* data, size_t size, size_t count) override;
    /** A position past the end grows the file; the gap reads as zeros. */
    vxReturn Seek(size_t offset, vxOrigin origin) override;
    size_t Tell() const override { return cursor; }
    size_t FileSize() const override { return size; }
    void Flush() override {}

    size_t Capacity() const { return capacity; }

private:
    friend class BlobIOSystem;

    /** Makes the buffer hold at least needed bytes (needed <= kMaxSize). */
    void Grow(size_t needed);

    unsigned char* buffer;
    size_t capacity;
    size_t size;
    size_t cursor;
    size_t initialCapacity;
    std::string fileName;
    BlobIOSystem* creator;
    /** Allocated up front so the destructor cannot fail. */
    vxExportDataBlob* blob;
};

/** A write-only file system whose files end up as a chain of blobs. */
class BlobIOSystem : public IOSystem {
public:
    BlobIOSystem() = default;
    /** Deletes the blobs not yet linked into a chain; streams still open are
     *  cut loose and free their buffers themselves. */
    ~BlobIOSystem() override;

    /** Whether the name was opened for writing. */
    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    /** A fresh, empty stream for a mode starting with 'w'; null otherwise. */
    IOStream* Open(const char* path, const char* mode = "rb") override;
    void Close(IOStream* stream) override;

    /** Links the collected blobs: the last "$blobfile" first, then the others
     *  in the order their streams were destroyed, each named after the first
     *  '.' of its file name. The caller owns the chain. Null (and an error in
     *  the log) when no master file was closed. */
    vxExportDataBlob* GetBlobChain();

private:
    friend class BlobIOStream;

    void OnDestroyed(BlobIOStream* stream, vxExportDataBlob* blob);

    std::set<std::string> created;
    std::set<BlobIOStream*> open;
    std::vector<std::pair<std::string, vxExportDataBlob*>> blobs;
};

} // namespace Vorlix

// pk3 archives (zip files) as a file system: every entry is inflated into
// memory when the archive opens. The archive itself is read through the
// IOSystem of the import, so any file system (a memory one too) can serve it.
#pragma once

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Vorlix {
namespace Q3BSP {

/** One inflated entry. Reads continue where the last one stopped; the archive
 *  rewinds an entry whenever it hands it out. */
class ZipFile : public IOStream {
public:
    explicit ZipFile(std::vector<uint8_t>&& data) : mData(std::move(data)) {}

    size_t Read(void* buffer, size_t size, size_t count) override;
    size_t Write(const void* buffer, size_t size, size_t count) override;
    vxReturn Seek(size_t offset, vxOrigin origin) override;
    size_t Tell() const override { return mPosition; }
    size_t FileSize() const override { return mData.size(); }
    void Flush() override {}

private:
    std::vector<uint8_t> mData;
    size_t mPosition = 0;
};

class Q3BSPZipArchive : public IOSystem {
public:
    /** Opens the archive `path` through io; an empty path leaves it closed. */
    Q3BSPZipArchive(IOSystem* io, const std::string& path);
    ~Q3BSPZipArchive() override;

    Q3BSPZipArchive(const Q3BSPZipArchive&) = delete;
    Q3BSPZipArchive& operator=(const Q3BSPZipArchive&) = delete;

    bool isOpen() const { return mZipHandle != nullptr; }

    bool Exists(const char* name) const override;
    /** The entry's stream, rewound, owned by the archive; null for an unknown name. */
    IOStream* Open(const char* name, const char* mode = "rb") override;
    /** Entries belong to the archive: nothing to do. */
    void Close(IOStream* stream) override;
    char getOsSeparator() const override { return '/'; }

    /** Every entry name in byte order. */
    void getFileList(std::vector<std::string>& out) const;

private:
    void mapArchive(uint64_t archiveSize);

    void* mZipHandle;
    std::map<std::string, ZipFile*> mEntries;
};

} // namespace Q3BSP
} // namespace Vorlix

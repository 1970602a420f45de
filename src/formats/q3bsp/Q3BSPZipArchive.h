// pk3 archives (zip files) as a file system: an entry is inflated into memory
// when it is first opened, or straight into the reader's buffer. The archive
// itself is read through the IOSystem of the import, so any file system (a
// memory one too) can serve it.
#pragma once

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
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

    /** The entry's bytes into out, inflated there unless it was opened before; false for
     *  an unknown name or an entry that cannot be inflated. */
    bool ReadEntry(const std::string& name, std::vector<uint8_t>& out);

    /** Whether the archive holds an entry of the name that it leaves out: one that claims more
     *  than its data can hold, or more than the entries read together may inflate to. Such an
     *  entry does not Exist, and Open gives none. */
    bool LeftOut(const char* name) const;

private:
    struct Entry {
        uint64_t directoryOffset = 0; // where minizip finds the entry again
        uint64_t fileNumber = 0;
        uint64_t size = 0; // as declared
        uint64_t compressed = 0;
        std::unique_ptr<ZipFile> file; // once opened
    };

    void mapArchive(uint64_t archiveSize);
    bool Inflate(Entry& entry, const std::string& name, std::vector<uint8_t>& out);

    void* mZipHandle;
    std::map<std::string, Entry> mEntries;
    std::set<std::string> mLeftOut;
    uint64_t mBudget = 0; // bytes the entries read may still inflate to
};

} // namespace Q3BSP
} // namespace Vorlix

#include "formats/q3bsp/Q3BSPZipArchive.h"

#include "formats/q3bsp/Q3BSPFileImporter.h"

#include "common/InputLimits.h"
#include "common/ZipIOSystem.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

namespace Vorlix {
namespace Q3BSP {

size_t ZipFile::Read(void* buffer, size_t size, size_t count) {
    if (!size || !count || mPosition >= mData.size()) return 0;
    const size_t available = (mData.size() - mPosition) / size;
    const size_t n = std::min(count, available);
    std::memcpy(buffer, mData.data() + mPosition, n * size);
    mPosition += n * size;
    return n;
}

size_t ZipFile::Write(const void* /*buffer*/, size_t /*size*/, size_t /*count*/) {
    return 0;
}

vxReturn ZipFile::Seek(size_t offset, vxOrigin origin) {
    size_t target;
    if (origin == vxOrigin_SET) {
        target = offset;
    } else if (origin == vxOrigin_CUR) {
        target = mPosition + offset;
    } else {
        target = mData.size() + offset;
    }
    if (target > mData.size()) return vxReturn_FAILURE;
    mPosition = target;
    return vxReturn_SUCCESS;
}

// ---------------------------------------------------------------------------

Q3BSPZipArchive::Q3BSPZipArchive(IOSystem* io, const std::string& path) : mZipHandle(nullptr) {
    if (path.empty() || !io) return;

    // The archive size bounds what its entries may inflate to.
    uint64_t archiveSize = 0;
    if (IOStream* probe = io->Open(path.c_str(), "rb")) {
        archiveSize = probe->FileSize();
        io->Close(probe);
    } else {
        return;
    }

    zlib_filefunc_def table;
    IOSystem2Unzip::get(io, &table);
    mZipHandle = unzOpen2(path.c_str(), &table);
    if (mZipHandle) mapArchive(archiveSize);
}

Q3BSPZipArchive::~Q3BSPZipArchive() {
    for (auto& entry : mEntries) delete entry.second;
    mEntries.clear();
    if (mZipHandle) unzClose(mZipHandle);
}

void Q3BSPZipArchive::mapArchive(uint64_t archiveSize) {
    unzFile zip = mZipHandle;
    if (unzGoToFirstFile(zip) != UNZ_OK) return;

    // Everything inflated together stays within what deflate can make of the archive.
    uint64_t budget = archiveSize * Limits::kMaxDeflateRatio + Limits::kDeflateAllowance;
    int status = UNZ_OK;
    for (; status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) continue;
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo(zip, &info, &name[0], static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            continue;
        }
        // The first of two entries of one name is kept.
        if (mEntries.count(name)) {
            Q3BSPFileImporter::LogWarn("Ignoring a second archive entry named ", name);
            continue;
        }
        const uint64_t size = info.uncompressed_size;
        if (size > static_cast<uint64_t>(info.compressed_size) * Limits::kMaxDeflateRatio + Limits::kDeflateAllowance ||
            size > budget) {
            Q3BSPFileImporter::LogWarn("Skipping the archive entry ", name, ", its size is larger than its data can hold");
            continue;
        }
        if (unzOpenCurrentFile(zip) != UNZ_OK) continue;

        std::vector<uint8_t> data(static_cast<size_t>(size));
        const int read = size ? unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(size)) : 0;
        if (read >= 0 && static_cast<uint64_t>(read) == size) {
            unzCloseCurrentFile(zip);
        } else {
            // Only what was inflated is kept.
            data.resize(read > 0 ? static_cast<size_t>(read) : 0);
        }
        budget -= size;
        mEntries.emplace(std::move(name), new ZipFile(std::move(data)));
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        Q3BSPFileImporter::LogWarn("The archive's directory is damaged; later entries are missing");
    }
}

bool Q3BSPZipArchive::Exists(const char* name) const {
    return name && mEntries.count(name) != 0;
}

IOStream* Q3BSPZipArchive::Open(const char* name, const char* /*mode*/) {
    if (!name) return nullptr;
    const auto found = mEntries.find(name);
    if (found == mEntries.end()) return nullptr;
    found->second->Seek(0, vxOrigin_SET);
    return found->second;
}

void Q3BSPZipArchive::Close(IOStream* /*stream*/) {}

void Q3BSPZipArchive::getFileList(std::vector<std::string>& out) const {
    out.clear();
    for (const auto& entry : mEntries) out.push_back(entry.first);
}

} // namespace Q3BSP
} // namespace Vorlix

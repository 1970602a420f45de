/*
 * Serves the entries of a zip archive as in-memory streams on top of minizip. The constructor
 * opens the archive through the caller's IOSystem, and mapArchive records where the usable entries
 * lie without inflating them. Open and ReadEntry later call Inflate on demand: Open keeps the
 * result in the entry, while ReadEntry hands it to the caller's buffer. Both draw on one shared
 * budget, so whether an entry can still be read depends on what was read before.
 */
#include "formats/q3bsp/Q3BSPZipArchive.h"

#include "formats/q3bsp/Q3BSPFileImporter.h"

#include "common/Inflate.h"
#include "common/InputLimits.h"
#include "common/ZipIOSystem.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

namespace Vorlix {
namespace Q3BSP {

// Delivers whole items only: with 10 bytes left, size 4 and count 5, available is 2, so 8 bytes
// are copied and 2 stay unread. Dividing by size, instead of multiplying it by count, keeps a huge
// request from overflowing.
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
    // mapArchive needs the archive's size, so the file is opened once just to ask for it and
    // closed before minizip opens it.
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
    // Streams handed out by Open belong to the entries and end here, so no caller may use one
    // beyond the archive's life.
    mEntries.clear();
    if (mZipHandle) unzClose(mZipHandle);
}

void Q3BSPZipArchive::mapArchive(uint64_t archiveSize) {
    unzFile zip = mZipHandle;
    if (unzGoToFirstFile(zip) != UNZ_OK) return;

    // Everything read from the archive together stays within what an archive of this size
    // may inflate to; no entry claims more than deflate can make of its data.
    mBudget = InflateRatioLimit(static_cast<size_t>(std::min<uint64_t>(archiveSize, SIZE_MAX)));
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
        if (mEntries.count(name) || mLeftOut.count(name)) {
            Q3BSPFileImporter::LogWarn("Ignoring a second archive entry named ", name);
            continue;
        }
        // An entry larger than its data can hold is left out; the reader says so if it needs it.
        const uint64_t size = info.uncompressed_size;
        // The budget test here is per entry: with a budget of 100, two entries of 60 both pass,
        // and once one has been read in full, Inflate refuses the other.
        if (size > static_cast<uint64_t>(info.compressed_size) * Limits::kMaxDeflateRatio + Limits::kDeflateAllowance ||
            size > mBudget) {
            mLeftOut.insert(name);
            continue;
        }
        unz_file_pos pos;
        if (unzGetFilePos(zip, &pos) != UNZ_OK) continue;
        Entry& entry = mEntries[name];
        entry.directoryOffset = pos.pos_in_zip_directory;
        entry.fileNumber = pos.num_of_file;
        entry.size = size;
        entry.compressed = info.compressed_size;
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        Q3BSPFileImporter::LogWarn("The archive's directory is damaged; later entries are missing");
    }
}

// The entry inflated into out, as far as its data goes. A declared size beyond what the
// compressed size makes plausible is counted through first, so that out grows only for
// bytes the entry holds.
bool Q3BSPZipArchive::Inflate(Entry& entry, const std::string& name, std::vector<uint8_t>& out) {
    out.clear();
    // mBudget shrinks with each read, so an entry that mapArchive accepted can fail here. It stays
    // in mEntries, which is why Exists asks mLeftOut as well.
    if (entry.size > mBudget) {
        mLeftOut.insert(name);
        return false;
    }
    unzFile zip = mZipHandle;
    unz_file_pos pos;
    pos.pos_in_zip_directory = static_cast<uLong>(entry.directoryOffset);
    pos.num_of_file = static_cast<uLong>(entry.fileNumber);
    if (unzGoToFilePos(zip, &pos) != UNZ_OK) return false;

    // unzReadCurrentFile takes an unsigned length and returns an int, so one request is held to 1
    // GiB, which fits both.
    constexpr unsigned int kPiece = 1u << 30;
    size_t room = static_cast<size_t>(entry.size);
    // This pass inflates into a scratch buffer only to count. If an entry declares 500 MB but
    // yields 3000 bytes, room becomes 3000. The entry is then opened again to start from its first
    // byte.
    if (!InflateClaimTrusted(static_cast<size_t>(entry.compressed), entry.size)) {
        if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
        std::vector<uint8_t> scratch(size_t(1) << 16);
        size_t holds = 0;
        int read = 0;
        while (holds < room && (read = unzReadCurrentFile(zip, scratch.data(), static_cast<unsigned>(scratch.size()))) > 0) {
            holds += static_cast<size_t>(read);
        }
        unzCloseCurrentFile(zip);
        room = std::min(room, holds);
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    BookInflated(room, "Q3BSP: ");
    out.resize(room);
    size_t done = 0;
    while (done < room) {
        const int read = unzReadCurrentFile(zip, out.data() + done, static_cast<unsigned>(std::min<size_t>(room - done, kPiece)));
        // Zero is the end of the data and a negative value an error; either way the bytes read so
        // far are kept and reported as success.
        if (read <= 0) break;
        done += static_cast<size_t>(read);
    }
    unzCloseCurrentFile(zip);
    // Only what was inflated is kept.
    out.resize(done);
    // Cannot wrap below zero: done is at most room, room at most entry.size, and that was checked
    // against mBudget at the top.
    mBudget -= done;
    return true;
}

bool Q3BSPZipArchive::Exists(const char* name) const {
    return name && mEntries.count(name) != 0 && !mLeftOut.count(name);
}

bool Q3BSPZipArchive::LeftOut(const char* name) const {
    return name && mLeftOut.count(name) != 0;
}

IOStream* Q3BSPZipArchive::Open(const char* name, const char* /*mode*/) {
    if (!name) return nullptr;
    const auto found = mEntries.find(name);
    if (found == mEntries.end()) return nullptr;
    Entry& entry = found->second;
    // Later calls reuse the inflated data and cost no budget. They return the same stream, so a
    // second Open of a name also rewinds it for the first holder.
    if (!entry.file) {
        std::vector<uint8_t> data;
        if (!Inflate(entry, found->first, data)) return nullptr;
        entry.file.reset(new ZipFile(std::move(data)));
    }
    entry.file->Seek(0, vxOrigin_SET);
    return entry.file.get();
}

bool Q3BSPZipArchive::ReadEntry(const std::string& name, std::vector<uint8_t>& out) {
    out.clear();
    const auto found = mEntries.find(name);
    if (found == mEntries.end()) return false;
    Entry& entry = found->second;
    // Bytes inflated straight into out are not cached, so reading such an entry again inflates it
    // and charges the budget again.
    if (!entry.file) return Inflate(entry, name, out);
    entry.file->Seek(0, vxOrigin_SET);
    out.resize(entry.file->FileSize());
    // An empty entry compares 0 with 0 and so succeeds.
    return entry.file->Read(out.data(), 1, out.size()) == out.size();
}

void Q3BSPZipArchive::Close(IOStream* /*stream*/) {}

void Q3BSPZipArchive::getFileList(std::vector<std::string>& out) const {
    out.clear();
    for (const auto& entry : mEntries) out.push_back(entry.first);
}

} // namespace Q3BSP
} // namespace Vorlix

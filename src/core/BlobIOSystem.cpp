// Blob streams and the blob file system.
#include "core/BlobIOSystem.h"

#include <vorlix/DefaultLogger.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Vorlix {

namespace {

// No array can be larger than this, so a larger file size is refused
// before anything is allocated.
const size_t kMaxSize = static_cast<size_t>(PTRDIFF_MAX);

const char* const kNoMasterError = "BlobIOSystem: no data written or master file was not closed properly.";

} // namespace

// ---------------------------------------------------------------------------
BlobIOStream::BlobIOStream(BlobIOSystem* creator, const std::string& fileName, size_t initialCapacity)
    : buffer(nullptr), capacity(0), size(0), cursor(0), initialCapacity(initialCapacity), fileName(fileName),
      creator(creator), blob(new vxExportDataBlob()) {}

// An empty file still yields a blob, with size 0 and null data; a buffer that was reserved but not
// filled is freed here.
BlobIOStream::~BlobIOStream() {
    blob->size = size;
    blob->data = size ? buffer : nullptr;
    if (!size) delete[] buffer;
    buffer = nullptr;
    // The creator is null when the file system went first or when Open failed before registering
    // the stream.
    if (creator) {
        creator->OnDestroyed(this, blob);
    } else {
        delete blob;
    }
}

// Grows by half, but at least to initialCapacity and to needed. With 4096 as the initial capacity,
// the first byte allocates 4096, byte 4097 raises it to 6144, and a need of 10000 allocates
// exactly that. The first test keeps the sum from passing kMaxSize.
void BlobIOStream::Grow(size_t needed) {
    if (needed <= capacity) return;
    size_t next = capacity <= kMaxSize - capacity / 2 ? capacity + capacity / 2 : kMaxSize;
    next = std::max(std::max(initialCapacity, next), needed);
    // The old buffer is released only after the new one exists, so a failed allocation leaves the
    // stream as it was.
    unsigned char* grown = new unsigned char[next];
    if (size) std::memcpy(grown, buffer, size);
    delete[] buffer;
    buffer = grown;
    capacity = next;
}

size_t BlobIOStream::Write(const void* data, size_t elementSize, size_t count) {
    // Dividing finds an overflow without performing it; testing count first avoids a division by
    // zero.
    if (count && elementSize > SIZE_MAX / count) return 0;
    const size_t bytes = elementSize * count;
    if (!bytes) return count;
    // The cursor stays at or below kMaxSize, so this subtraction cannot wrap, while cursor + bytes
    // might.
    if (bytes > kMaxSize - cursor) return 0;
    const size_t end = cursor + bytes;
    Grow(end);
    std::memcpy(buffer + cursor, data, bytes);
    cursor = end;
    size = std::max(size, cursor);
    return count;
}

// Offsets are unsigned: vxOrigin_CUR only moves forward, and vxOrigin_END counts back from the
// end, so offset 10 in a file of 100 bytes gives position 90. A failed seek leaves the cursor and
// size unchanged.
vxReturn BlobIOStream::Seek(size_t offset, vxOrigin origin) {
    size_t pos;
    switch (origin) {
    case vxOrigin_SET:
        pos = offset;
        break;
    case vxOrigin_CUR:
        if (offset > kMaxSize - cursor) return vxReturn_FAILURE;
        pos = cursor + offset;
        break;
    case vxOrigin_END:
        if (offset > size) return vxReturn_FAILURE;
        pos = size - offset;
        break;
    default:
        return vxReturn_FAILURE;
    }
    if (pos > kMaxSize) return vxReturn_FAILURE;
    if (pos > size) {
        Grow(pos);
        // new[] leaves the bytes unset, so the gap is cleared by hand. Seeking to 14 in a file of
        // 10 bytes zeroes bytes 10 to 13 and makes the size 14.
        std::memset(buffer + size, 0, pos - size);
        size = pos;
    }
    cursor = pos;
    return vxReturn_SUCCESS;
}

// ---------------------------------------------------------------------------
BlobIOSystem::~BlobIOSystem() {
    // A stream closed later must not call back into a file system that is gone.
    for (BlobIOStream* s : open) s->creator = nullptr;
    for (auto& entry : blobs) delete entry.second;
}

bool BlobIOSystem::Exists(const char* path) const {
    return path && created.count(path) != 0;
}

IOStream* BlobIOSystem::Open(const char* path, const char* mode) {
    if (!path || !mode || mode[0] != 'w') return nullptr;
    // Room for every stream's blob, so handing one over never allocates.
    blobs.reserve(blobs.size() + open.size() + 1);
    created.insert(path);
    // The creator stays null until the stream is in the open set. If the insert throws, the stream
    // destroys itself without reporting a blob for a file that was never handed out.
    std::unique_ptr<BlobIOStream> stream(new BlobIOStream(nullptr, path));
    open.insert(stream.get());
    stream->creator = this;
    return stream.release();
}

void BlobIOSystem::Close(IOStream* stream) {
    delete stream;
}

void BlobIOSystem::OnDestroyed(BlobIOStream* stream, vxExportDataBlob* blob) {
    open.erase(stream);
    blobs.emplace_back(std::move(stream->fileName), blob);
}

vxExportDataBlob* BlobIOSystem::GetBlobChain() {
    vxExportDataBlob* master = nullptr;
    size_t masterIndex = 0;
    // Searching from the back picks the master closed last; earlier ones are linked like ordinary
    // files.
    for (size_t i = blobs.size(); i > 0; --i) {
        if (blobs[i - 1].first == VX_BLOBIO_MAGIC) {
            master = blobs[i - 1].second;
            masterIndex = i - 1;
            break;
        }
    }
    if (!master) {
        DefaultLogger::get()->error(kNoMasterError);
        return nullptr;
    }

    master->name.Clear();
    vxExportDataBlob* last = master;
    for (size_t i = 0; i < blobs.size(); ++i) {
        if (i == masterIndex) continue;
        const std::string& file = blobs[i].first;
        // "$blobfile.mtl" becomes "mtl" and "a.tar.gz" becomes "tar.gz"; a name without a dot is
        // kept whole.
        const size_t dot = file.find('.');
        // A name too long for a vxString leaves the blob's name empty.
        blobs[i].second->name.Set(dot == std::string::npos ? file.c_str() : file.c_str() + dot + 1);
        last->next = blobs[i].second;
        last = last->next;
    }
    // Dropping the pointers leaves the chain to the caller, so the destructor will not delete it.
    // A second call finds no master until another one is closed.
    blobs.clear();
    return master;
}

} // namespace Vorlix

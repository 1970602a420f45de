#include "common/ZipIOSystem.h"

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include "common/MemoryAccount.h"

#include <unzip.h>

#include <new>

namespace Vorlix {

namespace {

// The callbacks run inside minizip, a C library, which no exception may cross: one thrown by
// the file system or stream is an I/O error there, and a failed allocation also ends the import.
template <typename R, typename F>
R Contained(R failed, F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        MemoryAccount::NoteRefusedAllocation();
    } catch (...) {
    }
    return failed;
}

voidpf OpenCallback(voidpf opaque, const char* name, int mode) {
    const char* text = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        text = "rb";
    } else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) {
        text = "r+b";
    } else if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        text = "wb";
    }
    if (!text || !name) return nullptr;
    return Contained<voidpf>(nullptr, [&] { return static_cast<IOSystem*>(opaque)->Open(name, text); });
}

uLong ReadCallback(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
    return Contained<uLong>(0, [&] {
        return static_cast<uLong>(static_cast<IOStream*>(stream)->Read(buffer, 1, size));
    });
}

uLong WriteCallback(voidpf /*opaque*/, voidpf stream, const void* buffer, uLong size) {
    return Contained<uLong>(0, [&] {
        return static_cast<uLong>(static_cast<IOStream*>(stream)->Write(buffer, 1, size));
    });
}

long TellCallback(voidpf /*opaque*/, voidpf stream) {
    return Contained<long>(-1, [&] { return static_cast<long>(static_cast<IOStream*>(stream)->Tell()); });
}

// minizip passes the offsets from the current position and from the end as signed values in
// an unsigned type (it seeks back over a ZIP64 extra field it has read), as fseek takes them.
long Seek(IOStream* s, uLong offset, int origin) {
    if (origin == ZLIB_FILEFUNC_SEEK_SET) return s->Seek(offset, vxOrigin_SET) == vxReturn_SUCCESS ? 0 : -1;
    const long delta = static_cast<long>(offset);
    const size_t from = origin == ZLIB_FILEFUNC_SEEK_END ? s->FileSize() : s->Tell();
    if (delta < 0 && static_cast<unsigned long>(-(delta + 1)) >= from) return -1;
    const size_t target = delta < 0 ? from - static_cast<size_t>(-(delta + 1)) - 1 : from + static_cast<size_t>(delta);
    // Streams take the end itself only as an offset from the end.
    if (target == s->FileSize()) return s->Seek(0, vxOrigin_END) == vxReturn_SUCCESS ? 0 : -1;
    return s->Seek(target, vxOrigin_SET) == vxReturn_SUCCESS ? 0 : -1;
}

long SeekCallback(voidpf /*opaque*/, voidpf stream, uLong offset, int origin) {
    return Contained<long>(-1, [&] { return Seek(static_cast<IOStream*>(stream), offset, origin); });
}

int CloseCallback(voidpf opaque, voidpf stream) {
    return Contained<int>(-1, [&] {
        static_cast<IOSystem*>(opaque)->Close(static_cast<IOStream*>(stream));
        return 0;
    });
}

int TestErrorCallback(voidpf /*opaque*/, voidpf /*stream*/) {
    return 0;
}

} // namespace

void IOSystem2Unzip::get(IOSystem* io, void* table) {
    zlib_filefunc_def& def = *static_cast<zlib_filefunc_def*>(table);
    def.zopen_file = OpenCallback;
    def.zread_file = ReadCallback;
    def.zwrite_file = WriteCallback;
    def.ztell_file = TellCallback;
    def.zseek_file = SeekCallback;
    def.zclose_file = CloseCallback;
    def.zerror_file = TestErrorCallback;
    def.opaque = io;
}

} // namespace Vorlix

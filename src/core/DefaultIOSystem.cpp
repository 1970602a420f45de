#include "core/DefaultIOSystem.h"

#include <vorlix/DefaultLogger.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace Vorlix {

DefaultIOStream::~DefaultIOStream() {
    if (mFile) ::fclose(mFile);
}

size_t DefaultIOStream::Read(void* buffer, size_t size, size_t count) {
    if (!mFile) return 0;
    return ::fread(buffer, size, count, mFile);
}

size_t DefaultIOStream::Write(const void* buffer, size_t size, size_t count) {
    if (!mFile) return 0;
    return ::fwrite(buffer, size, count, mFile);
}

vxReturn DefaultIOStream::Seek(size_t offset, vxOrigin origin) {
    if (!mFile) return vxReturn_FAILURE;
    static_assert(vxOrigin_SET == SEEK_SET && vxOrigin_CUR == SEEK_CUR && vxOrigin_END == SEEK_END,
                  "seek origins must match the C library's");
    return ::fseeko(mFile, static_cast<off_t>(offset), static_cast<int>(origin)) == 0 ? vxReturn_SUCCESS
                                                                                        : vxReturn_FAILURE;
}

size_t DefaultIOStream::Tell() const {
    if (!mFile) return 0;
    const off_t pos = ::ftello(mFile);
    return pos < 0 ? 0 : static_cast<size_t>(pos);
}

size_t DefaultIOStream::FileSize() const {
    if (!mFile || mFilename.empty()) return 0;
    if (mCachedSize != SIZE_MAX) return mCachedSize;
    struct stat st;
    if (::stat(mFilename.c_str(), &st) != 0) return 0;
    mCachedSize = static_cast<size_t>(st.st_size);
    return mCachedSize;
}

void DefaultIOStream::Flush() {
    if (mFile) ::fflush(mFile);
}

bool DefaultIOSystem::Exists(const char* path) const {
    FILE* f = ::fopen(path, "rb");
    if (!f) return false;
    ::fclose(f);
    return true;
}

char DefaultIOSystem::getOsSeparator() const {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

IOStream* DefaultIOSystem::Open(const char* path, const char* mode) {
    FILE* f = ::fopen(path, mode);
    if (!f) return nullptr;
    return new DefaultIOStream(f, path);
}

void DefaultIOSystem::Close(IOStream* stream) {
    delete stream;
}

std::string DefaultIOSystem::AbsolutePath(const char* in) {
#ifdef _WIN32
    char buf[260];
    if (!_fullpath(buf, in, sizeof(buf))) {
#else
    char buf[PATH_MAX];
    if (!::realpath(in, buf)) {
#endif
        DefaultLogger::get()->warn((std::string("Invalid path: ") + in).c_str());
        return in;
    }
    return buf;
}

bool DefaultIOSystem::ComparePaths(const char* one, const char* second) const {
    if (!::strcasecmp(one, second)) return true;
    const std::string a = AbsolutePath(one);
    const std::string b = AbsolutePath(second);
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

} // namespace Vorlix

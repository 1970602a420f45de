// A file system over the C interface's file callbacks.
#include "core/CIOSystem.h"

namespace Vorlix {

// A missing callback makes its operation fail. Counts the callbacks report
// are capped at what was asked for, so callers never trust more.

size_t CIOStreamWrapper::Read(void* buffer, size_t size, size_t count) {
    if (!mFile || !mFile->ReadProc) return 0;
    const size_t n = mFile->ReadProc(mFile, static_cast<char*>(buffer), size, count);
    return n < count ? n : count;
}

size_t CIOStreamWrapper::Write(const void* buffer, size_t size, size_t count) {
    if (!mFile || !mFile->WriteProc) return 0;
    const size_t n = mFile->WriteProc(mFile, static_cast<const char*>(buffer), size, count);
    return n < count ? n : count;
}

vxReturn CIOStreamWrapper::Seek(size_t offset, vxOrigin origin) {
    if (!mFile || !mFile->SeekProc) return vxReturn_FAILURE;
    return mFile->SeekProc(mFile, offset, origin);
}

size_t CIOStreamWrapper::Tell() const {
    if (!mFile || !mFile->TellProc) return 0;
    return mFile->TellProc(mFile);
}

size_t CIOStreamWrapper::FileSize() const {
    if (!mFile || !mFile->FileSizeProc) return 0;
    return mFile->FileSizeProc(mFile);
}

void CIOStreamWrapper::Flush() {
    if (mFile && mFile->FlushProc) mFile->FlushProc(mFile);
}

bool CIOSystemWrapper::Exists(const char* path) const {
    if (!mFileSystem || !mFileSystem->OpenProc) return false;
    vxFile* file = mFileSystem->OpenProc(mFileSystem, path, "rb");
    if (!file) return false;
    if (mFileSystem->CloseProc) mFileSystem->CloseProc(mFileSystem, file);
    return true;
}

IOStream* CIOSystemWrapper::Open(const char* path, const char* mode) {
    if (!mFileSystem || !mFileSystem->OpenProc) return nullptr;
    vxFile* file = mFileSystem->OpenProc(mFileSystem, path, mode ? mode : "rb");
    if (!file) return nullptr;
    try {
        return new CIOStreamWrapper(file);
    } catch (...) {
        if (mFileSystem->CloseProc) mFileSystem->CloseProc(mFileSystem, file);
        throw;
    }
}

void CIOSystemWrapper::Close(IOStream* stream) {
    if (!stream) return;
    // Streams of other systems are only deleted: their files are not ours.
    CIOStreamWrapper* wrapper = dynamic_cast<CIOStreamWrapper*>(stream);
    if (wrapper && mFileSystem && mFileSystem->CloseProc) mFileSystem->CloseProc(mFileSystem, wrapper->File());
    delete stream;
}

} // namespace Vorlix

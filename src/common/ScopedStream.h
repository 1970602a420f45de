// A stream that goes back to the file system that opened it (IOSystem::Close)
// however the scope is left:
//
//     ScopedStream stream = OpenScoped(io, path);
//     if (!stream) ...
#pragma once

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <memory>
#include <string>

namespace Vorlix {

struct IOStreamCloser {
    IOSystem* io;
    void operator()(IOStream* stream) const { io->Close(stream); }
};

using ScopedStream = std::unique_ptr<IOStream, IOStreamCloser>;

/** The file opened through io, or an empty pointer when it cannot be opened or io is null. */
inline ScopedStream OpenScoped(IOSystem* io, const std::string& path, const char* mode = "rb") {
    return ScopedStream(io ? io->Open(path.c_str(), mode) : nullptr, IOStreamCloser{io});
}

/** The same, shared (a StreamReader's source); the last owner closes it. */
inline std::shared_ptr<IOStream> OpenShared(IOSystem* io, const std::string& path, const char* mode = "rb") {
    return std::shared_ptr<IOStream>(OpenScoped(io, path, mode));
}

} // namespace Vorlix

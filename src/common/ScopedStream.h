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

/** The file opened through io, or an empty pointer when it cannot be opened. */
inline ScopedStream OpenScoped(IOSystem* io, const std::string& path, const char* mode = "rb") {
    return ScopedStream(io->Open(path.c_str(), mode), IOStreamCloser{io});
}

} // namespace Vorlix

// Log stream that writes every line to a file.
#include "core/FileLogStream.h"

#include "core/DefaultIOSystem.h"

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include <cstring>

namespace Vorlix {

FileLogStream::FileLogStream(const char* name, IOSystem* io) : mOutput(nullptr) {
    if (!name || *name == '\0') return;
    if (io) {
        mOutput = io->Open(name, "wt");
    } else {
        DefaultIOSystem fs;
        mOutput = fs.Open(name, "wt");
    }
}

FileLogStream::~FileLogStream() {
    // The stream is ours; the file system that opened it may be gone.
    delete mOutput;
}

void FileLogStream::write(const char* message) {
    if (!mOutput || !message) return;
    mOutput->Write(message, 1, std::strlen(message));
    mOutput->Flush();
}

} // namespace Vorlix

// Log stream that writes every line to a file.
#pragma once

#include <vorlix/LogStream.h>

namespace Vorlix {

class IOStream;
class IOSystem;

class FileLogStream : public LogStream {
public:
    /** Opens `name` in mode "wt" through `io`, or through a temporary
     *  default file system when `io` is null. A failed open writes nothing. */
    FileLogStream(const char* name, IOSystem* io = nullptr);
    ~FileLogStream() override;

    FileLogStream(const FileLogStream&) = delete;
    FileLogStream& operator=(const FileLogStream&) = delete;

    void write(const char* message) override;

private:
    IOStream* mOutput;
};

} // namespace Vorlix

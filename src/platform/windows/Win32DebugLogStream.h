// Log stream that sends every line to an attached debugger.
#pragma once

#include <vorlix/LogStream.h>

namespace Vorlix {

class Win32DebugLogStream : public LogStream {
public:
    Win32DebugLogStream() = default;
    ~Win32DebugLogStream() override;

    /** Passes the line on unchanged. */
    void write(const char* message) override;
};

} // namespace Vorlix

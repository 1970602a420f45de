// Log stream that sends every line to an attached debugger.
#include "platform/windows/Win32DebugLogStream.h"

#include "platform/windows/DebuggerOutput.h"

namespace Vorlix {

Win32DebugLogStream::~Win32DebugLogStream() = default;

void Win32DebugLogStream::write(const char* message) {
    if (!message) return;
    DebuggerOutput(message);
}

} // namespace Vorlix

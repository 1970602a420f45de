// Debugger output through the Windows API.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/windows/DebuggerOutput.h"

namespace Vorlix {

void DebuggerOutput(const char* message) {
    ::OutputDebugStringA(message);
}

} // namespace Vorlix

#endif

// The debugger output call of the Windows builds.
#pragma once

namespace Vorlix {

/** Hands a text to the output window of an attached debugger. */
void DebuggerOutput(const char* message);

} // namespace Vorlix

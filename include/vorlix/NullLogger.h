/** The logger that does nothing. */
#pragma once
#ifndef VX_NULLLOGGER_H_INC
#define VX_NULLLOGGER_H_INC

#include "Logger.h"

namespace Vorlix {

// Satisfies the Logger interface with empty handlers, so messages reaching them are dropped and no
// stream is ever held.
class VX_API NullLogger : public Logger {
public:
    void OnDebug(const char*) override {}
    void OnInfo(const char*) override {}
    void OnWarn(const char*) override {}
    void OnError(const char*) override {}
    // The stream is neither stored nor deleted, so it still belongs to the caller after this
    // false.
    bool attachStream(LogStream*, unsigned int) override { return false; }
    bool detatchStream(LogStream*, unsigned int) override { return false; }
};

} // namespace Vorlix

#endif

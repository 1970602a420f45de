/** Logger interface. */
#pragma once
#ifndef VX_LOGGER_H_INC
#define VX_LOGGER_H_INC

#include "Allocate.h"
#include <string>

namespace Vorlix {

class LogStream;

/** Longest message a logger accepts; longer ones are dropped. */
#define VX_MAX_LOG_MESSAGE_LENGTH 1024u

class VX_API Logger : public Intern::AllocateFromVorlixHeap {
public:
    enum LogSeverity {
        NORMAL_LOGGING = 0,
        VERBOSE_LOGGING = 1
    };

    /** Message kinds; also the stream masks. */
    enum ErrorSeverity {
        DEBUG_MSG = 1,
        INFO_MSG = 2,
        WARN_MSG = 4,
        ERROR_MSG = 8
    };

    virtual ~Logger();

    void debug(const char* message);
    void debug(const std::string& message) { debug(message.c_str()); }
    void info(const char* message);
    void info(const std::string& message) { info(message.c_str()); }
    void warn(const char* message);
    void warn(const std::string& message) { warn(message.c_str()); }
    void error(const char* message);
    void error(const std::string& message) { error(message.c_str()); }

    void setSeverity(LogSeverity severity) { mSeverity = severity; }
    LogSeverity getSeverity() const { return mSeverity; }

    /** Attaches a stream for the kinds in the mask (0 means all); the logger owns it from then on. */
    virtual bool attachStream(LogStream* stream, unsigned int severityMask = DEBUG_MSG | INFO_MSG | WARN_MSG | ERROR_MSG) = 0;
    /** Removes the kinds in the mask from a stream (0 means all). */
    virtual bool detatchStream(LogStream* stream, unsigned int severityMask = DEBUG_MSG | INFO_MSG | WARN_MSG | ERROR_MSG) = 0;

protected:
    explicit Logger(LogSeverity severity = NORMAL_LOGGING) : mSeverity(severity) {}

    virtual void OnDebug(const char* message) = 0;
    virtual void OnInfo(const char* message) = 0;
    virtual void OnWarn(const char* message) = 0;
    virtual void OnError(const char* message) = 0;

    LogSeverity mSeverity;
};

} // namespace Vorlix

#endif

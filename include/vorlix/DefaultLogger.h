/** The library's logger and the process-wide logger slot. */
#pragma once
#ifndef VX_DEFAULTLOGGER_H_INC
#define VX_DEFAULTLOGGER_H_INC

#include "Logger.h"
#include "LogStream.h"
#include "NullLogger.h"
#include <mutex>
#include <vector>

namespace Vorlix {

class IOSystem;
struct LogStreamInfo;

/** Default name of the log file. */
#define VX_DEFAULT_LOG_NAME "VorlixLog.txt"

/** Formats messages into lines ("Info,  T0: ..."), suppresses immediate
 *  repeats and hands the lines to its attached streams. Messages may come
 *  from several threads at once: each line is written whole, under a lock.
 *  Installing, replacing or killing the logger is not synchronised with
 *  logging: do it while no import runs. */
class VX_API DefaultLogger : public Logger {
public:
    /** Replaces the current logger by a new DefaultLogger with the given predefined
     *  streams (vxDefaultLogStream bits); a file is attached only for a non-empty name. */
    static Logger* create(const char* name = VX_DEFAULT_LOG_NAME, LogSeverity severity = NORMAL_LOGGING,
                          unsigned int defStreams = vxDefaultLogStream_DEBUGGER | vxDefaultLogStream_FILE,
                          IOSystem* io = nullptr);
    /** Installs a logger (null: the null logger); the current one is deleted. The slot owns it. */
    static void set(Logger* logger);
    /** The current logger; never null. */
    static Logger* get();
    static bool isNullLogger();
    /** Deletes the current logger and installs the null logger. */
    static void kill();

    explicit DefaultLogger(LogSeverity severity);
    ~DefaultLogger() override;

    bool attachStream(LogStream* stream, unsigned int severityMask) override;
    bool detatchStream(LogStream* stream, unsigned int severityMask) override;

    /** 0 where the platform gives no thread id. */
    static unsigned int GetThreadID();

private:
    void OnDebug(const char* message) override;
    void OnInfo(const char* message) override;
    void OnWarn(const char* message) override;
    void OnError(const char* message) override;
    void WriteToStreams(const char* line, ErrorSeverity kind);

    static NullLogger s_pNullLogger;
    static Logger* m_pLogger;

    // Guards the streams and the repeat state.
    std::mutex mMutex;
    std::vector<LogStreamInfo*> mStreams;
    bool mNoRepeatMsg;
    char mLastMsg[VX_MAX_LOG_MESSAGE_LENGTH * 2];
    size_t mLastLen;
};

} // namespace Vorlix

#endif

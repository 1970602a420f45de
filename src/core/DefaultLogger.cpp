// The default logger: line formatting, repeat suppression and the
// predefined log streams.
#include <vorlix/DefaultLogger.h>

#include "core/FileLogStream.h"
#include "core/StdOStreamLogStream.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/windows/Win32DebugLogStream.h"
#endif

#include <cstdio>
#include <cstring>
#include <iostream>

namespace Vorlix {

namespace {
// Also the meaning of a severity mask of 0 in attachStream and detatchStream.
const unsigned int kAllKinds = Logger::DEBUG_MSG | Logger::INFO_MSG | Logger::WARN_MSG | Logger::ERROR_MSG;

// Carries its own newline because WriteToStreams passes it on as it is.
const char kRepeatNote[] = "Skipping one or more lines with the same contents\n";

// Room for the prefix and a message at the length limit.
const size_t kLineBuffer = VX_MAX_LOG_MESSAGE_LENGTH * 2;
} // namespace

/** One attached stream with the kinds it receives; owns the stream. */
struct LogStreamInfo {
    unsigned int mSeverityMask;
    LogStream* mStream;

    LogStreamInfo(unsigned int mask, LogStream* stream) : mSeverityMask(mask), mStream(stream) {}
    // Deletes the stream with the entry; detatchStream clears mStream first when the stream has to
    // survive.
    ~LogStreamInfo() { delete mStream; }

    // A copy would delete the same stream a second time.
    LogStreamInfo(const LogStreamInfo&) = delete;
    LogStreamInfo& operator=(const LogStreamInfo&) = delete;
};

// The caller owns the result. Null means the kind is unknown, not available on this platform, or a
// file without a name.
LogStream* LogStream::createDefaultStream(vxDefaultLogStream stream, const char* name, IOSystem* io) {
    switch (stream) {
    case vxDefaultLogStream_STDOUT:
        return new StdOStreamLogStream(std::cout);
    case vxDefaultLogStream_STDERR:
        return new StdOStreamLogStream(std::cerr);
    case vxDefaultLogStream_FILE:
        return (name && *name) ? new FileLogStream(name, io) : nullptr;
    case vxDefaultLogStream_DEBUGGER:
#ifdef _WIN32
        return new Win32DebugLogStream();
#else
        return nullptr;
#endif
    default:
        return nullptr;
    }
}

// Only the kinds whose bits are set in defStreams get a stream. A file stream also needs a
// non-empty name, so the FILE bit with a null name adds nothing.
Logger* DefaultLogger::create(const char* name, LogSeverity severity, unsigned int defStreams, IOSystem* io) {
    DefaultLogger* logger = new DefaultLogger(severity);
    set(logger);

    // A kind this build lacks gives a null stream, which attachStream refuses.
    if (defStreams & vxDefaultLogStream_DEBUGGER)
        logger->attachStream(LogStream::createDefaultStream(vxDefaultLogStream_DEBUGGER), kAllKinds);
    if (defStreams & vxDefaultLogStream_STDOUT)
        logger->attachStream(LogStream::createDefaultStream(vxDefaultLogStream_STDOUT), kAllKinds);
    if (defStreams & vxDefaultLogStream_STDERR)
        logger->attachStream(LogStream::createDefaultStream(vxDefaultLogStream_STDERR), kAllKinds);
    if ((defStreams & vxDefaultLogStream_FILE) && name && *name)
        logger->attachStream(LogStream::createDefaultStream(vxDefaultLogStream_FILE, name, io), kAllKinds);
    return logger;
}

DefaultLogger::DefaultLogger(LogSeverity severity)
    : Logger(severity), mNoRepeatMsg(false), mLastLen(0) {
    // The length 0 matches no line, because even an empty line is compared as length 1 with its
    // newline. The first line is therefore written.
    mLastMsg[0] = '\0';
}

DefaultLogger::~DefaultLogger() {
    // Attached streams die with the logger, so nobody else may delete one without detaching it
    // first.
    for (LogStreamInfo* info : mStreams) delete info;
}

bool DefaultLogger::attachStream(LogStream* stream, unsigned int severityMask) {
    if (!stream) return false;
    if (severityMask == 0) severityMask = kAllKinds;
    std::lock_guard<std::mutex> lock(mMutex);

    for (LogStreamInfo* info : mStreams) {
        if (info->mStream == stream) {
            // A stream is listed once and its kinds add up: attached for INFO_MSG and later for
            // WARN_MSG, it gets each such line once. Two entries would also delete it twice.
            info->mSeverityMask |= severityMask;
            return true;
        }
    }
    // From here the logger owns the stream.
    mStreams.push_back(new LogStreamInfo(severityMask, stream));
    return true;
}

bool DefaultLogger::detatchStream(LogStream* stream, unsigned int severityMask) {
    if (!stream) return false;
    if (severityMask == 0) severityMask = kAllKinds;
    std::lock_guard<std::mutex> lock(mMutex);

    for (auto it = mStreams.begin(); it != mStreams.end(); ++it) {
        LogStreamInfo* info = *it;
        if (info->mStream != stream) continue;
        // Takes away only the given kinds. The stream remains attached, and owned by the logger,
        // while any other kind is left; only then is the result true.
        info->mSeverityMask &= ~severityMask;
        if (info->mSeverityMask != 0) return true;
        // The caller owns the stream again.
        info->mStream = nullptr;
        delete info;
        mStreams.erase(it);
        return false;
    }
    return false;
}

void DefaultLogger::OnDebug(const char* message) {
    // Checked before formatting, so debug lines cost almost nothing at normal severity.
    if (mSeverity != VERBOSE_LOGGING) return;
    char line[kLineBuffer];
    // snprintf cuts an overlong message and still terminates it. The prefix becomes part of the
    // line that is compared for repeats, so the same text as a warning and as an error counts as
    // two different lines.
    std::snprintf(line, sizeof(line), "Debug, T%i: %s", static_cast<int>(GetThreadID()), message);
    WriteToStreams(line, DEBUG_MSG);
}

void DefaultLogger::OnInfo(const char* message) {
    char line[kLineBuffer];
    std::snprintf(line, sizeof(line), "Info,  T%i: %s", static_cast<int>(GetThreadID()), message);
    WriteToStreams(line, INFO_MSG);
}

void DefaultLogger::OnWarn(const char* message) {
    char line[kLineBuffer];
    std::snprintf(line, sizeof(line), "Warn,  T%i: %s", static_cast<int>(GetThreadID()), message);
    WriteToStreams(line, WARN_MSG);
}

void DefaultLogger::OnError(const char* message) {
    char line[kLineBuffer];
    std::snprintf(line, sizeof(line), "Error, T%i: %s", static_cast<int>(GetThreadID()), message);
    WriteToStreams(line, ERROR_MSG);
}

void DefaultLogger::WriteToStreams(const char* line, ErrorSeverity kind) {
    size_t len = std::strlen(line);
    // Keep room for the newline and the terminator.
    if (len > sizeof(mLastMsg) - 2) len = sizeof(mLastMsg) - 2;

    // Held until the last stream has written, because text may point into mLastMsg. The mutex is
    // not recursive, so a stream's write must not log through this logger or attach and detach
    // streams.
    std::lock_guard<std::mutex> lock(mMutex);
    const char* text;
    // mLastLen counts the newline: "abc" is stored with length 4, and a second "abc" of length 3
    // matches as 3 + 1. That repeat sends the note once, further ones send nothing, and a
    // different line starts over.
    if (len + 1 == mLastLen && std::memcmp(line, mLastMsg, len) == 0) {
        if (mNoRepeatMsg) return;
        mNoRepeatMsg = true;
        text = kRepeatNote;
    } else {
        std::memcpy(mLastMsg, line, len);
        mLastMsg[len] = '\n';
        mLastMsg[len + 1] = '\0';
        mLastLen = len + 1;
        mNoRepeatMsg = false;
        text = mLastMsg;
    }

    for (LogStreamInfo* info : mStreams) {
        // The mask is applied after the repeat check, so the remembered line is shared by all
        // streams, including those that did not receive it.
        if (info->mSeverityMask & static_cast<unsigned int>(kind)) info->mStream->write(text);
    }
}

unsigned int DefaultLogger::GetThreadID() {
#ifdef _WIN32
    return static_cast<unsigned int>(::GetCurrentThreadId());
#else
    // Lines from other platforms therefore all begin like "Info,  T0: ".
    return 0;
#endif
}

} // namespace Vorlix

/** A destination of finished log lines. */
#pragma once
#ifndef VX_LOGSTREAM_H_INC
#define VX_LOGSTREAM_H_INC

#include "Allocate.h"

namespace Vorlix {

class IOSystem;

class VX_API LogStream : public Intern::AllocateFromVorlixHeap {
protected:
    LogStream() = default;

public:
    virtual ~LogStream();
    /** Writes one finished line (prefix and newline already added). */
    virtual void write(const char* message) = 0;

    /** One of the predefined streams; null for a kind this build lacks. The caller owns the result. */
    static LogStream* createDefaultStream(vxDefaultLogStream stream, const char* name = "VorlixLog.txt",
                                          IOSystem* io = nullptr);
};

} // namespace Vorlix

#endif

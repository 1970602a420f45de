/** Abstract file system through which every file is read and written. */
#pragma once
#ifndef VX_IOSYSTEM_H_INC
#define VX_IOSYSTEM_H_INC

#include "Allocate.h"
#include <string>

namespace Vorlix {

class IOStream;

class VX_API IOSystem : public Intern::AllocateFromVorlixHeap {
public:
    IOSystem() = default;
    virtual ~IOSystem();
    IOSystem(const IOSystem&) = delete;
    IOSystem& operator=(const IOSystem&) = delete;

    /** Whether the file can be opened. */
    virtual bool Exists(const char* path) const = 0;
    bool Exists(const std::string& path) const { return Exists(path.c_str()); }
    /** The path separator of the system. */
    virtual char getOsSeparator() const = 0;
    /** A new stream, or null when the file cannot be opened. Modes: "rb", "wb", "wt". */
    virtual IOStream* Open(const char* path, const char* mode = "rb") = 0;
    IOStream* Open(const std::string& path, const std::string& mode = std::string("rb")) {
        return Open(path.c_str(), mode.c_str());
    }
    /** Releases a stream that Open returned. */
    virtual void Close(IOStream* stream) = 0;
    /** Whether two paths name one file; by default a case-insensitive text comparison. */
    virtual bool ComparePaths(const char* one, const char* second) const;
    bool ComparePaths(const std::string& one, const std::string& second) const {
        return ComparePaths(one.c_str(), second.c_str());
    }
};

} // namespace Vorlix

#endif

// The per-reader log and error helper: every message gets the reader's prefix,
// and the text is built only when a logger listens.
//
// A reader derives from LogFunctions over itself and defines its prefix once:
//
//     class XGLImporter : public BaseImporter, public LogFunctions<XGLImporter> { ... };
//     // in the reader's header, after the class:
//     template <> const std::string LogFunctions<XGLImporter>::log_prefix;
//     // in one .cpp of the reader:
//     template <> const std::string LogFunctions<XGLImporter>::log_prefix = "XGL: ";
//
// Messages are given as parts that are streamed one after another, so the
// caller formats nothing itself:
//
//     LogWarn("Vertex index ", index, " out of range in line ", line);
//
// Code of the reader outside the class calls XGLImporter::LogWarn(...).
#pragma once

#include "common/StringFormatter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include <string>

namespace Vorlix {

template <class TDeriving>
class LogFunctions {
public:
    /** Throws DeadlyImportError with the prefixed text. */
    template <typename... Parts>
    [[noreturn]] static void ThrowException(const Parts&... parts) {
        throw DeadlyImportError(Compose(parts...));
    }

    template <typename... Parts>
    static void LogWarn(const Parts&... parts) {
        if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->warn(Compose(parts...));
    }
    template <typename... Parts>
    static void LogError(const Parts&... parts) {
        if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->error(Compose(parts...));
    }
    template <typename... Parts>
    static void LogInfo(const Parts&... parts) {
        if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->info(Compose(parts...));
    }
    template <typename... Parts>
    static void LogDebug(const Parts&... parts) {
        if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->debug(Compose(parts...));
    }

    /** The reader's prefix; each instance defines its own. */
    static const std::string log_prefix;

private:
    // The prefix and the parts; a null text adds nothing.
    template <typename... Parts>
    static std::string Compose(const Parts&... parts) {
        Formatter::format text(log_prefix);
        (void)(text << ... << parts);
        return text.str();
    }
};

} // namespace Vorlix

// Logging helpers that put a reader's own prefix in front of every message.
//
// A reader derives from LogFunctions over itself and defines its prefix once:
//
//     class XGLImporter : public BaseImporter, public LogFunctions<XGLImporter> { ... };
//     // in the reader's header, after the class:
//     template <> const std::string LogFunctions<XGLImporter>::log_prefix;
//     // in one .cpp of the reader:
//     template <> const std::string LogFunctions<XGLImporter>::log_prefix = "XGL: ";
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
    [[noreturn]] static void ThrowException(const std::string& message) {
        throw DeadlyImportError(log_prefix + message);
    }

    // With the null logger installed each call costs one test: the message
    // text and the prefixed copy are built only for a real logger.

    static void LogWarn(const Formatter::format& message) {
        if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->warn(log_prefix + message.str());
    }
    static void LogError(const Formatter::format& message) {
        if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->error(log_prefix + message.str());
    }
    static void LogInfo(const Formatter::format& message) {
        if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->info(log_prefix + message.str());
    }
    static void LogDebug(const Formatter::format& message) {
        if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->debug(log_prefix + message.str());
    }

    // A null text gives an empty message after the prefix.
    static void LogWarn(const char* message) {
        if (!DefaultLogger::isNullLogger()) LogWarn(Formatter::format(message));
    }
    static void LogError(const char* message) {
        if (!DefaultLogger::isNullLogger()) LogError(Formatter::format(message));
    }
    static void LogInfo(const char* message) {
        if (!DefaultLogger::isNullLogger()) LogInfo(Formatter::format(message));
    }
    static void LogDebug(const char* message) {
        if (!DefaultLogger::isNullLogger()) LogDebug(Formatter::format(message));
    }

    /** The reader's prefix; each instance defines its own. */
    static const std::string log_prefix;
};

} // namespace Vorlix

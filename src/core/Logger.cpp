// Logger front ends and the process-wide logger slot.
#include <vorlix/DefaultLogger.h>

#include <cstring>

namespace Vorlix {

NullLogger DefaultLogger::s_pNullLogger;
Logger* DefaultLogger::m_pLogger = &DefaultLogger::s_pNullLogger;

namespace {
// Messages over the limit (and null ones) are dropped without a trace.
inline bool fits(const char* message) {
    return message && std::strlen(message) <= VX_MAX_LOG_MESSAGE_LENGTH;
}
} // namespace

void Logger::debug(const char* message) {
    if (fits(message)) OnDebug(message);
}

void Logger::info(const char* message) {
    if (fits(message)) OnInfo(message);
}

void Logger::warn(const char* message) {
    if (fits(message)) OnWarn(message);
}

void Logger::error(const char* message) {
    if (fits(message)) OnError(message);
}

Logger* DefaultLogger::get() {
    return m_pLogger;
}

bool DefaultLogger::isNullLogger() {
    return m_pLogger == &s_pNullLogger;
}

void DefaultLogger::set(Logger* logger) {
    if (!logger) logger = &s_pNullLogger;
    if (logger == m_pLogger) return;
    if (m_pLogger != &s_pNullLogger) delete m_pLogger;
    m_pLogger = logger;
}

void DefaultLogger::kill() {
    if (m_pLogger == &s_pNullLogger) return;
    delete m_pLogger;
    m_pLogger = &s_pNullLogger;
}

} // namespace Vorlix

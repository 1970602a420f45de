// A log stream for tests: records every line written to it.
#pragma once

#include <vorlix/DefaultLogger.h>
#include <vorlix/LogStream.h>

#include <memory>
#include <string>
#include <vector>

namespace VorlixTest {

/** What a TestLogStream saw. Shared, so it can be read after the logger
 *  that owned the stream has deleted it. */
struct LogRecord {
    std::vector<std::string> lines;
    bool destroyed = false;

    /** Whether any line contains the text. */
    bool contains(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    /** Number of lines that contain the text. */
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    void clear() { lines.clear(); }
};

class TestLogStream : public Vorlix::LogStream {
public:
    TestLogStream() : mRecord(std::make_shared<LogRecord>()) {}
    ~TestLogStream() override { mRecord->destroyed = true; }

    void write(const char* message) override { mRecord->lines.emplace_back(message ? message : ""); }

    const std::vector<std::string>& lines() const { return mRecord->lines; }
    std::shared_ptr<LogRecord> record() const { return mRecord; }

private:
    std::shared_ptr<LogRecord> mRecord;
};

/** Installs a verbose DefaultLogger with one TestLogStream for all message
 *  kinds while it lives, and restores the null logger afterwards. */
class ScopedTestLogger {
public:
    explicit ScopedTestLogger(Vorlix::Logger::LogSeverity severity = Vorlix::Logger::VERBOSE_LOGGING) {
        auto* stream = new TestLogStream();
        mRecord = stream->record();
        auto* logger = new Vorlix::DefaultLogger(severity);
        logger->attachStream(stream, 0);
        Vorlix::DefaultLogger::set(logger);
    }
    ~ScopedTestLogger() { Vorlix::DefaultLogger::kill(); }

    ScopedTestLogger(const ScopedTestLogger&) = delete;
    ScopedTestLogger& operator=(const ScopedTestLogger&) = delete;

    const std::vector<std::string>& lines() const { return mRecord->lines; }
    LogRecord& record() { return *mRecord; }

private:
    std::shared_ptr<LogRecord> mRecord;
};

} // namespace VorlixTest

// Win32DebugLogStream against a stand-in for the debugger output call.
#include "platform/windows/DebuggerOutput.h"
#include "platform/windows/Win32DebugLogStream.h"

#include <vorlix/DefaultLogger.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Filled by DebuggerOutput below and emptied by the fixture before each test, so a test sees only
// its own messages.
std::vector<std::string> gDebuggerOutput;
}

namespace Vorlix {
// Stand-in for the Windows call: records what the debugger would show.
void DebuggerOutput(const char* message) {
    // Builds a std::string copy, so the message must not be null; the nullptr write in the first
    // test has to be stopped before this call.
    gDebuggerOutput.emplace_back(message);
}
} // namespace Vorlix

using namespace Vorlix;

namespace {

class Win32DebugLogStreamTest : public ::testing::Test {
protected:
    void SetUp() override { gDebuggerOutput.clear(); }
    // Runs even when an ASSERT ends a test early, so no logger is carried into the next test.
    void TearDown() override { DefaultLogger::kill(); }
};

// The line the logger is expected to write; the severity brings its own padding. On thread 0,
// line("Warn,  ", "w") gives "Warn,  T0: w\n".
std::string line(const char* severity, const std::string& msg) {
    return severity + std::string("T") + std::to_string(static_cast<int>(DefaultLogger::GetThreadID())) + ": " +
           msg + "\n";
}

} // namespace

TEST_F(Win32DebugLogStreamTest, PassesMessagesUnchanged) {
    Win32DebugLogStream stream;
    stream.write("Warn,  T0: x\n");
    stream.write("");
    stream.write("no newline");
    // Null adds no entry, while the empty string above does: four writes, three entries.
    stream.write(nullptr);
    EXPECT_EQ(gDebuggerOutput, (std::vector<std::string>{"Warn,  T0: x\n", "", "no newline"}));
}

TEST_F(Win32DebugLogStreamTest, ReceivesTheLoggerLinesOfItsMask) {
    LogStream* stream = new Win32DebugLogStream();
    Logger* logger = DefaultLogger::create(nullptr, Logger::VERBOSE_LOGGING, 0);
    // The mask drops the debug and info messages below, although the logger itself is verbose.
    ASSERT_TRUE(logger->attachStream(stream, Logger::WARN_MSG | Logger::ERROR_MSG));

    logger->debug("d");
    logger->info("i");
    logger->warn("w");
    // The repeat arrives as the skip notice, so five calls leave three entries.
    logger->warn("w");
    logger->error("e");
    EXPECT_EQ(gDebuggerOutput, (std::vector<std::string>{line("Warn,  ", "w"),
                                                         "Skipping one or more lines with the same contents\n",
                                                         line("Error, ", "e")}));
    // The logger frees the stream it owns.
    DefaultLogger::kill();
}

#ifdef _WIN32
TEST_F(Win32DebugLogStreamTest, FactoryMakesDebuggerStream) {
    LogStream* stream = LogStream::createDefaultStream(vxDefaultLogStream_DEBUGGER);
    ASSERT_NE(stream, nullptr);
    stream->write("x");
    // This stream was never attached to a logger, so the test frees it.
    delete stream;
    EXPECT_EQ(gDebuggerOutput, (std::vector<std::string>{"x"}));
}
#else
TEST_F(Win32DebugLogStreamTest, NoDebuggerStreamOffWindows) {
    EXPECT_EQ(LogStream::createDefaultStream(vxDefaultLogStream_DEBUGGER), nullptr);
    // The debugger kind alone leaves the logger without a stream.
    Logger* logger = DefaultLogger::create(nullptr, Logger::NORMAL_LOGGING, vxDefaultLogStream_DEBUGGER);
    logger->error("e");
    EXPECT_TRUE(gDebuggerOutput.empty());
}
#endif

// DefaultLogger: line formats, repeat suppression, stream masks, the logger
// slot and the predefined streams.
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include "core/FileLogStream.h"
#include "core/StdOStreamLogStream.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

using namespace Vorlix;
using VorlixTest::LogRecord;
using VorlixTest::TestLogStream;

namespace {

// Sent in place of the first repeat of a line. It has no severity or thread prefix, so tests
// compare it as it stands.
const char kNote[] = "Skipping one or more lines with the same contents\n";

// Asks for the id at call time instead of assuming 0, so the expected lines also hold where thread
// ids are real. It must run on the thread that logs.
std::string threadTag() {
    return "T" + std::to_string(static_cast<int>(DefaultLogger::GetThreadID()));
}

// Two spaces follow "Info," and "Warn," but one follows "Error,", which makes each prefix seven
// characters wide and lines up the thread tags.
std::string infoLine(const std::string& msg) { return "Info,  " + threadTag() + ": " + msg + "\n"; }
std::string warnLine(const std::string& msg) { return "Warn,  " + threadTag() + ": " + msg + "\n"; }
std::string errorLine(const std::string& msg) { return "Error, " + threadTag() + ": " + msg + "\n"; }

using Lines = std::vector<std::string>;

// In-memory file that outlives the stream writing it.
struct MemFile {
    std::string data;
    int flushes = 0;
    // Set by the destructor of MemStream. Since the file is shared, a test can still read this
    // after the logger has deleted the stream.
    bool destroyed = false;
};

// Shared order of outputs across several destinations.
using Events = std::vector<std::string>;

class MemStream : public IOStream {
public:
    MemStream(std::shared_ptr<MemFile> file, Events* events) : mFile(std::move(file)), mEvents(events) {}
    ~MemStream() override { mFile->destroyed = true; }
    size_t Read(void*, size_t, size_t) override { return 0; }
    // Appends size * count bytes but returns the number of elements, as fwrite does. Each call
    // adds a single event, so a log line shows up as one event only if it arrives in one Write.
    size_t Write(const void* buffer, size_t size, size_t count) override {
        mFile->data.append(static_cast<const char*>(buffer), size * count);
        if (mEvents) mEvents->push_back("file:" + std::string(static_cast<const char*>(buffer), size * count));
        return count;
    }
    // Writing only appends, so a failed Seek loses nothing, and the position and the file size are
    // both the length of the data.
    vxReturn Seek(size_t, vxOrigin) override { return vxReturn_FAILURE; }
    size_t Tell() const override { return mFile->data.size(); }
    size_t FileSize() const override { return mFile->data.size(); }
    void Flush() override { ++mFile->flushes; }

private:
    std::shared_ptr<MemFile> mFile;
    Events* mEvents;
};

// File system that records what is opened and hands out memory streams.
class RecordingIOSystem : public IOSystem {
public:
    bool Exists(const char*) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    // The attempt is recorded before failOpen is checked, so refused opens count too. The caller
    // gets a raw pointer to own, while last keeps the newest file readable after that stream is
    // gone.
    IOStream* Open(const char* path, const char* mode) override {
        opens.emplace_back(path, mode);
        if (failOpen) return nullptr;
        last = std::make_shared<MemFile>();
        return new MemStream(last, events);
    }
    // Counting here separates the two ways a stream can end: closes stays 0 when the owner deletes
    // the stream directly.
    void Close(IOStream* stream) override {
        ++closes;
        delete stream;
    }

    std::vector<std::pair<std::string, std::string>> opens;
    std::shared_ptr<MemFile> last;
    int closes = 0;
    bool failOpen = false;
    // Not owned, and may be null. Open copies the pointer into the new stream, so set it before
    // the file is opened and keep the list alive as long as the stream.
    Events* events = nullptr;
};

// Stream buffer that passes on what was written only when flushed.
class FlushRecordingBuf : public std::streambuf {
public:
    FlushRecordingBuf(Events& events, std::string tag) : mEvents(events), mTag(std::move(tag)) {}

protected:
    // No put area is ever set up, so single characters arrive here one by one. For eof nothing is
    // stored, and not_eof turns it into another value, because returning eof would report a
    // failure.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) mPending.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        mPending.append(s, static_cast<size_t>(n));
        return n;
    }
    // Turns all text since the last flush into one event. A flush with nothing pending adds none,
    // so a stream that flushes twice per line still gives one event. Text that is never flushed
    // never shows up, which is how a missing flush is noticed.
    int sync() override {
        if (!mPending.empty()) mEvents.push_back(mTag + mPending);
        mPending.clear();
        return 0;
    }

private:
    Events& mEvents;
    std::string mTag;
    std::string mPending;
};

// Routes a standard stream object into a FlushRecordingBuf while it lives.
class RedirectStd {
public:
    // Members are initialized in declaration order, so mBuf has to stay declared before mOld: the
    // initializer of mOld hands &mBuf to the stream and keeps the buffer it replaces.
    RedirectStd(std::ostream& os, Events& events, const std::string& tag)
        : mOs(os), mBuf(events, tag), mOld(os.rdbuf(&mBuf)) {}
    // The body runs before mBuf is destroyed, so the standard stream never points at a dead
    // buffer. Whatever logs to it must be gone or silent by then.
    ~RedirectStd() { mOs.rdbuf(mOld); }

private:
    std::ostream& mOs;
    FlushRecordingBuf mBuf;
    std::streambuf* mOld;
};

// Attaches a fresh recording stream and returns what it will see.
std::shared_ptr<LogRecord> attachRecorder(Logger& logger, unsigned int mask, TestLogStream** out = nullptr) {
    // The logger takes ownership on attach, so callers must not delete the stream unless they
    // detach it first. The returned record is shared and stays valid after the stream has been
    // deleted, which lets tests check destroyed.
    auto* stream = new TestLogStream();
    EXPECT_TRUE(logger.attachStream(stream, mask));
    if (out) *out = stream;
    return stream->record();
}

class DefaultLoggerSlotTest : public ::testing::Test {
protected:
    // The slot is shared by the whole process. This also runs when an ASSERT ends a test early, so
    // no logger leaks into the next test, which may expect the null logger.
    void TearDown() override { DefaultLogger::kill(); }
};

} // namespace

TEST(DefaultLogger, LineFormatPerSeverity) {
    DefaultLogger logger(Logger::VERBOSE_LOGGING);
    auto rec = attachRecorder(logger, 0);

    logger.debug("d");
    logger.info("i");
    logger.warn("w");
    logger.error("e");
    // An empty message is not skipped: it gives the prefix and a newline.
    logger.info("");

    const std::string t = threadTag();
    EXPECT_EQ(rec->lines, (Lines{"Debug, " + t + ": d\n", "Info,  " + t + ": i\n", "Warn,  " + t + ": w\n",
                                 "Error, " + t + ": e\n", "Info,  " + t + ": \n"}));
}

TEST(DefaultLogger, ThreadIdIsZeroOnLinux) {
#ifdef _WIN32
    GTEST_SKIP() << "thread ids are real on Windows";
#else
    EXPECT_EQ(0u, DefaultLogger::GetThreadID());
    DefaultLogger logger(Logger::NORMAL_LOGGING);
    auto rec = attachRecorder(logger, 0);
    logger.warn("x");
    // Spelled out instead of built with warnLine, which would follow whatever GetThreadID returns
    // and so could not pin the 0.
    EXPECT_EQ(rec->lines, (Lines{"Warn,  T0: x\n"}));
#endif
}

TEST(DefaultLogger, DebugOnlyWhenVerbose) {
    DefaultLogger logger(Logger::NORMAL_LOGGING);
    auto rec = attachRecorder(logger, 0);

    // A dropped debug message leaves the repetition memory alone: the second
    // "a" is still a repeat of the first.
    logger.info("a");
    logger.debug("b");
    logger.info("a");
    EXPECT_EQ(rec->lines, (Lines{infoLine("a"), kNote}));

    // The new severity applies to the next message; streams already attached stay in place.
    logger.setSeverity(Logger::VERBOSE_LOGGING);
    logger.debug("x");
    EXPECT_EQ(rec->lines.back(), "Debug, " + threadTag() + ": x\n");
}

TEST(DefaultLogger, RunOfRepeatsWrittenOnce) {
    DefaultLogger logger(Logger::NORMAL_LOGGING);
    auto rec = attachRecorder(logger, 0);

    // The first call writes the line, the second writes the note, and the third and fourth write
    // nothing.
    for (int i = 0; i < 4; ++i) logger.info("a");
    logger.info("b");
    logger.info("a");
    // A new run after a different line gets its own note.
    logger.info("a");
    logger.info("a");

    EXPECT_EQ(rec->lines, (Lines{infoLine("a"), kNote, infoLine("b"), infoLine("a"), kNote}));
}

// A repeat must match the whole formatted line, severity and length included. Comparing only a
// common prefix would swallow "abc" after "ab", or "ab" after "abc".
TEST(DefaultLogger, NearRepeatsAreWritten) {
    DefaultLogger logger(Logger::NORMAL_LOGGING);
    auto rec = attachRecorder(logger, 0);

    logger.info("ab");
    logger.info("abc");  // longer by one
    logger.info("ab");   // shorter by one
    logger.warn("ab");   // same text, other severity
    logger.error("ab");
    // Formatted, this ends in two newlines and the next message in one. A comparison that ignored
    // the closing newline would take them for the same line.
    logger.info("a\n");  // the stored line ends in a newline too
    logger.info("a");
    logger.info("a\n");

    EXPECT_EQ(rec->lines, (Lines{infoLine("ab"), infoLine("abc"), infoLine("ab"), warnLine("ab"),
                                 errorLine("ab"), infoLine("a\n"), infoLine("a"), infoLine("a\n")}));
}

TEST(DefaultLogger, MasksSelectKindsAndTheNote) {
    DefaultLogger logger(Logger::VERBOSE_LOGGING);
    // The mask 15 covers all four severities, as the expected lines below show.
    auto all = attachRecorder(logger, 15);
    auto errors = attachRecorder(logger, Logger::ERROR_MSG);

    logger.error("e");
    logger.error("e");
    logger.info("i");
    logger.info("i");
    logger.debug("d");
    logger.warn("w");

    // The note follows the mask of the message it replaces: the repeated error brings it here, the
    // repeated info does not.
    EXPECT_EQ(errors->lines, (Lines{errorLine("e"), kNote}));
    EXPECT_EQ(all->lines, (Lines{errorLine("e"), kNote, infoLine("i"), kNote,
                                 "Debug, " + threadTag() + ": d\n", warnLine("w")}));
}

TEST(DefaultLogger, RepetitionMemorySurvivesStreamChanges) {
    DefaultLogger logger(Logger::NORMAL_LOGGING);
    TestLogStream* first = nullptr;
    auto a = attachRecorder(logger, Logger::INFO_MSG, &first);

    logger.info("x");
    // A stream that never saw the line still gets only the note for its repeat.
    auto b = attachRecorder(logger, Logger::INFO_MSG);
    logger.info("x");
    EXPECT_EQ(a->lines, (Lines{infoLine("x"), kNote}));
    EXPECT_EQ(b->lines, (Lines{kNote}));

    // Mask 0 removes the whole entry. The stream belongs to the caller again, hence the delete
    // that follows.
    EXPECT_FALSE(logger.detatchStream(first, 0));
    delete first;
    // Third "x" in the run. The note has been written already, so b gets nothing more, although it
    // never saw the line itself.
    logger.info("x");
    EXPECT_EQ(b->lines, (Lines{kNote}));
    logger.info("y");
    EXPECT_EQ(b->lines, (Lines{kNote, infoLine("y")}));
}

TEST(DefaultLogger, AttachTwiceMergesMasksAndDetachGivesStreamBack) {
    DefaultLogger logger(Logger::VERBOSE_LOGGING);
    auto* stream = new TestLogStream();
    auto rec = stream->record();

    EXPECT_TRUE(logger.attachStream(stream, Logger::INFO_MSG));
    EXPECT_TRUE(logger.attachStream(stream, Logger::WARN_MSG));
    logger.debug("d");
    logger.info("i");
    logger.warn("w");
    logger.error("e");
    // One entry with both kinds: each line once.
    EXPECT_EQ(rec->lines, (Lines{infoLine("i"), warnLine("w")}));

    rec->clear();
    // Returns true because the WARN_MSG bit remains and keeps the stream attached and owned by the
    // logger.
    EXPECT_TRUE(logger.detatchStream(stream, Logger::INFO_MSG));
    logger.info("i2");
    logger.warn("w2");
    EXPECT_EQ(rec->lines, (Lines{warnLine("w2")}));

    // Bits the entry lacks change nothing.
    EXPECT_TRUE(logger.detatchStream(stream, Logger::ERROR_MSG));

    rec->clear();
    // False means the stream is not attached after the call. An unknown stream gives the same
    // result, so the return value alone does not tell whether ownership has just come back.
    EXPECT_FALSE(logger.detatchStream(stream, 0));
    EXPECT_FALSE(rec->destroyed);
    logger.warn("w3");
    EXPECT_TRUE(rec->lines.empty());
    // No longer attached.
    EXPECT_FALSE(logger.detatchStream(stream, 0));
    delete stream;
}

TEST(DefaultLogger, DetachOfLastBitsRemovesEntry) {
    DefaultLogger logger(Logger::NORMAL_LOGGING);
    TestLogStream* stream = nullptr;
    auto rec = attachRecorder(logger, Logger::WARN_MSG, &stream);

    // WARN_MSG was the only bit, so taking it away ends the entry just as mask 0 would.
    EXPECT_FALSE(logger.detatchStream(stream, Logger::WARN_MSG));
    logger.warn("w");
    EXPECT_TRUE(rec->lines.empty());
    // Attaching again makes a fresh entry with the new mask only.
    EXPECT_TRUE(logger.attachStream(stream, Logger::ERROR_MSG));
    logger.warn("w2");
    logger.error("e");
    EXPECT_EQ(rec->lines, (Lines{errorLine("e")}));
}

TEST(DefaultLogger, NullAndUnknownStreamsAreRefused) {
    DefaultLogger logger(Logger::NORMAL_LOGGING);
    EXPECT_FALSE(logger.attachStream(nullptr, 15));
    EXPECT_FALSE(logger.attachStream(nullptr, 0));
    EXPECT_FALSE(logger.detatchStream(nullptr, 15));

    // May live on the stack only because it is never attached; a logger deletes the streams it
    // still holds.
    TestLogStream stranger;
    EXPECT_FALSE(logger.detatchStream(&stranger, 0));
}

TEST(DefaultLogger, MaskZeroMeansAllKinds) {
    DefaultLogger logger(Logger::VERBOSE_LOGGING);
    auto rec = attachRecorder(logger, 0);
    logger.debug("d");
    logger.info("i");
    logger.warn("w");
    logger.error("e");
    EXPECT_EQ(rec->lines.size(), 4u);
}

TEST(DefaultLogger, DestructorDeletesAttachedStreamsOnly) {
    auto detached = std::make_unique<TestLogStream>();
    std::shared_ptr<LogRecord> kept;
    {
        DefaultLogger logger(Logger::NORMAL_LOGGING);
        kept = attachRecorder(logger, Logger::INFO_MSG);
        // Until the detach below, both the logger and the unique_ptr would delete this stream. The
        // detach has to come before the end of the scope.
        ASSERT_TRUE(logger.attachStream(detached.get(), 0));
        EXPECT_FALSE(logger.detatchStream(detached.get(), 0));
    }
    EXPECT_TRUE(kept->destroyed);
    EXPECT_FALSE(detached->record()->destroyed);
}

TEST(DefaultLogger, MessagesOverTheLimitAreDropped) {
    DefaultLogger logger(Logger::NORMAL_LOGGING);
    auto rec = attachRecorder(logger, 0);

    // The limit is inclusive and counts the message alone: with the prefix and newline the written
    // line is longer than the limit.
    const std::string atLimit(VX_MAX_LOG_MESSAGE_LENGTH, 'x');
    const std::string overLimit(VX_MAX_LOG_MESSAGE_LENGTH + 1, 'x');

    logger.info(atLimit);
    ASSERT_EQ(rec->lines.size(), 1u);
    EXPECT_EQ(rec->lines[0], infoLine(atLimit));

    // The dropped message does not touch the repetition memory either.
    logger.error(overLimit);
    logger.info(overLimit);
    // Still a repeat of the first message, so it gives the note; had a dropped message been
    // remembered, the full line would appear again.
    logger.info(atLimit);
    EXPECT_EQ(rec->lines, (Lines{infoLine(atLimit), kNote}));
}

TEST_F(DefaultLoggerSlotTest, CreateInstallsAndReplaces) {
    ASSERT_TRUE(DefaultLogger::isNullLogger());
    // Flags of 0 attach no default stream, so the recorder is the only destination. The returned
    // pointer dangles once the next create replaces this logger.
    Logger* first = DefaultLogger::create(nullptr, Logger::NORMAL_LOGGING, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DefaultLogger::get(), first);
    EXPECT_FALSE(DefaultLogger::isNullLogger());
    EXPECT_EQ(first->getSeverity(), Logger::NORMAL_LOGGING);
    auto rec = attachRecorder(*first, 0);

    // The next create deletes the previous logger with its streams.
    Logger* second = DefaultLogger::create(nullptr, Logger::VERBOSE_LOGGING, 0);
    EXPECT_TRUE(rec->destroyed);
    EXPECT_EQ(DefaultLogger::get(), second);
    EXPECT_EQ(second->getSeverity(), Logger::VERBOSE_LOGGING);

    auto rec2 = attachRecorder(*second, 0);
    DefaultLogger::get()->debug("d");
    EXPECT_EQ(rec2->lines.size(), 1u);

    DefaultLogger::kill();
    EXPECT_TRUE(rec2->destroyed);
    EXPECT_TRUE(DefaultLogger::isNullLogger());
    // A second kill finds the null logger in the slot and leaves it there.
    DefaultLogger::kill();
    EXPECT_TRUE(DefaultLogger::isNullLogger());
    // The null logger takes anything quietly.
    ASSERT_NE(DefaultLogger::get(), nullptr);
    DefaultLogger::get()->error("nobody listens");
    TestLogStream stray;
    // The null logger refuses the stream and takes no ownership, so a stack object can be passed
    // here.
    EXPECT_FALSE(DefaultLogger::get()->attachStream(&stray, 0));
    EXPECT_FALSE(DefaultLogger::get()->detatchStream(&stray, 0));
}

TEST_F(DefaultLoggerSlotTest, SetTakesOwnership) {
    auto* a = new DefaultLogger(Logger::NORMAL_LOGGING);
    auto recA = attachRecorder(*a, 0);
    // The slot owns the logger from now on, and the test never deletes it.
    DefaultLogger::set(a);
    EXPECT_EQ(DefaultLogger::get(), a);

    // Installing the current logger again keeps it alive.
    DefaultLogger::set(a);
    EXPECT_FALSE(recA->destroyed);

    auto* b = new DefaultLogger(Logger::NORMAL_LOGGING);
    auto recB = attachRecorder(*b, 0);
    DefaultLogger::set(b);
    EXPECT_TRUE(recA->destroyed);
    EXPECT_EQ(DefaultLogger::get(), b);

    // Has the same effect as kill: the current logger and its streams are deleted and the null
    // logger returns.
    DefaultLogger::set(nullptr);
    EXPECT_TRUE(recB->destroyed);
    EXPECT_TRUE(DefaultLogger::isNullLogger());
}

TEST_F(DefaultLoggerSlotTest, CreateWithoutFileNameOpensNoFile) {
    // The cast gives both elements the type const char*; a bare nullptr beside a string literal
    // would leave the list without a common type to deduce.
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(name ? "empty name" : "null name");
        RecordingIOSystem io;
        DefaultLogger::create(name, Logger::NORMAL_LOGGING, vxDefaultLogStream_FILE, &io);
        // A logger is installed even though the requested file stream could not be made.
        EXPECT_FALSE(DefaultLogger::isNullLogger());
        DefaultLogger::get()->info("x");
        EXPECT_TRUE(io.opens.empty());
        DefaultLogger::kill();
    }
}

TEST_F(DefaultLoggerSlotTest, CreateAttachesStdoutBeforeFile) {
    Events events;
    RecordingIOSystem io;
    io.events = &events;
    {
        // The redirect must outlive the logger, so kill runs inside this scope, before std::cout
        // gets its own buffer back.
        RedirectStd out(std::cout, events, "stdout:");
        DefaultLogger::create("log.txt", Logger::NORMAL_LOGGING, vxDefaultLogStream_FILE | vxDefaultLogStream_STDOUT,
                              &io);
        DefaultLogger::get()->info("x");
        DefaultLogger::kill();
    }
    ASSERT_EQ(io.opens.size(), 1u);
    EXPECT_EQ(io.opens[0], std::make_pair(std::string("log.txt"), std::string("wt")));
    // Both destinations write to the same list, so its order is the order in which the logger
    // served them. The file flag is named first above, yet stdout comes first.
    EXPECT_EQ(events, (Events{"stdout:" + infoLine("x"), "file:" + infoLine("x")}));
    // The logger deleted the file stream itself, not through the file system.
    EXPECT_TRUE(io.last->destroyed);
    EXPECT_EQ(io.closes, 0);
}

TEST_F(DefaultLoggerSlotTest, CreateWithStderr) {
    Events events;
    {
        RedirectStd err(std::cerr, events, "stderr:");
        DefaultLogger::create(nullptr, Logger::NORMAL_LOGGING, vxDefaultLogStream_STDERR);
        DefaultLogger::get()->error("e");
        DefaultLogger::kill();
    }
    EXPECT_EQ(events, (Events{"stderr:" + errorLine("e")}));
}

TEST_F(DefaultLoggerSlotTest, CreateWritesLogFileOnDisk) {
    // The random number keeps runs that share a temp directory from writing to the same file.
    const std::string path =
        ::testing::TempDir() + "vorlix_defaultlogger_" + std::to_string(std::random_device{}()) + ".txt";
    DefaultLogger::create(path.c_str(), Logger::NORMAL_LOGGING, vxDefaultLogStream_FILE);
    DefaultLogger::get()->info("hello");
    DefaultLogger::get()->error("bad");
    // Deletes the logger and its file stream, so the file is finished before it is read back.
    DefaultLogger::kill();

    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), infoLine("hello") + errorLine("bad"));
    // Windows refuses to remove a file that is still open.
    in.close();
    std::remove(path.c_str());
}

TEST(LogStreamFactory, KindsWithoutStream) {
    RecordingIOSystem io;
    for (int kind : {0, 3, 16, 0x7fffffff}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(LogStream::createDefaultStream(static_cast<vxDefaultLogStream>(kind), "x.txt", &io), nullptr);
    }
    EXPECT_EQ(LogStream::createDefaultStream(vxDefaultLogStream_FILE, nullptr, &io), nullptr);
    EXPECT_EQ(LogStream::createDefaultStream(vxDefaultLogStream_FILE, "", &io), nullptr);
    // A missing name is rejected before the file system is asked to open anything.
    EXPECT_TRUE(io.opens.empty());
#ifndef _WIN32
    EXPECT_EQ(LogStream::createDefaultStream(vxDefaultLogStream_DEBUGGER), nullptr);
#endif
}

TEST(LogStreamFactory, FileStreamUsesDefaultNameAndGivenFileSystem) {
    RecordingIOSystem io;
    // The caller owns the returned stream.
    std::unique_ptr<LogStream> stream(LogStream::createDefaultStream(vxDefaultLogStream_FILE, VX_DEFAULT_LOG_NAME, &io));
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(io.opens.size(), 1u);
    EXPECT_EQ(io.opens[0], std::make_pair(std::string("VorlixLog.txt"), std::string("wt")));

    stream->write("line one\n");
    stream->write("");
    stream->write("line two\n");
    EXPECT_EQ(io.last->data, "line one\nline two\n");
    // Three writes give three flushes: the empty one adds no data but still flushes.
    EXPECT_EQ(io.last->flushes, 3);
}

TEST(LogStreamFactory, StandardStreams) {
    Events events;
    {
        RedirectStd out(std::cout, events, "stdout:");
        RedirectStd err(std::cerr, events, "stderr:");
        // Declared after the redirects, so both streams are destroyed before the standard buffers
        // are restored.
        std::unique_ptr<LogStream> o(LogStream::createDefaultStream(vxDefaultLogStream_STDOUT));
        std::unique_ptr<LogStream> e(LogStream::createDefaultStream(vxDefaultLogStream_STDERR));
        ASSERT_NE(o, nullptr);
        ASSERT_NE(e, nullptr);
        o->write("to out\n");
        e->write("to err\n");
    }
    EXPECT_EQ(events, (Events{"stdout:to out\n", "stderr:to err\n"}));
}

TEST(FileLogStream, FailedOpenWritesNothing) {
    RecordingIOSystem io;
    io.failOpen = true;
    FileLogStream viaIo("cannot.txt", &io);
    // The refused open was tried once, in the constructor.
    EXPECT_EQ(io.opens.size(), 1u);
    viaIo.write("lost\n");

    // Opening a file for writing does not create missing directories, so this open fails on the
    // real disk as well.
    const std::string missingDir = ::testing::TempDir() + "vorlix_no_such_dir_for_log/sub/log.txt";
    FileLogStream viaDefault(missingDir.c_str(), nullptr);
    viaDefault.write("lost\n");
    viaDefault.write(nullptr);
}

TEST(FileLogStream, NoNameOpensNothing) {
    RecordingIOSystem io;
    FileLogStream empty("", &io);
    FileLogStream null(nullptr, &io);
    empty.write("x");
    null.write("x");
    EXPECT_TRUE(io.opens.empty());
}

TEST(StdOStreamLogStream, FlushesEachWrite) {
    Events events;
    // With an empty tag the events hold the bare text.
    FlushRecordingBuf buf(events, "");
    std::ostream os(&buf);
    StdOStreamLogStream stream(os);
    stream.write("one\n");
    stream.write("two\n");
    // Each write reached the buffer's sync on its own.
    EXPECT_EQ(events, (Events{"one\n", "two\n"}));
    EXPECT_TRUE(os.good());
}

TEST(StdOStreamLogStream, NullMessageSetsFailure) {
    std::ostringstream os;
    StdOStreamLogStream stream(os);
    stream.write(nullptr);
    // Inserting a null char pointer sets an error bit instead of printing. The bit stays until
    // cleared, so later output to the same stream would be lost.
    EXPECT_TRUE(os.fail());
    EXPECT_TRUE(os.str().empty());
}

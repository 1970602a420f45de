// Prefixed reader logging, the message formatter and the scope guard.
#include "common/LogAux.h"
#include "common/ScopeGuard.h"
#include "common/StringFormatter.h"

#include "support/TestLogStream.h"

#include <vorlix/scene.h>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// The class passes itself as the template argument, which gives it a log_prefix of its own,
// separate from that of any other reader.
struct FakeFbxReader : Vorlix::LogFunctions<FakeFbxReader> {
    // Members reach the helpers unqualified through the base.
    static void warnFromMember(const char* text) { LogWarn(text); }
    // Takes a std::string, so a formatter passed here has to convert implicitly.
    static void failFromMember(const std::string& text) { ThrowException(text); }
};

struct FakeXglReader : Vorlix::LogFunctions<FakeXglReader> {};

} // namespace

// These specializations stand outside the unnamed namespace because a member of a Vorlix template
// can be specialized only in its own or an enclosing namespace. They come before the first use of
// the prefix.
template <> const std::string Vorlix::LogFunctions<FakeFbxReader>::log_prefix = "FBX: ";
template <> const std::string Vorlix::LogFunctions<FakeXglReader>::log_prefix = "XGL: ";

namespace {

using Vorlix::Formatter::format;
using VorlixTest::ScopedTestLogger;

// "Warn,  T0: FBX: x\n" -> "Warn" and "FBX: x".
struct SplitLine {
    std::string kind;
    std::string message;
};

// Takes the line by value so that the line end can be cut off. In "Warn,  T0: FBX: x" the comma is
// at 4 and the first ": " at 9, so the kind is characters 0 to 3 and the message starts at 11.
SplitLine splitLine(std::string line) {
    SplitLine out;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    const size_t comma = line.find(',');
    // The first ": " ends the thread tag; the one inside the reader prefix comes later and stays
    // in the message.
    const size_t colon = line.find(": ");
    // A line of another shape comes back whole with an empty kind, so the failed comparison shows
    // what was logged.
    if (comma == std::string::npos || colon == std::string::npos) return {"", line};
    out.kind = line.substr(0, comma);
    out.message = line.substr(colon + 2);
    return out;
}

using LogText = void (*)(const char*);
using LogFormatted = void (*)(const format&);

// Plain function pointers let one loop run through the severities; the lambdas below convert to
// them because they capture nothing.
struct SeverityCase {
    const char* kind;
    LogText text;
    LogFormatted formatted;
};

const SeverityCase kSeverities[] = {
    {"Debug", [](const char* t) { FakeFbxReader::LogDebug(t); }, [](const format& f) { FakeFbxReader::LogDebug(f); }},
    {"Info", [](const char* t) { FakeFbxReader::LogInfo(t); }, [](const format& f) { FakeFbxReader::LogInfo(f); }},
    {"Warn", [](const char* t) { FakeFbxReader::LogWarn(t); }, [](const format& f) { FakeFbxReader::LogWarn(f); }},
    {"Error", [](const char* t) { FakeFbxReader::LogError(t); }, [](const format& f) { FakeFbxReader::LogError(f); }},
};

// Counts how often it is streamed into a message.
struct CountedPart {
    // A pointer, so that copies of the part made on the way to the log raise the same counter.
    int* streamed;
};
std::ostream& operator<<(std::ostream& out, const CountedPart& part) {
    ++*part.streamed;
    return out << "part";
}

TEST(LogFunctions, EverySeverityCarriesThePrefix) {
    ScopedTestLogger logger;
    for (const SeverityCase& c : kSeverities) {
        SCOPED_TRACE(c.kind);
        // Lines of the previous severity are removed, since the checks below expect exactly two
        // and read them by position.
        logger.record().clear();

        c.text("plain text");
        c.formatted(format("count ") << 7 << " of " << std::string("nodes"));

        ASSERT_EQ(logger.lines().size(), 2u);
        const SplitLine first = splitLine(logger.lines()[0]);
        const SplitLine second = splitLine(logger.lines()[1]);
        EXPECT_EQ(first.kind, c.kind);
        EXPECT_EQ(first.message, "FBX: plain text");
        EXPECT_EQ(second.kind, c.kind);
        EXPECT_EQ(second.message, "FBX: count 7 of nodes");
    }
}

TEST(LogFunctions, EachReaderHasItsOwnPrefix) {
    ScopedTestLogger logger;
    FakeFbxReader::warnFromMember("x");
    FakeXglReader::LogWarn("x");
    ASSERT_EQ(logger.lines().size(), 2u);
    EXPECT_EQ(splitLine(logger.lines()[0]).message, "FBX: x");
    EXPECT_EQ(splitLine(logger.lines()[1]).message, "XGL: x");
}

TEST(LogFunctions, NullTextGivesThePrefixAlone) {
    ScopedTestLogger logger;
    // The cast makes this a null of type const char*, the case a reader meets when it passes on a
    // missing text.
    FakeFbxReader::LogError(static_cast<const char*>(nullptr));
    ASSERT_EQ(logger.lines().size(), 1u);
    EXPECT_EQ(splitLine(logger.lines()[0]).message, "FBX: ");
}

TEST(LogFunctions, NullLoggerTakesEveryCall) {
    // With no test logger in scope the null logger is active; text, null and formatted messages
    // must all pass without effect and leave it in place.
    ASSERT_TRUE(Vorlix::DefaultLogger::isNullLogger());
    for (const SeverityCase& c : kSeverities) {
        c.text("ignored");
        c.text(nullptr);
        c.formatted(format("ignored ") << 1);
    }
    EXPECT_TRUE(Vorlix::DefaultLogger::isNullLogger());
}

TEST(LogFunctions, PartsAreFormattedOnlyWhenALoggerListens) {
    int streamed = 0;
    ASSERT_TRUE(Vorlix::DefaultLogger::isNullLogger());
    // The parts are handed over unformatted, so the helper can drop them before streaming. A
    // format object, by contrast, is built by the caller before the call is made.
    FakeFbxReader::LogWarn("index ", 3, " of ", CountedPart{&streamed});
    FakeFbxReader::LogDebug(CountedPart{&streamed});
    EXPECT_EQ(streamed, 0);

    ScopedTestLogger logger;
    FakeFbxReader::LogWarn("index ", 3, " of ", CountedPart{&streamed}, ' ', 0.5);
    // Exactly one: this call streams the part once, and the two calls made before the logger
    // existed added nothing.
    EXPECT_EQ(streamed, 1);
    ASSERT_EQ(logger.lines().size(), 1u);
    EXPECT_EQ(splitLine(logger.lines()[0]).message, "FBX: index 3 of part 0.5");
}

TEST(LogFunctions, ThrowExceptionPrefixesTheText) {
    try {
        FakeXglReader::ThrowException("line ", 12, ": bad token '", std::string("x"), "'");
        FAIL() << "no exception";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ(e.what(), "XGL: line 12: bad token 'x'");
    }
    try {
        FakeXglReader::ThrowException("bad");
        FAIL() << "no exception";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ(e.what(), "XGL: bad");
    }
    try {
        // The formatter becomes a std::string at the call, and the prefix is added after that,
        // inside ThrowException.
        FakeFbxReader::failFromMember(format("Index ") << 12 << " out of range");
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "FBX: Index 12 out of range");
    }
}

TEST(Formatter, StreamsValuesByDefaultRules) {
    // Numbers follow the stream defaults: six significant digits turn 3.14159265 into 3.14159, and
    // 1e20f is written as 1e+20. The % operator appends just as << does.
    EXPECT_EQ(std::string(format("count ") << 3), "count 3");
    EXPECT_EQ(std::string(format() << -42 << ' ' << 7u), "-42 7");
    EXPECT_EQ(std::string(format(3.14159265)), "3.14159");
    EXPECT_EQ(std::string(format() << 1e20f << " " << 0.5), "1e+20 0.5");
    EXPECT_EQ(std::string(format(std::string("a")) % "b" % 2), "ab2");
    EXPECT_EQ(std::string(format()), "");
}

TEST(Formatter, NullTextAppendsNothing) {
    const char* none = nullptr;
    format f(none);
    // A null char pointer must not reach a standard stream, so the formatter has to skip it. The
    // "b" shows that text after the null still arrives.
    f << "a" << none << "b";
    EXPECT_EQ(std::string(f), "ab");
}

TEST(Formatter, CopyKeepsTextAndStaysSeparate) {
    format original("abc");
    format copy(original);
    // Appending has to continue after the copied text. A string stream merely initialised with
    // "abc" would write from the start and give "def".
    copy << "def";
    original << 1;
    EXPECT_EQ(std::string(copy), "abcdef");
    EXPECT_EQ(std::string(original), "abc1");

    // The old text is longer than the new one, so any remainder of it would show after the
    // assignment.
    format assigned("zzzzzz");
    assigned = original;
    assigned << 2;
    EXPECT_EQ(std::string(assigned), "abc12");
}

TEST(Formatter, ConvertsWhereAStringIsExpected) {
    // The conversion applies to the result of <<, so a whole chain can stand where a string is
    // expected.
    const std::string s = format("n=") << 5;
    EXPECT_EQ(s, "n=5");
    const DeadlyImportError e(format("bad ") << "value");
    EXPECT_STREQ(e.what(), "bad value");
}

// Counts living objects in an int owned by the test, which can still be read after the object is
// gone.
struct Tracked {
    explicit Tracked(int& alive) : alive(alive) { ++alive; }
    ~Tracked() { --alive; }
    int value = 17;
    int& alive;
};

TEST(ScopeGuard, DeletesWhenLeftByAnException) {
    int alive = 0;
    try {
        Vorlix::ScopeGuard<Tracked> guard(new Tracked(alive));
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(guard->value, 17);
        // Leaves the block with the guard still in charge, so the object must be deleted during
        // unwinding.
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(alive, 0);
}

TEST(ScopeGuard, DismissHandsTheObjectOver) {
    int alive = 0;
    Tracked* raw = new Tracked(alive);
    Tracked* kept = nullptr;
    {
        Vorlix::ScopeGuard<Tracked> guard(raw);
        // The conversion only lends the pointer, and the guard remains the owner; Dismiss below
        // returns the same pointer and gives up ownership.
        Tracked* viaConversion = guard;
        EXPECT_EQ(viaConversion, raw);
        kept = guard.Dismiss();
    }
    EXPECT_EQ(kept, raw);
    EXPECT_EQ(alive, 1);
    // After Dismiss nobody else deletes the object, so the count is still 1 until this line.
    delete kept;
    EXPECT_EQ(alive, 0);
}

TEST(ScopeGuard, NodeTakesItsChildren) {
    // Leak checking shows whether the children went with the node.
    try {
        Vorlix::ScopeGuard<vxNode> node(new vxNode("root"));
        node->mChildren = new vxNode*[2];
        node->mChildren[0] = new vxNode("a");
        node->mChildren[1] = new vxNode("b");
        // The count is set after both slots are filled. If it were set earlier, an exception in
        // between would make the node's destructor follow uninitialised pointers.
        node->mNumChildren = 2;
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }

    vxMesh* mesh = nullptr;
    {
        Vorlix::ScopeGuard<vxMesh> guard(new vxMesh());
        guard->mNumVertices = 1;
        guard->mVertices = new vxVector3D[1];
        // Ownership moves to the test, so the mesh is still valid after the block and is deleted
        // below.
        mesh = guard.Dismiss();
    }
    EXPECT_EQ(mesh->mNumVertices, 1u);
    delete mesh;
}

} // namespace

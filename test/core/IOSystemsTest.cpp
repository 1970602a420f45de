// The default, memory and filtering file systems.
#include "common/MemoryAccount.h"
#include "core/DefaultIOSystem.h"
#include "core/FileSystemFilter.h"
#include "core/MemoryIOSystem.h"
#include "support/ImportHelpers.h"
#include "support/TestFiles.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

using namespace Vorlix;

TEST(MemoryIOStream, ReadAndSeek) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryIOStream s(data, 10);
    uint8_t out[12] = {};
    // Twelve bytes are asked for and ten are there. Read counts whole items, so two 4-byte items
    // come back and the position moves by 8, not 10.
    EXPECT_EQ(2u, s.Read(out, 4, 3));
    EXPECT_EQ(8u, s.Tell());
    // The two bytes left do not make a 4-byte item, so nothing is read and the position stays at
    // 8.
    EXPECT_EQ(0u, s.Read(out, 4, 1));
    EXPECT_EQ(8u, s.Tell());
    EXPECT_EQ(0u, s.Write(out, 1, 1));
    EXPECT_EQ(10u, s.FileSize());

    // An absolute seek to the size itself is refused, although Seek(0, vxOrigin_END) below reaches
    // that same position 10. A refused seek leaves the position alone.
    EXPECT_EQ(vxReturn_FAILURE, s.Seek(10, vxOrigin_SET));
    EXPECT_EQ(8u, s.Tell());
    EXPECT_EQ(vxReturn_SUCCESS, s.Seek(0, vxOrigin_END));
    EXPECT_EQ(10u, s.Tell());
    // An offset from the end counts backwards: 10 - 3 = 7.
    EXPECT_EQ(vxReturn_SUCCESS, s.Seek(3, vxOrigin_END));
    EXPECT_EQ(7u, s.Tell());
    // From 7, three forward would land on 10 and is refused; two forward gives 9, the last byte.
    EXPECT_EQ(vxReturn_FAILURE, s.Seek(3, vxOrigin_CUR));
    EXPECT_EQ(vxReturn_SUCCESS, s.Seek(2, vxOrigin_CUR));
    EXPECT_EQ(9u, s.Tell());
    // Ten back from the end would be position 0, yet an offset as large as the buffer is refused.
    // Seek(0, vxOrigin_SET) is the way to the start.
    EXPECT_EQ(vxReturn_FAILURE, s.Seek(10, vxOrigin_END));
    EXPECT_EQ(vxReturn_SUCCESS, s.Seek(0, vxOrigin_SET));
    EXPECT_EQ(1u, s.Read(out, 10, 1));
    EXPECT_EQ(9, out[9]);
}

TEST(MemoryIOStream, OwnedBufferIsFreedOnce) {
    uint8_t* buf = new uint8_t[4]{1, 2, 3, 4};
    // The third argument hands the array to the stream, so the test must neither delete buf nor
    // use it after the reset.
    std::unique_ptr<MemoryIOStream> owning(new MemoryIOStream(buf, 4, true));
    uint8_t out[4] = {0, 0, 0, 0};
    ASSERT_EQ(4u, owning->FileSize());
    ASSERT_EQ(1u, owning->Read(out, 4, 1));
    EXPECT_EQ(4, out[3]);
    owning.reset(); // ASan reports a leak or double free

    uint8_t local[1] = {7};
    {
        // With false the array stays with the caller. It lives on the stack here, so a delete in
        // the stream would be an error.
        MemoryIOStream borrowing(local, 1, false);
        ASSERT_EQ(1u, borrowing.Read(out, 1, 1));
        EXPECT_EQ(7, out[0]);
    }
    EXPECT_EQ(7, local[0]); // still ours, untouched
}

TEST(MemoryIOSystem, ServesOnlyTheMagicName) {
    const uint8_t data[] = {'a', 'b', 'c'};
    MemoryIOSystem io(data, 3);
    // The name matches with or without an extension behind it; one '$' short is already a
    // different name.
    EXPECT_TRUE(io.Exists("$$$___magic___$$$.obj"));
    EXPECT_TRUE(io.Exists("$$$___magic___$$$"));
    EXPECT_FALSE(io.Exists("$$$___magic___$$"));
    EXPECT_FALSE(io.Exists("other.obj"));
    EXPECT_EQ(nullptr, io.Open("other.obj", "rb"));
    EXPECT_EQ('/', io.getOsSeparator());
    // Even equal strings compare as different in the memory system.
    EXPECT_FALSE(io.ComparePaths("a", "a"));

    // Each Open gives a stream with a position of its own: reading two bytes from s1 does not stop
    // s2 from reading all three.
    std::unique_ptr<IOStream> s1(io.Open("$$$___magic___$$$.x", "rb"));
    std::unique_ptr<IOStream> s2(io.Open("$$$___magic___$$$.x", "rb"));
    char c1[3], c2[3];
    ASSERT_EQ(2u, s1->Read(c1, 1, 2));
    ASSERT_EQ(3u, s2->Read(c2, 1, 3));
    EXPECT_EQ('a', c1[0]);
    EXPECT_EQ('c', c2[2]);
}

TEST(DefaultIOSystem, FilesAndPaths) {
    VorlixTest::ScopedTestLogger log;
    DefaultIOSystem io;
    const std::string path = VorlixTest::WriteTempFile("dio/file.bin", "0123456789");
    EXPECT_TRUE(io.Exists(path.c_str()));
    EXPECT_FALSE(io.Exists((path + ".missing").c_str()));
    EXPECT_EQ(nullptr, io.Open((path + ".missing").c_str(), "rb"));
    EXPECT_EQ('/', io.getOsSeparator());

    std::unique_ptr<IOStream> s(io.Open(path.c_str(), "rb"));
    ASSERT_TRUE(s);
    EXPECT_EQ(10u, s->FileSize());
    EXPECT_EQ(vxReturn_SUCCESS, s->Seek(0, vxOrigin_END));
    EXPECT_EQ(10u, s->Tell());
    // Four bytes in, six of the ten are left, which is just what buf holds; the first of them is
    // the digit '4'.
    EXPECT_EQ(vxReturn_SUCCESS, s->Seek(4, vxOrigin_SET));
    char buf[6];
    EXPECT_EQ(6u, s->Read(buf, 1, 6));
    EXPECT_EQ('4', buf[0]);

    // The size is learned once.
    std::unique_ptr<IOStream> w(io.Open((VorlixTest::TempDir() + "dio/out.bin").c_str(), "wb"));
    ASSERT_TRUE(w);
    // Asking for the size before writing fixes it at 0 for this stream. The flush below rules out
    // buffering as the reason why it is still 0 after three bytes.
    EXPECT_EQ(0u, w->FileSize());
    EXPECT_EQ(3u, w->Write("abc", 1, 3));
    w->Flush();
    EXPECT_EQ(0u, w->FileSize());

    // Names that differ only in case are equal, though the test creates neither file.
    EXPECT_TRUE(io.ComparePaths("a/B.obj", "A/b.OBJ"));
    const std::string dir = VorlixTest::TempDir() + "dio/";
    // The "./" makes the strings differ, so this can be equal only if the paths are resolved
    // first.
    EXPECT_TRUE(io.ComparePaths(path.c_str(), (dir + "./file.bin").c_str()));
    // Paths that cannot be resolved count as different, and the log names the first of them.
    EXPECT_FALSE(io.ComparePaths("/nonexistent/q1", "/nonexistent/q2"));
    EXPECT_TRUE(log.record().contains("Warn,  T0: Invalid path: /nonexistent/q1"));
}

namespace {
// Records every name it is asked for; "exists" only for the listed ones.
class ListedIOSystem : public IOSystem {
public:
    std::set<std::string> files;
    // Exists and Open both append here, so the list shows the order in which a filter tried its
    // candidates. It is mutable because Exists is const.
    mutable std::vector<std::string> asked;
    bool Exists(const char* p) const override {
        asked.push_back(p);
        return files.count(p) != 0;
    }
    char getOsSeparator() const override { return '/'; }
    IOStream* Open(const char* p, const char*) override {
        asked.push_back(p);
        // The byte is static so that it outlives the stream returned over it.
        static const uint8_t b[1] = {0};
        return files.count(p) ? new MemoryIOStream(b, 1) : nullptr;
    }
    void Close(IOStream* s) override {
        closed = true;
        delete s;
    }
    // The fixed true lets a test tell that an answer came from here, since the filter is asked
    // about two different names.
    bool ComparePaths(const char*, const char*) const override {
        compared = true;
        return true;
    }
    bool closed = false;
    mutable bool compared = false;
};

// Returns the name under which the filter's Open succeeded: the list is emptied first, and the
// last name asked for is the one that gave the stream. An empty string means that nothing was
// opened.
std::string OpenedName(ListedIOSystem& io, FileSystemFilter& f, const char* name) {
    io.asked.clear();
    std::unique_ptr<IOStream> s(f.Open(name, "rb"));
    return s ? io.asked.back() : std::string();
}
} // namespace

TEST(FileSystemFilter, BaseDirectory) {
    VorlixTest::ScopedTestLogger log;
    ListedIOSystem io;
    EXPECT_EQ("models/", FileSystemFilter("models/cube.obj", &io).GetBaseDir());
    EXPECT_TRUE(log.record().contains("Info,  T0: Import root directory is 'models/'"));
    EXPECT_EQ("./", FileSystemFilter("cube.obj", &io).GetBaseDir());
    // A file directly under the root gets "./" as well, not "/".
    EXPECT_EQ("./", FileSystemFilter("/cube.obj", &io).GetBaseDir());
    // Backslashes inside the directory are kept; only the separator added at the end is '/'.
    EXPECT_EQ("a\\b/", FileSystemFilter("a\\b\\c.obj", &io).GetBaseDir());
}

TEST(FileSystemFilter, SearchOrder) {
    ListedIOSystem io;
    FileSystemFilter f("models/cube.obj", &io);
    // A candidate built from the tail of a path is base directory, another '/', then the tail,
    // hence "models//wood.png". For C:/art/tex/grain.png the bare file name fails and
    // "tex/grain.png" is found next. A name that exists as given wins over the base directory.
    struct Case {
        std::set<std::string> files;
        const char* request;
        const char* opened;
    } cases[] = {
        {{"models/textures/wood.png"}, "textures\\wood.png", "models/textures/wood.png"},
        {{"models/textures/wood.png"}, "textures//wood.png", "models/textures/wood.png"},
        {{"models//wood.png", "models/C:/art/tex/wood.png"}, "C:/art/tex/wood.png", "models//wood.png"},
        {{"models//tex/grain.png"}, "C:/art/tex/grain.png", "models//tex/grain.png"},
        {{"models/wood.png"}, "  wood.png", "models/wood.png"},
        {{"wood.png", "models/wood.png"}, "wood.png", "wood.png"},
        {{}, "nowhere.png", ""},
    };
    for (const Case& c : cases) {
        io.files = c.files;
        EXPECT_EQ(c.opened, OpenedName(io, f, c.request)) << c.request;
    }

    // The last case left io.files empty, so no candidate is found and BuildPath has to go through
    // all of them.
    io.asked.clear();
    std::string p = "foo/bar/model.lwo";
    f.BuildPath(p);
    // The path as given comes first, then the base directory plus the whole path, then tails that
    // grow by one directory at a time, starting at the file name.
    const std::vector<std::string> expect = {"foo/bar/model.lwo", "models/foo/bar/model.lwo", "models//model.lwo",
                                             "models//bar/model.lwo"};
    EXPECT_EQ(expect, io.asked);
}

TEST(FileSystemFilter, Cleanup) {
    ListedIOSystem io;
    FileSystemFilter f("m.obj", &io);
    // Leading white space goes, backslashes become '/' and doubled separators become one. The
    // "://" of a scheme and the two leading backslashes of a server path are kept.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {" \t\r\nwood.png", "wood.png"},
        {"a\\b//c", "a/b/c"},
        {"http://host//x", "http://host/x"},
        {"\\\\server\\share\\\\x", "\\\\server/share/x"},
        {"a://", "a://"},
        {"//", "/"},
    };
    for (const Case& c : cases) {
        // Cleanup changes its argument in place, so each case works on a copy.
        std::string p = c.in;
        f.Cleanup(p);
        EXPECT_EQ(c.out, p) << c.in;
    }
}

TEST(FileSystemFilter, ExistsCloseCompare) {
    ListedIOSystem io;
    io.files = {"dir/model.obj", "dir/tex.png"};
    FileSystemFilter f("dir/model.obj", &io);
    // Emptied so that the count below covers only the first Exists call.
    io.asked.clear();
    EXPECT_TRUE(f.Exists("dir/model.obj"));
    EXPECT_EQ(1u, io.asked.size()); // the model's own path is asked as given
    // Only "dir/tex.png" is listed, so the filter has to add the model's directory to find it.
    EXPECT_TRUE(f.Exists("tex.png"));
    EXPECT_FALSE(f.Exists("none.png"));

    IOStream* s = f.Open("tex.png", "rb");
    ASSERT_NE(nullptr, s);
    // The filter passes the stream on to the wrapped system, which deletes it; s must not be used
    // afterwards.
    f.Close(s);
    EXPECT_TRUE(io.closed);
    EXPECT_TRUE(f.ComparePaths("a", "b"));
    EXPECT_TRUE(io.compared);
}

// Every spelling under which the filter finds a file has one key; the filter of a nested import
// (which wraps the outer one) gives the outer one's key. Only the outermost filter counts what it
// opens as input of the import, each file once whatever its spelling.
TEST(FileSystemFilter, KeysAndCountingOfOpenedFiles) {
    VorlixTest::ResolvingIOSystem io;
    io.files = {{"models/m.mtl", "abc"}, {"models/parts/p.obj", "xy"}};
    FileSystemFilter outer("models/scene.lws", &io);
    FileSystemFilter inner("parts/p.obj", &outer);
    // The inner filter puts "parts/" before a name and the outer one "models/": "../m.mtl" becomes
    // models/parts/../m.mtl and so models/m.mtl. A name that is not found is its own key.
    const struct {
        const FileSystemFilter* filter;
        const char* path;
        const char* key;
    } cases[] = {
        {&outer, "m.mtl", "models/m.mtl"},
        {&outer, "./x/../m.mtl", "models/m.mtl"},
        {&outer, "models\\m.mtl", "models/m.mtl"},
        {&outer, "parts//p.obj", "models/parts/p.obj"},
        {&inner, "p.obj", "models/parts/p.obj"},
        {&inner, "../m.mtl", "models/m.mtl"},
        {&outer, "nowhere.png", "nowhere.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.key, c.filter->Key(c.path)) << c.path;
    // The dots are resolved in the text alone; no such file is listed in io.
    EXPECT_EQ("a/b.obj", FileKey(&io, "a/./x/../b.obj"));

    MemoryAccount account;
    // The scope has to be live before the first Open, or the bytes would not reach this account.
    const MemoryAccount::Scope scope(account);
    for (const char* path : {"../m.mtl", "../m.mtl", "../x/../m.mtl"}) {
        std::unique_ptr<IOStream> s(inner.Open(path, "rb"));
        ASSERT_TRUE(s) << path;
    }
    std::unique_ptr<IOStream> again(outer.Open("./m.mtl", "rb"));
    ASSERT_TRUE(again);
    // Four opens through two filters all reach models/m.mtl, so its three bytes count once and not
    // as twelve. The two bytes of p.obj are absent because it is never opened.
    EXPECT_EQ(3u, account.InputBytes());
}

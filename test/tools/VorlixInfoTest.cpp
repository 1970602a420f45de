// The sample program vorlix-info, run as a user runs it: exit codes, what
// goes to stdout and to stderr.
#include "formats/obj/ObjFileImporter.h"
#include "formats/ply/PLYImporter.h"

#include <vorlix/version.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// What one run of the program leaves behind. Tool() fills it in once the shell has returned, and
// the tests compare its fields with what they expect. The status starts at -1, which no normal
// exit gives, so a run that never took place cannot pass for exit code 0, 1 or 2.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as the program wrote them. A file that cannot be opened gives an
// empty string, the same as an empty file. Tool() calls this only when VORLIX_INFO_PATH is
// defined, hence the attribute.
[[maybe_unused]] std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a fresh directory, which holds both the model files from Write() and the
// captured output of Tool().
class VorlixInfo : public ::testing::Test {
protected:
    // Without the program the skip returns from here: the test body does not run and mDir stays
    // empty.
    void SetUp() override {
#ifndef VORLIX_INFO_PATH
        GTEST_SKIP() << "the sample program is not built";
#endif
        // mkdtemp() writes the final name over the six X, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/vorlix-info-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        mDir = dir;
    }
    // Runs after a skip or a failed SetUp() too, when there is no directory to remove.
    void TearDown() override {
        if (!mDir.empty()) (void)std::system(("rm -rf '" + mDir + "'").c_str());
    }

    // Returns the path without quotes; callers add them when they build a command line. The
    // temporary stream is closed at the end of its statement, so the data is on disk before the
    // program starts.
    std::string Write(const std::string& name, const std::string& data) {
        const std::string path = mDir + "/" + name;
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    // The arguments are shell text, so paths in them must come quoted. Each run overwrites the
    // captured output of the one before.
    ToolRun Tool(const std::string& args) {
        ToolRun r;
#ifdef VORLIX_INFO_PATH
        const std::string out = mDir + "/stdout", err = mDir + "/stderr";
        const int rc = std::system(("'" VORLIX_INFO_PATH "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
        // std::system() returns a wait status, not the exit code: on Linux, exit code 2 comes back
        // as 512 and has to be unpacked.
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = ReadAll(out);
        r.err = ReadAll(err);
#else
        (void)args;
#endif
        return r;
    }

    std::string mDir;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// OBJ counts vertices from 1, so the face uses all three.
const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const char kVerticesOnly[] = "v 0 0 0\nv 1 0 0\n";

TEST_F(VorlixInfo, ReportsReaderIncompleteFlagAndWarnings) {
    // The name is copied into a string while the temporary importer still exists.
    const std::string objName = Vorlix::ObjFileImporter().GetInfo()->mName;
    const std::string plyName = Vorlix::PLYImporter().GetInfo()->mName;
    const std::string ply =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    // The rows are built from top to bottom before the loop starts, so the quiet row can use the
    // points.obj that the row above it wrote.
    const struct {
        const char* what;
        std::string args;
        std::string reader;
        const char* incomplete;
        const char* warning;  // on stderr; null: stderr stays empty
    } cases[] = {
        {"complete", "'" + Write("tri.obj", kTriangle) + "'", objName, "Incomplete: no", nullptr},
        {"incomplete, warning shown", "'" + Write("points.obj", kVerticesOnly) + "'", objName, "Incomplete: yes",
         "OBJ: the file holds no geometry"},
        {"incomplete, quiet", "-q '" + mDir + "/points.obj'", objName, "Incomplete: yes", nullptr},
        {"found by its contents", "'" + Write("model.dat", ply) + "' -- triangulate", plyName, "Incomplete: no",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(0, r.status) << r.err;
        // The line break in the pattern ties the match to the end of the line, so a longer reader
        // name does not pass.
        EXPECT_TRUE(Has(r.out, "Reader: " + c.reader + "\n")) << r.out;
        EXPECT_TRUE(Has(r.out, std::string(c.incomplete) + "\n")) << r.out;
        if (c.warning) {
            EXPECT_TRUE(Has(r.err, c.warning)) << r.err;
        } else {
            EXPECT_EQ("", r.err);
        }
    }
}

// Code 2 stands for a bad command line, 1 for a file that cannot be imported. Either way stdout
// stays empty.
TEST_F(VorlixInfo, ErrorsAndExitCodes) {
    // One byte, for the two broken-file rows. The rows below also share a.obj, which the first of
    // them writes.
    Write("tiny.obj", "v");
    const struct {
        const char* what;
        std::string args;
        int status;
        const char* err;
    } cases[] = {
        {"unknown option", "-x '" + Write("a.obj", kTriangle) + "'", 2, "unknown option: -x"},
        {"unknown long option", "--frobnicate '" + mDir + "/a.obj'", 2, "usage: vorlix-info"},
        {"no file", "", 2, "usage: vorlix-info"},
        {"directory", "'" + mDir + "'", 1, ": is a directory"},
        {"missing file", "'" + mDir + "/none.obj'", 1, "Unable to open file"},
        {"broken file", "'" + mDir + "/tiny.obj'", 1, "OBJ-file is too small."},
        {"broken file, quiet", "-q '" + mDir + "/tiny.obj'", 1, "error: OBJ-file is too small."},
        {"unknown step", "'" + mDir + "/a.obj' -- wobble", 2, "unknown step: wobble"},
        {"memory limit missing", "'" + mDir + "/a.obj' --memory-limit", 2, "usage: vorlix-info"},
        {"memory limit not a number", "--memory-limit lots '" + mDir + "/a.obj'", 2, "a whole number of MB: lots"},
        {"negative memory limit", "--memory-limit -5 '" + mDir + "/a.obj'", 2, "a whole number of MB: -5"},
        {"memory limit too large", "--memory-limit 99999999999 '" + mDir + "/a.obj'", 2, "a whole number of MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        EXPECT_EQ("", r.out);
    }
}

// A tree nested far deeper than any model is listed a line per node: past a few dozen levels
// the indentation stops growing and the level is shown instead, so that the listing grows with
// the nodes, not with the square of their depth.
TEST_F(VorlixInfo, DeepTreesListEveryNodeWithBoundedIndentation) {
    // The root is level 0, so joint jN sits at level N. At two spaces a level, full indentation
    // would reach 6000 characters.
    const unsigned int depth = 3000;
    std::string bvh = "HIERARCHY\nROOT r\n{\n  OFFSET 0 0 0\n";
    for (unsigned int i = 0; i < depth; ++i) bvh += "JOINT j" + std::to_string(i + 1) + "\n{\n  OFFSET 1 0 0\n";
    // One brace more than there are joints, as the root has to be closed too.
    for (unsigned int i = 0; i <= depth; ++i) bvh += "}\n";
    bvh += "MOTION\nFrames: 0\nFrame Time: 0.1\n";
    const ToolRun r = Tool("-q '" + Write("deep.bvh", bvh) + "'");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(Has(r.out, "\n  r [meshes: 0]\n    j1\n      j2\n")) << r.out.substr(0, 400);
    EXPECT_TRUE(Has(r.out, "[level " + std::to_string(depth) + "] j" + std::to_string(depth) + "\n"));
    size_t longest = 0;
    for (size_t begin = 0, end; begin < r.out.size(); begin = end + 1) {
        end = r.out.find('\n', begin);
        if (end == std::string::npos) end = r.out.size();
        longest = std::max(longest, end - begin);
    }
    // The longest node line is that of j3000: 2 + 128 spaces, 13 characters of level and 5 of
    // name, 148 in all.
    EXPECT_GT(200u, longest);
}

// --memory-limit sets the allowance of the import: a library of many materials is cut at a
// small one, with the warning, and read whole with none.
TEST_F(VorlixInfo, MemoryLimitSetsTheAllowance) {
    std::string mtl;
    for (int i = 0; i < 2000; ++i) mtl += "newmtl m" + std::to_string(i) + "\nKd 1 0 0\nNs 10\n";
    Write("many.mtl", mtl);
    // The library is named without a directory, so both files must lie side by side.
    const std::string obj = "'" + Write("many.obj", std::string("mtllib many.mtl\nusemtl m0\n") + kTriangle) + "'";
    const struct {
        const char* limit;
        const char* incomplete;
        const char* warning; // null: stderr stays empty
    } cases[] = {
        {"1", "Incomplete: yes", "memory allowance of 1 MB (IMPORT_MEMORY_LIMIT_MB = 1)"},
        {"0", "Incomplete: no", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const ToolRun r = Tool(std::string("--memory-limit ") + c.limit + " " + obj);
        // An import cut short by the limit still counts as a success.
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(Has(r.out, std::string(c.incomplete) + "\n")) << r.out;
        if (c.warning) {
            EXPECT_TRUE(Has(r.err, c.warning)) << r.err;
        } else {
            EXPECT_EQ("", r.err);
        }
    }
}

TEST_F(VorlixInfo, VersionAndHelp) {
    const ToolRun version = Tool("--version");
    EXPECT_EQ(0, version.status);
    EXPECT_EQ("vorlix-info " + std::to_string(vxGetVersionMajor()) + "." + std::to_string(vxGetVersionMinor()) +
                  "." + std::to_string(vxGetVersionRevision()) + "\n",
              version.out);
    const ToolRun help = Tool("--help");
    EXPECT_EQ(0, help.status);
    EXPECT_TRUE(Has(help.out, "usage: vorlix-info")) << help.out;
    // The leading space is the separator that the program prints before each step name.
    EXPECT_TRUE(Has(help.out, " triangulate")) << help.out;
    EXPECT_TRUE(Has(help.out, "--memory-limit MB")) << help.out;
}

} // namespace

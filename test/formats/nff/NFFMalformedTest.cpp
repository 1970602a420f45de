// Broken NFF files end in an error text and no scene, or in the reader's
// warning with what could be read; never in a crash, a hang or an allocation
// that the file cannot back.
#include "formats/nff/NFFTestUtil.h"

#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace Vorlix;
using namespace NFFTest;

namespace {

// Runs NFF texts through Import and checks how each import ends. A table pairs damaged classic and
// Sense8 texts with the messages they must produce, and one loop checks every row the same way. A
// second test builds texts from random pieces, where no particular message can be predicted, and
// leaves the verdict to ExpectEndsCleanly. Both name the current input with SCOPED_TRACE, so a
// failure inside a loop can be tied to its text.
struct BrokenFile {
    const char* what;
    // A std::string rather than a C string, because a row may contain NUL bytes; such rows pass an
    // explicit length, without which the text would end at the first NUL.
    std::string text;
    const char* error;  // expected part of the error text; null: the import succeeds
    const char* log;    // expected part of the log, or null
};

// The huge counts probe different limits: 4000000000 still fits 32 unsigned bits but not 32 signed
// ones, while 99999999999 fits neither. A row may set both error and log, as a cut vertex list
// does: it warns about the early end and then fails for lack of faces.
const BrokenFile kBrokenFiles[] = {
    {"empty file", "", "File is empty", nullptr},
    {"tiny file", "p 3\n", "File is too small", nullptr},
    {"classic corner count beyond the file", "p 4000000000\n0 0 0\n1 0 0\n0 1 0\n",
     "NFF: A polygon with 4000000000 corners is larger than the rest of the file", nullptr},
    {"classic corner count wrapping", "pp 99999999999\n0 0 0\n", "is larger than the rest of the file", nullptr},
    {"classic negative corner count", "p -3\n0 0 0\n1 0 0\n0 1 0\n", "NFF: No meshes loaded", nullptr},
    {"classic corner that is no number", "p 3\n0 0 0\n1 x 0\n0 1 0\n", "cannot be converted into a value", nullptr},
    {"classic corners overrun by keywords", "p 5\n0 0 0\n1 0 0\ns 1 2 3\n", "cannot be converted into a value",
     nullptr},
    {"classic truncated patch", "tpp 3\n0 0 0 0 0 1 0 0\n", nullptr,
     "NFF: Unexpected EOF was encountered. Patch definition incomplete"},
    {"classic surface with garbage", "f 1 0 0 zz\np 3\n0 0 0\n1 0 0\n0 1 0\n", "cannot be converted", nullptr},
    {"classic number overflow", "l 1e99999999999999999999\n", "resulted in overflow", nullptr},
    {"classic text after a NUL is ignored",
     std::string("p 3\n0 0 0\n1 0 0\n0 1 0\n\0p 999999\n", 33), nullptr, nullptr},
    {"classic binary garbage", std::string("\x01\x02\xff\xfe\x80 p\x7f\x00\x10\x11\x12\x13\x14\x15\x16", 16),
     "NFF: No meshes loaded", nullptr},
    {"classic huge tessellation", "tess 4294967295\ntet\n", nullptr, "is too high"},
    {"Sense8 vertex count beyond the file", "nff\nobj\n4000000000\n0 0 0\n1\n3 0 0 0\n",
     "NFF2: 4000000000 vertices do not fit in the rest of the file", nullptr},
    {"Sense8 face count beyond the file", "nff\nobj\n1\n0 0 0\n4000000000\n3 0 0 0\n",
     "NFF2: 4000000000 polygons do not fit in the rest of the file", nullptr},
    {"Sense8 corner count beyond the line", "nff\nobj\n1\n0 0 0\n1\n4000000000 0 0 0\n",
     "NFF2: A polygon with 4000000000 corners is longer than its line", nullptr},
    {"Sense8 negative vertex count", "nff\nobj\n-3\n0 0 0\n1\n3 0 0 0\n", "NFF2: There are zero vertices", nullptr},
    {"Sense8 negative face count", "nff\nobj\n1\n0 0 0\n-1\n3 0 0 0\n", "NFF2: There are zero faces", nullptr},
    {"Sense8 index out of range", "nff\nobj\n1\n0 0 0\n1\n3 0 4294967295 99\n", nullptr,
     "NFF2: Vertex index overflow"},
    {"Sense8 vertex list cut short", "nff\nobj\n3\n0 0 0\n", "NFF2: There are zero faces",
     "NFF2: Unexpected EOF, can't read next token"},
    {"Sense8 polygon list cut short", "nff\nobj\n1\n0 0 0\n3\n3 0 0 0\n", nullptr,
     "NFF2: Unexpected EOF, can't read next token"},
    {"Sense8 object name only", "nff\nobject_without_body\n", "NFF2: There are zero vertices", nullptr},
    {"Sense8 mtable only", "nff\nobj\nmtable x\nmtable", "NFF2: There are zero vertices",
     "NFF2: Unable to open material library x.mat."},
    {"Sense8 attribute that is no number", "nff\nobj\n1\n0 0 0 norm a b c\n1\n3 0 0 0\n",
     "cannot be converted into a value", nullptr},
    {"Sense8 garbage", "nff\n\x01\x02\x03\n\xff\xfe\n", "NFF2: There are zero vertices", nullptr},
};

TEST(NFFMalformedTest, BrokenFiles) {
    for (const BrokenFile& c : kBrokenFiles) {
        SCOPED_TRACE(c.what);
        // Created per row and before Import, so that it is in place when the reader writes its
        // warnings.
        VorlixTest::ScopedTestLogger log;
        const ImportResult r = Import(c.text);
        if (c.error) {
            EXPECT_FALSE(r.scene);
            EXPECT_NE(std::string::npos, r.error.find(c.error)) << r.error;
        } else {
            EXPECT_TRUE(r.scene) << r.error;
        }
        // Checked whether or not the import succeeded. A null log makes no demand, so unexpected
        // warnings don't fail a row.
        if (c.log) {
            EXPECT_TRUE(log.record().contains(c.log));
        }
    }
}

// Statements and numbers shuffled at random: whatever comes out, the reader
// answers with a scene or an error text.
TEST(NFFMalformedTest, RandomStatementSoup) {
    // Line ends take 4 of the 37 entries, which keeps lines short. Pieces without a trailing space
    // fuse with their successor: "c" then "3 " gives "c3 ".
    static const char* const kPieces[] = {
        "p ", "pp ", "tpp ", "f ", "s ", "c", "tess ", "l ", "from ", "angle ", "shader ", "hex", "#", "nff",
        "matid ", "0x ", "norm ", "uv ", "both ", "_v_", "mtable ", "3 ", "0 ", "1 ", "-2 ", "0.5 ", "1e3 ",
        "99999 ", "4000000000 ", "\n", "\n", "\n", "\r\n", " ", "\t", "x", "//",
    };
    const size_t numPieces = sizeof kPieces / sizeof kPieces[0];
    // The fixed seed lives outside the loop, so the rounds share one repeatable sequence.
    uint32_t seed = 12345;
    // Relies on unsigned wraparound modulo 2^32. The shift drops the low bits, which repeat with
    // short periods in such a generator. The first call returns 342300.
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        // Odd rounds start with the header line that the Sense8 rows above use; even rounds start
        // without it.
        std::string text = (round % 2) ? "nff\n" : "";
        // Gives 8 to 127 pieces; the first round gets 8 + 342300 % 120 = 68.
        const uint32_t length = 8 + next() % 120;
        for (uint32_t i = 0; i < length; ++i) text += kPieces[next() % numPieces];
        SCOPED_TRACE(text);
        VorlixTest::ExpectEndsCleanly(Import(text));
    }
}

} // namespace

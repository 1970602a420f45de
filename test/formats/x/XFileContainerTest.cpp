// X parser on binary token streams and compressed containers: the block
// walk, its limits and errors, and what the binary grammar reports.
#include "XFileTestUtil.h"

#include "support/FailAllocation.h"
#include "support/MemoryAllowance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace XTest;

VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

const char kTriangle[] = "Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,2;;\n}\n";

// A block header claiming `n` bytes, followed by `bytes`.
std::string BlockClaiming(uint16_t n, const std::string& bytes) {
    Bin b;
    b.u16(n).raw("CK").raw(bytes);
    return b.data;
}

size_t GlobalMeshes(const std::string& file) {
    Parsed parsed(file);
    EXPECT_NE(nullptr, parsed.scene()) << parsed.error;
    return parsed.scene() ? parsed.scene()->mGlobalMeshes.size() : 0;
}

TEST(XFileContainer, BlockWalk) {
    const std::string block = Block(Deflate(kTriangle));
    // 25 bytes hold no block: the stream is empty.
    EXPECT_EQ(0u, GlobalMeshes(CompressedHeader("tzip") + "CK\x01"));
    EXPECT_EQ(1u, GlobalMeshes(CompressedHeader("tzip") + block));
    // Up to three stray bytes behind the last block are ignored.
    EXPECT_EQ(1u, GlobalMeshes(CompressedHeader("tzip") + block + "abc"));
    // The size may claim more than the file holds; what is there is inflated.
    EXPECT_EQ(1u, GlobalMeshes(CompressedHeader("tzip") + BlockClaiming(0x8011, Deflate(kTriangle))));
}

TEST(XFileContainer, BlockErrors) {
    const std::string header = CompressedHeader("tzip");
    const std::string block = Block(Deflate(kTriangle));
    struct Case {
        const char* what;
        std::string file;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"size above the limit", header + BlockClaiming(0x8012, Deflate(kTriangle)),
         "X: Invalid offset to next MSZIP compressed block"},
        {"no CK", header + std::string("\x05\x00" "CX", 4) + Deflate(kTriangle),
         "X: Unsupported compressed format, expected MSZIP header"},
        {"four stray bytes", header + block + "abcd", "X: Unsupported compressed format, expected MSZIP header"},
        {"bad deflate data", header + Block("\xff\xff\xff\xff\xff\xff"), "X: Failed to decompress MSZIP-compressed data"},
        {"second block reaching back past the first one's output",
         header + block + Block(Deflate(std::string(200, 'q'), std::string(3000, 'q') + kTriangle)),
         "X: Failed to decompress MSZIP-compressed data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error, ParseError(c.file));
    }
}

TEST(XFileContainer, OneBlockUnpacksToAtMostItsLimit) {
    // Past the block's limit of output stands text that would not parse.
    std::string payload = kTriangle;
    payload.resize(XFileParser::kMaxUnpackedBlock, ' ');
    payload += "} } } not a data object {";
    const std::string file = CompressedHeader("tzip") + Block(Deflate(payload));
    EXPECT_EQ(1u, GlobalMeshes(file));
}

TEST(XFileContainer, EmptyBlocksFail) {
    // Each block must hold deflate data.
    std::string file = CompressedHeader("tzip");
    for (int i = 0; i < 10000; ++i) file += BlockClaiming(0, "");
    EXPECT_EQ("X: Failed to decompress MSZIP-compressed data", ParseError(file));
}

// What the unpacked stream takes follows what the blocks deliver: thousands of
// blocks of 32 bytes that each could, but do not, unpack to 32 kB took all that
// room ahead; blocks of blanks that do unpack to 32 kB each stop at what real
// data of this size unpacks to, and fewer of them at an allowance the caller
// lowers, with its message.
TEST(XFileContainer, UnpackedStreamFollowsTheBlocks) {
    const size_t kMB = size_t(1) << 20;
    // A stored deflate block of 27 bytes of comment: 32 bytes of data.
    const std::string comment = "# a comment line of blanks\n";
    std::string stored("\x01\x1b\x00\xe4\xff", 5);
    stored += comment.substr(0, 27);
    std::string tiny = CompressedHeader("tzip") + Block(Deflate(kTriangle));
    for (int i = 0; i < 8000; ++i) tiny += Block(stored);
    std::string blanks = CompressedHeader("tzip") + Block(Deflate(kTriangle));
    const std::string blankBlock = Block(Deflate(std::string(0x8000, ' ')));
    for (int i = 0; i < 15000; ++i) blanks += blankBlock;
    ASSERT_LT(blanks.size(), 1 * kMB);

    const struct {
        const char* what;
        const std::string& file;
        std::string error; // empty: one mesh
    } cases[] = {
        {"tiny blocks", tiny, ""},
        {"blocks of blanks", blanks, "X: The data inflates to more than "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VorlixTest::MemoryMeter meter;
        {
            Parsed parsed(c.file);
            if (c.error.empty()) {
                ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
                EXPECT_EQ(1u, parsed.scene()->mGlobalMeshes.size());
            } else {
                EXPECT_EQ(0u, parsed.error.find(c.error)) << parsed.error;
            }
        }
        EXPECT_LT(meter.Peak(), 256 * kMB);
        if (c.error.empty()) {
            EXPECT_LT(meter.Peak(), 16 * kMB);
        }
    }

    std::string fewer = CompressedHeader("tzip") + Block(Deflate(kTriangle));
    for (int i = 0; i < 500; ++i) fewer += blankBlock;
    VorlixTest::MemoryMeter meter;
    {
        const VorlixTest::MemoryImport<XFileImporter> imp(fewer, "x", vxProcess_ValidateDataStructure,
                                                          VorlixTest::AllowanceKeys(8));
        EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, "Inflated data", VorlixTest::SetAllowance(8)));
    }
    EXPECT_LT(meter.Peak(), 8 * kMB);
}

// ---------------------------------------------------------------------------
// Binary tokens

// A global mesh in binary tokens with the given face.
std::string BinaryMesh(const std::vector<uint32_t>& face, uint32_t numPositions = 3) {
    Bin b;
    b.name("Mesh").open().ints({numPositions});
    std::vector<double> positions(3 * numPositions, 0.0);
    b.floats(positions).ints({1}).ints(face).close();
    return b.file();
}

TEST(XFileContainer, BinaryErrorsCarryNoLinePrefix) {
    EXPECT_EQ("<none>", ParseError(BinaryMesh({3, 0, 1, 2})));
    EXPECT_EQ("Invalid index count 2 for face 0.", ParseError(BinaryMesh({2, 0, 1})));
    EXPECT_EQ("Vertex index 3 of face 0 is out of range (3 vertices).", ParseError(BinaryMesh({3, 0, 1, 3})));

    Bin unclosed;
    unclosed.name("Frame").name("A").open();
    EXPECT_EQ("Unexpected end of file reached while parsing frame", ParseError(unclosed.file()));
}

TEST(XFileContainer, BinaryCountsBeyondTheDataAreRefused) {
    // Counts that cannot be backed by the bytes left allocate nothing.
    Bin positions;
    positions.name("Mesh").open().ints({0x40000000u});
    EXPECT_NE(std::string::npos, ParseError(positions.file()).find("Too many vertices")) << ParseError(positions.file());

    Bin indices;
    indices.name("Mesh").open().ints({3}).floats(std::vector<double>(9, 0.0)).ints({1, 0xFFFFFFF0u, 0, 1, 2, 0, 1, 2});
    EXPECT_NE(std::string::npos, ParseError(indices.file()).find("Too many face indices"));
}

TEST(XFileContainer, BinaryTokensCutOffAtTheEnd) {
    struct Case {
        const char* what;
        std::string tokens;
    };
    // Each stream stops inside a token; the parse ends as at the end of the data.
    Bin longName;
    longName.u16(1).u32(1000).raw("Frame");
    Bin shortCount;
    shortCount.u16(6).u16(1);
    Bin oneByte;
    oneByte.raw("\x01");
    Bin hugeList;
    hugeList.name("Unknown").open().u16(7).u32(0xFFFFFFFFu).u32(0);
    const std::vector<Case> cases = {
        {"name longer than the data", longName.data},
        {"list count cut off", shortCount.data},
        {"one byte", oneByte.data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ("<none>", ParseError("xof 0303bin 0032" + c.tokens));
    }
    // A list longer than the data skips to the end; the object is then unclosed.
    EXPECT_EQ("Unexpected end of file while parsing unknown segment.",
              ParseError("xof 0303bin 0032" + hugeList.data));
}

} // namespace

// DXF reader on broken input: every failure is a clear error and no scene,
// every truncation ends cleanly.
#include "DXFTestUtil.h"

#include <vorlix/scene.h>

#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/Robustness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace DXFTest;
using VorlixTest::BrokenFile;

VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

// Adds nothing to Import except a constructor that takes just the file text; RefusedFiles uses it
// as the reader type for its table.
struct ValidatedImport : Import {
    explicit ValidatedImport(const std::string& data) : Import(data) {}
};

TEST(DXFMalformed, RefusedFiles) {
    // Face records count vertices from 1, so with four vertices the valid indices are 1 to 4 and 5
    // is the first one out of range.
    Dxf badIndex;
    badIndex.polyline(64).vertex(0, 0, 0, 192).vertex(1, 0, 0, 192).vertex(1, 1, 0, 192).vertex(0, 1, 0, 192);
    badIndex.faceRecord({"1", "2", "5"}).seqend();

    Dxf hugeIndex;
    hugeIndex.polyline(64).vertex(0, 0, 0, 192).vertex(1, 0, 0, 192).vertex(1, 1, 0, 192);
    // 4294967295 is 2^32 - 1: adding 1 in 32 bits gives 0, and read as signed it is -1, so a
    // bounds check done after such arithmetic could miss it.
    hugeIndex.faceRecord({"1", "2", "4294967295"}).seqend();

    // The explicit length keeps exactly the 21 sentinel bytes, and the NUL that ends the sentinel
    // is appended separately. The text after it is an ordinary empty ENTITIES section, which on
    // its own would fail with the "no 3d data" message, so the expected error shows that the
    // sentinel was recognised.
    std::string binary("AutoCAD Binary DXF\r\n\x1a", 21);
    binary.push_back('\0');
    binary += "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";

    // Each row holds a label, the file text and the error text expected for it. A file without
    // usable sections gives "no data blocks loaded", while an ENTITIES section with nothing in it
    // gets further and gives "no 3d data".
    std::vector<BrokenFile> cases = {
        {"binary sentinel", binary, "DXF: Binary files are not supported at the moment"},
        {"only comments", "999\nnothing here\n0\nEOF\n", "DXF: no data blocks loaded"},
        {"garbage", "\x01\x02\xff garbage\n\n\n", "DXF: no data blocks loaded"},
        {"empty entities", Entities(Dxf()), "DXF: this file contains no 3d data"},
        {"face index past the positions", Entities(badIndex), "DXF: vertex index out of bounds"},
        {"face index wrapping", Entities(hugeIndex), "DXF: vertex index out of bounds"},
        {"not a number", Entities(Dxf()(0, "3DFACE")(10, "abc")), "cannot be converted into a value"},
        {"empty number", Entities(Dxf()(0, "3DFACE")(10, "")), "cannot be converted into a value"},
        {"number overflow", Entities(Dxf()(0, "INSERT")(41, "99999999999999999999999")), "overflow"},
    };
    VorlixTest::ExpectAllRefused<ValidatedImport>(cases);
}

TEST(DXFMalformed, BinarySentinelDifferingInOneByteIsText) {
    std::string text("AutoCAD Binary DXF\r\n\x1b", 21);
    text.push_back('\0');
    // The line break inside the sentinel and the one added here make two lines, the size of one
    // code and value pair, so the pairs that follow stay in step.
    Import imp(text + "\n" + Entities(Dxf().triangle("0")));
    // Read as text: the first line is no pair of ours, the geometry still is.
    ASSERT_NE(nullptr, imp.scene) << imp.error;
}

TEST(DXFMalformed, MissingAndEmptyFiles) {
    EXPECT_EQ("Failed to open DXF file nowhere.dxf", VorlixTest::MissingFileError<DXFImporter>("nowhere.dxf"));
    const auto empty = VorlixTest::ReadWith<DXFImporter>("", {}, "empty.dxf");
    EXPECT_EQ(nullptr, empty.scene);
    EXPECT_EQ("StreamReader: File is empty or EOF is already reached", empty.error);
}

TEST(DXFMalformed, ImplausibleCountHintsAllocateNothing) {
    // Hints of 4 G vertices and faces on a three-vertex polyface.
    Dxf body;
    // As an unsigned 32-bit value -1 is 4294967295, so both hints ask for the same count, one
    // through a sign conversion and one directly.
    body.polyline(64)(71, "-1")(72, "4294967295");
    body.vertex(0, 0, 0, 192).vertex(1, 0, 0, 192).vertex(1, 1, 0, 192).faceRecord({"1", "2", "3"}).seqend();
    Import imp(Entities(body));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The face count must come from the single face record, not from the hint.
    EXPECT_EQ(1u, imp.mesh()->mNumFaces);
}

// Each polyline may announce billions of vertices and faces: what the hints of all polylines
// reserve together stays within what the file could describe.
TEST(DXFMalformed, CountHintsOfManyPolylinesReserveLittle) {
    Dxf body;
    // The hints have to be bounded in total: a cap applied to each polyline alone would still be
    // multiplied by 2000.
    for (int i = 0; i < 2000; ++i) {
        body.polyline(0)(71, "2147483647")(72, "2147483647").vertex(0, 0, 0).vertex(1, 0, 0).seqend();
    }
    // Built before the counter exists, so that the allocations for the text are not charged to the
    // import.
    const std::string file = Entities(body);
    VorlixTest::CountAllocations count;
    Import imp(file);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Two vertices make one segment, so 2000 open polylines give 2000 faces in the one mesh.
    EXPECT_EQ(2000u, imp.mesh()->mNumFaces);
    // The limit grows with the input, at 64 bytes allocated per byte of file.
    EXPECT_GT(64ull * file.size(), count.Bytes());
}

TEST(DXFMalformed, EveryTruncationEndsCleanly) {
    const std::string full = MixedDrawing();
    {
        // The undamaged drawing must import first, otherwise the truncations would be cut from a
        // file that already fails. The inner scope releases this scene before they start.
        Import whole(full);
        ASSERT_NE(nullptr, whole.scene) << whole.error;
    }
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(full, VorlixTest::Corruptions::Text().NoBytes());
}

TEST(DXFMalformed, PolylineFlagsOfEveryKind) {
    // Closed and polyface bits combined with others, on lines of 0 and 1 vertices.
    for (const char* flags : {"1", "9", "65", "-1", "64"}) {
        for (int vertices = 0; vertices < 3; ++vertices) {
            SCOPED_TRACE(std::string(flags) + " / " + std::to_string(vertices));
            Dxf body;
            // The triangle keeps the drawing from being empty, so a scene is due even when the
            // polyline has too few vertices to add any geometry.
            body.triangle("t")(0, "POLYLINE")(70, flags);
            for (int i = 0; i < vertices; ++i) body.vertex(float(i), 0, 0);
            body.seqend();
            Import imp(Entities(body));
            ASSERT_NE(nullptr, imp.scene) << imp.error;
        }
    }
}

TEST(DXFMalformed, FlippedBytesEndCleanly) {
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(MixedDrawing(), VorlixTest::Corruptions::Text().NoPrefixes());
}

} // namespace

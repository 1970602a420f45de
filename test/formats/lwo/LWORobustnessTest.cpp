// LightWave objects: envelope chunks, and every prefix and flipped byte of
// files that use most chunk kinds.
#include "LWOTestHelpers.h"

#include "support/ImportHelpers.h"
#include "support/LWOWriter.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace VorlixTest::Iff;
using LwoTest::Envelope;
using LwoTest::ImportLWO;
using LwoTest::Key;
using LwoTest::RichObject;
using LwoTest::Span;
using LwoTest::SquareChunks;
using VorlixTest::BrokenFile;
using VorlixTest::ScopedTestLogger;

namespace {

// Wraps one 16-bit value as the body of a sub-chunk, the form of many LightWave settings.
std::string U2Sub(const std::string& id, uint16_t v) {
    std::string d;
    U2(d, v);
    return SubChunk(id, d);
}

// Gives ExpectAllRefused and ExpectCorruptionsEndCleanly a type they can build from file data
// alone.
struct ImportObject : ImportLWO {
    explicit ImportObject(const std::string& data) : ImportLWO(data) {}
};

TEST(LWOEnvelope, ChunksAreReadAndCheckedAgainstTheirLengths) {
    ScopedTestLogger log;
    // A span describes the interval between two keys. The LINE span follows the first key, when
    // there is no interval yet, and causes the one "Unexpected" warning; STEP and ABCD follow the
    // second key, so ABCD gets as far as the check of its mode.
    const std::string good = Envelope(SubChunk("TYPE", std::string("\0\x01", 2)) + U2Sub("PRE ", 2) +
                                      U2Sub("POST", 3) + Key(0, 1) + Span("LINE") + Key(1, 2) + Span("STEP") +
                                      Span("ABCD") + SubChunk("XXXX", "ab"));
    ImportLWO imp(Form("LWO2", SquareChunks() + good));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, log.record().count("LWO2: Unexpected SPAN chunk"));
    EXPECT_TRUE(log.record().contains("LWO2: Unknown interval interpolation mode"));
    EXPECT_TRUE(log.record().contains("LWO2: Encountered unknown ENVL subchunk"));

    // LXOB: a zero word behind the index is passed over, another word starts the sub-chunks.
    std::string lxob;
    VX(lxob, 1);
    U4(lxob, 0);
    ImportLWO modo(Form("LXOB", SquareChunks() + Chunk("ENVL", lxob + Key(0, 1))), -1, "", 0, "lxo");
    ASSERT_NE(nullptr, modo.scene) << modo.error;

    std::string past = Key(0, 1);
    // Byte 5 is the lower length byte of the sub-chunk, behind the four-byte id. The key now
    // claims 20 bytes, more than the envelope has left.
    past[5] = 20;
    // A good KEY follows each short envelope sub-chunk, so enough bytes are at hand and only the
    // sub-chunk's own length can stop the read. The CLIP bodies contain zero bytes and therefore
    // need an explicit length. The first STIL claims 0x20 = 32 bytes where 4 follow, and its
    // literal is split so that the hex escape does not swallow the letters "ab".
    const std::vector<BrokenFile> cases = {
        {"key past the envelope", Form("LWO2", SquareChunks() + Envelope(past)), "LWO2: Invalid envelope chunk length"},
        {"short KEY", Form("LWO2", SquareChunks() + Envelope(SubChunk("KEY ", "abcd") + Key(0, 0))), "LWO: KEY chunk is too small"},
        {"short TYPE", Form("LWO2", SquareChunks() + Envelope(SubChunk("TYPE", "a") + Key(0, 0))), "LWO: TYPE chunk is too small"},
        {"short PRE", Form("LWO2", SquareChunks() + Envelope(SubChunk("PRE ", "a") + Key(0, 0))), "LWO: PRE chunk is too small"},
        {"short POST", Form("LWO2", SquareChunks() + Envelope(SubChunk("POST", "a") + Key(0, 0))), "LWO: POST chunk is too small"},
        {"short SPAN", Form("LWO2", SquareChunks() + Envelope(SubChunk("SPAN", "abc") + Key(0, 0))), "LWO: SPAN chunk is too small"},
        {"clip sub-chunk past the clip", Form("LWO2", SquareChunks() + Chunk("CLIP", std::string("\0\0\0\1STIL\0\x20" "ab\0\0", 14))),
         "LWO2: Invalid CLIP subchunk length"},
        {"short ISEQ", Form("LWO2", SquareChunks() + Chunk("CLIP", std::string("\0\0\0\1ISEQ\0\4abcd", 14))),
         "LWO: ISEQ chunk is too small"},
        {"short XREF", Form("LWO2", SquareChunks() + Chunk("CLIP", std::string("\0\0\0\1XREF\0\2ab", 12))),
         "LWO: XREF chunk is too small"},
        {"empty STIL", Form("LWO2", SquareChunks() + Chunk("CLIP", std::string("\0\0\0\1STIL\0\0", 10))),
         "LWO: STIL chunk is too small"},
    };
    VorlixTest::ExpectAllRefused<ImportObject>(cases);
}

TEST(LWORobustness, RichObjectImports) {
    // The corruption test below starts from this file. Were it refused to begin with, its changed
    // copies would hardly get past the first checks.
    ImportLWO imp(RichObject());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(3u, imp.scene->mNumMeshes);
    EXPECT_EQ(2u, imp.scene->mNumMaterials);
    EXPECT_EQ("Pivot-Base", LwoTest::NameOf(imp.scene->mRootNode));
}

TEST(LWORobustness, EveryPrefixAndFlippedByteEndsCleanly) {
    // The second file is an LWOB, whose chunks, polygons and surfaces are laid out differently
    // from LWO2, so its reading is put to the same test.
    for (const std::string& file : {RichObject(), Cube().WriteB()}) {
        VorlixTest::ExpectCorruptionsEndCleanly<ImportObject>(file, VorlixTest::Corruptions::Text());
    }
}

} // namespace

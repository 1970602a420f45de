// Broken BVH files end in an error text with the file's path and line, or the
// number parser's text, and no scene; never in a crash, hang or an allocation
// the file cannot back.
#include "formats/bvh/BVHTestUtil.h"

#include "support/ImportHelpers.h"
#include "support/Robustness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace BVHTest;
using VorlixTest::BrokenFile;

namespace {

// Feeds deliberately broken texts to the BVH importer and checks how the import ends. Short
// fragments are joined into whole files, which reach the reader from memory through the Import
// helper. A table covers refusals by their message; single tests pin the position in front of a
// message, the failures on opening and the length of a message. The last two tests damage a valid
// file throughout, by cutting it and by flipping bytes.
const std::string kHead = "HIERARCHY\nROOT Hips\n{\n";
// Three channels, so a frame needs three numbers: the table's entry with two frames and five
// numbers is one short.
const std::string kRotations = "CHANNELS 3 Xrotation Yrotation Zrotation\n";
// Stops before the sample values, because their number depends on the channels declared: three go
// with kRotations, two with a two-channel line.
const std::string kMotion = "MOTION\nFrames: 1\nFrame Time: 0.1\n";

// Puts the body inside the root's braces and completes the file with one frame of three zeros. The
// body must end in a line feed, or the closing brace would stick to its last word, and it has to
// close the blocks it opens itself.
std::string Block(const std::string& body) {
    return kHead + body + "}\n" + kMotion + "0 0 0\n";
}

TEST(BVHMalformed, BrokenFiles) {
    // An entry holds a label, the file and a part of the error; where path and line precede the
    // text, they are left out. A channel count of -1 does not stop the reader at once: it takes
    // three good names and fails on the brace. With three channels, 4e9 frames run into the end of
    // the file; without channels there are no samples to run out of, so the channel check must
    // refuse. The garbage entry states its length, 8, because its zero byte would otherwise end
    // the literal.
    const std::vector<BrokenFile> cases = {
        {"lower-case header", "hierarchy\nROOT a\n{\n}\n", "Expected header string \"HIERARCHY\"."},
        {"byte-order mark", "\xEF\xBB\xBFHIERARCHY\nROOT a\n{\n}\n", "Expected header string \"HIERARCHY\"."},
        {"whitespace only", " \n\t\r\n", "Expected header string \"HIERARCHY\"."},
        {"no root", "HIERARCHY\n", "Expected root node \"ROOT\"."},
        {"JOINT at the top", "HIERARCHY\nJOINT a\n{\n}\n", "Expected root node \"ROOT\"."},
        {"root without name", "HIERARCHY\nROOT", "Expected node name, but found \"\"."},
        {"brace as name", "HIERARCHY\nROOT {\n}\n", "Expected node name, but found \"{\"."},
        {"name against its brace", "HIERARCHY\nROOT Hips{\nOFFSET 0 0 0\n}\n",
         "Expected opening brace \"{\", but found \"OFFSET\"."},
        {"joint without brace", Block("JOINT Leg\nOFFSET 0 0 0\n}\n"),
         "Expected opening brace \"{\", but found \"OFFSET\"."},
        {"end site without brace", Block("End Site\nOFFSET 0 0 0\n}\n"),
         "Expected opening brace \"{\", but found \"OFFSET\"."},
        {"End without Site", Block("End Sit\n{\n}\n"), "Expected \"End Site\" keyword, but found \"End Sit\"."},
        {"channels in an end site", Block("End Site\n{\n" + kRotations + "}\n"), "Unknown keyword \"CHANNELS\"."},
        {"unknown keyword", Block("ROTATE 1 2 3\n"), "Unknown keyword \"ROTATE\"."},
        {"lower-case keyword", Block("offset 1 2 3\n"), "Unknown keyword \"offset\"."},
        {"unclosed block", kHead + "OFFSET 0 0 0\n", "Unknown keyword \"\"."},
        {"unclosed end site", kHead + "End Site\n{\nOFFSET 0 0 0\n", "Unknown keyword \"\"."},
        {"unknown channel", Block("CHANNELS 1 Wrotation\n"), "Invalid channel specifier \"Wrotation\"."},
        {"lower-case channel", Block("CHANNELS 1 xrotation\n"), "Invalid channel specifier \"xrotation\"."},
        {"negative channel count", Block("CHANNELS -1 Xrotation Yrotation Zrotation\n"),
         "Invalid channel specifier \"}\"."},
        {"channel names cut off", kHead + "CHANNELS 3 Xrotation", "Invalid channel specifier \"\"."},
        {"offset with unit", Block("OFFSET 1.0cm 0 0\n"), "Expected a floating point number, but found \"1.0cm\"."},
        {"offset with trailing comma", Block("OFFSET 1, 0 0\n"), "Expected a floating point number, but found \"1,\"."},
        {"offset cut off", kHead + "OFFSET 0 0", "Unexpected end of file while trying to read a float"},
        {"offset that is no number", Block("OFFSET n/a 0 0\n"), "cannot be converted into a value"},
        {"offset beyond 64 bits", Block("OFFSET 99999999999999999999 0 0\n"), "resulted in overflow"},
        {"channel count that is no number", Block("CHANNELS x\n"), "cannot be converted into a value"},
        {"no motion", kHead + "}\n", "Expected beginning of motion data \"MOTION\"."},
        {"second root", kHead + "}\nROOT Other\n{\n}\n" + kMotion, "Expected beginning of motion data \"MOTION\"."},
        {"no frame count", kHead + "}\nMOTION\nFrame: 1\n", "Expected frame count \"Frames:\", but found \"Frame:\"."},
        {"frame count cut off", kHead + "}\nMOTION\nFrames:", "Unexpected end of file while trying to read a float"},
        {"no frame time", kHead + "}\nMOTION\nFrames: 1\nFrameTime: 0.1\n",
         "Expected frame duration \"Frame Time:\", but found \"FrameTime: 0.1\"."},
        {"frame time cut off", kHead + "}\nMOTION\nFrames: 1\nFrame Time:",
         "Unexpected end of file while trying to read a float"},
        {"too few samples", kHead + kRotations + "}\nMOTION\nFrames: 2\nFrame Time: 0.1\n0 0 0\n0 0\n",
         "Unexpected end of file while trying to read a float"},
        {"sample that is no number", kHead + kRotations + "}\nMOTION\nFrames: 1\nFrame Time: 0.1\n0 zero 0\n",
         "cannot be converted into a value"},
        {"negative frame count", kHead + kRotations + "}\nMOTION\nFrames: -1\nFrame Time: 0.1\n0 0 0\n",
         "Unexpected end of file while trying to read a float"},
        {"huge frame count", kHead + kRotations + "}\nMOTION\nFrames: 4e9\nFrame Time: 0.1\n0 0 0\n",
         "Unexpected end of file while trying to read a float"},
        {"huge frame count without channels", kHead + "}\nMOTION\nFrames: 4e9\nFrame Time: 0.1\n",
         "Unexpected animation channel setup at node Hips"},
        {"joint without channels", Block("JOINT Leg\n{\n}\n" + kRotations),
         "Unexpected animation channel setup at node Leg"},
        {"two channels", kHead + "CHANNELS 2 Xrotation Yrotation\n}\n" + kMotion + "0 0\n",
         "Unexpected animation channel setup at node Hips"},
        {"rotations before positions",
         kHead + "CHANNELS 6 Xrotation Yrotation Zrotation Xposition Yposition Zposition\n}\n" + kMotion +
             "0 0 0 0 0 0\n",
         "Unexpected animation channel setup at node Hips"},
        {"three positions", kHead + "CHANNELS 3 Xposition Yposition Zposition\n}\n" + kMotion + "0 0 0\n",
         "Unexpected animation channel setup at node Hips"},
        {"binary garbage", std::string("\x01\x02\xff\xfe\x00\x10 {", 8), "Expected header string \"HIERARCHY\"."},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(BVHMalformed, ErrorsNameFileAndLine) {
    // An error at the third token of the third line, with line feeds, CR LF
    // pairs and carriage returns alone (which never end a line).
    const struct {
        const char* what;
        std::string text;
        const char* line;
    } cases[] = {
        {"line feeds", "HIERARCHY\nROOT Hips\n{ OFFSET 1cm 0 0\n}\n", ":3 - "},
        {"CR LF", "HIERARCHY\r\nROOT Hips\r\n{ OFFSET 1cm 0 0\r\n}\r\n", ":3 - "},
        {"CR alone", "HIERARCHY\rROOT Hips\r{ OFFSET 1cm 0 0\r}\r", ":1 - "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Import imp(c.text);
        EXPECT_EQ(nullptr, imp.scene);
        // The whole message is compared, so a change to its separators shows here too: path, then
        // for instance ":3 - ", then the text.
        EXPECT_EQ(MemoryPath() + c.line + "Expected a floating point number, but found \"1cm\".", imp.error);
    }

    // The number parser's own failures carry no position.
    Import bad(Block("OFFSET n/a 0 0\n"));
    // The token 1cm above starts with a number and is refused for what is left over, with a
    // position; n/a fails inside the number parser, so the path must not occur in its text.
    EXPECT_EQ(std::string::npos, bad.error.find(MemoryPath())) << bad.error;
}

TEST(BVHMalformed, OpenAndSizeErrors) {
    EXPECT_EQ("Failed to open file missing.bvh.", VorlixTest::MissingFileError<BVHImporter>("missing.bvh"));
    const VorlixTest::ReaderResult empty = VorlixTest::ReadWith<BVHImporter>("", {}, "empty.bvh");
    EXPECT_EQ(nullptr, empty.scene);
    // An empty file gets the size error, not the header error that a file of mere whitespace gets
    // in the table above.
    EXPECT_EQ("File is too small.", empty.error);
}

TEST(BVHMalformed, LongTokensAreCutInMessages) {
    // The bad name has 100000 letters. The message must quote its beginning and still stay below
    // 400 characters, path and line included.
    Import imp(Block("CHANNELS 1 " + std::string(100000, 'q') + "\n"));
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("Invalid channel specifier \"qqq")) << imp.error.substr(0, 200);
    EXPECT_LT(imp.error.size(), 400u);
}

TEST(BVHMalformed, EveryTruncationEndsCleanly) {
    const std::string full = FullFile();
    // The uncut file has to import, or refusals of its prefixes would say nothing about the cuts.
    ASSERT_NE(nullptr, Import(full).scene);
    // NoBytes leaves just the cuts to try. FullFile declares 6 + 3 channels and two frames, which
    // makes 18 numbers, so a cut before the last of them leaves the samples incomplete.
    VorlixTest::ExpectCorruptionsEndCleanly(
        full, VorlixTest::Corruptions::Text().Prefixes(1, 1).NoBytes(), VorlixTest::ReadAs<Import>,
        [&full](const Import& imp, const VorlixTest::Corruption& cut) {
            // The file ends in a digit and a line feed, so size - 2 is the index of that digit. A
            // cut that gives no scene needs no check here.
            if (imp.scene) {
                // Only the very end can go: the last value's digit is complete.
                EXPECT_GE(cut.at, full.size() - 2);
            }
        });
}

TEST(BVHMalformed, FlippedBytesEndCleanly) {
    // Nothing is asked of a scene that comes out: a flipped digit can be another valid digit, and
    // the file then still imports.
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(FullFile(), VorlixTest::Corruptions::Text().NoPrefixes());
}

} // namespace

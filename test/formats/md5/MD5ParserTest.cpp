// MD5 tokenizer and the three section interpreters, run on text buffers.
#include "formats/md5/MD5Parser.h"

#include <vorlix/DeadlyImportError.h>

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace Vorlix::MD5;
using VorlixTest::ScopedTestLogger;

namespace {

/** A NUL-terminated copy the tokenizer may write into. */
struct Text {
    // The vector gives the parser memory that it may change, which a string literal would not. The
    // NUL is added by hand because a range copied from a string does not include it.
    explicit Text(const std::string& s) : buffer(s.begin(), s.end()) { buffer.push_back('\0'); }
    std::vector<char> buffer;
    // The length passed leaves out the final NUL. The parser gets a bare pointer into this buffer,
    // so the Text has to stay alive while the parser's results are used.
    MD5Parser Parse() { return MD5Parser(buffer.data(), static_cast<unsigned int>(buffer.size() - 1)); }
};

// Version line, command line and a blank line, so a test's own text starts at the beginning of a
// line.
const char* kHead = "MD5Version 10\ncommandline \"\"\n\n";

// Returns the message raised while tokenizing, or a marker that matches no real message, so a
// missing error shows up as a readable difference.
std::string ErrorOf(const std::string& s) {
    Text text(s);
    try {
        text.Parse();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

// Both kinds of line ending must give the same sections. A header without braces is a section with
// a value and an empty element list.
TEST(MD5Parser, HeaderLinesGiveOneSectionEachWithLfAndCrLf) {
    for (const std::string eol : {"\n", "\r\n"}) {
        // Prints 1 or 2, since the line ending itself would be invisible in the output.
        SCOPED_TRACE(eol.size());
        Text text("MD5Version 10" + eol + "commandline \"x\"" + eol + eol + "numJoints 2" + eol + "numMeshes 1" + eol);
        MD5Parser parser = text.Parse();
        ASSERT_EQ(2u, parser.mSections.size());
        EXPECT_EQ("numJoints", parser.mSections[0].mName);
        EXPECT_EQ("2", parser.mSections[0].mValue);
        EXPECT_EQ("numMeshes", parser.mSections[1].mName);
        EXPECT_EQ("1", parser.mSections[1].mValue);
        EXPECT_TRUE(parser.mSections[0].mElements.empty());
    }
}

// A brace opens a block only when it is exactly one blank behind the value. The elements are then
// the lines between the braces, without their leading tabs and line ends.
TEST(MD5Parser, BraceMustFollowTheValueAfterOneBlank) {
    Text one(std::string(kHead) + "frame 7 {\n\t1 2 3\n\t4\n}\n");
    MD5Parser a = one.Parse();
    ASSERT_EQ(1u, a.mSections.size());
    EXPECT_EQ("frame", a.mSections[0].mName);
    EXPECT_EQ("7", a.mSections[0].mValue);
    ASSERT_EQ(2u, a.mSections[0].mElements.size());
    EXPECT_STREQ("1 2 3", a.mSections[0].mElements[0].mText);
    EXPECT_STREQ("4", a.mSections[0].mElements[1].mText);

    // Two blanks end the header after the value; "{" names a section of its own.
    Text two(std::string(kHead) + "frame 7  {\n\t1 2 3\n}\n");
    MD5Parser b = two.Parse();
    // Just a lower bound, because the lines after the stray brace are read as sections too and
    // their number is not the point here.
    ASSERT_GE(b.mSections.size(), 2u);
    EXPECT_EQ("frame", b.mSections[0].mName);
    EXPECT_EQ("7", b.mSections[0].mValue);
    EXPECT_TRUE(b.mSections[0].mElements.empty());
    EXPECT_EQ("{", b.mSections[1].mName);

    // The last word of a header is its value.
    Text words(std::string(kHead) + "name first second\n");
    // With two words after the name, "first" is dropped and "second" is kept.
    EXPECT_EQ("second", words.Parse().mSections[0].mValue);
}

// Inside a block, a carriage return and a line feed each raise the line count, so neighbouring
// elements are two apart in such files. The test compares differences, which keeps it independent
// of the header's length.
TEST(MD5Parser, ElementLineNumbersCountCrLfTwice) {
    Text lf(std::string(kHead) + "joints {\n\ta\n\tb\n\tc\n}\n");
    MD5Parser a = lf.Parse();
    ASSERT_EQ(3u, a.mSections[0].mElements.size());
    EXPECT_EQ(1u, a.mSections[0].mElements[1].mLine - a.mSections[0].mElements[0].mLine);
    EXPECT_EQ(1u, a.mSections[0].mElements[2].mLine - a.mSections[0].mElements[1].mLine);

    Text crlf("MD5Version 10\r\ncommandline \"\"\r\n\r\njoints {\r\n\ta\r\n\tb\r\n\tc\r\n}\r\n");
    MD5Parser b = crlf.Parse();
    ASSERT_EQ(3u, b.mSections[0].mElements.size());
    EXPECT_EQ(2u, b.mSections[0].mElements[1].mLine - b.mSections[0].mElements[0].mLine);
    EXPECT_EQ(2u, b.mSections[0].mElements[2].mLine - b.mSections[0].mElements[1].mLine);
    EXPECT_STREQ("b", b.mSections[0].mElements[1].mText);
}

// Line numbers in messages start at 0. A tag without any number fails with the same message as a
// tag with the wrong one.
TEST(MD5Parser, HeaderErrorsAndShortTexts) {
    EXPECT_EQ("[MD5] Line 0: MD5 version tag is unknown (10 is expected)", ErrorOf("MD5Version 11\n"));
    EXPECT_EQ("[MD5] Line 0: MD5 version tag is unknown (10 is expected)", ErrorOf("MD5Version"));
    // After blank lines (comment lines are blank by now) the line count goes on.
    EXPECT_EQ("[MD5] Line 2: MD5 version tag is unknown (10 is expected)", ErrorOf("\n  \r\nMD5Version 9\n"));

    // The version line alone: one empty section, nothing read past the end.
    for (const char* s : {"MD5Version 10", "MD5Version 10\n", "MD5Version 10\ncmd", "MD5Version 10\ncmd\n"}) {
        SCOPED_TRACE(s);
        Text text(s);
        // The line after the version is taken as the command line whatever it says, so "cmd" does
        // not become a section. Running out of text after it still yields one section, with an
        // empty name.
        MD5Parser parser = text.Parse();
        ASSERT_EQ(1u, parser.mSections.size());
        EXPECT_EQ("", parser.mSections[0].mName);
        EXPECT_TRUE(parser.mSections[0].mElements.empty());
    }
}

// A byte-order mark and blank lines may stand before the tag. The line after the tag is still
// skipped as the command line, so numJoints is the first section.
TEST(MD5Parser, VersionTagAfterAMarkOrBlankLines) {
    for (const char* s : {"\xEF\xBB\xBFMD5Version 10\ncmd\nnumJoints 2\n", "\n\t\nMD5Version 10\ncmd\nnumJoints 2\n",
                          "\xEF\xBB\xBF  \r\n\r\nMD5Version 10\r\ncmd\r\nnumJoints 2\r\n"}) {
        SCOPED_TRACE(s);
        ScopedTestLogger logger;
        Text text(s);
        MD5Parser parser = text.Parse();
        ASSERT_EQ(1u, parser.mSections.size());
        EXPECT_EQ("numJoints", parser.mSections[0].mName);
        EXPECT_EQ("2", parser.mSections[0].mValue);
        EXPECT_FALSE(logger.record().contains("MD5Version tag has not been found"));
        // With the tag found this call must not throw, even when told that the interpreter found
        // nothing.
        parser.RequireContentWithoutVersion(false);
    }
}

// Without a tag there is no command line to skip either: the very first line of content already is
// a section. The tokenizer warns and goes on, leaving the decision to the later call.
TEST(MD5Parser, TextWithoutVersionTagStartsWithItsSections) {
    for (const char* s : {"numJoints 2\njoints {\n\ta\n}\n", "\xEF\xBB\xBF\nnumJoints 2\njoints {\n\ta\n}\n"}) {
        SCOPED_TRACE(s);
        ScopedTestLogger logger;
        Text text(s);
        MD5Parser parser = text.Parse();
        EXPECT_TRUE(logger.record().contains("MD5Version tag has not been found; reading the file without it"));
        ASSERT_EQ(2u, parser.mSections.size());
        EXPECT_EQ("numJoints", parser.mSections[0].mName);
        EXPECT_EQ("joints", parser.mSections[1].mName);
        ASSERT_EQ(1u, parser.mSections[1].mElements.size());
        // The header of joints is one line below numJoints and its element one more, which makes 2
        // with plain line feeds.
        EXPECT_EQ(2u, parser.mSections[1].mElements[0].mLine - parser.mSections[0].mLine);
        // The argument true says that the interpreter found usable content, so the missing tag is
        // forgiven.
        parser.RequireContentWithoutVersion(true);
    }
    // Without the tag, what the interpreter found decides.
    for (const char* s : {"md5version 10\n", "MD5Version10\n", "nothing here"}) {
        SCOPED_TRACE(s);
        Text text(s);
        // Tokenizing succeeds for these texts. The tag counts only in its exact case and with a
        // blank behind it, so "md5version 10" and "MD5Version10" are both treated as text without
        // one.
        MD5Parser parser = text.Parse();
        try {
            parser.RequireContentWithoutVersion(false);
            // Reached only if nothing was thrown; without it a silent return would pass the test.
            ADD_FAILURE() << "no error";
        } catch (const DeadlyImportError& e) {
            EXPECT_STREQ("[MD5] Line 0: Invalid MD5 file: MD5Version tag has not been found", e.what());
        }
    }
}

// The text stops inside the block, without a line end or closing brace. The last element is kept,
// and the end of the text closes the section.
TEST(MD5Parser, UnclosedBlockEndsTheText) {
    Text text(std::string(kHead) + "joints {\n\ta\n\tb");
    MD5Parser parser = text.Parse();
    ASSERT_EQ(1u, parser.mSections.size());
    ASSERT_EQ(2u, parser.mSections[0].mElements.size());
    EXPECT_STREQ("b", parser.mSections[0].mElements[1].mText);
}

// The command line goes to the log and not into the sections, so the closing message counts just
// numJoints.
TEST(MD5Parser, CommandLineIsLogged) {
    ScopedTestLogger logger;
    Text text("MD5Version 10\ncommandline \"-rename x\"\nnumJoints 1\n");
    text.Parse();
    EXPECT_TRUE(logger.record().contains("commandline \"-rename x\""));
    EXPECT_TRUE(logger.record().contains("[MD5] MD5Parser end. Parsed 1 sections"));
}

// ---------------------------------------------------------------------------
// Interpreters

TEST(MD5MeshParser, JointsAndMeshRecords) {
    // The declared counts are smaller than some of the indices used: two vertices but a vert 5,
    // one weight but a weight 2. Both indices stay below the number of lines in the section, so
    // the lists grow instead of the import failing. The unknown record is passed over.
    Text text(std::string(kHead) +
              "numJoints 2\nnumMeshes 1\njoints {\n"
              "\t\"origin\" -1 ( 1 2 3 ) ( 0.5 0 -0.5 )\n"
              "\tunquoted 0 ( 0 0 0 ) ( 0 0 0 )\n"
              "}\n"
              "mesh {\n\tshader \"skin\"\n\tnumverts 2\n"
              "\tvert 0 ( 0.25 0.5 ) 0 2\n"
              "\tvert 5 ( 1 1 ) 2 1\n"
              "\tnumtris 1\n\ttri 0 0 5 1\n"
              "\tnumweights 1\n\tweight 2 1 0.75 ( 4 5 6 )\n"
              "\tunknown line\n}\n");
    MD5Parser parser = text.Parse();
    MD5MeshParser mesh(parser.mSections);

    ASSERT_EQ(2u, mesh.mJoints.size());
    EXPECT_EQ("origin", mesh.mJoints[0].mName);
    EXPECT_EQ(-1, mesh.mJoints[0].mParentIndex);
    EXPECT_FLOAT_EQ(3.f, mesh.mJoints[0].mPosition.z);
    EXPECT_FLOAT_EQ(-0.5f, mesh.mJoints[0].mRotation.z);
    // Quotation marks around a joint name are optional.
    EXPECT_EQ("unquoted", mesh.mJoints[1].mName);

    ASSERT_EQ(1u, mesh.mMeshes.size());
    const MeshDesc& m = mesh.mMeshes[0];
    EXPECT_EQ("skin", m.mShader);
    // vert 5 grows the list of two to six; 2 to 4 stay zero.
    ASSERT_EQ(6u, m.mVertices.size());
    EXPECT_FLOAT_EQ(0.25f, m.mVertices[0].mUV.x);
    EXPECT_EQ(2u, m.mVertices[0].mNumWeights);
    EXPECT_EQ(0u, m.mVertices[3].mNumWeights);
    EXPECT_EQ(2u, m.mVertices[5].mFirstWeight);
    ASSERT_EQ(1u, m.mFaces.size());
    EXPECT_EQ(3u, m.mFaces[0].mNumIndices);
    EXPECT_EQ(5u, m.mFaces[0].mIndices[1]);
    // Weight 2 makes the list three long, although numweights says 1.
    ASSERT_EQ(3u, m.mWeights.size());
    EXPECT_EQ(1u, m.mWeights[2].mJoint);
    EXPECT_FLOAT_EQ(0.75f, m.mWeights[2].mWeight);
    EXPECT_FLOAT_EQ(6.f, m.mWeights[2].mOffset.z);
}

// A blank ends the quoted text before its closing mark is found, so the name is refused and the
// rest of the line is not read. The joint still takes its place in the list with default values:
// parent 0, not 3.
TEST(MD5MeshParser, QuotedNameWithBlankLeavesDefaults) {
    ScopedTestLogger logger;
    Text text(std::string(kHead) + "joints {\n\t\"left arm\" 3 ( 1 2 3 ) ( 0 0 0 )\n}\n");
    MD5Parser parser = text.Parse();
    MD5MeshParser mesh(parser.mSections);
    ASSERT_EQ(1u, mesh.mJoints.size());
    EXPECT_EQ("", mesh.mJoints[0].mName);
    EXPECT_EQ(0, mesh.mJoints[0].mParentIndex);
    EXPECT_FLOAT_EQ(0.f, mesh.mJoints[0].mPosition.x);
    EXPECT_TRUE(logger.record().contains("Expected closing quotation marks in string"));
}

// Missing numbers are handled by type. The weight line ends before its offset, and a missing float
// is first logged and then thrown as an error, whereas a missing integer becomes 0.
TEST(MD5MeshParser, MissingNumbersWarnThenFail) {
    ScopedTestLogger logger;
    Text text(std::string(kHead) + "mesh {\n\tweight 0 0 1\n}\n");
    MD5Parser parser = text.Parse();
    EXPECT_THROW(MD5MeshParser mesh(parser.mSections), std::invalid_argument);
    EXPECT_TRUE(logger.record().contains("Unexpected end of line"));

    // Missing integers read as 0 and never fail.
    Text ints(std::string(kHead) + "mesh {\n\tnumverts\n\ttri\n}\n");
    MD5Parser p2 = ints.Parse();
    MD5MeshParser m2(p2.mSections);
    EXPECT_EQ(0u, m2.mMeshes[0].mVertices.size());
    // A bare "tri" reads its index as 0 and so still makes one face.
    EXPECT_EQ(1u, m2.mMeshes[0].mFaces.size());
}

// Every record takes a line of its own, so a count or index beyond the section's line count cannot
// be right and is refused. The cases include 4294967295, the largest 32-bit number, for which
// index + 1 would wrap round to 0.
TEST(MD5MeshParser, CountsAndIndicesBeyondTheSectionFail) {
    const char* cases[] = {
        "mesh {\n\tnumverts 4000000000\n}\n",
        "mesh {\n\tnumtris 3\n\ttri 0 0 1 2\n}\n",
        "mesh {\n\tnumweights 99999999\n}\n",
        "mesh {\n\tvert 4294967295 ( 0 0 ) 0 1\n}\n",
        "mesh {\n\ttri 7 0 1 2\n}\n",
        "mesh {\n\tweight 2000000 0 1 ( 0 0 0 )\n}\n",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        Text text(std::string(kHead) + c);
        MD5Parser parser = text.Parse();
        try {
            MD5MeshParser mesh(parser.mSections);
            ADD_FAILURE() << "accepted";
        } catch (const DeadlyImportError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("exceeds the number of lines of its mesh section"))
                << e.what();
        }
    }
}

// Covers the animation sections in one text, including input that is accepted with a warning. The
// flags 63 set the six lowest bits; 64 is the next bit, so it is logged as invalid but still
// stored.
TEST(MD5AnimParser, HierarchyBaseFramesAndFrames) {
    ScopedTestLogger logger;
    Text text(std::string(kHead) +
              "numFrames 2\nnumJoints 2\nframeRate 30\nnumAnimatedComponents 999999999\n"
              "hierarchy {\n\t\"a\" -1 63 0\n\t\"b\" 0 64 6\n}\n"
              "baseframe {\n\t( 1 2 3 ) ( 0 0 0 )\n\t( 4 5 6 ) ( 0.1 0.2 0.3 )\n}\n"
              "frame 0 {\n\t1 2 3\n\t4 5 6\n}\n"
              "frame {\n\t9\n}\n"
              "frame 3 {\n}\n");
    MD5Parser parser = text.Parse();
    MD5AnimParser anim(parser.mSections);
    EXPECT_FLOAT_EQ(30.f, anim.mFrameRate);
    ASSERT_EQ(2u, anim.mAnimatedBones.size());
    EXPECT_EQ(64u, anim.mAnimatedBones[1].mFlags);
    EXPECT_EQ(6u, anim.mAnimatedBones[1].mFirstKeyIndex);
    EXPECT_TRUE(logger.record().contains("Invalid flag combination in hierarchy section"));
    ASSERT_EQ(2u, anim.mBaseFrames.size());
    EXPECT_FLOAT_EQ(0.3f, anim.mBaseFrames[1].mRotation.z);
    // The frame without an index is dropped with a warning.
    EXPECT_TRUE(logger.record().contains("A frame section must have a frame index"));
    // Three frame sections are given and two remain. Frame 3 is kept although its block is empty
    // and numFrames says 2.
    ASSERT_EQ(2u, anim.mFrames.size());
    EXPECT_EQ(0u, anim.mFrames[0].mIndex);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6}), anim.mFrames[0].mValues);
    EXPECT_EQ(3u, anim.mFrames[1].mIndex);
    EXPECT_TRUE(anim.mFrames[1].mValues.empty());
    // The 999999999 from the file is not kept. What the joints can need decides instead: six
    // components for each of the two joints.
    EXPECT_EQ(12u, anim.mNumAnimatedComponents);

    Text bad(std::string(kHead) + "frame 0 {\n\t1 x 3\n}\n");
    MD5Parser p2 = bad.Parse();
    // A word in place of a number is an error here, not a 0.
    EXPECT_THROW(MD5AnimParser a2(p2.mSections), std::invalid_argument);
}

// Each cut is stored one higher than in the file, and just the first number of a line is used: 5
// becomes 6, and "12 13" becomes 13 instead of giving a second cut.
TEST(MD5CameraParser, CutsAndFrames) {
    Text text(std::string(kHead) +
              "numFrames 2\nframeRate 60\nnumCuts 2\n"
              "cuts {\n\t5\n\t12 13\n}\n"
              "camera {\n\t( 1 2 3 ) ( 0 0 0.5 ) 90\n\t( 0 0 0 ) ( 0 0 0 ) 45.5\n}\n");
    MD5Parser parser = text.Parse();
    MD5CameraParser camera(parser.mSections);
    EXPECT_FLOAT_EQ(60.f, camera.mFrameRate);
    EXPECT_EQ((std::vector<uint32_t>{6, 13}), camera.mCuts);
    ASSERT_EQ(2u, camera.mFrames.size());
    EXPECT_FLOAT_EQ(2.f, camera.mFrames[0].mPosition.y);
    EXPECT_FLOAT_EQ(0.5f, camera.mFrames[0].mRotation.z);
    EXPECT_FLOAT_EQ(45.5f, camera.mFrames[1].mFov);
}

// The first camera line lacks its closing bracket and the field of view. The complete line below
// must not fill the gap, so reading the missing float fails. The three warnings are the two
// counted for the end of the line and the one for the bracket.
TEST(MD5CameraParser, ShortLineWarnsThriceAndNeverReadsTheNextLine) {
    ScopedTestLogger logger;
    Text text(std::string(kHead) + "camera {\n\t( 1 2 3 ) ( 0 0 0\n\t( 7 7 7 ) ( 0 0 0 ) 90\n}\n");
    MD5Parser parser = text.Parse();
    EXPECT_THROW(MD5CameraParser camera(parser.mSections), std::invalid_argument);
    EXPECT_EQ(2u, logger.record().count("Unexpected end of line"));
    EXPECT_EQ(1u, logger.record().count("Unexpected token: ) was expected"));
}

} // namespace

// Header and DATA section of STEP files: records, indices, warnings, real-world
// syntax and malformed input.
#include "StepToySchema.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>

using namespace VorlixTest::Step;

namespace {

// Catches std::exception and not one STEP type, because the table below mixes errors of the
// stream, the list parser and the header reader.
std::string HeaderError(const std::string& text) {
    try {
        ReadHeader(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

std::string Header(const std::string& schemaLine) {
    return "ISO-10303-21;\nHEADER;\nFILE_NAME('a');\n" + schemaLine + "\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n";
}

TEST(StepHeader, FileSchemaAndMagicLine) {
    struct Case {
        std::string text;
        const char* schema;
        const char* warning;
    };
    // Of several names in one list the first is taken, and of several FILE_SCHEMA entries the
    // last. An empty argument list leaves the name empty without an error, unlike the empty inner
    // list among the errors below.
    const Case cases[] = {
        {Header("FILE_SCHEMA(('IFC2X3'));"), "IFC2X3", nullptr},
        {Header("FILE_SCHEMA (('IFC2X3','IFC4'));"), "IFC2X3", "(line 4) multiple schemas currently not supported"},
        {Header("FILE_SCHEMA(('A'));\nFILE_SCHEMA(('B'));"), "B", nullptr},
        {Header("FILE_SCHEMA();"), "", nullptr},
        // A value wrapped onto the next line is joined.
        {Header("FILE_SCHEMA((\n'IFC2X3'));"), "IFC2X3", nullptr},
        {Header("/* written by hand */ FILE_SCHEMA(('S')); /* end */"), "S", nullptr},
        {"ISO-10303-21;\nHEADER;ENDSEC;\n", "", nullptr},
        {"\xEF\xBB\xBF" + Header("FILE_SCHEMA(('BOM'));"), "BOM", nullptr},
        // White space around the tokens of the first line, and the header going on after it.
        {"ISO-10303-21; " + Header("FILE_SCHEMA(('BLANK'));").substr(13), "BLANK", nullptr},
        {" \tISO-10303-21\t;\t\r\n" + Header("FILE_SCHEMA(('TABS'));").substr(14), "TABS", nullptr},
        {"\xEF\xBB\xBF ISO-10303-21 ;" + Header("FILE_SCHEMA(('BOTH'));").substr(13), "BOTH", nullptr},
        {"ISO-10303-21; HEADER; FILE_SCHEMA(('ONE LINE'));\nENDSEC;\n", "ONE LINE", nullptr},
    };
    for (const Case& c : cases) {
        VorlixTest::ScopedTestLogger log;
        std::unique_ptr<DB> db = ReadHeader(c.text);
        EXPECT_EQ(c.schema, db->Header().fileSchema) << c.text;
        EXPECT_EQ(c.warning ? 1u : 0u, log.record().count("multiple schemas")) << c.text;
        if (c.warning) {
            EXPECT_TRUE(log.record().contains(c.warning)) << c.text;
        }
        // These headers have a FILE_NAME with a single argument or none at all, so there is no
        // time stamp or application to read and the fields must stay empty.
        EXPECT_EQ("", db->Header().timestamp);
        EXPECT_EQ("", db->Header().application);
    }

    // The token has to match as a whole: "ISO-10303-210;" starts with the right characters and
    // still fails. One byte order mark is skipped, a second is not. The token alone is also
    // refused when no text but white space follows it. An unclosed list is reported by the list
    // parser, without the line prefix, and an empty text fails in the stream before the token is
    // looked at.
    const std::pair<std::string, const char*> errors[] = {
        {Header("FILE_SCHEMA(());"), "(line 4) expected FILE_SCHEMA to contain a single string literal"},
        {Header("FILE_SCHEMA((1));"), "(line 4) expected FILE_SCHEMA to contain a single string literal"},
        {Header("FILE_SCHEMA(1);"), "(line 4) expected FILE_SCHEMA to be a list"},
        {Header("FILE_SCHEMA('IFC2X3');"), "(line 4) expected FILE_SCHEMA to be a list"},
        {Header("FILE_SCHEMA(('IFC2X3'),"), "unexpected end of line while reading list"},
        {"ISO-10303-21;", "(line 1) expected magic token: ISO-10303-21"},
        {"ISO-10303-21;\n", "(line 1) expected magic token: ISO-10303-21"},
        {"ISO-10303-21; ", "(line 1) expected magic token: ISO-10303-21"},
        {"ISO-10303-21\nHEADER;\n", "(line 1) expected magic token: ISO-10303-21"},
        {"ISO-10303-210;\nHEADER;\n", "(line 1) expected magic token: ISO-10303-21"},
        {"ISO-10303-22;\nHEADER;\n", "(line 1) expected magic token: ISO-10303-21"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFISO-10303-21;\nHEADER;\n", "(line 1) expected magic token: ISO-10303-21"},
        {"", "StreamReader: File is empty or EOF is already reached"},
    };
    for (const auto& e : errors) {
        EXPECT_EQ(e.second, HeaderError(e.first)) << e.first;
    }
    try {
        // A null stream stands for a file that could not be opened and must give an error, not a
        // crash.
        ReadFileHeader(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const DeadlyImportError& e) {
        EXPECT_STREQ("StreamReader: Unable to open file", e.what());
    }
}

TEST(StepReader, RecordsIdsTypesAndArgumentText) {
    const auto schema = MakeToySchema();
    VorlixTest::ScopedTestLogger log;
    // In a record on one line, blanks outside quotes are dropped and the ones inside 'a b  c'
    // stay. The type name is matched without regard to case and kept in lower case.
    std::unique_ptr<DB> db = ReadAll(StepFile("#1 = ToyPoint ( ( 1. , 2. ) ) ;\n"
                                              "#2=TOYLINE(#1, #1, 'a b  c');\n"
                                              "#3=IFCUNKNOWNTHING(1);\n"
                                              "#4=TOYLABEL('x');\n"),
                                     *schema);
    EXPECT_EQ("TOY1", db->Header().fileSchema);
    // #3 has a type the schema does not know, so it gets no object, and the checks below show that
    // it gives no syntax warning either.
    ASSERT_EQ(3u, db->ObjectsById().size());
    EXPECT_EQ(nullptr, db->FindObject(3));

    const LazyObject& point = db->MustGetObject(1);
    EXPECT_STREQ("toypoint", point.GetType());
    // The check above compares the text. This one compares pointers: the record refers to the
    // schema's own copy of the name, one more reason why the schema has to outlive the database.
    EXPECT_EQ(schema->InternedName("toypoint"), point.GetType());
    EXPECT_STREQ("((1.,2.))", point.GetArgs());
    EXPECT_STREQ("(#1,#1,'a b  c')", db->MustGetObject(2).GetArgs());
    EXPECT_EQ(schema.get(), db->Schema());

    // Tracked types have an entry even without records.
    ASSERT_EQ(2u, db->ObjectsByType().size());
    EXPECT_EQ(1u, db->ObjectsByType().at("toypoint").count(&point));
    EXPECT_EQ(1u, db->ObjectsOfType("toyline")->size());
    // #4 was stored by its id, but toylabel is not among the tracked types, so there is no set for
    // it and the result is null, not an empty set.
    EXPECT_EQ(nullptr, db->ObjectsOfType("toylabel"));

    EXPECT_FALSE(log.record().contains("expected token"));
    EXPECT_FALSE(log.record().contains("unexpected EOF"));
    EXPECT_FALSE(db->Truncated());
    // The two index entries both come from #2, which names #1 twice; repeated references are
    // counted separately.
    EXPECT_TRUE(log.record().contains("STEP: got 3 object records with 2 inverse index entries"));

    // Nothing is built by reading.
    EXPECT_EQ(0u, db->EvaluatedCount());
    // The first use of the point parses its argument text, so this also checks that the text kept
    // by the reader is complete.
    const std::vector<double> coords = point.To<ToyPoint>().coords;
    EXPECT_EQ((std::vector<double>{1., 2.}), coords);
}

TEST(StepReader, InverseReferencesOfWhitelistedTypesOnly) {
    const auto schema = MakeToySchema();
    // Tracks no types and indexes toyline only. The unknown name "toynotthere" must be accepted
    // without effect.
    std::unique_ptr<DB> db = ReadAll(StepFile("#1=TOYPOINT((0.));\n"
                                              "#2=TOYPOINT((0.));\n"
                                              "#5=TOYLINE(#1,(#2,(#3)),'#4 and ''#6''');\n"
                                              "#6=TOYPOINT((0.));\n"
                                              "#7=TOYPAIR(#1,#2);\n"
                                              "#8=TOYLINE(#2,#2,$);\n"),
                                     *schema, {}, {"toyline", "toynotthere"});
    std::vector<std::pair<uint64_t, uint64_t>> refs(db->InverseRefs().begin(), db->InverseRefs().end());
    // Pairs of the referenced id and the id of the record that refers to it. #5 gives its three
    // references, at any list depth, but not the #4 and #6 inside its string. #8 names #2 twice
    // and so appears twice. #7 adds nothing because toypair is not in the list of indexed types.
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {{1, 5}, {2, 5}, {2, 8}, {2, 8}, {3, 5}};
    EXPECT_EQ(expected, refs);
    const auto range = db->InverseRefs().equal_range(2);
    // One entry comes from #5 and two from #8, so a caller that wants each referring record once
    // has to drop duplicates.
    EXPECT_EQ(3, std::distance(range.first, range.second));
    EXPECT_TRUE(db->ObjectsByType().empty());
}

TEST(StepReader, MultiLineRecordsAreJoined) {
    const auto schema = MakeToySchema();
    VorlixTest::ScopedTestLogger log;
    // Lines are joined without a separator, so a string broken after "wrapped" goes on directly
    // with "in". The data ends without a line break, which puts "ENDSEC;" on the same line as the
    // end of #4.
    std::unique_ptr<DB> db = ReadAll(StepFile("#1=TOYPOINT\n"
                                              "((1.,2.));\n"
                                              "#2=TOYLINE(#1,\n"
                                              "   #1,  'x'\n"
                                              ");\n"
                                              "#3=TOYLINE(#1,#1,'long text wrapped\n"
                                              "in the middle');\n"
                                              "#4=TOYPOINT((1.,\n"
                                              "2.));"),
                                     *schema);
    EXPECT_STREQ("((1.,2.))", db->MustGetObject(1).GetArgs());
    // Continuation lines keep their blanks (the splitter drops leading ones).
    EXPECT_STREQ("(#1,#1,  'x')", db->MustGetObject(2).GetArgs());
    EXPECT_EQ("long text wrappedin the middle", db->MustGetObject(3).To<ToyLine>().name.Get());
    EXPECT_STREQ("((1.,2.))", db->MustGetObject(4).GetArgs());
    // The last record ends at its ';', so "ENDSEC;" is still seen.
    EXPECT_FALSE(log.record().contains("unexpected EOF"));
    EXPECT_FALSE(log.record().contains("expected token"));
}

TEST(StepReader, MalformedRecordsWarnWithTheirLineAndAreSkipped) {
    const auto schema = MakeToySchema();
    VorlixTest::ScopedTestLogger log;
    std::unique_ptr<DB> db = ReadAll(StepFile("#1=TOYPOINT((1.));\n"
                                              "\n"
                                              "   \n"
                                              "TOYPOINT((2.));\n"     // line 9
                                              "#2 TOYPOINT((2.));\n"  // line 10
                                              "#0=TOYPOINT((3.));\n"  // line 11
                                              "#3=TOYPOINT;\n"        // line 12
                                              "#4=TOYPOINT((4.)\n"    // line 13
                                              "#5=TOYPOINT((5.))x;\n" // line 14
                                              "#1=TOYPOINT((6.));\n"  // line 15
                                              "#6=TOYPOINT((7.)\n"),  // line 16, cut by ENDSEC
                                     *schema);
    const char* const warnings[] = {
        "(line 9) expected token '#'",
        "(line 10) expected token '='",
        "(line 11) expected positive, numeric entity id",
        "(line 12) expected token '('",
        "(line 13) expected token ')'",
        "(line 14) expected token ')'",
        "(line 15) an object with the id #1 already exists",
        "(line 16) expected token ')'",
    };
    for (const char* w : warnings) {
        // One warning per bad record: a second message for the same line would raise the count.
        EXPECT_EQ(1u, log.record().count(w)) << w;
    }
    // Seven of the eight warnings contain "expected"; the one for the repeated id does not. Since
    // "unexpected" would match as well, this also rules out a warning about the end of the file.
    EXPECT_EQ(7u, log.record().count("expected"));
    ASSERT_EQ(1u, db->ObjectsById().size());
    // The later record of an id wins; the earlier one stays in the type index.
    EXPECT_STREQ("((6.))", db->MustGetObject(1).GetArgs());
    // Both records with the id #1 are in this set, so the type index can hold more objects than
    // the id map.
    EXPECT_EQ(2u, db->ObjectsOfType("toypoint")->size());
}

TEST(StepReader, RecordIdsThatAreNotNumbersEndTheRead) {
    const auto schema = MakeToySchema();
    // A missing '#' or '=' costs one record, but an id that cannot be read as a number throws out
    // of the read and no database is returned.
    EXPECT_THROW(ReadAll(StepFile("#A1=TOYPOINT((1.));\n"), *schema), std::invalid_argument);
    EXPECT_THROW(ReadAll(StepFile("#99999999999999999999=TOYPOINT((1.));\n"), *schema), std::overflow_error);
    // The bad reference is inside the arguments, which are not parsed yet. It is found during the
    // read because toyline is indexed and its text is scanned for references.
    EXPECT_THROW(ReadAll(StepFile("#1=TOYLINE(#,#1,$);\n"), *schema), std::invalid_argument);
}

TEST(StepReader, MissingDataSectionWarnsOfTheEnd) {
    const auto schema = MakeToySchema();
    // The last line of the text is never read.
    for (const std::string& text : {std::string("ISO-10303-21;\nHEADER;\nENDSEC;\nEND-ISO-10303-21;\n"),
                                    std::string("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=TOYPOINT((1.));\n")}) {
        VorlixTest::ScopedTestLogger log;
        std::unique_ptr<DB> db = ReadAll(text, *schema);
        EXPECT_TRUE(db->ObjectsById().empty()) << text;
        // Running out of lines before "ENDSEC;" of the DATA section is a warning and not an error.
        // Callers learn of it through Truncated, with whatever was read up to there.
        EXPECT_EQ(1u, log.record().count("STEP: ignoring unexpected EOF")) << text;
        EXPECT_TRUE(db->Truncated()) << text;
    }
}

TEST(StepReader, CommentsSeveralRecordsPerLineAndStringsWithDelimiters) {
    const auto schema = MakeToySchema();
    VorlixTest::ScopedTestLogger log;
    // A record ends at a ';' outside strings and comments, so "a);b" does not cut #4 short, and a
    // comment mark inside quotes is plain text.
    std::unique_ptr<DB> db = ReadAll(StepFile("/* points */\n"
                                              "#1=TOYPOINT((1.));#2=TOYPOINT((2.)); #3=TOYPOINT((3.));\n"
                                              "#4=TOYLINE(#1,#2,'a);b');/* line 4 */#5=TOYLINE(#1 /* start */,#2,\n"
                                              "'/* not a comment */');\n"
                                              "/* a comment\n"
                                              "#6=TOYPOINT((6.));\n"
                                              "over lines */ #7=TOYLINE(#1,#2,'it''s; (');\n"
                                              "#8=TOYPOINT((8.));ENDSEC;\n"
                                              "#9=TOYPOINT((9.));\n"),
                                     *schema);
    EXPECT_FALSE(log.record().contains("expected token"));
    EXPECT_FALSE(log.record().contains("unexpected EOF"));
    std::vector<uint64_t> ids;
    for (const auto& entry : db->ObjectsById()) ids.push_back(entry.first);
    // #6 is inside a comment that runs over three lines, and #9 comes after "ENDSEC;", so neither
    // may appear.
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3, 4, 5, 7, 8}), ids);
    EXPECT_STREQ("((3.))", db->MustGetObject(3).GetArgs());
    EXPECT_EQ("a);b", db->MustGetObject(4).To<ToyLine>().name.Get());
    EXPECT_EQ("/* not a comment */", db->MustGetObject(5).To<ToyLine>().name.Get());
    EXPECT_EQ("it's; (", db->MustGetObject(7).To<ToyLine>().name.Get());
    // References inside comments are not indexed.
    EXPECT_EQ(6u, db->InverseRefs().size());
}

TEST(StepReader, RecordOverManyLinesIsReadInLinearTime) {
    const auto schema = MakeToySchema();
    const size_t lines = 200000;
    std::string data = "#1=TOYPOINT((\n";
    // One element per line, so the record grows by 200000 continuation lines before it is closed.
    // #2 after it shows that the reader finds the next record again.
    for (size_t i = 0; i < lines; ++i) data += "1.5,\n";
    data += "2.5));\n#2=TOYPOINT((1.));\n";
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<DB> db = ReadAll(StepFile(data), *schema);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(2u, db->ObjectsById().size());
    // The elements are the 200000 values of the loop and the closing 2.5. The upper bound of 3 on
    // the list only causes a warning, so none are lost.
    EXPECT_EQ(lines + 1, db->MustGetObject(1).To<ToyPoint>().coords.size());
    // Re-scanning the record per line would take minutes.
    EXPECT_LT(seconds, 20.0);
}

// Reads the file and builds every record; any failure must be a std::exception.
void ReadAndBuildEverything(const std::string& text, const X::ConversionSchema& schema) {
    try {
        std::unique_ptr<DB> db = ReadAll(text, schema);
        for (const auto& entry : db->ObjectsById()) {
            try {
                // Has its own try block, so a record that fails to build does not keep the ones
                // after it from being built.
                entry.second->LazyInit();
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
}

// Holds one of each construct that the edits below should break: exponents, a typed value,
// comments, escapes, doubled quotes, a record over two lines, several records on a line, a
// reference to the missing #9 and two types that fail to build.
const std::string kRobustnessFixture = StepFile("#1=TOYPOINT((1.,2.5E-1,-3.));\n"
                                      "#2=TOYPOINT((TOYLENGTH(4.),5.));/* c */\n"
                                      "#3=TOYLINE(#1,#2,'n\\X2\\00E9\\X0\\ ''q''');\n"
                                      "#4=TOYLINE(#1,\n#9,$);#5=TOYPAIR(#3,#4);\n"
                                      "#6=TOYLABEL('x');#7=TOYBOOM();\n");

TEST(StepReader, EveryPrefixAndFlippedBytesEndCleanly) {
    const auto schema = MakeToySchema();
    const std::string& full = kRobustnessFixture;
    // Runs from the empty text up to and including the whole one, so the input is cut inside every
    // token once.
    for (size_t n = 0; n <= full.size(); ++n) {
        ReadAndBuildEverything(full.substr(0, n), *schema);
    }
    for (size_t i = 0; i < full.size(); ++i) {
        // The masks turn valid syntax into other valid-looking syntax as well as noise: 0x20 swaps
        // the case of a letter, 0x01 turns '(' into ')', 0x0B turns a quote into a comma and '('
        // into '#', and 0xFF inverts the whole byte.
        for (unsigned char mask : {0xFFu, 0x20u, 0x01u, 0x0Bu}) {
            std::string data = full;
            data[i] = static_cast<char>(data[i] ^ mask);
            ReadAndBuildEverything(data, *schema);
        }
    }
}

TEST(StepReader, RandomEditsWithSyntaxCharactersEndCleanly) {
    const auto schema = MakeToySchema();
    const char syntax[] = "()',;#=$*./\\\n \"ETX0129";
    // The fixed seed makes each run produce the same edits, so a failing round can be repeated.
    std::mt19937 random(20);
    for (int round = 0; round < 3000; ++round) {
        std::string data = kRobustnessFixture;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % data.size();
            // The size of the array includes the closing null character, which the -1 keeps out of
            // the choice.
            const char c = syntax[random() % (sizeof(syntax) - 1)];
            switch (random() % 3) {
            case 0: data[at] = c; break;
            case 1: data.insert(at, 1, c); break;
            // Removes one to four characters. A count that reaches past the end is cut by erase
            // itself, and the position is always below the size.
            default: data.erase(at, 1 + random() % 4); break;
            }
            // The next edit takes a remainder by the size, which would be a division by zero on an
            // empty text.
            if (data.empty()) data = "x";
        }
        ReadAndBuildEverything(data, *schema);
    }
}

} // namespace

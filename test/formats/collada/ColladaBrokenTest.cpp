// Broken Collada documents: each ends in an error text and no scene, never
// in a crash, a hang or an allocation sized by an unchecked count.
#include "formats/collada/ColladaTestDocs.h"

#include "support/Robustness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace ColladaTest;

namespace {

// The count is a string and is not checked against the indices, so a case can pass "many" or a
// number that doesn't fit. With the one input at offset 0, each triangle takes three indices from
// the <p>; extra inputs go in front of it.
std::string Triangles(const std::string& count, const std::string& p, const std::string& extraInputs = "") {
    return Doc("<library_geometries>" +
               Geometry("g", "<triangles count=\"" + count +
                                 "\"><input semantic=\"VERTEX\" source=\"#g-vtx\" offset=\"0\"/>" + extraInputs +
                                 "<p>" + p + "</p></triangles>") +
               "</library_geometries>" + VisualScene("<node><instance_geometry url=\"#g\"/></node>"));
}

} // namespace

// Each case holds a label, the document and a text expected in the error. The numbers follow from
// the mesh: index 99 is refused against 4 positions, and 2 triangles need 6 indices where 5 are
// given. The binary case passes its length explicitly, since a plain literal would end at its
// first zero byte.
TEST(ColladaBroken, RefusedDocuments) {
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"not xml", "this is not a collada file at all", "XML parse error"},
        {"unclosed element", Doc(VisualScene("<node>")), "XML parse error"},
        {"mismatched end", "<?xml version=\"1.0\"?><COLLADA><asset></unit></COLLADA>", "XML parse error"},
        {"binary junk", std::string("\x01\x02\x03\xff\xfe<<<>>>&&&\x00\x00\x7f garbage", 26), "Collada: "},
        {"too small", "<a/>", "File is too small"},
        {"no scene", Doc("<library_geometries>" + Geometry("g", TwoTriangles("g")) + "</library_geometries>"),
         "Collada: File came out empty. Something is wrong here."},
        {"index out of range", Triangles("1", "0 1 99"), "Invalid data index (99/4) in primitive specification"},
        {"index count", Triangles("2", "0 1 2 0 2"), "Expected different index count in <p> element."},
        {"absurd count", Triangles("2147483647", "0 1 2"), "Expected different index count in <p> element."},
        {"count not a number", Triangles("many", "0 1 2"), "cannot be converted into a value"},
        {"bad float", Doc("<library_geometries><geometry id=\"g\"><mesh><source id=\"s\"><float_array id=\"a\" "
                          "count=\"2\">1 x</float_array></source></mesh></geometry></library_geometries>"),
         "cannot be converted into a value"},
        {"missing id", Doc("<library_geometries><geometry><mesh/></geometry></library_geometries>"),
         "Expected attribute \"id\" for element <geometry>."},
        {"element where text belongs", Doc("<asset><up_axis><x/>Y_UP</up_axis></asset>" + VisualScene("")),
         "Invalid contents in element \"n\"."},
        {"text after an element", Doc("<asset><up_axis>Y_UP<x/></up_axis></asset>" + VisualScene("")),
         "Expected end of <up_axis> element."},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(ColladaBroken, EveryTruncationEndsCleanly) {
    // Taken by value, since the trimming below changes the text and the elements of an initializer
    // list are const.
    for (std::string full : {FullDocument(), VariedFormsDocument()}) {
        while (full.back() == '\n') full.pop_back(); // every shorter text lacks the end tag
        {
            // The untouched document has to import first; otherwise a missing scene for its
            // shortened forms would prove nothing.
            Import whole(full);
            ASSERT_NE(nullptr, whole.scene) << whole.error;
        }
        VorlixTest::ExpectCorruptionsEndCleanly(
            full, VorlixTest::Corruptions::Text().Prefixes(5).NoBytes(), VorlixTest::ReadAs<Import>,
            [](const Import& imp, const VorlixTest::Corruption&) { EXPECT_EQ(nullptr, imp.scene); });
    }
}

TEST(ColladaBroken, ChangedCharactersEndCleanly) {
    // Whatever the change does, the import either succeeds or says why not.
    for (const std::string& full : {FullDocument(), VariedFormsDocument()}) {
        // Counted per document and checked after the run: if no change were ever refused, the
        // changes would not be reaching anything the importer checks.
        size_t refused = 0;
        // The replacements hit numbers and references alike: a '9' can raise a count or an index,
        // a '-' can make it negative, a '#' is no digit, and a space can split one value in two.
        // Some changes fall on harmless text, so the callback demands no particular outcome.
        VorlixTest::ExpectCorruptionsEndCleanly(
            full, VorlixTest::Corruptions().NoPrefixes().Bytes(19).SetTo({'9', '-', '#', ' '}),
            VorlixTest::ReadAs<Import>, [&refused](const Import& imp, const VorlixTest::Corruption&) {
                if (!imp.scene) ++refused;
            });
        EXPECT_GT(refused, 0u);
    }
}

// Broken AC3D files end in an error text and no scene, or in the reader's log
// message and a sound scene; never in a crash, a hang or an allocation the
// file cannot back.
#include "formats/ac3d/ACTestUtil.h"

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace ACTest;
using VorlixTest::BrokenFile;
using VorlixTest::ScopedTestLogger;

namespace {

// Feeds the AC3D reader damaged texts and fixes how each import ends. The first test expects a
// refusal with a given error text, the second a scene with an exact mesh count and, for most rows,
// a log message. The last two derive their inputs from one intact file by cutting it short or
// changing its bytes. All but the missing and the empty file of the first test go through Import,
// which adds scene validation, so a surviving scene has also passed the structure checks.
TEST(AC3DMalformed, RefusedFiles) {
    // Supplies the magic and one complete material, so rows that start with it get past the
    // signature check and fail on what follows.
    const std::string h = Header();
    // A row holds a label, the file text and the expected error. The NUL row builds its string
    // with an explicit length, since a plain literal would end at the NUL and add nothing; the
    // intact quad behind it would otherwise give a mesh.
    const std::vector<BrokenFile> cases = {
        {"tiny file", "AC3Db\n", "File is too small"},
        {"lower-case magic", "ac3db\n" + Quad(), "AC3D: No valid AC3D file, magic sequence not found"},
        {"other text", "OBJECT poly\nkids 0\n", "AC3D: No valid AC3D file, magic sequence not found"},
        {"no object", h + "\n\n", "AC3D: No meshes have been loaded"},
        {"object line without separator", h + "OBJECTpoly\nkids 0\n", "AC3D: No meshes have been loaded"},
        {"objects without vertices", h + "OBJECT world\nkids 1\nOBJECT poly\nkids 0\n",
         "An unknown error occured during converting"},
        {"references announced, none there", h + "OBJECT poly\nnumvert 1\n0 0 0\nnumsurf 1\nSURF 0\nmat 0\nrefs 1\n",
         "An unknown error occured during converting"},
        {"text after a NUL is not read", h + std::string("\0", 1) + Quad(), "AC3D: No meshes have been loaded"},
        {"vertex with garbage", h + "OBJECT poly\nnumvert 1\n1 x 2\nkids 0\n", "cannot be converted into a value"},
        {"reference with garbage", h + "OBJECT poly\nnumvert 1\n0 0 0\nnumsurf 1\nSURF 0\nrefs 1\n0 a b\nkids 0\n",
         "cannot be converted into a value"},
        {"references overrunning keywords",
         h + "OBJECT poly\nnumvert 1\n0 0 0\nnumsurf 1\nSURF 0\nrefs 5\n0 0 0\nkids 0\n",
         "cannot be converted into a value"},
        {"material colour with garbage", h + "MATERIAL \"x\" rgb red 0 0\n" + Quad(), "cannot be converted into a value"},
        {"number overflow", h + "OBJECT poly\nloc 99999999999999999999 0 0\nkids 0\n", "resulted in overflow"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);

    EXPECT_EQ("Failed to open AC3D file gone.ac.", VorlixTest::MissingFileError<AC3DImporter>("gone.ac"));
    // Zero bytes have an error of their own, apart from the "too small" one that the six bytes of
    // the first row get.
    EXPECT_EQ("File is empty", (VorlixTest::ReadWith<AC3DImporter>("", {}, "empty.ac").error));
}

// Damage the reader works around: the import must still give a scene, and the intact parts must
// still give their meshes.
TEST(AC3DMalformed, SurvivingFiles) {
    struct Case {
        const char* what;
        std::string text;
        // Null where no particular message is expected; the log is then not looked at.
        const char* log;
        // Exact count, so a lost mesh and a surplus one both fail the row.
        unsigned int meshes;
    };
    const std::string h = Header();
    // Four references, one for each entry of the vertex list below; a reference line is a vertex
    // index followed by two texture coordinates.
    const std::string surface = "SURF 0\nmat 0\nrefs 4\n0 0 0\n1 0 0\n2 0 0\n3 0 0\n";
    const std::string quadSurface = "numsurf 1\n" + surface;
    const std::string vertices = "numvert 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    // The huge counts, 4000000000, still fit an unsigned 32-bit integer, so the number itself
    // parses and it is the data behind it that runs out. In the flag row, octal 017 is 15 and has
    // the unknown low digit 0xf, while decimal 33 is 0x21; both quads still give a mesh, hence 2.
    const Case cases[] = {
        {"version that is no digit", "AC3Dz\n" + Quad(), "AC3D file format version: -1", 1},
        {"vertex count beyond the file", h + "OBJECT poly\nnumvert 4000000000\n0 0 0\n1 0 0\n1 1 0\nkids 0\n",
         "AC3D: Unexpected token: not all vertices have been parsed yet", 1},
        {"vertex list at the end", h + "OBJECT poly\nnumvert 4000000000\n0 0 0\n1 0 0\n",
         "AC3D: Unexpected EOF: not all vertices have been parsed yet", 1},
        {"surface count beyond the file", h + "OBJECT poly\n" + vertices + "numsurf 4000000000\n" +
                                              surface + "kids 0\n",
         "AC3D: Unexpected token: not all surfaces have been parsed yet", 1},
        {"surface count at the end", h + "OBJECT poly\n" + vertices + "numsurf 4000000000\n" + surface,
         "AC3D: Unexpected EOF: not all surfaces have been parsed yet", 1},
        {"reference count beyond the file", h + "OBJECT poly\n" + vertices + "numsurf 1\nSURF 0\nrefs 4000000000\n0 0 0\n1 0 0\n2 0 0\n",
         "AC3D: Unexpected EOF: surface references are incomplete", 1},
        {"kids count beyond the file", h + "OBJECT world\nkids 4000000000\n" + Quad() + Quad(), nullptr, 2},
        {"vertex index out of range", h + "OBJECT poly\n" + vertices + "numsurf 1\nSURF 0\nmat 0\nrefs 3\n4294967295 0 0\n7 0 0\n1 0 0\nkids 0\n",
         "AC3D: Invalid vertex reference", 1},
        {"material index out of range", h + Quad("", "mat 4294967295\n"), "AC3D: material index is out of range", 1},
        {"reference without texture coordinates", h + "OBJECT poly\n" + vertices + "numsurf 1\nSURF 0\nmat 0\nrefs 3\n0\n1\n2\nkids 0\n",
         "AC3D: Unexpected EOF/EOL", 1},
        {"surface cut off", h + "OBJECT poly\n" + vertices + "numsurf 1\nSURF 0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0",
         "AC3D: Unexpected EOF: surface is incomplete", 1},
        {"no kids line", h + "OBJECT poly\n" + vertices + quadSurface, "AC3D: Unexpected EOF: 'kids' line was expected", 1},
        {"crease without its angle", h + Quad("crease\n"), "AC3D: crease without an angle; using 61 degrees", 1},
        {"crease and blanks", h + Quad("crease  \t\n"), "AC3D: crease without an angle; using 61 degrees", 1},
        {"crease at the end", h + Quad() + "OBJECT poly\ncrease", "AC3D: crease without an angle; using 61 degrees",
         1},
        {"texrep alone", h + Quad("texrep\n"), "AC3D: Unexpected EOF/EOL", 1},
        {"texrep with one value", h + Quad("texture \"t\"\ntexrep 2\n"), "AC3D: Unexpected EOF/EOL", 1},
        {"rot cut short", h + Quad("rot 1 0 0 0 1\n"), "AC3D: Unexpected EOF/EOL", 1},
        {"name without quotes", h + Quad("name box\n"), "AC3D: Unexpected EOF/EOL in string", 1},
        {"name at the end of the text", h + Quad() + "OBJECT poly\nname", "AC3D: Unexpected EOF/EOL in string", 1},
        {"name with a blank at the end", h + Quad() + "OBJECT poly\nname ", "AC3D: Unexpected EOF/EOL in string", 1},
        {"texture name unterminated", h + Quad("texture \"t.png\n"), "AC3D: Unexpected EOF/EOL in string", 1},
        {"material name unterminated", "AC3Db\nMATERIAL \"red rgb 1 0 0\n" + Quad(), "AC3D: Unexpected EOF/EOL in string", 1},
        {"material line empty", "AC3Db\nMATERIAL \n" + Quad(), "AC3D: Unexpected EOF/EOL", 1},
        {"material at the end", "AC3Db\n" + Quad() + "MATERIAL", "AC3D: Unexpected EOF/EOL", 1},
        {"material keyword missing", "AC3Db\nMATERIAL \"x\" amb 1 1 1\n" + Quad(), "AC3D: Unexpexted token. rgb was expected.", 1},
        {"unknown surface kind", h + Quad("", "mat 0\n", "SURF 0x1f"),
         "AC3D: The type flag of a surface is unknown", 1},
        {"octal and decimal flags", h + Quad("", "mat 0\n", "SURF 017") +
                                        Quad("", "mat 0\n", "SURF 33"),
         "AC3D: The type flag of a surface is unknown", 2},
        {"binary garbage", "AC3Db\n" + std::string("\x01\x02\xff\xfe junk") + "\n" + Quad(), nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each row and before the import, so a message of an earlier row cannot
        // satisfy the check below.
        ScopedTestLogger log;
        Import imp(c.text);
        // Stops the whole test at the first row without a scene, because the next check reads
        // through the pointer.
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(c.meshes, imp.scene->mNumMeshes);
        if (c.log) {
            EXPECT_TRUE(log.record().contains(c.log));
        }
    }
}

// Cuts the full sample at many lengths. The sample has materials, a light, a texture, a subdivided
// polygon and a line, so cuts fall into many kinds of block.
TEST(AC3DMalformed, EveryTruncationEndsCleanly) {
    const std::string full = FullFile();
    // The intact text has to load first; otherwise the shortened ones would be refused for a
    // reason unrelated to the cut.
    ASSERT_NE(nullptr, Import(full).scene);
    // Byte changes are switched off here because the next test covers them.
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(full, VorlixTest::Corruptions::Text().Prefixes(1, 8).NoBytes());
}

// The counterpart of the test above: same sample and same text corruptions, but with the cuts
// switched off and the byte changes left on.
TEST(AC3DMalformed, FlippedBytesEndCleanly) {
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(FullFile(), VorlixTest::Corruptions::Text().NoPrefixes());
}

} // namespace

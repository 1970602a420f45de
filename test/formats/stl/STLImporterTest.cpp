// STL reader: binary and text forms, header and facet colours, recognition
// and malformed files.
#include "formats/stl/STLImporter.h"
#include "formats/stl/STLTestFiles.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "core/MemoryIOSystem.h"
#include "support/BinaryWriter.h"
#include "support/TestFiles.h"
#include "support/ImportHelpers.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace STLTest;
using VorlixTest::ExpectColor;
using VorlixTest::ExpectVector;
using VorlixTest::PutF32;
using VorlixTest::PutU16;
using VorlixTest::PutU32;
using VorlixTest::PutVector;
using VorlixTest::ScopedTestLogger;

namespace {

// One importer per import, with the reader registered and the scene validated.
struct Import : VorlixTest::MemoryImport<STLImporter> {
    // The flags argument replaces the default and is not added to it. A test that wants validation
    // plus another step has to name both, and a test that passes 0 runs without validation.
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "stl", flags) {}

    // Reads from the first material, so the caller must already have asserted that the scene
    // exists. A missing key is recorded as a failure with the key's name, and the test then goes
    // on with whatever the colour object holds.
    vxColor4D color(const char* key) const {
        vxColor4D c;
        EXPECT_EQ(vxReturn_SUCCESS, vxGetMaterialColor(scene->mMaterials[0], key, 0, 0, &c)) << key;
        return c;
    }
};

// ---------------------------------------------------------------------------
// Binary form

TEST(STLImporterBinary, ReadsFacetsNormalsFacesAndDefaultMaterial) {
    // The second facet differs from the first in both position and normal, so swapped facets or a
    // normal carried over from the one before would show up below.
    Facet second = MakeFacet(5.f);
    second.normal = vxVector3D(1.f, 0.f, 0.f);
    // No count is passed, so BinarySTL writes the real one, 2. The file is then 80 + 4 + 2 * 50 =
    // 184 bytes long, which is the size the binary form requires.
    Import imp(BinarySTL("binary file", {MakeFacet(0.f), second}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    // The root's name is a fixed string for the binary form; the header text "binary file" is not
    // used for it.
    EXPECT_STREQ("<STL_BINARY>", imp.scene->mRootNode->mName.data);
    ASSERT_EQ(1u, imp.scene->mRootNode->mNumMeshes);
    EXPECT_EQ(0u, imp.scene->mRootNode->mMeshes[0]);
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumFaces);
    ASSERT_EQ(6u, mesh->mNumVertices);
    // Facets do not share vertices: facet i owns vertices 3i to 3i + 2, so the second face has the
    // indices 3, 4 and 5.
    for (unsigned int i = 0; i < 2; ++i) {
        ASSERT_EQ(3u, mesh->mFaces[i].mNumIndices);
        for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(3 * i + k, mesh->mFaces[i].mIndices[k]);
    }
    ExpectVector(mesh->mVertices[0], 0.f, 0.f, 0.f);
    // Vertex 4 is the middle corner of the second facet, at base 5 + 1 = 6.
    ExpectVector(mesh->mVertices[4], 6.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[5], 5.f, 1.f, 0.f);
    // The file stores one normal per facet, and the reader copies it to all three corners.
    for (unsigned int k = 0; k < 3; ++k) ExpectVector(mesh->mNormals[k], 0.f, 0.f, 1.f);
    for (unsigned int k = 3; k < 6; ++k) ExpectVector(mesh->mNormals[k], 1.f, 0.f, 0.f);
    // Both attribute words are 0, so no facet carries a colour and no colour array is created.
    EXPECT_EQ(nullptr, mesh->mColors[0]);
    EXPECT_EQ(vxPrimitiveType_TRIANGLE, mesh->mPrimitiveTypes);

    // With no colour in the file there is still one material, because the mesh needs something to
    // refer to. Its ambient value is much darker than its diffuse and specular grey.
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    vxString name;
    ASSERT_EQ(vxReturn_SUCCESS, vxGetMaterialString(imp.scene->mMaterials[0], VX_MATKEY_NAME, &name));
    EXPECT_STREQ("DefaultMaterial", name.data);
    ExpectColor(imp.color("$clr.diffuse"), 0.6f, 0.6f, 0.6f, 1.f);
    ExpectColor(imp.color("$clr.specular"), 0.6f, 0.6f, 0.6f, 1.f);
    ExpectColor(imp.color("$clr.ambient"), 0.05f, 0.05f, 0.05f, 1.f);
}

// The size decides the form, and the header's bytes are never taken as text:
// neither "solid" nor byte-order marks at its start change how it is read.
TEST(STLImporterBinary, HeaderThatLooksLikeTextIsStillBinary) {
    // The UTF-32 entry passes its length explicitly, since a string built from the bare literal
    // would stop at the first NUL and lose the rest of the header.
    const std::string headers[] = {
        "solid but binary",
        std::string("\xEF\xBB\xBF" "UTF-8 mark"),
        std::string("\xFF\xFE" "UTF-16 mark"),
        std::string("\xFE\xFF" "UTF-16 big-endian mark"),
        std::string("\xFF\xFE\0\0 UTF-32 mark", 17),
    };
    for (const std::string& header : headers) {
        SCOPED_TRACE(header);
        // Two facets make 184 bytes whatever the header says, and that agreement between size and
        // count is what selects the binary form. The malformed "solid x" case below has a wrong
        // count and is read as text instead.
        Import imp(BinarySTL(header, {MakeFacet(2.f), MakeFacet(7.f)}));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_STREQ("<STL_BINARY>", imp.scene->mRootNode->mName.data);
        ASSERT_EQ(2u, imp.mesh()->mNumFaces);
        ExpectVector(imp.mesh()->mVertices[1], 3.f, 0.f, 0.f);
        ExpectVector(imp.mesh()->mVertices[5], 7.f, 1.f, 0.f);
    }
}

TEST(STLImporterBinary, HeaderColorBecomesMaterialColor) {
    // The logger has to exist before the import starts, or the message checked at the end would
    // not be captured.
    ScopedTestLogger log;
    // The colour bytes are appended one character at a time because a NUL inside a literal would
    // end it early. They are red, green, blue and alpha: 255, 0, 0, 255 becomes 1, 0, 0, 1. The
    // tag stands in the middle of the header, so the reader has to search for it.
    const std::string header = std::string("made by X COLOR=") + '\xff' + '\0' + '\0' + '\xff' + " rest";
    Import imp(BinarySTL(header, {MakeFacet(0.f)}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ExpectColor(imp.color("$clr.diffuse"), 1.f, 0.f, 0.f, 1.f);
    ExpectColor(imp.color("$clr.specular"), 1.f, 0.f, 0.f, 1.f);
    // A header colour alone goes into the material; vertex colours appear only when a facet has a
    // colour of its own.
    EXPECT_EQ(nullptr, imp.mesh()->mColors[0]);
    EXPECT_TRUE(log.record().contains("STL: Taking code path for Materialise files"));
}

// A "COLOR=" right behind a partial match, and one whose colour bytes would
// run past the header.
TEST(STLImporterBinary, HeaderColorSearch) {
    // The first C matches the start of the tag and the second breaks the match, yet that second C
    // is where the real tag begins. A search that skipped the character it failed on would miss
    // it. The bytes 0, 255, 0, 255 then give opaque green.
    const std::string behindPartial = std::string("CCOLOR=") + '\x00' + '\xff' + '\x00' + '\xff';
    Import found(BinarySTL(behindPartial, {MakeFacet(0.f)}));
    ASSERT_NE(nullptr, found.scene) << found.error;
    ExpectColor(found.color("$clr.diffuse"), 0.f, 1.f, 0.f, 1.f);

    // 74 + 6 = 80, so the tag fills the header to its last byte. The four bytes behind it belong
    // to the facet count and must not be taken as a colour, which is why the default grey is
    // expected.
    std::string atEnd(74, 'x');
    atEnd += "COLOR=";
    Import outside(BinarySTL(atEnd, {MakeFacet(0.f)}));
    ASSERT_NE(nullptr, outside.scene) << outside.error;
    ExpectColor(outside.color("$clr.diffuse"), 0.6f, 0.6f, 0.6f, 1.f);
}

// Attribute word 0x801F: the low field is blue without a header colour and
// red with one; uncoloured facets keep the object colour.
TEST(STLImporterBinary, FacetColors) {
    ScopedTestLogger log;
    // Bit 15 marks a facet as coloured, and below it lie three fields of five bits. The first
    // facet has the bit clear. The third fills the middle field with 31, its maximum, which is
    // green at full strength.
    const std::vector<Facet> facets = {MakeFacet(0.f), MakeFacet(1.f, 0x801F), MakeFacet(2.f, 0x8000 | (31 << 5))};

    Import plain(BinarySTL("plain", facets));
    ASSERT_NE(nullptr, plain.scene) << plain.error;
    const vxColor4D* c = plain.mesh()->mColors[0];
    ASSERT_NE(nullptr, c);
    // Once one facet is coloured the whole mesh has a colour array, so the uncoloured facet needs
    // a value too. It gets the default grey with alpha 0.6, while the material's grey has alpha 1.
    for (int k = 0; k < 3; ++k) ExpectColor(c[k], 0.6f, 0.6f, 0.6f, 0.6f);
    for (int k = 3; k < 6; ++k) ExpectColor(c[k], 0.f, 0.f, 1.f, 1.f);
    for (int k = 6; k < 9; ++k) ExpectColor(c[k], 0.f, 1.f, 0.f, 1.f);
    ExpectColor(plain.color("$clr.diffuse"), 0.6f, 0.6f, 0.6f, 1.f);
    // Counted before the second import runs, so the single message can only come from the first
    // one.
    EXPECT_EQ(1u, log.record().count("STL: Mesh has vertex colors"));

    // 0x33, 0x66 and 0x99 are 51, 102 and 153, which divided by 255 give 0.2, 0.4 and 0.6.
    const std::string header = std::string("COLOR=") + '\x33' + '\x66' + '\x99' + '\xff';
    Import materialise(BinarySTL(header, facets));
    ASSERT_NE(nullptr, materialise.scene) << materialise.error;
    c = materialise.mesh()->mColors[0];
    ASSERT_NE(nullptr, c);
    // The uncoloured facet now takes the header colour in place of the grey, including its alpha
    // of 1.
    for (int k = 0; k < 3; ++k) ExpectColor(c[k], 0.2f, 0.4f, 0.6f, 1.f);
    for (int k = 3; k < 6; ++k) ExpectColor(c[k], 1.f, 0.f, 0.f, 1.f);
    // A facet colour was found, so the material keeps the grey.
    ExpectColor(materialise.color("$clr.diffuse"), 0.6f, 0.6f, 0.6f, 1.f);
}

// Many facets cross the reader's block boundaries.
TEST(STLImporterBinary, ManyFacetsKeepTheirOrder) {
    std::vector<Facet> facets;
    // Each facet's base is its own index, so a lost or repeated block would shift the values. Only
    // the last facet is coloured, which means the colour array is first needed after 19999 facets
    // have gone by without one.
    for (int i = 0; i < 20000; ++i) facets.push_back(MakeFacet(static_cast<float>(i), i == 19999 ? 0x8000 : 0));
    Import imp(BinarySTL("many", facets), 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(20000u, imp.mesh()->mNumFaces);
    // The middle corner of facet i lies at x = i + 1. The step of 997 is odd, so the samples fall
    // at different places within blocks whose size is a power of two.
    for (unsigned int i = 0; i < 20000; i += 997) ExpectVector(imp.mesh()->mVertices[3 * i + 1], i + 1.f, 0.f, 0.f);
    // 0x8000 has the colour bit set and all three fields at zero, so it means opaque black and not
    // "no colour". The facet just before it must have been filled with the default grey.
    ExpectColor(imp.mesh()->mColors[0][3 * 19999], 0.f, 0.f, 0.f, 1.f);
    ExpectColor(imp.mesh()->mColors[0][3 * 19998], 0.6f, 0.6f, 0.6f, 0.6f);
}

// The binary file is read from disk as well as from memory.
TEST(STLImporterBinary, ReadsFromFile) {
    const std::string path = VorlixTest::WriteTempFile("stl_binary_file.stl", BinarySTL("disk", {MakeFacet(3.f)}));
    // The importer is used directly here because the Import helper feeds the reader from memory
    // and would bypass the file on disk.
    Importer importer;
    importer.RegisterLoader(new STLImporter());
    const vxScene* scene = importer.ReadFile(path, vxProcess_ValidateDataStructure);
    ASSERT_NE(nullptr, scene) << importer.GetErrorString();
    ExpectVector(scene->mMeshes[0]->mVertices[2], 3.f, 1.f, 0.f);
}

// ---------------------------------------------------------------------------
// Text form

TEST(STLImporterAscii, ReadsFacetsAndName) {
    // Only the first word after "solid" becomes the name. The second normal uses a decimal comma
    // and an exponent: "1,5" is read as 1.5 and "-2e1" as -20.
    const std::string text = "solid cube extra words\n" + AsciiFacet(0.f) + AsciiFacet(4.f, "normal 1,5 0 -2e1") +
                             "endsolid cube\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("cube", imp.scene->mRootNode->mName.data);
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumFaces);
    ASSERT_EQ(6u, mesh->mNumVertices);
    ExpectVector(mesh->mVertices[3], 4.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[4], 5.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[5], 4.f, 1.f, 0.f);
    ExpectVector(mesh->mNormals[0], 0.f, 0.f, 1.f);
    for (int k = 3; k < 6; ++k) ExpectVector(mesh->mNormals[k], 1.5f, 0.f, -20.f);
    // The third index minus the first is 5 - 3 = 2, so the second face also refers to three
    // consecutive vertices.
    EXPECT_EQ(2u, mesh->mFaces[1].mIndices[2] - mesh->mFaces[1].mIndices[0]);
    ExpectColor(imp.color("$clr.diffuse"), 0.6f, 0.6f, 0.6f, 1.f);
}

// Real files write the keywords in upper or mixed case too.
TEST(STLImporterAscii, KeywordsInAnyCase) {
    // The second text also has blanks and a tab before the first keyword and no name after the
    // last one; both must be accepted. The nine coordinates all differ, so mixed-up components
    // would be noticed.
    const std::string texts[] = {
        "SOLID PART\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 1 2 3\nVERTEX 4 5 6\nVERTEX 7 8 9\nENDLOOP\nENDFACET\n"
        "ENDSOLID PART\n",
        "  \tSolid Part\nFacet Normal 0 0 1\nOuter Loop\nVertex 1 2 3\nVertex 4 5 6\nVertex 7 8 9\nEndLoop\n"
        "EndFacet\nEndSolid\n",
    };
    for (const std::string& text : texts) {
        Import imp(text);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ASSERT_EQ(1u, imp.mesh()->mNumFaces);
        ExpectVector(imp.mesh()->mVertices[2], 7.f, 8.f, 9.f);
    }
}

TEST(STLImporterAscii, UnnamedSolid) {
    // A carriage return directly after the keyword must count as the end of the line. If it were
    // taken as a name, the fallback name would not appear.
    Import imp("solid\r\n" + AsciiFacet(0.f) + "endsolid\r\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("<STL_ASCII>", imp.scene->mRootNode->mName.data);
}

TEST(STLImporterAscii, OnlyTheFirstSolidIsRead) {
    // The facet counts tell the possible mistakes apart: reading both solids would give 3 facets
    // and keeping the last would give 2, while the first alone has 1.
    Import imp("solid a\n" + AsciiFacet(0.f) + "endsolid a\nsolid b\n" + AsciiFacet(9.f) + AsciiFacet(8.f) +
               "endsolid b\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(1u, imp.mesh()->mNumFaces);
}

TEST(STLImporterAscii, MissingEndsolidKeepsFacets) {
    ScopedTestLogger log;
    // The text stops after a complete facet. Reaching the end there is only worth a log message,
    // and both facets are kept.
    Import imp("solid open\n" + AsciiFacet(0.f) + AsciiFacet(1.f));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(2u, imp.mesh()->mNumFaces);
    EXPECT_TRUE(log.record().contains("STL: unexpected EOF. 'endsolid' keyword was expected"));
}

TEST(STLImporterAscii, FacetWithoutNormalHasZeroNormals) {
    ScopedTestLogger log;
    // The empty argument leaves the word "facet" alone on its line. The corner checked below shows
    // that the reader did not use up the following keywords while looking for a normal.
    Import imp("solid n\n" + AsciiFacet(0.f, "") + "endsolid\n");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    for (int k = 0; k < 3; ++k) ExpectVector(imp.mesh()->mNormals[k], 0.f, 0.f, 0.f);
    ExpectVector(imp.mesh()->mVertices[1], 1.f, 0.f, 0.f);
    EXPECT_TRUE(log.record().contains("STL: a facet normal vector was expected but not found"));
}

// Exporters write "nan" for normals they could not compute; the file is read
// and the invalid-data step drops the normals when asked.
TEST(STLImporterAscii, NanNormalsAreReadAndCleanedOnRequest) {
    // The spellings vary in case, sign and length on purpose: "nan", "-NaN", "Inf" and "-infinity"
    // must all be accepted as numbers.
    const std::string text = "solid n\n" + AsciiFacet(0.f, "normal nan nan nan") +
                             AsciiFacet(2.f, "normal -NaN Inf -infinity") + "endsolid\n";
    // This import runs with the default validation, so normals that are not finite must also get
    // past that step.
    Import plain(text);
    ASSERT_NE(nullptr, plain.scene) << plain.error;
    ASSERT_EQ(2u, plain.mesh()->mNumFaces);
    EXPECT_TRUE(std::isnan(plain.mesh()->mNormals[0].x));
    EXPECT_TRUE(std::isinf(plain.mesh()->mNormals[3].y));
    EXPECT_TRUE(std::isinf(plain.mesh()->mNormals[3].z) && plain.mesh()->mNormals[3].z < 0.f);
    // The corner after the odd normals is still correct, 2 + 1 = 3, so each word was consumed at
    // its full length.
    ExpectVector(plain.mesh()->mVertices[4], 3.f, 0.f, 0.f);

    // Both flags are named because this argument replaces the default. The normals are dropped as
    // a whole array, while the faces remain.
    Import cleaned(text, vxProcess_ValidateDataStructure | vxProcess_FindInvalidData);
    ASSERT_NE(nullptr, cleaned.scene) << cleaned.error;
    EXPECT_EQ(2u, cleaned.mesh()->mNumFaces);
    EXPECT_EQ(nullptr, cleaned.mesh()->mNormals);
}

// Too many, too few and stray vertices are reported; the reader moves on.
TEST(STLImporterAscii, WrongVertexCounts) {
    ScopedTestLogger log;
    // The first facet has four vertices, the second only one, the third is complete, and a lone
    // vertex follows it outside of a facet.
    const std::string text =
        "solid v\n"
        "facet normal 0 0 1\nouter loop\nvertex 1 0 0\nvertex 2 0 0\nvertex 3 0 0\nvertex 4 0 0\nendloop\nendfacet\n"
        "facet normal 0 0 1\nouter loop\nvertex 5 0 0\nendloop\nendfacet\n"
        "facet normal 0 0 1\nouter loop\nvertex 6 0 0\nvertex 7 0 0\nvertex 8 0 0\nendloop\nendfacet\n"
        "vertex 9 9 9\n"
        "endsolid\n";
    Import imp(text);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(3u, mesh->mNumFaces);
    // The fourth vertex of the first facet is dropped, so slot 2 still holds 3. The short second
    // facet keeps its three slots: 5 goes into slot 3, and slots 4 and 5 stay zero. The third
    // facet therefore starts at slot 6.
    ExpectVector(mesh->mVertices[2], 3.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[3], 5.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[4], 0.f, 0.f, 0.f);
    ExpectVector(mesh->mVertices[6], 6.f, 0.f, 0.f);
    // One message is for the fourth vertex of the first facet. The other is for the lone vertex,
    // which arrives when the third facet is already full.
    EXPECT_EQ(2u, log.record().count("STL: a facet with more than 3 vertices has been found"));
    // The short facet is not reported at its own end but when the next "facet" keyword arrives.
    EXPECT_EQ(1u, log.record().count("STL: A new facet begins but the old is not yet complete"));
}

// The first estimate is 160 bytes per facet; shorter facets make the reader
// grow its arrays, once for 100 facets of about 85 bytes, many times for
// minimal ones, without losing what it had read.
TEST(STLImporterAscii, FileLargerThanFirstEstimate) {
    std::string shortFacets = "solid s\n";
    for (int i = 0; i < 100; ++i) {
        shortFacets += "facet normal 0 0 1\nouter loop\nvertex " + std::to_string(i) +
                       " 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    }
    shortFacets += "endsolid\n";
    // Guards the premise of the test. The text is about 8,700 bytes, which at 160 bytes per facet
    // suggests about 54 facets where there are 100. With much longer facets the arrays would not
    // have to grow.
    ASSERT_LT(shortFacets.size() / 100, 100u);
    Import imp(shortFacets);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    ASSERT_EQ(100u, imp.mesh()->mNumFaces);
    // The x value of each first corner is the facet's index, so a value lost while the arrays were
    // moved would be found.
    for (unsigned int i = 0; i < 100; ++i) EXPECT_FLOAT_EQ(static_cast<float>(i), imp.mesh()->mVertices[3 * i].x);

    std::string minimal = "solid m\n";
    // These facets have no normal, no loop and no closing keyword, and take at most 51 bytes each.
    // A new "facet" is enough to end the previous one, since that one already has its three
    // corners.
    for (int i = 0; i < 5000; ++i) {
        minimal += "facet\nvertex " + std::to_string(i) + " 1 2\nvertex 3 4 5\nvertex 6 7 " + std::to_string(i) + "\n";
    }
    // There is no line end after the last keyword, so it has to be recognised at the very end of
    // the data.
    minimal += "endsolid";
    Import many(minimal, 0);
    ASSERT_NE(nullptr, many.scene) << many.error;
    ASSERT_EQ(5000u, many.mesh()->mNumFaces);
    ASSERT_EQ(15000u, many.mesh()->mNumVertices);
    for (unsigned int i = 0; i < 5000; i += 7) {
        // The index is written into the first and the last corner, so both ends of a facet are
        // compared.
        ExpectVector(many.mesh()->mVertices[3 * i], static_cast<float>(i), 1.f, 2.f);
        ExpectVector(many.mesh()->mVertices[3 * i + 2], 6.f, 7.f, static_cast<float>(i));
    }
}

TEST(STLImporterAscii, Utf16TextIsConverted) {
    const std::string text = "solid wide\n" + AsciiFacet(2.f) + "endsolid\n";
    // The two bytes are the little-endian UTF-16 mark. Unlike the binary headers above that begin
    // with such a mark, this file's size does not fit a facet count, so it is converted and read
    // as text.
    std::string wide = "\xFF\xFE";
    for (char c : text) PutU16(wide, static_cast<uint8_t>(c));
    Import imp(wide);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_STREQ("wide", imp.scene->mRootNode->mName.data);
    ExpectVector(imp.mesh()->mVertices[1], 3.f, 0.f, 0.f);
}

// ---------------------------------------------------------------------------
// Malformed files

TEST(STLImporterMalformed, EndsInErrorText) {
    const std::string storage = "Failed to determine STL storage representation for ";
    // One facet makes 134 bytes. With one more byte the size no longer equals what the count
    // demands, and since the header does not say "solid" there is no other form to fall back on.
    std::string oneByteLonger = BinarySTL("x", {MakeFacet(0.f)});
    oneByteLonger.push_back('\0');
    std::string truncated = BinarySTL("x", {MakeFacet(0.f), MakeFacet(1.f)});
    truncated.resize(truncated.size() - 7);
    std::string garbage;
    // A fixed formula gives the same bytes on every run. The first would be 13, a carriage return,
    // and is replaced by a letter that cannot begin the "solid" keyword.
    for (int i = 0; i < 500; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) & 0xff));
    garbage[0] = 'G';
    // The message shows how far the reader got. Without a fitting size or a leading "solid" the
    // form stays unknown. A binary header with "solid" and a wrong count is tried as text and
    // fails there. Blanks before "solid" are allowed but a line end is not. A file of 84 bytes
    // with count 0 is accepted as binary and then refused as empty.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"binary without facets", BinarySTL("empty", {}), "STL: file is empty. There are no facets defined"},
        {"count larger than the data", BinarySTL("x", {MakeFacet(0.f)}, 1000), storage},
        {"absurd count", BinarySTL("x", {MakeFacet(0.f)}, 0xffffffffu), storage},
        {"truncated body", truncated, storage},
        {"one byte longer", oneByteLonger, storage},
        {"garbage", garbage, storage},
        {"binary header with 'solid' and a wrong count", BinarySTL("solid x", {MakeFacet(0.f)}, 3),
         "STL: ASCII file is empty or invalid; no data loaded"},
        {"text without solid", "facet normal 0 0 1\nendfacet\n", storage},
        {"line end first", "\n solid x\nfacet\n", storage},
        {"solid and nothing else", "  solid\n  \n", "STL: ASCII file is empty or invalid; no data loaded"},
        {"no facets", "solid x\nendsolid x\n", "STL: ASCII file is empty or invalid; no data loaded"},
        {"bad number", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 abc 3\n", "cannot be converted into a value"},
        {"normal at the very end", "solid x\nfacet normal", "cannot be converted into a value"},
        {"vertex at the very end", "solid x\nfacet normal 0 0 1\nvertex 1 2", "cannot be converted into a value"},
        {"number overflow", "solid x\nfacet normal 0 0 1\nvertex 1 2 99999999999999999999999\n",
         "resulted in overflow"},
        {"too small", "solid", "File is too small"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

TEST(STLImporterMalformed, FileThatDoesNotOpen) {
    EXPECT_EQ("Failed to open STL file /nonexistent/dir/missing.stl.", VorlixTest::MissingFileError<STLImporter>("/nonexistent/dir/missing.stl"));
}

// ---------------------------------------------------------------------------
// Recognition and description

TEST(STLImporterInfo, CanRead) {
    STLImporter reader;
    // Without the signature check the extension alone decides, in either case of letters, and no
    // file access is needed.
    EXPECT_TRUE(reader.CanRead("model.stl", nullptr, false));
    EXPECT_TRUE(reader.CanRead("MODEL.STL", nullptr, false));
    EXPECT_FALSE(reader.CanRead("model.obj", nullptr, false));
    // A signature check was asked for but there is no file system to read through, so the reader
    // answers yes despite the foreign extension.
    EXPECT_TRUE(reader.CanRead("model.obj", nullptr, true));

    const std::string text = "solid by signature\n";
    const std::string binary = BinarySTL("STL binary", {MakeFacet(0.f)});
    // This file is built just like the one before and differs only in its header text. Recognition
    // by content therefore depends on the words found there, not on the size matching the count.
    const std::string other = BinarySTL("nothing here", {MakeFacet(0.f)});
    MemoryIOSystem textIO(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    MemoryIOSystem binaryIO(reinterpret_cast<const uint8_t*>(binary.data()), binary.size());
    MemoryIOSystem otherIO(reinterpret_cast<const uint8_t*>(other.data()), other.size());
    // The special name makes the memory file system hand out its buffer. The ".bin" ending is not
    // one of the reader's, so only the content can decide.
    const std::string name = std::string(VX_MEMORYIO_MAGIC_FILENAME) + ".bin";
    EXPECT_TRUE(reader.CanRead(name, &textIO, true));
    EXPECT_TRUE(reader.CanRead(name, &binaryIO, true));
    EXPECT_FALSE(reader.CanRead(name, &otherIO, true));
}

TEST(STLImporterInfo, Description) {
    STLImporter reader;
    const vxImporterDesc* desc = reader.GetInfo();
    ASSERT_NE(nullptr, desc);
    EXPECT_STREQ("Stereolithography (STL) Importer", desc->mName);
    // The flags are compared as a whole, so an additional flag would fail as well as a missing
    // one.
    EXPECT_EQ(3u, desc->mFlags);
    EXPECT_STREQ("stl", desc->mFileExtensions);
}

} // namespace

// X parser on text files: header, tokens, values, line numbers, the data
// objects and the hierarchy filter, checked on the parsed model.
#include "XFileTestUtil.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorlix;
using namespace XTest;
using VorlixTest::ScopedTestLogger;

namespace {

// EXPECT is used because gtest's ASSERT macros only compile in functions returning void, and this
// one returns a mesh. The reference points into data reached through `parsed`, so bind it only
// while that object is still alive.
const XFile::Mesh& OnlyGlobalMesh(const Parsed& parsed) {
    EXPECT_NE(nullptr, parsed.scene()) << parsed.error;
    EXPECT_EQ(1u, parsed.scene()->mGlobalMeshes.size());
    return *parsed.scene()->mGlobalMeshes.front();
}

// A triangle mesh of three positions, with `body` inside the mesh.
std::string Triangle(const std::string& body = "") {
    // The point list ends each component with ";", divides points with "," and closes with ";;".
    // The face list follows: one face, "3" for its corner count, then the indices. `body` comes
    // after both lists, where the parser looks for the mesh's optional parts, and should end with
    // its own line break or blank.
    return "Mesh {\n 3;\n 0;0;0;,\n 1;0;0;,\n 0;1;0;;\n 1;\n 3;0,1,2;;\n" + body + "}\n";
}

// ---------------------------------------------------------------------------
// Header

TEST(XFileParser, HeaderFlavoursAndFloatSizes) {
    // The header has 16 bytes: "xof ", four for the version, four for the format (padded with a
    // blank, as in "txt ") and four for the float size. Nothing has to follow it, so the two
    // binary files consist of those 16 bytes alone.
    EXPECT_EQ("<none>", ParseError("xof 0303txt 0032\n"));
    EXPECT_EQ("<none>", ParseError("xof 0303txt 0064\n"));
    EXPECT_EQ("<none>", ParseError("xof 0303bin 0064"));
    EXPECT_EQ("<none>", ParseError("xof 0302bin 0032"));

    // A file without objects is a successful parse: the scene exists but its root node is null.
    // Code that walks the hierarchy has to test the root, not just the scene.
    Parsed empty("xof 0303txt 0032\n");
    ASSERT_NE(nullptr, empty.scene());
    EXPECT_EQ(nullptr, empty.scene()->mRootNode);
    EXPECT_TRUE(empty.scene()->mGlobalMeshes.empty());
}

TEST(XFileParser, RefusedHeaders) {
    struct Case {
        std::string file;
        std::string error;
    };
    // The format field is compared with its case and its padding, which is why the message quotes
    // 'TXT ' with the blank. The tzip and bzip entries hold no packed data, yet fail on the float
    // size, so that check comes before any unpacking. The last entry is shorter than the 16-byte
    // header.
    const std::vector<Case> cases = {
        {"xof_0303txt 0032\n", "Header mismatch, file is not an XFile."},
        {"XOF 0303txt 0032\n", "Header mismatch, file is not an XFile."},
        {"xof 0303TXT 0032\n", "Line 0: Unsupported xfile format 'TXT '"},
        {"xof 0303zip 0032\n", "Line 0: Unsupported xfile format 'zip '"},
        {"xof 0303txt 0016\n", "Line 0: Unknown float size 16 specified in xfile header."},
        {"xof 0303tzip0016\n", "Line 0: Unknown float size 16 specified in xfile header."},
        {"xof 0303bin 0016\n", "Unknown float size 16 specified in xfile header."},
        {"xof 0303bzip0128\n", "Unknown float size 128 specified in xfile header."},
        {"xof 0303txt 32  \n", "Line 0: Unknown float size"},
        {"xof 0303txt", "XFile is too small."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Only the start of the message is compared, so an expected text may leave off its tail. A
        // message shorter than the expected text is kept whole by substr and still fails.
        EXPECT_EQ(c.error, ParseError(c.file).substr(0, c.error.size()));
    }
    // The binary flavour has no line prefix.
    EXPECT_EQ(0u, ParseError("xof 0303bin 0016").find("Unknown"));
}

// ---------------------------------------------------------------------------
// Tokens, values and line numbers

TEST(XFileParser, TokensSplitAtDelimitersAndComments) {
    // Braces without blanks, a comment line, and "//" inside a word.
    Parsed parsed(Text("# a comment line {\nFrame A//b{}\n// another {\nFrame{}Frame C {}"));
    ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
    const XFile::Node* root = parsed.scene()->mRootNode.get();
    // Three children show that the braces in the two comment lines were skipped and that
    // "Frame{}Frame" splits at the braces without any blank. A "//" opens a comment only where a
    // token starts, so the one inside "A//b" belongs to the name.
    ASSERT_EQ(3u, root->mChildren.size());
    EXPECT_EQ("$dummy_root", root->mName);
    EXPECT_EQ("A//b", root->mChildren[0]->mName);
    // A brace directly after "Frame" means the frame has no name. It is kept as a child with an
    // empty name, not dropped.
    EXPECT_EQ("", root->mChildren[1]->mName);
    EXPECT_EQ("C", root->mChildren[2]->mName);
}

TEST(XFileParser, LineNumbersInMessages) {
    // The header line ends line 0; the error on the third line reports 2.
    EXPECT_EQ("Line 2: Opening brace expected.", ParseError(Text("\nFrame A B {}")));
    // A comment ending in CR LF counts its CR and its LF.
    EXPECT_EQ("Line 5: Opening brace expected.", ParseError(Text("// one\r\n# two\r\nFrame A B {}")));
    // Line ends inside a quoted string are not counted.
    EXPECT_EQ("Line 2: Closing brace expected.",
              ParseError(Text("Material M { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;\n TextureFilename { \"a\nb\"; x } }")));
}

TEST(XFileParser, FloatTexts) {
    Parsed parsed(Text("Mesh { 3; 1,5;-1.#IND00;1.#QNAN0,, 1.#IND00;2.5e1;-0.25;; 1.5,2;3;; 0; }"));
    const XFile::Mesh& mesh = OnlyGlobalMesh(parsed);
    ASSERT_EQ(3u, mesh.mPositions.size());
    // "1,5" is read as 1.5 because a comma directly between digits can be a decimal point. The
    // texts "-1.#IND00" and "1.#QNAN0" are read as zero, and the doubled comma after the latter is
    // accepted as a separator.
    VorlixTest::ExpectVector(mesh.mPositions[0], 1.5f, 0.f, 0.f);
    VorlixTest::ExpectVector(mesh.mPositions[1], 0.f, 25.f, -0.25f);
    // In "1.5,2" the number already has its decimal point, so here the comma separates two values.
    // Elsewhere in these tests a blank after the comma does the same job, as in the matrices
    // written "1, 0, 0".
    VorlixTest::ExpectVector(mesh.mPositions[2], 1.5f, 2.f, 3.f);
}

TEST(XFileParser, IntegerTexts) {
    Parsed parsed(Text("AnimTicksPerSecond { -5; }"));
    ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
    // The sign is accepted although the field is unsigned, and the value wraps: 2^32 - 5 is
    // 0xFFFFFFFB.
    EXPECT_EQ(0xFFFFFFFBu, parsed.scene()->mAnimTicksPerSecond);

    // A minus sign is read, a plus sign is not.
    EXPECT_EQ("Line 2: Number expected.", ParseError(Text("AnimTicksPerSecond {\n +5; }")));
    // The end of the file where a number is due gives the same message as a wrong character, not
    // one about the end of the file.
    EXPECT_EQ("Line 2: Number expected.", ParseError(Text("AnimTicksPerSecond {\n")));
    EXPECT_EQ("Line 2: Separator character (';' or ',') expected.", ParseError(Text("AnimTicksPerSecond {\n 5 }")));
}

TEST(XFileParser, ValueErrors) {
    // Two floats with only a blank between them.
    EXPECT_EQ("Line 1: Separator character (';' or ',') expected.", ParseError(Text("Mesh { 1; 3 4;5;; 0;; }")));
    // The number parser's own exception, without a line prefix.
    const std::string atEnd = ParseError(Text("Mesh { 1; 3;        "));
    EXPECT_EQ(0u, atEnd.find("The string \"")) << atEnd;
    EXPECT_NE(std::string::npos, atEnd.find("cannot be converted into a value.")) << atEnd;
    EXPECT_NE(std::string::npos, ParseError(Text("Mesh { 1; 3;x;1;; 0;; }")).find("cannot be converted"));
}

TEST(XFileParser, QuotedStrings) {
    const std::string material = "Material M { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; ";
    // After C++ unescaping, the file holds runs of four, two and one backslashes between the
    // letters. Both spellings, TextureFilename and TextureFileName, must be accepted, since each
    // supplies one of the two entries checked below.
    Parsed parsed(Text(material + "TextureFilename { \"a\\\\\\\\b\\\\c\\d\"; } TextureFileName { \"\"; } }"));
    ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
    const std::vector<XFile::TexEntry>& textures = parsed.scene()->mGlobalMaterials.at(0).mTextures;
    ASSERT_EQ(2u, textures.size());
    // All three runs shrink to a single backslash: four become one, two become one, and a lone one
    // stays.
    EXPECT_EQ("a\\b\\c\\d", textures[0].mName);
    // An empty quoted string still makes an entry, so an empty name has to be expected in the
    // texture list.
    EXPECT_EQ("", textures[1].mName);

    // The semicolon must follow the closing quotation mark directly; even one blank between them
    // is refused.
    EXPECT_EQ("Line 1: Expected quotation mark and semicolon at the end of a string.",
              ParseError(Text(material + "TextureFilename { \"a\" ; } }")));
    EXPECT_EQ("Line 1: Expected quotation mark.", ParseError(Text(material + "TextureFilename { a; } }")));
    EXPECT_EQ("Line 1: Unexpected end of file while parsing string",
              ParseError(Text(material + "TextureFilename { \"abc;")));
    // The string is complete here, but its semicolon is not there. Running out of input at that
    // point is reported as the end of the file, not as a wrong ending.
    EXPECT_EQ("Line 1: Unexpected end of file while parsing string",
              ParseError(Text(material + "TextureFilename { \"abc\"")));
    EXPECT_EQ("Line 1: Unexpected end of file while parsing string", ParseError(Text(material + "TextureFilename {")));
}

// ---------------------------------------------------------------------------
// Frames and the hierarchy

TEST(XFileParser, TopLevelFramesShareADummyRoot) {
    // A single top-level frame is the root itself, as the later tests rely on. Only the second one
    // brings in the dummy root, which then takes both.
    Parsed two(Text("Frame A {} Frame B { Frame B1 {} }"));
    ASSERT_NE(nullptr, two.scene()) << two.error;
    const XFile::Node* root = two.scene()->mRootNode.get();
    EXPECT_EQ("$dummy_root", root->mName);
    ASSERT_EQ(2u, root->mChildren.size());
    EXPECT_EQ("A", root->mChildren[0]->mName);
    // A was the root before B arrived, so its parent pointer has to be set anew when it moves
    // below the dummy.
    EXPECT_EQ(root, root->mChildren[0]->mParent);
    EXPECT_EQ(root, root->mChildren[1]->mParent);
    EXPECT_EQ(root->mChildren[1].get(), root->mChildren[1]->mChildren.at(0)->mParent);

    Parsed three(Text("Frame A {} Frame B {} Frame C {}"));
    ASSERT_NE(nullptr, three.scene());
    // The third frame joins the existing dummy root. Wrapping again would leave two children here:
    // the old dummy and C.
    EXPECT_EQ(3u, three.scene()->mRootNode->mChildren.size());

    // A first frame already named like the dummy root takes the others.
    Parsed named(Text("Frame $dummy_root { Frame X {} } Frame B {}"));
    ASSERT_NE(nullptr, named.scene());
    // The dummy is recognised by its name alone, so no further level is added: the frame's own
    // child X and the top-level B end up side by side.
    ASSERT_EQ(2u, named.scene()->mRootNode->mChildren.size());
    EXPECT_EQ("X", named.scene()->mRootNode->mChildren[0]->mName);
    EXPECT_EQ("B", named.scene()->mRootNode->mChildren[1]->mName);
}

TEST(XFileParser, FrameTransformationIsTransposedIntoColumns) {
    Parsed parsed(Text("Frame A { FrameTransformMatrix { 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1;; } }"));
    ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
    // The file lists the translation 4, 5, 6 in the last row of four. The matrix keeps it in the
    // last column, a4 to c4; without the transposition the 4 would turn up in d1, which is checked
    // to be zero.
    const vxMatrix4x4& m = parsed.scene()->mRootNode->mTransformation;
    EXPECT_FLOAT_EQ(4.f, m.a4);
    EXPECT_FLOAT_EQ(5.f, m.b4);
    EXPECT_FLOAT_EQ(6.f, m.c4);
    EXPECT_FLOAT_EQ(2.f, m.b2);
    EXPECT_FLOAT_EQ(0.f, m.d1);
}

TEST(XFileParser, UnnamedChildWithMeshesIsMerged) {
    const std::string file = Text("Frame A { FrameTransformMatrix { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1;; }\n"
                                  " Frame { FrameTransformMatrix { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 3, 0, 1;; }\n" +
                                  Triangle() + " Frame Kept { } } }");
    Parsed parsed(file);
    ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
    const XFile::Node* a = parsed.scene()->mRootNode.get();
    EXPECT_EQ("A", a->mName);
    EXPECT_EQ(1u, a->mMeshes.size());
    // (A) x (child): the child's scale and its translation, then A's translation.
    EXPECT_FLOAT_EQ(2.f, a->mTransformation.a1);
    // This value fixes the order of the product. A moves by 1 in x and the child scales by 2, so
    // parent times child gives 1, while child times parent would scale the move to 2.
    EXPECT_FLOAT_EQ(1.f, a->mTransformation.a4);
    EXPECT_FLOAT_EQ(3.f, a->mTransformation.b4);
    // The merged frame's own children stay, below A.
    ASSERT_EQ(1u, a->mChildren.size());
    EXPECT_EQ("Kept", a->mChildren[0]->mName);
    // The grandchild's parent pointer must be moved along with it, since the frame it pointed to
    // is gone after the merge.
    EXPECT_EQ(a, a->mChildren[0]->mParent);

    // A named child, or a parent with meshes of its own, is not merged.
    Parsed named(Text("Frame A { Frame B { " + Triangle() + " } }"));
    EXPECT_EQ(1u, named.scene()->mRootNode->mChildren.size());
    Parsed own(Text("Frame A { " + Triangle() + " Frame { " + Triangle() + " } }"));
    // Both meshes would fit in one node, but the child's transformation would then also apply to
    // the parent's own mesh, so the child stays separate.
    EXPECT_EQ(1u, own.scene()->mRootNode->mChildren.size());
}

// ---------------------------------------------------------------------------
// Meshes

TEST(XFileParser, MeshWithAllParts) {
    const std::string body = "MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; }\n"
                             "MeshTextureCoords { 3; 0;0;, 1;0;, 0.25;0.75;; }\n"
                             "MeshTextureCoords { 3; 0;0;, 0;0;, 0;0;; }\n"
                             "MeshVertexColors { 3; 2;1;0;0;1;;, 2;0;1;0;0.5;;, 1;1;1;1;1;;; }\n"
                             "VertexDuplicationIndices { 3; 3; 0, 1, 2; }\n"
                             "XSkinMeshHeader { 1; 1; 1; }\n"
                             "SkinWeights { \"Bone\"; 2; 0, 2; 0.5, 1.0; 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1;; }\n"
                             "MeshMaterialList { 1; 1; 0;; Material Red { 1;0;0;1;; 8; 1;1;1;; 0;0;0;; } }\n";
    // The log has to be in place before the parse, since the messages come up while the parser
    // runs.
    ScopedTestLogger log;
    Parsed parsed(Text(Triangle(body)));
    const XFile::Mesh& mesh = OnlyGlobalMesh(parsed);
    // VertexDuplicationIndices and XSkinMeshHeader leave nothing that is checked below. That no
    // unknown object is logged is the only sign that the parser knows them.
    EXPECT_FALSE(log.record().contains("Unknown data object"));

    ASSERT_EQ(1u, mesh.mNormals.size());
    ASSERT_EQ(1u, mesh.mNormalFaces.size());
    EXPECT_EQ(3u, mesh.mNormalFaces[0].mIndices.size());
    // Each MeshTextureCoords object adds a further set. Sets are the first index and vertices the
    // second, so [0][2] is the third vertex in the first object.
    EXPECT_EQ(2u, mesh.mNumTexCoordSets);
    EXPECT_FLOAT_EQ(0.75f, mesh.mTexCoords[0][2].y);
    // The colour list must have as many entries as the mesh has positions, but each entry names
    // its position. Here they name 2, 2 and 1: position 2 is written twice and position 0 not at
    // all, which leaves it opaque black.
    EXPECT_EQ(1u, mesh.mNumColorSets);
    // The later colour for the same position is kept; unnamed ones stay black.
    VorlixTest::ExpectColor(mesh.mColors[0][2], 0.f, 1.f, 0.f, 0.5f);
    VorlixTest::ExpectColor(mesh.mColors[0][0], 0.f, 0.f, 0.f, 1.f);

    ASSERT_EQ(1u, mesh.mBones.size());
    EXPECT_EQ("Bone", mesh.mBones[0].mName);
    ASSERT_EQ(2u, mesh.mBones[0].mWeights.size());
    // The file gives all vertex indices first and all weights after them, and they are paired by
    // place: indices 0, 2 with weights 0.5, 1.0 make vertex 2 weigh 1.0.
    EXPECT_EQ(2u, mesh.mBones[0].mWeights[1].mVertex);
    EXPECT_FLOAT_EQ(1.f, mesh.mBones[0].mWeights[1].mWeight);
    // The bone's offset matrix is transposed like a frame's: 7, 8, 9 in the last row of the file
    // become a4, b4, c4.
    EXPECT_FLOAT_EQ(8.f, mesh.mBones[0].mOffsetMatrix.b4);

    ASSERT_EQ(1u, mesh.mMaterials.size());
    EXPECT_EQ("Red", mesh.mMaterials[0].mName);
    EXPECT_FLOAT_EQ(8.f, mesh.mMaterials[0].mSpecularExponent);
    EXPECT_EQ(std::vector<unsigned int>{0}, mesh.mFaceMaterials);
}

TEST(XFileParser, OneMaterialIndexStandsForEveryFace) {
    const std::string fiveFaces = "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 5; 3;0,1,2;, 3;0,1,2;, 3;0,1,2;, "
                                  "3;0,1,2;, 3;0,1,2;;\n";
    Parsed one(Text(fiveFaces + "MeshMaterialList { 2; 1; 1;; {Steel} } }"));
    const XFile::Mesh& mesh = OnlyGlobalMesh(one);
    // The list holds a single index, 1, for five faces; it is repeated so that there is one entry
    // per face.
    EXPECT_EQ(std::vector<unsigned int>(5, 1u), mesh.mFaceMaterials);
    // The list announces two materials but holds one. The announced number is not enforced, so a
    // face's index can lie past the end of mMaterials, as index 1 does here.
    ASSERT_EQ(1u, mesh.mMaterials.size());
    // A name in braces refers to a material defined elsewhere. Only the name is stored, with the
    // flag that tells it from a full definition.
    EXPECT_TRUE(mesh.mMaterials[0].mIsReference);
    EXPECT_EQ("Steel", mesh.mMaterials[0].mName);

    // Three indices are neither one for all faces nor one for each of the five, so no assignment
    // can be derived.
    EXPECT_EQ("Line 2: Per-Face material index count does not match face count.",
              ParseError(Text(fiveFaces + "MeshMaterialList { 2; 3; 0,1,0;; } }")));
}

TEST(XFileParser, MeshGrammarErrors) {
    const std::string nine = [] {
        std::string s;
        // Each set has exactly three coordinates, matching the triangle, so the count check passes
        // and the parser gets as far as the ninth set.
        for (int i = 0; i < 9; ++i) s += "MeshTextureCoords { 3; 0;0;, 0;0;, 0;0;; }\n";
        return s;
    }();
    const std::string nineColours = [] {
        std::string s;
        // Zero colours match a mesh without positions. That is why this text goes into an empty
        // mesh below and not into Triangle().
        for (int i = 0; i < 9; ++i) s += "MeshVertexColors { 0; }\n";
        return s;
    }();
    struct Case {
        const char* what;
        std::string file;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"face of two", Text("Mesh {\n 3; 0;0;0;, 1;0;0;, 0;1;0;;\n 2; 3;0,1,2;,\n 2;0,1;; }"),
         "Line 4: Invalid index count 2 for face 1."},
        {"ninth texture coordinate set", Text(Triangle(nine)), "Too many sets of texture coordinates"},
        {"ninth colour set", Text("Mesh { 0; 0; " + nineColours + "}"), "Too many colorsets"},
        {"texture coordinate count", Text(Triangle("MeshTextureCoords { 2; 0;0;, 0;0;; }")),
         "Texture coord count does not match vertex count"},
        {"colour count", Text(Triangle("MeshVertexColors { 1; 0;1;1;1;1;; }")),
         "Vertex color count does not match vertex count"},
        {"colour index", Text(Triangle("MeshVertexColors { 3; 0;1;1;1;1;;, 1;1;1;1;1;;, 3;1;1;1;1;;; }")),
         "Vertex color index out of bounds"},
        {"normal face count", Text(Triangle("MeshNormals { 1; 0;0;1;; 2; 3;0,0,0;, 3;0,0,0;; }")),
         "Normal face count does not match vertex face count."},
        {"mesh end", Text("Mesh { 0; 0; "), "Unexpected end of file while parsing mesh structure"},
        {"frame end", Text("Frame A { Frame B { }"), "Unexpected end of file reached while parsing frame"},
        {"material list end", Text("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; "),
         "Unexpected end of file while parsing mesh material list."},
        {"material end", Text("Material M { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; "),
         "Unexpected end of file while parsing mesh material"},
        {"missing closing brace", Text("Frame A { FrameTransformMatrix { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1;; ; }"),
         "Closing brace expected."},
        {"missing semicolon", Text("Frame A { FrameTransformMatrix { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1; } }"),
         "Semicolon expected."},
        {"template end", Text("template T { <3D82AB43-62DA-11cf-AB39-0020AF71E433> DWORD n;"),
         "Unexpected end of file reached while parsing template definition"},
        {"unknown object end", Text("Unknown { { }"), "Unexpected end of file while parsing unknown segment."},
        {"unknown object head", Text("Unknown"), "Unexpected end of file while parsing unknown segment."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = ParseError(c.file);
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
        // All these files are in the text format, so each message has to open with the line
        // prefix.
        EXPECT_EQ(0u, error.find("Line ")) << error;
    }
}

// ---------------------------------------------------------------------------
// Materials, templates, unknown objects and animations

TEST(XFileParser, UnnamedMaterialIsNamedAfterItsLine) {
    std::string body;
    for (int i = 0; i < 10; ++i) body += "\n";
    // The opening brace stands on line 12 of the file.
    Parsed parsed(Text(body + "Material {\n 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }"));
    ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
    // The header's line break and ten blank lines bring the counter to 11. The name is fixed when
    // the brace is read; after the line break that follows it, the number would be 12.
    EXPECT_EQ("material11", parsed.scene()->mGlobalMaterials.at(0).mName);
}

TEST(XFileParser, TemplatesAndUnknownObjectsAreSkipped) {
    ScopedTestLogger log;
    Parsed parsed(Text("template Restricted { <3D82AB43-62DA-11cf-AB39-0020AF71E433> [Mesh, Frame] }\n"
                       "Odd name { \"text\"; { x } }\n"
                       "}\n"
                       "Frame A { Stray { } }"));
    ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
    // The template, the odd object and the stray brace leave no node behind, so A is the only
    // top-level frame and becomes the root without a dummy.
    EXPECT_EQ("A", parsed.scene()->mRootNode->mName);
    // In order, the three messages come from the odd object at the top level, the stray closing
    // brace, and the unknown object inside frame A. All are warnings in effect: the parse goes on.
    EXPECT_TRUE(log.record().contains("Unknown data object in animation of .x file"));
    EXPECT_TRUE(log.record().contains("} found in dataObject"));
    EXPECT_TRUE(log.record().contains("Unknown data object in frame in x file"));

    // The brace inside the quotes counts: the object then swallows the frame.
    Parsed quoted(Text("Odd { \"{\"; } Frame A { }"));
    // Skipping counts braces without regard to quotes. The depth goes 1, 2 at the quoted brace,
    // back to 1, then 2 and 1 through the frame, and never reaches 0 before the file ends.
    EXPECT_EQ(nullptr, quoted.parser);
    EXPECT_EQ("Line 1: Unexpected end of file while parsing unknown segment.", quoted.error);
}

TEST(XFileParser, AnimationKeys) {
    Parsed parsed(Text("AnimTicksPerSecond { 30; }\n"
                       "AnimationSet Walk {\n"
                       " Animation { {A}\n"
                       "  AnimationKey { 0; 1; 10; 4; 1.0, 0.0, 0.0, 0.0;;; }\n"
                       "  AnimationKey { 1; 1; 10; 3; 2, 2, 2;;; }\n"
                       "  AnimationKey { 2; 2; 0; 3; 1, 2, 3;;, 20; 3; 4, 5, 6;;; }\n"
                       "  AnimationKey { 4; 1; 5; 16; 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1;;; }\n"
                       "  AnimationKey { 7; 0; }\n"
                       "  AnimationOptions { 1; 0; }\n"
                       " }\n"
                       " Animation { }\n"
                       "}\n"
                       "AnimationSet Empty { }"));
    ASSERT_NE(nullptr, parsed.scene()) << parsed.error;
    const XFile::Scene& scene = *parsed.scene();
    EXPECT_EQ(30u, scene.mAnimTicksPerSecond);
    ASSERT_EQ(2u, scene.mAnimations.size());
    EXPECT_EQ("Walk", scene.mAnimations[0]->mName);
    // An Animation without any content still makes a bone entry, so a bone may have neither a name
    // nor keys.
    ASSERT_EQ(2u, scene.mAnimations[0]->mBones.size());
    const XFile::AnimBone& bone = *scene.mAnimations[0]->mBones[0];
    EXPECT_EQ("A", bone.mBoneName);
    // The first number of an AnimationKey is its type: 0 rotation, 1 scale, 2 position, 3 or 4
    // matrix. Type 7 passes in this file because it announces no keys; the type is only refused
    // once a key has to be read, as with type 5 below.
    ASSERT_EQ(1u, bone.mRotKeys.size());
    EXPECT_DOUBLE_EQ(10.0, bone.mRotKeys[0].mTime);
    // The file writes a quaternion with w first, so the leading 1.0 has to land in w and not in x.
    EXPECT_FLOAT_EQ(1.f, bone.mRotKeys[0].mValue.w);
    ASSERT_EQ(1u, bone.mScaleKeys.size());
    ASSERT_EQ(2u, bone.mPosKeys.size());
    EXPECT_DOUBLE_EQ(20.0, bone.mPosKeys[1].mTime);
    VorlixTest::ExpectVector(bone.mPosKeys[1].mValue, 4.f, 5.f, 6.f);
    ASSERT_EQ(1u, bone.mMatrixKeys.size());
    // Matrix keys are transposed as well: the 2 from the last row is found in b4.
    EXPECT_FLOAT_EQ(2.f, bone.mMatrixKeys[0].mMatrix.b4);
    EXPECT_TRUE(scene.mAnimations[1]->mBones.empty());

    EXPECT_EQ("Line 1: Unknown key type 5 in animation.",
              ParseError(Text("AnimationSet { Animation { AnimationKey { 5; 1; 0; 3; 1,2,3;;; } } }")));
    // Each key states how many values it has, and that number must fit the type: four for a
    // quaternion, three for a vector, sixteen for a matrix.
    EXPECT_EQ("Line 1: Invalid number of arguments for quaternion key in animation",
              ParseError(Text("AnimationSet { Animation { AnimationKey { 0; 1; 0; 3; 1,2,3;;; } } }")));
    EXPECT_EQ("Line 1: Invalid number of arguments for vector key in animation",
              ParseError(Text("AnimationSet { Animation { AnimationKey { 2; 1; 0; 4; 1,2,3,4;;; } } }")));
    EXPECT_EQ("Line 1: Invalid number of arguments for matrix key in animation",
              ParseError(Text("AnimationSet { Animation { AnimationKey { 3; 1; 0; 3; 1,2,3;;; } } }")));
    EXPECT_EQ("Line 1: Unexpected end of file while parsing animation.",
              ParseError(Text("AnimationSet { Animation { ")));
    EXPECT_EQ("Line 1: Unexpected end of file while parsing animation set.", ParseError(Text("AnimationSet { ")));
}

} // namespace

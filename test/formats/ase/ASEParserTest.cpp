// ASE parser: scanning operations, the top level, materials, mesh lists,
// node transformations, animation tracks, bones and the soft-skin block.
#include "ASETestUtil.h"

#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace Vorlix;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

/** A parser that has read the whole text. */
struct Parsed {
    // Members are initialised in declaration order, so text has to stay declared above parser: the
    // parser is given a pointer into that copy before the body runs Parse().
    explicit Parsed(const std::string& t, uint32_t version = 200) : text(t), parser(text.c_str(), version) {
        parser.Parse();
    }
    // An own copy of the argument. The tests pass temporaries, whose buffers are gone once the
    // full expression ends, while the parser still holds a pointer into its text.
    std::string text;
    ASE::Parser parser;
};

// Wraps a mesh body in an object that carries a name but no transformation. The closing brace is
// appended directly, so a body should end with a newline. The result ends with one too, which lets
// a caller append further top-level blocks, as the soft-skin test does.
std::string MeshObject(const std::string& meshBody, const std::string& name = "M") {
    return "*GEOMOBJECT {\n*NODE_NAME \"" + name + "\"\n*MESH {\n" + meshBody + "}\n}\n";
}

// Calls the scanning operations directly on short texts, without Parse(), except for the
// line-count check, which needs a block inside a whole file.
TEST(ASEParser, StringsNumbersAndLineCounting) {
    ScopedTestLogger log;
    struct Case {
        const char* text;
        bool ok;
        const char* value;
        const char* warning;
    } cases[] = {
        {"  \"a b\"rest", true, "a b", nullptr},
        {"\"multi\nline\"", true, "multi\nline", nullptr},
        {"   \nx", false, "", "Unable to parse *NODE_NAME block: Unexpected EOL"},
        {"name", false, "", "Strings are expected to be enclosed in double quotation marks"},
        {"\"open", false, "", "but EOF was reached before a closing quotation mark was encountered"},
    };
    // Covers a plain string with text after it, a string across a line break, a line end before
    // the string, a missing opening quote and a missing closing quote. The failing cases also
    // expect the output to stay empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The record gathers messages over the whole test, so without clearing it a warning from
        // an earlier case could satisfy the check of a later one.
        log.record().clear();
        ASE::Parser p(c.text, 200);
        std::string out;
        EXPECT_EQ(c.ok, p.ParseString(out, "*NODE_NAME"));
        EXPECT_EQ(c.value, out);
        // A null warning means that the log is not checked for that case, not that it has to be
        // empty.
        if (c.warning) {
            EXPECT_TRUE(log.record().contains(c.warning));
        }
        // The read position may reach the terminating zero but not pass it. This matters most for
        // the unclosed string, where the scan runs to the end of the text.
        EXPECT_LE(p.mFilePtr, c.text + std::strlen(c.text));
    }

    // A number at a line end is 0 with a warning and counts the line.
    ASE::Parser longs("  12 7\n", 200);
    // Filled with 9 so that the 0 expected in the last slot must have been written by the call.
    uint32_t values[3] = {9, 9, 9};
    longs.ParseLV4MeshLongTriple(values);
    EXPECT_EQ(12u, values[0]);
    EXPECT_EQ(7u, values[1]);
    EXPECT_EQ(0u, values[2]);
    EXPECT_EQ(1u, longs.mLineNumber);
    EXPECT_TRUE(log.record().contains("Line 0: Unable to parse long: unexpected EOL [#1]"));

    // Starts at a nonzero value, and the second read starts from -15, so both results show that
    // the output is overwritten even when the text has run out.
    float f = 1.f;
    ASE::Parser floats("\t-1.5e1", 200);
    floats.ParseLV4MeshFloat(f);
    EXPECT_FLOAT_EQ(-15.f, f);
    floats.ParseLV4MeshFloat(f);
    EXPECT_FLOAT_EQ(0.f, f);

    // CR LF counts once; the warning carries the line number.
    Parsed counted("\r\n\r\n*SCENE { *SCENE_FRAMESPEED \n}\n");
    EXPECT_TRUE(log.record().contains("Line 2: Unable to parse long"));

    log.record().clear();
    // Two brackets are opened and one is closed, so the nesting depth is still 1 when the text
    // ends and the section counts as unfinished.
    ASE::Parser section("{ { } ", 200);
    EXPECT_FALSE(section.SkipSection());
    EXPECT_TRUE(log.record().contains("Unexpected EOF, closing bracket '}' was expected [#1]"));
}

// Uses whole files, with version numbers, comments, nested groups and the scene block, and checks
// the public fields that the parser leaves behind.
TEST(ASEParser, TopLevelVersionCommentGroupsAndScene) {
    ScopedTestLogger log;
    // A written version of 0 ends as 200, the same value that Parsed hands to the constructor by
    // default.
    EXPECT_EQ(200u, Parsed("*3DSMAX_ASCIIEXPORT 0\n").parser.mFileFormat);
    EXPECT_EQ(110u, Parsed("*3DSMAX_ASCIIEXPORT 110\n").parser.mFileFormat);
    // Has to come before the 210 case: the record is not cleared in this test, and that case adds
    // the very warning that is excluded here.
    EXPECT_FALSE(log.record().contains("Unknown file format version"));
    // A version above 200 draws a warning, yet the number from the file is kept.
    EXPECT_EQ(210u, Parsed("*3DSMAX_ASCIIEXPORT 210\n").parser.mFileFormat);
    // The run of tabs belongs to the message, so the literal has to match it character for
    // character.
    EXPECT_TRUE(log.record().contains(
        "Unknown file format version: *3DSMAX_ASCIIEXPORT should\t\t\t\t\t\t\t   be <= 200"));

    // The first comment has no string on its line and is reported as unknown. The second ends the
    // text without a newline and must still be read in full.
    Parsed comment("*COMMENT\n*COMMENT \"hello\"");
    EXPECT_TRUE(log.record().contains("Comment: <unknown>"));
    EXPECT_TRUE(log.record().contains("Comment: hello"));

    // Objects inside nested groups are read; a trailing asterisk ends the text.
    Parsed groups("*GROUP \"g\" {\n*GROUP \"h\" {\n*HELPEROBJECT { *NODE_NAME \"a\" }\n}\n"
                  "*HELPEROBJECT { *NODE_NAME \"b\" }\n}\n*HELPEROBJECT { *NODE_NAME \"c\" }\n*");
    // The three helpers sit two groups deep, one group deep and at the top level, so leaving an
    // inner group must not end the outer one early.
    ASSERT_EQ(3u, groups.parser.mDummies.size());
    // Objects are stored in file order, so the helper after both groups comes last.
    EXPECT_EQ("c", groups.parser.mDummies[2].mName);

    Parsed scene("*SCENE {\n*SCENE_FIRSTFRAME 2\n*SCENE_LASTFRAME 100\n*SCENE_FRAMESPEED 25\n"
                 "*SCENE_TICKSPERFRAME 160\n*SCENE_BACKGROUND_STATIC 0.1 0.2 0.3\n}\n");
    EXPECT_EQ(2u, scene.parser.mFirstFrame);
    EXPECT_EQ(100u, scene.parser.mLastFrame);
    EXPECT_EQ(25u, scene.parser.mFrameSpeed);
    EXPECT_EQ(160u, scene.parser.mTicksPerFrame);
    EXPECT_FLOAT_EQ(0.3f, scene.parser.mBackgroundColor.b);
    // The text gives a background colour but no ambient one. NaN marks a colour that was not in
    // the file, which keeps it apart from a real black.
    EXPECT_TRUE(std::isnan(scene.parser.mAmbientColor.r));
}

// Two lists in one file, where the first declares three entries and gives the last one an index
// far beyond its count.
TEST(ASEParser, MaterialLists) {
    ScopedTestLogger log;
    Parsed p("*MATERIAL_LIST {\n*MATERIAL_COUNT 3\n"
             "*MATERIAL 0 {\n*MATERIAL_NAME \"first\"\n*MATERIAL_SHADING Metal\n"
             "*MATERIAL_TRANSPARENCY 0.25\n*MATERIAL_SHINE 0.2\n*MATERIAL_SHINESTRENGTH 0.5\n"
             "*MATERIAL_SELFILLUM 0.4\n*MATERIAL_TWOSIDED\n*MATERIAL_DIFFUSE 0.1 0.2 0.3\n}\n"
             "*MATERIAL 1 {\n*MATERIAL_SHADING Blinn\n}\n"
             "*MATERIAL 7 {\n*MATERIAL_SHADING Wire\n}\n}\n"
             "*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n*MATERIAL_NAME \"second list\"\n}\n}\n");
    const auto& m = p.parser.mMaterials;
    // Three entries from the first list plus one from the second: a later list is appended and
    // does not replace the earlier one.
    ASSERT_EQ(4u, m.size());
    EXPECT_EQ("first", m[0].mName);
    // Metal shading is expected to end up as Gouraud.
    EXPECT_EQ(D3DS::ShadeType_Gouraud, m[0].mShading);
    // The file holds transparency while the field holds opacity, so 0.25 becomes 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(0.75f, m[0].mOpacity);
    // The shine value is scaled by 15: 0.2 becomes 3. The strength on the next line is stored
    // unscaled.
    EXPECT_FLOAT_EQ(3.f, m[0].mShininess);
    EXPECT_FLOAT_EQ(0.5f, m[0].mShininessStrength);
    // Self-illumination is a single number in the file but a colour in the material. The green
    // channel is checked to show that the value reaches more than the first component.
    EXPECT_FLOAT_EQ(0.4f, m[0].mEmissive.g);
    EXPECT_TRUE(m[0].mTwoSided);
    EXPECT_FLOAT_EQ(0.2f, m[0].mDiffuse.g);
    EXPECT_EQ(D3DS::ShadeType_Blinn, m[1].mShading);
    // Index 7 is clamped to the last entry.
    EXPECT_EQ(D3DS::ShadeType_Wire, m[2].mShading);
    EXPECT_TRUE(log.record().contains("Out of range: material index is too large"));
    // Unnamed entries share the name of the one default they were copied from.
    EXPECT_EQ(0u, m[1].mName.rfind("UNNAMED_", 0));
    // Equal names show that the default was generated once for the list. A name generated per
    // entry would give two different numbers.
    EXPECT_EQ(m[1].mName, m[2].mName);
    // Indices count from the start of their own list, so index 0 of the second list lands behind
    // the three existing entries, at position 3.
    EXPECT_EQ("second list", m[3].mName);
}

// The map class decides whether the file name is used, and sub-materials are read by recursion,
// here two levels deep. Each map block tests a different class or file name.
TEST(ASEParser, MapsAndSubMaterials) {
    ScopedTestLogger log;
    Parsed p("*MATERIAL_LIST {\n*MATERIAL_COUNT 1\n*MATERIAL 0 {\n"
             "*MAP_DIFFUSE {\n*MAP_CLASS \"Bitmap\"\n*BITMAP \"wood.png\"\n*UVW_U_OFFSET 0.5\n*UVW_V_OFFSET 0.25\n"
             "*UVW_U_TILING 2\n*UVW_V_TILING 3\n*UVW_ANGLE 1.5\n*MAP_AMOUNT 0.75\n}\n"
             "*MAP_BUMP {\n*MAP_CLASS \"Normal Bump\"\n*BITMAP \"bump.png\"\n}\n"
             "*MAP_SHINESTRENGTH {\n*MAP_CLASS \"Bitmap\"\n*BITMAP \"None\"\n}\n"
             "*MAP_OPACITY {\n*MAP_CLASS \"Checker\"\n*BITMAP \"ignored.png\"\n}\n"
             "*NUMSUBMTLS 2\n"
             "*SUBMATERIAL 0 {\n*MATERIAL_NAME \"sub0\"\n*NUMSUBMTLS 1\n*SUBMATERIAL 0 {\n*MATERIAL_NAME \"deep\"\n}\n}\n"
             "*SUBMATERIAL 5 {\n*MATERIAL_NAME \"sub1\"\n}\n"
             "}\n}\n");
    ASSERT_EQ(1u, p.parser.mMaterials.size());
    const ASE::Material& m = p.parser.mMaterials[0];
    EXPECT_EQ("wood.png", m.mDiffuseMap.mFileName);
    EXPECT_FLOAT_EQ(0.5f, m.mDiffuseMap.mOffsetU);
    EXPECT_FLOAT_EQ(0.25f, m.mDiffuseMap.mOffsetV);
    EXPECT_FLOAT_EQ(2.f, m.mDiffuseMap.mScaleU);
    EXPECT_FLOAT_EQ(3.f, m.mDiffuseMap.mScaleV);
    EXPECT_FLOAT_EQ(1.5f, m.mDiffuseMap.mRotation);
    EXPECT_FLOAT_EQ(0.75f, m.mDiffuseMap.mBlendFactor);
    // The class Normal Bump is accepted as well as Bitmap, and its file name is taken in the same
    // way.
    EXPECT_EQ("bump.png", m.mBumpMap.mFileName);
    // A file name of None stands for no texture, so the map stays empty and a warning is logged.
    EXPECT_TRUE(m.mShininessMap.mFileName.empty());
    EXPECT_TRUE(log.record().contains("ASE: Skipping invalid map entry"));
    // Checker is not a supported class, so the file name that follows it must not be stored,
    // although the line itself is well formed.
    EXPECT_TRUE(m.mOpacityMap.mFileName.empty());
    EXPECT_EQ(1u, log.record().count("ASE: Skipping unknown map type: Checker"));
    // The size comes from *NUMSUBMTLS, not from the indices used, so index 5 does not enlarge the
    // list.
    ASSERT_EQ(2u, m.mSubMaterials.size());
    EXPECT_EQ("sub0", m.mSubMaterials[0].mName);
    ASSERT_EQ(1u, m.mSubMaterials[0].mSubMaterials.size());
    EXPECT_EQ("deep", m.mSubMaterials[0].mSubMaterials[0].mName);
    // Index 5 in a list of two is clamped to 1, the last entry.
    EXPECT_EQ("sub1", m.mSubMaterials[1].mName);
    EXPECT_TRUE(log.record().contains("Out of range: submaterial index is too large"));

    // A copy owns its sub-materials.
    ASE::Material copy = m;
    // Writing through the copy would change the source too if the nested list were shared between
    // them.
    copy.mSubMaterials[0].mName = "changed";
    EXPECT_EQ("sub0", m.mSubMaterials[0].mName);
}

// Without a count the lists have no entries, so there is nothing to clamp an index to and the
// blocks are dropped. The second warning shows that the contents of a dropped material are still
// parsed.
TEST(ASEParser, EntriesWithoutCountAreDropped) {
    ScopedTestLogger log;
    Parsed p("*MATERIAL_LIST {\n*MATERIAL 0 {\n*MATERIAL_NAME \"orphan\"\n*SUBMATERIAL 0 {\n}\n}\n}\n");
    EXPECT_TRUE(p.parser.mMaterials.empty());
    EXPECT_TRUE(log.record().contains("Out of range: material index is too large"));
    EXPECT_TRUE(log.record().contains("Out of range: submaterial index is too large"));
}

// Faces are stored by the index in their line, not by their position in the list: the first line
// here fills slot 2.
TEST(ASEParser, FaceLines) {
    ScopedTestLogger log;
    Parsed p(MeshObject("*MESH_NUMFACES 4\n*MESH_FACE_LIST {\n"
                        "*MESH_FACE 2: A: 4 B: 5 C: 6 AB: 1 BC: 1 CA: 0 *MESH_SMOOTHING 9,40, 3 *MESH_MTLID 7\n"
                        "*MESH_FACE 0: A: 1\n"
                        "*MESH_FACE 1: c: 3 a: 1 b: 2 *MESH_MTLID 2\n"
                        "*MESH_FACE 3 A: 7 B: 8 C: 9 *MESH_SMOOTHING *MESH_MTLID 1\n"
                        "*MESH_FACE 4: A: 0 B: 0 C: 0\n"
                        "}\n"));
    ASSERT_EQ(1u, p.parser.mMeshes.size());
    const auto& f = p.parser.mMeshes[0].mFaces;
    ASSERT_EQ(4u, f.size());
    EXPECT_EQ(4u, f[2].mIndices[0]);
    EXPECT_EQ(6u, f[2].mIndices[2]);
    // Smoothing groups are bits of a 32-bit mask. Group 40 wraps around to bit 40 - 32 = 8, while
    // 9 and 3 set their own bits. The space after the second comma must not end the list.
    EXPECT_EQ((1u << 9) | (1u << 8) | (1u << 3), f[2].mSmoothGroups);
    EXPECT_EQ(7u, f[2].mMaterial);
    // A line that stops early keeps what it read.
    EXPECT_EQ(1u, f[0].mIndices[0]);
    // Corners that the line did not reach stay 0.
    EXPECT_EQ(0u, f[0].mIndices[1]);
    // The value with all bits set marks a face without a material number, so that it differs from
    // the valid number 0.
    EXPECT_EQ(0xffffffffu, f[0].mMaterial);
    EXPECT_TRUE(log.record().contains("Unable to parse *MESH_FACE Element: Unexpected EOL"));
    // The letter in front of a number selects the corner, in either case and any order: the line
    // gives c, a, b and still fills corners 0, 1, 2 with 1, 2, 3.
    EXPECT_EQ(1u, f[1].mIndices[0]);
    EXPECT_EQ(2u, f[1].mIndices[1]);
    EXPECT_EQ(3u, f[1].mIndices[2]);
    EXPECT_EQ(0u, f[1].mSmoothGroups);
    EXPECT_EQ(2u, f[1].mMaterial);
    // Missing colon after the slot; an empty smoothing list.
    EXPECT_EQ(9u, f[3].mIndices[2]);
    EXPECT_EQ(0u, f[3].mSmoothGroups);
    // The empty smoothing list must not swallow the material keyword that follows it on the same
    // line.
    EXPECT_EQ(1u, f[3].mMaterial);
    // Four faces allow the slots 0 to 3, so the line for slot 4 is skipped and the list keeps its
    // size.
    EXPECT_TRUE(log.record().contains("Face has an invalid index. It will be ignored"));
}

// Pairs most lists with one valid line and one whose index is past the declared count, which has
// to be skipped without growing the array. Further mapping channels and a nested animation mesh
// follow.
TEST(ASEParser, VertexTextureAndColorLists) {
    ScopedTestLogger log;
    Parsed p(MeshObject("*MESH_NUMVERTEX 2\n*MESH_NUMFACES 1\n*MESH_NUMTVERTEX 2\n*MESH_NUMTVFACES 1\n"
                        "*MESH_NUMCVERTEX 1\n*MESH_NUMCVFACES 1\n"
                        "*MESH_VERTEX_LIST {\n*MESH_VERTEX 1 1 2 3\n*MESH_VERTEX 2 9 9 9\n}\n"
                        "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 1\n}\n"
                        "*MESH_TVERTLIST {\n*MESH_TVERT 0 0.5 0.25 0\n*MESH_TVERT 5 0 0 0.5\n}\n"
                        "*MESH_TFACELIST {\n*MESH_TFACE 0 1 0 1\n*MESH_TFACE 1 0 0 0\n}\n"
                        "*MESH_CVERTLIST {\n*MESH_VERTCOL 0 1 0.5 0\n*MESH_VERTCOL 1 1 1 1\n}\n"
                        "*MESH_CFACELIST {\n*MESH_CFACE 0 0 0 0\n*MESH_CFACE 3 0 0 0\n}\n"
                        "*MESH_MAPPINGCHANNEL 1 {\n*MESH_TVERTLIST {\n*MESH_TVERT 0 1 1 1\n}\n}\n"
                        "*MESH_MAPPINGCHANNEL 2 {\n*MESH_NUMTVERTEX 1\n*MESH_NUMTVFACES 1\n"
                        "*MESH_TVERTLIST {\n*MESH_TVERT 0 0.75 0.5 0\n}\n*MESH_TFACELIST {\n*MESH_TFACE 0 0 0 0\n}\n}\n"
                        "*MESH_MAPPINGCHANNEL 9 {\n*MESH_TVERTLIST {\n}\n}\n"
                        "*MESH_ANIMATION {\n*MESH {\n*MESH_NUMVERTEX 5\n*MESH_VERTEX_LIST {\n}\n}\n}\n"));
    const ASE::Mesh& m = p.parser.mMeshes[0];
    // Two, not five: the mesh inside *MESH_ANIMATION declares five vertices and must not resize
    // the outer one.
    ASSERT_EQ(2u, m.mPositions.size());
    ExpectVector(m.mPositions[1], 1, 2, 3);
    EXPECT_TRUE(log.record().contains("Invalid vertex index. It will be ignored"));
    ASSERT_EQ(2u, m.mTexCoords[0].size());
    // These are the values of the mesh's own list. The block for mapping channel 1 gives 1 1 1 for
    // the same slot and is skipped, so it must not overwrite them.
    ExpectVector(m.mTexCoords[0][0], 0.5f, 0.25f, 0);
    // The rejected line's third component still counts.
    EXPECT_EQ(3u, m.mNumUVComponents[0]);
    EXPECT_TRUE(log.record().contains("Tvertex has an invalid index. It will be ignored"));
    // The texture face gives 1 0 1, so corners 0 and 2 both refer to texture vertex 1.
    EXPECT_EQ(1u, m.mFaces[0].mTexCoordIndices[0][0]);
    EXPECT_EQ(1u, m.mFaces[0].mTexCoordIndices[0][2]);
    EXPECT_TRUE(log.record().contains("UV-Face has an invalid index. It will be ignored"));
    ASSERT_EQ(1u, m.mVertexColors.size());
    // The line has three components, and alpha is expected to be 1.
    VorlixTest::ExpectColor(m.mVertexColors[0], 1, 0.5f, 0, 1);
    EXPECT_TRUE(log.record().contains("Vertex color has an invalid index. It will be ignored"));
    EXPECT_TRUE(log.record().contains("Vertex color face has an invalid index. It will be ignored"));
    // Channel 1 is refused as a separate block because slot 0 belongs to the lists written
    // directly in the mesh.
    EXPECT_TRUE(log.record().contains("Mapping channel has an invalid index. Skipping UV channel"));
    // Channel n fills slot n - 1, as channel 2 does with slot 1 below. Channel 9 would need slot
    // 8, beyond the last slot, 7.
    EXPECT_TRUE(log.record().contains("Too many UV channels specified. Skipping channel .."));
    ASSERT_EQ(1u, m.mTexCoords[1].size());
    ExpectVector(m.mTexCoords[1][0], 0.75f, 0.5f, 0);
    // The third component is 0 in the only line of this channel, so two components are enough,
    // unlike in the first channel.
    EXPECT_EQ(2u, m.mNumUVComponents[1]);
    for (unsigned int c = 2; c < 8; ++c) EXPECT_TRUE(m.mTexCoords[c].empty());
    EXPECT_TRUE(log.record().contains("Found *MESH_ANIMATION element in ASE/ASK file."));
}

// Normals are summed per vertex and left unnormalised. A face normal is added to the three corners
// of its face, and vertex normals count only while they follow a valid face normal.
TEST(ASEParser, Normals) {
    ScopedTestLogger log;
    Parsed p(MeshObject("*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n"
                        "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n"
                        "*MESH_NORMALS {\n*MESH_VERTEXNORMAL 0 5 5 5\n"
                        "*MESH_FACENORMAL 0 0 0 1\n*MESH_VERTEXNORMAL 1 0 1 0\n*MESH_VERTEXNORMAL 7 1 0 0\n"
                        "*MESH_FACENORMAL 3 1 0 0\n*MESH_VERTEXNORMAL 0 1 0 0\n}\n"));
    const ASE::Mesh& m = p.parser.mMeshes[0];
    ASSERT_EQ(3u, m.mNormals.size());
    // Vertex 0 keeps just the face normal. Its first line, 5 5 5, comes before any face normal,
    // and its last one follows the rejected face 3, so neither is added.
    ExpectVector(m.mNormals[0], 0, 0, 1);
    // Face normal (0, 0, 1) plus vertex normal (0, 1, 0) gives (0, 1, 1).
    ExpectVector(m.mNormals[1], 0, 1, 1);
    ExpectVector(m.mNormals[2], 0, 0, 1);
    EXPECT_TRUE(log.record().contains("ASE: Invalid vertex index in MESH_VERTEXNORMAL section"));
    EXPECT_TRUE(log.record().contains("ASE: Invalid vertex index in MESH_FACENORMAL section"));
}

// Bone names go into slots sized by *MESH_NUMBONE. Weight lines hold a vertex index, three numbers
// that are not weights, and then pairs of bone index and weight.
TEST(ASEParser, BoneLists) {
    ScopedTestLogger log;
    Parsed p(MeshObject("*MESH_NUMVERTEX 2\n*MESH_VERTEX_LIST {\n}\n"
                        "*MESH_WEIGHTS {\n*MESH_NUMVERTEX 2\n*MESH_NUMBONE 2\n"
                        "*MESH_BONE_LIST {\n*MESH_BONE_NAME 0 \"hip\"\n*MESH_BONE_NAME 1 \"knee\"\n"
                        "*MESH_BONE_NAME 2 \"toe\"\n*MESH_BONE_NAME\n}\n"
                        "*MESH_BONE_VERTEX_LIST {\n*MESH_BONE_VERTEX 0 1 2 3 0 0.25 1 0.75\n"
                        "*MESH_BONE_VERTEX 9 0 0 0 1 1.0 4294967295 0.5\n}\n}\n"));
    const ASE::Mesh& m = p.parser.mMeshes[0];
    ASSERT_EQ(2u, m.mBones.size());
    // The bare *MESH_BONE_NAME line that ends the list has neither index nor name and must leave
    // both stored names alone.
    EXPECT_EQ("hip", m.mBones[0].mName);
    EXPECT_EQ("knee", m.mBones[1].mName);
    EXPECT_TRUE(log.record().contains("Bone index is out of bounds"));
    ASSERT_EQ(2u, m.mBoneVertices.size());
    // After vertex index 0 the numbers 1 2 3 are passed over, which leaves the pairs 0 with 0.25
    // and 1 with 0.75.
    ASSERT_EQ(2u, m.mBoneVertices[0].mBoneWeights.size());
    EXPECT_EQ(1, m.mBoneVertices[0].mBoneWeights[1].first);
    EXPECT_FLOAT_EQ(0.75f, m.mBoneVertices[0].mBoneWeights[1].second);
    // Index 9 is clamped to the last vertex; bone 4294967295 is not stored.
    EXPECT_TRUE(log.record().contains("Bone vertex index is out of bounds."));
    ASSERT_EQ(1u, m.mBoneVertices[1].mBoneWeights.size());
    EXPECT_EQ(1, m.mBoneVertices[1].mBoneWeights[0].first);

    // A bone vertex list shorter than the mesh: the clamped index addresses nothing.
    log.record().clear();
    Parsed shorter(MeshObject("*MESH_NUMVERTEX 4\n*MESH_VERTEX_LIST {\n}\n"
                              "*MESH_WEIGHTS {\n*MESH_NUMVERTEX 1\n*MESH_BONE_VERTEX_LIST {\n"
                              "*MESH_BONE_VERTEX 3 0 0 0 0 1\n}\n}\n"));
    // Index 3 is valid for the four mesh vertices, but the weight block declares one. The list
    // must not grow to fit, and its one entry must not receive the weight instead.
    ASSERT_EQ(1u, shorter.parser.mMeshes[0].mBoneVertices.size());
    EXPECT_TRUE(shorter.parser.mMeshes[0].mBoneVertices[0].mBoneWeights.empty());
    EXPECT_TRUE(log.record().contains("The vertex will be ignored"));
}

// In this block meshes are found by name, and bones are created as their names appear. The same
// text is parsed as version 110 and as version 200.
TEST(ASEParser, SoftSkinOfOldFiles) {
    ScopedTestLogger log;
    // The object is placed first because the block refers to a mesh by name, which must already
    // have been read. The unknown mesh comes first inside the block, to show that its lines are
    // skipped and the next mesh is still found.
    const std::string text = MeshObject("", "known") +
                             "*MESH_SOFTSKINVERTS {\nunknown\n2\n1 \"a\" 1.0\n1 \"a\" 1.0\n"
                             "known\n3\n2 \"hip\" 0.25 \"knee\" 0.75\n1 \"hip\" 1.0\n5 \"knee\" 0.5\n}\n";
    Parsed old(text, 110);
    const ASE::Mesh& m = old.parser.mMeshes[0];
    EXPECT_TRUE(log.record().contains("Encountered unknown mesh in *MESH_SOFTSKINVERTS section"));
    // Bones are numbered by first appearance, hip then knee. The name a, used in the skipped part,
    // must not create one.
    ASSERT_EQ(2u, m.mBones.size());
    EXPECT_EQ("hip", m.mBones[0].mName);
    EXPECT_EQ("knee", m.mBones[1].mName);
    ASSERT_EQ(3u, m.mBoneVertices.size());
    ASSERT_EQ(2u, m.mBoneVertices[0].mBoneWeights.size());
    EXPECT_EQ(1, m.mBoneVertices[0].mBoneWeights[1].first);
    EXPECT_FLOAT_EQ(0.75f, m.mBoneVertices[0].mBoneWeights[1].second);
    // The second line names hip again and gets the existing index 0 instead of a new bone.
    EXPECT_EQ(0, m.mBoneVertices[1].mBoneWeights[0].first);
    // A line with fewer pairs than declared stops at its end.
    ASSERT_EQ(1u, m.mBoneVertices[2].mBoneWeights.size());

    // From version 200 on the block is not recognised.
    Parsed current(text, 200);
    // The object itself is still read at this version; just the weights are absent.
    EXPECT_TRUE(current.parser.mMeshes[0].mBoneVertices.empty());
}

// A transform block belongs to the node when it repeats the node's name, and to its target when
// the name carries the suffix .Target. The two lights show the accepted and the refused target.
TEST(ASEParser, NodeTransformsTargetsAndKinds) {
    ScopedTestLogger log;
    Parsed p("*LIGHTOBJECT {\n*NODE_NAME \"spot\"\n*LIGHT_TYPE Target\n"
             "*NODE_TM {\n*NODE_NAME \"spot\"\n*INHERIT_POS 0 1 0\n*TM_ROW0 0 1 0\n*TM_ROW3 1 2 3\n}\n"
             "*NODE_TM {\n*NODE_NAME \"spot.Target\"\n*TM_ROW0 9 9 9\n*TM_ROW3 4 5 6\n}\n"
             "*LIGHT_SETTINGS {\n*LIGHT_COLOR 1 0.5 0.25\n*LIGHT_INTENS 2\n*LIGHT_HOTSPOT 30\n*LIGHT_FALLOFF 40\n}\n}\n"
             "*LIGHTOBJECT {\n*NODE_NAME \"omni\"\n"
             "*NODE_TM {\n*NODE_NAME \"omni.Target\"\n*TM_ROW3 4 5 6\n}\n"
             "*NODE_TM {\n*NODE_NAME \"other\"\n}\n*LIGHT_TYPE Sun\n}\n"
             "*CAMERAOBJECT {\n*NODE_NAME \"cam\"\n*CAMERA_TYPE target\n"
             "*CAMERA_SETTINGS {\n*CAMERA_NEAR 2\n*CAMERA_FAR 50\n*CAMERA_FOV 1.25\n}\n}\n");
    ASSERT_EQ(2u, p.parser.mLights.size());
    const ASE::Light& spot = p.parser.mLights[0];
    EXPECT_EQ(ASE::Light::LightType_Target, spot.mLightType);
    // Row 0 of the file fills a1 to a3 and row 3 fills d1 to d3, so the matrix keeps the rows of
    // the file, with the translation in the last one.
    EXPECT_FLOAT_EQ(1.f, spot.mTransform.a2);
    EXPECT_FLOAT_EQ(0.f, spot.mTransform.a1);
    EXPECT_FLOAT_EQ(2.f, spot.mTransform.d2);
    EXPECT_FALSE(spot.mInheritPosition[0]);
    EXPECT_TRUE(spot.mInheritPosition[1]);
    // From the target's block just the translation is used. Its row of nines must not reach the
    // light's own matrix, as the check of a1 above shows.
    ExpectVector(spot.mTargetPosition, 4, 5, 6);
    EXPECT_FLOAT_EQ(0.5f, spot.mColor.g);
    EXPECT_FLOAT_EQ(2.f, spot.mIntensity);
    EXPECT_FLOAT_EQ(30.f, spot.mHotspot);
    EXPECT_FLOAT_EQ(40.f, spot.mFalloff);

    const ASE::Light& omni = p.parser.mLights[1];
    // The type Sun is not known, so the light stays an omni light and a warning is logged.
    EXPECT_EQ(ASE::Light::LightType_Omni, omni.mLightType);
    // NaN marks a light without a target. The block for omni.Target does hold a position, but this
    // is no target light, so it is ignored.
    EXPECT_TRUE(std::isnan(omni.mTargetPosition.x));
    EXPECT_TRUE(log.record().contains("ASE: Ignoring target transform, this is no spot light or target camera"));
    EXPECT_TRUE(log.record().contains("ASE: Unknown node transformation: other"));
    EXPECT_TRUE(log.record().contains("Unknown kind of light source"));

    ASSERT_EQ(1u, p.parser.mCameras.size());
    const ASE::Camera& cam = p.parser.mCameras[0];
    // The type is written in lower case in this file and still recognised.
    EXPECT_EQ(ASE::Camera::CameraType_Target, cam.mCameraType);
    EXPECT_FLOAT_EQ(2.f, cam.mNear);
    EXPECT_FLOAT_EQ(50.f, cam.mFar);
    EXPECT_FLOAT_EQ(1.25f, cam.mFOV);
}

// The name inside an animation block routes its tracks to the node or to its target, and the track
// keyword sets the key type.
TEST(ASEParser, AnimationTracks) {
    ScopedTestLogger log;
    Parsed p("*CAMERAOBJECT {\n*NODE_NAME \"cam\"\n*CAMERA_TYPE Target\n*TM_ANIMATION {\n*NODE_NAME \"cam\"\n"
             "*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 0 1 2 3\n*CONTROL_POS_SAMPLE 160 4 5 6\n}\n"
             "*CONTROL_ROT_TRACK {\n*CONTROL_ROT_SAMPLE 0 0 0 2 3.14159265\n*CONTROL_ROT_SAMPLE 10 0 0 0 1\n}\n"
             "*CONTROL_SCALE_TCB {\n*CONTROL_TCB_SCALE_KEY 5 2 2 2 0 0 0 0 0\n}\n}\n"
             "*TM_ANIMATION {\n*NODE_NAME \"cam.Target\"\n*CONTROL_POS_BEZIER {\n*CONTROL_BEZIER_POS_KEY 0 7 8 9 0 0 0\n}\n"
             "*CONTROL_ROT_TRACK {\n*CONTROL_ROT_SAMPLE 0 0 0 1 1\n}\n}\n}\n"
             "*HELPEROBJECT {\n*NODE_NAME \"h\"\n*TM_ANIMATION {\n*NODE_NAME \"h.Target\"\n"
             "*CONTROL_POS_TRACK {\n*CONTROL_POS_SAMPLE 0 1 1 1\n}\n}\n}\n");
    const ASE::Camera& cam = p.parser.mCameras[0];
    ASSERT_EQ(2u, cam.mAnim.mPositionKeys.size());
    // Key times are kept in the units of the file, with no conversion to frames or seconds.
    EXPECT_DOUBLE_EQ(160.0, cam.mAnim.mPositionKeys[1].mTime);
    ExpectVector(cam.mAnim.mPositionKeys[1].mValue, 4, 5, 6);
    ASSERT_EQ(2u, cam.mAnim.mRotationKeys.size());
    // The file gives an axis and an angle. The axis 0 0 2 is normalised first, so an angle of pi
    // gives w = cos(pi/2) = 0 and z = sin(pi/2) = 1.
    const vxQuaternion& q = cam.mAnim.mRotationKeys[0].mValue;
    EXPECT_NEAR(0.f, q.w, 1e-6f);
    EXPECT_NEAR(1.f, q.z, 1e-6f);
    // A zero axis is no rotation.
    EXPECT_FLOAT_EQ(1.f, cam.mAnim.mRotationKeys[1].mValue.w);
    EXPECT_EQ(ASE::Animation::KeyType_TCB, cam.mAnim.mScalingType);
    ASSERT_EQ(1u, cam.mAnim.mScalingKeys.size());
    ASSERT_EQ(1u, cam.mTargetAnim.mPositionKeys.size());
    // The position track of the target is written with Bezier keys, and the type is recorded
    // separately from that of the camera's own animation.
    EXPECT_EQ(ASE::Animation::KeyType_Bezier, cam.mTargetAnim.mPositionType);
    // A target is a point, so a rotation track in its block is dropped with a warning.
    EXPECT_TRUE(cam.mTargetAnim.mRotationKeys.empty());
    EXPECT_TRUE(log.record().contains("ASE: Ignoring rotation channel in target animation"));

    const ASE::Dummy& h = p.parser.mDummies[0];
    // A helper has no target, so a track named h.Target must reach neither of the two animations.
    EXPECT_TRUE(h.mAnim.mPositionKeys.empty());
    EXPECT_TRUE(h.mTargetAnim.mPositionKeys.empty());
    EXPECT_TRUE(log.record().contains("ASE: Found target animation channel but the node is neither a camera"));
}

TEST(ASEParser, DefaultNamesCountPerParse) {
    // Objects of all kinds share one counter; bones and materials have their own.
    const std::string text = "*MATERIAL_LIST {\n*MATERIAL_COUNT 2\n}\n*HELPEROBJECT {\n}\n"
                             "*GEOMOBJECT {\n*MESH {\n*MESH_WEIGHTS {\n*MESH_NUMBONE 2\n*MESH_BONE_LIST {\n}\n}\n}\n}\n"
                             "*LIGHTOBJECT {\n}\n";
    // The second run must give the same numbers as the first. A counter that outlived its parser
    // would start higher here.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Parsed p(text);
        // The numbers follow file order across kinds: helper, mesh, light.
        EXPECT_EQ("UNNAMED_0", p.parser.mDummies[0].mName);
        EXPECT_EQ("UNNAMED_1", p.parser.mMeshes[0].mName);
        EXPECT_EQ("UNNAMED_2", p.parser.mLights[0].mName);
        ASSERT_EQ(2u, p.parser.mMeshes[0].mBones.size());
        // Entries sized from one count share one name.
        EXPECT_EQ("UNNAMED_0", p.parser.mMeshes[0].mBones[1].mName);
        ASSERT_EQ(2u, p.parser.mMaterials.size());
        // The helper above is number 0 as well, so materials cannot be drawing from the counter of
        // the objects.
        EXPECT_EQ("UNNAMED_0", p.parser.mMaterials[1].mName);
        // No texture list was read, so this is the default of two components for each channel.
        for (uint32_t n : p.parser.mMeshes[0].mNumUVComponents) EXPECT_EQ(2u, n);
    }
}

} // namespace

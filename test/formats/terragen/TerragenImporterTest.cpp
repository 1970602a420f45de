// Terragen reader: grid to quads, chunk handling, texture coordinates,
// recognition and malformed files.
#include "formats/terragen/TerragenImporter.h"
#include "formats/terragen/TerragenTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/BinaryWriter.h"
#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace TerragenTest;
using VorlixTest::ExpectVector;
using VorlixTest::ScopedTestLogger;

namespace {

// Imports one Terragen file from memory with validation on by default. It may share its name with
// the STL tests' helper because both live in unnamed namespaces.
struct Import : VorlixTest::MemoryImport<TerragenImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "ter", flags) {}
};

// An import with the make-UVs key set before reading.
struct UVImport : VorlixTest::MemoryImport<TerragenImporter> {
    // The key has to be handed to the base class because reading happens during construction;
    // setting it afterwards would be too late. Passing 0 covers the switched-off case.
    explicit UVImport(const std::string& data, int makeUVs = 1)
        : MemoryImport(data, "ter", vxProcess_ValidateDataStructure, {{VX_CONFIG_IMPORT_TER_MAKE_UVS, makeUVs}}) {}
};

// ---------------------------------------------------------------------------

// A 3 x 2 grid: two quads, each with four vertices of its own in the order
// (c, r), (c, r + 1), (c + 1, r + 1), (c + 1, r).
TEST(TerragenImporter, BuildsOneQuadPerCell) {
    // Samples run row by row, so sample (c, r) has the index 3r + c: 10, 11, 12 form row 0 and 20,
    // 21, 22 form row 1.
    const std::vector<int16_t> samples = {10, 11, 12, 20, 21, 22};
    Import imp(TerWriter().XPts(3).YPts(2).Altw(0, 0, samples).Eof().data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;

    EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_TERRAIN);
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<TERRAGEN.TERRAIN>", root->mName.data);
    // Without a SCAL chunk the root scales all three axes by 30. The vertices themselves stay in
    // grid units.
    EXPECT_EQ(vxMatrix4x4(30, 0, 0, 0, 0, 30, 0, 0, 0, 0, 30, 0, 0, 0, 0, 1), root->mTransformation);
    ASSERT_EQ(1u, root->mNumMeshes);
    EXPECT_EQ(0u, root->mMeshes[0]);
    EXPECT_EQ(0u, root->mNumChildren);

    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(2u, mesh->mNumFaces);
    ASSERT_EQ(8u, mesh->mNumVertices);
    // Neighbouring quads do not share vertices, so the mesh has 2 * 4 = 8 vertices although the
    // grid has only 6 points.
    for (unsigned int f = 0; f < 2; ++f) {
        ASSERT_EQ(4u, mesh->mFaces[f].mNumIndices);
        for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(4 * f + k, mesh->mFaces[f].mIndices[k]);
    }
    ExpectVector(mesh->mVertices[0], 0, 0, 10);
    ExpectVector(mesh->mVertices[1], 0, 1, 20);
    ExpectVector(mesh->mVertices[2], 1, 1, 21);
    ExpectVector(mesh->mVertices[3], 1, 0, 11);
    // The second quad starts with a copy of the first one's right edge: vertices 4 and 5 repeat
    // the positions of 3 and 2.
    ExpectVector(mesh->mVertices[4], 1, 0, 11);
    ExpectVector(mesh->mVertices[5], 1, 1, 21);
    ExpectVector(mesh->mVertices[6], 2, 1, 22);
    ExpectVector(mesh->mVertices[7], 2, 0, 12);

    EXPECT_EQ(nullptr, mesh->mNormals);
    EXPECT_EQ(nullptr, mesh->mTextureCoords[0]);
    // The cells are kept as quads, so the mesh is marked as polygons and not as triangles.
    EXPECT_EQ(vxPrimitiveType_POLYGON, mesh->mPrimitiveTypes);
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    EXPECT_EQ("DefaultMaterial", VorlixTest::MaterialName(imp.scene->mMaterials[0]));
}

TEST(TerragenImporter, HeightScaleAndBase) {
    // The height is base + sample * scale / 65536, with the base left unscaled. In the fourth row,
    // -32768 / 65536 = -0.5, and 10 + 4 * -0.5 = 8.
    struct Case {
        int16_t scale, base, sample;
        float height;
    } cases[] = {
        {0, 0, 7, 7.f},            // scale 0 means factor 1
        {16384, 0, 8, 2.f},        // 16384 / 65536 = 0.25
        {0, -100, 5, -95.f},
        {-32768, 10, 4, 8.f},      // factor -0.5
        {1, 0, 32767, 32767.f / 65536.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // All four samples are equal, so the result does not depend on which corner is looked at.
        Import imp(TerWriter().XPts(2).YPts(2).Altw(c.scale, c.base, {c.sample, c.sample, c.sample, c.sample}).Eof().data);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        for (unsigned int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(c.height, imp.mesh()->mVertices[v].z);
    }
}

TEST(TerragenImporter, ScaleChunkSetsRootScale) {
    Import scaled(TerWriter().Scale(2.f, 3.f, 0.5f).XPts(2).YPts(2).Altw(0, 0, Ramp(4)).Eof().data);
    ASSERT_NE(nullptr, scaled.scene) << scaled.error;
    EXPECT_EQ(vxMatrix4x4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1), scaled.scene->mRootNode->mTransformation);

    // The scale chunk comes after the size chunks here and before them above; either order works.
    // Factors of 1 replace the default of 30 and do not multiply it, hence the identity.
    Import unit(TerWriter().XPts(2).YPts(2).Scale(1.f, 1.f, 1.f).Altw(0, 0, Ramp(4)).Eof().data);
    ASSERT_NE(nullptr, unit.scene) << unit.error;
    EXPECT_TRUE(unit.scene->mRootNode->mTransformation.IsIdentity());
}

TEST(TerragenImporter, SizeChunks) {
    // SIZE s gives s + 1 on both axes.
    Import big(TerWriter().Size(256).Altw(0, 0, std::vector<int16_t>(257 * 257, 3)).Eof().data);
    ASSERT_NE(nullptr, big.scene) << big.error;
    // 257 points per axis give 256 * 256 = 65536 quads and four times as many vertices, more than
    // 16-bit counters could hold. The last vertex is the fourth corner of cell (255, 255), which
    // is point (256, 255).
    EXPECT_EQ(65536u, big.mesh()->mNumFaces);
    EXPECT_EQ(262144u, big.mesh()->mNumVertices);
    ExpectVector(big.mesh()->mVertices[262143], 256, 255, 3);

    // The last size chunk before ALTW wins per axis.
    Import mixed(TerWriter().Size(3).XPts(10).Altw(0, 0, Ramp(40)).Eof().data);
    ASSERT_NE(nullptr, mixed.scene) << mixed.error;
    // SIZE 3 sets both axes to 4 and XPTS then changes only x to 10. That makes 10 * 4 = 40
    // samples and 9 * 3 quads.
    EXPECT_EQ(9u * 3u, mixed.mesh()->mNumFaces);
    // Last quad: c = 8, r = 2; its third vertex is sample (9, 3) = 39.
    ExpectVector(mixed.mesh()->mVertices[4 * 26 + 2], 9, 3, 39);
}

TEST(TerragenImporter, ChunksAreAlignedAndUnknownTagsSkipped) {
    TerWriter w;
    w.XPts(2);
    EXPECT_EQ(24u, w.data.size()); // 16 + tag + 2 bytes, rounded up
    // An unknown tag is four bytes; CRAD and CRVM payloads are consumed.
    w.Tag("ABCD").Tag("CRAD").F32(5.f).Tag("CRVM").Byte(0).Pad().YPts(2);
    // Samples that spell tags are data.
    const std::vector<int16_t> samples = {0x4F45 /* "EO" */, 0x2046 /* "F " */, 0x4F45, 0x2046};
    // In little-endian order the samples spell "EOF " twice. If the reader looked for tags inside
    // the height data it would stop here; instead the first height is 0x4F45 = 20293.
    w.Altw(0, 0, samples).Eof();
    Import imp(w.data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_FLOAT_EQ(static_cast<float>(0x4F45), imp.mesh()->mVertices[0].z);
}

TEST(TerragenImporter, EndWithoutEofTag) {
    // x * y even: the samples end on a multiple of four.
    Import even(TerWriter().XPts(2).YPts(3).Altw(0, 0, Ramp(6), false).data);
    // Six samples take 12 bytes, so the position is already aligned and the file may simply end
    // there.
    EXPECT_NE(nullptr, even.scene) << even.error;

    // x * y odd and no padding: rounding the position runs past the end.
    Import odd(TerWriter().XPts(3).YPts(3).Altw(0, 0, Ramp(9), false).data);
    // Nine samples take 18 bytes. Rounding up to 20 needs two bytes that are not in the file, so
    // even a terrain with all its samples is refused.
    EXPECT_EQ(nullptr, odd.scene);
    EXPECT_NE(std::string::npos, odd.error.find("End of file or read limit was reached")) << odd.error;

    // Fewer than four bytes after the last chunk end the loop.
    Import tail(TerWriter().XPts(2).YPts(2).Altw(0, 0, Ramp(4)).data + "EO");
    EXPECT_NE(nullptr, tail.scene) << tail.error;
}

TEST(TerragenImporter, MappingModeIsLoggedAndIgnored) {
    ScopedTestLogger log;
    Import imp(TerWriter().Tag("CRVM").Byte(1).Pad().XPts(2).YPts(2).Altw(0, 0, Ramp(4, 5)).Eof().data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The message is logged as an error, but the import still succeeds.
    EXPECT_EQ(1u, log.record().count("Error, T0: TER: Unsupported mapping mode, a flat terrain is returned"));
    // Vertex 2 is point (1, 1), the last sample of a ramp that rises by 5: 3 * 5 = 15.
    EXPECT_FLOAT_EQ(15.f, imp.mesh()->mVertices[2].z);
}

TEST(TerragenImporter, LaterHeightChunkReplacesEarlier) {
    // Only x is set again before the second height chunk; y keeps its value of 2 from before the
    // first, so the new grid is 3 x 2.
    Import imp(TerWriter().XPts(2).YPts(2).Altw(0, 0, Ramp(4)).XPts(3).Altw(0, 1, Ramp(6)).Eof().data);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The later terrain takes the place of the earlier one. There must not be a second mesh, nor a
    // second reference in the root.
    ASSERT_EQ(1u, imp.scene->mNumMeshes);
    EXPECT_EQ(2u, imp.mesh()->mNumFaces);
    EXPECT_FLOAT_EQ(6.f, imp.mesh()->mVertices[6].z); // sample (2, 1) = 5, plus base 1
    ASSERT_EQ(1u, imp.scene->mRootNode->mNumMeshes);
}

TEST(TerragenImporter, TextureCoordinatesDivideByGridSize) {
    const std::string file = TerWriter().XPts(3).YPts(2).Altw(0, 0, Ramp(6)).Eof().data;
    UVImport imp(file);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.scene->mMeshes[0];
    ASSERT_NE(nullptr, mesh->mTextureCoords[0]);
    EXPECT_EQ(2u, mesh->mNumUVComponents[0]);
    // The divisor is the number of points and not the number of cells: u = c / 3 and v = r / 2.
    // The coordinates therefore end at 2/3 and 1/2 and do not reach 1.
    const float third = 1.f / 3.f;
    ExpectVector(mesh->mTextureCoords[0][0], 0, 0, 0);
    ExpectVector(mesh->mTextureCoords[0][1], 0, 0.5f, 0);
    ExpectVector(mesh->mTextureCoords[0][2], third, 0.5f, 0);
    ExpectVector(mesh->mTextureCoords[0][3], third, 0, 0);
    // The right edge of the last column: (x - 1) / x.
    ExpectVector(mesh->mTextureCoords[0][6], 2.f * third, 0.5f, 0);
    EXPECT_EQ(nullptr, mesh->mTextureCoords[1]);

    // The same file with the key set to 0 shows that the coordinates come from the setting and not
    // from the file.
    UVImport off(file, 0);
    ASSERT_NE(nullptr, off.scene) << off.error;
    EXPECT_EQ(nullptr, off.scene->mMeshes[0]->mTextureCoords[0]);
}

TEST(TerragenImporter, Recognition) {
    TerragenImporter reader;
    VorlixTest::MapIOSystem io;
    // The writer's bare header is enough for recognition, since no chunk has to follow it.
    io.files["plain"] = TerWriter().data;
    io.files["other.bin"] = TerWriter().data;
    io.files["text"] = "nothing to see here";

    EXPECT_TRUE(reader.CanRead("a.ter", nullptr, false));
    EXPECT_TRUE(reader.CanRead("A.TER", nullptr, false));
    // A foreign extension settles the matter unless a signature check is requested, even though
    // this file's content would match.
    EXPECT_FALSE(reader.CanRead("other.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("other.bin", &io, true));
    // A name without an extension gives nothing to judge by, so the content is examined even
    // though no signature check was requested.
    EXPECT_TRUE(reader.CanRead("plain", &io, false));
    EXPECT_FALSE(reader.CanRead("text", &io, false));
    // With neither an extension nor a file system the reader cannot rule the file out and answers
    // yes.
    EXPECT_TRUE(reader.CanRead("plain", nullptr, false));

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Terragen Heightmap Importer", desc->mName);
    EXPECT_STREQ("ter", desc->mFileExtensions);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
}

TEST(TerragenImporter, MalformedFilesAreRefused) {
    const std::string head = TerWriter().data;
    // The first case has 15 bytes because the space that ends the magic is missing. SIZE 65535
    // means 65536 points per axis, and 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and
    // seem to fit. A value cut short reports the stream limit, while missing padding after a
    // complete value reports the read limit, because it fails when the position is rounded up.
    std::vector<VorlixTest::BrokenFile> cases = {
        {"too small", "TERRAGENTERRAIN", "TER: file is too small"},
        {"first magic", "TERRAGONTERRAIN ", "TER: Magic string 'TERRAGEN' not found"},
        {"second magic", "TERRAGENTERRAINX", "TER: Magic string 'TERRAIN' not found"},
        {"no height chunk", TerWriter().XPts(2).YPts(2).Eof().data, "TER: Unable to load terrain"},
        {"header only", head, "TER: Unable to load terrain"},
        {"height before size", TerWriter().Altw(0, 0, {}).Eof().data, "TER: Invalid terrain size"},
        {"one row", TerWriter().XPts(5).YPts(1).Altw(0, 0, Ramp(5)).Eof().data, "TER: Invalid terrain size"},
        {"samples missing", TerWriter().XPts(3).YPts(3).Altw(0, 0, Ramp(8)).data, "TER: ALTW chunk is too small"},
        {"huge grid", TerWriter().XPts(65535).YPts(65535).Altw(0, 0, Ramp(16)).Eof().data,
         "TER: ALTW chunk is too small"},
        {"huge size", TerWriter().Size(65535).Altw(0, 0, Ramp(16)).Eof().data, "TER: ALTW chunk is too small"},
        {"payload cut", head + "XPTS" + std::string(1, '\2'), "End of file or stream limit was reached"},
        {"scale cut", head + "SCAL" + std::string(8, '\0'), "End of file or stream limit was reached"},
        {"height header cut", TerWriter().XPts(2).YPts(2).data + "ALTW\1", "End of file or stream limit was reached"},
        {"padding missing", head + "XPTS" + std::string(2, '\2'), "End of file or read limit was reached"},
    };
    VorlixTest::ExpectAllRefused<Import>(cases);
}

// Every cut of a good file either stops cleanly or, once the samples are all
// there, still gives the terrain.
TEST(TerragenImporter, EveryTruncationEndsCleanly) {
    // Nine samples are an odd number, so two bytes of padding follow them before the end tag. The
    // 4 and 2 subtracted below rely on this.
    const std::string file = TerWriter().Scale(1, 1, 1).Tag("CRAD").F32(1).XPts(3).YPts(3).Altw(2, 3, Ramp(9)).Eof().data;
    const size_t samplesEnd = file.size() - 4 - 2; // before padding and "EOF "
    VorlixTest::ExpectCorruptionsEndCleanly(
        file, VorlixTest::Corruptions::Binary().Prefixes(1, 1).NoBytes(), VorlixTest::ReadAs<Import>,
        [samplesEnd](const Import& imp, const VorlixTest::Corruption& cut) {
            // With even one sample byte missing there must be no scene. Later cuts are left open
            // because they differ: one directly behind the samples fails on the missing padding,
            // while one after the padding succeeds.
            if (cut.at < samplesEnd) {
                EXPECT_EQ(nullptr, imp.scene);
            }
        });
}

TEST(TerragenImporter, MissingAndEmptyFiles) {
    EXPECT_EQ("Failed to open TERRAGEN TERRAIN file nothing.ter.",
              VorlixTest::MissingFileError<TerragenImporter>("nothing.ter"));
    // An empty file does open, but the stream reader refuses it before the reader's own size
    // check, so the message is not the one for files that are too small.
    const VorlixTest::ReaderResult empty = VorlixTest::ReadWith<TerragenImporter>("", {}, "empty.ter");
    EXPECT_EQ(nullptr, empty.scene);
    EXPECT_EQ("StreamReader: File is empty or EOF is already reached", empty.error);
}

} // namespace

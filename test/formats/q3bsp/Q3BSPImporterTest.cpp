// pk3 archives with Quake III BSP maps: the archive file system, the map
// parser and the scene (one mesh per texture/lightmap key, embedded images).
#include "formats/q3bsp/Q3BSPFileImporter.h"
#include "formats/q3bsp/Q3BSPFileParser.h"
#include "formats/q3bsp/Q3BSPZipArchive.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>
#include <vorlix/texture.h>

#include "Q3BSPTestWriter.h"
#include "support/FailAllocation.h"
#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Vorlix;
using namespace Q3BSPTest;
using Q3BSP::Billboard;
using Q3BSP::Patch;
using Q3BSP::Polygon;
using Q3BSP::TriangleMesh;
using VorlixTest::ExpectVector;
using VorlixTest::MaterialName;
using VorlixTest::MaterialString;
using VorlixTest::ZipEntry;

// Builds pk3 archives in code, imports them and compares the scene or the error text with what is
// expected. Most tests start from LevelMap, change one thing, pack the result with WriteZip and
// read it through Import, so the expected counts depend on that map. ExpectLevel holds the full
// expectation for the undamaged level and serves both the named-file and the memory-buffer import.
// Other tests drive the archive class or the parser directly, or bound the peak memory of an
// import.
VORLIX_TEST_FAILING_OPERATOR_NEW

namespace {

// The image bytes are only compared with what the scene embeds, so they have to differ from each
// other but need not decode.
const char kPng[] = "\x89PNG fake image bytes";
const char kTga[] = "tga fake image bytes";
const char kJpg[] = "\xff\xd8 jpeg fake";

/** Texture 0 with lightmaps 0 and 1, texture 1 without lightmap, a patch-only group on texture 2. */
Map LevelMap() {
    Map map;
    map.textures = {"textures/base/wall", "textures/floor", "textures/missing"};
    map.vertices = Vertices(8);
    // Index values count from the first vertex of the face that uses them. Entries 9 to 11 hold 1,
    // 2, 3, which a face starting at vertex 4 reads as vertices 5, 6, 7.
    map.indices = {0, 1, 2, 0, 2, 3, 0, 1, 2, 1, 2, 3};
    // The columns are texture, type, first vertex, first index entry, number of index entries and
    // lightmap, where -1 stands for no lightmap.
    map.faces = {
        {0, Polygon, 0, 0, 6, 0},           // two triangles
        {0, TriangleMesh, 4, 6, 3, 1},      // vertices 4, 5, 6
        {1, Polygon, 4, 9, 3, -1},          // vertices 5, 6, 7
        {2, Patch, 0, 0, 6, -1},            // never triangles
        {0, Billboard, 0, 0, 3, 0},         // joins 0.0 without triangles
    };
    // Each list gives the first RGB bytes of one lightmap. The second therefore sets pixel 1 to 4,
    // 5, 6, while pixel 1 of the first reads as 0.
    map.lightmaps = {{10, 20, 30}, {1, 2, 3, 4, 5, 6}};
    return map;
}

std::string LevelArchive(bool deflate = true) {
    // The tga stands before the png, so choosing the png cannot come from archive order. No image
    // exists for textures/missing.
    return VorlixTest::WriteZip({{"textures/base/wall.tga", kTga, deflate},
                                 {"maps/x.bsp", Write(LevelMap()), deflate},
                                 {"textures/base/wall.png", kPng, deflate},
                                 {"textures/floor.jpg", kJpg, deflate},
                                 {"readme.txt", "a level", deflate}});
}

/** An import of one archive through a file system of its own. */
struct Import : VorlixTest::FileSetImport {
    // The name serves both as the key of the archive in the file set and as the path to import, so
    // error messages quote it.
    Import(const std::string& archive, const std::string& name = "level.pk3",
           unsigned int flags = vxProcess_ValidateDataStructure)
        : FileSetImport({{name, archive}}, name, {}, flags) {}
};

// Valid only for textures with mHeight 0, where mWidth is the number of bytes. For a lightmap
// mWidth is a pixel count.
std::string Embedded(const vxTexture* t) {
    return std::string(reinterpret_cast<const char*>(t->pcData), t->mWidth);
}

TEST(Q3BSPImporter, DescriptionAndRecognition) {
    Q3BSPFileImporter reader;
    EXPECT_STREQ("Quake III BSP Importer", reader.GetInfo()->mName);
    EXPECT_STREQ("pk3", reader.GetInfo()->mFileExtensions);
    EXPECT_EQ(unsigned(vxImporterFlags_SupportBinaryFlavour), reader.GetInfo()->mFlags);
    EXPECT_TRUE(reader.CanRead("maps/level.PK3", nullptr, false));
    // With the signature check requested and no file system to read from, the extension alone is
    // not accepted.
    EXPECT_FALSE(reader.CanRead("maps/level.pk3", nullptr, true));
    EXPECT_FALSE(reader.CanRead("maps/level.zip", nullptr, false));
}

// A failed ASSERT in here returns from this helper only, and the calling test carries on. Callers
// therefore check the scene for null first.
void ExpectLevel(const vxScene* scene) {
    EXPECT_STREQ("maps/x.bsp", scene->mRootNode->mName.data);

    // Keys in byte order: 0.0, 0.1, 1.-1, 2.-1; the patch-only group has a material but no mesh.
    ASSERT_EQ(4u, scene->mNumMaterials);
    EXPECT_EQ("0.0", MaterialName(scene->mMaterials[0]));
    EXPECT_EQ("0.1", MaterialName(scene->mMaterials[1]));
    EXPECT_EQ("1.-1", MaterialName(scene->mMaterials[2]));
    EXPECT_EQ("2.-1", MaterialName(scene->mMaterials[3]));
    ASSERT_EQ(3u, scene->mNumMeshes);
    ASSERT_EQ(3u, scene->mRootNode->mNumChildren);
    // Mesh i using material i holds because the group without a mesh sorts last. A group without
    // triangles in the middle would shift the later material indices.
    for (unsigned int i = 0; i < 3; ++i) {
        const vxNode* child = scene->mRootNode->mChildren[i];
        EXPECT_EQ(0u, child->mName.length);
        ASSERT_EQ(1u, child->mNumMeshes);
        EXPECT_EQ(i, child->mMeshes[0]);
        EXPECT_EQ(i, scene->mMeshes[i]->mMaterialIndex);
    }

    const vxMesh* first = scene->mMeshes[0];
    EXPECT_EQ(2u, first->mNumFaces);
    // Vertices are written once per index entry and not shared: six entries give six vertices
    // although the face names only four different ones. Vertex 5 comes from entry 5, which holds
    // 3, hence the position 3, 6, 9.
    ASSERT_EQ(6u, first->mNumVertices);
    ExpectVector(first->mVertices[5], 3, 6, 9);
    ExpectVector(first->mNormals[5], 0, 0, 1);
    ExpectVector(first->mTextureCoords[0][5], 0.3f, 0, 0);
    ExpectVector(first->mTextureCoords[1][5], 0, 0.3f, 0);
    EXPECT_EQ(2u, first->mNumUVComponents[1]);
    EXPECT_EQ(3u, first->mFaces[1].mIndices[0]);
    // Both values include the first vertex of the face: 4 + 0 gives vertex 4 here, and 4 + 3 gives
    // vertex 7 in the next mesh.
    ExpectVector(scene->mMeshes[1]->mVertices[0], 4, 8, 12);
    ExpectVector(scene->mMeshes[2]->mVertices[2], 7, 14, 21);

    // Images: png before tga; the shared wall image is embedded once per material.
    ASSERT_EQ(5u, scene->mNumTextures);
    using VorlixTest::MaterialString;
    // Embedded textures are numbered material by material, the diffuse image before the lightmap.
    // The wall image thus appears as 0 and 2, the lightmaps as 1 and 3, and the floor as 4.
    EXPECT_EQ("*0", MaterialString(scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("*1", MaterialString(scene->mMaterials[0], VX_MATKEY_TEXTURE(vxTextureType_Lightmap, 0)));
    EXPECT_EQ("*2", MaterialString(scene->mMaterials[1], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("*3", MaterialString(scene->mMaterials[1], VX_MATKEY_TEXTURE(vxTextureType_Lightmap, 0)));
    EXPECT_EQ("*4", MaterialString(scene->mMaterials[2], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("<none>", MaterialString(scene->mMaterials[2], VX_MATKEY_TEXTURE(vxTextureType_Lightmap, 0)));
    // The archive has no image for this texture, so the material gets no diffuse path at all
    // instead of a dangling one.
    EXPECT_EQ("<none>", MaterialString(scene->mMaterials[3], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));

    const vxTexture* png = scene->mTextures[0];
    EXPECT_EQ(0u, png->mHeight);
    EXPECT_STREQ("png", png->achFormatHint);
    EXPECT_EQ(std::string(kPng), Embedded(png));
    EXPECT_EQ(std::string(kPng), Embedded(scene->mTextures[2]));
    EXPECT_STREQ("jpg", scene->mTextures[4]->achFormatHint);
    EXPECT_EQ(std::string(kJpg), Embedded(scene->mTextures[4]));

    const vxTexture* lightmap = scene->mTextures[1];
    EXPECT_EQ(128u, lightmap->mWidth);
    EXPECT_EQ(128u, lightmap->mHeight);
    // An empty format hint together with a height above 0 marks raw pixels, as opposed to the
    // compressed images above.
    EXPECT_EQ(0, lightmap->achFormatHint[0]);
    EXPECT_EQ(10, lightmap->pcData[0].r);
    EXPECT_EQ(20, lightmap->pcData[0].g);
    EXPECT_EQ(30, lightmap->pcData[0].b);
    // The lightmap bytes carry three channels, so alpha is filled in as opaque.
    EXPECT_EQ(255, lightmap->pcData[0].a);
    EXPECT_EQ(0, lightmap->pcData[1].r);
    EXPECT_EQ(4, scene->mTextures[3]->pcData[1].r);
    EXPECT_EQ(6, scene->mTextures[3]->pcData[1].b);
}

TEST(Q3BSPImporter, LevelFromAnArchiveWrittenHere) {
    for (bool deflate : {true, false}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        Import imp(LevelArchive(deflate));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        ExpectLevel(imp.scene);
    }
}

// Only the entries an import reads are inflated, once: eight entries of 48 MB
// of zeros beside the level cost nothing, and a map of 200 MB of zeros is more
// than its 200 kB archive may inflate to.
TEST(Q3BSPImporter, OnlyTheEntriesReadAreInflated) {
    const size_t kMB = size_t(1) << 20;
    std::vector<ZipEntry> entries = {{"textures/base/wall.tga", kTga, true},
                                     {"maps/x.bsp", Write(LevelMap()), true},
                                     {"textures/floor.jpg", kJpg, true}};
    // The eight entries hold 384 MB in total, which shrinks to almost nothing because the bytes
    // are all equal.
    const std::string silence(48 * kMB, '\0');
    for (int i = 0; i < 8; ++i) entries.push_back({"sound/ambient" + std::to_string(i) + ".wav", silence, true});
    const std::string level = VorlixTest::WriteZip(entries);
    // The entry starts with a valid map, so only its size can be the reason for the refusal.
    const std::string bomb = VorlixTest::WriteZip({{"maps/x.bsp", Write(LevelMap()) + std::string(200 * kMB, '\0'), true}});
    // Both archives must be small themselves, or the memory bounds below would say little about
    // inflating.
    ASSERT_LT(level.size(), 1 * kMB);
    ASSERT_LT(bomb.size(), 1 * kMB);
    {
        // Metering starts once the archives exist, so the entry data held by the test stays out of
        // the peak.
        VorlixTest::MemoryMeter meter;
        Import imp(level);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(4u, imp.scene->mNumMaterials);
        EXPECT_LT(meter.Peak(), 16 * kMB);
    }
    // The first scene and its meter are gone by now, so the second import is measured on its own.
    VorlixTest::MemoryMeter meter;
    Import imp(bomb);
    EXPECT_EQ(nullptr, imp.scene);
    // An entry that may not be inflated counts as absent, so the message is the one for a missing
    // map and not the one for an unreadable map.
    EXPECT_NE(std::string::npos, imp.error.find("no map found in level.pk3")) << imp.error;
    EXPECT_LT(meter.Peak(), 16 * kMB);
}

TEST(Q3BSPImporter, ArchiveIsReadThroughTheImportersFileSystem) {
    // A memory buffer works like any other file system.
    const std::string archive = LevelArchive();
    Importer importer;
    // A buffer has no file name, so the pk3 hint is what selects the importer.
    const vxScene* scene = VorlixTest::ReadFromMemory(importer, archive, vxProcess_ValidateDataStructure, "pk3");
    ASSERT_NE(nullptr, scene) << importer.GetErrorString();
    ExpectLevel(scene);
}

TEST(Q3BSPImporter, OneReaderServesImportsInSequence) {
    Map small;
    // No image called t is packed, so the second scene has one material and no textures. Anything
    // more would be left over from the first import.
    small.textures = {"t"};
    small.vertices = Vertices(3);
    small.indices = {0, 1, 2};
    small.faces = {{0, Polygon, 0, 0, 3, -1}};
    const std::string second = VorlixTest::WriteZip({{"maps/small.bsp", Write(small)}});

    Q3BSPFileImporter reader;
    Importer importer;
    VorlixTest::MapIOSystem io;
    io.files = {{"a.pk3", LevelArchive()}, {"b.pk3", second}};
    // Calling the reader directly hands over the scene, which the unique_ptr must free. Both
    // scenes stay alive together, and the first is checked only after the second import, so it may
    // not rely on state the reader reuses.
    std::unique_ptr<vxScene> a(reader.ReadFile(&importer, "a.pk3", &io));
    std::unique_ptr<vxScene> b(reader.ReadFile(&importer, "b.pk3", &io));
    ASSERT_NE(nullptr, a) << reader.GetErrorString();
    ASSERT_NE(nullptr, b) << reader.GetErrorString();
    EXPECT_EQ(5u, a->mNumTextures);
    EXPECT_EQ(1u, b->mNumMeshes);
    EXPECT_EQ(1u, b->mNumMaterials);
    EXPECT_EQ(0u, b->mNumTextures);
    EXPECT_STREQ("maps/small.bsp", b->mRootNode->mName.data);

    // A comma names the map entry.
    io.files["two.pk3"] = VorlixTest::WriteZip({{"maps/a.bsp", Write(LevelMap())}, {"maps/small.bsp", Write(small)}});
    // The wanted map is the second entry of the archive, so simply taking the first map would fail
    // the check.
    std::unique_ptr<vxScene> named(reader.ReadFile(&importer, "two.pk3,maps/small.bsp", &io));
    ASSERT_NE(nullptr, named) << reader.GetErrorString();
    EXPECT_STREQ("maps/small.bsp", named->mRootNode->mName.data);
}

// An archive without a usable map is refused with a reason, whatever the flags:
// an import never succeeds without a root node.
TEST(Q3BSPImporter, ArchivesWithoutAUsableMapAreRefused) {
    Map notBsp = LevelMap();
    notBsp.magic = "VBSP";
    struct Case {
        const char* what;
        std::string archive;
        const char* error;
    };
    // The first two archives fail in the lookup, which needs the maps/ prefix in lower case. The
    // next three contain a map entry that the parser rejects: 100 bytes end inside the header,
    // which takes 8 + 17 * 8 = 144. The last one cannot be opened as an archive.
    const Case cases[] = {
        {"no entry under maps/", VorlixTest::WriteZip({{"textures/a.png", kPng}, {"x.bsp", Write(LevelMap())}}),
         "Q3BSP: no map found in level.pk3"},
        {"map entry in upper case only", VorlixTest::WriteZip({{"Maps/X.BSP", Write(LevelMap())}}),
         "Q3BSP: no map found in level.pk3"},
        {"not IBSP", VorlixTest::WriteZip({{"maps/x.bsp", Write(notBsp)}}),
         "Q3BSP: the map maps/x.bsp in level.pk3 is not a readable BSP map"},
        {"map shorter than its header", VorlixTest::WriteZip({{"maps/x.bsp", Write(LevelMap()).substr(0, 100)}}),
         "Q3BSP: the map maps/x.bsp in level.pk3 is not a readable BSP map"},
        {"empty map entry", VorlixTest::WriteZip({{"maps/x.bsp", ""}}),
         "Q3BSP: the map maps/x.bsp in level.pk3 is not a readable BSP map"},
        {"no zip archive", "this is no zip archive at all", "Failed to open file level.pk3."},
    };
    // Refusal has to come from the reader itself, so it must also happen with no flags, when no
    // validation step runs.
    const unsigned int flagSets[] = {0u, vxProcess_ValidateDataStructure, vxProcess_Triangulate | vxProcess_JoinVertices};
    for (const Case& c : cases) {
        for (unsigned int flags : flagSets) {
            SCOPED_TRACE(std::string(c.what) + ", flags " + std::to_string(flags));
            Import imp(c.archive, "level.pk3", flags);
            EXPECT_EQ(nullptr, imp.scene);
            EXPECT_EQ(c.error, imp.error);
        }
    }

    // A map named after the comma must be in the archive.
    Q3BSPFileImporter reader;
    Importer importer;
    VorlixTest::MapIOSystem io;
    io.files = {{"level.pk3", LevelArchive()}};
    // The reader does not fall back to maps/x.bsp, although the archive contains it.
    EXPECT_EQ(nullptr, reader.ReadFile(&importer, "level.pk3,maps/y.bsp", &io));
    EXPECT_EQ("Q3BSP: no map maps/y.bsp found in level.pk3", reader.GetErrorString());
}

TEST(Q3BSPImporter, DamagedLumpsAndIndicesAreSkipped) {
    struct Case {
        const char* what;
        // Replaces directory entries after the map is laid out: lump number, then offset and size.
        // The lump contents themselves stay as they were.
        std::vector<std::pair<int, std::pair<int32_t, int32_t>>> directory;
        // Alters the map before it is written. It may be null, in which case only the directory is
        // damaged.
        std::function<void(Map&)> change;
        unsigned int meshes;
        unsigned int textures;
    };
    // Losing the vertices or indices (lumps 10 and 11) removes the meshes, but the faces still
    // form materials with their textures. Losing the faces (lump 13) removes the materials too,
    // hence 0 textures. Losing the texture names (lump 1) costs the floor image only.
    const Case cases[] = {
        {"vertex lump past the end", {{10, {1000000, 44}}}, nullptr, 0, 3},
        {"negative lump size", {{13, {144, -104}}}, nullptr, 0, 0},
        {"huge lump size", {{11, {144, 0x7fffffff}}}, nullptr, 0, 3},
        {"negative lump offset", {{1, {-8, 72}}}, nullptr, 3, 2},  // lightmaps only
        {"index lump not a multiple of 4", {}, [](Map& m) { m.indices.push_back(0); }, 3, 3},
        {"vertex lump with a remainder", {}, [](Map& m) { m.vertexPadding = 12; }, 3, 3},
        {"indices past the vertex list",
         {},
         [](Map& m) {
             m.indices[9] = 100;  // face 2 keeps no complete triangle
             // Count and start add up to 0, so a check of the end of the range alone would accept
             // them. With faces 0 and 2 gone, only face 1 still makes a mesh.
             m.faces[0].numMeshVertices = 0x7fffffff;
             m.faces[0].firstMeshVertex = -0x7fffffff;
         },
         1, 3},
        {"texture and lightmap indices out of range", {},
         [](Map& m) {
             // Face 0 still gets a mesh under a key of its own. Face 4 keeps lightmap 0, so that
             // lightmap is embedded even though face 0 no longer names it, and the count stays at
             // 3.
             m.faces[0].texture = 77;
             m.faces[0].lightmap = 9;
             m.faces[4].texture = -5;
         },
         3, 3},
        {"texture name without a NUL",
         {},
         [](Map& m) { m.textures[0] = std::string(64, 'w'); },
         3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Map map = LevelMap();
        if (c.change) c.change(map);
        // Only the floor image is packed, so an undamaged map would give three textures: the floor
        // and two lightmaps.
        Import imp(VorlixTest::WriteZip({{"maps/x.bsp", Write(map, c.directory)}, {"textures/floor.jpg", kJpg}}),
                   "level.pk3", c.meshes ? vxProcess_ValidateDataStructure : 0);
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(c.meshes, imp.scene->mNumMeshes);
        EXPECT_EQ(c.textures, imp.scene->mNumTextures);
        // Without meshes the scene is marked incomplete, so it validates also when read with no flags.
        EXPECT_EQ(c.meshes == 0, (imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE) != 0);
        EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    }
}

TEST(Q3BSPImporter, EmptyTextureIsSkipped) {
    // The logger has to exist before the import, or the warning would be missed.
    VorlixTest::ScopedTestLogger log;
    Import imp(VorlixTest::WriteZip({{"maps/x.bsp", Write(LevelMap())}, {"textures/floor.jpg", ""}}), "level.pk3", 0);
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The two lightmaps only.
    EXPECT_EQ(2u, imp.scene->mNumTextures);
    // The material survives without a diffuse path, so nothing points to an embedded texture that
    // was never made.
    EXPECT_EQ("<none>", VorlixTest::MaterialString(imp.scene->mMaterials[2], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_EQ("", VorlixTest::ValidationError(*imp.scene));
    EXPECT_TRUE(log.record().contains("The texture textures/floor.jpg is empty; it is skipped"));
}

TEST(Q3BSPImporter, ReusedIndexRangesAreBounded) {
    // 20 faces over all of a 2^18-entry index lump: 5 million vertices.
    Map map = LevelMap();
    map.indices.assign(1 << 18, 0);
    // Each face stays within the index lump, so no single range is at fault. Only the sum, 20 *
    // 262144 = 5242880 vertices, is refused.
    map.faces.assign(20, Face{0, Polygon, 0, 0, 1 << 18, -1});
    Import imp(VorlixTest::WriteZip({{"maps/x.bsp", Write(map)}}));
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos, imp.error.find("more often than a map can")) << imp.error;

    // Faces that share one index range import.
    Map shared = LevelMap();
    // Reuse as such is allowed: 200 faces read the same 12 entries, 4 triangles each, which makes
    // the 800 faces expected below.
    shared.faces.assign(200, Face{0, Polygon, 0, 0, 12, -1});
    Import ok(VorlixTest::WriteZip({{"maps/x.bsp", Write(shared)}}));
    ASSERT_NE(nullptr, ok.scene) << ok.error;
    EXPECT_EQ(800u, ok.scene->mMeshes[0]->mNumFaces);
}

// A map whose face, index and vertex lumps are the same bytes: `faces` records of a polygon that
// names every index entry, most of which name a vertex, so that each face makes a vertex of
// nearly every entry (faces^2 * 24 of them from faces * 104 bytes).
std::string SharedLumpMap(int faces) {
    std::string region;
    for (int f = 0; f < faces; ++f) {
        std::string record;
        // These are the first eight fields of a face record. The index count of 0x7fffffff reaches
        // past the lump and so covers all of it, and 0xffffffff is -1, no lightmap.
        for (const uint32_t v : {0u, 0u, 1u, 0u, 3u, 0u, 0x7fffffffu, 0xffffffffu}) PutU32(record, v);
        // The padding completes the 104 bytes of a record. Read as indices, a record is 26
        // entries, of which only the two huge values name no vertex, leaving 24.
        record.append(104 - record.size(), '\0');
        region += record;
    }
    std::string out = "IBSP";
    PutU32(out, 46);
    // The shared region follows directly after the 8 leading bytes and the 17 directory entries of
    // 8 bytes, at offset 144.
    const uint32_t start = 8 + 17 * 8;
    for (int i = 0; i < 17; ++i) {
        // Lumps 10, 11 and 13 are the vertices, the indices and the faces. All three get the same
        // offset and size, and the others are empty.
        const bool shared = i == 10 || i == 11 || i == 13;
        PutU32(out, shared ? start : 0);
        PutU32(out, shared ? static_cast<uint32_t>(region.size()) : 0);
    }
    return out + region;
}

// Vertices made from shared lumps, and the lightmap and image every face group embeds, are
// booked before they are made: a few kB of map that would make megabytes are refused under a
// small allowance with its message, and the import stays within it; a smaller one imports.
TEST(Q3BSPImporter, WhatSharedLumpsAndFaceGroupsMultiplyIsBookedBeforeItIsMade) {
    const int mb = 4;
    // One group per texture index, all on one lightmap and one image.
    Map lightmapped = LevelMap();
    // The names are equal but the texture indices differ, so every face gets its own key and
    // material.
    lightmapped.textures.assign(100, "textures/floor");
    lightmapped.faces.clear();
    // Three index entries per face keep the geometry tiny, so the vertices are not what exceeds
    // the allowance.
    for (int t = 0; t < 100; ++t) lightmapped.faces.push_back(Face{t, Polygon, 0, 0, 3, 0});
    // Equal bytes deflate to very little, while 100 embedded copies make 4000000 bytes.
    const std::string image(40000, 'j');
    const struct {
        const char* what;
        std::string archive;
        const char* exceeds; // null: imports
    } cases[] = {
        {"16 faces sharing their lumps", VorlixTest::WriteZip({{"maps/x.bsp", SharedLumpMap(16), true}}), nullptr},
        {"64 faces sharing their lumps", VorlixTest::WriteZip({{"maps/x.bsp", SharedLumpMap(64), true}}),
         "The vertices of the map's faces"},
        {"100 groups on one lightmap", VorlixTest::WriteZip({{"maps/x.bsp", Write(lightmapped), true}}),
         "The lightmaps of the materials"},
        {"100 groups on one image",
         VorlixTest::WriteZip({{"maps/x.bsp", Write(lightmapped), true}, {"textures/floor.jpg", image, true}}),
         "The texture images of the materials"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The input has to be small, so that a refusal can only come from what the import would
        // make of it.
        ASSERT_LT(c.archive.size(), 16 * 1024u);
        VorlixTest::MemoryMeter meter;
        {
            const VorlixTest::FileSetImport imp({{"level.pk3", c.archive}}, "level.pk3", VorlixTest::AllowanceKeys(mb));
            if (!c.exceeds) {
                ASSERT_NE(nullptr, imp.scene) << imp.error;
                ASSERT_EQ(1u, imp.scene->mNumMeshes);
                // The index lump has 16 * 26 = 416 entries, two of which per record name no
                // vertex, leaving 384. Each of the 16 faces makes 128 triangles of them, 2048 in
                // total.
                EXPECT_EQ(16u * (16 * 26 - 32) / 3, imp.scene->mMeshes[0]->mNumFaces);
            } else {
                EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, c.exceeds,
                                                              VorlixTest::SetAllowance(mb)));
            }
        }
        // Read after the import has been destroyed, so the peak covers its whole life, including a
        // refusal halfway.
        EXPECT_LT(meter.Peak(), mb * VorlixTest::kAllowanceMB);
    }
}

// Images whose archive entries claim more than their data can hold are left out: the scene is
// marked incomplete and one warning says how many.
TEST(Q3BSPImporter, ImagesLeftOutOfTheArchiveMarkTheSceneIncomplete) {
    // The last field is the size the entry declares. These few stored bytes claim 0x7fffffff.
    ZipEntry wall{"textures/base/wall.tga", kTga, false, 0x7fffffff};
    ZipEntry floor{"textures/floor.jpg", kJpg, false, 0x7fffffff};
    VorlixTest::ScopedTestLogger log;
    Import imp(VorlixTest::WriteZip({{"maps/x.bsp", Write(LevelMap()), true}, wall, floor}));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(imp.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
    // The two lightmaps only.
    EXPECT_EQ(2u, imp.scene->mNumTextures);
    // The count is of uses, not of entries: two materials name the wall and one names the floor.
    // textures/missing has no entry at all and is not counted.
    EXPECT_EQ(1u, log.record().count("Q3BSP: 3 texture images the materials name are left out, their archive entries "
                                     "(textures/base/wall.tga the first) claim more than their data can hold"));

    // Whole entries: a whole scene.
    Import whole(LevelArchive());
    ASSERT_NE(nullptr, whole.scene) << whole.error;
    // textures/missing is absent from this archive too, so an image that simply does not exist
    // does not make the scene incomplete.
    EXPECT_FALSE(whole.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);
}

// ---------------------------------------------------------------------------
// Archive and parser

TEST(Q3BSPZipArchive, NamesEntriesAndStreams) {
    VorlixTest::MapIOSystem io;
    io.files["a.pk3"] = VorlixTest::WriteZip({{"textures/b.jpg", kJpg, true},
                                              {"maps/a.bsp", "abc"},
                                              {"Maps/c.bsp", "C"},
                                              {"textures/", ""},
                                              {"maps/a.bsp", "second of the name"}});
    Q3BSP::Q3BSPZipArchive archive(&io, "a.pk3");
    ASSERT_TRUE(archive.isOpen());
    std::vector<std::string> names;
    archive.getFileList(names);
    // The list is sorted by byte value, upper case before lower case, whatever the order in the
    // archive. Five entries give four names because one is repeated, and the directory entry is
    // listed as well.
    EXPECT_EQ((std::vector<std::string>{"Maps/c.bsp", "maps/a.bsp", "textures/", "textures/b.jpg"}), names);
    EXPECT_TRUE(archive.Exists("Maps/c.bsp"));
    EXPECT_FALSE(archive.Exists("maps/c.bsp"));
    EXPECT_FALSE(archive.Exists(nullptr));
    EXPECT_EQ(nullptr, archive.Open("missing"));
    EXPECT_EQ('/', archive.getOsSeparator());

    // The first entry of a name is kept; reads continue, a new Open rewinds.
    IOStream* entry = archive.Open("maps/a.bsp");
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(3u, entry->FileSize());
    // The zeroed buffer ends the text read into it, which the string comparison below relies on.
    char buffer[8] = {};
    EXPECT_EQ(2u, entry->Read(buffer, 1, 2));
    EXPECT_EQ(2u, entry->Tell());
    // Five bytes are requested but one is left, so the read is cut short and reports 1.
    EXPECT_EQ(1u, entry->Read(buffer + 2, 1, 5));
    EXPECT_STREQ("abc", buffer);
    // An entry has a single stream, so a second Open moves the position for whoever still holds
    // the first pointer.
    EXPECT_EQ(entry, archive.Open("maps/a.bsp"));
    EXPECT_EQ(0u, entry->Tell());
    EXPECT_EQ(0u, entry->Read(buffer, 2, 2) * 0 + entry->Write(buffer, 1, 1));
    archive.Close(entry);

    IOStream* jpg = archive.Open("textures/b.jpg");
    ASSERT_NE(nullptr, jpg);
    std::string bytes(jpg->FileSize(), '\0');
    EXPECT_EQ(bytes.size(), jpg->Read(&bytes[0], 1, bytes.size()));
    EXPECT_EQ(std::string(kJpg), bytes);
    EXPECT_EQ(0u, archive.Open("textures/")->FileSize());

    // names still holds the four names from above, so this also shows that getFileList clears the
    // list when the archive is not open.
    Q3BSP::Q3BSPZipArchive closed(&io, "");
    EXPECT_FALSE(closed.isOpen());
    closed.getFileList(names);
    EXPECT_TRUE(names.empty());
    Q3BSP::Q3BSPZipArchive missing(&io, "nothing.pk3");
    EXPECT_FALSE(missing.isOpen());
}

TEST(Q3BSPZipArchive, DeclaredSizesBeyondTheDataAreNotInflated) {
    VorlixTest::MapIOSystem io;
    // One entry is stored and one deflated, since the two limit differently what their data can
    // hold. They declare 0x7fffffff bytes for 5 and 0x40000000 for 100.
    ZipEntry bomb{"maps/bomb.bsp", "small", false, 0x7fffffff};
    ZipEntry deflatedBomb{"maps/bomb2.bsp", std::string(100, 'a'), true, 0x40000000};
    io.files["a.pk3"] = VorlixTest::WriteZip({bomb, deflatedBomb, {"ok.txt", "fine"}});
    VorlixTest::ScopedTestLogger logger;
    Q3BSP::Q3BSPZipArchive archive(&io, "a.pk3");
    ASSERT_TRUE(archive.isOpen());
    EXPECT_FALSE(archive.Exists("maps/bomb.bsp"));
    EXPECT_FALSE(archive.Exists("maps/bomb2.bsp"));
    EXPECT_TRUE(archive.Exists("ok.txt"));
    // Left out, and said by the reader when a scene needs them.
    EXPECT_TRUE(archive.LeftOut("maps/bomb.bsp"));
    EXPECT_TRUE(archive.LeftOut("maps/bomb2.bsp"));
    EXPECT_FALSE(archive.LeftOut("ok.txt"));
    // LeftOut separates entries that were refused from names the archive never had. Exists is
    // false for both.
    EXPECT_FALSE(archive.LeftOut("missing"));
    EXPECT_EQ(nullptr, archive.Open("maps/bomb.bsp"));
    EXPECT_TRUE(logger.record().lines.empty());

    // A declared size a little too large keeps only what inflates.
    io.files["b.pk3"] = VorlixTest::WriteZip({{"x.txt", "four", false, 10}});
    Q3BSP::Q3BSPZipArchive shortEntry(&io, "b.pk3");
    ASSERT_TRUE(shortEntry.Exists("x.txt"));
    EXPECT_LE(shortEntry.Open("x.txt")->FileSize(), 10u);
}

TEST(Q3BSPFileParser, LumpsBecomeRecords) {
    Map map = LevelMap();
    // The parser identifies a map by its magic and does not reject an unfamiliar version.
    map.version = 12345;
    map.vertices = Vertices(2);
    // Two records of 44 bytes and 12 more make 100. The lump keeps that size, and only whole
    // records become vertices.
    map.vertexPadding = 12;  // 100 bytes: two vertices
    map.lightmaps.clear();
    const std::string file = Write(map);
    std::unique_ptr<Q3BSP::Q3BSPModel> model =
        Q3BSP::Q3BSPFileParser::Parse(std::vector<uint8_t>(file.begin(), file.end()), "maps/x.bsp");
    ASSERT_NE(nullptr, model);
    EXPECT_EQ("maps/x.bsp", model->mModelName);
    EXPECT_EQ(2u, model->mVertices.size());
    EXPECT_EQ(100, model->mLumps[Q3BSP::kVertices].mSize);
    EXPECT_EQ(12u, model->mIndices.size());
    // All five faces are kept although some refer to vertices beyond the two present. The parser
    // does not check references between lumps.
    EXPECT_EQ(5u, model->mFaces.size());
    EXPECT_EQ(3u, model->mTextures.size());
    EXPECT_STREQ("textures/floor", model->mTextures[1].mName);
    EXPECT_TRUE(model->mLightmaps.empty());
    EXPECT_EQ(map.entities, std::string(model->mEntityData.begin(), model->mEntityData.end()));
    EXPECT_EQ(Q3BSP::TriangleMesh, model->mFaces[1].mType);
    EXPECT_EQ(-1, model->mFaces[2].mLightmapIndex);

    map.magic = "XBSP";
    const std::string other = Write(map);
    EXPECT_EQ(nullptr, Q3BSP::Q3BSPFileParser::Parse(std::vector<uint8_t>(other.begin(), other.end()), "m"));
    EXPECT_EQ(nullptr, Q3BSP::Q3BSPFileParser::Parse({}, "m"));
}

// No prefix and no flipped byte of a small level crashes or yields an invalid scene.
TEST(Q3BSPImporter, EveryPrefixAndFlippedByteEndsCleanly) {
    Map map = LevelMap();
    map.lightmaps.clear();
    // The faces must drop their lightmap too, or they would name ones that are no longer there.
    // Without the 128 x 128 pixel lightmaps the archive stays short, and the number of prefixes
    // and flipped bytes grows with its length.
    for (Face& f : map.faces) f.lightmap = -1;
    // In a stored entry a flipped byte lands in the map's own records, in a deflated one in the
    // compressed stream, so the two runs reach different code.
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const std::string full =
            VorlixTest::WriteZip({{"maps/x.bsp", Write(map), deflate}, {"textures/floor.jpg", kJpg, deflate}});
        VorlixTest::ExpectCorruptionsEndCleanly<Import>(full, VorlixTest::Corruptions::Binary());
    }
}

} // namespace

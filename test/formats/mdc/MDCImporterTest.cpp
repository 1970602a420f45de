// MDC reader: base and compressed frames, materials by shader name, the node
// tree, the normal table, recognition and malformed files.
#include "formats/mdc/MDCImporter.h"

#include "MDCTestWriter.h"

#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/material.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace Vorlix;
using namespace MDCTest;
using VorlixTest::MaterialColor;
using VorlixTest::MaterialString;
using VorlixTest::ScopedTestLogger;

namespace {

// Compares the components with separate non-fatal checks, so one failure reports each component
// that is off. The 1e-5 tolerance is absolute and suits the small coordinates and unit normals
// used here.
void ExpectVector(const vxVector3D& v, float x, float y, float z) {
    EXPECT_NEAR(x, v.x, 1e-5f);
    EXPECT_NEAR(y, v.y, 1e-5f);
    EXPECT_NEAR(z, v.z, 1e-5f);
}

// The import runs during construction, so anything that must observe it, such as a log capture,
// has to exist first. Keys default to none, which lets the shared helpers build an Import from the
// file bytes alone.
struct Import : VorlixTest::MemoryImport<MDCImporter> {
    explicit Import(const std::string& data, const VorlixTest::IntegerKeys& keys = {})
        : MemoryImport(data, "mdc", vxProcess_ValidateDataStructure, keys) {}
};

TEST(MDCImporter, ReadsTheBaseFrame) {
    Model m;
    m.origins = {{1.f, 2.f, 3.f}};
    m.surfaces = {Surface::Triangle("body", "textures/body.tga")};
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    const vxMesh* mesh = imp.mesh();
    ASSERT_EQ(1u, mesh->mNumFaces);
    ASSERT_EQ(3u, mesh->mNumVertices);
    // The file's triangle (0, 1, 2) in reverse order.
    EXPECT_EQ(2u, mesh->mFaces[0].mIndices[0]);
    // Only the face's indices are reversed. The mesh's vertices stay in the order of the file's
    // corners, so mVertices[0] is still the file's vertex 0.
    EXPECT_EQ(1u, mesh->mFaces[0].mIndices[1]);
    EXPECT_EQ(0u, mesh->mFaces[0].mIndices[2]);
    // 1/64 units plus the frame origin, axes unchanged.
    ExpectVector(mesh->mVertices[0], 2.f, 0.f, 3.5f);
    // Stored as (128, 0, 0): 128 / 64 = 2, and adding the origin (1, 2, 3) gives (3, 2, 3).
    ExpectVector(mesh->mVertices[2], 3.f, 2.f, 3.f);
    // The packed 16-bit normal 0 of a base vertex means straight up the z axis. It is not an index
    // into the table for compressed frames, whose entry 0 is the x axis.
    ExpectVector(mesh->mNormals[0], 0.f, 0.f, 1.f);
    // The v coordinate is flipped: the file holds (0.5, 0.25) and the mesh gets 1 - 0.25 = 0.75.
    ExpectVector(mesh->mTextureCoords[0][1], 0.5f, 0.75f, 0.f);

    // With a single mesh the root node itself takes the surface's name and gets no children.
    // Several meshes give a "<root>" node with one child each, as MaterialsFollowTheShaderNames
    // checks.
    EXPECT_STREQ("body", imp.scene->mRootNode->mName.data);
    EXPECT_EQ(0u, imp.scene->mRootNode->mNumChildren);
    EXPECT_TRUE(imp.scene->mRootNode->mTransformation.IsIdentity());
    // Exactly one material also shows that the shared grey one is not added when the surface has a
    // shader.
    ASSERT_EQ(1u, imp.scene->mNumMaterials);
    const vxMaterial* mat = imp.scene->mMaterials[0];
    EXPECT_EQ("textures/body.tga", MaterialString(mat, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_FLOAT_EQ(1.f, MaterialColor(mat, VX_MATKEY_COLOR_DIFFUSE).r);
    EXPECT_FLOAT_EQ(0.05f, MaterialColor(mat, VX_MATKEY_COLOR_AMBIENT).r);
}

TEST(MDCImporter, CompressedFramesAreOffsetsFromTheirBaseFrame) {
    const std::string data = CompressedModel().bytes();
    // The fields first and last hold the expected positions of vertices 0 and 2. Between them they
    // cover an offset along x and a negative one along z.
    struct Case {
        const char* what;
        int frame;
        vxVector3D first;
        vxVector3D firstNormal;
        vxVector3D last;
    };
    // An offset byte of 127 means no movement. In frame 1, vertex 0 has dx 131, so x = 1 + (131 -
    // 127) / 16 + 10 = 11.25. Vertex 2 has dz 123, so z = 0 + (123 - 127) / 16 + 0 = -0.25. Normal
    // byte 8 picks the table entry (0, 1, 0).
    const Case cases[] = {
        // Frame 0 reads the base frame even though its table entry names a compressed frame.
        {"frame 0", 0, {1.f, -2.f, 0.5f}, {0.f, 0.f, 1.f}, {2.f, 0.f, 0.f}},
        // Four steps of 1/16 along x, the normal from the table, the frame's origin.
        {"compressed frame", 1, {11.25f, -2.f, 0.5f}, {0.f, 1.f, 0.f}, {12.f, 0.f, -0.25f}},
        // A base frame of its own: full precision.
        {"base frame", 2, {1.f, -2.f, 5.5f}, {0.f, 0.f, 1.f}, {2.f, 0.f, 5.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Import imp(data, {{VX_CONFIG_IMPORT_MDC_KEYFRAME, c.frame}});
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* mesh = imp.mesh();
        ExpectVector(mesh->mVertices[0], c.first.x, c.first.y, c.first.z);
        ExpectVector(mesh->mNormals[0], c.firstNormal.x, c.firstNormal.y, c.firstNormal.z);
        ExpectVector(mesh->mVertices[2], c.last.x, c.last.y, c.last.z);
    }
}

TEST(MDCImporter, KeyframeComesFromItsOwnKeyThenTheGlobalOne) {
    const std::string data = CompressedModel().bytes();
    // The z origin of 5 belongs to frame 2 alone, so 0.5 + 5 = 5.5 proves which frame was read.
    Import global(data, {{VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 2}});
    ASSERT_NE(nullptr, global.scene) << global.error;
    EXPECT_FLOAT_EQ(5.5f, global.mesh()->mVertices[0].z);
    // Both keys are set to different frames. The x value 11.25 occurs only in frame 1, so the
    // format's own key wins over the global one.
    Import own(data, {{VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 2}, {VX_CONFIG_IMPORT_MDC_KEYFRAME, 1}});
    ASSERT_NE(nullptr, own.scene) << own.error;
    EXPECT_FLOAT_EQ(11.25f, own.mesh()->mVertices[0].x);
    // The model has frames 0 to 2, so 3 is the first number out of range. The import fails instead
    // of falling back to another frame.
    Import missing(data, {{VX_CONFIG_IMPORT_MDC_KEYFRAME, 3}});
    EXPECT_EQ(nullptr, missing.scene);
    EXPECT_NE(std::string::npos, missing.error.find("The requested frame is not available")) << missing.error;
}

TEST(MDCImporter, MaterialsFollowTheShaderNames) {
    Model m;
    Surface empty = Surface::Triangle("empty");
    // The vertices and texture coordinates stay in place, so it is the lack of triangles alone
    // that drops this surface.
    empty.triangles.clear();
    m.surfaces = {Surface::Triangle("a"), Surface::Triangle("b", "x.tga"), empty, Surface::Triangle("c"),
                  Surface::Triangle("d", "x.tga")};
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The surface without triangles makes no mesh and no node.
    ASSERT_EQ(4u, imp.scene->mNumMeshes);
    const vxNode* root = imp.scene->mRootNode;
    EXPECT_STREQ("<root>", root->mName.data);
    ASSERT_EQ(4u, root->mNumChildren);
    const char* names[] = {"a", "b", "c", "d"};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_STREQ(names[i], root->mChildren[i]->mName.data);
        ASSERT_EQ(1u, root->mChildren[i]->mNumMeshes);
        // Mesh indices count the meshes made, not the file's surfaces: "c" is the fourth surface
        // but mesh 2, because the empty one before it is skipped.
        EXPECT_EQ(i, root->mChildren[i]->mMeshes[0]);
        EXPECT_EQ(root, root->mChildren[i]->mParent);
    }
    // Surfaces without shaders share one grey material; every shader record makes one.
    ASSERT_EQ(3u, imp.scene->mNumMaterials);
    // Surfaces "a" and "c" have no shader and share material 0. "b" and "d" get materials 1 and 2
    // although both name x.tga, since equal names are not merged.
    EXPECT_EQ(0u, imp.mesh(0)->mMaterialIndex);
    EXPECT_EQ(1u, imp.mesh(1)->mMaterialIndex);
    EXPECT_EQ(0u, imp.mesh(2)->mMaterialIndex);
    EXPECT_EQ(2u, imp.mesh(3)->mMaterialIndex);
    const vxMaterial* grey = imp.scene->mMaterials[0];
    EXPECT_EQ("<none>", MaterialString(grey, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    EXPECT_FLOAT_EQ(0.6f, MaterialColor(grey, VX_MATKEY_COLOR_DIFFUSE).g);
    EXPECT_FLOAT_EQ(0.6f, MaterialColor(grey, VX_MATKEY_COLOR_SPECULAR).g);
    for (unsigned int i : {1u, 2u}) {
        EXPECT_EQ("x.tga", MaterialString(imp.scene->mMaterials[i], VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0)));
    }
}

TEST(MDCImporter, SurfaceNameFillingItsFieldLosesItsLastCharacter) {
    Model m;
    // The name field is 64 bytes long, so a name of 64 characters leaves no room for a terminator.
    // The reader keeps 63 characters and the import still succeeds.
    m.surfaces = {Surface::Triangle(std::string(64, 'n'))};
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_EQ(std::string(63, 'n'), imp.scene->mRootNode->mName.data);
}

TEST(MDCImporter, VertexIndexOutOfRangeTakesTheLastVertex) {
    Model m;
    Surface s = Surface::Triangle("body");
    // The surface has vertices 0 to 2. Index 3 is the first one out of range and 0xffffffff the
    // largest possible, so both ends of the invalid range are tried.
    s.triangles = {{0, 3, 0xffffffffu}};
    m.surfaces = {s};
    ScopedTestLogger log;
    Import imp(m.bytes());
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("MDC: Vertex index is out of range"));
    // Both bad corners become vertex 2, stored as (128, 0, 0), which is (2, 0, 0) after division
    // by 64. The problem is logged and does not end the import.
    ExpectVector(imp.mesh()->mVertices[1], 2.f, 0.f, 0.f);
    ExpectVector(imp.mesh()->mVertices[2], 2.f, 0.f, 0.f);
}

TEST(MDCImporter, OtherVersionsAndReversedMagicAreRead) {
    Model m;
    m.surfaces = {Surface::Triangle("body")};
    m.version = 3;
    // Only the magic is reversed here; the remaining fields keep their usual byte order. An
    // unexpected version is logged and the file is read all the same.
    m.magic = "CPDI";
    ScopedTestLogger log;
    Import imp(m.bytes());
    EXPECT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("Unsupported MDC file version (2 (VX_MDC_VERSION) was expected)"));
}

TEST(MDCNormals, TableFollowsItsRings) {
    ExpectVector(MDC::mdcNormals[0], 1.f, 0.f, 0.f);
    // Eight entries make a quarter turn from the x axis to the y axis, so the ring at z = 0
    // advances by 11.25 degrees per entry.
    ExpectVector(MDC::mdcNormals[8], 0.f, 1.f, 0.f);
    // Entry 32 starts the next ring, 11.25 degrees below the first: cos(11.25°) = 0.980785 and
    // sin(11.25°) = 0.195090.
    EXPECT_NEAR(0.980785f, MDC::mdcNormals[32].x, 1e-6f);
    EXPECT_NEAR(-0.195090f, MDC::mdcNormals[32].z, 1e-6f);
    EXPECT_NEAR(-0.195090f, MDC::mdcNormals[255].y, 1e-6f);
    EXPECT_NEAR(0.980785f, MDC::mdcNormals[255].z, 1e-6f);
    // The southern rings end at 143, the northern ones start at 144.
    EXPECT_LT(MDC::mdcNormals[143].z, -0.9f);
    EXPECT_NEAR(0.195090f, MDC::mdcNormals[144].z, 1e-6f);
    // A compressed vertex selects its normal with one byte, so each of the 256 entries can be
    // reached and has to be of unit length.
    for (unsigned int i = 0; i < 256; ++i) {
        const vxVector3D& n = MDC::mdcNormals[i];
        EXPECT_NEAR(1.f, std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1e-5f) << i;
    }
}

TEST(MDCImporter, RecognisesByExtensionOrMagic) {
    Model m;
    m.surfaces = {Surface::Triangle("body")};
    VorlixTest::MapIOSystem io;
    io.files["model.mdc"] = "not an mdc";
    io.files["model.bin"] = m.bytes();
    io.files["plain"] = m.bytes();
    io.files["other.bin"] = std::string(200, 'x');
    MDCImporter reader;
    // The extension alone is enough when the signature check is off; the content here is not an
    // MDC file.
    EXPECT_TRUE(reader.CanRead("model.mdc", &io, false));
    // A foreign extension is refused without the signature check, even though the content is
    // valid. The next line turns the check on and the magic decides.
    EXPECT_FALSE(reader.CanRead("model.bin", &io, false));
    EXPECT_TRUE(reader.CanRead("model.bin", &io, true));
    // A name without an extension gives nothing to go by, so the magic is read even when no
    // signature check was asked for.
    EXPECT_TRUE(reader.CanRead("plain", &io, false));
    EXPECT_FALSE(reader.CanRead("other.bin", &io, true));

    const vxImporterDesc* desc = reader.GetInfo();
    EXPECT_STREQ("Return To Castle Wolfenstein Mesh Importer", desc->mName);
    EXPECT_STREQ("mdc", desc->mFileExtensions);
    EXPECT_EQ(static_cast<unsigned int>(vxImporterFlags_SupportBinaryFlavour), desc->mFlags);
    EXPECT_EQ("Failed to open MDC file missing.mdc.", VorlixTest::MissingFileError<MDCImporter>("missing.mdc"));
}

TEST(MDCImporter, BrokenFilesAreRefused) {
    const Model model = CompressedModel();
    const std::string good = model.bytes();
    // bytes() fills surfaceStarts, so it has to run before this read; until then the vector is
    // empty.
    const size_t surf = model.surfaceStarts[0];
    const uint32_t size = static_cast<uint32_t>(good.size());
    const std::string header = "Some of the offset values in the MDC header are invalid";
    const std::string surface = "Some of the offset values in the MDC surface header are invalid";
    using VorlixTest::PatchedU32;

    std::vector<VorlixTest::BrokenFile> cases;
    // The header takes 112 bytes, so this is one byte short.
    cases.push_back({"111 bytes", good.substr(0, 111), "MDC File is too small."});
    cases.push_back({"other magic", "IDP3" + good.substr(4),
                     "Invalid MDC magic word: should be IDPC, the magic word found is IDP3"});
    for (uint32_t n : {0x10000000u, 0xffffffffu}) cases.push_back({"frame count", PatchedU32(good, kNumFrames, n), header});
    // One surface is in the file, and 276 bytes follow the surfaces offset. Four headers of 124
    // bytes need 496, so even this small count cannot fit.
    for (uint32_t n : {4u, 0x10000000u, 0xffffffffu}) {
        cases.push_back({"surface count", PatchedU32(good, kNumSurfaces, n), header});
    }
    cases.push_back({"frames past the file", PatchedU32(good, kOffsetFrames, size), header});
    cases.push_back({"surfaces offset huge", PatchedU32(good, kOffsetSurfaces, 0xffffffffu), header});
    for (size_t field : {kSurfNumVertices, kSurfNumTriangles, kSurfNumShaders, kSurfNumBaseFrames, kSurfNumCompFrames,
                         kSurfOffsetTriangles, kSurfOffsetShaders, kSurfOffsetTexCoords, kSurfOffsetBaseVerts,
                         kSurfOffsetCompVerts, kSurfOffsetBaseTable, kSurfOffsetCompTable}) {
        // Some values target 32-bit overflow: 0x40000000 triangles of 12 bytes make 0x300000000,
        // whose low 32 bits are zero, and 0x20000001 entries of 8 bytes would wrap to 8. The size
        // checks must hold without such wrapping.
        for (uint32_t value : {0x40000000u, 0xffffffffu, 0x20000001u}) {
            cases.push_back({"surface count or offset", PatchedU32(good, surf + field, value), surface});
        }
    }
    // The frame tables hold one entry per base or compressed frame, not per frame.
    Model shortTable = CompressedModel();
    shortTable.surfaces[0].baseTable = {0};
    shortTable.surfaces[0].compTable = {-1};
    const std::string shortData = shortTable.bytes();
    Model badBase = CompressedModel();
    badBase.surfaces[0].baseTable = {0, 0, -1};
    Model badComp = CompressedModel();
    badComp.surfaces[0].compTable = {0, 5, -1};
    std::vector<std::pair<const char*, std::string>> frameFaults = {
        {"base table entry past the file", shortData},
        {"negative base frame", badBase.bytes()},
        {"compressed frame past the file", badComp.bytes()},
    };
    for (const auto& f : frameFaults) {
        // Some of these models are damaged for only one of the two frames; the negative base
        // entry, for instance, belongs to frame 2, and frame 1 still loads. The loop therefore
        // checks just the message of a refusal, and the block below names the combinations that
        // must fail.
        for (int frame : {1, 2}) {
            Import imp(f.second, {{VX_CONFIG_IMPORT_MDC_KEYFRAME, frame}});
            if (!imp.scene) {
                EXPECT_NE(std::string::npos, imp.error.find(surface)) << f.first << ": " << imp.error;
            }
        }
    }
    {
        // With one entry in each table, only 4 bytes remain from the base table's start. Entry 2
        // would begin at byte 4, right at the end of the file.
        Import imp(shortData, {{VX_CONFIG_IMPORT_MDC_KEYFRAME, 2}});
        EXPECT_EQ(nullptr, imp.scene);
        // Compressed frame 5 would start 5 * 3 * 4 = 60 bytes into the compressed vertices, but
        // only 24 bytes are left there, tables included.
        Import compressed(badComp.bytes(), {{VX_CONFIG_IMPORT_MDC_KEYFRAME, 1}});
        EXPECT_EQ(nullptr, compressed.scene);
        Import base(badBase.bytes(), {{VX_CONFIG_IMPORT_MDC_KEYFRAME, 2}});
        EXPECT_EQ(nullptr, base.scene);
    }
    // A surface header beyond the end, reached through the next-surface offset.
    Model two;
    two.surfaces = {Surface::Triangle("a"), Surface::Triangle("b")};
    const std::string twoData = two.bytes();
    // The offset counts from the surface, which starts at byte 168, so the second header would lie
    // 168 bytes past the end.
    cases.push_back({"next surface past the file",
                     PatchedU32(twoData, two.surfaceStarts[0] + kSurfOffsetEnd, static_cast<uint32_t>(twoData.size())),
                     surface});
    // One surface visited over and over.
    Model big;
    Surface many = Surface::Triangle("many");
    many.triangles.assign(50, {0, 1, 2});
    big.surfaces = {many};
    std::string bigData = big.bytes();
    // A next-surface offset of 0 leads back to the same surface.
    SetU32(bigData, big.surfaceStarts[0] + kSurfOffsetEnd, 0);
    // The count is the largest whose headers still fit, so the header check passes: the surface
    // takes 776 bytes and 776 / 124 gives 6. Six visits would yield 300 triangles, or 3600 bytes
    // of indices, from a file of 944 bytes.
    SetU32(bigData, kNumSurfaces, static_cast<uint32_t>((bigData.size() - big.surfaceStarts[0]) / 124));
    cases.push_back({"surfaces sharing their data", bigData, "the surfaces hold more triangles than the file"});
    Model none;
    Surface noTriangles = Surface::Triangle("a");
    noTriangles.triangles.clear();
    none.surfaces = {noTriangles};
    cases.push_back({"no geometry", none.bytes(), "Invalid MDC file: File contains no valid mesh"});
    VorlixTest::ExpectAllRefused<Import>(cases);
}

// The arrays' offsets count from their surface; the error names the place in the file.
TEST(MDCImporter, SurfaceArrayErrorNamesTheFileOffset) {
    Model two;
    two.surfaces = {Surface::Triangle("a"), Surface::Triangle("b")};
    const std::string good = two.bytes();
    // The second surface starts at 168 + 188 = 356 and its triangles 124 bytes later, so the
    // message has to name offset 480 and not the relative 124.
    const size_t surf = two.surfaceStarts[1];
    const uint32_t triangles = VorlixTest::GetU32(good, surf + kSurfOffsetTriangles);
    Import imp(VorlixTest::PatchedU32(good, surf + kSurfNumTriangles, 0x40000000u));
    EXPECT_EQ(nullptr, imp.scene);
    EXPECT_NE(std::string::npos,
              imp.error.find("1073741824 entries of 12 bytes at offset " + std::to_string(surf + triangles)))
        << imp.error;
}

TEST(MDCImporter, EveryPrefixAndFlippedByteIsHandled) {
    const std::string good = CompressedModel().bytes();
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(good);
    Model two;
    two.surfaces = {Surface::Triangle("a", "s.tga"), Surface::Triangle("b")};
    // This model adds a link between surfaces and a surface without a shader, which the first one
    // lacks. Prefixes are left out for this second run.
    VorlixTest::ExpectCorruptionsEndCleanly<Import>(two.bytes(), VorlixTest::Corruptions::Binary().NoPrefixes());
}

} // namespace

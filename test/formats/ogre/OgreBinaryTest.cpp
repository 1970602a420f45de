// Binary Ogre meshes and skeletons: the chunk structure, checked indices, errors and
// robustness against truncated and altered files.
#include "formats/ogre/OgreImporter.h"

#include "OgreTestWriter.h"

#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"
#include "support/MemoryAllowance.h"
#include "support/Robustness.h"
#include "support/TestLogStream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Vorlix;
using namespace OgreFixture;
using VorlixTest::FileSetImport;
using VorlixTest::ScopedTestLogger;

namespace {

// Ogre mesh and skeleton files are put together here from nested chunk strings, imported from an
// in-memory set of files, and checked for their scene, error or log. The small builders produce
// valid pieces; a test breaks one rule by choosing odd arguments, by leaving out a chunk or by
// overwriting bytes of the finished fixture. A chunk starts with a 16-bit id and a 32-bit length
// that counts this six-byte header too, which is where the offsets and lengths in the tests come
// from. The import wrappers differ in which files lie beside the one under test.
const std::string kV18 = "[MeshSerializer_v1.8]";

// A mesh file around the body of its M_MESH chunk.
std::string MeshFile(const std::string& meshBody) {
    // One flag byte precedes the sub-chunks. It stays 0 even where a test links a skeleton with
    // chunk 0x6000, and the bones are read all the same.
    return FileStart(kV18) + Chunk(0x3000, U8(0) + meshBody);
}

// Geometry of `n` vertices in one FLOAT3 position element.
std::string PositionGeometry(uint32_t n, uint16_t type = 2, uint16_t offset = 0) {
    // Type 2 is FLOAT3 with 12 bytes; the other type passed here is 1, FLOAT2 with 8. The size
    // ignores the offset on purpose: an offset of 100 in a 12-byte vertex is how a test places the
    // element outside its vertex.
    const uint16_t size = type == 2 ? 12 : 8;
    // Every position is the origin, which is enough because these tests look at counts and
    // indices. Four vertices take 48 bytes.
    std::string data(size_t(n) * size, '\0');
    return Chunk(0x5000, U32(n) + Chunk(0x5100, VertexElement(0, type, 1, offset)) + VertexBuffer(0, size, data));
}

// A submesh on the shared vertices with 16-bit indices.
std::string SharedSubMesh(std::initializer_list<uint16_t> indices, bool operation = true) {
    // The material name is followed by the flag for shared vertices, the index count and the flag
    // for 32-bit indices, which is 0 to match the U16 values written next.
    std::string body = Line("m") + U8(1) + U32(static_cast<uint32_t>(indices.size())) + U8(0);
    for (uint16_t i : indices) body += U16(i);
    // 4 is the triangle list, the one operation the importer takes. Without this chunk the submesh
    // is refused with "Found 1".
    if (operation) body += Chunk(0x4010, U16(4));
    return Chunk(0x4000, body);
}

// The fixture mesh given, with the fixture's skeleton and materials.
struct MeshWithSidesImport : FileSetImport {
    // With the skeleton and both material files present, an altered mesh that still names them
    // goes on to be linked with them, so more code sees the damage.
    explicit MeshWithSidesImport(const std::string& mesh)
        : FileSetImport({{"Robot.mesh", mesh},
                         {"Robot.skeleton", BinarySkeleton()},
                         {"Rock.material", RockMaterial()},
                         {"Robot.material", MetalMaterial()}},
                        "Robot.mesh") {}
};

// The mesh stands alone, so it suits files that fail by themselves or need neither skeleton nor
// material.
struct MeshImport : FileSetImport {
    explicit MeshImport(const std::string& data) : FileSetImport({{"m.mesh", data}}, "m.mesh") {}
};

// The fixture mesh with the given skeleton beside it.
struct SkeletonImport : FileSetImport {
    // Here the mesh is the intact fixture, so a failure comes from the skeleton given.
    explicit SkeletonImport(const std::string& skeleton)
        : FileSetImport({{"Robot.mesh", BinaryMesh()}, {"Robot.skeleton", skeleton}}, "Robot.mesh") {}
};

// The version line is valid, so the tests reach the chunks; the cases about the header call
// FileStart themselves.
std::string Skeleton(const std::string& chunks) {
    return FileStart("[Serializer_v1.80]") + chunks;
}

std::string SimpleBone(const std::string& name, uint16_t id) {
    // No translation and the identity rotation, with nothing after them. Bone "a" thus takes 6
    // header bytes, 2 for its name line, 2 for the id and 28 for seven floats: the length of 38
    // that the case of a cut bone expects.
    return Bone(name, id, {0, 0, 0}, {0, 0, 0, 1}, false);
}

std::string Parent(uint16_t child, uint16_t parent) {
    // The child comes first. Id 0x3000 is the parent link in a skeleton file but the whole mesh in
    // a mesh file, so these chunks must not be mixed.
    return Chunk(0x3000, U16(child) + U16(parent));
}

} // namespace

TEST(OgreBinary, MalformedMeshesAreRefused) {
    const std::string quad = PositionGeometry(4);
    // Each case has a name, the file's bytes and the error text expected. Lengths that lie are
    // written as U16 and U32 by hand, since Chunk works out the right one: the extremes claim 2
    // bytes, less than their own header, or 1000 where 6 + 4 = 10 remain. The declaration sums to
    // 12 bytes per vertex, so a buffer of 16 is refused, as is a buffer placed before its
    // declaration. Huge index and vertex counts must end at the read limit.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"header id", U16(0x2000) + Line(kV18), "Invalid Ogre Mesh file header."},
        {"version with a carriage return", FileStart(kV18 + "\r"),
         "Mesh version [MeshSerializer_v1.8]\r not supported by this importer. Run OgreMeshUpgrader tool on the file "
         "and try again. Supported versions: [MeshSerializer_v1.8]"},
        {"newer version", FileStart("[MeshSerializer_v1.100]"), "not supported by this importer"},
        {"submesh without its geometry", MeshFile(Chunk(0x4000, Line("m") + U8(0) + U32(0) + U8(0)) + Chunk(0x9000, std::string(28, '\0'))),
         "M_SUBMESH does not contain M_GEOMETRY, but shader geometry is set to false"},
        {"vertex buffer without its data chunk",
         MeshFile(Chunk(0x5000, U32(1) + Chunk(0x5100, VertexElement(0, 2, 1, 0)) +
                                    Chunk(0x5200, U16(0) + U16(12) + Chunk(0x5211, std::string(12, '\0'))))),
         "M_GEOMETRY_VERTEX_BUFFER_DATA not found in M_GEOMETRY_VERTEX_BUFFER"},
        {"vertex size against the declaration",
         MeshFile(Chunk(0x5000, U32(1) + Chunk(0x5100, VertexElement(0, 2, 1, 0)) +
                                    VertexBuffer(0, 16, std::string(16, '\0')))),
         "Vertex buffer size does not agree with vertex declaration in M_GEOMETRY_VERTEX_BUFFER"},
        {"buffer before its declaration",
         MeshFile(Chunk(0x5000, U32(1) + VertexBuffer(0, 12, std::string(12, '\0')) +
                                    Chunk(0x5100, VertexElement(0, 2, 1, 0)))),
         "Vertex buffer size does not agree"},
        {"mesh bone assignment without shared geometry", MeshFile(BoneAssignment(0x7000, 0, 0, 1.f) + quad),
         "Cannot read bone assignments, vertex data is null."},
        {"submesh bone assignment on shared vertices",
         MeshFile(quad + Chunk(0x4000, Line("m") + U8(1) + U32(0) + U8(0) + BoneAssignment(0x4100, 0, 0, 1.f)) +
                  quad),
         "Cannot read bone assignments, vertex data is null."},
        {"name of a submesh that is not there",
         MeshFile(quad + SharedSubMesh({0, 1, 2}) + Chunk(0xA000, Chunk(0xA100, U16(5) + Line("x")))),
         "Ogre Mesh does not include submesh 5 referenced in M_SUBMESH_NAME_TABLE_ELEMENT. Invalid mesh file."},
        {"LOD level without usage", MeshFile(Chunk(0x8000, Line("d") + U16(2) + U8(0) + Chunk(0x9000, ""))),
         "M_MESH_LOD does not contain a M_MESH_LOD_USAGE for each LOD level"},
        {"manual LOD without its mesh",
         MeshFile(Chunk(0x8000, Line("d") + U16(2) + U8(1) + Chunk(0x8100, F32(1.f) + Chunk(0x8120, "")))),
         "Manual M_MESH_LOD_USAGE does not contain M_MESH_LOD_MANUAL"},
        {"generated LOD short of a submesh",
         MeshFile(quad + SharedSubMesh({0, 1, 2}) +
                  Chunk(0x8000, Line("d") + U16(2) + U8(0) + Chunk(0x8100, F32(1.f) + Chunk(0x8110, Line("x"))))),
         "Generated M_MESH_LOD_USAGE does not contain M_MESH_LOD_GENERATED"},
        {"edge list without its group",
         MeshFile(Chunk(0xB000, Chunk(0xB100, U16(0) + U8(0) + U8(1) + U32(0) + U32(1) + Chunk(0x9000, "")))),
         "M_EDGE_GROUP not found in M_EDGE_LIST_LOD"},
        {"submesh without operation", MeshFile(quad + SharedSubMesh({0, 1, 2}, false)),
         "Only mesh operation type OT_TRIANGLE_LIST is supported. Found 1"},
        {"face past the vertices", MeshFile(quad + SharedSubMesh({0, 1, 9})), "face 0 uses vertex 9 of 4"},
        {"shared vertices the mesh lacks", MeshFile(SharedSubMesh({0, 1, 2})),
         "uses shared vertex data, but the mesh has none"},
        {"positions as FLOAT2", MeshFile(PositionGeometry(4, 1) + SharedSubMesh({0, 1, 2})),
         "Ogre Mesh position vertex element type != VertexElement::VET_FLOAT3. This is not supported."},
        {"no positions",
         MeshFile(Chunk(0x5000, U32(1) + Chunk(0x5100, VertexElement(0, 2, 4, 0)) +
                                    VertexBuffer(0, 12, std::string(12, '\0'))) +
                  SharedSubMesh({0, 0, 0})),
         "Failed to import Ogre VertexElement::VES_POSITION. Mesh does not have vertex positions!"},
        {"normals as FLOAT4",
         MeshFile(Chunk(0x5000, U32(1) +
                                    Chunk(0x5100, VertexElement(0, 2, 1, 0) + VertexElement(0, 3, 4, 12)) +
                                    VertexBuffer(0, 28, std::string(28, '\0'))) +
                  SharedSubMesh({0, 0, 0})),
         "Ogre Mesh normal vertex element type != VertexElement::VET_FLOAT3. This is not supported."},
        {"element past its vertex", MeshFile(PositionGeometry(4, 2, 100) + SharedSubMesh({0, 1, 2})),
         "does not lie inside the vertices of source 0"},
        {"positions without a buffer",
         MeshFile(Chunk(0x5000, U32(1) + Chunk(0x5100, VertexElement(3, 2, 1, 0))) + SharedSubMesh({0, 0, 0})),
         "no vertex buffer holds the positions"},
        {"morph key frame on a target without vertex data",
         MeshFile(quad + Chunk(0xD000, Chunk(0xD100, Line("a") + F32(1.f) +
                                                          Chunk(0xD110, U16(1) + U16(3) +
                                                                            Chunk(0xD111, F32(0.f) + U8(0)))))),
         "targets vertex data 3 that the mesh does not have"},
        {"extremes shorter than their header", MeshFile(quad + U16(0xE000) + U32(2) + U32(0)),
         "has a length of 2, but the data around it holds 6 to"},
        {"extremes longer than the file", MeshFile(quad + U16(0xE000) + U32(1000) + U32(0)),
         "has a length of 1000, but the data around it holds 6 to 10 bytes"},
        {"index count past the end", MeshFile(quad + Chunk(0x4000, Line("m") + U8(1) + U32(0x7fffffff) + U8(1))),
         "End of file or read limit was reached"},
        {"vertex count past the end",
         MeshFile(Chunk(0x5000, U32(0xffffffffu) + Chunk(0x5100, VertexElement(0, 2, 1, 0)) +
                                    VertexBuffer(0, 12, std::string(12, '\0')))),
         "End of file or read limit was reached"},
        {"morph frame of a huge target",
         MeshFile(Chunk(0x5000, U32(1000000000) + Chunk(0x5100, VertexElement(0, 2, 1, 0))) +
                  Chunk(0xD000, Chunk(0xD100, Line("a") + F32(1.f) +
                                                  Chunk(0xD110, U16(1) + U16(0) +
                                                                    Chunk(0xD111, F32(0.f) + U8(1) + U32(0)))))),
         "End of file or read limit was reached"},
    };
    // MeshImport supplies no other file, so the texts expected can only come from reading or
    // converting the mesh.
    VorlixTest::ExpectAllRefused<MeshImport>(cases);
}

TEST(OgreBinary, SubChunkWalk) {
    const std::string quad = PositionGeometry(4);
    // Only the header and the version: a scene without meshes, flagged incomplete.
    MeshImport empty(FileStart(kV18));
    // A file that ends after its version is not an error; the missing mesh shows only in the flag
    // checked below.
    ASSERT_NE(nullptr, empty.scene) << empty.error;
    EXPECT_EQ(0u, empty.scene->mNumMeshes);
    EXPECT_NE(0u, empty.scene->mFlags & VX_SCENE_FLAGS_INCOMPLETE);

    // A top-level chunk of another id costs only its header; the mesh after it is read.
    MeshImport skipped(FileStart(kV18) + Chunk(0x7777, "") + Chunk(0x3000, U8(0) + quad + SharedSubMesh({0, 1, 2})));
    ASSERT_NE(nullptr, skipped.scene) << skipped.error;
    // The geometry has four vertices but the triangle uses three corners, and the output has one
    // vertex per corner.
    EXPECT_EQ(3u, skipped.scene->mMeshes[0]->mNumVertices);

    // Geometry after a shared submesh is the mesh's, not the submesh's: it replaces the first.
    MeshImport replaced(MeshFile(quad + SharedSubMesh({0, 1, 4}) + PositionGeometry(5)));
    // Index 4 exists only in the second geometry of five vertices. Against the first one the
    // import would be refused as using vertex 4 of 4, so success proves the replacement.
    ASSERT_NE(nullptr, replaced.scene) << replaced.error;

    // An index count of 7 makes two faces; 32-bit indices.
    std::string sub = Line("m") + U8(1) + U32(7) + U8(1);
    // The flag after the count is 1, so the indices must be written as U32; with U16 the reader
    // would take two of them as one.
    for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u, 0u}) sub += U32(i);
    MeshImport seven(MeshFile(quad + Chunk(0x4000, sub + Chunk(0x4010, U16(4)))));
    ASSERT_NE(nullptr, seven.scene) << seven.error;
    // 7 / 3 is 2, and the seventh index is left over without starting a face.
    EXPECT_EQ(2u, seven.scene->mMeshes[0]->mNumFaces);

    // A LOD chunk of one level reads no usage chunk.
    MeshImport lod(MeshFile(quad + SharedSubMesh({0, 1, 2}) + Chunk(0x8000, Line("d") + U16(1) + U8(0))));
    // The first level is the mesh itself, so usage chunks are expected from the second level on.
    // With a count of 2 and no usage the file is refused, as the malformed cases show.
    EXPECT_NE(nullptr, lod.scene) << lod.error;
}

TEST(OgreBinary, TextureCoordinateTypes) {
    // FLOAT3 coordinates keep three components; SHORT2 ones are dropped with a warning.
    for (uint16_t type : {uint16_t(2), uint16_t(6)}) {
        SCOPED_TRACE(type);
        // Three floats take 12 bytes and two shorts take 4. The buffer has to match the declared
        // size, or the import would fail before the type is looked at.
        const uint16_t size = type == 2 ? 12 : 4;
        std::string positions(36, '\0'), uvs(3 * size_t(size), '\0');
        // For FLOAT3 these writes give the first vertex the coordinates (0.25, 0.25, 0.5). For
        // SHORT2 the values do not matter, because the channel is dropped.
        VorlixTest::SetF32(uvs, 0, 0.25f);
        VorlixTest::SetF32(uvs, 4, 0.25f);
        if (type == 2) VorlixTest::SetF32(uvs, 8, 0.5f);
        // Positions and coordinates lie in buffers 0 and 1, so each element starts at offset 0 of
        // its own source and the coordinate type changes only the second buffer.
        const std::string geometry = Chunk(
            0x5000, U32(3) + Chunk(0x5100, VertexElement(0, 2, 1, 0) + VertexElement(1, type, 7, 0)) +
                        VertexBuffer(0, 12, positions) + VertexBuffer(1, size, uvs));
        ScopedTestLogger log;
        MeshImport imp(MeshFile(geometry + SharedSubMesh({0, 1, 2})));
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        const vxMesh* mesh = imp.scene->mMeshes[0];
        if (type == 2) {
            EXPECT_EQ(3u, mesh->mNumUVComponents[0]);
            EXPECT_FLOAT_EQ(0.25f, mesh->mTextureCoords[0][0].x);
            // The importer turns the second coordinate over: 1 - 0.25 = 0.75.
            EXPECT_FLOAT_EQ(0.75f, mesh->mTextureCoords[0][0].y);
        } else {
            // An unsupported coordinate type costs only the channel; the mesh itself is still
            // imported.
            EXPECT_EQ(nullptr, mesh->mTextureCoords[0]);
            EXPECT_TRUE(log.record().contains("Ogre imported UV0 type SHORT2 is not compatible with Vorlix. Ignoring UV."));
        }
    }
}

TEST(OgreBinary, ChecksBoneAssignmentsPosesAndPoseReferences) {
    std::string mesh = BinaryMesh();
    // Shared vertex 0's first assignment points past the vertices, its second at a bone the skeleton lacks.
    const std::string first = BoneAssignment(0x7000, 0, 0, 0.3f);
    // Searching for the chunk's exact bytes finds its place without fixed offsets. The edits below
    // overwrite values in place, so all chunk lengths stay right and the checks on the contents
    // are reached.
    const size_t at = mesh.find(first);
    ASSERT_NE(std::string::npos, at);
    // Six header bytes lead to the vertex index.
    VorlixTest::SetU32(mesh, at + 6, 99);
    // The next assignment follows directly; its bone index lies behind 6 header bytes and the 4
    // bytes of the vertex index.
    VorlixTest::SetU16(mesh, at + first.size() + 6 + 4, 9);
    // The pose moves vertex 50 of four; the pose key frame refers to pose 5 of one.
    const size_t pose = mesh.find("Smile\n");
    // Skips the 6 bytes of "Smile" with its line end, the 2-byte target, the flag byte and the
    // 6-byte header of the first vertex chunk, which leads to the vertex index.
    VorlixTest::SetU32(mesh, pose + 6 + 2 + 1 + 6, 50);
    const size_t ref = mesh.find(Chunk(0xD113, U16(0) + F32(0.75f)));
    // The pose index is the first value after the header, with the influence behind it.
    VorlixTest::SetU16(mesh, ref + 6, 5);

    ScopedTestLogger log;
    FileSetImport imp({{"Robot.mesh", mesh}, {"Robot.skeleton", BinarySkeleton()}}, "Robot.mesh");
    // All four bad references together leave the import successful; each is reported in the log
    // and otherwise dropped.
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    EXPECT_TRUE(log.record().contains("bone assignments name vertices past the 4 vertices"));
    EXPECT_TRUE(log.record().contains("bone 9 that the skeleton does not have"));
    EXPECT_TRUE(log.record().contains("Pose 'Smile' moves 1 vertices that vertex data 0 does not have"));
    EXPECT_TRUE(log.record().contains("refers to 1 poses the mesh does not have"));
}

TEST(OgreBinary, SubmeshesSharingVerticesGetTheirOwnWeights) {
    const std::string quad = PositionGeometry(4);
    // Vertices 0 to 2 belong to bone 0 and vertex 3 to bone 1. The assignments are written once
    // for the shared geometry, behind both submeshes in the body, and have to be spread over the
    // two.
    const std::string assignments = BoneAssignment(0x7000, 0, 0, 1.f) + BoneAssignment(0x7000, 1, 0, 1.f) +
                                    BoneAssignment(0x7000, 2, 0, 1.f) + BoneAssignment(0x7000, 3, 1, 1.f);
    const std::string skeleton = Skeleton(SimpleBone("A", 0) + SimpleBone("B", 1));
    std::string meshBody = quad + SharedSubMesh({0, 1, 2}) + SharedSubMesh({3, 2, 1}) + assignments +
                           Chunk(0x6000, Line("s.skeleton"));
    FileSetImport imp({{"m.mesh", MeshFile(meshBody)}, {"s.skeleton", skeleton}}, "m.mesh");
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // The first submesh uses no vertex of bone B, so it has no bone B.
    const vxMesh* first = imp.scene->mMeshes[0];
    // Its corners are vertices 0, 1 and 2, all on bone A, which makes three weights.
    ASSERT_EQ(1u, first->mNumBones);
    EXPECT_STREQ("A", first->mBones[0]->mName.data);
    EXPECT_EQ(3u, first->mBones[0]->mNumWeights);
    const vxMesh* second = imp.scene->mMeshes[1];
    // Its corners are vertices 3, 2 and 1 in this order, so output vertex 0 is shared vertex 3 on
    // bone B, and output vertices 1 and 2 belong to bone A.
    ASSERT_EQ(2u, second->mNumBones);
    EXPECT_EQ(2u, second->mBones[0]->mNumWeights); // A: output vertices 1 and 2
    ASSERT_EQ(1u, second->mBones[1]->mNumWeights); // B: output vertex 0
    EXPECT_EQ(0u, second->mBones[1]->mWeights[0].mVertexId);
}

// Weights are made per face corner from the assignments of the corner's vertex: a vertex used by
// many faces and named by many assignments would multiply them. Assignments to bones the skeleton
// lacks are dropped before that, and what is left is bounded for the whole file.
TEST(OgreBinary, BoneAssignmentsAreCheckedBeforeTheyMultiply) {
    std::string faces, assignments;
    {
        // 9000 indices of two zero bytes each make the 18000 bytes, so 3000 triangles use vertex 0
        // at every corner.
        std::string body = Line("m") + U8(1) + U32(9000) + U8(0) + std::string(18000, '\0') + Chunk(0x4010, U16(4));
        faces = Chunk(0x4000, body);
    }
    // Every assignment names the same vertex and the same bone, so each corner would receive all
    // 12000.
    for (uint32_t i = 0; i < 12000; ++i) assignments += BoneAssignment(0x7000, 0, 0, 1.f);
    const std::string meshBody = PositionGeometry(1) + faces + assignments + Chunk(0x6000, Line("s.skeleton"));

    {
        // A skeleton without bones: no weight is made.
        ScopedTestLogger log;
        // The assignments here go to bone 0, which an empty skeleton lacks; the one message with
        // the count of 12000 stands for all of them.
        FileSetImport imp({{"m.mesh", MeshFile(meshBody)}, {"s.skeleton", Skeleton("")}}, "m.mesh");
        ASSERT_NE(nullptr, imp.scene) << imp.error;
        EXPECT_EQ(0u, imp.scene->mMeshes[0]->mNumBones);
        EXPECT_TRUE(log.record().contains("has 12000 bone assignments to bone 0 that the skeleton does not have"));
    }
    {
        // With the bone there, 9000 corners of 12000 weights each pass the default allowance of
        // the two files, before they are made.
        const std::string mesh = MeshFile(meshBody), skeleton = Skeleton(SimpleBone("a", 0));
        FileSetImport imp({{"m.mesh", mesh}, {"s.skeleton", skeleton}}, "m.mesh");
        // 9000 * 12000 is 108 million weights from two small files. The allowance depends on the
        // size of the input, so the expected value is worked out from the sizes of both files.
        EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, "Submesh 0: Bones and vertex weights",
                                                      VorlixTest::DefaultAllowance(mesh.size() + skeleton.size())));
    }
}

// Submeshes sharing one vertex that 1000 bones move each get the 1000 bones, a megabyte: charged to
// the import's allowance.
TEST(OgreBinary, BonesOfSharedVerticesAreBoundedPerFile) {
    std::string bones, assignments, submeshes;
    for (uint16_t b = 0; b < 1000; ++b) {
        bones += SimpleBone("b" + std::to_string(b), b);
        // A thousand weights of 0.001 add up to 1 for the single vertex.
        assignments += BoneAssignment(0x7000, 0, b, 0.001f);
    }
    for (int i = 0; i < 50; ++i) submeshes += SharedSubMesh({0, 0, 0});
    const std::string many = MeshFile(PositionGeometry(1) + submeshes + assignments + Chunk(0x6000, Line("s.skeleton")));
    // The limit set here and the one passed to the check below must be the same number, or the
    // refusal would be compared with the wrong allowance.
    FileSetImport imp({{"m.mesh", many}, {"s.skeleton", Skeleton(bones)}}, "m.mesh", VorlixTest::AllowanceKeys(16));
    EXPECT_TRUE(VorlixTest::RefusedAtTheAllowance(imp.scene, imp.error, "Bones and vertex weights",
                                                  VorlixTest::SetAllowance(16)));

    // Ten such submeshes are well inside.
    std::string few;
    for (int i = 0; i < 10; ++i) few += SharedSubMesh({0, 0, 0});
    // The same bones and assignments under the default allowance: only the number of submeshes has
    // gone down, so the bound is on the total and not on one submesh.
    FileSetImport ten({{"m.mesh", MeshFile(PositionGeometry(1) + few + assignments + Chunk(0x6000, Line("s.skeleton")))},
                       {"s.skeleton", Skeleton(bones)}},
                      "m.mesh");
    ASSERT_NE(nullptr, ten.scene) << ten.error;
    ASSERT_EQ(10u, ten.scene->mNumMeshes);
    for (unsigned int m = 0; m < 10; ++m) {
        ASSERT_EQ(1000u, ten.scene->mMeshes[m]->mNumBones);
        // The three corners all name vertex 0 but become three output vertices, so even the last
        // bone has 3 weights, and a submesh holds 1000 * 3.
        EXPECT_EQ(3u, ten.scene->mMeshes[m]->mBones[999]->mNumWeights);
    }
}

TEST(OgreBinary, MalformedSkeletonsAreRefused) {
    std::string chain;
    // The bones are written ahead of the links because a link can only name bones already read, as
    // the case with the parent first shows. Each bone then hangs on the one before it, which gives
    // a chain 1100 deep.
    for (uint16_t i = 0; i < 1100; ++i) chain += SimpleBone("b" + std::to_string(i), i);
    for (uint16_t i = 1; i < 1100; ++i) chain += Parent(i, static_cast<uint16_t>(i - 1));
    // Ids have to follow on from each other, so 0 and 2 fail at 2. Bone c is linked to a and then
    // to b, and the second link is the error. The bone claiming 500 bytes is built by hand because
    // Chunk would write its true length, and the key frame's 3 bytes are less than the six of its
    // own header.
    const std::vector<VorlixTest::BrokenFile> cases = {
        {"header id", U16(0x1001) + Line("[Serializer_v1.80]"), "Invalid Ogre Skeleton file header."},
        {"version", FileStart("[Serializer_v1.9]"),
         "Skeleton version [Serializer_v1.9] not supported by this importer. Supported versions: [Serializer_v1.80] "
         "and [Serializer_v1.10]"},
        {"bone ids out of sequence", Skeleton(SimpleBone("a", 0) + SimpleBone("b", 2)),
         "Ogre Skeleton bone indexes not contiguous. Error at bone index 2"},
        {"parent before its bones", Skeleton(Parent(1, 0) + SimpleBone("a", 0) + SimpleBone("b", 1)),
         "Failed to find bones for parenting: Child id 1 for parent id 0"},
        {"second parent", Skeleton(SimpleBone("a", 0) + SimpleBone("b", 1) + SimpleBone("c", 2) + Parent(2, 0) +
                                   Parent(2, 1)),
         "Attaching child Bone that is already parented: c"},
        {"track of a bone that is not there",
         Skeleton(SimpleBone("a", 0) + Chunk(0x4000, Line("w") + F32(1.f) + Chunk(0x4100, U16(7)))),
         "Cannot read animation track, target bone 7 not in target Skeleton"},
        {"bone chain deeper than the limit", Skeleton(chain), "Bone hierarchy is deeper than"},
        {"empty file", "", "StreamReader: File is empty or EOF is already reached"},
        {"cut inside a bone", Skeleton(SimpleBone("a", 0)).substr(0, 40), "has a length of 38"},
        {"bone claiming more than the file",
         Skeleton(U16(0x2000) + U32(500) + Line("a") + U16(0) + Floats({0, 0, 0, 0, 0, 0, 1})),
         "has a length of 500"},
        {"key frame claiming less than a header",
         Skeleton(SimpleBone("a", 0) + Chunk(0x4000, Line("w") + F32(1.f) +
                                                  Chunk(0x4100, U16(0) + U16(0x4110) + U32(3) + F32(0.f)))),
         "has a length of 3"},
    };
    // Each skeleton is read beside the intact fixture mesh, and a fault in it has to end the whole
    // import instead of giving a mesh without bones.
    VorlixTest::ExpectAllRefused<SkeletonImport>(cases);
}

TEST(OgreBinary, CyclicBoneLinksReachNoWalk) {
    // a and b parent each other: neither is a root, so no walk starts at them.
    SkeletonImport imp(Skeleton(SimpleBone("Root", 0) + SimpleBone("Arm", 1) + Parent(1, 0) + SimpleBone("a", 2) +
                                SimpleBone("b", 3) + Parent(3, 2) + Parent(2, 3)));
    ASSERT_NE(nullptr, imp.scene) << imp.error;
    // Arm hangs below Root, so Root is the only child of the scene's root node. The ring of a and
    // b is left out, and the import ends normally instead of following it forever.
    ASSERT_EQ(1u, imp.scene->mRootNode->mNumChildren);
    EXPECT_STREQ("Root", imp.scene->mRootNode->mChildren[0]->mName.data);
}

TEST(OgreBinary, EveryPrefixAndFlippedByteOfTheMesh) {
    // The skeleton and materials stay intact while the mesh is cut and altered, so damaged
    // references are checked against real bones and materials.
    VorlixTest::ExpectCorruptionsEndCleanly<MeshWithSidesImport>(BinaryMesh(), VorlixTest::Corruptions::Text());
}

TEST(OgreBinary, EveryPrefixAndFlippedByteOfTheSkeleton) {
    // The reverse of the test above: the mesh is intact and still names the skeleton, so each
    // altered skeleton is read and matched with the mesh's assignments.
    VorlixTest::ExpectCorruptionsEndCleanly<SkeletonImport>(BinarySkeleton(),
                                                       VorlixTest::Corruptions::Text());
}

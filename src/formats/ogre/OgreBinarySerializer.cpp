// Binary Ogre meshes (serializer 1.8 and 1.41) and skeletons (1.80, 1.10).
//
// Chunks are walked by their ids: a parent reads sub-chunks while their ids are
// ones it accepts and gives the first other header back to its own parent.
#include "formats/ogre/OgreBinarySerializer.h"

#include "formats/ogre/OgreImporter.h"
#include "formats/ogre/OgreParsingUtils.h"
#include "formats/ogre/OgreXmlSerializer.h"

#include <vorlix/DeadlyImportError.h>

#include "common/CountCheck.h"
#include "common/ScopedStream.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace Vorlix {
namespace Ogre {

namespace {

// Turns a binary mesh file into a Mesh, and a binary skeleton file into a Skeleton hung on an
// existing mesh. ImportMesh and ImportBinarySkeleton each set up a serializer on one stream, have
// the file header and version line checked, and let nested read methods fill the objects. Those
// methods share the stream position, the length from the latest chunk header and a flag for meshes
// without pose normals. Later chunks lean on earlier ones: vertex buffers on their declaration,
// morph key frames on vertex data, bone links and tracks on bones. Pose data is matched against
// the mesh at the end.
const char* const MESH_VERSION_1_8 = "[MeshSerializer_v1.8]";
const char* const MESH_VERSION_1_41 = "[MeshSerializer_v1.41]";
const char* const SKELETON_VERSION_1_8 = "[Serializer_v1.80]";
const char* const SKELETON_VERSION_1_1 = "[Serializer_v1.10]";

// A 16-bit id and a 32-bit length. The stored length counts these 6 bytes too, so a chunk with a
// 40-byte body has the length 46.
constexpr size_t kChunkHeaderSize = 6;

// An id has a meaning only together with the kind of file: 0x4000 is a submesh here but an
// animation in SkeletonChunkId. HEADER is the exception, as both kinds of file start with it.
enum MeshChunkId : uint16_t {
    HEADER = 0x1000,
    M_MESH = 0x3000,
    M_SUBMESH = 0x4000,
    M_SUBMESH_OPERATION = 0x4010,
    M_SUBMESH_BONE_ASSIGNMENT = 0x4100,
    M_SUBMESH_TEXTURE_ALIAS = 0x4200,
    M_GEOMETRY = 0x5000,
    M_GEOMETRY_VERTEX_DECLARATION = 0x5100,
    M_GEOMETRY_VERTEX_ELEMENT = 0x5110,
    M_GEOMETRY_VERTEX_BUFFER = 0x5200,
    M_GEOMETRY_VERTEX_BUFFER_DATA = 0x5210,
    M_MESH_SKELETON_LINK = 0x6000,
    M_MESH_BONE_ASSIGNMENT = 0x7000,
    M_MESH_LOD = 0x8000,
    M_MESH_LOD_USAGE = 0x8100,
    M_MESH_LOD_MANUAL = 0x8110,
    M_MESH_LOD_GENERATED = 0x8120,
    M_MESH_BOUNDS = 0x9000,
    M_SUBMESH_NAME_TABLE = 0xA000,
    M_SUBMESH_NAME_TABLE_ELEMENT = 0xA100,
    M_EDGE_LISTS = 0xB000,
    M_EDGE_LIST_LOD = 0xB100,
    M_EDGE_GROUP = 0xB110,
    M_POSES = 0xC000,
    M_POSE = 0xC100,
    M_POSE_VERTEX = 0xC111,
    M_ANIMATIONS = 0xD000,
    M_ANIMATION = 0xD100,
    M_ANIMATION_BASEINFO = 0xD105,
    M_ANIMATION_TRACK = 0xD110,
    M_ANIMATION_MORPH_KEYFRAME = 0xD111,
    M_ANIMATION_POSE_KEYFRAME = 0xD112,
    M_ANIMATION_POSE_REF = 0xD113,
    M_TABLE_EXTREMES = 0xE000
};

enum SkeletonChunkId : uint16_t {
    SKELETON_BLENDMODE = 0x1010,
    SKELETON_BONE = 0x2000,
    SKELETON_BONE_PARENT = 0x3000,
    SKELETON_ANIMATION = 0x4000,
    SKELETON_ANIMATION_BASEINFO = 0x4010,
    SKELETON_ANIMATION_TRACK = 0x4100,
    SKELETON_ANIMATION_TRACK_KEYFRAME = 0x4110,
    SKELETON_ANIMATION_LINK = 0x5000
};

[[noreturn]] void ThrowReadLimit() {
    throw DeadlyImportError(kEndOfReadLimitText);
}

} // namespace

// ------------------------------------------------------------------ primitive reads

void OgreBinarySerializer::ReadVector(vxVector3D& v) {
    // The whole size is checked first, so a vector cut off by the end of the data throws before
    // any component is read.
    if (reader->GetRemainingSize() < 12) ThrowReadLimit();
    v = reader->GetVector3();
}

// The file stores w last, and the fields are set by name to keep that order plain. As in
// ReadVector, all 16 bytes must be there before the first is read.
void OgreBinarySerializer::ReadQuaternion(vxQuaternion& q) {
    if (reader->GetRemainingSize() < 16) ThrowReadLimit();
    q.x = reader->GetF4();
    q.y = reader->GetF4();
    q.z = reader->GetF4();
    q.w = reader->GetF4();
}

// Strings end with a line feed, which is consumed but not returned: for "Hip\n" the result is
// "Hip" and the position moves by 4. Without a line feed the rest of the data becomes the string,
// and at the end of the data the result is empty.
std::string OgreBinarySerializer::ReadLine() {
    const char* at = reinterpret_cast<const char*>(reader->GetPtr());
    const size_t left = reader->GetRemainingSize();
    const void* nl = std::memchr(at, '\n', left);
    const size_t length = nl ? static_cast<size_t>(static_cast<const char*>(nl) - at) : left;
    std::string line(at, length);
    reader->IncPtr(nl ? length + 1 : length);
    return line;
}

std::unique_ptr<uint8_t[]> OgreBinarySerializer::ReadBytes(size_t n) {
    // Checked before anything is allocated.
    if (n > reader->GetRemainingSize()) ThrowReadLimit();
    // At least one byte is allocated, so a request for 0 bytes still gives a buffer with storage
    // behind it.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
    reader->CopyAndAdvance(bytes.get(), n);
    return bytes;
}

// Throws instead of moving past the end, so callers can pass sizes computed from counts in the
// file.
void OgreBinarySerializer::SkipBytes(size_t n) {
    if (n > reader->GetRemainingSize()) ThrowReadLimit();
    reader->IncPtr(n);
}

// Without readLength only the 2-byte id is taken and currentLength keeps its old value; the file
// header is read that way because the version line follows its id directly. Otherwise
// currentLength is overwritten, so a method that needs its own chunk's length must use it before
// it reads a nested header.
uint16_t OgreBinarySerializer::ReadHeader(bool readLength) {
    const uint16_t id = ReadU16();
    if (readLength) currentLength = ReadU32();
    return id;
}

void OgreBinarySerializer::CheckChunkLength(size_t bodyStart) const {
    // Only chunks whose length decides what is read come here; the length must cover the
    // header and stay inside the data.
    const uint64_t chunkStart = bodyStart - kChunkHeaderSize;
    // Computed in 64 bits, so that a start offset plus a length near the 32-bit limit can't wrap
    // and pass the test. With a body at 106 the chunk starts at 100; if the data ends at 150,
    // lengths from 6 to 50 are accepted and 51 throws.
    const uint64_t dataEnd = uint64_t(reader->GetCurrentPos()) + reader->GetRemainingSize();
    if (currentLength < kChunkHeaderSize || chunkStart + currentLength > dataEnd) {
        OgreImporter::ThrowException("The chunk at offset ", chunkStart, " has a length of ", currentLength,
                                     ", but the data around it holds ", kChunkHeaderSize, " to ", dataEnd - chunkStart,
                                     " bytes");
    }
}

// Steps back over a full header of 6 bytes, so it fits only after a header read with its length.
// The next ReadHeader then sees the same id and length again. A position below 6 throws, as the
// unsigned subtraction would wrap.
void OgreBinarySerializer::RollbackHeader() {
    if (reader->GetCurrentPos() < kChunkHeaderSize) ThrowReadLimit();
    reader->SetCurrentPos(reader->GetCurrentPos() - static_cast<unsigned int>(kChunkHeaderSize));
}

// Calls handle for each accepted chunk, with the stream at the start of that chunk's body. The
// handler must consume exactly the body, nested chunks included, because the next header is read
// from wherever it stops; the length isn't used to realign. The first id outside the list ends the
// loop and is handed back, which is how nested calls return control level by level.
template <typename Handle>
void OgreBinarySerializer::ReadSubChunks(std::initializer_list<uint16_t> accepted, Handle handle) {
    if (AtEnd()) return;
    uint16_t id = ReadHeader();
    while (!AtEnd() && std::find(accepted.begin(), accepted.end(), id) != accepted.end()) {
        handle(id);
        // At the end of the data id keeps its old value, but the loop condition and the rollback
        // below both test AtEnd first, so the stale id is not used.
        if (!AtEnd()) id = ReadHeader();
    }
    if (!AtEnd()) RollbackHeader();
}

// ------------------------------------------------------------------------------ mesh

Mesh* OgreBinarySerializer::ImportMesh(LittleEndianStreamReader* stream) {
    // The stream is borrowed and must outlive this call. The returned mesh belongs to the caller;
    // until then a unique_ptr holds it, so an exception from any read frees what was built so far.
    OgreBinarySerializer serializer(stream);

    const uint16_t id = serializer.ReadHeader(false);
    if (id != HEADER) throw DeadlyImportError("Invalid Ogre Mesh file header.");

    const std::string version = serializer.ReadLine();
    if (version == MESH_VERSION_1_41) {
        // Pose and morph key frame chunks of this version have no "has normals" byte. The flag
        // must be set before any chunk is read, or those readers would take a byte of the
        // following data for it.
        serializer.noPoseNormals = true;
    } else if (version != MESH_VERSION_1_8) {
        throw DeadlyImportError(std::string("Mesh version ") + version +
                                " not supported by this importer. Run OgreMeshUpgrader tool on the file and try "
                                "again. Supported versions: " +
                                MESH_VERSION_1_8 + " and " + MESH_VERSION_1_41);
    }

    std::unique_ptr<Mesh> mesh(new Mesh());
    while (!serializer.AtEnd()) {
        if (serializer.ReadHeader() == M_MESH) serializer.ReadMesh(mesh.get());
    }
    // Must wait until all chunks are read, since a pose or an animation can only be judged against
    // the final vertex data and pose list.
    CheckPosesAndAssignments(mesh.get());
    return mesh.release();
}

void OgreBinarySerializer::ReadMesh(Mesh* mesh) {
    mesh->hasSkeletalAnimations = ReadBool();
    OgreImporter::LogDebug("Reading Mesh");
    OgreImporter::LogDebug("  - Skeletal animations: ", mesh->hasSkeletalAnimations ? "true" : "false");

    ReadSubChunks({M_SUBMESH, M_GEOMETRY, M_MESH_SKELETON_LINK, M_MESH_BONE_ASSIGNMENT, M_MESH_LOD, M_MESH_BOUNDS,
                   M_SUBMESH_NAME_TABLE, M_EDGE_LISTS, M_POSES, M_ANIMATIONS, M_TABLE_EXTREMES},
                  [&](uint16_t id) {
            switch (id) {
            case M_SUBMESH:
                ReadSubMesh(mesh);
                break;
            case M_GEOMETRY:
                delete mesh->sharedVertexData;
                // Cleared between delete and new, so that a failed allocation leaves no pointer to
                // freed memory in the mesh. A further geometry chunk replaces the earlier vertex
                // data together with the bone assignments collected in it.
                mesh->sharedVertexData = nullptr;
                mesh->sharedVertexData = new VertexData();
                ReadGeometry(mesh->sharedVertexData);
                break;
            case M_MESH_SKELETON_LINK:
                mesh->skeletonRef = ReadLine();
                break;
            case M_MESH_BONE_ASSIGNMENT:
                // The shared geometry has to come first: without it the pointer is null and
                // ReadBoneAssignment throws.
                ReadBoneAssignment(mesh->sharedVertexData);
                break;
            case M_MESH_LOD:
                ReadMeshLodInfo(mesh);
                break;
            case M_MESH_BOUNDS:
                SkipBytes(28);
                break;
            case M_SUBMESH_NAME_TABLE:
                ReadSubMeshNames(mesh);
                break;
            case M_EDGE_LISTS:
                ReadEdgeList();
                break;
            case M_POSES:
                ReadPoses(mesh);
                break;
            case M_ANIMATIONS:
                ReadAnimations(mesh);
                break;
            // Only M_TABLE_EXTREMES gets here, because ReadSubChunks passes on no id outside the
            // list above. An id added to that list needs a case of its own, or it would be skipped
            // as extremes.
            default:
                ReadMeshExtremes();
                break;
            }
        });
    // Done after the sub-chunk loop because each assignment arrives in a chunk of its own and the
    // weights of a vertex are complete only then.
    if (mesh->sharedVertexData) mesh->sharedVertexData->NormalizeBoneWeights();
}

// The fixed fields and the index data come straight after the header without chunks of their own,
// so they must be read in exactly this order. Geometry follows only if the submesh doesn't use the
// shared one; the optional sub-chunks come last.
void OgreBinarySerializer::ReadSubMesh(Mesh* mesh) {
    std::unique_ptr<SubMesh> submesh(new SubMesh());
    submesh->materialRef = ReadLine();
    submesh->usesSharedVertexData = ReadBool();
    submesh->indexData->count = ReadU32();
    // Whole triangles only: 7 indices give 2 faces, while count keeps all 7 for the size of the
    // index buffer.
    submesh->indexData->faceCount = submesh->indexData->count / 3;
    submesh->indexData->is32bit = ReadBool();

    OgreImporter::LogDebug("Reading SubMesh ", mesh->subMeshes.size());
    OgreImporter::LogDebug("  - Material: '", submesh->materialRef, "'");
    OgreImporter::LogDebug("  - Uses shared geometry: ", submesh->usesSharedVertexData ? "true" : "false");

    IndexData* indices = submesh->indexData;
    if (indices->count > 0) {
        CheckCountFits(*reader, indices->count, indices->IndexSize(), kEndOfReadLimitText);
        // Widened before the multiplication, so a large 32-bit count can't wrap to a small size
        // and leave the rest of the indices to be read as chunks.
        const uint64_t bytes = uint64_t(indices->count) * indices->IndexSize();
        indices->buffer = MakeOwnedStream(ReadBytes(static_cast<size_t>(bytes)), static_cast<size_t>(bytes));
        OgreImporter::LogDebug("  - ", indices->faceCount, " faces from ", indices->count,
                               indices->is32bit ? " 32bit" : " 16bit", " indexes of ", bytes, " bytes");
    }

    if (!submesh->usesSharedVertexData) {
        // The geometry must be the very next chunk. It is read outside ReadSubChunks because it is
        // mandatory here, and any other id ends the import.
        if (ReadHeader() != M_GEOMETRY) {
            throw DeadlyImportError("M_SUBMESH does not contain M_GEOMETRY, but shader geometry is set to false");
        }
        submesh->vertexData = new VertexData();
        ReadGeometry(submesh->vertexData);
    }

    ReadSubChunks({M_SUBMESH_OPERATION, M_SUBMESH_BONE_ASSIGNMENT, M_SUBMESH_TEXTURE_ALIAS}, [&](uint16_t id) {
        if (id == M_SUBMESH_OPERATION) {
            submesh->operationType = ReadU16();
        } else if (id == M_SUBMESH_BONE_ASSIGNMENT) {
            // Throws for a submesh without vertex data of its own; assignments to shared vertices
            // belong in M_MESH_BONE_ASSIGNMENT.
            ReadBoneAssignment(submesh->vertexData);
        } else {
            submesh->textureAliasName = ReadLine();
            submesh->textureAliasRef = ReadLine();
        }
    });

    if (submesh->vertexData) submesh->vertexData->NormalizeBoneWeights();
    // Taken before the push, so it equals the position in subMeshes: the first submesh gets 0.
    submesh->index = static_cast<uint32_t>(mesh->subMeshes.size());
    mesh->subMeshes.push_back(submesh.get());
    // Released only after push_back has succeeded; if the list fails to grow, the unique_ptr still
    // frees the submesh. The other lists of raw pointers are filled in the same order.
    submesh.release();
}

// Names are attached by submesh index, so the table must come after the submeshes it names; an
// index without a submesh ends the import.
void OgreBinarySerializer::ReadSubMeshNames(Mesh* mesh) {
    ReadSubChunks({M_SUBMESH_NAME_TABLE_ELEMENT}, [&](uint16_t) {
        const uint16_t submeshIndex = ReadU16();
        SubMesh* submesh = mesh->GetSubMesh(submeshIndex);
        if (!submesh) {
            throw DeadlyImportError("Ogre Mesh does not include submesh " + std::to_string(submeshIndex) +
                                    " referenced in M_SUBMESH_NAME_TABLE_ELEMENT. Invalid mesh file.");
        }
        submesh->name = ReadLine();
        OgreImporter::LogDebug("  - SubMesh ", submeshIndex, " name '", submesh->name, "'");
    });
}

void OgreBinarySerializer::ReadGeometry(VertexData* dest) {
    // The vertex count is needed first: it sets the size of each vertex buffer here and later that
    // of the morph key frames for this data.
    dest->count = ReadU32();
    OgreImporter::LogDebug("  - Reading geometry of ", dest->count, " vertices");
    ReadSubChunks({M_GEOMETRY_VERTEX_DECLARATION, M_GEOMETRY_VERTEX_BUFFER}, [&](uint16_t id) {
        if (id == M_GEOMETRY_VERTEX_DECLARATION) {
            ReadGeometryVertexDeclaration(dest);
        } else {
            ReadGeometryVertexBuffer(dest);
        }
    });
}

void OgreBinarySerializer::ReadGeometryVertexDeclaration(VertexData* dest) {
    ReadSubChunks({M_GEOMETRY_VERTEX_ELEMENT}, [&](uint16_t) { ReadGeometryVertexElement(dest); });
}

// Elements are collected in file order. Their source number ties them to the vertex buffer with
// the same bind index, whose vertex size is checked against them later.
void OgreBinarySerializer::ReadGeometryVertexElement(VertexData* dest) {
    VertexElement element;
    element.source = ReadU16();
    element.type = static_cast<VertexElement::Type>(ReadU16());
    element.semantic = static_cast<VertexElement::Semantic>(ReadU16());
    element.offset = ReadU16();
    element.index = ReadU16();
    OgreImporter::LogDebug("    - Vertex element ", element.SemanticToString(), " of type ", element.TypeToString(),
                           " index=", element.index, " source=", element.source);
    dest->vertexElements.push_back(element);
}

void OgreBinarySerializer::ReadGeometryVertexBuffer(VertexData* dest) {
    // The bind index and vertex size precede a nested data chunk that must follow at once. Its
    // header is consumed here and not handed back, so the raw vertices start right after it.
    const uint16_t bindIndex = ReadU16();
    const uint16_t vertexSize = ReadU16();
    if (ReadHeader() != M_GEOMETRY_VERTEX_BUFFER_DATA) {
        throw DeadlyImportError("M_GEOMETRY_VERTEX_BUFFER_DATA not found in M_GEOMETRY_VERTEX_BUFFER");
    }
    // The declaration must therefore be read before the buffers. If elements of 12 and 12 bytes
    // are declared for a source, its buffer has to state 24; a differing size would make later
    // element offsets point into the wrong vertex.
    if (vertexSize != dest->VertexSize(bindIndex)) {
        throw DeadlyImportError("Vertex buffer size does not agree with vertex declaration in M_GEOMETRY_VERTEX_BUFFER");
    }
    CheckCountFits(*reader, dest->count, vertexSize, kEndOfReadLimitText);
    // For example, 24-byte vertices and a count of 1000 take 24,000 bytes from the stream.
    const uint64_t bytes = uint64_t(vertexSize) * dest->count;
    dest->vertexBindings[bindIndex] =
        MakeOwnedStream(ReadBytes(static_cast<size_t>(bytes)), static_cast<size_t>(bytes));
    OgreImporter::LogDebug("    - Read vertex buffer for source ", bindIndex, " of ", bytes, " bytes");
}

// One chunk holds one assignment of 10 bytes: vertex, bone and weight. A vertex moved by several
// bones has several entries, and the callers normalize the weights once all are in.
void OgreBinarySerializer::ReadBoneAssignment(VertexData* dest) {
    if (!dest) throw DeadlyImportError("Cannot read bone assignments, vertex data is null.");
    VertexBoneAssignment a;
    a.vertexIndex = ReadU32();
    a.boneIndex = ReadU16();
    a.weight = ReadF32();
    dest->boneAssignments.push_back(a);
}

// Detail levels are read only to find the chunk that follows; nothing of them is kept. The body
// has no usable end mark, so each part must be walked in full.
void OgreBinarySerializer::ReadMeshLodInfo(Mesh* mesh) {
    ReadLine(); // strategy name
    const uint16_t levels = ReadU16();
    const bool manual = ReadBool();
    // The count includes the full mesh as level 0, which has no usage chunk: 3 levels mean two
    // usage chunks, while 0 or 1 means none.
    for (uint32_t level = 1; level < levels; ++level) {
        if (ReadHeader() != M_MESH_LOD_USAGE) {
            throw DeadlyImportError("M_MESH_LOD does not contain a M_MESH_LOD_USAGE for each LOD level");
        }
        SkipBytes(4); // user value
        if (manual) {
            if (ReadHeader() != M_MESH_LOD_MANUAL) {
                throw DeadlyImportError("Manual M_MESH_LOD_USAGE does not contain M_MESH_LOD_MANUAL");
            }
            ReadLine(); // mesh name
        } else {
            // A generated level holds one index list for each submesh read so far, so the
            // submeshes must precede this chunk. An empty list still has its header, count and
            // width flag.
            for (size_t i = 0; i < mesh->NumSubMeshes(); ++i) {
                if (ReadHeader() != M_MESH_LOD_GENERATED) {
                    throw DeadlyImportError("Generated M_MESH_LOD_USAGE does not contain M_MESH_LOD_GENERATED");
                }
                const uint32_t indexCount = ReadU32();
                const bool is32bit = ReadBool();
                if (indexCount > 0) SkipBytes(static_cast<size_t>(uint64_t(indexCount) * (is32bit ? 4 : 2)));
            }
        }
    }
}

void OgreBinarySerializer::ReadMeshExtremes() {
    // The one chunk stepped over by its length.
    CheckChunkLength(reader->GetCurrentPos());
    // The check above guarantees a length of at least 6; a smaller one would wrap in this unsigned
    // subtraction. A length of 46 skips 40 bytes.
    SkipBytes(currentLength - kChunkHeaderSize);
}

// Edge lists are not kept, but their size follows only from the counts inside them, so they are
// walked to reach the next chunk. A manual level ends after its flag and has neither triangles nor
// edge groups.
void OgreBinarySerializer::ReadEdgeList() {
    ReadSubChunks({M_EDGE_LIST_LOD}, [&](uint16_t) {
        SkipBytes(2); // lod index
        const bool manual = ReadBool();
        if (!manual) {
            SkipBytes(1); // closed
            const uint32_t triangles = ReadU32();
            const uint32_t edgeGroups = ReadU32();
            // The product is formed in 64 bits: 100,000,000 triangles make 4,800,000,000 bytes,
            // more than a 32-bit product can hold.
            SkipBytes(static_cast<size_t>(uint64_t(triangles) * 48));
            for (uint32_t i = 0; i < edgeGroups; ++i) {
                if (ReadHeader() != M_EDGE_GROUP) throw DeadlyImportError("M_EDGE_GROUP not found in M_EDGE_LIST_LOD");
                SkipBytes(12); // vertex set, triangle start and count
                const uint32_t edges = ReadU32();
                SkipBytes(static_cast<size_t>(uint64_t(edges) * 25));
            }
        }
    });
}

// ------------------------------------------------------------- poses and animations

void OgreBinarySerializer::ReadPoses(Mesh* mesh) {
    ReadSubChunks({M_POSE}, [&](uint16_t) {
        std::unique_ptr<Pose> pose(new Pose());
        pose->name = ReadLine();
        pose->target = ReadU16();
        // The condition decides whether a byte is consumed at all, not just its value: with
        // noPoseNormals set, the pose's vertices follow the target directly.
        pose->hasNormals = noPoseNormals ? false : ReadBool();
        ReadPoseVertices(pose.get());
        mesh->poses.push_back(pose.get());
        pose.release();
    });
}

void OgreBinarySerializer::ReadPoseVertices(Pose* pose) {
    ReadSubChunks({M_POSE_VERTEX}, [&](uint16_t) {
        Pose::Vertex v;
        v.index = ReadU32();
        ReadVector(v.offset);
        if (pose->hasNormals) ReadVector(v.normal);
        // Keyed by vertex index, so if an index occurs twice the later offset wins. Whether the
        // vertex exists is tested later in CheckPosesAndAssignments.
        pose->vertices[v.index] = v;
    });
}

void OgreBinarySerializer::ReadAnimations(Mesh* mesh) {
    ReadSubChunks({M_ANIMATION}, [&](uint16_t) {
        std::unique_ptr<Animation> anim(new Animation(mesh));
        anim->name = ReadLine();
        anim->length = ReadF32();
        ReadAnimation(anim.get());
        mesh->animations.push_back(anim.get());
        anim.release();
    });
}

// The base info is optional and accepted only as the first chunk, which is why this loop is
// written out instead of using ReadSubChunks. As there, the first header that isn't a track goes
// back to the caller.
void OgreBinarySerializer::ReadAnimation(Animation* anim) {
    if (AtEnd()) return;
    uint16_t id = ReadHeader();
    if (id == M_ANIMATION_BASEINFO) {
        anim->baseName = ReadLine();
        anim->baseTime = ReadF32();
        id = ReadHeader();
    }
    while (!AtEnd() && id == M_ANIMATION_TRACK) {
        VertexAnimationTrack track;
        track.type = ReadU16();
        track.target = ReadU16();
        ReadAnimationKeyFrames(anim, &track);
        // The track is copied into the list, so its key frames must be complete by now.
        anim->tracks.push_back(track);
        if (!AtEnd()) id = ReadHeader();
    }
    if (!AtEnd()) RollbackHeader();
}

// Fills the track with the key frames that follow it. A morph frame stores a position, and perhaps
// a normal, for every vertex of its target; a pose frame stores only weighted references to poses.
void OgreBinarySerializer::ReadAnimationKeyFrames(Animation* anim, VertexAnimationTrack* track) {
    ReadSubChunks({M_ANIMATION_MORPH_KEYFRAME, M_ANIMATION_POSE_KEYFRAME}, [&](uint16_t id) {
        if (id == M_ANIMATION_MORPH_KEYFRAME) {
            MorphKeyFrame kf;
            kf.timePos = ReadF32();
            // Absent in the version that sets noPoseNormals, just like the flag in ReadPoses.
            const bool hasNormals = noPoseNormals ? false : ReadBool();
            // The key frame's size comes from the vertex data it animates.
            const VertexData* target = anim->AssociatedVertexData(track);
            if (!target) {
                OgreImporter::ThrowException("Morph key frame of animation '", anim->name, "' at offset ",
                                             reader->GetCurrentPos(), " targets vertex data ", track->target,
                                             " that the mesh does not have");
            }
            // Three floats for each vertex, or six with normals: 100 vertices take 1200 or 2400
            // bytes. The frame has no count of its own, so a missing target makes its size unknown
            // and ends the import above.
            const unsigned int frameVertexSize = 4 * (hasNormals ? 6 : 3);
            CheckCountFits(*reader, target->count, frameVertexSize, kEndOfReadLimitText);
            const uint64_t bytes = uint64_t(target->count) * frameVertexSize;
            kf.buffer = MakeOwnedStream(ReadBytes(static_cast<size_t>(bytes)), static_cast<size_t>(bytes));
            track->morphKeyFrames.push_back(kf);
        } else {
            PoseKeyFrame kf;
            kf.timePos = ReadF32();
            ReadSubChunks({M_ANIMATION_POSE_REF}, [&](uint16_t) {
                PoseRef ref;
                ref.index = ReadU16();
                ref.influence = ReadF32();
                kf.references.push_back(ref);
            });
            // Added after its references are read. Their indices are compared with the pose list
            // only once the whole mesh is loaded.
            track->poseKeyFrames.push_back(kf);
        }
    });
}

// Drops, with a warning, pose vertices and pose references that point at nothing, instead of
// ending the import. The poses themselves all stay in the list, so the indices in the remaining
// references keep their meaning.
void OgreBinarySerializer::CheckPosesAndAssignments(Mesh* mesh) {
    for (Pose* pose : mesh->poses) {
        // Target 0 means the shared vertex data and n means submesh n - 1, so target 3 is submesh
        // 2. If that submesh or its own vertex data is missing, the count becomes 0 and all
        // vertices of the pose are dropped.
        const SubMesh* sub = pose->target ? mesh->GetSubMesh(static_cast<uint16_t>(pose->target - 1)) : nullptr;
        const VertexData* data = pose->target ? (sub ? sub->vertexData : nullptr) : mesh->sharedVertexData;
        const uint32_t count = data ? data->count : 0;
        size_t dropped = 0;
        for (auto it = pose->vertices.begin(); it != pose->vertices.end();) {
            if (it->first >= count) {
                // erase returns the next entry, so the iterator advances in only one of the two
                // branches; advancing after an erase would skip an entry.
                it = pose->vertices.erase(it);
                ++dropped;
            } else {
                ++it;
            }
        }
        if (dropped) {
            OgreImporter::LogWarn("Pose '", pose->name, "' moves ", dropped, " vertices that vertex data ",
                                  pose->target, " does not have; they are dropped");
        }
    }
    for (Animation* anim : mesh->animations) {
        for (VertexAnimationTrack& track : anim->tracks) {
            for (PoseKeyFrame& kf : track.poseKeyFrames) {
                const size_t before = kf.references.size();
                // With two poses, the references 0 and 1 stay and 2 is removed. The order of those
                // kept doesn't change.
                kf.references.erase(std::remove_if(kf.references.begin(), kf.references.end(),
                                                   [mesh](const PoseRef& r) { return r.index >= mesh->poses.size(); }),
                                    kf.references.end());
                if (kf.references.size() != before) {
                    OgreImporter::LogWarn("Animation '", anim->name, "' refers to ", before - kf.references.size(),
                                          " poses the mesh does not have; the references are dropped");
                }
            }
        }
    }
}

// -------------------------------------------------------------------------- skeleton

bool OgreBinarySerializer::ImportSkeleton(IOSystem* io, Mesh* mesh) {
    // The result is true only if a binary skeleton was attached. False covers a mesh without a
    // skeleton name and an unusable file, but also the XML case below, where another reader has
    // done the work; it doesn't by itself mean that the mesh has no skeleton.
    if (!mesh || mesh->skeletonRef.empty()) return false;
    // An XML skeleton for a binary mesh.
    if (EndsWith(mesh->skeletonRef, ".skeleton.xml")) {
        OgreXmlSerializer::ImportSkeleton(io, mesh);
        return false;
    }
    return ImportBinarySkeleton(io, mesh);
}

bool OgreBinarySerializer::ImportSkeleton(IOSystem* io, MeshXml* mesh) {
    if (!mesh || mesh->skeletonRef.empty()) return false;
    return ImportBinarySkeleton(io, mesh);
}

// One body for both mesh types; it needs only their skeletonRef and skeleton members.
template <typename MeshT>
bool OgreBinarySerializer::ImportBinarySkeleton(IOSystem* io, MeshT* mesh) {
    std::shared_ptr<LittleEndianStreamReader> stream = OpenReader(io, mesh->skeletonRef);
    if (!stream) return false;
    std::unique_ptr<Skeleton> skeleton(new Skeleton());
    OgreBinarySerializer serializer(stream.get());
    // The new skeleton is read completely before the old one is deleted, so an exception in here
    // leaves the mesh with the skeleton it had.
    serializer.ReadSkeleton(skeleton.get());
    delete mesh->skeleton;
    mesh->skeleton = skeleton.release();
    return true;
}

std::shared_ptr<LittleEndianStreamReader> OgreBinarySerializer::OpenReader(IOSystem* io, const std::string& filename) {
    // An unusable skeleton file gives null, which callers treat as "no skeleton" and carry on,
    // while a usable one that can't be opened throws.
    if (!SkeletonFileUsable(io, filename, ".skeleton")) return nullptr;
    ScopedStream file = OpenScoped(io, filename);
    if (!file) throw DeadlyImportError("Failed to open skeleton file " + filename);
    return std::make_shared<LittleEndianStreamReader>(std::shared_ptr<IOStream>(std::move(file)));
}

void OgreBinarySerializer::ReadSkeleton(Skeleton* skeleton) {
    if (ReadHeader(false) != HEADER) throw DeadlyImportError("Invalid Ogre Skeleton file header.");
    const std::string version = ReadLine();
    if (version != SKELETON_VERSION_1_8 && version != SKELETON_VERSION_1_1) {
        throw DeadlyImportError(std::string("Skeleton version ") + version +
                                " not supported by this importer. Supported versions: " + SKELETON_VERSION_1_8 +
                                " and " + SKELETON_VERSION_1_1);
    }
    OgreImporter::LogDebug("Reading Skeleton");

    bool firstBone = true, firstAnim = true;
    // All chunks of the file sit on one level here, and the handlers return at the first header
    // that isn't theirs. Bones must come before the links and animations that name them, since
    // those look up ids at once.
    while (!AtEnd()) {
        switch (ReadHeader()) {
        case SKELETON_BLENDMODE:
            skeleton->blendMode = ReadU16();
            break;
        case SKELETON_BONE:
            if (firstBone) {
                OgreImporter::LogDebug("  - Bones");
                firstBone = false;
            }
            ReadBone(skeleton);
            break;
        case SKELETON_BONE_PARENT:
            ReadBoneParent(skeleton);
            break;
        case SKELETON_ANIMATION:
            if (firstAnim) {
                OgreImporter::LogDebug("  - Animations");
                firstAnim = false;
            }
            ReadSkeletonAnimation(skeleton);
            break;
        case SKELETON_ANIMATION_LINK:
            ReadSkeletonAnimationLink();
            break;
        default:
            break;
        }
    }

    // Waits until all parent links are known, as a bone can gain its parent in any later chunk.
    // Only bones without a parent are started from here.
    for (Bone* bone : skeleton->bones) {
        if (!bone->IsParented()) bone->CalculateWorldMatrixAndDefaultPose(skeleton);
    }
}

void OgreBinarySerializer::ReadBone(Skeleton* skeleton) {
    // Must come before any read in this method: it takes the current position as the start of the
    // body.
    CheckChunkLength(reader->GetCurrentPos());
    std::unique_ptr<Bone> bone(new Bone());
    bone->name = ReadLine();
    bone->id = ReadU16();
    ReadVector(bone->position);
    ReadQuaternion(bone->rotation);
    // The scale is there only when the chunk is longer than the fields before it.
    if (uint64_t(currentLength) > kChunkHeaderSize + bone->name.size() + 1 + 2 + 12 + 16) ReadVector(bone->scale);

    // Ids must run 0, 1, 2 and so on in file order, so that each equals the bone's position in the
    // list: the third bone must have id 2. A gap, a repeated id or another order ends the import.
    if (bone->id != skeleton->bones.size()) {
        throw DeadlyImportError("Ogre Skeleton bone indexes not contiguous. Error at bone index " +
                                std::to_string(bone->id));
    }
    OgreImporter::LogDebug("    ", bone->id, " ", bone->name);
    skeleton->bones.push_back(bone.get());
    bone.release();
}

// Links two bones read earlier. An unknown id on either side throws, because a skipped link would
// leave the child standing as a root.
void OgreBinarySerializer::ReadBoneParent(Skeleton* skeleton) {
    const uint16_t childId = ReadU16();
    const uint16_t parentId = ReadU16();
    Bone* child = skeleton->BoneById(childId);
    Bone* parent = skeleton->BoneById(parentId);
    if (!child || !parent) {
        throw DeadlyImportError("Failed to find bones for parenting: Child id " + std::to_string(childId) +
                                " for parent id " + std::to_string(parentId));
    }
    parent->AddChild(child);
}

void OgreBinarySerializer::ReadSkeletonAnimation(Skeleton* skeleton) {
    std::unique_ptr<Animation> anim(new Animation(skeleton));
    anim->name = ReadLine();
    anim->length = ReadF32();

    if (!AtEnd()) {
        uint16_t id = ReadHeader();
        if (id == SKELETON_ANIMATION_BASEINFO) {
            anim->baseName = ReadLine();
            anim->baseTime = ReadF32();
            // If the data ends after the base info, id stays as it is and both the loop and the
            // rollback are skipped; the animation is then kept without tracks.
            if (!AtEnd()) id = ReadHeader();
        }
        while (!AtEnd() && id == SKELETON_ANIMATION_TRACK) {
            ReadSkeletonAnimationTrack(skeleton, anim.get());
            if (!AtEnd()) id = ReadHeader();
        }
        if (!AtEnd()) RollbackHeader();
    }

    std::ostringstream length;
    length << anim->length;
    OgreImporter::LogDebug("    ", anim->name, " (", length.str(), " sec, ", anim->tracks.size(), " tracks)");
    skeleton->animations.push_back(anim.get());
    anim.release();
}

// The file names the bone by id, but the track keeps its name. The bone must already be in the
// skeleton, otherwise the import ends.
void OgreBinarySerializer::ReadSkeletonAnimationTrack(Skeleton* skeleton, Animation* dest) {
    const uint16_t boneId = ReadU16();
    const Bone* bone = skeleton->BoneById(boneId);
    if (!bone) {
        throw DeadlyImportError("Cannot read animation track, target bone " + std::to_string(boneId) +
                                " not in target Skeleton");
    }
    VertexAnimationTrack track;
    track.type = VertexAnimationTrack::VAT_TRANSFORM;
    track.boneName = bone->name;

    ReadSubChunks({SKELETON_ANIMATION_TRACK_KEYFRAME}, [&](uint16_t) { ReadSkeletonAnimationKeyFrame(&track); });
    dest->tracks.push_back(std::move(track));
}

void OgreBinarySerializer::ReadSkeletonAnimationKeyFrame(VertexAnimationTrack* dest) {
    // The length decides below whether a scale is read, so it is checked while the stream still
    // stands at the start of the body.
    CheckChunkLength(reader->GetCurrentPos());
    TransformKeyFrame kf;
    kf.timePos = ReadF32();
    ReadQuaternion(kf.rotation);
    ReadVector(kf.position);
    // Scale only when the chunk is longer than header, time, rotation and translation.
    if (currentLength > kChunkHeaderSize + 4 + 16 + 12) ReadVector(kf.scale);
    dest->transformKeyFrames.push_back(kf);
}

// The link is consumed and dropped, only to bring the stream to the next chunk.
void OgreBinarySerializer::ReadSkeletonAnimationLink() {
    ReadLine();
    SkipBytes(12);
}

} // namespace Ogre
} // namespace Vorlix

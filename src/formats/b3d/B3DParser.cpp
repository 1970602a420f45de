// B3D reader frame and chunk reader: loading, chunk nesting, primitive values
// and the layout of every chunk the reader understands.
#include "formats/b3d/B3DImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/importerdesc.h>

#include "common/ScopedStream.h"
#include "common/StringFormatter.h"

#include <cstring>

namespace Vorlix {

// Walks the nested chunks of a B3D file and collects texture names, materials, vertices, meshes,
// nodes and key channels in member lists, which Assemble turns into the scene at the end.
// InternReadFile resets those lists, opens the stream and calls ReadBB3D, which passes sub-chunks
// to the reader for their tag. ReadChunk and ExitChunk work as a pair around a stack of chunk
// ends, whose innermost entry is the limit for reads. Entries refer to earlier ones by index, so
// textures must precede the brushes using them, and brushes the triangles. Bad data ends in Fail,
// which throws.
template <> const std::string LogFunctions<B3DImporter>::log_prefix = "B3D: ";

namespace {

const vxImporterDesc kDescription = {
    "BlitzBasic 3D Importer",
    "",
    "",
    "http://www.blitzbasic.com/",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "b3d",
};

} // namespace

B3DImporter::B3DImporter() = default;

B3DImporter::~B3DImporter() = default;

bool B3DImporter::CanRead(const std::string& file, IOSystem* /*io*/, bool /*checkSignature*/) const {
    // Goes by the file extension alone. The content is not looked at, even when a signature check
    // is asked for, so a foreign file with this extension is turned down only during reading.
    return SimpleExtensionCheck(file, "b3d");
}

const vxImporterDesc* B3DImporter::GetInfo() const {
    return &kDescription;
}

void B3DImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) {
        throw DeadlyImportError("Failed to open B3D file " + file + ".");
    }
    // Eight bytes are the tag and size of the outermost chunk, the least that ReadChunk needs.
    if (stream->FileSize() < 8) {
        throw DeadlyImportError("B3D File is too small.");
    }

    // Nothing of an earlier import may survive into this one, nor stay behind
    // after this one, whether it succeeds or fails.
    struct Reset {
        // The destructor runs on a normal return and while an exception unwinds, so the lists are
        // emptied on both paths.
        B3DImporter* reader;
        ~Reset() { reader->Clear(); }
    } reset{this};
    Clear();

    // The size has to be taken before the next line moves the stream away. Assemble later uses it
    // to set up the skin budget.
    mFileSize = stream->FileSize();
    mStream.reset(new LittleEndianStreamReader(std::shared_ptr<IOStream>(std::move(stream))));
    ReadBB3D(scene);
}

// Frees whatever the lists still own. Objects already handed to the scene were released from their
// unique_ptrs, so they are not touched here.
void B3DImporter::Clear() {
    mStream.reset();
    mFileSize = 0;
    mChunkEnds.clear();
    mTextureNames.clear();
    mMaterials.clear();
    mVertexFlags = mTexCoordSets = mTexCoordSize = 0;
    mVertices.clear();
    // clear() keeps the capacity; this asks for the vertex memory, which can be large, to be given
    // back between imports.
    mVertices.shrink_to_fit();
    mNodes.clear();
    mMeshes.clear();
    mMeshFormats.clear();
    mNodeAnims.clear();
    mAnimations.clear();
}

void B3DImporter::Fail(const std::string& reason) const {
    throw DeadlyImportError("B3D Importer - error in B3D file data: " + reason);
}

// ---------------------------------------------------------------------------
// Primitive values. Reads are bounded by the innermost chunk; a value beyond it
// is the end of the data for that chunk.

void B3DImporter::Need(size_t bytes) {
    // Checked before the read, so a value is either read whole or not at all. With 3 bytes left in
    // the chunk, ReadInt fails even if the file goes on after it.
    if (bytes > mStream->GetRemainingSizeToLimit()) Fail("EOF");
}

int B3DImporter::ReadByte() {
    Need(1);
    return mStream->GetU1();
}

int B3DImporter::ReadInt() {
    Need(4);
    return mStream->GetI4();
}

float B3DImporter::ReadFloat() {
    Need(4);
    return mStream->GetF4();
}

vxVector2D B3DImporter::ReadVec2() {
    Need(8);
    // Read into locals because the order in which constructor arguments are evaluated is not
    // fixed, and x must be taken from the stream before y.
    const float x = mStream->GetF4();
    const float y = mStream->GetF4();
    return vxVector2D(x, y);
}

vxVector3D B3DImporter::ReadVec3() {
    Need(12);
    return mStream->GetVector3();
}

vxQuaternion B3DImporter::ReadQuat() {
    // Stored w, x, y, z; w is taken negated.
    Need(16);
    // A quaternion and its negative describe the same rotation, so negating w alone gives the
    // inverse of the stored rotation.
    const float w = -mStream->GetF4();
    const float x = mStream->GetF4();
    const float y = mStream->GetF4();
    const float z = mStream->GetF4();
    return vxQuaternion(w, x, y, z);
}

std::string B3DImporter::ReadString() {
    const char* begin = reinterpret_cast<const char*>(mStream->GetPtr());
    const size_t available = mStream->GetRemainingSizeToLimit();
    // The search stops at the chunk's end, so a string without a terminator fails instead of
    // running into the next chunk. An empty string is valid and takes one byte.
    const void* nul = std::memchr(begin, '\0', available);
    if (!nul) Fail("EOF");
    const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - begin);
    std::string text(begin, length);
    // Steps over the terminator too: "abc" gives a length of 3 and moves the stream by 4 bytes.
    mStream->IncPtr(length + 1);
    return text;
}

// ---------------------------------------------------------------------------
// Chunks: a 4-byte tag and the i32 size of the content after it. Every chunk
// must lie inside the one around it (the outermost inside the file), so the
// read limit can follow the innermost chunk.

std::string B3DImporter::ReadChunk() {
    // Opens a chunk and makes it the innermost one. Each call needs a matching ExitChunk, or the
    // stack and the read limit stay at this chunk.
    Need(8);
    char tag[4];
    mStream->CopyAndAdvance(tag, 4);
    const int size = mStream->GetI4();
    if (size < 0) Fail("Bad chunk size");

    // The end is computed in 64 bits so that a huge size cannot wrap around and pass the check. At
    // file start, a size of 100 gives 8 + 100 = 108.
    const uint64_t end = static_cast<uint64_t>(mStream->GetCurrentPos()) + static_cast<uint64_t>(size);
    if (end > mStream->GetReadLimit()) {
        // The outermost chunk runs past the end of the file; an inner one past its parent.
        Fail(mChunkEnds.empty() ? "EOF" : "Bad chunk size");
    }
    mChunkEnds.push_back(static_cast<unsigned int>(end));
    mStream->SetReadLimit(static_cast<unsigned int>(end));
    return std::string(tag, 4);
}

int B3DImporter::ChunkSize() const {
    // Bytes left in the innermost chunk, so a chunk must be open. The loops that run until this is
    // zero end exactly there, since a record crossing the end fails in Need.
    return static_cast<int>(mChunkEnds.back() - mStream->GetCurrentPos());
}

void B3DImporter::ExitChunk() {
    const unsigned int end = mChunkEnds.back();
    mChunkEnds.pop_back();
    // Jumps to the end however much was read, which is how chunks with unknown tags and leftover
    // bytes are skipped. The limit then widens to the surrounding chunk.
    mStream->SetCurrentPos(end);
    mStream->SetReadLimit(mChunkEnds.empty() ? 0xffffffffu : mChunkEnds.back());
}

// ---------------------------------------------------------------------------
// Chunk contents

void B3DImporter::ReadTEXS() {
    while (ChunkSize()) {
        std::string name = ReadString();
        ReadInt();    // flags
        ReadInt();    // blend
        ReadVec2();   // position
        ReadVec2();   // scale
        ReadFloat();  // rotation
        mTextureNames.push_back(std::move(name));
    }
}

void B3DImporter::ReadBRUS() {
    const int count = ReadInt();
    // The unsigned comparison also rejects negative counts, which turn into very large values.
    if (static_cast<unsigned int>(count) > 8) Fail("Bad texture count");

    while (ChunkSize()) {
        const std::string name = ReadString();
        const vxVector3D color = ReadVec3();
        const float alpha = ReadFloat();
        const float shininess = ReadFloat();
        ReadInt();  // blend
        const int effects = ReadInt();

        const std::string* texture = nullptr;
        for (int i = 0; i < count; ++i) {
            const int id = ReadInt();
            // An id of -1 means no texture in that slot. Other ids must name an entry already read
            // from a TEXS chunk.
            if (id < -1 || (id >= 0 && static_cast<size_t>(id) >= mTextureNames.size())) {
                Fail("Bad texture id");
            }
            // Only the first slot reaches the material; the others are still read and checked to
            // keep the stream in step with the records. The pointer stays valid because no texture
            // name is added in this loop.
            if (i == 0 && id >= 0) texture = &mTextureNames[static_cast<size_t>(id)];
        }
        mMaterials.emplace_back(MakeMaterial(name, color, alpha, shininess, effects, texture));
    }
}

void B3DImporter::ReadVRTS() {
    mVertexFlags = ReadInt();
    mTexCoordSets = ReadInt();
    mTexCoordSize = ReadInt();
    // With both values at most 4, their product is at most 16, so the record size below cannot
    // overflow.
    if (static_cast<unsigned int>(mTexCoordSets) > 4 || static_cast<unsigned int>(mTexCoordSize) > 4) {
        Fail("Bad texcoord data");
    }

    // Bytes per vertex. Flags 3 with one set of two coordinates give 12 + 12 + 16 + 8 = 48, so 96
    // bytes of data hold two vertices. The position alone makes it at least 12, so the division
    // below is never by zero.
    const unsigned int recordSize = 12 + ((mVertexFlags & 1) ? 12 : 0) + ((mVertexFlags & 2) ? 16 : 0) +
                                    4 * static_cast<unsigned int>(mTexCoordSets * mTexCoordSize);
    // Reads never pass the chunk's end, so the size left is never negative.
    const unsigned int count = static_cast<unsigned int>(ChunkSize()) / recordSize;

    const size_t first = mVertices.size();
    mVertices.resize(first + count);
    for (size_t i = first; i < mVertices.size(); ++i) {
        Vertex& v = mVertices[i];
        v.vertex = ReadVec3();
        if (mVertexFlags & 1) v.normal = ReadVec3();
        if (mVertexFlags & 2) {
            for (int k = 0; k < 4; ++k) ReadFloat();  // colour, not kept
        }
        for (int set = 0; set < mTexCoordSets; ++set) {
            float t[3] = {0.f, 0.f, 0.f};
            for (int k = 0; k < mTexCoordSize; ++k) {
                const float value = ReadFloat();
                if (k < 3) t[k] = value;
            }
            // Only the first set is kept, with its second coordinate flipped: 0.25 becomes 0.75.
            // Components the file does not give count as 0 before the flip.
            if (set == 0) v.texcoords = vxVector3D(t[0], 1.f - t[1], t[2]);
        }
    }
}

void B3DImporter::ReadTRIS(int vertexOffset, unsigned int nodeId) {
    int brush = ReadInt();
    // Triangles without a brush use material 0. Assemble adds a default material if the file has
    // none, so that index is valid in the scene.
    if (brush == -1) {
        brush = 0;
    } else if (brush < 0 || static_cast<size_t>(brush) >= mMaterials.size()) {
        Fail("Bad material id");
    }

    const unsigned int count = static_cast<unsigned int>(ChunkSize()) / 12;

    mMeshes.emplace_back(std::make_unique<vxMesh>());
    // Stored per mesh because the next MESH chunk resets the current format, while
    // BuildMeshVertices needs it only after the whole file is read.
    mMeshFormats.push_back({mVertexFlags, mTexCoordSets});
    vxMesh* mesh = mMeshes.back().get();
    mNodes[nodeId].meshes.push_back(static_cast<unsigned int>(mMeshes.size() - 1));
    mesh->mMaterialIndex = static_cast<unsigned int>(brush);
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    // A chunk without a whole triangle still leaves an empty mesh in the list, and its node keeps
    // the reference.
    if (!count) return;

    // Faces hold indices into mVertices until the assembly.
    mesh->mFaces = new vxFace[count];
    mesh->mNumFaces = count;
    for (unsigned int i = 0; i < count; ++i) {
        vxFace& face = mesh->mFaces[i];
        face.mIndices = new unsigned int[3];
        face.mNumIndices = 3;
        for (unsigned int k = 0; k < 3; ++k) {
            // Added in 64 bits so that a large file index plus the offset cannot overflow. With an
            // offset of 150, file index 3 becomes 153.
            const int64_t index = static_cast<int64_t>(ReadInt()) + vertexOffset;
            if (index < 0 || static_cast<uint64_t>(index) >= mVertices.size()) Fail("Bad triangle index");
            face.mIndices[k] = static_cast<unsigned int>(index);
        }
    }
}

void B3DImporter::ReadMESH(unsigned int nodeId) {
    ReadInt();  // brush id, not used
    // All meshes share one vertex list, so the offset must be taken before this chunk's VRTS data
    // is appended.
    const int vertexOffset = static_cast<int>(mVertices.size());
    // Its triangles index its own vertices, whose layout its own VRTS chunk gives.
    mVertexFlags = mTexCoordSets = mTexCoordSize = 0;

    while (ChunkSize()) {
        const std::string tag = ReadChunk();
        if (tag == "VRTS") {
            ReadVRTS();
        } else if (tag == "TRIS") {
            ReadTRIS(vertexOffset, nodeId);
        }
        ExitChunk();
    }
}

void B3DImporter::ReadBONE(unsigned int nodeId) {
    while (ChunkSize()) {
        const int index = ReadInt();
        // Only vertices read so far can be weighted, so the mesh data has to come before the BONE
        // chunk.
        if (index < 0 || static_cast<size_t>(index) >= mVertices.size()) Fail("Bad vertex index");
        const float weight = ReadFloat();

        Vertex& v = mVertices[static_cast<size_t>(index)];
        for (int slot = 0; slot < 4; ++slot) {
            // A weight of zero marks a free slot, so slots fill from the front without gaps, which
            // BuildMeshVertices relies on. Once four are taken, a further pair is dropped.
            if (v.weights[slot] == 0.f) {
                v.bones[slot] = nodeId;
                v.weights[slot] = weight;
                break;
            }
        }
    }
}

void B3DImporter::ReadKEYS(unsigned int nodeId) {
    // One set of flags holds for all keys of the chunk. Flags 5, position and rotation, make each
    // record 4 + 12 + 16 = 32 bytes.
    const int flags = ReadInt();
    std::vector<vxVectorKey> positions, scalings;
    std::vector<vxQuatKey> rotations;
    while (ChunkSize()) {
        const double time = ReadInt();
        if (flags & 1) positions.emplace_back(time, ReadVec3());
        if (flags & 2) scalings.emplace_back(time, ReadVec3());
        if (flags & 4) rotations.emplace_back(time, ReadQuat());
    }
    StoreKeys(nodeId, flags, positions, scalings, rotations);
}

void B3DImporter::ReadANIM() {
    ReadInt();  // flags
    const int frames = ReadInt();
    const float fps = ReadFloat();

    mAnimations.emplace_back(std::make_unique<vxAnimation>());
    // The frame count is only a first value; Assemble raises it if a key lies later.
    mAnimations.back()->mDuration = frames;
    mAnimations.back()->mTicksPerSecond = fps;
}

unsigned int B3DImporter::ReadNODE(int parent, unsigned int depth) {
    // The top node has depth 0. The limit bounds the recursion, and so the stack a deeply nested
    // file can use.
    if (depth >= kMaxNodeDepth) Fail("NODE chunks nested too deeply");

    const std::string name = ReadString();
    const vxVector3D position = ReadVec3();
    const vxVector3D scale = ReadVec3();
    const vxQuaternion rotation = ReadQuat();

    // The id is the node's index in mNodes. It is taken before any child is read, so a parent's id
    // is always lower than its children's.
    const unsigned int id = static_cast<unsigned int>(mNodes.size());
    mNodes.emplace_back();
    NodeEntry& entry = mNodes.back();
    entry.node.reset(new vxNode(name));
    entry.node->mTransformation = NodeTransformation(position, scale, rotation);
    entry.parent = parent;
    // The raw pointer survives growth of mNodes, because only the unique_ptr moves and the node
    // itself stays in place.
    if (parent >= 0) entry.node->mParent = mNodes[static_cast<size_t>(parent)].node.get();

    while (ChunkSize()) {
        const std::string tag = ReadChunk();
        if (tag == "MESH") {
            ReadMESH(id);
        } else if (tag == "BONE") {
            ReadBONE(id);
        } else if (tag == "ANIM") {
            ReadANIM();
        } else if (tag == "KEYS") {
            ReadKEYS(id);
        } else if (tag == "NODE") {
            const unsigned int child = ReadNODE(static_cast<int>(id), depth + 1);
            // Looked up by id again because reading the child may have reallocated mNodes and left
            // the reference above dangling.
            mNodes[id].children.push_back(child);
        }
        ExitChunk();
    }
    return id;
}

void B3DImporter::ReadBB3D(vxScene* scene) {
    const std::string tag = ReadChunk();
    // With any other tag the content is skipped, the node list stays empty and Assemble fails with
    // "No nodes".
    if (tag == "BB3D") {
        const int version = ReadInt();
        B3DImporter::LogInfo("file format version: ", version);
        while (ChunkSize()) {
            const std::string sub = ReadChunk();
            if (sub == "TEXS") {
                ReadTEXS();
            } else if (sub == "BRUS") {
                ReadBRUS();
            } else if (sub == "NODE") {
                ReadNODE(-1, 0);
            }
            ExitChunk();
        }
    }
    ExitChunk();

    Assemble(scene);
}

} // namespace Vorlix

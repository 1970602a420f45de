// Milkshape 3D reader frame and the reading of the file's records.
#include "formats/ms3d/MS3DImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include "common/CountCheck.h"
#include "common/ScopedStream.h"

#include <cstring>
#include <string_view>

namespace Vorlix {

// Reads a Milkshape 3D file into a temporary Model and then has the scene built from it. ReadModel
// takes the records in file order, and ReadTrailer adds the comments and extra bone weights that
// may follow. The records carry no offsets, so each reader must consume exactly its own bytes or
// everything after it is misread. Record counts are checked against the rest of the file before
// memory is reserved for them.
template <> const std::string LogFunctions<MS3DImporter>::log_prefix = "MS3D: ";

namespace {

const vxImporterDesc kDescription = {
    "Milkshape 3D Importer",
    "",
    "",
    "http://www.chumba.ch/chumbalum-soft/",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "ms3d",
};

// On-disk sizes of the fixed records, used to refuse counts the file cannot hold
// before anything is allocated for them.
constexpr size_t kVertexSize = 15;
// 2 bytes of flags, 3 indices of 2 bytes, 9 floats of normals, 6 floats of UVs and 2 single bytes:
// 2 + 6 + 36 + 24 + 2 = 70. These sizes must stay in step with what ReadModel reads.
constexpr size_t kTriangleSize = 70;
constexpr size_t kMinGroupSize = 36;     // flags, name, count, material
// Name 32, four colours 64, two floats 8, one skipped byte and two paths of 128 each make 361.
constexpr size_t kMaterialSize = 361;
constexpr size_t kMinJointSize = 93;     // flags, names, rotation, position, key counts
constexpr size_t kKeyFrameSize = 16;

void ReadColor(LittleEndianStreamReader& stream, vxColor4D& color) {
    color.r = stream.GetF4();
    color.g = stream.GetF4();
    color.b = stream.GetF4();
    color.a = stream.GetF4();
}

// Copies a fixed-width name field and terminates it at its full width.
template <size_t N>
void ReadName(LittleEndianStreamReader& stream, char (&out)[N]) {
    // The array is one longer than the field in the file, so a char[33] takes 32 bytes from the
    // stream.
    stream.CopyAndAdvance(out, N - 1);
    out[N - 1] = '\0';
}

// Reads an unsigned 16-bit record count and sizes the records by it.
template <typename T>
void ReadCount(LittleEndianStreamReader& stream, std::vector<T>& records, size_t recordSize) {
    const uint16_t count = stream.GetU2();
    // A count of 100 triangles needs 7000 bytes to be left. For records of varying length the
    // minimum size is used, so their inner lists are checked again when read.
    CheckCountFits(stream, count, recordSize);
    records.resize(count);
}

// A signed 16-bit index, sign-extended: stored values of 32768 and more become
// huge and fail the index checks.
uint32_t ReadIndex(LittleEndianStreamReader& stream) {
    return static_cast<uint32_t>(static_cast<int32_t>(stream.GetI2()));
}

std::vector<MS3DImporter::TempKeyFrame> ReadKeyFrames(LittleEndianStreamReader& stream, int16_t count) {
    // The count is signed in the file, and a negative one must be refused before the casts below
    // turn it into a huge number.
    if (count < 0) {
        throw DeadlyImportError("MS3D: Invalid key frame count, file is malformed");
    }
    CheckCountFits(stream, static_cast<uint64_t>(count), kKeyFrameSize);
    std::vector<MS3DImporter::TempKeyFrame> frames(static_cast<size_t>(count));
    for (MS3DImporter::TempKeyFrame& frame : frames) {
        frame.time = stream.GetF4();
        frame.value = stream.GetVector3();
    }
    return frames;
}

} // namespace

MS3DImporter::MS3DImporter() : mScene(nullptr) {}

MS3DImporter::~MS3DImporter() = default;

bool MS3DImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    return CanReadByExtensionOrToken(file, io, checkSignature, {"ms3d"}, {"ms3d000000"});
}

const vxImporterDesc* MS3DImporter::GetInfo() const {
    return &kDescription;
}

void MS3DImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    LittleEndianStreamReader stream(OpenShared(io, file));
    mScene = scene;

    Model model;
    // Must be taken before any record is read, since the remaining size shrinks with each read.
    model.fileBytes = stream.GetRemainingSize();
    ReadModel(stream, file, model);

    // Has to come before the builders, because nodes, bones and channels are tied together by
    // joint name.
    NumberRepeatedJointNames(model);
    // This step may still change the model; the ones after it take it as const.
    BuildMaterials(model);
    BuildMeshes(model);
    if (!model.joints.empty()) {
        BuildSkeleton(model);
        BuildAnimation(model);
    }
}

void MS3DImporter::ReadModel(LittleEndianStreamReader& stream, const std::string& file, Model& model) {
    char magic[10];
    stream.CopyAndAdvance(magic, sizeof magic);
    const int32_t version = stream.GetI4();
    // The field is not terminated, so it is compared by length and not as a string.
    if (std::memcmp(magic, "MS3D000000", sizeof magic) != 0) {
        throw DeadlyImportError("Not a MS3D file, magic string MS3D000000 not found: " + file);
    }
    if (version != 4) {
        throw DeadlyImportError("MS3D: Unsupported file format version, 4 was expected");
    }

    ReadCount(stream, model.vertices, kVertexSize);
    for (TempVertex& v : model.vertices) {
        stream.IncPtr(1);
        v.pos = stream.GetVector3();
        // Read as a signed byte, so a stored 255 arrives as -1, the same value that the unused
        // bone slots start with.
        v.bone_id[0] = stream.GetI1();
        v.ref_cnt = stream.GetI1();
    }

    ReadCount(stream, model.triangles, kTriangleSize);
    for (TempTriangle& t : model.triangles) {
        stream.IncPtr(2);
        for (uint32_t& index : t.indices) index = ReadIndex(stream);
        for (vxVector3D& n : t.normals) n = stream.GetVector3();
        // The file stores the three u values first and the three v values after them, so x and y
        // need separate loops.
        for (vxVector2D& uv : t.uv) uv.x = stream.GetF4();
        for (vxVector2D& uv : t.uv) uv.y = stream.GetF4();
        t.sg = stream.GetI1();
        t.group = stream.GetI1();
    }

    ReadCount(stream, model.groups, kMinGroupSize);
    for (TempGroup& g : model.groups) {
        stream.IncPtr(1);
        ReadName(stream, g.name);
        ReadCount(stream, g.triangles, 2);
        for (uint32_t& index : g.triangles) index = ReadIndex(stream);
        // Sign extension turns a stored 255 into 0xffffffff, which stands for a group without a
        // material.
        g.mat = static_cast<uint32_t>(static_cast<int32_t>(stream.GetI1()));
        if (g.mat == 0xffffffffu) model.needDefaultMaterial = true;
    }

    ReadCount(stream, model.materials, kMaterialSize);
    for (TempMaterial& m : model.materials) {
        ReadName(stream, m.name);
        // Ambient comes before diffuse in the file, unlike the order of the fields in
        // TempMaterial.
        ReadColor(stream, m.ambient);
        ReadColor(stream, m.diffuse);
        ReadColor(stream, m.specular);
        ReadColor(stream, m.emissive);
        m.shininess = stream.GetF4();
        m.transparency = stream.GetF4();
        stream.IncPtr(1);
        ReadName(stream, m.texture);
        ReadName(stream, m.alphamap);
    }

    model.animfps = stream.GetF4();
    // Not used, but both values must be read to reach the joint count.
    stream.GetF4();  // current time
    stream.GetI4();  // total frames

    ReadCount(stream, model.joints, kMinJointSize);
    for (TempJoint& j : model.joints) {
        stream.IncPtr(1);
        ReadName(stream, j.name);
        ReadName(stream, j.parentName);
        j.rotation = stream.GetVector3();
        j.position = stream.GetVector3();
        // Both counts precede both key lists, so they have to be read before the first list.
        const int16_t numRotationKeys = stream.GetI2();
        const int16_t numPositionKeys = stream.GetI2();
        j.rotFrames = ReadKeyFrames(stream, numRotationKeys);
        j.posFrames = ReadKeyFrames(stream, numPositionKeys);
    }

    // The trailer opens with a four-byte number, so without more than that there is nothing to
    // read.
    if (stream.GetRemainingSize() > 4) {
        ReadTrailer(stream, model);
    }
}

void MS3DImporter::ReadTrailer(LittleEndianStreamReader& stream, Model& model) {
    if (stream.GetU4() != 1) return;

    // The three comment sections follow each other in this order.
    ReadComments(stream, model.groups);
    ReadComments(stream, model.materials);
    ReadComments(stream, model.joints);

    if (stream.GetI4() != 0) {
        const int32_t length = stream.GetI4();
        if (length < 0 || static_cast<uint32_t>(length) > stream.GetRemainingSize()) {
            throw DeadlyImportError("MS3D: Model comment is too long");
        }
        // The text has no terminator to rely on and is passed with its length.
        MS3DImporter::LogDebug(
            "Model comment: ", std::string_view(reinterpret_cast<const char*>(stream.GetPtr()), static_cast<size_t>(length)));
        stream.IncPtr(static_cast<size_t>(length));
    }

    if (stream.GetRemainingSize() <= 4) return;
    const uint32_t subversion = stream.GetU4();
    if ((subversion != 2 && subversion != 3) || model.vertices.empty()) return;

    for (TempVertex& v : model.vertices) {
        // The file gives three weights, and the fourth is what they leave of 1: weight bytes 51,
        // 102 and 51 give 0.2, 0.4 and 0.2, so 0.2 remains.
        v.weights[3] = 1.f;
        for (unsigned int i = 0; i < 3; ++i) {
            v.bone_id[i + 1] = stream.GetI1();
            v.weights[i] = stream.GetU1() / 255.f;
            v.weights[3] -= v.weights[i];
        }
        // Skips the extra data at the end of each vertex: 4 bytes for subversion 2, 8 for
        // subversion 3.
        stream.IncPtr(4 * subversion - 4);
    }
}

template <typename T>
void MS3DImporter::ReadComments(LittleEndianStreamReader& stream, std::vector<T>& records) {
    // Works for any record type with a comment string. If an index occurs twice, the later text
    // replaces the earlier one.
    const uint16_t count = stream.GetU2();
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t index = stream.GetU4();
        const uint32_t length = stream.GetU4();
        if (index < records.size()) {
            if (length > stream.GetRemainingSize()) {
                throw DeadlyImportError("MS3D: Failure reading comment, length field is out of range");
            }
            records[index].comment.assign(reinterpret_cast<const char*>(stream.GetPtr()), length);
        } else {
            MS3DImporter::LogWarn("Invalid index in comment section");
        }
        // Runs for unknown indices too, so that the next entry is found after a skipped comment.
        stream.IncPtr(length);
    }
}

} // namespace Vorlix

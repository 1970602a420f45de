// MD2 reader frame: recognition, configuration, the header and its checks.
#include "formats/md2/MD2Importer.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include <cstring>
#include "common/ScopedStream.h"

namespace Vorlix {

// Recognises MD2 models, reads their fixed-size header and refuses a file by exception unless the
// checked blocks and the chosen frame fit into it; only then does BuildScene get the reader.
// SetupProperties stores the frame number that ValidateHeader tests, so it has to run before
// InternReadFile for a setting to count; otherwise frame 0 is used. The header and file size are
// members overwritten by each read, so an instance holds the state of one file at a time.
template <> const std::string LogFunctions<MD2Importer>::log_prefix = "MD2: ";

namespace {

const vxImporterDesc kDescription = {
    "Quake II Mesh Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "md2",
};

// Whether `count` records of `size` bytes from `offset` end before the end of
// the file; a block that ends exactly at the end is refused.
bool EndsBefore(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileSize) {
    // The 64-bit parameters keep 32-bit header values from wrapping here. One 64-byte skin at
    // offset 68 ends at 132, so the file needs at least 133 bytes.
    return offset + count * size < fileSize;
}

} // namespace

MD2Importer::MD2Importer() : configFrameID(0), header(), fileSize(0) {}

MD2Importer::~MD2Importer() = default;

bool MD2Importer::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "md2") return true;
    // The content is consulted only for a missing extension or on request; a name ending in md2
    // was accepted above without opening the file.
    if (extension.empty() || checkSignature) {
        static const char magic[4] = {'I', 'D', 'P', '2'};
        return CheckMagicToken(io, file, magic, 1, 0, 4);
    }
    return false;
}

void MD2Importer::SetupProperties(const Importer* importer) {
    int frame = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MD2_KEYFRAME, -1);
    // -1 marks the MD2 setting as absent, and the global keyframe then applies, or else 0.
    if (frame == -1) frame = importer->GetPropertyInteger(VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 0);
    // Other negative numbers turn into huge ones, -2 into 4294967294, and fail the frame range
    // check in ValidateHeader.
    configFrameID = static_cast<uint32_t>(frame);
}

const vxImporterDesc* MD2Importer::GetInfo() const {
    return &kDescription;
}

void MD2Importer::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open MD2 file " + file);
    if (stream->FileSize() < MD2::kHeaderSize) throw DeadlyImportError("MD2 File is too small");

    // The whole file in one buffer, freed (with the stream) when the call ends.
    LittleEndianStreamReader reader(std::shared_ptr<IOStream>(std::move(stream)));
    // The stream was moved into the reader, so the size now comes from there.
    fileSize = reader.GetRemainingSize();
    if (fileSize < MD2::kHeaderSize) throw DeadlyImportError("MD2 File is too small");

    ReadHeader(reader);
    ValidateHeader();
    BuildScene(scene, reader);
}

void MD2Importer::ReadHeader(LittleEndianStreamReader& reader) {
    reader.SetCurrentPos(0);
    reader.CopyAndAdvance(header.magic, 4);
    // The order must match the stored layout, since each read advances four bytes: 4 + 16 * 4 =
    // 68.
    uint32_t* fields[] = {&header.version,         &header.skinWidth,       &header.skinHeight,
                          &header.frameSize,       &header.numSkins,        &header.numVertices,
                          &header.numTexCoords,    &header.numTriangles,    &header.numGlCommands,
                          &header.numFrames,       &header.offsetSkins,     &header.offsetTexCoords,
                          &header.offsetTriangles, &header.offsetFrames,    &header.offsetGlCommands,
                          &header.offsetEnd};
    for (uint32_t* field : fields) *field = reader.GetU4();
}

void MD2Importer::ValidateHeader() {
    if (std::memcmp(header.magic, "IDP2", 4) != 0 && std::memcmp(header.magic, "2PDI", 4) != 0) {
        // The fifth byte stays zero and terminates the text.
        char found[5] = {};
        std::memcpy(found, header.magic, 4);
        throw DeadlyImportError(std::string("Invalid MD2 magic word: should be IDP2, the magic word found is ") +
                                found);
    }
    if (header.version != MD2::kVersion) {
        LogWarn("Unsupported md2 file version. Continuing happily ...");
    }
    if (!header.numFrames) throw DeadlyImportError("Invalid md2 file: NUM_FRAMES is 0");
    if (header.offsetEnd > fileSize) throw DeadlyImportError("Invalid md2 file: File is too small");

    // Frames are counted here with a single vertex, 44 bytes each; the chosen frame's real extent
    // is tested at the end.
    if (!EndsBefore(header.offsetSkins, header.numSkins, MD2::kSkinSize, fileSize) ||
        !EndsBefore(header.offsetTexCoords, header.numTexCoords, MD2::kTexCoordSize, fileSize) ||
        !EndsBefore(header.offsetTriangles, header.numTriangles, MD2::kTriangleSize, fileSize) ||
        !EndsBefore(header.offsetFrames, header.numFrames, MD2::kFrameHeadSize + MD2::kPackedVertexSize,
                    fileSize)) {
        throw DeadlyImportError("Invalid MD2 header: some offsets are outside the file");
    }

    if (header.numSkins > MD2::kMaxSkins) {
        LogWarn("The model contains more skins than Quake 2 supports");
    }
    if (header.numFrames > MD2::kMaxFrames) {
        LogWarn("The model contains more frames than Quake 2 supports");
    }
    if (header.numVertices > MD2::kMaxVertices) {
        LogWarn("The model contains more vertices than Quake 2 supports");
    }

    if (configFrameID >= header.numFrames) throw DeadlyImportError("The requested frame is not existing the file");

    if (!header.numTriangles) return;

    // What the triangles need of the chosen frame: its head and every packed vertex.
    if (!header.numVertices) throw DeadlyImportError("Invalid md2 file: triangles are given but NUM_VERTICES is 0");
    const uint64_t frameBytes =
        MD2::kFrameHeadSize + static_cast<uint64_t>(header.numVertices) * MD2::kPackedVertexSize;
    // Cannot wrap, because the block check proved offsetFrames smaller than fileSize.
    const uint64_t available = fileSize - header.offsetFrames;
    // The first test protects the subtraction, and a zero frameSize skips the division. With 100
    // vertices a frame takes 440 bytes; given 1000 available and a frameSize of 440, (1000 - 440)
    // / 440 is 1, so frames 0 and 1 pass and frame 2 is refused.
    if (frameBytes > available ||
        (header.frameSize && configFrameID > (available - frameBytes) / header.frameSize)) {
        throw DeadlyImportError("Invalid md2 file: the requested frame lies outside the file");
    }
}

} // namespace Vorlix

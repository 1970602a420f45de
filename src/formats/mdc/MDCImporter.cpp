// MDC reader frame: recognition, configuration, reading the file and the
// checks of the header and the surface headers.
#include "formats/mdc/MDCImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include "common/CountCheck.h"
#include "common/ScopedStream.h"

#include <memory>

namespace Vorlix {

// Recognises MDC models, loads the whole file into memory and checks its header before a scene is
// built from it. InternReadFile fills buffer, then fileSize, then the header fields, because Load
// and the range checks measure against fileSize. ValidateHeader has to pass before BuildScene
// runs, and BuildScene comes back to ValidateSurfaceHeader for each surface it walks. A range
// check that fails throws DeadlyImportError, so callers need no error result.
template <> const std::string LogFunctions<MDCImporter>::log_prefix = "MDC: ";

namespace {

const vxImporterDesc kDescription = {
    "Return To Castle Wolfenstein Mesh Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "mdc",
};

const char* const kHeaderBehindFile =
    "Some of the offset values in the MDC header are invalid and point to something behind the file";
// Has no full stop of its own because ThrowBehindFile adds one.
const char* const kSurfaceBehindFile =
    "Some of the offset values in the MDC surface header are invalid and point somewhere behind the file";

} // namespace

MDCImporter::MDCImporter() : configFrameID(0), header(), fileSize(0) {}

MDCImporter::~MDCImporter() = default;

// The extension mdc is accepted on the name alone, even with checkSignature set. Other names are
// judged by their first four bytes, and only if they have no extension or the caller asks for the
// signature.
bool MDCImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "mdc") return true;
    if (extension.empty() || checkSignature) {
        static const char magic[4] = {'I', 'D', 'P', 'C'};
        return CheckMagicToken(io, file, magic, 1, 0, 4);
    }
    return false;
}

// The MDC setting wins over the global one, with -1 standing for "not set". Another negative
// number turns into a huge unsigned frame, which ValidateHeader then rejects as not available.
void MDCImporter::SetupProperties(const Importer* importer) {
    int frame = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MDC_KEYFRAME, -1);
    if (frame == -1) frame = importer->GetPropertyInteger(VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 0);
    configFrameID = static_cast<uint32_t>(frame);
}

const vxImporterDesc* MDCImporter::GetInfo() const {
    return &kDescription;
}

void MDCImporter::ThrowBehindFile() {
    throw DeadlyImportError(std::string(kSurfaceBehindFile) + ".");
}

// The 64-bit parameters take the sum of a surface offset and a relative offset without wrapping at
// 32 bits.
void MDCImporter::CheckSurfaceData(uint64_t count, uint64_t entrySize, uint64_t offset) const {
    CheckCountFits(count, entrySize, offset, fileSize, kSurfaceBehindFile);
}

void MDCImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open MDC file " + file + ".");
    const size_t size = stream->FileSize();
    // Guarantees that the fixed header loads below, which end at byte 108, stay inside the buffer.
    if (size < MDC::kHeaderSize) throw DeadlyImportError("MDC File is too small.");
    // fileSize has 32 bits, so a larger size would be cut by the cast below.
    if (size > 0xffffffffu) throw DeadlyImportError("The file is too large to be read.");

    // The whole file, zero-filled where a read comes up short; freed when the call ends.
    struct Release {
        std::vector<uint8_t>& data;
        // Swapping with a temporary gives the memory back, which clear() need not do, and the
        // destructor also runs when a check throws.
        ~Release() { std::vector<uint8_t>().swap(data); }
    } release{buffer};
    buffer.assign(size, 0);
    stream->Read(buffer.data(), 1, size);
    // Must precede the first Load, which rejects offsets beyond fileSize.
    fileSize = static_cast<uint32_t>(size);

    std::memcpy(header.ident, buffer.data(), 4);
    header.version = Load<uint32_t>(4);
    header.numFrames = Load<uint32_t>(76);
    header.numSurfaces = Load<uint32_t>(84);
    header.ofsFrames = Load<uint32_t>(92);
    header.ofsSurfaces = Load<uint32_t>(104);
    ValidateHeader();
    BuildScene(scene);
}

void MDCImporter::ValidateHeader() {
    if (std::memcmp(header.ident, "IDPC", 4) != 0 && std::memcmp(header.ident, "CPDI", 4) != 0) {
        // ident has no terminator of its own, so the length is capped at four.
        throw DeadlyImportError("Invalid MDC magic word: should be IDPC, the magic word found is " +
                                std::string(header.ident, strnlen(header.ident, 4)));
    }
    // Another version is only reported; reading goes on with the same layout.
    if (header.version != MDC::kVersion) {
        LogWarn("Unsupported MDC file version (2 (VX_MDC_VERSION) was expected)");
    }
    // Bounds numFrames by the file, so a configFrameID below it names a whole frame record inside.
    // Ten frames at offset 112 need 112 + 10 * 56 = 672 bytes.
    CheckCountFits(header.numFrames, MDC::kFrameSize, header.ofsFrames, fileSize, kHeaderBehindFile);
    CheckCountFits(header.numSurfaces, MDC::kSurfaceSize, header.ofsSurfaces, fileSize, kHeaderBehindFile);
    // A file with no frames fails here even for frame 0.
    if (configFrameID >= header.numFrames) throw DeadlyImportError("The requested frame is not available");
}

MDC::Surface MDCImporter::ValidateSurfaceHeader(uint64_t offset) const {
    // The copy of the name below has no check of its own and depends on this one.
    if (offset + MDC::kSurfaceSize > fileSize) ThrowBehindFile();
    MDC::Surface s;
    std::memcpy(s.name, buffer.data() + offset + 4, 64);
    s.numCompFrames = Load<uint32_t>(offset + 72);
    s.numBaseFrames = Load<uint32_t>(offset + 76);
    s.numShaders = Load<uint32_t>(offset + 80);
    s.numVertices = Load<uint32_t>(offset + 84);
    s.numTriangles = Load<uint32_t>(offset + 88);
    s.ofsTriangles = Load<uint32_t>(offset + 92);
    s.ofsShaders = Load<uint32_t>(offset + 96);
    s.ofsTexCoords = Load<uint32_t>(offset + 100);
    s.ofsBaseVerts = Load<uint32_t>(offset + 104);
    s.ofsCompVerts = Load<uint32_t>(offset + 108);
    s.ofsFrameBaseFrames = Load<uint32_t>(offset + 112);
    s.ofsFrameCompFrames = Load<uint32_t>(offset + 116);
    // ofsEnd is not checked here. If it leads past the file, the call for the next surface fails.
    s.ofsEnd = Load<uint32_t>(offset + 120);

    // The arrays' offsets count from the surface header.
    auto check = [this, offset](uint32_t start, uint32_t count, uint32_t size) {
        CheckSurfaceData(count, size, offset + start);
    };
    const bool compressed = s.numCompFrames != 0;
    // Covers the vertices of one base frame only; BuildMesh checks up to the base frame it really
    // uses.
    check(s.ofsBaseVerts, s.numVertices, MDC::kBaseVertexSize);
    // Without compressed frames the two compressed offsets are never followed, so their values do
    // not matter.
    if (compressed) check(s.ofsCompVerts, s.numVertices, MDC::kCompressedVertexSize);
    check(s.ofsTriangles, s.numTriangles, MDC::kTriangleSize);
    check(s.ofsTexCoords, s.numVertices, MDC::kTexCoordSize);
    check(s.ofsShaders, s.numShaders, MDC::kShaderSize);
    check(s.ofsFrameBaseFrames, s.numBaseFrames, MDC::kFrameTableEntrySize);
    if (compressed) check(s.ofsFrameCompFrames, s.numCompFrames, MDC::kFrameTableEntrySize);
    return s;
}

} // namespace Vorlix

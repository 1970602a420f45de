// COB reader front: recognition, the file header, the flavour dispatch and
// the logging shared by the chunk readers.
#include "formats/cob/COBImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOSystem.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include <cstring>
#include <memory>
#include <string>
#include "common/ScopedStream.h"

namespace Vorlix {

template <> const std::string LogFunctions<COBImporter>::log_prefix = "COB: ";

namespace {

// The fields are filled by position, so their order must match the struct. The extensions are one
// blank-separated string and name the same two that CanRead tests.
const vxImporterDesc kDescription = {
    "TrueSpace Object Importer",
    "",
    "",
    "little-endian files only",
    vxImporterFlags_SupportTextFlavour | vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "cob scn",
};

} // namespace

COBImporter::COBImporter() = default;

COBImporter::~COBImporter() = default;

bool COBImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    // A known extension is accepted without opening the file, even if a signature check is
    // requested. Otherwise the first 200 bytes are searched, provided there is an IOSystem.
    const std::string extension = GetExtension(file);
    if (extension == "cob" || extension == "scn") {
        return true;
    }
    if ((extension.empty() || checkSignature) && io) {
        const char* tokens[] = {"caligari"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200, false);
    }
    return false;
}

void COBImporter::SetupProperties(const Importer* /*importer*/) {}

const vxImporterDesc* COBImporter::GetInfo() const {
    // Points to a constant with static lifetime, so the caller must not free it.
    return &kDescription;
}

void COBImporter::ReportUnsupportedChunk(const COB::ChunkInfo& nfo, const char* name) {
    // A known size lets the chunk be skipped, an unknown one does not.
    if (nfo.size == COB::ChunkInfo::NO_SIZE) {
        ThrowException("Encountered unsupported chunk: ", name, " [version: ", nfo.version, ", size: ", nfo.size, "]");
    }
    LogError("Encountered unsupported chunk: ", name, " [version: ", nfo.version, ", size: ", nfo.size, "]");
}

void COBImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    COB::Scene model;
    std::unique_ptr<LittleEndianStreamReader> stream(new LittleEndianStreamReader(OpenShared(io, file)));
    // Taken before the header is consumed, so the size passed to BuildScene includes those 32
    // bytes.
    const uint64_t fileSize = stream->GetRemainingSize();

    char head[32];
    stream->CopyAndAdvance(head, sizeof head);
    if (std::memcmp(head, "Caligari ", 9) != 0) {
        ThrowException("Could not found magic id: `Caligari`");
    }

    // In a header starting `Caligari V00.01ALH`, bytes 9 to 14 are the tag `V00.01`, byte 15
    // selects the flavour and byte 16 the byte order.
    LogInfo("File format tag: ", std::string(head + 9, 6));
    if (head[16] != 'L') {
        ThrowException("File is big-endian, which is not supported");
    }

    // Any letter other than 'A' is read as binary. Both readers start right behind the 32-byte
    // header.
    if (head[15] == 'A') {
        ReadAsciiFile(model, stream.get());
    } else {
        ReadBinaryFile(model, stream.get());
    }

    // Materials alone are not enough: a file that yields no node fails here.
    if (model.nodes.empty()) {
        ThrowException("No nodes loaded");
    }

    BuildScene(model, fileSize, scene);
}

} // namespace Vorlix

// COB reader front: recognition, the file header, the flavour dispatch and
// the logging shared by the chunk readers.
#include "formats/cob/COBImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOSystem.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include <cstring>
#include <memory>
#include <string>

namespace Vorlix {

namespace {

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

const char* const kPrefix = "COB: ";

std::string AtLine(const LineSplitter& splitter, const Formatter::format& message) {
    return message.str() + " [at line " + std::to_string(splitter.line_index()) + "]";
}

} // namespace

COBImporter::COBImporter() = default;

COBImporter::~COBImporter() = default;

bool COBImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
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
    return &kDescription;
}

void COBImporter::ThrowException(const std::string& text) {
    throw DeadlyImportError(kPrefix + text);
}

void COBImporter::LogWarn_Ascii(const Formatter::format& message) {
    if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->warn(kPrefix + message.str());
}

void COBImporter::LogError_Ascii(const Formatter::format& message) {
    if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->error(kPrefix + message.str());
}

void COBImporter::LogInfo_Ascii(const Formatter::format& message) {
    if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->info(kPrefix + message.str());
}

void COBImporter::LogDebug_Ascii(const Formatter::format& message) {
    if (!DefaultLogger::isNullLogger()) DefaultLogger::get()->debug(kPrefix + message.str());
}

void COBImporter::LogWarn_Ascii(const LineSplitter& splitter, const Formatter::format& message) {
    if (!DefaultLogger::isNullLogger()) LogWarn_Ascii(AtLine(splitter, message));
}

void COBImporter::LogError_Ascii(const LineSplitter& splitter, const Formatter::format& message) {
    if (!DefaultLogger::isNullLogger()) LogError_Ascii(AtLine(splitter, message));
}

void COBImporter::LogInfo_Ascii(const LineSplitter& splitter, const Formatter::format& message) {
    if (!DefaultLogger::isNullLogger()) LogInfo_Ascii(AtLine(splitter, message));
}

void COBImporter::LogDebug_Ascii(const LineSplitter& splitter, const Formatter::format& message) {
    if (!DefaultLogger::isNullLogger()) LogDebug_Ascii(AtLine(splitter, message));
}

void COBImporter::ReportUnsupportedChunk(const COB::ChunkInfo& nfo, const char* name) {
    const std::string error = Formatter::format("Encountered unsupported chunk: ")
                              << name << " [version: " << nfo.version << ", size: " << nfo.size << "]";
    // A known size lets the chunk be skipped, an unknown one does not.
    if (nfo.size == COB::ChunkInfo::NO_SIZE) {
        ThrowException(error);
    }
    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->error(error);
    }
}

void COBImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    COB::Scene model;
    std::unique_ptr<LittleEndianStreamReader> stream(new LittleEndianStreamReader(io->Open(file.c_str(), "rb")));

    char head[32];
    stream->CopyAndAdvance(head, sizeof head);
    if (std::memcmp(head, "Caligari ", 9) != 0) {
        ThrowException("Could not found magic id: `Caligari`");
    }

    if (!DefaultLogger::isNullLogger()) {
        DefaultLogger::get()->info("File format tag: " + std::string(head + 9, 6));
    }
    if (head[16] != 'L') {
        ThrowException("File is big-endian, which is not supported");
    }

    if (head[15] == 'A') {
        ReadAsciiFile(model, stream.get());
    } else {
        ReadBinaryFile(model, stream.get());
    }

    if (model.nodes.empty()) {
        ThrowException("No nodes loaded");
    }

    BuildScene(model, scene);
}

} // namespace Vorlix

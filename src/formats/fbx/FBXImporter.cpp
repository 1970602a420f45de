/*
 * Turns an FBX file into a scene: the stream is opened, its bytes are held in one buffer, and
 * parser, document and converter run over them in turn. SetupProperties fills the settings from
 * the importer's properties before a read, and the document receives them; without that call the
 * defaults of ImportSettings apply. Stream, buffer, parser and document are locals of one read, so
 * they end when it returns or throws.
 */
#include "formats/fbx/FBXImporter.h"
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXDocument.h"
#include "formats/fbx/FBXParser.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/importerdesc.h>

#include "common/ScopedStream.h"
#include "core/MemoryIOSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Vorlix {

namespace {

const vxImporterDesc kDescription = {
    "Autodesk FBX Importer", "", "", "", vxImporterFlags_SupportTextFlavour, 0, 0, 0, 0, "fbx",
};

} // namespace

FBXImporter::FBXImporter() = default;

FBXImporter::~FBXImporter() = default;

// A matching extension settles the question, even with checkSig set. Other files are searched for
// the token only if they have no extension or checkSig asks for it, and only when there is an io
// to open them with.
bool FBXImporter::CanRead(const std::string& file, IOSystem* io, bool checkSig) const {
    const std::string extension = GetExtension(file);
    if (extension == "fbx") {
        return true;
    }
    if ((extension.empty() || checkSig) && io) {
        const char* tokens[] = {"FBX"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200);
    }
    return false;
}

const vxImporterDesc* FBXImporter::GetInfo() const {
    return &kDescription;
}

void FBXImporter::SetupProperties(const Importer* importer) {
    // Any nonzero integer counts as true. The fallbacks below override the defaults of
    // ImportSettings: strictMode starts out true there but is false after this call if its
    // property is unset.
    auto flag = [importer](const char* key, int fallback) { return importer->GetPropertyInteger(key, fallback) != 0; };
    mSettings.strictMode = flag(VX_CONFIG_IMPORT_FBX_STRICT_MODE, 0);
    mSettings.readAllLayers = flag(VX_CONFIG_IMPORT_FBX_READ_ALL_GEOMETRY_LAYERS, 1);
    mSettings.readAllMaterials = flag(VX_CONFIG_IMPORT_FBX_READ_ALL_MATERIALS, 0);
    mSettings.readMaterials = flag(VX_CONFIG_IMPORT_FBX_READ_MATERIALS, 1);
    mSettings.readCameras = flag(VX_CONFIG_IMPORT_FBX_READ_CAMERAS, 1);
    mSettings.readLights = flag(VX_CONFIG_IMPORT_FBX_READ_LIGHTS, 1);
    mSettings.readAnimations = flag(VX_CONFIG_IMPORT_FBX_READ_ANIMATIONS, 1);
    mSettings.readWeights = true;
    mSettings.preservePivots = flag(VX_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, 1);
    mSettings.optimizeEmptyAnimationCurves = flag(VX_CONFIG_IMPORT_FBX_OPTIMIZE_EMPTY_ANIMATION_CURVES, 1);
}

void FBXImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) {
        ThrowException("Could not open file for reading");
    }

    // Tokens point into the whole file. Binary tokens carry their lengths, so
    // a binary file in memory is read where it is, the stream staying open
    // while its buffer is read; otherwise a copy ends in a terminating 0 for
    // the text tokenizer.
    const size_t size = stream->FileSize() == SIZE_MAX ? 0 : stream->FileSize();
    // The length is tested first, so memcmp stays inside a shorter buffer; a file of 10 bytes
    // counts as text.
    auto isBinary = [](const char* data, size_t read) {
        return read >= 18 && std::memcmp(data, "Kaydara FBX Binary", 18) == 0;
    };
    const MemoryIOStream* memory = dynamic_cast<const MemoryIOStream*>(stream.get());
    std::unique_ptr<char[]> contents;
    const char* data = memory ? reinterpret_cast<const char*>(memory->Data()) : nullptr;
    size_t read = size;
    if (!data || !isBinary(data, size)) {
        contents.reset(new char[size + 1]);
        // A read may deliver less than the stated size. The terminator goes after what came: 7
        // bytes read of 10 put it at index 7, and a full read puts it at index 10, the extra byte
        // of the buffer.
        read = size > 0 ? std::min(size, stream->Read(contents.get(), 1, size)) : 0;
        contents[read] = '\0';
        stream.reset();
        data = contents.get();
    }
    const bool binary = isBinary(data, read);
    if (!binary && read > UINT32_MAX) {
        // Tokens measure their text in 32 bits.
        throw DeadlyImportError("FBX-Tokenize file is too large for 32-bit token lengths");
    }
    // A named local, so it lasts until the conversion has returned. Locals are destroyed in
    // reverse order, so the document goes before the parser, and both go before the bytes that the
    // tokens point into.
    const FBX::ArrayDecodingScope arrays(read);
    FBX::Parser parser(data, read, binary);
    FBX::Document doc(parser, mSettings);
    FBX::ConvertToVorlixScene(scene, doc, read);
}

} // namespace Vorlix

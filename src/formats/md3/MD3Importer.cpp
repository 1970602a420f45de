// MD3 reader frame: recognition, configuration, the header and surface
// checks, path conversion and the lookup of skin and shader files.
#include "formats/md3/MD3Importer.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/importerdesc.h>
#include <vorlix/scene.h>

#include "common/AsciiCase.h"
#include "common/CountCheck.h"
#include "common/ScopedStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Vorlix {

// Recognises MD3 files, takes over the settings and runs the import up to the mesh and node
// builders. InternReadFile splits the path first, because the multipart, skin and shader lookups
// build their file names from mPath and mFilename. If the multipart reader joins a player model,
// the import ends there. Otherwise the header is read and checked against fileSize, skins and
// shaders are loaded, and the geometry follows. The settings must be in place before that, as the
// frame check and the file lookups depend on them.
template <> const std::string LogFunctions<MD3Importer>::log_prefix = "MD3: ";

namespace {

const vxImporterDesc kDescription = {
    "Quake III Mesh Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "md3",
};

// The last backslash of the text, else its last slash; null when it has none.
const char* LastSeparator(const char* text) {
    // A backslash wins even over a later slash: in "a\b/c" the result is the one after a.
    const char* s = std::strrchr(text, '\\');
    return s ? s : std::strrchr(text, '/');
}

} // namespace

MD3Importer::MD3Importer()
    : configFrameID(0), configHandleMP(true), configFavourSpeed(false), header(), fileSize(0), mScene(nullptr),
      mIOHandler(nullptr) {}

MD3Importer::~MD3Importer() = default;

bool MD3Importer::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    // The extension alone is enough here, without a look at the content; a wrong file is then
    // rejected by ValidateHeaderOffsets.
    if (extension == "md3") return true;
    if (extension.empty() || checkSignature) {
        static const char magic[4] = {'I', 'D', 'P', '3'};
        return CheckMagicToken(io, file, magic, 1, 0, 4);
    }
    return false;
}

void MD3Importer::SetupProperties(const Importer* importer) {
    // -1 stands for "not set" and hands the choice to the global key, whose default is frame 0.
    configFrameID = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MD3_KEYFRAME, -1);
    if (configFrameID == -1) configFrameID = importer->GetPropertyInteger(VX_CONFIG_IMPORT_GLOBAL_KEYFRAME, 0);
    configHandleMP = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MD3_HANDLE_MULTIPART, 1) != 0;
    configSkinFile = importer->GetPropertyString(VX_CONFIG_IMPORT_MD3_SKIN_NAME, "default");
    configShaderFile = importer->GetPropertyString(VX_CONFIG_IMPORT_MD3_SHADER_SRC, "");
    configFavourSpeed = importer->GetPropertyInteger(VX_CONFIG_FAVOUR_SPEED, 0) != 0;
}

const vxImporterDesc* MD3Importer::GetInfo() const {
    return &kDescription;
}

void MD3Importer::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    mFile = file;
    mScene = scene;
    mIOHandler = io;

    // "models/a/Head.md3" splits into mPath "models/a/" and, after lower-casing, mFilename
    // "head.md3". mPath keeps its case and its trailing separator, so names can be appended
    // directly.
    const std::string::size_type separator = file.find_last_of("\\/");
    if (separator == std::string::npos) {
        mPath.clear();
        mFilename = file;
    } else {
        mPath = file.substr(0, separator + 1);
        mFilename = file.substr(separator + 1);
    }
    // ReadMultipartFile compares the name with lower-case part names. Skin and shader file names
    // derived from it become lower-case too.
    for (char& c : mFilename) c = Ascii::ToLower(c);

    // The parts are loaded with the multipart setting off, so their own imports go past this line
    // and do not recurse. A false result falls through to reading this one file.
    if (configHandleMP && ReadMultipartFile()) return;

    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open MD3 file " + file + ".");
    if (stream->FileSize() < MD3::kHeaderSize) throw DeadlyImportError("MD3 File is too small.");

    // The whole file in one buffer, freed (with the stream) when the call ends.
    LittleEndianStreamReader reader(std::shared_ptr<IOStream>(std::move(stream)));
    // Every later bounds check uses this value, so it is taken from what the reader really holds
    // and tested again, apart from the stream's own size.
    fileSize = reader.GetRemainingSize();
    if (fileSize < MD3::kHeaderSize) throw DeadlyImportError("MD3 File is too small.");

    ReadHeader(reader);
    ValidateHeaderOffsets();

    Q3Shader::SkinData skins;
    ReadSkin(skins);
    Q3Shader::ShaderData shaders;
    ReadShader(shaders);
    // BuildMeshes sends each surface's texture through ConvertPath as well, so the block names
    // must be converted the same way or the lookup by name would miss them.
    for (Q3Shader::ShaderDataBlock& block : shaders.blocks) {
        std::string converted;
        ConvertPath(block.name.c_str(), header.name, converted);
        block.name = converted;
        for (Q3Shader::ShaderMapBlock& map : block.maps) {
            ConvertPath(map.name.c_str(), header.name, converted);
            map.name = converted;
        }
    }

    BuildMeshes(reader, skins, shaders);
    // Has to follow BuildMeshes, because the root node lists the meshes that are in the scene by
    // then.
    BuildNodes(reader);
}

void MD3Importer::ReadHeader(LittleEndianStreamReader& reader) {
    reader.SetCurrentPos(0);
    // The reads follow the file's field order, each advancing the position, so moving one line
    // would shift all the values after it.
    reader.CopyAndAdvance(header.magic, 4);
    header.version = reader.GetU4();
    reader.CopyAndAdvance(header.name, MD3::kNameSize);
    // Gives up the last byte for a terminator, because the name is later handled as a C string.
    header.name[MD3::kNameSize - 1] = '\0';
    header.flags = reader.GetU4();
    header.numFrames = reader.GetU4();
    header.numTags = reader.GetU4();
    header.numSurfaces = reader.GetU4();
    header.numSkins = reader.GetU4();
    header.offsetFrames = reader.GetU4();
    header.offsetTags = reader.GetU4();
    header.offsetSurfaces = reader.GetU4();
    header.offsetEnd = reader.GetU4();
}

void MD3Importer::ReadSurfaceHeader(LittleEndianStreamReader& reader, uint32_t start, MD3::Surface& out) {
    reader.SetCurrentPos(start);
    reader.CopyAndAdvance(out.magic, 4);
    reader.CopyAndAdvance(out.name, MD3::kNameSize);
    out.name[MD3::kNameSize - 1] = '\0';
    out.flags = reader.GetU4();
    out.numFrames = reader.GetU4();
    out.numShaders = reader.GetU4();
    out.numVertices = reader.GetU4();
    out.numTriangles = reader.GetU4();
    out.offsetTriangles = reader.GetU4();
    out.offsetShaders = reader.GetU4();
    out.offsetTexCoords = reader.GetU4();
    out.offsetVertices = reader.GetU4();
    // Signed, unlike the other offsets; BuildMeshes adds it to the surface's start and checks the
    // result before using it.
    out.offsetEnd = reader.GetI4();
}

void MD3Importer::ValidateHeaderOffsets() {
    if (std::memcmp(header.magic, "IDP3", 4) != 0 && std::memcmp(header.magic, "3PDI", 4) != 0) {
        throw DeadlyImportError("Invalid MD3 file: Magic bytes not found");
    }
    if (header.version > MD3::kMaxVersion) {
        LogWarn("Unsupported MD3 file version. Continuing happily ...");
    }
    if (!header.numSurfaces) throw DeadlyImportError("Invalid md3 file: NUM_SURFACES is 0");
    // offsetEnd may equal the file size since it marks the position after the last byte; the other
    // two must point at a byte that exists.
    if (header.offsetFrames >= fileSize || header.offsetSurfaces >= fileSize || header.offsetEnd > fileSize) {
        throw DeadlyImportError("Invalid MD3 header: some offsets are outside the file");
    }
    // A negative setting turns into a huge number, -2 into 4294967294, so the one comparison below
    // rejects negative and too large frames alike.
    const uint32_t frame = static_cast<uint32_t>(configFrameID);
    if (frame >= header.numFrames) throw DeadlyImportError("The requested frame is not existing the file");

    // Every surface needs a header of its own, so the count is bounded by the
    // bytes after the first one.
    CheckCountFits(header.numSurfaces, MD3::kSurfaceHeaderSize, header.offsetSurfaces, fileSize,
                   "Invalid MD3 header: more surfaces than the file can hold");
    // The tags of frames 0 to the chosen one.
    if (header.numTags) {
        // With 3 tags and frame 2 chosen, 3 * 3 * 112 = 1008 bytes must follow offsetTags. The
        // 64-bit products keep large counts from wrapping.
        CheckCountFits(uint64_t(frame) + 1, static_cast<uint64_t>(header.numTags) * MD3::kTagSize, header.offsetTags,
                       fileSize, "Invalid MD3 header: the tags of the requested frame are outside the file");
    }
}

void MD3Importer::ValidateSurfaceHeaderOffsets(const MD3::Surface& surface, uint64_t surfaceStart) {
    const char* const outside = "Invalid MD3 surface header: some offsets are outside the file";
    // Widened to 64 bits so that adding a 32-bit offset from the file cannot wrap to a small
    // position.
    const uint64_t s = surfaceStart;
    CheckCountFits(surface.numTriangles, MD3::kTriangleSize, s + surface.offsetTriangles, fileSize, outside);
    CheckCountFits(surface.numShaders, MD3::kShaderSize, s + surface.offsetShaders, fileSize, outside);
    CheckCountFits(surface.numVertices, MD3::kTexCoordSize, s + surface.offsetTexCoords, fileSize, outside);
    // Covers the vertices of a single frame; BuildMeshes repeats the check up to the chosen frame.
    CheckCountFits(surface.numVertices, MD3::kVertexSize, s + surface.offsetVertices, fileSize, outside);
    if (surface.numTriangles > MD3::kMaxTriangles) {
        LogWarn("Quake III triangle limit exceeded");
    }
    if (surface.numShaders > MD3::kMaxShaders) {
        LogWarn("Quake III shader limit exceeded");
    }
    if (surface.numVertices > MD3::kMaxVertices) {
        LogWarn("Quake III vertex limit exceeded");
    }
    if (surface.numFrames > MD3::kMaxFrames) {
        LogWarn("Quake III frame limit exceeded");
    }
}

void MD3Importer::ConvertPath(const char* texture, const char* modelName, std::string& out) const {
    // Despite its name, modelName may be a bare name without folders, in which case end1 is null.
    const char* end1 = LastSeparator(modelName);
    const char* end2 = LastSeparator(texture);
    if (!end2) {
        out = texture;
        return;
    }

    size_t n;
    // texture[6] is read only after six characters have matched, so it is at worst the terminator.
    if (MD3::EqualNoCase(texture, "models", 6) && (texture[6] == '\\' || texture[6] == '/')) {
        if (!*modelName) {
            out = end2 + 1;
            return;
        }
        // Only the leading "models" has to agree: "models/players/sarge/band.tga" becomes
        // "band.tga" if the model's name starts with "models" too, and stays whole otherwise.
        n = 6;
    } else {
        const size_t len2 = static_cast<size_t>(end2 - texture);
        // Compares over the shorter of the two folder parts, or over the texture's own when the
        // model name has none. A texture such as "/a.tga" has a folder part of length 0 and is cut
        // to "a.tga".
        n = end1 ? std::min(static_cast<size_t>(end1 - modelName), len2) : len2;
        if (!n) {
            out = end2 + 1;
            return;
        }
    }
    if (MD3::EqualNoCase(texture, modelName, n)) {
        out = end2 + 1;
    } else {
        out = texture;
    }
}

void MD3Importer::ReadSkin(Q3Shader::SkinData& fill) const {
    // "upper_red.md3" gives "upper" and so, with the skin name "default", "upper_default.skin";
    // "lower.md3" has no underscore and is cut at its dot. With neither, the whole name is kept.
    std::string::size_type end = mFilename.find_last_of('_');
    if (end == std::string::npos) end = mFilename.find_last_of('.');
    const std::string base = mFilename.substr(0, end);
    const std::string skinFile = mPath + base + "_" + configSkinFile + ".skin";
    Q3Shader::LoadSkin(fill, skinFile, mIOHandler);
}

void MD3Importer::ReadShader(Q3Shader::ShaderData& fill) const {
    // The name of the model's own folder: models/players/sarge/ gives sarge.
    std::string folder;
    if (!mPath.empty()) {
        // Drops the trailing separator, since the search would otherwise stop at it and give an
        // empty folder name.
        const std::string trimmed = mPath.substr(0, mPath.size() - 1);
        const std::string::size_type s = trimmed.find_last_of("\\/");
        folder = s == std::string::npos ? trimmed : trimmed.substr(s + 1);
    }

    if (!configShaderFile.empty()) {
        // A setting without a dot is a prefix for the file name and must bring its own separator:
        // "scripts/" and the folder sarge give "scripts/sarge.shader". With a dot it names the
        // file itself.
        if (configShaderFile.find('.') == std::string::npos) {
            if (!Q3Shader::LoadShader(fill, configShaderFile + folder + ".shader", mIOHandler)) {
                Q3Shader::LoadShader(fill, configShaderFile + mFilename + ".shader", mIOHandler);
            }
        } else {
            Q3Shader::LoadShader(fill, configShaderFile, mIOHandler);
        }
        // A configured source replaces the search below, even when nothing could be loaded from
        // it.
        return;
    }

    // Three folders up from models/players/sarge/ is the folder that holds models, where scripts
    // is expected beside it.
    const std::string scripts = mPath + "..\\..\\..\\scripts\\";
    if (!Q3Shader::LoadShader(fill, scripts + folder + ".shader", mIOHandler)) {
        Q3Shader::LoadShader(fill, scripts + mFilename + ".shader", mIOHandler);
    }
}

} // namespace Vorlix

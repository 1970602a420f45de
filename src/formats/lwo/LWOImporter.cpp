/*
 * Recognises LightWave and Modo object files and drives their import, and supplies the bounded
 * big-endian reads that the chunk loaders use. InternReadFile loads the file into a local buffer,
 * resets the state of the previous import, and picks the loader by the type code at byte 8. The
 * loaders move the shared cursor through that buffer and fill layers, tags, surfaces and clips.
 * Tags and clips are then resolved, before meshes, materials and the node graph are built from
 * them. Reads that would pass the given end throw, except for strings, which are cut there.
 */
#include "formats/lwo/LWOImporter.h"

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>

#include "common/InputLimits.h"
#include "common/ScopedStream.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace Vorlix {

// The messages carry their own flavour prefix ("LWO: ", "LWO2: ", "LWOB: ").
template <>
const std::string LogFunctions<LWOImporter>::log_prefix = "";

using namespace LWO;
using IFF::MakeId;

namespace {

const vxImporterDesc kDesc = {"LightWave/Modo Object Importer", "", "", "LWOB, LWO2 and LXOB objects",
                              vxImporterFlags_SupportTextFlavour, 0, 0, 0, 0, "lwo lxo"};

[[noreturn]] void ThrowTruncated() {
    throw DeadlyImportError("LWO: Unexpected end of chunk");
}

} // namespace

LWOImporter::LWOImporter() = default;
LWOImporter::~LWOImporter() = default;

bool LWOImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string ext = GetExtension(file);
    // A known extension is accepted without opening the file, so a wrong header shows up only in
    // InternReadFile.
    if (ext == "lwo" || ext == "lxo") return true;
    if (ext.empty() || checkSignature) {
        static const uint32_t tokens[] = {MakeId("LWOB"), MakeId("LWO2"), MakeId("LXOB")};
        // CheckMagicToken compares the bytes as stored; the ids are big-endian.
        uint32_t stored[3];
        for (int i = 0; i < 3; ++i) {
            const uint8_t b[4] = {uint8_t(tokens[i] >> 24), uint8_t(tokens[i] >> 16), uint8_t(tokens[i] >> 8),
                                  uint8_t(tokens[i])};
            std::memcpy(&stored[i], b, 4);
        }
        // Compares 4 bytes at offset 8, the same place where InternReadFile reads the type code.
        return CheckMagicToken(io, file, stored, 3, 8, 4);
    }
    return false;
}

void LWOImporter::SetupProperties(const Importer* importer) {
    mFavourSpeed = importer->GetPropertyInteger(VX_CONFIG_FAVOUR_SPEED, 0) != 0;
    // The default of -1 becomes 0xFFFFFFFF, which InternReadFile takes to mean that no layer index
    // was requested. The same key is read below as a string, so a layer can be chosen by index or
    // by name.
    mLayerIndexToLoad = static_cast<uint32_t>(importer->GetPropertyInteger(VX_CONFIG_IMPORT_LWO_ONE_LAYER_ONLY, -1));
    mLayerNameToLoad = importer->GetPropertyString(VX_CONFIG_IMPORT_LWO_ONE_LAYER_ONLY, "");
}

const vxImporterDesc* LWOImporter::GetInfo() const {
    return &kDesc;
}

// ---------------------------------------------------------------------------------------------
// Primitive reads, bounded by the enclosing chunk (which lies inside the file).

uint8_t LWOImporter::GetU1(const uint8_t* end) {
    // The check comes before the cursor moves, so a failed read leaves it in place.
    if (!Fits(1, end)) ThrowTruncated();
    return *mCursor++;
}

uint16_t LWOImporter::GetU2(const uint8_t* end) {
    if (!Fits(2, end)) ThrowTruncated();
    const uint16_t v = static_cast<uint16_t>((mCursor[0] << 8) | mCursor[1]);
    mCursor += 2;
    return v;
}

uint32_t LWOImporter::GetU4(const uint8_t* end) {
    if (!Fits(4, end)) ThrowTruncated();
    const uint32_t v = IFF::ReadU4(mCursor);
    mCursor += 4;
    return v;
}

float LWOImporter::GetF4(const uint8_t* end) {
    const uint32_t bits = GetU4(end);
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules; a cast of
    // the value would convert the integer instead.
    std::memcpy(&f, &bits, 4);
    return f;
}

bool LWOImporter::FitsVX(const uint8_t* end) const {
    if (!Fits(2, end)) return false;
    // The first byte tells the form: 0xFF starts a 4-byte index, anything else a 2-byte one. Two
    // bytes are known to be there before it is looked at.
    return *mCursor != 0xFF || Fits(4, end);
}

// Reads an index of variable size. Bytes 12 34 give 0x1234, while FF 01 00 00 give 0x010000, the
// marker byte being left out of the value. The short form reaches up to 0xFEFF.
uint32_t LWOImporter::ReadVX(const uint8_t* end) {
    if (!FitsVX(end)) ThrowTruncated();
    uint32_t v;
    if (mCursor[0] != 0xFF) {
        v = (uint32_t(mCursor[0]) << 8) | mCursor[1];
        mCursor += 2;
    } else {
        v = (uint32_t(mCursor[1]) << 16) | (uint32_t(mCursor[2]) << 8) | mCursor[3];
        mCursor += 4;
    }
    return v;
}

IFF::ChunkHeader LWOImporter::ReadChunkHeader(const uint8_t* end) {
    IFF::ChunkHeader h;
    h.type = GetU4(end);
    h.length = GetU4(end);
    return h;
}

IFF::SubChunkHeader LWOImporter::ReadSubChunkHeader(const uint8_t* end) {
    IFF::SubChunkHeader h;
    h.type = GetU4(end);
    h.length = GetU2(end);
    return h;
}

// Reads a zero-terminated string that is padded to an even size, and leaves the cursor behind the
// padding. Without a terminator the string takes everything up to end, with a warning; with no
// bytes left it becomes empty and the cursor stays put.
void LWOImporter::GetS0(std::string& out, const uint8_t* end) {
    const size_t max = end > mCursor ? size_t(end - mCursor) : 0;
    const void* nul = max ? std::memchr(mCursor, 0, max) : nullptr;
    size_t len;
    if (nul) {
        len = size_t(static_cast<const uint8_t*>(nul) - mCursor);
    } else {
        LogWarn("LWO: Invalid file, string is is too long");
        len = max;
    }
    out.assign(reinterpret_cast<const char*>(mCursor), len);
    // Counts the terminator and, for an even length, one pad byte: "abc" and "ab" both advance by
    // 4, an empty string by 2. The clamp below keeps a missing pad byte from carrying the cursor
    // past end.
    const size_t step = len + ((len & 1) ? 1 : 2);
    mCursor += step < max ? step : max;
}

// ---------------------------------------------------------------------------------------------

void LWOImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) ThrowException("Failed to open LWO file ", file, ".");
    const size_t size = stream->FileSize();
    // The fixed offsets used below, and the subtraction size - 12, rely on at least 12 bytes being
    // there.
    if (size < 12) ThrowException("LWO: The file is too small to contain the IFF header");
    std::vector<uint8_t> buffer(size, 0);
    stream->Read(buffer.data(), 1, size);
    stream.reset();

    mScene = scene;
    if (std::memcmp(buffer.data(), "FORM", 4) != 0) {
        ThrowException("The file is not an IFF file: FORM chunk is missing");
    }

    // Both pointers refer to the local buffer, so they are valid only during this call. The end
    // comes from the real file size; the length stored in the FORM header is not consulted.
    mCursor = buffer.data() + 12;
    mFileEnd = buffer.data() + size;
    mRemaining = static_cast<uint32_t>(size - 12);
    mNamedLayerFound = false;
    // An importer object can be used for several files, so what the last one left behind is
    // cleared before any loader runs.
    mLayers.clear();
    mTags.clear();
    mTagToSurface.clear();
    mSurfaces.clear();
    mClips.clear();
    mEnvelopes.clear();
    mDefaultSurface = kNone;
    mAccount = AccountRef(size);
    mChainSteps = 0;
    mMapScanBudget = Limits::kMaxVertexMapScan;
    mSurfaceByName.clear();
    mCopiedBlockBytes = 0;
    mBlocksLeftOut = 0;
    mClipByIndex.clear();
    // The default layer exists before any chunk is read, so the loaders have a current layer from
    // the start. LWOB data stays in it.
    mLayers.emplace_back();
    mLayers.back().mName = "<LWODefault>";
    mLayers.back().mIndex = 0xFFFF;
    mLayers.back().mParent = 0;
    mCurrentLayer = &mLayers.back();

    const uint32_t type = IFF::ReadU4(buffer.data() + 8);
    if (type == MakeId("LWOB")) {
        LogInfo("LWO file format: LWOB (<= LightWave 5.5)");
        mReadingLWO2 = mReadingLXOB = false;
        LoadLWOBFile();
    } else {
        if (type == MakeId("LWO2")) {
            mReadingLXOB = false;
            LogInfo("LWO file format: LWO2 (>= LightWave 6)");
        } else if (type == MakeId("LXOB")) {
            mReadingLXOB = true;
            LogInfo("LWO file format: LXOB (Modo)");
        } else {
            // The length of 4 is passed explicitly because no terminator follows the code in the
            // buffer.
            ThrowException("Unknown LWO sub format: ", std::string(reinterpret_cast<const char*>(&buffer[8]), 4));
        }
        mReadingLWO2 = true;
        LoadLWO2File();

        if (mLayerIndexToLoad != 0xFFFFFFFFu) {
            size_t loaded = 0;
            for (const Layer& l : mLayers) loaded += l.mSkip ? 0 : 1;
            // The default layer counts as one, so 2 means that exactly one further layer was
            // loaded.
            if (loaded != 2) ThrowException("LWO2: The requested layer was not found");
        }
        if (!mLayerNameToLoad.empty() && !mNamedLayerFound) {
            ThrowException("LWO2: Unable to find the requested layer: ", mLayerNameToLoad);
        }
    }

    ResolveTags();
    ResolveClips();

    std::vector<vxMesh*> meshes;
    std::vector<vxNode*> nodes;
    std::vector<const Layer*> nodeLayers;
    // Deletes the meshes and nodes if a later step throws. It holds references to the two lists,
    // so clearing a list after its pointers are handed over leaves nothing to delete. Being
    // declared after the lists, it is destroyed before them.
    struct Owned {
        std::vector<vxMesh*>& meshes;
        std::vector<vxNode*>& nodes;
        ~Owned() {
            for (vxMesh* m : meshes) delete m;
            for (vxNode* n : nodes) delete n;
        }
    } owned{meshes, nodes};

    for (Layer& layer : mLayers) BuildLayerMeshes(layer, meshes, nodes, nodeLayers);
    if (nodes.empty() || meshes.empty()) ThrowException("LWO: No meshes loaded");

    // The materials book the copied blocks as their records.
    mAccount->Give(mCopiedBlockBytes);
    mCopiedBlockBytes = 0;
    BuildMaterials(meshes, size);
    if (mBlocksLeftOut) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    scene->mNumMeshes = static_cast<unsigned int>(meshes.size());
    scene->mMeshes = new vxMesh*[meshes.size()];
    for (size_t i = 0; i < meshes.size(); ++i) scene->mMeshes[i] = meshes[i];
    // From here the scene owns the meshes. The copying loop cannot throw, so they are never
    // deleted from both sides.
    meshes.clear();

    GenerateNodeGraph(nodes, nodeLayers);
    nodes.clear();

    // The layers have to last until the node graph is built, since nodeLayers holds pointers to
    // them. The current layer pointer would dangle after this and is reset.
    mLayers.clear();
    mCurrentLayer = nullptr;
}

} // namespace Vorlix

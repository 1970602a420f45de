// Surfaces of LWO2 and LXOB files: SURF chunks with their texture and shader blocks.
#include "formats/lwo/LWOImporter.h"


#include <cmath>

namespace Vorlix {

using namespace LWO;
using IFF::MakeId;

namespace {

// Picks the list of the surface that a texture block's channel code belongs to. Null for an
// unlisted code makes LoadLWO2TextureBlock drop the texture. A list added here has to go into
// kTextureLists too, or CopySurface would neither book nor clear it.
std::vector<Texture>* TextureList(Surface& surface, uint32_t channel) {
    switch (channel) {
    case MakeId("COLR"): return &surface.mColorTextures;
    case MakeId("DIFF"): return &surface.mDiffuseTextures;
    case MakeId("SPEC"): return &surface.mSpecularTextures;
    case MakeId("GLOS"): return &surface.mGlossinessTextures;
    case MakeId("BUMP"): return &surface.mBumpTextures;
    case MakeId("TRAN"): return &surface.mOpacityTextures;
    case MakeId("REFL"): return &surface.mReflectionTextures;
    default: return nullptr;
    }
}

// The texture lists of a surface.
std::vector<Texture> Surface::* const kTextureLists[] = {
    &Surface::mColorTextures,   &Surface::mDiffuseTextures,   &Surface::mSpecularTextures,  &Surface::mOpacityTextures,
    &Surface::mBumpTextures,    &Surface::mGlossinessTextures, &Surface::mReflectionTextures,
};

} // namespace

void LWOImporter::CopySurface(const Surface& from, Surface& to) {
    // The assignment below replaces the whole struct, name included, so the target's own name is
    // kept aside and put back at the end.
    const std::string name = to.mName;
    // Each copied block becomes textures or shading of one more material: the copies are booked
    // in the memory account while the file is read (the materials book them as their records
    // once they are made). Past the allowance a surface takes the values of its source without
    // the blocks, said once, and the scene is marked incomplete.
    uint64_t bytes = from.mShaders.size() * sizeof(Shader);
    for (const auto list : kTextureLists) bytes += (from.*list).size() * sizeof(Texture);
    to = from;
    // After the first refusal the counter is no longer zero, so the account is not asked again,
    // even for a later surface whose blocks would still fit.
    if (!mBlocksLeftOut && mAccount->TryTake(bytes)) {
        mCopiedBlockBytes += bytes;
    } else {
        if (!mBlocksLeftOut++) {
            LogWarn("LWO2: ", mAccount->Message("Texture and shader blocks copied from source surfaces"),
                    "; surfaces past it take their source's values without its blocks");
        }
        // Swapping with an empty temporary gives the storage back at once; clear() would keep the
        // capacity allocated.
        std::vector<Shader>().swap(to.mShaders);
        for (const auto list : kTextureLists) std::vector<Texture>().swap(to.*list);
    }
    to.mName = name;
}

// Appends a surface in three steps: its name and source name, then a copy of the source, then its
// own sub-chunks, which override the copied values. mCursor has to stand at the chunk's data with
// `size` bytes readable behind it.
void LWOImporter::LoadLWO2Surface(uint32_t size) {
    const uint8_t* end = mCursor + size;
    mSurfaces.emplace_back();
    const size_t self = mSurfaces.size() - 1;
    GetS0(mSurfaces[self].mName, end);
    std::string source;
    GetS0(source, end);
    if (!source.empty()) {
        const auto found = mSurfaceByName.find(source);
        if (found == mSurfaceByName.end()) {
            LogWarn("LWO2: Unable to find source surface: ", source);
        } else {
            CopySurface(mSurfaces[found->second], mSurfaces[self]);
        }
    }
    // Registered after the source lookup, so a surface that names itself as its source does not
    // find itself.
    mSurfaceByName.emplace(mSurfaces[self].mName, static_cast<uint32_t>(self));
    // The block loaders reach this same surface as mSurfaces.back(). Nothing may append to
    // mSurfaces before the loop ends, as that would redirect them and could leave this reference
    // dangling.
    Surface& surf = mSurfaces[self];

    // A sub-chunk header takes 6 bytes, a four-byte id and a two-byte length. The loop goes on
    // only if data can follow a header; up to 6 bytes at the end are passed over.
    while (end - mCursor > 6) {
        const IFF::SubChunkHeader head = ReadSubChunkHeader(end);
        // Checked before `next` is formed, so `next` cannot lie beyond the end of the surface and
        // can serve as the limit for the reads below.
        if (head.length > size_t(end - mCursor)) ThrowException("LWO2: Invalid surface chunk length");
        const uint8_t* next = mCursor + head.length;
        // Fixed-size surface values are strict: a sub-chunk that is too short stops the import,
        // while short fields in texture and shader blocks just keep their defaults.
        const auto need = [&](unsigned int least, const char* name) {
            if (head.length < least) ThrowException("LWO: ", name, " chunk is too small");
        };
        switch (head.type) {
        case MakeId("COLR"):
            need(12, "COLR");
            surf.mBaseColor.r = GetF4(next);
            surf.mBaseColor.g = GetF4(next);
            surf.mBaseColor.b = GetF4(next);
            break;
        case MakeId("DIFF"): need(4, "DIFF"); surf.mDiffuse = GetF4(next); break;
        case MakeId("SPEC"): need(4, "SPEC"); surf.mSpecular = GetF4(next); break;
        case MakeId("TRAN"): need(4, "TRAN"); surf.mTransparency = GetF4(next); break;
        case MakeId("GLOS"): need(4, "GLOS"); surf.mGlossiness = GetF4(next); break;
        case MakeId("CLRH"): need(4, "CLRH"); surf.mHighlightTint = GetF4(next); break;
        // The sign is dropped: -1.5 is stored as 1.5.
        case MakeId("SMAN"): need(4, "SMAN"); surf.mSmoothingAngle = std::fabs(GetF4(next)); break;
        case MakeId("RIND"): need(4, "RIND"); surf.mRefractionIndex = GetF4(next); break;
        case MakeId("BUMP"): need(4, "BUMP"); surf.mBumpStrength = GetF4(next); break;
        case MakeId("ADTR"): need(4, "ADTR"); surf.mAdditiveBlend = GetF4(next); break;
        case MakeId("SIDE"): need(2, "SIDE"); surf.mDoubleSided = GetU2(next) == 3; break;
        case MakeId("LINE"):
            need(2, "LINE");
            // The flag is only switched on here. A surface whose source is wireframe stays so even
            // if bit 0 of its own LINE is clear.
            if (GetU2(next) & 1) surf.mWireframe = true;
            break;
        case MakeId("VCOL"): {
            // The least size is 4 bytes of intensity, 2 for the short form of the index, 4 for the
            // map type and 2 for the shortest padded name: 12.
            need(12, "VCOL");
            // Scales the diffuse value read or copied so far, so order counts: 0.8 with an
            // intensity of 0.5 gives 0.4, but a DIFF that follows replaces the product.
            surf.mDiffuse *= GetF4(next);
            // The index is not kept; reading it moves the cursor on to the map type.
            ReadVX(next);
            surf.mVertexColorMapType = GetU4(next);
            GetS0(surf.mVertexColorMap, next);
            break;
        }
        case MakeId("BLOK"): {
            need(4, "BLOK");
            // The check above covers 4 bytes, but the nested header needs 6, so a block of 4 or 5
            // bytes is refused here.
            if (!Fits(6, next)) ThrowException("LWO2: Invalid surface BLOK header length");
            // block.length covers just the header part of the block, its ordinal and general
            // settings; the attributes after it run on to `next`.
            const IFF::SubChunkHeader block = ReadSubChunkHeader(next);
            if (block.length > size_t(next - mCursor)) ThrowException("LWO2: Invalid surface BLOK header length");
            switch (block.type) {
            case MakeId("IMAP"):
            case MakeId("PROC"):
            case MakeId("GRAD"): LoadLWO2TextureBlock(block, next); break;
            case MakeId("SHDR"): LoadLWO2ShaderBlock(next); break;
            default: LogWarn("LWO2: Found an unsupported surface BLOK"); break;
            }
            break;
        }
        default: break;
        }
        // Set from the declared length, so unknown sub-chunks and unread tails of known ones are
        // skipped the same way.
        mCursor = next;
    }
}

// Reads the header part, then the image attributes, and files the texture in the last surface. The
// channel is known only after the header, so the list is chosen at the end.
void LWOImporter::LoadLWO2TextureBlock(const IFF::SubChunkHeader& head, const uint8_t* blockEnd) {
    Texture tex;
    const uint8_t* headerEnd = mCursor + head.length;
    LoadLWO2TextureHeader(head.length, tex);
    // The header reader may stop with up to 6 bytes left; the attributes begin at the declared end
    // of the header.
    mCursor = headerEnd;
    if (head.type == MakeId("IMAP")) {
        LoadLWO2ImageMap(blockEnd, tex);
    } else {
        LogError(head.type == MakeId("PROC") ? "LWO2: Found procedural texture, this is not supported"
                                             : "LWO2: Found gradient texture, this is not supported");
        // Textures of an unsupported kind are still stored with their channel and ordinal, marked
        // as not usable.
        tex.mUsable = false;
    }
    std::vector<Texture>* list = TextureList(mSurfaces.back(), tex.mChannel);
    if (!list) {
        LogWarn("LWO2: Encountered unknown texture type");
        return;
    }
    InsertByOrdinal(*list, tex);
}

void LWOImporter::LoadLWO2TextureHeader(uint32_t size, Texture& tex) {
    const uint8_t* end = mCursor + size;
    GetS0(tex.mOrdinal, end);
    if (tex.mOrdinal.empty()) LogError("LWO2: Ill-formed SURF.BLOK ordinal string");
    while (end - mCursor > 6) {
        const IFF::SubChunkHeader head = ReadSubChunkHeader(end);
        if (head.length > size_t(end - mCursor)) ThrowException("LWO2: Invalid texture header chunk length");
        const uint8_t* next = mCursor + head.length;
        // Fields a sub-chunk is too short for keep their defaults.
        switch (head.type) {
        case MakeId("ENAB"):
            if (Fits(2, next)) tex.mEnabled = GetU2(next) != 0;
            break;
        case MakeId("OPAC"):
            // Each field is tested by itself: 4 bytes of data set the blend mode but not the
            // factor, which needs 2 + 4 = 6.
            if (Fits(2, next)) tex.mBlendMode = GetU2(next);
            if (Fits(4, next)) tex.mBlendFactor = GetF4(next);
            break;
        case MakeId("CHAN"):
            if (Fits(4, next)) tex.mChannel = GetU4(next);
            break;
        default: break;
        }
        mCursor = next;
    }
}

void LWOImporter::LoadLWO2ImageMap(const uint8_t* end, Texture& tex) {
    while (end - mCursor > 6) {
        const IFF::SubChunkHeader head = ReadSubChunkHeader(end);
        if (head.length > size_t(end - mCursor)) ThrowException("LWO2: Invalid SURF.BLOCK chunk length");
        const uint8_t* next = mCursor + head.length;
        switch (head.type) {
        case MakeId("PROJ"):
            if (Fits(2, next)) tex.mProjection = GetU2(next);
            break;
        case MakeId("AXIS"):
            if (Fits(2, next)) tex.mAxis = GetU2(next);
            break;
        case MakeId("IMAG"):
            if (Fits(2, next)) tex.mClipIndex = GetU2(next);
            break;
        case MakeId("WRAP"):
            // Data of 2 or 3 bytes sets the width mode and leaves the height mode at its default.
            if (Fits(2, next)) tex.mWrapModeWidth = GetU2(next);
            if (Fits(2, next)) tex.mWrapModeHeight = GetU2(next);
            break;
        case MakeId("WRPW"):
            if (Fits(4, next)) tex.mWrapAmountWidth = GetF4(next);
            break;
        case MakeId("WRPH"):
            if (Fits(4, next)) tex.mWrapAmountHeight = GetF4(next);
            break;
        case MakeId("VMAP"): GetS0(tex.mUVMapName, next); break;
        default: break;
        }
        mCursor = next;
    }
}

// Header settings and attributes are read in one loop up to the end of the block, so unlike for
// textures the length of the header part is not needed.
void LWOImporter::LoadLWO2ShaderBlock(const uint8_t* blockEnd) {
    Shader shader;
    GetS0(shader.mOrdinal, blockEnd);
    if (shader.mOrdinal.empty()) LogError("LWO2: Ill-formed SURF.BLOK ordinal string");
    while (blockEnd - mCursor > 6) {
        const IFF::SubChunkHeader head = ReadSubChunkHeader(blockEnd);
        if (head.length > size_t(blockEnd - mCursor)) ThrowException("LWO2: Invalid shader header chunk length");
        const uint8_t* next = mCursor + head.length;
        switch (head.type) {
        case MakeId("ENAB"):
            if (Fits(2, next)) shader.mEnabled = GetU2(next) != 0;
            break;
        case MakeId("FUNC"): GetS0(shader.mFunction, next); break;
        default: break;
        }
        mCursor = next;
    }
    InsertByOrdinal(mSurfaces.back().mShaders, shader);
}

} // namespace Vorlix

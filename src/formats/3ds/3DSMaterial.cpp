// 3DS material chunks: names, colours, percentages, shading and texture maps.
#include "formats/3ds/Discreet3DSImporter.h"

#include "common/ProcessHelper.h"

namespace Vorlix {

namespace {

using D3DS::Discreet3DS;

// Angles in the texture chunks are in degrees, while the material keeps them in radians: 180
// degrees becomes 3.1416.
const float kDegToRad = 0.017453292f;

} // namespace

// Fills the material that ParseEditorChunk has just appended, so a new entry must be at the back
// of the list before this runs. Each sub-chunk sets one property and may come in any order; a
// property whose chunk is absent keeps the value the material was created with. If a chunk
// repeats, the later one wins.
void Discreet3DSImporter::ParseMaterialChunk() {
    ParseChunks([this](const Chunk& chunk) {
        D3DS::Material& material = mScene->mMaterials.back();
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_MAT_MATNAME: {
            // An empty name is refused, so the generated name given at creation stays.
            // FindMaterial leaves empty names out of its index, and faces could never refer to
            // such a material.
            const std::string name = ParseString();
            if (name.empty()) {
                LogError("Empty material name");
            } else {
                material.mName = name;
            }
            break;
        }
        case Discreet3DS::CHUNK_MAT_AMBIENT:
            ParseColorWithFallback(&material.mAmbient, "Unable to read AMBIENT chunk", vxColor3D(0.f, 0.f, 0.f));
            break;
        case Discreet3DS::CHUNK_MAT_DIFFUSE:
            ParseColorWithFallback(&material.mDiffuse, "Unable to read DIFFUSE chunk", vxColor3D(1.f, 1.f, 1.f));
            break;
        case Discreet3DS::CHUNK_MAT_SPECULAR:
            ParseColorWithFallback(&material.mSpecular, "Unable to read SPECULAR chunk", vxColor3D(1.f, 1.f, 1.f));
            break;
        case Discreet3DS::CHUNK_MAT_SELF_ILLUM:
            ParseColorWithFallback(&material.mEmissive, "Unable to read EMISSIVE chunk", vxColor3D(0.f, 0.f, 0.f));
            break;
        case Discreet3DS::CHUNK_MAT_SHININESS: {
            const float p = ParsePercentageChunk();
            // ParsePercentageChunk divides a 16-bit value by 65535, and this multiplication takes
            // that back. A stored word of 40 comes back as 0.00061 and gives a shininess of 40
            // again. A chunk without a percentage yields NaN, which must not reach the material.
            material.mShininess = is_qnan(p) ? 0.f : p * 65535.f;
            break;
        }
        case Discreet3DS::CHUNK_MAT_SHININESS_PERCENT: {
            const float p = ParsePercentageChunk();
            // The factor is 65535 / 100, so a stored word of 75 ends up as a strength of 0.75.
            material.mShininessStrength = is_qnan(p) ? 0.f : p * 655.35f;
            break;
        }
        case Discreet3DS::CHUNK_MAT_TRANSPARENCY: {
            const float p = ParsePercentageChunk();
            // The file holds transparency and the material opacity, hence the subtraction: a
            // stored word of 30 gives 1 - 30 / 100 = 0.7. An unreadable percentage leaves the
            // material fully opaque.
            material.mOpacity = is_qnan(p) ? 1.f : 1.f - (p * 65535.f) / 100.f;
            break;
        }
        case Discreet3DS::CHUNK_MAT_TWO_SIDE:
            material.mTwoSided = true;
            break;
        case Discreet3DS::CHUNK_MAT_SELF_ILPCT: {
            const float p = ParsePercentageChunk();
            // A single percentage becomes a grey emissive colour, so a word of 50 gives (0.5, 0.5,
            // 0.5). It writes the same field as the self-illumination colour chunk, and whichever
            // comes later in the file stands.
            const float f = is_qnan(p) ? 0.f : p * 655.35f;
            material.mEmissive = vxColor3D(f, f, f);
            break;
        }
        case Discreet3DS::CHUNK_MAT_SHADING:
            material.mShading = static_cast<D3DS::ShadeType>(mStream->GetI2());
            break;
        case Discreet3DS::CHUNK_MAT_TEXTURE:
            ParseTextureChunk(&material.mDiffuseMap);
            break;
        case Discreet3DS::CHUNK_MAT_SPECMAP:
            ParseTextureChunk(&material.mSpecularMap);
            break;
        case Discreet3DS::CHUNK_MAT_OPACMAP:
            ParseTextureChunk(&material.mOpacityMap);
            break;
        case Discreet3DS::CHUNK_MAT_REFLMAP:
            ParseTextureChunk(&material.mReflectionMap);
            break;
        case Discreet3DS::CHUNK_MAT_BUMPMAP:
            ParseTextureChunk(&material.mBumpMap);
            break;
        case Discreet3DS::CHUNK_MAT_SHINMAP:
            ParseTextureChunk(&material.mShininessMap);
            break;
        case Discreet3DS::CHUNK_MAT_SELFIMAP:
            ParseTextureChunk(&material.mEmissiveMap);
            break;
        default:
            break;
        }
    });
}

// ParseColorChunk reports failure by setting all three components to NaN, so testing red alone is
// enough. The fallback then replaces the whole colour, and no NaN from a failed read is left in
// the output.
void Discreet3DSImporter::ParseColorWithFallback(vxColor3D* out, const char* error, const vxColor3D& fallback) {
    ParseColorChunk(out, true);
    if (is_qnan(out->r)) {
        LogError(error);
        *out = fallback;
    }
}

// Reads one texture slot of a material; the caller chooses the slot by the pointer it passes. The
// pointer goes into the material at the back of the list, so no material may be appended while
// this runs.
void Discreet3DSImporter::ParseTextureChunk(D3DS::Texture* texture) {
    ParseChunks([this, texture](const Chunk& chunk) {
        switch (chunk.mId) {
        case Discreet3DS::CHUNK_PERCENTW:
            // The integer form counts whole percent, so 50 becomes 0.5; the float form below is
            // stored unchanged.
            texture->mBlendFactor = static_cast<float>(mStream->GetU2()) / 100.f;
            break;
        case Discreet3DS::CHUNK_PERCENTF:
            texture->mBlendFactor = mStream->GetF4();
            break;
        case Discreet3DS::CHUNK_MAT_MAP_FILE:
            texture->mFileName = ParseString();
            break;
        case Discreet3DS::CHUNK_MAT_MAP_TILING: {
            const uint16_t flags = mStream->GetU2();
            // The mirror bit is tested first and wins when both are set: flags of 0x12 give
            // mirroring, 0x10 alone gives decal, and 0 gives wrapping.
            if (flags & 0x2) {
                texture->mMapMode = vxTextureMapMode_Mirror;
            } else if (flags & 0x10) {
                texture->mMapMode = vxTextureMapMode_Decal;
            } else {
                texture->mMapMode = vxTextureMapMode_Wrap;
            }
            break;
        }
        case Discreet3DS::CHUNK_MAT_MAP_USCALE:
            texture->mScaleU = mStream->GetF4();
            // A scale of zero would collapse the whole texture axis to a single coordinate, so 1
            // is used instead. The same holds for the v scale.
            if (texture->mScaleU == 0.f) {
                LogWarn("Texture coordinate scaling in the x direction is zero. Assuming 1.");
                texture->mScaleU = 1.f;
            }
            break;
        case Discreet3DS::CHUNK_MAT_MAP_VSCALE:
            texture->mScaleV = mStream->GetF4();
            if (texture->mScaleV == 0.f) {
                LogWarn("Texture coordinate scaling in the y direction is zero. Assuming 1.");
                texture->mScaleV = 1.f;
            }
            break;
        case Discreet3DS::CHUNK_MAT_MAP_UOFFSET:
            texture->mOffsetU = -mStream->GetF4();
            break;
        case Discreet3DS::CHUNK_MAT_MAP_VOFFSET:
            texture->mOffsetV = mStream->GetF4();
            break;
        case Discreet3DS::CHUNK_MAT_MAP_ANG:
            // The angle changes sign as well as unit: 90 degrees is stored as -1.5708.
            texture->mRotation = -(mStream->GetF4() * kDegToRad);
            break;
        default:
            break;
        }
    });
}

// Reads the first sub-chunk that holds a colour, as floats, as bytes or, when acceptPercent is
// set, as one percentage spread over all three components. On failure every component is NaN,
// which callers must test for before they use the colour.
void Discreet3DSImporter::ParseColorChunk(vxColor3D* out, bool acceptPercent) {
    const float nan = get_qnan();
    const vxColor3D error(nan, nan, nan);

    // Sub-chunks of other kinds before the colour are passed over.
    for (;;) {
        Chunk chunk;
        ReadChunk(&chunk);
        // ReadChunk has already thrown for a size below 6, so this subtraction can't wrap around.
        const uint32_t payload = chunk.mSize - 6u;

        switch (chunk.mId) {
        case Discreet3DS::CHUNK_RGBF:
        case Discreet3DS::CHUNK_LINRGBF:
            // The payload is measured before anything is read, since a short chunk would otherwise
            // take its missing components from the bytes of the next one. Three floats need 12
            // bytes.
            if (payload < 12) {
                *out = error;
                return;
            }
            out->r = mStream->GetF4();
            out->g = mStream->GetF4();
            out->b = mStream->GetF4();
            return;
        case Discreet3DS::CHUNK_RGBB:
        case Discreet3DS::CHUNK_LINRGBB:
            if (payload < 3) {
                *out = error;
                return;
            }
            // Bytes are scaled to the range 0 to 1: 255 becomes 1 and 51 becomes 0.2.
            out->r = static_cast<float>(mStream->GetU1()) / 255.f;
            out->g = static_cast<float>(mStream->GetU1()) / 255.f;
            out->b = static_cast<float>(mStream->GetU1()) / 255.f;
            return;
        case Discreet3DS::CHUNK_PERCENTW:
            if (!acceptPercent || payload == 0) {
                *out = error;
                return;
            }
            out->r = out->g = out->b = static_cast<float>(mStream->GetU1()) / 255.f;
            return;
        case Discreet3DS::CHUNK_PERCENTF:
            if (!acceptPercent || payload < 4) {
                *out = error;
                return;
            }
            out->r = out->g = out->b = mStream->GetF4();
            return;
        default:
            mStream->IncPtr(payload);
            break;
        }
    }
}

// Looks at one sub-chunk only and, unlike ParseColorChunk, doesn't search on past one of another
// kind. A float is returned as stored and a 16-bit word as a fraction of 65535, which the callers
// scale back. NaN means that no percentage was found.
float Discreet3DSImporter::ParsePercentageChunk() {
    Chunk chunk;
    ReadChunk(&chunk);
    switch (chunk.mId) {
    case Discreet3DS::CHUNK_PERCENTF:
        return mStream->GetF4();
    case Discreet3DS::CHUNK_PERCENTW:
        return static_cast<float>(mStream->GetU2()) / 65535.f;
    default:
        return get_qnan();
    }
}

} // namespace Vorlix

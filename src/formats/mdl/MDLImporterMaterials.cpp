// Skins of the MDL family: the palette, the texel formats, single-colour skins
// turned into material colours, MDL7 skin records with their material blocks,
// and the MDL7 material post-processing.
#include "formats/mdl/MDLImporter.h"

#include "common/DefaultMaterial.h"
#include "common/MemoryAccount.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/scene.h>

#include "common/ScopedStream.h"
#include "common/StringFormatter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Vorlix {

namespace {

// Decodes the skins of the MDL variants into textures and materials of the scene. The per-version
// entry points measure a skin, fill a vxTexture through ParseTextureColorData and hand it to
// AddTextureToScene; those with a return value give the size or offset from which the caller finds
// the next record. MDL7 skins also make a material, in which an image of one colour becomes colour
// properties instead of a texture. An MDL7 skin that refers to another carries the key below until
// CopyMaterials_3DGS_MDL7 has filled the scene's list and HandleMaterialReferences_3DGS_MDL7,
// which works on that list, resolves it.
const char* const kReferrerKey = "&&&referrer&&&";

// Bytes per texel of the texel formats 2 to 5; 0 for the others.
unsigned int BytesPerTexel(uint32_t base) {
    switch (base) {
    case MDL::kSkinRGB565:
    case MDL::kSkinARGB4444: return 2;
    case MDL::kSkinRGB888: return 3;
    case MDL::kSkinARGB8888: return 4;
    default: return 0;
    }
}

// Kinds that pass are decoded or measured by ParseTextureColorData. References, DDS data and
// external names have to be handled before this test, because a kind that fails it ends in
// ThrowUnknownSkinType.
bool IsTexelKind(uint32_t kind) {
    return kind == MDL::kSkinPalette || (kind >= 2 && kind <= 5) || (kind >= 10 && kind <= 13);
}

// In the red channel this marks "no single colour". Black could not serve, since a skin may really
// be black. NaN compares unequal to itself, so test for it with std::isnan.
float NaN() {
    return std::numeric_limits<float>::quiet_NaN();
}

} // namespace

// The result points either into storage or at the built-in palette, so the caller must keep
// storage alive and unchanged for as long as it uses the pointer. A file that is absent, too short
// or unreadable falls back to the built-in colours without an error.
const uint8_t* MDLImporter::SearchPalette(std::vector<uint8_t>& storage) {
    ScopedStream stream = OpenScoped(mIOSystem, mPalettePath);
    if (stream && stream->FileSize() >= MDL::kPaletteSize) {
        storage.assign(MDL::kPaletteSize, 0);
        if (stream->Read(storage.data(), MDL::kPaletteSize, 1) == 1) {
            MDLImporter::LogInfo("Found valid colormap.lmp in directory. It will be used to decode embedded "
                                       "textures in palletized formats.");
            return storage.data();
        }
    }
    return MDL::DefaultPalette();
}

// Diffuse and specular share the common default grey, while ambient is a fixed 0.05 that does not
// follow that constant.
void MDLImporter::SetDefaultMaterial(vxMaterial* material) {
    const int shading = vxShadingMode_Gouraud;
    material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
    const vxColor3D grey(kDefaultMaterialGrey, kDefaultMaterialGrey, kDefaultMaterialGrey);
    material->AddProperty(&grey, 1, VX_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&grey, 1, VX_MATKEY_COLOR_SPECULAR);
    const vxColor3D ambient(0.05f, 0.05f, 0.05f);
    material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
    const vxString name{std::string(kDefaultMaterialName)};
    material->AddProperty(&name, VX_MATKEY_NAME);
}

// Returns the colour shared by all texels, scaled to 0..1, or a colour with NaN in red if there is
// none. A texel of 255, 51, 0, 255 repeated over the image gives 1, 0.2, 0, 1.
vxColor4D MDLImporter::ReplaceTextureWithColor(const vxTexture* texture) {
    const vxColor4D many(NaN(), 0.f, 0.f, 0.f);
    // A height of zero marks compressed data, whose bytes are not texels and cannot be compared as
    // such. DDS skins therefore stay textures.
    if (!texture->mWidth || !texture->mHeight || !texture->pcData) return many;
    const uint64_t n = static_cast<uint64_t>(texture->mWidth) * texture->mHeight;
    const vxTexel* texels = texture->pcData;
    // Comparing each texel with its neighbour is enough, as equality carries along the row. The
    // loop stops at the first difference and does not run for a single texel, which counts as one
    // colour.
    for (uint64_t i = 1; i < n; ++i) {
        if (texels[i] != texels[i - 1]) return many;
    }
    return vxColor4D(texels[0].r / 255.f, texels[0].g / 255.f, texels[0].b / 255.f, texels[0].a / 255.f);
}

// Measures the texel data for the dimensions the caller has set in texture, and converts it only
// if decode is true. An unknown format returns false and leaves size untouched, so callers set it
// to 0 first. An image with no texels succeeds with size 0 and a null pcData, which is why callers
// test pcData before they add the texture.
bool MDLImporter::ParseTextureColorData(uint64_t data, uint32_t type, uint64_t* size, vxTexture* texture,
                                        bool decode) {
    const uint64_t n = static_cast<uint64_t>(texture->mWidth) * texture->mHeight;
    const uint32_t base = type & ~MDL::kSkinMipLevels;
    const unsigned int bpp = BytesPerTexel(base);
    if (!bpp && type != MDL::kSkinPalette) return false;

    // At least one byte per texel: a count beyond the file is refused before any product can overflow.
    SizeCheck(data + n);
    // Palette skins have no entry in BytesPerTexel and take one index byte per texel.
    const uint64_t bytes = n * (bpp ? bpp : 1);
    SizeCheck(data + bytes);
    *size = bytes;
    // The smaller levels follow the main image and count towards the size, but only the main image
    // is decoded. For 64 by 64 texels of two bytes, n is 4096: 8192 bytes for the image plus 2 *
    // (64 + 256 + 1024) = 2688 give a size of 10880.
    if (bpp && (type & MDL::kSkinMipLevels)) {
        *size += bpp * (n / 64 + n / 16 + n / 4);
        SizeCheck(data + *size);
    }
    if (!decode || !n) return true;

    // The texture takes ownership of the array. By now the whole range has passed SizeCheck, so
    // the loops below read without further checks.
    texture->pcData = new vxTexel[n];
    vxTexel* out = texture->pcData;
    const uint8_t* in = mFileData + data;
    switch (bpp) {
    case 0: {
        std::vector<uint8_t> storage;
        const uint8_t* palette = SearchPalette(storage);
        for (uint64_t i = 0; i < n; ++i) {
            // Palette entries are three bytes in the order red, green, blue. Index 255 starts at
            // byte 765 and ends at 767, so a palette needs 768 bytes for every index byte to be
            // valid.
            const uint8_t* entry = palette + 3u * in[i];
            out[i].r = entry[0];
            out[i].g = entry[1];
            out[i].b = entry[2];
            out[i].a = 255;
        }
        break;
    }
    case 2:
        if (base == MDL::kSkinRGB565) {
            for (uint64_t i = 0; i < n; ++i, in += 2) {
                // The 16-bit value is put together from its low byte first, whatever the byte
                // order of the machine. Channels are shifted up without filling the low bits, so
                // 0xFFFF becomes 248, 252, 248 and not full white.
                const unsigned int v = in[0] | (in[1] << 8);
                out[i].r = static_cast<uint8_t>(((v >> 11) & 31) << 3);
                out[i].g = static_cast<uint8_t>(((v >> 5) & 63) << 2);
                out[i].b = static_cast<uint8_t>((v & 31) << 3);
                out[i].a = 255;
            }
        } else {
            for (uint64_t i = 0; i < n; ++i, in += 2) {
                // Each byte holds two channels: alpha and red in the first, green and blue in the
                // second, low half first. The bytes 0x8F 0x42 give alpha 0xF0, red 0x80, green
                // 0x20 and blue 0x40.
                out[i].a = static_cast<uint8_t>((in[0] & 15) << 4);
                out[i].r = static_cast<uint8_t>(in[0] & 0xf0);
                out[i].g = static_cast<uint8_t>((in[1] & 15) << 4);
                out[i].b = static_cast<uint8_t>(in[1] & 0xf0);
            }
        }
        break;
    case 3:
        for (uint64_t i = 0; i < n; ++i, in += 3) {
            // Here the file stores blue first, unlike the palette entries above.
            out[i].b = in[0];
            out[i].g = in[1];
            out[i].r = in[2];
            out[i].a = 255;
        }
        break;
    default:
        // Four-byte texels are copied as they lie, so this depends on vxTexel having the same size
        // and channel order as the file.
        std::memcpy(out, in, n * 4);
        break;
    }
    return true;
}

// An unknown type ends the import rather than skipping one skin, because the length of a skin's
// data follows from its type.
void MDLImporter::ThrowUnknownSkinType(uint32_t type) const {
    throw DeadlyImportError(Formatter::format("Invalid MDL file. Skins of type ")
                            << type << " are not supported, so the data after them cannot be located.");
}

void MDLImporter::AddTextureToScene(std::unique_ptr<vxTexture> texture) {
    // A skin of a few bytes may make a texture of kilobytes: each is booked.
    const uint64_t texels =
        texture->mHeight ? uint64_t(texture->mWidth) * texture->mHeight : (uint64_t(texture->mWidth) + 3) / 4;
    // Booking comes before the list is touched, and the unique_ptr still owns the texture here, so
    // a refusal leaves the scene as it was. For compressed data the width is a byte count rounded
    // up to four-byte texels: 10 bytes count as 3.
    AccountRef()->Take(sizeof(vxTexture) + texels * sizeof(vxTexel), "Embedded textures", log_prefix);
    // The list grows by doubling its room.
    if (!mScene->mTextures) mTextureRoom = 0;
    // mTextureRoom is the number of slots allocated, mNumTextures the number in use. The room goes
    // 4, 8, 16 and so on, which keeps the copying small when a file has many skins.
    if (mScene->mNumTextures == mTextureRoom) {
        const unsigned int room = mTextureRoom ? 2 * mTextureRoom : 4;
        vxTexture** textures = new vxTexture*[room]();
        for (unsigned int i = 0; i < mScene->mNumTextures; ++i) textures[i] = mScene->mTextures[i];
        delete[] mScene->mTextures;
        mScene->mTextures = textures;
        mTextureRoom = room;
    }
    // Ownership passes to the scene only once a slot exists; if the allocation above throws, the
    // unique_ptr still frees the texture.
    mScene->mTextures[mScene->mNumTextures++] = texture.release();
}

// The skin has no size of its own: the dimensions come from the file header and the texels are
// palette indices.
void MDLImporter::CreateTextureARGB8_3DGS_MDL3(uint64_t data, const MDL::Header& header) {
    std::unique_ptr<vxTexture> texture(new vxTexture());
    texture->mWidth = static_cast<uint32_t>(header.skinWidth);
    texture->mHeight = static_cast<uint32_t>(header.skinHeight);
    uint64_t size = 0;
    ParseTextureColorData(data, MDL::kSkinPalette, &size, texture.get(), true);
    // A skin without texels makes no texture.
    if (texture->pcData) AddTextureToScene(std::move(texture));
}

// Returns the number of texel bytes, with or without decoding, so the caller can step over a skin
// it does not want. The dimensions come from the file header.
uint64_t MDLImporter::CreateTexture_3DGS_MDL4(uint64_t data, uint32_t type, bool decode, const MDL::Header& header) {
    if (type == MDL::kSkinReference || type > MDL::kSkinARGB4444) {
        MDLImporter::LogError("Unsupported texture file format");
        ThrowUnknownSkinType(type);
    }
    std::unique_ptr<vxTexture> texture(new vxTexture());
    texture->mWidth = static_cast<uint32_t>(header.skinWidth);
    texture->mHeight = static_cast<uint32_t>(header.skinHeight);
    uint64_t size = 0;
    ParseTextureColorData(data, type, &size, texture.get(), decode);
    if (decode && texture->pcData) AddTextureToScene(std::move(texture));
    return size;
}

// Here each skin starts with its own width and height, and the returned size includes those 8
// bytes.
uint64_t MDLImporter::CreateTexture_3DGS_MDL5(uint64_t data, uint32_t type, bool decode) {
    SizeCheck(data + 8);
    const uint32_t width = ReadU32(data);
    const uint32_t height = ReadU32(data + 4);
    std::unique_ptr<vxTexture> texture(new vxTexture());
    uint64_t size = 0;
    if (type == MDL::kSkinDDS) {
        // For DDS data the width field is the length in bytes and the height is not used. The
        // texture stores this as a width in bytes with height 0, the convention AddTextureToScene
        // relies on.
        size = width;
        SizeCheck(data + 8 + size);
        if (decode && width) {
            texture->mWidth = width;
            texture->mHeight = 0;
            std::memcpy(texture->achFormatHint, "dds", 4);
            // Rounded up to whole texels and zeroed, so that up to three bytes after the copied
            // data have a defined value.
            texture->pcData = new vxTexel[(static_cast<uint64_t>(width) + 3) / 4]();
            std::memcpy(texture->pcData, mFileData + data + 8, width);
        }
    } else {
        texture->mWidth = width;
        texture->mHeight = height;
        if (!ParseTextureColorData(data + 8, type, &size, texture.get(), decode)) ThrowUnknownSkinType(type);
    }
    if (decode && texture->pcData) AddTextureToScene(std::move(texture));
    return size + 8;
}

// ---------------------------------------------------------------------------
// MDL7 skins

uint64_t MDLImporter::ReadTerminatedString(uint64_t offset, std::string& text) const {
    SizeCheck(offset);
    const void* nul = std::memchr(mFileData + offset, 0, mFileSize - offset);
    // Without a terminator this check is made to fail on purpose, one byte beyond the file. The
    // code below relies on it not returning, since nul would be null.
    if (!nul) SizeCheck(static_cast<uint64_t>(mFileSize) + 1);
    const size_t length = static_cast<const uint8_t*>(nul) - (mFileData + offset);
    text.assign(reinterpret_cast<const char*>(mFileData + offset), length);
    // The returned offset lies just after the terminator, where the next data begins.
    return offset + length + 1;
}

// Reads the fixed record (type, width, height, name), adds a new material to the list and lets the
// overload below read the data that follows. Returns the offset after the skin.
uint64_t MDLImporter::ParseSkinLump_3DGS_MDL7(uint64_t record, std::vector<vxMaterial*>& materials) {
    SizeCheck(record + MDL::kSkinSize_MDL7);
    const uint32_t type = ReadU8(record);
    const uint32_t width = ReadU32(record + 4);
    const uint32_t height = ReadU32(record + 8);

    std::unique_ptr<vxMaterial> owned(new vxMaterial());
    vxMaterial* material = owned.get();
    // The pointer is released only after push_back has succeeded, so a failed allocation does not
    // leak it. From then on the list holds the material, even if the data after it is refused.
    materials.push_back(material);
    owned.release();

    const uint64_t next = ParseSkinLump_3DGS_MDL7(record + MDL::kSkinSize_MDL7, material, type, width, height);

    const char* name = reinterpret_cast<const char*>(mFileData + record + 12);
    if (name[0]) {
        // The name field is 16 bytes wide and need not be terminated when full, hence the bounded
        // length.
        const vxString value(std::string(name, strnlen(name, 16)));
        material->AddProperty(&value, VX_MATKEY_NAME);
    }
    return next;
}

// Reads the parts of a skin in file order: image data by kind, then the optional material block,
// then the optional extra block. The low four bits of type choose the kind and higher bits
// announce the blocks, so cursor must be moved past each part before the next is read.
uint64_t MDLImporter::ParseSkinLump_3DGS_MDL7(uint64_t data, vxMaterial* material, uint32_t type, uint32_t width,
                                              uint32_t height) {
    const uint32_t kind = type & 15;
    vxColor4D color(NaN(), 0.f, 0.f, 0.f);
    std::unique_ptr<vxTexture> texture;
    uint64_t cursor = data;

    if (kind == MDL::kSkinReference) {
        // For a reference the width field holds the index of the other skin. It can only be
        // resolved once all materials are in the scene, so it is kept as a property until then.
        const int reference = static_cast<int>(width);
        material->AddProperty(&reference, 1, kReferrerKey, 0, 0);
    } else if (kind == MDL::kSkinDDS) {
        if (height != 1) {
            MDLImporter::LogWarn("Found a reference to an embedded DDS texture, but texture height is not equal to 1, which is "
                      "not supported by MED");
        }
        SizeCheck(cursor + width);
        if (width) {
            texture.reset(new vxTexture());
            texture->mWidth = width;
            texture->mHeight = 0;
            std::memcpy(texture->achFormatHint, "dds", 4);
            texture->pcData = new vxTexel[(static_cast<uint64_t>(width) + 3) / 4]();
            std::memcpy(texture->pcData, mFileData + cursor, width);
        }
        cursor += width;
    } else if (kind == MDL::kSkinExternal) {
        if (height != 1) {
            MDLImporter::LogWarn("Found a reference to an external texture, but texture height is not equal to 1, which is not "
                      "supported by MED");
        }
        std::string file;
        cursor = ReadTerminatedString(cursor, file);
        // The cursor has already passed the name, so an overlong one costs only the texture and
        // not the position in the file.
        if (file.length() >= VX_MAXLEN) {
            MDLImporter::LogWarn("[3DGS MDL7] The name of an external texture is too long; it is not used");
        } else {
            const vxString path(file);
            material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        }
    } else if (kind == MDL::kSkinPalette && type != MDL::kSkinPalette && (!width || !height)) {
        // Only the extra blocks, no image.
    } else if (IsTexelKind(kind)) {
        texture.reset(new vxTexture());
        if (width && height) {
            texture->mWidth = width;
            texture->mHeight = height;
            uint64_t size = 0;
            ParseTextureColorData(cursor, kind, &size, texture.get(), true);
            cursor += size;
        } else {
            MDLImporter::LogWarn("Found embedded texture, but its width an height are both 0. Is this a joke?");
            // An image without size gets an 8 by 8 black and white checkerboard. As neighbouring
            // texels differ, it is not taken for a single colour below and stays a texture. No
            // bytes are consumed for it.
            texture->mWidth = texture->mHeight = 8;
            texture->pcData = new vxTexel[64];
            for (unsigned int y = 0; y < 8; ++y) {
                for (unsigned int x = 0; x < 8; ++x) {
                    const uint8_t v = (x + y) & 1 ? 255 : 0;
                    texture->pcData[y * 8 + x] = vxTexel{v, v, v, 255};
                }
            }
        }
    } else {
        ThrowUnknownSkinType(type);
    }

    if (texture) color = ReplaceTextureWithColor(texture.get());
    const bool single = !std::isnan(color.r);

    if (type & MDL::kSkinMaterialBlock) {
        SizeCheck(cursor + MDL::kMaterialBlockSize_MDL7);
        // Each colour takes four floats in the block. The fourth of the ambient colour is used as
        // opacity, those of the other colours are skipped, and the shininess comes last at byte
        // 64.
        vxColor3D diffuse(ReadF32(cursor), ReadF32(cursor + 4), ReadF32(cursor + 8));
        vxColor3D ambient(ReadF32(cursor + 16), ReadF32(cursor + 20), ReadF32(cursor + 24));
        float opacity = ReadF32(cursor + 28);
        vxColor3D specular(ReadF32(cursor + 32), ReadF32(cursor + 36), ReadF32(cursor + 40));
        const vxColor3D emissive(ReadF32(cursor + 48), ReadF32(cursor + 52), ReadF32(cursor + 56));
        const float power = ReadF32(cursor + 64);
        if (single) {
            // The single colour tints the block's colours in place of the texture: a texel red of
            // 51 is 0.2 and turns a diffuse red of 0.5 into 0.1. Emissive is left as it is.
            for (vxColor3D* c : {&diffuse, &specular, &ambient}) {
                c->r *= color.r;
                c->g *= color.g;
                c->b *= color.b;
            }
            opacity *= color.a;
        }
        material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&specular, 1, VX_MATKEY_COLOR_SPECULAR);
        material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
        material->AddProperty(&emissive, 1, VX_MATKEY_COLOR_EMISSIVE);
        material->AddProperty(&opacity, 1, VX_MATKEY_OPACITY);
        int shading = vxShadingMode_Gouraud;
        // Only a power of exactly zero keeps Gouraud shading and leaves the shininess out.
        if (!(power == 0.f)) {
            material->AddProperty(&power, 1, VX_MATKEY_SHININESS);
            shading = vxShadingMode_Phong;
        }
        material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
        cursor += MDL::kMaterialBlockSize_MDL7;
    } else if (single) {
        material->AddProperty(&color, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&color, 1, VX_MATKEY_COLOR_SPECULAR);
    }

    // A single colour has taken the texture's place.
    if (single) texture.reset();

    if (type & MDL::kSkinExtraBlock) {
        // The length is widened to 64 bits so that adding 4 to a value near the 32-bit limit
        // cannot wrap round. The content of the block is not used.
        const uint64_t length = ReadU32(cursor);
        cursor += 4 + length;
        SizeCheck(cursor);
    }

    if (texture) {
        // The path names the texture by its index in the scene, so it must be built before
        // AddTextureToScene raises the count. The first texture is "*0".
        const vxString path("*" + std::to_string(mScene->mNumTextures));
        material->AddProperty(&path, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        AddTextureToScene(std::move(texture));
    }
    SizeCheck(cursor);
    return cursor;
}

// Steps over a skin without making a material or a texture, and returns the offset after it. Only
// an external name has to be searched for its end; the other parts follow from the sizes given.
uint64_t MDLImporter::SkipSkinLump_3DGS_MDL7(uint64_t data, uint32_t type, uint32_t width, uint32_t height) {
    const uint32_t kind = type & 15;
    uint64_t cursor = data;
    if (kind == MDL::kSkinDDS) {
        cursor += width;
        SizeCheck(cursor);
    } else if (kind == MDL::kSkinExternal) {
        std::string file;
        cursor = ReadTerminatedString(cursor, file);
    } else if (kind == MDL::kSkinReference || (kind == MDL::kSkinPalette && type != MDL::kSkinPalette)) {
        // No lump data.
    } else if (IsTexelKind(kind)) {
        // The local texture only carries the dimensions into ParseTextureColorData, which
        // allocates no texels when decode is false.
        vxTexture texture;
        texture.mWidth = width;
        texture.mHeight = height;
        uint64_t size = 0;
        ParseTextureColorData(cursor, kind, &size, &texture, false);
        cursor += size;
    } else {
        ThrowUnknownSkinType(type);
    }
    if (type & MDL::kSkinMaterialBlock) {
        cursor += MDL::kMaterialBlockSize_MDL7;
        SizeCheck(cursor);
    }
    if (type & MDL::kSkinExtraBlock) {
        const uint64_t length = ReadU32(cursor);
        cursor += 4 + length;
        SizeCheck(cursor);
    }
    return cursor;
}

// ---------------------------------------------------------------------------
// MDL7 material post-processing

void MDLImporter::CopyMaterials_3DGS_MDL7(MDL::IntSharedData_MDL7& shared) {
    // Skins come first and pair materials after them, so pair i ends at index mMaterials.size() +
    // i: with two skins, the first pair is material 2. Both lists are emptied, which leaves the
    // scene as the only holder of the pointers.
    const size_t count = shared.mMaterials.size() + shared.mPairMaterials.size();
    mScene->mMaterials = new vxMaterial*[count];
    mScene->mNumMaterials = 0;
    for (vxMaterial* m : shared.mMaterials) mScene->mMaterials[mScene->mNumMaterials++] = m;
    shared.mMaterials.clear();
    for (MDL::IntMaterial_MDL7& pair : shared.mPairMaterials) {
        mScene->mMaterials[mScene->mNumMaterials++] = pair.mMaterial.release();
    }
    shared.mPairMaterials.clear();
}

void MDLImporter::HandleMaterialReferences_3DGS_MDL7() {
    // A referring material is removed and its meshes take the referenced one. References
    // count in the list as it stands when the referrer is reached: earlier referrers are
    // gone by then. The result is computed in one pass instead of by repeated removal.
    const uint32_t count = mScene->mNumMaterials;
    // Maps each index of the old list to its index in the shortened one, for kept and removed
    // materials alike.
    std::vector<uint32_t> finalIndex(count, 0);
    std::vector<uint32_t> target(count, 0);     // for referrers: what they resolve to
    std::vector<uint8_t> forward(count, 0);     // 1: target is an original index, resolved later
    std::vector<uint8_t> removed(count, 0);
    uint32_t numRemoved = 0;
    uint32_t survivors = 0;

    for (uint32_t o = 0; o < count; ++o) {
        vxMaterial* material = mScene->mMaterials[o];
        int value = 0;
        if (vxGetMaterialInteger(material, kReferrerKey, 0, 0, &value) != vxReturn_SUCCESS) {
            finalIndex[o] = survivors++;
            continue;
        }
        // Position of this material in the shortened list, equal to the number kept so far. Take
        // four materials where 0 refers to 2 and 3 refers to 0. Material 0 is removed with target
        // 2, while 1 and 2 become 0 and 1. At 3 the position is 2, and reference 0 now means old
        // material 1. In the end 0 maps to 1 and 3 maps to 0.
        const uint32_t position = o - numRemoved;
        const uint32_t current = count - numRemoved;
        // As an unsigned value a negative reference becomes huge and fails the range test below.
        const uint32_t k = static_cast<uint32_t>(value);
        if (k == position || k >= current) {
            MDLImporter::LogWarn("[3DGS MDL7] A skin refers to itself or to a skin that does not exist; the "
                                       "reference is ignored");
            // The material is kept as an ordinary one, so the internal key must not remain on it.
            material->RemoveProperty(kReferrerKey, 0, 0);
            finalIndex[o] = survivors++;
            continue;
        }
        removed[o] = 1;
        if (k < position) {
            target[o] = k;  // one of the materials kept so far, which stay where they are
        } else {
            // Materials not yet reached have moved down by the number removed so far; adding it
            // back gives the original index.
            target[o] = k + numRemoved;
            forward[o] = 1;
        }
        ++numRemoved;
    }
    if (!numRemoved) return;

    // Forward references point at later materials, so resolve from the back.
    for (uint32_t o = count; o-- > 0;) {
        if (removed[o]) finalIndex[o] = forward[o] ? finalIndex[target[o]] : target[o];
    }
    for (unsigned int i = 0; i < mScene->mNumMeshes; ++i) {
        vxMesh* mesh = mScene->mMeshes[i];
        // Indices outside the list are left alone, as there is no entry to map them with.
        if (mesh->mMaterialIndex < count) mesh->mMaterialIndex = finalIndex[mesh->mMaterialIndex];
    }
    uint32_t kept = 0;
    for (uint32_t o = 0; o < count; ++o) {
        if (removed[o]) {
            delete mScene->mMaterials[o];
        } else {
            // kept never runs ahead of o, so a write only reaches slots that have already been
            // dealt with.
            mScene->mMaterials[kept++] = mScene->mMaterials[o];
        }
    }
    mScene->mNumMaterials = kept;
}

// Builds the material for a pair of skins: all properties of the first, plus only the texture of
// the second. The first texture reads UV channel 0 and the second channel 1. If only the second
// skin has a texture, it goes into slot 0 but still reads channel 1.
void MDLImporter::JoinSkins_3DGS_MDL7(const vxMaterial* first, const vxMaterial* second, vxMaterial* out) {
    vxMaterial::CopyPropertyList(out, first);
    // The second skin's texture follows the first's, or is the first texture when that skin has none.
    vxString file;
    unsigned int next = 0;
    if (vxGetMaterialString(first, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0), &file) == vxReturn_SUCCESS) {
        const int source = 0;
        out->AddProperty(&source, 1, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, 0));
        next = 1;
    }
    if (vxGetMaterialString(second, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0), &file) == vxReturn_SUCCESS) {
        const int source = 1;
        out->AddProperty(&source, 1, VX_MATKEY_UVWSRC(vxTextureType_Diffuse, next));
        out->AddProperty(&file, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, next));
    }
}

} // namespace Vorlix

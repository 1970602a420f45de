// Collada reader: materials from effects, texture references and embedded textures.
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include <vorlix/DeadlyImportError.h>

#include "common/ObjectBudget.h"
#include "common/ParsingUtils.h"

#include <cstring>
#include <limits>
#include <memory>

namespace Vorlix {

namespace {

void AddInt(vxMaterial& mat, int value, const char* key, unsigned int type = 0, unsigned int index = 0) {
    mat.AddProperty(&value, 1, key, type, index);
}

void AddFloat(vxMaterial& mat, float value, const char* key, unsigned int type = 0, unsigned int index = 0) {
    mat.AddProperty(&value, 1, key, type, index);
}

// Mirroring counts only together with wrapping: a sampler that mirrors but does not wrap is
// clamped.
int MapMode(bool wrap, bool mirror) {
    if (!wrap) return vxTextureMapMode_Clamp;
    return mirror ? vxTextureMapMode_Mirror : vxTextureMapMode_Wrap;
}

} // namespace

// Makes one material for each library entry whose effect exists, holding only its name for now.
// The index stored under the material's id is its place in mEffectMaterials, which
// BuildMeshesForNode looks up, so this has to run before any mesh is built. Each entry keeps a
// pointer into the parser's effect library, so the parser must outlive mEffectMaterials' use.
void ColladaImporter::BuildMaterials(ColladaParser& parser, vxScene* /*scene*/) {
    for (const auto& entry : parser.mMaterialLibrary) {
        const auto effect = parser.mEffectLibrary.find(entry.second.mEffect);
        // A material whose effect is missing gets no index, so meshes that name it fall back to
        // index 0.
        if (effect == parser.mEffectLibrary.end()) continue;

        std::unique_ptr<vxMaterial> material(new vxMaterial());
        const vxString name(entry.first);
        material->AddProperty(&name, VX_MATKEY_NAME);
        // The size before the append is the index the new entry will get; taking it after
        // emplace_back would be one too high.
        mMaterialIndexById[entry.first] = static_cast<unsigned int>(mEffectMaterials.size());
        mEffectMaterials.emplace_back(&effect->second, material.get());
        // Given up only once the list holds the pointer; if emplace_back throws, the unique_ptr
        // still frees the material.
        material.release();
    }
}

// Turns each effect into properties of the material made for it. It has to run after the meshes
// are built, because BuildMeshesForNode writes the UV sets bound by the instances into the
// effects' samplers, and AddTexture reads them here.
void ColladaImporter::FillMaterials(const ColladaParser& parser, vxScene* /*scene*/) {
    ObjectBudget objects(0);
    for (auto& entry : mEffectMaterials) {
        Collada::Effect& effect = *entry.first;
        vxMaterial& mat = *entry.second;

        int shading;
        // The faceted flag wins over whatever shade type the effect names.
        if (effect.mFaceted) {
            shading = vxShadingMode_Flat;
        } else {
            switch (effect.mShadeType) {
            case Collada::ShadeType::Constant: shading = vxShadingMode_NoShading; break;
            case Collada::ShadeType::Lambert: shading = vxShadingMode_Gouraud; break;
            case Collada::ShadeType::Phong: shading = vxShadingMode_Phong; break;
            case Collada::ShadeType::Blinn: shading = vxShadingMode_Blinn; break;
            default:
                LogWarn("Unrecognized shading mode, using gouraud shading");
                shading = vxShadingMode_Gouraud;
                break;
            }
        }
        AddInt(mat, shading, "$mat.shadingm");
        AddInt(mat, effect.mDoubleSided ? 1 : 0, "$mat.twosided");
        AddInt(mat, effect.mWireframe ? 1 : 0, "$mat.wireframe");

        mat.AddProperty(&effect.mAmbient, 1, "$clr.ambient");
        mat.AddProperty(&effect.mDiffuse, 1, "$clr.diffuse");
        mat.AddProperty(&effect.mSpecular, 1, "$clr.specular");
        mat.AddProperty(&effect.mEmissive, 1, "$clr.emissive");
        mat.AddProperty(&effect.mTransparent, 1, "$clr.transparent");
        mat.AddProperty(&effect.mReflective, 1, "$clr.reflective");

        AddFloat(mat, effect.mShininess, "$mat.shininess");
        AddFloat(mat, effect.mReflectivity, "$mat.reflectivity");
        AddFloat(mat, effect.mRefractIndex, "$mat.refracti");

        const float t = effect.mTransparency;
        if (t >= 0.0f && t < 1.0f) {
            effect.mTransparency = 1.0f - t;
            AddFloat(mat, 1.0f - t, "$mat.opacity");
            mat.AddProperty(&effect.mTransparent, 1, "$clr.transparent");
        }

        struct Slot {
            const Collada::Sampler* sampler;
            vxTextureType type;
        };
        // Two slots do not map to a type of the same name: the ambient texture becomes the
        // lightmap and the bump texture becomes the normal map.
        const Slot slots[] = {
            {&effect.mTexAmbient, vxTextureType_Lightmap},   {&effect.mTexEmissive, vxTextureType_Emissive},
            {&effect.mTexSpecular, vxTextureType_Specular},  {&effect.mTexDiffuse, vxTextureType_Diffuse},
            {&effect.mTexBump, vxTextureType_Normals},       {&effect.mTexTransparent, vxTextureType_Opacity},
            {&effect.mTexReflective, vxTextureType_Reflection},
        };
        for (const Slot& slot : slots) {
            // An empty sampler name means the effect has no texture there. Each type occurs once
            // in the table, so index 0 is free for each.
            if (!slot.sampler->mName.empty()) AddTexture(mat, parser, effect, *slot.sampler, slot.type, 0);
        }
        objects.Take(mat, "Collada: ");
    }
}

// Writes the file reference and the sampler settings under one type and index. The file is
// resolved first: when that fails the slot gets no property at all, rather than settings without a
// texture.
void ColladaImporter::AddTexture(vxMaterial& mat, const ColladaParser& parser, const Collada::Effect& effect,
                               const Collada::Sampler& sampler, vxTextureType type, unsigned int index) {
    vxString file;
    if (!FindFilenameForEffectTexture(parser, effect, sampler.mName, file)) return;
    mat.AddProperty(&file, _VX_MATKEY_TEXTURE_BASE, type, index);

    AddInt(mat, MapMode(sampler.mWrapU, sampler.mMirrorU), _VX_MATKEY_MAPPINGMODE_U_BASE, type, index);
    AddInt(mat, MapMode(sampler.mWrapV, sampler.mMirrorV), _VX_MATKEY_MAPPINGMODE_V_BASE, type, index);
    mat.AddProperty(&sampler.mTransform, 1, _VX_MATKEY_UVTRANSFORM_BASE, type, index);
    AddInt(mat, static_cast<int>(sampler.mOp), _VX_MATKEY_TEXOP_BASE, type, index);
    AddFloat(mat, sampler.mWeighting, _VX_MATKEY_TEXBLEND_BASE, type, index);

    unsigned int uv = sampler.mUVId;
    // No instance bound this channel to a vertex input set, so the set is read from the first
    // number in the channel's name: "TEX1" gives 1, "CHANNEL12" gives 12.
    if (uv == Collada::kUVNotResolved) {
        const std::string& channel = sampler.mUVChannel;
        size_t i = 0;
        while (i < channel.size() && !IsDigit(channel[i]) && channel[i] != '+' && channel[i] != '-') {
            ++i;
        }
        // A sign ahead of the first digit selects set 0, so "uv-2" gives 0 and not 2.
        if (i < channel.size() && (channel[i] == '+' || channel[i] == '-')) {
            uv = 0;
        } else {
            // The marker stays in place when the name has no digit, which leads to the warning and
            // set 0 below.
            unsigned int value = Collada::kUVNotResolved;
            if (i < channel.size()) {
                value = 0;
                for (; i < channel.size() && IsDigit(channel[i]); ++i) {
                    value = value * 10u + static_cast<unsigned int>(channel[i] - '0');
                }
            }
            if (value == Collada::kUVNotResolved) {
                LogWarn("unable to determine UV channel for texture");
                value = 0;
            }
            uv = value;
        }
    }
    AddInt(mat, static_cast<int>(uv), _VX_MATKEY_UVWSRC_BASE, type, index);
}

// Looks up the sampler's channel name in the instance's bindings and stores the input set found
// there. A name without a binding leaves mUVId as it was, and AddTexture then derives the set from
// the name.
void ColladaImporter::ApplyVertexToEffectSemanticMapping(Collada::Sampler& sampler,
                                                       const Collada::SemanticMappingTable& table) {
    const auto it = table.mMap.find(sampler.mUVChannel);
    if (it == table.mMap.end()) return;
    if (it->second.mType != Collada::InputType::Texcoord) {
        LogError("Unexpected effect input mapping");
    }
    sampler.mUVId = it->second.mSet;
}

bool ColladaImporter::FindFilenameForEffectTexture(const ColladaParser& parser, const Collada::Effect& effect,
                                                 const std::string& name, vxString& result) {
    // Sampler -> surface -> image. A chain longer than the parameter list
    // has returned to a name already visited.
    std::string current = name;
    // Counts the parameters followed. A chain without a loop visits each at most once, so with two
    // parameters that name each other the third step exceeds the count of 2 and ends the walk.
    size_t steps = 0;
    for (auto it = effect.mParams.find(current); it != effect.mParams.end(); it = effect.mParams.find(current)) {
        if (++steps > effect.mParams.size()) break;
        current = it->second.mReference;
    }

    // A texture that cannot be found is left out; the material stays.
    auto skip = [](const std::string& why) {
        LogWarn(why, " Skipping it.");
        return false;
    };
    // A loop is treated as an image that was not found, without looking up the name at which the
    // walk happened to stop.
    const auto image = steps > effect.mParams.size() ? parser.mImageLibrary.end() : parser.mImageLibrary.find(current);
    if (image == parser.mImageLibrary.end()) {
        return skip("Unable to resolve effect texture entry \"" + name + "\", ended up at ID \"" + current + "\".");
    }

    const Collada::Image& img = image->second;
    // A file name takes precedence; embedded data is used only when there is none.
    if (!img.mFileName.empty()) {
        result.Set(img.mFileName);
        ConvertPath(result);
        return true;
    }
    if (img.mImageData.empty()) return skip("Invalid texture \"" + current + "\", no data or file reference given.");
    // The byte count is stored in the 32-bit mWidth below and would be cut off there.
    if (img.mImageData.size() > std::numeric_limits<unsigned int>::max()) {
        return skip("Embedded texture \"" + current + "\" is too large.");
    }

    // Each sampler that names the image gets a copy of its data.
    const size_t texels = (img.mImageData.size() + sizeof(vxTexel) - 1) / sizeof(vxTexel);
    // Booked before the allocation: the slot in the texture list, the texture itself and its data
    // rounded up to whole texels.
    mData.Take(sizeof(vxTexture*) + sizeof(vxTexture) + texels * sizeof(vxTexel));
    std::unique_ptr<vxTexture> texture(new vxTexture());
    // For embedded data the width holds the size in bytes and the height stays 0; neither is a
    // size in pixels.
    texture->mWidth = static_cast<unsigned int>(img.mImageData.size());
    texture->mHeight = 0;
    if (img.mEmbeddedFormat.size() > 3) {
        LogWarn("texture format hint is too long, truncating to 3 characters");
    }
    for (size_t i = 0; i < 3 && i < img.mEmbeddedFormat.size(); ++i) texture->achFormatHint[i] = img.mEmbeddedFormat[i];
    // Zero-initialised, so the bytes between the end of the data and the end of the last texel are
    // defined.
    texture->pcData = new vxTexel[texels]();
    std::memcpy(texture->pcData, img.mImageData.data(), img.mImageData.size());

    // The reference is an asterisk and the index the texture is about to get, "*0" for the first,
    // so it must be formed before push_back.
    result.Set("*" + std::to_string(mTextureList.size()));
    mTextureList.push_back(texture.get());
    texture.release();
    return true;
}

void ColladaImporter::ConvertPath(vxString& path) {
    std::string in(path.data, path.length);
    if (in.compare(0, 7, "file://") == 0) in.erase(0, 7);
    if (in.size() >= 3 && in[0] == '/' && IsLetter(in[1]) && in[2] == ':') {
        in.erase(0, 1);
    }

    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // Both digits must be present; a percent sign too near the end is copied as it stands.
        // "%20" gives 2 * 16 + 0 = 32, a space.
        if (in[i] == '%' && i + 2 < in.size()) {
            int value = 0;
            const int high = HexDigitValue(in[i + 1]);
            if (high >= 0) {
                value = high;
                const int low = HexDigitValue(in[i + 2]);
                if (low >= 0) value = value * 16 + low;
            }
            // An escape that decodes to 0 would cut the path short; it stays as written.
            if (value & 0xff) {
                out.push_back(static_cast<char>(value & 0xff));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    path.Set(out);
}

} // namespace Vorlix

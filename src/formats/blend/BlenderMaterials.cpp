// Materials and texture references of a .blend scene; packed images become
// embedded textures.
#include "formats/blend/BlenderIntermediate.h"
#include "formats/blend/BlenderImporter.h"

#include <vorlix/material.h>
#include <vorlix/texture.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Vorlix {

namespace {

// The table has 16 entries, matching the range check: 11 gives "Musgrave", while 0, 14, 15 and
// numbers outside the table give "<Unknown>".
const char* TextureTypeName(int type) {
    static const char* const names[] = {"<Unknown>", "Clouds", "Wood",  "Marble",  "Magic",    "Blend",
                                        "Stucci",    "Noise",  "Image", "Plugin",  "EnvMap",   "Musgrave",
                                        "Voronoi",   "DistortedNoise", "<Unknown>", "<Unknown>"};
    return type >= 0 && type < 16 ? names[type] : "<Unknown>";
}

// A fixed-size name field may be filled to its last byte without a terminator; strnlen stops at
// the capacity instead of running on.
std::string Bounded(const char* text, size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

void AddColor(vxMaterial* m, float r, float g, float b, const char* key) {
    const vxColor3D c(r, g, b);
    m->AddProperty(&c, 1, key, 0, 0);
}

} // namespace

// Runs after the meshes are converted, since they fill conv.blenderMaterials and mark themselves
// when they lack a material. The second loop appends one vxMaterial per entry in the same order,
// so that mMaterialIndex is valid for conv.materials too.
void BlenderImporter::BuildMaterials(Blender::ConversionData& conv) {
    conv.materials.reserve(conv.blenderMaterials.size());

    for (size_t i = 0; i < conv.meshes.size(); ++i) {
        vxMesh* mesh = conv.meshes[i];
        // 0xffffffff is the mark MaterialMeshes::MaterialIndex leaves for a mesh without a
        // material; other indices are final already.
        if (mesh->mMaterialIndex != 0xffffffffu) continue;
        if (!conv.defaultMaterial) {
            auto p = std::make_shared<Blender::Material>();
            p->id.name = "MADefaultMaterial";
            p->r = p->g = p->b = 0.6f;
            p->specr = p->specg = p->specb = 0.6f;
            conv.defaultMaterial = p;
            // Appended at the end so that indices already given to meshes stay right: with three
            // materials present, the default becomes number 3. Later marked meshes share it.
            conv.blenderMaterials.push_back(p);
            LogInfo("Adding default material ...");
        }
        for (size_t k = 0; k < conv.blenderMaterials.size(); ++k) {
            if (conv.blenderMaterials[k] == conv.defaultMaterial) mesh->mMaterialIndex = static_cast<unsigned int>(k);
        }
    }

    for (const std::shared_ptr<Blender::Material>& mat : conv.blenderMaterials) {
        // Texture numbers count per type within one material, so they restart at zero here, while
        // proceduralCount runs on over the whole scene.
        std::fill(std::begin(conv.nextTexture), std::end(conv.nextTexture), 0u);

        vxMaterial* out = new vxMaterial();
        // Handed to the owning list before anything is added, so a throw while resolving textures
        // does not leak it.
        conv.materials.push_back(out);

        const vxString name(mat->id.Name());
        out->AddProperty(&name, VX_MATKEY_NAME);

        // A black diffuse colour writes neither diffuse nor emissive. Emission scales the diffuse
        // colour: emit 0.5 with r 0.6 gives 0.3.
        if (mat->r || mat->g || mat->b) {
            AddColor(out, mat->r, mat->g, mat->b, "$clr.diffuse");
            if (mat->emit) AddColor(out, mat->emit * mat->r, mat->emit * mat->g, mat->emit * mat->b, "$clr.emissive");
        }
        AddColor(out, mat->specr, mat->specg, mat->specb, "$clr.specular");
        // A zero hardness leaves the shininess key out; other values are copied to a float so that
        // the property is stored as one.
        if (mat->har) {
            const float har = mat->har;
            out->AddProperty(&har, 1, "$mat.shininess", 0, 0);
        }
        AddColor(out, mat->ambr, mat->ambg, mat->ambb, "$clr.ambient");
        AddColor(out, mat->mirr, mat->mirg, mat->mirb, "$clr.reflective");

        for (const auto& slot : mat->mtex) {
            if (slot) ResolveTexture(out, mat.get(), slot.get(), conv);
        }
    }
}

// Empty slots and types outside 1 to 15 are dropped without a message. An image type without an
// image is logged and skipped, and the material goes on with its next slot.
void BlenderImporter::ResolveTexture(vxMaterial* out, const Blender::Material* mat, const Blender::MTex* tex,
                                     Blender::ConversionData& conv) {
    const Blender::Tex* rtex = tex->tex.get();
    if (!rtex || rtex->type <= 0 || rtex->type > 15) return;
    if (rtex->type == Blender::Tex_Image) {
        if (!rtex->ima) {
            LogError("A texture claims to be an Image, but no image reference is given");
            return;
        }
        ResolveImage(out, mat, tex, rtex->ima.get(), conv);
        return;
    }
    LogWarn(std::string("Encountered a texture with an unsupported type: ") + TextureTypeName(rtex->type));
    AddSentinelTexture(out, mat, tex, conv);
}

// Leaves a placeholder name for a texture that cannot be converted, such as
// "Procedural,num=0,type=Clouds" for the first one in the scene. It takes a diffuse slot whatever
// the texture maps to. tex->tex must not be null, which ResolveTexture has checked.
void BlenderImporter::AddSentinelTexture(vxMaterial* out, const Blender::Material*, const Blender::MTex* tex,
                                         Blender::ConversionData& conv) {
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), "Procedural,num=%u,type=%s", conv.proceduralCount++,
                  TextureTypeName(tex->tex->type));
    const vxString name{std::string(buffer)};
    out->AddProperty(&name, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, conv.nextTexture[vxTextureType_Diffuse]++));
}

void BlenderImporter::ResolveImage(vxMaterial* out, const Blender::Material*, const Blender::MTex* tex,
                                   const Blender::Image* img, Blender::ConversionData& conv) {
    vxString name;
    const std::string imageName = Bounded(img->name, sizeof(img->name));
    // A packed image without bytes is no texture: the image's file is named instead.
    const bool hasBytes = img->packedfile && img->packedfile->size != 0;
    if (img->packedfile && !hasBytes) LogWarn("The packed image " + imageName + " holds no bytes; its file name is used");
    if (hasBytes) {
        // The name is the index the texture is about to get, so it must be built before the
        // push_back below: the first packed image becomes "*0".
        name = "*" + std::to_string(conv.textures.size());

        const Blender::PackedFile& packed = *img->packedfile;
        if (!packed.data) ThrowException("A packed image has no data");
        Blender::BlendReader& reader = *conv.database.reader;
        // A negative size is refused first. The size is then compared with the room behind the
        // start, so no sum can wrap: with limit 1000 and start 900, a size of 150 exceeds the 100
        // bytes left.
        if (packed.size < 0 || packed.data->val > reader.GetReadLimit() ||
            static_cast<uint64_t>(packed.size) > reader.GetReadLimit() - packed.data->val) {
            throw DeadlyImportError("End of file or read limit was reached");
        }
        vxTexture* t = new vxTexture();
        conv.textures.push_back(t);
        // Height zero with the byte count as width marks data kept in its file format, not decoded
        // pixels.
        t->mHeight = 0;
        t->mWidth = static_cast<unsigned int>(packed.size);
        // The dot's extension, lower-cased, as the format hint.
        const size_t dot = imageName.rfind('.');
        const std::string ext = dot == std::string::npos ? imageName : imageName.substr(dot + 1);
        // Three characters at most, padded with zeros: "photo.JPEG" gives "jpe". A name without a
        // dot contributes its own first three characters.
        for (size_t i = 0; i < 3; ++i) {
            t->achFormatHint[i] = i < ext.size() ? static_cast<char>(std::tolower(static_cast<unsigned char>(ext[i]))) : '\0';
        }
        t->achFormatHint[3] = '\0';
        auto* bytes = new uint8_t[static_cast<size_t>(packed.size)];
        t->pcData = reinterpret_cast<vxTexel*>(bytes);
        // This moves the database's shared reader, so nothing after it may count on the earlier
        // position.
        reader.SetCurrentPos(static_cast<unsigned int>(packed.data->val));
        reader.CopyAndAdvance(bytes, static_cast<size_t>(packed.size));
        LogInfo("Reading embedded texture, original file was " + imageName);
    } else {
        name = imageName;
    }

    vxTextureType type = vxTextureType_Unknown;
    const int mapto = tex->mapto;
    // The first matching flag wins, so a texture mapped to both colour and normal becomes diffuse
    // and gets no bump scaling. With no match the type stays unknown and the texture is still
    // added.
    if (mapto & Blender::MapTo_COL) {
        type = vxTextureType_Diffuse;
    } else if (mapto & Blender::MapTo_NORM) {
        type = (tex->tex->imaflag & Blender::ImageFlag_NormalMap) ? vxTextureType_Normals : vxTextureType_Height;
        out->AddProperty(&tex->norfac, 1, "$mat.bumpscaling", 0, 0);
    } else if (mapto & Blender::MapTo_COLSPEC) {
        type = vxTextureType_Specular;
    } else if (mapto & Blender::MapTo_COLMIR) {
        type = vxTextureType_Reflection;
    } else if (mapto & Blender::MapTo_SPEC) {
        type = vxTextureType_Shininess;
    } else if (mapto & Blender::MapTo_EMIT) {
        type = vxTextureType_Emissive;
    } else if (mapto & Blender::MapTo_AMB) {
        type = vxTextureType_Ambient;
    } else if (mapto & Blender::MapTo_DISPLACE) {
        type = vxTextureType_Displacement;
    }
    // Each type has its own counter: two diffuse textures get numbers 0 and 1, and a specular one
    // after them gets 0.
    out->AddProperty(&name, VX_MATKEY_TEXTURE(type, conv.nextTexture[type]++));
}

} // namespace Vorlix

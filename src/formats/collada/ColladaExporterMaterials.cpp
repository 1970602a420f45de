// The Collada writer's material side: embedded textures as files, the
// material summaries, and the image, effect and material libraries.
#include "formats/collada/ColladaExporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/material.h>
#include <vorlix/scene.h>
#include <vorlix/texture.h>

#include "common/Bitmap.h"
#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"
#include "common/fast_atof.h"

#include <cstdint>
#include <cstring>
#include <exception>

namespace Vorlix {

namespace {

// The seven slots, in the order of the image entries.
struct SlotInfo {
    // Pointer to the Material member, so that reading, counting and writing can loop over the
    // slots instead of naming each one.
    ColladaExporter::Surface ColladaExporter::Material::*slot;
    vxTextureType kind;
    // Null for a slot that can only hold a texture; ReadMaterialSurface then looks for no colour.
    const char* colourKey;
    // Has to equal "-" + word + "-image", because WriteTextureParamEntry builds its reference to
    // the image from word.
    const char* imageSuffix;
    const char* word;
};

// The enum below indexes this table, so a row moved or added here needs the same change there.
const SlotInfo kSlots[] = {
    {&ColladaExporter::Material::mAmbient, vxTextureType_Ambient, "$clr.ambient", "-ambient-image", "ambient"},
    {&ColladaExporter::Material::mDiffuse, vxTextureType_Diffuse, "$clr.diffuse", "-diffuse-image", "diffuse"},
    {&ColladaExporter::Material::mSpecular, vxTextureType_Specular, "$clr.specular", "-specular-image", "specular"},
    {&ColladaExporter::Material::mEmissive, vxTextureType_Emissive, "$clr.emissive", "-emission-image", "emission"},
    {&ColladaExporter::Material::mReflective, vxTextureType_Reflection, "$clr.reflective", "-reflective-image",
     "reflective"},
    {&ColladaExporter::Material::mTransparent, vxTextureType_Opacity, "$clr.transparent", "-transparent-image",
     "transparent"},
    {&ColladaExporter::Material::mNormal, vxTextureType_Normals, nullptr, "-normal-image", "normal"},
};

enum { kAmbient, kDiffuse, kSpecular, kEmissive, kReflective, kTransparent, kNormal };

} // namespace

// ---------------------------------------------------------------------------
std::string ColladaExporter::TextureFileName(const std::string& baseName, unsigned int index, const vxTexture& texture) {
    // Numbers in file names start at 1 while the scene counts from 0: index 0 becomes "0001",
    // index 41 "0042". Widening before the addition keeps the largest index from wrapping to 0.
    std::string number = std::to_string(static_cast<uint64_t>(index) + 1);
    // Pads to four digits; longer numbers are kept whole, so names stay distinct past 9999
    // textures.
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    // Raw texels are written as a bitmap. The hint of compressed data comes
    // from the model file: only letters and digits of it reach the name, so
    // that it cannot lead the file out of its folder.
    std::string extension;
    if (texture.mHeight) {
        extension = "bmp";
    } else {
        // The length is bounded by the array size because the hint may fill the array without a
        // terminating zero.
        extension.assign(texture.achFormatHint, strnlen(texture.achFormatHint, sizeof texture.achFormatHint));
        for (char& c : extension) {
            // A hint such as "a/b" becomes "a_b".
            if (!IsLetterOrDigit(c)) c = '_';
        }
    }
    return baseName + "_texture_" + number + "." + extension;
}

// Must run before ReadMaterials, which resolves "*n" paths through the names collected here.
void ColladaExporter::WriteTextures() {
    for (unsigned int i = 0; i < mScene->mNumTextures; ++i) {
        const vxTexture* texture = mScene->mTextures[i];
        const std::string name = TextureFileName(mBaseName, i, *texture);
        const std::string path = mFolder + name;

        // Without a file system the stream stays null and takes the same failure path as a file
        // that cannot be opened.
        ScopedStream stream(mFileSystem ? mFileSystem->Open(path.c_str(), "wb") : nullptr, IOStreamCloser{mFileSystem});
        if (!stream) throw DeadlyImportError("could not open output texture file: " + path);

        bool written;
        if (!texture->mHeight) {
            // With a height of 0 the width is the size of the compressed data in bytes. It is
            // written as one item, so a result of 1 means all of it arrived; a width of 0 leaves
            // an empty file and counts as success.
            written = !texture->mWidth || stream->Write(texture->pcData, texture->mWidth, 1) == 1;
        } else {
            written = Bitmap::Save(texture, stream.get());
        }
        stream->Flush();
        if (!written) throw DeadlyImportError("could not write output texture file: " + path);
        // Recorded only after a successful write, under the scene's index from 0 and not the
        // number in the file name.
        mTextureFileNames[i] = name;
    }
}

// ---------------------------------------------------------------------------
void ColladaExporter::ReadMaterials() {
    // Starts from default entries, one per scene material, so that list positions match the
    // scene's material indices even where a material is null.
    mMaterialList.assign(mScene->mNumMaterials, Material());
    mTexturedSlots = 0;
    for (unsigned int i = 0; i < mScene->mNumMaterials; ++i) {
        const vxMaterial* mat = mScene->mMaterials[i];
        Material& out = mMaterialList[i];

        vxString name;
        // Stands in for a null material or one without a name: material 3 then becomes "m3mat".
        std::string text = "mat";
        if (mat && vxGetMaterialString(mat, VX_MATKEY_NAME, &name) == vxReturn_SUCCESS) {
            text.assign(name.data, strnlen(name.data, name.length));
        }
        // The leading "m" makes the id start with a letter, as xs:ID demands, even when the index
        // or name would start it with a digit. Material 1 named "Dark Steel" becomes
        // "m1Dark_Steel".
        std::string id = "m" + std::to_string(i) + text;
        for (char& c : id) {
            if (!IsLetterOrDigit(c)) c = '_';
        }
        // "m1" "2x" and "m12" "x" would meet.
        out.mName = UniqueId(id);
        mMaterialIds.insert(out.mName);

        // The default for null materials, for materials without a usable shading property and for
        // modes the switch does not list.
        out.mShadingModel = "phong";
        if (!mat) continue;

        const vxMaterialProperty* shading = nullptr;
        // Type, size and pointer are all checked first, since the copy below reads four raw bytes
        // from the property.
        if (vxGetMaterialProperty(mat, VX_MATKEY_SHADING_MODEL, &shading) == vxReturn_SUCCESS && shading &&
            shading->mType == vxPropertyTypeInfo_Integer && shading->mDataLength >= 4 && shading->mData) {
            int32_t mode;
            // Copied rather than read through a cast pointer, because the property's bytes need
            // not be aligned for an int32_t.
            std::memcpy(&mode, shading->mData, sizeof mode);
            switch (mode) {
            case vxShadingMode_Phong: out.mShadingModel = "phong"; break;
            case vxShadingMode_Blinn: out.mShadingModel = "blinn"; break;
            case vxShadingMode_NoShading: out.mShadingModel = "constant"; break;
            case vxShadingMode_Gouraud: out.mShadingModel = "lambert"; break;
            default: break;
            }
        }

        // Needs mTextureFileNames to be filled, and throws when a slot names an embedded texture
        // that is not in it.
        for (const SlotInfo& s : kSlots) ReadMaterialSurface(out.*(s.slot), mat, s.kind, s.colourKey, 0, 0);

        out.mShininess.mExists = vxGetMaterialFloatArray(mat, VX_MATKEY_SHININESS, &out.mShininess.mValue, nullptr) ==
                                 vxReturn_SUCCESS;
        out.mTransparency.mExists =
            vxGetMaterialFloatArray(mat, VX_MATKEY_OPACITY, &out.mTransparency.mValue, nullptr) == vxReturn_SUCCESS;
        // The scene stores opacity, the document gets its complement: 0.25 becomes 0.75. For a
        // missing opacity this turns the default 0 into 1, but mExists is false then and
        // WriteFloatEntry writes nothing.
        out.mTransparency.mValue = 1.f - out.mTransparency.mValue;
        out.mIndexOfRefraction.mExists =
            vxGetMaterialFloatArray(mat, VX_MATKEY_REFRACTI, &out.mIndexOfRefraction.mValue, nullptr) ==
            vxReturn_SUCCESS;

        // Only texture slots count, not colours; WriteMaterials uses the total to decide whether
        // an image library is needed.
        for (const SlotInfo& s : kSlots) {
            if (!(out.*(s.slot)).mTexture.empty()) ++mTexturedSlots;
        }
    }
}

void ColladaExporter::ReadMaterialSurface(Surface& out, const vxMaterial* material, vxTextureType kind,
                                          const char* colourKey, size_t keyKind, size_t keyIndex) {
    // A texture wins over a colour: once a usable path is found the function returns without
    // reading the colour. Only the first texture of the kind is used.
    if (vxGetMaterialTextureCount(material, kind) != 0) {
        vxString path;
        unsigned int uv = 0;
        // A failed lookup or an empty path falls through to the colour instead of giving a slot
        // that exists but names nothing.
        if (vxGetMaterialTexture(material, kind, 0, &path, nullptr, &uv, nullptr, nullptr, nullptr, nullptr) ==
                vxReturn_SUCCESS &&
            path.length && path.data[0]) {
            const std::string text(path.data, strnlen(path.data, path.length));
            if (text[0] == '*') {
                // "*n": the scene's embedded texture n, written beside the document.
                const std::string number = text.substr(1);
                uint64_t index;
                try {
                    // Throws when no digits follow the '*'; the handlers below turn that into the
                    // one exception type the exporter promises.
                    index = strtoul10_64(number.c_str());
                } catch (const DeadlyImportError&) {
                    // Passed on as it is, so that the general handler below does not wrap it anew.
                    throw;
                } catch (const std::exception& e) {
                    throw DeadlyImportError(e.what());
                }
                // The range is tested before narrowing: 4294967296 would otherwise be cut to 0 and
                // wrongly match the first texture.
                const auto found = index <= UINT32_MAX ? mTextureFileNames.find(static_cast<unsigned int>(index))
                                                       : mTextureFileNames.end();
                if (found == mTextureFileNames.end()) {
                    throw DeadlyImportError("could not find embedded texture at index " + number);
                }
                // The bare file name without the folder, since the texture lies beside the
                // document and the path is relative to it.
                out.mTexture = found->second;
            } else {
                out.mTexture = text;
            }
            out.mExists = true;
            out.mChannel = uv;
            return;
        }
    }
    // A missing colour leaves mExists false, and WriteTextureColorEntry then omits the whole
    // element.
    if (colourKey) {
        out.mExists = vxGetMaterialColor(material, colourKey, static_cast<unsigned int>(keyKind),
                                         static_cast<unsigned int>(keyIndex), &out.mColor) == vxReturn_SUCCESS;
    }
}

// ---------------------------------------------------------------------------
std::string ColladaExporter::EscapeImagePath(const std::string& path) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // A '%' already in the path is not among the kept characters and becomes "%25", so
        // unescaping gives back the same name. A hyphen is escaped too, as "%2d".
        if (IsLetterOrDigit(c) || c == '.' || c == '/' || c == '_') {
            out += c;
        } else if (c == '\\') {
            out += '/';
        } else {
            // Always two digits: readers take the two characters after '%'.
            const unsigned char b = static_cast<unsigned char>(c);
            // The byte is taken as unsigned so that both shifts give an index from 0 to 15: a
            // space, 0x20, becomes "%20", and 0xE9 becomes "%e9".
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

void ColladaExporter::WriteImageEntry(const Surface& slot, const std::string& imageId) {
    // Slots that hold only a colour, or nothing, have no image.
    if (slot.mTexture.empty()) return;
    BeginLine().Append("<image id=\"").Append(imageId).Append("\">");
    EndLine();
    PushIndent();
    // Escaping also removes '<' and '&', so the path needs no further XML escaping.
    BeginLine().Append("<init_from>").Append(EscapeImagePath(slot.mTexture)).Append("</init_from>");
    EndLine();
    PopIndent();
    Line("</image>");
}

// Writes the two-step chain the common profile uses: the sampler names the surface, and the
// surface names the image. The technique refers only to the sampler.
void ColladaExporter::WriteTextureParamEntry(const Surface& slot, const std::string& word,
                                             const std::string& materialName) {
    if (slot.mTexture.empty()) return;
    const std::string prefix = materialName + "-" + word;
    BeginLine().Append("<newparam sid=\"").Append(prefix).Append("-surface\">");
    EndLine();
    PushIndent();
    Line("<surface type=\"2D\">");
    PushIndent();
    // Gives the id that WriteImageEntry wrote, such as "m0Steel-diffuse-image" for word "diffuse".
    BeginLine().Append("<init_from>").Append(prefix).Append("-image</init_from>");
    EndLine();
    PopIndent();
    Line("</surface>");
    PopIndent();
    Line("</newparam>");

    BeginLine().Append("<newparam sid=\"").Append(prefix).Append("-sampler\">");
    EndLine();
    PushIndent();
    Line("<sampler2D>");
    PushIndent();
    BeginLine().Append("<source>").Append(prefix).Append("-surface</source>");
    EndLine();
    PopIndent();
    Line("</sampler2D>");
    PopIndent();
    Line("</newparam>");
}

void ColladaExporter::WriteTextureColorEntry(const Surface& slot, const std::string& element,
                                             const std::string& samplerId) {
    // An absent slot leaves out its element entirely, so that no made-up black is written in its
    // place.
    if (!slot.mExists) return;
    BeginLine().Append('<').Append(element).Append('>');
    EndLine();
    PushIndent();
    TextOutput& out = BeginLine();
    if (!slot.mTexture.empty()) {
        // The channel is the material's UV set index: set 1 gives "CHANNEL1".
        out.Append("<texture texture=\"").Append(samplerId).Append("\" texcoord=\"CHANNEL");
        out.AppendUInt(slot.mChannel).Append("\" />");
    } else {
        // All four components are written here, alpha included. AppendNumber replaces NaN and
        // infinities with 0, which keeps the text a valid number list.
        out.Append("<color sid=\"").Append(element).Append("\">");
        AppendNumber(slot.mColor.r).Append("   ");
        AppendNumber(slot.mColor.g).Append("   ");
        AppendNumber(slot.mColor.b).Append("   ");
        AppendNumber(slot.mColor.a).Append("</color>");
    }
    EndLine();
    PopIndent();
    BeginLine().Append("</").Append(element).Append('>');
    EndLine();
}

void ColladaExporter::WriteFloatEntry(const Property& value, const std::string& element) {
    // Properties the material did not set are left out, so readers fall back on their own
    // defaults.
    if (!value.mExists) return;
    BeginLine().Append('<').Append(element).Append('>');
    EndLine();
    PushIndent();
    BeginLine().Append("<float sid=\"").Append(element).Append("\">");
    AppendNumber(value.mValue).Append("</float>");
    EndLine();
    PopIndent();
    BeginLine().Append("</").Append(element).Append('>');
    EndLine();
}

void ColladaExporter::WriteMaterials() {
    // COLLADA libraries may not be empty, so a scene without materials gets none of the three.
    if (mMaterialList.empty()) return;

    if (mTexturedSlots) {
        Line("<library_images>");
        PushIndent();
        // Images are written per slot and not shared: two slots with the same file get two
        // entries, each with an id derived from its own material and slot.
        for (const Material& m : mMaterialList) {
            for (const SlotInfo& s : kSlots) WriteImageEntry(m.*(s.slot), m.mName + s.imageSuffix);
        }
        PopIndent();
        Line("</library_images>");
    }

    // Parameters, then colours and factors, in the order the common profile
    // wants them; each shading model holds only some of them.
    static const int kParamOrder[] = {kEmissive, kAmbient, kDiffuse, kSpecular, kReflective, kTransparent, kNormal};
    Line("<library_effects>");
    PushIndent();
    for (const Material& m : mMaterialList) {
        const std::string& name = m.mName;
        // Depends on the names set in ReadMaterials; "constant" is the only unlit one, and
        // "lambert" is lit but has no specular part.
        const bool lit = m.mShadingModel != "constant";
        const bool specular = m.mShadingModel == "phong" || m.mShadingModel == "blinn";
        // An unlit surface shows its emission; one without an emission of
        // its own (none, or black) shows its diffuse colour or texture there.
        const Surface& emissive = m.mEmissive;
        // A texture always counts as emission of its own, whatever the colour. Alpha plays no
        // part, so a black emission with alpha 1 still counts as none.
        const bool ownEmission = !emissive.mTexture.empty() ||
                                 (emissive.mExists && (emissive.mColor.r || emissive.mColor.g || emissive.mColor.b));
        const int emission = !lit && !ownEmission && m.mDiffuse.mExists ? kDiffuse : kEmissive;
        bool written[7] = {};
        written[emission] = written[kReflective] = written[kTransparent] = written[kNormal] = true;
        written[kAmbient] = written[kDiffuse] = lit;
        written[kSpecular] = specular;

        BeginLine().Append("<effect id=\"").Append(name).Append("-fx\" name=\"").Append(name).Append("\">");
        EndLine();
        PushIndent();
        Line("<profile_COMMON>");
        PushIndent();
        for (const int slot : kParamOrder) {
            if (written[slot]) WriteTextureParamEntry(m.*(kSlots[slot].slot), kSlots[slot].word, name);
        }

        Line("<technique sid=\"standard\">");
        PushIndent();
        BeginLine().Append('<').Append(m.mShadingModel).Append('>');
        EndLine();
        PushIndent();
        // Slot and element name are passed separately because they can differ, as with the normal
        // slot, which is written as "bump".
        const auto colour = [&](int slot, const char* element) {
            WriteTextureColorEntry(m.*(kSlots[slot].slot), element, name + "-" + kSlots[slot].word + "-sampler");
        };
        // The calls from here to the index of refraction follow the child order the schema fixes
        // for shading elements, so they cannot be rearranged freely.
        colour(emission, "emission");
        if (lit) {
            colour(kAmbient, "ambient");
            colour(kDiffuse, "diffuse");
        }
        if (specular) {
            colour(kSpecular, "specular");
            // Shininess belongs with the specular term: a value read for a lambert or constant
            // material is dropped here.
            WriteFloatEntry(m.mShininess, "shininess");
        }
        colour(kReflective, "reflective");
        colour(kTransparent, "transparent");
        WriteFloatEntry(m.mTransparency, "transparency");
        WriteFloatEntry(m.mIndexOfRefraction, "index_of_refraction");
        PopIndent();
        BeginLine().Append("</").Append(m.mShadingModel).Append('>');
        EndLine();
        // Tests the texture rather than mExists; the normal slot has no colour key, so without a
        // texture there is nothing to write.
        if (!m.mNormal.mTexture.empty()) {
            // The common profile has no bump slot: it goes into an extra
            // technique, where readers look for it.
            Line("<extra>");
            PushIndent();
            Line("<technique profile=\"FCOLLADA\">");
            PushIndent();
            colour(kNormal, "bump");
            PopIndent();
            Line("</technique>");
            PopIndent();
            Line("</extra>");
        }
        PopIndent();
        Line("</technique>");
        PopIndent();
        Line("</profile_COMMON>");
        PopIndent();
        Line("</effect>");
    }
    PopIndent();
    Line("</library_effects>");

    // Each material is a thin entry that points to the effect of the same name plus "-fx"; the ids
    // must match those of the effect loop above.
    Line("<library_materials>");
    PushIndent();
    for (const Material& m : mMaterialList) {
        // The id doubles as the name. It holds only ASCII letters, digits and '_', so it goes into
        // the attributes unescaped.
        BeginLine().Append("<material id=\"").Append(m.mName).Append("\" name=\"").Append(m.mName).Append("\">");
        EndLine();
        PushIndent();
        BeginLine().Append("<instance_effect url=\"#").Append(m.mName).Append("-fx\"/>");
        EndLine();
        PopIndent();
        Line("</material>");
    }
    PopIndent();
    Line("</library_materials>");
}

} // namespace Vorlix

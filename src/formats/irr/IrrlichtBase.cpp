/*
 * Turns Irrlicht XML elements into typed name/value pairs and gathers a run of them into one
 * material. ParseMaterial walks the nodes, has the matching property reader fill a pair from the
 * current element, and passes it to MaterialBuilder, which writes to the vxMaterial and to the
 * caller's flags. Those flags are shared state: the material type sets them, and the second
 * texture and the lightmap blending read them later, so the type has to precede the textures it
 * governs. Number texts that fail to parse leave as DeadlyImportError naming the element and
 * attribute.
 */
#include "formats/irr/IrrlichtBase.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include "common/AsciiCase.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <stdexcept>

namespace Vorlix {

namespace {

// Material type texts and the flags each one sets.
const struct {
    const char* name;
    // Every lightmap variant also carries the plain Lightmap bit, so SecondLayer and Finish can
    // test that one bit and look at the variant bits just for the blend.
    unsigned int flags;
} kMaterialTypes[] = {
    {"trans_vertex_alpha", IrrMatFlag_TransVertexAlpha},
    {"lightmap", IrrMatFlag_Lightmap},
    {"solid_2layer", IrrMatFlag_Solid2Layer},
    {"lightmap_m2", IrrMatFlag_Lightmap | IrrMatFlag_LightmapM2},
    {"lightmap_m4", IrrMatFlag_Lightmap | IrrMatFlag_LightmapM4},
    {"lightmap_light", IrrMatFlag_Lightmap | IrrMatFlag_LightmapLight},
    {"lightmap_light_m2", IrrMatFlag_Lightmap | IrrMatFlag_LightmapLightM2},
    {"lightmap_light_m4", IrrMatFlag_Lightmap | IrrMatFlag_LightmapLightM4},
    {"lightmap_add", IrrMatFlag_Lightmap | IrrMatFlag_LightmapAdd},
    {"normalmap_solid", IrrMatFlag_NormalMap},
    {"parallaxmap_solid", IrrMatFlag_NormalMap},
    {"normalmap_trans_vertex_alpha", IrrMatFlag_NormalMap | IrrMatFlag_TransVertexAlpha},
    {"parallaxmap_trans_vertex_alpha", IrrMatFlag_NormalMap | IrrMatFlag_TransVertexAlpha},
    {"normalmap_trans_add", IrrMatFlag_NormalMap | IrrMatFlag_Lightmap},
    {"parallaxmap_trans_add", IrrMatFlag_NormalMap | IrrMatFlag_Lightmap},
};

// Texture type and index of the second layer, by the flags; false when none explains it.
bool SecondLayer(unsigned int flags, unsigned int& type, unsigned int& index) {
    // Index 0 suits the lightmap and normal types, which have a slot range of their own.
    index = 0;
    // The order settles combined flags: normalmap_trans_add sets both NormalMap and Lightmap, and
    // its second texture is filed as a lightmap.
    if (flags & IrrMatFlag_Lightmap) {
        type = vxTextureType_Lightmap;
    } else if (flags & IrrMatFlag_NormalMap) {
        type = vxTextureType_Normals;
    } else if (flags & IrrMatFlag_Solid2Layer) {
        type = vxTextureType_Diffuse;
        // Texture1 already sits in diffuse slot 0, so a second diffuse layer goes to slot 1.
        index = 1;
    } else {
        // type is left unset here, so a caller may use it only after a true result.
        return false;
    }
    return true;
}

void AddString(vxMaterial* mat, const std::string& text, const char* key, unsigned int type, unsigned int index) {
    const vxString value(text);
    mat->AddProperty(&value, key, type, index);
}

void AddWrapMode(vxMaterial* mat, const std::string& mode, unsigned int type, unsigned int index) {
    // The format gives one mode per layer, which is stored for both the U and the V axis.
    const int value = IrrlichtBase::ConvertMappingMode(mode);
    mat->AddProperty(&value, 1, _VX_MATKEY_MAPPINGMODE_U_BASE, type, index);
    mat->AddProperty(&value, 1, _VX_MATKEY_MAPPINGMODE_V_BASE, type, index);
}

// One vector component and the comma after it (not after the last one).
const char* ReadComponent(const char* c, float& out, bool last) {
    SkipSpaces(&c);
    c = fast_atoreal_move<float>(c, out, true);
    // Whatever follows the last number is not looked at.
    if (last) return c;
    SkipSpaces(&c);
    if (*c == ',') {
        ++c;
        SkipSpaces(&c);
    } else {
        // A missing comma is logged but does not stop the read: "1 2 3" still fills three
        // components, with two errors logged.
        DefaultLogger::get()->error("IRR(MESH): Expected comma in vector definition");
    }
    return c;
}


// Turns the elements of one material block into material properties. The
// texture layers are numbered in the order the file gives them; the type
// decides where the second one goes.
class MaterialBuilder {
public:
    // Both references are kept, so the material and the flags must outlive the builder. The flags
    // have to be zero at the start, because an unknown or plain type leaves them as they are.
    MaterialBuilder(vxMaterial& mat, unsigned int& flags) : mMat(mat), mFlags(flags) {}

    // Property names are matched with their exact case, unlike the element names in ParseMaterial;
    // other names are dropped without a message.
    void Color(const IrrlichtBase::HexProperty& prop) {
        const vxColor4D color = IrrlichtBase::ColorFromARGB(prop.value);
        if (prop.name == "Diffuse") {
            mMat.AddProperty(&color, 1, VX_MATKEY_COLOR_DIFFUSE);
        } else if (prop.name == "Ambient") {
            mMat.AddProperty(&color, 1, VX_MATKEY_COLOR_AMBIENT);
        } else if (prop.name == "Specular") {
            mMat.AddProperty(&color, 1, VX_MATKEY_COLOR_SPECULAR);
        }
    }

    void Float(const IrrlichtBase::FloatProperty& prop) {
        if (prop.name == "Shininess") mMat.AddProperty(&prop.value, 1, VX_MATKEY_SHININESS);
    }

    void Bool(const IrrlichtBase::BoolProperty& prop) {
        if (prop.name == "Wireframe") {
            const int value = prop.value ? 1 : 0;
            mMat.AddProperty(&value, 1, VX_MATKEY_ENABLE_WIREFRAME);
        } else if (prop.name == "GouraudShading") {
            const int value = prop.value ? vxShadingMode_Gouraud : vxShadingMode_NoShading;
            mMat.AddProperty(&value, 1, VX_MATKEY_SHADING_MODEL);
        } else if (prop.name == "BackfaceCulling") {
            // Culling back faces is the opposite of two-sided, hence the swapped values.
            const int value = prop.value ? 0 : 1;
            mMat.AddProperty(&value, 1, VX_MATKEY_TWOSIDED);
        }
    }

    // A texture or enum element: the type, a texture layer or its wrap mode.
    void Text(const IrrlichtBase::StringProperty& prop) {
        // An empty text adds no layer, so a Texture2 without a value leaves the count at 1 and
        // also closes the way for Texture3 and Texture4.
        if (prop.value.empty()) return;
        if (prop.name == "Type") Type(prop.value);
        Texture(prop);
        TextureWrap(prop);
    }

    // The blending of a lightmap, once the block has ended.
    void Finish() {
        // Runs after the whole block because it needs the final flags. One stored layer is enough
        // to get here, even if no second texture was taken.
        if (!mLayers || !(mFlags & IrrMatFlag_Lightmap)) return;
        float blend = 1.f;
        // The factor follows the variant: lightmap_m2 and lightmap_light_m2 give 2, the two m4
        // types give 4, and lightmap, lightmap_light and lightmap_add stay at 1.
        if (mFlags & (IrrMatFlag_LightmapM2 | IrrMatFlag_LightmapLightM2)) {
            blend = 2.f;
        } else if (mFlags & (IrrMatFlag_LightmapM4 | IrrMatFlag_LightmapLightM4)) {
            blend = 4.f;
        }
        const int op = (mFlags & IrrMatFlag_LightmapAdd) ? vxTextureOp_Add : vxTextureOp_Multiply;
        // Slot 0 of the lightmap type is where SecondLayer sends the texture, so the blend values
        // must use the same slot.
        mMat.AddProperty(&blend, 1, VX_MATKEY_TEXBLEND(vxTextureType_Lightmap, 0));
        mMat.AddProperty(&op, 1, VX_MATKEY_TEXOP(vxTextureType_Lightmap, 0));
    }

private:
    void Type(const std::string& value) {
        for (const auto& type : kMaterialTypes) {
            if (value == type.name) {
                // Assigned rather than or-ed: a recognized type replaces all flags set before it.
                mFlags = type.flags;
                return;
            }
        }
        // "solid" needs no flags and is therefore not in the table. An unknown type only logs and
        // leaves the flags unchanged.
        if (value != "solid") DefaultLogger::get()->warn("IRRMat: Unrecognized material type: " + value);
    }

    void Texture(const IrrlichtBase::StringProperty& prop) {
        if (prop.name == "Texture1") {
            ++mLayers;
            AddString(&mMat, prop.value, _VX_MATKEY_TEXTURE_BASE, vxTextureType_Diffuse, 0);
        } else if (prop.name == "Texture2" && mLayers == 1) {
            // The count must be exactly 1, which keeps a second layer from being stored without a
            // first or stored twice.
            unsigned int type = 0, index = 0;
            if (SecondLayer(mFlags, type, index)) {
                AddString(&mMat, prop.value, _VX_MATKEY_TEXTURE_BASE, type, index);
                // Remembers that diffuse slot 1 is taken, which moves the third and fourth
                // textures up by one.
                if (type == vxTextureType_Diffuse) ++mExtraDiffuse;
                mLayers = 2;
                mFlags |= IrrMatFlag_Extra2ndTexture;
            } else {
                // The count stays at 1, so the third and fourth textures of this material are
                // passed over as well.
                DefaultLogger::get()->warn("IRRmat: Skipping second texture");
            }
        } else if (prop.name == "Texture3" && mLayers == 2) {
            // With a lightmap as second layer this is diffuse slot 1; with solid_2layer
            // mExtraDiffuse is 1 and the slot is 2.
            AddString(&mMat, prop.value, _VX_MATKEY_TEXTURE_BASE, vxTextureType_Diffuse, mExtraDiffuse + 1);
            mLayers = 3;
        } else if (prop.name == "Texture4" && mLayers == 3) {
            AddString(&mMat, prop.value, _VX_MATKEY_TEXTURE_BASE, vxTextureType_Diffuse, mExtraDiffuse + 2);
            mLayers = 4;
        }
    }

    // A wrap mode is stored only once its layer has been counted, so it must follow its texture.
    // The slots are worked out as in Texture, so both have to change together.
    void TextureWrap(const IrrlichtBase::StringProperty& prop) {
        if (prop.name == "TextureWrap1" && mLayers >= 1) {
            AddWrapMode(&mMat, prop.value, vxTextureType_Diffuse, 0);
        } else if (prop.name == "TextureWrap2" && mLayers >= 2) {
            unsigned int type = 0, index = 0;
            if (SecondLayer(mFlags, type, index)) AddWrapMode(&mMat, prop.value, type, index);
        } else if (prop.name == "TextureWrap3" && mLayers >= 3) {
            AddWrapMode(&mMat, prop.value, vxTextureType_Diffuse, mExtraDiffuse + 1);
        } else if (prop.name == "TextureWrap4" && mLayers >= 4) {
            AddWrapMode(&mMat, prop.value, vxTextureType_Diffuse, mExtraDiffuse + 2);
        }
    }

    vxMaterial& mMat;
    unsigned int& mFlags;
    unsigned int mLayers = 0;
    unsigned int mExtraDiffuse = 0;
};
} // namespace

int IrrlichtBase::ConvertMappingMode(const std::string& mode) {
    if (mode == "texture_clamp_repeat") return vxTextureMapMode_Wrap;
    if (mode == "texture_clamp_mirror") return vxTextureMapMode_Mirror;
    return vxTextureMapMode_Clamp;
}

vxColor4D IrrlichtBase::ColorFromARGB(uint32_t argb) {
    // For example, 0xff804020 gives red 128/255, green 64/255, blue 32/255 and alpha 1.
    return vxColor4D(static_cast<float>((argb >> 16) & 0xff) / 255.f, static_cast<float>((argb >> 8) & 0xff) / 255.f,
                     static_cast<float>(argb & 0xff) / 255.f, static_cast<float>((argb >> 24) & 0xff) / 255.f);
}

// The element name comes from the reader, so this must be called while the reader still stands on
// the faulty element.
void IrrlichtBase::ThrowAttributeError(const char* attribute, const std::exception& error) const {
    throw DeadlyImportError(std::string("IRR(MESH): <") + reader->getNodeName() + "> attribute \"" + attribute +
                            "\": " + error.what());
}

int IrrlichtBase::ReadIntAttribute(const char* name) const {
    try {
        return reader->getAttributeValueAsInt(name);
    } catch (const std::invalid_argument& e) {
        // ThrowAttributeError does not return, so no value is needed after the handlers.
        ThrowAttributeError(name, e);
    } catch (const std::overflow_error& e) {
        ThrowAttributeError(name, e);
    }
}

// Scans the attributes by index, so "name" and "value" may come in either order; of duplicates the
// last one wins, and other attributes are ignored.
template <class T, class Take>
void IrrlichtBase::ReadProperty(Property<T>& out, Take take) const {
    const int count = reader->getAttributeCount();
    for (int i = 0; i < count; ++i) {
        const char* name = reader->getAttributeName(i);
        if (Ascii::EqualsNoCase(name, "name")) {
            out.name = reader->getAttributeValue(i);
        } else if (Ascii::EqualsNoCase(name, "value")) {
            try {
                // Only the conversion is guarded, as it is the step that runs the number parsers.
                take(reader->getAttributeValue(i));
            } catch (const std::invalid_argument& e) {
                ThrowAttributeError(name, e);
            } catch (const std::overflow_error& e) {
                ThrowAttributeError(name, e);
            }
        }
    }
}

void IrrlichtBase::ReadHexProperty(HexProperty& out) const {
    ReadProperty(out, [&out](const char* text) { out.value = strtoul16(text); });
}

void IrrlichtBase::ReadIntProperty(IntProperty& out) const {
    ReadProperty(out, [&out](const char* text) { out.value = strtol10(text); });
}

void IrrlichtBase::ReadFloatProperty(FloatProperty& out) const {
    ReadProperty(out, [&out](const char* text) { fast_atoreal_move<float>(text, out.value, true); });
}

void IrrlichtBase::ReadBoolProperty(BoolProperty& out) const {
    // Anything but "true", in whatever case, reads as false, "1" included.
    ReadProperty(out, [&out](const char* text) { out.value = Ascii::EqualsNoCase(text, "true"); });
}

void IrrlichtBase::ReadStringProperty(StringProperty& out) const {
    ReadProperty(out, [&out](const char* text) { out.value = text; });
}

void IrrlichtBase::ReadVectorProperty(VectorProperty& out) const {
    ReadProperty(out, [&out](const char* text) {
        // Each call returns where the next component starts, so the three must run in this order.
        text = ReadComponent(text, out.value.x, false);
        text = ReadComponent(text, out.value.y, false);
        ReadComponent(text, out.value.z, true);
    });
}

vxMaterial* IrrlichtBase::ParseMaterial(unsigned int& flags) {
    // Owned here until release, so that an exception from a property reader does not leak the
    // material.
    std::unique_ptr<vxMaterial> mat(new vxMaterial());
    // Cleared before the early return, so the caller gets defined flags for an empty element too.
    flags = 0;
    // A material element without content has no end to read up to.
    if (reader->isEmptyElement()) return mat.release();

    MaterialBuilder build(*mat, flags);
    while (reader->read()) {
        const char* name = reader->getNodeName();
        if (reader->getNodeType() == EXN_ELEMENT_END) {
            // End tags of the property elements are passed over; the first closing "material" or
            // "attributes" completes the block.
            if (!Ascii::EqualsNoCase(name, "material") && !Ascii::EqualsNoCase(name, "attributes")) continue;
            build.Finish();
            return mat.release();
        }
        if (reader->getNodeType() != EXN_ELEMENT) continue;

        if (Ascii::EqualsNoCase(name, "color")) {
            HexProperty prop;
            // The reader leaves value alone when the attribute is missing, so a default has to be
            // set first; the same holds for the float and bool below.
            prop.value = 0;
            ReadHexProperty(prop);
            build.Color(prop);
        } else if (Ascii::EqualsNoCase(name, "float")) {
            FloatProperty prop;
            prop.value = 0.f;
            ReadFloatProperty(prop);
            build.Float(prop);
        } else if (Ascii::EqualsNoCase(name, "bool")) {
            BoolProperty prop;
            prop.value = false;
            ReadBoolProperty(prop);
            build.Bool(prop);
        } else if (Ascii::EqualsNoCase(name, "texture") || Ascii::EqualsNoCase(name, "enum")) {
            // The strings start empty, so a missing value is dropped by Text.
            StringProperty prop;
            ReadStringProperty(prop);
            build.Text(prop);
        }
    }
    // The properties read so far are still handed back, but without the blending step of Finish.
    DefaultLogger::get()->error("IRRMESH: Unexpected end of file. Material is not complete");
    return mat.release();
}

} // namespace Vorlix

/*
 * Builds the surface objects from their parsed elements, each constructor reading its own scope
 * and leaving a member at its default where an optional key is absent. A material then walks the
 * connections that end at it and files each source under the property it is linked to, in one map
 * for textures and another for layered textures. A layered texture learns its own texture only
 * when fillTexture runs, which the material calls while linking it. The links are plain pointers,
 * and nothing here deletes their targets.
 */
#include "formats/fbx/FBXMaterial.h"
#include "formats/fbx/FBXUtil.h"

#include "common/ParsingUtils.h"

namespace Vorlix {
namespace FBX {

using namespace Util;

Material::Material(uint64_t id, const Element& element, const Document& doc, std::string name)
    : Object(id, element, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    const Element* shadingModel = sc["ShadingModel"];
    const Element* multiLayer = sc["MultiLayer"];
    if (multiLayer) {
        // Any nonzero number sets the flag; without the key it stays false.
        mMultilayer = ParseTokenAsInt(GetRequiredToken(*multiLayer, 0)) != 0;
    }
    if (shadingModel) {
        mShading = ParseTokenAsString(GetRequiredToken(*shadingModel, 0));
    } else {
        DOMWarning("shading mode not specified, assuming phong", &element);
        mShading = "phong";
    }

    std::string templateName;
    if (mShading == "phong") {
        templateName = "Material.FbxSurfacePhong";
    } else if (mShading == "lambert") {
        templateName = "Material.FbxSurfaceLambert";
    } else {
        // An unknown model costs a warning, not the material: the name is kept in mShading and the
        // property table is still requested, with templateName left unset.
        DOMWarning("shading mode not recognized: " + mShading, &element);
    }
    mProps = GetPropertyTable(doc, templateName, element, sc);

    for (const Connection* con : doc.GetConnectionsByDestinationSequenced(ID())) {
        const std::string prop(con->PropertyName());
        // A connection without a property name doesn't say which map key it belongs to, so it is
        // passed over silently.
        if (prop.empty()) {
            continue;
        }
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for texture link, ignoring", &element);
            continue;
        }
        if (const Texture* tex = dynamic_cast<const Texture*>(ob)) {
            if (mTextures.count(prop)) {
                DOMWarning("duplicate texture link: " + prop, &element);
            }
            // The later link wins: if two textures are connected to the same property, the map
            // ends up with the second. The layered map is checked separately, so one property may
            // have an entry in both.
            mTextures[prop] = tex;
        } else if (const LayeredTexture* layered = dynamic_cast<const LayeredTexture*>(ob)) {
            if (mLayeredTextures.count(prop)) {
                DOMWarning("duplicate layered texture link: " + prop, &element);
            }
            mLayeredTextures[prop] = layered;
            // The layered texture is resolved here because its constructor doesn't look at
            // connections; without this call getTexture would return null.
            layered->fillTexture(doc);
        } else {
            DOMWarning("source object for texture link is not a texture or layered texture, ignoring", &element);
        }
    }
}

Material::~Material() = default;

Texture::Texture(uint64_t id, const Element& element, const Document& doc, std::string name)
    : Object(id, element, std::move(name)), mUVScaling(1.0f, 1.0f) {
    const Scope& sc = GetRequiredScope(element);
    // Both helpers write only when the key is present, which is how the scaling of 1, 1 set in the
    // initializer list survives a file without ModelUVScaling.
    auto text = [&](const char* key, std::string& out) {
        if (const Element* e = sc[key]) {
            out = TextBeforeNul(ParseTokenAsString(GetRequiredToken(*e, 0)));
        }
    };
    auto pair = [&](const char* key, vxVector2D& out) {
        if (const Element* e = sc[key]) {
            out.x = ParseTokenAsFloat(GetRequiredToken(*e, 0));
            out.y = ParseTokenAsFloat(GetRequiredToken(*e, 1));
        }
    };
    text("Type", mType);
    text("FileName", mFileName);
    text("RelativeFilename", mRelativeFileName);
    text("Texture_Alpha_Source", mAlphaSource);
    pair("ModelUVTranslation", mUVTrans);
    pair("ModelUVScaling", mUVScaling);
    if (const Element* crop = sc["Cropping"]) {
        // A Cropping element has to supply four integers; without the element all four stay 0.
        for (unsigned i = 0; i < 4; ++i) {
            mCrop[i] = ParseTokenAsInt(GetRequiredToken(*crop, i));
        }
    }
    mProps = GetPropertyTable(doc, "Texture.FbxFileTexture", element, sc);
}

Texture::~Texture() = default;

LayeredTexture::LayeredTexture(uint64_t id, const Element& element, const Document& /*doc*/, std::string name)
    : Object(id, element, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    if (const Element* e = sc["BlendModes"]) {
        // Only the first token of BlendModes, and below of Alphas, is read, so the object has a
        // single mode and a single alpha however many values are listed.
        mBlendMode = ParseTokenAsInt(GetRequiredToken(*e, 0));
    }
    if (const Element* e = sc["Alphas"]) {
        mAlpha = ParseTokenAsFloat(GetRequiredToken(*e, 0));
    }
}

LayeredTexture::~LayeredTexture() = default;

void LayeredTexture::fillTexture(const Document& doc) const {
    // Each source that can be read overwrites mTexture, so with several connections the last in
    // sequence decides. A source that can't be read is skipped and leaves the earlier result in
    // place.
    for (const Connection* con : doc.GetConnectionsByDestinationSequenced(ID())) {
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for texture link, ignoring", &mElement);
            continue;
        }
        mTexture = dynamic_cast<const Texture*>(ob);
    }
}

} // namespace FBX
} // namespace Vorlix

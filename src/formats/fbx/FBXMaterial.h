// FBX surface objects: materials, file textures and layered textures.
#pragma once

#include "formats/fbx/FBXDocument.h"

#include <vorlix/vector2.h>

namespace Vorlix {
namespace FBX {

// A file texture with its placement values. Everything is read in the constructor and constant
// afterwards, so the returned references and pointers hold as long as the object does.
class Texture : public Object {
public:
    Texture(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~Texture() override;

    const std::string& Type() const { return mType; }
    const std::string& FileName() const { return mFileName; }
    const std::string& RelativeFilename() const { return mRelativeFileName; }
    const std::string& AlphaSource() const { return mAlphaSource; }
    const vxVector2D& UVTranslation() const { return mUVTrans; }
    const vxVector2D& UVScaling() const { return mUVScaling; }
    const PropertyTable& Props() const { return *mProps; }
    // Points to four integers inside the texture.
    const int* Crop() const { return mCrop; }

private:
    vxVector2D mUVTrans;
    vxVector2D mUVScaling;
    std::string mType;
    std::string mRelativeFileName;
    std::string mFileName;
    std::string mAlphaSource;
    std::shared_ptr<const PropertyTable> mProps;
    int mCrop[4] = {0, 0, 0, 0};
};

// A texture reached through a further set of connections, with one blend mode and one alpha. It is
// complete only after fillTexture.
class LayeredTexture : public Object {
public:
    LayeredTexture(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~LayeredTexture() override;

    /** Takes the texture from the connections that end at this object. */
    void fillTexture(const Document& doc) const;

    // Null before fillTexture has run, and possibly after it if no texture was connected, so
    // callers must check.
    const Texture* getTexture() const { return mTexture; }
    int GetBlendMode() const { return mBlendMode; }
    float Alpha() const { return mAlpha; }

private:
    // Mutable because materials hold layered textures by const pointer and still have to trigger
    // fillTexture.
    mutable const Texture* mTexture = nullptr;
    int mBlendMode = 2;
    float mAlpha = 1.0f;
};

// The key is the property name of the connection, so each property has at most one texture.
typedef std::map<std::string, const Texture*> TextureMap;
typedef std::map<std::string, const LayeredTexture*> LayeredTextureMap;

// Shading model, properties and texture links of one surface. The links are found in the
// constructor, which needs the document's connections to be available by then.
class Material : public Object {
public:
    Material(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~Material() override;

    const std::string& GetShadingModel() const { return mShading; }
    bool IsMultilayer() const { return mMultilayer; }
    // Dereferences the table that the constructor obtains before it follows the texture links.
    const PropertyTable& Props() const { return *mProps; }
    const TextureMap& Textures() const { return mTextures; }
    const LayeredTextureMap& LayeredTextures() const { return mLayeredTextures; }

private:
    std::string mShading;
    bool mMultilayer = false;
    std::shared_ptr<const PropertyTable> mProps;
    TextureMap mTextures;
    LayeredTextureMap mLayeredTextures;
};

} // namespace FBX
} // namespace Vorlix

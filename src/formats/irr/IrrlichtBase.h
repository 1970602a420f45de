// What the two Irrlicht readers share: typed values written as one element
// each (<color name="Diffuse" value="ff808080"/>) and the material block.
#pragma once

#include <vorlix/material.h>
#include <vorlix/types.h>

#include "common/XmlReader.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace Vorlix {

/** Material flags ParseMaterial reports. */
enum IrrMatFlags : unsigned int {
    IrrMatFlag_TransVertexAlpha = 0x1,
    IrrMatFlag_Lightmap = 0x2,
    IrrMatFlag_LightmapM2 = 0x4,
    IrrMatFlag_LightmapM4 = 0x8,
    IrrMatFlag_LightmapLight = 0x10,
    IrrMatFlag_LightmapLightM2 = 0x20,
    IrrMatFlag_LightmapLightM4 = 0x40,
    IrrMatFlag_LightmapAdd = 0x80,
    IrrMatFlag_NormalMap = 0x100,
    IrrMatFlag_Solid2Layer = 0x10000,
    IrrMatFlag_Extra2ndTexture = 0x100000
};

class IrrlichtBase {
public:
    /** One named value; readers leave a field alone when its attribute is missing. */
    template <class T>
    struct Property {
        std::string name;
        T value;
    };

    using HexProperty = Property<uint32_t>;
    using IntProperty = Property<int>;
    using FloatProperty = Property<float>;
    using BoolProperty = Property<bool>;
    using StringProperty = Property<std::string>;
    using VectorProperty = Property<vxVector3D>;

    /** "texture_clamp_repeat" wraps, "texture_clamp_mirror" mirrors, anything else clamps. */
    static int ConvertMappingMode(const std::string& mode);

    /** The ARGB colour of a packed value, each channel over 255. */
    static vxColor4D ColorFromARGB(uint32_t argb);

protected:
    // Readers of the current element's "name" and "value" attributes; they do not move the reader.
    void ReadHexProperty(HexProperty& out) const;
    void ReadIntProperty(IntProperty& out) const;
    void ReadFloatProperty(FloatProperty& out) const;
    void ReadBoolProperty(BoolProperty& out) const;
    void ReadStringProperty(StringProperty& out) const;
    void ReadVectorProperty(VectorProperty& out) const;

    /** The current element's attribute read as a number and truncated; 0 when it is missing. A text
     *  that is no number throws, naming the element and the attribute. */
    int ReadIntAttribute(const char* name) const;
    /** Throws DeadlyImportError with the number parser's reason, the current element and the attribute. */
    [[noreturn]] void ThrowAttributeError(const char* attribute, const std::exception& error) const;

    /** Reads a material up to the end of the current "material" or "attributes"
     *  element; the caller owns the result. flags gets the IrrMatFlags. */
    vxMaterial* ParseMaterial(unsigned int& flags);

    /** The XML of the file being read; the deriving reader creates it. */
    std::unique_ptr<XmlReader> reader;

private:
    // Calls take(value text) for the "value" attribute and sets the name.
    template <class T, class Take>
    void ReadProperty(Property<T>& out, Take take) const;
};

} // namespace Vorlix

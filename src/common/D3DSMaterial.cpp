/*
 * Writes a 3D Studio shading type to a material as the library's properties.
 */
#include "common/D3DSMaterial.h"

namespace Vorlix {
namespace D3DS {

namespace {

vxShadingMode ShadingModelOf(ShadeType shading) {
    switch (shading) {
    case ShadeType_Wire:
    case ShadeType_Gouraud:
        return vxShadingMode_Gouraud;
    case ShadeType_Flat:
        return vxShadingMode_Flat;
    case ShadeType_Phong:
        return vxShadingMode_Phong;
    case ShadeType_Metal:
        return vxShadingMode_Metal;
    case ShadeType_Blinn:
        return vxShadingMode_Blinn;
    // Numbers outside the enumeration get here, since mShading keeps whatever the file gave.
    default:
        return vxShadingMode_NoShading;
    }
}

} // namespace

void AddShadingKeys(vxMaterial& out, ShadeType shading) {
    if (shading == ShadeType_Wire) {
        const int one = 1;
        out.AddProperty(&one, 1, VX_MATKEY_ENABLE_WIREFRAME);
    }
    // Held as an int, so the property is stored as one and not as the enumeration type.
    const int model = ShadingModelOf(shading);
    out.AddProperty(&model, 1, VX_MATKEY_SHADING_MODEL);
}

} // namespace D3DS
} // namespace Vorlix

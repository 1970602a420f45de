/*
 * Builds the grey fallback material, with its name and diffuse colour as its only properties.
 */
#include "common/DefaultMaterial.h"

#include <vorlix/types.h>

#include <memory>

namespace Vorlix {

const char* const kDefaultMaterialName = "DefaultMaterial";

vxMaterial* NewDefaultMaterial(bool withAlpha) {
    // Held by a unique_ptr so that an exception while adding properties frees it.
    std::unique_ptr<vxMaterial> material(new vxMaterial());
    vxString name;
    name.Set(kDefaultMaterialName);
    material->AddProperty(&name, VX_MATKEY_NAME);
    const float g = kDefaultMaterialGrey;
    if (withAlpha) {
        const vxColor4D diffuse(g, g, g, 1.f);
        material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    } else {
        const vxColor3D diffuse(g, g, g);
        material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    }
    // The caller owns the material from here on.
    return material.release();
}

} // namespace Vorlix

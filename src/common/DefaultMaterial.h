// The material made when a file or a scene gives none.
#pragma once

#include <vorlix/material.h>

namespace Vorlix {

/** Its name. */
extern const char* const kDefaultMaterialName;

/** Grey level of its diffuse colour. */
constexpr float kDefaultMaterialGrey = 0.6f;

/** A new material named kDefaultMaterialName whose diffuse colour is the grey,
 *  stored as vxColor4D with alpha 1 when withAlpha, else as vxColor3D. */
vxMaterial* NewDefaultMaterial(bool withAlpha);

} // namespace Vorlix

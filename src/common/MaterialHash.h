// Hash of a material's property list.
#pragma once

#include <vorlix/material.h>

#include <cstdint>

namespace Vorlix {

/** Hashes key, data, semantic and index of every property, starting from 1503.
 *  Keys starting with '?' (names) count only when includeMatName is set. */
uint32_t ComputeMaterialHash(const vxMaterial* mat, bool includeMatName = false);

} // namespace Vorlix

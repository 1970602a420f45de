#include "common/MaterialHash.h"

#include "common/Hash.h"

namespace Vorlix {

uint32_t ComputeMaterialHash(const vxMaterial* mat, bool includeMatName) {
    uint32_t hash = 1503;
    if (!mat || !mat->mProperties) return hash;
    for (unsigned int i = 0; i < mat->mNumProperties; ++i) {
        const vxMaterialProperty* prop = mat->mProperties[i];
        if (!prop) continue;
        if (!includeMatName && prop->mKey.length && prop->mKey.data[0] == '?') continue;

        hash = SuperFastHash(prop->mKey.data, static_cast<uint32_t>(prop->mKey.length), hash);
        // A length of 0 would make the hash measure the bytes with strlen;
        // an empty payload counts as no data.
        hash = (prop->mData && prop->mDataLength) ? SuperFastHash(prop->mData, prop->mDataLength, hash) : 0u;
        hash = SuperFastHash(reinterpret_cast<const char*>(&prop->mSemantic), sizeof(prop->mSemantic), hash);
        hash = SuperFastHash(reinterpret_cast<const char*>(&prop->mIndex), sizeof(prop->mIndex), hash);
    }
    return hash;
}

} // namespace Vorlix

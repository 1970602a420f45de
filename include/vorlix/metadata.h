/** Typed key/value metadata attached to nodes. */
#pragma once
#ifndef VX_METADATA_H_INC
#define VX_METADATA_H_INC

#include "types.h"

typedef enum vxMetadataType {
    vxMetadataType_Bool = 0,
    vxMetadataType_Int = 1,
    vxMetadataType_UInt64 = 2,
    vxMetadataType_Float = 3,
    vxMetadataType_String = 4,
    vxMetadataType_Vector3D = 5,
    _VX_ENFORCE_ENUM_SIZE_vxMetadataType = 0x7fffffff
} vxMetadataType;

#ifdef __cplusplus

/** One value: its type and a separately allocated object of that type. */
struct vxMetadataEntry {
    vxMetadataEntry() : mType(vxMetadataType_Bool), mData(nullptr) {}
    vxMetadataType mType;
    void* mData;
};

/** Deletes the value object of an entry according to its type tag. */
inline void vxDeleteMetadataValue(vxMetadataEntry& e) {
    switch (e.mType) {
    case vxMetadataType_Bool: delete static_cast<bool*>(e.mData); break;
    case vxMetadataType_Int: delete static_cast<int32_t*>(e.mData); break;
    case vxMetadataType_UInt64: delete static_cast<uint64_t*>(e.mData); break;
    case vxMetadataType_Float: delete static_cast<float*>(e.mData); break;
    case vxMetadataType_String: delete static_cast<vxString*>(e.mData); break;
    case vxMetadataType_Vector3D: delete static_cast<vxVector3D*>(e.mData); break;
    default: break; // an unknown tag: its value cannot be freed safely
    }
    e.mData = nullptr;
}

struct vxMetadata {
    vxMetadata() : mNumProperties(0), mKeys(nullptr), mValues(nullptr) {}
    vxMetadata(const vxMetadata&) = delete;
    vxMetadata& operator=(const vxMetadata&) = delete;
    ~vxMetadata() {
        delete[] mKeys;
        if (mValues) {
            for (unsigned int i = 0; i < mNumProperties; ++i) vxDeleteMetadataValue(mValues[i]);
            delete[] mValues;
        }
    }

    unsigned int mNumProperties;
    vxString* mKeys;
    vxMetadataEntry* mValues;
};

#else

struct vxMetadataEntry { vxMetadataType mType; void* mData; };
struct vxMetadata {
    unsigned int mNumProperties;
    struct vxString* mKeys;
    struct vxMetadataEntry* mValues;
};
typedef struct vxMetadataEntry vxMetadataEntry;
typedef struct vxMetadata vxMetadata;

#endif

#endif

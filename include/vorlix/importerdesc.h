/** Static description of a reader. */
#pragma once
#ifndef VX_IMPORTERDESC_H_INC
#define VX_IMPORTERDESC_H_INC

#include "defs.h"

/* Describes a reader as plain data usable from C and C++; the flags are distinct single bits, so
   several fit in one unsigned int. */
typedef enum vxImporterFlags {
    vxImporterFlags_SupportTextFlavour = 0x1,
    vxImporterFlags_SupportBinaryFlavour = 0x2,
    vxImporterFlags_SupportCompressedFlavour = 0x4,
    vxImporterFlags_LimitedSupport = 0x8
} vxImporterFlags;

/* The structure neither copies nor frees its strings, so they must outlive it. */
struct vxImporterDesc {
    const char* mName;
    const char* mAuthor;
    const char* mMaintainer;
    const char* mComments;
    unsigned int mFlags;
    unsigned int mMinMajor;
    unsigned int mMinMinor;
    unsigned int mMaxMajor;
    unsigned int mMaxMinor;
    /** Lower-case extensions without dots, separated by single spaces. */
    const char* mFileExtensions;
};
#ifndef __cplusplus
typedef struct vxImporterDesc vxImporterDesc;
#endif

#endif

/** Embedded textures. */
#pragma once
#ifndef VX_TEXTURE_H_INC
#define VX_TEXTURE_H_INC

#include "types.h"

#ifdef __cplusplus

/** One texel: blue, green, red, alpha. */
struct vxTexel {
    unsigned char b, g, r, a;
    bool operator==(const vxTexel& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
    bool operator!=(const vxTexel& o) const { return !(*this == o); }
};

/** Raw texels (mHeight > 0) or compressed data of mWidth bytes (mHeight == 0). */
struct vxTexture {
    vxTexture() : mWidth(0), mHeight(0), pcData(nullptr) { achFormatHint[0] = achFormatHint[1] = achFormatHint[2] = achFormatHint[3] = '\0'; }
    vxTexture(const vxTexture&) = delete;
    vxTexture& operator=(const vxTexture&) = delete;
    ~vxTexture() { delete[] pcData; }

    unsigned int mWidth;
    unsigned int mHeight;
    char achFormatHint[4];
    vxTexel* pcData;
};

#else

struct vxTexel { unsigned char b, g, r, a; };
struct vxTexture {
    unsigned int mWidth;
    unsigned int mHeight;
    char achFormatHint[4];
    struct vxTexel* pcData;
};
typedef struct vxTexel vxTexel;
typedef struct vxTexture vxTexture;

#endif

#endif

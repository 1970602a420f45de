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

    /** Width in texels, or the byte count of compressed data when mHeight is 0. */
    unsigned int mWidth;
    /** Height in texels; 0 marks compressed data (an image file held in memory). */
    unsigned int mHeight;
    /** Compressed data: the lower-case file extension without dot ("jpg", "png"); else empty. */
    char achFormatHint[4];
    /** Owned texels, mWidth * mHeight of them row by row, or the compressed bytes. */
    vxTexel* pcData;
};

#else

/* The same structures for C; their fields are described above. */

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

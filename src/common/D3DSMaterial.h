// Materials and texture slots as the 3D Studio formats store them (binary 3DS
// chunks and ASE text), and their shading type on the library's keys.
#pragma once

#include "common/ProcessHelper.h"

#include <vorlix/material.h>
#include <vorlix/types.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>

namespace Vorlix {
namespace D3DS {

namespace Intern {
// Counter of the default names of materials built without a name (the ASE
// reader builds its materials so).
inline std::atomic<int> gMaterialNameCounter{0};

inline std::string UnnamedText(int number) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "UNNAMED_%i", number);
    return buffer;
}

inline std::string NextUnnamed(std::atomic<int>& counter) {
    return UnnamedText(counter.fetch_add(1));
}
} // namespace Intern

/** One texture slot of a material; an empty file name is an empty slot. */
struct Texture {
    Texture()
        : mBlendFactor(get_qnan()), mOffsetU(0.f), mOffsetV(0.f), mScaleU(1.f), mScaleV(1.f), mRotation(0.f),
          mMapMode(vxTextureMapMode_Wrap) {}

    /** NaN when the file gave none. */
    float mBlendFactor;
    std::string mFileName;

    // The five floats in the order of a vxUVTransform.
    float mOffsetU;
    float mOffsetV;
    float mScaleU;
    float mScaleV;
    /** Radians. */
    float mRotation;

    vxTextureMapMode mMapMode;
};

/** Shading types with the numbers a 3DS file stores; any other int16 may occur. */
enum ShadeType : int {
    ShadeType_Wire = 0x0,
    ShadeType_Flat = 0x1,
    ShadeType_Gouraud = 0x2,
    ShadeType_Phong = 0x3,
    ShadeType_Metal = 0x4,
    // Produced by the ASE reader only.
    ShadeType_Blinn = 0x5,
};

struct Material {
    Material() : Material(Intern::NextUnnamed(Intern::gMaterialNameCounter)) {}
    explicit Material(std::string name)
        : mName(std::move(name)), mDiffuse(0.6f, 0.6f, 0.6f), mShininess(0.f),
          mShininessStrength(1.f), mSpecular(), mAmbient(), mShading(ShadeType_Gouraud), mOpacity(1.f),
          mBumpHeight(1.f), mEmissive(), mTwoSided(false) {}

    std::string mName;
    vxColor3D mDiffuse;
    float mShininess;
    float mShininessStrength;
    vxColor3D mSpecular;
    vxColor3D mAmbient;
    /** Holds whatever value the file gives, also outside the enumeration. */
    ShadeType mShading;
    /** 1 is opaque. */
    float mOpacity;
    Texture mDiffuseMap;
    Texture mOpacityMap;
    Texture mSpecularMap;
    Texture mReflectionMap;
    Texture mBumpMap;
    Texture mEmissiveMap;
    Texture mShininessMap;
    float mBumpHeight;
    vxColor3D mEmissive;
    /** No 3DS chunk fills it. */
    Texture mAmbientMap;
    bool mTwoSided;
};

/** Adds the shading model of `shading` (an int), after the wireframe flag
 *  when it is ShadeType_Wire. Wire frames are Gouraud shaded; a number outside
 *  the enumeration is no shading. */
void AddShadingKeys(vxMaterial& out, ShadeType shading);

} // namespace D3DS
} // namespace Vorlix

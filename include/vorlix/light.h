/** Light sources. */
#pragma once
#ifndef VX_LIGHT_H_INC
#define VX_LIGHT_H_INC

#include "types.h"

typedef enum vxLightSourceType {
    vxLightSource_UNDEFINED = 0x0,
    vxLightSource_DIRECTIONAL = 0x1,
    vxLightSource_POINT = 0x2,
    vxLightSource_SPOT = 0x3,
    _VX_ENFORCE_ENUM_SIZE_vxLightSourceType = 0x7fffffff
} vxLightSourceType;

#ifdef __cplusplus

/** A light, placed by the node of the same name. */
struct vxLight {
    vxLight()
        : mType(vxLightSource_UNDEFINED), mAttenuationConstant(0.f), mAttenuationLinear(1.f),
          mAttenuationQuadratic(0.f), mAngleInnerCone(VX_MATH_TWO_PI_F), mAngleOuterCone(VX_MATH_TWO_PI_F) {}

    /** Name of the node that places the light. */
    vxString mName;
    /** Kind of light; UNDEFINED when the file does not say. */
    vxLightSourceType mType;
    /** Position relative to the placing node; unused for directional lights. */
    vxVector3D mPosition;
    /** Direction the light shines in, relative to the placing node; unused for point lights. */
    vxVector3D mDirection;
    /** Constant term of the attenuation 1 / (c + l d + q d^2) at distance d; default 0. */
    float mAttenuationConstant;
    /** Linear term of the attenuation; default 1. */
    float mAttenuationLinear;
    /** Quadratic term of the attenuation; default 0. */
    float mAttenuationQuadratic;
    /** Diffuse colour times intensity (may exceed 1); default black. */
    vxColor3D mColorDiffuse;
    /** Specular colour times intensity; default black. */
    vxColor3D mColorSpecular;
    /** Ambient colour times intensity; default black. */
    vxColor3D mColorAmbient;
    /** Spot lights: angle of the fully lit cone, in radians; default 2 pi. */
    float mAngleInnerCone;
    /** Spot lights: angle of the cone beyond which there is no light, in radians; default 2 pi. */
    float mAngleOuterCone;
};

#else

/* The same structures for C; their fields are described above. */

struct vxLight {
    struct vxString mName;
    vxLightSourceType mType;
    struct vxVector3D mPosition;
    struct vxVector3D mDirection;
    float mAttenuationConstant;
    float mAttenuationLinear;
    float mAttenuationQuadratic;
    struct vxColor3D mColorDiffuse;
    struct vxColor3D mColorSpecular;
    struct vxColor3D mColorAmbient;
    float mAngleInnerCone;
    float mAngleOuterCone;
};
typedef struct vxLight vxLight;

#endif

#endif

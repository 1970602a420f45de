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

    vxString mName;
    vxLightSourceType mType;
    vxVector3D mPosition;
    vxVector3D mDirection;
    float mAttenuationConstant;
    float mAttenuationLinear;
    float mAttenuationQuadratic;
    vxColor3D mColorDiffuse;
    vxColor3D mColorSpecular;
    vxColor3D mColorAmbient;
    float mAngleInnerCone;
    float mAngleOuterCone;
};

#else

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

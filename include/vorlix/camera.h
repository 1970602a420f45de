/** Cameras. */
#pragma once
#ifndef VX_CAMERA_H_INC
#define VX_CAMERA_H_INC

#include "types.h"

#ifdef __cplusplus

/** A camera, placed by the node of the same name; vectors relative to that node. */
struct vxCamera {
    vxCamera()
        : mUp(0.f, 1.f, 0.f), mLookAt(0.f, 0.f, 1.f), mHorizontalFOV(0.25f * VX_MATH_PI_F),
          mClipPlaneNear(0.1f), mClipPlaneFar(1000.f), mAspect(0.f) {}

    vxString mName;
    vxVector3D mPosition;
    vxVector3D mUp;
    vxVector3D mLookAt;
    float mHorizontalFOV;
    float mClipPlaneNear;
    float mClipPlaneFar;
    float mAspect;
};

#else

struct vxCamera {
    struct vxString mName;
    struct vxVector3D mPosition;
    struct vxVector3D mUp;
    struct vxVector3D mLookAt;
    float mHorizontalFOV;
    float mClipPlaneNear;
    float mClipPlaneFar;
    float mAspect;
};
typedef struct vxCamera vxCamera;

#endif

#endif

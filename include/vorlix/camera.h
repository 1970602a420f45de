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

    /** Name of the node that places the camera. */
    vxString mName;
    /** Position relative to the placing node; default (0,0,0). */
    vxVector3D mPosition;
    /** Up direction relative to the placing node; default (0,1,0). */
    vxVector3D mUp;
    /** Viewing direction relative to the placing node (not a point); default (0,0,1). */
    vxVector3D mLookAt;
    /** Horizontal field of view, the whole angle in radians (below pi); default pi/4. */
    float mHorizontalFOV;
    /** Distance of the near clipping plane; default 0.1. */
    float mClipPlaneNear;
    /** Distance of the far clipping plane; default 1000. */
    float mClipPlaneFar;
    /** Width over height of the view; 0 when the file does not say. */
    float mAspect;
};

#else

/* The same structures for C; their fields are described above. */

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

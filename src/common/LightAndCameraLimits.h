// What the scene asks of lights and cameras that files may break: a spot's
// inner cone within its outer one, a far plane beyond the near one.
#pragma once

#include <vorlix/camera.h>
#include <vorlix/light.h>

namespace Vorlix {

/** Narrows an inner cone wider than the outer one to it; true when it did. */
inline bool NarrowInnerCone(vxLight& light) {
    if (light.mAngleInnerCone > light.mAngleOuterCone) {
        light.mAngleInnerCone = light.mAngleOuterCone;
        return true;
    }
    return false;
}

/** Puts planes whose far one is not beyond the near one (or is NaN) back to
 *  the defaults; true when it did. */
inline bool ResetUnorderedClipPlanes(vxCamera& camera) {
    if (camera.mClipPlaneNear < camera.mClipPlaneFar) {
        return false;
    }
    const vxCamera defaults;
    camera.mClipPlaneNear = defaults.mClipPlaneNear;
    camera.mClipPlaneFar = defaults.mClipPlaneFar;
    return true;
}

} // namespace Vorlix

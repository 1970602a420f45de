// Records of Valve SMD and VTA files as the parser fills them.
#pragma once

#include <vorlix/matrix4x4.h>
#include <vorlix/vector3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Vorlix {
namespace SMD {

/** Bone and parent indices: the file's -1, meaning none. */
constexpr uint32_t kNoBone = 0xffffffffu;

struct Vertex {
    vxVector3D mPosition;
    /** As written, not normalised. */
    vxVector3D mNormal;
    /** x and y are read; z stays 0. */
    vxVector3D mUV;
    uint32_t mParentBone = kNoBone;
    /** Explicit (bone index, weight) pairs. */
    std::vector<std::pair<uint32_t, float>> mBoneLinks;
};

struct Face {
    /** Index into the reader's texture list. */
    uint32_t mTexture = 0;
    Vertex mVertices[3];
};

struct Bone {
    struct Animation {
        struct MatrixKey {
            /** Transformation relative to the parent bone at this key. */
            vxMatrix4x4 mLocal;
            vxMatrix4x4 mAbsolute;
            vxVector3D mPosition;
            vxVector3D mRotation;
            double mTime = 0.;
        };

        /** Index of the key with the earliest time. */
        uint32_t mFirstKey = 0;
        std::vector<MatrixKey> mKeys;
    };

    std::string mName;
    uint32_t mParent = kNoBone;
    Animation mAnimation;
    vxMatrix4x4 mOffsetMatrix;
    bool mUsed = false;
};

} // namespace SMD
} // namespace Vorlix

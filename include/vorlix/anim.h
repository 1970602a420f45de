/** Keyframe animations. */
#pragma once
#ifndef VX_ANIM_H_INC
#define VX_ANIM_H_INC

#include "types.h"

typedef enum vxAnimBehaviour {
    vxAnimBehaviour_DEFAULT = 0x0,
    /** Outside its keys the value of the nearest key. */
    vxAnimBehaviour_CONSTANT = 0x1,
    /** Outside its keys the value goes on linearly. */
    vxAnimBehaviour_LINEAR = 0x2,
    /** The keys repeat. */
    vxAnimBehaviour_REPEAT = 0x3,
    _VX_ENFORCE_ENUM_SIZE_vxAnimBehaviour = 0x7fffffff
} vxAnimBehaviour;
#define vxAnimBehaviour_Default vxAnimBehaviour_DEFAULT
#define vxAnimBehaviour_Constant vxAnimBehaviour_CONSTANT
#define vxAnimBehaviour_Linear vxAnimBehaviour_LINEAR
#define vxAnimBehaviour_Repeat vxAnimBehaviour_REPEAT

#ifdef __cplusplus

struct vxVectorKey {
    vxVectorKey() : mTime(0.0) {}
    vxVectorKey(double time, const vxVector3D& value) : mTime(time), mValue(value) {}
    bool operator==(const vxVectorKey& o) const { return o.mValue == mValue; }
    bool operator!=(const vxVectorKey& o) const { return o.mValue != mValue; }
    bool operator<(const vxVectorKey& o) const { return mTime < o.mTime; }
    bool operator>(const vxVectorKey& o) const { return mTime > o.mTime; }

    double mTime;
    vxVector3D mValue;
};

struct vxQuatKey {
    vxQuatKey() : mTime(0.0) {}
    vxQuatKey(double time, const vxQuaternion& value) : mTime(time), mValue(value) {}
    bool operator==(const vxQuatKey& o) const { return o.mValue == mValue; }
    bool operator!=(const vxQuatKey& o) const { return o.mValue != mValue; }
    bool operator<(const vxQuatKey& o) const { return mTime < o.mTime; }
    bool operator>(const vxQuatKey& o) const { return mTime > o.mTime; }

    double mTime;
    vxQuaternion mValue;
};

struct vxMeshKey {
    vxMeshKey() : mTime(0.0), mValue(0) {}
    double mTime;
    unsigned int mValue;
};

struct vxNodeAnim {
    vxNodeAnim()
        : mNumPositionKeys(0), mPositionKeys(nullptr), mNumRotationKeys(0), mRotationKeys(nullptr),
          mNumScalingKeys(0), mScalingKeys(nullptr), mPreState(vxAnimBehaviour_DEFAULT),
          mPostState(vxAnimBehaviour_DEFAULT) {}
    vxNodeAnim(const vxNodeAnim&) = delete;
    vxNodeAnim& operator=(const vxNodeAnim&) = delete;
    ~vxNodeAnim() {
        delete[] mPositionKeys;
        delete[] mRotationKeys;
        delete[] mScalingKeys;
    }

    vxString mNodeName;
    unsigned int mNumPositionKeys;
    vxVectorKey* mPositionKeys;
    unsigned int mNumRotationKeys;
    vxQuatKey* mRotationKeys;
    unsigned int mNumScalingKeys;
    vxVectorKey* mScalingKeys;
    vxAnimBehaviour mPreState;
    vxAnimBehaviour mPostState;
};

struct vxMeshAnim {
    vxMeshAnim() : mNumKeys(0), mKeys(nullptr) {}
    vxMeshAnim(const vxMeshAnim&) = delete;
    vxMeshAnim& operator=(const vxMeshAnim&) = delete;
    ~vxMeshAnim() { delete[] mKeys; }

    vxString mName;
    unsigned int mNumKeys;
    vxMeshKey* mKeys;
};

struct vxAnimation {
    vxAnimation()
        : mDuration(-1.0), mTicksPerSecond(0.0), mNumChannels(0), mChannels(nullptr),
          mNumMeshChannels(0), mMeshChannels(nullptr) {}
    vxAnimation(const vxAnimation&) = delete;
    vxAnimation& operator=(const vxAnimation&) = delete;
    ~vxAnimation() {
        if (mChannels) {
            for (unsigned int i = 0; i < mNumChannels; ++i) delete mChannels[i];
            delete[] mChannels;
        }
        if (mMeshChannels) {
            for (unsigned int i = 0; i < mNumMeshChannels; ++i) delete mMeshChannels[i];
            delete[] mMeshChannels;
        }
    }

    vxString mName;
    double mDuration;
    double mTicksPerSecond;
    unsigned int mNumChannels;
    vxNodeAnim** mChannels;
    unsigned int mNumMeshChannels;
    vxMeshAnim** mMeshChannels;
};

#else

struct vxVectorKey { double mTime; struct vxVector3D mValue; };
struct vxQuatKey { double mTime; struct vxQuaternion mValue; };
struct vxMeshKey { double mTime; unsigned int mValue; };
struct vxNodeAnim {
    struct vxString mNodeName;
    unsigned int mNumPositionKeys;
    struct vxVectorKey* mPositionKeys;
    unsigned int mNumRotationKeys;
    struct vxQuatKey* mRotationKeys;
    unsigned int mNumScalingKeys;
    struct vxVectorKey* mScalingKeys;
    vxAnimBehaviour mPreState;
    vxAnimBehaviour mPostState;
};
struct vxMeshAnim { struct vxString mName; unsigned int mNumKeys; struct vxMeshKey* mKeys; };
struct vxAnimation {
    struct vxString mName;
    double mDuration;
    double mTicksPerSecond;
    unsigned int mNumChannels;
    struct vxNodeAnim** mChannels;
    unsigned int mNumMeshChannels;
    struct vxMeshAnim** mMeshChannels;
};
typedef struct vxVectorKey vxVectorKey;
typedef struct vxQuatKey vxQuatKey;
typedef struct vxMeshKey vxMeshKey;
typedef struct vxNodeAnim vxNodeAnim;
typedef struct vxMeshAnim vxMeshAnim;
typedef struct vxAnimation vxAnimation;

#endif

#endif

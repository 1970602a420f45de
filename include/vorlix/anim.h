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

    /** Time of the key, in ticks of the animation. */
    double mTime;
    /** Position (relative to the parent node) or scaling at that time. */
    vxVector3D mValue;
};

struct vxQuatKey {
    vxQuatKey() : mTime(0.0) {}
    vxQuatKey(double time, const vxQuaternion& value) : mTime(time), mValue(value) {}
    bool operator==(const vxQuatKey& o) const { return o.mValue == mValue; }
    bool operator!=(const vxQuatKey& o) const { return o.mValue != mValue; }
    bool operator<(const vxQuatKey& o) const { return mTime < o.mTime; }
    bool operator>(const vxQuatKey& o) const { return mTime > o.mTime; }

    /** Time of the key, in ticks of the animation. */
    double mTime;
    /** Rotation relative to the parent node at that time; a unit quaternion. */
    vxQuaternion mValue;
};

struct vxMeshKey {
    vxMeshKey() : mTime(0.0), mValue(0) {}
    /** Time of the key, in ticks of the animation. */
    double mTime;
    /** Index into the mesh's mAnimMeshes shown from that time on. */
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

    /** Name of the node this channel moves; the node's own transformation is replaced. */
    vxString mNodeName;
    /** Number of entries in mPositionKeys. */
    unsigned int mNumPositionKeys;
    /** Owned array of position keys, ascending in time. */
    vxVectorKey* mPositionKeys;
    /** Number of entries in mRotationKeys. */
    unsigned int mNumRotationKeys;
    /** Owned array of rotation keys, ascending in time. */
    vxQuatKey* mRotationKeys;
    /** Number of entries in mScalingKeys. */
    unsigned int mNumScalingKeys;
    /** Owned array of scaling keys, ascending in time. */
    vxVectorKey* mScalingKeys;
    /** What the channel does before its first key. */
    vxAnimBehaviour mPreState;
    /** What the channel does after its last key. */
    vxAnimBehaviour mPostState;
};

struct vxMeshAnim {
    vxMeshAnim() : mNumKeys(0), mKeys(nullptr) {}
    vxMeshAnim(const vxMeshAnim&) = delete;
    vxMeshAnim& operator=(const vxMeshAnim&) = delete;
    ~vxMeshAnim() { delete[] mKeys; }

    /** Name of the mesh this channel animates. */
    vxString mName;
    /** Number of entries in mKeys. */
    unsigned int mNumKeys;
    /** Owned array of keys, ascending in time. */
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

    /** Name of the animation; may be empty. */
    vxString mName;
    /** Length in ticks; -1 until given or computed from the keys. */
    double mDuration;
    /** Ticks per second; 0 when the file does not say. */
    double mTicksPerSecond;
    /** Number of entries in mChannels. */
    unsigned int mNumChannels;
    /** Owned array of owned node channels, one per animated node. */
    vxNodeAnim** mChannels;
    /** Number of entries in mMeshChannels. */
    unsigned int mNumMeshChannels;
    /** Owned array of owned mesh channels, or null. */
    vxMeshAnim** mMeshChannels;
};

#else

/* The same structures for C; their fields are described above. */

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

// Object-to-target vectors for objects (cameras, lights) that are animated by
// a position track of their own and one of a target they point at.
#pragma once

#include <vorlix/anim.h>
#include <vorlix/vector3.h>

#include <vector>

namespace Vorlix {

/** Walks two position tracks together in time order.
 *
 *  The walk starts before the first key (time -1, both positions at the
 *  origin). Each increment moves to the next key time of either track; the
 *  track that has no key at that time is sampled there: linearly between its
 *  neighbouring keys, or held at its first key before it starts and at its
 *  last key after it ends. The increment past the last key time finishes the
 *  walk, so a loop `for (++it; !it.IsFinished(); ++it)` sees every key time
 *  once. A missing or empty track is replaced by a constant one holding the
 *  given default position (or the origin); its key adds no time to the walk.
 *  The tracks must outlive the iterator. */
class KeyIterator {
public:
    KeyIterator(const std::vector<vxVectorKey>* objectTrack, const std::vector<vxVectorKey>* targetTrack,
                const vxVector3D* defaultObjectPosition = nullptr, const vxVector3D* defaultTargetPosition = nullptr);

    KeyIterator(const KeyIterator&) = delete;
    KeyIterator& operator=(const KeyIterator&) = delete;

    /** Moves to the next key time; nothing once finished. */
    void operator++();

    bool IsFinished() const { return mFinished; }
    double GetCurrentTime() const { return mCurrentTime; }
    const vxVector3D& GetCurrentPosition() const { return mCurrentPosition; }
    const vxVector3D& GetCurrentTargetPosition() const { return mCurrentTargetPosition; }

private:
    bool mFinished;
    vxVector3D mCurrentPosition, mCurrentTargetPosition;
    double mCurrentTime;
    const std::vector<vxVectorKey>* mObjectTrack;
    const std::vector<vxVectorKey>* mTargetTrack;
    unsigned int mNextObjectKey, mNextTargetKey;
    std::vector<vxVectorKey> mDefaultObjectTrack, mDefaultTargetTrack;
};

/** Turns an object track and a target track into a track of vectors from
 *  the object to its target. */
class TargetAnimationHelper {
public:
    TargetAnimationHelper() : mTargetTrack(nullptr), mMainTrack(nullptr), mFixedMainPosition() {}

    /** The target's positions; not owned, must outlive Process. */
    void SetTargetAnimationChannel(const std::vector<vxVectorKey>* track) { mTargetTrack = track; }
    /** The object's positions; not owned, must outlive Process. */
    void SetMainAnimationChannel(const std::vector<vxVectorKey>* track) { mMainTrack = track; }
    /** A fixed object position in place of a track. */
    void SetFixedMainAnimationChannel(const vxVector3D& position) {
        mMainTrack = nullptr;
        mFixedMainPosition = position;
    }

    /** Appends to output one key per key time of the two tracks, holding
     *  target position minus object position; times where the two coincide
     *  give no key. A missing target track stands at the origin. When output
     *  is one of the two tracks, it is replaced by the result, unless that
     *  is empty. */
    void Process(std::vector<vxVectorKey>* output);

private:
    const std::vector<vxVectorKey>* mTargetTrack;
    const std::vector<vxVectorKey>* mMainTrack;
    vxVector3D mFixedMainPosition;
};

} // namespace Vorlix

#include "common/TargetAnimation.h"

#include <algorithm>
#include <utility>

namespace Vorlix {

namespace {

// Value of the track at time t, given that keys before next are not later
// than t and the key at next (if any) is not earlier: held at the ends,
// linear in between. Keys of equal or disordered times give the later key.
vxVector3D Sample(const std::vector<vxVectorKey>& track, size_t next, double t) {
    if (next == 0) return track.front().mValue;
    if (next >= track.size()) return track.back().mValue;
    const vxVectorKey& a = track[next - 1];
    const vxVectorKey& b = track[next];
    const double span = b.mTime - a.mTime;
    if (!(span > 0.0)) return b.mValue;
    const double f = std::min(1.0, std::max(0.0, (t - a.mTime) / span));
    return a.mValue + (b.mValue - a.mValue) * static_cast<float>(f);
}

} // namespace

KeyIterator::KeyIterator(const std::vector<vxVectorKey>* objectTrack, const std::vector<vxVectorKey>* targetTrack,
                         const vxVector3D* defaultObjectPosition, const vxVector3D* defaultTargetPosition)
    : mFinished(false), mCurrentPosition(), mCurrentTargetPosition(), mCurrentTime(-1.0), mObjectTrack(objectTrack),
      mTargetTrack(targetTrack), mNextObjectKey(0), mNextTargetKey(0) {
    // A substitute track's single key stands for all times: its index starts
    // past the end, so it never sets the time of a step.
    if (!mObjectTrack || mObjectTrack->empty()) {
        mDefaultObjectTrack.emplace_back(1e11, defaultObjectPosition ? *defaultObjectPosition : vxVector3D());
        mObjectTrack = &mDefaultObjectTrack;
        mNextObjectKey = 1;
    }
    if (!mTargetTrack || mTargetTrack->empty()) {
        mDefaultTargetTrack.emplace_back(1e11, defaultTargetPosition ? *defaultTargetPosition : vxVector3D());
        mTargetTrack = &mDefaultTargetTrack;
        mNextTargetKey = 1;
    }
}

void KeyIterator::operator++() {
    if (mFinished) return;

    const std::vector<vxVectorKey>& objects = *mObjectTrack;
    const std::vector<vxVectorKey>& targets = *mTargetTrack;
    const bool haveObject = mNextObjectKey < objects.size();
    const bool haveTarget = mNextTargetKey < targets.size();
    if (!haveObject && !haveTarget) {
        mFinished = true;
        return;
    }

    // Every step consumes at least one key, so the walk ends.
    const double t0 = haveObject ? objects[mNextObjectKey].mTime : 0.0;
    const double t1 = haveTarget ? targets[mNextTargetKey].mTime : 0.0;
    if (haveObject && haveTarget && t0 == t1) {
        mCurrentTime = t0;
        mCurrentPosition = objects[mNextObjectKey++].mValue;
        mCurrentTargetPosition = targets[mNextTargetKey++].mValue;
    } else if (haveObject && (!haveTarget || t0 < t1)) {
        mCurrentTime = t0;
        mCurrentPosition = objects[mNextObjectKey++].mValue;
        mCurrentTargetPosition = Sample(targets, mNextTargetKey, t0);
    } else {
        mCurrentTime = t1;
        mCurrentTargetPosition = targets[mNextTargetKey++].mValue;
        mCurrentPosition = Sample(objects, mNextObjectKey, t1);
    }
}

void TargetAnimationHelper::Process(std::vector<vxVectorKey>* output) {
    if (!output) return;

    // Output may be one of the tracks being read: collect the result apart then.
    const bool aliased = output == mMainTrack || output == mTargetTrack;
    std::vector<vxVectorKey> separate;
    std::vector<vxVectorKey>& result = aliased ? separate : *output;

    const size_t mainKeys = mMainTrack ? mMainTrack->size() : 0;
    const size_t targetKeys = mTargetTrack ? mTargetTrack->size() : 0;
    result.reserve(result.size() + std::max(mainKeys, targetKeys));

    KeyIterator it(mMainTrack, mTargetTrack, mMainTrack ? nullptr : &mFixedMainPosition, nullptr);
    for (++it; !it.IsFinished(); ++it) {
        const vxVector3D d = it.GetCurrentTargetPosition() - it.GetCurrentPosition();
        if (d.Length() != 0.f) result.emplace_back(it.GetCurrentTime(), d);
    }

    if (aliased && !separate.empty()) *output = std::move(separate);
}

} // namespace Vorlix

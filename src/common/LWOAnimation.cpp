/*
 * Merges keyed curves, one per position, rotation or scale component, into the key tracks of one
 * node's animation, and reads a bind pose from their first keys. The constructor sorts the
 * envelopes into component slots and scales their times in place. Before a channel is built,
 * curves that repeat ahead of their first key get real copies of their keys, back to the start of
 * the range and charged to a shared budget. ExtractAnimChannel then joins three curves per track
 * by time and interpolates where a curve has no key.
 */
#include "common/LWOAnimation.h"

#include "common/InputLimits.h"

#include <vorlix/quaternion.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Vorlix {
namespace LWO {

namespace {

constexpr double kNoRange = 150392.0;

// The interpolation kind of b governs the span; every kind but Step is taken as linear. Time may
// lie outside the two keys, which extrapolates the line.
float DoInterpolation2(const Key& a, const Key& b, double time) {
    if (b.mInterpolation == Interpolation_Step) return a.mValue;
    // Equal times would divide by zero below.
    if (b.mTime == a.mTime) return a.mValue;
    const float f = static_cast<float>((time - a.mTime) / (b.mTime - a.mTime));
    return a.mValue + (b.mValue - a.mValue) * f;
}

// Here `current` is the next key the merge has not passed, so time normally lies between
// keys[current - 1] and keys[current]. Index 0 means the curve has not begun and its pre behaviour
// applies. The envelope must hold at least one key.
float DoInterpolation(size_t current, const Envelope& envelope, double time) {
    const std::vector<Key>& keys = envelope.mKeys;
    // A lone key is a constant; the linear cases below need a second key.
    if (keys.size() == 1) return keys[0].mValue;
    if (current == 0) {
        switch (envelope.mPreBehaviour) {
        case Behaviour_Reset: return 0.f;
        case Behaviour_Linear: return DoInterpolation2(keys[0], keys[1], time);
        default: return keys[0].mValue;
        }
    }
    if (current == keys.size() - 1 && time > keys[current].mTime) {
        switch (envelope.mPostBehaviour) {
        case Behaviour_Reset: return 0.f;
        // The keys are passed in reverse so that the line runs on from the last one. With keys (0,
        // 0) and (10, 5), time 15 gives f = (15 - 10) / (0 - 10) = -0.5 and the value 5 + (0 - 5)
        // * -0.5 = 7.5.
        case Behaviour_Linear: return DoInterpolation2(keys[current], keys[current - 1], time);
        default: return keys[current].mValue;
        }
    }
    return DoInterpolation2(keys[current - 1], keys[current], time);
}

// One envelope being merged: its current key and whether it has run out.
struct Track {
    const Envelope* envelope;
    size_t current = 0;
    bool ended = false;

    double Time() const { return envelope->mKeys[current].mTime; }
    // At the end `current` stays on the last key, so Time() still has a key to read and
    // DoInterpolation can apply the post behaviour.
    void Advance() {
        if (current + 1 < envelope->mKeys.size()) {
            ++current;
        } else {
            ended = true;
        }
    }
};

} // namespace

// The slots point into the caller's vector, which must outlive the resolver and not reallocate
// meanwhile. All keys present now count as the file's own. Times are scaled in place, so a second
// resolver over the same envelopes would scale them again.
AnimResolver::AnimResolver(std::vector<Envelope>& envelopes, double tick, RepeatBudget* budget)
    : mEnvelopes(envelopes), mBudget(budget), mRangeStart(kNoRange), mRangeEnd(kNoRange) {
    for (Envelope& e : mEnvelopes) {
        e.mFirstFileKey = 0;
        e.mLastFileKey = e.mKeys.empty() ? 0 : e.mKeys.size() - 1;
        if (e.mKeys.empty()) continue;
        Envelope** slot = nullptr;
        switch (e.mType) {
        case EnvelopeKind_PositionX: slot = &mPositionX; break;
        case EnvelopeKind_PositionY: slot = &mPositionY; break;
        case EnvelopeKind_PositionZ: slot = &mPositionZ; break;
        case EnvelopeKind_Heading: slot = &mHeading; break;
        case EnvelopeKind_Pitch: slot = &mPitch; break;
        case EnvelopeKind_Bank: slot = &mBank; break;
        case EnvelopeKind_ScaleX: slot = &mScaleX; break;
        case EnvelopeKind_ScaleY: slot = &mScaleY; break;
        case EnvelopeKind_ScaleZ: slot = &mScaleZ; break;
        default: continue;
        }
        *slot = &e;
        for (Key& k : e.mKeys) k.mTime *= tick;
        mRangeStart = std::min(mRangeStart, e.mKeys.front().mTime);
        mRangeEnd = std::max(mRangeEnd, e.mKeys.back().mTime);
    }
    mRangeSetupPending = true;
}

// The start is compared with key times already scaled by the tick. Clearing the pending flag keeps
// ExtractAnimChannel from adding the copies a second time.
void AnimResolver::SetRange(double start, double end) {
    mRangeStart = start;
    mRangeEnd = end;
    ClearAnimRangeSetup();
    UpdateAnimRangeSetup();
    mRangeSetupPending = false;
}

void AnimResolver::ClearAnimRangeSetup() {
    for (Envelope& e : mEnvelopes) {
        if (e.mKeys.empty()) continue;
        // Every key before the file's first one was added by the repetition.
        if (mBudget) mBudget->keysLeft += std::min(e.mFirstFileKey, e.mKeys.size());
        // The tail goes first, because mLastFileKey counts from the present front and would be off
        // once the leading keys are gone.
        if (e.mLastFileKey + 1 < e.mKeys.size()) e.mKeys.erase(e.mKeys.begin() + e.mLastFileKey + 1, e.mKeys.end());
        e.mKeys.erase(e.mKeys.begin(), e.mKeys.begin() + std::min(e.mFirstFileKey, e.mKeys.size()));
        e.mFirstFileKey = 0;
        e.mLastFileKey = e.mKeys.size() - 1;
    }
}

// Inserts copies right before the file's first key. A second run without ClearAnimRangeSetup in
// between would insert them again behind the earlier ones.
void AnimResolver::UpdateAnimRangeSetup() {
    // Only the envelopes a channel is made of are repeated.
    const Envelope* const used[] = {mPositionX, mPositionY, mPositionZ, mHeading, mPitch,
                                    mBank,      mScaleX,    mScaleY,    mScaleZ};
    for (Envelope& e : mEnvelopes) {
        // Addresses are compared, so of several envelopes of one kind only the one holding the
        // slot is repeated.
        if (e.mKeys.empty() || std::find(std::begin(used), std::end(used), &e) == std::end(used)) continue;
        const uint32_t pre = e.mPreBehaviour;
        if (pre != Behaviour_Repeat && pre != Behaviour_Oscillate && pre != Behaviour_OffsetRepeat) continue;
        const Key first = e.mKeys[e.mFirstFileKey];
        const Key last = e.mKeys[e.mLastFileKey];
        const double period = last.mTime - first.mTime;
        // A positive period implies at least two file keys, so perCopy below is at least 1 and can
        // divide. The negated tests also turn away NaN times.
        if (!(period > 0.0) || !(mRangeStart < first.mTime)) continue;
        // A copy ends where the next one begins: oscillating and offset copies meet it in value,
        // so their end key is left out; a repeated copy jumps back, so its end key comes just before.
        const size_t spanKeys = e.mLastFileKey - e.mFirstFileKey + 1;
        const size_t perCopy = pre == Behaviour_Repeat ? spanKeys : spanKeys - 1;
        // Rounded up so that the copies reach the range start: with file keys from 10 to 30 and a
        // start of -35, 45 / 20 = 2.25 gives 3 copies, beginning at -50.
        const double wanted = std::ceil((first.mTime - mRangeStart) / period);
        size_t copies = Limits::kMaxRepeatedKeys / perCopy;
        // Compared as doubles first, since a tiny period can make `wanted` too large to convert to
        // size_t.
        if (wanted < static_cast<double>(copies)) copies = static_cast<size_t>(wanted);
        if (mBudget) {
            if (copies > mBudget->keysLeft / perCopy) {
                copies = mBudget->keysLeft / perCopy;
                mBudget->cut = true;
            }
            mBudget->keysLeft -= copies * perCopy;
        }

        std::vector<Key> added;
        added.reserve(copies * perCopy);
        const float delta = last.mValue - first.mValue;
        // The farthest copy comes first, so `added` is in ascending time. For keys (0, 1), (10,
        // 2), (20, 5), the copy j = 1 is (-20, 1), (-10, 2), (-0.02, 5) when repeated, (-20, 5),
        // (-10, 2) when oscillating, and (-20, -3), (-10, -2) with offset.
        for (size_t j = copies; j >= 1; --j) {
            const double shift = static_cast<double>(j) * period;
            const bool mirrored = pre == Behaviour_Oscillate && (j % 2) == 1;
            const float offset = pre == Behaviour_OffsetRepeat ? -static_cast<float>(j) * delta : 0.f;
            for (size_t n = 0; n < perCopy; ++n) {
                Key k = e.mKeys[mirrored ? e.mLastFileKey - n : e.mFirstFileKey + n];
                k.mTime = mirrored ? first.mTime - shift + (last.mTime - k.mTime) : k.mTime - shift;
                if (n + 1 == spanKeys) k.mTime -= period * 1e-3;
                k.mValue += offset;
                added.push_back(k);
            }
        }
        e.mKeys.insert(e.mKeys.begin() + e.mFirstFileKey, added.begin(), added.end());
        // Both indices move with the file's keys, which lets ClearAnimRangeSetup find, remove and
        // refund the copies.
        e.mFirstFileKey += added.size();
        e.mLastFileKey += added.size();
    }
}

// Takes the front key of each slot, which after the repetition is the earliest copy, so call this
// before SetRange or ExtractAnimChannel to get the file's first key.
void AnimResolver::ExtractBindPose(vxMatrix4x4& out) const {
    out = vxMatrix4x4();
    if (mEnvelopes.empty()) return;
    // A missing scale must fall back to 1, as 0 would flatten the node.
    const auto first = [](const Envelope* e, float fallback) { return e ? e->mKeys.front().mValue : fallback; };
    vxMatrix4x4 t, ry, rx, rz, s;
    vxMatrix4x4::Translation(vxVector3D(first(mPositionX, 0.f), first(mPositionY, 0.f), first(mPositionZ, 0.f)), t);
    vxMatrix4x4::RotationY(first(mHeading, 0.f), ry);
    vxMatrix4x4::RotationX(first(mPitch, 0.f), rx);
    vxMatrix4x4::RotationZ(first(mBank, 0.f), rz);
    vxMatrix4x4::Scaling(vxVector3D(first(mScaleX, 1.f), first(mScaleY, 1.f), first(mScaleZ, 1.f)), s);
    // The rotation factors stand in the same order as the quaternions in ExtractAnimChannel;
    // change both together.
    out = t * ry * rx * rz * s;
}

// Walks three curves side by side and writes one vector per time visited. With x keys at 0 and 10
// and a single y key at 5, the result has keys at 0, 5 and 10, the middle one with x halfway.
// `keys` must come in empty, as the final shift runs over all of it.
void AnimResolver::GetKeys(std::vector<vxVectorKey>& keys, Envelope* x, Envelope* y, Envelope* z,
                           unsigned int flags) {
    // A missing component holds one constant key, placed with the earliest real one.
    double start = 0.0;
    bool haveStart = false;
    for (const Envelope* e : {x, y, z}) {
        if (e && (!haveStart || e->mKeys.front().mTime < start)) {
            start = e->mKeys.front().mTime;
            haveStart = true;
        }
    }
    const bool isScale = (x && x->mType == EnvelopeKind_ScaleX) || (y && y->mType == EnvelopeKind_ScaleY) ||
                         (z && z->mType == EnvelopeKind_ScaleZ);
    Envelope substitute;
    substitute.mKeys.resize(1);
    substitute.mKeys[0].mTime = start;
    substitute.mKeys[0].mValue = isScale ? 1.f : 0.f;

    Track tracks[3] = {{x ? x : &substitute}, {y ? y : &substitute}, {z ? z : &substitute}};
    const size_t total = tracks[0].envelope->mKeys.size() + tracks[1].envelope->mKeys.size() +
                         tracks[2].envelope->mKeys.size();
    keys.reserve(total);

    // Each round uses up at least one key, so `total` rounds suffice; the guard also ends the loop
    // if a NaN time, unequal even to itself, keeps a curve from advancing.
    for (size_t guard = 0; guard <= total; ++guard) {
        if (tracks[0].ended && tracks[1].ended && tracks[2].ended) break;
        const double tx = tracks[0].Time(), ty = tracks[1].Time(), tz = tracks[2].Time();
        vxVectorKey key;
        if (tx == ty && ty == tz) {
            key.mTime = tx;
            key.mValue = vxVector3D(tracks[0].envelope->mKeys[tracks[0].current].mValue,
                                    tracks[1].envelope->mKeys[tracks[1].current].mValue,
                                    tracks[2].envelope->mKeys[tracks[2].current].mValue);
        } else {
            // An ended track still reports its last time, so `ended` is tested too: t has to come
            // from a track with keys left, or the merge would stand still.
            double t;
            if (tx <= ty && !tracks[0].ended) {
                t = (tz <= tx && !tracks[2].ended) ? tz : tx;
            } else if (!tracks[1].ended) {
                t = ty;
            } else {
                t = tracks[0].ended ? tz : tx;
            }
            key.mTime = t;
            float v[3];
            for (int i = 0; i < 3; ++i) {
                Track& tr = tracks[i];
                if (t == tr.Time()) {
                    v[i] = tr.envelope->mKeys[tr.current].mValue;
                    tr.Advance();
                } else {
                    v[i] = DoInterpolation(tr.current, *tr.envelope, t);
                }
            }
            key.mValue = vxVector3D(v[0], v[1], v[2]);
        }
        keys.push_back(key);
        // This is the only advance after the branch of equal times; after the other it passes keys
        // at or before the time just written, which keeps times from going back.
        for (Track& tr : tracks) {
            if (!tr.ended && tr.Time() <= key.mTime) tr.Advance();
        }
    }
    if (flags & AnimFlag_StartAtZero) {
        for (vxVectorKey& k : keys) k.mTime -= mRangeStart;
    }
}

// Curves of one key are left to the bind pose; a track is written when at least one of its three
// components has more.
void AnimResolver::ExtractAnimChannel(vxNodeAnim** out, unsigned int flags) {
    *out = nullptr;
    if (mEnvelopes.empty()) return;
    const auto animated = [](const Envelope* e) { return e && e->mKeys.size() > 1; };
    const bool translation = animated(mPositionX) || animated(mPositionY) || animated(mPositionZ);
    const bool rotation = animated(mHeading) || animated(mPitch) || animated(mBank);
    const bool scaling = animated(mScaleX) || animated(mScaleY) || animated(mScaleZ);
    if (!translation && !rotation && !scaling) return;

    std::unique_ptr<vxNodeAnim> anim(new vxNodeAnim());
    // Left until now so that SetRange can choose another range first; without it the range starts
    // at the earliest first key among the used envelopes.
    if (mRangeSetupPending) {
        UpdateAnimRangeSetup();
        mRangeSetupPending = false;
    }
    std::vector<vxVectorKey> keys;
    if (translation) {
        GetKeys(keys, mPositionX, mPositionY, mPositionZ, flags);
        anim->mNumPositionKeys = static_cast<unsigned int>(keys.size());
        anim->mPositionKeys = new vxVectorKey[keys.size()];
        std::copy(keys.begin(), keys.end(), anim->mPositionKeys);
    }
    if (rotation) {
        keys.clear();
        GetKeys(keys, mHeading, mPitch, mBank, flags);
        anim->mNumRotationKeys = static_cast<unsigned int>(keys.size());
        anim->mRotationKeys = new vxQuatKey[keys.size()];
        for (size_t i = 0; i < keys.size(); ++i) {
            // x, y and z hold heading, pitch and bank in radians, turning about Y, X and Z. The
            // angles are merged and interpolated first, and each result becomes one quaternion
            // from half angles: a heading of pi alone gives (0, 0, 1, 0), w first.
            const vxVector3D& a = keys[i].mValue;
            const vxQuaternion qy(std::cos(a.x * 0.5f), 0.f, std::sin(a.x * 0.5f), 0.f);
            const vxQuaternion qx(std::cos(a.y * 0.5f), std::sin(a.y * 0.5f), 0.f, 0.f);
            const vxQuaternion qz(std::cos(a.z * 0.5f), 0.f, 0.f, std::sin(a.z * 0.5f));
            anim->mRotationKeys[i] = vxQuatKey(keys[i].mTime, qy * qx * qz);
        }
    }
    if (scaling) {
        keys.clear();
        GetKeys(keys, mScaleX, mScaleY, mScaleZ, flags);
        anim->mNumScalingKeys = static_cast<unsigned int>(keys.size());
        anim->mScalingKeys = new vxVectorKey[keys.size()];
        std::copy(keys.begin(), keys.end(), anim->mScalingKeys);
    }
    *out = anim.release();
}

} // namespace LWO
} // namespace Vorlix

// LightWave envelopes (animation curves of one transformation component), shared
// by the object and scene readers, and the resolver that turns the envelopes of
// one item into a bind pose and an animation channel.
#pragma once

#include <vorlix/anim.h>
#include <vorlix/matrix4x4.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vorlix {
namespace LWO {

enum Interpolation : uint32_t {
    Interpolation_Step = 0,
    Interpolation_Linear = 1,
    Interpolation_TCB = 2,
    Interpolation_Hermite = 3,
    Interpolation_Bezier = 4,
    Interpolation_Bezier2 = 5,
};

enum Behaviour : uint32_t {
    Behaviour_Reset = 0,
    Behaviour_Constant = 1,
    Behaviour_Repeat = 2,
    Behaviour_Oscillate = 3,
    Behaviour_OffsetRepeat = 4,
    Behaviour_Linear = 5,
};

enum EnvelopeKind : uint32_t {
    EnvelopeKind_PositionX = 1,
    EnvelopeKind_PositionY = 2,
    EnvelopeKind_PositionZ = 3,
    EnvelopeKind_Heading = 4,
    EnvelopeKind_Pitch = 5,
    EnvelopeKind_Bank = 6,
    EnvelopeKind_ScaleX = 7,
    EnvelopeKind_ScaleY = 8,
    EnvelopeKind_ScaleZ = 9,
    EnvelopeKind_Unset = 16,
};

struct Key {
    double mTime = 0.0;
    float mValue = 0.f;
    uint32_t mInterpolation = Interpolation_Linear;
    float mParams[5] = {0.f, 0.f, 0.f, 0.f, 0.f};
};

struct Envelope {
    uint32_t mIndex = 0;
    uint32_t mType = EnvelopeKind_Unset;
    uint32_t mPreBehaviour = Behaviour_Constant;
    uint32_t mPostBehaviour = Behaviour_Constant;
    std::vector<Key> mKeys;
    // Positions of the file's own keys among mKeys (the resolver adds keys around them).
    size_t mFirstFileKey = 0;
    size_t mLastFileKey = 0;
};

enum AnimFlags : unsigned int {
    AnimFlag_Sample = 0x1,
    AnimFlag_StartAtZero = 0x2,
};

/** Keys that the repetition of curves before their first key may still add, shared by the
 *  resolvers of one import; `cut` tells that some curve got fewer copies than it asked for. */
struct RepeatBudget {
    size_t keysLeft;
    bool cut = false;
};

/** Turns the envelopes of one item into a bind pose and a vxNodeAnim. Key times
 *  are scaled by the tick factor; the envelopes are changed in place. Repeated
 *  keys are charged to `budget` when one is given. */
class AnimResolver {
public:
    AnimResolver(std::vector<Envelope>& envelopes, double tick, RepeatBudget* budget = nullptr);

    void SetRange(double start, double end);
    void ExtractBindPose(vxMatrix4x4& out) const;
    /** A new channel (owned by the caller) or null when nothing is animated. */
    void ExtractAnimChannel(vxNodeAnim** out, unsigned int flags = 0);

    void ClearAnimRangeSetup();
    void UpdateAnimRangeSetup();

private:
    void GetKeys(std::vector<vxVectorKey>& keys, Envelope* x, Envelope* y, Envelope* z, unsigned int flags);

    std::vector<Envelope>& mEnvelopes;
    Envelope* mPositionX = nullptr;
    Envelope* mPositionY = nullptr;
    Envelope* mPositionZ = nullptr;
    Envelope* mHeading = nullptr;
    Envelope* mPitch = nullptr;
    Envelope* mBank = nullptr;
    Envelope* mScaleX = nullptr;
    Envelope* mScaleY = nullptr;
    Envelope* mScaleZ = nullptr;
    RepeatBudget* mBudget;
    double mRangeStart;
    double mRangeEnd;
    bool mRangeSetupPending = true;
};

} // namespace LWO
} // namespace Vorlix

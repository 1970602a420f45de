// BVH reader: the joint records' samples become one animation "Motion" with
// one channel per joint. Key times are frame indices.
#include "formats/bvh/BVHImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/anim.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/quaternion.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace Vorlix {

namespace {

// Both callers reach this only after the null check on the record's scene node, so the node name
// can be read without another test.
[[noreturn]] void ThrowChannelSetup(const vxNode* node) {
    throw DeadlyImportError(std::string("Unexpected animation channel setup at node ") + node->mName.data);
}

// The rotation by `degrees` about the axis of a rotation channel.
bool AxisRotation(BVHImporter::ChannelType type, float degrees, vxMatrix3x3& out) {
    const float angle = (3.1415927f * degrees) / 180.0f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    switch (type) {
    case BVHImporter::ChannelType_Xrotation:
        out = vxMatrix3x3(1.f, 0.f, 0.f, 0.f, c, -s, 0.f, s, c);
        return true;
    case BVHImporter::ChannelType_Yrotation:
        out = vxMatrix3x3(c, 0.f, s, 0.f, 1.f, 0.f, -s, 0.f, c);
        return true;
    case BVHImporter::ChannelType_Zrotation:
        out = vxMatrix3x3(c, -s, 0.f, s, c, 0.f, 0.f, 0.f, 1.f);
        return true;
    // A position channel in a rotation slot ends here with `out` untouched; the caller turns the
    // false into an exception naming the joint.
    default:
        return false;
    }
}

} // namespace

// Needs the records as ReadMotion left them, with the scene nodes they point to still alive, which
// is why InternReadFile calls it last.
void BVHImporter::CreateAnimation(vxScene* scene) {
    // One channel per joint that was kept.
    size_t kept = 0;
    // This test must match the skip in the loop below, because the count sizes the array that `i`
    // walks through.
    for (const Node& record : mNodeRecords) kept += record.mSceneNode ? 1 : 0;
    if (kept > std::numeric_limits<unsigned int>::max()) {
        ThrowException("Too many joints");
    }
    const unsigned int numChannels = static_cast<unsigned int>(kept);

    std::unique_ptr<vxAnimation> anim(new vxAnimation());
    anim->mName.Set("Motion");
    // The frame time is in seconds and one tick is one frame, so 0.04 gives about 25 ticks per
    // second.
    anim->mTicksPerSecond = 1.0 / static_cast<double>(mFrameTime);
    // Without frames there is no key beyond time 0.
    anim->mDuration = mFrameCount ? static_cast<double>(mFrameCount - 1u) : 0.0;
    // The trailing parentheses null the entries, so slots not yet filled hold no garbage if a
    // later joint throws.
    anim->mChannels = new vxNodeAnim*[numChannels]();
    anim->mNumChannels = numChannels;

    unsigned int i = 0;
    for (const Node& record : mNodeRecords) {
        const vxNode* node = record.mSceneNode;
        if (!node) continue;
        const size_t n = record.mChannelList.size();

        vxNodeAnim* channel = new vxNodeAnim();
        // Stored before its keys are built, so the channel already hangs on the animation when a
        // setup error is thrown.
        anim->mChannels[i++] = channel;
        channel->mNodeName = node->mName;

        // Position keys: from the first three channels of a six-channel joint,
        // else the joint's offset at time 0.
        if (n == 6) {
            if (mFrameCount) {
                channel->mPositionKeys = new vxVectorKey[mFrameCount];
                channel->mNumPositionKeys = mFrameCount;
            }
            for (uint32_t f = 0; f < mFrameCount; ++f) {
                vxVectorKey& key = channel->mPositionKeys[f];
                key.mTime = static_cast<double>(f);
                for (size_t j = 0; j < 3; ++j) {
                    // Samples lie frame after frame: channel 1 of frame 2 is at 2 * 6 + 1 = 13.
                    const float value = record.mSamples[static_cast<size_t>(f) * 6 + j];
                    // The declared type picks the component, so the position channels may come in
                    // any order; a rotation among the first three is an error.
                    switch (record.mChannelList[j]) {
                    case ChannelType_Xposition: key.mValue.x = value; break;
                    case ChannelType_Yposition: key.mValue.y = value; break;
                    case ChannelType_Zposition: key.mValue.z = value; break;
                    default: ThrowChannelSetup(node);
                    }
                }
            }
        } else {
            channel->mPositionKeys = new vxVectorKey[1];
            channel->mNumPositionKeys = 1;
            channel->mPositionKeys[0].mTime = 0.0;
            channel->mPositionKeys[0].mValue =
                vxVector3D(node->mTransformation.a4, node->mTransformation.b4, node->mTransformation.c4);
        }

        // Rotation keys: the three rotation channels of each frame, composed
        // in their declared order.
        if (mFrameCount) {
            // Guards the three reads from the channel list below. Without frames nothing is read,
            // so a joint with fewer channels passes.
            if (n < 3) ThrowChannelSetup(node);
            const size_t first = (n == 6) ? 3 : 0;
            channel->mRotationKeys = new vxQuatKey[mFrameCount];
            channel->mNumRotationKeys = mFrameCount;
            for (uint32_t f = 0; f < mFrameCount; ++f) {
                vxMatrix3x3 rotation;
                for (size_t j = 0; j < 3; ++j) {
                    const size_t c = first + j;
                    vxMatrix3x3 axis;
                    if (!AxisRotation(record.mChannelList[c], record.mSamples[static_cast<size_t>(f) * n + c], axis)) {
                        ThrowChannelSetup(node);
                    }
                    // The order matters because rotations do not commute: channels declared Z, X,
                    // Y give the product Z * X * Y.
                    rotation *= axis;
                }
                channel->mRotationKeys[f].mTime = static_cast<double>(f);
                channel->mRotationKeys[f].mValue = vxQuaternion(rotation);
            }
        }

        // No channel type carries scale, so a single unit key at time 0 serves the whole
        // animation.
        channel->mScalingKeys = new vxVectorKey[1];
        channel->mNumScalingKeys = 1;
        channel->mScalingKeys[0].mTime = 0.0;
        channel->mScalingKeys[0].mValue = vxVector3D(1.f, 1.f, 1.f);
    }

    scene->mAnimations = new vxAnimation*[1];
    // Ownership passes to the scene only once every joint is converted; an earlier throw leaves
    // the scene's animation fields untouched.
    scene->mAnimations[0] = anim.release();
    scene->mNumAnimations = 1;
}

} // namespace Vorlix

// Animation and camera-path files of the MD5 reader.
#include "formats/md5/MD5Importer.h"
#include "formats/md5/MD5JointTree.h"

#include "common/CountCheck.h"
#include "common/ObjectBudget.h"
#include "common/SkeletonMeshBuilder.h"

#include <vorlix/camera.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

namespace Vorlix {

namespace {

/** The rotation part of an MD5 quaternion as a full quaternion, w = sign * sqrt(1 - |v|^2). */
inline vxQuaternion Complete(const vxVector3D& v, float sign) {
    const float t = 1.f - v.x * v.x - v.y * v.y - v.z * v.z;
    return vxQuaternion(t < 0.f ? sign * 0.f : sign * std::sqrt(t), v.x, v.y, v.z);
}

// Flags of the components a frame supplies, in the order of their values.
constexpr uint32_t kComponentFlags[6] = {1, 2, 4, 8, 16, 32};

} // namespace

// ---------------------------------------------------------------------------
// Animation files

void MD5Importer::LoadMD5AnimFile() {
    const std::string path = mBaseName + "md5anim";
    if (!LoadFileIntoMemory(path)) {
        MD5Importer::LogWarn("Failed to read MD5ANIM file: ", path);
        return;
    }

    MD5::MD5Parser parser(mBuffer.data(), mBufferSize);
    MD5::MD5AnimParser animParser(parser.mSections);
    parser.RequireContentWithoutVersion(!animParser.mAnimatedBones.empty() || !animParser.mFrames.empty());

    std::vector<MD5::AnimBoneDesc>& bones = animParser.mAnimatedBones;
    const std::vector<MD5::BaseFrameDesc>& baseFrames = animParser.mBaseFrames;
    const std::vector<MD5::FrameDesc>& frames = animParser.mFrames;
    if (bones.empty() || frames.empty() || baseFrames.size() != bones.size()) {
        MD5Importer::LogError("MD5ANIM: No frames or animated bones loaded");
        return;
    }

    // Frames that give keys: the first one and every one with values. Every
    // bone gets a key in each, so the key count is known before allocating.
    size_t usedFrames = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        if (f == 0 || !frames[f].mValues.empty()) ++usedFrames;
    }
    // Bones without animated components repeat their base frame in every key;
    // keep that within one key per byte of the file.
    if (!CountFits(usedFrames, bones.size(), mBufferSize)) {
        throw DeadlyImportError("MD5ANIM: Too many keys for the size of the file");
    }
    // A bone line of a few bytes makes a channel and, without the hierarchy of a mesh file, a
    // node and a bone of the skeleton's stand-in mesh: all booked before they are made.
    ObjectBudget objects(mBufferSize);
    objects.Take(ObjectBudget::Channel, bones.size(), "MD5ANIM: ");
    if (!mScene->mRootNode) {
        objects.Take(ObjectBudget::Node, bones.size() + 1, "MD5ANIM: ");
        objects.Take(ObjectBudget::Bone, bones.size(), "MD5ANIM: ");
    }
    AccountRef(mBufferSize)
        ->Take(uint64_t(usedFrames) * bones.size() * (sizeof(vxVectorKey) + sizeof(vxQuatKey)), "Animation keys",
               "MD5ANIM: ");

    mHadAnim = true;
    mScene->mNumAnimations = 1;
    mScene->mAnimations = new vxAnimation*[1]();
    vxAnimation* anim = mScene->mAnimations[0] = new vxAnimation();
    anim->mTicksPerSecond = static_cast<double>(animParser.mFrameRate);
    anim->mNumChannels = static_cast<unsigned int>(bones.size());
    anim->mChannels = new vxNodeAnim*[bones.size()]();
    for (size_t b = 0; b < bones.size(); ++b) {
        vxNodeAnim* channel = anim->mChannels[b] = new vxNodeAnim();
        channel->mNodeName = vxString(bones[b].mName);
        channel->mPositionKeys = new vxVectorKey[usedFrames];
        channel->mRotationKeys = new vxQuatKey[usedFrames];
    }

    double duration = -1.;
    for (size_t f = 0; f < frames.size(); ++f) {
        const MD5::FrameDesc& frame = frames[f];
        const double time = static_cast<double>(frame.mIndex);
        if (time > duration) duration = time;
        if (f != 0 && frame.mValues.empty()) continue;

        const size_t numValues = frame.mValues.size();
        for (size_t b = 0; b < bones.size(); ++b) {
            const MD5::AnimBoneDesc& bone = bones[b];
            const MD5::BaseFrameDesc& base = baseFrames[b];
            float components[6] = {base.mPosition.x, base.mPosition.y, base.mPosition.z,
                                   base.mRotation.x, base.mRotation.y, base.mRotation.z};
            // A bone without animated components needs no values at all.
            if (bone.mFlags) {
                size_t next = bone.mFirstKeyIndex;
                if (next >= numValues) throw DeadlyImportError("MD5: Keyframe index is out of range");
                for (unsigned int c = 0; c < 6; ++c) {
                    if (!(bone.mFlags & kComponentFlags[c])) continue;
                    if (next >= numValues) throw DeadlyImportError("MD5: Keyframe index is out of range");
                    components[c] = frame.mValues[next++];
                }
            }
            vxNodeAnim* channel = anim->mChannels[b];
            vxVectorKey& position = channel->mPositionKeys[channel->mNumPositionKeys++];
            position.mTime = time;
            position.mValue = vxVector3D(components[0], components[1], components[2]);
            vxQuatKey& rotation = channel->mRotationKeys[channel->mNumRotationKeys++];
            rotation.mTime = time;
            rotation.mValue = Complete(vxVector3D(components[3], components[4], components[5]), -1.f);
        }
    }
    anim->mDuration = duration;

    if (!mScene->mRootNode) {
        vxNode* root = mScene->mRootNode = new vxNode("<MD5_Hierarchy>");
        AttachChilds_Anim(-1, root, bones, const_cast<const vxNodeAnim**>(anim->mChannels));
        if (root->mNumChildren) {
            SkeletonMeshBuilder builder(mScene, root->mChildren[0], false);
        }
    }
}

void MD5Importer::AttachChilds_Anim(int parentId, vxNode* parent, std::vector<MD5::AnimBoneDesc>& bones,
                                    const vxNodeAnim** channels) {
    const size_t count = bones.size();
    if (parentId < -1 || parentId >= static_cast<int64_t>(count)) return;

    // The first channel of each name.
    std::unordered_map<std::string, size_t> channelByName;
    channelByName.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        channelByName.emplace(std::string(channels[i]->mNodeName.data, channels[i]->mNodeName.length), i);
    }

    MD5::AttachJointTree(bones, parentId, parent, [&](uint32_t, int, vxNode* node) {
        const vxNodeAnim* channel = channels[channelByName.at(std::string(node->mName.data, node->mName.length))];
        if (channel->mNumRotationKeys) {
            node->mTransformation = vxMatrix4x4(channel->mRotationKeys[0].mValue.GetMatrix());
        }
        if (channel->mNumPositionKeys) {
            const vxVector3D& t = channel->mPositionKeys[0].mValue;
            node->mTransformation.a4 = t.x;
            node->mTransformation.b4 = t.y;
            node->mTransformation.c4 = t.z;
        }
    });
}

// ---------------------------------------------------------------------------
// Camera files

void MD5Importer::LoadMD5CameraFile() {
    const std::string path = mBaseName + "md5camera";
    if (!LoadFileIntoMemory(path)) throw DeadlyImportError("Failed to read MD5CAMERA file: " + path);
    mHadCamera = true;

    MD5::MD5Parser parser(mBuffer.data(), mBufferSize);
    MD5::MD5CameraParser cameraParser(parser.mSections);
    parser.RequireContentWithoutVersion(!cameraParser.mFrames.empty());
    const std::vector<MD5::CameraAnimFrameDesc>& frames = cameraParser.mFrames;
    if (frames.empty()) throw DeadlyImportError("MD5CAMERA: No frames parsed");

    static const char kCameraName[] = "<MD5Camera>";
    vxNode* root = mScene->mRootNode = new vxNode("<MD5CameraRoot>");
    root->mNumChildren = 1;
    root->mChildren = new vxNode*[1];
    root->mChildren[0] = new vxNode(kCameraName);
    root->mChildren[0]->mParent = root;

    mScene->mNumCameras = 1;
    mScene->mCameras = new vxCamera*[1];
    vxCamera* camera = mScene->mCameras[0] = new vxCamera();
    camera->mName = vxString(std::string(kCameraName));
    camera->mHorizontalFOV = frames[0].mFov * 0.017453292f;

    // Shot boundaries: 0, the cuts, the last frame. A cut that does not lie
    // after the previous boundary, or that lies past the last frame, would make
    // a shot of no or of missing frames; it is ignored.
    const uint32_t last = static_cast<uint32_t>(frames.size() - 1);
    std::vector<uint32_t> bounds(1, 0);
    for (const uint32_t cut : cameraParser.mCuts) {
        if (cut > bounds.back() && cut <= last) {
            bounds.push_back(cut);
        } else {
            MD5Importer::LogWarn("MD5CAMERA: Ignoring a cut that is not ascending or lies past the last frame");
        }
    }
    if (bounds.back() < last) bounds.push_back(last);

    // One animation per shot; frame b of the shot (a, b) opens the next one.
    const size_t shots = bounds.size() - 1;
    if (!shots) return;
    mScene->mAnimations = new vxAnimation*[shots]();
    for (size_t s = 0; s < shots; ++s) {
        const uint32_t a = bounds[s];
        const uint32_t b = bounds[s + 1];
        vxAnimation* anim = mScene->mAnimations[s] = new vxAnimation();
        ++mScene->mNumAnimations;
        char name[96];
        std::snprintf(name, sizeof name, "anim%u_from_%u_to_%u", static_cast<unsigned int>(s), a, b);
        anim->mName = vxString(std::string(name));
        anim->mTicksPerSecond = static_cast<double>(cameraParser.mFrameRate);

        anim->mNumChannels = 1;
        anim->mChannels = new vxNodeAnim*[1];
        vxNodeAnim* channel = anim->mChannels[0] = new vxNodeAnim();
        channel->mNodeName = vxString(std::string(kCameraName));
        const uint32_t keys = b - a;
        channel->mNumPositionKeys = keys;
        channel->mNumRotationKeys = keys;
        channel->mPositionKeys = new vxVectorKey[keys];
        channel->mRotationKeys = new vxQuatKey[keys];
        for (uint32_t k = 0; k < keys; ++k) {
            const MD5::CameraAnimFrameDesc& frame = frames[a + k];
            const double time = static_cast<double>(a + k);
            channel->mPositionKeys[k].mTime = time;
            channel->mPositionKeys[k].mValue = frame.mPosition;
            channel->mRotationKeys[k].mTime = time;
            channel->mRotationKeys[k].mValue = Complete(frame.mRotation, 1.f);
        }
    }
}

} // namespace Vorlix

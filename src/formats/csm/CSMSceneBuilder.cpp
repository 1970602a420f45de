// CharacterStudio motion reader: the markers become child nodes of
// "$CSM_DummyRoot", placed at their first sample, and the channels of one
// position-only animation "$CSM_MasterAnim".
#include "formats/csm/CSMImporter.h"

#include "common/ObjectBudget.h"
#include "common/ObjectNames.h"
#include "common/SkeletonMeshBuilder.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

void CSMImporter::BuildScene(Motion& motion, uint64_t inputBytes, vxScene* scene) const {
    const std::vector<Marker>& markers = motion.mMarkers;
    constexpr size_t kMaxCount = std::numeric_limits<unsigned int>::max();
    if (markers.empty()) {
        // A scene with an animation without channels would be invalid.
        ThrowException("No markers, an '$order' section is required");
    }
    if (markers.size() > kMaxCount) {
        ThrowException("Too many markers");
    }
    for (const Marker& marker : markers) {
        if (marker.mKeys.empty()) ThrowException("Invalid marker track");
        if (marker.mKeys.size() > kMaxCount) ThrowException("Too many samples");
    }
    // A marker makes a node and a channel, each a kilobyte with its name, and
    // a bone of that size in the marker mesh; the markers past the object
    // budget are left out.
    ObjectBudget budget(inputBytes);
    const uint64_t objectsPerMarker = mSkipSkeletonMesh ? 2 : 3;
    size_t kept = 0;
    while (kept < markers.size() && budget.TryTake(ObjectBudget::Node, objectsPerMarker)) ++kept;
    if (budget.Exhausted()) {
        LogWarn(budget.Message(), "; the ", markers.size() - kept, " markers after the first ", kept, " are left out");
    }
    const unsigned int numMarkers = static_cast<unsigned int>(kept);

    // Markers of one name (or of the root's): the later ones are numbered, so
    // that each node, its channel and its bone share a name of their own.
    std::string rootName("$CSM_DummyRoot");
    std::vector<std::string*> names{&rootName};
    names.reserve(kept + 1);
    for (size_t i = 0; i < kept; ++i) {
        Marker& marker = motion.mMarkers[i];
        // As the node will hold it: up to a NUL, cut to what a vxString holds.
        marker.mName = vxString(marker.mName).C_Str();
        names.push_back(&marker.mName);
    }
    if (const unsigned int renamed = NumberRepeatedNames(names)) {
        LogWarn("Markers whose name an earlier marker has are numbered: ", renamed);
    }

    std::unique_ptr<vxAnimation> anim(new vxAnimation());
    anim->mName.Set("$CSM_MasterAnim");
    anim->mTicksPerSecond = motion.mTicksPerSecond;
    // In 64 bits: the difference of two 32-bit frame numbers need not fit 32.
    anim->mDuration = static_cast<double>(static_cast<int64_t>(motion.mLastFrame) -
                                          std::min<int64_t>(motion.mFirstFrame, 0));

    std::unique_ptr<vxNode> root(new vxNode(rootName));
    anim->mChannels = new vxNodeAnim*[numMarkers]();
    anim->mNumChannels = numMarkers;
    root->mChildren = new vxNode*[numMarkers]();
    root->mNumChildren = numMarkers;

    for (unsigned int i = 0; i < numMarkers; ++i) {
        const Marker& marker = markers[i];

        vxNode* node = new vxNode(marker.mName);
        root->mChildren[i] = node;
        node->mParent = root.get();
        const vxVector3D& first = marker.mKeys.front().mValue;
        node->mTransformation.a4 = first.x;
        node->mTransformation.b4 = first.y;
        node->mTransformation.c4 = first.z;

        vxNodeAnim* channel = new vxNodeAnim();
        anim->mChannels[i] = channel;
        channel->mNodeName = node->mName;
        const size_t numKeys = marker.mKeys.size();
        channel->mPositionKeys = new vxVectorKey[numKeys];
        channel->mNumPositionKeys = static_cast<unsigned int>(numKeys);
        std::copy(marker.mKeys.begin(), marker.mKeys.end(), channel->mPositionKeys);
        // A "$lastframe" after the samples may end before them.
        for (const vxVectorKey& key : marker.mKeys) anim->mDuration = std::max(anim->mDuration, key.mTime);
    }
    motion.mMarkers.clear();

    scene->mRootNode = root.release();
    scene->mAnimations = new vxAnimation*[1];
    scene->mAnimations[0] = anim.release();
    scene->mNumAnimations = 1;
    scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;

    if (!mSkipSkeletonMesh) {
        SkeletonMeshBuilder markerMesh(scene, scene->mRootNode, true);
    }
}

} // namespace Vorlix

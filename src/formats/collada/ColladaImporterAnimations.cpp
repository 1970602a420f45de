// Collada reader: animations. Every channel that targets a node's transform
// steps is evaluated at every key time of the node's channels, the node matrix
// is rebuilt and decomposed into one position, rotation and scaling key.
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>

#include "common/InputLimits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>

namespace Vorlix {

namespace {

constexpr float kNoTime = 1e20f;

// A channel target taken apart: node id, transform sid, first value written.
struct ParsedTarget {
    std::string mNodeId;
    std::string mStepSid;
    size_t mComponentOffset = 0;
    std::string mUnknownComponent; // component text that selects nothing
};

bool ParseTarget(const std::string& target, ParsedTarget& out) {
    const size_t slash = target.find('/');
    if (slash == std::string::npos || target.find('/', slash + 1) != std::string::npos) return false;
    const size_t dot = target.find('.');
    if (dot != std::string::npos && (target.find('.', dot + 1) != std::string::npos || dot < slash)) return false;

    out.mNodeId = target.substr(0, slash);
    if (dot == std::string::npos) {
        out.mStepSid = target.substr(slash + 1);
        out.mComponentOffset = 0;
        return true;
    }
    out.mStepSid = target.substr(slash + 1, dot - slash - 1);
    const std::string component = target.substr(dot + 1);
    if (component == "ANGLE") {
        out.mComponentOffset = 3;
    } else if (component == "X") {
        out.mComponentOffset = 0;
    } else if (component == "Y") {
        out.mComponentOffset = 1;
    } else if (component == "Z") {
        out.mComponentOffset = 2;
    } else {
        out.mComponentOffset = 0;
        out.mUnknownComponent = component;
    }
    return true;
}

// One channel animating the node being sampled.
struct ChannelEntry {
    const Collada::AnimationChannel* mSourceChannel = nullptr;
    std::string mStepSid;
    size_t mStepIndex = 0;
    size_t mComponentOffset = 0;
    const Collada::Accessor* mKeyTimesAccessor = nullptr;
    const Collada::Data* mKeyTimesData = nullptr;
    const Collada::Accessor* mKeyValuesAccessor = nullptr;
    const Collada::Data* mKeyValuesData = nullptr;

    // Sampling state.
    size_t mNumValues = 0;
    std::vector<float> mTimes;
    std::vector<float> mRunningMax; // largest non-NaN time up to each key
    size_t mAtLeast = 0;            // first key whose running maximum is >= the time
};

// Checks that count elements of size values fit the data array, each
// beginning at a value of its own (stride 0 would let a count of billions
// read one value).
void CheckAccessorRange(const Collada::Accessor& acc, const Collada::Data& data, size_t size,
                        const std::string& target) {
    if (acc.mCount == 0 || size == 0) return;
    const uint64_t last = static_cast<uint64_t>(acc.mCount - 1) * acc.mStride + acc.mOffset + (size - 1);
    if (data.mIsStringArray || last >= data.mValues.size() || acc.mCount > data.mValues.size()) {
        throw DeadlyImportError("Collada: The keys of animation channel \"" + target +
                                "\" reach past the end of their data array \"" + acc.mSource + "\".");
    }
}


// Targets taken apart, and the channels of each node id in channel order.
void GroupChannelsByNode(const Collada::Animation& anim, std::vector<ParsedTarget>& targets,
                         std::unordered_map<std::string, std::vector<size_t>>& channelsByNode) {
    targets.resize(anim.mChannels.size());
    for (size_t c = 0; c < anim.mChannels.size(); ++c) {
        if (ParseTarget(anim.mChannels[c].mTarget, targets[c])) channelsByNode[targets[c].mNodeId].push_back(c);
    }
}

// The channels of a group that name one of the node's transform steps.
std::vector<ChannelEntry> ChannelsOfNode(const Collada::Animation& anim, const std::vector<ParsedTarget>& targets,
                                         const std::vector<size_t>& group, const Collada::Node& doc) {
    // The last step of each sid, so that many channels on a node of many
    // steps cost their sum.
    std::unordered_map<std::string, size_t> lastStep;
    for (size_t t = 0; t < doc.mTransforms.size(); ++t) lastStep[doc.mTransforms[t].mSID] = t;
    std::vector<ChannelEntry> entries;
    for (size_t c : group) {
        const ParsedTarget& target = targets[c];
        const auto found = lastStep.find(target.mStepSid);
        if (found == lastStep.end()) continue;
        const size_t step = found->second;
        if (!target.mUnknownComponent.empty()) {
            DefaultLogger::get()->warn(
                ("Unknown anim subelement <" + target.mUnknownComponent + ">. Ignoring").c_str());
        }
        ChannelEntry entry;
        entry.mSourceChannel = &anim.mChannels[c];
        entry.mStepSid = target.mStepSid;
        entry.mStepIndex = step;
        entry.mComponentOffset = target.mComponentOffset;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What sampling may still spend in this import.
struct SamplingBudget {
    size_t& mSamplingWork;
    uint64_t mWorkLimit; // at most Limits::kMaxSamplingWork
};

// A sampled key as the scene keeps it: a position, a rotation and a scaling key.
constexpr uint64_t kSampledKeyBytes = 2 * sizeof(vxVectorKey) + sizeof(vxQuatKey);

// Resolves each channel's key sources and reads its key times; returns the
// earliest first key time (kNoTime when there is none).
float LoadKeyTimes(const ColladaParser& parser, std::vector<ChannelEntry>& entries, SamplingBudget budget,
                   const std::string& name) {
    float startTime = kNoTime;
    for (ChannelEntry& e : entries) {
        const Collada::AnimationChannel& ch = *e.mSourceChannel;
        e.mKeyTimesAccessor = &parser.ResolveLibraryReference(parser.mAccessorLibrary, ch.mSourceTimes);
        e.mKeyTimesData = &parser.ResolveLibraryReference(parser.mDataLibrary, e.mKeyTimesAccessor->mSource);
        e.mKeyValuesAccessor = &parser.ResolveLibraryReference(parser.mAccessorLibrary, ch.mSourceValues);
        e.mKeyValuesData = &parser.ResolveLibraryReference(parser.mDataLibrary, e.mKeyValuesAccessor->mSource);
        if (e.mKeyTimesAccessor->mCount != e.mKeyValuesAccessor->mCount) {
            throw DeadlyImportError("Time count / value count mismatch in animation channel \"" + ch.mTarget + "\".");
        }
        // A step holds 16 values; nothing beyond it is written.
        e.mNumValues = e.mKeyValuesAccessor->mSize;
        if (e.mNumValues > 16 - e.mComponentOffset) e.mNumValues = 16 - e.mComponentOffset;
        CheckAccessorRange(*e.mKeyTimesAccessor, *e.mKeyTimesData, 1, ch.mTarget);
        CheckAccessorRange(*e.mKeyValuesAccessor, *e.mKeyValuesData, e.mNumValues, ch.mTarget);

        const size_t count = e.mKeyTimesAccessor->mCount;
        budget.mSamplingWork += count;
        if (budget.mSamplingWork > budget.mWorkLimit) {
            throw DeadlyImportError("Collada: Animation \"" + name + "\" needs too much work to sample.");
        }
        e.mTimes.resize(count);
        e.mRunningMax.resize(count);
        float running = -std::numeric_limits<float>::infinity();
        // The range was checked above.
        const float* times = e.mKeyTimesData->mValues.data();
        const size_t first = e.mKeyTimesAccessor->mOffset;
        const size_t stride = e.mKeyTimesAccessor->mStride;
        for (size_t k = 0; k < count; ++k) {
            const float t = times[first + k * stride];
            e.mTimes[k] = t;
            if (t > running) running = t;
            e.mRunningMax[k] = running;
        }
        if (count && e.mTimes[0] < startTime) startTime = e.mTimes[0];
    }
    return startTime;
}

// The first key time after `time` (kNoTime when there is none); above[i] is
// channel i's first key whose running maximum is greater, and only grows.
float NextTime(const std::vector<ChannelEntry>& entries, std::vector<size_t>& above, float time) {
    float next = kNoTime;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ChannelEntry& e = entries[i];
        const size_t count = e.mTimes.size();
        while (above[i] < count && !(e.mRunningMax[above[i]] > time)) ++above[i];
        if (above[i] < count && e.mTimes[above[i]] < next) next = e.mTimes[above[i]];
    }
    return next;
}

// Calls visit with each time point of the channels, from startTime on.
template <typename Visit>
void ForEachKeyTime(const std::vector<ChannelEntry>& entries, float startTime, Visit visit) {
    std::vector<size_t> above(entries.size(), 0);
    for (float time = startTime;;) {
        visit(time);
        const float next = NextTime(entries, above, time);
        if (next > 1e19f) return;
        time = next;
    }
}

// The node matrix at every key time of the channels, from startTime on.
std::vector<std::pair<float, vxMatrix4x4>> SampleNode(const ColladaParser& parser, const Collada::Node& doc,
                                                      std::vector<ChannelEntry>& entries, float startTime,
                                                      SamplingBudget budget, const std::string& name) {
    std::vector<Collada::Transform> transforms = doc.mTransforms;

    // The time points are counted first, so that their work is booked
    // before any matrix is built.
    const uint64_t workPerKey = entries.size() + transforms.size();
    uint64_t keys = 0;
    ForEachKeyTime(entries, startTime, [&](float) {
        ++keys;
        if (keys * workPerKey > budget.mWorkLimit - std::min<uint64_t>(budget.mSamplingWork, budget.mWorkLimit)) {
            throw DeadlyImportError("Collada: Animation \"" + name + "\" needs more work to sample than " +
                                    std::to_string(budget.mWorkLimit) + " steps, the bound for a file of its size.");
        }
    });
    budget.mSamplingWork += static_cast<size_t>(keys * workPerKey);
    AccountRef()->Take(keys * sizeof(std::pair<float, vxMatrix4x4>), "Sampled animation keys", "Collada: ");

    std::vector<std::pair<float, vxMatrix4x4>> samples;
    samples.reserve(static_cast<size_t>(keys));
    float values[16];
    ForEachKeyTime(entries, startTime, [&](float time) {
        for (ChannelEntry& e : entries) {
            const size_t count = e.mTimes.size();
            // The running maximum reaches a time first at the first key
            // that reaches it, so its cursor finds that key; times only grow.
            while (e.mAtLeast < count && !(e.mRunningMax[e.mAtLeast] >= time)) ++e.mAtLeast;
            const size_t pos = e.mAtLeast < count ? e.mAtLeast : count - 1;
            // The range of every key's values was checked when the keys were loaded.
            const Collada::Accessor& acc = *e.mKeyValuesAccessor;
            const float* keys = e.mKeyValuesData->mValues.data();
            const size_t at = acc.mOffset + pos * acc.mStride;
            for (size_t c = 0; c < e.mNumValues; ++c) values[c] = keys[at + c];
            if (e.mTimes[pos] > time && pos > 0) {
                const float factor = (time - e.mTimes[pos]) / (e.mTimes[pos - 1] - e.mTimes[pos]);
                const size_t before = at - acc.mStride;
                for (size_t c = 0; c < e.mNumValues; ++c) values[c] += (keys[before + c] - values[c]) * factor;
            }
            float* dst = transforms[e.mStepIndex].mValues + e.mComponentOffset;
            for (size_t c = 0; c < e.mNumValues; ++c) dst[c] = values[c];
        }
        samples.emplace_back(time, parser.CalculateResultTransform(transforms));
    });
    return samples;
}

// One position, rotation and scaling key per sampled matrix.
std::unique_ptr<vxNodeAnim> MakeNodeAnim(const vxNode& sceneNode,
                                         const std::vector<std::pair<float, vxMatrix4x4>>& samples) {
    std::unique_ptr<vxNodeAnim> channel(new vxNodeAnim());
    channel->mNodeName = sceneNode.mName;
    const size_t n = samples.size();
    channel->mPositionKeys = new vxVectorKey[n];
    channel->mRotationKeys = new vxQuatKey[n];
    channel->mScalingKeys = new vxVectorKey[n];
    channel->mNumPositionKeys = channel->mNumRotationKeys = channel->mNumScalingKeys = static_cast<unsigned int>(n);
    for (size_t k = 0; k < n; ++k) {
        vxMatrix4x4 m = samples[k].second;
        m.d4 = 1.0f;
        const double t = samples[k].first;
        channel->mPositionKeys[k].mTime = t;
        channel->mRotationKeys[k].mTime = t;
        channel->mScalingKeys[k].mTime = t;
        m.Decompose(channel->mScalingKeys[k].mValue, channel->mRotationKeys[k].mValue,
                    channel->mPositionKeys[k].mValue);
    }
    return channel;
}

// The keys of a channel for another scene node.
std::unique_ptr<vxNodeAnim> CopyNodeAnim(const vxNode& sceneNode, const vxNodeAnim& keys) {
    std::unique_ptr<vxNodeAnim> channel(new vxNodeAnim());
    channel->mNodeName = sceneNode.mName;
    const size_t n = keys.mNumPositionKeys;
    channel->mPositionKeys = new vxVectorKey[n];
    channel->mRotationKeys = new vxQuatKey[n];
    channel->mScalingKeys = new vxVectorKey[n];
    channel->mNumPositionKeys = channel->mNumRotationKeys = channel->mNumScalingKeys = static_cast<unsigned int>(n);
    std::copy(keys.mPositionKeys, keys.mPositionKeys + n, channel->mPositionKeys);
    std::copy(keys.mRotationKeys, keys.mRotationKeys + n, channel->mRotationKeys);
    std::copy(keys.mScalingKeys, keys.mScalingKeys + n, channel->mScalingKeys);
    return channel;
}

// An animation of the channels; its duration is the latest key time.
std::unique_ptr<vxAnimation> MakeAnimation(const std::string& name, std::vector<std::unique_ptr<vxNodeAnim>>& channels) {
    if (channels.size() > std::numeric_limits<unsigned int>::max()) {
        throw DeadlyImportError("Collada: Too many animated nodes.");
    }
    std::unique_ptr<vxAnimation> animation(new vxAnimation());
    animation->mName.Set(name);
    animation->mTicksPerSecond = 1.0;
    animation->mDuration = 0.0;
    animation->mChannels = new vxNodeAnim*[channels.size()]();
    for (std::unique_ptr<vxNodeAnim>& channel : channels) {
        const vxNodeAnim* c = channel.get();
        double last = animation->mDuration;
        if (c->mNumPositionKeys) last = std::max(last, c->mPositionKeys[c->mNumPositionKeys - 1].mTime);
        if (c->mNumRotationKeys) last = std::max(last, c->mRotationKeys[c->mNumRotationKeys - 1].mTime);
        if (c->mNumScalingKeys) last = std::max(last, c->mScalingKeys[c->mNumScalingKeys - 1].mTime);
        animation->mDuration = last;
        animation->mChannels[animation->mNumChannels++] = channel.release();
    }
    return animation;
}

} // namespace

void ColladaImporter::StoreAnimations(vxScene* scene, const ColladaParser& parser) {
    // Every scene node with its document node (found by the scene node's
    // name), in pre-order, and the scene nodes by the document node's id:
    // each animation then visits only the nodes its channels name.
    mAnimatedNodes.clear();
    mAnimatedNodesById.clear();
    std::vector<const vxNode*> nodes;
    CollectNodes(scene->mRootNode, nodes);
    for (const vxNode* node : nodes) {
        const Collada::Node* doc = FindNode(parser.mRootNode, std::string(node->mName.data, node->mName.length));
        if (!doc) continue;
        mAnimatedNodesById[doc->mID].push_back(mAnimatedNodes.size());
        mAnimatedNodes.emplace_back(node, doc);
    }

    StoreAnimations(scene, parser, &parser.mAnims, std::string());
    mAnimatedNodes.clear();
    mAnimatedNodesById.clear();

    // Single-channel animations of equal length and speed merge into the
    // first of them. Groups are found in one pass instead of a scan per animation.
    std::map<std::pair<double, double>, std::vector<size_t>> groups;
    for (size_t i = 0; i < mAnimationList.size(); ++i) {
        const vxAnimation* anim = mAnimationList[i];
        if (anim->mNumChannels != 1 || std::isnan(anim->mDuration) || std::isnan(anim->mTicksPerSecond)) continue;
        groups[std::make_pair(anim->mDuration, anim->mTicksPerSecond)].push_back(i);
    }
    std::vector<const std::vector<size_t>*> groupOf(mAnimationList.size(), nullptr);
    for (const auto& entry : groups) {
        if (entry.second.size() < 2) continue;
        for (size_t i : entry.second) groupOf[i] = &entry.second;
    }

    std::vector<vxAnimation*> merged;
    merged.reserve(mAnimationList.size());
    for (size_t i = 0; i < mAnimationList.size(); ++i) {
        const std::vector<size_t>* group = groupOf[i];
        if (!group) {
            merged.push_back(mAnimationList[i]);
            mAnimationList[i] = nullptr;
            continue;
        }
        if ((*group)[0] != i) continue; // moved into the first of its group

        const size_t position = merged.size();
        std::unique_ptr<vxAnimation> combined(new vxAnimation());
        std::string name = "combinedAnim_";
        if (position <= 126 - '0') {
            name += static_cast<char>('0' + position);
        } else {
            name += std::to_string(position); // past the printable characters
        }
        combined->mName.Set(name);
        combined->mDuration = mAnimationList[i]->mDuration;
        combined->mTicksPerSecond = mAnimationList[i]->mTicksPerSecond;
        combined->mChannels = new vxNodeAnim*[group->size()]();
        for (size_t member : *group) {
            vxAnimation* single = mAnimationList[member];
            combined->mChannels[combined->mNumChannels++] = single->mChannels[0];
            single->mChannels[0] = nullptr;
            single->mNumChannels = 0;
            delete single;
            mAnimationList[member] = nullptr;
        }
        merged.push_back(combined.get());
        combined.release();
    }
    mAnimationList.swap(merged);

    if (mAnimationList.size() > std::numeric_limits<unsigned int>::max()) {
        throw DeadlyImportError("Collada: Too many animations.");
    }
    scene->mNumAnimations = static_cast<unsigned int>(mAnimationList.size());
    if (!mAnimationList.empty()) {
        scene->mAnimations = new vxAnimation*[mAnimationList.size()];
        for (size_t i = 0; i < mAnimationList.size(); ++i) scene->mAnimations[i] = mAnimationList[i];
        mAnimationList.clear();
    }
}

void ColladaImporter::StoreAnimations(vxScene* scene, const ColladaParser& parser, const Collada::Animation* anim,
                                    std::string prefix) {
    // Sub-animations are stored before their parent; walked without recursion.
    struct Level {
        const Collada::Animation* anim;
        std::string name;
        size_t next;
    };
    std::vector<Level> levels;
    levels.push_back(Level{anim, prefix.empty() ? anim->mName : prefix + "_" + anim->mName, 0});
    while (!levels.empty()) {
        Level& top = levels.back();
        if (top.next < top.anim->mSubAnims.size()) {
            const Collada::Animation* sub = top.anim->mSubAnims[top.next++];
            std::string name = top.name.empty() ? sub->mName : top.name + "_" + sub->mName;
            levels.push_back(Level{sub, std::move(name), 0});
            continue;
        }
        if (!top.anim->mChannels.empty()) CreateAnimation(scene, parser, top.anim, top.name);
        levels.pop_back();
    }
}

void ColladaImporter::CreateAnimation(vxScene* /*scene*/, const ColladaParser& parser, const Collada::Animation* anim,
                                    const std::string& name) {
    std::vector<ParsedTarget> targets;
    std::unordered_map<std::string, std::vector<size_t>> channelsByNode;
    GroupChannelsByNode(*anim, targets, channelsByNode);

    // The scene nodes those ids reach, in pre-order.
    std::vector<size_t> visit;
    for (const auto& group : channelsByNode) {
        const auto found = mAnimatedNodesById.find(group.first);
        if (found != mAnimatedNodesById.end()) visit.insert(visit.end(), found->second.begin(), found->second.end());
    }
    std::sort(visit.begin(), visit.end());

    // The work a file of this size may make, never more than the cap.
    const uint64_t bytes = mData.InputBytes();
    const uint64_t perByte = Limits::kSamplingWorkPerInputByte;
    const uint64_t work = bytes > (Limits::kMaxSamplingWork - Limits::kSamplingWorkAllowance) / perByte
                              ? Limits::kMaxSamplingWork
                              : Limits::kSamplingWorkAllowance + bytes * perByte;
    const SamplingBudget budget{mSamplingWork, work};
    std::vector<std::unique_ptr<vxNodeAnim>> channels;
    // Each document node is sampled once; every further scene node made of
    // it (an instance) gets a copy of the first one's keys.
    struct NodeSamples {
        bool animated = false; // a channel names one of its steps
        bool keyless = false;  // its first such channel has no keys
        std::vector<std::pair<float, vxMatrix4x4>> samples; // until the first scene node has its keys
        const vxNodeAnim* first = nullptr;                  // in channels
    };
    std::unordered_map<const Collada::Node*, NodeSamples> samplesOfDoc;
    for (size_t index : visit) {
        const vxNode* sceneNode = mAnimatedNodes[index].first;
        const Collada::Node* doc = mAnimatedNodes[index].second;
        const auto known = samplesOfDoc.emplace(doc, NodeSamples());
        NodeSamples& node = known.first->second;
        if (known.second) {
            std::vector<ChannelEntry> entries = ChannelsOfNode(*anim, targets, channelsByNode.at(doc->mID), *doc);
            node.animated = !entries.empty();
            if (node.animated) {
                const float startTime = LoadKeyTimes(parser, entries, budget, name);
                node.keyless = entries[0].mTimes.empty();
                if (!node.keyless) {
                    // A later channel without keys has nothing to write.
                    entries.erase(std::remove_if(entries.begin() + 1, entries.end(),
                                                 [](const ChannelEntry& e) { return e.mTimes.empty(); }),
                                  entries.end());
                    node.samples = SampleNode(parser, *doc, entries, startTime, budget, name);
                }
            }
        }
        if (!node.animated) continue;
        if (node.keyless) {
            DefaultLogger::get()->warn(
                "Collada loader: found empty animation channel, ignored. Please check your exporter.");
            continue;
        }

        const size_t keys = node.first ? node.first->mNumPositionKeys : node.samples.size();
        mData.Take(sizeof(vxNodeAnim*) + sizeof(vxNodeAnim) + keys * kSampledKeyBytes);
        if (node.first) {
            channels.push_back(CopyNodeAnim(*sceneNode, *node.first));
        } else {
            channels.push_back(MakeNodeAnim(*sceneNode, node.samples));
            node.first = channels.back().get();
            std::vector<std::pair<float, vxMatrix4x4>>().swap(node.samples);
        }
    }

    if (channels.empty()) return;
    std::unique_ptr<vxAnimation> animation = MakeAnimation(name, channels);
    mAnimationList.push_back(animation.get());
    animation.release();
}

} // namespace Vorlix

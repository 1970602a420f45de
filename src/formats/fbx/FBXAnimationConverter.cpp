// FBX animation conversion: one vxAnimation per stack, key times merged over
// the curves of each channel and sampled linearly.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXUtil.h"

#include <algorithm>
#include <memory>

namespace Vorlix {
namespace FBX {

namespace {

// FBX key times are integer ticks, this many to one second, and TicksToFrames divides by it. The
// value is a double so that the division keeps fractions of a second.
constexpr double kTicksPerSecond = 46186158000.0;

// Filter for AnimationLayer::Nodes, which is passed the length 3 by hand. An entry added here also
// needs that count raised and a row in the component table of GenerateNodeAnimations, which looks
// groups up by the same strings.
const char* const kTransformProperties[] = {"Lcl Scaling", "Lcl Rotation", "Lcl Translation"};

Model::RotOrder RotationOrderOf(const Model& target) {
    return Converter::EffectiveRotationOrder(target);
}

} // namespace

// Output times count frames at mFrameRate, not seconds, and need not be whole. At a rate of 24,
// 23093079000 ticks are half a second and give 12.0; a negative tick count gives a negative time.
double Converter::TicksToFrames(int64_t ticks) const {
    return static_cast<double>(ticks) / kTicksPerSecond * mFrameRate;
}

// Gathers the curve nodes of all layers by model, turns each group into channels and stores the
// animation in mAnimations. A stack without layers, or one that yields no channel, adds nothing.
void Converter::ConvertAnimationStack(const AnimationStack& st) {
    const std::vector<const AnimationLayer*>& layers = st.Layers();
    if (layers.empty()) {
        return;
    }
    std::unique_ptr<vxAnimation> anim(new vxAnimation());
    std::string name = st.Name();
    // The class prefix is 16 characters long, so "AnimationStack::Walk" becomes "Walk". A shorter
    // name compares unequal and is kept whole.
    if (name.compare(0, 16, "AnimationStack::") == 0) {
        name = name.substr(16);
    }
    anim->mName.Set(name);

    // Nodes from different layers that drive one model land in one list, so their curves are
    // combined instead of giving rival channels. GenerateNodeAnimations works with a single target
    // per list, so this relies on NodeName telling different models apart.
    std::map<std::string, AnimationCurveNodeList> nodeMap;
    for (const AnimationLayer* layer : layers) {
        for (const AnimationCurveNode* node : layer->Nodes(kTransformProperties, 3)) {
            const Model* model = dynamic_cast<const Model*>(node->Target());
            // The cast also gives null for a curve node without a target, so such nodes drop out
            // together with those that drive something other than a model.
            if (model) {
                nodeMap[NodeName(*model)].push_back(node);
            }
        }
    }

    // Starts far below ordinary key times because keys may be negative: starting at 0 would report
    // 0 for a take that ends before it. Any channel that is generated has at least one key and so
    // raises it.
    double maxTime = -1e10;
    std::vector<vxNodeAnim*> channels;
    try {
        for (const auto& entry : nodeMap) {
            GenerateNodeAnimations(channels, entry.first, entry.second, maxTime);
        }
    } catch (...) {
        // Until they are copied into the animation, the channels are held only by raw pointers in
        // this vector, so a failure partway through must delete those already made.
        for (vxNodeAnim* c : channels) {
            delete c;
        }
        throw;
    }
    if (channels.empty()) {
        FBXLog::LogInfo("ignoring empty AnimationStack (using IK?): " + name);
        return;
    }
    anim->mChannels = new vxNodeAnim*[channels.size()];
    anim->mNumChannels = static_cast<unsigned int>(channels.size());
    std::copy(channels.begin(), channels.end(), anim->mChannels);
    // The duration is the time of the latest key, not the span between first and last: keys from
    // frame 10 to frame 40 give 40. It is counted in frames, which is why the tick rate set next
    // is the frame rate.
    anim->mDuration = maxTime;
    anim->mTicksPerSecond = mFrameRate;
    // The pointer is released only after push_back has succeeded; if the vector fails to grow, the
    // unique_ptr still frees the animation.
    mAnimations.push_back(anim.get());
    anim.release();
}

// Sorts the curve nodes of one model by the property they drive, then takes one of two ways: a
// single channel with translation, rotation and scaling merged, or one channel per component when
// the model is split into a chain of pivot nodes. New channels are appended to node_anims and
// belong to the caller; max_time is only ever raised.
void Converter::GenerateNodeAnimations(std::vector<vxNodeAnim*>& node_anims, const std::string& fixed_name,
                                       const AnimationCurveNodeList& curves, double& max_time) {
    std::map<std::string, AnimationCurveNodeList> nodeProperties;
    const Model* target = nullptr;
    for (const AnimationCurveNode* node : curves) {
        // Every node in the list drives the same model, so it does not matter which one sets the
        // target. It is read before the test for curves, so a list of empty nodes still gets as
        // far as the warning about missing key frames.
        target = dynamic_cast<const Model*>(node->Target());
        if (node->Curves().empty()) {
            FBXLog::LogWarn("no animation curves assigned to AnimationCurveNode: " + node->Name());
            continue;
        }
        nodeProperties[node->TargetProperty()].push_back(node);
    }
    if (!target) {
        return;
    }

    struct Component {
        TransformationComp comp;
        const char* property;
    };
    const Component local[] = {{TransformationComp_Translation, "Lcl Translation"},
                               {TransformationComp_Rotation, "Lcl Rotation"},
                               {TransformationComp_Scaling, "Lcl Scaling"}};
    // Indexed by component, null where nothing drives it. The pointers lead into nodeProperties,
    // which must not change from here on.
    const AnimationCurveNodeList* groups[TransformationComp_MAXIMUM] = {};
    bool hasAny = false;
    for (const Component& c : local) {
        const auto it = nodeProperties.find(c.property);
        if (it == nodeProperties.end()) {
            continue;
        }
        // Recorded before the redundancy test, so a redundant component still gets its keys when
        // another component of the node is really animated. The node is skipped only if no
        // component passes the test.
        groups[c.comp] = &it->second;
        if (mDoc.Settings().optimizeEmptyAnimationCurves && IsRedundantAnimationData(*target, c.comp, it->second)) {
            FBXLog::LogDebug("dropping redundant animation channel for node " + target->Name());
            continue;
        }
        hasAny = true;
    }
    if (!hasAny) {
        FBXLog::LogWarn("ignoring node animation, did not find any transformation key frames");
        return;
    }

    // Without preserved pivots the model has one node, which takes one channel.
    if (!NeedsComplexTransformationChain(*target) || !mDoc.Settings().preservePivots) {
        const PropertyTable& props = target->Props();
        // The static rotation and the sampled keys must be turned into quaternions with the same
        // axis order, otherwise a node with equal angles in both would get different poses.
        const Model::RotOrder order = RotationOrderOf(*target);
        const KeyFrameListList scaling =
            groups[TransformationComp_Scaling] ? GetKeyframeList(*groups[TransformationComp_Scaling]) : KeyFrameListList();
        const KeyFrameListList translation = groups[TransformationComp_Translation]
                                                 ? GetKeyframeList(*groups[TransformationComp_Translation])
                                                 : KeyFrameListList();
        const KeyFrameListList rotation = groups[TransformationComp_Rotation]
                                              ? GetKeyframeList(*groups[TransformationComp_Rotation])
                                              : KeyFrameListList();
        // All three components are sampled at the union of their key times, since
        // ConvertTransformOrder_TRStoSRT builds one matrix per time and needs a value of each.
        // Translation keys at 0 and 20 with a rotation key at 10 give three keys of every kind.
        KeyFrameListList all = scaling;
        all.insert(all.end(), translation.begin(), translation.end());
        all.insert(all.end(), rotation.begin(), rotation.end());
        const KeyTimeList times = GetKeyTimeList(all);
        // Reached when each curve was left out by GetKeyframeList, for want of keys or of a known
        // axis. The node then gets no channel.
        if (times.empty()) {
            return;
        }
        std::unique_ptr<vxNodeAnim> na(new vxNodeAnim());
        na->mNodeName.Set(fixed_name);
        const unsigned int n = static_cast<unsigned int>(times.size());
        na->mRotationKeys = new vxQuatKey[n];
        na->mPositionKeys = new vxVectorKey[n];
        na->mScalingKeys = new vxVectorKey[n];
        na->mNumRotationKeys = na->mNumPositionKeys = na->mNumScalingKeys = n;
        // The model's static values stand in for a component without usable curves, so a node that
        // only rotates keeps its own position and size.
        const vxVector3D defScale = PropertyGet<vxVector3D>(props, "Lcl Scaling", vxVector3D(1, 1, 1));
        const vxVector3D defTranslate = PropertyGet<vxVector3D>(props, "Lcl Translation", vxVector3D());
        const vxQuaternion defRotation =
            EulerToQuaternion(PropertyGet<vxVector3D>(props, "Lcl Rotation", vxVector3D()), order);
        ConvertTransformOrder_TRStoSRT(na->mRotationKeys, na->mScalingKeys, na->mPositionKeys, scaling, translation,
                                       rotation, times, max_time, order, defScale, defTranslate, defRotation);
        node_anims.push_back(na.get());
        na.release();
        return;
    }

    // One bit per component that really got a channel. A generator returns null when its curves
    // hold no keys, and that component's bit stays clear.
    unsigned int bits = 0;
    for (const Component& c : local) {
        if (!groups[c.comp]) {
            continue;
        }
        // Channels find their node by name, and with preserved pivots each component has a node of
        // its own, so the component's chain name is used here instead of the model's.
        const std::string chainName = NameTransformationChainNode(fixed_name, c.comp);
        vxNodeAnim* na = nullptr;
        if (c.comp == TransformationComp_Translation) {
            na = GenerateTranslationNodeAnim(chainName, *target, *groups[c.comp], max_time);
        } else if (c.comp == TransformationComp_Rotation) {
            na = GenerateRotationNodeAnim(chainName, *target, *groups[c.comp], max_time);
        } else {
            na = GenerateScalingNodeAnim(chainName, *target, *groups[c.comp], max_time);
        }
        if (na) {
            node_anims.push_back(na);
            bits |= 1u << c.comp;
        }
    }
    // Several stacks may animate different components of one node.
    mAnimatedComponents[fixed_name] |= bits;
}

// Tells whether a component's curves merely repeat the model's static value. This takes a single
// curve node with exactly one key on each of X, Y and Z; anything else counts as real animation.
bool Converter::IsRedundantAnimationData(const Model& target, TransformationComp comp,
                                         const AnimationCurveNodeList& curves) {
    // With several nodes, as from several layers, the result is a sum or product, which no single
    // node's values can tell.
    if (curves.size() != 1) {
        return false;
    }
    const AnimationCurveMap& map = curves[0]->Curves();
    const auto x = map.find("d|X");
    const auto y = map.find("d|Y");
    const auto z = map.find("d|Z");
    if (x == map.end() || y == map.end() || z == map.end()) {
        return false;
    }
    if (x->second->GetValues().size() != 1 || y->second->GetValues().size() != 1 || z->second->GetValues().size() != 1) {
        return false;
    }
    const bool scaling = comp == TransformationComp_Scaling;
    const char* property = scaling ? "Lcl Scaling" : comp == TransformationComp_Rotation ? "Lcl Rotation" : "Lcl Translation";
    const vxVector3D st = PropertyGet<vxVector3D>(target.Props(), property, scaling ? vxVector3D(1, 1, 1) : vxVector3D());
    const float dx = x->second->GetValues()[0] - st.x;
    const float dy = y->second->GetValues()[0] - st.y;
    const float dz = z->second->GetValues()[0] - st.z;
    // Squared distance, so the limit is a difference of 0.001 in length. Against a static scale of
    // (1, 1, 1), a key of (1.0005, 1, 1) gives about 2.5e-7 and is redundant, while (1.002, 1, 1)
    // gives about 4e-6 and is not.
    return dx * dx + dy * dy + dz * dz < 1e-6f;
}

namespace {

// A channel with one fixed key of each kind; the caller replaces one kind.
vxNodeAnim* NewChannel(const std::string& name) {
    vxNodeAnim* na = new vxNodeAnim();
    na->mNodeName.Set(name);
    na->mNumScalingKeys = na->mNumRotationKeys = na->mNumPositionKeys = 1;
    na->mScalingKeys = new vxVectorKey[1];
    na->mScalingKeys[0].mTime = 0.0;
    na->mScalingKeys[0].mValue = vxVector3D(1, 1, 1);
    na->mRotationKeys = new vxQuatKey[1];
    na->mRotationKeys[0].mTime = 0.0;
    na->mPositionKeys = new vxVectorKey[1];
    na->mPositionKeys[0].mTime = 0.0;
    na->mPositionKeys[0].mValue = vxVector3D();
    return na;
}

// Pointer and count are taken by reference so that both change together in the channel. The new
// keys hold no sampled values yet; the caller has to fill all n.
template <typename Key>
void ReplaceKeys(Key*& keys, unsigned int& count, size_t n) {
    delete[] keys;
    keys = new Key[n];
    count = static_cast<unsigned int>(n);
}

} // namespace

vxNodeAnim* Converter::GenerateScalingNodeAnim(const std::string& name, const Model& /*target*/,
                                               const AnimationCurveNodeList& curves, double& max_time) {
    const KeyFrameListList inputs = GetKeyframeList(curves);
    const KeyTimeList keys = GetKeyTimeList(inputs);
    if (keys.empty()) {
        // Null tells GenerateNodeAnimations to add no channel and leave the component's bit unset.
        return nullptr;
    }
    std::unique_ptr<vxNodeAnim> na(NewChannel(name));
    ReplaceKeys(na->mScalingKeys, na->mNumScalingKeys, keys.size());
    // Scaling is the one component combined by multiplying: layers that scale by 2 and by 3 give
    // 6.
    InterpolateKeys(na->mScalingKeys, keys, inputs, true, max_time);
    return na.release();
}

vxNodeAnim* Converter::GenerateRotationNodeAnim(const std::string& name, const Model& target,
                                                const AnimationCurveNodeList& curves, double& max_time) {
    const KeyFrameListList inputs = GetKeyframeList(curves);
    const KeyTimeList keys = GetKeyTimeList(inputs);
    if (keys.empty()) {
        return nullptr;
    }
    std::unique_ptr<vxNodeAnim> na(NewChannel(name));
    ReplaceKeys(na->mRotationKeys, na->mNumRotationKeys, keys.size());
    // Angles from several curves on an axis are added first, and only the sum is turned into a
    // quaternion.
    InterpolateKeys(na->mRotationKeys, keys, inputs, false, max_time, RotationOrderOf(target));
    return na.release();
}

vxNodeAnim* Converter::GenerateTranslationNodeAnim(const std::string& name, const Model& /*target*/,
                                                   const AnimationCurveNodeList& curves, double& max_time) {
    const KeyFrameListList inputs = GetKeyframeList(curves);
    const KeyTimeList keys = GetKeyTimeList(inputs);
    if (keys.empty()) {
        return nullptr;
    }
    std::unique_ptr<vxNodeAnim> na(NewChannel(name));
    ReplaceKeys(na->mPositionKeys, na->mNumPositionKeys, keys.size());
    InterpolateKeys(na->mPositionKeys, keys, inputs, false, max_time);
    return na.release();
}

// Flattens the curve nodes into one entry per usable curve. The entries point at the key lists
// inside the curves instead of copying them, so they are valid only while the curves live.
Converter::KeyFrameListList Converter::GetKeyframeList(const AnimationCurveNodeList& nodes) {
    KeyFrameListList inputs;
    inputs.reserve(nodes.size() * 3);
    for (const AnimationCurveNode* node : nodes) {
        for (const auto& curve : node->Curves()) {
            unsigned int axis = 0;
            if (curve.first == "d|X") {
                axis = 0;
            } else if (curve.first == "d|Y") {
                axis = 1;
            } else if (curve.first == "d|Z") {
                axis = 2;
            } else {
                FBXLog::LogWarn("ignoring scale animation curve, did not recognize target component");
                continue;
            }
            // A curve without keys cannot be sampled: only it is left out.
            if (curve.second->GetKeys().empty()) {
                FBXLog::LogWarn("ignoring animation curve without keys: " + curve.second->Name());
                continue;
            }
            inputs.push_back(CurveInput{&curve.second->GetKeys(), &curve.second->GetValues(), axis});
        }
    }
    return inputs;
}

// Merges the key times of all curves into one ascending list without repeats; no inputs give an
// empty list. Times {0, 10, 20} and {0, 15} become {0, 10, 15, 20}.
KeyTimeList Converter::GetKeyTimeList(const KeyFrameListList& inputs) {
    KeyTimeList keys;
    size_t longest = 0;
    for (const CurveInput& in : inputs) {
        longest = std::max(longest, in.times->size());
    }
    // Curves of one channel mostly share their key times (baked takes): those
    // are the merged list as they are, times of a curve being ascending.
    if (!inputs.empty() && std::all_of(inputs.begin() + 1, inputs.end(), [&inputs](const CurveInput& in) {
            return *in.times == *inputs.front().times;
        })) {
        return *inputs.front().times;
    }
    keys.reserve(longest);
    // One cursor per curve. Each round takes the smallest time under any cursor, then moves every
    // cursor standing on it, so a time shared by several curves is written once.
    std::vector<size_t> next(inputs.size(), 0);
    for (;;) {
        bool found = false;
        int64_t minTick = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const KeyTimeList& times = *inputs[i].times;
            if (next[i] < times.size() && (!found || times[next[i]] < minTick)) {
                minTick = times[next[i]];
                found = true;
            }
        }
        if (!found) {
            break;
        }
        keys.push_back(minTick);
        for (size_t i = 0; i < inputs.size(); ++i) {
            const KeyTimeList& times = *inputs[i].times;
            while (next[i] < times.size() && times[next[i]] == minTick) {
                ++next[i];
            }
        }
    }
    return keys;
}

// Samples every curve at each time in keys and combines the values per axis. valOut needs room for
// keys.size() entries, and each curve needs at least one key and as many values as times. An axis
// without a curve keeps the starting value, 1 when multiplying and 0 when adding.
void Converter::InterpolateKeys(vxVectorKey* valOut, const KeyTimeList& keys, const KeyFrameListList& inputs,
                                bool multiply, double& max_time) {
    // Curves whose key times are the channel's are each read at their own
    // key there, where the factor of the sampling is 0.
    const bool shared =
        std::all_of(inputs.begin(), inputs.end(), [&keys](const CurveInput& in) { return *in.times == keys; });
    std::vector<size_t> next(shared ? 0 : inputs.size(), 0);
    for (size_t k = 0; k < keys.size(); ++k) {
        const int64_t time = keys[k];
        float result[3] = {0, 0, 0};
        if (multiply) {
            result[0] = result[1] = result[2] = 1.0f;
        }
        for (size_t i = 0; i < inputs.size(); ++i) {
            const CurveInput& in = inputs[i];
            const KeyTimeList& times = *in.times;
            const KeyValueList& values = *in.values;
            size_t id0 = k;
            size_t id1 = k + 1 < times.size() ? k + 1 : k;
            double factor = 0.0;
            if (!shared) {
                // The cursor counts the curve's keys up to the current time. It steps at most once
                // per output time, so it relies on keys holding every time of the curve in
                // ascending order.
                if (next[i] < times.size() && times[next[i]] == time) {
                    ++next[i];
                }
                // Picks the keys on either side of the time. Before the first key both indices are
                // 0 and after the last both are the last, so the curve holds its end value there.
                // For times {0, 10} and values {0, 4}, time 5 gives indices 0 and 1, factor 0.5
                // and value 2.
                id0 = next[i] > 0 ? next[i] - 1 : 0;
                id1 = next[i] == times.size() ? next[i] - 1 : next[i];
                const int64_t ta = times[id0];
                const int64_t tb = times[id1];
                // Equal times mean a held end value; without this case the division would be by
                // zero.
                factor = ta == tb ? 0.0 : static_cast<double>(time - ta) / static_cast<double>(tb - ta);
            }
            const float diff = values[id1] - values[id0];
            const float value = static_cast<float>(values[id0] + diff * factor);
            if (multiply) {
                result[in.axis] *= value;
            } else {
                result[in.axis] += value;
            }
        }
        valOut->mTime = TicksToFrames(time);
        valOut->mValue = vxVector3D(result[0], result[1], result[2]);
        max_time = std::max(max_time, valOut->mTime);
        ++valOut;
    }
}

void Converter::InterpolateKeys(vxQuatKey* valOut, const KeyTimeList& keys, const KeyFrameListList& inputs,
                                bool multiply, double& max_time, Model::RotOrder order) {
    // Angles are interpolated per axis as plain vectors and converted afterwards, so the vector
    // overload does the sampling and raises max_time.
    std::vector<vxVectorKey> temp(keys.size());
    InterpolateKeys(temp.data(), keys, inputs, multiply, max_time);
    vxQuaternion previous;
    for (size_t i = 0; i < keys.size(); ++i) {
        valOut[i].mTime = temp[i].mTime;
        vxQuaternion q = EulerToQuaternion(temp[i].mValue, order);
        // Neighbouring keys stay in one hemisphere.
        if (previous.w * q.w + previous.x * q.x + previous.y * q.y + previous.z * q.z < 0.0f) {
            // A quaternion and its negative are the same rotation, so flipping the sign keeps the
            // pose but lets a player blend to the next key the short way round.
            q = vxQuaternion(-q.w, -q.x, -q.y, -q.z);
        }
        valOut[i].mValue = q;
        // Keeps the value after any flip, so the next key is compared with what was really
        // written.
        previous = q;
    }
}

// Fills the three output arrays, each sized for times, then rebuilds every key from the combined
// matrix. A component without curves gets its default at each time, so all arrays share the same
// times.
void Converter::ConvertTransformOrder_TRStoSRT(vxQuatKey* out_quat, vxVectorKey* out_scale,
                                               vxVectorKey* out_translation, const KeyFrameListList& scaling,
                                               const KeyFrameListList& translation, const KeyFrameListList& rotation,
                                               const KeyTimeList& times, double& maxTime, Model::RotOrder order,
                                               const vxVector3D& def_scale, const vxVector3D& def_translate,
                                               const vxQuaternion& def_rotation) {
    // one key of the default value at each time
    auto fillConstant = [&](auto* out, const auto& value) {
        // maxTime needs no update here: times is not empty only if some component has curves, and
        // sampling that one covers every time.
        for (size_t i = 0; i < times.size(); ++i) {
            out[i].mTime = TicksToFrames(times[i]);
            out[i].mValue = value;
        }
    };
    if (!rotation.empty()) {
        InterpolateKeys(out_quat, times, rotation, false, maxTime, order);
    } else {
        fillConstant(out_quat, def_rotation);
    }
    if (!scaling.empty()) {
        InterpolateKeys(out_scale, times, scaling, true, maxTime);
    } else {
        fillConstant(out_scale, def_scale);
    }
    if (!translation.empty()) {
        InterpolateKeys(out_translation, times, translation, false, maxTime);
    } else {
        fillConstant(out_translation, def_translate);
    }
    for (size_t i = 0; i < times.size(); ++i) {
        vxMatrix4x4 t;
        vxMatrix4x4 s;
        vxMatrix4x4::Translation(out_translation[i].mValue, t);
        vxMatrix4x4::Scaling(out_scale[i].mValue, s);
        const vxMatrix4x4 r(out_quat[i].mValue.GetMatrix());
        // The product is translation * rotation * scaling, so a point is scaled first and moved
        // last. The matrices are complete before Decompose writes its results over the keys they
        // were built from.
        vxMatrix4x4 m = t;
        m *= r;
        m *= s;
        m.Decompose(out_scale[i].mValue, out_quat[i].mValue, out_translation[i].mValue);
    }
}

} // namespace FBX
} // namespace Vorlix

/*
 * Links FBX animation objects by following the document's connections: a stack collects its
 * layers, a layer hands out curve nodes, and a curve node records the object property it drives
 * and maps channel names to curves. Links to curves and targets need a property name, while links
 * from nodes to layers and from layers to stacks must have none. Layers and targets are resolved
 * at construction, but a layer's nodes and a node's curves are looked up on request through the
 * stored document reference, so the document must outlive them.
 */
#include "formats/fbx/FBXAnimation.h"
#include "formats/fbx/FBXObjects.h"
#include "formats/fbx/FBXUtil.h"

#include <stdexcept>

namespace Vorlix {
namespace FBX {

using namespace Util;

// Leaves two parallel arrays, where mValues[i] is the value at time mKeys[i]; sampling later uses
// one index for both. Two empty arrays pass, and GetKeyframeList drops such a curve.
AnimationCurve::AnimationCurve(uint64_t id, const Element& element, std::string name, const Document& /*doc*/)
    : Object(id, element, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    const Element& KeyTime = GetRequiredElement(sc, "KeyTime");
    const Element& KeyValueFloat = GetRequiredElement(sc, "KeyValueFloat");
    ParseVectorDataArray(mKeys, KeyTime);
    ParseVectorDataArray(mValues, KeyValueFloat);
    if (mKeys.size() != mValues.size()) {
        DOMError("the number of key times does not match the number of keyframe values", &KeyTime);
    }
    // Equal neighbours are rejected too: 0, 10, 10 fails at i = 2. InterpolateKeys moves its
    // cursor at most once per merged time, so a repeated key would leave it stuck there and later
    // keys would never be reached.
    for (size_t i = 1; i < mKeys.size(); ++i) {
        if (!(mKeys[i - 1] < mKeys[i])) {
            DOMError("the keyframes are not in ascending order", &KeyTime);
        }
    }
}

AnimationCurve::~AnimationCurve() = default;

namespace {

bool IsOneOfNames(std::string_view s, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (s == names[i]) {
            return true;
        }
    }
    return false;
}

} // namespace

AnimationCurveNode::AnimationCurveNode(uint64_t id, const Element& element, std::string name,
                                       const Document& doc, const char* const* targetPrototypes, size_t count)
    : Object(id, element, std::move(name)), mDoc(doc) {
    const Scope& sc = GetRequiredScope(element);
    const char* const targets[] = {"Model", "NodeAttribute"};
    for (const Connection* con : doc.GetConnectionsBySourceSequenced(ID(), targets, 2)) {
        if (con->PropertyName().empty()) {
            continue;
        }
        // This is checked before the destination is read, and the exception leaves the
        // constructor, so no node results. A null list accepts every property.
        if (targetPrototypes && !IsOneOfNames(con->PropertyName(), targetPrototypes, count)) {
            throw std::range_error("AnimationCurveNode target property is not in whitelist");
        }
        const Object* ob = con->DestinationObject();
        if (!ob) {
            DOMWarning("failed to read destination object for AnimationCurveNode->Model link, ignoring", &element);
            continue;
        }
        // Each usable link overwrites the one before, so the last one decides target and property
        // together.
        mTarget = ob;
        mProp = con->PropertyName();
    }
    // A node without a target is still built, but its property name stays empty, so a layer
    // filtering by property names passes over it.
    if (!mTarget) {
        DOMWarning("failed to resolve target Model/NodeAttribute/Constraint for AnimationCurveNode", &element);
    }
    mProps = GetPropertyTable(doc, "AnimationCurveNode.FbxAnimCurveNode", element, sc, false);
}

AnimationCurveNode::~AnimationCurveNode() = default;

// Filled on first use into a mutable cache, so this const method writes to the object. An empty
// map does not count as filled: a node without curves repeats the lookup, and its warnings, at
// each call.
const AnimationCurveMap& AnimationCurveNode::Curves() const {
    if (!mCurves.empty()) {
        return mCurves;
    }
    for (const Connection* con : mDoc.GetConnectionsByDestinationSequenced(ID(), "AnimationCurve")) {
        if (con->PropertyName().empty()) {
            continue;
        }
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for AnimationCurve->AnimationCurveNode link, ignoring", &mElement);
            continue;
        }
        const AnimationCurve* anim = dynamic_cast<const AnimationCurve*>(ob);
        if (!anim) {
            DOMWarning("source object for ->AnimationCurveNode link is not an AnimationCurve", &mElement);
            continue;
        }
        // Of two curves with the same channel name, such as d|X, the later connection wins.
        mCurves[std::string(con->PropertyName())] = anim;
    }
    return mCurves;
}

AnimationLayer::AnimationLayer(uint64_t id, const Element& element, std::string name, const Document& doc)
    : Object(id, element, std::move(name)), mDoc(doc) {
    const Scope& sc = GetRequiredScope(element);
    mProps = GetPropertyTable(doc, "AnimationLayer.FbxAnimLayer", element, sc, true);
}

AnimationLayer::~AnimationLayer() = default;

AnimationCurveNodeList AnimationLayer::Nodes(const char* const* targetPrototypes, size_t count) const {
    AnimationCurveNodeList nodes;
    const ConnectionList conns = mDoc.GetConnectionsByDestinationSequenced(ID(), "AnimationCurveNode");
    nodes.reserve(conns.size());
    for (const Connection* con : conns) {
        if (!con->PropertyName().empty()) {
            continue;
        }
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for AnimationCurveNode->AnimationLayer link, ignoring", &mElement);
            continue;
        }
        const AnimationCurveNode* anim = dynamic_cast<const AnimationCurveNode*>(ob);
        if (!anim) {
            DOMWarning("source object for ->AnimationLayer link is not an AnimationCurveNode", &mElement);
            continue;
        }
        if (targetPrototypes && !IsOneOfNames(anim->TargetProperty(), targetPrototypes, count)) {
            continue;
        }
        nodes.push_back(anim);
    }
    return nodes;
}

AnimationStack::AnimationStack(uint64_t id, const Element& element, std::string name, const Document& doc)
    : Object(id, element, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    mProps = GetPropertyTable(doc, "AnimationStack.FbxAnimStack", element, sc, true);
    const ConnectionList conns = doc.GetConnectionsByDestinationSequenced(ID(), "AnimationLayer");
    mLayers.reserve(conns.size());
    for (const Connection* con : conns) {
        if (!con->PropertyName().empty()) {
            continue;
        }
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for AnimationLayer->AnimationStack link, ignoring", &element);
            continue;
        }
        const AnimationLayer* anim = dynamic_cast<const AnimationLayer*>(ob);
        if (!anim) {
            DOMWarning("source object for ->AnimationStack link is not an AnimationLayer", &element);
            continue;
        }
        mLayers.push_back(anim);
    }
}

AnimationStack::~AnimationStack() = default;

} // namespace FBX
} // namespace Vorlix

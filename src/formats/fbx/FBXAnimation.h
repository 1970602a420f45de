// FBX animation objects: stacks, layers, curve nodes and curves.
#pragma once

#include "formats/fbx/FBXDocument.h"

namespace Vorlix {
namespace FBX {

/** Key times are FBX ticks; signed, since keys may lie before the start. */
typedef std::vector<int64_t> KeyTimeList;
typedef std::vector<float> KeyValueList;

class AnimationCurve : public Object {
public:
    AnimationCurve(uint64_t id, const Element& element, std::string name, const Document& doc);
    ~AnimationCurve() override;

    const KeyTimeList& GetKeys() const { return mKeys; }
    const KeyValueList& GetValues() const { return mValues; }

private:
    // The keys' interpolation attributes are not read: keys are resampled linearly.
    KeyTimeList mKeys;
    KeyValueList mValues;
};

typedef std::map<std::string, const AnimationCurve*> AnimationCurveMap;

class AnimationCurveNode : public Object {
public:
    AnimationCurveNode(uint64_t id, const Element& element, std::string name, const Document& doc,
                       const char* const* targetPrototypes = nullptr, size_t count = 0);
    ~AnimationCurveNode() override;

    const PropertyTable& Props() const { return *mProps; }
    const AnimationCurveMap& Curves() const;
    const Object* Target() const { return mTarget; }
    const std::string& TargetProperty() const { return mProp; }

private:
    const Object* mTarget = nullptr;
    std::shared_ptr<const PropertyTable> mProps;
    mutable AnimationCurveMap mCurves;
    std::string mProp;
    const Document& mDoc;
};

typedef std::vector<const AnimationCurveNode*> AnimationCurveNodeList;

class AnimationLayer : public Object {
public:
    AnimationLayer(uint64_t id, const Element& element, std::string name, const Document& doc);
    ~AnimationLayer() override;

    const PropertyTable& Props() const { return *mProps; }
    /** The curve nodes of the layer, only those of the given target properties when names are given. */
    AnimationCurveNodeList Nodes(const char* const* targetPrototypes = nullptr, size_t count = 0) const;

private:
    std::shared_ptr<const PropertyTable> mProps;
    const Document& mDoc;
};

class AnimationStack : public Object {
public:
    AnimationStack(uint64_t id, const Element& element, std::string name, const Document& doc);
    ~AnimationStack() override;

    const PropertyTable& Props() const { return *mProps; }
    const std::vector<const AnimationLayer*>& Layers() const { return mLayers; }

private:
    std::shared_ptr<const PropertyTable> mProps;
    std::vector<const AnimationLayer*> mLayers;
};

} // namespace FBX
} // namespace Vorlix

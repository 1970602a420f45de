// FBX deformers: skins and their clusters (one per bone).
#pragma once

#include "formats/fbx/FBXDocument.h"

#include <vorlix/matrix4x4.h>

namespace Vorlix {
namespace FBX {

// A forward declaration is enough here because only pointers to it are used; the dynamic_cast in
// the source file needs the full type.
class Model;

class Deformer : public Object {
public:
    Deformer(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~Deformer() override;

    const PropertyTable& Props() const { return *mProps; }

private:
    // Set once by the base constructor, so derived constructors can already use Props().
    std::shared_ptr<const PropertyTable> mProps;
};

class Cluster : public Deformer {
public:
    Cluster(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~Cluster() override;

    const std::vector<float>& GetWeights() const { return mWeights; }
    const std::vector<unsigned int>& GetIndices() const { return mIndices; }
    const vxMatrix4x4& Transform() const { return mTransform; }
    const vxMatrix4x4& TransformLink() const { return mTransformLink; }
    const Model* TargetNode() const { return mNode; }

private:
    // Runs parallel to mIndices and has the same length: mWeights[3] is the weight for the vertex
    // index in mIndices[3].
    std::vector<float> mWeights;
    std::vector<unsigned int> mIndices;
    vxMatrix4x4 mTransform;
    vxMatrix4x4 mTransformLink;
    // Not owned; points to an object reached through the document.
    const Model* mNode = nullptr;
};

class Skin : public Deformer {
public:
    Skin(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~Skin() override;

    float DeformAccuracy() const { return mAccuracy; }
    const std::vector<const Cluster*>& Clusters() const { return mClusters; }

private:
    // Stays 0 when the element has no accuracy entry.
    float mAccuracy = 0.0f;
    // Not owned: the skin never deletes these, so they must outlive any use of the list. It may be
    // empty.
    std::vector<const Cluster*> mClusters;
};

} // namespace FBX
} // namespace Vorlix

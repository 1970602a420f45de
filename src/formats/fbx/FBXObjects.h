// FBX scene objects: models and their node attributes.
#pragma once

#include "formats/fbx/FBXDocument.h"

#include <string>
#include <utility>
#include <vector>

namespace Vorlix {
namespace FBX {

// Declares the scene objects that carry a property table: node attributes, with their camera,
// light, null and limb variants, and models. Both kinds derive directly from Object and are
// constructed from an id, a parsed element, the document and a name. A model refers to its
// materials, geometry and attributes through lists of pointers and hands them out by const
// reference. Its transformation properties are the exception to reading at construction:
// Transform() gathers them on the first call and keeps them in the model.
class NodeAttribute : public Object {
public:
    NodeAttribute(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~NodeAttribute() override;

    const PropertyTable& Props() const { return *mProps; }

private:
    std::shared_ptr<const PropertyTable> mProps;
};

class CameraSwitcher : public NodeAttribute {
public:
    CameraSwitcher(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~CameraSwitcher() override;

    int CameraID() const { return mCameraId; }
    const std::string& CameraName() const { return mCameraName; }
    const std::string& CameraIndexName() const { return mCameraIndexName; }

private:
    // Starts at 0, so CameraID() alone cannot tell an id that was never set from one that is 0.
    int mCameraId = 0;
    std::string mCameraName;
    std::string mCameraIndexName;
};

// The constructor's last parameter is n because the preprocessor would replace name with the class
// name. The destructor is only declared here, so each class made this way needs a definition of
// its own elsewhere.
#define VX_FBX_SIMPLE_ATTRIBUTE(name)                                                                    \
    class name : public NodeAttribute {                                                                  \
    public:                                                                                              \
        name(uint64_t id, const Element& element, const Document& doc, std::string n)                    \
            : NodeAttribute(id, element, doc, std::move(n)) {}                                                      \
        ~name() override;                                                                                \
    };

VX_FBX_SIMPLE_ATTRIBUTE(Camera)
VX_FBX_SIMPLE_ATTRIBUTE(Light)
VX_FBX_SIMPLE_ATTRIBUTE(Null)
VX_FBX_SIMPLE_ATTRIBUTE(LimbNode)

#undef VX_FBX_SIMPLE_ATTRIBUTE

/** Links of one kind in the order they were made: the first held in place,
 *  as most models have one; with more, all of them in the vector. */
template <typename T>
class LinkList {
public:
    const T* const* begin() const { return mMore.empty() ? &mOne : mMore.data(); }
    const T* const* end() const { return mMore.empty() ? &mOne + (mOne ? 1 : 0) : mMore.data() + mMore.size(); }
    size_t size() const { return static_cast<size_t>(end() - begin()); }
    bool empty() const { return begin() == end(); }
    const T* operator[](size_t i) const { return begin()[i]; }

    void push_back(const T* link) {
        if (!mOne) {
            mOne = link;
            return;
        }
        if (mMore.empty()) {
            mMore.reserve(2);
            mMore.push_back(mOne);
        }
        mMore.push_back(link);
    }
    /** All links when there are more than one, else empty. */
    std::vector<const T*>& More() { return mMore; }

private:
    const T* mOne = nullptr;
    std::vector<const T*> mMore;
};

class Model : public Object {
public:
    enum RotOrder {
        RotOrder_EulerXYZ = 0,
        RotOrder_EulerXZY,
        RotOrder_EulerYZX,
        RotOrder_EulerYXZ,
        RotOrder_EulerZXY,
        RotOrder_EulerZYX,
        RotOrder_SphericXYZ,
        // Not an order but their number, 7, as the values count up from 0; a new order goes before
        // it.
        RotOrder_MAX
    };

    Model(uint64_t id, const Element& element, const Document& doc, std::string name);
    ~Model() override;

    const std::string& Shading() const { return mShading; }
    const std::string& Culling() const { return mCulling; }
    const PropertyTable& Props() const { return *mProps; }
    const LinkList<Material>& GetMaterials() const { return mMaterials; }
    const LinkList<Geometry>& GetGeometry() const { return mGeometry; }
    const LinkList<NodeAttribute>& GetAttributes() const { return mAttributes; }

    RotOrder RotationOrder() const;
    bool IsNull() const;

    /** The vector properties of the transformation, in the order they are read. */
    enum TransformVector {
        Transform_PreRotation = 0,
        Transform_PostRotation,
        Transform_RotationPivot,
        Transform_RotationOffset,
        Transform_ScalingOffset,
        Transform_ScalingPivot,
        Transform_Translation,
        Transform_Scaling,
        Transform_Rotation,
        Transform_GeometricScaling,
        Transform_GeometricRotation,
        Transform_GeometricTranslation,
        // Number of vectors, 12, which sizes both arrays of TransformProperties.
        Transform_MAX
    };
    /** What the transformation reads of the model's properties. */
    struct TransformProperties {
        bool rotationActive = true;
        // "RotationSpaceForLimitOnly" keeps the pre-rotation for the limits alone.
        bool preRotationActive = true;
        // The order of "Lcl Rotation"; read only when that is set and not zero.
        RotOrder rotationOrder = RotOrder_EulerXYZ;
        // Shares its index with present: vectors[Transform_Translation] and
        // present[Transform_Translation] are both entry 6. The flags all start false.
        vxVector3D vectors[Transform_MAX];
        bool present[Transform_MAX] = {};
    };
    /** The properties of the transformation, read on the first call; a call
     *  that throws keeps nothing, and the next reads them again. */
    const TransformProperties& Transform() const;

private:
    void ResolveLinks(const Element& element, const Document& doc);
    void DropRepeatedLinks(const Element& element);

    mutable TransformProperties mTransform;
    // May become true only once mTransform is complete, or a call after a throw would return a
    // partial reading.
    mutable bool mTransformRead = false;

    LinkList<Material> mMaterials;
    LinkList<Geometry> mGeometry;
    LinkList<NodeAttribute> mAttributes;
    std::string mShading;
    std::string mCulling;
    std::shared_ptr<const PropertyTable> mProps;
};

} // namespace FBX
} // namespace Vorlix

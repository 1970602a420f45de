// Object factory of the FBX document, models and node attributes.
#include "formats/fbx/FBXObjects.h"
#include "formats/fbx/FBXAnimation.h"
#include "formats/fbx/FBXDeformer.h"
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXMaterial.h"
#include "formats/fbx/FBXUtil.h"

#include <vorlix/DefaultLogger.h>

#include "common/InputLimits.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_set>

namespace Vorlix {
namespace FBX {

using namespace Util;

// Builds the objects of a document on demand: a LazyObject keeps the element of a record, and Get
// picks a class by key and class tag, constructs the object and holds it for later calls. A Model
// reads its properties and then follows its incoming links to collect materials, geometries and
// attributes. Flags on the LazyObject and a depth counter shared through the document keep
// circular or very deep references from recursing without end. The transformation of a model is
// read only at the first call of Transform and then cached.
LazyObject::LazyObject(uint64_t id, const Element& element, const Document& doc)
    : mDoc(doc), mElement(element), mId(id), mFlags(0) {}

LazyObject::~LazyObject() = default;

namespace {

// What the transformation reads: the vectors, then these.
enum TransformName {
    // Goes on from the vector indices, so that vectors and single values share one array of found
    // records.
    Name_RotationActive = Model::Transform_MAX,
    Name_RotationSpaceForLimitOnly,
    Name_RotationOrder,
    Name_MAX
};

// The position of a name is its index in `found`: twelve vectors in the order of the Transform
// values, then the three of TransformName, with "RotationActive" at 12. A name added or moved here
// needs the same change in the enums.
const PropertyNameList& TransformNames() {
    static const PropertyNameList names({
        "PreRotation",   "PostRotation", "RotationPivot",    "RotationOffset",    "ScalingOffset",
        "ScalingPivot",  "Lcl Translation", "Lcl Scaling",   "Lcl Rotation",      "GeometricScaling",
        "GeometricRotation", "GeometricTranslation", "RotationActive", "RotationSpaceForLimitOnly", "RotationOrder"});
    return names;
}

// "name\0\x01Class" of binary files becomes "Class::name" as text files write it.
std::string BinaryObjectName(std::string_view text) {
    // Starts at 1 because each step looks at the pair i - 1 and i. For "Cube", the two separator
    // bytes and "Model", it stops at i = 5; the class starts at 6 and the name is the first 4
    // bytes, which gives "Model::Cube".
    size_t i = 1;
    while (i < text.size() && !(text[i - 1] == '\0' && text[i] == '\x01')) {
        ++i;
    }
    // No separator: the text is kept as it is.
    if (i >= text.size()) {
        return std::string(text);
    }
    std::string name;
    name.reserve(text.size());
    name.append(text.substr(i + 1)).append("::").append(text.substr(0, i - 1));
    for (++i; i < name.length(); ++i) {
        if (name[i - 1] == '\0' && name[i] == '\x01') {
            std::string swapped;
            swapped.reserve(name.length());
            swapped.append(name, i + 1, std::string::npos).append("::").append(name, 0, i - 1);
            name.swap(swapped);
        }
    }
    return name;
}

// The whole key must equal the word ("Deform" is no "Deformer").
bool KeyMatches(const Token& key, const char* word) {
    // The lengths are compared first, so memcmp reads no further than either text goes.
    return key.Length() == std::strlen(word) && std::memcmp(key.begin(), word, key.Length()) == 0;
}

} // namespace

// Returns the object, constructing it at the first call, or null if it is under construction, has
// failed before or is of a class that is not built. The LazyObject keeps ownership of what it
// returns.
const Object* LazyObject::Get(bool dieOnError) {
    // Ends circular links: if A needs B and B asks for A again, B gets null instead of starting A
    // a second time. An object that failed is not tried again either, so its error is not logged
    // twice; later calls get null even with dieOnError.
    if (IsBeingConstructed() || FailedToConstruct()) {
        return nullptr;
    }
    if (mObject) {
        return mObject.get();
    }
    // The root has id 0 and becomes a plain Object, ahead of the checks for name and class tag
    // that other records must pass.
    if (mId == 0) {
        mObject.reset(new Object(mId, mElement, "Model::RootNode"));
        return mObject.get();
    }

    const Token& key = mElement.KeyToken();
    // The checks from here to the class tag stand before the try block, so an exception from them
    // reaches the caller whatever dieOnError says and leaves the flags unchanged.
    if (mElement.ValueCount() < 3) {
        DOMError("expected at least 3 tokens: id, name and class tag", &mElement);
    }
    Token tokens[3];
    mElement.CopyValues(3, tokens);
    const char* err = nullptr;
    const std::string_view nameText = TokenStringView(tokens[1], err);
    if (err) {
        DOMError(err, &mElement);
    }
    // Only binary files store the name ahead of the class, so text names are taken over unchanged.
    std::string name = tokens[1].IsBinary() ? BinaryObjectName(nameText) : std::string(nameText);
    const std::string_view classtag = TokenStringView(tokens[2], err);
    if (err) {
        DOMError(err, &mElement);
    }

    mFlags |= BEING_CONSTRUCTED;
    // Counts the depth back down on every way out, by return as well as by exception, so that one
    // failed object does not use up depth for the rest of the document.
    struct DepthGuard {
        unsigned int& depth;
        ~DepthGuard() { --depth; }
    } guard{++mDoc.ConstructionDepth()};
    try {
        // Tested inside the try block, so that an object nested too deeply is marked as failed
        // like one that cannot be read.
        if (guard.depth > Limits::kMaxFbxConstructionDepth) {
            DOMError("objects refer to each other too deeply", &mElement);
        }
        const Element& e = mElement;
        Object* object = nullptr;
        if (KeyMatches(key, "Geometry")) {
            if (classtag == "Mesh") {
                object = new MeshGeometry(mId, e, std::move(name), mDoc);
            }
        } else if (KeyMatches(key, "NodeAttribute")) {
            if (classtag == "Camera") {
                object = new Camera(mId, e, mDoc, std::move(name));
            } else if (classtag == "CameraSwitcher") {
                object = new CameraSwitcher(mId, e, mDoc, std::move(name));
            } else if (classtag == "Light") {
                object = new Light(mId, e, mDoc, std::move(name));
            } else if (classtag == "Null") {
                object = new Null(mId, e, mDoc, std::move(name));
            } else if (classtag == "LimbNode") {
                object = new LimbNode(mId, e, mDoc, std::move(name));
            }
        } else if (KeyMatches(key, "Deformer")) {
            if (classtag == "Cluster") {
                object = new Cluster(mId, e, mDoc, std::move(name));
            } else if (classtag == "Skin") {
                object = new Skin(mId, e, mDoc, std::move(name));
            }
        } else if (KeyMatches(key, "Model")) {
            // Effector models are not built: the object stays null.
            if (classtag != "IKEffector" && classtag != "FKEffector") {
                object = new Model(mId, e, mDoc, std::move(name));
            }
        } else if (KeyMatches(key, "Material")) {
            object = new Material(mId, e, mDoc, std::move(name));
        } else if (KeyMatches(key, "Texture")) {
            object = new Texture(mId, e, mDoc, std::move(name));
        } else if (KeyMatches(key, "LayeredTexture")) {
            object = new LayeredTexture(mId, e, mDoc, std::move(name));
        } else if (KeyMatches(key, "AnimationStack")) {
            object = new AnimationStack(mId, e, std::move(name), mDoc);
        } else if (KeyMatches(key, "AnimationLayer")) {
            object = new AnimationLayer(mId, e, std::move(name), mDoc);
        } else if (KeyMatches(key, "AnimationCurve")) {
            object = new AnimationCurve(mId, e, std::move(name), mDoc);
        } else if (KeyMatches(key, "AnimationCurveNode")) {
            object = new AnimationCurveNode(mId, e, std::move(name), mDoc);
        }
        // May store null, when no class matched. That is no failure: no flag is set, Get returns
        // null, and a later call goes through the same choice again.
        mObject.reset(object);
    } catch (const std::exception& ex) {
        // Both flags are settled before anything below can leave the handler, so the object is
        // marked as failed even when the exception goes on to the caller.
        mFlags &= ~BEING_CONSTRUCTED;
        mFlags |= FAILED_TO_CONSTRUCT;
        PassResourceFailures();
        // Otherwise the error is logged and the document goes on without this object.
        if (dieOnError || mDoc.Settings().strictMode) {
            throw;
        }
        if (!DefaultLogger::isNullLogger()) {
            DefaultLogger::get()->error(ex.what());
        }
        return nullptr;
    }
    mFlags &= ~BEING_CONSTRUCTED;
    return mObject.get();
}

NodeAttribute::NodeAttribute(uint64_t id, const Element& element, const Document& doc, std::string name)
    : Object(id, element, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    const std::string classname = ParseTokenAsString(GetRequiredToken(element, 2));
    // Null and LimbNode attributes rarely carry properties of their own.
    const bool noWarn = classname == "Null" || classname == "LimbNode";
    // The class name also selects the property template, next to the attribute's own properties.
    mProps = GetPropertyTable(doc, "NodeAttribute.Fbx", classname, element, sc, noWarn);
}

NodeAttribute::~NodeAttribute() = default;
Camera::~Camera() = default;
Light::~Light() = default;
Null::~Null() = default;
LimbNode::~LimbNode() = default;

CameraSwitcher::CameraSwitcher(uint64_t id, const Element& element, const Document& doc, std::string name)
    : NodeAttribute(id, element, doc, std::move(name)) {
    const Scope& sc = GetRequiredScope(element);
    if (const Element* e = sc["CameraId"]) {
        mCameraId = ParseTokenAsInt(GetRequiredToken(*e, 0));
    }
    if (const Element* e = sc["CameraName"]) {
        mCameraName = GetRequiredToken(*e, 0).StringContents();
    }
    if (const Element* e = sc["CameraIndexName"]) {
        // This record may be present without any value, which for the two above counts as an error
        // in GetRequiredToken.
        if (!e->Tokens().empty()) {
            mCameraIndexName = GetRequiredToken(*e, 0).StringContents();
        }
    }
}

CameraSwitcher::~CameraSwitcher() = default;

Model::Model(uint64_t id, const Element& element, const Document& doc, std::string name)
    : Object(id, element, std::move(name)), mShading("Y") {
    const Scope& sc = GetRequiredScope(element);
    if (const Element* shading = sc["Shading"]) {
        mShading = GetRequiredToken(*shading, 0).StringContents();
    }
    if (const Element* culling = sc["Culling"]) {
        mCulling = ParseTokenAsString(GetRequiredToken(*culling, 0));
    }
    mProps = GetPropertyTable(doc, "Model.FbxNode", element, sc);
    // Runs inside the constructor, while Get still has this model marked as under construction. A
    // link that leads back to it therefore finds null.
    ResolveLinks(element, doc);
}

Model::~Model() = default;

// Sorts the objects linked to this model into three lists, in the order in which the document
// returns the connections. A link that cannot be used costs a warning, not the model.
void Model::ResolveLinks(const Element& element, const Document& doc) {
    const char* const arr[] = {"Geometry", "Material", "NodeAttribute"};
    const ConnectionList conns = doc.GetConnectionsByDestinationSequenced(ID(), arr, 3);
    for (const Connection* con : conns) {
        // Links to properties belong to animation.
        if (!con->PropertyName().empty()) {
            continue;
        }
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for incoming Model link, ignoring", &element);
            continue;
        }
        // The source's key tells the one class its object may be of.
        const std::string_view key = con->SourceKey();
        // At most one of the three pointers is set. The key is compared first, so the casts run
        // only on objects that can pass them.
        const Material* mat = key == "Material" ? ObjectCast<Material>(ob) : nullptr;
        const Geometry* geo = !mat && key == "Geometry" ? ObjectCast<Geometry, MeshGeometry>(ob) : nullptr;
        const NodeAttribute* att =
            !mat && !geo && key == "NodeAttribute" ? dynamic_cast<const NodeAttribute*>(ob) : nullptr;
        if (mat) {
            // Order and repeats matter here, because faces refer to materials by position: with A,
            // A, B the index 2 means B. Dropping the second A would put that index out of bounds,
            // which is why DropRepeatedLinks leaves this list alone.
            mMaterials.push_back(mat);
        } else if (geo) {
            mGeometry.push_back(geo);
        } else if (att) {
            mAttributes.push_back(att);
        } else {
            DOMWarning("source object for model link is neither Material, NodeAttribute nor Geometry, ignoring",
                       &element);
        }
    }
    DropRepeatedLinks(element);
}

namespace {

// Keeps the first of each repeated link; true when there was one.
template <typename T>
bool DropRepeated(std::vector<const T*>& links) {
    if (links.size() < 2) {
        return false;
    }
    // Looks for repeats in a sorted copy, so that the usual list without any returns early, with
    // no hash set built and its order untouched.
    std::vector<const T*> sorted(links);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
        return false;
    }
    std::unordered_set<const T*> seen;
    seen.reserve(links.size());
    std::vector<const T*> unique;
    unique.reserve(links.size());
    // Walks the original list, not the sorted one, so the links that remain keep their order: A,
    // B, A becomes A, B.
    for (const T* link : links) {
        if (seen.insert(link).second) {
            unique.push_back(link);
        }
    }
    links.swap(unique);
    return true;
}

} // namespace

// A geometry or attribute linked to the model twice is one mesh, light or
// camera of it, not two.
void Model::DropRepeatedLinks(const Element& element) {
    // Both lists are cleaned before the test. Written into the condition itself, a repeated
    // geometry would short-circuit it and leave repeated attributes in place.
    const bool geometry = DropRepeated(mGeometry.More());
    const bool attributes = DropRepeated(mAttributes.More());
    if (geometry || attributes) {
        DOMWarning("object linked to the model more than once, using it once", &element);
    }
}

namespace {

// Anything outside the known orders, such as -1 or RotOrder_MAX itself, counts as XYZ, so the cast
// yields only values that exist.
Model::RotOrder ToRotOrder(int order) {
    return (order < 0 || order >= Model::RotOrder_MAX) ? Model::RotOrder_EulerXYZ : static_cast<Model::RotOrder>(order);
}

} // namespace

Model::RotOrder Model::RotationOrder() const {
    return ToRotOrder(PropertyGet<int>(*mProps, "RotationOrder", 0));
}

// Without "RotationActive" the node rotates in XYZ order, without pre- and
// post-rotation. The records are found in one pass and read in the order
// above, so that of two unreadable ones the same fails first.
const Model::TransformProperties& Model::Transform() const {
    if (mTransformRead) {
        return mTransform;
    }
    PropertyTable::Found found[Name_MAX];
    mProps->FindAll(TransformNames(), found);
    auto get = [&found](unsigned int name) { return PropertyTable::Get(found[name]); };

    TransformProperties t;
    t.rotationActive = PropertyValue<bool>(get(Name_RotationActive), true);
    // Pre-rotation needs both: rotation active, and not reserved for limits only. With neither
    // record present it is on.
    t.preRotationActive = t.rotationActive && !PropertyValue<bool>(get(Name_RotationSpaceForLimitOnly), false);
    for (unsigned i = 0; i < Transform_MAX; ++i) {
        // Also sets present[i], which tells a vector missing from the file from one that is there
        // and zero.
        t.vectors[i] = PropertyValue<vxVector3D>(get(i), t.present[i]);
        const vxVector3D& v = t.vectors[i];
        // The order is read only for a rotation that turns something; for a missing or zero one
        // rotationOrder keeps its initial value and the record is not looked at.
        if (i == Transform_Rotation && t.present[i] && (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f)) {
            t.rotationOrder =
                t.rotationActive ? ToRotOrder(PropertyValue<int>(get(Name_RotationOrder), 0)) : RotOrder_EulerXYZ;
        }
    }
    // Stored only once everything has been read: if a value throws, mTransformRead stays false and
    // no half-filled result is kept.
    mTransform = t;
    mTransformRead = true;
    return mTransform;
}

// One Null attribute is enough, whatever else is attached; a model without attributes is not null
// in this sense.
bool Model::IsNull() const {
    for (const NodeAttribute* att : mAttributes) {
        if (ObjectCast<Null>(att)) {
            return true;
        }
    }
    return false;
}

} // namespace FBX
} // namespace Vorlix

// FBX scene conversion: node hierarchy, transformation chains, lights, cameras
// and node metadata.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXUtil.h"

#include <vorlix/metadata.h>

#include "common/Hash.h"
#include "common/InputLimits.h"
#include "common/LightAndCameraLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>

namespace Vorlix {
namespace FBX {

namespace {

template <typename T>
void DeleteAll(std::vector<T*>& v) {
    for (T* p : v) {
        delete p;
    }
    v.clear();
}

template <typename T>
void MoveToScene(std::vector<T*>& from, unsigned int& count, T**& to) {
    if (from.empty()) {
        return;
    }
    to = new T*[from.size()];
    count = static_cast<unsigned int>(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
        to[i] = from[i];
        from[i] = nullptr;
    }
}

// The first slot to look for a model in, of a table of `slots` (a power of two).
size_t ModelSlot(const Model* model, size_t slots) {
    return static_cast<size_t>(MixBits64(reinterpret_cast<uintptr_t>(model))) & (slots - 1);
}

void SetMetadataValue(vxMetadataEntry& e, vxMetadataType type, void* data) {
    e.mType = type;
    e.mData = data;
}

} // namespace

void ConvertToVorlixScene(vxScene* out, const Document& doc, uint64_t fileSize) {
    Converter converter(out, doc, fileSize);
}

Converter::Converter(vxScene* out, const Document& doc, uint64_t fileSize)
    : mSkins(fileSize), mScene(out), mDoc(doc) {
    try {
        const FileGlobalSettings& globals = doc.GlobalSettings();
        static const double kRates[] = {1.0, 120.0, 100.0, 60.0, 50.0, 48.0, 30.0, 30.0,
                                        29.9700262, 29.9700262, 25.0, 24.0, 1000.0, 23.976};
        const int mode = globals.TimeMode();
        mFrameRate = kRates[mode == 14 ? 11 : mode];
        if (mode == 14) {
            const float custom = globals.CustomFrameRate();
            if (custom > 0.0f && std::isfinite(custom)) {
                mFrameRate = static_cast<double>(custom);
            } else {
                FBXLog::LogWarn("custom time mode without a usable CustomFrameRate, using 24 frames per second");
            }
        }

        AssignNodeNames();
        // Reading all materials reads the geometries' channels after their
        // meshes are made.
        if (!doc.Settings().readAllMaterials) {
            for (const Model* model : mModels) {
                for (const Geometry* geo : model->GetGeometry()) {
                    if (const MeshGeometry* mesh = ObjectCast<MeshGeometry>(geo)) {
                        ++mGeometryUsers[mesh];
                    }
                }
            }
        }
        // Animations first: they tell the node chains which components move.
        if (doc.Settings().readAnimations) {
            for (const AnimationStack* stack : doc.AnimationStacks()) {
                ConvertAnimationStack(*stack);
            }
        }
        mScene->mRootNode = new vxNode("RootNode");
        ConvertNodes(0, *mScene->mRootNode, vxMatrix4x4(), nullptr, 0);
        AttachUnconnectedModels(*mScene->mRootNode);

        if (doc.Settings().readAllMaterials) {
            for (const auto& entry : doc.Objects()) {
                const Material* mat = entry.second->Get<Material>();
                if (mat && mConvertedMaterials.find(mat) == mConvertedMaterials.end()) {
                    ConvertMaterial(*mat, nullptr);
                }
            }
        }
        TransferDataToScene();
        if (mScene->mNumMeshes == 0) {
            mScene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        }
    } catch (...) {
        DeleteAll(mMeshes);
        DeleteAll(mMaterials);
        DeleteAll(mAnimations);
        DeleteAll(mLights);
        DeleteAll(mCameras);
        throw;
    }
}

Converter::~Converter() {
    DeleteAll(mMeshes);
    DeleteAll(mMaterials);
    DeleteAll(mAnimations);
    DeleteAll(mLights);
    DeleteAll(mCameras);
}

namespace {

// Appends `nodes` to the children of `parent`, taking them over.
void AppendChildren(vxNode& parent, std::vector<std::unique_ptr<vxNode>>& nodes) {
    if (nodes.empty()) {
        return;
    }
    vxNode** children = new vxNode*[parent.mNumChildren + nodes.size()];
    std::copy(parent.mChildren, parent.mChildren + parent.mNumChildren, children);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->mParent = &parent;
        children[parent.mNumChildren + i] = nodes[i].release();
    }
    delete[] parent.mChildren;
    parent.mChildren = children;
    parent.mNumChildren += static_cast<unsigned int>(nodes.size());
    nodes.clear();
}

// Links `line` one below the other under `top`; returns the last node. The
// nodes belong to `top` from then on; `line` keeps those not linked yet.
template <typename Line>
vxNode* LinkLine(vxNode* top, Line& line) {
    vxNode* last = top;
    for (; !line.empty(); line.pop_front()) {
        vxNode* n = line.front();
        vxNode** children = new vxNode*[last->mNumChildren + 1];
        std::copy(last->mChildren, last->mChildren + last->mNumChildren, children);
        children[last->mNumChildren] = n;
        n->mParent = last;
        delete[] last->mChildren;
        last->mChildren = children;
        ++last->mNumChildren;
        last = n;
    }
    return last;
}

// The first attribute of a type; later ones are left out with a warning.
template <typename T>
const T* FirstAttribute(const Model& model, const char* what) {
    const T* first = nullptr;
    for (const NodeAttribute* att : model.GetAttributes()) {
        if (const T* typed = ObjectCast<T>(att)) {
            if (first) {
                FBXLog::LogWarn(std::string("model has more than one ") + what + ", using the first: " + model.Name());
                break;
            }
            first = typed;
        }
    }
    return first;
}

} // namespace

void Converter::ConvertNodes(uint64_t id, vxNode& parent, const vxMatrix4x4& parentGlobal, const Model* parentModel,
                             unsigned depth) {
    const ConnectionList conns = mDoc.GetConnectionsByDestinationSequenced(id, "Model");
    std::vector<std::unique_ptr<vxNode>> nodes;
    nodes.reserve(conns.size());

    for (const Connection* con : conns) {
        if (!con->PropertyName().empty()) {
            continue;
        }
        const Object* object = con->SourceObject();
        if (!object) {
            FBXLog::LogWarn("failed to convert source object for Model link");
            continue;
        }
        if (const Model* model = ObjectCast<Model>(object)) {
            std::unique_ptr<vxNode> node(ConvertModelNode(*model, parentGlobal, parentModel, depth));
            if (node) {
                nodes.push_back(std::move(node));
            }
        }
    }
    AppendChildren(parent, nodes);
}

vxNode* Converter::ConvertModelNode(const Model& model, const vxMatrix4x4& parentGlobal, const Model* parentModel,
                                    unsigned depth) {
    // A model reached twice (two parents, a cycle or a self link) is converted once.
    if (!MarkConverted(model)) {
        FBXLog::LogWarn("model linked below more than one parent, converted only once: " + model.Name());
        return nullptr;
    }
    if (depth >= Limits::kMaxFbxModelDepth) {
        FBXLog::LogWarn("node hierarchy too deep, ignoring model: " + model.Name());
        return nullptr;
    }

    ModelNodes made;
    std::unique_ptr<vxNode> first;
    const MadeCounts before = CountMade();
    try {
        GenerateTransformationNodeChain(model, parentGlobal, parentModel, made);
        const std::string& name = NodeName(model);
        bool named = false;
        for (const vxNode* n : made.chain) {
            named = named || name == n->mName.C_Str();
        }
        if (!named) {
            made.chain.AppendNew(name);
        }

        // The chain in a line below the parent; the geometric components
        // below the model's own node move only its geometry.
        vxMatrix4x4 global = parentGlobal;
        for (const vxNode* n : made.chain) {
            Multiply(global, n->mTransformation);
        }
        vxMatrix4x4 geometric;
        for (const vxNode* n : made.geometric) {
            Multiply(geometric, n->mTransformation);
        }
        first.reset(made.chain.front());
        made.chain.pop_front();
        vxNode* own = LinkLine(first.get(), made.chain);
        vxNode* carrier = LinkLine(own, made.geometric);

        SetupNodeMetadata(model, *own);
        ConvertModel(model, *carrier, geometric);
        ConvertNodes(model.ID(), *own, global, &model, depth + 1);

        // A light or camera binds to its node by name: a node has one of each.
        if (mDoc.Settings().readLights) {
            if (const Light* light = FirstAttribute<Light>(model, "light")) {
                ConvertLight(model, *light);
            }
        }
        if (mDoc.Settings().readCameras) {
            if (const Camera* cam = FirstAttribute<Camera>(model, "camera")) {
                ConvertCamera(model, *cam);
            }
        }
    } catch (const std::exception& e) {
        // Only this model is lost; its siblings are still converted.
        for (vxNode* n : made.chain) {
            delete n;
        }
        for (vxNode* n : made.geometric) {
            delete n;
        }
        // The meshes, lights and cameras of the lost nodes go with them.
        DropMadeSince(before);
        // Past the memory allowance, or out of memory, the import fails as a whole.
        PassResourceFailures();
        FBXLog::LogError("failed to convert model " + model.Name() + ": " + e.what());
        return nullptr;
    }
    first->mParent = nullptr;
    return first.release();
}

Converter::MadeCounts Converter::CountMade() const {
    return {mMeshes.size(), mMaterials.size(), mLights.size(), mCameras.size(), mDefaultMaterial};
}

// What was made after `before` is used by nothing made before it: meshes
// use the materials that exist when they are made.
void Converter::DropMadeSince(const MadeCounts& before) {
    for (auto it = mConvertedGeometries.begin(); it != mConvertedGeometries.end();) {
        const std::vector<unsigned int>& indices = it->second;
        const bool made = std::any_of(indices.begin(), indices.end(),
                                      [&before](unsigned int i) { return i >= before.meshes; });
        it = made ? mConvertedGeometries.erase(it) : std::next(it);
    }
    for (auto it = mConvertedMaterials.begin(); it != mConvertedMaterials.end();) {
        it = it->second >= before.materials ? mConvertedMaterials.erase(it) : std::next(it);
    }
    mDefaultMaterial = before.defaultMaterial;
    TruncateAndDelete(mMeshes, before.meshes);
    TruncateAndDelete(mMaterials, before.materials);
    TruncateAndDelete(mLights, before.lights);
    TruncateAndDelete(mCameras, before.cameras);
}

void Converter::AttachUnconnectedModels(vxNode& root) {
    // Models whose parent is no model (producer cameras hang below camera
    // switchers, for example) go below the root; then those of cycles that
    // nothing reached.
    auto hasModelParent = [this](const Model& model) {
        for (const Connection* con : mDoc.GetConnectionsBySourceSequenced(model.ID(), "Model")) {
            if (con->PropertyName().empty() && ObjectCast<Model>(con->DestinationObject())) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::unique_ptr<vxNode>> nodes;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < mModels.size(); ++i) {
            const Model* model = mModels[i];
            if (mModelStates[i].converted || (pass == 0 && hasModelParent(*model))) {
                continue;
            }
            std::unique_ptr<vxNode> node(ConvertModelNode(*model, vxMatrix4x4(), nullptr, 0));
            if (node) {
                nodes.push_back(std::move(node));
            }
        }
    }
    AppendChildren(root, nodes);
}

void Converter::ConvertModel(const Model& model, vxNode& nd, const vxMatrix4x4& geometricTransform) {
    std::vector<unsigned int>& meshes = mMeshesScratch;
    meshes.clear();
    for (const Geometry* geo : model.GetGeometry()) {
        if (const MeshGeometry* mesh = ObjectCast<MeshGeometry>(geo)) {
            MeshGeometry* consumable = TakeIfLastUser(*mesh);
            ConvertMesh(*mesh, model, geometricTransform, consumable, meshes);
            if (consumable) {
                consumable->ReleaseAll();
            }
        } else {
            FBXLog::LogWarn("ignoring unrecognized geometry: " + geo->Name());
        }
    }
    if (!meshes.empty()) {
        nd.mMeshes = new unsigned int[meshes.size()];
        nd.mNumMeshes = static_cast<unsigned int>(meshes.size());
        std::copy(meshes.begin(), meshes.end(), nd.mMeshes);
    }
}

// The geometry, when no model but this one is left to use it: the document
// made it as a mutable object, and nothing reads its data after this model.
MeshGeometry* Converter::TakeIfLastUser(const MeshGeometry& mesh) {
    // Each model of the file converts at most once, and links a geometry once.
    const auto it = mGeometryUsers.find(&mesh);
    if (it == mGeometryUsers.end() || it->second == 0 || --it->second != 0) {
        return nullptr;
    }
    return const_cast<MeshGeometry*>(&mesh);
}

void Converter::ConvertLight(const Model& model, const Light& light) {
    vxLight* out = AppendNew(mLights);
    out->mName.Set(NodeName(model));

    const PropertyTable& props = light.Props();
    const float intensity = PropertyGet<float>(props, "Intensity", 1.0f);
    const vxVector3D col = PropertyGet<vxVector3D>(props, "Color", vxVector3D(1, 1, 1));
    out->mColorDiffuse = vxColor3D(col.x * intensity, col.y * intensity, col.z * intensity);
    out->mColorSpecular = out->mColorDiffuse;

    switch (PropertyGet<int>(props, "LightType", 0)) {
    case 1:
        out->mType = vxLightSource_DIRECTIONAL;
        break;
    case 2:
        out->mType = vxLightSource_SPOT;
        out->mAngleOuterCone = PropertyGet<float>(props, "OuterAngle", 45.0f) * kDegToRad;
        out->mAngleInnerCone = PropertyGet<float>(props, "InnerAngle", 0.0f) * kDegToRad;
        if (NarrowInnerCone(*out)) {
            FBXLog::LogWarn("the inner cone of a spot light is wider than its outer cone; it is narrowed to the outer one");
        }
        break;
    case 3:
        FBXLog::LogWarn("cannot represent area light, set to UNDEFINED");
        out->mType = vxLightSource_UNDEFINED;
        break;
    case 4:
        FBXLog::LogWarn("cannot represent volume light, set to UNDEFINED");
        out->mType = vxLightSource_UNDEFINED;
        break;
    default:
        out->mType = vxLightSource_POINT;
        break;
    }

    switch (PropertyGet<int>(props, "DecayType", 0)) {
    case 1:
        out->mAttenuationLinear = 1.0f;
        break;
    case 2:
        out->mAttenuationQuadratic = 1.0f;
        break;
    case 3:
        FBXLog::LogWarn("cannot represent cubic attenuation, set to Quadratic");
        out->mAttenuationQuadratic = 1.0f;
        break;
    default:
        out->mAttenuationConstant = 1.0f;
        break;
    }
}

void Converter::ConvertCamera(const Model& model, const Camera& cam) {
    vxCamera* out = AppendNew(mCameras);
    out->mName.Set(NodeName(model));

    const PropertyTable& props = cam.Props();
    out->mAspect = PropertyGet<float>(props, "AspectWidth", 1.0f) / PropertyGet<float>(props, "AspectHeight", 1.0f);
    out->mPosition = PropertyGet<vxVector3D>(props, "Position", vxVector3D());
    out->mLookAt = PropertyGet<vxVector3D>(props, "InterestPosition", vxVector3D()) - out->mPosition;
    out->mHorizontalFOV = PropertyGet<float>(props, "FieldOfView", 1.0f) * kDegToRad;
}

namespace {

// The text before a NUL a damaged file put in it.
std::string_view BeforeNul(std::string_view text) {
    return text.substr(0, std::min(text.size(), text.find('\0')));
}

// A key keeps its text only when it fits; a value string is cut to fit.
void SetKey(vxString& key, std::string_view text) {
    if (text.size() <= VX_MAXLEN - 1) {
        key.length = text.size();
        std::memcpy(key.data, text.data(), text.size());
        key.data[text.size()] = '\0';
    }
}

vxString* NewString(std::string_view text) {
    vxString* s = new vxString();
    s->length = std::min<size_t>(text.size(), VX_MAXLEN - 1);
    std::memcpy(s->data, text.data(), s->length);
    s->data[s->length] = '\0';
    return s;
}

} // namespace

// The text of "UDP3DSMAX" (user properties), whether the model is a null,
// then every property of the model's own table nothing has asked for, by name.
void Converter::SetupNodeMetadata(const Model& model, vxNode& nd) {
    const PropertyTable& props = model.Props();
    std::vector<NamedProperty>& unparsed = mUnparsedScratch;
    props.UnparsedProperties(unparsed);
    size_t count = 2;
    for (const NamedProperty& p : unparsed) {
        count += p.name.text != "UDP3DSMAX";
    }

    std::unique_ptr<vxMetadata> data(new vxMetadata());
    data->mKeys = new vxString[count];
    data->mValues = new vxMetadataEntry[count];

    unsigned int index = 0;
    SetKey(data->mKeys[index], "UserProperties");
    const Property* udp = props.Get("UDP3DSMAX");
    const std::string_view userText =
        udp && udp->GetKind() == Property::Kind::String ? udp->StringValue() : std::string_view("");
    SetMetadataValue(data->mValues[index++], vxMetadataType_String, NewString(BeforeNul(userText)));
    data->mNumProperties = index;
    SetKey(data->mKeys[index], "IsNull");
    SetMetadataValue(data->mValues[index++], vxMetadataType_Bool, new bool(model.IsNull()));
    data->mNumProperties = index;

    for (const NamedProperty& p : unparsed) {
        if (p.name.text == "UDP3DSMAX") {
            continue;
        }
        const Property& v = p.value;
        vxMetadataEntry& e = data->mValues[index];
        switch (v.GetKind()) {
        case Property::Kind::Bool: SetMetadataValue(e, vxMetadataType_Bool, new bool(v.BoolValue())); break;
        case Property::Kind::Int: SetMetadataValue(e, vxMetadataType_Int, new int32_t(v.IntValue())); break;
        case Property::Kind::UInt64: SetMetadataValue(e, vxMetadataType_UInt64, new uint64_t(v.UInt64Value())); break;
        case Property::Kind::Float: SetMetadataValue(e, vxMetadataType_Float, new float(v.FloatValue())); break;
        case Property::Kind::String:
            SetMetadataValue(e, vxMetadataType_String, NewString(BeforeNul(v.StringValue())));
            break;
        case Property::Kind::Vector:
            SetMetadataValue(e, vxMetadataType_Vector3D, new vxVector3D(v.VectorValue()));
            break;
        }
        SetKey(data->mKeys[index], BeforeNul(p.name.text));
        data->mNumProperties = ++index;
    }
    delete nd.mMetaData;
    nd.mMetaData = data.release();
}

void Converter::AssignNodeNames() {
    // In file order, so that of two models with one name the first keeps it.
    static const std::string_view root = "RootNode";
    mUsedNodeNames.insert(root);
    const LazyObject* rootObject = mDoc.GetObject(0);
    const Scope* objects = rootObject ? rootObject->GetElement().Compound() : nullptr;
    if (!objects) {
        return;
    }
    const ElementCollection models = objects->FindAll("Model");
    mModels.reserve(models.size());
    for (auto range = models; range.first != range.second; ++range.first) {
        const Element& element = *range.first->second;
        const char* err = nullptr;
        const uint64_t id = element.ValueCount() == 0 ? 0 : ParseTokenAsID(element.FirstValue(), err);
        LazyObject* lazy = err || id == 0 ? nullptr : mDoc.GetObject(id);
        // Of two elements with one id the document keeps the later one.
        if (!lazy || &lazy->GetElement() != &element) {
            continue;
        }
        if (const Model* model = lazy->Get<Model>()) {
            mModels.push_back(model);
        }
    }
    // The states are made once and never move: the used names view the numbered ones.
    mModelStates.resize(mModels.size());
    size_t slots = 16;
    while (slots / 2 < mModels.size()) {
        slots *= 2;
    }
    mModelSlots.assign(slots, 0);
    for (size_t i = 0; i < mModels.size(); ++i) {
        size_t s = ModelSlot(mModels[i], slots);
        while (mModelSlots[s] != 0) {
            s = (s + 1) & (slots - 1);
        }
        mModelSlots[s] = static_cast<uint32_t>(i + 1);
    }
    mUsedNodeNames.reserve(mModels.size() + 1);
    for (size_t i = 0; i < mModels.size(); ++i) {
        Name(*mModels[i], &mModelStates[i]);
    }
}

// A model is mostly asked about several times in a row: the last answer is kept.
Converter::ModelState* Converter::StateOf(const Model& model) {
    if (mLastModel == &model) {
        return mLastState;
    }
    mLastModel = &model;
    mLastState = FindState(model);
    return mLastState;
}

Converter::ModelState* Converter::FindState(const Model& model) {
    if (mModelSlots.empty()) {
        return nullptr;
    }
    const size_t mask = mModelSlots.size() - 1;
    for (size_t s = ModelSlot(&model, mModelSlots.size()); mModelSlots[s] != 0; s = (s + 1) & mask) {
        const size_t at = mModelSlots[s] - 1;
        if (mModels[at] == &model) {
            return &mModelStates[at];
        }
    }
    return nullptr;
}

bool Converter::MarkConverted(const Model& model) {
    ModelState* state = StateOf(model);
    if (!state) {
        return mOtherConvertedModels.insert(&model).second;
    }
    const bool first = !state->converted;
    state->converted = true;
    return first;
}

bool Converter::IsConverted(const Model& model) {
    const ModelState* state = StateOf(model);
    return state ? state->converted : mOtherConvertedModels.count(&model) != 0;
}

const std::string& Converter::NodeName(const Model& model) {
    return Name(model, StateOf(model));
}

const std::string& Converter::Name(const Model& model, ModelState* state) {
    if (state && state->named) {
        return state->name;
    }
    if (!state) {
        const auto it = mOtherNodeNames.find(&model);
        if (it != mOtherNodeNames.end()) {
            return it->second;
        }
    }
    constexpr std::string_view prefix = "Model::";
    // A scene name holds VX_MAXLEN - 1 bytes: longer names are cut to that,
    // so that lights, cameras and bones carry the name their node has.
    constexpr size_t room = VX_MAXLEN - 1;
    std::string_view name(model.Name());
    if (name.substr(0, prefix.size()) == prefix) {
        name.remove_prefix(prefix.size());
    }
    name = name.substr(0, room);
    // Bones and animation channels find their nodes by name: a name used
    // before gets a number, which a cut name makes room for. A name new to
    // the set is kept there as a view of the model's own, which lives as
    // long as the document.
    const bool fresh = mUsedNodeNames.insert(name);
    std::string unique;
    if (fresh) {
        unique.assign(name);
    } else {
        unsigned int& next = mNameSuffixes[std::string(name)];
        do {
            const std::string number = "_" + std::to_string(++next);
            unique.assign(name.substr(0, room - number.size()));
            unique += number;
        } while (mUsedNodeNames.contains(unique));
    }
    std::string* kept = nullptr;
    if (state) {
        state->name = std::move(unique);
        state->named = true;
        kept = &state->name;
    } else {
        kept = &mOtherNodeNames.emplace(&model, std::move(unique)).first->second;
    }
    if (!fresh) {
        mUsedNodeNames.insert(*kept);
    }
    return *kept;
}

void Converter::TransferDataToScene() {
    MoveToScene(mMeshes, mScene->mNumMeshes, mScene->mMeshes);
    MoveToScene(mMaterials, mScene->mNumMaterials, mScene->mMaterials);
    MoveToScene(mAnimations, mScene->mNumAnimations, mScene->mAnimations);
    MoveToScene(mLights, mScene->mNumLights, mScene->mLights);
    MoveToScene(mCameras, mScene->mNumCameras, mScene->mCameras);
}

} // namespace FBX
} // namespace Vorlix

// FBX scene conversion: node hierarchy, transformation chains, lights, cameras
// and node metadata.
#include "formats/fbx/FBXConverter.h"
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXUtil.h"

#include <vorlix/metadata.h>

#include <cmath>
#include <exception>
#include <memory>

namespace Vorlix {
namespace FBX {

namespace {

// Deeper model hierarchies are cut off instead of exhausting the stack.
constexpr unsigned kMaxNodeDepth = 512;
constexpr float kDegToRad = 0.017453292f;
constexpr float kSquaredZero = 1e-6f;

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

bool IsIdentityWithinTolerance(const vxMatrix4x4& m) {
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            const float v = m[r][c];
            if (r == c ? (v < 0.99f || v > 1.01f) : (v < -0.01f || v > 0.01f)) {
                return false;
            }
        }
    }
    return true;
}

float SquareLength(const vxVector3D& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

void SetMetadataValue(vxMetadataEntry& e, vxMetadataType type, void* data) {
    e.mType = type;
    e.mData = data;
}

} // namespace

void ConvertToVorlixScene(vxScene* out, const Document& doc) {
    Converter converter(out, doc);
}

Converter::Converter(vxScene* out, const Document& doc) : mScene(out), mDoc(doc) {
    try {
        const FileGlobalSettings& globals = doc.GlobalSettings();
        static const double kRates[] = {1.0, 120.0, 100.0, 60.0, 50.0, 48.0, 30.0, 30.0,
                                        29.9700262, 29.9700262, 25.0, 24.0, 1000.0, 23.976};
        const int mode = globals.TimeMode();
        mFrameRate = mode == 14 ? static_cast<double>(globals.CustomFrameRate()) : kRates[mode];

        // Animations first: they tell the node chains which components move.
        if (doc.Settings().readAnimations) {
            for (const AnimationStack* stack : doc.AnimationStacks()) {
                ConvertAnimationStack(*stack);
            }
        }
        mScene->mRootNode = new vxNode("RootNode");
        ConvertNodes(0, *mScene->mRootNode, vxMatrix4x4(), 0);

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

void Converter::ConvertNodes(uint64_t id, vxNode& parent, const vxMatrix4x4& parentTransform, unsigned depth) {
    const std::vector<const Connection*> conns = mDoc.GetConnectionsByDestinationSequenced(id, "Model");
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
        const Model* model = dynamic_cast<const Model*>(object);
        if (!model) {
            continue;
        }
        // A model reached twice (two parents, a cycle or a self link) is converted once.
        if (!mConvertedModels.insert(model).second) {
            FBXLog::LogWarn("model linked below more than one parent, converted only once: " + model->Name());
            continue;
        }
        if (depth >= kMaxNodeDepth) {
            FBXLog::LogWarn("node hierarchy too deep, ignoring model: " + model->Name());
            continue;
        }

        std::vector<vxNode*> chain;
        std::unique_ptr<vxNode> first;
        try {
            GenerateTransformationNodeChain(*model, chain);
            const std::string name = FixNodeName(model->Name());
            bool named = false;
            for (const vxNode* n : chain) {
                named = named || name == n->mName.C_Str();
            }
            if (!named) {
                chain.push_back(new vxNode(name));
            }

            // Link the chain in a line below the parent.
            vxMatrix4x4 global = parentTransform;
            first.reset(chain.front());
            first->mParent = &parent;
            global *= first->mTransformation;
            for (size_t i = 1; i < chain.size(); ++i) {
                vxNode* prev = chain[i - 1];
                prev->mNumChildren = 1;
                prev->mChildren = new vxNode*[1];
                prev->mChildren[0] = chain[i];
                chain[i]->mParent = prev;
                global *= chain[i]->mTransformation;
            }
            chain.clear();

            vxNode* last = first.get();
            while (last->mNumChildren) {
                last = last->mChildren[0];
            }
            SetupNodeMetadata(*model, *last);
            ConvertModel(*model, *last, global);
            ConvertNodes(model->ID(), *last, global, depth + 1);

            if (mDoc.Settings().readLights) {
                for (const NodeAttribute* att : model->GetAttributes()) {
                    if (const Light* light = dynamic_cast<const Light*>(att)) {
                        ConvertLight(*model, *light);
                    }
                }
            }
            if (mDoc.Settings().readCameras) {
                for (const NodeAttribute* att : model->GetAttributes()) {
                    if (const Camera* cam = dynamic_cast<const Camera*>(att)) {
                        ConvertCamera(*model, *cam);
                    }
                }
            }
        } catch (const std::exception& e) {
            // Only this model is lost; its siblings are still converted.
            for (vxNode* n : chain) {
                delete n;
            }
            FBXLog::LogError("failed to convert model " + model->Name() + ": " + e.what());
            continue;
        }
        nodes.push_back(std::move(first));
    }

    if (!nodes.empty()) {
        parent.mChildren = new vxNode*[nodes.size()];
        parent.mNumChildren = static_cast<unsigned int>(nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            parent.mChildren[i] = nodes[i].release();
        }
    }
}

void Converter::ConvertModel(const Model& model, vxNode& nd, const vxMatrix4x4& nodeGlobalTransform) {
    std::vector<unsigned int> meshes;
    for (const Geometry* geo : model.GetGeometry()) {
        if (const MeshGeometry* mesh = dynamic_cast<const MeshGeometry*>(geo)) {
            const std::vector<unsigned int> indices = ConvertMesh(*mesh, model, nodeGlobalTransform);
            meshes.insert(meshes.end(), indices.begin(), indices.end());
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

void Converter::ConvertLight(const Model& model, const Light& light) {
    vxLight* out = new vxLight();
    mLights.push_back(out);
    out->mName.Set(FixNodeName(model.Name()));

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
    vxCamera* out = new vxCamera();
    mCameras.push_back(out);
    out->mName.Set(FixNodeName(model.Name()));

    const PropertyTable& props = cam.Props();
    out->mAspect = PropertyGet<float>(props, "AspectWidth", 1.0f) / PropertyGet<float>(props, "AspectHeight", 1.0f);
    out->mPosition = PropertyGet<vxVector3D>(props, "Position", vxVector3D());
    out->mLookAt = PropertyGet<vxVector3D>(props, "InterestPosition", vxVector3D()) - out->mPosition;
    out->mHorizontalFOV = PropertyGet<float>(props, "FieldOfView", 1.0f) * kDegToRad;
}

void Converter::SetupNodeMetadata(const Model& model, vxNode& nd) {
    const PropertyTable& props = model.Props();
    SharedPropertyMap unparsed = props.GetUnparsedProperties();
    unparsed.erase("UDP3DSMAX");

    std::unique_ptr<vxMetadata> data(new vxMetadata());
    const size_t capacity = unparsed.size() + 2;
    data->mKeys = new vxString[capacity];
    data->mValues = new vxMetadataEntry[capacity];

    unsigned int index = 0;
    data->mKeys[index].Set("UserProperties");
    SetMetadataValue(data->mValues[index++], vxMetadataType_String,
                     new vxString(PropertyGet<std::string>(props, "UDP3DSMAX", "")));
    data->mNumProperties = index;
    data->mKeys[index].Set("IsNull");
    SetMetadataValue(data->mValues[index++], vxMetadataType_Bool, new bool(model.IsNull()));
    data->mNumProperties = index;

    for (const auto& prop : unparsed) {
        const Property* p = prop.second.get();
        vxMetadataEntry& e = data->mValues[index];
        if (const auto* b = p->As<TypedProperty<bool>>()) {
            SetMetadataValue(e, vxMetadataType_Bool, new bool(b->Value()));
        } else if (const auto* i = p->As<TypedProperty<int>>()) {
            SetMetadataValue(e, vxMetadataType_Int, new int32_t(i->Value()));
        } else if (const auto* u = p->As<TypedProperty<uint64_t>>()) {
            SetMetadataValue(e, vxMetadataType_UInt64, new uint64_t(u->Value()));
        } else if (const auto* f = p->As<TypedProperty<float>>()) {
            SetMetadataValue(e, vxMetadataType_Float, new float(f->Value()));
        } else if (const auto* s = p->As<TypedProperty<std::string>>()) {
            SetMetadataValue(e, vxMetadataType_String, new vxString(s->Value()));
        } else if (const auto* v = p->As<TypedProperty<vxVector3D>>()) {
            SetMetadataValue(e, vxMetadataType_Vector3D, new vxVector3D(v->Value()));
        } else {
            continue;
        }
        data->mKeys[index].Set(prop.first);
        data->mNumProperties = ++index;
    }
    delete nd.mMetaData;
    nd.mMetaData = data.release();
}

std::string Converter::FixNodeName(const std::string& name) {
    static const std::string prefix = "Model::";
    if (name.compare(0, prefix.size(), prefix) == 0) {
        const std::string stripped = name.substr(prefix.size());
        const auto it = mUsedNodeNames.find(stripped);
        if (it != mUsedNodeNames.end() && !it->second) {
            return FixNodeName(name + "_");
        }
        mUsedNodeNames[stripped] = true;
        return stripped;
    }
    const auto it = mUsedNodeNames.find(name);
    if (it != mUsedNodeNames.end() && it->second) {
        return FixNodeName(name + "_");
    }
    mUsedNodeNames[name] = false;
    return name;
}

void Converter::TransferDataToScene() {
    MoveToScene(mMeshes, mScene->mNumMeshes, mScene->mMeshes);
    MoveToScene(mMaterials, mScene->mNumMaterials, mScene->mMaterials);
    MoveToScene(mAnimations, mScene->mNumAnimations, mScene->mAnimations);
    MoveToScene(mLights, mScene->mNumLights, mScene->mLights);
    MoveToScene(mCameras, mScene->mNumCameras, mScene->mCameras);
}

// ---- transformation chains ----

const char* Converter::NameTransformationComp(TransformationComp comp) {
    static const char* const names[TransformationComp_MAXIMUM] = {
        "Translation",   "RotationOffset", "RotationPivot",        "PreRotation",      "Rotation",
        "PostRotation",  "RotationPivotInverse", "ScalingOffset",  "ScalingPivot",     "Scaling",
        "ScalingPivotInverse", "GeometricTranslation", "GeometricRotation", "GeometricScaling"};
    return comp < TransformationComp_MAXIMUM ? names[comp] : "";
}

std::string Converter::NameTransformationChainNode(const std::string& name, TransformationComp comp) {
    return name + "_$VorlixFbx$_" + NameTransformationComp(comp);
}

void Converter::GetRotationMatrix(Model::RotOrder mode, const vxVector3D& rotation, vxMatrix4x4& out) {
    out = vxMatrix4x4();
    if (mode == Model::RotOrder_SphericXYZ) {
        FBXLog::LogError("Unsupported RotationMode: SphericXYZ");
        return;
    }
    bool present[3] = {false, false, false};
    vxMatrix4x4 axis[3];
    const float angles[3] = {rotation.x, rotation.y, rotation.z};
    for (unsigned i = 0; i < 3; ++i) {
        if (std::fabs(angles[i]) > 1e-6f) {
            present[i] = true;
            const float a = angles[i] * kDegToRad;
            if (i == 0) {
                vxMatrix4x4::RotationX(a, axis[i]);
            } else if (i == 1) {
                vxMatrix4x4::RotationY(a, axis[i]);
            } else {
                vxMatrix4x4::RotationZ(a, axis[i]);
            }
        }
    }
    // Left factor first; the first named axis is applied first.
    static const unsigned order[Model::RotOrder_SphericXYZ][3] = {
        {2, 1, 0}, // XYZ: Rz Ry Rx
        {1, 2, 0}, // XZY: Ry Rz Rx
        {0, 2, 1}, // YZX: Rx Rz Ry
        {2, 0, 1}, // YXZ: Rz Rx Ry
        {1, 0, 2}, // ZXY: Ry Rx Rz
        {0, 1, 2}, // ZYX: Rx Ry Rz
    };
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned i = order[mode][k];
        if (present[i]) {
            out *= axis[i];
        }
    }
}

vxQuaternion Converter::EulerToQuaternion(const vxVector3D& rot, Model::RotOrder order) {
    vxMatrix4x4 m;
    GetRotationMatrix(order, rot, m);
    return vxQuaternion(vxMatrix3x3(m));
}

bool Converter::NeedsComplexTransformationChain(const Model& model) {
    const PropertyTable& props = model.Props();
    static const TransformationComp complex[] = {
        TransformationComp_RotationOffset, TransformationComp_RotationPivot,        TransformationComp_PreRotation,
        TransformationComp_PostRotation,   TransformationComp_RotationPivotInverse, TransformationComp_ScalingOffset,
        TransformationComp_ScalingPivot,   TransformationComp_ScalingPivotInverse};
    for (TransformationComp comp : complex) {
        bool ok = false;
        const vxVector3D v = PropertyGet<vxVector3D>(props, NameTransformationComp(comp), ok);
        if (ok && SquareLength(v) > kSquaredZero) {
            return true;
        }
    }
    return false;
}

void Converter::GenerateTransformationNodeChain(const Model& model, std::vector<vxNode*>& output_nodes) {
    const PropertyTable& props = model.Props();
    const Model::RotOrder rot = model.RotationOrder();
    vxMatrix4x4 chain[TransformationComp_MAXIMUM];
    bool isComplex = false;
    bool ok = false;

    auto vec = [&](const char* name) { return PropertyGet<vxVector3D>(props, name, ok); };
    auto pivot = [&](const char* name, TransformationComp at, TransformationComp inverse) {
        const vxVector3D v = vec(name);
        if (ok && SquareLength(v) > kSquaredZero) {
            vxMatrix4x4::Translation(v, chain[at]);
            if (inverse != TransformationComp_MAXIMUM) {
                vxMatrix4x4::Translation(-v, chain[inverse]);
            }
            isComplex = true;
        }
    };

    vxVector3D v = vec("PreRotation");
    if (ok && SquareLength(v) > kSquaredZero) {
        GetRotationMatrix(rot, v, chain[TransformationComp_PreRotation]);
        isComplex = true;
    }
    v = vec("PostRotation");
    if (ok && SquareLength(v) > kSquaredZero) {
        GetRotationMatrix(rot, v, chain[TransformationComp_PostRotation]);
        isComplex = true;
    }
    pivot("RotationPivot", TransformationComp_RotationPivot, TransformationComp_RotationPivotInverse);
    pivot("RotationOffset", TransformationComp_RotationOffset, TransformationComp_MAXIMUM);
    pivot("ScalingOffset", TransformationComp_ScalingOffset, TransformationComp_MAXIMUM);
    pivot("ScalingPivot", TransformationComp_ScalingPivot, TransformationComp_ScalingPivotInverse);

    v = vec("Lcl Translation");
    if (ok && SquareLength(v) > kSquaredZero) {
        vxMatrix4x4::Translation(v, chain[TransformationComp_Translation]);
    }
    v = vec("Lcl Scaling");
    if (ok) {
        vxMatrix4x4::Scaling(v, chain[TransformationComp_Scaling]);
    }
    v = vec("Lcl Rotation");
    if (ok && SquareLength(v) > kSquaredZero) {
        GetRotationMatrix(rot, v, chain[TransformationComp_Rotation]);
    }
    v = vec("GeometricScaling");
    if (ok) {
        vxMatrix4x4::Scaling(v, chain[TransformationComp_GeometricScaling]);
    }
    v = vec("GeometricRotation");
    if (ok && SquareLength(v) > kSquaredZero) {
        GetRotationMatrix(rot, v, chain[TransformationComp_GeometricRotation]);
    }
    v = vec("GeometricTranslation");
    if (ok && SquareLength(v) > kSquaredZero) {
        vxMatrix4x4::Translation(v, chain[TransformationComp_GeometricTranslation]);
    }

    const std::string name = FixNodeName(model.Name());
    if (isComplex && mDoc.Settings().preservePivots) {
        FBXLog::LogInfo("generating full transformation chain for node: " + name);
        const auto it = mAnimatedComponents.find(name);
        const unsigned int bits = it == mAnimatedComponents.end() ? 0u : it->second;
        for (unsigned i = 0; i < TransformationComp_MAXIMUM; ++i) {
            const TransformationComp comp = static_cast<TransformationComp>(i);
            if (IsIdentityWithinTolerance(chain[i]) && (bits & (1u << i)) == 0) {
                continue;
            }
            vxNode* nd = new vxNode(NameTransformationChainNode(name, comp));
            nd->mTransformation = chain[i];
            output_nodes.push_back(nd);
        }
        return;
    }

    vxNode* nd = new vxNode(name);
    for (const vxMatrix4x4& m : chain) {
        nd->mTransformation *= m;
    }
    output_nodes.push_back(nd);
}

} // namespace FBX
} // namespace Vorlix

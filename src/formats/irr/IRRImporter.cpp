// Irrlicht scene reader: recognition, configuration and the reading of the
// document into a tree of nodes, with its cameras, lights and the mesh files
// it names. The tree becomes the scene in IRRSceneConversion.cpp.
#include "formats/irr/IRRImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/AsciiCase.h"
#include "common/GeometryBudget.h"
#include "common/InputLimits.h"
#include "common/ScopedStream.h"
#include "common/XmlInputAdapter.h"
#include "common/fast_atof.h"
#include "core/BatchLoader.h"
#include "core/GenericProperty.h"

#include <atomic>
#include <cmath>
#include <unordered_set>

namespace Vorlix {

template <>
const std::string LogFunctions<IRRImporter>::log_prefix = "IRR: ";

namespace {

const vxImporterDesc kDescription = {
    "Irrlicht Scene Reader",
    "",
    "",
    "http://irrlicht.sourceforge.net/",
    vxImporterFlags_SupportTextFlavour,
    0,
    0,
    0,
    0,
    "irr xml",
};

// Numbers the default names of all nodes ever made.
std::atomic<unsigned int> gNodeCounter{0};

constexpr float kDegreesToRadians = 0.017453292f;

struct NodeType {
    const char* text;
    IRRImporter::Node::ET type;
};
// Compared without regard to case. A type not listed here makes a DUMMY node, so its children are
// still read.
const NodeType kNodeTypes[] = {
    {"mesh", IRRImporter::Node::MESH},       {"octTree", IRRImporter::Node::MESH},
    {"cube", IRRImporter::Node::CUBE},       {"skybox", IRRImporter::Node::SKYBOX},
    {"camera", IRRImporter::Node::CAMERA},   {"light", IRRImporter::Node::LIGHT},
    {"sphere", IRRImporter::Node::SPHERE},   {"animatedMesh", IRRImporter::Node::ANIMMESH},
    {"empty", IRRImporter::Node::DUMMY},     {"terrain", IRRImporter::Node::TERRAIN},
};

// Compared with regard to case, unlike the node types. A text not listed leaves the animator
// UNKNOWN, and ComputeAnimations skips it.
const struct {
    const char* text;
    IRRImporter::Animator::AT type;
} kAnimatorTypes[] = {
    {"rotation", IRRImporter::Animator::ROTATION},
    {"flyCircle", IRRImporter::Animator::FLY_CIRCLE},
    {"flyStraight", IRRImporter::Animator::FLY_STRAIGHT},
    {"followSpline", IRRImporter::Animator::FOLLOW_SPLINE},
};

} // namespace

// The counter is atomic and runs on from file to file, so imports on several threads get distinct
// default names. A Name property later replaces the default.
IRRImporter::Node::Node(ET type) : type(type), name("IrrNode_" + std::to_string(gNodeCounter++)) {
    children.reserve(5);
    materials.reserve(5);
}

// A node owns its materials through raw pointers. Code that takes one over must clear the pointer
// here, or it is deleted twice.
IRRImporter::Node::~Node() {
    for (auto& m : materials) delete m.first;
}

// The irr extension is enough by itself. An xml file, which may hold other formats, or a call that
// asks for a signature check is put to a search for the irr_scene token.
bool IRRImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "irr") return true;
    if (extension == "xml" || checkSignature) return CanReadByExtensionOrToken(file, io, true, {}, {"irr_scene"});
    return false;
}

const vxImporterDesc* IRRImporter::GetInfo() const {
    return &kDescription;
}

void IRRImporter::SetupProperties(const Importer* importer) {
    // The animators divide by fps and scale their key counts with it, so values below 10, zero and
    // negative ones among them, fall back to 100.
    fps = importer->GetPropertyInteger(VX_CONFIG_IMPORT_IRR_ANIM_FPS, 100);
    if (fps < 10.) {
        LogError("Invalid FPS configuration");
        fps = 100.;
    }
    configSpeedFlag = importer->GetPropertyInteger(VX_CONFIG_FAVOUR_SPEED, 0) != 0;
    mCornersPerByte = GeometryBudget::CornersPerByte(importer);
}

// Builds the tree from the flat run of XML events. current is the node whose content is being
// read, parent the one that gets the next child. For A holding B: A opens and becomes current; B
// opens, A becomes parent and B current; the first end tag clears current, the second moves parent
// back to the root. A node C opened between those two end tags finds current null and so becomes a
// sibling of B.
void IRRImporter::ReadDocument(Document& doc) {
    doc.root.reset(new Node(Node::DUMMY));
    doc.root->name = "<IRRSceneRoot>";
    doc.cameras.reserve(5);
    doc.lights.reserve(5);

    Node* current = nullptr;
    Node* parent = doc.root.get();
    unsigned int depth = 0; // of parent below the root
    bool inMaterials = false, inAnimators = false;

    while (reader->read()) {
        const XmlNodeType nodeType = reader->getNodeType();
        const char* element = reader->getNodeName();
        if (nodeType == EXN_ELEMENT_END) {
            if (Ascii::EqualsNoCase(element, "node")) {
                if (current) {
                    current = nullptr;
                } else if (parent == doc.root.get()) {
                    // Staying at the root keeps parent valid and depth from wrapping below zero.
                    LogError("Too many closing <node> elements");
                } else {
                    parent = parent->parent;
                    --depth;
                }
            } else if (Ascii::EqualsNoCase(element, "materials")) {
                inMaterials = false;
            } else if (Ascii::EqualsNoCase(element, "animators")) {
                inAnimators = false;
            }
            continue;
        }
        if (nodeType != EXN_ELEMENT) continue;

        const bool empty = reader->isEmptyElement();
        if (Ascii::EqualsNoCase(element, "node")) {
            if (current) {
                // Only a step below an open node adds depth; siblings do not. The limit also
                // bounds the recursion when the tree is destroyed, as each node owns its children.
                if (++depth >= Limits::kMaxNodeDepth) ThrowException("nodes nested deeper than ", Limits::kMaxNodeDepth);
                parent = current;
            }
            const std::string type = reader->getAttributeValueSafe("type");
            Node::ET kind = Node::DUMMY;
            bool known = false;
            for (const NodeType& t : kNodeTypes) {
                if (Ascii::EqualsNoCase(type.c_str(), t.text)) {
                    kind = t.type;
                    known = true;
                    break;
                }
            }
            if (!known) {
                if (Ascii::EqualsNoCase(type.c_str(), "billBoard")) {
                    LogError("Billboards are not supported by Vorlix");
                } else {
                    LogWarn("Found unknown node: ", type);
                }
            }
            // The children are held by pointer, so node stays valid when the list grows; current,
            // parent and meshNodes rely on that.
            parent->children.emplace_back(new Node(kind));
            Node* node = parent->children.back().get();
            node->parent = parent;
            if (kind == Node::CUBE || kind == Node::SPHERE) {
                ++doc.expectedMeshes;
            } else if (kind == Node::SKYBOX) {
                doc.expectedMeshes += 6;
            } else if (kind == Node::CAMERA) {
                // The document owns the camera and the node only points to it. Both carry the same
                // name, which ReadStringElement keeps in step when a Name is read.
                doc.cameras.emplace_back(new vxCamera());
                node->camera = doc.cameras.back().get();
                node->camera->mName.Set(node->name);
            } else if (kind == Node::LIGHT) {
                doc.lights.emplace_back(new vxLight());
                node->light = doc.lights.back().get();
                node->light->mName.Set(node->name);
            }
            // A node element without content ends where it starts.
            current = empty ? nullptr : node;
        } else if (Ascii::EqualsNoCase(element, "materials")) {
            // An empty element brings no end tag, so the flag that the end tag would clear must
            // not be set.
            inMaterials = !empty;
        } else if (Ascii::EqualsNoCase(element, "animators")) {
            inAnimators = !empty;
        } else if (Ascii::EqualsNoCase(element, "attributes") && current) {
            if (inMaterials && current->type != Node::DUMMY) {
                unsigned int flags = 0;
                // mat keeps ownership until the list holds the pointer, so an exception from
                // emplace_back does not leak the material.
                std::unique_ptr<vxMaterial> mat(ParseMaterial(flags));
                current->materials.emplace_back(mat.get(), flags);
                mat.release();
                ++doc.expectedMaterials;
                continue;
            }
            Animator* animator = nullptr;
            if (inAnimators) {
                current->animators.emplace_back();
                animator = &current->animators.back();
                ++doc.expectedAnimators;
            }
            // ReadProperties runs to the end tag of attributes, which an empty element does not
            // have; calling it would swallow the elements that follow.
            if (!empty) ReadProperties(doc, current, animator);
        }
    }

    // The files hold the vertical field of view.
    for (auto& camera : doc.cameras) {
        // Done after the whole document, since Aspect may follow Fovy; until here mHorizontalFOV
        // holds the vertical angle. A vertical 1.0 with aspect 1.5 becomes 2 * atan(tan(0.5) *
        // 1.5), about 1.37 radians. Without an aspect the vertical angle stays.
        if (camera->mAspect != 0.f) {
            camera->mHorizontalFOV = 2.f * std::atan(std::tan(camera->mHorizontalFOV * 0.5f) * camera->mAspect);
        } else {
            LogWarn("Camera aspect is not given, can't compute horizontal FOV");
        }
    }
}

// Reads property elements up to the end tag of attributes and hands each to the method for its
// value type. End tags of the properties themselves are passed over, and elements of other types
// are ignored. If the document stops early, the loop ends with what was read so far.
void IRRImporter::ReadProperties(Document& doc, Node* node, Animator* animator) {
    PropertyTarget target{doc, node, animator, node->camera, nullptr};
    while (reader->read()) {
        const char* element = reader->getNodeName();
        if (reader->getNodeType() == EXN_ELEMENT_END) {
            if (Ascii::EqualsNoCase(element, "attributes")) return;
            continue;
        }
        if (reader->getNodeType() != EXN_ELEMENT) continue;
        // A light of an unknown type is dropped on the way.
        target.light = node->light;

        if (Ascii::EqualsNoCase(element, "vector3d")) {
            ReadVectorElement(target);
        } else if (Ascii::EqualsNoCase(element, "bool")) {
            ReadBoolElement(target);
        } else if (Ascii::EqualsNoCase(element, "float")) {
            ReadFloatElement(target);
        } else if (Ascii::EqualsNoCase(element, "int")) {
            ReadIntElement(target);
        } else if (Ascii::EqualsNoCase(element, "string") || Ascii::EqualsNoCase(element, "enum")) {
            ReadStringElement(target);
        }
    }
}

// An animator takes the value first: its Rotation is the turn from key to key and must not
// overwrite the rotation of the node.
void IRRImporter::ReadVectorElement(const PropertyTarget& t) {
    VectorProperty prop;
    ReadVectorProperty(prop);
    if (t.animator) {
        SetAnimatorVector(*t.animator, prop);
    } else if (prop.name == "Position") {
        t.node->position = prop.value;
    } else if (prop.name == "Rotation") {
        t.node->rotation = prop.value;
    } else if (prop.name == "Scale") {
        t.node->scaling = prop.value;
    } else if (t.camera && prop.name == "Target") {
        t.camera->mLookAt = prop.value;
    } else if (t.camera && prop.name == "UpVector") {
        t.camera->mUp = prop.value;
    }
}

// A property is matched against the type known so far, so the Type string must come before the
// values that depend on it. FLY_STRAIGHT reuses two fields, circleCenter for its start and
// direction for its end; ComputeAnimations subtracts them to get the way.
void IRRImporter::SetAnimatorVector(Animator& animator, const VectorProperty& prop) {
    if (animator.type == Animator::ROTATION && prop.name == "Rotation") {
        animator.direction = prop.value;
    } else if (animator.type == Animator::FOLLOW_SPLINE) {
        if (prop.name.size() >= 6 && prop.name.compare(0, 5, "Point") == 0) {
            vxVectorKey key;
            key.mValue = prop.value;
            key.mTime = strtoul10(prop.name.c_str() + 5);
            animator.splineKeys.push_back(key);
        }
    } else if (animator.type == Animator::FLY_CIRCLE) {
        if (prop.name == "Center") {
            animator.circleCenter = prop.value;
        } else if (prop.name == "Direction") {
            animator.direction = prop.value;
            // A zero vector cannot be normalized, so the circle then turns about the y axis.
            if (prop.value.x == 0.f && prop.value.y == 0.f && prop.value.z == 0.f) {
                animator.direction = vxVector3D(0.f, 1.f, 0.f);
            } else {
                animator.direction.Normalize();
            }
        }
    } else if (animator.type == Animator::FLY_STRAIGHT) {
        if (prop.name == "Start") {
            animator.circleCenter = prop.value;
        } else if (prop.name == "End") {
            animator.direction = prop.value;
        }
    }
}

void IRRImporter::ReadBoolElement(const PropertyTarget& t) {
    BoolProperty prop{"", false};
    ReadBoolProperty(prop);
    if (t.animator && t.animator->type == Animator::FLY_STRAIGHT && prop.name == "Loop") t.animator->loop = prop.value;
}

void IRRImporter::ReadFloatElement(const PropertyTarget& t) {
    FloatProperty prop{"", 0.f};
    ReadFloatProperty(prop);
    if (t.animator) {
        Animator& animator = *t.animator;
        if (prop.name == "Speed") {
            animator.speed = prop.value;
        } else if (animator.type == Animator::FLY_CIRCLE && prop.name == "Radius") {
            animator.circleRadius = prop.value;
        } else if (animator.type == Animator::FOLLOW_SPLINE && prop.name == "Tightness") {
            animator.tightness = prop.value;
        }
    } else if (t.camera) {
        if (prop.name == "Fovy") {
            t.camera->mHorizontalFOV = prop.value;
        } else if (prop.name == "Aspect") {
            t.camera->mAspect = prop.value;
        } else if (prop.name == "ZNear") {
            t.camera->mClipPlaneNear = prop.value;
        } else if (prop.name == "ZFar") {
            t.camera->mClipPlaneFar = prop.value;
        }
    } else if (t.light) {
        if (prop.name == "Attenuation") {
            t.light->mAttenuationLinear = prop.value;
        } else if (prop.name == "OuterCone") {
            t.light->mAngleOuterCone = prop.value * kDegreesToRadians;
        } else if (prop.name == "InnerCone") {
            t.light->mAngleInnerCone = prop.value * kDegreesToRadians;
        }
    } else if ((t.node->type == Node::SPHERE && prop.name == "Radius") ||
               (t.node->type == Node::CUBE && prop.name == "Size")) {
        // One field serves both shapes: for a cube sphereRadius holds its Size.
        t.node->sphereRadius = prop.value;
    }
}

void IRRImporter::ReadIntElement(const PropertyTarget& t) {
    IntProperty prop{"", 0};
    ReadIntProperty(prop);
    if (t.animator) {
        // In milliseconds: ComputeAnimations divides it by 1000 to get seconds.
        if (t.animator->type == Animator::FLY_STRAIGHT && prop.name == "TimeForWay") {
            t.animator->timeForWay = prop.value;
        }
    } else if (t.node->type == Node::SPHERE) {
        Node& node = *t.node;
        if (prop.name == "PolyCountX") {
            node.spherePolyCountX = static_cast<unsigned int>(prop.value);
        } else if (prop.name == "PolyCountY") {
            node.spherePolyCountY = static_cast<unsigned int>(prop.value);
        } else if (prop.name == "PolyCount") {
            // Older files give one count for both directions.
            node.spherePolyCountX = node.spherePolyCountY = static_cast<unsigned int>(prop.value);
        }
    }
}

void IRRImporter::ReadStringElement(const PropertyTarget& t) {
    StringProperty prop;
    ReadStringProperty(prop);
    // An empty value is ignored, so an empty Name leaves the default name in place.
    if (prop.value.empty()) return;
    Node* node = t.node;
    if (prop.name == "Name") {
        node->name = prop.value;
        if (t.camera) t.camera->mName.Set(prop.value);
        if (t.light) t.light->mName.Set(prop.value);
    } else if (t.light && prop.name == "LightType") {
        SetLightType(t, prop.value);
    } else if ((node->type == Node::MESH || node->type == Node::ANIMMESH) && prop.name == "Mesh") {
        if (GetExtension(prop.value) == "irr") {
            LogError("Can't load another IRR file recursively");
        } else {
            // Queued once per node after reading (LoadMeshFiles).
            if (node->meshPath.empty()) t.doc.meshNodes.push_back(node);
            node->meshPath = prop.value;
        }
    } else if (t.animator && prop.name == "Type") {
        // Reset first, so that a text without a match leaves UNKNOWN and not an earlier type.
        t.animator->type = Animator::UNKNOWN;
        bool known = false;
        for (const auto& type : kAnimatorTypes) {
            if (prop.value == type.text) {
                t.animator->type = type.type;
                known = true;
            }
        }
        if (!known) LogWarn("Ignoring unknown animator: ", prop.value);
    }
}

void IRRImporter::SetLightType(const PropertyTarget& t, const std::string& type) {
    if (type == "Spot") {
        t.light->mType = vxLightSource_SPOT;
    } else if (type == "Point") {
        t.light->mType = vxLightSource_POINT;
    } else if (type == "Directional") {
        t.light->mType = vxLightSource_DIRECTIONAL;
    } else {
        // The light goes; the node stays as an empty one.
        auto& lights = t.doc.lights;
        // The light being read belongs to the newest node and so is the last in the list;
        // searching from the back finds it at once. The test i-- > 0 lets an unsigned index stop
        // at zero.
        for (size_t i = lights.size(); i-- > 0;) {
            if (lights[i].get() != t.light) continue;
            lights.erase(lights.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        // The light is freed by now, while t.light still points at it. Clearing node->light makes
        // ReadProperties pass null for the next element, so later properties do not reach the
        // freed light. As a DUMMY the node also gets no materials parsed in ReadDocument.
        t.node->light = nullptr;
        t.node->type = Node::DUMMY;
        DefaultLogger::get()->error("Ignoring light of unknown type: " + type);
    }
}

// Runs in a fixed order: parse the file into a Document, book the generated shapes, load the mesh
// files, then build the scene from all of it.
void IRRImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open IRR file " + file);

    uint64_t fileSize = 0;
    {
        CIrrXML_IOStreamReader input(stream.get());
        fileSize = static_cast<uint64_t>(input.getSize());
        // irrXML takes in the whole input when the reader is created, so the adapter and the
        // stream can go before the first read.
        reader = createIrrXMLReader(&input);
    }
    stream.reset();

    Document doc;
    ReadDocument(doc);
    reader.reset();

    // The shapes are booked before a mesh file is loaded or a shape built.
    Output o;
    TakeGeneratedShapes(*doc.root, fileSize, o);
    LoadMeshFiles(doc, io, o);
    BuildScene(scene, doc, o);
}

void IRRImporter::LoadMeshFiles(const Document& doc, IOSystem* io, Output& o) {
    if (doc.meshNodes.empty()) return;
    // One request and one fetch per node, so that every scene is handed over.
    BatchLoader batch(io);
    BatchLoader::PropertyMap staticMesh;
    // Animations and bone weights of a static mesh are dropped.
    SetGenericProperty<int>(staticMesh.ints, VX_CONFIG_PP_RVC_FLAGS, vxComponent_ANIMATIONS | vxComponent_BONEWEIGHTS);
    // Requests are gathered first, loaded together, then fetched by the id kept in the node. A
    // static mesh goes through RemoveVC to drop the components set above, while an animated mesh
    // is requested without extra steps.
    for (Node* node : doc.meshNodes) {
        node->id = node->type == Node::MESH ? batch.AddLoadRequest(node->meshPath, vxProcess_RemoveVC, &staticMesh)
                                            : batch.AddLoadRequest(node->meshPath, 0, nullptr);
    }
    batch.LoadAll();
    o.loadsCut = batch.Cut();
    std::unordered_set<const vxScene*> distinct;
    for (const Node* node : doc.meshNodes) {
        vxScene* scene = batch.GetImport(node->id);
        // A request that yields no scene leaves its node without an entry in sceneOf, and the
        // import goes on.
        if (!scene) continue;
        // When two nodes get the same scene, it is listed once in loadedScenes, but each node has
        // its own entry in sceneOf.
        if (distinct.insert(scene).second) o.loadedScenes.emplace_back(scene);
        o.sceneOf[node] = scene;
    }
}

} // namespace Vorlix

// Collada reader: detection, configuration, the conversion order, the node
// tree with node instances, lights, cameras and the hand-over to the scene.
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/Importer.h>

#include "common/InputLimits.h"
#include "common/LightAndCameraLimits.h"
#include "common/SkeletonMeshBuilder.h"

#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>

namespace Vorlix {

// The header declares this specialisation, so other files that log through the class refer to this
// one definition instead of instantiating the general template.
template <> const std::string LogFunctions<ColladaImporter>::log_prefix = "Collada: ";

namespace {

const vxImporterDesc kDescription = {
    "Collada Importer", "", "", "https://www.khronos.org/collada/", vxImporterFlags_SupportTextFlavour, 1, 3, 1, 5,
    "dae",
};

constexpr float kDegToRad = 0.017453292f;
// An angle counts as given below 1e9 scaled by 1 - 1e-6.
constexpr float kAngleGivenLimit = 999998976.0f;

// Hands the objects of a list over to a scene array. The size check comes first, so an oversized
// list throws with scene and list unchanged. Emptying the list at the end is what moves ownership:
// Clear() deletes whatever the lists still hold and would otherwise free objects the scene uses.
// For an empty list the count becomes 0 and the array pointer is left as it was.
template <typename T>
void MoveToScene(std::vector<T*>& list, T**& array, unsigned int& count) {
    if (list.size() > std::numeric_limits<unsigned int>::max()) {
        throw DeadlyImportError("Collada: Too many objects for one scene.");
    }
    count = static_cast<unsigned int>(list.size());
    if (list.empty()) return;
    array = new T*[list.size()];
    for (size_t i = 0; i < list.size(); ++i) array[i] = list[i];
    list.clear();
}

} // namespace

ColladaImporter::ColladaImporter() = default;

ColladaImporter::~ColladaImporter() {
    Clear();
}

bool ColladaImporter::CanRead(const std::string& file, IOSystem* io, bool checkSig) const {
    // An .xml file is looked into even without checkSig.
    return CanReadByExtensionOrToken(file, io, checkSig || GetExtension(file) == "xml", {"dae"}, {"collada"});
}

// Both switches are off unless the property is set to a non-zero value. Clear() leaves them alone,
// so they survive the Clear() with which InternReadFile starts.
void ColladaImporter::SetupProperties(const Importer* importer) {
    mNoSkeletonMesh = importer->GetPropertyInteger(VX_CONFIG_IMPORT_NO_SKELETON_MESHES, 0) != 0;
    mIgnoreUpDirection = importer->GetPropertyInteger(VX_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 0) != 0;
}

// The result points to a constant of static lifetime; the caller must not free it.
const vxImporterDesc* ColladaImporter::GetInfo() const {
    return &kDescription;
}

// Runs at the start of an import, after a failed one and on destruction. Objects already handed to
// the scene have left their lists, so the deletes reach just the leftovers of an import that broke
// off. The tables must go too: several are keyed by addresses of document nodes, meshes or
// controllers, and a later document may be allocated at the same addresses and hit stale entries.
void ColladaImporter::Clear() {
    mMeshCache.clear();
    mMaterialIndexById.clear();
    mAutoNames.clear();
    for (vxMesh* m : mMeshList) delete m;
    mMeshList.clear();
    // Only the material of each pair belongs to the importer; the effect is part of the parser's
    // document.
    for (auto& entry : mEffectMaterials) delete entry.second;
    mEffectMaterials.clear();
    for (vxCamera* c : mCameraList) delete c;
    mCameraList.clear();
    for (vxLight* l : mLightList) delete l;
    mLightList.clear();
    for (vxTexture* t : mTextureList) delete t;
    mTextureList.clear();
    for (vxAnimation* a : mAnimationList) delete a;
    mAnimationList.clear();
    mIndexedRoot = nullptr;
    mNodesByNameOrId.clear();
    mNodesBySid.clear();
    mAnimatedNodes.clear();
    mAnimatedNodesById.clear();
    mMorphTargets.clear();
    mSkinInfluences.clear();
    mSamplingWork = 0;
    mData = Collada::DataBudget();
    mSubMeshStarts.clear();
}

// Control runs from parsing through the node tree to the hand-over. The parser is local to the try
// block, so steps that read the document must happen inside it. IndexNodes comes before the tree
// so that lookups from the root use the tables. FillMaterials must precede StoreSceneMaterials,
// which empties mEffectMaterials. On any exception the objects still in the lists are freed before
// it is passed on.
void ColladaImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    Clear();
    mFilePath = file;
    try {
        ColladaParser parser(io, file);
        if (!parser.mRootNode) throw DeadlyImportError("Collada: File came out empty. Something is wrong here.");
        mData = parser.mData;

        mEffectMaterials.reserve(parser.mMaterialLibrary.size() * 2);
        mMeshList.reserve(parser.mMeshLibrary.size() * 2);
        mCameraList.reserve(parser.mCameraLibrary.size());
        mLightList.reserve(parser.mLightLibrary.size());

        IndexNodes(parser.mRootNode);
        BuildMaterials(parser, scene);
        scene->mRootNode = BuildHierarchy(parser, parser.mRootNode);
        FillMaterials(parser, scene);

        // Unit and up axis are folded into the root's matrix alone; vertices, lights and cameras
        // keep the document's coordinates. With a unit size of 0.01, a length of 250 comes out as
        // 2.5 below the root.
        vxMatrix4x4& root = scene->mRootNode->mTransformation;
        vxMatrix4x4 unit;
        unit.a1 = unit.b2 = unit.c3 = parser.mUnitSize;
        root *= unit;
        if (!mIgnoreUpDirection) {
            switch (parser.mUpDirection) {
            case Collada::UpDirection::X:
                // Read as rows applied to column vectors, this turns (x, y, z) into (-y, x, z), so
                // the X axis (1, 0, 0) becomes (0, 1, 0).
                root *= vxMatrix4x4(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
                break;
            case Collada::UpDirection::Z:
                // In the same reading (x, y, z) becomes (x, z, -y), so the Z axis (0, 0, 1)
                // becomes (0, 1, 0).
                root *= vxMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
                break;
            case Collada::UpDirection::Y:
                break;
            }
        }

        StoreSceneMeshes(scene);
        StoreSceneMaterials(scene);
        StoreSceneLights(scene);
        StoreSceneCameras(scene);
        StoreSceneTextures(scene);
        StoreAnimations(scene, parser);

        // Relies on StoreSceneMeshes having set the count. The flag is set whether or not a
        // skeleton mesh is built in place of the missing meshes.
        if (!scene->mNumMeshes) {
            // The builder works on the scene from its constructor; the object is not used
            // afterwards.
            if (!mNoSkeletonMesh) SkeletonMeshBuilder builder(scene);
            scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        }
        // Set even when there are meshes, because the parser's object budget ran out.
        if (parser.mObjects.Exhausted()) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        // The document dies with the parser; so must every pointer into it.
        mIndexedRoot = nullptr;
        mNodesByNameOrId.clear();
        mNodesBySid.clear();
        mMorphTargets.clear();
        mSkinInfluences.clear();
        mSubMeshStarts.clear();
    } catch (...) {
        Clear();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Node tree

vxNode* ColladaImporter::BuildHierarchy(const ColladaParser& parser, const Collada::Node* node) {
    // Depth-first without recursion. Every scene node's meshes, cameras and
    // lights are built after its children, as a recursive walk would.
    struct Frame {
        const Collada::Node* doc;
        // Not owned by the frame: the node hangs in its parent's child array, or is held by `root`
        // below.
        vxNode* node;
        std::vector<const Collada::Node*> instances;
        // Counts through the document's own children first and then the instances. With two
        // children and one instance, 0 and 1 open the children and 2 opens instances[0].
        size_t next;
        bool instanced; // the node is (part of) an instanced copy
    };

    // Nodes the document describes are booked as it is read; copies made by instancing here.
    ObjectBudget instancedNodes(0);
    // The document nodes of the open frames, from the root down to the current one. A node leaves
    // the set when its frame closes, so two siblings may instance the same node and each gets its
    // own copy; only an instance inside the node's own subtree is refused.
    std::unordered_set<const Collada::Node*> onPath;
    std::vector<Frame> frames;

    // Creates the scene node for `doc`, hooks it into its parent and pushes its frame; the
    // children follow later, from the loop. It expects the parent's frame on top of the stack,
    // with `next` already advanced past this child.
    auto open = [&](const Collada::Node* doc, vxNode* parent, bool instanced) -> vxNode* {
        if (instanced) instancedNodes.Take(ObjectBudget::Node, 1, "Collada: ");
        std::unique_ptr<vxNode> created(new vxNode());
        created->mName.Set(FindNameForNode(doc));
        created->mTransformation = parser.CalculateResultTransform(doc->mTransforms);
        created->mParent = parent;

        Frame frame{doc, created.get(), {}, 0, instanced};
        ResolveNodeInstances(parser, doc, frame.instances);
        // An instance of a node that is being converted would repeat forever.
        size_t kept = 0;
        for (const Collada::Node* target : frame.instances) {
            // `doc` is compared separately because it joins onPath only further down.
            if (target == doc || onPath.count(target)) {
                LogError("Skipping recursive instance of node \"", FindNameForNode(target), "\" in node \"",
                         FindNameForNode(doc), "\".");
            } else {
                // Compacts the list in place and keeps the order; `kept` cannot overtake the read
                // position.
                frame.instances[kept++] = target;
            }
        }
        frame.instances.resize(kept);
        const size_t numChildren = doc->mChildren.size() + frame.instances.size();
        if (numChildren > std::numeric_limits<unsigned int>::max()) {
            throw DeadlyImportError("Collada: Too many children of one node.");
        }
        if (numChildren) {
            // The parentheses set every slot to null, so a tree abandoned halfway holds null
            // pointers rather than garbage where children were not opened yet.
            created->mChildren = new vxNode*[numChildren]();
            created->mNumChildren = static_cast<unsigned int>(numChildren);
        }
        // The node is handed over (to its parent, or to the caller for the root) once nothing
        // that may fail is left.
        const size_t slot = parent ? frames.back().next - 1 : 0;
        onPath.insert(doc);
        frames.push_back(std::move(frame));
        vxNode* result = created.release();
        if (parent) parent->mChildren[slot] = result;
        return result;
    };

    // Holds the root during the walk, so an exception frees it instead of leaking it; the caller
    // takes ownership at the return.
    std::unique_ptr<vxNode> root(open(node, nullptr, false));
    while (!frames.empty()) {
        // This reference dies as soon as open() pushes a frame, since the vector may reallocate.
        // Hence `next` is advanced before the call and the loop continues right after it.
        Frame& top = frames.back();
        const size_t numOwn = top.doc->mChildren.size();
        if (top.next < numOwn + top.instances.size()) {
            const size_t i = top.next++;
            if (i < numOwn) {
                // Descendants of an instanced node inherit the flag, so the whole copied subtree
                // counts against the budget, not just its top.
                open(top.doc->mChildren[i], top.node, top.instanced);
            } else {
                open(top.instances[i - numOwn], top.node, true);
            }
            continue;
        }
        BuildMeshesForNode(parser, top.doc, top.node);
        BuildCamerasForNode(parser, top.doc, top.node);
        BuildLightsForNode(parser, top.doc, top.node);
        onPath.erase(top.doc);
        frames.pop_back();
    }
    return root.release();
}

// Falls back from name to id to sid; the name "untitled" counts as none. A node with none of them
// gets a number: the first one asked for becomes "$ColladaAutoName$_0".
std::string ColladaImporter::FindNameForNode(const Collada::Node* node) const {
    if (!node->mName.empty() && node->mName != "untitled") return node->mName;
    if (!node->mID.empty()) return node->mID;
    if (!node->mSID.empty()) return node->mSID;
    // Numbered per import: every copy of the node, and its bone, get one name.
    const size_t number = mAutoNames.emplace(node, mAutoNames.size()).first->second;
    return "$ColladaAutoName$_" + std::to_string(number);
}

// Looks in the node library first, then in the visual tree by name or id, then among the nodes
// known by id. References that lead nowhere are logged and left out, so `out` may be shorter than
// the instance list and holds no null. Recursion is not checked here; BuildHierarchy does that.
void ColladaImporter::ResolveNodeInstances(const ColladaParser& parser, const Collada::Node* node,
                                         std::vector<const Collada::Node*>& out) const {
    for (const Collada::NodeInstance& instance : node->mNodeInstances) {
        const auto it = parser.mNodeLibrary.find(instance.mNode);
        const Collada::Node* found = it != parser.mNodeLibrary.end() ? it->second : nullptr;
        if (!found) found = FindNode(parser.mRootNode, instance.mNode);
        if (!found) {
            // A node nested in a library or scene node.
            const auto any = parser.mNodesById.find(instance.mNode);
            if (any != parser.mNodesById.end()) found = any->second;
        }
        if (found) {
            out.push_back(found);
        } else {
            LogError("Unable to resolve reference to instanced node ", instance.mNode);
        }
    }
}

void ColladaImporter::IndexNodes(const Collada::Node* root) {
    mIndexedRoot = root;
    mNodesByNameOrId.clear();
    mNodesBySid.clear();
    std::vector<const Collada::Node*> pending(1, root);
    while (!pending.empty()) {
        const Collada::Node* n = pending.back();
        pending.pop_back();
        // The first node in pre-order keeps each key.
        mNodesByNameOrId.emplace(n->mName, n);
        mNodesByNameOrId.emplace(n->mID, n);
        mNodesBySid.emplace(n->mSID, n);
        // Pushed in reverse so that the first child is popped first; this gives pre-order.
        for (size_t i = n->mChildren.size(); i > 0; --i) pending.push_back(n->mChildren[i - 1]);
    }
}

namespace {

// Pre-order search without recursion, so deep trees cannot exhaust the call stack. It visits nodes
// in the order IndexNodes does, so among duplicates both find the same one. Returns null without a
// match; `start` must not be null.
template <typename Match>
const Collada::Node* SearchTree(const Collada::Node* start, Match match) {
    std::vector<const Collada::Node*> pending(1, start);
    while (!pending.empty()) {
        const Collada::Node* n = pending.back();
        pending.pop_back();
        if (match(n)) return n;
        for (size_t i = n->mChildren.size(); i > 0; --i) pending.push_back(n->mChildren[i - 1]);
    }
    return nullptr;
}

} // namespace

const Collada::Node* ColladaImporter::FindNode(const Collada::Node* start, const std::string& name) const {
    if (!start) return nullptr;
    // The tables cover the whole tree below the indexed root, so they can answer only for that
    // start node. Any other start is searched node by node, since a table hit might lie outside
    // its subtree.
    if (start == mIndexedRoot) {
        const auto it = mNodesByNameOrId.find(name);
        return it != mNodesByNameOrId.end() ? it->second : nullptr;
    }
    return SearchTree(start, [&name](const Collada::Node* n) { return n->mName == name || n->mID == name; });
}

const Collada::Node* ColladaImporter::FindNodeBySID(const Collada::Node* start, const std::string& sid) const {
    if (!start) return nullptr;
    if (start == mIndexedRoot) {
        const auto it = mNodesBySid.find(sid);
        return it != mNodesBySid.end() ? it->second : nullptr;
    }
    return SearchTree(start, [&sid](const Collada::Node* n) { return n->mSID == sid; });
}

// Appends the node itself and everything below it in pre-order, each parent before its children.
// `out` is not emptied first, and `node` must not be null.
void ColladaImporter::CollectNodes(const vxNode* node, std::vector<const vxNode*>& out) const {
    std::vector<const vxNode*> pending(1, node);
    while (!pending.empty()) {
        const vxNode* n = pending.back();
        pending.pop_back();
        out.push_back(n);
        for (unsigned int i = n->mNumChildren; i > 0; --i) pending.push_back(n->mChildren[i - 1]);
    }
}

// ---------------------------------------------------------------------------
// Lights and cameras

void ColladaImporter::BuildLightsForNode(const ColladaParser& parser, const Collada::Node* node, vxNode* target) {
    for (const Collada::LightInstance& instance : node->mLights) {
        const auto it = parser.mLightLibrary.find(instance.mLight);
        if (it == parser.mLightLibrary.end()) {
            LogWarn("Unable to find light for ID \"", instance.mLight, "\". Skipping.");
            continue;
        }
        const Collada::Light& src = it->second;
        if (src.mType == Collada::kAmbientLight) {
            LogError("Skipping ambient light for the moment");
            continue;
        }

        std::unique_ptr<vxLight> light(new vxLight());
        light->mName = target->mName;
        // The cast takes the number over unchanged, so the document's light types must be numbered
        // like vxLightSourceType.
        light->mType = static_cast<vxLightSourceType>(src.mType);
        light->mPosition = vxVector3D(0.f, 0.f, 0.f);
        light->mDirection = vxVector3D(0.f, 0.f, -1.f);
        light->mAttenuationConstant = src.mAttConstant;
        light->mAttenuationLinear = src.mAttLinear;
        light->mAttenuationQuadratic = src.mAttQuadratic;
        light->mColorDiffuse = light->mColorSpecular = light->mColorAmbient = src.mColor * src.mIntensity;

        if (light->mType == vxLightSource_SPOT) {
            light->mAngleInnerCone = src.mFalloffAngle * kDegToRad;
            // An outer angle given in the document wins over penumbra and exponent. The unset
            // value lies at or above the limit.
            if (src.mOuterAngle < kAngleGivenLimit) {
                light->mAngleOuterCone = src.mOuterAngle * kDegToRad;
            } else if (!(src.mPenumbraAngle < kAngleGivenLimit)) {
                // With neither outer nor penumbra angle, the cone is widened to where cos(angle)
                // raised to the exponent has dropped to 0.1. Exponent 1 adds acos(0.1), about 84.3
                // degrees; exponent 0 makes the power 0 and adds 90 degrees.
                light->mAngleOuterCone = static_cast<float>(
                    std::acos(std::pow(0.1, 1.0 / static_cast<double>(src.mFalloffExponent))) +
                    static_cast<double>(src.mFalloffAngle * kDegToRad));
            } else {
                light->mAngleOuterCone = light->mAngleInnerCone + src.mPenumbraAngle * kDegToRad;
                // A negative penumbra puts the outer angle below the inner one. A falloff of 45
                // with a penumbra of -10 gives 45 and 35, swapped to inner 35 and outer 45.
                if (light->mAngleInnerCone > light->mAngleOuterCone) {
                    std::swap(light->mAngleInnerCone, light->mAngleOuterCone);
                }
            }
            if (NarrowInnerCone(*light)) {
                LogWarn("The inner cone of light \"", instance.mLight, "\" is wider than its outer cone; "
                        "it is narrowed to the outer one.");
            }
        }
        // The list takes the pointer before the unique_ptr lets go, so a throwing push_back leaks
        // nothing.
        mLightList.push_back(light.get());
        light.release();
    }
}

// As with lights, each instance gets its own camera, named after its node. Values the document
// does not give stay at the defaults of vxCamera.
void ColladaImporter::BuildCamerasForNode(const ColladaParser& parser, const Collada::Node* node, vxNode* target) {
    for (const Collada::CameraInstance& instance : node->mCameras) {
        const auto it = parser.mCameraLibrary.find(instance.mCamera);
        if (it == parser.mCameraLibrary.end()) {
            LogWarn("Unable to find camera for ID \"", instance.mCamera, "\". Skipping.");
            continue;
        }
        const Collada::Camera& src = it->second;
        if (src.mOrtho) LogWarn("Orthographic cameras are not supported.");

        std::unique_ptr<vxCamera> camera(new vxCamera());
        camera->mName = target->mName;
        camera->mLookAt = vxVector3D(0.f, 0.f, -1.f);
        // Equal planes and NaN fail this test too. The planes are set as a pair, so a document
        // value is not mixed with a default.
        if (src.mZNear < src.mZFar) {
            camera->mClipPlaneNear = src.mZNear;
            camera->mClipPlaneFar = src.mZFar;
        } else {
            LogWarn("The far plane of camera \"", instance.mCamera,
                    "\" is not beyond its near plane; both are left at their defaults.");
        }

        const bool hasX = src.mHorFov != Collada::kCameraNotGiven;
        const bool hasY = src.mVerFov != Collada::kCameraNotGiven;
        const bool hasAspect = src.mAspect != Collada::kCameraNotGiven;
        if (hasAspect) {
            camera->mAspect = src.mAspect;
            if (hasX) {
                // With aspect and horizontal angle present, a vertical angle is not consulted.
                camera->mHorizontalFOV = src.mHorFov * kDegToRad;
            } else if (hasY) {
                // Derives the horizontal angle as 2 * atan(aspect * tan(vertical / 2)), in
                // degrees, and converts it to radians below. Aspect 1.5 with 60 degrees vertical
                // gives 1.5 * 0.577 = 0.866 and so about 81.8 degrees.
                const float h = static_cast<float>(
                    2.0 * std::atan(static_cast<double>(src.mAspect) *
                                    std::tan(static_cast<double>(src.mVerFov * kDegToRad) * 0.5)) *
                    57.29578);
                camera->mHorizontalFOV = h * kDegToRad;
            }
        } else if (hasX) {
            camera->mHorizontalFOV = src.mHorFov * kDegToRad;
            if (hasY) {
                camera->mAspect = static_cast<float>(std::tan(static_cast<double>(src.mHorFov * kDegToRad)) /
                                                     std::tan(static_cast<double>(src.mVerFov * kDegToRad)));
            }
        }
        mCameraList.push_back(camera.get());
        camera.release();
    }
}

// ---------------------------------------------------------------------------
// Hand-over

void ColladaImporter::StoreSceneMeshes(vxScene* scene) {
    MoveToScene(mMeshList, scene->mMeshes, scene->mNumMeshes);
}

// Copies the material pointers out of the pairs, in list order, so a position in mEffectMaterials
// is also the index in the scene.
void ColladaImporter::StoreSceneMaterials(vxScene* scene) {
    std::vector<vxMaterial*> materials;
    materials.reserve(mEffectMaterials.size());
    for (const auto& entry : mEffectMaterials) materials.push_back(entry.second);
    MoveToScene(materials, scene->mMaterials, scene->mNumMaterials);
    // MoveToScene emptied only the local vector. Without this line Clear() would delete materials
    // the scene now owns; it comes last so that the importer still owns them if the move throws.
    mEffectMaterials.clear();
}

void ColladaImporter::StoreSceneLights(vxScene* scene) {
    MoveToScene(mLightList, scene->mLights, scene->mNumLights);
}

void ColladaImporter::StoreSceneCameras(vxScene* scene) {
    MoveToScene(mCameraList, scene->mCameras, scene->mNumCameras);
}

void ColladaImporter::StoreSceneTextures(vxScene* scene) {
    MoveToScene(mTextureList, scene->mTextures, scene->mNumTextures);
}

} // namespace Vorlix

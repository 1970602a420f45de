// ASE reader: recognition, the import frame, the node graph, lights, cameras
// and the animation. Meshes and materials are converted in ASEConverter.cpp.
#include "formats/ase/ASEImporter.h"

#include "common/LightAndCameraLimits.h"
#include "common/NoIndex.h"
#include "common/ProcessHelper.h"
#include "common/ScopedStream.h"
#include "common/ObjectNames.h"
#include "common/SkeletonMeshBuilder.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/Importer.h>
#include <vorlix/anim.h>
#include <vorlix/camera.h>
#include <vorlix/light.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<ASEImporter>::log_prefix = "ASE: ";

namespace {

const float kDegToRad = 0.017453292f;
// Two pi radians: the cone angle BuildLights gives to a light that is not turned into a spot.
const float kFullCircle = 6.2831855f;

const vxImporterDesc kDescription = {
    "ASE Importer", "", "", "Similar to 3DS but text-encoded", vxImporterFlags_SupportTextFlavour, 0, 0, 0, 0,
    "ase ask",
};

// Nodes, lights and cameras share this fallback, so an unnamed light still carries the name
// AddNodes gives its node.
const std::string kUnnamedNode = "Unnamed_Node";

// Moves the nodes into out's child array.
void SetChildren(vxNode* out, std::vector<vxNode*>& children) {
    if (children.empty()) return;
    vxNode** array = new vxNode*[children.size()];
    std::copy(children.begin(), children.end(), array);
    out->mChildren = array;
    out->mNumChildren = static_cast<unsigned int>(children.size());
    // The nodes now belong to `out`. Emptying the list keeps the cleanup in AddNodes from deleting
    // them a second time.
    children.clear();
}

} // namespace

ASEImporter::ASEImporter()
    : mScene(nullptr), mReconstructNormals(true), mNoSkeletonMeshes(false), mNodeCount(0), mNodeBudget(0) {}

ASEImporter::~ASEImporter() = default;

// A known extension decides without opening the file. Otherwise the header is searched, but only
// if the file has no extension or the caller asks for a signature check, and only with an IOSystem
// at hand. So "scene.asc" is accepted through its header token alone, and only when
// `checkSignature` is set.
bool ASEImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "ase" || extension == "ask") return true;
    if ((extension.empty() || checkSignature) && io) {
        const char* tokens[] = {"*3dsmax_asciiexport"};
        return SearchFileHeaderForToken(io, file, tokens, 1, 200);
    }
    return false;
}

void ASEImporter::SetupProperties(const Importer* importer) {
    mReconstructNormals = importer->GetPropertyInteger(VX_CONFIG_IMPORT_ASE_RECONSTRUCT_NORMALS, 1) != 0;
    mNoSkeletonMeshes = importer->GetPropertyInteger(VX_CONFIG_IMPORT_NO_SKELETON_MESHES, 0) != 0;
}

const vxImporterDesc* ASEImporter::GetInfo() const {
    return &kDescription;
}

void ASEImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open ASE file " + file + ".");

    // Whatever happens, nothing of this import outlives it.
    struct Cleanup {
        ASEImporter& r;
        ~Cleanup() {
            // The parser was built on the data of `mBuffer`, so it goes before the buffer does.
            r.mParser.reset();
            // Swapping with an empty vector gives the memory back; clear() would keep the
            // capacity.
            std::vector<char>().swap(r.mBuffer);
            r.mScene = nullptr;
            r.mMeshSource.clear();
            r.mMeshTopMaterial.clear();
            r.mMeshMoved.clear();
            r.mMeshesOfSource.clear();
            r.mChildrenByParent.clear();
            r.mOnPath.clear();
        }
    } cleanup{*this};

    TextFileToBuffer(stream.get(), mBuffer);
    stream.reset();
    mScene = scene;

    const char last = file.empty() ? '\0' : file.back();
    // Used as the parser's default format: "model.asc" gives 110, "model.ase" gives 200. The
    // parser's format later decides in BuildAnimations whether rotation keys are accumulated.
    const uint32_t defaultFormat = (last == 'c' || last == 'C') ? 110 : 200;
    mParser.reset(new ASE::Parser(mBuffer.data(), defaultFormat));
    mParser->mStandInBones = !mNoSkeletonMeshes;
    mParser->Parse();

    if (!mParser->mMeshes.empty()) ConvertAllMeshes();

    // These point into the parser's own vectors, which must not grow while the list is in use. The
    // order (lights, cameras, meshes, dummies) is also the order of siblings in the graph, and
    // mOnPath and mChildrenByParent refer to nodes by their position here.
    std::vector<ASE::BaseNode*> nodes;
    nodes.reserve(mParser->mLights.size() + mParser->mCameras.size() + mParser->mMeshes.size() +
                  mParser->mDummies.size());
    for (ASE::Light& n : mParser->mLights) nodes.push_back(&n);
    for (ASE::Camera& n : mParser->mCameras) nodes.push_back(&n);
    for (ASE::Mesh& n : mParser->mMeshes) nodes.push_back(&n);
    for (ASE::Dummy& n : mParser->mDummies) nodes.push_back(&n);

    BuildNodes(nodes);
    BuildAnimations(nodes);
    BuildCameras();
    BuildLights();
    // Lights and cameras of one name (or of another node's) are numbered with their nodes.
    if (const unsigned int renamed = MakeSceneObjectNamesUnique(scene)) {
        LogWarn("Lights and cameras whose name another node has are numbered: ", renamed);
    }

    // The object budget also pays for copied nodes, see TakeCopy, so it is asked only after the
    // graph is built.
    if (mParser->mObjects.Exhausted()) scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    if (!scene->mNumMeshes) {
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        if (!mNoSkeletonMeshes) SkeletonMeshBuilder builder(scene);
    }
}

// ---------------------------------------------------------------------------
// Node graph

void ASEImporter::BuildNodes(std::vector<ASE::BaseNode*>& nodes) {
    vxNode* root = new vxNode("<ASERoot>");
    // Handing the root to the scene at once means that a later exception leaves no graph without
    // an owner.
    mScene->mRootNode = root;
    root->mChildren = new vxNode*[1];
    // This child collects the objects with an empty parent name. Objects whose parent cannot be
    // found are placed beside it, directly below the root.
    root->mChildren[0] = new vxNode();
    root->mChildren[0]->mParent = root;
    root->mNumChildren = 1;

    // Translations move from row 3 to column 4.
    for (ASE::BaseNode* node : nodes) node->mTransform.Transpose();

    mChildrenByParent.clear();
    // Keyed by parent name, so finding a node's children takes one lookup instead of a pass over
    // all nodes.
    for (size_t i = 0; i < nodes.size(); ++i) mChildrenByParent[nodes[i]->mParent].push_back(static_cast<uint32_t>(i));
    // One flag per object, set while that object is on the path AddNodes is descending; this is
    // what breaks parent loops.
    mOnPath.assign(nodes.size(), false);
    // Repeated names can place a node below several parents; the graph may
    // grow beyond one node per object and target only that far.
    mNodeCount = 2;
    // With 10 objects the limit is 4136. The count starts at 2 for the root and its child, so
    // AddNodes can count 4134 further placements and throws on the next.
    mNodeBudget = 4 * nodes.size() + 4096;

    // The wrapper node is no object of the file, hence kNoIndex instead of a list position.
    AddNodes(nodes, root->mChildren[0], std::string(), vxMatrix4x4(), kNoIndex);

    // Nodes whose parent name belongs to no other node hang below the root.
    std::unordered_map<std::string, uint32_t> nameCount;
    for (const ASE::BaseNode* node : nodes) ++nameCount[node->mName];
    std::vector<uint32_t> orphans;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ASE::BaseNode* node = nodes[i];
        // Whatever the first descent reached already has its place. A node whose parent does exist
        // is not an orphan either: it may be reached once that parent is hung below the root.
        if (node->mProcessed) continue;
        const auto it = nameCount.find(node->mParent);
        uint32_t others = it == nameCount.end() ? 0 : it->second;
        // A node cannot serve as its own parent. A lone "A" with parent "A" counts 1 - 1 = 0
        // others and becomes an orphan. The count cannot wrap below zero, since the node itself
        // was counted under this name.
        if (node->mParent == node->mName) --others;
        if (!others) orphans.push_back(static_cast<uint32_t>(i));
    }
    // Room below the root for `more` further nodes.
    auto growRoot = [root](size_t more) {
        // Only the array grows; mNumChildren stays as it is, so the new slots are not counted
        // until hangBelowRoot fills them.
        vxNode** children = new vxNode*[root->mNumChildren + more];
        std::copy(root->mChildren, root->mChildren + root->mNumChildren, children);
        delete[] root->mChildren;
        root->mChildren = children;
    };
    // Needs a free slot made by growRoot beforehand. The object is marked as processed before its
    // descendants are built, so meeting it again further down counts as a copy.
    auto hangBelowRoot = [&](uint32_t i) {
        ASE::BaseNode* top = nodes[i];
        top->mProcessed = true;
        vxNode* node = new vxNode();
        node->mName.Set(top->mName);
        node->mParent = root;
        node->mTransformation = top->mTransform;
        // The node is in the graph before AddNodes runs, so if that throws, the root still owns
        // it.
        root->mChildren[root->mNumChildren++] = node;
        // AddNodes finishes only the nodes it makes itself, so the meshes of this one are attached
        // here.
        AddMeshes(top, node);
        AddNodes(nodes, node, top->mName, top->mTransform, i);
    };
    if (!orphans.empty()) {
        growRoot(orphans.size());
        for (const uint32_t i : orphans) hangBelowRoot(i);
    }
    // Nodes whose parent names only lead round among themselves are reached
    // from none of the above: the first of each such group hangs below the
    // root too, so that no object is lost.
    const size_t unreached = static_cast<size_t>(
        std::count_if(nodes.begin(), nodes.end(), [](const ASE::BaseNode* n) { return !n->mProcessed; }));
    if (unreached) {
        growRoot(unreached);
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Tested again on each turn, because hanging one node can reach others of its group.
            // With A below B and B below A, A is hung first and B becomes its child; the way back
            // to A is cut by mOnPath, and B is skipped here. One of the two reserved slots then
            // stays unused.
            if (!nodes[i]->mProcessed) hangBelowRoot(static_cast<uint32_t>(i));
        }
    }

    // AddMeshes reads mMeshMoved, so it must last until the final node has been placed.
    mMeshSource.clear();
    mMeshMoved.clear();

    // Z up to Y up.
    root->mTransformation = vxMatrix4x4(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
}

// Builds the descendants of `parent`, which must already be part of the graph; `parentMatrix` is
// its transposed world matrix. The descent is depth first on an explicit stack, so a long chain of
// parents cannot exhaust the call stack. A level's children are attached when its candidates run
// out.
void ASEImporter::AddNodes(std::vector<ASE::BaseNode*>& nodes, vxNode* parent, const std::string& parentName,
                           const vxMatrix4x4& parentMatrix, uint32_t parentEntry) {
    // One level per graph node whose children are being made: its children
    // are the list entries whose parent name is `name`.
    struct Level {
        vxNode* node;
        // Points at the object's name, at kUnnamedNode or at the caller's argument, all of which
        // outlive the level.
        const std::string* name;
        // Inverse of this node's world matrix, which turns the children's world matrices into
        // local ones.
        vxMatrix4x4 inverse;
        const std::vector<uint32_t>* candidates;
        size_t next;
        // Owned by the level until SetChildren passes them to the node; on an exception the
        // handler below deletes them.
        std::vector<vxNode*> made;
        uint32_t entry;
    };
    // Lets the lookup return a valid pointer for a name without children, so the loop needs no
    // null test.
    static const std::vector<uint32_t> kNoCandidates;
    auto candidatesOf = [this](const std::string& name) {
        const auto it = mChildrenByParent.find(name);
        return it == mChildrenByParent.end() ? &kNoCandidates : &it->second;
    };

    std::vector<Level> stack;
    vxMatrix4x4 inverse = parentMatrix;
    inverse.Inverse();
    stack.push_back(Level{parent, &parentName, inverse, candidatesOf(parentName), 0, {}, parentEntry});
    if (parentEntry != kNoIndex) mOnPath[parentEntry] = true;

    try {
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next < level.candidates->size()) {
                const uint32_t entry = (*level.candidates)[level.next++];
                // A chain of repeated names leading back to a node on this path.
                if (mOnPath[entry]) continue;
                // Counted before the copy budget is asked, so refused copies count too. This
                // bounds the work as well as the size of the graph.
                if (++mNodeCount > mNodeBudget) {
                    ThrowException("The node graph grows too large: repeated node names place nodes below many "
                                   "parents");
                }
                ASE::BaseNode* s = nodes[entry];
                // The first placement of an object is not charged here; each further one must be
                // paid for from the budget.
                if (s->mProcessed && !TakeCopy(*s)) continue;
                s->mProcessed = true;
                // Children of an unnamed node are looked up under the fallback name. The empty
                // name would find the objects that have no parent.
                const std::string& name = s->mName.empty() ? kUnnamedNode : s->mName;
                // The slot is made before the node, so a failing push_back cannot leak it. An
                // entry left null is harmless to delete.
                level.made.push_back(nullptr);
                vxNode* node = new vxNode();
                level.made.back() = node;
                node->mName.Set(name);
                node->mParent = level.node;
                // The file's matrices are in world space. Without rotation, a parent at x = 10 and
                // a child at x = 12 give a local offset of 2.
                node->mTransformation = level.inverse * s->mTransform;
                if (name != *level.name) {
                    vxMatrix4x4 own = s->mTransform;
                    own.Inverse();
                    mOnPath[entry] = true;
                    // This may move the stack's storage and leave `level` dangling, so the loop
                    // goes straight on and fetches the top again.
                    stack.push_back(Level{node, &name, own, candidatesOf(name), 0, {}, entry});
                } else {
                    // Named like its parent: no children, which also ends a node naming itself.
                    std::vector<vxNode*> none;
                    FinishNode(s, node, none);
                }
                continue;
            }
            // The bottom level belongs to the caller's node, whose entry may be kNoIndex and must
            // not index `nodes`; it only receives its children.
            if (stack.size() > 1) {
                FinishNode(nodes[level.entry], level.node, level.made);
            } else {
                SetChildren(level.node, level.made);
            }
            // Off the path again, the object may be placed below another parent of the same name.
            if (level.entry != kNoIndex) mOnPath[level.entry] = false;
            stack.pop_back();
        }
    } catch (...) {
        // Nodes not yet attached to the graph; each made node's own children
        // are attached only when its level ends, so nothing is freed twice.
        for (Level& level : stack) {
            for (vxNode* node : level.made) delete node;
            if (level.entry != kNoIndex) mOnPath[level.entry] = false;
        }
        throw;
    }
}

// Asks the budget for one more placement of an object that is already in the graph. A copied
// camera with a target costs 2 nodes and 2 bones, or 2 nodes and no bones when skeleton meshes are
// off. A refusal is no error: the caller leaves out the copy, and with it the branch below.
bool ASEImporter::TakeCopy(const ASE::BaseNode& node) {
    // A node and a bone of the skeleton stand-in, and the same for a target.
    ObjectBudget& objects = mParser->mObjects;
    const uint64_t nodes = is_qnan(node.mTargetPosition.x) ? 1 : 2;
    if (objects.TryTake({{ObjectBudget::Node, nodes}, {ObjectBudget::Bone, mNoSkeletonMeshes ? 0 : nodes}})) {
        return true;
    }
    if (objects.FirstRefusal()) {
        LogWarn(objects.Message(), "; further copies of nodes below parents of a repeated name are left out");
    }
    return false;
}

// Completes a node once its children are known. Meshes get their mesh indices; another object with
// a target, shown by a target position that is not NaN, gets an extra first child for it.
void ASEImporter::FinishNode(ASE::BaseNode* node, vxNode* out, std::vector<vxNode*>& children) {
    if (node->mType == ASE::BaseNode::Type_Mesh) {
        AddMeshes(node, out);
    } else if (!is_qnan(node->mTargetPosition.x)) {
        // Held here until the list has the pointer, since a failing insert would otherwise leak
        // the node.
        std::unique_ptr<vxNode> target(new vxNode());
        // BuildAnimations names the target's channel in the same way; the two must stay alike for
        // the channel to find its node.
        target->mName.Set(node->mName + ".Target");
        target->mParent = out;
        target->mTransformation.a4 = node->mTargetPosition.x - node->mTransform.a4;
        target->mTransformation.b4 = node->mTargetPosition.y - node->mTransform.b4;
        target->mTransformation.c4 = node->mTargetPosition.z - node->mTransform.c4;
        children.insert(children.begin(), target.get());
        target.release();
        LogDebug(Formatter::format() << "Generating separate target node (" << node->mName << ")");
    }
    SetChildren(out, children);
}

void ASEImporter::AddMeshes(const ASE::BaseNode* node, vxNode* out) {
    // hangBelowRoot passes objects of any type, so this test must come before the cast below.
    if (node->mType != ASE::BaseNode::Type_Mesh) return;
    // The mesh's index is its distance from the start of the parser's vector, which holds only for
    // an object that lives in that vector.
    const size_t source = static_cast<size_t>(static_cast<const ASE::Mesh*>(node) - mParser->mMeshes.data());
    if (source >= mMeshesOfSource.size()) return;
    const std::vector<unsigned int>& meshes = mMeshesOfSource[source];
    if (meshes.empty()) return;

    out->mMeshes = new unsigned int[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), out->mMeshes);
    out->mNumMeshes = static_cast<unsigned int>(meshes.size());

    // Mesh data is in world space; a node placed twice moves its meshes once.
    vxMatrix4x4 inverse = node->mTransform;
    inverse.Inverse();
    // Normals need the inverse transpose of the matrix applied to the positions. That matrix is
    // already the inverse of the node's, so the plain transpose remains.
    vxMatrix3x3 normalMatrix(node->mTransform);
    normalMatrix.Transpose();
    for (const unsigned int index : meshes) {
        // Copies of a node share the same meshes. For a node at x = 10, a vertex at 12 becomes 2;
        // a second pass would make it -8.
        if (mMeshMoved[index]) continue;
        mMeshMoved[index] = true;
        vxMesh* mesh = mScene->mMeshes[index];
        for (unsigned int v = 0; v < mesh->mNumVertices; ++v) mesh->mVertices[v] = inverse * mesh->mVertices[v];
        if (mesh->mNormals) {
            for (unsigned int v = 0; v < mesh->mNumVertices; ++v) mesh->mNormals[v] = normalMatrix * mesh->mNormals[v];
        }
    }
}

// ---------------------------------------------------------------------------
// Lights, cameras and the animation

void ASEImporter::BuildLights() {
    const std::vector<ASE::Light>& lights = mParser->mLights;
    if (lights.empty()) return;
    mScene->mLights = new vxLight*[lights.size()];
    for (const ASE::Light& in : lights) {
        vxLight* out = new vxLight();
        // The count rises only as a slot is filled, so after an exception the scene sees no
        // uninitialised pointers.
        mScene->mLights[mScene->mNumLights++] = out;
        // Stays in force for a light type the switch below does not handle.
        out->mType = vxLightSource_UNDEFINED;
        out->mPosition = vxVector3D(0.f, 0.f, 0.f);
        out->mDirection = vxVector3D(0.f, 0.f, -1.f);
        out->mAttenuationConstant = 0.f;
        out->mAttenuationLinear = 1.f;
        out->mAttenuationQuadratic = 0.f;
        out->mColorAmbient = vxColor3D(0.f, 0.f, 0.f);
        out->mAngleInnerCone = kFullCircle;
        out->mAngleOuterCone = kFullCircle;
        out->mName.Set(in.mName.empty() ? kUnnamedNode : in.mName);
        switch (in.mLightType) {
        case ASE::Light::LightType_Target:
            out->mType = vxLightSource_SPOT;
            out->mAngleInnerCone = in.mHotspot * kDegToRad;
            // A falloff of zero counts as not given, and the cone gets one sharp edge. A hotspot
            // of 43 and a falloff of 45 degrees become about 0.750 and 0.785 radians.
            out->mAngleOuterCone = in.mFalloff == 0.f ? out->mAngleInnerCone : in.mFalloff * kDegToRad;
            if (NarrowInnerCone(*out)) {
                LogWarn("The inner cone of light ", out->mName.C_Str(), " is wider than its outer cone; "
                        "it is narrowed to the outer one");
            }
            break;
        case ASE::Light::LightType_Directional:
            out->mType = vxLightSource_DIRECTIONAL;
            break;
        case ASE::Light::LightType_Omni:
        case ASE::Light::LightType_Free:
            out->mType = vxLightSource_POINT;
            break;
        }
        // Intensity is folded into the colour and not clamped: (1, 0.5, 0) at intensity 2 gives
        // (2, 1, 0).
        const vxColor3D color(in.mColor.r * in.mIntensity, in.mColor.g * in.mIntensity, in.mColor.b * in.mIntensity);
        out->mColorDiffuse = color;
        out->mColorSpecular = color;
    }
}

void ASEImporter::BuildCameras() {
    const std::vector<ASE::Camera>& cameras = mParser->mCameras;
    if (cameras.empty()) return;
    mScene->mCameras = new vxCamera*[cameras.size()];
    for (const ASE::Camera& in : cameras) {
        vxCamera* out = new vxCamera();
        mScene->mCameras[mScene->mNumCameras++] = out;
        out->mPosition = vxVector3D(0.f, 0.f, 0.f);
        out->mUp = vxVector3D(0.f, 1.f, 0.f);
        out->mLookAt = vxVector3D(0.f, 0.f, 1.f);
        out->mAspect = 0.f;
        out->mName.Set(in.mName.empty() ? kUnnamedNode : in.mName);
        out->mClipPlaneFar = in.mFar;
        // A near plane at zero would make a perspective projection degenerate, so a small distance
        // replaces it.
        out->mClipPlaneNear = in.mNear == 0.f ? 0.1f : in.mNear;
        // Compares the two planes, so it has to follow both assignments, including the replacement
        // of a zero near plane.
        if (ResetUnorderedClipPlanes(*out)) {
            LogWarn("The far plane of camera ", out->mName.C_Str(), " is not beyond its near plane; "
                    "both are left at their defaults");
        }
        out->mHorizontalFOV = in.mFOV;
    }
}

namespace {

// Copies the keys into an array for the channel, because the parser and its vectors are gone when
// the import ends. Callers pass tracks with more than one key.
template <typename Key>
void CopyKeys(const std::vector<Key>& keys, Key*& out, unsigned int& count) {
    out = new Key[keys.size()];
    std::copy(keys.begin(), keys.end(), out);
    count = static_cast<unsigned int>(keys.size());
}

} // namespace

// Works in two passes: the first counts the channels, the second fills an array of exactly that
// size. Both must apply the same conditions, or the second would write past the end. A track needs
// at least two keys to count as animated.
void ASEImporter::BuildAnimations(const std::vector<ASE::BaseNode*>& nodes) {
    size_t numChannels = 0;
    for (const ASE::BaseNode* node : nodes) {
        const ASE::Animation& anim = node->mAnim;
        // These checks only warn; keys that were read for such a controller are still used below.
        if (anim.mPositionType != ASE::Animation::KeyType_Track) {
            LogWarn("Position controller uses Bezier/TCB keys. This is not supported.");
        }
        if (anim.mRotationType != ASE::Animation::KeyType_Track) {
            LogWarn("Rotation controller uses Bezier/TCB keys. This is not supported.");
        }
        if (anim.mScalingType != ASE::Animation::KeyType_Track) {
            LogWarn("Scaling controller uses Bezier/TCB keys. This is not supported.");
        }
        if (node->mTargetAnim.mPositionKeys.size() > 1 && !is_qnan(node->mTargetPosition.x)) ++numChannels;
        if (anim.mPositionKeys.size() > 1 || anim.mRotationKeys.size() > 1 || anim.mScalingKeys.size() > 1) {
            ++numChannels;
        }
    }
    if (!numChannels) return;

    mScene->mAnimations = new vxAnimation*[1]{new vxAnimation()};
    vxAnimation* animation = mScene->mAnimations[0];
    mScene->mNumAnimations = 1;
    animation->mDuration = -1.0;
    // Frames per second times ticks per frame: 30 and 160 give 4800. Converting first keeps the
    // product from overflowing an integer.
    animation->mTicksPerSecond =
        static_cast<double>(mParser->mFrameSpeed) * static_cast<double>(mParser->mTicksPerFrame);
    animation->mChannels = new vxNodeAnim*[numChannels];

    // Up to format 110 the rotation keys are taken as absolute; above it, each is relative to the
    // key before.
    const bool relativeRotations = mParser->mFileFormat > 110;
    for (const ASE::BaseNode* node : nodes) {
        if (node->mTargetAnim.mPositionKeys.size() > 1 && !is_qnan(node->mTargetPosition.x)) {
            vxNodeAnim* channel = new vxNodeAnim();
            animation->mChannels[animation->mNumChannels++] = channel;
            channel->mNodeName.Set(node->mName + ".Target");
            CopyKeys(node->mTargetAnim.mPositionKeys, channel->mPositionKeys, channel->mNumPositionKeys);
        }
        const ASE::Animation& anim = node->mAnim;
        // Reached even if a target channel was just written: a still camera with a moving target
        // yields that one channel only.
        if (anim.mPositionKeys.size() <= 1 && anim.mRotationKeys.size() <= 1 && anim.mScalingKeys.size() <= 1) {
            continue;
        }
        vxNodeAnim* channel = new vxNodeAnim();
        animation->mChannels[animation->mNumChannels++] = channel;
        channel->mNodeName.Set(node->mName);
        if (anim.mPositionKeys.size() > 1) {
            CopyKeys(anim.mPositionKeys, channel->mPositionKeys, channel->mNumPositionKeys);
        }
        if (anim.mRotationKeys.size() > 1) {
            const size_t n = anim.mRotationKeys.size();
            channel->mRotationKeys = new vxQuatKey[n];
            channel->mNumRotationKeys = static_cast<unsigned int>(n);
            vxQuaternion running;
            for (size_t i = 0; i < n; ++i) {
                vxQuatKey key = anim.mRotationKeys[i];
                if (relativeRotations) {
                    // Each key turns on from the previous one.
                    running = i ? running * key.mValue : key.mValue;
                    // Keeps rounding errors from building up over a long chain of products. Two
                    // keys of 30 degrees about one axis come out as 30 and 60.
                    running.Normalize();
                    key.mValue = running;
                }
                // Negating w turns the rotation into its inverse. It is done on the stored key
                // only, after `running` has been updated, so the accumulation continues with the
                // unflipped value.
                key.mValue.w = -key.mValue.w;
                channel->mRotationKeys[i] = key;
            }
        }
        if (anim.mScalingKeys.size() > 1) {
            CopyKeys(anim.mScalingKeys, channel->mScalingKeys, channel->mNumScalingKeys);
        }
    }
}

} // namespace Vorlix

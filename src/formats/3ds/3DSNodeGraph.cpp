// 3DS node graph: the keyframer hierarchy becomes the scene's nodes and its
// animation; meshes move into their nodes' local space; master scale.
#include "formats/3ds/Discreet3DSImporter.h"

#include "common/ObjectNames.h"
#include "common/ProcessHelper.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/anim.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vorlix {

namespace {

const float kDegToRad = 0.017453292f;

// The string is reset before the new text goes in, so nothing of the former name remains.
void SetName(vxString& out, const std::string& text) {
    out = vxString();
    out.Set(text);
}

// The slots start as null and are filled one by one by the caller. A count of zero gives a null
// array, not an empty one.
void AllocateChildren(vxNode* node, size_t count) {
    node->mNumChildren = static_cast<unsigned int>(count);
    node->mChildren = count ? new vxNode*[count]() : nullptr;
}

// Each camera binds to a node of its name: one of the hierarchy while its
// name has one left for cameras, else one of its own under the root; the same
// for lights. Nodes of their own are numbered where their names repeat a node's.
void PlaceUnnamedObjects(vxScene* scene, vxNode* root) {
    // Counts how many nodes carry each name, because names can repeat: two nodes named "Lamp" can
    // take two cameras of that name, and a third camera is left over.
    std::unordered_map<std::string, unsigned int> nodesNamed;
    ForEachNode(root, [&](const vxNode* n) { ++nodesNamed[std::string(n->mName.data, n->mName.length)]; });
    std::vector<vxString*> unplaced;
    // Uses up one node of the given name, or notes the object as unplaced when none is left. The
    // pointer goes to the name inside the camera or light itself, so that it can still be changed
    // later.
    const auto place = [&](std::unordered_map<std::string, unsigned int>& free, vxString& name) {
        const auto left = free.find(std::string(name.data, name.length));
        if (left != free.end() && left->second) {
            --left->second;
        } else {
            unplaced.push_back(&name);
        }
    };
    // Cameras draw on a copy, so the full counts are still there for the lights. A camera and a
    // light of one name can therefore both use the same node.
    std::unordered_map<std::string, unsigned int> free = nodesNamed;
    for (unsigned int i = 0; i < scene->mNumCameras; ++i) place(free, scene->mCameras[i]->mName);
    // A light may share the node made for a camera of its name.
    for (const vxString* name : unplaced) ++nodesNamed[std::string(name->data, name->length)];
    free = std::move(nodesNamed);
    for (unsigned int i = 0; i < scene->mNumLights; ++i) place(free, scene->mLights[i]->mName);
    if (unplaced.empty()) return;

    Discreet3DSImporter::LogWarn(unplaced.size(), " cameras or lights have no node in the hierarchy; "
                                                  "they are placed under the root");
    // The child array has a fixed size, so a larger one replaces it. Only the pointers are copied
    // and the nodes stay where they are, which keeps the parent pointers of their children valid.
    vxNode** children = new vxNode*[root->mNumChildren + unplaced.size()];
    std::copy(root->mChildren, root->mChildren + root->mNumChildren, children);
    delete[] root->mChildren;
    root->mChildren = children;
    std::vector<NamedObject> own;
    own.reserve(unplaced.size());
    for (vxString* name : unplaced) {
        vxNode* node = new vxNode();
        node->mName = *name;
        node->mParent = root;
        // The count grows only after the slot is filled, so it never covers an unset pointer, even
        // if a later allocation throws.
        root->mChildren[root->mNumChildren++] = node;
        // The node is paired with the name of its camera or light, since the two must stay equal
        // for the object to find its node.
        own.push_back(NamedObject{node, name});
    }
    MakeObjectNamesUnique(root, own);
}

} // namespace

// Finds an upper bound for the number of channels, by which GenerateNodeGraph sizes the channel
// array. A node with several target keys counts as two although AddNodeChannel writes at most one
// channel for it; the spare slots stay null and lie beyond mNumChannels. The walk keeps its own
// stack and needs no recursion.
void Discreet3DSImporter::CountTracks(D3DS::Node* node, unsigned int& count) {
    std::vector<D3DS::Node*> pending(1, node);
    while (!pending.empty()) {
        D3DS::Node* n = pending.back();
        pending.pop_back();
        // A single key means no movement; its value is already part of the static transformation.
        // The same test decides in AddNodeChannel, and the two must agree or channels would be
        // dropped for want of room.
        if (n->mTargetPositionKeys.size() > 1) {
            count += 2;
        } else if (n->mPositionKeys.size() > 1 || n->mRotationKeys.size() > 1 || n->mScalingKeys.size() > 1 ||
                   n->mRollKeys.size() > 1) {
            count += 1;
        }
        pending.insert(pending.end(), n->mChildren.begin(), n->mChildren.end());
    }
}

// Builds the output nodes from the keyframer hierarchy or, when there is none, a flat list under a
// dummy root. The scene's meshes, cameras and lights must already be in place, since nodes refer
// to them by index or name. The root is attached to the scene at once, so the scene owns
// everything built below it.
void Discreet3DSImporter::GenerateNodeGraph(vxScene* scene) {
    vxNode* root = new vxNode();
    scene->mRootNode = root;

    if (mRootNode->mChildren.empty()) {
        LogWarn("No hierarchy information has been found in the file. ");
        SetName(root->mName, "<3DSDummyRoot>");
        // The sum is formed as size_t so that adding the three counts can't wrap around in
        // unsigned int.
        AllocateChildren(root, size_t(scene->mNumMeshes) + scene->mNumCameras + scene->mNumLights);

        // One counter runs through all three loops, which gives the order meshes, cameras, lights.
        // The lookups further down rely on it.
        unsigned int child = 0;
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i, ++child) {
            vxNode* node = new vxNode();
            root->mChildren[child] = node;
            node->mParent = root;
            char name[32];
            std::snprintf(name, sizeof name, "3DSMesh_%u", i);
            SetName(node->mName, name);
            node->mNumMeshes = 1;
            node->mMeshes = new unsigned int[1]{i};
        }
        for (unsigned int i = 0; i < scene->mNumCameras; ++i, ++child) {
            vxNode* node = new vxNode();
            root->mChildren[child] = node;
            node->mParent = root;
            // A camera has no index in its node; the equal name is the only link between them.
            node->mName = scene->mCameras[i]->mName;
        }
        for (unsigned int i = 0; i < scene->mNumLights; ++i, ++child) {
            vxNode* node = new vxNode();
            root->mChildren[child] = node;
            node->mParent = root;
            node->mName = scene->mLights[i]->mName;
        }
        // Objects of one name, or of a mesh node's, are numbered with their nodes.
        std::vector<NamedObject> own;
        own.reserve(size_t(scene->mNumCameras) + scene->mNumLights);
        for (unsigned int i = 0; i < scene->mNumCameras; ++i) {
            own.push_back(NamedObject{root->mChildren[scene->mNumMeshes + i], &scene->mCameras[i]->mName});
        }
        for (unsigned int i = 0; i < scene->mNumLights; ++i) {
            // Lights come after the meshes and cameras: with 3 meshes and 2 cameras, light 0 is
            // child 5.
            own.push_back(NamedObject{root->mChildren[scene->mNumMeshes + scene->mNumCameras + i],
                                      &scene->mLights[i]->mName});
        }
        MakeObjectNamesUnique(root, own);
    } else {
        unsigned int tracks = 0;
        CountTracks(mRootNode, tracks);
        // Without a track of more than one key there is nothing to animate, and mAnimation stays
        // null, which turns AddNodeChannel off.
        if (tracks) {
            scene->mAnimations = new vxAnimation*[1]{new vxAnimation()};
            scene->mNumAnimations = 1;
            mAnimation = scene->mAnimations[0];
            SetName(mAnimation->mName, "3DSMasterAnim");
            mAnimation->mDuration = -1.0;
            mAnimation->mTicksPerSecond = 0.0;
            // The array is zeroed and its size kept in mChannelCapacity, which AddNodeChannel
            // checks before it adds a channel.
            mAnimation->mChannels = new vxNodeAnim*[tracks]();
            mChannelCapacity = tracks;
        }

        // Several cameras or lights may share a name, so each name leads to a list. The pointers
        // are borrowed from the scene, and the maps are emptied once the graph is built.
        mCamerasByName.clear();
        mLightsByName.clear();
        for (unsigned int i = 0; i < scene->mNumCameras; ++i) {
            vxCamera* camera = scene->mCameras[i];
            mCamerasByName[std::string(camera->mName.data, camera->mName.length)].push_back(camera);
        }
        for (unsigned int i = 0; i < scene->mNumLights; ++i) {
            vxLight* light = scene->mLights[i];
            mLightsByName[std::string(light->mName.data, light->mName.length)].push_back(light);
        }

        // The hierarchy must be complete before the cameras and lights are placed, because
        // PlaceUnnamedObjects counts the names of its finished nodes.
        AddNodeToGraph(scene, root, mRootNode);
        PlaceUnnamedObjects(scene, root);
        // Hierarchy nodes of one name: each object takes one of its own.
        MakeSceneObjectNamesUnique(scene);

        // A channel holds at least one key; an animation without channels is dropped.
        if (mAnimation && !mAnimation->mNumChannels) {
            delete mAnimation;
            delete[] scene->mAnimations;
            scene->mAnimations = nullptr;
            scene->mNumAnimations = 0;
        }
        // The scene owns the animation; only the borrowed pointer is dropped here.
        mAnimation = nullptr;
        mChannelCapacity = 0;
        mCamerasByName.clear();
        mLightsByName.clear();
    }

    // AttachNodeMeshes needs these tables during the walk, so they can't be emptied earlier.
    mMeshSource.clear();
    mMeshMoved.clear();
    mMeshesByName.clear();

    // Z up to Y up: (x, y, z) becomes (x, z, -y).
    const vxMatrix4x4 zUpToYUp(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
    // The axis change stands on the left, so it acts after the root's own transformation and turns
    // the whole scene at once. A point (1, 2, 3) ends up at (1, 3, -2).
    root->mTransformation = zUpToYUp * root->mTransformation;

    const std::string rootName(root->mName.data, root->mName.length);
    if (rootName.find("UNNAMED") != std::string::npos || rootName.compare(0, 2, "$$") == 0) {
        SetName(root->mName, "<3DSRoot>");
    }
}

// Converts one node and then its children. The steps depend on their order: the name must be set
// before AddNodeChannel looks up cameras and lights by it, and SetStaticTransformation changes the
// rotation keys that AddNodeChannel then accumulates.
void Discreet3DSImporter::AddNodeToGraph(vxScene* scene, vxNode* out, D3DS::Node* in) {
    AttachNodeMeshes(scene, out, in);
    // Later instances of an object get a suffix to tell them apart: instance 2 of "Box" becomes
    // "Box_inst_2".
    if (in->mInstanceNumber < 2) {
        SetName(out->mName, in->mName);
    } else {
        SetName(out->mName, in->mName + "_inst_" + std::to_string(in->mInstanceNumber));
    }

    SetStaticTransformation(out->mTransformation, in);
    AddNodeChannel(out, in);

    // Children; the depth of the hierarchy is bounded while it is read.
    AllocateChildren(out, in->mChildren.size());
    for (size_t i = 0; i < in->mChildren.size(); ++i) {
        vxNode* child = new vxNode();
        // The child is linked to its parent before it is filled, so it already belongs to the tree
        // if something below it throws.
        out->mChildren[i] = child;
        child->mParent = out;
        AddNodeToGraph(scene, child, in->mChildren[i]);
    }
}

// Gives the node the meshes of the object it animates; each mesh is moved
// once from the object's frame into the node's, pivot included.
void Discreet3DSImporter::AttachNodeMeshes(vxScene* scene, vxNode* out, D3DS::Node* in) {
    const auto found = mMeshesByName.find(in->mName);
    if (found != mMeshesByName.end() && !found->second.empty()) {
        const std::vector<unsigned int>& indices = found->second;
        // mMeshSource leads from an output mesh back to the parsed one that holds the matrix. The
        // matrix of the first mesh serves all meshes listed under this name.
        const vxMatrix4x4& m = mScene->mMeshes[mMeshSource[indices.front()]].mMeshMatrix;
        vxMatrix4x4 inverse = m;
        // ParseMeshChunk has replaced any matrix without a finite inverse by the identity, so the
        // inverse exists.
        inverse.Inverse();
        // A negative determinant means that the matrix mirrors, as scaling by (-1, 1, 1) does.
        const bool mirrored = m.Determinant() < 0.f;
        const bool hasPivot = in->mPivot.x != 0.f || in->mPivot.y != 0.f || in->mPivot.z != 0.f;

        out->mNumMeshes = static_cast<unsigned int>(indices.size());
        out->mMeshes = new unsigned int[indices.size()];
        for (size_t i = 0; i < indices.size(); ++i) {
            const unsigned int index = indices[i];
            out->mMeshes[i] = index;
            // Several nodes can share a mesh by its index, but its vertices exist once. A second
            // pass would apply the inverse and the pivot twice, so the first node to reach the
            // mesh moves it.
            if (mMeshMoved[index]) continue;
            mMeshMoved[index] = true;

            vxMesh* mesh = scene->mMeshes[index];
            for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
                vxVector3D& p = mesh->mVertices[v];
                p = inverse * p;
                vxVector3D& n = mesh->mNormals[v];
                // Normals take the inverse transpose of the matrix applied to the positions. As
                // that one is already the inverse of m, what remains is the plain transpose of m,
                // which is why the factors run down its columns.
                n = vxVector3D(m.a1 * n.x + m.b1 * n.y + m.c1 * n.z, m.a2 * n.x + m.b2 * n.y + m.c2 * n.z,
                               m.a3 * n.x + m.b3 * n.y + m.c3 * n.z);
            }
            // The inverse of a mirroring matrix mirrors the mesh as well; negating x turns it
            // back, so its handedness is kept.
            if (mirrored) {
                for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
                    mesh->mVertices[v].x *= -1.f;
                    mesh->mNormals[v].x *= -1.f;
                }
                LogInfo("Flipping mesh X-Axis");
            }
            // The pivot comes last because it is given in the node's frame, after the inverse and
            // any flip. With an identity matrix and a pivot of (1, 0, 0), a vertex at (5, 0, 0)
            // moves to (4, 0, 0).
            if (hasPivot) {
                for (unsigned int v = 0; v < mesh->mNumVertices; ++v) mesh->mVertices[v] -= in->mPivot;
            }
        }
    }
}

// The static transformation from the first key of each track.
void Discreet3DSImporter::SetStaticTransformation(vxMatrix4x4& t, D3DS::Node* in) {
    if (!in->mRotationKeys.empty()) {
        // Negating w reverses the rotation. It is done to all keys and in place, since
        // AddNodeChannel reads them afterwards; a second call for the same node would undo it.
        for (vxQuatKey& key : in->mRotationKeys) key.mValue.w *= -1.f;
        t = vxMatrix4x4(in->mRotationKeys.front().mValue.GetMatrix());
    } else if (!in->mRollKeys.empty()) {
        // A roll track counts only where the node has no rotation keys; it turns about the z axis,
        // with the angle reversed.
        vxMatrix4x4::RotationZ(-in->mRollKeys.front().mValue * kDegToRad, t);
    }
    if (!in->mScalingKeys.empty()) {
        const vxVector3D& s = in->mScalingKeys.front().mValue;
        // Scaling whole columns multiplies by the scaling matrix from the right, so a point is
        // scaled before it is rotated.
        t.a1 *= s.x;
        t.b1 *= s.x;
        t.c1 *= s.x;
        t.a2 *= s.y;
        t.b2 *= s.y;
        t.c2 *= s.y;
        t.a3 *= s.z;
        t.b3 *= s.z;
        t.c3 *= s.z;
    }
    if (!in->mPositionKeys.empty()) {
        const vxVector3D& p = in->mPositionKeys.front().mValue;
        t.a4 += p.x;
        t.b4 += p.y;
        t.c4 += p.z;
    }
}

// An animation channel from the node's tracks when any has more than one key.
void Discreet3DSImporter::AddNodeChannel(vxNode* out, D3DS::Node* in) {
    if (mAnimation && (in->mPositionKeys.size() > 1 || in->mRotationKeys.size() > 1 ||
                       in->mScalingKeys.size() > 1 || in->mRollKeys.size() > 1 ||
                       in->mTargetPositionKeys.size() > 1)) {
        if (in->mRollKeys.size() > 1) {
            LogDebug("Converting camera roll track ...");
            // The roll track takes the place of the rotation track, whose keys are all
            // overwritten. The static transformation has been built by now and isn't affected.
            in->mRotationKeys.resize(in->mRollKeys.size());
            for (size_t i = 0; i < in->mRollKeys.size(); ++i) {
                const float r = in->mRollKeys[i].mValue * kDegToRad;
                in->mRotationKeys[i].mTime = in->mRollKeys[i].mTime;
                in->mRotationKeys[i].mValue = vxQuaternion(std::cos(r * 0.5f), std::sin(r * 0.5f), 0.f, 0.f);
            }
        }

        const std::string outName(out->mName.data, out->mName.length);
        const auto cameras = mCamerasByName.find(outName);
        if (cameras != mCamerasByName.end()) {
            // The camera of an animated node looks along the node's own z axis instead of the
            // direction read with the camera; the lights below are treated alike.
            for (vxCamera* camera : cameras->second) camera->mLookAt = vxVector3D(0.f, 0.f, 1.f);
        }
        const auto lights = mLightsByName.find(outName);
        if (lights != mLightsByName.end()) {
            for (vxLight* light : lights->second) light->mDirection = vxVector3D(0.f, 0.f, 1.f);
        }

        // Target tracks are not written; a channel without any key is left out.
        const bool hasKeys = !in->mPositionKeys.empty() || !in->mRotationKeys.empty() || !in->mScalingKeys.empty();
        if (hasKeys && mAnimation->mNumChannels < mChannelCapacity) {
            vxNodeAnim* channel = new vxNodeAnim();
            mAnimation->mChannels[mAnimation->mNumChannels++] = channel;
            SetName(channel->mNodeName, in->mName);

            // Tracks with a single key are written too, as long as another track of the node has
            // several, so the channel also carries the parts that stand still.
            if (!in->mPositionKeys.empty()) {
                channel->mNumPositionKeys = static_cast<unsigned int>(in->mPositionKeys.size());
                channel->mPositionKeys = new vxVectorKey[channel->mNumPositionKeys];
                std::copy(in->mPositionKeys.begin(), in->mPositionKeys.end(), channel->mPositionKeys);
            }
            if (!in->mRotationKeys.empty()) {
                channel->mNumRotationKeys = static_cast<unsigned int>(in->mRotationKeys.size());
                channel->mRotationKeys = new vxQuatKey[channel->mNumRotationKeys];
                // Each key turns relative to the one before.
                vxQuaternion running;
                for (unsigned int i = 0; i < channel->mNumRotationKeys; ++i) {
                    const vxQuatKey& key = in->mRotationKeys[i];
                    // The output needs absolute rotations, so the keys are multiplied up: turns of
                    // 30 and then 20 degrees about one axis give keys of 30 and 50. Normalizing at
                    // each step keeps rounding errors from building up along the track.
                    running = i ? running * key.mValue : key.mValue;
                    running.Normalize();
                    channel->mRotationKeys[i] = vxQuatKey(key.mTime, running);
                }
            }
            if (!in->mScalingKeys.empty()) {
                channel->mNumScalingKeys = static_cast<unsigned int>(in->mScalingKeys.size());
                channel->mScalingKeys = new vxVectorKey[channel->mNumScalingKeys];
                std::copy(in->mScalingKeys.begin(), in->mScalingKeys.end(), channel->mScalingKeys);
            }
        }
    }
}

// Runs after GenerateNodeGraph, as it needs the root node. The reciprocal of the master scale is
// applied evenly to all axes, so a scale of 2 halves the scene; a stored 0 would divide by zero
// and counts as 1. Multiplying from the right scales the coordinates before the root's own
// transformation and the axis change.
void Discreet3DSImporter::ApplyMasterScale(vxScene* scene) {
    const float s = mMasterScale == 0.f ? 1.f : 1.f / mMasterScale;
    vxMatrix4x4 scaling;
    vxMatrix4x4::Scaling(vxVector3D(s, s, s), scaling);
    scene->mRootNode->mTransformation *= scaling;
}

} // namespace Vorlix

// Milkshape 3D scene building: materials, one mesh per group with its bones,
// the joint hierarchy with the bone offsets, and the joint animation.
#include "formats/ms3d/MS3DImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/anim.h>
#include <vorlix/material.h>
#include <vorlix/matrix3x3.h>
#include <vorlix/mesh.h>
#include <vorlix/quaternion.h>
#include <vorlix/scene.h>

#include "common/BonesFromWeights.h"
#include "common/ObjectNames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace Vorlix {

namespace {

// Rotation about x, then y, then z (column vectors): Rz * Ry * Rx.
vxMatrix3x3 EulerRotation(const vxVector3D& angles) {
    // Angles are in radians, as std::sin and std::cos take them. With angles (0, 0, pi/2), cz is 0
    // and sz is 1, so the first column becomes (0, 1, 0) and the x axis turns onto the y axis.
    const float sx = std::sin(angles.x), cx = std::cos(angles.x);
    const float sy = std::sin(angles.y), cy = std::cos(angles.y);
    const float sz = std::sin(angles.z), cz = std::cos(angles.z);
    return vxMatrix3x3(cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz,
                       cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz,
                       -sy, sx * cy, cx * cy);
}

// Local transform of a joint relative to its parent. The translation goes into the fourth column,
// so a point is rotated first and then moved.
vxMatrix4x4 RestTransformation(const MS3DImporter::TempJoint& joint) {
    vxMatrix4x4 m(EulerRotation(joint.rotation));
    m.a4 = joint.position.x;
    m.b4 = joint.position.y;
    m.c4 = joint.position.z;
    return m;
}

// The VX_MATKEY_* macros used by the callers expand to the last three arguments: key, semantic and
// index.
void AddString(vxMaterial* material, const char* text, const char* key, unsigned int semantic, unsigned int index) {
    const vxString value{std::string(text)};
    material->AddProperty(&value, key, semantic, index);
}

} // namespace

// State of one walk over the joints: the joints by parent name, in file order,
// with the number of each list already attached (joints of one parent name are
// always attached front to back), and the bones of the scene by name.
struct MS3DImporter::JointTree {
    struct Children {
        std::vector<uint32_t> joints;
        size_t used = 0;
    };

    // Not owned; the joint vector must outlive the walk, since byParent holds indices into it.
    const std::vector<TempJoint>* joints = nullptr;
    std::unordered_map<std::string, Children> byParent;
    // A list per name, because several meshes can each have a bone of their own for one joint. The
    // bones belong to their meshes.
    std::unordered_map<std::string, std::vector<vxBone*>> bonesByName;
};

// Has to run before BuildMeshes, which copies group.mat into the meshes and checks it against
// mNumMaterials. The groups are changed here: those marked 0xffffffff are pointed at the default
// material.
void MS3DImporter::BuildMaterials(Model& model) {
    std::vector<TempMaterial>& materials = model.materials;
    if (model.needDefaultMaterial && !materials.empty()) {
        MS3DImporter::LogWarn("Found group with no material assigned, spawning default material");
        materials.emplace_back();
        // Taken after emplace_back, which may move the vector's storage.
        TempMaterial& m = materials.back();
        std::strcpy(m.name, "<MS3D_DefaultMat>");
        m.diffuse = vxColor4D(0.6f, 0.6f, 0.6f, 1.f);
        m.transparency = 1.f;
        m.shininess = 0.f;
        // The default goes last so that the indices already stored in groups keep their meaning:
        // with 3 materials from the file it becomes index 3.
        const uint32_t index = static_cast<uint32_t>(materials.size() - 1);
        for (TempGroup& g : model.groups) {
            if (g.mat == 0xffffffffu) g.mat = index;
        }
    }
    if (materials.empty()) return;

    // Entries start out null and mNumMaterials grows as materials are stored, so the count never
    // covers an unfilled slot.
    mScene->mMaterials = new vxMaterial*[materials.size()]();
    for (const TempMaterial& m : materials) {
        vxMaterial* material = new vxMaterial();
        mScene->mMaterials[mScene->mNumMaterials++] = material;

        // An empty name or path adds no property, so a reader of the material can tell "no
        // texture" from a texture with an empty path.
        if (m.alphamap[0]) AddString(material, m.alphamap, VX_MATKEY_TEXTURE(vxTextureType_Opacity, 0));
        if (m.texture[0]) AddString(material, m.texture, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        if (m.name[0]) AddString(material, m.name, VX_MATKEY_NAME);

        material->AddProperty(&m.ambient, 1, VX_MATKEY_COLOR_AMBIENT);
        material->AddProperty(&m.diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
        material->AddProperty(&m.specular, 1, VX_MATKEY_COLOR_SPECULAR);
        material->AddProperty(&m.emissive, 1, VX_MATKEY_COLOR_EMISSIVE);
        material->AddProperty(&m.shininess, 1, VX_MATKEY_SHININESS);
        material->AddProperty(&m.transparency, 1, VX_MATKEY_OPACITY);

        // A shininess of 0, as in the default material above, selects Gouraud; a positive value
        // selects Phong.
        const int shading = m.shininess > 0.f ? vxShadingMode_Phong : vxShadingMode_Gouraud;
        material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
    }
}

// Bones, nodes and animation channels are tied together by joint name, so this must run before the
// meshes, the skeleton and the animation are built. Parent names are left as they are.
void MS3DImporter::NumberRepeatedJointNames(Model& model) {
    std::vector<std::string> names;
    names.reserve(model.joints.size());
    for (const TempJoint& joint : model.joints) names.emplace_back(joint.name);
    // The length limit leaves room for the terminating zero in the fixed-size name field.
    const unsigned int renamed = NumberRepeatedNames(names, sizeof(TempJoint::name) - 1);
    if (!renamed) return;
    for (size_t i = 0; i < names.size(); ++i) {
        char* name = model.joints[i].name;
        if (names[i] == name) continue;
        // The extra byte copies the terminating zero; the limit passed above keeps the result
        // within the field.
        std::memcpy(name, names[i].c_str(), names[i].size() + 1);
    }
    LogWarn("Joints whose name an earlier joint has are numbered: ", renamed);
}

// Gives each triangle corner a mesh vertex of its own, as normals and texture coordinates are
// stored per triangle corner and not per vertex. Two triangles thus give 6 vertices, and the
// second face has the indices 3, 4 and 5. It also creates the scene root that BuildSkeleton hangs
// the joints under.
void MS3DImporter::BuildMeshes(const Model& model) {
    if (model.groups.empty()) {
        throw DeadlyImportError("MS3D: Didn't get any group records, file is malformed");
    }

    const size_t numJoints = model.joints.size();
    // The bone weights of the current mesh, by joint.
    std::vector<VertexBoneWeight> weights;
    // Groups may name the same triangles again, each getting bones of its own.
    SkinBudget skins(model.fileBytes);

    mScene->mNumMeshes = static_cast<unsigned int>(model.groups.size());
    // Null entries mean that a throw in the middle of the loop leaves no wild pointers in the
    // array.
    mScene->mMeshes = new vxMesh*[mScene->mNumMeshes]();

    for (size_t g = 0; g < model.groups.size(); ++g) {
        const TempGroup& group = model.groups[g];
        vxMesh* mesh = new vxMesh();
        mScene->mMeshes[g] = mesh;

        // The check applies when the scene has materials; without them the group's index is passed
        // on unchanged.
        if (mScene->mNumMaterials && group.mat >= mScene->mNumMaterials) {
            throw DeadlyImportError("MS3D: Encountered invalid material index, file is malformed");
        }
        mesh->mMaterialIndex = group.mat;
        mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;

        const unsigned int numFaces = static_cast<unsigned int>(group.triangles.size());
        mesh->mNumFaces = numFaces;
        mesh->mNumVertices = numFaces * 3;
        // A group without triangles still yields a mesh, so mesh numbers stay equal to group
        // numbers; its arrays are just not allocated.
        if (numFaces) {
            mesh->mFaces = new vxFace[numFaces];
            mesh->mVertices = new vxVector3D[mesh->mNumVertices];
            mesh->mNormals = new vxVector3D[mesh->mNumVertices];
            mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
        }
        mesh->mNumUVComponents[0] = 2;

        // Running corner number across the whole mesh; it is both the output vertex and the face
        // index.
        unsigned int n = 0;
        for (unsigned int f = 0; f < numFaces; ++f) {
            const uint32_t t = group.triangles[f];
            // Triangle, vertex and bone numbers come straight from the file and are checked before
            // they are used as indices.
            if (t >= model.triangles.size()) {
                throw DeadlyImportError("MS3D: Encountered invalid triangle index, file is malformed");
            }
            const TempTriangle& triangle = model.triangles[t];
            vxFace& face = mesh->mFaces[f];
            face.mIndices = new unsigned int[3];
            face.mNumIndices = 3;
            for (unsigned int i = 0; i < 3; ++i, ++n) {
                const uint32_t vi = triangle.indices[i];
                if (vi >= model.vertices.size()) {
                    throw DeadlyImportError("MS3D: Encountered invalid vertex index, file is malformed");
                }
                const TempVertex& v = model.vertices[vi];
                for (unsigned int slot = 0; slot < 4; ++slot) {
                    const int32_t id = v.bone_id[slot];
                    // -1 marks an unused slot. Other negative ids become huge in the unsigned
                    // comparison below (-2 turns into 4294967294) and are rejected there.
                    if (id == -1) continue;
                    if (static_cast<uint32_t>(id) >= numJoints) {
                        throw DeadlyImportError("MS3D: Encountered invalid bone index, file is malformed");
                    }
                    // The weight is recorded for corner n, not for file vertex vi, because a
                    // vertex shared by several triangles is repeated in the mesh.
                    weights.push_back(VertexBoneWeight{static_cast<uint32_t>(id), n, v.weights[slot]});
                }
                mesh->mVertices[n] = v.pos;
                mesh->mNormals[n] = triangle.normals[i];
                // The v axis is flipped: 0.25 in the file becomes 0.75.
                mesh->mTextureCoords[0][n] = vxVector3D(triangle.uv[i].x, 1.f - triangle.uv[i].y, 0.f);
                face.mIndices[i] = n;
            }
        }

        // Bones in ascending joint order, each with its weights in vertex order.
        const bool made = BuildBonesFromWeights(mesh, weights, skins, [&](uint32_t joint, vxBone& bone) {
            // The bone carries the joint's name, by which CollectChildJoints later finds it to set
            // its offset matrix.
            bone.mName.Set(model.joints[joint].name);
        });
        // The budget spans the groups of the file, so a later mesh can fail here because of what
        // earlier ones used.
        if (!made) {
            throw MemoryLimitError("MS3D: " + skins.Message());
        }
        // The vector is reused, and weights left over would end up in the next group's bones.
        weights.clear();
    }

    // The root refers to every mesh directly; the joint nodes added later carry no meshes.
    vxNode* root = new vxNode("<MS3DRoot>");
    mScene->mRootNode = root;
    root->mNumMeshes = mScene->mNumMeshes;
    root->mMeshes = new unsigned int[root->mNumMeshes];
    for (unsigned int i = 0; i < root->mNumMeshes; ++i) root->mMeshes[i] = i;
}

// Needs the root node and the bones made by BuildMeshes: the joint tree is attached to the former,
// and the walk fills in the offset matrices of the latter.
void MS3DImporter::BuildSkeleton(const Model& model) {
    vxNode* root = mScene->mRootNode;
    // Owned until the child array exists, so a failed allocation of that array does not leak the
    // node.
    std::unique_ptr<vxNode> owned(new vxNode());
    vxNode* jointRoot = owned.get();
    jointRoot->mParent = root;
    root->mChildren = new vxNode*[1];
    root->mChildren[0] = owned.release();
    root->mNumChildren = 1;

    // Collected while the node's name is empty: the top-level joints are those
    // with an empty parent name.
    CollectChildJoints(model.joints, jointRoot);
    jointRoot->mName.Set("<MS3DJointRoot>");
}

// Prepares the name lookups once, so the recursive walk need not search the joints or meshes at
// each node.
void MS3DImporter::CollectChildJoints(const std::vector<TempJoint>& joints, vxNode* node) {
    JointTree tree;
    tree.joints = &joints;
    for (uint32_t i = 0; i < joints.size(); ++i) {
        // Indices are pushed in file order, which becomes the order of sibling nodes.
        tree.byParent[joints[i].parentName].joints.push_back(i);
    }
    for (unsigned int m = 0; m < mScene->mNumMeshes; ++m) {
        const vxMesh* mesh = mScene->mMeshes[m];
        for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
            vxBone* bone = mesh->mBones[b];
            tree.bonesByName[std::string(bone->mName.data, bone->mName.length)].push_back(bone);
        }
    }
    CollectChildJoints(tree, node, vxMatrix4x4(), 0);
}

// Attaches the joints whose parent name is the name of this node, then descends into each of them.
// absTrafo is the accumulated rest transform of the node, and depth counts the levels below the
// joint root.
void MS3DImporter::CollectChildJoints(JointTree& tree, vxNode* node, const vxMatrix4x4& absTrafo,
                                      unsigned int depth) {
    const auto list = tree.byParent.find(std::string(node->mName.data));
    if (list == tree.byParent.end() || list->second.used == list->second.joints.size()) return;
    // Checked after the early return, so a node without children may still sit at the limit; this
    // bounds the recursion.
    if (depth >= kMaxJointDepth) {
        throw DeadlyImportError("MS3D: Joint hierarchy is nested too deeply, file is malformed");
    }

    // Children deeper down may take joints of this list (repeated names); each
    // joint is attached once.
    std::vector<std::unique_ptr<vxNode>> children;
    // The reference stays valid through the recursion, as the walk adds no entries to byParent.
    JointTree::Children& candidates = list->second;
    while (candidates.used < candidates.joints.size()) {
        // The counter moves on before the recursion below, so a descendant that reaches the same
        // list continues with the next joint and cannot attach this one again.
        const TempJoint& joint = (*tree.joints)[candidates.joints[candidates.used++]];

        // Children stay in owning pointers until the loop ends, since the recursion may throw.
        children.emplace_back(std::make_unique<vxNode>(joint.name));
        vxNode* child = children.back().get();
        child->mParent = node;
        child->mTransformation = RestTransformation(joint);

        // Parent first, then local: a joint at x = 2 under an unrotated parent at x = 3 ends up at
        // x = 5.
        const vxMatrix4x4 abs = absTrafo * child->mTransformation;
        const auto bones = tree.bonesByName.find(std::string(child->mName.data, child->mName.length));
        if (bones != tree.bonesByName.end()) {
            // The offset takes mesh space to joint space, hence the inverse of the absolute rest
            // transform. In the example above it moves points by -5 along x.
            vxMatrix4x4 offset = abs;
            offset.Inverse();
            for (vxBone* bone : bones->second) bone->mOffsetMatrix = offset;
        }
        CollectChildJoints(tree, child, abs, depth + 1);
    }

    // Allocated only now, because deeper levels may have taken joints from the same list and the
    // number of children was not known before.
    node->mChildren = new vxNode*[children.size()];
    for (std::unique_ptr<vxNode>& child : children) {
        node->mChildren[node->mNumChildren++] = child.release();
    }
}

// Creates one channel per joint that has keys. Channels name their joint as the skeleton nodes do,
// so the names must already be unique.
void MS3DImporter::BuildAnimation(const Model& model) {
    // Sizes the channel array; the test here must match the one that skips joints in the loop
    // below.
    unsigned int withKeys = 0;
    for (const TempJoint& joint : model.joints) {
        if (!joint.rotFrames.empty() || !joint.posFrames.empty()) ++withKeys;
    }
    // An animation needs at least one channel; a skeleton without keys has none.
    if (!withKeys) return;

    mScene->mAnimations = new vxAnimation*[1]{new vxAnimation()};
    vxAnimation* anim = mScene->mAnimations[0];
    mScene->mNumAnimations = 1;
    anim->mName.Set("<MS3DMasterAnim>");
    anim->mTicksPerSecond = model.animfps;

    anim->mChannels = new vxNodeAnim*[withKeys]();
    for (const TempJoint& joint : model.joints) {
        if (joint.rotFrames.empty() && joint.posFrames.empty()) continue;
        vxNodeAnim* channel = new vxNodeAnim();
        anim->mChannels[anim->mNumChannels++] = channel;
        channel->mNodeName.Set(joint.name);

        if (!joint.rotFrames.empty()) {
            // The rest rotation is the same for the whole track, so it is computed once.
            const vxMatrix3x3 rest = EulerRotation(joint.rotation);
            channel->mRotationKeys = new vxQuatKey[joint.rotFrames.size()];
            for (const TempKeyFrame& frame : joint.rotFrames) {
                // Seconds times frames per second gives ticks: at 24 fps a key at 0.5 s lands on
                // tick 12.
                const float time = model.animfps * frame.time;
                // Keys are relative to the rest pose. The key rotation is applied first and the
                // rest rotation after it, so a zero key gives the rest pose.
                const vxQuaternion q(rest * EulerRotation(frame.value));
                channel->mRotationKeys[channel->mNumRotationKeys++] = vxQuatKey(time, q);
            }
        }
        if (!joint.posFrames.empty()) {
            channel->mPositionKeys = new vxVectorKey[joint.posFrames.size()];
            for (const TempKeyFrame& frame : joint.posFrames) {
                const float time = model.animfps * frame.time;
                // Position keys are offsets too: a rest position of (1, 0, 0) with a key of (0, 2,
                // 0) gives (1, 2, 0).
                channel->mPositionKeys[channel->mNumPositionKeys++] = vxVectorKey(time, joint.position + frame.value);
            }
        }
    }
}

} // namespace Vorlix

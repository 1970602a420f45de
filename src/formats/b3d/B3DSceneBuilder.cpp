// B3D scene building: materials of BRUS entries, node transformations, key
// channels, and the assembly of the lists read into the scene.
#include "formats/b3d/B3DImporter.h"

#include "common/LeftHanded.h"
#include "common/ObjectNames.h"

#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Vorlix {

// Converts what the chunk reader collects into a finished scene. MakeMaterial, NodeTransformation
// and StoreKeys run during reading, each on a single entry. Assemble runs after the last chunk: it
// computes global matrices, has BuildMeshVertices give each mesh its own vertices and bones, has
// NumberSharedBoneNames tell apart bones of equal name, and then moves everything into the scene.
// The order matters, since bones need the global matrices, renaming needs the bones of all meshes,
// and both need the node list that the hand-over empties.
vxMaterial* B3DImporter::MakeMaterial(const std::string& name, const vxVector3D& color, float alpha, float shininess,
                                      int effects, const std::string* texture) {
    // Held by a unique_ptr until the end, so the material is freed if adding a property throws.
    std::unique_ptr<vxMaterial> material(new vxMaterial());

    const vxString matName(name);
    material->AddProperty(&matName, VX_MATKEY_NAME);

    const vxColor3D diffuse(color.x, color.y, color.z);
    material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&alpha, 1, VX_MATKEY_OPACITY);

    // One file value drives both the grey specular colour and the exponent: 0.5 gives a colour of
    // 0.5 in each channel and an exponent of 64.
    const vxColor3D specular(shininess, shininess, shininess);
    material->AddProperty(&specular, 1, VX_MATKEY_COLOR_SPECULAR);
    const float exponent = shininess * 128.f;
    material->AddProperty(&exponent, 1, VX_MATKEY_SHININESS);

    if (effects & 0x10) {
        const int twoSided = 1;
        material->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
    }
    // Null when the brush's first texture slot is -1 or the brushes have no slots; the material
    // then gets no texture property.
    if (texture) {
        const vxString file(*texture);
        material->AddProperty(&file, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
    }
    return material.release();
}

vxMatrix4x4 B3DImporter::NodeTransformation(const vxVector3D& position, const vxVector3D& scale,
                                            const vxQuaternion& rotation) {
    // Translation * rotation * scaling; the quaternion is used as read, not normalised.
    return vxMatrix4x4(scale, rotation, position);
}

namespace {

template <typename Key>
void ReplaceKeys(std::vector<Key>& keys, unsigned int& count, Key*& array) {
    // The new array is made before the old one is deleted, so a failed allocation leaves the
    // channel as it was. No keys give a null array and a count of 0.
    Key* replacement = keys.empty() ? nullptr : new Key[keys.size()];
    std::copy(keys.begin(), keys.end(), replacement);
    delete[] array;
    array = replacement;
    count = static_cast<unsigned int>(keys.size());
}

template <typename Key>
double LastKeyTime(const Key* keys, unsigned int count, double last) {
    // Looks at all keys instead of taking the last one, since nothing in the reader makes the
    // file's keys ascend in time.
    for (unsigned int i = 0; i < count; ++i) last = std::max(last, keys[i].mTime);
    return last;
}

double LastKeyTime(const vxNodeAnim& channel) {
    // The running maximum passes through all three key arrays, so the result is the latest time of
    // any kind, and 0 for a channel without keys.
    double last = 0.;
    last = LastKeyTime(channel.mPositionKeys, channel.mNumPositionKeys, last);
    last = LastKeyTime(channel.mRotationKeys, channel.mNumRotationKeys, last);
    return LastKeyTime(channel.mScalingKeys, channel.mNumScalingKeys, last);
}

} // namespace

void B3DImporter::StoreKeys(unsigned int nodeId, int flags, std::vector<vxVectorKey>& positions,
                            std::vector<vxVectorKey>& scalings, std::vector<vxQuatKey>& rotations) {
    NodeEntry& entry = mNodes[nodeId];
    // A node gets one channel, made at its first KEYS chunk and reused by later ones. A chunk with
    // flags 1 followed by one with flags 4 leaves both positions and rotations, while a second
    // chunk with flags 1 replaces the first one's positions.
    if (entry.channel < 0) {
        mNodeAnims.emplace_back(std::make_unique<vxNodeAnim>());
        mNodeAnims.back()->mNodeName = entry.node->mName;
        entry.channel = static_cast<int>(mNodeAnims.size() - 1);
    }
    vxNodeAnim* channel = mNodeAnims[static_cast<size_t>(entry.channel)].get();
    if (flags & 1) ReplaceKeys(positions, channel->mNumPositionKeys, channel->mPositionKeys);
    if (flags & 2) ReplaceKeys(scalings, channel->mNumScalingKeys, channel->mScalingKeys);
    if (flags & 4) ReplaceKeys(rotations, channel->mNumRotationKeys, channel->mRotationKeys);
}

void B3DImporter::BuildMeshVertices(size_t meshIndex, const std::vector<vxMatrix4x4>& globals,
                                    std::vector<VertexBoneWeight>& weights, SkinBudget& skins,
                                    std::vector<BoneOfNode>& bones) {
    vxMesh* mesh = mMeshes[meshIndex].get();
    const VertexFormat& format = mMeshFormats[meshIndex];
    // Every face corner becomes a vertex of its own, so two triangles give six vertices even if
    // they share an edge.
    const unsigned int numVertices = 3 * mesh->mNumFaces;
    if (!numVertices) return;

    mesh->mVertices = new vxVector3D[numVertices];
    // Normals and texture coordinates are allocated only if the format stored for this mesh has
    // them; the loop below tests these pointers.
    if (format.flags & 1) mesh->mNormals = new vxVector3D[numVertices];
    if (format.texCoordSets) mesh->mTextureCoords[0] = new vxVector3D[numVertices];
    mesh->mNumVertices = numVertices;

    // The caller passes the same vector for each mesh to reuse its memory, so the previous mesh's
    // weights must go first.
    weights.clear();
    unsigned int k = 0;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        for (unsigned int i = 0; i < face.mNumIndices; ++i, ++k) {
            const Vertex& v = mVertices[face.mIndices[i]];
            mesh->mVertices[k] = v.vertex;
            if (mesh->mNormals) mesh->mNormals[k] = v.normal;
            if (mesh->mTextureCoords[0]) mesh->mTextureCoords[0][k] = v.texcoords;
            // The index into mVertices is replaced by the corner's number in this mesh. This works
            // only once per mesh, because a second pass would take the new numbers for indices
            // into mVertices.
            face.mIndices[i] = k;
            // Stopping at the first zero is enough, because ReadBONE fills the slots from the
            // front.
            for (int slot = 0; slot < 4 && v.weights[slot] != 0.f; ++slot) {
                weights.push_back(VertexBoneWeight{v.bones[slot], k, v.weights[slot]});
            }
        }
    }
    // One bone per node, in ascending node id, with its weights in vertex order.
    const bool made = BuildBonesFromWeights(mesh, weights, skins, [&](uint32_t node, vxBone& bone) {
        bone.mName = mNodes[node].node->mName;
        // The inverse of the node's global matrix takes a point from the root's space into the
        // node's own. A node moved globally by (0, 5, 0) gets an offset that moves by (0, -5, 0).
        bone.mOffsetMatrix = globals[node];
        bone.mOffsetMatrix.Inverse();
        // The pointer is kept so that NumberSharedBoneNames can rename this bone once the bones of
        // all meshes are known.
        bones.push_back(BoneOfNode{meshIndex, &bone, node});
    });
    if (!made) Fail(skins.Message());
}

void B3DImporter::NumberSharedBoneNames(const std::vector<BoneOfNode>& bones) {
    // A mesh's bones of two nodes of one name: the later node, its channel and
    // its bones get a numbered name, so that each bone names its own node.
    std::vector<unsigned char> renumber(mNodes.size());
    bool any = false;
    std::unordered_map<std::string, uint32_t> nodeOfName;
    for (size_t i = 0; i < bones.size(); ++i) {
        // Names have to differ only within a mesh, so the map starts afresh at each new one. This
        // relies on a mesh's bones standing next to each other in the list, as BuildMeshVertices
        // appends them.
        if (i == 0 || bones[i].mesh != bones[i - 1].mesh) nodeOfName.clear();
        const vxString& name = bones[i].bone->mName;
        // emplace keeps an existing entry, so this yields the first node seen under the name. If
        // nodes 3 and 7 are both called "arm" and have bones in one mesh, 3 stays in the map and 7
        // is marked.
        const auto first = nodeOfName.emplace(std::string(name.data, name.length), bones[i].node).first;
        if (first->second != bones[i].node) {
            renumber[bones[i].node] = 1;
            any = true;
        }
    }
    if (!any) return;

    std::unordered_set<std::string> taken;
    // Holds the names of all nodes, not just those with bones, so that a numbered name cannot
    // match any other node.
    for (const NodeEntry& entry : mNodes) taken.emplace(entry.node->mName.data, entry.node->mName.length);
    std::unordered_map<std::string, unsigned int> lastNumber;
    unsigned int renamed = 0;
    for (size_t id = 0; id < mNodes.size(); ++id) {
        if (!renumber[id]) continue;
        NodeEntry& entry = mNodes[id];
        const std::string name(entry.node->mName.data, entry.node->mName.length);
        const std::string made =
            NumberedName(name, lastNumber[name], [&](const std::string& n) { return taken.count(n) != 0; });
        // Recorded at once, so a later node in this loop cannot be given the same name.
        taken.insert(made);
        entry.node->mName.Set(made);
        // The channel finds its node by name, so it has to follow the change.
        if (entry.channel >= 0) mNodeAnims[static_cast<size_t>(entry.channel)]->mNodeName = entry.node->mName;
        ++renamed;
    }
    // Goes over the bones of all meshes, since a node marked because of one mesh may also have
    // bones in others where its name was unique.
    for (const BoneOfNode& b : bones) {
        if (renumber[b.node]) b.bone->mName = mNodes[b.node].node->mName;
    }
    LogWarn("Nodes whose name another bone of the same mesh has are numbered: ", renamed);
}

void B3DImporter::Assemble(vxScene* scene) {
    if (mNodes.empty()) Fail("No nodes");
    if (mMeshes.empty()) Fail("No meshes");

    // A parent is always read before its children.
    std::vector<vxMatrix4x4> globals(mNodes.size());
    for (size_t i = 0; i < mNodes.size(); ++i) {
        const NodeEntry& entry = mNodes[i];
        // Multiplies the parent's global matrix by the local one: a parent moved by (1, 0, 0) and
        // a child by (0, 2, 0) put the child at (1, 2, 0).
        globals[i] = entry.parent < 0 ? entry.node->mTransformation
                                      : globals[static_cast<size_t>(entry.parent)] * entry.node->mTransformation;
    }

    std::vector<VertexBoneWeight> weights;
    std::vector<BoneOfNode> bones;
    SkinBudget skins(mFileSize);
    for (const NodeEntry& entry : mNodes) {
        for (const unsigned int m : entry.meshes) BuildMeshVertices(m, globals, weights, skins, bones);
    }
    NumberSharedBoneNames(bones);

    // Every array is allocated before any ownership moves, so a failed
    // allocation leaves every object with exactly one owner.
    std::vector<std::unique_ptr<vxNode*[]>> childArrays(mNodes.size());
    std::vector<std::unique_ptr<unsigned int[]>> meshArrays(mNodes.size());
    for (size_t i = 0; i < mNodes.size(); ++i) {
        const NodeEntry& entry = mNodes[i];
        if (!entry.children.empty()) childArrays[i].reset(new vxNode*[entry.children.size()]);
        if (!entry.meshes.empty()) meshArrays[i].reset(new unsigned int[entry.meshes.size()]);
    }
    // Meshes without a brush have material index 0, which needs an entry to point to even if the
    // file has no brushes.
    if (mMaterials.empty()) mMaterials.emplace_back(std::make_unique<vxMaterial>());
    std::unique_ptr<vxMaterial*[]> materials(new vxMaterial*[mMaterials.size()]);
    std::unique_ptr<vxMesh*[]> meshes(new vxMesh*[mMeshes.size()]);
    // An animation is made only if the file has exactly one ANIM chunk and at least one channel.
    // Otherwise the collected animations and channels are freed by the clear() calls at the end.
    const bool animated = mAnimations.size() == 1 && !mNodeAnims.empty();
    std::unique_ptr<vxAnimation*[]> animations;
    std::unique_ptr<vxNodeAnim*[]> channels;
    if (animated) {
        animations.reset(new vxAnimation*[1]);
        channels.reset(new vxNodeAnim*[mNodeAnims.size()]);
    }

    // The node tree: children are owned by their parents from here on; the
    // first top-level node is the root, later top-level nodes are dropped with
    // their subtrees (their meshes stay in the scene's list).
    for (size_t i = 0; i < mNodes.size(); ++i) {
        NodeEntry& entry = mNodes[i];
        vxNode* node = entry.node.get();
        if (!entry.children.empty()) {
            node->mChildren = childArrays[i].release();
            node->mNumChildren = static_cast<unsigned int>(entry.children.size());
            for (unsigned int c = 0; c < node->mNumChildren; ++c) {
                // Children are linked through get() while the list still owns them. Releasing them
                // in this loop would leave null pointers for parents handled later.
                node->mChildren[c] = mNodes[entry.children[c]].node.get();
            }
        }
        if (!entry.meshes.empty()) {
            node->mMeshes = meshArrays[i].release();
            node->mNumMeshes = static_cast<unsigned int>(entry.meshes.size());
            std::copy(entry.meshes.begin(), entry.meshes.end(), node->mMeshes);
        }
    }
    for (NodeEntry& entry : mNodes) {
        if (entry.parent >= 0) entry.node.release();
    }
    // The first node read has no parent, because a parent enters the list before its children, so
    // the loop above did not release it.
    scene->mRootNode = mNodes[0].node.release();
    mNodes.clear();

    scene->mMaterials = materials.release();
    // Moved in list order, so the material indices stored in the meshes stay valid. The meshes
    // below keep their order for the same reason, as nodes refer to them by index.
    for (std::unique_ptr<vxMaterial>& m : mMaterials) scene->mMaterials[scene->mNumMaterials++] = m.release();
    mMaterials.clear();

    scene->mMeshes = meshes.release();
    for (std::unique_ptr<vxMesh>& m : mMeshes) scene->mMeshes[scene->mNumMeshes++] = m.release();
    mMeshes.clear();

    if (animated) {
        // Keys may run past the frame count the ANIM chunk gives; the animation lasts to its last key.
        vxAnimation& source = *mAnimations[0];
        for (const std::unique_ptr<vxNodeAnim>& c : mNodeAnims) {
            const double last = LastKeyTime(*c);
            // Only ever lengthens: 50 frames with a last key at 60 give 60, while 100 frames with
            // the same key stay at 100.
            if (last > source.mDuration) source.mDuration = last;
        }
        vxAnimation* anim = mAnimations[0].release();
        scene->mAnimations = animations.release();
        scene->mAnimations[0] = anim;
        scene->mNumAnimations = 1;
        anim->mChannels = channels.release();
        for (std::unique_ptr<vxNodeAnim>& c : mNodeAnims) anim->mChannels[anim->mNumChannels++] = c.release();
    }
    mAnimations.clear();
    mNodeAnims.clear();

    // From the file's left-handed, clockwise convention into ours.
    LeftHanded::ConvertScene(scene);
}

} // namespace Vorlix

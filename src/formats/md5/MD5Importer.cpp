/*
 * Builds a scene from Doom 3 MD5 files: a node tree from the joints, skinned triangle meshes and
 * one material per mesh. InternReadFile picks the parts to load from the file extension, and the
 * loaders share mScene, mIOSystem, mBaseName and the text buffer mBuffer. For a mesh file,
 * LoadMD5MeshFile parses the buffer, then AttachChilds_Mesh computes the joint matrices that
 * BuildMesh later uses for its bones. MakeDataUnique must run on a mesh before BuildMesh, because
 * it gives every triangle corner a vertex of its own. Errors are thrown, and the buffer is
 * released on that path too.
 */
#include "formats/md5/MD5Importer.h"
#include "formats/md5/MD5JointTree.h"

#include "common/RemoveComments.h"
#include "common/ScopedStream.h"

#include <vorlix/Importer.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>

#include <cmath>
#include <limits>
#include <memory>

namespace Vorlix {

template <> const std::string LogFunctions<MD5Importer>::log_prefix = "[MD5] ";

namespace {

const vxImporterDesc kDesc = {"Doom 3 / MD5 Mesh Importer", "", "", "", vxImporterFlags_SupportBinaryFlavour,
                              0, 0, 0, 0, "md5mesh md5camera md5anim"};

// Weights of this size or less do not move a vertex.
constexpr float kWeightEpsilon = 1e-5f;

// BuildMesh applies this same test when it counts weights per joint and when it stores them, so
// both passes must keep using it or the bone arrays would no longer fit. The bounds are not
// symmetric: exactly 1e-5 counts, exactly -1e-5 does not.
inline bool IsSignificant(float weight) {
    return weight >= kWeightEpsilon || weight < -kWeightEpsilon;
}

/** The w that completes a unit quaternion from x, y, z; 0 when they are too long. */
inline float CompleteW(const vxVector3D& v) {
    // For (0.6, 0, 0) this is 1 - 0.36 = 0.64, giving w = 0.8. Rounding in the file can push the
    // sum of squares above 1, and the root of a negative number would put NaN into every vertex of
    // the joint.
    const float t = 1.f - v.x * v.x - v.y * v.y - v.z * v.z;
    return t < 0.f ? 0.f : std::sqrt(t);
}

} // namespace

MD5Importer::MD5Importer()
    : mBufferSize(0), mScene(nullptr), mIOSystem(nullptr), mHadMesh(false), mHadAnim(false), mHadCamera(false),
      mNoAnimAutoload(false) {}

MD5Importer::~MD5Importer() = default;

bool MD5Importer::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    return CanReadByExtensionOrToken(file, io, checkSignature, {"md5anim", "md5mesh", "md5camera"}, {"MD5Version"});
}

void MD5Importer::SetupProperties(const Importer* importer) {
    // Unset means 0, so a mesh is loaded together with its animation unless the user turns that
    // off.
    mNoAnimAutoload = importer->GetPropertyInteger(VX_CONFIG_IMPORT_MD5_NO_ANIM_AUTOLOAD, 0) != 0;
}

const vxImporterDesc* MD5Importer::GetInfo() const {
    return &kDesc;
}

void MD5Importer::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    mScene = scene;
    mIOSystem = io;
    // Cleared for each file, since the same importer object may read several and the checks at the
    // end rely on these flags.
    mHadMesh = mHadAnim = mHadCamera = false;

    const std::string::size_type dot = file.find_last_of('.');
    // The dot stays in the base name, so a part's path is the base plus its extension:
    // "imp.md5mesh" gives "imp.", and adding "md5mesh" leads back to the file.
    mBaseName = dot == std::string::npos ? file : file.substr(0, dot + 1);

    const std::string extension = GetExtension(file);
    try {
        // With autoload on, every extension but md5camera and md5anim loads mesh and animation,
        // even an empty one. The branches after that decide by extension alone and matter for
        // md5anim or when autoload is off. An extension none of them knows loads nothing and ends
        // in the "valid contents" error below.
        if (extension == "md5camera") {
            LoadMD5CameraFile();
        } else if (!mNoAnimAutoload && extension != "md5anim") {
            LoadMD5MeshFile();
            LoadMD5AnimFile();
        } else if (extension.empty()) {
            throw DeadlyImportError("Failure, need file extension to determine MD5 part type");
        } else if (extension == "md5anim") {
            LoadMD5AnimFile();
        } else if (extension == "md5mesh") {
            LoadMD5MeshFile();
        }
    } catch (...) {
        // The importer outlives this call, so the file text is dropped before the error is passed
        // on.
        UnloadFileFromMemory();
        throw;
    }
    UnloadFileFromMemory();

    if (!mHadMesh && !mHadAnim && !mHadCamera) {
        throw DeadlyImportError("Failed to read valid contents out of this MD5* file");
    }

    // z up to y up: (x, y, z) becomes (x, z, -y).
    if (mScene->mRootNode) {
        mScene->mRootNode->mTransformation =
            vxMatrix4x4(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
    }
    // A mesh file without a usable mesh leaves a scene of nodes only.
    if (!mHadMesh || !mScene->mNumMeshes) {
        // This also marks a scene for which no mesh file could be opened, such as one made from an
        // animation alone.
        mScene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
    }
}

// Returns false for a file that is absent or empty and then leaves the current buffer as it was; a
// file too large for 32-bit sizes throws instead.
bool MD5Importer::LoadFileIntoMemory(const std::string& path) {
    ScopedStream stream = OpenScoped(mIOSystem, path);
    if (!stream || !stream->FileSize()) return false;
    UnloadFileFromMemory();
    const size_t size = stream->FileSize();
    if (size >= std::numeric_limits<uint32_t>::max()) {
        throw DeadlyImportError("MD5: File is too large");
    }
    // One byte more than the file, so that the text ends in NUL even when the read fills the whole
    // size.
    mBuffer.assign(size + 1, '\0');
    const size_t read = stream->Read(mBuffer.data(), 1, size);
    // A short read ends the text where the data ends.
    mBufferSize = static_cast<uint32_t>(read < size ? read : size);
    mBuffer[mBufferSize] = '\0';
    CommentRemover::RemoveLineComments("//", mBuffer.data(), ' ');
    return true;
}

void MD5Importer::UnloadFileFromMemory() {
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<char>().swap(mBuffer);
    mBufferSize = 0;
}

// ---------------------------------------------------------------------------
// Mesh files

void MD5Importer::LoadMD5MeshFile() {
    const std::string path = mBaseName + "md5mesh";
    // Only a warning, because the animation may still load; InternReadFile throws if no part was
    // read at all.
    if (!LoadFileIntoMemory(path)) {
        LogWarn("Failed to access MD5MESH file: ", path);
        return;
    }
    // Set as soon as the file opens, so a file with joints but no usable mesh still counts as
    // read.
    mHadMesh = true;

    MD5::MD5Parser parser(mBuffer.data(), mBufferSize);
    MD5::MD5MeshParser meshParser(parser.mSections);
    parser.RequireContentWithoutVersion(!meshParser.mJoints.empty() || !meshParser.mMeshes.empty());

    vxNode* root = new vxNode("<MD5_Root>");
    mScene->mRootNode = root;
    root->mNumChildren = 2;
    root->mChildren = new vxNode*[2]();
    vxNode* meshNode = root->mChildren[0] = new vxNode("<MD5_Mesh>");
    meshNode->mParent = root;
    vxNode* hierarchy = root->mChildren[1] = new vxNode("<MD5_Hierarchy>");
    hierarchy->mParent = root;
    // Has to come before BuildMesh, which copies the inverse joint matrices computed here into the
    // bones.
    AttachChilds_Mesh(-1, hierarchy, meshParser.mJoints);

    unsigned int count = 0;
    for (const MD5::MeshDesc& mesh : meshParser.mMeshes) {
        // The loop that builds the meshes skips by the same condition; the two must agree, or the
        // arrays sized by this count would overflow or keep null entries.
        if (!mesh.mFaces.empty() && !mesh.mVertices.empty()) ++count;
    }
    if (!count) return;

    // The pointers start as null, so if a later mesh throws, the scene holds no uninitialized
    // entries.
    mScene->mMeshes = new vxMesh*[count]();
    mScene->mNumMeshes = count;
    mScene->mMaterials = new vxMaterial*[count]();
    mScene->mNumMaterials = count;
    meshNode->mNumMeshes = count;
    meshNode->mMeshes = new unsigned int[count];
    for (unsigned int i = 0; i < count; ++i) meshNode->mMeshes[i] = i;

    // Vertices may share weight ranges; the total work on them stays within
    // one weight reference per byte of the file.
    uint64_t weightBudget = mBufferSize;
    unsigned int n = 0;
    for (MD5::MeshDesc& mesh : meshParser.mMeshes) {
        if (mesh.mFaces.empty() || mesh.mVertices.empty()) continue;
        // Runs before the weight references are counted, since each copied vertex repeats the
        // weight range of its source and adds to the work.
        MakeDataUnique(mesh);

        // Summed in 64 bits so that large counts cannot wrap around and slip under the budget.
        // With a 1000 byte file, a first mesh with 600 references leaves 400 for all later ones.
        uint64_t references = 0;
        for (const MD5::VertexDesc& vertex : mesh.mVertices) references += vertex.mNumWeights;
        if (references > weightBudget) {
            throw DeadlyImportError("MD5MESH: Too many vertex weights for the size of the file");
        }
        weightBudget -= references;

        mScene->mMeshes[n] = BuildMesh(mesh, meshParser.mJoints);
        mScene->mMeshes[n]->mMaterialIndex = n;
        mScene->mMaterials[n] = BuildMaterial(mesh);
        ++n;
    }
}

// Joint positions and rotations in the file are relative to the model, while nodes need them
// relative to their parent. Each call stores the joint's absolute matrix and its inverse, then
// multiplies by the parent's inverse: a parent at (0, 0, 5) and a child at (0, 0, 7), both
// unrotated, give the child node (0, 0, 2). The parent's inverse must therefore be ready before
// its children are visited.
void MD5Importer::AttachChilds_Mesh(int parentId, vxNode* parent, std::vector<MD5::BoneDesc>& joints) {
    MD5::AttachJointTree(joints, parentId, parent, [&](uint32_t i, int parentJoint, vxNode* node) {
        MD5::BoneDesc& joint = joints[i];
        const vxVector3D& r = joint.mRotation;
        const float t = 1.f - r.x * r.x - r.y * r.y - r.z * r.z;
        // The negative w gives the same rotation as the conjugate of the quaternion with positive
        // w. BuildMesh rotates weight offsets by that conjugate, so the sign here and the product
        // order there must change together, or the skin would no longer fit the skeleton.
        const vxQuaternion rotation(t < 0.f ? -0.f : -std::sqrt(t), r.x, r.y, r.z);
        joint.mTransform = vxMatrix4x4(rotation.GetMatrix());
        joint.mTransform.a4 = joint.mPosition.x;
        joint.mTransform.b4 = joint.mPosition.y;
        joint.mTransform.c4 = joint.mPosition.z;
        joint.mInverseTransform = joint.mTransform;
        joint.mInverseTransform.Inverse();

        if (parentJoint == -1) {
            node->mTransformation = joint.mTransform;
        } else {
            node->mTransformation = joints[static_cast<size_t>(parentJoint)].mInverseTransform * joint.mTransform;
        }
    });
}

// Rewrites the mesh so that no two corners share a vertex, and reverses the winding of each
// triangle. The first corner to use a vertex keeps it, and later ones get a copy. Faces (0, 1, 2)
// and (0, 2, 3) on four vertices become (0, 1, 2) and (4, 5, 3) on six, and after the swap (2, 1,
// 0) and (3, 5, 4).
void MD5Importer::MakeDataUnique(MD5::MeshDesc& mesh) {
    const size_t numVertices = mesh.mVertices.size();
    const size_t numCorners = mesh.mFaces.size() * 3;
    const size_t kept = std::min(numVertices, numCorners);

    // Which of the vertices as read any corner uses.
    std::vector<uint8_t> used(kept, 0);
    // All faces are checked before anything is changed. An index must also lie below the corner
    // count, because the resize below cuts off vertices past it.
    for (const MD5::FaceDesc& face : mesh.mFaces) {
        if (face.mNumIndices != 3) {
            throw DeadlyImportError("MD5MESH: A triangle has no tri line (numtris is larger than the triangles given)");
        }
        for (const uint32_t index : face.mIndices) {
            if (index >= numVertices || index >= numCorners) {
                throw DeadlyImportError("MD5MESH: Invalid vertex index");
            }
            used[index] = 1;
        }
    }

    // Copies go to the slots of unused vertices first, then past the vertices
    // as read; both together make exactly one slot per corner.
    mesh.mVertices.resize(numCorners);
    size_t nextUnused = 0;
    size_t nextNew = numVertices;
    // Both cursors only move forward, so all calls together take linear time. Slots in use are
    // skipped, which keeps every source vertex intact until its last copy is made.
    auto freeSlot = [&]() -> size_t {
        while (nextUnused < kept && used[nextUnused]) ++nextUnused;
        if (nextUnused < kept) return nextUnused++;
        if (nextNew >= numCorners) throw DeadlyImportError("MD5MESH: Invalid vertex index");
        return nextNew++;
    };

    std::vector<uint8_t> taken(kept, 0);
    for (MD5::FaceDesc& face : mesh.mFaces) {
        for (uint32_t& index : face.mIndices) {
            // Each corner is visited once and its index read before it is replaced, so the index
            // is still one of the original ones and fits the array.
            if (!taken[index]) {
                taken[index] = 1;
                continue;
            }
            const size_t slot = freeSlot();
            mesh.mVertices[slot] = mesh.mVertices[index];
            index = static_cast<uint32_t>(slot);
        }
        std::swap(face.mIndices[0], face.mIndices[2]);
    }
}

vxMesh* MD5Importer::BuildMesh(MD5::MeshDesc& desc, std::vector<MD5::BoneDesc>& joints) {
    // Held by a smart pointer because the checks below may throw; ownership passes to the caller
    // at the end.
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    const unsigned int numVertices = static_cast<unsigned int>(desc.mVertices.size());
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    mesh->mNumVertices = numVertices;
    mesh->mVertices = new vxVector3D[numVertices];
    mesh->mTextureCoords[0] = new vxVector3D[numVertices];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned int i = 0; i < numVertices; ++i) {
        const vxVector2D& uv = desc.mVertices[i].mUV;
        // Flips v, so 0.25 in the file becomes 0.75.
        mesh->mTextureCoords[0][i] = vxVector3D(uv.x, 1.f - uv.y, 0.f);
    }

    const size_t numWeights = desc.mWeights.size();
    for (const MD5::VertexDesc& vertex : desc.mVertices) {
        // Compares by subtraction, since first plus count could wrap around and pass. Once this
        // loop is through, the weight loops below can index without checks; a vertex without
        // weights may carry any first index, as it never reads one.
        if (vertex.mNumWeights &&
            (vertex.mFirstWeight > numWeights || vertex.mNumWeights > numWeights - vertex.mFirstWeight)) {
            throw DeadlyImportError("MD5MESH: Invalid weight index");
        }
    }

    auto weightSum = [&](const MD5::VertexDesc& vertex) {
        float sum = 0.f;
        for (uint32_t w = vertex.mFirstWeight; w < vertex.mFirstWeight + vertex.mNumWeights; ++w) {
            sum += desc.mWeights[w].mWeight;
        }
        return sum;
    };

    // Significant weights per joint, of the vertices whose weights do not cancel out.
    std::vector<uint32_t> perJoint(joints.size(), 0);
    for (const MD5::VertexDesc& vertex : desc.mVertices) {
        if (weightSum(vertex) == 0.f) continue;
        for (uint32_t w = vertex.mFirstWeight; w < vertex.mFirstWeight + vertex.mNumWeights; ++w) {
            const MD5::WeightDesc& weight = desc.mWeights[w];
            if (!IsSignificant(weight.mWeight)) continue;
            if (weight.mJoint >= joints.size()) {
                throw DeadlyImportError("MD5MESH: Invalid joint index in a weight");
            }
            // Becomes the exact size of the joint's weight array, so the skips above must match
            // those of the loop that fills it.
            ++perJoint[weight.mJoint];
        }
    }

    unsigned int numBones = 0;
    for (const uint32_t n : perJoint) numBones += n ? 1 : 0;
    if (numBones) {
        mesh->mNumBones = numBones;
        mesh->mBones = new vxBone*[numBones]();
        unsigned int b = 0;
        for (size_t j = 0; j < joints.size(); ++j) {
            if (!perJoint[j]) continue;
            MD5::BoneDesc& joint = joints[j];
            vxBone* bone = mesh->mBones[b] = new vxBone();
            bone->mName = vxString(joint.mName);
            bone->mOffsetMatrix = joint.mInverseTransform;
            bone->mWeights = new vxVertexWeight[perJoint[j]];
            // The joints are shared by all meshes, so this index is valid only for the mesh being
            // built. Joints without weights keep an old value, which is not read because no
            // significant weight refers to them.
            joint.mBoneIndex = b++;
            joint.mRotationQuat = vxQuaternion(CompleteW(joint.mRotation), joint.mRotation.x, joint.mRotation.y,
                                               joint.mRotation.z);
        }
    }

    for (unsigned int i = 0; i < numVertices; ++i) {
        const MD5::VertexDesc& vertex = desc.mVertices[i];
        const uint32_t end = vertex.mFirstWeight + vertex.mNumWeights;
        const float sum = weightSum(vertex);
        // Skipping avoids a division by zero below; the vertex stays in the mesh with its initial
        // position and no bone weights, so the face indices remain valid.
        if (sum == 0.f) {
            LogError("MD5MESH: The sum of all vertex bone weights is 0");
            continue;
        }
        vxVector3D& position = mesh->mVertices[i];
        for (uint32_t w = vertex.mFirstWeight; w < end; ++w) {
            const MD5::WeightDesc& weight = desc.mWeights[w];
            if (!IsSignificant(weight.mWeight)) continue;
            const MD5::BoneDesc& joint = joints[weight.mJoint];
            vxQuaternion conjugate = joint.mRotationQuat;
            conjugate.Conjugate();
            const vxQuaternion rotated =
                conjugate * vxQuaternion(0.f, weight.mOffset.x, weight.mOffset.y, weight.mOffset.z) *
                joint.mRotationQuat;
            // The offset is in joint space: it is rotated, moved to the joint's position and
            // blended by weight to give the bind pose.
            position += (vxVector3D(rotated.x, rotated.y, rotated.z) + joint.mPosition) * weight.mWeight;

            vxBone* bone = mesh->mBones[joint.mBoneIndex];
            // The bone's weight count doubles as the write position. Dividing by the sum makes the
            // weights of a vertex add up to about 1: 0.5 and 1.5 are stored as 0.25 and 0.75.
            bone->mWeights[bone->mNumWeights++] = vxVertexWeight(i, weight.mWeight / sum);
        }
    }

    mesh->mNumFaces = static_cast<unsigned int>(desc.mFaces.size());
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        // The indices already point to the unique vertices and have their winding reversed, so
        // they are copied as they are.
        for (unsigned int c = 0; c < 3; ++c) face.mIndices[c] = desc.mFaces[f].mIndices[c];
    }
    return mesh.release();
}

// A shader name that is empty or has a dot anywhere is taken as the diffuse texture itself, and no
// material name is set. Otherwise it is a base name for four textures: "models/imp" gives
// "models/imp_d.tga" for diffuse, and so on, and also names the material.
vxMaterial* MD5Importer::BuildMaterial(const MD5::MeshDesc& desc) {
    std::unique_ptr<vxMaterial> material(new vxMaterial());
    // Leaves room for the terminating NUL in a string of VX_MAXLEN characters.
    constexpr size_t kMaxLength = VX_MAXLEN - 1;
    const std::string shader = desc.mShader.substr(0, kMaxLength);

    if (shader.empty() || shader.find('.') != std::string::npos) {
        const vxString name(shader);
        material->AddProperty(&name, VX_MATKEY_TEXTURE(vxTextureType_Diffuse, 0));
        return material.release();
    }

    struct Map {
        const char* suffix;
        vxTextureType type;
    };
    static const Map kMaps[] = {{"_local.tga", vxTextureType_Normals},
                                {"_s.tga", vxTextureType_Specular},
                                {"_d.tga", vxTextureType_Diffuse},
                                {"_h.tga", vxTextureType_Height}};
    for (const Map& map : kMaps) {
        std::string file = shader + map.suffix;
        // A name that has no room for the suffix is used without it rather than with a cut-off
        // ending.
        if (file.size() > kMaxLength) file = shader;
        const vxString value(file);
        material->AddProperty(&value, VX_MATKEY_TEXTURE(map.type, 0));
    }
    const vxString name(shader);
    material->AddProperty(&name, VX_MATKEY_NAME);
    return material.release();
}

} // namespace Vorlix

/*
 * Holds three independent scene conversions, each switched on by its own flag: mirroring along z
 * to change handedness, flipping the v texture coordinate, and reversing the index order of faces.
 * Each Execute walks the scene's arrays, skips null ones and edits the data in place. The
 * mirroring step leaves face indices and texture coordinates alone, so the other two have to be
 * requested separately. Material changes of the first two go through NegateFloatsOfProperties,
 * which flips signs directly in the raw property bytes.
 */
#include "postprocess/ConvertToLHProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"

#include <cstring>

namespace Vorlix {

namespace {

// S * M * S with S = diag(1, 1, -1, 1): row c and column 3 change sign, c3 stays.
void MirrorZ(vxMatrix4x4& m) {
    // c3 lies in both the row and the column, so its two sign changes cancel. A translation (1, 2,
    // 3) becomes (1, 2, -3), while a scaling along z is kept.
    m.c1 = -m.c1;
    m.c2 = -m.c2;
    m.c4 = -m.c4;
    m.a3 = -m.a3;
    m.b3 = -m.b3;
    m.d3 = -m.d3;
}

inline bool KeyIs(const vxMaterialProperty* prop, const char* key) {
    const size_t n = std::strlen(key);
    // The lengths are compared first, so a key that is merely a prefix of the other does not
    // match.
    return prop->mKey.length == n && std::memcmp(prop->mKey.data, key, n) == 0;
}

// Goes through memcpy because the property data is a char buffer that need not be aligned for a
// float.
inline void NegateFloatAt(char* data, unsigned int pos) {
    float f;
    std::memcpy(&f, data + pos, 4);
    f = -f;
    std::memcpy(data + pos, &f, 4);
}

// Negates the floats at byte offsets posA and posB (posB < 0: none) of every
// property with the key that holds float words, at least minLength bytes.
// Other properties of the key are malformed and left alone.
void NegateFloatsOfProperties(vxMaterial* material, const char* key, unsigned int minLength, unsigned int posA,
                              int posB) {
    if (!material || !material->mProperties) return;
    for (unsigned int i = 0; i < material->mNumProperties; ++i) {
        vxMaterialProperty* prop = material->mProperties[i];
        // minLength must cover the last float touched, since the offsets are not checked again:
        // callers pass 12 for offset 8 and 20 for offset 16.
        if (!prop || !KeyIs(prop, key) || !prop->mData || prop->mDataLength < minLength) continue;
        if (prop->mType != vxPropertyTypeInfo_Float && prop->mType != vxPropertyTypeInfo_Buffer) continue;
        NegateFloatAt(prop->mData, posA);
        if (posB >= 0) NegateFloatAt(prop->mData, static_cast<unsigned int>(posB));
    }
}

} // namespace

// ---------------------------------------------------------------------------

MakeLeftHandedProcess::MakeLeftHandedProcess() = default;
MakeLeftHandedProcess::~MakeLeftHandedProcess() = default;

bool MakeLeftHandedProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_MakeLeftHanded) != 0;
}

// Transforms and geometry have to be mirrored together: with S as the mirror, S*M*S applied to S*v
// gives S*(M*v), the mirrored result. The order of the blocks is free, as each changes data of its
// own.
void MakeLeftHandedProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("MakeLeftHandedProcess begin");
    if (scene) {
        if (scene->mRootNode) ProcessNode(scene->mRootNode, vxMatrix4x4());
        if (scene->mMeshes) {
            for (unsigned int i = 0; i < scene->mNumMeshes; ++i) ProcessMesh(scene->mMeshes[i]);
        }
        if (scene->mMaterials) {
            for (unsigned int i = 0; i < scene->mNumMaterials; ++i) ProcessMaterial(scene->mMaterials[i]);
        }
        if (scene->mAnimations) {
            for (unsigned int a = 0; a < scene->mNumAnimations; ++a) {
                vxAnimation* anim = scene->mAnimations[a];
                if (!anim || !anim->mChannels) continue;
                for (unsigned int c = 0; c < anim->mNumChannels; ++c) ProcessAnimation(anim->mChannels[c]);
            }
        }
    }
    DefaultLogger::get()->debug("MakeLeftHandedProcess finished");
}

// Each local matrix can be converted alone: S*S is the identity, so (S*A*S)*(S*B*S) equals
// S*(A*B)*S. That is why the parent transform goes unused.
void MakeLeftHandedProcess::ProcessNode(vxNode* node, const vxMatrix4x4& /*parentGlobalRotation*/) {
    ForEachNode(node, [](vxNode* n) { MirrorZ(n->mTransformation); });
}

void MakeLeftHandedProcess::ProcessMesh(vxMesh* mesh) {
    if (!mesh) return;
    // A mesh with just one of the two arrays keeps it unchanged.
    const bool tangents = mesh->mTangents && mesh->mBitangents;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        if (mesh->mVertices) mesh->mVertices[i].z = -mesh->mVertices[i].z;
        if (mesh->mNormals) mesh->mNormals[i].z = -mesh->mNormals[i].z;
        if (tangents) {
            mesh->mTangents[i].z = -mesh->mTangents[i].z;
            // Mirroring gives (x, y, -z); the handedness of the tangent frame
            // flips as well, so the bitangent ends as (-x, -y, z).
            vxVector3D& b = mesh->mBitangents[i];
            b.x = -b.x;
            b.y = -b.y;
        }
    }
    if (mesh->mBones) {
        for (unsigned int i = 0; i < mesh->mNumBones; ++i) {
            // The offset matrix links mesh space and bone space, both now mirrored, so it is
            // converted like a node matrix.
            if (mesh->mBones[i]) MirrorZ(mesh->mBones[i]->mOffsetMatrix);
        }
    }
}

void MakeLeftHandedProcess::ProcessMaterial(vxMaterial* material) {
    // "$tex.mapaxis" holds a vector of three floats; z is the third.
    NegateFloatsOfProperties(material, _VX_MATKEY_TEXMAP_AXIS_BASE, 12, 8, -1);
}

// Scaling keys need no change, because the mirroring leaves the diagonal of a matrix as it is.
void MakeLeftHandedProcess::ProcessAnimation(vxNodeAnim* channel) {
    if (!channel) return;
    if (channel->mPositionKeys) {
        for (unsigned int i = 0; i < channel->mNumPositionKeys; ++i) {
            channel->mPositionKeys[i].mValue.z = -channel->mPositionKeys[i].mValue.z;
        }
    }
    if (channel->mRotationKeys) {
        for (unsigned int i = 0; i < channel->mNumRotationKeys; ++i) {
            vxQuaternion& q = channel->mRotationKeys[i].mValue;
            // A mirror in z reverses rotations about x and y and keeps those about z, so z and w
            // stay. This agrees with MirrorZ on the equivalent matrix.
            q.x = -q.x;
            q.y = -q.y;
        }
    }
}

// ---------------------------------------------------------------------------

FlipUVsProcess::FlipUVsProcess() = default;
FlipUVsProcess::~FlipUVsProcess() = default;

bool FlipUVsProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FlipUVs) != 0;
}

void FlipUVsProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FlipUVsProcess begin");
    if (scene) {
        if (scene->mMeshes) {
            for (unsigned int i = 0; i < scene->mNumMeshes; ++i) ProcessMesh(scene->mMeshes[i]);
        }
        if (scene->mMaterials) {
            for (unsigned int i = 0; i < scene->mNumMaterials; ++i) ProcessMaterial(scene->mMaterials[i]);
        }
    }
    DefaultLogger::get()->debug("FlipUVsProcess finished");
}

void FlipUVsProcess::ProcessMesh(vxMesh* mesh) {
    if (!mesh) return;
    // The walk ends at the first empty slot, so sets are expected without gaps. A v of 0.25
    // becomes 0.75.
    for (unsigned int set = 0; set < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[set]; ++set) {
        vxVector3D* uv = mesh->mTextureCoords[set];
        for (unsigned int i = 0; i < mesh->mNumVertices; ++i) uv[i].y = 1.f - uv[i].y;
    }
}

// Reversing v also reverses a shift along v and the sense of a rotation, hence the floats at bytes
// 4 and 16; the scaling at 8 and 12 stays.
void FlipUVsProcess::ProcessMaterial(vxMaterial* material) {
    // vxUVTransform: translation x, y, scaling x, y, rotation.
    NegateFloatsOfProperties(material, _VX_MATKEY_UVTRANSFORM_BASE, 20, 4, 16);
}

// ---------------------------------------------------------------------------

FlipWindingOrderProcess::FlipWindingOrderProcess() = default;
FlipWindingOrderProcess::~FlipWindingOrderProcess() = default;

bool FlipWindingOrderProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FlipWindingOrder) != 0;
}

void FlipWindingOrderProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FlipWindingOrderProcess begin");
    if (scene && scene->mMeshes) {
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) ProcessMesh(scene->mMeshes[i]);
    }
    DefaultLogger::get()->debug("FlipWindingOrderProcess finished");
}

void FlipWindingOrderProcess::ProcessMesh(vxMesh* mesh) {
    if (!mesh || !mesh->mFaces) return;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        // Skipping empty faces also keeps mNumIndices - 1 below from wrapping around.
        if (!face.mIndices || face.mNumIndices < 2) continue;
        // Both ends move inwards and swap, leaving the middle index of an odd count in place: 0,
        // 1, 2 becomes 2, 1, 0.
        for (unsigned int j = 0, k = face.mNumIndices - 1; j < k; ++j, --k) {
            const unsigned int t = face.mIndices[j];
            face.mIndices[j] = face.mIndices[k];
            face.mIndices[k] = t;
        }
    }
}

} // namespace Vorlix

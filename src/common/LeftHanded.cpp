/*
 * Mirrors a scene along z in place and, as a separate pass, reverses the index order of its faces.
 * MirrorScene hands nodes, meshes, materials and channels to the function for their kind, which
 * can also be called alone. No record is kept of what was mirrored, so a second call negates the
 * data again.
 */
#include "common/LeftHanded.h"

#include "common/ProcessHelper.h"

namespace Vorlix {
namespace LeftHanded {

namespace {

// S * M * S with S = diag(1, 1, -1, 1): row c and column 3 change sign, c3 stays.
void MirrorZ(vxMatrix4x4& m) {
    // c3 lies in both the row and the column, so its two sign changes cancel.
    m.c1 = -m.c1;
    m.c2 = -m.c2;
    m.c4 = -m.c4;
    m.a3 = -m.a3;
    m.b3 = -m.b3;
    m.d3 = -m.d3;
}

template <typename Visit>
void ForEachMesh(vxScene* scene, Visit visit) {
    if (!scene || !scene->mMeshes) return;
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        if (scene->mMeshes[i]) visit(scene->mMeshes[i]);
    }
}

} // namespace

void MirrorNodes(vxNode* root) {
    ForEachNode(root, [](vxNode* n) { MirrorZ(n->mTransformation); });
}

void MirrorMesh(vxMesh* mesh) {
    if (!mesh) return;
    const bool tangents = mesh->mTangents && mesh->mBitangents;
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        if (mesh->mVertices) mesh->mVertices[i].z = -mesh->mVertices[i].z;
        if (mesh->mNormals) mesh->mNormals[i].z = -mesh->mNormals[i].z;
        if (tangents) {
            mesh->mTangents[i].z = -mesh->mTangents[i].z;
            // Mirroring gives (x, y, -z); the handedness of the tangent frame
            // flips as well, so the bitangent ends as (-x, -y, z).
            vxVector3D& b = mesh->mBitangents[i];
            // Normal (0, 0, 1) and tangent (1, 0, 0) have the cross product (0, 1, 0); mirrored
            // they give (0, -1, 0), which is what this makes of the bitangent.
            b.x = -b.x;
            b.y = -b.y;
        }
    }
    if (mesh->mBones) {
        for (unsigned int i = 0; i < mesh->mNumBones; ++i) {
            // Offsets need the same S * M * S as the nodes: in a product of the two the inner S *
            // S cancels, leaving the whole product mirrored.
            if (mesh->mBones[i]) MirrorZ(mesh->mBones[i]->mOffsetMatrix);
        }
    }
}

void MirrorMaterial(vxMaterial* material) {
    // "$tex.mapaxis" holds a vector of three floats; z is the third.
    NegateMaterialFloats(material, _VX_MATKEY_TEXMAP_AXIS_BASE, 12, 8, -1);
}

void MirrorChannel(vxNodeAnim* channel) {
    if (!channel) return;
    if (channel->mPositionKeys) {
        for (unsigned int i = 0; i < channel->mNumPositionKeys; ++i) {
            channel->mPositionKeys[i].mValue.z = -channel->mPositionKeys[i].mValue.z;
        }
    }
    if (channel->mRotationKeys) {
        for (unsigned int i = 0; i < channel->mNumRotationKeys; ++i) {
            vxQuaternion& q = channel->mRotationKeys[i].mValue;
            // Mirroring z reverses turns about x and y but keeps those about z, so z and w stay.
            q.x = -q.x;
            q.y = -q.y;
        }
    }
}

void MirrorScene(vxScene* scene) {
    if (!scene) return;
    if (scene->mRootNode) MirrorNodes(scene->mRootNode);
    ForEachMesh(scene, MirrorMesh);
    if (scene->mMaterials) {
        for (unsigned int i = 0; i < scene->mNumMaterials; ++i) MirrorMaterial(scene->mMaterials[i]);
    }
    if (scene->mAnimations) {
        for (unsigned int a = 0; a < scene->mNumAnimations; ++a) {
            vxAnimation* anim = scene->mAnimations[a];
            if (!anim || !anim->mChannels) continue;
            for (unsigned int c = 0; c < anim->mNumChannels; ++c) MirrorChannel(anim->mChannels[c]);
        }
    }
}

void FlipWinding(vxMesh* mesh) {
    if (!mesh || !mesh->mFaces) return;
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        vxFace& face = mesh->mFaces[f];
        // Besides having nothing to swap, a count of 0 would wrap in mNumIndices - 1 below.
        if (!face.mIndices || face.mNumIndices < 2) continue;
        // Swaps from both ends inwards: 0 1 2 3 becomes 3 2 1 0, and a triangle keeps its middle
        // index.
        for (unsigned int j = 0, k = face.mNumIndices - 1; j < k; ++j, --k) {
            const unsigned int t = face.mIndices[j];
            face.mIndices[j] = face.mIndices[k];
            face.mIndices[k] = t;
        }
    }
}

void FlipSceneWinding(vxScene* scene) {
    ForEachMesh(scene, FlipWinding);
}

void ConvertScene(vxScene* scene) {
    // The passes touch separate data, coordinates and indices, so their order does not matter.
    MirrorScene(scene);
    FlipSceneWinding(scene);
}

} // namespace LeftHanded
} // namespace Vorlix

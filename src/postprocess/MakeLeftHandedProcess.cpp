#include "postprocess/MakeLeftHandedProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"

#include "postprocess/StepHelpers.h"

namespace Vorlix {

namespace {

// S * M * S with S = diag(1, 1, -1, 1): row c and column 3 change sign, c3 stays.
void MirrorZ(vxMatrix4x4& m) {
    m.c1 = -m.c1;
    m.c2 = -m.c2;
    m.c4 = -m.c4;
    m.a3 = -m.a3;
    m.b3 = -m.b3;
    m.d3 = -m.d3;
}

} // namespace

MakeLeftHandedProcess::MakeLeftHandedProcess() = default;
MakeLeftHandedProcess::~MakeLeftHandedProcess() = default;

bool MakeLeftHandedProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_MakeLeftHanded) != 0;
}

void MakeLeftHandedProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("MakeLeftHandedProcess begin");
    if (scene) {
        if (scene->mRootNode) ProcessNode(scene->mRootNode, vxMatrix4x4());
        ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int) { ProcessMesh(mesh); });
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

void MakeLeftHandedProcess::ProcessNode(vxNode* node, const vxMatrix4x4& /*parentGlobalRotation*/) {
    ForEachNode(node, [](vxNode* n) { MirrorZ(n->mTransformation); });
}

void MakeLeftHandedProcess::ProcessMesh(vxMesh* mesh) {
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
            b.x = -b.x;
            b.y = -b.y;
        }
    }
    if (mesh->mBones) {
        for (unsigned int i = 0; i < mesh->mNumBones; ++i) {
            if (mesh->mBones[i]) MirrorZ(mesh->mBones[i]->mOffsetMatrix);
        }
    }
}

void MakeLeftHandedProcess::ProcessMaterial(vxMaterial* material) {
    // "$tex.mapaxis" holds a vector of three floats; z is the third.
    NegateMaterialFloats(material, _VX_MATKEY_TEXMAP_AXIS_BASE, 12, 8, -1);
}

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
            q.x = -q.x;
            q.y = -q.y;
        }
    }
}

} // namespace Vorlix

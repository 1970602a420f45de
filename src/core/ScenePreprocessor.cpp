/*
 * Works on the scene in place: meshes first, then animations, then the material list. Each step
 * acts on a marker of missing data, such as a zero count, a null array or a duration of -1, and
 * mostly leaves filled data alone. The animations share one name table built from the node tree,
 * and a key track that is empty gets one key from the transformation of its node.
 */
#include "core/ScenePreprocessor.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/scene.h>

#include "common/DefaultMaterial.h"
#include "common/ProcessHelper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Vorlix {

namespace {

// Copies the bits instead of comparing floats, so that -0 (sign bit set) and NaN count as nonzero
// and get rewritten.
uint32_t ZBits(const vxVector3D& v) {
    uint32_t z;
    std::memcpy(&z, &v.z, sizeof z);
    return z;
}

// Sets every z to +0; a channel whose z are all +0 already, as most readers
// leave them, is only read, four vertices a step.
void ClearZ(vxVector3D* uv, unsigned int count) {
    uint32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
    const vxVector3D* v = uv;
    // Rounds the count down to a multiple of four: with 10 vertices this loop covers 0 to 7 and
    // the next one takes 8 and 9.
    for (const vxVector3D* const blocks = uv + (count & ~3u); v != blocks; v += 4) {
        b0 |= ZBits(v[0]);
        b1 |= ZBits(v[1]);
        b2 |= ZBits(v[2]);
        b3 |= ZBits(v[3]);
    }
    for (const vxVector3D* const end = uv + count; v != end; ++v) b0 |= ZBits(*v);
    const uint32_t bits = b0 | b1 | b2 | b3;
    if (bits) {
        for (unsigned int i = 0; i < count; ++i) uv[i].z = 0.f;
    }
}

} // namespace

void ScenePreprocessor::ProcessScene() {
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) ProcessMesh(scene->mMeshes[i]);
    // Channels name their nodes; the names are looked up in one table.
    NodesByName nodes(scene->mRootNode);
    for (unsigned int i = 0; i < scene->mNumAnimations; ++i) ProcessAnimation(scene->mAnimations[i], nodes);

    if (!scene->mNumMaterials && scene->mNumMeshes) {
        // The () nulls both slots; only the first is filled and counted.
        scene->mMaterials = new vxMaterial*[2]();
        scene->mMaterials[0] = NewDefaultMaterial(false);
        scene->mNumMaterials = 1;

        DefaultLogger::get()->debug("ScenePreprocessor: Adding default material 'DefaultMaterial'");
        // Index 0 is the only valid one now, whatever the reader had stored.
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) scene->mMeshes[i]->mMaterialIndex = 0;
    }
}

void ScenePreprocessor::ProcessMesh(vxMesh* mesh) {
    for (unsigned int set = 0; set < VX_MAX_NUMBER_OF_TEXTURECOORDS; ++set) {
        vxVector3D* uv = mesh->mTextureCoords[set];
        unsigned int& comps = mesh->mNumUVComponents[set];
        if (!uv) {
            comps = 0;
            continue;
        }
        switch (comps) {
        // Zero on an existing channel means undeclared, and 2D is assumed.
        case 0:
            comps = 2;
            ClearZ(uv, mesh->mNumVertices);
            break;
        case 1:
            for (unsigned int i = 0; i < mesh->mNumVertices; ++i) uv[i].y = uv[i].z = 0.f;
            break;
        case 2:
            ClearZ(uv, mesh->mNumVertices);
            break;
        case 3: {
            bool flat = true;
            for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
                // Written as a negated equality so that NaN counts as real 3D data, while -0
                // counts as flat. One such vertex keeps the channel 3D; a mesh without vertices
                // ends up as 2D.
                if (!(uv[i].z == 0.f)) {
                    flat = false;
                    break;
                }
            }
            if (flat) {
                DefaultLogger::get()->warn("ScenePreprocessor: UVs are declared to be 3D but they're obviously not. Reverting to 2D.");
                comps = 2;
            }
            break;
        }
        default:
            break;
        }
    }

    if (!mesh->mPrimitiveTypes && mesh->mFaces) {
        for (unsigned int i = 0; i < mesh->mNumFaces; ++i) {
            // The flags are OR-ed, so a mesh with mixed face sizes carries the flag of each kind.
            mesh->mPrimitiveTypes |= PrimitiveTypeForIndexCount(mesh->mFaces[i].mNumIndices);
        }
    }

    if (mesh->mTangents && mesh->mNormals && !mesh->mBitangents) {
        mesh->mBitangents = new vxVector3D[mesh->mNumVertices];
        for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
            // The operand order sets the direction: normal (0,0,1) and tangent (1,0,0) give
            // (0,1,0), and swapping them would negate it.
            mesh->mBitangents[i] = mesh->mNormals[i] ^ mesh->mTangents[i];
        }
    }
}

void ScenePreprocessor::ProcessAnimation(vxAnimation* anim) {
    // Builds a table for this one call; a loop over many animations should share one through the
    // other overload.
    NodesByName nodes(scene->mRootNode);
    ProcessAnimation(anim, nodes);
}

void ScenePreprocessor::ProcessAnimation(vxAnimation* anim, NodesByName& nodes) {
    // The bounds start inverted, so the first key replaces both, and last stays below first when
    // no key is found.
    double first = 10e10, last = -10e10;
    const bool measure = anim->mDuration == -1.0;

    for (unsigned int c = 0; c < anim->mNumChannels; ++c) {
        vxNodeAnim* ch = anim->mChannels[c];
        if (!ch) continue;

        // Measured before the dummy keys are added below, so their time 0 does not enter the
        // bounds.
        if (measure) {
            for (unsigned int i = 0; i < ch->mNumPositionKeys; ++i) {
                first = std::min(first, ch->mPositionKeys[i].mTime);
                last = std::max(last, ch->mPositionKeys[i].mTime);
            }
            for (unsigned int i = 0; i < ch->mNumScalingKeys; ++i) {
                first = std::min(first, ch->mScalingKeys[i].mTime);
                last = std::max(last, ch->mScalingKeys[i].mTime);
            }
            for (unsigned int i = 0; i < ch->mNumRotationKeys; ++i) {
                first = std::min(first, ch->mRotationKeys[i].mTime);
                last = std::max(last, ch->mRotationKeys[i].mTime);
            }
        }

        if (ch->mNumPositionKeys && ch->mNumRotationKeys && ch->mNumScalingKeys) continue;
        const vxNode* node = nodes.Find(ch->mNodeName);
        // Without a matching node there is no pose to take keys from, and the empty tracks stay
        // empty.
        if (!node) continue;

        vxVector3D scaling, position;
        vxQuaternion rotation;
        // A single key from the node's own transformation holds that component at its unanimated
        // value.
        node->mTransformation.Decompose(scaling, rotation, position);

        if (!ch->mNumRotationKeys) {
            // A count of zero does not rule out an allocated array, so it is freed before being
            // replaced; delete[] accepts null.
            delete[] ch->mRotationKeys;
            ch->mRotationKeys = new vxQuatKey[1];
            ch->mRotationKeys[0] = vxQuatKey(0.0, rotation);
            ch->mNumRotationKeys = 1;
            DefaultLogger::get()->debug("ScenePreprocessor: Dummy rotation track has been generated");
        }
        if (!ch->mNumScalingKeys) {
            delete[] ch->mScalingKeys;
            ch->mScalingKeys = new vxVectorKey[1];
            ch->mScalingKeys[0] = vxVectorKey(0.0, scaling);
            ch->mNumScalingKeys = 1;
            DefaultLogger::get()->debug("ScenePreprocessor: Dummy scaling track has been generated");
        }
        if (!ch->mNumPositionKeys) {
            delete[] ch->mPositionKeys;
            ch->mPositionKeys = new vxVectorKey[1];
            ch->mPositionKeys[0] = vxVectorKey(0.0, position);
            ch->mNumPositionKeys = 1;
            DefaultLogger::get()->debug("ScenePreprocessor: Dummy position track has been generated");
        }
    }

    if (measure) {
        DefaultLogger::get()->debug("ScenePreprocessor: Setting animation duration");
        // An animation without any key has nothing to measure.
        anim->mDuration = last >= first ? last - std::min(first, 0.0) : 0.0;
    }
}

} // namespace Vorlix

/*
 * Strips the kinds of data selected by a bit mask from a scene. Execute first handles the arrays
 * owned by the scene, replacing the materials by a single grey one, then either deletes all meshes
 * or runs ProcessMesh over them to drop single vertex streams and bones. At the end it flags the
 * scene as incomplete if meshes or materials are missing. The mask comes from SetupProperties or
 * SetDeleteFlags and must be set before Execute or ProcessMesh is called; a mask of zero removes
 * nothing.
 */
#include "postprocess/RemoveVCProcess.h"

#include "postprocess/StepHelpers.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/Importer.h>
#include <vorlix/config.h>
#include <vorlix/postprocess.h>

#include "common/ProcessHelper.h"

namespace Vorlix {

namespace {

/** Deletes every object of a scene array and the array itself. */
template <typename T>
void DeleteArray(T**& array, unsigned int& count) {
    if (array) {
        for (unsigned int i = 0; i < count; ++i) delete array[i];
        delete[] array;
    }
    // The pointer and the count are reset together, so later code sees an empty array and not
    // freed memory.
    array = nullptr;
    count = 0;
}

/** The meshes are gone: no node may keep naming one. */
void ClearNodeMeshes(vxNode* root) {
    ForEachNode(root, [](vxNode* node) {
        delete[] node->mMeshes;
        node->mMeshes = nullptr;
        node->mNumMeshes = 0;
    });
}

/** Walks the sets of an array of slots by their starting number n and
 *  removes those selected by `all` or by their own bit; a set removed by its
 *  own bit closes its gap, so the set that moves in is examined next.
 *  counts (may be null) moves along with the sets. */
template <typename T, unsigned int N, typename BitOf>
bool RemoveSets(T* (&sets)[N], unsigned int* counts, unsigned int flags, bool all, BitOf bitOf) {
    bool removed = false;
    unsigned int slot = 0;
    // Here n is the number a set had at the start and picks its bit, while slot is where that set
    // lies now. With sets A, B, C and only the bit for 1 given, B is deleted, C moves to slot 1,
    // and the next round tests C against bit 2.
    for (unsigned int n = 0; n < N && slot < N; ++n) {
        if (!sets[slot]) break;
        if (!all && !(flags & bitOf(n))) {
            ++slot;
            continue;
        }
        delete[] sets[slot];
        sets[slot] = nullptr;
        if (counts) counts[slot] = 0;
        removed = true;
        // When all sets go there is no gap to close, so the walk simply steps to the next slot.
        if (all) {
            ++slot;
            continue;
        }
        for (unsigned int k = slot; k + 1 < N; ++k) {
            sets[k] = sets[k + 1];
            if (counts) counts[k] = counts[k + 1];
        }
        // After the shift the last two slots hold the same pointer; clearing the last one keeps a
        // set from being owned twice.
        sets[N - 1] = nullptr;
        if (counts) counts[N - 1] = 0;
    }
    return removed;
}

} // namespace

bool RemoveVCProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_RemoveVC) != 0;
}

void RemoveVCProcess::SetupProperties(const Importer* importer) {
    mConfigDeleteFlags = static_cast<unsigned int>(importer->GetPropertyInteger(VX_CONFIG_PP_RVC_FLAGS, 0));
    if (!mConfigDeleteFlags) DefaultLogger::get()->warn("RemoveVCProcess: VX_CONFIG_PP_RVC_FLAGS is zero.");
}

void RemoveVCProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("RemoveVCProcess begin");
    const unsigned int flags = mConfigDeleteFlags;
    bool changed = false;

    // For the scene arrays the flag alone counts as a change, even when the array was already
    // empty.
    if (flags & vxComponent_ANIMATIONS) {
        DeleteArray(scene->mAnimations, scene->mNumAnimations);
        changed = true;
    }
    if (flags & vxComponent_TEXTURES) {
        DeleteArray(scene->mTextures, scene->mNumTextures);
        changed = true;
    }
    // The first material object is reused, or created if null, and the rest are deleted. The array
    // keeps its allocated size while the count drops to 1. ProcessMesh sets the material index of
    // the meshes to 0 to match.
    if ((flags & vxComponent_MATERIALS) && scene->mNumMaterials && scene->mMaterials) {
        for (unsigned int i = 1; i < scene->mNumMaterials; ++i) delete scene->mMaterials[i];
        scene->mNumMaterials = 1;
        vxMaterial*& mat = scene->mMaterials[0];
        if (mat) {
            mat->Clear();
        } else {
            mat = new vxMaterial();
        }
        const float diffuse[3] = {0.6f, 0.6f, 0.6f};
        mat->AddProperty(diffuse, 3, VX_MATKEY_COLOR_DIFFUSE);
        const float ambient[3] = {0.05f, 0.05f, 0.05f};
        mat->AddProperty(ambient, 3, VX_MATKEY_COLOR_AMBIENT);
        const vxString name(std::string("Dummy_MaterialsRemoved"));
        mat->AddProperty(&name, VX_MATKEY_NAME);
        changed = true;
    }
    if (flags & vxComponent_LIGHTS) {
        DeleteArray(scene->mLights, scene->mNumLights);
        changed = true;
    }
    if (flags & vxComponent_CAMERAS) {
        DeleteArray(scene->mCameras, scene->mNumCameras);
        changed = true;
    }
    // Once the meshes are deleted there are no streams left to strip, so the per-mesh pass is the
    // alternative branch.
    if (flags & vxComponent_MESHES) {
        DeleteArray(scene->mMeshes, scene->mNumMeshes);
        ClearNodeMeshes(scene->mRootNode);
        changed = true;
    } else if (ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int) { return ProcessMesh(mesh); })) {
        changed = true;
    }

    // This test looks at the final counts, so it also flags a scene that arrived without meshes or
    // materials. The flag about the vertex format describes meshes and is cleared when there are
    // none.
    if (!scene->mNumMeshes || !scene->mNumMaterials) {
        scene->mFlags |= VX_SCENE_FLAGS_INCOMPLETE;
        DefaultLogger::get()->debug("Setting VX_SCENE_FLAGS_INCOMPLETE flag");
        if (!scene->mNumMeshes) scene->mFlags &= ~VX_SCENE_FLAGS_NON_VERBOSE_FORMAT;
    }

    LogStepResult(changed, "RemoveVCProcess finished. Data structure cleanup has been done.",
                  "RemoveVCProcess finished. Nothing to be done ...");
}

bool RemoveVCProcess::ProcessMesh(vxMesh* mesh) {
    const unsigned int flags = mConfigDeleteFlags;
    bool ret = false;

    // Resetting the index is not reported as a removal; the return value covers streams and bones.
    if (flags & vxComponent_MATERIALS) mesh->mMaterialIndex = 0;

    if ((flags & vxComponent_NORMALS) && mesh->mNormals) {
        delete[] mesh->mNormals;
        mesh->mNormals = nullptr;
        ret = true;
    }
    // Tangents and bitangents share one flag and go together, and the presence of tangents decides
    // for both.
    if ((flags & vxComponent_TANGENTS_AND_BITANGENTS) && mesh->mTangents) {
        delete[] mesh->mTangents;
        mesh->mTangents = nullptr;
        delete[] mesh->mBitangents;
        mesh->mBitangents = nullptr;
        ret = true;
    }

    // The component counts are passed along so that they shift with their texture sets. Colour
    // sets have no such counts, hence the null pointer below.
    if (RemoveSets(mesh->mTextureCoords, mesh->mNumUVComponents, flags, (flags & vxComponent_TEXCOORDS) != 0,
                   [](unsigned int n) { return vxComponent_TEXCOORDSn(n); })) {
        ret = true;
    }
    if (RemoveSets(mesh->mColors, nullptr, flags, (flags & vxComponent_COLORS) != 0,
                   [](unsigned int n) { return vxComponent_COLORSn(n); })) {
        ret = true;
    }

    if ((flags & vxComponent_BONEWEIGHTS) && mesh->mBones) {
        // The mesh owns its bone objects, so each is deleted before the array that points to them.
        for (unsigned int i = 0; i < mesh->mNumBones; ++i) delete mesh->mBones[i];
        delete[] mesh->mBones;
        mesh->mBones = nullptr;
        mesh->mNumBones = 0;
        ret = true;
    }
    return ret;
}

} // namespace Vorlix

/*
 * Mirrors texture coordinates in v, first in the meshes and then in the material transforms, so
 * that both keep describing the same mapping. A null scene is only logged.
 */
#include "postprocess/FlipUVsProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "postprocess/StepHelpers.h"

namespace Vorlix {

FlipUVsProcess::FlipUVsProcess() = default;
FlipUVsProcess::~FlipUVsProcess() = default;

bool FlipUVsProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_FlipUVs) != 0;
}

void FlipUVsProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("FlipUVsProcess begin");
    if (scene) {
        ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int) { ProcessMesh(mesh); });
        if (scene->mMaterials) {
            for (unsigned int i = 0; i < scene->mNumMaterials; ++i) ProcessMaterial(scene->mMaterials[i]);
        }
    }
    DefaultLogger::get()->debug("FlipUVsProcess finished");
}

void FlipUVsProcess::ProcessMesh(vxMesh* mesh) {
    if (!mesh) return;
    // The first empty slot ends the loop, so with sets 0, 1 and 3 present, set 3 stays unflipped.
    for (unsigned int set = 0; set < VX_MAX_NUMBER_OF_TEXTURECOORDS && mesh->mTextureCoords[set]; ++set) {
        vxVector3D* uv = mesh->mTextureCoords[set];
        // Values outside 0 to 1 are not clamped: 1.25 becomes -0.25, which a second run turns back
        // into 1.25.
        for (unsigned int i = 0; i < mesh->mNumVertices; ++i) uv[i].y = 1.f - uv[i].y;
    }
}

void FlipUVsProcess::ProcessMaterial(vxMaterial* material) {
    // vxUVTransform: translation x, y, scaling x, y, rotation.
    NegateMaterialFloats(material, _VX_MATKEY_UVTRANSFORM_BASE, 20, 4, 16);
}

} // namespace Vorlix

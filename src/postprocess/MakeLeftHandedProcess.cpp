/*
 * Hands a whole scene, a node tree, a mesh, a material or an animation channel to the matching
 * LeftHanded function, which does the mirroring; the code here adds only the flag test and the
 * debug messages.
 */
#include "postprocess/MakeLeftHandedProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "common/LeftHanded.h"

namespace Vorlix {

MakeLeftHandedProcess::MakeLeftHandedProcess() = default;
MakeLeftHandedProcess::~MakeLeftHandedProcess() = default;

bool MakeLeftHandedProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_MakeLeftHanded) != 0;
}

void MakeLeftHandedProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("MakeLeftHandedProcess begin");
    // None of the Process methods below take part in this call, so changing one of them does not
    // alter what Execute does.
    LeftHanded::MirrorScene(scene);
    DefaultLogger::get()->debug("MakeLeftHandedProcess finished");
}

void MakeLeftHandedProcess::ProcessNode(vxNode* node, const vxMatrix4x4& /*parentGlobalRotation*/) {
    LeftHanded::MirrorNodes(node);
}

void MakeLeftHandedProcess::ProcessMesh(vxMesh* mesh) {
    LeftHanded::MirrorMesh(mesh);
}

void MakeLeftHandedProcess::ProcessMaterial(vxMaterial* material) {
    LeftHanded::MirrorMaterial(material);
}

void MakeLeftHandedProcess::ProcessAnimation(vxNodeAnim* channel) {
    LeftHanded::MirrorChannel(channel);
}

} // namespace Vorlix

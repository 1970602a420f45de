/*
 * Computes one normal per face and writes it to each vertex the face indexes. Execute first
 * insists on unshared vertices, because with a shared one the face visited last would overwrite
 * the normal of the others.
 */
#include "postprocess/GenFaceNormalsProcess.h"

#include <vorlix/DefaultLogger.h>
#include <vorlix/postprocess.h>

namespace Vorlix {

bool GenFaceNormalsProcess::IsActive(unsigned int flags) const {
    return (flags & vxProcess_GenNormals) != 0;
}

void GenFaceNormalsProcess::Execute(vxScene* scene) {
    DefaultLogger::get()->debug("GenFaceNormalsProcess begin");
    RequireVerboseScene(scene);
    const bool any = ForEveryMesh(scene, [this](vxMesh* mesh, unsigned int) { return GenMeshFaceNormals(mesh); });
    LogStepResult(any, "GenFaceNormalsProcess finished. Face normals have been calculated",
                  "GenFaceNormalsProcess finished. Normals are already there");
}

bool GenFaceNormalsProcess::GenMeshFaceNormals(vxMesh* mesh) {
    if (mesh->HasNormals()) return false;
    // One triangle or polygon bit is enough, so a mesh that also holds lines or points goes on.
    if (!(mesh->mPrimitiveTypes & (vxPrimitiveType_TRIANGLE | vxPrimitiveType_POLYGON))) {
        DefaultLogger::get()->info("Normal vectors are undefined for line and point meshes");
        return false;
    }
    if (!mesh->HasPositions()) return false;

    // The cast comes before the multiplication so that the byte count cannot wrap in 32 bits.
    BookStepGrowth(uint64_t(mesh->mNumVertices) * sizeof(vxVector3D), "Face normals", "GenFaceNormalsProcess: ");
    vxVector3D* normals = new vxVector3D[mesh->mNumVertices];
    // Freed only after the new array exists: if new throws, the mesh still has its old pointer.
    delete[] mesh->mNormals;
    mesh->mNormals = normals;

    const vxVector3D undefined = MakeUndefinedVector();
    ForEveryValidFace(mesh, "GenFaceNormalsProcess", [&](const vxFace& face) {
        const vxVector3D n =
            face.mNumIndices > 2 ? NormalizeOrUndefined(RawFaceNormal(mesh->mVertices, face)) : undefined;
        // Corners of points and lines get the undefined vector here, as two indices span no plane.
        for (unsigned int k = 0; k < face.mNumIndices; ++k) normals[face.mIndices[k]] = n;
    });
    return true;
}

} // namespace Vorlix

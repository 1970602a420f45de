// Mirroring a scene along z and reversing its face winding: the code of the
// left-handed conversion steps, also used by readers of files that store a
// left-handed, clockwise convention.
#pragma once

#include <vorlix/anim.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

namespace Vorlix {
namespace LeftHanded {

/** Mirrors the transformation of the node and of every node below it. */
void MirrorNodes(vxNode* root);
/** Positions, normals, tangents, bitangents and bone offset matrices. */
void MirrorMesh(vxMesh* mesh);
/** The "$tex.mapaxis" vectors. */
void MirrorMaterial(vxMaterial* material);
/** Position and rotation keys. */
void MirrorChannel(vxNodeAnim* channel);
/** Nodes, meshes, materials and animation channels of the scene. */
void MirrorScene(vxScene* scene);

/** Reverses the index order of every face of the mesh. */
void FlipWinding(vxMesh* mesh);
/** Reverses the faces of every mesh of the scene. */
void FlipSceneWinding(vxScene* scene);

/** From a file's left-handed, clockwise convention into ours (and back):
 *  mirrors the scene along z and reverses every face. */
void ConvertScene(vxScene* scene);

} // namespace LeftHanded
} // namespace Vorlix

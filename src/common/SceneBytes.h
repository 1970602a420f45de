// What the parts of a scene take in memory, for the import's memory account:
// the arrays a mesh owns, and a whole scene's meshes, nodes, materials,
// animations, textures, lights and cameras.
#pragma once

#include "common/MemoryAccount.h"

#include <cstdint>

struct vxMesh;
struct vxScene;

namespace Vorlix {

/** Bytes one vertex takes in the mesh's vertex streams. */
uint64_t BytesPerVertex(const vxMesh* mesh);
/** Bytes of a mesh's vertex streams (and morph targets) and of its faces with their indices. */
uint64_t MeshGeometryBytes(const vxMesh* mesh);
/** MeshGeometryBytes and the mesh's bones with their weights. */
uint64_t MeshBytes(const vxMesh* mesh);
/** Bytes of everything the scene holds. */
uint64_t SceneBytes(const vxScene* scene);
/** Bytes of the scene's node tree, lights, cameras and animations: what a copy of it takes that
 *  shares its meshes, materials and textures. */
uint64_t SceneTreeBytes(const vxScene* scene);

/** The account of the import in progress, else one for a step run on the scene alone: the
 *  scene counts as its input and as what it holds. */
AccountRef SceneAccount(const vxScene* scene);

} // namespace Vorlix

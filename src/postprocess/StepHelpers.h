// Helpers the post-processing steps share: mesh and face loops, the closing
// log line, the verbose-scene check and safe vector normalisation.
#pragma once

#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include "common/ProcessHelper.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace Vorlix {

/** The undefined-vector marker: the quiet NaN in all three components. */
inline vxVector3D MakeUndefinedVector() {
    const float q = get_qnan();
    return vxVector3D(q, q, q);
}

/** Whether any component is an infinity or a NaN. */
inline bool HasSpecialComponent(const vxVector3D& v) {
    return is_special_float(v.x) || is_special_float(v.y) || is_special_float(v.z);
}

/** Whether any component is a NaN. */
inline bool HasNaN(const vxVector3D& v) {
    return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

/** v divided by its length; the undefined marker when v is zero or not
 *  finite. Vectors whose squared length under- or overflows are scaled
 *  first, so every finite non-zero vector gives a unit vector. */
inline vxVector3D NormalizeOrUndefined(const vxVector3D& v) {
    const float sq = v.SquareLength();
    if (sq >= std::numeric_limits<float>::min() && sq <= std::numeric_limits<float>::max()) {
        return v / std::sqrt(sq);
    }
    if (HasSpecialComponent(v)) return MakeUndefinedVector();
    const float m = std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
    if (!(m > 0.f)) return MakeUndefinedVector();
    const vxVector3D s = v / m;
    return s / s.Length();
}

/** Whether the face has indices and all of them address a vertex. */
inline bool FaceIndicesInRange(const vxFace& face, unsigned int numVertices) {
    if (face.mNumIndices && !face.mIndices) return false;
    for (unsigned int i = 0; i < face.mNumIndices; ++i) {
        if (face.mIndices[i] >= numVertices) return false;
    }
    return true;
}

/** Warns that a step skipped faces whose indices address no vertex. */
void WarnSkippedFaces(const char* step, unsigned int count);

/** Calls visit(face) for every face whose indices all address a vertex of
 *  the mesh, in order; the others are skipped with one warning. */
template <typename Visit>
void ForEveryValidFace(const vxMesh* mesh, const char* step, Visit visit) {
    const unsigned int numFaces = mesh->mFaces ? mesh->mNumFaces : 0;
    unsigned int skipped = 0;
    for (unsigned int f = 0; f < numFaces; ++f) {
        if (FaceIndicesInRange(mesh->mFaces[f], mesh->mNumVertices)) {
            visit(mesh->mFaces[f]);
        } else {
            ++skipped;
        }
    }
    if (skipped) WarnSkippedFaces(step, skipped);
}

/** Calls process(mesh, index) for every mesh that is there; true when any
 *  call answered true (a process that answers nothing counts as false). */
template <typename Process>
bool ForEveryMesh(vxScene* scene, Process process) {
    bool any = false;
    if (scene && scene->mMeshes) {
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
            vxMesh* mesh = scene->mMeshes[i];
            if (!mesh) continue;
            if constexpr (std::is_void<decltype(process(mesh, i))>::value) {
                process(mesh, i);
            } else if (process(mesh, i)) {
                any = true;
            }
        }
    }
    return any;
}

/** The meshes of each material, in mesh order, taken from the scene once:
 *  a step that works material by material visits each mesh once. Meshes
 *  whose material index is out of range belong to none. */
class MeshesByMaterial {
public:
    struct Range {
        const unsigned int* first;
        const unsigned int* last;
        const unsigned int* begin() const { return first; }
        const unsigned int* end() const { return last; }
        size_t size() const { return static_cast<size_t>(last - first); }
    };

    explicit MeshesByMaterial(const vxScene* scene);

    /** The indices of the meshes of a material in range, in order. */
    Range Of(unsigned int material) const {
        return Range{mMeshes.data() + mStart[material], mMeshes.data() + mStart[material + 1]};
    }

private:
    std::vector<unsigned int> mStart;
    std::vector<unsigned int> mMeshes;
};

/** Logs a step's closing line: the information text when it changed
 *  something, otherwise the debug text. */
void LogStepResult(bool changed, const char* changedText, const char* unchangedText);

/** Throws DeadlyImportError when the scene's vertices are shared between faces. */
void RequireVerboseScene(const vxScene* scene);

/** Books bytes a step is about to add to the scene in the memory account of the import in
 *  progress (nothing outside one); throws MemoryLimitError, led by prefix, past the allowance. */
void BookStepGrowth(uint64_t bytes, const char* what, const char* prefix);
/** Returns bytes a step freed to that account. */
void ReturnStepBytes(uint64_t bytes) noexcept;

/** Maps every node's mesh indices through table (old index to new index,
 *  kNoIndex for a mesh that is gone), keeping their order; references to
 *  gone meshes and indices past the table are dropped. */
void RemapNodeMeshes(vxNode* root, const std::vector<unsigned int>& table);

/** Deletes the meshes whose flag in `drop` is set, moves the others down in
 *  order and remaps the node graph to their new places. The mesh array is
 *  freed when no mesh remains. */
void DropMeshes(vxScene* scene, const std::vector<unsigned char>& drop);

/** For a scene that a step has left without meshes: one with a root node
 *  still holds its nodes, animations, cameras and lights and is kept, flagged
 *  incomplete, with the warning "<step>: no meshes remain, the scene is kept
 *  without them"; one without a root node holds nothing, and the step fails
 *  with DeadlyImportError(error). The mesh array is freed either way. */
void KeepSceneWithoutMeshes(vxScene* scene, const char* step, const char* error);

/** The area vector of the polygon of n >= 3 corners (Newell's normal): the
 *  sum of (p[i] - p[0]) x (p[i+1] - p[0]) over its fan, accumulated in double,
 *  so that collinear corners and coordinates far from the origin do not spoil
 *  it. Not normalised: its length is twice the polygon's area, zero for a
 *  polygon without area. A triangle gives (p1 - p0) x (p2 - p0). */
vxVector3D PolygonAreaNormal(const vxVector3D* positions, const unsigned int* indices, unsigned int n);

/** PolygonAreaNormal of a face with at least three in-range corners. */
inline vxVector3D RawFaceNormal(const vxVector3D* positions, const vxFace& face) {
    return PolygonAreaNormal(positions, face.mIndices, face.mNumIndices);
}

} // namespace Vorlix

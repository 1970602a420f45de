// Splits every face of more than three corners into triangles.
#pragma once

#include <vorlix/BaseProcess.h>
#include <vorlix/mesh.h>

#include <cstddef>

namespace Vorlix {

class TriangulateProcess : public BaseProcess {
public:
    TriangulateProcess() = default;
    ~TriangulateProcess() override = default;

    /** Active for vxProcess_Triangulate. */
    bool IsActive(unsigned int flags) const override;
    void Execute(vxScene* scene) override;

    /** Triangulates one mesh; true when it rewrote the face array.
     *  Quads are split along the diagonal from their reflex corner, larger
     *  polygons are projected onto their best-fitting plane and ear-clipped.
     *  A face of n corners always gives n - 2 triangles, zero-area ones
     *  included; on an allocation failure the mesh is left as it was. In a
     *  verbose mesh (no vertex used by two corners) the triangles of each
     *  polygon get copies of the corners they share, with every attribute
     *  and bone weight, so the mesh stays verbose; a mesh with shared
     *  vertices keeps sharing them. Faces of
     *  more than three corners whose indices do not all address a vertex are
     *  dropped; smaller faces are moved as they are. */
    bool TriangulateMesh(vxMesh* mesh);

private:
    /** While Execute runs, the corners that the ear tests of all meshes may
     *  still look at; a mesh triangulated on its own has a budget of its own. */
    size_t mVisitsLeft = 0;
    bool mSharedBudget = false;
    /** Polygons of the meshes of one Execute that the work bounds cut, for its one warning. */
    size_t mCutPolygons = 0;
};

} // namespace Vorlix

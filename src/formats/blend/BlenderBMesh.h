// Rebuilds the legacy faces of a polygon (BMesh) mesh from its polygons, so
// the mesh conversion meets each polygon once: triangles and quads as they
// are, larger polygons tessellated inside their outline.
#pragma once

#include "common/LogAux.h"
#include "common/PolygonTriangulator.h"
#include "formats/blend/BlenderScene.h"

#include <memory>
#include <vector>

namespace Vorlix {

class BlenderBMeshConverter : public LogFunctions<BlenderBMeshConverter> {
public:
    explicit BlenderBMeshConverter(const Blender::Mesh* mesh);
    ~BlenderBMeshConverter();

    /** Whether the mesh has polygons, loops and vertices. */
    bool ContainsBMesh() const;

    /** A copy whose faces are the polygons (with their UVs and colours) and which holds no polygons. */
    const Blender::Mesh* TriangulateBMesh();

    /** Appends one face over the mesh's vertices; v4 0 makes a triangle. */
    void AddFace(int v1, int v2, int v3, int v4 = 0);

    /** Appends one face of three or four polygon corners, named by loop index, with their attributes. */
    void AddFaceFromLoops(const int* loops, int count, short mat_nr);

private:
    void AssertValidMesh();
    void AssertValidSizes();
    void PrepareTriMesh();
    void DestroyTriMesh();
    void ConvertPolyToFaces(const Blender::MPoly& poly);

    const Blender::Mesh* BMesh;
    std::unique_ptr<Blender::Mesh> triMesh;
    bool withUVs = false;
    bool withColors = false;
};

/** Cuts a polygon of more than four corners into triangles with the ear clipper of PolygonTriangulator. */
class BlenderTessellator : public LogFunctions<BlenderTessellator> {
public:
    explicit BlenderTessellator(BlenderBMeshConverter& converter) : converter(converter) {}

    /** Adds the triangles of the polygon whose corners are loops loopStart .. loopStart + count - 1. */
    void Tessellate(const Blender::vector<Blender::MLoop>& loops, int loopStart, int count,
                    const Blender::vector<Blender::MVert>& vertices, short mat_nr);

private:
    BlenderBMeshConverter& converter;
    PolygonTriangulator triangulator;
    std::vector<TriangulatorPoint> points;
    std::vector<uint32_t> triangles;
    bool warnedWorkCut = false;
};

template <>
const std::string LogFunctions<BlenderBMeshConverter>::log_prefix;
template <>
const std::string LogFunctions<BlenderTessellator>::log_prefix;

} // namespace Vorlix

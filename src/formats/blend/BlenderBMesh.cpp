/*
 * Turns the polygons of a Blender mesh into legacy faces on a copy that the converter owns,
 * leaving the source mesh untouched. TriangulateBMesh checks the mesh, prepares the copy and sends
 * each polygon of three or more corners to ConvertPolyToFaces. Triangles and quads go straight to
 * AddFaceFromLoops, while larger polygons pass through BlenderTessellator, which calls back into
 * AddFaceFromLoops for each triangle. Corners travel as loop indices until the last step, so
 * vertex, UV and colour are all looked up from the same index.
 */
#include "formats/blend/BlenderBMesh.h"

#include <cmath>

namespace Vorlix {

template <>
const std::string LogFunctions<BlenderBMeshConverter>::log_prefix = "BLEND_BMESH: ";
template <>
const std::string LogFunctions<BlenderTessellator>::log_prefix = "BLEND_TESS: ";

BlenderBMeshConverter::BlenderBMeshConverter(const Blender::Mesh* mesh) : BMesh(mesh) {}

BlenderBMeshConverter::~BlenderBMeshConverter() {
    DestroyTriMesh();
}

bool BlenderBMeshConverter::ContainsBMesh() const {
    return BMesh->totpoly && BMesh->totloop && BMesh->totvert;
}

// The result belongs to the converter: a second call or the converter's destruction frees it, so a
// caller must be done with the pointer by then. The checks run first because the later steps index
// the arrays without testing them for emptiness.
const Blender::Mesh* BlenderBMeshConverter::TriangulateBMesh() {
    AssertValidMesh();
    AssertValidSizes();
    PrepareTriMesh();
    size_t skipped = 0;
    for (const Blender::MPoly& poly : BMesh->mpoly) {
        if (poly.totloop < 3) {
            ++skipped;
            continue;
        }
        ConvertPolyToFaces(poly);
    }
    if (skipped) LogWarn(Formatter::format() << skipped << " polygons of fewer than three corners are skipped");

    return triMesh.get();
}

void BlenderBMeshConverter::AssertValidMesh() {
    if (!ContainsBMesh()) {
        ThrowException("BlenderBMeshConverter requires a BMesh with \"polygons\" - please call "
                       "BlenderBMeshConverter::ContainsBMesh to check this first");
    }
}

// The counts stored in the mesh must equal the lengths of the arrays actually read. A negative
// count becomes a huge value in the cast and so fails the comparison too.
void BlenderBMeshConverter::AssertValidSizes() {
    if (static_cast<size_t>(BMesh->totpoly) != BMesh->mpoly.size()) ThrowException("BMesh poly array has incorrect size");
    if (static_cast<size_t>(BMesh->totloop) != BMesh->mloop.size()) ThrowException("BMesh loop array has incorrect size");
}

void BlenderBMeshConverter::PrepareTriMesh() {
    DestroyTriMesh();
    // The copy takes what the faces need. Its polygons live on as faces only
    // (keeping them would convert them twice), and the legacy face attributes
    // describing the old faces give way to those of the new ones.
    const Blender::Mesh& s = *BMesh;
    triMesh.reset(new Blender::Mesh());
    Blender::Mesh& m = *triMesh;
    m.structureName = s.structureName;
    m.id = s.id;
    m.totvert = s.totvert;
    m.totedge = s.totedge;
    m.subdiv = s.subdiv;
    m.subdivr = s.subdivr;
    m.subsurftype = s.subsurftype;
    m.smoothresh = s.smoothresh;
    m.mvert = s.mvert;
    m.medge = s.medge;
    m.dvert = s.dvert;
    m.mat = s.mat;
    // Both flags hold for the whole conversion. AddFaceFromLoops indexes the UV and colour arrays
    // by loop without a bounds test, so an array shorter than the loops has to be switched off
    // here: 20 UVs for 24 loops would be read past the end from loop 20 on.
    withUVs = !BMesh->mloopuv.empty();
    withColors = !BMesh->mloopcol.empty();
    if (withUVs && BMesh->mloopuv.size() < BMesh->mloop.size()) {
        LogWarn("Fewer loop UVs than loops; the UVs are dropped");
        withUVs = false;
    }
    if (withColors && BMesh->mloopcol.size() < BMesh->mloop.size()) {
        LogWarn("Fewer loop colours than loops; the colours are dropped");
        withColors = false;
    }
    m.mface.reserve(s.mpoly.size());
    if (withUVs) m.mtface.reserve(s.mpoly.size());
    if (withColors) m.mcol.reserve(4 * s.mpoly.size());
}

void BlenderBMeshConverter::DestroyTriMesh() {
    triMesh.reset();
}

void BlenderBMeshConverter::ConvertPolyToFaces(const Blender::MPoly& poly) {
    // The sign is tested before the cast, and the sum is formed in size_t. With 12 loops, a
    // polygon starting at 8 with 5 corners reaches 13 and is refused.
    if (poly.loopstart < 0 || static_cast<size_t>(poly.loopstart) + static_cast<size_t>(poly.totloop) > BMesh->mloop.size()) {
        ThrowException("Polygon corners lie outside the loop array");
    }
    if (poly.totloop <= 4) {
        int loops[4];
        for (int i = 0; i < poly.totloop; ++i) loops[i] = poly.loopstart + i;
        AddFaceFromLoops(loops, poly.totloop, poly.mat_nr);
        return;
    }
    BlenderTessellator tessellator(*this);
    tessellator.Tessellate(BMesh->mloop, poly.loopstart, poly.totloop, BMesh->mvert, poly.mat_nr);
}

// Keeps totface equal to the length of mface. It needs the copy made by PrepareTriMesh, and adds
// no material, UV or colour; AddFaceFromLoops supplies those right after.
void BlenderBMeshConverter::AddFace(int v1, int v2, int v3, int v4) {
    Blender::MFace face;
    face.v1 = v1;
    face.v2 = v2;
    face.v3 = v3;
    face.v4 = v4;
    triMesh->mface.push_back(face);
    triMesh->totface = static_cast<int>(triMesh->mface.size());
}

void BlenderBMeshConverter::AddFaceFromLoops(const int* loops, int count, short mat_nr) {
    int order[4] = {loops[0], loops[1], loops[2], count == 4 ? loops[3] : -1};
    // A fourth corner on vertex 0 would read as a triangle: start the quad there instead.
    if (count == 4 && BMesh->mloop[order[3]].v == 0) {
        const int last = order[3];
        order[3] = order[2];
        order[2] = order[1];
        order[1] = order[0];
        order[0] = last;
    }
    AddFace(BMesh->mloop[order[0]].v, BMesh->mloop[order[1]].v, BMesh->mloop[order[2]].v,
            count == 4 ? BMesh->mloop[order[3]].v : 0);
    triMesh->mface.back().mat_nr = mat_nr;

    if (withUVs) {
        Blender::MTFace uv;
        for (int i = 0; i < count; ++i) {
            uv.uv[i][0] = BMesh->mloopuv[order[i]].uv[0];
            uv.uv[i][1] = BMesh->mloopuv[order[i]].uv[1];
        }
        triMesh->mtface.push_back(uv);
    }
    if (withColors) {
        // Colours take four entries per face, even for a triangle, whose last entry stays at its
        // default. Face n therefore starts at entry 4 * n; pushing only three would shift every
        // later face.
        for (int i = 0; i < 4; ++i) {
            Blender::MCol c;
            if (i < count) {
                const Blender::MLoopCol& lc = BMesh->mloopcol[order[i]];
                c.r = lc.r;
                c.g = lc.g;
                c.b = lc.b;
                c.a = lc.a;
            }
            triMesh->mcol.push_back(c);
        }
    }
}

void BlenderTessellator::Tessellate(const Blender::vector<Blender::MLoop>& loops, int loopStart, int count,
                                    const Blender::vector<Blender::MVert>& vertices, short mat_nr) {
    if (count < 5) ThrowException("Expected more than 4 vertices for tessellation");

    // All corners are checked up front because the position lookup below indexes the vertices
    // unchecked.
    for (int i = 0; i < count; ++i) {
        const int v = loops[loopStart + i].v;
        if (v < 0 || static_cast<size_t>(v) >= vertices.size()) ThrowException("Vertex index out of range");
    }
    auto position = [&](size_t i) {
        const float* p = vertices[loops[loopStart + static_cast<int>(i)].v].co;
        return SpatialPoint{p[0], p[1], p[2]};
    };
    triangles.clear();
    if (!TriangulateFlat(triangulator, points, static_cast<size_t>(count), position, triangles)) {
        // No area to speak of: a fan keeps every corner.
        LogWarn("A polygon without area is split as a fan");
        AppendFan(static_cast<size_t>(count), triangles);
    }
    // The triangulator numbers corners from 0 within the polygon, so loopStart is added to get
    // loop indices: with loopStart 20, corners 0, 2, 3 become loops 20, 22, 23.
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const int tri[3] = {loopStart + static_cast<int>(triangles[t]), loopStart + static_cast<int>(triangles[t + 1]),
                            loopStart + static_cast<int>(triangles[t + 2])};
        converter.AddFaceFromLoops(tri, 3, mat_nr);
    }
    // Once a mesh.
    if (triangulator.CutByWorkBound() && !warnedWorkCut) {
        LogWarn("Polygons too large or tangled for the ear search within its work bound are split without ear tests");
        warnedWorkCut = true;
    }
}

} // namespace Vorlix

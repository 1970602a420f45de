// One vxMesh per material number of a Blender mesh, one vertex per corner.
#include "formats/blend/BlenderBMesh.h"
#include "formats/blend/BlenderIntermediate.h"
#include "formats/blend/BlenderImporter.h"

#include <vorlix/mesh.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace Vorlix {

namespace {

using MeshArray = Blender::TempArray<std::vector, vxMesh>;

struct Counts {
    unsigned int faces = 0;
    unsigned int vertices = 0;
};

// The corners of face record i in order, as mesh vertex indices.
int FaceCorners(const Blender::MFace& f, int out[4]) {
    out[0] = f.v1;
    out[1] = f.v2;
    out[2] = f.v3;
    out[3] = f.v4;
    // A v4 of 0 marks a triangle: 5, 6, 7, 0 has three corners. All four outputs are written, but
    // only the returned number of them counts.
    return f.v4 ? 4 : 3;
}

// The counts must lie within their arrays, and polygon corners in the loop list (and its
// attribute lists where those are read).
void CheckArrays(const Blender::Mesh& mesh) {
    // The count is sign-extended before the comparison, so -1 turns into a huge number and is
    // refused like any count that is too large.
    auto tooMany = [](int count, size_t have) { return static_cast<size_t>(static_cast<int64_t>(count)) > have; };
    if (tooMany(mesh.totface, mesh.mface.size())) {
        BlenderImporter::ThrowException("Number of faces is larger than the corresponding array");
    }
    if (tooMany(mesh.totvert, mesh.mvert.size())) {
        BlenderImporter::ThrowException("Number of vertices is larger than the corresponding array");
    }
    if (tooMany(mesh.totloop, mesh.mloop.size())) {
        BlenderImporter::ThrowException("Number of vertices is larger than the corresponding array");
    }
    if (tooMany(mesh.totpoly, mesh.mpoly.size())) {
        BlenderImporter::ThrowException("Number of polygons is larger than the corresponding array");
    }
    size_t emptyPolygons = 0;
    for (size_t i = 0; i < static_cast<size_t>(std::max(mesh.totpoly, 0)); ++i) {
        const Blender::MPoly& p = mesh.mpoly[i];
        // Both values are known to be non-negative before they are added as size_t, so the sum
        // cannot overflow an int. A start of 10 with 4 corners needs a totloop of at least 14. The
        // vertex numbers in the loops are checked later, in AddCorner.
        if (p.loopstart < 0 || p.totloop < 0 ||
            static_cast<size_t>(p.loopstart) + static_cast<size_t>(p.totloop) > static_cast<size_t>(mesh.totloop)) {
            BlenderImporter::ThrowException("Polygon corners lie outside the loop array");
        }
        if (!p.totloop) ++emptyPolygons;
    }
    if (emptyPolygons) {
        BlenderImporter::LogWarn(Formatter::format() << emptyPolygons << " polygons without corners are skipped");
    }
}

// The meshes one Blender mesh becomes, one per material number. Each channel visits the
// corners in the same order: the legacy faces, then the polygons with corners.
class MaterialMeshes {
public:
    // CheckArrays must have passed before, as totface is cast without a test for negative values.
    // The list may already hold meshes of other objects; first remembers where the new ones begin.
    MaterialMeshes(const Blender::Mesh& mesh, MeshArray& temp)
        : mesh(mesh), temp(temp), totface(static_cast<size_t>(mesh.totface)),
          totpoly(static_cast<size_t>(std::max(mesh.totpoly, 0))), first(temp.size()) {}

    /** One mesh per material number, sized for its faces, with its material. */
    void Create(Blender::ConversionData& conv);
    void AddFaces();
    void AddPolygons();
    void AddUVs();
    void AddColors();

private:
    std::map<int, Counts> CountPerMaterial() const;
    unsigned int MaterialIndex(int number, Blender::ConversionData& conv) const;
    void AddCorner(vxMesh* out, vxFace& face, int v, const char* error) const;
    // Gives each mesh a fresh UV channel of two components.
    void GiveUVs();
    template <class FaceCorner, class PolyCorner>
    void ForEachCorner(FaceCorner&& faceCorner, PolyCorner&& polyCorner);

    // Held by reference, so the Blender mesh and the list must outlive this object.
    const Blender::Mesh& mesh;
    MeshArray& temp;
    const size_t totface;
    const size_t totpoly;
    const size_t first;
    // Material number to index in temp. Material numbers may have gaps, so they cannot serve as
    // indices themselves.
    std::map<int, size_t> meshOf;
    // The next vertex to fill in each new mesh, indexed by the mesh's position in temp minus
    // first.
    std::vector<unsigned int> cursor;
};

// Create sizes its arrays by these totals, so this must count exactly the faces that AddFaces and
// AddPolygons write. A triangle and a quad of material 0 with a five-corner polygon of material 2
// give 2 faces and 7 vertices for 0, and 1 face and 5 vertices for 2.
std::map<int, Counts> MaterialMeshes::CountPerMaterial() const {
    std::map<int, Counts> perMat;
    for (size_t i = 0; i < totface; ++i) {
        const Blender::MFace& f = mesh.mface[i];
        Counts& c = perMat[f.mat_nr];
        ++c.faces;
        c.vertices += f.v4 ? 4 : 3;
    }
    for (size_t i = 0; i < totpoly; ++i) {
        const Blender::MPoly& p = mesh.mpoly[i];
        // A material used only by polygons without corners therefore gets no mesh at all.
        if (!p.totloop) continue;
        Counts& c = perMat[p.mat_nr];
        ++c.faces;
        c.vertices += static_cast<unsigned int>(p.totloop);
    }
    return perMat;
}

// The scene material of a material slot, numbered in first-use order; a mesh without
// materials, and an empty slot, take the default material.
unsigned int MaterialMeshes::MaterialIndex(int number, Blender::ConversionData& conv) const {
    // The mark is replaced by the index of the default material in BuildMaterials.
    if (mesh.mat.empty()) return 0xffffffffu;
    // A negative number becomes a huge slot and is refused by the same comparison.
    const size_t slot = static_cast<size_t>(static_cast<int64_t>(number));
    if (slot >= mesh.mat.size()) BlenderImporter::ThrowException("Material index is out of range");
    const std::shared_ptr<Blender::Material>& mat = mesh.mat[slot];
    if (!mat) return 0xffffffffu;
    // Materials are matched by pointer, so one that several meshes share keeps a single index,
    // while two with equal values stay apart.
    auto it = std::find(conv.blenderMaterials.begin(), conv.blenderMaterials.end(), mat);
    if (it == conv.blenderMaterials.end()) {
        conv.blenderMaterials.push_back(mat);
        it = conv.blenderMaterials.end() - 1;
    }
    return static_cast<unsigned int>(it - conv.blenderMaterials.begin());
}

void MaterialMeshes::Create(Blender::ConversionData& conv) {
    const std::map<int, Counts> perMat = CountPerMaterial();
    temp.reserve(temp.size() + perMat.size());
    const std::string name = mesh.id.Name();
    for (const auto& entry : perMat) {
        // Taken before the push_back, when the size is still the index the new mesh will get.
        meshOf[entry.first] = temp.size();
        vxMesh* out = new vxMesh();
        // The list owns the mesh at once, so it is freed if an allocation or MaterialIndex throws
        // below.
        temp.push_back(out);
        // Only the arrays get their final size here. mNumVertices and mNumFaces are left alone,
        // because the later steps use them as write positions and count them up.
        out->mVertices = new vxVector3D[entry.second.vertices];
        out->mNormals = new vxVector3D[entry.second.vertices];
        out->mFaces = new vxFace[entry.second.faces];
        out->mName = name;
        out->mMaterialIndex = MaterialIndex(entry.first, conv);
    }
    cursor.resize(temp.size() - first);
}

void MaterialMeshes::AddCorner(vxMesh* out, vxFace& face, int v, const char* error) const {
    if (v < 0 || v >= mesh.totvert) BlenderImporter::ThrowException(error);
    const Blender::MVert& vert = mesh.mvert[static_cast<size_t>(v)];
    out->mVertices[out->mNumVertices] = vxVector3D(vert.co[0], vert.co[1], vert.co[2]);
    out->mNormals[out->mNumVertices] = vxVector3D(vert.no[0], vert.no[1], vert.no[2]);
    face.mIndices[face.mNumIndices++] = out->mNumVertices++;
}

void MaterialMeshes::AddFaces() {
    static const char* const kCornerErrors[4] = {"Vertex index v1 out of range", "Vertex index v2 out of range",
                                                 "Vertex index v3 out of range", "Vertex index v4 out of range"};
    for (size_t i = 0; i < totface; ++i) {
        const Blender::MFace& f = mesh.mface[i];
        vxMesh* out = temp[meshOf[f.mat_nr]];
        vxFace& face = out->mFaces[out->mNumFaces++];
        // Tested ahead of the other corners, so a face with several bad indices is reported for
        // v4. The 0 of a triangle passes, because ConvertMesh returns early for a mesh without
        // vertices.
        if (f.v4 < 0 || f.v4 >= mesh.totvert) BlenderImporter::ThrowException(kCornerErrors[3]);
        int corners[4];
        const int n = FaceCorners(f, corners);
        face.mIndices = new unsigned int[n];
        for (int j = 0; j < n; ++j) AddCorner(out, face, corners[j], kCornerErrors[j]);
        // The flags add up over the faces, so a mesh with both triangles and quads carries both; a
        // quad counts as a polygon.
        out->mPrimitiveTypes |= n == 4 ? vxPrimitiveType_POLYGON : vxPrimitiveType_TRIANGLE;
    }
}

void MaterialMeshes::AddPolygons() {
    for (size_t i = 0; i < totpoly; ++i) {
        const Blender::MPoly& p = mesh.mpoly[i];
        if (!p.totloop) continue;
        vxMesh* out = temp[meshOf[p.mat_nr]];
        vxFace& face = out->mFaces[out->mNumFaces++];
        face.mIndices = new unsigned int[static_cast<size_t>(p.totloop)];
        for (int j = 0; j < p.totloop; ++j) {
            // The loop index needs no check here, as CheckArrays has verified the polygon's whole
            // range; the vertex it names is checked by AddCorner.
            AddCorner(out, face, mesh.mloop[static_cast<size_t>(p.loopstart + j)].v, "Vertex index out of range");
        }
        out->mPrimitiveTypes |= p.totloop == 3 ? vxPrimitiveType_TRIANGLE : vxPrimitiveType_POLYGON;
    }
}

// faceCorner(mesh, vertex, face record, corner) and polyCorner(mesh, vertex, loop) for every corner.
template <class FaceCorner, class PolyCorner>
void MaterialMeshes::ForEachCorner(FaceCorner&& faceCorner, PolyCorner&& polyCorner) {
    // Each channel starts again at vertex 0 of each mesh; without the reset a second channel would
    // write past the arrays.
    std::fill(cursor.begin(), cursor.end(), 0u);
    for (size_t i = 0; i < totface; ++i) {
        const Blender::MFace& f = mesh.mface[i];
        const size_t m = meshOf[f.mat_nr];
        const int n = f.v4 ? 4 : 3;
        // The cursor repeats the numbering AddCorner gave out. For a triangle of material 0, a
        // triangle of material 1 and a quad of material 0, the first mesh gets vertices 0 to 2 and
        // then 3 to 6, the second 0 to 2.
        for (int j = 0; j < n; ++j) faceCorner(temp[m], cursor[m - first]++, i, j);
    }
    for (size_t i = 0; i < totpoly; ++i) {
        const Blender::MPoly& p = mesh.mpoly[i];
        // Must skip the same polygons as AddPolygons to stay in step with it.
        if (!p.totloop) continue;
        const size_t m = meshOf[p.mat_nr];
        for (int j = 0; j < p.totloop; ++j) polyCorner(temp[m], cursor[m - first]++, static_cast<size_t>(p.loopstart + j));
    }
}

void MaterialMeshes::GiveUVs() {
    for (size_t m = first; m < temp.size(); ++m) {
        vxMesh* out = temp[m];
        // AddUVs can come here twice for the same meshes, so the first array is released before
        // its pointer is replaced.
        delete[] out->mTextureCoords[0];
        out->mTextureCoords[0] = new vxVector3D[out->mNumVertices];
        out->mNumUVComponents[0] = 2;
    }
}

// UVs of the legacy faces and of the loops, then those of the old face texture records over them.
void MaterialMeshes::AddUVs() {
    // A loop list shorter than totloop is ignored rather than refused, which keeps the lookup by
    // loop number below within bounds.
    const bool loopUVs = !mesh.mloopuv.empty() && mesh.mloopuv.size() >= static_cast<size_t>(mesh.totloop);
    if (!mesh.mtface.empty() || loopUVs) {
        // Needed also when only loop UVs led here: the face callback reads mtface[i] for each
        // legacy face without a further test.
        if (totface > mesh.mtface.size()) {
            BlenderImporter::ThrowException("Number of UV faces is larger than the corresponding UV face array (#1)");
        }
        GiveUVs();
        ForEachCorner(
            [&](vxMesh* out, unsigned int k, size_t i, int j) {
                out->mTextureCoords[0][k] = vxVector3D(mesh.mtface[i].uv[j][0], mesh.mtface[i].uv[j][1], 0.f);
            },
            [&](vxMesh* out, unsigned int k, size_t loop) {
                if (loopUVs) out->mTextureCoords[0][k] = vxVector3D(mesh.mloopuv[loop].uv[0], mesh.mloopuv[loop].uv[1], 0.f);
            });
    }
    if (!mesh.tface.empty()) {
        // The same bound for the older records, which are indexed by face number too.
        if (totface > mesh.tface.size()) {
            BlenderImporter::ThrowException("Number of faces is larger than the corresponding UV face array (#2)");
        }
        GiveUVs();
        ForEachCorner(
            [&](vxMesh* out, unsigned int k, size_t i, int j) {
                out->mTextureCoords[0][k] = vxVector3D(mesh.tface[i].uv[j][0], mesh.tface[i].uv[j][1], 0.f);
            },
            [](vxMesh*, unsigned int, size_t) {});
    }
}

void MaterialMeshes::AddColors() {
    const bool loopColors = !mesh.mloopcol.empty() && mesh.mloopcol.size() >= static_cast<size_t>(mesh.totloop);
    if (mesh.mcol.empty() && !loopColors) return;
    // The list holds four colours per face, triangles included. Dividing its size avoids overflow
    // in a product: 10 entries are enough for 2 faces, not for 3.
    if (totface > mesh.mcol.size() / 4) {
        BlenderImporter::ThrowException("Number of faces is larger than the corresponding color face array");
    }
    for (size_t m = first; m < temp.size(); ++m) {
        temp[m]->mColors[0] = new vxColor4D[temp[m]->mNumVertices];
    }
    // Colour bytes are unsigned, 255 meaning full intensity.
    auto toColor = [](char r, char g, char b, char a) {
        // char may be signed, so a full byte could read as -1; through unsigned char it is 255 and
        // gives 1.0, and 128 gives about 0.502.
        auto f = [](char c) { return static_cast<float>(static_cast<unsigned char>(c)) / 255.f; };
        return vxColor4D(f(r), f(g), f(b), f(a));
    };
    ForEachCorner(
        [&](vxMesh* out, unsigned int k, size_t i, int j) {
            // The stride is four even for triangles: corner 1 of face 2 is entry 9.
            const Blender::MCol& c = mesh.mcol[4 * i + static_cast<size_t>(j)];
            out->mColors[0][k] = toColor(c.r, c.g, c.b, c.a);
        },
        [&](vxMesh* out, unsigned int k, size_t loop) {
            // Only face colours exist in this case, so polygon corners keep the value the array
            // was created with.
            if (!loopColors) return;
            const Blender::MLoopCol& c = mesh.mloopcol[loop];
            out->mColors[0][k] = toColor(c.r, c.g, c.b, c.a);
        });
}

} // namespace

// Appends the converted meshes to temp, which stays unchanged for a mesh without vertices or with
// neither faces nor loops. A throw may leave part of them there, still owned by temp.
void BlenderImporter::ConvertMesh(const Blender::Scene&, const Blender::Object*, const Blender::Mesh* mesh,
                                  Blender::ConversionData& conv, Blender::TempArray<std::vector, vxMesh>& temp) {
    BlenderBMeshConverter bmesh(mesh);
    // From here on the triangulated mesh replaces the original, so the checks and counts below
    // apply to it.
    if (bmesh.ContainsBMesh()) mesh = bmesh.TriangulateBMesh();

    if ((!mesh->totface && !mesh->totloop) || !mesh->totvert) return;
    // Has to precede MaterialMeshes, whose methods index the face, polygon and loop arrays without
    // testing the counts again.
    CheckArrays(*mesh);

    MaterialMeshes out(*mesh, temp);
    // The order is fixed: Create allocates what the next two fill, faces go before polygons
    // because ForEachCorner visits them that way, and UVs and colours size their arrays by the
    // finished vertex counts.
    out.Create(conv);
    out.AddFaces();
    out.AddPolygons();
    out.AddUVs();
    out.AddColors();
}

} // namespace Vorlix

/*
 * Turns all meshes of a scene into one STL file, as text or as binary. The constructor of
 * STLExporter walks the whole scene first, rejects missing arrays and bad indices, and counts the
 * triangles. Write then runs through the meshes again without repeating those checks. Only a
 * pointer to the scene is kept, so the scene must stay alive and unchanged from construction until
 * the last Write or GetOutput.
 */
#include "formats/stl/STLExporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vorlix {

template <> const std::string LogFunctions<STLExporter>::log_prefix = "STL export: ";

namespace {

using TextFormat::WriteLiteral;

const char kSolidName[] = "VorlixScene";

// The counting pass and both writing passes share this test. If they disagreed, the facet count in
// the binary header would not match the facets after it.
inline bool IsTriangle(const vxFace& face) {
    return face.mNumIndices == 3;
}

// Checks the mesh; returns the number of its triangles.
uint64_t CheckMesh(const vxMesh* m, unsigned int index) {
    if (!m) throw DeadlyImportError("STL export: mesh " + std::to_string(index) + " is missing");
    if (m->mNumFaces && !m->mFaces) throw DeadlyImportError("STL export: a mesh has no face array");
    if (m->mNumVertices && !m->mVertices) throw DeadlyImportError("STL export: a mesh has no positions");
    uint64_t triangles = 0;
    for (unsigned int f = 0; f < m->mNumFaces; ++f) {
        const vxFace& face = m->mFaces[f];
        // A face with zero indices may lack the array; it is simply not a triangle.
        if (face.mNumIndices && !face.mIndices) throw DeadlyImportError("STL export: a face has no index array");
        triangles += IsTriangle(face);
        // Indices are checked for every face, also for those left out later. With 8 vertices the
        // highest valid index is 7.
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            if (face.mIndices[i] >= m->mNumVertices) {
                throw DeadlyImportError("STL export: a face of mesh " + std::to_string(index) +
                                        " refers to vertex " + std::to_string(face.mIndices[i]) + " of " +
                                        std::to_string(m->mNumVertices));
            }
        }
    }
    return triangles;
}

// The normalised sum of the face's corner normals; (0, 0, 0) without normals
// or when the sum has no direction.
vxVector3D FacetNormal(const vxMesh* m, const vxFace& face) {
    if (!m->mNormals) return vxVector3D(0.f, 0.f, 0.f);
    vxVector3D sum(0.f, 0.f, 0.f);
    for (unsigned int i = 0; i < face.mNumIndices; ++i) sum += m->mNormals[face.mIndices[i]];
    // Normals (1,0,0), (0,1,0) and (0,0,1) sum to (1,1,1) with length 1.732, which gives about
    // 0.577 on each axis.
    const float length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    const vxVector3D n(sum.x / length, sum.y / length, sum.z / length);
    // A zero sum divides 0 by 0 and yields NaN, so testing the quotient catches it without a
    // separate length test, along with sums that are themselves infinite or NaN.
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return vxVector3D(0.f, 0.f, 0.f);
    return n;
}

// Puts no separator after the last number; the caller ends the line, so a vector takes two spaces
// and one newline.
inline char* WriteVector(char* p, const vxVector3D& v) {
    p = TextFormat::WriteFloat(p, v.x);
    *p++ = ' ';
    p = TextFormat::WriteFloat(p, v.y);
    *p++ = ' ';
    return TextFormat::WriteFloat(p, v.z);
}

// Little-endian IEEE 754 single precision, whatever the host's byte order.
inline char* PutFloat(char* p, float f) {
    uint32_t bits;
    // Copying the bits avoids an aliasing violation, and the shifts below fix the byte order: 1.0f
    // is 0x3f800000 and is stored as 00 00 80 3f.
    std::memcpy(&bits, &f, 4);
    p[0] = static_cast<char>(bits);
    p[1] = static_cast<char>(bits >> 8);
    p[2] = static_cast<char>(bits >> 16);
    p[3] = static_cast<char>(bits >> 24);
    return p + 4;
}

inline char* PutVector(char* p, const vxVector3D& v) {
    p = PutFloat(p, v.x);
    p = PutFloat(p, v.y);
    return PutFloat(p, v.z);
}

} // namespace

void ExportSceneSTL(const char* path, IOSystem* io, const vxScene* scene) {
    // Constructed before the output call, so a rejected scene throws before any writing starts.
    const STLExporter exporter(path, scene, false);
    WriteOutputFile(io, path ? path : "", "wt", ".stl", [&](TextOutput& out) { exporter.Write(out); });
}

void ExportSceneSTLBinary(const char* path, IOSystem* io, const vxScene* scene) {
    const STLExporter exporter(path, scene, true);
    // Binary mode matters on platforms that translate newlines: a 0x0a byte inside a float would
    // otherwise grow into two bytes and shift all that follows.
    WriteOutputFile(io, path ? path : "", "wb", ".stl", [&](TextOutput& out) { exporter.Write(out); });
}

STLExporter::STLExporter(const char* /*path*/, const vxScene* scene, bool binary) : mScene(scene), mBinary(binary) {
    if (!scene) throw DeadlyImportError("STL export: no scene given");
    if (scene->mNumMeshes && !scene->mMeshes) throw DeadlyImportError("STL export: the scene has no mesh array");
    uint64_t facets = 0, others = 0;
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        // CheckMesh must come first: it throws on a null mesh, which the next line dereferences.
        facets += CheckMesh(scene->mMeshes[i], i);
        others += scene->mMeshes[i]->mNumFaces;
    }
    // Until here this holds all faces; triangles are a subset of them, so the subtraction cannot
    // wrap.
    others -= facets;
    // The binary header stores the count in 32 bits. This check makes the narrowing cast in Write
    // lossless; the text form has no count and needs no limit.
    if (binary && facets > 0xffffffffu) throw DeadlyImportError("STL export: too many faces for a binary STL file");
    mNumFacets = facets;
    if (others) LogWarn("left out ", others, " faces that are not triangles (lines, points or polygons)");
}

std::string STLExporter::GetOutput() const {
    TextOutput out;
    Write(out);
    return out.str();
}

void STLExporter::Write(TextOutput& out) const {
    if (!mBinary) {
        out.Append("solid ").Append(kSolidName).Append('\n');
        for (unsigned int i = 0; i < mScene->mNumMeshes; ++i) WriteMesh(out, mScene->mMeshes[i]);
        out.Append("endsolid ").Append(kSolidName).Append('\n');
        return;
    }
    char* p = out.Reserve(84);
    std::memset(p, 0, 80);
    // Copies the 11 characters without the NUL; the zero fill above pads the rest of the 80 bytes.
    std::memcpy(p, kSolidName, sizeof kSolidName - 1);
    p += 80;
    const uint32_t count = static_cast<uint32_t>(mNumFacets);
    // Lowest byte first: 258 facets become 02 01 00 00. The loop also moves p to the end of the 84
    // reserved bytes, as Commit needs.
    for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(count >> (8 * i));
    out.Commit(p);
    for (unsigned int i = 0; i < mScene->mNumMeshes; ++i) WriteMeshBinary(out, mScene->mMeshes[i]);
}

void STLExporter::WriteMesh(TextOutput& out, const vxMesh* m) {
    static const char kFacet[] = " facet normal ";
    static const char kLoop[] = "  outer loop\n";
    static const char kVertex[] = "  vertex ";
    static const char kEnd[] = "  endloop\n endfacet\n\n";
    // Per number, its longest text plus one character for the space or newline behind it.
    const size_t vectorRoom = 3 * (TextFormat::kMaxFloatChars + 1);

    for (unsigned int f = 0; f < m->mNumFaces; ++f) {
        const vxFace& face = m->mFaces[f];
        if (!IsTriangle(face)) continue;
        // An upper bound for one facet: four vector lines, the normal and three vertices. A longer
        // literal or an extra line must be added here, because the writes below do not check the
        // room.
        char* p = out.Reserve(sizeof kFacet + sizeof kLoop + sizeof kEnd + 4 * (sizeof kVertex + vectorRoom));
        p = WriteLiteral(p, kFacet, sizeof kFacet - 1);
        p = WriteVector(p, FacetNormal(m, face));
        *p++ = '\n';
        p = WriteLiteral(p, kLoop, sizeof kLoop - 1);
        for (unsigned int i = 0; i < 3; ++i) {
            p = WriteLiteral(p, kVertex, sizeof kVertex - 1);
            p = WriteVector(p, m->mVertices[face.mIndices[i]]);
            *p++ = '\n';
        }
        p = WriteLiteral(p, kEnd, sizeof kEnd - 1);
        out.Commit(p);
    }
}

void STLExporter::WriteMeshBinary(TextOutput& out, const vxMesh* m) {
    for (unsigned int f = 0; f < m->mNumFaces; ++f) {
        const vxFace& face = m->mFaces[f];
        if (!IsTriangle(face)) continue;
        // Twelve floats make 48 bytes and the attribute word adds 2. The word stays zero, which
        // STLImporter takes as a facet without its own colour.
        char* p = out.Reserve(50);
        p = PutVector(p, FacetNormal(m, face));
        for (unsigned int i = 0; i < 3; ++i) p = PutVector(p, m->mVertices[face.mIndices[i]]);
        *p++ = 0;
        *p++ = 0;
        out.Commit(p);
    }
}

} // namespace Vorlix

/*
 * Turns the meshes of a scene into the text of one ASCII PLY file. The PlyExporter constructor
 * checks the whole scene, adds up vertices and faces, and merges the vertex components of the
 * meshes into one mask. Write uses that mask for the header and for the vertex lines, because PLY
 * gives every vertex of an element the same properties; a mesh that lacks a component gets filler
 * values. All vertex lines come before the faces, whose indices are shifted into the merged vertex
 * list. The exporter only points at the scene, which must stay alive and unchanged until the last
 * Write.
 */
#include "formats/ply/PlyExporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>
#include <vorlix/version.h>

#include "common/ProjectInfo.h"

#include <cstring>

namespace Vorlix {

namespace {

using TextFormat::WriteLiteral;

const char* const kHomePage = VX_PROJECT_WEB_ADDRESS;

// A blank before each value.
inline char* WriteValues(char* p, float a, float b) {
    *p++ = ' ';
    // WriteFloat returns the position behind the number, so calls can be chained. Room is not
    // checked here; WriteMeshVerts reserves it for the whole line.
    p = TextFormat::WriteFloat(p, a);
    *p++ = ' ';
    return TextFormat::WriteFloat(p, b);
}

inline char* WriteValues(char* p, const vxVector3D& v) {
    p = WriteValues(p, v.x, v.y);
    *p++ = ' ';
    return TextFormat::WriteFloat(p, v.z);
}

inline char* WriteValues(char* p, const vxColor4D& c) {
    p = WriteValues(p, c.r, c.g);
    return WriteValues(p, c.b, c.a);
}

// Refuses what the writing loops read without a test: null arrays with a nonzero count and indices
// outside the mesh. Empty meshes and faces without indices pass.
void CheckMesh(const vxMesh* m, unsigned int index) {
    if (!m) throw DeadlyImportError("PLY export: mesh " + std::to_string(index) + " is missing");
    if (m->mNumVertices && !m->mVertices) throw DeadlyImportError("PLY export: a mesh has no positions");
    if (m->mNumFaces && !m->mFaces) throw DeadlyImportError("PLY export: a mesh has no face array");
    for (unsigned int f = 0; f < m->mNumFaces; ++f) {
        const vxFace& face = m->mFaces[f];
        if (face.mNumIndices && !face.mIndices) throw DeadlyImportError("PLY export: a face has no index array");
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            if (face.mIndices[i] >= m->mNumVertices) {
                throw DeadlyImportError("PLY export: a face refers to vertex " + std::to_string(face.mIndices[i]) +
                                        " of " + std::to_string(m->mNumVertices));
            }
        }
    }
}

// Counts the set bits in a row from firstBit upwards. For mask 0xC0D and kTexCoord0 (0x4), bits
// 0x4 and 0x8 are set and 0x10 is clear, which gives 2. The limit of 8 matters because kTexCoord0
// << 8 equals kColor0: eight UV sets would otherwise run on into the colour bits.
unsigned int NumSets(unsigned int mask, unsigned int firstBit) {
    unsigned int n = 0;
    while (n < 8 && (mask & (firstBit << n))) ++n;
    return n;
}

} // namespace

void ExportScenePly(const char* path, IOSystem* io, const vxScene* scene) {
    // Built first, so that a refused scene throws before WriteOutputFile is called.
    const PlyExporter exporter(path, scene);
    WriteOutputFile(io, path ? path : "", "wt", ".ply", [&](TextOutput& out) { exporter.Write(out); });
}

PlyExporter::PlyExporter(const char* /*path*/, const vxScene* scene) : mScene(scene) {
    if (!scene) throw DeadlyImportError("PLY export: no scene given");
    if (scene->mNumMeshes && !scene->mMeshes) throw DeadlyImportError("PLY export: the scene has no mesh array");

    // Everything is checked before anything is written.
    unsigned int mask = 0;
    uint64_t vertices = 0, faces = 0;
    for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
        const vxMesh* m = scene->mMeshes[i];
        CheckMesh(m, i);
        // A mesh without vertices writes no vertex lines, so its arrays must not add columns to
        // the other meshes.
        if (m->mNumVertices) {
            if (m->mNormals) mask |= kNormals;
            // Tangents count only together with bitangents, the same test that WriteMeshVerts
            // makes before it reads them.
            if (m->mTangents && m->mBitangents) mask |= kTangents;
            // Stopping at the first missing set makes each mesh add an unbroken run of bits from
            // set 0, so the merged mask has no gaps either and NumSets counts all of it. A mesh
            // with sets 0 and 2 adds only set 0.
            for (unsigned int j = 0; j < VX_MAX_NUMBER_OF_TEXTURECOORDS && m->mTextureCoords[j]; ++j)
                mask |= kTexCoord0 << j;
            for (unsigned int j = 0; j < VX_MAX_NUMBER_OF_COLOR_SETS && m->mColors[j]; ++j) mask |= kColor0 << j;
        }
        vertices += m->mNumVertices;
        faces += m->mNumFaces;
    }
    mMask = mask;
    mNumVertices = vertices;
    mNumFaces = faces;
}

std::string PlyExporter::GetText() const {
    TextOutput out;
    Write(out);
    return out.str();
}

void PlyExporter::Write(TextOutput& out) const {
    const unsigned int mask = mMask;
    out.Append("ply\nformat ascii 1.0\n");
    out.Append("comment Created by Tolvane - ").Append(kHomePage).Append(" (v");
    out.AppendUInt(vxGetVersionMajor()).Append('.').AppendUInt(vxGetVersionMinor()).Append('.');
    out.AppendUInt(vxGetVersionRevision()).Append(")\n");
    out.Append("element vertex ").AppendUInt(mNumVertices).Append('\n');
    // The order of the property lines from here on is the column order of WriteMeshVerts:
    // position, normal, UV sets, colour sets, tangent and bitangent. Change both together.
    out.Append("property float x\nproperty float y\nproperty float z\n");
    if (mask & kNormals) out.Append("property float nx\nproperty float ny\nproperty float nz\n");
    // Set 0 gets the plain names s and t, set 1 gets s1 and t1; colours are numbered the same way.
    for (unsigned int j = 0, n = NumSets(mask, kTexCoord0); j < n; ++j) {
        const std::string suffix = j ? std::to_string(j) : std::string();
        out.Append("property float s").Append(suffix).Append('\n');
        out.Append("property float t").Append(suffix).Append('\n');
    }
    for (unsigned int j = 0, n = NumSets(mask, kColor0); j < n; ++j) {
        const std::string suffix = j ? std::to_string(j) : std::string();
        for (const char* c : {"r", "g", "b", "a"}) out.Append("property float ").Append(c).Append(suffix).Append('\n');
    }
    if (mask & kTangents) {
        for (const char* c : {"tx", "ty", "tz", "bx", "by", "bz"}) out.Append("property float ").Append(c).Append('\n');
    }
    out.Append("element face ").AppendUInt(mNumFaces).Append('\n');
    out.Append("property list uint uint vertex_index\nend_header\n");

    for (unsigned int i = 0; i < mScene->mNumMeshes; ++i) WriteMeshVerts(out, mScene->mMeshes[i], mask);
    // Number of vertices written by the meshes before this one. If the first mesh has 4 vertices,
    // index 0 of the second is written as 4.
    uint64_t offset = 0;
    for (unsigned int i = 0; i < mScene->mNumMeshes; ++i) {
        WriteMeshIndices(out, mScene->mMeshes[i], offset);
        offset += mScene->mMeshes[i]->mNumVertices;
    }
}

void PlyExporter::WriteMeshVerts(TextOutput& out, const vxMesh* m, unsigned int mask) {
    const unsigned int uvSets = NumSets(mask, kTexCoord0);
    const unsigned int colorSets = NumSets(mask, kColor0);
    const bool normals = (mask & kNormals) != 0, tangents = (mask & kTangents) != 0;
    const size_t floatsPerLine = 3 + (normals ? 3 : 0) + 2 * uvSets + 4 * colorSets + (tangents ? 6 : 0);
    // Upper bound for one line: each number with its blank, plus the line end. With normals and
    // one UV set that is 3 + 3 + 2 = 8 numbers. A filler must fit the same share, so a new column
    // also needs its count in floatsPerLine.
    const size_t lineRoom = floatsPerLine * (TextFormat::kMaxFloatChars + 1) + 1;

    static const char kNoNormal[] = " 0.0 0.0 0.0";
    static const char kNoUV[] = " -1.0 -1.0";
    static const char kNoColor[] = " -1.0 -1.0 -1.0 -1.0";
    static const char kNoTangent[] = " 0.0 0.0 0.0 0.0 0.0 0.0";

    for (unsigned int v = 0; v < m->mNumVertices; ++v) {
        char* p = out.Reserve(lineRoom);
        const vxVector3D& pos = m->mVertices[v];
        p = TextFormat::WriteFloat(p, pos.x);
        *p++ = ' ';
        p = TextFormat::WriteFloat(p, pos.y);
        *p++ = ' ';
        p = TextFormat::WriteFloat(p, pos.z);
        if (normals) {
            // The size minus 1 leaves out the terminating NUL, which must not get into the file.
            p = m->mNormals ? WriteValues(p, m->mNormals[v]) : WriteLiteral(p, kNoNormal, sizeof kNoNormal - 1);
        }
        for (unsigned int j = 0; j < uvSets; ++j) {
            p = m->mTextureCoords[j] ? WriteValues(p, m->mTextureCoords[j][v].x, m->mTextureCoords[j][v].y)
                                     : WriteLiteral(p, kNoUV, sizeof kNoUV - 1);
        }
        for (unsigned int j = 0; j < colorSets; ++j) {
            p = m->mColors[j] ? WriteValues(p, m->mColors[j][v]) : WriteLiteral(p, kNoColor, sizeof kNoColor - 1);
        }
        if (tangents) {
            if (m->mTangents && m->mBitangents) {
                p = WriteValues(p, m->mTangents[v]);
                p = WriteValues(p, m->mBitangents[v]);
            } else {
                p = WriteLiteral(p, kNoTangent, sizeof kNoTangent - 1);
            }
        }
        *p++ = '\n';
        out.Commit(p);
    }
}

void PlyExporter::WriteMeshIndices(TextOutput& out, const vxMesh* m, uint64_t offset) {
    for (unsigned int f = 0; f < m->mNumFaces; ++f) {
        const vxFace& face = m->mFaces[f];
        // Room is reserved number by number, because the index count of a face has no fixed limit.
        // A triangle becomes "3 0 1 2", a face without indices just "0".
        char* p = out.Reserve(TextFormat::kMaxUIntChars + 1);
        p = TextFormat::WriteUInt(p, face.mNumIndices);
        out.Commit(p);
        for (unsigned int i = 0; i < face.mNumIndices; ++i) {
            p = out.Reserve(TextFormat::kMaxUIntChars + 1);
            *p++ = ' ';
            p = TextFormat::WriteUInt(p, offset + face.mIndices[i]);
            out.Commit(p);
        }
        out.Append('\n');
    }
}

} // namespace Vorlix

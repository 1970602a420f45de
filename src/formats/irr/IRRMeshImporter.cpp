/*
 * Builds triangle meshes from the XML text of a mesh file. InternReadFile walks the XML once and
 * keeps everything half-built in one State, which it passes to each helper. The start of an
 * element prepares arrays or a mesh and sets State::next, which says how the text that follows is
 * to be parsed. Within a buffer the material should come first, as its flags steer the reading,
 * and the vertices must precede the indices that copy them into unshared corners. FinishBuffer
 * pairs a mesh with its material, and the finished pairs become the scene.
 */
#include "formats/irr/IRRMeshImporter.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>

#include "common/AsciiCase.h"
#include "common/BoundedReserve.h"
#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"
#include "common/XmlInputAdapter.h"
#include "common/fast_atof.h"

#include <algorithm>
#include <stdexcept>

namespace Vorlix {

// The header declares this specialisation; its single definition has to stay in one source file,
// or the link fails.
template <>
const std::string LogFunctions<IRRMeshImporter>::log_prefix = "IRRMESH: ";

namespace {

const vxImporterDesc kDescription = {
    "Irrlicht Mesh Reader",
    "",
    "",
    "http://irrlicht.sourceforge.net/",
    vxImporterFlags_SupportTextFlavour,
    0,
    0,
    0,
    0,
    "xml irrmesh",
};

// Shortest text of one vertex line: nine one-digit fields and their separators.
constexpr size_t kMinVertexLineBytes = 18;

// Skips blanks but no line end, so a vertex line with too few numbers cannot borrow one from the
// next line.
const char* ReadFloat(const char* c, float& out) {
    SkipSpaces(&c);
    return fast_atoreal_move<float>(c, out, true);
}

const char* ReadVector(const char* c, vxVector3D& out) {
    c = ReadFloat(c, out.x);
    c = ReadFloat(c, out.y);
    return ReadFloat(c, out.z);
}

// u and v, stored as (u, 1 - v, 0).
const char* ReadUV(const char* c, vxVector3D& out) {
    c = ReadFloat(c, out.x);
    c = ReadFloat(c, out.y);
    // The v axis is turned over: a v of 0.25 in the file is stored as 0.75.
    out.y = 1.f - out.y;
    out.z = 0.f;
    return c;
}

// A tangent written as x, z, y, with y pointing the other way.
const char* ReadSwizzled(const char* c, vxVector3D& out) {
    c = ReadFloat(c, out.x);
    c = ReadFloat(c, out.z);
    c = ReadFloat(c, out.y);
    out.y = -out.y;
    return c;
}

// Gives an array for an optional vertex attribute, or null if the layout has none. The list must
// be as long as the positions, so that one range check of an index against the positions covers
// each attribute copied with it. The caller owns the array.
template <class T>
T* AllocateIf(const std::vector<T>& list, size_t positions, unsigned int count) {
    return (!list.empty() && list.size() == positions) ? new T[count] : nullptr;
}

} // namespace

bool IRRMeshImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    const std::string extension = GetExtension(file);
    if (extension == "irrmesh") return true;
    // An .xml name says nothing about the content, so the text itself must contain the word
    // "irrmesh". The .irrmesh extension is accepted above without opening the file.
    if (extension == "xml" || checkSignature) return CanReadByExtensionOrToken(file, io, true, {}, {"irrmesh"});
    return false;
}

const vxImporterDesc* IRRMeshImporter::GetInfo() const {
    return &kDescription;
}

void IRRMeshImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) throw DeadlyImportError("Failed to open IRRMESH file " + file);

    State s;
    {
        // Both the adapter and the file are gone before the first read(), so the reader has to
        // take in the whole text while it is created.
        CIrrXML_IOStreamReader input(stream.get());
        s.documentSize = static_cast<size_t>(input.getSize());
        reader = createIrrXMLReader(&input);
    }
    stream.reset();

    s.meshes.reserve(5);
    s.materials.reserve(5);
    while (reader->read()) {
        const XmlNodeType type = reader->getNodeType();
        if (type == EXN_TEXT) {
            // The meaning is taken and cleared at once, so an element claims one text node at
            // most. Blank text after a closing tag then finds None and is skipped.
            const TextMeaning meaning = s.next;
            s.next = TextMeaning::None;
            if (meaning == TextMeaning::Vertices) {
                ReadVertexLines(s, reader->getNodeData());
            } else if (meaning == TextMeaning::Indices) {
                ReadIndices(s, reader->getNodeData());
            }
            continue;
        }
        if (type != EXN_ELEMENT) continue;
        const char* name = reader->getNodeName();
        if (Ascii::EqualsNoCase(name, "buffer")) {
            if (s.material || s.mesh) {
                // End tags are not looked at, so a buffer is closed by the start of the next one.
                FinishBuffer(s);
                for (auto* list : {&s.positions, &s.normals, &s.tangents, &s.bitangents, &s.uv1, &s.uv2}) {
                    list->clear();
                }
                s.colors.clear();
            }
        } else if (Ascii::EqualsNoCase(name, "material")) {
            if (s.material) LogWarn("Only one material description per buffer, please");
            // The State takes ownership of the new material, and a second one in the same buffer
            // replaces the first. The flags are written alongside it and are needed later by
            // StartVertices and ReadIndices.
            s.material.reset(ParseMaterial(s.materialFlags));
        } else if (Ascii::EqualsNoCase(name, "vertices")) {
            StartVertices(s);
        } else if (Ascii::EqualsNoCase(name, "indices")) {
            StartIndices(s);
        }
    }
    // The last buffer has no successor to close it.
    FinishBuffer(s);
    reader.reset();

    if (s.materials.empty()) ThrowException("Unable to read a mesh from this file");

    // FinishBuffer adds to both lists together, so one count serves meshes and materials, and mesh
    // i uses material i.
    const unsigned int count = static_cast<unsigned int>(s.meshes.size());
    scene->mMaterials = new vxMaterial*[count]();
    scene->mMeshes = new vxMesh*[count]();
    scene->mRootNode = new vxNode("<IRRMesh>");
    scene->mRootNode->mMeshes = new unsigned int[count];
    // The counts grow with each pointer handed over, so the scene at no time counts a slot that is
    // still unfilled.
    for (unsigned int i = 0; i < count; ++i) {
        scene->mMaterials[scene->mNumMaterials++] = s.materials[i].release();
        scene->mMeshes[scene->mNumMeshes++] = s.meshes[i].release();
        scene->mRootNode->mMeshes[scene->mRootNode->mNumMeshes++] = i;
    }
}

void IRRMeshImporter::StartVertices(State& s) {
    const int count = ReadIntAttribute("vertexCount");
    if (count == 0) {
        LogWarn("Found mesh with zero vertices");
        // Dropping both halves leaves FinishBuffer nothing to complain about. It also keeps
        // StartIndices from taking the empty buffer for one in the wrong order, which would end
        // the import.
        s.material.reset();
        s.mesh.reset();
        s.next = TextMeaning::None;
        return;
    }
    const size_t room = count > 0 ? static_cast<size_t>(count) : 0;
    // vertexCount is a hint for reserving; the lines of the text decide how many vertices there
    // are. A document of 1800 bytes has room for at most 1800 / 18 + 1 = 101 lines, whatever the
    // attribute claims, and a negative count reserves nothing.
    const size_t cap = s.documentSize / kMinVertexLineBytes + 1;
    BoundedReserve(s.positions, room, cap);
    BoundedReserve(s.normals, room, cap);
    BoundedReserve(s.colors, room, cap);
    BoundedReserve(s.uv1, room, cap);

    const std::string layout = reader->getAttributeValueSafe("type");
    if (Ascii::EqualsNoCase(layout.c_str(), "2tcoords")) {
        s.layout = Layout::TwoTexCoords;
        BoundedReserve(s.uv2, room, cap);
        unsigned int texType = 0, texIndex = 0;
        // The second texture has to be told to use the second coordinate set (channel 1), which
        // ReadIndices fills from uv2. A second diffuse layer is texture 1 of its type, the other
        // kinds are texture 0. If no flag names a kind, texType stays 0 and nothing is added.
        if ((s.materialFlags & IrrMatFlag_Extra2ndTexture) && s.material) {
            const int source = 1;
            if (s.materialFlags & IrrMatFlag_Lightmap) {
                texType = vxTextureType_Lightmap;
            } else if (s.materialFlags & IrrMatFlag_NormalMap) {
                texType = vxTextureType_Normals;
            } else if (s.materialFlags & IrrMatFlag_Solid2Layer) {
                texType = vxTextureType_Diffuse;
                texIndex = 1;
            }
            if (texType) s.material->AddProperty(&source, 1, VX_MATKEY_UVWSRC(texType, texIndex));
        }
    } else if (Ascii::EqualsNoCase(layout.c_str(), "tangents")) {
        s.layout = Layout::Tangents;
        BoundedReserve(s.tangents, room, cap);
        BoundedReserve(s.bitangents, room, cap);
    } else if (Ascii::EqualsNoCase(layout.c_str(), "standard")) {
        s.layout = Layout::Standard;
    } else {
        // Without its material the buffer is rejected by FinishBuffer, while the import goes on
        // with the next one.
        s.material.reset();
        LogWarn("Unknown vertex format");
    }
    s.next = TextMeaning::Vertices;
}

void IRRMeshImporter::ReadVertexLines(State& s, const char* c) {
    size_t line = 0;
    try {
        SkipSpacesAndLineEnd(&c);
        while (*c) {
            // Counted before parsing, so that an error names the line being read, starting from 1.
            // Blank lines are skipped and not counted.
            ++line;
            c = ReadVertexLine(s, c);
        }
    } catch (const std::invalid_argument& e) {
        ThrowException("<vertices> line ", line, ": ", e.what());
    } catch (const std::overflow_error& e) {
        ThrowException("<vertices> line ", line, ": ", e.what());
    }
}

const char* IRRMeshImporter::ReadVertexLine(State& s, const char* c) {
    vxVector3D position, normal, uv;
    c = ReadVector(c, position);
    c = ReadVector(c, normal);
    // ReadFloat skips blanks itself, but the hexadecimal colour is parsed directly and needs it
    // done here.
    SkipSpaces(&c);
    const vxColor4D color = ColorFromARGB(strtoul16(c, &c));
    c = ReadUV(c, uv);

    s.positions.push_back(position);
    s.normals.push_back(normal);
    // Comparing each colour with the one before is enough: if all neighbours are equal, the whole
    // list is one colour.
    if (!s.colors.empty() && s.colors.back() != color) s.colorsDiffer = true;
    s.colors.push_back(color);
    s.uv1.push_back(uv);
    if (s.layout == Layout::TwoTexCoords) {
        c = ReadUV(c, uv);
        s.uv2.push_back(uv);
    } else if (s.layout == Layout::Tangents) {
        vxVector3D tangent, bitangent;
        c = ReadSwizzled(c, tangent);
        c = ReadSwizzled(c, bitangent);
        s.tangents.push_back(tangent);
        s.bitangents.push_back(bitangent);
    }
    // The rest of the line is ignored; blanks after the last line end the text.
    SkipLine(c, &c);
    SkipSpacesAndLineEnd(&c);
    return c;
}

void IRRMeshImporter::StartIndices(State& s) {
    // With a material present, missing vertices are an error of order and end the import. Without
    // one the buffer is already lost, so the case further down just logs it.
    if (s.positions.empty() && s.material) {
        s.material.reset();
        ThrowException("indices must come after vertices");
    }
    const int count = ReadIntAttribute("indexCount");
    // Cleared before the early returns, so the text of a rejected index list is not parsed.
    s.next = TextMeaning::None;
    if (count == 0) {
        LogWarn("Found mesh with zero indices");
        s.mesh.reset();
        s.material.reset();
        return;
    }
    if (s.positions.empty()) {
        // No vertices and no material: there is nothing to index.
        LogError("indices must come after vertices");
        s.mesh.reset();
        return;
    }
    // Every index takes at least a digit and a separator of the document.
    if (count < 0 || static_cast<size_t>(count) > s.documentSize / 2 + 1) {
        ThrowException("indexCount ", count, " is more than the file can hold");
    }
    // Negative and oversized counts were refused above, so the cast cannot wrap.
    s.claimedIndices = static_cast<unsigned int>(count);
    if (s.claimedIndices % 3) LogWarn("Number if indices isn't divisible by 3");

    // Its arrays follow the indices the text gives.
    std::unique_ptr<vxMesh> mesh(new vxMesh());
    // The buffer's material joins the list in FinishBuffer, so the current length is the index it
    // will get there.
    mesh->mMaterialIndex = static_cast<unsigned int>(s.materials.size());
    mesh->mPrimitiveTypes = vxPrimitiveType_TRIANGLE;
    s.mesh = std::move(mesh);
    s.next = TextMeaning::Indices;
}

// Counts the numbers in a first pass over the text; c is a copy, so ReadIndices starts again from
// the beginning. With 9 indices claimed and 4 given, slots is min(9, 6) = 6, which makes 6 corners
// and 2 faces, the second one incomplete.
void IRRMeshImporter::AllocateCorners(State& s, const char* c) {
    // The indices the text holds, up to the first character that is none.
    size_t given = 0;
    while (SkipSpacesAndLineEnd(&c) && *c >= '0' && *c <= '9') {
        ++given;
        while (*c >= '0' && *c <= '9') ++c;
    }
    // Every face begun keeps its three slots.
    const size_t slots = std::min<size_t>(s.claimedIndices, (given + 2) / 3 * 3);
    const unsigned int n = static_cast<unsigned int>(slots);

    vxMesh* mesh = s.mesh.get();
    mesh->mNumVertices = n;
    // An incomplete last triangle of the claimed count gets no face: 7 claimed and 7 given make 7
    // corners but min(2, 3) = 2 faces.
    mesh->mNumFaces = std::min(s.claimedIndices / 3, (n + 2) / 3);
    mesh->mFaces = new vxFace[mesh->mNumFaces];
    const size_t vertices = s.positions.size();
    mesh->mVertices = new vxVector3D[n];
    mesh->mNormals = AllocateIf(s.normals, vertices, n);
    mesh->mTangents = AllocateIf(s.tangents, vertices, n);
    mesh->mBitangents = AllocateIf(s.bitangents, vertices, n);
    mesh->mTextureCoords[0] = AllocateIf(s.uv1, vertices, n);
    mesh->mTextureCoords[1] = AllocateIf(s.uv2, vertices, n);
    // A single common colour is not stored per corner; ReadIndices may turn its alpha into the
    // material's opacity.
    if (s.colorsDiffer) mesh->mColors[0] = AllocateIf(s.colors, vertices, n);
}

void IRRMeshImporter::ReadIndices(State& s, const char* c) {
    vxMesh* mesh = s.mesh.get();
    // The arrays are allocated once per mesh; doing it again would leak the first set.
    if (!mesh || mesh->mVertices) return;
    AllocateCorners(s, c);
    const size_t vertices = s.positions.size();
    unsigned int face = 0, corner = 0, out = 0;
    while (SkipSpacesAndLineEnd(&c)) {
        if (*c < '0' || *c > '9') {
            LogError("Unexpected character in the index list");
            break;
        }
        unsigned int index = strtoul10(c, &c);
        // This stop also keeps out within the arrays. In the case of 7 claimed indices the seventh
        // finds both faces full.
        if (face == mesh->mNumFaces) {
            LogError("Too many indices");
            break;
        }
        vxFace& f = mesh->mFaces[face];
        if (!corner) {
            // Slots of a face left incomplete keep the positions they would have had.
            f.mNumIndices = 3;
            f.mIndices = new unsigned int[3]{out, out + 1, out + 2};
        }
        if (index >= vertices) {
            LogError("Index out of range");
            // Vertex 0 exists, because StartIndices makes no mesh while the positions are empty.
            index = 0;
        }
        // The face refers to the new corner, not to the file's index: vertices used by several
        // faces are copied for each use.
        f.mIndices[corner] = out;
        mesh->mVertices[out] = s.positions[index];
        if (mesh->mNormals) mesh->mNormals[out] = s.normals[index];
        if (mesh->mTangents) mesh->mTangents[out] = s.tangents[index];
        if (mesh->mBitangents) mesh->mBitangents[out] = s.bitangents[index];
        if (mesh->mColors[0]) mesh->mColors[0][out] = s.colors[index];
        if (mesh->mTextureCoords[0]) mesh->mTextureCoords[0][out] = s.uv1[index];
        if (mesh->mTextureCoords[1]) mesh->mTextureCoords[1][out] = s.uv2[index];
        ++out;
        if (++corner == 3) {
            corner = 0;
            ++face;
        }
    }
    const unsigned int begun = face + (corner ? 1 : 0);
    if (begun < s.claimedIndices / 3) LogError("Not enough indices");
    // Faces no index reached have no indices at all: they are dropped.
    if (begun < mesh->mNumFaces) mesh->mNumFaces = begun;
    // The mesh has no colour array in this case, so the alpha would be lost. There is at least one
    // vertex here and each pushes a colour, so front() exists.
    if ((s.materialFlags & IrrMatFlag_TransVertexAlpha) && !s.colorsDiffer && s.material) {
        s.material->AddProperty(&s.colors.front().a, 1, VX_MATKEY_OPACITY);
    }
}

// Ends the current buffer and leaves both pointers empty in every case, so calling it with nothing
// pending does nothing.
void IRRMeshImporter::FinishBuffer(State& s) {
    // An index list without text gives no corners, so no faces.
    if (s.mesh && !s.mesh->mVertices && s.claimedIndices >= 3) LogError("Not enough indices");
    if (s.material && s.mesh && !s.mesh->mNumFaces) {
        LogWarn("A buffer without faces is skipped");
        s.material.reset();
        s.mesh.reset();
    } else if (s.material && s.mesh) {
        // Both are pushed in the same step, which keeps the material index chosen in StartIndices
        // valid.
        s.materials.push_back(std::move(s.material));
        s.meshes.push_back(std::move(s.mesh));
    } else if (s.material || s.mesh) {
        LogError("A buffer must contain a mesh and a material");
        s.material.reset();
        s.mesh.reset();
    }
}

} // namespace Vorlix

// OFF reader. The text is scanned in place: a header with the vertex and face
// counts (after an optional keyword line such as "OFF" or "COFF", or on that
// line itself), one line per vertex, one line per face. Empty lines and lines
// starting with '#' are passed over anywhere.
#include "formats/off/OFFImporter.h"

#include "common/AsciiCase.h"
#include "common/BoundedReserve.h"
#include "common/DefaultMaterial.h"
#include "common/ParsingUtils.h"
#include "common/ScopedStream.h"
#include "common/fast_atof.h"

#include <vorlix/DeadlyImportError.h>
#include <vorlix/DefaultLogger.h>
#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/material.h>
#include <vorlix/mesh.h>
#include <vorlix/scene.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Vorlix {

template <> const std::string LogFunctions<OFFImporter>::log_prefix = "OFF: ";

namespace {

const vxImporterDesc kDescription = {
    "OFF Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "off",
};

// The shortest vertex line ("0 0 0" and a line end) and face line ("1 0"):
// a declared count beyond what the remaining bytes can hold reserves no more.
constexpr size_t kMinVertexLineBytes = 6;
constexpr size_t kMinFaceLineBytes = 4;

// Moves to the first character of the next line that holds data, past empty
// lines, blank lines and '#' comment lines; false at the end of the text.
bool NextDataLine(const char*& p) {
    for (;;) {
        if (!SkipSpacesAndLineEnd(&p)) return false;
        if (*p != '#') return true;
        SkipToLineEnd(p);
    }
}

// A run of decimal digits as a 32-bit unsigned value; false when it does not fit.
bool ReadUnsigned(const char*& p, uint32_t& out) {
    uint64_t value = 0;
    while (IsDigit(*p)) {
        value = value * 10u + static_cast<unsigned int>(*p - '0');
        if (value > std::numeric_limits<uint32_t>::max()) return false;
        ++p;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

// One header count: absent counts read as 0; a sign or an overlong number ends the import.
uint32_t ReadHeaderCount(const char*& p) {
    SkipSpaces(&p);
    if (*p == '-' || *p == '+') throw DeadlyImportError("OFF: The header holds a signed count");
    uint32_t value = 0;
    if (!ReadUnsigned(p, value)) throw DeadlyImportError("OFF: A count in the header is too large");
    return value;
}

// Whether the word [begin, end) is a keyword line's word: "OFF" and its
// variants ("COFF", "NOFF", "STOFF", ...; any case), or any word starting with 'O'.
// Throws for the four- and n-dimensional variants and for the binary form.
bool IsKeyword(const char* begin, const char* end, const char* restOfLine) {
    const size_t length = static_cast<size_t>(end - begin);
    const bool endsWithOff = length >= 3 && Ascii::ToLower(end[-3]) == 'o' && Ascii::ToLower(end[-2]) == 'f' && Ascii::ToLower(end[-1]) == 'f';
    if (!endsWithOff && Ascii::ToLower(*begin) != 'o') return false;
    if (endsWithOff) {
        for (const char* c = begin; c != end - 3; ++c) {
            if (*c == '4' || *c == 'n') {
                throw DeadlyImportError("OFF: Only three-dimensional files are supported");
            }
        }
    }
    const char* q = restOfLine;
    SkipSpaces(&q);
    static const char kBinary[] = "binary";
    size_t i = 0;
    while (i < sizeof kBinary - 1 && Ascii::ToLower(q[i]) == kBinary[i]) ++i;
    if (i == sizeof kBinary - 1) throw DeadlyImportError("OFF: Binary files are not supported");
    return true;
}

} // namespace

OFFImporter::OFFImporter() = default;

OFFImporter::~OFFImporter() = default;

bool OFFImporter::CanRead(const std::string& file, IOSystem* io, bool checkSignature) const {
    return CanReadByExtensionOrToken(file, io, checkSignature, {"off"}, {"off"});
}

const vxImporterDesc* OFFImporter::GetInfo() const {
    return &kDescription;
}

namespace {

// The parsed file: positions, and per accepted face its corner count with
// the vertex index of every corner one after another.
struct OffData {
    std::vector<vxVector3D> positions;
    std::vector<unsigned int> corners;
    std::vector<unsigned int> faceSizes;
};

// The header: an optional keyword, then the vertex and face counts, on the
// keyword line itself or on the next data line.
void ReadHeader(const char*& p, const char* end, uint32_t& numVertices, uint32_t& numFaces) {
    numVertices = 0;
    numFaces = 0;
    if (!NextDataLine(p)) return;
    const char* word = p;
    while (!IsSpaceOrNewLine(*p)) ++p;
    if (IsKeyword(word, p, p)) {
        SkipSpaces(&p);
        if (!IsDigit(*p)) {
            SkipToLineEnd(p);
            if (!NextDataLine(p)) p = end;
        }
    } else {
        p = word;
    }
    numVertices = ReadHeaderCount(p);
    numFaces = ReadHeaderCount(p);
    SkipToLineEnd(p);
}

// Vertex lines. Positions declared but missing from the file are (0, 0, 0).
void ReadPositions(const char*& p, const char* end, uint32_t numVertices, std::vector<vxVector3D>& positions) {
    BoundedReserve(positions, numVertices, static_cast<size_t>(end - p) / kMinVertexLineBytes + 1);
    for (uint32_t i = 0; i < numVertices; ++i) {
        if (!NextDataLine(p)) {
            OFFImporter::LogError("The number of verts in the header is incorrect");
            break;
        }
        vxVector3D v;
        p = fast_atoreal_move<float>(p, v.x, true);
        SkipSpaces(&p);
        p = fast_atoreal_move<float>(p, v.y, true);
        SkipSpaces(&p);
        p = fast_atoreal_move<float>(p, v.z, true);
        positions.push_back(v);
        SkipToLineEnd(p);
    }
}

// Face lines: the corner count n, then n vertex indices. Broken faces are
// skipped with an error line; indices past the last vertex name the last one.
void ReadFaces(const char*& p, const char* end, uint32_t numFaces, uint32_t numVertices, OffData& data) {
    BoundedReserve(data.faceSizes, numFaces, static_cast<size_t>(end - p) / kMinFaceLineBytes + 1);
    for (uint32_t f = 0; f < numFaces; ++f) {
        if (!NextDataLine(p)) {
            OFFImporter::LogError("The number of faces in the header is incorrect");
            break;
        }
        uint32_t n = 0;
        if (!IsDigit(*p) || !ReadUnsigned(p, n) || n == 0) {
            OFFImporter::LogError("Faces with zero indices aren't allowed");
            SkipToLineEnd(p);
            continue;
        }
        const size_t first = data.corners.size();
        bool complete = true;
        for (uint32_t c = 0; c < n; ++c) {
            SkipSpaces(&p);
            uint32_t index = 0;
            if (!IsDigit(*p) || !ReadUnsigned(p, index)) {
                complete = false;
                break;
            }
            if (index >= numVertices) {
                OFFImporter::LogError("Vertex index is out of range");
                index = numVertices - 1;
            }
            data.corners.push_back(index);
        }
        if (!complete) {
            OFFImporter::LogError("A face has fewer vertex indices than its corner count");
            data.corners.resize(first);
        } else {
            data.faceSizes.push_back(n);
        }
        SkipToLineEnd(p);
    }
}

// One unindexed mesh, every corner with a vertex of its own, under one node,
// with one grey two-sided material.
void BuildScene(const OffData& data, vxScene* scene) {
    scene->mMeshes = new vxMesh*[1]();
    scene->mNumMeshes = 1;
    vxMesh* mesh = scene->mMeshes[0] = new vxMesh();
    mesh->mMaterialIndex = 0;
    mesh->mNumVertices = static_cast<unsigned int>(data.corners.size());
    mesh->mVertices = new vxVector3D[data.corners.size()];
    for (size_t k = 0; k < data.corners.size(); ++k) {
        const unsigned int j = data.corners[k];
        if (j < data.positions.size()) mesh->mVertices[k] = data.positions[j];
    }
    mesh->mNumFaces = static_cast<unsigned int>(data.faceSizes.size());
    mesh->mFaces = new vxFace[data.faceSizes.size()];
    unsigned int next = 0;
    for (size_t f = 0; f < data.faceSizes.size(); ++f) {
        vxFace& face = mesh->mFaces[f];
        face.mIndices = new unsigned int[data.faceSizes[f]];
        face.mNumIndices = data.faceSizes[f];
        for (unsigned int c = 0; c < data.faceSizes[f]; ++c) face.mIndices[c] = next++;
    }

    scene->mRootNode = new vxNode("<OFFRoot>");
    scene->mRootNode->mMeshes = new unsigned int[1]{0};
    scene->mRootNode->mNumMeshes = 1;

    scene->mMaterials = new vxMaterial*[1]();
    scene->mNumMaterials = 1;
    vxMaterial* material = scene->mMaterials[0] = new vxMaterial();
    const float g = kDefaultMaterialGrey;
    const vxColor4D diffuse(g, g, g, 1.0f);
    material->AddProperty(&diffuse, 1, VX_MATKEY_COLOR_DIFFUSE);
    const int twoSided = 1;
    material->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
}

} // namespace

void OFFImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    std::vector<char> text;
    {
        ScopedStream stream = OpenScoped(io, file);
        if (!stream) throw DeadlyImportError("Failed to open OFF file " + file + ".");
        TextFileToBuffer(stream.get(), text);
    }
    const char* p = text.data();
    const char* const end = text.data() + text.size() - 1;

    uint32_t numVertices = 0;
    uint32_t numFaces = 0;
    ReadHeader(p, end, numVertices, numFaces);
    if (numFaces == 0) throw DeadlyImportError("OFF: There are no valid faces");
    if (numVertices == 0) throw DeadlyImportError("OFF: The header declares no vertices");

    OffData data;
    ReadPositions(p, end, numVertices, data.positions);
    ReadFaces(p, end, numFaces, numVertices, data);
    if (data.faceSizes.empty()) throw DeadlyImportError("OFF: There are no valid faces");
    if (data.corners.size() > VX_MAX_VERTICES) throw DeadlyImportError("OFF: The faces hold too many vertices");

    BuildScene(data, scene);
}

} // namespace Vorlix

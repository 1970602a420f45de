/*
 * Turns a text or binary PLY file into a scene with one mesh for each material that has faces.
 * InternReadFile checks the header, lets ParseDocument build the DOM, has the Load methods copy it
 * into flat arrays, and ends with ConvertMeshes. mBuffer and mDOM are borrowed pointers to locals
 * of InternReadFile: the first serves error positions, the second must be set while the Load
 * methods run. Positions come first because their count bounds the face indices, and
 * ReplaceDefaultMaterial must precede ConvertMeshes, which rejects material indices without a
 * material. Faces are kept as packed corner indices with parallel arrays of sizes and materials.
 */
#include "formats/ply/PLYImporter.h"

#include <vorlix/IOStream.h>
#include <vorlix/IOSystem.h>
#include <vorlix/scene.h>

#include "common/AsciiCase.h"
#include "common/DefaultMaterial.h"
#include "common/InputLimits.h"
#include "common/LineNumber.h"
#include "common/ObjectBudget.h"
#include "common/ParsingUtils.h"
#include "common/ProcessHelper.h"
#include "common/ScopedStream.h"
#include "common/StringFormatter.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Vorlix {

// Prefix for this importer's log messages; LoadMaterial also passes it to the object budget.
template <> const std::string LogFunctions<PLYImporter>::log_prefix = "PLY: ";

using namespace PLY;

namespace {

// GetInfo hands out the address of this object, so it has to live as long as the program.
const vxImporterDesc kDescription = {
    "Stanford Polygon Library (PLY) Importer",
    "",
    "",
    "",
    vxImporterFlags_SupportTextFlavour | vxImporterFlags_SupportBinaryFlavour,
    0,
    0,
    0,
    0,
    "ply",
};

// The largest size_t, which no real element or property position reaches. Test for it before using
// a position as an index.
constexpr size_t kNone = static_cast<size_t>(-1);

using Value = PropertyInstance::ValueUnion;

// Owns the objects of a list until they are handed over.
template <typename T>
struct OwnedList {
    // The loaders push raw pointers straight into this vector; from then on the list deletes them
    // if an exception ends the import.
    std::vector<T*> items;
    OwnedList() = default;
    // A copy would hold the same pointers and delete them a second time.
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    ~OwnedList() {
        for (T* item : items) {
            delete item;
        }
    }
    /** Moves the objects into a new array and gives up their ownership. */
    T** Release() {
        // Allocated before the list is cleared: if this throws, the list still owns its objects.
        // The caller gets both the array, made with new[], and the objects in it.
        T** array = new T*[items.size()];
        std::memcpy(array, items.data(), items.size() * sizeof(T*));
        // Without this the destructor would delete objects that now belong to the caller. It also
        // sets the size to 0, so read the count before calling Release.
        items.clear();
        return array;
    }
};

// Index of the first (or last) element of the kind; kNone when there is none.
size_t FindElement(const DOM& dom, EElementSemantic semantic, bool last = false) {
    size_t found = kNone;
    for (size_t i = 0; i < dom.mElements.size(); ++i) {
        if (dom.mElements[i].mSemantic == semantic) {
            found = i;
            if (!last) {
                // A search for the last element runs on to the end, with later matches overwriting
                // earlier ones.
                break;
            }
        }
    }
    return found;
}

// Positions of the scalar properties with the given semantics; a later
// property of a semantic replaces an earlier one, and with `untilAllSeen` the
// search stops once every semantic was seen. False when none exists.
template <size_t N>
bool FindChannels(const Element& element, const EPropertySemantic (&semantics)[N], size_t (&positions)[N],
                  EDataType (&types)[N], bool untilAllSeen = true) {
    size_t seen = 0;
    // Channels that are not found keep kNone and EDataType_Invalid, which FloatAt and ColorAt
    // answer with their fallback.
    for (size_t k = 0; k < N; ++k) {
        positions[k] = kNone;
        types[k] = EDataType_Invalid;
    }
    // The early stop decides which duplicate wins. For x, y, x, z the search ends after z and x is
    // at 2; for x, y, z, x it ends before the second x, so x stays at 0, whereas with untilAllSeen
    // false it would be at 3.
    for (size_t p = 0; p < element.mProperties.size() && (seen < N || !untilAllSeen); ++p) {
        const Property& prop = element.mProperties[p];
        if (prop.mIsList) {
            continue;
        }
        for (size_t k = 0; k < N; ++k) {
            if (prop.mSemantic == semantics[k]) {
                // Counts a semantic once. If a duplicate counted too, the search could stop before
                // the remaining channels were found.
                if (positions[k] == kNone) {
                    ++seen;
                }
                positions[k] = p;
                types[k] = prop.mType;
            }
        }
    }
    return seen != 0;
}

// The position is tested before the cursor is touched, so kNone never reaches Value().
inline float FloatAt(const InstanceCursor& cursor, size_t position, EDataType type, float fallback) {
    return position == kNone ? fallback : PropertyInstance::ConvertValue<float>(cursor.Value(position), type);
}

// Like FloatAt, but integer channels are scaled by their type. The fallback is returned unscaled,
// so it has to be a final colour value already.
inline float ColorAt(const InstanceCursor& cursor, size_t position, EDataType type, float fallback) {
    return position == kNone ? fallback : PLYImporter::NormalizeColorValue(cursor.Value(position), type);
}

// One colour of a material instance: missing red, green or blue are 0, a
// missing alpha 1.
vxColor4D GetMaterialColor(const InstanceCursor& cursor, const size_t (&positions)[4],
                           const EDataType (&types)[4]) {
    return vxColor4D(ColorAt(cursor, positions[0], types[0], 0.0f), ColorAt(cursor, positions[1], types[1], 0.0f),
                     ColorAt(cursor, positions[2], types[2], 0.0f), ColorAt(cursor, positions[3], types[3], 1.0f));
}

// One value per instance of the first (or last) vertex element, made from its
// scalar properties of the given semantics; nothing when none of them exists.
template <typename T, size_t N, typename Make>
void LoadVertexStream(const DOM& dom, bool last, const EPropertySemantic (&semantics)[N], std::vector<T>* out,
                      Make make) {
    const size_t index = FindElement(dom, EElementSemantic_Vertex, last);
    if (index == kNone) {
        return;
    }
    const Element& element = dom.mElements[index];
    const ElementInstanceList& list = dom.mElementData[index];
    size_t at[N];
    EDataType types[N];
    // Leaving the output empty is how a missing stream is reported; ConvertMeshes later leaves out
    // the matching mesh array.
    if (!FindChannels(element, semantics, at, types)) {
        return;
    }

    // Sized once up front, so the raw pointer taken next stays valid throughout the loop.
    out->resize(list.mNumInstances);
    T* dst = out->data();
    InstanceCursor cursor(element, list);
    size_t n = 0;
    while (cursor.Next()) {
        dst[n++] = make(cursor, at, types);
    }
    // Cuts off slots the cursor did not get to, so the size equals the number of values made.
    out->resize(n);
}

// Index of the first face or triangle-strip element; kNone when there is none.
size_t FindFaceElement(const DOM& dom) {
    // Faces and strips compete by their order in the file: whichever element is declared first is
    // used, and later ones are ignored.
    for (size_t i = 0; i < dom.mElements.size(); ++i) {
        const EElementSemantic s = dom.mElements[i].mSemantic;
        if (s == EElementSemantic_Face || s == EElementSemantic_TriStrip) {
            return i;
        }
    }
    return kNone;
}

// Faces met in the file and those of them left out.
struct FaceTally {
    size_t produced = 0;
    size_t dropped = 0;
};

// The faces of a "face" element: its vertex index list and material index.
// A face element with neither gives nothing (false). Without an index list
// every face is the triangle (0, 0, 0).
bool LoadFaceElement(const Element& element, const ElementInstanceList& list, size_t numVertices, FaceList* out,
                     FaceTally* tally) {
    const std::vector<Property>& props = element.mProperties;
    size_t indexProp = kNone;
    size_t materialProp = kNone;
    for (size_t p = 0; p < props.size(); ++p) {
        // The index property has to be a list and the material property a scalar; one with the
        // right semantic but the wrong form is passed over. Of several matches the last one is
        // taken.
        if (props[p].mIsList && props[p].mSemantic == EPropertySemantic_VertexIndex) {
            indexProp = p;
        } else if (!props[p].mIsList && props[p].mSemantic == EPropertySemantic_MaterialIndex) {
            materialProp = p;
        }
    }
    if (indexProp == kNone && materialProp == kNone) {
        return false;
    }

    const EDataType indexType = indexProp == kNone ? EDataType_Invalid : props[indexProp].mType;
    const unsigned int count = list.mNumInstances;
    // Room for every face: the list items of all instances bound the indices.
    const size_t itemBound = list.NumValues() - std::min(list.NumValues(), static_cast<size_t>(count) * props.size());
    out->mIndices.resize(indexProp == kNone ? static_cast<size_t>(count) * 3 : itemBound);
    out->mSizes.resize(count);
    if (materialProp != kNone) {
        out->mMaterials.resize(count);
    }
    // The loop writes through this pointer, so mIndices must not be resized before the loop is
    // done.
    uint32_t* indices = out->mIndices.data();
    size_t numIndices = 0;
    size_t numFaces = 0;
    InstanceCursor cursor(element, list);
    while (cursor.Next()) {
        ++tally->produced;
        // Corner count of the (0, 0, 0) triangle; a real index list replaces it below.
        unsigned int n = 3;
        if (indexProp == kNone) {
            indices[numIndices] = indices[numIndices + 1] = indices[numIndices + 2] = 0;
        } else {
            n = cursor.ListSize(indexProp);
            const Value* items = cursor.ListItems(indexProp);
            // An empty list makes the face invalid from the start, so it counts as dropped.
            bool valid = n != 0;
            for (unsigned int k = 0; k < n; ++k) {
                const unsigned int vi = PropertyInstance::ConvertValue<unsigned int>(items[k], indexType);
                // One bad index spoils the whole face. With 8 vertices the list 0, 1, 8 is
                // dropped, since 8 < 8 is false.
                valid &= vi < numVertices;
                indices[numIndices + k] = vi;
            }
            if (!valid) {
                ++tally->dropped;
                // numIndices and numFaces have not moved, so the next face overwrites the indices
                // just written, and the sizes and materials stay in step with the faces that are
                // kept.
                continue;
            }
        }
        numIndices += n;
        out->mSizes[numFaces] = n;
        if (materialProp != kNone) {
            out->mMaterials[numFaces] =
                PropertyInstance::ConvertValue<unsigned int>(cursor.Value(materialProp), props[materialProp].mType);
        }
        ++numFaces;
    }
    // Trims the arrays to what was kept. mSizes and mMaterials must end up equally long, because a
    // face is looked up in both by the same number.
    out->mIndices.resize(numIndices);
    out->mSizes.resize(numFaces);
    if (materialProp != kNone) {
        out->mMaterials.resize(numFaces);
    }
    return true;
}

// The triangles of one strip: -1 restarts the strip, every further index
// makes a triangle with the two before it, turned every other time.
void AppendStrip(const Value* items, unsigned int n, EDataType type, size_t numVertices, FaceList* out,
                 FaceTally* tally) {
    // The flags, not these values, tell whether a corner is present, since -1 can also be the
    // restart mark.
    int first = -1;
    int second = -1;
    bool haveFirst = false;
    bool haveSecond = false;
    bool flip = false;
    for (unsigned int k = 0; k < n; ++k) {
        const int v = PropertyInstance::ConvertValue<int>(items[k], type);
        if (v == -1) {
            // The turning starts afresh as well, so the first triangle after a restart is oriented
            // like the first one of the strip.
            haveFirst = haveSecond = flip = false;
            continue;
        }
        if (!haveFirst) {
            first = v;
            haveFirst = true;
            continue;
        }
        if (!haveSecond) {
            second = v;
            haveSecond = true;
            continue;
        }
        // For the strip 0, 1, 2, 3 the first triangle is (1, 0, 2) and the second, with flip set,
        // (1, 2, 3). The swap keeps neighbouring triangles facing the same way.
        const unsigned int a = static_cast<unsigned int>(flip ? first : second);
        const unsigned int b = static_cast<unsigned int>(flip ? second : first);
        // Negative indices other than -1 become very large here and so fail the range test below.
        const unsigned int c = static_cast<unsigned int>(v);
        ++tally->produced;
        if (a < numVertices && b < numVertices && c < numVertices) {
            out->mIndices.push_back(a);
            out->mIndices.push_back(b);
            out->mIndices.push_back(c);
            out->mSizes.push_back(3);
        } else {
            ++tally->dropped;
        }
        // Also done after a dropped triangle: the window and the turning must advance with each
        // index, or the later triangles would get wrong corners or face the other way.
        first = second;
        second = v;
        flip = !flip;
    }
}

// The triangles of a "tristrips" element, from its first list property; an
// element without a list gives nothing (false).
bool LoadTriStrips(const Element& element, const ElementInstanceList& list, size_t numVertices, FaceList* out,
                   FaceTally* tally) {
    const std::vector<Property>& props = element.mProperties;
    size_t stripProp = kNone;
    for (size_t p = 0; p < props.size(); ++p) {
        if (props[p].mIsList) {
            stripProp = p;
            break;
        }
    }
    if (stripProp == kNone) {
        return false;
    }
    // Type of the list's items, needed to convert them in AppendStrip.
    const EDataType type = props[stripProp].mType;
    InstanceCursor cursor(element, list);
    while (cursor.Next()) {
        AppendStrip(cursor.ListItems(stripProp), cursor.ListSize(stripProp), type, numVertices, out, tally);
    }
    return true;
}

// Borrowed arrays, indexed by the vertex number in the file. The pointer of an absent stream must
// not be read; the template flags of FillMeshes see to that.
struct VertexStreams {
    const vxVector3D* positions;
    const vxVector3D* normals;
    const vxColor4D* colors;
    const vxVector2D* uvs;
};

// Writes every face into the mesh of its material, one vertex per corner;
// mNumFaces and mNumVertices of the meshes serve as fill positions.
template <bool Normals, bool Colors, bool UVs>
void FillMeshes(const FaceList& faces, const std::vector<vxMesh*>& meshOf, const VertexStreams& in) {
    // Runs through the packed corner list in step with the faces, moving on by the size of each
    // face.
    const uint32_t* indices = faces.mIndices.data();
    const size_t numFaces = faces.NumFaces();
    for (size_t k = 0; k < numFaces; ++k) {
        // Neighbouring faces may belong to different meshes. The entry is not null here, because
        // ConvertMeshes made a mesh for each material that a face refers to.
        vxMesh* mesh = meshOf[faces.MaterialOf(k)];
        const unsigned int n = faces.mSizes[k];
        vxFace& face = mesh->mFaces[mesh->mNumFaces++];
        unsigned int* faceIndices = new unsigned int[n];
        face.mIndices = faceIndices;
        face.mNumIndices = n;
        // Corners are appended behind those already in the mesh: after a quad has filled 0 to 3, a
        // triangle gets 4, 5 and 6.
        unsigned int v = mesh->mNumVertices;
        vxVector3D* positions = mesh->mVertices;
        for (unsigned int j = 0; j < n; ++j, ++v) {
            const uint32_t src = indices[j];
            positions[v] = in.positions[src];
            // The flags are compile-time constants, so each instantiation does the same work for
            // every corner. Where a flag is false, the mesh array was not allocated.
            if (Normals) {
                mesh->mNormals[v] = in.normals[src];
            }
            if (Colors) {
                mesh->mColors[0][v] = in.colors[src];
            }
            if (UVs) {
                // Texture coordinates are stored as 3D vectors; the third component is 0 and
                // mNumUVComponents tells that two count.
                mesh->mTextureCoords[0][v] = vxVector3D(in.uvs[src].x, in.uvs[src].y, 0.0f);
            }
            // The face refers to the new vertex, not to the one in the file. A file vertex shared
            // by two faces is therefore written twice.
            faceIndices[j] = v;
        }
        mesh->mNumVertices = v;
        indices += n;
    }
}

} // namespace

PLYImporter::PLYImporter() = default;
PLYImporter::~PLYImporter() = default;

const vxImporterDesc* PLYImporter::GetInfo() const {
    return &kDescription;
}

bool PLYImporter::CanRead(const std::string& file, IOSystem* io, bool checkSig) const {
    return CanReadByExtensionOrToken(file, io, checkSig, {"ply"}, {"ply"});
}

// Scales by the type stated in the file, reading mInt for signed and mUInt for unsigned types. An
// unsigned byte of 51 gives 0.2 and 255 gives 1; a signed byte of -127 gives 0.
float PLYImporter::NormalizeColorValue(Value value, EDataType type) {
    switch (type) {
    case EDataType_Char:
        return (static_cast<float>(value.mInt) + 127.0f) / 255.0f;
    case EDataType_UChar:
        return static_cast<float>(value.mUInt) / 255.0f;
    case EDataType_Short:
        return (static_cast<float>(value.mInt) + 32767.0f) / 65535.0f;
    case EDataType_UShort:
        return static_cast<float>(value.mUInt) / 65535.0f;
    case EDataType_Int:
        return static_cast<float>(value.mInt) / 255.0f + 0.5f;
    case EDataType_UInt:
        return static_cast<float>(value.mUInt) / 65535.0f;
    default:
        // Floating-point values as they stand; 0 for EDataType_Invalid.
        return PropertyInstance::ConvertValue<float>(value, type);
    }
}

// The scene is first written to at the very end, so an error while parsing, loading or converting
// leaves it as it was, and the local owners free what has been built so far.
void PLYImporter::InternReadFile(const std::string& file, vxScene* scene, IOSystem* io) {
    ScopedStream stream = OpenScoped(io, file);
    if (!stream) {
        throw DeadlyImportError("Failed to open PLY file " + file + ".");
    }

    std::unique_ptr<DOM> dom(new DOM());
    // A binary document keeps its values in the buffer: it goes with the DOM.
    std::vector<char> buffer;
    {
        TextFileToBuffer(stream.get(), buffer);
        // ParseDocument measures the line or byte of a failure from here, so this must be set
        // before it is called.
        mBuffer = buffer.data();
        // Points at the last element of the buffer, not past it; the parsers take it as their
        // limit.
        const char* end = buffer.data() + buffer.size() - 1;

        const char* c = mBuffer;
        // The magic word is accepted in either case.
        if (Ascii::ToLower(c[0]) != 'p' || Ascii::ToLower(c[1]) != 'l' || Ascii::ToLower(c[2]) != 'y') {
            throw DeadlyImportError("Invalid .ply file: Magic number 'ply' is no there");
        }
        c += 3;
        SkipSpacesAndLineEnd(&c);
        if (!TokenMatch(c, "format", 6)) {
            throw DeadlyImportError("Invalid .ply file: Missing format specification");
        }

        // TokenMatch moves c past a keyword it finds, so the start of the format word is
        // remembered here.
        const char* token = c;
        bool binary = false;
        if (TokenMatch(c, "ascii", 5)) {
            // From the separator on, so that a line end right after the
            // keyword does not take the next line with it.
            SkipLine(token + 5, &c);
            ParseDocument(c, end, false, false, dom.get());
        } else if (std::strncmp(c, "binary_", 7) == 0) {
            binary = true;
            // The letter after "binary_" decides the byte order: "binary_big_endian" has a b
            // there, and anything else is read as little endian.
            const bool bigEndian = c[7] == 'b' || c[7] == 'B';
            SkipLine(c + 7, &c);
            ParseDocument(c, end, true, bigEndian, dom.get());
        } else {
            throw DeadlyImportError("Invalid .ply file: Unknown file format");
        }
        mBuffer = nullptr;
        if (!binary) {
            // The document holds everything it needs; the text goes now.
            std::vector<char>().swap(buffer);
        }
    }
    // The Load methods read the document through this pointer, so they have to be called before it
    // is reset below.
    mDOM = dom.get();

    std::vector<vxVector3D> positions;
    LoadVertices(&positions, false);
    // Also empty when the vertex element has none of x, y and z. One of them is enough, as missing
    // components become 0.
    if (positions.empty()) {
        throw DeadlyImportError(
            "Invalid .ply file: No vertices found. Unable to parse the data format of the PLY file.");
    }

    std::vector<vxVector3D> normals;
    LoadVertices(&normals, true);

    FaceList faces;
    if (!LoadFaces(&faces, positions.size())) {
        // No faces: a point cloud, one point per vertex.
        faces.mIndices.resize(positions.size());
        // Points are faces with a single corner, so the rest of the import needs no special case
        // for them. Corner i is vertex i.
        faces.mSizes.assign(positions.size(), 1u);
        for (size_t i = 0; i < positions.size(); ++i) {
            faces.mIndices[i] = static_cast<uint32_t>(i);
        }
    }

    OwnedList<vxMaterial> materials;
    LoadMaterial(&materials.items);

    std::vector<vxColor4D> colors;
    LoadVertexColor(&colors);

    std::vector<vxVector2D> uvs;
    LoadTextureCoordinates(&uvs);
    // Face indices were checked against the number of positions alone; a shorter list would be
    // read past its end in FillMeshes.
    if (!uvs.empty() && uvs.size() != positions.size()) {
        LogWarn("the texture coordinates come from a vertex element of another size; they are ignored");
        uvs.clear();
    }

    // Everything needed has been copied out. Dropping the document and the buffer here means they
    // are not held while ConvertMeshes allocates the meshes.
    mDOM = nullptr;
    dom.reset();
    std::vector<char>().swap(buffer);

    // May append a material, so the count handed to ConvertMeshes has to be taken after this call.
    ReplaceDefaultMaterial(&faces, &materials.items);

    OwnedList<vxMesh> meshes;
    ConvertMeshes(faces, positions, normals, colors, uvs, materials.items.size(), &meshes.items);
    // Happens when faces were read but all of them were dropped; such a file is an error, not a
    // point cloud.
    if (meshes.items.empty()) {
        throw DeadlyImportError("Invalid .ply file: Unable to extract mesh data ");
    }

    std::unique_ptr<vxNode> root(new vxNode());
    root->mNumMeshes = static_cast<unsigned int>(meshes.items.size());
    root->mMeshes = new unsigned int[root->mNumMeshes];
    for (unsigned int i = 0; i < root->mNumMeshes; ++i) {
        root->mMeshes[i] = i;
    }

    // Both counts are read before Release, which empties the lists.
    scene->mNumMaterials = static_cast<unsigned int>(materials.items.size());
    scene->mMaterials = materials.Release();
    scene->mNumMeshes = static_cast<unsigned int>(meshes.items.size());
    scene->mMeshes = meshes.Release();
    scene->mRootNode = root.release();
}

// Parses the body in place and turns a failure into an exception that carries the parser's reason
// and position where they are known.
void PLYImporter::ParseDocument(const char* body, const char* end, bool binary, bool bigEndian, DOM* dom) {
    const bool ok =
        binary ? DOM::ParseInstanceBinary(body, end, dom, bigEndian, true) : DOM::ParseInstance(body, end, dom);
    if (ok) {
        return;
    }
    Formatter::format message(binary ? "Invalid .ply file: Unable to build DOM (#2)"
                                     : "Invalid .ply file: Unable to build DOM (#1)");
    const ParseFailure& failure = dom->mFailure;
    if (!failure.mReason.empty()) {
        message << ": " << failure.mReason;
    }
    // A position is reported only if it lies within the buffer. Binary bodies have no lines, so
    // they get the offset from the start of the file: a failure at mBuffer + 120 reads "at byte
    // 120".
    if (failure.mAt && failure.mAt >= mBuffer && failure.mAt <= end) {
        if (binary) {
            message << " at byte " << static_cast<size_t>(failure.mAt - mBuffer);
        } else {
            message << " in line " << LineNumberAt(mBuffer, failure.mAt);
        }
    }
    throw DeadlyImportError(message);
}

// Positions and normals both come from the first vertex element, so a non-empty normals array is
// parallel to the positions. Missing components are 0.
void PLYImporter::LoadVertices(std::vector<vxVector3D>* out, bool normals) {
    static const EPropertySemantic kPositions[3] = {EPropertySemantic_X, EPropertySemantic_Y, EPropertySemantic_Z};
    static const EPropertySemantic kNormals[3] = {EPropertySemantic_NormalX, EPropertySemantic_NormalY,
                                                  EPropertySemantic_NormalZ};
    LoadVertexStream(*mDOM, false, normals ? kNormals : kPositions, out,
                     [](const InstanceCursor& c, const size_t (&at)[3], const EDataType (&types)[3]) {
                         return vxVector3D(FloatAt(c, at[0], types[0], 0.0f), FloatAt(c, at[1], types[1], 0.0f),
                                           FloatAt(c, at[2], types[2], 0.0f));
                     });
}

// Reads the same vertex element as LoadVertices, so colours match the positions one to one.
// Integer channels are scaled by their type, and without an alpha channel the colour is opaque.
void PLYImporter::LoadVertexColor(std::vector<vxColor4D>* out) {
    static const EPropertySemantic kChannels[4] = {EPropertySemantic_Red, EPropertySemantic_Green,
                                                   EPropertySemantic_Blue, EPropertySemantic_Alpha};
    LoadVertexStream(*mDOM, false, kChannels, out, GetMaterialColor);
}

// Passing true picks the last vertex element instead of the first, so the number of values can
// differ from the positions; InternReadFile compares the two.
void PLYImporter::LoadTextureCoordinates(std::vector<vxVector2D>* out) {
    static const EPropertySemantic kChannels[2] = {EPropertySemantic_U, EPropertySemantic_V};
    LoadVertexStream(*mDOM, true, kChannels, out,
                     [](const InstanceCursor& c, const size_t (&at)[2], const EDataType (&types)[2]) {
                         return vxVector2D(FloatAt(c, at[0], types[0], 0.0f), FloatAt(c, at[1], types[1], 0.0f));
                     });
}

// False means that the file has no usable faces and makes the caller build a point cloud. The
// vertex count must be that of the loaded positions, since it is the bound for the indices.
bool PLYImporter::LoadFaces(FaceList* out, size_t numVertices) {
    const size_t index = FindFaceElement(*mDOM);
    if (index == kNone) {
        return false;
    }
    const Element& element = mDOM->mElements[index];
    const ElementInstanceList& list = mDOM->mElementData[index];
    FaceTally tally;
    const bool read = element.mSemantic == EElementSemantic_Face
                          ? LoadFaceElement(element, list, numVertices, out, &tally)
                          : LoadTriStrips(element, list, numVertices, out, &tally);
    if (!read) {
        return false;
    }
    if (tally.dropped != 0) {
        LogWarn(tally.dropped, " of ", tally.produced, " faces have no vertex indices or indices beyond the ",
                numVertices, " vertices; they are left out");
    }
    // Counts the faces met, not those kept: if every face was dropped the result is still true,
    // with an empty list, and no point cloud is made.
    return tally.produced != 0;
}

// Makes one material per instance of the first material element and appends it to the list;
// without such an element the list stays as it is.
void PLYImporter::LoadMaterial(std::vector<vxMaterial*>* out) {
    const size_t index = FindElement(*mDOM, EElementSemantic_Material);
    if (index == kNone) {
        return;
    }
    const Element& element = mDOM->mElements[index];
    const ElementInstanceList& list = mDOM->mElementData[index];

    static const EPropertySemantic kAmbient[4] = {EPropertySemantic_AmbientRed, EPropertySemantic_AmbientGreen,
                                                  EPropertySemantic_AmbientBlue, EPropertySemantic_AmbientAlpha};
    static const EPropertySemantic kDiffuse[4] = {EPropertySemantic_DiffuseRed, EPropertySemantic_DiffuseGreen,
                                                  EPropertySemantic_DiffuseBlue, EPropertySemantic_DiffuseAlpha};
    static const EPropertySemantic kSpecular[4] = {EPropertySemantic_SpecularRed, EPropertySemantic_SpecularGreen,
                                                   EPropertySemantic_SpecularBlue, EPropertySemantic_SpecularAlpha};
    static const EPropertySemantic kScalars[2] = {EPropertySemantic_SpecularPower, EPropertySemantic_Opacity};
    size_t ambient[4], diffuse[4], specular[4], scalars[2];
    EDataType ambientTypes[4], diffuseTypes[4], specularTypes[4], scalarTypes[2];
    // The results are ignored on purpose: a material without any channel of a colour still gets
    // that colour, as (0, 0, 0, 1). Passing false searches all properties, so the last duplicate
    // wins.
    FindChannels(element, kAmbient, ambient, ambientTypes, false);
    FindChannels(element, kDiffuse, diffuse, diffuseTypes, false);
    FindChannels(element, kSpecular, specular, specularTypes, false);
    FindChannels(element, kScalars, scalars, scalarTypes, false);

    // A material of some kilobytes from a byte of a binary body: each is booked as it is made.
    ObjectBudget objects(0);
    // With the room reserved, the push_back below does not reallocate and cannot throw after the
    // material has been released.
    out->reserve(out->size() + list.mNumInstances);
    InstanceCursor cursor(element, list);
    while (cursor.Next()) {
        std::unique_ptr<vxMaterial> material(new vxMaterial());

        const vxColor4D diffuseColor = GetMaterialColor(cursor, diffuse, diffuseTypes);
        material->AddProperty(&diffuseColor, 1, VX_MATKEY_COLOR_DIFFUSE);
        const vxColor4D specularColor = GetMaterialColor(cursor, specular, specularTypes);
        material->AddProperty(&specularColor, 1, VX_MATKEY_COLOR_SPECULAR);
        const vxColor4D ambientColor = GetMaterialColor(cursor, ambient, ambientTypes);
        material->AddProperty(&ambientColor, 1, VX_MATKEY_COLOR_AMBIENT);

        int shading = vxShadingMode_Gouraud;
        const float shininess = FloatAt(cursor, scalars[0], scalarTypes[0], 0.0f);
        // A missing or zero power leaves the material at Gouraud shading without a shininess.
        // Otherwise it becomes Phong with the scaled value: 2 in the file gives 30.
        if (shininess != 0.0f) {
            const float scaled = shininess * 15.0f;
            material->AddProperty(&scaled, 1, VX_MATKEY_SHININESS);
            shading = vxShadingMode_Phong;
        }
        material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);

        // Opacity is set only if the file has the property, so its absence stays visible to later
        // users of the material.
        if (scalars[1] != kNone) {
            const float alpha = FloatAt(cursor, scalars[1], scalarTypes[1], 1.0f);
            material->AddProperty(&alpha, 1, VX_MATKEY_OPACITY);
        }

        const int twoSided = 1;
        material->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
        // Called while the unique_ptr still owns the material, so it is freed if this throws.
        objects.Take(*material, log_prefix);
        out->push_back(material.release());
    }
}

// Rewrites the material indices of the faces so that afterwards they are all below
// materials->size(), as ConvertMeshes requires. Without faces nothing refers to a material, and
// none is added.
void PLYImporter::ReplaceDefaultMaterial(FaceList* faces, std::vector<vxMaterial*>* materials) {
    if (faces->NumFaces() == 0) {
        return;
    }
    // Number of materials from the file, and at the same time the index the default one gets when
    // it is appended.
    const uint32_t n = static_cast<uint32_t>(materials->size());
    bool needDefault = false;
    // Faces without a material get the default one (index n); an index beyond
    // the file's materials gets the last of them, or the default when the
    // file has none.
    auto resolve = [&](uint32_t index) {
        // With 3 materials, 7 becomes 2 and kNoMaterial becomes 3, the default. With none, any
        // index becomes 0, which is then the default.
        if (index == FaceList::kNoMaterial || (index >= n && n == 0)) {
            needDefault = true;
            return n;
        }
        return index >= n ? n - 1 : index;
    };
    // Without a per-face array one index holds for all faces, so resolving it once is enough.
    if (faces->mMaterials.empty()) {
        faces->mUniformMaterial = resolve(faces->mUniformMaterial);
    } else {
        for (uint32_t& index : faces->mMaterials) {
            index = resolve(index);
        }
    }
    if (!needDefault) {
        return;
    }

    std::unique_ptr<vxMaterial> material(new vxMaterial());
    const int shading = vxShadingMode_Gouraud;
    material->AddProperty(&shading, 1, VX_MATKEY_SHADING_MODEL);
    const vxColor3D gray(kDefaultMaterialGrey, kDefaultMaterialGrey, kDefaultMaterialGrey);
    material->AddProperty(&gray, 1, VX_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&gray, 1, VX_MATKEY_COLOR_SPECULAR);
    const vxColor3D ambient(0.05f, 0.05f, 0.05f);
    material->AddProperty(&ambient, 1, VX_MATKEY_COLOR_AMBIENT);
    const int twoSided = 1;
    material->AddProperty(&twoSided, 1, VX_MATKEY_TWOSIDED);
    // The pointer is released only after push_back has succeeded; if that throws, the unique_ptr
    // still frees the material.
    materials->push_back(material.get());
    material.release();
}

// Works in three steps: count faces and corners per material, allocate each mesh at its exact
// size, then fill them all in a single run over the faces. Meshes are appended to the output at
// once, so its owner frees them if a later step throws.
void PLYImporter::ConvertMeshes(const FaceList& faces, const std::vector<vxVector3D>& positions,
                                const std::vector<vxVector3D>& normals, const std::vector<vxColor4D>& colors,
                                const std::vector<vxVector2D>& uvs, size_t numMaterials, std::vector<vxMesh*>* out) {
    const size_t numFaces = faces.NumFaces();
    if (numFaces == 0 || numMaterials == 0) {
        return;
    }

    // Faces, corners and primitive types per material.
    std::vector<size_t> faceCount(numMaterials, 0);
    std::vector<size_t> cornerCount(numMaterials, 0);
    std::vector<unsigned int> primitives(numMaterials, 0);
    for (size_t k = 0; k < numFaces; ++k) {
        const uint32_t m = faces.MaterialOf(k);
        // The index is used on the counting arrays right below, so it has to be checked first.
        if (m >= numMaterials) {
            throw DeadlyImportError("Invalid .ply file: a face refers to a missing material");
        }
        ++faceCount[m];
        cornerCount[m] += faces.mSizes[k];
        // A mesh with faces of different sizes collects the primitive types of all of them.
        primitives[m] |= PrimitiveTypeForIndexCount(faces.mSizes[k]);
    }

    const bool hasNormals = !normals.empty();
    const bool hasColors = !colors.empty();
    const bool hasUVs = !uvs.empty();

    // Looks up a mesh by material index; entries of materials without faces stay null and get no
    // mesh, so mesh and material numbers can differ.
    std::vector<vxMesh*> meshOf(numMaterials, nullptr);
    for (size_t m = 0; m < numMaterials; ++m) {
        if (faceCount[m] == 0) {
            continue;
        }
        // Checked before the counts are narrowed to unsigned int for the array sizes.
        if (cornerCount[m] > VX_MAX_VERTICES || faceCount[m] > VX_MAX_FACES) {
            throw DeadlyImportError("Invalid .ply file: too many faces for one mesh");
        }
        // Makes room first, so that push_back cannot throw and leak the new mesh.
        out->reserve(out->size() + 1);
        vxMesh* mesh = new vxMesh();
        out->push_back(mesh);
        meshOf[m] = mesh;
        mesh->mMaterialIndex = static_cast<unsigned int>(m);
        mesh->mPrimitiveTypes = primitives[m];
        mesh->mNumFaces = static_cast<unsigned int>(faceCount[m]);
        mesh->mFaces = new vxFace[mesh->mNumFaces];
        mesh->mNumVertices = static_cast<unsigned int>(cornerCount[m]);
        mesh->mVertices = new vxVector3D[mesh->mNumVertices];
        if (hasNormals) {
            mesh->mNormals = new vxVector3D[mesh->mNumVertices];
        }
        if (hasColors) {
            mesh->mColors[0] = new vxColor4D[mesh->mNumVertices];
        }
        if (hasUVs) {
            mesh->mTextureCoords[0] = new vxVector3D[mesh->mNumVertices];
            mesh->mNumUVComponents[0] = 2;
        }
        // Used as fill cursors below; set to the totals again afterwards.
        mesh->mNumFaces = 0;
        mesh->mNumVertices = 0;
    }

    using Fill = void (*)(const FaceList&, const std::vector<vxMesh*>&, const VertexStreams&);
    // Indexed by three bits: 4 for normals, 2 for colours, 1 for texture coordinates. Normals with
    // texture coordinates give 5, the entry <true, false, true>; the order of the table must
    // match.
    static const Fill kFill[8] = {FillMeshes<false, false, false>, FillMeshes<false, false, true>,
                                  FillMeshes<false, true, false>,  FillMeshes<false, true, true>,
                                  FillMeshes<true, false, false>,  FillMeshes<true, false, true>,
                                  FillMeshes<true, true, false>,   FillMeshes<true, true, true>};
    const VertexStreams streams{positions.data(), normals.data(), colors.data(), uvs.data()};
    // Each mesh receives exactly the faces and corners counted for it, so the fill positions end
    // at the totals its arrays were allocated with.
    kFill[(hasNormals ? 4 : 0) + (hasColors ? 2 : 0) + (hasUVs ? 1 : 0)](faces, meshOf, streams);
}

} // namespace Vorlix

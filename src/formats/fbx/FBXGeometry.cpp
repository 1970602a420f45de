// FBX mesh geometry: polygons, control-point tables and layer channels.
#include "formats/fbx/FBXGeometry.h"
#include "formats/fbx/FBXDeformer.h"
#include "formats/fbx/FBXUtil.h"

#include <vorlix/DeadlyImportError.h>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <type_traits>

namespace Vorlix {
namespace FBX {

using namespace Util;

// Picks up the skin while the base part is built, so GetSkin() already answers when MeshGeometry
// starts reading, and still does for a mesh that turns out to have no polygons. The pointer is
// borrowed: nothing in this class deletes it.
Geometry::Geometry(uint64_t id, const Element& element, std::string name, const Document& doc)
    : Object(id, element, std::move(name)) {
    for (const Connection* con : doc.GetConnectionsByDestinationSequenced(ID(), "Deformer")) {
        if (!con->PropertyName().empty()) {
            DOMWarning("expected incoming Skin -> Geometry link to be an object-property connection, ignoring",
                       &element);
            continue;
        }
        const Object* ob = con->SourceObject();
        if (!ob) {
            DOMWarning("failed to read source object for incomingSkin -> Geometry link, ignoring", &element);
            continue;
        }
        // A deformer of another type fails the cast and is passed over without a warning. With
        // several skins each one overwrites the one before.
        if (const Skin* skin = dynamic_cast<const Skin*>(ob)) {
            mSkin = skin;
        }
    }
}

Geometry::~Geometry() = default;

// The polygons have to be read before the layers, since each channel is expanded with the corner
// count, the polygon sizes and the control point of each corner that ReadPolygons stores.
MeshGeometry::MeshGeometry(uint64_t id, const Element& element, std::string name, const Document& doc)
    : Geometry(id, element, std::move(name), doc) {
    const Scope* sc = element.Compound();
    if (!sc) {
        DOMError("failed to read Geometry object (class: Mesh), no data scope found");
    }
    // Without vertices or polygons there is nothing to expand a channel over, so the layers are
    // skipped and every array stays empty.
    if (!ReadPolygons(*sc, element)) {
        return;
    }
    for (auto layers = sc->FindAll("Layer"); layers.first != layers.second; ++layers.first) {
        const Element& layer = *layers.first->second;
        const char* err = nullptr;
        // The 0 for a layer without tokens is no real index: the test below rejects such a layer
        // before the value is used.
        const int index = layer.Tokens().empty() ? 0 : ParseTokenAsInt(*layer.Tokens()[0], err);
        if (err || layer.Tokens().empty() || !layer.Compound()) {
            FBXLog::LogWarn("ignoring geometry layer without index or contents");
            continue;
        }
        // When several layers are read, they are taken in the order of the range. Normals,
        // tangents, binormals and materials keep the first array that was filled, while a later UV
        // or colour channel with the same index replaces the earlier one.
        if (doc.Settings().readAllLayers || index == 0) {
            ReadLayer(*layer.Compound());
        } else {
            FBXLog::LogWarn("ignoring additional geometry layers");
        }
    }
}

// The corners' positions and the polygons, with the table of the corners of
// each control point; false when the mesh has no vertices or no polygons.
// The arrays as the file has them go before the layers are read.
bool MeshGeometry::ReadPolygons(const Scope& sc, const Element& element) {
    const Element& Vertices = GetRequiredElement(sc, "Vertices", &element);
    const Element& PolygonVertexIndex = GetRequiredElement(sc, "PolygonVertexIndex", &element);

    std::vector<vxVector3D> tempVerts;
    ParseVectorDataArray(tempVerts, Vertices);
    if (tempVerts.empty()) {
        FBXLog::LogWarn("encountered mesh with no vertices");
        return false;
    }
    std::vector<int> tempFaces;
    ParseVectorDataArray(tempFaces, PolygonVertexIndex);
    if (tempFaces.empty()) {
        FBXLog::LogWarn("encountered mesh with no faces");
        return false;
    }

    // Control points are shared, corners are not: a quad and a triangle with a common edge have 5
    // control points but 7 corners. All the per-vertex arrays of the class are sized by corners.
    const size_t numPoints = tempVerts.size();
    const size_t corners = tempFaces.size();
    mVertices.ResetToFill(corners);
    std::unique_ptr<unsigned int[]> points(new unsigned int[corners]);

    // A negative index closes its polygon and stands for ~index. The corner
    // counts of the polygons go over the indices already read.
    int* const indices = tempFaces.data();
    unsigned int* pointOf = points.get();
    unsigned int highest = 0;
    // With the indices 0, 1, 2, -4 the last gives ~(-4) = 3, so the corners use control points 0
    // to 3 and form one quad. The complement is taken on the unsigned value, which is defined for
    // every int.
    for (size_t p = 0; p < corners; ++p) {
        const int index = indices[p];
        const unsigned int point = index < 0 ? ~static_cast<unsigned int>(index) : static_cast<unsigned int>(index);
        pointOf[p] = point;
        // Keeping the maximum lets one comparison after the loop check all the indices.
        highest = std::max(highest, point);
    }
    // This has to come before the copy below, which looks up control points without a check of its
    // own. MakeControlPointTables relies on it too when it uses the points as array positions.
    if (highest >= numPoints) {
        DOMError("polygon vertex index out of range", &PolygonVertexIndex);
    }
    const vxVector3D* from = tempVerts.data();
    vxVector3D* to = mVertices.data();
    size_t faceCount = 0;
    unsigned int count = 0;
    // Writing the counts into the array being read works because faceCount is at most p, and
    // indices[p] is tested before its slot can be overwritten. For 0, 1, -3, 2, 1, -4 the counts 3
    // and 3 go to slots 0 and 1 while p stands at 2 and 5.
    for (size_t p = 0; p < corners; ++p) {
        to[p] = from[pointOf[p]];
        ++count;
        if (indices[p] < 0) {
            indices[faceCount++] = static_cast<int>(count);
            count = 0;
        }
    }
    // Corners after the last negative index close no polygon, so they get no entry here although
    // they have positions. The sum of mFaces can therefore be less than mCorners, but not more.
    mFaces.assign(indices, indices + faceCount);
    mNumPoints = numPoints;
    mCorners = corners;
    // A non-null mCornerPoints tells the getters in the header that the tables are still to be
    // made.
    mCornerPoints = std::move(points);
    return true;
}

// The table of the corners of each control point, from the control point of
// each corner, made when first asked for: most meshes need none.
void MeshGeometry::MakeControlPointTables() const {
    // Returns when the tables exist already, and also when there is nothing to make them from, as
    // after ReleaseControlPointTables. The method is const but fills mutable members, so a getter
    // may trigger the work.
    if (mMappingOffsets || !mCornerPoints) {
        return;
    }
    const size_t corners = mCorners;
    const unsigned int* points = mCornerPoints.get();
    // Counted at i + 2 so that, filled at i + 1, the offsets end up at i.
    std::unique_ptr<unsigned int[]> offsets(new unsigned int[mNumPoints + 2]());
    std::unique_ptr<unsigned int[]> mappings(new unsigned int[corners]);
    for (size_t p = 0; p < corners; ++p) {
        // A counting sort by control point. For corners on points 0, 2, 0 of three, the counts are
        // 0 0 2 0 1. The highest position used is mNumPoints + 1, which is why the array has
        // mNumPoints + 2 entries.
        ++offsets[points[p] + 2];
    }
    // The running sum turns the counts into starts, held one place late: the example becomes 0 0 2
    // 2 3, where entry i + 1 is the start of control point i.
    for (size_t i = 2; i < mNumPoints + 2; ++i) {
        offsets[i] += offsets[i - 1];
    }
    // Each write advances entry i + 1 from the start of control point i to its end, which is the
    // start of the next. The example ends as offsets 0 2 2 3 3 and mappings 0 2 1: point 0 has
    // corners 0 and 2, point 1 has none, point 2 has corner 1. The corners of one point stay in
    // ascending order.
    for (size_t p = 0; p < corners; ++p) {
        mappings[offsets[points[p] + 1]++] = static_cast<unsigned int>(p);
    }
    mMappingOffsets = std::move(offsets);
    mMappings = std::move(mappings);
    // Dropped last, since the loops above read it through `points`. From now on the getters go
    // straight to the tables.
    mCornerPoints.reset();
}

MeshGeometry::~MeshGeometry() = default;

void MeshGeometry::ReleaseAll() {
    Release(mMaterials);
    Release(mVertices);
    Release(mFaces);
    // Has to go together with mFaces: GetFaceOfVertex rebuilds this cache only when it is empty,
    // and would otherwise answer from polygons that are gone.
    Release(mFacesVertexStartIndices);
    Release(mTangents);
    Release(mBinormals);
    Release(mNormals);
    for (auto& uv : mUVs) {
        Release(uv);
    }
    for (auto& colors : mColors) {
        Release(colors);
    }
    ReleaseControlPointTables();
}

// Returns a reference, so the result for an index out of range needs an object that outlives the
// call; the static empty vector serves for that.
const std::vector<vxVector2D>& MeshGeometry::GetTextureCoords(unsigned int index) const {
    static const std::vector<vxVector2D> empty;
    return index >= VX_MAX_NUMBER_OF_TEXTURECOORDS ? empty : mUVs[index];
}

std::string MeshGeometry::GetUVChannelName(unsigned int index) const {
    return index >= VX_MAX_NUMBER_OF_TEXTURECOORDS ? std::string() : mUVNames[index];
}

const std::vector<vxColor4D>& MeshGeometry::GetVertexColors(unsigned int index) const {
    static const std::vector<vxColor4D> empty;
    return index >= VX_MAX_NUMBER_OF_COLOR_SETS ? empty : mColors[index];
}

// Finds the polygon by binary search over the first corner of each polygon. That list is built on
// the first call and kept in a mutable member.
unsigned int MeshGeometry::GetFaceOfVertex(unsigned int in_index) const {
    if (mFacesVertexStartIndices.empty()) {
        mFacesVertexStartIndices.resize(mFaces.size() + 1, 0);
        for (size_t i = 0; i < mFaces.size(); ++i) {
            mFacesVertexStartIndices[i + 1] = mFacesVertexStartIndices[i] + mFaces[i];
        }
        // The running sum also yields the end of the last polygon, which starts none and is
        // removed. Polygons of 3 and 4 corners give 0 3 7, kept as 0 3.
        mFacesVertexStartIndices.pop_back();
    }
    // upper_bound finds the first polygon that starts after the corner, so the one before it holds
    // the corner. With starts 0 3, corner 2 gives polygon 0 and corner 3 gives polygon 1. A corner
    // past the end gives the last polygon, and an empty list gives 0.
    const auto it = std::upper_bound(mFacesVertexStartIndices.begin(), mFacesVertexStartIndices.end(), in_index);
    return it == mFacesVertexStartIndices.begin() ? 0u
                                                  : static_cast<unsigned int>(std::distance(mFacesVertexStartIndices.begin(), it) - 1);
}

void MeshGeometry::ReadLayer(const Scope& layer) {
    for (auto range = layer.FindAll("LayerElement"); range.first != range.second; ++range.first) {
        if (const Scope* scope = range.first->second->Compound()) {
            ReadLayerElement(*scope);
        } else {
            FBXLog::LogWarn("ignoring layer element without contents");
        }
    }
}

// A layer element holds just a reference, a type and a typed index, and the data stands elsewhere
// in the geometry's own scope. Type LayerElementUV with index 1 leads to the LayerElementUV
// element there whose first token is 1.
void MeshGeometry::ReadLayerElement(const Scope& layerElement) {
    std::string type;
    int typedIndex = 0;
    try {
        type = ParseTokenAsString(GetRequiredToken(GetRequiredElement(layerElement, "Type"), 0));
        typedIndex = ParseTokenAsInt(GetRequiredToken(GetRequiredElement(layerElement, "TypedIndex"), 0));
    } catch (const std::exception& e) {
        PassResourceFailures();
        FBXLog::LogWarn(std::string("ignoring layer element that names no channel: ") + e.what());
        // Without both values there is no channel to look for, so this element is skipped and
        // ReadLayer goes on with the next.
        return;
    }

    // A channel that cannot be read is left out; the geometry stays.
    try {
        const Scope& top = GetRequiredScope(mElement);
        for (auto candidates = top.FindAll(type); candidates.first != candidates.second; ++candidates.first) {
            const Element& el = *candidates.first->second;
            if (ParseTokenAsInt(GetRequiredToken(el, 0)) == typedIndex) {
                ReadVertexData(type, typedIndex, GetRequiredScope(el));
                // The first match ends the search. Reaching the end of the loop means that no
                // element has this type and index, which is reported below.
                return;
            }
        }
    } catch (const std::exception& e) {
        PassResourceFailures();
        FBXLog::LogWarn(Formatter::format("ignoring vertex channel ") << type << " " << typedIndex << ": " << e.what());
        return;
    }
    FBXLog::LogError(Formatter::format("failed to resolve vertex layer element: ") << type << ", index: " << typedIndex);
}

namespace {

// The polygon structure a channel is expanded over.
struct CornerTables {
    // The number of corners, and so the length of every expanded channel; `points` is the number
    // of control points. The pointers and the reference look into the geometry and own nothing.
    size_t vertexCount;
    size_t points;
    const unsigned int* mappingOffsets; // points + 1 of them
    const unsigned int* mappings;
    const std::vector<unsigned int>& faces;
};

// The first element of the names present in the scope, or null.
const Element* FindFirstOf(const Scope& source, std::initializer_list<const char*> names) {
    // The order of the names is the order of preference, for elements that occur under more than
    // one spelling.
    for (const char* name : names) {
        if (const Element* el = source[name]) {
            return el;
        }
    }
    return nullptr;
}

[[noreturn]] void ThrowChannelError(const std::string& message) {
    throw DeadlyImportError(message);
}

// Whether every index names one of `size` entries.
bool AllInRange(const std::vector<int>& indices, size_t size) {
    // A negative index reads as at least 2^31, past any limit that fits an int.
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(size, size_t(1) << 31));
    // A word, not a bool, so that the loop vectorises.
    uint32_t outside = 0;
    // The loop runs to the end even after a bad index, as it has no early exit. With 4 entries,
    // index -1 reads as 4294967295 and fails the same test as index 4. An empty list passes.
    for (const int index : indices) {
        outside |= static_cast<uint32_t>(index) >= limit ? 1u : 0u;
    }
    return outside == 0;
}

// The entries that checked indices name, in their order, for an array to be
// filled from without zeros written first.
template <typename T>
class IndexedValues {
public:
    // As a forward iterator it can be walked twice, so vector::assign can measure the length first
    // and allocate once.
    typedef std::forward_iterator_tag iterator_category;
    typedef T value_type;
    typedef std::ptrdiff_t difference_type;
    typedef const T* pointer;
    typedef const T& reference;

    IndexedValues(const T* data, const int* at) : mData(data), mAt(at) {}
    // Reads without a check, so the indices have to pass AllInRange before a range is built from
    // them.
    const T& operator*() const { return mData[*mAt]; }
    IndexedValues& operator++() {
        ++mAt;
        return *this;
    }
    IndexedValues operator++(int) {
        IndexedValues before = *this;
        ++mAt;
        return before;
    }
    // Compares the position in the index array alone, so both ends of a range must be made over
    // the same data.
    bool operator==(const IndexedValues& o) const { return mAt == o.mAt; }
    bool operator!=(const IndexedValues& o) const { return mAt != o.mAt; }

private:
    const T* mData;
    const int* mAt;
};

// The data and index arrays are separate from `out`, which takes one entry per index: data a b c
// with indices 2 0 2 gives c a c.
template <typename T>
void AssignIndexed(std::vector<T>& out, const T* data, const std::vector<int>& indices) {
    out.assign(IndexedValues<T>(data, indices.data()), IndexedValues<T>(data, indices.data() + indices.size()));
}

template <typename T>
void AssignIndexed(MeshArray<T>& out, const T* data, const std::vector<int>& indices) {
    // Sets the length first, as std::copy writes into existing slots and does not grow the array.
    // Every slot is then written once.
    out.ResetToFill(indices.size());
    std::copy(IndexedValues<T>(data, indices.data()), IndexedValues<T>(data, indices.data() + indices.size()),
              out.data());
}

// Expands one channel to polygon-vertex order. The data array is found under
// the first of `dataNames` present, its index array likewise; any problem
// throws and leaves `data_out` as it was.
template <typename Array>
void ResolveVertexDataArray(Array& data_out, const Scope& source, const std::string& mapping,
                            const std::string& reference, std::initializer_list<const char*> dataNames,
                            std::initializer_list<const char*> indexNames, const CornerTables& tables) {
    using T = typename std::remove_pointer<decltype(data_out.data())>::type;
    const Element* dataElement = FindFirstOf(source, dataNames);
    if (!dataElement) {
        ThrowChannelError(std::string("no data array ") + *dataNames.begin());
    }
    // Of the same type as the output, so that direct data already in corner order can be swapped
    // in below instead of copied.
    Array tempData;
    ParseVectorDataArray(tempData, *dataElement);

    const bool direct = reference == "Direct";
    if (!direct && reference != "IndexToDirect") {
        ThrowChannelError("access type not implemented: " + mapping + "," + reference);
    }
    std::vector<int> indices;
    const Element* indexElement = nullptr;
    if (!direct) {
        indexElement = FindFirstOf(source, indexNames);
        if (!indexElement) {
            ThrowChannelError(std::string("no index array ") + *indexNames.begin());
        }
        ParseVectorDataArray(indices, *indexElement);
    }
    // Value k of the channel: the k-th data entry, or the one the k-th index names.
    const size_t available = direct ? tempData.size() : indices.size();
    // Checks the index but not k, so each caller keeps k below `available`. The reference points
    // into tempData and holds until that array is swapped away.
    auto value = [&](size_t k) -> const T& {
        if (direct) {
            return tempData[k];
        }
        const int index = indices[k];
        if (index < 0 || static_cast<size_t>(index) >= tempData.size()) {
            ThrowChannelError("index out of range");
        }
        return tempData[static_cast<size_t>(index)];
    };

    const size_t V = tables.vertexCount;
    Array out;
    if (mapping == "ByVertice") {
        ResetArray(out, V);
        // The length is not required to match here: control points past the end of the data leave
        // their corners at the value ResetArray gave them, and surplus entries are ignored.
        const size_t n = std::min(available, tables.points);
        for (size_t i = 0; i < n; ++i) {
            const unsigned int first = tables.mappingOffsets[i];
            const unsigned int end = tables.mappingOffsets[i + 1];
            // A control point that no polygon uses is passed over before value() is called, so a
            // bad index for it does not cost the channel.
            if (first == end) {
                continue;
            }
            const T& v = value(i);
            // One value per control point is copied to each of its corners. In the example with
            // corners on points 0, 2, 0, the value of point 0 goes to corners 0 and 2.
            for (unsigned int j = first; j < end; ++j) {
                out[tables.mappings[j]] = v;
            }
        }
    } else if (mapping == "ByPolygonVertex") {
        // The data is already in corner order, so the count must match exactly: a shorter or
        // longer array could not be matched to the corners.
        if (available != V) {
            ThrowChannelError(Formatter::format("length of input data unexpected for ByPolygonVertex mapping: ")
                              << available << ", expected " << V);
        }
        if (direct) {
            out.swap(tempData);
        } else if (!AllInRange(indices, tempData.size())) {
            // The whole index array is checked up front so that the copy below can run without a
            // test per entry.
            ThrowChannelError("index out of range");
        } else {
            AssignIndexed(out, tempData.data(), indices);
        }
    } else if (mapping == "ByPolygon") {
        const std::vector<unsigned int>& faces = tables.faces;
        if (available != faces.size()) {
            ThrowChannelError(Formatter::format("length of input data unexpected for ByPolygon mapping: ")
                              << available << ", expected " << faces.size());
        }
        // Corners after the last polygon belong to none and stay zero.
        ResetArray(out, V);
        size_t corner = 0;
        for (size_t f = 0; f < faces.size(); ++f) {
            const T& v = value(f);
            // `corner` runs on across polygons: for sizes 3 and 4 the first value fills corners 0
            // to 2 and the second 3 to 6. It cannot pass V, since the sizes were counted from the
            // same corners.
            for (unsigned int j = 0; j < faces[f]; ++j) {
                out[corner++] = v;
            }
        }
    } else {
        ThrowChannelError("access type not implemented: " + mapping + "," + reference);
    }
    // The output is touched here for the first time, once nothing more can fail. What it held
    // before is freed with `out`.
    data_out.swap(out);
}

} // namespace

// Reads how the channel is mapped, then sends it to the array for its type. A type that matches no
// branch changes nothing.
void MeshGeometry::ReadVertexData(const std::string& type, int index, const Scope& source) {
    const std::string MappingInformationType =
        ParseTokenAsString(GetRequiredToken(GetRequiredElement(source, "MappingInformationType"), 0));
    const std::string ReferenceInformationType =
        ParseTokenAsString(GetRequiredToken(GetRequiredElement(source, "ReferenceInformationType"), 0));
    // Only channels by control point read the corners of each.
    if (MappingInformationType == "ByVertice") {
        // Has to use the same mapping name as the branch in ResolveVertexDataArray that reads the
        // offsets, and to run before `tables` takes the pointers, which are null until the tables
        // are made.
        MakeControlPointTables();
    }
    const CornerTables tables{mVertices.size(), mNumPoints, mMappingOffsets.get(), mMappings.get(), mFaces};

    // Generic in `out` because the channels are held in different array types.
    auto resolve = [&](auto& out, std::initializer_list<const char*> data, std::initializer_list<const char*> idx) {
        ResolveVertexDataArray(out, source, MappingInformationType, ReferenceInformationType, data, idx, tables);
    };

    if (type == "LayerElementUV") {
        if (index < 0 || index >= VX_MAX_NUMBER_OF_TEXTURECOORDS) {
            FBXLog::LogError(Formatter::format("ignoring UV layer, maximum number of UV channels exceeded: ")
                             << index << " (limit is " << VX_MAX_NUMBER_OF_TEXTURECOORDS << ")");
            return;
        }
        // The name is read before the channel is expanded but stored after it, so a channel that
        // fails to expand leaves the stored name as it was.
        std::string name;
        if (const Element* nameElement = source["Name"]) {
            name = ParseTokenAsString(GetRequiredToken(*nameElement, 0));
        }
        resolve(mUVs[index], {"UV"}, {"UVIndex"});
        mUVNames[index] = name;
    } else if (type == "LayerElementMaterial") {
        if (!mMaterials.empty()) {
            FBXLog::LogError("ignoring additional material layer");
            return;
        }
        // Read into a temporary, so that a layer rejected below leaves mMaterials empty and a
        // later material layer can still fill it.
        MatIndexArray temp;
        ReadVertexDataMaterials(temp, source, MappingInformationType, ReferenceInformationType);
        // Files write a layer of -1 entries for meshes without material.
        if (std::all_of(temp.begin(), temp.end(), [](int m) { return m < 0; })) {
            // all_of is also true for an empty array, so a layer that ReadVertexDataMaterials
            // cleared ends here as well.
            FBXLog::LogWarn("ignoring dummy material layer (all entries -1)");
            return;
        }
        mMaterials.swap(temp);
    } else if (type == "LayerElementNormal") {
        if (!mNormals.empty()) {
            FBXLog::LogError("ignoring additional normal layer");
            return;
        }
        resolve(mNormals, {"Normals"}, {"NormalsIndex"});
    } else if (type == "LayerElementTangent") {
        if (!mTangents.empty()) {
            FBXLog::LogError("ignoring additional tangent layer");
            return;
        }
        resolve(mTangents, {"Tangents", "Tangent"}, {"TangentsIndex", "TangentIndex"});
    } else if (type == "LayerElementBinormal") {
        if (!mBinormals.empty()) {
            FBXLog::LogError("ignoring additional binormal layer");
            return;
        }
        resolve(mBinormals, {"Binormals", "Binormal"}, {"BinormalsIndex", "BinormalIndex"});
    } else if (type == "LayerElementColor") {
        if (index < 0 || index >= VX_MAX_NUMBER_OF_COLOR_SETS) {
            FBXLog::LogError(Formatter::format("ignoring vertex color layer, maximum number of color sets exceeded: ")
                             << index << " (limit is " << VX_MAX_NUMBER_OF_COLOR_SETS << ")");
            return;
        }
        resolve(mColors[index], {"Colors"}, {"ColorIndex"});
    }
}

// Materials are kept per polygon or as one entry, not expanded to corners like the other channels,
// so they do not pass through ResolveVertexDataArray.
void MeshGeometry::ReadVertexDataMaterials(MatIndexArray& materials_out, const Scope& source,
                                           const std::string& MappingInformationType,
                                           const std::string& ReferenceInformationType) {
    ParseVectorDataArray(materials_out, GetRequiredElement(source, "Materials"));
    if (MappingInformationType == "AllSame") {
        if (materials_out.empty()) {
            FBXLog::LogError("expected material index, ignoring");
            return;
        }
        if (materials_out.size() > 1) {
            FBXLog::LogWarn("expected only a single material index, ignoring all except the first one");
        }
        // One entry stands for every polygon.
        materials_out.resize(1);
    } else if (MappingInformationType == "ByPolygon" && ReferenceInformationType == "IndexToDirect") {
        // The count is taken before the resize so that the mismatch can still be seen and
        // reported. With 3 entries for 5 polygons the last two get index 0, and entries past the
        // last polygon are cut off.
        const size_t n = materials_out.size();
        materials_out.resize(mFaces.size(), 0);
        if (n != mFaces.size()) {
            FBXLog::LogError(Formatter::format("length of input data unexpected for ByPolygon mapping: ")
                             << n << ", expected " << mFaces.size());
        }
    } else {
        FBXLog::LogError(Formatter::format("ignoring material assignments, access type not implemented: ")
                         << MappingInformationType << "," << ReferenceInformationType);
        // Clearing drops the indices parsed above, so that the caller does not take them for one
        // entry per polygon.
        materials_out.clear();
    }
}

} // namespace FBX
} // namespace Vorlix

// Collada parser: geometries, sources, data arrays, accessors and the
// primitive elements that build a mesh's per-corner vertex streams.
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include <vorlix/DefaultLogger.h>

#include "common/BoundedReserve.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace Vorlix {

using namespace Collada;

namespace {

// a * b into out; true when the product does not fit.
bool MulOverflows(size_t a, size_t b, size_t& out) {
    // The test divides instead of multiplying, because an unsigned product would wrap silently. A
    // zero factor is let through first, which also keeps the division defined. On overflow out is
    // left as it was, so callers must look at the result before they use it.
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return true;
    out = a * b;
    return false;
}

// The length a stream is padded to: one entry short of the positions.
size_t FillTarget(size_t numPositions) {
    // Without the test for zero, an empty position list would wrap to the largest size_t and
    // FillStream would try to grow a stream to that length.
    return numPositions ? numPositions - 1 : 0;
}

// Appends the default value until the stream is one entry short of the positions.
template <typename T>
void FillStream(std::vector<T>& stream, size_t numPositions, const T& value) {
    const size_t target = FillTarget(numPositions);
    // A stream that is already long enough is left alone. It must not be cut, since its entries
    // belong to points emitted earlier.
    if (stream.size() < target) stream.resize(target, value);
}

// The mesh stream an input feeds, as one bit: positions, normals, tangents,
// bitangents, the texture coordinate sets, the colour sets. 0 for an input
// that feeds none: a set beyond the last, or a VERTEX input.
unsigned int StreamBit(const InputChannel& channel) {
    // The first four bits belong to the single streams, so texture coordinate set 2 takes bit 6
    // and the colour sets begin right after the last coordinate set. The assertion keeps the
    // shifts below within an unsigned int of 32 bits.
    constexpr unsigned int kTexcoords = 4, kColors = kTexcoords + VX_MAX_NUMBER_OF_TEXTURECOORDS;
    static_assert(kColors + VX_MAX_NUMBER_OF_COLOR_SETS <= 32, "a bit for each stream");
    switch (channel.mType) {
    case InputType::Position: return 1u << 0;
    case InputType::Normal: return 1u << 1;
    case InputType::Tangent: return 1u << 2;
    case InputType::Bitangent: return 1u << 3;
    case InputType::Texcoord:
        // The set number comes from the document, so it is compared with the limit before it is
        // used as a shift count. The same test later keeps it a valid index into the mesh's arrays
        // of sets, because inputs with bit 0 are not put on the feeding list.
        return channel.mIndex < VX_MAX_NUMBER_OF_TEXTURECOORDS ? 1u << (kTexcoords + channel.mIndex) : 0u;
    case InputType::Color:
        return channel.mIndex < VX_MAX_NUMBER_OF_COLOR_SETS ? 1u << (kColors + channel.mIndex) : 0u;
    default: return 0u;
    }
}

// Whether an input of a set beyond the last is left out, with an error.
bool SetBeyondTheLast(const InputChannel& channel) {
    // A bit of 0 alone is not enough to report an error, since a VERTEX input has none either.
    // Only coordinate and colour inputs can run past their last set.
    if (StreamBit(channel) || (channel.mType != InputType::Texcoord && channel.mType != InputType::Color)) {
        return false;
    }
    ColladaImporter::LogError(channel.mType == InputType::Texcoord ? "too many texture coordinate sets. Skipping."
                                                                   : "too many vertex color sets. Skipping.");
    return true;
}

// Calls visit with each point of a <p> in the order its faces use them: a
// fan repeats its first point in each of its triangles.
template <typename Visit>
void ForEachEmittedPoint(bool fan, size_t numPoints, Visit visit) {
    if (fan) {
        // Five points give the triangles 0 1 2, 0 2 3 and 0 3 4. Writing the bound as i + 1 <
        // numPoints instead of subtracting from numPoints keeps a fan of zero points from
        // wrapping; fewer than three points visit nothing.
        for (size_t i = 1; i + 1 < numPoints; ++i) {
            visit(size_t(0));
            visit(i);
            visit(i + 1);
        }
    } else {
        for (size_t point = 0; point < numPoints; ++point) visit(point);
    }
}

// Where the values of one stream lie for the points of a <p>.
struct EmittedSource {
    const uint32_t* mIndices = nullptr; // the stream's index in the first point's group
    size_t mWidth = 1;                  // indices per point
    const float* mValues = nullptr;
    uint64_t mStride = 1;
    uint64_t mFirst = 0;
    size_t mSubOffset[4] = {0, 0, 0, 0};
    size_t mComponents = 0; // of a colour
    bool mFan = false;
};

// The values of a stream for the points a <p> emits, in the order its faces
// use them (a fan repeats its first point in each triangle), as an iterator
// that a vector is grown from in one pass: no value is made twice and no
// element is checked for room. The indices must lie in the source.
template <typename Value>
class EmittedValues {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = Value;

    EmittedValues(const EmittedSource& source, size_t at) : mSource(&source) { Seek(at); }

    Value operator*() const { return Make(Values(), *mSource, static_cast<const Value*>(nullptr)); }
    EmittedValues& operator++() {
        ++mAt;
        // A fan's corners go 0, t + 1, t + 2 for its triangle t.
        if (++mCorner == 3) {
            mCorner = 0;
            ++mTriangle;
        }
        return *this;
    }
    EmittedValues operator++(int) {
        EmittedValues before = *this;
        ++*this;
        return before;
    }
    EmittedValues& operator--() {
        Seek(mAt - 1);
        return *this;
    }
    EmittedValues& operator+=(difference_type n) {
        Seek(mAt + static_cast<size_t>(n));
        return *this;
    }
    difference_type operator-(const EmittedValues& other) const {
        return static_cast<difference_type>(mAt) - static_cast<difference_type>(other.mAt);
    }
    bool operator==(const EmittedValues& other) const { return mAt == other.mAt; }
    bool operator!=(const EmittedValues& other) const { return mAt != other.mAt; }

private:
    void Seek(size_t at) {
        mAt = at;
        mTriangle = at / 3;
        mCorner = at % 3;
    }

    // The values of the point emitted at mAt.
    const float* Values() const {
        const EmittedSource& s = *mSource;
        const size_t point = !s.mFan ? mAt : mCorner == 0 ? 0 : mTriangle + mCorner;
        return s.mValues + static_cast<size_t>(s.mIndices[point * s.mWidth] * s.mStride + s.mFirst);
    }

    static vxVector3D Make(const float* v, const EmittedSource& s, const vxVector3D*) {
        return vxVector3D(v[s.mSubOffset[0]], v[s.mSubOffset[1]], v[s.mSubOffset[2]]);
    }
    static vxColor4D Make(const float* v, const EmittedSource& s, const vxColor4D*) {
        const size_t n = s.mComponents;
        // Components the source does not have are filled in, with 0 for the colour channels and 1
        // for the fourth value. A source of three components therefore gives an opaque colour.
        return vxColor4D(n > 0 ? v[s.mSubOffset[0]] : 0.f, n > 1 ? v[s.mSubOffset[1]] : 0.f,
                         n > 2 ? v[s.mSubOffset[2]] : 0.f, n > 3 ? v[s.mSubOffset[3]] : 1.f);
    }

    const EmittedSource* mSource;
    size_t mAt = 0;
    size_t mTriangle = 0; // mAt / 3
    size_t mCorner = 0;   // mAt % 3
};

// Whether element index of an accessor and its values lie in its data array.
bool IndexInSource(const Accessor& acc, size_t index) {
    // index, stride and offset come from ints, so this fits 64 bits.
    const uint64_t first = static_cast<uint64_t>(index) * acc.mStride + acc.mOffset;
    // Both tests are needed, because the count is merely what the document declares and the array
    // may hold fewer values. With a stride of 3, an offset of 0 and a largest sub-offset of 2,
    // element 9 needs value 29, so the array must have at least 30. The accessor's mData must have
    // been set by ResolveInput.
    return index < acc.mCount && first + acc.MaxSubOffset() < acc.mData->mValues.size();
}

} // namespace

// A geometry whose id was read before replaces the earlier mesh. The mesh is entered in the
// library before its content is read, so the map owns it from the start.
void ColladaParser::ReadGeometryLibrary() {
    ReadLibrary("library_geometries", "geometry", [this](const std::string& id) {
        Mesh*& slot = mMeshLibrary[id];
        delete slot;
        // The slot is cleared before the allocation, which may throw; otherwise the map would be
        // left with a pointer to the deleted mesh.
        slot = nullptr;
        slot = new Mesh();
        const int name = TestAttribute("name");
        if (name >= 0) slot->mName = AttributeText(name);
        ReadGeometry(slot);
    });
}

// Several <mesh> children would all add to the same mesh. Any other kind of geometry content is
// skipped, which leaves the library entry without data from it.
void ColladaParser::ReadGeometry(Mesh* mesh) {
    ForEachChild("geometry", OtherEnd::Throw, [this, mesh] {
        if (IsCurrentElement("mesh")) {
            ReadMesh(mesh);
        } else {
            SkipElement();
        }
    });
}

// Children are handled in document order and primitive elements resolve their inputs while they
// are read. The sources, and the <vertices> element a VERTEX input names, must therefore come
// before the primitives that use them.
void ColladaParser::ReadMesh(Mesh* mesh) {
    ForEachChild(
        "mesh", OtherEnd::Throw,
        [this, mesh] {
            if (IsCurrentElement("source")) {
                ReadSource();
            } else if (IsCurrentElement("vertices")) {
                ReadVertexData(mesh);
            } else if (IsCurrentElement("triangles") || IsCurrentElement("lines") ||
                       IsCurrentElement("linestrips") || IsCurrentElement("polygons") ||
                       IsCurrentElement("polylist") || IsCurrentElement("trifans") ||
                       IsCurrentElement("tristrips")) {
                ReadIndexData(mesh);
            } else {
                SkipElement();
            }
        },
        {"technique_common"});
}

// The accessor is stored under the id of the source, while the data array goes under its own id.
// An input names the source, so its lookup runs from the source id to the accessor and from there
// to the array.
void ColladaParser::ReadSource() {
    const std::string id = AttributeText(GetAttribute("id"));
    ForEachChild(
        "source", OtherEnd::Throw,
        [this, &id] {
            if (IsCurrentElement("float_array") || IsCurrentElement("IDREF_array") ||
                IsCurrentElement("Name_array")) {
                ReadDataArray();
            } else if (IsCurrentElement("technique_common")) {
                // read through
            } else if (IsCurrentElement("accessor")) {
                // This is reached because <technique_common> is left open above: the same loop
                // goes on with its children. Naming that wrapper to ForEachChild lets its end tag
                // pass without an error.
                ReadAccessor(id);
            } else {
                SkipElement();
            }
        },
        {"technique_common"});
}

void ColladaParser::ReadDataArray() {
    // The name, the emptiness and the attributes are taken while the reader stands on the start
    // tag. Asking for the text moves it on, and the name is needed again for the closing tag.
    const std::string elementName = mReader->getNodeName();
    const bool isStringArray = elementName == "IDREF_array" || elementName == "Name_array";
    const bool isEmpty = mReader->isEmptyElement();

    const std::string id = AttributeText(GetAttribute("id"));
    const size_t count = GetUnsignedAttribute(GetAttribute("count"), "count");
    const char* text = TestTextContent();

    Data& data = mDataLibrary[id];
    // A repeated id overwrites the record in place. The map entry keeps its address, so accessors
    // that already point to it stay valid but see the new values. Without the reset the new values
    // would be appended to the old ones.
    data = Data();
    data.mIsStringArray = isStringArray;

    // An element without text leaves the array empty even if it declares a count. That is not an
    // error here; the indices that use such an array are found out of range later.
    if (text) {
        // Every value takes at least one character and a separator, so the
        // text bounds what the count may reserve.
        const size_t length = std::strlen(text);
        const char* const end = text + length;
        // The text "1 2 3" has length 5 and so at most 5 / 2 + 1 = 3 values. A declared count of a
        // billion then makes room for three entries instead of exhausting memory.
        const size_t bound = length / 2 + 1;
        const char* tooFew = isStringArray ? "Expected more values while reading IDREF_array contents."
                                           : "Expected more values while reading float_array contents.";
        if (isStringArray) {
            BoundedReserve(data.mStrings, count, bound);
            for (size_t i = 0; i < count; ++i) {
                // Running out of text before the declared count is an error, whereas values beyond
                // the count are left unread.
                if (*text == '\0') ThrowException(tooFew);
                const char* end = text;
                while (*end && !IsSpaceOrNewLine(*end)) ++end;
                data.mStrings.emplace_back(text, end);
                text = end;
                SkipSpacesAndLineEnd(&text);
            }
        } else {
            // The numbers go straight into room made ahead, the text scanned once.
            ColladaParsing::Appender<float> values(data.mValues, std::min(count, bound));
            for (size_t i = 0; i < count; ++i) {
                if (*text == '\0') ThrowException(tooFew);
                float value;
                text = fast_atoreal_move_within<float>(text, end, value);
                values.Next() = value;
                ColladaParsing::SkipSeparators(text);
            }
        }
    }

    // An empty element has no end tag of its own, so testing for one would consume whatever
    // follows it.
    if (!isEmpty) TestClosing(elementName.c_str());
}

// Describes how elements are laid out in a data array: how many there are, where the first begins,
// how far apart they lie and which value of an element is which component. The array itself is
// noted by id and looked up by ResolveInput when an input needs it.
void ColladaParser::ReadAccessor(const std::string& sourceId) {
    const char* source = AttributeText(GetAttribute("source"));
    // Arrays in other documents are not supported. An empty reference fails here too, as its first
    // character is the terminator.
    if (source[0] != '#') {
        ThrowException(std::string("Unknown reference format in url \"") + source +
                       "\" in source attribute of <accessor> element.");
    }
    const size_t count = GetUnsignedAttribute(GetAttribute("count"), "count");
    const int offsetAttr = TestAttribute("offset");
    const int strideAttr = TestAttribute("stride");

    Accessor& acc = mAccessorLibrary[sourceId];
    // A repeated source id starts from a fresh record; otherwise the parameters of the earlier
    // accessor would stay in the list and shift the positions of the new ones.
    acc = Accessor();
    acc.mCount = count;
    acc.mOffset = offsetAttr >= 0 ? GetUnsignedAttribute(offsetAttr, "offset") : 0;
    acc.mStride = strideAttr >= 0 ? GetUnsignedAttribute(strideAttr, "stride") : 1;
    acc.mSource = source + 1;
    acc.mSize = 0;

    ForEachChild("accessor", OtherEnd::Throw, [this, &acc] {
        if (!IsCurrentElement("param")) {
            ThrowException(std::string("Unexpected sub element <") + mReader->getNodeName() + "> in tag <accessor>");
        }
        // The position counts unnamed parameters as well, because they still take up a value in
        // each element. For the parameters X, one without a name, and Z, the offsets are 0 for X
        // and 2 for Z.
        const size_t position = acc.mParams.size();
        const int nameAttr = TestAttribute("name");
        std::string name;
        if (nameAttr >= 0) {
            name = AttributeText(nameAttr);
            // Different names for the same component share a slot: XYZ, RGB, STP and UV all start
            // at slot 0. Names outside these groups leave the slots unchanged.
            if (name == "X" || name == "R" || name == "S" || name == "U") {
                acc.mSubOffset[0] = position;
            } else if (name == "Y" || name == "G" || name == "T" || name == "V") {
                acc.mSubOffset[1] = position;
            } else if (name == "Z" || name == "B" || name == "P") {
                acc.mSubOffset[2] = position;
            } else if (name == "A") {
                acc.mSubOffset[3] = position;
            }
        }
        const int typeAttr = TestAttribute("type");
        // strcmp gives 0 on a match, so float4x4 adds 16 and any other type adds 1. Three float
        // parameters give a size of 3, which SelectStreams later uses as the number of colour
        // components.
        if (typeAttr >= 0) acc.mSize += std::strcmp(AttributeText(typeAttr), "float4x4") ? 1 : 16;
        acc.mParams.push_back(name);
        SkipElement();
    });
}

// The inputs are only listed here, not resolved, so the order of <vertices> and the sources does
// not matter as long as both precede the primitive elements. Duplicates are dropped at once.
void ColladaParser::ReadVertexData(Mesh* mesh) {
    mesh->mVertexID = AttributeText(GetAttribute("id"));
    std::vector<InputChannel>& channels = mesh->mPerVertexData;
    ForEachChild("vertices", OtherEnd::Throw, [this, &channels] {
        if (IsCurrentElement("extra")) {
            SkipElement();
            return;
        }
        if (!IsCurrentElement("input")) {
            ThrowException(std::string("Unexpected sub element <") + mReader->getNodeName() + "> in tag <vertices>");
        }
        const size_t before = channels.size();
        ReadInputChannel(channels);
        // ReadInputChannel adds nothing for a semantic it does not know. Without this test, back()
        // would be an earlier channel, or none at all in an empty list.
        if (channels.size() == before) return;
        // One input for each stream (and one VERTEX input): the first is
        // kept, so that the list stays as short as the streams are few.
        const InputChannel& added = channels.back();
        const unsigned int bit = StreamBit(added);
        bool repeated = false;
        for (size_t i = 0; i + 1 < channels.size() && !repeated; ++i) {
            // Inputs with a stream are compared by stream, so a second TEXCOORD of set 0 is a
            // repeat while one of set 1 is not. A VERTEX input has no bit and is compared by type.
            repeated = bit ? StreamBit(channels[i]) == bit : channels[i].mType == added.mType;
        }
        // This goes first because a set beyond the last has bit 0 and would otherwise be judged by
        // its type alone: TEXCOORD of a set too high would be reported as a repeat of set 0.
        if (SetBeyondTheLast(added)) {
            channels.pop_back();
        } else if (repeated) {
            ColladaImporter::LogWarn("Ignoring the input of source \"", added.mAccessor,
                                     "\" in <vertices>: an earlier input feeds the same stream.");
            channels.pop_back();
        }
    });
}

// Shared by <vertices> and the primitive elements. It records ids and numbers without looking
// anything up, and appends at most one channel to the list.
void ColladaParser::ReadInputChannel(std::vector<InputChannel>& channels) {
    InputChannel channel;
    channel.mType = GetTypeForSemantic(AttributeText(GetAttribute("semantic")));

    const char* source = AttributeText(GetAttribute("source"));
    if (source[0] != '#') {
        ThrowException(std::string("Unknown reference format in url \"") + source +
                       "\" in source attribute of <input> element.");
    }
    channel.mAccessor = source + 1;

    const int offset = TestAttribute("offset");
    if (offset >= 0) channel.mOffset = GetUnsignedAttribute(offset, "offset");

    // The set number is read for just these two semantics, since the others have a single stream
    // each. A negative number is refused before the conversion to size_t would turn it into a huge
    // one.
    if (channel.mType == InputType::Texcoord || channel.mType == InputType::Color) {
        const int set = TestAttribute("set");
        if (set >= 0) {
            const int value = mReader->getAttributeValueAsInt(set);
            if (value < 0) {
                ThrowException("Invalid index \"" + std::to_string(value) + "\" in set attribute of <input> element");
            }
            channel.mIndex = static_cast<size_t>(value);
        }
    }

    if (channel.mType != InputType::Invalid) channels.push_back(channel);
    SkipElement();
}

// Matching is exact and case-sensitive. The two names for bitangents and the two for tangents each
// lead to one stream, so if a mesh gives both, the later input counts as a repeat. An unknown
// semantic is a warning and not an error.
InputType ColladaParser::GetTypeForSemantic(const std::string& semantic) {
    if (semantic == "POSITION") return InputType::Position;
    if (semantic == "TEXCOORD") return InputType::Texcoord;
    if (semantic == "NORMAL") return InputType::Normal;
    if (semantic == "COLOR") return InputType::Color;
    if (semantic == "VERTEX") return InputType::Vertex;
    if (semantic == "BINORMAL" || semantic == "TEXBINORMAL") return InputType::Bitangent;
    if (semantic == "TANGENT" || semantic == "TEXTANGENT") return InputType::Tangent;
    DefaultLogger::get()->warn(("Unknown vertex input type \"" + semantic + "\". Ignoring.").c_str());
    return InputType::Invalid;
}

// Adds one submesh for the element and appends the points of its <p> children to the streams of
// the mesh. The input list, the polygon sizes and the state live as long as the element, so that
// several <p> can share them.
void ColladaParser::ReadIndexData(Mesh* mesh) {
    const std::string elementName = mReader->getNodeName();
    PrimitiveType primType = PrimitiveType::Invalid;
    if (elementName == "lines") primType = PrimitiveType::Lines;
    else if (elementName == "linestrips") primType = PrimitiveType::LineStrips;
    else if (elementName == "triangles") primType = PrimitiveType::Triangles;
    else if (elementName == "tristrips") primType = PrimitiveType::TriStrips;
    else if (elementName == "trifans") primType = PrimitiveType::TriFans;
    else if (elementName == "polylist") primType = PrimitiveType::PolyList;
    else if (elementName == "polygons") primType = PrimitiveType::Polygons;

    // The unsupported kinds leave before a submesh is added, so skipping them does not disturb the
    // way faces are assigned to submeshes.
    if (primType == PrimitiveType::LineStrips || primType == PrimitiveType::TriStrips ||
        primType == PrimitiveType::Invalid) {
        ColladaImporter::LogWarn("Skipping unsupported primitive <", elementName, "> in geometry \"", mesh->mName,
                                 "\".");
        SkipElement();
        return;
    }

    const size_t count = GetUnsignedAttribute(GetAttribute("count"), "count");
    const int materialAttr = TestAttribute("material");

    SubMesh subMesh;
    if (materialAttr >= 0) subMesh.mMaterial = AttributeText(materialAttr);
    subMesh.mNumFaces = count;
    // The face count stored above is provisional. The index is kept so that the number of faces
    // really read can be written back once all children are done.
    const size_t subMeshIndex = mesh->mSubMeshes.size();
    mesh->mSubMeshes.push_back(subMesh);

    std::vector<InputChannel> perIndex;
    std::vector<size_t> vcount;
    PrimitiveState state;

    ForEachChild(elementName.c_str(), OtherEnd::Throw, [&] {
        if (IsCurrentElement("input")) {
            ReadInputChannel(perIndex);
        } else if (IsCurrentElement("vcount")) {
            if (mReader->isEmptyElement()) return;
            if (count > 0) {
                const char* text = GetTextContent();
                const size_t bound = std::strlen(text) / 2 + 1;
                // A second <vcount> replaces the first, and the sums that ReadPrimitiveIndices
                // cached from the old sizes have to be worked out again.
                vcount.clear();
                state.mPolygonsKnown = false;
                BoundedReserve(vcount, count, bound);
                for (size_t i = 0; i < count; ++i) {
                    if (*text == '\0') ThrowException("Expected more values while reading <vcount> contents.");
                    vcount.push_back(ReadIndex(text, "vcount"));
                }
            }
            TestClosing("vcount");
        } else if (IsCurrentElement("p")) {
            // An empty <p/> adds no faces and is not held against the declared count here; the
            // difference shows up in the comparison after the loop.
            if (!mReader->isEmptyElement()) {
                ReadPrimitives(mesh, perIndex, count, vcount, primType, elementName.c_str(), state);
            }
        } else if (IsCurrentElement("ph")) {
            ColladaImporter::LogWarn("Skipping a polygon with holes in geometry \"", mesh->mName, "\".");
            SkipElement();
        } else if (IsCurrentElement("extra")) {
            SkipElement();
        } else {
            ThrowException(std::string("Unexpected sub element <") + mReader->getNodeName() + "> in tag <" +
                           elementName + ">");
        }
    });

    // The faces that follow each other in mFaceSize are split among the
    // submeshes by their face counts, so the count must be what was read.
    if (state.mPrimitives != count) {
        ColladaImporter::LogWarn("<", elementName, "> declares ", count, " primitives but holds ", state.mPrimitives,
                                 ".");
    }
    mesh->mSubMeshes[subMeshIndex].mNumFaces = state.mFaces;
}

void ColladaParser::ResolveInput(InputChannel& channel) {
    const auto accIt = mAccessorLibrary.find(channel.mAccessor);
    if (accIt == mAccessorLibrary.end()) {
        ThrowException("Unable to resolve library reference \"" + channel.mAccessor + "\".");
    }
    Accessor& acc = accIt->second;
    // The pointers set here and below refer to map entries, whose addresses do not change when
    // other sources are added. A missing array throws, as a missing accessor does above.
    acc.mData = &ResolveLibraryReference(mDataLibrary, acc.mSource);
    // The names of such an array go to mStrings and leave mValues empty, so it could not supply
    // any number.
    if (acc.mData->mIsStringArray) {
        ThrowException("Data array \"" + acc.mSource + "\" of source \"" + channel.mAccessor +
                       "\" holds names, not numbers.");
    }
    channel.mResolved = &acc;
}

void ColladaParser::ResolveInputs(Mesh* mesh, std::vector<InputChannel>& perIndex, const char* elementName,
                                  PrimitiveState& state) {
    // The first input of a stream feeds it; the mesh's own inputs come first.
    auto feed = [&state](const InputChannel& channel, bool fromVertices, size_t position, const char* where) {
        const unsigned int bit = StreamBit(channel);
        if (!bit) return;
        // The first input to claim a bit keeps it. If both <vertices> and <triangles> give
        // normals, those of <vertices> are used and the other input is ignored with a warning.
        if (state.mClaimedStreams & bit) {
            ColladaImporter::LogWarn("Ignoring the input of source \"", channel.mAccessor, "\" in <", where,
                                     ">: an earlier input feeds the same stream.");
            return;
        }
        state.mClaimedStreams |= bit;
        state.mFeeding.emplace_back(fromVertices, position);
    };
    // Once for each primitive element: no source can change inside one, but
    // a later source of the same id replaces the library entries in place
    // for the elements after it.
    if (!state.mVertexInputsResolved) {
        for (size_t i = 0; i < mesh->mPerVertexData.size(); ++i) {
            ResolveInput(mesh->mPerVertexData[i]);
            feed(mesh->mPerVertexData[i], true, i, "vertices");
        }
        state.mVertexInputsResolved = true;
    }
    // Inputs may follow a <p>.
    for (; state.mResolvedInputs < perIndex.size(); ++state.mResolvedInputs) {
        InputChannel& input = perIndex[state.mResolvedInputs];
        if (input.mType == InputType::Vertex) {
            // A VERTEX input stands for all inputs of the mesh's <vertices>, so it must name that
            // element. It has no data of its own and nothing further is resolved for it.
            if (input.mAccessor != mesh->mVertexID) ThrowException("Unsupported vertex referencing scheme.");
            continue;
        }
        // Resolving comes before the test of the set, so an input with a broken reference throws
        // even if its set would be left out anyway.
        ResolveInput(input);
        if (!SetBeyondTheLast(input)) feed(input, false, state.mResolvedInputs, elementName);
    }
}

void ColladaParser::ReadPrimitiveIndices(size_t count, const std::vector<size_t>& vcount, PrimitiveType type,
                                         const char* elementName, PrimitiveState& state) {
    const size_t width = state.mWidth;
    bool hasExpectation = false;
    size_t expectedPoints = 0;
    if (type == PrimitiveType::Triangles || type == PrimitiveType::Lines) {
        hasExpectation = true;
        // Triangles take three points each and lines two, so a count of 4 expects 12 or 8 points.
        // A product that does not fit cannot match any text and fails the same way as a wrong
        // number.
        if (MulOverflows(count, type == PrimitiveType::Triangles ? 3 : 2, expectedPoints)) {
            ThrowException("Expected different index count in <p> element.");
        }
    } else if (type == PrimitiveType::PolyList && count > 0) {
        if (vcount.size() < count) {
            ThrowException(std::string("Expected <vcount> before <p> in <") + elementName + "> element.");
        }
        hasExpectation = true;
        if (!state.mPolygonsKnown) {
            // Once for each <vcount>, not for each <p>.
            state.mPolygonPoints = 0;
            state.mPolygonPointsOverflow = false;
            state.mEmptyPolygons = 0;
            for (size_t i = 0; i < count; ++i) {
                // The test precedes the addition. After an overflow the sum has wrapped and is
                // meaningless, and the flag keeps it from being used for this or any later <p>.
                if (vcount[i] > std::numeric_limits<size_t>::max() - state.mPolygonPoints) {
                    state.mPolygonPointsOverflow = true;
                }
                state.mPolygonPoints += vcount[i];
                state.mEmptyPolygons += vcount[i] == 0 ? 1 : 0;
            }
            // The sizes of the polygons with vertices, when some have none.
            state.mPolygonSizes.clear();
            // Sizes 4, 0 and 3 give 7 points, one empty polygon and the list 4, 3. When no polygon
            // is empty the list stays empty, and ReadPrimitives copies from vcount directly.
            if (state.mEmptyPolygons) {
                for (size_t i = 0; i < count; ++i) {
                    if (vcount[i]) state.mPolygonSizes.push_back(vcount[i]);
                }
            }
            state.mPolygonsKnown = true;
        }
        if (state.mPolygonPointsOverflow) ThrowException("Expected different index count in <p> element.");
        expectedPoints = state.mPolygonPoints;
    }

    state.mNumIndices = 0;
    // With a declared count of 0 the text is not read at all, so no VERTEX input is demanded and
    // the <p> has no points.
    if (count > 0) {
        if (!state.mHasVertex) {
            ThrowException(std::string("No <input> with semantic VERTEX in <") + elementName + "> element.");
        }
        const char* text = GetTextContent();
        // Every index takes a digit and a separator.
        size_t room = std::strlen(text) / 2 + 1;
        size_t expectedIndices = 0;
        if (hasExpectation && !MulOverflows(expectedPoints, width, expectedIndices)) {
            // This is a first guess for the buffer, not a limit. A text with too many indices is
            // still read to its end, so that the comparison below can reject it.
            room = std::min(room, expectedIndices);
        }
        ReadIndexList(text, room, state);
    }
    const size_t numIndices = state.mNumIndices;
    // One division for the <p>: the rest use the number of points.
    state.mNumPoints = numIndices / width;

    if (hasExpectation) {
        size_t expectedIndices = 0;
        // For two triangles and groups of three indices the text must hold exactly 2 * 3 * 3 = 18
        // numbers. Kinds without a known number of points just have to end on a whole group.
        if (MulOverflows(expectedPoints, width, expectedIndices) || numIndices != expectedIndices) {
            ThrowException("Expected different index count in <p> element.");
        }
    } else if (state.mNumPoints * width != numIndices) {
        ThrowException("Expected different index count in <p> element.");
    }

    // The largest index at each position of a point's group, one position
    // after the other. Indices come in whole groups, so width is at most
    // their number.
    state.mMaxIndex.resize(numIndices ? width : 0);
    const uint32_t* const all = state.mIndices.get();
    for (size_t k = 0; k < state.mMaxIndex.size(); ++k) {
        uint32_t largest = 0;
        // With a width of 2 the indices 0 5 1 7 give the largest values 1 and 7. Keeping the
        // positions apart lets SelectStreams judge each input by its own indices.
        for (size_t i = k; i < numIndices; i += width) largest = std::max(largest, all[i]);
        state.mMaxIndex[k] = largest;
    }
}

void ColladaParser::ReadIndexList(const char* text, size_t room, PrimitiveState& state) const {
    // ReadIndex with a limit of 2^31 - 1 and its sign, in one loop over the
    // text, written through a pointer into room made ahead, which doubles
    // when it runs out.
    constexpr uint64_t kLimit = 0x7fffffffu;
    room = std::max<size_t>(room, 16);
    if (state.mIndexRoom < room) {
        state.mIndices.reset(); // the old room goes first
        state.mIndexRoom = 0;
        state.mIndices.reset(new uint32_t[room]);
        state.mIndexRoom = room;
    }
    uint32_t* out = state.mIndices.get();
    size_t n = 0;
    while (*text) {
        bool negative = false;
        unsigned int digit = static_cast<unsigned char>(*text) - '0';
        if (digit > 9) {
            negative = *text == '-';
            text += negative || *text == '+';
            digit = static_cast<unsigned char>(*text) - '0';
            if (digit > 9) ThrowIndexError(text, text, "p", false);
        }
        const char* digits = text;
        uint64_t value = 0;
        bool tooLarge = false;
        ColladaParsing::ReadDecimal(text, kLimit, value, tooLarge);
        if (tooLarge) ThrowIndexError(digits, text, "p", true);
        if (n == state.mIndexRoom) {
            std::unique_ptr<uint32_t[]> larger(new uint32_t[2 * n]);
            std::copy(out, out + n, larger.get());
            state.mIndices = std::move(larger);
            state.mIndexRoom = 2 * n;
            out = state.mIndices.get();
        }
        // A negative value counts as 0.
        out[n++] = negative ? 0u : static_cast<uint32_t>(value);
        // Most often one blank, then the next index.
        if (text[0] == ' ' && static_cast<unsigned int>(static_cast<unsigned char>(text[1]) - '0') <= 9) {
            ++text;
        } else {
            ColladaParsing::SkipSeparators(text);
        }
    }
    state.mNumIndices = n;
}

void ColladaParser::CountPointsAhead(bool fan, size_t width, size_t& emitted, size_t& faces) const {
    // Each value is a run of characters past the blank; no more runs than
    // half the text's length, so the sums stay within the document.
    emitted = 0;
    faces = 0;
    mReader->visitSiblingTexts([&](const char* text) {
        // Starts of runs, in a loop without branches over the known length.
        const unsigned char* chars = reinterpret_cast<const unsigned char*>(text);
        const size_t length = std::strlen(text);
        size_t values = length && chars[0] > ' ' ? 1 : 0;
        for (size_t i = 1; i < length; ++i) values += (chars[i] > ' ') & (chars[i - 1] <= ' ');
        const size_t points = values / width;
        if (fan) {
            const size_t triangles = points >= 3 ? points - 2 : 0;
            faces += triangles;
            emitted += 3 * triangles;
        } else if (points) {
            ++faces;
            emitted += points;
        }
    });
}

void ColladaParser::ReadPrimitives(Mesh* mesh, std::vector<InputChannel>& perIndex, size_t count,
                                   const std::vector<size_t>& vcount, PrimitiveType type, const char* elementName,
                                   PrimitiveState& state) {
    // Width of one point's index group, and where its position index is,
    // from the inputs not seen before.
    for (; state.mLayoutInputs < perIndex.size(); ++state.mLayoutInputs) {
        const InputChannel& input = perIndex[state.mLayoutInputs];
        if (input.mOffset + 1 > state.mWidth) state.mWidth = input.mOffset + 1;
        if (input.mType == InputType::Vertex) {
            state.mHasVertex = true;
            state.mPosOffset = input.mOffset;
        }
    }

    // Counted while the reader stands on the <p>.
    if (!state.mCountedAhead && (type == PrimitiveType::TriFans || type == PrimitiveType::Polygons)) {
        state.mCountedAhead = true;
        CountPointsAhead(type == PrimitiveType::TriFans, state.mWidth, state.mPointsAhead, state.mFacesAhead);
    }
    ReadPrimitiveIndices(count, vcount, type, elementName, state);
    ResolveInputs(mesh, perIndex, elementName, state);
    SelectStreams(*mesh, perIndex, elementName, state);

    const uint32_t* const indices = state.mIndices.get();
    const size_t width = state.mWidth;
    const size_t numPoints = state.mNumPoints;
    const bool fan = type == PrimitiveType::TriFans;
    const size_t triangles = numPoints >= 3 ? numPoints - 2 : 0;
    const size_t emitted = fan ? 3 * triangles : numPoints;

    // The faces this <p> adds.
    size_t facesAdded = 0;
    size_t emptyFaces = 0;
    switch (type) {
    case PrimitiveType::TriFans: // one triangle per consecutive pair of corners after the first
        facesAdded = triangles;
        state.mPrimitives += numPoints > 0 ? 1 : 0;
        break;
    case PrimitiveType::Lines:
    case PrimitiveType::Triangles:
        facesAdded = count;
        break;
    case PrimitiveType::PolyList:
        emptyFaces = count > 0 ? state.mEmptyPolygons : 0;
        facesAdded = emptyFaces ? state.mPolygonSizes.size() : count;
        break;
    default: // polygons: one face of all points
        facesAdded = numPoints > 0 ? 1 : 0;
        break;
    }

    // Fans and polygons come one to a <p>: at the first, room for all the
    // element's <p> as their text holds them, so the streams grow once.
    size_t roomPoints = emitted;
    size_t roomFaces = facesAdded;
    if (emitted && !state.mSizedAhead && (fan || type == PrimitiveType::Polygons)) {
        state.mSizedAhead = true;
        roomPoints = std::max(emitted, state.mPointsAhead);
        roomFaces = std::max(facesAdded, state.mFacesAhead);
    }

    // The room every stream needs for the points, booked before any is taken.
    const size_t positionsBefore = mesh->mPositions.size();
    std::vector<size_t>& faceSize = mesh->mFaceSize;
    uint64_t room = ReserveMoreBytes(faceSize, roomFaces);
    if (emitted) {
        for (PointStream& stream : state.mStreams) {
            if (!stream.mUsed) continue;
            stream.mExtra = StreamGrowth(stream, positionsBefore, roomPoints);
            room += stream.mVectors ? ReserveMoreBytes(*stream.mVectors, stream.mExtra)
                                    : ReserveMoreBytes(*stream.mColors, stream.mExtra);
        }
        room += ReserveMoreBytes(mesh->mFacePosIndices, roomPoints);
    }
    mData.Take(room);
    ReserveMore(faceSize, roomFaces);

    // Stream by stream: each input feeds its own stream.
    if (emitted) {
        for (const PointStream& stream : state.mStreams) {
            if (stream.mUsed) ExtractDataObjectFromChannel(stream, state, fan, emitted, positionsBefore);
        }
        ReserveMore(mesh->mFacePosIndices, roomPoints);
        const uint32_t* positions = indices + state.mPosOffset;
        ForEachEmittedPoint(fan, numPoints,
                            [&](size_t point) { mesh->mFacePosIndices.push_back(positions[point * width]); });
    }

    switch (type) {
    case PrimitiveType::TriFans:
        faceSize.insert(faceSize.end(), triangles, 3);
        break;
    case PrimitiveType::Lines:
    case PrimitiveType::Triangles:
        faceSize.insert(faceSize.end(), count, type == PrimitiveType::Lines ? 2 : 3);
        break;
    case PrimitiveType::PolyList:
        if (emptyFaces) {
            faceSize.insert(faceSize.end(), state.mPolygonSizes.begin(), state.mPolygonSizes.end());
        } else {
            faceSize.insert(faceSize.end(), vcount.begin(), vcount.begin() + static_cast<std::ptrdiff_t>(count));
        }
        break;
    default:
        if (facesAdded) faceSize.push_back(numPoints);
        break;
    }
    if (!fan) state.mPrimitives += facesAdded;
    state.mFaces += facesAdded;
    if (emptyFaces) {
        ColladaImporter::LogWarn("Skipping ", emptyFaces, " polygons without vertices in <", elementName, ">.");
    }

    TestClosing("p");
}

// Stream descriptions are built once for an element and reused by its further <p>, while the range
// check is made anew for each <p> because it depends on the indices.
void ColladaParser::SelectStreams(Mesh& mesh, const std::vector<InputChannel>& perIndex, const char* elementName,
                                  PrimitiveState& state) const {
    // The streams of inputs that began to feed the mesh since the last <p>.
    while (state.mStreams.size() < state.mFeeding.size()) {
        const std::pair<bool, size_t>& feeding = state.mFeeding[state.mStreams.size()];
        const InputChannel& channel = feeding.first ? mesh.mPerVertexData[feeding.second] : perIndex[feeding.second];
        const Accessor& acc = *channel.mResolved;
        PointStream stream;
        stream.mChannel = &channel;
        stream.mValues = acc.mData->mValues.data();
        stream.mStride = acc.mStride;
        stream.mOffset = acc.mOffset;
        for (size_t i = 0; i < 4; ++i) stream.mSubOffset[i] = acc.mSubOffset[i];
        // A colour takes at most four values. An accessor of size 3 leaves the fourth to the
        // default of 1.
        stream.mComponents = acc.mSize < 4 ? acc.mSize : 4;
        // Inputs from <vertices> share the index of the VERTEX input, while the element's own
        // inputs have an index at their own offset. Either offset is below the group width, so it
        // also fits mMaxIndex.
        stream.mGroupOffset = feeding.first ? state.mPosOffset : channel.mOffset;
        // Read before the switch sets the flag, so it is false for the positions themselves and
        // true for the streams listed after them.
        stream.mAfterPositions = state.mPositionsFed;
        const size_t set = channel.mIndex;
        switch (channel.mType) {
        case InputType::Position:
            stream.mVectors = &mesh.mPositions;
            state.mPositionsFed = true;
            break;
        case InputType::Normal:
            stream.mVectors = &mesh.mNormals;
            stream.mFill = vxVector3D(0.f, 1.f, 0.f);
            break;
        case InputType::Tangent:
            stream.mVectors = &mesh.mTangents;
            stream.mFill = vxVector3D(1.f, 0.f, 0.f);
            break;
        case InputType::Bitangent:
            stream.mVectors = &mesh.mBitangents;
            stream.mFill = vxVector3D(0.f, 0.f, 1.f);
            break;
        case InputType::Texcoord:
            stream.mVectors = &mesh.mTexCoords[set];
            // Parameters S, T and P put the third component at position 2, which marks the set as
            // three-dimensional. The number in the mesh is written when values are really
            // appended, not here.
            if (acc.mSubOffset[2] || acc.mSubOffset[3]) stream.mUVComponents = &mesh.mNumUVComponents[set];
            break;
        default: // colours
            stream.mColors = &mesh.mColors[set];
            break;
        }
        state.mStreams.push_back(stream);
    }

    // An optional stream with an index outside its source is left out of
    // this <p>; positions must be whole, and are checked point by point.
    if (state.mNumIndices == 0) return;
    for (PointStream& stream : state.mStreams) {
        const InputChannel& channel = *stream.mChannel;
        const size_t maxIndex = state.mMaxIndex[stream.mGroupOffset];
        // If the largest index lies in the source, all smaller ones do as well, since an element's
        // values start later the larger its index is. One check thus covers the whole <p>.
        stream.mChecked = IndexInSource(*channel.mResolved, maxIndex);
        stream.mUsed = stream.mChecked || channel.mType == InputType::Position;
        if (!stream.mUsed) {
            ColladaImporter::LogWarn("Index ", maxIndex, " lies outside source \"", channel.mAccessor, "\" (",
                                     channel.mResolved->mCount, " elements); leaving that stream out of <",
                                     elementName, ">.");
        }
    }
}

void ColladaParser::ThrowIndexOutsideSource(const InputChannel& channel, size_t index) const {
    const Accessor& acc = *channel.mResolved;
    // Tells the two failures apart: an index past the declared count, such as 10 of 8, and an
    // element within the count whose values run past the end of a data array that is too short.
    if (index >= acc.mCount) {
        ThrowException("Invalid data index (" + std::to_string(index) + "/" + std::to_string(acc.mCount) +
                       ") in primitive specification");
    }
    ThrowException("Value of element " + std::to_string(index) + " of source \"" + channel.mAccessor +
                   "\" lies outside its data array \"" + acc.mSource + "\" of " +
                   std::to_string(acc.mData->mValues.size()) + " values.");
}

size_t ColladaParser::PositionsAtFirstValue(const PointStream& stream, size_t positionsBefore) {
    // With 30 positions before the <p>, a stream that follows the positions meets 31 at its first
    // value. FillTarget makes that 30 entries of padding, so the value lands at index 30 beside
    // its position.
    return positionsBefore + (stream.mAfterPositions ? 1 : 0);
}

size_t ColladaParser::StreamGrowth(const PointStream& stream, size_t positionsBefore, size_t emitted) {
    if (stream.mChannel->mType == InputType::Position) return emitted;
    const size_t size = stream.mVectors ? stream.mVectors->size() : stream.mColors->size();
    const size_t target = FillTarget(PositionsAtFirstValue(stream, positionsBefore));
    // Must agree with what ExtractDataObjectFromChannel appends, since the result is both booked
    // and reserved. An empty stream behind 30 earlier positions grows by 30 + 12 = 42 for a <p> of
    // 12 points when it follows the positions.
    return (target > size ? target - size : 0) + emitted;
}

void ColladaParser::ExtractDataObjectFromChannel(const PointStream& stream, const PrimitiveState& state, bool fan,
                                                 size_t emitted, size_t positionsBefore) const {
    const InputChannel& channel = *stream.mChannel;
    EmittedSource source;
    // The pointer starts at this stream's index in the first group and then steps by the width.
    // With a width of 3 and a group offset of 1 it reads the indices at 1, 4 and 7.
    source.mIndices = state.mIndices.get() + stream.mGroupOffset;
    source.mWidth = state.mWidth;
    source.mValues = stream.mValues;
    source.mStride = stream.mStride;
    source.mFirst = stream.mOffset;
    for (size_t i = 0; i < 4; ++i) source.mSubOffset[i] = stream.mSubOffset[i];
    source.mComponents = stream.mComponents;
    source.mFan = fan;
    const size_t numPoints = state.mNumPoints;

    // A stream not known to be in range holds an index outside it (only the
    // positions are read so): the first such point in the order of the faces,
    // which is the order of the points, is the error.
    if (!stream.mChecked) {
        for (size_t point = 0; point < numPoints; ++point) {
            const size_t index = source.mIndices[point * source.mWidth];
            // Checking before anything is appended keeps the iterator below from reading outside
            // the array, and lets the error name the first bad index instead of the largest.
            if (!IndexInSource(*channel.mResolved, index)) ThrowIndexOutsideSource(channel, index);
        }
    }

    const size_t positions = PositionsAtFirstValue(stream, positionsBefore);
    if (stream.mVectors) {
        std::vector<vxVector3D>& out = *stream.mVectors;
        ReserveMore(out, stream.mExtra);
        // Padding comes before the new values, or they would take the places of earlier points
        // that had none. Positions are what the other streams are measured against and are not
        // padded themselves.
        if (channel.mType != InputType::Position) FillStream(out, positions, stream.mFill);
        out.insert(out.end(), EmittedValues<vxVector3D>(source, 0), EmittedValues<vxVector3D>(source, emitted));
        if (stream.mUVComponents) *stream.mUVComponents = 3;
    } else {
        std::vector<vxColor4D>& out = *stream.mColors;
        ReserveMore(out, stream.mExtra);
        // Points that had no colour get opaque black.
        FillStream(out, positions, vxColor4D(0.f, 0.f, 0.f, 1.f));
        out.insert(out.end(), EmittedValues<vxColor4D>(source, 0), EmittedValues<vxColor4D>(source, emitted));
    }
}

} // namespace Vorlix

// Collada parser: geometries, sources, data arrays, accessors and the
// primitive elements that build a mesh's per-corner vertex streams.
#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include <vorlix/DefaultLogger.h>

#include "common/BoundedReserve.h"
#include "common/ParsingUtils.h"
#include "common/fast_atof.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace Vorlix {

using namespace Collada;

namespace {

// a * b, false when the product does not fit.
bool MulOverflows(size_t a, size_t b, size_t& out) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return true;
    out = a * b;
    return false;
}

// Appends the default value until the stream is one entry short of the positions.
template <typename T>
void FillStream(std::vector<T>& stream, size_t numPositions, const T& value) {
    const size_t target = numPositions ? numPositions - 1 : 0;
    while (stream.size() < target) stream.push_back(value);
}

} // namespace

void ColladaParser::ReadGeometryLibrary() {
    ReadLibrary("library_geometries", "geometry", [this](const std::string& id) {
        Mesh*& slot = mMeshLibrary[id];
        delete slot;
        slot = nullptr;
        slot = new Mesh();
        const int name = TestAttribute("name");
        if (name >= 0) slot->mName = AttributeText(name);
        ReadGeometry(slot);
    });
}

void ColladaParser::ReadGeometry(Mesh* mesh) {
    ForEachChild("geometry", OtherEnd::Throw, [this, mesh] {
        if (IsCurrentElement("mesh")) {
            ReadMesh(mesh);
        } else {
            SkipElement();
        }
    });
}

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
                ReadAccessor(id);
            } else {
                SkipElement();
            }
        },
        {"technique_common"});
}

void ColladaParser::ReadDataArray() {
    const std::string elementName = mReader->getNodeName();
    const bool isStringArray = elementName == "IDREF_array" || elementName == "Name_array";
    const bool isEmpty = mReader->isEmptyElement();

    const std::string id = AttributeText(GetAttribute("id"));
    const size_t count = GetUnsignedAttribute(GetAttribute("count"), "count");
    const char* text = TestTextContent();

    Data& data = mDataLibrary[id];
    data = Data();
    data.mIsStringArray = isStringArray;

    if (text) {
        // Every value takes at least one character and a separator, so the
        // text bounds what the count may reserve.
        const size_t bound = std::strlen(text) / 2 + 1;
        if (isStringArray) {
            BoundedReserve(data.mStrings, count, bound);
        } else {
            BoundedReserve(data.mValues, count, bound);
        }
        for (size_t i = 0; i < count; ++i) {
            if (*text == '\0') {
                ThrowException(isStringArray ? "Expected more values while reading IDREF_array contents."
                                             : "Expected more values while reading float_array contents.");
            }
            if (isStringArray) {
                const char* end = text;
                while (*end && !IsSpaceOrNewLine(*end)) ++end;
                data.mStrings.emplace_back(text, end);
                text = end;
            } else {
                float value;
                text = fast_atoreal_move<float>(text, value);
                data.mValues.push_back(value);
            }
            SkipSpacesAndLineEnd(&text);
        }
    }

    if (!isEmpty) TestClosing(elementName.c_str());
}

void ColladaParser::ReadAccessor(const std::string& sourceId) {
    const char* source = AttributeText(GetAttribute("source"));
    if (source[0] != '#') {
        ThrowException(std::string("Unknown reference format in url \"") + source +
                       "\" in source attribute of <accessor> element.");
    }
    const size_t count = GetUnsignedAttribute(GetAttribute("count"), "count");
    const int offsetAttr = TestAttribute("offset");
    const int strideAttr = TestAttribute("stride");

    Accessor& acc = mAccessorLibrary[sourceId];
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
        const size_t position = acc.mParams.size();
        const int nameAttr = TestAttribute("name");
        std::string name;
        if (nameAttr >= 0) {
            name = AttributeText(nameAttr);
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
        if (typeAttr >= 0) acc.mSize += std::strcmp(AttributeText(typeAttr), "float4x4") ? 1 : 16;
        acc.mParams.push_back(name);
        SkipElement();
    });
}

void ColladaParser::ReadVertexData(Mesh* mesh) {
    mesh->mVertexID = AttributeText(GetAttribute("id"));
    ForEachChild("vertices", OtherEnd::Throw, [this, mesh] {
        if (IsCurrentElement("extra")) {
            SkipElement();
            return;
        }
        if (!IsCurrentElement("input")) {
            ThrowException(std::string("Unexpected sub element <") + mReader->getNodeName() + "> in tag <vertices>");
        }
        ReadInputChannel(mesh->mPerVertexData);
    });
}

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
    const size_t subMeshIndex = mesh->mSubMeshes.size();
    mesh->mSubMeshes.push_back(subMesh);

    std::vector<InputChannel> perIndex;
    std::vector<size_t> vcount;
    PrimitiveCounts read;

    ForEachChild(elementName.c_str(), OtherEnd::Throw, [&] {
        if (IsCurrentElement("input")) {
            ReadInputChannel(perIndex);
        } else if (IsCurrentElement("vcount")) {
            if (mReader->isEmptyElement()) return;
            if (count > 0) {
                const char* text = GetTextContent();
                const size_t bound = std::strlen(text) / 2 + 1;
                vcount.clear();
                BoundedReserve(vcount, count, bound);
                for (size_t i = 0; i < count; ++i) {
                    if (*text == '\0') ThrowException("Expected more values while reading <vcount> contents.");
                    vcount.push_back(ReadIndex(text, "vcount"));
                }
            }
            TestClosing("vcount");
        } else if (IsCurrentElement("p")) {
            if (!mReader->isEmptyElement()) {
                ReadPrimitives(mesh, perIndex, count, vcount, primType, elementName.c_str(), read);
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
    if (read.mPrimitives != count) {
        ColladaImporter::LogWarn("<", elementName, "> declares ", count, " primitives but holds ", read.mPrimitives,
                                 ".");
    }
    mesh->mSubMeshes[subMeshIndex].mNumFaces = read.mFaces;
}

void ColladaParser::ResolveInput(InputChannel& channel) {
    // Looked up again for every <p>: a later source of the same id replaces
    // the library entries in place.
    const auto accIt = mAccessorLibrary.find(channel.mAccessor);
    if (accIt == mAccessorLibrary.end()) {
        ThrowException("Unable to resolve library reference \"" + channel.mAccessor + "\".");
    }
    Accessor& acc = accIt->second;
    acc.mData = &ResolveLibraryReference(mDataLibrary, acc.mSource);
    if (acc.mData->mIsStringArray) {
        ThrowException("Data array \"" + acc.mSource + "\" of source \"" + channel.mAccessor +
                       "\" holds names, not numbers.");
    }
    channel.mResolved = &acc;
}

std::vector<uint32_t> ColladaParser::ReadPrimitiveIndices(size_t count, const std::vector<size_t>& vcount,
                                                         PrimitiveType type, size_t width, bool hasVertex,
                                                         const char* elementName) {
    bool hasExpectation = false;
    size_t expectedPoints = 0;
    if (type == PrimitiveType::Triangles || type == PrimitiveType::Lines) {
        hasExpectation = true;
        if (MulOverflows(count, type == PrimitiveType::Triangles ? 3 : 2, expectedPoints)) {
            ThrowException("Expected different index count in <p> element.");
        }
    } else if (type == PrimitiveType::PolyList && count > 0) {
        if (vcount.size() < count) {
            ThrowException(std::string("Expected <vcount> before <p> in <") + elementName + "> element.");
        }
        hasExpectation = true;
        for (size_t i = 0; i < count; ++i) {
            if (vcount[i] > std::numeric_limits<size_t>::max() - expectedPoints) {
                ThrowException("Expected different index count in <p> element.");
            }
            expectedPoints += vcount[i];
        }
    }

    std::vector<uint32_t> indices;
    if (count > 0) {
        if (!hasVertex) ThrowException(std::string("No <input> with semantic VERTEX in <") + elementName + "> element.");
        const char* text = GetTextContent();
        const size_t bound = std::strlen(text) / 2 + 1;
        size_t expectedIndices = 0;
        if (hasExpectation && !MulOverflows(expectedPoints, width, expectedIndices)) {
            BoundedReserve(indices, expectedIndices, bound);
        }
        while (*text) {
            const bool negative = *text == '-';
            if (negative || *text == '+') ++text;
            const size_t value = ReadIndex(text, "p", 0x7fffffffu);
            // A negative value counts as 0.
            indices.push_back(negative ? 0u : static_cast<uint32_t>(value));
        }
    }

    if (hasExpectation) {
        size_t expectedIndices = 0;
        if (MulOverflows(expectedPoints, width, expectedIndices) || indices.size() != expectedIndices) {
            ThrowException("Expected different index count in <p> element.");
        }
    } else if (indices.size() % width != 0) {
        ThrowException("Expected different index count in <p> element.");
    }

    return indices;
}

void ColladaParser::ReadPrimitives(Mesh* mesh, std::vector<InputChannel>& perIndex, size_t count,
                                   const std::vector<size_t>& vcount, PrimitiveType type, const char* elementName,
                                   PrimitiveCounts& read) {
    // Width of one point's index group, and where its position index is.
    size_t width = 1;
    bool hasVertex = false;
    size_t posOffset = 0;
    for (const InputChannel& input : perIndex) {
        if (input.mOffset + 1 > width) width = input.mOffset + 1;
        if (input.mType == InputType::Vertex) {
            hasVertex = true;
            posOffset = input.mOffset;
        }
    }

    const std::vector<uint32_t> indices = ReadPrimitiveIndices(count, vcount, type, width, hasVertex, elementName);

    for (InputChannel& channel : mesh->mPerVertexData) ResolveInput(channel);
    for (InputChannel& input : perIndex) {
        if (input.mType == InputType::Vertex) {
            if (input.mAccessor != mesh->mVertexID) ThrowException("Unsupported vertex referencing scheme.");
        } else {
            ResolveInput(input);
        }
    }

    const size_t numPoints = indices.size() / width;

    std::vector<const InputChannel*> vertexStreams;
    std::vector<const InputChannel*> indexStreams;
    SelectStreams(*mesh, perIndex, indices, width, posOffset, elementName, vertexStreams, indexStreams);

    auto emitPoint = [&](size_t point) {
        const uint32_t* group = indices.data() + point * width;
        const size_t position = group[posOffset];
        for (const InputChannel* channel : vertexStreams) ExtractDataObjectFromChannel(*channel, position, mesh);
        for (const InputChannel* input : indexStreams) ExtractDataObjectFromChannel(*input, group[input->mOffset], mesh);
        mesh->mFacePosIndices.push_back(position);
    };

    size_t facesAdded = 0;
    size_t emptyFaces = 0;
    if (type == PrimitiveType::TriFans) {
        // One triangle per consecutive pair of corners after the first.
        const size_t triangles = numPoints >= 3 ? numPoints - 2 : 0;
        mesh->mFaceSize.reserve(mesh->mFaceSize.size() + triangles);
        mesh->mFacePosIndices.reserve(mesh->mFacePosIndices.size() + 3 * triangles);
        for (size_t i = 1; i + 1 < numPoints; ++i) {
            mesh->mFaceSize.push_back(3);
            emitPoint(0);
            emitPoint(i);
            emitPoint(i + 1);
        }
        facesAdded = triangles;
        read.mPrimitives += numPoints > 0 ? 1 : 0;
    } else {
        size_t numFaces = count;
        if (type == PrimitiveType::Polygons) numFaces = numPoints > 0 ? 1 : 0;
        mesh->mFaceSize.reserve(mesh->mFaceSize.size() + numFaces);
        mesh->mFacePosIndices.reserve(mesh->mFacePosIndices.size() + numPoints);
        size_t point = 0;
        for (size_t face = 0; face < numFaces; ++face) {
            size_t points;
            switch (type) {
            case PrimitiveType::Lines: points = 2; break;
            case PrimitiveType::Triangles: points = 3; break;
            case PrimitiveType::PolyList: points = vcount[face]; break;
            default: points = numPoints; break;
            }
            if (points == 0) {
                ++emptyFaces;
                continue;
            }
            mesh->mFaceSize.push_back(points);
            ++facesAdded;
            for (size_t p = 0; p < points; ++p) emitPoint(point++);
        }
        read.mPrimitives += facesAdded;
    }
    read.mFaces += facesAdded;
    if (emptyFaces) {
        ColladaImporter::LogWarn("Skipping ", emptyFaces, " polygons without vertices in <", elementName, ">.");
    }

    TestClosing("p");
}

void ColladaParser::SelectStreams(const Mesh& mesh, const std::vector<InputChannel>& perIndex,
                                  const std::vector<uint32_t>& indices, size_t width, size_t posOffset,
                                  const char* elementName, std::vector<const InputChannel*>& vertexStreams,
                                  std::vector<const InputChannel*>& indexStreams) const {
    // An optional stream with an index outside its source is left out of
    // this primitive element; positions must be whole.
    if (indices.empty()) return;
    std::vector<uint32_t> maxIndex(width, 0);
    for (size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] > maxIndex[i % width]) maxIndex[i % width] = indices[i];
    }
    for (const InputChannel& channel : mesh.mPerVertexData) {
        if (StreamInRange(channel, maxIndex[posOffset], elementName)) vertexStreams.push_back(&channel);
    }
    for (const InputChannel& input : perIndex) {
        if (input.mType == InputType::Vertex) continue;
        if (StreamInRange(input, maxIndex[input.mOffset], elementName)) indexStreams.push_back(&input);
    }
}

bool ColladaParser::StreamInRange(const InputChannel& channel, size_t maxIndex, const char* elementName) const {
    const Accessor& acc = *channel.mResolved;
    const uint64_t first = static_cast<uint64_t>(maxIndex) * acc.mStride + acc.mOffset;
    const bool inRange = maxIndex < acc.mCount && first + acc.MaxSubOffset() < acc.mData->mValues.size();
    if (inRange || channel.mType == InputType::Position) return true; // positions fail when extracted
    ColladaImporter::LogWarn("Index ", maxIndex, " lies outside source \"", channel.mAccessor, "\" (", acc.mCount,
                             " elements); leaving that stream out of <", elementName, ">.");
    return false;
}

void ColladaParser::ExtractDataObjectFromChannel(const InputChannel& channel, size_t index, Mesh* mesh) {
    if (channel.mType == InputType::Vertex) return;

    const Accessor& acc = *channel.mResolved;
    if (index >= acc.mCount) {
        ThrowException("Invalid data index (" + std::to_string(index) + "/" + std::to_string(acc.mCount) +
                       ") in primitive specification");
    }

    // index, stride and offset come from ints, so this fits 64 bits.
    const std::vector<float>& values = acc.mData->mValues;
    const uint64_t first = static_cast<uint64_t>(index) * acc.mStride + acc.mOffset;
    if (first + acc.MaxSubOffset() >= values.size()) {
        ThrowException("Value of element " + std::to_string(index) + " of source \"" + channel.mAccessor +
                       "\" lies outside its data array \"" + acc.mSource + "\" of " + std::to_string(values.size()) +
                       " values.");
    }
    float v[4];
    const size_t base = static_cast<size_t>(first);
    for (size_t i = 0; i < 4; ++i) v[i] = values[base + acc.mSubOffset[i]];

    const size_t numPositions = mesh->mPositions.size();
    switch (channel.mType) {
    case InputType::Position:
        mesh->mPositions.emplace_back(v[0], v[1], v[2]);
        break;
    case InputType::Normal:
        FillStream(mesh->mNormals, numPositions, vxVector3D(0.f, 1.f, 0.f));
        mesh->mNormals.emplace_back(v[0], v[1], v[2]);
        break;
    case InputType::Tangent:
        FillStream(mesh->mTangents, numPositions, vxVector3D(1.f, 0.f, 0.f));
        mesh->mTangents.emplace_back(v[0], v[1], v[2]);
        break;
    case InputType::Bitangent:
        FillStream(mesh->mBitangents, numPositions, vxVector3D(0.f, 0.f, 1.f));
        mesh->mBitangents.emplace_back(v[0], v[1], v[2]);
        break;
    case InputType::Texcoord:
        if (channel.mIndex >= VX_MAX_NUMBER_OF_TEXTURECOORDS) {
            ColladaImporter::LogError("too many texture coordinate sets. Skipping.");
            break;
        }
        FillStream(mesh->mTexCoords[channel.mIndex], numPositions, vxVector3D(0.f, 0.f, 0.f));
        mesh->mTexCoords[channel.mIndex].emplace_back(v[0], v[1], v[2]);
        if (acc.mSubOffset[2] || acc.mSubOffset[3]) mesh->mNumUVComponents[channel.mIndex] = 3;
        break;
    case InputType::Color: {
        if (channel.mIndex >= VX_MAX_NUMBER_OF_COLOR_SETS) {
            ColladaImporter::LogError("too many vertex color sets. Skipping.");
            break;
        }
        FillStream(mesh->mColors[channel.mIndex], numPositions, vxColor4D(0.f, 0.f, 0.f, 1.f));
        float c[4] = {0.f, 0.f, 0.f, 1.f};
        const size_t n = acc.mSize < 4 ? acc.mSize : 4;
        for (size_t i = 0; i < n; ++i) c[i] = v[i];
        mesh->mColors[channel.mIndex].emplace_back(c[0], c[1], c[2], c[3]);
        break;
    }
    default:
        break;
    }
}

} // namespace Vorlix

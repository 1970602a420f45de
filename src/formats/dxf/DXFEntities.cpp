// DXF BLOCKS and ENTITIES sections: polylines with their vertices, 3D faces,
// lines and block insertions, read into the file data.
#include "formats/dxf/DXFImporter.h"

#include "common/BoundedReserve.h"

#include <algorithm>
#include <string>

namespace Vorlix {

namespace {

// The index colours of group code 62, by its low four bits.
const vxColor4D kColorTable[16] = {
    {0.6f, 0.6f, 0.6f, 1.f}, {1.f, 0.f, 0.f, 1.f},   {0.f, 1.f, 0.f, 1.f},   {0.f, 0.f, 1.f, 1.f},
    {0.3f, 1.f, 0.3f, 1.f},  {0.3f, 0.3f, 1.f, 1.f}, {1.f, 0.3f, 0.3f, 1.f}, {1.f, 0.f, 1.f, 1.f},
    {1.f, 0.6f, 0.f, 1.f},   {0.6f, 0.3f, 0.f, 1.f}, {1.f, 1.f, 0.f, 1.f},   {0.3f, 0.3f, 0.3f, 1.f},
    {0.8f, 0.8f, 0.8f, 1.f}, {0.f, 0.f, 0.f, 1.f},   {1.f, 1.f, 1.f, 1.f},   {0.6f, 0.f, 1.f, 1.f},
};

// Colour of a vertex or face without group code 62.
const vxColor4D kDefaultColor(0.6f, 0.6f, 0.6f, 0.6f);

// The remainder keeps any index inside the 16 entries: 18 gives entry 2, green, and 256 gives
// entry 0, grey.
const vxColor4D& IndexColor(const DXF::LineReader& reader) {
    return kColorTable[reader.ValueAsUnsignedInt() % 16u];
}

// Room for the entries a polyline announces, but together with every room reserved before no
// more than the rest of the file could describe: each polyline may announce a huge count.
template <class Container>
void ReserveAnnounced(Container& container, uint32_t announced, DXF::LineReader& reader, DXF::FileData& output) {
    // The cap shrinks as the file is read, while reservedEntries grows over all polylines. With
    // 8000 bytes left the cap is 1000 entries; if 600 are reserved already, 400 remain. The
    // comparison in the next line keeps the unsigned subtraction from wrapping once more is
    // reserved than the cap.
    const size_t cap = reader.RemainingBytes() / 8;
    const size_t room = cap > output.reservedEntries ? cap - output.reservedEntries : 0;
    const size_t before = container.capacity();
    BoundedReserve(container, announced, room);
    // Books the growth in capacity rather than the announced count, so a second announcement for
    // the same container is charged only for what it adds.
    output.reservedEntries += container.capacity() - before;
}

// Longest part of an entity kind quoted in a warning.
constexpr size_t kMaxShownKind = 64;

} // namespace

// Entered on the section's name pair, which the first pass steps over. It opens a block of its own
// for the loose entities, and each entity parser then adds to the last block in the list. A parser
// returns standing on the next code 0 pair, so the loop can dispatch on it without advancing.
void DXFImporter::ParseEntities(DXF::LineReader& reader, DXF::FileData& output) {
    output.blockList.emplace_back();
    DXF::Block& block = output.blockList.back();
    block.blockName = DXF::kEntitiesBlockName;

    while (reader) {
        // Also passes over the attribute pairs of an entity that SkipEntity has left, since that
        // method consumes just the code 0 pair.
        if (!reader.Is(0)) {
            ++reader;
        } else if (reader.Is(0, "ENDSEC")) {
            // ENDSEC stays the current pair; the section loop in InternReadFile advances past it.
            break;
        } else if (reader.Is(0, "POLYLINE")) {
            // The increment steps off the entity's own code 0 pair before the call. Parse3DFace
            // and ParseInsertion stop at a code 0 pair, so without it they would read nothing.
            ParsePolyLine(++reader, output);
        } else if (reader.Is(0, "INSERT")) {
            ParseInsertion(++reader, output);
        } else if (reader.Is(0, "3DFACE") || reader.Is(0, "LINE") || reader.Is(0, "3DLINE")) {
            Parse3DFace(++reader, output);
        } else {
            SkipEntity(reader, output);
        }
    }

    // The parsers append to the last block, which is still the entities block.
    const DXF::Block& entities = output.blockList.back();
    LogDebug("got ", entities.polylines.size(), " polylines and ", entities.insertions.size(),
             " inserted blocks in ENTITIES");
}

// Looks for BLOCK pairs up to ENDSEC and hands each to ParseBlock. That method returns on the
// ENDBLK pair, which the advance at the end of this loop then passes.
void DXFImporter::ParseBlocks(DXF::LineReader& reader, DXF::FileData& output) {
    while (reader) {
        if (reader.Is(0, "ENDSEC")) {
            break;
        }
        if (reader.Is(0, "BLOCK")) {
            ParseBlock(++reader, output);
            continue;
        }
        ++reader;
    }

    LogDebug("got ", output.blockList.size(), " entries in BLOCKS");
}

// Appends the new block before anything is read, because the entity parsers find their target
// through blockList.back(). Blocks must therefore not be added to the list while one is being
// filled.
void DXFImporter::ParseBlock(DXF::LineReader& reader, DXF::FileData& output) {
    output.blockList.emplace_back();

    while (reader) {
        DXF::Block& block = output.blockList.back();
        if (reader.Is(0, "ENDBLK")) {
            return;
        }
        if (reader.Is(0, "POLYLINE")) {
            ParsePolyLine(++reader, output);
            continue;
        }
        if (reader.Is(0, "3DFACE") || reader.Is(0, "LINE") || reader.Is(0, "3DLINE")) {
            Parse3DFace(++reader, output);
            continue;
        }
        if (reader.Is(0, "INSERT")) {
            ParseInsertion(++reader, output);
            continue;
        }
        if (reader.Is(0)) {
            SkipEntity(reader, output);
            continue;
        }
        switch (reader.GroupCode()) {
        case 2:
            block.blockName = reader.Value();
            break;
        case 10:
            block.basePoint.x = reader.ValueAsFloat();
            break;
        case 20:
            block.basePoint.y = reader.ValueAsFloat();
            break;
        case 30:
            block.basePoint.z = reader.ValueAsFloat();
            break;
        default:
            break;
        }
        ++reader;
    }
}

// Consumes one pair only; the entity's attributes are left to the calling loop. Kinds that were
// warned about are kept in the file data, so the warning appears once per file for each kind, not
// once per block.
void DXFImporter::SkipEntity(DXF::LineReader& reader, DXF::FileData& output) {
    // Markers that end or continue what a parser read are no entities.
    static const char* const kStructure[] = {"SEQEND", "VERTEX", "ENDSEC", "ENDBLK", "SECTION", "BLOCK", "EOF"};
    const std::string& kind = reader.Value();
    bool structure = false;
    for (const char* name : kStructure) structure = structure || kind == name;
    // The structure test comes first, so that structural markers never enter the set. The second
    // member of insert's result is true only when the kind was not there yet.
    if (!structure && output.skippedKinds.insert(kind).second) {
        // A kind from a broken file may be long; the log line stays short.
        if (kind.size() > kMaxShownKind) {
            LogWarn("skipping entities of unsupported kind ", kind.substr(0, kMaxShownKind), "...");
        } else {
            LogWarn("skipping entities of unsupported kind ", kind);
        }
    }
    // Has to come last: kind refers to the reader's own value string, which the advance
    // overwrites.
    ++reader;
}

// Records the reference by block name without looking the block up, so the name need not be known
// at this point. Codes that are absent leave the defaults of InsertBlock: insertion at the origin,
// scale 1 and no rotation. The angle is stored as the number in the file, with no conversion.
void DXFImporter::ParseInsertion(DXF::LineReader& reader, DXF::FileData& output) {
    output.blockList.back().insertions.emplace_back();
    DXF::InsertBlock& insertion = output.blockList.back().insertions.back();

    for (; reader && !reader.Is(0); ++reader) {
        switch (reader.GroupCode()) {
        case 2:
            insertion.blockName = reader.Value();
            break;
        case 10:
            insertion.insertPoint.x = reader.ValueAsFloat();
            break;
        case 20:
            insertion.insertPoint.y = reader.ValueAsFloat();
            break;
        case 30:
            insertion.insertPoint.z = reader.ValueAsFloat();
            break;
        case 41:
            insertion.scaleFactors.x = reader.ValueAsFloat();
            break;
        case 42:
            insertion.scaleFactors.y = reader.ValueAsFloat();
            break;
        case 43:
            insertion.scaleFactors.z = reader.ValueAsFloat();
            break;
        case 50:
            insertion.rotationAngle = reader.ValueAsFloat();
            break;
        default:
            break;
        }
    }
}

// Adds the polyline to the current block first and fills it in place. Header pairs give layer,
// flags and announced counts, and VERTEX records go to ParsePolyLineVertex. Afterwards a polyface
// mesh is checked for a minimum size, while a polyline without face records gets its segments
// generated, so both end up as index lists with face sizes.
void DXFImporter::ParsePolyLine(DXF::LineReader& reader, DXF::FileData& output) {
    DXF::Block& block = output.blockList.back();
    block.polylines.push_back(std::make_shared<DXF::PolyLine>());
    DXF::PolyLine& line = *block.polylines.back();

    uint32_t vertexHint = 0;
    uint32_t faceHint = 0;

    while (reader) {
        if (reader.Is(0, "ENDSEC")) {
            break;
        }
        if (reader.Is(0, "VERTEX")) {
            ParsePolyLineVertex(++reader, line);
            // SEQEND is left as the current pair; SkipEntity later passes it without a warning
            // because it is in the structure list.
            if (reader.Is(0, "SEQEND")) {
                break;
            }
            // No advance here: the vertex parser already stands on the next code 0 pair, and
            // stepping on would lose the following VERTEX.
            continue;
        }
        switch (reader.GroupCode()) {
        case 8:
            line.layerName = reader.Value();
            break;
        case 70:
            // The first non-zero value stands; a later code 70 does not replace it.
            if (!line.polylineFlags) {
                line.polylineFlags = static_cast<uint32_t>(reader.ValueAsSignedInt());
            }
            break;
        case 71:
            // The announced counts serve for reserving and for the warnings below; the sizes used
            // are those of the records read. A negative count turns into a huge unsigned one, -1
            // into 4294967295, which is why the reservation goes through ReserveAnnounced.
            vertexHint = static_cast<uint32_t>(reader.ValueAsSignedInt());
            ReserveAnnounced(line.vertexPositions, vertexHint, reader, output);
            break;
        case 72:
            faceHint = static_cast<uint32_t>(reader.ValueAsSignedInt());
            ReserveAnnounced(line.faceIndices, faceHint, reader, output);
            break;
        default:
            break;
        }
        ++reader;
    }

    // A hint of 0 means that no count was announced, and then there is nothing to compare.
    if (vertexHint && vertexHint != line.vertexPositions.size()) {
        LogWarn("unexpected vertex count in polymesh: ", line.vertexPositions.size(), ", expected ", vertexHint);
    }

    if (line.polylineFlags & DXF::kPolylinePolyfaceMesh) {
        if (line.vertexPositions.size() < 3 || line.faceIndices.size() < 3) {
            LogWarn("not enough vertices for polymesh; ignoring");
            // This polyline is still the last of its block, so pop_back removes the right one. It
            // also ends the life of what line refers to, hence the immediate return.
            block.polylines.pop_back();
            return;
        }
        if (faceHint && faceHint != line.faceSizes.size()) {
            LogWarn("unexpected face count in polymesh: ", line.faceSizes.size(), ", expected ", faceHint);
        }
    } else if (line.faceSizes.empty()) {
        // A plain polyline: a chain of segments from each position to the next;
        // a closed one (of three positions or more) also from the last back to the first.
        const uint32_t n = static_cast<uint32_t>(line.vertexPositions.size());
        // With two positions the closing segment would only repeat the single segment backwards.
        const bool close = (line.polylineFlags & DXF::kPolylineClosed) && n > 2;
        // The test on n keeps n - 1 from wrapping when there are no positions. Four positions of a
        // closed polyline give 3 + 1 = 4 segments with the indices 0 1, 1 2, 2 3, 3 0; a single
        // position gives none.
        const uint32_t segments = (n > 1 ? n - 1 : 0) + (close ? 1 : 0);
        line.faceIndices.reserve(2 * size_t(segments));
        line.faceSizes.reserve(segments);
        // Written as i + 1 < n because n - 1 would wrap for an empty polyline.
        for (uint32_t i = 0; i + 1 < n; ++i) {
            line.faceIndices.push_back(i);
            line.faceIndices.push_back(i + 1);
            line.faceSizes.push_back(2);
        }
        if (close) {
            line.faceIndices.push_back(n - 1);
            line.faceIndices.push_back(0);
            line.faceSizes.push_back(2);
        }
    }
}

// A VERTEX record is either a position or a face, and which one is known only after all its pairs
// are read: any index code makes it a face. The values are therefore collected in locals first.
// For a face, the position and colour read are dropped.
void DXFImporter::ParsePolyLineVertex(DXF::LineReader& reader, DXF::PolyLine& line) {
    vxVector3D position(0.f, 0.f, 0.f);
    vxColor4D color = kDefaultColor;
    uint32_t flags = 0;
    uint32_t indices[4];
    unsigned int numIndices = 0;

    for (; reader && !reader.Is(0); ++reader) {
        switch (reader.GroupCode()) {
        case 8:
            // A differing layer is only reported; the vertex stays with its polyline.
            if (reader.Value() != line.layerName) {
                LogWarn("vertex layer ", reader.Value(), " differs from its polyline's layer ", line.layerName);
            }
            break;
        case 10:
            position.x = reader.ValueAsFloat();
            break;
        case 20:
            position.y = reader.ValueAsFloat();
            break;
        case 30:
            position.z = reader.ValueAsFloat();
            break;
        case 62:
            color = IndexColor(reader);
            break;
        case 70:
            flags = reader.ValueAsUnsignedInt();
            break;
        case 71:
        case 72:
        case 73:
        case 74:
            if (numIndices == 4) {
                LogWarn("more than 4 indices per face not supported; ignoring");
                break;
            }
            indices[numIndices++] = reader.ValueAsUnsignedInt();
            break;
        default:
            break;
        }
    }

    if ((line.polylineFlags & DXF::kPolylinePolyfaceMesh) && !(flags & DXF::kVertexPolyface)) {
        LogWarn("expected vertex to be part of a polyface but the 0x128 flag isn't set");
    }

    if (numIndices) {
        // A face record: one-based indices into the positions read so far.
        line.faceSizes.push_back(numIndices);
        // The size starts at the number of indices read and drops by one for each zero index, so
        // that it matches what is appended to faceIndices. Indices 5, 0, 7 store 4 and 6 with a
        // size of 2.
        uint32_t& size = line.faceSizes.back();
        for (unsigned int i = 0; i < numIndices; ++i) {
            if (!indices[i]) {
                LogWarn("invalid vertex index, indices are one-based.");
                --size;
                continue;
            }
            line.faceIndices.push_back(indices[i] - 1);
        }
        return;
    }

    // Position and colour are appended together, as vertexColors holds one entry per position.
    line.vertexPositions.push_back(position);
    line.vertexColors.push_back(color);
}

// Reads 3DFACE, LINE and 3DLINE alike into a polyline with a single face. The number of corners
// found decides what it is: two make a line, three a triangle, four a quad.
void DXFImporter::Parse3DFace(DXF::LineReader& reader, DXF::FileData& output) {
    DXF::Block& block = output.blockList.back();
    block.polylines.push_back(std::make_shared<DXF::PolyLine>());
    DXF::PolyLine& line = *block.polylines.back();

    vxVector3D corners[4];
    bool seen[4] = {false, false, false, false};
    vxColor4D color = kDefaultColor;

    for (; reader && !reader.Is(0); ++reader) {
        const int code = reader.GroupCode();
        if (code == 8) {
            line.layerName = reader.Value();
        } else if (code == 62) {
            // One colour for the whole entity; it is copied to every corner below.
            color = IndexColor(reader);
        } else if (code >= 10 && code <= 33 && code % 10 <= 3) {
            // 1x, 2x, 3x: x, y or z of corner x.
            const int corner = code % 10;
            const float value = reader.ValueAsFloat();
            switch (code / 10) {
            case 1:
                corners[corner].x = value;
                break;
            case 2:
                corners[corner].y = value;
                break;
            default:
                corners[corner].z = value;
                break;
            }
            // One coordinate is enough for a corner to count as seen.
            seen[corner] = true;
        }
    }

    // A fourth corner that repeats the third makes a triangle.
    if (corners[3] == corners[2]) {
        seen[3] = false;
    }

    // The corners are emitted below as a run from the first, so a fourth without a third would
    // leave a gap in which a corner that was never read would be used.
    if (!seen[0] || !seen[1] || (seen[3] && !seen[2])) {
        LogWarn("unexpected vertex setup in 3DFACE/LINE/FACE entity; ignoring");
        block.polylines.pop_back();
        return;
    }

    const uint32_t count = 2u + (seen[2] ? 1u : 0u) + (seen[3] ? 1u : 0u);
    line.faceSizes.push_back(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The index is taken before the position is pushed, so it is the place the position is
        // about to get; a triangle stores 0, 1, 2.
        line.faceIndices.push_back(static_cast<uint32_t>(line.vertexPositions.size()));
        line.vertexPositions.push_back(corners[i]);
        line.vertexColors.push_back(color);
    }
}

} // namespace Vorlix

// DXF reading helpers: the pair-wise line reader and the intermediate file
// data that the section parsers fill and the scene builder consumes.
#pragma once

#include <vorlix/color4.h>
#include <vorlix/vector3.h>

#include "common/LineSplitter.h"
#include "common/StreamReader.h"
#include "common/fast_atof.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vorlix {
namespace DXF {

/** Walks a DXF text file as pairs of a group-code line and a value line. */
class LineReader {
public:
    explicit LineReader(LittleEndianStreamReader& reader)
        : splitter(reader, false, true), groupcode(0), end(0) {}

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    /** Whether the current pair is (code, text), the text compared as a whole. */
    bool Is(int code, const char* text) const {
        return groupcode == code && std::strcmp(text, value.c_str()) == 0;
    }
    bool Is(int code) const { return groupcode == code; }

    int GroupCode() const { return groupcode; }
    const std::string& Value() const { return value; }

    float ValueAsFloat() const {
        float f = 0.f;
        fast_atoreal_move<float>(value.c_str(), f, true);
        return f;
    }
    unsigned int ValueAsUnsignedInt() const { return strtoul10(value.c_str()); }
    int ValueAsSignedInt() const { return strtol10(value.c_str()); }

    /** True while a current pair is left. */
    explicit operator bool() const { return end <= 1; }

    /** Bytes of the file not yet read. */
    size_t RemainingBytes() { return splitter.get_stream().GetRemainingSize(); }

    /** Moves to the next pair. */
    LineReader& operator++();

private:
    LineSplitter splitter;
    int groupcode;
    std::string value;
    // 0: more bytes follow the current pair; 1: the current pair is the
    // last one; 2: no pair left.
    int end;
};

/** One polyline, polyface mesh, 3D face or line. */
struct PolyLine {
    std::vector<vxVector3D> vertexPositions;
    /** One colour per position. */
    std::vector<vxColor4D> vertexColors;
    /** Zero-based indices into vertexPositions, face after face. */
    std::vector<uint32_t> faceIndices;
    /** Number of indices of each face. */
    std::vector<uint32_t> faceSizes;
    uint32_t polylineFlags = 0;
    std::string layerName;
};

/** A reference to a block from the entities section. */
struct InsertBlock {
    vxVector3D insertPoint{0.f, 0.f, 0.f};
    vxVector3D scaleFactors{1.f, 1.f, 1.f};
    float rotationAngle = 0.f;
    std::string blockName;
};

struct Block {
    std::vector<std::shared_ptr<PolyLine>> polylines;
    std::vector<InsertBlock> insertions;
    std::string blockName;
    vxVector3D basePoint{0.f, 0.f, 0.f};
};

struct FileData {
    std::vector<Block> blockList;
    /** Entity kinds passed over so far; each is warned about once. */
    std::set<std::string> skippedKinds;
    /** Entries reserved so far for the counts that polylines announce. */
    size_t reservedEntries = 0;
};

/** Polyline flag bits (group code 70). */
constexpr uint32_t kPolylineClosed = 1;
constexpr uint32_t kPolylinePolyfaceMesh = 64;

/** Vertex flag bit of a polyface vertex. */
constexpr uint32_t kVertexPolyface = 128;

/** Name of the block that holds the entities section. */
constexpr const char* kEntitiesBlockName = "$VORLIX_ENTITIES_MAGIC";

} // namespace DXF
} // namespace Vorlix

// Layout of Quake II MD2 files.
#pragma once

#include "common/QuakeNormals.h"

#include <cstdint>

namespace Vorlix {
namespace MD2 {

constexpr uint32_t kVersion = 8;

// Sizes of the fixed records in bytes.
constexpr uint32_t kHeaderSize = 68;
constexpr uint32_t kSkinSize = 64;
constexpr uint32_t kTexCoordSize = 4;
constexpr uint32_t kTriangleSize = 12;
constexpr uint32_t kFrameHeadSize = 40;  // scale, translation, name
constexpr uint32_t kPackedVertexSize = 4;

// Limits of the original engine; larger models are read with a warning.
constexpr uint32_t kMaxSkins = 32;
constexpr uint32_t kMaxFrames = 512;
constexpr uint32_t kMaxVertices = 2048;

/** The header as stored, every field after the magic an unsigned 32-bit value. */
struct Header {
    char magic[4];
    uint32_t version;
    uint32_t skinWidth;
    uint32_t skinHeight;
    uint32_t frameSize;
    uint32_t numSkins;
    uint32_t numVertices;
    uint32_t numTexCoords;
    uint32_t numTriangles;
    uint32_t numGlCommands;
    uint32_t numFrames;
    uint32_t offsetSkins;
    uint32_t offsetTexCoords;
    uint32_t offsetTriangles;
    uint32_t offsetFrames;
    uint32_t offsetGlCommands;
    uint32_t offsetEnd;
};
static_assert(sizeof(Header) == kHeaderSize, "MD2 header must have its stored size");

} // namespace MD2
} // namespace Vorlix

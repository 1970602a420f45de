// Layout of MDC files (compressed MD3 variant): header, frame, surface and
// vertex records, the 256-entry normal table of the compressed vertices.
#pragma once

#include <vorlix/vector3.h>

#include <cstdint>

namespace Vorlix {
namespace MDC {

constexpr uint32_t kVersion = 2;

// Record sizes in bytes.
constexpr uint32_t kHeaderSize = 112;
constexpr uint32_t kFrameSize = 56;
constexpr uint32_t kSurfaceSize = 124;
constexpr uint32_t kTriangleSize = 12;
constexpr uint32_t kShaderSize = 68;
constexpr uint32_t kTexCoordSize = 8;
constexpr uint32_t kBaseVertexSize = 8;
constexpr uint32_t kCompressedVertexSize = 4;
constexpr uint32_t kFrameTableEntrySize = 2;

/** The header fields the reader uses. */
struct Header {
    char ident[4];
    uint32_t version;
    uint32_t numFrames;
    uint32_t numSurfaces;
    uint32_t ofsFrames;
    uint32_t ofsSurfaces;
};

/** A surface header; offsets count from the start of the surface. */
struct Surface {
    char name[64];
    uint32_t numCompFrames;
    uint32_t numBaseFrames;
    uint32_t numShaders;
    uint32_t numVertices;
    uint32_t numTriangles;
    uint32_t ofsTriangles;
    uint32_t ofsShaders;
    uint32_t ofsTexCoords;
    uint32_t ofsBaseVerts;
    uint32_t ofsCompVerts;
    uint32_t ofsFrameBaseFrames;
    uint32_t ofsFrameCompFrames;
    uint32_t ofsEnd;
};

/** What the reader uses of a frame record. */
struct Frame {
    vxVector3D localOrigin;
};

/** A full-precision vertex in units of 1/64 and a packed latitude/longitude normal. */
struct BaseVertex {
    int16_t x, y, z;
    uint16_t normal;
};

/** Offsets from a base vertex (biased by 127, steps of 1/16) and a normal-table index. */
struct CompressedVertex {
    uint8_t xd, yd, zd, nd;
};

/** The 256 unit normals of compressed vertices. */
extern const vxVector3D* const mdcNormals;

/** Position and normal of a compressed vertex over its base vertex. */
void BuildVertex(const Frame& frame, const BaseVertex& base, const CompressedVertex& comp, vxVector3D& position,
                 vxVector3D& normal);

} // namespace MDC
} // namespace Vorlix

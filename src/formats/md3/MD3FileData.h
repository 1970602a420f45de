// Layout of Quake III MD3 files.
#pragma once

#include <vorlix/matrix4x4.h>
#include <vorlix/vector3.h>

#include "common/AsciiCase.h"
#include "common/QuakeNormals.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Vorlix {
namespace MD3 {

constexpr uint32_t kMaxVersion = 15;

// Sizes of the fixed records in bytes.
constexpr uint32_t kHeaderSize = 108;
constexpr uint32_t kNameSize = 64;
constexpr uint32_t kTagSize = 112;
constexpr uint32_t kSurfaceHeaderSize = 108;
constexpr uint32_t kShaderSize = 68;
constexpr uint32_t kTriangleSize = 12;
constexpr uint32_t kTexCoordSize = 8;
constexpr uint32_t kVertexSize = 8;

// Limits of the original engine; larger surfaces are read with a warning.
constexpr uint32_t kMaxTriangles = 8192;
constexpr uint32_t kMaxShaders = 256;
constexpr uint32_t kMaxVertices = 4096;
constexpr uint32_t kMaxFrames = 1024;

// Positions are stored in units of 1/64.
constexpr float kXyzScale = 1.f / 64.f;

struct Header {
    char magic[4];
    uint32_t version;
    char name[kNameSize];
    uint32_t flags;
    uint32_t numFrames;
    uint32_t numTags;
    uint32_t numSurfaces;
    uint32_t numSkins;
    uint32_t offsetFrames;
    uint32_t offsetTags;
    uint32_t offsetSurfaces;
    uint32_t offsetEnd;
};

/** A surface header; the offsets count from the surface's own start. */
struct Surface {
    char magic[4];
    char name[kNameSize];
    uint32_t flags;
    uint32_t numFrames;
    uint32_t numShaders;
    uint32_t numVertices;
    uint32_t numTriangles;
    uint32_t offsetTriangles;
    uint32_t offsetShaders;
    uint32_t offsetTexCoords;
    uint32_t offsetVertices;
    int32_t offsetEnd;  // start of the next surface
};

/** Whether the first n characters are equal ignoring ASCII case; texts that
 *  end together before n are equal. */
inline bool EqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (Ascii::ToLower(a[i]) != Ascii::ToLower(b[i])) return false;
        if (!a[i]) return true;
    }
    return true;
}

/** The root transformation of a model: z up in the file, y up in the scene. */
inline vxMatrix4x4 AxisRotation() {
    return vxMatrix4x4(1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f);
}

} // namespace MD3
} // namespace Vorlix

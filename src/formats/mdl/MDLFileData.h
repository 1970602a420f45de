// Layout of the MDL family (Quake 1, 3D GameStudio MDL2 to MDL5 and MDL7):
// record sizes, field offsets and the headers as read from the file.
#pragma once

#include <vorlix/vector3.h>

#include "common/QuakeNormals.h"

#include <cstdint>

namespace Vorlix {

namespace MDL {

// Magic words as little-endian 32-bit values of their four characters.
constexpr uint32_t MakeMagic(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t SwapMagic(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
/** Whether `value` is the magic word in either byte order. */
constexpr bool IsMagic(uint32_t value, uint32_t magic) {
    return value == magic || value == SwapMagic(magic);
}

constexpr uint32_t kMagicQuake1 = MakeMagic('I', 'D', 'P', 'O');
constexpr uint32_t kMagicGS2 = MakeMagic('M', 'D', 'L', '2');
constexpr uint32_t kMagicGS3 = MakeMagic('M', 'D', 'L', '3');
constexpr uint32_t kMagicGS4 = MakeMagic('M', 'D', 'L', '4');
constexpr uint32_t kMagicGS5 = MakeMagic('M', 'D', 'L', '5');
constexpr uint32_t kMagicGS7 = MakeMagic('M', 'D', 'L', '7');
// Studio models of Half-Life (version 10) and of the Source engine (version 44
// on); IDSQ files hold the sequences of a Half-Life model.
constexpr uint32_t kMagicStudio = MakeMagic('I', 'D', 'S', 'T');
constexpr uint32_t kMagicStudioSequences = MakeMagic('I', 'D', 'S', 'Q');
constexpr int32_t kStudioVersionHalfLife = 10;
constexpr int32_t kStudioVersionFirstSource = 44;

// Limits of the Quake 1 engine; larger models are read with a warning.
constexpr int32_t kMaxVertices = 1024;
constexpr int32_t kMaxTriangles = 2048;
constexpr int32_t kMaxFrames = 256;
constexpr int32_t kVersion = 6;

/** The 84-byte header of Quake 1 and the MDL2 to MDL5 formats. */
struct Header {
    uint32_t ident;
    int32_t version;
    vxVector3D scale;
    vxVector3D translate;
    int32_t numSkins;
    int32_t skinWidth;
    int32_t skinHeight;
    int32_t numVertices;
    int32_t numTriangles;
    int32_t numFrames;
    int32_t numTexCoords;  // MDL3 to MDL5 only
};
constexpr uint32_t kHeaderSize = 84;

// Quake 1 records.
constexpr uint32_t kTexCoordSize = 12;       // on-seam flag, s, t
constexpr uint32_t kTriangleSize = 16;       // faces-front flag, three indices
constexpr uint32_t kVertexSize = 4;          // x, y, z, normal index
constexpr uint32_t kSimpleFrameHead = 28;    // type, bounding box, name
constexpr uint32_t kGroupFrameHead = 16;     // type, count, bounding box
constexpr uint32_t kSingleFrameHead = 24;    // bounding box, name

// MDL3 to MDL5 records.
constexpr uint32_t kTexCoordSize_MDL3 = 4;   // int16 u, v
constexpr uint32_t kTriangleSize_MDL3 = 12;  // three vertex and three texture-coordinate indices
constexpr uint32_t kVertexSize16 = 8;        // uint16 x, y, z, normal index, padding
constexpr uint32_t kFrameHead16 = 36;

// MDL7 header and records.
constexpr uint32_t kHeaderSize_MDL7 = 48;
constexpr uint32_t kGroupSize_MDL7 = 44;
constexpr uint32_t kSkinSize_MDL7 = 28;
constexpr uint32_t kColorValueSize_MDL7 = 16;
constexpr uint32_t kTexCoordSize_MDL7 = 8;
constexpr uint32_t kMaterialBlockSize_MDL7 = 68;
constexpr uint32_t kBoneTransformSize_MDL7 = 66;  // twelve floats and the bone index at 64
constexpr uint32_t kFrameHead_MDL7 = 24;          // vertex and transformation counts at 16 and 20
constexpr uint32_t kFrameVertexBase_MDL7 = 14;    // position and the index of the replaced vertex

/** What the MDL7 reader uses of its 48-byte header. */
struct Header_MDL7 {
    uint32_t bones_num;
    uint32_t groups_num;
    uint32_t data_size;
    uint16_t bone_stc_size;
    uint16_t skin_stc_size;
    uint16_t colorvalue_stc_size;
    uint16_t skinpoint_stc_size;
    uint16_t triangle_stc_size;
    uint16_t mainvertex_stc_size;
    uint16_t framevertex_stc_size;
    uint16_t bonetrans_stc_size;
    uint16_t frame_stc_size;
};

/** A skin index with all bits set: no skin. */
constexpr uint32_t kNoSkin = 0xffffffffu;
/** The parent index of a bone without parent. */
constexpr uint32_t kNoParent = 0xffffu;

// Skin types.
constexpr uint32_t kSkinPalette = 0;
constexpr uint32_t kSkinReference = 1;
constexpr uint32_t kSkinRGB565 = 2;
constexpr uint32_t kSkinARGB4444 = 3;
constexpr uint32_t kSkinRGB888 = 4;
constexpr uint32_t kSkinARGB8888 = 5;
constexpr uint32_t kSkinDDS = 6;
constexpr uint32_t kSkinExternal = 7;
constexpr uint32_t kSkinMipLevels = 8;
constexpr uint32_t kSkinMaterialBlock = 16;
constexpr uint32_t kSkinExtraBlock = 32;

/** The 256-entry palette (768 bytes of red, green, blue) used without a palette file. */
const uint8_t* DefaultPalette();
constexpr uint32_t kPaletteSize = 768;

} // namespace MDL
} // namespace Vorlix

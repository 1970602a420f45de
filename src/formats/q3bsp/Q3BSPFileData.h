// Records of Quake III BSP map files, as laid out in the file (little-endian).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vorlix {
namespace Q3BSP {

constexpr unsigned int kNumLumps = 17;
constexpr size_t kHeaderSize = 8 + kNumLumps * 8;
constexpr unsigned int kLightmapSize = 128;

enum Lumps {
    kEntities = 0,
    kTextures = 1,
    kVertices = 10,
    kMeshVerts = 11,
    kFaces = 13,
    kLightmaps = 14,
};

enum FaceType {
    Polygon = 1,
    Patch = 2,
    TriangleMesh = 3,
    Billboard = 4,
};

struct sQ3BSPLump {
    int32_t mOffset = 0;
    int32_t mSize = 0;
};

struct sQ3BSPTexture {
    /** Path without extension; not always NUL-terminated in the file. */
    char mName[64];
    int32_t mFlags;
    int32_t mContents;
};
static_assert(sizeof(sQ3BSPTexture) == 72, "texture record size");

struct sQ3BSPVertex {
    float mPosition[3];
    float mTexCoord[2];
    float mLightmapCoord[2];
    float mNormal[3];
    uint8_t mColor[4];
};
static_assert(sizeof(sQ3BSPVertex) == 44, "vertex record size");

struct sQ3BSPFace {
    int32_t mTextureIndex;
    int32_t mEffect;
    int32_t mType;
    int32_t mFirstVertex;
    int32_t mNumVertices;
    int32_t mFirstMeshVertex;
    int32_t mNumMeshVertices;
    int32_t mLightmapIndex;
    int32_t mLightmapStart[2];
    int32_t mLightmapSize[2];
    float mLightmapOrigin[3];
    float mLightmapVectors[2][3];
    float mNormal[3];
    int32_t mPatchSize[2];
};
static_assert(sizeof(sQ3BSPFace) == 104, "face record size");

struct sQ3BSPLightmap {
    /** 128 rows of 128 texels, each red, green, blue. */
    uint8_t mData[kLightmapSize * kLightmapSize * 3];
};
static_assert(sizeof(sQ3BSPLightmap) == 49152, "lightmap record size");

/** What the parser read from one map; records are copies of the file's bytes. */
struct Q3BSPModel {
    sQ3BSPLump mLumps[kNumLumps];
    std::vector<sQ3BSPVertex> mVertices;
    std::vector<int32_t> mIndices;
    std::vector<sQ3BSPFace> mFaces;
    std::vector<sQ3BSPTexture> mTextures;
    std::vector<sQ3BSPLightmap> mLightmaps;
    std::vector<uint8_t> mEntityData;
    std::string mModelName;
};

} // namespace Q3BSP
} // namespace Vorlix

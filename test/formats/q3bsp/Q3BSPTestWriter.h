// Writes Quake III BSP maps for the tests.
#pragma once

#include "formats/q3bsp/Q3BSPFileData.h"

#include "support/BinaryWriter.h"
#include "support/ZipWriter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Q3BSPTest {

struct Vertex {
    float pos[3];
    float uv[2];
    float lm[2];
    float normal[3];
};

struct Face {
    int32_t texture;
    int32_t type;
    int32_t firstVertex;
    int32_t firstMeshVertex;
    int32_t numMeshVertices;
    int32_t lightmap;
};

struct Map {
    std::string magic = "IBSP";
    int32_t version = 46;
    std::vector<std::string> textures;
    std::vector<Vertex> vertices;
    std::vector<int32_t> indices;
    std::vector<Face> faces;
    /** First texel of each lightmap; the rest are zero. */
    std::vector<std::vector<uint8_t>> lightmaps;
    std::string entities = "{ \"classname\" \"worldspawn\" }";
    /** Bytes appended to the vertex lump (a remainder smaller than a record). */
    size_t vertexPadding = 0;
};

using VorlixTest::PutF32;
using VorlixTest::PutName;
using VorlixTest::PutU32;

/** The lump bodies by index, for tests that change the directory. */
inline std::vector<std::string> Lumps(const Map& map) {
    std::vector<std::string> lumps(17);
    lumps[0] = map.entities;
    for (const std::string& name : map.textures) {
        PutName(lumps[1], name, 64);
        lumps[1].append(8, '\0');
    }
    for (const Vertex& v : map.vertices) {
        std::string& s = lumps[10];
        for (float f : v.pos) PutF32(s, f);
        for (float f : v.uv) PutF32(s, f);
        for (float f : v.lm) PutF32(s, f);
        for (float f : v.normal) PutF32(s, f);
        PutU32(s, 0xffffffffu);
    }
    lumps[10].append(map.vertexPadding, '\0');
    for (int32_t i : map.indices) PutU32(lumps[11], static_cast<uint32_t>(i));
    for (const Face& f : map.faces) {
        std::string record;
        PutU32(record, static_cast<uint32_t>(f.texture));
        PutU32(record, 0);
        PutU32(record, static_cast<uint32_t>(f.type));
        PutU32(record, static_cast<uint32_t>(f.firstVertex));
        PutU32(record, 3);
        PutU32(record, static_cast<uint32_t>(f.firstMeshVertex));
        PutU32(record, static_cast<uint32_t>(f.numMeshVertices));
        PutU32(record, static_cast<uint32_t>(f.lightmap));
        record.append(104 - record.size(), '\0');
        lumps[13] += record;
    }
    for (const std::vector<uint8_t>& lm : map.lightmaps) {
        std::string record(49152, '\0');
        std::memcpy(&record[0], lm.data(), lm.size());
        lumps[14] += record;
    }
    return lumps;
}

/** The map file; `directory` overrides (offset, size) of single lumps when set. */
inline std::string Write(const Map& map, const std::vector<std::pair<int, std::pair<int32_t, int32_t>>>& directory = {}) {
    const std::vector<std::string> lumps = Lumps(map);
    std::string out = map.magic.substr(0, 4);
    PutU32(out, static_cast<uint32_t>(map.version));
    uint32_t offset = 8 + 17 * 8;
    for (int i = 0; i < 17; ++i) {
        int32_t o = static_cast<int32_t>(offset), s = static_cast<int32_t>(lumps[i].size());
        for (const auto& d : directory) {
            if (d.first == i) {
                o = d.second.first;
                s = d.second.second;
            }
        }
        PutU32(out, static_cast<uint32_t>(o));
        PutU32(out, static_cast<uint32_t>(s));
        offset += static_cast<uint32_t>(lumps[i].size());
    }
    for (const std::string& lump : lumps) out += lump;
    return out;
}

/** Vertex i at (i, 2i, 3i), uv (i/10, 0), lightmap uv (0, i/10), normal (0, 0, 1). */
inline std::vector<Vertex> Vertices(int n) {
    std::vector<Vertex> v;
    for (int i = 0; i < n; ++i) {
        const float f = static_cast<float>(i);
        v.push_back({{f, 2 * f, 3 * f}, {f / 10, 0}, {0, f / 10}, {0, 0, 1}});
    }
    return v;
}

// The images of the level archive: their first bytes only.
inline const char kPng[] = "\x89PNG fake image bytes";
inline const char kTga[] = "tga fake image bytes";
inline const char kJpg[] = "\xff\xd8 jpeg fake";

/** Texture 0 with lightmaps 0 and 1, texture 1 without lightmap, a patch-only group on texture 2. */
inline Map LevelMap() {
    using namespace Vorlix::Q3BSP;
    Map map;
    map.textures = {"textures/base/wall", "textures/floor", "textures/missing"};
    map.vertices = Vertices(8);
    map.indices = {0, 1, 2, 0, 2, 3, 0, 1, 2, 1, 2, 3};
    map.faces = {
        {0, Polygon, 0, 0, 6, 0},           // two triangles
        {0, TriangleMesh, 4, 6, 3, 1},      // vertices 4, 5, 6
        {1, Polygon, 4, 9, 3, -1},          // vertices 5, 6, 7
        {2, Patch, 0, 0, 6, -1},            // never triangles
        {0, Billboard, 0, 0, 3, 0},         // joins 0.0 without triangles
    };
    map.lightmaps = {{10, 20, 30}, {1, 2, 3, 4, 5, 6}};
    return map;
}

/** The level map in a pk3 archive with the images its textures name and a text file. */
inline std::string LevelArchive(bool deflate = true) {
    return VorlixTest::WriteZip({{"textures/base/wall.tga", kTga, deflate},
                                 {"maps/x.bsp", Write(LevelMap()), deflate},
                                 {"textures/base/wall.png", kPng, deflate},
                                 {"textures/floor.jpg", kJpg, deflate},
                                 {"readme.txt", "a level", deflate}});
}

} // namespace Q3BSPTest

// Unreal meshes for the reader tests: data file, animation file and script.
#pragma once

#include "support/BinaryWriter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace UnrealTest {

struct Tri {
    uint16_t v[3];
    int8_t type;
    uint8_t uv[3][2];
    uint8_t tex;
};

inline std::string DataFile(uint16_t numVertices, const std::vector<Tri>& tris) {
    std::string s;
    VorlixTest::PutU16(s, static_cast<uint16_t>(tris.size()));
    VorlixTest::PutU16(s, numVertices);
    s.append(44, '\0');
    for (const Tri& t : tris) {
        for (uint16_t v : t.v) VorlixTest::PutU16(s, v);
        VorlixTest::PutValue(s, t.type);
        VorlixTest::PutU8(s, 0);
        for (const auto& uv : t.uv) {
            VorlixTest::PutU8(s, uv[0]);
            VorlixTest::PutU8(s, uv[1]);
        }
        VorlixTest::PutU8(s, t.tex);
        VorlixTest::PutU8(s, 0);
    }
    return s;
}

/** Packs signed x (11 bits), y (11 bits) and z (10 bits). */
inline uint32_t Pack(int x, int y, int z) {
    return (static_cast<uint32_t>(x) & 0x7ff) | ((static_cast<uint32_t>(y) & 0x7ff) << 11) |
           ((static_cast<uint32_t>(z) & 0x3ff) << 22);
}

/** Frames of packed vertices; the frame size field defaults to 4 x vertices. */
inline std::string AnimFile(const std::vector<std::vector<uint32_t>>& frames, int frameCount = -1, int frameSize = -1) {
    std::string s;
    const size_t v = frames.empty() ? 0 : frames[0].size();
    VorlixTest::PutU16(s, static_cast<uint16_t>(frameCount < 0 ? frames.size() : static_cast<size_t>(frameCount)));
    VorlixTest::PutU16(s, static_cast<uint16_t>(frameSize < 0 ? v * 4 : static_cast<size_t>(frameSize)));
    for (const auto& frame : frames)
        for (uint32_t word : frame) VorlixTest::PutU32(s, word);
    return s;
}

// Four vertices; frame f moves every vertex by 10 f along x.
inline std::vector<std::vector<uint32_t>> Frames(int count) {
    std::vector<std::vector<uint32_t>> frames;
    for (int f = 0; f < count; ++f) {
        frames.push_back({Pack(10 * f, 0, 0), Pack(10 * f + 1, 2, 3), Pack(10 * f, 5, -7), Pack(-1024, 1023, -512)});
    }
    return frames;
}

// Two triangles on texture 2, one on texture 0; types 1, 2, 8 when flags are kept.
inline std::vector<Tri> Triangles() {
    return {{{0, 1, 2}, 1, {{0, 0}, {255, 255}, {51, 102}}, 2},
            {{1, 2, 3}, 2, {{0, 0}, {0, 0}, {0, 0}}, 0},
            {{0, 2, 3}, 1, {{0, 0}, {0, 0}, {0, 0}}, 2},
            {{3, 2, 1}, 8, {{0, 0}, {0, 0}, {0, 0}}, 5}};
}

inline const char kScript[] =
    "class Model extends Actor;\r\n"
    "#exec MESH IMPORT MESH=Model ANIVFILE=MODELS\\m_a.3d DATAFILE=MODELS\\m_d.3d\r\n"
    "#exec MESHMAP SCALE MESHMAP=Model X=0.1 Y=0.1 Z=0.2\r\n"
    "#exec TEXTURE IMPORT NAME=Skin FILE=Textures\\skin.pcx\r\n"
    "#EXEC meshmap settexture MESHMAP=Model NUM=2 TEXTURE=Skin\r\n"
    "#exec MESHMAP SETTEXTURE MESHMAP=Model NUM=0 TEXTURE=Later\r\n"
    "#exec TEXTURE IMPORT NAME=Later FILE=Textures\\later.pcx\r\n";

inline std::map<std::string, std::string> Model(int frames = 2) {
    return {{"models/m_d.3d", DataFile(4, Triangles())},
            {"models/m_a.3d", AnimFile(Frames(frames))},
            {"models/m.uc", kScript}};
}

} // namespace UnrealTest

// Writes small HMP terrain files for the tests: the 84-byte header, the skins,
// 36 unread bytes and the height grid.
#pragma once

#include "support/BinaryWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace HMPTest {

using namespace VorlixTest;

enum HeaderField : size_t {
    kSpacingX = 36,
    kSpacingY = 40,
    kVerticesPerRow = 44,
    kNumSkins = 48,
    kNumVertices = 60,
    kNumFrames = 68,
};
constexpr size_t kHeaderSize = 84;

struct Entry {
    uint16_t height;
    uint8_t a;  // HMP5: normal index; HMP7: normal x
    uint8_t b;  // HMP7: normal y
};

/** A skin: type, width and height, then the lump as stored. */
inline std::string Skin(uint32_t type, uint32_t width, uint32_t height, const std::string& lump) {
    std::string out;
    PutU32(out, type);
    PutU32(out, width);
    PutU32(out, height);
    return out + lump;
}

struct Terrain {
    std::string magic = "HMP7";
    float spacingX = 2.f;
    float spacingY = 3.f;
    float verticesPerRow = 3.f;
    int32_t numSkins = 0;
    int32_t numFrames = 1;
    std::string skins;
    std::vector<Entry> grid;

    /** Three columns and two rows. */
    static Terrain Grid3x2(const std::string& magic = "HMP7") {
        Terrain t;
        t.magic = magic;
        t.grid = {{0, 0, 0}, {65535, 0, 0}, {32768, 0, 0}, {0, 5, 0}, {0, 0, 0}, {65535, 0, 0}};
        return t;
    }

    std::string bytes() const {
        std::string out = magic.substr(0, 4);
        out.resize(36, '\0');
        PutF32(out, spacingX);
        PutF32(out, spacingY);
        PutF32(out, verticesPerRow);
        PutI32(out, numSkins);
        out.resize(kNumVertices, '\0');
        PutI32(out, static_cast<int32_t>(grid.size()));
        PutI32(out, 0);
        PutI32(out, numFrames);
        out.resize(kHeaderSize, '\0');
        out += skins;
        out += std::string(36, '\0');
        for (const Entry& e : grid) {
            PutU16(out, e.height);
            PutU8(out, e.a);
            PutU8(out, e.b);
        }
        return out;
    }
};

// Two 2 x 1 skins of ARGB8888 texels: black and white, then red.
inline std::string TwoSkins() {
    std::string first = std::string(4, '\0') + std::string(4, '\xff');
    return Skin(5, 2, 1, first) + Skin(5, 1, 1, std::string("\0\0\xff\xff", 4));
}

} // namespace HMPTest

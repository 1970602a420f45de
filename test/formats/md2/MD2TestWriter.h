// Writes small MD2 files for the tests: header, skins, texture coordinates,
// triangles and frames in that order, then 4 bytes of padding.
#pragma once

#include "support/BinaryWriter.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace MD2Test {

using namespace VorlixTest;

// Byte offsets of the header fields.
enum HeaderField : size_t {
    // The magic word fills bytes 0 to 3 and each later field is 4 bytes wide, so the last one ends
    // at 68, the size of the header. The order must match the list of values in Model::bytes().
    kVersion = 4,
    kSkinWidth = 8,
    kSkinHeight = 12,
    kFrameSize = 16,
    kNumSkins = 20,
    kNumVertices = 24,
    kNumTexCoords = 28,
    kNumTriangles = 32,
    kNumGlCommands = 36,
    kNumFrames = 40,
    kOffsetSkins = 44,
    kOffsetTexCoords = 48,
    kOffsetTriangles = 52,
    kOffsetFrames = 56,
    kOffsetGlCommands = 60,
    kOffsetEnd = 64,
};



// One vertex as stored in 4 bytes: three coordinates still to be scaled, and an index into the
// table of normals.
struct PackedVertex {
    uint8_t x, y, z, normal;
};

// A stored coordinate c stands for c * scale + translate on its axis. The defaults leave the bytes
// as they are.
struct Frame {
    float scale[3] = {1.f, 1.f, 1.f};
    float translate[3] = {0.f, 0.f, 0.f};
    std::vector<PackedVertex> vertices;
};

// Takes 12 bytes in the file, the three vertex indices before the three texture indices. The two
// sets are independent of each other.
struct Triangle {
    uint16_t vertex[3];
    uint16_t uv[3];
};

struct Model {
    std::string magic = "IDP2";
    uint32_t version = 8;
    uint32_t skinWidth = 64;
    uint32_t skinHeight = 32;
    std::vector<std::string> skins;
    std::vector<std::array<uint16_t, 2>> uvs;
    std::vector<Triangle> triangles;
    std::vector<Frame> frames;

    /** A model of one triangle over three vertices, with one frame. */
    static Model Triangle1() {
        Model m;
        m.skins = {"models/skin.pcx"};
        m.uvs = {{0, 0}, {32, 16}, {64, 32}};
        m.triangles = {{{0, 1, 2}, {0, 1, 2}}};
        Frame f;
        f.vertices = {{1, 2, 3, 5}, {10, 0, 0, 0}, {0, 20, 30, 161}};
        m.frames = {f};
        return m;
    }

    // Taken from the first frame alone. Frames with different vertex counts would not match the
    // frame size and offsets that bytes() derives from this number.
    uint32_t numVertices() const { return frames.empty() ? 0u : static_cast<uint32_t>(frames[0].vertices.size()); }

    std::string bytes() const {
        // A frame is 24 bytes of scale and translation, a 16-byte name and 4 bytes for each
        // vertex, so three vertices give 52.
        const uint32_t frameSize = 40 + 4 * numVertices();
        const uint32_t ofsSkins = 68;
        const uint32_t ofsUVs = ofsSkins + 64 * static_cast<uint32_t>(skins.size());
        const uint32_t ofsTris = ofsUVs + 4 * static_cast<uint32_t>(uvs.size());
        const uint32_t ofsFrames = ofsTris + 12 * static_cast<uint32_t>(triangles.size());
        // The 4 extra bytes keep the last frame away from the end of the file, which the end
        // offset equals.
        const uint32_t ofsEnd = ofsFrames + frameSize * static_cast<uint32_t>(frames.size()) + 4;

        std::string out = magic.substr(0, 4);
        out.resize(4, '\0');
        // Sixteen values after the magic word make up the 68 bytes at which the skins start. There
        // are no GL commands, so their count is 0 and their offset is the end of the file.
        for (uint32_t v : {version, skinWidth, skinHeight, frameSize, static_cast<uint32_t>(skins.size()),
                           numVertices(), static_cast<uint32_t>(uvs.size()), static_cast<uint32_t>(triangles.size()),
                           0u, static_cast<uint32_t>(frames.size()), ofsSkins, ofsUVs, ofsTris, ofsFrames, ofsEnd,
                           ofsEnd}) {
            PutU32(out, v);
        }
        for (const std::string& s : skins) {
            // Longer names are cut to 64 bytes and shorter ones filled with zeros, so each skin
            // takes the 64 bytes the offsets count on.
            std::string field = s.substr(0, 64);
            field.resize(64, '\0');
            out += field;
        }
        for (const auto& uv : uvs) {
            PutU16(out, uv[0]);
            PutU16(out, uv[1]);
        }
        for (const Triangle& t : triangles) {
            for (uint16_t v : t.vertex) PutU16(out, v);
            for (uint16_t v : t.uv) PutU16(out, v);
        }
        for (const Frame& f : frames) {
            for (float s : f.scale) PutF32(out, s);
            for (float t : f.translate) PutF32(out, t);
            out += std::string(16, '\0');
            for (const PackedVertex& v : f.vertices) {
                PutU8(out, v.x);
                PutU8(out, v.y);
                PutU8(out, v.z);
                PutU8(out, v.normal);
            }
        }
        out += std::string(4, '\0');
        return out;
    }
};

// A model of `numFrames` frames over ten vertices; frame k is moved by 100 k along x.
inline Model TenVertexFrames(unsigned int numFrames) {
    Model m;
    m.skins = {"skin.pcx"};
    m.uvs = {{0, 0}};
    m.triangles = {{{0, 5, 9}, {0, 0, 0}}};
    for (unsigned int k = 0; k < numFrames; ++k) {
        Frame f;
        f.translate[0] = 100.f * static_cast<float>(k);
        // Vertex v lies at x = v, so a corner in frame k reads 100 k + v and shows both its frame
        // and its vertex.
        for (uint8_t v = 0; v < 10; ++v) f.vertices.push_back({v, 0, 0, 5});
        m.frames.push_back(f);
    }
    return m;
}

} // namespace MD2Test

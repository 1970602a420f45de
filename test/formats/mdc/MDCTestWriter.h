// Writes small MDC files for the tests: header, frame records, then each
// surface with its shaders, triangles, texture coordinates, base and
// compressed vertices and the two frame tables.
#pragma once

#include "support/BinaryWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace MDCTest {

using namespace VorlixTest;

// Byte offsets of header fields.
enum HeaderField : size_t {
    kVersion = 4,
    kNumFrames = 76,
    kNumSurfaces = 84,
    kOffsetFrames = 92,
    kOffsetSurfaces = 104,
};

// Byte offsets of surface header fields, from the surface's start.
enum SurfaceField : size_t {
    kSurfNumCompFrames = 72,
    kSurfNumBaseFrames = 76,
    kSurfNumShaders = 80,
    kSurfNumVertices = 84,
    kSurfNumTriangles = 88,
    kSurfOffsetTriangles = 92,
    kSurfOffsetShaders = 96,
    kSurfOffsetTexCoords = 100,
    kSurfOffsetBaseVerts = 104,
    kSurfOffsetCompVerts = 108,
    kSurfOffsetBaseTable = 112,
    kSurfOffsetCompTable = 116,
    kSurfOffsetEnd = 120,
};

struct BaseVertex {
    int16_t x, y, z;
    uint16_t normal;
};

struct CompVertex {
    uint8_t dx, dy, dz, normal;
};

struct Surface {
    std::string name = "surf";
    std::vector<std::string> shaders;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::vector<BaseVertex>> baseFrames;
    std::vector<std::vector<CompVertex>> compFrames;
    std::vector<int16_t> baseTable;  // one entry per frame
    std::vector<int16_t> compTable;  // one entry per frame, -1 for base frames

    /** One triangle over three vertices in one base frame, for a model of one frame. */
    static Surface Triangle(const std::string& name, const std::string& shader = "") {
        Surface s;
        s.name = name;
        if (!shader.empty()) s.shaders = {shader};
        s.triangles = {{0, 1, 2}};
        s.uvs = {{0.f, 0.f}, {0.5f, 0.25f}, {1.f, 1.f}};
        s.baseFrames = {{{64, -128, 32, 0}, {0, 0, 0, 0}, {128, 0, 0, 0}}};
        s.baseTable = {0};
        s.compTable = {-1};
        return s;
    }

    uint32_t numVertices() const { return static_cast<uint32_t>(uvs.size()); }
};

struct Model {
    std::string magic = "IDPC";
    uint32_t version = 2;
    std::vector<std::array<float, 3>> origins = {{0.f, 0.f, 0.f}};  // one frame record each
    std::vector<Surface> surfaces;
    /** Where each surface starts in bytes(). */
    mutable std::vector<size_t> surfaceStarts;

    std::string bytes() const {
        const uint32_t ofsFrames = 112;
        const uint32_t ofsSurfaces = ofsFrames + 56 * static_cast<uint32_t>(origins.size());
        std::string out = magic.substr(0, 4);
        out.resize(4, '\0');
        PutU32(out, version);
        PutName(out, "model", 64);
        for (uint32_t v : {0u, static_cast<uint32_t>(origins.size()), 0u, static_cast<uint32_t>(surfaces.size()), 0u,
                           ofsFrames, 0u, 0u, ofsSurfaces, 0u}) {
            PutU32(out, v);
        }
        for (const auto& o : origins) {
            for (int i = 0; i < 6; ++i) PutF32(out, 0.f);  // bounds
            for (float c : o) PutF32(out, c);
            PutF32(out, 1.f);
            PutName(out, "frame", 16);
        }
        surfaceStarts.clear();
        for (const Surface& s : surfaces) {
            surfaceStarts.push_back(out.size());
            std::string body;
            const uint32_t ofsShaders = 124;
            for (const std::string& name : s.shaders) {
                PutName(body, name, 64);
                PutU32(body, 0);
            }
            const uint32_t ofsTriangles = 124 + static_cast<uint32_t>(body.size());
            for (const auto& t : s.triangles)
                for (uint32_t i : t) PutU32(body, i);
            const uint32_t ofsUVs = 124 + static_cast<uint32_t>(body.size());
            for (const auto& uv : s.uvs) {
                PutF32(body, uv[0]);
                PutF32(body, uv[1]);
            }
            const uint32_t ofsBase = 124 + static_cast<uint32_t>(body.size());
            for (const auto& frame : s.baseFrames) {
                for (const BaseVertex& v : frame) {
                    PutI16(body, v.x);
                    PutI16(body, v.y);
                    PutI16(body, v.z);
                    PutU16(body, v.normal);
                }
            }
            const uint32_t ofsComp = 124 + static_cast<uint32_t>(body.size());
            for (const auto& frame : s.compFrames) {
                for (const CompVertex& v : frame) {
                    for (uint8_t b : {v.dx, v.dy, v.dz, v.normal}) PutU8(body, b);
                }
            }
            const uint32_t ofsBaseTable = 124 + static_cast<uint32_t>(body.size());
            for (int16_t e : s.baseTable) PutI16(body, e);
            const uint32_t ofsCompTable = 124 + static_cast<uint32_t>(body.size());
            for (int16_t e : s.compTable) PutI16(body, e);

            PutU32(out, 0);  // magic
            PutName(out, s.name, 64);
            for (uint32_t v : {0u, static_cast<uint32_t>(s.compFrames.size()), static_cast<uint32_t>(s.baseFrames.size()),
                               static_cast<uint32_t>(s.shaders.size()), s.numVertices(),
                               static_cast<uint32_t>(s.triangles.size()), ofsTriangles, ofsShaders, ofsUVs, ofsBase,
                               ofsComp, ofsBaseTable, ofsCompTable, 124 + static_cast<uint32_t>(body.size())}) {
                PutU32(out, v);
            }
            out += body;
        }
        return out;
    }
};

// Three frames over one base frame: frame 1 is compressed, frame 2 is a base frame.
inline Model CompressedModel() {
    Model m;
    m.origins = {{0.f, 0.f, 0.f}, {10.f, 0.f, 0.f}, {0.f, 0.f, 5.f}};
    Surface s = Surface::Triangle("body", "textures/body.tga");
    s.compFrames = {{{131, 127, 127, 8}, {127, 127, 127, 0}, {127, 127, 123, 32}}};
    s.baseTable = {0, 0, 0};
    // Frame 0 names a compressed frame too; the reader never uses it for frame 0.
    s.compTable = {0, 0, -1};
    m.surfaces = {s};
    return m;
}

} // namespace MDCTest

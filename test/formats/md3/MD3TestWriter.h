// Writes small MD3 files for the tests: header, frame records, tags, then the
// surfaces, each with its shader records, triangles, texture coordinates and
// vertices; and an import through an in-memory file system.
#pragma once

#include "formats/md3/MD3Importer.h"

#include <vorlix/Importer.h>
#include <vorlix/postprocess.h>
#include <vorlix/scene.h>

#include "support/ImportHelpers.h"

#include "support/BinaryWriter.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace MD3Test {

using namespace VorlixTest;

// Byte offsets of the header fields.
enum HeaderField : size_t {
    kVersion = 4,
    kName = 8,
    kNumFrames = 76,
    kNumTags = 80,
    kNumSurfaces = 84,
    kOffsetFrames = 92,
    kOffsetTags = 96,
    kOffsetSurfaces = 100,
    kOffsetEnd = 104,
};

// Byte offsets of the fields of a surface header, from its start.
enum SurfaceField : size_t {
    kSurfNumFrames = 72,
    kSurfNumShaders = 76,
    kSurfNumVertices = 80,
    kSurfNumTriangles = 84,
    kSurfOffsetTriangles = 88,
    kSurfOffsetShaders = 92,
    kSurfOffsetTexCoords = 96,
    kSurfOffsetVertices = 100,
    kSurfOffsetEnd = 104,
};


struct Vertex {
    int16_t x, y, z;
    uint16_t normal;
};

struct Tag {
    std::string name;
    float origin[3] = {0.f, 0.f, 0.f};
    float axes[9] = {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};
};

struct Surface {
    std::string name = "surface";
    std::vector<std::string> shaders;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<std::array<float, 2>> uvs;
    // One list of vertices per frame, all of the same length.
    std::vector<std::vector<Vertex>> frames;

    /** One triangle over three vertices in one frame. */
    static Surface Triangle(const std::string& name, const std::string& shader = "") {
        Surface s;
        s.name = name;
        if (!shader.empty()) s.shaders = {shader};
        s.triangles = {{0, 1, 2}};
        s.uvs = {{0.25f, 0.25f}, {1.f, 0.f}, {0.f, 1.f}};
        s.frames = {{{64, -128, 32, 0x0000}, {0, 64, 0, 0x0040}, {0, 0, 64, 0x4040}}};
        return s;
    }
    /** A surface without geometry. */
    static Surface Empty(const std::string& name) {
        Surface s;
        s.name = name;
        return s;
    }

    uint32_t numVertices() const { return frames.empty() ? 0u : static_cast<uint32_t>(frames[0].size()); }

    std::string bytes() const {
        const uint32_t ofsShaders = 108;
        const uint32_t ofsTris = ofsShaders + 68 * static_cast<uint32_t>(shaders.size());
        const uint32_t ofsUVs = ofsTris + 12 * static_cast<uint32_t>(triangles.size());
        const uint32_t ofsVerts = ofsUVs + 8 * static_cast<uint32_t>(uvs.size());
        const uint32_t end = ofsVerts + 8 * numVertices() * static_cast<uint32_t>(frames.size());
        std::string out = "IDP3";
        PutName(out, name, 64);
        PutU32(out, 0);
        for (uint32_t v : {static_cast<uint32_t>(frames.size()), static_cast<uint32_t>(shaders.size()), numVertices(),
                           static_cast<uint32_t>(triangles.size()), ofsTris, ofsShaders, ofsUVs, ofsVerts, end}) {
            PutU32(out, v);
        }
        for (const std::string& s : shaders) {
            PutName(out, s, 64);
            PutU32(out, 0);
        }
        for (const auto& t : triangles) {
            for (uint32_t i : t) PutU32(out, i);
        }
        for (const auto& uv : uvs) {
            PutF32(out, uv[0]);
            PutF32(out, uv[1]);
        }
        for (const auto& frame : frames) {
            for (const Vertex& v : frame) {
                PutU16(out, static_cast<uint16_t>(v.x));
                PutU16(out, static_cast<uint16_t>(v.y));
                PutU16(out, static_cast<uint16_t>(v.z));
                PutU16(out, v.normal);
            }
        }
        return out;
    }
};

struct Model {
    std::string magic = "IDP3";
    uint32_t version = 15;
    std::string name = "models/players/test/model.md3";
    uint32_t numFrames = 1;
    // One list of tags per frame, all of the same length.
    std::vector<std::vector<Tag>> tags;
    std::vector<Surface> surfaces;
    // Where each surface starts in the last bytes() result.
    mutable std::vector<size_t> surfaceStarts;

    static Model Single(const Surface& s) {
        Model m;
        m.surfaces = {s};
        return m;
    }

    std::string bytes() const {
        const uint32_t numTags = tags.empty() ? 0u : static_cast<uint32_t>(tags[0].size());
        const uint32_t ofsFrames = 108;
        const uint32_t ofsTags = ofsFrames + 56 * numFrames;
        const uint32_t ofsSurfaces = ofsTags + 112 * numTags * static_cast<uint32_t>(tags.size());
        std::string body;
        surfaceStarts.clear();
        for (const Surface& s : surfaces) {
            surfaceStarts.push_back(ofsSurfaces + body.size());
            body += s.bytes();
        }
        const uint32_t end = ofsSurfaces + static_cast<uint32_t>(body.size());

        std::string out = magic.substr(0, 4);
        out.resize(4, '\0');
        PutU32(out, version);
        PutName(out, name, 64);
        PutU32(out, 0);
        for (uint32_t v : {numFrames, numTags, static_cast<uint32_t>(surfaces.size()), 0u, ofsFrames, ofsTags,
                           ofsSurfaces, end}) {
            PutU32(out, v);
        }
        out += std::string(56 * numFrames, '\0');
        for (const auto& frame : tags) {
            for (const Tag& t : frame) {
                PutName(out, t.name, 64);
                for (float f : t.origin) PutF32(out, f);
                for (float f : t.axes) PutF32(out, f);
            }
        }
        return out + body;
    }
};

/** A validated import of `name` from the given files, with properties set first. */
struct FileImport : VorlixTest::FileSetImport {
    FileImport(const std::map<std::string, std::string>& files, const std::string& name,
               const VorlixTest::ImporterSetup& configure = {})
        : FileSetImport(files, name, {}, vxProcess_ValidateDataStructure, configure) {}
};

/** A whole import of a buffer; the file is read alone. */
struct Import : FileImport {
    explicit Import(const std::string& data, const VorlixTest::ImporterSetup& configure = {})
        : FileImport({{"model.md3", data}}, "model.md3", configure) {}
};

// One triangle in two frames, with a tag in each.
inline Model TwoFrames() {
    Surface s = Surface::Triangle("body");
    s.frames.push_back({{128, 0, 0, 0}, {0, 128, 0, 0}, {0, 0, 128, 0}});
    Model model = Model::Single(s);
    model.numFrames = 2;
    Tag first, second;
    first.name = second.name = "tag_weapon";
    second.origin[0] = 7.f;
    model.tags = {{first}, {second}};
    return model;
}

// The three parts of a player model, each one triangle: lower, upper and head, joined by
// their tags, in this folder.
inline const std::string kPlayerFolder = "models/players/p/";

inline Tag MakeTag(const std::string& name, float z = 0.f) {
    Tag t;
    t.name = name;
    t.origin[2] = z;
    return t;
}

inline std::string Part(const std::string& surface, const std::vector<Tag>& tags) {
    Model m = Model::Single(Surface::Triangle(surface));
    m.tags = {tags};
    return m.bytes();
}

/** The parts; `suffix` follows each part's name. */
inline std::map<std::string, std::string> PlayerFiles(const std::string& suffix = "") {
    return {
        {kPlayerFolder + "lower" + suffix + ".md3", Part("l_legs", {MakeTag("tag_torso", 10.f)})},
        {kPlayerFolder + "upper" + suffix + ".md3",
         Part("u_torso", {MakeTag("tag_torso"), MakeTag("tag_head", 5.f), MakeTag("tag_weapon")})},
        {kPlayerFolder + "head" + suffix + ".md3", Part("h_head", {MakeTag("tag_head")})},
    };
}

} // namespace MD3Test

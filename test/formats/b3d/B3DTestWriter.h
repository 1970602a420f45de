// Writes small B3D files for the tests: chunks built from values and sub-chunks.
#pragma once

#include <cstdint>

#include "support/BinaryWriter.h"
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace B3DTest {

/** One chunk: a tag and its content; bytes() puts the header in front. */
struct Chunk {
    explicit Chunk(std::string tag_) : tag(std::move(tag_)) {}

    Chunk& i32(int32_t v) {
        VorlixTest::PutU32(body, static_cast<uint32_t>(v));
        return *this;
    }
    Chunk& f32(float f) {
        VorlixTest::PutF32(body, f);
        return *this;
    }
    Chunk& vec2(float x, float y) { return f32(x).f32(y); }
    Chunk& vec3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    /** Stored in the file's order: w, x, y, z. */
    Chunk& quat(float w, float x, float y, float z) { return f32(w).f32(x).f32(y).f32(z); }
    Chunk& str(const std::string& s) {
        body += s;
        body.push_back('\0');
        return *this;
    }
    Chunk& raw(const std::string& bytes) {
        body += bytes;
        return *this;
    }
    Chunk& add(const Chunk& sub) { return raw(sub.bytes()); }

    /** Header and content; the size field is the content length unless `size` was set. */
    std::string bytes() const {
        std::string out = tag.substr(0, 4);
        out.resize(4, ' ');
        const int32_t n = sizeSet ? size : static_cast<int32_t>(body.size());
        VorlixTest::PutU32(out, static_cast<uint32_t>(n));
        return out + body;
    }
    Chunk& withSize(int32_t s) {
        size = s;
        sizeSet = true;
        return *this;
    }

    std::string tag;
    std::string body;
    int32_t size = 0;
    bool sizeSet = false;
};

/** A NODE header: name, position, scale, rotation (w, x, y, z as stored). */
inline Chunk Node(const std::string& name, float px = 0.f, float py = 0.f, float pz = 0.f, float s = 1.f) {
    Chunk c("NODE");
    c.str(name).vec3(px, py, pz).vec3(s, s, s).quat(-1.f, 0.f, 0.f, 0.f);
    return c;
}

/** A VRTS chunk with positions only. */
inline Chunk Positions(std::initializer_list<float> xyz) {
    Chunk c("VRTS");
    c.i32(0).i32(0).i32(0);
    for (float f : xyz) c.f32(f);
    return c;
}

inline Chunk Tris(int32_t brush, std::initializer_list<int32_t> indices) {
    Chunk c("TRIS");
    c.i32(brush);
    for (int32_t i : indices) c.i32(i);
    return c;
}

/** A MESH of one triangle (0, 0, 0), (1, 0, 0), (0, 1, 0). */
inline Chunk Triangle(int32_t brush = -1) {
    Chunk mesh("MESH");
    mesh.i32(-1).add(Positions({0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})).add(Tris(brush, {0, 1, 2}));
    return mesh;
}

inline std::string File(std::initializer_list<Chunk> chunks, int32_t version = 1) {
    Chunk bb3d("BB3D");
    bb3d.i32(version);
    for (const Chunk& c : chunks) bb3d.add(c);
    return bb3d.bytes();
}

// Meshes of one triangle whose three vertices the same twelve nodes weigh: every mesh gets the
// twelve bones of its own, so a few bytes of triangles would multiply them without end. The
// bones and weights of an import are bounded by its allowance.
inline Chunk SharedWeightMeshes(int meshes) {
    Chunk mesh("MESH");
    mesh.i32(-1).add(Positions({0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}));
    for (int m = 0; m < meshes; ++m) mesh.add(Tris(-1, {0, 1, 2}));
    Chunk root = Node("root");
    root.add(mesh);
    for (int b = 0; b < 12; ++b) {
        Chunk bone("BONE");
        bone.i32(b / 4).f32(0.25f);
        root.add(Node("b" + std::to_string(b)).add(bone));
    }
    return root;
}

/** An ANIM chunk: flags 0, the frame count and rate. */
inline Chunk Anim(int frames, float fps) {
    Chunk c("ANIM");
    c.i32(0).i32(frames).f32(fps);
    return c;
}

} // namespace B3DTest

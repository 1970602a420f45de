// Writes small Milkshape 3D files for the tests from a plain description.
#pragma once

#include <array>

#include "support/BinaryWriter.h"
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace MS3DTest {

/** Little-endian byte writer. */
struct Bytes {
    // Each method appends to this one string and returns the writer, so a chain such as
    // `b.u8(0).vec(v.pos)` lays out the bytes in reading order. Nothing is aligned or padded in
    // between.
    std::string out;

    Bytes& u8(uint8_t v) { VorlixTest::PutU8(out, v); return *this; }
    // The signed forms only reinterpret the value: -1 is stored as 0xFF, the same byte that
    // `u8(255)` gives.
    Bytes& i8(int8_t v) { return u8(static_cast<uint8_t>(v)); }
    Bytes& u16(uint16_t v) { VorlixTest::PutU16(out, v); return *this; }
    Bytes& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    Bytes& u32(uint32_t v) { VorlixTest::PutU32(out, v); return *this; }
    Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes& f32(float f) { VorlixTest::PutF32(out, f); return *this; }
    Bytes& vec(const std::array<float, 3>& v) { return f32(v[0]).f32(v[1]).f32(v[2]); }
    /** The text in a field of `width` bytes, NUL-padded (cut when longer). */
    Bytes& field(const std::string& text, size_t width) {
        // Text that fills the width gets no terminating NUL: the default ten-character magic fills
        // its field of 10 exactly, while "mat" in a field of 32 is followed by 29 NULs.
        std::string f = text.substr(0, width);
        f.resize(width, '\0');
        out += f;
        return *this;
    }
    Bytes& raw(const std::string& bytes) { out += bytes; return *this; }
};

struct Vertex {
    std::array<float, 3> pos{{0.f, 0.f, 0.f}};
    int8_t bone = -1;
};

struct Triangle {
    std::array<int16_t, 3> indices{{0, 1, 2}};
    std::array<std::array<float, 3>, 3> normals{{{{0.f, 0.f, 1.f}}, {{0.f, 0.f, 1.f}}, {{0.f, 0.f, 1.f}}}};
    std::array<float, 3> s{{0.f, 1.f, 0.f}};
    std::array<float, 3> t{{0.f, 0.f, 1.f}};
};

struct Group {
    std::string name = "group";
    // The braces make a list of one entry, triangle 0, not an empty list. It refers to the single
    // default triangle of `Model`.
    std::vector<int16_t> triangles{0};
    int8_t material = -1;
};

struct Material {
    std::string name = "mat";
    std::array<float, 4> ambient{{0.1f, 0.1f, 0.1f, 1.f}};
    std::array<float, 4> diffuse{{0.8f, 0.7f, 0.6f, 1.f}};
    std::array<float, 4> specular{{0.2f, 0.3f, 0.4f, 1.f}};
    std::array<float, 4> emissive{{0.f, 0.f, 0.f, 1.f}};
    float shininess = 0.f;
    float transparency = 1.f;
    std::string texture;
    std::string alphamap;
};

struct Key {
    float time;
    std::array<float, 3> value;
};

struct Joint {
    std::string name;
    std::string parent;
    std::array<float, 3> rotation{{0.f, 0.f, 0.f}};
    std::array<float, 3> position{{0.f, 0.f, 0.f}};
    std::vector<Key> rotationKeys;
    std::vector<Key> positionKeys;
};

/** One comment of a comment block. */
struct Comment {
    uint32_t index;
    std::string text;
    int64_t length = -1;  // written instead of the text's length when not -1
};

// The defaults already form a complete model: three vertices, one triangle over them and one group
// that lists it. A test need change only the part it is about. Indices and counts are not checked
// against each other, so deliberately inconsistent models are written as given.
struct Model {
    std::string magic = "MS3D000000";
    int32_t version = 4;
    std::vector<Vertex> vertices{Vertex{{{0.f, 0.f, 0.f}}}, Vertex{{{1.f, 0.f, 0.f}}}, Vertex{{{0.f, 1.f, 0.f}}}};
    std::vector<Triangle> triangles{Triangle()};
    std::vector<Group> groups{Group()};
    std::vector<Material> materials;
    float fps = 24.f;
    std::vector<Joint> joints;
    std::string trailer;  // bytes after the joint section
};

inline void PutComments(Bytes& b, const std::vector<Comment>& comments) {
    b.u16(static_cast<uint16_t>(comments.size()));
    for (const Comment& c : comments) {
        // Any negative `length` selects the real size. Otherwise the stated length is written but
        // the text still goes out whole, so a length of 1000 with the text "abc" promises 1000
        // bytes and supplies 3.
        b.u32(c.index).u32(c.length < 0 ? static_cast<uint32_t>(c.text.size()) : static_cast<uint32_t>(c.length));
        b.raw(c.text);
    }
}

/** A trailer of sub-version 1: comment blocks, an optional model comment,
 *  then `extra` (vertex extra sub-version and data) when not empty. */
inline std::string Trailer(const std::vector<Comment>& groups, const std::vector<Comment>& materials,
                           const std::vector<Comment>& joints, const std::string* modelComment,
                           const std::string& extra) {
    Bytes b;
    b.u32(1);
    PutComments(b, groups);
    PutComments(b, materials);
    PutComments(b, joints);
    // A null pointer and an empty comment differ: null writes only the count 0, an empty string
    // writes the count 1 followed by the length 0.
    if (modelComment) {
        b.i32(1).i32(static_cast<int32_t>(modelComment->size())).raw(*modelComment);
    } else {
        b.i32(0);
    }
    b.raw(extra);
    return b.out;
}

/** Vertex extra data: the sub-version and, per vertex, three (id, weight) pairs and the padding. */
struct Extra {
    std::array<int8_t, 3> ids{{-1, -1, -1}};
    std::array<uint8_t, 3> weights{{0, 0, 0}};
};

inline std::string VertexExtra(uint32_t subversion, const std::vector<Extra>& perVertex) {
    Bytes b;
    b.u32(subversion);
    for (const Extra& e : perVertex) {
        for (int i = 0; i < 3; ++i) b.i8(e.ids[i]).u8(e.weights[i]);
        // The padding is 4 * (subversion - 1) bytes per vertex: none for 1, 4 for 2, 8 for 3.
        // Adding 4 on the left instead of subtracting on the right keeps sub-version 0 from
        // wrapping around; it gets no padding either.
        for (uint32_t i = 0; i + 4 < 4 * subversion; ++i) b.u8(0xAB);
    }
    return b.out;
}

inline std::string Write(const Model& m) {
    Bytes b;
    b.field(m.magic, 10).i32(m.version);

    // The sections follow one another without offsets, so their order and each count are what lets
    // a reader find the next one. Counts are cut to 16 bits: 65536 vertices would be written as 0.
    b.u16(static_cast<uint16_t>(m.vertices.size()));
    for (const Vertex& v : m.vertices) b.u8(0).vec(v.pos).i8(v.bone).i8(1);

    b.u16(static_cast<uint16_t>(m.triangles.size()));
    // A triangle takes 70 bytes: 2 for the first word, 6 for the indices, 36 for the normals, 12
    // each for all s and then all t, and 2 at the end.
    for (const Triangle& t : m.triangles) {
        b.u16(0);
        for (int16_t i : t.indices) b.i16(i);
        for (const auto& n : t.normals) b.vec(n);
        for (float s : t.s) b.f32(s);
        for (float tt : t.t) b.f32(tt);
        b.i8(1).i8(0);
    }

    b.u16(static_cast<uint16_t>(m.groups.size()));
    for (const Group& g : m.groups) {
        b.u8(0).field(g.name, 32).u16(static_cast<uint16_t>(g.triangles.size()));
        for (int16_t t : g.triangles) b.i16(t);
        b.i8(g.material);
    }

    b.u16(static_cast<uint16_t>(m.materials.size()));
    for (const Material& mat : m.materials) {
        b.field(mat.name, 32);
        for (const auto* c : {&mat.ambient, &mat.diffuse, &mat.specular, &mat.emissive}) {
            for (float f : *c) b.f32(f);
        }
        b.f32(mat.shininess).f32(mat.transparency).u8(0).field(mat.texture, 128).field(mat.alphamap, 128);
    }

    b.f32(m.fps).f32(0.f).i32(100);

    b.u16(static_cast<uint16_t>(m.joints.size()));
    for (const Joint& j : m.joints) {
        b.u8(0).field(j.name, 32).field(j.parent, 32).vec(j.rotation).vec(j.position);
        // Both key counts come before either list, so the rotation keys must be written in full
        // before the position keys. A key takes 16 bytes, its time and three floats.
        b.i16(static_cast<int16_t>(j.rotationKeys.size())).i16(static_cast<int16_t>(j.positionKeys.size()));
        for (const Key& k : j.rotationKeys) b.f32(k.time).vec(k.value);
        for (const Key& k : j.positionKeys) b.f32(k.time).vec(k.value);
    }
    b.raw(m.trailer);
    return b.out;
}

} // namespace MS3DTest

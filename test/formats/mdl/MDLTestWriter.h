// Writes small MDL files for the tests: Quake 1 / MDL2, MDL3 to MDL5 and MDL7,
// and the skin records they carry.
#pragma once

#include "support/BinaryWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace MDLTest {

using namespace VorlixTest;

// Header fields of the Quake 1 layout (MDL2 to MDL5 too).
enum HeaderField : size_t {
    // Byte offsets into the strings that bytes() returns, for tests that patch a field afterwards.
    // The magic word, version, scale, translation and four floats fill 4 + 4 + 12 + 12 + 16 = 48
    // bytes, where kNumSkins starts. Changing the write order in bytes() means changing these too.
    kVersion = 4,
    kNumSkins = 48,
    kSkinWidth = 52,
    kSkinHeight = 56,
    kNumVertices = 60,
    kNumTriangles = 64,
    kNumFrames = 68,
    kNumTexCoords = 72,
};
// The skins follow the header directly, so this is also the offset of the first skin's type word.
constexpr size_t kHeaderSize = 84;

// The fields are 16 bits wide to serve both vertex layouts. Where a file stores bytes, the writers
// keep the low eight bits, so 300 would be stored as 44.
struct PackedVertex {
    uint16_t x, y, z;
    uint8_t normal;
};

// A skin of the older formats: type word and texel bytes as stored.
inline std::string Skin(int32_t type, const std::string& texels) {
    // No size is stored, so the texel count has to agree with the skin size in the file header.
    std::string out;
    PutI32(out, type);
    return out + texels;
}

/** An MDL5 skin: type, its own width and height, the data. */
inline std::string Skin5(int32_t type, uint32_t width, uint32_t height, const std::string& data) {
    // The data starts 12 bytes into the record. For type 6 the tests pass the byte length of the
    // data as width.
    std::string out;
    PutI32(out, type);
    PutU32(out, width);
    PutU32(out, height);
    return out + data;
}

/** A Quake 1 (or MDL2) file with one single frame. */
struct Quake1 {
    std::string magic = "IDPO";
    int32_t version = 6;
    float scale[3] = {1.f, 1.f, 1.f};
    float translate[3] = {0.f, 0.f, 0.f};
    int32_t skinWidth = 8;
    int32_t skinHeight = 4;
    // Not derived from skins: a test must set both. A skin group counts as one entry, whatever
    // number of images it declares.
    int32_t numSkins = 0;
    std::string skins;  // the skin entries as stored
    std::vector<std::array<int32_t, 3>> texCoords;  // on-seam flag, s, t
    std::vector<std::array<int32_t, 4>> triangles;  // faces-front flag, three indices
    std::vector<PackedVertex> vertices;
    std::string frameHead;  // replaces the single-frame head (type, bounds, name) when set

    static Quake1 Triangle() {
        // Only x is scaled and only z moved, so a mixed-up axis shows at once: the positions come
        // out as (2, 2, 4), (8, 0, 1) and (0, 5, 1).
        Quake1 m;
        m.scale[0] = 2.f;
        m.translate[2] = 1.f;
        // The format has one coordinate per vertex and no count of its own for them, so this list
        // must stay as long as vertices.
        m.texCoords = {{0, 0, 0}, {1, 3, 1}, {0, 7, 3}};
        m.triangles = {{1, 0, 1, 2}};
        m.vertices = {{1, 2, 3, 5}, {4, 0, 0, 0}, {0, 5, 0, 161}};
        return m;
    }

    // Writes the sections in file order: header, skins, coordinates, triangles, frame head,
    // vertices. The vertex and triangle counts come from the lists, so a wrong count has to be
    // patched into the result.
    std::string bytes() const {
        std::string out = magic.substr(0, 4);
        out.resize(4, '\0');
        PutI32(out, version);
        for (float s : scale) PutF32(out, s);
        for (float t : translate) PutF32(out, t);
        for (int i = 0; i < 4; ++i) PutF32(out, 0.f);
        // The order matches HeaderField from kNumSkins on. The frame count is fixed at 1, even
        // when frameHead describes a group.
        for (int32_t v : {numSkins, skinWidth, skinHeight, static_cast<int32_t>(vertices.size()),
                          static_cast<int32_t>(triangles.size()), 1, 0, 0}) {
            PutI32(out, v);
        }
        PutF32(out, 0.f);
        out += skins;
        for (const auto& t : texCoords)
            for (int32_t v : t) PutI32(out, v);
        for (const auto& t : triangles)
            for (int32_t v : t) PutI32(out, v);
        if (frameHead.empty()) {
            PutI32(out, 0);
            // Two packed vertices of bounds, 8 bytes, and a 16-byte name.
            out += std::string(24, '\0');
        } else {
            out += frameHead;
        }
        for (const PackedVertex& v : vertices) {
            for (uint16_t c : {v.x, v.y, v.z}) PutU8(out, static_cast<uint8_t>(c));
            PutU8(out, v.normal);
        }
        return out;
    }
};

/** An MDL3, MDL4 or MDL5 file with one frame. */
struct GameStudio {
    std::string magic = "MDL4";
    float scale[3] = {1.f, 1.f, 1.f};
    float translate[3] = {0.f, 0.f, 0.f};
    int32_t skinWidth = 64;
    int32_t skinHeight = 64;
    int32_t numSkins = 0;
    // As in Quake1, the stored records and numSkins have to be kept in step by the test.
    std::string skins;
    std::vector<std::array<int16_t, 2>> texCoords;
    std::vector<std::array<uint16_t, 6>> triangles;  // three vertex, three coordinate indices
    int32_t frameType = 0;  // non-zero: 16-bit vertices in MDL4 and MDL5
    std::vector<PackedVertex> vertices;

    // Scale 1 and translation 0 leave the packed values as the positions. Vertices and coordinates
    // are indexed separately here, so a test can break one list without the other.
    static GameStudio Triangle(const std::string& magic) {
        GameStudio m;
        m.magic = magic;
        m.texCoords = {{0, 0}, {32, 16}, {63, 63}};
        m.triangles = {{0, 1, 2, 0, 1, 2}};
        m.vertices = {{1, 2, 3, 5}, {4, 0, 0, 0}, {0, 5, 0, 161}};
        return m;
    }

    std::string bytes() const {
        std::string out = magic.substr(0, 4);
        out.resize(4, '\0');
        PutI32(out, 0);
        for (float s : scale) PutF32(out, s);
        for (float t : translate) PutF32(out, t);
        for (int i = 0; i < 4; ++i) PutF32(out, 0.f);
        // Unlike Quake 1, the coordinates have their own count, written at kNumTexCoords.
        for (int32_t v : {numSkins, skinWidth, skinHeight, static_cast<int32_t>(vertices.size()),
                          static_cast<int32_t>(triangles.size()), 1, static_cast<int32_t>(texCoords.size()), 0}) {
            PutI32(out, v);
        }
        PutF32(out, 0.f);
        out += skins;
        for (const auto& t : texCoords) {
            PutI16(out, t[0]);
            PutI16(out, t[1]);
        }
        for (const auto& t : triangles)
            for (uint16_t v : t) PutU16(out, v);
        PutI32(out, frameType);
        // MDL3 stays with byte-wide vertices whatever the frame type. The type itself is still
        // written as given, so a reader has to look at the magic word too.
        const bool wide = frameType != 0 && magic != "MDL3";
        // The bounds are two vertices in the frame's own layout, 8 or 4 bytes each, followed by a
        // 16-byte name: 32 or 24 bytes.
        out += std::string(wide ? 32 : 24, '\0');
        for (const PackedVertex& v : vertices) {
            if (wide) {
                for (uint16_t c : {v.x, v.y, v.z}) PutU16(out, c);
                PutU8(out, v.normal);
                // Pads the wide vertex from 7 to 8 bytes.
                PutU8(out, 0);
            } else {
                for (uint16_t c : {v.x, v.y, v.z}) PutU8(out, static_cast<uint8_t>(c));
                PutU8(out, v.normal);
            }
        }
        return out;
    }
};

// ---------------------------------------------------------------------------
// MDL7

// Header fields of MDL7.
enum Header7Field : size_t {
    // Byte offsets as Model7::bytes() writes them. From k7BoneSize on, the fields are 16-bit
    // record sizes, and the one at 34 is written as zero and has no name here.
    k7NumBones = 8,
    k7NumGroups = 12,
    k7DataSize = 16,
    k7BoneSize = 28,
    k7SkinSize = 30,
    k7ColorSize = 32,
    k7TexCoordSize = 36,
    k7TriangleSize = 38,
    k7VertexSize = 40,
    k7FrameVertexSize = 42,
    k7BoneTransformSize = 44,
    k7FrameSize = 46,
};

/** An MDL7 skin record with its lump data (and extra blocks) as stored. */
inline std::string Skin7(uint8_t type, uint32_t width, uint32_t height, const std::string& name,
                         const std::string& lump = "") {
    // The record is 1 + 3 + 4 + 4 + 16 = 28 bytes, the default Model7::skinSize. It is not resized
    // when a test changes that size.
    std::string out;
    PutU8(out, type);
    out += std::string(3, '\0');
    PutU32(out, width);
    PutU32(out, height);
    PutName(out, name, 16);
    return out + lump;
}

/** An MDL7 material block: diffuse, ambient, opacity, specular, emissive, power. */
inline std::string MaterialBlock7(const std::array<float, 3>& diffuse, const std::array<float, 3>& ambient,
                                  float opacity, const std::array<float, 3>& specular,
                                  const std::array<float, 3>& emissive, float power) {
    // Four colours of four floats and the power, 68 bytes. The opacity goes into the fourth float
    // of the ambient colour, and the fourth float of the others is 1.
    std::string out;
    for (float c : diffuse) PutF32(out, c);
    PutF32(out, 1.f);
    for (float c : ambient) PutF32(out, c);
    PutF32(out, opacity);
    for (float c : specular) PutF32(out, c);
    PutF32(out, 1.f);
    for (float c : emissive) PutF32(out, c);
    PutF32(out, 1.f);
    PutF32(out, power);
    return out;
}

// Written in full this is 26 bytes. The default triangleSize of 16 ends after skin1 (6 + 6 + 4),
// so uv2 and skin2 reach the file only with a larger size.
struct Triangle7 {
    uint16_t v[3];
    uint16_t uv1[3];
    uint32_t skin1;
    uint16_t uv2[3];
    uint32_t skin2;
};

// Holds the normal both as an index and as a vector. VertexRecord() writes at most one of them,
// depending on the record size.
struct Vertex7 {
    float pos[3];
    uint16_t bone;
    uint8_t normalIndex;
    float normal[3];
};

// Stored in the same layout as Vertex7, with index in the place of bone.
struct FrameVertex7 {
    float pos[3];
    uint16_t index;
    uint8_t normalIndex;
    float normal[3];
};

// The twelve floats take 48 bytes, and zeros fill the gap up to the bone number.
struct BoneTransform7 {
    float f[12];
    uint16_t bone;  // stored at byte 64
};

struct Frame7 {
    std::vector<FrameVertex7> vertices;
    std::vector<BoneTransform7> transforms;
};

struct Group7 {
    uint8_t type = 1;
    std::string name = "group";
    std::vector<std::string> skins;  // Skin7 records
    std::vector<std::array<float, 2>> texCoords;
    std::vector<Triangle7> triangles;
    std::vector<Vertex7> vertices;
    std::vector<Frame7> frames;

    static Group7 Triangle(const std::string& name) {
        Group7 g;
        g.name = name;
        g.texCoords = {{0.f, 0.f}, {0.5f, 0.25f}, {1.f, 1.f}};
        g.triangles = {{{0, 1, 2}, {0, 1, 2}, 0, {0, 0, 0}, 0xffffffffu}};
        g.vertices = {{{1.f, 2.f, 3.f}, 0, 5, {0.f, 0.f, 1.f}},
                      {{4.f, 5.f, 6.f}, 0, 0, {1.f, 0.f, 0.f}},
                      {{7.f, 8.f, 9.f}, 0, 161, {0.f, 1.f, 0.f}}};
        return g;
    }
};

// BonedModel() gives the root the parent 0xffff. Other values are positions in Model7::bones.
struct Bone7 {
    uint16_t parent;
    float pos[3];
    std::string name;
};

// The sizes go into the header and also set the length of the records written, so a test selects
// another layout by changing them. The exception is skinSize, since skins are stored as given.
struct Model7 {
    uint16_t boneSize = 36;
    uint16_t skinSize = 28;
    uint16_t colorSize = 16;
    uint16_t texCoordSize = 8;
    uint16_t triangleSize = 16;
    uint16_t vertexSize = 16;
    uint16_t frameVertexSize = 16;
    uint16_t boneTransformSize = 68;
    uint16_t frameSize = 24;
    std::vector<Bone7> bones;
    std::vector<Group7> groups;
    // A signed 64-bit type lets -1 stay distinct from every 32-bit size a test may want to store.
    int64_t dataSize = -1;  // -1: the file size

    std::string bytes() const {
        std::string out = "MDL7";
        PutI32(out, 0);
        PutU32(out, static_cast<uint32_t>(bones.size()));
        PutU32(out, static_cast<uint32_t>(groups.size()));
        PutU32(out, 0);  // data size, set below
        out += std::string(8, '\0');
        for (uint16_t v : {boneSize, skinSize, colorSize, uint16_t(0), texCoordSize, triangleSize, vertexSize,
                           frameVertexSize, boneTransformSize, frameSize}) {
            PutU16(out, v);
        }
        for (const Bone7& b : bones) {
            std::string rec;
            PutU16(rec, b.parent);
            PutU16(rec, 0);
            for (float c : b.pos) PutF32(rec, c);
            // The fixed part of a bone is 16 bytes and the name takes the rest, 20 at the default
            // size. At 16 or less there is no name, and the test avoids an unsigned underflow.
            PutName(rec, b.name, boneSize > 16 ? boneSize - 16u : 0u);
            rec.resize(boneSize, '\0');
            out += rec;
        }
        for (const Group7& g : groups) {
            PutU8(out, g.type);
            out += std::string(7, '\0');
            PutName(out, g.name, 16);
            for (uint32_t v : {static_cast<uint32_t>(g.skins.size()), static_cast<uint32_t>(g.texCoords.size()),
                               static_cast<uint32_t>(g.triangles.size()), static_cast<uint32_t>(g.vertices.size()),
                               static_cast<uint32_t>(g.frames.size())}) {
                PutU32(out, v);
            }
            for (const std::string& s : g.skins) out += s;
            for (const auto& uv : g.texCoords) {
                PutF32(out, uv[0]);
                PutF32(out, uv[1]);
            }
            for (const Triangle7& t : g.triangles) {
                std::string rec;
                for (uint16_t v : t.v) PutU16(rec, v);
                for (uint16_t v : t.uv1) PutU16(rec, v);
                PutU32(rec, t.skin1);
                for (uint16_t v : t.uv2) PutU16(rec, v);
                PutU32(rec, t.skin2);
                // Cuts the record to the chosen size or pads it with zeros, so the file always
                // matches the size in the header.
                rec.resize(triangleSize, '\0');
                out += rec;
            }
            for (const Vertex7& v : g.vertices) out += VertexRecord(v.pos, v.bone, v.normalIndex, v.normal, vertexSize);
            for (const Frame7& f : g.frames) {
                // 16 zero bytes and the two counts make the default frameSize of 24.
                std::string rec(16, '\0');
                PutU32(rec, static_cast<uint32_t>(f.vertices.size()));
                PutU32(rec, static_cast<uint32_t>(f.transforms.size()));
                rec.resize(frameSize, '\0');
                out += rec;
                for (const FrameVertex7& v : f.vertices) {
                    // The layout follows vertexSize, not the frame vertex size, which only sets
                    // the final length. Passing frameVertexSize here would change where the normal
                    // is expected.
                    std::string fv = VertexRecord(v.pos, v.index, v.normalIndex, v.normal, vertexSize);
                    fv.resize(frameVertexSize, '\0');
                    out += fv;
                }
                for (const BoneTransform7& t : f.transforms) {
                    std::string bt;
                    for (float c : t.f) PutF32(bt, c);
                    bt.resize(64, '\0');
                    PutU16(bt, t.bone);
                    bt.resize(boneTransformSize, '\0');
                    out += bt;
                }
            }
        }
        // Filled in last, when the full length is known. It overwrites the zero written at that
        // offset above.
        SetU32(out, k7DataSize, dataSize < 0 ? static_cast<uint32_t>(out.size()) : static_cast<uint32_t>(dataSize));
        return out;
    }

    // A vertex as the main vertex record size lays it out.
    static std::string VertexRecord(const float* pos, uint16_t index, uint8_t normalIndex, const float* normal,
                                    uint16_t size) {
        // Position and index take 14 bytes. From 26 on there is room for a full normal (14 + 12),
        // from 16 on for a normal index and a padding byte, and below that no normal is stored.
        std::string rec;
        for (int i = 0; i < 3; ++i) PutF32(rec, pos[i]);
        PutU16(rec, index);
        if (size >= 26) {
            for (int i = 0; i < 3; ++i) PutF32(rec, normal[i]);
        } else if (size >= 16) {
            PutU8(rec, normalIndex);
        }
        rec.resize(size, '\0');
        return rec;
    }
};

inline Model7 OneGroup(const std::string& name = "group") {
    Model7 m;
    m.groups = {Group7::Triangle(name)};
    return m;
}

// A scaling matrix: the factors sit at floats 0, 5 and 10, and everything else, translation
// included, is zero.
inline BoneTransform7 Transform(uint16_t bone, float x, float y, float z) {
    BoneTransform7 t = {{x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0}, bone};
    return t;
}

// Covers the special cases of bones: vertex 2 belongs to no bone (0xffff), the second frame
// mirrors x with a factor of -1, and its second transform names bone 7 although only two exist.
inline Model7 BonedModel() {
    Model7 m = OneGroup();
    m.bones = {{0xffff, {1.f, 2.f, 3.f}, "root"}, {0, {0.f, 1.f, 0.f}, "child"}};
    Group7& g = m.groups[0];
    g.vertices[0].bone = 0;
    g.vertices[1].bone = 1;
    g.vertices[2].bone = 0xffff;
    Frame7 f0, f1;
    f0.transforms = {Transform(0, 1, 1, 1)};
    f1.transforms = {Transform(0, -1, 1, 1), Transform(7, 1, 1, 1)};
    g.frames = {f0, f1};
    return m;
}

// A Quake 1 skin of the model's 8 x 4 texels: one palette index, or alternating ones.
inline std::string PaletteSkin(uint8_t a, uint8_t b) {
    std::string texels;
    // 32 is 8 * 4, the default skin size of Quake1. Even texels take a and odd ones b, so equal
    // arguments give a single-colour skin.
    for (int i = 0; i < 32; ++i) PutU8(texels, i % 2 ? b : a);
    return Skin(0, texels);
}

} // namespace MDLTest

// Writes Quick3D files for the reader tests from a plain description.
#pragma once

#include <vorlix/types.h>
#include <vorlix/vector2.h>
#include <vorlix/vector3.h>

#include "support/BinaryWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Q3DTest {

// Builds Quick3D files in memory from plain descriptions. Write hands a Q3DFile to Writer::File,
// which puts out signature, version and three counts, then one chunk for each letter of the chunk
// string; the mesh and scene methods append to the same byte string. The specs are not checked
// against each other, so a test can state counts, indices or chunk orders that do not match the
// data. The chunk offsets are kept in the Writer, so a test that needs them must use it directly,
// as Write returns the bytes alone.
struct MeshSpec {
    std::vector<vxVector3D> vertices;
    std::vector<std::vector<uint32_t>> faces;
    std::vector<uint32_t> materials; // one per face
    std::vector<vxVector3D> normals;
    std::vector<vxVector2D> uvs;
    std::vector<std::vector<uint32_t>> uvIndices; // one list per face, written with the coordinates
};

struct MaterialSpec {
    std::string name;
    vxColor3D ambient{0.1f, 0.2f, 0.3f};
    vxColor3D diffuse{0.4f, 0.5f, 0.6f};
    vxColor3D specular{0.7f, 0.8f, 0.9f};
    float transparency = 0.25f;
    uint32_t texture = 0xffffffffu;
};

struct TextureSpec {
    uint32_t width = 0, height = 0;
    // Written as it stands, with no check against the size: 2 x 1 needs 2 * 1 * 3 = 6 bytes.
    std::vector<uint8_t> rgb;
};

struct SceneSpec {
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    vxVector3D camera{1, 2, 3};
    vxColor3D color{0.2f, 0.3f, 0.4f};
    vxColor3D light{0.9f, 0.8f, 0.7f};
    uint32_t backgroundWidth = 2, backgroundHeight = 1;
};

// A whole file; the header counts are the list sizes unless set.
struct Q3DFile {
    std::string signature = "quick3Do";
    // Characters, not numbers: they go out as the bytes of '3' and '0', and Mesh compares them as
    // characters.
    char major = '3', minor = '0';
    std::vector<MeshSpec> meshes;
    std::vector<MaterialSpec> materials;
    std::vector<TextureSpec> textures;
    SceneSpec scene;
    // A letter without a case in File still puts out its tag byte, with no body. Leaving a letter
    // out drops the data but not the header count.
    std::string chunks = "mct"; // in order; 's' for the scene
    // Any negative value means unset. The 64-bit type leaves the full range of a 32-bit header
    // count free for wrong counts.
    int64_t numMeshes = -1, numMaterials = -1, numTextures = -1;
    size_t extraBytesPerFace = 0; // written after each mesh besides the version's own byte per face

    uint32_t MeshCount() const { return numMeshes < 0 ? static_cast<uint32_t>(meshes.size()) : static_cast<uint32_t>(numMeshes); }
    uint32_t MaterialCount() const {
        return numMaterials < 0 ? static_cast<uint32_t>(materials.size()) : static_cast<uint32_t>(numMaterials);
    }
    // Also steers Mesh: with numTextures = 0 no coordinates are written, even when the texture
    // list has entries.
    uint32_t TextureCount() const {
        return numTextures < 0 ? static_cast<uint32_t>(textures.size()) : static_cast<uint32_t>(numTextures);
    }
};

class Writer {
public:
    std::string data;
    // The first entry is the end of the header, so "mct" gives four entries.
    std::vector<size_t> chunkEnds; // offsets at which a chunk has just ended

    void U8(uint8_t v) { VorlixTest::PutU8(data, v); }
    void U16(uint16_t v) { VorlixTest::PutU16(data, v); }
    void U32(uint32_t v) { VorlixTest::PutU32(data, v); }
    void F32(float f) { VorlixTest::PutF32(data, f); }
    void Vec(const vxVector3D& v) { VorlixTest::PutVector(data, v); }
    void Color(const vxColor3D& c) { F32(c.r), F32(c.g), F32(c.b); }
    void Name(const std::string& s) {
        data += s;
        U8(0);
    }
    void Fill(size_t n) { data.append(n, '\x11'); }

    void Mesh(const Q3DFile& file, const MeshSpec& m) {
        U32(static_cast<uint32_t>(m.vertices.size()));
        for (const vxVector3D& v : m.vertices) Vec(v);
        U32(static_cast<uint32_t>(m.faces.size()));
        // All face sizes come before all indices: Square gives 3, 3 and then 0, 1, 2, 0, 2, 3.
        for (const auto& f : m.faces) U16(static_cast<uint16_t>(f.size()));
        for (const auto& f : m.faces)
            for (uint32_t i : f) U32(i);
        for (size_t f = 0; f < m.faces.size(); ++f) U32(f < m.materials.size() ? m.materials[f] : 0);
        U32(static_cast<uint32_t>(m.normals.size()));
        for (const vxVector3D& n : m.normals) Vec(n);
        U32(static_cast<uint32_t>(m.uvs.size()));
        // The coordinate count above is written in either case; coordinates and their indices
        // follow only if the header states at least one texture.
        if (!m.uvs.empty() && file.TextureCount()) {
            for (const vxVector2D& uv : m.uvs) F32(uv.x), F32(uv.y);
            // A list present in uvIndices needs an entry for each corner of its face, as k runs
            // over the face; a missing list gives zeros.
            for (size_t f = 0; f < m.faces.size(); ++f)
                for (size_t k = 0; k < m.faces[f].size(); ++k)
                    U32(f < m.uvIndices.size() ? m.uvIndices[f][k] : 0);
        }
        Fill(36);
        // True for 3.1 but not for 3.0. The two faces of FullFile then get 2 * (0 + 1) = 2 filler
        // bytes.
        const bool versionByte = file.major == '3' && file.minor > '0';
        Fill(m.faces.size() * (file.extraBytesPerFace + (versionByte ? 1 : 0)));
    }

    void Scene(const SceneSpec& s) {
        Fill(12);
        for (float f : s.matrix) F32(f);
        Fill(16);
        Vec(s.camera);
        Fill(12);
        Color(s.color);
        Fill(29);
        Color(s.light);
        U32(s.backgroundWidth);
        U32(s.backgroundHeight);
        Name("background.bmp");
        // With the default 2 x 1 background this is 3 * 2 * 1 + 20 = 26 bytes.
        Fill(3 * s.backgroundWidth * s.backgroundHeight + 20);
    }

    void File(const Q3DFile& f) {
        data += f.signature;
        U8(static_cast<uint8_t>(f.major));
        U8(static_cast<uint8_t>(f.minor));
        U32(f.MeshCount());
        U32(f.MaterialCount());
        U32(f.TextureCount());
        // With the default signature the header ends at 8 + 2 + 12 = 22.
        chunkEnds.push_back(data.size());
        for (char chunk : f.chunks) {
            U8(static_cast<uint8_t>(chunk));
            switch (chunk) {
            case 'm':
                for (const MeshSpec& m : f.meshes) Mesh(f, m);
                break;
            case 'c':
                for (const MaterialSpec& m : f.materials) {
                    Name(m.name);
                    Color(m.ambient), Color(m.diffuse), Color(m.specular), F32(m.transparency);
                    U32(m.texture);
                }
                break;
            case 't':
                for (const TextureSpec& t : f.textures) {
                    Name("texture.bmp");
                    U32(t.width), U32(t.height);
                    for (uint8_t b : t.rgb) U8(b);
                }
                break;
            case 's':
                Scene(f.scene);
                break;
            default:
                break;
            }
            chunkEnds.push_back(data.size());
        }
    }
};

inline std::string Write(const Q3DFile& f) {
    Writer w;
    w.File(f);
    return w.data;
}

// Two triangles over the diagonal 0-2. The normals differ from vertex to vertex and are not all of
// unit length, so a mixed-up or rescaled normal shows. Both faces use material 0, which the file
// has to supply.
inline MeshSpec Square() {
    MeshSpec m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.faces = {{0, 1, 2}, {0, 2, 3}};
    m.materials = {0, 0};
    m.normals = {{0, 0, 1}, {0, 0.5f, 1}, {0, 1, 1}, {1, 0, 1}};
    return m;
}

inline MaterialSpec NamedMaterial(const std::string& name, uint32_t texture = 0xffffffffu) {
    MaterialSpec m;
    m.name = name;
    m.texture = texture;
    return m;
}

inline TextureSpec Texture2x1() {
    TextureSpec t;
    t.width = 2;
    t.height = 1;
    t.rgb = {10, 20, 30, 40, 50, 60};
    return t;
}

// Version 3.1 brings in the byte per face, the texture makes Mesh write the coordinates, and
// "mcts" adds the scene, so one file goes through each chunk case.
inline Q3DFile FullFile() {
    Q3DFile f;
    f.major = '3';
    f.minor = '1';
    f.meshes = {Square()};
    f.meshes[0].uvs = {vxVector2D(0, 0), vxVector2D(1, 1)};
    f.meshes[0].uvIndices = {{0, 1, 0}, {1, 1, 0}};
    f.materials = {NamedMaterial("a", 0)};
    f.textures = {Texture2x1()};
    f.chunks = "mcts";
    return f;
}

} // namespace Q3DTest

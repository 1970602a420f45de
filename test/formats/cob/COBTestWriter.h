// Writes small COB files for the tests: one description of nodes and
// materials, as text or as little-endian binary chunks.
#pragma once

#include "support/BinaryWriter.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace COBTest {

// Zero-based indices of one face corner. Both count whole elements, not floats: uv 1 means uvs[2]
// and uvs[3] of the node, and pos 1 means positions[3] to positions[5].
struct Corner {
    uint32_t pos, uv;
};

struct Face {
    // Matches Material::number, not the material's chunk id or its place in File::materials.
    uint32_t material = 0;
    std::vector<Corner> corners;
    /** Binary only: written as a hole entry after the previous face. */
    bool hole = false;
};

// An empty path means no texture: ToBinary then leaves out the whole texture block, offsets and
// scales included.
struct Texture {
    std::string path;
    float offsetU = 0, offsetV = 0, scaleU = 1, scaleV = 1;
};

/** A node chunk: "PolH", "Grou", "Lght", "Came" or "Bone". */
struct Node {
    std::string tag;
    // Chunk ids link the file together: a child names its parent's id, and 0 as parent puts the
    // node at the top level.
    uint32_t id = 0, parent = 0;
    std::string name;
    int16_t dupCount = 0;
    /** Rows 0 to 2 of the transformation; row 3 is (0, 0, 0, 1). */
    float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // The length must be a multiple of three, and that of uvs a multiple of two: ToText reads each
    // element's later values without a check, and both writers divide the length to get the count.
    std::vector<float> positions; // x y z ...
    std::vector<float> uvs;       // u v ...
    std::vector<Face> faces;
    uint32_t drawFlags = 0;
    // Lights (text only): "Spot", "Local" or "Infinite", colour and angles.
    std::string lightKind = "Spot";
    float color[3] = {1, 1, 1};
    float cone = 45, inner = 30;
};

struct Material {
    uint32_t id = 0, parent = 0, number = 0;
    /** "flat", "phong" or "metal". */
    std::string shader = "flat";
    float rgb[3] = {0, 0, 0};
    float ka = 0, ks = 1, exp = 0, ior = 1;
    /** Binary only. */
    Texture color;
};

/** A chunk written as it is: the text of its lines, or its binary data. */
struct RawChunk {
    std::string tag;
    int16_t major = 0, minor = 1;
    uint32_t id = 0, parent = 0;
    std::string data;
    /** -1 for a chunk whose size is not given. */
    int32_t size = 0;
    bool useDataSize = true;
};

/** Chunks in file order: node i, material i or raw i, as listed in `order`. */
struct File {
    std::vector<Node> nodes;
    std::vector<Material> materials;
    std::vector<RawChunk> raws;
    /** 'n', 'm' or 'r' per chunk, in file order. */
    std::string order;
    // When false, the file stops after its last listed chunk, without the closing END chunk.
    bool end = true;
};

// The 15 characters and three letters are padded with spaces to exactly 32 bytes, so the first
// chunk starts at byte 32, in text too, where no line break follows. Passing another byteOrder
// changes the letter alone; no value is swapped.
inline std::string Header(char flavour, char byteOrder = 'L') {
    std::string h = "Caligari V00.01";
    h += flavour;
    h += byteOrder;
    h += 'H';
    h.resize(32, ' ');
    return h;
}

// Serves the node chunks of the text form. ToBinary picks its minor versions itself, and they can
// differ: a light is V0.08 here but 0 and 2 there.
inline const char* VersionText(const std::string& tag) {
    if (tag == "Grou" || tag == "Unit" || tag == "BitM") return "V0.01";
    if (tag == "Came") return "V0.02";
    return "V0.08";
}

inline std::string ToText(const File& f) {
    std::ostringstream s;
    // With a decimal point a comma can only separate values.
    s.setf(std::ios::fixed);
    // Six decimals print 0.25 as 0.250000; anything that rounds to zero at that precision is lost
    // in the text form.
    s.precision(6);
    s << Header('A');
    // One cursor per list: each letter of the order takes the next entry of its kind, so "nnmmnn"
    // writes nodes 0 and 1, materials 0 and 1, then nodes 2 and 3. The order must not ask for more
    // entries than a list holds, as the indexing is unchecked; entries it doesn't reach are not
    // written.
    size_t n = 0, m = 0, r = 0;
    for (char c : f.order) {
        if (c == 'r') {
            const RawChunk& raw = f.raws[r++];
            // With useDataSize off, the stated size may disagree with the data, which lets a test
            // write -1 or a wrong length.
            const int32_t size = raw.useDataSize ? static_cast<int32_t>(raw.data.size()) : raw.size;
            // The minor version is padded to two digits: major 0 and minor 8 give V0.08, minor 12
            // gives V0.12.
            s << raw.tag << " V" << raw.major << "." << (raw.minor < 10 ? "0" : "") << raw.minor << " Id " << raw.id
              << " Parent " << raw.parent << " Size " << size << "\n"
              << raw.data;
            continue;
        }
        if (c == 'm') {
            const Material& mat = f.materials[m++];
            // The size is a fixed figure here and for nodes, not the length of the lines below. A
            // test that needs a particular size in text has to use a RawChunk.
            s << "Mat1 V0.08 Id " << mat.id << " Parent " << mat.parent << " Size 00000100\n"
              << "mat# " << mat.number << "\nshader: " << mat.shader << "  facet: auto32\n"
              << "rgb " << mat.rgb[0] << "," << mat.rgb[1] << "," << mat.rgb[2] << "\n"
              << "alpha 1 ka " << mat.ka << " ks " << mat.ks << " exp " << mat.exp << " ior " << mat.ior << "\n";
            continue;
        }
        // Every letter other than 'r' and 'm' ends up here as a node.
        const Node& node = f.nodes[n++];
        s << node.tag << " " << VersionText(node.tag) << " Id " << node.id << " Parent " << node.parent
          << " Size 00000200\n"
          << "Name " << node.name << "," << node.dupCount << "\ncenter 0 0 0\nx axis 1 0 0\ny axis 0 1 0\n"
          << "z axis 0 0 1\nTransform\n";
        for (const auto& row : node.rows) s << row[0] << " " << row[1] << " " << row[2] << " " << row[3] << "\n";
        s << "0 0 0 1\n";
        if (node.tag == "PolH") {
            s << "World Vertices " << node.positions.size() / 3 << "\n";
            for (size_t i = 0; i < node.positions.size(); i += 3) {
                s << node.positions[i] << " " << node.positions[i + 1] << " " << node.positions[i + 2] << "\n";
            }
            s << "Texture Vertices " << node.uvs.size() / 2 << "\n";
            for (size_t i = 0; i < node.uvs.size(); i += 2) s << node.uvs[i] << " " << node.uvs[i + 1] << "\n";
            s << "Faces " << node.faces.size() << "\n";
            for (const Face& face : node.faces) {
                // The flags stay 0 even for a face marked as a hole, so in text it comes out as an
                // ordinary face.
                s << "Face verts " << face.corners.size() << " flags 0 mat " << face.material << "\n";
                for (const Corner& c : face.corners) s << "<" << c.pos << "," << c.uv << "> ";
                s << "\n";
            }
            s << "DrawFlags " << node.drawFlags << "\n";
        } else if (node.tag == "Lght") {
            s << node.lightKind << " light\ncolor " << node.color[0] << "," << node.color[1] << ","
              << node.color[2] << " cone angle " << node.cone << " inner angle " << node.inner << "\n";
        } else if (node.tag == "Came") {
            s << "camera settings\n";
        }
    }
    if (f.end) s << "END V1.00 Id 0 Parent 0 Size 0\n";
    return s.str();
}

/** Little-endian binary values. */
class Bytes {
public:
    // The type of the argument decides how many bytes are written, hence the casts at the calls:
    // int8_t(30) is one byte, a plain 30 would be four. The limit also rejects double and a 64-bit
    // size_t.
    template <typename T>
    Bytes& put(T v) {
        static_assert(sizeof(T) <= 4, "up to 32 bits");
        VorlixTest::PutValue(data, v);
        return *this;
    }
    // A 16-bit length comes first and no terminator follows, so "cube" takes 6 bytes. The length
    // has to fit into int16_t.
    Bytes& str(const std::string& s) {
        put<int16_t>(static_cast<int16_t>(s.size()));
        data += s;
        return *this;
    }
    std::string data;
};

// Appends 20 bytes for a four-letter tag: 4 + 2 + 2 + 4 + 4 + 4. The tag is not padded, so a
// shorter one must bring its own space, as "END " does.
inline void ChunkHeader(std::string& out, const std::string& tag, int16_t major, int16_t minor, uint32_t id,
                        uint32_t parent, int32_t size) {
    Bytes b;
    b.data = tag;
    b.put(major).put(minor).put(static_cast<int32_t>(id)).put(static_cast<int32_t>(parent)).put(size);
    out += b.data;
}

inline std::string ToBinary(const File& f) {
    std::string s = Header('B');
    size_t n = 0, m = 0, r = 0;
    for (char c : f.order) {
        if (c == 'r') {
            const RawChunk& raw = f.raws[r++];
            ChunkHeader(s, raw.tag, raw.major, raw.minor, raw.id, raw.parent,
                        raw.useDataSize ? static_cast<int32_t>(raw.data.size()) : raw.size);
            s += raw.data;
            continue;
        }
        // The body is collected apart from the output because the header before it states its
        // size.
        Bytes b;
        if (c == 'm') {
            const Material& mat = f.materials[m++];
            b.put(static_cast<int16_t>(mat.number)).put(mat.shader[0]).put('a').put(int8_t(30));
            b.put(mat.rgb[0]).put(mat.rgb[1]).put(mat.rgb[2]).put(1.f).put(mat.ka).put(mat.ks).put(mat.exp).put(mat.ior);
            // Without a texture the body is 37 bytes: 2 for the number, 3 single bytes and 8
            // floats. A path of 5 characters adds 3 + 2 + 5 + 16, giving 63.
            if (!mat.color.path.empty()) {
                b.put('t').put(':').put('x').str(mat.color.path);
                b.put(mat.color.offsetU).put(mat.color.offsetV).put(mat.color.scaleU).put(mat.color.scaleV);
            }
            ChunkHeader(s, "Mat1", 0, 8, mat.id, mat.parent, static_cast<int32_t>(b.data.size()));
            s += b.data;
            continue;
        }
        const Node& node = f.nodes[n++];
        b.put(node.dupCount).str(node.name);
        // These bytes stand between name and transformation, where the text form has its center
        // and axis lines; without them the rows would shift.
        b.data.append(48, '\0');
        // Twelve floats: unlike the text form, the binary one leaves out the constant fourth row.
        for (const auto& row : node.rows) {
            for (float v : row) b.put(v);
        }
        int16_t minor = node.tag == "Grou" ? 1 : node.tag == "PolH" ? 8 : 2;
        if (node.tag == "PolH") {
            b.put(static_cast<int32_t>(node.positions.size() / 3));
            for (float v : node.positions) b.put(v);
            b.put(static_cast<int32_t>(node.uvs.size() / 2));
            for (float v : node.uvs) b.put(v);
            b.put(static_cast<int32_t>(node.faces.size()));
            for (const Face& face : node.faces) {
                // A hole has no material field, so with four corners it takes 35 bytes instead of
                // 37. It still counts as an entry in the face count above.
                b.put(int8_t(face.hole ? 0x08 : 0)).put(static_cast<int16_t>(face.corners.size()));
                if (!face.hole) b.put(static_cast<int16_t>(face.material));
                for (const Corner& corner : face.corners) {
                    b.put(static_cast<int32_t>(corner.pos)).put(static_cast<int32_t>(corner.uv));
                }
            }
            b.put(static_cast<int32_t>(node.drawFlags));
        } else if (node.tag == "Came") {
            b.put(int16_t(0));
        }
        ChunkHeader(s, node.tag, 0, minor, node.id, node.parent, static_cast<int32_t>(b.data.size()));
        s += b.data;
    }
    if (f.end) ChunkHeader(s, "END ", 1, 0, 0, 0, 0);
    return s;
}

/** A unit cube with four texture corners; faces 0 to 2 use material 0, 3 to 5 material 1. */
inline Node Cube(uint32_t id, uint32_t parent, const std::string& name) {
    Node node;
    node.tag = "PolH";
    node.id = id;
    node.parent = parent;
    node.name = name;
    node.dupCount = 1;
    node.rows[0][3] = 2; // translation x
    // Corners 0 to 3 go round the square at z = 0, and corner i + 4 lies above corner i at z = 1.
    node.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    node.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    // Each quad runs counter-clockwise seen from outside: 0, 3, 2 of the first gives a normal
    // along -z. Reordering the indices can turn a face inward.
    const uint32_t quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (unsigned int i = 0; i < 6; ++i) {
        Face face;
        face.material = i < 3 ? 0 : 1;
        for (unsigned int k = 0; k < 4; ++k) face.corners.push_back({quads[i][k], k});
        node.faces.push_back(face);
    }
    return node;
}

inline Node Plain(const std::string& tag, uint32_t id, uint32_t parent, const std::string& name) {
    Node node;
    node.tag = tag;
    node.id = id;
    node.parent = parent;
    node.name = name;
    return node;
}

/** A group holding the two-material cube and a spot light, and a camera at the top level. */
inline File CubeScene() {
    File f;
    f.nodes.push_back(Plain("Grou", 1, 0, "grp"));
    f.nodes.back().rows[2][3] = 5;
    f.nodes.push_back(Cube(2, 1, "cube"));
    Material red;
    red.id = 3;
    // Both materials hang under the cube's id 2, and their numbers 0 and 1 are the ones its faces
    // use.
    red.parent = 2;
    red.number = 0;
    red.shader = "phong";
    red.rgb[0] = 1;
    red.ka = 0.25f;
    red.ks = 0.5f;
    red.exp = 20;
    red.ior = 1.5f;
    Material blue;
    blue.id = 4;
    blue.parent = 2;
    blue.number = 1;
    blue.rgb[2] = 1;
    f.materials = {red, blue};
    f.nodes.push_back(Plain("Lght", 5, 1, "lamp"));
    f.nodes.push_back(Plain("Came", 6, 0, "cam"));
    // Group, cube, the cube's two materials, lamp, camera: each parent is written before its
    // children. Adding a chunk to a list means adding its letter here.
    f.order = "nnmmnn";
    return f;
}

} // namespace COBTest

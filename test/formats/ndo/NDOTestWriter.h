// Writes Nendo files for the reader tests: polygon models and their winged edges.
#pragma once

#include <vorlix/vector3.h>

#include "support/BinaryWriter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace NDOTest {

struct EdgeLinks {
    uint32_t link[8] = {};
};

// A polygon model and its winged edges: every edge knows the face on each of
// its sides, the vertex each side starts at and the next edge around that face.
// An edge with a face on one side only names that face on both.
struct Model {
    std::vector<vxVector3D> vertices;
    std::vector<std::vector<uint32_t>> faces; // vertex loops
    std::vector<uint32_t> faceIds;            // one per face

    std::vector<EdgeLinks> Edges() const {
        struct Half {
            uint32_t edge;
            bool second;
        };
        std::vector<EdgeLinks> edges;
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> byEnds;
        std::vector<std::vector<Half>> halves(faces.size());
        std::vector<bool> twoSided;
        for (size_t f = 0; f < faces.size(); ++f) {
            const std::vector<uint32_t>& loop = faces[f];
            for (size_t k = 0; k < loop.size(); ++k) {
                const uint32_t a = loop[k], b = loop[(k + 1) % loop.size()];
                const auto it = byEnds.find({b, a});
                if (it != byEnds.end()) {
                    halves[f].push_back({it->second, true});
                    twoSided[it->second] = true;
                } else {
                    byEnds[{a, b}] = static_cast<uint32_t>(edges.size());
                    halves[f].push_back({static_cast<uint32_t>(edges.size()), false});
                    edges.emplace_back();
                    twoSided.push_back(false);
                }
            }
        }
        for (size_t f = 0; f < faces.size(); ++f) {
            const std::vector<uint32_t>& loop = faces[f];
            for (size_t k = 0; k < loop.size(); ++k) {
                const Half& h = halves[f][k];
                const uint32_t next = halves[f][(k + 1) % loop.size()].edge;
                uint32_t* l = edges[h.edge].link;
                if (!h.second) {
                    l[0] = loop[k];
                    l[2] = faceIds[f];
                    l[4] = next;
                    if (!twoSided[h.edge]) {
                        l[1] = loop[k];
                        l[3] = faceIds[f];
                        l[5] = next;
                    }
                } else {
                    l[1] = loop[k];
                    l[3] = faceIds[f];
                    l[5] = next;
                }
            }
        }
        return edges;
    }
};

inline Model Cube() {
    Model m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    m.faces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    m.faceIds = {0, 1, 2, 3, 4, 5};
    return m;
}

inline Model TwoTriangles() {
    Model m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.faces = {{0, 1, 2}, {0, 2, 3}};
    m.faceIds = {0, 1};
    return m;
}

// Writes a file of the given version text, big-endian, with the layout's
// widths: 16-bit counts and links up to 1.1, 32-bit from 1.2 and for unknown versions.
class NdoWriter {
public:
    NdoWriter(const std::string& version, uint8_t numObjects)
        : wide(version != "1.0" && version != "1.1"), hardFlag(version != "1.0") {
        data = "nendo " + version + std::string(wide ? 4 : 2, '\0');
        U8(numObjects);
    }

    NdoWriter& U8(uint8_t v) {
        VorlixTest::PutU8(data, v);
        return *this;
    }
    NdoWriter& U16(uint16_t v) {
        VorlixTest::PutU16BE(data, v);
        return *this;
    }
    NdoWriter& U32(uint32_t v) {
        VorlixTest::PutU32BE(data, v);
        return *this;
    }
    NdoWriter& Index(uint32_t v) { return wide ? U32(v) : U16(static_cast<uint16_t>(v)); }
    NdoWriter& F32(float f) {
        VorlixTest::PutF32BE(data, f);
        return *this;
    }

    NdoWriter& Empty() { return U8(0); }

    // The parts of an object slot, for files that break off or lie.
    NdoWriter& Name(const std::string& name) {
        U8(1).Index(static_cast<uint32_t>(name.size()));
        data += name;
        data.append(76, '\x55');
        return *this;
    }
    NdoWriter& EdgeTable(const std::vector<EdgeLinks>& edges) {
        Index(static_cast<uint32_t>(edges.size()));
        for (const EdgeLinks& e : edges) {
            for (uint32_t l : e.link) Index(l);
            if (hardFlag) U8(1);
            data.append(8, '\x7f');
        }
        return *this;
    }
    NdoWriter& Rest(const Model& m, bool extras = false) {
        Index(static_cast<uint32_t>(m.faces.size()));
        for (size_t f = 0; f < m.faces.size(); ++f) Index(static_cast<uint32_t>(f));
        Index(static_cast<uint32_t>(m.vertices.size()));
        for (size_t v = 0; v < m.vertices.size(); ++v) {
            Index(static_cast<uint32_t>(v));
            F32(m.vertices[v].x).F32(m.vertices[v].y).F32(m.vertices[v].z);
        }
        if (extras) {
            Index(2).Index(9).Index(9);
            Index(1).Index(9);
            // 3 x 2 texels in runs of 4 and 2.
            U8(1).U16(3).U16(2);
            U8(4).U8(1).U8(2).U8(3);
            U8(2).U8(1).U8(2).U8(3);
        } else {
            Index(0).Index(0).U8(0);
        }
        return *this;
    }
    NdoWriter& Object(const std::string& name, const Model& m, bool extras = false) {
        return Name(name).EdgeTable(m.Edges()).Rest(m, extras);
    }

    std::string data;

private:
    bool wide;
    bool hardFlag;
};

} // namespace NDOTest

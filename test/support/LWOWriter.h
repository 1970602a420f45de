// Big-endian IFF writing for LightWave object fixtures: primitives, chunks and
// sub-chunks, and a small object builder that writes one model as LWO2, LXOB
// or LWOB.
#pragma once

#include <vorlix/vector3.h>

#include "support/BinaryWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VorlixTest {
namespace Iff {

inline void U1(std::string& out, uint8_t v) {
    PutU8(out, v);
}
inline void U2(std::string& out, uint16_t v) {
    PutU16BE(out, v);
}
inline void U4(std::string& out, uint32_t v) {
    PutU32BE(out, v);
}
inline void I2(std::string& out, int16_t v) {
    PutI16BE(out, v);
}
inline void F4(std::string& out, float f) {
    PutF32BE(out, f);
}
inline void Vec(std::string& out, const vxVector3D& v) {
    F4(out, v.x);
    F4(out, v.y);
    F4(out, v.z);
}
/** A four-character code; shorter texts are padded with blanks. */
inline void Id(std::string& out, const std::string& id) {
    std::string s = id.substr(0, 4);
    s.resize(4, ' ');
    out += s;
}
/** A variable-length index: 2 bytes below 0xFF00, else 0xFF and 3 bytes (or always 4 with `wide`). */
inline void VX(std::string& out, uint32_t v, bool wide = false) {
    if (v < 0xFF00 && !wide) {
        U2(out, static_cast<uint16_t>(v));
    } else {
        U1(out, 0xFF);
        U1(out, static_cast<uint8_t>(v >> 16));
        U1(out, static_cast<uint8_t>(v >> 8));
        U1(out, static_cast<uint8_t>(v));
    }
}
/** A NUL-terminated string padded to an even size. */
inline void S0(std::string& out, const std::string& s) {
    out += s;
    out.push_back('\0');
    if (s.size() % 2 == 0) out.push_back('\0');
}
inline std::string Chunk(const std::string& id, const std::string& data) {
    std::string out;
    Id(out, id);
    U4(out, static_cast<uint32_t>(data.size()));
    return out + data;
}
inline std::string SubChunk(const std::string& id, const std::string& data) {
    std::string out;
    Id(out, id);
    U2(out, static_cast<uint16_t>(data.size()));
    return out + data;
}
/** "FORM", a size and the form type in front of the chunks. */
inline std::string Form(const std::string& type, const std::string& chunks) {
    std::string out = "FORM";
    U4(out, static_cast<uint32_t>(chunks.size() + 4));
    Id(out, type);
    return out + chunks;
}

// Chunk builders of LWO2 / LXOB.
inline std::string Layer(uint16_t number, const std::string& name, const vxVector3D& pivot = vxVector3D(),
                         int parent = -1) {
    std::string d;
    U2(d, number);
    U2(d, 0);
    Vec(d, pivot);
    S0(d, name);
    if (parent >= 0) U2(d, static_cast<uint16_t>(parent));
    return Chunk("LAYR", d);
}
inline std::string Points(const std::vector<vxVector3D>& points) {
    std::string d;
    for (const vxVector3D& p : points) Vec(d, p);
    return Chunk("PNTS", d);
}
inline std::string Polygons(const std::vector<std::vector<uint32_t>>& faces, const std::string& type = "FACE") {
    std::string d;
    Id(d, type);
    for (const auto& f : faces) {
        U2(d, static_cast<uint16_t>(f.size()));
        for (uint32_t i : f) VX(d, i);
    }
    return Chunk("POLS", d);
}
inline std::string Tags(const std::vector<std::string>& tags) {
    std::string d;
    for (const std::string& t : tags) S0(d, t);
    return Chunk("TAGS", d);
}
/** PTAG of the given type: (polygon, tag) pairs. */
inline std::string PolygonTags(const std::string& type, const std::vector<std::pair<uint32_t, uint16_t>>& tags) {
    std::string d;
    Id(d, type);
    for (const auto& t : tags) {
        VX(d, t.first);
        U2(d, t.second);
    }
    return Chunk("PTAG", d);
}
/** VMAP entries: point and values. */
inline std::string VertexMap(const std::string& type, uint16_t dim, const std::string& name,
                             const std::vector<std::pair<uint32_t, std::vector<float>>>& entries) {
    std::string d;
    Id(d, type);
    U2(d, dim);
    S0(d, name);
    for (const auto& e : entries) {
        VX(d, e.first);
        for (float f : e.second) F4(d, f);
    }
    return Chunk("VMAP", d);
}
struct PolyEntry {
    uint32_t point;
    uint32_t polygon;
    std::vector<float> values;
};
inline std::string PolyVertexMap(const std::string& type, uint16_t dim, const std::string& name,
                                 const std::vector<PolyEntry>& entries) {
    std::string d;
    Id(d, type);
    U2(d, dim);
    S0(d, name);
    for (const auto& e : entries) {
        VX(d, e.point);
        VX(d, e.polygon);
        for (float f : e.values) F4(d, f);
    }
    return Chunk("VMAD", d);
}
/** A SURF chunk: name, source and already written sub-chunks. */
inline std::string Surface(const std::string& name, const std::string& subChunks, const std::string& source = "") {
    std::string d;
    S0(d, name);
    S0(d, source);
    return Chunk("SURF", d + subChunks);
}
inline std::string FloatSub(const std::string& id, std::vector<float> values) {
    std::string d;
    for (float f : values) F4(d, f);
    return SubChunk(id, d);
}
inline std::string ColorSub(float r, float g, float b) {
    std::string d;
    F4(d, r);
    F4(d, g);
    F4(d, b);
    VX(d, 0);
    return SubChunk("COLR", d);
}
/** A BLOK with an IMAP header (ordinal, channel, optional enable flag) and image map sub-chunks. */
inline std::string ImageBlock(const std::string& ordinal, const std::string& channel, uint16_t clip,
                              const std::string& uvMap, uint16_t projection = 5, bool enabled = true) {
    std::string head;
    S0(head, ordinal);
    std::string chan;
    Id(chan, channel);
    head += SubChunk("CHAN", chan);
    std::string enab;
    U2(enab, enabled ? 1 : 0);
    head += SubChunk("ENAB", enab);
    std::string body = SubChunk("IMAP", head);
    std::string proj;
    U2(proj, projection);
    body += SubChunk("PROJ", proj);
    std::string imag;
    U2(imag, clip);
    body += SubChunk("IMAG", imag);
    std::string vmap;
    S0(vmap, uvMap);
    body += SubChunk("VMAP", vmap);
    return SubChunk("BLOK", body);
}
inline std::string StillClip(uint32_t index, const std::string& path) {
    std::string d;
    U4(d, index);
    std::string s;
    S0(s, path);
    return Chunk("CLIP", d + SubChunk("STIL", s));
}

/** The direction the spatial sort projects positions onto, rounded. */
inline vxVector3D SortDirection() {
    return vxVector3D(0.78687853f, 0.31686133f, 0.52956396f);
}

/** `count` separate triangles of distinct points, rows of 200, in the plane across `normal`
 *  through the origin: three points per triangle, spaced a unit apart. `u` and `v` become the
 *  plane's axes. */
inline void TrianglesInPlane(const vxVector3D& normal, uint32_t count, std::vector<vxVector3D>& points,
                             std::vector<std::vector<uint32_t>>& faces, vxVector3D& u, vxVector3D& v) {
    u = normal ^ vxVector3D(0, 0, 1);
    u.Normalize();
    v = normal ^ u;
    v.Normalize();
    for (uint32_t i = 0; i < count; ++i) {
        const float x = float(i % 200), y = float(i / 200);
        faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
        points.push_back(u * x + v * y);
        points.push_back(u * (x + 0.5f) + v * y);
        points.push_back(u * x + v * (y + 0.5f));
    }
}

/** One model for every flavour: points, faces, per-face surface names, an optional smoothing angle. */
struct Model {
    std::vector<vxVector3D> points;
    std::vector<std::vector<uint32_t>> faces;
    std::vector<std::string> surfaces;   // surface names, in tag order
    std::vector<uint16_t> faceSurface;   // per face: index into `surfaces`
    float smoothingAngle = 0.f;
    std::string layerName = "Box";

    /** LWO2 or LXOB (`form`) with one layer; `extra` chunks follow the polygons. */
    std::string Write2(const std::string& form = "LWO2", const std::string& extra = "") const {
        std::string c = Tags(surfaces);
        c += Layer(0, layerName);
        c += Points(points);
        c += Polygons(faces);
        std::vector<std::pair<uint32_t, uint16_t>> tags;
        for (size_t i = 0; i < faceSurface.size(); ++i) tags.emplace_back(static_cast<uint32_t>(i), faceSurface[i]);
        c += PolygonTags("SURF", tags);
        c += extra;
        for (const std::string& s : surfaces) {
            std::string sub = ColorSub(1.f, 0.5f, 0.25f);
            sub += FloatSub("DIFF", {0.8f});
            sub += FloatSub("SMAN", {smoothingAngle});
            c += Surface(s, sub);
        }
        return Form(form, c);
    }
    /** LWOB: points, polygons with 1-based surface numbers, surface names and surfaces. */
    std::string WriteB() const {
        std::string c = Points(points);
        std::string pols;
        for (size_t i = 0; i < faces.size(); ++i) {
            U2(pols, static_cast<uint16_t>(faces[i].size()));
            for (uint32_t k : faces[i]) U2(pols, static_cast<uint16_t>(k));
            I2(pols, static_cast<int16_t>(faceSurface[i] + 1));
        }
        c += Chunk("POLS", pols);
        std::string srfs;
        for (const std::string& s : surfaces) S0(srfs, s);
        c += Chunk("SRFS", srfs);
        for (const std::string& s : surfaces) {
            std::string d;
            S0(d, s);
            std::string colr;
            U1(colr, 255);
            U1(colr, 128);
            U1(colr, 64);
            U1(colr, 0);
            d += SubChunk("COLR", colr);
            std::string diff;
            U2(diff, 204);
            d += SubChunk("DIFF", diff);
            d += FloatSub("SMAN", {smoothingAngle});
            c += Chunk("SURF", d);
        }
        return Form("LWOB", c);
    }
};

/** A unit cube, six quads, two surfaces (top and bottom "Cap", the sides "Side"). */
inline Model Cube() {
    Model m;
    m.points = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(1, 1, 0), vxVector3D(0, 1, 0),
                vxVector3D(0, 0, 1), vxVector3D(1, 0, 1), vxVector3D(1, 1, 1), vxVector3D(0, 1, 1)};
    m.faces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    m.surfaces = {"Cap", "Side"};
    m.faceSurface = {0, 0, 1, 1, 1, 1};
    return m;
}

} // namespace Iff
} // namespace VorlixTest

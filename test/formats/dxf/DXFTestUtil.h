// Writes small DXF files for the tests, pair by pair.
#pragma once

#include "formats/dxf/DXFImporter.h"

#include "support/ImportHelpers.h"

#include <string>

namespace DXFTest {

struct Import : VorlixTest::MemoryImport<Vorlix::DXFImporter> {
    explicit Import(const std::string& data, unsigned int flags = vxProcess_ValidateDataStructure)
        : MemoryImport(data, "dxf", flags) {}
};

/** A DXF text built from (group code, value) pairs. */
struct Dxf {
    std::string text;

    Dxf& operator()(int code, const std::string& value) {
        text += std::to_string(code) + "\n" + value + "\n";
        return *this;
    }
    Dxf& operator()(int code, float value) {
        std::string s = std::to_string(value);
        return (*this)(code, s);
    }
    Dxf& raw(const std::string& lines) {
        text += lines;
        return *this;
    }
    Dxf& add(const Dxf& other) {
        text += other.text;
        return *this;
    }

    /** Corner `n` (0..3) of a 3DFACE or LINE. */
    Dxf& corner(int n, float x, float y, float z) {
        return (*this)(10 + n, x)(20 + n, y)(30 + n, z);
    }

    /** A triangle (corner 3 repeats corner 2) on a layer. */
    Dxf& triangle(const std::string& layer, float x = 0.f, float y = 0.f, float z = 0.f) {
        (*this)(0, "3DFACE")(8, layer);
        corner(0, x, y, z).corner(1, x + 1.f, y, z).corner(2, x, y + 1.f, z).corner(3, x, y + 1.f, z);
        return *this;
    }

    /** A POLYLINE header with flags and a layer; VERTEX records and SEQEND follow. */
    Dxf& polyline(int flags, const std::string& layer = "0") {
        return (*this)(0, "POLYLINE")(8, layer)(66, "1")(70, std::to_string(flags));
    }
    Dxf& vertex(float x, float y, float z, int flags = 0) {
        (*this)(0, "VERTEX")(10, x)(20, y)(30, z);
        if (flags) (*this)(70, std::to_string(flags));
        return *this;
    }
    /** A polyface face record with one-based indices given as text (so "-2" can be written). */
    Dxf& faceRecord(std::initializer_list<const char*> indices) {
        (*this)(0, "VERTEX")(10, 0.f)(20, 0.f)(30, 0.f)(70, "128");
        int code = 71;
        for (const char* i : indices) (*this)(code++, i);
        return *this;
    }
    Dxf& seqend() { return (*this)(0, "SEQEND"); }
};

/** A section of the given name around the body. */
inline Dxf Section(const std::string& name, const Dxf& body) {
    Dxf d;
    d(0, "SECTION")(2, name).add(body)(0, "ENDSEC");
    return d;
}

/** A whole file: the sections and the EOF marker. */
inline std::string File(std::initializer_list<Dxf> sections) {
    Dxf d;
    for (const Dxf& s : sections) d.add(s);
    d(0, "EOF");
    return d.text;
}

inline std::string Entities(const Dxf& body) {
    return File({Section("ENTITIES", body)});
}

// Every kind of entity the reader converts, a control group and a block insertion.
inline std::string MixedDrawing() {
    Dxf blocks = Dxf()(0, "BLOCK")(2, "B")(10, "1")(20, "0")(30, "0").triangle("b")(0, "ENDBLK");
    Dxf entities;
    entities.triangle("A");
    entities(0, "LINE")(8, "L").corner(0, 0, 0, 0).corner(1, 1, 1, 1);
    entities.polyline(64, "M").vertex(0, 0, 0, 192).vertex(1, 0, 0, 192).vertex(0, 1, 0, 192);
    entities.faceRecord({"1", "2", "3"}).seqend();
    entities(0, "3DFACE")(102, "{G")(5, "1")(102, "}").corner(0, 0, 0, 0).corner(1, 2, 0, 0).corner(2, 0, 2, 0);
    entities(0, "INSERT")(2, "B")(10, "2")(41, "2");
    return File({Section("HEADER", Dxf()(9, "$X")(1, "y")), Section("BLOCKS", blocks),
                 Section("ENTITIES", entities)});
}

} // namespace DXFTest

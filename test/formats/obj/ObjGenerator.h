// Deterministic generator of large OBJ files: several objects, each a grid of
// quads and triangle pairs with positions, normals and texture coordinates,
// in bands of different materials. Absolute, relative ("-1") and "a//c"
// index forms alternate between objects. scripts/gen_obj.py writes the same
// layout. Used by the OBJ tests and by bench/obj_import.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ObjGen {

// Generate streams OBJ text to a sink and returns totals that can be compared with what an
// importer reports. The text is computed from Options, the library name and the loop counters
// alone, so equal arguments give equal bytes. For each object the whole vertex grid is written
// before its faces, because both the absolute and the relative indices are derived from that
// grid's place in the running vertex count. MaterialLibrary makes the separate text that defines
// the mat_ names, so it has to be called with the same material count.
struct Options {
    unsigned int objects = 4;
    unsigned int cellsX = 50; // grid cells per object
    unsigned int cellsY = 50;
    // Used as a modulus, as bandRows is used as a divisor, so both must be above zero; cellsX and
    // cellsY divide the texture coordinates and must be above zero too.
    unsigned int materials = 3;
    unsigned int bandRows = 10; // rows of cells per material band
};

// Totals of what was written: faces is triangles plus quads, and corners is three per triangle
// plus four per quad. The normal and texture coordinate totals equal the vertex total, even for
// objects whose faces leave texture coordinates out.
struct Stats {
    size_t vertices = 0;
    size_t normals = 0;
    size_t texCoords = 0;
    size_t faces = 0;
    size_t triangles = 0;
    size_t quads = 0;
    size_t corners = 0;
    size_t objects = 0;
    size_t meshes = 0;
    size_t bytes = 0;
};

namespace Detail {

// Fixed-point decimal with six fraction digits.
inline void AppendFixed(std::string& out, int64_t micro) {
    // The sign is written apart because integer division drops it for small values: -250000 /
    // 1000000 is 0, yet the text must be "-0.250000".
    if (micro < 0) {
        out += '-';
        micro = -micro;
    }
    out += std::to_string(micro / 1000000);
    out += '.';
    const std::string frac = std::to_string(micro % 1000000);
    // Restores the leading zeros that to_string drops: 5000 becomes "0.005000", not "0.5000".
    out.append(6 - frac.size(), '0');
    out += frac;
}

// A smooth height field from integer arithmetic, the same in every language.
inline int64_t Height(unsigned int object, unsigned int i, unsigned int j) {
    // The modulo runs on unsigned values and 100 is subtracted after the cast, so a lies in
    // -100..99. For object 1, i 2, j 3: a is 84 - 100 = -16, b is 7, and the height is -16000 +
    // 1750 = -14250, written "-0.014250".
    const int64_t a = static_cast<int64_t>((i * 7u + j * 13u + object * 31u) % 200u) - 100;
    const int64_t b = static_cast<int64_t>((i * j + object) % 50u);
    return a * 1000 + b * 250;
}

inline void AppendIndex(std::string& out, int64_t index) {
    out += std::to_string(index);
}

} // namespace Detail

/** The material library the generated files name. */
inline std::string MaterialLibrary(unsigned int materials) {
    std::string out = "# generated material library\n";
    for (unsigned int m = 0; m < materials; ++m) {
        const unsigned int r = (m * 37u) % 100u, g = (m * 59u) % 100u, b = (m * 83u) % 100u;
        out += "newmtl mat_" + std::to_string(m) + "\n";
        out += "Ka 0.05 0.05 0.05\n";
        // Adding 100 and cutting the first digit keeps two digits: for m = 11, r is 407 % 100 = 7,
        // "107" becomes "07" and the value is 0.07, not 0.7.
        out += "Kd 0." + std::to_string(100u + r).substr(1) + " 0." + std::to_string(100u + g).substr(1) + " 0." +
               std::to_string(100u + b).substr(1) + "\n";
        out += "Ks 0.2 0.2 0.2\nNs " + std::to_string(10u + m) + "\nd 1\nillum 2\n";
        out += "map_Kd texture_" + std::to_string(m) + ".png\n\n";
    }
    return out;
}

/** Writes the OBJ text in pieces of about 1 MB to sink(const std::string&). */
template <typename Sink>
Stats Generate(const Options& o, const std::string& mtlName, Sink&& sink) {
    Stats st;
    std::string out;
    out.reserve(1u << 21);
    auto flush = [&](bool force) {
        if (force || out.size() >= (1u << 20)) {
            st.bytes += out.size();
            // The sink gets a reference to the buffer that is cleared right after, so it has to
            // use or copy the text before it returns.
            sink(out);
            out.clear();
        }
    };

    out += "# generated OBJ file\nmtllib " + mtlName + "\n";
    const unsigned int nx = o.cellsX + 1, ny = o.cellsY + 1;
    for (unsigned int obj = 0; obj < o.objects; ++obj) {
        out += "o part_" + std::to_string(obj) + "\n";
        ++st.objects;
        // Taken before this object's vertices are added to the total, so it is the number of
        // vertices in all earlier objects.
        const size_t base = st.vertices; // positions, normals and texture coordinates line up
        for (unsigned int j = 0; j < ny; ++j) {
            for (unsigned int i = 0; i < nx; ++i) {
                out += "v ";
                Detail::AppendFixed(out, static_cast<int64_t>(obj) * 3000000 + static_cast<int64_t>(i) * 10000);
                out += ' ';
                Detail::AppendFixed(out, Detail::Height(obj, i, j));
                out += ' ';
                Detail::AppendFixed(out, static_cast<int64_t>(j) * 10000);
                out += "\nvn ";
                Detail::AppendFixed(out, (static_cast<int64_t>(i % 7u) - 3) * 100000);
                out += ' ';
                Detail::AppendFixed(out, 900000);
                out += ' ';
                Detail::AppendFixed(out, (static_cast<int64_t>(j % 5u) - 2) * 100000);
                out += "\nvt ";
                Detail::AppendFixed(out, static_cast<int64_t>(i) * 1000000 / o.cellsX);
                out += ' ';
                Detail::AppendFixed(out, static_cast<int64_t>(j) * 1000000 / o.cellsY);
                out += '\n';
                flush(false);
            }
        }
        st.vertices += size_t(nx) * ny;
        st.normals += size_t(nx) * ny;
        st.texCoords += size_t(nx) * ny;

        // 0: "v/t/n" absolute, 1: relative, 2: "v//n" absolute.
        const unsigned int form = obj % 3u;
        const int64_t count = static_cast<int64_t>(nx) * ny;
        auto corner = [&](unsigned int i, unsigned int j) {
            // Rows run in j and columns in i, the order in which the vertices were written. With
            // nx = 51 and count = 2601, corner (2, 1) is local 53; in the second object that is
            // absolute 2601 + 53 + 1 = 2655 or relative 53 - 2601 = -2548, the same vertex.
            const int64_t local = static_cast<int64_t>(j) * nx + i; // 0-based within the object
            const int64_t absolute = static_cast<int64_t>(base) + local + 1;
            const int64_t relative = local - count; // -1 is the object's last vertex
            out += ' ';
            if (form == 1) {
                Detail::AppendIndex(out, relative);
                out += '/';
                Detail::AppendIndex(out, relative);
                out += '/';
                Detail::AppendIndex(out, relative);
            } else {
                Detail::AppendIndex(out, absolute);
                out += form == 0 ? "/" : "//";
                if (form == 0) {
                    Detail::AppendIndex(out, absolute);
                    out += '/';
                }
                Detail::AppendIndex(out, absolute);
            }
            ++st.corners;
        };

        // No material number can equal this value, so the first row of an object writes a usemtl
        // line even if the previous object ended with the same material.
        unsigned int lastMaterial = ~0u;
        for (unsigned int j = 0; j < o.cellsY; ++j) {
            // With the defaults, object 0 has five bands of materials 0, 1, 2, 0, 1. Each change
            // counts as a mesh, so a material that returns is counted again, while a single
            // material gives one mesh per object.
            const unsigned int material = (obj + j / o.bandRows) % o.materials;
            if (material != lastMaterial) {
                out += "usemtl mat_" + std::to_string(material) + "\n";
                lastMaterial = material;
                ++st.meshes;
            }
            for (unsigned int i = 0; i < o.cellsX; ++i) {
                // One cell in three along each row is split on the diagonal from (i, j) to (i + 1,
                // j + 1), with the quad's winding. A 50 by 50 grid has 833 such cells, so 1666
                // triangles and 1667 quads.
                if ((i + j) % 3u == 0) {
                    out += 'f';
                    corner(i, j);
                    corner(i + 1, j);
                    corner(i + 1, j + 1);
                    out += "\nf";
                    corner(i, j);
                    corner(i + 1, j + 1);
                    corner(i, j + 1);
                    out += '\n';
                    st.triangles += 2;
                    st.faces += 2;
                } else {
                    out += 'f';
                    corner(i, j);
                    corner(i + 1, j);
                    corner(i + 1, j + 1);
                    corner(i, j + 1);
                    out += '\n';
                    st.quads += 1;
                    st.faces += 1;
                }
                flush(false);
            }
        }
    }
    // Hands over the remainder below the piece size; the sink is therefore called at least once,
    // and the last piece may be empty.
    flush(true);
    return st;
}

} // namespace ObjGen

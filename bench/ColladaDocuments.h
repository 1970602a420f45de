// Generated Collada documents of the shapes exporters write, for the
// Collada benchmark (see collada_import.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace ColladaBench {

enum class Shape { Polygons, TriFans, Triangles, Skinned };

// Numbers as exporters print them: up to six significant digits.
inline void Num(std::string& out, double v) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%g", v);
    out.append(buffer, static_cast<size_t>(n));
}

inline void Int(std::string& out, long v) {
    out += std::to_string(v);
}

// A grid of side x side cells in the XY plane, rippled in Z.
struct Grid {
    int side;
    int Row() const { return side + 1; }
    int Points() const { return Row() * Row(); }
    int At(int x, int y) const { return y * Row() + x; }
    double X(int p) const { return 0.1 * (p % Row()); }
    double Y(int p) const { return 0.1 * (p / Row()); }
    double Z(int p) const { return 0.05 * std::sin(X(p) * 3.0) * std::cos(Y(p) * 2.0); }
};

inline void FloatSource(std::string& out, const std::string& id, const std::vector<double>& values, int stride,
                 std::initializer_list<const char*> params) {
    const size_t count = values.size() / static_cast<size_t>(stride);
    out += "        <source id=\"" + id + "\">\n          <float_array id=\"" + id + "-array\" count=\"" +
           std::to_string(values.size()) + "\">";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ' ';
        Num(out, values[i]);
    }
    out += "</float_array>\n          <technique_common>\n            <accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\">\n";
    for (const char* p : params) out += std::string("              <param name=\"") + p + "\" type=\"float\"/>\n";
    out += "            </accessor>\n          </technique_common>\n        </source>\n";
}

// Positions, normals and texture coordinates of the grid's points.
inline void GridSources(std::string& out, const Grid& g, bool uv) {
    std::vector<double> pos, nrm, tex;
    for (int p = 0; p < g.Points(); ++p) {
        pos.insert(pos.end(), {g.X(p), g.Y(p), g.Z(p)});
        const double nx = -0.15 * std::cos(g.X(p) * 3.0) * std::cos(g.Y(p) * 2.0);
        const double ny = 0.1 * std::sin(g.X(p) * 3.0) * std::sin(g.Y(p) * 2.0);
        const double length = std::sqrt(nx * nx + ny * ny + 1.0);
        nrm.insert(nrm.end(), {nx / length, ny / length, 1.0 / length});
        tex.insert(tex.end(), {static_cast<double>(p % g.Row()) / g.side, static_cast<double>(p / g.Row()) / g.side});
    }
    FloatSource(out, "grid-positions", pos, 3, {"X", "Y", "Z"});
    FloatSource(out, "grid-normals", nrm, 3, {"X", "Y", "Z"});
    if (uv) FloatSource(out, "grid-map", tex, 2, {"S", "T"});
    out += "        <vertices id=\"grid-vertices\">\n          <input semantic=\"POSITION\" "
           "source=\"#grid-positions\"/>\n        </vertices>\n";
}

inline void Inputs(std::string& out, bool uv) {
    out += "          <input semantic=\"VERTEX\" source=\"#grid-vertices\" offset=\"0\"/>\n"
           "          <input semantic=\"NORMAL\" source=\"#grid-normals\" offset=\"1\"/>\n";
    if (uv) out += "          <input semantic=\"TEXCOORD\" source=\"#grid-map\" offset=\"2\" set=\"0\"/>\n";
}

// The index group of one corner: the point for every input.
inline void Corner(std::string& out, int point, int inputs) {
    for (int k = 0; k < inputs; ++k) {
        out += ' ';
        Int(out, point);
    }
}

// Cell c's corners, counter-clockwise.
inline void CellCorners(const Grid& g, int c, int corners[4]) {
    const int x = c % g.side, y = c / g.side;
    corners[0] = g.At(x, y);
    corners[1] = g.At(x + 1, y);
    corners[2] = g.At(x + 1, y + 1);
    corners[3] = g.At(x, y + 1);
}

// Triangle t of the grid, two per cell.
inline void TriangleCorners(const Grid& g, int t, int corners[3]) {
    int cell[4];
    CellCorners(g, t / 2, cell);
    const bool second = t % 2;
    corners[0] = cell[0];
    corners[1] = cell[second ? 2 : 1];
    corners[2] = cell[second ? 3 : 2];
}

inline void Header(std::string& out) {
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "  <asset>\n    <contributor>\n      <authoring_tool>vorlix bench generator</authoring_tool>\n"
           "    </contributor>\n    <created>2024-01-01T00:00:00</created>\n"
           "    <modified>2024-01-01T00:00:00</modified>\n    <unit name=\"meter\" meter=\"1\"/>\n"
           "    <up_axis>Z_UP</up_axis>\n  </asset>\n";
    out += "  <library_effects>\n";
    for (int m = 0; m < 2; ++m) {
        out += "    <effect id=\"mat" + std::to_string(m) +
               "-effect\">\n      <profile_COMMON>\n        <technique sid=\"common\">\n          <phong>\n"
               "            <diffuse><color sid=\"diffuse\">0.8 0.8 0.8 1</color></diffuse>\n"
               "            <specular><color sid=\"specular\">0.5 0.5 0.5 1</color></specular>\n"
               "            <shininess><float sid=\"shininess\">50</float></shininess>\n"
               "          </phong>\n        </technique>\n      </profile_COMMON>\n    </effect>\n";
    }
    out += "  </library_effects>\n  <library_materials>\n";
    for (int m = 0; m < 2; ++m) {
        const std::string id = "mat" + std::to_string(m);
        out += "    <material id=\"" + id + "-material\" name=\"" + id + "\">\n      <instance_effect url=\"#" + id +
               "-effect\"/>\n    </material>\n";
    }
    out += "  </library_materials>\n";
}

inline std::string BindMaterials(int materials) {
    std::string s = "          <bind_material>\n            <technique_common>\n";
    for (int m = 0; m < materials; ++m) {
        const std::string id = "mat" + std::to_string(m);
        s += "              <instance_material symbol=\"" + id + "-material\" target=\"#" + id +
             "-material\">\n                <bind_vertex_input semantic=\"UVMap\" input_semantic=\"TEXCOORD\" "
             "input_set=\"0\"/>\n              </instance_material>\n";
    }
    return s + "            </technique_common>\n          </bind_material>\n";
}

constexpr int kBones = 60;

// The skin of the grid: bones along x, each position weighted to the two
// nearest bones.
inline void Controller(std::string& out, const Grid& g) {
    out += "  <library_controllers>\n    <controller id=\"rig-skin\" name=\"rig\">\n"
           "      <skin source=\"#grid-mesh\">\n"
           "        <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>\n"
           "        <source id=\"rig-joints\">\n          <Name_array id=\"rig-joints-array\" count=\"" +
           std::to_string(kBones) + "\">";
    for (int b = 0; b < kBones; ++b) out += (b ? " bone" : "bone") + std::to_string(b);
    out += "</Name_array>\n          <technique_common>\n            <accessor source=\"#rig-joints-array\" count=\"" +
           std::to_string(kBones) +
           "\" stride=\"1\">\n              <param name=\"JOINT\" type=\"name\"/>\n            </accessor>\n"
           "          </technique_common>\n        </source>\n";
    const double length = 0.1 * g.side;
    std::vector<double> binds;
    for (int b = 0; b < kBones; ++b) {
        const double x = length * b / (kBones - 1);
        binds.insert(binds.end(), {1, 0, 0, -x, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    out += "        <source id=\"rig-bind_poses\">\n          <float_array id=\"rig-bind_poses-array\" count=\"" +
           std::to_string(binds.size()) + "\">";
    for (size_t i = 0; i < binds.size(); ++i) {
        if (i) out += ' ';
        Num(out, binds[i]);
    }
    out += "</float_array>\n          <technique_common>\n            <accessor source=\"#rig-bind_poses-array\" "
           "count=\"" +
           std::to_string(kBones) +
           "\" stride=\"16\">\n              <param name=\"TRANSFORM\" type=\"float4x4\"/>\n"
           "            </accessor>\n          </technique_common>\n        </source>\n";
    std::vector<double> weights;
    std::string vcount, v;
    for (int p = 0; p < g.Points(); ++p) {
        const double at = g.X(p) / length * (kBones - 1);
        const int b = std::min(kBones - 2, static_cast<int>(at));
        const double t = std::min(1.0, at - b);
        if (p) vcount += ' ';
        vcount += '2';
        for (int k = 0; k < 2; ++k) {
            if (!v.empty()) v += ' ';
            Int(v, b + k);
            v += ' ';
            Int(v, static_cast<long>(weights.size()));
            weights.push_back(k ? t : 1 - t);
        }
    }
    FloatSource(out, "rig-weights", weights, 1, {"WEIGHT"});
    out += "        <joints>\n          <input semantic=\"JOINT\" source=\"#rig-joints\"/>\n"
           "          <input semantic=\"INV_BIND_MATRIX\" source=\"#rig-bind_poses\"/>\n        </joints>\n"
           "        <vertex_weights count=\"" +
           std::to_string(g.Points()) +
           "\">\n          <input semantic=\"JOINT\" source=\"#rig-joints\" offset=\"0\"/>\n"
           "          <input semantic=\"WEIGHT\" source=\"#rig-weights\" offset=\"1\"/>\n          <vcount>" +
           vcount + "</vcount>\n          <v>" + v + "</v>\n        </vertex_weights>\n      </skin>\n"
                                                     "    </controller>\n  </library_controllers>\n";
}

// One primitive element of count <p> elements; cornersOf(i, corners) gives
// the points of the i-th and returns how many.
template <typename CornersOf>
void ManyPrimitives(std::string& out, const char* element, int count, bool uv, CornersOf cornersOf) {
    out += std::string("        <") + element + " material=\"mat0-material\" count=\"" + std::to_string(count) +
           "\">\n";
    Inputs(out, uv);
    int corners[4];
    for (int i = 0; i < count; ++i) {
        const int n = cornersOf(i, corners);
        out += "          <p>";
        for (int k = 0; k < n; ++k) Corner(out, corners[k], uv ? 3 : 2);
        out += "</p>\n";
    }
    out += std::string("        </") + element + ">\n";
}

inline std::string GenerateFile(Shape shape, int size) {
    // Polygons: size triangles; the others: a grid of size x size cells.
    int side = size;
    if (shape == Shape::Polygons) side = static_cast<int>(std::ceil(std::sqrt(size / 2.0)));
    if (shape == Shape::TriFans) side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(size))));
    const Grid g{side};
    const bool uv = shape != Shape::Polygons;
    const int inputs = uv ? 3 : 2;

    std::string out;
    Header(out);
    out += "  <library_geometries>\n    <geometry id=\"grid-mesh\" name=\"grid\">\n      <mesh>\n";
    GridSources(out, g, uv);
    int corners[4];
    switch (shape) {
    case Shape::Polygons:
        ManyPrimitives(out, "polygons", size, uv, [&](int t, int* at) {
            TriangleCorners(g, t, at);
            return 3;
        });
        break;
    case Shape::TriFans:
        ManyPrimitives(out, "trifans", size, uv, [&](int c, int* at) {
            CellCorners(g, c % (side * side), at);
            return 4;
        });
        break;
    case Shape::Triangles:
        out += "        <triangles material=\"mat0-material\" count=\"" + std::to_string(2 * side * side) + "\">\n";
        Inputs(out, uv);
        out += "          <p>";
        for (int t = 0; t < 2 * side * side; ++t) {
            TriangleCorners(g, t, corners);
            for (int k = 0; k < 3; ++k) Corner(out, corners[k], inputs);
        }
        out += "</p>\n        </triangles>\n";
        break;
    case Shape::Skinned:
        // Two materials, in bands of rows.
        for (int m = 0; m < 2; ++m) {
            const int first = m * (side / 2) * side, last = m ? side * side : (side / 2) * side;
            out += "        <polylist material=\"mat" + std::to_string(m) + "-material\" count=\"" +
                   std::to_string(last - first) + "\">\n";
            Inputs(out, uv);
            out += "          <vcount>";
            for (int c = first; c < last; ++c) out += c > first ? " 4" : "4";
            out += "</vcount>\n          <p>";
            for (int c = first; c < last; ++c) {
                CellCorners(g, c, corners);
                for (int k = 0; k < 4; ++k) Corner(out, corners[k], inputs);
            }
            out += "</p>\n        </polylist>\n";
        }
        break;
    }
    out += "      </mesh>\n    </geometry>\n  </library_geometries>\n";
    if (shape == Shape::Skinned) Controller(out, g);

    out += "  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n";
    if (shape == Shape::Skinned) {
        const double step = 0.1 * side / (kBones - 1);
        out += "      <node id=\"Armature\" name=\"Armature\" type=\"NODE\">\n";
        for (int b = 0; b < kBones; ++b) {
            out += "<node id=\"Armature_bone" + std::to_string(b) + "\" name=\"bone" + std::to_string(b) +
                   "\" sid=\"bone" + std::to_string(b) + "\" type=\"JOINT\">\n<matrix sid=\"transform\">1 0 0 ";
            Num(out, b ? step : 0.0);
            out += " 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n";
        }
        for (int b = 0; b < kBones; ++b) out += "</node>\n";
        out += "      </node>\n      <node id=\"grid\" name=\"grid\" type=\"NODE\">\n"
               "        <matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n"
               "        <instance_controller url=\"#rig-skin\">\n          <skeleton>#Armature_bone0</skeleton>\n" +
               BindMaterials(2) + "        </instance_controller>\n      </node>\n";
    } else {
        out += "      <node id=\"grid\" name=\"grid\" type=\"NODE\">\n"
               "        <matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n"
               "        <instance_geometry url=\"#grid-mesh\" name=\"grid\">\n" +
               BindMaterials(1) + "        </instance_geometry>\n      </node>\n";
    }
    out += "    </visual_scene>\n  </library_visual_scenes>\n  <scene>\n"
           "    <instance_visual_scene url=\"#Scene\"/>\n  </scene>\n</COLLADA>\n";
    return out;
}

} // namespace ColladaBench

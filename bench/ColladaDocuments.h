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

// Builds complete Collada 1.4.1 documents as text in memory: GenerateFile takes a Shape and a size
// and returns the XML. The helpers append to one string in document order, and some leave elements
// open for a later step: GridScene and Tube leave the visual scene open, and GenerateFile closes
// it. The parts are tied together only by ids such as grid-mesh, rig-skin and mat0-material,
// spelled out again where they are referenced, so a renamed id must change at both ends. Meshes,
// skins and animations come from fixed formulas with no random input.
enum class Shape { Polygons, TriFans, Triangles, Skinned, Animated, SkinById, SkinBySid, Tube, InstancedSkin };

// Numbers as exporters print them: up to six significant digits.
inline void Num(std::string& out, double v) {
    // The longest %g text of a finite double, such as -1.23457e-308 with 13 characters, fits with
    // room to spare, so n is the full length and nothing is cut off.
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%g", v);
    out.append(buffer, static_cast<size_t>(n));
}

inline void Int(std::string& out, long v) {
    out += std::to_string(v);
}

// A grid of side x side cells in the XY plane, rippled in Z.
struct Grid {
    // Cells along one edge, at least 1, since texture coordinates and bone positions divide by
    // values made from it. Points are numbered row by row with x running fastest: side 2 has rows
    // of 3 and 9 points, and At(1, 2) is 2 * 3 + 1 = 7.
    int side;
    int Row() const { return side + 1; }
    int Points() const { return Row() * Row(); }
    int At(int x, int y) const { return y * Row() + x; }
    // X and Y undo At: the remainder by Row() is the column, the quotient the row, both spaced 0.1
    // apart. With side 2, point 7 is in column 1 and row 2, so it lies at x 0.1, y 0.2.
    double X(int p) const { return 0.1 * (p % Row()); }
    double Y(int p) const { return 0.1 * (p / Row()); }
    // GridSources holds the derivatives of this formula for its normals, so the two must change
    // together.
    double Z(int p) const { return 0.05 * std::sin(X(p) * 3.0) * std::cos(Y(p) * 2.0); }
};

// Writes the numbers as one array and an accessor that groups them into elements of `stride`. The
// stride must not be 0 and should divide the number of values, with one name in params for each
// number of an element. The array's id gets "-array" added to keep it distinct from the source's
// id, which the inputs refer to.
inline void FloatSource(std::string& out, const std::string& id, const std::vector<double>& values, int stride,
                 std::initializer_list<const char*> params) {
    // The array counts single numbers but the accessor counts elements: 12 values with stride 3
    // are written as 12 and 4.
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
    // All three lists hold one entry per point in point order, so a single index is valid in each
    // of them; Corner depends on this.
    std::vector<double> pos, nrm, tex;
    for (int p = 0; p < g.Points(); ++p) {
        pos.insert(pos.end(), {g.X(p), g.Y(p), g.Z(p)});
        // The normal of a height field is (-dz/dx, -dz/dy, 1) before scaling. In Z, dz/dx is 0.05
        // * 3 * cos(3x) * cos(2y), which gives the -0.15, and dz/dy is -0.05 * 2 * sin(3x) *
        // sin(2y), which gives the 0.1.
        const double nx = -0.15 * std::cos(g.X(p) * 3.0) * std::cos(g.Y(p) * 2.0);
        const double ny = 0.1 * std::sin(g.X(p) * 3.0) * std::sin(g.Y(p) * 2.0);
        // The 1.0 is the square of the z component, so the length is at least 1 and the divisions
        // below are well defined.
        const double length = std::sqrt(nx * nx + ny * ny + 1.0);
        nrm.insert(nrm.end(), {nx / length, ny / length, 1.0 / length});
        // Dividing by side, not by Row(), makes the last column and row reach exactly 1.
        tex.insert(tex.end(), {static_cast<double>(p % g.Row()) / g.side, static_cast<double>(p / g.Row()) / g.side});
    }
    FloatSource(out, "grid-positions", pos, 3, {"X", "Y", "Z"});
    FloatSource(out, "grid-normals", nrm, 3, {"X", "Y", "Z"});
    // When this source is left out, the TEXCOORD input must be too, so GridSources and
    // GridPrimitives have to get the same flag.
    if (uv) FloatSource(out, "grid-map", tex, 2, {"S", "T"});
    // A VERTEX input may not name the positions directly; it refers to this element, which does.
    out += "        <vertices id=\"grid-vertices\">\n          <input semantic=\"POSITION\" "
           "source=\"#grid-positions\"/>\n        </vertices>\n";
}

// The offsets set how many indices a corner has: 2 without texture coordinates, 3 with them.
// Corner must be called with the same number, or a reader would fall out of step in the index
// list. The source ids are fixed, so a mesh that uses these inputs has to name its sources to
// match, as Tube does.
inline void Inputs(std::string& out, bool uv) {
    out += "          <input semantic=\"VERTEX\" source=\"#grid-vertices\" offset=\"0\"/>\n"
           "          <input semantic=\"NORMAL\" source=\"#grid-normals\" offset=\"1\"/>\n";
    if (uv) out += "          <input semantic=\"TEXCOORD\" source=\"#grid-map\" offset=\"2\" set=\"0\"/>\n";
}

// The index group of one corner: the point for every input.
inline void Corner(std::string& out, int point, int inputs) {
    // Point 5 with 3 inputs becomes " 5 5 5". The leading space separates the groups and is
    // harmless at the start of a <p>.
    for (int k = 0; k < inputs; ++k) {
        out += ' ';
        Int(out, point);
    }
}

// Cell c's corners, counter-clockwise.
inline void CellCorners(const Grid& g, int c, int corners[4]) {
    // Valid for c from 0 to side * side - 1. With side 2, cell 3 is at x 1, y 1 and has the points
    // 4, 5, 8 and 7.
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
    // Both halves start at corner 0 and share the diagonal to corner 2: even t takes corners 0, 1,
    // 2 and odd t takes 0, 2, 3, which keeps the winding. With side 2, t = 7 is the second half of
    // cell 3, the points 4, 8 and 7.
    const bool second = t % 2;
    corners[0] = cell[0];
    corners[1] = cell[second ? 2 : 1];
    corners[2] = cell[second ? 3 : 2];
}

// The effects of the two materials: colours, or a diffuse and a specular
// texture each, through a surface and a sampler as exporters write them.
inline void Effects(std::string& out, bool textured) {
    if (textured) {
        out += "  <library_images>\n";
        for (int m = 0; m < 2; ++m) {
            for (const char* map : {"diffuse", "specular"}) {
                const std::string id = "mat" + std::to_string(m) + "_" + map;
                out += "    <image id=\"" + id + "_png\" name=\"" + id + "_png\">\n      <init_from>textures/" + id +
                       ".png</init_from>\n    </image>\n";
            }
        }
        out += "  </library_images>\n";
    }
    out += "  <library_effects>\n";
    for (int m = 0; m < 2; ++m) {
        const std::string id = "mat" + std::to_string(m);
        out += "    <effect id=\"" + id + "-effect\">\n      <profile_COMMON>\n";
        if (textured) {
            for (const char* map : {"diffuse", "specular"}) {
                // Must equal the image id written above. A texture resolves in steps: the
                // sampler's sid, from there the surface's sid, from there this image id.
                const std::string image = id + "_" + map + "_png";
                out += "        <newparam sid=\"" + image + "-surface\">\n          <surface type=\"2D\">\n"
                       "            <init_from>" + image + "</init_from>\n          </surface>\n        </newparam>\n"
                       "        <newparam sid=\"" + image + "-sampler\">\n          <sampler2D>\n            <source>" +
                       image + "-surface</source>\n          </sampler2D>\n        </newparam>\n";
            }
        }
        out += "        <technique sid=\"common\">\n          <phong>\n"
               "            <emission><color sid=\"emission\">0 0 0 1</color></emission>\n"
               "            <ambient><color sid=\"ambient\">0 0 0 1</color></ambient>\n";
        if (textured) {
            // UVMap is only a symbol here; BindMaterials ties it to TEXCOORD set 0, the set that
            // Inputs writes.
            out += "            <diffuse><texture texture=\"" + id + "_diffuse_png-sampler\" texcoord=\"UVMap\"/>"
                   "</diffuse>\n            <specular><texture texture=\"" + id + "_specular_png-sampler\" "
                   "texcoord=\"UVMap\"/></specular>\n";
        } else {
            out += "            <diffuse><color sid=\"diffuse\">0.8 0.8 0.8 1</color></diffuse>\n"
                   "            <specular><color sid=\"specular\">0.5 0.5 0.5 1</color></specular>\n";
        }
        out += "            <shininess><float sid=\"shininess\">50</float></shininess>\n"
               "            <index_of_refraction><float sid=\"index_of_refraction\">1</float></index_of_refraction>\n"
               "          </phong>\n        </technique>\n      </profile_COMMON>\n    </effect>\n";
    }
    out += "  </library_effects>\n";
}

// Opens the COLLADA root, which GenerateFile closes. Both materials are declared for every shape,
// even where the mesh uses only mat0.
inline void Header(std::string& out, bool textured) {
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "  <asset>\n    <contributor>\n      <authoring_tool>vorlix bench generator</authoring_tool>\n"
           "    </contributor>\n    <created>2024-01-01T00:00:00</created>\n"
           "    <modified>2024-01-01T00:00:00</modified>\n    <unit name=\"meter\" meter=\"1\"/>\n"
           "    <up_axis>Z_UP</up_axis>\n  </asset>\n";
    Effects(out, textured);
    out += "  <library_materials>\n";
    for (int m = 0; m < 2; ++m) {
        const std::string id = "mat" + std::to_string(m);
        out += "    <material id=\"" + id + "-material\" name=\"" + id + "\">\n      <instance_effect url=\"#" + id +
               "-effect\"/>\n    </material>\n";
    }
    out += "  </library_materials>\n";
}

// The symbol has to match the material attribute of the primitives, and the target the material's
// id from Header, so `materials` can be at most 2 and should cover those the mesh uses. The text
// is returned instead of appended so that callers can embed it in a longer expression.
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

// Shared by both rigs and by BoneAnimations. It must be at least 2, because bone spacing divides
// by one less.
constexpr int kBones = 60;

// One influence of a position: a bone and its weight.
struct Influence {
    int bone;
    double weight;
};

// How a skin names its joints: by the nodes' sids in a Name_array (the
// nodes' names are the sids too, as in the grid's rig), by their ids in an
// IDREF_array, or by sids that neither a name nor an id of a node repeats.
enum class JointNames { Sids, Ids, OwnSids };

// The skeleton's nodes: a chain of `bones` joints over `length` along x.
struct Skeleton {
    // BoneAnimations and Tube write ids made from it literally, "Armature_bone" and "Spine_bone0",
    // so a new prefix must be carried over there.
    std::string prefix; // of the ids
    int bones;
    double length;
    JointNames names;

    // The chain has one gap fewer than bones, so the last bone sits at the far end: 60 bones over
    // 5.9 are 0.1 apart.
    double Step() const { return length / (bones - 1); }

    std::string Id(int b) const { return prefix + "_bone" + std::to_string(b); }
    // For bone 3 with prefix Armature, Sids gives "bone3" as sid, name and joint. The other two
    // modes give sid "j3" and name "Bone.3"; their joint is "Armature_bone3" for Ids and "j3" for
    // OwnSids.
    std::string Sid(int b) const { return (names == JointNames::Sids ? "bone" : "j") + std::to_string(b); }
    std::string Name(int b) const { return names == JointNames::Sids ? Sid(b) : "Bone." + std::to_string(b); }
    std::string Joint(int b) const { return names == JointNames::Ids ? Id(b) : Sid(b); }

    // The joints are nested, each inside the one before, so their closing tags can only be written
    // once the last has been opened.
    void Nodes(std::string& out) const {
        out += "      <node id=\"" + prefix + "\" name=\"" + prefix + "\" type=\"NODE\">\n";
        for (int b = 0; b < bones; ++b) {
            out += "<node id=\"" + Id(b) + "\" name=\"" + Name(b) + "\" sid=\"" + Sid(b) +
                   "\" type=\"JOINT\">\n<matrix sid=\"transform\">1 0 0 ";
            // The fourth number of the row-major matrix is the x translation relative to the
            // parent. Bone 0 stays at the origin and the steps add up, putting bone b at b *
            // Step(), the place that Controller's bind matrices assume.
            Num(out, b ? Step() : 0.0);
            out += " 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n";
        }
        for (int b = 0; b < bones; ++b) out += "</node>\n";
        out += "      </node>\n";
    }
};

// A skin controller `id` of geometry `mesh`: the skeleton's joints, each
// bound at its place along x, and the influences of each position.
inline void Controller(std::string& out, const std::string& id, const std::string& mesh, const Skeleton& rig,
                       const std::vector<std::vector<Influence>>& influences) {
    // The kind of array and the accessor's param type below must agree: they tell a reader whether
    // to look the joints up by id or by sid.
    const char* array = rig.names == JointNames::Ids ? "IDREF_array" : "Name_array";
    const char* type = rig.names == JointNames::Ids ? "IDREF" : "name";
    out += "    <controller id=\"" + id + "-skin\" name=\"" + id + "\">\n      <skin source=\"#" + mesh +
           "\">\n        <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>\n"
           "        <source id=\"" + id + "-joints\">\n          <" + array + " id=\"" + id +
           "-joints-array\" count=\"" + std::to_string(rig.bones) + "\">";
    for (int b = 0; b < rig.bones; ++b) out += (b ? " " : "") + rig.Joint(b);
    out += std::string("</") + array + ">\n          <technique_common>\n            <accessor source=\"#" + id +
           "-joints-array\" count=\"" + std::to_string(rig.bones) +
           "\" stride=\"1\">\n              <param name=\"JOINT\" type=\"" + type + "\"/>\n            </accessor>\n"
           "          </technique_common>\n        </source>\n";
    std::vector<double> binds;
    for (int b = 0; b < rig.bones; ++b) {
        // The inverse of the bone's rest transform, row by row: a shift by minus its x. With 60
        // bones over 5.9, bone 2 rests at 0.2 and gets -0.2. Together with the rest pose this
        // cancels to identity, so the unposed mesh keeps its shape.
        binds.insert(binds.end(), {1, 0, 0, -rig.length * b / (rig.bones - 1), 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
    out += "        <source id=\"" + id + "-bind_poses\">\n          <float_array id=\"" + id +
           "-bind_poses-array\" count=\"" + std::to_string(binds.size()) + "\">";
    for (size_t i = 0; i < binds.size(); ++i) {
        if (i) out += ' ';
        Num(out, binds[i]);
    }
    out += "</float_array>\n          <technique_common>\n            <accessor source=\"#" + id +
           "-bind_poses-array\" count=\"" + std::to_string(rig.bones) +
           "\" stride=\"16\">\n              <param name=\"TRANSFORM\" type=\"float4x4\"/>\n"
           "            </accessor>\n          </technique_common>\n        </source>\n";
    // Weights are not shared: each influence adds its own entry. Two positions with two influences
    // each, on bones 0 and 1, give vcount "2 2" and v "0 0 1 1 0 2 1 3", pairs of bone and weight
    // index.
    std::vector<double> weights;
    std::string vcount, v;
    for (size_t p = 0; p < influences.size(); ++p) {
        if (p) vcount += ' ';
        // A position without influences still writes a 0 here, which keeps vcount at one entry per
        // position; v then gets nothing for it.
        Int(vcount, static_cast<long>(influences[p].size()));
        for (const Influence& influence : influences[p]) {
            if (!v.empty()) v += ' ';
            Int(v, influence.bone);
            v += ' ';
            // The size before the push is the index that the new weight will have.
            Int(v, static_cast<long>(weights.size()));
            weights.push_back(influence.weight);
        }
    }
    // Can only be written after the loop that fills the weights, yet has to come before the
    // elements that use it; this is why vcount and v are gathered in strings of their own.
    FloatSource(out, id + "-weights", weights, 1, {"WEIGHT"});
    out += "        <joints>\n          <input semantic=\"JOINT\" source=\"#" + id + "-joints\"/>\n"
           "          <input semantic=\"INV_BIND_MATRIX\" source=\"#" + id + "-bind_poses\"/>\n        </joints>\n"
           "        <vertex_weights count=\"" + std::to_string(influences.size()) +
           "\">\n          <input semantic=\"JOINT\" source=\"#" + id + "-joints\" offset=\"0\"/>\n"
           "          <input semantic=\"WEIGHT\" source=\"#" + id + "-weights\" offset=\"1\"/>\n          <vcount>" +
           vcount + "</vcount>\n          <v>" + v + "</v>\n        </vertex_weights>\n      </skin>\n"
           "    </controller>\n";
}

// The skin of the grid: bones along x, each position weighted to the two
// nearest bones.
inline void GridController(std::string& out, const Grid& g, const Skeleton& rig) {
    std::vector<std::vector<Influence>> influences(static_cast<size_t>(g.Points()));
    for (int p = 0; p < g.Points(); ++p) {
        // The position measured in bones: at side 10 the length is 1, so a point at x 0.5 is at
        // 0.5 * 59 = 29.5, halfway between bones 29 and 30.
        const double at = g.X(p) / rig.length * (rig.bones - 1);
        // On the right edge `at` is 59, and b + 1 would be past the last bone. Capping b at 58
        // gives that edge weight 0 on bone 58 and 1 on bone 59.
        const int b = std::min(rig.bones - 2, static_cast<int>(at));
        // Rounding may bring the last column slightly past 1, which would make the other weight
        // negative.
        const double t = std::min(1.0, at - b);
        // Zero weights are kept, so every position has exactly two influences that sum to 1.
        influences[static_cast<size_t>(p)] = {{b, 1 - t}, {b + 1, t}};
    }
    out += "  <library_controllers>\n";
    Controller(out, "rig", "grid-mesh", rig, influences);
    out += "  </library_controllers>\n";
}

constexpr int kFrames = 60;

// A sampled matrix animation of every bone, one key per frame at 24 frames
// per second: the bone turns about z and back.
inline void BoneAnimations(std::string& out, const Grid& g) {
    // Has to equal Step() of the Armature rig that GenerateFile builds, or the animation would
    // pull the bones away from their rest spacing.
    const double step = 0.1 * g.side / (kBones - 1);
    out += "  <library_animations>\n";
    for (int b = 0; b < kBones; ++b) {
        const std::string id = "Armature_bone" + std::to_string(b) + "_pose_matrix";
        std::vector<double> times, matrices;
        std::string interpolations;
        for (int f = 0; f < kFrames; ++f) {
            times.push_back(f / 24.0);
            // One full sine cycle over the 60 frames, swinging up to 0.3 radians either way; the
            // 0.1 * b shifts the phase from bone to bone, so the chain moves as a wave.
            const double angle = 0.3 * std::sin(6.2831853 * f / kFrames + 0.1 * b);
            const double c = std::cos(angle), s = std::sin(angle);
            // The key replaces the node's whole matrix, so the offset to the parent has to be
            // repeated beside the rotation.
            matrices.insert(matrices.end(), {c, -s, 0, b ? step : 0.0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
            interpolations += f ? " LINEAR" : "LINEAR";
        }
        // The channel at the end of this element targets the node's id followed by "/transform",
        // the sid that Skeleton::Nodes gives the matrix.
        out += "    <animation id=\"" + id + "\" name=\"Armature\">\n";
        FloatSource(out, id + "-input", times, 1, {"TIME"});
        out += "        <source id=\"" + id + "-output\">\n          <float_array id=\"" + id +
               "-output-array\" count=\"" + std::to_string(matrices.size()) + "\">";
        for (size_t i = 0; i < matrices.size(); ++i) {
            if (i) out += ' ';
            Num(out, matrices[i]);
        }
        out += "</float_array>\n          <technique_common>\n            <accessor source=\"#" + id +
               "-output-array\" count=\"" + std::to_string(kFrames) + "\" stride=\"16\">\n"
               "              <param name=\"TRANSFORM\" type=\"float4x4\"/>\n            </accessor>\n"
               "          </technique_common>\n        </source>\n        <source id=\"" + id +
               "-interpolation\">\n          <Name_array id=\"" + id + "-interpolation-array\" count=\"" +
               std::to_string(kFrames) + "\">" + interpolations +
               "</Name_array>\n          <technique_common>\n            <accessor source=\"#" + id +
               "-interpolation-array\" count=\"" + std::to_string(kFrames) +
               "\" stride=\"1\">\n              <param name=\"INTERPOLATION\" type=\"name\"/>\n"
               "            </accessor>\n          </technique_common>\n        </source>\n"
               "        <sampler id=\"" + id + "-sampler\">\n          <input semantic=\"INPUT\" source=\"#" + id +
               "-input\"/>\n          <input semantic=\"OUTPUT\" source=\"#" + id +
               "-output\"/>\n          <input semantic=\"INTERPOLATION\" source=\"#" + id +
               "-interpolation\"/>\n        </sampler>\n        <channel source=\"#" + id +
               "-sampler\" target=\"Armature_bone" + std::to_string(b) + "/transform\"/>\n    </animation>\n";
    }
    out += "  </library_animations>\n";
}

// One primitive element of count <p> elements; cornersOf(i, corners) gives
// the points of the i-th and returns how many.
template <typename CornersOf>
void ManyPrimitives(std::string& out, const char* element, int count, bool uv, CornersOf cornersOf) {
    out += std::string("        <") + element + " material=\"mat0-material\" count=\"" + std::to_string(count) +
           "\">\n";
    Inputs(out, uv);
    // cornersOf may write and return at most 4 points.
    int corners[4];
    for (int i = 0; i < count; ++i) {
        const int n = cornersOf(i, corners);
        out += "          <p>";
        for (int k = 0; k < n; ++k) Corner(out, corners[k], uv ? 3 : 2);
        out += "</p>\n";
    }
    out += std::string("        </") + element + ">\n";
}

// The grid's polylist of quads in two materials, in bands of rows.
inline void TwoMaterialQuads(std::string& out, const Grid& g, bool uv) {
    const int side = g.side;
    int corners[4];
    for (int m = 0; m < 2; ++m) {
        // Cells are numbered by rows, so each band is one unbroken range. Side 5 splits after 5 /
        // 2 = 2 rows: cells 0 to 9 get mat0 and 10 to 24 get mat1. The odd row goes to the second
        // band, and with side 1 the first is empty.
        const int first = m * (side / 2) * side, last = m ? side * side : (side / 2) * side;
        out += "        <polylist material=\"mat" + std::to_string(m) + "-material\" count=\"" +
               std::to_string(last - first) + "\">\n";
        Inputs(out, uv);
        out += "          <vcount>";
        for (int c = first; c < last; ++c) out += c > first ? " 4" : "4";
        out += "</vcount>\n          <p>";
        for (int c = first; c < last; ++c) {
            CellCorners(g, c, corners);
            for (int k = 0; k < 4; ++k) Corner(out, corners[k], uv ? 3 : 2);
        }
        out += "</p>\n        </polylist>\n";
    }
}

// The grid's primitives in the form of the shape.
inline void GridPrimitives(std::string& out, Shape shape, int size, const Grid& g, bool uv) {
    const int side = g.side;
    int corners[4];
    switch (shape) {
    case Shape::Polygons:
        // Here size is the number of triangles, which may end partway through the grid;
        // GenerateFile picks a side large enough for all of them.
        ManyPrimitives(out, "polygons", size, uv, [&](int t, int* at) {
            TriangleCorners(g, t, at);
            return 3;
        });
        break;
    case Shape::TriFans:
        // A fan over four corners makes the triangles 0, 1, 2 and 0, 2, 3, the same split as
        // TriangleCorners.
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
            for (int k = 0; k < 3; ++k) Corner(out, corners[k], uv ? 3 : 2);
        }
        out += "</p>\n        </triangles>\n";
        break;
    // Takes the rigged grid shapes. Tube does not get here, as GenerateFile handles it separately.
    default:
        TwoMaterialQuads(out, g, uv);
        break;
    }
}

constexpr int kTubeSegments = 16;
constexpr int kInstances = 8;

// A tube of `rings` rings of kTubeSegments points along x, as one
// <triangles>, skinned to a chain of bones along it, each position to the
// (up to) four nearest bones.
inline void Tube(std::string& out, int rings) {
    // Needs at least 2 rings: the texture coordinates divide by rings - 1, and a single ring would
    // give the skeleton length 0.
    const int points = rings * kTubeSegments;
    const double pi = 3.14159265358979;
    std::vector<double> pos, nrm, tex;
    for (int p = 0; p < points; ++p) {
        const int r = p / kTubeSegments, s = p % kTubeSegments;
        const double a = 2 * pi * s / kTubeSegments;
        pos.insert(pos.end(), {0.05 * r, 0.3 * std::cos(a), 0.3 * std::sin(a)});
        nrm.insert(nrm.end(), {0.0, std::cos(a), std::sin(a)});
        tex.insert(tex.end(), {static_cast<double>(s) / kTubeSegments, static_cast<double>(r) / (rings - 1)});
    }
    out += "  <library_geometries>\n    <geometry id=\"tube-mesh\" name=\"tube\">\n      <mesh>\n";
    // The grid's ids are reused because Inputs refers to them by fixed names.
    FloatSource(out, "grid-positions", pos, 3, {"X", "Y", "Z"});
    FloatSource(out, "grid-normals", nrm, 3, {"X", "Y", "Z"});
    FloatSource(out, "grid-map", tex, 2, {"S", "T"});
    out += "        <vertices id=\"grid-vertices\">\n          <input semantic=\"POSITION\" "
           "source=\"#grid-positions\"/>\n        </vertices>\n";
    const int triangles = 2 * (rings - 1) * kTubeSegments;
    out += "        <triangles material=\"mat0-material\" count=\"" + std::to_string(triangles) + "\">\n";
    Inputs(out, true);
    out += "          <p>";
    for (int r = 0; r + 1 < rings; ++r) {
        for (int s = 0; s < kTubeSegments; ++s) {
            // The remainder closes the tube: after segment 15, b is segment 0 of the same ring, so
            // no points are doubled at the seam.
            const int a = r * kTubeSegments + s, b = r * kTubeSegments + (s + 1) % kTubeSegments;
            const int c = a + kTubeSegments, d = b + kTubeSegments;
            // This order winds the triangles outward, in agreement with the normals.
            for (int corner : {a, b, d, a, d, c}) Corner(out, corner, 3);
        }
    }
    out += "</p>\n        </triangles>\n      </mesh>\n    </geometry>\n  </library_geometries>\n";

    const Skeleton rig{"Spine", kBones, 0.05 * (rings - 1), JointNames::Sids};
    std::vector<std::vector<Influence>> influences(static_cast<size_t>(points));
    for (int p = 0; p < points; ++p) {
        // Ring r lies at 0.05 * r, so this runs from 0 at the first ring to 59 at the last.
        const double at = 0.05 * (p / kTubeSegments) / rig.length * (rig.bones - 1);
        const int nearest = static_cast<int>(at);
        double sum = 0;
        std::vector<Influence>& of = influences[static_cast<size_t>(p)];
        for (int b = std::max(0, nearest - 1); b <= std::min(rig.bones - 1, nearest + 2); ++b) {
            // The weight falls linearly to 0 at a distance of 2 bones. At 10.25, bones 9 to 12 get
            // 0.375, 0.875, 0.625 and 0.125. At exactly 10, bone 12 gets 0 and is dropped, leaving
            // three influences.
            const double w = 1.0 - std::fabs(at - b) / 2.0;
            if (w <= 0) continue;
            of.push_back({b, w});
            sum += w;
        }
        // Scales the weights to a sum of 1; in the example at 10.25 the sum is 2, so bone 10 ends
        // with 0.4375. The sum is above 0 because the bone at `nearest` is less than 2 away.
        for (Influence& influence : of) influence.weight /= sum;
    }
    out += "  <library_controllers>\n";
    Controller(out, "tube", "tube-mesh", rig, influences);
    out += "  </library_controllers>\n  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n";
    rig.Nodes(out);
    // Placed beside the skeleton in the scene left open above. The controller id is the "tube"
    // passed to Controller with "-skin" added.
    out += "      <node id=\"tube\" name=\"tube\" type=\"NODE\">\n"
           "        <matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n"
           "        <instance_controller url=\"#tube-skin\">\n          <skeleton>#Spine_bone0</skeleton>\n" +
           BindMaterials(1) + "        </instance_controller>\n      </node>\n";
}

// The visual scene of a grid shape: the grid's node (and the skeleton) or,
// for InstancedSkin, kInstances nodes that instance a library node holding
// the skin.
inline void GridScene(std::string& out, Shape shape, const Skeleton& rig) {
    // Two materials are bound because the rigged grids are drawn by TwoMaterialQuads. The static
    // shapes return below without using this text.
    const std::string skin = "        <instance_controller url=\"#rig-skin\">\n          <skeleton>#" + rig.Id(0) +
                             "</skeleton>\n" + BindMaterials(2) + "        </instance_controller>\n";
    // The library node must be complete before the visual scenes open, since libraries are
    // siblings under the root.
    if (shape == Shape::InstancedSkin) {
        out += "  <library_nodes>\n    <node id=\"character\" name=\"character\" type=\"NODE\">\n" + skin +
               "    </node>\n  </library_nodes>\n";
    }
    out += "  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n";
    if (shape == Shape::Polygons || shape == Shape::TriFans || shape == Shape::Triangles) {
        out += "      <node id=\"grid\" name=\"grid\" type=\"NODE\">\n"
               "        <matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n"
               "        <instance_geometry url=\"#grid-mesh\" name=\"grid\">\n" +
               BindMaterials(1) + "        </instance_geometry>\n      </node>\n";
        return;
    }
    // Written once even for InstancedSkin, so all copies follow the same skeleton.
    rig.Nodes(out);
    if (shape != Shape::InstancedSkin) {
        out += "      <node id=\"grid\" name=\"grid\" type=\"NODE\">\n"
               "        <matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n" +
               skin + "      </node>\n";
        return;
    }
    for (int i = 0; i < kInstances; ++i) {
        out += "      <node id=\"copy" + std::to_string(i) + "\" name=\"copy" + std::to_string(i) +
               "\" type=\"NODE\">\n        <matrix sid=\"transform\">1 0 0 0 0 1 0 ";
        // This is the eighth number of the row-major matrix, the y translation, so the copies
        // stand at 0, 2 and so on up to 14.
        Int(out, 2 * i);
        out += " 0 0 1 0 0 0 0 1</matrix>\n        <instance_node url=\"#character\"/>\n      </node>\n";
    }
}

// The meaning of size depends on the shape: triangles for Polygons, fans for TriFans, rings for
// Tube and cells along one edge for the rest. It should be at least 1, and at least 2 for Tube.
inline std::string GenerateFile(Shape shape, int size) {
    std::string out;
    Header(out, shape == Shape::Animated);
    if (shape == Shape::Tube) {
        Tube(out, size);
    } else {
        // Polygons: size triangles; the others: a grid of size x size cells.
        int side = size;
        // Two triangles per cell, rounded up so that the grid holds at least size of them: 100
        // needs sqrt(50), about 7.07, so side 8 offers 128 and the first 100 are written.
        if (shape == Shape::Polygons) side = static_cast<int>(std::ceil(std::sqrt(size / 2.0)));
        if (shape == Shape::TriFans) side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(size))));
        const Grid g{side};
        const bool uv = shape != Shape::Polygons;
        out += "  <library_geometries>\n    <geometry id=\"grid-mesh\" name=\"grid\">\n      <mesh>\n";
        GridSources(out, g, uv);
        GridPrimitives(out, shape, size, g, uv);
        out += "      </mesh>\n    </geometry>\n  </library_geometries>\n";
        const JointNames names = shape == Shape::SkinById    ? JointNames::Ids
                                 : shape == Shape::SkinBySid ? JointNames::OwnSids
                                                             : JointNames::Sids;
        // 0.1 * side is the x of the grid's last column, so the bones span its whole width.
        const Skeleton rig{"Armature", kBones, 0.1 * side, names};
        const bool rigged = shape != Shape::Polygons && shape != Shape::TriFans && shape != Shape::Triangles;
        if (rigged) GridController(out, g, rig);
        if (shape == Shape::Animated) BoneAnimations(out, g);
        GridScene(out, shape, rig);
    }
    // Closes the visual scene that Tube or GridScene left open, then the root from Header.
    out += "    </visual_scene>\n  </library_visual_scenes>\n  <scene>\n"
           "    <instance_visual_scene url=\"#Scene\"/>\n  </scene>\n</COLLADA>\n";
    return out;
}

} // namespace ColladaBench

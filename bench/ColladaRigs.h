// Skinned, animated Collada documents written the way DCC exporters write
// them, for the Collada benchmark (see collada_import.cpp): a biped skeleton
// of 65 joints with long names, a skinned tube over it in one or two
// materials, a sampled animation of every joint, and what such files carry
// besides: an asset with contributor, unit and up axis, <extra> technique
// blocks on effects, geometries, controllers and nodes, attribute noise, and
// numbers as the exporter prints them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace ColladaRigs {

// How an exporter prints a number.
enum class Digits {
    Seven,   // up to seven significant digits: "0.7071068", "-4.371139e-08"
    Fixed,   // six decimals: "1.000000", "-0.707107"
    Sixteen, // what a double holds: "0.7071067811865476"
};

// How a node's transform and its animation are written.
enum class Steps {
    Matrix, // <matrix sid="transform">, one channel of 16 values a key
    TRS,    // <translate>, three <rotate>, <scale>; a channel per step, Bezier keys with tangents
};

// How the faces of the tube are written.
enum class Faces {
    PolyList,  // quads in one <polylist>, with their <vcount>
    Triangles, // two triangles a quad in one <triangles>
    Polygons,  // a <polygons> of one <p> a quad
};

struct Style {
    const char* name;
    Digits digits;
    Steps steps;
    bool jointsById;   // the skin names its joints by node id (IDREF_array), not by sid
    bool linePerValue; // arrays break after each element (and keys after each value)
    int materials;     // parts of the tube, each in its own material
    int instances;     // 0: the skin's node is in the scene; else a library node that many nodes instance
    int keys;          // per channel
    int segments;      // points of a ring of the tube
    int parts = 1;     // skinned tubes, each its own geometry, controller and node
    Faces faces = Faces::PolyList;
    int influences = 4; // at most, of a point: the nearest joints along the list, weighted by distance
};

// Matrix steps and keys, seven digits, joints by sid, in two materials.
inline Style MatrixRig() {
    return {"MatrixRig", Digits::Seven, Steps::Matrix, false, false, 2, 0, 60, 24};
}
// Translate/rotate/scale steps, Bezier channels per step, joints by sid.
inline Style StepRig() {
    return {"StepRig", Digits::Seven, Steps::TRS, false, false, 1, 0, 24, 24, 1, Faces::Triangles};
}
// Joints by node id, six decimals, one element a line.
inline Style IdRig() {
    return {"IdRig", Digits::Fixed, Steps::Matrix, true, true, 1, 0, 30, 24};
}
// The skinned node in a library node, instanced by four nodes of the scene.
inline Style InstancedRig() {
    return {"InstancedRig", Digits::Seven, Steps::Matrix, false, false, 2, 4, 60, 24};
}
// A long tube of sixteen-digit numbers, few keys.
inline Style LongTube() {
    return {"LongTube", Digits::Sixteen, Steps::Matrix, false, false, 1, 0, 30, 32};
}
// A <polygons> of one <p> a quad in two materials, joints by node id, six
// decimals, up to eight influences a point, few keys.
inline Style PolygonRig() {
    return {"PolygonRig", Digits::Fixed, Steps::Matrix, true, false, 2, 0, 10, 24, 1, Faces::Polygons, 8};
}
// Two skinned tubes, each its own geometry, controller and node, whose
// <instance_controller>s share the skeleton, in two materials.
inline Style SharedRig() {
    return {"SharedRig", Digits::Seven, Steps::Matrix, false, false, 2, 0, 30, 24, 2};
}

inline void Number(std::string& out, double v, Digits digits) {
    char buffer[40];
    if (std::fabs(v) < 1e-12) v = 0; // exporters print an exact zero as "0"
    const char* format = digits == Digits::Seven ? "%.7g" : digits == Digits::Fixed ? "%.6f" : "%.16g";
    const int n = std::snprintf(buffer, sizeof buffer, format, v);
    out.append(buffer, static_cast<size_t>(n));
}

// One joint of the skeleton: its name, parent (-1 for the root) and place
// relative to the parent.
struct Joint {
    std::string name;
    int parent;
    double offset[3];
    double turn; // about z, in degrees, at rest
};

inline void Chain(std::vector<Joint>& joints, int parent, const std::string& side, const char* const* names, int n,
                  double dx, double dy, double dz) {
    for (int i = 0; i < n; ++i) {
        joints.push_back({side + names[i], parent, {dx, dy, dz}, 3.0 * i});
        parent = static_cast<int>(joints.size()) - 1;
    }
}

// A biped of 65 joints: spine and head, two arms with five fingers, two legs.
inline std::vector<Joint> Biped() {
    std::vector<Joint> joints;
    joints.push_back({"Hips", -1, {0, 0, 1.0}, 0});
    static const char* const spine[] = {"Spine", "Spine1", "Spine2", "Neck", "Head", "HeadTop_End"};
    Chain(joints, 0, "", spine, 6, 0, 0.1, 0.12);
    const int chest = 3; // Spine2
    for (const char* side : {"Left", "Right"}) {
        const double sign = side[0] == 'L' ? 1 : -1;
        static const char* const arm[] = {"Shoulder", "Arm", "ForeArm", "Hand"};
        Chain(joints, chest, side, arm, 4, sign * 0.15, 0, 0.02);
        const int hand = static_cast<int>(joints.size()) - 1;
        for (const char* finger : {"HandThumb", "HandIndex", "HandMiddle", "HandRing", "HandPinky"}) {
            const std::string base = finger;
            static const char* const numbers[] = {"1", "2", "3", "4"};
            Chain(joints, hand, side + base, numbers, 4, sign * 0.03, 0.01, 0);
        }
        static const char* const leg[] = {"UpLeg", "Leg", "Foot", "ToeBase", "Toe_End"};
        Chain(joints, 0, side, leg, 5, sign * 0.1, 0, -0.2);
    }
    return joints;
}

// The local matrix of joint j at animation time t (no animation for t < 0).
inline void JointMatrix(const Joint& joint, int j, double t, double m[16]) {
    double angle = joint.turn;
    if (t >= 0) angle += 20.0 * std::sin(6.283185307179586 * t + 0.37 * j);
    const double a = angle * 3.141592653589793 / 180.0, c = std::cos(a), s = std::sin(a);
    const double values[16] = {c, -s, 0, joint.offset[0], s, c, 0, joint.offset[1], 0, 0, 1, joint.offset[2],
                               0, 0,  0, 1};
    std::copy(values, values + 16, m);
}

class Writer {
public:
    Writer(const Style& style, int rings) : mStyle(style), mRings(rings), mJoints(Biped()) {}

    std::string Document() {
        Header();
        Effects();
        mOut += "  <library_geometries>\n";
        ForEachPart([this] { Geometry(); });
        mOut += "  </library_geometries>\n  <library_controllers>\n";
        ForEachPart([this] { Controller(); });
        mOut += "  </library_controllers>\n";
        Animations();
        Scene();
        mOut += "</COLLADA>\n";
        return std::move(mOut);
    }

private:
    template <typename Write>
    void ForEachPart(Write write) {
        for (int k = 0; k < mStyle.parts; ++k) {
            mPart = k ? "Part" + std::to_string(k) : "Body";
            write();
        }
    }

    // Ids and names as exporters make them: the armature's name before each
    // joint's in its node id; the sid and name are the joint's own.
    std::string NodeId(int j) const { return "Armature_" + mJoints[static_cast<size_t>(j)].name; }
    const std::string& Sid(int j) const { return mJoints[static_cast<size_t>(j)].name; }
    std::string JointRef(int j) const { return mStyle.jointsById ? NodeId(j) : Sid(j); }
    int NumJoints() const { return static_cast<int>(mJoints.size()); }
    int Points() const { return mRings * mStyle.segments; }

    void Num(double v) { Number(mOut, v, mStyle.digits); }

    // The values of an array, `perLine` to a line when the style breaks lines.
    void Values(const std::vector<double>& values, int perLine) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) mOut += mStyle.linePerValue && i % static_cast<size_t>(perLine) == 0 ? "\n" : " ";
            Num(values[i]);
        }
    }

    void Accessor(const std::string& array, size_t count, int stride, const std::vector<const char*>& params,
                  const char* type) {
        mOut += "          <technique_common>\n            <accessor source=\"#" + array + "\" count=\"" +
                std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\">\n";
        for (const char* p : params) {
            mOut += std::string("              <param name=\"") + p + "\" type=\"" + type + "\"/>\n";
        }
        mOut += "            </accessor>\n          </technique_common>\n";
    }

    void FloatSource(const std::string& id, const std::vector<double>& values, int stride,
                     const std::vector<const char*>& params, const char* type = "float") {
        mOut += "        <source id=\"" + id + "\">\n          <float_array id=\"" + id + "-array\" count=\"" +
                std::to_string(values.size()) + "\">";
        if (mStyle.linePerValue) mOut += "\n";
        Values(values, stride);
        if (mStyle.linePerValue) mOut += "\n";
        mOut += "</float_array>\n";
        Accessor(id + "-array", values.size() / static_cast<size_t>(stride), stride, params, type);
        mOut += "        </source>\n";
    }

    void NameSource(const std::string& id, const std::vector<std::string>& names, const char* array,
                    const char* param, const char* type) {
        mOut += "        <source id=\"" + id + "\">\n          <" + array + " id=\"" + id + "-array\" count=\"" +
                std::to_string(names.size()) + "\">";
        for (size_t i = 0; i < names.size(); ++i) {
            if (i) mOut += mStyle.linePerValue ? "\n" : " ";
            mOut += names[i];
        }
        mOut += std::string("</") + array + ">\n";
        Accessor(id + "-array", names.size(), 1, {param}, type);
        mOut += "        </source>\n";
    }

    void Extra(const char* indent, const char* profile, const std::vector<std::pair<const char*, std::string>>& values) {
        mOut += std::string(indent) + "<extra>\n" + indent + "  <technique profile=\"" + profile + "\">\n";
        for (const auto& v : values) {
            mOut += std::string(indent) + "    <" + v.first + " sid=\"" + v.first + "\" type=\"float\">" + v.second +
                    "</" + v.first + ">\n";
        }
        mOut += std::string(indent) + "  </technique>\n" + indent + "</extra>\n";
    }

    void Header() {
        mOut += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                "  <asset>\n    <contributor>\n      <author>artist</author>\n"
                "      <authoring_tool>vorlix bench generator, ";
        mOut += mStyle.name;
        mOut += "</authoring_tool>\n      <comments>rig export, baked keys</comments>\n"
                "      <source_data>file:///C:/work/character.scene</source_data>\n    </contributor>\n"
                "    <created>2024-01-01T00:00:00</created>\n    <modified>2024-01-01T00:00:00</modified>\n"
                "    <unit name=\"centimeter\" meter=\"0.01\"/>\n    <up_axis>Z_UP</up_axis>\n  </asset>\n";
    }

    void Effects() {
        mOut += "  <library_images>\n";
        for (int m = 0; m < mStyle.materials; ++m) {
            const std::string id = "skin" + std::to_string(m) + "_png";
            mOut += "    <image id=\"" + id + "\" name=\"" + id + "\">\n      <init_from>textures/skin" +
                    std::to_string(m) + ".png</init_from>\n    </image>\n";
        }
        mOut += "  </library_images>\n  <library_effects>\n";
        for (int m = 0; m < mStyle.materials; ++m) {
            const std::string id = "Material" + std::to_string(m), image = "skin" + std::to_string(m) + "_png";
            mOut += "    <effect id=\"" + id + "-effect\">\n      <profile_COMMON>\n        <newparam sid=\"" + image +
                    "-surface\">\n          <surface type=\"2D\">\n            <init_from>" + image +
                    "</init_from>\n          </surface>\n        </newparam>\n        <newparam sid=\"" + image +
                    "-sampler\">\n          <sampler2D>\n            <source>" + image +
                    "-surface</source>\n          </sampler2D>\n        </newparam>\n"
                    "        <technique sid=\"common\">\n          <phong>\n"
                    "            <emission>\n              <color sid=\"emission\">0 0 0 1</color>\n"
                    "            </emission>\n            <ambient>\n              <color sid=\"ambient\">0 0 0 1</color>\n"
                    "            </ambient>\n            <diffuse>\n              <texture texture=\"" +
                    image + "-sampler\" texcoord=\"UVMap\"/>\n            </diffuse>\n"
                            "            <specular>\n              <color sid=\"specular\">0.5 0.5 0.5 1</color>\n"
                            "            </specular>\n            <shininess>\n"
                            "              <float sid=\"shininess\">50</float>\n            </shininess>\n"
                            "            <index_of_refraction>\n              <float sid=\"index_of_refraction\">1</float>\n"
                            "            </index_of_refraction>\n          </phong>\n        </technique>\n"
                            "      </profile_COMMON>\n";
            Extra("      ", "FCOLLADA", {{"spec_level", "0.5"}, {"emission_level", "0"}, {"bump_amount", "1"}});
            mOut += "    </effect>\n";
        }
        mOut += "  </library_effects>\n  <library_materials>\n";
        for (int m = 0; m < mStyle.materials; ++m) {
            const std::string id = "Material" + std::to_string(m);
            mOut += "    <material id=\"" + id + "-material\" name=\"" + id + "\">\n      <instance_effect url=\"#" + id +
                    "-effect\"/>\n    </material>\n";
        }
        mOut += "  </library_materials>\n";
    }

    // A tube along z, its rings spread over the joints in the order of the list.
    void Geometry() {
        const int segments = mStyle.segments;
        std::vector<double> pos, nrm, tex;
        for (int p = 0; p < Points(); ++p) {
            const int r = p / segments, s = p % segments;
            const double a = 6.283185307179586 * s / segments;
            const double radius = 0.1 + 0.02 * std::sin(0.3 * r);
            pos.insert(pos.end(), {radius * std::cos(a), radius * std::sin(a), 0.013 * r});
            nrm.insert(nrm.end(), {std::cos(a), std::sin(a), 0.0});
        }
        // Texture coordinates per ring and segment, the seam repeated.
        for (int r = 0; r < mRings; ++r) {
            for (int s = 0; s <= segments; ++s) {
                tex.insert(tex.end(), {static_cast<double>(s) / segments, static_cast<double>(r) / (mRings - 1)});
            }
        }
        mOut += "    <geometry id=\"" + mPart + "-mesh\" name=\"" + mPart + "\">\n      <mesh>\n";
        FloatSource(mPart + "-mesh-positions", pos, 3, {"X", "Y", "Z"});
        FloatSource(mPart + "-mesh-normals", nrm, 3, {"X", "Y", "Z"});
        FloatSource(mPart + "-mesh-map-0", tex, 2, {"S", "T"});
        mOut += "        <vertices id=\"" + mPart + "-mesh-vertices\">\n          <input semantic=\"POSITION\" "
                "source=\"#" + mPart + "-mesh-positions\"/>\n        </vertices>\n";
        const int bands = mRings - 1;
        static const char* const elements[] = {"polylist", "triangles", "polygons"};
        const char* element = elements[static_cast<int>(mStyle.faces)];
        const bool quads = mStyle.faces != Faces::Triangles;
        for (int m = 0; m < mStyle.materials; ++m) {
            const int first = bands * m / mStyle.materials, last = bands * (m + 1) / mStyle.materials;
            const int faces = (last - first) * segments * (quads ? 1 : 2);
            mOut += std::string("        <") + element + " material=\"Material" + std::to_string(m) +
                    "-material\" count=\"" + std::to_string(faces) + "\">\n"
                    "          <input semantic=\"VERTEX\" source=\"#" + mPart + "-mesh-vertices\" offset=\"0\"/>\n"
                    "          <input semantic=\"NORMAL\" source=\"#" + mPart + "-mesh-normals\" offset=\"1\"/>\n"
                    "          <input semantic=\"TEXCOORD\" source=\"#" + mPart + "-mesh-map-0\" offset=\"2\" set=\"0\"/>\n";
            if (mStyle.faces == Faces::PolyList) {
                mOut += "          <vcount>";
                for (int f = 0; f < faces; ++f) mOut += f ? " 4" : "4";
                mOut += "</vcount>\n";
            }
            const bool ownP = mStyle.faces == Faces::Polygons;
            if (!ownP) mOut += "          <p>";
            bool firstIndex = true;
            auto corner = [&](int r, int s) {
                const int p = r * segments + s % segments, t = r * (segments + 1) + s;
                for (int index : {p, p, t}) {
                    if (!firstIndex) mOut += ' ';
                    firstIndex = false;
                    mOut += std::to_string(index);
                }
            };
            for (int r = first; r < last; ++r) {
                for (int s = 0; s < segments; ++s) {
                    if (ownP) {
                        mOut += "          <p>";
                        firstIndex = true;
                    }
                    if (quads) {
                        corner(r, s), corner(r, s + 1), corner(r + 1, s + 1), corner(r + 1, s);
                    } else {
                        corner(r, s), corner(r, s + 1), corner(r + 1, s + 1);
                        corner(r, s), corner(r + 1, s + 1), corner(r + 1, s);
                    }
                    if (ownP) mOut += "</p>\n";
                    if (!ownP && mStyle.linePerValue) mOut += "\n";
                }
            }
            if (!ownP) mOut += "</p>\n";
            mOut += std::string("        </") + element + ">\n";
        }
        mOut += "      </mesh>\n";
        Extra("      ", "MAYA", {{"double_sided", "0"}});
        mOut += "    </geometry>\n";
    }

    // World matrices of the joints at rest, for the inverse bind matrices:
    // only translations and turns about z, so that the inverse is simple.
    void RestPlace(int j, double& x, double& y, double& z, double& turn) const {
        x = y = z = turn = 0;
        for (int k = j; k >= 0; k = mJoints[static_cast<size_t>(k)].parent) {
            const Joint& joint = mJoints[static_cast<size_t>(k)];
            // Rotations are small and about z; the offsets are added up as they are.
            x += joint.offset[0], y += joint.offset[1], z += joint.offset[2];
            turn += joint.turn;
        }
    }

    void Controller() {
        const int n = NumJoints();
        std::vector<std::string> refs;
        for (int j = 0; j < n; ++j) refs.push_back(JointRef(j));
        std::vector<double> binds;
        for (int j = 0; j < n; ++j) {
            double x, y, z, turn;
            RestPlace(j, x, y, z, turn);
            const double a = turn * 3.141592653589793 / 180.0, c = std::cos(a), s = std::sin(a);
            // The inverse of a turn about z and a move.
            binds.insert(binds.end(), {c, s, 0, -(c * x + s * y), -s, c, 0, -(-s * x + c * y), 0, 0, 1, -z, 0, 0, 0, 1});
        }
        // Each point to the joints nearest to its ring along the list, the
        // farther ones with the small weights smooth skinning leaves them.
        std::vector<double> weights;
        std::string vcount, v;
        const int segments = mStyle.segments;
        for (int p = 0; p < Points(); ++p) {
            const double at = static_cast<double>(p / segments) / (mRings - 1) * (n - 1);
            const int nearest = static_cast<int>(at);
            std::vector<std::pair<int, double>> of;
            double sum = 0;
            const int reach = mStyle.influences / 2;
            for (int j = std::max(0, nearest + 1 - reach); j <= std::min(n - 1, nearest + reach); ++j) {
                const double w = std::exp(-2.0 * std::fabs(at - j));
                of.emplace_back(j, w);
                sum += w;
            }
            if (p) vcount += ' ';
            vcount += std::to_string(of.size());
            for (const auto& influence : of) {
                if (!v.empty()) v += mStyle.linePerValue ? '\n' : ' ';
                v += std::to_string(influence.first) + ' ' + std::to_string(weights.size());
                weights.push_back(influence.second / sum);
            }
        }
        const std::string skin = "Armature_" + mPart + "-skin";
        mOut += "    <controller id=\"" + skin + "\" name=\"Armature\">\n      <skin source=\"#" + mPart +
                "-mesh\">\n        <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>\n";
        if (mStyle.jointsById) {
            NameSource(skin + "-joints", refs, "IDREF_array", "JOINT", "IDREF");
        } else {
            NameSource(skin + "-joints", refs, "Name_array", "JOINT", "name");
        }
        FloatSource(skin + "-bind_poses", binds, 16, {"TRANSFORM"}, "float4x4");
        FloatSource(skin + "-weights", weights, 1, {"WEIGHT"});
        mOut += "        <joints>\n          <input semantic=\"JOINT\" source=\"#" + skin + "-joints\"/>\n"
                "          <input semantic=\"INV_BIND_MATRIX\" source=\"#" + skin + "-bind_poses\"/>\n"
                "        </joints>\n        <vertex_weights count=\"" + std::to_string(Points()) + "\">\n"
                "          <input semantic=\"JOINT\" source=\"#" + skin + "-joints\" offset=\"0\"/>\n"
                "          <input semantic=\"WEIGHT\" source=\"#" + skin + "-weights\" offset=\"1\"/>\n"
                "          <vcount>" + vcount + "</vcount>\n          <v>" + v + "</v>\n"
                "        </vertex_weights>\n      </skin>\n";
        Extra("      ", "FCOLLADA", {{"user_properties", "0"}});
        mOut += "    </controller>\n";
    }

    // A sampler's sources and sampler, and the channel to the target.
    void Channel(const std::string& id, const std::vector<double>& times, const std::vector<double>& output,
                 int stride, const std::vector<const char*>& params, const char* type, const std::string& target) {
        const bool bezier = mStyle.steps == Steps::TRS;
        mOut += "      <animation id=\"" + id + "\">\n";
        FloatSource(id + "-input", times, 1, {"TIME"});
        FloatSource(id + "-output", output, stride, params, type);
        std::vector<std::string> interpolations(times.size(), bezier ? "BEZIER" : "LINEAR");
        NameSource(id + "-interpolation", interpolations, "Name_array", "INTERPOLATION", "name");
        if (bezier) {
            // Tangents a third of a key before and after, flat.
            std::vector<double> in, out;
            for (size_t k = 0; k < times.size(); ++k) {
                for (int c = 0; c < stride; ++c) {
                    const double value = output[k * static_cast<size_t>(stride) + static_cast<size_t>(c)];
                    in.insert(in.end(), {times[k] - 1.0 / 72, value});
                    out.insert(out.end(), {times[k] + 1.0 / 72, value});
                }
            }
            std::vector<const char*> xy;
            for (int c = 0; c < stride; ++c) xy.insert(xy.end(), {"X", "Y"});
            FloatSource(id + "-intangent", in, 2 * stride, xy);
            FloatSource(id + "-outtangent", out, 2 * stride, xy);
        }
        mOut += "        <sampler id=\"" + id + "-sampler\">\n          <input semantic=\"INPUT\" source=\"#" + id +
                "-input\"/>\n          <input semantic=\"OUTPUT\" source=\"#" + id +
                "-output\"/>\n          <input semantic=\"INTERPOLATION\" source=\"#" + id + "-interpolation\"/>\n";
        if (bezier) {
            mOut += "          <input semantic=\"IN_TANGENT\" source=\"#" + id +
                    "-intangent\"/>\n          <input semantic=\"OUT_TANGENT\" source=\"#" + id + "-outtangent\"/>\n";
        }
        mOut += "        </sampler>\n        <channel source=\"#" + id + "-sampler\" target=\"" + target +
                "\"/>\n      </animation>\n";
    }

    // Every joint animated, keys at 24 frames a second: a matrix channel a
    // joint, or a channel for each of its translate and rotate steps.
    void Animations() {
        std::vector<double> times;
        for (int k = 0; k < mStyle.keys; ++k) times.push_back((k + 1) / 24.0);
        mOut += "  <library_animations>\n    <animation id=\"action_container-Armature\" name=\"Armature\">\n";
        for (int j = 0; j < NumJoints(); ++j) {
            const Joint& joint = mJoints[static_cast<size_t>(j)];
            const std::string node = NodeId(j);
            if (mStyle.steps == Steps::Matrix) {
                std::vector<double> matrices;
                double m[16];
                for (double t : times) {
                    JointMatrix(joint, j, t, m);
                    matrices.insert(matrices.end(), m, m + 16);
                }
                Channel(node + "_pose_matrix", times, matrices, 16, {"TRANSFORM"}, "float4x4", node + "/transform");
                continue;
            }
            std::vector<double> translate, turn;
            for (double t : times) {
                translate.insert(translate.end(),
                                 {joint.offset[0], joint.offset[1] + 0.01 * std::sin(t + j), joint.offset[2]});
                turn.push_back(joint.turn + 20.0 * std::sin(6.283185307179586 * t + 0.37 * j));
            }
            Channel(node + "_translate", times, translate, 3, {"X", "Y", "Z"}, "float", node + "/translate");
            std::vector<double> still(times.size(), 0.0);
            Channel(node + "_rotateZ.ANGLE", times, turn, 1, {"ANGLE"}, "float", node + "/rotateZ.ANGLE");
            Channel(node + "_rotateY.ANGLE", times, still, 1, {"ANGLE"}, "float", node + "/rotateY.ANGLE");
            Channel(node + "_rotateX.ANGLE", times, still, 1, {"ANGLE"}, "float", node + "/rotateX.ANGLE");
        }
        mOut += "    </animation>\n  </library_animations>\n";
    }

    void JointNode(int j, int depth) {
        const Joint& joint = mJoints[static_cast<size_t>(j)];
        const std::string indent(static_cast<size_t>(2 * depth + 6), ' ');
        mOut += indent + "<node id=\"" + NodeId(j) + "\" name=\"" + joint.name + "\" sid=\"" + Sid(j) +
                "\" type=\"JOINT\" layer=\"L1\">\n";
        if (mStyle.steps == Steps::Matrix) {
            double m[16];
            JointMatrix(joint, j, -1, m);
            mOut += indent + "  <matrix sid=\"transform\">";
            for (int i = 0; i < 16; ++i) {
                if (i) mOut += ' ';
                Num(m[i]);
            }
            mOut += "</matrix>\n";
        } else {
            mOut += indent + "  <translate sid=\"translate\">";
            for (int i = 0; i < 3; ++i) {
                if (i) mOut += ' ';
                Num(joint.offset[i]);
            }
            mOut += "</translate>\n" + indent + "  <rotate sid=\"rotateZ\">0 0 1 ";
            Num(joint.turn);
            mOut += "</rotate>\n" + indent + "  <rotate sid=\"rotateY\">0 1 0 0</rotate>\n" + indent +
                    "  <rotate sid=\"rotateX\">1 0 0 0</rotate>\n" + indent + "  <scale sid=\"scale\">1 1 1</scale>\n";
        }
        for (int c = 0; c < NumJoints(); ++c) {
            if (mJoints[static_cast<size_t>(c)].parent == j) JointNode(c, depth + 1);
        }
        Extra((indent + "  ").c_str(), "blender", {{"layer", "0"}, {"roll", "0"}, {"tip_x", "0"}, {"tip_y", "0.1"},
                                                   {"tip_z", "0"}});
        mOut += indent + "</node>\n";
    }

    std::string SkinInstance(const char* indent) const {
        const std::string in = indent;
        std::string s = in + "<instance_controller url=\"#Armature_" + mPart + "-skin\">\n" + in + "  <skeleton>#" +
                        NodeId(0) + "</skeleton>\n" + in + "  <bind_material>\n" + in + "    <technique_common>\n";
        for (int m = 0; m < mStyle.materials; ++m) {
            const std::string id = "Material" + std::to_string(m) + "-material";
            s += in + "      <instance_material symbol=\"" + id + "\" target=\"#" + id + "\">\n" + in +
                 "        <bind_vertex_input semantic=\"UVMap\" input_semantic=\"TEXCOORD\" input_set=\"0\"/>\n" + in +
                 "      </instance_material>\n";
        }
        return s + in + "    </technique_common>\n" + in + "  </bind_material>\n" + in + "</instance_controller>\n";
    }

    void Scene() {
        if (mStyle.instances) {
            mOut += "  <library_nodes>\n    <node id=\"Character\" name=\"Character\" type=\"NODE\">\n";
            ForEachPart([this] { mOut += SkinInstance("      "); });
            mOut += "    </node>\n  </library_nodes>\n";
        }
        mOut += "  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n"
                "      <node id=\"Armature\" name=\"Armature\" type=\"NODE\">\n"
                "        <matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n";
        JointNode(0, 1);
        mOut += "      </node>\n";
        if (!mStyle.instances) {
            ForEachPart([this] {
                mOut += "      <node id=\"" + mPart + "\" name=\"" + mPart + "\" type=\"NODE\">\n"
                        "        <translate sid=\"location\">0 0 0</translate>\n"
                        "        <rotate sid=\"rotationZ\">0 0 1 0</rotate>\n"
                        "        <rotate sid=\"rotationY\">0 1 0 0</rotate>\n"
                        "        <rotate sid=\"rotationX\">1 0 0 0</rotate>\n"
                        "        <scale sid=\"scale\">1 1 1</scale>\n" +
                        SkinInstance("        ");
                Extra("        ", "FCOLLADA", {{"visibility", "1"}});
                mOut += "      </node>\n";
            });
        }
        for (int i = 0; i < mStyle.instances; ++i) {
            const std::string id = "Copy" + std::to_string(i);
            mOut += "      <node id=\"" + id + "\" name=\"" + id + "\" type=\"NODE\">\n"
                    "        <translate sid=\"location\">" + std::to_string(2 * i) + " 0 0</translate>\n"
                    "        <instance_node url=\"#Character\"/>\n      </node>\n";
        }
        mOut += "    </visual_scene>\n  </library_visual_scenes>\n  <scene>\n"
                "    <instance_visual_scene url=\"#Scene\"/>\n  </scene>\n";
    }

    Style mStyle;
    int mRings;
    std::vector<Joint> mJoints;
    std::string mPart; // of the geometry, controller and node being written
    std::string mOut;
};

/** The document of a style with a tube of `rings` rings. */
inline std::string Generate(const Style& style, int rings) {
    return Writer(style, rings).Document();
}

} // namespace ColladaRigs

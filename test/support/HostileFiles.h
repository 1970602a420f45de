// Writers of files shaped to cost a reader or a step much for their size:
// very many names under one node, points that all project to one spot of a
// one-axis sort, many corners at one point, many frames at one point that
// never join, floods of tiny objects that each make scene objects of
// kilobytes, many meshes or materials that a step compares or walks in
// pairs, files that load one file many times, or one another in chains, or
// name one side file under many spellings. The files are what an exporter
// writes, only with extreme counts; tests import them at sizes that stay
// quick under the sanitizers, the benchmark at full size.
#pragma once

#include "support/BinaryWriter.h"
#include "support/LWOWriter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace VorlixTest {

/** A short distinct name for every number: A .. Z, AA, AB, ... */
inline std::string LetterName(size_t i) {
    std::string name;
    for (++i; i; i = (i - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (i - 1) % 26));
    return name;
}

/** A motion-capture marker file of `markers` markers with distinct names,
 *  with one frame of samples. */
inline std::string CsmWithMarkers(size_t markers) {
    std::string out = "$Filename C:\\capture\\crowd.csm\n$Date 1/1/2000\n$Time 12:00\n$Actor 1\n"
                      "$FirstFrame 1\n$LastFrame 1\n$Rate 60\n$Order\n";
    out.reserve(out.size() + markers * 13 + 32);
    for (size_t i = 0; i < markers; ++i) {
        out += LetterName(i);
        out += ' ';
    }
    out += "\n$Points\n1 ";
    for (size_t i = 0; i < markers; ++i) out += "0 0 0 ";
    out += '\n';
    return out;
}

/** An animation file of `bones` joints: "root" and then `bones - 1` joints
 *  whose parent it is, one frame, nothing animated. */
inline std::string Md5AnimWithBonesUnderOneRoot(size_t bones) {
    std::string out = "MD5Version 10\ncommandline \"\"\n\nnumFrames 1\nnumJoints " + std::to_string(bones) +
                      "\nframeRate 24\nnumAnimatedComponents 0\n\nhierarchy {\n";
    out.reserve(bones * 40 + 256);
    for (size_t i = 0; i < bones; ++i) {
        out += i ? "\t\"b" + std::to_string(i) + "\"\t0 0 0\n" : std::string("\t\"root\"\t-1 0 0\n");
    }
    out += "}\n\nbounds {\n\t( -1 -1 -1 ) ( 1 1 1 )\n}\n\nbaseframe {\n";
    for (size_t i = 0; i < bones; ++i) out += "\t( 0 0 0 ) ( 0 0 0 )\n";
    out += "}\n\nframe 0 {\n}\n";
    return out;
}

/** The direction the spatial sort projects positions onto. */
inline vxVector3D SpatialSortAxis() {
    const uint32_t bits[3] = {0x3F49702Bu, 0x3EA23BA6u, 0x3F079181u};
    float c[3];
    std::memcpy(c, bits, sizeof c);
    return vxVector3D(c[0], c[1], c[2]);
}

/** A binary STL of `triangles` facets whose corners are distinct points of a
 *  grid in the plane through the origin normal to the spatial sort's axis,
 *  so that they all project to about the same spot. With `tinyCoordinate`
 *  the first corner's x is 1e-30, a coordinate too small for the join's
 *  hashed way. */
inline std::string StlOfPointsInTheSortPlane(size_t triangles, bool tinyCoordinate = true) {
    const vxVector3D n = SpatialSortAxis();
    // Two unit vectors spanning the plane normal to n.
    const double len = std::sqrt(double(n.x) * n.x + double(n.y) * n.y);
    const double u[3] = {n.y / len, -n.x / len, 0.0};
    const double v[3] = {n.y * u[2] - n.z * u[1], n.z * u[0] - n.x * u[2], n.x * u[1] - n.y * u[0]};
    std::string out = "binary STL written by the crowd test";
    out.resize(80, ' ');
    PutU32(out, static_cast<uint32_t>(triangles));
    out.reserve(out.size() + triangles * 50);
    size_t k = 0;
    for (size_t t = 0; t < triangles; ++t) {
        PutF32(out, n.x);
        PutF32(out, n.y);
        PutF32(out, n.z);
        for (int c = 0; c < 3; ++c, ++k) {
            const double a = double(k % 300), b = double(k / 300);
            float p[3];
            for (int i = 0; i < 3; ++i) p[i] = static_cast<float>(a * u[i] + b * v[i]);
            if (tinyCoordinate && k == 0) p[0] = 1e-30f;
            for (float f : p) PutF32(out, f);
        }
        PutU16(out, 0);
    }
    return out;
}

/** A binary STL of `triangles` facets whose corners are distinct points on
 *  the y axis, x and z zero, but for two corners far out on z and one tiny
 *  x: a grid sized by the far corners puts all points in one cell. */
inline std::string StlOfPointsOnALineWithFarCorners(size_t triangles) {
    std::string out = "binary STL written by the line test";
    out.resize(80, ' ');
    PutU32(out, static_cast<uint32_t>(triangles));
    out.reserve(out.size() + triangles * 50);
    const size_t corners = triangles * 3;
    for (size_t k = 0; k < corners; ++k) {
        if (k % 3 == 0) PutVector(out, vxVector3D(1, 0, 0));
        vxVector3D p(0, float(k), 0);
        if (k == 0) p.x = 1e-30f;
        if (k == 1) p.z = 2e36f;
        if (k == 2) p.z = -2e36f;
        PutVector(out, p);
        if (k % 3 == 2) PutU16(out, 0);
    }
    return out;
}

/** An OBJ mesh of `faces` triangles: all but the last have their three
 *  corners at the first point, the last reaches a second point, so that the
 *  mesh has an extent and the point is shared by nearly every corner. */
inline std::string ObjWithCornersAtOnePoint(size_t faces) {
    std::string out = "# written by the one-point test\nv 0 0 0\nv 1 1 1\nvt 0 0\n";
    out.reserve(out.size() + faces * 14 + 16);
    for (size_t f = 0; f + 1 < faces; ++f) out += "f 1/1 1/1 1/1\n";
    out += "f 1/1 2/1 1/1\n";
    return out;
}

/** An OBJ mesh of `faces` copies of one textured triangle, the i-th with
 *  the (i % normals)-th of `normals` normals spread over the upper
 *  hemisphere, all of length `length`: unjoined, its corners crowd three
 *  points, with frames that join only their copies (none when the normals
 *  are shorter than 1). */
inline std::string ObjWithFramesAtOnePoint(size_t faces, size_t normals, float length) {
    std::string out = "# written by the crowded frames test\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    out.reserve(out.size() + normals * 40 + faces * 32);
    char line[96];
    for (size_t k = 0; k < normals; ++k) {
        // a spiral over the hemisphere, each normal well apart from the rest
        const double z = 1.0 - (double(k) + 0.5) / double(normals), r = std::sqrt(1.0 - z * z);
        const double phi = 2.399963229728653 * double(k);
        std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", length * r * std::cos(phi), length * r * std::sin(phi),
                      length * z);
        out += line;
    }
    for (size_t f = 0; f < faces; ++f) {
        const size_t n = f % normals + 1;
        std::snprintf(line, sizeof line, "f 1/1/%zu 2/2/%zu 3/3/%zu\n", n, n, n);
        out += line;
    }
    return out;
}

/** An OBJ mesh of `points` points on the y axis from 0 to 1 and two corners
 *  a thousand units off it, textured, with `faces` triangles over random
 *  points: the position epsilon of the box takes in a fifth of the line. */
inline std::string ObjOfPointsOnALineWithFarCorners(size_t points, size_t faces) {
    std::string out = "# written by the far corners test\nv 1000 0 0\nv -1000 0 0\n";
    out.reserve(points * 24 + faces * 28 + 64);
    char line[96];
    for (size_t k = 0; k < points; ++k) {
        std::snprintf(line, sizeof line, "v 0 %.7f 0\n", double(k) / double(points));
        out += line;
    }
    out += "vt 0 0\nvt 1 0\nvt 0 1\n";
    uint32_t seed = 12345;
    auto next = [&seed, points]() {
        seed = seed * 1664525u + 1013904223u;
        return size_t(seed >> 8) % (points + 2) + 1;
    };
    for (size_t f = 0; f < faces; ++f) {
        const size_t a = next(), b = next(), c = next();
        std::snprintf(line, sizeof line, "f %zu/1 %zu/2 %zu/3\n", a, b, c);
        out += line;
    }
    return out;
}

/** An OBJ mesh of `polygons` faces of `corners` corners each, all over the
 *  same points: a run of corners on a line and one apex above it, so that
 *  ear clipping cuts a fan from the apex. */
inline std::string ObjWithFanPolygons(size_t polygons, size_t corners) {
    std::string out = "# written by the fan test\n";
    out.reserve(corners * 24 + polygons * corners * 6);
    char line[64];
    for (size_t k = 0; k + 1 < corners; ++k) {
        std::snprintf(line, sizeof line, "v %.7f 0 0\n", double(k) / double(corners));
        out += line;
    }
    out += "v 0.5 1 0\n";
    std::string face = "f";
    for (size_t k = 1; k <= corners; ++k) face += ' ' + std::to_string(k);
    face += '\n';
    for (size_t f = 0; f < polygons; ++f) out += face;
    return out;
}

/** An LWO2 object of `points` points in the unit cube but for the first,
 *  whose x is `farX` (infinite, or so large that the position epsilon takes
 *  in every other point), and a triangle over each three consecutive points,
 *  each in a smoothing group of its own, on a surface of the smoothing angle. */
inline std::string LwoWithFarPointAndFaceGroups(size_t points, float farX, float angle) {
    using namespace Iff;
    std::vector<vxVector3D> p;
    p.reserve(points);
    uint32_t seed = 777;
    auto unit = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (size_t k = 0; k < points; ++k) p.emplace_back(unit(), unit(), unit());
    p[0].x = farX;
    std::vector<std::vector<uint32_t>> faces;
    std::vector<std::pair<uint32_t, uint16_t>> surfaces, groups;
    for (uint32_t f = 0; f + 2 < points; ++f) {
        faces.push_back({f, f + 1, f + 2});
        surfaces.emplace_back(f, 0);
        groups.emplace_back(f, static_cast<uint16_t>(f % 65535 + 1));
    }
    std::string c = Tags({"Skin"});
    c += Layer(0, "Layer");
    c += Points(p);
    c += Polygons(faces);
    c += PolygonTags("SURF", surfaces);
    c += PolygonTags("SMGP", groups);
    c += Surface("Skin", FloatSub("SMAN", {angle}));
    return Form("LWO2", c);
}

/** An LWO2 object of one triangle whose one surface holds `blocks` image
 *  texture blocks of the colour channel, all on one image, projected by
 *  `projection` (planar; cylindrical and spherical ones add a transform):
 *  a material of a few properties per block. */
inline std::string LwoWithTextureBlocks(size_t blocks, uint16_t projection = 0) {
    using namespace Iff;
    Model m;
    m.points = {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)};
    m.faces = {{0, 1, 2}};
    m.surfaces = {"Skin"};
    m.faceSurface = {0};
    std::string c = StillClip(1, "images/skin.png");
    c += Tags(m.surfaces);
    c += Layer(0, "Layer");
    c += Points(m.points);
    c += Polygons(m.faces);
    c += PolygonTags("SURF", {{0, 0}});
    std::string sub = ColorSub(1.f, 1.f, 1.f);
    sub.reserve(sub.size() + blocks * 80);
    for (size_t b = 0; b < blocks; ++b) sub += ImageBlock("\x80", "COLR", 1, "UV", projection);
    c += Surface("Skin", sub);
    return Form("LWO2", c);
}

/** A BVH skeleton: a root and a joint "Chest" with rotation channels, `count` copies of
 *  `element` (a joint or an end site of a few bytes) in the root, a joint "Late" with rotation
 *  channels, and a motion of `frames` frames whose values are 1, 2, 3, ... in channel order. */
inline std::string BvhWithElements(const std::string& element, size_t count, unsigned int frames) {
    const std::string rotations = "CHANNELS 3 Zrotation Xrotation Yrotation";
    std::string text = "HIERARCHY\nROOT Hips\n{\n\tOFFSET 0 0 0\n\t" + rotations +
                       "\n\tJOINT Chest\n\t{\n\t\tOFFSET 0 1 0\n\t\t" + rotations + "\n\t}\n";
    text.reserve(text.size() + count * (element.size() + 2) + 128);
    for (size_t i = 0; i < count; ++i) {
        text += '\t';
        text += element;
        text += '\n';
    }
    text += "\tJOINT Late\n\t{\n\t\tOFFSET 0 1 0\n\t\t" + rotations + "\n\t}\n}\n";
    text += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.0333333\n";
    unsigned int value = 0;
    for (unsigned int f = 0; f < frames; ++f) {
        for (int c = 0; c < 9; ++c) text += std::to_string(++value) + ' ';
        text += '\n';
    }
    return text;
}

/** An ASE scene of objects of one kind ("LIGHTOBJECT", "HELPEROBJECT", ...): one named
 *  "First", `count` empty ones and one named "Last". */
inline std::string AseWithObjects(const std::string& kind, size_t count) {
    const std::string block = "*" + kind + " {\n}\n";
    std::string text = "*3DSMAX_ASCIIEXPORT\t200\n*" + kind + " {\n\t*NODE_NAME \"First\"\n}\n";
    text.reserve(text.size() + count * block.size() + 64);
    for (size_t i = 0; i < count; ++i) text += block;
    return text + "*" + kind + " {\n\t*NODE_NAME \"Last\"\n}\n";
}

/** An LWO2 object of two triangles, the first of surface "First", the second of "Late", and
 *  between these two surfaces `count` more of nothing but a name ("S0", "S1", ...). */
inline std::string LwoWithSurfaces(size_t count) {
    using namespace Iff;
    std::string c = Tags({"First", "Late"}) +
                    Points({vxVector3D(0, 0, 0), vxVector3D(0, 1, 0), vxVector3D(1, 0, 0)}) +
                    Polygons({{0, 1, 2}, {0, 2, 1}}) + PolygonTags("SURF", {{0, 0}, {1, 1}}) + Surface("First", "");
    c.reserve(c.size() + count * 16 + 32);
    for (size_t i = 0; i < count; ++i) c += Surface("S" + std::to_string(i), "");
    c += Surface("Late", "");
    return Form("LWO2", c);
}

/** A LightWave scene (version 3, items numbered in order) of a null object "First", `count`
 *  items that `item` adds ("AddLight", "AddCamera", "AddNullObject Null", ...) and a null
 *  object "Last". */
inline std::string LwsWithItems(const std::string& item, size_t count) {
    std::string text = "LWSC\n3\n\nFirstFrame 1\nLastFrame 60\nFramesPerSecond 30\n\nAddNullObject First\n";
    text.reserve(text.size() + count * (item.size() + 1) + 32);
    for (size_t i = 0; i < count; ++i) {
        text += item;
        text += '\n';
    }
    return text + "AddNullObject Last\n";
}

/** A Collada document of one mesh of `triangles` triangles over a strip of
 *  points, and `nodes` nodes side by side that each instance it: every node
 *  under which a step copies the mesh copies all of it. */
inline std::string DaeWithNodesSharingOneMesh(size_t triangles, size_t nodes) {
    const size_t points = triangles + 2;
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
                      "  <asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
                      "  <library_geometries>\n    <geometry id=\"strip-mesh\" name=\"strip\">\n      <mesh>\n"
                      "        <source id=\"strip-mesh-positions\">\n"
                      "          <float_array id=\"strip-mesh-positions-array\" count=\"" +
                      std::to_string(3 * points) + "\">";
    out.reserve(points * 12 + triangles * 20 + nodes * 100 + 1024);
    for (size_t k = 0; k < points; ++k) {
        out += std::to_string(k / 2) + (k % 2 ? " 1 0 " : " 0 0 ");
    }
    out += "</float_array>\n          <technique_common>\n"
           "            <accessor source=\"#strip-mesh-positions-array\" count=\"" +
           std::to_string(points) +
           "\" stride=\"3\">\n"
           "              <param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
           "<param name=\"Z\" type=\"float\"/>\n"
           "            </accessor>\n          </technique_common>\n        </source>\n"
           "        <vertices id=\"strip-mesh-vertices\">\n"
           "          <input semantic=\"POSITION\" source=\"#strip-mesh-positions\"/>\n        </vertices>\n"
           "        <triangles count=\"" +
           std::to_string(triangles) +
           "\">\n          <input semantic=\"VERTEX\" source=\"#strip-mesh-vertices\" offset=\"0\"/>\n"
           "          <p>";
    for (size_t t = 0; t < triangles; ++t) {
        out += std::to_string(t) + ' ' + std::to_string(t + 1 + t % 2) + ' ' + std::to_string(t + 2 - t % 2) + ' ';
    }
    out += "</p>\n        </triangles>\n      </mesh>\n    </geometry>\n  </library_geometries>\n"
           "  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n";
    for (size_t n = 0; n < nodes; ++n) {
        const std::string name = "strip_" + std::to_string(n);
        out += "      <node id=\"" + name + "\" name=\"" + name + "\" type=\"NODE\">\n        <translate sid=\"location\">0 0 " +
               std::to_string(n) + "</translate>\n        <instance_geometry url=\"#strip-mesh\" name=\"" + name +
               "\"/>\n      </node>\n";
    }
    out += "    </visual_scene>\n  </library_visual_scenes>\n"
           "  <scene>\n    <instance_visual_scene url=\"#Scene\"/>\n  </scene>\n</COLLADA>\n";
    return out;
}

/** An MD5 mesh of `joints` joints under one root and one mesh of `vertices`
 *  vertices, each weighted evenly by `weightsPerVertex` distinct joints picked
 *  at random, and `triangles` triangles over random vertices: consecutive
 *  faces share few joints, so a split by bone count makes a sub-mesh of
 *  nearly the limit's bones for every few faces. */
inline std::string Md5MeshWithFacesOverManyJoints(size_t joints, size_t vertices, size_t weightsPerVertex,
                                                  size_t triangles) {
    uint32_t seed = 4242;
    auto next = [&seed](size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<size_t>((uint64_t(seed >> 8) * n) >> 24);
    };
    std::string out = "MD5Version 10\ncommandline \"\"\n\nnumJoints " + std::to_string(joints) +
                      "\nnumMeshes 1\n\njoints {\n";
    out.reserve(joints * 40 + vertices * (32 + weightsPerVertex * 40) + triangles * 24 + 256);
    for (size_t j = 0; j < joints; ++j) {
        out += "\t\"j" + std::to_string(j) + "\"\t" + (j ? "0" : "-1") + " ( 0 0 0 ) ( 0 0 0 )\n";
    }
    out += "}\n\nmesh {\n\tshader \"skin\"\n\n\tnumverts " + std::to_string(vertices) + "\n";
    for (size_t v = 0; v < vertices; ++v) {
        out += "\tvert " + std::to_string(v) + " ( 0 0 ) " + std::to_string(v * weightsPerVertex) + ' ' +
               std::to_string(weightsPerVertex) + '\n';
    }
    out += "\n\tnumtris " + std::to_string(triangles) + "\n";
    for (size_t t = 0; t < triangles; ++t) {
        const size_t a = next(vertices), b = (a + 1 + next(vertices - 2)) % vertices;
        size_t c = next(vertices);
        while (c == a || c == b) c = (c + 1) % vertices;
        out += "\ttri " + std::to_string(t) + ' ' + std::to_string(a) + ' ' + std::to_string(b) + ' ' +
               std::to_string(c) + '\n';
    }
    out += "\n\tnumweights " + std::to_string(vertices * weightsPerVertex) + "\n";
    char bias[32];
    std::snprintf(bias, sizeof bias, "%.6f", 1.0 / double(weightsPerVertex));
    std::vector<size_t> picked;
    for (size_t v = 0; v < vertices; ++v) {
        picked.clear();
        while (picked.size() < weightsPerVertex) {
            const size_t j = next(joints);
            if (std::find(picked.begin(), picked.end(), j) == picked.end()) picked.push_back(j);
        }
        for (size_t k = 0; k < weightsPerVertex; ++k) {
            out += "\tweight " + std::to_string(v * weightsPerVertex + k) + ' ' + std::to_string(picked[k]) + ' ' +
                   bias + " ( " + std::to_string(v % 17) + ' ' + std::to_string(v % 13) + " 0 )\n";
        }
    }
    out += "}\n";
    return out;
}

/** An OBJ of `objects` objects, each of `polygons` faces of `corners`
 *  corners picked at random among the eight corners of a unit cube: every
 *  corner of a face shares its point with an eighth of the others, which no
 *  grid of the face's plane tells apart. */
inline std::string ObjWithPolygonsOverCubeCorners(size_t objects, size_t polygons, size_t corners) {
    std::string out = "# cube corners\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
    out.reserve(out.size() + objects * (16 + polygons * (2 * corners + 2)));
    uint32_t seed = 99;
    for (size_t o = 0; o < objects; ++o) {
        out += "o part" + std::to_string(o) + '\n';
        for (size_t f = 0; f < polygons; ++f) {
            out += 'f';
            for (size_t k = 0; k < corners; ++k) {
                seed = seed * 1664525u + 1013904223u;
                out += ' ';
                out += static_cast<char>('1' + (seed >> 29));
            }
            out += '\n';
        }
    }
    return out;
}

/** An OBJ of `objects` objects, each one triangle of the same shape over
 *  points of a grid: copies of one mesh at as many places. */
inline std::string ObjWithOneTriangleAtManyPlaces(size_t objects) {
    const size_t columns = static_cast<size_t>(std::sqrt(double(objects))) + 2;
    const size_t rows = objects / (columns - 1) + 2;
    std::string out = "# one shape at many places\n";
    out.reserve(rows * columns * 12 + objects * 30 + 64);
    char line[80];
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            std::snprintf(line, sizeof line, "v %zu %zu 0\n", c, r);
            out += line;
        }
    }
    for (size_t o = 0; o < objects; ++o) {
        const size_t r = o / (columns - 1), c = o % (columns - 1), p = r * columns + c + 1;
        std::snprintf(line, sizeof line, "o t%zu\nf %zu %zu %zu\n", o, p, p + 1, p + columns);
        out += line;
    }
    return out;
}

/** An NFF scene of `spheres` spheres of the lowest tessellation side by
 *  side, on one textured surface: each sphere is a mesh with a material of
 *  its own whose texture is projected. */
inline std::string NffWithTexturedSpheres(size_t spheres) {
    std::string out = "# textured spheres\ntess 0\nf 1 1 1 0.8 0.2 10 0 1 marble.png\n";
    out.reserve(out.size() + spheres * 24);
    char line[64];
    for (size_t i = 0; i < spheres; ++i) {
        std::snprintf(line, sizeof line, "s %zu %zu 0 0.4\n", i % 200, i / 200);
        out += line;
    }
    return out;
}

/** A Quick3D object file of one mesh of `faces` textured triangles, each of
 *  a material of its own, all on one embedded texture: the reader makes a
 *  mesh and a material for every face. */
inline std::string Q3dWithMaterialPerFace(size_t faces) {
    std::string out = "quick3Do30";
    PutU32(out, 1);
    PutU32(out, static_cast<uint32_t>(faces));
    PutU32(out, 1);
    out.reserve(out.size() + faces * 90 + 128);
    out += 'm';
    PutU32(out, 3);
    for (const vxVector3D& p : {vxVector3D(0, 0, 0), vxVector3D(1, 0, 0), vxVector3D(0, 1, 0)}) PutVector(out, p);
    PutU32(out, static_cast<uint32_t>(faces));
    for (size_t f = 0; f < faces; ++f) PutU16(out, 3);
    for (size_t f = 0; f < faces; ++f) {
        for (uint32_t k = 0; k < 3; ++k) PutU32(out, k);
    }
    for (size_t f = 0; f < faces; ++f) PutU32(out, static_cast<uint32_t>(f));
    PutU32(out, 0);
    PutU32(out, 3);
    for (float uv : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f}) PutF32(out, uv);
    for (size_t f = 0; f < faces; ++f) {
        for (uint32_t k = 0; k < 3; ++k) PutU32(out, k);
    }
    out.append(36, '\0');
    out += 'c';
    for (size_t m = 0; m < faces; ++m) {
        out += "m" + std::to_string(m);
        out += '\0';
        for (int k = 0; k < 10; ++k) PutF32(out, 0.5f);
        PutU32(out, 0);
    }
    out += 't';
    out += "skin.bmp";
    out += '\0';
    PutU32(out, 1);
    PutU32(out, 1);
    out += "\x80\x80\x80";
    return out;
}

/** An OBJ of one triangle's three points and `objects` objects "o0", "o1", ... of one face each:
 *  a node and a mesh per object, some kilobytes of scene for a dozen bytes. */
inline std::string ObjWithObjects(size_t objects) {
    std::string out = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    out.reserve(out.size() + objects * 20);
    for (size_t o = 0; o < objects; ++o) out += "o o" + std::to_string(o) + "\nf 1 2 3\n";
    return out;
}

/** A LightWave scene (version 3) that loads the object or scene file `path` `count` times. */
inline std::string LwsLoadingOneFile(const std::string& path, size_t count) {
    const std::string line = "LoadObject " + path + "\n";
    std::string text = "LWSC\n3\n\n";
    text.reserve(text.size() + count * line.size());
    for (size_t i = 0; i < count; ++i) text += line;
    return text;
}

/** `count` spellings of the relative path `name`, each leading through a folder of its own
 *  and back ("x0/../big.mtl", "./x1/.././big.mtl", ...): a file system that resolves paths finds
 *  one file under all of them. */
inline std::vector<std::string> SpellingsOf(const std::string& name, size_t count) {
    std::vector<std::string> spellings;
    spellings.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string folder = "x" + std::to_string(i);
        switch (i % 3) {
        case 0: spellings.push_back(folder + "/../" + name); break;
        case 1: spellings.push_back("./" + folder + "/.././" + name); break;
        default: spellings.push_back("y/" + folder + "/./../../" + name); break;
        }
    }
    return spellings;
}

} // namespace VorlixTest

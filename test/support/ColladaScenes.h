// Collada documents of the shapes exporters write for scenes of many objects:
// linked duplicates of one mesh, each a node that instances the one geometry.
#pragma once

#include <cstddef>
#include <string>

namespace VorlixTest {

/** A Collada document as an exporter writes linked duplicates: one geometry, a grid of
 *  `triangles` triangles (rounded up to whole quads) with per-face normals and per-corner
 *  texture coordinates, and `duplicates` nodes side by side that each instance it. With
 *  materialPerDuplicate each node binds the mesh's material symbol to a material of its own,
 *  otherwise all bind the one material. */
inline std::string DaeOfLinkedDuplicates(size_t triangles, size_t duplicates, bool materialPerDuplicate = false) {
    // The width is fixed, so a larger request only adds rows, and point and quad numbers follow
    // from row and column by plain arithmetic.
    const size_t quadsPerRow = 100;
    // Rounds up to full rows of 100 quads. A request for 250 triangles is 125 quads, which makes
    // (125 + 99) / 100 = 2 rows, so 200 quads and 400 triangles are written. A request for 0 gives
    // no rows and an empty triangle list.
    const size_t rows = (triangles / 2 + quadsPerRow - 1) / quadsPerRow;
    const size_t quads = rows * quadsPerRow;
    const size_t tris = 2 * quads;
    const size_t materials = materialPerDuplicate ? duplicates : 1;

    std::string out;
    // A rough estimate that spares repeated regrowth of a large string. The string still grows if
    // it falls short, so the figures affect speed and not the result.
    out.reserve(tris * 130 + duplicates * 700 + materials * 600 + 4096);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "  <asset>\n    <contributor>\n      <author>vorlix tests</author>\n    </contributor>\n"
           "    <unit name=\"meter\" meter=\"1\"/>\n    <up_axis>Z_UP</up_axis>\n  </asset>\n"
           "  <library_effects>\n";
    // The blue value is m % 100, so colours differ within any hundred consecutive materials and
    // then repeat: material 100 has the colour of material 0.
    for (size_t m = 0; m < materials; ++m) {
        const std::string id = "Material_" + std::to_string(m);
        out += "    <effect id=\"" + id + "-effect\">\n      <profile_COMMON>\n        <technique sid=\"common\">\n"
               "          <lambert>\n            <emission>\n              <color sid=\"emission\">0 0 0 1</color>\n"
               "            </emission>\n            <diffuse>\n              <color sid=\"diffuse\">0.8 0.8 " +
               std::to_string(m % 100) + " 1</color>\n            </diffuse>\n"
               "            <index_of_refraction>\n              <float sid=\"ior\">1.45</float>\n"
               "            </index_of_refraction>\n          </lambert>\n        </technique>\n"
               "      </profile_COMMON>\n    </effect>\n";
    }
    out += "  </library_effects>\n  <library_images/>\n  <library_materials>\n";
    // Each material refers to its effect by id, so this loop has to build the same names over the
    // same range as the one above.
    for (size_t m = 0; m < materials; ++m) {
        const std::string id = "Material_" + std::to_string(m);
        out += "    <material id=\"" + id + "-material\" name=\"" + id + "\">\n      <instance_effect url=\"#" + id +
               "-effect\"/>\n    </material>\n";
    }

    // Positions of the grid's points, a normal per triangle, a coordinate per corner.
    const size_t points = (rows + 1) * (quadsPerRow + 1);
    // The array's count is in floats while the accessor's is in points. One row of quads has 2 *
    // 101 = 202 points and so 606 floats.
    out += "  </library_materials>\n  <library_geometries>\n    <geometry id=\"Grid-mesh\" name=\"Grid\">\n"
           "      <mesh>\n        <source id=\"Grid-mesh-positions\">\n"
           "          <float_array id=\"Grid-mesh-positions-array\" count=\"" +
           std::to_string(3 * points) + "\">";
    // Both loops include their upper bound because a grid has one more line of points than of
    // quads each way. Point (c, r) therefore has index r * 101 + c, which the triangle list relies
    // on.
    for (size_t r = 0; r <= rows; ++r) {
        for (size_t c = 0; c <= quadsPerRow; ++c) {
            out += (r || c ? " " : "") + std::to_string(c) + " " + std::to_string(r) + " 0";
        }
    }
    out += "</float_array>\n          <technique_common>\n"
           "            <accessor source=\"#Grid-mesh-positions-array\" count=\"" +
           std::to_string(points) +
           "\" stride=\"3\">\n              <param name=\"X\" type=\"float\"/>\n"
           "              <param name=\"Y\" type=\"float\"/>\n              <param name=\"Z\" type=\"float\"/>\n"
           "            </accessor>\n          </technique_common>\n        </source>\n"
           "        <source id=\"Grid-mesh-normals\">\n"
           "          <float_array id=\"Grid-mesh-normals-array\" count=\"" +
           std::to_string(3 * tris) + "\">";
    // One normal per triangle although all are equal, so normals have their own index and cannot
    // simply share that of the positions.
    for (size_t t = 0; t < tris; ++t) out += t ? " 0 0 1" : "0 0 1";
    out += "</float_array>\n          <technique_common>\n"
           "            <accessor source=\"#Grid-mesh-normals-array\" count=\"" +
           std::to_string(tris) +
           "\" stride=\"3\">\n              <param name=\"X\" type=\"float\"/>\n"
           "              <param name=\"Y\" type=\"float\"/>\n              <param name=\"Z\" type=\"float\"/>\n"
           "            </accessor>\n          </technique_common>\n        </source>\n"
           "        <source id=\"Grid-mesh-map-0\">\n"
           "          <float_array id=\"Grid-mesh-map-0-array\" count=\"" +
           std::to_string(6 * tris) + "\">";
    // The texture spans 0 to 1 across the 100 columns. Rows use the same step to keep it
    // undistorted, so the second coordinate passes 1 once there are more than 100 rows.
    const double step = 1.0 / quadsPerRow;
    auto uv = [&](size_t c, size_t r) {
        return std::to_string(static_cast<float>(c * step)) + " " + std::to_string(static_cast<float>(r * step));
    };
    // Writes six coordinate pairs per quad without sharing any, in the corner order p0, p1, p2,
    // p0, p2, p3. The triangle loop below numbers them 6 * q + k, so both orders must change
    // together.
    for (size_t q = 0; q < quads; ++q) {
        const size_t r = q / quadsPerRow, c = q % quadsPerRow;
        out += (q ? " " : "") + uv(c, r) + " " + uv(c + 1, r) + " " + uv(c + 1, r + 1) + " " + uv(c, r) + " " +
               uv(c + 1, r + 1) + " " + uv(c, r + 1);
    }
    out += "</float_array>\n          <technique_common>\n"
           "            <accessor source=\"#Grid-mesh-map-0-array\" count=\"" +
           std::to_string(3 * tris) +
           "\" stride=\"2\">\n              <param name=\"S\" type=\"float\"/>\n"
           "              <param name=\"T\" type=\"float\"/>\n            </accessor>\n"
           "          </technique_common>\n        </source>\n"
           "        <vertices id=\"Grid-mesh-vertices\">\n"
           "          <input semantic=\"POSITION\" source=\"#Grid-mesh-positions\"/>\n        </vertices>\n"
           "        <triangles material=\"Material_0-material\" count=\"" +
           std::to_string(tris) +
           "\">\n          <input semantic=\"VERTEX\" source=\"#Grid-mesh-vertices\" offset=\"0\"/>\n"
           "          <input semantic=\"NORMAL\" source=\"#Grid-mesh-normals\" offset=\"1\"/>\n"
           "          <input semantic=\"TEXCOORD\" source=\"#Grid-mesh-map-0\" offset=\"2\" set=\"0\"/>\n"
           "          <p>";
    for (size_t q = 0; q < quads; ++q) {
        const size_t r = q / quadsPerRow, c = q % quadsPerRow;
        // Points per row are 101, one more than quads. Quad 205 is at row 2, column 5, which gives
        // p0 = 2 * 101 + 5 = 207, p1 = 208, p2 = 309 and p3 = 308.
        const size_t p0 = r * (quadsPerRow + 1) + c, p1 = p0 + 1, p2 = p1 + quadsPerRow + 1, p3 = p2 - 1;
        // Two triangles that share the diagonal from p0 to p2. Both run counter-clockwise seen
        // from above, which agrees with the normal 0 0 1.
        const size_t corners[6] = {p0, p1, p2, p0, p2, p3};
        for (size_t k = 0; k < 6; ++k) {
            // k / 3 is 0 for the first three corners and 1 for the rest, so corner 4 of quad 205
            // belongs to triangle 411.
            const size_t t = 2 * q + k / 3;
            // Three indices per corner, in the order of the input offsets 0, 1 and 2: position,
            // normal, texture coordinate. The last is 6 * 205 + 4 = 1234 in that example.
            out += (q || k ? " " : "") + std::to_string(corners[k]) + " " + std::to_string(t) + " " +
                   std::to_string(6 * q + k);
        }
    }
    out += "</p>\n        </triangles>\n      </mesh>\n    </geometry>\n  </library_geometries>\n"
           "  <library_visual_scenes>\n    <visual_scene id=\"Scene\" name=\"Scene\">\n";
    for (size_t d = 0; d < duplicates; ++d) {
        const std::string name = d ? "Grid_" + std::to_string(d) : std::string("Grid");
        // Only the target changes from node to node. The symbol in the binding stays
        // Material_0-material because it must match the one named by the shared geometry's
        // triangles.
        const std::string material = "Material_" + std::to_string(materialPerDuplicate ? d : 0) + "-material";
        // Collada matrices are written row by row, so the fourth number is the x translation:
        // duplicate 2 stands at x = 6.
        out += "      <node id=\"" + name + "\" name=\"" + name + "\" type=\"NODE\">\n"
               "        <matrix sid=\"transform\">1 0 0 " +
               std::to_string(3 * d) +
               " 0 1 0 0 0 0 1 0 0 0 0 1</matrix>\n"
               "        <instance_geometry url=\"#Grid-mesh\" name=\"" +
               name +
               "\">\n          <bind_material>\n            <technique_common>\n"
               "              <instance_material symbol=\"Material_0-material\" target=\"#" +
               material +
               "\">\n                <bind_vertex_input semantic=\"UVMap\" input_semantic=\"TEXCOORD\" "
               "input_set=\"0\"/>\n              </instance_material>\n            </technique_common>\n"
               "          </bind_material>\n        </instance_geometry>\n      </node>\n";
    }
    out += "    </visual_scene>\n  </library_visual_scenes>\n"
           "  <scene>\n    <instance_visual_scene url=\"#Scene\"/>\n  </scene>\n</COLLADA>\n";
    return out;
}

} // namespace VorlixTest

// Small Collada documents for the reader tests.
#pragma once

#include "formats/collada/ColladaImporter.h"
#include "formats/collada/ColladaParser.h"

#include "support/ImportHelpers.h"

#include <map>
#include <memory>
#include <string>

namespace ColladaTest {

/** A whole document around the given children of <COLLADA>. */
inline std::string Doc(const std::string& body, const std::string& version = "1.4.1") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA version=\"" + version + "\">\n" + body +
           "\n</COLLADA>\n";
}

/** A visual scene "scene" holding the given nodes, and the scene element naming it. */
inline std::string VisualScene(const std::string& nodes) {
    // The id is fixed, because the instance at the end refers to it as #scene. Use this once per
    // document, or two visual scenes would share the id. The result holds both the library and the
    // scene element, so it goes directly under the root.
    return "<library_visual_scenes><visual_scene id=\"scene\" name=\"Scene\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#scene\"/></scene>";
}

/** A float source of count elements with the given param names. */
inline std::string FloatSource(const std::string& id, const std::string& values, int count,
                               const std::string& params = "XYZ") {
    // The values are counted from the text, not computed as count times the number of params. The
    // array then declares its real length even when a caller passes an accessor count that doesn't
    // match it.
    int numbers = 0;
    // The loop stops at the terminating zero, and both inner loops test for it before they
    // advance. Only the space character separates values, so numbers split by a tab or a newline
    // would count as one. An empty string never enters the loop and gives 0.
    for (const char* p = values.c_str(); *p;) {
        while (*p == ' ') ++p;
        // Trailing spaces bring the pointer to the terminator here. Without this check "1 2 "
        // would count three values instead of two.
        if (!*p) break;
        // A value is counted at its first character and the rest of it is skipped next, so "-1.5"
        // adds one. The text is never checked for being numeric.
        ++numbers;
        while (*p && *p != ' ') ++p;
    }
    // The array's id is derived from the source's id, so "pos" gives "pos-array", which the
    // accessor then names. The stride is the length of params, one component per character. For
    // the square, 12 values are declared on the array, with a count of 4 and a stride of 3 on the
    // accessor.
    std::string s = "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" +
                    std::to_string(numbers) + "\">" + values + "</float_array><technique_common><accessor source=\"#" +
                    id + "-array\" count=\"" + std::to_string(count) + "\" stride=\"" +
                    std::to_string(params.size()) + "\">";
    // Each character becomes one param, in order, so "ST" writes S and T to go with a stride of 2.
    // Names longer than one letter can't be expressed this way. The explicit std::string matters:
    // adding a char to a bare literal would move the pointer instead of appending.
    for (char c : params) s += std::string("<param name=\"") + c + "\" type=\"float\"/>";
    return s + "</accessor></technique_common></source>";
}

/** The four corners of a unit square in the XY plane. */
inline std::string SquarePositions(const std::string& id = "pos") {
    // The corners run counter-clockwise seen from +Z: (0,0), (1,0), (1,1), (0,1). Index lists such
    // as the one in TwoTriangles depend on this order, so changing it changes the shape and
    // winding of the faces.
    return FloatSource(id, "0 0 0 1 0 0 1 1 0 0 1 0", 4);
}

/** A geometry with the square's positions and the given primitive elements. */
inline std::string Geometry(const std::string& id, const std::string& primitives,
                            const std::string& extraSources = "") {
    // All ids derive from the geometry's: "g" gives the source "g-pos" and the vertices element
    // "g-vtx". Primitives must therefore refer to "#g-vtx", which TwoTriangles does when given the
    // same id. Extra sources, such as normals or coordinates, come before the vertices element and
    // the primitives after it; the primitives have to name those sources in their own inputs.
    return "<geometry id=\"" + id + "\" name=\"" + id + "\"><mesh>" + SquarePositions(id + "-pos") + extraSources +
           "<vertices id=\"" + id + "-vtx\"><input semantic=\"POSITION\" source=\"#" + id +
           "-pos\"/></vertices>" + primitives + "</mesh></geometry>";
}

/** Two triangles over the square, bound to the material symbol given. */
inline std::string TwoTriangles(const std::string& id, const std::string& material = "mat") {
    // Both triangles share the diagonal from corner 0 to corner 2 and keep the square's winding.
    // With a single input at offset 0 each corner takes one index, so 2 triangles need exactly 6
    // numbers. The material is a symbol, not the id of a material; it gets its meaning from a
    // binding on the instance, as in GeometryNode.
    return "<triangles count=\"2\" material=\"" + material + "\"><input semantic=\"VERTEX\" source=\"#" + id +
           "-vtx\" offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>";
}

/** A node with one geometry instance whose submeshes bind to the given materials. */
inline std::string GeometryNode(const std::string& id, const std::string& geometry, const std::string& bindings) {
    // The bindings are instance_material elements, whose symbol has to equal the one given to
    // TwoTriangles and whose target is "#" plus a material id. An empty string leaves the
    // bind_material wrapper in place with nothing bound. The node has no name and no transform.
    return "<node id=\"" + id + "\"><instance_geometry url=\"#" + geometry +
           "\"><bind_material><technique_common>" + bindings +
           "</technique_common></bind_material></instance_geometry></node>";
}

/** The effect and material libraries around the given elements. */
inline std::string Effects(const std::string& effects, const std::string& materials) {
    // Both libraries are written even when an argument is empty, which gives an empty library
    // element, not a missing one.
    return "<library_effects>" + effects + "</library_effects><library_materials>" + materials +
           "</library_materials>";
}

/** A material that instances the effect. */
inline std::string Material(const std::string& id, const std::string& effect) {
    // The effect is given as a bare id and the "#" is added here. Nothing checks that it exists,
    // so a dangling reference can be built by naming an effect that isn't in the document.
    return "<material id=\"" + id + "\"><instance_effect url=\"#" + effect + "\"/></material>";
}

/** An effect of the common profile: its parameters and technique. */
inline std::string PhongEffect(const std::string& id, const std::string& technique, const std::string& params = "") {
    // No shading element is added: the technique text has to bring its own, such as phong or
    // lambert, with the colours or textures inside. The params stand before the technique and at
    // profile level, the place for the newparam elements that a texture refers to by sid.
    return "<effect id=\"" + id + "\"><profile_COMMON>" + params + "<technique sid=\"common\">" + technique +
           "</technique></profile_COMMON></effect>";
}

/** Parses a document from memory. */
inline std::unique_ptr<Vorlix::ColladaParser> Parse(const std::string& text, const std::string& name = "test.dae") {
    // The file system lives only for the length of this call, while the parser is handed to the
    // caller. All reading has to happen in the parser's constructor; the returned parser must not
    // be used to open anything later.
    VorlixTest::MapIOSystem io;
    // The key must be the same name the parser is given below, since the document exists only in
    // this map.
    io.files[name] = text;
    // An exception from the constructor passes through to the caller, and make_unique releases the
    // memory. ParseError relies on this to see failures.
    return std::make_unique<Vorlix::ColladaParser>(&io, name);
}

/** The error text of parsing a document; empty when it parsed. */
inline std::string ParseError(const std::string& text) {
    // Only exceptions derived from std::exception become text; anything else leaves this function
    // and fails the test that called it.
    try {
        // The parser is dropped at once, as only success or failure counts here.
        Parse(text);
    } catch (const std::exception& e) {
        // The message is copied into the returned string before the exception object is destroyed,
        // so the result outlives it.
        return e.what();
    }
    // An empty result stands for success, so an exception with an empty message would look the
    // same as a parsed document.
    return std::string();
}

} // namespace ColladaTest


namespace ColladaTest {

/** A document that uses most of what the reader knows: an embedded and a
 *  file texture through sampler chains, two materials, a geometry with
 *  normals and coordinates, a skin, lights, a camera, node instances and an
 *  animation. */
inline std::string FullDocument() {
    // The texture resolves from samp through surf to img-file, whose path has a drive letter and
    // an escaped space; the material orphan names an effect that isn't there. In the primitives,
    // offset 0 feeds both position and coordinate, and offset 1 always picks the one normal. The
    // skin's vcount 2 1 1 1 takes five joint and weight pairs: vertex 0 gets 0.5 from each joint,
    // vertices 1 and 2 get 1, and vertex 3 gets weight 0. The animation moves X from 1 at time 0
    // to 5 at time 2, starting at the node's own translation.
    return Doc(R"(<asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
<library_images>
  <image id="img-file"><init_from>file:///C:/tex/wood%20dark.png</init_from></image>
  <image id="img-hex"><init_from>x.png</init_from></image>
</library_images>
<library_effects>
  <effect id="fx-wood"><profile_COMMON>
    <newparam sid="surf"><surface type="2D"><init_from>img-file</init_from></surface></newparam>
    <newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>
    <technique sid="common"><phong>
      <diffuse><texture texture="samp" texcoord="UVSET0"/></diffuse>
      <specular><color>0.5 0.5 0.5 1</color></specular>
      <transparency><float>0.25</float></transparency>
    </phong></technique></profile_COMMON></effect>
  <effect id="fx-red"><profile_COMMON><technique sid="common"><lambert>
      <diffuse><color>1 0 0 1</color></diffuse></lambert></technique></profile_COMMON></effect>
</library_effects>
<library_materials>
  <material id="wood"><instance_effect url="#fx-wood"/></material>
  <material id="red"><instance_effect url="#fx-red"/></material>
  <material id="orphan"><instance_effect url="#nothing"/></material>
</library_materials>
<library_geometries>
  <geometry id="quad" name="Quad"><mesh>
    <source id="quad-pos"><float_array id="quad-pos-a" count="12">0 0 0 1 0 0 1 1 0 0 1 0</float_array>
      <technique_common><accessor source="#quad-pos-a" count="4" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <source id="quad-nrm"><float_array id="quad-nrm-a" count="3">0 0 1</float_array>
      <technique_common><accessor source="#quad-nrm-a" count="1" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <source id="quad-uv"><float_array id="quad-uv-a" count="8">0 0 1 0 1 1 0 1</float_array>
      <technique_common><accessor source="#quad-uv-a" count="4" stride="2">
        <param name="S" type="float"/><param name="T" type="float"/></accessor></technique_common></source>
    <vertices id="quad-vtx"><input semantic="POSITION" source="#quad-pos"/></vertices>
    <triangles count="1" material="matA">
      <input semantic="VERTEX" source="#quad-vtx" offset="0"/>
      <input semantic="NORMAL" source="#quad-nrm" offset="1"/>
      <input semantic="TEXCOORD" source="#quad-uv" offset="0" set="0"/>
      <p>0 0 1 0 2 0</p></triangles>
    <polylist count="1" material="matB">
      <input semantic="VERTEX" source="#quad-vtx" offset="0"/>
      <input semantic="NORMAL" source="#quad-nrm" offset="1"/>
      <input semantic="TEXCOORD" source="#quad-uv" offset="0" set="0"/>
      <vcount>4</vcount><p>0 0 1 0 2 0 3 0</p></polylist>
  </mesh></geometry>
</library_geometries>
<library_controllers>
  <controller id="quad-skin"><skin source="#quad">
    <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>
    <source id="joints"><Name_array id="joints-a" count="2">j0 j1</Name_array>
      <technique_common><accessor source="#joints-a" count="2"><param name="JOINT" type="name"/></accessor></technique_common></source>
    <source id="binds"><float_array id="binds-a" count="32">1 0 0 -1 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 0 1 0 -2 0 0 1 0 0 0 0 1</float_array>
      <technique_common><accessor source="#binds-a" count="2" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
    <source id="weights"><float_array id="weights-a" count="4">0.5 0.5 1 0</float_array>
      <technique_common><accessor source="#weights-a" count="4"><param name="WEIGHT" type="float"/></accessor></technique_common></source>
    <joints><input semantic="JOINT" source="#joints"/><input semantic="INV_BIND_MATRIX" source="#binds"/></joints>
    <vertex_weights count="4"><input semantic="JOINT" source="#joints" offset="0"/><input semantic="WEIGHT" source="#weights" offset="1"/>
      <vcount>2 1 1 1</vcount><v>0 0 1 1 0 2 1 2 0 3</v></vertex_weights>
  </skin></controller>
</library_controllers>
<library_lights>
  <light id="sun"><technique_common><directional><color>1 1 0.5</color></directional></technique_common></light>
</library_lights>
<library_cameras>
  <camera id="cam"><optics><technique_common><perspective><xfov>60</xfov><aspect_ratio>1.5</aspect_ratio>
    <znear>0.5</znear><zfar>50</zfar></perspective></technique_common></optics></camera>
</library_cameras>
<library_nodes>
  <node id="lamp-lib" name="Lamp"><translate>0 5 0</translate><instance_light url="#sun"/></node>
</library_nodes>
<library_visual_scenes><visual_scene id="scene" name="Scene">
  <node id="quad-node" name="QuadNode"><translate sid="t">1 2 3</translate><rotate sid="r">0 0 1 0</rotate>
    <instance_geometry url="#quad"><bind_material><technique_common>
      <instance_material symbol="matA" target="#wood"><bind_vertex_input semantic="UVSET0" input_semantic="TEXCOORD" input_set="0"/></instance_material>
      <instance_material symbol="matB" target="#red"/>
    </technique_common></bind_material></instance_geometry></node>
  <node id="skinned" name="Skinned"><instance_controller url="#quad-skin"><skeleton>#j0node</skeleton>
    <bind_material><technique_common><instance_material symbol="matA" target="#red"/><instance_material symbol="matB" target="#red"/>
    </technique_common></bind_material></instance_controller></node>
  <node id="j0node" sid="j0" name="Bone0" type="JOINT"><node id="j1node" sid="j1" name="Bone1" type="JOINT"/></node>
  <node id="cam-node" name="CameraNode"><instance_camera url="#cam"/></node>
  <node id="lamp-holder" name="LampHolder"><instance_node url="#lamp-lib"/></node>
</visual_scene></library_visual_scenes>
<library_animations>
  <animation id="move">
    <source id="move-t"><float_array id="move-t-a" count="2">0 2</float_array>
      <technique_common><accessor source="#move-t-a" count="2"><param name="TIME" type="float"/></accessor></technique_common></source>
    <source id="move-v"><float_array id="move-v-a" count="2">1 5</float_array>
      <technique_common><accessor source="#move-v-a" count="2"><param name="X" type="float"/></accessor></technique_common></source>
    <sampler id="move-s"><input semantic="INPUT" source="#move-t"/><input semantic="OUTPUT" source="#move-v"/></sampler>
    <channel source="#move-s" target="quad-node/t.X"/>
  </animation>
</library_animations>
<scene><instance_visual_scene url="#scene"/></scene>)");
}

/** A Collada 1.5 document with the forms that need care: a morph controller,
 *  fans, polygons with holes, line strips, an optional stream indexed past its
 *  end, lookat and skew transforms, an instance of a nested library node, a
 *  sampler naming its image directly and instances of other documents. */
inline std::string VariedFormsDocument() {
    // The fan's index pairs end in "4 5", while its coordinate source has two entries, so index 5
    // is past the end. Its five corners make three triangles. The first polygon has a hole of a
    // single index, and the strip 0 1 2 makes two lines. The morph target repeats the five base
    // positions with z raised to 1. The lookat goes from (0,0,5) to the origin with up along Z,
    // parallel to the view, so no side axis follows from it. The node inner is instanced without
    // its parent outer, and other.dae isn't part of this text.
    return Doc(R"(<library_images><image id="img"><init_from><ref>a.png</ref></init_from></image></library_images>
<library_effects><effect id="fx"><profile_COMMON>
  <newparam sid="smp"><sampler2D><instance_image url="#img"/></sampler2D></newparam>
  <technique sid="common"><phong><diffuse><texture texture="smp" texcoord="UV0"/></diffuse></phong></technique>
</profile_COMMON></effect></library_effects>
<library_materials><material id="m"><instance_effect url="#fx"/></material></library_materials>
<library_geometries>
  <geometry id="base"><mesh>
    <source id="base-pos"><float_array id="base-pos-a" count="15">0 0 0 2 0 0 3 2 0 1 3 0 -1 2 0</float_array>
      <technique_common><accessor source="#base-pos-a" count="5" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <source id="base-uv"><float_array id="base-uv-a" count="4">0 0 1 1</float_array>
      <technique_common><accessor source="#base-uv-a" count="2" stride="2">
        <param name="S" type="float"/><param name="T" type="float"/></accessor></technique_common></source>
    <vertices id="base-vtx"><input semantic="POSITION" source="#base-pos"/></vertices>
    <trifans count="1" material="mat"><input semantic="VERTEX" source="#base-vtx" offset="0"/>
      <input semantic="TEXCOORD" source="#base-uv" offset="1" set="0"/><p>0 0 1 1 2 0 3 1 4 5</p></trifans>
    <polygons count="2" material="mat"><input semantic="VERTEX" source="#base-vtx" offset="0"/>
      <ph><p>0 1 2 3</p><h>4</h></ph><p>0 2 4</p></polygons>
    <linestrips count="1"><input semantic="VERTEX" source="#base-vtx" offset="0"/><p>0 1 2</p></linestrips>
  </mesh></geometry>
  <geometry id="target"><mesh>
    <source id="target-pos"><float_array id="target-pos-a" count="15">0 0 1 2 0 1 3 2 1 1 3 1 -1 2 1</float_array>
      <technique_common><accessor source="#target-pos-a" count="5" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="target-vtx"><input semantic="POSITION" source="#target-pos"/></vertices>
    <trifans count="1" material="mat"><input semantic="VERTEX" source="#target-vtx" offset="0"/><p>0 1 2 3 4</p></trifans>
    <polygons count="1" material="mat"><input semantic="VERTEX" source="#target-vtx" offset="0"/><p>0 2 4</p></polygons>
  </mesh></geometry>
</library_geometries>
<library_controllers><controller id="morph"><morph source="#base" method="RELATIVE">
  <source id="morph-t"><IDREF_array id="morph-t-a" count="1">target</IDREF_array>
    <technique_common><accessor source="#morph-t-a" count="1"><param name="MORPH_TARGET" type="IDREF"/></accessor></technique_common></source>
  <source id="morph-w"><float_array id="morph-w-a" count="1">0.5</float_array>
    <technique_common><accessor source="#morph-w-a" count="1"><param name="MORPH_WEIGHT" type="float"/></accessor></technique_common></source>
  <targets><input semantic="MORPH_TARGET" source="#morph-t"/><input semantic="MORPH_WEIGHT" source="#morph-w"/></targets>
</morph></controller></library_controllers>
<library_nodes><node id="outer"><node id="inner"><skew>30 0 1 0 1 0 0</skew>
  <instance_geometry url="#base"><bind_material><technique_common><instance_material symbol="mat" target="#m"/>
  </technique_common></bind_material></instance_geometry></node></node></library_nodes>
<library_visual_scenes><visual_scene id="scene">
  <node id="morphed"><lookat>0 0 5 0 0 0 0 0 1</lookat><instance_controller url="#morph"/></node>
  <node id="user"><instance_node url="#inner"/><instance_geometry url="other.dae#g"/></node>
</visual_scene></library_visual_scenes>
<scene><instance_visual_scene url="#scene"/></scene>)",
               "1.5.0");
}

/** One import of a document from memory by an importer that knows the reader. */
struct Import : VorlixTest::MemoryImport<Vorlix::ColladaImporter> {
    // The base class gets the text with the extension "dae". By default only validation of the
    // resulting scene is asked for; flags passed by a caller replace that default, so a test that
    // wants both must combine them. Properties are integer settings handed on to the base, with
    // none by default.
    explicit Import(const std::string& text, unsigned int flags = vxProcess_ValidateDataStructure,
                    const VorlixTest::IntegerKeys& properties = {})
        : MemoryImport(text, "dae", flags, properties) {}
};

} // namespace ColladaTest

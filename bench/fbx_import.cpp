// FBX import throughput and memory on generated files of the shapes exporters
// write, read from memory through the importer without post-processing:
//  - Scene: binary, arrays of more than 128 bytes zlib-compressed, as an
//    exporter writes an asset: property templates, a hierarchy of groups with
//    meshes of a few hundred to a few thousand polygons (normals, UVs, edges),
//    materials with textures, and an animation of some of the groups
//    (curves of 60 keys); 1 and 4 times that content;
//  - Mesh: one large mesh of quads over a rippled grid, its arrays
//    compressed or raw (the compressed file is mostly zlib's work);
//  - Text: that mesh as text, long arrays of numbers with 15 significant digits;
//  - Skinned: the grid bent by a chain of 120 bones, every bone a cluster of
//    the skin (each control point weighted to the two nearest bones), a bind
//    pose, and three materials in bands of polygons; compressed arrays.
//  - Nodes: many small models and no geometry, as animation and rigging
//    tools write a scene of skeletons and markers: every model with its own
//    table of some sixty properties, the node's standard ones and user
//    properties of every type (node metadata), and a node attribute;
//    binary and text.
//  - BlenderNodes: a binary scene as Blender's exporter writes one of many
//    objects: ~860 models (a few empties, the rest instances of two shared
//    meshes) with Blender's property set per model and custom properties
//    (node metadata) on some, two materials; BlenderMaterials: those
//    instances with materials of their own objects (one of twenty each) on
//    meshes of 40 x 40 quads, so that every pair of mesh and material is a
//    mesh of the scene;
//  - Character: a skeleton of LimbNodes (pre-rotations, node attributes) in a
//    humanoid tree, a skinned body mesh of four weights per control point, a
//    bind pose and materials, as character tools write one;
//  - AnimatedCharacter: that character as exported with a take (a stack, a
//    layer, curve nodes T, R and S of every joint, a curve of 150 keys per
//    axis) and a blend-shape set on the body (channels with sparse targets of
//    offsets and normals, half of their weights animated).
//  - SplitCharacter: a skeleton of 120 joints binding 20 small meshes, every
//    skin with a cluster per joint of the rig, most of them empty, and a bind
//    pose of every joint and mesh, as game-asset and Maya exports split one.
//
// With the peer reader (ufbx, built beside the benchmark when its folder is
// there), ...VsUfbx runs both on the same bytes from memory in turn every
// round, each with default options, freeing the scene in the timed region.
//
// Files are read from memory; the ...FromFile runs read the same files from
// disk through ReadFile, where the reader holds a copy of the file.
//
// Counters: bytes_per_second is file bytes per second of wall time; file_MB
// the file's size; from one extra, untimed import: peak_MB how far it raised
// the resident set (kernel high-water mark), scene_MB what stays resident
// while the scene is kept, transient_x what the import held beyond the scene
// per byte of file.
#include "formats/fbx/FbxTestScene.h"
#include "support/SceneObjectBytes.h"

#include <vorlix/Importer.h>
#include <vorlix/scene.h>

#include <benchmark/benchmark.h>

#include "PeerRounds.h"
#include "ResidentMemory.h"

#ifdef VORLIX_BENCH_UFBX
#include <ufbx.h>
#endif

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using FbxTest::Link;
using FbxTest::Node;
using FbxTest::Obj;
using FbxTest::P;
using FbxTest::Props;
using FbxTest::Value;

// Builds a property record whose value is three doubles. Name and type are separate because they
// differ for most properties, while for the "Lcl" ones both are the same text.
Node Vec3(const std::string& name, const std::string& type, double x, double y, double z) {
    return P(name, type, {Value::D(x), Value::D(y), Value::D(z)});
}

// Exporters compress the arrays that are worth it and store small ones raw.
constexpr size_t kCompressFrom = 128;

// Size is judged by what the array takes in the file, 8 bytes for each double. Sixteen doubles
// make exactly 128 bytes and stay raw, seventeen are compressed; a 4 x 4 matrix from Translation
// is therefore stored raw even when compression is asked for. The size has to be read before the
// vector is moved from.
Value Doubles(std::vector<double> v, bool compress) {
    const bool worth = compress && v.size() * 8 > kCompressFrom;
    return Value::Doubles(std::move(v), worth);
}
// The values are held as doubles but written as 4-byte floats, so the limit is passed from 33
// elements on. The 60 values of an animation curve take 240 bytes and are compressed; its four
// attribute floats are not.
Value Floats(std::vector<double> v, bool compress) {
    const bool worth = compress && v.size() * 4 > kCompressFrom;
    return Value::Floats(std::move(v), worth);
}
// Held as 64-bit numbers but counted as the 4 bytes each takes in the file, so an array of 33 or
// more is compressed. A single-entry array, such as the material index of a one-material mesh,
// stays raw.
Value Ints(std::vector<int64_t> v, bool compress) {
    const bool worth = compress && v.size() * 4 > kCompressFrom;
    return Value::Ints(std::move(v), worth);
}
// Counts 8 bytes for each element; the 60 key times of a curve, 480 bytes, are compressed.
Value Longs(std::vector<int64_t> v, bool compress) {
    const bool worth = compress && v.size() * 8 > kCompressFrom;
    return Value::Longs(std::move(v), worth);
}

// ---- templates and settings ----

Node NodeTemplate() {
    // Default values for the properties of a model. Besides going into the definitions, this list
    // is the source of the per-model table in AddNodes, so a record added or removed here changes
    // the size of the Nodes and NodesText files as well.
    std::vector<Node> p = {P("QuaternionInterpolate", "enum", {Value::I(0)}),
                           Vec3("RotationOffset", "Vector3D", 0, 0, 0), Vec3("RotationPivot", "Vector3D", 0, 0, 0),
                           Vec3("ScalingOffset", "Vector3D", 0, 0, 0), Vec3("ScalingPivot", "Vector3D", 0, 0, 0),
                           P("TranslationActive", "bool", {Value::I(0)}), Vec3("TranslationMin", "Vector3D", 0, 0, 0),
                           Vec3("TranslationMax", "Vector3D", 0, 0, 0), P("TranslationMinX", "bool", {Value::I(0)}),
                           P("TranslationMinY", "bool", {Value::I(0)}), P("TranslationMinZ", "bool", {Value::I(0)}),
                           P("TranslationMaxX", "bool", {Value::I(0)}), P("TranslationMaxY", "bool", {Value::I(0)}),
                           P("TranslationMaxZ", "bool", {Value::I(0)}), P("RotationOrder", "enum", {Value::I(0)}),
                           P("RotationSpaceForLimitOnly", "bool", {Value::I(0)}),
                           P("RotationStiffnessX", "double", {Value::D(0)}), P("RotationStiffnessY", "double", {Value::D(0)}),
                           P("RotationStiffnessZ", "double", {Value::D(0)}), P("AxisLen", "double", {Value::D(10)}),
                           Vec3("PreRotation", "Vector3D", 0, 0, 0), Vec3("PostRotation", "Vector3D", 0, 0, 0),
                           P("RotationActive", "bool", {Value::I(0)}), Vec3("RotationMin", "Vector3D", 0, 0, 0),
                           Vec3("RotationMax", "Vector3D", 0, 0, 0), P("InheritType", "enum", {Value::I(0)}),
                           P("ScalingActive", "bool", {Value::I(0)}), Vec3("ScalingMin", "Vector3D", 0, 0, 0),
                           Vec3("ScalingMax", "Vector3D", 1, 1, 1), Vec3("GeometricTranslation", "Vector3D", 0, 0, 0),
                           Vec3("GeometricRotation", "Vector3D", 0, 0, 0), Vec3("GeometricScaling", "Vector3D", 1, 1, 1),
                           P("MinDampRangeX", "double", {Value::D(0)}), P("MinDampRangeY", "double", {Value::D(0)}),
                           P("MinDampRangeZ", "double", {Value::D(0)}), P("MaxDampRangeX", "double", {Value::D(0)}),
                           P("MaxDampRangeY", "double", {Value::D(0)}), P("MaxDampRangeZ", "double", {Value::D(0)}),
                           P("PreferedAngleX", "double", {Value::D(0)}), P("PreferedAngleY", "double", {Value::D(0)}),
                           P("PreferedAngleZ", "double", {Value::D(0)}), P("LookAtProperty", "object", {}),
                           P("UpVectorProperty", "object", {}), P("Show", "bool", {Value::I(1)}),
                           P("NegativePercentShapeSupport", "bool", {Value::I(1)}),
                           P("DefaultAttributeIndex", "int", {Value::I(-1)}), P("Freeze", "bool", {Value::I(0)}),
                           P("LODBox", "bool", {Value::I(0)}), Vec3("Lcl Translation", "Lcl Translation", 0, 0, 0),
                           Vec3("Lcl Rotation", "Lcl Rotation", 0, 0, 0), Vec3("Lcl Scaling", "Lcl Scaling", 1, 1, 1),
                           P("Visibility", "Visibility", {Value::D(1)}),
                           P("Visibility Inheritance", "Visibility Inheritance", {Value::I(1)})};
    // The property list must stay the first child of the template: AddNodes reaches the records
    // through children.front().
    return Node("PropertyTemplate", {Value::S("FbxNode")}, {Props(p)});
}

Node PhongTemplate() {
    // An FBX reader takes from here what a material does not set itself. MaterialNode overrides
    // several of these, for example DiffuseFactor, 1 here and 0.8 there.
    return Node("PropertyTemplate", {Value::S("FbxSurfacePhong")},
                {Props({P("ShadingModel", "KString", {Value::S("Phong")}), P("MultiLayer", "bool", {Value::I(0)}),
                        Vec3("EmissiveColor", "Color", 0, 0, 0), P("EmissiveFactor", "Number", {Value::D(1)}),
                        Vec3("AmbientColor", "Color", 0.2, 0.2, 0.2), P("AmbientFactor", "Number", {Value::D(1)}),
                        Vec3("DiffuseColor", "Color", 0.8, 0.8, 0.8), P("DiffuseFactor", "Number", {Value::D(1)}),
                        P("Bump", "Vector3D", {Value::D(0), Value::D(0), Value::D(0)}),
                        Vec3("NormalMap", "Vector3D", 0, 0, 0), P("BumpFactor", "double", {Value::D(1)}),
                        Vec3("TransparentColor", "Color", 0, 0, 0), P("TransparencyFactor", "Number", {Value::D(0)}),
                        Vec3("DisplacementColor", "ColorRGB", 0, 0, 0), P("DisplacementFactor", "double", {Value::D(1)}),
                        Vec3("SpecularColor", "Color", 0.2, 0.2, 0.2), P("SpecularFactor", "Number", {Value::D(1)}),
                        P("ShininessExponent", "Number", {Value::D(20)}), Vec3("ReflectionColor", "Color", 0, 0, 0),
                        P("ReflectionFactor", "Number", {Value::D(1)})})});
}

Node TextureTemplate() {
    return Node("PropertyTemplate", {Value::S("FbxFileTexture")},
                {Props({P("TextureTypeUse", "enum", {Value::I(0)}), P("Texture alpha", "Number", {Value::D(1)}),
                        P("CurrentMappingType", "enum", {Value::I(0)}), P("WrapModeU", "enum", {Value::I(0)}),
                        P("WrapModeV", "enum", {Value::I(0)}), P("UVSwap", "bool", {Value::I(0)}),
                        P("PremultiplyAlpha", "bool", {Value::I(1)}), Vec3("Translation", "Vector", 0, 0, 0),
                        Vec3("Rotation", "Vector", 0, 0, 0), Vec3("Scaling", "Vector", 1, 1, 1),
                        Vec3("TextureRotationPivot", "Vector3D", 0, 0, 0), Vec3("TextureScalingPivot", "Vector3D", 0, 0, 0),
                        P("CurrentTextureBlendMode", "enum", {Value::I(1)}), P("UVSet", "KString", {Value::S("default")}),
                        P("UseMaterial", "bool", {Value::I(0)}), P("UseMipMap", "bool", {Value::I(0)})})});
}

// Describes the object types of the file, with a count and, for some, a template of default
// properties. The counts are given by the caller, so the Add functions build this after they know
// how many objects they made. `models` includes the models that carry meshes and the bones.
std::vector<Node> Definitions(int models, int meshes, int materials, int textures, bool animated, bool skinned) {
    // Makes one ObjectType record: the count comes first, then the templates, if there are some.
    auto type = [](const std::string& name, int count, std::vector<Node> templates) {
        std::vector<Node> children = {Node("Count", {Value::I(count)})};
        children.insert(children.end(), templates.begin(), templates.end());
        return Node("ObjectType", {Value::S(name)}, children);
    };
    std::vector<Node> types = {Node("Version", {Value::I(100)}), Node("Count", {Value::I(models + meshes + materials)}),
                               type("GlobalSettings", 1, {}),
                               type("Model", models, {NodeTemplate()}),
                               type("Geometry", meshes,
                                    {Node("PropertyTemplate", {Value::S("FbxMesh")},
                                          {Props({Vec3("Color", "ColorRGB", 0.8, 0.8, 0.8),
                                                  Vec3("BBoxMin", "Vector3D", 0, 0, 0), Vec3("BBoxMax", "Vector3D", 0, 0, 0),
                                                  P("Primary Visibility", "bool", {Value::I(1)}),
                                                  P("Casts Shadows", "bool", {Value::I(1)}),
                                                  P("Receive Shadows", "bool", {Value::I(1)})})})}),
                               type("Material", materials, {PhongTemplate()})};
    // AddTexture writes a Texture and a Video together, so one count serves both types. With no
    // textures neither type is listed.
    if (textures) {
        types.push_back(type("Texture", textures, {TextureTemplate()}));
        types.push_back(type("Video", textures, {}));
    }
    if (animated) {
        types.push_back(type("AnimationStack", 1,
                             {Node("PropertyTemplate", {Value::S("FbxAnimStack")},
                                   {Props({P("Description", "KString", {Value::S("")}),
                                           P("LocalStart", "KTime", {Value::L(0)}), P("LocalStop", "KTime", {Value::L(0)}),
                                           P("ReferenceStart", "KTime", {Value::L(0)}),
                                           P("ReferenceStop", "KTime", {Value::L(0)})})})}));
        types.push_back(type("AnimationLayer", 1,
                             {Node("PropertyTemplate", {Value::S("FbxAnimLayer")},
                                   {Props({P("Weight", "Number", {Value::D(100)}), P("Mute", "bool", {Value::I(0)}),
                                           P("Solo", "bool", {Value::I(0)}), P("Lock", "bool", {Value::I(0)}),
                                           Vec3("Color", "ColorRGB", 0.8, 0.8, 0.8), P("BlendMode", "enum", {Value::I(0)})})})}));
        types.push_back(type("AnimationCurveNode", 1,
                             {Node("PropertyTemplate", {Value::S("FbxAnimCurveNode")}, {Props({P("d", "Compound", {})})})}));
        types.push_back(type("AnimationCurve", 1, {}));
    }
    if (skinned) {
        // In a skinned file the models are one mesh and the bones. Each bone has an attribute,
        // hence models - 1, and a cluster; the skin itself is one more deformer, which brings the
        // deformers back to `models`. For 120 bones that is 121 models, 120 attributes and 121
        // deformers.
        types.push_back(type("NodeAttribute", models - 1, {}));
        types.push_back(type("Deformer", models, {}));
        types.push_back(type("Pose", 1, {}));
    }
    return types;
}

std::vector<Node> GlobalSettings() {
    // Axes are given by number, 0 for X, 1 for Y and 2 for Z, so this file has Y up, Z to the
    // front and X to the side. The original axis and unit match the current ones.
    return {P("UpAxis", "int", {Value::I(1)}),           P("UpAxisSign", "int", {Value::I(1)}),
            P("FrontAxis", "int", {Value::I(2)}),        P("FrontAxisSign", "int", {Value::I(1)}),
            P("CoordAxis", "int", {Value::I(0)}),        P("CoordAxisSign", "int", {Value::I(1)}),
            P("OriginalUpAxis", "int", {Value::I(1)}),   P("OriginalUpAxisSign", "int", {Value::I(1)}),
            P("UnitScaleFactor", "double", {Value::D(1)}), P("OriginalUnitScaleFactor", "double", {Value::D(1)}),
            Vec3("AmbientColor", "ColorRGB", 0, 0, 0),   P("DefaultCamera", "KString", {Value::S("Producer Perspective")}),
            P("TimeMode", "enum", {Value::I(11)}),       P("TimeProtocol", "enum", {Value::I(2)}),
            P("SnapOnFrameMode", "enum", {Value::I(0)}), P("TimeSpanStart", "KTime", {Value::L(0)}),
            P("TimeSpanStop", "KTime", {Value::L(46186158000LL)}), P("CustomFrameRate", "double", {Value::D(-1)})};
}

// ---- objects ----

Node ModelNode(int64_t id, const std::string& name, const std::string& type, double tx, double ry = 0) {
    // One argument places the model: y is half of x and z is 0, so tx = 1.5 gives (1.5, 0.75, 0).
    // Rotation is about y only, in degrees.
    return Obj("Model", id, name, type,
               {Node("Version", {Value::I(232)}),
                Props({P("RotationActive", "bool", {Value::I(1)}), P("InheritType", "enum", {Value::I(1)}),
                       Vec3("ScalingMax", "Vector3D", 0, 0, 0), P("DefaultAttributeIndex", "int", {Value::I(0)}),
                       Vec3("Lcl Translation", "Lcl Translation", tx, 0.5 * tx, 0),
                       Vec3("Lcl Rotation", "Lcl Rotation", 0, ry, 0),
                       P("currentUVSet", "KString", {Value::S("map1")})}),
                Node("Shading", {Value::I(1)}), Node("Culling", {Value::S("CullingOff")})});
}

Node MaterialNode(int64_t id, int k) {
    // The colours appear twice, under the names ending in "Color" and under the short names, as a
    // reader may look for either. The two diffuse values have to be changed together. `k` varies
    // the red part, so material 0 has (0, 0.5, 0.7) and material 2 has (0.4, 0.5, 0.7).
    return Obj("Material", id, "mat" + std::to_string(k), "",
               {Node("Version", {Value::I(102)}), Node("ShadingModel", {Value::S("phong")}),
                Node("MultiLayer", {Value::I(0)}),
                Props({Vec3("AmbientColor", "Color", 0, 0, 0), Vec3("DiffuseColor", "Color", 0.2 * k, 0.5, 0.7),
                       P("DiffuseFactor", "Number", {Value::D(0.8)}), P("TransparencyFactor", "Number", {Value::D(1)}),
                       Vec3("SpecularColor", "Color", 0.5, 0.5, 0.5), P("ShininessExponent", "Number", {Value::D(20)}),
                       Vec3("Emissive", "Vector3D", 0, 0, 0), Vec3("Ambient", "Vector3D", 0, 0, 0),
                       Vec3("Diffuse", "Vector3D", 0.2 * k, 0.5, 0.7), Vec3("Specular", "Vector3D", 0.5, 0.5, 0.5),
                       P("Shininess", "double", {Value::D(20)}), P("Opacity", "double", {Value::D(1)}),
                       P("Reflectivity", "double", {Value::D(0)})})});
}

// Adds two objects and takes two ids, `id` for the texture and `id + 1` for the video, so a caller
// must advance by 2 for each texture. No image is written; the objects only name a path.
void AddTexture(FbxTest::SceneSpec& s, int64_t id, int64_t material, int k) {
    const std::string file = "textures/tex" + std::to_string(k) + ".png";
    s.objects.push_back(Obj("Texture", id, "tex" + std::to_string(k), "",
                            {Node("Type", {Value::S("TextureVideoClip")}), Node("Version", {Value::I(202)}),
                             Node("TextureName", {Value::Name("Texture", "tex" + std::to_string(k))}),
                             Props({P("CurrentTextureBlendMode", "enum", {Value::I(0)}),
                                    P("UVSet", "KString", {Value::S("map1")}), P("UseMaterial", "bool", {Value::I(1)})}),
                             Node("Media", {Value::Name("Video", "vid" + std::to_string(k))}),
                             Node("FileName", {Value::S("C:/project/" + file)}), Node("RelativeFilename", {Value::S(file)}),
                             Node("ModelUVTranslation", {Value::D(0), Value::D(0)}),
                             Node("ModelUVScaling", {Value::D(1), Value::D(1)}),
                             Node("Texture_Alpha_Source", {Value::S("None")}),
                             Node("Cropping", {Value::I(0), Value::I(0), Value::I(0), Value::I(0)})}));
    s.objects.push_back(Obj("Video", id + 1, "vid" + std::to_string(k), "Clip",
                            {Node("Type", {Value::S("Clip")}),
                             Props({P("Path", "KString", {Value::S("C:/project/" + file)})}),
                             Node("UseMipMap", {Value::I(0)}), Node("Filename", {Value::S("C:/project/" + file)}),
                             Node("RelativeFilename", {Value::S(file)})}));
    // Connections go from child to parent: the video feeds the texture, and the texture feeds one
    // named property of the material. Without the property name the second link would not say what
    // the texture colours.
    s.connections.push_back(Link(id + 1, id));
    s.connections.push_back(Link(id, material, "DiffuseColor"));
}

Node Channel(const std::string& key, const std::string& name, const std::string& mapping, const std::string& reference,
             std::vector<Node> arrays) {
    // A layer element of a mesh. Mapping says what an entry belongs to, such as a polygon corner
    // or a whole polygon, and reference says whether the values are read directly or through an
    // index array; the arrays passed in have to agree with both.
    std::vector<Node> children = {Node("Version", {Value::I(102)}), Node("Name", {Value::S(name)}),
                                  Node("MappingInformationType", {Value::S(mapping)}),
                                  Node("ReferenceInformationType", {Value::S(reference)})};
    children.insert(children.end(), arrays.begin(), arrays.end());
    // The value 0 is the element's index within its kind, the number GridGeometry's layer record
    // refers to.
    return Node(key, {Value::I(0)}, children);
}

// A grid of side x side quads over a rippled surface, with the channels
// exporters write; `materials` bands of polygons by row.
Node GridGeometry(int64_t id, int side, int materials, bool compress, double phase = 0) {
    // A row of n quads has n + 1 points. Side 100 gives 10,201 points, 10,000 quads and 40,000
    // polygon corners.
    const int row = side + 1;
    // Takes grid steps, not positions: a step is 0.1 in the file. It is defined outside the grid
    // too, which lets the normals of border points be computed like the others. The small second
    // term breaks the regularity of the wave, and `phase` makes meshes of equal size differ in
    // content.
    auto height = [phase](double x, double y) {
        return 0.4 * std::sin(0.37 * x + phase) * std::cos(0.23 * y) + 1e-3 * std::sin(7.1 * x * y);
    };
    std::vector<double> points, uv;
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            points.insert(points.end(), {0.1 * x, 0.1 * y, height(x, y)});
            // One texture coordinate for each control point, in the same order as the points, so a
            // corner's UV index is its point index.
            uv.insert(uv.end(), {double(x) / side, double(y) / side});
        }
    }
    std::vector<int64_t> polygons, edges, uvIndex, mats;
    std::vector<double> normals, normalsW;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int a = y * row + x;
            // Counterclockwise from the lower left corner. With side 100 the first quad is 0, 1,
            // 102, 101.
            const int corners[4] = {a, a + 1, a + 1 + row, a + row};
            for (int k = 0; k < 4; ++k) {
                const int c = corners[k];
                // FBX marks the last corner of a polygon by storing its index c as -c - 1, which
                // works for index 0 as well. The first quad of side 100 is written as 0, 1, 102,
                // -102. The UV indices below carry no such mark and keep the plain index.
                polygons.push_back(k == 3 ? -c - 1 : c);
                uvIndex.push_back(c);
                const double cx = c % row, cy = c / row;
                // Slopes by central difference, half a step to each side, so dx and dy are height
                // changes over one full step of 0.1.
                const double dx = height(cx + 0.5, cy) - height(cx - 0.5, cy), dy = height(cx, cy + 0.5) - height(cx, cy - 0.5);
                // The unscaled normal is (-dx / 0.1, -dy / 0.1, 1); multiplied by 0.1 it becomes
                // (-dx, -dy, 0.1), whose squared length ends in 0.1 * 0.1 = 0.01. That constant
                // and the 0.1 in the next line follow from the point spacing and must change with
                // it. It also keeps the length above 0 on flat spots.
                const double len = std::sqrt(dx * dx + dy * dy + 0.01);
                // Stored for each corner and not shared, so a point inside the grid has its normal
                // written four times. At side 100 that is 120,000 doubles, more than the points
                // themselves take.
                normals.insert(normals.end(), {-dx / len, -dy / len, 0.1 / len});
                normalsW.push_back(1);
            }
            // An edge is named by the position, in the polygon array, of the corner it starts
            // from. Four entries back is the quad's first corner, giving its lower edge; the last
            // entry gives the edge that closes the quad on the left. Listing just these two for a
            // quad keeps edges shared by neighbours from appearing twice.
            edges.push_back(static_cast<int64_t>(polygons.size()) - 4);
            edges.push_back(static_cast<int64_t>(polygons.size()) - 1);
            // Integer division cuts the rows into bands. With side 100 and 3 materials, rows 0 to
            // 33 get 0, rows 34 to 66 get 1 and the rest get 2; since y is below side, the result
            // stays below `materials`.
            mats.push_back(materials > 1 ? (y * materials) / side : 0);
        }
    }
    // The layer record at the end ties the normal, material and UV elements together by kind and
    // index. With a single material the per-polygon list is not written: one index 0 with the
    // mapping "AllSame" covers the mesh.
    std::vector<Node> children = {
        Node("Vertices", {Doubles(points, compress)}),
        Node("PolygonVertexIndex", {Ints(polygons, compress)}),
        Node("Edges", {Ints(edges, compress)}),
        Node("GeometryVersion", {Value::I(124)}),
        Channel("LayerElementNormal", "", "ByPolygonVertex", "Direct",
                {Node("Normals", {Doubles(normals, compress)}), Node("NormalsW", {Doubles(normalsW, compress)})}),
        Channel("LayerElementUV", "map1", "ByPolygonVertex", "IndexToDirect",
                {Node("UV", {Doubles(uv, compress)}), Node("UVIndex", {Ints(uvIndex, compress)})}),
        materials > 1 ? Channel("LayerElementMaterial", "", "ByPolygon", "IndexToDirect",
                                {Node("Materials", {Ints(mats, compress)})})
                      : Channel("LayerElementMaterial", "", "AllSame", "IndexToDirect",
                                {Node("Materials", {Ints({0}, compress)})}),
        Node("Layer", {Value::I(0)},
             {Node("Version", {Value::I(100)}), FbxTest::LayerRef("LayerElementNormal", 0),
              FbxTest::LayerRef("LayerElementMaterial", 0), FbxTest::LayerRef("LayerElementUV", 0)})};
    // The id is part of the name, so several grids in one file have different names.
    return Obj("Geometry", id, "Grid" + std::to_string(id), "Mesh", children);
}

// One curve of `keys` keys, as exporters write them (times in FBX ticks).
Node Curve(int64_t id, int keys, double amplitude, double phase) {
    std::vector<int64_t> times;
    std::vector<double> values;
    for (int k = 0; k < keys; ++k) {
        // Keys are evenly spaced. Thirty steps of 1539538600 make 46186158000, the stop time that
        // GlobalSettings and the animation stack carry.
        times.push_back(static_cast<int64_t>(k) * 1539538600LL);
        values.push_back(amplitude * std::sin(0.2 * k + phase));
    }
    // Flags and attribute data are given once, and the reference count `keys` says that this one
    // record serves all the keys. The count must equal the length of the time and value arrays.
    return Obj("AnimationCurve", id, "", "",
               {Node("Default", {Value::D(0)}), Node("KeyVer", {Value::I(4009)}),
                Node("KeyTime", {Longs(times, true)}), Node("KeyValueFloat", {Floats(values, true)}),
                Node("KeyAttrFlags", {Ints({24840}, true)}),
                Node("KeyAttrDataFloat", {Floats({0, 0, 255790911, 0}, true)}),
                Node("KeyAttrRefCount", {Ints({keys}, true)})});
}

// Curve nodes T, R and S of a model in a layer, a curve of `keys` keys per
// axis; ids are taken from `id` on.
void AnimateModel(FbxTest::SceneSpec& s, int64_t& id, int64_t model, int64_t layer, int keys, double phase) {
    const char* components[] = {"T", "R", "S"};
    const char* properties[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    for (int c = 0; c < 3; ++c) {
        const int64_t node = id++;
        s.objects.push_back(Obj("AnimationCurveNode", node, components[c], "",
                                {Props({P("d|X", "Number", {Value::D(0)}), P("d|Y", "Number", {Value::D(0)}),
                                        P("d|Z", "Number", {Value::D(0)})})}));
        s.connections.push_back(Link(node, layer));
        s.connections.push_back(Link(node, model, properties[c]));
        for (const char* axis : {"d|X", "d|Y", "d|Z"}) {
            const int64_t curve = id++;
            s.objects.push_back(Curve(curve, keys, c == 2 ? 0.1 : 2.0, phase));
            s.connections.push_back(Link(curve, node, axis));
        }
    }
}

// ---- files ----

enum class Shape { Scene, Mesh, RawMesh, Text, Skinned, Nodes, NodesText, BlenderNodes, BlenderMaterials, Character, AnimatedCharacter, SplitCharacter };

// Groups in a tree of three children each, a mesh below every third group,
// a material and a texture for every fourth mesh, the first 24 groups animated.
void AddScene(FbxTest::SceneSpec& s, int scale) {
    const int groups = 48 * scale;
    const int sides[] = {10, 16, 24, 34};
    int meshes = 0, materials = 0;
    for (int g = 0; g < groups; ++g) {
        const int64_t model = 100000 + g;
        s.objects.push_back(ModelNode(model, "group" + std::to_string(g), "Null", 1.5 * (g % 7), 15.0 * (g % 5)));
        s.objects.push_back(Obj("NodeAttribute", 200000 + g, "group" + std::to_string(g), "Null",
                                {Node("TypeFlags", {Value::S("Null")})}));
        s.connections.push_back(Link(200000 + g, model));
        s.connections.push_back(Link(model, g ? 100000 + (g - 1) / 3 : 0));
        if (g % 3 != 0) continue;
        const int64_t meshModel = 300000 + g, geometry = 400000 + g;
        s.objects.push_back(ModelNode(meshModel, "mesh" + std::to_string(g), "Mesh", 0.5, 0));
        s.objects.push_back(GridGeometry(geometry, sides[meshes % 4], 1, true, 0.1 * g));
        s.connections.push_back(Link(meshModel, model));
        s.connections.push_back(Link(geometry, meshModel));
        if (meshes % 4 == 0) {
            const int64_t material = 500000 + materials;
            s.objects.push_back(MaterialNode(material, materials));
            AddTexture(s, 600000 + 2 * materials, material, materials);
            ++materials;
        }
        s.connections.push_back(Link(500000 + materials - 1, meshModel));
        ++meshes;
    }
    const int64_t stack = 700000, layer = 700001;
    s.objects.push_back(Obj("AnimationStack", stack, "Take 001", "",
                            {Props({P("LocalStop", "KTime", {Value::L(46186158000LL)}),
                                    P("ReferenceStop", "KTime", {Value::L(46186158000LL)})})}));
    s.objects.push_back(Obj("AnimationLayer", layer, "BaseLayer", "", {}));
    s.connections.push_back(Link(layer, stack));
    int64_t id = 800000;
    for (int g = 0; g < std::min(groups, 24 * scale); ++g) {
        AnimateModel(s, id, 100000 + g, layer, 60, 0.3 * g);
    }
    s.definitions = Definitions(groups + meshes, meshes, materials, materials, true, false);
}

std::vector<double> Translation(double x) {
    // The translation sits in elements 12 to 14, the layout FBX uses for its matrices. The 16
    // doubles are exactly 128 bytes, so Doubles leaves them raw.
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1};
}

// Bones along x with their attributes, clusters and pose entries; each
// control point is weighted to the two bones nearest to it.
void AddSkin(FbxTest::SceneSpec& s, int side, int bones, int64_t geometry, std::vector<Node>& poseNodes) {
    // Small fixed ids are enough here: GenerateFile uses 10, 20, 30 and up, and 800 for the pose,
    // the skin takes 900, and the bones start at 1000.
    const int64_t skin = 900;
    s.objects.push_back(Obj("Deformer", skin, "Skin", "Skin",
                            {Node("Version", {Value::I(101)}), Node("Link_DeformAcuracy", {Value::D(50)})}));
    s.connections.push_back(Link(skin, geometry));
    const int row = side + 1;
    // Width of the grid in file units, 10 for side 100. The chain of bones spans exactly this
    // width.
    const double length = 0.1 * side;
    std::vector<std::vector<int64_t>> indexes(bones);
    std::vector<std::vector<double>> weights(bones);
    for (int p = 0; p < row * row; ++p) {
        // The point's place along the chain, measured in bones. At side 100 with 120 bones, column
        // 50 lies at 5 / 10 * 119 = 59.5, so bones 59 and 60 get half the weight each. Dividing by
        // the number of gaps between bones means there must be at least two bones.
        const double at = (0.1 * (p % row)) / length * (bones - 1);
        // The last column lands on bone 119 exactly; the limit turns that into b = 118 with t = 1,
        // so that b + 1 stays a valid index. Bone 118 then receives the point with weight 0.
        const int b = std::min(bones - 2, static_cast<int>(at));
        // The two weights add up to 1. The limit keeps rounding from making t slightly more than 1
        // and the other weight negative.
        const double t = std::min(1.0, at - b);
        indexes[b].push_back(p);
        weights[b].push_back(1 - t);
        indexes[b + 1].push_back(p);
        weights[b + 1].push_back(t);
    }
    for (int b = 0; b < bones; ++b) {
        // Three consecutive ids for each bone: the bone, its attribute and its cluster. This is
        // why the previous bone is found at bone - 3 below.
        const int64_t bone = 1000 + 3 * b, attribute = bone + 1, cluster = bone + 2;
        const double x = length * b / (bones - 1);
        // A bone's translation is relative to its parent, so it is the gap between bones, not x;
        // the first bone has none.
        s.objects.push_back(ModelNode(bone, "bone" + std::to_string(b), "LimbNode", b ? length / (bones - 1) : 0));
        s.objects.push_back(Obj("NodeAttribute", attribute, "bone" + std::to_string(b), "LimbNode",
                                {Props({P("Size", "double", {Value::D(10)})}), Node("TypeFlags", {Value::S("Skeleton")})}));
        // A cluster lists the points one bone moves, with a weight for each index in the same
        // order. Transform and TransformLink shift by -x and x and so cancel each other, which
        // leaves the mesh where it is in the bind position.
        s.objects.push_back(Obj("Deformer", cluster, "", "Cluster",
                                {Node("Version", {Value::I(100)}), Node("UserData", {Value::S(""), Value::S("")}),
                                 Node("Indexes", {Ints(indexes[b], true)}), Node("Weights", {Doubles(weights[b], true)}),
                                 Node("Transform", {Doubles(Translation(-x), true)}),
                                 Node("TransformLink", {Doubles(Translation(x), true)})}));
        s.connections.push_back(Link(bone, b ? bone - 3 : 0));
        s.connections.push_back(Link(attribute, bone));
        // The cluster belongs to the skin, and the bone is connected to the cluster as its child.
        // A bone therefore has two parents, its place in the hierarchy and its cluster.
        s.connections.push_back(Link(cluster, skin));
        s.connections.push_back(Link(bone, cluster));
        // Appended after the entry for the mesh, which the caller has already put in the list; the
        // caller counts the entries once this function has returned.
        poseNodes.push_back(Node("PoseNode", {}, {Node("Node", {Value::L(bone)}), Node("Matrix", {Value::Doubles(Translation(x))})}));
    }
}

// A user property: the flags "A+U" mark it animatable and user-defined.
Node UserProperty(const std::string& name, const std::string& type, const std::string& label,
                  std::vector<Value> values) {
    // A record starts with four strings, name, type, label and flags, and the values follow.
    // Keeping that order matters, because the fields have no names of their own.
    std::vector<Value> v = {Value::S(name), Value::S(type), Value::S(label), Value::S("A+U")};
    v.insert(v.end(), values.begin(), values.end());
    return Node("P", v);
}

// `count` models in a tree of four children each, every one with the full
// property table of its node type, user properties and a node attribute.
void AddNodes(FbxTest::SceneSpec& s, int count) {
    // The template's records but those a model sets otherwise.
    const Node nodeTemplate = NodeTemplate();
    std::vector<Node> standard;
    // Copies the template's records into a list shared by the models. The names left out are added
    // for each model with its own value, so no property appears twice in one table.
    for (const Node& p : nodeTemplate.children.front().children) {
        // The first value of a record is the property's name.
        const std::string& n = p.values.front().s;
        if (n != "RotationActive" && n != "InheritType" && n != "Lcl Translation" && n != "Lcl Rotation") {
            standard.push_back(p);
        }
    }
    for (int m = 0; m < count; ++m) {
        // Attributes start 400,000 ids above the models, which leaves room for that many models
        // before the two ranges would meet.
        const int64_t model = 100000 + m, attribute = 500000 + m;
        // Every third model, starting with the first, is a marker of type "Null"; the two after it
        // are joints. The attribute below is given the matching type.
        const bool limb = m % 3 != 0;
        const std::string name = (limb ? "joint" : "marker") + std::to_string(m);
        std::vector<Node> props = standard;
        props.push_back(P("RotationActive", "bool", {Value::I(1)}));
        props.push_back(P("InheritType", "enum", {Value::I(1)}));
        props.push_back(Vec3("Lcl Translation", "Lcl Translation", 0.5 * (m % 11), 1.5, -0.25 * (m % 5)));
        props.push_back(Vec3("Lcl Rotation", "Lcl Rotation", 10.0 * (m % 4), 0, 5.0 * (m % 3)));
        // From here on the values depend on m, so the tables differ between models, while the
        // small remainders still let values recur as they would in a real scene.
        props.push_back(UserProperty("Marker Size", "double", "Number", {Value::D(1.5 + m % 7)}));
        props.push_back(UserProperty("Look", "enum", "", {Value::I(m % 4)}));
        props.push_back(UserProperty("Show Label", "bool", "", {Value::I(m % 2)}));
        props.push_back(UserProperty("Channel", "int", "Integer", {Value::I(m)}));
        props.push_back(UserProperty("Marker Color", "ColorRGB", "Color", {Value::D(0.1), Value::D(0.8), Value::D(0.3)}));
        props.push_back(UserProperty("Offset", "Vector3D", "Vector", {Value::D(m), Value::D(0), Value::D(-m)}));
        props.push_back(UserProperty("Take", "KString", "", {Value::S("Take " + std::to_string(m % 9))}));
        // Above the 32-bit range, so this property has to be carried as a 64-bit integer.
        props.push_back(UserProperty("Source Id", "ULongLong", "", {Value::L(9000000000LL + m)}));
        props.push_back(UserProperty("Stiffness", "Number", "", {Value::D(0.01 * m)}));
        // One string holding two "name = value" lines separated by carriage return and newline, on
        // every fifth model. It puts control characters into a property value, in the binary file
        // as well as in the text one.
        if (m % 5 == 0) {
            props.push_back(P("UDP3DSMAX", "KString", {Value::S("tag = marker\r\nlayer = " + std::to_string(m % 3))}));
        }
        s.objects.push_back(Obj("Model", model, name, limb ? "LimbNode" : "Null",
                                {Node("Version", {Value::I(232)}), Props(props), Node("Shading", {Value::I(1)}),
                                 Node("Culling", {Value::S("CullingOff")})}));
        s.objects.push_back(Obj("NodeAttribute", attribute, name, limb ? "LimbNode" : "Null",
                                {Props({P("Size", "double", {Value::D(33)})}),
                                 Node("TypeFlags", {Value::S(limb ? "Skeleton" : "Null")})}));
        s.connections.push_back(Link(attribute, model));
        // Models 1 to 4 hang from model 0 and models 5 to 8 from model 1; model 0 is linked to the
        // scene root. Five thousand models stay only a few levels deep this way.
        s.connections.push_back(Link(model, m ? 100000 + (m - 1) / 4 : 0));
    }
    s.definitions = Definitions(count, 0, 0, 0, false, false);
    // Definitions lists node attributes only for skinned files, so the type is added here, with
    // one attribute for each model.
    s.definitions.push_back(Node("ObjectType", {Value::S("NodeAttribute")}, {Node("Count", {Value::I(count)})}));
}

// A model as Blender writes it: its usual property set, custom properties
// ("A+U", node metadata) on every fourth.
Node BlenderModel(int64_t id, const std::string& name, const std::string& type, int k) {
    std::vector<Node> props = {
        Vec3("Lcl Translation", "Lcl Translation", 0.25 * (k % 29), 0.5 * (k % 13), 0.1 * (k % 7)),
        Vec3("Lcl Rotation", "Lcl Rotation", 90.0 * (k % 2), 15.0 * (k % 24), 0),
        Vec3("Lcl Scaling", "Lcl Scaling", 100, 100, 100),
        P("DefaultAttributeIndex", "int", {Value::I(0)}),
        P("InheritType", "enum", {Value::I(1)})};
    // Eight is a multiple of four, so a model with a pre-rotation also gets the custom properties
    // below. Of 860 models, 108 have the first and 215 the second.
    if (k % 8 == 0) {
        props.push_back(Vec3("PreRotation", "Vector3D", -90, 0, 0));
        props.push_back(P("RotationActive", "bool", {Value::I(1)}));
        props.push_back(Vec3("ScalingMax", "Vector3D", 0, 0, 0));
    }
    if (k % 4 == 0) {
        props.push_back(UserProperty("prop_id", "int", "Integer", {Value::I(k)}));
        props.push_back(UserProperty("lod", "double", "Number", {Value::D(0.5 * (k % 3))}));
        props.push_back(UserProperty("tag", "KString", "", {Value::S("group" + std::to_string(k % 5))}));
    }
    return Obj("Model", id, name, type,
               {Node("Version", {Value::I(232)}), Props(props), Node("MultiLayer", {Value::I(0)}),
                Node("MultiTake", {Value::I(0)}), Node("Shading", {Value::I(1)}),
                Node("Culling", {Value::S("CullingOff")})});
}

// `count` models: an empty per 43, the rest below them, instances of two
// shared meshes (of `side` x `side` and 2/3 of that quads), each with the
// material of its mesh or, with `materials` more than 2, of its object, in
// turn.
void AddBlenderNodes(FbxTest::SceneSpec& s, int count, int materials = 2, int side = 12) {
    const int64_t meshes[2] = {400000, 400001}, firstMaterial = 500000;
    s.objects.push_back(GridGeometry(meshes[0], side, 1, true, 0.1));
    s.objects.push_back(GridGeometry(meshes[1], side * 2 / 3, 1, true, 0.7));
    for (int k = 0; k < materials; ++k) s.objects.push_back(MaterialNode(firstMaterial + k, k));
    int64_t parent = 0;
    for (int m = 0; m < count; ++m) {
        const int64_t model = 100000 + m;
        if (m % 43 == 0) {
            s.objects.push_back(BlenderModel(model, "Empty." + std::to_string(m), "Null", m));
            s.objects.push_back(Obj("NodeAttribute", 200000 + m, "Empty." + std::to_string(m), "Null",
                                    {Node("TypeFlags", {Value::S("Null")})}));
            s.connections.push_back(Link(200000 + m, model));
            s.connections.push_back(Link(model, 0));
            parent = model;
            continue;
        }
        const int which = m % 3 == 0;
        s.objects.push_back(BlenderModel(model, (which ? "Rock." : "Tree.") + std::to_string(m), "Mesh", m));
        s.connections.push_back(Link(model, parent));
        s.connections.push_back(Link(meshes[which], model));
        s.connections.push_back(Link(firstMaterial + (materials > 2 ? m % materials : which), model));
    }
    s.definitions = Definitions(count, 2, materials, 0, false, false);
}

// A humanoid tree of `bones` LimbNodes: spine and head, then arms and legs,
// fingers on the hands, as Maya writes joints (pre-rotations, attributes).
void AddSkeleton(FbxTest::SceneSpec& s, int bones, std::vector<int64_t>& ids, std::vector<double>& xs) {
    for (int b = 0; b < bones; ++b) {
        // Two ids for each bone, the even one for the model and the next for its attribute. The
        // previous bone is therefore at bone - 2.
        const int64_t bone = 1000 + 2 * b;
        // Bones 0..5 a spine, then limbs of six joints hanging from spine joints.
        const int limb = b < 6 ? -1 : (b - 6) / 6;
        // Three cases: the first bone hangs from the scene root, a spine bone or a later joint of
        // a limb from the bone before it, and the first joint of a limb from a spine joint. Bone 6
        // starts limb 0 at spine joint 0, bone 12 starts limb 1 at joint 1, and limb 6 begins
        // again at joint 0. With 96 bones there are 15 limbs.
        const int64_t parent = b == 0 ? 0 : b < 6 || (b - 6) % 6 != 0 ? bone - 2 : 1000 + 2 * (limb % 6);
        const double x = 0.1 * b / bones;
        // The remainders give the joints varied rotations without random numbers, so the file is
        // the same in each run. For the spine `limb` is -1, whose remainder is -1, giving a
        // pre-rotation of -90 about z; limbs alternate between 0 and 90.
        std::vector<Node> props = {P("RotationActive", "bool", {Value::I(1)}), P("InheritType", "enum", {Value::I(1)}),
                                   Vec3("ScalingMax", "Vector3D", 0, 0, 0),
                                   P("DefaultAttributeIndex", "int", {Value::I(0)}),
                                   Vec3("PreRotation", "Vector3D", 5.0 * (b % 7), -10.0 * (b % 3), 90.0 * (limb % 2)),
                                   Vec3("Lcl Translation", "Lcl Translation", b ? 0.1 : 0, 0.02 * (b % 5), 0),
                                   Vec3("Lcl Rotation", "Lcl Rotation", 1.5 * (b % 11), 0, -2.0 * (b % 4)),
                                   P("lockInfluenceWeights", "Bool", {Value::I(0)})};
        s.objects.push_back(Obj("Model", bone, "mixamorig:Joint" + std::to_string(b), "LimbNode",
                                {Node("Version", {Value::I(232)}), Props(props), Node("Shading", {Value::I(1)}),
                                 Node("Culling", {Value::S("CullingOff")})}));
        s.objects.push_back(Obj("NodeAttribute", bone + 1, "Joint" + std::to_string(b), "LimbNode",
                                {Props({P("Size", "double", {Value::D(3)})}), Node("TypeFlags", {Value::S("Skeleton")})}));
        s.connections.push_back(Link(bone + 1, bone));
        s.connections.push_back(Link(bone, parent));
        // Both lists are filled in bone order, so AddCharacter can use ids[b] and xs[b] for the
        // same bone. The cluster and pose matrices there are made from the same x.
        ids.push_back(bone);
        xs.push_back(x);
    }
}

// The body: a grid whose control points take four bones each, every bone a
// cluster; a bind pose of the mesh and every bone.
std::vector<int64_t> AddCharacter(FbxTest::SceneSpec& s, int bones) {
    std::vector<int64_t> ids;
    std::vector<double> xs;
    AddSkeleton(s, bones, ids, xs);
    const int side = 80, row = side + 1;
    const int64_t mesh = 10, geometry = 20, skin = 900;
    s.objects.push_back(ModelNode(mesh, "Body", "Mesh", 0));
    s.objects.push_back(GridGeometry(geometry, side, 3, true));
    s.connections.push_back(Link(mesh, 0));
    s.connections.push_back(Link(geometry, mesh));
    for (int k = 0; k < 3; ++k) {
        s.objects.push_back(MaterialNode(30 + k, k));
        s.connections.push_back(Link(30 + k, mesh));
    }
    s.objects.push_back(Obj("Deformer", skin, "Skin", "Skin",
                            {Node("Version", {Value::I(101)}), Node("Link_DeformAcuracy", {Value::D(50)})}));
    s.connections.push_back(Link(skin, geometry));
    std::vector<std::vector<int64_t>> indexes(bones);
    std::vector<std::vector<double>> weights(bones);
    for (int p = 0; p < row * row; ++p) {
        const int first = (p * 7 + p / row * 3) % (bones - 3);
        const double w[4] = {0.4, 0.3, 0.2, 0.1};
        for (int k = 0; k < 4; ++k) {
            indexes[first + k].push_back(p);
            weights[first + k].push_back(w[k]);
        }
    }
    std::vector<Node> pose = {Node("Type", {Value::S("BindPose")}), Node("Version", {Value::I(100)}),
                              Node("NbPoseNodes", {Value::I(bones + 1)}),
                              Node("PoseNode", {}, {Node("Node", {Value::L(mesh)}),
                                                    Node("Matrix", {Value::Doubles(Translation(0))})})};
    for (int b = 0; b < bones; ++b) {
        const int64_t cluster = 5000 + b;
        s.objects.push_back(Obj("Deformer", cluster, "", "Cluster",
                                {Node("Version", {Value::I(100)}), Node("UserData", {Value::S(""), Value::S("")}),
                                 Node("Indexes", {Ints(indexes[b], true)}), Node("Weights", {Doubles(weights[b], true)}),
                                 Node("Transform", {Doubles(Translation(-xs[b]), true)}),
                                 Node("TransformLink", {Doubles(Translation(xs[b]), true)})}));
        s.connections.push_back(Link(cluster, skin));
        s.connections.push_back(Link(ids[b], cluster));
        pose.push_back(Node("PoseNode", {}, {Node("Node", {Value::L(ids[b])}),
                                             Node("Matrix", {Value::Doubles(Translation(xs[b]))})}));
    }
    s.objects.push_back(Obj("Pose", 800, "BIND_POSES", "BindPose", pose));
    s.definitions = Definitions(1 + bones, 1, 3, 0, false, true);
    return ids;
}

// A character split into `meshes` parts (body, head, hands, clothes, LODs) on
// one skeleton of `bones` joints, as game-asset and Maya exports bind them:
// every part's skin lists a cluster for each joint of the rig, a few of them
// weighting its points (two weights per point), some one or two points, the
// rest no points at all (exporters leave out their Indexes and Weights);
// one bind pose of every joint and every part.
void AddSplitCharacter(FbxTest::SceneSpec& s, int bones, int meshes) {
    std::vector<int64_t> ids;
    std::vector<double> xs;
    AddSkeleton(s, bones, ids, xs);
    const int side = 16, row = side + 1, influences = 6;
    for (int k = 0; k < 3; ++k) s.objects.push_back(MaterialNode(30 + k, k));
    std::vector<Node> pose = {Node("Type", {Value::S("BindPose")}), Node("Version", {Value::I(100)}),
                              Node("NbPoseNodes", {Value::I(bones + meshes)})};
    for (int b = 0; b < bones; ++b) {
        pose.push_back(Node("PoseNode", {}, {Node("Node", {Value::L(ids[b])}),
                                             Node("Matrix", {Value::Doubles(Translation(xs[b]))})}));
    }
    for (int m = 0; m < meshes; ++m) {
        const int64_t mesh = 10000 + m, geometry = 20000 + m, skin = 30000 + m;
        s.objects.push_back(ModelNode(mesh, "Part" + std::to_string(m), "Mesh", 0));
        s.objects.push_back(GridGeometry(geometry, side, 1, true, 0.2 * m));
        s.connections.push_back(Link(mesh, 0));
        s.connections.push_back(Link(geometry, mesh));
        s.connections.push_back(Link(30 + m % 3, mesh));
        s.objects.push_back(Obj("Deformer", skin, "Skin", "Skin",
                                {Node("Version", {Value::I(101)}), Node("Link_DeformAcuracy", {Value::D(50)}),
                                 Node("SkinningType", {Value::S("Linear")})}));
        s.connections.push_back(Link(skin, geometry));
        pose.push_back(Node("PoseNode", {}, {Node("Node", {Value::L(mesh)}),
                                             Node("Matrix", {Value::Doubles(Translation(0))})}));
        const int first = (m * 7) % (bones - influences);
        std::vector<std::vector<int64_t>> indexes(bones);
        std::vector<std::vector<double>> weights(bones);
        for (int p = 0; p < row * row; ++p) {
            const int b = first + (p / row) * (influences - 1) / side;
            const double t = double(p % row) / side;
            indexes[b].push_back(p);
            weights[b].push_back(1 - 0.5 * t);
            indexes[b + 1].push_back(p);
            weights[b + 1].push_back(0.5 * t);
        }
        for (int b = 0; b < bones; ++b) {
            if (indexes[b].empty() && (b * 5 + m) % 11 == 0) { // a stray influence of a point or two
                for (int p = b % 3; p < 2 + b % 3; ++p) {
                    indexes[b].push_back(p * 37 % (row * row));
                    weights[b].push_back(0.001);
                }
            }
            std::vector<Node> children = {Node("Version", {Value::I(100)}), Node("UserData", {Value::S(""), Value::S("")})};
            if (!indexes[b].empty()) {
                children.push_back(Node("Indexes", {Ints(indexes[b], true)}));
                children.push_back(Node("Weights", {Doubles(weights[b], true)}));
            }
            children.push_back(Node("Transform", {Doubles(Translation(-xs[b]), true)}));
            children.push_back(Node("TransformLink", {Doubles(Translation(xs[b]), true)}));
            const int64_t cluster = 100000 + m * bones + b;
            s.objects.push_back(Obj("Deformer", cluster, "", "Cluster", children));
            s.connections.push_back(Link(cluster, skin));
            s.connections.push_back(Link(ids[b], cluster));
        }
    }
    s.objects.push_back(Obj("Pose", 800, "BIND_POSES", "BindPose", pose));
    s.definitions = Definitions(bones + meshes, meshes, 3, 0, false, true);
}

// A sub-deformer's element: exporters name channels "SubDeformer::...".
Node SubDeformer(int64_t id, const std::string& name, const std::string& classTag, std::vector<Node> children) {
    Node n("Deformer", {Value::L(id), Value::Name("SubDeformer", name), Value::S(classTag)}, std::move(children));
    n.scope = true;
    return n;
}

// A take of `keys` frames at 30 fps animating T, R and S of every bone, and a
// blend-shape set on the body (geometry 20, side 80): `channels` channels of
// one target each over a patch of control points, every other channel's
// weight animated.
void AddTakeAndShapes(FbxTest::SceneSpec& s, const std::vector<int64_t>& bones, int keys, int channels) {
    const int64_t frame = 1539538600LL, stop = (keys - 1) * frame;
    const int64_t stack = 700000, layer = 700001, blendShape = 600000;
    s.objects.push_back(Obj("AnimationStack", stack, "Take 001", "",
                            {Props({P("LocalStop", "KTime", {Value::L(stop)}),
                                    P("ReferenceStop", "KTime", {Value::L(stop)})})}));
    s.objects.push_back(Obj("AnimationLayer", layer, "BaseLayer", "", {}));
    s.connections.push_back(Link(layer, stack));
    int64_t id = 800000;
    for (size_t b = 0; b < bones.size(); ++b) {
        AnimateModel(s, id, bones[b], layer, keys, 0.1 * static_cast<double>(b));
    }
    s.objects.push_back(Obj("Deformer", blendShape, "Body_blendShape", "BlendShape", {Node("Version", {Value::I(100)})}));
    s.connections.push_back(Link(blendShape, 20));
    const int row = 81, patch = 20;
    for (int c = 0; c < channels; ++c) {
        const std::string name = "shape" + std::to_string(c);
        const int64_t channel = 610000 + 2 * c, target = channel + 1;
        const int x0 = (c * 13) % (row - patch), y0 = (c * 29) % (row - patch);
        std::vector<int64_t> indexes;
        std::vector<double> offsets, normals;
        for (int y = y0; y < y0 + patch; ++y) {
            for (int x = x0; x < x0 + patch; ++x) {
                if ((x + y + c) % 5 == 0) continue; // points the target leaves where they are
                indexes.push_back(y * row + x);
                const double d = 0.01 * std::sin(0.3 * x + c) * std::cos(0.2 * y);
                offsets.insert(offsets.end(), {0.5 * d, -d, 2 * d});
                normals.insert(normals.end(), {d, 0.5 * d, -0.1 * d});
            }
        }
        s.objects.push_back(SubDeformer(channel, name, "BlendShapeChannel",
                                        {Node("Version", {Value::I(100)}), Node("DeformPercent", {Value::D(0)}),
                                         Node("FullWeights", {Doubles({100}, true)}),
                                         Props({P("DeformPercent", "Number", {Value::D(0)})})}));
        s.objects.push_back(Obj("Geometry", target, name, "Shape",
                                {Node("Version", {Value::I(100)}), Node("Indexes", {Ints(indexes, true)}),
                                 Node("Vertices", {Doubles(offsets, true)}), Node("Normals", {Doubles(normals, true)})}));
        s.connections.push_back(Link(channel, blendShape));
        s.connections.push_back(Link(target, channel));
        if (c % 2) continue;
        const int64_t node = id++, curve = id++;
        s.objects.push_back(Obj("AnimationCurveNode", node, "DeformPercent", "",
                                {Props({P("d|DeformPercent", "Number", {Value::D(0)})})}));
        s.connections.push_back(Link(node, layer));
        s.connections.push_back(Link(node, channel, "DeformPercent"));
        s.objects.push_back(Curve(curve, keys, 50, 0.7 * c));
        s.connections.push_back(Link(curve, node, "d|DeformPercent"));
    }
    const int bonesAndBody = static_cast<int>(bones.size()) + 1;
    s.definitions = Definitions(bonesAndBody, 1 + channels, 3, 0, true, true);
}

std::string GenerateFile(Shape shape, int size) {
    FbxTest::SceneSpec s;
    s.version = 7400;
    s.globals = GlobalSettings();
    if (shape == Shape::Scene) {
        s.version = 7500;
        AddScene(s, size);
        return FbxTest::WriteBinary(FbxTest::SceneNodes(s), 7500);
    }
    if (shape == Shape::AnimatedCharacter) {
        AddTakeAndShapes(s, AddCharacter(s, size), 150, 32);
        return FbxTest::WriteBinary(FbxTest::SceneNodes(s));
    }
    if (shape == Shape::SplitCharacter) {
        AddSplitCharacter(s, size, 20);
        return FbxTest::WriteBinary(FbxTest::SceneNodes(s));
    }
    if (shape == Shape::BlenderNodes || shape == Shape::BlenderMaterials || shape == Shape::Character) {
        if (shape == Shape::BlenderNodes) {
            AddBlenderNodes(s, size);
        } else if (shape == Shape::BlenderMaterials) {
            AddBlenderNodes(s, size, 20, 40);
        } else {
            AddCharacter(s, size);
        }
        return FbxTest::WriteBinary(FbxTest::SceneNodes(s));
    }
    if (shape == Shape::Nodes || shape == Shape::NodesText) {
        AddNodes(s, size);
        return shape == Shape::Nodes ? FbxTest::WriteBinary(FbxTest::SceneNodes(s)) : FbxTest::WriteText(FbxTest::SceneNodes(s));
    }
    const bool skinned = shape == Shape::Skinned;
    const int materials = skinned ? 3 : 1;
    const int bones = skinned ? 120 : 0;
    s.definitions = Definitions(1 + bones, 1, materials, 0, false, skinned);
    const int64_t mesh = 10, geometry = 20;
    s.objects.push_back(ModelNode(mesh, "Grid", "Mesh", 0));
    s.objects.push_back(GridGeometry(geometry, size, materials, shape == Shape::Mesh || skinned));
    s.connections.push_back(Link(mesh, 0));
    s.connections.push_back(Link(geometry, mesh));
    for (int k = 0; k < materials; ++k) {
        s.objects.push_back(MaterialNode(30 + k, k));
        s.connections.push_back(Link(30 + k, mesh));
    }
    if (skinned) {
        std::vector<Node> poseNodes = {
            Node("PoseNode", {}, {Node("Node", {Value::L(mesh)}), Node("Matrix", {Value::Doubles(Translation(0))})})};
        AddSkin(s, size, bones, geometry, poseNodes);
        std::vector<Node> pose = {Node("Type", {Value::S("BindPose")}), Node("Version", {Value::I(100)}),
                                  Node("NbPoseNodes", {Value::I(static_cast<int32_t>(poseNodes.size()))})};
        pose.insert(pose.end(), poseNodes.begin(), poseNodes.end());
        s.objects.push_back(Obj("Pose", 800, "BIND_POSES", "BindPose", pose));
    }
    if (shape == Shape::Text) {
        FbxTest::TextLayout layout;
        layout.digits = 15;
        return FbxTest::WriteText(FbxTest::SceneNodes(s), layout);
    }
    return FbxTest::WriteBinary(FbxTest::SceneNodes(s));
}

// Generates a file on first use and keeps it, so that benchmarks using the same shape and size
// read identical bytes. The reference stays valid when further files are added, since std::map
// does not move its elements. Callers fetch it before the timed loop.
const std::string& File(Shape shape, int size) {
    static std::map<std::pair<Shape, int>, std::string> cache;
    std::string& file = cache[{shape, size}];
    if (file.empty()) file = GenerateFile(shape, size);
    return file;
}

using VorlixBench::StatusKb;

// The file on disk, written once per shape and size and removed at exit.
const std::string& DiskFile(Shape shape, int size) {
    struct Paths : std::map<std::pair<Shape, int>, std::string> {
        // Runs at exit, when the static map is destroyed. The overload with an error code is used
        // so that a file already gone does not throw out of a destructor.
        ~Paths() {
            for (const auto& p : *this) {
                std::error_code ignored;
                std::filesystem::remove(p.second, ignored);
            }
        }
    };
    static Paths paths;
    std::string& path = paths[{shape, size}];
    // An empty path means the file has not been written yet. Shape and size together form the
    // name, so two cases in a run do not share a file.
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() /
                ("vorlix_bench_" + std::to_string(static_cast<int>(shape)) + "_" + std::to_string(size) + ".fbx"))
                   .string();
        const std::string& file = File(shape, size);
        // The stream is a temporary that closes at the end of the statement, so the content has
        // reached the file before its path is handed to a reader.
        std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    return path;
}

// A null path selects the bytes in memory, where "fbx" stands in for the file extension that would
// otherwise tell the format. Flags of 0 request no post-processing. The scene belongs to the
// importer, so it can be used only while the importer lives.
const vxScene* Import(Vorlix::Importer& importer, const std::string& file, const std::string* path) {
    return path ? importer.ReadFile(*path, 0) : importer.ReadFileFromMemory(file.data(), file.size(), 0, "fbx");
}

// One import: how far it raised the resident set, and what stays while the scene is kept.
void MeasureMemory(benchmark::State& state, const std::string& file, const std::string* path) {
    malloc_trim(0); // memory freed by earlier runs no longer counts as resident
    // The order of these three steps matters: trim first, then reset the high-water mark, then
    // read the starting size. The file's bytes in the cache are resident by now and so belong to
    // the baseline, not to the import.
    VorlixBench::ResetPeak();
    const long before = StatusKb("VmRSS:");
    long kept = 0;
    {
        // The inner block keeps the importer, and with it the scene, alive until `kept` has been
        // read.
        Vorlix::Importer importer;
        Import(importer, file, path);
        // Working memory the import has already freed is returned to the system here, so that
        // `kept` shows the scene and not the allocator's reserve.
        malloc_trim(0);
        kept = StatusKb("VmRSS:");
    }
    // Can be read after the importer is gone, because the high-water mark does not fall when
    // memory is released.
    const long peak = StatusKb("VmHWM:");
    state.counters["peak_MB"] = static_cast<double>(peak - before) / 1024.0;
    state.counters["scene_MB"] = static_cast<double>(kept - before) / 1024.0;
    // Kilobytes are turned into bytes before dividing by the file size. A peak of 30 MB with 10 MB
    // kept, for a file of 5 MB, gives 4.
    state.counters["transient_x"] = static_cast<double>(peak - kept) * 1024.0 / static_cast<double>(file.size());
}

void Run(benchmark::State& state, Shape shape, bool fromFile = false) {
    const int size = static_cast<int>(state.range(0));
    const std::string& file = File(shape, size);
    // Writes the file if needed, ahead of the loop, so only reading it back is timed.
    const std::string* path = fromFile ? &DiskFile(shape, size) : nullptr;
    unsigned meshes = 0;
    for (auto _ : state) {
        // Created and destroyed within the iteration, so the time includes setting up the importer
        // and freeing the scene.
        Vorlix::Importer importer;
        const vxScene* scene = Import(importer, file, path);
        // SkipWithError does not leave the loop body, so the next line still has to allow for a
        // null scene.
        if (!scene) state.SkipWithError(importer.GetErrorString());
        meshes = scene ? scene->mNumMeshes : 0;
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    state.counters["meshes"] = meshes;
    state.counters["file_MB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
    // Done after the loop with an import of its own, so the trimming and the reading of memory
    // figures do not disturb the timing.
    MeasureMemory(state, file, path);
}

void BM_FbxScene(benchmark::State& state) {
    Run(state, Shape::Scene);
}
void BM_FbxMeshCompressed(benchmark::State& state) {
    Run(state, Shape::Mesh);
}
void BM_FbxMeshRaw(benchmark::State& state) {
    Run(state, Shape::RawMesh);
}
void BM_FbxText(benchmark::State& state) {
    Run(state, Shape::Text);
}
void BM_FbxSkinned(benchmark::State& state) {
    Run(state, Shape::Skinned);
}
void BM_FbxNodes(benchmark::State& state) {
    Run(state, Shape::Nodes);
}
void BM_FbxNodesText(benchmark::State& state) {
    Run(state, Shape::NodesText);
}
void BM_FbxBlenderNodes(benchmark::State& state) {
    Run(state, Shape::BlenderNodes);
}
void BM_FbxBlenderMaterials(benchmark::State& state) {
    Run(state, Shape::BlenderMaterials);
}
void BM_FbxCharacter(benchmark::State& state) {
    Run(state, Shape::Character);
}
void BM_FbxAnimatedCharacter(benchmark::State& state) {
    Run(state, Shape::AnimatedCharacter);
}
void BM_FbxSplitCharacter(benchmark::State& state) {
    Run(state, Shape::SplitCharacter);
}
void BM_FbxSceneFromFile(benchmark::State& state) {
    Run(state, Shape::Scene, true);
}
void BM_FbxMeshCompressedFromFile(benchmark::State& state) {
    Run(state, Shape::Mesh, true);
}
void BM_FbxSkinnedFromFile(benchmark::State& state) {
    Run(state, Shape::Skinned, true);
}

#ifdef VORLIX_BENCH_UFBX
// Both readers on the same bytes in turn every round, loading from memory with
// default options and freeing the scene; the benchmark's time is ours.
void VsUfbx(benchmark::State& state, Shape shape) {
    const std::string& file = File(shape, static_cast<int>(state.range(0)));
    Vorlix::Importer importer;
    std::vector<double> ours, peer;
    size_t peerNodes = 0, peerMeshes = 0, peerFaces = 0, ourNodes = 0, ourMeshes = 0, ourFaces = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ufbx_error error;
        ufbx_scene* loaded = ufbx_load_memory(file.data(), file.size(), nullptr, &error);
        if (!loaded) {
            state.SkipWithError(error.description.data);
            return;
        }
        peerNodes = loaded->nodes.count;
        // Its meshes are the file's geometries, each once however many nodes place it.
        peerMeshes = loaded->meshes.count;
        peerFaces = 0;
        for (size_t i = 0; i < loaded->meshes.count; ++i) peerFaces += loaded->meshes.data[i]->num_faces;
        ufbx_free_scene(loaded);
        peer.push_back(BenchRounds::Seconds(start));

        start = std::chrono::steady_clock::now();
        const vxScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "fbx");
        if (!scene) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        // Helper nodes of a pivot chain are nodes of our scene; ufbx keeps one node a model.
        ourNodes = static_cast<size_t>(VorlixTest::CountNodes(scene->mRootNode));
        ourMeshes = scene->mNumMeshes;
        ourFaces = 0;
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) ourFaces += scene->mMeshes[i]->mNumFaces;
        importer.FreeScene();
        const double ourTime = BenchRounds::Seconds(start);
        ours.push_back(ourTime);
        state.SetIterationTime(ourTime);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
    state.counters["file_MB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
    state.counters["nodes"] = static_cast<double>(ourNodes);
    state.counters["meshes"] = static_cast<double>(ourMeshes);
    state.counters["faces"] = static_cast<double>(ourFaces);
    state.counters["ufbx_nodes"] = static_cast<double>(peerNodes);
    state.counters["ufbx_meshes"] = static_cast<double>(peerMeshes);
    state.counters["ufbx_faces"] = static_cast<double>(peerFaces);
    BenchRounds::Report(state, ours, peer, "ufbx");
}

void BM_FbxSceneVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::Scene);
}
void BM_FbxMeshCompressedVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::Mesh);
}
void BM_FbxMeshRawVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::RawMesh);
}
void BM_FbxTextVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::Text);
}
void BM_FbxSkinnedVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::Skinned);
}
void BM_FbxNodesVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::Nodes);
}
void BM_FbxNodesTextVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::NodesText);
}
void BM_FbxBlenderNodesVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::BlenderNodes);
}
void BM_FbxBlenderMaterialsVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::BlenderMaterials);
}
void BM_FbxCharacterVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::Character);
}
void BM_FbxAnimatedCharacterVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::AnimatedCharacter);
}
void BM_FbxSplitCharacterVsUfbx(benchmark::State& state) {
    VsUfbx(state, Shape::SplitCharacter);
}
#endif

// Scene: 1 and 4 times the content (about 1 and 4 MB). Meshes and text: 100^2
// quads make files of about 1 to 3 MB, 500^2 and 300^2 tens of MB.
BENCHMARK(BM_FbxScene)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxMeshCompressed)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxMeshRaw)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxText)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxSkinned)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
// Nodes: 1,000 and 5,000 models (about 4.5 and 23 MB binary, 3 MB of text).
BENCHMARK(BM_FbxNodes)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxNodesText)->Arg(1000)->Unit(benchmark::kMillisecond);
// Blender's scene of 860 models; a character of 96 joints.
BENCHMARK(BM_FbxBlenderNodes)->Arg(860)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxBlenderMaterials)->Arg(860)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxCharacter)->Arg(96)->Unit(benchmark::kMillisecond);
// That character with a take of 150 frames on every joint and 32 blend shapes.
BENCHMARK(BM_FbxAnimatedCharacter)->Arg(96)->Unit(benchmark::kMillisecond);
// A character of 120 joints split into 20 skinned parts, each skin a cluster per joint.
BENCHMARK(BM_FbxSplitCharacter)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxSceneFromFile)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxMeshCompressedFromFile)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxSkinnedFromFile)->Arg(300)->Unit(benchmark::kMillisecond);

#ifdef VORLIX_BENCH_UFBX
#define VORLIX_VS_UFBX(name) BENCHMARK(name)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond)
VORLIX_VS_UFBX(BM_FbxSceneVsUfbx)->Arg(1)->Arg(4);
VORLIX_VS_UFBX(BM_FbxMeshCompressedVsUfbx)->Arg(100)->Arg(500);
VORLIX_VS_UFBX(BM_FbxMeshRawVsUfbx)->Arg(100)->Arg(500);
VORLIX_VS_UFBX(BM_FbxTextVsUfbx)->Arg(100)->Arg(300);
VORLIX_VS_UFBX(BM_FbxSkinnedVsUfbx)->Arg(100)->Arg(300);
VORLIX_VS_UFBX(BM_FbxNodesVsUfbx)->Arg(1000)->Arg(5000);
VORLIX_VS_UFBX(BM_FbxNodesTextVsUfbx)->Arg(1000);
VORLIX_VS_UFBX(BM_FbxBlenderNodesVsUfbx)->Arg(860);
VORLIX_VS_UFBX(BM_FbxBlenderMaterialsVsUfbx)->Arg(860);
VORLIX_VS_UFBX(BM_FbxCharacterVsUfbx)->Arg(96);
VORLIX_VS_UFBX(BM_FbxAnimatedCharacterVsUfbx)->Arg(96);
VORLIX_VS_UFBX(BM_FbxSplitCharacterVsUfbx)->Arg(120);
#endif

} // namespace

BENCHMARK_MAIN();

// Whole FBX documents for the tests: header, definitions, objects and connections.
#pragma once

#include "FbxTestWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FbxTest {

/** Object element: key, id, "Class::name", class tag, children. */
inline Node Obj(const std::string& key, int64_t id, const std::string& name, const std::string& classTag,
                std::vector<Node> children = {}) {
    Node n(key, {Value::L(id), Value::Name(key == "NodeAttribute" ? "NodeAttribute" : key, name), Value::S(classTag)},
           std::move(children));
    n.scope = true;
    return n;
}

/** Object-object link "OO", or object-property link "OP" with a property name. */
inline Node Link(int64_t src, int64_t dest, const std::string& prop = "") {
    if (prop.empty()) return Node("C", {Value::S("OO"), Value::L(src), Value::L(dest)});
    return Node("C", {Value::S("OP"), Value::L(src), Value::L(dest), Value::S(prop)});
}

inline Node Props(std::vector<Node> records) {
    Node n("Properties70", {}, std::move(records));
    n.scope = true;
    return n;
}

struct SceneSpec {
    int32_t version = 7300;
    std::vector<Node> definitions; // ObjectType elements
    std::vector<Node> globals;     // P records of GlobalSettings
    std::vector<Node> objects;
    std::vector<Node> connections;
};

inline std::vector<Node> SceneNodes(const SceneSpec& s) {
    std::vector<Node> nodes;
    nodes.push_back(Node("FBXHeaderExtension", {},
                         {Node("FBXHeaderVersion", {Value::I(1003)}), Node("FBXVersion", {Value::I(s.version)}),
                          Node("Creator", {Value::S("vorlix tests")})}));
    nodes.push_back(Node("GlobalSettings", {}, {Node("Version", {Value::I(1000)}), Props(s.globals)}));
    if (!s.definitions.empty()) nodes.push_back(Node("Definitions", {}, s.definitions));
    Node objects("Objects", {}, s.objects);
    objects.scope = true;
    nodes.push_back(objects);
    Node connections("Connections", {}, s.connections);
    connections.scope = true;
    nodes.push_back(connections);
    return nodes;
}

inline std::string SceneFile(const SceneSpec& s, bool binary) {
    return binary ? WriteBinary(SceneNodes(s)) : WriteText(SceneNodes(s));
}

} // namespace FbxTest

namespace FbxTest {

/** A layer element channel: mapping, reference, data and optional index array. */
inline Node LayerChannel(const std::string& key, int index, const std::string& mapping, const std::string& reference,
                         const std::string& dataName, Value data, const std::string& indexName = "",
                         std::vector<int64_t> indices = {}, const std::string& name = "") {
    std::vector<Node> children = {Node("Version", {Value::I(101)})};
    if (!name.empty()) children.push_back(Node("Name", {Value::S(name)}));
    children.push_back(Node("MappingInformationType", {Value::S(mapping)}));
    children.push_back(Node("ReferenceInformationType", {Value::S(reference)}));
    children.push_back(Node(dataName, {data}));
    if (!indexName.empty()) children.push_back(Node(indexName, {Value::Ints(indices)}));
    return Node(key, {Value::I(index)}, children);
}

inline Node LayerRef(const std::string& type, int typedIndex) {
    return Node("LayerElement", {}, {Node("Type", {Value::S(type)}), Node("TypedIndex", {Value::I(typedIndex)})});
}

/** A geometry of four control points: a triangle and three quads over them, by default. */
struct MeshSpec {
    std::vector<double> points = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    std::vector<int64_t> polygons = {0, 1, -3, 0, 1, 2, -4, 1, 2, 3, -1, 3, 2, 1, -1};
    std::vector<Node> channels; // LayerElement... elements of the geometry
    std::vector<std::vector<Node>> layers; // LayerElement references of each layer, layer k has index k
    bool compress = false;
};

inline Node MeshNode(int64_t id, const std::string& name, const MeshSpec& m) {
    std::vector<Node> children = {Node("Vertices", {Value::Doubles(m.points, m.compress)}),
                                  Node("PolygonVertexIndex", {Value::Ints(m.polygons, m.compress)}),
                                  Node("GeometryVersion", {Value::I(124)})};
    children.insert(children.end(), m.channels.begin(), m.channels.end());
    for (size_t k = 0; k < m.layers.size(); ++k) {
        Node layer("Layer", {Value::I(static_cast<int32_t>(k))}, m.layers[k]);
        layer.children.insert(layer.children.begin(), Node("Version", {Value::I(100)}));
        children.push_back(layer);
    }
    return Obj("Geometry", id, name, "Mesh", children);
}

/** A geometry of one quad over the four control points. */
inline Node QuadMesh(int64_t id) {
    MeshSpec m;
    m.polygons = {0, 1, 2, -4};
    return MeshNode(id, "Quad", m);
}

/** A property of three numbers. */
inline Node Vec(const std::string& name, const std::string& type, double x, double y, double z) {
    return P(name, type, {Value::D(x), Value::D(y), Value::D(z)});
}

// A geometry of a triangle and three quads with normals, two UV sets and the
// per-polygon materials 0, 1, 0, 2, shared by two models.
inline SceneSpec MaterialScene() {
    std::vector<double> normals;
    for (int i = 0; i < 15; ++i) normals.insert(normals.end(), {0, 0, 1});
    std::vector<double> uv1;
    for (int i = 0; i < 15; ++i) uv1.insert(uv1.end(), {0.5, 0.25});
    MeshSpec m;
    m.compress = true;
    m.channels = {
        LayerChannel("LayerElementNormal", 0, "ByPolygonVertex", "Direct", "Normals", Value::Doubles(normals, true)),
        LayerChannel("LayerElementUV", 0, "ByVertice", "Direct", "UV", Value::Doubles({0, 0, 1, 0, 1, 1, 0, 1}), "", {},
                     "base"),
        LayerChannel("LayerElementUV", 1, "ByPolygonVertex", "Direct", "UV", Value::Doubles(uv1), "", {}, "detail"),
        LayerChannel("LayerElementMaterial", 0, "ByPolygon", "IndexToDirect", "Materials", Value::Ints({0, 1, 0, 2})),
    };
    m.layers = {{LayerRef("LayerElementNormal", 0), LayerRef("LayerElementUV", 0), LayerRef("LayerElementMaterial", 0)},
                {LayerRef("LayerElementUV", 1)}};
    auto material = [](int64_t id, const std::string& name, std::vector<Node> props) {
        return Obj("Material", id, name, "", {Node("ShadingModel", {Value::S("phong")}), Props(std::move(props))});
    };
    SceneSpec spec;
    spec.objects = {
        Obj("Model", 1, "Left", "Mesh"),
        Obj("Model", 2, "Right", "Mesh"),
        MeshNode(5, "Cube", m),
        material(10, "Red", {Vec("DiffuseColor", "Color", 1, 0, 0), P("DiffuseFactor", "Number", {Value::D(0.5)}),
                             P("Shininess", "Number", {Value::D(20)})}),
        material(11, "Green", {Vec("Diffuse", "Vector3D", 0, 1, 0), Vec("DiffuseColor", "Color", 1, 1, 1),
                               P("DiffuseFactor", "Number", {Value::D(0.5)})}),
        material(12, "Blue", {}),
        Obj("Texture", 20, "Tex", "",
            {Node("RelativeFilename", {Value::S("tex\\detail.png")}), Node("FileName", {Value::S("C:\\tex\\detail.png")}),
             Props({P("UVSet", "KString", {Value::S("detail")})})}),
    };
    spec.connections = {Link(1, 0),  Link(2, 0),  Link(5, 1),  Link(10, 1), Link(11, 1), Link(12, 1),
                        Link(5, 2),  Link(10, 2), Link(11, 2), Link(12, 2), Link(20, 10, "DiffuseColor")};
    return spec;
}

// The material scene with a skin: bone A on control point 0 (in polygons of
// materials 0 and 1), bone B on control point 3 (polygons 1, 2, 3).
struct SkinOptions {
    double bindZ = 2;           // the mesh node at bind time, translation z
    bool singularLinkB = false; // bone B's bind matrix all zeros
    std::string boneB = "BoneB";
    double geometricZ = 0;      // geometric translation of the first skinned model
    int64_t secondPoint = 3;    // control point of the second cluster
    int64_t secondBone = 41;    // the second cluster's bone node
};

inline SceneSpec SkinnedScene(const SkinOptions& o = SkinOptions()) {
    SceneSpec spec = MaterialScene();
    std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<double> link = identity;
    link[13] = 4; // translation y
    std::vector<double> bind = identity;
    bind[14] = o.bindZ;
    auto cluster = [&](int64_t id, int64_t point, double weight, const std::vector<double>& boneLink) {
        return Obj("Deformer", id, "C" + std::to_string(id), "Cluster",
                   {Node("Indexes", {Value::Ints({point})}), Node("Weights", {Value::Doubles({weight})}),
                    Node("Transform", {Value::Doubles(bind)}), Node("TransformLink", {Value::Doubles(boneLink)})});
    };
    spec.objects.push_back(Obj("Deformer", 30, "Skin", "Skin"));
    spec.objects.push_back(cluster(31, 0, 0.75, link));
    spec.objects.push_back(cluster(32, o.secondPoint, 2.0, o.singularLinkB ? std::vector<double>(16, 0.0) : link));
    spec.objects.push_back(Obj("Model", 40, "BoneA", "LimbNode"));
    spec.objects.push_back(Obj("Model", 41, o.boneB, "LimbNode",
                               {Props({Vec("Lcl Translation", "Lcl Translation", 0, 3, 0)})}));
    // The skinned models sit at (0, 0, 2).
    spec.objects[0].children.push_back(Props({Vec("Lcl Translation", "Lcl Translation", 0, 0, 2),
                                              Vec("GeometricTranslation", "Vector3D", 0, 0, o.geometricZ)}));
    spec.connections.insert(spec.connections.end(), {Link(30, 5), Link(31, 30), Link(32, 30), Link(40, 31),
                                                     Link(o.secondBone, 32), Link(40, 0), Link(41, 0)});
    return spec;
}

} // namespace FbxTest

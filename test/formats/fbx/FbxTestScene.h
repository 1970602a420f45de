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

} // namespace FbxTest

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
